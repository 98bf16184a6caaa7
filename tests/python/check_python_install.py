#!/usr/bin/env python3
"""Installs the build's Python component into a scratch folder (DESTDIR plus a prefix),
checks that it holds the package zelno and nothing else, imports it from there with only
PYTHONPATH pointing at it and repairs a page, then uninstalls it through the component's
manifest (install_manifest_python.txt) and checks that nothing is left, not even the byte
code the import wrote.

Usage: check_python_install.py --build DIR --source DIR --install-dir lib/python3/dist-packages"""

import argparse
import os
import subprocess
import sys
import tempfile

PREFIX = "/opt/zelno-python"

# Imported from the stage: the package must be the installed one, and work.
PROBE = r"""
import sys, zelno
stage = sys.argv[1]
assert zelno.__file__.startswith(stage), zelno.__file__
result = zelno.repair("<title>t</title><p>caf\u00e9 <b>x", indent=True)
assert result.status == 1, result.status
assert "caf\u00e9 <b>x</b>" in result.output, result.output
assert [m.code for m in result.messages] == ["missing-end-tag"], result.messages
print(zelno.version())
"""


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, **kw)


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, fs in os.walk(folder) for f in fs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--install-dir", required=True, help="the package's folder, relative to the prefix")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        stage = os.path.join(scratch, "stage")
        env = dict(os.environ, DESTDIR=stage)
        # cmake itself runs without a sanitizer's runtime preloaded for the module.
        tools = dict(env)
        tools.pop("LD_PRELOAD", None)
        proc = run(["cmake", "--install", a.build, "--prefix", PREFIX, "--component", "python"], env=tools)
        if proc.returncode != 0:
            print("install failed:\n" + proc.stdout + proc.stderr)
            return 1
        package = os.path.join(a.install_dir, "zelno")
        installed = files_under(stage)
        root = os.path.relpath(stage + PREFIX, stage)
        expected_init = os.path.join(root, package, "__init__.py")
        modules = [f for f in installed if os.path.dirname(f) == os.path.join(root, package)
                   and os.path.basename(f).startswith("_zelno.") and f.endswith(".so")]
        failures = []
        if expected_init not in installed:
            failures.append("not installed: " + expected_init)
        if len(modules) != 1:
            failures.append("expected one extension module _zelno*.so in %s, found %s" % (package, modules))
        extra = [f for f in installed if f != expected_init and f not in modules]
        if extra:
            failures.append("installed but not expected: %s" % extra)
        if failures:
            print("\n".join(failures))
            return 1

        site = stage + PREFIX + "/" + a.install_dir
        # The import leaves byte code in zelno/__pycache__, as a user's would.
        probe_env = dict(env, PYTHONPATH=site)
        probe_env.pop("PYTHONDONTWRITEBYTECODE", None)
        proc = run([sys.executable, "-c", PROBE, stage], env=probe_env, cwd=scratch)
        if proc.returncode != 0:
            failures.append("import zelno from %s: status %d\n%s%s" % (site, proc.returncode,
                                                                   proc.stdout, proc.stderr))
        elif not os.path.isdir(os.path.join(site, "zelno", "__pycache__")):
            failures.append("importing zelno wrote no byte code in %s" % os.path.join(site, "zelno"))

        manifest = os.path.join(a.build, "install_manifest_python.txt")
        proc = run(["cmake", "-DMANIFEST=" + manifest, "-P",
                    os.path.join(a.source, "cmake", "uninstall.cmake")], env=tools)
        if proc.returncode != 0:
            failures.append("uninstall failed:\n" + proc.stdout + proc.stderr)
        left = files_under(stage)
        if left:
            failures.append("uninstall left: %s" % left)
        if os.path.isdir(os.path.join(site, "zelno")):
            failures.append("uninstall left the folder %s" % os.path.join(site, "zelno"))
    if failures:
        print("\n".join(failures))
        return 1
    print("installed under %s, imported, repaired, uninstalled" % (PREFIX + "/" + package))
    return 0


if __name__ == "__main__":
    sys.exit(main())
