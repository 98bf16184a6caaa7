// driver.cpp - the run: the argument walk, the document pipeline (decode, parse, repair,
// clean, report, print), safe replacement of written-back files, and the exit status.
#include "zelno.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// The run: the settings that persist from one document to the next, where the report
// goes, the totals and what failed. One record per call of ZelnoMain.
struct Run {
    const char *prog;
    Options *opt;
    FILE *errout = stderr;
    char *errlabel = nullptr; // the name the error file was opened under, or "stderr"
    int totalwarnings = 0;
    int totalerrors = 0;
    int classCounter = 1; // generated class names go on numbering across the documents
    // Set when an output could not be written (the write-back, a slide file, standard
    // output, the error file) or an input could not be opened or read; the run then ends
    // with status 2.
    bool writeFailed = false;
    bool readFailed = false;
    // The last document's tree and lexer are left to the exit rather than taken apart
    // block by block (main sets it; builds that watch for leaks free everything).
    bool leaveLastDocument = false;
    FILE *(*open)(const char *path, const char *mode) = fopen;
    Report report; // the messages, kept for the SARIF log
    // The library's road: the document comes from `source` (named `label` in messages)
    // and goes into `output` instead of standard output.
    FILE *source = nullptr;
    std::string *output = nullptr;
    // The files the walk will read (from argv, before it starts), or standard input when
    // it names none; an error file that is one of them stops the run (`stopped`, status 2).
    std::vector<const char *> inputs;
    bool readsStdin = false;
    bool stopped = false;
};

// The new contents are written to a temporary file beside the original, which takes the
// original's owner and group where the process may give them (root may, anyone else keeps
// at least the group when a member of it) and its permission bits, and is renamed over it
// only when every byte was written and the file closed without error; on any failure the
// original is left as it was. A path the user named that is a symbolic link has its target
// replaced, not the link; a name zelno chose (a slide's) is used as it stands, so a link
// planted there is itself replaced by the new file and whatever it points to is never
// touched. Only a regular file is ever replaced: a device or a FIFO would become a plain
// file under the rename, so such a path is refused, as is a file whose permission bits do
// not let the user write it (MayWrite). A path that does not exist yet is created with the mode the umask allows.
// The chain of open replacements is the process's, not a run's: FatalError, which may be
// called from anywhere, removes their temporary files on the way out, and so does the
// handler of SIGINT, SIGTERM and SIGHUP that the program's run installs (SignalsCaught).
// The handler only walks the chain and unlinks: the chain and each record's temporary name
// change only while those signals are held back on the run's thread (SignalsHeld), and the
// handler runs on that thread, so it never sees a half-made change.
static SafeReplace *openReplaces = nullptr;

namespace {

constexpr int CaughtSignals[] = {SIGHUP, SIGINT, SIGTERM};

sigset_t CaughtSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CaughtSignals)
        sigaddset(&set, sig);
    return set;
}

// Holds the caught signals back on this thread for as long as it lives.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set = CaughtSet();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t old_;
};

// The thread of the program's run while its handler is installed.
pthread_t runThread;
volatile sig_atomic_t runCatching = 0;

// Removes every temporary file still open and ends the process as the signal would have:
// the default action is put back and the signal raised again, to be delivered once the
// handler returns. A signal that reaches another thread of the process (a host's) is passed
// on to the run's thread, where the chain is consistent. Async-signal-safe calls only.
void OnSignal(int sig)
{
    int saved = errno;
    if (runCatching && !pthread_equal(pthread_self(), runThread) && pthread_kill(runThread, sig) == 0) {
        errno = saved;
        return;
    }
    for (SafeReplace *sr = openReplaces; sr; sr = sr->nextOpen)
        unlink(sr->tmppath);
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

// The program's run catches SIGINT, SIGTERM and SIGHUP for as long as it lasts, on its own
// thread, and puts back at its end what was there before; a signal ignored from the start
// (nohup leaves SIGHUP so, a background job SIGINT) stays ignored. The library's repairs
// install nothing: a host process owns its signals.
class SignalsCaught {
public:
    SignalsCaught()
    {
        sigset_t set = CaughtSet();
        pthread_sigmask(SIG_BLOCK, &set, &entryMask_);
        runThread = pthread_self();
        runCatching = 1;
        sigset_t during = entryMask_;
        for (size_t i = 0; i < std::size(CaughtSignals); ++i) {
            int sig = CaughtSignals[i];
            installed_[i] = false;
            if (sigaction(sig, nullptr, &old_[i]) != 0 ||
                (!(old_[i].sa_flags & SA_SIGINFO) && old_[i].sa_handler == SIG_IGN))
                continue;
            struct sigaction sa {};
            sa.sa_handler = OnSignal;
            sa.sa_mask = set;
            sa.sa_flags = SA_RESTART;
            installed_[i] = sigaction(sig, &sa, nullptr) == 0;
            if (installed_[i])
                sigdelset(&during, sig);
        }
        pthread_sigmask(SIG_SETMASK, &during, nullptr);
    }
    ~SignalsCaught()
    {
        sigset_t set = CaughtSet();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        for (size_t i = 0; i < std::size(CaughtSignals); ++i)
            if (installed_[i])
                sigaction(CaughtSignals[i], &old_[i], nullptr);
        runCatching = 0;
        // A signal that came in the meantime waits for the old mask, and the old action.
        pthread_sigmask(SIG_SETMASK, &entryMask_, nullptr);
    }
    SignalsCaught(const SignalsCaught &) = delete;
    SignalsCaught &operator=(const SignalsCaught &) = delete;

private:
    sigset_t entryMask_;
    struct sigaction old_[std::size(CaughtSignals)];
    bool installed_[std::size(CaughtSignals)];
};

// Whether the effective user may write a file of this mode and owner, from its permission
// bits alone: the owner's bit for the owner, the group's for a member of the file's group,
// the others' for everyone else. Root counts as the owner: access() would let root write
// anything, but a file its owner made read-only (0444) stays unchanged for every user.
// (An access control list that grants more than the bits is not looked at.)
bool MayWrite(const struct stat &st)
{
    uid_t uid = geteuid();
    if (uid == 0 || uid == st.st_uid)
        return (st.st_mode & S_IWUSR) != 0;
    bool member = getegid() == st.st_gid;
    if (!member) {
        int n = getgroups(0, nullptr);
        if (n > 0) {
            std::vector<gid_t> groups((size_t)n);
            n = getgroups(n, groups.data());
            for (int i = 0; i < n && !member; ++i)
                member = groups[(size_t)i] == st.st_gid;
        }
    }
    return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

} // namespace

static std::string ResolvedName(const char *path);

static void ForgetOpenReplace(SafeReplace *sr)
{
    for (SafeReplace **p = &openReplaces; *p; p = &(*p)->nextOpen)
        if (*p == sr) {
            *p = sr->nextOpen;
            break;
        }
    sr->nextOpen = nullptr;
}

bool SafeReplaceOpen(SafeReplace *sr, const char *path, bool followLink)
{
    sr->stream = nullptr;
    sr->tmppath = nullptr;
    sr->nextOpen = nullptr;
    char *real = followLink ? realpath(path, nullptr) : nullptr;
    // A user-named path that does not resolve (an output file not made yet, or a link to
    // one) is created where opening it would create it. case: io/output-file-link
    sr->path = wstrdup(real ? real : followLink ? ResolvedName(path).c_str() : path);
    free(real);

    // A link under a name zelno chose counts as no file: it is replaced by a new one.
    struct stat st;
    bool exists = (followLink ? stat(sr->path, &st) : lstat(sr->path, &st)) == 0;
    if (exists && !followLink && S_ISLNK(st.st_mode))
        exists = false;
    else if (exists ? (!S_ISREG(st.st_mode) || !MayWrite(st)) : errno != ENOENT) {
        SafeReplaceAbandon(sr);
        return false;
    }

    const char *slash = strrchr(sr->path, '/');
    int dirlen = slash ? (int)(slash - sr->path) + 1 : 0;
    const char *base = sr->path + dirlen;
    sr->tmppath = (char *)MemAlloc((size_t)dirlen + strlen(base) + 10);
    memcpy(sr->tmppath, sr->path, (size_t)dirlen);
    sprintf(sr->tmppath + dirlen, ".%s.XXXXXX", base);

    int fd;
    {
        // The file and its place in the chain come together, as far as a signal can tell.
        SignalsHeld held;
        fd = mkstemp(sr->tmppath);
        if (fd >= 0) {
            sr->nextOpen = openReplaces;
            openReplaces = sr;
        }
    }
    if (fd < 0) {
        SafeReplaceAbandon(sr);
        return false;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        // Owner and group first: a change of owner clears the set-id bits set after it.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, (uid_t)-1, st.st_gid) != 0) {
            // neither may be given away: the new file stays the caller's own
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || !(sr->stream = fdopen(fd, "w"))) {
        close(fd);
        {
            SignalsHeld held;
            unlink(sr->tmppath);
            ForgetOpenReplace(sr);
        }
        SafeReplaceAbandon(sr);
        return false;
    }
    setvbuf(sr->stream, nullptr, _IONBF, 0); // the sink writes whole blocks
    return true;
}

bool SafeReplaceCommit(SafeReplace *sr)
{
    bool ok = sr->stream != nullptr;
    if (ok) {
        ok = fflush(sr->stream) == 0 && !ferror(sr->stream);
        ok = (fclose(sr->stream) == 0) && ok;
        sr->stream = nullptr;
        SignalsHeld held;
        ok = ok && rename(sr->tmppath, sr->path) == 0;
        if (!ok)
            unlink(sr->tmppath);
        ForgetOpenReplace(sr);
    }
    SafeReplaceAbandon(sr);
    return ok;
}

void SafeReplaceAbandon(SafeReplace *sr)
{
    if (sr->stream) {
        fclose(sr->stream);
        sr->stream = nullptr;
        SignalsHeld held;
        unlink(sr->tmppath);
        ForgetOpenReplace(sr);
    }
    MemFree(sr->path);
    MemFree(sr->tmppath);
    sr->path = sr->tmppath = nullptr;
}

void RemoveTemporaryFiles()
{
    while (SafeReplace *sr = openReplaces) {
        if (!sr->stream) { // closed, but neither renamed nor removed yet
            unlink(sr->tmppath);
            ForgetOpenReplace(sr);
        }
        SafeReplaceAbandon(sr);
    }
}

void WriteBackFailed(const char *prog, const char *path)
{
    fprintf(stderr, "%s: can't write \"%s\"; it is left unchanged\n", prog, path);
}

// Pushes out what a stream holds and answers whether every write to it succeeded; the
// error is cleared, so that each failure is reported once.
static bool StreamWritten(FILE *fp)
{
    bool ok = fflush(fp) == 0 && !ferror(fp);
    clearerr(fp);
    return ok;
}

// Standard output after a document (or a help text) was written to it.
static void CheckStandardOutput(Run *run)
{
    if (!StreamWritten(stdout)) {
        fprintf(stderr, "%s: can't write standard output\n", run->prog);
        run->writeFailed = true;
    }
}

// Closes the error file (nothing happens while the report goes to standard error, whose
// failures cannot be reported anywhere and only set the exit status).
static void CloseErrorFile(Run *run)
{
    if (run->errout == stderr) {
        if (!StreamWritten(stderr))
            run->writeFailed = true;
        return;
    }
    bool ok = StreamWritten(run->errout);
    if (fclose(run->errout) != 0 || !ok) {
        fprintf(stderr, "%s: can't write \"%s\"\n", run->prog, run->errlabel);
        run->writeFailed = true;
    }
    run->errout = stderr;
}

// The name a path that does not exist yet will be created under: the folders on the way
// resolved, and a link that points nowhere yet followed, as opening it for writing would.
static std::string ResolvedName(const char *path)
{
    std::string p = path;
    char target[PATH_MAX];
    for (int hops = 0; hops < 40; ++hops) {
        ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
        if (n < 0)
            break;
        target[n] = '\0';
        size_t slash = p.rfind('/');
        p = target[0] == '/' || slash == std::string::npos ? std::string(target) : p.substr(0, slash + 1) + target;
    }
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    char *real = realpath(dir.c_str(), nullptr);
    if (!real)
        return p;
    std::string name = real;
    free(real);
    if (name.back() != '/')
        name += '/';
    return name + (slash == std::string::npos ? p : p.substr(slash + 1));
}

// Whether an error file would be one of the files the run reads: opened for writing, it
// would be emptied before it is read (or after -m rewrote it); an output file would take
// the place of a page still to be read, or of the page itself. The same file is the same
// device and inode; a name that does not exist yet matches an input that does not exist
// either under the same resolved name (opening the error file would make the input).
static bool IsInputOfRun(const Run *run, const char *errfile)
{
    struct stat es, is;
    bool exists = stat(errfile, &es) == 0;
    auto same = [&es](const struct stat &st) { return st.st_dev == es.st_dev && st.st_ino == es.st_ino; };
    if (exists && run->readsStdin && fstat(STDIN_FILENO, &is) == 0 && same(is))
        return true;
    std::string name = exists ? std::string() : ResolvedName(errfile);
    for (const char *input : run->inputs) {
        if (stat(input, &is) == 0) {
            if (exists && same(is))
                return true;
        } else if (!exists && errno == ENOENT && ResolvedName(input) == name) {
            return true;
        }
    }
    return false;
}

static void ErrorFileIsInput(const char *prog, const char *errfile)
{
    zelno_out(stderr, "%s: can't use \"%s\" as the error file: it is an input of this run\n", prog, errfile);
}

// The output file in force, or null (an empty name sets none).
static const char *OutputFile(const Options *opt) { return opt->outfile && *opt->outfile ? opt->outfile : nullptr; }

static void OutputFileRefused(const char *prog, const char *outfile, const char *why)
{
    zelno_out(stderr, "%s: can't use \"%s\" as the output file: %s\n", prog, outfile, why);
}

constexpr const char *OutputFileIsInput = "it is an input of this run";
constexpr const char *OutputFileTakesOne = "it takes one document, and another follows";

// A message about a document as a whole (no position), in a machine format: written as
// it comes for JSON, kept for SARIF.
static void DocumentMessage(Report *report, FILE *errout, const char *file, const char *code, const char *text)
{
    Message m;
    m.severity = SeverityError;
    m.code = code;
    m.text = text;
    m.file = file;
    if (report->format == ReportJson) {
        std::string line;
        AppendJsonMessage(&line, m);
        WriteBytes(errout, line.data(), line.size());
    }
    if (report->format == ReportSarif || report->keep)
        report->messages.push_back(std::move(m));
}

// The JSON report's line for a document: its counts and its status.
static void DocumentSummary(FILE *errout, const char *file, uint warnings, uint errors, int status)
{
    std::string line = "{\"file\":";
    AppendJsonString(&line, file);
    line += ",\"warnings\":" + std::to_string(warnings) + ",\"errors\":" + std::to_string(errors) +
            ",\"status\":" + std::to_string(status) + "}\n";
    WriteBytes(errout, line.data(), line.size());
}

static bool CheckIntegrity(Node *root)
{
    if (CheckNodeIntegrity(root))
        return true;
    fprintf(stderr, "\nPanic - tree has lost its integrity\n");
    RemoveTemporaryFiles();
    exit(1);
}

// A document nested deeper than the parser goes (MaxParserDepth levels) is only partly
// parsed: it is refused with a message, counted as an error, and nothing is written for
// it, not even with force-output.
static bool RefuseTooDeep(Lexer *lexer, const char *label)
{
    if (!lexer->parserDepthExceeded)
        return false;
    char text[128];
    snprintf(text, sizeof text, "elements are nested more than %u levels deep; the document is not processed",
             MaxParserDepth);
    if (lexer->opt.ReportFormat == ReportText)
        zelno_out(lexer->errout, "%s: %s\n", label, text);
    else
        DocumentMessage(lexer->report, lexer->errout, label, "too-deep", text);
    ++lexer->errors;
    return true;
}

// The road of one document: decode, parse and repair, clean up, fix the DOCTYPE,
// report, print, advise. `file` is null for standard input; `last` tells that no
// document follows in this run. The document works on its own copy of the run's
// settings, made once the settings they imply are in place.
static void ProcessDocument(Run *run, const char *file, bool last)
{
    Options *runopt = run->opt;
    const char *prog = run->prog;
    FlushReport(run->errout); // before an error file, which may be the same place, takes over
    AdjustConfig(runopt);

    // The output file holds one document in place of standard output. Before this
    // document is read, the run stops (status 2) when another document follows it, when
    // -m or -slides would write the document elsewhere, or when the file is one the run
    // reads (the command line's were looked at before the walk; these come from -config).
    // case: io/output-file-with-write-back
    if (const char *outfile = OutputFile(runopt)) {
        const char *why = !last ? OutputFileTakesOne
                          : runopt->writeback ? "-m writes the document back in its place"
                          : runopt->BurstSlides ? "-slides writes the document as slide files"
                          : IsInputOfRun(run, outfile) ? OutputFileIsInput
                          : nullptr;
        if (why) {
            OutputFileRefused(prog, outfile, why);
            run->stopped = true;
            return;
        }
    }

    if (runopt->errfile && wstrcmp(runopt->errfile, run->errlabel) != 0) {
        // The error files the command line names were looked at before the walk; one that
        // a settings file named with -config sets is first met here.
        // case: driver/error-file-input-config
        if (IsInputOfRun(run, runopt->errfile)) {
            ErrorFileIsInput(prog, runopt->errfile);
            run->stopped = true;
            return;
        }
        CloseErrorFile(run);
        FILE *fp = fopen(runopt->errfile, "w");
        MemFree(run->errlabel);
        if (fp) {
            run->errout = fp;
            run->errlabel = wstrdup(runopt->errfile);
        } else {
            run->errout = stderr;
            run->errlabel = wstrdup("stderr");
        }
    }
    FILE *errout = run->errout;
    run->report.format = runopt->ReportFormat;
    const bool textReport = runopt->ReportFormat == ReportText;
    const bool failedBefore = run->readFailed || run->writeFailed;

    const char *label = file ? file : "stdin";
    FILE *input;
    if (run->source) {
        input = run->source;
    } else if (file) {
        // A directory opens, but reading it fails: it is refused here like a missing file.
        struct stat st;
        input = run->open(file, "r");
        if (input && fileno(input) >= 0 && fstat(fileno(input), &st) == 0 && S_ISDIR(st.st_mode)) {
            fclose(input);
            input = nullptr;
        }
        if (!input) {
            if (textReport) {
                UnknownFile(errout, prog, file);
            } else {
                DocumentMessage(&run->report, errout, label, "cannot-open", "can't open file");
                if (runopt->ReportFormat == ReportJson)
                    DocumentSummary(errout, label, 0, 0, 2);
            }
            run->readFailed = true;
            return;
        }
    } else
        input = stdin;

    InputSource *in = OpenInput(input, runopt);
    Lexer *lexer = NewLexer(runopt, in);
    Options *opt = &lexer->opt;
    struct stat inputStat;
    if (fstat(fileno(input), &inputStat) == 0 && S_ISREG(inputStat.st_mode) && inputStat.st_size > 0)
        ReserveBuffer(lexer, (uint64_t)inputStat.st_size + 1);
    lexer->errout = errout;
    lexer->filename = label;
    lexer->classCounter = &run->classCounter;
    lexer->report = &run->report;
    in->lexer = lexer;

    if (!opt->Quiet && textReport)
        HelloMessage(errout, release_date, label);
    if (!file)
        FlushReport(errout); // someone typing the page sees the banner first

    // The HTML5 rules read the page when it asks for them (html5 auto and a DOCTYPE of
    // today's pages, or a fragment) or the user does; XML is always read as XML.
    bool fragment = opt->fragment && *opt->fragment;
    bool html5 = false;
    bool refused = false;
    if (!opt->XmlTags && opt->Html5Mode != Html5No) {
        int len = 0;
        const unsigned char *start = opt->Html5Mode == Html5Auto && !fragment ? PeekStart(in, &len) : nullptr;
        html5 = opt->Html5Mode == Html5Yes || fragment ||
                (start && !Wants2001Printer(opt) && DeclaresHtml5(start, len));
    }

    // Without an encoding named by the user the document's own declaration decides; an
    // encoding that only its own bytes can express is written back in that encoding. The
    // HTML5 mode decides by its own rules (ParseHtml5Document), and this detection would
    // warn of an encoding they may not read the page in. case: html5/encoding-unreadable
    if (!opt->InputEncodingChosen && !html5 && DetectEncoding(in) &&
        !(DecodingEncoding(in) && opt->OutputEncodingChosen))
        opt->outCharEncoding = WriteBackEncoding(in);
    // A legacy encoding the user named is decoded here; the HTML5 mode decodes its own.
    if (opt->InputEncodingChosen && !html5)
        BeginDecoding(in, in->encoding);

    if (fragment && !html5) {
        const char *why = "a fragment is read by the HTML5 rules only, which --html5 no and -xml turn off";
        if (textReport)
            zelno_out(errout, "%s: %s\n", label, why);
        else
            DocumentMessage(&run->report, errout, label, "mode-refused", why);
        ++lexer->errors;
        refused = true;
    }

    bool bomSeen = false;
    if (in->encoding == UTF8 && !html5 && !refused) {
        int c = ReadChar(in);
        if (c == 0xFEFF)
            bomSeen = !DecodingEncoding(in); // UTF-16's mark is not kept in the UTF-8 written
        else
            UngetChar(c, in);
    }

    Node *root;
    Html5Page *html5Page = nullptr; // the HTML5 mode's tree, printed from below
    std::string treeText;           // show-tree in the 2001 mode
    int html5Encoding = opt->outCharEncoding;
    if (refused) {
        root = NewNode();
    } else if (html5) {
        root = NewNode(); // the 2001 steps below have no tree to work on
        int len = 0;
        const unsigned char *start = PeekStart(in, &len);
        bomSeen = start && len >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF;
        bool nonAscii = false;
        int readAs = UTF8;
        html5Page = ParseHtml5Document(lexer, in, &readAs, &nonAscii);
        if (!opt->ShowTree) // the tree is shown as the parser built it
            CleanHtml5Page(lexer, html5Page);
        html5Encoding = opt->ShowTree ? UTF8 : Html5OutputEncoding(opt, readAs, nonAscii);
        if (!opt->ShowTree)
            DeclareHtml5OutputEncoding(html5Page, html5Encoding);
    } else if (opt->XmlTags) {
        root = ParseXMLDocument(lexer);
        CheckIntegrity(root);
        refused = RefuseTooDeep(lexer, label);
    } else {
        root = ParseDocument(lexer);
        CheckIntegrity(root);
        refused = RefuseTooDeep(lexer, label);
    }
    if (opt->ShowTree && !html5 && !refused)
        treeText = DumpTree2001(lexer, root);
    if (!opt->XmlTags && !refused && !html5) {
        NestedEmphasis(lexer, root);
        List2BQ(lexer, root);
        BQ2Div(lexer, root);
        if (opt->LogicalEmphasis)
            EmFromI(lexer, root);
        if (opt->Word2000 && IsWord2000(lexer, root)) {
            DropSections(lexer, root);
            CleanWord2000(lexer, root);
        }
        if (opt->MakeClean || opt->DropFontTags)
            CleanTree(lexer, root);
        CheckIntegrity(root);
        if (root->firstChild) {
            if (opt->xHTML)
                SetXHTMLDocType(lexer, root);
            else
                FixDocType(lexer, root);
            if (opt->ZelnoMark)
                AddGenerator(lexer, root);
        }
        // An XML reader takes bytes without a declaration for UTF-8: output in a legacy
        // encoding or in ISO-2022-JP (a meta may have chosen it) always has one.
        // case: encoding/iso2022-meta-xhtml-declared
        if (opt->XmlOut && (opt->XmlPi || IsLegacyEncoding(opt->outCharEncoding) ||
                            opt->outCharEncoding == ISO2022))
            FixXmlDecl(lexer, root);
        if (!opt->Quiet && root->firstChild && textReport)
            ReportVersion(errout, lexer, label, FindDocType(root));
        else if (root->firstChild && !textReport)
            HTMLVersionName(lexer); // finding the version may report a DOCTYPE mismatch
    }
    if (!refused && !html5) {
        // XML read and written in a legacy encoding has a declaration that says so, too.
        if (opt->XmlTags && opt->XmlOut && (IsLegacyEncoding(opt->outCharEncoding) || opt->outCharEncoding == ISO2022))
            FixXmlDecl(lexer, root);
        NameOutputEncoding(lexer, root);
    }

    // A read that failed part-way leaves a document that is only the part read: it is
    // reported, and neither written nor put in place of its file.
    bool unread = ferror(input) != 0;
    if (unread) {
        if (textReport)
            UnreadableFile(errout, prog, label);
        else
            DocumentMessage(&run->report, errout, label, "cannot-read", "can't read file");
        run->readFailed = true;
        clearerr(input);
    }

    // The stream is closed now; the record itself stays until the summary, which
    // still reads its input encoding.
    if (input != stdin && input != run->source)
        fclose(input);
    in->file = nullptr;
    run->totalwarnings += (int)lexer->warnings;
    run->totalerrors += (int)lexer->errors;

    if (!opt->Quiet && textReport)
        ReportNumWarnings(errout, lexer);
    if (lexer->errors > 0 && !opt->ForceOutput && textReport)
        NeedsAuthorIntervention(errout);

    if (!opt->OnlyErrors && !refused && !unread && (lexer->errors == 0 || opt->ForceOutput)) {
        if (opt->BurstSlides) {
            int slides = 0; // none: the page has no body to burst
            if (html5) {
                // Each slide is an HTML5 document of its own (html5/slides.cpp), printed as
                // the page would be, a byte-order mark included.
                slides = CountHtml5Slides(html5Page);
            } else {
                Node *doctype = FindDocType(root);
                if (doctype)
                    DiscardElement(lexer, doctype);
                // Every slide carries a div with onclick, center and br clear, which only the
                // transitional versions allow: the new DOCTYPE must not claim an earlier or a
                // stricter version just because the page's own content would fit it.
                // case: slides/doctype-transitional
                ConstrainVersion(lexer, VersionHtml40Loose);
                lexer->versions |= VersionHtml40Loose;
                if (opt->xHTML)
                    SetXHTMLDocType(lexer, root);
                else
                    FixDocType(lexer, root);
                if (Node *body = FindBody(lexer, root))
                    slides = CountSlides(lexer, body);
            }
            if (slides > 0) {
                if (textReport)
                    ReportNumberOfSlides(errout, slides);
                bool bom = opt->OutputBOM || (bomSeen && opt->SmartBOM);
                if (!(html5 ? CreateHtml5Slides(html5Page, opt, html5Encoding, bom, prog)
                            : CreateSlides(lexer, root, prog))) {
                    FlushReport(errout);
                    run->writeFailed = true;
                }
            } else if (textReport) {
                MissingBody(errout);
            } else {
                DocumentMessage(&run->report, errout, label, "missing-body",
                                "Can't create slides - document is missing a body element.");
            }
        } else {
            SafeReplace sr{};
            bool replacing = false;
            FILE *stream = stdout;
            FlushReport(errout);
            // The output file, like write-back, is written beside its place and renamed
            // there when whole; it is never both (see above). One that cannot be written
            // is left as it was, and nothing goes to standard output in its stead.
            const char *outfile = OutputFile(opt);
            const char *target = opt->writeback && file ? file : outfile;
            if (target) {
                replacing = SafeReplaceOpen(&sr, target);
                if (replacing)
                    stream = sr.stream;
                else { // write-back's result goes to standard output instead
                    WriteBackFailed(prog, target);
                    FlushReport(errout);
                    run->writeFailed = true;
                }
            }
            if (!outfile || replacing) { // case: io/output-file-unwritable
                Printer printer;
                InitPrinter(&printer, lexer, OutputSink{opt->outCharEncoding, Iso2022Ascii, stream});
                if (run->output && !replacing) {
                    printer.sink.stream = nullptr;
                    printer.sink.memory = run->output;
                }
                if (html5)
                    printer.sink.encoding = html5Encoding;
                if (opt->OutputBOM || (bomSeen && opt->SmartBOM))
                    outBOM(&printer.sink);
                if (html5)
                    WriteHtml5Page(&printer.sink, html5Page, opt);
                else if (opt->ShowTree)
                    SinkWrite(&printer.sink, treeText.data(), treeText.size());
                else if (opt->XmlOut && !opt->xHTML)
                    PPrintXMLTree(&printer, 0, 0, lexer, root);
                else if (opt->BodyOnly)
                    PrintBody(&printer, lexer, root);
                else
                    PPrintTree(&printer, 0, 0, lexer, root);
                // The HTML5 text is the document as it stands: a line end after </html> would
                // be text of the body for the next reader.
                if (!html5 && !opt->ShowTree)
                    PFlushLine(&printer, 0);
                FreePrinter(&printer);
                if (replacing && !SafeReplaceCommit(&sr)) {
                    WriteBackFailed(prog, target);
                    FlushReport(errout);
                    run->writeFailed = true;
                }
                if (!replacing && !run->output)
                    CheckStandardOutput(run);
            }
        }
    }

    FreeHtml5Page(html5Page);
    if (!opt->Quiet && textReport)
        ErrorSummary(lexer);
    if (runopt->ReportFormat == ReportJson) {
        bool failed = (run->readFailed || run->writeFailed) && !failedBefore;
        int status = lexer->errors || failed ? 2 : lexer->warnings ? 1 : 0;
        DocumentSummary(errout, label, lexer->warnings, lexer->errors, status);
    }
    if (!(last && run->leaveLastDocument)) {
        // Every anchor points into this document: letting them go at once spares the
        // tree's ids being looked up one by one as their elements are freed.
        FreeAnchors(lexer);
        FreeNode(lexer, root);
        FreeLexer(lexer);
    }
    FreeInput(in);
}

// The value of "-wrap", read as scanf's "%d" would (leading white space and a sign),
// saturating instead of overflowing; false when there is no number.
static bool ReadWrapValue(const char *s, int *result)
{
    errno = 0;
    char *end;
    long v = strtol(s, &end, 10);
    if (end == s)
        return false;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *result = (int)v;
    return true;
}

// The end of a run: the report and standard output are checked, the settings let go,
// and the status is the run's.
static int EndRun(Run *run)
{
    CheckStandardOutput(run);
    CloseErrorFile(run);
    MemFree(run->errlabel);
    FreeOptions(run->opt);
    if (run->totalerrors != 0 || run->writeFailed || run->readFailed || run->stopped)
        return 2;
    if (run->totalwarnings != 0)
        return 1;
    return 0;
}

// What the walk below will meet, found before it starts: the files it will read (and
// whether it reads standard input: when no file follows its last switches), and each
// error file that a document will open, as far as the command line and the settings read
// so far (HTML_ZELNO's) tell, and for each document the output file in force ("" for
// none). It takes the switches as the walk does: the same words take a value, a switch
// that ends the run ends the scan, and "--name value" takes its value when the walk's
// ParseConfig would (asked here of a scratch copy, quietly).
static void ScanArguments(int argc, char **argv, const Options *opt, Run *run, std::vector<std::string> *errorFiles,
                          std::vector<std::string> *outputFiles)
{
    // A document opens the error file in force unless it is the one already open ("stderr"
    // at first, which therefore names standard error), as ProcessDocument does.
    std::string errfile = opt->errfile ? opt->errfile : "";
    std::string label = "stderr";
    std::string outfile = opt->outfile ? opt->outfile : "";
    auto document = [&] {
        if (!errfile.empty() && errfile != label) {
            errorFiles->push_back(errfile);
            label = errfile;
        }
        outputFiles->push_back(outfile);
    };
    Options scratch;
    bool scratchMade = false;
    bool afterFile = false;
    int i = 1;
    bool switchesEnded = false;
    for (; i < argc; ++i) {
        if (argv[i][0] != '-' || switchesEnded) {
            run->inputs.push_back(argv[i]);
            document();
            afterFile = true;
            continue;
        }
        if (strcmp(argv[i], "--") == 0) { // every later argument is a file
            switchesEnded = true;
            afterFile = false;
            continue;
        }
        afterFile = false;
        const char *arg = argv[i] + 1;
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto is = [arg](const char *word) { return wstrcasecmp(arg, word) == 0; };
        if (is("help") || is("-help") || is("h") || arg[0] == '?' || is("help-config") || is("-help-config") ||
            is("show-config") || is("-show-config") || is("version") || is("-version") || is("v"))
            break;
        if (is("file") || is("-file") || is("f")) {
            if (value) {
                errfile = value;
                ++i;
            }
        } else if (is("config") || is("wrap") || is("-wrap") || is("w")) {
            if (value)
                ++i;
        } else if (arg[0] == '-') {
            if (!scratchMade) {
                InitOptions(&scratch);
                scratchMade = true;
            }
            if (ParseConfig(&scratch, arg + 1, value, nullptr, true)) {
                ++i;
                if (scratch.errfile) {
                    errfile = scratch.errfile;
                    MemFree(scratch.errfile);
                    scratch.errfile = nullptr;
                }
                if (scratch.outfile) {
                    outfile = scratch.outfile;
                    MemFree(scratch.outfile);
                    scratch.outfile = nullptr;
                }
            }
        }
    }
    if (i >= argc && !afterFile) {
        run->readsStdin = true;
        document();
    }
    if (scratchMade)
        FreeOptions(&scratch);
}

int ZelnoMain(int argc, char **argv, const ZelnoHooks *hooks)
{
    SignalsCaught caught;
    Run runRecord;
    Run *run = &runRecord;
    if (hooks) {
        if (hooks->open)
            run->open = hooks->open;
        run->leaveLastDocument = hooks->leaveLastDocument;
    }
    Options options;
    InitOptions(&options);
    run->opt = &options;
    Options *opt = run->opt;
    if (const char *cfg = getenv("HTML_ZELNO"))
        ParseConfigFile(opt, cfg);

    run->prog = argv[0] ? argv[0] : "zelno";
    run->errlabel = wstrdup("stderr");

    // An error file that is also an input would be emptied before it is read: refused
    // before anything is read or written. (One set by a -config file is met later, when
    // the walk reads that file: ProcessDocument refuses it.) case: driver/error-file-is-input
    std::vector<std::string> errorFiles, outputFiles;
    ScanArguments(argc, argv, opt, run, &errorFiles, &outputFiles);
    for (const std::string &errfile : errorFiles)
        if (IsInputOfRun(run, errfile.c_str())) {
            ErrorFileIsInput(run->prog, errfile.c_str());
            run->stopped = true;
            return EndRun(run);
        }
    // So is an output file that one of the inputs or a later document would meet.
    // case: io/output-file-is-input, io/output-file-several-documents
    for (size_t i = 0; i < outputFiles.size(); ++i) {
        const char *outfile = outputFiles[i].c_str();
        const char *why = !*outfile ? nullptr
                          : i + 1 < outputFiles.size() ? OutputFileTakesOne
                          : IsInputOfRun(run, outfile) ? OutputFileIsInput
                          : nullptr;
        if (why) {
            OutputFileRefused(run->prog, outfile, why);
            run->stopped = true;
            return EndRun(run);
        }
    }

    // The help and version switches end the run; a text that could not be written ends it
    // with status 2.
    auto endAfterSwitch = [run] {
        CheckStandardOutput(run);
        CloseErrorFile(run);
        MemFree(run->errlabel);
        FreeOptions(run->opt);
        return run->writeFailed || run->readFailed ? 2 : 0;
    };

    // "--" ends the switches: every later argument is a file, even one that begins with
    // "-"; "--" last reads standard input, as a switch last does.
    bool switchesEnded = false;
    while (argc > 0) {
        if (argc > 1 && !switchesEnded && strcmp(argv[1], "--") == 0) {
            switchesEnded = true;
            --argc;
            ++argv;
            continue;
        }
        if (argc > 1 && argv[1][0] == '-' && !switchesEnded) {
            const char *arg = argv[1] + 1;
            const char *value = argc > 2 ? argv[2] : nullptr;
            auto is = [arg](const char *word) { return wstrcasecmp(arg, word) == 0; };
            int used = 1;

            if (is("xml"))
                opt->XmlTags = 1;
            else if (is("asxml") || is("asxhtml"))
                opt->xHTML = 1;
            else if (is("ashtml"))
                opt->HtmlOut = 1;
            else if (is("indent"))
                opt->IndentContent = opt->SmartIndent = 1;
            else if (is("omit"))
                opt->HideEndTags = 1;
            else if (is("upper"))
                opt->UpperCaseTags = 1;
            else if (is("clean"))
                opt->MakeClean = 1;
            else if (is("bare"))
                opt->MakeBare = 1;
            else if (is("raw"))
                AdjustCharEncoding(opt, RAW);
            else if (is("ascii"))
                AdjustCharEncoding(opt, ASCII);
            else if (is("latin1"))
                AdjustCharEncoding(opt, LATIN1);
            else if (is("utf8"))
                AdjustCharEncoding(opt, UTF8);
            else if (is("iso2022"))
                AdjustCharEncoding(opt, ISO2022);
            else if (is("mac"))
                AdjustCharEncoding(opt, MACROMAN);
            else if (is("win1252"))
                AdjustCharEncoding(opt, WIN1252);
            else if (is("numeric"))
                opt->NumEntities = 1;
            else if (is("modify") || is("change") || is("update"))
                opt->writeback = 1;
            else if (is("errors"))
                opt->OnlyErrors = 1;
            else if (is("quiet"))
                opt->Quiet = 1;
            else if (is("slides"))
                opt->BurstSlides = 1;
            // "--help", "--help-config" and "--show-config" are taken as users type them,
            // like "--version"; case: driver/help-double-dash
            else if (is("help") || is("-help") || is("h") || arg[0] == '?') {
                HelpText(stdout, run->prog);
                return endAfterSwitch();
            } else if (is("help-config") || is("-help-config")) {
                PrintConfigOptions(stdout, opt, 0);
                return endAfterSwitch();
            } else if (is("show-config") || is("-show-config")) {
                AdjustConfig(opt);
                PrintConfigOptions(run->errout, opt, 1);
                return endAfterSwitch();
            } else if (is("config")) {
                if (value) {
                    ParseConfigFile(opt, value);
                    used = 2;
                }
            } else if (is("file") || is("-file") || is("f")) {
                if (value) {
                    MemFree(opt->errfile);
                    opt->errfile = wstrdup(value);
                    used = 2;
                }
            } else if (is("wrap") || is("-wrap") || is("w")) {
                if (value) {
                    ReadWrapValue(value, &opt->wraplen);
                    opt->WrapChosen = true;
                    used = 2;
                }
            } else if (is("version") || is("-version") || is("v")) {
                ShowVersion(run->errout);
                return endAfterSwitch();
            } else if (arg[0] == '-') {
                if (ParseConfig(opt, arg + 1, value))
                    used = 2;
            } else {
                for (const char *s = arg; *s; ++s) {
                    switch (*s) {
                    case 'i': opt->IndentContent = opt->SmartIndent = 1; break;
                    case 'o': opt->HideEndTags = 1; break;
                    case 'u': opt->UpperCaseTags = 1; break;
                    case 'c': opt->MakeClean = 1; break;
                    case 'b': opt->MakeBare = 1; break;
                    case 'n': opt->NumEntities = 1; break;
                    case 'm': opt->writeback = 1; break;
                    case 'e': opt->OnlyErrors = 1; break;
                    case 'q': opt->Quiet = 1; break;
                    default: UnknownOption(stderr, *s); break;
                    }
                }
            }
            argc -= used;
            argv += used;
            continue;
        }

        ProcessDocument(run, argc > 1 ? argv[1] : nullptr, argc <= 2);
        --argc;
        ++argv;
        if (argc <= 1 || run->stopped)
            break;
    }

    if (run->totalwarnings + run->totalerrors != 0 && !opt->Quiet && opt->ReportFormat == ReportText)
        GeneralInfo(run->errout);
    if (opt->ReportFormat == ReportSarif)
        WriteSarifLog(run->errout, run->report.messages);
    return EndRun(run);
}

// The library's road for one document: from a stream, with a copy of the caller's
// settings and a dictionary of its own (a document may add to it), so that documents
// repaired at the same time share nothing that changes. Files are written only where the
// caller's settings name them... except that write-back, slides, the error file and the
// output file are the program's: the output and the report go to the result instead.
int RepairStream(const Options *given, FILE *input, const char *label, RepairResult *result)
{
    Run runRecord;
    Run *run = &runRecord;
    Options options = *given; // the strings are borrowed
    options.tags = CopyTagTable(given->tags);
    options.errfile = nullptr;
    options.outfile = nullptr;
    options.writeback = 0;
    options.BurstSlides = 0;
    run->opt = &options;
    run->prog = "zelno";
    run->errlabel = wstrdup("stderr");
    run->source = input;
    run->output = &result->output;
    run->report.keep = true;
    char *reportText = nullptr;
    size_t reportSize = 0;
    FILE *report = open_memstream(&reportText, &reportSize);
    if (!report)
        FatalError("Out of memory!");
    run->errout = report;
    ProcessDocument(run, label, true);
    if (options.ReportFormat == ReportSarif)
        WriteSarifLog(report, run->report.messages);
    fclose(report);
    result->report.assign(reportText ? reportText : "", reportSize);
    free(reportText);
    MemFree(run->errlabel);
    FreeTagTable(options.tags);
    result->messages = std::move(run->report.messages);
    result->warnings = run->totalwarnings;
    result->errors = run->totalerrors;
    if (run->totalerrors != 0 || run->readFailed || run->writeFailed)
        return 2;
    return run->totalwarnings != 0 ? 1 : 0;
}
