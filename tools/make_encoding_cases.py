#!/usr/bin/env python3
# make_encoding_cases.py - writes the golden cases of the legacy encodings
# (tests/cases/encoding/legacy-*.case): one page per encoding family, its bytes made by
# python3's own codecs from the text below, read, written back in its own encoding, and
# checked by xmllint as XHTML in UTF-8 and in the page's encoding. The expected output is
# written here by hand, as text; only its bytes come from the codecs.
#
# It also writes a page of each family to tests/pages/legacy, for the page tests, and pages
# of a few more encodings of the same families (PAGE_FAMILIES), which have no case.
#
#   python3 tools/make_encoding_cases.py [--out tests/cases/encoding] [--pages tests/pages/legacy]
import argparse
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, os.pardir, "tests", "cases", "encoding")


def escaped(data):
    """The bytes as an escaped section: bytes past ASCII and control codes as \\xHH."""
    out = []
    for b in data:
        if b == 0x5C:
            out.append("\\\\")
        elif b == 0x0A:
            out.append("\n")
        elif b >= 0x80 or b < 0x20:
            out.append("\\x%02x" % b)
        else:
            out.append(chr(b))
    return "".join(out)


# name, label declared, python codec, the page's words (title, attribute, text, more
# text), and how the output writes e-acute and the snowman U+2603: the encoding's own
# bytes when it has them, else a reference (a named one where HTML has a name).
FAMILIES = [
    ("shift-jis", "shift_jis", "cp932", ("日本語", "見出し", "こんにちは", "世界"), "&eacute;", "&#9731;",
     "Shift_JIS is Windows' code page 932: its kana and kanji, written back as the same bytes;\n"
     "# e-acute and the snowman, which it has not, are references."),
    ("euc-kr", "euc-kr", "cp949", ("한국어", "제목", "안녕하세요", "세계"), "&eacute;", "&#9731;",
     "EUC-KR is code page 949: its Hangul syllables, written back as the same bytes; the\n"
     "# &nbsp; before \"en\" stays a reference, never the byte A0 that would join the next letter."),
    ("gbk", "gbk", "gbk", ("中文", "标题", "你好", "世界"), "é", "&#9731;",
     "GBK: simplified Chinese, written back as the same bytes; GBK has e-acute (A8 A6), not the\n"
     "# snowman."),
    ("gb18030", "gb18030", "gb18030", ("中文", "标题", "你好", "世界"), "é", "☃",
     "gb18030 holds every character: the snowman too is written as its four bytes."),
    ("big5", "big5", "big5hkscs", ("繁體", "標題", "你好", "世界"), "&eacute;", "&#9731;",
     "Big5 is read as Big5-HKSCS; its Hong Kong additions, e-acute among them (88 6D),\n"
     "# are not written: e-acute is a reference."),
    ("euc-jp", "euc-jp", "euc_jp", ("日本語", "見出し", "こんにちは", "世界"), "&eacute;", "&#9731;",
     "EUC-JP: e-acute is a three-byte character of JIS X 0212 (8F AB B1), which is read but\n"
     "# not written: it is a reference."),
    ("koi8-r", "koi8-r", "koi8_r", ("Русский", "Заголовок", "Привет", "мир"), "&eacute;", "&#9731;",
     "KOI8-R: Cyrillic in its own byte order, written back as the same bytes."),
    ("windows-1250", "windows-1250", "cp1250", ("Čeština", "Nadpis", "Dobrý den", "světe"), "é", "&#9731;",
     "windows-1250 (Central European): č, ý and ě are its bytes, as is e-acute."),
    ("windows-1251", "windows-1251", "cp1251", ("Русский", "Заголовок", "Привет", "мир"), "&eacute;", "&#9731;",
     "windows-1251 (Cyrillic), written back as the same bytes."),
    ("iso-8859-2", "latin2", "iso8859_2", ("Polski", "Tytuł", "Zażółć", "gęślą jaźń"), "é", "&#9731;",
     "ISO-8859-2, declared by its label latin2: Polish letters and e-acute are its bytes."),
    ("iso-8859-15", "iso-8859-15", "iso8859_15", ("Œuvre", "Prix", "5 €", "œil"), "é", "&#9731;",
     "ISO-8859-15: the euro sign (A4) and œ (BD) are its bytes, as is e-acute."),
]

PAGE = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset={label}">\n'
        '<title>{t}</title></head>\n'
        '<body><p title="{a}">{w}&nbsp;en &eacute; &#x2603; {x}</p></body></html>\n')

# The meta is broken before its content value when the tag would reach the margin: 68
# columns, the default wrap.
META = '<meta http-equiv="Content-Type" content="text/html; charset={label}">'
OUTPUT = ('<html>\n'
          '<head>\n'
          '{meta}\n'
          '<title>{t}</title>\n'
          '</head>\n'
          '<body>\n'
          '<p title="{a}">{w}&nbsp;en {e} {s} {x}</p>\n'
          '</body>\n'
          '</html>\n'
          '\n')

CHECK = ('if command -v xmllint >/dev/null; then\n'
         '  "$PROGRAM" -q --zelno-mark no -asxhtml --output-encoding utf8 a.html > u.xhtml\n'
         '  xmllint --noout u.xhtml\n'
         '  grep -q \'{w}\' u.xhtml\n'
         '  "$PROGRAM" -q --zelno-mark no -asxhtml -n a.html > own.xhtml\n'
         '  head -n 1 own.xhtml | grep -q \'^<?xml version="1.0" encoding="{name}"?>$\'\n'
         '  xmllint --noout own.xhtml\n'
         'fi\n')

# The Encoding Standard's names, which the XML declaration of the output gives.
STANDARD_NAME = {"shift-jis": "Shift_JIS", "euc-kr": "EUC-KR", "gbk": "GBK", "gb18030": "gb18030",
                 "big5": "Big5", "euc-jp": "EUC-JP", "koi8-r": "KOI8-R", "windows-1250": "windows-1250",
                 "windows-1251": "windows-1251", "iso-8859-2": "ISO-8859-2", "iso-8859-15": "ISO-8859-15"}


def family_case(name, label, codec, words, eacute, snowman, about):
    t, a, w, x = words
    page = PAGE.format(label=label, t=t, a=a, w=w, x=x).encode(codec)
    meta = META.format(label=label)
    if len(meta) >= 68:
        meta = meta.replace(' content="', ' content=\n"')
    output = OUTPUT.format(meta=meta, t=t, a=a, w=w, x=x, e=eacute, s=snowman).encode(codec)
    return ("# " + about + "\n"
            "# Generated by tools/make_encoding_cases.py.\n"
            "args: -q --zelno-mark no --doctype omit a.html\n"
            "--- file a.html escaped\n" + escaped(page) +
            "--- stdout escaped\n" + escaped(output) +
            "--- check\n" + CHECK.format(w=w, name=STANDARD_NAME[name]))


# A page of each family for the suite's page tests (render, well-formedness, bench/compare):
# a heading, a table, a link, a form value and a list in the encoding's own script.
PAGES_OUT = os.path.join(HERE, os.pardir, "tests", "pages", "legacy")
SHOP = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">\n'
        '<html>\n<head>\n'
        '<meta http-equiv="Content-Type" content="text/html; charset={label}">\n'
        '<title>{t}</title>\n</head>\n<body>\n'
        '<h1>{t}</h1>\n'
        '<p>{w}&nbsp;&mdash; {x}. <a href="#more" title="{a}">{a}</a></p>\n'
        '<table border="1" summary="{a}">\n'
        '<tr><th>{a}</th><th>{t}</th></tr>\n'
        '<tr><td>{w}</td><td>{x}</td></tr>\n'
        '</table>\n'
        '<form action="#"><p><input type="text" name="q" value="{w}"> <textarea name="t">{x}</textarea></p></form>\n'
        '<ul>\n<li id="more">{x}</li>\n<li>{w} {t}</li>\n</ul>\n'
        '</body>\n</html>\n')


# Encodings with a page but no case: the other Cyrillic sets, whose letters lie elsewhere
# than KOI8-R's.
PAGE_FAMILIES = [
    ("koi8-u", "koi8-u", "koi8_u", ("Українська", "Заголовок", "Привіт, ґанок", "світ їжі є")),
    ("ibm866", "ibm866", "cp866", ("Русский", "Заголовок", "Привет", "мир")),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--pages", default=PAGES_OUT)
    a = ap.parse_args()
    for family in FAMILIES:
        path = os.path.join(a.out, "legacy-%s.case" % family[0])
        with open(path, "w", encoding="utf-8") as f:
            f.write(family_case(*family))
        print(path)
    for family in FAMILIES + PAGE_FAMILIES:
        name, label, codec, (t, a_, w, x) = family[:4]
        path = os.path.join(a.pages, "%s.html" % name)
        with open(path, "wb") as f:
            f.write(SHOP.format(label=label, t=t, a=a_, w=w, x=x).encode(codec))
        print(path)


if __name__ == "__main__":
    main()
