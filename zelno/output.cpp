// output.cpp - output encodings and the sink: the 64 KiB block output goes through, and
// the encoders that put a character into it in each output encoding.
#include "zelno.h"

#include <cstring>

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

bool WritableIn(int encoding, uint c)
{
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
    case ISO2022:
        if (Iso2022Advance(&out->state, c))
            c &= 0x7F;
        SinkByte(out, (unsigned char)(c & 0xFF));
        return;
    default: // raw, ascii, latin1: the low eight bits
        SinkByte(out, (unsigned char)(c & 0xFF));
        return;
    }
}

void outBOM(OutputSink *out)
{
    if (out->encoding == UTF8)
        outc(0xFEFF, out);
}
