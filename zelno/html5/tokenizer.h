// html5/tokenizer.h - the HTML5 tokenizer (WHATWG HTML, "Tokenization"), with the
// preprocessing of the input stream and the character references.
//
// The tokenizer reads UTF-8 text and hands out one token per NextToken call in
// t->token (token.h). Every state of the standard's state machine is a State, and all of
// the machine's state lives in the Tokenizer record: several tokenizers may run at once.
//
// What the tree builder does with it:
//   - after a start tag it may set t->state to State::RCDATA, RAWTEXT, ScriptData or
//     PLAINTEXT ("switch the tokenizer to the ... state");
//   - t->lastStartTag is the tag name of the last start tag this tokenizer emitted, which
//     decides what an "appropriate end tag" is in RCDATA, RAWTEXT and script data. The
//     tokenizer keeps it itself; while it is empty no end tag is appropriate (a fragment
//     parse starts so). A caller may set it before the first token, as the html5lib
//     suite's lastStartTag does;
//   - t->cdataAllowed says that there is an adjusted current node and it is not in the HTML
//     namespace, so that "<![CDATA[" opens a CDATA section; the tree builder keeps it true
//     exactly then, before it asks for the next token.
//
// Positions: lines from 1, columns from 1 counting code points; CR LF is one line end. With
// tabSize > 1 a tab advances the column to the next tab stop (1, 1 + tabSize, ...), else it
// is one column. A token is at its first character (a tag, comment or DOCTYPE at its '<').
//
// Errors are appended to *errors as they are found, each at the position the standard's
// algorithm was at: the character being handled, or (for the steps that look ahead without
// consuming, and the numeric reference's end) the next character to be consumed; an error
// at the end of the input is one column past the last character.
#pragma once

#include "token.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace html5 {

// The states of the tokenizer, in the standard's order (13.2.5.1 ... 13.2.5.80).
enum class State : uint8_t {
    Data,
    RCDATA,
    RAWTEXT,
    ScriptData,
    PLAINTEXT,
    TagOpen,
    EndTagOpen,
    TagName,
    RCDATALessThanSign,
    RCDATAEndTagOpen,
    RCDATAEndTagName,
    RAWTEXTLessThanSign,
    RAWTEXTEndTagOpen,
    RAWTEXTEndTagName,
    ScriptDataLessThanSign,
    ScriptDataEndTagOpen,
    ScriptDataEndTagName,
    ScriptDataEscapeStart,
    ScriptDataEscapeStartDash,
    ScriptDataEscaped,
    ScriptDataEscapedDash,
    ScriptDataEscapedDashDash,
    ScriptDataEscapedLessThanSign,
    ScriptDataEscapedEndTagOpen,
    ScriptDataEscapedEndTagName,
    ScriptDataDoubleEscapeStart,
    ScriptDataDoubleEscaped,
    ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash,
    ScriptDataDoubleEscapedLessThanSign,
    ScriptDataDoubleEscapeEnd,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThanSign,
    CommentLessThanSignBang,
    CommentLessThanSignBangDash,
    CommentLessThanSignBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    DOCTYPE,
    BeforeDOCTYPEName,
    DOCTYPEName,
    AfterDOCTYPEName,
    AfterDOCTYPEPublicKeyword,
    BeforeDOCTYPEPublicIdentifier,
    DOCTYPEPublicIdentifierDoubleQuoted,
    DOCTYPEPublicIdentifierSingleQuoted,
    AfterDOCTYPEPublicIdentifier,
    BetweenDOCTYPEPublicAndSystemIdentifiers,
    AfterDOCTYPESystemKeyword,
    BeforeDOCTYPESystemIdentifier,
    DOCTYPESystemIdentifierDoubleQuoted,
    DOCTYPESystemIdentifierSingleQuoted,
    AfterDOCTYPESystemIdentifier,
    BogusDOCTYPE,
    CDATASection,
    CDATASectionBracket,
    CDATASectionEnd,
    CharacterReference,
    NamedCharacterReference,
    AmbiguousAmpersand,
    NumericCharacterReference,
    HexadecimalCharacterReferenceStart,
    DecimalCharacterReferenceStart,
    HexadecimalCharacterReference,
    DecimalCharacterReference,
    NumericCharacterReferenceEnd,
};

struct Tokenizer {
    // --- what the tree builder reads and sets (see the head of this file)
    Token token;                 // the token NextToken produced; its buffers are reused
    State state = State::Data;   // the tokenizer's state
    std::string lastStartTag;    // name of the last start tag emitted ("appropriate end tag")
    bool cdataAllowed = false;   // the adjusted current node is not in the HTML namespace
    // Scanners copy runs of ordinary bytes at once; off, every character goes through its
    // state's switch. The results are the same (the conformance driver runs both ways).
    bool scanRuns = true;

    // --- the input stream (after preprocessing: CR LF and CR read as LF)
    std::string_view input;
    size_t pos = 0;                   // byte offset of the next input character
    uint32_t line = 1, column = 1;    // its position
    size_t checkedTo = 0;             // input before this offset has had its stream errors reported
    int tabSize = 1;                  // > 1: a tab advances the column to the next tab stop
    std::vector<ParseError> *errors = nullptr;

    // --- the current input character
    int32_t current = -1;             // code point, or -1 for EOF
    size_t currentPos = 0;            // its byte offset
    uint32_t currentLine = 1, currentColumn = 1;
    bool reconsume = false;           // "reconsume": the next consume yields `current` again

    // --- the standard's other tokenizer variables
    State returnState = State::Data;  // the return state (character references)
    std::string temporaryBuffer;      // the temporary buffer
    uint32_t characterReferenceCode = 0; // the character reference code

    // --- tokens under construction
    Token building;                   // the current tag, comment or DOCTYPE token
    uint32_t tagLine = 1, tagColumn = 1; // the '<' that began it
    bool attributeOpen = false;       // building.attrs[building.attrCount] is being read
    bool attributeDuplicate = false;  // ... and its name is already on the token
    std::vector<uint32_t> attributeIndex; // open hash of attribute names, for tags with many
    bool attributeIndexUsed = false;
    std::string text;                 // characters emitted since the last other token
    uint32_t textLine = 1, textColumn = 1; // where they start
    size_t textPos = 0;               // ... and their byte offset

    // --- delivery
    bool ready = false;               // NextToken has a token for the caller
    bool buildingPending = false;     // `building` is complete and goes out next call
    bool endPending = false;          // EOF goes out next call
    bool ended = false;               // EOF has gone out
};

// Prepares t to read utf8Input from its start, in the data state. The input must outlive t's
// use; errors (may be null) receives the parse errors; tabSize as Tokenizer::tabSize.
void TokenizerInit(Tokenizer *t, std::string_view utf8Input, std::vector<ParseError> *errors, int tabSize);

// Fills t->token with the next token. After the EndOfFile token it gives EndOfFile again.
void NextToken(Tokenizer *t);

} // namespace html5
