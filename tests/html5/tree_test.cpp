// tree_test.cpp - what the tree-construction suite does not look at: the tree builder fed
// tokens one by one (the tokenizer switches it asks for, CDATA, characters split over
// several tokens), the parse errors it records with their positions and words, and the
// hostile shapes that the depth bound keeps linear; the tree that points into the
// document's source, and the watch on meta elements.
#include "html5/treebuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using html5::Node;
using html5::NodeKind;
using html5::Token;
using html5::TokenKind;
using html5::TokenizerSwitch;

// A tree builder fed tokens by hand, each at 1:1.
struct Feed {
    html5::Document doc;
    html5::TreeBuilder tb;
    std::vector<html5::ParseError> errors;

    Feed() { html5::TreeBuilderInit(&tb, &doc, &errors); }
    explicit Feed(const char *context) { html5::TreeBuilderInitFragment(&tb, &doc, &errors, context); }

    Feed &Send(Token t) {
        html5::ProcessToken(&tb, t);
        return *this;
    }
    Feed &Start(const char *name, std::vector<std::pair<const char *, const char *>> attrs = {}) {
        Token t;
        t.kind = TokenKind::StartTag;
        t.name = name;
        for (auto &[n, v] : attrs) t.attrs.push_back({n, v, 1, 1});
        t.attrCount = static_cast<uint32_t>(t.attrs.size());
        return Send(std::move(t));
    }
    Feed &End(const char *name) {
        Token t;
        t.kind = TokenKind::EndTag;
        t.name = name;
        return Send(std::move(t));
    }
    Feed &Chars(const char *s) {
        Token t;
        t.kind = TokenKind::Characters;
        t.data = s;
        return Send(std::move(t));
    }
    Feed &Eof() { return Send(Token()); }
    std::string Dump() const { return html5::DumpTree(doc.root); }
};

const char *kBody = "| <html>\n|   <head>\n|   <body>\n";

// After each of these start tags (in the body) the tokenizer must change state; noscript
// is markup, the scripting flag being off.
TEST(TreeBuilder, TokenizerSwitchAfterStartTag) {
    const std::pair<const char *, TokenizerSwitch> cases[] = {
        {"title", TokenizerSwitch::RCDATA},        {"textarea", TokenizerSwitch::RCDATA},
        {"style", TokenizerSwitch::RAWTEXT},       {"xmp", TokenizerSwitch::RAWTEXT},
        {"iframe", TokenizerSwitch::RAWTEXT},      {"noembed", TokenizerSwitch::RAWTEXT},
        {"noframes", TokenizerSwitch::RAWTEXT},    {"script", TokenizerSwitch::ScriptData},
        {"plaintext", TokenizerSwitch::PLAINTEXT}, {"noscript", TokenizerSwitch::Keep},
        {"div", TokenizerSwitch::Keep},
    };
    for (const auto &[name, expected] : cases) {
        Feed f;
        f.Start("body").Start(name);
        EXPECT_EQ(f.tb.tokenizerState, expected) << name;
        f.Chars("x");
        EXPECT_EQ(f.tb.tokenizerState, TokenizerSwitch::Keep) << name << ": the switch is for one token only";
    }
    // the same in the head, and in a fragment whose context is a raw text element
    Feed head;
    head.Start("head").Start("style");
    EXPECT_EQ(head.tb.tokenizerState, TokenizerSwitch::RAWTEXT);
    Feed fragment("textarea");
    EXPECT_EQ(html5::FragmentTokenizerState(&fragment.tb), TokenizerSwitch::RCDATA);
    Feed noscript("noscript");
    EXPECT_EQ(html5::FragmentTokenizerState(&noscript.tb), TokenizerSwitch::Keep);
}

// CDATA sections open only where the adjusted current node is foreign, the context
// element counting when only the root is open.
TEST(TreeBuilder, CdataAllowedFollowsTheAdjustedCurrentNode) {
    Feed f;
    f.Start("body");
    EXPECT_FALSE(html5::CdataAllowed(&f.tb));
    f.Start("svg");
    EXPECT_TRUE(html5::CdataAllowed(&f.tb));
    f.Start("foreignObject");
    EXPECT_TRUE(html5::CdataAllowed(&f.tb)) << "foreignObject is an SVG element";
    f.Start("div");
    EXPECT_FALSE(html5::CdataAllowed(&f.tb));
    f.End("div").End("foreignobject").End("svg");
    EXPECT_FALSE(html5::CdataAllowed(&f.tb));

    Feed math("math mi");
    EXPECT_TRUE(html5::CdataAllowed(&math.tb));
    math.Start("b");
    EXPECT_FALSE(html5::CdataAllowed(&math.tb));
    Feed td("td");
    EXPECT_FALSE(html5::CdataAllowed(&td.tb));
}

// The tokenizer gives the characters between two tags as one run; fed in pieces, the
// rules must come out the same.
TEST(TreeBuilder, CharactersSplitOverTokens) {
    // only the LF that comes first after <pre> is dropped, even in a token of its own
    Feed pre;
    pre.Start("body").Start("pre").Chars("\n").Chars("\nx").Eof();
    EXPECT_EQ(pre.Dump(), std::string(kBody) + "|     <pre>\n|       \"\nx\"\n");
    // pending table characters gather across tokens: the white space goes with the text
    Feed table;
    table.Start("body").Start("table").Chars(" ").Chars("x").End("table").Eof();
    EXPECT_EQ(table.Dump(), std::string(kBody) + "|     \" x\"\n|     <table>\n");
    // and white space alone stays in the table
    Feed space;
    space.Start("body").Start("table").Chars(" ").Chars("\n").End("table").Eof();
    EXPECT_EQ(space.Dump(), std::string(kBody) + "|     <table>\n|       \" \n\"\n");
    // a run that begins with white space before the head: the space is dropped, the rest is body text
    Feed initial;
    initial.Chars("  \n").Chars(" a").Eof();
    EXPECT_EQ(initial.Dump(), std::string(kBody) + "|     \"a\"\n");
}

// The errors the tree builder records: code, position of the token, the words.
TEST(TreeBuilder, ErrorsArePositionedAndWorded) {
    const std::pair<const char *, const char *> cases[] = {
        {"<p>x", "1:1 missing <!DOCTYPE>"},
        {"<!DOCTYPE html>\n<b><p></b>", "2:7 </b> does not close the element it is in"},
        {"<!DOCTYPE html>\n\n</x>", "3:1 discarding unexpected </x>"},
        {"<!DOCTYPE html><div><span></div>", "1:27 missing </span> before </div>"},
        {"<!DOCTYPE html><h1><h2>", "1:20 missing </h1> before <h2>"},
        {"<!DOCTYPE html><table><tr><b>", "1:27 moving <b> out of the <table>"},
        {"<!DOCTYPE html><table><tr>x", "1:27 moving text out of the <table>"},
        {"<!DOCTYPE html><svg><div>", "1:21 <div> ends the <svg> element it is in"},
        {"<!DOCTYPE html><div/>", "1:16 <div/> is not an empty element: ignoring the /"},
        {"<!DOCTYPE html><form><form>", "1:22 <form> inside <form>: closing the first"},
        {"<!DOCTYPE html><body></p>", "1:22 inserting implied <p> for </p>"},
        {"<!DOCTYPE html><image>", "1:16 reading <image> as <img>"},
        {"<!DOCTYPE html><div>", "1:21 missing </div> at the end of the document"},
        {"<!DOCTYPE html PUBLIC \"x\">", "1:1 <!DOCTYPE html PUBLIC \"x\"> is not <!DOCTYPE html>"},
    };
    for (const auto &[input, expected] : cases) {
        html5::Document doc;
        std::vector<html5::ParseError> errors;
        html5::ParseDocument(&doc, input, 1, &errors);
        std::string all;
        bool found = false;
        for (const html5::ParseError &e : errors) {
            std::string line = std::to_string(e.line) + ":" + std::to_string(e.column) + " " + html5::ErrorText(e);
            found = found || line == expected;
            all += "\n  " + line;
        }
        EXPECT_TRUE(found) << input << " should report " << expected << "; got:" << all;
    }
    // a code the tree builder does not know (a tokenizer's) is given back as it is
    EXPECT_EQ(html5::ErrorText({1, 1, "eof-in-tag", ""}), "eof-in-tag");
}

struct Shape {
    size_t nodes = 0, depth = 0, texts = 0;
};

// Every node of the tree and the depth of the deepest, without recursion.
Shape Measure(const Node *root) {
    Shape s;
    std::vector<std::pair<const Node *, size_t>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [n, d] = todo.back();
        todo.pop_back();
        s.nodes++;
        s.depth = std::max(s.depth, d);
        s.texts += n->kind == NodeKind::Text;
        for (const Node *c = n->firstChild; c; c = c->next) todo.push_back({c, d + 1});
    }
    return s;
}

std::string Repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

size_t CountCode(const std::vector<html5::ParseError> &errors, const char *code) {
    size_t n = 0;
    for (const html5::ParseError &e : errors) n += std::string(e.code) == code;
    return n;
}

// A million nested divs: every div is in the tree, none deeper than the bound, and the
// bound is reported once for the run of them, not a million times.
TEST(TreeHostile, MillionNestedDivs) {
    const size_t n = 1000000;
    html5::Document doc;
    std::vector<html5::ParseError> errors;
    html5::ParseDocument(&doc, "<!DOCTYPE html>" + Repeat("<div>", n), 1, &errors);
    Shape s = Measure(doc.root);
    EXPECT_EQ(s.nodes, n + 5); // the document, the doctype, html, head, body
    EXPECT_LE(s.depth, html5::kMaxDepth + 1);
    EXPECT_GE(s.depth, html5::kMaxDepth);
    EXPECT_EQ(CountCode(errors, "nested-too-deeply"), 1u);
    EXPECT_EQ(doc.nodeCount, s.nodes);
}

// Distinct unclosed fonts that a paragraph closes are made again for each text: without a
// bound the tree would grow with the square of the input. Both orders: the fonts before
// the paragraphs, and the fonts inside the first paragraph.
TEST(TreeHostile, UnclosedFontsThenParagraphs) {
    const size_t n = 4000;
    std::string fonts;
    for (size_t i = 0; i < n; i++) fonts += "<font id=f" + std::to_string(i) + ">";
    const std::string shapes[] = {
        "<!DOCTYPE html>" + fonts + Repeat("<p>x", n),
        "<!DOCTYPE html><p>" + fonts + Repeat("<p>x", n),
    };
    for (const std::string &input : shapes) {
        html5::Document doc;
        std::vector<html5::ParseError> errors;
        html5::ParseDocument(&doc, input, 1, &errors);
        Shape s = Measure(doc.root);
        EXPECT_LE(s.depth, html5::kMaxDepth + 1);
        // each paragraph copies at most a stack's worth of fonts (the bound, 512); unbounded,
        // the second shape makes n * n / 2 of them
        EXPECT_LE(doc.nodeCount, n * 520) << input.substr(0, 40);
        EXPECT_EQ(doc.nodeCount, s.nodes) << "every node made is in the tree";
        EXPECT_EQ(s.texts, n) << "each x is a text of its own, in its paragraph";
    }
}

// --- the tree parsed from the document's own source

bool InText(std::string_view piece, const std::string &text) {
    return piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size();
}

const Node *FirstElement(const Node *root, std::string_view name) {
    for (const Node *n = root; n; n = html5::NextInTree(n, root))
        if (n->kind == NodeKind::Element && n->name == name) return n;
    return nullptr;
}

// Text, comments and attribute values that stand in the source as they are point into it;
// what a reference, a CR or the lowercasing of a name changed is a copy in the arena. The
// source is never written.
TEST(TreeKeptText, PointsIntoTheSourceWhereTheTextStandsAsItIs) {
    const std::string input = "<!DOCTYPE html><p class=a title=\"x&amp;y\" ID=q>one<!--c-->two\r\nthree&lt;</p>";
    html5::Document doc;
    doc.source = input;
    html5::ParseDocument(&doc, doc.source, 1, nullptr);
    const Node *p = FirstElement(doc.root, "p");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->element.attrCount, 3u);
    const html5::Attr *cls = p->FindAttr("class"), *title = p->FindAttr("title"), *id = p->FindAttr("id");
    ASSERT_TRUE(cls && title && id);
    EXPECT_TRUE(InText(cls->name, doc.source) && InText(cls->value, doc.source));
    EXPECT_EQ(title->value, "x&y");
    EXPECT_FALSE(InText(title->value, doc.source));
    EXPECT_FALSE(InText(id->name, doc.source)) << "\"ID\" in the source, \"id\" in the tree";
    EXPECT_TRUE(InText(id->value, doc.source));
    const Node *one = p->firstChild, *comment = one->next, *two = comment->next;
    ASSERT_TRUE(one && comment && two);
    EXPECT_TRUE(InText(one->Text(), doc.source));
    EXPECT_EQ(comment->Text(), "c");
    EXPECT_TRUE(InText(comment->Text(), doc.source));
    EXPECT_EQ(two->Text(), "two\nthree<");
    EXPECT_FALSE(InText(two->Text(), doc.source));
    EXPECT_EQ(doc.source, input);
}

// A node that points into the source gets a buffer of its own before anything is added to
// it, by AppendText or by the tree builder merging text; text that goes on right where the
// node's ends in the source stays a piece of it.
TEST(TreeKeptText, AddingToKeptTextCopiesItFirst) {
    html5::Document doc;
    doc.source = "hello world";
    Node *t = html5::NewTextKept(&doc, NodeKind::Text, std::string_view(doc.source).substr(0, 5), 1, 1);
    html5::AppendText(&doc, t, "!");
    html5::AppendText(&doc, t, "?");
    EXPECT_EQ(t->Text(), "hello!?");
    EXPECT_EQ(doc.source, "hello world");

    using namespace std::string_literals;
    struct Case {
        std::string input, body; // the body's only text
        bool kept;               // ... points into the source
    } cases[] = {
        {"<!DOCTYPE html><body>a</x>b"s, "ab"s, false},    // a dropped end tag between the pieces
        {"<!DOCTYPE html><body></body> x"s, " x"s, true}, // one token handled in two steps
        {"<!DOCTYPE html><body>a\0b"s, "ab"s, false},     // the NUL is dropped
    };
    for (const Case &c : cases) {
        html5::Document d;
        d.source = c.input;
        html5::ParseDocument(&d, d.source, 1, nullptr);
        const Node *body = FirstElement(d.root, "body");
        ASSERT_TRUE(body && body->firstChild && !body->firstChild->next) << c.input;
        EXPECT_EQ(body->firstChild->Text(), c.body) << c.input;
        EXPECT_EQ(InText(body->firstChild->Text(), d.source), c.kept) << c.input;
        EXPECT_EQ(d.source, c.input);
    }
}

// The watch is told of every HTML meta element once it is in the tree, wherever it went.
TEST(TreeBuilder, MetaWatchSeesEachMetaInItsPlace) {
    std::vector<std::string> seen;
    html5::ParseWatch watch;
    watch.context = &seen;
    watch.metaInserted = [](void *context, const Node *meta) {
        const Node *parent = meta->parent;
        std::string where = parent->kind == NodeKind::Document ? "template contents" : std::string(parent->name);
        static_cast<std::vector<std::string> *>(context)->push_back(std::string(meta->FindAttr("name")->value) + " in " + where);
    };
    html5::Document doc;
    html5::ParseDocument(&doc,
                         "<!DOCTYPE html><meta name=a><noscript><meta name=b></noscript><template><meta name=c>"
                         "</template><body><table><meta name=d></table><svg><meta name=e>",
                         1, nullptr, watch);
    EXPECT_EQ(seen, (std::vector<std::string>{"a in head", "b in noscript", "c in template contents", "d in body",
                                              "e in body"}));
}

} // namespace
