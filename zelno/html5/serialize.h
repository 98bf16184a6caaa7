// html5/serialize.h - writing an HTML5 tree back as HTML text (UTF-8) that parses to the
// same tree.
#pragma once

#include "html5/tree.h"

#include <string>

namespace html5 {

// Appends the children of root (a document, an element, a template's contents) and
// everything under them.
void Serialize(std::string *out, const Node *root);

} // namespace html5
