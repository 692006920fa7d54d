#!/bin/sh
# Prepares what the engine's safety tests find beside their working folder (the first argument):
# links/dest, a destination holding a folder link "inside", a file link "flink.txt" and a
# dangling link "dlink.txt" that point out of it into links/outside, and, where mounting works (as root), small_volume, a
# 512 KB tmpfs for the disk-full case. With "cleanup" as the second argument it unmounts it.
set -u
cd "$1" || exit 1
if [ "${2:-}" = cleanup ]; then
  mountpoint -q small_volume 2>/dev/null && umount small_volume
  exit 0
fi
rm -rf links
mkdir -p links/dest links/outside
printf 'outside, untouched\n' > links/outside/victim.txt
ln -s ../outside links/dest/inside
ln -s ../outside/victim.txt links/dest/flink.txt
ln -s ../outside/missing.txt links/dest/dlink.txt
mkdir -p small_volume
if ! mountpoint -q small_volume 2>/dev/null; then
  mount -t tmpfs -o size=512k kestov-small small_volume 2>/dev/null ||
    echo "no small volume: mounting a tmpfs is not allowed here"
fi
exit 0
