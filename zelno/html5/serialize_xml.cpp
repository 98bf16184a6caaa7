// html5/serialize_xml.cpp - an HTML5 tree written as XML: the text an XML reader takes as
// well-formed, namespace-well-formed XML 1.0, and that an HTML reader reads back as the same
// tree wherever the two readings can agree. Here is how each piece is written; the walk,
// and the layout when one is asked for, are the HTML printer's (pretty.cpp), so that -i and
// -wrap move white space in the XML by the same rules as in the HTML.
//
// Choices made here (each has a golden case under tests/cases/html5/xml-*.case):
//   - Namespaces: an element whose namespace is not its parent's (the root, the top of an
//     SVG or MathML subtree, HTML inside foreignObject, every top-level element of a
//     fragment) declares it as the default namespace. An author's xmlns attribute is kept
//     only where its value is the element's own namespace; an xmlns:p is kept where p may
//     be declared and the value reads as a URI (xmlns:xlink only as the XLink namespace).
//     xmlns:xlink is declared on an element with an xlink: attribute unless an ancestor's
//     declaration is in scope. xml: attributes are written as they stand.
//   - A name XML cannot hold: an attribute whose name is not an XML name (`"foo`, `a<b`),
//     or has a prefix no declaration in scope binds, is left out: it means nothing to an
//     HTML reader either, and a printer cannot report. An element cannot be left out
//     without its content, so its name is kept with each character that may not stand
//     there (a `:` of an unbound prefix too) written as _xHHHH_ (`a<b` is `a_x003C_b`).
//   - Characters XML 1.0 does not allow (U+0000-U+001F but tab, LF and CR; U+FFFE, U+FFFF)
//     are written as U+FFFD everywhere: no reference may stand for them.
//   - Text escapes & < > (and " in attribute values), a CR as &#13; and U+00A0 as &#160;;
//     an attribute value's tab and line feed are &#9; and &#10;, which an XML reader would
//     otherwise turn into spaces. No named reference beyond XML's own five is written.
//   - The text of an HTML script or style is written as it stands when it holds no < or &
//     and no "]]>". Otherwise it goes in a CDATA section whose markers an HTML reader takes
//     for a script or CSS comment (//<![CDATA[ ... //]]> and /*<![CDATA[*/ ... /*]]>*/),
//     a "]]>" inside written as "]]]]><![CDATA[>" (the second section starts with the ">").
//     A script that already is XML character data with its own sections (the usual
//     //<![CDATA[ idiom) is written as it stands. The other elements an HTML reader takes
//     the text of as it stands (xmp, iframe, noembed, noframes, plaintext) get a bare CDATA
//     section where they need one: no comment can hide its markers, but a second pass then
//     keeps the text as it is, where escapes would be escaped again.
//   - A comment before the root that an HTML reader made of an XML declaration is not
//     written: the output's own declaration stands for it.
//   - A comment holding "--" or ending in "-" is not XML: a space goes between two
//     hyphens and after a last one ("a--b-" is written "a- -b- ").
//   - The DOCTYPE keeps its identifiers where XML can: a public identifier without a system
//     one gets an empty system literal (XML has no PUBLIC without one), a public identifier
//     with a character XML refuses there, or a system one holding both quotes, is left out,
//     and a DOCTYPE whose name is not an XML name is not written.
//   - The newline a pre, textarea or listing drops from its start is written twice where
//     the HTML serialiser writes it twice: the HTML reader then reads the tree's text, the
//     XML reader that text with one more newline at its start.
#include "html5/serialize_xml.h"

#include <array>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace html5 {

namespace {

constexpr std::string_view kXhtmlUri = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kSvgUri = "http://www.w3.org/2000/svg";
constexpr std::string_view kMathUri = "http://www.w3.org/1998/Math/MathML";
constexpr std::string_view kXlinkUri = "http://www.w3.org/1999/xlink";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view UriOf(Namespace ns)
{
    switch (ns) {
    case Namespace::SVG: return kSvgUri;
    case Namespace::MathML: return kMathUri;
    case Namespace::HTML: break;
    }
    return kXhtmlUri;
}

// A comment an HTML reader made of an XML declaration ("?xml version=...?"), before the
// root: the output's own declaration, if any, stands for it (writing it back as a comment
// would add one more on every pass). case: html5/xml-encoding-legacy
bool ReadDeclaration(const Node *n)
{
    std::string_view t = n->Text();
    return n->parent && n->parent->kind == NodeKind::Document && !n->parent->fragment.host &&
           t.size() >= 5 && t.substr(0, 4) == "?xml" && (t[4] == ' ' || t[4] == '\t' || t[4] == '\n') &&
           t.back() == '?';
}

// ---------------------------------------------------------------------------------------
// Names (XML 1.0 fifth edition, and Namespaces in XML's NCName).

// The character at s[*i] (a byte that starts no UTF-8 sequence counts as U+FFFD), *i moved
// past it.
uint32_t NextChar(std::string_view s, size_t *i)
{
    unsigned char b = static_cast<unsigned char>(s[*i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || *i + n > s.size()) {
        ++*i;
        return 0xFFFD;
    }
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k)
        c = c << 6 | (static_cast<unsigned char>(s[*i + k]) & 0x3F);
    *i += n;
    return c;
}

bool NameStartChar(uint32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool NameChar(uint32_t c)
{
    return NameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An XML Name (colons allowed) or, with noColon, an NCName.
bool IsName(std::string_view s, bool noColon)
{
    if (s.empty())
        return false;
    for (size_t i = 0; i < s.size();) {
        bool first = i == 0;
        uint32_t c = NextChar(s, &i);
        if ((noColon && c == ':') || !(first ? NameStartChar(c) : NameChar(c)))
            return false;
    }
    return true;
}

bool IsNCName(std::string_view s) { return IsName(s, true); }

// A namespace name libxml2-like readers accept: printable ASCII without space, quotes,
// angle brackets or the characters a URI may not hold, or any character past ASCII.
bool UriLike(std::string_view s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}')
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// The prefixes declared by the elements being written, innermost last. A prefix maps to
// its latest binding; each binding remembers the one it hides, so that leaving an element
// gives the outer binding back at once.

struct Binding {
    std::string_view prefix, uri;
    uint32_t depth;   // of the element that declared it
    int32_t hidden;   // the binding of the same prefix it hides, or -1
};

struct Scope {
    std::vector<Binding> bindings;
    std::unordered_map<std::string_view, int32_t> latest;
};

const std::string_view *Lookup(const Scope &scope, std::string_view prefix)
{
    auto it = scope.latest.find(prefix);
    return it == scope.latest.end() ? nullptr : &scope.bindings[static_cast<size_t>(it->second)].uri;
}

void Bind(Scope *scope, std::string_view prefix, std::string_view uri, uint32_t depth)
{
    auto it = scope->latest.find(prefix);
    int32_t hidden = it == scope->latest.end() ? -1 : it->second;
    scope->bindings.push_back(Binding{prefix, uri, depth, hidden});
    scope->latest[prefix] = static_cast<int32_t>(scope->bindings.size() - 1);
}

// Forgets the bindings of elements at depth or deeper.
void Leave(Scope *scope, uint32_t depth)
{
    while (!scope->bindings.empty() && scope->bindings.back().depth >= depth) {
        const Binding &b = scope->bindings.back();
        if (b.hidden < 0)
            scope->latest.erase(b.prefix);
        else
            scope->latest[b.prefix] = b.hidden;
        scope->bindings.pop_back();
    }
}

// A qualified name prefix:local whose prefix is bound (xml always is).
bool BoundQName(std::string_view name, const Scope &scope)
{
    size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return IsNCName(name);
    std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
    if (!IsNCName(prefix) || !IsNCName(local) || prefix == "xmlns")
        return false;
    return prefix == "xml" || Lookup(scope, prefix);
}

// An element's name as written: as it stands when XML can hold it, else with each
// character that may not stand at its place as _xHHHH_.
void ElementName(std::string *out, const Node *n, const Scope &scope)
{
    std::string_view name = n->name;
    if (BoundQName(name, scope)) {
        out->append(name);
        return;
    }
    if (name.empty()) {
        out->push_back('_');
        return;
    }
    for (size_t i = 0; i < name.size();) {
        size_t from = i;
        bool first = i == 0;
        uint32_t c = NextChar(name, &i);
        if (c != ':' && (first ? NameStartChar(c) : NameChar(c))) {
            out->append(name.data() + from, i - from);
        } else {
            char ref[16];
            int len = snprintf(ref, sizeof ref, "_x%04X_", static_cast<unsigned>(c));
            out->append(ref, static_cast<size_t>(len));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Characters.

enum : uint8_t { kText = 1, kAttr = 2, kRaw = 4 };

// The bytes Escape stops at, by the kind of text: characters XML does not allow (a control,
// or 0xEF that may start U+FFFE or U+FFFF) everywhere; & < > CR and the first byte of
// U+00A0 in text and attribute values; " tab and LF in attribute values.
constexpr auto kStops = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            t[static_cast<size_t>(c)] = kText | kAttr | kRaw;
    t[0xEF] = kText | kAttr | kRaw;
    for (unsigned char c : {'&', '<', '>', '\r', '\xC2'})
        t[c] = kText | kAttr;
    for (unsigned char c : {'"', '\t', '\n'})
        t[c] = kAttr;
    return t;
}();

// Appends s with the escapes of its kind (kRaw: only the characters XML refuses mended).
void Escape(std::string *out, std::string_view s, uint8_t kind)
{
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(kStops[c] & kind))
            continue;
        std::string_view rep;
        size_t skip = 1;
        switch (c) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\r': rep = "&#13;"; break;
        case '\t': rep = "&#9;"; break;
        case '\n': rep = "&#10;"; break;
        case 0xC2:
            if (i + 1 < s.size() && s[i + 1] == '\xA0') {
                rep = "&#160;";
                skip = 2;
            }
            break;
        case 0xEF:
            if (i + 2 < s.size() && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) {
                rep = kReplacement;
                skip = 3;
            }
            break;
        default: // a control character
            rep = kReplacement;
            break;
        }
        if (rep.empty())
            continue;
        out->append(s.data() + from, i - from);
        out->append(rep);
        i += skip - 1;
        from = i + 1;
    }
    out->append(s.data() + from, s.size() - from);
}

// A comment's text made XML: "--" cannot stand in it, nor a "-" before the closing "-->";
// a space goes between two hyphens and after a last one. case: html5/xml-comment-hyphens
void CommentText(std::string *out, std::string_view s)
{
    size_t from = 0;
    for (size_t i = s.find("--"); i != std::string_view::npos; i = s.find("--", i + 1)) {
        Escape(out, s.substr(from, i + 1 - from), kRaw);
        out->push_back(' ');
        from = i + 1;
    }
    Escape(out, s.substr(from), kRaw);
    if (!s.empty() && s.back() == '-')
        out->push_back(' ');
}

// ---------------------------------------------------------------------------------------
// Script and style.

// The text as XML character data holding CDATA sections of its own, every one closed,
// and no < & or "]]>" outside them.
bool OwnSections(std::string_view s)
{
    bool any = false;
    size_t i = 0;
    while (i < s.size()) {
        size_t stop = s.find_first_of("<&]", i);
        if (stop == std::string_view::npos)
            break;
        if (s[stop] == '&')
            return false;
        if (s[stop] == ']') {
            if (s.compare(stop, 3, "]]>") == 0)
                return false;
            i = stop + 1;
            continue;
        }
        if (s.compare(stop, 9, "<![CDATA[") != 0)
            return false;
        size_t close = s.find("]]>", stop + 9);
        if (close == std::string_view::npos)
            return false;
        any = true;
        i = close + 3;
    }
    return any;
}

// Text inside a CDATA section: a character the output encoding cannot hold would become a
// reference there, which an XML reader takes as its characters; the section is closed
// around it instead. case: html5/xml-script-section
void SectionText(std::string *out, std::string_view s, const XmlWriting &w)
{
    if (!w.holds) {
        Escape(out, s, kRaw);
        return;
    }
    size_t from = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') {
            if (b < 0x80) {
                ++i;
                continue;
            }
        }
        size_t at = i;
        uint32_t c = b < 0x80 ? 0xFFFD : NextChar(s, &i);
        if (b < 0x80)
            ++i;
        if (c == 0xFFFE || c == 0xFFFF)
            c = 0xFFFD;
        if (w.holds(w.holdsContext, c) && c != 0xFFFD)
            continue;
        Escape(out, s.substr(from, at - from), kRaw);
        if (w.holds(w.holdsContext, c)) {
            out->append(kReplacement);
        } else {
            char ref[24];
            int len = snprintf(ref, sizeof ref, "]]>&#%u;<![CDATA[", static_cast<unsigned>(c));
            out->append(ref, static_cast<size_t>(len));
        }
        from = i;
    }
    Escape(out, s.substr(from), kRaw);
}

void RawTextOf(std::string *out, const Node *parent, std::string_view s, const XmlWriting &w)
{
    bool needsSection = s.find_first_of("<&") != std::string_view::npos || s.find("]]>") != std::string_view::npos;
    if (!needsSection || OwnSections(s)) {
        Escape(out, s, kRaw);
        return;
    }
    bool script = parent->IsHtml(Tag::Script), style = parent->IsHtml(Tag::Style);
    out->append(script ? "//<![CDATA[\n" : style ? "/*<![CDATA[*/" : "<![CDATA[");
    size_t from = 0;
    for (size_t close = s.find("]]>"); close != std::string_view::npos; close = s.find("]]>", close + 3)) {
        SectionText(out, s.substr(from, close + 2 - from), w);
        out->append("]]><![CDATA[");
        from = close + 2; // the ">" opens the next section
    }
    SectionText(out, s.substr(from), w);
    out->append(script ? "\n//]]>" : style ? "/*]]>*/" : "]]>");
}

// ---------------------------------------------------------------------------------------
// Tags.

bool PubidChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c == ' ' || c == '\r' || c == '\n' || std::string_view("-'()+,./:=?;!*#@$_%").find(static_cast<char>(c)) !=
                                                      std::string_view::npos;
}

void DoctypeOf(std::string *out, const Node *n)
{
    if (!IsName(n->name, false))
        return;
    std::string_view pub = n->PublicId(), sys = n->SystemId();
    bool pubOk = !pub.empty();
    for (unsigned char c : pub)
        pubOk = pubOk && PubidChar(c);
    bool sysOk = !sys.empty() && (sys.find('"') == std::string_view::npos || sys.find('\'') == std::string_view::npos);
    out->append("<!DOCTYPE ");
    out->append(n->name);
    if (pubOk) {
        out->append(" PUBLIC \"");
        out->append(pub);
        out->push_back('"');
    } else if (sysOk) {
        out->append(" SYSTEM");
    }
    if (pubOk || sysOk) {
        char q = sysOk && sys.find('"') != std::string_view::npos ? '\'' : '"';
        out->push_back(' ');
        out->push_back(q);
        if (sysOk)
            Escape(out, sys, kRaw);
        out->push_back(q);
    }
    out->push_back('>');
}

// An attribute that declares a namespace, and the prefix it declares ("" for the default).
bool Declares(const Attr &a, std::string_view *prefix)
{
    if (a.ns == AttrNamespace::XMLNS) {
        *prefix = a.name == "xmlns" ? std::string_view() : a.name;
        return true;
    }
    if (a.ns != AttrNamespace::None || a.name.substr(0, 5) != "xmlns")
        return false;
    if (a.name.size() == 5) {
        *prefix = {};
        return true;
    }
    if (a.name[5] != ':')
        return false;
    *prefix = a.name.substr(6);
    return true;
}

// Whether the declaration an author wrote is written: the default only as the element's
// own namespace; a prefix only where XML lets it be declared, to a value that reads as a
// URI (xlink only to XLink's).
bool KeepDeclaration(std::string_view prefix, std::string_view value, const Node *n)
{
    if (prefix.empty())
        return value == UriOf(n->ns);
    if (!IsNCName(prefix) || prefix == "xml" || prefix == "xmlns" || !UriLike(value))
        return false;
    return prefix != "xlink" || value == kXlinkUri;
}

void AttrValue(std::string *out, std::string_view value)
{
    out->append("=\"");
    Escape(out, value, kAttr);
    out->push_back('"');
}

// The start tag's name and attributes ("<name ..."), binding the element's declarations
// at depth, the offset of each attribute's space pushed on *attrs. topOfNamespace: the
// element declares its namespace as the default.
void StartTag(std::string *out, std::vector<size_t> *attrs, const Node *n, bool topOfNamespace, Scope *scope,
              uint32_t depth)
{
    bool authorDefault = false, usesXlink = false;
    for (uint32_t i = 0; i < n->element.attrCount; ++i) {
        const Attr &a = n->element.attrs[i];
        std::string_view prefix;
        if (Declares(a, &prefix)) {
            if (KeepDeclaration(prefix, a.value, n)) {
                if (prefix.empty())
                    authorDefault = true;
                else
                    Bind(scope, prefix, a.value, depth);
            }
        } else if (a.ns == AttrNamespace::XLink) {
            usesXlink = true;
        }
    }
    out->push_back('<');
    ElementName(out, n, *scope);
    if (topOfNamespace && !authorDefault) {
        attrs->push_back(out->size());
        out->append(" xmlns");
        AttrValue(out, UriOf(n->ns));
    }
    if (usesXlink) {
        const std::string_view *bound = Lookup(*scope, "xlink");
        if (!bound || *bound != kXlinkUri) {
            attrs->push_back(out->size());
            out->append(" xmlns:xlink");
            AttrValue(out, kXlinkUri);
            Bind(scope, "xlink", kXlinkUri, depth);
        }
    }
    for (uint32_t i = 0; i < n->element.attrCount; ++i) {
        const Attr &a = n->element.attrs[i];
        std::string_view prefix;
        if (Declares(a, &prefix)) {
            if (!KeepDeclaration(prefix, a.value, n))
                continue;
            attrs->push_back(out->size());
            out->append(prefix.empty() ? " xmlns" : " xmlns:");
            out->append(prefix);
        } else if (a.ns == AttrNamespace::XLink || a.ns == AttrNamespace::XML) {
            if (!IsNCName(a.name))
                continue;
            attrs->push_back(out->size());
            out->append(a.ns == AttrNamespace::XLink ? " xlink:" : " xml:");
            out->append(a.name);
        } else {
            // A name XML cannot hold is left out. case: html5/xml-attribute-names
            if (!BoundQName(a.name, *scope))
                continue;
            attrs->push_back(out->size());
            out->push_back(' ');
            out->append(a.name);
        }
        AttrValue(out, a.value);
    }
}

void EndTag(std::string *out, const Node *n, const Scope &scope)
{
    out->append("</");
    ElementName(out, n, scope);
    out->push_back('>');
}

// ---------------------------------------------------------------------------------------
// The pieces the printer writes XML with (pretty.h's MarkupSyntax); the context is the run's
// XmlMarkup.

struct XmlMarkup {
    const XmlWriting *writing;
    Scope scope;
};

void XmlStartTag(void *context, std::string *out, std::vector<size_t> *attrs, const Node *n, const Node *parent,
                 uint32_t depth)
{
    StartTag(out, attrs, n, !parent || parent->ns != n->ns, &static_cast<XmlMarkup *>(context)->scope, depth);
}

void XmlCloseStartTag(void *context, std::string *out, const Node *n, uint32_t depth, bool *closed)
{
    if (IsVoid(n)) {
        out->append(" />");
        *closed = true;
    } else if (ContentOf(n)->firstChild) {
        out->push_back('>');
        // An HTML reader drops a newline right after these start tags: one more keeps the
        // text's. case: html5/xml-pre-newline
        const Node *first = n->firstChild;
        if (n->ns == Namespace::HTML && (n->tag == Tag::Pre || n->tag == Tag::Textarea || n->tag == Tag::Listing) &&
            first && first->kind == NodeKind::Text && !first->Text().empty() && first->Text()[0] == '\n')
            out->push_back('\n');
        *closed = false;
    } else if (n->ns != Namespace::HTML) {
        out->append("/>");
        *closed = true;
    } else {
        // An HTML reader takes <p/> for a start tag: the end tag is written.
        out->push_back('>');
        *closed = false;
    }
    if (*closed)
        Leave(&static_cast<XmlMarkup *>(context)->scope, depth);
}

void XmlEndTag(void *context, std::string *out, const Node *n, uint32_t depth)
{
    Scope *scope = &static_cast<XmlMarkup *>(context)->scope;
    EndTag(out, n, *scope);
    Leave(scope, depth);
}

// With bare a no-break space is a plain one (the printer may then break the line there).
void XmlText(void *, std::string *out, std::string_view s, NbspAs nbsp)
{
    if (nbsp != NbspAs::Space) {
        Escape(out, s, kText);
        return;
    }
    for (size_t at = s.find("\xC2\xA0"); at != std::string_view::npos; at = s.find("\xC2\xA0")) {
        Escape(out, s.substr(0, at), kText);
        out->push_back(' ');
        s.remove_prefix(at + 2);
    }
    Escape(out, s, kText);
}

void XmlRawText(void *context, std::string *out, const Node *parent, std::string_view s)
{
    RawTextOf(out, parent, s, *static_cast<XmlMarkup *>(context)->writing);
}

bool XmlComment(void *, std::string *out, const Node *n)
{
    if (ReadDeclaration(n))
        return false;
    out->append("<!--");
    CommentText(out, n->Text());
    out->append("-->");
    return true;
}

void XmlDoctype(void *, std::string *out, const Node *n) { DoctypeOf(out, n); }

} // namespace

void SerializeXml(std::string *out, const Node *root, const XmlWriting &writing,
                  void (*flush)(void *, std::string_view), void *context, size_t flushAt)
{
    PrintOptions print = writing.print ? *writing.print : PrintOptions{};
    print.upperTags = print.upperAttrs = print.hideEndTags = false;
    print.nbsp = print.bare ? NbspAs::Space : NbspAs::Numeric;
    // The body alone is no document: it gets no declaration (nor has the 2001 printer's).
    if (writing.declaration && PrintedRoot(root, print) == root) {
        out->append("<?xml version=\"1.0\"");
        if (!writing.encodingName.empty()) {
            out->append(" encoding=\"");
            out->append(writing.encodingName);
            out->push_back('"');
        }
        out->append("?>\n");
    }
    XmlMarkup markup{&writing, {}};
    const MarkupSyntax xml{&markup,  XmlStartTag, XmlCloseStartTag, XmlEndTag, XmlText,
                           XmlRawText, XmlComment, XmlDoctype,      true};
    PrettyPrint(out, root, print, flush, context, flushAt, &xml);
}

} // namespace html5
