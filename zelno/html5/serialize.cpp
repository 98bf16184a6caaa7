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

bool SelfCloses(const Node *n) { return n->kind == NodeKind::Element && n->ns != Namespace::HTML && !n->firstChild; }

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
    if (SelfCloses(n))
        out->push_back('/');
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

namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a script's text, followed by </script>, would leave the tokenizer still in the
// script: the states of script data that matter are followed, and the text ends in one of
// the double-escaped ones, where an end tag only ends the double escape.
bool ScriptEndsDoubleEscaped(std::string_view text)
{
    enum State : uint8_t {
        Data, LessThan, EscapeStart, EscapeStartDash, Escaped, EscapedDash, EscapedDashDash,
        EscapedLessThan, DoubleEscapeStart, DoubleEscaped, DoubleEscapedDash,
        DoubleEscapedDashDash, DoubleEscapedLessThan, DoubleEscapeEnd,
    };
    State st = Data;
    char name[7];
    size_t named = 0; // the letters after "<" or "</", up to "script" and one more
    auto isScript = [&] { return named == 6 && std::string_view(name, 6) == "script"; };
    auto addLetter = [&](char c) {
        if (named < sizeof name)
            name[named++] = (char)(c | 0x20);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool again; // the character is read again in the state it led to
        do {
            again = false;
            switch (st) {
            case Data:
                if (c == '<')
                    st = LessThan;
                break;
            case LessThan:
                // "</" starts an end tag, which such text never closes the script with: the
                // letters after it are data again.
                st = c == '!' ? EscapeStart : c == '<' ? LessThan : Data;
                break;
            case EscapeStart:
                if (c == '-')
                    st = EscapeStartDash;
                else
                    st = Data, again = true;
                break;
            case EscapeStartDash:
                if (c == '-')
                    st = EscapedDashDash;
                else
                    st = Data, again = true;
                break;
            case Escaped:
                st = c == '-' ? EscapedDash : c == '<' ? EscapedLessThan : Escaped;
                break;
            case EscapedDash:
                st = c == '-' ? EscapedDashDash : c == '<' ? EscapedLessThan : Escaped;
                break;
            case EscapedDashDash:
                st = c == '-' ? EscapedDashDash : c == '<' ? EscapedLessThan : c == '>' ? Data : Escaped;
                break;
            case EscapedLessThan:
                if (IsAsciiAlpha(c)) {
                    named = 0;
                    st = DoubleEscapeStart, again = true;
                } else if (c == '/')
                    st = Escaped; // an end tag's letters leave the escaped state as it is
                else
                    st = Escaped, again = true;
                break;
            case DoubleEscapeStart:
            case DoubleEscapeEnd: {
                bool start = st == DoubleEscapeStart;
                if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '/' || c == '>')
                    st = isScript() ? (start ? DoubleEscaped : Escaped) : (start ? Escaped : DoubleEscaped);
                else if (IsAsciiAlpha(c))
                    addLetter(c);
                else
                    st = start ? Escaped : DoubleEscaped, again = true;
                break;
            }
            case DoubleEscaped:
                st = c == '-' ? DoubleEscapedDash : c == '<' ? DoubleEscapedLessThan : DoubleEscaped;
                break;
            case DoubleEscapedDash:
                st = c == '-' ? DoubleEscapedDashDash : c == '<' ? DoubleEscapedLessThan : DoubleEscaped;
                break;
            case DoubleEscapedDashDash:
                st = c == '-'   ? DoubleEscapedDashDash
                     : c == '<' ? DoubleEscapedLessThan
                     : c == '>' ? Data
                                : DoubleEscaped;
                break;
            case DoubleEscapedLessThan:
                if (c == '/') {
                    named = 0;
                    st = DoubleEscapeEnd;
                } else
                    st = DoubleEscaped, again = true;
                break;
            }
        } while (again);
    }
    return st >= DoubleEscaped;
}

} // namespace

const Node *OpenAtEnd(const Node *root)
{
    const Node *last = ContentOf(root);
    while (last->lastChild)
        last = last->lastChild; // a template's contents stand inside it: not entered
    // An empty body without attributes right after the head is what the end of the file
    // makes of a page that ends in its head: the head's last node is the one that counts.
    if (last->IsHtml(Tag::Body) && !last->element.attrCount && last->parent && last->parent->IsHtml(Tag::Html) &&
        last->prev && last->prev->IsHtml(Tag::Head)) {
        last = last->prev;
        while (last->lastChild)
            last = last->lastChild;
    }
    const Node *e = last->kind == NodeKind::Text ? last->parent : last;
    if (!e || e->kind != NodeKind::Element || e->ns != Namespace::HTML)
        return nullptr;
    if (e->tag == Tag::Plaintext)
        return e;
    if (e->tag == Tag::Script && last->kind == NodeKind::Text && ScriptEndsDoubleEscaped(last->Text()))
        return e;
    return nullptr;
}

void Serialize(std::string *out, const Node *root, void (*flush)(void *, std::string *), void *context,
               size_t flushAt)
{
    const Node *top = ContentOf(root);
    const Node *openAtEnd = OpenAtEnd(root); // case: html5/serialize-open-at-end
    const Node *n = top->firstChild;
    while (n) {
        if (flush && out->size() >= flushAt)
            flush(context, out);
        bool descend = false;
        switch (n->kind) {
        case NodeKind::Element:
            StartTag(out, n);
            if (!IsVoid(n) && !SelfCloses(n)) {
                if (ContentOf(n)->firstChild)
                    descend = true;
                else if (n == openAtEnd)
                    return;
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
            if (!parent || parent == top || parent == root || parent == openAtEnd)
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
