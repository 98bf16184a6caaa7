// html5/serialize.cpp - an HTML5 tree written back as HTML (WHATWG HTML, 13.3 "Serializing
// HTML fragments"), so that a reader that parses the text builds the same tree: void
// elements without end tags, raw text unescaped, attribute values quoted and escaped,
// foreign names in their case with their attribute prefixes, template contents inside
// the template, and the newline a pre, textarea or listing drops from its start written
// twice. The walk is a loop: a tree of any depth is written with a constant C stack.
#include "html5/serialize.h"

#include <array>
#include <cstdint>

namespace html5 {

bool IsVoid(const Node *n)
{
    if (n->ns != Namespace::HTML)
        return false;
    switch (n->tag) {
    case Tag::Area: case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Br:
    case Tag::Col: case Tag::Embed: case Tag::Frame: case Tag::Hr: case Tag::Img:
    case Tag::Input: case Tag::Keygen: case Tag::Link: case Tag::Meta: case Tag::Param:
    case Tag::Source: case Tag::Track: case Tag::Wbr:
        return true;
    default:
        return false;
    }
}

// Text in these is written as it stands (the scripting flag is off, so noscript's is not).
bool IsRawText(const Node *parent)
{
    if (!parent || parent->kind != NodeKind::Element || parent->ns != Namespace::HTML)
        return false;
    switch (parent->tag) {
    case Tag::Style: case Tag::Script: case Tag::Xmp: case Tag::Iframe: case Tag::Noembed:
    case Tag::Noframes: case Tag::Plaintext:
        return true;
    default:
        return false;
    }
}

// The bytes Escape stops at: & < > CR and the first byte of U+00A0, and " in attributes.
constexpr auto kStops = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {'&', '<', '>', '\r', '\xC2'}) t[c] = 1;
    t[static_cast<unsigned char>('"')] = 2;
    return t;
}();

void Escape(std::string *out, std::string_view s, bool attribute, NbspAs nbsp)
{
    const uint8_t stop = attribute ? 3 : 1;
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!(kStops[static_cast<unsigned char>(s[i])] & stop))
            continue;
        const char *rep = nullptr;
        size_t skip = 1;
        switch (s[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\r': rep = "&#13;"; break; // a reader turns a CR it meets into a line feed
        default: // 0xC2
            if (i + 1 < s.size() && s[i + 1] == '\xA0') {
                static constexpr const char *kNbsp[] = {"&nbsp;", "&#160;", "\xC2\xA0", " "};
                rep = kNbsp[static_cast<int>(nbsp)];
                skip = 2;
            }
            break;
        }
        if (rep) {
            out->append(s.data() + from, i - from);
            out->append(rep);
            i += skip - 1;
            from = i + 1;
        }
    }
    out->append(s.data() + from, s.size() - from);
}

void AttrName(std::string *out, const Attr &a)
{
    switch (a.ns) {
    case AttrNamespace::XML:
        out->append("xml:");
        break;
    case AttrNamespace::XLink:
        out->append("xlink:");
        break;
    case AttrNamespace::XMLNS:
        if (a.name != "xmlns")
            out->append("xmlns:");
        break;
    case AttrNamespace::None:
        break;
    }
    out->append(a.name);
}

void StartTag(std::string *out, const Node *n)
{
    out->push_back('<');
    out->append(n->name);
    for (uint32_t i = 0; i < n->element.attrCount; ++i) {
        const Attr &a = n->element.attrs[i];
        out->push_back(' ');
        AttrName(out, a);
        out->append("=\"");
        Escape(out, a.value, true, NbspAs::Entity);
        out->push_back('"');
    }
    out->push_back('>');
    if (DropsLeadingNewline(n))
        out->push_back('\n');
}

// The parser drops a newline right after these start tags: one more keeps the text's.
bool DropsLeadingNewline(const Node *n)
{
    return n->ns == Namespace::HTML && (n->tag == Tag::Pre || n->tag == Tag::Textarea || n->tag == Tag::Listing) &&
           n->firstChild && n->firstChild->kind == NodeKind::Text && !n->firstChild->Text().empty() &&
           n->firstChild->Text()[0] == '\n';
}

// The identifiers are kept (the standard's serialization drops them): they decide the
// document's quirks mode. Each is quoted with the quote it does not hold.
namespace {

void Quoted(std::string *out, std::string_view id)
{
    char q = id.find('"') == std::string_view::npos ? '"' : '\'';
    out->push_back(' ');
    out->push_back(q);
    out->append(id);
    out->push_back(q);
}

} // namespace

void Doctype(std::string *out, const Node *n)
{
    out->append("<!DOCTYPE ");
    out->append(n->name);
    if (n->doctype.publicLength) {
        out->append(" PUBLIC");
        Quoted(out, n->PublicId());
        if (n->doctype.systemLength)
            Quoted(out, n->SystemId());
    } else if (n->doctype.systemLength) {
        out->append(" SYSTEM");
        Quoted(out, n->SystemId());
    }
    out->push_back('>');
}

// The children a node's content is: a template's are its contents'.
const Node *ContentOf(const Node *n)
{
    if (n->kind == NodeKind::Element && n->IsHtml(Tag::Template) && n->element.templateContents)
        return n->element.templateContents;
    return n;
}

void Serialize(std::string *out, const Node *root, void (*flush)(void *, std::string *), void *context,
               size_t flushAt)
{
    const Node *top = ContentOf(root);
    const Node *n = top->firstChild;
    while (n) {
        if (flush && out->size() >= flushAt)
            flush(context, out);
        bool descend = false;
        switch (n->kind) {
        case NodeKind::Element:
            StartTag(out, n);
            if (!IsVoid(n)) {
                if (ContentOf(n)->firstChild)
                    descend = true;
                else {
                    out->append("</");
                    out->append(n->name);
                    out->push_back('>');
                }
            }
            break;
        case NodeKind::Text:
            if (IsRawText(n->parent))
                out->append(n->Text());
            else
                Escape(out, n->Text(), false, NbspAs::Entity);
            break;
        case NodeKind::Comment:
            out->append("<!--");
            out->append(n->Text());
            out->append("-->");
            break;
        case NodeKind::Doctype:
            Doctype(out, n);
            break;
        case NodeKind::Document:
            break;
        }
        if (descend) {
            n = ContentOf(n)->firstChild;
            continue;
        }
        // Up until a next sibling: every element left behind gets its end tag. A template's
        // contents lead back to the template.
        while (n && !n->next) {
            const Node *parent = n->parent;
            if (parent && parent->kind == NodeKind::Document && parent->fragment.host)
                parent = parent->fragment.host;
            if (!parent || parent == top || parent == root)
                return;
            out->append("</");
            out->append(parent->name);
            out->push_back('>');
            n = parent;
        }
        if (n)
            n = n->next;
    }
}

} // namespace html5
