#!/bin/sh
# Draws the module's icon (res/kestov.ico) and side bitmap (res/side.bmp) with ImageMagick.
# The outputs are committed; run this again only to change the artwork.
set -e
cd "$(dirname "$0")/.."

# Icon: a rounded teal tile holding an open box with a white arrow pointing into it.
icon() {
  s=$1
  convert -size 256x256 xc:none \
    -fill '#0f6e7a' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill '#f2b33d' -draw 'polygon 48,128 208,128 192,220 64,220' \
    -fill '#d9952a' -draw 'polygon 48,128 208,128 200,150 56,150' \
    -fill white -draw 'polygon 108,30 148,30 148,92 176,92 128,140 80,92 108,92' \
    -resize ${s}x${s} -depth 8 -strip "PNG32:/tmp/kestov-icon-$s.png"
}
for s in 16 24 32 48; do icon $s; done
convert /tmp/kestov-icon-16.png /tmp/kestov-icon-24.png /tmp/kestov-icon-32.png \
  /tmp/kestov-icon-48.png kestov.ico
# Every frame as the smallest PNG of its pixels (a fifth to a half of its bitmap size).
python3 art/pack-icon.py kestov.ico
rm -f /tmp/kestov-icon-*.png

# Side bitmap: 93 by 302 pixels (61 by 186 dialog units at 96 dots per inch), a vertical
# gradient with a few stacked boxes and an arrow, as an 8-bit palette BMP, run-length coded
# (undithered, so that each row is a few runs).
convert -size 93x302 gradient:'#0f6e7a'-'#073640' \
  -fill '#f2b33d' -draw 'rectangle 22,200 70,240' \
  -fill '#d9952a' -draw 'rectangle 22,200 70,208' \
  -fill '#f2b33d' -draw 'rectangle 30,156 62,194' \
  -fill '#d9952a' -draw 'rectangle 30,156 62,163' \
  -fill white -draw 'polygon 40,40 53,40 53,100 66,100 46.5,128 27,100 40,100' \
  -fill '#ffffff40' -draw 'rectangle 10,262 83,264' \
  +dither -colors 64 -type Palette -compress RLE BMP3:side.bmp
# The palette cut to the colours used and each row coded in the fewest bytes (3.7 -> 2.2 KB).
python3 art/pack-bitmap.py side.bmp
