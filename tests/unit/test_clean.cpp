// Unit tests of the clean-up's style machinery: property texts, font sizes, and the
// test for word-processor paragraphs with zero margins.
#include "support.h"

#include <string>

namespace {

// Copies the text into a std::string and releases the original with MemFree, so a returned string
// can be compared inside one expression. The argument must be a non-null string that the caller
// owns, and it is gone afterwards.
std::string Take(char *text)
{
    std::string s(text);
    MemFree(text);
    return s;
}

TEST(StyleProperties, MergingKeepsTheFirstValueAndSortsByName)
{
    // A null second text stands for nothing to merge, and the first text is still sorted and
    // tidied. Within one text the earlier value wins too: "b: 2; a: 1; b: 3" gives "a: 1; b: 2".
    struct Row {
        const char *first, *second, *result;
    } rows[] = {
        {"color: red; margin: 0", "color: blue", "color: red; margin: 0"},
        {"z-index: 1", "color: red", "color: red; z-index: 1"},
        {"color: red;", "", "color: red"},
        {"Color: red", "color: blue", "Color: red; color: blue"}, // names keep their case
        {"color:red", nullptr, "color: red"},
        {"no colon here", "a: 1", "a: 1"},
        {"a: 1; broken", nullptr, "a: 1"}, // a declaration without a colon ends it
        {"b: 2; a: 1; b: 3", nullptr, "a: 1; b: 2"},
        {"  x :  1 ", nullptr, "x : 1 "}, // spaces before the colon and the ";" stay
    };
    for (const Row &row : rows)
        EXPECT_EQ(Take(MergeProperties(row.first, row.second)), row.result) << row.first;
    EXPECT_EQ(Take(AddProperty("color: red; margin: 0", "color: blue")), "color: red; margin: 0");
}

TEST(StyleProperties, InsertPropertyLeavesAnExistingName)
{
    // The list is kept sorted by name, so an insertion can change its head: "a" goes in front of
    // "b". The returned pointer therefore has to replace the old one after each call.
    StyleProperty *list = InsertProperty(nullptr, "b", "1");
    list = InsertProperty(list, "a", "2");
    list = InsertProperty(list, "b", "3");
    // The text is separate from the list, so Take releases the one and FreeStyleProps the other.
    EXPECT_EQ(Take(CreatePropString(list)), "a: 2; b: 1");
    FreeStyleProps(list);
}

TEST(StyleProperties, FontSizes)
{
    // Signed sizes are scaled by repeated factors with the fraction dropped: "-3" is 0.8 * 0.8 *
    // 0.8 = 51.2%, giving "51%", and "+3" is 1.2 cubed = 172.8%, giving "172%". Beyond six steps
    // the answer is just "smaller" or "larger". A null name means that null is expected, as for
    // plain "3".
    struct Row {
        const char *size, *name;
    } rows[] = {{"0", "60%"},      {"1", "70%"},      {"2", "80%"},   {"3", nullptr},
                {"4", "120%"},     {"5", "150%"},     {"6", "200%"},  {"7", "larger"},
                {"-1", "80%"},     {"-2", "64%"},     {"-3", "51%"},  {"-4", "40%"},
                {"-5", "32%"},     {"-6", "26%"},     {"-0", "100%"}, {"+0", "100%"},
                {"+1", "120%"},    {"+2", "144%"},    {"+3", "172%"}, {"+4", "207%"},
                {"+5", "248%"},    {"+6", "298%"},    {"-7", "smaller"}, {"-", "smaller"},
                {"+9", "larger"},  {"", "larger"},    {"big", "larger"}};
    for (const Row &row : rows) {
        char buf[32];
        const char *name = FontSize2Name(row.size, buf);
        if (row.name)
            EXPECT_STREQ(name, row.name) << row.size;
        else
            EXPECT_EQ(name, nullptr) << row.size;
    }
    // A scaled size is written into the caller's buffer, so two of them can be held at once.
    char first[32], second[32];
    const char *smaller = FontSize2Name("-2", first);
    const char *larger = FontSize2Name("+2", second);
    EXPECT_EQ(smaller, first);
    EXPECT_STREQ(smaller, "64%");
    EXPECT_STREQ(larger, "144%");
}

class NoMarginsTest : public WithDictionaries {};

// Both margins must be present and zero, in whatever letter case or unit. A leading zero is not
// enough: "05px" and ".0001pt" count as lengths, and "mso-margin-top-alt" does not pass for
// "margin-top".
TEST_F(NoMarginsTest, OnlyZeroLengthsCount)
{
    struct Row {
        const char *style;
        bool zero;
    } rows[] = {
        {"margin-top: 0cm; margin-bottom: 0cm", true},
        {"margin-top:0in;margin-bottom:0pt", true},
        {"MARGIN-TOP: 0; Margin-Bottom: 0", true},
        {"margin-top:0.0cm;margin-bottom:0", true},
        {"margin-top:0cm;margin-bottom:0cm;font-size:10pt", true},
        {"margin-top: 0.5cm; margin-bottom: 0cm", false},
        {"margin-top: 05px; margin-bottom: 0", false},
        {"margin-top: 0cm", false},
        {"mso-margin-top-alt: 0; margin-bottom: 0", false},
        {"margin-top:.0001pt;margin-bottom:0", false},
    };
    Lexer *lexer = TestLexer();
    for (const Row &row : rows) {
        Node *p = NewNode();
        p->type = StartTag;
        p->name = wstrdup("p");
        FindTag(lexer, p);
        AddAttribute(lexer, p, "style", row.style);
        EXPECT_EQ(NoMargins(p), row.zero) << row.style;
        FreeNode(lexer, p);
    }
}

} // namespace
