#!/usr/bin/env python3
"""Runs examples/repair.c, built against the library, beside the program zelno with the same
documents and options (name=value for the one, --name value for the other) and checks that
they agree: the same standard output byte for byte, the same exit status, and one line on the
example's standard error for each message, in order, with the position, severity and words
of the program's text report and the code and file name of its JSON report."""

import argparse
import json
import os
import re
import subprocess
import sys

# (document relative to the source tree, options, read from standard input)
CASES = [
    ("examples/demo.html", [], False),
    ("examples/demo.html", [("indent", "auto"), ("wrap", "40"), ("clean", "yes")], False),
    ("tests/pages/word2000.html", [], False),
    ("tests/pages/word2000.html", [("word-2000", "yes"), ("output-xhtml", "yes"),
                                   ("force-output", "yes")], False),
    ("tests/pages/inline-mess.html", [("uppercase-tags", "yes"), ("tab-size", "3")], True),
    ("tests/pages/frames.html", [("char-encoding", "utf8")], True),
]

# The example's lines: file:line:column: severity: text [code], or file: severity: text
# [code] for a message about the whole document.
EXAMPLE_LINE = re.compile(r"^(.*?):(?:(\d+):(\d+):)? (info|warning|error): (.*) \[([a-z0-9-]+)\]$")
# The text report's messages (those with a severity word; banners and counts are not).
REPORT_LINE = re.compile(r"^(?:line (\d+) column (\d+) - )?(Warning|Error): (.*)$")


def run(cmd, stdin):
    env = dict(os.environ)
    env.pop("HTML_ZELNO", None)
    return subprocess.run(cmd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def first_difference(ours, theirs):
    """The first message where two lists part, as text."""
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else "(none)"
        b = theirs[i] if i < len(theirs) else "(none)"
        if a != b:
            return "message %d of %d/%d:\n  example: %s\n  zelno:   %s" % (i + 1, len(ours), len(theirs), a, b)
    return ""


def check(example, zelno, source, doc, options, piped):
    path = os.path.join(source, doc)
    name = "stdin" if piped else path
    args = [] if piped else [path]

    def go(cmd):
        if piped:
            with open(path, "rb") as f:
                return run(cmd, f)
        return run(cmd + args, subprocess.DEVNULL)

    ours = go([example] + ["%s=%s" % o for o in options])
    text = go([zelno] + [w for n, v in options for w in ("--" + n, v)])
    js = go([zelno, "--report-format", "json"] + [w for n, v in options for w in ("--" + n, v)])

    failures = []
    if ours.stdout != text.stdout:
        failures.append("standard output differs (%d bytes from the example, %d from zelno)"
                        % (len(ours.stdout), len(text.stdout)))
    if ours.returncode != text.returncode:
        failures.append("status %d, zelno's %d" % (ours.returncode, text.returncode))

    said = []
    for line in ours.stderr.decode("utf-8", "replace").splitlines():
        m = EXAMPLE_LINE.match(line)
        if not m:
            failures.append("not a message line: %r" % line)
            continue
        said.append(m.groups())
    reported = [(l or None, c or None, sev.lower(), words)
                for l, c, sev, words in (m.groups() for m in
                    map(REPORT_LINE.match, text.stderr.decode("utf-8", "replace").splitlines()) if m)]
    ranked = [(l, c, sev, words) for _, l, c, sev, words, _ in said if sev != "info"]
    if ranked != reported:
        failures.append("not the text report's messages, " + first_difference(ranked, reported))
    records = [json.loads(l) for l in js.stderr.decode("utf-8").splitlines() if l.startswith("{")]
    expected = [(r["file"], str(r["line"]) if "line" in r else None,
                 str(r["column"]) if "column" in r else None, r["severity"], r["text"], r["code"])
                for r in records if "severity" in r]
    if said != expected:
        failures.append("not the JSON report's messages, " + first_difference(said, expected))
    if not said and text.returncode != 0:
        failures.append("status %d without a message" % text.returncode)
    return ["%s %s%s: %s" % (doc, " ".join("%s=%s" % o for o in options),
                             " (standard input)" if piped else "", f) for f in failures]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--example", required=True, help="the built examples/repair.c")
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    failures = []
    for doc, options, piped in CASES:
        failures += check(a.example, a.zelno, a.source, doc, options, piped)
    for f in failures:
        print(f)
    print("%d cases, %d failures" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
