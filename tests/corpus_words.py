#!/usr/bin/env python3
"""Real pages keep their words. Each page of the shared corpus is run through zelno (default
settings with --force-output yes, or with a configuration file such as html5.conf); the page
must be printed, no "invalid character code" warning may come from its UTF-8 text, with the
configuration file no element may be "not recognized", and the words of the input (decoded
by its own declaration) and of the output (python3's html.parser on both sides, script and
style left out) must agree. Exits 77 (skipped) when the corpus is absent."""

import argparse
import codecs
import html.parser
import os
import re
import subprocess
import sys

# The names under which zelno reads an encoding itself; any other declared encoding is
# either passed through as raw bytes or read as a legacy encoding and written back in it,
# so the output is in the page's own encoding unless the settings name one.
READ = {"utf-8", "utf8", "iso-8859-1", "latin1", "us-ascii", "ascii", "windows-1252", "cp1252",
        "macintosh", "x-mac-roman", "iso-2022-jp"}


def declared(data):
    """The encoding a page declares (XML declaration or meta in its first 1024 bytes)."""
    head = data[:1024].decode("latin-1")
    m = re.match(r'\s*<\?xml\s[^>]*?encoding\s*=\s*["\']([A-Za-z0-9._:+-]+)', head)
    if m:
        return m.group(1).lower()
    for tag in re.findall(r"<meta[\s/][^>]*>", head, re.I):
        m = re.search(r'charset\s*=\s*["\']?\s*([A-Za-z0-9._:+-]+)', tag, re.I)
        if m:
            return m.group(1).lower()
    return None


def decode(data, name):
    try:
        codecs.lookup(name)
    except LookupError:
        name = "latin-1"
    return data.decode(name, "replace")


def input_text(data):
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", "replace"), None
    name = declared(data)
    if name:
        return decode(data, name), name
    try:
        return data.decode("utf-8"), None
    except UnicodeDecodeError:
        return data.decode("latin-1"), None


class Words(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.words = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1

    def handle_data(self, data):
        if not self.skip:
            self.words.extend(data.split())


def words(text):
    p = Words()
    p.feed(text)
    p.close()
    return p.words


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def check(zelno, page, args, vocabulary, output_named):
    data = open(page, "rb").read()
    text, name = input_text(data)
    proc = subprocess.run([zelno, "-q"] + args + [page], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    err = proc.stderr.decode("utf-8", "replace")
    label = os.path.basename(page)
    problems = []
    if proc.returncode not in (0, 1, 2) or not proc.stdout:
        return ["%s: status %d and %d bytes of output\n%s" % (label, proc.returncode,
                                                               len(proc.stdout), err[-2000:])]
    for line in err.splitlines():
        if "invalid character code" in line or ("is not recognized" in line and vocabulary):
            problems.append("%s: %s" % (label, line))
    # Output in the page's own encoding when zelno passed its bytes through or wrote them
    # back, else in UTF-8 (of which ASCII with entities is a part).
    raw = name is not None and name not in READ and not output_named
    out = decode(proc.stdout, name) if raw else proc.stdout.decode("utf-8", "replace")
    # Where text runs into markup the words are split differently on the two sides (the
    # printer starts lines at block elements), so the words are compared joined together:
    # every character of every word, in order.
    before, after = "".join(words(text)), "".join(words(out))
    if before != after:
        i = first_difference(before, after)
        problems.append("%s: words differ at character %d of %d/%d: input %r, output %r" % (
            label, i, len(before), len(after), before[max(0, i - 20):i + 40],
            after[max(0, i - 20):i + 40]))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--corpus", action="append", required=True,
                    help="folder of pages (searched with its subfolders); may be repeated")
    ap.add_argument("--config", help="configuration file to run the pages with")
    a = ap.parse_args()
    pages = []
    for folder in a.corpus:
        for root, dirs, files in os.walk(folder):
            pages += [os.path.join(root, f) for f in files if f.endswith((".html", ".htm"))]
    pages.sort()
    if not pages:
        print("SKIPPED: no pages in %s (the shared corpus is not beside the project)" % ", ".join(a.corpus))
        return 77
    args = ["-config", a.config] if a.config else ["--force-output", "yes"]
    output_named = bool(a.config) and re.search(r"^output-encoding:", open(a.config).read(), re.M) is not None
    problems = []
    for page in pages:
        problems += check(a.zelno, page, args, a.config is not None, output_named)
    for p in problems:
        print(p)
    print("%d pages, %d problems" % (len(pages), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
