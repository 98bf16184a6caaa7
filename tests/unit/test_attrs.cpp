// test_attrs.cpp - the attribute dictionary, the value and element checks (repairs,
// messages, findings, version narrowing), the repair of repeated attributes and the
// anchor list. Elements are built by hand as the tokenizer would build them.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// An attribute in source order; a null value means the attribute has none.
struct Attr {
    // Kept exactly as spelled, case included: FindAttribute and GetAttrByName both tell "SRC" from
    // "src", and some tests rely on that.
    const char *name;
    const char *value;
};

// Every test works on one document record (lx) over the default settings; a test that
// needs another setting changes the document's copy, lx->opt.
class AttrTest : public WithDictionaries {
protected:
    // The base goes first because TestLexer copies opt at the call. A document made before
    // InitOptions would start on settings that are not yet filled in.
    void SetUp() override
    {
        WithDictionaries::SetUp();
        lx = TestLexer();
    }

    // The nodes go before the base runs, since FreeNode needs lx and the base's TearDown frees
    // that lexer along with its anchors.
    void TearDown() override
    {
        for (Node *n : nodes)
            FreeNode(lx, n);
        WithDictionaries::TearDown();
    }

    // The alternative text belongs to the run's settings; the document borrows it.
    void SetAltText(const char *text)
    {
        // The old text is released here so that a second call in one test does not leak the first
        // one.
        MemFree(opt.alt_text);
        opt.alt_text = wstrdup(text);
        // Both settings records now hold the same pointer, and opt is the owner. Releasing it
        // through lx->opt as well would free it twice.
        lx->opt.alt_text = opt.alt_text;
    }

    // A start tag with its attributes, listed newest first as the tokenizer leaves them.
    Node *Element(const char *name, std::initializer_list<Attr> attrs = {})
    {
        Node *node = NewNode();
        node->type = StartTag;
        node->name = wstrdup(name);
        // The tag entry is looked up by the name just set, so this step has to follow it. The
        // checks depend on the entry to tell known elements such as p from unknown ones such as
        // blah.
        FindTag(lx, node);
        for (const Attr &a : attrs) {
            AttrValue *av = NewAttributeEx(a.name, a.value);
            av->quoteChar = '"';
            // Null for a name the dictionary lacks, such as "foo". The attribute still joins the
            // list, which is how the tests reach the report of unknown attributes.
            av->definition = FindAttribute(lx, av);
            // Each attribute is put in front of the earlier ones, so {src, alt} ends up as alt,
            // then src. Attrs undoes this reversal when it prints.
            av->next = node->attributes;
            node->attributes = av;
        }
        // The fixture owns the node from here on. A test may strip its attributes but must not
        // free the node, or TearDown would free it a second time.
        nodes.push_back(node);
        return node;
    }

    // Puts a server-section pseudo-attribute at the head of the list.
    static void AddAspAttribute(Node *node)
    {
        // No name is given, which is what sets this attribute apart: searches by name pass over it
        // and Attrs shows it as <%%>.
        AttrValue *av = NewAttribute();
        av->aspNode = NewNode();
        av->aspNode->type = AspNode;
        av->next = node->attributes;
        node->attributes = av;
    }

    // The element's attributes in source order (the reverse of the list), as
    // name="value" or a bare name for a missing value.
    static std::string Attrs(Node *node)
    {
        // Each part is inserted at the front, so a list of SRC, then src, comes out as src, then
        // SRC. An attribute appended at the tail of the list is therefore printed first.
        std::vector<std::string> parts;
        for (AttrValue *av = node->attributes; av; av = av->next) {
            std::string s = av->name ? av->name : "<%%>";
            // An empty value is printed as name="" and a missing one as the bare name, so the two
            // stay distinct in the expected texts.
            if (av->value)
                s += "=\"" + std::string(av->value) + "\"";
            parts.insert(parts.begin(), s);
        }
        std::string out;
        for (const std::string &p : parts)
            out += (out.empty() ? "" : " ") + p;
        return out;
    }

    // Null means either that the attribute is absent or that it is there without a value. Tests
    // that must tell these apart ask GetAttrByName instead.
    static const char *Value(Node *node, const char *name)
    {
        AttrValue *av = GetAttrByName(node, name);
        return av ? av->value : nullptr;
    }

    // The messages so far, without their "line 1 column 1 - " prefix; the stream is
    // emptied.
    std::vector<std::string> Messages()
    {
        // Take moves the reading point forward, so each call returns only what was reported since
        // the one before. Tests also call Messages just to drop reports they do not judge.
        std::string text = report.Take();

        std::vector<std::string> lines;
        const std::string prefix = "line 1 column 1 - ";
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            std::string line = text.substr(start, end - start);
            EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
            // A line shorter than the prefix is kept whole, because substr throws when its start
            // lies past the end. The failed expectation above has already reported it.
            lines.push_back(line.size() >= prefix.size() ? line.substr(prefix.size()) : line);
            // With no closing newline, find gives npos: substr has then taken the rest of the
            // text, and start is set to the end so that the loop stops.
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    using Lines = std::vector<std::string>;

    AttributeDef *Lookup(const char *name)
    {
        // A throwaway record with only the name filled in and all else zero. The const_cast is
        // there because the field is a plain char pointer, and a null name is passed through as it
        // is.
        AttrValue av{};
        av.name = const_cast<char *>(name);
        return FindAttribute(lx, &av);
    }

    // Made through TestLexer, so the base fixture frees it and no test has to.
    Lexer *lx = nullptr;
    // Filled by Element alone. Nodes made in any other way, such as the owners in
    // ManyAnchorsStayFast, are not freed from here.
    std::vector<Node *> nodes;
};

// ---- the dictionary ----

TEST_F(AttrTest, DictionaryHoldsTheRowsWithTheirVersionsAndCheckers)
{
    // The exact number of rows, so that adding or losing one fails here even when the row is not
    // in the table below.
    EXPECT_EQ(AttributeCount(), 153u);

    // One or two rows of every version group, and the rows whose checker is easy to
    // get wrong.
    struct Row {
        const char *name;
        // Compared as a whole mask, so a bit too many fails just like a bit too few.
        uint versions;
        // Null for a row whose value is not checked. The pointer itself is compared, so a row with
        // a similar but wrong checker is caught.
        AttrCheck *checker;
    } rows[] = {
        {"abbr", 0x1C, nullptr},          {"charoff", 0x1C, CheckLength},
        {"valuetype", 0x1C, CheckVType},  {"id", 0x1C, CheckId},
        {"accept", 0xC1F, nullptr},       {"usemap", 0xC1F, CheckBool},
        {"border", 0xC1F, CheckBool},     {"xmlns", 0xC1F, nullptr},
        {"name", 0xC1F, CheckName},       {"wrap", 0x40, nullptr},
        {"alink", 0x1B, CheckColor},      {"vspace", 0x1B, CheckNumber},
        {"bgproperties", 0x1C0, nullptr}, {"showgridy", 0x1C0, CheckBool},
        {"bordercolor", 0x80, CheckColor}, {"ondatasetcomplete", 0x80, CheckScript},
        {"topmargin", 0x80, CheckNumber}, {"cellpadding", 0x1E, CheckLength},
        {"valign", 0x1E, CheckValign},    {"cols", 0x18, nullptr},
        {"scrolling", 0x18, CheckScroll}, {"noresize", 0x10, CheckBool},
        {"object", 0x08, nullptr},        {"onblur", 0x41C, CheckScript},
        {"onfocus", 0x41C, CheckScript},  {"xml:lang", 0x20, nullptr},
        {"xml:space", 0x20, nullptr},     {"rbspan", 0x400, CheckNumber},
    };
    for (const Row &r : rows) {
        AttributeDef *def = Lookup(r.name);
        // An ASSERT, because the lines after it read through def and a missing row would otherwise
        // crash the run instead of naming the row.
        ASSERT_NE(def, nullptr) << r.name;
        EXPECT_STREQ(def->name, r.name);
        EXPECT_EQ(def->versions, r.versions) << r.name;
        EXPECT_EQ(def->checker, r.checker) << r.name;
    }

    // Names are matched exactly: the tokenizer lower-cases them outside XML.
    EXPECT_EQ(Lookup("HREF"), nullptr);
    EXPECT_EQ(Lookup("nosuch"), nullptr);
    // A null name and a null attribute both count as not found, so callers may look up a nameless
    // server-section attribute without a test of their own.
    EXPECT_EQ(Lookup(nullptr), nullptr);
    EXPECT_EQ(FindAttribute(lx, nullptr), nullptr);
}

TEST_F(AttrTest, WellKnownEntriesAndFlags)
{
    // The leading :: is needed: inside the fixture, plain Attrs means the static helper that
    // prints an element's attributes, which hides the global function.
    const AttrDictionary &dict = ::Attrs();
    struct {
        AttributeDef *def;
        const char *name;
    } known[] = {
        {dict.href, "href"},         {dict.src, "src"},         {dict.id, "id"},
        {dict.name, "name"},         {dict.summary, "summary"}, {dict.alt, "alt"},
        {dict.longdesc, "longdesc"}, {dict.usemap, "usemap"},   {dict.ismap, "ismap"},
        {dict.language, "language"}, {dict.type, "type"},       {dict.title, "title"},
        {dict.xmlns, "xmlns"},       {dict.datafld, "datafld"}, {dict.value, "value"},
        {dict.content, "content"},   {dict.width, "width"},     {dict.height, "height"},
    };
    for (auto &k : known) {
        ASSERT_NE(k.def, nullptr) << k.name;
        // Pointers are compared, not names: the named members must be the very entries that a
        // lookup returns, since code may compare an attribute's definition with them directly.
        EXPECT_EQ(k.def, Lookup(k.name));
    }

    EXPECT_TRUE(dict.alt->noWrap);
    EXPECT_TRUE(dict.value->noWrap);
    EXPECT_TRUE(dict.content->noWrap);
    EXPECT_FALSE(dict.title->noWrap);
    EXPECT_FALSE(dict.href->literal);

    EXPECT_TRUE(IsUrl(lx, "href"));
    EXPECT_TRUE(IsUrl(lx, "lowsrc"));
    // Although its value is a reference, usemap carries CheckBool in the dictionary, as the table
    // in the test above shows, so it does not count as a URL.
    EXPECT_FALSE(IsUrl(lx, "usemap"));
    EXPECT_FALSE(IsUrl(lx, "HREF"));
    EXPECT_TRUE(IsScript(lx, "onclick"));
    EXPECT_TRUE(IsScript(lx, "onrowexit"));
    EXPECT_FALSE(IsScript(lx, "language"));
    EXPECT_TRUE(IsBool(lx, "nowrap"));
    EXPECT_FALSE(IsBool(lx, "nosuch"));
    // A null name is simply not a boolean attribute, as is an unknown one.
    EXPECT_FALSE(IsBool(lx, nullptr));

    AttrValue *av = NewAttributeEx("checked", nullptr);
    EXPECT_FALSE(IsBoolAttribute(av)); // by definition, which is not set yet
    av->definition = FindAttribute(lx, av);
    EXPECT_TRUE(IsBoolAttribute(av));
    // This attribute was never put on an element, so TearDown does not reach it and it is freed by
    // hand.
    FreeAttribute(av);
}

// The dictionary is one for every document and is not changed by their use of it; the
// anchors belong to the document that registered them, and go with its FreeAnchors alone.
TEST_F(AttrTest, OneDictionaryForAllDocumentsAndAnchorsPerDocument)
{
    // The address is kept so that the comparisons below can show that a second document does not
    // bring a second dictionary.
    const AttrDictionary *dict = &::Attrs();
    EXPECT_EQ(&::Attrs(), dict);
    Lexer *other = TestLexer();
    AttrValue av{};
    av.name = const_cast<char *>("href");
    EXPECT_EQ(FindAttribute(lx, &av), dict->href);
    EXPECT_EQ(FindAttribute(other, &av), dict->href);

    Node *a = Element("a");
    Node *b = Element("a");
    AddAnchor(lx, "x", a);
    EXPECT_EQ(GetNodeByAnchor(other, "x"), nullptr);
    // Registered as "X" but found below as "x": anchor names are looked up without regard to case,
    // within one document.
    AddAnchor(other, "X", b); // no clash with the first document's name
    EXPECT_EQ(GetNodeByAnchor(lx, "x"), a);
    EXPECT_EQ(GetNodeByAnchor(other, "x"), b);

    // The fixture's TearDown calls FreeAnchors again for both documents, so freeing an already
    // empty list has to be harmless.
    FreeAnchors(lx);
    EXPECT_FALSE(AnchorsHeld(lx));
    EXPECT_EQ(GetNodeByAnchor(lx, "x"), nullptr);
    EXPECT_TRUE(AnchorsHeld(other));
    EXPECT_EQ(GetNodeByAnchor(other, "x"), b);
    FreeAnchors(other);
    EXPECT_FALSE(AnchorsHeld(other));

    // Checked once more after both anchor lists are gone, to show that freeing them took nothing
    // from the shared dictionary.
    EXPECT_EQ(AttributeCount(), 153u);
    ASSERT_NE(dict->href, nullptr);
    EXPECT_TRUE(dict->alt->noWrap);
}

TEST_F(AttrTest, GetAndAddAttribute)
{
    // The list runs SRC, then src. A search that ignored case would stop at the first entry and
    // return b.png for "src".
    Node *img = Element("img", {{"src", "a.png"}, {"SRC", "b.png"}});
    EXPECT_STREQ(Value(img, "src"), "a.png");
    EXPECT_STREQ(Value(img, "SRC"), "b.png");
    EXPECT_EQ(GetAttrByName(img, "alt"), nullptr);

    AddAspAttribute(img); // a nameless pseudo-attribute is skipped by the search
    EXPECT_STREQ(Value(img, "src"), "a.png");

    // AddAttribute works at the other end from Element: it appends to the tail, and it fills in
    // the quote character and the definition itself, as the checks below show.
    AddAttribute(lx, img, "alt", "pic");
    AttrValue *tail = img->attributes;
    while (tail->next)
        tail = tail->next;
    EXPECT_STREQ(tail->name, "alt");
    EXPECT_STREQ(tail->value, "pic");
    EXPECT_EQ(tail->quoteChar, '"');
    EXPECT_EQ(tail->definition, ::Attrs().alt);
    // The tail is printed first: the added attribute comes before the source's ones.
    EXPECT_EQ(Attrs(img), "alt=\"pic\" src=\"a.png\" SRC=\"b.png\" <%%>");
}

// ---- CheckAttribute ----

TEST_F(AttrTest, UnknownAttributesAreReportedOnlyOnKnownStandardElements)
{
    // Being on a known standard element is what makes "foo" reportable here. The next calls change
    // one condition at a time and expect silence.
    CheckAttributes(lx, Element("p", {{"foo", "1"}}));
    EXPECT_EQ(Messages(), Lines{"Warning: unknown attribute \"foo\""});

    // a proprietary element, an unknown element, server sections, XML tags
    CheckAttributes(lx, Element("marquee", {{"foo", "1"}}));
    CheckAttributes(lx, Element("blah", {{"foo", "1"}}));
    Node *td = Element("td");
    AddAspAttribute(td);
    CheckAttributes(lx, td);
    // From here on the document is read as XML, so even the p that was reported at the start
    // passes without a word.
    lx->opt.XmlTags = 1;
    CheckAttributes(lx, Element("p", {{"foo", "1"}}));
    EXPECT_EQ(Messages(), Lines{});
    // Messages empties the stream but not the counter, so this is the one warning from the first
    // paragraph. The four elements after it added none.
    EXPECT_EQ(lx->warnings, 1u);
    EXPECT_EQ(lx->versions, (uint)VersionAll);
}

TEST_F(AttrTest, XmlAttributesAreOutOfPlaceOnlyInHtmlAndNarrowNothing)
{
    CheckAttributes(lx, Element("p", {{"xml:lang", "en"}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <p> has XML attribute \"xml:lang\""});
    EXPECT_EQ(lx->versions, (uint)VersionAll);

    // XmlOut and XmlTags are tried one at a time, since either of them alone must make the xml:
    // attributes acceptable. That is why XmlOut is cleared before XmlTags is set.
    lx->opt.XmlOut = 1;
    CheckAttributes(lx, Element("p", {{"xml:space", "preserve"}}));
    lx->opt.XmlOut = 0;
    lx->opt.XmlTags = 1;
    CheckAttributes(lx, Element("p", {{"xml:space", "preserve"}}));
    EXPECT_EQ(Messages(), Lines{});
    EXPECT_EQ(lx->versions, (uint)VersionAll);
}

TEST_F(AttrTest, ProprietaryAttributes)
{
    // Without a checker it is reported; either way the document becomes proprietary.
    CheckAttributes(lx, Element("body", {{"bgproperties", "fixed"}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <body> proprietary attribute \"bgproperties\""});
    // An exact comparison: one such attribute leaves no standard version possible for the
    // document.
    EXPECT_EQ(lx->versions, (uint)VersionProprietary);

    // The check before has already narrowed the mask to the proprietary bits. Without the reset,
    // the second half would pass even if framespacing narrowed nothing.
    lx->versions = VersionAll;
    CheckAttributes(lx, Element("frameset", {{"framespacing", "0"}}));
    EXPECT_EQ(Messages(), Lines{});
    EXPECT_EQ(lx->versions, (uint)VersionProprietary);
}

TEST_F(AttrTest, VersionsNarrowByAttributeExceptTitleOnLinks)
{
    struct {
        const char *element;
        Attr attr;
        uint removed; // version bits that must go
        uint kept;    // version bits that must stay
    } cases[] = {
        {"p", {"title", "t"}, VersionHtml20 | VersionHtml32 | VersionXhtml11, VersionHtml40Strict},
        {"a", {"title", "t"}, 0, VersionAll},
        {"link", {"title", "t"}, 0, VersionAll},
        {"body", {"bgcolor", "red"}, VersionHtml40Strict | VersionXhtml11, VersionHtml32},
        {"iframe", {"frameborder", "0"}, VersionHtml40Loose | VersionHtml40Strict, VersionFrames},
        {"p", {"onclick", "f()"}, VersionHtml20 | VersionHtml32, VersionXhtml11},
        {"ruby", {"rbspan", "2"}, VersionHtml40Strict | VersionHtml20, VersionXhtml11},
        // a name on an anchor element is not XHTML 1.1; on a form control it is
        {"a", {"name", "n"}, VersionXhtml11, VersionHtml20},
        {"input", {"name", "n"}, 0, VersionAll},
    };
    for (auto &c : cases) {
        // Narrowing carries over from one element to the next within a document, so each row has
        // to start from the full mask to show the effect of its own attribute.
        lx->versions = VersionAll;
        CheckAttributes(lx, Element(c.element, {c.attr}));
        EXPECT_EQ(lx->versions & c.removed, 0u) << c.element << " " << c.attr.name;
        EXPECT_EQ(lx->versions & c.kept, c.kept) << c.element << " " << c.attr.name;
        // Held for every row: a standard attribute may rule out standard versions, but the
        // proprietary bits stay.
        EXPECT_EQ(lx->versions & VersionProprietary, (uint)VersionProprietary);
    }
    // Only the version mask is judged here, so anything the rows reported is dropped.
    Messages();
}

// ---- value checkers ----

TEST_F(AttrTest, Colours)
{
    struct {
        const char *value;
        // A hex value with a known name becomes that name, so #c0c0c0 turns into silver. Other hex
        // values get upper-case digits, so #1a2b3c turns into #1A2B3C. A bad value stays as
        // written.
        const char *after;
        bool bad;
    } cases[] = {
        {"#ff0000", "red", false},     {"Red", "red", false},       {"RED", "red", false},
        {"#c0c0c0", "silver", false},  {"aqua", "aqua", false},     {"#1a2b3c", "#1A2B3C", false},
        {"#ABCDEF", "#ABCDEF", false}, {"#12345", "#12345", true},  {"#1234567", "#1234567", true},
        {"1", "1", true},              {"chartreuse", "chartreuse", true},
        {"#12345g", "#12345g", true},  {"", "", true},
    };
    for (auto &c : cases) {
        Node *font = Element("font", {{"color", c.value}});
        CheckAttributes(lx, font);
        EXPECT_STREQ(Value(font, "color"), c.after) << c.value;
        // Starts empty, so a good colour must pass in silence even when its value was rewritten.
        Lines expected;
        if (c.bad)
            expected.push_back("Warning: <font> attribute \"color\" has invalid value \"" +
                               std::string(c.value) + "\"");
        EXPECT_EQ(Messages(), expected) << c.value;
    }

    // A missing value gets a message of its own, while the empty string in the table is reported
    // as an invalid value.
    CheckAttributes(lx, Element("body", {{"bgcolor", nullptr}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <body> attribute \"bgcolor\" lacks value"});
}

TEST_F(AttrTest, UriEscaping)
{
    struct {
        const char *value;
        // The two settings work independently. With fixUri 1 and fixBackslash 0, "a b\c" becomes
        // "a%20b\c": the space is escaped and the backslash is only reported.
        int fixUri, fixBackslash;
        const char *after;
        // In the order they are expected: the message about the backslash comes before the one
        // about escaping.
        Lines messages;
    } cases[] = {
        {"a b\\c", 1, 1, "a%20b/c",
         {"Warning: <a> converting backslash in URI to slash",
          "Warning: <a> escaping malformed URI reference"}},
        {"a b\\c", 0, 0, "a b\\c",
         {"Warning: <a> URI reference contains backslash. Typo?",
          "Warning: <a> improperly escaped URI reference"}},
        {"a b\\c", 1, 0, "a%20b\\c",
         {"Warning: <a> URI reference contains backslash. Typo?",
          "Warning: <a> escaping malformed URI reference"}},
        {"a\\b\\c", 0, 1, "a/b/c", {"Warning: <a> converting backslash in URI to slash"}},
        {"caf\xC3\xA9", 1, 1, "caf%C3%A9", {"Warning: <a> escaping malformed URI reference"}},
        {"caf\xC3\xA9", 0, 1, "caf\xC3\xA9", {"Warning: <a> improperly escaped URI reference"}},
        {"<x>\x7F\t~!", 1, 1, "%3Cx%3E%7F%09~!", {"Warning: <a> escaping malformed URI reference"}},
        {"http://example.org/a?b=c&d#e", 1, 1, "http://example.org/a?b=c&d#e", {}},
        {"", 1, 1, "", {}},
    };
    for (auto &c : cases) {
        lx->opt.FixUri = c.fixUri;
        lx->opt.FixBackslash = c.fixBackslash;
        // A clean address must leave this at 0, so the mark set by an earlier row has to be
        // cleared first.
        lx->badChars = 0;
        Node *a = Element("a", {{"href", c.value}});
        CheckAttributes(lx, a);
        EXPECT_STREQ(Value(a, "href"), c.after) << c.value;
        EXPECT_EQ(Messages(), c.messages) << c.value;
        // These are the characters in the table that need escaping, with \xC3 standing for the
        // first byte of the accented letter. A backslash is not among them, so "a\b\c" leaves no
        // finding. The finding is expected with fixUri off as well, when the value itself is left
        // alone.
        bool escaped = strpbrk(c.value, " <>\x7F\t\xC3") != nullptr;
        EXPECT_EQ(lx->badChars, escaped ? (uint)CharsInvalidUri : 0u) << c.value;
    }

    CheckAttributes(lx, Element("img", {{"src", nullptr}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <img> attribute \"src\" lacks value"});
}

TEST_F(AttrTest, LongUriIsEscapedWhole)
{
    // The spaces stand inside the address: spaces at its ends are trimmed, not escaped.
    std::string value = "a" + std::string(5000, ' ');
    // Each of its bytes is escaped by itself, giving %E2%82%AC.
    value += "\xE2\x82\xAC"; // a three-byte character
    Node *a = Element("a", {{"href", value.c_str()}});
    CheckAttributes(lx, a);
    std::string expected = "a";
    for (int i = 0; i < 5000; ++i)
        expected += "%20";
    expected += "%E2%82%AC";
    // The 5004 bytes grow to 1 + 5000 * 3 + 9 = 15010, so a result cut off or overrun along the
    // way would show up here.
    EXPECT_EQ(std::string(Value(a, "href")), expected);
    Messages();
}

TEST_F(AttrTest, LengthsAndNumbers)
{
    // A length starts with a digit and may go on with digits or percent signs, so "5%0%" passes
    // and "%5" does not. An empty height is bad while an empty colspan passes. One leading sign is
    // accepted for size on font, but not for size on input or for colspan.
    struct {
        const char *element;
        Attr attr;
        bool bad;
    } cases[] = {
        {"img", {"width", "50"}, false},   {"img", {"width", "50%"}, false},
        {"img", {"width", "5%0%"}, false}, {"img", {"width", "%5"}, true},
        {"img", {"width", "5px"}, true},   {"img", {"height", ""}, true},
        {"td", {"colspan", "12"}, false},  {"td", {"colspan", ""}, false},
        {"td", {"colspan", "1a"}, true},   {"td", {"colspan", "+1"}, true},
        {"font", {"size", "+1"}, false},   {"font", {"size", "-2"}, false},
        {"font", {"size", "3"}, false},    {"font", {"size", "++1"}, true},
        {"font", {"size", "1+"}, true},    {"input", {"size", "-2"}, true},
    };
    for (auto &c : cases) {
        CheckAttributes(lx, Element(c.element, {c.attr}));
        Lines expected;
        if (c.bad)
            expected.push_back("Warning: <" + std::string(c.element) + "> attribute \"" +
                               c.attr.name + "\" has invalid value \"" + c.attr.value + "\"");
        EXPECT_EQ(Messages(), expected) << c.element << " " << c.attr.name << "=" << c.attr.value;
    }

    // A missing value is reported for both kinds, even though an empty one is fine for colspan.
    CheckAttributes(lx, Element("img", {{"width", nullptr}}));
    CheckAttributes(lx, Element("td", {{"rowspan", nullptr}}));
    EXPECT_EQ(Messages(), (Lines{"Warning: <img> attribute \"width\" lacks value",
                                 "Warning: <td> attribute \"rowspan\" lacks value"}));
}

TEST_F(AttrTest, KeywordsWithAndWithoutLowerCasing)
{
    // The same attribute is judged by its element: align="middle" is good on img and bad on p, and
    // "justify" is the other way round.
    struct {
        const char *element;
        Attr attr;
        const char *lowered; // the value with lower-casing on; null when it is bad
    } cases[] = {
        {"form", {"method", "POST"}, "post"},
        {"form", {"method", "put"}, nullptr},
        {"br", {"clear", "ALL"}, "all"},
        {"br", {"clear", "both"}, nullptr},
        {"area", {"shape", "Circle"}, "circle"},
        {"th", {"scope", "ROWGROUP"}, "rowgroup"},
        {"param", {"valuetype", "Ref"}, "ref"},
        {"iframe", {"scrolling", "Auto"}, "auto"},
        {"p", {"dir", "RTL"}, "rtl"},
        {"p", {"dir", "up"}, nullptr},
        {"input", {"checked", "CHECKED"}, "checked"},
        {"p", {"align", "Justify"}, "justify"},
        {"p", {"align", "middle"}, nullptr},
        {"img", {"align", "Middle"}, "middle"},
        {"img", {"align", "LEFT"}, "left"},
        {"img", {"align", "justify"}, nullptr},
        {"td", {"valign", "Baseline"}, "baseline"},
        {"td", {"valign", "left"}, nullptr},
        {"a", {"target", "_Blank"}, "_Blank"}, // never lower-cased
        {"a", {"target", "frame1"}, "frame1"},
        {"a", {"target", "_new"}, nullptr},
        {"a", {"target", "1x"}, nullptr},
    };
    for (int lower = 0; lower <= 1; ++lower) {
        // With lower-casing off, "POST" must stay as written and still pass, which shows that the
        // keywords are compared without regard to case in both rounds.
        lx->opt.LowerLiterals = lower;
        for (auto &c : cases) {
            Node *node = Element(c.element, {c.attr});
            CheckAttributes(lx, node);
            // The value changes only when the setting is on and the keyword is good. In the other
            // cases the source text must survive, and a report quotes that text.
            const char *expectedValue = lower && c.lowered ? c.lowered : c.attr.value;
            EXPECT_STREQ(Value(node, c.attr.name), expectedValue) << c.attr.value;
            Lines expected;
            if (!c.lowered)
                expected.push_back("Warning: <" + std::string(c.element) + "> attribute \"" +
                                   c.attr.name + "\" has invalid value \"" + expectedValue +
                                   "\"");
            EXPECT_EQ(Messages(), expected) << c.element << " " << c.attr.value;
        }
    }

    CheckAttributes(lx, Element("form", {{"method", nullptr}}));
    CheckAttributes(lx, Element("p", {{"align", nullptr}}));
    CheckAttributes(lx, Element("input", {{"checked", nullptr}})); // a bare boolean is fine
    EXPECT_EQ(Messages(), (Lines{"Warning: <form> attribute \"method\" lacks value",
                                 "Warning: <p> attribute \"align\" lacks value"}));
}

TEST_F(AttrTest, ProprietaryAlignValuesNarrowToVendors)
{
    Node *img = Element("img", {{"align", "AbsMiddle"}});
    CheckAttributes(lx, img);
    // The value is lower-cased before it is reported, so the message below quotes "absmiddle" and
    // not the source's spelling.
    EXPECT_STREQ(Value(img, "align"), "absmiddle");
    EXPECT_EQ(Messages(), Lines{"Warning: <img> proprietary attribute value \"absmiddle\""});
    // The keyword is accepted with a warning, but it rules out every standard version, just as a
    // proprietary attribute does.
    EXPECT_EQ(lx->versions, (uint)VersionProprietary);
}

TEST_F(AttrTest, IdValues)
{
    // A good id starts with a letter and goes on with letters, digits, hyphens, dots, underscores
    // or colons. "1abc" and "_x" fail on their first character, "a b c" on its spaces.
    struct {
        const char *value;
        bool bad;
    } cases[] = {
        {"a", false}, {"a-b.c_d:e9", false}, {"1abc", true},
        {"a b c", true}, // reported once
        {"", true},      {"_x", true},
    };
    for (auto &c : cases) {
        Node *p = Element("p", {{"id", c.value}});
        CheckAttributes(lx, p);
        Lines expected;
        if (c.bad)
            expected.push_back("Warning: <p> attribute \"id\" has invalid value \"" +
                               std::string(c.value) + "\"");
        EXPECT_EQ(Messages(), expected) << c.value;
        // The values in the table all differ, so no row reports a clash with an earlier one. Even
        // the empty string is registered and found.
        EXPECT_EQ(GetNodeByAnchor(lx, c.value), p) << "registered even when bad: " << c.value;
    }

    CheckAttributes(lx, Element("p", {{"id", nullptr}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <p> attribute \"id\" lacks value"});
}

// ---- anchors ----

TEST_F(AttrTest, AnchorsClashWithoutRegardToCase)
{
    Node *a = Element("a", {{"id", "x"}});
    CheckAttributes(lx, a);
    Node *p = Element("p", {{"id", "X"}});
    CheckAttributes(lx, p);
    EXPECT_EQ(Messages(), Lines{"Warning: <p> Anchor \"X\" already defined"});
    // The clash is only reported. The first element keeps the name, and the message quotes the
    // later spelling, "X".
    EXPECT_EQ(GetNodeByAnchor(lx, "x"), a);

    // Names register only on anchor-bearing elements.
    Node *a2 = Element("a", {{"name", "n"}});
    CheckAnchor(lx, a2);
    CheckAnchor(lx, Element("a", {{"name", "N"}}));
    // A form control's name goes through the attribute checks without becoming an anchor, so "m"
    // must not be found below.
    Node *input = Element("input", {{"name", "m"}});
    CheckAttributes(lx, input);
    EXPECT_EQ(Messages(), Lines{"Warning: <a> Anchor \"N\" already defined"});
    EXPECT_EQ(GetNodeByAnchor(lx, "n"), a2);
    EXPECT_EQ(GetNodeByAnchor(lx, "m"), nullptr);
}

TEST_F(AttrTest, OneElementMayRegisterAName)
{
    // Two registrations of one name clash only when they come from different elements. Here id and
    // name belong to the same one, so there is no message.
    Node *a = Element("a", {{"id", "x"}, {"name", "x"}});
    CheckAnchor(lx, a);
    EXPECT_EQ(Messages(), Lines{});
    // AddAnchor returns the head of the whole list, not the new entry, so a test can add one more
    // anchor and then walk everything.
    Anchor *list = AddAnchor(lx, "end", a);
    int count = 0;
    for (Anchor *an = list; an; an = an->next)
        ++count;
    // The id, the name and "end": the second "x" gets an entry of its own although the name and
    // the owner are the same.
    EXPECT_EQ(count, 3);
}

TEST_F(AttrTest, FreeAttrsRemovesTheElementsAnchors)
{
    Node *a = Element("a", {{"id", "x"}, {"name", "y"}});
    CheckAnchor(lx, a);
    Messages(); // id and name differ
    // Makes sure that the anchors were there before, otherwise the null results after FreeAttrs
    // would prove nothing.
    ASSERT_EQ(GetNodeByAnchor(lx, "Y"), a);

    // Takes the attributes and, with them, each anchor that points at this element. The node
    // itself stays for TearDown to free.
    FreeAttrs(lx, a);
    EXPECT_EQ(GetNodeByAnchor(lx, "x"), nullptr);
    EXPECT_EQ(GetNodeByAnchor(lx, "y"), nullptr);

    // the names are free again
    Node *p = Element("p", {{"id", "x"}});
    CheckAttributes(lx, p);
    // If the old entry for "x" had been left behind, this paragraph would have drawn an "already
    // defined" warning.
    EXPECT_EQ(Messages(), Lines{});
    EXPECT_EQ(GetNodeByAnchor(lx, "X"), p);
}

TEST_F(AttrTest, AnchorListKeepsInsertionOrderAndTheFirstOwner)
{
    Node *n1 = Element("a"), *n2 = Element("a"), *n3 = Element("a");
    AddAnchor(lx, "a", n1);
    AddAnchor(lx, "b", n2);
    AddAnchor(lx, "c", n1);
    // A second owner for "b" under another spelling. It is stored in its place in the list, but
    // stays hidden behind n2 in lookups until n2's entry is gone.
    AddAnchor(lx, "B", n3);
    Anchor *list = AddAnchor(lx, "d", n3);

    std::string order;
    for (Anchor *an = list; an; an = an->next)
        order += an->name;
    EXPECT_EQ(order, "abcBd");
    EXPECT_EQ(GetNodeByAnchor(lx, "b"), n2);

    RemoveAnchorByNode(lx, n2);
    EXPECT_EQ(GetNodeByAnchor(lx, "b"), n3); // the next anchor of that name takes over
    // Takes both of n1's entries, "a" and "c", which do not stand next to each other in the list.
    RemoveAnchorByNode(lx, n1);
    EXPECT_EQ(GetNodeByAnchor(lx, "a"), nullptr);
    EXPECT_EQ(GetNodeByAnchor(lx, "c"), nullptr);

    order.clear();
    for (Anchor *an = AddAnchor(lx, "e", n2); an; an = an->next)
        order += an->name;
    // Of a, b, c, B and d, the removals leave B and d, still in their old order, and the new entry
    // goes at the end.
    EXPECT_EQ(order, "Bde");

    // Removing an element that owns no anchors must leave the list alone.
    RemoveAnchorByNode(lx, n1); // nothing left of it
    FreeAnchors(lx);
    EXPECT_EQ(GetNodeByAnchor(lx, "B"), nullptr);
    // Had FreeAnchors left its old head or tail in place, the new entry would not be the only one
    // in the list.
    EXPECT_EQ(AddAnchor(lx, "f", n1)->next, nullptr); // the list starts afresh
}

TEST_F(AttrTest, ManyAnchorsStayFast)
{
    constexpr int count = 100000;
    // Only the addresses of these nodes matter, as the owners of the anchors. They do not come
    // from NewNode and must not reach FreeNode.
    std::vector<Node> owners(count);
    char name[32];
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "id%d", i);
        // A lookup that fails is the worst case for a plain scan: over the whole loop it would
        // take about 100000 * 99999 / 2, or some five billion comparisons.
        ASSERT_EQ(GetNodeByAnchor(lx, name), nullptr);
        // The name buffer is overwritten on the next turn, so the lookups further down hold only
        // if each anchor keeps its own copy of the text.
        AddAnchor(lx, name, &owners[i]);
    }
    for (int i = 0; i < count; i += 2) {
        // Upper case on purpose, so that the quick lookup is also shown to ignore case.
        snprintf(name, sizeof name, "ID%d", i);
        ASSERT_EQ(GetNodeByAnchor(lx, name), &owners[i]);
        RemoveAnchorByNode(lx, &owners[i]);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A generous limit: it is there to catch work that grows with the square of the count, not to
    // measure small differences in speed.
    EXPECT_LT(seconds, 2.0);

    EXPECT_EQ(GetNodeByAnchor(lx, "id0"), nullptr);
    EXPECT_EQ(GetNodeByAnchor(lx, "id99999"), &owners[99999]);
    int left = 0;
    for (Anchor *an = AddAnchor(lx, "last", &owners[0]); an; an = an->next)
        ++left;
    // The 50000 odd-numbered anchors remain, and "last" makes 50001.
    EXPECT_EQ(left, count / 2 + 1);
    // Done here and not left to TearDown, because owners is gone once the test body ends and the
    // anchors must not outlive the nodes they point to.
    FreeAnchors(lx);
}

TEST_F(AttrTest, FixIdComparesIdAndName)
{
    CheckAnchor(lx, Element("a", {{"name", "x"}, {"id", "y"}}));
    // Equal id and name on the map raise nothing, so the single message below belongs to the
    // anchor element.
    CheckMap(lx, Element("map", {{"name", "m"}, {"id", "m"}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <a> id and name attribute value mismatch"});

    Node *a = Element("a", {{"name", "z"}});
    FixId(lx, a);
    // With HTML output, a lone name is left as it is. The same call adds an id only after XmlOut
    // is set.
    EXPECT_EQ(Attrs(a), "name=\"z\"");
    lx->opt.XmlOut = 1;
    FixId(lx, a);
    // The id is copied from the name and appended at the tail of the list, which is why it is
    // printed first.
    EXPECT_EQ(Attrs(a), "id=\"z\" name=\"z\"");
    EXPECT_EQ(Messages(), Lines{});
}

// ---- element checkers ----

TEST_F(AttrTest, ImageChecks)
{
    Node *img = Element("img", {{"src", "a.png"}});
    CheckIMG(lx, img);
    EXPECT_EQ(Messages(), Lines{"Warning: <img> lacks \"alt\" attribute"});
    EXPECT_EQ(lx->badAccess, (uint)AccessMissingImageAlt);
    // Without an alternative text in the settings the gap is reported, but nothing is added to the
    // element.
    EXPECT_EQ(Attrs(img), "src=\"a.png\"");

    SetAltText("picture");
    img = Element("img", {{"src", "a.png"}});
    CheckIMG(lx, img);
    EXPECT_EQ(Attrs(img), "alt=\"picture\" src=\"a.png\""); // printed before src
    Messages();

    // The two calls before this have left their finding, which would hide whether an empty alt
    // counts as missing.
    lx->badAccess = 0;
    // An empty alt is a present one, so only src is missed here. In the next call datafld takes
    // the place of src: that message goes away, and the proprietary attribute is reported instead.
    CheckIMG(lx, Element("img", {{"alt", ""}}));
    CheckIMG(lx, Element("img", {{"alt", ""}, {"datafld", "f"}}));
    EXPECT_EQ(Messages(), (Lines{"Warning: <img> lacks \"src\" attribute",
                                 "Warning: <img> proprietary attribute \"datafld\""}));
    EXPECT_EQ(lx->badAccess, 0u);
}

// An ismap without a usemap is the client-side image map report, which leaves the
// image-map finding.
TEST_F(AttrTest, ServerSideImageMap)
{
    CheckIMG(lx, Element("img", {{"src", "a"}, {"alt", "b"}, {"ismap", nullptr}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <img> should use client-side image map"});
    EXPECT_EQ(lx->badAccess, (uint)AccessMissingImageMap);

    // The finding from the first image has to go before the usemap case can be seen to add none.
    lx->badAccess = 0;
    CheckIMG(lx,
             Element("img", {{"src", "a"}, {"alt", "b"}, {"ismap", nullptr}, {"usemap", "#m"}}));
    EXPECT_EQ(Messages(), Lines{});
    EXPECT_EQ(lx->badAccess, 0u);

    // Not shown means no finding.
    lx->opt.ShowWarnings = 0;
    CheckIMG(lx, Element("img", {{"src", "a"}, {"alt", "b"}, {"ismap", nullptr}}));
    EXPECT_EQ(lx->badAccess, 0u);
}

TEST_F(AttrTest, ImageSizeIsNotHtml20)
{
    CheckIMG(lx, Element("img", {{"src", "a"}, {"alt", "b"}, {"width", "10"}}));
    EXPECT_EQ(lx->versions & VersionHtml20, 0u);

    // The width above has already taken out HTML 2.0, so height needs a full mask to prove that it
    // does the same by itself.
    lx->versions = VersionAll;
    CheckIMG(lx, Element("img", {{"src", "a"}, {"alt", "b"}, {"height", "10"}}));
    EXPECT_EQ(lx->versions & VersionHtml20, 0u);

    lx->versions = VersionAll;
    CheckAttributes(lx, Element("hr", {{"width", "10"}})); // width alone allows 2.0
    EXPECT_EQ(lx->versions, (uint)VersionAll);
    EXPECT_EQ(Messages(), Lines{});
}

TEST_F(AttrTest, AreaChecks)
{
    CheckAREA(lx, Element("area", {{"shape", "rect"}}));
    EXPECT_EQ(Messages(), (Lines{"Warning: <area> lacks \"alt\" attribute",
                                 "Warning: <area> lacks \"href\" attribute"}));
    // Two messages but one finding: the missing alt is an accessibility matter, the missing href
    // is not.
    EXPECT_EQ(lx->badAccess, (uint)AccessMissingLinkAlt);

    lx->badAccess = 0;
    CheckAREA(lx, Element("area", {{"alt", "x"}, {"href", "y"}}));
    EXPECT_EQ(Messages(), Lines{});
    EXPECT_EQ(lx->badAccess, 0u);
}

TEST_F(AttrTest, TableChecks)
{
    CheckTABLE(lx, Element("table"));
    EXPECT_EQ(Messages(), Lines{"Warning: <table> lacks \"summary\" attribute"});
    EXPECT_EQ(lx->badAccess, (uint)AccessMissingSummary);

    // Under these two document types no summary is asked for, so neither a message nor a finding
    // may appear.
    for (uint doctype : {(uint)VersionHtml20, (uint)VersionHtml32}) {
        lx->badAccess = 0;
        lx->doctypeVersion = doctype;
        CheckTABLE(lx, Element("table"));
        EXPECT_EQ(Messages(), Lines{});
        EXPECT_EQ(lx->badAccess, 0u);
    }
    // HTML 4.0 does ask for a summary, so here the silence comes from the attribute and not from
    // the document type.
    lx->doctypeVersion = VersionHtml40Loose;
    CheckTABLE(lx, Element("table", {{"summary", "s"}}));
    EXPECT_EQ(Messages(), Lines{});

    // border without value: "1" only for XML output
    Node *t = Element("table", {{"summary", "s"}, {"border", nullptr}});
    CheckTABLE(lx, t);
    // A null here means that the bare border was left without a value, since the attribute itself
    // is on the element.
    EXPECT_EQ(Value(t, "border"), nullptr);
    lx->opt.XmlOut = 1;
    t = Element("table", {{"summary", "s"}, {"border", nullptr}});
    CheckTABLE(lx, t);
    EXPECT_STREQ(Value(t, "border"), "1");

    lx->versions = VersionAll;
    CheckTABLE(lx, Element("table", {{"summary", "s"}, {"height", "5"}}));
    EXPECT_EQ(Messages(), Lines{"Warning: <table> proprietary attribute \"height\""});
    // Height on a table is proprietary and narrows the document to that alone, in contrast to
    // height on an image, which only rules out some versions.
    EXPECT_EQ(lx->versions, (uint)VersionProprietary);
}

TEST_F(AttrTest, ScriptTypeFromLanguage)
{
    struct {
        // The list does not own its elements, it only refers to them. Written straight into the
        // braces of cases, they live as long as cases does. A list stored from a temporary would
        // be left dangling.
        std::initializer_list<Attr> attrs;
        // JavaScript may carry a suffix, so "JavaScript1.2" gives text/javascript, but VBScript
        // has to match whole: "vbscript5" adds nothing. With no language at all, JavaScript is
        // assumed.
        const char *type; // null: none added
    } cases[] = {
        {{}, "text/javascript"},
        {{{"language", "JavaScript1.2"}}, "text/javascript"},
        {{{"language", "jscript"}}, "text/javascript"},
        {{{"language", "VBScript"}}, "text/vbscript"},
        {{{"language", "vbscript5"}}, nullptr},
        {{{"language", "tcl"}}, nullptr},
    };
    for (auto &c : cases) {
        Node *script = Element("script", c.attrs);
        CheckSCRIPT(lx, script);
        // The missing type is reported in every row, whether or not one could be worked out from
        // the language.
        EXPECT_EQ(Messages(), Lines{"Warning: <script> lacks \"type\" attribute"});
        if (c.type)
            EXPECT_STREQ(Value(script, "type"), c.type);
        else
            EXPECT_EQ(GetAttrByName(script, "type"), nullptr);
    }

    Node *script = Element("script", {{"type", "text/tcl"}, {"language", "JavaScript"}});
    CheckSCRIPT(lx, script);
    EXPECT_EQ(Messages(), Lines{});
    // A type that is present wins even when the language disagrees with it: nothing is changed and
    // nothing is reported.
    EXPECT_EQ(Attrs(script), "type=\"text/tcl\" language=\"JavaScript\"");
}

TEST_F(AttrTest, StyleAndLinkGetTheirType)
{
    Node *link = Element("link", {{"rel", "stylesheet"}, {"href", "s.css"}});
    CheckLINK(lx, link);
    EXPECT_STREQ(Value(link, "type"), "text/css");
    // The type is appended at the tail of the list and therefore comes out ahead of the source's
    // attributes.
    EXPECT_EQ(Attrs(link), "type=\"text/css\" rel=\"stylesheet\" href=\"s.css\"");

    Node *other = Element("link", {{"rel", "Stylesheet"}, {"href", "s.css"}});
    CheckLINK(lx, other); // compared exactly
    EXPECT_EQ(GetAttrByName(other, "type"), nullptr);
    // A stylesheet link that already has a type keeps it, even one other than text/css.
    Node *typed = Element("link", {{"rel", "stylesheet"}, {"type", "text/xsl"}});
    CheckLINK(lx, typed);
    EXPECT_STREQ(Value(typed, "type"), "text/xsl");

    Node *style = Element("style");
    CheckSTYLE(lx, style);
    EXPECT_STREQ(Value(style, "type"), "text/css");
    CheckSTYLE(lx, Element("style", {{"type", "text/css"}}));

    // Five elements were checked, and only the exact stylesheet link and the bare style are
    // reported. A link that is not taken for a stylesheet does not need a type.
    EXPECT_EQ(Messages(), (Lines{"Warning: <link> lacks \"type\" attribute",
                                 "Warning: <style> lacks \"type\" attribute"}));
}

TEST_F(AttrTest, MetaAndFormNeedTheirAttribute)
{
    // Each checker is called once without and once with the attribute it needs, so a single
    // message per pair shows that only the gap is reported.
    CheckMETA(lx, Element("meta", {{"name", "x"}}));
    CheckMETA(lx, Element("meta", {{"name", "x"}, {"content", "y"}}));
    CheckFORM(lx, Element("form", {{"method", "get"}}));
    CheckFORM(lx, Element("form", {{"action", "/go"}}));
    EXPECT_EQ(Messages(), (Lines{"Warning: <meta> lacks \"content\" attribute",
                                 "Warning: <form> lacks \"action\" attribute"}));
}

TEST_F(AttrTest, HtmlNamespaceTurnsOnXhtml)
{
    CheckHTML(lx, Element("html", {{"xmlns", "http://www.w3.org/1999/xhtml"}}));
    EXPECT_TRUE(lx->isXhtml);
    EXPECT_EQ(lx->opt.xHTML, 1);
    EXPECT_EQ(opt.xHTML, 0); // the document's setting, not the run's

    lx->opt.xHTML = 0;
    lx->isXhtml = false;
    // With HTML asked for, the document is still recognised as XHTML, but the setting that turns
    // on XHTML output must stay off.
    lx->opt.HtmlOut = 1;
    CheckHTML(lx, Element("html", {{"xmlns", "http://www.w3.org/1999/xhtml"}}));
    EXPECT_TRUE(lx->isXhtml);
    EXPECT_EQ(lx->opt.xHTML, 0);

    lx->opt.HtmlOut = 0;
    lx->isXhtml = false;
    // The namespace is compared with its case, so this spelling does not count. An xmlns without a
    // value and an html element without xmlns must be handled just as quietly.
    CheckHTML(lx, Element("html", {{"xmlns", "http://www.w3.org/1999/XHTML"}}));
    CheckHTML(lx, Element("html", {{"xmlns", nullptr}}));
    CheckHTML(lx, Element("html", {{"lang", "en"}}));
    EXPECT_FALSE(lx->isXhtml);
    EXPECT_EQ(lx->opt.xHTML, 0);
    EXPECT_EQ(Messages(), Lines{});
}

TEST_F(AttrTest, RuleAndCaptionAndCells)
{
    CheckHR(lx, Element("hr", {{"src", "line.gif"}}));
    // The message quotes the value of src, not the attribute's name.
    EXPECT_EQ(Messages(), Lines{"Warning: <hr> proprietary attribute value \"line.gif\""});

    struct {
        const char *align;
        // Left and right leave only HTML 4.0 loose and the proprietary bits, top and bottom drop
        // just HTML 2.0 and 3.2, and a bad value narrows nothing.
        uint versions; // after the check, from VersionAll
        bool bad;
    } captions[] = {
        {"left", VersionHtml40Loose | VersionProprietary, false},
        {"Right", VersionHtml40Loose | VersionProprietary, false},
        {"top", VersionAll & ~(VersionHtml20 | VersionHtml32), false},
        {"BOTTOM", VersionAll & ~(VersionHtml20 | VersionHtml32), false},
        {"center", VersionAll, true},
    };
    for (auto &c : captions) {
        lx->versions = VersionAll;
        CheckCaption(lx, Element("caption", {{"align", c.align}}));
        EXPECT_EQ(lx->versions, c.versions) << c.align;
        Lines expected;
        if (c.bad)
            expected.push_back("Warning: <caption> attribute \"align\" has invalid value \"" +
                               std::string(c.align) + "\"");
        EXPECT_EQ(Messages(), expected) << c.align;
    }

    lx->versions = VersionAll;
    CheckTableCell(lx, Element("td", {{"abbr", "x"}}));
    EXPECT_NE(lx->versions & VersionHtml40Strict, 0u);
    for (const char *attr : {"width", "height"}) {
        lx->versions = VersionAll;
        CheckTableCell(lx, Element("th", {{attr, "10"}}));
        // A size on a cell rules out the strict version and keeps the loose one, while abbr in the
        // check above leaves strict possible.
        EXPECT_EQ(lx->versions & VersionHtml40Strict, 0u) << attr;
        EXPECT_NE(lx->versions & VersionHtml40Loose, 0u) << attr;
    }
    EXPECT_EQ(Messages(), Lines{});
}

// ---- repeated attributes ----

TEST_F(AttrTest, RepeatedAttributes)
{
    struct {
        // keepLast decides only when the values are not joined: the first row has it set and still
        // ends up with both classes, "a b".
        int joinClasses, joinStyles, keepLast;
        std::initializer_list<Attr> attrs;
        // A class without a value joins as empty text, hence the leading space in " b". Styles get
        // "; " between them, or just a space when the first already ends in a semicolon. When the
        // first one is in braces, the second is put in braces too.
        const char *after;
        // One message for each repeat, so three classes make two. A drop quotes the value and the
        // spelling of the attribute that goes, so the kept "id" is reported as a dropped "ID".
        Lines messages;
    } cases[] = {
        {1, 1, 1, {{"class", "a"}, {"class", "b"}}, "class=\"a b\"",
         {"Warning: <p> joining values of repeated attribute \"class\""}},
        {0, 1, 0, {{"class", "a"}, {"class", "b"}}, "class=\"a\"",
         {"Warning: <p> dropping value \"b\" for repeated attribute \"class\""}},
        {0, 1, 1, {{"class", "a"}, {"class", "b"}}, "class=\"b\"",
         {"Warning: <p> dropping value \"a\" for repeated attribute \"class\""}},
        {1, 1, 1, {{"class", "a"}, {"class", "b"}, {"class", "c"}}, "class=\"a b c\"",
         {"Warning: <p> joining values of repeated attribute \"class\"",
          "Warning: <p> joining values of repeated attribute \"class\""}},
        {1, 1, 1, {{"class", nullptr}, {"class", "b"}}, "class=\" b\"",
         {"Warning: <p> joining values of repeated attribute \"class\""}},
        {0, 1, 1, {{"style", "color:red"}, {"style", "margin:0"}}, "style=\"color:red; margin:0\"",
         {"Warning: <p> joining values of repeated attribute \"style\""}},
        {0, 1, 1, {{"style", "color:red;"}, {"style", "margin:0"}}, "style=\"color:red; margin:0\"",
         {"Warning: <p> joining values of repeated attribute \"style\""}},
        {0, 1, 1, {{"style", "{color:red}"}, {"style", "margin:0"}},
         "style=\"{color:red} { margin:0 }\"",
         {"Warning: <p> joining values of repeated attribute \"style\""}},
        {0, 0, 0, {{"style", "a:1"}, {"style", "b:2"}}, "style=\"a:1\"",
         {"Warning: <p> dropping value \"b:2\" for repeated attribute \"style\""}},
        {0, 1, 0, {{"title", "x"}, {"title", "y"}, {"title", "z"}}, "title=\"x\"",
         {"Warning: <p> dropping value \"y\" for repeated attribute \"title\"",
          "Warning: <p> dropping value \"z\" for repeated attribute \"title\""}},
        {0, 1, 1, {{"title", "x"}, {"title", "y"}, {"title", "z"}}, "title=\"z\"",
         {"Warning: <p> dropping value \"x\" for repeated attribute \"title\"",
          "Warning: <p> dropping value \"y\" for repeated attribute \"title\""}},
        // names compare without case; the others keep their places
        {0, 1, 1, {{"lang", "en"}, {"ID", "a"}, {"dir", "ltr"}, {"id", "b"}},
         "lang=\"en\" dir=\"ltr\" id=\"b\"",
         {"Warning: <p> dropping value \"a\" for repeated attribute \"ID\""}},
        {0, 1, 0, {{"lang", "en"}, {"ID", "a"}, {"dir", "ltr"}, {"id", "b"}},
         "lang=\"en\" ID=\"a\" dir=\"ltr\"",
         {"Warning: <p> dropping value \"b\" for repeated attribute \"id\""}},
        {1, 1, 1, {{"lang", "en"}, {"dir", "ltr"}}, "lang=\"en\" dir=\"ltr\"", {}},
    };
    for (auto &c : cases) {
        lx->opt.JoinClasses = c.joinClasses;
        lx->opt.JoinStyles = c.joinStyles;
        // With 0 the first attribute in source order stays, with 1 the last. As the list is newest
        // first, the last in the source is the first in the list.
        lx->opt.DuplicateAttrs = c.keepLast;
        Node *p = Element("p", c.attrs);
        RepairDuplicateAttributes(lx, p);
        EXPECT_EQ(Attrs(p), c.after);
        EXPECT_EQ(Messages(), c.messages) << c.after;
    }
}

TEST_F(AttrTest, ServerSectionsAreNeverRepeats)
{
    Node *td = Element("td", {{"title", "a"}});
    AddAspAttribute(td);
    AddAspAttribute(td);
    // No definition is set here: the repair has to recognise the repeat by its name alone.
    AttrValue *title = NewAttributeEx("title", "b");
    title->next = td->attributes;
    td->attributes = title;
    lx->opt.DuplicateAttrs = 0;
    RepairDuplicateAttributes(lx, td);
    // The two nameless attributes are not taken for repeats of each other, nor do they hide the
    // repeated title on either side of them.
    EXPECT_EQ(Attrs(td), "title=\"a\" <%%> <%%>");
    EXPECT_EQ(Messages(),
              Lines{"Warning: <td> dropping value \"b\" for repeated attribute \"title\""});
}

TEST_F(AttrTest, ManyAttributesOnOneTagStayFast)
{
    constexpr int count = 20000;
    // The attributes are linked in by hand below, without the dictionary lookup that Element does,
    // as the repair goes by names.
    Node *p = Element("p");
    char name[32];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "a%d", i);
        AttrValue *av = NewAttributeEx(name, "v");
        av->next = p->attributes;
        p->attributes = av;
        // Every second attribute is a class, so the repeats lie spread through a list of 40000.
        // Comparing each pair would take about 800 million steps.
        av = NewAttributeEx("class", "c");
        av->next = p->attributes;
        p->attributes = av;
    }
    lx->opt.JoinClasses = 1;
    // Keeps the time spent on writing messages out of the measurement. The warnings are still
    // counted, as the check on lx->warnings shows.
    lx->opt.ShowWarnings = 0;
    auto start = std::chrono::steady_clock::now();
    RepairDuplicateAttributes(lx, p);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);

    int left = 0;
    for (AttrValue *av = p->attributes; av; av = av->next)
        ++left;
    // The 20000 different names and a single class.
    EXPECT_EQ(left, count + 1);
    // The first class is no repeat, so 20000 of them make 19999 joins, each counted as one
    // warning.
    EXPECT_EQ(lx->warnings, (uint)count - 1);
    AttrValue *cls = GetAttrByName(p, "class");
    ASSERT_NE(cls, nullptr);
    // 20000 letters with 19999 spaces between them make 39999 characters, so no value was lost or
    // joined twice.
    EXPECT_EQ(strlen(cls->value), (size_t)(2 * count - 1));
}

} // namespace
