// tokenizer_test.cpp - what the html5lib suite does not look at: where each token and
// attribute starts (tab stops, CR LF), that text between two tokens comes as one run,
// that the run scanners change nothing, and what the tree builder drives (state, last
// start tag, CDATA), long attribute lists and bad UTF-8.
#include "html5/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::literals;

using html5::State;
using html5::TokenKind;

std::string Escaped(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out.push_back(char(c));
    }
    return out;
}

std::string At(uint32_t line, uint32_t column)
{
    std::string at = std::to_string(line);
    at += ':';
    at += std::to_string(column);
    return at;
}

// Appends the pieces to *out (g++ 12 warns wrongly about "literal" + std::string).
void Put(std::string *out, std::initializer_list<std::string_view> pieces)
{
    for (std::string_view p : pieces)
        out->append(p);
}

struct Options {
    int tabSize = 1;
    State state = State::Data;
    bool scanRuns = true;
    bool cdataAllowed = false;
    // Like the tree builder: after a start tag of one of these, switch to that state.
    bool switchStates = false;
};

// Every token of `input` as "line:column what", one after another (nothing merged),
// followed by the errors as "code@line:column".
std::string Tokens(std::string_view input, const Options &o = {})
{
    auto t = std::make_unique<html5::Tokenizer>();
    std::vector<html5::ParseError> errors;
    html5::TokenizerInit(t.get(), input, &errors, o.tabSize);
    t->state = o.state;
    t->scanRuns = o.scanRuns;
    t->cdataAllowed = o.cdataAllowed;
    std::string out;
    for (size_t n = 0; n < 4 * input.size() + 8; n++) {
        html5::NextToken(t.get());
        const html5::Token &k = t->token;
        if (!out.empty())
            out += ' ';
        Put(&out, {At(k.line, k.column), " "});
        switch (k.kind) {
        case TokenKind::Characters: Put(&out, {"\"", Escaped(k.data), "\""}); break;
        case TokenKind::Comment: Put(&out, {"<!--", Escaped(k.data), "-->"}); break;
        case TokenKind::Doctype: Put(&out, {"<!DOCTYPE ", k.name, ">"}); break;
        case TokenKind::EndTag: Put(&out, {"</", k.name, ">"}); break;
        case TokenKind::StartTag:
            Put(&out, {"<", k.name});
            for (uint32_t i = 0; i < k.attrCount; i++)
                Put(&out, {" ", k.attrs[i].name, "=", Escaped(k.attrs[i].value), "@",
                           At(k.attrs[i].line, k.attrs[i].column)});
            out += k.selfClosing ? "/>" : ">";
            if (o.switchStates) {
                if (k.name == "title" || k.name == "textarea")
                    t->state = State::RCDATA;
                else if (k.name == "style")
                    t->state = State::RAWTEXT;
                else if (k.name == "script")
                    t->state = State::ScriptData;
                else if (k.name == "plaintext")
                    t->state = State::PLAINTEXT;
            }
            break;
        case TokenKind::EndOfFile: out += "EOF"; break;
        }
        if (k.kind == TokenKind::EndOfFile)
            break;
    }
    for (const auto &e : errors)
        Put(&out, {" ", e.code, "@", At(e.line, e.column)});
    return out;
}

struct Case {
    std::string_view input;
    int tabSize;
    const char *tokens;
};

// Tab stops fall at 1, 1 + tabSize, 1 + 2 tabSize ...; a tab size of 1 or less makes a
// tab one column, as the html5lib suite counts.
TEST(Html5Tokenizer, TabsAdvanceToTheNextStop)
{
    const Case cases[] = {
        {"a\tb<p>", 4, "1:1 \"a\\tb\" 1:6 <p> 1:9 EOF"},
        {"a\tb<p>", 1, "1:1 \"a\\tb\" 1:4 <p> 1:7 EOF"},
        {"a\tb<p>", 0, "1:1 \"a\\tb\" 1:4 <p> 1:7 EOF"},
        {"abc\t<p>", 4, "1:1 \"abc\\t\" 1:5 <p> 1:8 EOF"},   // a tab at a stop's left
        {"abcd\t<p>", 4, "1:1 \"abcd\\t\" 1:9 <p> 1:12 EOF"}, // a tab on a stop
        {"\t\t<p>", 8, "1:1 \"\\t\\t\" 1:17 <p> 1:20 EOF"},
        {"\xE2\x82\xAC\t<p>", 4, "1:1 \"\xE2\x82\xAC\\t\" 1:5 <p> 1:8 EOF"}, // one column per code point
        {"<a\tb=1\tc>", 8, "1:1 <a b=1@1:9 c=@1:17> 1:19 EOF"},
        {"<!--\t-->\t<p\t/>", 4, "1:1 <!--\\t--> 1:12 \"\\t\" 1:13 <p/> 1:19 EOF"},
        // errors count the same way
        {"\t\x01", 8, "1:1 \"\\t\\x01\" 1:10 EOF control-character-in-input-stream@1:9"},
        {"<p\t\t", 4, "1:9 EOF eof-in-tag@1:9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Tokens(c.input, Options{c.tabSize}), c.tokens) << Escaped(std::string(c.input)) << " tab size " << c.tabSize;
}

// CR LF and a lone CR are one line end each, read as LF; the next line starts at column 1.
TEST(Html5Tokenizer, LineEndsAndPositions)
{
    const Case cases[] = {
        {"a\r\nb\rc\n<x\r\ny=1>", 1, "1:1 \"a\\nb\\nc\\n\" 4:1 <x y=1@5:1> 5:5 EOF"},
        {"\r\r\n\n\r<!--\r\n-->", 1, "1:1 \"\\n\\n\\n\\n\" 5:1 <!--\\n--> 6:4 EOF"},
        {"<!DOCTYPE html>\r\n<html lang=en>\r\n", 1,
         "1:1 <!DOCTYPE html> 1:16 \"\\n\" 2:1 <html lang=en@2:7> 2:15 \"\\n\" 3:1 EOF"},
        {"x\r\n\x01", 1, "1:1 \"x\\n\\x01\" 2:2 EOF control-character-in-input-stream@2:1"},
        {"<a b='1\r\n2'>", 1, "1:1 <a b=1\\n2@1:4> 2:4 EOF"},
        {"\r", 1, "1:1 \"\\n\" 2:1 EOF"},
        {"</a\r>&amp\r\n", 1, "1:1 </a> 2:2 \"&\\n\" 3:1 EOF missing-semicolon-after-character-reference@2:6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Tokens(c.input, Options{c.tabSize}), c.tokens) << Escaped(std::string(c.input));
}

// Everything between two other tokens is one Characters token, however many states,
// references and special characters it passed through.
TEST(Html5Tokenizer, TextBetweenTokensIsOneRun)
{
    Options o;
    o.switchStates = true;
    const Case cases[] = {
        {"one&amp;two&#33;&notit; < 3\0<b>four"sv, 1,
         "1:1 \"one&two!\xC2\xACit; < 3\\x00\" 1:29 <b> 1:32 \"four\" 1:36 EOF "
         "missing-semicolon-after-character-reference@1:21 invalid-first-character-of-tag-name@1:26 "
         "unexpected-null-character@1:28"},
        {"<title>a<b>&lt;</x></title>c", 1, "1:1 <title> 1:8 \"a<b><</x>\" 1:20 </title> 1:28 \"c\" 1:29 EOF"},
        {"<script>if (a<b) x=\"</scr\" + '<!--';</script>", 1,
         "1:1 <script> 1:9 \"if (a<b) x=\"</scr\" + '<!--';\" 1:37 </script> 1:46 EOF"},
        {"<style></p><!--</style>", 1, "1:1 <style> 1:8 \"</p><!--\" 1:16 </style> 1:24 EOF"},
        {"<plaintext></plaintext>&amp;", 1, "1:1 <plaintext> 1:12 \"</plaintext>&amp;\" 1:29 EOF"},
        // a run that starts with a reference or a '<' starts there
        {"<b>&amp;x<<c>", 1, "1:1 <b> 1:4 \"&x<\" 1:11 <c> 1:14 EOF invalid-first-character-of-tag-name@1:11"},
        {"<b></>x", 1, "1:1 <b> 1:7 \"x\" 1:8 EOF missing-end-tag-name@1:6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Tokens(c.input, o), c.tokens) << Escaped(std::string(c.input));
}

// The tree builder's switches: the last start tag is recorded by the tokenizer (an end
// tag only ends RCDATA when it matches it), and cdataAllowed opens CDATA sections.
TEST(Html5Tokenizer, TreeBuilderSwitches)
{
    Options rcdata;
    rcdata.switchStates = true;
    EXPECT_EQ(Tokens("<textarea></title></textarea >", rcdata),
              "1:1 <textarea> 1:11 \"</title>\" 1:19 </textarea> 1:31 EOF");
    EXPECT_EQ(Tokens("<textarea></textareax>", rcdata), "1:1 <textarea> 1:11 \"</textareax>\" 1:23 EOF");

    Options foreign;
    foreign.cdataAllowed = true;
    EXPECT_EQ(Tokens("<![CDATA[a<b>]]]>c", foreign), "1:10 \"a<b>]c\" 1:19 EOF");
    EXPECT_EQ(Tokens("<![CDATA[a<b>]]]>c"),
              "1:1 <!--[CDATA[a<b--> 1:14 \"]]]>c\" 1:19 EOF cdata-in-html-content@1:9");
}

TEST(Html5Tokenizer, EndOfFileRepeats)
{
    auto t = std::make_unique<html5::Tokenizer>();
    html5::TokenizerInit(t.get(), "a<b", nullptr, 1);
    html5::NextToken(t.get());
    EXPECT_EQ(t->token.kind, TokenKind::Characters);
    for (int i = 0; i < 3; i++) {
        html5::NextToken(t.get());
        EXPECT_EQ(t->token.kind, TokenKind::EndOfFile);
        EXPECT_EQ(At(t->token.line, t->token.column), "1:4");
    }
}

TEST(Html5Tokenizer, EndTagWithTrailingSolidus)
{
    EXPECT_EQ(Tokens("</a/>"), "1:1 </a> 1:6 EOF end-tag-with-trailing-solidus@1:5");
}

// A tag with many attributes finds its duplicates through an index: each is dropped with
// one error, and the first value stays.
TEST(Html5Tokenizer, DuplicatesAmongManyAttributes)
{
    std::string input = "<a";
    for (int i = 0; i < 300; i++)
        Put(&input, {" n", std::to_string(i), "=", std::to_string(i)});
    size_t end = input.size();
    input += " n7=x N250=y n299>"; // each ends at the column of its '=' or '>'

    std::vector<html5::ParseError> errors;
    auto t = std::make_unique<html5::Tokenizer>();
    html5::TokenizerInit(t.get(), input, &errors, 1);
    html5::NextToken(t.get());
    ASSERT_EQ(t->token.kind, TokenKind::StartTag);
    ASSERT_EQ(t->token.attrCount, 300u);
    for (uint32_t i = 0; i < 300; i++) {
        EXPECT_EQ(t->token.attrs[i].name, 'n' + std::to_string(i));
        EXPECT_EQ(t->token.attrs[i].value, std::to_string(i));
    }
    ASSERT_EQ(errors.size(), 3u);
    for (const auto &e : errors)
        EXPECT_STREQ(e.code, "duplicate-attribute");
    EXPECT_EQ(errors[0].column, end + 4);
    EXPECT_EQ(errors[1].column, end + 11);
    EXPECT_EQ(errors[2].column, end + 18);

    // The next tag starts over: the same names are no duplicates there.
    std::string again = input + "<b n1 n2 n3 n4 n5 n6 n7 n8 n9 n10 n11 n12 n13 n14 n15 n16 n17 n18 n19 n20 n1>";
    errors.clear();
    html5::TokenizerInit(t.get(), again, &errors, 1);
    html5::NextToken(t.get());
    html5::NextToken(t.get());
    EXPECT_EQ(t->token.name, "b");
    EXPECT_EQ(t->token.attrCount, 20u);
    EXPECT_EQ(errors.size(), 4u);
}

// Bytes that are no UTF-8 are read as U+FFFD, one column each, without error; a lone
// surrogate (ED A0..BF xx) is read as itself and reported.
TEST(Html5Tokenizer, BadUtf8)
{
    EXPECT_EQ(Tokens("\xFF" "a\xC3"), "1:1 \"\xEF\xBF\xBD" "a\xEF\xBF\xBD\" 1:4 EOF");
    EXPECT_EQ(Tokens("<a b=\xE2\x82>\x80"), "1:1 <a b=\xEF\xBF\xBD\xEF\xBF\xBD@1:4> 1:9 \"\xEF\xBF\xBD\" 1:10 EOF");
    EXPECT_EQ(Tokens("x\xED\xA0\x80y"), "1:1 \"x\xED\xA0\x80y\" 1:4 EOF surrogate-in-input-stream@1:2");
    EXPECT_EQ(Tokens("<\xF4\x90\x80\x80>"), "1:1 \"<\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD>\" 1:7 EOF "
                                            "invalid-first-character-of-tag-name@1:2");
}

// The run scanners are a shortcut only: over random mixtures of the characters that
// matter to some state, every token, position and error is the same with them off.
TEST(Html5Tokenizer, ScannersChangeNothing)
{
    static const std::string_view pieces[] = {
        "<", ">", "/", "&", "&amp;", "&not", "&notin;", "&#x41;", "&#128;", "&#0;", "\t", "\r\n", "\r", "\n",
        "\f", " ", "=", "\"", "'", "`", "-", "--", "!", "]]>", "]", "a", "B", "xy", "\xC3\xA9", "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80", "\x01", "\0"sv, "\x7F", "\xC2\x85", "\xEF\xBF\xBE",
        "\xED\xA0\x80", "\xFF", "\xE2\x82", "<a ", "</a>", "b=", "<!--", "-->", "<!DOCTYPE ", "PUBLIC", "<![CDATA[",
        "<script>", "</script>", "<title>", "</title>", "<!--<script>", "<?", "</", "x='1'",
    };
    const size_t count = sizeof pieces / sizeof pieces[0];
    std::mt19937 random(20240601);
    const State states[] = {State::Data, State::RCDATA, State::RAWTEXT, State::ScriptData, State::PLAINTEXT,
                            State::CDATASection};
    for (int round = 0; round < 3000; round++) {
        std::string input;
        int n = int(random() % 40);
        for (int i = 0; i < n; i++)
            input += pieces[random() % count];
        Options on;
        on.tabSize = int(random() % 3) * 4;
        on.state = states[random() % 6];
        on.cdataAllowed = random() % 2;
        on.switchStates = true;
        Options off = on;
        off.scanRuns = false;
        ASSERT_EQ(Tokens(input, on), Tokens(input, off)) << Escaped(input);
    }
}

} // namespace
