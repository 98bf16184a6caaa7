#!/usr/bin/env python3
"""Robustness smoke tests of the whole program: real pages from the shared corpus, and
random tag soup with random switches. Every run must end with status 0, 1 or 2, print
no sanitizer report, and finish in time. With --pages, every repaired page, read again
with the same switches, must give no message at all and status 0."""

import argparse
import os
import random
import subprocess
import sys

FRAGMENTS = [
    "<p>", "</p>", "<b>", "</b>", "<i>", "</i>", "<div>", "</div>", "<table>", "</table>",
    "<tr>", "<td>", "</td>", "<th>", "<ul>", "<li>", "</ul>", "<ol>", "<dl>", "<dt>", "<dd>",
    "<pre>", "</pre>", "<form>", "</form>", "<select>", "<option>", "<textarea>", "</textarea>",
    "<a href='x y'>", "</a>", "<a name=n>", "<img src=a.gif>", "<br>", "<hr>", "<h1>", "</h2>",
    "<html>", "<head>", "<title>", "</title>", "<body>", "</body>", "<frameset>", "<frame>",
    "<noframes>", "<script>", "</script>", "<style>", "</style>", "<!-- c -- d -->", "<!--",
    "-->", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", "<?xml version='1.0'?>",
    "<![CDATA[ x ]]>", "<% asp %>", "<?php echo 1; ?>", "<# jste #>", "&amp;", "&nbsp", "&#150;",
    "&#x20AC;", "&bogus;", "&", "<", ">", "\"", "'", "=", " ", "\n", "\t", "\r", "text ",
    "\u00e9", "\u2014", "<font color=red size=+1>", "</font>", "<center>", "</center>",
    "<span style='color:red' style='x'>", "<p class=a class=b>", "<blink>", "<marquee>",
    "<object><param name=a>", "</object>", "<map><area>", "</map>", "<q>", "</q>", "<nobr>",
    "<caption>", "<colgroup><col>", "<thead>", "<tbody>", "<listing>", "<xmp>", "<plaintext>",
    "<input type=checkbox checked>", "<label>", "<o:p>", "<![if !supportLists]>", "<![endif]>",
]
SWITCHES = [
    [], ["-i"], ["-asxhtml"], ["-c"], ["-b"], ["-n"], ["-u"], ["-o"], ["-utf8"], ["-latin1"],
    ["-mac"], ["-win1252"], ["-iso2022"], ["-raw"], ["--wrap", "20"], ["--wrap", "0"],
    ["--indent-attributes", "yes"], ["--word-2000", "yes"], ["--logical-emphasis", "yes"],
    ["--drop-font-tags", "yes"], ["--enclose-text", "yes"], ["--enclose-block-text", "yes"],
    ["--show-body-only", "yes"], ["--output-xml", "yes"], ["--doctype", "strict"],
    ["--doctype", "omit"], ["--hide-comments", "yes"], ["--quote-marks", "yes"],
    ["--drop-empty-paras", "no"], ["--tab-size", "0"], ["--alt-text", "picture"],
]


def check(zelno, args, data, label):
    try:
        proc = subprocess.run([zelno, "-q", "--force-output", "yes"] + args, input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    except subprocess.TimeoutExpired:
        return "%s: did not finish within 120 seconds" % label
    err = proc.stderr.decode("utf-8", "replace")
    if proc.returncode not in (0, 1, 2):
        return "%s: exit status %d\n%s" % (label, proc.returncode, err[-2000:])
    if "AddressSanitizer" in err or "runtime error:" in err or "LeakSanitizer" in err:
        return "%s: sanitizer report\n%s" % (label, err[-4000:])
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--soup", type=int, default=0, help="number of random documents")
    ap.add_argument("--pages", help="folder of pages whose repaired form must be clean")
    a = ap.parse_args()
    failures = []
    runs = 0
    if a.corpus:
        if not os.path.isdir(a.corpus):
            # CTest counts status 77 as skipped; the line below says why, and `make test`
            # repeats it after the summary (tests/skipped.py).
            print("SKIPPED: the shared corpus of real pages is not at %s; it lies beside the "
                  "project only in the shared workspace, so this clone checks no real pages"
                  % os.path.abspath(a.corpus))
            return 77
        for name in sorted(os.listdir(a.corpus)):
            with open(os.path.join(a.corpus, name), "rb") as f:
                data = f.read()
            for args in ([], ["-asxhtml", "-i", "-c"], ["-utf8", "--word-2000", "yes", "-b"]):
                runs += 1
                msg = check(a.zelno, args, data, "%s %s" % (name, " ".join(args)))
                if msg:
                    failures.append(msg)
    if a.pages:
        for name in sorted(os.listdir(a.pages)):
            if not os.path.isfile(os.path.join(a.pages, name)):
                continue  # docs-shaped/: pages for the well-formedness and render tests
            with open(os.path.join(a.pages, name), "rb") as f:
                data = f.read()
            for args in ([], ["-i"], ["-asxhtml"], ["-c"], ["-o"], ["-i", "-u", "--wrap", "40"],
                         ["-b", "-n", "--indent", "yes"]):
                runs += 1
                label = "%s %s" % (name, " ".join(args))
                first = subprocess.run([a.zelno, "-q", "--force-output", "yes"] + args, input=data,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
                second = subprocess.run([a.zelno, "-q"] + args, input=first.stdout,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                if second.returncode != 0 or second.stderr:
                    failures.append("%s: the repaired page is not clean (status %d)\n%s" % (
                        label, second.returncode, second.stderr.decode("utf-8", "replace")[-2000:]))
    rng = random.Random(20011201)
    for i in range(a.soup):
        text = "".join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 400)))
        data = text.encode("utf-8")
        if rng.random() < 0.2:
            data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 2000)))
        args = [w for _ in range(rng.randint(0, 4)) for w in rng.choice(SWITCHES)]
        runs += 1
        msg = check(a.zelno, args, data, "soup #%d %s" % (i, " ".join(args)))
        if msg:
            failures.append(msg + "\ninput: %r" % data[:3000])
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (runs - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
