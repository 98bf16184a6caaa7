// html5/serialize.h - writing an HTML5 tree back as HTML text (UTF-8) that parses to the
// same tree.
#pragma once

#include "html5/tree.h"

#include <cstddef>
#include <string>

namespace html5 {

// Appends the children of root (a document, an element, a template's contents) and
// everything under them. With flush, the text is handed on (and *out emptied by flush)
// whenever it has grown to flushAt bytes.
void Serialize(std::string *out, const Node *root, void (*flush)(void *, std::string *) = nullptr,
               void *context = nullptr, size_t flushAt = 0);

} // namespace html5
