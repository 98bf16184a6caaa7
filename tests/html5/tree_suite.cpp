// tree_suite.cpp - runs the html5lib tree-construction tests (tree-construction/*.dat)
// through html5::ParseDocument and html5::ParseFragment and compares the dump of each tree
// with the case's "#document".
//
//   tree_suite [--verbose] SUITE_DIR KNOWN_FAILURES
//
// A case is named "file | index" (index from 0 in the file). KNOWN_FAILURES lists the
// cases expected to fail, one per line as "file | index | reason" ('#' starts a comment).
// The run fails on a failure that is not listed and on a listed case that passes. Cases
// marked #script-on are skipped (the scripting flag is off here); the number of errors is
// not compared (it is not normative). Exit code 77 (skipped) when SUITE_DIR does not exist.
// Every case is parsed twice, from a text of its own and from the document's source (the
// tree then points into the text wherever it stands there as it is): both trees must dump
// the same.
#include "html5/treebuilder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Case {
    std::string data;
    std::string fragmentContext; // empty: a document
    bool fragment = false;
    bool scriptOn = false;
    std::string expected; // the #document lines, each ending in '\n'
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The cases of one .dat file: "#data", its lines up to "#errors", the sections that follow,
// and "#document" lines up to a blank line before the next "#data" (or the end).
bool ReadCases(const std::string &text, std::vector<Case> *cases, std::string *problem) {
    std::vector<std::string> lines = Lines(text);
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].empty()) {
            i++;
            continue;
        }
        if (lines[i] != "#data") {
            *problem = "line " + std::to_string(i + 1) + ": expected #data";
            return false;
        }
        Case c;
        i++;
        std::string data;
        bool first = true;
        while (i < lines.size() && lines[i] != "#errors") {
            if (!first) data.push_back('\n');
            data += lines[i++];
            first = false;
        }
        c.data = data;
        std::string section;
        for (; i < lines.size(); i++) {
            const std::string &l = lines[i];
            if (l == "#errors" || l == "#new-errors") { section = "errors"; continue; }
            if (l == "#document-fragment") {
                c.fragment = true;
                if (i + 1 < lines.size()) c.fragmentContext = lines[++i];
                continue;
            }
            if (l == "#script-on") { c.scriptOn = true; continue; }
            if (l == "#script-off") continue;
            if (l == "#document") { i++; break; }
        }
        while (i < lines.size()) {
            if (lines[i].empty() && (i + 1 == lines.size() || lines[i + 1] == "#data")) break;
            c.expected += lines[i++];
            c.expected.push_back('\n');
        }
        cases->push_back(std::move(c));
    }
    return true;
}

std::string ReadFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "file | index | reason" lines, by "file | index".
bool ReadKnown(const std::string &path, std::map<std::string, std::string> *known) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find(" | "), b = a == std::string::npos ? a : line.find(" | ", a + 3);
        if (b == std::string::npos) {
            std::fprintf(stderr, "%s: a line needs file | index | reason: %s\n", path.c_str(), line.c_str());
            return false;
        }
        (*known)[line.substr(0, b)] = line.substr(b + 3);
    }
    return true;
}

std::string Run(const Case &c, bool fromSource) {
    html5::Document doc;
    std::string_view text = c.data;
    if (fromSource) {
        doc.source = c.data;
        text = doc.source;
    }
    if (c.fragment) return html5::DumpTree(html5::ParseFragment(&doc, text, c.fragmentContext, 1, nullptr));
    html5::ParseDocument(&doc, text, 1, nullptr);
    return html5::DumpTree(doc.root);
}

} // namespace

int main(int argc, char **argv) {
    bool verbose = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "--verbose") verbose = true;
        else args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tree_suite [--verbose] SUITE_DIR KNOWN_FAILURES\n");
        return 2;
    }
    std::filesystem::path dir = args[0];
    if (!std::filesystem::is_directory(dir)) {
        std::printf("SKIPPED: no tree-construction tests at %s\n", dir.string().c_str());
        return 77;
    }
    std::map<std::string, std::string> known;
    if (!ReadKnown(args[1], &known)) return 2;

    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".dat") files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    int total = 0, passed = 0, skipped = 0, knownFailed = 0, bad = 0;
    std::set<std::string> seen;
    for (const auto &path : files) {
        std::string file = path.filename().string();
        std::vector<Case> cases;
        std::string problem;
        if (!ReadCases(ReadFile(path), &cases, &problem)) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), problem.c_str());
            return 2;
        }
        int filePassed = 0, fileRun = 0;
        for (size_t index = 0; index < cases.size(); index++) {
            const Case &c = cases[index];
            if (c.scriptOn) {
                skipped++;
                continue;
            }
            std::string key = file + " | " + std::to_string(index);
            seen.insert(key);
            std::string got = Run(c, false);
            if (Run(c, true) != got) {
                bad++;
                std::printf("FAIL %s: the tree that points into the source differs\n", key.c_str());
            }
            bool ok = got == c.expected;
            bool listed = known.count(key) > 0;
            total++;
            fileRun++;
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
                std::printf("FAIL %s\n", key.c_str());
                if (verbose) {
                    std::printf("--- data%s%s\n%s\n--- expected\n%s--- got\n%s\n", c.fragment ? " in " : "",
                                c.fragmentContext.c_str(), c.data.c_str(), c.expected.c_str(), got.c_str());
                }
            }
        }
        std::printf("%-45s %4d / %4d\n", file.c_str(), filePassed, fileRun);
    }
    for (const auto &k : known)
        if (!seen.count(k.first)) {
            std::printf("listed but not in the suite: %s\n", k.first.c_str());
            bad++;
        }
    std::printf("%d of %d cases pass (%d known failures, %d #script-on cases skipped)\n", passed, total, knownFailed,
                skipped);
    return bad ? 1 : 0;
}
