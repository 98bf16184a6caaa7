#!/usr/bin/env python3
"""Builds the Debian packages into a scratch folder (cpack, as `make package` does) and checks
them: zelno, which depends on the C and C++ run-time libraries and on libzelno1 of the same
version and holds the programs, their manual pages, the completion, html5.conf and the
README; libzelno1, which holds libzelno.so.1 (declared in its shlibs) and has dpkg renew the
cache of ld.so by a trigger, without maintainer scripts; and zelno-dev, which depends on
libzelno1 of the same version and holds the header, the libzelno.so link, libzelno.a,
zelno.pc and the CMake package. All under /usr, each file in one package only, as the install
components lay them out (see check_install.py), with the manual pages compressed (gzip -9n)
and, in each package's /usr/share/doc/<package>, the machine-readable copyright file and a
Debian changelog.gz of the version. Where lintian is installed, none of its errors may
remain. Skipped, with the reason, where the Debian tools are missing."""

import argparse
import glob
import gzip
import os
import posixpath
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_install import expected_files, read_cache  # noqa: E402

PACKAGES = {"runtime": "zelno", "library": "libzelno1", "dev": "zelno-dev"}
PREFIX = "usr"
COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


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


def packaged(files, package):
    """What a component's package holds, given what its install writes: the manual pages
    compressed, and the copyright file and changelog in the package's documentation."""
    held = [f + ".gz" if f.startswith("share/man/") else f for f in files]
    return held + ["share/doc/%s/copyright" % package, "share/doc/%s/changelog.gz" % package]


def gzip_problems(path):
    """How a compressed file differs from what `gzip -9n` writes: a name or a time kept in
    its header, or a level other than the best."""
    with open(path, "rb") as f:
        head = f.read(10)
    if len(head) < 10 or head[:3] != b"\x1f\x8b\x08":
        return ["not gzip"]
    problems = []
    if head[3] & 0x08:
        problems.append("the header keeps a file name")
    if head[4:8] != b"\0\0\0\0":
        problems.append("the header keeps a time")
    if head[8] != 2:
        problems.append("not compressed at the best level")
    return problems


def deb822(text):
    """The paragraphs of a control-style file, each {field: value}, a folded value's lines
    joined by newlines; None for a line that is neither a field nor a continuation."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, key = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and key is not None:
                fields[key] += "\n" + line.strip()
                continue
            name, sep, value = line.partition(":")
            if not sep or not name or name[0] in " \t":
                return None
            key = name
            fields[key] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def copyright_problems(text):
    """What keeps a copyright file from the machine-readable format 1.0: the header's
    Format, a Files paragraph for every file with Copyright and License, each license with
    its text (in that paragraph or in a License paragraph of its own)."""
    paragraphs = deb822(text)
    if not paragraphs:
        return ["not made of fields"]
    problems = []
    if paragraphs[0].get("Format") != COPYRIGHT_FORMAT:
        problems.append("the header's Format is %r" % paragraphs[0].get("Format"))
    files = [p for p in paragraphs[1:] if "Files" in p]
    if not any(p["Files"].split() == ["*"] for p in files):
        problems.append("no Files: * paragraph")
    texts = {p["License"].split("\n")[0].strip() for p in paragraphs[1:]
             if "Files" not in p and "\n" in p.get("License", "")}
    for p in files:
        if not p.get("Copyright"):
            problems.append("Files: %s has no Copyright" % p["Files"])
        name, _, body = p.get("License", "").partition("\n")
        if not name.strip():
            problems.append("Files: %s has no License" % p["Files"])
        elif not body.strip() and name.strip() not in texts:
            problems.append("the license %s has no text" % name.strip())
    return problems


def changelog_problems(path, scratch, control):
    """What is wrong with a package's changelog.gz, read by dpkg-parsechangelog: its latest
    entry must be of the package's source and version, signed by its maintainer."""
    problems = ["changelog.gz: " + p for p in gzip_problems(path)]
    if problems:
        return problems
    plain = os.path.join(scratch, "changelog")
    with gzip.open(path, "rb") as f, open(plain, "wb") as out:
        out.write(f.read())
    proc = subprocess.run(["dpkg-parsechangelog", "-l", plain], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True)
    entry = deb822(proc.stdout) if proc.returncode == 0 else None
    if proc.stderr or not entry:
        return ["dpkg-parsechangelog: status %d\n%s" % (proc.returncode, proc.stderr)]
    entry = entry[0]
    want = {"Source": control["Source"], "Version": control["Version"],
            "Maintainer": control["Maintainer"]}
    for key, value in want.items():
        if entry.get(key) != value:
            problems.append("the changelog's %s is %r, not %r" % (key, entry.get(key), value))
    if "*" not in entry.get("Changes", ""):
        problems.append("the changelog's entry tells no change")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    a = ap.parse_args()
    missing = [t for t in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg-parsechangelog")
               if not shutil.which(t)]
    if missing:
        print("SKIPPED: %s not installed, so no Debian package can be built here"
              % ", ".join(missing))
        return 77
    cache = read_cache(a.build)
    version = cache.get("CMAKE_PROJECT_VERSION", "")
    source = cache.get("zelno_SOURCE_DIR") or cache.get("CMAKE_HOME_DIRECTORY", "")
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
        if proc.returncode != 0 or any(len(d) != 1 for d in debs.values()) \
                or len(made) != len(PACKAGES):
            print("cpack failed (status %d), made %s:\n%s" % (proc.returncode, made, proc.stdout))
            return 1
        debs = {comp: d[0] for comp, d in debs.items()}
        entries = {comp: contents(deb) for comp, deb in debs.items()}
        everything = {}
        for comp in PACKAGES:
            everything.update(entries[comp])

        expected = expected_files(cache, a.build)
        for comp, deb in debs.items():
            want = sorted(PREFIX + "/" + f for f in packaged(expected[comp], PACKAGES[comp]))
            if comp == "library":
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

        # Each package's files as they would be installed, and its control files.
        trees, controls = {}, {}
        for comp, deb in debs.items():
            trees[comp] = os.path.join(scratch, "tree-" + comp)
            controls[comp] = os.path.join(scratch, "control-" + comp)
            subprocess.run(["dpkg-deb", "-x", deb, trees[comp]], check=True)
            subprocess.run(["dpkg-deb", "-e", deb, controls[comp]], check=True)

        for comp, deb in debs.items():
            package = PACKAGES[comp]
            root = os.path.join(trees[comp], PREFIX)
            # The manual pages: compressed as `gzip -9n` does, each the page of doc/.
            for path in sorted(entries[comp]):
                if not path.startswith(PREFIX + "/share/man/"):
                    continue
                page = os.path.join(trees[comp], path)
                problems = gzip_problems(page)
                if not path.endswith(".gz") or problems:
                    failures.append("%s: %s is not compressed by gzip -9n: %s"
                                    % (package, path, "; ".join(problems) or "no .gz"))
                    continue
                with gzip.open(page, "rb") as f, \
                        open(os.path.join(source, "doc", os.path.basename(path)[:-3]), "rb") as g:
                    if f.read() != g.read():
                        failures.append("%s: %s is not doc/%s compressed"
                                        % (package, path, os.path.basename(path)[:-3]))
            doc = os.path.join(root, "share/doc", package)
            copyright = os.path.join(doc, "copyright")
            if os.path.isfile(copyright) and not os.path.islink(copyright):
                with open(copyright, encoding="utf-8") as f:
                    failures += ["%s: copyright: %s" % (package, p)
                                 for p in copyright_problems(f.read())]
            else:
                failures.append("%s: no file /%s/share/doc/%s/copyright" % (package, PREFIX, package))
            changelog = os.path.join(doc, "changelog.gz")
            control = {key: field(deb, key) for key in ("Source", "Version", "Maintainer")}
            control["Source"] = control["Source"] or package
            if os.path.isfile(changelog):
                failures += ["%s: %s" % (package, p)
                             for p in changelog_problems(changelog, scratch, control)]
            else:
                failures.append("%s: no changelog.gz" % package)
            # ldconfig runs from libzelno1's trigger; no package runs it from a script.
            for script in ("preinst", "postinst", "prerm", "postrm"):
                if os.path.exists(os.path.join(controls[comp], script)):
                    failures.append("%s has a %s script" % (package, script))
            triggers = os.path.join(controls[comp], "triggers")
            lines = []
            if os.path.exists(triggers):
                with open(triggers) as f:
                    lines = [l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")]
            if lines != (["activate-noawait ldconfig"] if comp == "library" else []):
                failures.append("%s's triggers: %s" % (package, lines))

        for comp in ("runtime", "library"):
            depends = field(debs[comp], "Depends")
            for need in ("libc6", "libstdc++6"):
                if need not in depends:
                    failures.append("%s's Depends %r lacks %s" % (PACKAGES[comp], depends, need))
        # The link for the linker reaches the library across the packages; zelno brings the
        # library along, and zelno-dev asks for exactly the library it was built with.
        if resolve(lib + "/libzelno.so", everything) != resolve(lib + "/libzelno.so.1", everything):
            failures.append("libzelno.so does not lead to the library of libzelno.so.1")
        library = "%s (= %s)" % (PACKAGES["library"], version)
        for comp in ("runtime", "dev"):
            depends = [d.strip() for d in field(debs[comp], "Depends").split(",")]
            if library not in depends:
                failures.append("%s's Depends %r lacks %s" % (PACKAGES[comp], depends, library))
        shlibs_path = os.path.join(controls["library"], "shlibs")
        shlibs = open(shlibs_path).read().split() if os.path.exists(shlibs_path) else []
        if shlibs[:3] != ["libzelno", "1", PACKAGES["library"]]:
            failures.append("%s's shlibs do not declare libzelno 1: %s" % (PACKAGES["library"], shlibs))
        if os.path.exists(os.path.join(controls["runtime"], "shlibs")):
            failures.append("zelno has a shlibs file: it holds no library")

        # lintian's errors fail the check; its warnings are printed.
        if shutil.which("lintian"):
            proc = subprocess.run(["lintian"] + [debs[c] for c in PACKAGES], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, universal_newlines=True)
            print(proc.stdout, end="")
            if proc.returncode != 0 or any(l.startswith("E: ") for l in proc.stdout.splitlines()):
                said = [l for l in proc.stderr.splitlines() if "root privileges" not in l]
                failures.append("lintian: status %d, the errors above\n%s"
                                % (proc.returncode, "\n".join(said)))
        else:
            print("lintian is not installed: the packages are not checked by it")
        for comp, deb in debs.items():
            print("%s: %d files, Depends: %s" % (os.path.basename(deb), len(entries[comp]),
                                                 field(deb, "Depends")))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
