#!/usr/bin/env python3
"""The Python binding against the program: the same page with the same options gives the
same bytes, status and messages through zelno.repair as through the zelno program; str and
bytes, refused options, missing files, reused Options and many threads at once.

Usage: test_zelno.py --zelno PATH --pages DIR [--version X.Y.Z] [--readme README.md]
[unittest arguments], with the build's python folder on PYTHONPATH."""

import argparse
import concurrent.futures
import contextlib
import glob
import io
import json
import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile
import unittest

import zelno

ZELNO = None
PAGES = []
VERSION = None
README = None

# Option sets as keywords and as the program's --name value arguments.
OPTION_SETS = [
    ({}, []),
    ({"indent": True, "wrap": 72}, ["--indent", "yes", "--wrap", "72"]),
    ({"indent": "auto", "wrap": 40}, ["--indent", "auto", "--wrap", "40"]),
    ({"output_xhtml": True, "indent": True}, ["--output-xhtml", "yes", "--indent", "yes"]),
    ({"uppercase_tags": True, "wrap": 0, "force_output": True},
     ["--uppercase-tags", "yes", "--wrap", "0", "--force-output", "yes"]),
    ({"clean": True, "logical_emphasis": True, "force_output": True},
     ["--clean", "yes", "--logical-emphasis", "yes", "--force-output", "yes"]),
    ({"show_body_only": True, "drop_font_tags": True, "quote_marks": True, "force_output": True},
     ["--show-body-only", "yes", "--drop-font-tags", "yes", "--quote-marks", "yes",
      "--force-output", "yes"]),
    ({"tab_size": 4, "indent_spaces": 3, "indent": True, "markup": True, "fix_uri": False},
     ["--tab-size", "4", "--indent-spaces", "3", "--indent", "yes", "--markup", "yes",
      "--fix-uri", "no"]),
    ({"new_blocklevel_tags": ["x-card", "x-list"], "new_inline_tags": "x-em", "force_output": True},
     ["--new-blocklevel-tags", "x-card, x-list", "--new-inline-tags", "x-em", "--force-output", "yes"]),
]

# A page with misnested inlines, a tab and letters outside ASCII; and one with elements
# that only new-blocklevel-tags and new-inline-tags make known.
MIXED = ("<title>Caf\u00e9 \u2014 menu</title>\n"
         "<p>Cr\u00e8me <b>br\u00fbl\u00e9e<i>\tand</b> tea</i>\n"
         "<ul><li>one<li>two</ul>\n")
CUSTOM = ("<title>Cards</title>\n<x-list><x-card>first <x-em>new</x-em></x-card>\n"
          "<x-card>\u00e9t\u00e9</x-list>\n")

MESSAGE_LINE = re.compile(r"^line (\d+) column (\d+) - (Warning|Error): (.*)$")
SUMMARY = re.compile(r"^(\d+) warnings?, (\d+) errors? were found", re.M)
BUILT = re.compile(r"built on [^)]*")


def program(args, data=None, path=None):
    """Runs the zelno program: (status, stdout bytes, stderr text)."""
    env = dict(os.environ)
    env.pop("HTML_ZELNO", None)
    cmd = [ZELNO] + list(args) + ([path] if path else [])
    proc = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def same_build_time(text):
    return BUILT.sub("built on (date)", text)


def summary(result):
    return (result.status, result.output, result.report, result.warnings, result.errors,
            [(m.line, m.column, m.severity, m.code, m.text) for m in result.messages])


class OptionsLikeTheProgram(unittest.TestCase):
    """Keywords mean what the same options mean to the program, byte for byte."""

    def test_pages_under_each_option_set(self):
        for path in PAGES:
            data = read(path)
            for keywords, args in OPTION_SETS:
                with self.subTest(page=os.path.basename(path), options=keywords):
                    status, out, err = program(args, path=path)
                    result = zelno.repair(data, name=path, **keywords)
                    self.assertEqual(result.output, out)
                    self.assertEqual(result.status, status)
                    # The program adds its closing notes after the last document.
                    err = same_build_time(err)
                    self.assertTrue(result.report.strip())
                    self.assertTrue(err.startswith(same_build_time(result.report)),
                                    "report:\n%s\nprogram:\n%s" % (result.report, err))

    def test_text_is_repaired_as_utf8(self):
        for (keywords, args), page in [(s, p) for s in OPTION_SETS for p in (MIXED, CUSTOM)]:
            with self.subTest(options=keywords, page=page[:20]):
                status, out, _ = program(["-utf8"] + args, data=page.encode("utf-8"))
                result = zelno.repair(page, **keywords)
                self.assertIsInstance(result.output, str)
                self.assertEqual(result.output, out.decode("utf-8"))
                self.assertEqual(result.status, status)
        self.assertIn("Cr\u00e8me", zelno.repair(MIXED).output)

    def test_text_with_an_input_encoding_named(self):
        # The caller's input encoding stands: the UTF-8 of "é" read as two Latin-1 letters.
        for keywords, args in [({"input_encoding": "latin1"}, ["--input-encoding", "latin1"]),
                               ({"char_encoding": "latin1"}, ["--char-encoding", "latin1"]),
                               ({"Input_Encoding": "win1252"}, ["--input-encoding", "win1252"])]:
            with self.subTest(options=keywords):
                _, out, _ = program(args, data=MIXED.encode("utf-8"))
                result = zelno.repair(MIXED, **keywords)
                self.assertEqual(result.output.encode("utf-8", "surrogateescape"), out)
                self.assertNotEqual(result.output, zelno.repair(MIXED).output)

    def test_text_with_another_output_encoding(self):
        # Latin-1 output is not UTF-8: its bytes come back as surrogate escapes, whole.
        _, out, _ = program(["-utf8", "--output-encoding", "latin1"], data=MIXED.encode("utf-8"))
        result = zelno.repair(MIXED, output_encoding="latin1")
        self.assertIn(b"Cr\xe8me", out)
        self.assertEqual(result.output.encode("utf-8", "surrogateescape"), out)

    def test_booleans_are_yes_and_no(self):
        page = b"<title>t</title><p>x</p>"
        for value, word in [(True, "yes"), (False, "no")]:
            with self.subTest(value=value):
                _, out, _ = program(["--output-xhtml", word, "--add-xml-decl", word], data=page)
                self.assertEqual(zelno.repair(page, output_xhtml=value, add_xml_decl=value).output, out)
        self.assertNotEqual(zelno.repair(page, output_xhtml=True).output,
                            zelno.repair(page, output_xhtml=False).output)

    def test_json_report(self):
        result = zelno.repair_file(PAGES[0], report_format="json")
        _, _, err = program(["--report-format", "json"], path=PAGES[0])
        self.assertEqual(result.report, err)
        rows = [json.loads(line) for line in result.report.splitlines()]
        coded = [row for row in rows if "code" in row]
        self.assertEqual([(r["line"], r["column"], r["severity"], r["code"], r["text"]) for r in coded],
                         [(m.line, m.column, m.severity, m.code, m.text) for m in result.messages])


class Messages(unittest.TestCase):
    """Messages as data agree with the program's text and JSON reports."""

    def test_against_the_text_report(self):
        for path in PAGES:
            with self.subTest(page=os.path.basename(path)):
                result = zelno.repair_file(path)
                _, _, text = program([], path=path)
                _, _, js = program(["--report-format", "json"], path=path)
                listed = [MESSAGE_LINE.match(line).groups() for line in text.splitlines()
                          if MESSAGE_LINE.match(line)]
                self.assertEqual([(str(m.line), str(m.column), m.severity.capitalize(), m.text)
                                  for m in result.messages], listed)
                codes = [row["code"] for row in map(json.loads, js.splitlines()) if "code" in row]
                self.assertEqual([m.code for m in result.messages], codes)
                # The counts are the summary's, which go on past the messages shown.
                counted = SUMMARY.search(text)
                if counted:
                    self.assertEqual((result.warnings, result.errors), tuple(map(int, counted.groups())))
                else:
                    self.assertIn("No warnings or errors were found.", text)
                    self.assertEqual((result.warnings, result.errors), (0, 0))
                self.assertGreaterEqual(result.warnings, sum(m.severity == "warning" for m in result.messages))
                self.assertGreaterEqual(result.errors, sum(m.severity == "error" for m in result.messages))

    def test_a_known_page(self):
        page = "<title>t</title>\n<p>one <b>two</b>\n<p><foo>three</foo>\n"
        result = zelno.repair(page)
        self.assertIn(zelno.Message(3, 4, "error", "not-recognized", "<foo> is not recognized!"),
                      result.messages)
        self.assertIn(zelno.Message(3, 14, "warning", "discarding-unexpected", "discarding unexpected </foo>"),
                      result.messages)
        self.assertNotIn(2, [m.line for m in result.messages])
        self.assertEqual((result.status, result.errors), (2, 1))
        self.assertIn("line 3 column 4 - Error: <foo> is not recognized!", result.report)

    def test_columns_count_tabs_to_their_stops(self):
        page = "<title>t</title>\n  \tx</i>\n"
        columns = {}
        for size in (8, 4):
            with self.subTest(tab_size=size):
                result = zelno.repair(page, tab_size=size)
                _, _, text = program(["--tab-size", str(size)], data=page.encode())
                self.assertEqual([(m.line, m.code) for m in result.messages], [(2, "discarding-unexpected")])
                columns[size] = result.messages[0].column
                self.assertIn("line 2 column %d - Warning: discarding unexpected </i>" % columns[size], text)
        self.assertNotEqual(columns[8], columns[4])

    def test_show_warnings_no(self):
        result = zelno.repair("<title>t</title><p>x</b><foo>", show_warnings=False)
        self.assertEqual({m.severity for m in result.messages}, {"error"})


class Status(unittest.TestCase):
    CLEAN = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">'
             "<html><head><title>t</title></head><body><p>x</p></body></html>")
    WARNS = "<title>t</title><p>x</b>"
    ERRS = "<title>t</title><p><foo>x</foo>"

    def test_values_as_the_exit_status(self):
        for page, expected in [(self.CLEAN, 0), (self.WARNS, 1), (self.ERRS, 2)]:
            with self.subTest(expected=expected):
                result = zelno.repair(page)
                status, _, _ = program(["-utf8"], data=page.encode())
                self.assertEqual(result.status, expected)
                self.assertEqual(status, expected)
                self.assertEqual(result.warnings > 0 and result.errors == 0, expected == 1)
                self.assertEqual(result.errors > 0, expected == 2)

    def test_errors_keep_the_output_back(self):
        self.assertEqual(zelno.repair(self.ERRS).output, "")
        self.assertEqual(zelno.repair(self.ERRS.encode()).output, b"")
        forced = zelno.repair(self.ERRS, force_output=True)
        self.assertEqual(forced.status, 2)
        self.assertIn("<title>t</title>", forced.output)


class TextAndBytes(unittest.TestCase):
    def test_output_type_follows_the_input(self):
        page = "<title>t</title><p>x"
        self.assertIsInstance(zelno.repair(page).output, str)
        for data in (page.encode(), bytearray(page.encode()), memoryview(page.encode())):
            with self.subTest(kind=type(data).__name__):
                self.assertIsInstance(zelno.repair(data).output, bytes)
                self.assertEqual(zelno.repair(data).output, zelno.repair(page.encode()).output)
        self.assertIsInstance(zelno.repair_file(PAGES[0]).output, bytes)

    def test_bytes_are_read_as_the_program_reads_them(self):
        # Undeclared UTF-8 is detected; the default output is ASCII with entities.
        data = MIXED.encode("utf-8")
        _, out, _ = program([], data=data)
        result = zelno.repair(data)
        self.assertEqual(result.output, out)
        self.assertIn(b"Cr&egrave;me", result.output)

    def test_empty_document(self):
        for document in ("", b""):
            with self.subTest(kind=type(document).__name__):
                status, out, _ = program(["-utf8"] if document == "" else [], data=b"")
                result = zelno.repair(document)
                self.assertEqual(result.status, status)
                self.assertEqual(result.output.encode() if document == "" else result.output, out)

    def test_other_types_are_refused(self):
        for document in (None, 5, ["<p>"]):
            with self.subTest(document=document):
                with self.assertRaises(TypeError):
                    zelno.repair(document)


class RefusedOptions(unittest.TestCase):
    def test_unknown_option(self):
        for call in (lambda: zelno.repair("<p>x", no_such_option=True),
                     lambda: zelno.Options(no_such_option=True),
                     lambda: zelno.repair_file(PAGES[0], no_such_option=True)):
            with self.assertRaisesRegex(ValueError, "no-such-option"):
                call()

    def test_malformed_values(self):
        for keywords in ({"wrap": "wide"}, {"indent": "sometimes"}, {"char_encoding": "klingon"},
                         {"tab_size": 1000}, {"report_format": "xml"}, {"wrap": "-"}):
            with self.subTest(options=keywords):
                name = next(iter(keywords)).replace("_", "-")
                with self.assertRaisesRegex(ValueError, name):
                    zelno.repair("<p>x", **keywords)
                with self.assertRaisesRegex(ValueError, name):
                    zelno.Options(**keywords)

    def test_values_of_other_types(self):
        for value in (None, 7.5, {"a": 1}, [1, 2]):
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    zelno.repair("<p>x", wrap=value)

    def test_options_must_be_options(self):
        with self.assertRaises(TypeError):
            zelno.repair("<p>x", options={"indent": True})


class RepairFile(unittest.TestCase):
    def test_missing_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            missing = os.path.join(scratch, "nothing-here.html")
            result = zelno.repair_file(missing, indent=True)
            status, _, _ = program([], path=missing)
        self.assertEqual(result.status, 2)
        self.assertEqual(status, 2)
        self.assertEqual(result.output, b"")
        self.assertEqual(result.errors, 1)
        self.assertEqual([(m.severity, m.code) for m in result.messages], [("error", "cannot-open")])

    def test_file_and_bytes_agree(self):
        for path in PAGES:
            with self.subTest(page=os.path.basename(path)):
                from_file = zelno.repair_file(pathlib.Path(path), indent=True)
                from_bytes = zelno.repair(read(path), name=path, indent=True)
                self.assertEqual(summary(from_file), summary(from_bytes))
                self.assertIn('Parsing "%s"' % path, from_file.report)

    def test_names_with_a_null_byte(self):
        with self.assertRaises(ValueError):
            zelno.repair_file(PAGES[0] + "\0.html")
        with self.assertRaises(ValueError):
            zelno.repair(b"<p>x", name="a\0b")


class ReusedOptions(unittest.TestCase):
    def test_one_options_many_documents(self):
        opts = zelno.Options(indent=True, wrap=40)
        for path in PAGES * 2:
            with self.subTest(page=os.path.basename(path)):
                data = read(path)
                self.assertEqual(summary(zelno.repair(data, options=opts)),
                                 summary(zelno.repair(data, indent=True, wrap=40)))

    def test_keywords_over_options_leave_them_as_they_were(self):
        opts = zelno.Options(indent=True, wrap=40)
        data = read(PAGES[0])
        wider = zelno.repair(data, options=opts, wrap=100)
        self.assertEqual(wider.output, zelno.repair(data, indent=True, wrap=100).output)
        self.assertNotEqual(wider.output, zelno.repair(data, options=opts).output)
        self.assertEqual(zelno.repair(data, options=opts).output,
                         zelno.repair(data, indent=True, wrap=40).output)

    def test_text_and_bytes_alternating(self):
        # The UTF-8 a str is repaired with must not carry over to bytes, nor back.
        opts = zelno.Options(indent=True)
        data = MIXED.encode("utf-8")
        _, as_text, _ = program(["-utf8", "--indent", "yes"], data=data)
        _, as_bytes, _ = program(["--indent", "yes"], data=data)
        self.assertNotEqual(as_text, as_bytes)
        for _ in range(2):
            self.assertEqual(zelno.repair(MIXED, options=opts).output, as_text.decode("utf-8"))
            self.assertEqual(zelno.repair(data, options=opts).output, as_bytes)


class Threads(unittest.TestCase):
    def test_many_threads_give_the_serial_results(self):
        shared = [zelno.Options(**keywords) for keywords, _ in OPTION_SETS[:4]]
        jobs = []
        for path in PAGES:
            data = read(path)
            for i, opts in enumerate(shared):
                jobs.append((data, opts, {}))
                jobs.append((data.decode("utf-8", "replace"), opts, {}))
                jobs.append((data, None, OPTION_SETS[i][0]))
        jobs.append((MIXED, shared[1], {}))
        serial = [summary(zelno.repair(doc, options=opts, **kw)) for doc, opts, kw in jobs]
        order = list(range(len(jobs))) * 3
        random.Random(7).shuffle(order)
        with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
            futures = [(i, pool.submit(lambda j: summary(zelno.repair(jobs[j][0], options=jobs[j][1],
                                                                      **jobs[j][2])), i))
                       for i in order]
            for i, future in futures:
                self.assertEqual(future.result(), serial[i])

    def test_files_from_many_threads(self):
        serial = [summary(zelno.repair_file(path)) for path in PAGES]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            self.assertEqual(list(pool.map(lambda p: summary(zelno.repair_file(p)), PAGES * 4)),
                             serial * 4)


class Readme(unittest.TestCase):
    def test_python_section_runs(self):
        # The README's Python examples, run beside a page.html as its file example expects.
        if README is None:
            self.skipTest("no --readme given")
        with open(README, encoding="utf-8") as f:
            text = f.read()
        section = re.search(r"^##+ Python\n(.*?)^##? ", text, re.S | re.M)
        self.assertIsNotNone(section, "no Python section in the README")
        blocks = re.findall(r"^```python\n(.*?)^```$", section.group(1), re.S | re.M)
        self.assertTrue(blocks)
        here = os.getcwd()
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "page.html"), "wb") as f:
                f.write(read(PAGES[0]))
            os.chdir(scratch)
            try:
                for block in blocks:
                    printed = io.StringIO()
                    with contextlib.redirect_stdout(printed):
                        exec(compile(block, README, "exec"), {})
                    self.assertIn("missing-end-tag", printed.getvalue())
            finally:
                os.chdir(here)


class Version(unittest.TestCase):
    def test_version(self):
        if VERSION is None:
            self.skipTest("no --version given")
        self.assertEqual(zelno.version(), VERSION)


def main():
    global ZELNO, PAGES, VERSION, README
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True, help="the zelno program of the same build")
    ap.add_argument("--pages", required=True, help="folder of test pages")
    ap.add_argument("--version", help="the project's version")
    ap.add_argument("--readme", help="the README, whose Python examples are run")
    args, rest = ap.parse_known_args()
    ZELNO = os.path.abspath(args.zelno)
    VERSION = args.version
    README = args.readme
    PAGES = sorted(glob.glob(os.path.join(args.pages, "*.html")) +
                   glob.glob(os.path.join(args.pages, "*", "*.html")))
    if not PAGES:
        print("no pages in %s" % args.pages)
        return 1
    program_ = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program_.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
