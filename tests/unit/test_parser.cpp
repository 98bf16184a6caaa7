// test_parser.cpp - unit tests of the HTML parser: small documents are parsed from memory
// and the tree is compared in a compact form together with the messages; the helpers
// the tokenizer and tests call directly; and very deep documents, which must parse in
// linear time and be cut off at the nesting limit.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <pthread.h>

namespace {

std::string Text(const Lexer *lexer, const Node *node)
{
    if (node->textEnd <= node->textStart)
        return "";
    return std::string((const char *)lexer->buffer + node->textStart,
                       node->textEnd - node->textStart);
}

// A tree as one line: elements by name, "*" for implicit ones, "/" before the name of a
// node that is an end tag and after that of a start-end tag, attributes in list order
// in brackets, children in parentheses; text in double quotes (line feeds as \n).
std::string Render(const Lexer *lexer, const Node *node);

std::string RenderChildren(const Lexer *lexer, const Node *node)
{
    std::string out;
    for (const Node *child = node->firstChild; child; child = child->next) {
        if (!out.empty())
            out += ' ';
        out += Render(lexer, child);
    }
    return out;
}

std::string Render(const Lexer *lexer, const Node *node)
{
    std::string out;
    switch (node->type) {
    case TextNode:
        out = "\"";
        for (char c : Text(lexer, node))
            out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return out + "\"";
    case CommentNode:
        return "<!--" + Text(lexer, node) + ">";
    case DocTypeNode:
        return "<!DOCTYPE " + Text(lexer, node) + ">";
    case RootNode:
        return RenderChildren(lexer, node);
    default:
        break;
    }
    if (node->type == EndTag)
        out += '/';
    out += node->name ? node->name : "?";
    if (node->implicit)
        out += '*';
    if (node->type == StartEndTag)
        out += '/';
    if (node->attributes) {
        out += '[';
        for (const AttrValue *av = node->attributes; av; av = av->next) {
            if (av != node->attributes)
                out += ' ';
            out += av->name ? av->name : "?";
            if (av->value)
                out += std::string("=") + av->value;
        }
        out += ']';
    }
    if (node->firstChild)
        out += "(" + RenderChildren(lexer, node) + ")";
    return out;
}

const Node *ChildWithTag(const Node *node, const TagDef *tag)
{
    for (const Node *child = node ? node->firstChild : nullptr; child; child = child->next)
        if (child->tag == tag)
            return child;
    return nullptr;
}

// One document parsed from a string under the given settings (copied, as the driver
// copies them for each document), with its messages caught in memory.
class Document {
public:
    Document(const Options &opt, const std::string &text) : bytes_(text)
    {
        file_ = bytes_.empty() ? tmpfile() : fmemopen(bytes_.data(), bytes_.size(), "r");
        in_ = OpenInput(file_, &opt);
        lexer = NewLexer(&opt, in_);
        lexer->errout = msgs_.fp();
        lexer->classCounter = &classCounter_;
        in_->lexer = lexer;
        root = ParseDocument(lexer);
    }
    ~Document()
    {
        FreeNode(lexer, root);
        FreeLexer(lexer);
        FreeInput(in_);
        fclose(file_);
    }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    std::string Tree() const { return Render(lexer, root); }

    // The content of the body (the html element's body child).
    std::string Body() const
    {
        const Node *body = ChildWithTag(ChildWithTag(root, lexer->tags->html), lexer->tags->body);
        return body ? RenderChildren(lexer, body) : "(no body)";
    }

    // Every message line as written, position included.
    std::vector<std::string> AllMessages()
    {
        std::vector<std::string> lines;
        std::string all = msgs_.Text();
        size_t start = 0, end;
        while ((end = all.find('\n', start)) != std::string::npos) {
            lines.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The messages without their positions, leaving out the missing-title warning that
    // nearly every fragment draws and the attribute checks' "lacks" warnings (table
    // summary, form action), which are not the parser's.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const std::string &line : AllMessages()) {
            size_t dash = line.find(" - ");
            std::string text = dash == std::string::npos ? line : line.substr(dash + 3);
            if (text == "Warning: inserting missing 'title' element" ||
                text.find(" lacks \"") != std::string::npos)
                continue;
            out.push_back(text);
        }
        return out;
    }

    Lexer *lexer = nullptr;
    Node *root = nullptr;

private:
    std::string bytes_;
    FILE *file_ = nullptr;
    int classCounter_ = 1;
    Capture msgs_;
    InputSource *in_ = nullptr;
};

using Lines = std::vector<std::string>;

struct Case {
    const char *input;
    const char *body;  // the body's content as rendered
    Lines messages;    // as Document::Messages gives them
};

class ParserTest : public WithDictionaries {
protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        opt.ShowErrors = 1000;
    }

    void Check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.input);
            Document doc(opt, c.input);
            EXPECT_TRUE(CheckNodeIntegrity(doc.root));
            EXPECT_EQ(doc.Body(), c.body);
            EXPECT_EQ(doc.Messages(), c.messages);
            EXPECT_EQ(doc.lexer->inlineNode, nullptr);
        }
    }
};

// ---------------------------------------------------------------------------
// The document skeleton.

TEST_F(ParserTest, EmptyInputGivesARootWithoutChildren)
{
    Document doc(opt, "");
    EXPECT_EQ(doc.root->type, (uint)RootNode);
    EXPECT_EQ(doc.root->firstChild, nullptr);
    EXPECT_TRUE(doc.AllMessages().empty());
}

TEST_F(ParserTest, PlainTextGetsTheWholeSkeleton)
{
    Document doc(opt, "hello");
    EXPECT_EQ(doc.Tree(), "html*(head*(title*) body*(\"hello\"))");
    EXPECT_EQ(doc.AllMessages(), Lines{"line 1 column 1 - Warning: inserting missing 'title' element"});
}

TEST_F(ParserTest, MessagesCarryTheTokenPositions)
{
    Document doc(opt, "<b>one<p>two</b>three");
    EXPECT_EQ(doc.Body(), "b(\"one\") p(b*(\"two\") \"three\")");
    // A start tag after text is placed at the letter after "<"; the re-opened b at the
    // place where reading stood.
    EXPECT_EQ(doc.AllMessages(), (Lines{
        "line 1 column 1 - Warning: inserting missing 'title' element",
        "line 1 column 8 - Warning: missing </b> before <p>",
        "line 1 column 10 - Warning: inserting implicit <b>",
    }));
}

TEST_F(ParserTest, DoctypesBeforeAndInsideTheDocument)
{
    Document doc(opt, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><!DOCTYPE x>"
                      "<html><body><!DOCTYPE y>x");
    // The one found after elements goes: the document has its DOCTYPE already.
    EXPECT_EQ(doc.Tree(), "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"> "
                          "html(head*(title*) body(\"x\"))");
    EXPECT_EQ(doc.AllMessages(), (Lines{
        "line 1 column 51 - Warning: discarding unexpected <!DOCTYPE>",
        "line 1 column 69 - Warning: inserting missing 'title' element",
        "line 1 column 75 - Warning: <!DOCTYPE> isn't allowed after elements",
    }));
}

TEST_F(ParserTest, HeadAndTitle)
{
    {
        Document doc(opt, "<!-- c --></p><title>a<title>b");
        EXPECT_EQ(doc.Tree(), "<!-- c --> html*(head*(title(\"a\")) body*(\"b\"))");
        EXPECT_EQ(doc.Messages(), (Lines{"Warning: discarding unexpected </p>",
                                         "Warning: <title> is probably intended as </title>"}));
    }
    {
        Document doc(opt, "<head><title> a </title><title>b</title><base href=x><base href=y></head>");
        EXPECT_EQ(doc.Tree(), "html*(head(title(\"a\") title(\"b\") base[href=x] base[href=y]) body*)");
        EXPECT_EQ(doc.Messages(), (Lines{"Warning: too many title elements in <head>",
                                         "Warning: too many base elements in <head>"}));
    }
    {
        // A known tag ends the title; an unknown one is dropped inside it.
        Document doc(opt, "<title>a<foo>b<p>c");
        EXPECT_EQ(doc.Tree(), "html*(head*(title(\"a\" \"b\")) body*(p(\"c\")))");
        EXPECT_EQ(doc.Messages(), (Lines{"Error: <foo> is not recognized!",
                                         "Warning: discarding unexpected <foo>",
                                         "Warning: missing </title> before <p>"}));
    }
    {
        opt.BodyOnly = 1;
        Document doc(opt, "x");
        EXPECT_EQ(doc.Tree(), "html*(head*(title*) body*(\"x\"))");
        EXPECT_TRUE(doc.AllMessages().empty());
    }
}

TEST_F(ParserTest, BodyStructure)
{
    Check({
        // Content after the body end tag stays in the body, with one warning; a comment
        // there draws none.
        {"<body><p>x</p></body><!--c--><p>y<p>z", "p(\"x\") <!--c--> p(\"y\") p(\"z\")",
         {"Warning: content occurs after end of body"}},
        // A body start tag inside an implicit body lends it its attributes.
        {"a<body class=x>b", "\"a\" \"b\"", {"Warning: <body> isn't allowed in <body> elements"}},
        {"<body>a<body class=x>b", "\"a\" \"b\"", {"Warning: <body> isn't allowed in <body> elements"}},
        {"<li>x", "ul*[class=noindent](li(\"x\"))",
         {"Warning: <li> isn't allowed in <body> elements", "Warning: inserting implicit <ul>",
          "Warning: missing </ul>"}},
        {"<dt>x", "dl*(dt(\"x\"))",
         {"Warning: <dt> isn't allowed in <body> elements", "Warning: inserting implicit <dl>",
          "Warning: missing </dl>"}},
        {"<td>x", "table*(tr*(td(\"x\")))",
         {"Warning: <td> isn't allowed in <body> elements", "Warning: inserting implicit <table>",
          "Warning: missing <tr>", "Warning: missing </table>"}},
        {"<input>", "form*(input)",
         {"Warning: <input> isn't allowed in <body> elements", "Warning: inserting implicit <form>",
          "Warning: missing </form>"}},
        {"<option>x", "\"x\"", {"Warning: <option> isn't allowed in <body> elements"}},
        {"<param>x</html>", "\"x\"", {"Warning: discarding unexpected <param>"}},
        // A stray "</p>" leaves two br elements; "</br>" is a br.
        {"a</p>b</br>", "\"a\" br* br* \"b\" br",
         {"Warning: replacing element </p> by <br>", "Warning: inserting implicit <br>"}},
        {"</b>x", "\"x\"", {"Warning: discarding unexpected </b>"}},
        // A frame in a body that is not inside a noframes is dropped; the rest of the
        // document stays.
        {"<p>a<frame>b", "p(\"a\") \"b\"", {"Warning: <frame> isn't allowed in <body> elements"}},
    });
    Document doc(opt, "a<body class=x>b");
    const Node *body = ChildWithTag(ChildWithTag(doc.root, doc.lexer->tags->html), doc.lexer->tags->body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Render(doc.lexer, body), "body*[class=x](\"a\" \"b\")");
}

TEST_F(ParserTest, BodyIdMovesWithTheAttributes)
{
    Document doc(opt, "a<body id=top>b");
    const Node *body = ChildWithTag(ChildWithTag(doc.root, doc.lexer->tags->html), doc.lexer->tags->body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(GetNodeByAnchor(doc.lexer, "top"), body);
}

TEST_F(ParserTest, EncloseText)
{
    opt.EncloseBodyText = 1;
    Check({{"a<b>c</b><p>d", "p*(\"a\" b(\"c\")) p(\"d\")", {}}});
    opt.EncloseBodyText = 0;
    opt.EncloseBlockText = 1;
    Check({{"<blockquote>text<p>x</p>y</blockquote>",
            "blockquote(p*(\"text\") p(\"x\") p*(\"y\"))", {}}});
}

TEST_F(ParserTest, HeadElementsInTheBodyMoveToTheHead)
{
    Document doc(opt, "<p>x<title>t</title>y<style>p {}</style>");
    EXPECT_EQ(doc.Tree(), "html*(head*(title* title(\"t\") style[type=text/css](\"p {}\")) "
                          "body*(p(\"x\" \"y\")))");
    EXPECT_EQ(doc.Messages(), (Lines{"Warning: <title> isn't allowed in <p> elements",
                                     "Warning: <style> isn't allowed in <p> elements"}));
}

TEST_F(ParserTest, Framesets)
{
    {
        Document doc(opt, "<frameset><frame></frameset><body>x");
        EXPECT_EQ(doc.Tree(), "html*(head*(title*) frameset(frame noframes*(body(\"x\"))))");
        EXPECT_EQ(doc.Messages(), (Lines{"Warning: inserting implicit <noframes>",
                                         "Warning: missing </noframes>"}));
        EXPECT_EQ(doc.lexer->badAccess & (AccessUsingFrames | AccessUsingNoframes),
                  (uint)(AccessUsingFrames | AccessUsingNoframes));
    }
    {
        // "</frame>" comes back out of the noframes and the body; beside the frameset it
        // is dropped, and the parse goes on.
        Document doc(opt, "<frameset><frame></frameset><noframes>x</frame>y</noframes>");
        EXPECT_EQ(doc.Tree(),
                  "html*(head*(title*) frameset(frame noframes(body*(\"x\") body*(\"y\"))))");
        EXPECT_EQ(doc.Messages(), (Lines{"Warning: missing </noframes> before </frame>",
                                         "Warning: discarding unexpected </frame>",
                                         "Warning: plain text not inside 'noframes' element"}));
    }
    {
        Document doc(opt, "<frameset><frameset><frame/></frameset></frameset><frameset></frameset>");
        EXPECT_EQ(doc.Tree(), "html*(head*(title*) frameset(frameset(frame/)) frameset)");
        EXPECT_EQ(doc.Messages(), (Lines{"Error: repeated FRAMESET element"}));
        EXPECT_EQ(doc.lexer->errors, 1u);
    }
    {
        // Text in a frameset is dropped, a body starts an implicit noframes.
        Document doc(opt, "<frameset>t<body>b</body></noframes></frameset>");
        EXPECT_EQ(doc.Tree(), "html*(head*(title*) frameset(noframes*(body(\"b\"))))");
        EXPECT_EQ(doc.Messages(), (Lines{"Warning: discarding unexpected plain text",
                                         "Warning: inserting implicit <noframes>"}));
    }
    {
        Document doc(opt, "<noframes>x");
        EXPECT_EQ(doc.Tree(), "html*(head*(title*) body*(\"x\"))");
        EXPECT_EQ(doc.Messages(), (Lines{"Warning: discarding unexpected <noframes>"}));
    }
}

// ---------------------------------------------------------------------------
// Block and inline content.

TEST_F(ParserTest, InlineElementsAcrossBlocks)
{
    Check({
        {"<p><b>bold <i>both</i></b></p>", "p(b(\"bold \" i(\"both\")))", {}},
        {"<b>x<div>y</b>z</div>", "b(\"x\") div(b*(\"y\") \"z\")",
         {"Warning: missing </b> before <div>", "Warning: inserting implicit <b>"}},
        // The b left open is re-opened in the next block and in the body after it.
        // The p's end tag closes the re-opened b and takes it off the inline stack.
        {"<b>x<p>y</p>z", "b(\"x\") p(b*(\"y\")) \"z\"",
         {"Warning: missing </b> before <p>", "Warning: inserting implicit <b>"}},
        {"<b>x<b>y", "b(\"x\") \"y\"", {"Warning: <b> is probably intended as </b>"}},
        {"<b><b>y", "b(b(\"y\"))",
         {"Warning: nested emphasis <b>", "Warning: missing </b>", "Warning: missing </b>"}},
        {"<i>x</b>y", "i(\"x\") \"y\"", {"Warning: replacing unexpected </b> by </i>"}},
        {"<q>a<q>b</q></q>", "q(\"a\" q(\"b\"))", {"Warning: nested q elements, possible typo."}},
        {"<div></p></div><span></p></span>", "div(br* br*) span(br* br*)",
         {"Warning: replacing element </p> by <br>", "Warning: inserting implicit <br>",
          "Warning: replacing element </p> by <br>", "Warning: inserting implicit <br>"}},
        {"<p>one<p>two", "p(\"one\") p(\"two\")", {}},
        {"<font><a href=x>t</a></font>", "a[href=x](font(\"t\"))", {}},
        {"<div>a</span>b</div>", "div(\"a\" \"b\")", {"Warning: discarding unexpected </span>"}},
    });
}

TEST_F(ParserTest, SpaceMovesOutOfInlineElements)
{
    Check({
        {"a<b> x </b>y", "\"a \" b(\"x\") \" y\"", {}},
        {"<p>a <b> x</b></p>", "p(\"a \" b(\"x\"))", {}},
    });
}

TEST_F(ParserTest, EmptyParagraphs)
{
    Check({{"<p></p>x", "\"x\"", {"Warning: trimming empty <p>"}}});
    opt.DropEmptyParas = 0;
    Check({{"<p></p>x", "br* br* \"x\"", {"Warning: replacing element <p> by <br>"}}});
}

TEST_F(ParserTest, Anchors)
{
    Check({
        {"<a href=x>one<a href=y>two", "a[href=x](\"one\") a[href=y](\"two\")",
         {"Warning: missing </a> before <a>", "Warning: missing </a>"}},
        {"<a href=x>one<a>two", "a[href=x](\"one\") \"two\"",
         {"Warning: <a> is probably intended as </a>"}},
        {"<a href=x><b>one</a>two", "a[href=x](b(\"one\")) \"two\"",
         {"Warning: missing </b> before </a>"}},
        // An empty anchor met by a heading comes back inside it.
        {"<a href=x><h2>Head</h2></a>", "h2(a*[href=x](\"Head\"))",
         {"Warning: missing </a> before <h2>", "Warning: inserting implicit <a>",
          "Warning: discarding unexpected </a>"}},
        {"<a href=x>t</i>u</a>", "a[href=x](\"t\" \"u\")", {"Warning: discarding unexpected </i>"}},
        {"<a name=n></a>", "a[name=n]", {}},
    });
}

TEST_F(ParserTest, Headings)
{
    Check({
        {"<h1>Title<hr>more</h1>", "h1(\"Title\") hr h1(\"more\")",
         {"Warning: <hr> isn't allowed in <h1> elements"}},
        {"<h1><hr>x</h1>", "hr h1(\"x\")", {"Warning: <hr> isn't allowed in <h1> elements"}},
        {"<h2>a <center>b</h2>", "h2(\"a\") center(h2(\"b\"))",
         {"Warning: <center> isn't allowed in <h2> elements"}},
        {"<h1><div>x</div></h1>", "div(h1(\"x\"))",
         {"Warning: <div> isn't allowed in <h1> elements", "Warning: discarding unexpected </div>"}},
        {"<h1>a<div>b<div>c</h1>", "h1(\"a\") div(h1(\"b\") div(h1(\"c\")))",
         {"Warning: <div> isn't allowed in <h1> elements",
          "Warning: <div> isn't allowed in <h1> elements"}},
        {"<h1>a<h2>b</h2>", "h1(\"a\") h2(\"b\")", {"Warning: missing </h1> before <h2>"}},
        {"<h1>a<h1>b", "h1(\"a\") \"b\"", {"Warning: replacing unexpected <h1> by </h1>"}},
    });
}

TEST_F(ParserTest, DefinitionTermsKeepTheirContentInline)
{
    Check({
        {"<dl><dt>a<p>b</dl>", "dl(dt(\"a\" br \"b\"))", {}},
        {"<dl><dt>a<hr>b</dl>", "dl(dt(\"a\") dd*(hr) dt(\"b\"))",
         {"Warning: <hr> isn't allowed in <dt> elements"}},
        {"<dl><dt><hr>b</dl>", "dl(dd*(hr) dt(\"b\"))", {"Warning: <hr> isn't allowed in <dt> elements"}},
    });
}

TEST_F(ParserTest, BlockRules)
{
    Check({
        {"<form action=a><form action=b>x</form></form>", "form[action=a](form[action=b](\"x\"))",
         {"Warning: <form> shouldn't be nested"}},
        {"<div>a</form>b</div>", "div(\"a\" \"b\")", {"Error: discarding unexpected </form>"}},
        {"<div>a<li>b</div>", "div(\"a\" ul*[class=noindent](li(\"b\")))",
         {"Warning: missing </div> before <li>", "Warning: inserting implicit <ul>",
          "Warning: missing </ul> before </div>"}},
        {"<div>a<tr><td>b</td></tr></table></div>", "div(\"a\" table*(tr(td(\"b\"))))",
         {"Warning: missing </div> before <tr>", "Warning: inserting implicit <table>"}},
        {"<map name=m><area alt=a href=x></map><div><area alt=b></div>",
         "map[name=m](area[href=x alt=a])",
         {"Warning: discarding unexpected <area>", "Warning: trimming empty <div>"}},
        // The content of an object is an inline scope of its own.
        {"<b>x<object><p>y</p></object>", "b(\"x\" object(p(\"y\")))", {"Warning: missing </b>"}},
    });
}

TEST_F(ParserTest, XhtmlEmptyElements)
{
    Document doc(opt, "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><br>x<br></br>y</body></html>");
    EXPECT_EQ(doc.Body(), "br \"x\" br \"y\"");
    EXPECT_EQ(doc.Messages(), (Lines{"Warning: <br> element not empty or not closed"}));
}

// ---------------------------------------------------------------------------
// Lists and tables.

TEST_F(ParserTest, Lists)
{
    Check({
        {"<ul>text</ul>", "ul(li*[style=list-style: none](\"text\"))", {"Warning: missing <li>"}},
        {"<ul><li>a<li>b</ul>", "ul(li(\"a\") li(\"b\"))", {}},
        {"<dir><li>x</dir>", "ul*(li(\"x\"))", {"Warning: replacing obsolete element <dir> by <ul>"}},
        {"<menu><li>x</menu>", "ul*(li(\"x\"))", {"Warning: replacing obsolete element <menu> by <ul>"}},
        {"<ul><li>a</b></form></ul>", "ul(li(\"a\"))",
         {"Warning: discarding unexpected </b>", "Error: discarding unexpected </form>"}},
        {"<div><ul><li>a</div>b", "div(ul(li(\"a\"))) \"b\"", {"Warning: missing </ul> before </div>"}},
        {"<ul></ul>", "", {"Warning: trimming empty <ul>"}},
        // A stray li in the body ends its implicit list at the next block.
        {"<li>a<p>b", "ul*[class=noindent](li(\"a\")) p(\"b\")",
         {"Warning: <li> isn't allowed in <body> elements", "Warning: inserting implicit <ul>",
          "Warning: missing </ul> before <p>"}},
    });
}

TEST_F(ParserTest, DefinitionLists)
{
    Check({
        {"<dl>term<dd>def</dl>", "dl(dt*(\"term\") dd(\"def\"))", {"Warning: missing <dt>"}},
        {"<dl><dt>a<b>b</b></dl>", "dl(dt(\"a\" b(\"b\")))", {}},
        {"<dl><b>x</b></dl>", "dl(dd*(b(\"x\")))", {"Warning: missing <dd>"}},
        {"<dl><dd>a<li>b</dl>", "dl(dd(\"a\" ul*[class=noindent](li(\"b\"))))",
         {"Warning: inserting implicit <ul>", "Warning: missing </ul> before </dl>"}},
        {"<dl><td>x</dl>", "table*(tr*(td(\"x\")))",
         {"Warning: <td> isn't allowed in <dl> elements", "Warning: trimming empty <dl>",
          "Warning: <td> isn't allowed in <body> elements",
          "Warning: inserting implicit <table>", "Warning: missing <tr>",
          "Warning: discarding unexpected </dl>", "Warning: missing </table>"}},
    });
}

TEST_F(ParserTest, CenterInsideADefinitionList)
{
    Check({
        // The rest of the list goes into a new dl after the center.
        {"<dl><dt>a<center>c</center><dd>d</dl>", "dl(dt(\"a\")) center(\"c\") dl*(dd(\"d\"))", {}},
        {"<dl><center>c</center><dd>d</dl>", "center(\"c\") dl*(dd(\"d\"))", {}},
        // A center removed for being empty: the list goes on where it was.
        {"<dl><dt>a<center></center><dd>d</dl>", "dl(dt(\"a\") dd(\"d\"))",
         {"Warning: trimming empty <center>"}},
        {"<dl><center></center><dd>d</dl>", "dl*(dd(\"d\"))", {"Warning: trimming empty <center>"}},
        // The center stands beside the dl: "</dl>" inside it closes nothing.
        {"<dl><dt>x<center>y</dl>z</center>", "dl(dt(\"x\")) center(\"y\" \"z\")",
         {"Warning: discarding unexpected </dl>", "Warning: missing </dl>",
          "Warning: trimming empty <dl>"}},
    });
}

TEST_F(ParserTest, Tables)
{
    Check({
        {"<table><td>x</table>", "table(tr*(td(\"x\")))", {"Warning: missing <tr>"}},
        {"<table><tr></tr></table>", "table(tr(td*))", {"Warning: missing <td>"}},
        {"<table><tr></table>", "", {"Warning: trimming empty <tr>", "Warning: trimming empty <table>"}},
        {"<table><tr><td>a<tr><td>b</table>", "table(tr(td(\"a\")) tr(td(\"b\")))", {}},
        {"<table>oops<tr><td>x</td></tr></table>", "\"oops\" table(tr(td(\"x\")))",
         {"Warning: plain text isn't allowed in <table> elements"}},
        {"<div><table><tr><td>a</td>b</tr></table></div>", "div(\"b\" table(tr(td(\"a\"))))",
         {"Warning: plain text isn't allowed in <tr> elements"}},
        // Inline elements do not reach the next cell, nor come into the table.
        {"<table><tr><td><b>x</td><td>y</td></tr></table>", "table(tr(td(b(\"x\")) td(\"y\")))",
         {"Warning: missing </b> before </td>"}},
        {"<b>x<table><tr><td>y</td></tr></table>z</b>", "b(\"x\") table(tr(td(\"y\"))) b*(\"z\")",
         {"Warning: missing </b> before <table>", "Warning: inserting implicit <b>"}},
        {"<table><caption>c</caption><tr><td>x</table>", "table(caption(\"c\") tr(td(\"x\")))", {}},
        {"<table><li>x</table>", "ul*[class=noindent](li(\"x\"))",
         {"Warning: <li> isn't allowed in <table> elements", "Warning: trimming empty <table>",
          "Warning: <li> isn't allowed in <body> elements",
          "Warning: inserting implicit <ul>", "Warning: discarding unexpected </table>",
          "Warning: missing </ul>"}},
    });
}

TEST_F(ParserTest, ContentMovedInFrontOfATable)
{
    Check({
        // The moved element is parsed where it now stands: "</tr>" ends it (it has no tr
        // above it), and comes back to the row.
        {"<table><tr><p>text</tr></table>", "p(\"text\") table(tr(td*))",
         {"Warning: <p> isn't allowed in <tr> elements", "Warning: missing <td>"}},
        {"<table><tr><div>a</tr></table>", "div(\"a\") table(tr(td*))",
         {"Warning: <div> isn't allowed in <tr> elements", "Warning: missing <td>"}},
        // Moved elements nest: the outer one is still moved out once the inner is done.
        {"<table><tr><div>a<table><tr><p>b</p></tr></table>c</tr></table>",
         "div(\"a\" p(\"b\") table(tr(td*)) \"c\") table(tr(td*))",
         {"Warning: <div> isn't allowed in <tr> elements", "Warning: <p> isn't allowed in <tr> elements",
          "Warning: missing <td>", "Warning: missing <td>"}},
        {"<table><tbody>x<tr><td>y</table>", "\"x\" table(tbody(tr(td(\"y\"))))",
         {"Warning: plain text isn't allowed in <tbody> elements"}},
        {"<table><title>t</title><tr><td>x</table>", "table(tr(td(\"x\")))",
         {"Warning: <title> isn't allowed in <table> elements"}},
    });
}

TEST_F(ParserTest, RowGroupsAndColumnGroups)
{
    Check({
        {"<table><thead><tr><td>h</thead><tbody><td>b</table>",
         "table(thead(tr(td(\"h\"))) tbody(tr*(td(\"b\"))))", {"Warning: missing <tr>"}},
        {"<table><tbody><tr><td>a<tbody><tr><td>b</table>",
         "table(tbody(tr(td(\"a\"))) tbody(tr(td(\"b\"))))", {}},
        {"<table><thead><tr><td>h<tfoot><tr><td>f</table>",
         "table(thead(tr(td(\"h\"))) tfoot(tr(td(\"f\"))))", {}},
        // A caption in a row group gets an implicit row, which drops it.
        {"<table><tbody><caption>c</table>", "\"c\"",
         {"Warning: missing <tr>", "Warning: <caption> isn't allowed in <tr> elements",
          "Warning: plain text isn't allowed in <tr> elements", "Warning: trimming empty <tr>",
          "Warning: trimming empty <tbody>", "Warning: trimming empty <table>"}},
        {"<table><colgroup><col><col></colgroup><tr><td>x</table>",
         "table(colgroup(col col) tr(td(\"x\")))", {}},
        {"<table><colgroup><col>text<tr><td>x</table>", "\"text\" table(colgroup(col) tr(td(\"x\")))",
         {"Warning: plain text isn't allowed in <table> elements"}},
    });
}

TEST_F(ParserTest, TablePartsHandBackWhatIsNotTheirs)
{
    Check({
        // Another row group's end tag met in a group ends it without a message.
        {"<table><thead></tfoot><tr><td>a</table>", "table(tr(td(\"a\")))",
         {"Warning: trimming empty <thead>"}},
        // A table start tag in a row is dropped; a row group start tag ends the row.
        {"<table><tr><td>a</td><table><td>b</table>", "table(tr(td(\"a\") td(\"b\")))",
         {"Warning: discarding unexpected <table>"}},
        {"<table><tr><td>a</td><tbody><tr><td>b</table>",
         "table(tr(td(\"a\")) tbody(tr(td(\"b\"))))", {}},
        // A column group drops a stray form end tag and leaves the table's end tag to it.
        {"<table><colgroup><col></form><col></table>x", "table(colgroup(col col)) \"x\"",
         {"Error: discarding unexpected </form>"}},
        // A head element in a row group is reported by the group and again on the move.
        {"<table><tbody><title>t</title><tr><td>x</table>", "table(tbody(tr(td(\"x\"))))",
         {"Warning: <title> isn't allowed in <tbody> elements",
          "Warning: <title> isn't allowed in <tbody> elements"}},
        // Option and optgroup may end with the input; select and textarea may not.
        {"<select><optgroup label=g><option>a", "select(optgroup[label=g](option(\"a\")))",
         {"Warning: missing </select>"}},
        {"<textarea>a", "textarea(\"a\")", {"Warning: missing </textarea>"}},
    });
}

TEST_F(ParserTest, FormsSplitAcrossCells)
{
    {
        Document doc(opt, "<table><tr><td><form>a</td><td>b</form></td></tr></table>");
        EXPECT_EQ(doc.Body(), "table(tr(td(form(\"a\")) td(\"b\")))");
        EXPECT_EQ(doc.Messages(), (Lines{"Warning: missing </form> before </td>",
                                         "Error: discarding unexpected </form>"}));
        EXPECT_EQ(doc.lexer->badForm, 1u);
        EXPECT_EQ(doc.lexer->errors, 1u);
    }
    // A form met in a row gets an implicit cell; a cell tag inside that form is dropped,
    // and a th turns the implicit td into a th.
    Check({
        {"<table><tr><form><td>x</td></form></tr></table>", "table(tr(td*(form(\"x\"))))",
         {"Warning: missing <td>", "Warning: discarding unexpected <td>",
          "Warning: missing </form> before </td>", "Error: discarding unexpected </form>"}},
        {"<table><tr><form><th>x</th></table>", "table(tr(th*(form(\"x\"))))",
         {"Warning: missing <td>", "Warning: discarding unexpected <th>",
          "Warning: missing </form> before </th>"}},
    });
}

TEST_F(ParserTest, EndTagOfAnItemAroundANestedBodyIsDropped)
{
    // The noframes moved out of the table gets a body of its own inside the li; the li's
    // end tag met there must not go round between the body and an implicit list.
    Check({{"<ul><li><table><noframes>x</li>y</noframes></table></ul>",
            "ul(li(noframes(body*(\"x\" \"y\"))))",
            {"Warning: <noframes> isn't allowed in <table> elements",
             "Warning: </li> isn't allowed in <body> elements",
             "Warning: discarding unexpected </li>", "Warning: trimming empty <table>"}}});
}

// ---------------------------------------------------------------------------
// Preformatted text and form controls.

TEST_F(ParserTest, Preformatted)
{
    Check({
        // The line feed after "<pre>" goes to the tokenizer, the next one to the pre.
        {"<pre>\n\nline\n</pre>", "pre(\"line\\n\")", {}},
        {"<pre>a <b> x </b> c</pre>", "pre(\"a \" b(\" x \") \" c\")", {}},
        {"<pre><p>x</p></pre>", "pre(br* \"x\")",
         {"Warning: using <br> in place of <p>", "Warning: replacing element <p> by <br>",
          "Warning: discarding unexpected </p>"}},
        {"<pre><div>x</div></pre>", "pre(\"<div>\" \"x\" \"</div>\")",
         {"Warning: unescaped <div> in pre content", "Warning: unescaped </div> in pre content"}},
        {"<xmp>a<b>b</b>c</xmp>", "pre*(\"a\" b(\"b\") \"c\")",
         {"Warning: replacing obsolete element <xmp> by <pre>"}},
        {"<listing>a</listing>", "pre*(\"a\")", {"Warning: replacing obsolete element <listing> by <pre>"}},
        {"<plaintext>a</plaintext>", "pre*(\"a\")",
         {"Warning: replacing obsolete element <plaintext> by <pre>"}},
        {"<b>x<pre>y</pre>", "b(\"x\") pre(b*(\"y\"))", {"Warning: missing </b> before <pre>"}},
    });
}

TEST_F(ParserTest, SelectsAndTextAreas)
{
    Check({
        {"<select>text<option>a</select>", "select(option(\"a\"))",
         {"Warning: discarding unexpected plain text"}},
        // Option and optgroup end tags may be left out: the select's end tag ends them.
        {"<select><option>a<option>b</select>after", "select(option(\"a\") option(\"b\")) \"after\"", {}},
        {"<select><optgroup label=g><option>a</select>after",
         "select(optgroup[label=g](option(\"a\"))) \"after\"", {}},
        {"<select><optgroup label=g><optgroup label=h></optgroup></optgroup></select>",
         "select(optgroup[label=g](optgroup[label=h]))", {"Warning: <optgroup> can't be nested"}},
        {"<select><option>a<b>b</b></select>", "select(option(\"a\" \"b\"))",
         {"Warning: discarding unexpected <b>", "Warning: discarding unexpected </b>"}},
        {"<textarea> a  b </textarea>", "textarea(\"a  b\")", {}},
        {"<textarea>a<p>b", "textarea(\"a\") p(\"b\")", {"Warning: missing </textarea> before <p>"}},
        {"<select><option>a", "select(option(\"a\"))", {"Warning: missing </select>"}},
    });
}

// ---------------------------------------------------------------------------
// Pieces used on their own.

TEST_F(ParserTest, IsJavaScript)
{
    Lexer *lexer = TestLexer();
    Node *script = InferredTag(lexer, "script");
    EXPECT_TRUE(IsJavaScript(script));
    AddAttribute(lexer, script, "type", "text/vbscript");
    EXPECT_FALSE(IsJavaScript(script));
    AddAttribute(lexer, script, "LANGUAGE", "JavaScript1.2");
    EXPECT_TRUE(IsJavaScript(script));
    FreeNode(lexer, script);

    Node *bare = InferredTag(lexer, "script");
    bare->attributes = NewAttributeEx("language", nullptr);
    EXPECT_FALSE(IsJavaScript(bare));
    FreeNode(lexer, bare);
}

TEST_F(ParserTest, PreContent)
{
    struct {
        const char *name;
        bool allowed;
    } rows[] = {{"p", true}, {"b", true}, {"img", true}, {"br", true},
                {"param", false}, {"div", false}, {"table", false}, {"no-such-tag", false}};
    Lexer *lexer = TestLexer();
    for (auto &row : rows) {
        Node *node = InferredTag(lexer, row.name);
        EXPECT_EQ(PreContent(lexer, node), row.allowed) << row.name;
        FreeNode(lexer, node);
    }
    // A user's tag is defined with the settings, before the document that uses it.
    DefineTag(opt.tags, 4, "zelno-block");
    Lexer *later = TestLexer();
    Node *node = InferredTag(later, "zelno-block");
    EXPECT_TRUE(PreContent(later, node));
    FreeNode(later, node);
}

TEST_F(ParserTest, MoveBeforeTableAndFixEmptyRow)
{
    Document doc(opt, "<div><table><tr><td>x</td></tr></table></div>");
    Node *body = (Node *)ChildWithTag(ChildWithTag(doc.root, doc.lexer->tags->html), doc.lexer->tags->body);
    Node *div = body->firstChild;
    Node *table = div->firstChild;
    Node *row = table->firstChild;

    Node *moved = InferredTag(doc.lexer, "span");
    MoveBeforeTable(doc.lexer, row, moved);
    EXPECT_EQ(div->firstChild, moved);
    EXPECT_EQ(moved->next, table);

    Node *lost = InferredTag(doc.lexer, "span");
    MoveBeforeTable(doc.lexer, div, lost); // no table above the div
    EXPECT_EQ(lost->parent, nullptr);
    FreeNode(doc.lexer, lost);

    FixEmptyRow(doc.lexer, row); // has a cell: nothing
    Node *empty = InferredTag(doc.lexer, "tr");
    InsertNodeAtEnd(table, empty);
    FixEmptyRow(doc.lexer, empty);
    EXPECT_EQ(Render(doc.lexer, table), "table(tr(td(\"x\")) tr*(td*))");
    EXPECT_EQ(doc.Messages(), Lines{"Warning: missing <td>"});
    EXPECT_TRUE(CheckNodeIntegrity(doc.root));
}

// ---------------------------------------------------------------------------
// Very deep documents.

// Runs f on a thread with a stack large enough for the parser's recursion.
void OnLargeStack(size_t bytes, const std::function<void()> &f)
{
    pthread_attr_t attr;
    pthread_t thread;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    auto run = [](void *p) -> void * {
        (*(const std::function<void()> *)p)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, (void *)&f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string Repeat(const std::string &s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n + 1);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// How many nested elements with the tag there are along the chain of last children.
size_t NestedDepth(const Node *node, const TagDef *tag)
{
    size_t n = 0;
    while (node && node->tag == tag) {
        ++n;
        node = node->lastChild;
    }
    return n;
}

const Node *BodyNode(const Document &doc)
{
    return ChildWithTag(ChildWithTag(doc.root, doc.lexer->tags->html), doc.lexer->tags->body);
}

TEST_F(ParserTest, DeepDocumentsParseInLinearTime)
{
    opt.ShowWarnings = 0;
    struct {
        std::string input;
        size_t divs; // nested divs expected from the body down
    } docs[] = {
        {Repeat("<div>", 100000) + "x", 100000},
        {Repeat("<div><b>", 50000) + "x", 0},
        {Repeat("<span><div>", 50000) + "x" + Repeat("</span>", 50000), 0},
        {Repeat("<div>", 50000) + Repeat("<p>a</span></p>", 20000), 50000},
        {Repeat("<table><tr><td>", 30000) + "x", 0},
        {Repeat("<div><table><tr><p>x</p><p>y</p>", 20000), 0},
        {Repeat("<dl><dd>", 50000) + "x" + Repeat("</i>", 50000), 0},
    };
    for (auto &d : docs) {
        OnLargeStack((size_t)1024 * 1024 * 1024, [&] {
            auto start = std::chrono::steady_clock::now();
            Document doc(opt, d.input);
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 20.0) << d.input.substr(0, 40);
            EXPECT_FALSE(doc.lexer->parserDepthExceeded);
            EXPECT_TRUE(CheckNodeIntegrity(doc.root));
            if (d.divs) {
                const Node *body = BodyNode(doc);
                ASSERT_NE(body, nullptr);
                EXPECT_EQ(NestedDepth(body->firstChild, doc.lexer->tags->div), d.divs);
            }
        });
    }
}

TEST_F(ParserTest, TooDeepADocumentIsCutOff)
{
    opt.ShowWarnings = 0;
    OnLargeStack((size_t)2048 * 1024 * 1024, [&] {
        Document doc(opt, Repeat("<div>", MaxParserDepth + 10) + "x");
        EXPECT_TRUE(doc.lexer->parserDepthExceeded);
        EXPECT_TRUE(CheckNodeIntegrity(doc.root));
        // html and body take two parser levels; the div that would pass the limit is in
        // the tree, but nothing was read into it.
        const Node *body = BodyNode(doc);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(NestedDepth(body->firstChild, doc.lexer->tags->div), (size_t)MaxParserDepth - 1);
        EXPECT_EQ(doc.lexer->warnings, 1u); // the missing title only
    });
    Document next(opt, "x");
    EXPECT_FALSE(next.lexer->parserDepthExceeded);
    EXPECT_EQ(next.Body(), "\"x\"");
}

} // namespace
