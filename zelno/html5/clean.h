// html5/clean.h - the clean-ups (-c, drop-font-tags, logical-emphasis, word-2000) on the tree
// the HTML5 rules built: the rules of the 2001 clean-ups (clean.cpp) where a browser shows the
// page the same after them, the same style element and class names.
#pragma once

#include "html5/tree.h"

#include <string>
#include <string_view>

namespace html5 {

// What to clean, and the run's class counter (class names go on numbering across the
// documents of one run: c1, c2, ...).
struct CleanSettings {
    bool makeClean = false;       // -c: presentational markup to style rules in a style element
    bool dropFontTags = false;    // fonts give way to their content, centers to it and a br
    bool logicalEmphasis = false; // i to em, b to strong
    bool word2000 = false;        // the word-processor clean-up, on a page Word 2000 saved
    bool makeBare = false;        // -b: the Word clean-up also runs on a page known by its generator only
    int *classCounter = nullptr;
};

// Cleans the tree under top (a document, or the root of a fragment, which has no head: its
// styles stay style attributes). Every node made is in doc's arena.
void CleanTree(Document *doc, Node *top, const CleanSettings &settings);

// -b: the typographic dashes and quotes of the text under top (template contents too, not
// the text of script, style and the other raw-text elements) as - ' ", and a no-break space
// as a plain space, in place: the printer then lays the text out as it will read again.
void MakeTextBare(Node *top);

// A colour attribute (font color, body bgcolor, ...) as a CSS colour that a browser paints
// the same: a CSS name or #rgb / #rrggbb as written, any other value by the legacy rules as
// #rrggbb; empty when the attribute sets no colour.
std::string CssColorOfLegacy(std::string_view value);
// A font size attribute as the CSS keyword browsers give it ("3" medium, "+1" large, "7"
// xxx-large); empty when the value sets no size.
std::string_view CssFontSizeOfLegacy(std::string_view value);

} // namespace html5

// The HTML5 mode's page (html5mode.cpp): its document and the top of its tree.
struct Html5Page;
html5::Document *Html5PageDocument(Html5Page *page, html5::Node **top);
