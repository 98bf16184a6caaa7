// test_memory.cpp - the small-block pools behind MemAlloc/MemRealloc/MemFree and the
// shared copies of names: freed blocks are reused, resizing keeps the contents, large
// blocks and foreign blocks go to malloc, and the name table stays bounded.
#include "zelno.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

void Fill(void *p, size_t n, unsigned seed)
{
    for (size_t i = 0; i < n; ++i)
        ((unsigned char *)p)[i] = (unsigned char)(seed + i * 7);
}

bool Holds(const void *p, size_t n, unsigned seed)
{
    for (size_t i = 0; i < n; ++i)
        if (((const unsigned char *)p)[i] != (unsigned char)(seed + i * 7))
            return false;
    return true;
}

// The pools serve only a thread that asked for them (the program's run thread): these tests
// ask, as that thread does, and give them back after.
class MemoryPool : public ::testing::Test {
  protected:
    void SetUp() override { MemUsePools(true); }
    void TearDown() override { MemUsePools(false); }
};
class MemoryNames : public MemoryPool {};

} // namespace

// Every size up to the largest pooled one gets a block of its own class: at least as
// large, less than one step larger, aligned for pointers, and not overlapping others.
TEST_F(MemoryPool, EverySmallSizeGetsAFittingBlock)
{
    std::vector<void *> blocks;
    for (size_t size = 0; size <= PoolLargest; ++size) {
        void *p = PoolAlloc(size);
        ASSERT_NE(p, nullptr);
        size_t got = PoolBlockSize(p);
        EXPECT_GE(got, size ? size : 1) << size;
        EXPECT_LT(got, (size ? size : 1) + 8) << size;
        EXPECT_EQ((uintptr_t)p % alignof(void *), 0u) << size;
        Fill(p, got, (unsigned)size);
        blocks.push_back(p);
    }
    for (size_t size = 0; size <= PoolLargest; ++size)
        EXPECT_TRUE(Holds(blocks[size], PoolBlockSize(blocks[size]), (unsigned)size)) << size;
    for (void *p : blocks)
        PoolFree(p);
}

// Blocks freed are handed out again, so allocating and freeing over and over (as the
// repairs do) takes no more memory from the system than the first round did.
TEST_F(MemoryPool, FreedBlocksAreReusedAndChurnDoesNotGrow)
{
    const size_t sizes[] = {8, 24, 40, 88, 56, 200};
    const int count = 5000; // more blocks of each size than one slab holds
    std::set<void *> first;
    std::vector<void *> live;
    for (int i = 0; i < count; ++i)
        for (size_t s : sizes)
            live.push_back(PoolAlloc(s));
    first.insert(live.begin(), live.end());
    ASSERT_EQ(first.size(), live.size());
    for (void *p : live)
        PoolFree(p);
    size_t reserved = PoolReserved();

    for (int round = 0; round < 20; ++round) {
        live.clear();
        for (int i = 0; i < count; ++i)
            for (size_t s : sizes)
                live.push_back(PoolAlloc(s));
        for (void *p : live)
            ASSERT_TRUE(first.count(p)) << "round " << round << " took a block never freed";
        // free in another order than allocated, half first
        for (size_t i = 0; i < live.size(); i += 2)
            PoolFree(live[i]);
        for (size_t i = 1; i < live.size(); i += 2)
            PoolFree(live[i]);
    }
    EXPECT_EQ(PoolReserved(), reserved);
}

// Resizing keeps the bytes both blocks hold: within a class the block stays where it
// is, across classes and out to malloc the contents move, and back down again.
TEST_F(MemoryPool, ReallocKeepsContentsAcrossClassesAndIntoMalloc)
{
    char *p = (char *)PoolAlloc(20);
    Fill(p, 20, 3);
    EXPECT_EQ(PoolRealloc(p, 24), p); // same class
    EXPECT_TRUE(Holds(p, 20, 3));

    p = (char *)PoolRealloc(p, 100);
    EXPECT_EQ(PoolBlockSize(p), 104u);
    EXPECT_TRUE(Holds(p, 20, 3));
    Fill(p, 100, 5);

    p = (char *)PoolRealloc(p, 5000); // past the pools: a malloc block
    EXPECT_EQ(PoolBlockSize(p), 0u);
    EXPECT_TRUE(Holds(p, 100, 5));
    Fill(p, 5000, 9);

    p = (char *)PoolRealloc(p, 70000);
    EXPECT_TRUE(Holds(p, 5000, 9));

    p = (char *)PoolRealloc(p, 12); // a malloc block stays one when it shrinks
    EXPECT_TRUE(Holds(p, 12, 9));
    PoolFree(p);

    char *q = (char *)PoolAlloc(200);
    Fill(q, 200, 11);
    q = (char *)PoolRealloc(q, 7); // shrinking a pooled block moves it to the small class
    EXPECT_EQ(PoolBlockSize(q), 8u);
    EXPECT_TRUE(Holds(q, 7, 11));
    PoolFree(q);

    char *r = (char *)PoolRealloc(nullptr, 30); // no block yet: a new one
    EXPECT_EQ(PoolBlockSize(r), 32u);
    PoolFree(r);
}

// Large blocks and blocks from plain malloc are not pooled and are freed by free(); the
// public functions pool small blocks only in the builds that use the pools.
TEST_F(MemoryPool, LargeAndForeignBlocksGoToMalloc)
{
    void *big = MemAlloc(PoolLargest + 1);
    EXPECT_EQ(PoolBlockSize(big), 0u);
    Fill(big, PoolLargest + 1, 1);
    EXPECT_TRUE(Holds(big, PoolLargest + 1, 1));
    MemFree(big);

    void *foreign = malloc(16);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(PoolBlockSize(foreign), 0u);
    PoolFree(foreign); // must reach free(), not a free list

    void *small = MemAlloc(PoolLargest);
    EXPECT_EQ(PoolBlockSize(small), MemPooled() ? PoolLargest : 0u);
    small = MemRealloc(small, 3 * PoolLargest);
    EXPECT_EQ(PoolBlockSize(small), 0u);
    MemFree(small);
    MemFree(nullptr);
    PoolFree(nullptr);
}

// A name reads as the copy wstrndup would make (stopping at a zero byte, null for no
// string); in the pooled build equal names share one copy that freeing leaves intact.
TEST_F(MemoryNames, InternedNamesReadLikeCopiesAndSurviveFreeing)
{
    char *a = InternName("table", 3);
    EXPECT_STREQ(a, "tab");
    char *b = InternName("tab");
    EXPECT_STREQ(b, "tab");
    char *cut = InternName("ab\0cd", 5);
    EXPECT_STREQ(cut, "ab");
    MemFree(cut);
    EXPECT_EQ(InternName(nullptr), nullptr);
    EXPECT_EQ(InternName("x", -1), nullptr);
    char *empty = InternName("", 0);
    EXPECT_STREQ(empty, "");
    if (MemPooled())
        EXPECT_EQ(a, b);
    else
        EXPECT_NE(a, b);
    MemFree(a);
    MemFree(b);
    MemFree(empty);
    char *again = InternName("tab", 3);
    EXPECT_STREQ(again, "tab");
    // a name resized by its holder becomes a block of its own
    char *grown = (char *)MemRealloc(again, 40);
    EXPECT_STREQ(grown, "tab");
    strcat(grown, "le-data");
    EXPECT_STREQ(grown, "table-data");
    char *still = InternName("tab");
    EXPECT_STREQ(still, "tab");
    MemFree(still);
    MemFree(grown);

    std::string longName(200, 'q'); // too long to share: each call copies
    char *l1 = InternName(longName.c_str());
    char *l2 = InternName(longName.c_str());
    EXPECT_EQ(std::string(l1), longName);
    EXPECT_NE(l1, l2);
    MemFree(l1);
    MemFree(l2);
}

// Names of up to eight bytes are found by their bytes in a cache in front of the table:
// names that differ in any byte, the last among them, or in length never meet there,
// and a name found again is the same shared copy.
TEST_F(MemoryNames, ShortNamesNeverMixUp)
{
    std::vector<std::string> names;
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789-:";
    for (int len = 1; len <= 8; ++len)
        for (int i = 0; i < 300; ++i) {
            std::string n;
            for (int k = 0, v = i * 7919 + len; k < len; ++k, v /= 5)
                n += letters[(v + k * 13) % 38];
            names.push_back(n);
        }
    names.push_back("abcdefgh");
    names.push_back("abcdefgi"); // differs in the eighth byte only
    names.push_back("abcdefg");
    names.push_back("abcdefghi"); // nine bytes: the table's
    std::map<const char *, std::string> owner;
    for (int round = 0; round < 2; ++round) {
        for (const std::string &n : names) {
            char *p = InternName(n.c_str(), (int)n.size());
            ASSERT_STREQ(p, n.c_str());
            if (!IsSharedName(p)) {
                MemFree(p);
                continue;
            }
            auto [it, fresh] = owner.emplace(p, n);
            EXPECT_EQ(it->second, n) << "one shared copy for two names";
            (void)fresh;
        }
    }
}

// A page of ever new names cannot grow the table without end: past its limit names are
// copied (and freed) one by one, and every name still reads right.
TEST_F(MemoryNames, TableOfNamesIsBounded)
{
    const int count = 12000;
    std::vector<std::string> names;
    std::vector<char *> first;
    for (int i = 0; i < count; ++i) {
        names.push_back("bounded-" + std::to_string(i));
        first.push_back(InternName(names.back().c_str()));
    }
    int shared = 0;
    for (int i = 0; i < count; ++i) {
        char *again = InternName(names[i].c_str());
        ASSERT_STREQ(again, names[i].c_str());
        ASSERT_STREQ(first[i], names[i].c_str());
        if (again == first[i])
            ++shared;
        else
            MemFree(again);
    }
    if (MemPooled()) {
        EXPECT_GT(shared, 4000);
        EXPECT_LE(shared, 8192);
    } else {
        EXPECT_EQ(shared, 0);
    }
    for (int i = 0; i < count; ++i)
        MemFree(first[i]);
}

// A thread that has not asked for the pools (a library caller's) takes every block from
// malloc and shares no names; its blocks are freed and resized by address whatever the
// thread that frees them has asked for, and a pooled block of another thread reads back
// intact.
TEST(MemoryThreads, OnlyTheThreadThatAskedUsesThePools)
{
    ASSERT_FALSE(MemPooled());
    void *plain = MemAlloc(16);
    EXPECT_EQ(PoolBlockSize(plain), 0u);
    char *n1 = InternName("div", 3);
    char *n2 = InternName("div", 3);
    EXPECT_NE(n1, n2);
    EXPECT_FALSE(IsSharedName(n1));

    MemUsePools(true);
    bool pooled = MemPooled();
    void *fromPool = MemAlloc(16);
    EXPECT_EQ(PoolBlockSize(fromPool) != 0, pooled);
    plain = MemRealloc(plain, 24); // a malloc block stays one when resized
    EXPECT_EQ(PoolBlockSize(plain), 0u);
    MemFree(n1); // freed by address: a malloc block goes back to free
    MemUsePools(false);
    EXPECT_FALSE(MemPooled());
    Fill(fromPool, 16, 9);
    EXPECT_TRUE(Holds(fromPool, 16, 9));
    MemFree(fromPool);
    MemFree(plain);
    MemFree(n2);
}
