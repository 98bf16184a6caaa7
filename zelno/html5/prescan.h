// html5/prescan.h - the character encoding of a page, found in its bytes before they are
// decoded (WHATWG HTML, "Determining the character encoding"): the byte-order mark
// ("BOM sniff"), and "prescan a byte stream to determine its encoding" for a meta element
// that declares a charset; and, once the page is parsed, the meta element that would
// "change the encoding" of a page whose encoding was only tentative. Names are the WHATWG
// Encoding Standard's: every label it knows ("get an encoding") answers the canonical
// name of its encoding.
//
// All of it is free functions over the bytes or the tree given; nothing is kept between
// calls. A name answered is a view of a constant string and lives as long as the
// program; an empty view means "no encoding".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace html5 {

struct Node;

using ByteSpan = std::span<const unsigned char>;

// The prescan looks at this many bytes from the start of the page and no further.
constexpr size_t PrescanLength = 1024;

// The canonical name of the encoding a label stands for ("UTF-8", "windows-1252",
// "ISO-8859-2", ...), or empty when the label is none of the standard's. The label is
// taken without its leading and trailing ASCII white space, letters in any case.
std::string_view EncodingForLabel(std::string_view label);

// "BOM sniff": "UTF-8" for EF BB BF, "UTF-16BE" for FE FF, "UTF-16LE" for FF FE, else
// empty. *length (when given) becomes the length of the mark, 0 without one.
std::string_view SniffBom(ByteSpan bytes, size_t *length = nullptr);

// What the prescan found: the encoding a meta element declares, and where that element's
// '<' stands (a byte offset). A UTF-16 label reads as UTF-8 and x-user-defined as
// windows-1252, as the prescan says. An empty encoding: no meta element within the first
// PrescanLength bytes declares one the standard knows.
struct Prescanned {
    std::string_view encoding;
    size_t at = 0;
};

// "Prescan a byte stream to determine its encoding" over the first PrescanLength bytes.
Prescanned PrescanEncoding(ByteSpan bytes);

// "The algorithm for extracting a character encoding from a meta element", over the
// value of a content attribute ("text/html; charset=utf-8"): the canonical name, or empty.
std::string_view EncodingFromContent(std::string_view content);

// The first two steps of "determining the character encoding" for a page of which nothing
// else is known (no transport layer, no user's choice): the byte-order mark, then the
// prescan. Without either, `from` is Nothing and the encoding empty: the caller's default
// applies. An encoding from the mark is certain; one from a meta, or the default, only
// tentative (see EncodingDeclaredInTree).
struct Determined {
    enum class From { Nothing, Bom, Meta } from = From::Nothing;
    std::string_view encoding;
    size_t bomLength = 0; // the mark's length, to be skipped before decoding
    size_t at = 0;        // the declaring meta's '<' (From::Meta)
};
Determined DetermineEncoding(ByteSpan bytes);

// The encoding a meta element of the parsed tree declares by the rules of the "in head"
// insertion mode (a charset attribute that names an encoding, else http-equiv
// Content-Type with a content attribute that names one), UTF-16 read as UTF-8 and
// x-user-defined as windows-1252 as "change the encoding" says; the first such HTML meta
// in tree order, template contents included, where the tree builder met them. Empty when
// none does. *meta (when given) becomes that element, or null. While the encoding is
// tentative, an answer that differs from it is the encoding the page is to be read in
// again from its start.
std::string_view EncodingDeclaredInTree(const Node *root, const Node **meta = nullptr);

} // namespace html5
