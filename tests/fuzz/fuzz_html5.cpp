// libFuzzer target: the HTML5 mode. The first byte picks a set of options, the other bytes
// are the document, processed from a file in a scratch folder.
//
// With --html5 yes -utf8 the output is also read again with the same options, and a page
// that the HTML5 rules read without a single parse error must come back byte for byte: its
// tree is one the HTML syntax can write, and the text written from it must build it again.
// A page with errors may build a tree the syntax cannot write (a p inside a p by the
// adoption agency, a form in a form, anything after a plaintext start tag, a script whose
// text ends inside "<!--<script>"), so its output is only held to this when that output is
// itself read without errors: then the output of the output must be the same again.
#include "fuzz_support.h"

#include <fstream>
#include <iterator>

namespace {

// Each set ends up as the arguments between the program name and the input file; the
// report goes to an error file so that it is written (and checked) like any other output.
const std::vector<const char *> OptionSets[] = {
    {"--html5", "yes"},
    {"--html5", "yes", "--show-tree", "yes"},
    {"--fragment", "td"},
    {"--fragment", "svg svg"},
    {"--html5", "yes", "-utf8"},
    {"--html5", "yes", "--report-format", "json"},
    // The printers and the clean-ups of the HTML5 tree.
    {"--html5", "yes", "-i", "-wrap", "30", "--indent-attributes", "yes", "--break-before-br", "yes"},
    {"--html5", "yes", "-asxhtml", "-i", "-wrap", "30"},
    {"--html5", "yes", "-o", "-u", "--uppercase-attributes", "yes", "-b", "-ascii"},
    {"--html5", "yes", "-c", "--drop-font-tags", "yes", "--logical-emphasis", "yes", "--word-2000", "yes"},
};
constexpr size_t RereadSet = 4;

std::string ReadFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        abort();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the set on input.html, written back in place (-m), and answers the exit status:
// 0 for a page read without a parse error, 2 when nothing was written.
int WriteBack(const std::vector<const char *> &set)
{
    std::vector<const char *> args{"zelno", "-q", "-f", "errors.txt", "-m"};
    args.insert(args.end(), set.begin(), set.end());
    args.push_back("input.html");
    return fuzz::RunZelno(args);
}

void Differ(const char *what, const std::string &a, const std::string &b)
{
    fprintf(stderr, "%s\n--- first\n%s\n--- then\n%s\n", what, a.c_str(), b.c_str());
    abort();
}

void CheckReread(const std::vector<const char *> &set)
{
    int first = WriteBack(set);
    if (first == 2)
        return;
    std::string once = ReadFile("input.html");
    int second = WriteBack(set);
    if (second == 2)
        Differ("the HTML5 output is refused when read again", once, once);
    std::string twice = ReadFile("input.html");
    if (first == 0 && once != twice)
        Differ("a page read without errors is written otherwise when its output is read again", once, twice);
    if (second == 0 && once != twice) {
        // The output was read without errors: its own output must stay.
        if (WriteBack(set) == 2)
            Differ("the HTML5 output is refused when read again", twice, twice);
        std::string thrice = ReadFile("input.html");
        if (thrice != twice)
            Differ("an output read without errors is written otherwise when read again", twice, thrice);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int back = fuzz::EnterScratch();
    size_t pick = data[0] % (sizeof OptionSets / sizeof OptionSets[0]);
    const auto &set = OptionSets[pick];
    fuzz::WriteFile("input.html", data + 1, size - 1);
    if (pick == RereadSet) {
        CheckReread(set);
    } else {
        std::vector<const char *> args{"zelno", "-f", "errors.txt"};
        args.insert(args.end(), set.begin(), set.end());
        args.push_back("input.html");
        fuzz::RunZelno(args);
    }
    fuzz::LeaveScratch(back);
    return 0;
}
