// test_lexer.cpp - unit tests of the character classes, the lexer buffer and the node
// and attribute constructors and destructors. Run under AddressSanitizer, a node freed
// twice or too early is an error and a node never freed is a reported leak.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// One document over the default settings; the fixture frees it after the test.
class LexerTest : public WithDictionaries {
protected:
    // An override replaces the base SetUp instead of extending it, so the base version is called
    // explicitly, and it runs before the document is made.
    void SetUp() override
    {
        WithDictionaries::SetUp();
        lexer = TestLexer();
    }

    // The bytes added to the buffer since `from`.
    std::string BufferFrom(uint from) const
    {
        // The length is passed explicitly, so a zero byte inside the range would be kept. `from`
        // must not exceed bufferLength, because the unsigned subtraction would wrap to a huge
        // length.
        return std::string((const char *)lexer->buffer + from, lexer->bufferLength - from);
    }

    // Sets the current token's range around `text`, appended to the buffer.
    void SetTokenText(const char *text)
    {
        // The start is read before the append and the end after it, which gives a half-open range.
        // With "0123" already in the buffer, " token text " gets the range 4 to 16. Swapping the
        // steps would leave the range empty.
        lexer->textStart = lexer->bufferLength;
        AddStringLiteral(lexer, text);
        lexer->textEnd = lexer->bufferLength;
    }

    Lexer *lexer = nullptr;
};

// Builds a start tag without a dictionary lookup, so `tag` stays null as NewNode left it. The name
// is a heap copy because FreeNode releases it along with the node; a literal must not be stored
// here.
Node *Element(const char *name)
{
    Node *node = NewNode();
    node->type = StartTag;
    node->name = wstrdup(name);
    return node;
}

// An attribute carrying a server-script node, as the tokenizer makes for <% ... %>.
AttrValue *ScriptAttr(const char *name, uint type, uint start, uint end)
{
    // The attribute's value stays null. The script node goes into phpNode for PhpNode and into
    // aspNode for every other type. The offsets are merely stored, so callers may pass ranges that
    // the buffer does not hold.
    AttrValue *av = NewAttributeEx(name, nullptr);
    Node *script = NewNode();
    script->type = type;
    script->textStart = start;
    script->textEnd = end;
    if (type == PhpNode)
        av->phpNode = script;
    else
        av->aspNode = script;
    return av;
}

// ---- character classes ----

struct ClassRow {
    // A uint instead of a char, so that a row can hold codes beyond one byte as well as (uint)-1.
    uint c;
    bool white, newline, digit, letter, namechar, lower, upper;
};

TEST_F(LexerTest, CharacterClassesOverInterestingCodes)
{
    // Carriage return, line feed and form feed are both newline and white, while the vertical tab
    // is in no class at all. The code 0x100 + 'a' catches a lookup that cuts its argument to one
    // byte and so mistakes 353 for 'a' (97). The last row, (uint)-1, is what an end-of-file value
    // of -1 becomes as a uint.
    const ClassRow rows[] = {
        //  c     white newl  digit letter name  lower upper
        {'a', false, false, false, true, true, true, false},
        {'z', false, false, false, true, true, true, false},
        {'A', false, false, false, true, true, false, true},
        {'Z', false, false, false, true, true, false, true},
        {'0', false, false, true, false, true, false, false},
        {'9', false, false, true, false, true, false, false},
        {'-', false, false, false, false, true, false, false},
        {'.', false, false, false, false, true, false, false},
        {':', false, false, false, false, true, false, false},
        {'_', false, false, false, false, true, false, false},
        {' ', true, false, false, false, false, false, false},
        {'\t', true, false, false, false, false, false, false},
        {'\r', true, true, false, false, false, false, false},
        {'\n', true, true, false, false, false, false, false},
        {'\f', true, true, false, false, false, false, false},
        {'\v', false, false, false, false, false, false, false},
        // the neighbours of the letter and digit ranges
        {'/', false, false, false, false, false, false, false},
        {'@', false, false, false, false, false, false, false},
        {'[', false, false, false, false, false, false, false},
        {'`', false, false, false, false, false, false, false},
        {'{', false, false, false, false, false, false, false},
        {0, false, false, false, false, false, false, false},
        {127, false, false, false, false, false, false, false},
        {128, false, false, false, false, false, false, false},
        {201, false, false, false, false, false, false, false},
        {0x100 + 'a', false, false, false, false, false, false, false},
        {(uint)-1, false, false, false, false, false, false, false},
    };
    for (const ClassRow &r : rows) {
        // The cast makes the last row print as -1 instead of 4294967295.
        SCOPED_TRACE("code " + std::to_string((int)r.c));
        // The predicates may return any nonzero flag value for true, so each result is reduced to
        // a bool before it is compared with the row.
        EXPECT_EQ(IsWhite(r.c) != 0, r.white);
        EXPECT_EQ(IsDigit(r.c) != 0, r.digit);
        EXPECT_EQ(IsLetter(r.c) != 0, r.letter);
        EXPECT_EQ(IsNamechar(r.c) != 0, r.namechar);
        EXPECT_EQ(IsLower(r.c) != 0, r.lower);
        EXPECT_EQ(IsUpper(r.c) != 0, r.upper);
        // The newline flag is read straight from the table, without a predicate that could check
        // the range first, so codes from 128 up must not be used as an index. The newline column
        // of those rows is not checked.
        if (r.c < 128) {
            EXPECT_EQ((lexmap[r.c] & CharNewline) != 0, r.newline);
        }
    }
}

TEST_F(LexerTest, CaseMappingChangesAsciiLettersOnly)
{
    // Codes 201 and 233 are an upper and lower case pair in Latin-1 and lie 32 apart, just as 'A'
    // and 'a' do. They must still map to themselves, so a mapping that adds or subtracts 32 has to
    // test for ASCII letters first.
    const struct {
        uint c, lower, upper;
    } rows[] = {
        {'A', 'a', 'A'}, {'a', 'a', 'A'}, {'Z', 'z', 'Z'}, {'z', 'z', 'Z'},
        {'@', '@', '@'}, {'[', '[', '['}, {'`', '`', '`'}, {'{', '{', '{'},
        {'5', '5', '5'}, {201, 201, 201}, {233, 233, 233}, {(uint)-1, (uint)-1, (uint)-1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("code " + std::to_string((int)r.c));
        EXPECT_EQ(ToLower(r.c), r.lower);
        EXPECT_EQ(ToUpper(r.c), r.upper);
    }
}

TEST_F(LexerTest, FoldCaseFollowsXmlTags)
{
    // Where plain char is signed this value is -23, so FoldCase has to bring a negative char
    // through its conversions unchanged.
    const char e_acute = (char)0xE9;
    EXPECT_EQ(FoldCase('b', true, false), 'B');
    EXPECT_EQ(FoldCase('B', false, false), 'b');
    EXPECT_EQ(FoldCase('B', true, false), 'B');
    EXPECT_EQ(FoldCase('-', true, false), '-');
    EXPECT_EQ(FoldCase(e_acute, true, false), e_acute);
    EXPECT_EQ(FoldCase(e_acute, false, false), e_acute);

    // With the last argument true the case is kept, whichever case the second argument asks for.
    EXPECT_EQ(FoldCase('b', true, true), 'b');
    EXPECT_EQ(FoldCase('B', false, true), 'B');
}

TEST_F(LexerTest, LastChar)
{
    EXPECT_EQ(LastChar(nullptr), '\0');
    EXPECT_EQ(LastChar(""), '\0');
    EXPECT_EQ(LastChar("x"), 'x');
    EXPECT_EQ(LastChar("abc/"), '/');
    // Where char is signed, 0xE9 as an int is 233 but as a char is -23, so the expected value is
    // cast as well.
    EXPECT_EQ(LastChar("caf\xE9"), (char)0xE9);
}

// ---- the lexer record and its buffer ----

TEST_F(LexerTest, NewLexerStartsAtLineOneWithAllVersionsAndNoBuffer)
{
    EXPECT_EQ(lexer->lines, 1u);
    EXPECT_EQ(lexer->columns, 1u);
    EXPECT_EQ(lexer->versions, 0xDDFu);
    EXPECT_EQ(lexer->state, 0u);
    // No storage is reserved up front; the first byte added allocates it. Code that reads the
    // buffer of a fresh document has to expect null.
    EXPECT_EQ(lexer->buffer, nullptr);
    EXPECT_EQ(lexer->bufferSize, 0u);
    EXPECT_EQ(lexer->bufferLength, 0u);
    EXPECT_EQ(lexer->token, nullptr);
    EXPECT_FALSE(lexer->pushed);
    EXPECT_EQ(lexer->errors + lexer->warnings, 0u);
    // The tag dictionary is shared by pointer with the settings, not duplicated for each document.
    EXPECT_EQ(lexer->tags, opt.tags);
}

// A document works on its own copy of the run's settings: what one changes stays with it.
TEST_F(LexerTest, NewLexerTakesACopyOfTheSettings)
{
    opt.wraplen = 40;
    opt.XmlTags = 1;
    Lexer *doc = TestLexer();
    EXPECT_EQ(doc->opt.wraplen, 40);
    EXPECT_EQ(doc->opt.XmlTags, 1);
    EXPECT_EQ(lexer->opt.wraplen, 68); // made before the change
    EXPECT_EQ(lexer->opt.XmlTags, 0);

    // The copy is checked in both directions: first a change in the document must not reach the
    // run's settings, then a later change in the settings must not reach the document.
    doc->opt.wraplen = 12;
    doc->opt.xHTML = 1;
    EXPECT_EQ(opt.wraplen, 40);
    EXPECT_EQ(opt.xHTML, 0);
    opt.spaces = 7;
    EXPECT_EQ(doc->opt.spaces, 2);
}

TEST_F(LexerTest, BufferGrowsFrom8192ByDoublingAndStaysTerminated)
{
    AddByte(lexer, 'x');
    ASSERT_NE(lexer->buffer, nullptr);
    EXPECT_EQ(lexer->bufferSize, 8192u);
    EXPECT_EQ(lexer->bufferLength, 1u);
    // The terminator sits at index bufferLength and is not counted in it, so the buffer always
    // needs room for one byte more than its length.
    EXPECT_EQ(lexer->buffer[1], 0);

    // 8191 bytes fit with their terminator; the 8192nd doubles the capacity.
    for (uint i = 1; i < 8191; ++i)
        AddByte(lexer, 'a' + i % 26);
    // One byte from the first call and 8190 from the loop make 8191; the terminator takes the last
    // place, index 8191.
    EXPECT_EQ(lexer->bufferLength, 8191u);
    EXPECT_EQ(lexer->bufferSize, 8192u);
    EXPECT_EQ(lexer->buffer[8191], 0);

    // Now 8192 bytes and a terminator need 8193 places, one more than the capacity, so it doubles
    // to 16384.
    AddByte(lexer, 'y');
    EXPECT_EQ(lexer->bufferLength, 8192u);
    EXPECT_EQ(lexer->bufferSize, 16384u);
    EXPECT_EQ(lexer->buffer[8192], 0);

    // The contents moved with the buffer.
    EXPECT_EQ(lexer->buffer[0], 'x');
    // This was the last byte written by the loop. 8190 is 315 times 26, so the remainder is 0 and
    // the byte is 'a'.
    EXPECT_EQ(lexer->buffer[8190], 'a' + 8190 % 26);
    EXPECT_EQ(lexer->buffer[8191], 'y');

    // The same edge one step later: 16383 bytes and the terminator fill 16384 exactly, and one
    // more byte doubles the capacity again.
    while (lexer->bufferLength < 16383)
        AddByte(lexer, 'z');
    EXPECT_EQ(lexer->bufferSize, 16384u);
    AddByte(lexer, 'z');
    EXPECT_EQ(lexer->bufferSize, 32768u);
    EXPECT_EQ(lexer->buffer[lexer->bufferLength], 0);
}

// A document that fills every offset a 32-bit capacity can describe must end the program
// as out of memory; the capacity must not wrap around to a small value.
TEST_F(LexerTest, BufferAtTheTopOfTheOffsetRangeIsOutOfMemory)
{
    // In this style the child process starts the test program afresh and runs just this test,
    // instead of carrying on from a fork in the middle of it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One more byte and its terminator need UINT_MAX - 1 + 2 places, which wraps to 0 in 32 bits.
    // A size check done in uint would therefore find enough room. Exit code 2 together with the
    // message is the required result; if AddByte returns, exit(0) makes the expectation fail.
    EXPECT_EXIT(
        {
            alarm(30); // a capacity that wraps around may also loop for ever
            // Pretend the buffer is full to the last offset; only the grow path runs.
            lexer->buffer = (unsigned char *)MemAlloc(16);
            lexer->bufferSize = UINT_MAX;
            lexer->bufferLength = UINT_MAX - 1;
            AddByte(lexer, 'x');
            fprintf(stderr, "AddByte returned\n");
            exit(0);
        },
        ::testing::ExitedWithCode(2), "Fatal error: Out of memory!");
}

// Past 2 GiB the capacity cannot double; it takes the largest size an offset can name.
// Run in a child process, which is the only one to reserve the four gigabytes.
TEST_F(LexerTest, BufferPastHalfTheOffsetRangeTakesTheLargestCapacity)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Adding a byte needs 0x7FFFFFFF + 2 = 0x80000001 places, one more than the capacity. Doubling
    // 0x80000000 gives 0 in 32 bits, so the capacity has to become UINT_MAX instead. The block
    // really holds 16 bytes, so growing must not read the old contents by the length claimed in
    // bufferSize. On failure the child prints the capacity it got and exits with 1.
    EXPECT_EXIT(
        {
            alarm(30);
            lexer->buffer = (unsigned char *)MemAlloc(16);
            lexer->bufferSize = 0x80000000u;
            lexer->bufferLength = 0x7FFFFFFFu;
            AddByte(lexer, 'x');
            bool grown = lexer->bufferSize == UINT_MAX && lexer->bufferLength == 0x80000000u &&
                         lexer->buffer[0x7FFFFFFFu] == 'x' && lexer->buffer[0x80000000u] == 0;
            fprintf(stderr, grown ? "grown\n" : "capacity %u\n", lexer->bufferSize);
            exit(grown ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "grown");
}

TEST_F(LexerTest, ChangeCharReplacesTheLastByteOnly)
{
    // With nothing in the buffer there is no last byte to replace; the call must neither allocate
    // nor step back from length 0.
    ChangeChar(lexer, ' ');
    EXPECT_EQ(lexer->bufferLength, 0u);
    EXPECT_EQ(lexer->buffer, nullptr);

    // The newline at index 2 is overwritten in place, so the length stays 3 and the terminator
    // stays at index 3.
    AddStringLiteral(lexer, "ab\n");
    ChangeChar(lexer, ' ');
    EXPECT_EQ(BufferFrom(0), "ab ");
    EXPECT_EQ(lexer->buffer[3], 0);
}

TEST_F(LexerTest, CharactersAreStoredAsUtf8)
{
    // The rows touch each encoded length from one to four bytes. For example 0xE9 is 11101001 in
    // binary, which splits into 00011 and 101001 and gives C3 A9. The rejected codes are those
    // above 0x10FFFF, the surrogates, and 0xFFFE and 0xFFFF; each still adds three bytes, so a bad
    // character leaves a visible mark in the text.
    const struct {
        uint c;
        const char *bytes;
    } rows[] = {
        {'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // rejected by the encoder: stored as U+FFFD
        {0x110000, "\xEF\xBF\xBD"},
        {0x7FFFFFFF, "\xEF\xBF\xBD"},
        {0x80000000, "\xEF\xBF\xBD"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0xFFFE, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("U+" + std::to_string(r.c));
        // All rows share one buffer, so each compares just the bytes added since its own start.
        uint before = lexer->bufferLength;
        AddCharToLexer(lexer, r.c);
        EXPECT_EQ(BufferFrom(before), r.bytes);
        EXPECT_EQ(lexer->buffer[lexer->bufferLength], 0);
    }
}

TEST_F(LexerTest, StringBytesAreTakenAsCharacterCodes)
{
    // Each input byte is one character code, not a piece of UTF-8. The four bytes given here
    // become five in the buffer, and text that is already UTF-8 would be encoded a second time.
    AddStringLiteral(lexer, "caf\xE9");
    EXPECT_EQ(BufferFrom(0), "caf\xC3\xA9");

    uint mark = lexer->bufferLength;
    // 0xFF must arrive as code 255. If a signed char were widened with its sign, the code would
    // lie far above 0x10FFFF and be stored as U+FFFD.
    AddStringToLexer(lexer, "\xFF!");
    EXPECT_EQ(BufferFrom(mark), "\xC3\xBF!");

    mark = lexer->bufferLength;
    // The length is an upper limit counted in input bytes.
    AddStringLiteralLen(lexer, "abc", 2);
    EXPECT_EQ(BufferFrom(mark), "ab");

    mark = lexer->bufferLength;
    AddStringLiteralLen(lexer, "a\0bc", 4); // stops at the zero byte
    EXPECT_EQ(BufferFrom(mark), "a");

    mark = lexer->bufferLength;
    AddStringLiteralLen(lexer, "abc", 0);
    EXPECT_EQ(lexer->bufferLength, mark);
}

TEST_F(LexerTest, EndOfInputLooksAtTheFileOnly)
{
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    fputs("ab", fp);
    rewind(fp);
    // The empty braces zero every field, so no character counts as pushed back until the test sets
    // one.
    InputSource in{};
    in.file = fp;
    lexer->input = &in;

    // A stream reports its end only after a read has failed, so the loop below has to read until
    // EOF and not just take the two characters.
    EXPECT_FALSE(EndOfInput(lexer));
    while (fgetc(fp) != EOF) {
    }
    EXPECT_TRUE(EndOfInput(lexer));

    // A character given back to the stream does not undo the end of the file.
    in.pushed = 1;
    in.charbuf[0] = 'b';
    in.bufpos = 1;
    EXPECT_TRUE(EndOfInput(lexer));

    // The input source lives on this test's stack, so the document must let go of it before the
    // fixture frees the document.
    lexer->input = nullptr;
    fclose(fp);
}

TEST_F(LexerTest, FreeLexerFreesAPushedBackToken)
{
    SetTokenText("b");
    Node *token = TagToken(lexer, StartTag);
    token->attributes = NewAttributeEx("class", "x");
    // Both steps are needed: the pushed flag marks the token as waiting in the lexer, and so as
    // the lexer's to free. Without the flag it would belong to whoever received it, as the next
    // test shows.
    lexer->token = token;
    lexer->pushed = true;
    // TearDown's FreeLexer must free the token and its attribute, or the leak is reported.
}

TEST_F(LexerTest, FreeLexerLeavesAnUnpushedTokenToItsOwner)
{
    // Made directly with NewLexer, because this test frees the document itself before the end.
    Lexer *other = NewLexer(&opt, nullptr);
    AddStringLiteral(other, "text");
    Node *token = TextToken(other);
    // A text token has no name of its own; this one gives the test some heap memory to read back
    // after FreeLexer.
    token->name = wstrdup("kept");
    other->token = token;
    FreeLexer(other);

    // Reading the token after FreeLexer would be a use after free if it had been freed.
    EXPECT_STREQ(token->name, "kept");
    // The lexer that made the token is gone, so the fixture's document is passed instead.
    FreeNode(lexer, token);
}

// ---- nodes ----

TEST_F(LexerTest, NewNodeIsAnEmptyTextNode)
{
    Node *node = NewNode();
    EXPECT_EQ(node->type, (uint)TextNode);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->firstChild, nullptr);
    EXPECT_EQ(node->attributes, nullptr);
    EXPECT_EQ(node->name, nullptr);
    EXPECT_EQ(node->tag, nullptr);
    EXPECT_EQ(node->textStart + node->textEnd, 0u);
    EXPECT_FALSE(node->closed || node->implicit || node->lineBreak);
    FreeNode(lexer, node);
}

TEST_F(LexerTest, TagTokenCopiesTheNameAndHasAnEmptyRange)
{
    // Moves the token away from offset 0, so that a range left at zero cannot pass for the right
    // one.
    AddStringLiteral(lexer, "earlier text ");
    SetTokenText("b");
    uint start = lexer->textStart;

    Node *start_tag = TagToken(lexer, StartTag);
    EXPECT_EQ(start_tag->type, (uint)StartTag);
    EXPECT_STREQ(start_tag->name, "b");
    // The name must be separate storage. A pointer into the buffer would change with the next
    // token and dangle when the buffer grows.
    EXPECT_NE((void *)start_tag->name, (void *)(lexer->buffer + start));
    EXPECT_EQ(start_tag->textStart, start);
    // The name's bytes are not part of the node's text, so the range ends where it starts even
    // though the lexer's own range covers "b".
    EXPECT_EQ(start_tag->textEnd, start);
    // Without this check the comparison that follows would also pass if both pointers were null.
    ASSERT_NE(lexer->tags->b, nullptr);
    EXPECT_EQ(start_tag->tag, lexer->tags->b);

    // The scratch name is overwritten by the next token; the node keeps its copy.
    lexer->bufferLength = start;
    SetTokenText("nosuchtag");
    Node *end_tag = TagToken(lexer, EndTag);
    EXPECT_STREQ(start_tag->name, "b");
    EXPECT_STREQ(end_tag->name, "nosuchtag");
    EXPECT_EQ(end_tag->type, (uint)EndTag);
    // An unknown name is not an error here: the node is made as usual and just has no dictionary
    // entry.
    EXPECT_EQ(end_tag->tag, nullptr);

    // In XML mode every name gets the one shared xml entry, and the upper case letter in the name
    // is kept.
    lexer->opt.XmlTags = 1;
    SetTokenText("Anything");
    Node *xml_tag = TagToken(lexer, StartEndTag);
    EXPECT_STREQ(xml_tag->name, "Anything");
    ASSERT_NE(lexer->tags->xml, nullptr);
    EXPECT_EQ(xml_tag->tag, lexer->tags->xml);

    FreeNode(lexer, start_tag);
    FreeNode(lexer, end_tag);
    FreeNode(lexer, xml_tag);
}

TEST_F(LexerTest, RangeTokensCoverTheCurrentToken)
{
    using Maker = Node *(*)(Lexer *);
    // Each of these functions has the same signature, so one loop can check them all: they differ
    // in the node type and take the same range from the lexer.
    const struct {
        Maker make;
        uint type;
    } rows[] = {
        {TextToken, TextNode},       {CommentToken, CommentNode}, {DocTypeToken, DocTypeNode},
        {PIToken, ProcInsNode},      {AspToken, AspNode},         {JsteToken, JsteNode},
        {PhpToken, PhpNode},         {XmlDeclToken, XmlDeclNode}, {SectionToken, SectionNode},
        {CDATAToken, CDATANode},
    };
    // Four bytes come first and the token has twelve, spaces included, so the range is 4 to 16.
    AddStringLiteral(lexer, "0123");
    SetTokenText(" token text ");
    for (const auto &r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type));
        Node *node = r.make(lexer);
        EXPECT_EQ(node->type, r.type);
        EXPECT_EQ(node->textStart, 4u);
        EXPECT_EQ(node->textEnd, 16u);
        EXPECT_EQ(node->name, nullptr);
        EXPECT_EQ(node->tag, nullptr);
        FreeNode(lexer, node);
    }
}

TEST_F(LexerTest, NewLineAndLiteralTextNodesAppendTheirText)
{
    AddStringLiteral(lexer, "abc");
    Node *line = NewLineNode(lexer);
    EXPECT_EQ(line->type, (uint)TextNode);
    EXPECT_EQ(line->textStart, 3u);
    EXPECT_EQ(line->textEnd, 4u);
    EXPECT_EQ(BufferFrom(3), "\n");

    // Four characters go in, but the last takes two bytes in UTF-8, so the range 4 to 9 is five
    // bytes long.
    Node *text = NewLiteralTextNode(lexer, "caf\xE9");
    EXPECT_EQ(text->type, (uint)TextNode);
    EXPECT_EQ(text->textStart, 4u);
    EXPECT_EQ(text->textEnd, 9u);
    EXPECT_EQ(BufferFrom(4), "caf\xC3\xA9");
    FreeNode(lexer, line);
    FreeNode(lexer, text);
}

TEST_F(LexerTest, InferredTagIsImplicitAndPointsAtTheCurrentToken)
{
    SetTokenText("<td>");
    // The inferred element has no text of its own in the input. It borrows the range of the token
    // that called for it, here "<td>", which gives it a place in the document.
    Node *node = InferredTag(lexer, "tr");
    EXPECT_EQ(node->type, (uint)StartTag);
    EXPECT_TRUE(node->implicit);
    EXPECT_STREQ(node->name, "tr");
    EXPECT_EQ(node->textStart, lexer->textStart);
    EXPECT_EQ(node->textEnd, lexer->textEnd);
    ASSERT_NE(lexer->tags->tr, nullptr);
    EXPECT_EQ(node->tag, lexer->tags->tr);
    FreeNode(lexer, node);
}

TEST_F(LexerTest, CloneOfAnImplicitClosedBoldCopiesEverythingButItsPlace)
{
    Node *parent = Element("p");
    Node *bold = InferredTag(lexer, "b");
    bold->closed = true;
    bold->lineBreak = true;
    // This field, lineBreak and the range below get values that the clone must not take over. Left
    // at their defaults, they could not show whether they had been copied.
    bold->coercedFrom = lexer->tags->strong;
    bold->textStart = 2;
    bold->textEnd = 5;
    AttrValue *cls = NewAttributeEx("class", "note");
    cls->quoteChar = '"';
    AttrValue *script = ScriptAttr("title", AspNode, 7, 11);
    script->quoteChar = '\'';
    AttrValue *bare = NewAttributeEx("compact", nullptr);
    cls->next = script;
    script->next = bare;
    bold->attributes = cls;
    // Each attribute knows its dictionary entry, as the tokenizer leaves it.
    for (AttrValue *av = cls; av; av = av->next) {
        // NewAttributeEx leaves the definition null, so it is looked up here. Otherwise comparing
        // definitions below would only compare null with null.
        av->definition = FindAttribute(lexer, av);
        ASSERT_NE(av->definition, nullptr) << av->name;
    }
    AppendChild(parent, bold);
    // Puts the end of the buffer past 0, so that the clone's range can be told apart from an
    // untouched one.
    AddStringLiteral(lexer, "some text");

    Node *copy = CloneNode(lexer, bold);
    // The clone points at the parent but is not in its list of children, since next and prev are
    // null. The caller has to link it in, or free it as this test does.
    EXPECT_EQ(copy->parent, parent);
    EXPECT_EQ(copy->type, (uint)StartTag);
    EXPECT_TRUE(copy->implicit);
    EXPECT_TRUE(copy->closed);
    EXPECT_FALSE(copy->lineBreak);
    EXPECT_EQ(copy->coercedFrom, nullptr);
    EXPECT_EQ(copy->tag, lexer->tags->b);
    EXPECT_STREQ(copy->name, "b");
    EXPECT_NE(copy->name, bold->name);
    EXPECT_EQ(copy->textStart, lexer->bufferLength);
    EXPECT_EQ(copy->textEnd, lexer->bufferLength);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->prev, nullptr);
    EXPECT_EQ(copy->firstChild, nullptr);

    // Same attributes in the same order, sharing no storage.
    AttrValue *c = copy->attributes;
    // Both lists advance together. The assertion stops the test if the copy is shorter, and the
    // null check after the loop fails if it is longer.
    for (AttrValue *a = bold->attributes; a; a = a->next, c = c->next) {
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, a);
        EXPECT_STREQ(c->name, a->name);
        EXPECT_NE(c->name, a->name);
        if (a->value) {
            EXPECT_STREQ(c->value, a->value);
            EXPECT_NE(c->value, a->value);
        } else {
            EXPECT_EQ(c->value, nullptr);
        }
        EXPECT_EQ(c->quoteChar, a->quoteChar);
        EXPECT_EQ(c->definition, a->definition);
        EXPECT_EQ(c->phpNode, nullptr);
    }
    EXPECT_EQ(c, nullptr);

    // Script nodes are cloned as well, because each attribute owns its own; a shared one would be
    // freed twice. Unlike the element's range, theirs is kept, as it still refers to the same
    // script text.
    Node *asp = copy->attributes->next->aspNode;
    ASSERT_NE(asp, nullptr);
    EXPECT_NE(asp, script->aspNode);
    EXPECT_EQ(asp->type, (uint)AspNode);
    EXPECT_EQ(asp->textStart, 7u);
    EXPECT_EQ(asp->textEnd, 11u);

    // Each can be freed without the other.
    FreeNode(lexer, copy);
    // Reading the original after the copy is gone would be a use after free if the two shared a
    // name.
    EXPECT_STREQ(bold->attributes->next->name, "title");
    // The original is still a child of the parent and is freed with it.
    FreeNode(lexer, parent);
}

TEST_F(LexerTest, DupAttrsOfNoAttributesIsNull) { EXPECT_EQ(DupAttrs(lexer, nullptr), nullptr); }

// ---- attributes ----

TEST_F(LexerTest, NewAttributeExCopiesItsArguments)
{
    // Arrays instead of literals, so that both can be overwritten after the call to show that the
    // attribute holds copies.
    char name[] = "href";
    char value[] = "a.html";
    AttrValue *av = NewAttributeEx(name, value);
    name[0] = value[0] = 'X';
    EXPECT_STREQ(av->name, "href");
    EXPECT_STREQ(av->value, "a.html");
    EXPECT_EQ(av->next, nullptr);
    EXPECT_EQ(av->definition, nullptr);
    EXPECT_EQ(av->aspNode, nullptr);
    EXPECT_EQ(av->quoteChar, 0);
    FreeAttribute(av);

    // A null name or value stays null and does not become an empty string.
    av = NewAttributeEx(nullptr, nullptr);
    EXPECT_EQ(av->name, nullptr);
    EXPECT_EQ(av->value, nullptr);
    FreeAttribute(av);
}

TEST_F(LexerTest, RemoveAttributeUnlinksWhereverItStands)
{
    const char *names[] = {"a", "b", "c", "d"};
    // Remove the head, one in the middle and the tail, in turn.
    const struct {
        int removed;
        const char *left;
    } rows[] = {{0, "bcd"}, {2, "abd"}, {3, "abc"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.left);
        Node *node = Element("img");
        AttrValue *list[4];
        // Attributes are put in at the front, so the loop runs from the last to the first to get
        // the order a, b, c, d.
        for (int i = 3; i >= 0; --i) {
            list[i] = NewAttributeEx(names[i], "v");
            list[i]->next = node->attributes;
            node->attributes = list[i];
        }
        // RemoveAttribute must free what it unlinks as well: nothing else here does, so the
        // attribute would be reported as a leak.
        RemoveAttribute(node, list[r.removed]);
        std::string left;
        for (AttrValue *av = node->attributes; av; av = av->next)
            left += av->name;
        EXPECT_EQ(left, r.left);
        FreeNode(lexer, node);
    }
}

TEST_F(LexerTest, RemoveAttributeLeavesAForeignAttributeAlone)
{
    Node *node = Element("img");
    node->attributes = NewAttributeEx("src", "a.png");
    AttrValue *stray = NewAttributeEx("alt", "x");
    // An attribute that is not in the list is neither unlinked nor freed; it remains the caller's,
    // who frees it below.
    RemoveAttribute(node, stray);
    EXPECT_STREQ(node->attributes->name, "src");
    EXPECT_STREQ(stray->name, "alt");
    FreeAttribute(stray);
    FreeNode(lexer, node);
}

TEST_F(LexerTest, FreeAttrsFreesTheListAndItsScriptNodes)
{
    Node *node = Element("a");
    AttrValue *asp = ScriptAttr("href", AspNode, 0, 3);
    AttrValue *php = ScriptAttr("title", PhpNode, 3, 6);
    asp->next = php;
    php->next = NewAttributeEx("id", "top");
    node->attributes = asp;

    // The list pointer must be reset to null, because FreeNode frees the attributes too and would
    // otherwise free them a second time.
    FreeAttrs(lexer, node);
    EXPECT_EQ(node->attributes, nullptr);
    EXPECT_STREQ(node->name, "a");
    FreeNode(lexer, node);
}

// ---- freeing nodes ----

TEST_F(LexerTest, FreeNodeOnTheFirstOfThreeSiblingsFreesAll)
{
    Node *parent = Element("ul");
    for (const char *n : {"li", "li", "li"}) {
        Node *item = Element(n);
        item->attributes = NewAttributeEx("class", "x");
        AppendChild(item, NewLiteralTextNode(lexer, "item"));
        AppendChild(parent, item);
    }
    Node *first = parent->firstChild;
    // Takes the whole chain away from the parent while the siblings stay linked to each other. If
    // the parent kept its pointers, freeing it would free the items again.
    parent->firstChild = parent->lastChild = nullptr;
    FreeNode(lexer, first); // the second and third leak unless freed here
    FreeNode(lexer, parent);
}

TEST_F(LexerTest, FreeNodeOnAnUnlinkedNodeFreesOnlyThatNode)
{
    Node *parent = Element("ul");
    Node *items[3];
    for (Node *&item : items) {
        item = Element("li");
        AppendChild(item, NewLiteralTextNode(lexer, "item"));
        AppendChild(parent, item);
    }
    // Unlink the middle one and free it with its subtree.
    items[0]->next = items[2];
    items[2]->prev = items[0];
    // FreeNode follows `next`, so this link has to be cleared before the call; otherwise the third
    // item would be freed along with the second.
    items[1]->next = items[1]->prev = items[1]->parent = nullptr;
    FreeNode(lexer, items[1]);

    // The others are intact (a use after free if they were freed).
    EXPECT_STREQ(items[0]->name, "li");
    EXPECT_STREQ(items[2]->name, "li");
    EXPECT_EQ(items[0]->firstChild->type, (uint)TextNode);
    EXPECT_EQ(items[2]->firstChild->type, (uint)TextNode);

    // The last one, unlinked: only it goes.
    items[0]->next = nullptr;
    parent->lastChild = items[0];
    items[2]->prev = items[2]->parent = nullptr;
    FreeNode(lexer, items[2]);
    EXPECT_EQ(parent->firstChild, items[0]);
    EXPECT_STREQ(items[0]->name, "li");

    FreeNode(lexer, parent);
    // A null node is accepted and nothing happens.
    FreeNode(lexer, nullptr);
}

TEST_F(LexerTest, FreeNodeFreesScriptNodesInsideAttributesAtEveryLevel)
{
    Node *root = NewNode();
    root->type = RootNode;
    Node *outer = Element("div");
    outer->attributes = ScriptAttr("title", PhpNode, 0, 4);
    Node *inner = Element("a");
    AttrValue *href = ScriptAttr("href", AspNode, 4, 8);
    // One attribute can carry both kinds of script node, and both must be freed; stopping after
    // the first would leak this one.
    href->phpNode = PhpToken(lexer);
    href->next = NewAttributeEx("name", "n1");
    inner->attributes = href;
    AppendChild(outer, inner);
    AppendChild(outer, NewLineNode(lexer));
    AppendChild(root, outer);
    FreeNode(lexer, root);
}

// A parent freed recursively, one call per level, overflows the stack at this depth.
TEST_F(LexerTest, FreeNodeOfAVeryDeepTreeDoesNotRecurse)
{
    const int depth = 200000;
    Node *root = NewNode();
    root->type = RootNode;
    Node *parent = root;
    for (int i = 0; i < depth; ++i) {
        Node *child = Element(i % 2 ? "b" : "i");
        // Every thousandth level, 200 in all, has an attribute with a script node, so the walk
        // must also free attributes deep in the tree.
        if (i % 1000 == 0)
            child->attributes = ScriptAttr("title", AspNode, 0, 0);
        AppendChild(parent, child);
        if (i % 3 == 0) // a few siblings along the way
            AppendChild(parent, NewLiteralTextNode(lexer, "x"));
        parent = child;
    }
    FreeNode(lexer, root);
}

TEST_F(LexerTest, FreeNodeOfALongSiblingChainDoesNotRecurse)
{
    // The same danger in the other direction: a function that called itself for each following
    // sibling would go 200000 calls deep, though the tree has just two levels.
    const int count = 200000;
    Node *parent = Element("body");
    for (int i = 0; i < count; ++i) {
        Node *child = Element("br");
        AppendChild(parent, child);
    }
    FreeNode(lexer, parent);
}

// ---- version narrowing and the document finders ----

TEST_F(LexerTest, ConstrainVersionNeverDropsTheVendorVersions)
{
    // Each call keeps the versions that are in both the current set and the argument, plus the
    // proprietary ones. The calls build on each other: the second drops frames from what the first
    // left, and an argument of 0 leaves the proprietary versions alone.
    ConstrainVersion(lexer, VersionHtml40Loose | VersionFrames);
    EXPECT_EQ(lexer->versions, (uint)(VersionHtml40Loose | VersionFrames | VersionProprietary));
    ConstrainVersion(lexer, ~(uint)VersionFrames);
    EXPECT_EQ(lexer->versions, (uint)(VersionHtml40Loose | VersionProprietary));
    ConstrainVersion(lexer, 0);
    EXPECT_EQ(lexer->versions, (uint)VersionProprietary);
}

TEST_F(LexerTest, FindersWalkTheDirectChildrenOnly)
{
    Node *root = NewNode();
    root->type = RootNode;
    // An empty document gives null from each finder, and the search for head and body must cope
    // with a missing html element.
    EXPECT_EQ(FindDocType(root), nullptr);
    EXPECT_EQ(FindHTML(lexer, root), nullptr);
    EXPECT_EQ(FindHEAD(lexer, root), nullptr);
    EXPECT_EQ(FindBody(lexer, root), nullptr);

    AppendChild(root, CommentToken(lexer));
    AppendChild(root, TextToken(lexer)); // an untagged node before the html element
    Node *doctype = DocTypeToken(lexer);
    AppendChild(root, doctype);
    Node *html = InferredTag(lexer, "html");
    AppendChild(root, html);
    // The div hides a head one level too deep, so a finder that searched the whole subtree would
    // wrongly return it.
    Node *wrapper = InferredTag(lexer, "div");
    AppendChild(html, wrapper);
    AppendChild(wrapper, InferredTag(lexer, "head")); // not a direct child of html
    AppendChild(html, TextToken(lexer));
    Node *body = InferredTag(lexer, "body");
    AppendChild(html, body);

    EXPECT_EQ(FindDocType(root), doctype);
    EXPECT_EQ(FindHTML(lexer, root), html);
    EXPECT_EQ(FindHEAD(lexer, root), nullptr);
    // The body is found although a div and an untagged text node stand before it, so the finder
    // must step over children whose tag is null.
    EXPECT_EQ(FindBody(lexer, root), body);

    Node *head = InferredTag(lexer, "head");
    // This head comes after the body and is still found, so the search does not depend on the
    // usual order of the two.
    AppendChild(html, head);
    EXPECT_EQ(FindHEAD(lexer, root), head);
    FreeNode(lexer, root);
}

} // namespace
