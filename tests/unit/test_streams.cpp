// test_streams.cpp - unit tests of zelno's character streams: decoding input bytes into
// characters with line and column (tabs, line ends, control codes, the 128-159 repair,
// UTF-8 and ISO-2022) and encoding characters into the bytes of every output encoding.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// END lies outside the character range, so it can't be taken for input. The tests append it to
// their expected lists, because ReadAll and ReadChars deliver the end as an entry of its own.
constexpr int END = -1;

// A character as ReadChar delivered it, with the line and column it was read at.
struct Got {
    int c;
    // ReadAll notes the position before the read, so a line feed keeps the line it ends.
    // PlainRuns::Read notes it after the read instead; don't compare lists made by the two.
    int line;
    int col;
    bool operator==(const Got &o) const { return c == o.c && line == o.line && col == o.col; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Got.
// Without it a failed comparison prints the struct as raw bytes.
void PrintTo(const Got &g, std::ostream *os)
{
    char text[64];
    // The cast suits %X and shows END as 0xFFFFFFFF.
    snprintf(text, sizeof text, "{0x%X @%d:%d}", (unsigned)g.c, g.line, g.col);
    *os << text;
}

std::string Hex(const std::string &bytes)
{
    std::string s;
    char b[4];
    // The loop variable must be unsigned: where char is signed, 0x93 would widen to FFFFFF93 and
    // not fit b, which has room for two digits, a space and the NUL.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    return s;
}

// The settings a test reads with (the reader takes the encoding, the tab size and the
// replacement encoding from them, the message writer the rest); opens byte strings as
// InputSources.
class Streams : public ::testing::Test {
  protected:
    // A test that needs other settings changes opt before it calls Open, which passes opt to the
    // reader and copies it into the Lexer.
    void SetUp() override
    {
        opt.tabsize = 4;
        opt.ReplacementCharEncoding = WIN1252;
        opt.ShowWarnings = 1;
        opt.ShowErrors = 6;
        opt.Emacs = 0;
    }

    void TearDown() override
    {
        // The input goes first, since it may still point to lx, whose message stream CloseMessages
        // takes away.
        CloseInput();
        CloseMessages();
    }

    // An InputSource over the bytes in the given encoding; with report set, its decoding
    // problems go to a Lexer whose message stream is kept in memory.
    InputSource *Open(const std::string &bytes, int encoding, bool report = true)
    {
        // Closing what was open before lets one test call Open many times, once per table row.
        CloseInput();
        file = tmpfile();
        // ASSERT_NE would not compile here: it returns without a value, and this function returns
        // a pointer.
        EXPECT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        // C requires a repositioning call between writing and reading the same stream; this one
        // also puts the reader at the first byte.
        rewind(file);
        opt.inCharEncoding = encoding;
        in = OpenInput(file, &opt);
        // Without report, lx is neither reset nor attached, so its counters then say nothing about
        // this input.
        if (report) {
            CloseMessages();
            // A fresh Lexer sets warnings and badChars back to zero, so each table row can check
            // its own counts.
            lx = Lexer{};
            lx.opt = opt;
            messages = std::make_unique<Capture>();
            // The Lexer borrows this stream; messages owns it, and it must live as long as
            // lx.errout points to it.
            lx.errout = messages->fp();
            in->lexer = &lx;
            lx.input = in;
        }
        return in;
    }

    void CloseMessages()
    {
        // Messages() takes a non-null errout as the sign that messages exists, so the pointer is
        // cleared before the Capture is destroyed.
        lx.errout = nullptr;
        messages.reset();
    }

    void CloseInput()
    {
        // The first Open of a test comes here with file and in both null. fclose does not accept
        // null, hence the check; FreeInput is called with the null as it is.
        if (file)
            fclose(file);
        file = nullptr;
        FreeInput(in);
        in = nullptr;
    }

    // Reads until the end; the end itself is the last entry.
    std::vector<Got> ReadAll()
    {
        std::vector<Got> got;
        // The limit turns a reader that never reports the end into a failed comparison instead of
        // a hang. A test with 1000 or more characters has to raise it.
        for (int guard = 0; guard < 1000; ++guard) {
            // Taken before ReadChar, which moves the position on: for "a\nb" the line feed is
            // noted at 1:2, while curline is already 2 after the call.
            int line = in->curline, col = in->curcol;
            int c = ReadChar(in);
            got.push_back({c, line, col});
            if (c == END)
                break;
        }
        return got;
    }

    // For tests that don't look at positions; END is still the last entry.
    std::vector<int> ReadChars()
    {
        std::vector<int> chars;
        for (const Got &g : ReadAll())
            chars.push_back(g.c);
        return chars;
    }

    // The lines written to the Lexer's message stream so far.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> lines;
        if (!lx.errout)
            return lines;
        std::string all = messages->Text();
        size_t start = 0, nl;
        // Splits at line feeds. Text after the last one becomes an entry too, so a message written
        // without its line end still shows up in a comparison.
        while ((nl = all.find('\n', start)) != std::string::npos) {
            lines.push_back(all.substr(start, nl - start));
            start = nl + 1;
        }
        if (start < all.size())
            lines.push_back(all.substr(start));
        return lines;
    }

    Options opt; // the defaults; no element dictionary is needed here
    // Owned by the fixture and read through in, so it stays open until CloseInput.
    FILE *file = nullptr;
    InputSource *in = nullptr;
    Lexer lx{};
    std::unique_ptr<Capture> messages;
};

// What an OutputSink of the encoding writes for the characters.
std::string Encode(int encoding, const std::vector<uint> &chars, bool bom = false)
{
    Capture bytes;
    // Each call starts a new sink in the ASCII state of ISO-2022, so no shift state carries over
    // from an earlier call.
    OutputSink sink{encoding, Iso2022Ascii, bytes.fp()};
    if (bom)
        outBOM(&sink);
    for (uint c : chars)
        outc(c, &sink);
    // The sink holds bytes back in its block, and SinkFree hands on what is left there. Reading
    // the text before this call would miss the end of the output.
    SinkFree(&sink);
    return bytes.Text();
}

// ---------------------------------------------------------------------------
// Characters of every encoding.

struct DecodeCase {
    const char *name;
    int encoding;
    std::string bytes;
    std::vector<int> chars; // without the final END
};

TEST_F(Streams, EachEncodingDecodesItsBytes)
{
    // In the ISO-2022 rows the escape sequence itself is delivered, and the bytes of the run after
    // it get their high bit set: 0x30 0x21 arrive as 0xB0 0xA1. After ESC ( J the byte 0x30 is
    // again 0x30. The UTF-8 byte-order mark is delivered as 0xFEFF, not swallowed.
    const DecodeCase cases[] = {
        {"raw passes high bytes", RAW, "a\x80\x93\xff", {'a', 0x80, 0x93, 0xFF}},
        {"ascii passes latin-1 letters", ASCII, "A\xe9\xa0", {'A', 0xE9, 0xA0}},
        {"latin1", LATIN1, "\xe9\xff\xa0", {0xE9, 0xFF, 0xA0}},
        {"utf8 two to four bytes", UTF8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
         {'a', 0xE9, 0x20AC, 0x1F600, 0x10FFFF}},
        {"utf8 C1 controls pass", UTF8, "\xc2\x80\xc2\x9f", {0x80, 0x9F}},
        {"utf8 byte-order mark", UTF8, "\xef\xbb\xbfx", {0xFEFF, 'x'}},
        {"iso2022 double-byte run", ISO2022, "\x1b$B\x30\x21\x1b(Bz",
         {0x1B, '$', 'B', 0xB0, 0xA1, 0x1B, '(', 'B', 'z'}},
        {"iso2022 with ESC $ ( D", ISO2022, "\x1b$(D\x30\x1b(J\x30",
         {0x1B, '$', '(', 'D', 0xB0, 0x1B, '(', 'J', 0x30}},
        {"mac", MACROMAN, "a\x80\xa5\xbd\xca\xdb\xf0\xff",
         {'a', 0xC4, 0x2022, 0x3A9, 0xA0, 0x20AC, 0xF8FF, 0x2C7}},
        {"win1252", WIN1252, "\x80\x85\x99\x9f\xe9", {0x20AC, 0x2026, 0x2122, 0x178, 0xE9}},
    };
    for (const DecodeCase &t : cases) {
        SCOPED_TRACE(t.name);
        Open(t.bytes, t.encoding);
        std::vector<int> want = t.chars;
        want.push_back(END);
        EXPECT_EQ(ReadChars(), want);
        // Well-formed input must not be reported, also where it yields codes from 128 to 159, as
        // the raw and UTF-8 rows do.
        EXPECT_EQ(lx.warnings, 0u);
        EXPECT_TRUE(Messages().empty());
    }
}

// Asking again after the end must give END again, also when there was no byte at all.
TEST_F(Streams, EndOfInputRepeats)
{
    Open("a", LATIN1);
    EXPECT_EQ(ReadChar(in), 'a');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadChar(in), END);
    Open("", UTF8);
    EXPECT_EQ(ReadChar(in), END);
    EXPECT_EQ(ReadChar(in), END);
}

// ---------------------------------------------------------------------------
// Tabs, line ends and control codes, with positions.

struct LayoutCase {
    const char *name;
    // Distance between tab stops; the rows with 0 and -3 expect a single space for each tab.
    int tabsize;
    // A plain literal would end at its first NUL, so rows that contain one build the string with
    // an explicit length.
    std::string bytes;
    std::vector<Got> got; // including the END
};

TEST_F(Streams, TabsLineEndsAndControlCodes)
{
    // A tab becomes spaces up to the next stop: at column 2 with size 4 that is 4 - (2 - 1) % 4 =
    // 3 spaces, and the next letter is at column 5. At column 4 it is one space. Literals such as
    // "\x1f" "b" are split because a hex escape would otherwise take the b as another digit.
    const LayoutCase cases[] = {
        {"tab 4 after one letter", 4, "a\tb",
         {{'a', 1, 1}, {' ', 1, 2}, {' ', 1, 3}, {' ', 1, 4}, {'b', 1, 5}, {END, 1, 6}}},
        {"tab 4 one before the stop", 4, "abc\td",
         {{'a', 1, 1}, {'b', 1, 2}, {'c', 1, 3}, {' ', 1, 4}, {'d', 1, 5}, {END, 1, 6}}},
        {"tab 8 from column 3", 8, "ab\tc",
         {{'a', 1, 1}, {'b', 1, 2}, {' ', 1, 3}, {' ', 1, 4}, {' ', 1, 5}, {' ', 1, 6},
          {' ', 1, 7}, {' ', 1, 8}, {'c', 1, 9}, {END, 1, 10}}},
        {"tab 8 at column 1 on two lines", 8, "\tx\n\t",
         {{' ', 1, 1}, {' ', 1, 2}, {' ', 1, 3}, {' ', 1, 4}, {' ', 1, 5}, {' ', 1, 6},
          {' ', 1, 7}, {' ', 1, 8}, {'x', 1, 9}, {'\n', 1, 10},
          {' ', 2, 1}, {' ', 2, 2}, {' ', 2, 3}, {' ', 2, 4}, {' ', 2, 5}, {' ', 2, 6},
          {' ', 2, 7}, {' ', 2, 8}, {END, 2, 9}}},
        {"tab size 0 gives one space", 0, "a\t\tb",
         {{'a', 1, 1}, {' ', 1, 2}, {' ', 1, 3}, {'b', 1, 4}, {END, 1, 5}}},
        {"negative tab size gives one space", -3, "\tb",
         {{' ', 1, 1}, {'b', 1, 2}, {END, 1, 3}}},
        {"line feed", 4, "a\nb", {{'a', 1, 1}, {'\n', 1, 2}, {'b', 2, 1}, {END, 2, 2}}},
        {"CR LF is one line end", 4, "a\r\nb",
         {{'a', 1, 1}, {'\n', 1, 2}, {'b', 2, 1}, {END, 2, 2}}},
        {"lone CR at the end", 4, "a\r", {{'a', 1, 1}, {'\n', 1, 2}, {END, 2, 1}}},
        {"CR then x", 4, "\rx", {{'\n', 1, 1}, {'x', 2, 1}, {END, 2, 2}}},
        {"LF CR is two line ends", 4, "\n\r", {{'\n', 1, 1}, {'\n', 2, 1}, {END, 3, 1}}},
        {"CR CR LF is two line ends", 4, "a\r\r\nb",
         {{'a', 1, 1}, {'\n', 1, 2}, {'\n', 2, 1}, {'b', 3, 1}, {END, 3, 2}}},
        {"tab right after CR is expanded", 4, "\r\tx",
         {{'\n', 1, 1}, {' ', 2, 1}, {' ', 2, 2}, {' ', 2, 3}, {' ', 2, 4}, {'x', 2, 5},
          {END, 2, 6}}},
        {"control codes vanish", 4, std::string("a\x00\x0c\x0b\x01\x1f" "b", 7),
         {{'a', 1, 1}, {'b', 1, 2}, {END, 1, 3}}},
        {"control code right after CR vanishes", 4, std::string("\r\x00z", 3),
         {{'\n', 1, 1}, {'z', 2, 1}, {END, 2, 2}}},
        {"ESC takes no column", 4, "a\x1b" "b",
         {{'a', 1, 1}, {0x1B, 1, 2}, {'b', 1, 2}, {END, 1, 3}}},
    };
    for (const LayoutCase &t : cases) {
        SCOPED_TRACE(t.name);
        // Has to come before Open, like every other setting a row changes.
        opt.tabsize = t.tabsize;
        Open(t.bytes, LATIN1);
        EXPECT_EQ(ReadAll(), t.got);
        EXPECT_EQ(lx.warnings, 0u);
    }
}

TEST_F(Streams, LineEndsAreTheSameInEveryEncoding)
{
    // ISO2022 fits in this list because the text has no escape sequence, so no double-byte run
    // begins.
    for (int enc : {RAW, ASCII, LATIN1, UTF8, ISO2022, MACROMAN, WIN1252}) {
        SCOPED_TRACE(enc);
        Open("a\r\nb\rc\n\td\r", enc);
        std::vector<int> want = {'a', '\n', 'b', '\n', 'c', '\n', ' ', ' ', ' ', ' ', 'd', '\n', END};
        EXPECT_EQ(ReadChars(), want);
        EXPECT_EQ(in->curline, 5);
    }
}

// To tell CR LF from a lone CR the reader must look at the next byte. These cases check that such
// a byte still goes through the full decoding, and goes through it once.
TEST_F(Streams, ByteAfterCarriageReturnIsDecodedOnce)
{
    Open("\r\x93", LATIN1); // repaired on the next line, not delivered raw
    EXPECT_EQ(ReadAll(), (std::vector<Got>{{'\n', 1, 1}, {0x201C, 2, 1}, {END, 2, 2}}));
    // A second decoding of the byte would show here as a second warning.
    EXPECT_EQ(lx.warnings, 1u);
    EXPECT_EQ(lx.lines, 2u);
    EXPECT_EQ(lx.columns, 1u);

    Open("\r\xc3\xa9", UTF8);
    EXPECT_EQ(ReadChars(), (std::vector<int>{'\n', 0xE9, END}));

    // The escape sequence has to be recognized although its first byte was met while looking past
    // the CR; the 0x30 after it arrives as 0xB0.
    Open("\r\x1b$B\x30", ISO2022);
    EXPECT_EQ(ReadChars(), (std::vector<int>{'\n', 0x1B, '$', 'B', 0xB0, END}));

    // Inside a double-byte run the byte 0x0A is half a character, not a line feed.
    Open("\x1b$\r\n", ISO2022);
    // The CR after ESC $ still ends a line, but the 0x0A behind it is not swallowed as the second
    // half of CR LF: it comes out with its high bit set, 0x0A + 0x80 = 0x8A.
    EXPECT_EQ(ReadChars(), (std::vector<int>{0x1B, '$', '\n', 0x8A, END}));
}

// ---------------------------------------------------------------------------
// Character codes 128 to 159 of 8-bit input.

struct RepairCase {
    const char *name;
    int encoding;
    // This matters for the ASCII and Latin-1 rows; the Windows-1252 and Mac rows are decoded by
    // their own tables whatever is set here.
    int replacement; // opt.ReplacementCharEncoding
    std::string bytes;
    std::vector<int> chars;      // without the END
    const char *message;         // the one expected message line, or null for none
    uint badChars;               // findings bit left by that message
};

TEST_F(Streams, Codes128To159AreRepairedOrDropped)
{
    // Messages give the code in decimal: 0x93 is 147, 0x81 is 129. A code is replaced where the
    // replacement encoding has a character for it and discarded otherwise; Windows-1252 has none
    // for 0x81. The same kind of gap in input declared as Windows-1252 sets CharsVendorSpecific
    // instead of CharsInvalidSgml.
    const RepairCase cases[] = {
        {"latin1 0x93 replaced", LATIN1, WIN1252, "x\x93y", {'x', 0x201C, 'y'},
         "line 1 column 2 - Warning: replacing invalid character code 147", CharsInvalidSgml},
        {"latin1 0x81 discarded", LATIN1, WIN1252, "x\x81y", {'x', 'y'},
         "line 1 column 2 - Warning: discarding invalid character code 129", CharsInvalidSgml},
        {"ascii 0x80 replaced", ASCII, WIN1252, "\n\x80", {'\n', 0x20AC},
         "line 2 column 1 - Warning: replacing invalid character code 128", CharsInvalidSgml},
        {"latin1 with mac replacement", LATIN1, MACROMAN, "\x93", {0xEC},
         "line 1 column 1 - Warning: replacing invalid character code 147", CharsInvalidSgml},
        {"latin1 without a replacement encoding", LATIN1, LATIN1, "a\x93", {'a'},
         "line 1 column 2 - Warning: discarding invalid character code 147", CharsInvalidSgml},
        {"win1252 0x80 is the euro", WIN1252, WIN1252, "\x80", {0x20AC}, nullptr, 0},
        {"win1252 0x8D discarded", WIN1252, WIN1252, "ab\x8d", {'a', 'b'},
         "line 1 column 3 - Warning: discarding invalid character code 141", CharsVendorSpecific},
        {"win1252 ignores a mac replacement", WIN1252, MACROMAN, "\x93", {0x201C}, nullptr, 0},
        {"mac 0xDB", MACROMAN, WIN1252, "\xdb", {0x20AC}, nullptr, 0},
        {"mac 0x93 is a letter", MACROMAN, WIN1252, "\x93", {0xEC}, nullptr, 0},
        {"raw keeps the code", RAW, WIN1252, "\x93", {0x93}, nullptr, 0},
        {"iso2022 keeps the code", ISO2022, WIN1252, "\x93", {0x93}, nullptr, 0},
    };
    for (const RepairCase &t : cases) {
        SCOPED_TRACE(t.name);
        // Set anew for each row, since opt keeps the value of the row before.
        opt.ReplacementCharEncoding = t.replacement;
        Open(t.bytes, t.encoding);
        std::vector<int> want = t.chars;
        want.push_back(END);
        EXPECT_EQ(ReadChars(), want);
        std::vector<std::string> lines = Messages();
        if (t.message) {
            EXPECT_EQ(lx.warnings, 1u);
            EXPECT_EQ(lines, std::vector<std::string>{t.message});
            EXPECT_EQ(lx.badChars, t.badChars);
        } else {
            EXPECT_EQ(lx.warnings, 0u);
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(Streams, RepairColumnsAfterDroppedCodes)
{
    // A dropped code takes no column: the character after it is at the dropped one's column.
    Open("a\x81\x81z\x93", LATIN1);
    // Both dropped bytes are met at column 2, and the z is then read there as well. The replaced
    // 0x93 does take a column, so the end is at column 4.
    EXPECT_EQ(ReadAll(), (std::vector<Got>{{'a', 1, 1}, {'z', 1, 2}, {0x201C, 1, 3}, {END, 1, 4}}));
    EXPECT_EQ(lx.warnings, 3u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "line 1 column 2 - Warning: discarding invalid character code 129",
                              "line 1 column 2 - Warning: discarding invalid character code 129",
                              "line 1 column 3 - Warning: replacing invalid character code 147",
                          }));
}

TEST_F(Streams, RepairWithoutLexerDoesNotReport)
{
    // With no Lexer attached the characters must come out as they do with one: 0x93 repaired, 0x81
    // dropped.
    Open("\x93\x81", LATIN1, false);
    EXPECT_EQ(ReadChars(), (std::vector<int>{0x201C, END}));
    Open("\x80\xff", UTF8, false);
    EXPECT_EQ(ReadChars(), (std::vector<int>{0xFFFD, 0xFFFD, END}));
}

// ---------------------------------------------------------------------------
// Ill-formed UTF-8.

struct Utf8Case {
    const char *name;
    std::string bytes;
    std::vector<int> chars;                // without the END
    std::vector<std::string> messages;
};

static std::string Bad(int col, const char *code)
{
    return "line 1 column " + std::to_string(col) +
           " - Warning: replacing invalid UTF-8 bytes (char. code " + code + ")";
}

TEST_F(Streams, IllFormedUtf8BecomesReplacementCharacter)
{
    const int R = 0xFFFD;
    // One ill-formed sequence gives one replacement character and one message. The reported value
    // is what was put together up to the break: E2 82 before a letter is 2 * 64 + 2 = 0x82. The
    // byte that breaks a sequence is not consumed, so C3 C3 A9 gives U+FFFD and then 0xE9. FE and
    // FF begin no sequence and count one each.
    const Utf8Case cases[] = {
        {"overlong slash", "\xc0\xaf", {R}, {Bad(1, "U+002F")}},
        {"overlong three bytes", "\xe0\x80\xaf", {R}, {Bad(1, "U+002F")}},
        {"overlong four bytes", "\xf0\x80\x80\xaf", {R}, {Bad(1, "U+002F")}},
        {"surrogate", "\xed\xa0\x80", {R}, {Bad(1, "U+D800")}},
        {"last surrogate", "a\xed\xbf\xbf", {'a', R}, {Bad(2, "U+DFFF")}},
        {"sequence cut by a letter", "\xe2\x82" "A", {R, 'A'}, {Bad(1, "U+0082")}},
        {"lone continuation byte", "\x93", {R}, {Bad(1, "U+0093")}},
        {"continuation byte before a letter", "\x80\xc3\xa9", {R, 0xE9}, {Bad(1, "U+0080")}},
        {"U+FFFF", "\xef\xbf\xbf", {R}, {Bad(1, "U+FFFF")}},
        {"U+FFFE", "\xef\xbf\xbe", {R}, {Bad(1, "U+FFFE")}},
        {"above U+10FFFF", "\xf4\x90\x80\x80", {R}, {Bad(1, "U+110000")}},
        {"lead byte F5", "\xf5\x80\x80\x80z", {R, 'z'}, {Bad(1, "U+140000")}},
        {"bytes FE and FF", "\xfe\xff", {R, R}, {Bad(1, "U+00FE"), Bad(2, "U+00FF")}},
        {"five-byte form consumed whole", "\xf8\x88\x80\x80\x80z", {R, 'z'}, {Bad(1, "U+200000")}},
        {"six-byte form consumed whole", "\xfc\x84\x80\x80\x80\x80z", {R, 'z'},
         {Bad(1, "U+4000000")}},
        {"five-byte form cut short", "\xf8\x88z", {R, 'z'}, {Bad(1, "U+0008")}},
        {"truncated at the end", "ab\xe2\x82", {'a', 'b', R}, {Bad(3, "U+0082")}},
        {"truncated four bytes at the end", "\xf0\x9f\x98", {R}, {Bad(1, "U+07D8")}},
        {"two bytes of a three-byte form", "\xef\xbb", {R}, {Bad(1, "U+03FB")}},
        {"two-byte form then a second lead", "\xc3\xc3\xa9", {R, 0xE9}, {Bad(1, "U+0003")}},
        {"one byte", "a", {'a'}, {}},
        {"two bytes", "ab", {'a', 'b'}, {}},
        {"one two-byte character", "\xc3\xa9", {0xE9}, {}},
    };
    for (const Utf8Case &t : cases) {
        SCOPED_TRACE(t.name);
        Open(t.bytes, UTF8);
        std::vector<int> want = t.chars;
        want.push_back(END);
        EXPECT_EQ(ReadChars(), want);
        EXPECT_EQ(lx.warnings, t.messages.size());
        EXPECT_EQ(Messages(), t.messages);
        // Several findings leave the same single bit, so the number of them is checked through
        // warnings.
        EXPECT_EQ(lx.badChars, t.messages.empty() ? 0u : (uint)CharsInvalidUtf8);
    }
}

// ---------------------------------------------------------------------------
// Giving characters back.

TEST_F(Streams, UngetLineFeedRestoresLineAndColumn)
{
    Open("a\nb", LATIN1);
    EXPECT_EQ(ReadChar(in), 'a');
    EXPECT_EQ(ReadChar(in), '\n');
    EXPECT_EQ(in->curline, 2);
    UngetChar('\n', in);
    EXPECT_EQ(in->curline, 1);
    // After the line feed the column was 1, so the 2 can't be worked out from the current
    // position: the reader has to remember where the line ended.
    EXPECT_EQ(in->curcol, 2);
    EXPECT_EQ(ReadAll(), (std::vector<Got>{{'\n', 1, 2}, {'b', 2, 1}, {END, 2, 2}}));
}

TEST_F(Streams, UngetIsLastInFirstOutAndKeepsTheEnd)
{
    Open("abc", LATIN1);
    EXPECT_EQ(ReadChar(in), 'a');
    EXPECT_EQ(ReadChar(in), 'b');
    UngetChar('b', in);
    UngetChar('a', in);
    EXPECT_EQ(ReadChars(), (std::vector<int>{'a', 'b', 'c', END}));
    // Giving back the end must not turn into a character with the value -1 or bring the input to
    // life again.
    UngetChar(END, in);
    EXPECT_EQ(ReadChar(in), END);
    EXPECT_EQ(ReadChar(in), END);
}

// The character just read goes back to the block it came from; any other character
// waits in front of it, and the order given back is kept either way.
TEST_F(Streams, UngetMixesTheBlockAndThePushback)
{
    Open("ab", LATIN1);
    EXPECT_EQ(ReadChar(in), 'a');
    // The q has to wait outside the block, because the block holds other bytes at that place.
    UngetChar('q', in); // not the character read
    // This is the character last read, but it was given back after q and so must come out before
    // it. Putting it back into the block would deliver q first.
    UngetChar('a', in);
    EXPECT_EQ(ReadChars(), (std::vector<int>{'a', 'q', 'b', END}));

    Open("ab", LATIN1);
    EXPECT_EQ(ReadChar(in), 'a');
    UngetChar('a', in);
    // The column is already 1 after the a was given back and does not go below that, so q is read
    // at 1:1.
    UngetChar('q', in);
    // (A character given back that was never read moves the columns on, as ever.)
    EXPECT_EQ(ReadAll(), (std::vector<Got>{{'q', 1, 1}, {'a', 1, 2}, {'b', 1, 3}, {END, 1, 4}}));
}

TEST_F(Streams, UngetDuringTabKeepsTheRemainingSpaces)
{
    Open("\tx", LATIN1);
    // The first of four spaces; the other three are still owed when this one is given back. The
    // total must stay four, with x at column 5.
    EXPECT_EQ(ReadChar(in), ' ');
    UngetChar(' ', in);
    EXPECT_EQ(in->curcol, 1);
    EXPECT_EQ(ReadAll(), (std::vector<Got>{{' ', 1, 1}, {' ', 1, 2}, {' ', 1, 3}, {' ', 1, 4},
                                           {'x', 1, 5}, {END, 1, 6}}));
}

TEST_F(Streams, GivenBackCharactersAreNotDecodedAgain)
{
    Open("z", LATIN1);
    // Pushed-back values are characters, not bytes: 0x93 is not repaired and the tab is not
    // expanded, although both would be if they came from the stream.
    UngetChar(0x93, in);
    UngetChar('\t', in);
    EXPECT_EQ(ReadChars(), (std::vector<int>{'\t', 0x93, 'z', END}));
    EXPECT_EQ(lx.warnings, 0u);
}

TEST_F(Streams, SixthUngetDropsTheOldest)
{
    Open("z", LATIN1);
    // The store has room for five, so '1' is lost and the rest come back last first, ahead of the
    // stream.
    for (int c = '1'; c <= '6'; ++c)
        UngetChar(c, in);
    EXPECT_EQ(ReadChars(), (std::vector<int>{'6', '5', '4', '3', '2', 'z', END}));
}

// ---------------------------------------------------------------------------
// The lower levels: raw bytes and the UTF-8 decoder.

TEST_F(Streams, RawBytesCountAndPushback)
{
    // The last argument chooses the direction: 0 reads into the buffer, 1 gives its bytes back. On
    // entry count is the number wanted. A read that meets the end leaves the number delivered as a
    // negative: three wanted from "ab" gives -2, and the next read, with nothing left, gives 0.
    Open("ab", RAW);
    unsigned char buf[8] = {};
    int count = 3;
    ReadRawBytesFromStream(in, buf, &count, 0);
    EXPECT_EQ(count, -2);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[1], 'b');
    count = 1;
    ReadRawBytesFromStream(in, buf, &count, 0);
    EXPECT_EQ(count, 0);

    // Bytes given back come before the stream, in the order given.
    Open("ab", RAW);
    // Bytes given back in one call keep their order, so x comes before y and the stream's a
    // follows.
    unsigned char back[] = {'x', 'y'};
    count = 2;
    ReadRawBytesFromStream(in, back, &count, 1);
    count = 3;
    ReadRawBytesFromStream(in, buf, &count, 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string((char *)buf, 3), "xya");

    // The store holds five bytes: a sixth drops the oldest.
    Open("z", RAW);
    // Six calls of one byte each, unlike the single call above, so the last byte given back is
    // read first.
    for (unsigned char b = '1'; b <= '6'; ++b) {
        count = 1;
        ReadRawBytesFromStream(in, &b, &count, 1);
    }
    EXPECT_EQ(ReadChars(), (std::vector<int>{'6', '5', '4', '3', '2', 'z', END}));
}

TEST_F(Streams, DecoderFromMemory)
{
    struct Case {
        const char *name;
        // The lead byte is passed apart from the rest, since a caller has read it already when it
        // starts to decode.
        uint first;
        const char *rest; // null for no following bytes
        int result;
        // Also set on failure, to the value put together so far: C3 with nothing behind it leaves
        // 0x03, and the overlong C1 BF leaves 0x7F.
        uint c;
        // Bytes used, counting the first; a byte that cuts the sequence short is not included.
        int count;
    } cases[] = {
        {"ascii", 'A', "", 0, 'A', 1},
        {"two bytes", 0xC3, "\xa9", 0, 0xE9, 2},
        {"four bytes", 0xF0, "\x9f\x98\x80", 0, 0x1F600, 4},
        {"cut by a letter", 0xE2, "\x82" "A", -1, 0x82, 2},
        {"cut by the closing NUL", 0xE2, "\x82", -1, 0x82, 2},
        {"no following bytes", 0xC3, nullptr, -1, 0x03, 1},
        {"overlong", 0xC1, "\xbf", -1, 0x7F, 2},
        {"lone continuation", 0xA9, "", -1, 0xA9, 1},
        {"end of input", (uint)-1, nullptr, 0, (uint)-1, 1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        // Start values that no row expects, so an output the decoder failed to set is noticed.
        uint c = 12345;
        int count = 99;
        EXPECT_EQ(DecodeUTF8BytesToChar(&c, t.first, (const unsigned char *)t.rest, nullptr,
                                        nullptr, &count),
                  t.result);
        EXPECT_EQ(c, t.c);
        EXPECT_EQ(count, t.count);
    }
}

TEST_F(Streams, DecoderFromStreamGivesBackTheStrayByte)
{
    // The lead byte 0xE2 is passed by hand, so the stream starts with the byte after it.
    Open("\x82" "A", UTF8, false);
    uint c = 0;
    int count = 0;
    EXPECT_EQ(DecodeUTF8BytesToChar(&c, 0xE2, nullptr, in, ReadRawBytesFromStream, &count), -1);
    EXPECT_EQ(c, 0x82u);
    EXPECT_EQ(count, 2);
    // The decoder had to read the A to see that it continues nothing, and must have given it back
    // to the stream.
    EXPECT_EQ(ReadCharFromStream(in), 'A');
    EXPECT_EQ(ReadCharFromStream(in), END);

    Open("\xa9", UTF8, false);
    EXPECT_EQ(DecodeUTF8BytesToChar(&c, 0xC3, nullptr, in, ReadRawBytesFromStream, &count), 0);
    EXPECT_EQ(c, 0xE9u);
    EXPECT_EQ(count, 2);
}

TEST(StreamsCodec, Utf8EncodeDecodeRoundTrip)
{
    // The values on both sides of each length change (0x7F and 0x80, 0x7FF and 0x800, 0xFFFD and
    // 0x10000) and of the surrogate range.
    std::vector<uint> samples = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xD7FF, 0xE000,
                                 0xFFFD, 0x10000, 0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF};
    // The step is odd, so the samples run through the 64 possible values of the last six bits.
    // Surrogates, U+FFFE and U+FFFF are left out because the encoder refuses them.
    for (uint c = 1; c < 0x110000; c += 97)
        if ((c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF)
            samples.push_back(c);
    for (uint c : samples) {
        unsigned char buf[8] = {};
        int n = 0;
        // ASSERT instead of EXPECT: one broken range would otherwise print thousands of failures.
        ASSERT_EQ(EncodeCharToUTF8Bytes(c, buf, nullptr, nullptr, &n), 0) << c;
        uint back = 0;
        int used = 0;
        ASSERT_EQ(DecodeUTF8BytesToChar(&back, buf[0], buf + 1, nullptr, nullptr, &used), 0) << c;
        ASSERT_EQ(back, c);
        // The decoder must use exactly the bytes the encoder wrote, neither stopping early nor
        // reading on into the zeros behind them.
        ASSERT_EQ(used, n) << c;
    }
}

// ---------------------------------------------------------------------------
// The mapping tables.

TEST(StreamsCodec, DecodeTables)
{
    EXPECT_EQ(DecodeWin1252(0x80), 0x20AC);
    EXPECT_EQ(DecodeWin1252(0x85), 0x2026);
    EXPECT_EQ(DecodeWin1252(0x99), 0x2122);
    EXPECT_EQ(DecodeWin1252(0x9F), 0x178);
    // 0 means that the byte has no character in Windows-1252; callers must not take it for a
    // decoded NUL.
    for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(DecodeWin1252(undefined), 0) << undefined;
    // Codes outside 0x80 to 0x9F come back as they are, also those too large for a byte.
    for (int same : {0, (int)'a', 0x7F, 0xA0, 0xE9, 0xFF, 0x100, 0x20AC})
        EXPECT_EQ(DecodeWin1252(same), same) << same;

    EXPECT_EQ(DecodeMacRoman(0x80), 0xC4);
    EXPECT_EQ(DecodeMacRoman(0xA5), 0x2022);
    EXPECT_EQ(DecodeMacRoman(0xBD), 0x3A9);
    EXPECT_EQ(DecodeMacRoman(0xCA), 0xA0);
    EXPECT_EQ(DecodeMacRoman(0xDB), 0x20AC);
    EXPECT_EQ(DecodeMacRoman(0xF0), 0xF8FF);
    EXPECT_EQ(DecodeMacRoman(0xFF), 0x2C7);
    for (int same : {0, (int)'a', 0x7F, 0x100, 0x20AC})
        EXPECT_EQ(DecodeMacRoman(same), same) << same;
    // The Mac table yields no code from 0x80 to 0x9F, which agrees with the encoder writing
    // nothing for 0x80 and 0x9F.
    for (int b = 0x80; b <= 0xFF; ++b) {
        int u = DecodeMacRoman(b);
        EXPECT_FALSE(u >= 0x80 && u <= 0x9F) << b;
    }
}

TEST(StreamsCodec, EveryTableCharacterWritesItsByte)
{
    // Going back to the same byte also shows that no two bytes share a character: one of them
    // would come back as the other.
    for (int b = 0x80; b <= 0xFF; ++b)
        EXPECT_EQ(Encode(MACROMAN, {(uint)DecodeMacRoman(b)}), std::string(1, (char)b)) << b;
    for (int b = 0x80; b <= 0x9F; ++b) {
        uint u = (uint)DecodeWin1252(b);
        // Skips the undefined bytes, for which the table gives 0.
        if (u) {
            EXPECT_EQ(Encode(WIN1252, {u}), std::string(1, (char)b)) << b;
        }
    }
}

// ---------------------------------------------------------------------------
// Output.

struct OutCase {
    const char *name;
    int encoding;
    std::vector<uint> chars;
    std::string bytes;
};

TEST(StreamsOutput, OutcByEncoding)
{
    // RAW, ASCII and LATIN1 write the low eight bits: 0x141 becomes 0x41, an A, and 0x20AC becomes
    // 0xAC. The table encodings write nothing for a character they lack. In an ISO-2022 run the
    // high bit added on reading is taken off again, 0xB0 to 0x30; outside a run it stays.
    const OutCase cases[] = {
        {"utf8 valid", UTF8, {'a', 0xE9, 0x20AC, 0x10FFFF}, "a\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf"},
        {"utf8 invalid writes nothing", UTF8, {0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x110000, 0x80000000u},
         ""},
        {"mac", MACROMAN, {'a', 0x20AC, 0xC4, 0x2C7, 0xF8FF}, "a\xdb\x80\xff\xf0"},
        {"mac not found", MACROMAN, {0x80, 0x9F, 0xE9 + 0x1000, 0x4E00}, ""},
        {"win1252", WIN1252, {'a', 0x20AC, 0x178, 0xA0, 0xE9, 0xFF}, "a\x80\x9f\xa0\xe9\xff"},
        {"win1252 not found", WIN1252, {0x80, 0x81, 0x9F, 0x100, 0x4E00}, ""},
        {"raw low bits", RAW, {'a', 0x141, 0x20AC}, "aA\xac"},
        {"ascii low bits", ASCII, {0xE9, 0x1E9}, "\xe9\xe9"},
        {"latin1 low bits", LATIN1, {0xFF, 0x93, 0x10041}, "\xff\x93" "A"},
        {"iso2022 round trip", ISO2022, {0x1B, '$', 'B', 0xB0, 0xA1, 0x1B, '(', 'B'},
         "\x1b$B\x30\x21\x1b(B"},
        {"iso2022 keeps high bit outside a run", ISO2022, {0xB0, 'a'}, "\xb0" "a"},
    };
    for (const OutCase &t : cases) {
        SCOPED_TRACE(t.name);
        // Compared as hex so that a failure shows unprintable bytes legibly.
        EXPECT_EQ(Hex(Encode(t.encoding, t.chars)), Hex(t.bytes));
    }
}

TEST(StreamsOutput, ByteOrderMarkOnlyForUtf8)
{
    EXPECT_EQ(Hex(Encode(UTF8, {'a'}, true)), Hex("\xef\xbb\xbf" "a"));
    for (int enc : {RAW, ASCII, LATIN1, ISO2022, MACROMAN, WIN1252})
        EXPECT_EQ(Encode(enc, {'a'}, true), "a") << enc;
}

TEST_F(Streams, Iso2022RoundTripThroughBothSides)
{
    // Two double-byte runs, opened and closed by different escape sequences, with plain text
    // around them and a line feed between.
    const std::string bytes = "<p>\x1b$B\x30\x21\x46\x7e\x1b(B</p>\n\x1b$(D\x30\x21\x1b(J!";
    Open(bytes, ISO2022);
    std::vector<uint> chars;
    for (int c; (c = ReadChar(in)) != END;)
        chars.push_back((uint)c);
    // Reader and sink each follow the escape sequences on their own. If one changed state a byte
    // earlier or later than the other, a high bit would be wrong here.
    EXPECT_EQ(Hex(Encode(ISO2022, chars)), Hex(bytes));
}

// Writer stand-ins for EncodeCharToUTF8Bytes.
std::string taken;
// Reports the full count, which the encoder takes as success.
int TakeAll(OutputSink *, const unsigned char *buf, int count)
{
    taken.append((const char *)buf, (size_t)count);
    return count;
}
// Claims one byte however many were offered, which is a short write for characters of two bytes or
// more.
int TakeOne(OutputSink *, const unsigned char *, int) { return 1; }

TEST(StreamsOutput, EncodeCharToUTF8BytesCountsAndResults)
{
    struct Case {
        uint c;
        int result;
        // The length the value's form would need, also when the value is refused: a surrogate
        // counts 3 and 0x200000 counts 5. From 0x80000000 up there is no form and the count is 0.
        int count;
        std::string bytes; // for valid characters
    } cases[] = {
        {0, 0, 1, std::string(1, '\0')},
        {0x7F, 0, 1, "\x7f"},
        {0x80, 0, 2, "\xc2\x80"},
        {0x7FF, 0, 2, "\xdf\xbf"},
        {0x800, 0, 3, "\xe0\xa0\x80"},
        {0xFFFD, 0, 3, "\xef\xbf\xbd"},
        {0x10000, 0, 4, "\xf0\x90\x80\x80"},
        {0x10FFFF, 0, 4, "\xf4\x8f\xbf\xbf"},
        {0xD800, -1, 3, ""},
        {0xDFFF, -1, 3, ""},
        {0xFFFE, -1, 3, ""},
        {0xFFFF, -1, 3, ""},
        {0x110000, -1, 4, ""},
        {0x1FFFFF, -1, 4, ""},
        {0x200000, -1, 5, ""},
        {0x3FFFFFF, -1, 5, ""},
        {0x4000000, -1, 6, ""},
        {0x7FFFFFFF, -1, 6, ""},
        {0x80000000u, -1, 0, ""},
        {0xFFFFFFFFu, -1, 0, ""},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.c);
        unsigned char buf[8];
        // A filler that makes a write to the buffer visible.
        memset(buf, 0xAA, sizeof buf);
        int count = -7;
        EXPECT_EQ(EncodeCharToUTF8Bytes(t.c, buf, nullptr, nullptr, &count), t.result);
        EXPECT_EQ(count, t.count);
        if (t.result == 0)
            EXPECT_EQ(Hex(std::string((char *)buf, (size_t)count)), Hex(t.bytes));
        else
            EXPECT_EQ(buf[0], 0xAA); // an invalid character leaves the buffer alone

        // The second round passes a writer and no buffer. For refused characters taken must stay
        // empty: the check has to come before the writer is called.
        taken.clear();
        count = -7;
        EXPECT_EQ(EncodeCharToUTF8Bytes(t.c, nullptr, nullptr, TakeAll, &count), t.result);
        EXPECT_EQ(count, t.count);
        EXPECT_EQ(Hex(taken), Hex(t.bytes));
    }

    int count = 0;
    // 0xE9 needs two bytes and the writer takes one, so the call fails while count still gives the
    // full length. For 'a' one byte is everything, so the same writer succeeds.
    EXPECT_EQ(EncodeCharToUTF8Bytes(0xE9, nullptr, nullptr, TakeOne, &count), -1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(EncodeCharToUTF8Bytes('a', nullptr, nullptr, TakeOne, &count), 0);
}

// What a reader mixing ReadChar and ReadPlainRun sees: every character (the runs' UTF-8
// decoded again), the position after each step and the messages.
struct Reading {
    std::vector<Got> chars;
    std::vector<std::string> messages;
    int runBytes = 0; // bytes the runs delivered, so that a test knows they were used
};

// Plain: printable ASCII but "<" (a run's end), the space only by the single-space rule.
constexpr auto plainButLt = [] {
    // The array starts out false, and the loop leaves the space, the codes below it and the bytes
    // from 0x80 up that way.
    std::array<bool, 256> plain{};
    for (int c = 0x21; c < 0x80; ++c)
        plain[c] = c != '<';
    return plain;
}();

class PlainRuns : public Streams {
  protected:
    // Reads everything: character by character when room is 0, else a run of at most room
    // bytes after each character.
    Reading Read(const std::string &bytes, int encoding, int room, bool singleSpaces)
    {
        Open(bytes, encoding);
        Reading r;
        // One byte more than the run may fill, for the NUL set behind it.
        std::vector<unsigned char> buf((size_t)room + 1);
        // Much higher than in ReadAll, because the block test reads more than 135,000 characters.
        for (int guard = 0; guard < 400000; ++guard) {
            int c = ReadChar(in);
            r.chars.push_back({c, in->curline, in->curcol});
            if (c == END)
                break;
            if (room == 0)
                continue;
            // The last argument says whether the character just read was a space. The run can't
            // see that itself, and needs it to apply the single-space rule across the change from
            // ReadChar.
            int n = ReadPlainRun(in, plainButLt.data(), buf.data(), room, singleSpaces, c == ' ');
            EXPECT_LE(n, room);
            r.runBytes += n;
            // The NUL continues no sequence, so the decoder below can't read on into bytes left by
            // an earlier, longer run.
            buf[(size_t)n] = 0;
            for (int i = 0; i < n;) {
                uint code;
                int count;
                // Runs are decoded as UTF-8 whatever the input encoding is.
                EXPECT_EQ(DecodeUTF8BytesToChar(&code, buf[(size_t)i], buf.data() + i + 1, nullptr, nullptr,
                                                &count),
                          0);
                r.chars.push_back({(int)code, 0, 0}); // positions are compared after the run
                i += count;
            }
            // The last entry gets the position after the run. With an empty run it is the
            // character from ReadChar, and its position is the same as before.
            r.chars.back() = {r.chars.back().c, in->curline, in->curcol};
        }
        r.messages = Messages();
        return r;
    }
};

// Characters, final positions and messages must not depend on how the bytes were taken;
// only the positions inside a run are not looked at.
void ExpectSameReading(Reading byChar, Reading byRun)
{
    // Characters are compared without positions, since those inside a run were stored as 0:0.
    std::vector<int> a, b;
    for (const Got &g : byChar.chars)
        a.push_back(g.c);
    for (const Got &g : byRun.chars)
        b.push_back(g.c);
    EXPECT_EQ(a, b);
    // Both end with END, so this compares the final line and column; a run that miscounted on the
    // last line shows up here.
    EXPECT_EQ(byChar.chars.back(), byRun.chars.back());
    EXPECT_EQ(byChar.messages, byRun.messages);
}

TEST_F(PlainRuns, RunsDeliverWhatReadCharDelivers)
{
    // Mixes what may end a run or need care in one: double spaces, "<", a tab, CR LF, characters
    // of two to four bytes, codes 128 to 159, cut and overlong sequences and a control code.
    const std::string text = std::string("ab  cd<e f\tg\r\nh\xc3\xa9i\xe2\x82\xacj\xf0\x9f\x98\x80") +
                             "k\x80\x93\x9f\xa0\xe9\xff" +         // C1 codes and Latin-1 letters
                             "\xc3(\xe2\x82 \xed\xa0\x80\xef\xbf\xbe\xc0\xaf" + // ill-formed UTF-8
                             "\xf4\x90\x80\x80 end \x01 x";
    const int encodings[] = {RAW, ASCII, LATIN1, UTF8, MACROMAN, WIN1252};
    for (int encoding : encodings) {
        // Rooms 1 and 3 are too small for the four-byte character and 4 just holds it, so a run
        // must stop before a character that does not fit.
        for (int room : {1, 3, 4, 5, 64}) {
            for (bool singleSpaces : {false, true}) {
                SCOPED_TRACE("encoding " + std::to_string(encoding) + ", room " + std::to_string(room) +
                             (singleSpaces ? ", single spaces" : ""));
                Reading byChar = Read(text, encoding, 0, singleSpaces);
                Reading byRun = Read(text, encoding, room, singleSpaces);
                // If the runs delivered nothing, ReadChar would do the whole work and the
                // comparison would pass without testing them.
                EXPECT_GT(byRun.runBytes, 0);
                ExpectSameReading(byChar, byRun);
            }
        }
    }
}

// The stream is read in blocks: characters cut by a block's end, and runs that go on
// into the next block, read as they would in one piece.
TEST_F(PlainRuns, BlockBoundariesCutNothing)
{
    for (int shift = 0; shift < 4; ++shift) {
        // Moves the three-byte character across offset 65536: with shift 0 it takes bytes 65534 to
        // 65536, with shift 1 bytes 65535 to 65537, and with shift 2 it begins right at 65536.
        std::string text(65536 - 2 + (size_t)shift, 'a');
        text += "\xe2\x82\xac\xf0\x9f\x98\x80 \xc3\xa9 x<y";
        text += std::string(70000, 'b');
        text += "\xc3"; // a sequence cut by the end of the input
        SCOPED_TRACE("shift " + std::to_string(shift));
        Reading byChar = Read(text, UTF8, 0, true);
        // The room exceeds the 70000 letters in a row, so the buffer is not what ends a run there.
        Reading byRun = Read(text, UTF8, 100000, true);
        // After the letters come 8 characters (two wide ones, a space, a letter, a space, x, < and
        // y), then the 70000 b, then U+FFFD for the cut sequence and END.
        EXPECT_EQ(byChar.chars.size(), 65536 - 2 + (size_t)shift + 8 + 70000 + 2);
        ExpectSameReading(byChar, byRun);
        EXPECT_EQ(byRun.messages.size(), 1u);
    }
}

TEST(StreamsOutput, OutcUTF8BytesWritesToTheSinkStream)
{
    Capture bytes;
    OutputSink sink{UTF8, Iso2022Ascii, bytes.fp()};
    EXPECT_EQ(outcUTF8Bytes(&sink, (const unsigned char *)"\xe2\x82\xac", 3), 3);
    // Three bytes don't fill the block, so they reach the stream with this flush and not before.
    EXPECT_TRUE(SinkFlush(&sink));
    EXPECT_EQ(Hex(bytes.Text()), Hex("\xe2\x82\xac"));
    SinkFree(&sink);
}

// Puts pieces of every size into a sink by each of its ways in (a byte at a time, a
// write, room taken and committed, outc), with other writes to the stream in between
// after a flush, as the printer's users do. Returns what the pieces and the other writes
// add up to, in the order they were made.
std::string FillSink(OutputSink *sink, FILE *other)
{
    std::string expected;
    // The sizes lie around the block size, and the small ones between them shift where the next
    // piece starts in the block. The empty piece must add nothing.
    const size_t sizes[] = {0,
                            1,
                            7,
                            SinkBlockSize - 3,
                            4,
                            SinkBlockSize,
                            SinkBlockSize - 1,
                            1,
                            SinkBlockSize + 1,
                            2,
                            3 * SinkBlockSize + 5,
                            SinkBlockSize / 2,
                            SinkBlockSize / 2 + 1,
                            96};
    int round = 0;
    for (int way = 0; way < 4; ++way) {
        for (size_t size : sizes) {
            std::string piece(size, '\0');
            // 7 has no factor in common with 26, so the letters repeat after 26 places. Adding way
            // and size makes neighbouring pieces differ as well.
            for (size_t k = 0; k < size; ++k) // a pattern that a moved or lost byte breaks
                piece[k] = (char)('a' + (k * 7 + (size_t)way * 5 + size) % 26);
            // The line end gives a line-buffered stream a reason to write in the middle of the
            // data.
            if (size > 2)
                piece[size - 1] = '\n';
            switch (way) {
            case 0:
                for (char c : piece)
                    SinkByte(sink, (unsigned char)c);
                break;
            case 1:
                SinkWrite(sink, piece.data(), piece.size());
                break;
            case 2:
                // Room is asked for at most a block at a time.
                for (size_t done = 0; done < size;) {
                    size_t n = std::min(size - done, SinkBlockSize);
                    unsigned char *room = SinkRoom(sink, n);
                    memcpy(room, piece.data() + done, n);
                    // Commit takes the address just past the last byte written, not a length.
                    SinkCommit(sink, room + n);
                    done += n;
                }
                break;
            default:
                for (char c : piece)
                    outc((unsigned char)c, sink);
                break;
            }
            expected += piece;
            // Without the flush these direct writes would overtake bytes still waiting in the
            // block. A sink kept in memory passes no stream, so nothing is put in between there.
            if (other && ++round % 3 == 0) { // other writes in between, after a flush
                EXPECT_TRUE(SinkFlush(sink));
                putc('#', other);
                fwrite("()", 1, 2, other);
                expected += "#()";
            }
        }
    }
    return expected;
}

// Bytes put into the sink come out in the order they were put, across the ends of its
// block and with pieces larger than a block, whatever the buffering of the stream under
// it; and kept in memory the same way.
TEST(StreamsOutput, SinkKeepsOrderUnderEveryBuffering)
{
    struct Mode {
        int how;
        size_t size;
    };
    for (Mode mode : {Mode{_IOFBF, 64}, Mode{_IOFBF, 4096}, Mode{_IOFBF, 1 << 17}, Mode{_IOLBF, 64},
                      Mode{_IONBF, 0}}) {
        SCOPED_TRACE(testing::Message() << "buffering " << mode.how << ", " << mode.size << " bytes");
        FILE *fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        // At least one element, since the unbuffered mode has size 0. The stream uses this memory
        // until fclose, so it must outlive fp.
        std::vector<char> buffer(mode.size ? mode.size : 1);
        // setvbuf has to come before the first other operation on the stream.
        setvbuf(fp, mode.size ? buffer.data() : nullptr, mode.how, mode.size);
        OutputSink sink{LATIN1, Iso2022Ascii, fp};
        std::string expected = FillSink(&sink, fp);
        // One way adds up to about eight blocks and there are four ways, so about 32; the check
        // guards against a later change that leaves too little to cross block ends.
        EXPECT_GT(expected.size(), 24 * SinkBlockSize);
        SinkFree(&sink);
        EXPECT_EQ(sink.block, nullptr);
        // SinkFree has emptied the sink's block; this empties the stream's own buffer, so that a
        // write error shows in the checks here.
        ASSERT_EQ(fflush(fp), 0);
        EXPECT_FALSE(ferror(fp));
        rewind(fp);
        // Room for one byte more than expected, so output that is too long shows up as a wrong
        // size.
        std::string got(expected.size() + 1, '\0');
        got.resize(fread(got.data(), 1, got.size(), fp));
        fclose(fp);
        EXPECT_EQ(got.size(), expected.size());
        // EXPECT_EQ would print both long strings on a failure; this gives the offset of the first
        // difference instead.
        EXPECT_TRUE(got == expected) << "first difference at byte "
                                     << std::mismatch(got.begin(), got.end(), expected.begin(),
                                                      expected.end()).first - got.begin();
    }

    std::string memory;
    // A null stream and a string: the sink appends its blocks to memory.
    OutputSink sink{LATIN1, Iso2022Ascii, nullptr, &memory};
    std::string expected = FillSink(&sink, nullptr);
    SinkFree(&sink);
    EXPECT_EQ(memory.size(), expected.size());
    EXPECT_TRUE(memory == expected) << "first difference at byte "
                                    << std::mismatch(memory.begin(), memory.end(), expected.begin(),
                                                     expected.end()).first - memory.begin();
}

// The block holds what was put until it is full or flushed: less than a block reaches
// neither the stream nor the memory before SinkFlush, and a flush of an empty block adds
// nothing.
TEST(StreamsOutput, SinkHoldsBytesUntilFlushed)
{
    Capture bytes;
    OutputSink sink{UTF8, Iso2022Ascii, bytes.fp()};
    // One byte short of a block, so the next two single bytes meet the exactly full and the
    // overfull case.
    std::string piece(SinkBlockSize - 1, 'x');
    SinkWrite(&sink, piece.data(), piece.size());
    EXPECT_EQ(bytes.Text(), "");
    SinkByte(&sink, 'y'); // fills the block exactly
    EXPECT_EQ(bytes.Text().size(), 0u);
    SinkByte(&sink, 'z'); // no room left: the full block goes out first
    EXPECT_EQ(bytes.Text(), piece + "y");
    EXPECT_TRUE(SinkFlush(&sink));
    EXPECT_EQ(bytes.Text(), piece + "yz");
    EXPECT_TRUE(SinkFlush(&sink));
    EXPECT_EQ(bytes.Text(), piece + "yz");
    SinkFree(&sink);

    std::string memory;
    OutputSink kept{UTF8, Iso2022Ascii, nullptr, &memory};
    // The three bytes of this character wait in the block, and SinkFree brings them to the string
    // without a flush of its own before it.
    outc(0x20AC, &kept);
    EXPECT_EQ(memory, "");
    SinkFree(&kept);
    EXPECT_EQ(Hex(memory), Hex("\xe2\x82\xac"));
}

} // namespace
