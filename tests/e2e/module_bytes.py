#!/usr/bin/env python3
"""The module file holds no ZIP record signature of its own.

The end record (and the script behind it) is searched for backwards through the last 64 KiB of
the file, which for a small archive reaches into the module's own bytes; a signature among them
would be taken for the archive's.
"""
import sys

SIGNATURES = {
    "end record": b"PK\x05\x06",
    "Zip64 end record": b"PK\x06\x06",
    "central header": b"PK\x01\x02",
    "local header": b"PK\x03\x04",
}


def main():
    data = open(sys.argv[1], "rb").read()
    found = [f"{name} at {data.find(sig)}" for name, sig in SIGNATURES.items() if sig in data]
    if found:
        sys.exit(f"{sys.argv[1]} holds " + ", ".join(found))
    print(f"no record signature in {len(data)} bytes")


if __name__ == "__main__":
    main()
