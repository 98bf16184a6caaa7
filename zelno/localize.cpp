// localize.cpp - every text zelno writes about a document or about itself: the
// per-problem messages with their position prefix, counting and gate, the banners,
// counts and closing advice, the help text and the pointers to further reading.
#include "zelno.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

// Choices made here:
//  - Web addresses. Pointer lines name only neutral standards pages: the HTML 4.01
//    recommendation, the W3C's CSS page, the W3C's accessibility initiative and its list
//    of evaluation tools, the Unicode consortium, RFC 3629 (UTF-8) and RFC 3986 (URI
//    escaping). The program's own page and problem reports are referred to the README;
//    no address is given for them.
//  - ReportTag of a node that is neither a tag, a DOCTYPE nor text prints the node's
//    name; when that node has no name (comments, processing instructions, sections and
//    the like never do) it prints nothing, so the message reads on without a gap filler.
//    A tag whose name is missing prints as "<>" or "</>", and a missing element name in
//    a "%s" slot of a tag message prints as nothing.
//  - The misplaced-form line is an error line: it obeys the error-count gate but not
//    show-warnings.
//  - Code 16 recognises spacer, layer and nobr elements by name (ASCII case ignored), so
//    the finding does not depend on the tag dictionary being loaded.
//  - ErrorSummary takes the document's input encoding from the lexer's InputSource
//    when the lexer still has one; once the driver has let go of it, the input-encoding
//    setting is used, which is the value the InputSource was made from (settings cannot
//    change while a document is read).
//  - The end-of-file codes take the InputSource's position only when there is an
//    InputSource; otherwise the lexer's position stays as it was.

namespace {

// The message helpers never hand a raw null string on. OrEmpty makes a missing name vanish from
// the text, while OrNull shows the word NULL, so that an attribute without a value can be told
// from one whose value is empty.
inline const char *OrEmpty(const char *s) { return s ? s : ""; }
inline const char *OrNull(const char *s) { return s ? s : "NULL"; }
// Accepts a null node as well as a node without a name, so callers can fetch both names before
// they know which of the two nodes a message uses.
inline const char *NameOf(Node *node) { return node ? OrEmpty(node->name) : ""; }

// The gate: a message shows while the error count (including this message, for an
// error) is at most show-errors, compared unsigned; a warning shows only while
// show-warnings is on.
bool MessageShown(Lexer *lexer, bool isWarning)
{
    if (lexer->errors > (uint)lexer->opt.ShowErrors)
        return false;
    return !isWarning || lexer->opt.ShowWarnings;
}

// End-of-file messages have no token to point at: they take the reading position.
void UseInputPosition(Lexer *lexer)
{
    // Callers do this before the count and the gate, so the lexer's position moves even when the
    // message itself is hidden. It must come before ReportPosition, which prints whatever these
    // two fields hold.
    if (lexer->input) {
        lexer->lines = (uint)lexer->input->curline;
        lexer->columns = (uint)lexer->input->curcol;
    }
}

bool NamedElement(Node *node, const char *name)
{
    // A null node or one without a name matches nothing, which lets callers test nodes of any type
    // without checking first.
    return node && node->name && wstrcasecmp(node->name, name) == 0;
}

} // namespace

// ---- per-document messages ----

// Standard error is fully buffered (main sets it up), so a report of many messages costs a
// few writes instead of one per message. Whatever goes to standard error must still reach
// it before anything written after it to standard output, so that "2>&1" shows both in the
// order they were made: FlushReport runs before the document, help and listings are
// written, before the program ends, and after a message written straight to standard
// error while the report goes to an error file (which may be the same place).
// An error file is flushed with it, since it may be standard output or standard error
// under another name ("-f /dev/stdout").
void FlushReport(FILE *report)
{
    fflush(stderr);
    if (report && report != stderr)
        fflush(report);
}

// Messages are made of text, %s, %d, %u and %c: those are put together here and written
// in one go; any other conversion is left to vfprintf with the rest of the format.
namespace {
// A small collecting buffer for one message. The creator must set fp and used before the first
// Put, and must call Flush at the end, since there is no destructor to write what is left. Between
// calls, used stays in the range 0 to 512 and counts the bytes waiting in buf.
struct MessagePieces {
    FILE *fp;
    size_t used;
    char buf[512];
    void Flush()
    {
        // An empty buffer causes no write, so Flush may be called at any point, also twice in a
        // row.
        if (used > 0)
            WriteBytes(fp, buf, used);
        used = 0;
    }
    void Put(const char *p, size_t n)
    {
        // A piece is never split. With 500 bytes waiting and a piece of 20, the sum 520 exceeds
        // 512, so the 500 are written out and the 20 start a fresh buffer. A piece of exactly 512
        // still fits into an emptied buffer.
        if (used + n > sizeof buf) {
            Flush();
            // A piece longer than the whole buffer goes straight to the file. The flush just
            // before it keeps the text in order, and used is left at 0 for the next piece.
            if (n > sizeof buf) {
                WriteBytes(fp, p, n);
                return;
            }
        }
        // At this point used + n is at most 512, either from the first test or because the buffer
        // was emptied, so the copy stays inside buf.
        memcpy(buf + used, p, n);
        used += n;
    }
};
} // namespace

void zelno_out(FILE *fp, const char *msg, ...)
{
    va_list args;
    va_start(args, msg);
    MessagePieces out;
    out.fp = fp;
    out.used = 0;
    for (const char *p = msg;;) {
        const char *text = p;
        p = strchrnul(p, '%');
        out.Put(text, (size_t)(p - text));
        if (!*p)
            break;
        switch (p[1]) {
        case 's': {
            const char *str = va_arg(args, const char *);
            if (!str)
                str = "(null)";
            out.Put(str, strlen(str));
            break;
        }
        case 'd':
        case 'u': {
            long long v = p[1] == 'd' ? (long long)va_arg(args, int) : (long long)va_arg(args, unsigned);
            unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            char number[24];
            char *end = number + sizeof number, *q = end;
            do
                *--q = (char)('0' + u % 10);
            while ((u /= 10) != 0);
            if (v < 0)
                *--q = '-';
            out.Put(q, (size_t)(end - q));
            break;
        }
        case 'c': {
            char c = (char)va_arg(args, int);
            out.Put(&c, 1);
            break;
        }
        case '%':
            out.Put("%", 1);
            break;
        default:
            out.Flush();
            vfprintf(fp, p, args);
            va_end(args);
            return;
        }
        p += 2;
    }
    va_end(args);
    out.Flush();
}

void FileError(FILE *fp, const char *file) { zelno_out(fp, "Can't open \"%s\"\n", OrEmpty(file)); }

void SettingsFileRefused(FILE *fp, const char *file, int why)
{
    const char *reason = why == SettingsNotAFile ? ": not a regular file or a pipe"
                         : why == SettingsTooLong ? ": longer than 16 MB, which no settings file is"
                                                  : "";
    zelno_out(fp, "Can't read \"%s\"%s; none of its settings are used\n", OrEmpty(file), reason);
}

void ReportUnknownOption(const char *option)
{
    zelno_out(stderr, "Warning - unknown option: %s\n", OrEmpty(option));
    fflush(stderr); // before anything an error file (which may be the same place) takes
}

void ReportBadArgument(const char *option)
{
    zelno_out(stderr, "Warning - missing or malformed argument for option: %s\n", OrEmpty(option));
    fflush(stderr);
}

// ---- messages as data ----
//
// Every message about a document is put together as a draft (its position, then its
// words, "Warning: " or "Error: " first), and handed to Emit, the one writer: it keeps the
// message in the report record when the report keeps them (the library, SARIF), and
// writes it in the report's format (text, as the program always has, or one JSON object a
// line). Without a report record (a lexer made on its own) the text goes to the lexer's
// stream.

namespace {

// The words are put together on the stack; only a message longer than its room takes a
// block from the heap.
struct Draft {
    Lexer *lexer;
    uint line = 0, column = 0;
    bool placed = false;
    char small[480];
    size_t used = 0;
    std::string big; // the words once they outgrow `small`
    explicit Draft(Lexer *l) : lexer(l) {}
    void Append(const char *p, size_t n)
    {
        if (big.empty() && used + n <= sizeof small) {
            memcpy(small + used, p, n);
            used += n;
            return;
        }
        if (big.empty())
            big.assign(small, used);
        big.append(p, n);
    }
    void Append(std::string_view s) { Append(s.data(), s.size()); }
    void Append(char c) { Append(&c, 1); }
    std::string_view Text() const { return big.empty() ? std::string_view(small, used) : std::string_view(big); }
    // The message is about where the lexer stands now.
    void Place()
    {
        line = lexer->lines;
        column = lexer->columns;
        placed = true;
    }
};

} // namespace

// Messages are made of text, %s, %d, %u and %c, as zelno_out's are.
static void Put(Draft *d, const char *msg, ...)
{
    va_list args;
    va_start(args, msg);
    for (const char *p = msg;;) {
        const char *text = p;
        p = strchrnul(p, '%');
        d->Append(text, (size_t)(p - text));
        if (!*p)
            break;
        switch (p[1]) {
        case 's': {
            const char *str = va_arg(args, const char *);
            d->Append(std::string_view(str ? str : "(null)"));
            break;
        }
        case 'd':
            d->Append(std::to_string(va_arg(args, int)));
            break;
        case 'u':
            d->Append(std::to_string(va_arg(args, unsigned)));
            break;
        case 'c':
            d->Append((char)va_arg(args, int));
            break;
        default:
            d->Append(p[1]);
            break;
        }
        p += 2;
    }
    va_end(args);
}

static void PutTag(Draft *out, Node *tag);

// The stable codes of the messages, by their families' numbers.
static const char *TagMessageCode(uint code)
{
    static constexpr const char *codes[] = {
        "",
        "missing-end-tag",
        "missing-end-tag-before",
        "discarding-unexpected",
        "nested-emphasis",
        "replacing-unexpected",
        "not-allowed-in",
        "missing-start-tag",
        "unexpected-end-tag",
        "using-br-in-place",
        "inserting-implicit",
        "missing-quote-mark",
        "missing-title",
        "repeated-frameset",
        "cant-be-nested",
        "replacing-element",
        "not-approved",
        "not-recognized",
        "trimming-empty",
        "probably-end-tag",
        "shouldnt-be-nested",
        "not-inside-noframes",
        "content-after-body",
        "doctype-mismatch",
        "adjacent-hyphens",
        "expecting-dash-dash",
        "xml-comment-dashes",
        "slash-letter-not-allowed",
        "namespace-mismatch",
        "doctype-after-elements",
        "expected-html-public",
        "unexpected-eof",
        "keywords-upper-case",
        "too-many-elements",
        "unescaped-in-pre",
        "nested-q",
        "not-empty-or-closed",
        "inline-not-reopened",
        "unwritable-in-script",
    };
    static_assert(std::size(codes) == UnwritableInScript + 1, "one code per tag message");
    return code < std::size(codes) && code ? codes[code] : "tag-message";
}

static const char *AttrMessageCode(uint code)
{
    static constexpr const char *codes[] = {
        "",
        "unknown-attribute",
        "missing-attribute",
        "missing-attribute-value",
        "bad-attribute-value",
        "unexpected-gt",
        "proprietary-attribute",
        "proprietary-attribute-value",
        "repeated-attribute",
        "missing-image-map",
        "xml-attribute-value",
        "unexpected-quote",
        "missing-trailing-quote",
        "id-name-mismatch",
        "backslash-in-uri",
        "fixed-backslash",
        "illegal-uri",
        "escaped-illegal-uri",
        "newline-in-uri",
        "anchor-not-unique",
        "entity-in-id",
        "joining-attribute",
        "unexpected-equals",
        "not-xml-attribute-name",
    };
    static_assert(std::size(codes) == NotXmlAttrName + 1, "one code per attribute message");
    if (code == EofInAttributes)
        return "eof-in-attributes";
    return code < std::size(codes) && code ? codes[code] : "attribute-message";
}

static const char *EntityMessageCode(uint code)
{
    static constexpr const char *codes[] = {
        "", "missing-semicolon", "missing-semicolon-ncr", "unknown-entity", "unescaped-ampersand",
        "apos-undefined",
    };
    static_assert(std::size(codes) == AposUndefined + 1, "one code per entity message");
    return code < std::size(codes) && code ? codes[code] : "entity-message";
}

static const char *EncodingMessageCode(uint code)
{
    switch (code) {
    case VendorSpecificChars: return "vendor-specific-chars";
    case InvalidSgmlChars: return "invalid-sgml-chars";
    case InvalidUtf8: return "invalid-utf8";
    case InvalidNcr: return "invalid-ncr";
    default: return "encoding-message";
    }
}

// A JSON string of the bytes: the escapes JSON requires, and U+FFFD for a byte that does
// not belong to well-formed UTF-8, so that every line is valid JSON.
void AppendJsonString(std::string *out, std::string_view s)
{
    out->push_back('"');
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        if (b >= 0x80) {
            int n = WellFormedSequence((const unsigned char *)s.data() + i, (int)(s.size() - i));
            if (n == 0) {
                out->append("\xEF\xBF\xBD");
                ++i;
            } else {
                out->append(s.data() + i, (size_t)n);
                i += (size_t)n;
            }
            continue;
        }
        switch (b) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default:
            if (b < 0x20) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04x", b);
                out->append(esc);
            } else {
                out->push_back((char)b);
            }
        }
        ++i;
    }
    out->push_back('"');
}

const char *SeverityName(int severity)
{
    return severity == SeverityError ? "error" : severity == SeverityWarning ? "warning" : "info";
}

// One message as a JSON object on a line of its own (a message without a position has no
// line or column).
void AppendJsonMessage(std::string *out, const Message &m)
{
    out->append("{\"file\":");
    AppendJsonString(out, m.file);
    if (m.line) {
        out->append(",\"line\":");
        out->append(std::to_string(m.line));
        out->append(",\"column\":");
        out->append(std::to_string(m.column));
    }
    out->append(",\"severity\":\"");
    out->append(SeverityName(m.severity));
    out->append("\",\"code\":");
    AppendJsonString(out, m.code);
    out->append(",\"text\":");
    AppendJsonString(out, m.text);
    out->append("}\n");
}

// The message as the text report writes it: the position, the words, the line end.
void AppendTextMessage(std::string *out, const Message &m, bool emacs)
{
    char prefix[64];
    if (m.line) {
        if (emacs) {
            out->append(m.file);
            snprintf(prefix, sizeof prefix, ":%d:%d: ", (int)m.line, (int)m.column);
        } else {
            snprintf(prefix, sizeof prefix, "line %d column %d - ", (int)m.line, (int)m.column);
        }
        out->append(prefix);
    }
    if (m.severity == SeverityWarning)
        out->append("Warning: ");
    else if (m.severity == SeverityError)
        out->append("Error: ");
    out->append(m.text);
    out->push_back('\n');
}

// Every message in the report's format, and kept where the report keeps them.
void EmitMessage(Lexer *lexer, Message &&m)
{
    Report *r = lexer->report;
    std::string line;
    if (!r || r->format == ReportText) {
        AppendTextMessage(&line, m, lexer->opt.Emacs);
        WriteBytes(lexer->errout, line.data(), line.size());
    } else if (r->format == ReportJson) {
        AppendJsonMessage(&line, m);
        WriteBytes(lexer->errout, line.data(), line.size());
    }
    if (r && (r->keep || r->format == ReportSarif))
        r->messages.push_back(std::move(m));
}

// The SARIF 2.1.0 log of a run: the tool with one rule per code met, and one result per
// message with its file and, when it has one, the line and column region.
void WriteSarifLog(FILE *out, const std::vector<Message> &messages)
{
    std::vector<const char *> rules;
    for (const Message &m : messages) {
        bool known = false;
        for (const char *r : rules)
            known = known || strcmp(r, m.code) == 0;
        if (!known)
            rules.push_back(m.code);
    }
    std::string log = "{\"version\":\"2.1.0\",\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\","
                      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"zelno\",\"version\":";
    AppendJsonString(&log, release_date);
    log += ",\"informationUri\":\"https://www.w3.org/TR/html401/\",\"rules\":[";
    for (size_t i = 0; i < rules.size(); ++i) {
        log += i ? ",{\"id\":" : "{\"id\":";
        AppendJsonString(&log, rules[i]);
        log += "}";
    }
    log += "]}},\"results\":[";
    for (size_t i = 0; i < messages.size(); ++i) {
        const Message &m = messages[i];
        if (i)
            log += ",";
        log += "{\"ruleId\":";
        AppendJsonString(&log, m.code);
        log += ",\"level\":\"";
        log += m.severity == SeverityError ? "error" : m.severity == SeverityWarning ? "warning" : "note";
        log += "\",\"message\":{\"text\":";
        AppendJsonString(&log, m.text);
        log += "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":";
        AppendJsonString(&log, m.file);
        log += "}";
        if (m.line) {
            log += ",\"region\":{\"startLine\":" + std::to_string(m.line) +
                   ",\"startColumn\":" + std::to_string(m.column) + "}";
        }
        log += "}}]}";
    }
    log += "]}]}\n";
    WriteBytes(out, log.data(), log.size());
}

bool CountHtml5Error(Lexer *lexer)
{
    ++lexer->warnings;
    return MessageShown(lexer, true);
}

void ReportHtml5Error(Lexer *lexer, uint line, uint column, const char *code, const std::string &text)
{
    Message m;
    m.line = line;
    m.column = column;
    m.severity = SeverityWarning;
    m.code = code;
    m.text = text;
    m.file = OrEmpty(lexer->filename);
    EmitMessage(lexer, std::move(m));
}

static void Emit(Draft *d, const char *code)
{
    Lexer *lexer = d->lexer;
    // The text report as it comes, the common case: the position and the words, written in
    // one piece, nothing kept.
    Report *r = lexer->report;
    if ((!r || (r->format == ReportText && !r->keep)) && d->placed) {
        char line[1024];
        std::string_view text = d->Text();
        std::string_view file = OrEmpty(lexer->filename);
        if (text.size() + file.size() + 64 <= sizeof line) {
            char *p = line;
            auto put = [&p](std::string_view s) {
                memcpy(p, s.data(), s.size());
                p += s.size();
            };
            auto number = [&p](uint v) {
                char digits[12];
                int k = 0;
                do
                    digits[k++] = (char)('0' + v % 10);
                while ((v /= 10) != 0);
                while (k > 0)
                    *p++ = digits[--k];
            };
            if (lexer->opt.Emacs) {
                put(file);
                *p++ = ':';
                number(d->line);
                *p++ = ':';
                number(d->column);
                put(": ");
            } else {
                put("line ");
                number(d->line);
                put(" column ");
                number(d->column);
                put(" - ");
            }
            put(text);
            *p++ = '\n';
            WriteBytes(lexer->errout, line, (size_t)(p - line));
            return;
        }
    }
    Message m;
    std::string_view text = d->Text();
    m.severity = SeverityInfo;
    if (text.substr(0, 9) == "Warning: ") {
        m.severity = SeverityWarning;
        text.remove_prefix(9);
    } else if (text.substr(0, 7) == "Error: ") {
        m.severity = SeverityError;
        text.remove_prefix(7);
    }
    m.line = d->placed ? d->line : 0;
    m.column = d->placed ? d->column : 0;
    m.code = code;
    m.text.assign(text);
    m.file = OrEmpty(d->lexer->filename);
    EmitMessage(d->lexer, std::move(m));
}

// The HTML5 mode's checks: the warning is about an element of its tree, at the element's
// own line and column (the tree keeps no position of an attribute).
static const char *Html5CheckCode(uint code)
{
    static constexpr const char *codes[] = {"", "obsolete-element", "obsolete-attribute", "not-html-element"};
    static_assert(std::size(codes) == NotHtmlElement + 1, "one code per HTML5 check message");
    return code < std::size(codes) && code ? codes[code] : "html5-check";
}

static bool Html5Draft(Draft *d, uint line, uint column)
{
    ++d->lexer->warnings;
    if (!MessageShown(d->lexer, true))
        return false;
    d->line = line;
    d->column = column;
    d->placed = true;
    return true;
}

// The words of the findings in a URI attribute, the same in both modes; null for others.
static const char *UriWords(uint code)
{
    switch (code) {
    case BackslashInUri:
        return " URI reference contains backslash. Typo?";
    case FixedBackslash:
        return " converting backslash in URI to slash";
    case IllegalUri:
        return " improperly escaped URI reference";
    case EscapedIllegalUri:
        return " escaping malformed URI reference";
    case NewlineInUri:
        return " discarding newline in URI reference";
    default:
        return nullptr;
    }
}

void ReportHtml5Check(Lexer *lexer, uint line, uint column, uint code, std::string_view element,
                      std::string_view attribute)
{
    Draft d(lexer);
    if (!Html5Draft(&d, line, column))
        return;
    d.Append("Warning: <");
    d.Append(element);
    d.Append('>');
    switch (code) {
    case ObsoleteElement:
        d.Append(" is obsolete");
        break;
    case ObsoleteAttribute:
        d.Append(" attribute \"");
        d.Append(attribute);
        d.Append("\" is obsolete");
        break;
    case NotHtmlElement:
        d.Append(" is not an HTML element");
        break;
    default:
        break;
    }
    Emit(&d, Html5CheckCode(code));
}

// The words and codes are those ReportAttrError gives the same findings in the 2001 mode
// (case: html5/report-img-alt runs one page through both).
void ReportHtml5AttrError(Lexer *lexer, uint line, uint column, uint code, std::string_view element,
                          std::string_view attribute)
{
    Draft d(lexer);
    if (!Html5Draft(&d, line, column))
        return;
    d.Append("Warning: <");
    d.Append(element);
    d.Append('>');
    if (code == MissingAttribute) {
        d.Append(" lacks \"");
        d.Append(attribute);
        d.Append("\" attribute");
    } else if (const char *words = UriWords(code)) {
        d.Append(words);
    }
    Emit(&d, AttrMessageCode(code));
}

void ReportPosition(Lexer *lexer)
{
    if (lexer->opt.Emacs)
        zelno_out(lexer->errout, "%s:%d:%d: ", OrEmpty(lexer->filename), (int)lexer->lines, (int)lexer->columns);
    else
        zelno_out(lexer->errout, "line %d column %d - ", (int)lexer->lines, (int)lexer->columns);
}

void ReportTag(Lexer *lexer, Node *tag)
{
    Draft d(lexer);
    PutTag(&d, tag);
    WriteBytes(lexer->errout, d.Text().data(), d.Text().size());
}

static void PutTag(Draft *out, Node *tag)
{
    if (!tag)
        return;
    switch (tag->type) {
    case StartTag:
    case StartEndTag:
        Put(out, "<%s>", OrEmpty(tag->name));
        break;
    case EndTag:
        Put(out, "</%s>", OrEmpty(tag->name));
        break;
    case DocTypeNode:
        Put(out, "<!DOCTYPE>");
        break;
    case TextNode:
        Put(out, "plain text");
        break;
    default:
        if (tag->name)
            Put(out, "%s", tag->name);
        break;
    }
}

void ReportWarning(Lexer *lexer, Node *element, Node *node, uint code)
{
    Draft draft(lexer);
    Draft *out = &draft;

    if (code == UnexpectedEof)
        UseInputPosition(lexer);

    // A form end tag found out of place has already been counted as an error by BadForm;
    // every later discarded token of the document is then told as an error too.
    if (code == DiscardingUnexpected && lexer->badForm) {
        if (MessageShown(lexer, false)) {
            out->Place();
            Put(out, "Error: discarding unexpected ");
            PutTag(out, node);
            Emit(out, TagMessageCode(DiscardingUnexpected));
        }
        return;
    }

    ++lexer->warnings;
    if (!MessageShown(lexer, true))
        return;

    out->Place();
    const char *el = NameOf(element);
    const char *nd = NameOf(node);

    switch (code) {
    case MissingEndTag:
        Put(out, "Warning: missing </%s>", el);
        break;
    case MissingEndTagBefore:
        Put(out, "Warning: missing </%s> before ", el);
        PutTag(out, node);
        break;
    case DiscardingUnexpected:
        Put(out, "Warning: discarding unexpected ");
        PutTag(out, node);
        break;
    case NestedEmphasisCode:
        Put(out, "Warning: nested emphasis ");
        PutTag(out, node);
        break;
    case ReplacingUnexpected:
        Put(out, "Warning: replacing unexpected ");
        PutTag(out, node);
        Put(out, " by </%s>", el);
        break;
    case NotAllowedIn:
        Put(out, "Warning: ");
        PutTag(out, node);
        Put(out, " isn't allowed in <%s> elements", el);
        break;
    case MissingStartTag:
        Put(out, "Warning: missing <%s>", nd);
        break;
    case UnexpectedEndTag:
        Put(out, "Warning: unexpected </%s>", nd);
        if (element)
            Put(out, " in <%s>", el);
        break;
    case UsingBrInPlace:
        Put(out, "Warning: using <br> in place of ");
        PutTag(out, node);
        break;
    case InsertingImplicit:
        Put(out, "Warning: inserting implicit <%s>", nd);
        break;
    case MissingTitle:
        Put(out, "Warning: inserting missing 'title' element");
        break;
    case CantBeNested:
        Put(out, "Warning: ");
        PutTag(out, node);
        Put(out, " can't be nested");
        break;
    case ReplacingElement:
        if (element && element->tag && (element->tag->model & ModelObsolete))
            Put(out, "Warning: replacing obsolete element ");
        else
            Put(out, "Warning: replacing element ");
        PutTag(out, element);
        Put(out, " by ");
        PutTag(out, node);
        break;
    case NotApproved:
        Put(out, "Warning: ");
        PutTag(out, node);
        Put(out, " is not approved by Normex");
        if (NamedElement(node, "layer"))
            lexer->badLayout |= LayoutUsingLayer;
        else if (NamedElement(node, "spacer"))
            lexer->badLayout |= LayoutUsingSpacer;
        else if (NamedElement(node, "nobr"))
            lexer->badLayout |= LayoutUsingNobr;
        break;
    case TrimmingEmpty:
        Put(out, "Warning: trimming empty ");
        PutTag(out, element);
        break;
    case ProbablyEndTag:
        Put(out, "Warning: <%s> is probably intended as </%s>", nd, nd);
        break;
    case ShouldntBeNested:
        Put(out, "Warning: ");
        PutTag(out, element);
        Put(out, " shouldn't be nested");
        break;
    case NotInsideNoframes:
        Put(out, "Warning: ");
        PutTag(out, node);
        Put(out, " not inside 'noframes' element");
        break;
    case ContentAfterBody:
        Put(out, "Warning: content occurs after end of body");
        break;
    case DoctypeMismatch:
        Put(out, "Warning: HTML DOCTYPE doesn't match content");
        break;
    case AdjacentHyphens:
        Put(out, "Warning: adjacent hyphens within comment");
        break;
    case ExpectingDashDash:
        Put(out, "Warning: expecting -- or >");
        break;
    case XmlCommentDashes:
        Put(out, "Warning: XML comments can't contain --");
        break;
    case SlashLetterNotAllowed:
        Put(out, "Warning: '<' + '/' + letter not allowed here");
        break;
    case NamespaceMismatch:
        Put(out, "Warning: HTML namespace doesn't match content");
        break;
    case DoctypeAfterElements:
        Put(out, "Warning: <!DOCTYPE> isn't allowed after elements");
        break;
    case ExpectedHtmlPublic:
        Put(out, "Warning: expected \"html PUBLIC\" or \"html SYSTEM\"");
        break;
    case UnexpectedEof:
        Put(out, "Warning: unexpected end of file");
        PutTag(out, element);
        break;
    case KeywordsUpperCase:
        Put(out, "Warning: SYSTEM, PUBLIC, Normex, DTD, EN must be upper case");
        break;
    case TooManyElements:
        Put(out, "Warning: too many %s elements", nd);
        if (element)
            Put(out, " in <%s>", el);
        break;
    case UnescapedInPre:
        Put(out, "Warning: unescaped ");
        PutTag(out, node);
        Put(out, " in pre content");
        break;
    case NestedQ:
        Put(out, "Warning: nested q elements, possible typo.");
        break;
    case NotEmptyOrClosed:
        Put(out, "Warning: ");
        PutTag(out, element);
        Put(out, " element not empty or not closed");
        break;
    case NotReopened:
        Put(out, "Warning: not re-opening ");
        PutTag(out, node);
        Put(out, " nor the inline elements outside it: at most %u are re-opened in a block", MaxReopened);
        break;
    case UnwritableInScript:
        Put(out, "Warning: ");
        PutTag(out, element);
        Put(out, " holds characters that the output encoding cannot write: they are written as "
                 "\\uXXXX escapes, which JavaScript and JSON read as those characters");
        break;
    default: // the error-only codes and unknown numbers: position and line end only
        break;
    }
    Emit(out, TagMessageCode(code));
}

void ReportError(Lexer *lexer, Node *element, Node *node, uint code)
{
    Draft draft(lexer);
    Draft *out = &draft;

    ++lexer->errors;
    if (!MessageShown(lexer, false))
        return;

    out->Place();
    switch (code) {
    case UnexpectedEndTag:
        Put(out, "Error: unexpected </%s>", NameOf(node));
        if (element)
            Put(out, " in <%s>", NameOf(element));
        break;
    case MissingQuoteMark:
        Put(out, "Error: missing quote mark for attribute value");
        break;
    case RepeatedFrameset:
        Put(out, "Error: repeated FRAMESET element");
        break;
    case NotRecognized:
        Put(out, "Error: ");
        PutTag(out, node);
        Put(out, " is not recognized!");
        break;
    default:
        break;
    }
    Emit(out, TagMessageCode(code));
}

void ReportAttrError(Lexer *lexer, Node *node, AttrValue *av, uint code)
{
    Draft draft(lexer);
    Draft *out = &draft;
    const char *name = OrNull(av ? av->name : nullptr);
    const char *value = OrNull(av ? av->value : nullptr);

    if (code == EofInAttributes)
        UseInputPosition(lexer);

    if (code == UnexpectedGt) {
        ++lexer->errors;
        if (MessageShown(lexer, false)) {
            out->Place();
            Put(out, "Error: ");
            PutTag(out, node);
            Put(out, " missing '>' for end of tag");
            Emit(out, AttrMessageCode(UnexpectedGt));
        }
        return;
    }

    ++lexer->warnings;
    if (!MessageShown(lexer, true))
        return;

    out->Place();
    // Most attribute messages start with the element named as ReportTag names it.
    auto lead = [&] {
        Put(out, "Warning: ");
        PutTag(out, node);
    };

    switch (code) {
    case UnknownAttribute:
        Put(out, "Warning: unknown attribute \"%s\"", name);
        break;
    case MissingAttribute:
        lead();
        Put(out, " lacks \"%s\" attribute", name);
        break;
    case MissingAttrValue:
        lead();
        Put(out, " attribute \"%s\" lacks value", name);
        break;
    case BadAttrValue:
        lead();
        Put(out, " attribute \"%s\" has invalid value \"%s\"", name, value);
        break;
    case ProprietaryAttribute:
        lead();
        Put(out, " proprietary attribute \"%s\"", name);
        break;
    case ProprietaryAttrValue:
        lead();
        Put(out, " proprietary attribute value \"%s\"", value);
        break;
    case RepeatedAttribute:
        lead();
        Put(out, " dropping value \"%s\" for repeated attribute \"%s\"", value, name);
        break;
    case MissingImageMap:
        lead();
        Put(out, " should use client-side image map");
        lexer->badAccess |= AccessMissingImageMap;
        break;
    case XmlAttributeValue:
        lead();
        Put(out, " has XML attribute \"%s\"", name);
        break;
    case UnexpectedQuote:
        lead();
        Put(out, " unexpected or duplicate quote mark");
        break;
    case MissingTrailingQuote:
        lead();
        Put(out, " attribute with missing trailing quote mark");
        break;
    case IdNameMismatch:
        lead();
        Put(out, " id and name attribute value mismatch");
        break;
    case BackslashInUri:
    case FixedBackslash:
    case IllegalUri:
    case EscapedIllegalUri:
    case NewlineInUri:
        lead();
        Put(out, "%s", UriWords(code));
        break;
    case AnchorNotUnique:
        lead();
        Put(out, " Anchor \"%s\" already defined", value);
        break;
    case EntityInId:
        Put(out, "Warning: No entities allowed in id attribute, discarding \"&\"");
        break;
    case JoiningAttribute:
        lead();
        Put(out, " joining values of repeated attribute \"%s\"", name);
        break;
    case UnexpectedEquals:
        lead();
        Put(out, " unexpected '=', expected attribute name");
        break;
    case NotXmlAttrName:
        lead();
        Put(out, " attribute \"%s\" dropped: XML output cannot hold that name", name);
        break;
    case EofInAttributes:
        Put(out, "Warning: end of file while parsing attributes");
        break;
    default:
        break;
    }
    Emit(out, AttrMessageCode(code));
}

void ReportMissingAttr(Lexer *lexer, Node *node, const char *name)
{
    // Builds a throwaway attribute that carries just the name, so that the counting, the gate and
    // the wording stay in ReportAttrError. It can be freed right after the call because nothing
    // there keeps a pointer to it.
    AttrValue *av = NewAttributeEx(name, nullptr);
    ReportAttrError(lexer, node, av, MissingAttribute);
    FreeAttribute(av);
}

void ReportEntityError(Lexer *lexer, uint code, const char *entity)
{
    Draft draft(lexer);
    Draft *out = &draft;
    const char *text = OrNull(entity);

    ++lexer->warnings;
    if (!MessageShown(lexer, true))
        return;

    out->Place();
    switch (code) {
    case MissingSemicolon:
        Put(out, "Warning: entity \"%s\" doesn't end in ';'", text);
        break;
    case MissingSemicolonNcr:
        Put(out, "Warning: numeric character reference \"%s\" doesn't end in ';'", text);
        break;
    case UnknownEntity:
        Put(out, "Warning: unescaped & or unknown entity \"%s\"", text);
        break;
    case UnescapedAmpersand:
        Put(out, "Warning: unescaped & which should be written as &amp;");
        break;
    case AposUndefined:
        Put(out, "Warning: named entity &apos; only defined in XML/XHTML");
        break;
    default:
        break;
    }
    Emit(out, EntityMessageCode(code));
}

void ReportEncodingError(Lexer *lexer, uint code, uint c)
{
    Draft draft(lexer);
    Draft *out = &draft;
    // Bit 0 tells what became of the character; the rest selects the text.
    const char *action = (code & 1) ? "discarding" : "replacing";
    char number[32];

    ++lexer->warnings;
    if (!MessageShown(lexer, true))
        return;

    out->Place();
    switch (code & ~1u) {
    case VendorSpecificChars:
        snprintf(number, sizeof number, "%u", c);
        Put(out, "Warning: %s invalid character code %s", action, number);
        lexer->badChars |= CharsVendorSpecific;
        break;
    case InvalidSgmlChars:
        snprintf(number, sizeof number, "%u", c);
        Put(out, "Warning: %s invalid character code %s", action, number);
        lexer->badChars |= CharsInvalidSgml;
        break;
    case InvalidUtf8:
        snprintf(number, sizeof number, "U+%04lX", (unsigned long)c);
        Put(out, "Warning: %s invalid UTF-8 bytes (char. code %s)", action, number);
        lexer->badChars |= CharsInvalidUtf8;
        break;
    case InvalidNcr:
        snprintf(number, sizeof number, "%u", c);
        Put(out, "Warning: %s invalid numeric character reference %s", action, number);
        lexer->badChars |= CharsInvalidNcr;
        break;
    default:
        break;
    }
    Emit(out, EncodingMessageCode(code & ~1u));
}

// A document that names an encoding zelno cannot decode is read and written as raw bytes;
// the one warning says so, at the declaration.
void ReportUnreadableEncoding(Lexer *lexer, const char *name)
{
    ++lexer->warnings;
    if (!MessageShown(lexer, true))
        return;
    Draft draft(lexer);
    Draft *out = &draft;
    out->Place();
    Put(out, "Warning: encoding \"%s\" is not supported, its bytes are passed through unchanged", OrEmpty(name));
    Emit(out, "unsupported-encoding");
}

void ReportUndecodable(Lexer *lexer, const char *name, const unsigned char *bytes, int n)
{
    ++lexer->warnings;
    if (!MessageShown(lexer, true))
        return;
    Draft draft(lexer);
    Draft *out = &draft;
    out->Place();
    char shown[32] = "";
    size_t used = 0;
    for (int i = 0; i < n && i < 4; ++i)
        used += (size_t)snprintf(shown + used, sizeof shown - used, "%s0x%02X", i ? " " : "", bytes[i]);
    Put(out, "Warning: replacing bytes %s%s not allowed in %s by U+FFFD", shown, n > 4 ? " ..." : "", OrEmpty(name));
    Emit(out, "invalid-bytes");
}

// ---- banners, counts and advice ----


void HelloMessage(FILE *errout, const char *date, const char *filename)
{
    // The literal name "stdin" marks console input, so a file of that name gets the same wording.
    // A null name counts as empty and is shown as a pair of quotes with nothing between them.
    if (wstrcmp(OrEmpty(filename), "stdin") == 0)
        zelno_out(errout, "\nHTML Zelno (vers %s; built on %s, at %s)\nParsing console input (stdin)\n",
                  OrEmpty(date), __DATE__, __TIME__);
    else
        zelno_out(errout, "\nHTML Zelno (vers %s; built on %s, at %s)\nParsing \"%s\"\n", OrEmpty(date),
                  __DATE__, __TIME__, OrEmpty(filename));
}

void ShowVersion(FILE *fp)
{
    zelno_out(fp, "\nHTML Zelno (release date: %s; built on %s, at %s)\n", release_date, __DATE__, __TIME__);
    zelno_out(fp, "See the README for details of HTML Zelno.\n");
}

// Tells what the DOCTYPE claims and what the content looks like, one line each. Without a DOCTYPE
// node only the second line appears.
void ReportVersion(FILE *errout, Lexer *lexer, const char *filename, Node *doctype)
{
    const char *label = OrEmpty(filename);

    // The version is found first: finding it may report that the DOCTYPE does not match
    // the content, and that message must not break into the lines below.
    const char *vers = HTMLVersionName(lexer);

    if (doctype) {
        zelno_out(errout, "\n%s: Doctype given is \"", label);
        // Write what lies between the first and the second double quote, each character
        // as one byte.
        int quotes = 0;
        // The node's text is the range from textStart up to, but not including, textEnd in the
        // lexer's buffer. For html PUBLIC "-//W3C//DTD HTML 4.01//EN" followed by a second quoted
        // string, only -//W3C//DTD HTML 4.01//EN is written. Text without quotes leaves the
        // printed pair empty.
        for (uint i = doctype->textStart; i < doctype->textEnd; ++i) {
            uint c = lexer->buffer[i];
            // A byte above 0x7F begins a UTF-8 sequence, which is decoded as a whole so that its
            // later bytes are not taken for characters. A failed decoding is replaced by U+FFFD.
            if (c > 0x7F) {
                int count = 0;
                if (DecodeUTF8BytesToChar(&c, c, lexer->buffer + i + 1, nullptr, nullptr, &count) != 0)
                    c = 0xFFFD;
                // count includes the first byte. For a three-byte sequence i moves on by 2 here
                // and by 1 in the loop header, which lands on the next character.
                if (count > 1)
                    i += (uint)(count - 1);
            }
            if (c == '"') {
                // The first quote switches printing on and the second ends the loop, so neither
                // quote is printed from the text; the pair around the result comes from the fixed
                // strings.
                if (++quotes == 2)
                    break;
            } else if (quotes == 1) {
                zelno_out(errout, "%c", (char)c);
            }
        }
        zelno_out(errout, "\"");
    }

    // A null version name means that no known version was found for the content, which is told as
    // proprietary HTML.
    zelno_out(errout, "\n%s: Document content looks like %s\n", label, vers ? vers : "HTML proprietary");
}

void ReportNumWarnings(FILE *errout, Lexer *lexer)
{
    if (lexer->warnings > 0 || lexer->errors > 0) {
        zelno_out(errout, "%d %s, %d %s were found!", (int)lexer->warnings,
                  lexer->warnings == 1 ? "warning" : "warnings", (int)lexer->errors,
                  lexer->errors == 1 ? "error" : "errors");
        if (lexer->errors > (uint)lexer->opt.ShowErrors || !lexer->opt.ShowWarnings)
            zelno_out(errout, " Not all warnings/errors were shown.\n\n");
        else
            zelno_out(errout, "\n\n");
    } else {
        zelno_out(errout, "No warnings or errors were found.\n\n");
    }
}

void NeedsAuthorIntervention(FILE *errout)
{
    zelno_out(errout, "This document has errors that must be fixed before\n");
    zelno_out(errout, "using HTML Zelno to generate a tidied up version.\n\n");
}

void MissingBody(FILE *errout)
{
    zelno_out(errout, "Can't create slides - document is missing a body element.\n");
}

void ReportNumberOfSlides(FILE *errout, int count) { zelno_out(errout, "%d Slides found\n", count); }

void UnknownOption(FILE *errout, char c)
{
    zelno_out(errout, "unrecognized option -%c use -help to list options\n", c);
    fflush(errout);
}

void UnknownFile(FILE *errout, const char *program, const char *file)
{
    zelno_out(errout, "%s: can't open file \"%s\"\n", OrEmpty(program), OrEmpty(file));
}

void UnreadableFile(FILE *errout, const char *program, const char *file)
{
    zelno_out(errout, "%s: can't read file \"%s\"\n", OrEmpty(program), OrEmpty(file));
}

void GeneralInfo(FILE *errout)
{
    // The counts or the advice before it already end with an empty line.
    zelno_out(errout, "The HTML 4.01 specification is published at https://www.w3.org/TR/html401/\n");
    zelno_out(errout, "and the Cascading Style Sheets specifications at https://www.w3.org/Style/CSS/\n");
    zelno_out(errout, "For the HTML Zelno home page see the README.\n");
    zelno_out(errout, "To report problems with HTML Zelno see the README.\n\n");
}

// Writes every line of a paragraph in turn.
template <size_t N> static void Paragraph(FILE *out, const char *const (&lines)[N])
{
    // The array length is deduced from the argument, so lines can be added to a text without
    // adjusting a count. Each line is passed as an argument rather than as the format, so a
    // percent sign in it would be printed as it is.
    for (const char *line : lines)
        zelno_out(out, "%s", line);
}

// Gives the word that fills the encoding slot in the advice. otherwise must read well in the
// caller's sentence, for instance "specified" before "character encoding".
static const char *EncodingLabel(int encoding, const char *otherwise)
{
    if (encoding == WIN1252)
        return "Windows-1252";
    if (encoding == MACROMAN)
        return "MacRoman";
    return otherwise;
}

void ErrorSummary(Lexer *lexer)
{
    FILE *out = lexer->errout;

    // Frames with a noframes section, or noframes alone, need no advice.
    if (lexer->badAccess & (AccessUsingFrames | AccessUsingNoframes)) {
        if (!((lexer->badAccess & AccessUsingFrames) && !(lexer->badAccess & AccessUsingNoframes)))
            lexer->badAccess &= ~(AccessUsingFrames | AccessUsingNoframes);
    }

    if (lexer->badChars & CharsVendorSpecific) {
        int encoding = lexer->input ? lexer->input->encoding : lexer->opt.inCharEncoding;
        zelno_out(out, "It is unlikely that vendor-specific, system-dependent encodings\n");
        zelno_out(out, "work widely enough on the World Wide Web; you should avoid using the \n");
        zelno_out(out, "%s character encoding, instead you are recommended to\n",
                  EncodingLabel(encoding, "specified"));
        zelno_out(out, "use named entities, e.g. &trade;.\n\n");
    }

    if (lexer->badChars & (CharsInvalidSgml | CharsInvalidNcr)) {
        zelno_out(out, "Character codes 128 to 159 (U+0080 to U+009F) are not allowed in HTML;\n");
        zelno_out(out, "even if they were, they would likely be unprintable control characters.\n");
        zelno_out(out, "Zelno assumed you wanted to refer to a character with the same byte value in the \n");
        zelno_out(out, "%s encoding and replaced that reference with the Unicode equivalent.\n\n",
                  EncodingLabel(lexer->opt.ReplacementCharEncoding, "default"));
    }

    if (lexer->badChars & CharsInvalidUtf8) {
        static const char *const text[] = {
            "Character codes for UTF-8 must be in the range: U+0000 to U+10FFFF.\n",
            "The definition of UTF-8 in Annex D of ISO/IEC 10646-1:2000 also\n",
            "allows for the use of five- and six-byte sequences to encode\n",
            "characters that are outside the range of the Unicode character set;\n",
            "those five- and six-byte sequences are illegal for the use of\n",
            "UTF-8 as a transformation of Unicode characters. ISO/IEC 10646\n",
            "does not allow mapping of unpaired surrogates, nor U+FFFE and U+FFFF\n",
            "(but it does allow other noncharacters). For more information please refer to\n",
            "https://www.unicode.org/ and https://www.rfc-editor.org/rfc/rfc3629\n",
            "\n",
        };
        Paragraph(out, text);
    }

    if (lexer->badChars & CharsInvalidUri) {
        static const char *const text[] = {
            "URIs must be properly escaped, they must not contain unescaped\n",
            "characters below U+0021 including the space character and not\n",
            "above U+007E. Zelno escapes the URI for you as recommended by\n",
            "HTML 4.01 section B.2.1 and XML 1.0 section 4.2.2. Some user agents\n",
            "use another algorithm to escape such URIs and some server-sided\n",
            "scripts depend on that. If you want to depend on that, you must\n",
            "escape the URI by your own. For more information please refer to\n",
            "https://www.rfc-editor.org/rfc/rfc3986\n",
            "\n",
        };
        Paragraph(out, text);
    }

    if (lexer->badForm) {
        static const char *const text[] = {
            "You may need to move one or both of the <form> and </form>\n",
            "tags. HTML elements should be properly nested and form elements\n",
            "are no exception. For instance you should not place the <form>\n",
            "in one table cell and the </form> in another. If the <form> is\n",
            "placed before a table, the </form> cannot be placed inside the\n",
            "table! Note that one form can't be nested inside another!\n\n",
        };
        Paragraph(out, text);
    }

    if (lexer->badAccess) {
        if (lexer->badAccess & AccessMissingSummary) {
            static const char *const text[] = {
                "The table summary attribute should be used to describe\n",
                "the table structure. It is very helpful for people using\n",
                "non-visual browsers. The scope and headers attributes for\n",
                "table cells are useful for specifying which headers apply\n",
                "to each table cell, enabling non-visual browsers to provide\n",
                "a meaningful context for each cell.\n\n",
            };
            Paragraph(out, text);
        }
        if (lexer->badAccess & AccessMissingImageAlt) {
            static const char *const text[] = {
                "The alt attribute should be used to give a short description\n",
                "of an image; longer descriptions should be given with the\n",
                "longdesc attribute which takes a URL linked to the description.\n",
                "These measures are needed for people using non-graphical browsers.\n\n",
            };
            Paragraph(out, text);
        }
        if (lexer->badAccess & AccessMissingImageMap) {
            static const char *const text[] = {
                "Use client-side image maps in preference to server-side image\n",
                "maps as the latter are inaccessible to people using non-\n",
                "graphical browsers. In addition, client-side maps are easier\n",
                "to set up and provide immediate feedback to users.\n\n",
            };
            Paragraph(out, text);
        }
        if (lexer->badAccess & AccessMissingLinkAlt) {
            static const char *const text[] = {
                "For hypertext links defined using a client-side image map, you\n",
                "need to use the alt attribute to provide a textual description\n",
                "of the link for people using non-graphical browsers.\n\n",
            };
            Paragraph(out, text);
        }
        if ((lexer->badAccess & AccessUsingFrames) && !(lexer->badAccess & AccessUsingNoframes)) {
            static const char *const text[] = {
                "Pages designed using frames presents problems for\n",
                "people who are either blind or using a browser that\n",
                "doesn't support frames. A frames-based page should always\n",
                "include an alternative layout inside a NOFRAMES element.\n\n",
            };
            Paragraph(out, text);
        }
        zelno_out(out, "For further advice on how to make your pages accessible\n");
        zelno_out(out, "see \"%s\". You may also want to try\n", "https://www.w3.org/WAI/");
        zelno_out(out, "\"%s\" which is a free Web-based\n", "https://www.w3.org/WAI/test-evaluate/tools/list/");
        zelno_out(out, "service for checking URLs for accessibility.\n\n");
    }

    if (lexer->badLayout) {
        if (lexer->badLayout & LayoutUsingLayer) {
            static const char *const text[] = {
                "The Cascading Style Sheets (CSS) Positioning mechanism\n",
                "is recommended in preference to the proprietary <LAYER>\n",
                "element due to limited vendor support for LAYER.\n\n",
            };
            Paragraph(out, text);
        }
        if (lexer->badLayout & LayoutUsingSpacer) {
            static const char *const text[] = {
                "You are recommended to use CSS for controlling white\n",
                "space (e.g. for indentation, margins and line spacing).\n",
                "The proprietary <SPACER> element has limited vendor support.\n\n",
            };
            Paragraph(out, text);
        }
        if (lexer->badLayout & LayoutUsingFont) {
            static const char *const text[] = {
                "You are recommended to use CSS to specify the font and\n",
                "properties such as its size and color. This will reduce\n",
                "the size of HTML files and make them easier to maintain\n",
                "compared with using <FONT> elements.\n\n",
            };
            Paragraph(out, text);
        }
        if (lexer->badLayout & LayoutUsingNobr) {
            static const char *const text[] = {
                "You are recommended to use CSS to control line wrapping.\n",
                "Use \"white-space: nowrap\" to inhibit wrapping in place\n",
                "of inserting <NOBR>...</NOBR> into the markup.\n\n",
            };
            Paragraph(out, text);
        }
        if (lexer->badLayout & LayoutUsingBody)
            zelno_out(out, "You are recommended to use CSS to specify page and link colors\n");
    }
}

void HelpText(FILE *out, const char *prog)
{
    fflush(nullptr); // the messages before it come first
    static const char *const options[] = {
        "Processing directives\n",
        "---------------------\n",
        "  -indent  or -i    to indent element content\n",
        "  -omit    or -o    to omit optional end tags\n",
        "  -wrap <column>    to wrap text at the specified <column> (default is 68)\n",
        "  -upper   or -u    to force tags to upper case (default is lower case)\n",
        "  -clean   or -c    to replace FONT, NOBR and CENTER tags by CSS\n",
        "  -bare    or -b    to strip out smart quotes and em dashes, etc.\n",
        "  -numeric or -n    to output numeric rather than named entities\n",
        "  -errors  or -e    to only show errors\n",
        "  -quiet   or -q    to suppress nonessential output\n",
        "  -xml              to specify the input is well formed XML\n",
        "  -asxml            to convert HTML to well formed XHTML\n",
        "  -asxhtml          to convert HTML to well formed XHTML\n",
        "  -ashtml           to force XHTML to well formed HTML\n",
        "  -slides           to burst into slides on H2 elements\n",
        "\n",
        "Character encodings\n",
        "-------------------\n",
        "  -raw              to output values above 127 without conversion to entities\n",
        "  -ascii            to use US-ASCII for output, ISO-8859-1 for input\n",
        "  -latin1           to use ISO-8859-1 for both input and output\n",
        "  -iso2022          to use ISO-2022 for both input and output\n",
        "  -utf8             to use UTF-8 for both input and output\n",
        "  -mac              to use MacRoman for input, US-ASCII for output\n",
        "  -win1252          to use Windows-1252 for input, US-ASCII for output\n",
        "\n",
        "File manipulation\n",
        "-----------------\n",
        "  -config <file>    to set configuration options from the specified <file>\n",
        "  -f      <file>    to write errors to the specified <file>\n",
        "  -modify or -m     to modify the original input files\n",
        "\n",
        "Miscellaneous\n",
        "-------------\n",
        "  -version  or -v   to show the version of Zelno\n",
        "  -help, -h or -?   to list the command line options\n",
        "  -help-config      to list all configuration options\n",
        "  -show-config      to list the current configuration settings\n",
        "\n",
        "You can also use --blah for any configuration option blah\n",
        "\n",
        "Input/Output default to stdin/stdout respectively\n",
        "Single letter options apart from -f may be combined\n",
        "as in:  zelno -f errs.txt -imu foo.html\n",
        "Without an encoding option, each document's byte-order mark, XML\n",
        "declaration or meta charset (else its bytes) sets the input encoding\n",
        "Pages that begin with <!DOCTYPE html> are read, repaired and written\n",
        "by the HTML5 rules, as a browser reads them (--html5 auto|yes|no)\n",
        "For more information on HTML see https://www.w3.org/TR/html401/\n",
        "\n",
    };

    zelno_out(out, "%s [option...] [file...]\n", OrEmpty(prog));
    zelno_out(out, "Utility to clean up and pretty print HTML/XHTML/XML\n");
    zelno_out(out, "See the README for the HTML Zelno home page\n");
    zelno_out(out, "\n");
    zelno_out(out, "Options for HTML Zelno released on %s:\n", release_date);
    zelno_out(out, "\n");
    Paragraph(out, options);
}
