// tags.cpp - the tag dictionary: every element name zelno knows, with the HTML versions
// it exists in, its content model, its element parser and its attribute checker, kept
// in a fixed hash table that user-defined tags from the configuration can extend.
#include "zelno.h"

#include <iterator>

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
constexpr TagRow tags[] = {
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
static_assert(std::size(tags) == 118, "the built-in element table has 118 rows");

} // namespace

TagDef *xml_tags;
TagDef *tag_html, *tag_head, *tag_body, *tag_frameset, *tag_frame, *tag_iframe, *tag_noframes,
    *tag_meta, *tag_title, *tag_base, *tag_hr, *tag_pre, *tag_listing, *tag_h1, *tag_h2, *tag_p,
    *tag_ul, *tag_ol, *tag_dir, *tag_li, *tag_dl, *tag_dt, *tag_dd, *tag_td, *tag_th, *tag_tr,
    *tag_col, *tag_br, *tag_a, *tag_link, *tag_b, *tag_i, *tag_strong, *tag_em, *tag_big,
    *tag_small, *tag_param, *tag_option, *tag_optgroup, *tag_img, *tag_map, *tag_area, *tag_nobr,
    *tag_wbr, *tag_font, *tag_spacer, *tag_layer, *tag_center, *tag_style, *tag_script,
    *tag_noscript, *tag_table, *tag_caption, *tag_form, *tag_textarea, *tag_blockquote,
    *tag_applet, *tag_object, *tag_div, *tag_span, *tag_input, *tag_q;

// blink is only needed here, to keep it out of the listing of user-defined inline tags.
static TagDef *tag_blink;

namespace {

// The entries the rest of the program reaches by pointer instead of by name.
struct CachedTag {
    TagDef **slot;
    const char *name;
};

constexpr CachedTag cachedTags[] = {
    {&tag_html, "html"},         {&tag_head, "head"},
    {&tag_body, "body"},         {&tag_frameset, "frameset"},
    {&tag_frame, "frame"},       {&tag_iframe, "iframe"},
    {&tag_noframes, "noframes"}, {&tag_meta, "meta"},
    {&tag_title, "title"},       {&tag_base, "base"},
    {&tag_hr, "hr"},             {&tag_pre, "pre"},
    {&tag_listing, "listing"},   {&tag_h1, "h1"},
    {&tag_h2, "h2"},             {&tag_p, "p"},
    {&tag_ul, "ul"},             {&tag_ol, "ol"},
    {&tag_dir, "dir"},           {&tag_li, "li"},
    {&tag_dl, "dl"},             {&tag_dt, "dt"},
    {&tag_dd, "dd"},             {&tag_td, "td"},
    {&tag_th, "th"},             {&tag_tr, "tr"},
    {&tag_col, "col"},           {&tag_br, "br"},
    {&tag_a, "a"},               {&tag_link, "link"},
    {&tag_b, "b"},               {&tag_i, "i"},
    {&tag_strong, "strong"},     {&tag_em, "em"},
    {&tag_big, "big"},           {&tag_small, "small"},
    {&tag_param, "param"},       {&tag_option, "option"},
    {&tag_optgroup, "optgroup"}, {&tag_img, "img"},
    {&tag_map, "map"},           {&tag_area, "area"},
    {&tag_nobr, "nobr"},         {&tag_wbr, "wbr"},
    {&tag_font, "font"},         {&tag_spacer, "spacer"},
    {&tag_layer, "layer"},       {&tag_center, "center"},
    {&tag_style, "style"},       {&tag_script, "script"},
    {&tag_noscript, "noscript"}, {&tag_table, "table"},
    {&tag_caption, "caption"},   {&tag_form, "form"},
    {&tag_textarea, "textarea"}, {&tag_blockquote, "blockquote"},
    {&tag_applet, "applet"},     {&tag_object, "object"},
    {&tag_div, "div"},           {&tag_span, "span"},
    {&tag_input, "input"},       {&tag_q, "q"},
    {&tag_blink, "blink"},
};

constexpr uint HASHSIZE = 357;

} // namespace

static TagDef *hashtab[HASHSIZE];

// The 357 buckets fix the order in which the listings show user-defined tags, but with
// many declared names their chains grow long. Look-ups therefore go through an index
// beside them: open addressing over every entry, keyed by an FNV-1a hash of the exact
// name, kept at most half full and doubled when it would pass that, so that finding and
// installing a name take constant time however many names are declared.
static TagDef **tagIndex;
static uint tagIndexSize; // a power of two, or 0 before the first entry
static uint tagIndexCount;

uint64_t TagProbes;

// Where the listing of user-defined tags has got to: the entry to test next, and the
// bucket to take once its chain runs out.
static TagDef *curDictEntry;
static uint curHashIndex;

// Each byte counts as a signed char, so names with bytes of 128 and up land where they
// always have.
static uint hash(const char *s) { return HashName(s, HASHSIZE); }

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
static TagDef **IndexSlot(TagDef **table, uint size, const char *s)
{
    uint mask = size - 1;
    for (uint i = IndexHash(s) & mask;; i = (i + 1) & mask) {
        ++TagProbes;
        if (table[i] == nullptr || wstrcmp(s, table[i]->name) == 0)
            return &table[i];
    }
}

// Look-ups by the shared names of nodes skip the hashing once they have been made.
static NameCache tagCache;

static void IndexEntry(TagDef *np)
{
    tagCache.Forget();
    if ((tagIndexCount + 1) * 2 > tagIndexSize) {
        uint size = tagIndexSize ? tagIndexSize * 2 : 512;
        TagDef **table = (TagDef **)MemAlloc(size * sizeof(TagDef *));
        for (uint i = 0; i < size; ++i)
            table[i] = nullptr;
        for (uint i = 0; i < tagIndexSize; ++i)
            if (tagIndex[i])
                *IndexSlot(table, size, tagIndex[i]->name) = tagIndex[i];
        MemFree(tagIndex);
        tagIndex = table;
        tagIndexSize = size;
    }
    *IndexSlot(tagIndex, tagIndexSize, np->name) = np;
    ++tagIndexCount;
}

// Exact, case-sensitive match: names are stored lower case and folded before they
// get here.
static TagDef *lookup(const char *s)
{
    if (tagIndexSize == 0)
        return nullptr;
    NameCache::Entry *e = tagCache.Slot(s);
    if (tagCache.Holds(e, s))
        return (TagDef *)e->def;
    TagDef *np = *IndexSlot(tagIndex, tagIndexSize, s);
    tagCache.Keep(e, s, np);
    return np;
}

// A name already present keeps its entry and its model bits; everything else is taken
// from the new definition. A new entry goes to the front of its bucket's chain.
static TagDef *install(const char *name, uint versions, uint model, Parser *parser,
                       CheckAttribs *attrChecker)
{
    TagDef *np = lookup(name);
    if (np == nullptr) {
        np = (TagDef *)MemAlloc(sizeof(TagDef));
        np->name = wstrdup(name);
        np->model = 0;
        np->openCount = 0;
        uint hashval = hash(name);
        np->hashNext = hashtab[hashval];
        hashtab[hashval] = np;
        IndexEntry(np);
    }
    np->versions = versions;
    np->model |= model;
    np->parser = parser;
    np->attrChecker = attrChecker;
    return np;
}

void InitTags()
{
    for (const TagRow &row : tags)
        install(row.name, row.versions, row.model, row.parser, row.attrChecker);

    for (const CachedTag &c : cachedTags)
        *c.slot = lookup(c.name);

    // In XML every element shares this one nameless entry.
    xml_tags = (TagDef *)MemAlloc(sizeof(TagDef));
    xml_tags->hashNext = nullptr;
    xml_tags->name = nullptr;
    xml_tags->versions = 0xC1F;
    xml_tags->model = ModelBlock;
    xml_tags->parser = nullptr;
    xml_tags->attrChecker = nullptr;
    xml_tags->openCount = 0;
}

// The cached pointers and the listing position are cleared too, so nothing is left
// pointing into freed entries.
void FreeTags()
{
    MemFree(xml_tags);
    xml_tags = nullptr;

    for (uint i = 0; i < HASHSIZE; ++i) {
        TagDef *next;
        for (TagDef *np = hashtab[i]; np != nullptr; np = next) {
            next = np->hashNext;
            MemFree(np->name);
            MemFree(np);
        }
        hashtab[i] = nullptr;
    }
    MemFree(tagIndex);
    tagIndex = nullptr;
    tagIndexSize = tagIndexCount = 0;
    tagCache.Forget();

    for (const CachedTag &c : cachedTags)
        *c.slot = nullptr;
    ResetDefinedTagSearch();
}

int FindTag(Node *node)
{
    if (XmlTags) {
        node->tag = xml_tags;
        return 1;
    }

    if (node->name != nullptr) {
        if (TagDef *np = lookup(node->name)) {
            node->tag = np;
            return 1;
        }
    }
    return 0;
}

// Answers by name alone, also while XML tags are in force.
Parser *FindParser(Node *node)
{
    if (node->name != nullptr)
        if (TagDef *np = lookup(node->name))
            return np->parser;
    return nullptr;
}

// User tags are proprietary to every vendor and carry no attribute checker; the kind
// decides the model and the parser. A pre tag is a block that ParsePre fills.
void DefineTag(int tagType, const char *name)
{
    if (name == nullptr)
        return;

    switch (tagType) {
    case 1: // empty
        install(name, VersionProprietary, ModelEmpty | ModelNoIndent | ModelNew, ParseBlock,
                nullptr);
        break;
    case 2: // inline
        install(name, VersionProprietary, ModelInline | ModelNoIndent | ModelNew, ParseInline,
                nullptr);
        break;
    case 4: // block
        install(name, VersionProprietary, ModelBlock | ModelNoIndent | ModelNew, ParseBlock,
                nullptr);
        break;
    case 8: // pre
        install(name, VersionProprietary, ModelBlock | ModelNoIndent | ModelNew, ParsePre,
                nullptr);
        break;
    default:
        break;
    }
}

void ResetDefinedTagSearch()
{
    curDictEntry = nullptr;
    curHashIndex = 0;
}

// Entries with all three vendor bits and nothing else are the user tags, apart from
// blink, nobr and wbr, which are built in that way. Pre and block tags share a model
// and are told apart by their parser.
static bool IsDefinedTagOfKind(const TagDef *np, int tagType)
{
    if (np->versions != VersionProprietary)
        return false;

    switch (tagType) {
    case 1:
        return (np->model & ModelEmpty) && np != tag_wbr;
    case 2:
        return (np->model & ModelInline) && np != tag_blink && np != tag_nobr && np != tag_wbr;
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
const char *FindNextDefinedTag(int tagType)
{
    const char *found = nullptr;

    for (;;) {
        if (curDictEntry != nullptr) {
            if (IsDefinedTagOfKind(curDictEntry, tagType))
                found = curDictEntry->name;
            curDictEntry = curDictEntry->hashNext;
        }

        while (curDictEntry == nullptr && curHashIndex < HASHSIZE)
            curDictEntry = hashtab[curHashIndex++];

        if (found != nullptr || curDictEntry == nullptr)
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

    if (!(XmlOut || XmlTags || lexer->isXhtml) && (versions & VersionHtml32))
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
