#!/usr/bin/env python3
"""The HTML5 mode's output is a fixed point: each page (the folders given, searched through) is
written by `zelno --html5 yes` in each printing mode, and that output given to zelno again with
the same options must come back byte for byte. With -c the first run may still change the page
(a clean-up makes rules a second run can take in): there the second output must equal the third.
A failure names the page, the mode and the first line that differs. A folder that is not there
(the shared corpus beside the project) is skipped with a note."""
import argparse
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

BASE_ARGS = ["--html5", "yes", "-q", "--show-warnings", "no"]
# (name, options, runs before the output must stay as it is)
MODES = [
    ("default", [], 1),
    ("-i", ["-i"], 1),
    ("-asxhtml", ["-asxhtml"], 1),
    ("-asxhtml -i", ["-asxhtml", "-i"], 1),
    ("-i -wrap 40", ["-i", "-wrap", "40"], 1),
    ("-b -wrap 40", ["-b", "-wrap", "40"], 1),  # a text that -b leaves white space only is laid out as such
    ("-c", ["-c"], 2),
]
SUFFIXES = {".html", ".htm", ".xhtml"}


def run(zelno, args, data):
    p = subprocess.run([zelno] + BASE_ARGS + args, input=data, capture_output=True)
    return p.stdout, p.returncode, p.stderr


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for k in range(max(len(la), len(lb))):
        x = la[k] if k < len(la) else b"(end)"
        y = lb[k] if k < len(lb) else b"(end)"
        if x != y:
            return "line %d:\n    was   %r\n    again %r" % (k + 1, x[:300], y[:300])
    return "(the same lines)"


def check(zelno, page, mode):
    """None when the output is a fixed point, else what went wrong."""
    name, args, settle = mode
    data = page.read_bytes()
    for step in range(settle + 1):
        out, status, err = run(zelno, args, data)
        if status not in (0, 1) or not out:
            return "run %d: status %d, %d bytes out\n    %s" % (
                step + 1, status, len(out), err.decode("utf-8", "replace").strip()[:300])
        if step == settle:
            return None if out == data else "run %d gives other bytes than run %d, %s" % (
                step + 1, step, first_difference(data, out))
        data = out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("folders", nargs="+")
    a = ap.parse_args()
    pages = []
    for folder in a.folders:
        if not Path(folder).is_dir():
            print("note: %s is not there; its pages are skipped" % folder)
            continue
        pages += sorted(p for p in Path(folder).rglob("*") if p.is_file() and p.suffix.lower() in SUFFIXES)
    if not pages:
        print("SKIPPED: no pages in %s" % " ".join(a.folders))
        return 77
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        jobs = [(p, m, pool.submit(check, a.zelno, p, m)) for p in pages for m in MODES]
        failures = [(p, m, job.result()) for p, m, job in jobs]
    failures = [f for f in failures if f[2] is not None]
    for name, _, _ in MODES:
        bad = sum(1 for _, m, _ in failures if m[0] == name)
        print("%-12s %d of %d pages are a fixed point" % (name, len(pages) - bad, len(pages)))
    for page, mode, what in failures[:20]:
        print("FAIL: %s (%s): %s" % (page, mode[0], what))
    if len(failures) > 20:
        print("... and %d more" % (len(failures) - 20))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
