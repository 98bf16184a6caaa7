// Unit tests of the safe in-place rewrite used by write-back: the original is replaced
// only by a complete new file, keeps its permission bits, and survives every failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <csignal>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

// Runs SafeReplaceOpen, SafeReplaceCommit and SafeReplaceAbandon against real files in a directory
// that mkdtemp makes for each test and TearDown removes. A test opens a replacement for a path,
// writes through sr.stream, commits or abandons, and then reads the path back. Entries() serves as
// the leak check: with one file in the directory, a count of 1 means that no temporary file stayed
// there.
class SafeReplaceTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/zelno-sr-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string Path(const char *name) { return dir + "/" + name; }
    // A failed ASSERT returns from this helper only, so the calling test goes on without the file;
    // ASSERT also requires the void return type.
    void Write(const std::string &path, const char *text)
    {
        FILE *fp = fopen(path.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(text, fp);
        fclose(fp);
    }
    std::string Read(const std::string &path) { return FileText(path); }
    int Entries() { return FolderEntries(dir); }
};

TEST_F(SafeReplaceTest, ReplacesAndKeepsMode)
{
    std::string p = Path("page.html");
    // The old text is the longer one on purpose: writing in place without truncation would leave
    // its tail behind "new\n".
    Write(p, "old text that is longer than the new one\n");
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);

    SafeReplace sr{};
    ASSERT_TRUE(SafeReplaceOpen(&sr, p.c_str()));
    fputs("new\n", sr.stream);
    EXPECT_EQ(Read(p), "old text that is longer than the new one\n"); // untouched until commit
    ASSERT_TRUE(SafeReplaceCommit(&sr));

    EXPECT_EQ(Read(p), "new\n");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), 1); // no temporary file left behind
}

TEST_F(SafeReplaceTest, AbandonLeavesOriginal)
{
    std::string p = Path("page.html");
    Write(p, "original\n");
    SafeReplace sr{};
    ASSERT_TRUE(SafeReplaceOpen(&sr, p.c_str()));
    fputs("partial", sr.stream);
    SafeReplaceAbandon(&sr);
    EXPECT_EQ(Read(p), "original\n");
    EXPECT_EQ(Entries(), 1);
}

TEST_F(SafeReplaceTest, SymlinkTargetIsReplaced)
{
    std::string target = Path("real.html"), link = Path("link.html");
    Write(target, "old\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    SafeReplace sr{};
    ASSERT_TRUE(SafeReplaceOpen(&sr, link.c_str()));
    fputs("new\n", sr.stream);
    ASSERT_TRUE(SafeReplaceCommit(&sr));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link was intact.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(target), "new\n");
}

TEST_F(SafeReplaceTest, UnwritableDirectoryFails)
{
    // The parent directory does not exist, so no temporary file can be made beside the target. A
    // failed open has to leave all three pointers null.
    std::string p = Path("missing-dir/page.html");
    SafeReplace sr{};
    EXPECT_FALSE(SafeReplaceOpen(&sr, p.c_str()));
    EXPECT_EQ(sr.stream, nullptr);
    EXPECT_EQ(sr.path, nullptr);
    EXPECT_EQ(sr.tmppath, nullptr);
}

TEST_F(SafeReplaceTest, FailedRenameKeepsOriginal)
{
    // The target became a directory after the temporary file was made: the rename fails,
    // the temporary file is removed and the directory is left alone.
    std::string p = Path("page.html");
    Write(p, "original\n");
    SafeReplace sr{};
    ASSERT_TRUE(SafeReplaceOpen(&sr, p.c_str()));
    fputs("new\n", sr.stream);
    ASSERT_EQ(unlink(p.c_str()), 0);
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    // The inner directory shows that the failed commit left the contents of page.html alone.
    // Entries() still expects 1, since keep lies one level down.
    ASSERT_EQ(mkdir((p + "/keep").c_str(), 0755), 0);
    EXPECT_FALSE(SafeReplaceCommit(&sr));
    struct stat st;
    ASSERT_EQ(stat((p + "/keep").c_str(), &st), 0);
    EXPECT_EQ(Entries(), 1);
}

TEST_F(SafeReplaceTest, NonRegularFileIsRefused)
{
    // A rename over a FIFO (or a device) would leave a plain file in its place.
    std::string p = Path("pipe");
    ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
    SafeReplace sr{};
    EXPECT_FALSE(SafeReplaceOpen(&sr, p.c_str()));
    EXPECT_EQ(sr.stream, nullptr);
    struct stat st;
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(), 1);

    std::string link = Path("null.html");
    // Here the type check has to follow the link: the link's own name is harmless, but its target
    // is a character device.
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    EXPECT_FALSE(SafeReplaceOpen(&sr, link.c_str()));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SafeReplaceTest, NewFileIsCreated)
{
    // Slide files do not exist before they are written.
    std::string p = Path("slide001.html");
    SafeReplace sr{};
    ASSERT_TRUE(SafeReplaceOpen(&sr, p.c_str()));
    fputs("slide\n", sr.stream);
    ASSERT_TRUE(SafeReplaceCommit(&sr));
    EXPECT_EQ(Read(p), "slide\n");
    EXPECT_EQ(Entries(), 1);
}

TEST_F(SafeReplaceTest, OwnerAndGroupAreKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    std::string p = Path("page.html");
    Write(p, "old\n");
    // The ids differ from root's 0, so a new file that merely belonged to the running process
    // would fail the checks below.
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(p.c_str(), 0604), 0);
    SafeReplace sr{};
    ASSERT_TRUE(SafeReplaceOpen(&sr, p.c_str()));
    fputs("new\n", sr.stream);
    ASSERT_TRUE(SafeReplaceCommit(&sr));
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Read(p), "new\n");
}

TEST_F(SafeReplaceTest, PermissionBitsOfTheUsersClassDecide)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may make files of other users and become nobody";
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    struct Case {
        const char *name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool asRoot, asNobody;
    };
    // nobody is 65534 in group 65534 (and no other); root counts as every file's owner.
    const Case cases[] = {
        {"readonly.html", 0, 0, 0444, false, false},
        {"nobodys.html", 65534, 65534, 0644, true, true},
        {"owner-readonly.html", 65534, 0, 0466, false, false}, // the owner's bit, not the others'
        {"group.html", 0, 65534, 0464, false, true},
        {"group-readonly.html", 0, 65534, 0446, false, false}, // a member: the group's bit
        {"other.html", 0, 0, 0646, true, true},
        {"other-readonly.html", 0, 0, 0664, true, false},
    };
    for (const Case &c : cases) {
        std::string p = Path(c.name);
        Write(p, "old\n");
        ASSERT_EQ(chown(p.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
    }
    auto opens = [this](const char *name) {
        SafeReplace sr{};
        bool ok = SafeReplaceOpen(&sr, Path(name).c_str());
        if (ok)
            SafeReplaceAbandon(&sr);
        return ok;
    };
    for (const Case &c : cases)
        EXPECT_EQ(opens(c.name), c.asRoot) << c.name << " as root";
    // As nobody, in a child process; it answers the first file judged wrongly.
    EXPECT_EXIT(
        {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                exit(3);
            for (const Case &c : cases)
                if (opens(c.name) != c.asNobody) {
                    fprintf(stderr, "%s as nobody\n", c.name);
                    exit(1);
                }
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Entries(), (int)std::size(cases)); // no temporary file left behind
}

TEST_F(SafeReplaceTest, WriteErrorKeepsOriginal)
{
    // A file size limit makes the writes fail part-way, as a full disk would: the commit
    // fails, the original stays and the temporary file goes.
    std::string p = Path("page.html");
    Write(p, "original\n");
    SafeReplace sr{};
    ASSERT_TRUE(SafeReplaceOpen(&sr, p.c_str()));
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit low = old;
    // Only the soft limit is lowered, so the old value can be restored without privileges. The
    // 9-byte original fits; the 5000 bytes written below do not.
    low.rlim_cur = 1000;
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error
    // instead.
    void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    for (int i = 0; i < 5000; ++i)
        fputc('x', sr.stream);
    // The fputc results are ignored, so the commit alone has to notice the failure, whether it
    // came during the loop or at the last flush. Limit and handler are restored before any check
    // can print.
    bool ok = SafeReplaceCommit(&sr);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, was);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Read(p), "original\n");
    EXPECT_EQ(Entries(), 1);
}

TEST_F(SafeReplaceTest, FatalErrorRemovesTemporaryFile)
{
    std::string p = Path("page.html");
    Write(p, "original\n");
    // EXPECT_EXIT runs the block in a child process, so the checks after it see what the child
    // left on disk. Exit code 5 tells a failed open from the expected code 2.
    EXPECT_EXIT(
        {
            SafeReplace sr{};
            if (!SafeReplaceOpen(&sr, p.c_str()))
                exit(5);
            fputs("partial", sr.stream);
            FatalError("Out of memory!");
        },
        ::testing::ExitedWithCode(2), "Fatal error: Out of memory!");
    EXPECT_EQ(Read(p), "original\n");
    EXPECT_EQ(Entries(), 1);
}

} // namespace
