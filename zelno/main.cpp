// main.cpp - the program: sets up the standard streams for large writes and hands the
// arguments to the library's command line (zelno_main).
#include "libzelno.h"

#include <cstdio>
#include <cstdlib>


// Every way out passes exit, whose handlers run before the streams are flushed: the report
// goes first.
static void FlushStandardError() { fflush(stderr); }

int main(int argc, char **argv)
{
    // The report is written in large blocks; the driver keeps its order with standard
    // output. (The C library takes the size only with a buffer given: without one it keeps
    // its small default.)
    static char reportBuffer[64 * 1024];
    setvbuf(stderr, reportBuffer, _IOFBF, sizeof reportBuffer);
    // Documents are put together in the sink's own 64 KiB blocks, each written with one
    // call: a buffer of standard output's own would only copy them once more.
    setvbuf(stdout, nullptr, _IONBF, 0);
    atexit(FlushStandardError);
    return zelno_main(argc, argv);
}
