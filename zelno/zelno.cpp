// zelno.cpp - the driver of zelno (start-up, the argument walk, the document pipeline,
// the exit status), the memory and string utilities, and the character streams
// (input decoding and output encoding).
#include "zelno.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- memory and strings ----

// Running out of memory is not recoverable: every allocation either succeeds or ends
// the program through FatalError.
void FatalError(const char *msg)
{
    fprintf(stderr, "Fatal error: %s\n", msg);
    RemoveTemporaryFiles();
    exit(2);
}

// Small blocks (names, values, nodes, attribute records) come from pools: one free list
// per size class (8-byte steps up to PoolLargest), refilled from 64 KB slabs that are
// carved from 1 MB arenas and never given back. A block carries no header: every slab is
// aligned to its size, and a two-level map from the address's upper bits to a byte per
// slab tells MemFree whether a block is pooled and of which class. Larger blocks go to
// malloc. Builds for the address sanitizer or for fuzzing hand every block to malloc, so
// that overruns, use after free and leaks of single blocks stay visible.
#if defined(__SANITIZE_ADDRESS__) || defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION) || \
    defined(ZELNO_PLAIN_MALLOC)
#define ZELNO_POOLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define ZELNO_POOLS 0
#endif
#endif
#ifndef ZELNO_POOLS
#define ZELNO_POOLS 1
#endif

namespace {

constexpr size_t PoolStep = 8;
constexpr size_t PoolClasses = PoolLargest / PoolStep;
constexpr int SlabBits = 16;
constexpr size_t SlabSize = (size_t)1 << SlabBits;
constexpr size_t ArenaSlabs = 16;
constexpr int MapLowBits = 16;                // slabs per second-level map: 4 GB of addresses
constexpr int MapTopBits = 16;                // first-level entries: 48-bit addresses
constexpr int MapShift = SlabBits + MapLowBits;
constexpr unsigned NameSlab = 255; // the slab map's mark of a slab of interned names
static_assert(PoolClasses < NameSlab);

struct PoolClass {
    void *freeList; // freed blocks, linked through their first word
    char *next;     // the rest of the current slab, never used yet
    char *end;
};

PoolClass pools[PoolClasses];
// Per slab: 0 when the address is not a slab, else its class plus one.
unsigned char *slabMap[(size_t)1 << MapTopBits];
char *arenaNext; // slabs of the current arena not yet handed out
char *arenaEnd;
// Every arena, so that the memory stays reachable for leak checkers.
void **arenas;
size_t arenaCount;
size_t arenaCapacity;
size_t poolBytes;

inline size_t ClassOf(size_t size) { return size ? (size - 1) / PoolStep : 0; }
inline size_t ClassSize(size_t cls) { return (cls + 1) * PoolStep; }

// The class of a pooled block plus one, 0 for any other address.
inline unsigned SlabClass(const void *mem)
{
    uintptr_t a = (uintptr_t)mem;
    uintptr_t top = a >> MapShift;
    if (top >= ((uintptr_t)1 << MapTopBits))
        return 0;
    const unsigned char *low = slabMap[top];
    return low ? low[(a >> SlabBits) & (((uintptr_t)1 << MapLowBits) - 1)] : 0;
}

// A fresh slab for the class, or null when its address lies beyond what the map covers.
char *NewSlab(size_t cls)
{
    if (arenaNext == arenaEnd) {
        void *arena = aligned_alloc(SlabSize, SlabSize * ArenaSlabs);
        if (!arena)
            FatalError("Out of memory!");
        if (arenaCount == arenaCapacity) {
            size_t cap = arenaCapacity ? arenaCapacity * 2 : 64;
            void **grown = (void **)realloc(arenas, cap * sizeof(void *));
            if (!grown)
                FatalError("Out of memory!");
            arenas = grown;
            arenaCapacity = cap;
        }
        arenas[arenaCount++] = arena;
        poolBytes += SlabSize * ArenaSlabs;
        arenaNext = (char *)arena;
        arenaEnd = arenaNext + SlabSize * ArenaSlabs;
    }
    char *slab = arenaNext;
    uintptr_t a = (uintptr_t)slab;
    uintptr_t top = a >> MapShift;
    if (top >= ((uintptr_t)1 << MapTopBits))
        return nullptr;
    arenaNext += SlabSize;
    if (!slabMap[top]) {
        slabMap[top] = (unsigned char *)calloc((size_t)1 << MapLowBits, 1);
        if (!slabMap[top])
            FatalError("Out of memory!");
    }
    slabMap[top][(a >> SlabBits) & (((uintptr_t)1 << MapLowBits) - 1)] = (unsigned char)(cls + 1);
    return slab;
}

} // namespace

void *PoolAlloc(size_t size)
{
    size_t cls = ClassOf(size);
    PoolClass &pc = pools[cls];
    if (void *p = pc.freeList) {
        memcpy(&pc.freeList, p, sizeof(void *));
        return p;
    }
    size_t bytes = ClassSize(cls);
    if ((size_t)(pc.end - pc.next) < bytes) {
        char *slab = NewSlab(cls);
        if (!slab) { // beyond the map: such a block can only come from malloc
            void *p = malloc(bytes);
            if (!p)
                FatalError("Out of memory!");
            return p;
        }
        pc.next = slab;
        pc.end = slab + SlabSize - SlabSize % bytes;
    }
    void *p = pc.next;
    pc.next += bytes;
    return p;
}

size_t PoolBlockSize(const void *mem)
{
    unsigned cls = SlabClass(mem);
    return cls && cls != NameSlab ? ClassSize(cls - 1) : 0;
}

// An interned name outlives every node that points at it, so freeing one does nothing.
void PoolFree(void *mem)
{
    if (!mem)
        return;
    unsigned cls = SlabClass(mem);
    if (!cls) {
        free(mem);
        return;
    }
    if (cls == NameSlab)
        return;
    PoolClass &pc = pools[cls - 1];
    memcpy(mem, &pc.freeList, sizeof(void *));
    pc.freeList = mem;
}

// A pooled block keeps its place while the size stays in its class; otherwise the
// contents move, as many bytes as both blocks hold.
void *PoolRealloc(void *mem, size_t newsize)
{
    if (!mem)
        return newsize <= PoolLargest ? PoolAlloc(newsize) : MemAlloc(newsize);
    unsigned cls = SlabClass(mem);
    if (cls == NameSlab) { // shared: the caller gets a copy of its own
        size_t old = strlen((const char *)mem) + 1;
        void *p = MemAlloc(newsize);
        memcpy(p, mem, newsize < old ? newsize : old);
        return p;
    }
    size_t old = cls ? ClassSize(cls - 1) : 0;
    if (!old) {
        void *p = realloc(mem, newsize ? newsize : 1);
        if (!p)
            FatalError("Out of memory!");
        return p;
    }
    if (newsize <= old && newsize + PoolStep > old)
        return mem;
    void *p = newsize <= PoolLargest ? PoolAlloc(newsize) : malloc(newsize);
    if (!p)
        FatalError("Out of memory!");
    memcpy(p, mem, newsize < old ? newsize : old);
    PoolFree(mem);
    return p;
}

size_t PoolReserved() { return poolBytes; }

// Element and attribute names repeat all through a document, so the pooled build keeps
// one copy of each (up to InternLongest bytes, at most InternMost names, so that a page
// of ever new names cannot grow the table without end; past either, names are copied).
// The copies live in slabs of their own, packed end to end, for as long as the program.
namespace {

constexpr size_t InternLongest = 64;
constexpr size_t InternMost = 8192;

struct InternSlot {
    const char *name; // null: an empty slot
    uint32_t hash;
    uint32_t len;
};

InternSlot *internTable;
size_t internSlots; // a power of two, at least twice the names held
size_t internCount;
char *nameNext; // the free end of the current slab of names
char *nameEnd;

// Names are short: one pass finds the end (the zero byte or len) and hashes, and the
// comparison is a plain loop.
inline uint32_t NameHash(const char *s, size_t len, size_t *end)
{
    uint32_t h = 2166136261u;
    size_t i = 0;
    for (; i < len && s[i]; ++i)
        h = (h ^ (unsigned char)s[i]) * 16777619u;
    *end = i;
    return h;
}

inline bool SameName(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

void GrowInternTable()
{
    size_t slots = internSlots ? internSlots * 2 : 512;
    InternSlot *table = (InternSlot *)calloc(slots, sizeof(InternSlot));
    if (!table)
        FatalError("Out of memory!");
    for (size_t i = 0; i < internSlots; ++i) {
        if (!internTable[i].name)
            continue;
        size_t j = internTable[i].hash & (slots - 1);
        while (table[j].name)
            j = (j + 1) & (slots - 1);
        table[j] = internTable[i];
    }
    free(internTable);
    internTable = table;
    internSlots = slots;
}

} // namespace

static char *InternInTable(const char *str, int len);

// Names of up to eight bytes, most of them, are found by their bytes taken as one number
// in a small cache in front of the table (a name holds no 0 byte, so the number tells the
// name); a name that does not fit there, or is not in it, goes to the table.
namespace {
struct ShortName {
    uint64_t bytes;
    const char *name;
};
constexpr int ShortNameBits = 12;
ShortName shortNames[1 << ShortNameBits];
} // namespace

char *InternName(const char *str, int len)
{
    if (!str || len < 0)
        return nullptr;
    if (ZELNO_POOLS && len >= 1 && len <= 8) {
        uint64_t bytes = 0;
        int n = 0;
        for (; n < len && str[n]; ++n)
            bytes |= (uint64_t)(unsigned char)str[n] << (8 * n);
        if (n == len) {
            ShortName &slot = shortNames[(bytes * 0x9E3779B97F4A7C15ull) >> (64 - ShortNameBits)];
            if (slot.bytes == bytes)
                return (char *)slot.name;
            char *shared = InternInTable(str, len);
            if (IsSharedName(shared))
                slot = ShortName{bytes, shared};
            return shared;
        }
    }
    return InternInTable(str, len);
}

static char *InternInTable(const char *str, int len)
{
    if (!ZELNO_POOLS || (size_t)len > InternLongest)
        return wstrndup(str, len);
    size_t n; // like wstrndup: never past the string's end
    uint32_t h = NameHash(str, (size_t)len, &n);
    size_t mask = internSlots - 1;
    size_t i = internSlots ? h & mask : 0;
    if (internSlots) {
        for (; internTable[i].name; i = (i + 1) & mask) {
            const InternSlot &slot = internTable[i];
            if (slot.hash == h && slot.len == n && SameName(slot.name, str, n))
                return (char *)slot.name;
        }
    }
    if (internCount >= InternMost)
        return wstrndup(str, (int)n);
    if ((size_t)(nameEnd - nameNext) < n + 1) {
        char *slab = NewSlab(NameSlab - 1);
        if (!slab)
            return wstrndup(str, (int)n);
        nameNext = slab;
        nameEnd = slab + SlabSize;
    }
    char *copy = nameNext;
    nameNext += n + 1;
    memcpy(copy, str, n);
    copy[n] = '\0';
    if (2 * (internCount + 1) > internSlots) {
        GrowInternTable();
        mask = internSlots - 1;
        for (i = h & mask; internTable[i].name; i = (i + 1) & mask) {
        }
    }
    internTable[i] = InternSlot{copy, h, (uint32_t)n};
    ++internCount;
    return copy;
}

// A name already shared is its own shared copy.
char *InternName(const char *str)
{
    if (!str)
        return nullptr;
    if (IsSharedName(str))
        return (char *)str;
    return InternName(str, (int)strlen(str));
}

bool MemPooled() { return ZELNO_POOLS != 0; }

bool IsSharedName(const char *name)
{
#if ZELNO_POOLS
    return name && SlabClass(name) == NameSlab;
#else
    (void)name;
    return false;
#endif
}

void *MemAlloc(size_t size)
{
#if ZELNO_POOLS
    if (size <= PoolLargest)
        return PoolAlloc(size);
#endif
    void *p = malloc(size ? size : 1);
    if (!p)
        FatalError("Out of memory!");
    return p;
}

void *MemRealloc(void *mem, size_t newsize)
{
#if ZELNO_POOLS
    return PoolRealloc(mem, newsize);
#else
    if (!mem)
        return MemAlloc(newsize);
    void *p = realloc(mem, newsize ? newsize : 1);
    if (!p)
        FatalError("Out of memory!");
    return p;
#endif
}

void MemFree(void *mem)
{
#if ZELNO_POOLS
    PoolFree(mem);
#else
    if (mem)
        free(mem);
#endif
}

void ClearMemory(void *mem, size_t size) { memset(mem, 0, size); }

// Bytes compare as signed characters, so a byte of 128 or more orders before ASCII;
// case folding touches "A" to "Z" only.
static inline int SignedByte(const char *p) { return (signed char)*p; }
static inline int FoldByte(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

char *wstrdup(const char *str)
{
    if (!str)
        return nullptr;
    size_t len = strlen(str);
    char *s = (char *)MemAlloc(len + 1);
    memcpy(s, str, len + 1);
    return s;
}

char *wstrndup(const char *str, int len)
{
    if (!str || len < 0)
        return nullptr;
    char *s = (char *)MemAlloc((size_t)len + 1);
    size_t n = strnlen(str, (size_t)len); // up to len bytes, never past the string's end
    memcpy(s, str, n);
    s[n] = '\0';
    return s;
}

void wstrncpy(char *s1, const char *s2, int size)
{
    if (!s1 || !s2)
        return;
    if (size < 0) {
        strcpy(s1, s2);
        return;
    }
    memcpy(s1, s2, (size_t)size);
}

void wstrcpy(char *s1, const char *s2) { strcpy(s1, s2); }

void wstrcat(char *s1, const char *s2) { strcat(s1, s2); }

int wstrlen(const char *str) { return (int)strlen(str); }


int wstrcasecmp(const char *s1, const char *s2)
{
    for (; FoldByte(SignedByte(s1)) == FoldByte(SignedByte(s2)); ++s1, ++s2)
        if (*s1 == '\0')
            return 0;
    return SignedByte(s1) > SignedByte(s2) ? 1 : -1;
}

int wstrncmp(const char *s1, const char *s2, int n)
{
    for (; n > 0; --n, ++s1, ++s2) {
        if (*s1 != *s2)
            return SignedByte(s1) > SignedByte(s2) ? 1 : -1;
        if (*s1 == '\0')
            return 0;
    }
    return 0;
}

int wstrncasecmp(const char *s1, const char *s2, int n)
{
    for (; n > 0; --n, ++s1, ++s2) {
        if (FoldByte(SignedByte(s1)) != FoldByte(SignedByte(s2)))
            return SignedByte(s1) > SignedByte(s2) ? 1 : -1;
        if (*s1 == '\0')
            return 0;
    }
    return 0;
}

int wstrnchr(const char *s1, int len1, int cc)
{
    for (int i = 0; i < len1; ++i)
        if (s1[i] == (char)cc)
            return i;
    return -1;
}

int wsubstrn(const char *s1, int len1, const char *s2)
{
    int len2 = wstrlen(s2);
    for (int i = 0; i <= len1 - len2; ++i)
        if (wstrncmp(s1 + i, s2, len2) == 0)
            return 1;
    return 0;
}

int wsubstr(const char *s1, const char *s2)
{
    int len1 = wstrlen(s1), len2 = wstrlen(s2);
    for (int i = 0; i <= len1 - len2; ++i)
        if (wstrncasecmp(s1 + i, s2, len2) == 0)
            return 1;
    return 0;
}

// The bucket of a name in the tag, attribute and entity dictionaries: h = 31 h + byte
// over the name's bytes taken as signed, in unsigned 32-bit arithmetic.
uint HashName(const char *name, uint buckets)
{
    uint32_t h = 0;
    for (; *name; ++name)
        h = 31u * h + (uint32_t)(signed char)*name;
    return h % buckets;
}

char *wstrtolower(char *s)
{
    for (char *cp = s; cp && *cp; ++cp)
        *cp = (char)FoldByte(SignedByte(cp));
    return s;
}

// ---- end of memory and strings ----

// ---- input decoding and output encoding ----

// The two 8-bit mapping tables (Win2Unicode, Mac2Unicode), generated from python3's codecs.
#include "charset_tables.inc"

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

constexpr int BlockSize = 64 * 1024;

// Reads the next block of the stream; false (the end delivered) when it gives nothing.
[[gnu::noinline]] static bool FillBlock(InputSource *in)
{
    in->blockPos = in->blockLen = in->shortEnd = 0;
    in->blockRead = 0;
    if (!in->file) {
        in->endSeen = 1;
        return false;
    }
    if (!in->block)
        in->block = (unsigned char *)MemAlloc(BlockSize);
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

// Moves an ISO-2022 shift state over one character (input byte or output character); true
// when the character belongs to a double-byte run, i.e. the state was, and stays, non-ASCII.
// The characters of the escape sequences themselves are never double-byte halves.
static inline bool Iso2022Advance(int *state, uint c)
{
    if (c == 27) {
        *state = Iso2022Esc;
        return false;
    }
    switch (*state) {
    case Iso2022Esc:
        *state = c == '$' ? Iso2022EscDollar : c == '(' ? Iso2022EscParen : Iso2022Ascii;
        return false;
    case Iso2022EscDollar:
        *state = c == '(' ? Iso2022EscDollarParen : Iso2022NonAscii;
        return false;
    case Iso2022EscDollarParen:
        *state = Iso2022NonAscii;
        return false;
    case Iso2022EscParen:
        *state = Iso2022Ascii;
        return false;
    case Iso2022NonAscii:
        return true;
    default:
        return false;
    }
}

// A UTF-8 sequence of two or more bytes from the stream, kept out of line so that the
// per-byte path stays small. An ill-formed sequence becomes U+FFFD, reported at the
// reading position.
[[gnu::noinline]] static int ReadUTF8Sequence(InputSource *in, int first)
{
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
        MemFree(in->ahead);
        MemFree(in->block);
    }
    MemFree(in);
}

// ---- the document's own encoding ----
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
static void DecideEncoding(InputSource *in, int first)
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
    return raw;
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

// ---- end of the document's own encoding ----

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

// ---- end of character streams ----

// ---- driver ----

// The run: the settings that persist from one document to the next, where the report
// goes, the totals and what failed. One record per call of ZelnoMain.
struct Run {
    const char *prog;
    Options opt;
    FILE *errout = stderr;
    char *errlabel = nullptr; // the name the error file was opened under, or "stderr"
    int totalwarnings = 0;
    int totalerrors = 0;
    int classCounter = 1; // generated class names go on numbering across the documents
    // Set when an output could not be written (the write-back, a slide file, standard
    // output, the error file) or an input could not be opened or read; the run then ends
    // with status 2.
    bool writeFailed = false;
    bool readFailed = false;
    // The last document's tree and lexer are left to the exit rather than taken apart
    // block by block (main sets it; builds that watch for leaks free everything).
    bool leaveLastDocument = false;
    FILE *(*open)(const char *path, const char *mode) = fopen;
};

// The new contents are written to a temporary file beside the original, which takes the
// original's owner and group where the process may give them (root may, anyone else keeps
// at least the group when a member of it) and its permission bits, and is renamed over it
// only when every byte was written and the file closed without error; on any failure the
// original is left as it was. A path that is a symbolic link has its target replaced, not
// the link. Only a regular file is ever replaced: a device or a FIFO would become a plain
// file under the rename, so such a path is refused, as is a file the user may not write.
// A path that does not exist yet is created with the mode the umask allows.
// The chain of open replacements is the process's, not a run's: FatalError, which may be
// called from anywhere, removes their temporary files on the way out.
static SafeReplace *openReplaces = nullptr;

static void ForgetOpenReplace(SafeReplace *sr)
{
    for (SafeReplace **p = &openReplaces; *p; p = &(*p)->nextOpen)
        if (*p == sr) {
            *p = sr->nextOpen;
            break;
        }
    sr->nextOpen = nullptr;
}

bool SafeReplaceOpen(SafeReplace *sr, const char *path)
{
    sr->stream = nullptr;
    sr->tmppath = nullptr;
    sr->nextOpen = nullptr;
    char *real = realpath(path, nullptr);
    sr->path = wstrdup(real ? real : path);
    free(real);

    struct stat st;
    bool exists = stat(sr->path, &st) == 0;
    if (exists ? (!S_ISREG(st.st_mode) || access(sr->path, W_OK) != 0) : errno != ENOENT) {
        SafeReplaceAbandon(sr);
        return false;
    }

    const char *slash = strrchr(sr->path, '/');
    int dirlen = slash ? (int)(slash - sr->path) + 1 : 0;
    const char *base = sr->path + dirlen;
    sr->tmppath = (char *)MemAlloc((size_t)dirlen + strlen(base) + 10);
    memcpy(sr->tmppath, sr->path, (size_t)dirlen);
    sprintf(sr->tmppath + dirlen, ".%s.XXXXXX", base);

    int fd = mkstemp(sr->tmppath);
    if (fd < 0) {
        SafeReplaceAbandon(sr);
        return false;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        // Owner and group first: a change of owner clears the set-id bits set after it.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, (uid_t)-1, st.st_gid) != 0) {
            // neither may be given away: the new file stays the caller's own
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || !(sr->stream = fdopen(fd, "w"))) {
        close(fd);
        unlink(sr->tmppath);
        SafeReplaceAbandon(sr);
        return false;
    }
    sr->nextOpen = openReplaces;
    openReplaces = sr;
    return true;
}

bool SafeReplaceCommit(SafeReplace *sr)
{
    bool ok = sr->stream != nullptr;
    if (ok) {
        ForgetOpenReplace(sr);
        ok = fflush(sr->stream) == 0 && !ferror(sr->stream);
        ok = (fclose(sr->stream) == 0) && ok;
        sr->stream = nullptr;
        ok = ok && rename(sr->tmppath, sr->path) == 0;
        if (!ok)
            unlink(sr->tmppath);
    }
    SafeReplaceAbandon(sr);
    return ok;
}

void SafeReplaceAbandon(SafeReplace *sr)
{
    if (sr->stream) {
        ForgetOpenReplace(sr);
        fclose(sr->stream);
        sr->stream = nullptr;
        unlink(sr->tmppath);
    }
    MemFree(sr->path);
    MemFree(sr->tmppath);
    sr->path = sr->tmppath = nullptr;
}

void RemoveTemporaryFiles()
{
    while (openReplaces)
        SafeReplaceAbandon(openReplaces);
}

void WriteBackFailed(const char *prog, const char *path)
{
    fprintf(stderr, "%s: can't write \"%s\"; it is left unchanged\n", prog, path);
}

// Pushes out what a stream holds and answers whether every write to it succeeded; the
// error is cleared, so that each failure is reported once.
static bool StreamWritten(FILE *fp)
{
    bool ok = fflush(fp) == 0 && !ferror(fp);
    clearerr(fp);
    return ok;
}

// Standard output after a document (or a help text) was written to it.
static void CheckStandardOutput(Run *run)
{
    if (!StreamWritten(stdout)) {
        fprintf(stderr, "%s: can't write standard output\n", run->prog);
        run->writeFailed = true;
    }
}

// Closes the error file (nothing happens while the report goes to standard error, whose
// failures cannot be reported anywhere and only set the exit status).
static void CloseErrorFile(Run *run)
{
    if (run->errout == stderr) {
        if (!StreamWritten(stderr))
            run->writeFailed = true;
        return;
    }
    bool ok = StreamWritten(run->errout);
    if (fclose(run->errout) != 0 || !ok) {
        fprintf(stderr, "%s: can't write \"%s\"\n", run->prog, run->errlabel);
        run->writeFailed = true;
    }
    run->errout = stderr;
}

static bool CheckIntegrity(Node *root)
{
    if (CheckNodeIntegrity(root))
        return true;
    fprintf(stderr, "\nPanic - tree has lost its integrity\n");
    RemoveTemporaryFiles();
    exit(1);
}

// A document nested deeper than the parser goes (MaxParserDepth levels) is only partly
// parsed: it is refused with a message, counted as an error, and nothing is written for
// it, not even with force-output.
static bool RefuseTooDeep(Lexer *lexer, const char *label)
{
    if (!lexer->parserDepthExceeded)
        return false;
    zelno_out(lexer->errout, "%s: elements are nested more than %u levels deep; the document is not processed\n",
              label, MaxParserDepth);
    ++lexer->errors;
    return true;
}

// The road of one document: decode, parse and repair, clean up, fix the DOCTYPE,
// report, print, advise. `file` is null for standard input; `last` tells that no
// document follows in this run. The document works on its own copy of the run's
// settings, made once the settings they imply are in place.
static void ProcessDocument(Run *run, const char *file, bool last)
{
    Options *runopt = &run->opt;
    const char *prog = run->prog;
    FlushReport(run->errout); // before an error file, which may be the same place, takes over
    AdjustConfig(runopt);

    if (runopt->errfile && wstrcmp(runopt->errfile, run->errlabel) != 0) {
        CloseErrorFile(run);
        FILE *fp = fopen(runopt->errfile, "w");
        MemFree(run->errlabel);
        if (fp) {
            run->errout = fp;
            run->errlabel = wstrdup(runopt->errfile);
        } else {
            run->errout = stderr;
            run->errlabel = wstrdup("stderr");
        }
    }
    FILE *errout = run->errout;

    const char *label = file ? file : "stdin";
    FILE *input;
    if (file) {
        // A directory opens, but reading it fails: it is refused here like a missing file.
        struct stat st;
        input = run->open(file, "r");
        if (input && fileno(input) >= 0 && fstat(fileno(input), &st) == 0 && S_ISDIR(st.st_mode)) {
            fclose(input);
            input = nullptr;
        }
        if (!input) {
            UnknownFile(errout, prog, file);
            run->readFailed = true;
            return;
        }
    } else
        input = stdin;

    InputSource *in = OpenInput(input, runopt);
    Lexer *lexer = NewLexer(runopt, in);
    Options *opt = &lexer->opt;
    struct stat inputStat;
    if (fstat(fileno(input), &inputStat) == 0 && S_ISREG(inputStat.st_mode) && inputStat.st_size > 0)
        ReserveBuffer(lexer, (uint64_t)inputStat.st_size + 1);
    lexer->errout = errout;
    lexer->filename = label;
    lexer->classCounter = &run->classCounter;
    in->lexer = lexer;

    if (!opt->Quiet)
        HelloMessage(errout, release_date, label);
    if (!file)
        FlushReport(errout); // someone typing the page sees the banner first

    // Without an encoding named by the user the document's own declaration decides; an
    // encoding that only its own bytes can express is written back in that encoding.
    if (!opt->InputEncodingChosen && DetectEncoding(in))
        opt->outCharEncoding = in->encoding;

    bool bomSeen = false;
    if (in->encoding == UTF8) {
        int c = ReadChar(in);
        if (c == 0xFEFF)
            bomSeen = true;
        else
            UngetChar(c, in);
    }

    Node *root;
    bool refused = false;
    if (opt->XmlTags) {
        root = ParseXMLDocument(lexer);
        CheckIntegrity(root);
        refused = RefuseTooDeep(lexer, label);
    } else {
        root = ParseDocument(lexer);
        CheckIntegrity(root);
        refused = RefuseTooDeep(lexer, label);
    }
    if (!opt->XmlTags && !refused) {
        NestedEmphasis(lexer, root);
        List2BQ(lexer, root);
        BQ2Div(lexer, root);
        if (opt->LogicalEmphasis)
            EmFromI(lexer, root);
        if (opt->Word2000 && IsWord2000(lexer, root)) {
            DropSections(lexer, root);
            CleanWord2000(lexer, root);
        }
        if (opt->MakeClean || opt->DropFontTags)
            CleanTree(lexer, root);
        CheckIntegrity(root);
        if (root->firstChild) {
            if (opt->xHTML)
                SetXHTMLDocType(lexer, root);
            else
                FixDocType(lexer, root);
            if (opt->ZelnoMark)
                AddGenerator(lexer, root);
        }
        if (opt->XmlOut && opt->XmlPi)
            FixXmlDecl(lexer, root);
        if (!opt->Quiet && root->firstChild)
            ReportVersion(errout, lexer, label, FindDocType(root));
    }

    // A read that failed part-way leaves a document that is only the part read: it is
    // reported, and neither written nor put in place of its file.
    bool unread = ferror(input) != 0;
    if (unread) {
        UnreadableFile(errout, prog, label);
        run->readFailed = true;
        clearerr(input);
    }

    // The stream is closed now; the record itself stays until the summary, which
    // still reads its input encoding.
    if (input != stdin)
        fclose(input);
    in->file = nullptr;
    run->totalwarnings += (int)lexer->warnings;
    run->totalerrors += (int)lexer->errors;

    if (!opt->Quiet)
        ReportNumWarnings(errout, lexer);
    if (lexer->errors > 0 && !opt->ForceOutput)
        NeedsAuthorIntervention(errout);

    if (!opt->OnlyErrors && !refused && !unread && (lexer->errors == 0 || opt->ForceOutput)) {
        if (opt->BurstSlides) {
            Node *doctype = FindDocType(root);
            if (doctype)
                DiscardElement(lexer, doctype);
            // Every slide carries a div with onclick, center and br clear, which only the
            // transitional versions allow: the new DOCTYPE must not claim an earlier or a
            // stricter version just because the page's own content would fit it.
            // case: slides/doctype-transitional
            ConstrainVersion(lexer, VersionHtml40Loose);
            lexer->versions |= VersionHtml40Loose;
            if (opt->xHTML)
                SetXHTMLDocType(lexer, root);
            else
                FixDocType(lexer, root);
            if (Node *body = FindBody(lexer, root)) {
                ReportNumberOfSlides(errout, CountSlides(lexer, body));
                if (!CreateSlides(lexer, root, prog)) {
                    FlushReport(errout);
                    run->writeFailed = true;
                }
            } else
                MissingBody(errout);
        } else {
            SafeReplace sr{};
            bool replacing = false;
            FILE *stream = stdout;
            FlushReport(errout);
            if (opt->writeback && file) {
                replacing = SafeReplaceOpen(&sr, file);
                if (replacing)
                    stream = sr.stream;
                else { // the result goes to standard output instead
                    WriteBackFailed(prog, file);
                    FlushReport(errout);
                    run->writeFailed = true;
                }
            }
            Printer printer;
            InitPrinter(&printer, lexer, OutputSink{opt->outCharEncoding, Iso2022Ascii, stream});
            if (opt->OutputBOM || (bomSeen && opt->SmartBOM))
                outBOM(&printer.sink);
            if (opt->XmlOut && !opt->xHTML)
                PPrintXMLTree(&printer, 0, 0, lexer, root);
            else if (opt->BodyOnly)
                PrintBody(&printer, lexer, root);
            else
                PPrintTree(&printer, 0, 0, lexer, root);
            PFlushLine(&printer, 0);
            FreePrinter(&printer);
            if (replacing && !SafeReplaceCommit(&sr)) {
                WriteBackFailed(prog, file);
                FlushReport(errout);
                run->writeFailed = true;
            }
            if (!replacing)
                CheckStandardOutput(run);
        }
    }

    if (!opt->Quiet)
        ErrorSummary(lexer);
    if (!(last && run->leaveLastDocument)) {
        // Every anchor points into this document: letting them go at once spares the
        // tree's ids being looked up one by one as their elements are freed.
        FreeAnchors(lexer);
        FreeNode(lexer, root);
        FreeLexer(lexer);
    }
    FreeInput(in);
}

// The value of "-wrap", read as scanf's "%d" would (leading white space and a sign),
// saturating instead of overflowing; false when there is no number.
static bool ReadWrapValue(const char *s, int *result)
{
    errno = 0;
    char *end;
    long v = strtol(s, &end, 10);
    if (end == s)
        return false;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *result = (int)v;
    return true;
}

// The end of a run: the report and standard output are checked, the settings let go,
// and the status is the run's.
static int EndRun(Run *run)
{
    CheckStandardOutput(run);
    CloseErrorFile(run);
    MemFree(run->errlabel);
    FreeOptions(&run->opt);
    if (run->totalerrors != 0 || run->writeFailed || run->readFailed)
        return 2;
    if (run->totalwarnings != 0)
        return 1;
    return 0;
}

int ZelnoMain(int argc, char **argv, const ZelnoHooks *hooks)
{
    Run runRecord;
    Run *run = &runRecord;
    if (hooks) {
        if (hooks->open)
            run->open = hooks->open;
        run->leaveLastDocument = hooks->leaveLastDocument;
    }
    InitOptions(&run->opt);
    Options *opt = &run->opt;
    if (const char *cfg = getenv("HTML_ZELNO"))
        ParseConfigFile(opt, cfg);

    run->prog = argv[0] ? argv[0] : "zelno";
    run->errlabel = wstrdup("stderr");

    // The help and version switches end the run; a text that could not be written ends it
    // with status 2.
    auto endAfterSwitch = [run] {
        CheckStandardOutput(run);
        CloseErrorFile(run);
        MemFree(run->errlabel);
        FreeOptions(&run->opt);
        return run->writeFailed || run->readFailed ? 2 : 0;
    };

    while (argc > 0) {
        if (argc > 1 && argv[1][0] == '-') {
            const char *arg = argv[1] + 1;
            const char *value = argc > 2 ? argv[2] : nullptr;
            auto is = [arg](const char *word) { return wstrcasecmp(arg, word) == 0; };
            int used = 1;

            if (is("xml"))
                opt->XmlTags = 1;
            else if (is("asxml") || is("asxhtml"))
                opt->xHTML = 1;
            else if (is("ashtml"))
                opt->HtmlOut = 1;
            else if (is("indent"))
                opt->IndentContent = opt->SmartIndent = 1;
            else if (is("omit"))
                opt->HideEndTags = 1;
            else if (is("upper"))
                opt->UpperCaseTags = 1;
            else if (is("clean"))
                opt->MakeClean = 1;
            else if (is("bare"))
                opt->MakeBare = 1;
            else if (is("raw"))
                AdjustCharEncoding(opt, RAW);
            else if (is("ascii"))
                AdjustCharEncoding(opt, ASCII);
            else if (is("latin1"))
                AdjustCharEncoding(opt, LATIN1);
            else if (is("utf8"))
                AdjustCharEncoding(opt, UTF8);
            else if (is("iso2022"))
                AdjustCharEncoding(opt, ISO2022);
            else if (is("mac"))
                AdjustCharEncoding(opt, MACROMAN);
            else if (is("win1252"))
                AdjustCharEncoding(opt, WIN1252);
            else if (is("numeric"))
                opt->NumEntities = 1;
            else if (is("modify") || is("change") || is("update"))
                opt->writeback = 1;
            else if (is("errors"))
                opt->OnlyErrors = 1;
            else if (is("quiet"))
                opt->Quiet = 1;
            else if (is("slides"))
                opt->BurstSlides = 1;
            // "--help", "--help-config" and "--show-config" are taken as users type them,
            // like "--version"; case: driver/help-double-dash
            else if (is("help") || is("-help") || is("h") || arg[0] == '?') {
                HelpText(stdout, run->prog);
                return endAfterSwitch();
            } else if (is("help-config") || is("-help-config")) {
                PrintConfigOptions(stdout, opt, 0);
                return endAfterSwitch();
            } else if (is("show-config") || is("-show-config")) {
                AdjustConfig(opt);
                PrintConfigOptions(run->errout, opt, 1);
                return endAfterSwitch();
            } else if (is("config")) {
                if (value) {
                    ParseConfigFile(opt, value);
                    used = 2;
                }
            } else if (is("file") || is("-file") || is("f")) {
                if (value) {
                    MemFree(opt->errfile);
                    opt->errfile = wstrdup(value);
                    used = 2;
                }
            } else if (is("wrap") || is("-wrap") || is("w")) {
                if (value) {
                    ReadWrapValue(value, &opt->wraplen);
                    used = 2;
                }
            } else if (is("version") || is("-version") || is("v")) {
                ShowVersion(run->errout);
                return endAfterSwitch();
            } else if (arg[0] == '-') {
                if (ParseConfig(opt, arg + 1, value))
                    used = 2;
            } else {
                for (const char *s = arg; *s; ++s) {
                    switch (*s) {
                    case 'i': opt->IndentContent = opt->SmartIndent = 1; break;
                    case 'o': opt->HideEndTags = 1; break;
                    case 'u': opt->UpperCaseTags = 1; break;
                    case 'c': opt->MakeClean = 1; break;
                    case 'b': opt->MakeBare = 1; break;
                    case 'n': opt->NumEntities = 1; break;
                    case 'm': opt->writeback = 1; break;
                    case 'e': opt->OnlyErrors = 1; break;
                    case 'q': opt->Quiet = 1; break;
                    default: UnknownOption(stderr, *s); break;
                    }
                }
            }
            argc -= used;
            argv += used;
            continue;
        }

        ProcessDocument(run, argc > 1 ? argv[1] : nullptr, argc <= 2);
        --argc;
        ++argv;
        if (argc <= 1)
            break;
    }

    if (run->totalwarnings + run->totalerrors != 0 && !opt->Quiet)
        GeneralInfo(run->errout);
    return EndRun(run);
}

#ifndef ZELNO_LIBRARY
// The parsers and printers recurse once per nesting level of the document, so the run
// goes on a thread whose stack is large enough for very deep documents; the parser
// refuses documents nested deeper than that stack can take.
static const size_t RunStackSize = (size_t)2048 * 1024 * 1024;

struct MainArgs {
    int argc;
    char **argv;
    int status;
};

static void *RunZelno(void *p)
{
    MainArgs *args = (MainArgs *)p;
    ZelnoHooks hooks;
    hooks.leaveLastDocument = MemPooled();
    args->status = ZelnoMain(args->argc, args->argv, &hooks);
    return nullptr;
}

// Every way out passes exit, whose handlers run before the streams are flushed: the report
// goes first.
static void FlushStandardError() { fflush(stderr); }

int main(int argc, char **argv)
{
    // The report is written in large blocks; FlushReport keeps its order with standard output.
    // (The C library takes the size only with a buffer given: without one it keeps its
    // small default.)
    static char reportBuffer[64 * 1024];
    setvbuf(stderr, reportBuffer, _IOFBF, sizeof reportBuffer);
    // Documents go to a file or pipe in large blocks too; each is flushed when written.
    static char outputBuffer[64 * 1024];
    if (!isatty(STDOUT_FILENO))
        setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    atexit(FlushStandardError);
    MainArgs args{argc, argv, 0};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, RunStackSize) == 0 &&
        pthread_create(&thread, &attr, RunZelno, &args) == 0) {
        pthread_join(thread, nullptr);
        return args.status;
    }
    RunZelno(&args); // no thread to be had: the ordinary stack will do
    return args.status;
}
#endif

// ---- end of driver ----
