#!/usr/bin/env python3
"""Builds the Debian packages into a scratch folder (cpack, as `make package` does) and checks
them: zelno, which depends on the C and C++ run-time libraries and holds the programs, their
manual pages, the completion, html5.conf, the README and libzelno.so.1 (declared in its
shlibs), and zelno-dev, which depends on zelno of the same version and holds the header, the
libzelno.so link, libzelno.a, zelno.pc and the CMake package; all under /usr, each file in
one package only, as the install components lay them out (see check_install.py). Skipped,
with the reason, where the Debian tools are missing."""

import argparse
import glob
import os
import posixpath
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_install import expected_files, read_cache  # noqa: E402

PACKAGES = {"runtime": "zelno", "dev": "zelno-dev"}
PREFIX = "usr"


def contents(deb):
    """The package's files and links: {path: link target or None}."""
    listing = subprocess.run(["dpkg-deb", "-c", deb], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
    entries = {}
    for line in listing.splitlines():
        if line.startswith("d"):
            continue
        rest = line.split(None, 5)[5]
        path, _, target = rest.partition(" -> ")
        entries[path[2:]] = target if line.startswith("l") else None
    return entries


def field(deb, key):
    return subprocess.run(["dpkg-deb", "-f", deb, key], stdout=subprocess.PIPE,
                          universal_newlines=True).stdout.strip()


def resolve(path, entries):
    """Follows links within the packages' files; the file reached, or None."""
    for _ in range(8):
        if path not in entries:
            return None
        if entries[path] is None:
            return path
        path = posixpath.normpath(posixpath.join(posixpath.dirname(path), entries[path]))
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    a = ap.parse_args()
    missing = [t for t in ("cpack", "dpkg-deb", "dpkg-shlibdeps") if not shutil.which(t)]
    if missing:
        print("SKIPPED: %s not installed, so no Debian package can be built here"
              % ", ".join(missing))
        return 77
    cache = read_cache(a.build)
    version = cache.get("CMAKE_PROJECT_VERSION", "")
    lib = PREFIX + "/" + cache.get("CMAKE_INSTALL_LIBDIR", "lib")
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        proc = subprocess.run(["cpack", "-G", "DEB", "-B", scratch, "--config",
                               os.path.join(a.build, "CPackConfig.cmake")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        debs = {comp: glob.glob(os.path.join(scratch, "%s_*.deb" % name))
                for comp, name in PACKAGES.items()}
        made = sorted(os.path.basename(d) for d in glob.glob(os.path.join(scratch, "*.deb")))
        if proc.returncode != 0 or any(len(d) != 1 for d in debs.values()) or len(made) != 2:
            print("cpack failed (status %d), made %s:\n%s" % (proc.returncode, made, proc.stdout))
            return 1
        debs = {comp: d[0] for comp, d in debs.items()}
        entries = {comp: contents(deb) for comp, deb in debs.items()}
        everything = dict(entries["runtime"], **entries["dev"])

        expected = expected_files(cache, a.build)
        for comp, deb in debs.items():
            want = sorted(PREFIX + "/" + f for f in expected[comp])
            if comp == "runtime":
                real = resolve(lib + "/libzelno.so.1", entries[comp])
                if real is None:
                    failures.append("%s: libzelno.so.1 leads to no file of it" % deb)
                elif real not in want:
                    want = sorted(want + [real])
            if sorted(entries[comp]) != want:
                failures.append("%s holds %s, expected %s"
                                % (os.path.basename(deb), sorted(entries[comp]), want))
            arch = field(deb, "Architecture")
            name = "%s_%s_%s.deb" % (PACKAGES[comp], version, arch)
            if os.path.basename(deb) != name or field(deb, "Package") != PACKAGES[comp] \
                    or field(deb, "Version") != version:
                failures.append("%s: package %r version %r, expected the file name %s"
                                % (os.path.basename(deb), field(deb, "Package"),
                                   field(deb, "Version"), name))

        depends = field(debs["runtime"], "Depends")
        for need in ("libc6", "libstdc++6"):
            if need not in depends:
                failures.append("zelno's Depends %r lacks %s" % (depends, need))
        # The library goes with the programs; the link for the linker reaches it across
        # the packages, and zelno-dev asks for exactly the zelno it was built with.
        if resolve(lib + "/libzelno.so", everything) != resolve(lib + "/libzelno.so.1", everything):
            failures.append("libzelno.so does not lead to the library of libzelno.so.1")
        dev_depends = [d.strip() for d in field(debs["dev"], "Depends").split(",")]
        if "zelno (= %s)" % version not in dev_depends:
            failures.append("zelno-dev's Depends %r lacks zelno (= %s)" % (dev_depends, version))
        control = os.path.join(scratch, "control")
        subprocess.run(["dpkg-deb", "-e", debs["runtime"], control], check=True)
        shlibs = open(os.path.join(control, "shlibs")).read().split() \
            if os.path.exists(os.path.join(control, "shlibs")) else []
        if shlibs[:3] != ["libzelno", "1", "zelno"]:
            failures.append("zelno's shlibs do not declare libzelno 1: %s" % shlibs)
        for comp, deb in debs.items():
            print("%s: %d files, Depends: %s" % (os.path.basename(deb), len(entries[comp]),
                                                 field(deb, "Depends")))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
