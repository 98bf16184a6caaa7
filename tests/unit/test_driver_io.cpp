// Unit tests of the driver's input failures that no file on disk shows at will: a read
// that fails part-way through a document, with and without write-back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "support.h"

namespace {

// A stream that delivers the first bytes of a page and then fails as a broken disk would.
struct FailingRead {
    const char *text;
    size_t left;
    bool fails; // at the end of the bytes: a read error, or else the end of the input
};

ssize_t ReadThenFail(void *cookie, char *buf, size_t size)
{
    FailingRead *r = (FailingRead *)cookie;
    if (r->left == 0) {
        if (!r->fails)
            return 0;
        errno = EIO;
        return -1;
    }
    size_t n = size < r->left ? size : r->left;
    memcpy(buf, r->text, n);
    r->text += n;
    r->left -= n;
    return (ssize_t)n;
}

int CloseCookie(void *) { return 0; }

FailingRead failing;

FILE *OpenFailing(const char *, const char *)
{
    cookie_io_functions_t io{};
    io.read = ReadThenFail;
    io.close = CloseCookie;
    return fopencookie(&failing, "r", io);
}

class ReadErrorTest : public ::testing::Test {
protected:
    std::string dir;
    std::string page;
    static constexpr const char *original = "<title>A page</title>\n<p>The whole text of the page.\n";

    void SetUp() override
    {
        char tmpl[] = "/tmp/zelno-read-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        page = dir + "/page.html";
        FILE *fp = fopen(page.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(original, fp);
        fclose(fp);
        failing = FailingRead{original, 25, true}; // "<title>A page</title>\n<p>"
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    int Run(std::initializer_list<const char *> args, std::string *out, std::string *err)
    {
        std::vector<char *> argv;
        for (const char *a : args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        // Every named document is opened through the failing stream.
        ZelnoHooks hooks;
        hooks.open = OpenFailing;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = ZelnoMain((int)args.size(), argv.data(), &hooks);
        *out = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return status;
    }
    std::string Read() { return FileText(page); }
    int Entries() { return FolderEntries(dir); }
};

TEST_F(ReadErrorTest, WriteBackKeepsTheFile)
{
    std::string out, err;
    int status = Run({"zelno", "-m", "-q", page.c_str()}, &out, &err);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Read(), original);
    EXPECT_EQ(Entries(), 1); // no temporary file either
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("zelno: can't read file \"" + page + "\"\n"), std::string::npos) << err;
}

TEST_F(ReadErrorTest, NothingIsPrinted)
{
    std::string out, err;
    int status = Run({"zelno", "-q", page.c_str()}, &out, &err);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("can't read file"), std::string::npos) << err;
}

TEST_F(ReadErrorTest, WholeReadIsNoFailure)
{
    // The same stream with nothing left to fail: the page is processed as usual.
    failing.left = strlen(original);
    failing.fails = false;
    std::string out, err;
    int status = Run({"zelno", "-q", page.c_str()}, &out, &err);
    EXPECT_EQ(err.find("can't read file"), std::string::npos) << err;
    EXPECT_NE(out.find("<p>The whole text of the page.</p>"), std::string::npos) << out;
    EXPECT_LT(status, 2);
}

} // namespace
