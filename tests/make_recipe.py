#!/usr/bin/env python3
"""Runs the Makefile of README.md's "A Makefile over a site" (copied from the README) with
`make -k` over a small site whose draft page has an error: the other pages get their
targets, the draft none and make ends with status 2; the next run tries only the draft
again, and once it is fixed makes it and ends with 0. A page that gets an error later keeps
its old target, content and time, so make tries it again on every run.
Exit status 77 (skipped) where make is not installed."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from recipe_site import FIXED_DRAFT, PAGES, files_under, make_site, readme_block

OLD, NEWER = 1000000000, 1000000100  # file times for the stale target


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    make = shutil.which("make")
    if not make:
        print("SKIPPED: make is not installed (Debian package make)")
        return 77
    zelno = os.path.abspath(a.zelno)
    makefile = readme_block(os.path.join(a.source, "README.md"), "### A Makefile over a site", "make")
    env = dict(os.environ)
    for key in ("HTML_ZELNO", "MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES", "GNUMAKEFLAGS"):
        env.pop(key, None)
    env["PATH"] = os.path.dirname(zelno) + os.pathsep + env.get("PATH", "")
    failures = []

    def check(what, ok, detail=""):
        if not ok:
            failures.append(what + (": " + detail if detail else ""))

    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "Makefile"), "w") as f:
            f.write(makefile)
        make_site(scratch)

        def repaired(name):
            proc = subprocess.run([zelno, "-q", os.path.join("site", name)], cwd=scratch, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            return proc.stdout

        def target(name):
            path = os.path.join(scratch, "out", name)
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        def run(label, status, pages):
            """make -k: its status, and the pages whose rule it ran."""
            proc = subprocess.run([make, "-k"], cwd=scratch, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, universal_newlines=True, timeout=300)
            ran = sorted(re.findall(r"^zelno .* site/(\S+)", proc.stdout, re.M))
            check("%s: make's status" % label, proc.returncode == status,
                  "%d, not %d\n%s%s" % (proc.returncode, status, proc.stdout, proc.stderr))
            check("%s: the pages made" % label, ran == sorted(pages), "%s, not %s" % (ran, sorted(pages)))

        good = sorted(n for n, (_, st) in PAGES.items() if st < 2)
        bad = [n for n, (_, st) in PAGES.items() if st == 2]
        want = {n: repaired(n) for n in good}
        check("the fixture", len(bad) == 1 and len(good) == 2 and all(want.values()))

        run("first run", 2, list(PAGES))
        for name in good:
            check("out/%s" % name, target(name) == want[name], "not the repaired page")
        check("out/ after the first run", files_under(os.path.join(scratch, "out")) == good,
              str(files_under(os.path.join(scratch, "out"))))

        run("second run", 2, bad)
        check("out/ after the second run", files_under(os.path.join(scratch, "out")) == good)

        with open(os.path.join(scratch, "site", bad[0]), "w") as f:
            f.write(FIXED_DRAFT)
        run("after the fix", 0, bad)
        check("out/%s after the fix" % bad[0], target(bad[0]) == repaired(bad[0]) and target(bad[0]))
        run("nothing changed", 0, [])

        # A page that gets an error: its old target stays, older than the page.
        page, out = os.path.join(scratch, "site", "index.html"), os.path.join(scratch, "out", "index.html")
        with open(page, "w") as f:
            f.write(PAGES["news/draft.html"][0])
        os.utime(out, (OLD, OLD))
        os.utime(page, (NEWER, NEWER))
        run("a page broken", 2, ["index.html"])
        check("the old target", target("index.html") == want["index.html"] and
              os.stat(out).st_mtime == OLD, "changed")
        run("the broken page again", 2, ["index.html"])
        check("out/ at the end", files_under(os.path.join(scratch, "out")) == sorted(good + bad))

    for f in failures:
        print(f)
    print("%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
