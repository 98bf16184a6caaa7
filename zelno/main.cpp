// main.cpp - the program: sets up the standard streams and runs zelno on a thread with a
// stack deep enough for very deeply nested documents.
#include "zelno.h"

#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <unistd.h>

// The parsers and printers recurse once per nesting level of the document, so the run
// goes on a thread whose stack is large enough for very deep documents; the parser
// refuses documents nested deeper than that stack can take.
static const size_t RunStackSize = (size_t)2048 * 1024 * 1024;

struct MainArgs {
    int argc;
    char **argv;
    int status;
};

static void *RunZelno(void *p)
{
    MainArgs *args = (MainArgs *)p;
    ZelnoHooks hooks;
    hooks.leaveLastDocument = MemPooled();
    args->status = ZelnoMain(args->argc, args->argv, &hooks);
    return nullptr;
}

// Every way out passes exit, whose handlers run before the streams are flushed: the report
// goes first.
static void FlushStandardError() { fflush(stderr); }

int main(int argc, char **argv)
{
    // The report is written in large blocks; FlushReport keeps its order with standard output.
    // (The C library takes the size only with a buffer given: without one it keeps its
    // small default.)
    static char reportBuffer[64 * 1024];
    setvbuf(stderr, reportBuffer, _IOFBF, sizeof reportBuffer);
    // Documents go to a file or pipe in large blocks too; each is flushed when written.
    static char outputBuffer[64 * 1024];
    if (!isatty(STDOUT_FILENO))
        setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    atexit(FlushStandardError);
    MainArgs args{argc, argv, 0};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, RunStackSize) == 0 &&
        pthread_create(&thread, &attr, RunZelno, &args) == 0) {
        pthread_join(thread, nullptr);
        return args.status;
    }
    RunZelno(&args); // no thread to be had: the ordinary stack will do
    return args.status;
}
