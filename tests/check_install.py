#!/usr/bin/env python3
"""Installs the build into a scratch folder the way a packager does (DESTDIR plus a prefix),
checks the layout and that the installed pieces work (the programs run, the manual pages
render without warnings, the completion loads and registers both programs, the installed
html5.conf is readable by -config), then uninstalls through the manifest and checks that
nothing is left. The build's own install_manifest.txt is not touched: this install writes
install_manifest_Unspecified.txt."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED = [
    "bin/zelno", "bin/gapline",
    "share/man/man1/zelno.1", "share/man/man1/gapline.1",
    "share/doc/zelno/README.md", "share/doc/zelno/demo.html",
    "share/zelno/html5.conf",
    "share/bash-completion/completions/zelno", "share/bash-completion/completions/gapline",
]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        stage = os.path.join(scratch, "stage")
        prefix = "/opt/zelno-test"
        env = dict(os.environ, DESTDIR=stage)
        env.pop("HTML_ZELNO", None)
        proc = run(["cmake", "--install", a.build, "--prefix", prefix, "--component",
                    "Unspecified"], env=env)
        if proc.returncode != 0:
            print("install failed:\n" + proc.stdout + proc.stderr)
            return 1
        root = stage + prefix
        for rel in EXPECTED:
            if not os.path.isfile(os.path.join(root, rel)):
                failures.append("not installed: " + rel)
        installed = sorted(os.path.relpath(os.path.join(d, f), root)
                           for d, _, fs in os.walk(stage) for f in fs)
        extra = [f for f in installed if f not in EXPECTED]
        if extra:
            failures.append("installed but not expected: %s" % extra)
        if failures:
            print("\n".join(failures))
            return 1

        zelno = os.path.join(root, "bin/zelno")
        proc = run([zelno, "-v"], env=env)
        if proc.returncode != 0 or "HTML Zelno" not in proc.stderr:
            failures.append("installed zelno -v: status %d\n%s" % (proc.returncode, proc.stderr))
        proc = run([os.path.join(root, "bin/gapline"), "-lf"], input="a\tb\r\n", env=env)
        if proc.stdout != "a   b\n":
            failures.append("installed gapline -lf gave %r" % proc.stdout)
        conf = os.path.join(root, "share/zelno/html5.conf")
        proc = run([zelno, "-q", "-config", conf], input="<title>t</title><p>x</p>\n", env=env)
        if proc.returncode > 1 or "Can't open" in proc.stderr:
            failures.append("zelno -config %s: status %d\n%s" % (conf, proc.returncode, proc.stderr))

        for page in ("zelno.1", "gapline.1"):
            path = os.path.join(root, "share/man/man1", page)
            if shutil.which("man"):
                proc = run(["man", "--warnings", "-l", path], env=dict(env, MANWIDTH="80"))
            else:
                proc = run(["groff", "-ww", "-man", "-Tutf8", path])
            if proc.returncode != 0 or proc.stderr or "NAME" not in proc.stdout:
                failures.append("man -l %s: status %d\n%s" % (page, proc.returncode, proc.stderr))

        comp = os.path.join(root, "share/bash-completion/completions")
        proc = run(["bash", "--norc", "--noprofile", "-c",
                    "source %s/zelno && source %s/gapline && complete -p zelno gapline"
                    % (comp, comp)])
        if proc.stdout.split("\n")[:2] != ["complete -F _zelno zelno",
                                           "complete -F _gapline gapline"] or proc.stderr:
            failures.append("completion: %r %r" % (proc.stdout, proc.stderr))

        manifest = os.path.join(a.build, "install_manifest_Unspecified.txt")
        proc = run(["cmake", "-DMANIFEST=" + manifest, "-P",
                    os.path.join(a.source, "cmake/uninstall.cmake")], env=env)
        left = [os.path.relpath(os.path.join(d, f), stage)
                for d, _, fs in os.walk(stage) for f in fs]
        left_dirs = [d for d in ("share/zelno", "share/doc/zelno")
                     if os.path.exists(os.path.join(root, d))]
        if proc.returncode != 0 or left or left_dirs:
            failures.append("uninstall: status %d, left %s %s\n%s"
                            % (proc.returncode, left, left_dirs, proc.stderr))
    for f in failures:
        print(f)
    print("%d files installed and removed; %d failures" % (len(EXPECTED), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
