// main.cpp - the program: gives closed standard descriptors /dev/null, routes the caught
// signals to the run's thread, sets up the standard streams for large writes and hands the
// arguments to the library's command line (zelno_main).
#include "libzelno.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>


// Every way out passes exit, whose handlers run before the streams are flushed: the report
// goes first.
static void FlushStandardError() { fflush(stderr); }

// Descriptors 0, 1 and 2 that are closed get /dev/null, opened for reading, so that no file
// opened later (the error file, a document) takes one of their numbers: a page meant for a
// closed standard output then fails to be written ("can't write standard output") instead
// of landing in that file. Only the program does this: a host of the library keeps its
// descriptors as they are. False when /dev/null cannot be opened.
static bool OpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open, so this one is the lowest free number.
        if (open("/dev/null", O_RDONLY) != fd)
            return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    if (!OpenStandardDescriptors()) {
        fprintf(stderr, "%s: can't open \"/dev/null\"\n", argc > 0 && argv[0] ? argv[0] : "zelno");
        return 2;
    }
    // SIGINT, SIGTERM and SIGHUP are held back on this thread, so that they reach the run's
    // own thread, whose handler removes the temporary files of -m and -slides; once the run
    // is over they are let through again, and one that came in the meantime ends the
    // program as it would have.
    sigset_t caught, before;
    sigemptyset(&caught);
    sigaddset(&caught, SIGHUP);
    sigaddset(&caught, SIGINT);
    sigaddset(&caught, SIGTERM);
    sigprocmask(SIG_BLOCK, &caught, &before);
    // The report is written in large blocks; the driver keeps its order with standard
    // output. (The C library takes the size only with a buffer given: without one it keeps
    // its small default.)
    static char reportBuffer[64 * 1024];
    setvbuf(stderr, reportBuffer, _IOFBF, sizeof reportBuffer);
    // Documents are put together in the sink's own 64 KiB blocks, each written with one
    // call: a buffer of standard output's own would only copy them once more.
    setvbuf(stdout, nullptr, _IONBF, 0);
    atexit(FlushStandardError);
    int status = zelno_main(argc, argv);
    fflush(stderr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return status;
}
