// Helpers shared by the unit tests: a stream whose output can be read back as text, and a
// fixture that loads the tag, attribute and entity dictionaries once per suite.
#pragma once

#include "zelno.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>

// The contents of a file, or "<missing>" when it cannot be read.
inline std::string FileText(const std::string &path)
{
    std::string s;
    FILE *fp = fopen(path.c_str(), "r");
    if (!fp)
        return "<missing>";
    for (int c; (c = getc(fp)) != EOF;)
        s += (char)c;
    fclose(fp);
    return s;
}

// The number of entries of a folder, "." and ".." not counted (a temporary file left
// behind shows here).
inline int FolderEntries(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2])))
            ++n;
    if (d)
        closedir(d);
    return n;
}

// A FILE* kept in memory. Text gives what was written since the last Take or Clear; the
// stream itself stays open and at its end, so whoever writes into it can go on.
class Capture {
  public:
    Capture() { fp_ = open_memstream(&buf_, &len_); }
    ~Capture()
    {
        fclose(fp_);
        free(buf_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    FILE *fp() const { return fp_; }

    std::string Text()
    {
        fflush(fp_);
        return buf_ ? std::string(buf_ + from_, len_ - from_) : std::string();
    }
    // Everything written since the last call; later calls do not see it again.
    std::string Take()
    {
        std::string s = Text();
        from_ = len_;
        return s;
    }
    void Clear() { Take(); }

  private:
    char *buf_ = nullptr;
    size_t len_ = 0;
    size_t from_ = 0;
    FILE *fp_ = nullptr;
};

// Every test starts on the default settings with a fresh element dictionary (`opt`);
// TestLexer makes a document record over them (copied at the call, as the driver copies
// the run's settings for each document), whose message stream is `report` unless the
// test points it elsewhere. The lexers a test made are freed after it.
class WithDictionaries : public ::testing::Test {
  protected:
    Options opt;
    int classCounter = 1;
    Capture report;

    void SetUp() override { InitOptions(&opt); }
    void TearDown() override
    {
        for (Lexer *lexer : lexers_) {
            FreeAnchors(lexer);
            FreeLexer(lexer);
        }
        lexers_.clear();
        FreeOptions(&opt);
    }
    Lexer *TestLexer(InputSource *in = nullptr)
    {
        Lexer *lexer = NewLexer(&opt, in);
        lexer->errout = report.fp();
        lexer->classCounter = &classCounter;
        lexers_.push_back(lexer);
        return lexer;
    }

  private:
    std::vector<Lexer *> lexers_;
};

// Makes `child` the last child of `parent`, with every link set as the parser would; with
// no parent, the child is returned as it is.
inline Node *AppendChild(Node *parent, Node *child)
{
    if (!parent)
        return child;
    child->parent = parent;
    child->prev = parent->lastChild;
    if (parent->lastChild)
        parent->lastChild->next = child;
    else
        parent->firstChild = child;
    parent->lastChild = child;
    return child;
}
