// test_pprint.cpp - unit tests of the printer: character escaping per output encoding and
// setting, line breaking at the margin, tags and attributes with their quoting and
// wrapping, the raw-text nodes, and the HTML and XML tree layouts, on trees built by hand
// and printed into a temporary file whose bytes are compared exactly.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Line feeds and tabs made visible, for readable failure messages.
std::string Visible(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 32 || c > 126) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += (char)c;
    }
    return out;
}

// A document over the default settings and a printer of it writing into `cap`. The
// settings a test changes are the document's own (`lexer->opt`), which the printer reads.
class PrintTest : public WithDictionaries {
protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        lexer = TestLexer();
        root = NewNode();
        root->type = RootNode;
        InitPrinter(&pp, lexer, OutputSink{lexer->opt.outCharEncoding, Iso2022Ascii, cap.fp()});
    }
    void TearDown() override
    {
        FreePrinter(&pp);
        FreeNode(lexer, root);
        WithDictionaries::TearDown();
    }

    void SetEncoding(int encoding)
    {
        lexer->opt.outCharEncoding = encoding;
        pp.sink.encoding = encoding;
    }

    // A new printer in place of the old one: nothing on its line, no buffers kept; the
    // sink goes on in the same encoding and shift state into the same file.
    void Restart()
    {
        OutputSink sink{pp.sink.encoding, pp.sink.state, cap.fp()};
        FreePrinter(&pp);
        InitPrinter(&pp, lexer, sink);
    }

    // Everything written to the sink so far (what its block holds is written out first).
    std::string Output()
    {
        SinkFlush(&pp.sink);
        return cap.Text();
    }
    // Forgets what was written so far; Output then starts from here.
    void ClearOutput()
    {
        SinkFlush(&pp.sink);
        cap.Clear();
    }

    static Node *Append(Node *parent, Node *child) { return AppendChild(parent, child); }

    // An element looked up in the tag dictionary (the generic XML entry under XmlTags).
    Node *El(Node *parent, const char *name, uint type = StartTag)
    {
        Node *node = NewNode();
        node->type = type;
        node->name = wstrdup(name);
        FindTag(lexer, node);
        return Append(parent, node);
    }

    // A node of the given type whose text is the bytes given (UTF-8 as it stands).
    Node *Raw(Node *parent, uint type, const std::string &bytes)
    {
        Node *node = NewNode();
        node->type = type;
        node->textStart = lexer->bufferLength;
        for (unsigned char c : bytes)
            AddByte(lexer, c);
        node->textEnd = lexer->bufferLength;
        return Append(parent, node);
    }

    Node *Text(Node *parent, const std::string &bytes) { return Raw(parent, TextNode, bytes); }

    // Attributes are given in document order; the list keeps them newest first, as the
    // attribute scanner builds it.
    AttrValue *Attr(Node *element, const char *name, const char *value, int quote = '"')
    {
        AttrValue *av = NewAttributeEx(name, value);
        av->quoteChar = value ? quote : 0;
        av->definition = FindAttribute(lexer, av);
        av->next = element->attributes;
        element->attributes = av;
        return av;
    }

    // Prints a tree the way the driver does and ends any line left open.
    std::string Tree(Node *node, uint indent = 0)
    {
        PPrintTree(&pp, NormalMode, indent, lexer, node);
        PCondFlushLine(&pp, 0);
        return Output();
    }

    std::string XmlTree(Node *node)
    {
        PPrintXMLTree(&pp, NormalMode, 0, lexer, node);
        PCondFlushLine(&pp, 0);
        return Output();
    }

    // Prints one element's start tag and ends its line (the tag may have ended it).
    std::string Tag(Node *node, uint indent = 0)
    {
        PPrintTag(lexer, &pp, NormalMode, indent, node);
        PCondFlushLine(&pp, indent);
        return Output();
    }

    std::string TextLine(const std::string &bytes, uint mode = NormalMode, uint indent = 0)
    {
        Node *text = Text(nullptr, bytes);
        PPrintText(&pp, mode, indent, lexer, text->textStart, text->textEnd);
        PFlushLine(&pp, indent);
        FreeNode(lexer, text);
        return Output();
    }

    Lexer *lexer = nullptr;
    Node *root = nullptr;
    Capture cap;
    Printer pp{};
};

#define EXPECT_BYTES(expected, actual) \
    EXPECT_EQ(Visible(expected), Visible(actual))

// ---------------------------------------------------------------------------
// UTF-8 helpers

TEST(PrintUtf8, GetUTF8DecodesAndCountsTheExtraBytes)
{
    struct Case {
        const char *bytes;
        uint code;
        int extra;
    } cases[] = {
        {"A", 'A', 0},
        {"\xC3\xA9", 0xE9, 1},
        {"\xE2\x82\xAC", 0x20AC, 2},
        {"\xF0\x9F\x98\x80", 0x1F600, 3},
        {"\xFF", 0xFFFD, 0},          // never valid
        {"\x80", 0xFFFD, 0},          // a continuation byte alone
        {"\xC3" "A", 0xFFFD, 0},      // cut short: the A starts the next character
        {"\xED\xA0\x80", 0xFFFD, 2},  // a surrogate
        {"\xC0\x80", 0xFFFD, 1},      // over-long form of NUL
    };
    for (const Case &c : cases) {
        uint code = 0;
        int extra = GetUTF8((const unsigned char *)c.bytes, &code);
        EXPECT_EQ(code, c.code) << Visible(c.bytes);
        EXPECT_EQ(extra, c.extra) << Visible(c.bytes);
    }
}

TEST(PrintUtf8, PutUTF8WritesTheBytesOrTheReplacementCharacter)
{
    struct Case {
        uint code;
        std::string bytes;
    } cases[] = {
        {'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        unsigned char buf[8] = {};
        unsigned char *end = PutUTF8(buf, c.code);
        EXPECT_EQ(std::string((const char *)buf, (size_t)(end - buf)), c.bytes) << c.code;
    }
}

// ---------------------------------------------------------------------------
// Escaping

struct EscapeCase {
    const char *what;
    int encoding;
    std::vector<std::pair<int Options::*, int>> settings;
    uint mode;
    std::string text;
    std::string expected; // the line as written, without its line end
};

TEST_F(PrintTest, PPrintCharEscapesByModeSettingAndEncoding)
{
    const EscapeCase cases[] = {
        {"markup", ASCII, {}, NormalMode, "<a & b>", "&lt;a &amp; b&gt;"},
        {"bare ampersand", ASCII, {{&Options::QuoteAmpersand, 0}}, NormalMode, "a & b", "a & b"},
        {"quotes kept", ASCII, {}, NormalMode, "\"x\" 'y'", "\"x\" 'y'"},
        {"quote-marks", ASCII, {{&Options::QuoteMarks, 1}}, NormalMode, "\"x\" 'y'",
         "&quot;x&quot; &#39;y&#39;"},
        {"comment mode", ASCII, {{&Options::QuoteMarks, 1}}, CommentMode, "<a & \"b\">", "<a & \"b\">"},
        {"cdata mode", ASCII, {}, CDataMode, "<a & b>", "<a & b>"},
        // Where references mean nothing, a character the output encoding lacks is written
        // in a form that stands for it there, never as its low eight bits.
        {"cdata mode, reference for what ascii lacks", ASCII, {}, CDataMode, "\xC3\xA9", "&#233;"},
        {"comment, reference for what latin1 lacks", LATIN1, {}, CommentMode, "\xC3\xA9\xE5\xAE\x8B",
         "\xE9&#23435;"},
        {"comment in utf8 keeps everything", UTF8, {}, CommentMode, "\xE5\xAE\x8B", "\xE5\xAE\x8B"},
        {"comment, win1252 lacks it", WIN1252, {}, CommentMode, "\xE2\x82\xAC\xE5\xAE\x8B", "\x80&#23435;"},
        {"style text, css escape", ASCII, {}, CDataMode | StyleTextMode,
         "\"\xE5\xAE\x8B\xE4\xBD\x93\" x", "\"\\5B8B \\4F53 \" x"},
        {"script text, script escape", ASCII, {}, CDataMode | ScriptTextMode,
         "'\xC3\xA9\xF0\x9F\x98\x80'", "'\\u00E9\\uD83D\\uDE00'"},
        {"script text in latin1", LATIN1, {}, CDataMode | ScriptTextMode, "\xC3\xA9\xE2\x82\xAC",
         "\xE9\\u20AC"},

        {"nbsp", ASCII, {}, NormalMode, "a\xC2\xA0" "b", "a&nbsp;b"},
        {"nbsp numeric", ASCII, {{&Options::NumEntities, 1}}, NormalMode, "\xC2\xA0", "&#160;"},
        {"nbsp xml output", ASCII, {{&Options::XmlOut, 1}}, NormalMode, "\xC2\xA0", "&#160;"},
        {"nbsp bare", ASCII, {{&Options::MakeBare, 1}}, NormalMode, "a\xC2\xA0" "b", "a b"},
        // Without quote-nbsp the character itself is written, even in ASCII output.
        {"nbsp unquoted", ASCII, {{&Options::QuoteNbsp, 0}}, NormalMode, "\xC2\xA0", "\xA0"},
        {"nbsp raw", RAW, {}, NormalMode, "\xC2\xA0", "\xA0"},
        {"nbsp utf8", UTF8, {}, NormalMode, "\xC2\xA0", "&nbsp;"},

        {"latin1 named", LATIN1, {}, NormalMode, "\xE2\x82\xAC", "&euro;"},
        {"latin1 numeric", LATIN1, {{&Options::NumEntities, 1}}, NormalMode, "\xE2\x82\xAC", "&#8364;"},
        {"latin1 C1 control", LATIN1, {}, NormalMode, "\xC2\x85", "&#133;"},
        {"latin1 delete", LATIN1, {}, NormalMode, "\x7F", "&#127;"},
        {"latin1 letter", LATIN1, {}, NormalMode, "\xC3\xA9", "\xE9"},
        {"latin1 no name", LATIN1, {}, NormalMode, "\xE4\xB8\xAD", "&#20013;"},

        {"ascii named", ASCII, {}, NormalMode, "\xC3\xA9", "&eacute;"},
        {"ascii numeric", ASCII, {{&Options::NumEntities, 1}}, NormalMode, "\xC3\xA9", "&#233;"},
        {"ascii xml names none", ASCII, {{&Options::XmlTags, 1}}, NormalMode, "\xC3\xA9\xE2\x82\xAC",
         "&#233;&#8364;"},
        {"ascii xml low codes", ASCII, {{&Options::XmlTags, 1}}, NormalMode, "\x01\x7F", "\x01\x7F"},
        {"ascii control", ASCII, {}, NormalMode, "a\x01" "b", "a&#1;b"},
        {"ascii delete", ASCII, {}, NormalMode, "\x7F", "&#127;"},
        {"ascii tab", ASCII, {}, NormalMode, "a\tb", "a\tb"},
        {"ascii no name", ASCII, {}, NormalMode, "\xE4\xB8\xAD", "&#20013;"},
        {"invalid utf8 as ascii", ASCII, {}, NormalMode, "a\xFF" "b", "a&#65533;b"},
        {"invalid utf8 as utf8", UTF8, {}, NormalMode, "a\xFF" "b", "a\xEF\xBF\xBD" "b"},

        {"utf8 unchanged", UTF8, {}, NormalMode, "\xC3\xA9\xE2\x82\xAC<", "\xC3\xA9\xE2\x82\xAC&lt;"},
        {"raw low byte", RAW, {}, NormalMode, "\xC3\xA9<", "\xE9&lt;"},
        {"win1252 mapped by sink", WIN1252, {}, NormalMode, "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
        {"win1252 under xml", WIN1252, {{&Options::XmlTags, 1}}, NormalMode, "\xE2\x82\xAC", "\x80"},
        {"mac mapped by sink", MACROMAN, {}, NormalMode, "\xC3\xA9", "\x8E"},
        // What the sink has no byte for (it would leave it out) is a reference.
        {"win1252 lacks it", WIN1252, {}, NormalMode, "\xE5\xAE\x8B\xC2\x85", "&#23435;&#133;"},
        {"mac lacks it", MACROMAN, {}, NormalMode, "\xE5\xAE\x8B", "&#23435;"},

        // Typographic punctuation is flattened after the markup escapes, so a curly
        // quote becomes a plain, unescaped quote even with quote-marks.
        {"bare quotes", ASCII, {{&Options::MakeBare, 1}, {&Options::QuoteMarks, 1}}, NormalMode,
         "\xE2\x80\x9C" "a" "\xE2\x80\x9D \xE2\x80\x98" "b" "\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9E",
         "\"a\" 'b' '\""},
        {"bare dashes", ASCII, {{&Options::MakeBare, 1}}, NormalMode, "\xE2\x80\x93\xE2\x80\x94", "--"},
        {"clean with ascii-chars", ASCII, {{&Options::MakeClean, 1}}, NormalMode, "\xE2\x80\x93", "-"},
        {"clean without ascii-chars", ASCII, {{&Options::MakeClean, 1}, {&Options::AsciiChars, 0}}, NormalMode,
         "\xE2\x80\x93", "&ndash;"},
        {"bare in utf8", UTF8, {{&Options::MakeBare, 1}}, NormalMode, "\xE2\x80\x94", "-"},
        // raw output takes characters as they are, but one above 255 (which only a reference
        // can give) stays a reference rather than losing its high bits
        {"bare but raw", RAW, {{&Options::MakeBare, 1}}, NormalMode, "\xE2\x80\x94", "&mdash;"},
        {"raw byte range", RAW, {}, NormalMode, "\xC3\xA9", "\xE9"},
        {"iso2022 above 255", ISO2022, {}, NormalMode, "\xE2\x80\x9C", "&ldquo;"},

        // The edges of the characters that each encoding takes as they are.
        {"latin1 first printable", LATIN1, {}, NormalMode, "\xC2\x9F\xC2\xA1\xC3\xBF",
         "&#159;\xA1\xFF"},
        {"latin1 nbsp", LATIN1, {}, NormalMode, "\xC2\xA0", "&nbsp;"},
        {"iso2022 latin letter", ISO2022, {}, NormalMode, "\xC3\xA9\xC2\x85", "\xE9\x85"},
        {"iso2022 nbsp", ISO2022, {}, NormalMode, "\xC2\xA0", "&nbsp;"},
        {"utf8 noncharacter", UTF8, {}, NormalMode, "a\xEF\xBF\xBE" "b", "a\xEF\xBF\xBD" "b"},
        {"ascii return", ASCII, {}, NormalMode, "a\rb", "a&#13;b"},
        {"comment keeps controls", ASCII, {}, CommentMode, "a\x01\r" "b", "a\x01\rb"},
        {"comment in xml drops controls", ASCII, {{&Options::XmlOut, 1}}, CommentMode, "a\x01\r" "b",
         "a\rb"},
        {"comment keeps letters", LATIN1, {}, CommentMode, "\xC3\xA9\xC3\xBF", "\xE9\xFF"},

        {"no-wrap space", ASCII, {}, NoWrapMode, "a b", "a&nbsp;b"},
        {"no-wrap numeric", ASCII, {{&Options::NumEntities, 1}}, NoWrapMode, "a b", "a&#160;b"},
        {"no-wrap xml", ASCII, {{&Options::XmlTags, 1}}, NoWrapMode, "a b", "a&#160;b"},
        {"no-wrap pre", ASCII, {}, NoWrapMode | PreMode, "a b", "a b"},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the run's defaults and a fresh output file.
        lexer->opt = opt;
        ClearOutput();
        pp.sink.state = Iso2022Ascii;
        SetEncoding(c.encoding);
        for (const auto &[setting, value] : c.settings)
            lexer->opt.*setting = value;
        EXPECT_BYTES(c.expected + "\n", TextLine(c.text, c.mode));
    }
}

// ---------------------------------------------------------------------------
// The line buffer and wrapping

TEST_F(PrintTest, TextBreaksAtTheLastSpaceBeforeTheMargin)
{
    lexer->opt.wraplen = 20;
    EXPECT_BYTES("    aaaa bbbb cccc\n    dddd eeee\n", TextLine("aaaa bbbb cccc dddd eeee", NormalMode, 4));
}

TEST_F(PrintTest, WrapCases)
{
    struct Case {
        const char *what;
        int margin;
        uint mode;
        uint indent;
        const char *text;
        const char *expected;
    } cases[] = {
        {"long word kept whole", 10, NormalMode, 0, "abcdefghijklmnop", "abcdefghijklmnop\n"},
        {"long word then a break", 10, NormalMode, 0, "abcdefghijklmnop qr",
         "abcdefghijklmnop\nqr\n"},
        {"indent counts", 10, NormalMode, 6, "ab cd", "      ab\n      cd\n"},
        {"text line ends", 68, NormalMode, 2, "ab\ncd", "  ab\n  cd\n"},
        {"empty lines kept", 68, NormalMode, 0, "a\n\nb", "a\n\nb\n"},
        {"pre has no break points", 5, PreMode, 0, "aaaa bbbb cccc", "aaaa bbbb cccc\n"},
        {"comment has no break points", 5, CommentMode, 0, "aaaa bbbb", "aaaa bbbb\n"},
        {"no-wrap joins words", 10, NoWrapMode, 0, "aaaa bbbb cccc",
         "aaaa&nbsp;bbbb&nbsp;cccc\n"},
        // The break is at the later space: it is dropped, the earlier one stays.
        {"double space", 6, NormalMode, 0, "abcd  efgh", "abcd \nefgh\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        ClearOutput();
        lexer->opt.wraplen = c.margin;
        EXPECT_BYTES(c.expected, TextLine(c.text, c.mode, c.indent));
    }
}

TEST_F(PrintTest, FlushWritesEmptyLinesOnlyWhenUnconditional)
{
    PCondFlushLine(&pp, 4);
    EXPECT_BYTES("", Output());
    PFlushLine(&pp, 4);
    EXPECT_BYTES("\n", Output());
    PPrintString(&pp, 4, "<x>");
    PCondFlushLine(&pp, 4);
    EXPECT_BYTES("\n    <x>\n", Output());
}

TEST_F(PrintTest, StringIsCopiedUnescapedWithoutWrapTest)
{
    lexer->opt.wraplen = 4;
    PPrintString(&pp, 0, "<a b=\"&\"> c d");
    PFlushLine(&pp, 0);
    EXPECT_BYTES("<a b=\"&\"> c d\n", Output());
}

TEST_F(PrintTest, LongLinesGrowTheBuffer)
{
    lexer->opt.wraplen = INT_MAX;
    std::string word(300000, 'x');
    word[123456] = '<';
    std::string expected = word;
    expected.replace(123456, 1, "&lt;");
    EXPECT_EQ(TextLine(word), expected + "\n");
}

// A large text breaks into the same lines the rule gives for a small one: words of six
// letters, 7 columns each, so nine words (62 columns) fit before the margin of 68.
TEST_F(PrintTest, LargeTextBreaksIntoEqualLines)
{
    const int lines = 20000;
    std::string nine = "abcdef";
    for (int i = 1; i < 9; ++i)
        nine += " abcdef";
    std::string text, expected;
    for (int i = 0; i < lines; ++i) {
        if (i)
            text += ' ';
        text += nine;
        expected += nine + "\n";
    }
    EXPECT_EQ(TextLine(text), expected);
}

// Every code that reaches the line comes out as the output sink writes it on its own, in
// every encoding: codes of each UTF-8 length, ones that UTF-8 cannot express (a surrogate,
// a noncharacter, codes past U+10FFFF and past 31 bits), and ASCII around them.
TEST_F(PrintTest, LineHoldsEveryCodeUntilItIsWritten)
{
    const uint codes[] = {'a', 0xE9, 0xA0, 0x85, 0x20AC, 0x4E2D, 0x1F600, 0xD800, 0xFFFE, 0x110000,
                          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 'z', 0x1B, '$', '(', 'B', 0x3042};
    for (int encoding : {UTF8, LATIN1, RAW, ASCII, MACROMAN, WIN1252, ISO2022}) {
        SCOPED_TRACE(encoding);
        Restart();
        ClearOutput();
        pp.sink.state = Iso2022Ascii;
        SetEncoding(encoding);
        for (uint c : codes) { // stored as they are, as the characters of a name are
            pp.linebytes = AddC(&pp, c, pp.linebytes);
            ++pp.linelen;
        }
        PFlushLine(&pp, 2);

        Capture direct;
        OutputSink sink{encoding, Iso2022Ascii, direct.fp()};
        outc(' ', &sink);
        outc(' ', &sink);
        for (uint c : codes)
            outc(c, &sink);
        outc('\n', &sink);
        SinkFree(&sink);
        EXPECT_BYTES(direct.Text(), Output());
    }
}

// The margin counts characters, whatever the number of bytes each takes in the line or in
// the output: words of one- to four-byte characters break at the same places.
TEST_F(PrintTest, MarginCountsCharactersNotBytes)
{
    struct Case {
        int encoding;
        const char *in;  // one character as the text holds it
        const char *out; // the same as written
    } cases[] = {
        {UTF8, "a", "a"},
        {UTF8, "\xC3\xA9", "\xC3\xA9"},
        {UTF8, "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {UTF8, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {LATIN1, "\xC3\xA9", "\xE9"},
        {RAW, "\xC3\xA9", "\xE9"},
        {ISO2022, "\xC3\xA9", "\xE9"},
        {WIN1252, "\xC3\xA9", "\xE9"},
    };
    auto times = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        Restart();
        ClearOutput();
        pp.sink.state = Iso2022Ascii;
        SetEncoding(c.encoding);
        lexer->opt.wraplen = 8;
        std::string x = c.in, y = c.out;
        std::string text = times(x, 3) + " " + times(x, 3) + " " + times(x, 3) + " " +
                           times(x, 10) + " " + times(x, 2);
        // 3 + 1 + 3 characters fit before the margin; the rest of a broken line starts the
        // next one, and a word longer than the margin stays whole.
        EXPECT_BYTES(times(y, 3) + " " + times(y, 3) + "\n" + times(y, 3) + "\n" + times(y, 10) +
                         "\n" + times(y, 2) + "\n",
                     TextLine(text, NormalMode, 0));
        // At an indentation of two only six characters fit: each line breaks after its
        // first word, and the two characters already past the break move on with it.
        ClearOutput();
        Restart();
        EXPECT_BYTES("  " + times(y, 3) + "\n  " + times(y, 3) + "\n  " + times(y, 3) + "\n  " +
                         times(y, 10) + "\n  " + times(y, 2) + "\n",
                     TextLine(text, NormalMode, 2));
    }
}

// ---------------------------------------------------------------------------
// Tags and attributes

TEST_F(PrintTest, TagNamesFoldUnlessXml)
{
    Node *p = El(nullptr, "p");
    Attr(p, "class", "x");
    lexer->opt.UpperCaseTags = 1;
    lexer->opt.UpperCaseAttrs = 1;
    EXPECT_BYTES("<P CLASS=\"x\">\n", Tag(p));
    PPrintEndTag(&pp, NormalMode, 0, p);
    PFlushLine(&pp, 0);
    EXPECT_BYTES("<P CLASS=\"x\">\n</P>\n", Output());
    FreeNode(lexer, p);

    lexer->opt.XmlTags = 1;
    Node *x = El(nullptr, "myElem");
    Attr(x, "someAttr", "v");
    EXPECT_BYTES("<P CLASS=\"x\">\n</P>\n<myElem someAttr=\"v\">\n", Tag(x));
    FreeNode(lexer, x);
}

TEST_F(PrintTest, AttributesPrintInDocumentOrderAddedOnesFirst)
{
    Node *p = El(nullptr, "p");
    Attr(p, "id", "a");
    Attr(p, "title", "b");
    Attr(p, "lang", "c");
    AddAttribute(lexer, p, "class", "x");
    EXPECT_BYTES("<p class=\"x\" id=\"a\" title=\"b\" lang=\"c\">\n", Tag(p));
    FreeNode(lexer, p);
}

TEST_F(PrintTest, ManyAttributesKeepTheirOrder)
{
    lexer->opt.wraplen = INT_MAX;
    Node *p = El(nullptr, "p");
    std::string expected = "<p";
    for (int i = 0; i < 100; ++i) {
        std::string name = "a";
        name += std::to_string(i);
        Attr(p, name.c_str(), "v");
        expected += " " + name + "=\"v\"";
    }
    EXPECT_BYTES(expected + ">\n", Tag(p));
    FreeNode(lexer, p);
}

TEST_F(PrintTest, AttributeValueQuoting)
{
    struct Case {
        const char *what;
        const char *value;
        int quote;
        int quoteMarks;
        const char *expected;
    } cases[] = {
        {"double quoted", "a\"b'c", '"', 0, "<p title=\"a&quot;b'c\">\n"},
        {"double quoted, quote-marks", "a\"b'c", '"', 1, "<p title=\"a&quot;b&#39;c\">\n"},
        {"single quoted", "a\"b'c", '\'', 0, "<p title='a\"b&#39;c'>\n"},
        {"single quoted, quote-marks", "a\"b'c", '\'', 1, "<p title='a&quot;b&#39;c'>\n"},
        {"no quote means double", "x\"y", 0, 0, "<p title=\"x&quot;y\">\n"},
        {"markup escaped", "a<b&c>", '"', 0, "<p title=\"a&lt;b&amp;c&gt;\">\n"},
        {"server script raw", "<%= a<b & c %>", '"', 0, "<p title=\"<%= a<b & c %>\">\n"},
        {"php raw", "<?php echo 1<2 ?>", '"', 0, "<p title=\"<?php echo 1<2 ?>\">\n"},
        {"empty", "", '"', 0, "<p title=\"\">\n"},
        {"non-ascii", "\xC3\xA9", '"', 0, "<p title=\"&eacute;\">\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClearOutput();
        lexer->opt.QuoteMarks = c.quoteMarks;
        Node *p = El(nullptr, "p");
        Attr(p, "title", c.value, c.quote);
        EXPECT_BYTES(c.expected, Tag(p));
        FreeNode(lexer, p);
    }
}

// Flattened typographic quotes must not end the value they sit in.
TEST_F(PrintTest, FlattenedQuoteInValueIsEscapedLikeTheDelimiter)
{
    lexer->opt.MakeBare = 1;
    Node *p = El(nullptr, "p");
    Attr(p, "title", "\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x99");
    EXPECT_BYTES("<p title=\"&quot;x&quot; '\">\n", Tag(p));
    FreeNode(lexer, p);
}

TEST_F(PrintTest, ValuelessAttributesByOutputKind)
{
    struct Case {
        const char *what;
        int xhtml;
        const char *element;
        const char *expected;
    } cases[] = {
        {"html", 0, "input", "<input checked title=\"\">\n"},
        {"xhtml", 1, "input", "<input checked=\"checked\" title=\"\" />\n"},
        {"html, unknown element", 0, "foo", "<foo checked title>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClearOutput();
        lexer->opt.xHTML = lexer->opt.XmlOut = c.xhtml;
        Node *node = El(nullptr, c.element);
        Attr(node, "checked", nullptr);
        Attr(node, "title", nullptr);
        EXPECT_BYTES(c.expected, Tag(node));
        FreeNode(lexer, node);
    }

    // XML input and output: a start-end tag, names kept as written.
    ClearOutput();
    lexer->opt.xHTML = 0;
    lexer->opt.XmlTags = lexer->opt.XmlOut = 1;
    Node *x = El(nullptr, "item", StartEndTag);
    Attr(x, "checked", nullptr);
    Attr(x, "other", nullptr);
    EXPECT_BYTES("<item checked=\"checked\" other=\"\" />\n", Tag(x));
    FreeNode(lexer, x);
}

TEST_F(PrintTest, DropPropAttrsDropsVendorAndUnknownAttributes)
{
    Node *body = El(nullptr, "body");
    Attr(body, "id", "a");
    Attr(body, "leftmargin", "0"); // Microsoft
    Attr(body, "foo", "1");        // unknown
    Attr(body, "class", "c");
    EXPECT_BYTES("<body id=\"a\" leftmargin=\"0\" foo=\"1\" class=\"c\">\n", Tag(body));
    lexer->opt.DropPropAttrs = 1;
    EXPECT_BYTES("<body id=\"a\" leftmargin=\"0\" foo=\"1\" class=\"c\">\n"
                 "<body id=\"a\" class=\"c\">\n",
                 Tag(body));
    FreeNode(lexer, body);
}

TEST_F(PrintTest, XmlSpaceAddedOnceToPreservingElements)
{
    lexer->opt.XmlOut = 1;
    lexer->opt.XmlSpace = 1;
    Node *pre = El(nullptr, "pre");
    Attr(pre, "id", "a");
    Node *own = El(nullptr, "pre");
    Attr(own, "xml:space", "preserve");
    Node *other = El(nullptr, "pre");
    Attr(other, "xml:space", "default");
    Node *p = El(nullptr, "p");
    Tag(pre);
    Tag(own);
    Tag(other);
    EXPECT_BYTES("<pre id=\"a\" xml:space=\"preserve\">\n"
                 "<pre xml:space=\"preserve\">\n"
                 "<pre xml:space=\"default\">\n"
                 "<p>\n",
                 Tag(p));
    lexer->opt.XmlSpace = 0;
    EXPECT_BYTES("<pre id=\"a\" xml:space=\"preserve\">\n"
                 "<pre xml:space=\"preserve\">\n"
                 "<pre xml:space=\"default\">\n"
                 "<p>\n"
                 "<pre id=\"a\">\n",
                 Tag(pre));
    for (Node *n : {pre, own, other, p})
        FreeNode(lexer, n);
}

TEST_F(PrintTest, XMLPreserveWhiteSpaceByAttributeAndName)
{
    struct Case {
        const char *name;
        const char *space; // value of xml:space, or null for none
        bool valueless;
        bool expected;
    } cases[] = {
        {"doc", "preserve", false, true},  {"pre", "default", false, false},
        {"pre", nullptr, true, false},     {"pre", nullptr, false, true},
        {"PRE", nullptr, false, true},     {"script", nullptr, false, true},
        {"Style", nullptr, false, true},   {"listing", nullptr, false, true},
        {"xmp", nullptr, false, true},     {"xsl:text", nullptr, false, true},
        {"XSL:Text", nullptr, false, true}, {"p", nullptr, false, false},
        {"doc", nullptr, false, false},
    };
    for (const Case &c : cases) {
        Node *node = El(nullptr, c.name);
        if (c.space || c.valueless)
            Attr(node, "xml:space", c.space);
        EXPECT_EQ(XMLPreserveWhiteSpace(lexer, node), c.expected)
            << c.name << " " << (c.space ? c.space : c.valueless ? "(no value)" : "");
        FreeNode(lexer, node);
    }
}

TEST_F(PrintTest, IndentAttributesPutsEachOnItsOwnLine)
{
    lexer->opt.IndentAttributes = 1;
    Node *p = El(nullptr, "p");
    Attr(p, "id", "a");
    Attr(p, "title", "b");
    EXPECT_BYTES("  <p\n   id=\"a\"\n   title=\"b\">\n", Tag(p, 2));
    FreeNode(lexer, p);
}

TEST_F(PrintTest, WrapAttVals)
{
    lexer->opt.wraplen = 20;
    lexer->opt.WrapAttVals = 1;
    Node *p = El(nullptr, "p");
    Attr(p, "title", "aaaa bbbb cccc dddd");
    // The broken line keeps the value's space at its end.
    EXPECT_BYTES("<p title=\"aaaa bbbb \ncccc dddd\">\n", Tag(p));
    FreeNode(lexer, p);
}

// Where a wrapped value meets the margin of 20 ("<p title=\"" takes 10 columns and leaves a
// break point after "="), in characters whatever their bytes.
TEST_F(PrintTest, WrapAttValsAtTheMargin)
{
    struct Case {
        const char *what;
        int encoding;
        const char *value;
        const char *expected;
    } cases[] = {
        // A word that reaches the margin breaks the line at the point after "="; past the
        // margin, with no break point left, the value runs on, spaces and all.
        {"long word", ASCII, "abcdefghijklmnopqrstuvwxyz ab",
         "<p title= \n\"abcdefghijklmnopqrstuvwxyz ab\">\n"},
        // The space in the last column before the margin is the break point.
        {"space at the margin", ASCII, "aaaaaaaaa bbb", "<p title=\"aaaaaaaaa \nbbb\">\n"},
        {"two-byte characters", UTF8,
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 bbb",
         "<p title=\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         " \nbbb\">\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        ClearOutput();
        SetEncoding(c.encoding);
        lexer->opt.wraplen = 20;
        lexer->opt.WrapAttVals = 1;
        Node *p = El(nullptr, "p");
        Attr(p, "title", c.value);
        EXPECT_BYTES(c.expected, Tag(p));
        FreeNode(lexer, p);
    }
}

TEST_F(PrintTest, NoWrapAttributeValuesBreakOnlyAroundTheValue)
{
    lexer->opt.wraplen = 20;
    lexer->opt.WrapAttVals = 1;
    Node *img = El(nullptr, "img");
    Attr(img, "alt", "aaaa bbbb cccc dddd"); // alt is never broken inside
    EXPECT_BYTES("<img alt=\n\"aaaa bbbb cccc dddd\">\n", Tag(img));
    FreeNode(lexer, img);
}

TEST_F(PrintTest, ScriptValueBrokenInsideAStringGetsABackslash)
{
    lexer->opt.wraplen = 24;
    lexer->opt.WrapScriptlets = 1;
    Node *p = El(nullptr, "p");
    Attr(p, "onclick", "alert('aaaa bbbb cccc')");
    EXPECT_BYTES("<p onclick=\"alert('aaaa \\\nbbbb cccc')\">\n", Tag(p));
    FreeNode(lexer, p);

    // Without wrap-script-literals the value is whole; the break goes after "=".
    lexer->opt.WrapScriptlets = 0;
    Node *q = El(nullptr, "p");
    Attr(q, "onclick", "alert('aaaa bbbb cccc')");
    EXPECT_BYTES("<p onclick=\"alert('aaaa \\\nbbbb cccc')\">\n"
                 "<p onclick=\n\"alert('aaaa bbbb cccc')\">\n",
                 Tag(q));
    FreeNode(lexer, q);
}

TEST_F(PrintTest, XmlOutBreaksOnlyBetweenAttributes)
{
    lexer->opt.wraplen = 20;
    Node *p = El(nullptr, "p");
    Attr(p, "id", "a1");
    Attr(p, "title", "aaaa bbbb cccc");
    EXPECT_BYTES("<p id=\"a1\" title=\n\"aaaa bbbb cccc\">\n", Tag(p));
    lexer->opt.XmlOut = 1;
    EXPECT_BYTES("<p id=\"a1\" title=\n\"aaaa bbbb cccc\">\n"
                 "<p id=\"a1\"\ntitle=\"aaaa bbbb cccc\">\n",
                 Tag(p));
    FreeNode(lexer, p);
}

TEST_F(PrintTest, TagWrapsTheLineBeforeAndEndsAnOverLongOne)
{
    lexer->opt.wraplen = 10;
    Node *text = Text(nullptr, "aaaa bbbb");
    Node *b = El(nullptr, "b");
    PPrintText(&pp, NormalMode, 0, lexer, text->textStart, text->textEnd);
    PPrintTag(lexer, &pp, NormalMode, 0, b);
    PPrintString(&pp, 0, "x");
    PFlushLine(&pp, 0);
    EXPECT_BYTES("aaaa\nbbbb<b>x\n", Output());

    // A tag that alone reaches the margin ends its line at once.
    lexer->opt.wraplen = 5;
    Node *table = El(nullptr, "table");
    PPrintTag(lexer, &pp, NormalMode, 0, table);
    PPrintString(&pp, 0, "x");
    PFlushLine(&pp, 0);
    EXPECT_BYTES("aaaa\nbbbb<b>x\n<table>\nx\n", Output());
    for (Node *n : {text, b, table})
        FreeNode(lexer, n);
}

TEST_F(PrintTest, AfterSpace)
{
    Node *p = El(root, "p");
    Node *first = El(p, "b"); // first child of a block
    Text(p, "x ");
    Node *afterSpace = El(p, "i");
    Text(p, "x");
    Node *afterWord = El(p, "em");
    Text(p, "x\xC2\xA0");
    Node *afterNbsp = El(p, "span");
    Text(p, "x\n");
    Node *afterNewline = El(p, "b");
    Node *afterElement = El(p, "i");
    Text(p, "");
    Node *afterEmptyText = El(p, "b");
    Text(p, "y");
    Node *outer = El(p, "span");
    Node *nested = El(outer, "b"); // first child of an inline element after "y"
    Node *block = El(p, "div");
    Node *unknown = El(p, "blah");

    EXPECT_TRUE(AfterSpace(lexer, first));
    EXPECT_TRUE(AfterSpace(lexer, afterSpace));
    EXPECT_FALSE(AfterSpace(lexer, afterWord));
    EXPECT_TRUE(AfterSpace(lexer, afterNbsp));
    EXPECT_TRUE(AfterSpace(lexer, afterNewline));
    EXPECT_FALSE(AfterSpace(lexer, afterElement));
    EXPECT_FALSE(AfterSpace(lexer, afterEmptyText));
    EXPECT_FALSE(AfterSpace(lexer, nested));
    EXPECT_TRUE(AfterSpace(lexer, block));
    EXPECT_TRUE(AfterSpace(lexer, unknown));
    EXPECT_TRUE(AfterSpace(lexer, nullptr));
}

TEST_F(PrintTest, ServerSectionInAttributeList)
{
    Node *p = El(nullptr, "p");
    Attr(p, "id", "a");
    Node *asp = Raw(nullptr, AspNode, "=x<y");
    AttrValue *av = NewAttribute();
    av->aspNode = asp;
    av->next = p->attributes;
    p->attributes = av;
    EXPECT_BYTES("<p id=\"a\" <%=x<y%>>\n", Tag(p));
    FreeNode(lexer, p); // frees the section node with the attribute
}

// ---------------------------------------------------------------------------
// Raw-text nodes

TEST_F(PrintTest, CommentsAndHideComments)
{
    Node *a = Text(nullptr, "a");
    Node *b = Text(nullptr, "b");
    Node *comment = Raw(nullptr, CommentNode, " <&> --");
    comment->lineBreak = true;
    Node *inlineComment = Raw(nullptr, CommentNode, "c--");

    auto print = [&] {
        PPrintText(&pp, NormalMode, 0, lexer, a->textStart, a->textEnd);
        PPrintComment(&pp, 0, lexer, comment);
        PPrintText(&pp, NormalMode, 0, lexer, b->textStart, b->textEnd);
        PPrintComment(&pp, 0, lexer, inlineComment);
        PFlushLine(&pp, 0);
    };
    print();
    EXPECT_BYTES("a<!-- <&> -->\nb<!--c-->\n", Output());
    lexer->opt.HideComments = 1;
    print();
    EXPECT_BYTES("a<!-- <&> -->\nb<!--c-->\nab\n", Output());
    for (Node *n : {a, b, comment, inlineComment})
        FreeNode(lexer, n);
}

TEST_F(PrintTest, DocTypeKeepsQuotesAndCopiesTheInternalSubset)
{
    lexer->opt.QuoteMarks = 1;
    Node *x = Text(nullptr, "x");
    Node *dt = Raw(nullptr, DocTypeNode, "html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"");
    Node *subset = Raw(nullptr, DocTypeNode, "x<y [<!ENTITY e \"<&>\">] &z");
    PPrintText(&pp, NormalMode, 0, lexer, x->textStart, x->textEnd);
    PPrintDocType(&pp, 0, lexer, dt);
    PPrintDocType(&pp, 0, lexer, subset);
    EXPECT_BYTES("x\n"
                 "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n"
                 "<!DOCTYPE x&lt;y [<!ENTITY e \"<&>\">] &amp;z>\n",
                 Output());
    EXPECT_EQ(pp.opt->QuoteMarks, 1);
    for (Node *n : {x, dt, subset})
        FreeNode(lexer, n);
}

TEST_F(PrintTest, DocTypeBreaksAtSpaces)
{
    lexer->opt.wraplen = 20;
    Node *dt = Raw(nullptr, DocTypeNode, "html PUBLIC \"-//A//B\" \"http://x.y/z\"");
    PPrintDocType(&pp, 0, lexer, dt);
    EXPECT_BYTES("<!DOCTYPE html\nPUBLIC \"-//A//B\"\n\"http://x.y/z\">\n", Output());
    FreeNode(lexer, dt);
}

TEST_F(PrintTest, ProcessingInstructionAndXmlDeclaration)
{
    Node *pi = Raw(nullptr, ProcInsNode, "xml-stylesheet href=\"a<b\"");
    Node *piq = Raw(nullptr, ProcInsNode, "php echo 1 ?");
    Node *decl = Raw(nullptr, XmlDeclNode, "");
    Attr(decl, "version", "1.0");
    Attr(decl, "encoding", "utf-8");
    lexer->opt.XmlOut = 1;
    PPrintPI(&pp, 0, lexer, pi);
    PPrintPI(&pp, 0, lexer, piq);
    PPrintXmlDecl(&pp, 0, lexer, decl);
    EXPECT_BYTES("<?xml-stylesheet href=\"a<b\"?>\n"
                 "<?php echo 1 ?>\n"
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
                 Output());
    for (Node *n : {pi, piq, decl})
        FreeNode(lexer, n);
}

TEST_F(PrintTest, CDataSectionIndentation)
{
    lexer->opt.wraplen = 10;
    Node *x = Text(nullptr, "x");
    Node *cdata = Raw(nullptr, CDATANode, "a<b c d e f\ng");
    PPrintText(&pp, NormalMode, 4, lexer, x->textStart, x->textEnd);
    PPrintCDATA(&pp, 4, lexer, cdata);
    // Without indent-cdata the section goes to column 0; the line before it keeps its
    // own indentation.
    EXPECT_BYTES("    x\n<![CDATA[a<b c d e f\ng]]>\n", Output());
    EXPECT_EQ(pp.opt->wraplen, 10);

    lexer->opt.IndentCdata = 1;
    PPrintText(&pp, NormalMode, 4, lexer, x->textStart, x->textEnd);
    PPrintCDATA(&pp, 4, lexer, cdata);
    EXPECT_BYTES("    x\n<![CDATA[a<b c d e f\ng]]>\n"
                 "    x\n    <![CDATA[a<b c d e f\n    g]]>\n",
                 Output());
    EXPECT_EQ(pp.opt->wraplen, 10);
    FreeNode(lexer, x);
    FreeNode(lexer, cdata);
}

TEST_F(PrintTest, ServerAndMarkedSectionsCopyRaw)
{
    Node *asp = Raw(nullptr, AspNode, "=a<b");
    Node *jste = Raw(nullptr, JsteNode, "x&y");
    Node *php = Raw(nullptr, PhpNode, "php echo \"<\"; ");
    Node *section = Raw(nullptr, SectionNode, "if IE]><p>x</p><![endif");
    PPrintAsp(&pp, 0, lexer, asp);
    PPrintJste(&pp, 0, lexer, jste);
    PPrintPhp(&pp, 0, lexer, php);
    PPrintSection(&pp, 0, lexer, section);
    PFlushLine(&pp, 0);
    EXPECT_BYTES("<%=a<b%><#x&y#><?php echo \"<\"; ?><![if IE]><p>x</p><![endif]>\n", Output());
    for (Node *n : {asp, jste, php, section})
        FreeNode(lexer, n);
}

TEST_F(PrintTest, AspWrapSetting)
{
    lexer->opt.wraplen = 10;
    Node *before = Text(nullptr, "aaaa ");
    Node *asp = Raw(nullptr, AspNode, "bbbb\ncc");
    auto print = [&](uint indent) {
        PPrintText(&pp, NormalMode, indent, lexer, before->textStart, before->textEnd);
        PPrintAsp(&pp, indent, lexer, asp);
        PFlushLine(&pp, indent);
    };
    // On: the line is broken at the space before the section, and the section's own
    // line end starts a line at the current indentation.
    print(0);
    EXPECT_BYTES("aaaa\n<%bbbb\ncc%>\n", Output());
    print(2);
    EXPECT_BYTES("aaaa\n<%bbbb\ncc%>\n"
                 "  aaaa\n  <%bbbb\n  cc%>\n",
                 Output());
    // Off: the section is never broken, and neither is the line up to its line end.
    lexer->opt.WrapAsp = 0;
    print(0);
    EXPECT_BYTES("aaaa\n<%bbbb\ncc%>\n"
                 "  aaaa\n  <%bbbb\n  cc%>\n"
                 "aaaa <%bbbb\ncc%>\n",
                 Output());
    EXPECT_EQ(pp.opt->wraplen, 10);
    FreeNode(lexer, before);
    FreeNode(lexer, asp);
}

// ---------------------------------------------------------------------------
// The HTML layout

class PrintLayoutTest : public PrintTest {
protected:
    // ul with two li holding the texts a and b.
    Node *List()
    {
        Node *ul = El(root, "ul");
        Text(El(ul, "li"), "a");
        Text(El(ul, "li"), "b");
        return ul;
    }

    // html, head with a title, body with a paragraph and a list.
    void Document()
    {
        Node *html = El(root, "html");
        Node *head = El(html, "head");
        Text(El(head, "title"), "t");
        Node *body = El(html, "body");
        Text(El(body, "p"), "x");
        Node *ul = El(body, "ul");
        Text(El(ul, "li"), "a");
        Text(El(ul, "li"), "b");
    }
};

TEST_F(PrintLayoutTest, ListWithIndentContent)
{
    lexer->opt.IndentContent = 1;
    List();
    EXPECT_BYTES("<ul>\n  <li>\n    a\n  </li>\n  <li>\n    b\n  </li>\n</ul>\n", Tree(root));
}

TEST_F(PrintLayoutTest, ListWithSmartIndent)
{
    lexer->opt.IndentContent = 1;
    lexer->opt.SmartIndent = 1;
    List();
    EXPECT_BYTES("<ul>\n  <li>a</li>\n\n  <li>b</li>\n</ul>\n", Tree(root));
}

TEST_F(PrintLayoutTest, SmartIndentIndentsListItemsHoldingBlocks)
{
    lexer->opt.IndentContent = 1;
    lexer->opt.SmartIndent = 1;
    Node *ul = El(root, "ul");
    Text(El(El(ul, "li"), "p"), "x");
    Text(El(root, "h1"), "y");
    // The h1 follows the ul, so a blank line comes first; headings are not indented.
    EXPECT_BYTES("<ul>\n  <li>\n    <p>x</p>\n  </li>\n</ul>\n\n<h1>y</h1>\n", Tree(root));
}

TEST_F(PrintLayoutTest, DocumentWithoutIndent)
{
    Document();
    EXPECT_BYTES("<html>\n<head>\n<title>t</title>\n</head>\n<body>\n"
                 "<p>x</p>\n\n<ul>\n<li>a</li>\n\n<li>b</li>\n</ul>\n</body>\n</html>\n",
                 Tree(root));
}

TEST_F(PrintLayoutTest, DocumentWithIndentContent)
{
    lexer->opt.IndentContent = 1;
    lexer->opt.spaces = 3;
    Document();
    EXPECT_BYTES("<html>\n"
                 "   <head>\n"
                 "      <title>\n"
                 "         t\n"
                 "      </title>\n"
                 "   </head>\n"
                 "   <body>\n"
                 "      <p>\n"
                 "         x\n"
                 "      </p>\n"
                 "      <ul>\n"
                 "         <li>\n"
                 "            a\n"
                 "         </li>\n"
                 "         <li>\n"
                 "            b\n"
                 "         </li>\n"
                 "      </ul>\n"
                 "   </body>\n"
                 "</html>\n",
                 Tree(root));
}

// The end tags of p and li and the tags of html, head and body go; each element whose
// end tag is left out still ends its line, so html, head and body leave empty lines.
TEST_F(PrintLayoutTest, DocumentWithHideEndTags)
{
    lexer->opt.HideEndTags = 1;
    Document();
    // The left-out end tags of head, p, li, body and html leave no empty lines behind.
    EXPECT_BYTES("<title>t</title>\n<p>x\n<ul>\n<li>a\n<li>b\n</ul>\n", Tree(root));
}

TEST_F(PrintLayoutTest, HideEndTagsKeepsStartTagsWithAttributes)
{
    lexer->opt.HideEndTags = 1;
    Node *body = El(root, "body");
    Attr(body, "class", "c");
    Text(El(body, "p"), "x");
    EXPECT_BYTES("<body class=\"c\">\n<p>x\n", Tree(root));
}

TEST_F(PrintLayoutTest, ParagraphsWithoutIndentGetBlankLinesBetween)
{
    Node *div = El(root, "div");
    Text(El(div, "p"), "a");
    Text(El(div, "p"), "b");
    Node *div2 = El(root, "div");
    Text(div2, "c");
    Text(El(div2, "p"), "d");
    EXPECT_BYTES("<div>\n<p>a</p>\n\n<p>b</p>\n</div>\n\n"
                 "<div>c\n\n<p>d</p>\n</div>\n",
                 Tree(root));
}

TEST_F(PrintLayoutTest, BlockWithIndentContentPutsTextOnItsOwnLine)
{
    lexer->opt.IndentContent = 1;
    Node *div = El(root, "div");
    Text(div, "some ");
    Text(El(div, "b"), "bold");
    Text(div, " text");
    EXPECT_BYTES("<div>\n  some <b>bold</b> text\n</div>\n", Tree(root));
}

TEST_F(PrintLayoutTest, BreakBeforeBR)
{
    auto build = [&] {
        Node *p = El(root, "p");
        Text(p, "a");
        El(p, "br");
        El(p, "br");
        Text(p, "b");
    };
    build();
    EXPECT_BYTES("<p>a<br>\n<br>\nb</p>\n", Tree(root));
    FreeNode(lexer, root->firstChild);
    root->firstChild = root->lastChild = nullptr;

    lexer->opt.BreakBeforeBR = 1;
    build();
    EXPECT_BYTES("<p>a<br>\n<br>\nb</p>\n<p>a\n<br>\n<br>\nb</p>\n", Tree(root));
}

// hr is an empty block: after text it gets the blank line of any block.
TEST_F(PrintLayoutTest, EmptyBlockElementsTakeTheirOwnLines)
{
    Node *div = El(root, "div");
    Text(div, "a");
    El(div, "hr");
    Text(div, "b");
    EXPECT_BYTES("<div>a\n\n<hr>\nb</div>\n", Tree(root));
    FreeNode(lexer, root->firstChild);
    root->firstChild = root->lastChild = nullptr;

    lexer->opt.xHTML = lexer->opt.XmlOut = 1;
    div = El(root, "div");
    Text(div, "a");
    El(div, "hr");
    El(div, "br");
    EXPECT_BYTES("<div>a\n\n<hr>\nb</div>\n<div>a\n\n<hr />\n<br />\n</div>\n", Tree(root));

    // With indent-content the hr just starts its own line.
    FreeNode(lexer, root->firstChild);
    root->firstChild = root->lastChild = nullptr;
    lexer->opt.xHTML = lexer->opt.XmlOut = 0;
    lexer->opt.IndentContent = 1;
    div = El(root, "div");
    Text(div, "a");
    El(div, "hr");
    Text(div, "b");
    EXPECT_BYTES("<div>a\n\n<hr>\nb</div>\n<div>a\n\n<hr />\n<br />\n</div>\n"
                 "<div>\n  a\n  <hr>\n  b\n</div>\n",
                 Tree(root));
}

TEST_F(PrintLayoutTest, PreStartsAtColumnZeroAndKeepsItsLines)
{
    lexer->opt.IndentContent = 1;
    lexer->opt.wraplen = 6;
    Node *ul = El(root, "ul");
    Text(El(El(ul, "li"), "pre"), "  x  y  z\n z");
    EXPECT_BYTES("<ul>\n  <li>\n<pre>\n  x  y  z\n z\n</pre>\n  </li>\n</ul>\n", Tree(root));
}

TEST_F(PrintLayoutTest, PreWithoutIndentIsFollowedByABlankLine)
{
    Node *div = El(root, "div");
    Text(div, "a");
    Text(El(div, "pre"), "b < c");
    Text(El(div, "p"), "d");
    // The pre is a block after text, so a blank line comes first as well.
    EXPECT_BYTES("<div>a\n\n<pre>\nb &lt; c\n</pre>\n\n<p>d</p>\n</div>\n", Tree(root));
}

TEST_F(PrintLayoutTest, ScriptInHtmlIsCopiedFromColumnZero)
{
    lexer->opt.IndentContent = 1;
    lexer->opt.wraplen = 32; // the start tag fits, the first script line does not
    Node *div = El(root, "div");
    Node *script = El(div, "script");
    Attr(script, "type", "text/javascript");
    Text(script, "var abcdef = 1 < 2 && b || c && d;\n  f();");
    EXPECT_BYTES("<div>\n<script type=\"text/javascript\">\n"
                 "var abcdef = 1 < 2 && b || c && d;\n  f();\n"
                 "</script>\n</div>\n",
                 Tree(root));
}

TEST_F(PrintLayoutTest, ScriptAndStyleInXhtmlGetCDataWrappers)
{
    struct Case {
        const char *element;
        const char *type; // null for none
        const char *content;
        const char *expected;
    } cases[] = {
        {"script", "text/javascript", "f();",
         "<script type=\"text/javascript\">\n//<![CDATA[\nf();\n//]]>\n</script>\n"},
        {"style", "text/css", "p {}", "<style type=\"text/css\">\n/*<![CDATA[*/\np {}\n/*]]>*/\n</style>\n"},
        {"style", "TEXT/CSS", "p {}", "<style type=\"TEXT/CSS\">\n/*<![CDATA[*/\np {}\n/*]]>*/\n</style>\n"},
        {"script", "text/vbscript", "x", "<script type=\"text/vbscript\">\n'<![CDATA[\nx\n']]>\n</script>\n"},
        {"style", nullptr, "p {}", "<style>\n<![CDATA[\np {}\n]]>\n</style>\n"},
        {"style", "text/css", "<![CDATA[ p {} ]]>",
         "<style type=\"text/css\">\n<![CDATA[ p {} ]]>\n</style>\n"},
        {"script", "text/javascript", nullptr, "<script type=\"text/javascript\">\n</script>\n"},
    };
    lexer->opt.xHTML = lexer->opt.XmlOut = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + (c.type ? c.type : "(no type)"));
        ClearOutput();
        Node *node = El(nullptr, c.element);
        if (c.type)
            Attr(node, "type", c.type);
        if (c.content)
            Text(node, c.content);
        EXPECT_BYTES(c.expected, Tree(node));
        EXPECT_EQ(pp.opt->wraplen, 68); // restored after each wrapper line
        FreeNode(lexer, node);
    }
}

TEST_F(PrintLayoutTest, ScriptWithoutIndentIsFollowedByABlankLine)
{
    Node *head = El(root, "head");
    Text(El(head, "script"), "f();");
    Text(El(head, "title"), "t");
    EXPECT_BYTES("<head>\n<script>\nf();\n</script>\n\n<title>t</title>\n</head>\n", Tree(root));
}

TEST_F(PrintLayoutTest, MakeCleanDropsFontAndNobrAndReplacesWbr)
{
    auto build = [&] {
        Node *p = El(root, "p");
        Text(El(p, "font"), "f ");
        Text(El(p, "nobr"), "a b");
        Text(p, " c");
        El(p, "wbr");
        Text(p, "d");
    };
    build();
    EXPECT_BYTES("<p><font>f </font><nobr>a b</nobr> c<wbr>d</p>\n", Tree(root));
    FreeNode(lexer, root->firstChild);
    root->firstChild = root->lastChild = nullptr;

    lexer->opt.MakeClean = 1;
    build();
    EXPECT_BYTES("<p><font>f </font><nobr>a b</nobr> c<wbr>d</p>\n"
                 "<p>f a&nbsp;b c d</p>\n",
                 Tree(root));
}

// After an image that ends a link the line may be broken, if white space came before it.
TEST_F(PrintLayoutTest, BreakAfterImageEndingALink)
{
    lexer->opt.wraplen = 12;
    Node *p = El(root, "p");
    Node *a = El(p, "a");
    Text(a, "aaaa ");
    El(a, "img");
    Text(p, "bbbb");
    EXPECT_BYTES("<p><a>aaaa\n<img>\n</a>bbbb</p>\n", Tree(root));

    // Not the last child of the link: no break after it.
    Text(a, "c");
    EXPECT_BYTES("<p><a>aaaa\n<img>\n</a>bbbb</p>\n"
                 "<p><a>aaaa\n<img>c</a>bbbb</p>\n",
                 Tree(root));
}

TEST_F(PrintLayoutTest, IndentedInlineElements)
{
    lexer->opt.IndentContent = 1;
    Node *p = El(root, "p");
    Node *map = El(p, "map");
    El(map, "area");
    EXPECT_BYTES("<p>\n  <map>\n    <area>\n  </map>\n</p>\n", Tree(root));
}

TEST_F(PrintLayoutTest, CDataNodesEscapedOrKept)
{
    Node *p = El(root, "p");
    Text(p, "x");
    Raw(p, CDATANode, "a<b");
    EXPECT_BYTES("<p>x\n<![CDATA[a<b]]>\n</p>\n", Tree(root));
    lexer->opt.EscapeCdata = 1;
    EXPECT_BYTES("<p>x\n<![CDATA[a<b]]>\n</p>\n<p>xa&lt;b</p>\n", Tree(root));
}

TEST_F(PrintLayoutTest, ShouldIndent)
{
    Node *p = El(root, "p");
    Node *b = El(p, "b");
    Node *select = El(p, "select");
    Node *map = El(p, "map");
    Node *object = El(p, "object");
    Node *h1 = El(root, "h1");
    Node *title = El(root, "title");
    Node *ul = El(root, "ul");
    Node *textItem = El(ul, "li");
    Text(textItem, "x");
    Node *blockItem = El(ul, "li");
    El(blockItem, "p");
    Node *emptyItem = El(ul, "li");
    Node *td = El(root, "td");
    Text(td, "x");

    struct Case {
        Node *node;
        bool plain, smart;
    } cases[] = {
        {p, true, false},          {b, false, false},         {select, true, true},
        {map, true, true},         {object, true, true},      {h1, true, false},
        {title, true, false},      {ul, true, true},          {textItem, true, false},
        {blockItem, true, true},   {emptyItem, true, true},   {td, true, false},
    };
    for (const Case &c : cases) {
        lexer->opt.IndentContent = 0;
        lexer->opt.SmartIndent = 0;
        EXPECT_FALSE(ShouldIndent(&pp, c.node)) << c.node->name;
        lexer->opt.IndentContent = 1;
        EXPECT_EQ(ShouldIndent(&pp, c.node), c.plain) << c.node->name;
        lexer->opt.SmartIndent = 1;
        EXPECT_EQ(ShouldIndent(&pp, c.node), c.smart) << c.node->name << " smart";
    }
}

TEST_F(PrintLayoutTest, PrintBodyPrintsOnlyTheBodyContent)
{
    Document();
    PrintBody(&pp, lexer, root);
    EXPECT_BYTES("<p>x</p>\n\n<ul>\n<li>a</li>\n\n<li>b</li>\n</ul>\n", Output());

    Node *other = NewNode();
    other->type = RootNode;
    El(other, "p");
    PrintBody(&pp, lexer, other);
    EXPECT_BYTES("<p>x</p>\n\n<ul>\n<li>a</li>\n\n<li>b</li>\n</ul>\n", Output());
    FreeNode(lexer, other);
}

// ---------------------------------------------------------------------------
// The XML layout

class PrintXmlLayoutTest : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        lexer->opt.XmlTags = 1;
        lexer->opt.XmlOut = 1;
    }
};

TEST_F(PrintXmlLayoutTest, ElementOnlyContentIsIndented)
{
    Node *doc = El(root, "doc");
    Text(El(doc, "a"), "x");
    Text(El(doc, "b"), "y");
    El(doc, "c", StartEndTag);
    EXPECT_BYTES("<doc>\n  <a>x</a>\n\n  <b>y</b>\n\n  <c />\n</doc>\n", XmlTree(root));
}

TEST_F(PrintXmlLayoutTest, MixedContentRunsOnFromTheStartTag)
{
    Node *doc = El(root, "doc");
    Node *p = El(doc, "p");
    Text(p, "Hello ");
    Text(El(p, "em"), "big");
    Text(p, " world");
    EXPECT_BYTES("<doc>\n  <p>Hello \n  <em>big</em>\n\n   world</p>\n</doc>\n", XmlTree(root));
}

// An element that keeps its white space starts at column 0 and its content is written
// exactly: no line end after the start tag or before the end tag, no wrapping, and
// elements inside it stay where they stand (even past the margin).
TEST_F(PrintXmlLayoutTest, PreservedContentIsWrittenExactly)
{
    lexer->opt.wraplen = 10;
    Node *doc = El(root, "doc");
    Node *s = El(doc, "s");
    Attr(s, "xml:space", "preserve");
    Text(s, " x  y and more words ");
    Node *e = El(s, "e");
    Text(e, " in\n side ");
    Text(s, " ");
    // The start tag itself may break between its name and its attribute.
    EXPECT_BYTES("<doc>\n<s\nxml:space=\"preserve\"> x  y and more words <e> in\n side </e> </s>\n"
                 "</doc>\n",
                 XmlTree(root));
}

// Comments, processing instructions and CDATA sections inside such an element stay in
// the text where they stand: no break point before them is ever used, and no line end is
// added around them (the line end a hidden comment swallowed is still written).
TEST_F(PrintXmlLayoutTest, PreservedContentKeepsSpecialNodesInPlace)
{
    lexer->opt.wraplen = 30;
    Node *doc = El(root, "doc");
    Node *s = El(doc, "s");
    Attr(s, "xml:space", "preserve");
    Text(s, "ab ");
    Raw(s, CommentNode, "c--")->lineBreak = true;
    Text(s, " long words after the comment ");
    Raw(s, ProcInsNode, "pi x");
    Text(s, " t ");
    Raw(s, CDATANode, "x < y");
    Text(s, " end");
    EXPECT_BYTES("<doc>\n<s xml:space=\"preserve\">ab <!--c-->\n"
                 " long words after the comment <?pi x?> t <![CDATA[x < y]]> end</s>\n"
                 "</doc>\n",
                 XmlTree(root));
    EXPECT_EQ(pp.opt->wraplen, 30);

    lexer->opt.HideComments = 1;
    EXPECT_BYTES("<doc>\n<s xml:space=\"preserve\">ab <!--c-->\n"
                 " long words after the comment <?pi x?> t <![CDATA[x < y]]> end</s>\n"
                 "</doc>\n"
                 "<doc>\n<s xml:space=\"preserve\">ab \n"
                 " long words after the comment <?pi x?> t <![CDATA[x < y]]> end</s>\n"
                 "</doc>\n",
                 XmlTree(root));
}

TEST_F(PrintXmlLayoutTest, CommentsGoToColumnZero)
{
    Node *decl = Raw(root, XmlDeclNode, "");
    Attr(decl, "version", "1.0");
    Node *doc = El(root, "doc");
    Raw(doc, CommentNode, " c <&> --");
    Text(El(doc, "a"), "1 < 2");
    EXPECT_BYTES("<?xml version=\"1.0\"?>\n<doc>\n<!-- c <&> -->\n  <a>1 &lt; 2</a>\n</doc>\n",
                 XmlTree(root));
}

} // namespace
