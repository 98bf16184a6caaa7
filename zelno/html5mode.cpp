// html5mode.cpp - the HTML5 mode of a document: whether it is on (html5 auto finds the
// DOCTYPE of today's pages), the document's encoding decided and its bytes decoded to
// UTF-8 as a browser decodes them, the parse, its errors as zelno's messages, and the text
// it prints (the tree written back as HTML in the output encoding, or the tree itself in
// the conformance suite's form).
//
// The encoding, when the user named none, is decided by the HTML5 rules ("Determining the
// character encoding"), not by the 2001 rules' detection, which the driver leaves out for
// these pages: a byte-order mark; else the prescan of the first 1024 bytes for a meta
// charset; else UTF-8 for bytes that are all well-formed UTF-8 and windows-1252 for any
// others. The last two are tentative: when the parsed tree holds a meta that declares
// another encoding (one past the first 1024 bytes, say), the page is read again from its
// start in that one, as "change the encoding" does, and only the second parse's errors are
// reported. zelno reads UTF-8, windows-1252 (which the labels of ISO-8859-1 and US-ASCII
// also name) and macintosh itself, and the standard's legacy encodings through iconv
// (Shift_JIS, EUC-KR, gb18030, Big5, KOI8-R, ISO-8859-2, ...: written back in the same
// encoding unless an output encoding is named); a page in any other encoding (only
// ISO-2022-JP is left) is read as the bytes stand (raw, each byte the character of its
// value, written back as the same byte), with one warning at the declaration that names
// the encoding.
//
// Choices made here:
//   - A page with a UTF-16 byte-order mark is decoded as UTF-16 (unpaired surrogates and
//     an odd last byte become U+FFFD) and written in UTF-8 (ASCII when it holds nothing
//     else), without a byte-order mark unless one is asked for: zelno writes no UTF-16,
//     and its raw bytes, every other one 0, would come out as a page of nothing but text.
//     html5 auto finds its DOCTYPE too. A UTF-16 label in a meta reads as UTF-8, as the
//     standard says.
//   - The output is in the encoding the user named; otherwise in the one the page was read
//     in (UTF-8 stays UTF-8, Latin-1 and Windows-1252 are written as Windows-1252, which
//     is how browsers read both), and a page that declared nothing and held no byte past
//     ASCII (nor a NUL, which the parser makes U+FFFD in a script, a comment or an
//     attribute, where ASCII could write it only as a reference that means nothing there)
//     is written in ASCII. A character the output encoding cannot hold is written as
//     a numeric reference, also inside script and style, where a reference means the
//     characters themselves; such a page is better written in UTF-8 (-utf8).
//   - Every parse error of the HTML5 rules is a warning: the parse always recovers.
#include "zelno.h"

#include "html5/checks.h"
#include "html5/clean.h"
#include "html5/prescan.h"
#include "html5/pretty.h"
#include "html5/serialize.h"
#include "html5/serialize_xml.h"
#include "html5/treebuilder.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

inline bool Space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool StartsWithWord(const unsigned char *p, const unsigned char *end, const char *word)
{
    size_t n = strlen(word);
    if ((size_t)(end - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if ((p[i] | 0x20) != (unsigned char)word[i])
            return false;
    return true;
}

} // namespace

// A page whose first markup, after a byte-order mark, white space and comments, is
// <!DOCTYPE html> (any case) without a public identifier, or with only the system
// identifier about:legacy-compat. Only the bytes the reader holds at the start are looked
// at (at least the first kilobyte): comments running past them leave the 2001 rules on.
// After a UTF-16 mark the characters are looked at, which the 2001 rules cannot read.
bool DeclaresHtml5(const unsigned char *p, int len)
{
    if (len >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        // Each character below 0x80 as its byte, any other as a byte that starts nothing.
        bool bigEndian = p[0] == 0xFE;
        std::string narrow;
        for (int i = 2; i + 1 < len; i += 2) {
            uint unit = bigEndian ? (uint)p[i] << 8 | p[i + 1] : (uint)p[i + 1] << 8 | p[i];
            narrow.push_back(unit < 0x80 ? (char)unit : (char)0x80);
        }
        return DeclaresHtml5((const unsigned char *)narrow.data(), (int)narrow.size());
    }
    const unsigned char *end = p + len;
    if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    for (;;) {
        while (p < end && Space(*p))
            ++p;
        if (!StartsWithWord(p, end, "<!--"))
            break;
        const unsigned char *close = nullptr;
        for (const unsigned char *q = p + 4; q + 3 <= end; ++q)
            if (q[0] == '-' && q[1] == '-' && q[2] == '>') {
                close = q;
                break;
            }
        if (!close)
            return false;
        p = close + 3;
    }
    if (!StartsWithWord(p, end, "<!doctype"))
        return false;
    p += 9;
    if (p == end || !Space(*p))
        return false;
    while (p < end && Space(*p))
        ++p;
    if (!StartsWithWord(p, end, "html"))
        return false;
    p += 4;
    if (p < end && !Space(*p) && *p != '>')
        return false;
    while (p < end && Space(*p))
        ++p;
    if (p < end && *p == '>')
        return true;
    if (!StartsWithWord(p, end, "system"))
        return false;
    p += 6;
    while (p < end && Space(*p))
        ++p;
    if (p == end || (*p != '"' && *p != '\''))
        return false;
    unsigned char quote = *p++;
    if (!StartsWithWord(p, end, "about:legacy-compat"))
        return false;
    p += 19;
    if (p == end || *p != quote)
        return false;
    ++p;
    while (p < end && Space(*p))
        ++p;
    return p < end && *p == '>';
}

// What only the 2001 rules do: wrapping the body's bare text (and a block's) in paragraphs.
// Asked for, it keeps html5 auto to the 2001 rules; --html5 yes leaves the HTML5 tree as
// it stands. The printing settings (html5/pretty.h), the XML output, the clean-ups and
// slides the HTML5 mode does itself.
bool Wants2001Printer(const Options *opt)
{
    return opt->EncloseBodyText ||
           opt->EncloseBlockText;
}

namespace {

void PutUtf8(std::string *out, uint c)
{
    unsigned char buf[4];
    int n = 0;
    if (EncodeCharToUTF8Bytes(c, buf, nullptr, nullptr, &n) != 0) {
        out->append("\xEF\xBF\xBD");
        return;
    }
    out->append((const char *)buf, (size_t)n);
}

// The length of a well-formed UTF-8 sequence at p (1 to 4; noncharacters included), or 0
// for a byte that begins none: such a byte, with the bytes of the broken sequence it
// starts, becomes one U+FFFD, as the Encoding Standard decodes.
size_t Utf8Length(const unsigned char *p, const unsigned char *end, size_t *broken)
{
    unsigned b = p[0];
    size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        *broken = 1;
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if (p + i >= end || p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) {
            *broken = i;
            return 0;
        }
    }
    return n;
}

// The length of the run of bytes below 0x80 at p, eight at a time.
size_t AsciiRun(const unsigned char *p, const unsigned char *end)
{
    const unsigned char *q = p;
    while (end - q >= 8) {
        uint64_t w;
        memcpy(&w, q, 8);
        if (w & 0x8080808080808080ull)
            break;
        q += 8;
    }
    while (q < end && *q < 0x80)
        ++q;
    return (size_t)(q - p);
}

bool WholeIsUtf8(const std::string &bytes)
{
    const unsigned char *p = (const unsigned char *)bytes.data(), *end = p + bytes.size();
    for (;;) {
        p += AsciiRun(p, end);
        if (p == end)
            return true;
        size_t broken = 0, n = Utf8Length(p, end, &broken);
        if (!n)
            return false;
        p += n;
    }
}


// Encodings beyond zelno's own that a page is decoded from: those of a UTF-16 mark.
constexpr int Utf16LE = -1, Utf16BE = -2;

// The encoding zelno reads a page in the standard's encoding `name` as; RAW for one it
// cannot read.
int ReadableAs(std::string_view name)
{
    if (name == "UTF-16LE")
        return Utf16LE;
    if (name == "UTF-16BE")
        return Utf16BE;
    int encoding = EncodingNamed(name);
    if (encoding == UTF8 || encoding == WIN1252 || encoding == MACROMAN)
        return encoding;
    if (IsLegacyEncoding(encoding) && LegacyReadable(encoding))
        return encoding; // decoded through iconv
    return RAW;
}

// UTF-16 bytes after their mark, as the Encoding Standard's decoder reads them.
void DecodeUtf16(const unsigned char *p, const unsigned char *end, bool bigEndian, std::string *out)
{
    out->reserve((size_t)(end - p));
    uint lead = 0;
    for (; end - p >= 2; p += 2) {
        uint unit = bigEndian ? (uint)p[0] << 8 | p[1] : (uint)p[1] << 8 | p[0];
        if (lead) {
            uint first = lead;
            lead = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                PutUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            out->append("\xEF\xBF\xBD"); // and the unit is read on its own
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            lead = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            out->append("\xEF\xBF\xBD");
        else if (unit < 0x80)
            out->push_back((char)unit);
        else
            PutUtf8(out, unit);
    }
    if (lead || p < end)
        out->append("\xEF\xBF\xBD");
}

// The page's bytes as the characters a browser reads them as, in UTF-8. Well-formed UTF-8
// without a byte-order mark is taken as it stands, without a copy: *bytes is then left
// empty.
void Decode(std::string *bytes, int encoding, std::string *out, std::vector<LegacyRefusal> *refused)
{
    const unsigned char *p = (const unsigned char *)bytes->data(), *end = p + bytes->size();
    if (IsLegacyEncoding(encoding)) {
        DecodeLegacyText(encoding, p, bytes->size(), out, refused);
        return;
    }
    if (encoding == Utf16LE || encoding == Utf16BE) {
        DecodeUtf16(p + 2, end, encoding == Utf16BE, out); // after the mark, which decided
        return;
    }
    if (encoding == UTF8) {
        bool bom = end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
        if (!bom && WholeIsUtf8(*bytes)) {
            out->swap(*bytes);
            return;
        }
        out->reserve(bytes->size());
        if (bom)
            p += 3;
        while (p < end) {
            const unsigned char *run = p;
            size_t broken = 0, n;
            for (;;) {
                p += AsciiRun(p, end);
                if (p == end || (n = Utf8Length(p, end, &broken)) == 0)
                    break;
                p += n;
            }
            out->append((const char *)run, (size_t)(p - run));
            if (p < end) {
                out->append("\xEF\xBF\xBD");
                p += broken;
            }
        }
        return;
    }
    out->reserve(bytes->size() + bytes->size() / 8);
    while (p < end) {
        size_t run = AsciiRun(p, end);
        out->append((const char *)p, run);
        p += run;
        if (p == end)
            break;
        uint c = *p++;
        if (encoding == MACROMAN)
            c = (uint)DecodeMacRoman((int)c);
        else if ((encoding == LATIN1 || encoding == WIN1252) && c <= 0x9F && Win2Unicode[c - 0x80])
            c = Win2Unicode[c - 0x80];
        PutUtf8(out, c);
    }
}

bool Holds(int encoding, uint c)
{
    switch (encoding) {
    case UTF8:
        return true;
    case ASCII:
        return c < 0x80;
    case LATIN1:
    case RAW:
    case ISO2022:
        return c < 0x100;
    case WIN1252:
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            return true;
        for (uint i = 0; i < 32; ++i)
            if (Win2Unicode[i] == c)
                return true;
        return false;
    case MACROMAN:
        if (c < 0x80)
            return true;
        for (uint i = 0; i < 128; ++i)
            if (Mac2Unicode[i] == c)
                return true;
        return false;
    default:
        return c < 0x80;
    }
}

// UTF-8 text into the sink in its encoding: runs of ASCII copied, every other character
// through the encoder, or as a reference where the encoding cannot hold it: by its name
// where HTML has one for it, unless `numeric`.
void Write(OutputSink *out, std::string_view text, bool numeric)
{
    if (out->encoding == UTF8) {
        SinkWrite(out, text.data(), text.size());
        return;
    }
    if (IsLegacyEncoding(out->encoding)) {
        SinkWriteUTF8(out, (const unsigned char *)text.data(), text.size());
        return;
    }
    const unsigned char *p = (const unsigned char *)text.data();
    SinkWriteRuns(out, p, p + text.size(), [out, numeric](uint c) {
        if (Holds(out->encoding, c)) {
            outc(c, out);
            return;
        }
        char ref[40];
        const char *name = numeric ? nullptr : EntityName(c);
        int n = name ? snprintf(ref, sizeof ref, "&%s;", name) : snprintf(ref, sizeof ref, "&#%u;", c);
        SinkWrite(out, ref, (size_t)n);
    });
}

} // namespace

int Html5OutputEncoding(const Options *opt, int readAs, bool sawNonAscii)
{
    // An encoding the user named decides (an output encoding named alone too: before, it
    // counted only for a page read in a legacy encoding). case: html5/output-encoding-named
    if (opt->InputEncodingChosen || opt->OutputEncodingChosen)
        return opt->outCharEncoding;
    switch (readAs) {
    case UTF8:
        return sawNonAscii ? UTF8 : ASCII;
    case LATIN1:
    case WIN1252:
        return WIN1252;
    default:
        return IsLegacyEncoding(readAs) ? LegacyWriteBack(readAs) : readAs;
    }
}

// The page the HTML5 rules built, kept until it is printed.
struct Html5Page {
    html5::Document doc;
    const html5::Node *top = nullptr;
};

namespace {

// The name a page's declaration gives the output encoding; null where any declaration reads
// the output the same (ASCII) or the bytes stand as they came (raw).
const char *DeclaredNameOf(int encoding)
{
    switch (encoding) {
    case UTF8: return "utf-8";
    case LATIN1: case WIN1252: return "windows-1252"; // how a browser reads either
    case MACROMAN: return "macintosh";
    case ISO2022: return "iso-2022-jp";
    default: return IsLegacyEncoding(encoding) ? LegacyEncodingName(encoding) : nullptr;
    }
}

} // namespace

// A page written in another encoding than its meta declares (one named with
// --output-encoding, or UTF-8 for a UTF-16 page) would be read by that meta: the first
// declaring meta, the one a browser goes by, is made to name the output's encoding.
// case: html5/encoding-declaration-follows-output
void DeclareHtml5OutputEncoding(Html5Page *page, int encoding)
{
    const char *name = DeclaredNameOf(encoding);
    const html5::Node *found = nullptr;
    std::string_view declared = name ? html5::EncodingDeclaredInTree(page->top, &found) : std::string_view();
    if (declared.empty())
        return;
    int declaredAs = EncodingNamed(declared);
    if (declaredAs == encoding || (declaredAs == WIN1252 && encoding == LATIN1))
        return;
    html5::Node *meta = const_cast<html5::Node *>(found); // a node of the page's own tree
    html5::Attr *charset = nullptr, *content = nullptr;
    for (uint32_t i = 0; i < meta->element.attrCount; ++i) {
        html5::Attr &a = meta->element.attrs[i];
        if (a.ns != html5::AttrNamespace::None)
            continue;
        if (a.name == "charset" && !charset)
            charset = &a;
        else if (a.name == "content" && !content)
            content = &a;
    }
    if (charset && !html5::EncodingForLabel(charset->value).empty())
        charset->value = page->doc.arena.Copy(name);
    else if (content)
        content->value = page->doc.arena.Copy(std::string("text/html; charset=") + name);
}

namespace {

// The encoding a page is read in, and what declared it.
struct Reading {
    int encoding = UTF8;
    std::string_view name;  // the standard's name; empty when the user named the encoding
    bool tentative = false; // a meta of the parsed tree may still change it
    uint line = 1, column = 1; // where the declaration stands
};

// The line and column of the byte at `offset`, as the HTML5 tokenizer counts them: CR LF,
// CR and LF each end a line, a character is a column (in UTF-8 a whole sequence), a tab
// goes to the next tab stop when tabSize > 1.
void PositionOfByte(const std::string &bytes, size_t offset, bool utf8, int tabSize, uint *line, uint *column)
{
    uint l = 1, col = 1;
    for (size_t i = 0; i < offset && i < bytes.size(); ++i) {
        unsigned char b = (unsigned char)bytes[i];
        if (b == '\n' || (b == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            ++l;
            col = 1;
        } else if (b == '\r') {
            // the CR of CR LF: the LF ends the line
        } else if (b == '\t' && tabSize > 1) {
            col = ((col - 1) / (uint)tabSize + 1) * (uint)tabSize + 1;
        } else if (!utf8 || (b & 0xC0) != 0x80) {
            ++col;
        }
    }
    *line = l;
    *column = col;
}

// The encoding of a page whose user named none: its byte-order mark, the prescan, or the
// bytes themselves.
Reading DecideEncoding(const std::string &bytes, bool sawNonAscii, int tabSize)
{
    html5::Determined d = html5::DetermineEncoding({(const unsigned char *)bytes.data(), bytes.size()});
    Reading r;
    r.name = d.encoding;
    switch (d.from) {
    case html5::Determined::From::Bom:
        r.encoding = ReadableAs(d.encoding);
        break;
    case html5::Determined::From::Meta:
        r.encoding = ReadableAs(d.encoding);
        r.tentative = true;
        PositionOfByte(bytes, d.at, r.encoding == UTF8, tabSize, &r.line, &r.column);
        break;
    case html5::Determined::From::Nothing:
        // Nothing declared: bytes that are all well-formed UTF-8 are read as UTF-8.
        r.encoding = !sawNonAscii || WholeIsUtf8(bytes) ? UTF8 : WIN1252;
        r.name = r.encoding == UTF8 ? "UTF-8" : "windows-1252";
        r.tentative = true;
        break;
    }
    return r;
}

// What a tentative encoding waits for while the page is parsed: the first meta element
// that declares an encoding. When it is a child of the head, nothing the parse puts in
// later goes before it in the tree, so it is the one EncodingDeclaredInTree finds at the
// end; when it names the encoding already in use, the encoding is certain from here on
// and the page's bytes, kept for a second reading, are let go before the tree grows.
struct Tentative {
    std::string_view name;     // the encoding the page is read in
    std::string *bytes;        // the bytes as read, empty when the text is they themselves
    bool seen = false;         // the first declaring meta has come
    bool released = false;     // *bytes was let go
};

void MetaInserted(void *context, const html5::Node *meta)
{
    Tentative *w = (Tentative *)context;
    if (w->seen)
        return;
    std::string_view declared = html5::EncodingDeclaredInTree(meta); // this meta's own
    if (declared.empty())
        return;
    w->seen = true;
    if (declared == w->name && meta->parent && meta->parent->IsHtml(html5::Tag::Head) && !w->bytes->empty()) {
        std::string().swap(*w->bytes);
        w->released = true;
    }
}

// The text is moved into the document, whose nodes then point into it.
Html5Page *ParseText(const Options *opt, std::string *utf8, int tabSize, std::vector<html5::ParseError> *errors,
                     Tentative *tentative)
{
    Html5Page *page = new Html5Page;
    page->doc.source.swap(*utf8);
    const std::string &text = page->doc.source;
    html5::ParseWatch watch;
    if (tentative)
        watch = html5::ParseWatch{MetaInserted, tentative};
    if (opt->fragment && *opt->fragment)
        page->top = html5::ParseFragment(&page->doc, text, opt->fragment, tabSize, errors, watch);
    else {
        html5::ParseDocument(&page->doc, text, tabSize, errors, watch);
        page->top = page->doc.root;
    }
    return page;
}

} // namespace

namespace {

// The parse errors of a page not yet reported, in the order the parse found them.
struct PendingErrors {
    Lexer *lexer;
    const std::vector<html5::ParseError> *errors;
    size_t next;
};

// Reports the pending errors that stand before line and column, or at them.
void ReportErrorsBefore(void *context, uint32_t line, uint32_t column)
{
    PendingErrors *p = static_cast<PendingErrors *>(context);
    for (; p->next < p->errors->size(); ++p->next) {
        const html5::ParseError &e = (*p->errors)[p->next];
        if (e.line > line || (e.line == line && e.column > column))
            return;
        if (CountHtml5Error(p->lexer)) // the words only for a message that shows
            ReportHtml5Error(p->lexer, e.line, e.column, e.code, html5::ErrorText(e));
    }
}

} // namespace

// Reads the rest of the document, parses it by the HTML5 rules and reports every parse
// error; the page is printed from the tree by WriteHtml5Page. Answers the encoding the page
// was read in in *readAs.
Html5Page *ParseHtml5Document(Lexer *lexer, InputSource *in, int *readAs, bool *sawNonAscii)
{
    std::string bytes;
    ReadRestOfInput(in, &bytes);
    const unsigned char *b = (const unsigned char *)bytes.data();
    *sawNonAscii = AsciiRun(b, b + bytes.size()) != bytes.size() || memchr(b, 0, bytes.size()); // case: html5/nul-not-ascii
    const Options *opt = &lexer->opt;
    int tabSize = opt->tabsize < 1 ? 1 : opt->tabsize;
    Reading reading;
    if (opt->InputEncodingChosen)
        reading.encoding = in->encoding;
    else
        reading = DecideEncoding(bytes, *sawNonAscii, tabSize);

    std::string utf8;
    std::vector<LegacyRefusal> refused;
    Decode(&bytes, reading.encoding, &utf8, &refused);
    if (!reading.tentative)
        std::string().swap(bytes); // not needed again
    std::vector<html5::ParseError> errors;
    Tentative tentative{reading.name, &bytes};
    Html5Page *page = ParseText(opt, &utf8, tabSize, &errors, reading.tentative ? &tentative : nullptr);
    if (reading.tentative) {
        const html5::Node *meta = nullptr;
        std::string_view declared = html5::EncodingDeclaredInTree(page->top, &meta);
        if (!declared.empty() && declared != reading.name) {
            // "Change the encoding": the declared one from now on, from the page's start.
            int before = reading.encoding;
            reading = Reading{ReadableAs(declared), declared, false, meta->line, meta->column};
            // ASCII reads the same in every encoding zelno reads: nothing to read again.
            // (The bytes are only let go for a meta that names the encoding in use.)
            if (reading.encoding != before && *sawNonAscii && !tentative.released) {
                if (bytes.empty())
                    bytes.swap(page->doc.source); // Decode took the bytes as the text
                refused.clear();
                Decode(&bytes, reading.encoding, &utf8, &refused);
                FreeHtml5Page(page);
                errors.clear();
                page = ParseText(opt, &utf8, tabSize, &errors, nullptr);
            }
        }
    }
    std::string().swap(bytes);
    const std::string &text = page->doc.source; // the tree points into it
    if (reading.encoding == Utf16LE || reading.encoding == Utf16BE) {
        // Held and written as UTF-8 from here on, ASCII when the text is all ASCII.
        const unsigned char *t = (const unsigned char *)text.data();
        *sawNonAscii = AsciiRun(t, t + text.size()) != text.size();
        reading.encoding = UTF8;
    }
    // The sequences the encoding refused, each where its U+FFFD stands among the characters.
    for (const LegacyRefusal &r : refused) {
        uint line = lexer->lines, column = lexer->columns;
        PositionOfByte(text, r.outOffset, true, tabSize, &lexer->lines, &lexer->columns);
        ReportUndecodable(lexer, LegacyEncodingName(reading.encoding), r.bytes, r.n);
        lexer->lines = line;
        lexer->columns = column;
    }
    in->encoding = reading.encoding;
    *readAs = reading.encoding;

    if (reading.encoding == RAW && !reading.name.empty()) {
        uint line = lexer->lines, column = lexer->columns;
        lexer->lines = reading.line;
        lexer->columns = reading.column;
        ReportUnreadableEncoding(lexer, std::string(reading.name).c_str());
        lexer->lines = line;
        lexer->columns = column;
    }
    // The parse errors and the checks' findings in the order of their positions: before
    // each element is checked, the errors that stand before it. case: html5/report-obsolete-elements
    PendingErrors pending{lexer, &errors, 0};
    html5::CheckTree(lexer, &page->doc, const_cast<html5::Node *>(page->top), // top is a node of doc
                     ReportErrorsBefore, &pending);
    ReportErrorsBefore(&pending, UINT32_MAX, UINT32_MAX);
    return page;
}

namespace {

// The printing settings of the HTML5 mode's own printer; none of them set, the tree is
// written as the standard serialises it.
bool WantsPrettyPrint(const Options *opt, html5::PrintOptions *p)
{
    // Wrapping is asked for by naming a wrap (-wrap 68, the 2001 default, too); -wrap 0 asks
    // for none. case: html5/print-wrap-named
    const bool wrapAsked = opt->WrapChosen && opt->wraplen != INT_MAX && opt->wraplen > 0;
    p->layout = opt->IndentContent || opt->IndentAttributes || opt->BreakBeforeBR || wrapAsked;
    p->indent = !opt->IndentContent ? html5::PrintOptions::Indent::No
                : opt->SmartIndent  ? html5::PrintOptions::Indent::Auto
                                    : html5::PrintOptions::Indent::Yes;
    p->spaces = opt->spaces;
    p->wraplen = opt->wraplen == INT_MAX || opt->wraplen < 0 ? 0 : opt->wraplen;
    p->indentAttrs = opt->IndentAttributes;
    p->breakBeforeBr = opt->BreakBeforeBR;
    p->upperTags = opt->UpperCaseTags;
    p->upperAttrs = opt->UpperCaseAttrs;
    p->hideEndTags = opt->HideEndTags;
    p->bodyOnly = opt->BodyOnly;
    p->bare = opt->MakeBare;
    p->nbsp = opt->MakeBare      ? html5::NbspAs::Space
              : !opt->QuoteNbsp  ? html5::NbspAs::Char
              : opt->NumEntities ? html5::NbspAs::Numeric
                                 : html5::NbspAs::Entity;
    return p->layout || p->upperTags || p->upperAttrs || p->hideEndTags || p->bodyOnly || p->bare ||
           p->nbsp != html5::NbspAs::Entity;
}

} // namespace

// The page into the sink: the tree written back as HTML, a block at a time (by the
// standard's serialisation, or by the printer when a printing setting asks for it), or
// with show-tree the tree itself (UTF-8, as the suite writes it).
void WriteHtml5Page(OutputSink *out, Html5Page *page, const Options *opt)
{
    if (opt->ShowTree) {
        std::string tree = html5::DumpTree(page->top);
        SinkWrite(out, tree.data(), tree.size());
        return;
    }
    if (opt->xHTML || opt->XmlOut) {
        // XML: a declaration names any output encoding but UTF-8 and its ASCII (an XML
        // reader takes bytes without one for UTF-8), and opens the text where add-xml-decl
        // asks for it; a character the encoding lacks is a numeric reference (XML has no
        // HTML names). case: html5/xml-encoding-declaration
        int encoding = out->encoding;
        html5::XmlWriting writing;
        writing.encodingName = IsLegacyEncoding(encoding) ? LegacyEncodingName(encoding)
                               : encoding == LATIN1      ? "iso-8859-1"
                               : encoding == WIN1252     ? "windows-1252"
                               : encoding == MACROMAN    ? "macintosh"
                               : encoding == ISO2022     ? "iso-2022-jp"
                                                         : "";
        writing.declaration = opt->XmlPi || !writing.encodingName.empty();
        if (encoding != UTF8 && !IsLegacyEncoding(encoding)) { // a legacy encoder is asked by the sink alone
            writing.holds = [](void *sink, uint32_t c) { return Holds(((OutputSink *)sink)->encoding, c); };
            writing.holdsContext = out;
        }
        // The layout and the other printing settings XML takes; -u, -U and -o do not apply
        // (XHTML names are lowercase and every element is closed), as in the 2001 printer.
        html5::PrintOptions print;
        WantsPrettyPrint(opt, &print);
        if (print.layout || print.bodyOnly || print.bare) {
            print.quirks = page->doc.quirks;
            writing.print = &print;
        }
        std::string xml;
        xml.reserve(2 * SinkBlockSize);
        auto flushXml = [](void *sink, std::string_view done) { Write((OutputSink *)sink, done, true); };
        html5::SerializeXml(&xml, page->top, writing, flushXml, out, SinkBlockSize);
        Write(out, xml, true);
        return;
    }
    struct Sink {
        OutputSink *out;
        bool numeric;
    } sink{out, opt->NumEntities != 0};
    std::string text;
    text.reserve(2 * SinkBlockSize);
    html5::PrintOptions pretty;
    if (WantsPrettyPrint(opt, &pretty)) {
        pretty.quirks = page->doc.quirks;
        auto flush = [](void *s, std::string_view done) {
            Write(((Sink *)s)->out, done, ((Sink *)s)->numeric);
        };
        html5::PrettyPrint(&text, page->top, pretty, flush, &sink, SinkBlockSize);
    } else {
        auto flush = [](void *s, std::string *buf) {
            Write(((Sink *)s)->out, *buf, ((Sink *)s)->numeric);
            buf->clear();
        };
        html5::Serialize(&text, page->top, flush, &sink, SinkBlockSize);
    }
    Write(out, text, sink.numeric);
}

void FreeHtml5Page(Html5Page *page) { delete page; }

// The clean-ups (html5/clean.cpp) work on the page's tree.
html5::Document *Html5PageDocument(Html5Page *page, html5::Node **top)
{
    *top = const_cast<html5::Node *>(page->top);
    return &page->doc;
}
