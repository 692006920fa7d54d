#!/usr/bin/env bash
# Where the module's bytes are: the size of build-win/run/kestov-sfx.exe (made by
# scripts/build.sh), its sections, and the largest contributors, from a link map of the same
# link without stripping (the module itself is left as it is).
# Usage: bench/module_size.sh [how many contributors, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
top=${1:-30}
module=build-win/run/kestov-sfx.exe
[ -f "$module" ] || { echo "$module is missing (run scripts/build.sh)"; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "$module: $(stat -c %s "$module") bytes"
i686-w64-mingw32-objdump -h "$module" |
  while read -r index name size _; do
    if [[ $index =~ ^[0-9]+$ ]]; then printf '  %-9s %7d\n' "$name" "$((16#$size))"; fi
  done

# The module's own link command, with a map and an output of its own instead of the module.
link=$(cd build-win && ninja -t commands run/kestov-sfx.exe | tail -1)
link=${link#: && }
link=${link% && :}
link=$(sed -e "s# -s # -Wl,-Map,$out/map #" -e "s#-o run/kestov-sfx.exe#-o $out/unstripped.exe#" \
  -e 's#-Wl,--out-implib,[^ ]*##' <<<"$link")
(cd build-win && eval "$link")

echo
echo "largest contributors (section, bytes, archive member or object):"
python3 - "$out/map" "$top" <<'EOF'
import collections, re, sys

lines = open(sys.argv[1]).read().split("\n")
sizes = collections.Counter()
section = None
for i, line in enumerate(lines):
    m = re.match(r"^(\.\S+)\s+0x", line)
    if m:
        section = m.group(1)
    # An input section: on one line, or its name alone with address, size and file below.
    m = re.match(r"^ \S+\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
    if not m and re.match(r"^ \S+\s*$", line) and i + 1 < len(lines):
        m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", lines[i + 1])
    # .bss takes no bytes of the file, the debug sections are stripped from the module.
    if m and section and section != ".bss" and not section.startswith(".debug"):
        sizes[(section, m.group(2).split("/")[-1])] += int(m.group(1), 16)
for (section, source), size in sizes.most_common(int(sys.argv[2])):
    print(f"  {section:10} {size:7}  {source}")
EOF
