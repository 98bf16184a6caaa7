#!/usr/bin/env python3
"""Prints, after a CTest run, every skipped test with the reason it gave (its lines that
start with "SKIPPED:"), so that a skip is never silent. Usage: skipped.py BUILD_DIR"""

import os
import re
import sys


def main():
    log = os.path.join(sys.argv[1], "Testing", "Temporary", "LastTest.log")
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return 0
    for block in re.split(r"\n(?=\d+/\d+ Testing: )", text):
        name = re.match(r"\d+/\d+ Testing: (.*)", block)
        if not name:
            continue
        for line in block.splitlines():
            if line.startswith("SKIPPED:"):
                print("note: test %s was skipped: %s" % (name.group(1), line[len("SKIPPED:"):].strip()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
