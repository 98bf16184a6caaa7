// test_detect_encoding.cpp - unit tests of the look at a document's own encoding: which
// declarations count (byte-order mark, XML declaration, meta charset, http-equiv), the
// prescan's handling of comments, quotes and cut-off tags, the UTF-8 judgement at the first
// non-ASCII byte, and that the bytes read ahead are all delivered, in order, exactly once.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each look works on a document record of its own over the test's settings (ISO-8859-1
// input, warnings shown), which is where the messages are counted.
class DetectEncodingTest : public WithDictionaries {
  protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        opt.inCharEncoding = LATIN1;
        opt.ShowWarnings = 1;
    }
    void TearDown() override
    {
        Close();
        WithDictionaries::TearDown();
    }

    // Opens the bytes, looks at them and reads every character; answers the characters
    // and leaves the source open so that its encoding and the messages can be checked.
    std::vector<int> Detect(const std::string &bytes)
    {
        Close();
        file = tmpfile();
        EXPECT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        rewind(file);
        in = OpenInput(file, &opt);
        lx = TestLexer(in);
        lx->errout = messages.fp();
        in->lexer = lx;
        writeBack = DetectEncoding(in);
        std::vector<int> chars;
        for (int c; (c = ReadChar(in)) != -1;)
            chars.push_back(c);
        return chars;
    }

    void Close()
    {
        if (file)
            fclose(file);
        file = nullptr;
        FreeInput(in);
        in = nullptr;
    }

    FILE *file = nullptr;
    InputSource *in = nullptr;
    Lexer *lx = nullptr;
    Capture messages;
    bool writeBack = false;
};

std::vector<int> Chars(const std::string &ascii)
{
    return std::vector<int>(ascii.begin(), ascii.end());
}

struct Row {
    const char *what;
    std::string bytes;
    int encoding;   // after the whole document was read
    bool writeBack; // the document must be written in its input encoding
};

TEST_F(DetectEncodingTest, DeclarationsAndBytes)
{
    const Row rows[] = {
        {"BOM", "\xEF\xBB\xBF<p>x", UTF8, false},
        {"XML declaration, single quotes", "<?xml version='1.0' encoding='windows-1252'?><a/>", WIN1252, false},
        {"XML declaration after white space", "\n  <?xml version=\"1.0\" encoding=\"US-ASCII\"?>", ASCII, false},
        {"XML declaration without encoding, UTF-8 bytes", "<?xml version=\"1.0\"?><a>\xC3\xA9</a>", UTF8, false},
        {"meta charset unquoted", "<meta charset=iso-8859-1><p>\xC3\xA9", LATIN1, false},
        {"meta charset, upper-case tag", "<META CHARSET=\"MacIntosh\">", MACROMAN, false},
        {"meta charset with spaces", "<meta charset = ' x-mac-roman ' >", MACROMAN, false},
        {"http-equiv, content first", "<meta content=\"text/html; charset=utf-8\" http-equiv=content-type>",
         UTF8, false},
        {"http-equiv, quoted charset", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset='latin1'\">",
         LATIN1, false},
        {"content without http-equiv", "<meta name=x content=\"charset=windows-1252\"><p>\xC3\xA9", UTF8, false},
        {"charset wins over http-equiv", "<meta charset=us-ascii http-equiv=content-type content=\"charset=utf-8\">",
         ASCII, false},
        {"meta in a comment", "<!-- <meta charset=windows-1252> --><p>\xC3\xA9", UTF8, false},
        {"meta in an attribute value", "<a title=\"<meta charset=windows-1252>\"><p>\xC3\xA9", UTF8, false},
        {"first meta that declares", "<meta name=a><meta charset=windows-1252><meta charset=utf-8>", WIN1252,
         false},
        {"iso-2022-jp", "<meta charset=ISO-2022-JP>", ISO2022, true},
        {"unsupported", "<meta charset=x-mac-japanese><p>\xB0\xA1", RAW, true},
        // A legacy encoding is decoded into UTF-8, which the reader then takes.
        {"legacy", "<meta charset=euc-kr><p>\xB0\xA1", UTF8, true},
        {"no name", "<meta charset=\"\"><p>\xC3\xA9", UTF8, false},
        {"not a name", "<meta charset=\"utf 8\"><p>\xE9", LATIN1, false},
        {"Latin-1 bytes", "<p>caf\xE9 \xC3\xA9", LATIN1, false},
        {"lone continuation byte", "<p>\xA9", LATIN1, false},
        {"UTF-8 cut at the end", "<p>\xC3", LATIN1, false},
        {"pure ASCII", "<p>cafe", LATIN1, false},
        {"empty", "", LATIN1, false},
    };
    for (const Row &row : rows) {
        Detect(row.bytes);
        EXPECT_EQ(in->encoding, row.encoding) << row.what;
        EXPECT_EQ(writeBack, row.writeBack) << row.what;
    }
}

TEST_F(DetectEncodingTest, UnsupportedWarnsOnceAtTheDeclaration)
{
    Detect("<html>\n<head>\n\t<meta charset=\"x-sjis-1978\">\n<meta charset=\"gb2312\">");
    EXPECT_EQ(messages.Take(),
              "line 3 column 5 - Warning: encoding \"x-sjis-1978\" is not supported, its bytes are passed "
              "through unchanged\n");
    EXPECT_EQ(lx->warnings, 1u);
}

// The characters of a page in a legacy encoding arrive decoded, the declaration's bytes
// among them; each sequence the encoding refuses is one U+FFFD, reported where it stands.
TEST_F(DetectEncodingTest, LegacyPagesArriveDecoded)
{
    std::vector<int> chars = Detect("<meta charset=shift_jis>\n\x82\xb1\x81\x20x\xa0\n\x93\xfa");
    std::vector<int> want = Chars("<meta charset=shift_jis>\n");
    for (int c : {0x3053, 0xFFFD, (int)' ', (int)'x', 0xFFFD, (int)'\n', 0x65E5})
        want.push_back(c);
    EXPECT_EQ(chars, want);
    EXPECT_EQ(DecodingEncoding(in), LegacyEncodingNamed("shift_jis"));
    EXPECT_EQ(WriteBackEncoding(in), LegacyEncodingNamed("Shift_JIS"));
    EXPECT_EQ(messages.Take(), "line 2 column 2 - Warning: replacing bytes 0x81 not allowed in Shift_JIS by U+FFFD\n"
                               "line 2 column 5 - Warning: replacing bytes 0xA0 not allowed in Shift_JIS by U+FFFD\n");
    EXPECT_EQ(lx->warnings, 2u);

    // UTF-16 by its mark, little and big endian, and by "<?" without one; written as UTF-8.
    EXPECT_EQ(Detect(std::string("\xFF\xFEp\0\xA9\x03", 6)), (std::vector<int>{0xFEFF, 'p', 0x3A9}));
    EXPECT_EQ(WriteBackEncoding(in), UTF8);
    EXPECT_EQ(Detect(std::string("\xFE\xFF\0p\xD8\x3D\xDE\x00", 8)), (std::vector<int>{0xFEFF, 'p', 0x1F600}));
    EXPECT_EQ(Detect(std::string("<\0?\0x\0", 6)), Chars("<?x"));
    EXPECT_EQ(DecodingEncoding(in), LegacyEncodingNamed("UTF-16LE"));
    // A lone surrogate and an odd byte at the end.
    EXPECT_EQ(Detect(std::string("\xFF\xFE\x00\xDC" "a\0b", 7)), (std::vector<int>{0xFEFF, 0xFFFD, 'a', 0xFFFD}));
    EXPECT_EQ(lx->warnings, 2u);
}

// Two-byte characters across every boundary of the bytes read and of the blocks decoded:
// with one ASCII byte in front, the reads of the undecoded bytes cut some of them in two.
TEST_F(DetectEncodingTest, LegacySequencesCutByTheReads)
{
    std::string page = "<meta charset=shift_jis>x";
    for (int i = 0; i < 150000; ++i)
        page += "\x82\xa0";
    std::vector<int> chars = Detect(page);
    ASSERT_EQ(chars.size(), 25u + 150000u);
    size_t hiragana = 0;
    for (size_t i = 25; i < chars.size(); ++i)
        hiragana += chars[i] == 0x3042;
    EXPECT_EQ(hiragana, 150000u);
    EXPECT_EQ(lx->warnings, 0u);
}

// Bytes around both read-ahead windows: the declaration window (1024 bytes) and the 64 KB
// judged from the first non-ASCII byte; every character arrives once and in order.
TEST_F(DetectEncodingTest, NothingLostAroundTheWindows)
{
    for (size_t pad : {0u, 1u, 1021u, 1022u, 1023u, 1024u, 1025u, 3000u}) {
        std::string ascii(pad, 'a');
        std::vector<int> got = Detect(ascii + "\xC3\xA9" + "z");
        std::vector<int> want = Chars(ascii);
        want.push_back(0xE9);
        want.push_back('z');
        EXPECT_EQ(got, want) << "pad " << pad;
        EXPECT_EQ(in->encoding, UTF8) << "pad " << pad;
    }
}

// A sequence cut by the end of the 64 KB window is no evidence against UTF-8, and is still
// decoded whole; one ill-formed sequence inside the window is.
TEST_F(DetectEncodingTest, SequenceAcrossTheEndOfTheWindow)
{
    const size_t window = 64 * 1024;
    std::string text = "\xC3\xA9" + std::string(window - 3, 'b') + "\xE2\x80\x94" + "end";
    std::vector<int> got = Detect(text);
    EXPECT_EQ(in->encoding, UTF8);
    ASSERT_EQ(got.size(), 1 + (window - 3) + 1 + 3);
    EXPECT_EQ(got[0], 0xE9);
    EXPECT_EQ(got[window - 2], 0x2014);

    Detect("\xC3\xA9" + std::string(1000, 'b') + "\xE2\x80" + "x");
    EXPECT_EQ(in->encoding, LATIN1);
}

// The decision waits for the first non-ASCII byte, however far it is.
TEST_F(DetectEncodingTest, FirstNonAsciiByteFarIn)
{
    std::string ascii(200 * 1024, 'q');
    std::vector<int> got = Detect(ascii + "\xE2\x80\x94");
    EXPECT_EQ(in->encoding, UTF8);
    ASSERT_EQ(got.size(), ascii.size() + 1);
    EXPECT_EQ(got.back(), 0x2014);

    got = Detect(ascii + "\x93x\x94");
    EXPECT_EQ(in->encoding, LATIN1);
    ASSERT_EQ(got.size(), ascii.size() + 3);
    EXPECT_EQ(got[ascii.size()], 0x201C); // repaired as for any ISO-8859-1 input
}

} // namespace
