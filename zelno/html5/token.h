// html5/token.h - what the HTML5 tokenizer hands the tree builder, and the parse-error
// record both of them fill. The tokenizer owns every buffer of a token and reuses it for
// the next one: the tree builder copies what it keeps before it asks for another token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace html5 {

enum class TokenKind : uint8_t { Doctype, StartTag, EndTag, Comment, Characters, EndOfFile };

// Where a token's text may stand in the input as it is: an offset, or kNoSource. The text at
// that offset is only a candidate: the bytes there must still be compared with the token's
// own copy before the copy is taken for them (a reference, a NUL or a CR changes the text).
constexpr size_t kNoSource = static_cast<size_t>(-1);

struct Attribute {
    std::string name;  // lowercased as the tokenizer found it (the tree builder adjusts foreign names)
    std::string value;
    uint32_t line, column; // where the name starts
    size_t namePos = kNoSource, valuePos = kNoSource; // where name and value start in the input
};

// One token. Characters come as a run: every character between two other tokens that the
// tokenizer produced in one state, U+0000 included (the tree builder decides what a NUL
// or a white-space character means in its insertion mode). Text is UTF-8 throughout.
struct Token {
    TokenKind kind = TokenKind::EndOfFile;
    uint32_t line = 1, column = 1; // where the token starts in the input (its '<', its first character)
    std::string name;              // tag name (lowercase) or DOCTYPE name
    std::string data;              // the characters of a Characters or Comment token
    size_t dataPos = kNoSource;    // where data starts in the input (Characters, Comment)
    std::vector<Attribute> attrs;  // only the first attrCount are this token's (the rest are kept for reuse)
    uint32_t attrCount = 0;
    bool selfClosing = false;      // start tag written "<x/>"; the tree builder acknowledges it
    // DOCTYPE
    bool forceQuirks = false;
    bool hasName = false, hasPublicId = false, hasSystemId = false;
    std::string publicId, systemId;
};

// A parse error of the standard. `code` is the standard's own code for a tokenizer error
// ("eof-in-tag", "missing-attribute-value"), or the tree builder's stable code for a
// tree-construction error; `detail` carries what the words of the message need (tag names).
struct ParseError {
    uint32_t line, column; // the position the standard's algorithm was at, from 1
    const char *code;      // static text, never freed
    std::string detail;
};

} // namespace html5
