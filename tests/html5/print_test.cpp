// Unit tests of the HTML5 printer (html5/pretty.cpp) and of the XML writer it lays out
// (html5/serialize_xml.cpp): the text handed on in blocks while it is written is the text
// written at once, line breaks made after a block went included; a chain far deeper than a
// parse builds is printed without recursion, its indentation bounded.
#include "html5/pretty.h"
#include "html5/serialize_xml.h"
#include "html5/treebuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

using namespace html5;

// Each printing the tests run, through the HTML or the XML syntax.
struct Printing {
    const char *name;
    bool xml;
    PrintOptions options;
};

PrintOptions Laid(int wrap, PrintOptions::Indent indent)
{
    PrintOptions o;
    o.layout = true;
    o.indent = indent;
    o.wraplen = wrap;
    return o;
}

const Printing kPrintings[] = {
    {"html -i -wrap 12", false, Laid(12, PrintOptions::Indent::Auto)},
    {"html -wrap 30 --indent-attributes", false, [] { PrintOptions o = Laid(30, PrintOptions::Indent::No); o.indentAttrs = true; return o; }()},
    {"xml as it stands", true, PrintOptions{}},
    {"xml -i -wrap 12", true, Laid(12, PrintOptions::Indent::Auto)},
    {"xml -i yes -wrap 20 -b", true, [] { PrintOptions o = Laid(20, PrintOptions::Indent::Yes); o.bare = true; return o; }()},
};

// Appends the printing of root to *out, handed on in blocks of flushAt bytes (0: at once).
void Print(std::string *out, const Node *root, const Printing &p, size_t flushAt)
{
    void (*collect)(void *, std::string_view) = nullptr;
    if (flushAt)
        collect = [](void *sink, std::string_view done) { static_cast<std::string *>(sink)->append(done); };
    std::string text;
    if (p.xml) {
        XmlWriting w;
        w.declaration = true;
        w.print = &p.options;
        SerializeXml(&text, root, w, collect, out, flushAt);
    } else {
        PrettyPrint(&text, root, p.options, collect, out, flushAt);
    }
    out->append(text);
}

TEST(Html5Print, TextHandedOnInBlocksIsTheTextWrittenAtOnce)
{
    // Long runs to wrap (the break may fall before what was already handed on), attributes
    // to break between, verbatim text, SVG, a script that needs a CDATA section.
    std::string page = "<!DOCTYPE html><html lang=en><head><title>t</title><script>if (a < b) c()</script></head><body>";
    for (int i = 0; i < 40; ++i)
        page += "<div class=\"c" + std::to_string(i) + "\" id=\"d" + std::to_string(i) +
                "\">alpha beta&nbsp;gamma <b>delta</b> epsilon “q” zeta<br> eta theta iota kappa"
                "<pre>\n keep  this </pre><svg viewBox=\"0 0 1 1\"><g> <rect/> </g></svg> lambda mu</div>\n"
                "<ul><li>one<li>two words here</ul><p>nu xi omicron pi rho sigma tau upsilon</p>";
    page += "</body></html>";
    Document doc;
    ParseDocument(&doc, page, 8, nullptr);
    for (const Printing &p : kPrintings) {
        std::string atOnce;
        Print(&atOnce, doc.root, p, 0);
        ASSERT_GT(atOnce.size(), page.size() / 2) << p.name;
        for (size_t flushAt : {size_t(1), size_t(7), size_t(100), size_t(4096)}) {
            std::string inBlocks;
            Print(&inBlocks, doc.root, p, flushAt);
            EXPECT_EQ(inBlocks, atOnce) << p.name << ", blocks of " << flushAt;
        }
    }
}

TEST(Html5Print, ChainFarDeeperThanAParseIsLaidOutWithoutRecursion)
{
    constexpr int kDepth = 100000;
    Document doc;
    ParseDocument(&doc, "<!DOCTYPE html><body>", 8, nullptr);
    Node *body = doc.root->lastChild->lastChild;
    ASSERT_TRUE(body->IsHtml(Tag::Body));
    Node *parent = body;
    for (int i = 0; i < kDepth; ++i) {
        Node *div = NewElement(&doc, Namespace::HTML, Tag::Div, TagName(Tag::Div), 1, 1);
        AppendChild(parent, div);
        parent = div;
    }
    AppendChild(parent, NewText(&doc, "x", 1, 1));
    for (bool xml : {false, true}) {
        const Printing p{"deep", xml, Laid(0, PrintOptions::Indent::Yes)};
        std::string out;
        Print(&out, doc.root, p, 0);
        size_t opens = 0, closes = 0, widest = 0;
        for (size_t at = 0; at < out.size();) {
            size_t end = std::min(out.find('\n', at), out.size());
            std::string_view line(out.data() + at, end - at);
            widest = std::max(widest, line.size());
            opens += line.find("<div>") != std::string_view::npos;
            closes += line.find("</div>") != std::string_view::npos;
            at = end + 1;
        }
        EXPECT_EQ(opens, size_t(kDepth)) << (xml ? "xml" : "html");
        EXPECT_EQ(closes, size_t(kDepth)) << (xml ? "xml" : "html");
        // Each on a line of its own, indented by at most 200 columns.
        EXPECT_LE(widest, 200 + std::string_view("<div>x</div>").size()) << (xml ? "xml" : "html");
    }
}

} // namespace
