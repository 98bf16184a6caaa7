"""The pages the well-formedness and render tests run: every HTML file below the given
folders, and which of them are UTF-8 (those are read with -utf8)."""

import os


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
