// test_tags.cpp - the tag dictionary: lookups by name, the built-in rows and cached
// entries, user-defined tags and their listing walk, and the choice of one HTML version.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

// Every built-in element, in the order the dictionary installs them.
const char *const kBuiltinNames[] = {
    "html",     "head",     "title",    "base",     "link",       "meta",     "style",
    "script",   "server",   "body",     "frameset", "p",          "h1",       "h2",
    "h3",       "h4",       "h5",       "h6",       "ul",         "ol",       "dl",
    "dir",      "menu",     "pre",      "listing",  "xmp",        "plaintext", "address",
    "blockquote", "form",   "isindex",  "fieldset", "table",      "hr",       "div",
    "multicol", "nosave",   "layer",    "ilayer",   "nolayer",    "align",    "center",
    "ins",      "del",      "li",       "dt",       "dd",         "caption",  "colgroup",
    "col",      "thead",    "tfoot",    "tbody",    "tr",         "td",       "th",
    "q",        "a",        "br",       "img",      "object",     "applet",   "servlet",
    "param",    "embed",    "noembed",  "iframe",   "frame",      "noframes", "noscript",
    "b",        "i",        "u",        "tt",       "s",          "strike",   "big",
    "small",    "sub",      "sup",      "em",       "strong",     "dfn",      "code",
    "samp",     "kbd",      "var",      "cite",     "abbr",       "acronym",  "span",
    "blink",    "nobr",     "wbr",      "marquee",  "bgsound",    "comment",  "spacer",
    "keygen",   "map",      "area",     "input",    "select",     "option",   "optgroup",
    "textarea", "label",    "legend",   "button",   "basefont",   "font",     "bdo",
    "ruby",     "rbc",      "rtc",      "rb",       "rt",         "rp",
};
// The same count is checked again as the number of distinct entries in
// DictionaryHoldsExactlyTheBuiltinNamesInHashOrder, so a new element means changing both. The
// position of a name matters as well as its presence, because that test uses the index to order
// names that share a bucket.
static_assert(std::size(kBuiltinNames) == 118);

// Bucket of a name: bytes taken as signed chars, hash = c + 31 * hash in 32 bits, mod 357.
uint ReferenceBucket(const std::string &name)
{
    // This repeats the hash independently of the dictionary, so the walk tests compare the real
    // order with a separate reckoning. A one-letter name is simply its byte mod 357: "a" gives 97
    // and "p" gives 112.
    uint h = 0;
    // The cast to signed char fixes the sign whatever plain char is on the platform. A byte of
    // 0xFF counts as -1, so "x\xff" gives 31 * 120 - 1 = 3719, bucket 149; taken as 255 it would
    // give 3975, bucket 48. Negative values wrap modulo 2^32 before the final remainder.
    for (char c : name)
        h = (uint)(int)(signed char)c + 31u * h;
    return h % 357u;
}

// Every test starts from a fresh dictionary of the built-in elements alone (the
// fixture's `opt.tags`), with the XML settings off; the look-ups go through one document
// made over those settings.
class TagsTest : public WithDictionaries {
protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        opt.XmlTags = 0;
        opt.XmlOut = 0;
    }

    // The document the look-ups are made for: made on first use, after SetUp's settings.
    Lexer *Doc()
    {
        if (!doc)
            doc = TestLexer();
        return doc;
    }

    // A start tag carrying the given name (nullptr for none) and the given tag.
    Node *MakeNode(const char *name, TagDef *tag = nullptr)
    {
        // A nameless node still takes up an empty string here, which keeps names.back() the entry
        // that belongs to the node being made.
        names.emplace_back(name ? name : "");
        Node *node = &nodes.emplace_back();
        node->type = StartTag;
        // The node borrows the characters of the stored string. A short std::string usually keeps
        // them inside the object itself, so a container that moved its elements would leave this
        // pointer dangling.
        node->name = name ? names.back().data() : nullptr;
        node->tag = tag;
        return node;
    }

    TagDef *Entry(const char *name)
    {
        Node *node = MakeNode(name);
        return FindTag(Doc(), node) ? node->tag : nullptr;
    }

    void Define(int kind, const char *name) { DefineTag(opt.tags, kind, name); }

    std::vector<std::string> Walk(int kind) const
    {
        std::vector<std::string> out;
        TagSearch search;
        ResetDefinedTagSearch(&search, opt.tags);
        while (const char *name = FindNextDefinedTag(&search, kind)) {
            out.emplace_back(name);
            if (out.size() > 1000)
                break; // a walk that never ends
        }
        return out;
    }

    std::vector<std::string> SortedWalk(int kind) const
    {
        std::vector<std::string> v = Walk(kind);
        std::sort(v.begin(), v.end());
        return v;
    }

    Lexer *doc = nullptr;
    // A deque never moves what it holds, so the nodes and their names stay put.
    std::deque<std::string> names;
    std::deque<Node> nodes;
};

// ---- lookups ----

TEST_F(TagsTest, FindTagMatchesNamesExactly)
{
    Node *table = MakeNode("table");
    EXPECT_EQ(FindTag(Doc(), table), 1);
    ASSERT_NE(table->tag, nullptr);
    EXPECT_EQ(table->tag, opt.tags->table);
    EXPECT_STREQ(table->tag->name, "table");

    // Misses leave whatever tag the node already had.
    for (const char *miss : {"TABLE", "Table", "tabl", "tables", "blinky", "", "o:p"}) {
        SCOPED_TRACE(miss);
        Node *node = MakeNode(miss, opt.tags->p);
        EXPECT_EQ(FindTag(Doc(), node), 0);
        EXPECT_EQ(node->tag, opt.tags->p);
    }
    Node *nameless = MakeNode(nullptr, opt.tags->div);
    EXPECT_EQ(FindTag(Doc(), nameless), 0);
    EXPECT_EQ(nameless->tag, opt.tags->div);

    Node *fresh = MakeNode("nosuch");
    EXPECT_EQ(FindTag(Doc(), fresh), 0);
    EXPECT_EQ(fresh->tag, nullptr);
}

// Each document answers from the dictionary it was made over, also when an earlier
// document over another dictionary (since let go) looked up the same names. The test runs
// with the pools on, as the program's thread does, so that node names are kept once, as
// the tokenizer keeps them, and the documents' look-up caches are in play.
TEST_F(TagsTest, EachDocumentFindsTheEntriesOfItsOwnDictionary)
{
    struct PoolsOn {
        bool was = MemPooled();
        PoolsOn() { MemUsePools(true); }
        ~PoolsOn() { MemUsePools(was); }
    } pools;
    std::vector<char *> shared;
    for (const char *name : kBuiltinNames)
        shared.push_back(InternName(name));
    auto findAll = [&](Options *run) {
        Lexer *lexer = NewLexer(run, nullptr);
        lexer->errout = report.fp();
        int right = 0;
        for (char *name : shared) {
            Node node{};
            node.type = StartTag;
            node.name = name;
            uint64_t probes = 0;
            TagDef *own = LookupTag(run->tags, name, &probes);
            right += FindTag(lexer, &node) == 1 && own && node.tag == own;
        }
        FreeLexer(lexer);
        return right;
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Options first;
        InitOptions(&first);
        EXPECT_EQ(findAll(&first), 118);
        FreeOptions(&first);
        Options second;
        InitOptions(&second);
        EXPECT_EQ(findAll(&second), 118);
        FreeOptions(&second);
    }
    for (char *name : shared)
        MemFree(name);
}

TEST_F(TagsTest, XmlTagsGivesTheSharedEntryToEveryElement)
{
    ASSERT_NE(opt.tags->xml, nullptr);
    EXPECT_EQ(opt.tags->xml->name, nullptr);
    EXPECT_EQ(opt.tags->xml->versions, 0xC1Fu);
    EXPECT_EQ(opt.tags->xml->model, (uint)ModelBlock);
    EXPECT_EQ(opt.tags->xml->parser, nullptr);
    EXPECT_EQ(opt.tags->xml->attrChecker, nullptr);

    Doc()->opt.XmlTags = 1;
    for (const char *name : {"table", "TABLE", "nosuch", "x:y"}) {
        SCOPED_TRACE(name);
        Node *node = MakeNode(name, opt.tags->p);
        EXPECT_EQ(FindTag(Doc(), node), 1);
        EXPECT_EQ(node->tag, opt.tags->xml);
    }
    Node *nameless = MakeNode(nullptr);
    EXPECT_EQ(FindTag(Doc(), nameless), 1);
    EXPECT_EQ(nameless->tag, opt.tags->xml);

    Doc()->opt.XmlTags = 0;
    Node *table = MakeNode("table");
    EXPECT_EQ(FindTag(Doc(), table), 1);
    EXPECT_EQ(table->tag, opt.tags->table);
}

TEST_F(TagsTest, FindParserLooksByNameEvenWithXmlTags)
{
    for (int xml : {0, 1}) {
        SCOPED_TRACE(xml);
        Doc()->opt.XmlTags = xml;
        EXPECT_EQ(FindParser(Doc(), MakeNode("table")), ParseTableTag);
        EXPECT_EQ(FindParser(Doc(), MakeNode("pre")), ParsePre);
        EXPECT_EQ(FindParser(Doc(), MakeNode("textarea")), ParseText);
        EXPECT_EQ(FindParser(Doc(), MakeNode("PRE")), nullptr);
        EXPECT_EQ(FindParser(Doc(), MakeNode("nosuch")), nullptr);
        EXPECT_EQ(FindParser(Doc(), MakeNode(nullptr)), nullptr);
    }
    Doc()->opt.XmlTags = 0;
    Define(8, "verbatim");
    EXPECT_EQ(FindParser(Doc(), MakeNode("verbatim")), ParsePre);
}

// ---- the built-in rows ----

struct RowCase {
    // Expected contents of one dictionary entry. The fields versions and model are bit masks
    // compared as a whole, so an extra bit fails as surely as a missing one; a null attrChecker
    // means the element has no check of its own.
    const char *name;
    uint versions;
    uint model;
    Parser *parser;
    CheckAttribs *attrChecker;
};

// A selection of the built-ins; names left out are checked only for non-zero masks and a parser,
// in the next test. Models appear partly as Model constants and partly as plain numbers, which
// ties the constants to their values: "p" is ModelBlock | ModelOptEnd here and 0x8008 in
// DefineTagIgnoresOtherKinds.
const RowCase kRowCases[] = {
    {"html", 0xc1f, ModelHtml | ModelOptEnd | ModelOmitStart, ParseHTML, CheckHTML},
    {"head", 0xc1f, 0x208002, ParseHead, nullptr},
    {"body", 0xc1f, 0x208002, ParseBody, nullptr},
    {"title", 0xc1f, ModelHead, ParseTitle, nullptr},
    {"link", 0xc1f, ModelEmpty | ModelHead, ParseEmpty, CheckLINK},
    {"meta", 0xc1f, 0x5, ParseEmpty, CheckMETA},
    {"style", 0x1e, 0x4, ParseScript, CheckSTYLE},
    {"script", 0x1e, ModelHead | ModelBlock | ModelInline | ModelMixed, ParseScript, CheckSCRIPT},
    {"server", 0x40, 0x2001c, ParseScript, nullptr},
    {"frameset", 0x10, ModelHtml | ModelFrames, ParseFrameSet, nullptr},
    {"frame", 0x10, ModelEmpty | ModelFrames, ParseEmpty, nullptr},
    {"noframes", 0x18, ModelBlock | ModelFrames, ParseNoFrames, nullptr},
    {"p", 0xc1f, ModelBlock | ModelOptEnd, ParseInline, nullptr},
    {"h6", 0xc1f, ModelBlock | ModelHeading, ParseInline, nullptr},
    {"dl", 0xc1f, 0x8, ParseDefList, nullptr},
    {"menu", 0x1b, ModelBlock | ModelObsolete, ParseList, nullptr},
    {"plaintext", 0xc1f, 0x80008, ParsePre, nullptr},
    {"form", 0xc1f, 0x8, ParseBlock, CheckFORM},
    {"isindex", 0x1b, 0x9, ParseEmpty, nullptr},
    {"table", 0x1e, 0x8, ParseTableTag, CheckTABLE},
    {"hr", 0x41f, ModelEmpty | ModelBlock, ParseEmpty, CheckHR},
    {"nolayer", 0x40, 0x20018, ParseBlock, nullptr},
    {"ilayer", 0x40, 0x10, ParseInline, nullptr},
    {"li", 0xc1f, ModelList | ModelOptEnd | ModelNoIndent, ParseBlock, nullptr},
    {"dt", 0xc1f, ModelDefList | ModelOptEnd | ModelNoIndent, ParseInline, nullptr},
    {"dd", 0xc1f, 0x48040, ParseBlock, nullptr},
    {"caption", 0x1e, ModelTable, ParseInline, CheckCaption},
    {"colgroup", 0x1c, 0x8080, ParseColGroup, nullptr},
    {"col", 0x1c, ModelEmpty | ModelTable, ParseEmpty, nullptr},
    {"tbody", 0x1c, ModelTable | ModelRowGroup | ModelOptEnd, ParseRowGroup, nullptr},
    {"tr", 0x1e, 0x8080, ParseRow, nullptr},
    {"td", 0x1e, ModelRow | ModelOptEnd | ModelNoIndent, ParseBlock, CheckTableCell},
    {"th", 0x1e, 0x48200, ParseBlock, CheckTableCell},
    {"a", 0xc1f, ModelInline, ParseInline, CheckAnchor},
    {"br", 0xc1f, ModelEmpty | ModelInline, ParseEmpty, nullptr},
    {"img", 0xc1f, ModelEmpty | ModelInline | ModelImg, ParseEmpty, CheckIMG},
    {"object", 0x1c, ModelHead | ModelInline | ModelObject | ModelParam | ModelImg, ParseBlock,
     nullptr},
    {"applet", 0x1b, 0x11810, ParseBlock, nullptr},
    {"servlet", 0x100, 0x11810, ParseBlock, nullptr},
    {"iframe", 0x18, 0x10, ParseBlock, nullptr},
    {"noscript", 0x1c, 0x20018, ParseBlock, nullptr},
    {"b", 0x41f, 0x10, ParseInline, nullptr},
    {"u", 0x1b, 0x10, ParseInline, nullptr},
    {"blink", 0x1c0, 0x10, ParseInline, nullptr},
    {"wbr", 0x1c0, 0x11, ParseEmpty, nullptr},
    {"marquee", 0x80, ModelInline | ModelOptEnd, ParseInline, nullptr},
    {"bgsound", 0x80, 0x5, ParseEmpty, nullptr},
    {"keygen", 0x40, 0x11, ParseEmpty, nullptr},
    {"map", 0x1e, 0x10, ParseBlock, CheckMap},
    {"area", 0x41f, 0x9, ParseEmpty, CheckAREA},
    {"input", 0xc1f, 0x10011, ParseEmpty, nullptr},
    {"select", 0xc1f, ModelInline | ModelField, ParseSelect, nullptr},
    {"option", 0xc1f, ModelField | ModelOptEnd, ParseText, nullptr},
    {"optgroup", 0x1c, 0x8400, ParseOptGroup, nullptr},
    {"textarea", 0xc1f, 0x410, ParseText, nullptr},
    {"basefont", 0x1b, 0x11, ParseEmpty, nullptr},
    {"ruby", 0x400, 0x10, ParseInline, nullptr},
    {"rp", 0x400, 0x10, ParseInline, nullptr},
};

TEST_F(TagsTest, BuiltinRowsCarryTheirDefinitions)
{
    for (const RowCase &row : kRowCases) {
        SCOPED_TRACE(row.name);
        TagDef *def = Entry(row.name);
        // ASSERT ends the test at the first missing name, because the lines below dereference the
        // entry.
        ASSERT_NE(def, nullptr);
        EXPECT_STREQ(def->name, row.name);
        EXPECT_EQ(def->versions, row.versions);
        EXPECT_EQ(def->model, row.model);
        EXPECT_EQ(def->parser, row.parser);
        EXPECT_EQ(def->attrChecker, row.attrChecker);
    }
}

// Redefining every built-in as a block tag makes the whole dictionary show up in the
// block walk, which therefore lists exactly the built-in names, each once, in bucket
// order with the later-installed name first within a bucket.
TEST_F(TagsTest, DictionaryHoldsExactlyTheBuiltinNamesInHashOrder)
{
    std::set<TagDef *> entries;
    for (const char *name : kBuiltinNames) {
        SCOPED_TRACE(name);
        TagDef *def = Entry(name);
        ASSERT_NE(def, nullptr);
        EXPECT_STREQ(def->name, name);
        EXPECT_NE(def->versions, 0u);
        EXPECT_NE(def->model, 0u);
        EXPECT_NE(def->parser, nullptr);
        entries.insert(def);
    }
    EXPECT_EQ(entries.size(), 118u);

    for (const char *name : kBuiltinNames)
        Define(4, name);

    std::vector<size_t> order(std::size(kBuiltinNames));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [](size_t a, size_t b) {
        uint ba = ReferenceBucket(kBuiltinNames[a]), bb = ReferenceBucket(kBuiltinNames[b]);
        return ba != bb ? ba < bb : a > b;
    });
    std::vector<std::string> expected;
    for (size_t i : order)
        expected.emplace_back(kBuiltinNames[i]);

    EXPECT_EQ(Walk(4), expected);
}

TEST_F(TagsTest, CachedEntriesPointAtTheirNames)
{
    struct Cached {
        TagDef *def;
        const char *name;
    };
    const Cached cached[] = {
        {opt.tags->html, "html"},         {opt.tags->head, "head"},         {opt.tags->body, "body"},
        {opt.tags->frameset, "frameset"}, {opt.tags->frame, "frame"},       {opt.tags->iframe, "iframe"},
        {opt.tags->noframes, "noframes"}, {opt.tags->meta, "meta"},         {opt.tags->title, "title"},
        {opt.tags->base, "base"},         {opt.tags->hr, "hr"},             {opt.tags->pre, "pre"},
        {opt.tags->listing, "listing"},   {opt.tags->h1, "h1"},             {opt.tags->h2, "h2"},
        {opt.tags->p, "p"},               {opt.tags->ul, "ul"},             {opt.tags->ol, "ol"},
        {opt.tags->dir, "dir"},           {opt.tags->li, "li"},             {opt.tags->dl, "dl"},
        {opt.tags->dt, "dt"},             {opt.tags->dd, "dd"},             {opt.tags->td, "td"},
        {opt.tags->th, "th"},             {opt.tags->tr, "tr"},             {opt.tags->col, "col"},
        {opt.tags->br, "br"},             {opt.tags->a, "a"},               {opt.tags->link, "link"},
        {opt.tags->b, "b"},               {opt.tags->i, "i"},               {opt.tags->strong, "strong"},
        {opt.tags->em, "em"},             {opt.tags->big, "big"},           {opt.tags->small, "small"},
        {opt.tags->param, "param"},       {opt.tags->option, "option"},     {opt.tags->optgroup, "optgroup"},
        {opt.tags->img, "img"},           {opt.tags->map, "map"},           {opt.tags->area, "area"},
        {opt.tags->nobr, "nobr"},         {opt.tags->wbr, "wbr"},           {opt.tags->font, "font"},
        {opt.tags->spacer, "spacer"},     {opt.tags->layer, "layer"},       {opt.tags->center, "center"},
        {opt.tags->style, "style"},       {opt.tags->script, "script"},     {opt.tags->noscript, "noscript"},
        {opt.tags->table, "table"},       {opt.tags->caption, "caption"},   {opt.tags->form, "form"},
        {opt.tags->textarea, "textarea"}, {opt.tags->blockquote, "blockquote"}, {opt.tags->applet, "applet"},
        {opt.tags->object, "object"},     {opt.tags->div, "div"},           {opt.tags->span, "span"},
        {opt.tags->input, "input"},       {opt.tags->q, "q"},
    };
    static_assert(std::size(cached) == 62);
    for (const Cached &c : cached) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.def, nullptr);
        EXPECT_STREQ(c.def->name, c.name);
        EXPECT_EQ(Entry(c.name), c.def);
    }
}

// ---- user-defined tags ----

TEST_F(TagsTest, DefineTagEntersEachKind)
{
    const struct {
        int kind;
        const char *name;
        uint model;
        Parser *parser;
    } kinds[] = {
        {1, "myempty", ModelEmpty | ModelNoIndent | ModelNew, ParseBlock},
        {2, "myinline", ModelInline | ModelNoIndent | ModelNew, ParseInline},
        {4, "myblock", ModelBlock | ModelNoIndent | ModelNew, ParseBlock},
        {8, "mypre", ModelBlock | ModelNoIndent | ModelNew, ParsePre},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(Entry(k.name), nullptr);
        Define(k.kind, k.name);
        TagDef *def = Entry(k.name);
        ASSERT_NE(def, nullptr);
        EXPECT_STREQ(def->name, k.name);
        EXPECT_EQ(def->versions, 0x1C0u);
        EXPECT_EQ(def->model, k.model);
        EXPECT_EQ(def->parser, k.parser);
        EXPECT_EQ(def->attrChecker, nullptr);
    }
    EXPECT_EQ(Entry("myempty")->model, 0x140001u);
    EXPECT_EQ(Entry("myinline")->model, 0x140010u);
    EXPECT_EQ(Entry("mypre")->model, 0x140008u);

    // The dictionary keeps its own copy of the name.
    char name[] = "o:p";
    Define(2, name);
    name[0] = 'x';
    EXPECT_NE(Entry("o:p"), nullptr);
    EXPECT_EQ(Entry("x:p"), nullptr);
}

TEST_F(TagsTest, DefineTagIgnoresOtherKinds)
{
    for (int kind : {0, 3, 5, 16, -1}) {
        SCOPED_TRACE(kind);
        Define(kind, "ghost");
        EXPECT_EQ(Entry("ghost"), nullptr);
        Define(kind, "p");
        EXPECT_EQ(opt.tags->p->versions, 0xc1fu);
        EXPECT_EQ(opt.tags->p->model, 0x8008u);
    }
}

TEST_F(TagsTest, RedefiningABuiltinKeepsItsModelBits)
{
    TagDef *p = opt.tags->p;
    Define(2, "p");
    EXPECT_EQ(Entry("p"), p); // the same record, so the cached pointer stays right
    EXPECT_EQ(p->model, ModelBlock | ModelOptEnd | ModelInline | ModelNoIndent | ModelNew);
    EXPECT_EQ(p->versions, 0x1C0u);
    EXPECT_EQ(p->parser, ParseInline);
    EXPECT_EQ(p->attrChecker, nullptr);

    // The checker goes, the parser follows the kind.
    Define(4, "img");
    EXPECT_EQ(opt.tags->img->model, 0x10011u | 0x140008u);
    EXPECT_EQ(opt.tags->img->parser, ParseBlock);
    EXPECT_EQ(opt.tags->img->attrChecker, nullptr);
    EXPECT_EQ(opt.tags->img->versions, 0x1C0u);

    // A user tag declared twice gathers both models and keeps the later parser.
    Define(2, "twice");
    Define(8, "twice");
    TagDef *twice = Entry("twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->model, 0x140018u);
    EXPECT_EQ(twice->parser, ParsePre);
}

// ---- the defined-tag walk ----

TEST_F(TagsTest, WalkOfTheBuiltinTableFindsNothing)
{
    // This is more than a check of an empty list: the built-in "blink" and "wbr" already carry the
    // versions mask 0x1C0 that DefineTag gives, and must still not be taken for user tags.
    for (int kind : {1, 2, 4, 8}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(Walk(kind).empty());
    }
}

TEST_F(TagsTest, WalkFindsExactlyTheTagsOfEachKind)
{
    Define(1, "e1");
    Define(1, "e2");
    Define(2, "i1");
    Define(2, "i2");
    Define(2, "o:p");
    Define(4, "b1");
    Define(4, "b2");
    Define(8, "v1");
    Define(8, "v2");
    // Built-ins with the vendor bits never count, even when declared again.
    Define(2, "blink");
    Define(2, "nobr");
    Define(2, "wbr");
    Define(1, "wbr");
    // A declared built-in does count; hr stays empty and block and becomes pre.
    Define(2, "em");
    Define(8, "hr");

    // Sorted, so a name listed twice shows.
    using List = std::vector<std::string>;
    EXPECT_EQ(SortedWalk(1), (List{"e1", "e2", "hr"}));
    EXPECT_EQ(SortedWalk(2), (List{"em", "i1", "i2", "o:p"}));
    EXPECT_EQ(SortedWalk(4), (List{"b1", "b2"}));
    EXPECT_EQ(SortedWalk(8), (List{"hr", "v1", "v2"}));

    for (int kind : {0, 3, 16}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(Walk(kind).empty());
    }
}

TEST_F(TagsTest, WalkEndsWithNullAndNeedsAResetToStartAgain)
{
    Define(2, "alpha");
    Define(2, "beta");
    Define(4, "gamma");

    TagSearch search;
    ResetDefinedTagSearch(&search, opt.tags);
    std::vector<std::string> first;
    while (const char *name = FindNextDefinedTag(&search, 2))
        first.emplace_back(name);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(FindNextDefinedTag(&search, 2), nullptr);
    EXPECT_EQ(FindNextDefinedTag(&search, 4), nullptr);

    ResetDefinedTagSearch(&search, opt.tags);
    std::vector<std::string> again;
    while (const char *name = FindNextDefinedTag(&search, 2))
        again.emplace_back(name);
    EXPECT_EQ(again, first);

    ResetDefinedTagSearch(&search, opt.tags);
    const char *block = FindNextDefinedTag(&search, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "gamma");
    EXPECT_EQ(FindNextDefinedTag(&search, 4), nullptr);
}

// Names come out by bucket, and the bucket of a byte of 128 or more is reckoned with
// the byte as a negative number: reckoned unsigned, these would come out as
// "x\xff", "foo", "zz", "\xc0b", "caf\xe9".
TEST_F(TagsTest, WalkFollowsSignedByteBuckets)
{
    for (const char *name : {"zz", "foo", "\xc0" "b", "x\xff", "caf\xe9"})
        Define(2, name);
    const std::vector<std::string> expected = {"caf\xe9", "x\xff", "\xc0" "b", "foo", "zz"};
    EXPECT_EQ(Walk(2), expected);
    for (const std::string &name : expected) {
        SCOPED_TRACE(name);
        EXPECT_NE(Entry(name.c_str()), nullptr);
    }
}

// "ach" hashes to the first bucket and "acg" to the last.
TEST_F(TagsTest, WalkCoversTheFirstAndLastBuckets)
{
    ASSERT_EQ(ReferenceBucket("ach"), 0u);
    ASSERT_EQ(ReferenceBucket("acg"), 356u);
    Define(4, "acg");
    Define(4, "foo");
    Define(4, "ach");
    EXPECT_EQ(Walk(4), (std::vector<std::string>{"ach", "foo", "acg"}));
}

// ---- version choice ----

// Declaring names and looking them up takes constant work per name however many are
// declared: four times the names cost at most about four times the slots looked at
// (chains of the 357 buckets alone would make it sixteen times), counted apart for the
// installs (the dictionary's own count) and for the look-ups (LookupTag's). The listing
// still comes in bucket order, newest first within a bucket.
TEST_F(TagsTest, ManyDeclaredNamesCostLinearWork)
{
    auto name = [](int i) {
        char buf[16];
        snprintf(buf, sizeof buf, "t%d", i);
        return std::string(buf);
    };
    struct Work {
        uint64_t installs, lookups;
    };
    auto work = [&](int count) {
        // A fresh dictionary for each count, and a document over it.
        FreeTagTable(opt.tags);
        opt.tags = NewTagTable();
        doc = nullptr;
        uint64_t before = opt.tags->probes;
        for (int i = 0; i < count; ++i)
            Define(2, name(i).c_str());
        Work w{opt.tags->probes - before, 0};
        int found = 0, foundByDoc = 0;
        for (int i = 0; i < count; ++i) {
            TagDef *def = LookupTag(opt.tags, name(i).c_str(), &w.lookups);
            found += def != nullptr && def->name == name(i);
            foundByDoc += FindTag(Doc(), MakeNode(name(i).c_str()));
        }
        EXPECT_EQ(found, count);
        EXPECT_EQ(foundByDoc, count);
        EXPECT_GE(w.lookups, (uint64_t)count); // every look-up reads at least its own slot
        return w;
    };
    Work small = work(20000);
    Work large = work(80000);
    EXPECT_LE(large.installs, small.installs * 5)
        << small.installs << " slots installing 20000 names, " << large.installs << " for 80000";
    EXPECT_LE(large.lookups, small.lookups * 5)
        << small.lookups << " slots finding 20000 names, " << large.lookups << " for 80000";

    std::vector<std::string> listed;
    TagSearch search;
    ResetDefinedTagSearch(&search, opt.tags);
    while (const char *name = FindNextDefinedTag(&search, 2))
        listed.emplace_back(name);
    ASSERT_EQ(listed.size(), 80000u);
    for (size_t i = 1; i < listed.size(); ++i) {
        uint a = ReferenceBucket(listed[i - 1]), b = ReferenceBucket(listed[i]);
        ASSERT_LE(a, b) << listed[i - 1] << " before " << listed[i];
        if (a == b) { // the later declaration stands first in its chain
            ASSERT_GT(std::stoi(listed[i - 1].substr(1)), std::stoi(listed[i].substr(1)));
        }
    }
}

TEST_F(TagsTest, HTMLVersionTakesTheFirstMatch)
{
    enum Xml { None, Out, Tags, Xhtml };
    const struct {
        uint versions;
        Xml xml;
        uint expected;
    } cases[] = {
        // Only elements common to every version: HTML 2.0, XML or not.
        {VersionAll, None, VersionHtml20},
        {VersionAll, Out, VersionHtml20},
        {VersionAll, Xhtml, VersionHtml20},
        // A table as well: HTML 3.2, unless XML or XHTML is involved.
        {0x1e, None, VersionHtml32},
        {0x1e, Out, VersionHtml40Strict},
        {0x1e, Tags, VersionHtml40Strict},
        {0x1e, Xhtml, VersionHtml40Strict},
        // XHTML 1.1 wins over HTML 4 but not over HTML 3.2 in plain HTML.
        {0x41e, None, VersionHtml32},
        {0x41e, Out, VersionXhtml11},
        {0x41c, None, VersionXhtml11},
        {0xc1c, None, VersionXhtml11},
        {0x1c, None, VersionHtml40Strict},
        {0x18, None, VersionHtml40Loose},
        {0x10, None, VersionFrames},
        {0x1d0, None, VersionFrames},
        // Nothing left that names a version.
        {VersionHtml32, Out, 0},
        {VersionHtml32 | VersionBasic, Xhtml, 0},
        {VersionProprietary | VersionBasic | VersionXml | VersionMalformed, None, 0},
        {0, None, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.versions << " xml " << c.xml);
        Lexer *lx = Doc();
        lx->versions = c.versions;
        lx->isXhtml = c.xml == Xhtml;
        lx->opt.XmlOut = c.xml == Out;
        lx->opt.XmlTags = c.xml == Tags;
        EXPECT_EQ(HTMLVersion(lx), c.expected);
    }
}

} // namespace
