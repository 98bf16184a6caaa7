// tags.cpp - the tag dictionary: every element name zelno knows, with the HTML versions
// it exists in, its content model, its element parser and its attribute checker, kept
// in a fixed hash table that user-defined tags from the configuration can extend.
#include "zelno.h"

#include <iterator>
#include <vector>

namespace {

// One built-in element as the dictionary is first filled with it.
struct TagRow {
    const char *name;
    uint versions;
    uint model;
    Parser *parser;
    CheckAttribs *attrChecker;
};

// The built-in elements, installed in this order.
constexpr TagRow builtinTags[] = {
    {"html", 0xc1f, 0x208002, ParseHTML, CheckHTML},
    {"head", 0xc1f, 0x208002, ParseHead, nullptr},
    {"title", 0xc1f, 0x4, ParseTitle, nullptr},
    {"base", 0xc1f, 0x5, ParseEmpty, nullptr},
    {"link", 0xc1f, 0x5, ParseEmpty, CheckLINK},
    {"meta", 0xc1f, 0x5, ParseEmpty, CheckMETA},
    {"style", 0x1e, 0x4, ParseScript, CheckSTYLE},
    {"script", 0x1e, 0x2001c, ParseScript, CheckSCRIPT},
    {"server", 0x40, 0x2001c, ParseScript, nullptr},
    {"body", 0xc1f, 0x208002, ParseBody, nullptr},
    {"frameset", 0x10, 0x2002, ParseFrameSet, nullptr},
    {"p", 0xc1f, 0x8008, ParseInline, nullptr},
    {"h1", 0xc1f, 0x4008, ParseInline, nullptr},
    {"h2", 0xc1f, 0x4008, ParseInline, nullptr},
    {"h3", 0xc1f, 0x4008, ParseInline, nullptr},
    {"h4", 0xc1f, 0x4008, ParseInline, nullptr},
    {"h5", 0xc1f, 0x4008, ParseInline, nullptr},
    {"h6", 0xc1f, 0x4008, ParseInline, nullptr},
    {"ul", 0xc1f, 0x8, ParseList, nullptr},
    {"ol", 0xc1f, 0x8, ParseList, nullptr},
    {"dl", 0xc1f, 0x8, ParseDefList, nullptr},
    {"dir", 0x1b, 0x80008, ParseList, nullptr},
    {"menu", 0x1b, 0x80008, ParseList, nullptr},
    {"pre", 0xc1f, 0x8, ParsePre, nullptr},
    {"listing", 0xc1f, 0x80008, ParsePre, nullptr},
    {"xmp", 0xc1f, 0x80008, ParsePre, nullptr},
    {"plaintext", 0xc1f, 0x80008, ParsePre, nullptr},
    {"address", 0xc1f, 0x8, ParseBlock, nullptr},
    {"blockquote", 0xc1f, 0x8, ParseBlock, nullptr},
    {"form", 0xc1f, 0x8, ParseBlock, CheckFORM},
    {"isindex", 0x1b, 0x9, ParseEmpty, nullptr},
    {"fieldset", 0x1c, 0x8, ParseBlock, nullptr},
    {"table", 0x1e, 0x8, ParseTableTag, CheckTABLE},
    {"hr", 0x41f, 0x9, ParseEmpty, CheckHR},
    {"div", 0x1e, 0x8, ParseBlock, nullptr},
    {"multicol", 0x40, 0x8, ParseBlock, nullptr},
    {"nosave", 0x40, 0x8, ParseBlock, nullptr},
    {"layer", 0x40, 0x8, ParseBlock, nullptr},
    {"ilayer", 0x40, 0x10, ParseInline, nullptr},
    {"nolayer", 0x40, 0x20018, ParseBlock, nullptr},
    {"align", 0x40, 0x8, ParseBlock, nullptr},
    {"center", 0x1b, 0x8, ParseBlock, nullptr},
    {"ins", 0x1c, 0x20018, ParseInline, nullptr},
    {"del", 0x1c, 0x20018, ParseInline, nullptr},
    {"li", 0xc1f, 0x48020, ParseBlock, nullptr},
    {"dt", 0xc1f, 0x48040, ParseInline, nullptr},
    {"dd", 0xc1f, 0x48040, ParseBlock, nullptr},
    {"caption", 0x1e, 0x80, ParseInline, CheckCaption},
    {"colgroup", 0x1c, 0x8080, ParseColGroup, nullptr},
    {"col", 0x1c, 0x81, ParseEmpty, nullptr},
    {"thead", 0x1c, 0x8180, ParseRowGroup, nullptr},
    {"tfoot", 0x1c, 0x8180, ParseRowGroup, nullptr},
    {"tbody", 0x1c, 0x8180, ParseRowGroup, nullptr},
    {"tr", 0x1e, 0x8080, ParseRow, nullptr},
    {"td", 0x1e, 0x48200, ParseBlock, CheckTableCell},
    {"th", 0x1e, 0x48200, ParseBlock, CheckTableCell},
    {"q", 0x1c, 0x10, ParseInline, nullptr},
    {"a", 0xc1f, 0x10, ParseInline, CheckAnchor},
    {"br", 0xc1f, 0x11, ParseEmpty, nullptr},
    {"img", 0xc1f, 0x10011, ParseEmpty, CheckIMG},
    {"object", 0x1c, 0x11814, ParseBlock, nullptr},
    {"applet", 0x1b, 0x11810, ParseBlock, nullptr},
    {"servlet", 0x100, 0x11810, ParseBlock, nullptr},
    {"param", 0x1e, 0x11, ParseEmpty, nullptr},
    {"embed", 0x40, 0x10011, ParseEmpty, nullptr},
    {"noembed", 0x40, 0x10, ParseInline, nullptr},
    {"iframe", 0x18, 0x10, ParseBlock, nullptr},
    {"frame", 0x10, 0x2001, ParseEmpty, nullptr},
    {"noframes", 0x18, 0x2008, ParseNoFrames, nullptr},
    {"noscript", 0x1c, 0x20018, ParseBlock, nullptr},
    {"b", 0x41f, 0x10, ParseInline, nullptr},
    {"i", 0x41f, 0x10, ParseInline, nullptr},
    {"u", 0x1b, 0x10, ParseInline, nullptr},
    {"tt", 0x41f, 0x10, ParseInline, nullptr},
    {"s", 0x1b, 0x10, ParseInline, nullptr},
    {"strike", 0x1b, 0x10, ParseInline, nullptr},
    {"big", 0x1e, 0x10, ParseInline, nullptr},
    {"small", 0x1e, 0x10, ParseInline, nullptr},
    {"sub", 0x1e, 0x10, ParseInline, nullptr},
    {"sup", 0x1e, 0x10, ParseInline, nullptr},
    {"em", 0xc1f, 0x10, ParseInline, nullptr},
    {"strong", 0xc1f, 0x10, ParseInline, nullptr},
    {"dfn", 0xc1f, 0x10, ParseInline, nullptr},
    {"code", 0xc1f, 0x10, ParseInline, nullptr},
    {"samp", 0xc1f, 0x10, ParseInline, nullptr},
    {"kbd", 0xc1f, 0x10, ParseInline, nullptr},
    {"var", 0xc1f, 0x10, ParseInline, nullptr},
    {"cite", 0xc1f, 0x10, ParseInline, nullptr},
    {"abbr", 0x1c, 0x10, ParseInline, nullptr},
    {"acronym", 0x1c, 0x10, ParseInline, nullptr},
    {"span", 0x1e, 0x10, ParseInline, nullptr},
    {"blink", 0x1c0, 0x10, ParseInline, nullptr},
    {"nobr", 0x1c0, 0x10, ParseInline, nullptr},
    {"wbr", 0x1c0, 0x11, ParseEmpty, nullptr},
    {"marquee", 0x80, 0x8010, ParseInline, nullptr},
    {"bgsound", 0x80, 0x5, ParseEmpty, nullptr},
    {"comment", 0x80, 0x10, ParseInline, nullptr},
    {"spacer", 0x40, 0x11, ParseEmpty, nullptr},
    {"keygen", 0x40, 0x11, ParseEmpty, nullptr},
    {"map", 0x1e, 0x10, ParseBlock, CheckMap},
    {"area", 0x41f, 0x9, ParseEmpty, CheckAREA},
    {"input", 0xc1f, 0x10011, ParseEmpty, nullptr},
    {"select", 0xc1f, 0x410, ParseSelect, nullptr},
    {"option", 0xc1f, 0x8400, ParseText, nullptr},
    {"optgroup", 0x1c, 0x8400, ParseOptGroup, nullptr},
    {"textarea", 0xc1f, 0x410, ParseText, nullptr},
    {"label", 0x1c, 0x10, ParseInline, nullptr},
    {"legend", 0x1c, 0x10, ParseInline, nullptr},
    {"button", 0x1c, 0x10, ParseInline, nullptr},
    {"basefont", 0x1b, 0x11, ParseEmpty, nullptr},
    {"font", 0x1b, 0x10, ParseInline, nullptr},
    {"bdo", 0x1c, 0x10, ParseInline, nullptr},
    {"ruby", 0x400, 0x10, ParseInline, nullptr},
    {"rbc", 0x400, 0x10, ParseInline, nullptr},
    {"rtc", 0x400, 0x10, ParseInline, nullptr},
    {"rb", 0x400, 0x10, ParseInline, nullptr},
    {"rt", 0x400, 0x10, ParseInline, nullptr},
    {"rp", 0x400, 0x10, ParseInline, nullptr},
};
static_assert(std::size(builtinTags) == 118, "the built-in element table has 118 rows");

} // namespace

namespace {

// The entries the rest of the program reaches by pointer instead of by name.
struct CachedTag {
    TagDef *TagTable::*slot;
    const char *name;
};

constexpr CachedTag cachedTags[] = {
    {&TagTable::html, "html"},
    {&TagTable::head, "head"},
    {&TagTable::body, "body"},
    {&TagTable::frameset, "frameset"},
    {&TagTable::frame, "frame"},
    {&TagTable::iframe, "iframe"},
    {&TagTable::noframes, "noframes"},
    {&TagTable::meta, "meta"},
    {&TagTable::title, "title"},
    {&TagTable::base, "base"},
    {&TagTable::hr, "hr"},
    {&TagTable::pre, "pre"},
    {&TagTable::listing, "listing"},
    {&TagTable::h1, "h1"},
    {&TagTable::h2, "h2"},
    {&TagTable::p, "p"},
    {&TagTable::ul, "ul"},
    {&TagTable::ol, "ol"},
    {&TagTable::dir, "dir"},
    {&TagTable::li, "li"},
    {&TagTable::dl, "dl"},
    {&TagTable::dt, "dt"},
    {&TagTable::dd, "dd"},
    {&TagTable::td, "td"},
    {&TagTable::th, "th"},
    {&TagTable::tr, "tr"},
    {&TagTable::col, "col"},
    {&TagTable::br, "br"},
    {&TagTable::a, "a"},
    {&TagTable::link, "link"},
    {&TagTable::b, "b"},
    {&TagTable::i, "i"},
    {&TagTable::strong, "strong"},
    {&TagTable::em, "em"},
    {&TagTable::big, "big"},
    {&TagTable::small, "small"},
    {&TagTable::param, "param"},
    {&TagTable::option, "option"},
    {&TagTable::optgroup, "optgroup"},
    {&TagTable::img, "img"},
    {&TagTable::map, "map"},
    {&TagTable::area, "area"},
    {&TagTable::nobr, "nobr"},
    {&TagTable::wbr, "wbr"},
    {&TagTable::font, "font"},
    {&TagTable::spacer, "spacer"},
    {&TagTable::layer, "layer"},
    {&TagTable::center, "center"},
    {&TagTable::style, "style"},
    {&TagTable::script, "script"},
    {&TagTable::noscript, "noscript"},
    {&TagTable::table, "table"},
    {&TagTable::caption, "caption"},
    {&TagTable::form, "form"},
    {&TagTable::textarea, "textarea"},
    {&TagTable::blockquote, "blockquote"},
    {&TagTable::applet, "applet"},
    {&TagTable::object, "object"},
    {&TagTable::div, "div"},
    {&TagTable::span, "span"},
    {&TagTable::input, "input"},
    {&TagTable::q, "q"},
    {&TagTable::blink, "blink"},
};

} // namespace

// Each byte counts as a signed char, so names with bytes of 128 and up land where they
// always have.
static uint hash(const char *s) { return HashName(s, TagBuckets); }

// The index beside the 357 buckets: with many declared names their chains grow long, so
// look-ups go through open addressing over every entry, keyed by an FNV-1a hash of the
// exact name, kept at most half full and doubled when it would pass that, so that finding
// and installing a name take constant time however many names are declared.
static uint IndexHash(const char *s)
{
    uint h = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

// The slot holding the name, or the empty slot where it would go.
static TagDef **IndexSlot(TagDef **table, uint size, const char *s, uint64_t *probes)
{
    uint mask = size - 1;
    for (uint i = IndexHash(s) & mask;; i = (i + 1) & mask) {
        ++*probes;
        if (table[i] == nullptr || wstrcmp(s, table[i]->name) == 0)
            return &table[i];
    }
}

static void IndexEntry(TagTable *tags, TagDef *np)
{
    if ((tags->indexCount + 1) * 2 > tags->indexSize) {
        uint size = tags->indexSize ? tags->indexSize * 2 : 512;
        TagDef **table = (TagDef **)MemAlloc(size * sizeof(TagDef *));
        for (uint i = 0; i < size; ++i)
            table[i] = nullptr;
        for (uint i = 0; i < tags->indexSize; ++i)
            if (tags->index[i])
                *IndexSlot(table, size, tags->index[i]->name, &tags->probes) = tags->index[i];
        MemFree(tags->index);
        tags->index = table;
        tags->indexSize = size;
    }
    *IndexSlot(tags->index, tags->indexSize, np->name, &tags->probes) = np;
    np->number = ++tags->indexCount; // from 1: 0 is the shared XML entry's
}

// Exact, case-sensitive match: names are stored lower case and folded before they
// get here.
TagDef *LookupTag(const TagTable *tags, const char *s, uint64_t *probes)
{
    if (tags->indexSize == 0)
        return nullptr;
    return *IndexSlot(tags->index, tags->indexSize, s, probes);
}

// Look-ups by the shared names of nodes skip the hashing once they have been made; the
// cache is the document's, so documents on other threads never share one.
static TagDef *lookup(Lexer *lexer, const char *s)
{
    NameCache::Entry *e = lexer->tagCache->Slot(s);
    if (lexer->tagCache->Holds(e, s))
        return (TagDef *)e->def;
    uint64_t probes = 0;
    TagDef *np = LookupTag(lexer->tags, s, &probes);
    lexer->tagCache->Keep(e, s, np);
    return np;
}

// A name already present keeps its entry and its model bits; everything else is taken
// from the new definition. A new entry goes to the front of its bucket's chain.
static TagDef *install(TagTable *tags, const char *name, uint versions, uint model, Parser *parser,
                       CheckAttribs *attrChecker)
{
    TagDef *np = LookupTag(tags, name, &tags->probes);
    if (np == nullptr) {
        np = (TagDef *)MemAlloc(sizeof(TagDef));
        np->name = wstrdup(name);
        np->model = 0;
        uint hashval = hash(name);
        np->hashNext = tags->hashtab[hashval];
        tags->hashtab[hashval] = np;
        IndexEntry(tags, np);
    }
    np->versions = versions;
    np->model |= model;
    np->parser = parser;
    np->attrChecker = attrChecker;
    return np;
}

TagTable *NewTagTable()
{
    TagTable *tags = (TagTable *)MemAlloc(sizeof(TagTable));
    ClearMemory(tags, sizeof(TagTable));
    for (const TagRow &row : builtinTags)
        install(tags, row.name, row.versions, row.model, row.parser, row.attrChecker);

    for (const CachedTag &c : cachedTags)
        tags->*c.slot = LookupTag(tags, c.name, &tags->probes);

    TagDef *xml = (TagDef *)MemAlloc(sizeof(TagDef));
    xml->hashNext = nullptr;
    xml->name = nullptr;
    xml->versions = 0xC1F;
    xml->model = ModelBlock;
    xml->parser = nullptr;
    xml->attrChecker = nullptr;
    xml->number = 0;
    tags->xml = xml;
    return tags;
}

TagTable *CopyTagTable(const TagTable *from)
{
    TagTable *tags = NewTagTable();
    // Each chain from its end, oldest entry first. (The chains of the copy may list the
    // user's entries in another order among the built-in ones: only the listings of a
    // run's own table show that order.)
    std::vector<TagDef *> chain;
    for (uint i = 0; i < TagBuckets; ++i) {
        chain.clear();
        for (TagDef *np = from->hashtab[i]; np; np = np->hashNext)
            chain.push_back(np);
        for (size_t k = chain.size(); k-- > 0;)
            install(tags, chain[k]->name, chain[k]->versions, chain[k]->model, chain[k]->parser,
                    chain[k]->attrChecker);
    }
    return tags;
}

void FreeTagTable(TagTable *tags)
{
    if (!tags)
        return;
    MemFree(tags->xml);
    for (uint i = 0; i < TagBuckets; ++i) {
        TagDef *next;
        for (TagDef *np = tags->hashtab[i]; np != nullptr; np = next) {
            next = np->hashNext;
            MemFree(np->name);
            MemFree(np);
        }
    }
    MemFree(tags->index);
    MemFree(tags);
}

int FindTag(Lexer *lexer, Node *node)
{
    if (lexer->opt.XmlTags) {
        node->tag = lexer->tags->xml;
        return 1;
    }

    if (node->name != nullptr) {
        if (TagDef *np = lookup(lexer, node->name)) {
            node->tag = np;
            return 1;
        }
    }
    return 0;
}

// Answers by name alone, also while XML tags are in force.
Parser *FindParser(Lexer *lexer, Node *node)
{
    if (node->name != nullptr)
        if (TagDef *np = lookup(lexer, node->name))
            return np->parser;
    return nullptr;
}

// User tags are proprietary to every vendor and carry no attribute checker; the kind
// decides the model and the parser. A pre tag is a block that ParsePre fills.
void DefineTag(TagTable *tags, int tagType, const char *name)
{
    if (name == nullptr)
        return;

    switch (tagType) {
    case 1: // empty
        install(tags, name, VersionProprietary, ModelEmpty | ModelNoIndent | ModelNew, ParseBlock,
                nullptr);
        break;
    case 2: // inline
        install(tags, name, VersionProprietary, ModelInline | ModelNoIndent | ModelNew, ParseInline,
                nullptr);
        break;
    case 4: // block
        install(tags, name, VersionProprietary, ModelBlock | ModelNoIndent | ModelNew, ParseBlock,
                nullptr);
        break;
    case 8: // pre
        install(tags, name, VersionProprietary, ModelBlock | ModelNoIndent | ModelNew, ParsePre,
                nullptr);
        break;
    default:
        break;
    }
}

void ResetDefinedTagSearch(TagSearch *search, const TagTable *tags)
{
    search->tags = tags;
    search->entry = nullptr;
    search->bucket = 0;
}

// Entries with all three vendor bits and nothing else are the user tags, apart from
// blink, nobr and wbr, which are built in that way. Pre and block tags share a model
// and are told apart by their parser.
static bool IsDefinedTagOfKind(const TagTable *tags, const TagDef *np, int tagType)
{
    if (np->versions != VersionProprietary)
        return false;

    switch (tagType) {
    case 1:
        return (np->model & ModelEmpty) && np != tags->wbr;
    case 2:
        return (np->model & ModelInline) && np != tags->blink && np != tags->nobr && np != tags->wbr;
    case 4:
        return (np->model & ModelBlock) && np->parser == ParseBlock;
    case 8:
        return (np->model & ModelBlock) && np->parser == ParsePre;
    default:
        return false;
    }
}

// Names come in bucket order, then chain order. Once the last bucket is behind us every
// further call answers null until the search is reset.
const char *FindNextDefinedTag(TagSearch *search, int tagType)
{
    const char *found = nullptr;

    for (;;) {
        if (search->entry != nullptr) {
            if (IsDefinedTagOfKind(search->tags, search->entry, tagType))
                found = search->entry->name;
            search->entry = search->entry->hashNext;
        }

        while (search->entry == nullptr && search->bucket < TagBuckets)
            search->entry = search->tags->hashtab[search->bucket++];

        if (found != nullptr || search->entry == nullptr)
            return found;
    }
}

// The single version the document's remaining bits stand for. HTML 3.2 is only a
// candidate while nothing asks for XML or XHTML.
uint HTMLVersion(Lexer *lexer)
{
    uint versions = lexer->versions;

    if (versions & VersionHtml20)
        return VersionHtml20;

    if (!(lexer->opt.XmlOut || lexer->opt.XmlTags || lexer->isXhtml) && (versions & VersionHtml32))
        return VersionHtml32;

    if (versions & VersionXhtml11)
        return VersionXhtml11;

    if (versions & VersionHtml40Strict)
        return VersionHtml40Strict;

    if (versions & VersionHtml40Loose)
        return VersionHtml40Loose;

    if (versions & VersionFrames)
        return VersionFrames;

    return 0;
}
