#!/usr/bin/env python3
"""Reads back the machine formats of the report over every page of tests/pages, under a few
option sets: each line of --report-format json is a JSON object with the fields of its kind,
there is one message object per message of the text report (same position, code-independent
words) and one document object per page with the counts and status of the text run; the SARIF
log parses and carries the properties SARIF 2.1.0 requires."""
import argparse
import json
import re
import subprocess
import sys
from pathlib import Path

TEXT_MESSAGE = re.compile(r"^line (\d+) column (\d+) - (?:(Warning|Error): )?(.*)$")
COUNTS = re.compile(r"^(\d+) warnings?, (\d+) errors? were found!")


def run(zelno, args):
    p = subprocess.run([zelno] + args, capture_output=True, stdin=subprocess.DEVNULL)
    return p.returncode, p.stderr.decode("utf-8", "replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--pages", required=True)
    a = ap.parse_args()
    failures = []
    pages = sorted(Path(a.pages).rglob("*.html"))
    sets = [[], ["-c"], ["-asxhtml"], ["--show-errors", "0"]]
    checked = 0
    for page in pages:
        for extra in sets:
            status, text = run(a.zelno, extra + [str(page)])
            jstatus, jtext = run(a.zelno, extra + ["--report-format", "json", str(page)])
            if status != jstatus:
                failures.append(f"{page.name} {extra}: status {status} as text, {jstatus} as JSON")
            want = []
            for line in text.splitlines():
                m = TEXT_MESSAGE.match(line)
                if m:
                    sev = {"Warning": "warning", "Error": "error", None: "info"}[m.group(3)]
                    want.append((int(m.group(1)), int(m.group(2)), sev, m.group(4)))
            got, docs = [], []
            for line in jtext.splitlines():
                try:
                    obj = json.loads(line)
                except ValueError as e:
                    failures.append(f"{page.name} {extra}: not JSON ({e}): {line[:80]}")
                    continue
                if "status" in obj:
                    if set(obj) != {"file", "warnings", "errors", "status"}:
                        failures.append(f"{page.name}: document object fields {sorted(obj)}")
                    docs.append(obj)
                else:
                    if not {"file", "severity", "code", "text"} <= set(obj) or not obj["code"]:
                        failures.append(f"{page.name}: message object fields {sorted(obj)}")
                        continue
                    got.append((obj.get("line"), obj.get("column"), obj["severity"], obj["text"]))
            if got != want:
                failures.append(f"{page.name} {extra}: {len(want)} text messages, {len(got)} JSON ones"
                                f" (first difference: {next((x for x in zip(want, got) if x[0] != x[1]), None)})")
            m = next((COUNTS.match(l) for l in text.splitlines() if COUNTS.match(l)), None)
            w, e = (int(m.group(1)), int(m.group(2))) if m else (0, 0)
            if len(docs) != 1 or (docs[0]["warnings"], docs[0]["errors"], docs[0]["status"]) != (w, e, status):
                failures.append(f"{page.name} {extra}: document object {docs}, text run {w}/{e}/{status}")
            checked += 1

    status, log = run(a.zelno, ["--report-format", "sarif"] + [str(p) for p in pages])
    try:
        sarif = json.loads(log)
        assert sarif["version"] == "2.1.0"
        assert len(sarif["runs"]) == 1
        run0 = sarif["runs"][0]
        assert run0["tool"]["driver"]["name"] == "zelno"
        rules = {r["id"] for r in run0["tool"]["driver"]["rules"]}
        results = run0["results"]
        assert results, "no results"
        for r in results:
            assert r["ruleId"] in rules, r["ruleId"]
            assert r["level"] in ("error", "warning", "note"), r["level"]
            assert isinstance(r["message"]["text"], str)
            loc = r["locations"][0]["physicalLocation"]
            assert loc["artifactLocation"]["uri"]
            if "region" in loc:
                assert loc["region"]["startLine"] >= 1 and loc["region"]["startColumn"] >= 1
        print(f"SARIF log: {len(results)} results, {len(rules)} rules")
    except (ValueError, KeyError, AssertionError, IndexError) as e:
        failures.append(f"SARIF log: {e!r}")

    print(f"{checked} runs read back")
    for f in failures[:40]:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
