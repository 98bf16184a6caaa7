#!/usr/bin/env python3
"""Runs one golden case file (tests/cases/<area>/<name>.case) and compares what the
program did with what the case expects. The format is described in tests/cases/README.md."""

import argparse
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

BANNER = re.compile(rb"built on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}, at [0-9]{2}:[0-9]{2}:[0-9]{2}")
ESCAPE = re.compile(rb"\\(x[0-9A-Fa-f]{2}|.)", re.S)
SIMPLE = {b"t": b"\t", b"r": b"\r", b"n": b"\n", b"0": b"\0", b"e": b"\x1b", b"\\": b"\\"}
SECTIONS = {"file", "stdin", "stdout", "stderr", "after", "absent", "setup", "mode", "check"}


class CaseError(Exception):
    pass


def unescape(data):
    def one(m):
        s = m.group(1)
        if s.startswith(b"x") and len(s) == 3:
            return bytes([int(s[1:], 16)])
        if s in SIMPLE:
            return SIMPLE[s]
        raise CaseError("unknown escape \\" + s.decode("latin1"))
    return ESCAPE.sub(one, data)


def parse(path):
    """Answers the header keys and the list of sections (kind, argument, flags, bytes)."""
    with open(path, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    header = {"program": "zelno", "args": "", "env": [], "status": "0", "user": "", "stdout": ""}
    sections = []
    current = None
    for raw in lines:
        if raw.startswith(b"--- "):
            words = raw[4:].decode("utf-8").split()
            if not words or words[0] not in SECTIONS:
                raise CaseError("unknown section line: " + raw.decode("utf-8", "replace"))
            kind, rest = words[0], words[1:]
            flags = {w for w in rest if w in ("escaped", "noeol", "lines")}
            names = [w for w in rest if w not in flags]
            current = [kind, names[0] if names else None, flags, bytearray()]
            sections.append(current)
            continue
        if current is not None:
            current[3] += raw
            continue
        text = raw.decode("utf-8").rstrip("\r\n")
        if not text.strip() or text.startswith("#"):
            continue
        key, sep, value = text.partition(":")
        key = key.strip()
        if not sep or key not in header:
            raise CaseError("unknown header line: " + text)
        if key == "env":
            header["env"].append(value.strip())
        else:
            header[key] = value.strip()
    result = []
    for kind, name, flags, data in sections:
        data = bytes(data)
        if "noeol" in flags and data.endswith(b"\n"):
            data = data[:-1]
        if "escaped" in flags:
            data = unescape(data)
        result.append((kind, name, flags, data))
    return header, result


def show(data):
    return data.decode("utf-8", "backslashreplace")


def compare(what, expected, actual, in_order):
    """Answers a list of complaints (empty when the output matches)."""
    if not in_order:
        if expected == actual:
            return []
        return ["%s differs.\n--- expected\n%s--- actual\n%s--- end" % (what, show(expected), show(actual))]
    want = expected.splitlines()
    have = actual.splitlines()
    pos = 0
    for line in want:
        while pos < len(have) and have[pos] != line:
            pos += 1
        if pos == len(have):
            return ["%s lacks, in this order, the line %r.\n--- actual\n%s--- end" % (what, show(line), show(actual))]
        pos += 1
    return []


def make_writable(top):
    for root, dirs, files in os.walk(top):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o777)
    os.chmod(top, 0o777)


def run(case, programs):
    header, sections = parse(case)
    program = header["program"]
    if program not in programs:
        raise CaseError("unknown program " + program)
    scratch = tempfile.mkdtemp(prefix="zelno-case-")
    bindir = None
    problems = []
    try:
        stdin = None
        for kind, name, flags, data in sections:
            if kind == "file":
                if not name:
                    raise CaseError("--- file needs a name")
                target = os.path.join(scratch, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(data)
            elif kind == "stdin":
                stdin = data
        drop = None
        if header["user"]:
            if header["user"] != "nobody":
                raise CaseError("user: only nobody is known")
            if os.geteuid() == 0:
                # Permission tests mean nothing to root: run the program as nobody.
                os.chmod(scratch, 0o777)
                for root, dirs, files in os.walk(scratch):
                    for n in files:
                        os.chmod(os.path.join(root, n), 0o666)
                    for n in dirs:
                        os.chmod(os.path.join(root, n), 0o777)

                def drop():
                    os.setgroups([])
                    os.setgid(65534)
                    os.setuid(65534)

                # The build tree may lie where nobody cannot reach it (under /root, say):
                # run a copy of the program from a folder of its own.
                bindir = tempfile.mkdtemp(prefix="zelno-bin-")
                os.chmod(bindir, 0o755)
                copy = os.path.join(bindir, program)
                shutil.copy2(programs[program], copy)
                os.chmod(copy, 0o755)
                programs = dict(programs, **{program: copy})
        # $SOURCE_DIR names the project's top folder, for files shipped with it; $PROGRAM is
        # the program under test, for runs that the header cannot describe (a closed
        # descriptor, a device as standard input).
        shell_env = dict(os.environ, PROGRAM=programs[program], SOURCE_DIR=os.path.dirname(
            os.path.dirname(os.path.abspath(__file__))))
        for kind, name, flags, data in sections:
            if kind == "setup":
                subprocess.run(["sh", "-e", "-c", data.decode("utf-8")], cwd=scratch, check=True,
                               env=shell_env)
        env = dict(os.environ)
        env.pop("HTML_ZELNO", None)
        for item in header["env"]:
            key, _, value = item.partition("=")
            env[key] = value
        argv = [program] + shlex.split(header["args"])
        sink = None
        if header["stdout"]:
            # standard output goes to this file (a device such as /dev/full, say)
            sink = open(os.path.join(scratch, header["stdout"]), "wb")
        try:
            proc = subprocess.run(argv, executable=programs[program], cwd=scratch, env=env,
                                  input=stdin if stdin is not None else b"",
                                  stdout=sink or subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=drop, timeout=120)
        except subprocess.TimeoutExpired:
            return ["the program did not finish within 120 seconds"]
        finally:
            if sink:
                sink.close()
        if proc.stdout is None:
            proc.stdout = b""
        out = BANNER.sub(b"built on BUILD_DATE, at BUILD_TIME", proc.stdout)
        err = BANNER.sub(b"built on BUILD_DATE, at BUILD_TIME", proc.stderr)
        seen = {"stdout": False, "stderr": False}
        for kind, name, flags, data in sections:
            if kind in seen:
                seen[kind] = True
                problems += compare(kind, data, out if kind == "stdout" else err, "lines" in flags)
            elif kind == "after":
                path = os.path.join(scratch, name)
                if not os.path.exists(path):
                    problems.append("file %s does not exist after the run" % name)
                    continue
                with open(path, "rb") as f:
                    text = BANNER.sub(b"built on BUILD_DATE, at BUILD_TIME", f.read())
                problems += compare("file " + name, data, text, "lines" in flags)
            elif kind == "mode":
                path = os.path.join(scratch, name)
                want = data.decode("utf-8").strip()
                have = "%o" % stat.S_IMODE(os.lstat(path).st_mode) if os.path.exists(path) else "missing"
                if have != want:
                    problems.append("file %s has mode %s, expected %s" % (name, have, want))
            elif kind == "absent":
                if os.path.exists(os.path.join(scratch, name)):
                    problems.append("file %s exists after the run" % name)
        for kind, name, flags, data in sections:
            if kind == "check":
                ran = subprocess.run(["sh", "-e", "-c", data.decode("utf-8")], cwd=scratch,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=shell_env)
                if ran.returncode != 0:
                    problems.append("check failed (status %d):\n%s--- commands\n%s--- end"
                                    % (ran.returncode, show(ran.stdout), show(data)))
        for kind, done in seen.items():
            actual = out if kind == "stdout" else err
            if not done and actual:
                problems.append("%s should be empty but holds:\n%s--- end" % (kind, show(actual)))
        if str(proc.returncode) != header["status"]:
            problems.append("exit status %d, expected %s" % (proc.returncode, header["status"]))
    finally:
        make_writable(scratch)
        shutil.rmtree(scratch, ignore_errors=True)
        if bindir:
            shutil.rmtree(bindir, ignore_errors=True)
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--gapline", required=True)
    ap.add_argument("case")
    a = ap.parse_args()
    try:
        problems = run(a.case, {"zelno": a.zelno, "gapline": a.gapline})
    except CaseError as e:
        print("%s: bad case file: %s" % (a.case, e))
        return 2
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
