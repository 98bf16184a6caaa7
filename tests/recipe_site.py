"""What the recipe tests share: a README block by its heading, and a small site in which
each page's status is known (0 clean, 1 warnings, 2 errors)."""

import os
import re

# relative path: (contents, zelno's status for it)
PAGES = {
    "index.html": ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN">\n<html>\n<head>\n'
                   '<title>Home</title>\n</head>\n<body>\n'
                   '<p>Welcome. <a href="news/one.html">News</a></p>\n</body>\n</html>\n', 0),
    "news/one.html": ("<title>One</title>\n<h1>News<p>We moved.\n", 1),
    "news/draft.html": ("<title>Draft</title>\n<p>Soon: <blink>sale</blink> <sale>today</sale>\n", 2),
}

# The draft fixed: it has warnings left, but no error.
FIXED_DRAFT = "<title>Draft</title>\n<p>Soon: a sale.\n"


def readme_block(readme, heading, language):
    """The first block fenced as `language` under the heading, up to the next heading."""
    text = open(readme, encoding="utf-8").read()
    start = text.find("\n" + heading + "\n")
    if start < 0:
        raise SystemExit("README.md has no heading %r" % heading)
    section = re.split(r"\n#{2,3} ", text[start + len(heading) + 2:], maxsplit=1)[0]
    m = re.search(r"^```%s\n(.*?)^```$" % re.escape(language), section, re.S | re.M)
    if not m:
        raise SystemExit("no ```%s block under %r in README.md" % (language, heading))
    return m.group(1)


def make_site(folder):
    for name, (text, _) in PAGES.items():
        path = os.path.join(folder, "site", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def files_under(folder):
    found = []
    for d, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(d, f), folder) for f in files]
    return sorted(found)
