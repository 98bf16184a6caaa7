#!/usr/bin/env python3
"""Scaling of hostile input shapes: each shape is run at two sizes, the larger four times
the smaller, and the work of the larger may be at most about five times that of the
smaller. Work is measured without clocks: bytes written (document and report), the peak
memory of the run, and, where valgrind can run the program, the instructions it executes
beyond those of an empty document. A quadratic cost shows as a factor near 16."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

LIMIT = 5.0


def fonts(n):
    """N identical fonts left open, then N paragraphs."""
    return [], "<font color=red>" * n + "<p>x\n" * n


def distinct_fonts(n):
    """N fonts that all differ, left open around one word."""
    return [], "".join("<font color=c%d>" % i for i in range(n)) + "x\n"


def distinct_fonts_paragraphs(n):
    """N fonts that all differ, left open, then N paragraphs: each paragraph re-opens a
    bounded number of them."""
    return [], "".join('<font color="#%06d">' % i for i in range(n)) + "<p>x" * n


def distinct_fonts_items(n):
    """N fonts that all differ, left open, then a list of N items with bold text (whether
    a b is already open must not be asked of every open font)."""
    return [], ("".join('<font color="#%06d">' % i for i in range(n)) + "<ul>"
                + "<li><b>x</b>" * n + "</ul>")


def divs(n):
    """N nested divs with text, printed with indentation."""
    return ["-i"], "<div>x\n" * n


def xml_divs(n):
    """N nested divs read as XML, all but the innermost with element-only content."""
    return ["-xml"], "<div>" * n + "x" + "</div>" * n


def styled_divs(n):
    """N nested divs, each with a style and a class of its own, cleaned: each div takes in
    the only div inside it, with its style and class."""
    return ["-c"], ("".join('<div class="k%d" style="p%d: v">' % (i, i) for i in range(n)) + "x"
                    + "</div>" * n)


def tag_declarations(n):
    """N names declared as new inline tags, all of them used once."""
    conf = "new-inline-tags: " + ", ".join("t%d" % i for i in range(n)) + "\n"
    doc = "<p>" + "".join("<t%d>x</t%d>" % (i, i) for i in range(0, n, max(1, n // 1000)))
    return ["-config", "tags.conf"], doc, {"tags.conf": conf}


def attributes(n):
    """One element with N attributes."""
    return [], "<p " + " ".join("a%d=v" % i for i in range(n)) + ">x</p>\n"


def ids(n):
    """N elements with distinct ids and as many links to them."""
    return [], "".join('<p id="i%d"><a href="#i%d">x</a></p>\n' % (i, i) for i in range(n))


SHAPES = [
    ("identical open fonts", fonts, 500),
    ("distinct open fonts", distinct_fonts, 5000),
    ("distinct fonts, paragraphs", distinct_fonts_paragraphs, 1000),
    ("distinct fonts, items", distinct_fonts_items, 1000),
    ("nested divs -i", divs, 2000),
    ("nested divs -xml", xml_divs, 2000),
    ("nested styled divs -c", styled_divs, 2000),
    ("tag declarations", tag_declarations, 25000),
    ("attributes", attributes, 25000),
    ("ids", ids, 25000),
]


def write(scratch, shape, size):
    """Writes the shape's page (and any files beside it) into scratch; answers the
    arguments."""
    args, doc, *files = shape(size)
    for name, text in (files[0] if files else {}).items():
        with open(os.path.join(scratch, name), "w") as f:
            f.write(text)
    with open(os.path.join(scratch, "page.html"), "w") as f:
        f.write(doc)
    return args


def prepare(scratch, name, size):
    """Has a separate process write the page: a child's peak memory figure starts from
    the size of the process that started it, so this one must not grow with the input."""
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--write", name,
                          str(size), scratch], check=True, capture_output=True, text=True)
    return out.stdout.split("\0")[:-1]


def run(zelno, args, scratch, valgrind):
    """Runs zelno on the prepared page; answers (bytes written, peak memory in KB,
    instructions or None)."""
    page = os.path.join(scratch, "page.html")
    argv = [zelno, "-q", "--show-warnings", "no", *args, page]
    with open(os.path.join(scratch, "out"), "wb") as out, \
            open(os.path.join(scratch, "err"), "wb") as err:
        proc = subprocess.Popen(argv, stdout=out, stderr=err, cwd=scratch)
        _, status, usage = os.wait4(proc.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1, 2):
        raise RuntimeError("%s ended with status %d" % (" ".join(argv[:6]), code))
    written = os.path.getsize(os.path.join(scratch, "out")) + \
        os.path.getsize(os.path.join(scratch, "err"))
    instructions = None
    if valgrind:
        counts = os.path.join(scratch, "counts")
        subprocess.run([valgrind, "--tool=cachegrind", "--cache-sim=no",
                        "--cachegrind-out-file=" + counts, *argv],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=scratch,
                       check=False)
        with open(counts) as f:
            for line in f:
                m = re.match(r"summary:\s+(\d+)", line)
                if m:
                    instructions = int(m.group(1))
    return written, usage.ru_maxrss, instructions


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--write":
        shapes = dict((name, shape) for name, shape, _ in SHAPES)
        shapes["empty"] = lambda n: ([], "")
        args = write(sys.argv[4], shapes[sys.argv[2]], int(sys.argv[3]))
        sys.stdout.write("".join(arg + "\0" for arg in args))
        return 0
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--sanitized", action="store_true",
                    help="the program is built with sanitizers: valgrind cannot run it")
    ap.add_argument("--shape", help="run only the shapes whose name holds this text")
    a = ap.parse_args()

    valgrind = None if a.sanitized else shutil.which("valgrind")
    if valgrind is None:
        print("instructions not counted (no valgrind, or a sanitized build)")
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        prepare(scratch, "empty", 0)
        _, _, base_instructions = run(a.zelno, [], scratch, valgrind)
        for name, shape, size in SHAPES:
            if a.shape and a.shape not in name:
                continue
            small = run(a.zelno, prepare(scratch, name, size), scratch, valgrind)
            large = run(a.zelno, prepare(scratch, name, 4 * size), scratch, valgrind)
            # A child's peak memory figure is at least the size of this process when it
            # started the child, so it is taken as it is: that floor can only make the
            # growth look smaller, never larger.
            measures = [("bytes written", small[0], large[0]),
                        ("peak memory KB", small[1], large[1])]
            if small[2] is not None and large[2] is not None:
                measures.append(("instructions", max(small[2] - base_instructions, 1),
                                 max(large[2] - base_instructions, 1)))
            for what, s, l in measures:
                ratio = l / max(s, 1)
                verdict = "ok" if ratio <= LIMIT else "TOO MUCH"
                print("%-22s %-14s %12d -> %12d  x%.1f  %s" % (name, what, s, l, ratio, verdict))
                if ratio > LIMIT:
                    failures.append("%s: %s grew %.1f times for 4 times the input"
                                    % (name, what, ratio))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
