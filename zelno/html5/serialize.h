// html5/serialize.h - writing an HTML5 tree back as HTML text (UTF-8) that parses to the
// same tree, and the pieces of it the pretty printer (pretty.h) writes its tags and text with.
#pragma once

#include "html5/tree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace html5 {

// Appends the children of root (a document, an element, a template's contents) and
// everything under them. With flush, the text is handed on (and *out emptied by flush)
// whenever it has grown to flushAt bytes.
void Serialize(std::string *out, const Node *root, void (*flush)(void *, std::string *) = nullptr,
               void *context = nullptr, size_t flushAt = 0);

// --- the pieces Serialize and the pretty printer share

// The element after whose content nothing more is written, not even its end tag and those
// of the elements around it: a plaintext, or a script whose text leaves the tokenizer in
// its double-escaped state (it holds "<!--<script" not closed again), standing last in the
// document (or last in a head that only the end of the file's empty body follows). No end
// tag after such text is read as one, but the end of the file closes it and all around it
// as the tree has them (and makes that body). Null when the document ends otherwise (a
// plaintext or such a script with something after it cannot be written to read back).
const Node *OpenAtEnd(const Node *root);

// Elements that have no end tag (HTML ones only).
bool IsVoid(const Node *n);
// An SVG or MathML element without children: written self-closed (<path d="..."/>), which
// the parser takes as the whole element in foreign content.
bool SelfCloses(const Node *n);
// Whether the text children of parent are written as they stand (style, script, xmp, iframe,
// noembed, noframes, plaintext; noscript is not, the scripting flag being off).
bool IsRawText(const Node *parent);
// What a no-break space (U+00A0) of text becomes: the named or the numeric reference, the
// character itself, or a plain space.
enum class NbspAs : uint8_t { Entity, Numeric, Char, Space };
// Appends s escaped: & always; < and > in text and attribute values alike; " in attribute
// values; a CR as a reference (a reader would take it for a line feed); U+00A0 as nbsp says.
void Escape(std::string *out, std::string_view s, bool attribute, NbspAs nbsp);
// An attribute's name with the prefix of its namespace (xlink:href, xml:lang, xmlns:x).
void AttrName(std::string *out, const Attr &a);
// The start tag as the standard writes it, and the extra newline DropsLeadingNewline asks for.
void StartTag(std::string *out, const Node *n);
// A pre, textarea or listing whose text starts with a newline: the parser drops one newline
// right after the start tag, so one more must be written to keep the text's.
bool DropsLeadingNewline(const Node *n);
// <!DOCTYPE name "public" "system">, the identifiers kept.
void Doctype(std::string *out, const Node *n);
// The node whose children are n's content: a template's contents, else n.
const Node *ContentOf(const Node *n);

} // namespace html5
