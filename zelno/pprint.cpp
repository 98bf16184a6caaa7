// pprint.cpp - the pretty printer: the output line buffer with its wrapping and character
// escaping, the printers of single nodes (tags, attributes, comments, declarations and
// raw sections), and the two tree walkers that lay out HTML/XHTML and XML documents.
#include "zelno.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include <unistd.h>

// ---------------------------------------------------------------------------
// The line buffer.
//
// linebuf holds the current line without its indentation, as bytes: an ASCII character as
// itself and any other code in the classic multi-byte UTF-8 shape, whose forms of up to seven
// bytes hold every 32-bit code, so that each character added reaches the output encoding
// unchanged, and a line of UTF-8 text is written without encoding it again. Every call that
// may write a line is told the indentation, so a line broken inside an element continues at
// that element's indentation. linelen counts the characters (the margin is a matter of
// characters), linebytes the bytes; wraphere and wrapbyte are where the line may be broken,
// in both counts; 0 means nowhere.


// What the line held since it was last empty, for the shortcuts of EmitLine: a byte past
// 0x7F (a code past ASCII), and a code that UTF-8 output leaves out.

// The margin used while a section that must not be broken is built.
constexpr int NoWrapLength = 16777215;

// The one test of "this line has reached the margin" used everywhere.
static inline bool OverLong(Printer *pp, uint indent)
{
    return indent + pp->linelen >= (uint)pp->opt->wraplen;
}

// How many more characters fit before the margin; zero or less once it is reached.
static inline long long Room(Printer *pp, uint indent)
{
    return (long long)pp->opt->wraplen - (long long)indent - (long long)pp->linelen;
}

static inline void RecordBreak(Printer *pp)
{
    pp->wraphere = pp->linelen;
    pp->wrapbyte = pp->linebytes;
    pp->wrapInString = pp->InString;
}

// Indentation grows by `spaces` per level, but never past column MaxIndent: deeper
// content is written at that column. Nested content thus costs at most MaxIndent spaces
// a line, so the output stays linear in the input however deep the nesting goes, and a
// document whose indentation stays within the limit prints as if there were none.
constexpr uint MaxIndent = 200;

static inline uint Deeper(Printer *pp, uint indent)
{
    if (indent >= MaxIndent)
        return indent;
    uint next = indent + (uint)pp->opt->spaces;
    return next > MaxIndent ? MaxIndent : next;
}

// The bytes of the longest stored form.
constexpr uint MaxCharBytes = 7;

// Codes that a UTF-8 output can express; the stored form of these is their UTF-8 encoding.
static inline bool WritableInUTF8(uint c)
{
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

static uint StoreChar(uint c, unsigned char *p)
{
    if (c < 0x80) {
        p[0] = (unsigned char)c;
        return 1;
    }
    static constexpr unsigned char lead[MaxCharBytes + 1] = {0,    0,    0xC0, 0xE0,
                                                             0xF0, 0xF8, 0xFC, 0xFE};
    uint n = c < 0x800        ? 2
             : c < 0x10000    ? 3
             : c < 0x200000   ? 4
             : c < 0x4000000  ? 5
             : c < 0x80000000 ? 6
                              : 7;
    for (uint i = n - 1; i > 0; --i) {
        p[i] = (unsigned char)(0x80 | (c & 0x3F));
        c >>= 6;
    }
    p[0] = (unsigned char)(lead[n] | c);
    return n;
}

// The code stored at p; gives the number of its bytes.
static uint LoadChar(const unsigned char *p, uint *ch)
{
    uint b = p[0];
    if (b < 0x80) {
        *ch = b;
        return 1;
    }
    uint n = b >= 0xFE ? 7 : b >= 0xFC ? 6 : b >= 0xF8 ? 5 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    uint c = n == MaxCharBytes ? 0 : b & (0x7Fu >> n);
    for (uint i = 1; i < n; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    *ch = c;
    return n;
}

// Makes the buffer hold more than `need` bytes.
static void GrowLine(Printer *pp, size_t need)
{
    uint size = pp->lbufsize;
    while (need + 1 > size) {
        if (size == 0)
            size = 256;
        else if (size > UINT_MAX / 2)
            FatalError("Out of memory!");
        else
            size *= 2;
    }
    pp->linebuf = (unsigned char *)MemRealloc(pp->linebuf, size);
    pp->lbufsize = size;
}

// Stores c at byte `index` of the line, making room for it; gives the index after it.
uint AddC(Printer *pp, uint c, uint index)
{
    if ((size_t)index + MaxCharBytes >= pp->lbufsize)
        GrowLine(pp, (size_t)index + MaxCharBytes);
    if (c >= 0x80) {
        pp->lineHigh = true;
        if (!WritableInUTF8(c))
            pp->lineUnwritable = true;
    }
    return index + StoreChar(c, pp->linebuf + index);
}

static inline void AddChar(Printer *pp, uint c)
{
    if (c < 0x80 && pp->linebytes + 1 < pp->lbufsize)
        pp->linebuf[pp->linebytes++] = (unsigned char)c;
    else
        pp->linebytes = AddC(pp, c, pp->linebytes);
    ++pp->linelen;
}

// Appends n ASCII characters in one copy.
static inline void AddAscii(Printer *pp, const unsigned char *p, uint n)
{
    if ((size_t)pp->linebytes + n >= pp->lbufsize)
        GrowLine(pp, (size_t)pp->linebytes + n);
    memcpy(pp->linebuf + pp->linebytes, p, n);
    pp->linebytes += n;
    pp->linelen += n;
}

// Appends n bytes, each taken as the character of that code.
static void AddBytes(Printer *pp, const unsigned char *p, uint n)
{
    uint ascii = 0;
    while (ascii < n && p[ascii] < 0x80)
        ++ascii;
    AddAscii(pp, p, ascii);
    for (uint i = ascii; i < n; ++i)
        AddChar(pp, p[i]);
}

static void AddText(Printer *pp, const char *str)
{
    AddBytes(pp, (const unsigned char *)str, (uint)strlen(str));
}

// A string constant, whose length is known here.
template <size_t N> static inline void AddLiteral(Printer *pp, const char (&str)[N])
{
    AddAscii(pp, (const unsigned char *)str, (uint)(N - 1));
}

static void WriteIndent(Printer *pp, uint indent)
{
    for (uint i = 0; i < indent; ++i)
        outc(' ', &pp->sink);
}

// Bytes of finished lines on their way out: a line is encoded here and written with one
// fwrite.

// Writes the indentation, the first `count` bytes of the line and then tail, as outc would
// character by character. A UTF-8 line is copied as it stands unless it holds a code that
// UTF-8 cannot express, and an ASCII line likewise in the encodings that take the low eight
// bits; other lines of these encodings are encoded here, and the remaining encodings
// (ISO-2022 with its shift state, and the mapped Mac and Windows sets) go through outc.
static void EmitLine(Printer *pp, uint indent, uint count, const char *tail)
{
    // A line that holds part of a textarea's value after its first line starts where the
    // value's line starts: at column 0.
    if (pp->lineIndent >= 0)
        indent = (uint)pp->lineIndent;
    pp->lineIndent = pp->keepLines ? 0 : -1;
    size_t tailLen = strlen(tail);
    int enc = pp->sink.encoding;
    if (IsLegacyEncoding(enc)) { // the line through iconv, its runs of ASCII copied
        WriteIndent(pp, indent);
        SinkWriteUTF8(&pp->sink, pp->linebuf, count);
        SinkWriteUTF8(&pp->sink, (const unsigned char *)tail, tailLen);
        return;
    }
    if (enc != UTF8 && enc != RAW && enc != ASCII && enc != LATIN1) {
        WriteIndent(pp, indent);
        for (uint i = 0; i < count;) {
            uint c;
            i += LoadChar(pp->linebuf + i, &c);
            outc(c, &pp->sink);
        }
        for (size_t i = 0; i < tailLen; ++i)
            outc((unsigned char)tail[i], &pp->sink);
        return;
    }
    size_t need = (size_t)indent + (size_t)count + tailLen;
    // The line is put together in the sink's block where it fits, else beside it.
    unsigned char *room = need <= SinkBlockSize ? SinkRoom(&pp->sink, need) : nullptr;
    if (!room && need > pp->outbufsize) {
        size_t size = pp->outbufsize ? pp->outbufsize : 4096;
        while (size < need)
            size *= 2;
        pp->outbuf = (unsigned char *)MemRealloc(pp->outbuf, size);
        pp->outbufsize = size;
    }
    unsigned char *const start = room ? room : pp->outbuf;
    unsigned char *p = start;
    memset(p, ' ', indent);
    p += indent;
    if (enc == UTF8 ? !pp->lineUnwritable : !pp->lineHigh) {
        memcpy(p, pp->linebuf, count);
        p += count;
    } else {
        for (uint i = 0; i < count;) {
            if (pp->linebuf[i] < 0x80) {
                *p++ = pp->linebuf[i++];
                continue;
            }
            uint c;
            uint n = LoadChar(pp->linebuf + i, &c);
            if (enc != UTF8) {
                *p++ = (unsigned char)(c & 0xFF);
            } else if (WritableInUTF8(c)) {
                memcpy(p, pp->linebuf + i, n);
                p += n;
            }
            i += n;
        }
    }
    memcpy(p, tail, tailLen);
    p += tailLen;
    if (room)
        SinkCommit(&pp->sink, p);
    else
        SinkWrite(&pp->sink, start, (size_t)(p - start));
}

static inline void ClearLine(Printer *pp)
{
    pp->linelen = pp->linebytes = 0;
    pp->wraphere = pp->wrapbyte = 0;
    pp->lineHigh = pp->lineUnwritable = false;
}

// Drops the line up to the break point (and the one space that sits there) and keeps the
// rest at the front of the buffer as the start of the next line.
static void ShiftAfterBreak(Printer *pp)
{
    if (pp->linelen > pp->wraphere) {
        uint p = pp->wrapbyte;
        uint chars = pp->wraphere;
        if (pp->linebuf[p] == ' ') {
            ++p;
            ++chars;
        }
        memmove(pp->linebuf, pp->linebuf + p, pp->linebytes - p);
        pp->linebytes -= p;
        pp->linelen -= chars;
        pp->wraphere = pp->wrapbyte = 0;
    } else {
        ClearLine(pp);
    }
}

void WrapLine(Printer *pp, uint indent)
{
    if (pp->wraphere == 0)
        return;
    // (Only a break inside a script string continues it: one before the value does not,
    // whatever the value holds by the time the line is written.)
    EmitLine(pp, indent, pp->wrapbyte, pp->wrapInString ? " \\\n" : "\n");
    ShiftAfterBreak(pp);
}

// The broken part of a value keeps its space at the end of the line; a broken script
// string also gets a backslash so the script reads the next line as its continuation.
void WrapAttrVal(Printer *pp, uint indent, bool inString)
{
    EmitLine(pp, indent, pp->wrapbyte, inString ? " \\\n" : " \n");
    ShiftAfterBreak(pp);
}

void PFlushLine(Printer *pp, uint indent)
{
    if (pp->linelen != 0) {
        if (OverLong(pp, indent))
            WrapLine(pp, indent);
        EmitLine(pp, indent, pp->linebytes, "\n");
    } else
        outc('\n', &pp->sink);
    ClearLine(pp);
}

void PCondFlushLine(Printer *pp, uint indent)
{
    if (pp->linelen != 0)
        PFlushLine(pp, indent);
}

static void FreeStepCache(StepCache *cache);

void InitPrinter(Printer *pp, Lexer *lexer, OutputSink sink)
{
    *pp = Printer{};
    pp->sink = sink;
    pp->lineIndent = -1;
    pp->opt = &lexer->opt;
    pp->tags = lexer->tags;
}

void FreePrinter(Printer *pp)
{
    SinkFree(&pp->sink);
    MemFree(pp->linebuf);
    MemFree(pp->outbuf);
    FreeStepCache(pp->steps);
    *pp = Printer{};
}

// ---------------------------------------------------------------------------
// UTF-8 helpers.

int GetUTF8(const unsigned char *str, uint *ch)
{
    uint c = 0;
    int count = 1;
    if (DecodeUTF8BytesToChar(&c, str[0], str + 1, nullptr, nullptr, &count) != 0)
        c = 0xFFFD;
    *ch = c;
    return count - 1;
}

unsigned char *PutUTF8(unsigned char *buf, uint c)
{
    int count = 0;
    if (EncodeCharToUTF8Bytes(c, buf, nullptr, nullptr, &count) != 0) {
        buf[0] = 0xEF;
        buf[1] = 0xBF;
        buf[2] = 0xBD;
        count = 3;
    }
    return buf + count;
}

// ---------------------------------------------------------------------------
// Escaping single characters.

// Whether the output encoding writes c as that very character; the sink knows it quickest
// (a legacy encoding asks iconv once for each character).
static inline bool Writable(Printer *pp, uint c)
{
    if (pp->sink.encoding == pp->opt->outCharEncoding)
        return SinkCanWrite(&pp->sink, c);
    return WritableIn(pp->opt->outCharEncoding, c);
}

// Typographic dashes and quotes become their plain forms under the bare and clean
// settings, except in the two output encodings that take every character as it is.
static uint PlainPunctuation(Printer *pp, uint c)
{
    if (pp->opt->outCharEncoding == RAW || pp->opt->outCharEncoding == ISO2022)
        return c;
    if (!pp->opt->MakeBare && !(pp->opt->MakeClean && pp->opt->AsciiChars))
        return c;
    switch (c) {
    case 0x2013:
    case 0x2014:
        return '-';
    case 0x2018:
    case 0x2019:
    case 0x201A:
        return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
        return '"';
    default:
        return c;
    }
}

// A named entity when names are allowed and one exists, else a decimal reference. Either
// goes straight into the line: ASCII, at most 12 bytes with a name of the table (the
// longest has 8 letters) or the ten digits of any code.
static void AddEntity(Printer *pp, uint c, bool allowName)
{
    const char *name = allowName && !pp->opt->NumEntities ? EntityName(c) : nullptr;
    constexpr uint Longest = 12;
    if (name && strnlen(name, Longest - 1) > Longest - 3) { // not a name of the table
        AddChar(pp, '&');
        AddAscii(pp, (const unsigned char *)name, (uint)strlen(name));
        AddChar(pp, ';');
        return;
    }
    if ((size_t)pp->linebytes + Longest >= pp->lbufsize)
        GrowLine(pp, (size_t)pp->linebytes + Longest);
    unsigned char *dst = pp->linebuf + pp->linebytes;
    uint n = 0;
    dst[n++] = '&';
    if (name) {
        for (const char *p = name; *p; ++p)
            dst[n++] = (unsigned char)*p; // entity names are ASCII
    } else {
        unsigned char digits[10];
        uint k = 0;
        do {
            digits[k++] = (unsigned char)('0' + c % 10);
            c /= 10;
        } while (c != 0);
        dst[n++] = '#';
        while (k > 0)
            dst[n++] = digits[--k];
    }
    dst[n++] = ';';
    pp->linebytes += n;
    pp->linelen += n;
}

// A character that a reference produced in the input, in raw output: its one byte would be
// read as part of the page's own encoding (0xA0 in EUC-KR joins the next byte), so it is a
// reference again, named where the table has a name; XML output has no HTML names.
static void AddReferenceAgain(Printer *pp, uint c)
{
    AddEntity(pp, c, !(pp->opt->XmlOut || pp->opt->XmlTags));
}

// The characters an XML document may hold; a reference to any other is not allowed either.
static inline bool IsXmlChar(uint c)
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A character copied where references mean nothing (comments, processing instructions,
// CDATA sections, style and script text, server sections) that the output encoding cannot
// write: its low eight bits would be another character, so it is written in a form that
// stands for it there. Style text takes a CSS escape ("\5B8B ", the space ends it); script
// text a script escape ("\u5B8B", a surrogate pair past U+FFFF), exact in JavaScript and
// JSON (the parser reports the script), but a reference in a template, which holds HTML;
// anywhere else a reference, harmless in a comment or instruction. (A CDATA section of XML
// output is closed around its references instead: see PrintSectionText.)
static void AddUnwritable(Printer *pp, uint c, uint mode)
{
    char text[48];
    if (mode & StyleTextMode) {
        snprintf(text, sizeof text, "\\%X ", c);
    } else if (mode & ScriptTextMode) {
        if (c > 0xFFFF)
            snprintf(text, sizeof text, "\\u%04X\\u%04X", 0xD800 + ((c - 0x10000) >> 10),
                     0xDC00 + ((c - 0x10000) & 0x3FF));
        else
            snprintf(text, sizeof text, "\\u%04X", c);
    } else {
        snprintf(text, sizeof text, "&#%u;", c);
    }
    AddText(pp, text);
}

void PPrintChar(Printer *pp, uint c, uint mode)
{
    // XML and XHTML output leave out control characters (as "&#3;" in a page), which no
    // XML parser accepts in any form; a browser shows nothing for them. In ISO-2022 the
    // escape is no character but the encoding's shift, which the reader takes as such
    // (case: encoding/iso2022-xhtml-shifts; without it -asxhtml wrote the double-byte
    // runs as bytes with the high bit set).
    if ((pp->opt->XmlOut || pp->opt->xHTML) && !IsXmlChar(c) &&
        !(c == 0x1B && pp->opt->outCharEncoding == ISO2022))
        return;

    if (c == ' ' && !(mode & (PreMode | CommentMode | AttrValueMode | CDataMode))) {
        if (mode & NoWrapMode) {
            // XML defines no &nbsp;: XHTML and XML output write the number.
            AddText(pp, pp->opt->NumEntities || pp->opt->XmlTags || pp->opt->XmlOut ? "&#160;" : "&nbsp;");
            return;
        }
        RecordBreak(pp); // the space itself sits at the break point
    }

    if (mode & (CommentMode | CDataMode)) {
        if (c >= 0x80 && !Writable(pp, c))
            AddUnwritable(pp, c, mode);
        else
            AddChar(pp, c);
        return;
    }

    switch (c) {
    case '<':
        AddLiteral(pp, "&lt;");
        return;
    case '>':
        AddLiteral(pp, "&gt;");
        return;
    case '&':
        if (pp->opt->QuoteAmpersand) {
            AddLiteral(pp, "&amp;");
            return;
        }
        break;
    case '"':
        if (pp->opt->QuoteMarks) {
            AddLiteral(pp, "&quot;");
            return;
        }
        break;
    case '\'':
        if (pp->opt->QuoteMarks) {
            AddLiteral(pp, "&#39;");
            return;
        }
        break;
    case 0xA0:
        if (pp->opt->outCharEncoding == RAW)
            break;
        if (pp->opt->MakeBare)
            AddChar(pp, ' ');
        else if (pp->opt->QuoteNbsp && (pp->opt->NumEntities || pp->opt->XmlOut))
            AddLiteral(pp, "&#160;");
        else if (pp->opt->QuoteNbsp)
            AddLiteral(pp, "&nbsp;");
        else
            AddChar(pp, c);
        return;
    default:
        break;
    }

    if (pp->opt->outCharEncoding == RAW || pp->opt->outCharEncoding == ISO2022) {
        // Input in these encodings delivers bytes; a character above 255 can only come from
        // a character reference, and its low eight bits would be another character, so it
        // stays a reference (case: encoding/unsupported-declared), named only where the
        // output knows the HTML names.
        if (c > 255)
            AddReferenceAgain(pp, c);
        else
            AddChar(pp, c);
        return;
    }

    c = PlainPunctuation(pp, c);

    switch (pp->opt->outCharEncoding) {
    case LATIN1:
        if (c > 255)
            AddEntity(pp, c, true);
        else if (c >= 127 && c <= 159)
            AddEntity(pp, c, false);
        else
            AddChar(pp, c);
        return;
    case UTF8:
        AddChar(pp, c);
        return;
    default:
        break;
    }

    if (pp->opt->XmlTags) {
        // XML has no HTML entity names: only character references.
        if (pp->opt->outCharEncoding == ASCII && c > 127)
            AddEntity(pp, c, false);
        else
            AddChar(pp, c);
        return;
    }

    if (pp->opt->outCharEncoding == ASCII && (c > 126 || (c < 32 && c != '\t'))) {
        AddEntity(pp, c, true);
        return;
    }

    // mac and win1252: the output sink maps the characters it has; it would leave out
    // the others.
    if (Writable(pp, c))
        AddChar(pp, c);
    else
        AddEntity(pp, c, true);
}

// Text is broken lazily: it runs on until the margin is reached and is then cut at the
// last space that was recorded as a break point.
//
// The text is taken in steps, and the margin is tested before each: a step is a run of plain
// characters (printable ASCII other than space and the five that may be escaped), which
// PPrintChar would add as they are and none of which records a break point, or any other
// single character.
static constexpr auto plainChar = [] {
    std::array<bool, 256> plain{};
    for (uint c = 0x21; c < 0x7F; ++c)
        plain[c] = c != '<' && c != '>' && c != '&' && c != '"' && c != '\'';
    return plain;
}();

// The classes of bytes that PPrintChar treats alike, by mode and setting.
enum : unsigned char {
    ClassPlain,
    ClassSpace,
    ClassTab,
    ClassReturn,
    ClassNewline,
    ClassControl, // the other codes below 32
    ClassDelete,
    ClassQuote,
    ClassApostrophe,
    ClassAmpersand,
    ClassLess,
    ClassGreater,
    ClassHigh // a byte of a multi-byte character
};

static constexpr auto byteClass = [] {
    std::array<unsigned char, 256> cls{};
    for (uint c = 0; c < 256; ++c) {
        unsigned char k = plainChar[c] ? ClassPlain : ClassHigh;
        if (c < 0x20)
            k = ClassControl;
        switch (c) {
        case ' ': k = ClassSpace; break;
        case '\t': k = ClassTab; break;
        case '\r': k = ClassReturn; break;
        case '\n': k = ClassNewline; break;
        case 0x7F: k = ClassDelete; break;
        case '"': k = ClassQuote; break;
        case '\'': k = ClassApostrophe; break;
        case '&': k = ClassAmpersand; break;
        case '<': k = ClassLess; break;
        case '>': k = ClassGreater; break;
        default: break;
        }
        cls[c] = k;
    }
    return cls;
}();

static constexpr uint Bit(uint cls) { return 1u << cls; }

// The classes of bytes that PPrintChar adds as they are in this mode: a set of bits.
// Comments and character data take every character but the ones XML cannot hold; other
// text escapes what may need escaping, and only preformatted text and attribute values
// take a space as it is (elsewhere a space records a break point or is a no-break space).
static uint VerbatimClasses(Printer *pp, uint mode)
{
    if (mode & (CommentMode | CDataMode)) {
        uint classes = Bit(ClassPlain) | Bit(ClassSpace) | Bit(ClassTab) | Bit(ClassReturn) |
                       Bit(ClassDelete) | Bit(ClassQuote) | Bit(ClassApostrophe) |
                       Bit(ClassAmpersand) | Bit(ClassLess) | Bit(ClassGreater);
        if (!(pp->opt->XmlOut || pp->opt->xHTML))
            classes |= Bit(ClassControl);
        return classes;
    }
    uint classes = Bit(ClassPlain) | Bit(ClassTab);
    if (!pp->opt->QuoteMarks)
        classes |= Bit(ClassQuote) | Bit(ClassApostrophe);
    if (!pp->opt->QuoteAmpersand)
        classes |= Bit(ClassAmpersand);
    if (mode & (PreMode | AttrValueMode))
        classes |= Bit(ClassSpace);
    return classes;
}

// What decides whether a step of text is copied as it is: the byte classes added as they
// are, whether a space records a break point, and which characters past ASCII, stored as
// the UTF-8 bytes the text holds, PPrintChar adds unchanged in the output encoding: in UTF-8
// all but the no-break space and punctuation that is made plain, in Latin-1 its printable
// characters, in raw and ISO-2022 output every code up to 255 (ISO-2022 but the no-break
// space).
struct CopyRules {
    const unsigned char *steps; // what each byte does, a StepTable
    bool breakingSpace;
    bool escaping;
    int encoding;
    bool plainPunctuation;
};

// What a byte does in a step that is copied: it is copied, it is a space that records a
// break point and is copied, it starts a character past ASCII, or it ends the copy.
enum : unsigned char { StepStop, StepCopy, StepBreak, StepHigh };

// The table of what each byte does for a set of verbatim classes; the few that the modes
// and settings give are built once and kept.
struct StepCache {
    struct Entry {
        uint key;
        std::array<unsigned char, 256> steps;
    };
    Entry entries[32];
    uint cached = 0;
    Entry spare; // past the cache's size, which the settings cannot reach: rebuilt
};

static void FreeStepCache(StepCache *cache) { delete cache; }

static const unsigned char *StepTable(Printer *pp, uint verbatim, bool breakingSpace)
{
    if (!pp->steps)
        pp->steps = new StepCache;
    StepCache &cache = *pp->steps;
    const uint key = verbatim | (breakingSpace ? 1u << 16 : 0);
    for (uint i = 0; i < cache.cached; ++i)
        if (cache.entries[i].key == key)
            return cache.entries[i].steps.data();
    StepCache::Entry &entry = cache.cached < std::size(cache.entries) ? cache.entries[cache.cached++] : cache.spare;
    entry.key = key;
    for (uint b = 0; b < 256; ++b) {
        uint cls = byteClass[b];
        unsigned char step = StepStop;
        if (b >= 0x80)
            step = StepHigh;
        else if (breakingSpace && cls == ClassSpace)
            step = StepBreak;
        else if (verbatim & Bit(cls))
            step = StepCopy;
        entry.steps[b] = step;
    }
    return entry.steps.data();
}

static CopyRules TextRules(Printer *pp, uint mode)
{
    CopyRules rules{};
    rules.breakingSpace =
        !(mode & (PreMode | CommentMode | AttrValueMode | CDataMode | NoWrapMode));
    rules.steps = StepTable(pp, VerbatimClasses(pp, mode), rules.breakingSpace);
    rules.escaping = !(mode & (CommentMode | CDataMode));
    rules.encoding = pp->opt->outCharEncoding;
    rules.plainPunctuation = pp->opt->MakeBare || (pp->opt->MakeClean && pp->opt->AsciiChars);
    return rules;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at p that ends by e, with
// its code; 0 for anything else. A sequence it takes is one that GetUTF8 decodes to the
// same code, which it does without the cost of a general decoder; the noncharacters U+FFFE
// and U+FFFF, which GetUTF8 replaces, are left to it.
static inline uint WellFormedUTF8(const unsigned char *p, const unsigned char *e, uint *ch)
{
    uint b = p[0];
    uint n = b >= 0xC2 && b <= 0xDF   ? 2
             : b >= 0xE0 && b <= 0xEF ? 3
             : b >= 0xF0 && b <= 0xF4 ? 4
                                      : 0;
    if (n == 0 || (size_t)(e - p) < n)
        return 0;
    uint c = b & (0x7Fu >> n);
    for (uint i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    static constexpr uint least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
        return 0;
    *ch = c;
    return n;
}

// The bytes of the character at p when it can be copied as it stands, else 0. Comments and
// character data take every character the output encoding can write.
static inline uint CopyableHigh(Printer *pp, const unsigned char *p, const unsigned char *e,
                                const CopyRules &rules)
{
    uint c;
    uint n = WellFormedUTF8(p, e, &c);
    if (n == 0)
        return 0;
    if (!rules.escaping)
        return Writable(pp, c) ? n : 0;
    bool same;
    switch (rules.encoding) {
    case UTF8:
        same = c != 0xA0 &&
               !(rules.plainPunctuation && c >= 0x2013 && c <= 0x201E && PlainPunctuation(pp, c) != c);
        break;
    case LATIN1:
        same = c >= 0xA1 && c <= 0xFF;
        break;
    case RAW:
        same = c <= 0xFF;
        break;
    case ISO2022:
        same = c <= 0xFF && c != 0xA0;
        break;
    default:
        // A legacy encoding: what it has, as PPrintChar would write it.
        same = IsLegacyEncoding(rules.encoding) && c != 0xA0 &&
               !(rules.plainPunctuation && c >= 0x2013 && c <= 0x201E && PlainPunctuation(pp, c) != c) &&
               Writable(pp, c);
        break;
    }
    return same ? n : 0;
}

// GetUTF8, with a shortcut for the well-formed sequences within the text; gives the number
// of bytes of the character.
static inline uint DecodeAt(const unsigned char *p, const unsigned char *e, uint *c)
{
    uint n = WellFormedUTF8(p, e, c);
    return n ? n : 1 + (uint)GetUTF8(p, c);
}

// Adds the steps of text from p (up to e) that go to the line as they are, in one copy, and
// gives the number of bytes taken (0 when the first step is not such a step). The margin
// test before each step would do nothing until the margin is reached while a break point is
// waiting; the copy ends there. The caller has made the test before the first step.
static uint CopySteps(Printer *pp, const unsigned char *p, const unsigned char *e, uint indent,
                      const CopyRules &rules)
{
    const long long room = Room(pp, indent);
    const uint linestart = pp->linelen, bytestart = pp->linebytes;
    const unsigned char *steps = rules.steps;
    uint cut = pp->wraphere;
    uint breakChars = 0, breakBytes = UINT_MAX;
    uint chars = 0;
    bool high = false;
    bool stopped = false;
    const unsigned char *q = p;

    // Before the margin every test does nothing, and so it does anywhere when no break point
    // waits and none can be recorded: the bytes are taken as the table says, ASCII ones a
    // character each.
    const bool unbounded = cut == 0 && !rules.breakingSpace;
    while (q < e) {
        const unsigned char *bound = e;
        if (!unbounded) {
            long long left = room - (long long)chars;
            if (left <= 0)
                break;
            if (left < e - q)
                bound = q + left;
        }
        const unsigned char *from = q;
        while (bound - q >= 4 && steps[q[0]] == StepCopy && steps[q[1]] == StepCopy &&
               steps[q[2]] == StepCopy && steps[q[3]] == StepCopy)
            q += 4;
        while (q < bound && steps[*q] == StepCopy)
            ++q;
        chars += (uint)(q - from);
        if (q == bound)
            continue;
        uint step = steps[*q];
        uint n;
        if (step == StepBreak) {
            cut = linestart + chars;
            breakChars = chars;
            breakBytes = (uint)(q - p);
            ++q;
        } else if (step == StepHigh && (n = CopyableHigh(pp, q, e, rules)) != 0) {
            high = true;
            q += n;
        } else {
            stopped = true;
            break;
        }
        ++chars;
    }

    // At the margin: the plain run under way (which started before it) is finished, and
    // then each step is tested.
    if (!stopped && q < e) {
        if (q != p)
            for (; q < e && plainChar[*q] && plainChar[q[-1]]; ++q)
                ++chars;
        while (q < e) { // q is where a step starts
            if (q != p && (long long)chars >= room && cut != 0)
                break;
            uint b = *q;
            if (plainChar[b]) {
                const unsigned char *run = q + 1;
                while (run < e && plainChar[*run])
                    ++run;
                chars += (uint)(run - q);
                q = run;
                continue;
            }
            uint step = steps[b];
            if (step == StepBreak) {
                cut = linestart + chars;
                breakChars = chars;
                breakBytes = (uint)(q - p);
            } else if (step == StepHigh) {
                uint n = CopyableHigh(pp, q, e, rules);
                if (n == 0)
                    break;
                high = true;
                q += n - 1;
            } else if (step != StepCopy) {
                break;
            }
            ++q;
            ++chars;
        }
    }

    uint n = (uint)(q - p);
    if (n == 0)
        return 0;
    if ((size_t)pp->linebytes + n >= pp->lbufsize)
        GrowLine(pp, (size_t)pp->linebytes + n);
    memcpy(pp->linebuf + pp->linebytes, p, n);
    pp->linebytes += n;
    pp->linelen += chars;
    if (high)
        pp->lineHigh = true;
    if (breakBytes != UINT_MAX) {
        pp->wraphere = linestart + breakChars;
        pp->wrapbyte = bytestart + breakBytes;
        pp->wrapInString = pp->InString;
    }
    return n;
}

void PPrintText(Printer *pp, uint mode, uint indent, Lexer *lexer, uint start, uint end)
{
    const unsigned char *buf = lexer->buffer;
    const CopyRules rules = TextRules(pp, mode);
    // In raw output the text is taken up to each character that a reference produced
    // (Lexer::refMarks), which is written as a reference; stop is the next such character,
    // or the end.
    const uint *mark = nullptr, *lastMark = nullptr;
    if (lexer->refMarksLength && rules.encoding == RAW && rules.escaping) {
        const uint *marks = lexer->refMarks;
        lastMark = marks + lexer->refMarksLength;
        mark = std::lower_bound(marks, lastMark, start);
    }
    uint stop = mark != lastMark && *mark < end ? *mark : end;
    for (uint i = start; i < end;) {
        if (OverLong(pp, indent))
            WrapLine(pp, indent);
        if (i == stop) {
            uint c;
            uint n = DecodeAt(buf + i, buf + end, &c);
            ++mark;
            stop = mark != lastMark && *mark < end ? *mark : end;
            if (c >= 0x80 && c <= 0xFF) {
                AddReferenceAgain(pp, c);
                i += n;
                continue;
            }
        }
        uint copied = CopySteps(pp, buf + i, buf + stop, indent, rules);
        if (copied) {
            i += copied;
            continue;
        }
        uint c = buf[i];
        uint n = c > 0x7F ? DecodeAt(buf + i, buf + stop, &c) : 1;
        if (c == '\n')
            PFlushLine(pp, indent);
        else
            PPrintChar(pp, c, mode);
        i += n;
    }
}

void PPrintString(Printer *pp, uint, const char *str)
{
    AddText(pp, str);
}

// ---------------------------------------------------------------------------
// Tags and attributes.

static inline uint ModelOf(const Node *node)
{
    return node && node->tag ? node->tag->model : 0;
}

// Case folding of names, by table: lower case, upper case, and none (XML names keep their
// case).
static constexpr auto FoldTable(int how)
{
    std::array<unsigned char, 128> fold{};
    for (uint c = 0; c < 128; ++c) {
        uint f = c;
        if (how < 0 && c >= 'A' && c <= 'Z')
            f = c + ('a' - 'A');
        else if (how > 0 && c >= 'a' && c <= 'z')
            f = c - ('a' - 'A');
        fold[c] = (unsigned char)f;
    }
    return fold;
}
static constexpr auto foldLower = FoldTable(-1);
static constexpr auto foldUpper = FoldTable(1);
static constexpr auto foldNone = FoldTable(0);

// Element and attribute names are ASCII in practice, and go to the line in one copy, their
// case folded on the way; anything else is decoded so that it reaches the output as the
// character it is.
static void AddName(Printer *pp, const char *name, bool upper)
{
    if (!name)
        return;
    const unsigned char *fold = pp->opt->XmlTags ? foldNone.data()
                                : upper ? foldUpper.data()
                                        : foldLower.data();
    const unsigned char *p = (const unsigned char *)name;
    // Most names are short: room for that many is made first, and the name's end found
    // while it is copied; a longer one is measured.
    constexpr size_t Short = 64;
    if ((size_t)pp->linebytes + Short >= pp->lbufsize)
        GrowLine(pp, (size_t)pp->linebytes + Short);
    unsigned char *dst = pp->linebuf + pp->linebytes;
    size_t i = 0;
    for (; i < Short && p[i] && p[i] < 0x80; ++i)
        dst[i] = fold[p[i]];
    if (i == Short) {
        size_t n = strlen(name);
        if ((size_t)pp->linebytes + n >= pp->lbufsize)
            GrowLine(pp, (size_t)pp->linebytes + n);
        dst = pp->linebuf + pp->linebytes;
        for (; i < n && p[i] < 0x80; ++i)
            dst[i] = fold[p[i]];
    }
    pp->linebytes += (uint)i;
    pp->linelen += (uint)i;
    for (p += i; *p; ++p) {
        uint c = *p;
        if (c > 0x7F)
            p += GetUTF8(p, &c);
        else
            c = fold[c];
        AddChar(pp, c);
    }
}

bool AfterSpace(Lexer *lexer, Node *node)
{
    // An inline element that is the first child asks its parent.
    while (node && node->tag && (node->tag->model & ModelInline)) {
        Node *prev = node->prev;
        if (!prev) {
            node = node->parent;
            continue;
        }
        if (prev->type != TextNode || prev->textEnd <= prev->textStart)
            return false;
        uint c = lexer->buffer[prev->textEnd - 1];
        return c == ' ' || c == '\n' || c == 0xA0; // 0xA0 ends a no-break space in UTF-8
    }
    return true;
}

// Only the XML walker writes "<x/>" of an element whose tag is not empty as "<x />": HTML
// and XHTML output give it a start tag without " /" and an end tag, since a browser reads
// "<a name="x" />" as an open link and an XML parser rejects "<td />" followed by "</td>".
static inline bool SelfClosed(Printer *pp, const Node *node)
{
    return (ModelOf(node) & ModelEmpty) || (node->type == StartEndTag && pp->opt->XmlOut && !pp->opt->xHTML);
}

void PPrintTag(Lexer *lexer, Printer *pp, uint mode, uint indent, Node *node)
{
    uint model = ModelOf(node);
    bool selfClosed = SelfClosed(pp, node);

    AddChar(pp, '<');
    if (node->type == EndTag)
        AddChar(pp, '/');
    AddName(pp, node->name, pp->opt->UpperCaseTags);

    PPrintAttrs(pp, indent, lexer, node, node->attributes);

    if ((pp->opt->XmlOut || pp->opt->xHTML) && selfClosed)
        AddLiteral(pp, " /");
    AddChar(pp, '>');

    if ((node->type == StartEndTag && selfClosed && !pp->opt->xHTML) || (mode & PreMode))
        return;

    if (OverLong(pp, indent))
        WrapLine(pp, indent);

    // A break after the tag only where white space before it allows one. The element
    // tests come first: only then is the walk of AfterSpace up the first children needed.
    if (!OverLong(pp, indent) && !(mode & NoWrapMode)) {
        bool breakable = !(model & ModelInline) || node->tag == pp->tags->br ||
                         ((model & ModelEmpty) && !node->next && node->parent &&
                          node->parent->tag == pp->tags->a);
        if (breakable && AfterSpace(lexer, node))
            RecordBreak(pp);
    }

    // A line still too long ends after the tag only where a line end cannot show as a
    // space: after a block-level tag or a br. After any other inline tag the line runs on
    // past the margin, as a word longer than the margin does, up to the next break point.
    if (OverLong(pp, indent) && (!(model & ModelInline) || node->tag == pp->tags->br))
        PCondFlushLine(pp, indent);
}

void PPrintEndTag(Printer *pp, uint, uint, Node *node)
{
    AddLiteral(pp, "</");
    AddName(pp, node->name, pp->opt->UpperCaseTags);
    AddChar(pp, '>');
}

// Server scripts inside an attribute value are copied without any escaping.
static bool IsServerScript(const char *value)
{
    return value && value[0] == '<' &&
           (wstrncmp(value, "<%", 2) == 0 || wstrncmp(value, "<@", 2) == 0 ||
            wstrncmp(value, "<?php", 5) == 0);
}

// The characters of a value that PPrintAttrValue adds as they are in one copy.
static constexpr auto valueRunChar = [] {
    std::array<bool, 256> run = plainChar;
    run[' '] = true;
    return run;
}();

static inline void AddQuoteEntity(Printer *pp, uint quote)
{
    AddText(pp, quote == '"' ? "&quot;" : "&#39;");
}

void PPrintAttrValue(Printer *pp, uint indent, const char *value, int delim, bool wrappable,
                     const ValueRefs *refs)
{
    uint mode = wrappable ? (uint)AttrValueMode : (uint)(AttrValueMode | PreMode);
    if (IsServerScript(value))
        mode |= CDataMode;
    // The value's characters that references produced, in raw output: marks of the value
    // as it was read, when it is still that value.
    const uint *mark = nullptr, *lastMark = nullptr;
    if (refs && value && pp->opt->outCharEncoding == RAW && !(mode & CDataMode) &&
        strcmp(refs->value, value) == 0) {
        mark = refs->at;
        lastMark = refs->at + refs->count;
    }

    uint quote = delim ? (uint)delim : '"';

    AddChar(pp, '=');

    if (!pp->opt->XmlOut) {
        if (!OverLong(pp, indent))
            RecordBreak(pp);
        else
            WrapLine(pp, indent);
        if (!OverLong(pp, indent))
            RecordBreak(pp);
        else
            PCondFlushLine(pp, indent);
    }

    AddChar(pp, quote);

    if (value) {
        pp->InString = false;
        bool wrapString = false; // InString as it was at the break point
        for (const unsigned char *p = (const unsigned char *)value; *p; ++p) {
            uint c = *p;
            if (wrappable && c == ' ' && !OverLong(pp, indent)) {
                RecordBreak(pp);
                wrapString = pp->InString;
            }
            if (wrappable && pp->wraphere != 0 && OverLong(pp, indent))
                WrapAttrVal(pp, indent, wrapString);

            if ((plainChar[c] || c == ' ') && c != quote) {
                // The characters from here that are added as they are (plain ones and
                // spaces) go to the line in one copy, which ends where the margin would be
                // reached while a break point is waiting. Before it, a space records a
                // break point as above.
                const long long room = Room(pp, indent);
                const uint linestart = pp->linelen, bytestart = pp->linebytes;
                const uint before = !wrappable ? UINT_MAX
                                    : room <= 0 ? 0
                                                : (uint)std::min<long long>(room, UINT_MAX);
                uint lastBreak = UINT_MAX;
                uint k = 1;
                if (!wrappable && !(quote < 256 && valueRunChar[quote])) {
                    // Four bytes a round; the closing 0 stops it, and nothing past it is read.
                    while (valueRunChar[p[k]] && valueRunChar[p[k + 1]] && valueRunChar[p[k + 2]] &&
                           valueRunChar[p[k + 3]])
                        k += 4;
                    while (valueRunChar[p[k]])
                        ++k;
                } else {
                    for (; k < before && valueRunChar[p[k]] && p[k] != quote; ++k) {
                        if (p[k] == ' ' && wrappable) {
                            lastBreak = k;
                            wrapString = pp->InString;
                        }
                    }
                    // Past the margin no space records a break point, and the line is
                    // wrapped at once when one is waiting.
                    if (k >= before && pp->wraphere == 0 && lastBreak == UINT_MAX)
                        while (valueRunChar[p[k]] && p[k] != quote)
                            ++k;
                }
                AddAscii(pp, p, k);
                if (lastBreak != UINT_MAX) {
                    pp->wraphere = linestart + lastBreak;
                    pp->wrapbyte = bytestart + lastBreak;
                    pp->wrapInString = wrapString;
                }
                p += k - 1;
            } else if (c == quote) {
                AddQuoteEntity(pp, c);
            } else if (c == '"') {
                AddText(pp, pp->opt->QuoteMarks ? "&quot;" : "\"");
                if (quote == '\'')
                    pp->InString = !pp->InString;
            } else if (c == '\'') {
                AddText(pp, pp->opt->QuoteMarks ? "&#39;" : "'");
                if (quote == '"')
                    pp->InString = !pp->InString;
            } else {
                bool referenced = false;
                if (mark != lastMark && c > 0x7F) {
                    uint at = (uint)(p - (const unsigned char *)value);
                    while (mark != lastMark && *mark < at)
                        ++mark;
                    referenced = mark != lastMark && *mark == at;
                }
                if (c > 0x7F)
                    p += DecodeAt(p, p + 4, &c) - 1; // the value's end stops the sequence
                if (referenced && c >= 0x80 && c <= 0xFF) {
                    AddReferenceAgain(pp, c);
                } else if (c == '\n') {
                    PFlushLine(pp, indent);
                } else if (!(mode & CDataMode) && c > 0x7F && PlainPunctuation(pp, c) == quote) {
                    // A typographic quote that would come out as the plain delimiter is
                    // escaped like the delimiter, so that it cannot end the value.
                    AddQuoteEntity(pp, quote);
                } else {
                    PPrintChar(pp, c, mode);
                }
            }
        }
    }

    pp->InString = false;
    AddChar(pp, quote);
}

void PPrintAttribute(Lexer *lexer, Printer *pp, uint indent, Node *node, AttrValue *attr)
{
    AttributeDef *def = attr->definition;

    if (pp->opt->IndentAttributes) {
        // The attribute's line is written at the element's indentation; lines broken
        // inside the attribute continue further in.
        PFlushLine(pp, indent);
        indent = Deeper(pp, indent);
    }

    if (OverLong(pp, indent))
        WrapLine(pp, indent);

    bool wrappable;
    if (pp->opt->XmlTags || pp->opt->XmlOut || !def)
        wrappable = false;
    else if (def->checker == CheckScript)
        wrappable = pp->opt->WrapScriptlets != 0;
    else
        wrappable = !def->noWrap && pp->opt->WrapAttVals;

    if (!OverLong(pp, indent))
        RecordBreak(pp); // before the space that introduces the attribute
    else
        PCondFlushLine(pp, indent);
    AddChar(pp, ' ');

    AddName(pp, attr->name, pp->opt->UpperCaseAttrs);

    if (OverLong(pp, indent))
        WrapLine(pp, indent);

    if (attr->value) {
        PPrintAttrValue(pp, indent, attr->value, attr->quoteChar, wrappable, attr->refs);
    } else if (pp->opt->XmlTags || pp->opt->XmlOut) {
        // XML has no attribute minimization: a boolean attribute takes its own name.
        PPrintAttrValue(pp, indent, IsBool(lexer, attr->name) ? attr->name : "", attr->quoteChar, true);
    } else if (IsBoolAttribute(attr) || IsNewNode(node)) {
        if (!OverLong(pp, indent))
            RecordBreak(pp);
    } else {
        PPrintAttrValue(pp, indent, "", attr->quoteChar, true);
    }
}

// Proprietary attributes and ones the dictionary does not know are dropped on request.
static bool DroppedAttribute(Printer *pp, const AttrValue *attr)
{
    if (!pp->opt->DropPropAttrs)
        return false;
    return !attr->definition ||
           (attr->definition->versions & (VersionNetscape | VersionMicrosoft | VersionSun)) != 0;
}

static void PPrintOneAttr(Printer *pp, uint indent, Lexer *lexer, Node *node, AttrValue *av)
{
    if (av->name) {
        // An XML reader refuses a whole document for one attribute named "a:", "xmlns:" or
        // "a:b:c", and no name made from it would mean the same: it is left out. The parser
        // drops and reports such names when it knows the output is XML; this holds for the
        // ones read before an html element in the XHTML namespace made it so.
        if ((pp->opt->XmlOut || pp->opt->xHTML) && !IsQualifiedName(av->name))
            return;
        if (!DroppedAttribute(pp, av))
            PPrintAttribute(lexer, pp, indent, node, av);
    } else if (av->aspNode) {
        AddChar(pp, ' ');
        PPrintAsp(pp, indent, lexer, av->aspNode);
    } else if (av->phpNode) {
        AddChar(pp, ' ');
        PPrintPhp(pp, indent, lexer, av->phpNode);
    }
}

// The list is kept newest first, so it is printed from its tail: parsed attributes come
// out in document order and attributes added later come out before them. The entries
// are gathered into an array first (on the stack for ordinary elements), which keeps
// this linear however many attributes there are.
void PPrintAttrs(Printer *pp, uint indent, Lexer *lexer, Node *node, AttrValue *attr)
{
    constexpr uint LocalSlots = 32;
    AttrValue *local[LocalSlots];
    uint count = 0;
    for (AttrValue *av = attr; av; av = av->next)
        ++count;

    if (count > 0) {
        AttrValue **list = count <= LocalSlots
                               ? local
                               : (AttrValue **)MemAlloc((size_t)count * sizeof(AttrValue *));
        uint i = 0;
        for (AttrValue *av = attr; av; av = av->next)
            list[i++] = av;
        while (i > 0) {
            --i;
            PPrintOneAttr(pp, indent, lexer, node, list[i]);
        }
        if (list != local)
            MemFree(list);
    }

    if (pp->opt->XmlOut && pp->opt->XmlSpace && (node->type == StartTag || node->type == StartEndTag) &&
        XMLPreserveWhiteSpace(lexer, node) && !GetAttrByName(node, "xml:space"))
        PPrintString(pp, indent, " xml:space=\"preserve\"");
}

// ---------------------------------------------------------------------------
// Nodes that carry raw text.

static inline bool TextEndsWith(const Lexer *lexer, const Node *node, unsigned char c)
{
    return node->textEnd > node->textStart && lexer->buffer[node->textEnd - 1] == c;
}

// Whether a line may be broken before a comment without a space showing there: white
// space stands before it, or a block-level boundary (the start of a block, a block or a
// br before it). A comment that is the first child of an inline element asks its parent.
static bool BreakFitsBefore(Printer *pp, const Lexer *lexer, const Node *node)
{
    while (node) {
        const Node *prev = node->prev;
        if (!prev) {
            node = node->parent;
            if (!node || !(ModelOf(node) & ModelInline))
                return true;
            continue;
        }
        if (prev->type == CommentNode) {
            node = prev;
            continue;
        }
        if (prev->type == TextNode) {
            if (prev->textEnd <= prev->textStart)
                return false;
            uint c = lexer->buffer[prev->textEnd - 1];
            return c == ' ' || c == '\n' || c == 0xA0;
        }
        if (prev->type == StartTag || prev->type == StartEndTag)
            return !(ModelOf(prev) & ModelInline) || prev->tag == pp->tags->br;
        return false;
    }
    return true;
}

// The comment's text ends with its closing hyphens, but for one the input ended in: it is
// closed here, or it would take in all that follows. XML also has no "-" before "-->".
static void PrintCommentText(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    const unsigned char *buf = lexer->buffer;
    uint end = node->textEnd;
    bool closed = end >= node->textStart + 2 && buf[end - 1] == '-' && buf[end - 2] == '-';
    if (closed)
        end -= 2;
    AddLiteral(pp, "<!--");
    PPrintText(pp, CommentMode, indent, lexer, node->textStart, end);
    if ((pp->opt->XmlOut || pp->opt->xHTML) && end > node->textStart && buf[end - 1] == '-')
        AddChar(pp, ' ');
    AddLiteral(pp, "-->");
}

void PPrintComment(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    if (pp->opt->HideComments)
        return;
    if (!OverLong(pp, indent) && BreakFitsBefore(pp, lexer, node))
        RecordBreak(pp);
    PrintCommentText(pp, indent, lexer, node);
    if (node->lineBreak)
        PFlushLine(pp, indent);
}

// Quotes are never escaped in the declaration, and an internal subset (between "[" and
// "]") is copied raw while the rest may be broken at its spaces.
void PPrintDocType(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    int savedQuoteMarks = pp->opt->QuoteMarks;
    pp->opt->QuoteMarks = 0;

    if (!OverLong(pp, indent))
        RecordBreak(pp);
    PCondFlushLine(pp, indent);

    AddLiteral(pp, "<!DOCTYPE ");
    if (!OverLong(pp, indent))
        RecordBreak(pp);

    uint mode = NormalMode;
    const unsigned char *buf = lexer->buffer;
    for (uint i = node->textStart; i < node->textEnd; ++i) {
        if (OverLong(pp, indent))
            WrapLine(pp, indent);
        uint c = buf[i];
        if (c > 0x7F)
            i += (uint)GetUTF8(buf + i, &c);
        if (c == '[')
            mode = CDataMode;
        else if (c == ']')
            mode = NormalMode;
        if (c == '\n')
            PFlushLine(pp, indent);
        else
            PPrintChar(pp, c, mode);
    }

    if (pp->linelen < (uint)pp->opt->wraplen)
        RecordBreak(pp);
    AddChar(pp, '>');
    pp->opt->QuoteMarks = savedQuoteMarks;
    PCondFlushLine(pp, indent);
}

void PPrintPI(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    if (!OverLong(pp, indent))
        RecordBreak(pp);
    AddLiteral(pp, "<?");
    PPrintText(pp, CDataMode, indent, lexer, node->textStart, node->textEnd);
    if (!TextEndsWith(lexer, node, '?'))
        AddChar(pp, '?');
    AddChar(pp, '>');
    PCondFlushLine(pp, indent);
}

void PPrintXmlDecl(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    if (!OverLong(pp, indent))
        RecordBreak(pp);
    AddLiteral(pp, "<?xml");
    if (pp->opt->XmlOut || pp->opt->xHTML) {
        // XML's declaration holds a version, then an encoding and standalone if given, in
        // that order and in their forms, and nothing else: an XML reader refuses any other
        // declaration. A version it cannot have is 1.0; a malformed encoding name or
        // standalone value says nothing and is left out.
        auto fits = [](const char *name, const char *value) {
            if (!value)
                return false;
            std::string_view v(value);
            if (wstrcmp(name, "version") == 0)
                return v.size() >= 3 && v.substr(0, 2) == "1." &&
                       v.find_first_not_of("0123456789", 2) == std::string_view::npos;
            if (wstrcmp(name, "standalone") == 0)
                return v == "yes" || v == "no";
            return !v.empty() && IsLetter((unsigned char)v[0]) &&
                   std::all_of(v.begin(), v.end(), [](char c) {
                       return IsLetter((unsigned char)c) || IsDigit((unsigned char)c) || c == '.' ||
                              c == '_' || c == '-';
                   });
        };
        for (const char *name : {"version", "encoding", "standalone"}) {
            AttrValue *av = GetAttrByName(node, name);
            if (av && fits(name, av->value))
                PPrintAttribute(lexer, pp, indent, node, av);
            else if (wstrcmp(name, "version") == 0)
                AddLiteral(pp, " version=\"1.0\"");
        }
    } else {
        PPrintAttrs(pp, indent, lexer, node, node->attributes);
    }
    if (!TextEndsWith(lexer, node, '?'))
        AddChar(pp, '?');
    AddChar(pp, '>');
    PCondFlushLine(pp, indent);
}

// A CDATA section. In XML output a reference there would be text, so the section is
// closed before each character the output encoding cannot write, which a reference then
// stands for, and opened again after it; elsewhere the section is copied, and such a
// character is a reference as in a comment.
static void PrintSectionText(Printer *pp, uint indent, Lexer *lexer, uint start, uint end)
{
    if (!(pp->opt->XmlOut || pp->opt->xHTML)) {
        AddLiteral(pp, "<![CDATA[");
        PPrintText(pp, CommentMode, indent, lexer, start, end);
        AddLiteral(pp, "]]>");
        return;
    }
    const unsigned char *buf = lexer->buffer;
    uint run = start; // the characters written as they are, from here
    bool written = false;
    auto section = [&](uint to) {
        if (to > run) {
            AddLiteral(pp, "<![CDATA[");
            PPrintText(pp, CommentMode, indent, lexer, run, to);
            AddLiteral(pp, "]]>");
            written = true;
        }
    };
    for (uint i = start; i < end;) {
        uint c = buf[i];
        uint n = c >= 0x80 ? DecodeAt(buf + i, buf + end, &c) : 1;
        if (c >= 0x80 && IsXmlChar(c) && !Writable(pp, c)) {
            section(i);
            AddEntity(pp, c, false);
            written = true;
            run = i + n;
        }
        i += n;
    }
    section(end);
    if (!written)
        AddLiteral(pp, "<![CDATA[]]>");
}

// The line before the section belongs to the surrounding content and ends at its own
// indentation; only the section itself moves to column 0 without indent-cdata.
void PPrintCDATA(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    PCondFlushLine(pp, indent);
    if (!pp->opt->IndentCdata)
        indent = 0;
    int savedWraplen = pp->opt->wraplen;
    pp->opt->wraplen = NoWrapLength;
    PrintSectionText(pp, indent, lexer, node->textStart, node->textEnd);
    PCondFlushLine(pp, indent);
    pp->opt->wraplen = savedWraplen;
}

// Server sections and marked sections neither start nor end a line. With their wrap
// setting off they are never broken; with it on they can only be broken at a break
// point made before them, and their own line ends re-indent the lines that follow.
static void PPrintRawSection(Printer *pp, uint indent, Lexer *lexer, Node *node,
                             const char *open, const char *close, int wrap)
{
    int savedWraplen = pp->opt->wraplen;
    if (!wrap)
        pp->opt->wraplen = NoWrapLength;
    AddText(pp, open);
    PPrintText(pp, wrap ? CDataMode : CommentMode, indent, lexer, node->textStart, node->textEnd);
    AddText(pp, close);
    pp->opt->wraplen = savedWraplen;
}

void PPrintAsp(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    PPrintRawSection(pp, indent, lexer, node, "<%", "%>", pp->opt->WrapAsp);
}

void PPrintJste(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    PPrintRawSection(pp, indent, lexer, node, "<#", "#>", pp->opt->WrapJste);
}

void PPrintPhp(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    PPrintRawSection(pp, indent, lexer, node, "<?", "?>", pp->opt->WrapPhp);
}

// XML has no marked sections but CDATA: in XHTML and XML output a section such as
// "<![if !supportLists]>" becomes the comment "<!--[if !supportLists]-->", which is also how
// a browser reads it. A "--" in its text, which no comment may hold, is written "- -".
void PPrintSection(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    if (!(pp->opt->XmlOut || pp->opt->xHTML)) {
        PPrintRawSection(pp, indent, lexer, node, "<![", "]>", pp->opt->WrapSection);
        return;
    }
    int savedWraplen = pp->opt->wraplen;
    if (!pp->opt->WrapSection)
        pp->opt->wraplen = NoWrapLength;
    uint mode = pp->opt->WrapSection ? CDataMode : CommentMode;
    AddLiteral(pp, "<!--[");
    uint start = node->textStart;
    for (uint i = start; i + 1 < node->textEnd; ++i) {
        if (lexer->buffer[i] == '-' && lexer->buffer[i + 1] == '-') {
            PPrintText(pp, mode, indent, lexer, start, i + 1);
            AddChar(pp, ' ');
            start = i + 1;
        }
    }
    PPrintText(pp, mode, indent, lexer, start, node->textEnd);
    AddLiteral(pp, "]-->");
    pp->opt->wraplen = savedWraplen;
}

// ---------------------------------------------------------------------------
// White space in XML elements.

bool XMLPreserveWhiteSpace(Lexer *lexer, Node *element)
{
    for (AttrValue *av = element->attributes; av; av = av->next)
        if (av->name && wstrcmp(av->name, "xml:space") == 0)
            return av->value && wstrcmp(av->value, "preserve") == 0;

    const char *name = element->name;
    if (!name)
        return false;
    if (wstrcasecmp(name, "pre") == 0 || wstrcasecmp(name, "script") == 0 ||
        wstrcasecmp(name, "style") == 0)
        return true;
    if (FindParser(lexer, element) == ParsePre)
        return true;
    return wstrcasecmp(name, "xsl:text") == 0;
}

// ---------------------------------------------------------------------------
// The tree layout.

// Comment wrappers that hide the CDATA markers of XHTML script and style content from
// the script or style language.
static constexpr const char *JS_COMMENT_START = "//";
static constexpr const char *JS_COMMENT_END = "";
static constexpr const char *VB_COMMENT_START = "'";
static constexpr const char *VB_COMMENT_END = "";
static constexpr const char *CSS_COMMENT_START = "/*";
static constexpr const char *CSS_COMMENT_END = "*/";
static constexpr const char *DEFAULT_COMMENT_START = "";
static constexpr const char *DEFAULT_COMMENT_END = "";
static constexpr const char *CDATA_START = "<![CDATA[";
static constexpr const char *CDATA_END = "]]>";

// The slide printer, at the end of this file, prints the body's content slide by slide.
// The body being burst into slides; another body element (one inside noframes) is printed
// as it stands, or its slide would print the slide it sits in again, without end.

// Without indentation, a block that follows text is set off from it by a blank line.
bool BlockAfterText(Printer *pp, const Node *child)
{
    return !pp->opt->IndentContent && (ModelOf(child) & ModelBlock) && child->prev &&
           child->prev->type == TextNode;
}

bool ShouldIndent(Printer *pp, Node *node)
{
    if (!pp->opt->IndentContent)
        return false;

    uint model = ModelOf(node);
    if (pp->opt->SmartIndent) {
        if (node->firstChild && (model & ModelNoIndent)) {
            for (Node *child = node->firstChild; child; child = child->next)
                if (ModelOf(child) & ModelBlock)
                    return true;
            return false;
        }
        if ((model & ModelHeading) || node->tag == pp->tags->p || node->tag == pp->tags->title)
            return false;
    }

    if ((model & (ModelField | ModelObject)) || node->tag == pp->tags->map)
        return true;
    return !(model & ModelInline);
}

bool HasCDATA(Lexer *lexer, Node *node)
{
    if (!node || node->type != TextNode || node->textEnd <= node->textStart)
        return false;
    std::string_view text((const char *)lexer->buffer + node->textStart,
                          node->textEnd - node->textStart);
    return text.find(CDATA_START) != std::string_view::npos;
}

// Builds and writes one line that must not be broken.
static void PrintUnbrokenLine(Printer *pp, const char *a, const char *b, const char *c)
{
    int savedWraplen = pp->opt->wraplen;
    pp->opt->wraplen = NoWrapLength;
    AddText(pp, a);
    AddText(pp, b);
    AddText(pp, c);
    PCondFlushLine(pp, 0);
    pp->opt->wraplen = savedWraplen;
}

bool ScriptHoldsMarkup(Node *script)
{
    for (AttrValue *av = script->attributes; av; av = av->next)
        if (av->name && av->value && wstrcasecmp(av->name, "type") == 0)
            return wsubstr(av->value, "html") || wsubstr(av->value, "template");
    return false;
}

// Whether the content of a script or style, written as it is, is character data of XML
// by itself: it holds CDATA sections of the author's own, and outside them no "<", "&" or
// "]]>". Such content keeps its sections; any other is wrapped in one of the printer's.
// (A "<![CDATA[" elsewhere, in a string say, would open a section that ends who knows
// where, or never.)
static bool KeepsOwnSections(Lexer *lexer, Node *node)
{
    bool sections = false;
    for (Node *child = node->firstChild; child; child = child->next) {
        if (child->type != TextNode)
            return false;
        std::string_view text((const char *)lexer->buffer + child->textStart,
                              child->textEnd - child->textStart);
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, 9, CDATA_START) == 0) {
                size_t end = text.find(CDATA_END, i + 9);
                if (end == std::string_view::npos)
                    return false;
                sections = true;
                i = end + 3;
                continue;
            }
            if (text[i] == '<' || text[i] == '&' || text.compare(i, 3, CDATA_END) == 0)
                return false;
            ++i;
        }
    }
    return sections;
}

// Text inside the printer's CDATA section: a "]]>" would end it, so the section is ended
// after "]]" and a new one holds the ">".
static void PrintInSection(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *text)
{
    std::string_view body((const char *)lexer->buffer + text->textStart,
                          text->textEnd - text->textStart);
    uint start = text->textStart;
    for (size_t at = body.find(CDATA_END); at != std::string_view::npos;
         at = body.find(CDATA_END, at + 3)) {
        uint split = text->textStart + (uint)at + 2;
        PPrintText(pp, mode, indent, lexer, start, split);
        AddLiteral(pp, "]]><![CDATA[");
        start = split;
    }
    PPrintText(pp, mode, indent, lexer, start, text->textEnd);
}

// Script and style content keeps its own layout, so the element is printed from column 0
// whatever the indentation around it.
void PPrintScriptStyle(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    PCondFlushLine(pp, indent);
    indent = 0;

    PPrintTag(lexer, pp, mode, indent, node);
    PFlushLine(pp, indent);

    const char *commentStart = DEFAULT_COMMENT_START;
    const char *commentEnd = DEFAULT_COMMENT_END;
    bool wrapped = false;
    if (pp->opt->xHTML && node->firstChild) {
        AttrValue *type = GetAttrByName(node, "type");
        const char *value = type && type->value ? type->value : "";
        if (wstrcasecmp(value, "text/javascript") == 0) {
            commentStart = JS_COMMENT_START;
            commentEnd = JS_COMMENT_END;
        } else if (wstrcasecmp(value, "text/css") == 0) {
            commentStart = CSS_COMMENT_START;
            commentEnd = CSS_COMMENT_END;
        } else if (wstrcasecmp(value, "text/vbscript") == 0) {
            commentStart = VB_COMMENT_START;
            commentEnd = VB_COMMENT_END;
        }
        if (!KeepsOwnSections(lexer, node)) {
            PrintUnbrokenLine(pp, commentStart, CDATA_START, commentEnd);
            wrapped = true;
        }
    }

    uint content = mode | PreMode | NoWrapMode | CDataMode;
    if (node->tag == pp->tags->style)
        content |= StyleTextMode;
    else if (!ScriptHoldsMarkup(node))
        content |= ScriptTextMode;
    for (Node *child = node->firstChild; child; child = child->next) {
        if (wrapped && child->type == TextNode)
            PrintInSection(pp, content, indent, lexer, child);
        else
            PPrintTree(pp, content, indent, lexer, child);
    }
    PCondFlushLine(pp, indent);

    if (wrapped)
        PrintUnbrokenLine(pp, commentStart, CDATA_END, commentEnd);

    PPrintEndTag(pp, mode, indent, node);
    PFlushLine(pp, indent);

    if (!pp->opt->IndentContent && node->next)
        PFlushLine(pp, indent);
}

// A processing instruction needs a target name; "<? extends E>" in the text of a page is
// read as one without, and in XML or XHTML output it is written back as the text it was.
// In XML output the whole target must be a name (without a colon, which XML with
// namespaces keeps out of targets) and not "xml", followed by white space or the end, and
// one the output encoding can write: a reference would break it, where in the rest of the
// instruction it is harmless.
static bool PIHasTarget(const Printer *pp, const Lexer *lexer, const Node *node)
{
    if (node->textEnd <= node->textStart)
        return false;
    const unsigned char *buf = lexer->buffer;
    uint c = buf[node->textStart];
    if (!(c >= 0x80 || c == '_' || c == ':' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        return false;
    if (!(pp->opt->XmlOut || pp->opt->xHTML))
        return true;
    uint end = node->textEnd;
    if (buf[end - 1] == '?')
        --end; // the "?" of "?>"
    uint i = node->textStart;
    while (i < end && !IsWhite(buf[i])) {
        uint n = buf[i] >= 0x80 ? DecodeAt(buf + i, buf + end, &c) : 1;
        if (buf[i] >= 0x80 ? !WritableIn(pp->opt->outCharEncoding, c)
                           : !(IsLetter(buf[i]) || IsDigit(buf[i]) || buf[i] == '_' ||
                               buf[i] == '-' || buf[i] == '.'))
            return false;
        i += n;
    }
    return !(i - node->textStart == 3 && wstrncasecmp((const char *)buf + node->textStart, "xml", 3) == 0);
}

static void PPrintPIAsText(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    AddLiteral(pp, "&lt;?");
    PPrintText(pp, mode, indent, lexer, node->textStart, node->textEnd);
    AddLiteral(pp, "&gt;");
}

// Outside every element text may not stand: there it becomes the comment a browser makes
// of it, "<!--?...-->", where a "--" is written "- -" as in PPrintSection.
static void PPrintPIAsComment(Printer *pp, uint indent, Lexer *lexer, Node *node)
{
    AddLiteral(pp, "<!--?");
    uint start = node->textStart;
    for (uint i = start; i + 1 < node->textEnd; ++i) {
        if (lexer->buffer[i] == '-' && lexer->buffer[i + 1] == '-') {
            PPrintText(pp, CommentMode, indent, lexer, start, i + 1);
            AddChar(pp, ' ');
            start = i + 1;
        }
    }
    PPrintText(pp, CommentMode, indent, lexer, start, node->textEnd);
    if (TextEndsWith(lexer, node, '-'))
        AddChar(pp, ' ');
    AddLiteral(pp, "-->");
    PCondFlushLine(pp, indent);
}

// The nodes that the walkers print the same way; false for elements.
static bool PPrintLeaf(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    switch (node->type) {
    case TextNode:
        PPrintText(pp, mode, indent, lexer, node->textStart, node->textEnd);
        return true;
    case CDATANode:
        // Escaped CDATA content becomes ordinary text.
        if (pp->opt->EscapeCdata)
            PPrintText(pp, mode, indent, lexer, node->textStart, node->textEnd);
        else
            PPrintCDATA(pp, indent, lexer, node);
        return true;
    case DocTypeNode:
        PPrintDocType(pp, indent, lexer, node);
        return true;
    case ProcInsNode:
        if ((pp->opt->XmlOut || pp->opt->xHTML) && !PIHasTarget(pp, lexer, node)) {
            if (node->parent && node->parent->type == RootNode)
                PPrintPIAsComment(pp, indent, lexer, node);
            else
                PPrintPIAsText(pp, mode, indent, lexer, node);
        } else
            PPrintPI(pp, indent, lexer, node);
        return true;
    case XmlDeclNode:
        // An XML reader refuses a document with an XML declaration anywhere but at its
        // start; one elsewhere says nothing of the document and is left out.
        if ((pp->opt->XmlOut || pp->opt->xHTML) &&
            (node->prev || !node->parent || node->parent->type != RootNode))
            return true;
        PPrintXmlDecl(pp, indent, lexer, node);
        return true;
    case SectionNode:
        PPrintSection(pp, indent, lexer, node);
        return true;
    case AspNode:
        PPrintAsp(pp, indent, lexer, node);
        return true;
    case JsteNode:
        PPrintJste(pp, indent, lexer, node);
        return true;
    case PhpNode:
        PPrintPhp(pp, indent, lexer, node);
        return true;
    default:
        return false;
    }
}

static inline bool IsEmptyElement(Printer *pp, const Node *node)
{
    return (ModelOf(node) & ModelEmpty) || (node->type == StartEndTag && !pp->opt->xHTML);
}

// html, head, body, frameset, noframes and the head elements other than title keep their
// tags on lines of their own.
static inline bool TagsOnOwnLines(Printer *pp, const Node *node)
{
    uint model = ModelOf(node);
    return (model & ModelHtml) || node->tag == pp->tags->noframes ||
           ((model & ModelHead) && node->tag != pp->tags->title);
}

static void PrintChildren(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    for (Node *child = node->firstChild; child; child = child->next)
        PPrintTree(pp, mode, indent, lexer, child);
}

static void PPrintEmptyElement(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    TagDef *tag = node->tag;
    if (!(ModelOf(node) & ModelInline))
        PCondFlushLine(pp, indent);

    if (tag == pp->tags->br && node->prev && node->prev->tag != pp->tags->br && pp->opt->BreakBeforeBR)
        PFlushLine(pp, indent);

    if (pp->opt->MakeClean && tag == pp->tags->wbr)
        PPrintString(pp, indent, " ");
    else
        PPrintTag(lexer, pp, mode, indent, node);

    if (tag == pp->tags->param || tag == pp->tags->area)
        PCondFlushLine(pp, indent);
    else if (tag == pp->tags->br || tag == pp->tags->hr)
        PFlushLine(pp, indent);
}

static void PPrintPreElement(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    // The line before is ended where it stands; the element itself starts at column 0
    // and its content is copied line for line.
    PCondFlushLine(pp, indent);
    PPrintTag(lexer, pp, mode, 0, node);
    PFlushLine(pp, 0);
    PrintChildren(pp, mode | PreMode | NoWrapMode, 0, lexer, node);
    PCondFlushLine(pp, 0);
    PPrintEndTag(pp, mode, 0, node);
    PFlushLine(pp, 0);
    if (!pp->opt->IndentContent && node->next)
        PFlushLine(pp, 0);
}

static void PPrintInlineElement(Printer *pp, uint mode, uint indent, Lexer *lexer,
                                Node *node)
{
    if (pp->opt->MakeClean && node->tag == pp->tags->font) {
        PrintChildren(pp, mode, indent, lexer, node);
        return;
    }
    if (pp->opt->MakeClean && node->tag == pp->tags->nobr) {
        PrintChildren(pp, mode | NoWrapMode, indent, lexer, node);
        return;
    }
    // A textarea's content is the value its form submits: no indentation and no line break
    // is added inside it, and its lines are written as they are (case:
    // printer/textarea-value-kept).
    if (node->tag == pp->tags->textarea) {
        PPrintTag(lexer, pp, mode, indent, node);
        bool outer = pp->keepLines;
        pp->keepLines = true;
        PrintChildren(pp, mode | PreMode | NoWrapMode, indent, lexer, node);
        pp->keepLines = outer;
        PPrintEndTag(pp, mode, indent, node);
        return;
    }

    PPrintTag(lexer, pp, mode, indent, node);
    if (ShouldIndent(pp, node)) {
        PCondFlushLine(pp, indent);
        PrintChildren(pp, mode, Deeper(pp, indent), lexer, node);
        PCondFlushLine(pp, Deeper(pp, indent));
    } else {
        PrintChildren(pp, mode, indent, lexer, node);
    }
    PPrintEndTag(pp, mode, indent, node);
}

static void PPrintBlockElement(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    uint model = ModelOf(node);
    bool indentContent = ShouldIndent(pp, node);
    bool ownLines = TagsOnOwnLines(pp, node);
    bool omitEnd = pp->opt->HideEndTags && (model & ModelOptEnd);

    PCondFlushLine(pp, indent);
    if (pp->opt->SmartIndent && node->prev)
        PFlushLine(pp, indent);

    if (!(pp->opt->HideEndTags && (model & ModelOmitStart) && !node->attributes)) {
        PPrintTag(lexer, pp, mode, indent, node);
        if (indentContent)
            PCondFlushLine(pp, indent);
        else if (ownLines)
            PFlushLine(pp, indent);
    }

    if (node == pp->slidebody) {
        PPrintSlide(pp, mode, pp->opt->IndentContent ? Deeper(pp, indent) : indent, lexer);
    } else {
        uint childIndent = indentContent ? Deeper(pp, indent) : indent;
        for (Node *child = node->firstChild; child; child = child->next) {
            if (BlockAfterText(pp, child)) {
                PFlushLine(pp, childIndent);
                PFlushLine(pp, childIndent);
            }
            PPrintTree(pp, mode, childIndent, lexer, child);
        }
    }

    if (indentContent || (ownLines && !pp->opt->HideEndTags)) {
        PCondFlushLine(pp, pp->opt->IndentContent ? Deeper(pp, indent) : indent);
        if (!omitEnd) {
            PPrintEndTag(pp, mode, indent, node);
            PFlushLine(pp, indent);
        }
    } else {
        // A left-out end tag leaves no empty line behind.
        if (!omitEnd)
            PPrintEndTag(pp, mode, indent, node);
        PCondFlushLine(pp, indent);
    }

    if (!pp->opt->IndentContent && !pp->opt->HideEndTags && node->next &&
        (model & (ModelBlock | ModelList | ModelDefList | ModelTable)))
        PFlushLine(pp, indent);
}

void PPrintTree(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    if (!node)
        return;

    switch (node->type) {
    case RootNode:
        PrintChildren(pp, mode, indent, lexer, node);
        return;
    case CommentNode:
        PPrintComment(pp, indent, lexer, node);
        return;
    default:
        if (PPrintLeaf(pp, mode, indent, lexer, node))
            return;
        break;
    }

    if (ModelOf(node) & ModelEmpty)
        PPrintEmptyElement(pp, mode, indent, lexer, node);
    else if (node->tag && node->tag->parser == ParsePre)
        PPrintPreElement(pp, mode, indent, lexer, node);
    else if (node->tag && (node->tag == pp->tags->style || node->tag == pp->tags->script))
        PPrintScriptStyle(pp, mode | PreMode | NoWrapMode | CDataMode, indent, lexer, node);
    else if (ModelOf(node) & ModelInline)
        PPrintInlineElement(pp, mode, indent, lexer, node);
    else
        PPrintBlockElement(pp, mode, indent, lexer, node);
}

// Comments, processing instructions and CDATA sections inside an element that keeps its
// white space are part of its content as read: they are written where they stand, with
// no break point before them and no line end added around them. A comment's swallowed
// line end is content too, so it is written even when the comment itself is hidden.
static bool PPrintPreservedLeaf(Printer *pp, Lexer *lexer, Node *node)
{
    switch (node->type) {
    case CommentNode:
        if (!pp->opt->HideComments) {
            PrintCommentText(pp, 0, lexer, node);
        }
        if (node->lineBreak)
            PFlushLine(pp, 0);
        return true;
    case ProcInsNode:
        if (!PIHasTarget(pp, lexer, node)) {
            PPrintPIAsText(pp, NormalMode | PreMode, 0, lexer, node);
            return true;
        }
        AddLiteral(pp, "<?");
        PPrintText(pp, CDataMode, 0, lexer, node->textStart, node->textEnd);
        if (!TextEndsWith(lexer, node, '?'))
            AddChar(pp, '?');
        AddChar(pp, '>');
        return true;
    case CDATANode:
        if (pp->opt->EscapeCdata)
            return false; // ordinary text
        PrintSectionText(pp, 0, lexer, node->textStart, node->textEnd);
        return true;
    default:
        return false;
    }
}

void PPrintXMLTree(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node)
{
    if (!node)
        return;

    switch (node->type) {
    case RootNode:
        for (Node *child = node->firstChild; child; child = child->next)
            PPrintXMLTree(pp, mode, indent, lexer, child);
        return;
    case CommentNode:
        if (mode & PreMode) {
            PPrintPreservedLeaf(pp, lexer, node);
            return;
        }
        PCondFlushLine(pp, indent);
        PPrintComment(pp, 0, lexer, node);
        PCondFlushLine(pp, 0);
        return;
    default:
        if ((mode & PreMode) && PPrintPreservedLeaf(pp, lexer, node))
            return;
        if (PPrintLeaf(pp, mode, indent, lexer, node))
            return;
        break;
    }

    // Inside an element that keeps its white space, elements are written where they
    // stand, with no line ends added around them.
    if (mode & PreMode) {
        PPrintTag(lexer, pp, mode, 0, node);
        if (!IsEmptyElement(pp, node)) {
            for (Node *child = node->firstChild; child; child = child->next)
                PPrintXMLTree(pp, mode, 0, lexer, child);
            PPrintEndTag(pp, mode, 0, node);
        }
        return;
    }

    if (IsEmptyElement(pp, node)) {
        PCondFlushLine(pp, indent);
        PPrintTag(lexer, pp, mode, indent, node);
        PFlushLine(pp, indent);
        if (node->next)
            PFlushLine(pp, indent);
        return;
    }

    // Mixed content runs on from the start tag; element-only content is indented.
    bool mixed = false;
    for (Node *child = node->firstChild; child; child = child->next)
        if (child->type == TextNode) {
            mixed = true;
            break;
        }

    PCondFlushLine(pp, indent);

    // An element that keeps its white space is written at column 0 with its content
    // exactly as read: a line end added after its start tag or before its end tag, or a
    // line broken inside it, would change that content.
    // The margin is lifted from the end of the start tag until the element's last line
    // is written, so that no break point recorded inside it (between the attributes of
    // an inner tag, say) is ever used.
    if (XMLPreserveWhiteSpace(lexer, node)) {
        PPrintTag(lexer, pp, mode | PreMode, 0, node); // no line break after the tag
        int savedWraplen = pp->opt->wraplen;
        pp->opt->wraplen = NoWrapLength;
        for (Node *child = node->firstChild; child; child = child->next)
            PPrintXMLTree(pp, mode | PreMode | NoWrapMode, 0, lexer, child);
        PPrintEndTag(pp, mode, 0, node);
        PCondFlushLine(pp, 0);
        pp->opt->wraplen = savedWraplen;
        if (node->next)
            PFlushLine(pp, 0);
        return;
    }
    uint childIndent = mixed ? indent : Deeper(pp, indent);

    PPrintTag(lexer, pp, mode, indent, node);
    if (!mixed)
        PFlushLine(pp, indent);

    for (Node *child = node->firstChild; child; child = child->next)
        PPrintXMLTree(pp, mode, childIndent, lexer, child);
    if (!mixed)
        PCondFlushLine(pp, childIndent);

    PPrintEndTag(pp, mode, indent, node);
    PCondFlushLine(pp, indent);
    if (node->next)
        PFlushLine(pp, indent);
}

void PrintBody(Printer *pp, Lexer *lexer, Node *root)
{
    Node *body = FindBody(lexer, root);
    if (!body)
        return;
    for (Node *child = body->firstChild; child; child = child->next)
        PPrintTree(pp, NormalMode, 0, lexer, child);
}
