"""zelno's repair engine for Python: repairs an HTML, XHTML or XML document and answers the
printed document, the exit status the program would give, and every message as data.

    import zelno
    result = zelno.repair("<title>t</title><p><b>text", indent=True, wrap=72)
    result.output      # the repaired page
    result.status      # 1 (0 clean, 1 warnings, 2 errors)
    result.messages    # [Message(line=1, column=27, severity='warning',
                       #          code='missing-end-tag', text='missing </b>')]

Keyword arguments are the option names of a settings file with "-" written "_"
(output_xhtml=True is "output-xhtml: yes"); True and False are yes and no, numbers and
strings pass as they are, a list of names is joined with commas. An unknown option or a
value the option refuses raises ValueError. The keywords `options` (an Options) and, for
repair, `name` (the document's name in the report) are the functions' own.

A str is repaired as UTF-8 (char-encoding utf8, unless input_encoding or char_encoding is
given) and the output comes back as str, decoded from the output bytes as UTF-8 (bytes that
are not UTF-8, with another output encoding, are kept as surrogate escapes). Bytes, and
files, are repaired as the program reads them (the encoding declared or detected) and the
output comes back as bytes.

Options(...) holds a set of options to use for many repairs, from any number of threads
at once; it cannot be changed once made. The GIL is released while a document is
repaired.
"""

import os

from . import _zelno

__all__ = ["repair", "repair_file", "Options", "Result", "Message", "version"]

_SEVERITIES = ("info", "warning", "error")
_INPUT_ENCODINGS = ("char-encoding", "input-encoding")


def version():
    """The library's version, such as "0.1.0"."""
    return _zelno.version()


def _setting(key, value):
    name = key.replace("_", "-")
    if isinstance(value, bool):
        return name, "yes" if value else "no"
    if isinstance(value, int):
        return name, str(value)
    if isinstance(value, str):
        return name, value
    if isinstance(value, (list, tuple)) and all(isinstance(v, str) for v in value):
        return name, ", ".join(value)
    raise TypeError("option %s: expected bool, int, str or a list of str, not %s"
                    % (key, type(value).__name__))


class Options:
    """A fixed set of options: Options(indent=True, wrap=72). Raises ValueError for an
    unknown option or a refused value, with the library's reason."""

    __slots__ = ("_settings", "_handle", "_text_handle")

    def __init__(self, **options):
        self._settings = tuple(_setting(k, v) for k, v in options.items())
        self._handle = _zelno.Options(list(self._settings))
        self._text_handle = None

    def _extended(self, options):
        # These settings followed by more; the later setting of a name wins.
        extended = Options.__new__(Options)
        extended._settings = self._settings + tuple(_setting(k, v) for k, v in options.items())
        extended._handle = _zelno.Options(list(extended._settings))
        extended._text_handle = None
        return extended

    def _for_text(self):
        # For a str: UTF-8 in and out first, so that the caller's own settings (an output
        # encoding, say) still apply over it; none of it when the caller named the input
        # encoding.
        if any(name.lower() in _INPUT_ENCODINGS for name, _ in self._settings):
            return self._handle
        handle = self._text_handle
        if handle is None:
            handle = _zelno.Options([("char-encoding", "utf8")] + list(self._settings))
            self._text_handle = handle
        return handle

    @property
    def settings(self):
        """The settings as given, as (name, value) pairs of the settings file."""
        return self._settings

    def __repr__(self):
        return "zelno.Options(%s)" % ", ".join(
            "%s=%r" % (name.replace("-", "_"), value) for name, value in self._settings)


class Message:
    """One message of the report. `line` and `column` count from 1 (0: about the whole
    document); `severity` is "info", "warning" or "error"; `code` is stable, such as
    "missing-end-tag"; `text` is the words the report gives."""

    __slots__ = ("line", "column", "severity", "code", "text")

    def __init__(self, line, column, severity, code, text):
        self.line = line
        self.column = column
        self.severity = severity
        self.code = code
        self.text = text

    def _fields(self):
        return (self.line, self.column, self.severity, self.code, self.text)

    def __eq__(self, other):
        if not isinstance(other, Message):
            return NotImplemented
        return self._fields() == other._fields()

    def __hash__(self):
        return hash(self._fields())

    def __repr__(self):
        return "Message(line=%d, column=%d, severity=%r, code=%r, text=%r)" % self._fields()


class Result:
    """What one repair gives: `output` (the printed document: str for a str, bytes
    otherwise; empty when errors kept it from being printed), `status` (0, 1 or 2, as the
    program's exit status), `messages`, `report` (the report the program would write, in
    the chosen report-format), and the numbers of `warnings` and `errors`."""

    __slots__ = ("output", "status", "messages", "report", "warnings", "errors")

    def __init__(self, unpacked, text):
        status, output, report, warnings, errors, messages = unpacked
        self.status = status
        self.output = output.decode("utf-8", "surrogateescape") if text else output
        self.report = report
        self.warnings = warnings
        self.errors = errors
        self.messages = [Message(line, column, _SEVERITIES[severity], code, words)
                         for line, column, severity, code, words in messages]

    def __repr__(self):
        return "<zelno.Result status=%d warnings=%d errors=%d, %d bytes of output>" % (
            self.status, self.warnings, self.errors, len(self.output))


_defaults = None


def _options(options, more):
    global _defaults
    if options is not None and not isinstance(options, Options):
        raise TypeError("options: expected zelno.Options, not %s" % type(options).__name__)
    if more:
        return options._extended(more) if options is not None else Options(**more)
    if options is not None:
        return options
    if _defaults is None:
        _defaults = Options()
    return _defaults


def _no_nul(what, data):
    if b"\0" in data:
        raise ValueError("%s: embedded null byte" % what)
    return data


def repair(document, options=None, name=None, **more):
    """Repairs `document` (str, or bytes-like) with `options` (a zelno.Options) and the
    options given as keywords over them. `name` names the document in the report
    (default "input")."""
    opts = _options(options, more)
    text = isinstance(document, str)
    if text:
        data, handle = document.encode("utf-8", "surrogateescape"), opts._for_text()
    else:
        data, handle = memoryview(document).tobytes(), opts._handle
    label = b"input" if name is None else os.fsencode(name)
    return Result(_zelno.repair(handle, data, _no_nul("name", label)), text)


def repair_file(path, options=None, **more):
    """Repairs the document in the file at `path` (str, bytes or path-like), read as the
    program reads it; the output is bytes. A file that cannot be read gives status 2 and
    one message with code "cannot-open"."""
    opts = _options(options, more)
    return Result(_zelno.repair_file(opts._handle, _no_nul("path", os.fsencode(path))), False)
