#!/usr/bin/env python3
"""gapline goes through its input one block at a time.

- Memory: 200 MB piped through it, and a file of 200 MB rewritten in place, each cost it less
  than 64 MB at the peak (ru_maxrss of the finished child), and come out converted.
- Block boundaries: whatever the block size (any power of two from 512 bytes to 1 MB), what a
  block leaves open is finished by the next one. The samples put, at every such boundary, a CR
  just before it with an LF just after (one line end), a CR before and another CR after (two),
  a CR before and a plain character after, and a tab just after text that began in the block
  before (expanded from the column that text reached). Each sample goes through a file
  rewritten in place and through standard input, under three sets of switches.

The expected text comes from convert() below, which follows the rules of gapline(1).
"""

import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import threading

PEAK_LIMIT_KB = 64 * 1024
TOTAL = 200 * 1024 * 1024

SETTINGS = [
    ([], 4, b"\r\n", False),
    (["-lf", "-t8"], 8, b"\n", False),
    (["-cf", "-tabs", "-t3"], 3, b"\r", True),
]


def convert(data, tab=4, end=b"\r\n", keep=False):
    """CR, LF and CR LF are each one line end, written as end; a tab moves to the next tab
    stop (columns 1, 1 + tab, ...), as spaces or kept; ESC is kept and takes no column; NUL and
    bytes above 31 are kept and take one column; other control bytes are dropped."""
    out = bytearray()
    col = 1
    i, n = 0, len(data)
    while i < n:
        c = data[i]
        if c == 13 or c == 10:
            out += end
            col = 1
            if c == 13 and i + 1 < n and data[i + 1] == 10:
                i += 1
        elif c == 9:
            step = tab - (col - 1) % tab
            out += b"\t" if keep else b" " * step
            col += step
        elif c == 27:
            out.append(c)
        elif c == 0 or c > 31:
            out.append(c)
            col += 1
        i += 1
    return bytes(out)


def filler(rng, n):
    """n bytes of text: words, tabs, every kind of line end, a few control bytes."""
    pieces = [b"word", b"ab", b"\t", b" ", b"\r\n", b"\n", b"\r", b"x\ty", b"\x07", b"\x1b",
              b"\0", b"\xc3\xa9", b"\x7f", b"longer text "]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(pieces)
    return bytes(out[:n])


def boundary_sample(rng, marker, before):
    """Text in which marker starts `before` bytes ahead of every power of two from 512 to 1 MB,
    so that the first `before` bytes of it end a block and the rest start the next."""
    data = bytearray()
    for k in range(9, 21):
        at = (1 << k) - before
        data += filler(rng, at - len(data))
        data += marker
    data += filler(rng, 1000)
    return bytes(data)


def run(argv, cwd, stdin=None):
    return subprocess.run(argv, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def check_boundaries(gapline, scratch, failures):
    rng = random.Random(1998)
    samples = [
        ("CR | LF", boundary_sample(rng, b"\r\nafter", 1)),
        ("CR | CR LF", boundary_sample(rng, b"\r\r\nafter", 1)),
        ("CR | plain", boundary_sample(rng, b"\rafter", 1)),
        ("text | tab", boundary_sample(rng, b"abcde\tz", 5)),
        ("tab | tab", boundary_sample(rng, b"\t\tz", 1)),
    ]
    count = 0
    for label, data in samples:
        for args, tab, end, keep in SETTINGS:
            want = convert(data, tab, end, keep)
            path = os.path.join(scratch, "sample.txt")
            with open(path, "wb") as f:
                f.write(data)
            with open(path, "rb") as f:
                proc = run([gapline] + args, scratch, stdin=f)
            if proc.returncode != 0 or proc.stderr or proc.stdout != want:
                failures.append("%s, standard input, %s: status %d, %s" % (
                    label, " ".join(args) or "defaults", proc.returncode,
                    "stderr " + proc.stderr.decode("utf-8", "replace") if proc.stderr
                    else "the text differs" if proc.stdout != want else "the text matches"))
            proc = run([gapline] + args + [path], scratch)
            with open(path, "rb") as f:
                got = f.read()
            if proc.returncode != 0 or proc.stderr or got != want:
                failures.append("%s, file in place, %s: status %d, %s" % (
                    label, " ".join(args) or "defaults", proc.returncode,
                    "stderr " + proc.stderr.decode("utf-8", "replace") if proc.stderr
                    else "the text differs" if got != want else "the text matches"))
            count += 2
    return count


def sample_block():
    """About 1 MB of mixed text that ends with an LF, so that the conversion of the block
    repeated is the conversion of the block, repeated."""
    rng = random.Random(12)
    return filler(rng, (1 << 20) - 2) + b"z\n"


# A child's ru_maxrss also counts the memory of the process it was started from, up to its
# exec: so gapline is started from a small interpreter of its own, which writes the peak of its
# child to a file.
MEASURE = """
import resource, subprocess, sys
status = subprocess.call(sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write("%d" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)
"""


def measured(peak_file, argv):
    return [sys.executable, "-c", MEASURE, peak_file] + argv


def peak_kb(peak_file):
    with open(peak_file) as f:
        return int(f.read())


def check_memory(gapline, scratch, failures):
    block = sample_block()
    repeats = TOTAL // len(block)
    want = hashlib.sha256()
    converted = convert(block, 8, b"\n", False)
    for _ in range(repeats):
        want.update(converted)
    want_size = len(converted) * repeats

    # Through a pipe: written by a thread, read and hashed here.
    peak_file = os.path.join(scratch, "peak")
    proc = subprocess.Popen(measured(peak_file, [gapline, "-lf", "-t8"]), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def feed():
        try:
            for _ in range(repeats):
                proc.stdin.write(block)
        except BrokenPipeError:
            pass
        finally:
            proc.stdin.close()

    writer = threading.Thread(target=feed)
    writer.start()
    got = hashlib.sha256()
    size = 0
    while True:
        chunk = proc.stdout.read(1 << 20)
        if not chunk:
            break
        got.update(chunk)
        size += len(chunk)
    writer.join()
    err = proc.stderr.read()
    status = proc.wait()
    peak = peak_kb(peak_file)
    if status != 0 or err:
        failures.append("pipe: status %d, stderr %r" % (status, err))
    if size != want_size or got.digest() != want.digest():
        failures.append("pipe: %d bytes came out, %d expected%s" % (
            size, want_size, "" if size != want_size else ", and they differ"))
    if peak > PEAK_LIMIT_KB:
        failures.append("pipe: peak memory %d KB, more than %d KB" % (peak, PEAK_LIMIT_KB))
    print("%d MB through a pipe, peak memory %d KB" % (len(block) * repeats >> 20, peak))

    # A file rewritten in place.
    path = os.path.join(scratch, "big.txt")
    with open(path, "wb") as f:
        for _ in range(repeats):
            f.write(block)
    proc = run(measured(peak_file, [gapline, "-lf", "-t8", "big.txt"]), scratch)
    peak = peak_kb(peak_file)
    got = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            got.update(chunk)
            size += len(chunk)
    os.unlink(path)
    if proc.returncode != 0 or proc.stderr:
        failures.append("in place: status %d, stderr %r" % (proc.returncode, proc.stderr))
    if size != want_size or got.digest() != want.digest():
        failures.append("in place: the file holds %d bytes, %d expected%s" % (
            size, want_size, "" if size != want_size else ", and they differ"))
    if peak > PEAK_LIMIT_KB:
        failures.append("in place: peak memory %d KB, more than %d KB" % (peak, PEAK_LIMIT_KB))
    print("%d MB rewritten in place, peak memory %d KB" % (len(block) * repeats >> 20, peak))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gapline", required=True)
    a = ap.parse_args()
    gapline = os.path.abspath(a.gapline)
    failures = []
    with tempfile.TemporaryDirectory(prefix="gapline-stream-") as scratch:
        n = check_boundaries(gapline, scratch, failures)
        print("%d runs across block boundaries" % n)
        check_memory(gapline, scratch, failures)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
