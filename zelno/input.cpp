// input.cpp - the input record of one document: the decoders of every input encoding, the
// reader (ReadChar's slow way, the block it reads in, giving characters back) and its
// one column rule.
#include "zelno.h"

#include <cstdlib>
#include <cstring>

#include <cerrno>
#include <string>

#include <iconv.h>
#include <sys/stat.h>

#include "html5/prescan.h"

// The two 8-bit mapping tables (Win2Unicode, Mac2Unicode), generated from python3's codecs.
#include "charset_tables.inc"

// ---------------------------------------------------------------------------
// Legacy encodings: the Encoding Standard's name, the name the C library's iconv reads it
// by and the one it writes it by (null for the two decoded here), whether ASCII stands
// for itself in it, and the size of its code unit (a sequence iconv refuses is skipped a
// unit at a time). The standard's Shift_JIS is Windows' code page 932, its EUC-KR code
// page 949, its Big5 Big5-HKSCS; GBK is decoded as gb18030 is. The single-byte encodings
// are decoded a byte at a time through a table that iconv fills when a page starts, rather
// than through iconv itself (a fifth of the time of a long page went there); windows-1255
// and windows-1258 stay with iconv, whose converters for them join a letter and the
// accent after it.
// (The record is outside the unnamed namespace: Decoding, a record of the header, points
// at its rows.)
struct Legacy {
    const char *name;
    const char *decodeAs;
    const char *encodeAs;
    bool asciiSafe;
    int unit;
    bool byteTable; // a byte is a character: decoded through a table iconv fills (ByteTable)
};
namespace {
constexpr Legacy LegacyTable[] = {
    {"Shift_JIS", "CP932", "CP932", true, 1, false},
    {"EUC-JP", "EUC-JP", "EUC-JP", true, 1, false},
    {"EUC-KR", "CP949", "CP949", true, 1, false},
    {"GBK", "GB18030", "GBK", true, 1, false},
    {"gb18030", "GB18030", "GB18030", true, 1, false},
    {"Big5", "BIG5-HKSCS", "BIG5-HKSCS", true, 1, false},
    {"KOI8-R", "KOI8-R", "KOI8-R", true, 1, true},
    {"KOI8-U", "KOI8-U", "KOI8-U", true, 1, true},
    {"windows-1250", "CP1250", "CP1250", true, 1, true},
    {"windows-1251", "CP1251", "CP1251", true, 1, true},
    {"windows-1253", "CP1253", "CP1253", true, 1, true},
    {"windows-1254", "CP1254", "CP1254", true, 1, true},
    {"windows-1255", "CP1255", "CP1255", true, 1, false},
    {"windows-1256", "CP1256", "CP1256", true, 1, true},
    {"windows-1257", "CP1257", "CP1257", true, 1, true},
    {"windows-1258", "CP1258", "CP1258", true, 1, false},
    {"windows-874", "CP874", "CP874", true, 1, true},
    {"ISO-8859-2", "ISO-8859-2", "ISO-8859-2", true, 1, true},
    {"ISO-8859-3", "ISO-8859-3", "ISO-8859-3", true, 1, true},
    {"ISO-8859-4", "ISO-8859-4", "ISO-8859-4", true, 1, true},
    {"ISO-8859-5", "ISO-8859-5", "ISO-8859-5", true, 1, true},
    {"ISO-8859-6", "ISO-8859-6", "ISO-8859-6", true, 1, true},
    {"ISO-8859-7", "ISO-8859-7", "ISO-8859-7", true, 1, true},
    {"ISO-8859-8", "ISO-8859-8", "ISO-8859-8", true, 1, true},
    {"ISO-8859-8-I", "ISO-8859-8", "ISO-8859-8", true, 1, true},
    {"ISO-8859-10", "ISO-8859-10", "ISO-8859-10", true, 1, true},
    {"ISO-8859-13", "ISO-8859-13", "ISO-8859-13", true, 1, true},
    {"ISO-8859-14", "ISO-8859-14", "ISO-8859-14", true, 1, true},
    {"ISO-8859-15", "ISO-8859-15", "ISO-8859-15", true, 1, true},
    {"ISO-8859-16", "ISO-8859-16", "ISO-8859-16", true, 1, true},
    {"IBM866", "IBM866", "IBM866", true, 1, true},
    {"x-mac-cyrillic", "MAC-CYRILLIC", "MAC-CYRILLIC", true, 1, true},
    {"UTF-16LE", "UTF-16LE", "UTF-16LE", false, 2, false},
    {"UTF-16BE", "UTF-16BE", "UTF-16BE", false, 2, false},
    {"x-user-defined", nullptr, nullptr, true, 1, false},
    {"replacement", nullptr, nullptr, true, 1, false},
};
constexpr int LegacyCount = (int)(sizeof LegacyTable / sizeof LegacyTable[0]);
constexpr int UserDefined = LegacyFirst + LegacyCount - 2, Replacement = LegacyFirst + LegacyCount - 1;

const Legacy *LegacyOf(int encoding)
{
    return encoding >= LegacyFirst && encoding < LegacyFirst + LegacyCount ? &LegacyTable[encoding - LegacyFirst]
                                                                            : nullptr;
}
} // namespace

int LegacyEncodingNamed(std::string_view name)
{
    for (int i = 0; i < LegacyCount; ++i)
        if (name.size() == strlen(LegacyTable[i].name) && wstrncasecmp(name.data(), LegacyTable[i].name, (int)name.size()) == 0)
            return LegacyFirst + i;
    return 0;
}

const char *LegacyEncodingName(int encoding)
{
    const Legacy *l = LegacyOf(encoding);
    return l ? l->name : nullptr;
}

bool LegacySingleByte(int encoding)
{
    const Legacy *l = LegacyOf(encoding);
    return l && l->byteTable;
}

const char *LegacyIconvName(int encoding)
{
    const Legacy *l = LegacyOf(encoding);
    return l ? l->encodeAs : nullptr;
}

const char *LegacyReadName(int encoding)
{
    const Legacy *l = LegacyOf(encoding);
    return l ? l->decodeAs : nullptr;
}

int LegacyWriteBack(int encoding)
{
    const Legacy *l = LegacyOf(encoding);
    if (!l || encoding == Replacement || l->unit == 2)
        return UTF8;
    return encoding;
}

int EncodingOfLabel(std::string_view label)
{
    std::string_view name = html5::EncodingForLabel(label);
    return name.empty() ? 0 : EncodingNamed(name);
}

int EncodingNamed(std::string_view name)
{
    if (name == "UTF-8")
        return UTF8;
    if (name == "windows-1252")
        return WIN1252;
    if (name == "macintosh")
        return MACROMAN;
    if (name == "ISO-2022-JP")
        return ISO2022;
    return LegacyEncodingNamed(name);
}

// The UTF-8 of each byte 0x80 to 0xFF of a single-byte encoding, as iconv decodes it; n 0
// for a byte the encoding leaves undefined (refused as iconv refuses it). (Outside the
// unnamed namespace: Decoding, a record of the header, holds one.)
struct ByteTable {
    struct Entry {
        unsigned char bytes[4];
        unsigned char n;
    } high[128];
};

namespace {

// Fills the table from a handle of the encoding (128 calls); false when iconv does not read
// a byte below 0x80 as that character, so that the table cannot stand in for it.
bool FillByteTable(iconv_t cd, ByteTable *t)
{
    for (unsigned b = 0; b < 256; ++b) {
        char in = (char)b, out[8];
        char *ip = &in, *op = out;
        size_t ileft = 1, oleft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // the initial state
        size_t r = iconv(cd, &ip, &ileft, &op, &oleft);
        size_t n = r == (size_t)-1 ? 0 : (size_t)(op - out);
        if (b < 0x80) {
            if (n != 1 || (unsigned char)out[0] != b)
                return false;
            continue;
        }
        ByteTable::Entry &e = t->high[b - 0x80];
        e.n = (unsigned char)(n <= 4 ? n : 0);
        memcpy(e.bytes, out, e.n);
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return true;
}

// Decodes through the table into q (up to qend, 4 bytes kept free) from p: runs of ASCII
// copied, each other byte by its entry, a refused one as `refuse` says. Answers where p
// stopped.
template <typename Refuse>
const unsigned char *DecodeBytes(const ByteTable &t, const unsigned char *p, const unsigned char *end,
                                 unsigned char **q, unsigned char *qend, Refuse refuse)
{
    unsigned char *o = *q;
    while (p < end && qend - o >= 8) {
        size_t room = (size_t)(qend - o) - 4, n = (size_t)(end - p) < room ? (size_t)(end - p) : room;
        size_t run = 0;
        while (run < n && p[run] < 0x80)
            ++run;
        memcpy(o, p, run);
        o += run;
        p += run;
        if (p == end || run == n)
            continue;
        const ByteTable::Entry &e = t.high[*p - 0x80];
        if (e.n) {
            memcpy(o, e.bytes, e.n);
            o += e.n;
        } else {
            o = refuse(p, o);
        }
        ++p;
    }
    *q = o;
    return p;
}

} // namespace

// The decoding of one page in a legacy encoding: the bytes read but not yet decoded, the
// iconv handle, and the sequences refused, in the order of their 0xFF marks in the blocks.
struct Decoding {
    int encoding = 0;
    const Legacy *legacy = nullptr;
    iconv_t cd = (iconv_t)-1;
    std::string raw;   // undecoded bytes, from rawPos on
    size_t rawPos = 0;
    bool rawEnd = false; // the stream has no more
    bool done = false;   // replacement: its one U+FFFD is out
    struct Refused {
        unsigned char bytes[4];
        int n;
    };
    std::vector<Refused> refused;
    size_t refusedNext = 0;
    bool byTable = false; // a single-byte encoding, decoded through `table`
    ByteTable table;

    ~Decoding()
    {
        if (cd != (iconv_t)-1)
            iconv_close(cd);
    }
    void refuse(const unsigned char *p, size_t n)
    {
        Refused r{};
        r.n = (int)n;
        memcpy(r.bytes, p, n < 4 ? n : 4);
        if (refusedNext > 0 && refusedNext == refused.size()) {
            refused.clear(); // all reported: the store starts again
            refusedNext = 0;
        }
        refused.push_back(r);
    }
};

bool LegacyReadable(int encoding)
{
    const Legacy *l = LegacyOf(encoding);
    if (!l || !l->decodeAs)
        return l != nullptr;
    iconv_t cd = iconv_open("UTF-8", l->decodeAs);
    if (cd == (iconv_t)-1)
        return false;
    iconv_close(cd);
    return true;
}

bool BeginDecoding(InputSource *in, int encoding)
{
    const Legacy *l = LegacyOf(encoding);
    if (!l || in->decoding)
        return false;
    iconv_t cd = (iconv_t)-1;
    if (l->decodeAs && (cd = iconv_open("UTF-8", l->decodeAs)) == (iconv_t)-1)
        return false; // a C library without it: the page is read as before
    Decoding *d = new Decoding;
    d->encoding = encoding;
    d->legacy = l;
    d->cd = cd;
    d->byTable = l->byteTable && FillByteTable(cd, &d->table);
    // Whatever waits unread, in its order, is the start of the undecoded bytes.
    while (in->rawlen > 0)
        d->raw.push_back((char)in->rawbuf[--in->rawlen]);
    if (in->aheadLen > in->aheadPos)
        d->raw.append((const char *)in->ahead + in->aheadPos, (size_t)(in->aheadLen - in->aheadPos));
    MemFree(in->ahead);
    in->ahead = nullptr;
    in->aheadLen = in->aheadPos = 0;
    if (in->blockLen > in->blockPos)
        d->raw.append((const char *)in->block + in->blockPos, (size_t)(in->blockLen - in->blockPos));
    in->blockPos = in->blockLen = 0;
    in->blockRead = 0;
    d->rawEnd = !in->file || in->aheadEnd;
    in->decoding = d;
    in->encoding = UTF8;
    in->undecided = 0;
    in->endSeen = 0;
    RefreshShortWay(in);
    return true;
}

// Reads more of the page behind the undecoded bytes still kept.
static void ReadMoreRaw(InputSource *in, Decoding *d)
{
    constexpr size_t Chunk = BlockSize / 4;
    d->raw.erase(0, d->rawPos);
    d->rawPos = 0;
    size_t have = d->raw.size();
    d->raw.resize(have + Chunk);
    size_t got = in->file ? fread(&d->raw[have], 1, Chunk, in->file) : 0;
    d->raw.resize(have + got);
    if (got == 0 || (in->file && feof(in->file)))
        d->rawEnd = true;
}

// Decodes into dst (room bytes, at least 16) what the undecoded bytes give; answers the
// bytes stored, 0 only at the end of the page.
static size_t DecodeSome(InputSource *in, unsigned char *dst, size_t room)
{
    Decoding *d = in->decoding;
    for (;;) {
        // Enough bytes for the longest sequence, unless the stream is at its end.
        if (!d->rawEnd && d->raw.size() - d->rawPos < 16)
            ReadMoreRaw(in, d);
        const unsigned char *p = (const unsigned char *)d->raw.data() + d->rawPos;
        const unsigned char *end = (const unsigned char *)d->raw.data() + d->raw.size();
        if (p == end)
            return 0;
        unsigned char *q = dst;
        unsigned char *const qend = dst + room;
        if (in->decoding->encoding == Replacement) {
            // The whole page is one error.
            d->rawPos = d->raw.size();
            if (d->done)
                continue;
            d->done = true;
            d->refuse(p, (size_t)(end - p));
            *q++ = 0xFF;
            return 1;
        }
        if (in->decoding->encoding == UserDefined) {
            while (p < end && qend - q >= 3) {
                uint b = *p++;
                if (b < 0x80) {
                    *q++ = (unsigned char)b;
                } else {
                    uint c = 0xF780 + b - 0x80;
                    *q++ = (unsigned char)(0xE0 | (c >> 12));
                    *q++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
                    *q++ = (unsigned char)(0x80 | (c & 0x3F));
                }
            }
            d->rawPos = (size_t)(p - (const unsigned char *)d->raw.data());
            return (size_t)(q - dst);
        }
        if (d->byTable) {
            p = DecodeBytes(d->table, p, end, &q, qend, [d](const unsigned char *at, unsigned char *o) {
                d->refuse(at, 1);
                *o++ = 0xFF;
                return o;
            });
            d->rawPos = (size_t)(p - (const unsigned char *)d->raw.data());
            return (size_t)(q - dst); // never 0: the page has bytes left and room was given
        }
        while (p < end && qend - q >= 8) {
            char *ip = (char *)p, *op = (char *)q;
            size_t ileft = (size_t)(end - p), oleft = (size_t)(qend - q) - 4;
            size_t r = iconv(d->cd, &ip, &ileft, &op, &oleft);
            int err = r == (size_t)-1 ? errno : 0;
            p = (const unsigned char *)ip;
            q = (unsigned char *)op;
            if (err == EILSEQ || (err == EINVAL && d->rawEnd)) {
                // A sequence the encoding does not allow (or one the page ends inside):
                // a unit of it is left out and reading goes on after it.
                size_t skip = err == EINVAL ? (size_t)(end - p) : (size_t)d->legacy->unit;
                if (skip > (size_t)(end - p))
                    skip = (size_t)(end - p);
                d->refuse(p, skip);
                p += skip;
                *q++ = 0xFF;
                continue;
            }
            if (err == EINVAL)
                break; // the rest of a sequence is still to be read
            if (err == E2BIG || err == 0)
                break;
            // Any other failure ends the page here.
            p = end;
        }
        d->rawPos = (size_t)(p - (const unsigned char *)d->raw.data());
        if (q != dst)
            return (size_t)(q - dst);
        if (d->rawEnd && d->rawPos >= d->raw.size())
            return 0;
        if (!d->rawEnd)
            ReadMoreRaw(in, d); // a sequence cut by the end of what was read: read on (the bytes are kept)
    }
}

int DecodingEncoding(const InputSource *in) { return in->decoding ? in->decoding->encoding : 0; }

void DecodeLegacyText(int encoding, const unsigned char *p, size_t n, std::string *out,
                      std::vector<LegacyRefusal> *refused)
{
    const Legacy *l = LegacyOf(encoding);
    if (!l)
        return;
    const unsigned char *end = p + n;
    auto refuse = [&](const unsigned char *at, size_t len) {
        LegacyRefusal r{};
        r.outOffset = out->size();
        r.n = (int)len;
        memcpy(r.bytes, at, len < 4 ? len : 4);
        refused->push_back(r);
        out->append("\xEF\xBF\xBD");
    };
    if (encoding == Replacement) {
        if (n > 0)
            refuse(p, n);
        return;
    }
    out->reserve(out->size() + n + n / 2);
    if (encoding == UserDefined) {
        for (; p < end; ++p) {
            if (*p < 0x80) {
                out->push_back((char)*p);
            } else {
                uint c = 0xF780 + *p - 0x80;
                out->push_back((char)(0xE0 | (c >> 12)));
                out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
                out->push_back((char)(0x80 | (c & 0x3F)));
            }
        }
        return;
    }
    iconv_t cd = iconv_open("UTF-8", l->decodeAs);
    if (cd == (iconv_t)-1) {
        out->append((const char *)p, n); // not in this C library: the bytes as they stand
        return;
    }
    ByteTable table;
    if (l->byteTable && FillByteTable(cd, &table)) {
        iconv_close(cd);
        unsigned char buf[16384];
        while (p < end) {
            unsigned char *q = buf;
            p = DecodeBytes(table, p, end, &q, buf + sizeof buf, [&](const unsigned char *at, unsigned char *o) {
                out->append((const char *)buf, (size_t)(o - buf)); // the text before it, then its U+FFFD
                refuse(at, 1);
                return buf;
            });
            out->append((const char *)buf, (size_t)(q - buf));
        }
        return;
    }
    char buf[16384];
    while (p < end) {
        char *ip = (char *)p, *op = buf;
        size_t ileft = (size_t)(end - p), oleft = sizeof buf;
        size_t r = iconv(cd, &ip, &ileft, &op, &oleft);
        int err = r == (size_t)-1 ? errno : 0;
        out->append(buf, (size_t)(op - buf));
        p = (const unsigned char *)ip;
        if (err == EILSEQ || err == EINVAL) {
            size_t skip = err == EINVAL ? (size_t)(end - p) : (size_t)l->unit;
            if (skip > (size_t)(end - p))
                skip = (size_t)(end - p);
            refuse(p, skip);
            p += skip;
        } else if (err != E2BIG && err != 0) {
            break;
        }
    }
    iconv_close(cd);
}

// The reader meets the mark of a refused sequence: it is reported at its place.
static void ReportRefused(InputSource *in)
{
    Decoding *d = in->decoding;
    if (d->refusedNext >= d->refused.size())
        return;
    const Decoding::Refused &r = d->refused[d->refusedNext++];
    if (Lexer *lexer = in->lexer) {
        lexer->lines = (uint)in->curline;
        lexer->columns = (uint)in->curcol;
        ReportUndecodable(lexer, d->legacy->name, r.bytes, r.n);
    }
}

// Well-formed UTF-8 sequences by code point range: the number of bytes and the allowed
// range (low, high) of every byte. Surrogates and U+FFFE/U+FFFF fall inside these rows and
// are refused separately by the decoder.
struct UTF8Row {
    uint lowChar;
    uint highChar;
    int numBytes;
    unsigned char validBytes[8];
};

static constexpr UTF8Row validUTF8[] = {
    {0x0000, 0x007F, 1, {0x00, 0x7F}},
    {0x0080, 0x07FF, 2, {0xC2, 0xDF, 0x80, 0xBF}},
    {0x0800, 0x0FFF, 3, {0xE0, 0xE0, 0xA0, 0xBF, 0x80, 0xBF}},
    {0x1000, 0xFFFF, 3, {0xE1, 0xEF, 0x80, 0xBF, 0x80, 0xBF}},
    {0x10000, 0x3FFFF, 4, {0xF0, 0xF0, 0x90, 0xBF, 0x80, 0xBF, 0x80, 0xBF}},
    {0x40000, 0xFFFFF, 4, {0xF1, 0xF3, 0x80, 0xBF, 0x80, 0xBF, 0x80, 0xBF}},
    {0x100000, 0x10FFFF, 4, {0xF4, 0xF4, 0x80, 0x8F, 0x80, 0xBF, 0x80, 0xBF}},
};

// First row of validUTF8 for each sequence length 1 to 4; entry 5 closes the rows of length 4.
static constexpr int offsetUTF8Sequences[] = {0, 0, 1, 2, 4, 7};

static_assert(sizeof(validUTF8) / sizeof(validUTF8[0]) == 7);

// True when the n bytes (n from 1 to 4) match a row of validUTF8 and do not encode a
// surrogate or one of the two noncharacters U+FFFE and U+FFFF.
static bool IsWellFormedUTF8(const unsigned char *bytes, int n, uint value)
{
    if (n < 1 || n > 4)
        return false;
    if ((value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
        return false;
    for (int row = offsetUTF8Sequences[n]; row < offsetUTF8Sequences[n + 1]; ++row) {
        const unsigned char *range = validUTF8[row].validBytes;
        int i = 0;
        while (i < n && bytes[i] >= range[2 * i] && bytes[i] <= range[2 * i + 1])
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// The raw byte pushback: rawbuf[rawlen - 1] is the newest byte and is read first. When it
// is full, storing one more byte drops the oldest.
static inline void PushRawByte(InputSource *in, int b)
{
    if (in->rawlen >= (int)sizeof(in->rawbuf)) {
        memmove(in->rawbuf, in->rawbuf + 1, sizeof(in->rawbuf) - 1);
        in->rawlen = (int)sizeof(in->rawbuf) - 1;
    }
    in->rawbuf[in->rawlen++] = (unsigned char)b;
    in->shortEnd = 0;
}

// The next of the bytes read ahead by DetectEncoding; the store is let go with its last byte.
[[gnu::noinline]] static int TakeAheadByte(InputSource *in)
{
    int b = in->ahead[in->aheadPos++];
    if (in->aheadPos >= in->aheadLen) {
        MemFree(in->ahead);
        in->ahead = nullptr;
        in->aheadLen = in->aheadPos = 0;
        RefreshShortWay(in);
    }
    return b;
}


// Reads the next block of the stream; false (the end delivered) when it gives nothing.
[[gnu::noinline]] static bool FillBlock(InputSource *in)
{
    in->blockPos = in->blockLen = in->shortEnd = 0;
    in->blockRead = 0;
    if (!in->file && !in->decoding) {
        in->endSeen = 1;
        return false;
    }
    if (!in->block)
        in->block = (unsigned char *)MemAlloc(BlockSize);
    if (in->decoding) {
        size_t made = DecodeSome(in, in->block, BlockSize);
        in->blockLen = (int)made;
        RefreshShortWay(in);
        if (made == 0) {
            in->aheadEnd = 1;
            in->endSeen = 1;
            return false;
        }
        return true;
    }
    size_t got = fread(in->block, 1, BlockSize, in->file);
    in->blockLen = (int)got;
    RefreshShortWay(in);
    if (feof(in->file))
        in->aheadEnd = 1;
    if (got == 0) {
        in->endSeen = 1;
        return false;
    }
    return true;
}

// The next byte of the stream itself, block by block; EOF at the end.
static inline int GetStreamByte(InputSource *in)
{
    if (in->blockPos >= in->blockLen && !FillBlock(in))
        return EOF;
    return in->block[in->blockPos++];
}

// One raw byte, from the pushback first, then from the bytes read ahead, then from the
// stream; EOF at the end.
static inline int GetRawByte(InputSource *in)
{
    if (in->rawlen > 0) {
        int b = in->rawbuf[--in->rawlen];
        RefreshShortWay(in);
        return b;
    }
    if (in->aheadLen > 0)
        return TakeAheadByte(in);
    return GetStreamByte(in);
}

// Reads *count bytes into buf; when the input ends after i of them, *count becomes -i, so
// a count of 0 or less means the end. With unget set, the *count bytes of buf are given
// back instead, buf[0] becoming the newest so that they are read again in their order.
// Answers the final count.
int ReadRawBytesFromStream(InputSource *in, unsigned char *buf, int *count, int unget)
{
    if (unget) {
        for (int i = *count - 1; i >= 0; --i)
            PushRawByte(in, buf[i]);
        return *count;
    }
    for (int i = 0; i < *count; ++i) {
        int b = GetRawByte(in);
        if (b == EOF) {
            *count = -i;
            return *count;
        }
        buf[i] = (unsigned char)b;
    }
    return *count;
}

namespace {

// Where the continuation bytes of a UTF-8 sequence come from: next() answers a byte or -1
// when there are no more, giveBack() returns a byte that starts the next character.
struct StreamBytes {
    InputSource *in;
    int next() { return GetRawByte(in); }
    void giveBack(int b) { PushRawByte(in, b); }
};

struct ReaderBytes {
    InputSource *in;
    GetBytes *getter;
    int next()
    {
        unsigned char b = 0;
        int n = 1;
        getter(in, &b, &n, 0);
        return n <= 0 ? -1 : b;
    }
    void giveBack(int b)
    {
        unsigned char u = (unsigned char)b;
        int n = 1;
        getter(in, &u, &n, 1);
    }
};

// Text in memory: a byte that is not a continuation byte (the closing NUL among them) simply
// stays where it is, the count tells the caller where the next character starts.
struct MemoryBytes {
    const unsigned char *p;
    int next() { return p ? *p++ : -1; }
    void giveBack(int) {}
};

} // namespace

// Decodes one UTF-8 sequence whose first byte is given. Five- and six-byte forms are read
// as far as their continuation bytes go and are always ill-formed; on an ill-formed sequence
// *c holds the bits gathered so far.
template <class Bytes>
static inline int DecodeUTF8Sequence(uint *c, uint first, Bytes src, int *count)
{
    int n;
    uint value;
    bool bad = false;
    if (first < 0x80) {
        *c = first;
        *count = 1;
        return 0;
    } else if (first >= 0xC0 && first <= 0xDF) {
        n = 2;
        value = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        n = 3;
        value = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF7) {
        n = 4;
        value = first & 0x07;
    } else if (first >= 0xF8 && first <= 0xFB) {
        n = 5;
        value = first & 0x03;
        bad = true;
    } else if (first >= 0xFC && first <= 0xFD) {
        n = 6;
        value = first & 0x01;
        bad = true;
    } else {
        // a continuation byte on its own, 0xFE or 0xFF
        *c = first;
        *count = 1;
        return -1;
    }

    unsigned char bytes[6];
    bytes[0] = (unsigned char)first;
    int used = 1;
    for (; used < n; ++used) {
        int b = src.next();
        if (b < 0) {
            bad = true;
            break;
        }
        if ((b & 0xC0) != 0x80) {
            src.giveBack(b);
            bad = true;
            break;
        }
        bytes[used] = (unsigned char)b;
        value = (value << 6) | (uint)(b & 0x3F);
    }
    *c = value;
    *count = used;
    if (!bad && !IsWellFormedUTF8(bytes, n, value))
        bad = true;
    return bad ? -1 : 0;
}

int DecodeUTF8BytesToChar(uint *c, uint firstByte, const unsigned char *successorBytes,
                          InputSource *in, GetBytes *getter, int *count)
{
    if (firstByte == (uint)EOF) {
        *c = (uint)EOF;
        *count = 1;
        return 0;
    }
    if (getter && in)
        return DecodeUTF8Sequence(c, firstByte, ReaderBytes{in, getter}, count);
    return DecodeUTF8Sequence(c, firstByte, MemoryBytes{successorBytes}, count);
}

// A UTF-8 sequence of two or more bytes from the stream, kept out of line so that the
// per-byte path stays small. An ill-formed sequence becomes U+FFFD, reported at the
// reading position.
[[gnu::noinline]] static int ReadUTF8Sequence(InputSource *in, int first)
{
    if (first == 0xFF && in->decoding) {
        ReportRefused(in);
        return 0xFFFD;
    }
    uint c;
    int count;
    if (DecodeUTF8Sequence(&c, (uint)first, StreamBytes{in}, &count) == 0)
        return (int)c;
    if (Lexer *lexer = in->lexer) {
        lexer->lines = (uint)in->curline;
        lexer->columns = (uint)in->curcol;
        ReportEncodingError(lexer, InvalidUtf8, c);
    }
    return 0xFFFD;
}

// One character from the bytes: ISO-2022 bytes of a double-byte run get their high bit set,
// UTF-8 sequences are decoded, every other encoding delivers the byte.
static inline int NextStreamChar(InputSource *in)
{
    int b = GetRawByte(in);
    if (b == EOF)
        return -1;
    if (in->encoding == UTF8)
        return b < 0x80 ? b : ReadUTF8Sequence(in, b);
    if (in->encoding == ISO2022 && Iso2022Advance(&in->state, (uint)b))
        return b | 0x80;
    return b;
}

int ReadCharFromStream(InputSource *in) { return NextStreamChar(in); }

// The bytes the reader will take first, left in place: the block is filled when nothing
// has been read yet.
const unsigned char *PeekStart(InputSource *in, int *len)
{
    if (in->blockPos >= in->blockLen && !in->aheadLen && !in->rawlen && !in->pushed)
        FillBlock(in);
    if (in->aheadLen > in->aheadPos) {
        *len = in->aheadLen - in->aheadPos;
        return in->ahead + in->aheadPos;
    }
    *len = in->blockLen - in->blockPos;
    return in->block ? in->block + in->blockPos : nullptr;
}

// Every byte not yet read, as it stands: given-back bytes, the bytes read ahead, the rest
// of the block and of the stream. (For a reader that has delivered no character yet.)
void ReadRestOfInput(InputSource *in, std::string *bytes)
{
    // A file's size is known: the bytes are read into room made once.
    struct stat st;
    if (in->file && fstat(fileno(in->file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes->reserve((size_t)st.st_size + 1);
    while (in->rawlen > 0)
        bytes->push_back((char)in->rawbuf[--in->rawlen]);
    if (in->aheadLen > in->aheadPos)
        bytes->append((const char *)in->ahead + in->aheadPos, (size_t)(in->aheadLen - in->aheadPos));
    MemFree(in->ahead);
    in->ahead = nullptr;
    in->aheadLen = in->aheadPos = 0;
    do {
        if (in->blockLen > in->blockPos)
            bytes->append((const char *)in->block + in->blockPos, (size_t)(in->blockLen - in->blockPos));
        in->blockPos = in->blockLen;
    } while (FillBlock(in));
    RefreshShortWay(in);
}

int DecodeWin1252(int code)
{
    if (code >= 128 && code <= 159)
        return (int)Win2Unicode[code - 128];
    return code;
}

int DecodeMacRoman(int code)
{
    if (code >= 128 && code <= 255)
        return (int)Mac2Unicode[code - 128];
    return code;
}

// The codes 128 to 159 of 8-bit input are control codes nobody means: they are replaced by
// the character of the replacement encoding with the same byte value, or dropped (answer 0)
// when it has none. Windows-1252 input reports only what it drops, ascii and latin1 input
// every such code.
static int RepairC1Code(InputSource *in, int c)
{
    int repl = 0;
    if (in->encoding == WIN1252 || in->replacement == WIN1252)
        repl = DecodeWin1252(c);
    else if (in->replacement == MACROMAN)
        repl = DecodeMacRoman(c);

    if (Lexer *lexer = in->lexer) {
        lexer->lines = (uint)in->curline;
        lexer->columns = (uint)in->curcol;
        if (in->encoding == WIN1252) {
            if (repl == 0)
                ReportEncodingError(lexer, VendorSpecificChars | 1, (uint)c);
        } else if (in->encoding == ASCII || in->encoding == LATIN1) {
            ReportEncodingError(lexer, InvalidSgmlChars | (repl == 0 ? 1u : 0u), (uint)c);
        }
    }
    return repl;
}

// After a carriage return, a line feed right behind it is swallowed. The next byte is only
// peeked at: anything else goes back to the raw pushback, so that it is decoded, expanded
// and repaired like every other character (a CR CR pair gives two line feeds). In a
// double-byte ISO-2022 run the byte 0x0A is not a line feed.
static inline void SkipLineFeedAfterCR(InputSource *in)
{
    int b = GetRawByte(in);
    if (b == EOF)
        return;
    if (b == '\n' && !(in->encoding == ISO2022 && in->state == Iso2022NonAscii))
        return;
    PushRawByte(in, b);
}

InputSource *OpenInput(FILE *fp, const Options *opt)
{
    InputSource *in = (InputSource *)MemAlloc(sizeof(InputSource));
    ClearMemory(in, sizeof(InputSource));
    in->state = Iso2022Ascii;
    in->lastcol = 1;
    in->curcol = 1;
    in->curline = 1;
    in->encoding = opt->inCharEncoding;
    in->tabsize = opt->tabsize;
    in->replacement = opt->ReplacementCharEncoding;
    in->file = fp;
    return in;
}

void FreeInput(InputSource *in)
{
    if (in) {
        delete in->decoding;
        if (in->probe) {
            SinkFree(in->probe);
            delete in->probe;
        }
        MemFree(in->ahead);
        MemFree(in->block);
    }
    MemFree(in);
}


// Copies n bytes; the short stretches of words go without a call: two overlapping moves
// of 8 or 4 bytes, or byte by byte.
static inline void CopyStretch(unsigned char *dst, const unsigned char *src, size_t n)
{
    if (n > 16) {
        memcpy(dst, src, n);
    } else if (n >= 8) {
        uint64_t a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + n - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + n - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}

// Reads, straight from the block, the run of characters that plain (256 entries, true
// only for printable ASCII) allows, and every character from U+0080 on that needs no
// repair (in UTF-8 input the well-formed sequences, in 8-bit input the bytes that stand
// for themselves), as UTF-8 into dst, at most room bytes; the byte that ends the run
// stays unread, and the columns move as ReadChar would move them (an ill-formed UTF-8
// sequence is reported at its own column and becomes U+FFFD, as there). Answers the
// bytes stored: 0 also when the short way of ReadChar is closed.
int ReadPlainRun(InputSource *in, const bool *plain, unsigned char *dst, int room, bool singleSpaces,
                 bool afterSpace)
{
    if (!ShortWayOpen(in))
        return 0;
    const int firstCol = in->curcol;
    const bool utf8 = in->encoding == UTF8;
    // 8-bit input: the first byte above 127 that is its own character (raw input keeps
    // every byte; Latin-1, ASCII and Windows-1252 repair or map 128 to 159; Mac OS Roman
    // and input whose encoding is still to be decided take the long way).
    uint own8 = 256;
    if (in->encoding == RAW)
        own8 = 128;
    else if (!in->undecided && (in->encoding == LATIN1 || in->encoding == ASCII || in->encoding == WIN1252))
        own8 = 160;
    unsigned char *q = dst;
    unsigned char *const qend = dst + room;
    while (q < qend) {
        if (in->blockPos >= in->blockLen && !FillBlock(in))
            break; // the end: the next read meets it again
        const unsigned char *const start = in->block + in->blockPos;
        const unsigned char *const end = in->block + in->blockLen;
        const unsigned char *p = start;
        int extra = 0; // bytes of multi-byte sequences past their first
        while (p < end && q < qend) {
            // The stretch of plain ASCII, copied in one go.
            const unsigned char *stop = end - p > qend - q ? p + (qend - q) : end;
            const unsigned char *r = p;
            while (stop - r >= 4 && plain[r[0]] && plain[r[1]] && plain[r[2]] && plain[r[3]])
                r += 4;
            while (r < stop && plain[*r])
                ++r;
            CopyStretch(q, p, (size_t)(r - p));
            q += r - p;
            p = r;
            if (p == stop)
                continue;
            uint b = *p;
            if (b < 128) {
                if (!(b == ' ' && singleSpaces && !(q > dst ? q[-1] == ' ' : afterSpace)))
                    break;
                *q++ = ' ';
                ++p;
                continue;
            }
            if (utf8) {
                int len = WellFormedSequence(p, (int)(end - p));
                if (len == 0 || qend - q < len)
                    break;
                q[0] = p[0]; // two to four bytes: no call for them
                q[1] = p[1];
                if (len > 2) {
                    q[2] = p[2];
                    if (len > 3)
                        q[3] = p[3];
                }
                q += len;
                p += len;
                extra += len - 1;
                continue;
            }
            if (b < own8 || qend - q < 2)
                break;
            *q++ = (unsigned char)(0xC0 | (b >> 6));
            *q++ = (unsigned char)(0x80 | (b & 0x3F));
            ++p;
        }
        in->blockPos += (int)(p - start);
        in->curcol += (int)(p - start) - extra;
        if (p == end)
            continue; // the block is used up: the run goes on in the next one
        // b ends the run; in UTF-8 input a sequence the short scan left alone is read the
        // long way.
        uint b = *p;
        if (b < 128 || !utf8 || qend - q < 4 || WellFormedSequence(p, (int)(end - p)) != 0)
            break;
        ++in->blockPos;
        uint c = (uint)ReadUTF8Sequence(in, (int)b); // U+0080 and above, or U+FFFD
        int count;
        if (EncodeCharToUTF8Bytes(c, q, nullptr, nullptr, &count) != 0) {
            q[0] = 0xEF;
            q[1] = 0xBF;
            q[2] = 0xBD;
            count = 3;
        }
        q += count;
        ++in->curcol;
        if (in->rawlen != 0)
            break; // bytes of a broken sequence were given back: ReadChar takes them
    }
    if (in->curcol != firstCol)
        in->lastcol = in->curcol - 1;
    if (q != dst)
        in->blockRead = 0;
    return (int)(q - dst);
}

[[gnu::noinline]] int ReadCharSlowly(InputSource *in)
{
    in->blockRead = 0;
    // Characters given back come first, as they are: they were processed once already.
    if (in->pushed) {
        int c = in->charbuf[--in->bufpos];
        if (in->bufpos == 0) {
            in->pushed = 0;
            RefreshShortWay(in);
        }
        if (c == '\n') {
            in->curcol = 1;
            ++in->curline;
        } else {
            ++in->curcol;
        }
        return c;
    }

    in->lastcol = in->curcol;
    if (in->tabs > 0) {
        if (--in->tabs == 0)
            RefreshShortWay(in);
        ++in->curcol;
        return ' ';
    }

    for (;;) {
        int c = NextStreamChar(in);
        if (c >= 32) {
            if (c >= 128 && in->encoding != RAW && in->encoding != UTF8 && in->encoding != ISO2022) {
                if (in->undecided) {
                    DecideEncoding(in, c);
                    continue;
                }
                if (in->encoding == MACROMAN)
                    c = DecodeMacRoman(c);
                if (c >= 128 && c <= 159 && (c = RepairC1Code(in, c)) == 0)
                    continue;
            }
            ++in->curcol;
            return c;
        }
        switch (c) {
        case -1:
            return -1;
        case '\n':
            in->curcol = 1;
            ++in->curline;
            return '\n';
        case '\t': {
            in->tabs = TabWidth(in->tabsize, in->curcol) - 1;
            RefreshShortWay(in);
            ++in->curcol;
            return ' ';
        }
        case '\r':
            SkipLineFeedAfterCR(in);
            in->curcol = 1;
            ++in->curline;
            return '\n';
        case 27:
            return 27; // ESC takes no column
        default:
            continue; // every other control code vanishes
        }
    }
}

// At most five characters wait besides the one that goes back to the block; when a
// sixth is given back the oldest is lost.
void UngetChar(int c, InputSource *in)
{
    // The character just taken from the block goes back there, as though never read.
    if (in->blockRead && !in->pushed && in->blockPos > 0 && in->block[in->blockPos - 1] == c) {
        --in->blockPos;
        in->blockRead = 0;
        if (c == '\n')
            --in->curline;
        in->curcol = in->lastcol;
        return;
    }
    constexpr int size = (int)(sizeof(in->charbuf) / sizeof(in->charbuf[0]));
    if (in->bufpos >= size) {
        memmove(in->charbuf, in->charbuf + 1, (size - 1) * sizeof(in->charbuf[0]));
        in->bufpos = size - 1;
    }
    in->charbuf[in->bufpos++] = c;
    in->pushed = 1;
    in->shortEnd = 0;
    in->blockRead = 0;
    if (c == '\n')
        --in->curline;
    in->curcol = in->lastcol;
}

// Output. Characters the encoding cannot express are dropped; write errors are ignored.
