// detect.cpp - the encoding a document declares: its byte-order mark, XML declaration or
// meta charset, read ahead before the reader starts, and the choice between UTF-8 and the
// default when nothing is declared.
#include "zelno.h"

#include <cstring>

//
// Unless the user named an input encoding, each document is looked at before it is read:
// a UTF-8 byte-order mark, then the encoding of an XML declaration at the start, then a
// meta element declaring a charset within the first 1024 bytes. Without any of these the
// document is read in the default encoding until its first non-ASCII byte (ASCII reads the
// same in every encoding zelno guesses between); there the next 64 KB decide: all of
// their non-ASCII bytes well-formed UTF-8 means UTF-8. The bytes looked at are kept in the
// source's read-ahead store and delivered before the rest of the stream, so standard input
// loses nothing. Choices made here:
//  - the 64 KB start at the first non-ASCII byte, not at the start of the document, so
//    that a page with a long ASCII head (scripts, style sheets) is still recognised
//    (case: encoding/utf8-after-long-ascii);
//  - only a meta element lying wholly within the first 1024 bytes counts; one cut by that
//    limit is not looked at (case: encoding/meta-beyond-1024);
//  - the XML declaration may follow white space, as tools sometimes write it;
//  - a declared name is a run of letters, digits and "-_.:+" of at most 40 characters;
//    anything else is not taken for a declaration;
//  - any other label of the Encoding Standard names the encoding it stands for there;
//    the legacy ones are decoded through iconv and written back in the same encoding, so
//    that the page's bytes stay what its declaration says (case: encoding/shift-jis); a
//    UTF-16 label among ASCII bytes is not believed, as browsers do not;
//  - UTF-16 is known by its byte-order mark or by "<?" in either byte order, and is
//    written as UTF-8 (case: encoding/utf16le-bom);
//  - ISO-2022 input is written back in ISO-2022 like raw input: the characters it delivers
//    are not Unicode, so no other output encoding can express them
//    (case: encoding/declared-iso-2022-jp).

namespace {

constexpr int DeclarationWindow = 1024;
constexpr int HeuristicWindow = 64 * 1024;

// The names of the encodings zelno reads, with their common aliases.
constexpr struct {
    const char *name;
    int encoding;
} KnownCharsets[] = {
    {"utf-8", UTF8},          {"utf8", UTF8},           {"unicode-1-1-utf-8", UTF8},
    {"iso-8859-1", LATIN1},   {"iso8859-1", LATIN1},    {"iso_8859-1", LATIN1},
    {"iso_8859-1:1987", LATIN1}, {"iso88591", LATIN1},  {"latin1", LATIN1},
    {"latin-1", LATIN1},      {"l1", LATIN1},           {"iso-ir-100", LATIN1},
    {"cp819", LATIN1},        {"ibm819", LATIN1},       {"csisolatin1", LATIN1},
    {"us-ascii", ASCII},      {"ascii", ASCII},         {"us", ASCII},
    {"iso646-us", ASCII},     {"ansi_x3.4-1968", ASCII}, {"iso-ir-6", ASCII},
    {"cp367", ASCII},         {"ibm367", ASCII},        {"csascii", ASCII},
    {"windows-1252", WIN1252}, {"cp1252", WIN1252},     {"x-cp1252", WIN1252},
    {"macintosh", MACROMAN},  {"x-mac-roman", MACROMAN}, {"mac", MACROMAN},
    {"macroman", MACROMAN},   {"csmacintosh", MACROMAN},
    {"iso-2022-jp", ISO2022}, {"csiso2022jp", ISO2022},
};

// A window on the bytes read ahead.
struct Bytes {
    const unsigned char *p;
    int len;

    int at(int i) const { return i < len ? p[i] : -1; }
    static bool White(int b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f'; }
    int skipWhite(int i) const
    {
        while (i < len && White(p[i]))
            ++i;
        return i;
    }
    // True when the ASCII word (lower case) stands at i, letters compared without case.
    bool word(int i, const char *w) const
    {
        for (; *w; ++w, ++i) {
            int b = at(i);
            if (b >= 'A' && b <= 'Z')
                b += 'a' - 'A';
            if (b != *w)
                return false;
        }
        return true;
    }
    int find(int i, const char *w) const
    {
        for (; i < len; ++i)
            if (word(i, w))
                return i;
        return -1;
    }
};

// A declared encoding name: where it starts and how long it is.
struct Declared {
    int start = -1;
    int len = 0;
    bool found() const { return start >= 0; }
};

bool CharsetChar(int b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '_' || b == '.' || b == ':' || b == '+';
}

// A name at [start, end), taken only when it is a plausible encoding name.
Declared NameAt(const Bytes &text, int start, int end)
{
    Declared d;
    if (end - start < 1 || end - start > 40)
        return d;
    for (int i = start; i < end; ++i)
        if (!CharsetChar(text.p[i]))
            return d;
    d.start = start;
    d.len = end - start;
    return d;
}

// An attribute of a tag, as the prescan reads it: the offsets and lengths of its name and
// of its value (without quotes).
struct TagAttr {
    int name = 0, nameLen = 0, value = 0, valueLen = 0;
};

// Reads the next attribute at i; answers false at the end of the tag (*i then after the
// '>'), or with *i = -1 when the window ends first.
bool NextAttr(const Bytes &text, int *i, TagAttr *a)
{
    int k = *i;
    while (k < text.len && (Bytes::White(text.p[k]) || text.p[k] == '/'))
        ++k;
    if (k >= text.len) {
        *i = -1;
        return false;
    }
    if (text.p[k] == '>') {
        *i = k + 1;
        return false;
    }
    a->name = k;
    while (k < text.len && !Bytes::White(text.p[k]) && text.p[k] != '=' && text.p[k] != '>' &&
           (text.p[k] != '/' || k == a->name))
        ++k;
    a->nameLen = k - a->name;
    a->value = k;
    a->valueLen = 0;
    k = text.skipWhite(k);
    if (text.at(k) == '=') {
        k = text.skipWhite(k + 1);
        int q = text.at(k);
        if (q == '"' || q == '\'') {
            int start = ++k;
            while (k < text.len && text.p[k] != q)
                ++k;
            if (k >= text.len) {
                *i = -1;
                return false;
            }
            a->value = start;
            a->valueLen = k - start;
            ++k;
        } else {
            a->value = k;
            while (k < text.len && !Bytes::White(text.p[k]) && text.p[k] != '>')
                ++k;
            a->valueLen = k - a->value;
        }
    }
    *i = k;
    return true;
}

bool AttrIs(const Bytes &text, int start, int len, const char *word)
{
    return len == (int)strlen(word) && text.word(start, word);
}

// The charset named inside a content value such as "text/html; charset=utf-8".
Declared CharsetInContent(const Bytes &text, int start, int len)
{
    Bytes content{text.p + start, len};
    for (int k = content.find(0, "charset"); k >= 0; k = content.find(k + 1, "charset")) {
        int v = content.skipWhite(k + 7);
        if (content.at(v) != '=')
            continue;
        v = content.skipWhite(v + 1);
        int q = content.at(v);
        if (q == '"' || q == '\'')
            ++v;
        int end = v;
        while (end < len && CharsetChar(content.p[end]))
            ++end;
        Declared d = NameAt(content, v, end);
        if (d.found())
            d.start += start;
        return d;
    }
    return Declared{};
}

// The charset of one meta element whose attributes start at *i (after "<meta"); *i moves
// past the tag, or to -1 when the window cut it off, in which case nothing is answered.
Declared MetaCharset(const Bytes &text, int *i)
{
    Declared charset, fromContent;
    bool contentType = false;
    TagAttr a;
    while (NextAttr(text, i, &a)) {
        if (AttrIs(text, a.name, a.nameLen, "charset") && !charset.found()) {
            int start = text.skipWhite(a.value), end = a.value + a.valueLen;
            while (end > start && Bytes::White(text.p[end - 1]))
                --end;
            charset = NameAt(text, start, end);
        } else if (AttrIs(text, a.name, a.nameLen, "http-equiv"))
            contentType = AttrIs(text, a.value, a.valueLen, "content-type");
        else if (AttrIs(text, a.name, a.nameLen, "content") && !fromContent.found())
            fromContent = CharsetInContent(text, a.value, a.valueLen);
    }
    if (*i < 0)
        return Declared{};
    if (charset.found())
        return charset;
    return contentType ? fromContent : Declared{};
}

// The declaration at the start of the text: an XML declaration's encoding, or the first
// meta element within the window that declares a charset. *at is the declaration's offset.
Declared FindDeclaration(const Bytes &text, int *at)
{
    int i = text.skipWhite(0);
    if (text.word(i, "<?xml") && Bytes::White(text.at(i + 5))) {
        int end = text.find(i, "?>");
        if (end > 0) {
            Bytes decl{text.p, end};
            for (int k = decl.find(i, "encoding"); k >= 0; k = decl.find(k + 1, "encoding")) {
                int v = decl.skipWhite(k + 8);
                if (decl.at(v) != '=')
                    continue;
                v = decl.skipWhite(v + 1);
                int q = decl.at(v);
                if (q != '"' && q != '\'')
                    break;
                int close = v + 1;
                while (close < end && text.p[close] != q)
                    ++close;
                *at = i;
                Declared d = NameAt(text, v + 1, close);
                if (d.found())
                    return d;
                break;
            }
        }
    }

    for (i = 0; i >= 0 && i < text.len;) {
        if (text.p[i] != '<') {
            ++i;
            continue;
        }
        if (text.word(i, "<!--")) {
            int end = text.find(i + 4, "-->");
            i = end < 0 ? -1 : end + 3;
        } else if (text.word(i, "<meta") && (Bytes::White(text.at(i + 5)) || text.at(i + 5) == '/')) {
            int start = i;
            i += 5;
            Declared d = MetaCharset(text, &i);
            if (d.found()) {
                *at = start;
                return d;
            }
        } else {
            int b = text.at(i + 1);
            bool tag = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '/' || b == '!' || b == '?';
            if (!tag) {
                ++i;
                continue;
            }
            // Any other tag is stepped over with its attributes, so that a value holding
            // "<meta" is not mistaken for markup.
            i += 2;
            TagAttr a;
            while (NextAttr(text, &i, &a)) {
            }
        }
    }
    return Declared{};
}

// True when the text holds non-ASCII bytes and all of them form well-formed UTF-8; a
// sequence cut by the end of a full window counts as well-formed. The byte after the text
// must be 0, which stops the decoder.
bool LooksLikeUTF8(const unsigned char *p, int len, bool whole)
{
    bool nonAscii = false;
    for (int i = 0; i < len;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        uint c;
        int count;
        if (DecodeUTF8BytesToChar(&c, p[i], p + i + 1, nullptr, nullptr, &count) != 0)
            return !whole && i + 4 > len;
        i += count;
    }
    return nonAscii;
}

// Line and column of a byte offset, as ReadChar would count them.
void PositionOf(const unsigned char *p, int offset, int tabsize, uint *line, uint *column)
{
    uint l = 1, col = 1;
    for (int i = 0; i < offset; ++i) {
        if (p[i] == '\n' || (p[i] == '\r' && p[i + 1] != '\n')) {
            ++l;
            col = 1;
        } else if (p[i] == '\t')
            col += (uint)TabWidth(tabsize, (int)col);
        else if (p[i] >= 32 || p[i] == 27)
            col += p[i] == 27 ? 0 : 1;
    }
    *line = l;
    *column = col;
}

} // namespace

// Fills buf[from..size) from the stream as far as it goes, puts 0 after the bytes and
// makes them the source's read-ahead store; answers the number of bytes (none: no store).
static int ReadAhead(InputSource *in, unsigned char *buf, int from, int size)
{
    int len = from;
    // Bytes of the block not yet taken come before the rest of the stream.
    int inBlock = in->blockLen - in->blockPos;
    if (inBlock > 0) {
        int take = inBlock < size - len ? inBlock : size - len;
        memcpy(buf + len, in->block + in->blockPos, (size_t)take);
        in->blockPos += take;
        in->blockRead = 0;
        len += take;
    }
    while (len < size && in->blockPos >= in->blockLen) {
        size_t got = fread(buf + len, 1, (size_t)(size - len), in->file);
        if (got == 0)
            break;
        len += (int)got;
    }
    buf[len] = 0;
    if (feof(in->file))
        in->aheadEnd = 1;
    if (len == 0) {
        MemFree(buf);
        return 0;
    }
    in->ahead = buf;
    in->aheadLen = len;
    in->aheadPos = 0;
    in->shortEnd = 0;
    return len;
}

// Once the bytes read ahead have been looked at, they become the start of the block, in
// front of what the block still held, so that reading them takes the short way.
static void AheadToBlock(InputSource *in)
{
    int ahead = in->aheadLen - in->aheadPos;
    if (ahead <= 0)
        return;
    int rest = in->blockLen - in->blockPos;
    int total = ahead + rest;
    unsigned char *block = (unsigned char *)MemAlloc((size_t)(total > BlockSize ? total : BlockSize));
    memcpy(block, in->ahead + in->aheadPos, (size_t)ahead);
    if (rest > 0)
        memcpy(block + ahead, in->block + in->blockPos, (size_t)rest);
    MemFree(in->block);
    MemFree(in->ahead);
    in->ahead = nullptr;
    in->aheadLen = in->aheadPos = 0;
    in->block = block;
    in->blockPos = 0;
    in->blockLen = total;
    in->blockRead = 0;
    RefreshShortWay(in);
}

// The first non-ASCII byte of a document without a declaration: it and the next 64 KB
// decide between UTF-8 and the default. The byte (and anything in the raw pushback,
// which comes before the stream) starts the read-ahead store, so it is read again.
void DecideEncoding(InputSource *in, int first)
{
    in->undecided = 0;
    unsigned char *buf = (unsigned char *)MemAlloc((size_t)HeuristicWindow + 1);
    int from = 0;
    buf[from++] = (unsigned char)first;
    while (in->rawlen > 0)
        buf[from++] = in->rawbuf[--in->rawlen];
    // What is left of the declaration window (at most 1024 bytes) comes next.
    if (in->aheadLen > 0) {
        int rest = in->aheadLen - in->aheadPos;
        memcpy(buf + from, in->ahead + in->aheadPos, (size_t)rest);
        from += rest;
        MemFree(in->ahead);
        in->ahead = nullptr;
        in->aheadLen = in->aheadPos = 0;
    }
    int len = ReadAhead(in, buf, from, HeuristicWindow);
    if (LooksLikeUTF8(buf, len, len < HeuristicWindow))
        in->encoding = UTF8;
    AheadToBlock(in);
    RefreshShortWay(in);
}

static bool DetectDeclaredEncoding(InputSource *in);

// Reads ahead and sets the source's encoding from what the document says of itself.
// Answers true when the document must be written back in its input encoding (raw bytes
// for an encoding zelno cannot read, ISO-2022); the caller then overrides the output
// encoding for this document.
bool DetectEncoding(InputSource *in)
{
    bool raw = DetectDeclaredEncoding(in);
    AheadToBlock(in);
    RefreshShortWay(in);
    if (IsLegacyEncoding(in->encoding) && !BeginDecoding(in, in->encoding))
        in->encoding = RAW; // not in this C library: passed through as before
    return raw;
}

int WriteBackEncoding(const InputSource *in)
{
    return in->decoding ? LegacyWriteBack(DecodingEncoding(in)) : in->encoding;
}

static bool DetectDeclaredEncoding(InputSource *in)
{
    unsigned char *buf = (unsigned char *)MemAlloc((size_t)DeclarationWindow + 1);
    int len = ReadAhead(in, buf, 0, DeclarationWindow);
    if (len == 0)
        return false;

    if (len >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF) {
        in->encoding = UTF8; // the driver drops the mark, as for any UTF-8 input
        return false;
    }

    // UTF-16, by its byte-order mark or the first two characters of an XML declaration.
    if (len >= 2 && ((buf[0] == 0xFF && buf[1] == 0xFE) || (len >= 4 && buf[0] == '<' && buf[1] == 0 &&
                                                              buf[2] == '?' && buf[3] == 0))) {
        in->encoding = LegacyEncodingNamed("UTF-16LE");
        return true;
    }
    if (len >= 2 && ((buf[0] == 0xFE && buf[1] == 0xFF) || (len >= 4 && buf[0] == 0 && buf[1] == '<' &&
                                                              buf[2] == 0 && buf[3] == '?'))) {
        in->encoding = LegacyEncodingNamed("UTF-16BE");
        return true;
    }

    int at = 0;
    Declared d = FindDeclaration(Bytes{buf, len}, &at);
    if (d.found()) {
        char name[41];
        memcpy(name, buf + d.start, (size_t)d.len);
        name[d.len] = '\0';
        for (const auto &known : KnownCharsets) {
            if (wstrcasecmp(name, known.name) == 0) {
                in->encoding = known.encoding;
                return known.encoding == ISO2022;
            }
        }
        // Any other label of the Encoding Standard whose encoding zelno decodes.
        int legacy = EncodingOfLabel(name);
        if (IsLegacyEncoding(legacy) && strncmp(LegacyEncodingName(legacy), "UTF-16", 6) != 0 &&
            LegacyReadable(legacy)) {
            in->encoding = legacy;
            return true;
        }
        in->encoding = RAW;
        if (Lexer *lexer = in->lexer) {
            PositionOf(buf, at, in->tabsize, &lexer->lines, &lexer->columns);
            ReportUnreadableEncoding(lexer, name);
        }
        return true;
    }

    in->undecided = 1; // ReadChar calls DecideEncoding at the first non-ASCII byte
    return false;
}
