#!/usr/bin/env python3
"""Builds the Debian package into a scratch folder (cpack, as `make package` does) and checks
that it is named zelno, depends on the C and C++ run-time libraries, and holds the programs,
their manual pages, the completion, html5.conf and the README, all under /usr. Skipped, with
the reason, where the Debian tools are missing."""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED = [
    "usr/bin/zelno", "usr/bin/gapline",
    "usr/share/man/man1/zelno.1", "usr/share/man/man1/gapline.1",
    "usr/share/bash-completion/completions/zelno", "usr/share/bash-completion/completions/gapline",
    "usr/share/zelno/html5.conf",
    "usr/share/doc/zelno/README.md", "usr/share/doc/zelno/demo.html",
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    a = ap.parse_args()
    missing = [t for t in ("cpack", "dpkg-deb", "dpkg-shlibdeps") if not shutil.which(t)]
    if missing:
        print("SKIPPED: %s not installed, so no Debian package can be built here"
              % ", ".join(missing))
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        proc = subprocess.run(["cpack", "-G", "DEB", "-B", scratch, "--config",
                               os.path.join(a.build, "CPackConfig.cmake")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        debs = glob.glob(os.path.join(scratch, "zelno_*.deb"))
        if proc.returncode != 0 or len(debs) != 1:
            print("cpack failed (status %d):\n%s" % (proc.returncode, proc.stdout))
            return 1
        deb = debs[0]
        listing = subprocess.run(["dpkg-deb", "-c", deb], stdout=subprocess.PIPE,
                                 universal_newlines=True, check=True).stdout
        files = sorted(line.split()[-1][2:] for line in listing.splitlines()
                       if not line.startswith("d"))
        if files != sorted(EXPECTED):
            failures.append("the package holds %s, expected %s" % (files, sorted(EXPECTED)))
        fields = {}
        for key in ("Package", "Version", "Depends"):
            fields[key] = subprocess.run(["dpkg-deb", "-f", deb, key], stdout=subprocess.PIPE,
                                         universal_newlines=True).stdout.strip()
        if fields["Package"] != "zelno" or not fields["Version"]:
            failures.append("package fields: %s" % fields)
        for lib in ("libc6", "libstdc++6"):
            if lib not in fields["Depends"]:
                failures.append("Depends %r lacks %s" % (fields["Depends"], lib))
        print("%s: %d files, Depends: %s" % (os.path.basename(deb), len(files), fields["Depends"]))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
