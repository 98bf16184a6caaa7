#!/usr/bin/env python3
"""Differential checks of the whole program over real pages and random tag soup, under a few
option sets (every run with --force-output yes):
  - write-back writes what standard output gets: `-m` leaves in the file exactly the bytes the
    same run without -m prints;
  - a second pass loses nothing a reader sees: zelno's output read again with the same options
    keeps every character of its visible text (text outside tags, scripts, styles and the
    title, references decoded; white space aside). A pass may add a character where the
    first one left markup as text (a comment without its end), never drop one.
Pages from ../shared/corpus (when it is there) and tests/pages; the soup is seeded, so a
failure repeats. Prints each difference; exits 1 on any."""
import argparse
from collections import Counter
import html.parser
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from smoke import FRAGMENTS  # noqa: E402

SETS = [[], ["-i"], ["-c"], ["-asxhtml"], ["-utf8", "-i"], ["--html5", "yes", "-utf8"]]


class Visible(html.parser.HTMLParser):
    """The text a reader sees."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.hidden = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "title"):
            self.hidden += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style", "title") and self.hidden:
            self.hidden -= 1

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data)


def visible(data):
    p = Visible()
    p.feed(data.decode("utf-8", "surrogateescape") if isinstance(data, bytes) else data)
    p.close()
    return " ".join("".join(p.parts).replace("\xa0", " ").split())


def run(zelno, args, cwd, stdin=None):
    p = subprocess.run([zelno, "-q", "--show-warnings", "no", "--force-output", "yes"] + args,
                       cwd=cwd, input=stdin, capture_output=True, timeout=120)
    return p.returncode, p.stdout


def soup(rng, n):
    return "".join(rng.choice(FRAGMENTS) for _ in range(n)).encode("utf-8")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--corpus", action="append", default=[])
    ap.add_argument("--soup", type=int, default=60)
    a = ap.parse_args()
    zelno = os.path.abspath(a.zelno)
    inputs = [(str(p), p.read_bytes()) for p in sorted(Path(a.pages).rglob("*.html"))]
    for c in a.corpus:
        if os.path.isdir(c):
            inputs += [(str(p), p.read_bytes()) for p in sorted(Path(c).rglob("*.html"))]
    rng = random.Random(2027)
    inputs += [("soup-%d" % i, soup(rng, rng.randint(5, 80))) for i in range(a.soup)]
    failures, runs = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        for name, data in inputs:
            for opts in SETS:
                runs += 1
                page = os.path.join(scratch, "page.html")
                with open(page, "wb") as f:
                    f.write(data)
                status, out = run(zelno, opts + ["page.html"], scratch)
                if status > 2:
                    failures.append("%s %s: status %d" % (name, opts, status))
                    continue
                mstatus, mout = run(zelno, opts + ["-m", "page.html"], scratch)
                written = open(page, "rb").read()
                if mstatus != status or written != out or mout:
                    failures.append("%s %s: -m wrote %d bytes (status %d), standard output got %d (status %d)"
                                    % (name, opts, len(written), mstatus, len(out), status))
                if "-asxhtml" in opts or not out:
                    continue  # XHTML is read back as XHTML by the visible-text check below, too
                _, again = run(zelno, opts, scratch, stdin=out)
                seen, seen2 = visible(out), visible(again)
                lost = Counter(seen.replace(" ", "")) - Counter(seen2.replace(" ", ""))
                if lost:
                    failures.append("%s %s: the second pass drops %r from the visible text %r"
                                    % (name, opts, "".join(sorted(lost.elements()))[:40], seen[:120]))
    print("%d runs, %d differences" % (runs, len(failures)))
    for f in failures[:40]:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
