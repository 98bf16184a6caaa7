// html5mode.cpp - the HTML5 mode of a document: whether it is on (html5 auto finds the
// DOCTYPE of today's pages), the document's bytes decoded to UTF-8 as a browser decodes
// them, the parse, its errors as zelno's messages, and the text it prints (the tree written
// back as HTML in the output encoding, or the tree itself in the conformance suite's form).
//
// Choices made here:
//   - The output is in the encoding the user named; otherwise in the one the page was read
//     in (UTF-8 stays UTF-8, Latin-1 and Windows-1252 are written as Windows-1252, which
//     is how browsers read both), and a page that declared nothing and held no byte past
//     ASCII is written in ASCII. A character the output encoding cannot hold is written as
//     a numeric reference, also inside script and style, where a reference means the
//     characters themselves; such a page is better written in UTF-8 (-utf8).
//   - Every parse error of the HTML5 rules is a warning: the parse always recovers.
#include "zelno.h"

#include "html5/serialize.h"
#include "html5/treebuilder.h"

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
bool DeclaresHtml5(const unsigned char *p, int len)
{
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

// What only the 2001 rules' printer and clean-ups do (XHTML and XML output, indentation,
// omitted end tags, upper case, the clean-ups, the body alone, slides): asked for, they
// keep html5 auto to the 2001 rules; --html5 yes writes the HTML5 tree as it stands.
bool Wants2001Printer(const Options *opt)
{
    return opt->xHTML || opt->XmlOut || opt->IndentContent || opt->HideEndTags || opt->UpperCaseTags ||
           opt->UpperCaseAttrs || opt->MakeClean || opt->MakeBare || opt->Word2000 || opt->DropFontTags ||
           opt->LogicalEmphasis || opt->BodyOnly || opt->BurstSlides || opt->EncloseBodyText ||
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


// The page's bytes as the characters a browser reads them as, in UTF-8. Well-formed UTF-8
// without a byte-order mark is taken as it stands, without a copy.
void Decode(std::string *bytes, int encoding, std::string *out)
{
    const unsigned char *p = (const unsigned char *)bytes->data(), *end = p + bytes->size();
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
// through the encoder, or as a reference where the encoding cannot hold it.
void Write(OutputSink *out, std::string_view text)
{
    if (out->encoding == UTF8) {
        SinkWrite(out, text.data(), text.size());
        return;
    }
    const unsigned char *p = (const unsigned char *)text.data(), *end = p + text.size();
    while (p < end) {
        const unsigned char *run = p;
        while (p < end && *p < 0x80)
            ++p;
        if (p > run)
            SinkWrite(out, run, (size_t)(p - run));
        if (p == end)
            break;
        uint c;
        int count = 1;
        if (DecodeUTF8BytesToChar(&c, *p, p + 1, nullptr, nullptr, &count) != 0)
            c = 0xFFFD;
        p += count > 0 ? count : 1;
        if (Holds(out->encoding, c)) {
            outc(c, out);
        } else {
            char ref[16];
            int n = snprintf(ref, sizeof ref, "&#%u;", c);
            SinkWrite(out, ref, (size_t)n);
        }
    }
}

} // namespace

int Html5OutputEncoding(const Options *opt, int readAs, bool sawNonAscii)
{
    if (opt->InputEncodingChosen)
        return opt->outCharEncoding;
    switch (readAs) {
    case UTF8:
        return sawNonAscii ? UTF8 : ASCII;
    case LATIN1:
    case WIN1252:
        return WIN1252;
    default:
        return readAs;
    }
}

// The page the HTML5 rules built, kept until it is printed.
struct Html5Page {
    html5::Document doc;
    const html5::Node *top = nullptr;
};

// Reads the rest of the document, parses it by the HTML5 rules and reports every parse
// error; the page is printed from the tree by WriteHtml5Page. Answers the encoding the page
// was read in in *readAs.
Html5Page *ParseHtml5Document(Lexer *lexer, InputSource *in, int *readAs, bool *sawNonAscii)
{
    std::string bytes;
    ReadRestOfInput(in, &bytes);
    int encoding = in->encoding;
    const unsigned char *b = (const unsigned char *)bytes.data();
    *sawNonAscii = AsciiRun(b, b + bytes.size()) != bytes.size();
    if (in->undecided && *sawNonAscii) {
        // Nothing declared: bytes that are all well-formed UTF-8 are read as UTF-8.
        encoding = WholeIsUtf8(bytes) ? UTF8 : in->encoding;
    } else if (in->undecided) {
        encoding = UTF8;
    }
    in->encoding = encoding;
    in->undecided = 0;
    *readAs = encoding;
    std::string utf8;
    Decode(&bytes, encoding, &utf8);
    std::string().swap(bytes);

    Html5Page *page = new Html5Page;
    std::vector<html5::ParseError> errors;
    const Options *opt = &lexer->opt;
    int tabSize = opt->tabsize < 1 ? 1 : opt->tabsize;
    if (opt->fragment && *opt->fragment)
        page->top = html5::ParseFragment(&page->doc, utf8, opt->fragment, tabSize, &errors);
    else {
        html5::ParseDocument(&page->doc, utf8, tabSize, &errors);
        page->top = page->doc.root;
    }
    std::string().swap(utf8); // the tree holds its own copies
    for (const html5::ParseError &e : errors)
        if (CountHtml5Error(lexer)) // the words only for a message that shows
            ReportHtml5Error(lexer, e.line, e.column, e.code, html5::ErrorText(e));
    return page;
}

// The page into the sink: the tree written back as HTML, a block at a time, or with
// show-tree the tree itself (UTF-8, as the suite writes it).
void WriteHtml5Page(OutputSink *out, Html5Page *page, bool showTree)
{
    if (showTree) {
        std::string tree = html5::DumpTree(page->top);
        SinkWrite(out, tree.data(), tree.size());
        return;
    }
    std::string text;
    text.reserve(2 * SinkBlockSize);
    auto flush = [](void *sink, std::string *buf) {
        Write((OutputSink *)sink, *buf);
        buf->clear();
    };
    html5::Serialize(&text, page->top, flush, out, SinkBlockSize);
    Write(out, text);
}

void FreeHtml5Page(Html5Page *page) { delete page; }

