// libFuzzer target: the whole document pipeline. The first byte picks a set of options,
// the other bytes are the document, processed from a file in a scratch folder.
#include "fuzz_support.h"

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
    fuzz::LeaveScratch(back);
    return 0;
}
