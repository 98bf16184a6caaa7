#!/usr/bin/env python3
"""A signal that ends zelno while it writes a file back (-m) or writes its slides (-slides)
removes the temporary file it was writing (".NAME.XXXXXX" beside the file), leaves every
file either as it was or complete, and ends the run as that signal does: the shell that
started zelno sees the status 128 + the signal's number. For SIGINT, SIGTERM and SIGHUP. A
signal that was ignored when zelno started (as nohup leaves SIGHUP) stays ignored: the run
goes on to the end.

zelno runs under sh, which writes the status it saw into a file; the signal goes to zelno
itself, as soon as a temporary file shows up. The page is large enough that the writing is
then still under way; should the run have ended first anyway, or the signal have come only
after the rename, it is tried again with a page twice the size.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

ATTEMPTS = 6
START_MB = 8
CAUGHT = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# zelno's own messages go to a file; the shell's ("Terminated") go to the shell's stderr,
# so zelno is started by a second sh that only redirects and becomes zelno.
INNER = 'exec 2> "$ERRORS"; exec "$@"'
SHELL = 'sh -c "$INNER" sh "$@"; echo $? > "$STATUS"'


def page(mb):
    paragraph = b"<p>Words of a paragraph, <b>some bold</b> and <i>some not</i>.</p>\n"
    return b"<title>Large</title>\n" + paragraph * (mb * 1024 * 1024 // len(paragraph))


def deck(mb):
    # Forty slides, each a fortieth of the page.
    section = b"<p>A line of the slide's text, long enough to take some room.</p>\n"
    per = max(1, mb * 1024 * 1024 // 40 // len(section))
    return b"<title>Deck</title>\n" + b"".join(
        b"<h2>Slide %d</h2>\n" % n + section * per for n in range(40))


def dispositions(ignored):
    def setup():
        for sig in CAUGHT:
            signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    return setup


def child_of(pid):
    """The first child of a process, or None once the process has none (or is gone)."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            words = f.read().split()
    except OSError:
        return None
    return int(words[0]) if words else None


def clear(folder):
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))


def temporaries(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("."))


class Outcome:
    def __init__(self, kind, message="", sent=False):
        self.kind = kind  # "interrupted", "finished" or "bad"
        self.message = message
        self.sent = sent  # whether the signal went out while a temporary file was there


def run_once(zelno, work, args, sig, ignored):
    """Runs zelno under sh in `work`, sends `sig` to it once a temporary file is there, and
    answers (sent, status as the shell saw it, stderr)."""
    status_file = os.path.join(os.path.dirname(work), "status")
    errors_file = os.path.join(os.path.dirname(work), "errors")
    for name in (status_file, errors_file):
        if os.path.exists(name):
            os.unlink(name)
    shell = subprocess.Popen(["sh", "-c", SHELL, "sh", zelno] + args, cwd=work,
                             env=dict(os.environ, STATUS=status_file, ERRORS=errors_file, INNER=INNER),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=dispositions(ignored))
    sent = False
    program = None
    while shell.poll() is None:
        if program is None:
            program = child_of(shell.pid)
            continue
        if temporaries(work):
            try:
                os.kill(program, sig)
                sent = True
            except ProcessLookupError:
                pass
            break
    shell.wait()
    with open(status_file) as f:
        status = int(f.read())
    with open(errors_file, "rb") as f:
        err = f.read()
    return sent, status, err


def write_back(zelno, scratch, sig, mb, ignored=()):
    work = os.path.join(scratch, "work")
    clear(work)
    original = page(mb)
    with open(os.path.join(work, "page.html"), "wb") as f:
        f.write(original)
    # What -m puts in place of the page: exactly what standard output gets.
    result = subprocess.run([zelno, "-q"], input=original, capture_output=True).stdout
    sent, status, err = run_once(zelno, work, ["-q", "-m", "page.html"], sig, ignored)
    left = temporaries(work)
    with open(os.path.join(work, "page.html"), "rb") as f:
        now = f.read()
    if left:
        return Outcome("bad", "files left beside page.html: %s" % left)
    if now != original and now != result:
        return Outcome("bad", "page.html holds %d bytes, neither the page nor its result" % len(now))
    if err:
        return Outcome("bad", "stderr %r" % err)
    if status == 0:
        if now != result:
            return Outcome("bad", "status 0, page.html unchanged")
        return Outcome("finished", sent=sent)
    if status != 128 + sig:
        return Outcome("bad", "status %d, expected %d" % (status, 128 + sig))
    return Outcome("interrupted" if now == original else "finished", sent=sent)


def slides(zelno, scratch, sig, mb, ignored=()):
    work = os.path.join(scratch, "work")
    whole = os.path.join(scratch, "whole")
    for folder in (work, whole):
        clear(folder)
    text = deck(mb)
    # The slides of a run that is not interrupted.
    subprocess.run([zelno, "-q", "-slides"], input=text, cwd=whole, capture_output=True, check=True)
    expected = {}
    for name in os.listdir(whole):
        with open(os.path.join(whole, name), "rb") as f:
            expected[name] = f.read()
    with open(os.path.join(scratch, "deck.html"), "wb") as f:
        f.write(text)
    sent, status, err = run_once(zelno, work, ["-q", "-slides", "../deck.html"], sig, ignored)
    left = temporaries(work)
    if left:
        return Outcome("bad", "files left among the slides: %s" % left)
    names = sorted(os.listdir(work))
    for name in names:
        with open(os.path.join(work, name), "rb") as f:
            if expected.get(name) != f.read():
                return Outcome("bad", "%s is not the slide an uninterrupted run writes" % name)
    # The count is written before the slides, but may still be in the report's buffer when
    # the signal ends the run.
    if err not in (b"", b"40 Slides found\n"):
        return Outcome("bad", "stderr %r" % err)
    if status == 0:
        if names != sorted(expected):
            return Outcome("bad", "status 0 but the slides are %s" % names)
        return Outcome("finished")
    if status != 128 + sig:
        return Outcome("bad", "status %d, expected %d" % (status, 128 + sig))
    return Outcome("interrupted" if len(names) < len(expected) else "finished")


def until_interrupted(attempt, zelno, scratch, sig):
    mb = START_MB
    for _ in range(ATTEMPTS):
        outcome = attempt(zelno, scratch, sig, mb)
        if outcome.kind != "finished":
            return outcome, mb
        mb *= 2
    return Outcome("bad", "the signal never came while a temporary file was written"), mb


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    a = ap.parse_args()
    zelno = os.path.abspath(a.zelno)
    if not os.path.exists("/proc/%d/task/%d/children" % (os.getpid(), os.getpid())):
        print("SKIPPED: no /proc/PID/task/PID/children here: the program under sh cannot be found")
        return 77
    failures = []
    with tempfile.TemporaryDirectory(prefix="zelno-signals-") as scratch:
        for folder in ("work", "whole"):
            os.mkdir(os.path.join(scratch, folder))
        for what, attempt in (("-m", write_back), ("-slides", slides)):
            for sig in CAUGHT:
                name = signal.Signals(sig).name
                outcome, mb = until_interrupted(attempt, zelno, scratch, sig)
                if outcome.kind == "bad":
                    failures.append("%s, %s: %s" % (what, name, outcome.message))
                else:
                    print("%s, %s while writing (a page of %d MB): temporary file removed, status %d"
                          % (what, name, mb, 128 + sig))
        # Ignored from the start, SIGHUP changes nothing: the page is written back.
        mb = START_MB
        for _ in range(ATTEMPTS):
            outcome = write_back(zelno, scratch, signal.SIGHUP, mb, ignored=(signal.SIGHUP,))
            if outcome.kind != "finished" or outcome.sent:
                break
            mb *= 2
        if outcome.kind != "finished" or not outcome.sent:
            failures.append("-m, SIGHUP ignored from the start: %s %s" % (outcome.kind, outcome.message))
        else:
            print("-m, SIGHUP ignored from the start: the page is written back, status 0")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
