// html5/pretty.h - the HTML5 tree written back tidily: block children on lines of their
// own and indented, inline text wrapped at the white space it already has, end tags the
// standard lets go left out, names in upper case. A browser reads the output as the same
// document: white space changes only where neither the parser nor CSS gives it meaning.
// The XML writer (serialize_xml.h) lays its output out with this printer too.
#pragma once

#include "html5/serialize.h"
#include "html5/tree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace html5 {

struct PrintOptions {
    enum class Indent : uint8_t { No, Yes, Auto };
    // Layout: block children on lines of their own, inline runs wrapped. Off, the document's
    // own white space is written as it stands and only the settings below apply.
    bool layout = false;
    Indent indent = Indent::No; // Auto: as the 2001 printer's auto (p, headings and cells
                                // holding only inline content keep it beside their tags)
    int spaces = 2;             // a level of indentation
    int wraplen = 0;            // 0: lines are not wrapped
    bool indentAttrs = false;   // each attribute after the first on a line of its own
    bool breakBeforeBr = false; // white space right before a <br> becomes a line break
    bool upperTags = false;     // HTML element names (foreign ones keep their case)
    bool upperAttrs = false;    // the attributes of HTML elements
    bool hideEndTags = false;   // leave out the end tags the standard's "optional tags" allow
    bool bodyOnly = false;      // the body's children only (the whole document without a body)
    NbspAs nbsp = NbspAs::Entity; // U+00A0 in text; attribute values take Entity or Numeric
    bool bare = false;          // -b: the text was made bare on the tree (MakeTextBare, clean.h)
    QuirksMode quirks = QuirksMode::NoQuirks; // the document's (a table closes no p in quirks)
};

// How the printer writes each piece of markup; it decides only where white space goes.
// Null for the HTML syntax (serialize.h's pieces, the names' case and nbsp as the options
// say); the XML writer (serialize_xml.h) has its own. Each function appends to *out.
struct MarkupSyntax {
    void *context;
    // n's start tag without what closes it: "<name", then each attribute with the space
    // before it, whose offset in *out goes on *attrs (the line may break there). parent:
    // the element whose content n is (null for the top's children); depth: n's, 0 for them.
    void (*startTag)(void *context, std::string *out, std::vector<size_t> *attrs, const Node *n,
                     const Node *parent, uint32_t depth);
    // What closes the start tag (">", and a newline a pre's text needs); *closed when the
    // element ends with it (no content written, no end tag).
    void (*closeStartTag)(void *context, std::string *out, const Node *n, uint32_t depth, bool *closed);
    void (*endTag)(void *context, std::string *out, const Node *n, uint32_t depth);
    // Text of an element whose text is markup (escaped), and of a raw-text one (IsRawText).
    void (*text)(void *context, std::string *out, std::string_view s, NbspAs nbsp);
    void (*rawText)(void *context, std::string *out, const Node *parent, std::string_view s);
    // False when the comment is not written at all.
    bool (*comment)(void *context, std::string *out, const Node *n);
    void (*doctype)(void *context, std::string *out, const Node *n);
    // XML: no end tag is left out and nothing is left open at the end of the text.
    bool xml;
};

// The node whose content is printed: with bodyOnly the body of the document, when it has one.
const Node *PrintedRoot(const Node *root, const PrintOptions &options);

// Appends root's content (a document, an element, a template's contents) printed. With
// flush, the finished part of the text is handed on whenever *out has grown to flushAt
// bytes; flush is called with the bytes that are done, which are then taken from *out.
void PrettyPrint(std::string *out, const Node *root, const PrintOptions &options,
                 void (*flush)(void *, std::string_view) = nullptr, void *context = nullptr,
                 size_t flushAt = 0, const MarkupSyntax *syntax = nullptr);

} // namespace html5
