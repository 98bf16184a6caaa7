#!/usr/bin/env python3
"""Runs every shell block of the README marked as runnable (a fence opened with "```sh run"),
each in a fresh scratch folder with the README's fixtures: page.html (examples/demo.html), a
small site in site/ (one of its pages has an error), html5.conf from the source tree, and an empty git repository; the folder
holding zelno and gapline comes first on the PATH.

A block fails when a command in it ends with a status above 2 (zelno's statuses are 0, 1 and 2;
anything higher is a shell, xargs or git failure) outside a condition, or when its messages say
that a switch, an option, a file or a command was not found."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

COMPLAINTS = ["unknown option", "unrecognized option", "missing or malformed argument",
              "can't open", "Can't open", "command not found", "No such file",
              "not a git repository"]

# A command ending above 2 stops the block; zelno's own statuses (0, 1, 2) are answers.
PROLOGUE = """_check() { local rc=$?; if [ $rc -gt 2 ]; then echo "status $rc from: $BASH_COMMAND" >&2; exit 99; fi; }
trap _check ERR
"""


def blocks(readme):
    text = open(readme, encoding="utf-8").read()
    for m in re.finditer(r"^```sh run\n(.*?)^```$", text, re.S | re.M):
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(1)


def fixture(scratch, source):
    shutil.copy(os.path.join(source, "examples", "demo.html"), os.path.join(scratch, "page.html"))
    os.makedirs(os.path.join(scratch, "site", "news"))
    with open(os.path.join(scratch, "site", "index.html"), "w") as f:
        f.write("<title>Home</title>\n<p>Welcome. <a href=news/one.html>News</a>\n")
    with open(os.path.join(scratch, "site", "news", "one.html"), "w") as f:
        f.write("<title>One</title>\n<h1>News<p>We moved.\n")
    with open(os.path.join(scratch, "site", "news", "draft.html"), "w") as f:
        f.write("<title>Draft</title>\n<p>Soon: <blink>sale</blink> <sale>today</sale>\n")
    conf = os.path.join(source, "html5.conf")
    if os.path.exists(conf):
        shutil.copy(conf, scratch)
    subprocess.run(["git", "init", "-q", scratch], check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder holding zelno and gapline")
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    env = dict(os.environ)
    env.pop("HTML_ZELNO", None)
    env["PATH"] = os.path.abspath(a.bin) + os.pathsep + env.get("PATH", "")
    env.update(GIT_AUTHOR_NAME="readme", GIT_AUTHOR_EMAIL="readme@localhost",
               GIT_COMMITTER_NAME="readme", GIT_COMMITTER_EMAIL="readme@localhost",
               GIT_CONFIG_NOSYSTEM="1", HOME=tempfile.gettempdir())
    failures, count = [], 0
    for line, code in blocks(os.path.join(a.source, "README.md")):
        count += 1
        with tempfile.TemporaryDirectory() as scratch:
            fixture(scratch, a.source)
            env["HOME"] = scratch
            proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", PROLOGUE + code + "exit 0\n"],
                                  cwd=scratch, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, universal_newlines=True, timeout=300)
            said = proc.stdout + proc.stderr
            # Messages sent to files (2> report.txt) count as well.
            for d, dirs, files in os.walk(scratch):
                dirs[:] = [x for x in dirs if x != ".git"]
                for name in files:
                    with open(os.path.join(d, name), "rb") as f:
                        said += "\n" + f.read().decode("utf-8", "replace")
            bad = [c for c in COMPLAINTS if c in said]
            if proc.returncode != 0 or bad:
                failures.append("README.md line %d: status %d%s\n%s\n--- output:\n%s" % (
                    line, proc.returncode, " (%s)" % ", ".join(bad) if bad else "", code, said[-3000:]))
    for f in failures:
        print(f)
    if count == 0:
        print("no runnable block found in README.md")
        return 1
    print("%d runnable blocks, %d failed" % (count, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
