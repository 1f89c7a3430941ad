#!/usr/bin/python3
"""Fixture fonts for the font-scan tests, made from DejaVu Sans.

Usage: make-fixture-fonts.py BASE_FONT SPEC_FILE

SPEC_FILE holds one font per line, tab-separated: the output path, then name
records as ID=TEXT (for example "1=Fixture Sans", "2=Bold", "16=Typo"). The base
font's own name records are all dropped first, so a font carries exactly the ids
given. A path ending in .ttc (any case) is written as a two-face collection whose
second face is named "Second Face"/"Regular", which the scan must never list.
"""

import copy
import os
import sys

from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._n_a_m_e import NameRecord


def renamed(base, names):
    font = copy.deepcopy(base)
    table = font["name"]
    table.names = []
    for name_id, text in names:
        # Windows Unicode BMP: the UTF-16BE records the scan decodes.
        record = NameRecord()
        record.nameID = name_id
        record.platformID = 3
        record.platEncID = 1
        record.langID = 0x409
        record.string = text
        table.names.append(record)
    return font


def main():
    base_path, spec_path = sys.argv[1], sys.argv[2]
    base = TTFont(base_path, lazy=False)
    with open(spec_path, encoding="utf-8") as spec:
        for line in spec:
            line = line.rstrip("\n")
            if not line:
                continue
            out, *fields = line.split("\t")
            names = []
            for field in fields:
                name_id, text = field.split("=", 1)
                names.append((int(name_id), text))
            os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
            font = renamed(base, names)
            if out.lower().endswith(".ttc"):
                collection = TTCollection()
                collection.fonts = [font, renamed(base, [(1, "Second Face"), (2, "Regular")])]
                collection.save(out)
            else:
                font.save(out)


if __name__ == "__main__":
    main()
