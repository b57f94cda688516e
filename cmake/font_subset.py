#!/usr/bin/env python3
"""Cuts the CJK font the window falls back to down to the characters its texts use.

The characters come from the texts themselves: every attribute and text of the skin XML files
and the language file, one column of the language table, the msgstrs of a gettext catalogue and
the string literals of the C++ sources, plus printable ASCII and the usual CJK punctuation. A new
text is covered by the next build. The build fails, naming the character and where it came from,
when the source font lacks one or the subset does not map it.

Usage: font_subset.py --font FILE [--font-number N] --output FILE [--chars FILE]
                      [--xml FILE]... [--tsv FILE --tsv-column NAME]... [--po FILE]...
                      [--source FILE]...
"""

import argparse
import csv
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

from fontTools import subset
from fontTools.ttLib import TTFont

# Drawn between texts or typed into the folder row: printable ASCII, CJK symbols and
# punctuation, the full-width forms of ASCII, and the quotes, dashes and ellipsis Chinese uses.
ALWAYS = ([chr(c) for c in range(0x20, 0x7F)] + [chr(c) for c in range(0x3000, 0x3004)] +
          [chr(c) for c in range(0x3008, 0x3012)] +
          [chr(c) for c in range(0xFF01, 0xFF5F)] +
          ["\u00b7", "\u2014", "\u2018", "\u2019", "\u201c", "\u201d", "\u2026"])

# Copyright, names, version, licence and its address: the font keeps its own notice.
KEPT_NAME_IDS = [0, 1, 2, 3, 4, 5, 6, 13, 14]


def visible(text):
    return [c for c in text if c.isprintable() and not c.isspace()]


def from_xml(path):
    chars = []
    for element in ElementTree.parse(path).iter():
        chars += visible(element.text or "")
        for value in element.attrib.values():
            chars += visible(value)
    return chars


def from_tsv(path, column):
    with open(path, encoding="utf-8", newline="") as table:
        rows = list(csv.reader(table, delimiter="\t", quoting=csv.QUOTE_NONE))
    if not rows or column not in rows[0]:
        raise ValueError(f"{path} has no column {column}")
    index = rows[0].index(column)
    return [c for row in rows[1:] if len(row) > index for c in visible(row[index])]


def from_po(path):
    # Only the translations are shown; the msgids are the English originals.
    chars = []
    in_msgstr = False
    with open(path, encoding="utf-8") as catalogue:
        for line in catalogue:
            line = line.strip()
            if line.startswith("msgstr"):
                in_msgstr = True
                line = line[line.find('"'):]
            elif not line.startswith('"'):
                in_msgstr = False
            if in_msgstr:
                chars += visible(line.strip('"'))
    return chars


# A string literal (with an optional u8/L/u/U prefix, raw literals are not used), a comment, or
# a character literal: comments are skipped so only texts count.
CPP_TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|\'(?:\\.|[^\\\'\n])*\'|"((?:\\.|[^\\"\n])*)"', re.S)


def from_cpp(path):
    with open(path, encoding="utf-8") as source:
        text = source.read()
    return [c for m in CPP_TOKEN.finditer(text) if m.group(1) for c in visible(m.group(1))]


def collect(args):
    """Maps each wanted character to the first file it came from."""
    origin = {c: "(always)" for c in ALWAYS}
    readers = [(from_xml, path) for path in args.xml]
    readers += [(lambda p: from_tsv(p, args.tsv_column), path) for path in args.tsv]
    readers += [(from_po, path) for path in args.po]
    readers += [(from_cpp, path) for path in args.source]
    for read, path in readers:
        for c in read(path):
            origin.setdefault(c, path)
    return origin


def missing(chars, font_path, font_number):
    with TTFont(font_path, fontNumber=font_number, lazy=True) as font:
        cmap = font.getBestCmap()
    return sorted(c for c in chars if ord(c) not in cmap)


def report(lacking, origin, font):
    for c in lacking:
        print(f"font_subset: U+{ord(c):04X} '{c}' (from {origin[c]}) is not in {font}",
              file=sys.stderr)


def replace_if_changed(staged, path):
    with open(staged, "rb") as new:
        fresh = new.read()
    try:
        with open(path, "rb") as old:
            if old.read() == fresh:
                os.remove(staged)
                return
    except FileNotFoundError:
        pass
    os.replace(staged, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", required=True)
    parser.add_argument("--font-number", type=int, default=0)
    parser.add_argument("--output", required=True)
    parser.add_argument("--chars", help="also write the characters, one line")
    parser.add_argument("--xml", action="append", default=[])
    parser.add_argument("--tsv", action="append", default=[])
    parser.add_argument("--tsv-column", default="zh_CN")
    parser.add_argument("--po", action="append", default=[])
    parser.add_argument("--source", action="append", default=[])
    args = parser.parse_args()

    origin = collect(args)
    wanted = sorted(origin)
    lacking = missing(wanted, args.font, args.font_number)
    if lacking:
        report(lacking, origin, args.font)
        return 1

    options = subset.Options()
    options.font_number = args.font_number
    options.hinting = False
    options.layout_features = []
    options.drop_tables += ["GDEF", "GPOS", "GSUB", "FFTM", "vhea", "vmtx", "gasp"]
    options.name_IDs = KEPT_NAME_IDS
    options.notdef_outline = True
    font = subset.load_font(args.font, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in wanted])
    subsetter.subset(font)
    # The same texts give the same bytes: no timestamp, and an unchanged file is not rewritten,
    # so the program is not relinked for a source change that brings no new character.
    font.recalcTimestamp = False
    staged = args.output + ".new"
    subset.save_font(font, staged, options)
    lacking = missing(wanted, staged, 0)
    if lacking:
        report(lacking, origin, args.output)
        os.remove(staged)
        return 1
    replace_if_changed(staged, args.output)
    if args.chars:
        with open(args.chars, "w", encoding="utf-8") as out:
            out.write("".join(wanted) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
