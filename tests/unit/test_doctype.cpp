// test_doctype.cpp - unit tests of the DOCTYPE, version and generator handling: reading
// the version a DOCTYPE names, the version a document looks like, the DOCTYPE written
// for HTML and for XHTML output in each doctype mode, the XHTML namespace, the XML
// declaration and the generator meta element, all on small trees built by hand.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The document record is made over the default settings; a test changes the document's
// own copy (lexer->opt) where it needs another setting.
class DoctypeTest : public WithDictionaries {
  protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        lexer = TestLexer();
        root = NewNode();
        root->type = RootNode;
    }
    void TearDown() override
    {
        FreeNode(lexer, root);
        WithDictionaries::TearDown();
    }

    std::string Messages()
    {
        return report.Text();
    }

    // The user's DOCTYPE text belongs to the run's settings; the document borrows it.
    void SetDoctypeStr(const char *str)
    {
        MemFree(opt.doctype_str);
        opt.doctype_str = str ? wstrdup(str) : nullptr;
        lexer->opt.doctype_str = opt.doctype_str;
    }

    Node *Element(Node *parent, const char *name)
    {
        Node *node = NewNode();
        node->type = StartTag;
        node->name = wstrdup(name);
        FindTag(lexer, node);
        InsertNodeAtEnd(parent, node);
        return node;
    }

    // A DOCTYPE node over text appended to the buffer, as the tokenizer leaves it.
    Node *Doctype(const char *text, Node *before)
    {
        Node *node = NewNode();
        node->type = DocTypeNode;
        // The buffer length is taken before and after the append, so textStart and textEnd enclose
        // exactly the new text, the end excluded, whatever the buffer held already.
        node->textStart = lexer->bufferLength;
        AddStringLiteral(lexer, text);
        node->textEnd = lexer->bufferLength;
        if (before)
            InsertNodeBeforeElement(before, node);
        else
            InsertNodeAtEnd(root, node);
        return node;
    }

    // The offsets are applied to the buffer at the time of the call and the text is copied by
    // length, not up to a null byte, since other text may follow it in the buffer.
    std::string TextOf(const Node *node) const
    {
        return std::string((const char *)lexer->buffer + node->textStart,
                           node->textEnd - node->textStart);
    }
    // A missing DOCTYPE comes back as "(none)", so tables can expect absence in the same column as
    // a text.
    std::string DoctypeText() const
    {
        Node *dt = FindDocType(root);
        return dt ? TextOf(dt) : "(none)";
    }

    // root - html - head, body
    void Document()
    {
        html = Element(root, "html");
        head = Element(html, "head");
        body = Element(html, "body");
    }

    // What the tokenizer would have narrowed after reading the element.
    void Saw(TagDef *tag) { ConstrainVersion(lexer, tag->versions); }

    // The pointers to html, head and body stay null until Document() runs. A test that replaces
    // root must call Document() again, or they point into the freed tree.
    Lexer *lexer = nullptr;
    Node *root = nullptr;
    Node *html = nullptr;
    Node *head = nullptr;
    Node *body = nullptr;
};

const char *const kUpperCase = "line 1 column 1 - Warning: SYSTEM, PUBLIC, Normex, DTD, EN must be upper case\n";

// ---- the version a DOCTYPE names ----

TEST_F(DoctypeTest, FindGivenVersion)
{
    struct {
        const char *text;
        uint version;
        bool bad;
        bool keywordReport;
        const char *after; // the text once the keyword was corrected
    } cases[] = {
        {"html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"", VersionHtml40Loose, false, false,
         nullptr},
        {"html public \"-//W3C//DTD HTML 4.01 Transitional//EN\"", VersionHtml40Loose, false, true,
         "html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""},
        {"HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"",
         VersionHtml40Strict, false, false, nullptr},
        {"html PUBLIC \"-//W3C//DTD HTML 4.0 Frameset//EN\"", VersionFrames, false, false, nullptr},
        {"html PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"", VersionHtml32, false, false, nullptr},
        {"html PUBLIC \"-//IETF//DTD HTML 2.0//EN\"", VersionHtml20, false, false, nullptr},
        {"html PUBLIC \"-//IETF//DTD HTML 3.0//EN\"", 0, false, false, nullptr},
        // the name must be a table name exactly
        {"html PUBLIC \"-//W3C//DTD HTML 4.01 Strict//EN\"", 0, false, false, nullptr},
        {"html PUBLIC \"-//W3C//DTD html 4.01//EN\"", 0, false, false, nullptr},
        // the name may run to the end of the text
        {"html PUBLIC \"-//W3C//DTD HTML 4.01", VersionHtml40Strict, false, false, nullptr},
        // the owner prefix is compared exactly, though its case is reported
        {"html PUBLIC \"-//w3c//DTD HTML 4.01//EN\"", 0, false, true, nullptr},
        // SYSTEM names no version
        {"html SYSTEM \"about:legacy-compat\"", 0, false, false, nullptr},
        {"html system \"x.dtd\"", 0, false, true, "html SYSTEM \"x.dtd\""},
        // neither keyword: the identifier is still read
        {"html \"-//W3C//DTD HTML 3.2//EN\"", VersionHtml32, true, false, nullptr},
        {"html", 0, false, false, nullptr},
        // not an HTML DOCTYPE: nothing is checked
        {"svg public \"-//W3C//DTD SVG 1.1//EN\"", 0, false, false, nullptr},
    };
    for (const auto &c : cases) {
        Lexer *lx = NewLexer(&opt, nullptr);
        lx->errout = lexer->errout;
        Node *node = NewNode();
        node->type = DocTypeNode;
        AddStringLiteral(lx, c.text);
        node->textEnd = lx->bufferLength;
        long before = (long)Messages().size();

        EXPECT_EQ(FindGivenVersion(lx, node), c.version) << c.text;
        EXPECT_EQ(lx->badDoctype, c.bad) << c.text;
        std::string reported = Messages().substr((size_t)before);
        EXPECT_EQ(reported, c.keywordReport ? kUpperCase : "") << c.text;
        std::string after((const char *)lx->buffer, lx->bufferLength);
        EXPECT_EQ(after, c.after ? c.after : c.text);
        FreeNode(lx, node);
        FreeLexer(lx);
    }
}

TEST_F(DoctypeTest, KeywordCase)
{
    // True means that the word was found, but in the wrong case. A correct word and an absent one
    // both give false, so false does not prove that the word is there.
    EXPECT_TRUE(FindBadSubString("PUBLIC", "html public x", 13));
    EXPECT_FALSE(FindBadSubString("PUBLIC", "html PUBLIC x", 13));
    EXPECT_FALSE(FindBadSubString("PUBLIC", "html x", 6));
    // only the first occurrence counts
    EXPECT_FALSE(FindBadSubString("//EN", "a//EN b//en c", 13));
    // an occurrence ending right at the end of the text is not seen
    EXPECT_FALSE(FindBadSubString("//EN", "x//en", 5));
    // One character after the match is enough. In a DOCTYPE that is the quote closing the public
    // identifier.
    EXPECT_TRUE(FindBadSubString("//EN", "x//en\"", 6));
    // the length limits the search
    EXPECT_FALSE(FindBadSubString("PUBLIC", "html public", 4));

    Node *dt = Doctype("html PUBLIC \"-//W3C//dtd HTML 4.01//EN\"", nullptr);
    // The sense is the reverse of FindBadSubString: false reports a wrongly cased keyword, here
    // "dtd", and true means all is well. The node is passed in, so having two DOCTYPEs under root
    // does not matter.
    EXPECT_FALSE(CheckDocTypeKeyWords(lexer, dt));
    Node *ok = Doctype("html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"", nullptr);
    EXPECT_TRUE(CheckDocTypeKeyWords(lexer, ok));
}

// ---- the version a document looks like ----

TEST_F(DoctypeTest, ApparentVersionAndItsName)
{
    // no DOCTYPE: the content decides
    EXPECT_EQ(ApparentVersion(lexer), (uint)VersionHtml20);
    EXPECT_STREQ(HTMLVersionName(lexer), "HTML 2.0");
    Saw(lexer->tags->iframe);
    EXPECT_STREQ(HTMLVersionName(lexer), "HTML 4.01 Transitional");
    lexer->isXhtml = true;
    EXPECT_STREQ(HTMLVersionName(lexer), "XHTML 1.0 Transitional");
    lexer->isXhtml = false;
    EXPECT_EQ(Messages(), "");

    // a DOCTYPE that fits
    lexer->doctypeVersion = VersionFrames;
    EXPECT_EQ(ApparentVersion(lexer), (uint)VersionFrames);
    EXPECT_EQ(Messages(), "");

    // one that does not: reported at the start of the document
    lexer->doctypeVersion = VersionHtml40Strict;
    lexer->lines = 7;
    lexer->columns = 9;
    EXPECT_EQ(ApparentVersion(lexer), (uint)VersionHtml40Loose);
    EXPECT_EQ(Messages(), "line 1 column 1 - Warning: HTML DOCTYPE doesn't match content\n");

    // versions without a name
    lexer->doctypeVersion = 0;
    lexer->versions = VersionXhtml11 | VersionBasic;
    EXPECT_EQ(HTMLVersionName(lexer), nullptr);
    lexer->versions = VersionHtml32;
    EXPECT_STREQ(HTMLVersionName(lexer), "HTML 3.2");
    lexer->versions = 0;
    EXPECT_EQ(HTMLVersionName(lexer), nullptr);
}

// ---- DOCTYPEs for HTML output ----

TEST_F(DoctypeTest, AutoModeFollowsTheContent)
{
    Document();
    Saw(lexer->tags->iframe);
    EXPECT_TRUE(FixDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"");
    // the new DOCTYPE stands right before html
    EXPECT_EQ(root->firstChild, FindDocType(root));
    EXPECT_EQ(root->firstChild->next, html);
    EXPECT_EQ(html->prev, root->firstChild);
    EXPECT_EQ(Messages(), "");
}

TEST_F(DoctypeTest, AutoModeVersionsWithoutOtherNarrowing)
{
    struct {
        uint narrowTo; // 0: nothing narrowed
        const char *doctype;
    } cases[] = {
        {0, "html PUBLIC \"-//IETF//DTD HTML 2.0//EN\""},
        {VersionHtml32 | VersionHtml40Strict, "html PUBLIC \"-//W3C//DTD HTML 3.2//EN\""},
        {VersionHtml40Strict | VersionHtml40Loose, "html PUBLIC \"-//W3C//DTD HTML 4.01//EN\""},
        {VersionFrames, "html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\""},
    };
    for (const auto &c : cases) {
        Lexer *lx = NewLexer(&opt, nullptr);
        Node *doc = NewNode();
        doc->type = RootNode;
        Node *h = NewNode();
        h->type = StartTag;
        h->name = wstrdup("html");
        FindTag(lx, h);
        InsertNodeAtEnd(doc, h);
        if (c.narrowTo)
            ConstrainVersion(lx, c.narrowTo);
        EXPECT_TRUE(FixDocType(lx, doc));
        Node *dt = FindDocType(doc);
        ASSERT_NE(dt, nullptr);
        EXPECT_EQ(std::string((const char *)lx->buffer + dt->textStart, dt->textEnd - dt->textStart),
                  c.doctype);
        FreeNode(lx, doc);
        FreeLexer(lx);
    }
}

TEST_F(DoctypeTest, AutoModeRewritesADoctypeThatDoesNotFit)
{
    Document();
    Node *dt = Doctype("html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"", html);
    lexer->doctypeVersion = VersionHtml40Strict;
    Saw(lexer->tags->iframe);
    EXPECT_TRUE(FixDocType(lexer, root));
    EXPECT_EQ(FindDocType(root), dt); // the same node, with new text
    EXPECT_EQ(TextOf(dt), "html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"");
    EXPECT_EQ(Messages(), "");
    // the version report still sees the mismatch
    EXPECT_EQ(ApparentVersion(lexer), (uint)VersionHtml40Loose);
    EXPECT_EQ(Messages(), "line 1 column 1 - Warning: HTML DOCTYPE doesn't match content\n");
}

TEST_F(DoctypeTest, AutoModeKeepsFittingAndUnknownDoctypes)
{
    Document();
    const char *text = "html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"";
    Doctype(text, html);
    lexer->doctypeVersion = VersionHtml40Loose;
    Saw(lexer->tags->iframe);
    EXPECT_TRUE(FixDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), text);

    lexer->doctypeVersion = 0; // a DOCTYPE of some other kind
    EXPECT_FALSE(FixDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), text);
    EXPECT_EQ(Messages(), "");
}

TEST_F(DoctypeTest, NeitherPublicNorSystemIsReported)
{
    Document();
    Doctype("html \"-//W3C//DTD HTML 4.01//EN\"", html);
    lexer->doctypeVersion = VersionHtml40Strict;
    // FindGivenVersion sets this flag when neither keyword is present. It is set by hand here
    // because the node did not pass through that function.
    lexer->badDoctype = true;
    EXPECT_TRUE(FixDocType(lexer, root));
    EXPECT_EQ(Messages(), "line 1 column 1 - Warning: expected \"html PUBLIC\" or \"html SYSTEM\"\n");
    EXPECT_EQ(DoctypeText(), "html \"-//W3C//DTD HTML 4.01//EN\""); // it fits, so it stays
}

TEST_F(DoctypeTest, FixedModes)
{
    struct {
        int mode;
        const char *str;
        const char *doctype;
    } cases[] = {
        {doctype_strict, nullptr, "html PUBLIC \"-//W3C//DTD HTML 4.01//EN\""},
        {doctype_loose, nullptr, "html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""},
        {doctype_user, "-//ACME//DTD Pages 1//EN", "html PUBLIC \"-//ACME//DTD Pages 1//EN\""},
        {doctype_user, nullptr, "html PUBLIC \"-//W3C//DTD HTML 4.01//EN\""},
        {doctype_omit, nullptr, "(none)"},
    };
    for (const auto &c : cases) {
        FreeNode(lexer, root);
        root = NewNode();
        root->type = RootNode;
        Document();
        Doctype("html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\"", html);
        lexer->doctypeVersion = VersionFrames;
        lexer->versions = VersionAll;
        Saw(lexer->tags->frameset); // whatever the content
        lexer->opt.doctype_mode = c.mode;
        SetDoctypeStr(c.str);
        EXPECT_TRUE(FixDocType(lexer, root)) << c.mode;
        EXPECT_EQ(DoctypeText(), c.doctype) << c.mode;
        EXPECT_EQ(root->lastChild, html);
    }
}

TEST_F(DoctypeTest, XmlOutputKeepsTheDoctype)
{
    Document();
    Doctype("html PUBLIC \"x\"", html);
    lexer->opt.XmlOut = 1;
    lexer->opt.doctype_mode = doctype_strict;
    EXPECT_TRUE(FixDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), "html PUBLIC \"x\"");
    EXPECT_EQ(html->attributes, nullptr);
}

// XHTML input printed as HTML: the namespace goes on, and a document that XHTML 1.1
// still fits gets the HTML 4.01 Strict DOCTYPE.
TEST_F(DoctypeTest, XhtmlInputPrintedAsHtml)
{
    Document();
    lexer->isXhtml = true;
    lexer->versions = VersionXhtml11 | VersionHtml40Strict | VersionHtml40Loose;
    EXPECT_TRUE(FixDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"");
    ASSERT_NE(html->attributes, nullptr);
    EXPECT_STREQ(html->attributes->name, "xmlns");
    EXPECT_STREQ(html->attributes->value, "http://www.w3.org/1999/xhtml");
    EXPECT_EQ(root->firstChild->next, html);
}

TEST_F(DoctypeTest, NothingToWriteFor)
{
    // no html element
    EXPECT_FALSE(FixDocType(lexer, root));
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_FALSE(SetXHTMLDocType(lexer, root));
    EXPECT_EQ(NewXhtmlDocTypeNode(lexer, root), nullptr);

    // no version left
    Document();
    lexer->versions = 0;
    EXPECT_FALSE(FixDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), "(none)");
}

// ---- DOCTYPEs for XHTML output ----

TEST_F(DoctypeTest, XhtmlAutoMode)
{
    struct {
        uint versions;
        const char *doctype;
    } cases[] = {
        {VersionAll, "html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n"
                     "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\""},
        {VersionHtml32, "html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
                        "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\""},
        {VersionFrames | VersionNetscape, "html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\"\n"
                                          "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\""},
    };
    for (const auto &c : cases) {
        FreeNode(lexer, root);
        root = NewNode();
        root->type = RootNode;
        Document();
        lexer->versions = c.versions;
        EXPECT_TRUE(SetXHTMLDocType(lexer, root));
        EXPECT_EQ(DoctypeText(), c.doctype);
        ASSERT_NE(html->attributes, nullptr);
        EXPECT_STREQ(html->attributes->value, "http://www.w3.org/1999/xhtml");
    }

    // Nothing fits: no DOCTYPE is written and the document's own stays, unless an XML
    // reader could not read it (a public identifier without its system literal, a name
    // that does not start as XML's do); the namespace is set all the same.
    const struct {
        const char *text;
        bool stays;
    } own[] = {
        {"html PUBLIC \"old\" \"old.dtd\"", true},
        {"html", true},
        {"r SYSTEM 'r.dtd' [<!ENTITY e \"x\">]", true},
        {"html PUBLIC \"old\"", false},
        {"html PUBLIC \"<old>\" \"old.dtd\"", false},
        {"1html", false},
        {"html junk", false},
    };
    for (const auto &c : own) {
        SCOPED_TRACE(c.text);
        FreeNode(lexer, root);
        root = NewNode();
        root->type = RootNode;
        Document();
        Doctype(c.text, html);
        lexer->versions = VersionXhtml11;
        EXPECT_FALSE(SetXHTMLDocType(lexer, root));
        EXPECT_EQ(DoctypeText(), c.stays ? c.text : "(none)");
        ASSERT_NE(html->attributes, nullptr);
        EXPECT_STREQ(html->attributes->name, "xmlns");
    }
}

TEST_F(DoctypeTest, XhtmlSystemIdentifierIndent)
{
    // the Transitional DTD's address has 55 characters: four spaces while 61 < wraplen
    struct {
        int wraplen;
        bool spaces;
    } cases[] = {{68, true}, {62, true}, {61, false}, {40, false}};
    for (const auto &c : cases) {
        FreeNode(lexer, root);
        root = NewNode();
        root->type = RootNode;
        Document();
        lexer->opt.doctype_mode = doctype_loose;
        lexer->opt.wraplen = c.wraplen;
        EXPECT_TRUE(SetXHTMLDocType(lexer, root));
        std::string expected = std::string("html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n") +
                               (c.spaces ? "    " : "") +
                               "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"";
        EXPECT_EQ(DoctypeText(), expected) << c.wraplen;
    }
}

TEST_F(DoctypeTest, XhtmlKeepsTheInternalSubset)
{
    const char *old = "html PUBLIC \"x\" [ <!ENTITY a \"\xC3\xA9\"> ] tail";
    const char *strict = "html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n"
                         "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"";
    Document();
    Doctype(old, html);
    lexer->opt.doctype_mode = doctype_strict;
    lexer->opt.xHTML = 1;
    EXPECT_TRUE(SetXHTMLDocType(lexer, root));
    // the subset's bytes are copied as they are (é was appended as four bytes above)
    Node *dt = FindDocType(root);
    std::string subset = TextOf(dt).substr(std::string(strict).size());
    EXPECT_EQ(subset.substr(0, 12), " [ <!ENTITY ");
    EXPECT_EQ(subset.back(), ']');
    EXPECT_EQ(subset.find("tail"), std::string::npos);
    EXPECT_EQ(subset, " [ <!ENTITY a \"\xC3\x83\xC2\xA9\"> ]");

    // the subset is kept only for XHTML or XML output
    lexer->opt.xHTML = 0;
    EXPECT_TRUE(SetXHTMLDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), strict);
}

TEST_F(DoctypeTest, XhtmlUserAndOmitModes)
{
    Document();
    lexer->opt.doctype_mode = doctype_user;
    SetDoctypeStr("-//ACME//DTD X//EN");
    EXPECT_TRUE(SetXHTMLDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//ACME//DTD X//EN\"\n    \"\"");

    SetDoctypeStr("\"-//ACME//DTD Y//EN\"");
    EXPECT_TRUE(SetXHTMLDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), "html PUBLIC \"-//ACME//DTD Y//EN\"\n    \"\"");

    SetDoctypeStr(nullptr);
    EXPECT_FALSE(SetXHTMLDocType(lexer, root));

    lexer->opt.doctype_mode = doctype_omit;
    EXPECT_TRUE(SetXHTMLDocType(lexer, root));
    EXPECT_EQ(DoctypeText(), "(none)");
    EXPECT_EQ(root->firstChild, html);
}

// ---- namespace, XML declaration, generator ----

TEST_F(DoctypeTest, HtmlNamespace)
{
    Document();
    html->attributes = NewAttributeEx("lang", "en");
    FixHTMLNameSpace(lexer, root, "urn:x");
    AttrValue *ns = html->attributes;
    ASSERT_NE(ns, nullptr);
    EXPECT_STREQ(ns->name, "xmlns");
    EXPECT_STREQ(ns->value, "urn:x");
    EXPECT_EQ(ns->quoteChar, '"');
    EXPECT_EQ(ns->definition, Attrs().xmlns);
    EXPECT_STREQ(ns->next->name, "lang"); // the new one is at the head
    EXPECT_EQ(Messages(), "");

    FixHTMLNameSpace(lexer, root, "urn:x");
    EXPECT_EQ(html->attributes, ns);
    EXPECT_EQ(Messages(), "");

    FixHTMLNameSpace(lexer, root, "urn:y");
    EXPECT_EQ(html->attributes, ns);
    EXPECT_STREQ(ns->value, "urn:y");
    EXPECT_EQ(Messages(), "line 1 column 1 - Warning: HTML namespace doesn't match content\n");
}

TEST_F(DoctypeTest, XmlDeclaration)
{
    Document();
    lexer->opt.outCharEncoding = LATIN1;
    EXPECT_TRUE(FixXmlDecl(lexer, root));
    Node *decl = root->firstChild;
    ASSERT_EQ(decl->type, (uint)XmlDeclNode);
    EXPECT_EQ(decl->next, html);
    // appended at the tail: printed (from the tail) as version, then encoding
    ASSERT_NE(decl->attributes, nullptr);
    EXPECT_STREQ(decl->attributes->name, "encoding");
    EXPECT_STREQ(decl->attributes->value, "iso-8859-1");
    ASSERT_NE(decl->attributes->next, nullptr);
    EXPECT_STREQ(decl->attributes->next->name, "version");
    EXPECT_STREQ(decl->attributes->next->value, "1.0");

    // a declaration that has both keeps them
    EXPECT_TRUE(FixXmlDecl(lexer, root));
    EXPECT_EQ(root->firstChild, decl);
    EXPECT_EQ(decl->attributes->next->next, nullptr);

    struct {
        int encoding;
        const char *value; // null: no encoding added
    } cases[] = {{ISO2022, "ISO-2022-JP"}, {UTF8, nullptr}, {ASCII, nullptr}};
    for (const auto &c : cases) {
        FreeAttrs(lexer, decl);
        decl->attributes = NewAttributeEx("version", "1.1");
        lexer->opt.outCharEncoding = c.encoding;
        EXPECT_TRUE(FixXmlDecl(lexer, root));
        AttrValue *enc = GetAttrByName(decl, "encoding");
        if (c.value) {
            ASSERT_NE(enc, nullptr);
            EXPECT_STREQ(enc->value, c.value);
        } else {
            EXPECT_EQ(enc, nullptr);
        }
        EXPECT_STREQ(GetAttrByName(decl, "version")->value, "1.1");
    }
}

TEST_F(DoctypeTest, Generator)
{
    EXPECT_FALSE(AddGenerator(lexer, root)); // no head
    Document();
    Node *title = Element(head, "title");
    const std::string text = std::string("HTML Zelno (vers ") + release_date +
                             "), see https://www.w3.org/TR/html401/";

    EXPECT_TRUE(AddGenerator(lexer, root));
    Node *meta = head->firstChild;
    ASSERT_NE(meta, title);
    EXPECT_EQ(meta->tag, lexer->tags->meta);
    EXPECT_TRUE(meta->implicit);
    EXPECT_EQ(meta->next, title);
    ASSERT_NE(meta->attributes, nullptr);
    EXPECT_STREQ(meta->attributes->name, "content"); // printed from the tail: name, content
    EXPECT_EQ(meta->attributes->value, text);
    EXPECT_STREQ(meta->attributes->next->name, "name");
    EXPECT_STREQ(meta->attributes->next->value, "generator");

    // a second run replaces the text instead of adding another element
    MemFree(meta->attributes->value);
    meta->attributes->value = wstrdup("html zelno (vers old)");
    EXPECT_FALSE(AddGenerator(lexer, root));
    EXPECT_EQ(head->firstChild, meta);
    EXPECT_EQ(meta->attributes->value, text);

    // another program's generator mark is left alone
    MemFree(meta->attributes->value);
    meta->attributes->value = wstrdup("Some Editor 4.0");
    EXPECT_TRUE(AddGenerator(lexer, root));
    EXPECT_NE(head->firstChild, meta);
    EXPECT_STREQ(meta->attributes->value, "Some Editor 4.0");
}

} // namespace
