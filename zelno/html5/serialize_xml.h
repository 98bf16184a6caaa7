// html5/serialize_xml.h - writing an HTML5 tree as XML (UTF-8) that an XML reader takes
// and that an HTML reader reads as the same tree wherever the two can agree: namespaces
// declared, empty elements self-closed where HTML allows it, script and style in
// commented-out CDATA sections, and what XML cannot hold mended in a defined way. The walk
// and the layout are the HTML printer's (pretty.h), with XML's way of writing each piece.
#pragma once

#include "html5/pretty.h"
#include "html5/tree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace html5 {

struct XmlWriting {
    // When set, an XML declaration opens the text (not the body alone, which is no
    // document); it names encodingName when that is not empty (the caller's output
    // encoding, when it is not UTF-8).
    bool declaration = false;
    std::string_view encodingName;
    // Whether the output encoding holds a character (null: all of them). A character it
    // does not hold is written as a reference, outside the CDATA sections the writer makes.
    bool (*holds)(void *holdsContext, uint32_t c) = nullptr;
    void *holdsContext = nullptr;
    // The printer's settings (pretty.h) that XML output takes: the layout (indent, wrap,
    // indentAttrs, breakBeforeBr), bodyOnly and bare; the names' case and the end tags left
    // out do not apply (XML names keep their case, every element is closed), and a no-break
    // space is &#160; (a space with bare). Null: the tree is written as it stands.
    const PrintOptions *print = nullptr;
};

// Appends the children of root (a document, an element, a template's contents) and
// everything under them as XML, laid out by the HTML printer's rules where writing.print
// asks for it. With flush, the text is handed on whenever *out has grown to flushAt bytes:
// flush is called with the bytes that are done, which are then taken from *out.
void SerializeXml(std::string *out, const Node *root, const XmlWriting &writing,
                  void (*flush)(void *, std::string_view) = nullptr, void *context = nullptr, size_t flushAt = 0);

} // namespace html5
