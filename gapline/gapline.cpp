// gapline: a small console filter that expands tab characters into spaces (or keeps them),
// drops stray control bytes and writes every line end in one chosen style (CR LF, LF or CR).
// Files named on the command line are rewritten in place; with none it filters stdin to stdout.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Settings, changed by the switches and kept for every file after them.
static int tabsize = 4;  // distance of tab stops
static int endline = 0;  // line end written: 0 CR LF, 1 LF, 2 CR
static int tabs = 0;     // 1 keeps tab characters instead of expanding them

// Set when a result could not be written; the run then ends with status 2.
static bool writeFailed = false;

// One file being converted: its input, where the next character lands, and the converted text.
struct Stream {
    FILE *input;
    // The column of the next character, from 1. It is wide so that no line is too long to
    // count.
    long long column;
    long long owed;        // spaces still to deliver for a tab being expanded
    unsigned char *bytes;  // the converted text, always followed by a NUL once non-empty
    size_t length;
    size_t capacity;
};

static void OutOfMemory() {
    fputs("***** Out of memory! *****\n", stderr);
    exit(1);
}

static void *MemAlloc(size_t size) {
    void *p = malloc(size ? size : 1);
    if (!p)
        OutOfMemory();
    return p;
}

static void *MemRealloc(void *old, size_t size) {
    void *p = realloc(old, size ? size : 1);
    if (!p)
        OutOfMemory();
    return p;
}

static void MemFree(void *p) {
    free(p);
}

static Stream *NewStream() {
    Stream *s = static_cast<Stream *>(MemAlloc(sizeof(Stream)));
    memset(s, 0, sizeof *s);
    return s;
}

static void FreeStream(Stream *s) {
    MemFree(s->bytes);
    MemFree(s);
}

// Appends one byte, growing the buffer by doubling (from 8192) so that the byte and the NUL
// after it always fit.
static inline void AddByte(Stream *s, unsigned char b) {
    if (s->length + 1 >= s->capacity) {
        size_t cap = s->capacity == 0 ? 8192 : s->capacity;
        while (s->length + 1 >= cap) {
            if (cap > SIZE_MAX / 2)
                OutOfMemory();
            cap *= 2;
        }
        s->bytes = static_cast<unsigned char *>(MemRealloc(s->bytes, cap));
        s->capacity = cap;
    }
    s->bytes[s->length++] = b;
    s->bytes[s->length] = '\0';
}

// Delivers the next converted character, or -1 at the end of the input. CR, LF and CR LF all
// come out as one LF; tabs become spaces up to the next tab stop (columns 1, 1 + tabsize, ...)
// unless they are kept; ESC, NUL and bytes above 31 pass; other control bytes are dropped.
static inline int ReadChar(Stream *s) {
    if (s->owed > 0) {
        --s->owed;
        ++s->column;
        return ' ';
    }
    for (;;) {
        int c = getc_unlocked(s->input);
        switch (c) {
        case EOF:
            return -1;
        case '\r': {
            int next = getc_unlocked(s->input);
            if (next != '\n' && next != EOF)
                ungetc(next, s->input);
            s->column = 1;
            return '\n';
        }
        case '\n':
            s->column = 1;
            return '\n';
        case '\t': {
            // tabsize is at least 1 here (the -t switch sees to it).
            long long step = tabsize - (s->column - 1) % tabsize;
            if (tabs) {
                s->column += step;
                return '\t';
            }
            s->owed = step - 1;
            ++s->column;
            return ' ';
        }
        case 27:  // ESC is kept and takes no column
            return c;
        default:
            if (c == 0 || c > 31) {
                ++s->column;
                return c;
            }
            break;  // any other control byte is dropped
        }
    }
}

static Stream *ReadFile(FILE *in) {
    Stream *s = NewStream();
    s->input = in;
    s->column = 1;
    for (int c; (c = ReadChar(s)) != -1;)
        AddByte(s, static_cast<unsigned char>(c));
    return s;
}

// Writes the converted text with each LF as the chosen line end. Answers whether every byte
// was handed to the stream without error.
static bool WriteFile(const Stream *s, FILE *out) {
    if (s->length == 0)
        return true;
    if (endline == 1)
        return fwrite(s->bytes, 1, s->length, out) == s->length;
    const unsigned char *p = s->bytes;
    const unsigned char *end = p + s->length;
    while (p < end) {
        const void *hit = memchr(p, '\n', static_cast<size_t>(end - p));
        const unsigned char *lf = static_cast<const unsigned char *>(hit);
        size_t n = static_cast<size_t>((lf ? lf : end) - p);
        if (n && fwrite(p, 1, n, out) != n)
            return false;
        if (!lf)
            break;
        if (putc_unlocked('\r', out) == EOF)
            return false;
        if (endline == 0 && putc_unlocked('\n', out) == EOF)
            return false;
        p = lf + 1;
    }
    return true;
}

static void HelpText(FILE *out, const char *prog) {
    fprintf(out, "%s: file1 file2 ...\n", prog);
    fputs("Utility to expand tabs and ensure consistent line ends\n"
          "options for gapline vers: 14th December 1998\n"
          "  -t8             set tabs to 8 (default is 4)\n"
          "  -crlf           set line ends to CRLF (default)\n"
          "  -unix or -lf    set line ends to LF (Unix)\n"
          "  -cr             set line ends to CR (Macs)\n"
          "  -tabs           preserve tabs, e.g. for Makefile\n"
          "  -help or -h     display this help message\n"
          "\nNote this utility doesn't map spaces to tabs!\n",
          out);
}

static void CantWrite(const char *prog, const char *path) {
    fprintf(stderr, "%s - can't open \"%s\" for writing\n", prog, path);
    writeFailed = true;
}

// A result that was opened but not written in full (a full disk, a closed pipe).
static void WriteError(const char *prog, const char *what) {
    fprintf(stderr, "%s: can't write %s\n", prog, what);
    writeFailed = true;
}

static void WriteErrorOnFile(const char *prog, const char *path) {
    size_t size = strlen(path) + 3;
    char *quoted = static_cast<char *>(MemAlloc(size));
    snprintf(quoted, size, "\"%s\"", path);
    WriteError(prog, quoted);
    MemFree(quoted);
}

// Writes the result for a named file. A regular file is never truncated in place: the text
// goes to a temporary file beside it (beside the link's target when the name is a symbolic
// link, so that the link stays), which takes the original's owner where allowed and its
// permission bits, and replaces the original by rename only once every byte was written and
// the file closed cleanly. On any failure the temporary file is removed and the original is
// left as it was. Anything that is not a regular file (a device, say) is simply opened for
// writing, since renaming over it would replace the device itself.
static void WriteBack(const char *prog, const char *path, const Stream *s, const struct stat *st) {
    if (!S_ISREG(st->st_mode)) {
        FILE *out = fopen(path, "wb");
        if (!out) {
            CantWrite(prog, path);
            return;
        }
        bool ok = WriteFile(s, out) && fflush(out) == 0;
        if (fclose(out) != 0 || !ok)
            WriteErrorOnFile(prog, path);
        return;
    }

    char *resolved = realpath(path, nullptr);
    const char *target = resolved ? resolved : path;
    const char *slash = strrchr(target, '/');
    size_t dirlen = slash ? static_cast<size_t>(slash - target) + 1 : 0;  // keeps the '/'
    const char *base = slash ? slash + 1 : target;
    size_t size = dirlen + 1 + strlen(base) + sizeof ".XXXXXX";
    char *temp = static_cast<char *>(MemAlloc(size));
    snprintf(temp, size, "%.*s.%s.XXXXXX", static_cast<int>(dirlen), target, base);

    // A file its user may not write stays refused, as it would be if it were opened for writing.
    bool ok = false;
    bool opened = false;
    int fd = access(target, W_OK) == 0 ? mkstemp(temp) : -1;
    if (fd >= 0) {
        // Root keeps the owner and group; anyone else cannot give a file away, which is fine.
        if (fchown(fd, st->st_uid, st->st_gid) != 0) {
            // not root: the new file stays the caller's own
        }
        FILE *out = nullptr;
        if (fchmod(fd, st->st_mode & 07777) == 0)
            out = fdopen(fd, "wb");
        if (out) {
            opened = true;
            ok = WriteFile(s, out) && fflush(out) == 0;
            if (fclose(out) != 0)
                ok = false;
        } else {
            close(fd);
        }
        if (ok && rename(temp, target) != 0)
            ok = false;
        if (!ok)
            unlink(temp);
    }
    if (!ok && opened)
        WriteErrorOnFile(prog, path);
    else if (!ok)
        CantWrite(prog, path);
    MemFree(temp);
    free(resolved);  // realpath's result comes from malloc
}

// Converts one file in place, or standard input to standard output when path is null.
static void ProcessFile(const char *prog, const char *path) {
    FILE *in = path ? fopen(path, "rb") : stdin;
    const char *label = path ? path : "stdin";
    if (!in) {
        fprintf(stderr, "%s - can't open \"%s\" for reading\n", prog, label);
        return;
    }
    Stream *s = ReadFile(in);
    // A read that failed half-way (a directory, an I/O error) must not replace the file with
    // the part that was read: it is reported like an input that could not be opened.
    bool failed = ferror(in) != 0;
    struct stat st;
    if (path && fstat(fileno(in), &st) != 0)
        failed = true;
    if (path)
        fclose(in);
    if (failed) {
        fprintf(stderr, "%s - can't open \"%s\" for reading\n", prog, label);
    } else if (path) {
        WriteBack(prog, path, s, &st);
    } else {
        bool ok = WriteFile(s, stdout);
        if (fflush(stdout) != 0 || ferror(stdout) || !ok)
            WriteError(prog, "standard output");
        clearerr(stdout);
    }
    FreeStream(s);
}

// A tab may be at most this many columns wide; a larger tab size would let each tab of
// the input become gigabytes of spaces.
static const int MaxTabSize = 100;

// Reads the digits after "-t" (sw is the whole switch, for the message). A tab size above
// MaxTabSize is reported as a bad value and the tab size stays what it was; one below 1
// (as in -t0) is taken as 1, since the tab size divides the column: each tab then becomes
// one space, or, kept, moves one column.
static int ParseTabSize(const char *prog, const char *sw, int current) {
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

static bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int main(int argc, char **argv) {
    const char *prog = argc > 0 && argv[0] ? argv[0] : "gapline";
    // rest counts the arguments not yet consumed, the program name's slot included; next is
    // the first of them after that slot.
    int rest = argc;
    char **next = argv + 1;
    while (rest > 0) {
        if (rest > 1 && next[0][0] == '-') {
            const char *sw = next[0];
            if (strcmp(sw, "-help") == 0 || strcmp(sw, "--help") == 0 || sw[1] == 'h') {
                HelpText(stdout, prog);
                fflush(stdout);
                return 1;
            }
            if (sw[1] == 't' && IsDigit(sw[2]))
                tabsize = ParseTabSize(prog, sw, tabsize);
            else if (strcmp(sw, "-unix") == 0 || strcmp(sw, "-lf") == 0)
                endline = 1;
            else if (strcmp(sw, "-crlf") == 0)
                endline = 0;
            else if (strcmp(sw, "-cf") == 0)
                endline = 2;
            else if (strcmp(sw, "-tabs") == 0)
                tabs = 1;
            // anything else, "-cr" among them, is ignored without a word
            --rest;
            ++next;
            continue;
        }
        // A file name, or, once the arguments are used up, standard input: so switches that
        // end the command line make standard input be processed with them in force.
        ProcessFile(prog, rest > 1 ? next[0] : nullptr);
        --rest;
        ++next;
        if (rest <= 1)
            break;
    }
    return writeFailed ? 2 : 0;
}
