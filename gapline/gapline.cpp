// gapline: a small console filter that expands tab characters into spaces (or keeps them),
// drops stray control bytes and writes every line end in one chosen style (CR LF, LF or CR).
// Files named on the command line are rewritten in place; with none it filters stdin to stdout.
// The text goes through in blocks of a fixed size, so a long input costs no more memory than
// a short one.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tab may be at most this many columns wide; a larger tab size would let each tab of
// the input become gigabytes of spaces.
constexpr int MaxTabSize = 100;

// Bytes read at a time, and the size of the buffer of converted text. One input byte turns
// into at most MaxTabSize bytes (a tab), so the buffer is written out whenever less room is
// left than that.
constexpr size_t BlockSize = 64 * 1024;
static_assert(BlockSize > MaxTabSize);

enum class LineEnd { CrLf, Lf, Cr };

// Settings, changed by the switches and kept for every file after them.
struct Settings {
    int tabSize = 4;  // distance of tab stops, from 1 to MaxTabSize
    LineEnd lineEnd = LineEnd::CrLf;
    bool keepTabs = false;  // keeps tab characters instead of expanding them
};

// Everything a run works with: the settings, whether anything failed (the run then ends with
// status 2) and the two blocks every input goes through.
struct Run {
    const char *prog;
    Settings settings;
    bool failed = false;
    unsigned char input[BlockSize];
    unsigned char output[BlockSize];
};

// The only mutable state outside main, because the signal handler must reach it: the name of
// the temporary file being written, and whether that file exists. TempLive is set only while
// TempPath names a file this run created and has neither renamed nor removed; both change
// with the signals that the handler catches blocked.
char TempPath[PATH_MAX + 32];
volatile sig_atomic_t TempLive = 0;

// The signals after which a half-written temporary file is removed.
constexpr int CaughtSignals[] = {SIGHUP, SIGINT, SIGTERM};

// Removes the temporary file, if one is being written, and ends the run as the signal would
// have: the default action is put back and the signal raised again (it is delivered once the
// handler returns). Only async-signal-safe calls.
void OnSignal(int sig) {
    if (TempLive)
        unlink(TempPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

void CatchSignals() {
    for (int sig : CaughtSignals) {
        struct sigaction old;
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : CaughtSignals)
            sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

// Holds the caught signals back for as long as it lives, so that TempPath and TempLive change
// together as far as the handler can see.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : CaughtSignals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

  private:
    sigset_t old_;
};

// Descriptors 0, 1 and 2 that are closed get /dev/null, opened for reading, so that no file
// opened later takes one of their numbers: a message or a result meant for a closed stream
// then fails instead of landing in that file. Answers false when /dev/null cannot be opened.
bool OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open, so this one is the lowest free number.
        if (open("/dev/null", O_RDONLY) != fd)
            return false;
    }
    return true;
}

// Reads up to n bytes; answers the count, 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, unsigned char *buf, size_t n) {
    for (;;) {
        ssize_t got = read(fd, buf, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool WriteAll(int fd, const unsigned char *p, size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Where converted text goes: a descriptor and the output block. Once a write failed nothing
// more is written.
struct Sink {
    int fd;
    unsigned char *buf;
    size_t used = 0;
    bool failed = false;

    bool Flush() {
        if (!failed && used > 0 && !WriteAll(fd, buf, used))
            failed = true;
        used = 0;
        return !failed;
    }
};

// What is carried from one block to the next: the column of the next character (from 1; wide,
// so that no line is too long to count), and whether the last byte was a CR, whose LF, should
// the next block start with one, belongs to the same line end.
struct LineState {
    long long column = 1;
    bool afterCr = false;
};

// Converts n bytes into the sink. CR, LF and CR LF are each one line end, written as the
// settings say; tabs become spaces up to the next tab stop (columns 1, 1 + tabSize, ...) or
// are kept; ESC is kept and takes no column; NUL and bytes above 31 are kept and take one;
// other control bytes are dropped. Answers false once a write has failed.
bool Convert(const Settings &set, LineState &ls, const unsigned char *p, size_t n, Sink &out) {
    for (const unsigned char *end = p + n; p < end; ++p) {
        if (BlockSize - out.used < MaxTabSize && !out.Flush())
            return false;
        unsigned char c = *p;
        if (ls.afterCr) {
            ls.afterCr = false;
            if (c == '\n')
                continue;
        }
        switch (c) {
        case '\r':
            ls.afterCr = true;
            [[fallthrough]];
        case '\n':
            if (set.lineEnd != LineEnd::Lf)
                out.buf[out.used++] = '\r';
            if (set.lineEnd != LineEnd::Cr)
                out.buf[out.used++] = '\n';
            ls.column = 1;
            break;
        case '\t': {
            // tabSize is at least 1 (the -t switch sees to it).
            int step = static_cast<int>(set.tabSize - (ls.column - 1) % set.tabSize);
            ls.column += step;
            if (set.keepTabs) {
                out.buf[out.used++] = '\t';
            } else {
                memset(out.buf + out.used, ' ', static_cast<size_t>(step));
                out.used += static_cast<size_t>(step);
            }
            break;
        }
        case 27:
            out.buf[out.used++] = c;
            break;
        default:
            if (c == 0 || c > 31) {
                out.buf[out.used++] = c;
                ++ls.column;
            }
            break;  // any other control byte is dropped
        }
    }
    return true;
}

enum class Outcome { Done, ReadFailed, WriteFailed };

// Converts everything that can be read from in and writes it to out, one block at a time.
// After a failed read, what was converted before it is still written.
Outcome Pump(Run &run, int in, int out) {
    Sink sink{out, run.output};
    LineState ls;
    for (;;) {
        ssize_t got = ReadSome(in, run.input, BlockSize);
        if (got < 0) {
            sink.Flush();
            return Outcome::ReadFailed;
        }
        if (got == 0)
            break;
        if (!Convert(run.settings, ls, run.input, static_cast<size_t>(got), sink))
            return Outcome::WriteFailed;
    }
    return sink.Flush() ? Outcome::Done : Outcome::WriteFailed;
}

void HelpText(FILE *out, const char *prog) {
    fprintf(out, "%s: file1 file2 ...\n", prog);
    fputs("Utility to expand tabs and ensure consistent line ends\n"
          "options for gapline vers: 14th December 1998\n"
          "  -t8             set tabs to 8 (default is 4)\n"
          "  -crlf           set line ends to CRLF (default)\n"
          "  -unix or -lf    set line ends to LF (Unix)\n"
          "  -cf             set line ends to CR (Macs)\n"
          "  -tabs           preserve tabs, e.g. for Makefile\n"
          "  -help or -h     display this help message\n"
          "  --              every argument after it is a file\n"
          "\nNote this utility doesn't map spaces to tabs!\n",
          out);
}

// Every message of a failure marks the run as failed.
void CantOpen(Run &run, const char *path) {
    fprintf(stderr, "%s: can't open \"%s\"\n", run.prog, path);
    run.failed = true;
}

void CantRead(Run &run, const char *path) {
    fprintf(stderr, "%s: can't read \"%s\"\n", run.prog, path);
    run.failed = true;
}

void NotAFile(Run &run, const char *path) {
    fprintf(stderr, "%s: \"%s\" is not a regular file or a pipe\n", run.prog, path);
    run.failed = true;
}

// No result can be put in place: the file, or the directory it would go in, is not writable.
void CantWrite(Run &run, const char *path) {
    fprintf(stderr, "%s - can't open \"%s\" for writing\n", run.prog, path);
    run.failed = true;
}

// A result that was started but not written in full (a full disk, a closed pipe).
void WriteError(Run &run, const char *path) {
    fprintf(stderr, "%s: can't write \"%s\"\n", run.prog, path);
    run.failed = true;
}

// Flushes a finished result to the disk; a file system that cannot (EINVAL) is no failure.
bool Synced(int fd) {
    return fsync(fd) == 0 || errno == EINVAL;
}

// Rewrites a regular file. The text goes to a temporary file beside it (beside the link's
// target when the name is a symbolic link, so that the link stays), which takes the
// original's owner where allowed and its permission bits, and replaces the original by rename
// only once every byte was written and the file closed cleanly. On any failure, or a signal
// on the way, the temporary file is removed and the original is left as it was. Closes in.
void RewriteFile(Run &run, const char *path, int in, const struct stat &st) {
    char *resolved = realpath(path, nullptr);
    const char *target = resolved ? resolved : path;
    const char *slash = strrchr(target, '/');
    int dirlen = slash ? static_cast<int>(slash - target) + 1 : 0;  // keeps the '/'
    const char *base = slash ? slash + 1 : target;

    // A file its user may not write stays refused, as it would be if it were opened for writing.
    int fd = -1;
    if (access(target, W_OK) == 0) {
        SignalsHeld held;
        int n = snprintf(TempPath, sizeof TempPath, "%.*s.%s.XXXXXX", dirlen, target, base);
        if (n > 0 && static_cast<size_t>(n) < sizeof TempPath)
            fd = mkstemp(TempPath);
        TempLive = fd >= 0;
    }
    if (fd < 0) {
        CantWrite(run, path);
        close(in);
        free(resolved);
        return;
    }

    // Root keeps the owner and group; anyone else cannot give a file away, which is fine.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        // not root: the new file stays the caller's own
    }
    bool started = fchmod(fd, st.st_mode & 07777) == 0;
    Outcome how = started ? Pump(run, in, fd) : Outcome::WriteFailed;
    close(in);
    if (how == Outcome::Done && !Synced(fd))
        how = Outcome::WriteFailed;
    if (close(fd) != 0 && how == Outcome::Done)
        how = Outcome::WriteFailed;
    {
        SignalsHeld held;
        if (how == Outcome::Done && rename(TempPath, target) != 0)
            how = Outcome::WriteFailed;
        if (how != Outcome::Done)
            unlink(TempPath);
        TempLive = 0;
    }
    if (!started)
        CantWrite(run, path);
    else if (how == Outcome::ReadFailed)
        CantRead(run, path);
    else if (how == Outcome::WriteFailed)
        WriteError(run, path);
    free(resolved);  // realpath's result comes from malloc
}

// A named pipe cannot be replaced (a rename would turn it into a plain file): it is read to
// its end into an unnamed temporary file, and the result then written into the pipe, for
// whoever reads it next. Closes in.
void RefillPipe(Run &run, const char *path, int in) {
    FILE *spool = tmpfile();
    if (!spool) {
        close(in);
        CantWrite(run, path);
        return;
    }
    int fd = fileno(spool);
    Outcome how = Pump(run, in, fd);
    close(in);
    if (how == Outcome::ReadFailed) {
        CantRead(run, path);
    } else if (how == Outcome::WriteFailed || lseek(fd, 0, SEEK_SET) != 0) {
        WriteError(run, path);
    } else {
        int out = open(path, O_WRONLY | O_CLOEXEC);
        if (out < 0) {
            CantWrite(run, path);
        } else {
            bool ok = true;
            for (ssize_t got; ok && (got = ReadSome(fd, run.input, BlockSize)) != 0;)
                ok = got > 0 && WriteAll(out, run.input, static_cast<size_t>(got));
            if (close(out) != 0 || !ok)
                WriteError(run, path);
        }
    }
    fclose(spool);
}

bool IsRegularOrPipe(const struct stat &st) {
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode);
}

// Converts one named file. Only regular files and named pipes are taken: a directory or a
// device (/dev/zero, whose end never comes) is reported before it is opened. A file that is
// opened without waiting for a writer must still be a regular file then.
void ConvertFile(Run &run, const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        CantOpen(run, path);
        return;
    }
    if (!IsRegularOrPipe(st)) {
        NotAFile(run, path);
        return;
    }
    bool pipe = S_ISFIFO(st.st_mode);
    int in = open(path, O_RDONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK));
    if (in < 0) {
        CantOpen(run, path);
        return;
    }
    if (fstat(in, &st) != 0 || !(pipe ? S_ISFIFO(st.st_mode) : S_ISREG(st.st_mode))) {
        close(in);
        NotAFile(run, path);
        return;
    }
    if (pipe) {
        RefillPipe(run, path, in);
    } else {
        fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
        RewriteFile(run, path, in, st);
    }
}

bool IsNullDevice(const struct stat &st) {
    struct stat null;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           st.st_rdev == null.st_rdev;
}

// Filters standard input to standard output. Besides a file or a pipe, standard input may be
// a terminal or /dev/null (which it is when gapline was started with it closed).
void ConvertStandardInput(Run &run) {
    struct stat st;
    if (fstat(0, &st) != 0 || !(IsRegularOrPipe(st) || S_ISSOCK(st.st_mode) || isatty(0) ||
                                IsNullDevice(st))) {
        fprintf(stderr, "%s: standard input is not a regular file or a pipe\n", run.prog);
        run.failed = true;
        return;
    }
    switch (Pump(run, 0, 1)) {
    case Outcome::Done:
        break;
    case Outcome::ReadFailed:
        fprintf(stderr, "%s: can't read standard input\n", run.prog);
        run.failed = true;
        break;
    case Outcome::WriteFailed:
        fprintf(stderr, "%s: can't write standard output\n", run.prog);
        run.failed = true;
        break;
    }
}

// Reads the digits after "-t" (sw is the whole switch, for the message). A tab size above
// MaxTabSize is reported as a bad value and the tab size stays what it was; one below 1
// (as in -t0) is taken as 1, since the tab size divides the column: each tab then becomes
// one space, or, kept, moves one column.
int ParseTabSize(const char *prog, const char *sw, int current) {
    long long n = 0;
    for (const char *p = sw + 2; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > MaxTabSize) {
            fprintf(stderr, "%s - bad tab size \"%s\": at most %d, the tab size stays %d\n", prog,
                    sw, MaxTabSize, current);
            return current;
        }
    }
    return n < 1 ? 1 : static_cast<int>(n);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int main(int argc, char **argv) {
    const char *prog = argc > 0 && argv[0] ? argv[0] : "gapline";
    if (!OpenStandardDescriptors()) {
        fprintf(stderr, "%s: can't open \"/dev/null\"\n", prog);
        return 2;
    }
    CatchSignals();

    // The run holds two blocks of 64 KB, more than every system's stack may take: it goes on
    // the heap.
    auto run = std::make_unique<Run>();
    run->prog = prog;
    // rest counts the arguments not yet consumed, the program name's slot included; next is
    // the first of them after that slot. After "--" every argument is a file name.
    int rest = argc;
    char **next = argv + 1;
    bool onlyFiles = false;
    while (rest > 0) {
        if (rest > 1 && !onlyFiles && next[0][0] == '-') {
            const char *sw = next[0];
            Settings &set = run->settings;
            if (strcmp(sw, "--") == 0) {
                onlyFiles = true;
            } else if (strcmp(sw, "-help") == 0 || strcmp(sw, "--help") == 0 || sw[1] == 'h') {
                HelpText(stdout, prog);
                fflush(stdout);
                return 1;
            } else if (sw[1] == 't' && IsDigit(sw[2])) {
                set.tabSize = ParseTabSize(prog, sw, set.tabSize);
            } else if (strcmp(sw, "-unix") == 0 || strcmp(sw, "-lf") == 0) {
                set.lineEnd = LineEnd::Lf;
            } else if (strcmp(sw, "-crlf") == 0) {
                set.lineEnd = LineEnd::CrLf;
            } else if (strcmp(sw, "-cf") == 0) {
                set.lineEnd = LineEnd::Cr;
            } else if (strcmp(sw, "-tabs") == 0) {
                set.keepTabs = true;
            }
            // anything else is ignored without a word
            --rest;
            ++next;
            continue;
        }
        // A file name, or, once the arguments are used up, standard input: so switches that
        // end the command line make standard input be processed with them in force.
        if (rest > 1)
            ConvertFile(*run, next[0]);
        else
            ConvertStandardInput(*run);
        --rest;
        ++next;
        if (rest <= 1)
            break;
    }
    return run->failed ? 2 : 0;
}
