// test_config.cpp - the configuration: value parsers reached through "--name value",
// configuration files, the settings implied before each document, and the option listings.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The start of the warning for an unusable value. An expected text is built by adding the option's
// name and a line end to it.
const std::string kBadArg = "Warning - missing or malformed argument for option: ";

// Every test starts from the compiled-in defaults in its own options record (`opt`), with
// a fresh tag dictionary for the names the tag-list options declare.
class ConfigTest : public WithDictionaries {
protected:
    // Back to the defaults and an empty dictionary, as a new run would start.
    void StartAgain()
    {
        // Freeing has to come first: InitOptions gives the record a new tag dictionary, so
        // initialising a used record directly would lose the old dictionary and strings.
        FreeOptions(&opt);
        InitOptions(&opt);
    }

    // Runs one "--name value" and answers what it wrote on standard error. A refused name
    // or value is flagged exactly when a warning was written.
    std::string Option(const char *name, const char *value, int *answer = nullptr)
    {
        // The capture surrounds just the call, so the returned text holds nothing but what
        // ParseConfig wrote.
        testing::internal::CaptureStderr();
        bool bad = true; // the call always sets it
        int result = ParseConfig(&opt, name, value, &bad);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bad, !err.empty()) << (name ? name : "(no name)");
        if (answer)
            *answer = result;
        return err;
    }

    // Reads a configuration file with the given contents; answers standard error.
    std::string ConfigFile(const std::string &text)
    {
        // The test's name and a running number make up the file name, so neither two tests nor two
        // calls within one test share a file.
        std::string path = testing::TempDir() + "zelno_config_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() +
                           std::to_string(fileCount++) + ".txt";
        // Binary mode keeps the bytes as given. The tests of "\r\n" line ends depend on no
        // translation taking place here.
        FILE *fp = fopen(path.c_str(), "wb");
        EXPECT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
        testing::internal::CaptureStderr();
        // This helper expects the file to open. The test of an unopenable file calls
        // ParseConfigFile itself for that reason.
        EXPECT_TRUE(ParseConfigFile(&opt, path.c_str()));
        std::string err = testing::internal::GetCapturedStderr();
        remove(path.c_str());
        return err;
    }

    // The declared names of one kind, in the dictionary's order.
    std::vector<std::string> Declared(int kind)
    {
        // The kinds are single bits, as the tag-list options show: 1 for new-empty-tags, 2 for
        // new-inline-tags, 4 for new-blocklevel-tags and 8 for new-pre-tags. The search keeps its
        // position in a TagSearch record, which must be reset on the dictionary before the first
        // FindNextDefinedTag; a null name ends the loop.
        std::vector<std::string> names;
        TagSearch search;
        ResetDefinedTagSearch(&search, opt.tags);
        while (const char *name = FindNextDefinedTag(&search, kind))
            names.push_back(name);
        return names;
    }

    std::vector<std::string> ListingLines(int showCurrent)
    {
        // With showCurrent 0 the third column lists the allowable values, with 1 the current ones.
        // The listing goes to a captured stream and is then split into lines without their line
        // ends.
        Capture listing;
        PrintConfigOptions(listing.fp(), &opt, showCurrent);
        std::string text = listing.Text();
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        // After the loop, start is one past the last line end. It equals the text's size only if
        // no unfinished line follows, and such a line would otherwise be dropped unseen.
        EXPECT_EQ(start, text.size()) << "the listing ends with a line end";
        return lines;
    }

    // A listing row: columns of 26, 9 and 40 characters with two spaces between.
    static std::string Row(std::string name, std::string type, std::string value)
    {
        // resize cuts as well as pads, as the listing does: the 27 characters of
        // "drop-proprietary-attributes" lose their final "s". A row is 26 + 2 + 9 + 2 + 40 = 79
        // characters, and its value starts at offset 39.
        name.resize(26, ' ');
        type.resize(9, ' ');
        value.resize(40, ' ');
        return name + "  " + type + "  " + value;
    }

    // The rows from the one carrying the option's name up to the next named row.
    static std::vector<std::string> RowsOf(const std::vector<std::string> &lines,
                                           const std::string &option)
    {
        std::vector<std::string> rows;
        // Padding the name to the full column keeps "indent" from matching the row of
        // "indent-spaces". The option must have at most 26 characters, because the unsigned
        // subtraction would wrap round for a longer one; callers cut such names first.
        std::string prefix = option + std::string(26 - option.size(), ' ') + "  ";
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, prefix.size(), prefix) != 0)
                continue;
            rows.push_back(lines[i]);
            // A row with a blank name column continues the option above it. The first row with a
            // name ends the collection, as does the end of the listing. If the option is not found
            // at all, the result is empty.
            while (++i < lines.size() && lines[i].compare(0, 26, std::string(26, ' ')) == 0)
                rows.push_back(lines[i]);
            break;
        }
        return rows;
    }

    // Counts the files written by one test. googletest builds a new fixture for each test, so it
    // starts at 0 again, and the test's name in the path keeps the files apart.
    int fileCount = 0;
};

// ---------------------------------------------------------------------------
// Value parsers through "--name value".

struct IntCase {
    const char *option;
    const char *value;
    // A pointer to member lets one table cover several settings; it is applied to the fixture's
    // record as opt.*t.setting.
    int Options::*setting;
    int expected;
    bool warns;
};

TEST_F(ConfigTest, IntegerValues)
{
    // Reading stops at the first character that is no digit, so "12abc" gives 12 without a
    // warning. Without a leading digit the value is 0 with a warning, which covers the minus sign
    // of "-3" too. A number above INT_MAX is held at INT_MAX silently: 2147483648 is stored as
    // 2147483647.
    const IntCase cases[] = {
        {"wrap", "72", &Options::wraplen, 72, false},
        {"wrap", " \t 72  ", &Options::wraplen, 72, false},
        {"wrap", "x", &Options::wraplen, 0, true},
        {"wrap", "", &Options::wraplen, 0, true},
        {"indent-spaces", "-3", &Options::spaces, 0, true},
        {"tab-size", "12abc", &Options::tabsize, 12, false},
        {"show-errors", "0", &Options::ShowErrors, 0, false},
        {"show-errors", "2147483647", &Options::ShowErrors, INT_MAX, false},
        {"show-errors", "2147483648", &Options::ShowErrors, INT_MAX, false},
        {"wrap", "99999999999999999999999", &Options::wraplen, INT_MAX, false},
    };
    for (const IntCase &t : cases) {
        SCOPED_TRACE(std::string(t.option) + " \"" + t.value + "\"");
        // No case expects -7, so a setting the parser left alone would fail the comparison. This
        // matters for the refused values, which are still expected to store 0.
        opt.*t.setting = -7;
        int answer = -1;
        std::string err = Option(t.option, t.value, &answer);
        // The answer is 1 for refused values as well: it tells that the value was used up, not
        // that it was good.
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(opt.*t.setting, t.expected);
        EXPECT_EQ(err, t.warns ? kBadArg + t.option + "\n" : "");
    }
}

TEST_F(ConfigTest, BooleanValuesReadOnlyTheFirstCharacter)
{
    // After leading white space one character decides: y, t or 1 for true and n, f or 0 for false,
    // in either case. So "yellow" is true and "nonsense" is false, both silently. Anything else,
    // an empty value included, stores false with a warning.
    const struct {
        const char *value;
        int expected;
        bool warns;
    } cases[] = {
        {"yes", 1, false},   {"Yes", 1, false},    {"true", 1, false}, {"T", 1, false},
        {"1", 1, false},     {"yellow", 1, false}, {"  y", 1, false},  {"no", 0, false},
        {"False", 0, false}, {"0", 0, false},      {"Nope", 0, false}, {"nonsense", 0, false},
        {"auto", 0, true},   {"maybe", 0, true},   {"", 0, true},      {"2", 0, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string("quiet \"") + t.value + "\"");
        // Starting from the opposite value proves that the parser wrote the setting, even where
        // the expected result equals the default.
        opt.Quiet = 1 - t.expected;
        std::string err = Option("quiet", t.value);
        EXPECT_EQ(opt.Quiet, t.expected);
        EXPECT_EQ(err, t.warns ? kBadArg + "quiet\n" : "");
    }
}

TEST_F(ConfigTest, MarkupIsInverted)
{
    // The option is named for writing markup but stored as OnlyErrors, its opposite. An unreadable
    // value becomes false before the inversion, so "rubbish" ends with OnlyErrors at 1.
    const struct {
        const char *value;
        int onlyErrors;
        bool warns;
    } cases[] = {
        {"no", 1, false},
        {"yes", 0, false},
        {"nonsense", 1, false}, // "n" reads as false, stored inverted
        {"rubbish", 1, true},   // unreadable: false with a warning, stored inverted
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.value);
        opt.OnlyErrors = 1 - t.onlyErrors;
        std::string err = Option("markup", t.value);
        EXPECT_EQ(opt.OnlyErrors, t.onlyErrors);
        EXPECT_EQ(err, t.warns ? kBadArg + "markup\n" : "");
    }
}

TEST_F(ConfigTest, IndentAndOutputBomAcceptAuto)
{
    // The two options store "auto" differently. For indent it sets both flags and "yes" sets just
    // the first; for output-bom it sets just the second and "yes" sets both. An unreadable word
    // clears both flags and warns.
    const struct {
        const char *option;
        const char *value;
        int first, second; // IndentContent/SmartIndent or OutputBOM/SmartBOM
        bool warns;
    } cases[] = {
        {"indent", "auto", 1, 1, false},  {"indent", "Yes", 1, 0, false},
        {"indent", "no", 0, 0, false},    {"indent", "sideways", 0, 0, true},
        {"output-bom", "auto", 0, 1, false}, {"output-bom", "yes", 1, 1, false},
        {"output-bom", "no", 0, 0, false},   {"output-bom", "?", 0, 0, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.option) + " " + t.value);
        bool indent = std::string(t.option) == "indent";
        // References to the option's own pair of settings let one loop check both options.
        int &first = indent ? opt.IndentContent : opt.OutputBOM;
        int &second = indent ? opt.SmartIndent : opt.SmartBOM;
        first = 1 - t.first; // so that a setting left alone shows
        second = 1 - t.second;
        std::string err = Option(t.option, t.value);
        EXPECT_EQ(first, t.first);
        EXPECT_EQ(second, t.second);
        EXPECT_EQ(err, t.warns ? kBadArg + t.option + "\n" : "");
    }
}

TEST_F(ConfigTest, DocTypeWordsAndQuotedIdentifiers)
{
    // The words are matched without regard to case and set the mode alone. A quoted text sets mode
    // 4 and is stored without its quotes; leading spaces and whatever follows the closing quote
    // are ignored.
    const struct {
        const char *value;
        int mode;
        const char *str; // expected doctype_str, null when left unset
        bool warns;
    } cases[] = {
        {"strict", 2, nullptr, false},
        {"loose", 3, nullptr, false},
        {"transitional", 3, nullptr, false},
        {"omit", 0, nullptr, false},
        {"auto", 1, nullptr, false},
        {"STRICT", 2, nullptr, false},
        {"\"-//W3C//DTD HTML 4.01//EN\"", 4, "-//W3C//DTD HTML 4.01//EN", false},
        {"  '-//ACME//DTD Custom//EN' trailing", 4, "-//ACME//DTD Custom//EN", false},
        {"frameset", 3, nullptr, true}, // unknown word: mode kept
        {"", 3, nullptr, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.value);
        // Mode 3 differs from the default, so the refused words show that the mode in force is
        // kept and not reset.
        opt.doctype_mode = 3;
        // A string left by an earlier case would fail the null check of a later one. The old
        // string is released before the pointer is cleared, because the record owns it.
        MemFree(opt.doctype_str);
        opt.doctype_str = nullptr;
        std::string err = Option("doctype", t.value);
        EXPECT_EQ(opt.doctype_mode, t.mode);
        if (t.str) {
            EXPECT_STREQ(opt.doctype_str, t.str);
        } else {
            EXPECT_EQ(opt.doctype_str, nullptr);
        }
        EXPECT_EQ(err, t.warns ? kBadArg + "doctype\n" : "");
    }
}

TEST_F(ConfigTest, EncodingsAndTheCombinedCharEncoding)
{
    // char-encoding sets all three fields, and the input and output sides can differ: "mac" writes
    // ASCII, "ascii" is read as LATIN1 and "utf-16le" is written as UTF8. input-encoding and
    // output-encoding each change their own side and leave the other two fields alone. An unknown
    // label changes nothing and warns.
    const struct {
        const char *option;
        const char *value;
        int both, in, out; // CharEncoding, inCharEncoding, outCharEncoding afterwards
        bool warns;
    } cases[] = {
        {"char-encoding", "utf8", UTF8, UTF8, UTF8, false},
        {"char-encoding", "mac", MACROMAN, MACROMAN, ASCII, false},
        {"char-encoding", "win1252", WIN1252, WIN1252, ASCII, false},
        {"char-encoding", "ascii", ASCII, LATIN1, ASCII, false},
        {"char-encoding", "latin1", LATIN1, LATIN1, LATIN1, false},
        {"char-encoding", "raw", RAW, RAW, RAW, false},
        {"char-encoding", "ISO2022", ISO2022, ISO2022, ISO2022, false},
        {"char-encoding", "klingon", ISO2022, UTF8, MACROMAN, true},
        {"input-encoding", "utf8", ISO2022, UTF8, MACROMAN, false},
        {"input-encoding", "Win1252", ISO2022, WIN1252, MACROMAN, false},
        {"output-encoding", "latin1", ISO2022, UTF8, LATIN1, false},
        // Any label of the Encoding Standard names its encoding; zelno's own seven for
        // theirs, a legacy one (read and written through iconv) for the rest.
        {"output-encoding", "utf-8", ISO2022, UTF8, UTF8, false},
        {"input-encoding", "ISO-8859-1", ISO2022, WIN1252, MACROMAN, false},
        {"input-encoding", "latin2", ISO2022, LegacyEncodingNamed("ISO-8859-2"), MACROMAN, false},
        {"output-encoding", "sjis", ISO2022, UTF8, LegacyEncodingNamed("Shift_JIS"), false},
        {"char-encoding", "ks_c_5601-1987", LegacyEncodingNamed("EUC-KR"), LegacyEncodingNamed("EUC-KR"),
         LegacyEncodingNamed("EUC-KR"), false},
        {"char-encoding", "utf-16le", LegacyEncodingNamed("UTF-16LE"), LegacyEncodingNamed("UTF-16LE"), UTF8, false},
        {"output-encoding", "iso-2022-kr", ISO2022, UTF8, UTF8, false}, // replacement: UTF-8
        {"output-encoding", "utf-7", ISO2022, UTF8, MACROMAN, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.option) + " " + t.value);
        // A mixture no encoding word gives, so that every change shows.
        opt.CharEncoding = ISO2022;
        opt.inCharEncoding = UTF8;
        opt.outCharEncoding = MACROMAN;
        std::string err = Option(t.option, t.value);
        EXPECT_EQ(opt.CharEncoding, t.both);
        EXPECT_EQ(opt.inCharEncoding, t.in);
        EXPECT_EQ(opt.outCharEncoding, t.out);
        EXPECT_EQ(err, t.warns ? kBadArg + t.option + "\n" : "");
    }
}

TEST_F(ConfigTest, EncodingNames)
{
    // Numbers without a name, here 6 and -1, give the word "unknown" and not a null pointer, so
    // the result can be printed directly.
    const struct {
        int encoding;
        const char *name;
    } cases[] = {{RAW, "raw"},         {ASCII, "ascii"}, {LATIN1, "latin1"}, {UTF8, "utf8"},
                 {ISO2022, "iso2022"}, {MACROMAN, "mac"}, {WIN1252, "win1252"}, {6, "unknown"},
                 {-1, "unknown"}};
    for (const auto &t : cases)
        EXPECT_STREQ(CharEncodingName(t.encoding), t.name) << t.encoding;
}

TEST_F(ConfigTest, ReportFormatWords)
{
    // One word is read, after leading spaces and up to the next white space, and compared whole
    // without regard to case. That is why "sarif trailing" is accepted while the mere beginning
    // "js" is refused.
    const struct {
        const char *value;
        int before, after;
        bool warns;
    } cases[] = {
        {"text", ReportSarif, ReportText, false},
        {"JSON", ReportText, ReportJson, false},
        {"  sarif trailing", ReportText, ReportSarif, false},
        {"xml", ReportJson, ReportJson, true}, // unknown word: the format is kept
        {"js", ReportSarif, ReportSarif, true},
        {"", ReportJson, ReportJson, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.value);
        // The accepted words start from a different format, so the change is visible. The refused
        // ones start from the format they must leave in place.
        opt.ReportFormat = t.before;
        EXPECT_EQ(Option("report-format", t.value), t.warns ? kBadArg + "report-format\n" : "");
        EXPECT_EQ(opt.ReportFormat, t.after);
    }
    // The chosen format must also reach the listing of current values, where it appears as a word
    // and not as its number.
    Option("report-format", "sarif");
    EXPECT_EQ(RowsOf(ListingLines(1), "report-format"),
              std::vector<std::string>{Row("report-format", "Format", "sarif")});
}

TEST_F(ConfigTest, RepeatedAttributes)
{
    // The default is 1, for keeping the last. The steps build on one another: the refused word
    // comes while the setting is 0, so falling back to the default would show.
    EXPECT_EQ(opt.DuplicateAttrs, 1);
    EXPECT_EQ(Option("repeated-attributes", "keep-first"), "");
    EXPECT_EQ(opt.DuplicateAttrs, 0);
    EXPECT_EQ(Option("repeated-attributes", "keep-middle"), kBadArg + "repeated-attributes\n");
    EXPECT_EQ(opt.DuplicateAttrs, 0);
    EXPECT_EQ(Option("repeated-attributes", " keep-last"), "");
    EXPECT_EQ(opt.DuplicateAttrs, 1);
}

TEST_F(ConfigTest, StringValues)
{
    // Leading white space is skipped before looking for a quote. A quote that is never closed lets
    // the value run to its end, trailing spaces included.
    const struct {
        const char *value;
        const char *expected;
    } cases[] = {
        {"a picture", "a picture"},
        {"'  a  b\tc '", "a  b c "},         // one space per white character, quotes dropped
        {"\"x y\" anything after", "x y"},   // the closing quote ends the value
        {"  'it\"s'", "it\"s"},              // only the opening kind of quote closes
        {"'unclosed  ", "unclosed  "},
        {"", ""},
        {"caf\xE9", "caf\xE9"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.value);
        int answer = 0;
        EXPECT_EQ(Option("alt-text", t.value, &answer), "");
        EXPECT_EQ(answer, 1);
        // An empty value stores an empty string, not a null pointer, and gives no warning. The
        // assertion stops the test before a null pointer would be compared as text.
        ASSERT_NE(opt.alt_text, nullptr);
        EXPECT_STREQ(opt.alt_text, t.expected);
    }

    // The error file name is a String option too.
    Option("error-file", "errors.txt");
    EXPECT_STREQ(opt.errfile, "errors.txt");
}

TEST_F(ConfigTest, StringsAndNamesHaveFixedLimits)
{
    // Over-long values are cut silently at a limit that depends on the kind of option: 8190
    // characters for a String, 254 for a Name and 1022 for one tag name.
    std::string longValue(9000, 'x');
    Option("alt-text", longValue.c_str());
    EXPECT_EQ(std::string(opt.alt_text), std::string(8190, 'x'));

    std::string longName(300, 'n');
    EXPECT_EQ(Option("slide-style", longName.c_str()), "");
    EXPECT_EQ(std::string(opt.slide_style), std::string(254, 'n'));

    // An over-long tag name is cut, not split into a second name.
    std::string longTag(1500, 't');
    // If the rest of the cut name were read as a new one, the remaining 1500 - 1022 = 478 letters
    // would appear as a third entry in the set.
    Option("new-inline-tags", (longTag + ", short").c_str());
    std::vector<std::string> names = Declared(2);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{std::string(1022, 't'), "short"}));

    // A word far longer than the known ones must be refused like other unknown words, with the
    // usual warning for both options.
    std::string longWord(100, 'u');
    EXPECT_EQ(Option("output-encoding", longWord.c_str()), kBadArg + "output-encoding\n");
    EXPECT_EQ(Option("doctype", longWord.c_str()), kBadArg + "doctype\n");
}

TEST_F(ConfigTest, SlideStyleName)
{
    // A Name option takes one word and drops the rest, unlike a String option. A blank value is a
    // fault here: it warns and leaves an empty string in place of the earlier name.
    EXPECT_EQ(Option("slide-style", "  deck.css more words"), "");
    EXPECT_STREQ(opt.slide_style, "deck.css");
    EXPECT_EQ(Option("slide-style", "   "), kBadArg + "slide-style\n");
    EXPECT_STREQ(opt.slide_style, "");
}

TEST_F(ConfigTest, TagNamesAreLowerCasedAndSplitAtSpacesAndCommas)
{
    EXPECT_EQ(Option("new-inline-tags", "Foo, bar baz"), "");
    // The names are compared as a set, since the search yields them in the dictionary's order and
    // not in the order of declaration.
    std::vector<std::string> inl = Declared(2);
    EXPECT_EQ(std::set<std::string>(inl.begin(), inl.end()),
              (std::set<std::string>{"foo", "bar", "baz"}));
    EXPECT_EQ(opt.defined_tags, 2);

    // Runs of separators, leading and trailing ones included, declare no empty names. The tab and
    // the form feed separate names just as spaces and commas do.
    Option("new-blocklevel-tags", ",,Section\t\fASIDE,");
    std::vector<std::string> block = Declared(4);
    EXPECT_EQ(std::set<std::string>(block.begin(), block.end()),
              (std::set<std::string>{"section", "aside"}));
    Option("new-empty-tags", "spot");
    Option("new-pre-tags", "listing2");
    EXPECT_EQ(Declared(1), std::vector<std::string>{"spot"});
    EXPECT_EQ(Declared(8), std::vector<std::string>{"listing2"});
    // defined_tags gathers one bit for each kind declared so far, here 1 + 2 + 4 + 8 = 15.
    // Declaring a further kind must not clear the earlier bits.
    EXPECT_EQ(opt.defined_tags, 1 | 2 | 4 | 8);

    // More names later add to the ones declared before.
    Option("new-inline-tags", "qux");
    EXPECT_EQ(Declared(2).size(), 4u);
}

TEST_F(ConfigTest, EmptyTagListDeclaresNothing)
{
    // A list of separators alone is accepted without a warning, but the bit for the kind must stay
    // clear, since nothing was declared.
    EXPECT_EQ(Option("new-inline-tags", " , "), "");
    EXPECT_TRUE(Declared(2).empty());
    EXPECT_EQ(opt.defined_tags, 0);
}

TEST_F(ConfigTest, OptionNamesIgnoreCase)
{
    const char *names[] = {"wrap", "Wrap", "WRAP", "wRaP"};
    // The value goes up with each spelling, from 11 to 14, so a spelling that was not recognised
    // would leave the previous number behind and fail.
    int value = 10;
    for (const char *name : names) {
        std::string text = std::to_string(++value);
        int answer = 0;
        EXPECT_EQ(Option(name, text.c_str(), &answer), "") << name;
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(opt.wraplen, value) << name;
    }
    EXPECT_EQ(Option("OUTPUT-XHTML", "y"), "");
    EXPECT_EQ(opt.xHTML, 1);
}

TEST_F(ConfigTest, UnknownNamesMissingValuesAndNoName)
{
    // The answer tells the caller whether the value was used up: 0 for an unknown name or a
    // missing value, 1 otherwise. The -1 put in here is neither, so it shows that the answer was
    // really set.
    int answer = -1;
    EXPECT_EQ(Option("no-such-name", "x", &answer), "Warning - unknown option: no-such-name\n");
    EXPECT_EQ(answer, 0);

    // A prefix or a name with the hyphen left out is not an option either.
    EXPECT_EQ(Option("wra", "1", &answer), "Warning - unknown option: wra\n");
    EXPECT_EQ(Option("indentspaces", "1", &answer), "Warning - unknown option: indentspaces\n");

    // A missing value differs from an unusable one: the parser warns, but the setting stays as it
    // is and the answer is 0.
    opt.IndentContent = 0;
    EXPECT_EQ(Option("indent", nullptr, &answer), kBadArg + "indent\n");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(opt.IndentContent, 0);

    // A null name is passed over in silence and answers 1, whatever the value.
    EXPECT_EQ(Option(nullptr, "x", &answer), "");
    EXPECT_EQ(answer, 1);

    // A value the parser cannot use is still consumed.
    EXPECT_EQ(Option("wrap", "wide", &answer), kBadArg + "wrap\n");
    EXPECT_EQ(answer, 1);
}

TEST_F(ConfigTest, AddXmlPiAndAddXmlDeclShareOneSetting)
{
    // Both names write XmlPi, so whichever comes later decides.
    Option("add-xml-decl", "yes");
    EXPECT_EQ(opt.XmlPi, 1);
    Option("add-xml-pi", "no");
    EXPECT_EQ(opt.XmlPi, 0);
}

// Each options record has its own settings and its own tag dictionary; FreeOptions lets
// its strings and dictionary go, and the option reader works on a record made afresh.
TEST_F(ConfigTest, OptionsRecordsAreIndependentAndFreedWhole)
{
    // These options fill the record's string fields and its dictionary, so the null checks after
    // FreeOptions have something to prove.
    Option("slide-style", "s.css");
    Option("doctype", "'fpi'");
    Option("error-file", "e.txt");
    Option("output-file", "o.html");
    Option("wrap", "33");
    Option("new-inline-tags", "mine");

    Options other;
    InitOptions(&other);
    uint64_t probes = 0;
    EXPECT_EQ(other.wraplen, 68);
    EXPECT_EQ(other.slide_style, nullptr);
    EXPECT_EQ(other.defined_tags, 0);
    ASSERT_NE(other.tags, nullptr);
    // Separate dictionaries are what keep the tag "mine" out of the second record, as the two
    // lookups below confirm.
    EXPECT_NE(other.tags, opt.tags);
    EXPECT_EQ(LookupTag(other.tags, "mine", &probes), nullptr);
    EXPECT_NE(LookupTag(opt.tags, "mine", &probes), nullptr);
    // The last argument, which reports a bad value, may be left out.
    EXPECT_EQ(ParseConfig(&other, "wrap", "50"), 1);
    EXPECT_EQ(other.wraplen, 50);
    EXPECT_EQ(opt.wraplen, 33);
    FreeOptions(&other);

    // Releasing the other record must not have touched this one's strings. The check has to stand
    // before the record itself is freed.
    EXPECT_STREQ(opt.outfile, "o.html");
    // FreeOptions clears the pointers as well as releasing what they held. The tag dictionary is
    // gone too, so InitOptions must run before the record is used again.
    FreeOptions(&opt);
    EXPECT_EQ(opt.slide_style, nullptr);
    EXPECT_EQ(opt.doctype_str, nullptr);
    EXPECT_EQ(opt.errfile, nullptr);
    EXPECT_EQ(opt.outfile, nullptr);
    EXPECT_EQ(opt.tags, nullptr);

    InitOptions(&opt);
    EXPECT_EQ(opt.wraplen, 68);
    EXPECT_EQ(Option("wrap", "33"), "");
    EXPECT_EQ(opt.wraplen, 33);
}

// ---------------------------------------------------------------------------
// Configuration files.

TEST_F(ConfigTest, FileWithCommentsAndAutoIndent)
{
    // Lines beginning with "#" or "//" are passed over, and the property after each comment is
    // still read.
    EXPECT_EQ(ConfigFile("wrap: 72\n# a comment\nindent: auto\n// another comment\nquiet: yes\n"),
              "");
    EXPECT_EQ(opt.wraplen, 72);
    EXPECT_EQ(opt.IndentContent, 1);
    EXPECT_EQ(opt.SmartIndent, 1);
    EXPECT_EQ(opt.Quiet, 1);
}

TEST_F(ConfigTest, FilePropertiesThatAreNotRead)
{
    // A skipped line gives no warning, not even for an unknown name, which does warn as "--name
    // value". An indented line belongs to the one before it, so after a comment or after "indent:
    // no" the text "wrap: 72" is not a property of its own. The long text is a named string
    // because the table keeps a pointer into it.
    const std::string tooLong = std::string(70, 'w') + ": 72\nquiet: yes\n";
    const struct {
        const char *what;
        const char *text;
    } cases[] = {
        {"space before the colon", "wrap : 72\nquiet: yes\n"},
        {"line without a colon", "nonsense\nwrap: 72\nquiet: yes\n"},
        {"file starts with an empty line", "\nwrap: 72\nquiet: yes\n"},
        {"file starts with white space", "  wrap: 72\nquiet: yes\n"},
        {"unknown name", "no-such-option: 72\nquiet: yes\n"},
        {"continuation of a comment", "# comment\n  wrap: 72\nquiet: yes\n"},
        {"continuation of another option", "indent: no\n wrap: 72\n\nquiet: yes\n"},
        {"name too long to be one", tooLong.c_str()},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        // The record lives on from case to case, so both settings go back to known values.
        // Otherwise quiet would still be 1 from the case before and its check would prove nothing.
        opt.wraplen = 68;
        opt.Quiet = 0;
        EXPECT_EQ(ConfigFile(t.text), "");
        EXPECT_EQ(opt.wraplen, 68);
        EXPECT_EQ(opt.Quiet, 1) << "the property after it is still read";
    }
}

TEST_F(ConfigTest, FileLineEndsAndLastLine)
{
    // The carriage return belongs to the line end: the string must come out as "a b" with nothing
    // after it.
    EXPECT_EQ(ConfigFile("wrap: 72\r\nquiet: yes\r\nalt-text: a b\r\n"), "");
    EXPECT_EQ(opt.wraplen, 72);
    EXPECT_EQ(opt.Quiet, 1);
    EXPECT_STREQ(opt.alt_text, "a b");

    // The last property counts even when the file ends without a line end.
    EXPECT_EQ(ConfigFile("show-errors: 3"), "");
    EXPECT_EQ(opt.ShowErrors, 3);
}

TEST_F(ConfigTest, FileTagListsContinueOnIndentedLines)
{
    // An indented line, whether by spaces or a tab, adds names to the list above it. The first
    // line that is not indented ends the list, so wrap and the next list are read as properties.
    // The second list does the same with "\r\n" line ends.
    EXPECT_EQ(ConfigFile("new-inline-tags: foo\n  bar, baz\n\tQux\nwrap: 50\n"
                         "new-blocklevel-tags: one\r\n two\r\nquiet: y\n"),
              "");
    std::vector<std::string> inl = Declared(2);
    EXPECT_EQ(std::set<std::string>(inl.begin(), inl.end()),
              (std::set<std::string>{"foo", "bar", "baz", "qux"}));
    std::vector<std::string> block = Declared(4);
    EXPECT_EQ(std::set<std::string>(block.begin(), block.end()),
              (std::set<std::string>{"one", "two"}));
    EXPECT_EQ(opt.wraplen, 50);
    EXPECT_EQ(opt.Quiet, 1);
}

TEST_F(ConfigTest, FileWarningsAndLaterValuesWin)
{
    // One bad value does not stop the reading: each gives its own warning, in file order. The text
    // after the closing quote of the doctype is ignored.
    EXPECT_EQ(ConfigFile("wrap: x\ndoctype: \"-//W3C//DTD HTML 4.01//EN\" # kept\n"
                         "char-encoding: shift-jjs\n"),
              kBadArg + "wrap\n" + kBadArg + "char-encoding\n");
    EXPECT_EQ(opt.wraplen, 0);
    EXPECT_EQ(opt.doctype_mode, 4);
    EXPECT_STREQ(opt.doctype_str, "-//W3C//DTD HTML 4.01//EN");

    // Reading another file keeps the settings already in the record and overwrites those it names,
    // so the file read last wins.
    ConfigFile("wrap: 40\n");
    ConfigFile("wrap: 90\ndoctype: strict\n");
    EXPECT_EQ(opt.wraplen, 90);
    EXPECT_EQ(opt.doctype_mode, 2);
}

TEST_F(ConfigTest, UnopenableFile)
{
    // The failure is reported twice over: by a false answer for the caller and by a message on
    // standard error.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ParseConfigFile(&opt, "/nonexistent-dir/zelno.conf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't open \"/nonexistent-dir/zelno.conf\"\n");

    // The command-line reader still works afterwards.
    EXPECT_EQ(Option("wrap", "20"), "");
    EXPECT_EQ(opt.wraplen, 20);
}

// ---------------------------------------------------------------------------
// Implied settings.

TEST_F(ConfigTest, AdjustConfigRules)
{
    // Each case is a pair of steps run on either side of AdjustConfig. The lambdas hold the
    // fixture's this pointer and so act on the same opt, which StartAgain refills in place.
    const struct {
        const char *what;
        std::function<void()> given;
        std::function<void()> check;
    } cases[] = {
        {"block text implies body text", [this] { opt.EncloseBlockText = 1; },
         [this] { EXPECT_EQ(opt.EncloseBodyText, 1); }},
        {"smart indent implies indent", [this] { opt.SmartIndent = 1; },
         [this] { EXPECT_EQ(opt.IndentContent, 1); }},
        {"wrap 0 means no wrapping", [this] { opt.wraplen = 0; },
         [this] { EXPECT_EQ(opt.wraplen, INT_MAX); }},
        {"other wraps stay", [this] { opt.wraplen = 1; }, [this] { EXPECT_EQ(opt.wraplen, 1); }},
        {"xhtml",
         [this] {
             // The first four settings are the ones xHTML must override or keep, and
             // QuoteAmpersand is cleared so that switching it on shows.
             opt.xHTML = opt.UpperCaseTags = opt.UpperCaseAttrs = opt.HideEndTags = 1;
             opt.QuoteAmpersand = 0;
         },
         [this] {
             EXPECT_EQ(opt.XmlOut, 1);
             EXPECT_EQ(opt.UpperCaseTags, 0);
             EXPECT_EQ(opt.UpperCaseAttrs, 0);
             EXPECT_EQ(opt.QuoteAmpersand, 1);
             EXPECT_EQ(opt.HideEndTags, 0);
             EXPECT_EQ(opt.XmlPi, 0); // ascii output
         }},
        {"xml input", [this] { opt.XmlTags = 1; },
         [this] {
             // Input in XML implies output in XML, and that brings its own rules along.
             EXPECT_EQ(opt.XmlOut, 1);
             EXPECT_EQ(opt.XmlPIs, 1);
         }},
        {"latin1 xml output asks for a declaration",
         [this] {
             // The declaration is asked for when XML is written in latin1 or iso2022. ASCII and
             // utf8 output leave XmlPi at 0, and so does latin1 output that is HTML.
             opt.outCharEncoding = LATIN1;
             opt.XmlOut = 1;
         },
         [this] { EXPECT_EQ(opt.XmlPi, 1); }},
        {"iso2022 xhtml output", [this] { opt.outCharEncoding = ISO2022; opt.xHTML = 1; },
         [this] { EXPECT_EQ(opt.XmlPi, 1); }},
        {"latin1 html output", [this] { opt.outCharEncoding = LATIN1; },
         [this] {
             EXPECT_EQ(opt.XmlPi, 0);
             EXPECT_EQ(opt.XmlOut, 0);
         }},
        {"utf8 xml output", [this] { opt.outCharEncoding = UTF8; opt.XmlOut = 1; },
         [this] { EXPECT_EQ(opt.XmlPi, 0); }},
        {"xml output", [this] { opt.XmlOut = 1; opt.HideEndTags = 1; opt.QuoteAmpersand = 0; },
         [this] {
             EXPECT_EQ(opt.QuoteAmpersand, 1);
             EXPECT_EQ(opt.HideEndTags, 0);
         }},
        {"html output keeps end-tag choice",
         [this] {
             // The same two settings as in the case before, but without XML output, so they must
             // come through unchanged.
             opt.HideEndTags = 1;
             opt.QuoteAmpersand = 0;
         },
         [this] {
             EXPECT_EQ(opt.HideEndTags, 1);
             EXPECT_EQ(opt.QuoteAmpersand, 0);
         }},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        // AdjustConfig changes the record itself, so without a fresh start the implied settings of
        // one case would carry over to the next.
        StartAgain();
        t.given();
        AdjustConfig(&opt);
        t.check();
    }
}

TEST_F(ConfigTest, AdjustConfigDeclaresTheWordParagraph)
{
    // The first call, with Word2000 off, must declare nothing. The second then shows that this one
    // setting adds "o:p" as an inline tag and sets the matching bit, 2.
    AdjustConfig(&opt);
    EXPECT_EQ(opt.defined_tags, 0);
    EXPECT_TRUE(Declared(2).empty());

    opt.Word2000 = 1;
    AdjustConfig(&opt);
    EXPECT_EQ(opt.defined_tags, 2);
    EXPECT_EQ(Declared(2), std::vector<std::string>{"o:p"});
}

// ---------------------------------------------------------------------------
// Listings.

TEST_F(ConfigTest, AllowableValuesListing)
{
    std::vector<std::string> lines = ListingLines(0);
    // The header takes five lines. Asserting their presence first keeps the indexed checks below
    // within the vector.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Configuration File Settings:");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], Row("Name", "Type", "Allowable values"));
    EXPECT_EQ(lines[4], std::string(26, '=') + "  " + std::string(9, '=') + "  " +
                            std::string(40, '='));
    // 77 options, doctype taking two rows and the three encodings four each.
    EXPECT_EQ(lines.size(), 5u + 77 + 1 + 3 * 3);
    // The first and last option rows pin both ends of the listing, so an option added at either
    // end shows up here.
    EXPECT_EQ(lines[5], Row("indent-spaces", "Integer", "0, 1, 2, ..., 100"));
    EXPECT_EQ(lines.back(), Row("output-file", "String", ""));

    // Empty names in the expected rows stand for continuation lines: Row pads them to the blank
    // columns by which RowsOf recognises a continuation.
    const struct {
        const char *option;
        std::vector<std::string> rows;
    } cases[] = {
        {"wrap", {Row("wrap", "Integer", "0 (no wrapping), 1, 2, ...")}},
        {"tab-size", {Row("tab-size", "Integer", "0, 1, 2, ..., 100")}},
        {"show-errors", {Row("show-errors", "Integer", "0, 1, 2, ...")}},
        {"markup", {Row("markup", "Boolean", "y/n, yes/no, t/f, true/false, 1/0")}},
        {"drop-proprietary-attributes",
         {Row("drop-proprietary-attribute", "Boolean", "y/n, yes/no, t/f, true/false, 1/0")}},
        {"indent", {Row("indent", "AutoBool", "auto, y/n, yes/no, t/f, true/false, 1/0")}},
        {"alt-text", {Row("alt-text", "String", "")}},
        {"slide-style", {Row("slide-style", "Name", "")}},
        {"new-pre-tags", {Row("new-pre-tags", "Tag names", "tagX, tagY, ...")}},
        {"input-encoding",
         {Row("input-encoding", "Encoding", "ascii, latin1, raw, utf8, iso2022, mac,"),
          Row("", "", "win1252; any Encoding Standard label:"),
          Row("", "", "shift_jis, euc-kr, gb18030, big5,"),
          Row("", "", "koi8-r, iso-8859-2, windows-1250, ...")}},
        {"doctype",
         {Row("doctype", "DocType", "auto, omit, strict, loose, transitional,"),
          Row("", "", "user specified fpi (string)")}},
        {"repeated-attributes", {Row("repeated-attributes", "-", "keep-first, keep-last")}},
        {"output-bom", {Row("output-bom", "AutoBool", "auto, y/n, yes/no, t/f, true/false, 1/0")}},
        {"report-format", {Row("report-format", "Format", "text, json, sarif")}},
        {"html5", {Row("html5", "AutoBool", "auto, y/n, yes/no, t/f, true/false, 1/0")}},
        {"fragment", {Row("fragment", "String", "")}},
        {"show-tree", {Row("show-tree", "Boolean", "y/n, yes/no, t/f, true/false, 1/0")}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.option);
        // The listing cuts names to 26 characters, so the longest option has to be looked up by
        // its cut form; RowsOf could not take all 27.
        std::string key = std::string(t.option).substr(0, 26);
        EXPECT_EQ(RowsOf(lines, key), t.rows);
    }
}

TEST_F(ConfigTest, CurrentValuesListing)
{
    Option("markup", "no");
    Option("wrap", "0");
    Option("indent", "auto");
    Option("output-bom", "yes");
    Option("char-encoding", "mac");
    Option("repeated-attributes", "keep-first");
    Option("slide-style", "deck.css");
    Option("alt-text", "hidden");
    Option("output-file", "out.html");
    // Run before listing, as the current values include the implied settings: wrap 0 is shown as
    // 2147483647.
    AdjustConfig(&opt);

    std::vector<std::string> lines = ListingLines(1);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], Row("Name", "Type", "Current value"));
    EXPECT_EQ(lines.size(), 5u + 77); // every option on one row while no tags are declared

    // Some rows do not echo what was set above: alt-text and output-file show an empty value
    // although both were given, and "mac" as the common encoding gives "ascii" for the output.
    const struct {
        const char *option;
        const char *type;
        const char *value;
    } cases[] = {
        {"markup", "Boolean", "no"},
        {"quiet", "Boolean", "no"},
        {"zelno-mark", "Boolean", "yes"},
        {"wrap", "Integer", "2147483647"},
        {"indent-spaces", "Integer", "2"},
        {"show-errors", "Integer", "6"},
        {"indent", "AutoBool", "auto"},
        {"output-bom", "AutoBool", "yes"},
        {"char-encoding", "Encoding", "mac"},
        {"input-encoding", "Encoding", "mac"},
        {"output-encoding", "Encoding", "ascii"},
        {"doctype", "DocType", "auto"},
        {"repeated-attributes", "-", "keep-first"},
        {"slide-style", "Name", "deck.css"},
        {"alt-text", "String", ""},
        {"new-inline-tags", "Tag names", ""},
        {"report-format", "Format", "text"},
        {"html5", "AutoBool", "auto"},
        {"show-tree", "Boolean", "no"},
        {"output-file", "String", ""},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.option);
        EXPECT_EQ(RowsOf(lines, t.option),
                  std::vector<std::string>{Row(t.option, t.type, t.value)});
    }
}

TEST_F(ConfigTest, CurrentValuesOfAutoBoolsAndDocTypes)
{
    // An empty step leaves the defaults, which show as "auto" for output-bom and "no" for indent.
    // For doctype both words of the loose mode share one text, and a quoted identifier is shown
    // itself in place of a mode word.
    const struct {
        std::function<void()> given;
        const char *option;
        const char *value;
    } cases[] = {
        {[] {}, "output-bom", "auto"},
        {[this] { Option("output-bom", "no"); }, "output-bom", "no"},
        {[] {}, "indent", "no"},
        {[this] { Option("indent", "yes"); }, "indent", "yes"},
        {[this] { Option("doctype", "omit"); }, "doctype", "omit"},
        {[this] { Option("doctype", "strict"); }, "doctype", "strict"},
        {[this] { Option("doctype", "transitional"); }, "doctype", "loose (transitional)"},
        {[this] { Option("doctype", "\"-//ACME//DTD X//EN\""); }, "doctype", "-//ACME//DTD X//EN"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.option) + " " + t.value);
        // Each case must see its own setting alone; the doctype cases would otherwise build on one
        // another.
        StartAgain();
        t.given();
        std::string type = std::string(t.option) == "doctype" ? "DocType" : "AutoBool";
        EXPECT_EQ(RowsOf(ListingLines(1), t.option),
                  std::vector<std::string>{Row(t.option, type, t.value)});
    }
}

TEST_F(ConfigTest, DeclaredTagNamesWrapIntoRowsOfFortyCharacters)
{
    // Names of one length so that the rows do not depend on the dictionary's order.
    // Eight letters: "name, " takes 10 characters and four fill a row exactly. Twelve
    // letters: a third name would fit in 40 characters only without its ", ".
    const struct {
        const char *option;
        const char *stem; // letters before the distinguishing last one
        int count;
        size_t perRow;
    } cases[] = {
        {"new-blocklevel-tags", "element", 10, 4},
        {"new-inline-tags", "elementname", 5, 2},
    };
    for (const auto &t : cases)
        Option(t.option, [&] {
            // The lambda builds a list such as "elementa elementb ..." and is called on the spot.
            // Its temporary string lives until the end of the whole statement, so the pointer from
            // c_str stays valid during the Option call.
            std::string list;
            for (int k = 0; k < t.count; ++k)
                list += t.stem + std::string(1, (char)('a' + k)) + " ";
            return list;
        }().c_str());
    Option("new-pre-tags", "Only");
    std::vector<std::string> lines = ListingLines(1);

    for (const auto &t : cases) {
        SCOPED_TRACE(t.option);
        // The length of one name: the stem and its distinguishing letter, 7 + 1 = 8 or 11 + 1 =
        // 12.
        size_t len = std::string(t.stem).size() + 1;
        std::set<std::string> declared, listed;
        for (int k = 0; k < t.count; ++k)
            declared.insert(t.stem + std::string(1, (char)('a' + k)));

        std::vector<std::string> rows = RowsOf(lines, t.option);
        // Division rounded up: ten names at four a row give (10 + 3) / 4 = 3 rows, and five at two
        // a row give (5 + 1) / 2 = 3.
        size_t expectedRows = (t.count + t.perRow - 1) / t.perRow;
        ASSERT_EQ(rows.size(), expectedRows);
        // The first 39 characters are the name and type columns with their gaps. They are filled
        // on the first row and blank on the rows that continue it.
        EXPECT_EQ(rows[0].substr(0, 39), Row(t.option, "Tag names", "").substr(0, 39));
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(rows[i].size(), 26u + 2 + 9 + 2 + 40);
            if (i > 0) {
                EXPECT_EQ(rows[i].substr(0, 39), std::string(39, ' '));
            }
            std::string value = rows[i].substr(39);
            bool last = i + 1 == rows.size();
            // The last row takes what is left: 10 - 2 * 4 = 2 names in the first case and 5 - 2 *
            // 2 = 1 in the second.
            size_t names = last ? t.count - i * t.perRow : t.perRow;
            for (size_t k = 0; k < names; ++k) {
                // Names start len + 2 characters apart, the 2 being the ", " between them, so with
                // eight letters they stand at 0, 10, 20 and 30.
                listed.insert(value.substr(k * (len + 2), len));
                if (k + 1 < names) {
                    EXPECT_EQ(value.substr(k * (len + 2) + len, 2), ", ");
                }
            }
            // Every row but the last keeps the ", " after its last name.
            size_t used = names * (len + 2) - 2;
            EXPECT_EQ(value.substr(used), last ? std::string(40 - used, ' ')
                                               : ", " + std::string(40 - used - 2, ' '));
        }
        // Comparing sets checks that no name was lost or broken at a row's end, without depending
        // on the order.
        EXPECT_EQ(listed, declared);
    }

    EXPECT_EQ(RowsOf(lines, "new-pre-tags"),
              std::vector<std::string>{Row("new-pre-tags", "Tag names", "only")});
    // A kind without declared tags still has its one row, with an empty value.
    EXPECT_EQ(RowsOf(lines, "new-empty-tags"),
              std::vector<std::string>{Row("new-empty-tags", "Tag names", "")});
}

TEST_F(ConfigTest, NameLongerThanTheValueColumnIsCut)
{
    std::string longName(50, 'z');
    // The listing cuts the name to the 40 characters of the column and does not carry the other
    // ten over to a second row.
    Option("new-empty-tags", longName.c_str());
    EXPECT_EQ(RowsOf(ListingLines(1), "new-empty-tags"),
              std::vector<std::string>{Row("new-empty-tags", "Tag names", std::string(40, 'z'))});

    // The long name leaves no room beside it, so the short one needs a row of its own whichever
    // comes first in the dictionary.
    Option("new-empty-tags", "short");
    std::vector<std::string> rows = RowsOf(ListingLines(1), "new-empty-tags");
    ASSERT_EQ(rows.size(), 2u);
    // The order of the two rows is not fixed, so the cut name is looked for in both. It must fill
    // its row alone, with no separator after it.
    std::set<std::string> values{rows[0].substr(39), rows[1].substr(39)};
    EXPECT_TRUE(values.count(std::string(40, 'z'))) << rows[0] << "\n" << rows[1];
}

} // namespace
