// Unit tests of the string family: signed byte order, ASCII-only case folding, the
// copying rules and the substring searches.
#include <gtest/gtest.h>

#include <cstring>

#include "zelno.h"

namespace {

struct CompareCase {
    const char *a, *b;
    int cmp, casecmp;
};

TEST(Strings, Comparisons)
{
    const CompareCase cases[] = {
        {"abc", "abc", 0, 0},
        {"Html", "hTML", -1, 0},
        {"a", "B", 1, 1},     // the unfolded bytes decide the sign
        {"B", "a", -1, -1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "", 0, 0},
        {"\xE9", "z", -1, -1}, // bytes of 128 or more order before ASCII
        {"z", "\xE9", 1, 1},
        {"\xC9", "\xE9", -1, -1}, // only A-Z fold
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wstrcmp(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
        EXPECT_EQ(wstrcasecmp(c.a, c.b), c.casecmp) << c.a << " vs " << c.b;
    }
}

TEST(Strings, BoundedComparisons)
{
    EXPECT_EQ(wstrncmp("abcX", "abcY", 3), 0);
    EXPECT_EQ(wstrncmp("abcX", "abcY", 4), -1);
    EXPECT_EQ(wstrncmp("a", "b", 0), 0);
    EXPECT_EQ(wstrncmp("ab", "ab", 10), 0); // stops at the common end
    EXPECT_EQ(wstrncasecmp("HTMLx", "htmly", 4), 0);
    EXPECT_EQ(wstrncasecmp("HTMLx", "htmly", 5), -1);
    EXPECT_EQ(wstrncasecmp("a", "B", 1), 1);
}

TEST(Strings, Duplicates)
{
    EXPECT_EQ(wstrdup(nullptr), nullptr);
    char *s = wstrdup("text");
    EXPECT_STREQ(s, "text");
    MemFree(s);

    const struct {
        const char *in;
        int n;
        const char *out;
    } cases[] = {{"abc", 5, "abc"}, {"abcdef", 2, "ab"}, {"abc", 0, ""}, {"abc", 3, "abc"}};
    for (const auto &c : cases) {
        char *d = wstrndup(c.in, c.n);
        EXPECT_STREQ(d, c.out) << c.in << " " << c.n;
        MemFree(d);
    }
    EXPECT_EQ(wstrndup("abc", -1), nullptr);
    EXPECT_EQ(wstrndup(nullptr, 3), nullptr);
}

TEST(Strings, Copies)
{
    char buf[8];
    memset(buf, 'X', sizeof buf);
    wstrncpy(buf, "ab", 3); // a, b and the NUL; nothing added after
    EXPECT_EQ(memcmp(buf, "ab\0XXXXX", 8), 0);

    memset(buf, 'X', sizeof buf);
    wstrncpy(buf, "abcdef", 2); // exactly two bytes, no NUL
    EXPECT_EQ(memcmp(buf, "abXXXXXX", 8), 0);

    memset(buf, 'X', sizeof buf);
    wstrncpy(buf, "abc", -1); // the whole source with its NUL
    EXPECT_EQ(memcmp(buf, "abc\0XXXX", 8), 0);

    wstrncpy(nullptr, "abc", 3); // tolerated
    wstrncpy(buf, nullptr, 3);

    char cat[16];
    wstrcpy(cat, "ab");
    wstrcat(cat, "cd");
    EXPECT_STREQ(cat, "abcd");
    EXPECT_EQ(wstrlen(cat), 4);
}

TEST(Strings, Searches)
{
    EXPECT_EQ(wstrnchr("a\0b:c", 5, ':'), 3); // a NUL does not stop the search
    EXPECT_EQ(wstrnchr("abc:", 3, ':'), -1);

    EXPECT_EQ(wsubstr("text/JavaScript", "javascript"), 1);
    EXPECT_EQ(wsubstr("text", "texts"), 0);
    EXPECT_EQ(wsubstr("anything", ""), 1);
    EXPECT_EQ(wsubstr("", ""), 1);
    EXPECT_EQ(wsubstr("abcabd", "ABD"), 1);

    EXPECT_EQ(wsubstrn("xxhtml", 6, "html"), 1);
    EXPECT_EQ(wsubstrn("xxhtml", 5, "html"), 0); // the match must start at 0 .. n - length
    EXPECT_EQ(wsubstrn("xxHTML", 6, "html"), 0); // case-sensitive
    EXPECT_EQ(wsubstrn("ab", 1, "abc"), 0);
    EXPECT_EQ(wsubstrn("ab", 2, ""), 1);
}

TEST(Strings, ToLowerFoldsAsciiOnly)
{
    char s[] = "AbC\xC9Z-";
    EXPECT_EQ(wstrtolower(s), s);
    EXPECT_STREQ(s, "abc\xC9z-");
}

TEST(Memory, NullBlocks)
{
    void *p = MemRealloc(nullptr, 16); // behaves as MemAlloc
    ASSERT_NE(p, nullptr);
    memset(p, 1, 16);
    p = MemRealloc(p, 64);
    EXPECT_EQ(((unsigned char *)p)[15], 1);
    MemFree(p);
    MemFree(nullptr);
}

} // namespace
