// test_entities.cpp - unit tests of the entity dictionary: named and numeric
// references to code points, code points back to names, and the dictionary being the
// same for every document whatever its settings (built on first use, never changed).
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

namespace {

struct Row {
    const char *name;
    int code;
};

// The same generated rows the dictionary is built from.
constexpr Row kRows[] = {
#include "entity_table.inc"
};

// References are read for a document: its settings say whether it is XML.
class Entities : public WithDictionaries {
protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        lexer = TestLexer();
        lexer->opt.XmlTags = 0;
    }

    Lexer *lexer = nullptr;
};

struct CodeCase {
    const char *text;
    int code;
};

void ExpectCodes(Lexer *lexer, const CodeCase *cases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(EntityCode(lexer, cases[i].text), cases[i].code) << "reference \"" << cases[i].text << "\"";
}

TEST_F(Entities, NamedReferences)
{
    static const CodeCase cases[] = {
        {"&nbsp", 160},   {"&eacute", 233}, {"&Agrave", 192}, {"&agrave", 224},
        {"&euro", 8364},  {"&apos", 39},    {"&amp", 38},     {"&lt", 60},
        {"&Omega", 937},  {"&sigmaf", 962}, {"&lang", 9001},  {"&diams", 9830},
        // names are case-sensitive and must match whole
        {"&NBSP", 0},     {"&Nbsp", 0},     {"&EURO", 0},     {"&nbs", 0},
        {"&nbspx", 0},    {"&bogus", 0},    {"&\xe9\xff", 0},
        // no name at all
        {"&", 0},         {"", 0},
    };
    ExpectCodes(lexer, cases, std::size(cases));
    EXPECT_EQ(EntityCode(lexer, nullptr), 0);
}

TEST_F(Entities, DecimalReferences)
{
    static const CodeCase cases[] = {
        {"&#65", 65},
        {"&#065", 65},
        {"&#8364", 8364},
        {"&#65abc", 65}, // digits end the number
        {"&#+65", 65},
        {"&# \t65", 65}, // leading white space is skipped, as by "%d"
        {"&#-1", -1},
        {"&#-0", 0},
        {"&#0", 0},
        {"&#", 0},
        {"&#abc", 0},
        {"&#-", 0},
        {"&#+-1", 0},
        {"&#1114112", 1114112}, // no range check beyond the int limits
    };
    ExpectCodes(lexer, cases, std::size(cases));
}

TEST_F(Entities, HexReferences)
{
    static const CodeCase cases[] = {
        {"&#x41", 65},     {"&#X41", 65},  {"&#x20AC", 8364}, {"&#x20ac", 8364},
        {"&#x0x41", 65},   {"&#x+41", 65}, {"&#x-41", -65},   {"&#x 41", 65},
        {"&#x41zz", 65},   {"&#x", 0},     {"&#xZZ", 0},      {"&#xg1", 0},
        {"&#x0", 0},       {"&#x0xZ", 0},  {"&#X", 0},
    };
    ExpectCodes(lexer, cases, std::size(cases));
}

TEST_F(Entities, UpperCaseXIsDecimalForXml)
{
    lexer->opt.XmlTags = 1;
    static const CodeCase cases[] = {
        {"&#X41", 0},   {"&#X", 0},  {"&#x41", 65}, {"&#x20AC", 8364},
        {"&#65", 65},   {"&nbsp", 160},
    };
    ExpectCodes(lexer, cases, std::size(cases));
}

// Numbers outside the int range give 0, which the tokenizer rejects, however long.
TEST_F(Entities, NumbersBeyondIntGiveZero)
{
    const std::string longDigits(5000, '9');
    const std::string longZeros = std::string(5000, '0') + "65";
    static const CodeCase cases[] = {
        {"&#2147483647", INT_MAX},
        {"&#2147483648", 0},
        {"&#-2147483648", INT_MIN},
        {"&#-2147483649", 0},
        {"&#4294967361", 0}, // 2^32 + 65 must not wrap to 65
        {"&#99999999999999999999999999", 0},
        {"&#x7FFFFFFF", INT_MAX},
        {"&#x80000000", 0},
        {"&#xFFFFFFFF", 0},
        {"&#x100000041", 0},
        {"&#x-80000000", INT_MIN},
        {"&#x-80000001", 0},
    };
    ExpectCodes(lexer, cases, std::size(cases));
    EXPECT_EQ(EntityCode(lexer, ("&#" + longDigits).c_str()), 0);
    EXPECT_EQ(EntityCode(lexer, ("&#x" + longDigits).c_str()), 0);
    EXPECT_EQ(EntityCode(lexer, ("&#-" + longDigits).c_str()), 0);
    EXPECT_EQ(EntityCode(lexer, ("&#" + longZeros).c_str()), 65);
    EXPECT_EQ(EntityCode(lexer, ("&#x" + longZeros).c_str()), 0x65);
}

TEST_F(Entities, NameOfCode)
{
    static const struct {
        uint code;
        const char *name;
    } cases[] = {
        {160, "nbsp"},   {255, "yuml"},  {8364, "euro"}, {39, "apos"},  {38, "amp"},
        {34, "quot"},    {402, "fnof"},  {9830, "diams"}, {192, "Agrave"}, {224, "agrave"},
    };
    for (const auto &c : cases) {
        const char *name = EntityName(c.code);
        ASSERT_NE(name, nullptr) << "code " << c.code;
        EXPECT_STREQ(name, c.name) << "code " << c.code;
    }
    for (uint code : {0u, 65u, 128u, 159u, 256u, 8363u, 0x10FFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(EntityName(code), nullptr) << "code " << code;
}

TEST_F(Entities, TableHoldsTheRowsInSetOrder)
{
    ASSERT_EQ(std::size(kRows), 253u);
    std::set<std::string> names;
    std::set<int> codes;
    for (const Row &row : kRows) {
        EXPECT_TRUE(names.insert(row.name).second) << "name twice: " << row.name;
        EXPECT_TRUE(codes.insert(row.code).second) << "code twice: " << row.code;
    }
    // Latin-1 first and complete, in code order; then symbols; then the special set.
    for (int i = 0; i < 96; ++i)
        EXPECT_EQ(kRows[i].code, 160 + i) << "row " << i;
    EXPECT_STREQ(kRows[96].name, "fnof");
    EXPECT_STREQ(kRows[219].name, "diams");
    EXPECT_STREQ(kRows[220].name, "quot");
    EXPECT_STREQ(kRows[221].name, "amp");
    EXPECT_STREQ(kRows[222].name, "apos");
    EXPECT_STREQ(kRows[223].name, "lt");
    EXPECT_STREQ(kRows[252].name, "euro");
}

TEST_F(Entities, EveryRowRoundTrips)
{
    for (const Row &row : kRows) {
        std::string text = std::string("&") + row.name;
        EXPECT_EQ(EntityCode(lexer, text.c_str()), row.code) << row.name;
        const char *name = EntityName((uint)row.code);
        ASSERT_NE(name, nullptr) << row.name;
        EXPECT_STREQ(name, row.name);
    }
}

// Every document reads the one dictionary: documents of runs with other settings, one
// in XML and one with tags of its own, find every name alike, and letting a run's
// settings go takes nothing from the documents of another.
TEST_F(Entities, EveryDocumentFindsTheSameNamesWhateverItsSettings)
{
    Options other;
    InitOptions(&other);
    other.XmlTags = 1;
    DefineTag(other.tags, 2, "amp"); // an inline tag of the same name as an entity
    Lexer *xml = NewLexer(&other, nullptr);
    for (const Row &row : kRows) {
        std::string text = std::string("&") + row.name;
        EXPECT_EQ(EntityCode(xml, text.c_str()), row.code) << row.name;
        EXPECT_EQ(EntityCode(lexer, text.c_str()), row.code) << row.name;
    }
    // Only the way a number is read follows the document.
    EXPECT_EQ(EntityCode(xml, "&#X41"), 0);
    EXPECT_EQ(EntityCode(lexer, "&#X41"), 65);
    FreeLexer(xml);
    FreeOptions(&other);

    Options later;
    InitOptions(&later);
    Lexer *next = NewLexer(&later, nullptr);
    for (const Row &row : kRows) {
        std::string text = std::string("&") + row.name;
        EXPECT_EQ(EntityCode(next, text.c_str()), row.code) << row.name;
        EXPECT_EQ(EntityCode(lexer, text.c_str()), row.code) << row.name;
    }
    EXPECT_EQ(EntityCode(next, "&bogus"), 0);
    EXPECT_STREQ(EntityName(160), "nbsp");
    FreeLexer(next);
    FreeOptions(&later);
}

} // namespace
