// html5/checks.h - the report's checks that still hold on a tree the HTML5 rules built:
// obsolete elements and attributes, names that are no HTML element, an img or area without
// alt, and the mends of URL attributes; with the name tables they look in.
#pragma once

#include "html5/tree.h"

#include <cstdint>
#include <string_view>

struct Lexer;

namespace html5 {

// The standard's element names (those in use, not the obsolete ones), lowercase.
bool IsHtmlElementName(std::string_view name);
// The elements the standard lists as entirely obsolete ("font", "center", "tt", ...).
bool IsObsoleteElementName(std::string_view name);
// A valid custom element name: a-z first, a hyphen, no ASCII upper case, none of the
// names SVG and MathML reserve ("font-face", "annotation-xml", ...).
bool IsCustomElementName(std::string_view name);
// Whether the standard lists `attribute` as obsolete on the HTML element `element`
// ("summary" on "table"), or on every element.
bool IsObsoleteAttribute(std::string_view element, std::string_view attribute);

// Runs every check over the tree under top (template contents too), in one loop, and
// reports the findings as warnings through lexer; mends what the options ask to mend
// (alt-text, fix-uri, fix-backslash) in the tree itself, whose arena is doc's. Before an
// element's findings, `before` (when given) is told the element's position, so that the
// caller can report first what it holds that stands before it (the parse errors).
void CheckTree(Lexer *lexer, Document *doc, Node *top,
               void (*before)(void *context, uint32_t line, uint32_t column) = nullptr, void *context = nullptr);

} // namespace html5
