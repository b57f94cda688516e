#!/usr/bin/env python3
"""The window's font subset (cmake/font_subset.py) takes the characters of the shown texts and
only those, and stops the build on a character the font lacks, naming where it came from.

Usage: font_subset_test.py SCRIPT CJK_FONT LATIN_FONT
"""

import os
import subprocess
import sys
import tempfile
import unittest

from fontTools.ttLib import TTFont

SCRIPT, CJK_FONT, LATIN_FONT = sys.argv[1:4]

# file name, content, characters shown, characters that are not texts
FIXTURES = [
    ("skin.xml", '<Window><Label text="甲" tooltip="乙">丙</Label><!-- 丁 --></Window>\n', "甲乙丙",
     "丁"),
    ("table.tsv", "Code\tlanguage_code\ten_US\tzh_TW\tzh_CN\nLabel\tkey\tText\t戊\t己\n", "己",
     "戊"),
    ("zh_CN.po", 'msgid "庚"\nmsgstr ""\n"辛"\n', "辛", "庚"),
    ("texts.cpp", '// 壬\nconst char* a = "癸\\"";\nchar q = \'"\'; /* 子 */ auto b = "丑";\n', "癸丑",
     "壬子"),
]
OPTION = {".xml": "--xml", ".tsv": "--tsv", ".po": "--po", ".cpp": "--source"}


class FontSubsetTest(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.arguments = []
        for name, content, _, _ in FIXTURES:
            path = os.path.join(self.folder.name, name)
            with open(path, "w", encoding="utf-8") as out:
                out.write(content)
            self.arguments += [OPTION[os.path.splitext(name)[1]], path]
        self.output = os.path.join(self.folder.name, "subset.ttf")

    def tearDown(self):
        self.folder.cleanup()

    def cut(self, font):
        return subprocess.run([sys.executable, SCRIPT, "--font", font, "--output", self.output] +
                              self.arguments, capture_output=True, text=True)

    def test_a_character_the_font_lacks_fails_the_build_and_names_its_file(self):
        run = self.cut(LATIN_FONT)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertFalse(os.path.exists(self.output))
        for name, _, shown, hidden in FIXTURES:
            for c in shown:
                self.assertIn(f"U+{ord(c):04X} '{c}' (from {self.folder.name}/{name})", run.stderr)
            for c in hidden:
                self.assertNotIn(c, run.stderr)

    def test_the_subset_maps_the_shown_characters_and_no_other(self):
        run = self.cut(CJK_FONT)
        self.assertEqual(run.returncode, 0, run.stderr)
        with TTFont(self.output) as font:
            mapped = {chr(c) for c in font.getBestCmap()}
            self.assertNotIn("GSUB", font)
            self.assertNotIn("fpgm", font)
        for name, _, shown, hidden in FIXTURES:
            self.assertTrue(set(shown) <= mapped, name)
            self.assertFalse(set(hidden) & mapped, name)
        self.assertTrue({"A", "z", "，", "。", "“"} <= mapped)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
