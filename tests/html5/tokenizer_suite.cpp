// tokenizer_suite.cpp - runs the html5lib tokenizer conformance tests (tokenizer/*.test)
// through html5::Tokenizer and compares the tokens and the parse errors (code, line,
// column) of every case in every initial state it names.
//
//   tokenizer_suite [--no-scan] [--verbose] SUITE_DIR KNOWN_FAILURES
//
// A case is named "file | index | initial state". KNOWN_FAILURES lists the cases expected
// to fail, one per line as "file | index | initial state | reason" ('#' starts a comment).
// The run fails on a failure that is not listed and on a listed case that passes. Exit
// code 77 (skipped) when SUITE_DIR does not exist. --no-scan turns the tokenizer's run
// scanners off, so that every character goes through its state's switch.
#include "html5/tokenizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------ a small JSON reader

struct Json {
    // A fresh Json is already a null, so reading "null" only has to step over the word, and
    // reading "false" only has to set the kind.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string; // UTF-8; a lone surrogate escape becomes its three-byte form
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members; // in file order

    // Searches in file order, so the first of two members with the same key is found. The result
    // is nullptr for an absent key, and also for a value that is not an object, whose members are
    // empty. The pointer leads into this tree and lasts only as long as members is left unchanged.
    const Json *Get(const char *key) const
    {
        for (const auto &m : members)
            if (m.first == key)
                return &m.second;
        return nullptr;
    }
};

// Takes surrogates like other code points and gives them three bytes, which lets an input hold a
// lone one. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. U+D800
// takes the third and becomes ED A0 80.
void AppendUtf8(std::string *s, uint32_t c)
{
    if (c < 0x80) {
        s->push_back(char(c));
    } else if (c < 0x800) {
        s->push_back(char(0xC0 | c >> 6));
        s->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s->push_back(char(0xE0 | c >> 12));
        s->push_back(char(0x80 | (c >> 6 & 0x3F)));
        s->push_back(char(0x80 | (c & 0x3F)));
    } else {
        s->push_back(char(0xF0 | c >> 18));
        s->push_back(char(0x80 | (c >> 12 & 0x3F)));
        s->push_back(char(0x80 | (c >> 6 & 0x3F)));
        s->push_back(char(0x80 | (c & 0x3F)));
    }
}

// Wants four hex digits at `at`, in either case; fewer bytes left or another character gives
// false, and *value is then left as it was. The caller moves its own position on. "00e9" gives 14
// * 16 + 9 = 0xE9.
bool Hex4(const std::string &s, size_t at, uint32_t *value)
{
    if (at + 4 > s.size())
        return false;
    uint32_t v = 0;
    for (size_t i = at; i < at + 4; i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v * 16 + uint32_t(d);
    }
    *value = v;
    return true;
}

// A recursive descent reader: Value calls itself for what arrays and objects hold, and i_ is the
// one position that all the methods share. Each method that succeeds leaves i_ just past what it
// took. The text is held by reference and must outlive the reader; the Json it fills has its own
// copies of the strings.
class JsonReader {
  public:
    explicit JsonReader(const std::string &text) : s_(text) {}

    // The text must be one value with nothing but white space after it. On false, *out may be
    // partly filled, and Where() tells how far the reading came.
    bool Read(Json *out)
    {
        bool ok = Value(out);
        Space();
        return ok && i_ == s_.size();
    }
    size_t Where() const { return i_; }

  private:
    void Space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            i_++;
    }

    // i_ moves only on a match, so Value can try one word after another from the same place. Near
    // the end of the text compare sees fewer than n bytes, which is simply unequal.
    bool Literal(const char *word)
    {
        size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0)
            return false;
        i_ += n;
        return true;
    }

    // The caller has made sure that i_ is inside the text. Characters are appended to *out, which
    // both callers pass empty: a new value's string or a new member's key.
    bool Str(std::string *out)
    {
        if (s_[i_] != '"')
            return false;
        i_++;
        // Bytes outside escapes are copied as they are, so UTF-8 in the file passes through. An
        // escape is taken together with the character after its backslash, so an escaped quote
        // does not end the string.
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (i_ >= s_.size())
                return false;
            char e = s_[i_++];
            switch (e) {
            case '"': case '\\': case '/': out->push_back(e); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                uint32_t u;
                if (!Hex4(s_, i_, &u))
                    return false;
                i_ += 4;
                uint32_t low;
                if (u >= 0xD800 && u <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0 && Hex4(s_, i_ + 2, &low) &&
                    low >= 0xDC00 && low <= 0xDFFF) {
                    i_ += 6;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, u);
                break;
            }
            default: return false;
            }
        }
        // The loop also ends when the text runs out; only a closing quote makes a string.
        if (i_ >= s_.size())
            return false;
        i_++;
        return true;
    }

    bool Value(Json *out)
    {
        Space();
        if (i_ >= s_.size())
            return false;
        char c = s_[i_];
        if (c == '"') {
            out->kind = Json::String;
            return Str(&out->string);
        }
        if (c == '[') {
            out->kind = Json::Array;
            i_++;
            Space();
            // The empty array is settled here because the loop below demands a value after the
            // bracket and after each comma. That is also why "[1,]" is refused: no value starts at
            // ']'.
            if (i_ < s_.size() && s_[i_] == ']') {
                i_++;
                return true;
            }
            for (;;) {
                // The new item is filled where it stands. The nested call adds only to that item's
                // own vectors, so the reference to it stays valid while it is being read.
                out->items.emplace_back();
                if (!Value(&out->items.back()))
                    return false;
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    i_++;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == ']') {
                    i_++;
                    return true;
                }
                return false;
            }
        }
        if (c == '{') {
            out->kind = Json::Object;
            i_++;
            Space();
            if (i_ < s_.size() && s_[i_] == '}') {
                i_++;
                return true;
            }
            for (;;) {
                Space();
                // A member is added for each key read, even one seen before; Get decides which of
                // them counts.
                out->members.emplace_back();
                if (i_ >= s_.size() || !Str(&out->members.back().first))
                    return false;
                Space();
                if (i_ >= s_.size() || s_[i_] != ':')
                    return false;
                i_++;
                if (!Value(&out->members.back().second))
                    return false;
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    i_++;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == '}') {
                    i_++;
                    return true;
                }
                return false;
            }
        }
        if (Literal("true")) {
            out->kind = Json::Bool;
            out->boolean = true;
            return true;
        }
        if (Literal("false")) {
            out->kind = Json::Bool;
            return true;
        }
        if (Literal("null"))
            return true;
        // What is none of the above has to be a number: the run of characters a number can be made
        // of goes to stod. An empty run means that no value starts here.
        size_t start = i_;
        while (i_ < s_.size() && std::strchr("+-0123456789.eE", s_[i_]))
            i_++;
        if (i_ == start)
            return false;
        out->kind = Json::Number;
        out->number = std::stod(s_.substr(start, i_ - start));
        return true;
    }

    const std::string &s_;
    size_t i_ = 0;
};

// The second round of unescaping of a doubleEscaped case: "\uHHHH" becomes that code point
// (surrogates stay single: the input stream is made of code points).
std::string Unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t u;
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u' && Hex4(s, i + 2, &u)) {
            AppendUtf8(&out, u);
            // Five here and one from the loop step over the six bytes of the escape.
            i += 5;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// ------------------------------------------------------------------ tokens as text

// A string in double quotes, with controls and quotes escaped (bytes >= 0x80 kept).
std::string Quote(const std::string &s)
{
    std::string out = "\"";
    // Read as unsigned, so that a byte from 0x80 up is not negative and does not pass the test for
    // controls. As line feeds are escaped too, a token stays on one line.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(char(c));
        }
    }
    return out + "\"";
}

// One line per token; adjacent Characters are joined (the suite coalesces them).
class TokenList {
  public:
    // The tokenizer may hand out a text in several pieces where the suite has one string. A
    // following piece rewrites the last line from the whole run, since the line already ends in a
    // quote: "a" and then "b" leave one line, Character "ab".
    void Characters(const std::string &data)
    {
        if (!lines_.empty() && pendingCharacters_) {
            characters_ += data;
            lines_.back() = "Character " + Quote(characters_);
            return;
        }
        characters_ = data;
        lines_.push_back("Character " + Quote(characters_));
        pendingCharacters_ = true;
    }
    // Ends the run of characters, so text after this token starts a line of its own.
    void Other(std::string line)
    {
        lines_.push_back(std::move(line));
        pendingCharacters_ = false;
    }
    std::string Text() const
    {
        std::string out;
        for (const auto &l : lines_)
            out += "    " + l + "\n";
        return out;
    }
    // Only the lines count; whether a run of characters is still open makes no difference.
    bool operator==(const TokenList &o) const { return lines_ == o.lines_; }

  private:
    std::vector<std::string> lines_;
    std::string characters_;
    bool pendingCharacters_ = false;
};

// The bare word null marks a missing part. A part that is present is quoted, so an empty one shows
// as "" and one that reads null as "null".
std::string Optional(bool has, const std::string &s) { return has ? Quote(s) : "null"; }

// Both the expected and the actual tags are written by this function, so they can be compared as
// text. Attributes keep the order they are given in, and a different order is a mismatch.
std::string StartTagLine(const std::string &name, const std::vector<std::pair<std::string, std::string>> &attrs,
                         bool selfClosing)
{
    std::string line = "StartTag ";
    line += Quote(name);
    for (const auto &a : attrs) {
        line += ' ';
        line += Quote(a.first);
        line += '=';
        line += Quote(a.second);
    }
    if (selfClosing)
        line += " /";
    return line;
}

// The expected tokens of a case, from its "output".
bool ExpectedTokens(const Json &output, bool doubleEscaped, TokenList *list)
{
    // A doubleEscaped case has its second escapes in names and values alike, so each string of the
    // output goes through here; attribute names, which are keys, are treated the same way below.
    auto str = [doubleEscaped](const Json &j) { return doubleEscaped ? Unescape(j.string) : j.string; };
    for (const Json &tok : output.items) {
        if (tok.kind != Json::Array || tok.items.empty())
            return false;
        const std::string &type = tok.items[0].string;
        if (type == "Character") {
            list->Characters(str(tok.items[1]));
        } else if (type == "Comment") {
            list->Other("Comment " + Quote(str(tok.items[1])));
        } else if (type == "EndTag") {
            list->Other("EndTag " + Quote(str(tok.items[1])));
        } else if (type == "StartTag") {
            std::vector<std::pair<std::string, std::string>> attrs;
            for (const auto &m : tok.items[2].members)
                attrs.emplace_back(doubleEscaped ? Unescape(m.first) : m.first, str(m.second));
            // The fourth item is there only for some start tags; without it the tag is not
            // self-closing.
            bool selfClosing = tok.items.size() > 3 && tok.items[3].boolean;
            list->Other(StartTagLine(str(tok.items[1]), attrs, selfClosing));
        } else if (type == "DOCTYPE") {
            auto part = [&](size_t i) {
                return tok.items[i].kind == Json::Null ? std::string("null") : Quote(str(tok.items[i]));
            };
            // The fifth item is true for a correct doctype, the opposite sense of the token's
            // forceQuirks. Tokenize therefore has the two words the other way round.
            list->Other("DOCTYPE " + part(1) + " " + part(2) + " " + part(3) +
                        (tok.items[4].boolean ? " correct" : " quirks"));
        } else {
            return false;
        }
    }
    return true;
}

// What the tokenizer makes of `input` from `state`: its tokens and its errors as text.
void Tokenize(const std::string &input, html5::State state, const std::string *lastStartTag, bool scanRuns,
              TokenList *list, std::string *errors)
{
    auto t = std::make_unique<html5::Tokenizer>();
    std::vector<html5::ParseError> found;
    html5::TokenizerInit(t.get(), input, &found, 1);
    // Set after TokenizerInit and before the first token, so the case begins in the state it
    // names. The last start tag matters in RCDATA, RAWTEXT and script data, where only an end tag
    // of that name ends the text.
    t->state = state;
    t->scanRuns = scanRuns;
    if (lastStartTag)
        t->lastStartTag = *lastStartTag;
    // A tokenizer that loops would never reach EOF; no case has anywhere near this many tokens.
    for (size_t n = 0; n < 4 * input.size() + 16; n++) {
        // An input of 10 bytes gets at most 56 calls, and an empty one still gets 16.
        html5::NextToken(t.get());
        const html5::Token &k = t->token;
        if (k.kind == html5::TokenKind::EndOfFile)
            break;
        switch (k.kind) {
        case html5::TokenKind::Characters: list->Characters(k.data); break;
        case html5::TokenKind::Comment: list->Other("Comment " + Quote(k.data)); break;
        case html5::TokenKind::EndTag: list->Other("EndTag " + Quote(k.name)); break;
        case html5::TokenKind::StartTag: {
            std::vector<std::pair<std::string, std::string>> attrs;
            for (uint32_t i = 0; i < k.attrCount; i++)
                attrs.emplace_back(k.attrs[i].name, k.attrs[i].value);
            list->Other(StartTagLine(k.name, attrs, k.selfClosing));
            break;
        }
        case html5::TokenKind::Doctype:
            list->Other("DOCTYPE " + Optional(k.hasName, k.name) + " " + Optional(k.hasPublicId, k.publicId) + " " +
                        Optional(k.hasSystemId, k.systemId) + (k.forceQuirks ? " quirks" : " correct"));
            break;
        case html5::TokenKind::EndOfFile: break;
        }
    }
    // The layout must stay the same as in ExpectedErrors, because the two texts are compared as
    // they are, the order of the errors included.
    for (const auto &e : found)
        *errors += "    " + std::string(e.code) + " " + std::to_string(e.line) + ":" + std::to_string(e.column) + "\n";
}

// A case without "errors" expects none and gives an empty text. A missing field is written as "?"
// or 0, which shows up in the printed comparison.
std::string ExpectedErrors(const Json *errors)
{
    std::string out;
    if (!errors)
        return out;
    for (const Json &e : errors->items) {
        const Json *code = e.Get("code"), *line = e.Get("line"), *col = e.Get("col");
        out += "    " + (code ? code->string : std::string("?")) + " " + std::to_string(line ? int(line->number) : 0) +
               ":" + std::to_string(col ? int(col->number) : 0) + "\n";
    }
    return out;
}

// Matches the suite's names exactly and leaves *state alone when none fits; main then stops the
// run rather than pass over the case.
bool StateNamed(const std::string &name, html5::State *state)
{
    static const std::pair<const char *, html5::State> names[] = {
        {"Data state", html5::State::Data},
        {"PLAINTEXT state", html5::State::PLAINTEXT},
        {"RCDATA state", html5::State::RCDATA},
        {"RAWTEXT state", html5::State::RAWTEXT},
        {"Script data state", html5::State::ScriptData},
        {"CDATA section state", html5::State::CDATASection},
    };
    for (const auto &n : names) {
        if (name == n.first) {
            *state = n.second;
            return true;
        }
    }
    return false;
}

std::string Trim(const std::string &s)
{
    // For a blank string both searches give npos, so a is tested before b is used. For "  ab "
    // they give 2 and 3, and two characters are kept.
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "file | index | state | reason" lines, by "file | index | state".
bool ReadKnownFailures(const std::string &path, std::map<std::string, std::string> *known)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // Trimming also takes off the carriage return of a file with CRLF line ends, and lets a
        // comment be indented.
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> parts;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|'))
            parts.push_back(Trim(field));
        // The fields are trimmed and joined again with " | ", so the spacing in the file is free,
        // but the key must come out exactly as main builds it. Fields after the fourth are not
        // used, and a later line for the same case replaces the earlier reason.
        if (parts.size() < 4) {
            std::fprintf(stderr, "%s: a line needs file | index | state | reason: %s\n", path.c_str(), line.c_str());
            return false;
        }
        (*known)[parts[0] + " | " + parts[1] + " | " + parts[2]] = parts[3];
    }
    return true;
}

} // namespace

// Returns 0 when each result is as expected, 1 when some are not, and 2 when the run could not be
// carried out: wrong arguments, an unreadable list, or a suite file that does not have the
// expected form.
int main(int argc, char **argv)
{
    bool scanRuns = true, verbose = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--no-scan") == 0)
            scanRuns = false;
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tokenizer_suite [--no-scan] [--verbose] SUITE_DIR KNOWN_FAILURES\n");
        return 2;
    }
    namespace fs = std::filesystem;
    // Tested before the list is read, so a missing suite is a skip whatever the second argument
    // is.
    if (!fs::is_directory(args[0])) {
        std::printf("SKIPPED: no html5lib tokenizer tests at %s\n", args[0].c_str());
        return 77;
    }
    std::map<std::string, std::string> known;
    if (!ReadKnownFailures(args[1], &known)) {
        std::fprintf(stderr, "cannot read the known failures %s\n", args[1].c_str());
        return 2;
    }

    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(args[0]))
        if (entry.path().extension() == ".test")
            files.push_back(entry.path());
    // A directory is iterated in no fixed order; sorting keeps the report the same from run to
    // run.
    std::sort(files.begin(), files.end());
    // An existing directory without tests is an error and not a skip, as a run of no cases would
    // otherwise look like a success.
    if (files.empty()) {
        std::fprintf(stderr, "no .test files in %s\n", args[0].c_str());
        return 2;
    }

    size_t total = 0, passed = 0, unexpected = 0;
    std::set<std::string> seen;
    for (const auto &path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        Json root;
        JsonReader reader(text);
        if (!reader.Read(&root)) {
            std::fprintf(stderr, "%s: bad JSON near byte %zu\n", path.c_str(), reader.Where());
            return 2;
        }
        // The cases stand under one of two names, depending on the file; both lists are run the
        // same way.
        const Json *tests = root.Get("tests");
        if (!tests)
            tests = root.Get("xmlViolationTests");
        if (!tests) {
            std::fprintf(stderr, "%s: no tests\n", path.c_str());
            return 2;
        }
        // Only the file name goes into the key, so the known failures do not depend on where the
        // suite lies.
        std::string file = path.filename().string();
        size_t fileTotal = 0, filePassed = 0;
        for (size_t index = 0; index < tests->items.size(); index++) {
            const Json &test = tests->items[index];
            const Json *doubleEscapedFlag = test.Get("doubleEscaped");
            bool doubleEscaped = doubleEscapedFlag && doubleEscapedFlag->boolean;
            const Json *input = test.Get("input"), *output = test.Get("output");
            const Json *description = test.Get("description");
            const Json *last = test.Get("lastStartTag");
            // A case runs once for each state named, and each run is counted and listed by itself.
            // The source and the expectations are worked out once and shared by all of them.
            std::vector<std::string> states;
            if (const Json *initial = test.Get("initialStates"))
                for (const Json &s : initial->items)
                    states.push_back(s.string);
            else
                states.push_back("Data state");
            std::string source = doubleEscaped ? Unescape(input->string) : input->string;
            TokenList expected;
            if (!ExpectedTokens(*output, doubleEscaped, &expected)) {
                std::fprintf(stderr, "%s #%zu: cannot read the output\n", file.c_str(), index);
                return 2;
            }
            std::string expectedErrors = ExpectedErrors(test.Get("errors"));
            for (const std::string &stateName : states) {
                html5::State state;
                if (!StateNamed(stateName, &state)) {
                    std::fprintf(stderr, "%s #%zu: unknown initial state %s\n", file.c_str(), index, stateName.c_str());
                    return 2;
                }
                TokenList actual;
                std::string actualErrors;
                Tokenize(source, state, last ? &last->string : nullptr, scanRuns, &actual, &actualErrors);
                bool ok = actual == expected && actualErrors == expectedErrors;
                std::string key = file + " | " + std::to_string(index) + " | " + stateName;
                // Noted before the result is looked at, so that passing and failing cases alike
                // are known to exist when the list is checked at the end.
                seen.insert(key);
                fileTotal++;
                total++;
                auto listed = known.find(key);
                if (ok) {
                    filePassed++;
                    passed++;
                    if (listed != known.end()) {
                        unexpected++;
                        std::printf("LISTED BUT PASSES: %s (listed as: %s)\n", key.c_str(), listed->second.c_str());
                    }
                    continue;
                }
                // A listed failure is quiet unless --verbose is given; it still counts in the
                // totals as not passed.
                if (listed != known.end() && !verbose)
                    continue;
                if (listed == known.end())
                    unexpected++;
                std::printf("%s: %s -- %s\n  input: %s\n", listed == known.end() ? "FAIL" : "known failure",
                            key.c_str(), description ? description->string.c_str() : "", Quote(source).c_str());
                std::printf("  expected tokens:\n%s  actual tokens:\n%s", expected.Text().c_str(), actual.Text().c_str());
                std::printf("  expected errors:\n%s  actual errors:\n%s", expectedErrors.c_str(), actualErrors.c_str());
            }
        }
        std::printf("%-28s %5zu / %5zu passed\n", file.c_str(), filePassed, fileTotal);
    }
    // A listed case that never ran, for instance because its index or file name has changed, would
    // otherwise stay in the list unnoticed. It counts as unexpected and fails the run.
    for (const auto &k : known) {
        if (!seen.count(k.first)) {
            unexpected++;
            std::printf("LISTED BUT NOT IN THE SUITE: %s\n", k.first.c_str());
        }
    }
    std::printf("all: %zu / %zu passed (%.2f%%), %zu known failures, scanners %s\n", passed, total,
                total ? 100.0 * double(passed) / double(total) : 0.0, known.size(), scanRuns ? "on" : "off");
    // The exit code rests on the unexpected results and not on the share that passed: a run whose
    // failures are all listed succeeds.
    if (unexpected) {
        std::printf("%zu unexpected results\n", unexpected);
        return 1;
    }
    return 0;
}
