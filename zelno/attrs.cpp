// attrs.cpp - the attribute dictionary with the value checks, the per-element attribute
// checks run on every start tag, the repair of repeated attributes, and the document's
// anchor list (id and name values) with its look-up index.
#include "zelno.h"

#include <cstdlib>
#include <cstring>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// ---------------------------------------------------------------------------
// The dictionary.


namespace {

struct AttrRow {
    const char *name;
    uint versions;
    AttrCheck *checker;
};

// Version sets shared by groups of rows.
constexpr uint Html4 = VersionHtml40Strict | VersionHtml40Loose | VersionFrames;
constexpr uint AllHtml = VersionHtml20 | VersionHtml32 | VersionHtml40Strict |
                         VersionHtml40Loose | VersionFrames | VersionXhtml11 | VersionBasic;
constexpr uint Loose = VersionHtml20 | VersionHtml32 | VersionHtml40Loose | VersionFrames;
constexpr uint From32 = VersionHtml32 | VersionHtml40Strict | VersionHtml40Loose | VersionFrames;
constexpr uint Html4Xhtml = Html4 | VersionXhtml11;

// Grouped by version set; the relative order of the rows is the installation order.
constexpr AttrRow attrlist[] = {
    {"abbr", Html4, nullptr},
    {"accept-charset", Html4, nullptr},
    {"accesskey", Html4, nullptr},
    {"archive", Html4, nullptr},
    {"axis", Html4, nullptr},
    {"char", Html4, nullptr},
    {"charoff", Html4, CheckLength},
    {"charset", Html4, nullptr},
    {"cite", Html4, CheckUrl},
    {"class", Html4, nullptr},
    {"classid", Html4, CheckUrl},
    {"codebase", Html4, CheckUrl},
    {"codetype", Html4, nullptr},
    {"data", Html4, CheckUrl},
    {"datetime", Html4, nullptr},
    {"declare", Html4, CheckBool},
    {"defer", Html4, CheckBool},
    {"dir", Html4, CheckTextDir},
    {"disabled", Html4, CheckBool},
    {"for", Html4, nullptr},
    {"frame", Html4, nullptr},
    {"headers", Html4, nullptr},
    {"hreflang", Html4, CheckLang},
    {"id", Html4, CheckId},
    {"label", Html4, nullptr},
    {"lang", Html4, CheckLang},
    {"longdesc", Html4, CheckUrl},
    {"media", Html4, nullptr},
    {"profile", Html4, CheckUrl},
    {"readonly", Html4, CheckBool},
    {"rules", Html4, nullptr},
    {"scheme", Html4, nullptr},
    {"scope", Html4, CheckScope},
    {"span", Html4, CheckNumber},
    {"standby", Html4, nullptr},
    {"style", Html4, nullptr},
    {"summary", Html4, nullptr},
    {"tabindex", Html4, CheckNumber},
    {"target", Html4, CheckTarget},
    {"title", Html4, nullptr},
    {"valuetype", Html4, CheckVType},

    {"accept", AllHtml, nullptr},
    {"action", AllHtml, CheckUrl},
    {"align", AllHtml, CheckAlign},
    {"alt", AllHtml, nullptr},
    {"border", AllHtml, CheckBool},
    {"checked", AllHtml, CheckBool},
    {"compact", AllHtml, CheckBool},
    {"content", AllHtml, nullptr},
    {"enctype", AllHtml, nullptr},
    {"height", AllHtml, CheckLength},
    {"href", AllHtml, CheckUrl},
    {"hspace", AllHtml, CheckNumber},
    {"http-equiv", AllHtml, nullptr},
    {"ismap", AllHtml, CheckBool},
    {"maxlength", AllHtml, CheckNumber},
    {"method", AllHtml, CheckFsubmit},
    {"multiple", AllHtml, CheckBool},
    {"name", AllHtml, CheckName},
    {"rel", AllHtml, nullptr},
    {"rev", AllHtml, nullptr},
    {"rows", AllHtml, CheckNumber},
    {"rowspan", AllHtml, CheckNumber},
    {"selected", AllHtml, CheckBool},
    {"src", AllHtml, CheckUrl},
    {"start", AllHtml, CheckNumber},
    {"usemap", AllHtml, CheckBool},
    {"value", AllHtml, nullptr},
    {"version", AllHtml, nullptr},
    {"width", AllHtml, CheckLength},
    {"xmlns", AllHtml, nullptr},

    {"add_date", VersionNetscape, nullptr},
    {"last_modified", VersionNetscape, nullptr},
    {"last_visit", VersionNetscape, nullptr},
    {"wrap", VersionNetscape, nullptr},

    {"alink", Loose, CheckColor},
    {"background", Loose, CheckUrl},
    {"bgcolor", Loose, CheckColor},
    {"clear", Loose, CheckClear},
    {"code", Loose, nullptr},
    {"color", Loose, CheckColor},
    {"face", Loose, nullptr},
    {"language", Loose, nullptr},
    {"link", Loose, CheckColor},
    {"noshade", Loose, CheckBool},
    {"nowrap", Loose, CheckBool},
    {"prompt", Loose, nullptr},
    {"size", Loose, CheckNumber},
    {"text", Loose, CheckColor},
    {"vlink", Loose, CheckColor},
    {"vspace", Loose, CheckNumber},

    {"bgproperties", VersionProprietary, nullptr},
    {"framespacing", VersionProprietary, CheckNumber},
    {"gridx", VersionProprietary, CheckNumber},
    {"gridy", VersionProprietary, CheckNumber},
    {"lowsrc", VersionProprietary, CheckUrl},
    {"showgrid", VersionProprietary, CheckBool},
    {"showgridx", VersionProprietary, CheckBool},
    {"showgridy", VersionProprietary, CheckBool},

    {"bordercolor", VersionMicrosoft, CheckColor},
    {"bottommargin", VersionMicrosoft, CheckNumber},
    {"datafld", VersionMicrosoft, nullptr},
    {"dataformatas", VersionMicrosoft, nullptr},
    {"datapagesize", VersionMicrosoft, CheckNumber},
    {"datasrc", VersionMicrosoft, CheckUrl},
    {"leftmargin", VersionMicrosoft, CheckNumber},
    {"onafterupdate", VersionMicrosoft, CheckScript},
    {"onbeforeupdate", VersionMicrosoft, CheckScript},
    {"onerrorupdate", VersionMicrosoft, CheckScript},
    {"onrowenter", VersionMicrosoft, CheckScript},
    {"onrowexit", VersionMicrosoft, CheckScript},
    {"onbeforeunload", VersionMicrosoft, CheckScript},
    {"ondatasetchanged", VersionMicrosoft, CheckScript},
    {"ondataavailable", VersionMicrosoft, CheckScript},
    {"ondatasetcomplete", VersionMicrosoft, CheckScript},
    {"rightmargin", VersionMicrosoft, CheckNumber},
    {"topmargin", VersionMicrosoft, CheckNumber},

    {"cellpadding", From32, CheckLength},
    {"cellspacing", From32, CheckLength},
    {"colspan", From32, CheckNumber},
    {"coords", From32, nullptr},
    {"nohref", From32, CheckBool},
    {"shape", From32, CheckShape},
    {"type", From32, nullptr},
    {"valign", From32, CheckValign},

    {"cols", VersionHtml40Loose | VersionFrames, nullptr},
    {"marginheight", VersionHtml40Loose | VersionFrames, CheckNumber},
    {"marginwidth", VersionHtml40Loose | VersionFrames, CheckNumber},
    {"scrolling", VersionHtml40Loose | VersionFrames, CheckScroll},

    {"frameborder", VersionFrames, nullptr},
    {"noresize", VersionFrames, CheckBool},

    {"object", VersionHtml40Loose, nullptr},

    {"onblur", Html4Xhtml, CheckScript},
    {"onchange", Html4Xhtml, CheckScript},
    {"onclick", Html4Xhtml, CheckScript},
    {"ondblclick", Html4Xhtml, CheckScript},
    {"onkeydown", Html4Xhtml, CheckScript},
    {"onkeypress", Html4Xhtml, CheckScript},
    {"onkeyup", Html4Xhtml, CheckScript},
    {"onload", Html4Xhtml, CheckScript},
    {"onmousedown", Html4Xhtml, CheckScript},
    {"onmousemove", Html4Xhtml, CheckScript},
    {"onmouseout", Html4Xhtml, CheckScript},
    {"onmouseover", Html4Xhtml, CheckScript},
    {"onmouseup", Html4Xhtml, CheckScript},
    {"onsubmit", Html4Xhtml, CheckScript},
    {"onreset", Html4Xhtml, CheckScript},
    {"onselect", Html4Xhtml, CheckScript},
    {"onunload", Html4Xhtml, CheckScript},
    {"onfocus", Html4Xhtml, CheckScript},

    {"xml:lang", VersionXml, nullptr},
    {"xml:space", VersionXml, nullptr},

    {"rbspan", VersionXhtml11, CheckNumber},

    {nullptr, 0, nullptr},
};

static_assert(sizeof(attrlist) / sizeof(attrlist[0]) == 153 + 1,
              "the dictionary has 153 rows and an end row");

struct WellKnown {
    AttributeDef *AttrDictionary::*slot;
    const char *name;
};

constexpr WellKnown wellKnown[] = {
    {&AttrDictionary::href, "href"},
    {&AttrDictionary::src, "src"},
    {&AttrDictionary::id, "id"},
    {&AttrDictionary::name, "name"},
    {&AttrDictionary::summary, "summary"},
    {&AttrDictionary::alt, "alt"},
    {&AttrDictionary::longdesc, "longdesc"},
    {&AttrDictionary::usemap, "usemap"},
    {&AttrDictionary::ismap, "ismap"},
    {&AttrDictionary::language, "language"},
    {&AttrDictionary::type, "type"},
    {&AttrDictionary::title, "title"},
    {&AttrDictionary::xmlns, "xmlns"},
    {&AttrDictionary::datafld, "datafld"},
    {&AttrDictionary::value, "value"},
    {&AttrDictionary::content, "content"},
    {&AttrDictionary::width, "width"},
    {&AttrDictionary::height, "height"},
};

struct ColorRow {
    const char *name;
    const char *hex;
};

constexpr ColorRow colors[] = {
    {"black", "#000000"},  {"green", "#008000"},  {"silver", "#C0C0C0"}, {"lime", "#00FF00"},
    {"gray", "#808080"},   {"olive", "#808000"},  {"white", "#FFFFFF"},  {"yellow", "#FFFF00"},
    {"maroon", "#800000"}, {"navy", "#000080"},   {"red", "#FF0000"},    {"blue", "#0000FF"},
    {"purple", "#800080"}, {"teal", "#008080"},   {"fuchsia", "#FF00FF"}, {"aqua", "#00FFFF"},
};

} // namespace

// The dictionary is filled once, on first use, and never changed after: documents on
// any thread read it.
static uint hash(const char *s) { return HashName(s, AttrBuckets); }

static AttributeDef *Find(const AttrDictionary &dict, const char *s)
{
    for (AttributeDef *np = dict.hashtab[hash(s)]; np != nullptr; np = np->hashNext)
        if (wstrcmp(s, np->name) == 0)
            return np;
    return nullptr;
}

AttrDictionary BuildAttrDictionary()
{
    AttrDictionary dict{};
    for (const AttrRow *row = attrlist; row->name != nullptr; ++row) {
        AttributeDef *np = Find(dict, row->name);
        if (!np) {
            // Outside the pools: the dictionary outlives every thread that may have made it.
            np = (AttributeDef *)calloc(1, sizeof(AttributeDef));
            if (!np)
                FatalError("Out of memory!");
            np->name = strdup(row->name);
            if (!np->name)
                FatalError("Out of memory!");
            uint hashval = hash(row->name);
            np->hashNext = dict.hashtab[hashval];
            dict.hashtab[hashval] = np;
        }
        np->versions = row->versions;
        np->checker = row->checker;
    }
    for (const WellKnown &w : wellKnown)
        dict.*w.slot = Find(dict, w.name);
    dict.alt->noWrap = true;
    dict.value->noWrap = true;
    dict.content->noWrap = true;
    return dict;
}

// Look-ups by the shared names of attributes skip the hashing once they have been made.
static AttributeDef *lookup(Lexer *lexer, const char *s)
{
    if (!s)
        return nullptr;
    NameCache::Entry *e = lexer->attrCache->Slot(s);
    if (lexer->attrCache->Holds(e, s))
        return (AttributeDef *)e->def;
    AttributeDef *found = Find(Attrs(), s);
    lexer->attrCache->Keep(e, s, found);
    return found;
}

uint AttributeCount()
{
    uint count = 0;
    for (AttributeDef *bucket : Attrs().hashtab)
        for (AttributeDef *np = bucket; np != nullptr; np = np->hashNext)
            ++count;
    return count;
}

AttributeDef *FindAttribute(Lexer *lexer, AttrValue *attval)
{
    return attval ? lookup(lexer, attval->name) : nullptr;
}

static bool HasChecker(Lexer *lexer, const char *attrname, AttrCheck *checker)
{
    AttributeDef *np = lookup(lexer, attrname);
    return np != nullptr && np->checker == checker;
}

bool IsUrl(Lexer *lexer, const char *attrname) { return HasChecker(lexer, attrname, CheckUrl); }
bool IsScript(Lexer *lexer, const char *attrname) { return HasChecker(lexer, attrname, CheckScript); }
bool IsBool(Lexer *lexer, const char *attrname) { return HasChecker(lexer, attrname, CheckBool); }

bool IsBoolAttribute(AttrValue *attval)
{
    return attval && attval->definition && attval->definition->checker == CheckBool;
}

// Pseudo-attributes (server sections) have no name and never match.
AttrValue *GetAttrByName(Node *node, const char *name)
{
    for (AttrValue *av = node->attributes; av != nullptr; av = av->next)
        if (av->name && wstrcmp(av->name, name) == 0)
            return av;
    return nullptr;
}

void AddAttribute(Lexer *lexer, Node *node, const char *name, const char *value)
{
    AttrValue *av = NewAttribute();
    av->name = wstrdup(name);
    av->value = wstrdup(value);
    av->quoteChar = '"';
    av->definition = lookup(lexer, name);

    AttrValue **link = &node->attributes;
    while (*link)
        link = &(*link)->next;
    *link = av;
}

// ---------------------------------------------------------------------------
// The anchor list.
//
// The list keeps the anchors in the order they were met, and the first anchor of a
// name decides which element owns it. Two hash indexes sit beside it so that neither
// look-up by name nor removal by element walks the whole list (a page with many ids
// would otherwise make the checks quadratic):
//  - by lower-cased name: one group per distinct name, holding that name's anchors in
//    list order (sameNamePrev / sameNameNext), so the first one is the owner;
//  - by element: one group per element, holding its anchors (sameNodeNext).
// Both tables double when they hold more groups than buckets.

struct NameGroup {
    NameGroup *hashNext;
    uint hashval;
    Anchor *first;
    Anchor *last;
};

struct NodeGroup {
    NodeGroup *hashNext;
    Node *node;
    Anchor *first;
};

template <typename Group> struct GroupTable {
    Group **buckets = nullptr;
    uint size = 0; // a power of two, or 0 before the first insertion
    uint count = 0;
};

struct AnchorIndex {
    GroupTable<NameGroup> nameIndex;
    GroupTable<NodeGroup> nodeIndex;
};

// FNV-1a over the lower-cased bytes: names that differ only in case share a hash.
static uint FoldedHash(const char *name)
{
    uint h = 2166136261u;
    for (const char *p = name; *p; ++p) {
        uint c = (unsigned char)*p;
        h ^= (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        h *= 16777619u;
    }
    return h;
}

static uint NodeHash(const Node *node)
{
    uint64_t v = (uint64_t)(uintptr_t)node;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return (uint)v;
}

static uint GroupHash(const NameGroup *g) { return g->hashval; }
static uint GroupHash(const NodeGroup *g) { return NodeHash(g->node); }

template <typename Group> static void GrowTable(GroupTable<Group> &t)
{
    uint newSize = t.size ? t.size * 2 : 64;
    Group **buckets = (Group **)MemAlloc(newSize * sizeof(Group *));
    for (uint i = 0; i < newSize; ++i)
        buckets[i] = nullptr;
    for (uint i = 0; i < t.size; ++i) {
        Group *next;
        for (Group *g = t.buckets[i]; g != nullptr; g = next) {
            next = g->hashNext;
            uint b = GroupHash(g) & (newSize - 1);
            g->hashNext = buckets[b];
            buckets[b] = g;
        }
    }
    MemFree(t.buckets);
    t.buckets = buckets;
    t.size = newSize;
}

template <typename Group> static void InsertGroup(GroupTable<Group> &t, Group *g)
{
    if (t.count >= t.size)
        GrowTable(t);
    uint b = GroupHash(g) & (t.size - 1);
    g->hashNext = t.buckets[b];
    t.buckets[b] = g;
    ++t.count;
}

template <typename Group> static void DeleteGroup(GroupTable<Group> &t, Group *g)
{
    for (Group **link = &t.buckets[GroupHash(g) & (t.size - 1)]; *link; link = &(*link)->hashNext) {
        if (*link == g) {
            *link = g->hashNext;
            --t.count;
            MemFree(g);
            return;
        }
    }
}

template <typename Group> static void ClearTable(GroupTable<Group> &t)
{
    for (uint i = 0; i < t.size; ++i) {
        Group *next;
        for (Group *g = t.buckets[i]; g != nullptr; g = next) {
            next = g->hashNext;
            MemFree(g);
        }
    }
    MemFree(t.buckets);
    t = GroupTable<Group>{};
}

static NameGroup *FindNameGroup(Lexer *lexer, const char *name, uint hashval)
{
    if (!lexer->anchorIndex || lexer->anchorIndex->nameIndex.size == 0)
        return nullptr;
    for (NameGroup *g = lexer->anchorIndex->nameIndex.buckets[hashval & (lexer->anchorIndex->nameIndex.size - 1)]; g; g = g->hashNext)
        if (g->hashval == hashval && wstrcasecmp(g->first->name, name) == 0)
            return g;
    return nullptr;
}

static NodeGroup *FindNodeGroup(Lexer *lexer, const Node *node)
{
    if (!lexer->anchorIndex || lexer->anchorIndex->nodeIndex.size == 0)
        return nullptr;
    for (NodeGroup *g = lexer->anchorIndex->nodeIndex.buckets[NodeHash(node) & (lexer->anchorIndex->nodeIndex.size - 1)]; g;
         g = g->hashNext)
        if (g->node == node)
            return g;
    return nullptr;
}

bool IsAnchorElement(Lexer *lexer, Node *node)
{
    TagDef *tag = node ? node->tag : nullptr;
    return tag != nullptr && (tag == lexer->tags->a || tag == lexer->tags->applet || tag == lexer->tags->form ||
                              tag == lexer->tags->frame || tag == lexer->tags->iframe || tag == lexer->tags->img ||
                              tag == lexer->tags->map);
}

Anchor *NewAnchor()
{
    Anchor *a = (Anchor *)MemAlloc(sizeof(Anchor));
    *a = Anchor{};
    return a;
}

// For an anchor that is on no list (freshly made, or already unlinked).
void FreeAnchor(Anchor *a)
{
    if (a) {
        MemFree(a->name);
        MemFree(a);
    }
}

Anchor *AddAnchor(Lexer *lexer, const char *name, Node *node)
{
    if (!lexer->anchorIndex)
        lexer->anchorIndex = new AnchorIndex{};
    Anchor *a = NewAnchor();
    a->name = wstrdup(name ? name : "");
    a->node = node;

    a->prev = lexer->anchorTail;
    if (lexer->anchorTail)
        lexer->anchorTail->next = a;
    else
        lexer->anchorList = a;
    lexer->anchorTail = a;

    uint hashval = FoldedHash(a->name);
    if (NameGroup *g = FindNameGroup(lexer, a->name, hashval)) {
        a->sameNamePrev = g->last;
        g->last->sameNameNext = a;
        g->last = a;
    } else {
        g = (NameGroup *)MemAlloc(sizeof(NameGroup));
        *g = NameGroup{nullptr, hashval, a, a};
        InsertGroup(lexer->anchorIndex->nameIndex, g);
    }

    if (NodeGroup *g = FindNodeGroup(lexer, node)) {
        a->sameNodeNext = g->first;
        g->first = a;
    } else {
        g = (NodeGroup *)MemAlloc(sizeof(NodeGroup));
        *g = NodeGroup{nullptr, node, a};
        InsertGroup(lexer->anchorIndex->nodeIndex, g);
    }
    return lexer->anchorList;
}

Node *GetNodeByAnchor(Lexer *lexer, const char *name)
{
    if (!name)
        return nullptr;
    NameGroup *g = FindNameGroup(lexer, name, FoldedHash(name));
    return g ? g->first->node : nullptr;
}

// Takes the anchor off the list and out of its name group (not its element's group).
static void UnlinkAnchor(Lexer *lexer, Anchor *a)
{
    if (a->prev)
        a->prev->next = a->next;
    else
        lexer->anchorList = a->next;
    if (a->next)
        a->next->prev = a->prev;
    else
        lexer->anchorTail = a->prev;

    uint hashval = FoldedHash(a->name);
    NameGroup *g = FindNameGroup(lexer, a->name, hashval);
    if (!g)
        return;
    if (a->sameNamePrev)
        a->sameNamePrev->sameNameNext = a->sameNameNext;
    else
        g->first = a->sameNameNext;
    if (a->sameNameNext)
        a->sameNameNext->sameNamePrev = a->sameNamePrev;
    else
        g->last = a->sameNamePrev;
    if (!g->first)
        DeleteGroup(lexer->anchorIndex->nameIndex, g);
}

void RemoveAnchorByNode(Lexer *lexer, Node *node)
{
    NodeGroup *g = FindNodeGroup(lexer, node);
    if (!g)
        return;
    Anchor *next;
    for (Anchor *a = g->first; a != nullptr; a = next) {
        next = a->sameNodeNext;
        UnlinkAnchor(lexer, a);
        FreeAnchor(a);
    }
    DeleteGroup(lexer->anchorIndex->nodeIndex, g);
}

bool AnchorsHeld(Lexer *lexer) { return lexer->anchorList != nullptr; }

void FreeAnchors(Lexer *lexer)
{
    Anchor *next;
    for (Anchor *a = lexer->anchorList; a != nullptr; a = next) {
        next = a->next;
        FreeAnchor(a);
    }
    lexer->anchorList = nullptr;
    lexer->anchorTail = nullptr;
    if (lexer->anchorIndex) {
        ClearTable(lexer->anchorIndex->nameIndex);
        ClearTable(lexer->anchorIndex->nodeIndex);
        delete lexer->anchorIndex;
        lexer->anchorIndex = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Checking attributes.

static bool IsPseudoAttribute(const AttrValue *av) { return av->aspNode || av->phpNode; }

AttributeDef *CheckAttribute(Lexer *lexer, Node *node, AttrValue *attval)
{
    AttributeDef *attribute = attval->definition;

    if (attribute != nullptr) {
        if (attribute->versions & VersionXml) {
            // XML attributes narrow nothing; they are only out of place in HTML.
            if (!lexer->opt.XmlTags && !lexer->opt.XmlOut)
                ReportAttrError(lexer, node, attval, XmlAttributeValue);
        } else if (!(attribute == Attrs().title && node->tag != nullptr &&
                     (node->tag == lexer->tags->a || node->tag == lexer->tags->link))) {
            // a title on a link or an anchor is accepted in every version
            ConstrainVersion(lexer, attribute->versions);
        }

        if (attribute->checker)
            attribute->checker(lexer, node, attval);
        else if (attribute->versions & VersionProprietary)
            ReportAttrError(lexer, node, attval, ProprietaryAttribute);
    } else if (!lexer->opt.XmlTags && node->tag != nullptr && !IsPseudoAttribute(attval) &&
               !(node->tag->versions & VersionProprietary)) {
        ReportAttrError(lexer, node, attval, UnknownAttribute);
    }
    return attribute;
}

// Checkers change values in place and never unlink attributes, so a plain walk is safe.
void CheckAttributes(Lexer *lexer, Node *node)
{
    for (AttrValue *av = node->attributes; av != nullptr; av = av->next)
        CheckAttribute(lexer, node, av);
}

// ---- value checkers ----

static bool IsOneOf(const char *value, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (wstrcasecmp(value, w) == 0)
            return true;
    return false;
}

static void LowerValue(Lexer *lexer, AttrValue *av)
{
    if (lexer->opt.LowerLiterals && av->value)
        wstrtolower(av->value);
}

static bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static inline uint Byte(const char *p) { return (unsigned char)*p; }

// Reports a missing value and answers whether there was one.
static bool HasValue(Lexer *lexer, Node *node, AttrValue *av)
{
    if (av->value)
        return true;
    ReportAttrError(lexer, node, av, MissingAttrValue);
    return false;
}

// A keyword attribute: lower-cased, then one of the words.
static void CheckKeyword(Lexer *lexer, Node *node, AttrValue *av,
                         std::initializer_list<const char *> words)
{
    if (!HasValue(lexer, node, av))
        return;
    LowerValue(lexer, av);
    if (!IsOneOf(av->value, words))
        ReportAttrError(lexer, node, av, BadAttrValue);
}

static bool IsUrlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The escaped form of a byte is "%" and two upper-case hexadecimal digits ("%%%02X");
// the new value is sized from the count, so no value is too long for it.
// White space at either end of a value is no part of the address (a browser ignores it):
// it is trimmed, not escaped, and reported as the escaping is. A "javascript:" value is
// a script, whose strings hold backslashes and spaces of their own: it is left as it is.

void CheckUrl(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;

    char *value = attval->value;
    // Most addresses hold nothing to trim, escape or mend: one scan tells (the closing
    // 0 stops it, being below the space).
    static constexpr auto attention = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[c] = c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '\\';
        return t;
    }();
    const unsigned char *scan = (const unsigned char *)value;
    while (!attention[*scan])
        ++scan;
    if (*scan == 0)
        return;

    size_t lead = 0, total = strlen(value);
    while (lead < total && IsUrlSpace(value[lead]))
        ++lead;
    size_t trail = 0;
    while (trail < total - lead && IsUrlSpace(value[total - 1 - trail]))
        ++trail;
    bool trimmed = lead + trail > 0;
    bool script = wstrncasecmp(value + lead, "javascript:", 11) == 0;
    if (trimmed && lexer->opt.FixUri) {
        memmove(value, value + lead, total - lead - trail);
        value[total - lead - trail] = '\0';
    }

    uint backslashes = 0, escapes = 0;
    size_t len = 0;
    for (char *p = attval->value; *p && !script; ++p, ++len) {
        if (*p == '\\') {
            ++backslashes;
            if (lexer->opt.FixBackslash)
                *p = '/';
        }
        uint c = Byte(p);
        if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>')
            ++escapes;
    }

    if (lexer->opt.FixUri && escapes > 0) {
        static const char hexdigits[] = "0123456789ABCDEF";
        char *dest = (char *)MemAlloc(len + 2 * (size_t)escapes + 1);
        char *q = dest;
        for (const char *p = attval->value; *p; ++p) {
            uint c = Byte(p);
            if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>') {
                *q++ = '%';
                *q++ = hexdigits[c >> 4];
                *q++ = hexdigits[c & 0xF];
            } else {
                *q++ = *p;
            }
        }
        *q = '\0';
        MemFree(attval->value);
        attval->value = dest;
    }

    if (backslashes > 0)
        ReportAttrError(lexer, node, attval, lexer->opt.FixBackslash ? FixedBackslash : BackslashInUri);

    if (escapes > 0 || trimmed) {
        ReportAttrError(lexer, node, attval, lexer->opt.FixUri ? EscapedIllegalUri : IllegalUri);
        lexer->badChars |= CharsInvalidUri;
    }
}

// Nothing to check: the checker marks event handlers for IsScript.
void CheckScript(Lexer *, Node *, AttrValue *) {}

// An id or anchor name is registered unless another element already owns it; the same
// element may register it again.
static void RegisterAnchor(Lexer *lexer, Node *node, AttrValue *attval)
{
    Node *owner = GetNodeByAnchor(lexer, attval->value);
    if (owner != nullptr && owner != node)
        ReportAttrError(lexer, node, attval, AnchorNotUnique);
    else
        AddAnchor(lexer, attval->value, node);
}

void CheckName(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;
    if (IsAnchorElement(lexer, node)) {
        ConstrainVersion(lexer, ~VersionXhtml11);
        RegisterAnchor(lexer, node, attval);
    }
}

void CheckId(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;

    const char *p = attval->value;
    bool good = IsLetter(Byte(p)) != 0;
    if (good)
        for (++p; *p; ++p)
            if (!IsNamechar(Byte(p))) {
                good = false;
                break;
            }
    if (!good)
        ReportAttrError(lexer, node, attval, BadAttrValue);

    RegisterAnchor(lexer, node, attval);
}

void CheckBool(Lexer *lexer, Node *, AttrValue *attval) { LowerValue(lexer, attval); }

static bool IsImageLike(const Node *node) { return node->tag && (node->tag->model & ModelImg); }

void CheckAlign(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (IsImageLike(node)) {
        CheckValign(lexer, node, attval);
        return;
    }
    CheckKeyword(lexer, node, attval, {"left", "center", "right", "justify"});
}

void CheckValign(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;
    LowerValue(lexer, attval);
    const char *v = attval->value;
    if (IsOneOf(v, {"top", "middle", "bottom", "baseline"})) {
        // fine everywhere
    } else if (IsOneOf(v, {"left", "right"})) {
        if (!IsImageLike(node))
            ReportAttrError(lexer, node, attval, BadAttrValue);
    } else if (IsOneOf(v, {"texttop", "absmiddle", "absbottom", "textbottom"})) {
        ConstrainVersion(lexer, VersionProprietary);
        ReportAttrError(lexer, node, attval, ProprietaryAttrValue);
    } else {
        ReportAttrError(lexer, node, attval, BadAttrValue);
    }
}

void CheckLength(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;
    const char *p = attval->value;
    bool good = IsDigit(Byte(p)) != 0;
    if (good)
        for (++p; *p; ++p)
            if (!IsDigit(Byte(p)) && *p != '%') {
                good = false;
                break;
            }
    if (!good)
        ReportAttrError(lexer, node, attval, BadAttrValue);
}

void CheckTarget(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;
    const char *v = attval->value;
    if (IsLetter(Byte(v)))
        return;
    if (!IsOneOf(v, {"_blank", "_self", "_parent", "_top"}))
        ReportAttrError(lexer, node, attval, BadAttrValue);
}

void CheckFsubmit(Lexer *lexer, Node *node, AttrValue *attval)
{
    CheckKeyword(lexer, node, attval, {"get", "post"});
}

void CheckClear(Lexer *lexer, Node *node, AttrValue *attval)
{
    CheckKeyword(lexer, node, attval, {"none", "left", "right", "all"});
}

void CheckShape(Lexer *lexer, Node *node, AttrValue *attval)
{
    CheckKeyword(lexer, node, attval, {"rect", "default", "circle", "poly"});
}

void CheckScope(Lexer *lexer, Node *node, AttrValue *attval)
{
    CheckKeyword(lexer, node, attval, {"row", "rowgroup", "col", "colgroup"});
}

// Font sizes may be relative: one leading sign.
void CheckNumber(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;
    const char *p = attval->value;
    if (node->tag != nullptr && node->tag == lexer->tags->font && (*p == '+' || *p == '-'))
        ++p;
    for (; *p; ++p)
        if (!IsDigit(Byte(p))) {
            ReportAttrError(lexer, node, attval, BadAttrValue);
            return;
        }
}

// A known colour, by name or by its hexadecimal value, becomes its name; any other
// "#" value must have six hexadecimal digits, which are upper-cased.
void CheckColor(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;

    char *v = attval->value;
    bool isHex = v[0] == '#';
    if (isHex ? strlen(v) != 7 : !IsLetter(Byte(v))) {
        ReportAttrError(lexer, node, attval, BadAttrValue);
        return;
    }

    for (const ColorRow &row : colors) {
        if (wstrcasecmp(v, isHex ? row.hex : row.name) == 0) {
            MemFree(attval->value);
            attval->value = wstrdup(row.name);
            return;
        }
    }

    if (isHex) {
        for (int i = 1; i < 7; ++i)
            if (!IsHexDigit(v[i])) {
                ReportAttrError(lexer, node, attval, BadAttrValue);
                return;
            }
        for (int i = 1; i < 7; ++i)
            v[i] = (char)ToUpper(Byte(v + i));
        return;
    }
    ReportAttrError(lexer, node, attval, BadAttrValue);
}

void CheckVType(Lexer *lexer, Node *node, AttrValue *attval)
{
    CheckKeyword(lexer, node, attval, {"data", "object", "ref"});
}

void CheckScroll(Lexer *lexer, Node *node, AttrValue *attval)
{
    CheckKeyword(lexer, node, attval, {"no", "auto", "yes"});
}

void CheckTextDir(Lexer *lexer, Node *node, AttrValue *attval)
{
    CheckKeyword(lexer, node, attval, {"rtl", "ltr"});
}

// Language codes are not checked; lang itself is not part of XHTML 1.1 (xml:lang is).
void CheckLang(Lexer *lexer, Node *node, AttrValue *attval)
{
    if (!HasValue(lexer, node, attval))
        return;
    if (attval->name && wstrcasecmp(attval->name, "lang") == 0)
        ConstrainVersion(lexer, ~VersionXhtml11);
}

// ---- repeated attributes ----
//
// The list is newest first, so it is taken into an array and walked from its tail, in
// source order. A table keyed by the lower-cased name holds, for every name met so far,
// the attribute that stays; each later attribute of that name is resolved against it
// at once. Joined values grow with doubling capacity, so neither many attributes nor
// many repeats of one name make the repair quadratic. The survivors are relinked in
// their old order at the end.

namespace {

struct KeptAttr {
    AttrValue *attr; // null: free slot
    uint index;      // position in the array
    size_t len;      // length of its value
    size_t cap;      // bytes allocated for its value (0 while it has none of ours)
};

} // namespace

// Appends `pre`, `text` and `post` to the value of the attribute that stays.
static void AppendToKept(KeptAttr &k, const char *pre, const char *text, const char *post)
{
    size_t lpre = strlen(pre), ltext = text ? strlen(text) : 0, lpost = strlen(post);
    size_t need = k.len + lpre + ltext + lpost + 1;
    if (k.cap < need) {
        size_t cap = k.cap * 2 > need ? k.cap * 2 : need;
        k.attr->value = (char *)MemRealloc(k.attr->value, cap);
        if (k.cap == 0)
            k.attr->value[0] = '\0';
        k.cap = cap;
    }
    char *end = k.attr->value + k.len;
    memcpy(end, pre, lpre);
    end += lpre;
    if (ltext)
        memcpy(end, text, ltext);
    end += ltext;
    memcpy(end, post, lpost);
    end += lpost;
    *end = '\0';
    k.len = (size_t)(end - k.attr->value);
}

static KeptAttr MakeKept(AttrValue *av, uint index)
{
    size_t len = av->value ? strlen(av->value) : 0;
    return KeptAttr{av, index, len, av->value ? len + 1 : 0};
}

void RepairDuplicateAttributes(Lexer *lexer, Node *node)
{
    // XML names differ by case, and its class and style attributes mean nothing special.
    const bool xml = lexer->opt.XmlTags != 0;
    auto same = [xml](const char *a, const char *b) {
        return (xml ? wstrcmp(a, b) : wstrcasecmp(a, b)) == 0;
    };
    uint n = 0;
    for (AttrValue *av = node->attributes; av != nullptr; av = av->next)
        ++n;
    if (n < 2)
        return;
    if (n <= 8) {
        // A few attributes: compared pair by pair, most often to find that none repeats.
        bool repeated = false;
        for (AttrValue *a = node->attributes; a && !repeated; a = a->next) {
            if (!a->name || IsPseudoAttribute(a))
                continue;
            for (AttrValue *b = a->next; b; b = b->next)
                if (b->name && !IsPseudoAttribute(b) && same(a->name, b->name)) {
                    repeated = true;
                    break;
                }
        }
        if (!repeated)
            return;
    }

    constexpr uint SmallCount = 32;
    AttrValue *smallList[SmallCount];
    KeptAttr smallTable[2 * SmallCount];

    uint tableSize = 8; // at least twice the attributes, so that look-ups stay short
    while (tableSize < 2 * n)
        tableSize *= 2;
    AttrValue **list =
        n <= SmallCount ? smallList : (AttrValue **)MemAlloc(n * sizeof(AttrValue *));
    KeptAttr *table = tableSize <= 2 * SmallCount
                          ? smallTable
                          : (KeptAttr *)MemAlloc(tableSize * sizeof(KeptAttr));
    for (uint i = 0; i < tableSize; ++i)
        table[i] = KeptAttr{};

    uint i = 0;
    for (AttrValue *av = node->attributes; av != nullptr; av = av->next)
        list[i++] = av;

    bool removedAny = false;
    for (uint pos = n; pos-- > 0;) {
        AttrValue *av = list[pos];
        if (!av->name || IsPseudoAttribute(av))
            continue; // server sections are never compared

        uint slot = FoldedHash(av->name) & (tableSize - 1);
        while (table[slot].attr && !same(table[slot].attr->name, av->name))
            slot = (slot + 1) & (tableSize - 1);
        KeptAttr &kept = table[slot];
        if (!kept.attr) {
            kept = MakeKept(av, pos);
            continue;
        }

        AttrValue *drop;
        if (!xml && lexer->opt.JoinClasses && wstrcasecmp(av->name, "class") == 0) {
            AppendToKept(kept, " ", av->value, "");
            ReportAttrError(lexer, node, av, JoiningAttribute);
            drop = av;
        } else if (!xml && lexer->opt.JoinStyles && wstrcasecmp(av->name, "style") == 0) {
            char last = kept.len ? kept.attr->value[kept.len - 1] : '\0';
            if (last == ';')
                AppendToKept(kept, " ", av->value, "");
            else if (last == '}')
                AppendToKept(kept, " { ", av->value, " }");
            else
                AppendToKept(kept, "; ", av->value, "");
            ReportAttrError(lexer, node, av, JoiningAttribute);
            drop = av;
        } else if (lexer->opt.DuplicateAttrs) {
            // keep-last: the earlier one goes and the later one stays
            drop = kept.attr;
            ReportAttrError(lexer, node, drop, RepeatedAttribute);
            list[kept.index] = nullptr;
            kept = MakeKept(av, pos);
            FreeAttribute(drop);
            removedAny = true;
            continue;
        } else {
            drop = av;
            ReportAttrError(lexer, node, drop, RepeatedAttribute);
        }
        list[pos] = nullptr;
        FreeAttribute(drop);
        removedAny = true;
    }

    if (removedAny) {
        AttrValue **link = &node->attributes;
        for (uint k = 0; k < n; ++k) {
            if (list[k]) {
                *link = list[k];
                link = &list[k]->next;
            }
        }
        *link = nullptr;
    }

    if (list != smallList)
        MemFree(list);
    if (table != smallTable)
        MemFree(table);
}

// ---- element checkers ----

static const char XhtmlNamespace[] = "http://www.w3.org/1999/xhtml";

void CheckHTML(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    AttrValue *xmlns = GetAttrByName(node, "xmlns");
    if (xmlns && xmlns->value && wstrcmp(xmlns->value, XhtmlNamespace) == 0) {
        lexer->isXhtml = true;
        if (!lexer->opt.HtmlOut && !lexer->opt.xHTML) {
            lexer->opt.xHTML = 1;
            // The element's own attributes were read before the output became XHTML: the
            // names XML cannot hold go now, as they would have gone then.
            for (AttrValue **link = &node->attributes; *link;) {
                AttrValue *av = *link;
                if (av->name && !IsQualifiedName(av->name)) {
                    ReportAttrError(lexer, node, av, NotXmlAttrName);
                    *link = av->next;
                    FreeNode(lexer, av->aspNode);
                    FreeNode(lexer, av->phpNode);
                    FreeAttribute(av);
                } else {
                    link = &av->next;
                }
            }
        }
    }
}

void CheckLINK(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    AttrValue *rel = GetAttrByName(node, "rel");
    if (rel && rel->value && wstrcmp(rel->value, "stylesheet") == 0 &&
        !GetAttrByName(node, "type")) {
        ReportMissingAttr(lexer, node, "type");
        AddAttribute(lexer, node, "type", "text/css");
    }
}

void CheckMETA(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    if (!GetAttrByName(node, "content"))
        ReportMissingAttr(lexer, node, "content");
}

void CheckSTYLE(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    if (!GetAttrByName(node, "type")) {
        ReportMissingAttr(lexer, node, "type");
        AddAttribute(lexer, node, "type", "text/css");
    }
}

// A language attribute without a value names no language, so it gets no type.
void CheckSCRIPT(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    if (GetAttrByName(node, "type"))
        return;

    ReportMissingAttr(lexer, node, "type");
    AttrValue *lang = GetAttrByName(node, "language");
    if (!lang) {
        AddAttribute(lexer, node, "type", "text/javascript");
    } else if (lang->value) {
        if (wstrncasecmp(lang->value, "javascript", 10) == 0 ||
            wstrncasecmp(lang->value, "jscript", 7) == 0)
            AddAttribute(lexer, node, "type", "text/javascript");
        else if (wstrcasecmp(lang->value, "vbscript") == 0)
            AddAttribute(lexer, node, "type", "text/vbscript");
    }
}

void CheckFORM(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    if (!GetAttrByName(node, "action"))
        ReportMissingAttr(lexer, node, "action");
}

// HTML 2.0 and 3.2 have no summary attribute, so a document declared as one of them is
// not asked for it.
void CheckTABLE(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);

    if (!GetAttrByName(node, "summary") && lexer->doctypeVersion != VersionHtml20 &&
        lexer->doctypeVersion != VersionHtml32) {
        lexer->badAccess |= AccessMissingSummary;
        ReportMissingAttr(lexer, node, "summary");
    }

    if (lexer->opt.XmlOut) {
        AttrValue *border = GetAttrByName(node, "border");
        if (border && !border->value)
            border->value = wstrdup("1");
    }

    if (AttrValue *height = GetAttrByName(node, "height")) {
        ReportAttrError(lexer, node, height, ProprietaryAttribute);
        ConstrainVersion(lexer, VersionProprietary);
    }
}

void CheckHR(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    if (AttrValue *src = GetAttrByName(node, "src"))
        ReportAttrError(lexer, node, src, ProprietaryAttrValue);
}

// A caption's align takes its own values (left and right are HTML 4 Transitional only,
// top and bottom HTML 4), so it is not put through the general align check, which
// would call top and bottom invalid; it still narrows by the attribute's versions and
// is lower-cased like any keyword.
void CheckCaption(Lexer *lexer, Node *node)
{
    for (AttrValue *av = node->attributes; av != nullptr; av = av->next) {
        AttributeDef *def = av->definition;
        if (!def || def->checker != CheckAlign) {
            CheckAttribute(lexer, node, av);
            continue;
        }
        ConstrainVersion(lexer, def->versions);
        if (!HasValue(lexer, node, av))
            continue;
        LowerValue(lexer, av);
        if (IsOneOf(av->value, {"left", "right"}))
            ConstrainVersion(lexer, VersionHtml40Loose);
        else if (IsOneOf(av->value, {"top", "bottom"}))
            ConstrainVersion(lexer, ~(VersionHtml20 | VersionHtml32));
        else
            ReportAttrError(lexer, node, av, BadAttrValue);
    }
}

void CheckTableCell(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    if (GetAttrByName(node, "width") || GetAttrByName(node, "height"))
        ConstrainVersion(lexer, ~VersionHtml40Strict);
}

void FixId(Lexer *lexer, Node *node)
{
    AttrValue *name = GetAttrByName(node, "name");
    AttrValue *id = GetAttrByName(node, "id");
    if (!name)
        return;
    if (id) {
        if (name->value && id->value && wstrcmp(name->value, id->value) != 0)
            ReportAttrError(lexer, node, name, IdNameMismatch);
    } else if (lexer->opt.XmlOut) {
        AddAttribute(lexer, node, "id", name->value);
    }
}

void CheckAnchor(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    FixId(lexer, node);
}

void CheckMap(Lexer *lexer, Node *node)
{
    CheckAttributes(lexer, node);
    FixId(lexer, node);
}

// An ismap without a usemap is reported as MissingImageMap (" should use client-side
// image map"), which also leaves the image-map advice for the closing summary, rather
// than as a missing usemap attribute.
void CheckIMG(Lexer *lexer, Node *node)
{
    bool hasAlt = false, hasSrc = false, hasUseMap = false, hasDataFld = false;
    AttrValue *ismap = nullptr;

    for (AttrValue *av = node->attributes; av != nullptr; av = av->next) {
        AttributeDef *def = CheckAttribute(lexer, node, av);
        if (!def)
            continue;
        if (def == Attrs().alt)
            hasAlt = true;
        else if (def == Attrs().src)
            hasSrc = true;
        else if (def == Attrs().usemap)
            hasUseMap = true;
        else if (def == Attrs().ismap)
            ismap = av;
        else if (def == Attrs().datafld)
            hasDataFld = true;
        else if (def == Attrs().width || def == Attrs().height)
            ConstrainVersion(lexer, ~VersionHtml20);
    }

    if (!hasAlt) {
        lexer->badAccess |= AccessMissingImageAlt;
        ReportMissingAttr(lexer, node, "alt");
        if (lexer->opt.alt_text)
            AddAttribute(lexer, node, "alt", lexer->opt.alt_text);
    }
    if (!hasSrc && !hasDataFld)
        ReportMissingAttr(lexer, node, "src");
    if (ismap && !hasUseMap)
        ReportAttrError(lexer, node, ismap, MissingImageMap);
}

void CheckAREA(Lexer *lexer, Node *node)
{
    bool hasAlt = false, hasHref = false;
    for (AttrValue *av = node->attributes; av != nullptr; av = av->next) {
        AttributeDef *def = CheckAttribute(lexer, node, av);
        if (!def)
            continue;
        if (def == Attrs().alt)
            hasAlt = true;
        else if (def == Attrs().href)
            hasHref = true;
    }
    if (!hasAlt) {
        lexer->badAccess |= AccessMissingLinkAlt;
        ReportMissingAttr(lexer, node, "alt");
    }
    if (!hasHref)
        ReportMissingAttr(lexer, node, "href");
}
