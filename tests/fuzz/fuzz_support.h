// Shared by the libFuzzer targets: a scratch folder that is the working directory, the
// program run on a thread with a large stack (as the program itself runs), and the files
// a run left behind removed after it.
#pragma once

#include "zelno.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace fuzz {

// The parsers and printers recurse once per nesting level.
constexpr size_t StackSize = (size_t)256 * 1024 * 1024;

// Makes a fresh scratch folder the working directory and, the first time, sends standard
// output to /dev/null; the reports go to an error file or, for the few messages that always
// go to standard error, to whatever the fuzzer made of it (-close_fd_mask=2 for quiet).
// Answers the folder to go back to. Each run has its own folder, removed after it, since
// the fuzzer ends without running exit handlers.
inline int EnterScratch()
{
    static bool quiet = false;
    if (!quiet) {
        quiet = true;
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0)
            abort();
        close(null);
    }
    char tmpl[] = "/tmp/zelno-fuzz-XXXXXX";
    int back = open(".", O_RDONLY | O_DIRECTORY);
    if (back < 0 || !mkdtemp(tmpl) || chdir(tmpl) != 0)
        abort();
    return back;
}

// Removes every file of the scratch folder (slides, error files, temporaries) and the
// folder itself, and goes back to the folder the fuzzer works in.
inline void LeaveScratch(int back)
{
    DIR *d = opendir(".");
    if (!d)
        abort();
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    for (const std::string &n : names)
        unlink(n.c_str());
    char here[4096];
    if (!getcwd(here, sizeof here) || fchdir(back) != 0 || rmdir(here) != 0)
        abort();
    close(back);
}

inline void WriteFile(const char *path, const uint8_t *data, size_t size)
{
    FILE *fp = fopen(path, "wb");
    if (!fp)
        abort();
    if (size && fwrite(data, 1, size, fp) != size)
        abort();
    if (fclose(fp) != 0)
        abort();
}

inline std::string ReadFile(const char *path)
{
    std::string text;
    if (FILE *fp = fopen(path, "rb")) {
        char block[65536];
        size_t n;
        while ((n = fread(block, 1, sizeof block, fp)) > 0)
            text.append(block, n);
        fclose(fp);
    }
    return text;
}

struct Run {
    std::vector<const char *> args;
    int status;
};

inline void *RunThread(void *p)
{
    Run *run = (Run *)p;
    std::vector<char *> argv;
    for (const char *a : run->args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    run->status = ZelnoMain((int)run->args.size(), argv.data());
    return nullptr;
}

// Runs zelno with the arguments (the first is the program name) from the default settings;
// answers the exit status.
// A status above 2 cannot happen: anything else is a fault.
inline int RunZelno(std::vector<const char *> args)
{
    // Every run starts from the defaults (the settings are the run's own record), so that a
    // finding does not hang on the runs before it.
    Run run{std::move(args), 0};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, StackSize) != 0 ||
        pthread_create(&thread, &attr, RunThread, &run) != 0)
        abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (run.status < 0 || run.status > 2)
        abort();
    return run.status;
}

} // namespace fuzz
