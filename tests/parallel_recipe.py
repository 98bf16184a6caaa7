#!/usr/bin/env python3
"""Runs the commands of README.md's "A site too big for one machine" (copied from the
README) over a small site whose draft page has an error, with GNU parallel's workers on
this machine: `hosts` holds `4/:`. Each page without errors must come back as its
.out.html, the draft must get none, the job log must hold each page's status (2 for the
draft) and the commands must print the draft as the page with errors.

Where rsync is installed the commands run a second time with `hosts` naming a host that a
stand-in ssh (first on the PATH) serves from a folder of its own, so that the pages really
are copied there and their results back, and the folder is left empty (--cleanup).
Exit status 77 (skipped) where parallel is not installed."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from recipe_site import PAGES, files_under, make_site, readme_block

# Runs the command it is given in $FAKE_REMOTE, as ssh runs it in the remote home: the words
# after the host joined by spaces, through the shell. sshd sets SHELL to the login shell, and
# parallel's remote worker runs each job with $SHELL: without it (a CI job may have no SHELL)
# the job would not run at all and its status would still be 0.
FAKE_SSH = r"""#!/bin/sh
SHELL=/bin/sh
export SHELL
while [ $# -gt 0 ]; do
  case $1 in
    -[bcDEeFIiJLlmOoPpQRSWw]) shift 2 ;;
    --) shift; break ;;
    -*) shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || exit 255
echo "$1" >> "$FAKE_REMOTE.hosts"
shift
[ "$1" = -- ] && shift
cd "$FAKE_REMOTE" && exec sh -c "$*"
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    if not shutil.which("parallel"):
        print("SKIPPED: GNU parallel is not installed (Debian package parallel)")
        return 77
    zelno = os.path.abspath(a.zelno)
    commands = readme_block(os.path.join(a.source, "README.md"), "### A site too big for one machine", "sh")
    failures = []

    def check(what, ok, detail=""):
        if not ok:
            failures.append(what + (": " + detail if detail else ""))

    # With workers on this machine --return copies nothing: the name it brings back must be
    # the one zelno writes.
    returned = re.findall(r"--return (\S+)", commands)
    written = re.findall(r"--output-file (\S+)", commands)
    check("the README's commands", len(returned) == 1 and returned == written,
          "--return %s, --output-file %s" % (returned, written))

    hosts = [("local workers", "4/:", ":")]
    if shutil.which("rsync"):
        hosts.append(("a stand-in host", "2/farhost", "farhost"))
    else:
        print("note: rsync is not installed (Debian package rsync): no page is copied to a host")

    for label, line, host in hosts:
        with tempfile.TemporaryDirectory() as scratch:
            make_site(scratch)
            with open(os.path.join(scratch, "hosts"), "w") as f:
                f.write(line + "\n")
            home = os.path.join(scratch, "home")
            remote = os.path.join(scratch, "remote")
            bindir = os.path.join(scratch, "bin")
            for d in (home, remote, bindir):
                os.mkdir(d)
            with open(os.path.join(bindir, "ssh"), "w") as f:
                f.write(FAKE_SSH)
            os.chmod(os.path.join(bindir, "ssh"), 0o755)
            env = dict(os.environ)
            env.pop("HTML_ZELNO", None)
            env.update(HOME=home, FAKE_REMOTE=remote,
                       PATH=os.pathsep.join([bindir, os.path.dirname(zelno), env.get("PATH", "")]))
            proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", commands], cwd=scratch, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  universal_newlines=True, timeout=300)
            said = "\n%s%s" % (proc.stdout, proc.stderr)

            bad = [n for n, (_, st) in PAGES.items() if st == 2]
            check("%s: what the commands print" % label,
                  proc.stdout == "".join("errors in site/%s\n" % n for n in bad), said)
            for name, (_, status) in PAGES.items():
                out = os.path.join(scratch, "site", name[:-len(".html")] + ".out.html")
                if status == 2:
                    check("%s: %s has no output" % (label, name), not os.path.exists(out))
                    continue
                want = subprocess.run([zelno, "-q", os.path.join("site", name)], cwd=scratch, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                got = open(out, "rb").read() if os.path.exists(out) else None
                check("%s: %s comes back repaired" % (label, name), want and got == want, said)
            expect = sorted(list(PAGES) + ["%s.out.html" % n[:-5] for n, (_, st) in PAGES.items() if st < 2])
            check("%s: the files of site/" % label, files_under(os.path.join(scratch, "site")) == expect,
                  str(files_under(os.path.join(scratch, "site"))))

            statuses = {}
            log = os.path.join(scratch, "pages.log")
            rows = open(log).read().splitlines() if os.path.exists(log) else []
            check("%s: the job log's header" % label, rows[:1] and rows[0].split("\t")[6] == "Exitval",
                  str(rows[:1]))
            for row in rows[1:]:
                cols = row.split("\t")
                page = cols[8].split()[-1]
                statuses[page] = int(cols[6])
                check("%s: the host of %s" % (label, page), cols[1] == host, cols[1])
            check("%s: the statuses in the job log" % label,
                  statuses == {"site/" + n: st for n, (_, st) in PAGES.items()}, str(statuses))

            if host != ":":
                check("%s: ssh was used" % label, os.path.exists(remote + ".hosts") and
                      set(open(remote + ".hosts").read().split()) == {host})
                check("%s: the host's folder is cleaned up" % label, files_under(remote) == [],
                      str(files_under(remote)))

    for f in failures:
        print(f)
    print("%d runs, %d checks failed" % (len(hosts), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
