#!/usr/bin/env python3
"""Keeps the manual pages and the bash completion in step with the programs.

--man:        every row of `zelno -help-config` (name, type) and its default from
              `zelno -show-config` is the matching row of zelno.1's option list, in the same
              order; every switch of `zelno -help` and `gapline -h` is described; the
              encoding words of -help-config (zelno's seven and the labels it names) are
              named in bold in zelno.1's ENCODINGS; both pages render without a warning from
              groff -ww (and man --warnings, where installed).
--completion: the completion offers every option, the value words of each option's type
              as -help-config lists them (for an encoding, those and more labels, each one
              zelno takes), every switch of the help texts, and file names.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAME_WIDTH = 26  # the listing cuts names to 26 characters
FILE_OPTIONS = ("error-file", "output-file")  # their values are completed as file names


def run(cmd, **kw):
    env = dict(os.environ)
    env.pop("HTML_ZELNO", None)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          universal_newlines=True, **kw)


def listing(zelno, switch):
    """Rows (name, type, value) of -help-config or -show-config; continuation rows (empty
    name and type) are joined to the row above, separated by a space."""
    proc = run([zelno, switch], cwd=tempfile.gettempdir())
    text = proc.stdout if switch == "-help-config" else proc.stderr
    rows = []
    body = text.split("=" * NAME_WIDTH, 1)[1].split("\n", 1)[1]
    for line in body.splitlines():
        if not line.strip():
            continue
        name, typ, value = line[:26].strip(), line[28:37].strip(), line[39:].strip()
        if not name and not typ and rows:
            rows[-1][2] += " " + value
        else:
            rows.append([name, typ, value])
    return rows


def unroff(s):
    s = re.sub(r"\\f[BIRP]", "", s)
    return s.replace("\\-", "-").replace("\\(aq", "'").replace("\\&", "")


def man_rows(page):
    rows = []
    pat = re.compile(r"^\\fB(.+?)\\fP \(\\fI(.+?)\\fP, (?:default \\fB(.+?)\\fP|(no default))\)$")
    for line in open(page, encoding="utf-8"):
        m = pat.match(line.rstrip("\n"))
        if m:
            rows.append((unroff(m.group(1)), unroff(m.group(2)),
                         "" if m.group(4) else unroff(m.group(3))))
    return rows


def help_switches(text):
    """The switches a help text names: words of the form -x... at a word start."""
    return sorted(set(re.findall(r"(?<![\w-])(-[a-z?][a-z0-9-]*)", text)))


def check_man(a, failures):
    allowed = listing(a.zelno, "-help-config")
    current = {r[0]: r[2] for r in listing(a.zelno, "-show-config")}
    rows = man_rows(os.path.join(a.doc, "zelno.1"))
    if len(rows) != len(allowed):
        failures.append("zelno.1 has %d option rows, -help-config %d" % (len(rows), len(allowed)))
    for i, (want, got) in enumerate(zip(allowed, rows)):
        name, typ, default = got
        if name[:NAME_WIDTH] != want[0] or typ != want[1]:
            failures.append("option row %d: zelno.1 says %s (%s), -help-config %s (%s)"
                            % (i + 1, name, typ, want[0], want[1]))
            continue
        shown = current.get(want[0])
        if want[0] == "wrap" and shown == "2147483647":
            shown = "0"
        if default != shown:
            failures.append("option %s: zelno.1 gives the default %r, -show-config %r"
                            % (name, default, shown))

    # The encoding words that -help-config names are named in the ENCODINGS section, in bold.
    page = open(os.path.join(a.doc, "zelno.1"), encoding="utf-8").read()
    parts = page.split("\n.SH ENCODINGS\n", 1)
    section = parts[1].split("\n.SH ", 1)[0] if len(parts) == 2 else ""
    bold = set()
    for line in section.splitlines():
        m = re.match(r"^\.BR? (\S+)", line)
        if m:
            bold.add(unroff(m.group(1)))
        bold.update(unroff(w) for w in re.findall(r"\\fB(.+?)\\fP", line))
    encodings = sorted({w for name, typ, values in allowed if typ == "Encoding"
                        for w in encoding_words(values)})
    if not encodings:
        failures.append("-help-config lists no encoding words")
    for w in encodings:
        if w not in bold:
            failures.append("zelno.1: the encoding %s of -help-config is not named in ENCODINGS" % w)

    for prog, page, switch in ((a.zelno, "zelno.1", "-help"), (a.gapline, "gapline.1", "-h")):
        text = unroff(open(os.path.join(a.doc, page), encoding="utf-8").read())
        described = set(re.findall(r"(?<![\w-])(-[a-z?][a-z0-9-]*)", text))
        for sw in help_switches(run([prog, switch]).stdout):
            if sw not in described:
                failures.append("%s: the switch %s of the help is not described" % (page, sw))

    for page in ("zelno.1", "gapline.1"):
        path = os.path.join(a.doc, page)
        th = [l for l in open(path, encoding="utf-8") if l.startswith(".TH ")]
        if a.version and (len(th) != 1 or '"zelno %s"' % a.version not in th[0]):
            failures.append("%s: the .TH line %s does not name zelno %s" % (page, th, a.version))
        proc = run(["groff", "-ww", "-z", "-man", path])
        if proc.returncode != 0 or proc.stderr:
            failures.append("groff -ww on %s: status %d\n%s" % (page, proc.returncode, proc.stderr))
        if shutil.which("man"):
            proc = run(["man", "--warnings", "-l", path])
            if proc.returncode != 0 or proc.stderr or "SYNOPSIS" not in proc.stdout:
                failures.append("man -l %s: status %d\n%s" % (page, proc.returncode, proc.stderr))
    return len(rows)


def complete_all(script, lines, cwd):
    """Completes each line (a list of words, the last being completed) and answers the lists
    of candidates, through one bash process."""
    prog = ["source %s" % shlex_quote(script)]
    for words in lines:
        fn = "_gapline" if words[0] == "gapline" else "_zelno"
        prog.append("COMP_WORDS=(%s); COMP_CWORD=%d; %s; printf '%%s\\n' \"${COMPREPLY[@]}\"; "
                    "echo '@@'" % (" ".join(shlex_quote(w) for w in words), len(words) - 1, fn))
    proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(prog)], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0 or proc.stderr:
        raise RuntimeError("bash: status %d\n%s" % (proc.returncode, proc.stderr))
    outs = proc.stdout.split("@@\n")[:-1]
    return [sorted(w for w in o.split("\n") if w) for o in outs]


def shlex_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def encoding_words(allowed):
    """The words of an Encoding row: "w1, ..., w7; any Encoding Standard label: l1, ..., ..."
    gives the seven words and the labels named."""
    own, sep, labels = allowed.partition(";")
    words = [w.strip() for w in own.split(",")]
    if sep:
        words += [w.strip() for w in labels.partition(":")[2].split(",")]
    return sorted(w for w in words if w and w != "...")


def value_words(typ, allowed):
    if typ == "Boolean":
        return ["no", "yes"]
    if typ == "AutoBool":
        return ["auto", "no", "yes"]
    if typ == "Encoding":
        return encoding_words(allowed)
    if typ in ("DocType", "-", "Format"):
        words = [w.strip() for w in allowed.split(",")]
        return sorted(w for w in words if w and " " not in w)  # not "user specified fpi"
    return []


def refused_encodings(zelno, words):
    """A failure for each encoding word that zelno refuses as the value of the three
    encoding options (-show-config then warns of the value before its listing)."""
    out = []
    for w in words:
        for option in ("--char-encoding", "--input-encoding", "--output-encoding"):
            proc = run([zelno, option, w, "-show-config"], cwd=tempfile.gettempdir())
            warned = [l for l in proc.stderr.splitlines() if l.startswith("Warning")]
            if proc.returncode != 0 or warned:
                out.append("zelno %s %s: status %d %s" % (option, w, proc.returncode, warned))
    return out


def check_completion(a, failures):
    allowed = listing(a.zelno, "-help-config")
    cases, expect = [], []
    with tempfile.TemporaryDirectory() as scratch:
        names = complete_all(a.completion, [["zelno", "--"]], scratch)[0]
    full = {n[2:2 + NAME_WIDTH]: n[2:] for n in names}
    cases.append(["zelno", "--"])
    # The value of an option is never taken for a file name, except those of error-file
    # and output-file ...
    for name, typ, values in allowed:
        name = full.get(name, name)
        cases.append(["zelno", "--" + name, "pa"])
        words = [w for w in value_words(typ, values) if w.startswith("pa")]
        if name in FILE_OPTIONS:
            words = ["page one.html", "page2.html"]
        expect.append((name, words))
    # ... and its value words are offered in full.
    for name, typ, values in allowed:
        name = full.get(name, name)
        cases.append(["zelno", "--" + name, ""])
        expect.append((name, value_words(typ, values) if name not in FILE_OPTIONS
                       else ["page one.html", "page2.html"]))
    # the help's example "-imu" combines single letters; it is not a switch of its own
    zelno_switches = [s for s in help_switches(run([a.zelno, "-help"]).stdout)
                      if not (len(s) > 2 and set(s[1:]) <= set("iocubnmeq"))]
    gapline_switches = help_switches(run([a.gapline, "-h"]).stdout)
    cases += [["zelno", "-"], ["gapline", "-"], ["zelno", "pa"], ["zelno", "-config", "pa"],
              ["zelno", "-f", "pa"], ["gapline", "-lf", "pa"], ["zelno", "--Indent", "a"]]
    with tempfile.TemporaryDirectory() as scratch:
        for f in ("page one.html", "page2.html"):
            open(os.path.join(scratch, f), "w").close()
        got = complete_all(a.completion, cases, scratch)
    names = got[0]
    for name, _, _ in allowed:
        if not any(n[2:2 + NAME_WIDTH] == name for n in names):
            failures.append("--%s is not completed" % name)
    options = [n for n in names if n not in ("--help", "--help-config", "--show-config",
                                             "--version", "--file")]
    if len(options) != len(allowed):
        failures.append("completion offers %d option names, -help-config lists %d"
                        % (len(options), len(allowed)))
    encoding_options = {full.get(n, n) for n, typ, _ in allowed if typ == "Encoding"}
    offered = set()
    for (name, words), reply in zip(expect, got[1:1 + len(expect)]):
        if name in encoding_options:
            # every word of the listing, and more labels, each of which zelno must take
            missing = [w for w in words if w not in reply]
            if missing:
                failures.append("--%s does not complete to %s" % (name, missing))
            offered.update(reply)
        elif reply != words:
            failures.append("--%s completes to %s, its type allows %s" % (name, reply, words))
    failures.extend(refused_encodings(a.zelno, sorted(offered)))
    rest = got[1 + len(expect):]
    for sw in zelno_switches:
        if sw not in rest[0]:
            failures.append("zelno switch %s is not completed" % sw)
    for sw in gapline_switches:
        if sw not in rest[1] and not (sw.startswith("-t") and "-t8" in rest[1]):
            failures.append("gapline switch %s is not completed" % sw)
    files = ["page one.html", "page2.html"]
    for label, reply in zip(("zelno file", "-config file", "-f file", "gapline file"), rest[2:6]):
        if reply != files:
            failures.append("%s completes to %s, not the files %s" % (label, reply, files))
    if rest[6] != ["auto"]:
        failures.append("--Indent a completes to %s" % rest[6])
    return len(cases)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--gapline", required=True)
    ap.add_argument("--doc", help="folder of zelno.1 and gapline.1")
    ap.add_argument("--completion", help="the bash completion script")
    ap.add_argument("--version", help="the project's version, which the manual pages name")
    a = ap.parse_args()
    for key in ("zelno", "gapline", "doc", "completion"):
        if getattr(a, key):
            setattr(a, key, os.path.abspath(getattr(a, key)))
    failures = []
    if a.doc:
        n = check_man(a, failures)
        print("%d option rows of zelno.1 checked" % n)
    if a.completion:
        n = check_completion(a, failures)
        print("%d completions checked" % n)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
