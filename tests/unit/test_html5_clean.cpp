// Unit tests of the HTML5 clean-ups (html5/clean.cpp): the legacy colour and font size values
// as the CSS a browser reads them as, and trees far deeper than a parse builds.
#include "html5/clean.h"
#include "html5/serialize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace html5;

TEST(Html5CleanValues, LegacyColoursAsBrowsersReadThem)
{
    struct Row {
        const char *value, *css;
    } rows[] = {
        {"red", "red"},            // a CSS name stays as written
        {" Navy ", "Navy"},        // ... without the spaces around it
        {"#f00", "#f00"},          // so do #rgb and #rrggbb
        {"#00FF00", "#00FF00"},
        {"ff0000", "#ff0000"},     // CSS does not read this; a browser does
        {"#ff000", "#ff0000"},     // padded to three equal parts
        {"abc", "#0a0b0c"},        // one digit a part is that digit's value
        {"#abcd", "#abcd00"},
        {"chucknorris", "#c00000"}, // letters that are no digits are zeros
        {"00ff00ff00ff", "#ffffff"}, // zeros the three parts start with go
        {"transparent", ""},       // no colour at all
        {"", ""},
        {"   ", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CssColorOfLegacy(row.value), row.css) << row.value;
}

TEST(Html5CleanValues, LegacyFontSizesAsKeywords)
{
    struct Row {
        const char *value, *css;
    } rows[] = {
        {"3", "medium"}, {"1", "x-small"}, {"7", "xxx-large"}, {"9", "xxx-large"}, {"0", "x-small"},
        {"+1", "large"}, {"-1", "small"}, {"-5", "x-small"}, {"+9", "xxx-large"}, {" 4", "large"},
        {"2.5", "small"}, {"x", ""}, {"+", ""}, {"", ""},
        {"99999999999999999999", "xxx-large"}, // no overflow
    };
    for (const Row &row : rows)
        EXPECT_EQ(CssFontSizeOfLegacy(row.value), row.css) << row.value;
}

// html > head, body > `depth` nested elements of the tag; returns the innermost.
Node *Chain(Document *doc, Node *parent, Tag tag, int depth)
{
    for (int i = 0; i < depth; ++i) {
        Node *n = NewElement(doc, Namespace::HTML, tag, TagName(tag), 1, 1);
        AppendChild(parent, n);
        parent = n;
    }
    return parent;
}

struct Page {
    Document doc;
    Node *head = nullptr, *body = nullptr;
    Page()
    {
        doc.root = NewDocumentNode(&doc);
        Node *html = NewElement(&doc, Namespace::HTML, Tag::Html, "html", 1, 1);
        AppendChild(doc.root, html);
        head = NewElement(&doc, Namespace::HTML, Tag::Head, "head", 1, 1);
        body = NewElement(&doc, Namespace::HTML, Tag::Body, "body", 1, 1);
        AppendChild(html, head);
        AppendChild(html, body);
    }
    std::string Text()
    {
        std::string out;
        Serialize(&out, doc.root);
        return out;
    }
};

// A tree no parse builds (the parser bounds its depth) is cleaned all the same, by loops: a
// chain of 100 000 divs becomes one, a paragraph takes in 100 000 nested fonts.
TEST(Html5Clean, ChainsFarDeeperThanTheStack)
{
    Page page;
    Node *inner = Chain(&page.doc, page.body, Tag::Div, 100000);
    AddAttr(&page.doc, inner, "id", "a", AttrNamespace::None);
    AddAttr(&page.doc, inner, "style", "color: red", AttrNamespace::None);
    AppendChild(inner, NewText(&page.doc, "x", 1, 1));
    Node *p = Chain(&page.doc, page.body, Tag::P, 1);
    Node *font = p;
    for (int i = 0; i < 100000; ++i) {
        Node *f = NewElement(&page.doc, Namespace::HTML, Tag::Font, "font", 1, 1);
        AddAttr(&page.doc, f, "color", i == 0 ? "blue" : "red", AttrNamespace::None);
        AppendChild(font, f);
        font = f;
    }
    AppendChild(font, NewText(&page.doc, "y", 1, 1));

    int counter = 1;
    CleanSettings settings;
    settings.makeClean = true;
    settings.classCounter = &counter;
    CleanTree(&page.doc, page.doc.root, settings);
    // The innermost font's colour is what its text showed: red.
    EXPECT_EQ(page.Text(), "<html><head><style type=\"text/css\">\n"
                           " p.c2 {color: red}\n"
                           " div.c1 {color: red}\n"
                           "</style></head><body><div id=\"a\" class=\"c1\">x</div><p class=\"c2\">y</p></body></html>");
    EXPECT_EQ(counter, 3);
}

} // namespace
