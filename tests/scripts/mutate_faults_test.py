#!/usr/bin/env python3
"""The fault maker of scripts/mutate.py: faults only in code (never in strings, comments,
templates, declarations or what only decides a log line), one per spot, and the skip list's lines
matched by their text.

Usage: mutate_faults_test.py SCRIPTS_DIR
"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, sys.argv.pop(1))
import mutate  # noqa: E402

SOURCE = """\
#include <vector>  // a < b
class Box {
 public:
  Box(const Box&) = delete;
  virtual int size() const = 0;
  bool open_ = false;
};
namespace {
const char* kText = "a == b && c";
bool check(int n, std::vector<int> v) {
  KV_LOG("n=%d", n);
  if (n < 0 && !v.empty())  // a || b
    return true;
  v.push_back(n);
  if (n > 3)
    KV_LOG("many");
  return n == 2;
}
}  // namespace
"""


def faults(source, lines):
    return [(m.line, m.op, m.after) for m in mutate.faults_for_text("x.cpp", source, lines)]


class FaultMakerTest(unittest.TestCase):
    def test_faults_are_made_in_code_only(self):
        made = faults(SOURCE, range(1, SOURCE.count("\n") + 1))
        self.assertEqual(
            sorted(made),
            sorted([
                (6, "constant", "bool open_ = true;"),
                (12, "relational", "if (n <= 0 && !v.empty())  // a || b"),
                (12, "boolean", "if (n < 0 || !v.empty())  // a || b"),
                (12, "negation", "if (n < 0 && v.empty())  // a || b"),
                (12, "condition", "if (true)  // a || b"),
                (12, "condition", "if (false)  // a || b"),
                (13, "constant", "return false;"),
                (14, "statement dropped", ";"),
                (17, "relational", "return n != 2;"),
                (17, "constant", "return n == 3;"),
                (17, "return value", "return !(n == 2);"),
            ]))

    def test_a_statement_over_several_lines_is_dropped_whole(self):
        source = "void f() {\n  call(1,\n       2);\n  other();\n}\n"
        drops = [m for m in mutate.faults_for_text("x.cpp", source, [2]) if m.op == "statement dropped"]
        self.assertEqual([(m.line, m.count, m.new_lines) for m in drops], [(2, 2, ["  ;", ""])])

    def test_the_skip_list_matches_lines_by_their_text(self):
        with tempfile.TemporaryDirectory() as folder:
            skip = Path(folder) / "skip.txt"
            skip.write_text("# a comment\n"
                            "src/a.cpp: `if (a  <  b)` -> `if (a <= b)`: a and b are never equal\n")
            skips = mutate.load_skips(skip)
        m = mutate.Mutant("src/a.cpp", 9, 1, "relational", "if (a < b)", "if (a <= b)")
        self.assertIn(m.key(), skips)


if __name__ == "__main__":
    unittest.main()
