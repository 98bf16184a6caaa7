// html5/pretty.h - the HTML5 tree written back tidily: block children on lines of their
// own and indented, inline text wrapped at the white space it already has, end tags the
// standard lets go left out, names in upper case. A browser reads the output as the same
// document: white space changes only where neither the parser nor CSS gives it meaning.
#pragma once

#include "html5/serialize.h"
#include "html5/tree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    bool bare = false;          // typographic dashes and quotes of text as - ' "
    QuirksMode quirks = QuirksMode::NoQuirks; // the document's (a table closes no p in quirks)
};

// Appends root's content (a document, an element, a template's contents) printed. With
// flush, the finished part of the text is handed on whenever *out has grown to flushAt
// bytes; flush is called with the bytes that are done, which are then taken from *out.
void PrettyPrint(std::string *out, const Node *root, const PrintOptions &options,
                 void (*flush)(void *, std::string_view) = nullptr, void *context = nullptr,
                 size_t flushAt = 0);

} // namespace html5
