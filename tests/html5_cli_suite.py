#!/usr/bin/env python3
"""Every tree-construction case of the html5lib suite through the program itself: a document
with `--html5 yes --show-tree yes`, a fragment with `--fragment CONTEXT --show-tree yes`, the
case's data on standard input; the tree printed must be the case's #document. Cases marked
#script-on are skipped (zelno never runs scripts). Prints the pass count per file and fails on
a failure not in the list of known failures, and on a listed case that now passes. Skipped
(status 77) where the suite is not beside the project."""
import argparse
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from html5lib_dat import read_cases


def run_case(zelno, case):
    args = [zelno, "-q", "--show-warnings", "no", "--show-tree", "yes"]
    args += ["--fragment", case["fragment"]] if case["fragment"] else ["--html5", "yes"]
    p = subprocess.run(args, input=case["data"].encode("utf-8", "surrogatepass"), capture_output=True)
    return p.stdout.decode("utf-8", "surrogateescape"), p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--suite", required=True)
    ap.add_argument("--known", required=True)
    a = ap.parse_args()
    suite = Path(a.suite)
    if not suite.is_dir():
        print("SKIPPED: no html5lib-tests at %s" % suite)
        return 77
    known = {}
    for line in open(a.known, encoding="utf-8"):
        line = line.rstrip("\n")
        if line and not line.startswith("#"):
            name, index, reason = line.split(" | ", 2)
            known[(name, int(index))] = reason
    failures, total, passed, skipped = [], 0, 0, 0
    seen = set()
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for dat in sorted(suite.glob("*.dat")):
            with open(dat, encoding="utf-8", newline="") as f:  # a CR in a case stays a CR
                cases = read_cases(f.read())
            jobs = [(i, c, pool.submit(run_case, a.zelno, c)) for i, c in enumerate(cases) if not c["script_on"]]
            skipped += sum(1 for c in cases if c["script_on"])
            file_pass = 0
            for i, c, job in jobs:
                out, status = job.result()
                key = (dat.name, i)
                seen.add(key)
                total += 1
                ok = out == c["expected"] and status in (0, 1)
                if ok:
                    passed += 1
                    file_pass += 1
                    if key in known:
                        failures.append("%s %d passes now but is listed as a known failure" % key)
                elif key not in known:
                    failures.append("%s %d: status %d\n--- data\n%s\n--- expected\n%s--- got\n%s"
                                    % (dat.name, i, status, c["data"], c["expected"], out))
            print("%-45s %d/%d" % (dat.name, file_pass, len(jobs)))
    for key in known:
        if key not in seen:
            failures.append("%s %d is listed but the suite has no such case" % key)
    print("%d of %d cases pass (%d known failures, %d #script-on cases skipped)"
          % (passed, total, len(known), skipped))
    for f in failures[:20]:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
