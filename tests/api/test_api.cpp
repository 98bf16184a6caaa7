// The C interface as a caller sees it: options by name, repairs from memory and from files,
// the result's status, output, report and messages, and agreement with the program zelno.
#include "api_support.h"

#include <pthread.h>

namespace {

// A page every option of the table below changes something in: a long paragraph to wrap,
// nested blocks to indent, a repeated attribute, a UTF-8 letter, a tab before a stray end
// tag (whose column the tab size moves).
const std::string OptionsPage = "<title>Options</title>\n"
                                "<p class=a class=b>Words enough to be wrapped at twenty columns, caf\xc3\xa9.\n"
                                "<div><p>inside</div>\n"
                                "<p>\t</i>x\n";

// One row names an option, a value that must be accepted and must change the repair of
// OptionsPage, and a value that must be refused. A good value with no visible effect on that page
// fails the test, so a new row may need the page extended too.
struct SettingCase {
    const char *name, *good, *bad;
};

// The three wrap rows cover a word, an empty string and a negative number. The tab-size row sits
// on either side of the upper limit: 100 is taken, 101 is refused.
const SettingCase SettingCases[] = {
    {"wrap", "20", "abc"},
    {"wrap", "20", ""},
    {"wrap", "20", "-3"},
    {"indent", "yes", "maybe"},
    {"uppercase-tags", "yes", "sometimes"},
    {"tab-size", "100", "101"},
    {"char-encoding", "utf8", "klingon"},
    {"repeated-attributes", "keep-first", "keep-middle"},
    {"report-format", "json", "xml"},
};

// Four repairs of one page are compared for each row: with null options, with fresh options, after
// the good value and after the bad one. Comparing whole outcomes means the test needs no way to
// read a setting back.
TEST(Options, AGoodValueTakesEffectAndARefusedOneLeavesIt)
{
    const Outcome defaults = RepairText(nullptr, OptionsPage);
    for (const SettingCase &c : SettingCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.good + " then \"" + c.bad + "\"");
        OptionsPtr opt(zelno_options_new());
        ASSERT_TRUE(opt);
        // A new options object must act exactly like passing null, otherwise the later comparison
        // with the defaults would prove nothing about the one option being set.
        EXPECT_EQ(RepairText(opt.get(), OptionsPage), defaults);

        ASSERT_EQ(zelno_options_set(opt.get(), c.name, c.good), 0) << zelno_options_error(opt.get());
        EXPECT_STREQ(zelno_options_error(opt.get()), "");
        const Outcome set = RepairText(opt.get(), OptionsPage);
        // Without this check, a setter that answered 0 and ignored the value would pass.
        EXPECT_NE(set, defaults);

        EXPECT_EQ(zelno_options_set(opt.get(), c.name, c.bad), -1);
        EXPECT_NE(strstr(zelno_options_error(opt.get()), c.name), nullptr) << zelno_options_error(opt.get());
        // The comparison is with the outcome under the good value, not the defaults, so a refusal
        // that reset the option would be caught as well as one that stored the bad value.
        EXPECT_EQ(RepairText(opt.get(), OptionsPage), set);

        // The next success clears the reason.
        EXPECT_EQ(zelno_options_set(opt.get(), c.name, c.good), 0);
        EXPECT_STREQ(zelno_options_error(opt.get()), "");
    }
}

TEST(Options, UnknownNamesAndMissingArgumentsAreRefused)
{
    // Starting from wrap 20 instead of the defaults lets the last comparison notice a refused call
    // that clears what was set before.
    OptionsPtr opt = MakeOptions({{"wrap", "20"}});
    const Outcome before = RepairText(opt.get(), OptionsPage);
    // "wrapp" and " wrap" are near misses: names must match exactly, with no prefix matching and
    // no trimming of spaces.
    for (const char *name : {"no-such-option", "wrapp", "", " wrap"}) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        EXPECT_EQ(zelno_options_set(opt.get(), name, "yes"), -1);
        EXPECT_STRNE(zelno_options_error(opt.get()), "");
        // strstr finds an empty string in any text, so for the empty name this check would pass
        // whatever the message said.
        if (*name) {
            EXPECT_NE(strstr(zelno_options_error(opt.get()), name), nullptr) << zelno_options_error(opt.get());
        }
    }
    EXPECT_EQ(zelno_options_set(opt.get(), nullptr, "20"), -1);
    EXPECT_STRNE(zelno_options_error(opt.get()), "");
    EXPECT_EQ(zelno_options_set(opt.get(), "wrap", nullptr), -1);
    EXPECT_STRNE(zelno_options_error(opt.get()), "");
    EXPECT_EQ(RepairText(opt.get(), OptionsPage), before);
}

TEST(Options, ASettingsFileReadsAsTheSameSettingsByName)
{
    ScratchFile conf("wrap: 20\nuppercase-tags: yes\nindent: auto\n", "zelno.conf");
    OptionsPtr loaded(zelno_options_new());
    ASSERT_EQ(zelno_options_load(loaded.get(), conf.path.c_str()), 0) << zelno_options_error(loaded.get());
    EXPECT_STREQ(zelno_options_error(loaded.get()), "");
    // The same three settings made by name serve as the expected result, so the test needs no
    // stored output.
    OptionsPtr named = MakeOptions({{"wrap", "20"}, {"uppercase-tags", "yes"}, {"indent", "auto"}});
    const Outcome fromFile = RepairText(loaded.get(), OptionsPage);
    EXPECT_EQ(fromFile, RepairText(named.get(), OptionsPage));
    // If both ways of setting were ignored, the two outcomes above would still be equal; differing
    // from the defaults shows that the settings took effect.
    EXPECT_NE(fromFile, RepairText(nullptr, OptionsPage));

    // A file that is not there changes nothing and says which file it was.
    const std::string missing = conf.dir + "/missing.conf";
    EXPECT_EQ(zelno_options_load(loaded.get(), missing.c_str()), -1);
    EXPECT_NE(strstr(zelno_options_error(loaded.get()), missing.c_str()), nullptr)
        << zelno_options_error(loaded.get());
    EXPECT_EQ(RepairText(loaded.get(), OptionsPage), fromFile);
}

TEST(Repair, EmptyInputIsTheEmptyFile)
{
    ScratchFile empty("");
    // The program's run on an empty file is the reference. Its path is also passed as the
    // document's name below, because the report mentions the name and would differ otherwise.
    const ProgramRun program = RunProgram(empty.path, {});
    // The cast gives both elements the same type, which the braced list needs to deduce one. A
    // null pointer with length 0 must count as empty input, just like "".
    for (const char *data : {"", (const char *)nullptr}) {
        SCOPED_TRACE(data ? "\"\"" : "null");
        Outcome o = Take(zelno_repair(nullptr, data, 0, empty.path.c_str()));
        EXPECT_EQ(o.status, program.status);
        EXPECT_EQ(o.output, program.out);
        EXPECT_EQ(WithoutBuildTime(o.report), WithoutBuildTime(program.err));
        EXPECT_TRUE(o.messages.empty());
    }
}

TEST(Repair, StatusFollowsTheWorstMessage)
{
    struct Case {
        const char *what, *page;
        int status;
    } cases[] = {
        {"clean", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<title>t</title>\n<p>fine</p>\n", 0},
        {"warnings", "<title>t</title>\n<p>a <b>bold\n", 1},
        {"an error", "<title>t</title>\n<p>a <bogus>b</bogus>\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = RepairText(nullptr, c.page);
        EXPECT_EQ(o.status, c.status);
        size_t warnings = 0, errors = 0;
        for (const Msg &m : o.messages) {
            // Each comparison adds 0 or 1. Messages of severity info go into neither count, so
            // they must not affect the status.
            warnings += m.severity == ZELNO_WARNING;
            errors += m.severity == ZELNO_ERROR;
        }
        EXPECT_EQ(o.warnings, warnings);
        EXPECT_EQ(o.errors, errors);
        // This line and the next tie the status to the counts in both directions. For the clean
        // page both left sides are false, which forces errors to 0 and then warnings to 0 as well.
        EXPECT_EQ(c.status == 2, errors > 0);
        EXPECT_EQ(c.status == 1, errors == 0 && warnings > 0);
        // A document with errors is printed only when forced.
        EXPECT_EQ(o.output.empty(), c.status == 2);
        OptionsPtr force = MakeOptions({{"force-output", "yes"}});
        Outcome forced = RepairText(force.get(), c.page);
        EXPECT_EQ(forced.status, c.status);
        // Forcing the output may change what is printed, but not the status or the messages.
        EXPECT_EQ(forced.messages, o.messages);
        EXPECT_NE(forced.output.find("<body>"), std::string::npos);
        // Below status 2 the page was printed without force, so forcing must make no difference.
        // At status 2 the unforced output is empty and there is nothing to compare.
        if (c.status < 2) {
            EXPECT_EQ(forced.output, o.output);
        }
    }
}

TEST(Repair, TheDocumentIsNamedInTheReport)
{
    const std::string page = "<title>t</title>\n<p>a <b>bold\n";
    // A document given a null name is reported as "input".
    EXPECT_NE(RepairText(nullptr, page, nullptr).report.find("Parsing \"input\""), std::string::npos);
    Outcome named = RepairText(nullptr, page, "shop/hours.html");
    EXPECT_NE(named.report.find("Parsing \"shop/hours.html\""), std::string::npos) << named.report;
    EXPECT_NE(named.report.find("shop/hours.html: Doctype given"), std::string::npos) << named.report;
}

TEST(Repair, AFileIsRepairedAsItsBytesAre)
{
    const std::string page = ReadFile(ZELNO_SOURCE_DIR "/examples/demo.html");
    OptionsPtr opt = MakeOptions({{"indent", "auto"}});
    const char *path = ZELNO_SOURCE_DIR "/examples/demo.html";
    // The path is passed along with the bytes so that both reports name the document alike; the
    // whole outcomes can then be compared.
    EXPECT_EQ(Take(zelno_repair_file(opt.get(), path)), RepairText(opt.get(), page, path));
}

TEST(Repair, AMissingFileIsAnError)
{
    // Only the scratch folder is wanted here: a name inside it that was never created is sure to
    // be missing.
    ScratchFile dir("");
    const std::string missing = dir.dir + "/not-there.html";
    Outcome o = Take(zelno_repair_file(nullptr, missing.c_str()));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.errors, 1u);
    EXPECT_EQ(o.warnings, 0u);
    EXPECT_EQ(o.output, "");
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].code, "cannot-open");
    EXPECT_EQ(o.messages[0].severity, ZELNO_ERROR);
    EXPECT_EQ(o.messages[0].line, 0u);
    EXPECT_NE(o.messages[0].text, "");
}

// The lines of a text.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still kept. "a\nb" gives "a" and "b", while "a\n" gives
        // just "a", because start then equals the size and the loop ends.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The position may be at most the length of s, since compare throws beyond that. A prefix longer
// than what remains simply does not match.
bool StartsWith(const std::string &s, size_t at, const char *prefix)
{
    return s.compare(at, strlen(prefix), prefix) == 0;
}

// The report's lines that carry a severity: "line L column C - Warning: words", or without
// the position for a message about the whole document.
std::vector<std::string> ReportedMessages(const std::string &report)
{
    std::vector<std::string> found;
    for (const std::string &l : Lines(report)) {
        // Index at which the severity word should begin; it stays 0 for a line without a position.
        size_t words = 0;
        if (StartsWith(l, 0, "line ")) {
            size_t dash = l.find(" - ");
            if (dash == std::string::npos || l.find(" column ") > dash)
                continue;
            words = dash + 3;
        }
        if (StartsWith(l, words, "Warning: ") || StartsWith(l, words, "Error: "))
            found.push_back(l);
    }
    return found;
}

// Rebuilds the line that ReportedMessages picks out of the text report. Anything but an error is
// labelled a warning, so callers must leave out info messages first.
std::string AsReportLine(const Msg &m)
{
    std::string s;
    if (m.line)
        s = "line " + std::to_string(m.line) + " column " + std::to_string(m.column) + " - ";
    return s + (m.severity == ZELNO_ERROR ? "Error: " : "Warning: ") + m.text;
}

// (line, column, severity, code) of each message of the program's JSON report, one
// object a line; the codes and severities are plain words, so they need no unescaping.
std::vector<std::string> JsonMessageKeys(const std::string &report)
{
    // Takes the text after the key up to the next comma, quote or brace. The key has to start no
    // later than `to`, which keeps the position fields to those before the severity. A missing key
    // gives an empty string.
    auto word = [](const std::string &l, const char *key, size_t from, size_t to) -> std::string {
        size_t at = l.find(key, from);
        if (at == std::string::npos || at > to)
            return "";
        at += strlen(key);
        size_t end = l.find_first_of(",\"}", at);
        return l.substr(at, end - at);
    };
    std::vector<std::string> keys;
    for (const std::string &l : Lines(report)) {
        size_t severity = l.find(",\"severity\":\"");
        if (!StartsWith(l, 0, "{\"file\":") || severity == std::string::npos)
            continue;
        keys.push_back(word(l, ",\"line\":", 0, severity) + ":" + word(l, ",\"column\":", 0, severity) + " " +
                       word(l, ",\"severity\":\"", 0, l.size()) + " " + word(l, ",\"code\":\"", 0, l.size()));
    }
    return keys;
}

std::string Key(const Msg &m)
{
    // Indexed by the severity itself, so the order of the words must follow the numeric values of
    // the severities.
    static const char *names[] = {"info", "warning", "error"};
    std::string pos = m.line ? std::to_string(m.line) + ":" + std::to_string(m.column) : ":";
    return pos + " " + names[m.severity] + " " + m.code;
}

TEST(Messages, AreTheReportsMessagesAsData)
{
    ScratchFile inline_page("<title>t</title>\n<p>a <b>bold\n<p>x\t<bogus>y</bogus>\n<img src=a.gif>\n");
    std::vector<std::string> pages = {inline_page.path, ZELNO_SOURCE_DIR "/tests/pages/word2000.html",
                                      ZELNO_SOURCE_DIR "/tests/pages/inline-mess.html"};
    for (const std::string &page : pages) {
        SCOPED_TRACE(page);
        Outcome o = Take(zelno_repair_file(nullptr, page.c_str()));
        // Two empty lists would compare equal, so a page without messages would test nothing.
        ASSERT_FALSE(o.messages.empty());
        std::vector<std::string> ours;
        std::vector<std::string> keys;
        for (const Msg &m : o.messages) {
            EXPECT_NE(m.code, "");
            EXPECT_TRUE(m.severity >= ZELNO_INFO && m.severity <= ZELNO_ERROR) << m;
            // ReportedMessages collects warnings and errors alone, so info messages are left out
            // of this list. They stay in the keys, which are compared with the JSON report.
            if (m.severity != ZELNO_INFO)
                ours.push_back(AsReportLine(m));
            keys.push_back(Key(m));
        }
        // Comparing whole vectors checks the order and number of the messages too, not just their
        // presence.
        EXPECT_EQ(ours, ReportedMessages(o.report));
        EXPECT_EQ(keys, JsonMessageKeys(RunProgram(page, {{"report-format", "json"}}).err));
    }
}

TEST(Messages, PositionsCountTabsToTheirStops)
{
    // "<p>" fills columns 1 to 3; the tab goes on to the next stop.
    const std::string page = "<title>t</title>\n<p>\t</i>x\n";
    // Stops lie one column past each multiple of the tab size, and the tab starts at column 4.
    // Size 8 leads to column 9, size 4 to 5, size 1 to 5 and size 100 to 101.
    for (auto [tabs, column] : {std::pair{"8", 9u}, {"4", 5u}, {"1", 5u}, {"100", 101u}}) {
        SCOPED_TRACE(std::string("tab-size ") + tabs);
        OptionsPtr opt = MakeOptions({{"tab-size", tabs}});
        Outcome o = RepairText(opt.get(), page);
        const Msg stray{2, column, ZELNO_WARNING, "discarding-unexpected", "discarding unexpected </i>"};
        EXPECT_NE(std::find(o.messages.begin(), o.messages.end(), stray), o.messages.end())
            << ::testing::PrintToString(o.messages);
    }
}

TEST(Messages, NoneAtOrPastTheEnd)
{
    zelno_result *r = zelno_repair(nullptr, "<p>a <b>bold\n", 13, nullptr);
    ASSERT_TRUE(r);
    size_t n = zelno_result_message_count(r);
    // With a count of 0, n - 1 below would wrap round to the largest size_t.
    ASSERT_GT(n, 0u);
    EXPECT_NE(zelno_result_message(r, n - 1), nullptr);
    EXPECT_EQ(zelno_result_message(r, n), nullptr);
    EXPECT_EQ(zelno_result_message(r, n + 1), nullptr);
    // The largest index catches a bounds test that adds 1 to the index, which would wrap to 0 and
    // let it through.
    EXPECT_EQ(zelno_result_message(r, (size_t)-1), nullptr);
    zelno_result_free(r);

    r = zelno_repair(nullptr, "", 0, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(zelno_result_message_count(r), 0u);
    EXPECT_EQ(zelno_result_message(r, 0), nullptr);
    zelno_result_free(r);
}

// Option sets under which the library and the program must print and report the same.
const Settings ProgramSettings[] = {
    {},
    {{"indent", "auto"}, {"wrap", "40"}, {"clean", "yes"}, {"force-output", "yes"}},
    {{"output-xhtml", "yes"}, {"word-2000", "yes"}, {"char-encoding", "utf8"}, {"force-output", "yes"}},
    {{"uppercase-tags", "yes"}, {"tab-size", "3"}, {"gnu-emacs", "yes"}, {"report-format", "json"}},
    {{"show-body-only", "yes"}, {"numeric-entities", "yes"}, {"report-format", "sarif"}, {"quiet", "yes"}},
};

// The program's text report ends its run, after the last document, with pointers to the
// standards and to the README; the library's report is about the one document.
std::string WithoutClosingAdvice(const std::string &report)
{
    // A report without this sentence comes back whole, so the same call serves the JSON and SARIF
    // settings.
    size_t at = report.find("The HTML 4.01 specification is published at");
    return at == std::string::npos ? report : report.substr(0, at);
}

TEST(Program, PrintsAndReportsWhatTheLibraryDoes)
{
    std::vector<std::string> pages = TestPages();
    pages.push_back(ZELNO_SOURCE_DIR "/examples/demo.html");
    for (const Settings &settings : ProgramSettings) {
        // One options object serves all the pages, while the program starts afresh for each, so a
        // repair that altered its options would show up as a difference on a later page.
        OptionsPtr opt = MakeOptions(settings);
        for (const std::string &page : pages) {
            SCOPED_TRACE(page + " with " + ::testing::PrintToString(settings));
            const ProgramRun program = RunProgram(page, settings);
            Outcome o = Take(zelno_repair_file(opt.get(), page.c_str()));
            EXPECT_EQ(o.status, program.status);
            // Written as EXPECT_TRUE with the two sizes because EXPECT_EQ would print both whole
            // documents on a failure.
            EXPECT_TRUE(o.output == program.out) << o.output.size() << " bytes, the program's " << program.out.size();
            EXPECT_EQ(WithoutBuildTime(o.report), WithoutBuildTime(WithoutClosingAdvice(program.err)));
        }
    }
}

// Standard output and standard error, as files, while `work` runs.
template <typename Work> std::string StandardStreamsDuring(Work work)
{
    // mkstemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/zelno-api-std-XXXXXX";
    int fd = mkstemp(name);
    // Text already buffered must go out before the switch, or it would land in the file and be
    // taken for output of `work`.
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    // Switching the descriptors catches direct writes as well as stdio. Both copies share one file
    // offset, so the two streams follow each other in the file without overwriting.
    dup2(fd, 1);
    dup2(fd, 2);
    work();
    // Flushed while the descriptors still point at the file; later, anything `work` left in the
    // buffers would escape to the real streams and go unnoticed.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(fd);
    std::string said = ReadFile(name);
    unlink(name);
    return said;
}

TEST(Repair, WritesNothingOnTheStandardStreams)
{
    Outcome o;
    // The refused settings, the missing configuration file and the error file in a folder that
    // does not exist are deliberate: each is an occasion on which a library might be tempted to
    // print. Their results are ignored because only the silence matters.
    std::string said = StandardStreamsDuring([&] {
        OptionsPtr opt(zelno_options_new());
        zelno_options_set(opt.get(), "wrap", "abc");
        zelno_options_set(opt.get(), "no-such-option", "1");
        zelno_options_load(opt.get(), "/nonexistent/zelno.conf");
        zelno_options_set(opt.get(), "error-file", "/nonexistent/errors.txt");
        o = Take(zelno_repair(opt.get(), OptionsPage.data(), OptionsPage.size(), "page.html"));
    });
    EXPECT_EQ(said, "");
    // Shows that the repair really ran and had something to say, so the silence above means
    // something.
    EXPECT_FALSE(o.messages.empty());
}

// The program's output file is the program's: a repair with one set answers the document
// as ever and makes no file.
TEST(Repair, TheOutputFileIsNotWritten)
{
    ScratchFile scratch("");
    const std::string target = scratch.dir + "/out.html";
    OptionsPtr opt = MakeOptions({{"output-file", target}});
    const Outcome o = RepairText(opt.get(), OptionsPage);
    EXPECT_EQ(o, RepairText(nullptr, OptionsPage));
    EXPECT_FALSE(o.output.empty());
    // access answers 0 when the path exists, so a nonzero result means no file was made.
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

// ThreadSanitizer keeps a call stack of at most 65,536 frames, which a parse 200,000 levels
// deep goes far past; under it the page is 10,000 levels deep, still far more than the
// small stack below holds.
#if defined(__SANITIZE_THREAD__)
#define ZELNO_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test stands on a line of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() check in the same condition.
#define ZELNO_TEST_TSAN 1
#endif
#endif
#ifdef ZELNO_TEST_TSAN
constexpr int DeepNesting = 10000;
#else
constexpr int DeepNesting = 200000;
#endif

// A page nested 200,000 levels deep, repaired from a thread whose own stack is small: the
// library takes a deep stack of its own for the parse.
TEST(Repair, DeeplyNestedPageOnASmallStack)
{
    constexpr int Depth = DeepNesting;
    std::string page = "<title>deep</title>\n";
    for (int i = 0; i < Depth; i++)
        page += "<div>";
    page += "x";
    for (int i = 0; i < Depth; i++)
        page += "</div>";
    page += "\n";

    // Carries the input to the thread and the outcome back. The page is borrowed, and the outcome
    // is read only after the join, so no lock is needed.
    struct Work {
        const std::string *page;
        Outcome outcome;
    } work{&page, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB for 200,000 levels is little more than one byte a level, so a parse that recursed on
    // this stack could not finish.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *p) -> void * {
                      Work *w = (Work *)p;
                      zelno_result *r = zelno_repair(nullptr, w->page->data(), w->page->size(), "deep.html");
                      // A null result leaves the output empty, and the tag counts at the end then
                      // fail on the test's own thread.
                      if (!r)
                          return nullptr;
                      // Taken apart here, off the test's thread: EXPECTs stay on the test's.
                      size_t size;
                      const char *out = zelno_result_output(r, &size);
                      // The bytes are copied out before zelno_result_free, since the outcome has
                      // to outlive the result.
                      w->outcome.output.assign(out, size);
                      w->outcome.status = zelno_result_status(r);
                      zelno_result_free(r);
                      return nullptr;
                  },
                  &work),
              0);
    pthread_attr_destroy(&attr);
    // The join must come before the outcome is read, and before `work` and the page, which the
    // thread uses through pointers, go out of scope.
    pthread_join(thread, nullptr);

    EXPECT_EQ(work.outcome.status, 0);
    size_t opened = 0, closed = 0;
    // Each search resumes just past the last match, 5 characters for "<div>" and 6 for "</div>"
    // below. Neither tag contains the other, so the two counts stay separate.
    for (size_t at = 0; (at = work.outcome.output.find("<div>", at)) != std::string::npos; at += 5)
        opened++;
    for (size_t at = 0; (at = work.outcome.output.find("</div>", at)) != std::string::npos; at += 6)
        closed++;
    EXPECT_EQ(opened, (size_t)Depth);
    EXPECT_EQ(closed, (size_t)Depth);
}

} // namespace
