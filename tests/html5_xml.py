#!/usr/bin/env python3
"""The HTML5 mode's XML output (-asxhtml) is well-formed and keeps the tree. Every whole-document
case of the html5lib tree-construction suite, and every page of the given corpus folders, goes
through `zelno --html5 yes -asxhtml -q`, and again laid out (-i -wrap 30); xmllint must take the output without a word (namespace
errors do not fail xmllint, so its messages count too). For the suite's cases without #script-on,
the tree an XML reader (xml.dom.minidom) builds must be the case's #document, white space aside,
once the document's own rules for what XML cannot hold are applied to the expected tree (the
rules of zelno/html5/serialize_xml.cpp, written again here from their description): attributes
whose names XML cannot hold left out, characters XML refuses as U+FFFD, "--" in a comment
written "- -", identifiers of a DOCTYPE XML cannot hold left out, a script's own CDATA markers.
Cases where the readings cannot agree are listed in IMPOSSIBLE with the reason; the test fails on
any other difference and on a listed case that agrees now. Prints the figures.
Skipped (status 77) where xmllint or the suite is missing."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.dom.minidom
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from html5lib_dat import XHTML_NS, dump_dom, normalise_tree, read_dat  # noqa: E402

ARGS = ["--html5", "yes", "-asxhtml", "-q", "--show-warnings", "no"]
# The XML as the tree stands, and laid out (blocks indented, lines wrapped at the spaces the text
# has): the layout may move white space only, so both must be well-formed and read the same.
LAYOUTS = [("as it stands", []), ("-i -wrap 30", ["-i", "-wrap", "30"])]

# Cases whose tree no XML text can give both readers: (file, index) -> reason.
IMPOSSIBLE = {
    ("doctype01.dat", 24): "an XML reader folds the runs of spaces in a public identifier into one",
}

# --- XML names (XML 1.0 fifth edition), written from the grammar.
_START = ("A-Z_a-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u02FF\u0370-\u037D\u037F-\u1FFF\u200C-\u200D"
          "\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF\uFDF0-\uFFFD\U00010000-\U000EFFFF")
_CHAR = _START + r"\-.0-9\u00B7\u0300-\u036F\u203F-\u2040"
NCNAME = re.compile("[%s][%s]*\\Z" % (_START, _CHAR))
XMLNAME = re.compile("[:%s][:%s]*\\Z" % (_START, _CHAR))
REFUSED = re.compile("[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]")
PUBID = re.compile(r"[-a-zA-Z0-9 \r\n'()+,./:=?;!*#@$_%]*\Z")
URI_LIKE = re.compile(r'[^\x00-\x20\x7F"<>\\^`{|}]+\Z')
XLINK = "http://www.w3.org/1999/xlink"
ATTR_LINE = re.compile(r'((?:xlink |xml |xmlns )?=?[^\t\n\f\r /=>]+|=)="(.*)"\Z', re.S)
KNOWN_NS = {"http://www.w3.org/1999/xlink": "xlink", "http://www.w3.org/XML/1998/namespace": "xml"}


def mend(text):
    return REFUSED.sub("\uFFFD", text)


def own_sections(s):
    """s is XML character data holding CDATA sections of its own, each closed."""
    i, any_section = 0, False
    while True:
        m = re.compile(r"[<&]|\]\]>").search(s, i)
        if not m:
            return any_section
        if m.group() != "<" or not s.startswith("<![CDATA[", m.start()):
            return False
        close = s.find("]]>", m.start() + 9)
        if close < 0:
            return False
        any_section, i = True, close + 3


def split_items(dump):
    items = []
    for line in dump.split("\n")[:-1] if dump.endswith("\n") else dump.split("\n"):
        if line.startswith("| ") or not items:
            items.append(line)
        else:
            items[-1] += "\n" + line
    out = []
    for item in items:
        body = item[2:].lstrip(" ")
        out.append(((len(item) - 2 - len(body)) // 2, body))
    return out


def expected_as_xml(dump):
    """The case's tree with the XML rules applied, in the suite's format."""
    items = split_items(dump)
    out = []          # (depth, body)
    stack = []        # per open element: (depth, name, {prefix: uri})
    i = 0
    while i < len(items):
        depth, body = items[i]
        i += 1
        while stack and stack[-1][0] >= depth:
            stack.pop()
        parent = stack[-1][1] if stack else None
        if body.startswith('"'):
            text = mend(body[1:-1])
            if parent in ("script", "style") and own_sections(text):
                text = text.replace("<![CDATA[", "").replace("]]>", "")
            out.append((depth, '"%s"' % text))
        elif body.startswith("<!-- "):
            text = mend(body[5:-4])
            text = text.replace("--", "- -").replace("--", "- -")
            if text.endswith("-"):
                text += " "
            out.append((depth, "<!-- %s -->" % text))
        elif body.startswith("<!DOCTYPE "):
            m = re.match(r'<!DOCTYPE (.*?)(?: "(.*)" "(.*)")?>\Z', body, re.S)
            name, pub, sys_ = m.group(1), m.group(2) or "", m.group(3) or ""
            if not XMLNAME.match(name):
                continue
            if not PUBID.match(pub):
                pub = ""
            if '"' in sys_ and "'" in sys_:
                sys_ = ""
            out.append((depth, '<!DOCTYPE %s "%s" "%s">' % (name, pub, sys_) if pub or sys_
                        else "<!DOCTYPE %s>" % name))
        elif body == "content":
            out.append((depth, body))
        elif body.startswith("<"):
            name = body[1:-1]
            foreign = " " in name
            attrs = []
            # The attribute lines right after the element (a name holds no white space, / or
            # >, and no = past its first character).
            while i < len(items) and items[i][0] == depth + 1:
                m = ATTR_LINE.match(items[i][1])
                if not m:
                    break
                attrs.append((m.group(1), mend(m.group(2))))
                i += 1
            scope = dict(stack[-1][2]) if stack else {}
            for a, v in attrs:
                p = a[6:] if a.startswith("xmlns:") else a[6:] if a.startswith("xmlns ") else None
                if p and NCNAME.match(p) and p not in ("xml", "xmlns") and URI_LIKE.match(v) \
                        and (p != "xlink" or v == XLINK):
                    scope[p] = v
            if any(a.startswith("xlink ") for a, _ in attrs):
                scope["xlink"] = XLINK
            kept = []
            for a, v in attrs:
                if a == "xmlns" or a.startswith(("xmlns:", "xmlns ")) or (foreign and " " in a):
                    kept.append((a, v))   # declarations go later; adjusted names stand
                elif NCNAME.match(a):
                    kept.append((a, v))
                elif ":" in a:
                    p, _, local = a.partition(":")
                    if NCNAME.match(p) and NCNAME.match(local) and (p == "xml" or p in scope):
                        uri = "http://www.w3.org/XML/1998/namespace" if p == "xml" else scope[p]
                        kept.append(("%s %s" % (KNOWN_NS[uri], local) if uri in KNOWN_NS
                                     else "{%s} %s" % (uri, local), v))
            out.append((depth, body))
            for a, v in sorted(kept):
                out.append((depth + 1, '%s="%s"' % (a, v)))
            stack.append((depth, name, scope))
        else:
            raise ValueError("unexpected line %r" % body)
    return "".join("| %s%s\n" % ("  " * d, b) for d, b in out)


_ESCAPED = re.compile(r"_x([0-9A-F]{4,6})_")


def xml_as_tree(data):
    """The tree an XML reader builds from zelno's output, in the suite's format: a script's or
    style's text without the markers around its CDATA section, element names unescaped."""
    doc = xml.dom.minidom.parseString(data)
    todo = [doc.documentElement]
    while todo:
        el = todo.pop()
        todo.extend(c for c in el.childNodes if c.nodeType == c.ELEMENT_NODE)
        if el.namespaceURI == XHTML_NS and el.localName in ("script", "style") and el.firstChild:
            text = "".join(c.data for c in el.childNodes)
            wrap = ("//\n", "\n//") if el.localName == "script" else ("/**/", "/**/")
            if text.startswith(wrap[0]) and text.endswith(wrap[1]) and len(text) >= 2 * len(wrap[0]):
                text = text[len(wrap[0]):-len(wrap[1])]
            while el.firstChild:
                el.removeChild(el.firstChild)
            el.appendChild(doc.createTextNode(text))
    lines = []
    for depth, body in split_items(dump_dom(doc)):
        if body.startswith("<") and not body.startswith("<!"):
            body = _ESCAPED.sub(lambda m: chr(int(m.group(1), 16)), body)
        lines.append("| %s%s\n" % ("  " * depth, body))
    return "".join(lines)


def run(zelno, xmllint, data, layout=()):
    p = subprocess.run([zelno] + ARGS + list(layout), input=data, capture_output=True, timeout=120)
    if p.returncode not in (0, 1):
        return p.stdout, "exit status %d: %s" % (p.returncode, p.stderr.decode("utf-8", "replace")[:300])
    lint = subprocess.run([xmllint, "--noout", "-"], input=p.stdout, capture_output=True, timeout=120)
    if lint.returncode != 0 or lint.stderr:
        return p.stdout, "xmllint: " + "\n  ".join(lint.stderr.decode("utf-8", "replace").splitlines()[:4])
    return p.stdout, None


def check_case(zelno, xmllint, layout, case):
    out, problem = run(zelno, xmllint, case["data"].encode("utf-8", "surrogatepass"), layout)
    if problem:
        return "bad", problem
    if case["script_on"]:
        return "wellformed", None
    want = normalise_tree(expected_as_xml(case["expected"]), drop_xmlns=True)
    try:
        got = normalise_tree(xml_as_tree(out), drop_xmlns=True)
    except Exception as e:  # noqa: BLE001 - the reader's refusal is the finding
        return "differs", "the XML reader refused it: %s" % e
    if got == want:
        return "same", None
    return "differs", "--- data\n%s\n--- expected (XML rules applied)\n%s--- read back\n%s" % (
        case["data"], want, got)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--suite", required=True)
    ap.add_argument("corpus", nargs="*")
    a = ap.parse_args()
    xmllint = shutil.which("xmllint")
    if not xmllint:
        print("SKIPPED: xmllint is not installed")
        return 77
    if not Path(a.suite).is_dir():
        print("SKIPPED: no html5lib-tests at %s" % a.suite)
        return 77
    failures = []
    counts = {(lname, v): 0 for lname, _ in LAYOUTS for v in ("same", "differs", "wellformed", "bad")}
    seen = set()
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        jobs = []
        for dat in sorted(Path(a.suite).glob("*.dat")):
            for i, case in enumerate(read_dat(dat)):
                if case["fragment"] is None:
                    for lname, layout in LAYOUTS:
                        jobs.append((lname, dat.name, i, pool.submit(check_case, a.zelno, xmllint, layout, case)))
        for lname, name, i, job in jobs:
            verdict, detail = job.result()
            key = (name, i)
            seen.add(key)
            counts[lname, verdict] += 1
            if verdict == "bad":
                failures.append("%s %d (%s): not well-formed: %s" % (name, i, lname, detail))
            elif verdict == "differs" and key not in IMPOSSIBLE:
                failures.append("%s %d (%s): the XML reader's tree differs\n%s" % (name, i, lname, detail))
            elif verdict == "same" and key in IMPOSSIBLE:
                failures.append("%s %d (%s) agrees now but is listed as impossible" % (name, i, lname))
        pages = [p for d in a.corpus if Path(d).is_dir() for p in sorted(Path(d).rglob("*")) if p.is_file()]
        page_jobs = [(lname, p, pool.submit(run, a.zelno, xmllint, p.read_bytes(), layout))
                     for p in pages for lname, layout in LAYOUTS]
        bad_pages = {lname: 0 for lname, _ in LAYOUTS}
        for lname, p, job in page_jobs:
            _, problem = job.result()
            if problem:
                bad_pages[lname] += 1
                failures.append("%s (%s): not well-formed: %s" % (p, lname, problem))
    for key in IMPOSSIBLE:
        if key not in seen:
            failures.append("%s %d is listed but the suite has no such case" % key)
    documents = len(jobs) // len(LAYOUTS)
    for lname, _ in LAYOUTS:
        compared = counts[lname, "same"] + counts[lname, "differs"]
        print("%s: suite documents: %d well-formed of %d; an XML reader's tree is the suite's on %d of %d "
              "compared (%d listed as impossible); %d #script-on cases checked for well-formedness only"
              % (lname, documents - counts[lname, "bad"], documents, counts[lname, "same"], compared,
                 len(IMPOSSIBLE), counts[lname, "wellformed"]))
        print("%s: corpus pages: %d well-formed of %d" % (lname, len(pages) - bad_pages[lname], len(pages)))
    for f in failures[:25]:
        print("FAIL:", f)
    if len(failures) > 25:
        print("... and %d more" % (len(failures) - 25))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
