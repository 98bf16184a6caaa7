// test_tags.cpp - the tag dictionary: lookups by name, the built-in rows and cached
// entries, user-defined tags and their listing walk, and the choice of one HTML version.
#include "zelno.h"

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

// Starts every test from the built-in table alone, with the XML settings off, and puts
// back whatever was there before.
class TagsTest : public ::testing::Test {
protected:
    // The settings are saved before they are cleared, and an existing dictionary is freed before a
    // new one is built, so tags declared or redefined earlier cannot reach the test. A non-null
    // tag_html is taken as the sign that a dictionary exists.
    void SetUp() override
    {
        savedXmlTags = XmlTags;
        savedXmlOut = XmlOut;
        // XmlTags has to be off for lookups by name to mean anything: while it is set, FindTag
        // gives xml_tags to whatever node it is handed.
        XmlTags = 0;
        XmlOut = 0;
        wasInitialised = tag_html != nullptr;
        if (wasInitialised)
            FreeTags();
        InitTags();
    }

    // The test's dictionary goes first, with its user tags and altered built-ins. A new one is
    // built just when SetUp found one, so the program is left with or without a dictionary as
    // before. The rebuilt one comes from InitTags alone; user tags declared before the test are
    // not declared again.
    void TearDown() override
    {
        FreeTags();
        if (wasInitialised)
            InitTags();
        XmlTags = savedXmlTags;
        XmlOut = savedXmlOut;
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

    // Looks a name up through FindTag on a throwaway node and turns a miss into nullptr. It needs
    // XmlTags at 0; otherwise it would return xml_tags for any name.
    TagDef *Entry(const char *name)
    {
        Node *node = MakeNode(name);
        return FindTag(node) ? node->tag : nullptr;
    }

    // Collects the names of one kind in the order the dictionary yields them. The position of the
    // walk is kept between calls and not passed in, hence the reset first; without it the list
    // would continue from wherever an earlier walk stopped.
    static std::vector<std::string> Walk(int kind)
    {
        std::vector<std::string> out;
        ResetDefinedTagSearch();
        while (const char *name = FindNextDefinedTag(kind)) {
            out.emplace_back(name);
            // The break comes at 1001 names, far above what the callers of Walk declare, so the
            // comparison in the test fails instead of the loop hanging. A test with more names
            // needs its own loop, as ManyDeclaredNamesCostLinearWork has.
            if (out.size() > 1000)
                break; // a walk that never ends
        }
        return out;
    }

    // For tests that care which names are listed and not in what order. Sorting a vector keeps
    // duplicates, which a set would hide.
    static std::vector<std::string> SortedWalk(int kind)
    {
        std::vector<std::string> v = Walk(kind);
        std::sort(v.begin(), v.end());
        return v;
    }

    // XmlTags and XmlOut are globals shared by the whole test program, so their values are kept
    // here for the length of one test.
    int savedXmlTags = 0;
    int savedXmlOut = 0;
    bool wasInitialised = false;
    // A deque never moves what it holds, so the nodes and their names stay put.
    std::deque<std::string> names;
    std::deque<Node> nodes;
};

// ---- lookups ----

TEST_F(TagsTest, FindTagMatchesNamesExactly)
{
    Node *table = MakeNode("table");
    EXPECT_EQ(FindTag(table), 1);
    ASSERT_NE(table->tag, nullptr);
    EXPECT_EQ(table->tag, tag_table);
    EXPECT_STREQ(table->tag->name, "table");

    // Misses leave whatever tag the node already had.
    for (const char *miss : {"TABLE", "Table", "tabl", "tables", "blinky", "", "o:p"}) {
        // The node starts with tag_p and not null, so a lookup that cleared the tag on a miss
        // would be noticed too.
        SCOPED_TRACE(miss);
        Node *node = MakeNode(miss, tag_p);
        EXPECT_EQ(FindTag(node), 0);
        EXPECT_EQ(node->tag, tag_p);
    }
    // With XmlTags off a missing name is an ordinary miss; the next test shows the same kind of
    // node matching once XmlTags is on.
    Node *nameless = MakeNode(nullptr, tag_div);
    EXPECT_EQ(FindTag(nameless), 0);
    EXPECT_EQ(nameless->tag, tag_div);

    Node *fresh = MakeNode("nosuch");
    EXPECT_EQ(FindTag(fresh), 0);
    EXPECT_EQ(fresh->tag, nullptr);
}

TEST_F(TagsTest, XmlTagsGivesTheSharedEntryToEveryElement)
{
    // One nameless record serves all elements of XML input. It has neither parser nor attribute
    // checker, so code that reaches an entry through node->tag must allow for a null name, parser
    // and attrChecker.
    ASSERT_NE(xml_tags, nullptr);
    EXPECT_EQ(xml_tags->name, nullptr);
    EXPECT_EQ(xml_tags->versions, 0xC1Fu);
    EXPECT_EQ(xml_tags->model, (uint)ModelBlock);
    EXPECT_EQ(xml_tags->parser, nullptr);
    EXPECT_EQ(xml_tags->attrChecker, nullptr);

    XmlTags = 1;
    // The name plays no part here: a built-in, a wrong-case spelling and an unknown name all get
    // the same record, and the tag_p already on the node is overwritten.
    for (const char *name : {"table", "TABLE", "nosuch", "x:y"}) {
        SCOPED_TRACE(name);
        Node *node = MakeNode(name, tag_p);
        EXPECT_EQ(FindTag(node), 1);
        EXPECT_EQ(node->tag, xml_tags);
    }
    Node *nameless = MakeNode(nullptr);
    EXPECT_EQ(FindTag(nameless), 1);
    EXPECT_EQ(nameless->tag, xml_tags);

    // The switch takes effect at the next lookup without rebuilding anything, and the built-in
    // entry for "table" is still the one tag_table points to.
    XmlTags = 0;
    Node *table = MakeNode("table");
    EXPECT_EQ(FindTag(table), 1);
    EXPECT_EQ(table->tag, tag_table);
}

TEST_F(TagsTest, FindParserLooksByNameEvenWithXmlTags)
{
    // The expectations are the same in both rounds. The nodes carry no tag, so the parser can come
    // from nothing but the name, and XmlTags must not divert the lookup to xml_tags, whose parser
    // is null.
    for (int xml : {0, 1}) {
        SCOPED_TRACE(xml);
        XmlTags = xml;
        EXPECT_EQ(FindParser(MakeNode("table")), ParseTableTag);
        EXPECT_EQ(FindParser(MakeNode("pre")), ParsePre);
        EXPECT_EQ(FindParser(MakeNode("textarea")), ParseText);
        EXPECT_EQ(FindParser(MakeNode("PRE")), nullptr);
        EXPECT_EQ(FindParser(MakeNode("nosuch")), nullptr);
        EXPECT_EQ(FindParser(MakeNode(nullptr)), nullptr);
    }
    XmlTags = 0;
    DefineTag(8, "verbatim");
    EXPECT_EQ(FindParser(MakeNode("verbatim")), ParsePre);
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
    // Collecting the pointers shows that each name has a record of its own: two names sharing one
    // would leave the set smaller than the list.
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
        DefineTag(4, name);

    // Positions are sorted and not names, since the tie-break needs to know which name was
    // installed later. The bucket decides first: "b" (98) comes before "p" (112) although "p" is
    // installed earlier. Within one bucket the higher index wins.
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
    // The table is filled inside the test because the fixture rebuilds the dictionary for each
    // one; pointers read before InitTags would belong to records that are gone.
    const Cached cached[] = {
        {tag_html, "html"},         {tag_head, "head"},         {tag_body, "body"},
        {tag_frameset, "frameset"}, {tag_frame, "frame"},       {tag_iframe, "iframe"},
        {tag_noframes, "noframes"}, {tag_meta, "meta"},         {tag_title, "title"},
        {tag_base, "base"},         {tag_hr, "hr"},             {tag_pre, "pre"},
        {tag_listing, "listing"},   {tag_h1, "h1"},             {tag_h2, "h2"},
        {tag_p, "p"},               {tag_ul, "ul"},             {tag_ol, "ol"},
        {tag_dir, "dir"},           {tag_li, "li"},             {tag_dl, "dl"},
        {tag_dt, "dt"},             {tag_dd, "dd"},             {tag_td, "td"},
        {tag_th, "th"},             {tag_tr, "tr"},             {tag_col, "col"},
        {tag_br, "br"},             {tag_a, "a"},               {tag_link, "link"},
        {tag_b, "b"},               {tag_i, "i"},               {tag_strong, "strong"},
        {tag_em, "em"},             {tag_big, "big"},           {tag_small, "small"},
        {tag_param, "param"},       {tag_option, "option"},     {tag_optgroup, "optgroup"},
        {tag_img, "img"},           {tag_map, "map"},           {tag_area, "area"},
        {tag_nobr, "nobr"},         {tag_wbr, "wbr"},           {tag_font, "font"},
        {tag_spacer, "spacer"},     {tag_layer, "layer"},       {tag_center, "center"},
        {tag_style, "style"},       {tag_script, "script"},     {tag_noscript, "noscript"},
        {tag_table, "table"},       {tag_caption, "caption"},   {tag_form, "form"},
        {tag_textarea, "textarea"}, {tag_blockquote, "blockquote"}, {tag_applet, "applet"},
        {tag_object, "object"},     {tag_div, "div"},           {tag_span, "span"},
        {tag_input, "input"},       {tag_q, "q"},
    };
    static_assert(std::size(cached) == 62);
    for (const Cached &c : cached) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.def, nullptr);
        EXPECT_STREQ(c.def->name, c.name);
        // Comparing pointers matters more than comparing names: code tests node->tag == tag_script
        // and the like, which a separate record with the same name would fail.
        EXPECT_EQ(Entry(c.name), c.def);
    }
}

// ---- user-defined tags ----

TEST_F(TagsTest, DefineTagEntersEachKind)
{
    // The kinds 1, 2, 4 and 8 declare empty, inline, block and preformatted tags. Two results are
    // easy to miss: an empty tag gets ParseBlock, not ParseEmpty, and a preformatted one has the
    // same model as a block tag and differs just in its parser.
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
        // The name must be unknown beforehand, so that the entry checked below is one DefineTag
        // created.
        ASSERT_EQ(Entry(k.name), nullptr);
        DefineTag(k.kind, k.name);
        TagDef *def = Entry(k.name);
        ASSERT_NE(def, nullptr);
        EXPECT_STREQ(def->name, k.name);
        EXPECT_EQ(def->versions, 0x1C0u);
        EXPECT_EQ(def->model, k.model);
        EXPECT_EQ(def->parser, k.parser);
        EXPECT_EQ(def->attrChecker, nullptr);
    }
    // The same models as plain numbers: ModelNoIndent and ModelNew together make 0x140000, and the
    // kind adds 0x1, 0x10 or 0x8.
    EXPECT_EQ(Entry("myempty")->model, 0x140001u);
    EXPECT_EQ(Entry("myinline")->model, 0x140010u);
    EXPECT_EQ(Entry("mypre")->model, 0x140008u);

    // The dictionary keeps its own copy of the name.
    char name[] = "o:p";
    DefineTag(2, name);
    // The caller's buffer now reads "x:p". Had the entry kept a pointer to it, its name would have
    // changed along with the buffer.
    name[0] = 'x';
    EXPECT_NE(Entry("o:p"), nullptr);
    EXPECT_EQ(Entry("x:p"), nullptr);
}

TEST_F(TagsTest, DefineTagIgnoresOtherKinds)
{
    // The kind is a single value and not a set of bits: 3 does not mean 1 and 2 together, nor 5
    // mean 1 and 4. Such a call neither creates an entry nor touches an existing one.
    for (int kind : {0, 3, 5, 16, -1}) {
        SCOPED_TRACE(kind);
        DefineTag(kind, "ghost");
        EXPECT_EQ(Entry("ghost"), nullptr);
        DefineTag(kind, "p");
        EXPECT_EQ(tag_p->versions, 0xc1fu);
        EXPECT_EQ(tag_p->model, 0x8008u);
    }
}

TEST_F(TagsTest, RedefiningABuiltinKeepsItsModelBits)
{
    TagDef *p = tag_p;
    DefineTag(2, "p");
    EXPECT_EQ(Entry("p"), p); // the same record, so the cached pointer stays right
    // The model is merged and the other fields are replaced. For "p", 0x8008 gains 0x10 for inline
    // and 0x140000 for the two common bits, which makes 0x148018; versions, parser and checker
    // keep nothing of the built-in row.
    EXPECT_EQ(p->model, ModelBlock | ModelOptEnd | ModelInline | ModelNoIndent | ModelNew);
    EXPECT_EQ(p->versions, 0x1C0u);
    EXPECT_EQ(p->parser, ParseInline);
    EXPECT_EQ(p->attrChecker, nullptr);

    // The checker goes, the parser follows the kind.
    DefineTag(4, "img");
    // Declaring "img" as a block tag leaves its empty, inline and image bits set, so the result is
    // 0x150019 and the element counts as empty and block at once.
    EXPECT_EQ(tag_img->model, 0x10011u | 0x140008u);
    EXPECT_EQ(tag_img->parser, ParseBlock);
    EXPECT_EQ(tag_img->attrChecker, nullptr);
    EXPECT_EQ(tag_img->versions, 0x1C0u);

    // A user tag declared twice gathers both models and keeps the later parser.
    DefineTag(2, "twice");
    DefineTag(8, "twice");
    TagDef *twice = Entry("twice");
    ASSERT_NE(twice, nullptr);
    // 0x140010 from the inline declaration joined with 0x140008 from the preformatted one.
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
    DefineTag(1, "e1");
    DefineTag(1, "e2");
    DefineTag(2, "i1");
    DefineTag(2, "i2");
    DefineTag(2, "o:p");
    DefineTag(4, "b1");
    DefineTag(4, "b2");
    DefineTag(8, "v1");
    DefineTag(8, "v2");
    // Built-ins with the vendor bits never count, even when declared again.
    DefineTag(2, "blink");
    // The exclusion is seen here for kinds 1 and 2. The block walk is different:
    // DictionaryHoldsExactlyTheBuiltinNamesInHashOrder declares these three as kind 4 and expects
    // them in the list.
    DefineTag(2, "nobr");
    DefineTag(2, "wbr");
    DefineTag(1, "wbr");
    // A declared built-in does count; hr stays empty and block and becomes pre.
    DefineTag(2, "em");
    DefineTag(8, "hr");

    // Sorted, so a name listed twice shows.
    using List = std::vector<std::string>;
    // "hr" starts as empty and block, keeps both bits when redeclared and gains ParsePre. It is
    // therefore listed as empty and as preformatted, but not as block: v1 and b1 have equal
    // models, so the parser is what separates kind 8 from kind 4.
    EXPECT_EQ(SortedWalk(1), (List{"e1", "e2", "hr"}));
    EXPECT_EQ(SortedWalk(2), (List{"em", "i1", "i2", "o:p"}));
    EXPECT_EQ(SortedWalk(4), (List{"b1", "b2"}));
    EXPECT_EQ(SortedWalk(8), (List{"hr", "v1", "v2"}));

    // The walk accepts the same four kinds as DefineTag; 3 does not list the empty and inline tags
    // together.
    for (int kind : {0, 3, 16}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(Walk(kind).empty());
    }
}

TEST_F(TagsTest, WalkEndsWithNullAndNeedsAResetToStartAgain)
{
    DefineTag(2, "alpha");
    DefineTag(2, "beta");
    DefineTag(4, "gamma");

    ResetDefinedTagSearch();
    std::vector<std::string> first;
    while (const char *name = FindNextDefinedTag(2))
        first.emplace_back(name);
    ASSERT_EQ(first.size(), 2u);
    // Once exhausted, the walk stays so. The position is common to all kinds, so asking for block
    // tags does not find "gamma" until the reset below.
    EXPECT_EQ(FindNextDefinedTag(2), nullptr);
    EXPECT_EQ(FindNextDefinedTag(4), nullptr);

    ResetDefinedTagSearch();
    std::vector<std::string> again;
    while (const char *name = FindNextDefinedTag(2))
        again.emplace_back(name);
    EXPECT_EQ(again, first);

    ResetDefinedTagSearch();
    const char *block = FindNextDefinedTag(4);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "gamma");
    EXPECT_EQ(FindNextDefinedTag(4), nullptr);
}

// Names come out by bucket, and the bucket of a byte of 128 or more is reckoned with
// the byte as a negative number: reckoned unsigned, these would come out as
// "x\xff", "foo", "zz", "\xc0b", "caf\xe9".
TEST_F(TagsTest, WalkFollowsSignedByteBuckets)
{
    // The literal "\xc0" "b" is split because a hex escape takes in as many hex digits as follow,
    // and "b" is one.
    for (const char *name : {"zz", "foo", "\xc0" "b", "x\xff", "caf\xe9"})
        DefineTag(2, name);
    // The buckets in this order are 98, 149, 155, 186 and 334. For "\xc0" "b" the sum is 31 * -64
    // + 98 = -1886, which wraps to 4294965410 and leaves 155.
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
    // "ach" hashes to ((97 * 31 + 99) * 31) + 104 = 96390, exactly 270 * 357. "acg" is one less,
    // so it falls at the other end of the table.
    ASSERT_EQ(ReferenceBucket("ach"), 0u);
    ASSERT_EQ(ReferenceBucket("acg"), 356u);
    // The tags are declared in the reverse of bucket order, so a walk that followed the order of
    // declaration would fail. An error of one at either end of the scan would lose "ach" or "acg".
    DefineTag(4, "acg");
    DefineTag(4, "foo");
    DefineTag(4, "ach");
    EXPECT_EQ(Walk(4), (std::vector<std::string>{"ach", "foo", "acg"}));
}

// ---- version choice ----

// Declaring names and looking them up takes constant work per name however many are
// declared: four times the names cost at most about four times the slots looked at
// (chains of the 357 buckets alone would make it sixteen times). The listing still
// comes in bucket order, newest first within a bucket.
TEST_F(TagsTest, ManyDeclaredNamesCostLinearWork)
{
    auto name = [](int i) {
        char buf[16];
        snprintf(buf, sizeof buf, "t%d", i);
        return std::string(buf);
    };
    // Each measurement starts from a fresh dictionary, so the second does not pay for the names of
    // the first.
    auto work = [&](int count) {
        FreeTags();
        InitTags();
        // TagProbes is a running total, so the work is the difference between two readings. The
        // first is taken after InitTags, which keeps the built-ins' installation out of the count.
        uint64_t before = TagProbes;
        for (int i = 0; i < count; ++i)
            DefineTag(2, name(i).c_str());
        int found = 0;
        for (int i = 0; i < count; ++i)
            found += FindTag(MakeNode(name(i).c_str()));
        // This has to be EXPECT: a failing ASSERT returns without a value, which a lambda that
        // returns a count does not allow.
        EXPECT_EQ(found, count);
        return TagProbes - before;
    };
    uint64_t small = work(20000);
    uint64_t large = work(80000);
    // Counting slots and not time makes the result independent of the machine. The factor 5 leaves
    // some room above the ideal 4 and stays well below quadratic growth.
    EXPECT_LE(large, small * 5) << small << " slots for 20000 names, " << large << " for 80000";

    std::vector<std::string> listed;
    // The dictionary still holds the 80000 names of the last call to work, so that call must stay
    // the final one. Walk would give up after 1001 names.
    ResetDefinedTagSearch();
    while (const char *name = FindNextDefinedTag(2))
        listed.emplace_back(name);
    ASSERT_EQ(listed.size(), 80000u);
    for (size_t i = 1; i < listed.size(); ++i) {
        uint a = ReferenceBucket(listed[i - 1]), b = ReferenceBucket(listed[i]);
        ASSERT_LE(a, b) << listed[i - 1] << " before " << listed[i];
        // Dropping the leading "t" gives the number of the name, and names were declared in rising
        // order, so a larger number means a later declaration.
        if (a == b) { // the later declaration stands first in its chain
            ASSERT_GT(std::stoi(listed[i - 1].substr(1)), std::stoi(listed[i].substr(1)));
        }
    }
}

TEST_F(TagsTest, HTMLVersionTakesTheFirstMatch)
{
    // The ways XML can be involved: Out sets XmlOut, Tags sets XmlTags and Xhtml sets the lexer's
    // isXhtml. They are tried one at a time, since each reaches HTMLVersion by a different route.
    enum Xml { None, Out, Tags, Xhtml };
    // An expected value of 0 means that no version fits. The mask 0x1e shows how the choice moves
    // on: plain HTML stops at HTML 3.2, while any XML setting passes over it to HTML 4.0 strict.
    // With 0x10 alone just the frameset version remains.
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
        // A value-initialised lexer without input is enough here; versions and isXhtml are the
        // fields the test supplies, and the rest of the decision comes from the two globals.
        Lexer lx{};
        lx.versions = c.versions;
        lx.isXhtml = c.xml == Xhtml;
        // Both globals are assigned in each round, so a setting from one case cannot carry over
        // into the next.
        XmlOut = c.xml == Out;
        XmlTags = c.xml == Tags;
        EXPECT_EQ(HTMLVersion(&lx), c.expected);
    }
    XmlOut = 0;
    XmlTags = 0;
}

} // namespace
