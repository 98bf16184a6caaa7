// html5/treebuilder.h - the HTML5 tree builder (WHATWG HTML, 13.2.6 "Tree construction",
// 13.2.10 "Parsing HTML fragments"): the parse state, the token entry point, and the two
// ways to parse a whole text (a document, a fragment in a context element).
//
// The builder takes one token at a time (ProcessToken) and asks nothing of the tokenizer
// itself: after a token it leaves, in `tokenizerState`, the state the tokenizer must switch
// to (or Keep), and CdataAllowed tells the tokenizer whether "<![CDATA[" opens a section.
// ParseDocument and ParseFragment (parse.cpp) run the tokenizer with it; a test may feed
// it tokens of its own.
//
// Choices made here:
//   - The scripting flag is off: <noscript> content is parsed as markup, and no script
//     runs (the "already started" script steps do nothing).
//   - The stack of open elements holds at most kMaxDepth elements (see InsertNode in
//     treebuilder.cpp): a deeper element is put in as the sibling of the current node, so
//     every walk over the stack is bounded and the tree is never deeper than kMaxDepth.
//   - A select's content is parsed in body, as the standard now has it (no "in select"
//     modes): a nested <select> or an <input> closes an open select.
//   - A tree-construction parse error is a code at the position of the token being
//     handled, with the tag names the words need; ErrorText turns it into words.
#pragma once

#include "token.h"
#include "tree.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace html5 {

// the insertion modes of 13.2.4.1, in the standard's order (the standard has had no "in
// select" modes since a select's content is parsed in body)
enum class InsertionMode : uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    InHeadNoscript,
    AfterHead,
    InBody,
    Text,
    InTable,
    InTableText,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InTemplate,
    AfterBody,
    InFrameset,
    AfterFrameset,
    AfterAfterBody,
    AfterAfterFrameset,
    Count
};

// What the tokenizer must switch to after the token just handled.
enum class TokenizerSwitch : uint8_t { Keep, RCDATA, RAWTEXT, ScriptData, PLAINTEXT };

// The tree builder's parse errors. Each has a stable code (ParseError::code, the text in
// the first column of kTreeErrors in treebuilder.cpp) and its words there; the detail of the
// ParseError is the one or two tag names the words name ("p div": "missing </p> before <div>").
enum class TreeError : uint8_t {
    MissingDoctype,            // no DOCTYPE before the first tag or text
    NonConformingDoctype,      // a DOCTYPE other than <!DOCTYPE html> (or its legacy-compat form)
    UnexpectedDoctype,         // a DOCTYPE after the start, dropped
    UnexpectedStartTag,        // a start tag dropped
    UnexpectedEndTag,          // an end tag dropped
    MissingEndTagBefore,       // an open element closed by a start tag
    MissingEndTagBeforeEndTag, // an open element closed by the end tag of an element around it
    MissingEndTagAtEof,        // an element still open at the end
    MissingStartTag,           // an element made for an end tag (</p>) or a cell's row
    NestedStartTag,            // a start tag inside its own kind that closes the first (a, button, form, select)
    MisnestedEndTag,           // an end tag of a formatting element that is misnested (the adoption agency)
    UnexpectedNullCharacter,   // a NUL in text
    UnexpectedText,            // text where none may be, dropped
    FosterParented,            // a tag moved out of a table
    FosterParentedText,        // text moved out of a table
    ContentAfterBody,          // a tag after </body>, put into the body
    TextAfterBody,             // text after </body>, put into the body
    HtmlInForeignContent,      // an HTML tag that ends SVG or MathML content
    ImageTag,                  // <image>, read as <img>
    NestedTooDeeply,           // the depth bound acted
    NonVoidSelfClosing,        // "/>" on a start tag that is not a void element
    Count
};
// The code of a tree error ("missing-end-tag-before").
const char *TreeErrorCode(TreeError e);

// The deepest the stack of open elements (and so the tree under the html element) goes.
constexpr size_t kMaxDepth = 512;

struct TreeBuilder {
    Document *doc = nullptr;
    std::vector<ParseError> *errors = nullptr; // may be null

    // --- the parse state of 13.2.4
    InsertionMode mode = InsertionMode::Initial;         // the insertion mode
    InsertionMode originalMode = InsertionMode::Initial; // the original insertion mode
    std::vector<InsertionMode> templateModes;            // the stack of template insertion modes
    std::vector<Node *> openElements;                    // the stack of open elements (bottom first)
    std::vector<Node *> activeFormatting;                // the list of active formatting elements; null is a marker
    Node *head = nullptr;                                // the head element pointer
    Node *form = nullptr;                                // the form element pointer
    bool framesetOk = true;                              // the frameset-ok flag
    bool scripting = false;                              // the scripting flag (always off)
    bool fosterParenting = false;                        // foster parenting ("in table" anything else)
    Node *context = nullptr;                             // the context element of the fragment case
    std::string pendingTableChars;                       // the pending table character tokens
    // quirks mode lives in the Document (doc->quirks), as the standard's does

    // --- what the tree builder keeps for itself
    Node *document = nullptr;       // the Document node the tree hangs from
    // The text being parsed when it is doc->source (ParseDocument and ParseFragment set it):
    // text, comments and attribute values that stand in it as they are point into it.
    // Empty: everything is copied into the arena.
    std::string_view source;
    // Called for each HTML meta element once it is in the tree (may be null), with
    // metaContext: what decides a tentative encoding watches them come.
    void (*metaInserted)(void *metaContext, const Node *meta) = nullptr;
    void *metaContext = nullptr;
    TokenizerSwitch tokenizerState = TokenizerSwitch::Keep; // set by the last token, read by the driver
    bool skipNewline = false;       // a LF that comes next is dropped (after <pre>, <listing>, <textarea>)
    bool stopped = false;           // "stop parsing" has been done
    bool depthReported = false;     // the depth bound has acted since the stack last went below it
    bool selfClosingAcknowledged = false;
    uint32_t pendingLine = 1, pendingColumn = 1; // where the pending table characters start
    size_t pendingPos = kNoSource;  // ... in the source (kNoSource: not known)
    // the token being handled
    const Token *token = nullptr;
    Tag tokenTag = Tag::Other;     // the tag of token->name for start and end tags
    std::string_view chars;        // the characters of a Characters token still to handle
    // how many HTML elements of each tag the stack of open elements holds: a scope test for
    // a tag none of which is open answers at once, without walking the stack
    uint32_t openCount[static_cast<size_t>(Tag::Other) + 1] = {};
    // names already on the html and body elements, for the attributes a second <html> or
    // <body> adds (filled the first time one comes)
    std::unordered_set<std::string_view> htmlAttrNames, bodyAttrNames;
};

// Prepares tb to build the tree of doc (its Document node is made here).
void TreeBuilderInit(TreeBuilder *tb, Document *doc, std::vector<ParseError> *errors);
// Prepares tb for the fragment parsing algorithm with the given context ("td", "svg path",
// "math mi"): the html root element, the context element and the insertion mode. Returns
// the root element (its children are the fragment).
Node *TreeBuilderInitFragment(TreeBuilder *tb, Document *doc, std::vector<ParseError> *errors,
                              std::string_view contextElement);
// The tokenizer state a fragment parse starts in (13.2.10 step 4), from the context.
TokenizerSwitch FragmentTokenizerState(const TreeBuilder *tb);
// Handles one token (the tree construction dispatcher). The token must stay as it is
// until the call returns.
void ProcessToken(TreeBuilder *tb, const Token &t);
// "<![CDATA[" opens a CDATA section: there is an adjusted current node and it is not in
// the HTML namespace.
bool CdataAllowed(const TreeBuilder *tb);

// What a parse is told besides its text: who watches the meta elements go in.
struct ParseWatch {
    void (*metaInserted)(void *context, const Node *meta) = nullptr;
    void *context = nullptr;
};

// Parses a whole document into doc (doc->root is its Document node). errors may be null.
// When utf8 is doc->source itself, the tree points into it wherever the text stands there as
// it is, rather than copying it (the source must then not change while doc lives).
void ParseDocument(Document *doc, std::string_view utf8, int tabSize, std::vector<ParseError> *errors,
                   const ParseWatch &watch = {});
// Parses utf8 as the contents of contextElement ("td", "svg path", "math mi"); returns the
// root element whose children are the fragment. utf8 may be doc->source, as above.
Node *ParseFragment(Document *doc, std::string_view utf8, std::string_view contextElement, int tabSize,
                    std::vector<ParseError> *errors, const ParseWatch &watch = {});

// The words of a tree-construction error ("missing </p> before <div>"); a code the tree
// builder does not make is given back as it is.
std::string ErrorText(const ParseError &e);

} // namespace html5
