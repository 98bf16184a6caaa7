// test_html5_checks.cpp - the name tables of the HTML5 mode's checks, through the lookups
// that binary-search them: their order is pinned by static_asserts in html5/checks.cpp,
// and these cases find the first, last and neighbouring entries of each table, where an
// entry out of order or a wrong comparison would hide one, and the element-specific rules
// that tell an obsolete attribute from an allowed one of the same name.
#include "html5/checks.h"

#include <gtest/gtest.h>

namespace {

TEST(Html5Checks, ElementNames)
{
    struct Case {
        const char *name;
        bool html, obsolete, custom;
    } cases[] = {
        {"a", true, false, false},                // first of the element names
        {"wbr", true, false, false},              // last
        {"search", true, false, false},           // beside section, select
        {"selectedcontent", true, false, false},  // after select, which is its prefix
        {"h6", true, false, false},               // before head
        {"acronym", false, true, false},          // first of the obsolete ones
        {"xmp", false, true, false},              // last
        {"font", false, true, false},
        {"rtc", false, true, false},
        {"image", false, false, false},           // the parser makes it img
        {"foo", false, false, false},
        {"", false, false, false},
        {"my-widget", false, false, true},
        {"x-1.b_c", false, false, true},
        {"caf\xc3\xa9-menu", false, false, true}, // characters above 127 are name characters
        {"1-a", false, false, false},             // a letter first
        {"my$el", false, false, false},
        {"Shop-Cart", false, false, false},       // the tokenizer lowers it first
        {"font-face", false, false, false},       // reserved by SVG
        {"annotation-xml", false, false, false},  // first of the reserved names
        {"missing-glyph", false, false, false},   // last
    };
    for (const Case &c : cases) {
        EXPECT_EQ(html5::IsHtmlElementName(c.name), c.html) << c.name;
        EXPECT_EQ(html5::IsObsoleteElementName(c.name), c.obsolete) << c.name;
        EXPECT_EQ(html5::IsCustomElementName(c.name), c.custom) << c.name;
    }
}

TEST(Html5Checks, ObsoleteAttributesByElement)
{
    struct Case {
        const char *element, *attribute;
        bool obsolete;
    } cases[] = {
        {"td", "abbr", true},         // first of the table
        {"th", "abbr", false},        // th keeps abbr and scope
        {"td", "scope", true},
        {"th", "scope", false},
        {"th", "width", true},        // last
        {"img", "width", false},
        {"table", "summary", true},
        {"table", "border", true},
        {"ul", "type", true},
        {"li", "type", true},
        {"ol", "type", false},        // between li and menu
        {"script", "type", false},
        {"script", "language", true},
        {"script", "for", true},
        {"label", "for", false},
        {"a", "name", true},
        {"form", "name", false},
        {"a", "charset", true},
        {"meta", "charset", false},
        {"span", "datasrc", true},    // obsolete on every element
        {"div", "contextmenu", true},
        {"div", "class", false},
        {"div", "data-align", false},
        {"div", "onclick", false},
        {"p", "align", true},
        {"span", "align", false},
        {"body", "vlink", true},
        {"iframe", "marginwidth", true},
        {"iframe", "width", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(html5::IsObsoleteAttribute(c.element, c.attribute), c.obsolete)
            << "<" << c.element << " " << c.attribute << ">";
}

} // namespace
