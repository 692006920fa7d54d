"""kestov-messages list on the module: every text of the string table (res/messages.txt) and of
every dialog template appears with the key the module looks it up by, and the listing is input
that kestov-messages build takes as it stands. With --translation FILE, that translation holds
every listed text by its key, so the shipped example cannot fall behind the module.
Usage: messages_list_check.py [--translation FILE] TOOL MODULE MESSAGES_TXT DIALOG_RC...
(TOOL may be "wine X.exe")"""
import re
import subprocess
import sys
import tempfile
import zlib


def key(kind, context, text):
    return "%08x" % zlib.crc32((kind + context + text).encode("cp1252"))


def main(argv):
    translation = None
    if argv[1] == "--translation":
        translation, argv = argv[2], argv[:1] + argv[3:]
    tool, module, table, rcs = argv[1].split(), argv[2], argv[3], argv[4:]
    listing = subprocess.run(tool + ["list", module], capture_output=True, check=True,
                             timeout=120).stdout.decode("utf-8")
    pairs = re.findall(r"^# ([0-9a-f]{8}) .*\n(s|\$\w+)\t([^\t\n]*)\t", listing, re.M)
    listed = {(kind, text.replace("\\n", "\n")): k for k, kind, text in pairs}
    expected = []
    for line in open(table, encoding="utf-8"):
        parts = line.rstrip("\n").split("\t")
        if line.startswith("#") or len(parts) < 3 or not parts[2]:
            continue
        expected.append(("s", parts[2].replace("\\n", "\n")))
    for rc in rcs:
        dialog = None
        for line in open(rc, encoding="utf-8"):
            m = re.match(r"(\w+) DIALOGEX", line)
            if m:
                dialog = m.group(1)
            m = re.match(r'\s*(?:CAPTION|CONTROL) "((?:[^"]|"")+)"', line)
            if m and dialog:
                expected.append(("$" + dialog, m.group(1).replace('""', '"')))
    failures = []
    for kind, text in expected:
        context = kind[1:]
        want = key(kind[0], context, text)
        if listed.get((kind, text)) != want:
            failures.append("%s %r: listed %s, key %s" % (kind, text, listed.get((kind, text)), want))
    if len(listed) != len(expected):
        failures.append("%d texts listed, %d in the sources" % (len(listed), len(expected)))
    if translation:
        translated = set(re.findall(r"^# ([0-9a-f]{8}) ", open(translation, encoding="utf-8").read(),
                                    re.M))
        for (kind, text), k in sorted(listed.items()):
            if k not in translated:
                failures.append("%s lacks %s %r (key %s)" % (translation, kind, text, k))
    with tempfile.TemporaryDirectory() as work:
        with open(work + "/list.txt", "w", encoding="utf-8") as f:
            f.write(listing)
        built = subprocess.run(tool + ["build", work + "/list.txt", work + "/section.bin"],
                               capture_output=True, timeout=120)
        if built.returncode != 0:
            failures.append("build refused the listing: " + built.stderr.decode())
    for f in failures:
        print("FAIL", f)
    print("%d texts checked" % len(expected))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
