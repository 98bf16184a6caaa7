#!/usr/bin/env python3
"""Render test: headless Chromium loads each page before and after zelno and the two
renderings are compared: the body's text, the links (target and text), image sources, form
controls and the title. JavaScript is off and nothing is fetched from the network.

A 2001 page runs with the default switches, -asxhtml and -i (-utf8 for UTF-8 pages). A page
that declares HTML5 (<!DOCTYPE html>) runs with --html5 auto under the default switches, -i,
-asxhtml and -c (with --ascii-chars no: typographic quotes made ASCII are that option's
deliberate change), the encoding found as the HTML5 rules find it. Each such run is also
made with --html5 yes: the same output means auto read and wrote the page by the HTML5
rules, another means it kept to the 2001 rules (a setting whose HTML5 form is not there
yet). With no switch the HTML5 rules must have run.

Differences that consist of white space only are counted apart, except on a page the HTML5
rules wrote: there the text a reader sees (innerText) must keep its white space as well.
Any other difference must be named, with the rule that makes it, in EXPECTED below. An HTML5
page that a setting kept to the 2001 rules is compared all the same, and what differs
unexplained is listed as the 2001 rules' ("2001 RULES:"), without failing the test: those
rules are not what reads such a page once the setting has its HTML5 form, and from then on
the run is one of the HTML5 rules, checked as above. Exit status 77 (skipped) when no
chromium can be found.

The browser is driven over its DevTools protocol, through the small WebSocket client here
(standard library only). Chromium is looked for as --chromium, $ZELNO_CHROMIUM, or on PATH."""

import argparse
import base64
import collections
import concurrent.futures
import difflib
import fnmatch
import hashlib
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pagelist import is_html5, is_utf8, pages  # noqa: E402

MODES_2001 = [[], ["-asxhtml"], ["-i"]]
# Pages in a legacy encoding also go through -raw: their own bytes pass as they are, and a
# character a reference made stays a reference (a lone A0 byte would join the next letter).
MODES_LEGACY = [["-raw"]]
MODES_HTML5 = [[], ["-i"], ["-asxhtml"], ["-c", "--ascii-chars", "no"]]

# Deliberate changes: (rules, page pattern, mode pattern, what, words that must appear in
# the difference or "*", the rule). The rules are "2001" or "html5", those that wrote the
# page; the mode is the switches ("" for the default, never --html5). A difference is
# explained when an entry matches the rules, the page's file name, the switches, the kind
# of difference and the text of the difference. Keep each entry as narrow as the rule it
# names: an entry of the 2001 rules also covers an HTML5 page that a setting kept to them.
EXPECTED = [
    ("2001", "javadoc-like.html", "-asxhtml", "text", "Collection<? extends E>",
     "XHTML output writes a processing instruction without a target name as text"),
    ("2001", "*", "-i", "controls", "textarea",
     "with -i the content of a form field is indented, a textarea's text as well"),
    ("2001", "*", "*", "links-shortened", "*",
     "a link is inline and cannot hold blocks: the blocks inside it (and their text) are "
     "moved out of the link, which keeps the text outside them"),
    ("2001", "xinhua.html", "*", "links", "%E2%80%8D",
     "bytes above 127 in an address are escaped as %XX, here a zero-width joiner in a host"),
    ("2001", "wikipedia.html", "*", "text", "(WHO) .",
     "an inline element that holds only a no-break space is trimmed as empty, and its space "
     "is kept as a plain space before the element that held it"),
    ("2001", "class-use_FailableToDoubleBiFunction.html", "*", "text", "E extends Throwable>",
     "a line end in text is written as a space (or a line end where the line is broken); "
     "a browser drops a line end next to a wbr but shows a space"),
    ("2001", "*/javadoc/*", "-c *", "text", "*",
     "with -c the 2001 clean-ups write a wbr as a space, a word break that is always shown"),
]


# ---------------------------------------------------------------------------
# A minimal WebSocket client (RFC 6455): text frames, masking, fragmentation, ping.

class WebSocket:
    def __init__(self, url, timeout=60):
        assert url.startswith("ws://")
        hostport, _, path = url[5:].partition("/")
        host, _, port = hostport.partition(":")
        self.sock = socket.create_connection((host, int(port or 80)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n" % (path, hostport, key))
        self.sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise IOError("connection closed during the handshake")
            head += chunk
        head, _, self.pending = head.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        if " 101 " not in lines[0] + " ":
            raise IOError("handshake refused: " + lines[0])
        accept = base64.b64encode(hashlib.sha1(
            (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        if not any(l.lower().startswith("sec-websocket-accept:") and l.split(":", 1)[1].strip() == accept
                   for l in lines[1:]):
            raise IOError("handshake answer has the wrong key")

    def _read(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(max(65536, n - len(self.pending)))
            if not chunk:
                raise IOError("connection closed")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def _send_frame(self, opcode, payload):
        head = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def send(self, text):
        self._send_frame(0x1, text.encode("utf-8"))

    def recv(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            opcode, n = b0 & 0x0F, b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if b1 & 0x80 else None
            payload = self._read(n)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if opcode == 0x9:  # ping
                self._send_frame(0xA, payload)
                continue
            if opcode == 0x8:
                raise IOError("connection closed by the browser")
            if opcode in (0x0, 0x1, 0x2):
                message += payload
                if b0 & 0x80:
                    return message.decode("utf-8", "replace")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class DevTools:
    """One DevTools connection; call() waits for the answer, keeping the events seen."""

    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise IOError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def wait_event(self, method, deadline):
        while True:
            for i, e in enumerate(self.events):
                if e["method"] == method:
                    del self.events[i]
                    return e
            if time.time() > deadline:
                return None
            self.ws.sock.settimeout(max(0.1, deadline - time.time()))
            try:
                msg = json.loads(self.ws.recv())
            except socket.timeout:
                return None
            finally:
                self.ws.sock.settimeout(60)
            if "method" in msg:
                self.events.append(msg)


# ---------------------------------------------------------------------------
# The browser.

def find_chromium(given):
    for candidate in (given, os.environ.get("ZELNO_CHROMIUM")):
        if candidate:
            return shutil.which(candidate) or (candidate if os.path.isfile(candidate) else None)
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="zelno-render-profile-")
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + self.profile,
                "--remote-debugging-port=0", "--blink-settings=scriptEnabled=false",
                "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
                "--mute-audio", "--hide-scrollbars", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        portfile = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not os.path.exists(portfile) or len(open(portfile).read().split()) < 2:
            if self.proc.poll() is not None or time.time() > deadline:
                raise IOError("chromium did not start")
            time.sleep(0.1)
        port, path = open(portfile).read().split()[:2]
        self.base = "ws://127.0.0.1:%s" % port
        self.browser = DevTools(self.base + path)
        self.lock = threading.Lock()

    def new_tab(self):
        with self.lock:
            target = self.browser.call("Target.createTarget", url="about:blank")["targetId"]
        tab = DevTools("%s/devtools/page/%s" % (self.base, target))
        tab.call("Page.enable")
        tab.call("Page.setLifecycleEventsEnabled", enabled=True)
        tab.call("Emulation.setScriptExecutionDisabled", value=True)
        return tab

    def close(self):
        try:
            self.browser.call("Browser.close")
        except (IOError, OSError):
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


EXTRACT = r"""(() => {
  const text = e => (e.innerText === undefined ? e.textContent : e.innerText) || "";
  // A link that is not drawn (under display: none) has no text a reader sees: innerText
  // gives its source text, white space as written, so its white space is squeezed.
  const linkText = e => e.getClientRects().length ? text(e) : e.textContent.replace(/\s+/g, " ").trim();
  const body = document.body;
  // A link into the page itself is kept as its fragment: the page and its repaired form
  // are two files.
  const self = location.href.split("#")[0];
  const here = h => (h === self ? "#" : h.startsWith(self + "#") ? h.slice(self.length) : h);
  return {
    url: document.URL,
    title: document.title,
    text: body ? text(body) : "",
    links: Array.from(document.querySelectorAll("a[href], area[href]"), a => [here(a.href), linkText(a)]),
    images: Array.from(document.images, i => i.src),
    controls: Array.from(document.querySelectorAll("input, select, textarea, button"),
      c => [c.tagName.toLowerCase(), c.type || "", c.name || "", c.value || ""]),
  };
})()"""


def render(tab, path):
    # The page is read as soon as it is parsed: a refresh in a noscript meta (which fires
    # with scripts off) would otherwise replace it. A page that went away all the same is
    # loaded again.
    url = "file://" + path
    for attempt in range(10):
        tab.events = []
        loader = tab.call("Page.navigate", url=url).get("loaderId")
        deadline = time.time() + 60
        while True:
            e = tab.wait_event("Page.lifecycleEvent", deadline)
            if e is None:
                raise IOError("%s did not load" % path)
            if e["params"].get("loaderId") == loader and e["params"]["name"] == "DOMContentLoaded":
                break
        try:
            result = tab.call("Runtime.evaluate", expression=EXTRACT, returnByValue=True)
        except IOError:  # "Inspected target navigated or closed": the refresh came first
            continue
        value = result.get("result", {}).get("value")
        if value and value["url"] == url:
            break
    else:
        raise IOError("%s does not stay loaded" % path)
    # Addresses relative to the page's folder are shown as written.
    folder = "file://" + os.path.dirname(path) + "/"
    value["links"] = [[h[len(folder):] if h.startswith(folder) else h, t] for h, t in value["links"]]
    value["images"] = [h[len(folder):] if h.startswith(folder) else h for h in value["images"]]
    return value


# ---------------------------------------------------------------------------
# Comparison.

def squeeze(s):
    return " ".join(s.split())


def space_changes(a, b):
    """Where two texts with the same words differ in their white space: each place with a
    few words around it, the white space shown as escapes. The words being the same, the
    n-th stretch of white space of one text stands against the n-th of the other."""
    x, y = re.split(r"(\S+)", a), re.split(r"(\S+)", b)
    chunks = []
    for i in range(0, len(x), 2):
        if x[i] != y[i]:
            chunks.append("%s -> %s" % (json.dumps("".join(x[max(0, i - 6):i + 7]), ensure_ascii=False),
                                        json.dumps("".join(y[max(0, i - 6):i + 7]), ensure_ascii=False)))
    return "white space: %s%s" % ("; ".join(chunks[:8]), "; ..." if len(chunks) > 8 else "")


def differences(before, after, strict):
    """(kind, white space only, description) for each part that differs. With strict (a
    page the HTML5 rules wrote) a difference in white space is not white space only: it
    is described as any other and must be explained."""
    found = []
    if before["title"] != after["title"]:
        found.append(("title", not strict and squeeze(before["title"]) == squeeze(after["title"]),
                      "%r -> %r" % (before["title"], after["title"])))
    if before["text"] != after["text"]:
        a, b = before["text"].split(), after["text"].split()
        if a == b:
            found.append(("text", not strict, space_changes(before["text"], after["text"])
                          if strict else "white space"))
        else:
            chunks = []
            for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
                if op != "equal":
                    chunks.append("%r -> %r" % (" ".join(a[max(0, i1 - 3):i2 + 3]),
                                                " ".join(b[max(0, j1 - 3):j2 + 3])))
            found.append(("text", False, "; ".join(chunks[:8])))
    for kind in ("links", "images", "controls"):
        x, y = before[kind], after[kind]
        if x == y:
            continue
        if kind == "links":  # link texts compared without their white space first
            x = [[h, squeeze(t)] for h, t in x]
            y = [[h, squeeze(t)] for h, t in y]
            if x != y and len(x) == len(y) and all(
                    hx == hy and ty in tx for (hx, tx), (hy, ty) in zip(x, y)):
                # The same links, some with less text: text that stood in blocks inside
                # the link now stands after it.
                kind = "links-shortened"
        only_space = x == y
        if only_space or strict:
            x, y = before[kind], after[kind]
        sx, sy = [json.dumps(v, ensure_ascii=False) for v in x], [json.dumps(v, ensure_ascii=False) for v in y]
        chunks = []
        for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, sx, sy, autojunk=False).get_opcodes():
            if op != "equal":
                chunks.append("%s -> %s" % (", ".join(sx[i1:i2]) or "-", ", ".join(sy[j1:j2]) or "-"))
        found.append((kind, only_space and not strict, "; ".join(chunks[:6])))
    return found


def explained(rules, path, mode, kind, text):
    """The rule of the first entry of EXPECTED that matches; a page pattern with a "/" is
    matched against the page's path, any other against its file name."""
    for rpat, pat, mpat, kpat, words, rule in EXPECTED:
        page = path if "/" in pat else os.path.basename(path)
        if (rpat == rules and fnmatch.fnmatch(page, pat) and fnmatch.fnmatch(mode, mpat) and
                fnmatch.fnmatch(kind, kpat) and (words == "*" or words in text)):
            return rule
    return None


def run_zelno(args, data):
    """The output of one run; when errors stop it, the output forced, to compare the
    repair. None for an exit status that is no verdict (a crash)."""
    proc = subprocess.run(args, input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    if not proc.stdout:
        proc = subprocess.run(args + ["--force-output", "yes"], input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return proc.stdout if proc.returncode in (0, 1, 2) else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelno", required=True)
    ap.add_argument("--chromium")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("folders", nargs="+")
    a = ap.parse_args()
    chromium = find_chromium(a.chromium)
    if not chromium:
        print("SKIPPED: no chromium found (install the Debian package chromium, or give "
              "--chromium or ZELNO_CHROMIUM)")
        return 77
    files = pages(a.folders)
    work = tempfile.mkdtemp(prefix="zelno-render-")
    # The page and its repaired forms sit in one folder, so relative links resolve alike.
    # A job: (page, switches, rules that wrote it, whether the page declares HTML5, the
    # page's file, the output's file).
    jobs = []
    unexplained = []
    for n, path in enumerate(files):
        with open(path, "rb") as f:
            data = f.read()
        folder = os.path.join(work, "p%03d" % n)
        os.mkdir(folder)
        original = os.path.join(folder, "page.html")
        with open(original, "wb") as f:
            f.write(data)
        html5 = is_html5(data)
        legacy = os.sep + "legacy" + os.sep in path
        for m, mode in enumerate(MODES_HTML5 if html5 else MODES_2001 + (MODES_LEGACY if legacy else [])):
            if html5:
                output = run_zelno([a.zelno, "-q", "--html5", "auto"] + mode, data)
                as_html5 = run_zelno([a.zelno, "-q", "--html5", "yes"] + mode, data)
                rules = "html5" if output is not None and output == as_html5 else "2001"
                if not mode and rules != "html5":
                    unexplained.append("%s [default]: html5 auto did not read the page by the "
                                       "HTML5 rules (its output differs from --html5 yes)" % path)
            else:
                output = run_zelno([a.zelno, "-q"] + (["-utf8"] if is_utf8(data) else []) + mode, data)
                rules = "2001"
            if output is None:
                print("%s %s: zelno crashed" % (path, " ".join(mode)))
                return 1
            out = os.path.join(folder, "out%d.html" % m)
            with open(out, "wb") as f:
                f.write(output)
            jobs.append((path, " ".join(mode), rules, html5, original, out))

    browser = Browser(chromium)
    local = threading.local()
    tabs = []

    def run(job):
        if not hasattr(local, "tab"):
            local.tab = browser.new_tab()
            tabs.append(local.tab)
        return job, render(local.tab, job[4]), render(local.tab, job[5])

    expected, spaces = [], []
    interim = []
    # For each HTML5 page's switches and the rules that ran: renderings, differences
    # expected, of white space only, unexplained, and unexplained of the 2001 rules.
    tally = collections.defaultdict(lambda: [0, 0, 0, 0, 0])
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            for (path, mode, rules, html5, _, _), before, after in pool.map(run, jobs):
                row = tally[(mode or "default", rules)] if html5 else None
                if row is not None:
                    row[0] += 1
                for kind, only_space, text in differences(before, after, rules == "html5"):
                    line = "%s [%s, %s rules] %s: %s" % (path, mode or "default", rules, kind, text)
                    if only_space:
                        spaces.append(line)
                        slot = 2
                    else:
                        rule = explained(rules, path, mode, kind, text)
                        if rule:
                            expected.append("%s\n    expected: %s" % (line, rule))
                            slot = 1
                        elif html5 and rules == "2001":
                            interim.append(line)
                            slot = 4
                        else:
                            unexplained.append(line)
                            slot = 3
                    if row is not None:
                        row[slot] += 1
    finally:
        for tab in tabs:
            tab.ws.close()
        browser.close()
        shutil.rmtree(work, ignore_errors=True)

    for line in expected:
        print(line)
    for line in spaces:
        print("white space only: " + line)
    for line in interim:
        print("2001 RULES: " + line)
    for line in unexplained:
        print("CHANGED: " + line)
    for (mode, rules), (count, known, space, changed, old) in sorted(tally.items()):
        print("HTML5 pages [%s] by the %s rules: %d pages, %d expected differences, "
              "%d white-space-only, %d unexplained%s" % (
                  mode, rules, count, known, space, changed,
                  ", %d of the 2001 rules" % old if rules == "2001" else ""))
    print("%d pages, %d renderings compared: %d expected differences, %d white-space-only, "
          "%d of HTML5 pages kept to the 2001 rules, %d unexplained" % (
              len(files), 2 * len(jobs), len(expected), len(spaces), len(interim), len(unexplained)))
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
