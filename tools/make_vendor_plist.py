#!/usr/bin/env python3
"""Builds the vendor table (OUI prefix -> organisation) from Debian's ieee-data.

usage: make_vendor_plist.py OUI_CSV OUT_PLIST
OUI_CSV is the IEEE MA-L registry (/usr/share/ieee-data/oui.csv).
"""
import csv
import sys
from xml.sax.saxutils import escape


def clean(text):
    # Drop characters XML 1.0 cannot carry; keep everything else as given.
    return "".join(c for c in text if c in "\t\n" or ord(c) >= 0x20 and c not in "\ufffe\uffff")


def main(src, dst):
    table = {}
    with open(src, newline="", encoding="utf-8", errors="replace") as f:
        reader = csv.reader(f)
        header = next(reader, None)
        for row in reader:
            if len(row) < 3 or row[0] != "MA-L":
                continue
            prefix = row[1].strip().upper()
            if len(prefix) != 6 or any(c not in "0123456789ABCDEF" for c in prefix):
                continue
            table.setdefault(prefix, clean(row[2].strip()))
    if not table:
        sys.exit(f"{src}: no MA-L assignments found")
    tmp = dst + ".tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write('<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                  '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n')
        out.write('<plist version="1.0">\n<dict>\n')
        for prefix in sorted(table):
            out.write(f"\t<key>{prefix}</key>\n\t<string>{escape(table[prefix])}</string>\n")
        out.write("</dict>\n</plist>\n")
    import os
    os.replace(tmp, dst)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
