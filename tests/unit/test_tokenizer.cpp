// test_tokenizer.cpp - unit tests of the tokenizer and the attribute scanner: whole token
// streams of small documents in each lexer mode, with every repair and every report and
// its position, push-back and re-inserted inline elements, script content, large inputs,
// and a smoke test that feeds random bytes and markup fragments through every mode.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Shows line feeds and tabs so that a token fits on one line.
std::string Visible(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::string Text(const Lexer *lexer, const Node *node)
{
    if (node->textEnd <= node->textStart)
        return "";
    return std::string((const char *)lexer->buffer + node->textStart,
                       node->textEnd - node->textStart);
}

// The attributes in source order (the list holds them newest first).
std::string Attributes(const Lexer *lexer, const Node *node)
{
    std::vector<const AttrValue *> list;
    for (const AttrValue *av = node->attributes; av; av = av->next)
        list.insert(list.begin(), av);
    std::string out;
    for (const AttrValue *av : list) {
        out += ' ';
        if (av->aspNode) {
            out += "<%" + Text(lexer, av->aspNode) + "%>";
        } else if (av->phpNode) {
            out += "<?" + Text(lexer, av->phpNode) + "?>";
        } else {
            out += av->name ? av->name : "(null)";
            if (av->value) {
                char q = av->quoteChar ? (char)av->quoteChar : '0';
                out += "=" + std::string(1, q) + Visible(av->value) + std::string(1, q);
            }
        }
    }
    return out;
}

std::string Render(const Lexer *lexer, const Node *node)
{
    std::string text = Visible(Text(lexer, node));
    switch (node->type) {
    case TextNode:
        return "text(" + text + ")";
    case StartTag:
        return "<" + std::string(node->name) + Attributes(lexer, node) + ">";
    case StartEndTag:
        return "<" + std::string(node->name) + Attributes(lexer, node) + "/>";
    case EndTag:
        return "</" + std::string(node->name) + ">";
    case CommentNode:
        return "comment(" + text + ")" + (node->lineBreak ? "+nl" : "");
    case DocTypeNode:
        return "doctype(" + text + ")";
    case ProcInsNode:
        return "pi(" + text + ")";
    case CDATANode:
        return "cdata(" + text + ")";
    case SectionNode:
        return "section(" + text + ")";
    case AspNode:
        return "asp(" + text + ")";
    case JsteNode:
        return "jste(" + text + ")";
    case PhpNode:
        return "php(" + text + ")";
    case XmlDeclNode:
        return "<?xml" + Attributes(lexer, node) + "?>";
    default:
        return "node(" + std::to_string(node->type) + ")";
    }
}

// One document read from a string with the given settings (copied at the start, as the
// driver copies them for each document), with its messages caught in memory.
class Source {
  public:
    Source(const Options &opt, const std::string &text) : bytes_(text)
    {
        file_ = bytes_.empty() ? tmpfile() : fmemopen(bytes_.data(), bytes_.size(), "r");
        in_ = OpenInput(file_, &opt);
        lexer = NewLexer(&opt, in_);
        lexer->errout = msgs_.fp();
        in_->lexer = lexer;
    }
    ~Source()
    {
        FreeLexer(lexer);
        FreeInput(in_);
        fclose(file_);
    }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    std::string Messages()
    {
        return msgs_.Text();
    }

    // Every token up to the end, each rendered and freed; a start tag of script or style
    // has its content read by GetCDATA as the parser would.
    std::string Tokens(uint mode)
    {
        std::string out;
        for (int guard = 0; guard < 100000; ++guard) {
            Node *node = GetToken(lexer, mode);
            if (!node)
                return out;
            Append(out, Render(lexer, node));
            if (node->type == StartTag &&
                (node->tag == lexer->tags->script || node->tag == lexer->tags->style)) {
                if (Node *content = GetCDATA(lexer, node)) {
                    Append(out, "cdata-text(" + Visible(Text(lexer, content)) + ")");
                    FreeNode(lexer, content);
                }
            }
            FreeNode(lexer, node);
        }
        ADD_FAILURE() << "the tokenizer does not come to an end";
        return out;
    }

    Lexer *lexer = nullptr;

  private:
    static void Append(std::string &out, const std::string &token)
    {
        if (!out.empty())
            out += " | ";
        out += token;
    }

    std::string bytes_;
    FILE *file_ = nullptr;
    Capture msgs_;
    InputSource *in_ = nullptr;
};

class TokTest : public WithDictionaries {
  protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        opt.ShowErrors = 1000;
    }

    struct Result {
        std::string tokens;
        std::string messages;
    };
    Result Run(const std::string &text, uint mode = LexMixed)
    {
        Source src(opt, text);
        Result r;
        r.tokens = src.Tokens(mode);
        r.messages = src.Messages();
        return r;
    }

    struct Case {
        const char *input;
        uint mode;
        const char *tokens;
        const char *messages;
    };

    // Each input as a document of its own, read with the settings of the moment.
    void RunTable(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            Source src(opt, c.input);
            std::string tokens = src.Tokens(c.mode);
            EXPECT_EQ(tokens, c.tokens) << "input: " << Visible(c.input) << " mode " << c.mode;
            EXPECT_EQ(src.Messages(), c.messages) << "input: " << Visible(c.input);
        }
    }
};

// ---- text and the white-space modes ----

TEST_F(TokTest, WhiteSpaceModes)
{
    RunTable({
        {"  hello  world  <p>", LexSkipSpace, "text(hello world ) | <p>", ""},
        {"  hello  world  <p>", LexMixed, "text( hello world ) | <p>", ""},
        {"  hello  world  <p>", LexPre, "text(  hello  world  ) | <p>", ""},
        {"  hello  world  <p>", LexRaw, "text(  hello  world  <p>)", ""},
        // a line feed and the spaces a tab became collapse into the first space
        {"a\n\tb", LexMixed, "text(a b)", ""},
        {"a\n\tb", LexPre, "text(a\\n    b)", ""},
        // the mode switches to mixed at the first other character
        {"a</b>", LexSkipSpace, "text(a) | </b>", ""},
        {"a </b>", LexSkipSpace, "text(a ) | </b>", ""},
        {"   </b>", LexSkipSpace, "</b>", ""},
        // one trailing space is dropped at the very end; nothing more comes after that
        {"end  ", LexMixed, "text(end)", ""},
        {"end  ", LexPre, "text(end )", ""},
        {"", LexMixed, "", ""},
        {"   ", LexSkipSpace, "", ""},
        // raw mode: only end tags are markup, entities stay
        {"<p> &amp; <b></b>", LexRaw, "text(<p> &amp; <b>) | </b>", ""},
    });
}

TEST_F(TokTest, LessThanBeforeOtherCharacters)
{
    RunTable({
        {"<3 and </3 x", LexMixed, "text(<3 and </3 x)", ""},
        {"a < b", LexMixed, "text(a < b)", ""},
        // in raw mode comments, instructions and sections are text as well
        {"<!-- x --><?a?><![CDATA[y]]>", LexRaw, "text(<!-- x --><?a?><![CDATA[y]]>)", ""},
        // a "<" or "</" at the very end stays with the text before it
        {"x <", LexMixed, "text(x <)", ""},
        {"x </", LexMixed, "text(x </)", ""},
        // text before a tag comes first, the tag on the next call
        {"ab<p>cd", LexMixed, "text(ab) | <p> | text(cd)", ""},
    });
}

// The parser's request for a space is met before the next character.
TEST_F(TokTest, InsertSpace)
{
    Source src(opt, "x  y");
    src.lexer->insertSpace = true;
    Node *node = GetToken(src.lexer, LexMixed);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Render(src.lexer, node), "text( x y)");
    EXPECT_FALSE(src.lexer->insertSpace);
    FreeNode(src.lexer, node);
}

// ---- declarations, comments, processing instructions, sections ----

TEST_F(TokTest, VanishingDeclarations)
{
    RunTable({
        {"<!foo bar>x", LexMixed, "text(x)", ""},
        {"<!>x", LexMixed, "text(x)", ""},
        {"ab<!-x>y", LexMixed, "text(aby)",
         "line 1 column 1 - Warning: adjacent hyphens within comment\n"},
        {"<!never closed", LexMixed, "", ""},
    });
}

TEST_F(TokTest, Comments)
{
    opt.FixComments = 0;
    RunTable({
        {"<!-- a -- b -->", LexMixed, "comment( a -= b --)",
         "line 1 column 8 - Warning: adjacent hyphens within comment\n"},
        {"<!--a--->", LexMixed, "comment(a---)",
         "line 1 column 6 - Warning: adjacent hyphens within comment\n"},
        // the first fault gives the position, one report per comment
        {"<!--\n x--y--z -->", LexMixed, "comment(\\n x-=y-=z --)",
         "line 2 column 3 - Warning: adjacent hyphens within comment\n"},
        // the pair before a line feed
        {"<!--a--\nb-->", LexMixed, "comment(a-=\\nb--)",
         "line 1 column 6 - Warning: adjacent hyphens within comment\n"},
        {"x<!--c-->\ny", LexMixed, "text(x) | comment(c--)+nl | text(y)", ""},
        {"<!--c--> y", LexMixed, "comment(c--) | text( y)", ""},
        {"<!-- open", LexMixed, "comment( open)",
         "line 1 column 1 - Warning: adjacent hyphens within comment\n"},
        {"<!--a-", LexMixed, "comment(a-)",
         "line 1 column 1 - Warning: adjacent hyphens within comment\n"},
    });
    opt.FixComments = 1;
    RunTable({
        {"<!-- a -- b -->", LexMixed, "comment( a == b --)",
         "line 1 column 8 - Warning: adjacent hyphens within comment\n"},
        {"<!--a--->", LexMixed, "comment(a=--)",
         "line 1 column 6 - Warning: adjacent hyphens within comment\n"},
        {"<!--a----b-->", LexMixed, "comment(a====b--)",
         "line 1 column 6 - Warning: adjacent hyphens within comment\n"},
    });
}

TEST_F(TokTest, DocTypes)
{
    RunTable({
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n", LexSkipSpace,
         "doctype(html PUBLIC \"-//W3C//DTD HTML 4.01//EN\")", ""},
        // runs of white space keep their first character, whatever it is
        {"<!doctype   html\n\n  PUBLIC  \"x\" >", LexMixed, "doctype(html\\nPUBLIC \"x\" )", ""},
        // a ">" inside the internal subset does not end it
        {"<!DOCTYPE doc [ <!ENTITY a \"b>\"> ]>x", LexMixed,
         "doctype(doc [ <!ENTITY a \"b>\"> ]) | text(x)", ""},
        {"t<!DOCTYPE>", LexMixed, "text(t) | doctype()", ""},
        {"<!DOCTYPE html PUBLIC \"x", LexMixed, "", ""},
        {"<!DOCTYPE html public \"-//W3C//DTD HTML 4.01 Transitional//EN\">", LexMixed,
         "doctype(html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\")",
         "line 1 column 1 - Warning: SYSTEM, PUBLIC, Normex, DTD, EN must be upper case\n"},
    });

    Source src(opt, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
    src.Tokens(LexMixed);
    EXPECT_EQ(src.lexer->doctypeVersion, (uint)VersionHtml40Loose);
}

TEST_F(TokTest, ProcessingInstructions)
{
    RunTable({
        {"<?target a > b?>", LexMixed, "pi(target a ) | text( b?>)", ""},
        {"<?php echo 1; ?>x", LexMixed, "php(php echo 1; ) | text(x)", ""},
        {"<?PHP x?>", LexMixed, "pi(PHP x?)", ""},
        {"<?xml version=\"1.0\" encoding='UTF-8'?>\n", LexSkipSpace,
         "<?xml version=\"1.0\" encoding='utf-8'?>", ""},
        {"<?xml version='1.0'>x", LexMixed, "<?xml version='1.0'?> | text(x)", ""},
        {"<?xml version='1.0' >x", LexMixed, "<?xml version='1.0'?> | text(x)", ""},
        {"<?xml?>", LexMixed, "<?xml?>", ""},
        // no element is named in the messages of a declaration
        {"<?xml version='1.0' <p>", LexMixed, "<?xml version='1.0'?> | <p>",
         "line 1 column 1 - Error:  missing '>' for end of tag\n"},
        {"<?xml version='1.0'", LexMixed, "", ""},
        {"<?xml version='1.0", LexMixed, "",
         "line 1 column 19 - Warning: end of file while parsing attributes\n"},
    });
    opt.XmlPIs = 1;
    RunTable({
        {"<?a > b?>x", LexMixed, "pi(a > b?) | text(x)", ""},
        {"<?a ?" "?>", LexMixed, "pi(a ?" "?)", ""},
        {"<?a ?", LexMixed, "", "line 1 column 6 - Warning: unexpected end of file\n"},
    });
}

TEST_F(TokTest, SectionsAndServerCode)
{
    RunTable({
        {"<![CDATA[a]]b]]>", LexMixed, "cdata(a]]b)", ""},
        {"<![CDATA[x]]]>", LexMixed, "cdata(x])", ""},
        {"<![CDATA[<p>&amp;]]>", LexMixed, "cdata(<p>&amp;)", ""},
        {"<![cdata[x]]>", LexMixed, "section(cdata[x])", ""},
        {"<![if !IE]>x<![endif]>", LexMixed, "section(if !IE) | text(x) | section(endif)", ""},
        {"<![a]b]>", LexMixed, "section(a]b)", ""},
        {"<![CDATA[open", LexMixed, "", ""},
        {"<% x %>", LexMixed, "asp( x )", ""},
        {"<%a%%>", LexMixed, "asp(a%)", ""},
        {"<# y #>", LexMixed, "jste( y )", ""},
        {"a<%b", LexMixed, "text(a)", ""},
    });
}

// ---- entity references ----

TEST_F(TokTest, Entities)
{
    RunTable({
        {"a&amp;b", LexMixed, "text(a&b)", ""},
        {"a&lt;b&gt;", LexMixed, "text(a<b>)", ""},
        {"x &lt y", LexMixed, "text(x < y)",
         "line 1 column 3 - Warning: entity \"&lt\" doesn't end in ';'\n"},
        {"x &foo; y", LexMixed, "text(x &foo; y)",
         "line 1 column 3 - Warning: unescaped & or unknown entity \"&foo\"\n"},
        {"a & b", LexMixed, "text(a & b)",
         "line 1 column 3 - Warning: unescaped & which should be written as &amp;\n"},
        {"&;", LexMixed, "text(&;)",
         "line 1 column 1 - Warning: unescaped & which should be written as &amp;\n"},
        {"a&", LexMixed, "text(a&)",
         "line 1 column 2 - Warning: unescaped & which should be written as &amp;\n"},
        // the apostrophe is reported where the token started, and still replaced
        {"ab &apos;", LexMixed, "text(ab ')",
         "line 1 column 1 - Warning: named entity &apos; only defined in XML/XHTML\n"},
        {"&#233;&#xE9;", LexMixed, "text(\xC3\xA9\xC3\xA9)", ""},
        {"&#x20AC;", LexMixed, "text(\xE2\x82\xAC)", ""},
        {"x&#x20AC y", LexMixed, "text(x&#x20AC y)",
         "line 1 column 2 - Warning: unescaped & or unknown entity \"&#x20AC\"\n"},
        {"&#0;", LexMixed, "text(&#0;)",
         "line 1 column 1 - Warning: unescaped & or unknown entity \"&#0\"\n"},
        {"&#150;", LexMixed, "text(\xE2\x80\x93)",
         "line 1 column 1 - Warning: replacing invalid numeric character reference 150\n"},
        {"&#150", LexMixed, "text(\xE2\x80\x93)",
         "line 1 column 1 - Warning: numeric character reference \"&#150\" doesn't end in ';'\n"
         "line 1 column 1 - Warning: replacing invalid numeric character reference 150\n"},
        {"&#159;", LexMixed, "text(\xC5\xB8)",
         "line 1 column 1 - Warning: replacing invalid numeric character reference 159\n"},
        {"&#160;", LexMixed, "text(\xC2\xA0)", ""},
        // 129 has no character in Windows-1252
        {"a&#129;b", LexMixed, "text(ab)",
         "line 1 column 2 - Warning: discarding invalid numeric character reference 129\n"},
        {"&nbsp;", LexMixed, "text(\xC2\xA0)", ""},
        {"&nbsp;<b>", LexPre, "text( ) | <b>", ""},
        {"x&nbsp<b>", LexPre, "text(x ) | <b>",
         "line 1 column 2 - Warning: entity \"&nbsp\" doesn't end in ';'\n"},
        // the space it became is the one a text at the very end loses
        {"&nbsp;", LexPre, "", ""},
        {"&amp;", LexRaw, "text(&amp;)", ""},
    });

    opt.QuoteAmpersand = 0;
    RunTable({{"a&amp;b", LexMixed, "text(a&amp;b)", ""}});
    opt.QuoteAmpersand = 1;

    opt.xHTML = 1;
    RunTable({{"&apos;", LexMixed, "text(')", ""}});
    opt.xHTML = 0;

    opt.ReplacementCharEncoding = MACROMAN;
    RunTable({{"&#128;", LexMixed, "text(\xC3\x84)",
               "line 1 column 1 - Warning: replacing invalid numeric character reference 128\n"}});
    opt.ReplacementCharEncoding = LATIN1;
    RunTable({{"&#150;x", LexMixed, "text(x)",
               "line 1 column 1 - Warning: discarding invalid numeric character reference 150\n"}});
}

// ---- start and end tags ----

TEST_F(TokTest, EndTags)
{
    RunTable({
        {"</B>", LexMixed, "</b>", ""},
        // whatever stands between the name and ">" is dropped without a word
        {"</b junk=\"x\">y", LexMixed, "</b> | text(y)", ""},
        {"x</b", LexMixed, "text(x)", ""},
    });
}

TEST_F(TokTest, LineEndAfterStartTag)
{
    RunTable({
        {"<p>\nx", LexMixed, "<p> | text(x)", ""},
        {"<br>\nx", LexMixed, "<br> | text(x)", ""},
        {"<br/>\nx", LexMixed, "<br/> | text(x)", ""},
        {"<hr>\nx", LexMixed, "<hr> | text( x)", ""},
        {"</p>\nx", LexMixed, "</p> | text( x)", ""},
        // only one line end goes
        {"<p>\n\nx", LexPre, "<p> | text(\\nx)", ""},
        // in preformatted text only for tags that may stand there
        {"<b>\nx", LexPre, "<b> | text(x)", ""},
        {"<div>\nx", LexPre, "<div> | text(\\nx)", ""},
    });
}

TEST_F(TokTest, UnknownAndProprietaryElements)
{
    RunTable({
        {"<foo>", LexMixed, "<foo>", "line 1 column 1 - Error: <foo> is not recognized!\n"},
        {"<nobr>", LexMixed, "<nobr>",
         "line 1 column 1 - Warning: <nobr> is not approved by Normex\n"},
        // after text the tag is placed at its first letter
        {"\n\n  <foo>", LexMixed, "text( ) | <foo>",
         "line 3 column 4 - Error: <foo> is not recognized!\n"},
    });
    opt.MakeClean = 1;
    RunTable({
        {"<nobr><blink>", LexMixed, "<nobr> | <blink>",
         "line 1 column 7 - Warning: <blink> is not approved by Normex\n"},
    });
}

TEST_F(TokTest, VersionsNarrowAtEveryStartTag)
{
    Source src(opt, "<iframe><b></b></iframe>");
    src.Tokens(LexMixed);
    uint v = src.lexer->versions;
    EXPECT_FALSE(v & VersionHtml40Strict);
    EXPECT_FALSE(v & VersionHtml20);
    EXPECT_TRUE(v & VersionHtml40Loose);
    EXPECT_TRUE(v & VersionFrames);
    EXPECT_EQ(v & VersionProprietary, (uint)VersionProprietary); // never narrowed away

    // attribute versions narrow too, through the attribute checks
    Source width(opt, "<td width=3>");
    width.Tokens(LexMixed);
    EXPECT_FALSE(width.lexer->versions & VersionHtml40Strict);

    // XML input narrows nothing and keeps the case of names
    opt.XmlTags = 1;
    Source xml(opt, "<Foo Bar='1'/><iframe>");
    EXPECT_EQ(xml.Tokens(LexMixed), "<Foo Bar='1'/> | <iframe>");
    EXPECT_EQ(xml.lexer->versions, (uint)VersionAll);
    EXPECT_EQ(xml.Messages(), "");
}

// ---- attributes ----

TEST_F(TokTest, AttributeValues)
{
    RunTable({
        {"<P CLASS=X>", LexMixed, "<p class=\"X\">", ""},
        {"<td nowrap>", LexMixed, "<td nowrap>", ""},
        {"<td title=''>", LexMixed, "<td title=''>", ""},
        {"<a href=x name=y>", LexMixed, "<a href=\"x\" name=\"y\">", ""},
        {"<p title = \"a b\" >", LexMixed, "<p title=\"a b\">", ""},
        // "/>" ends the tag unless the "/" belongs to a URL
        {"<a href=x/>", LexMixed, "<a href=\"x/\">", ""},
        {"<br/>", LexMixed, "<br/>", ""},
        {"<hr size=1/>", LexMixed, "<hr size=\"1\"/>", ""},
        {"<br />", LexMixed, "<br/>", ""},
        // white space inside a quoted value
        {"<p title=\"a   b\">", LexMixed, "<p title=\"a b\">", ""},
        {"<p title=\"a\nb\">", LexMixed, "<p title=\"a b\">", ""},
        {"<a href=\"x\ny\">", LexMixed, "<a href=\"xy\">",
         "line 1 column 1 - Warning: <a> discarding newline in URI reference\n"},
        // entities in values
        {"<p title=\"a&lt;b&amp;c\">", LexMixed, "<p title=\"a<b&c\">", ""},
        {"<p title=a&b>", LexMixed, "<p title=\"a&b\">",
         "line 1 column 11 - Warning: unescaped & or unknown entity \"&b\"\n"},
        {"<p id=\"a&b\">", LexMixed, "<p id=\"ab\">",
         "line 1 column 1 - Warning: No entities allowed in id attribute, discarding \"&\"\n"},
        // a backslash before a line feed goes, any other stays
        {"<p title=\"a\\\nb\" class=c\\d>", LexMixed, "<p title=\"a b\" class=\"c\\d\">", ""},
        // server code as a value
        {"<input value=<%= v %>>", LexMixed, "<input value=\"<%= v %>\">", ""},
        {"<p title=<?php echo \"x\" ?>>", LexMixed, "<p title='<?php echo \"x\" ?>'>", ""},
        {"<p title=<b>x", LexMixed, "<p title=\"<b\"> | text(x)", ""},
    });

    // the id rule does not depend on the case of the name, which XML input keeps
    opt.XmlTags = 1;
    RunTable({
        {"<x ID=\"a&amp;b\">", LexMixed, "<x ID=\"aamp;b\">",
         "line 1 column 1 - Warning: No entities allowed in id attribute, discarding \"&\"\n"},
    });
    opt.XmlTags = 0;

    opt.LiteralAttribs = 1;
    RunTable({
        {"<p title=\"a   b\">", LexMixed, "<p title=\"a   b\">", ""},
        // the line feed reaches the URL check, which escapes it
        {"<a href=\"x\ny\">", LexMixed, "<a href=\"x%0Ay\">",
         "line 1 column 1 - Warning: <a> escaping malformed URI reference\n"},
    });
}

TEST_F(TokTest, AttributeRepairs)
{
    RunTable({
        // a "<" inside a tag ends it; the "<" starts the next token
        {"<p class=a<b>", LexMixed, "<p class=\"a\"> | <b>",
         "line 1 column 1 - Error: <p> missing '>' for end of tag\n"},
        {"<p class=a <b>", LexMixed, "<p class=\"a\"> | <b>",
         "line 1 column 1 - Error: <p> missing '>' for end of tag\n"},
        // stray "=" and quote marks where a name belongs
        {"<a href=\"x\" =\"y\">", LexMixed, "<a href=\"x\">",
         "line 1 column 1 - Warning: <a> unexpected '=', expected attribute name\n"
         "line 1 column 1 - Warning: <a> unexpected or duplicate quote mark\n"
         "line 1 column 1 - Warning: <a> attribute with missing trailing quote mark\n"},
        // a quote mark inside an unquoted value ends it
        {"<p title=a\"b>", LexMixed, "<p title=\"a\" b>",
         "line 1 column 1 - Warning: <p> unexpected or duplicate quote mark\n"
         "line 1 column 1 - Warning: unknown attribute \"b\"\n"},
        // a quote mark after "-" ends the name and the "-" goes; the quote mark then
        // stands for "=", and the closing one ends the unquoted value
        {"<p class-\"x\">", LexMixed, "<p class=\"x\">",
         "line 1 column 1 - Warning: <p> unexpected or duplicate quote mark\n"},
        // invalid names are dropped
        {"<p 1x=2>", LexMixed, "<p>",
         "line 1 column 1 - Warning: <p> attribute \"1x\" has invalid value \"2\"\n"},
        {"<p 1x>", LexMixed, "<p>", "line 1 column 1 - Warning: unknown attribute \"1x\"\n"},
        // the end of the input inside a tag keeps what was read
        {"<p title=\"abc", LexMixed, "<p title=\"abc\">",
         "line 1 column 14 - Warning: end of file while parsing attributes\n"},
        {"<p title=", LexMixed, "<p title>",
         "line 1 column 10 - Warning: end of file while parsing attributes\n"},
        {"<p", LexMixed, "<p>", ""},
        // a fault inside a quoted string of a server value leaves no quote character
        {"<p title=<%a \"b>c\" %>>", LexMixed, "<p title=0<%a \"b0> | text(c\" %>>)",
         "line 1 column 1 - Error: <p> missing '>' for end of tag\n"},
        {"<p title=<%a \"b", LexMixed, "<p title=0<%a \"b0>",
         "line 1 column 16 - Warning: end of file while parsing attributes\n"},
        // ASP and PHP where a name belongs
        {"<td <% =x %>>", LexMixed, "<td <% =x %>>", ""},
        {"<td <?php x ?> nowrap>", LexMixed, "<td <?php x ?> nowrap>", ""},
    });
}

TEST_F(TokTest, MissingQuoteHeuristic)
{
    std::string tenLines(10, '\n');
    std::string nineLines(9, '\n');
    const std::string report = "line 1 column 1 - Error: missing quote mark for attribute value\n";
    struct {
        std::string input;
        bool reported;
    } cases[] = {
        {"<p title=\"x>" + tenLines + "y\">", true},   // 10 line feeds and a ">"
        {"<p title=\"x>" + nineLines + "y\">", false}, // only 10 marks
        {"<p title=\"x<" + tenLines + "y\">", false},  // no ">" among them
        {"<p onclick=\"x>" + tenLines + "y\">", false},
        {"<a href=\"javascript:x>" + tenLines + "y\">", false},
        {"<a href=\"http:x>" + tenLines + "y\">", true},
    };
    for (const auto &c : cases) {
        Result r = Run(c.input);
        EXPECT_EQ(r.messages.find(report) != std::string::npos, c.reported) << Visible(c.input);
    }
    opt.LiteralAttribs = 1;
    EXPECT_EQ(Run(cases[0].input).messages.find(report), std::string::npos);
}

TEST_F(TokTest, AttributesComeNewestFirst)
{
    Source src(opt, "<a href=x name=y>");
    Node *node = GetToken(src.lexer, LexMixed);
    ASSERT_NE(node, nullptr);
    AttrValue *first = node->attributes;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->name, "name");
    EXPECT_STREQ(first->next->name, "href");
    EXPECT_EQ(first->next->definition, Attrs().href);
    EXPECT_EQ(first->quoteChar, '"');
    FreeNode(src.lexer, node);
}

// The name of the tag is scratch text: the buffer is back where the tag began.
TEST_F(TokTest, TagsLeaveNoTextBehind)
{
    Source src(opt, "ab<p class=x title='y'>cd");
    Node *text = GetToken(src.lexer, LexMixed);
    Node *tag = GetToken(src.lexer, LexMixed);
    ASSERT_TRUE(text && tag);
    EXPECT_EQ(tag->textStart, tag->textEnd);
    EXPECT_EQ(src.lexer->bufferLength, 2u);
    Node *next = GetToken(src.lexer, LexMixed);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Text(src.lexer, next), "cd");
    EXPECT_EQ(Text(src.lexer, text), "ab");
    FreeNode(src.lexer, text);
    FreeNode(src.lexer, tag);
    FreeNode(src.lexer, next);
}

TEST_F(TokTest, ScannerPieces)
{
    EXPECT_TRUE(IsValidAttrName("xml:lang"));
    EXPECT_TRUE(IsValidAttrName("a-b_c.d9"));
    EXPECT_FALSE(IsValidAttrName("9a"));
    EXPECT_FALSE(IsValidAttrName("_a"));
    EXPECT_FALSE(IsValidAttrName("a\""));
    EXPECT_FALSE(IsValidAttrName("a/"));
    EXPECT_FALSE(IsValidAttrName(""));

    Source src(opt, "<span>x");
    Node *tag = GetToken(src.lexer, LexMixed);
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(ExpectsContent(tag));
    tag->tag = nullptr; // unknown elements expect content
    EXPECT_TRUE(ExpectsContent(tag));
    tag->tag = src.lexer->tags->br;
    EXPECT_FALSE(ExpectsContent(tag));
    tag->type = EndTag;
    tag->tag = src.lexer->tags->p;
    EXPECT_FALSE(ExpectsContent(tag));
    FreeNode(src.lexer, tag);
}

// ---- script and style content ----

TEST_F(TokTest, ScriptContent)
{
    const char *typeMissing = "line 1 column 1 - Warning: <script> lacks \"type\" attribute\n";
    RunTable({
        {"<script>document.write('</b>')</script>x", LexMixed,
         "<script type=\"text/javascript\"> | cdata-text(document.write('<\\/b>')) | text(x)",
         (std::string(typeMissing) +
          "line 1 column 26 - Warning: '<' + '/' + letter not allowed here\n"
          "line 1 column 30 - Warning: '<' + '/' + letter not allowed here\n")
             .c_str()},
        // a candidate without ">" stays open until the next "</"
        {"<script type=\"text/javascript\">if (a</b) x</SCRIPT >y", LexMixed,
         "<script type=\"text/javascript\"> | cdata-text(if (a</b) x) | text(y)",
         "line 1 column 42 - Warning: '<' + '/' + letter not allowed here\n"},
        {"<script language=vbscript type=\"text/vbscript\">a</b>c</script>", LexMixed,
         "<script language=\"vbscript\" type=\"text/vbscript\"> | cdata-text(a</b>c)",
         "line 1 column 50 - Warning: '<' + '/' + letter not allowed here\n"
         "line 1 column 53 - Warning: '<' + '/' + letter not allowed here\n"},
        // white space in a rejected candidate stays
        {"<script type=\"text/javascript\">a</b >c\n</script>", LexMixed,
         "<script type=\"text/javascript\"> | cdata-text(a<\\/b >c\\n)",
         "line 1 column 35 - Warning: '<' + '/' + letter not allowed here\n"
         "line 2 column 1 - Warning: '<' + '/' + letter not allowed here\n"},
        {"<script type=\"text/javascript\"></script>", LexMixed,
         "<script type=\"text/javascript\">", ""},
        {"<script type=\"text/javascript\">\nabc", LexMixed,
         "<script type=\"text/javascript\"> | cdata-text(abc)",
         "line 2 column 1 - Warning: missing </script>\n"},
        {"<style type=\"text/css\">a</b>b</style>", LexMixed,
         "<style type=\"text/css\"> | cdata-text(a</b>b)",
         "line 1 column 26 - Warning: '<' + '/' + letter not allowed here\n"
         "line 1 column 29 - Warning: '<' + '/' + letter not allowed here\n"},
    });
}

// ---- push-back and re-inserted inline elements ----

TEST_F(TokTest, UngetTokenGivesTheSameTokenBack)
{
    Source src(opt, "<p>x");
    Node *p = GetToken(src.lexer, LexMixed);
    ASSERT_NE(p, nullptr);
    UngetToken(src.lexer);
    EXPECT_EQ(GetToken(src.lexer, LexMixed), p);
    Node *x = GetToken(src.lexer, LexMixed);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Text(src.lexer, x), "x");
    FreeNode(src.lexer, p);
    FreeNode(src.lexer, x);

    // a token still pushed back when the lexer goes belongs to the lexer
    Source other(opt, "<b>y");
    ASSERT_NE(GetToken(other.lexer, LexMixed), nullptr);
    UngetToken(other.lexer);
}

TEST_F(TokTest, PushedTextWaitsBehindReopenedInlines)
{
    Source src(opt, "<b>x<i>");
    Node *b = GetToken(src.lexer, LexMixed);
    ASSERT_NE(b, nullptr);
    PushInline(src.lexer, b);
    Node *x = GetToken(src.lexer, LexMixed);
    ASSERT_NE(x, nullptr);
    UngetToken(src.lexer);
    ASSERT_EQ(InlineDup(src.lexer, nullptr), 1);

    Node *again = GetToken(src.lexer, LexMixed);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, b);
    EXPECT_TRUE(again->implicit);
    EXPECT_STREQ(again->name, "b");
    EXPECT_EQ(GetToken(src.lexer, LexMixed), x);
    Node *i = GetToken(src.lexer, LexMixed);
    ASSERT_NE(i, nullptr);
    EXPECT_STREQ(i->name, "i");

    // a token handed to InlineDup comes after the re-opened element
    ASSERT_EQ(InlineDup(src.lexer, i), 1);
    Node *third = GetToken(src.lexer, LexMixed);
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->name, "b");
    EXPECT_EQ(GetToken(src.lexer, LexMixed), i);
    EXPECT_EQ(GetToken(src.lexer, LexMixed), nullptr);

    for (Node *n : {b, x, again, i, third})
        FreeNode(src.lexer, n);
}

// ---- positions across lines and tokens ----

// Plain name="value" attributes are read straight from the input's block; anything at
// the edge of that (white space other than spaces, space around "=", two spaces in a
// value, "&", a missing quote) is read character by character. Both give the same
// attributes, and the input's position after them is the same (the entity's column).
TEST_F(TokTest, QuickAndCharacterReadAttributesAgree)
{
    RunTable({
        {"<p class=\"a b\" TITLE='say \"hi\"' lang=\"{}\">&foo;", LexMixed,
         "<p class=\"a b\" title='say \"hi\"' lang=\"{}\"> | text(&foo;)",
         "line 1 column 43 - Warning: unescaped & or unknown entity \"&foo\"\n"},
        {"<p  class=\"a  b\" id='x' >&foo;", LexMixed, "<p class=\"a b\" id='x'> | text(&foo;)",
         "line 1 column 26 - Warning: unescaped & or unknown entity \"&foo\"\n"},
        {"<p title = \"1\"\n lang=\"2\"\nclass=\"x&amp;y\">&foo;", LexMixed,
         "<p title=\"1\" lang=\"2\" class=\"x&y\"> | text(&foo;)",
         "line 3 column 17 - Warning: unescaped & or unknown entity \"&foo\"\n"},
        {"<p title=\"\" lang=\" \" class=x>&foo;", LexMixed, "<p title=\"\" lang=\" \" class=\"x\"> | text(&foo;)",
         "line 1 column 30 - Warning: unescaped & or unknown entity \"&foo\"\n"},
    });
}

TEST_F(TokTest, PositionsFollowTheInput)
{
    RunTable({
        // end tags are placed at their "<", also after text
        {"ab\n  </b x>&foo;", LexMixed, "text(ab ) | </b> | text(&foo;)",
         "line 2 column 9 - Warning: unescaped & or unknown entity \"&foo\"\n"},
        {"x\n<p title=\"a\nb\"\n =>", LexMixed, "text(x ) | <p title=\"a b\">",
         "line 2 column 2 - Warning: <p> unexpected '=', expected attribute name\n"},
        {"\t<foo>", LexSkipSpace, "<foo>", "line 1 column 5 - Error: <foo> is not recognized!\n"},
    });
}

// ---- size: long values, comments and attribute lists stay linear ----

TEST_F(TokTest, LargeInputsStayFast)
{
    using Clock = std::chrono::steady_clock;
    opt.ShowWarnings = 0;

    auto timed = [this](const std::string &input, std::string *first) {
        auto start = Clock::now();
        Source src(opt, input);
        Node *node = GetToken(src.lexer, LexMixed);
        if (node) {
            *first = node->type == CommentNode ? "comment" : node->name ? node->name : "";
            if (node->attributes && node->attributes->value)
                *first += ":" + std::to_string(strlen(node->attributes->value));
            uint count = 0;
            for (AttrValue *av = node->attributes; av; av = av->next)
                ++count;
            *first += "#" + std::to_string(count);
            FreeNode(src.lexer, node);
        }
        while (Node *rest = GetToken(src.lexer, LexMixed))
            FreeNode(src.lexer, rest);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    std::string first;
    double t = timed("<p title=\"" + std::string(1 << 20, 'v') + "\">", &first);
    EXPECT_EQ(first, "p:1048576#1");
    EXPECT_LT(t, 10.0);

    t = timed("<!--" + std::string(10 << 20, 'c') + "-->", &first);
    EXPECT_EQ(first, "comment#0");
    EXPECT_LT(t, 10.0);

    std::string many = "<p";
    for (int i = 0; i < 100000; ++i)
        many += " a" + std::to_string(i) + "=" + std::to_string(i);
    many += ">";
    t = timed(many, &first);
    EXPECT_EQ(first, "p:5#100000");
    EXPECT_LT(t, 10.0);
}

// ---- random input ----

// Random bytes and random sequences of markup fragments, in every mode and with the
// settings that change the tokenizer's paths, must all be read to the end.
TEST_F(TokTest, RandomInputIsReadToTheEnd)
{
    static const char *const fragments[] = {
        "<",       ">",        "</",      "/>",       "<!--",     "-->",     "--",
        "-",       "<!",       "<!DOCTYPE html [", "]",  "<?",      "?>",      "<?xml ",
        "<?php ",  "<%",       "%>",      "<#",       "#>",       "<![CDATA[", "]]>",
        "<![",     "]>",       "&",       "&amp;",    "&#150;",   "&#x",     ";",
        "\"",      "'",        "=",       " ",        "\n",       "\r\n",    "\t",
        "\\",      "<p ",      "<a href=", "<br",     "<script>", "</script>", "<style>",
        "<td ",    "title=",   "id=",     "x",        "Abc",      "<b>",     "</b>",
        "javascript:", "\xC3\xA9", "\x93", "<foo",   "nowrap",   "<\xC3",
    };
    std::mt19937 rng(20011201);
    FILE *sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);

    for (int round = 0; round < 5000; ++round) {
        std::string input;
        size_t size = 200 + rng() % 3000;
        if (round % 2 == 0) {
            while (input.size() < size)
                input += (char)(rng() % 256);
        } else {
            while (input.size() < size)
                input += fragments[rng() % (sizeof fragments / sizeof fragments[0])];
        }

        // Each round starts from the defaults, over the suite's dictionary.
        Options settings;
        settings.tags = opt.tags;
        settings.ShowErrors = 1000;
        settings.XmlTags = round % 7 == 3;
        settings.XmlPIs = round % 5 == 1;
        settings.FixComments = round % 3 != 0;
        settings.LiteralAttribs = round % 11 == 5;
        settings.QuoteAmpersand = round % 4 != 2;
        static const int encodings[] = {UTF8, LATIN1, WIN1252, ISO2022, MACROMAN};
        settings.inCharEncoding = encodings[(round / 2) % 5];
        uint mode = (uint)(round % 4);

        Source src(settings, input);
        src.lexer->errout = sink;
        size_t steps = 0, limit = input.size() * 4 + 100;
        for (; steps < limit; ++steps) {
            Node *node = GetToken(src.lexer, mode);
            if (!node)
                break;
            bool content = node->type == StartTag && node->tag == src.lexer->tags->script && rng() % 2;
            if (content) {
                if (Node *text = GetCDATA(src.lexer, node))
                    FreeNode(src.lexer, text);
            }
            if (!content && rng() % 16 == 0) {
                UngetToken(src.lexer); // the lexer owns it again
                continue;
            }
            FreeNode(src.lexer, node);
        }
        ASSERT_LT(steps, limit) << "no end after " << steps << " tokens, round " << round;
    }
    fclose(sink);
}

} // namespace
