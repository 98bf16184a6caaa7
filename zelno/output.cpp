// output.cpp - output encodings and the sink: the 64 KiB block output goes through, and
// the encoders that put a character into it in each output encoding.
#include "zelno.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>

void SinkGrowBlock(OutputSink *out)
{
    if (!out->block)
        out->block = (unsigned char *)MemAlloc(SinkBlockSize);
}

bool SinkFlush(OutputSink *out)
{
    bool ok = true;
    if (out->used > 0) {
        if (out->memory)
            out->memory->append((const char *)out->block, out->used);
        else if (out->stream)
            ok = fwrite(out->block, 1, out->used, out->stream) == out->used; // one large write
        out->used = 0;
    }
    return ok;
}

void SinkFree(OutputSink *out)
{
    SinkFlush(out);
    if (out->encoder && out->encoder != (void *)-1)
        iconv_close((iconv_t)out->encoder);
    out->encoder = nullptr;
    MemFree(out->writable);
    out->writable = nullptr;
    MemFree(out->byteOf);
    out->byteOf = nullptr;
    out->byteMap = 0;
    MemFree(out->block);
    out->block = nullptr;
}

void SinkWrite(OutputSink *out, const void *p, size_t n)
{
    if (n > SinkBlockSize) {
        SinkFlush(out);
        if (out->memory)
            out->memory->append((const char *)p, n);
        else if (out->stream)
            fwrite(p, 1, n, out->stream);
        return;
    }
    unsigned char *room = SinkRoom(out, n);
    memcpy(room, p, n);
    out->used += n;
}

int outcUTF8Bytes(OutputSink *out, const unsigned char *buf, int count)
{
    SinkWrite(out, buf, (size_t)count);
    return count;
}

// The classic UTF-8 forms of up to six bytes give the count; only characters up to
// U+10FFFF that are neither surrogates nor U+FFFE/U+FFFF are valid and written. An invalid
// character leaves the buffer untouched, so four bytes of buffer are always enough.
int EncodeCharToUTF8Bytes(uint c, unsigned char *encodebuf, OutputSink *out, PutBytes *putter,
                          int *count)
{
    int n;
    if (c > 0x7FFFFFFF)
        n = 0;
    else if (c < 0x80)
        n = 1;
    else if (c < 0x800)
        n = 2;
    else if (c <= 0xFFFF)
        n = 3;
    else if (c <= 0x1FFFFF)
        n = 4;
    else if (c <= 0x3FFFFFF)
        n = 5;
    else
        n = 6;
    if (count)
        *count = n;
    if (n == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
        return -1;

    unsigned char local[4];
    unsigned char *buf = encodebuf ? encodebuf : local;
    switch (n) {
    case 1:
        buf[0] = (unsigned char)c;
        break;
    case 2:
        buf[0] = (unsigned char)(0xC0 | (c >> 6));
        buf[1] = (unsigned char)(0x80 | (c & 0x3F));
        break;
    case 3:
        buf[0] = (unsigned char)(0xE0 | (c >> 12));
        buf[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (unsigned char)(0x80 | (c & 0x3F));
        break;
    default:
        buf[0] = (unsigned char)(0xF0 | (c >> 18));
        buf[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (unsigned char)(0x80 | (c & 0x3F));
        break;
    }
    if (putter && putter(out, buf, n) < n)
        return -1;
    return 0;
}

// The byte 0x80 + i of the first entry i of a mapping table equal to c, or -1.
static inline int FindInTable(const unsigned int *table, int size, uint c)
{
    for (int i = 0; i < size; ++i)
        if (table[i] == c)
            return 0x80 + i;
    return -1;
}

// Converts one character of a legacy encoding; answers the bytes (0: it has none).
static size_t EncodeLegacy(iconv_t cd, int encoding, uint c, unsigned char *buf, size_t room)
{
    const char *name = LegacyEncodingName(encoding);
    if (!name)
        return 0;
    if (strcmp(name, "x-user-defined") == 0) {
        if (c < 0x80 || (c >= 0xF780 && c <= 0xF7FF)) {
            buf[0] = (unsigned char)(c < 0x80 ? c : c - 0xF780 + 0x80);
            return 1;
        }
        return 0;
    }
    unsigned char u[4];
    int n;
    if (cd == (iconv_t)-1 || EncodeCharToUTF8Bytes(c, u, nullptr, nullptr, &n) != 0)
        return 0;
    char *ip = (char *)u, *op = (char *)buf;
    size_t ileft = (size_t)n, oleft = room;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &ileft, &op, &oleft) == (size_t)-1 || ileft != 0)
        return 0;
    // A character an encoder holds back (Big5-HKSCS waits for a combining mark) comes out.
    if (iconv(cd, nullptr, nullptr, &op, &oleft) == (size_t)-1)
        return 0;
    size_t made = room - oleft;
    // The standard's encoders leave out what its decoders take in besides: Big5 writes
    // none of the Hong Kong additions (lead bytes below A1), EUC-JP nothing of JIS X 0212
    // (the three-byte sequences after 8F).
    if (made > 0 && ((strcmp(name, "Big5") == 0 && made == 2 && buf[0] < 0xA1) ||
                     (strcmp(name, "EUC-JP") == 0 && buf[0] == 0x8F)))
        return 0;
    return made;
}

// Whether the n bytes an encoder made for c are read back as c: iconv's encoders take
// some characters to the bytes of a look-alike (Windows' code page 932 writes U+2014 as
// 81 5C, which every reader, the C library's own included, reads as U+2015), and such a
// character is one the encoding has not.
static bool ReadsBackAs(int encoding, const unsigned char *bytes, size_t n, uint c)
{
    const char *name = LegacyReadName(encoding);
    if (!name)
        return true; // x-user-defined: both ways are zelno's own
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == (iconv_t)-1)
        return false;
    unsigned char back[16];
    char *ip = (char *)bytes, *op = (char *)back;
    size_t ileft = n, oleft = sizeof back;
    bool ok = iconv(cd, &ip, &ileft, &op, &oleft) != (size_t)-1 && ileft == 0;
    iconv_close(cd);
    unsigned char want[4];
    int count;
    if (!ok || EncodeCharToUTF8Bytes(c, want, nullptr, nullptr, &count) != 0)
        return false;
    return sizeof back - oleft == (size_t)count && memcmp(back, want, (size_t)count) == 0;
}

static iconv_t SinkEncoder(OutputSink *out)
{
    if (!out->encoder) {
        const char *name = LegacyIconvName(out->encoding);
        iconv_t cd = name ? iconv_open(name, "UTF-8") : (iconv_t)-1;
        out->encoder = cd == (iconv_t)-1 ? (void *)-1 : (void *)cd;
    }
    return (iconv_t)out->encoder;
}

// A legacy encoding's ASCII is ASCII in all but UTF-16.
static bool AsciiSafe(int encoding)
{
    const char *name = LegacyEncodingName(encoding);
    return !(name && strncmp(name, "UTF-16", 6) == 0);
}

bool SinkCanWrite(OutputSink *out, uint c)
{
    if (!IsLegacyEncoding(out->encoding))
        return WritableIn(out->encoding, c);
    if (c < 0x80 && AsciiSafe(out->encoding))
        return true;
    unsigned char buf[16];
    size_t made;
    if (c > 0xFFFF)
        return (made = EncodeLegacy(SinkEncoder(out), out->encoding, c, buf, sizeof buf)) != 0 &&
               ReadsBackAs(out->encoding, buf, made, c);
    // What iconv answered for a character of the first plane is kept, two bits each
    // (1: it has it, 2: it has not).
    if (!out->writable) {
        out->writable = (unsigned char *)MemAlloc(0x10000 / 4);
        ClearMemory(out->writable, 0x10000 / 4);
    }
    unsigned char &cell = out->writable[c >> 2];
    uint shift = (c & 3) * 2;
    uint known = (cell >> shift) & 3;
    if (known == 0) {
        made = EncodeLegacy(SinkEncoder(out), out->encoding, c, buf, sizeof buf);
        known = made != 0 && ReadsBackAs(out->encoding, buf, made, c) ? 1 : 2;
        cell = (unsigned char)(cell | (known << shift));
    }
    return known == 1;
}

// Characters the encoding has, as UTF-8, through iconv in one call.
static void EncodeRun(OutputSink *out, const unsigned char *p, size_t n)
{
    iconv_t cd = SinkEncoder(out);
    char *ip = (char *)p;
    size_t ileft = n;
    while (ileft > 0) {
        unsigned char *room = SinkRoom(out, 256);
        char *op = (char *)room;
        size_t oleft = 256;
        size_t r = iconv(cd, &ip, &ileft, &op, &oleft);
        SinkCommit(out, (unsigned char *)op);
        if (r == (size_t)-1 && errno != E2BIG)
            break; // SinkCanWrite said yes to every one of them: nothing else is expected
    }
    unsigned char *room = SinkRoom(out, 16);
    char *op = (char *)room;
    size_t oleft = 16;
    iconv(cd, nullptr, nullptr, &op, &oleft);
    SinkCommit(out, (unsigned char *)op);
}

static void OutLegacy(uint c, OutputSink *out)
{
    if (c < 0x80 && AsciiSafe(out->encoding)) {
        SinkByte(out, (unsigned char)c);
        return;
    }
    unsigned char buf[16];
    size_t n = SinkCanWrite(out, c) ? EncodeLegacy(SinkEncoder(out), out->encoding, c, buf, sizeof buf) : 0;
    if (n == 0) {
        char ref[16];
        int len = snprintf(ref, sizeof ref, "&#%u;", c);
        for (int i = 0; i < len; ++i)
            OutLegacy((unsigned char)ref[i], out);
        return;
    }
    SinkWrite(out, buf, n);
}

// The byte map of a single-byte encoding: each byte past ASCII decoded, and its character
// written back by the encoder; a character gets the byte the encoder writes it as when that
// byte reads back as it (as SinkCanWrite asks), so the map writes what iconv would.
static void MakeByteMap(OutputSink *out)
{
    out->byteMap = -1;
    const char *readName = LegacyReadName(out->encoding);
    iconv_t encoder = SinkEncoder(out);
    if (!LegacySingleByte(out->encoding) || !readName || encoder == (iconv_t)-1)
        return;
    iconv_t decoder = iconv_open("UTF-8", readName);
    if (decoder == (iconv_t)-1)
        return;
    uint code[128] = {}; // what each byte 0x80 + i reads as (0: undefined)
    for (uint i = 0; i < 128; ++i) {
        char in = (char)(0x80 + i), utf8[8];
        char *ip = &in, *op = utf8;
        size_t ileft = 1, oleft = sizeof utf8;
        iconv(decoder, nullptr, nullptr, nullptr, nullptr);
        int count = 1;
        if (iconv(decoder, &ip, &ileft, &op, &oleft) != (size_t)-1 && op > utf8 &&
            DecodeUTF8BytesToChar(&code[i], (unsigned char)utf8[0], (const unsigned char *)utf8 + 1, nullptr, nullptr,
                                  &count) != 0)
            code[i] = 0;
    }
    iconv_close(decoder);
    unsigned char *map = (unsigned char *)MemAlloc(0x10000);
    ClearMemory(map, 0x10000);
    for (uint i = 0; i < 128; ++i) {
        uint c = code[i];
        if (c < 0x80 || c > 0xFFFF)
            continue;
        unsigned char buf[16];
        size_t made = EncodeLegacy(encoder, out->encoding, c, buf, sizeof buf);
        if (made > 1) { // not one byte a character after all: iconv writes this encoding
            MemFree(map);
            return;
        }
        if (made == 1 && buf[0] >= 0x80 && code[buf[0] - 0x80] == c)
            map[c] = buf[0];
    }
    out->byteOf = map;
    out->byteMap = 1;
}

void SinkWriteUTF8(OutputSink *out, const unsigned char *p, size_t n)
{
    const unsigned char *end = p + n;
    if (out->byteMap == 0)
        MakeByteMap(out);
    if (out->byteMap > 0) {
        // case: encoding/legacy-single-byte-refused
        SinkWriteRuns(out, p, end, [out](uint c) {
            unsigned char b = c <= 0xFFFF ? out->byteOf[c] : 0;
            if (b)
                SinkByte(out, b);
            else
                OutLegacy(c, out);
        });
        return;
    }
    bool ascii = AsciiSafe(out->encoding);
    bool own = LegacyIconvName(out->encoding) != nullptr && SinkEncoder(out) != (iconv_t)-1;
    while (p < end) {
        if (ascii) {
            const unsigned char *run = p;
            while (p < end && *p < 0x80)
                ++p;
            if (p > run)
                SinkWrite(out, run, (size_t)(p - run));
            if (p == end)
                break;
        }
        // The characters past ASCII that the encoding has go to iconv together; the first
        // one it has not ends the run and becomes a reference.
        const unsigned char *run = p;
        uint c = 0;
        int count = 1;
        bool bad = false;
        while (p < end && (!ascii || *p >= 0x80)) {
            count = 1;
            if (DecodeUTF8BytesToChar(&c, *p, p + 1, nullptr, nullptr, &count) != 0 || count < 1) {
                bad = true;
                break;
            }
            if (!own || !SinkCanWrite(out, c)) {
                bad = true;
                break;
            }
            p += count;
        }
        if (p > run)
            EncodeRun(out, run, (size_t)(p - run));
        if (bad) {
            if (DecodeUTF8BytesToChar(&c, *p, p + 1, nullptr, nullptr, &count) != 0)
                c = 0xFFFD;
            p += count > 0 ? count : 1;
            OutLegacy(c, out);
        }
    }
}

bool DocumentCanWrite(InputSource *in, int encoding, uint c)
{
    if (!in || !IsLegacyEncoding(encoding) || c < 0x80)
        return WritableIn(encoding, c);
    if (in->probe && in->probe->encoding != encoding) {
        SinkFree(in->probe);
        delete in->probe;
        in->probe = nullptr;
    }
    if (!in->probe) {
        in->probe = new OutputSink{};
        in->probe->encoding = encoding;
    }
    return SinkCanWrite(in->probe, c);
}

bool WritableIn(int encoding, uint c)
{
    if (IsLegacyEncoding(encoding)) {
        if (c < 0x80 && AsciiSafe(encoding))
            return true;
        const char *name = LegacyIconvName(encoding);
        iconv_t cd = name ? iconv_open(name, "UTF-8") : (iconv_t)-1;
        unsigned char buf[16];
        size_t made = EncodeLegacy(cd, encoding, c, buf, sizeof buf);
        bool ok = made != 0 && ReadsBackAs(encoding, buf, made, c);
        if (cd != (iconv_t)-1)
            iconv_close(cd);
        return ok;
    }
    switch (encoding) {
    case UTF8:
        return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
    case ASCII:
        return c < 0x80;
    case MACROMAN:
        return c < 0x80 || FindInTable(Mac2Unicode, 128, c) >= 0;
    case WIN1252:
        return c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (c > 0xFF && FindInTable(Win2Unicode, 32, c) >= 0);
    default: // raw, latin1, iso2022: bytes
        return c <= 0xFF;
    }
}

void outc(uint c, OutputSink *out)
{
    switch (out->encoding) {
    case UTF8:
        if (c < 0x80) {
            SinkByte(out, (unsigned char)c);
        } else {
            unsigned char buf[4];
            int count;
            if (EncodeCharToUTF8Bytes(c, buf, nullptr, nullptr, &count) == 0)
                outcUTF8Bytes(out, buf, count);
        }
        return;
    case MACROMAN:
        if (c < 128) {
            SinkByte(out, (unsigned char)c);
        } else {
            int b = FindInTable(Mac2Unicode, 128, c);
            if (b >= 0)
                SinkByte(out, (unsigned char)b);
        }
        return;
    case WIN1252:
        if (c < 128 || (c >= 160 && c <= 255)) {
            SinkByte(out, (unsigned char)c);
        } else if (c > 255) {
            int b = FindInTable(Win2Unicode, 32, c);
            if (b >= 0)
                SinkByte(out, (unsigned char)b);
        }
        return;
    default:
        if (IsLegacyEncoding(out->encoding)) {
            OutLegacy(c, out);
            return;
        }
        break;
    case ISO2022:
        if (Iso2022Advance(&out->state, c))
            c &= 0x7F;
        SinkByte(out, (unsigned char)(c & 0xFF));
        return;
    }
    // raw, ascii, latin1: the low eight bits
    SinkByte(out, (unsigned char)(c & 0xFF));
}

void outBOM(OutputSink *out)
{
    if (out->encoding == UTF8)
        outc(0xFEFF, out);
}
