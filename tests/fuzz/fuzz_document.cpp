// libFuzzer target: the whole document pipeline. The first byte picks a set of options,
// the other bytes are the document, processed from a file in a scratch folder. Then the
// same document is printed as XHTML ("-asxhtml -n", through its errors too) and as XML
// ("-xml"), and each output must be well-formed XML (wellformed.h), except where noted.
#include "fuzz_support.h"
#include "wellformed.h"

#include <algorithm>
#include <string_view>

namespace {

// Each set ends up as the arguments between the program name and the input file; the
// report goes to an error file so that it is written (and checked) like any other output.
const std::vector<const char *> OptionSets[] = {
    {"-xml"},
    {"-asxhtml"},
    {"-c"},
    {"--word-2000", "yes", "-c"},
    {"-utf8"},
    {"-raw"},
    {"-iso2022"},
    {"-mac"},
    {"-win1252"},
    {"-i", "--wrap", "20"},
    {"-b"},
    {"--literal-attributes", "yes", "--indent-attributes", "yes", "-i"},
    {"--hide-endtags", "yes"},
    {"-slides"},
    {"-m", "-i", "-asxhtml", "--force-output", "yes"},
    {"-xml", "-i", "--indent-cdata", "yes", "--wrap", "30"},
    {"-n", "--quote-marks", "yes", "--ascii-chars", "yes", "-latin1"},
    {"--show-body-only", "yes", "--drop-empty-paras", "yes", "--enclose-text", "yes",
     "--enclose-block-text", "yes", "--logical-emphasis", "yes"},
};

// Standard output of one run, which goes to a file for it.
std::string OutputOf(const std::vector<const char *> &args)
{
    fflush(stdout);
    int saved = dup(1);
    int fd = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (saved < 0 || fd < 0 || dup2(fd, 1) < 0)
        abort();
    close(fd);
    fuzz::RunZelno(args);
    fflush(stdout);
    if (dup2(saved, 1) < 0)
        abort();
    close(saved);
    return fuzz::ReadFile("stdout.txt");
}

// The XHTML and XML output of the document. The exceptions, which are limits of the
// program rather than faults:
//  - a page whose declared encoding zelno does not read: its bytes pass through unchanged
//    and only the page says what they are, which an XML reader does not look at;
//  - the sections of a server template, copied as they are for the server to fill in
//    (the checker skips them);
//  - a document with no element at all (no content, or only declarations): nothing is
//    printed but what it holds, which makes no XML document;
//  - XML output of an input with several elements at the top level, or none: each one is
//    kept (the output is a sequence of elements); and XML output with a DOCTYPE, whose
//    text is written as it was read (the tokenizer takes "<!D..." for one).
void CheckXmlOutputs()
{
    struct Mode {
        std::vector<const char *> args;
        bool xml;
    };
    const Mode modes[] = {
        {{"-asxhtml", "-n", "--force-output", "yes"}, false},
        {{"-xml"}, true},
    };
    for (const Mode &mode : modes) {
        std::vector<const char *> args{"zelno", "-q", "-f", "oracle.txt"};
        args.insert(args.end(), mode.args.begin(), mode.args.end());
        args.push_back("input.html");
        std::string out = OutputOf(args);
        if (out.empty() || fuzz::WithoutElements(out))
            continue; // not printed (errors, nested too deep), or no element to print
        if (fuzz::ReadFile("oracle.txt").find("its bytes are passed through unchanged") != std::string::npos)
            continue;
        if (mode.xml && out.find("<!DOCTYPE") != std::string::npos)
            continue;
        std::string fault = fuzz::CheckWellFormed(out, !mode.xml);
        if (!fault.empty()) {
            fprintf(stderr, "%s output is not well-formed: %s\n", mode.args[0], fault.c_str());
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int back = fuzz::EnterScratch();
    const auto &set = OptionSets[data[0] % (sizeof OptionSets / sizeof OptionSets[0])];
    fuzz::WriteFile("input.html", data + 1, size - 1);

    std::vector<const char *> args{"zelno", "-f", "errors.txt"};
    args.insert(args.end(), set.begin(), set.end());
    args.push_back("input.html");
    fuzz::RunZelno(args);
    if (std::find(set.begin(), set.end(), std::string_view("-m")) == set.end())
        CheckXmlOutputs(); // (-m rewrites the input)
    fuzz::LeaveScratch(back);
    return 0;
}
