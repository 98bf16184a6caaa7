#!/usr/bin/env python3
"""A signal that ends gapline while it rewrites a file removes the temporary file it was
writing, leaves the original as it was, and ends the run as that signal does (the parent sees
the child killed by it), for SIGINT, SIGTERM and SIGHUP. A signal that was ignored when gapline
started (as nohup leaves SIGHUP) stays ignored: the rewrite goes on to the end.

The signal is sent as soon as the temporary file (".NAME.XXXXXX" beside the file) shows up.
The file is large enough that the rewrite is then still under way; should the run have ended
first anyway, or the signal come only after the rename, it is tried again with a file twice
the size. Whatever happens, no temporary file may be left, and the file holds either the
original or the whole converted text, never a part.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

LINE = b"a\tb\tc\r\n" * 64 + b"x" * 100 + b"\r"
ATTEMPTS = 6
START_MB = 32


def text(mb):
    return LINE * (mb * 1024 * 1024 // len(LINE))


def converted(data):
    # The samples have CR LF and lone CR line ends and tabs only after 1 and 3 columns, so
    # with -lf each "a\tb\tc" becomes "a   b   c".
    return data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").replace(b"\t", b"   ")


def signals_in_child(caught, ignored):
    def setup():
        for sig in caught:
            signal.signal(sig, signal.SIG_DFL)
        for sig in ignored:
            signal.signal(sig, signal.SIG_IGN)
    return setup


def one_run(gapline, scratch, sig, mb, ignored):
    """Answers (outcome, message): outcome is "kept" (killed, original intact), "replaced"
    (converted), "early" (the run ended before the signal), or "bad" with what went wrong."""
    for name in os.listdir(scratch):
        os.unlink(os.path.join(scratch, name))
    original = text(mb)
    path = os.path.join(scratch, "a.txt")
    with open(path, "wb") as f:
        f.write(original)
    proc = subprocess.Popen([gapline, "-lf", "a.txt"], cwd=scratch, stderr=subprocess.PIPE,
                            preexec_fn=signals_in_child([signal.SIGINT, signal.SIGTERM,
                                                         signal.SIGHUP], ignored))
    sent = False
    while proc.poll() is None:
        if any(n.startswith(".a.txt.") for n in os.listdir(scratch)):
            proc.send_signal(sig)
            sent = True
            break
    status = proc.wait()
    err = proc.stderr.read()
    left = sorted(n for n in os.listdir(scratch) if n != "a.txt")
    with open(path, "rb") as f:
        now = f.read()
    if left:
        return "bad", "files left beside a.txt: %s" % left
    if now != original and now != converted(original):
        return "bad", "a.txt holds %d bytes, neither the original nor the converted text" % len(now)
    if err:
        return "bad", "stderr %r" % err
    if status == 0:
        if now != converted(original):
            return "bad", "status 0 but a.txt is not converted"
        return ("replaced" if sent else "early"), ""
    if status != -sig:
        return "bad", "status %d, expected death by signal %d" % (status, sig)
    return ("kept" if now == original else "replaced"), ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gapline", required=True)
    a = ap.parse_args()
    gapline = os.path.abspath(a.gapline)
    failures = []
    with tempfile.TemporaryDirectory(prefix="gapline-signals-") as scratch:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            name = signal.Signals(sig).name
            mb = START_MB
            for _ in range(ATTEMPTS):
                outcome, message = one_run(gapline, scratch, sig, mb, [])
                if outcome in ("kept", "bad"):
                    break
                mb *= 2
            if outcome == "bad":
                failures.append("%s: %s" % (name, message))
            elif outcome != "kept":
                failures.append("%s: never arrived while the temporary file was written (%s)"
                                % (name, outcome))
            else:
                print("%s during a rewrite of %d MB: temporary file removed, original kept"
                      % (name, mb))

        # Ignored from the start, SIGHUP changes nothing.
        outcome, message = one_run(gapline, scratch, signal.SIGHUP, START_MB, [signal.SIGHUP])
        if outcome not in ("replaced", "early"):
            failures.append("SIGHUP ignored from the start: %s %s" % (outcome, message))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
