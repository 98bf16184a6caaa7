#!/usr/bin/env python3
"""The HTML5 mode's output keeps the tree: each whole-document tree-construction case of the
html5lib suite (no fragment, no #script-on) goes through `zelno --html5 yes` in each mode
(default, -i, -asxhtml, and -asxhtml laid out by -i and -i -wrap 30); the output is read back by Python's html5lib (the XHTML output by an XML
reader) and its tree, white space aside, must be the case's #document. A case counts only where
html5lib reads the case's own input as the suite expects ("eligible"). Prints eligible /
surviving / percent per mode; fails on a case that does not survive and is not listed in the
known differences (mode<TAB>file:index<TAB>reason), on a listed case that survives now, and on
one listed without a reason. --write-known FILE writes the list as it stands (reasons kept for
cases already listed, a new case marked to be looked at).
Skipped (status 77) where the suite or html5lib is missing."""
import argparse
import os
import subprocess
import sys
import xml.dom.minidom
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

from html5lib_dat import dump_dom, normalise_tree, read_dat

try:
    import html5lib
except ImportError:  # Debian's python3-html5lib
    html5lib = None

MODES = [("default", []), ("-i", ["-i"]), ("-asxhtml", ["-asxhtml"]), ("-asxhtml -i", ["-asxhtml", "-i"]),
         ("-asxhtml -i -wrap 30", ["-asxhtml", "-i", "-wrap", "30"])]
XML_MODES = {"-asxhtml", "-asxhtml -i", "-asxhtml -i -wrap 30"}
BASE_ARGS = ["--html5", "yes", "-q", "--show-warnings", "no"]
NEW_REASON = "not yet looked at"


def document_cases(suite):
    """(file name, index, case) for each whole-document case that runs without scripting."""
    for dat in sorted(Path(suite).glob("*.dat")):
        for i, case in enumerate(read_dat(dat)):
            if case["fragment"] is None and not case["script_on"]:
                yield dat.name, i, case


def html5lib_tree(source):
    """The tree html5lib builds from text, or from bytes by the HTML5 encoding rules (a
    declaration in the page, else UTF-8, zelno's output encoding), in the suite's format."""
    if isinstance(source, bytes):
        doc = html5lib.parse(source, treebuilder="dom", likely_encoding="utf-8", useChardet=False)
    else:
        doc = html5lib.parse(source, treebuilder="dom")
    return dump_dom(doc)


# The XHTML writer puts a script's or a style's text that holds < or & in a CDATA section whose
# markers are comments for an HTML reader (//<![CDATA[ ... //]]>, /*<![CDATA[*/ ... /*]]>*/):
# to an XML reader the comment marks around the text are the writer's deliberate addition.
POLYGLOT_WRAPS = {"script": ("//\n", "\n//"), "style": ("/**/", "/**/")}


def drop_polyglot_wraps(doc):
    for name, (head, tail) in POLYGLOT_WRAPS.items():
        for el in doc.getElementsByTagNameNS("http://www.w3.org/1999/xhtml", name):
            kids = el.childNodes
            if not kids or any(k.nodeType not in (k.TEXT_NODE, k.CDATA_SECTION_NODE) for k in kids):
                continue
            text = "".join(k.data for k in kids)
            if not any(k.nodeType == k.CDATA_SECTION_NODE for k in kids) or len(text) < len(head) + len(tail) \
                    or not text.startswith(head) or not text.endswith(tail):
                continue
            for k in list(kids):
                el.removeChild(k)
            el.appendChild(doc.createTextNode(text[len(head):len(text) - len(tail)]))


def xml_tree(source):
    doc = xml.dom.minidom.parseString(source)
    drop_polyglot_wraps(doc)
    return dump_dom(doc)


def eligible(case):
    """html5lib reads the input as the suite expects (it does not on some cases: its own faults
    and an older reading of the standard)."""
    return normalise_tree(html5lib_tree(case["data"])) == normalise_tree(case["expected"])


def run_zelno(zelno, args, data):
    p = subprocess.run([zelno] + BASE_ARGS + args, input=data.encode("utf-8", "surrogatepass"),
                       capture_output=True)
    return p.stdout, p.returncode


def output_keeps_tree(out, expected, xmlish=False):
    """None when the tree of the output (read as XML when xmlish) is the expected one, else
    what went wrong (one line)."""
    try:
        got = xml_tree(out) if xmlish else html5lib_tree(out)
    except Exception as e:  # the XML reader's refusal, with its line and column
        return "not read as XML: %s" % e
    want = normalise_tree(expected, drop_xmlns=xmlish)
    got = normalise_tree(got, drop_xmlns=xmlish)
    if got == want:
        return None
    w, g = want.split("\n"), got.split("\n")
    k = next((k for k in range(min(len(w), len(g))) if w[k] != g[k]), min(len(w), len(g)))
    return "tree line %d: expected %r, got %r" % (k + 1, w[k] if k < len(w) else "(end)",
                                                    g[k] if k < len(g) else "(end)")


def check_case(zelno, modes, case):
    """(eligible, {mode: None or the difference, stdout}) for one case; run in a worker process."""
    if not eligible(case):
        return False, {}
    result = {}
    for name, args in modes:
        out, status = run_zelno(zelno, args, case["data"])
        if status not in (0, 1):
            result[name] = ("status %d" % status, out)
        else:
            result[name] = (output_keeps_tree(out, case["expected"], name in XML_MODES), out)
    return True, result


def read_known(path):
    known = {}
    if path and os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                mode, key, reason = line.split("\t", 2)
                known[(mode, key)] = reason
    return known


def write_known(path, failing, known):
    """The list as it stands: a case already listed keeps its reason, a new one is marked to be
    looked at. Grouped by mode, then by reason."""
    rows = sorted(((mode, known.get((mode, key), NEW_REASON), key) for mode, key in failing),
                  key=lambda r: ([m for m, _ in MODES].index(r[0]) if r[0] in dict(MODES) else 99,
                                 r[1], r[2].split(":")[0], int(r[2].split(":")[1])))
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Cases of the html5lib tree-construction suite whose tree the HTML5 mode's output does\n"
                "# not keep, per mode: mode<TAB>file:index<TAB>reason. Written by\n"
                "#   tests/html5_roundtrip.py --zelno ZELNO --suite SUITE --known THIS --write-known THIS\n"
                "# which keeps the reason of a case already here (look again at those whose output\n"
                "# changed) and marks a new case, which the test refuses until it has a reason.\n")
        for mode, reason, key in rows:
            f.write("%s\t%s\t%s\n" % (mode, key, reason))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--suite", required=True, help="html5lib-tests/tree-construction")
    ap.add_argument("--known", help="the list of expected differences")
    ap.add_argument("--write-known", metavar="FILE", help="write the list as it stands and pass")
    ap.add_argument("--show", type=int, default=10, help="failures printed in full")
    a = ap.parse_args()
    if not Path(a.suite).is_dir():
        print("SKIPPED: no html5lib-tests at %s" % a.suite)
        return 77
    if html5lib is None:
        print("SKIPPED: %s has no html5lib (Debian package python3-html5lib)" % sys.executable)
        return 77
    known = read_known(a.known)
    cases = list(document_cases(a.suite))
    # html5lib is plain Python: its reading is spread over processes, which a thread pool
    # (one interpreter lock) would not do.
    with ProcessPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(check_case, [a.zelno] * len(cases), [MODES] * len(cases),
                                [c for _, _, c in cases], chunksize=8))
    ineligible = sum(1 for ok, _ in results if not ok)
    failing, problems = [], []
    stats = {name: [0, 0] for name, _ in MODES}
    for (name, i, case), (ok, per_mode) in zip(cases, results):
        if not ok:
            continue
        key = "%s:%d" % (name, i)
        for mode, (diff, out) in per_mode.items():
            stats[mode][0] += 1
            if diff is None:
                stats[mode][1] += 1
                if (mode, key) in known:
                    problems.append("%s %s keeps the tree now but is listed as a known difference"
                                    % (mode, key))
                continue
            failing.append((mode, key))
            if (mode, key) not in known:
                problems.append("%s %s: %s\n--- data\n%s\n--- output\n%s" % (
                    mode, key, diff, case["data"], out.decode("utf-8", "replace")))
    seen = {(m, "%s:%d" % (n, i)) for n, i, _ in cases for m, _ in MODES}
    counted = {(m, "%s:%d" % (n, i)) for (n, i, _), (ok, _) in zip(cases, results) if ok for m, _ in MODES}
    for entry, reason in known.items():
        if entry not in seen:
            problems.append("%s %s is listed but is no whole-document case of the suite" % entry)
        elif entry not in counted:
            problems.append("%s %s is listed but not counted: html5lib misreads its input" % entry)
        elif reason == NEW_REASON:
            problems.append("%s %s is listed without a reason: look at it and write one" % entry)
    print("%d whole-document cases, %d not read by html5lib as the suite expects (not counted)"
          % (len(cases), ineligible))
    for mode, (n, kept) in stats.items():
        print("%-21s eligible %d  surviving %d  %.1f%%" % (mode, n, kept, 100.0 * kept / n if n else 0))
    if a.write_known:
        write_known(a.write_known, failing, known)
        print("wrote %d known differences to %s" % (len(failing), a.write_known))
        return 0
    if 2 * ineligible > len(cases):  # html5lib misreads a tenth; more means the dump is wrong
        problems.insert(0, "html5lib reads only %d of %d cases as the suite expects: the reader or "
                        "the dump of its tree is broken" % (len(cases) - ineligible, len(cases)))
    for p in problems[:a.show]:
        print("FAIL:", p)
    if len(problems) > a.show:
        print("... and %d more" % (len(problems) - a.show))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
