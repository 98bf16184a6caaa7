// test_localize.cpp - the per-document messages (texts, position prefix, counting, the
// show-errors/show-warnings gate, findings bits) and the longer texts: banners, counts,
// the closing advice and the help.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Value-initialising the node leaves each field other than type and name at zero or null, so a
// test that needs more, such as a tag definition or a text range, sets it on the returned copy.
// The name pointer is stored as it is: pass a string literal, or something that outlives the node.
Node MakeNode(uint type, const char *name)
{
    // The empty braces matter: without them the remaining fields would hold indeterminate values,
    // and messages that look at the tag pointer would read garbage.
    Node n{};
    n.type = type;
    n.name = const_cast<char *>(name); // never freed: these nodes live on the stack
    return n;
}

// Matches a whole text against an expected one in which "{url}" stands for one web
// address (from "http" up to a space, a double quote or a line end).
bool MatchesWithUrls(const std::string &text, const std::string &pattern)
{
    // t walks the text and p the pattern. t moves past the end in neither branch, so the compare
    // calls below can't throw; at t == text.size() they compare an empty piece and report a
    // mismatch.
    size_t t = 0;
    for (size_t p = 0; p < pattern.size();) {
        if (pattern.compare(p, 5, "{url}") == 0) {
            // An address must really begin here. A text with nothing, or with another word, in the
            // place of "{url}" fails at once instead of matching an empty address.
            if (text.compare(t, 7, "http://") != 0 && text.compare(t, 8, "https://") != 0)
                return false;
            while (t < text.size() && !strchr(" \"\n", text[t]))
                ++t;
            p += 5;
        } else {
            if (t >= text.size() || text[t] != pattern[p])
                return false;
            ++t;
            ++p;
        }
    }
    // The pattern is used up at this point, so text left over, such as an extra paragraph, makes
    // the match fail.
    return t == text.size();
}

// Replaces the build date and time after "built on " by fixed words, once their form
// ("Dec 25 2001", "19:15:15") has been checked; a malformed stamp is left as it was.
std::string MaskBuildStamp(std::string s)
{
    size_t at = s.find("built on ");
    // Without the marker there is nothing to mask, and the caller's comparison then runs on the
    // plain text.
    if (at == std::string::npos)
        return s;
    const std::string form = "Aaa #9 9999, at 99:99:99"; // A upper, a lower, 9 digit, # digit or space
    // Nine is the length of "built on ", so start is the first character of the month.
    size_t start = at + 9;
    // The length check comes before the loop so that s[start + i] stays inside the string for all
    // 24 positions of the form.
    if (s.size() < start + form.size())
        return s;
    for (size_t i = 0; i < form.size(); ++i) {
        // The character functions need a value in unsigned char range; a plain char above 127
        // could be negative, which is undefined behaviour for isupper and the others.
        unsigned char c = (unsigned char)s[start + i];
        // The '#' class exists because __DATE__ pads a one-digit day with a space: "Dec  1 2001"
        // passes just as "Dec 25 2001" does. Characters of the form outside the four classes, such
        // as the comma and the colons, must match exactly.
        bool ok = form[i] == 'A' ? isupper(c) : form[i] == 'a' ? islower(c) : form[i] == '9' ? isdigit(c)
                  : form[i] == '#' ? (isdigit(c) || c == ' ') : c == (unsigned char)form[i];
        if (!ok)
            return s;
    }
    // Reached after all positions have passed. A stamp of the wrong form keeps its real text, so
    // the caller's comparison with "DATE, at TIME" fails and shows what was printed.
    s.replace(start, form.size(), "DATE, at TIME");
    return s;
}

// A document record of its own, without a run's report: its messages go as text to the
// capture, under the settings the gate and the prefix read.
class LocalizeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        lexer.opt.ShowErrors = 6;
        lexer.opt.ShowWarnings = 1;
        lexer.opt.Emacs = 0;
        lexer.opt.ReplacementCharEncoding = WIN1252;
        lexer.lines = 3;
        lexer.columns = 7;
        lexer.errout = cap_.fp();
    }
    std::string Out()
    {
        // Hands over what was written since the last call and points errout at the stream the
        // capture offers afterwards. Since the text is taken away, a test can follow each report
        // with its own Out() and compare just that report.
        std::string s = cap_.Take();
        lexer.errout = cap_.fp();
        return s;
    }

    Capture cap_;
    // Value-initialised, so the counters, the findings bits, the input pointer and the settings
    // not named in SetUp start at zero. Several tests count on this and check totals without a
    // reset.
    Lexer lexer{};
    // These four nodes cover the shapes the message texts distinguish: two start tags to tell
    // element from node, an end tag, and a text node, which has no name.
    Node ul = MakeNode(StartTag, "ul");
    Node li = MakeNode(StartTag, "li");
    Node endB = MakeNode(EndTag, "b");
    Node text = MakeNode(TextNode, nullptr);
};

// Belongs to the values given in SetUp with Emacs at 0. A change to lines or columns there has to
// be made here as well.
const char *const kPrefix = "line 3 column 7 - ";

// ---- tag codes ----

struct TagCase {
    // Given as a plain number instead of the named constant, so the tables pin the numeric value
    // of a code together with its text; renumbering the constants makes the tests fail.
    uint code;
    char element; // 'u' <ul>, 'l' <li>, 'e' </b>, 't' text, '-' none
    char node;
    // The part after the position prefix and without the line end, which the tests add. An empty
    // string means that the code has no text in this function, yet prefix, line end and count
    // still come out.
    const char *text;
};

// A code has more than one row where its text depends on the nodes: code 2 names either a tag or
// plain text, and codes 8, 31 and 33 drop the element when it is null. Codes 11, 13 and 17 have
// their wording in the error function, so they are empty here. In code 8 the start tag <li> is
// still printed as </li>.
const TagCase kWarningCases[] = {
    {1, 'u', 'l', "Warning: missing </ul>"},
    {2, 'u', 'l', "Warning: missing </ul> before <li>"},
    {2, 'u', 't', "Warning: missing </ul> before plain text"},
    {3, 'u', 'e', "Warning: discarding unexpected </b>"},
    {4, 'u', 'l', "Warning: nested emphasis <li>"},
    {5, 'u', 'e', "Warning: replacing unexpected </b> by </ul>"},
    {6, 'u', 'l', "Warning: <li> isn't allowed in <ul> elements"},
    {7, 'u', 'l', "Warning: missing <li>"},
    {8, 'u', 'l', "Warning: unexpected </li> in <ul>"},
    {8, '-', 'l', "Warning: unexpected </li>"},
    {9, 'u', 'e', "Warning: using <br> in place of </b>"},
    {10, 'u', 'l', "Warning: inserting implicit <li>"},
    {11, 'u', 'l', ""},
    {12, 'u', 'l', "Warning: inserting missing 'title' element"},
    {13, 'u', 'l', ""},
    {14, 'u', 'l', "Warning: <li> can't be nested"},
    {15, 'u', 'l', "Warning: replacing element <ul> by <li>"},
    {16, 'u', 'l', "Warning: <li> is not approved by Normex"},
    {17, 'u', 'l', ""},
    {18, 'u', 'l', "Warning: trimming empty <ul>"},
    {19, 'u', 'l', "Warning: <li> is probably intended as </li>"},
    {20, 'u', 'l', "Warning: <ul> shouldn't be nested"},
    {21, 'u', 'l', "Warning: <li> not inside 'noframes' element"},
    {22, 'u', 'l', "Warning: content occurs after end of body"},
    {23, 'u', 'l', "Warning: HTML DOCTYPE doesn't match content"},
    {24, 'u', 'l', "Warning: adjacent hyphens within comment"},
    {25, 'u', 'l', "Warning: expecting -- or >"},
    {26, 'u', 'l', "Warning: XML comments can't contain --"},
    {27, 'u', 'l', "Warning: '<' + '/' + letter not allowed here"},
    {28, 'u', 'l', "Warning: HTML namespace doesn't match content"},
    {29, 'u', 'l', "Warning: <!DOCTYPE> isn't allowed after elements"},
    {30, 'u', 'l', "Warning: expected \"html PUBLIC\" or \"html SYSTEM\""},
    {31, 'u', 'l', "Warning: unexpected end of file<ul>"},
    {31, '-', '-', "Warning: unexpected end of file"},
    {32, 'u', 'l', "Warning: SYSTEM, PUBLIC, Normex, DTD, EN must be upper case"},
    {33, 'u', 'l', "Warning: too many li elements in <ul>"},
    {33, '-', 'l', "Warning: too many li elements"},
    {34, 'u', 'l', "Warning: unescaped <li> in pre content"},
    {35, 'u', 'l', "Warning: nested q elements, possible typo."},
    {36, 'u', 'l', "Warning: <ul> element not empty or not closed"},
};

// Code 8 is in both tables, since either function can report it; the word in front and the counter
// that moves depend on the function called, not on the code.
const TagCase kErrorCases[] = {
    {8, 'u', 'e', "Error: unexpected </b> in <ul>"},
    {8, '-', 'e', "Error: unexpected </b>"},
    {11, 'u', 'l', "Error: missing quote mark for attribute value"},
    {13, 'u', 'l', "Error: repeated FRAMESET element"},
    {17, 'u', 'l', "Error: <li> is not recognized!"},
    {1, 'u', 'l', ""}, // not an error code: position and line end only
};

class TagMessages : public LocalizeTest {
  protected:
    // Returns pointers to the fixture's own nodes, which live until the test ends. The key '-'
    // reaches the default branch and gives null, which stands for a report without an element or
    // node.
    Node *Pick(char key)
    {
        switch (key) {
        case 'u': return &ul;
        case 'l': return &li;
        case 'e': return &endB;
        case 't': return &text;
        default: return nullptr;
        }
    }
};

// The message writer formats what printf would: text, %s, %d and %u at their extremes,
// %c, %%, and any other conversion through the rest of the format.
TEST(MessageWriter, FormatsAsPrintfWould)
{
    Capture got;
    // Read piece by piece: x, then the smallest int, 0, the largest 32-bit unsigned, the letter q,
    // a bare percent sign, and 42. The smallest int is written as -2147483647 - 1 because the
    // literal 2147483648 doesn't fit an int before the minus is applied.
    zelno_out(got.fp(), "a%sb%dc%dd%ue%cf%%g%dh", "x", -2147483647 - 1, 0, 4294967295u, 'q', 42);
    // %5d is the conversion with a width: 12 comes out as three spaces and two digits. The plain
    // %d and %s on both sides show that arguments stay in step around it.
    zelno_out(got.fp(), "[%d|%5d|%s]", 7, 12, "tail");
    zelno_out(got.fp(), "no conversion");
    // All three calls wrote to one capture, so the texts follow each other directly. This also
    // shows that the writer adds no line end of its own.
    EXPECT_EQ(got.Text(), "axb-2147483648c0d4294967295eqf%g42h[7|   12|tail]no conversion");
}

// Drives the table through ReportWarning and checks the complete line, so a doubled prefix or a
// missing line end fails too. Codes without text must still count as one warning.
TEST_F(TagMessages, EveryWarningCodeHasItsText)
{
    for (const TagCase &c : kWarningCases) {
        SCOPED_TRACE(c.code);
        // Both counters start again for each row, so the checks below see the effect of a single
        // call. It also keeps the error count from ever reaching the show-errors limit within the
        // table.
        lexer.warnings = lexer.errors = 0;
        ReportWarning(&lexer, Pick(c.element), Pick(c.node), c.code);
        EXPECT_EQ(Out(), std::string(kPrefix) + c.text + "\n");
        EXPECT_EQ(lexer.warnings, 1u);
        EXPECT_EQ(lexer.errors, 0u);
    }
}

// The counterpart for ReportError: the error counter moves by one and the warning counter stays,
// even for code 1, which has no error text.
TEST_F(TagMessages, EveryErrorCodeHasItsText)
{
    for (const TagCase &c : kErrorCases) {
        SCOPED_TRACE(c.code);
        lexer.warnings = lexer.errors = 0;
        ReportError(&lexer, Pick(c.element), Pick(c.node), c.code);
        EXPECT_EQ(Out(), std::string(kPrefix) + c.text + "\n");
        EXPECT_EQ(lexer.errors, 1u);
        EXPECT_EQ(lexer.warnings, 0u);
    }
}

// The word "obsolete" depends on the ModelObsolete bit of the element's tag definition and not on
// its name: the same xmp node is reported twice with different definitions. The nodes in the
// tables have a null tag and get the plain wording.
TEST_F(TagMessages, ReplacingAnObsoleteElementSaysSo)
{
    TagDef obsolete{};
    obsolete.model = ModelBlock | ModelObsolete;
    Node xmp = MakeNode(StartTag, "xmp");
    xmp.tag = &obsolete;
    Node pre = MakeNode(StartTag, "pre");
    ReportWarning(&lexer, &xmp, &pre, ReplacingElement);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: replacing obsolete element <xmp> by <pre>\n");

    TagDef current{};
    current.model = ModelBlock;
    // Swapping the definition on the same node leaves the model bits as the one difference between
    // the two reports.
    xmp.tag = &current;
    ReportWarning(&lexer, &xmp, &pre, ReplacingElement);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: replacing element <xmp> by <pre>\n");
}

// With Emacs set, the prefix becomes file:line:column followed by a colon and a space, and the
// rest of the message is unchanged. The lexer's filename has to be set before the first report,
// because this prefix prints it.
TEST_F(TagMessages, GnuEmacsPrefixUsesTheFileName)
{
    lexer.opt.Emacs = 1;
    lexer.filename = "page.html";
    ReportWarning(&lexer, &ul, &li, MissingEndTag);
    EXPECT_EQ(Out(), "page.html:3:7: Warning: missing </ul>\n");
    // A null element is fine for this code, whose text names just the node.
    ReportError(&lexer, nullptr, &li, NotRecognized);
    EXPECT_EQ(Out(), "page.html:3:7: Error: <li> is not recognized!\n");
}

// The prefix carries no line end, so the caller can write the message on the same line. The second
// call shows that the form is chosen at the time of the call from the current setting.
TEST_F(TagMessages, PositionPrefixOnItsOwn)
{
    lexer.lines = 120;
    lexer.columns = 1;
    ReportPosition(&lexer);
    EXPECT_EQ(Out(), "line 120 column 1 - ");
    lexer.opt.Emacs = 1;
    lexer.filename = "dir/a.htm";
    ReportPosition(&lexer);
    EXPECT_EQ(Out(), "dir/a.htm:120:1: ");
}

TEST_F(TagMessages, EndOfFileTakesTheReadingPosition)
{
    // The input source holds a position different from the token's 3 and 7, so the output tells
    // which of the two was used.
    InputSource in{};
    in.curline = 42;
    in.curcol = 5;
    lexer.input = &in;
    ReportWarning(&lexer, &ul, nullptr, UnexpectedEof);
    EXPECT_EQ(Out(), "line 42 column 5 - Warning: unexpected end of file<ul>\n");
    // The reading position is copied into the lexer itself and stays there after the message. Code
    // that still needs the token's position has to save it before reporting an end of file.
    EXPECT_EQ(lexer.lines, 42u);
    EXPECT_EQ(lexer.columns, 5u);

    // Other codes keep the token's position.
    lexer.lines = 3;
    lexer.columns = 7;
    ReportWarning(&lexer, &ul, &li, MissingEndTag);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: missing </ul>\n");

    in.curline = 9;
    in.curcol = 11;
    AttrValue av{};
    // The attribute parser's own end-of-file code follows the same rule through ReportAttrError,
    // here with the position moved on to 9 and 11.
    ReportAttrError(&lexer, &li, &av, EofInAttributes);
    EXPECT_EQ(Out(), "line 9 column 11 - Warning: end of file while parsing attributes\n");
    // The input source is a local variable while the lexer belongs to the fixture and lives
    // longer, so the pointer is cleared before the variable goes away.
    lexer.input = nullptr;
}

// ---- ReportTag ----

TEST_F(LocalizeTest, ReportTagNamesEachKindOfNode)
{
    // A start tag and an empty-element tag look the same, so br gives "<br>" without a slash. A
    // processing instruction is given by its bare name, and comment, ASP and root nodes write
    // nothing at all.
    struct {
        uint type;
        const char *name;
        const char *expected;
    } const cases[] = {
        {StartTag, "p", "<p>"},
        {StartEndTag, "br", "<br>"},
        {EndTag, "table", "</table>"},
        {DocTypeNode, nullptr, "<!DOCTYPE>"},
        {TextNode, nullptr, "plain text"},
        {ProcInsNode, "xml-stylesheet", "xml-stylesheet"},
        {CommentNode, nullptr, ""},
        {AspNode, nullptr, ""},
        {RootNode, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        Node n = MakeNode(c.type, c.name);
        ReportTag(&lexer, &n);
        // No line end is expected: ReportTag writes a fragment that the messages place in the
        // middle of a sentence.
        EXPECT_EQ(Out(), c.expected);
    }
    // Null is a valid argument and writes nothing. Messages such as code 8 without an element can
    // therefore leave the tag out.
    ReportTag(&lexer, nullptr);
    EXPECT_EQ(Out(), "");
}

// ---- attribute codes ----

struct AttrCase {
    // This pair of number and text also serves the entity codes further down. The numbers belong
    // to separate sets: 1 is an unknown attribute here and an unfinished entity there.
    uint code;
    const char *text;
};

// The numbers jump from 22 to 31. Codes 1, 20 and 31 don't name the tag, and code 5 is the one row
// that reads as an error although it goes through the same function as the warnings.
const AttrCase kAttrCases[] = {
    {1, "Warning: unknown attribute \"usemap\""},
    {2, "Warning: <img> lacks \"usemap\" attribute"},
    {3, "Warning: <img> attribute \"usemap\" lacks value"},
    {4, "Warning: <img> attribute \"usemap\" has invalid value \"x.map\""},
    {5, "Error: <img> missing '>' for end of tag"},
    {6, "Warning: <img> proprietary attribute \"usemap\""},
    {7, "Warning: <img> proprietary attribute value \"x.map\""},
    {8, "Warning: <img> dropping value \"x.map\" for repeated attribute \"usemap\""},
    {9, "Warning: <img> should use client-side image map"},
    {10, "Warning: <img> has XML attribute \"usemap\""},
    {11, "Warning: <img> unexpected or duplicate quote mark"},
    {12, "Warning: <img> attribute with missing trailing quote mark"},
    {13, "Warning: <img> id and name attribute value mismatch"},
    {14, "Warning: <img> URI reference contains backslash. Typo?"},
    {15, "Warning: <img> converting backslash in URI to slash"},
    {16, "Warning: <img> improperly escaped URI reference"},
    {17, "Warning: <img> escaping malformed URI reference"},
    {18, "Warning: <img> discarding newline in URI reference"},
    {19, "Warning: <img> Anchor \"x.map\" already defined"},
    {20, "Warning: No entities allowed in id attribute, discarding \"&\""},
    {21, "Warning: <img> joining values of repeated attribute \"usemap\""},
    {22, "Warning: <img> unexpected '=', expected attribute name"},
    {31, "Warning: end of file while parsing attributes"},
};

TEST_F(LocalizeTest, EveryAttributeCodeHasItsText)
{
    Node img = MakeNode(StartTag, "img");
    AttrValue av{};
    // A name and a value that can't be confused show which of the two a text prints. In code 8,
    // for example, the value comes first and the repeated attribute's name after it.
    av.name = const_cast<char *>("usemap");
    av.value = const_cast<char *>("x.map");
    for (const AttrCase &c : kAttrCases) {
        SCOPED_TRACE(c.code);
        lexer.warnings = lexer.errors = 0;
        ReportAttrError(&lexer, &img, &av, c.code);
        // Code 5 carries its own line end: still exactly one line.
        EXPECT_EQ(Out(), std::string(kPrefix) + c.text + "\n");
        // ReportAttrError picks the counter by code: UnexpectedGt adds to the errors, the rest of
        // the table to the warnings. This also decides which rule of the gate applies, as the
        // tests on hidden warnings show.
        bool isError = c.code == UnexpectedGt;
        EXPECT_EQ(lexer.errors, isError ? 1u : 0u);
        EXPECT_EQ(lexer.warnings, isError ? 0u : 1u);
    }
}

// Two kinds of absence end in the same word: an attribute record whose name and value are null,
// and no record at all. Callers may pass either.
TEST_F(LocalizeTest, AbsentAttributeNameAndValuePrintAsNULL)
{
    Node img = MakeNode(StartTag, "img");
    AttrValue bare{};
    ReportAttrError(&lexer, &img, &bare, BadAttrValue);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: <img> attribute \"NULL\" has invalid value \"NULL\"\n");
    ReportAttrError(&lexer, &img, nullptr, UnknownAttribute);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: unknown attribute \"NULL\"\n");
}

// Gives the sentence of attribute code 2, but takes the name directly, because an attribute that
// is missing has no record to pass.
TEST_F(LocalizeTest, MissingAttributeReportsTheName)
{
    Node img = MakeNode(StartTag, "img");
    ReportMissingAttr(&lexer, &img, "alt");
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: <img> lacks \"alt\" attribute\n");
    EXPECT_EQ(lexer.warnings, 1u);
}

// ---- entity and encoding codes ----

TEST_F(LocalizeTest, EveryEntityCodeHasItsText)
{
    // The entity text is passed with its ampersand and printed as given. Codes 4 and 5 have fixed
    // wording and leave the argument out.
    const AttrCase cases[] = {
        {1, "Warning: entity \"&copy\" doesn't end in ';'"},
        {2, "Warning: numeric character reference \"&copy\" doesn't end in ';'"},
        {3, "Warning: unescaped & or unknown entity \"&copy\""},
        {4, "Warning: unescaped & which should be written as &amp;"},
        {5, "Warning: named entity &apos; only defined in XML/XHTML"},
    };
    for (const AttrCase &c : cases) {
        SCOPED_TRACE(c.code);
        ReportEntityError(&lexer, c.code, "&copy");
        EXPECT_EQ(Out(), std::string(kPrefix) + c.text + "\n");
    }
    // The counter isn't reset in the loop, so this total shows that the five reports added one
    // each.
    EXPECT_EQ(lexer.warnings, 5u);
    ReportEntityError(&lexer, UnknownEntity, nullptr);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: unescaped & or unknown entity \"NULL\"\n");
}

TEST_F(LocalizeTest, EveryEncodingCodeHasItsTextAndFinding)
{
    // Codes 2 to 5, 128 and 129 print the character in decimal, code 8 in hexadecimal with at
    // least four digits: 0x2F gives U+002F, while 0x1FFFFF keeps its six digits. Codes 2 and 4
    // print the same sentence for 147 and differ just in the finding they record, so the bit has
    // to be checked as well as the text.
    struct {
        uint code;
        uint c;
        const char *text;
        uint bit;
    } const cases[] = {
        {2, 147, "Warning: replacing invalid character code 147", CharsVendorSpecific},
        {3, 141, "Warning: discarding invalid character code 141", CharsVendorSpecific},
        {4, 147, "Warning: replacing invalid character code 147", CharsInvalidSgml},
        {5, 129, "Warning: discarding invalid character code 129", CharsInvalidSgml},
        {8, 0x93, "Warning: replacing invalid UTF-8 bytes (char. code U+0093)", CharsInvalidUtf8},
        {8, 0x2F, "Warning: replacing invalid UTF-8 bytes (char. code U+002F)", CharsInvalidUtf8},
        {8, 0x1FFFFF, "Warning: replacing invalid UTF-8 bytes (char. code U+1FFFFF)", CharsInvalidUtf8},
        {8, 0xFFFE, "Warning: replacing invalid UTF-8 bytes (char. code U+FFFE)", CharsInvalidUtf8},
        {128, 150, "Warning: replacing invalid numeric character reference 150", CharsInvalidNcr},
        {129, 129, "Warning: discarding invalid numeric character reference 129", CharsInvalidNcr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Findings are collected in badChars over a document; clearing them for each row lets the
        // check demand exactly one bit and no other.
        lexer.badChars = 0;
        lexer.warnings = 0;
        ReportEncodingError(&lexer, c.code, c.c);
        EXPECT_EQ(Out(), std::string(kPrefix) + c.text + "\n");
        EXPECT_EQ(lexer.badChars, c.bit);
        EXPECT_EQ(lexer.warnings, 1u);
    }
}

// ---- findings bits ----

TEST_F(LocalizeTest, NotApprovedMarksLayoutElements)
{
    // The element is recognised by its name without regard to case, as the row "LAYER" shows. An
    // element such as blink gets the same warning but records no layout finding, so no advice
    // follows from it.
    struct {
        const char *name;
        uint bit;
    } const cases[] = {
        {"spacer", LayoutUsingSpacer}, {"layer", LayoutUsingLayer}, {"nobr", LayoutUsingNobr},
        {"LAYER", LayoutUsingLayer},   {"blink", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lexer.badLayout = 0;
        Node n = MakeNode(StartTag, c.name);
        ReportWarning(&lexer, &ul, &n, NotApproved);
        // Empties the capture; the wording of this code is checked by the warning table.
        Out();
        EXPECT_EQ(lexer.badLayout, c.bit);
    }
}

// The finding depends on the code alone, since the attribute record is empty in both calls. A
// recorded bit later makes ErrorSummary print the paragraph on image maps.
TEST_F(LocalizeTest, ImageMapAdviceIsNoted)
{
    Node img = MakeNode(StartTag, "img");
    AttrValue av{};
    ReportAttrError(&lexer, &img, &av, MissingImageMap);
    EXPECT_EQ(lexer.badAccess, (uint)AccessMissingImageMap);
    lexer.badAccess = 0;
    ReportAttrError(&lexer, &img, &av, UnknownAttribute);
    EXPECT_EQ(lexer.badAccess, 0u);
    Out();
}

// ---- the gate ----

TEST_F(LocalizeTest, HiddenWarningsAreCountedButLeaveNoFindings)
{
    // With show-warnings off, a report still moves the counter but returns without text and
    // without a findings bit. The closing advice thus doesn't explain a problem the user was not
    // shown.
    lexer.opt.ShowWarnings = 0;
    Node spacer = MakeNode(StartTag, "spacer");
    Node img = MakeNode(StartTag, "img");
    AttrValue av{};
    ReportWarning(&lexer, &ul, &spacer, NotApproved);
    ReportAttrError(&lexer, &img, &av, MissingImageMap);
    ReportEntityError(&lexer, UnescapedAmpersand, nullptr);
    for (uint code : {2u, 3u, 4u, 5u, 8u, 128u, 129u})
        ReportEncodingError(&lexer, code, 150);
    EXPECT_EQ(Out(), "");
    // One tag warning, one attribute warning, one entity warning and seven encoding warnings make
    // ten.
    EXPECT_EQ(lexer.warnings, 10u);
    EXPECT_EQ(lexer.badLayout, 0u);
    EXPECT_EQ(lexer.badAccess, 0u);
    EXPECT_EQ(lexer.badChars, 0u);

    // Errors do not depend on show-warnings.
    ReportError(&lexer, &ul, &li, NotRecognized);
    // UnexpectedGt comes through the attribute function and is nevertheless printed, because the
    // gate treats it as an error.
    ReportAttrError(&lexer, &img, &av, UnexpectedGt);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Error: <li> is not recognized!\n" + kPrefix +
                         "Error: <img> missing '>' for end of tag\n");
    EXPECT_EQ(lexer.errors, 2u);
}

// The limit compares the number of errors so far with ShowErrors. At 0 errors a warning still
// passes, since 0 is not greater than 0; the first error is counted before the comparison, so it
// is already silent itself.
TEST_F(LocalizeTest, ShowErrorsZeroSilencesEverythingAfterTheFirstError)
{
    lexer.opt.ShowErrors = 0;
    ReportWarning(&lexer, &ul, &li, MissingEndTag);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Warning: missing </ul>\n");

    Node spacer = MakeNode(StartTag, "spacer");
    ReportError(&lexer, &ul, &li, NotRecognized);
    ReportWarning(&lexer, &ul, &spacer, NotApproved);
    ReportEncodingError(&lexer, InvalidUtf8, 0x93);
    ReportError(&lexer, nullptr, &endB, UnexpectedEndTag);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(lexer.errors, 2u);
    // All three warnings are counted, the shown one and the two held back; the held-back ones
    // leave no findings, as the two checks below confirm.
    EXPECT_EQ(lexer.warnings, 3u);
    EXPECT_EQ(lexer.badLayout, 0u);
    EXPECT_EQ(lexer.badChars, 0u);
}

// With a limit of 6, the sixth error compares 6 with 6 and is shown, while the seventh compares 7
// with 6 and is held back. From then on warnings are silent too, though they are still counted.
TEST_F(LocalizeTest, TheSeventhErrorIsTheFirstSilentOne)
{
    for (int i = 0; i < 7; ++i)
        ReportError(&lexer, nullptr, nullptr, RepeatedFrameset);
    std::string line = std::string(kPrefix) + "Error: repeated FRAMESET element\n";
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += line;
    EXPECT_EQ(Out(), six);
    ReportWarning(&lexer, &ul, &li, MissingEndTag);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(lexer.errors, 7u);
    EXPECT_EQ(lexer.warnings, 1u);
}

TEST_F(LocalizeTest, NegativeShowErrorsComparesUnsigned)
{
    lexer.opt.ShowErrors = -1; // as unsigned, larger than any count: nothing is ever held back
    // After the report the count is 1001. A signed comparison with -1 would hold the message back;
    // as unsigned, -1 becomes the largest value and the message is printed.
    lexer.errors = 1000;
    ReportError(&lexer, nullptr, nullptr, RepeatedFrameset);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Error: repeated FRAMESET element\n");
}

// ---- the misplaced form ----

TEST_F(LocalizeTest, MisplacedFormIsToldAsAnError)
{
    Node endForm = MakeNode(EndTag, "form");
    lexer.badForm = 1; // as BadForm leaves it
    // The misplaced form is already in the error count at this point, so the report that follows
    // must not add to it again; the checks below expect 0 warnings and still 1 error.
    lexer.errors = 1;
    // Warnings are switched off to show that the message is treated as an error by the gate as
    // well as in its wording: it appears all the same.
    lexer.opt.ShowWarnings = 0;
    ReportWarning(&lexer, &ul, &endForm, DiscardingUnexpected);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Error: discarding unexpected </form>\n");
    EXPECT_EQ(lexer.warnings, 0u);
    EXPECT_EQ(lexer.errors, 1u);

    // Every later code 3 of the document reads the same way; other codes are unchanged.
    lexer.opt.ShowWarnings = 1;
    // The flag belongs to the document and not to the form tag, so an unrelated </b> is reported
    // as an error as well. It isn't counted either: the one warning counted below comes from the
    // missing </ul>.
    ReportWarning(&lexer, &ul, &endB, DiscardingUnexpected);
    ReportWarning(&lexer, &ul, &li, MissingEndTag);
    EXPECT_EQ(Out(), std::string(kPrefix) + "Error: discarding unexpected </b>\n" + kPrefix +
                         "Warning: missing </ul>\n");
    EXPECT_EQ(lexer.warnings, 1u);

    // Past show-errors it is silent like any other message.
    lexer.opt.ShowErrors = 0;
    // The error count of 1 is greater than the limit of 0, so the gate closes for this form of the
    // message too.
    ReportWarning(&lexer, &ul, &endForm, DiscardingUnexpected);
    EXPECT_EQ(Out(), "");
}

// ---- option problems ----

TEST(LocalizeOptions, ShortMessages)
{
    // These functions take a stream and no lexer, since they can be needed before a document
    // exists. Their output has no position prefix and goes through no gate or counter; the
    // expected lines stand in the order of the calls.
    Capture cap;
    FileError(cap.fp(), "x.cfg");
    UnknownOption(cap.fp(), 'z');
    UnknownFile(cap.fp(), "zelno", "gone.html");
    MissingBody(cap.fp());
    ReportNumberOfSlides(cap.fp(), 4);
    NeedsAuthorIntervention(cap.fp());
    EXPECT_EQ(cap.Take(), "Can't open \"x.cfg\"\n"
                          "unrecognized option -z use -help to list options\n"
                          "zelno: can't open file \"gone.html\"\n"
                          "Can't create slides - document is missing a body element.\n"
                          "4 Slides found\n"
                          "This document has errors that must be fixed before\n"
                          "using HTML Zelno to generate a tidied up version.\n\n");
}

// ---- counts ----

TEST_F(LocalizeTest, NumberOfWarnings)
{
    // The singular is used for exactly 1, so 0 takes the plural. The remark about messages not
    // shown appears when there were warnings with show-warnings off, or more errors than the
    // limit: 6 of 6 gives no remark, 7 of 6 does. With no warnings and no errors there is nothing
    // to hold back, so the last row has none even with show-warnings off.
    struct {
        uint warnings, errors;
        int showErrors, showWarnings;
        const char *expected;
    } const cases[] = {
        {1, 0, 6, 1, "1 warning, 0 errors were found!\n\n"},
        {1, 0, 6, 0, "1 warning, 0 errors were found! Not all warnings/errors were shown.\n\n"},
        {2, 1, 6, 1, "2 warnings, 1 error were found!\n\n"},
        {0, 6, 6, 1, "0 warnings, 6 errors were found!\n\n"},
        {0, 7, 6, 1, "0 warnings, 7 errors were found! Not all warnings/errors were shown.\n\n"},
        {5, 1, 0, 1, "5 warnings, 1 error were found! Not all warnings/errors were shown.\n\n"},
        {0, 0, 6, 0, "No warnings or errors were found.\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        lexer.warnings = c.warnings;
        lexer.errors = c.errors;
        lexer.opt.ShowErrors = c.showErrors;
        lexer.opt.ShowWarnings = c.showWarnings;
        // The counts are set directly in the lexer, without reporting anything, so the summary
        // line is the whole output.
        ReportNumWarnings(lexer.errout, &lexer);
        EXPECT_EQ(Out(), c.expected);
    }
}

// ---- banners ----

TEST(LocalizeBanners, HelloMessageForFilesAndConsole)
{
    Capture cap;
    // The name "stdin" selects the wording for console input, without quotes round a file name.
    // Other names are quoted, so that one with a space, such as "a b.html", can be read clearly.
    HelloMessage(cap.fp(), "1st December 2001", "stdin");
    EXPECT_EQ(MaskBuildStamp(cap.Take()), "\nHTML Zelno (vers 1st December 2001; built on DATE, at TIME)\n"
                                          "Parsing console input (stdin)\n");
    HelloMessage(cap.fp(), "1st December 2001", "a b.html");
    EXPECT_EQ(MaskBuildStamp(cap.Take()), "\nHTML Zelno (vers 1st December 2001; built on DATE, at TIME)\n"
                                          "Parsing \"a b.html\"\n");
}

TEST(LocalizeBanners, VersionBanner)
{
    Capture cap;
    ShowVersion(cap.fp());
    std::string s = cap.Take();
    // The compared part ends after the build date and leaves out the time of day, which can't be
    // known here. Release date and build date are joined from their sources, so the test needs no
    // change at a release.
    std::string head = std::string("\nHTML Zelno (release date: ") + release_date + "; built on " + __DATE__;
    EXPECT_EQ(s.compare(0, head.size(), head), 0) << s;
    // Exactly one further line after the banner.
    size_t banner = s.find(")\n");
    // An assertion that ends the test, because substr below needs a real position. The 2 added
    // there skips the closing bracket and the line end.
    ASSERT_NE(banner, std::string::npos);
    std::string rest = s.substr(banner + 2);
    // Needed besides the next check: for an empty rest, find returns npos and size() - 1 wraps
    // round to the same value, so that comparison alone would pass.
    EXPECT_FALSE(rest.empty());
    // The first line end must be the last character, which means one line and nothing after it.
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
}

class ReportVersionTest : public LocalizeTest {
  protected:
    void SetUp() override
    {
        // The base set-up comes first, since it supplies the stream and the other settings; the
        // options here are then set on top of it.
        LocalizeTest::SetUp();
        lexer.opt.XmlOut = lexer.opt.XmlTags = 0;
    }
    // A DOCTYPE node over the given bytes, held in a lexer buffer of our own.
    Node Doctype(const std::string &bytes)
    {
        // The bytes are copied into the fixture because the node holds just offsets into the
        // lexer's buffer. A second call replaces the contents and may move the storage, so an
        // earlier node must not be used after it.
        buffer_.assign(bytes.begin(), bytes.end());
        // The closing zero is part of bufferSize but not of bufferLength, so the text itself ends
        // before it.
        buffer_.push_back(0);
        lexer.buffer = buffer_.data();
        lexer.bufferLength = (uint)bytes.size();
        lexer.bufferSize = (uint)buffer_.size();
        Node n = MakeNode(DocTypeNode, nullptr);
        n.textStart = 0;
        // textEnd is one past the last byte: for "html SYSTEM" the range is 0 to 11.
        n.textEnd = (uint)bytes.size();
        return n;
    }
    std::vector<unsigned char> buffer_;
};

TEST_F(ReportVersionTest, PublicIdentifierOnly)
{
    lexer.versions = VersionHtml40Strict;
    // The declaration holds two quoted strings. The first one is printed as the given doctype; the
    // address after it must not appear in the output.
    Node dt = Doctype("html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"");
    ReportVersion(lexer.errout, &lexer, "page.html", &dt);
    EXPECT_EQ(Out(), "\npage.html: Doctype given is \"-//W3C//DTD HTML 4.01//EN\"\n"
                     "page.html: Document content looks like HTML 4.01\n");
}

TEST_F(ReportVersionTest, CharactersAreWrittenAsSingleBytes)
{
    lexer.versions = VersionHtml40Strict;
    // "é" (C3 A9) and "ž" (C5 BE) inside the quotes; the text ends without a second quote.
    Node dt = Doctype("html PUBLIC \"caf\xC3\xA9 \xC5\xBE");
    ReportVersion(lexer.errout, &lexer, "p", &dt);
    EXPECT_EQ(Out(), "\np: Doctype given is \"caf\xE9 \x7E\"\n"
                     "p: Document content looks like HTML 4.01\n");
}

TEST_F(ReportVersionTest, NoQuotesAndNoDoctype)
{
    lexer.versions = VersionHtml40Strict;
    // Without any quote in the declaration there is no identifier to show, so the message prints
    // an empty pair of quotes instead of the whole text.
    Node dt = Doctype("html SYSTEM");
    ReportVersion(lexer.errout, &lexer, "p", &dt);
    EXPECT_EQ(Out(), "\np: Doctype given is \"\"\np: Document content looks like HTML 4.01\n");

    lexer.versions = 0; // no version fits any more
    // A null doctype drops the line on the given doctype, while the empty line in front stays.
    // With no version bits left, the content is described as proprietary.
    ReportVersion(lexer.errout, &lexer, "stdin", nullptr);
    EXPECT_EQ(Out(), "\nstdin: Document content looks like HTML proprietary\n");
}

// ---- the closing advice ----

const char *const kVendorHead = "It is unlikely that vendor-specific, system-dependent encodings\n"
                                "work widely enough on the World Wide Web; you should avoid using the \n";
const char *const kVendorTail = " character encoding, instead you are recommended to\n"
                                "use named entities, e.g. &trade;.\n\n";
const char *const kC1Head = "Character codes 128 to 159 (U+0080 to U+009F) are not allowed in HTML;\n"
                            "even if they were, they would likely be unprintable control characters.\n"
                            "Zelno assumed you wanted to refer to a character with the same byte value in the \n";
const char *const kC1Tail = " encoding and replaced that reference with the Unicode equivalent.\n\n";
// The addresses are left open as "{url}", so texts with this mark must be compared through
// MatchesWithUrls; an exact comparison would fail on the mark itself.
const char *const kUtf8 = "Character codes for UTF-8 must be in the range: U+0000 to U+10FFFF.\n"
                          "The definition of UTF-8 in Annex D of ISO/IEC 10646-1:2000 also\n"
                          "allows for the use of five- and six-byte sequences to encode\n"
                          "characters that are outside the range of the Unicode character set;\n"
                          "those five- and six-byte sequences are illegal for the use of\n"
                          "UTF-8 as a transformation of Unicode characters. ISO/IEC 10646\n"
                          "does not allow mapping of unpaired surrogates, nor U+FFFE and U+FFFF\n"
                          "(but it does allow other noncharacters). For more information please refer to\n"
                          "{url} and {url}\n\n";
const char *const kUri = "URIs must be properly escaped, they must not contain unescaped\n"
                         "characters below U+0021 including the space character and not\n"
                         "above U+007E. Zelno escapes the URI for you as recommended by\n"
                         "HTML 4.01 section B.2.1 and XML 1.0 section 4.2.2. Some user agents\n"
                         "use another algorithm to escape such URIs and some server-sided\n"
                         "scripts depend on that. If you want to depend on that, you must\n"
                         "escape the URI by your own. For more information please refer to\n"
                         "{url}\n\n";
const char *const kForm = "You may need to move one or both of the <form> and </form>\n"
                          "tags. HTML elements should be properly nested and form elements\n"
                          "are no exception. For instance you should not place the <form>\n"
                          "in one table cell and the </form> in another. If the <form> is\n"
                          "placed before a table, the </form> cannot be placed inside the\n"
                          "table! Note that one form can't be nested inside another!\n\n";
const char *const kSummary = "The table summary attribute should be used to describe\n"
                             "the table structure. It is very helpful for people using\n"
                             "non-visual browsers. The scope and headers attributes for\n"
                             "table cells are useful for specifying which headers apply\n"
                             "to each table cell, enabling non-visual browsers to provide\n"
                             "a meaningful context for each cell.\n\n";
const char *const kImageAlt = "The alt attribute should be used to give a short description\n"
                              "of an image; longer descriptions should be given with the\n"
                              "longdesc attribute which takes a URL linked to the description.\n"
                              "These measures are needed for people using non-graphical browsers.\n\n";
const char *const kImageMap = "Use client-side image maps in preference to server-side image\n"
                              "maps as the latter are inaccessible to people using non-\n"
                              "graphical browsers. In addition, client-side maps are easier\n"
                              "to set up and provide immediate feedback to users.\n\n";
const char *const kLinkAlt = "For hypertext links defined using a client-side image map, you\n"
                             "need to use the alt attribute to provide a textual description\n"
                             "of the link for people using non-graphical browsers.\n\n";
const char *const kFrames = "Pages designed using frames presents problems for\n"
                            "people who are either blind or using a browser that\n"
                            "doesn't support frames. A frames-based page should always\n"
                            "include an alternative layout inside a NOFRAMES element.\n\n";
// Closes the accessibility part and is printed once after its last paragraph, however many there
// are. It is left out when no accessibility finding remains.
const char *const kAccessEnd = "For further advice on how to make your pages accessible\n"
                               "see \"{url}\". You may also want to try\n"
                               "\"{url}\" which is a free Web-based\n"
                               "service for checking URLs for accessibility.\n\n";
const char *const kLayer = "The Cascading Style Sheets (CSS) Positioning mechanism\n"
                           "is recommended in preference to the proprietary <LAYER>\n"
                           "element due to limited vendor support for LAYER.\n\n";
const char *const kSpacer = "You are recommended to use CSS for controlling white\n"
                            "space (e.g. for indentation, margins and line spacing).\n"
                            "The proprietary <SPACER> element has limited vendor support.\n\n";
const char *const kFont = "You are recommended to use CSS to specify the font and\n"
                          "properties such as its size and color. This will reduce\n"
                          "the size of HTML files and make them easier to maintain\n"
                          "compared with using <FONT> elements.\n\n";
const char *const kNobr = "You are recommended to use CSS to control line wrapping.\n"
                          "Use \"white-space: nowrap\" to inhibit wrapping in place\n"
                          "of inserting <NOBR>...</NOBR> into the markup.\n\n";
// Ends with a single line end, without the empty line that closes the other paragraphs.
const char *const kBody = "You are recommended to use CSS to specify page and link colors\n";

class ErrorSummaryTest : public LocalizeTest {
  protected:
    std::string Summary()
    {
        // Runs the advice on whatever findings the test has put in the lexer and returns
        // everything captured since the last Out(), including messages reported before the call.
        // The call can change badAccess, so a test that goes on must set its findings again.
        ErrorSummary(&lexer);
        return Out();
    }
    // Attached to lexer.input by the tests that need an input encoding; the pointer is cleared
    // again at their end.
    InputSource in{};
};

TEST_F(ErrorSummaryTest, NothingFoundNothingSaid) { EXPECT_EQ(Summary(), ""); }

// The label follows the encoding of the input source. Windows-1252 and MacRoman are named, and the
// other two tried here, Latin-1 and UTF-8, fall back to the word "specified".
TEST_F(ErrorSummaryTest, VendorSpecificNamesTheInputEncoding)
{
    lexer.input = &in;
    struct {
        int encoding;
        const char *label;
    } const cases[] = {{WIN1252, "Windows-1252"}, {MACROMAN, "MacRoman"}, {LATIN1, "specified"}, {UTF8, "specified"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        in.encoding = c.encoding;
        lexer.badChars = CharsVendorSpecific;
        EXPECT_EQ(Summary(), std::string(kVendorHead) + c.label + kVendorTail);
    }
    lexer.input = nullptr;
}

// With a null input pointer the label comes from the inCharEncoding setting instead, so the advice
// can still be given after the source is gone.
TEST_F(ErrorSummaryTest, VendorSpecificWithoutInputSourceUsesTheInputSetting)
{
    lexer.opt.inCharEncoding = MACROMAN;
    lexer.badChars = CharsVendorSpecific;
    EXPECT_EQ(Summary(), std::string(kVendorHead) + "MacRoman" + kVendorTail);
}

TEST_F(ErrorSummaryTest, ControlRangeNamesTheReplacementEncoding)
{
    // This paragraph names the replacement encoding, not the input's, and falls back to "default"
    // where the vendor paragraph says "specified". Invalid characters and invalid references share
    // it: with both bits set it appears once.
    struct {
        uint bits;
        int replacement;
        const char *label;
    } const cases[] = {
        {CharsInvalidSgml, WIN1252, "Windows-1252"},
        {CharsInvalidNcr, MACROMAN, "MacRoman"},
        {CharsInvalidSgml | CharsInvalidNcr, LATIN1, "default"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        lexer.opt.ReplacementCharEncoding = c.replacement;
        lexer.badChars = c.bits;
        EXPECT_EQ(Summary(), std::string(kC1Head) + c.label + kC1Tail);
    }
}

TEST_F(ErrorSummaryTest, Utf8UriAndFormParagraphs)
{
    lexer.badChars = CharsInvalidUtf8;
    EXPECT_TRUE(MatchesWithUrls(Summary(), kUtf8));
    lexer.badChars = CharsInvalidUri;
    EXPECT_TRUE(MatchesWithUrls(Summary(), kUri));
    // Each step leaves a single finding in place, so the output must be one paragraph and nothing
    // else. The form text has no address in it and can be compared exactly.
    lexer.badChars = 0;
    lexer.badForm = 1;
    EXPECT_EQ(Summary(), kForm);
}

TEST_F(ErrorSummaryTest, FramesWithoutNoframesGetAdvice)
{
    lexer.badAccess = AccessUsingFrames;
    EXPECT_TRUE(MatchesWithUrls(Summary(), std::string(kFrames) + kAccessEnd));
    // Frames without a noframes element are a real finding, so the bit survives the call.
    EXPECT_EQ(lexer.badAccess, (uint)AccessUsingFrames);
}

TEST_F(ErrorSummaryTest, FramesWithNoframesOrNoframesAloneGetNone)
{
    // The cast gives both elements of the braced list one type, which the loop needs to deduce the
    // list.
    for (uint bits : {AccessUsingFrames | AccessUsingNoframes, (uint)AccessUsingNoframes}) {
        lexer.badAccess = bits;
        EXPECT_EQ(Summary(), "");
        // The frames and noframes bits are taken out of badAccess by the call. With nothing left
        // in it, the closing lines on accessibility are dropped as well, so the output is empty.
        EXPECT_EQ(lexer.badAccess, 0u);
    }
    // Other accessibility findings still get their paragraphs, but no frames advice.
    lexer.badAccess = AccessUsingFrames | AccessUsingNoframes | AccessMissingImageAlt;
    EXPECT_TRUE(MatchesWithUrls(Summary(), std::string(kImageAlt) + kAccessEnd));
}

TEST_F(ErrorSummaryTest, AccessibilityParagraphsInOrder)
{
    // The bits are combined in an order different from the printed one, which is fixed by
    // ErrorSummary: table summary, image alt, image map, link alt, frames, then the closing lines.
    lexer.badAccess = AccessMissingImageAlt | AccessMissingLinkAlt | AccessMissingSummary | AccessMissingImageMap |
                      AccessUsingFrames;
    EXPECT_TRUE(MatchesWithUrls(Summary(),
                                std::string(kSummary) + kImageAlt + kImageMap + kLinkAlt + kFrames + kAccessEnd));
    lexer.badAccess = AccessMissingLinkAlt;
    EXPECT_TRUE(MatchesWithUrls(Summary(), std::string(kLinkAlt) + kAccessEnd));
}

TEST_F(ErrorSummaryTest, LayoutParagraphs)
{
    struct {
        uint bits;
        // A std::string rather than a pointer, because the last row joins several paragraphs.
        std::string text;
    } const cases[] = {
        {LayoutUsingLayer, kLayer},
        {LayoutUsingSpacer, kSpacer},
        {LayoutUsingFont, kFont},
        {LayoutUsingNobr, kNobr},
        {LayoutUsingBody, kBody},
        {LayoutUsingBody | LayoutUsingNobr | LayoutUsingFont | LayoutUsingSpacer | LayoutUsingLayer,
         std::string(kLayer) + kSpacer + kFont + kNobr + kBody},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        lexer.badLayout = c.bits;
        EXPECT_EQ(Summary(), c.text);
    }
}

TEST_F(ErrorSummaryTest, EveryParagraphInItsPlace)
{
    lexer.input = &in;
    in.encoding = WIN1252;
    // Sets all the character findings at once; the two that share the control-range paragraph
    // produce it a single time.
    lexer.badChars = CharsVendorSpecific | CharsInvalidSgml | CharsInvalidUtf8 | CharsInvalidUri | CharsInvalidNcr;
    lexer.badForm = 1;
    lexer.badAccess = AccessMissingSummary;
    lexer.badLayout = LayoutUsingSpacer | LayoutUsingBody;
    // "Windows-1252" appears twice for different reasons: the first comes from the input source,
    // the second from the replacement encoding given in SetUp. The groups follow in the order
    // characters, form, accessibility, layout.
    std::string expected = std::string(kVendorHead) + "Windows-1252" + kVendorTail + kC1Head + "Windows-1252" +
                           kC1Tail + kUtf8 + kUri + kForm + kSummary + kAccessEnd + kSpacer + kBody;
    EXPECT_TRUE(MatchesWithUrls(Summary(), expected));
    lexer.input = nullptr;
}

// Joins the two halves: the bit is set by a real report instead of by hand. The hidden warning
// leaves nothing for the advice to say, and the shown one leads to the spacer paragraph.
TEST_F(ErrorSummaryTest, SpacerAdviceFollowsTheShownWarningOnly)
{
    Node spacer = MakeNode(StartTag, "spacer");
    lexer.opt.ShowWarnings = 0;
    ReportWarning(&lexer, &ul, &spacer, NotApproved);
    EXPECT_EQ(Summary(), "");
    lexer.opt.ShowWarnings = 1;
    ReportWarning(&lexer, &ul, &spacer, NotApproved);
    // The capture wasn't emptied after the report, so the warning line comes first and the advice
    // follows directly.
    EXPECT_EQ(Summary(), std::string(kPrefix) + "Warning: <spacer> is not approved by Normex\n" + kSpacer);
}

// ---- help ----

TEST(LocalizeHelp, FixedLinesOfTheHelp)
{
    Capture cap;
    HelpText(cap.fp(), "zelno");
    std::string s = cap.Take();
    // The complete help is spelled out, so an option added or reworded has to be changed here too.
    // The marks "{line}" and "{web}" stand for the two lines whose wording is free; they are
    // filled in below from the real output.
    std::string expected = std::string("zelno [option...] [file...]\n"
                                       "Utility to clean up and pretty print HTML/XHTML/XML\n") +
                           "{line}\n"
                           "\n"
                           "Options for HTML Zelno released on " +
                           release_date +
                           ":\n"
                           "\n"
                           "Processing directives\n"
                           "---------------------\n"
                           "  -indent  or -i    to indent element content\n"
                           "  -omit    or -o    to omit optional end tags\n"
                           "  -wrap <column>    to wrap text at the specified <column> (default is 68)\n"
                           "  -upper   or -u    to force tags to upper case (default is lower case)\n"
                           "  -clean   or -c    to replace FONT, NOBR and CENTER tags by CSS\n"
                           "  -bare    or -b    to strip out smart quotes and em dashes, etc.\n"
                           "  -numeric or -n    to output numeric rather than named entities\n"
                           "  -errors  or -e    to only show errors\n"
                           "  -quiet   or -q    to suppress nonessential output\n"
                           "  -xml              to specify the input is well formed XML\n"
                           "  -asxml            to convert HTML to well formed XHTML\n"
                           "  -asxhtml          to convert HTML to well formed XHTML\n"
                           "  -ashtml           to force XHTML to well formed HTML\n"
                           "  -slides           to burst into slides on H2 elements\n"
                           "\n"
                           "Character encodings\n"
                           "-------------------\n"
                           "  -raw              to output values above 127 without conversion to entities\n"
                           "  -ascii            to use US-ASCII for output, ISO-8859-1 for input\n"
                           "  -latin1           to use ISO-8859-1 for both input and output\n"
                           "  -iso2022          to use ISO-2022 for both input and output\n"
                           "  -utf8             to use UTF-8 for both input and output\n"
                           "  -mac              to use MacRoman for input, US-ASCII for output\n"
                           "  -win1252          to use Windows-1252 for input, US-ASCII for output\n"
                           "\n"
                           "File manipulation\n"
                           "-----------------\n"
                           "  -config <file>    to set configuration options from the specified <file>\n"
                           "  -f      <file>    to write errors to the specified <file>\n"
                           "  -modify or -m     to modify the original input files\n"
                           "\n"
                           "Miscellaneous\n"
                           "-------------\n"
                           "  -version  or -v   to show the version of Zelno\n"
                           "  -help, -h or -?   to list the command line options\n"
                           "  -help-config      to list all configuration options\n"
                           "  -show-config      to list the current configuration settings\n"
                           "\n"
                           "You can also use --blah for any configuration option blah\n"
                           "\n"
                           "Input/Output default to stdin/stdout respectively\n"
                           "Single letter options apart from -f may be combined\n"
                           "as in:  zelno -f errs.txt -imu foo.html\n"
                           "Without an encoding option, each document's byte-order mark, XML\n"
                           "declaration or meta charset (else its bytes) sets the input encoding\n"
                           "Pages that begin with <!DOCTYPE html> are read, repaired and written\n"
                           "by the HTML5 rules, as a browser reads them (--html5 auto|yes|no)\n"
                           "{web}\n"
                           "\n";
    // Line 3 is a free-form pointer to the project's page; the last pointer line names a
    // web address on HTML.
    size_t at = expected.find("{line}");
    size_t lineStart = s.find('\n', s.find('\n') + 1) + 1;
    size_t lineEnd = s.find('\n', lineStart);
    ASSERT_NE(lineEnd, std::string::npos);
    std::string line3 = s.substr(lineStart, lineEnd - lineStart);
    EXPECT_FALSE(line3.empty());
    // Putting the real line into the expected text makes the final comparison pass for any wording
    // there, so the check that it isn't empty is the whole test of this line. 6 is the length of
    // "{line}".
    expected.replace(at, 6, line3);

    // Looked up after the first replacement, since that one shifts the positions behind it.
    size_t web = expected.find("{web}");
    // The help ends with the pointer line and two line ends, so size() - 3 is the last character
    // of that line, and searching back from there finds the line end before it. For "ab\nxyz\n\n",
    // of length 8, the search from 5 finds 2, the line starts at 3 and its length is 8 - 2 - 3 =
    // 3.
    size_t lastStart = s.rfind('\n', s.size() - 3) + 1;
    std::string last = s.substr(lastStart, s.size() - 2 - lastStart);
    EXPECT_NE(last.find("https://"), std::string::npos) << last;
    expected.replace(web, 5, last);
    // Comparing the whole text after both lines are filled in also catches extra or missing lines
    // elsewhere.
    EXPECT_EQ(s, expected);
}

TEST(LocalizeHelp, GeneralInfoIsABlockOfPointers)
{
    Capture cap;
    GeneralInfo(cap.fp());
    std::string s = cap.Take();
    EXPECT_NE(s.front(), '\n'); // what comes before it already ends with an empty line
    EXPECT_NE(s.find("https://www.w3.org/"), std::string::npos);
    EXPECT_NE(s.find("README"), std::string::npos);
    // A full stop, the line end and one empty line: the block closes itself off, so whatever is
    // printed next needs no separator of its own.
    EXPECT_EQ(s.substr(s.size() - 3), ".\n\n");
}

} // namespace
