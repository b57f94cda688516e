#!/usr/bin/env python3
"""Injects one-line faults into the lines a change touched in src/ and runs the tests that should
see each of them. A fault that every test passes is a survivor: a missing test, an equivalent fault
(listed in scripts/mutate-skip.txt with the reason) or dead code.

Everything happens in a copy of the tree (build/mutate/tree, built in build/mutate/build), so the
working tree is never touched. The copy keeps its build between runs: the first run builds the
test programs of the areas the change touched, later runs rebuild what changed.

Usage: scripts/mutate.sh [--base COMMIT] [--minutes N] [--max N] [--seed N] [--only PATH]...
                         [--list] [--sanitize]
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")


# ---------------------------------------------------------------------------------------------
# Which lines changed


def changed_lines(base, rev, only):
    """{path: sorted line numbers} of src/ lines added or changed since base (in the working
    tree, or in rev)."""
    diff = subprocess.run(
        ["git", "-C", str(ROOT), "diff", "-U0", "--no-color", "--no-ext-diff", base,
         *([rev] if rev else []), "--", "src"],
        check=True, capture_output=True, text=True).stdout
    lines, path = {}, None
    for row in diff.splitlines():
        if row.startswith("+++ "):
            name = row[4:]
            path = name[2:] if name.startswith("b/") else None
            if path and (not path.endswith(SOURCE_SUFFIXES) or
                         (only and not any(path.startswith(o) for o in only))):
                path = None
        elif row.startswith("@@") and path:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", row)
            start, count = int(m.group(1)), int(m.group(2) or "1")
            lines.setdefault(path, set()).update(range(start, start + count))
    return {p: sorted(v) for p, v in lines.items() if v}


# ---------------------------------------------------------------------------------------------
# Faults


@dataclass
class Mutant:
    path: str
    line: int  # first line replaced, 1-based
    count: int  # lines replaced
    op: str
    before: str  # the replaced lines, trimmed and joined
    after: str
    new_lines: list = field(default_factory=list)

    def key(self):
        return (self.path, " ".join(self.before.split()), " ".join(self.after.split()))

    def describe(self):
        return f"{self.path}:{self.line}: {self.op}: `{self.before}` -> `{self.after}`"


def code_mask(line, in_block_comment):
    """The line with string/char literals and comments blanked out (same length), so operators
    are only looked for in code; and whether a block comment is still open at its end."""
    out, i, n = [], 0, len(line)
    while i < n:
        if in_block_comment:
            end = line.find("*/", i)
            if end < 0:
                out.append(" " * (n - i))
                return "".join(out), True
            out.append(" " * (end + 2 - i))
            i, in_block_comment = end + 2, False
            continue
        c = line[i]
        if line.startswith("//", i):
            out.append(" " * (n - i))
            break
        if line.startswith("/*", i):
            in_block_comment = True
            continue
        if c in "\"'":
            # A raw string or an unterminated literal: blank the rest (good enough for one line).
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
            continue
        out.append(c)
        i += 1
    return "".join(out), in_block_comment


REL = {" == ": " != ", " != ": " == ", " < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > "}
BOOL = {" && ": " || ", " || ": " && "}
STATEMENT = re.compile(
    r"^(?:[A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*|\[[^\]]*\])*\s*(?:\(|(?:=|\+=|-=|\|=|&=|<<=|>>=)\s)"
    r"|\*?[A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*(?:\+\+|--)\s*;"
    r"|(?:\+\+|--)[A-Za-z_]"
    r"|(?:break|continue|return)\s*;)")
NOT_A_CALL = re.compile(r"^(?:if|for|while|switch|return|case|do|else|delete|new|throw|co_\w+|KV_LOG|"
                        r"static_assert|sizeof|alignof|decltype|template|typename|using)\b")
INT_LITERAL = re.compile(r"(?<![\w.])(\d+)(?:[uU]?[lL]{0,2}|[lL]{0,2}[uU]?)(?![\w.'])")


def statement_end(masked, start):
    """Index of the last line of the statement that starts at masked[start], or None."""
    depth = 0
    for j in range(start, min(start + 8, len(masked))):
        text = masked[j]
        depth += text.count("(") + text.count("{") + text.count("[")
        depth -= text.count(")") + text.count("}") + text.count("]")
        stripped = text.rstrip()
        if depth == 0 and stripped.endswith(";"):
            return j
        if depth < 0:
            return None
    return None


def inside_function_body(masked, index):
    """Whether masked[index] lies in a function's body (a statement there can be dropped), not
    in a class, a namespace or an initialiser list."""
    depth = 0
    for j in range(index, max(-1, index - 400), -1):
        text = masked[j] if j != index else ""
        for k in range(len(text) - 1, -1, -1):
            if text[k] == "}":
                depth += 1
            elif text[k] == "{":
                if depth:
                    depth -= 1
                    continue
                head = " ".join(t.strip() for t in masked[max(0, j - 3):j]) + " " + text[:k]
                head = head.strip()
                if re.search(r"\b(class|struct|namespace|enum|union)\b[^;{}()]*$", head) or \
                        re.search(r"(=|\[\]|,|\{|\()\s*$", head) or head.endswith("extern \"C\""):
                    return False
                return True
    return False


def starts_statement(masked, index):
    """Whether the code on this line begins a statement (the previous code line ended one)."""
    j = index - 1
    while j >= 0 and not masked[j].strip():
        j -= 1
    if j < 0:
        return True
    prev = masked[j].rstrip()
    if prev.lstrip().startswith("#"):
        return True
    return prev.endswith((";", "{", "}", ":")) or re.search(r"\b(else|do)$", prev) is not None \
        or re.match(r"^\s*(if|for|while)\s*\(.*\)$", prev) is not None


def if_condition_span(masked_line):
    """(start, end) of the condition inside `if (...)` when it closes on this line."""
    m = re.search(r"\b(?:if|while)\s*\(", masked_line)
    if not m:
        return None
    depth, start = 0, m.end() - 1
    for k in range(start, len(masked_line)):
        if masked_line[k] == "(":
            depth += 1
        elif masked_line[k] == ")":
            depth -= 1
            if depth == 0:
                inner = masked_line[start + 1:k]
                if ";" in inner or inner.strip() in ("true", "false"):
                    return None  # an if with an initialiser, or already constant
                return start + 1, k
    return None


def returns_bool(masked, index):
    """Whether the function around masked[index] is declared to return bool (the nearest line
    above that opens a function at the left margin or one level in)."""
    for j in range(index - 1, max(-1, index - 300), -1):
        text = masked[j]
        if re.match(r"^( {0,2})[A-Za-z_][\w:<>,\s\*&]*\s[\w:~]+\(", text):
            return re.match(r"^\s*(?:static\s+|inline\s+|constexpr\s+|\[\[nodiscard\]\]\s+)*"
                            r"bool\s", text) is not None
        if re.match(r"^\s*\[[^\]]*\]\s*\(.*\)\s*(->\s*bool\s*)?\{", text):
            return "-> bool" in text  # a lambda: only when it says it returns bool
    return False


def faults_for_line(path, lines, masked, index):
    """Every one-line fault of the usual kinds for lines[index]."""
    line, code = lines[index], masked[index]
    stripped = code.strip()
    if not stripped or stripped.startswith("#") or "static_assert" in code:
        return []
    if re.match(r"^(?:else\s+)?if\s*\(", stripped) and not stripped.endswith("{") and \
            index + 1 < len(masked) and re.match(r"^\s*KV_LOG\w*\(", masked[index + 1]):
        return []  # a condition that only decides whether a line is logged
    out = []

    def replace(op, start, end, text):
        new = line[:start] + text + line[end:]
        out.append(Mutant(path, index + 1, 1, op, line.strip(), new.strip(), [new]))

    for table, op in ((REL, "relational"), (BOOL, "boolean")):
        for token, swap in table.items():
            for m in re.finditer(re.escape(token), code):
                # `a < b` next to `>>`/`<<` shapes or template heads is left alone.
                if token.strip() in "<>" and re.search(r"template\s*<|<<|>>", code):
                    continue
                replace(op, m.start(), m.end(), swap)
    for m in re.finditer(r"(?<![\w)\]!=])!(?!=)\s*(?=[\w(])", code):
        replace("negation", m.start(), m.end(), "")
    span = if_condition_span(code)
    if span:
        for forced in ("true", "false"):
            if code.lstrip().startswith("while") and forced == "true":
                continue  # an endless loop: a time-out, not information
            replace("condition", span[0], span[1], forced)
    for m in re.finditer(r"\b(true|false)\b", code):
        if span and span[0] <= m.start() < span[1] and code[span[0]:span[1]].strip() == m.group(1):
            continue
        replace("constant", m.start(), m.end(), "false" if m.group(1) == "true" else "true")
    if not re.match(r"^\s*(case\b|enum\b|\[\[)", code) and "[" not in code.split("=")[0]:
        for m in INT_LITERAL.finditer(code):
            if m.group(1) == "0" and re.search(r" [<>]=? $", code[:m.start()]):
                continue  # the same fault as the comparison shifted by one
            if m.group(1) == "0" and re.search(r"\)(?: const)?(?: override)? = $", code[:m.start()]):
                continue  # a pure virtual function
            value = int(m.group(1)) if not m.group(1).startswith("0") or m.group(1) == "0" else None
            if value is None:
                continue
            replace("constant", m.start(1), m.end(1), str(value + 1 if value != 1 else 0))
    m = re.match(r"^(\s*return\s+)(.+?)(;\s*)$", code)
    if m and m.group(2).strip() not in ("true", "false") and returns_bool(masked, index):
        replace("return value", len(m.group(1)), len(code) - len(m.group(3)),
                "!(" + line[len(m.group(1)):len(code) - len(m.group(3))] + ")")
    if STATEMENT.match(stripped) and not NOT_A_CALL.match(stripped) and \
            starts_statement(masked, index) and inside_function_body(masked, index):
        end = statement_end(masked, index)
        if end is not None:
            indent = line[:len(line) - len(line.lstrip())]
            before = " ".join(s.strip() for s in lines[index:end + 1])
            new = [indent + ";"] + [""] * (end - index)
            out.append(Mutant(path, index + 1, end - index + 1, "statement dropped", before, ";", new))
    return out


def faults_for_file(path, tree, line_numbers):
    text = (tree / path).read_text(encoding="utf-8", errors="surrogateescape")
    return faults_for_text(path, text, line_numbers)


def faults_for_text(path, text, line_numbers):
    lines = text.split("\n")
    masked, in_comment = [], False
    for line in lines:
        m, in_comment = code_mask(line, in_comment)
        masked.append(m)
    out = []
    for n in line_numbers:
        if 1 <= n <= len(lines):
            out.extend(faults_for_line(path, lines, masked, n - 1))
    return out


def load_skips(path):
    skips = {}
    if not path.exists():
        return skips
    for row in path.read_text(encoding="utf-8").splitlines():
        m = re.match(r"^(\S+): `(.*?)` -> `(.*?)`: (.+)$", row)
        if m and not row.startswith("#"):
            skips[(m.group(1), " ".join(m.group(2).split()), " ".join(m.group(3).split()))] = \
                m.group(4)
    return skips


# ---------------------------------------------------------------------------------------------
# Which tests see which file


def load_map(path):
    """[(path prefix, area regex, whole-run regex)] from scripts/mutate-map.txt."""
    rules = []
    for row in path.read_text(encoding="utf-8").splitlines():
        row = row.split("#", 1)[0].strip()
        if row:
            prefix, area, whole = row.split()
            rules.append((prefix, area, "" if whole == "-" else whole))
    return rules


def tests_for(path, rules):
    best = None
    for prefix, area, whole in rules:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, area, whole)
    return (best[1], best[2]) if best else ("", "")


# ---------------------------------------------------------------------------------------------
# The copy and its build


def tree_files(rev):
    """{name: (bytes, executable)} of the working tree (rev None: tracked and untracked files,
    not ignored) or of a commit."""
    files = {}
    if rev is None:
        names = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-co", "--exclude-standard",
                                "-z"], check=True, capture_output=True).stdout.decode().split("\0")
        for name in filter(None, names):
            src = ROOT / name
            if src.is_file():
                files[name] = (src.read_bytes(), os.access(src, os.X_OK))
        return files
    listing = subprocess.run(["git", "-C", str(ROOT), "ls-tree", "-r", "-z", rev], check=True,
                             capture_output=True).stdout.decode().split("\0")
    entries = [row.split("\t", 1) for row in listing if row]
    entries = [(meta.split(), name) for meta, name in entries if meta.split()[1] == "blob"]
    batch = subprocess.run(["git", "-C", str(ROOT), "cat-file", "--batch"], check=True,
                           input="".join(f"{meta[2]}\n" for meta, _ in entries).encode(),
                           capture_output=True).stdout
    pos = 0
    for meta, name in entries:
        header_end = batch.index(b"\n", pos)
        size = int(batch[pos:header_end].split()[2])
        files[name] = (batch[header_end + 1:header_end + 1 + size], meta[0] == "100755")
        pos = header_end + 1 + size + 1
    return files


def sync_tree(tree, rev):
    """Copies the working tree (or a commit) into the copy. Files are written only when their
    bytes differ, with a new time, so the copy's build sees every change and a file restored
    after a fault (same bytes, newer time) is rebuilt from the original."""
    files = tree_files(rev)
    for name, (data, executable) in files.items():
        dst = tree / name
        if dst.is_file() and dst.read_bytes() == data:
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        dst.write_bytes(data)
        dst.chmod(0o755 if executable else 0o644)
    for dst in tree.rglob("*"):
        if dst.is_file() and str(dst.relative_to(tree)) not in files:
            dst.unlink()


def run(cmd, timeout=None, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kw)


def configure(tree, build, sanitize, jobs):
    if not (build / "build.ninja").exists() or not (build / ".mutate-configured").exists():
        args = ["cmake", "-S", str(tree), "-B", str(build), "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g0",
                "-DCMAKE_C_FLAGS_DEBUG=-O0 -g0", "-DKV_BUILD_BENCH=OFF",
                f"-DKV_SANITIZE={'ON' if sanitize else 'OFF'}", "-DKV_WERROR=OFF"]
        r = run(args)
        if r.returncode != 0:
            sys.exit("mutate: configuring the copy failed:\n" + r.stdout + r.stderr)
        (build / ".mutate-configured").write_text("")


def test_executables(build, regex):
    """Build-tree paths of the test programs whose names match regex (tests/**/<name>)."""
    r = run(["ninja", "-C", str(build), "-t", "targets", "all"])
    out = []
    for row in r.stdout.splitlines():
        target = row.split(":", 1)[0]
        if target.startswith("tests/") and "/" in target and "." not in Path(target).name \
                and "CMakeFiles" not in target and re.search(regex, Path(target).name + "."):
            out.append(target)
    return sorted(set(out))


def build_targets(build, targets, jobs, timeout=900):
    """(ok, did_work, output)."""
    if not targets:
        return True, False, ""
    try:
        r = run(["ninja", "-C", str(build), f"-j{jobs}", *targets], timeout=timeout)
    except subprocess.TimeoutExpired:
        return False, True, "build timed out"
    return r.returncode == 0, "no work to do" not in r.stdout, r.stdout + r.stderr


@dataclass
class Test:
    name: str
    command: list
    cwd: str
    env: dict
    locks: set
    timeout: float
    skip_regex: str
    will_fail: bool
    baseline: float = 0.0


def list_tests(build):
    r = run(["ctest", "--test-dir", str(build), "-N", "--show-only=json-v1"])
    if r.returncode != 0:
        sys.exit("mutate: ctest could not list the tests:\n" + r.stderr)
    tests = {}
    for t in json.loads(r.stdout)["tests"]:
        if "command" not in t:
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        env = dict(os.environ)
        for item in props.get("ENVIRONMENT", []):
            k, _, v = item.partition("=")
            env[k] = v
        locks = props.get("RESOURCE_LOCK", [])
        tests[t["name"]] = Test(
            t["name"], t["command"], props.get("WORKING_DIRECTORY", str(build)), env,
            set(locks if isinstance(locks, list) else [locks]), float(props.get("TIMEOUT", 120)),
            props.get("SKIP_REGULAR_EXPRESSION", [""])[0] if isinstance(
                props.get("SKIP_REGULAR_EXPRESSION"), list) else props.get(
                    "SKIP_REGULAR_EXPRESSION", ""), bool(props.get("WILL_FAIL", False)))
    return tests


def run_one(test, timeout, live=None):
    """'pass', 'fail', 'timeout' or 'stopped' (ended because another test already failed)."""
    try:
        p = subprocess.Popen(test.command, cwd=test.cwd, env=test.env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, start_new_session=True)
    except OSError:
        return "fail"
    if live is not None:
        live[test.name] = p
    try:
        output, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        p.communicate()
        return "timeout"
    finally:
        if live is not None:
            live.pop(test.name, None)
    if p.returncode == -9 and getattr(p, "stopped", False):
        return "stopped"
    ok = p.returncode == 0
    if test.skip_regex and re.search(test.skip_regex, output.decode(errors="replace")):
        ok = True
    return "pass" if ok != test.will_fail else "fail"


def run_tests(tests, jobs, timeout_of, stop_on_failure=True):
    """Runs tests two at a time (locks held like CTest's RESOURCE_LOCK); returns
    (verdict, failing test, {name: seconds}). Stops at the first failure when asked."""
    pending, running, lock = list(tests), [], threading.Lock()
    result = {"verdict": "pass", "test": None}
    times, verdicts, done = {}, {}, threading.Condition(lock)
    held, live = set(), {}

    def worker(t):
        start = time.monotonic()
        verdict = run_one(t, timeout_of(t), live)
        with done:
            times[t.name] = time.monotonic() - start
            verdicts[t.name] = verdict
            held.difference_update(t.locks)
            running.remove(t)
            if verdict not in ("pass", "stopped") and result["verdict"] == "pass":
                result.update(verdict=verdict, test=t.name)
                if stop_on_failure:
                    for p in list(live.values()):
                        p.stopped = True
                        try:
                            os.killpg(p.pid, 9)
                        except ProcessLookupError:
                            pass
            done.notify_all()

    with done:
        while pending or running:
            if result["verdict"] != "pass" and stop_on_failure:
                pending.clear()
                if not running:
                    break
            started = False
            for t in list(pending):
                if len(running) >= jobs:
                    break
                if t.locks & held:
                    continue
                pending.remove(t)
                held.update(t.locks)
                running.append(t)
                threading.Thread(target=worker, args=(t,), daemon=True).start()
                started = True
            if not started:
                done.wait(1)
    return result["verdict"], result["test"], times, verdicts


# ---------------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--base", default="HEAD~1",
                    help="the commit the change starts from (default HEAD~1); uncommitted "
                         "changes count too")
    ap.add_argument("--minutes", type=float, default=20, help="time for the faults (default 20)")
    ap.add_argument("--max", type=int, default=0, help="at most this many faults")
    ap.add_argument("--seed", type=int, default=1, help="seed of the sample (default 1)")
    ap.add_argument("--rev", help="take the change up to this commit, not the working tree")
    ap.add_argument("--only", action="append", default=[], help="only paths with this prefix")
    ap.add_argument("--no-whole", dest="whole", action="store_false",
                    help="only the area tests (a quick look; survivors may still be caught)")
    ap.add_argument("--list", action="store_true", help="list the faults, run nothing")
    ap.add_argument("--sanitize", action="store_true", help="build the copy with ASan + UBSan")
    ap.add_argument("--work", default=str(ROOT / "build" / "mutate"), help="copy and its build")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("KV_JOBS", "2")))
    args = ap.parse_args()

    started = time.monotonic()
    work = Path(args.work)
    tree, build = work / "tree", work / ("build-asan" if args.sanitize else "build")
    tree.mkdir(parents=True, exist_ok=True)
    sync_tree(tree, args.rev)

    changed = changed_lines(args.base, args.rev, args.only)
    rules = load_map(ROOT / "scripts" / "mutate-map.txt")
    skips = load_skips(ROOT / "scripts" / "mutate-skip.txt")
    mutants, skipped, unmapped = [], [], []
    for path, numbers in changed.items():
        area, _ = tests_for(path, rules)
        if not area:
            unmapped.append(path)
            continue
        for m in faults_for_file(path, tree, numbers):
            (skipped if m.key() in skips else mutants).append(m)
    print(f"mutate: {sum(len(v) for v in changed.values())} changed lines in {len(changed)} "
          f"files since {args.base}; {len(mutants)} faults, {len(skipped)} in the skip list")
    for path in unmapped:
        print(f"mutate: no tests mapped for {path} (scripts/mutate-map.txt)")
    if args.list:
        for m in mutants:
            print("  " + m.describe())
        return 0
    if not mutants:
        return 0

    # A sample that spreads over files and kinds of fault when not all of them fit.
    rng = random.Random(args.seed)
    by_file = {}
    for m in mutants:
        by_file.setdefault(m.path, []).append(m)
    for path, group in by_file.items():
        # Within a file the kinds of fault take turns, so a file full of statements still
        # gets its comparisons and conditions tried.
        kinds = {}
        for m in group:
            kinds.setdefault(m.op, []).append(m)
        lanes = [kinds[k] for k in sorted(kinds)]
        for lane in lanes:
            rng.shuffle(lane)
        mixed = []
        while any(lanes):
            for lane in lanes:
                if lane:
                    mixed.append(lane.pop())
        by_file[path] = mixed[::-1]
    order, groups = [], [g for _, g in sorted(by_file.items())]
    while any(groups):
        for g in groups:
            if g:
                order.append(g.pop())
    if args.max:
        order = order[:args.max]

    configure(tree, build, args.sanitize, args.jobs)
    areas = {}
    for m in order:
        areas.setdefault(m.path, tests_for(m.path, rules))
    area_regexes = sorted({r for pair in areas.values() for r in pair if r})
    exes = {r: test_executables(build, r) for r in area_regexes}
    all_exes = sorted({e for v in exes.values() for e in v})
    print(f"mutate: building {len(all_exes)} test programs in {build}")
    ok, _, output = build_targets(build, all_exes, args.jobs, timeout=3600)
    if not ok:
        print(output[-4000:])
        sys.exit("mutate: the unchanged copy does not build")
    tests = list_tests(build)

    def select(regex):
        return [t for n, t in sorted(tests.items()) if regex and re.search(regex, n)]

    baseline_set = {t.name: t for r in area_regexes for t in select(r)}
    print(f"mutate: baseline run of {len(baseline_set)} tests", flush=True)
    # Every test once without a fault: its time sets its bound, and a test that already fails is
    # left out (it would "catch" every fault).
    _, _, base_times, base_verdicts = run_tests(list(baseline_set.values()), args.jobs,
                                                lambda t: t.timeout, stop_on_failure=False)
    broken = {n for n, v in base_verdicts.items() if v != "pass"}
    for t in baseline_set.values():
        t.baseline = base_times.get(t.name, t.timeout)
    for name in sorted(broken):
        print(f"mutate: {name} fails without any fault; left out")
    for regex in area_regexes:
        chosen = select(regex)
        print(f"mutate: {regex}: {len(chosen)} tests, {sum(t.baseline for t in chosen):.0f} s "
              f"one after another")

    def timeout_of(t):
        return min(t.timeout, max(15.0, 3 * t.baseline + 10))

    killers = {}  # path -> tests that caught an earlier fault there, tried first

    def try_stage(m, stage, regex, state):
        """Builds the fault into the stage's programs and runs the stage's tests: 'killed',
        'timed out', 'survived', 'not built' or 'not compiled in' (with the killing test)."""
        file_path = tree / m.path
        original = file_path.read_bytes()
        text = original.decode("utf-8", errors="surrogateescape").split("\n")
        text[m.line - 1:m.line - 1 + m.count] = m.new_lines
        file_path.write_bytes("\n".join(text).encode("utf-8", errors="surrogateescape"))
        try:
            clock = time.monotonic()
            ok, _, output = build_targets(build, exes.get(regex) or
                                          test_executables(build, regex), args.jobs)
            state["spent"].append(f"{stage} build {time.monotonic() - clock:.0f}s")
            if not ok:
                return "not built", None
            # The build may also redo the file an earlier fault restored: what counts is this
            # file compiled (a header: something compiled), or, when the area stage compiled it,
            # these programs linked again.
            built_here = (re.search(r"Building \S+ object \S*/" + re.escape(Path(m.path).name) +
                                    r"\.o\b", output) if m.path.endswith((".cpp", ".cc"))
                          else "Building " in output)
            in_here = built_here or (state["compiled"] and "Linking " in output)
            state["compiled"] = state["compiled"] or bool(built_here)
            if not in_here:
                return "not compiled in", None
            chosen = [t for t in select(regex) if t.name not in broken]
            first = killers.get(m.path, [])
            chosen.sort(key=lambda t: (t.name not in first, t.baseline))
            clock = time.monotonic()
            v, test, _, _ = run_tests(chosen, args.jobs, timeout_of)
            state["spent"].append(f"{stage} tests {time.monotonic() - clock:.0f}s")
            if v == "pass":
                return "survived", None
            killers.setdefault(m.path, [])
            if test not in killers[m.path]:
                killers[m.path].insert(0, test)
            return ("killed" if v == "fail" else "timed out"), test
        finally:
            file_path.write_bytes(original)

    # Two passes: every fault of the sample meets its area's tests first (a few seconds each),
    # then the area's survivors meet the whole-run tests (a minute or more each) while time is
    # left, so a short budget still sees the whole sample.
    budget = args.minutes * 60
    loop_start = time.monotonic()
    any_whole = args.whole and any(areas[m.path][1] for m in order)
    verdicts, states = {}, {}
    for i, m in enumerate(order):
        if time.monotonic() - loop_start > budget * (0.6 if any_whole else 1.0):
            print(f"mutate: the area tests' share of the time is up after {i} of {len(order)}")
            break
        states[i] = {"spent": [], "compiled": False}
        area = areas[m.path][0]
        verdicts[i] = try_stage(m, "area", area, states[i]) if area else ("not compiled in", None)
        v, killer = verdicts[i]
        print(f"[{i + 1}/{len(order)} {int(time.monotonic() - started)}s] area: {v}"
              f"{' by ' + killer if killer else ''}: {m.describe()} "
              f"({', '.join(states[i]['spent'])})", flush=True)
    pending = [i for i, (v, _) in verdicts.items()
               if v in ("survived", "not compiled in") and any_whole and areas[order[i].path][1]]
    # Decisions before changed constants: the latter are mostly defaults of values whose makers
    # set them, and a short budget is better spent on the former.
    pending.sort(key=lambda i: order[i].op == "constant")
    for n, i in enumerate(pending):
        if time.monotonic() - loop_start > budget:
            print(f"mutate: time is up with {len(pending) - n} faults not run by the whole-run "
                  f"tests")
            for j in pending[n:]:
                if verdicts[j][0] == "survived":
                    verdicts[j] = ("survived the area (whole-run tests not reached)", None)
            break
        m = order[i]
        states[i]["spent"] = []
        v, killer = try_stage(m, "whole", areas[m.path][1], states[i])
        if v in ("killed", "timed out") or verdicts[i][0] == "not compiled in":
            verdicts[i] = (v, killer)
        print(f"[whole {n + 1}/{len(pending)} {int(time.monotonic() - started)}s] {v}"
              f"{' by ' + killer if killer else ''}: {m.describe()} "
              f"({', '.join(states[i]['spent'])})", flush=True)
    results = [(order[i], v, k) for i, (v, k) in sorted(verdicts.items())]

    survivors = [(m, v) for m, v, _ in results if v.startswith("survived")]
    counts = {}
    for _, v, _ in results:
        counts[v] = counts.get(v, 0) + 1
    report = [f"mutate: {len(results)} of {len(mutants)} faults run in "
              f"{int(time.monotonic() - started)} s (base {args.base}, seed {args.seed}): " +
              ", ".join(f"{n} {k}" for k, n in sorted(counts.items())),
              f"mutate: {len(skipped)} faults in the skip list"]
    if survivors:
        report.append("survivors (each wants a test, a line in scripts/mutate-skip.txt with the "
                      "reason, or the dead code removed):")
        report += ["  " + m.describe() + ("" if v == "survived" else "  (area only)")
                   for m, v in survivors]
    print("\n".join(report))
    (work / "report.txt").write_text("\n".join(
        [f"{v}{' by ' + k if k else ''}: {m.describe()}" for m, v, k in results] + report) + "\n")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
