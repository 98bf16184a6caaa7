// encoding_suite.cpp - runs the html5lib encoding tests (encoding/*.dat: tests1.dat,
// tests2.dat, test-yahoo-jp.dat; not the scripted/ or chardet/ folders) and compares the
// encoding a page is read in with the case's "#encoding", letters in any case. That
// encoding is the one the HTML5 mode settles on when the user names none: the byte-order
// mark, else the prescan of the first 1024 bytes, else windows-1252 (the default here);
// then, unless a mark decided, the first meta element of the parsed page that declares
// an encoding, as the tree builder's "change the encoding" would (a meta past the first
// 1024 bytes is found so).
//
//   encoding_suite [--verbose] SUITE_DIR KNOWN_FAILURES
//
// A case is named "file | index" (index from 0 in the file). KNOWN_FAILURES lists the
// cases expected to fail, one per line as "file | index | reason" ('#' starts a comment).
// The run fails on a failure that is not listed, on a listed case that passes and on a
// listed case the suite does not have. Exit code 77 (skipped) when SUITE_DIR does not exist.
#include "html5/prescan.h"
#include "html5/treebuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string data;
    std::string encoding;
};

std::string ReadFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The cases of one file: a "#data" line, the data's lines up to a "#encoding" line (the
// line end before "#encoding" is not part of the data), then the encoding's line.
bool ReadCases(const std::string &text, std::vector<Case> *cases, std::string *problem)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].empty()) {
            ++i;
            continue;
        }
        if (lines[i] != "#data") {
            *problem = "line " + std::to_string(i + 1) + ": expected #data";
            return false;
        }
        Case c;
        bool first = true;
        for (++i; i < lines.size() && lines[i] != "#encoding"; ++i) {
            if (!first)
                c.data.push_back('\n');
            c.data += lines[i];
            first = false;
        }
        if (i + 1 >= lines.size() || lines[i + 1].empty()) {
            *problem = "line " + std::to_string(i + 1) + ": a case without #encoding";
            return false;
        }
        c.encoding = lines[i + 1];
        i += 2;
        cases->push_back(std::move(c));
    }
    return true;
}

// "file | index | reason" lines, by "file | index".
bool ReadKnown(const std::string &path, std::map<std::string, std::string> *known)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t a = line.find(" | "), b = a == std::string::npos ? a : line.find(" | ", a + 3);
        if (b == std::string::npos) {
            std::fprintf(stderr, "%s: a line needs file | index | reason: %s\n", path.c_str(), line.c_str());
            return false;
        }
        (*known)[line.substr(0, b)] = line.substr(b + 3);
    }
    return true;
}

// The page's text for the parser: the bytes when they are UTF-8, else each byte as the
// character of its value (the suite's pages hold markup in ASCII only).
std::string Text(const std::string &bytes)
{
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = (unsigned char)bytes[i];
        size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > bytes.size())
            break;
        size_t k = 1;
        while (k < n && ((unsigned char)bytes[i + k] & 0xC0) == 0x80)
            ++k;
        if (k < n)
            break;
        i += n;
    }
    if (i == bytes.size())
        return bytes;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back((char)b);
        } else {
            out.push_back((char)(0xC0 | b >> 6));
            out.push_back((char)(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string_view EncodingOf(const std::string &page)
{
    html5::Determined d = html5::DetermineEncoding({(const unsigned char *)page.data(), page.size()});
    std::string_view encoding = d.encoding.empty() ? "windows-1252" : d.encoding;
    if (d.from == html5::Determined::From::Bom)
        return encoding;
    html5::Document doc;
    html5::ParseDocument(&doc, Text(page), 1, nullptr);
    std::string_view declared = html5::EncodingDeclaredInTree(doc.root);
    return declared.empty() ? encoding : declared;
}

bool SameName(const std::string &a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bool verbose = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "--verbose")
            verbose = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: encoding_suite [--verbose] SUITE_DIR KNOWN_FAILURES\n");
        return 2;
    }
    std::filesystem::path dir = args[0];
    if (!std::filesystem::is_directory(dir)) {
        std::printf("SKIPPED: no encoding tests at %s\n", dir.string().c_str());
        return 77;
    }
    std::map<std::string, std::string> known;
    if (!ReadKnown(args[1], &known))
        return 2;

    const char *const files[] = {"tests1.dat", "tests2.dat", "test-yahoo-jp.dat"};
    int total = 0, passed = 0, knownFailed = 0, bad = 0;
    std::set<std::string> seen;
    for (const char *file : files) {
        std::filesystem::path path = dir / file;
        if (!std::filesystem::is_regular_file(path)) {
            std::fprintf(stderr, "%s: not in %s\n", file, dir.string().c_str());
            return 2;
        }
        std::vector<Case> cases;
        std::string problem;
        if (!ReadCases(ReadFile(path), &cases, &problem)) {
            std::fprintf(stderr, "%s: %s\n", file, problem.c_str());
            return 2;
        }
        int filePassed = 0;
        for (size_t index = 0; index < cases.size(); index++) {
            const Case &c = cases[index];
            std::string key = std::string(file) + " | " + std::to_string(index);
            seen.insert(key);
            std::string_view got = EncodingOf(c.data);
            bool ok = SameName(c.encoding, got);
            bool listed = known.count(key) > 0;
            total++;
            if (ok) {
                passed++;
                filePassed++;
            }
            if (ok && listed) {
                std::printf("NOW PASSES (take it off the known failures): %s\n", key.c_str());
                bad++;
            } else if (!ok && listed) {
                knownFailed++;
            } else if (!ok) {
                bad++;
                std::printf("FAIL %s: expected %s, got %.*s\n", key.c_str(), c.encoding.c_str(), (int)got.size(),
                            got.data());
                if (verbose)
                    std::printf("--- data\n%s\n", c.data.c_str());
            }
        }
        std::printf("%-20s %4d / %4zu\n", file, filePassed, cases.size());
    }
    for (const auto &k : known)
        if (!seen.count(k.first)) {
            std::printf("listed but not in the suite: %s\n", k.first.c_str());
            bad++;
        }
    std::printf("%d of %d cases pass (%d known failures)\n", passed, total, knownFailed);
    return bad ? 1 : 0;
}
