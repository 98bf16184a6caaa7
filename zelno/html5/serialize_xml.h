// html5/serialize_xml.h - writing an HTML5 tree as XML (UTF-8) that an XML reader takes
// and that an HTML reader reads as the same tree wherever the two can agree: namespaces
// declared, empty elements self-closed where HTML allows it, script and style in
// commented-out CDATA sections, and what XML cannot hold mended in a defined way.
#pragma once

#include "html5/tree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace html5 {

// A place among the children of an element (or of the top) where a layout may put white
// space: before the first child (before is null), between two siblings, after the last
// (after is null). depth is the parent's: 0 for the children of the top.
struct XmlGap {
    const Node *parent;
    const Node *before, *after;
    uint32_t depth;
};

struct XmlWriting {
    // When set, an XML declaration opens the text; it names encodingName when that is not
    // empty (the caller's output encoding, when it is not UTF-8).
    bool declaration = false;
    std::string_view encodingName;
    // Whether the output encoding holds a character (null: all of them). A character it
    // does not hold is written as a reference, outside the CDATA sections the writer makes.
    bool (*holds)(void *holdsContext, uint32_t c) = nullptr;
    void *holdsContext = nullptr;
    // Called at every gap among children, the text written so far in *out; it may append
    // white space. Never called inside script or style, whose text is one node.
    void (*gap)(void *layout, std::string *out, const XmlGap &gap) = nullptr;
    void *layout = nullptr;
};

// Appends the children of root (a document, an element, a template's contents) and
// everything under them as XML. With flush, the text is handed on (and *out emptied by
// flush) whenever it has grown to flushAt bytes.
void SerializeXml(std::string *out, const Node *root, const XmlWriting &writing,
                  void (*flush)(void *, std::string *) = nullptr, void *context = nullptr, size_t flushAt = 0);

} // namespace html5
