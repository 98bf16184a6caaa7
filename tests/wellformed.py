#!/usr/bin/env python3
"""Well-formedness of XHTML and XML output: every page of the given folders (searched
recursively) is run through zelno with "-asxhtml -n" (with and without -i, and forced
through errors) and with "-xml", and every output it prints must pass "xmllint --noout".
UTF-8 pages are read with -utf8. Exit status 77 (skipped) when xmllint is not installed."""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pagelist import is_utf8, pages  # noqa: E402

# Pages whose output is known not to be well-formed, with the reason. The reason must
# name a limit of the program, not of this test.
KNOWN = {}

# (switches, forced): a forced run prints the repaired tree even when the page has errors.
RUNS = [
    (["-asxhtml", "-n"], False),
    (["-asxhtml", "-n", "-i"], False),
    (["-asxhtml", "-n"], True),
    (["-asxhtml", "-n", "-i", "--hide-endtags", "yes"], True),
    (["-xml"], False),
    (["-xml", "-i"], False),
]


def check(zelno, xmllint, path):
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    runs = 0
    for switches, forced in RUNS:
        args = [zelno, "-q"] + (["-utf8"] if is_utf8(data) else []) + switches
        if forced:
            args += ["--force-output", "yes"]
        proc = subprocess.run(args, input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        if proc.returncode not in (0, 1, 2):
            problems.append("%s %s: exit status %d" % (path, " ".join(args[1:]), proc.returncode))
            continue
        if not proc.stdout:
            continue  # errors and no output: nothing to check
        runs += 1
        lint = subprocess.run([xmllint, "--noout", "-"], input=proc.stdout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        if lint.returncode != 0 and os.path.basename(path) in KNOWN:
            print("known: %s %s: %s" % (path, " ".join(args[1:]), KNOWN[os.path.basename(path)]))
        elif lint.returncode != 0:
            # Namespace messages (an undeclared prefix) do not fail xmllint; the
            # well-formedness errors are shown first.
            text = lint.stderr.decode("utf-8", "replace").splitlines()
            text = ([t for t in text if "parser error" in t] or text)
            problems.append("%s %s: not well-formed:\n  %s" %
                            (path, " ".join(args[1:]), "\n  ".join(text[:6])))
    return runs, problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("folders", nargs="+")
    a = ap.parse_args()
    xmllint = shutil.which("xmllint")
    if not xmllint:
        print("SKIPPED: xmllint is not installed (Debian package libxml2-utils)")
        return 77
    files = pages(a.folders)
    if not files:
        print("no pages found")
        return 1
    runs = 0
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for count, found in pool.map(lambda p: check(a.zelno, xmllint, p), files):
            runs += count
            problems += found
    for p in problems:
        print(p)
    print("%d pages, %d outputs checked, %d not well-formed" % (len(files), runs, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
