// entities.cpp - the named character entities: the constant table of (name, code)
// rows, the hashed dictionary built from it at start-up, and the conversions of an
// entity or numeric character reference to a code point and of a code point to a name.
#include "zelno.h"

#include <array>
#include <climits>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <cstdlib>

namespace {

struct EntityRow {
    const char *name;
    int code;
};

// Latin-1 set in code order, then the symbols, then the special characters (with
// apos); EntityName relies on this order only in that it returns the first match.
constexpr EntityRow entities[] = {
#include "entity_table.inc"
    {nullptr, 0},
};

static_assert(std::size(entities) == 253 + 1, "entity_table.inc must hold 253 rows");

constexpr uint HashSize = 731;

// The dictionary is built once, on first use, and never changed after.
struct EntityDictionary {
    EntityDef *hashtab[HashSize];
};

} // namespace

// Bytes count as signed, so names with bytes of 128 and more land in the same bucket
// they always have; the sum wraps in 32 bits and is taken unsigned for the modulus.
static uint hash(const char *s) { return HashName(s, HashSize); }

static EntityDef *Find(const EntityDictionary &dict, const char *s)
{
    for (EntityDef *np = dict.hashtab[hash(s)]; np != nullptr; np = np->hashNext)
        if (wstrcmp(s, np->name) == 0)
            return np;
    return nullptr;
}

static EntityDictionary BuildEntityDictionary()
{
    EntityDictionary dict{};
    // The records stay for the life of the process, in one block outside the pools.
    static_assert(std::is_trivially_copyable_v<EntityDef>);
    EntityDef *defs = (EntityDef *)calloc(std::size(entities), sizeof(EntityDef));
    if (!defs)
        FatalError("Out of memory!");
    size_t used = 0;
    for (const EntityRow *ep = entities; ep->name != nullptr; ++ep) {
        EntityDef *np = Find(dict, ep->name);
        if (np == nullptr) {
            np = &defs[used++];
            np->name = (char *)ep->name;
            uint hashval = hash(ep->name);
            np->hashNext = dict.hashtab[hashval];
            dict.hashtab[hashval] = np;
        }
        np->code = ep->code;
    }
    return dict;
}

static EntityDef *lookup(const char *s)
{
    static const EntityDictionary dict = BuildEntityDictionary();
    return Find(dict, s);
}

static inline bool IsScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static inline int DigitValue(char c, int base)
{
    int d;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'z')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        d = c - 'A' + 10;
    else
        return -1;
    return d < base ? d : -1;
}

// Reads the number of a character reference the way a "%d" (base 10) or "%x" (base 16)
// conversion would: leading white space is skipped, one "+" or "-" is accepted, in
// base 16 a "0x"/"0X" prefix too, then as many digits as there are; whatever follows
// them is ignored. No digits gives 0.
//
// Unlike the library conversion, a number that does not fit in an int is not left to
// chance: it gives 0, the same as an unreadable number, so the tokenizer treats the
// reference as unknown and keeps it as written. (A hexadecimal number from 0x80000000
// up would come out negative through "%x"; 0 is likewise rejected by the callers.)
// Leading zeros never count towards the limit.
static int ReadNumber(const char *s, int base)
{
    while (IsScanSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = (*s++ == '-');
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && DigitValue(s[2], 16) >= 0)
        s += 2;

    // Once past the largest magnitude an int can take, the value stops growing.
    constexpr int64_t limit = (int64_t)INT_MAX + 1;
    int64_t magnitude = 0;
    bool any = false;
    for (int d; (d = DigitValue(*s, base)) >= 0; ++s) {
        any = true;
        if (magnitude <= limit)
            magnitude = magnitude * base + d;
    }
    if (!any)
        return 0;

    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return (int)value;
}

// text is the reference as the lexer holds it: "&", then the name or "#" and the
// number, no ";".
int EntityCode(Lexer *lexer, const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    const char *s = text + 1;

    if (*s == '#') {
        ++s;
        // In XML an upper-case X does not introduce a hexadecimal reference.
        if (*s == 'x' || (*s == 'X' && !lexer->opt.XmlTags))
            return ReadNumber(s + 1, 16);
        return ReadNumber(s, 10);
    }

    EntityDef *np = lookup(s);
    return np != nullptr ? np->code : 0;
}

// Every code of the table is below this; the printer asks for a name once per character
// it escapes, so the names are found through a direct index built at compile time.
constexpr uint NameIndexSize = 9831;

// The row of each code plus one (0: no name), the first row when a code appears twice.
constexpr auto nameIndex = [] {
    std::array<uint8_t, NameIndexSize> index{};
    for (uint i = 0; entities[i].name != nullptr; ++i) {
        uint code = (uint)entities[i].code;
        if (code < NameIndexSize && index[code] == 0)
            index[code] = (uint8_t)(i + 1);
    }
    return index;
}();

static_assert(std::size(entities) - 1 < 255, "row numbers of the name index are bytes");

static constexpr bool EveryCodeIndexed()
{
    for (const EntityRow *ep = entities; ep->name != nullptr; ++ep)
        if ((uint)ep->code >= NameIndexSize)
            return false;
    return true;
}
static_assert(EveryCodeIndexed(), "NameIndexSize must exceed every entity code");

// Uses the constant table, so the answer does not depend on the dictionary being filled;
// the name returned belongs to the table.
const char *EntityName(uint code)
{
    if (code >= NameIndexSize || nameIndex[code] == 0)
        return nullptr;
    return entities[nameIndex[code] - 1].name;
}
