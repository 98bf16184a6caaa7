#!/usr/bin/env python3
"""Robustness smoke tests of the whole program: real pages from the shared corpus, and
random tag soup with random switches. Every run must end with status 0, 1 or 2, print
no sanitizer report, and finish in time. With --pages, every repaired page, read again
with the same switches, must give no message at all and status 0 (pages whose name
starts with "word" are word-processor pages, run with --word-2000 yes, and their -c
output must hold nothing of the word processor). For the corpus, the -c output of every
page, read again with -c, must not gain a class rule."""

import argparse
import os
import random
import re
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
    "<html xmlns:o='urn:schemas-microsoft-com:office:office'>", "<p class=MsoListBullet>",
    "<p class=MsoListNumber>", "<p class=Code>", "<p style='margin-top:0cm;margin-bottom:0cm'>",
    "<p style='mso-list:l0'>", "<span lang=EN>", "</span>", "<st1:place>", "</st1:place>",
    "<![if !supportEmptyParas]>", "<![if !vml]>", "<dir>", "<menu>", "<font face=Arial>",
    "<font size=6>", "<font size=-2 color=#ff0000>", "<body bgcolor=white link=blue>",
    "<p align=center>", "<div style='color: red'>", "<div>",
    "<meta name=generator content=Microsoft>",
]
CLEANUPS_SOUP = [["-c", "-asxhtml", "-i"], ["--word-2000", "yes", "-c"],
                 ["--drop-font-tags", "yes", "-asxhtml", "-i"], ["-b", "--word-2000", "yes"]]
SWITCHES = [
    [], ["-i"], ["-asxhtml"], ["-c"], ["-b"], ["-n"], ["-u"], ["-o"], ["-utf8"], ["-latin1"],
    ["-mac"], ["-win1252"], ["-iso2022"], ["-raw"], ["--wrap", "20"], ["--wrap", "0"],
    ["--indent-attributes", "yes"], ["--word-2000", "yes"], ["--logical-emphasis", "yes"],
    ["--drop-font-tags", "yes"], ["--enclose-text", "yes"], ["--enclose-block-text", "yes"],
    ["--show-body-only", "yes"], ["--output-xml", "yes"], ["--doctype", "strict"],
    ["--doctype", "omit"], ["--hide-comments", "yes"], ["--quote-marks", "yes"],
    ["--drop-empty-paras", "no"], ["--tab-size", "0"], ["--alt-text", "picture"],
] + CLEANUPS_SOUP


# The option sets every corpus page goes through: the clean-ups alone and together with
# XHTML output and indentation.
CLEANUPS = [["-c"], ["--word-2000", "yes"], ["--logical-emphasis", "yes"],
            ["--drop-font-tags", "yes"],
            ["-c", "--word-2000", "yes", "--logical-emphasis", "yes", "--drop-font-tags", "yes"]]
CORPUS_SWITCHES = [[], ["-asxhtml", "-i", "-c"], ["-utf8", "--word-2000", "yes", "-b"]] + \
    CLEANUPS + [["-asxhtml", "-i"] + c for c in CLEANUPS]

# A generated class rule as the style element lists it: " p.c12 {".
RULE = re.compile(rb"^ [^ .{}]+\.c[0-9]+ \{", re.M)

# What no page cleaned of its word-processor markup may hold any more.
WORD_LEFTOVERS = [b"Mso", b"mso-", b"<o:", b"<st1:", b"<![", b"<span", b"<font", b"v:shapes",
                  b"xmlns:", b"x:num", b"File-List", b"lang="]


def run(zelno, args, data):
    return subprocess.run([zelno, "-q", "--force-output", "yes"] + args, input=data,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def check(zelno, args, data, label, out=None):
    try:
        proc = run(zelno, args, data)
    except subprocess.TimeoutExpired:
        return "%s: did not finish within 120 seconds" % label
    err = proc.stderr.decode("utf-8", "replace")
    if proc.returncode not in (0, 1, 2):
        return "%s: exit status %d\n%s" % (label, proc.returncode, err[-2000:])
    if "AddressSanitizer" in err or "runtime error:" in err or "LeakSanitizer" in err:
        return "%s: sanitizer report\n%s" % (label, err[-4000:])
    if out is not None:
        out.append(proc.stdout)
    return None


def check_no_new_rules(zelno, data, label):
    """-c output read again with -c keeps its rules and adds none."""
    first = run(zelno, ["-c"], data).stdout
    second = run(zelno, ["-c"], first).stdout
    before, after = len(RULE.findall(first)), len(RULE.findall(second))
    if before != after:
        return "%s: -c output read again with -c has %d class rules instead of %d" % (
            label, after, before)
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
        pages = sorted(os.path.relpath(os.path.join(d, n), a.corpus)
                       for d, _, names in os.walk(a.corpus) for n in names
                       if n.endswith((".html", ".htm")))
        for name in pages:
            with open(os.path.join(a.corpus, name), "rb") as f:
                data = f.read()
            for args in CORPUS_SWITCHES:
                runs += 1
                msg = check(a.zelno, args, data, "%s %s" % (name, " ".join(args)))
                if msg:
                    failures.append(msg)
            runs += 1
            msg = check_no_new_rules(a.zelno, data, name)
            if msg:
                failures.append(msg)
    if a.pages:
        for name in sorted(os.listdir(a.pages)):
            if not os.path.isfile(os.path.join(a.pages, name)):
                continue  # docs-shaped/: pages for the well-formedness and render tests
            with open(os.path.join(a.pages, name), "rb") as f:
                data = f.read()
            word = ["--word-2000", "yes"] if name.startswith("word") else []
            if word:
                runs += 1
                cleaned = run(a.zelno, word + ["-c"], data).stdout
                left = [w.decode() for w in WORD_LEFTOVERS if w in cleaned]
                if left:
                    failures.append("%s: --word-2000 yes -c leaves %s" % (name, ", ".join(left)))
                msg = check_no_new_rules(a.zelno, data, name)
                if msg:
                    failures.append(msg)
            for args in ([], ["-i"], ["-asxhtml"], ["-c"], ["-o"], ["-i", "-u", "--wrap", "40"],
                         ["-b", "-n", "--indent", "yes"]):
                args = word + args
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
