// memory.cpp - the small-block pools behind MemAlloc, the names kept once (InternName),
// the fatal-error exit and the string helpers every module uses.
#include "zelno.h"

#include <cstdlib>
#include <cstring>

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

static inline void *PoolTake(size_t size);

void *PoolAlloc(size_t size) { return PoolTake(size); }

static inline void *PoolTake(size_t size)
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

// The pools serve only the thread that asked for them (the program's run thread): they are
// the process's memory, not a document's, and have no locks. Every other thread, a
// library caller's among them, takes its blocks from malloc; freeing finds out by the
// block's address which kind a block is. This flag is the one piece of state at file scope
// that a run changes, and it is the thread's own.
namespace {
thread_local bool poolsOn = false;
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
    if (ZELNO_POOLS && poolsOn && len >= 1 && len <= 8) {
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
    if (!ZELNO_POOLS || !poolsOn || (size_t)len > InternLongest)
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


void MemUsePools(bool on) { poolsOn = on && ZELNO_POOLS; }

bool MemPooled() { return ZELNO_POOLS && poolsOn; }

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
    if (size <= PoolLargest && poolsOn)
        return PoolTake(size);
#endif
    void *p = malloc(size ? size : 1);
    if (!p)
        FatalError("Out of memory!");
    return p;
}

void *MemRealloc(void *mem, size_t newsize)
{
#if ZELNO_POOLS
    if (mem || poolsOn)
        return PoolRealloc(mem, newsize); // a block that is not pooled goes to realloc there
#endif
    if (!mem)
        return MemAlloc(newsize);
    void *p = realloc(mem, newsize ? newsize : 1);
    if (!p)
        FatalError("Out of memory!");
    return p;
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
