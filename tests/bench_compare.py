#!/usr/bin/env python3
"""bench/compare against doctored copies of zelno: a copy that differs only in its build date
must compare equal; a copy that changes one page's output, one message and one exit status
must be caught, each difference named with its option set, page and stream."""

import argparse
import os
import subprocess
import sys
import tempfile

FAKE = """#!{python}
import re, subprocess, sys
args = sys.argv[1:]
p = subprocess.run([{zelno!r}] + args, capture_output=True)
out, err, status = p.stdout, p.stderr, p.returncode
# Another build: another date and time in the banner.
err = re.sub(rb"built on .{{11}}, at ..:..:..", b"built on Jan  1 2027, at 01:02:03", err)
if {doctor} and args[-1].endswith("frames.html") and "-i" in args[:-1]:
    out += b"extra line\\n"
if {doctor} and args[-1].endswith("inline-mess.html") and "-b" in args[:-1]:
    err = err.replace(b"Warning", b"Warnung", 1)
if {doctor} and args[-1].endswith("tables-and-lists.html") and "-xml" in args[:-1]:
    status = 7
sys.stdout.buffer.write(out)
sys.stderr.buffer.write(err)
sys.exit(status)
"""


def fake(directory, name, zelno, doctor):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(FAKE.format(python=sys.executable, zelno=zelno, doctor=doctor))
    os.chmod(path, 0o755)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--compare", required=True)
    ap.add_argument("--pages", required=True)
    a = ap.parse_args()
    pages = sorted(os.path.join(a.pages, f) for f in os.listdir(a.pages) if f.endswith(".html"))
    zelno = os.path.abspath(a.zelno)
    failures = []

    def compare(other):
        p = subprocess.run([sys.executable, a.compare, zelno, other, "-j", "4", "--files"] + pages,
                           capture_output=True, text=True)
        return p.returncode, p.stdout

    with tempfile.TemporaryDirectory() as d:
        status, text = compare(fake(d, "dated", zelno, False))
        if status != 0 or " 0 differ" not in text:
            failures.append(f"another build date counted as a difference (status {status}):\n{text}")

        status, text = compare(fake(d, "doctored", zelno, True))
        expected = [
            # "-i" is also in "-u -i --wrap 30" and "--hide-endtags yes -i": five pairs differ.
            " 5 differ",
            "[-i] tests/pages/frames.html: stdout line",
            "new: extra line",
            "[-b] tests/pages/inline-mess.html: stderr line",
            "new: line",
            "Warnung",
            "[-xml] tests/pages/tables-and-lists.html: exit status",
            "-> 7",
        ]
        missing = [e for e in expected if e not in text]
        if status != 1 or missing:
            failures.append(f"doctored copy: status {status}, missing {missing}:\n{text}")
        # The same page under sets without the doctored switch must not be reported.
        if "[default] tests/pages/frames.html" in text or "[-asxhtml] tests/pages/frames.html" in text:
            failures.append(f"a difference reported where there is none:\n{text}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
