// Helpers of the library's tests: a result taken apart into plain values (so that two can
// be compared with ==), options made from name/value pairs, the program zelno run on a
// file with the same options, and the pages of a folder.
#pragma once

#include "libzelno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the same repair in two ways, through the library's C interface and through the program as a
// child process, and brings both into plain values that a test can compare. Library results pass
// through one function that copies everything out and frees the handle, so no pointer into a
// result outlives it. The child's streams go through temporary files, read back once it has ended.
// Problems met on the way are recorded as non-fatal test failures, and the helpers then return
// their default or partial values.
extern char **environ;

using Settings = std::vector<std::pair<std::string, std::string>>;

struct Msg {
    unsigned line, column;
    int severity;
    std::string code, text;
    // Defaulted, so it compares the members in declaration order, and a member added later is
    // included without a change here.
    bool operator==(const Msg &) const = default;
};

// GoogleTest prints a value through its stream operator, so a failed comparison shows the message
// readably instead of as raw bytes.
inline std::ostream &operator<<(std::ostream &os, const Msg &m)
{
    return os << m.line << ":" << m.column << " severity " << m.severity << " [" << m.code << "] " << m.text;
}

struct Outcome {
    // Stays -1 when there was no result to take apart, which keeps that case distinct from the
    // statuses 0, 1 and 2.
    int status = -1;
    unsigned warnings = 0, errors = 0;
    std::string output, report;
    std::vector<Msg> messages;
    bool operator==(const Outcome &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    os << "status " << o.status << ", " << o.warnings << " warnings, " << o.errors << " errors, "
       << o.output.size() << " bytes of output, " << o.messages.size() << " messages";
    // Only the first message is printed, and front() needs a list that is not empty.
    if (!o.messages.empty())
        os << " (first " << o.messages.front() << ")";
    return os;
}

// Everything a result holds, and the result freed.
inline Outcome Take(zelno_result *r)
{
    Outcome o;
    if (!r) {
        ADD_FAILURE() << "no result";
        return o;
    }
    size_t size = 0;
    const char *out = zelno_result_output(r, &size);
    // Copied by length, so NUL bytes in the output survive; size is then reused for the report.
    o.output.assign(out, size);
    const char *rep = zelno_result_report(r, &size);
    o.report.assign(rep, size);
    o.status = zelno_result_status(r);
    o.warnings = zelno_result_warnings(r);
    o.errors = zelno_result_errors(r);
    for (size_t i = 0; i < zelno_result_message_count(r); i++) {
        const zelno_message *m = zelno_result_message(r, i);
        o.messages.push_back(Msg{m->line, m->column, m->severity, m->code, m->text});
    }
    // Must come after the last copy, since the output, report and message pointers were obtained
    // from this result.
    zelno_result_free(r);
    return o;
}

// A stateless deleter type, so an OptionsPtr can be made from the bare pointer without passing the
// free function each time.
struct OptionsFree {
    void operator()(zelno_options *o) const { zelno_options_free(o); }
};
using OptionsPtr = std::unique_ptr<zelno_options, OptionsFree>;

// Options with the given settings, every one of which must be accepted.
inline OptionsPtr MakeOptions(const Settings &settings)
{
    // A rejected setting fails the test but does not stop the loop, so every bad pair is reported
    // in one run.
    OptionsPtr opt(zelno_options_new());
    for (const auto &[name, value] : settings)
        EXPECT_EQ(zelno_options_set(opt.get(), name.c_str(), value.c_str()), 0)
            << name << "=" << value << ": " << zelno_options_error(opt.get());
    return opt;
}

inline Outcome RepairText(const zelno_options *opt, const std::string &text, const char *name = "page.html")
{
    return Take(zelno_repair(opt, text.data(), text.size(), name));
}

inline std::string ReadFile(const std::string &path)
{
    std::string s;
    FILE *fp = fopen(path.c_str(), "rb");
    EXPECT_TRUE(fp) << "can't read " << path;
    if (!fp)
        return s;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;)
        s.append(buf, n);
    fclose(fp);
    return s;
}

// A file in a folder of its own under the temporary folder, removed with it.
struct ScratchFile {
    std::string dir, path;
    explicit ScratchFile(const std::string &contents, const char *name = "page.html")
    {
        char tmpl[] = "/tmp/zelno-api-XXXXXX";
        // mkdtemp replaces the X's in tmpl itself, which is why tmpl is a writable array and holds
        // the folder's name afterwards.
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        if (fp) {
            fwrite(contents.data(), 1, contents.size(), fp);
            fclose(fp);
        }
    }
    ~ScratchFile()
    {
        // The file goes first because rmdir removes only an empty folder.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

struct ProgramRun {
    // Remains -1 if the program could not be started or did not exit normally, for instance when a
    // signal ended it.
    int status = -1;
    std::string out, err;
};

// The program zelno on a file, the settings given as --name value, without HTML_ZELNO.
inline ProgramRun RunProgram(const std::string &file, const Settings &settings)
{
    ProgramRun run;
    char outName[] = "/tmp/zelno-api-out-XXXXXX", errName[] = "/tmp/zelno-api-err-XXXXXX";
    // Files rather than pipes: the child can write any amount to both streams while the parent
    // merely waits, with no pipe to fill up and block it.
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "no temporary file";
        return run;
    }
    std::vector<std::string> args{ZELNO_PROGRAM};
    for (const auto &[name, value] : settings) {
        args.push_back("--" + name);
        args.push_back(value);
    }
    args.push_back(file);
    // These pointers lead into the strings of args, so args must be complete before this and stay
    // unchanged until the spawn.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    // The 11 characters compared include the '=', so a variable whose name merely begins with
    // HTML_ZELNO is still passed on.
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "HTML_ZELNO=", 11) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] has to be a usable path; it returns the error
    // number, hence strerror(rc) below.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    if (rc != 0)
        ADD_FAILURE() << "can't run " << argv[0] << ": " << strerror(rc);
    else if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    close(outFd);
    close(errFd);
    // Opened anew by name, so reading starts at the first byte wherever the child's writes left
    // the shared offset.
    run.out = ReadFile(outName);
    run.err = ReadFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

// The banners name the time their code was compiled, which differs between the program
// and the library's objects.
inline std::string WithoutBuildTime(std::string report)
{
    for (size_t at = 0; (at = report.find("built on ", at)) != std::string::npos;) {
        size_t end = report.find(')', at);
        if (end == std::string::npos)
            break;
        report.replace(at, end - at, "built on (time)");
        // Skips the 15 characters just inserted; they contain "built on " themselves, and a search
        // from the old position would find them for ever. The original ')' is kept, so "(built on
        // X)" becomes "(built on (time))".
        at += 15;
    }
    return report;
}

// The .html files under a folder, at any depth, in a fixed order.
inline void CollectPages(const std::string &dir, std::vector<std::string> *pages)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Without this skip the recursion would enter the same folder again through "." and climb
        // out of it through "..".
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            CollectPages(path, pages);
        else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
            pages->push_back(path);
    }
    closedir(d);
}

inline std::vector<std::string> TestPages()
{
    std::vector<std::string> pages;
    CollectPages(ZELNO_SOURCE_DIR "/tests/pages", &pages);
    // readdir promises no order, so the fixed order comes from this sort over the full paths.
    std::sort(pages.begin(), pages.end());
    return pages;
}
