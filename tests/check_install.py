#!/usr/bin/env python3
"""Installs the build into a scratch folder the way a packager does (DESTDIR plus a prefix),
one component at a time, checks the layout and that the installed pieces work (the programs
run, the manual pages render without warnings, the completion loads and registers both
programs, the installed html5.conf is readable by -config; a C program builds against the
installed header and library through zelno.pc, shared and static, and a CMake project through
find_package(zelno)), then uninstalls through the manifests and checks that nothing is left.
The build's own install_manifest.txt is not touched: these installs write
install_manifest_<component>.txt."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What each component installs, relative to the prefix; "{lib}", "{include}" and "{config}"
# stand for the build's library and header folders and its build type (which names the
# CMake package's per-configuration file). The library's own file is whatever
# libzelno.so.1 leads to, and goes with it.
EXPECTED = {
    "runtime": [
        "bin/zelno", "bin/gapline",
        "share/man/man1/zelno.1", "share/man/man1/gapline.1",
        "share/doc/zelno/README.md", "share/doc/zelno/demo.html",
        "share/zelno/html5.conf",
        "share/bash-completion/completions/zelno", "share/bash-completion/completions/gapline",
    ],
    "library": ["{lib}/libzelno.so.1"],
    "dev": [
        "share/man/man3/zelno.3",
        "{include}/libzelno.h",
        "{lib}/libzelno.so", "{lib}/libzelno.a",
        "{lib}/pkgconfig/zelno.pc",
        "{lib}/cmake/zelno/zelnoConfig.cmake", "{lib}/cmake/zelno/zelnoConfigVersion.cmake",
        "{lib}/cmake/zelno/zelnoTargets.cmake", "{lib}/cmake/zelno/zelnoTargets-{config}.cmake",
    ],
}

# A program of the library's user: it repairs a page with an unclosed <b> and prints the
# version, the status, the number of messages, the first message's code, then the page.
CONSUMER = r"""
#include <libzelno.h>
#include <stdio.h>

int main(void)
{
    static const char page[] = "<title>t</title><p>x<b>y</p>\n";
    zelno_result *result = zelno_repair(NULL, page, sizeof page - 1, "page");
    if (!result)
        return 3;
    size_t size = 0;
    const char *output = zelno_result_output(result, &size);
    const zelno_message *first = zelno_result_message(result, 0);
    printf("%s %d %zu %s\n", zelno_version(), zelno_result_status(result),
           zelno_result_message_count(result), first ? first->code : "-");
    fwrite(output, 1, size, stdout);
    zelno_result_free(result);
    return 0;
}
"""

# C++ too: a program on libzelno.a is linked as a C++ one.
CONSUMER_CMAKE = """cmake_minimum_required(VERSION 3.20)
project(consumer C CXX)
find_package(zelno %s EXACT REQUIRED)
add_executable(shared main.c)
target_link_libraries(shared zelno::zelno)
add_executable(static main.c)
target_link_libraries(static zelno::zelno_static)
"""


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, **kw)


def read_cache(build):
    """The build's CMakeCache.txt entries, by name."""
    entries = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(("#", "//")) or "=" not in line:
                continue
            key, value = line.rstrip("\n").split("=", 1)
            entries[key.split(":", 1)[0]] = value
    return entries


def install_config(build):
    """The configuration an install of the build takes by default: the build type, which
    the top-level CMakeLists.txt sets where the cache has none."""
    with open(os.path.join(build, "cmake_install.cmake")) as f:
        m = re.search(r'set\(CMAKE_INSTALL_CONFIG_NAME "([^"]*)"\)', f.read())
    return m.group(1) if m else ""


def expected_files(cache, build):
    """EXPECTED with the build's folders and build type filled in."""
    names = {"lib": cache.get("CMAKE_INSTALL_LIBDIR", "lib"),
             "include": cache.get("CMAKE_INSTALL_INCLUDEDIR", "include"),
             "config": install_config(build).lower() or "noconfig"}
    return {comp: [f.format(**names) for f in files] for comp, files in EXPECTED.items()}


def library_file(root, soname_link):
    """The file that the soname link leads to, relative to root, or None when it leads
    nowhere or out of the library's folder."""
    target = os.path.realpath(os.path.join(root, soname_link))
    folder = os.path.realpath(os.path.dirname(os.path.join(root, soname_link)))
    if not os.path.isfile(target) or os.path.dirname(target) != folder:
        return None
    return os.path.relpath(target, os.path.realpath(root))


def sanitizer_flags(cache):
    """A program that loads a sanitized libzelno must be built with the same sanitizer."""
    if cache.get("ZELNO_SANITIZE") == "ON":
        return ["-fsanitize=address,undefined"]
    if cache.get("ZELNO_TSAN") == "ON":
        return ["-fsanitize=thread"]
    return []


def check_consumer_output(what, proc, version):
    """The failures in what the consumer program printed."""
    if proc.returncode != 0:
        return ["%s: status %d\n%s%s" % (what, proc.returncode, proc.stdout, proc.stderr)]
    head, _, page = proc.stdout.partition("\n")
    fields = head.split()
    if len(fields) != 4 or fields[0] != version or fields[1] != "1" or fields[2] == "0" \
            or fields[3] == "-" or "<p>x<b>y</b></p>" not in page:
        return ["%s printed:\n%s" % (what, proc.stdout)]
    return []


def check_library_users(root, scratch, cache, lib, env):
    """Builds the consumer against the installed library with pkg-config and with CMake."""
    failures = []
    version = cache.get("CMAKE_PROJECT_VERSION", "")
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        return ["no C compiler (cc) to build a program against the library"]
    if not shutil.which("pkg-config"):
        return ["pkg-config is not installed: the installed zelno.pc cannot be tried"]
    source = os.path.join(scratch, "main.c")
    with open(source, "w") as f:
        f.write(CONSUMER)
    libdir = os.path.join(root, lib)
    pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    pc_env.pop("PKG_CONFIG_LIBDIR", None)
    run_env = dict(env, LD_LIBRARY_PATH=libdir)
    sanitize = sanitizer_flags(cache)

    flags = run(["pkg-config", "--cflags", "--libs", "zelno"], env=pc_env)
    if flags.returncode != 0:
        return ["pkg-config --cflags --libs zelno: status %d\n%s"
                % (flags.returncode, flags.stderr)]
    program = os.path.join(scratch, "consumer")
    proc = run([cc] + sanitize + [source, "-o", program] + flags.stdout.split())
    if proc.returncode != 0:
        failures.append("building against zelno.pc (%s):\n%s" % (flags.stdout.strip(), proc.stderr))
    else:
        failures += check_consumer_output("the program built with zelno.pc",
                                          run([program], env=run_env), version)
        # It asks for the soname, so that the library's package alone serves it.
        if shutil.which("readelf"):
            dyn = run(["readelf", "-d", program]).stdout
            if "[libzelno.so.1]" not in dyn:
                failures.append("the program does not ask for libzelno.so.1:\n" + dyn)

    # Linked wholly statically, the C program takes the C++ run-time libraries from
    # Libs.private; the sanitizers' run-times cannot be linked so.
    if not sanitize:
        flags = run(["pkg-config", "--static", "--cflags", "--libs", "zelno"], env=pc_env)
        program = os.path.join(scratch, "consumer-static")
        proc = run([cc, "-static", source, "-o", program] + flags.stdout.split())
        if flags.returncode != 0 or proc.returncode != 0:
            failures.append("building statically against zelno.pc (%s):\n%s%s"
                            % (flags.stdout.strip(), flags.stderr, proc.stderr))
        else:
            failures += check_consumer_output("the static program built with zelno.pc",
                                              run([program], env=env), version)

    if not shutil.which("cmake"):
        print("the CMake project using find_package(zelno) is skipped: cmake is not installed")
        return failures
    project = os.path.join(scratch, "consumer-cmake")
    os.makedirs(project)
    shutil.copy(source, project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write(CONSUMER_CMAKE % version)
    tree = os.path.join(project, "build")
    configure = ["cmake", "-S", project, "-B", tree, "-DCMAKE_PREFIX_PATH=" + root,
                 "-DCMAKE_BUILD_TYPE=Release"]
    if sanitize:
        configure += ["-DCMAKE_C_FLAGS=" + " ".join(sanitize),
                      "-DCMAKE_EXE_LINKER_FLAGS=" + " ".join(sanitize)]
    for step in (configure, ["cmake", "--build", tree]):
        proc = run(step, env=env)
        if proc.returncode != 0:
            return failures + ["%s: status %d\n%s%s" % (" ".join(step), proc.returncode,
                                                        proc.stdout, proc.stderr)]
    # zelno::zelno runs from where CMake found it (the build's run path names that folder).
    failures += check_consumer_output("the CMake project's program on zelno::zelno",
                                      run([os.path.join(tree, "shared")], env=env), version)
    failures += check_consumer_output("the CMake project's program on zelno::zelno_static",
                                      run([os.path.join(tree, "static")], env=env), version)
    static_needs = run(["readelf", "-d", os.path.join(tree, "static")]).stdout \
        if shutil.which("readelf") else ""
    if "libzelno" in static_needs:
        failures.append("the program on zelno::zelno_static loads the shared library")
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    cache = read_cache(a.build)
    expected = expected_files(cache, a.build)
    lib = cache.get("CMAKE_INSTALL_LIBDIR", "lib")
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        stage = os.path.join(scratch, "stage")
        prefix = "/opt/zelno-test"
        env = dict(os.environ, DESTDIR=stage)
        env.pop("HTML_ZELNO", None)
        root = stage + prefix
        # A rule that names no component would be in neither package.
        installed = 0
        for comp in ("runtime", "library", "dev", "Unspecified"):
            before = sorted(os.path.join(d, f) for d, _, fs in os.walk(stage) for f in fs)
            proc = run(["cmake", "--install", a.build, "--prefix", prefix, "--component", comp],
                       env=env)
            if proc.returncode != 0:
                print("install of %s failed:\n%s%s" % (comp, proc.stdout, proc.stderr))
                return 1
            got = sorted(os.path.relpath(os.path.join(d, f), root)
                         for d, _, fs in os.walk(stage) for f in fs
                         if os.path.join(d, f) not in before)
            want = list(expected.get(comp, []))
            if comp == "library":
                real = library_file(root, os.path.join(lib, "libzelno.so.1"))
                if real is None:
                    failures.append("%s/libzelno.so.1 leads to no library file" % lib)
                elif real not in want:
                    want.append(real)
            installed += len(got)
            if got != sorted(want):
                failures.append("component %s installed %s, expected %s" % (comp, got, sorted(want)))
        # The link for the linker leads to the soname, which the library's package holds.
        link = os.path.join(root, lib, "libzelno.so")
        if not os.path.islink(link) or os.readlink(link) != "libzelno.so.1":
            failures.append("%s/libzelno.so is not a link to libzelno.so.1" % lib)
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

        # The library's users build in the scratch folder, beside the stage, not in it.
        users = os.path.join(scratch, "users")
        os.makedirs(users)
        failures += check_library_users(root, users, cache, lib, dict(os.environ))

        for comp in ("runtime", "library", "dev", "Unspecified"):
            manifest = os.path.join(a.build, "install_manifest_%s.txt" % comp)
            proc = run(["cmake", "-DMANIFEST=" + manifest, "-P",
                        os.path.join(a.source, "cmake/uninstall.cmake")], env=env)
            if proc.returncode != 0:
                failures.append("uninstall of %s: status %d\n%s" % (comp, proc.returncode, proc.stderr))
        left = [os.path.relpath(os.path.join(d, f), stage) for d, _, fs in os.walk(stage) for f in fs]
        left_dirs = [d for d in ("share/zelno", "share/doc/zelno", lib + "/cmake/zelno")
                     if os.path.exists(os.path.join(root, d))]
        if left or left_dirs:
            failures.append("uninstall left %s %s" % (left, left_dirs))
    for f in failures:
        print(f)
    print("%d files installed and removed; %d failures" % (installed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
