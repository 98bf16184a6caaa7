"""The pages the well-formedness and render tests run: every HTML file below the given
folders, which of them are UTF-8 (those are read with -utf8), and which declare HTML5
(those html5 auto reads by the HTML5 rules)."""

import os
import re


def pages(folders):
    found = []
    for folder in folders:
        if not os.path.isdir(folder):
            print("folder %s not found; left out" % folder)
            continue
        for base, dirs, files in os.walk(folder):
            dirs.sort()
            found += [os.path.join(base, n) for n in sorted(files)
                      if n.endswith((".html", ".htm", ".xhtml"))]
    return found


def is_utf8(data):
    """A page that declares UTF-8, or whose bytes are UTF-8 and not all ASCII."""
    head = data[:4096].lower()
    if b"charset=utf-8" in head or b'charset="utf-8"' in head:
        return True
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return any(b > 0x7F for b in data)


_SPACE = b" \t\n\f\r"
_HTML5_DOCTYPE = re.compile(
    rb"<!doctype[ \t\n\f\r]+html(?:[ \t\n\f\r]*|[ \t\n\f\r]+system[ \t\n\f\r]*"
    rb"(\"about:legacy-compat\"|'about:legacy-compat')[ \t\n\f\r]*)>", re.I)


def is_html5(data):
    """A page whose first markup, after a UTF-8 byte-order mark, white space and comments,
    is <!DOCTYPE html> in any case, without a public identifier (only the system identifier
    about:legacy-compat may stand in it): the pages html5 auto gives to the HTML5 rules.
    UTF-16 pages are not looked at (none is among the test pages)."""
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    at = 0
    while True:
        while at < len(data) and data[at] in _SPACE:
            at += 1
        if not data.startswith(b"<!--", at):
            break
        close = data.find(b"-->", at + 4)
        if close < 0:
            return False
        at = close + 3
    return _HTML5_DOCTYPE.match(data, at) is not None
