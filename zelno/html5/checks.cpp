// html5/checks.cpp - the report's checks on the tree the HTML5 rules built, one loop over
// it: obsolete elements and attributes (the standard's "Obsolete features"), names that are
// neither an HTML element nor a custom element, the accessibility advice that still holds
// (an img or an area link without alt), and the 2001 mode's mends of URL attributes.
//
// Choices made here:
//   - Only elements of the HTML namespace are looked at; SVG and MathML content, and custom
//     elements with whatever attributes, draw nothing. An obsolete or unknown element draws
//     its one warning and none about its attributes.
//   - A copy of a formatting element that the tree builder made (reconstructed, or split by
//     the adoption agency) is the same start tag again (kNodeCopy), and is not reported twice.
//   - An img needs no alt where the standard lets it go without: the only content of a
//     figure beside its figcaption. An area needs one only when it is a link (href).
//   - The URL mends are the 2001 mode's (CheckUrl in attrs.cpp) as far as they keep the
//     address a browser resolves: white space at either end is trimmed; a tab or line end
//     inside is dropped (a browser drops it; the 2001 mode writes a tab as %20); other
//     control characters, the space, DEL, "<" and ">" are escaped as %XX, as a browser
//     escapes them. Characters above 127 are left as they stand: HTML5 allows them (IRIs),
//     and a browser encodes them itself, in the query by the page's encoding, which the
//     UTF-8 bytes of an escape would not match on a page in a legacy encoding. A backslash
//     becomes a slash only where a browser reads one as a slash: before the query and the
//     fragment, in a relative address or one of a special scheme (http, https, ftp, file,
//     ws, wss); elsewhere it is the character itself, and is neither changed nor reported.
#include "html5/checks.h"

#include "zelno.h"

#include <algorithm>
#include <iterator>
#include <array>
#include <string>

namespace html5 {

namespace {

// The standard's element names, in its index of elements, obsolete ones left out.
constexpr std::string_view kHtmlElements[] = {
    "a",        "abbr",     "address",  "area",       "article",         "aside",    "audio",
    "b",        "base",     "bdi",      "bdo",        "blockquote",      "body",     "br",
    "button",   "canvas",   "caption",  "cite",       "code",            "col",      "colgroup",
    "data",     "datalist", "dd",       "del",        "details",         "dfn",      "dialog",
    "div",      "dl",       "dt",       "em",         "embed",           "fieldset", "figcaption",
    "figure",   "footer",   "form",     "h1",         "h2",              "h3",       "h4",
    "h5",       "h6",       "head",     "header",     "hgroup",          "hr",       "html",
    "i",        "iframe",   "img",      "input",      "ins",             "kbd",      "label",
    "legend",   "li",       "link",     "main",       "map",             "mark",     "menu",
    "meta",     "meter",    "nav",      "noscript",   "object",          "ol",       "optgroup",
    "option",   "output",   "p",        "picture",    "pre",             "progress", "q",
    "rp",       "rt",       "ruby",     "s",          "samp",            "script",   "search",
    "section",  "select",   "selectedcontent",        "slot",            "small",    "source",
    "span",     "strong",   "style",    "sub",        "summary",         "sup",      "table",
    "tbody",    "td",       "template", "textarea",   "tfoot",           "th",       "thead",
    "time",     "title",    "tr",       "track",      "u",               "ul",       "var",
    "video",    "wbr",
};

// "Elements in the following list are entirely obsolete, and must not be used by authors."
constexpr std::string_view kObsoleteElements[] = {
    "acronym",  "applet",   "basefont", "bgsound", "big",       "blink",     "center", "dir",
    "font",     "frame",    "frameset", "isindex", "keygen",    "listing",   "marquee", "menuitem",
    "multicol", "nextid",   "nobr",     "noembed", "noframes",  "param",     "plaintext", "rb",
    "rtc",      "spacer",   "strike",   "tt",      "xmp",
};

// An attribute on an element ("*": on every element); tables of them are sorted by
// attribute, then element.
struct AttrOn {
    std::string_view attribute, element;
};
constexpr bool operator<(const AttrOn &a, const AttrOn &b)
{
    return a.attribute != b.attribute ? a.attribute < b.attribute : a.element < b.element;
}

// The attributes the standard lists as obsolete on their elements. Attributes of obsolete
// elements are not listed: the element is reported instead.
constexpr AttrOn kObsoleteAttrs[] = {
    {"abbr", "td"},
    {"accept", "form"},
    {"align", "caption"}, {"align", "col"}, {"align", "colgroup"}, {"align", "div"},
    {"align", "embed"}, {"align", "h1"}, {"align", "h2"}, {"align", "h3"}, {"align", "h4"},
    {"align", "h5"}, {"align", "h6"}, {"align", "hr"}, {"align", "iframe"}, {"align", "img"},
    {"align", "input"}, {"align", "legend"}, {"align", "object"}, {"align", "p"},
    {"align", "table"}, {"align", "tbody"}, {"align", "td"}, {"align", "tfoot"}, {"align", "th"},
    {"align", "thead"}, {"align", "tr"},
    {"alink", "body"},
    {"allowtransparency", "iframe"},
    {"archive", "object"},
    {"axis", "td"}, {"axis", "th"},
    {"background", "body"}, {"background", "table"}, {"background", "tbody"}, {"background", "td"},
    {"background", "tfoot"}, {"background", "th"}, {"background", "thead"}, {"background", "tr"},
    {"bgcolor", "body"}, {"bgcolor", "table"}, {"bgcolor", "tbody"}, {"bgcolor", "td"},
    {"bgcolor", "tfoot"}, {"bgcolor", "th"}, {"bgcolor", "thead"}, {"bgcolor", "tr"},
    {"border", "img"}, {"border", "object"}, {"border", "table"},
    {"bottommargin", "body"},
    {"cellpadding", "table"},
    {"cellspacing", "table"},
    {"char", "col"}, {"char", "colgroup"}, {"char", "tbody"}, {"char", "td"}, {"char", "tfoot"},
    {"char", "th"}, {"char", "thead"}, {"char", "tr"},
    {"charoff", "col"}, {"charoff", "colgroup"}, {"charoff", "tbody"}, {"charoff", "td"},
    {"charoff", "tfoot"}, {"charoff", "th"}, {"charoff", "thead"}, {"charoff", "tr"},
    {"charset", "a"}, {"charset", "link"},
    {"classid", "object"},
    {"clear", "br"},
    {"code", "object"},
    {"codebase", "object"},
    {"codetype", "object"},
    {"color", "hr"},
    {"compact", "dl"}, {"compact", "menu"}, {"compact", "ol"}, {"compact", "ul"},
    {"contextmenu", "*"},
    {"coords", "a"},
    {"datafld", "*"},
    {"dataformatas", "*"},
    {"datapagesize", "table"},
    {"datasrc", "*"},
    {"declare", "object"},
    {"dropzone", "*"},
    {"event", "script"},
    {"for", "script"},
    {"frame", "table"},
    {"frameborder", "iframe"},
    {"height", "td"}, {"height", "th"},
    {"hreflang", "area"},
    {"hspace", "embed"}, {"hspace", "iframe"}, {"hspace", "img"}, {"hspace", "input"},
    {"hspace", "object"},
    {"ismap", "input"},
    {"label", "menu"},
    {"language", "script"},
    {"leftmargin", "body"},
    {"link", "body"},
    {"longdesc", "iframe"}, {"longdesc", "img"},
    {"lowsrc", "img"},
    {"manifest", "html"},
    {"marginbottom", "body"},
    {"marginheight", "body"}, {"marginheight", "iframe"},
    {"marginleft", "body"},
    {"marginright", "body"},
    {"margintop", "body"},
    {"marginwidth", "body"}, {"marginwidth", "iframe"},
    {"methods", "a"}, {"methods", "link"},
    {"name", "a"}, {"name", "embed"}, {"name", "img"}, {"name", "option"},
    {"nohref", "area"},
    {"noshade", "hr"},
    {"nowrap", "td"}, {"nowrap", "th"},
    {"profile", "head"},
    {"rev", "a"}, {"rev", "link"},
    {"rightmargin", "body"},
    {"rules", "table"},
    {"scheme", "meta"},
    {"scope", "td"},
    {"scrolling", "iframe"},
    {"shape", "a"},
    {"size", "hr"},
    {"standby", "object"},
    {"summary", "table"},
    {"target", "link"},
    {"text", "body"},
    {"topmargin", "body"},
    {"type", "area"}, {"type", "li"}, {"type", "menu"}, {"type", "ul"},
    {"typemustmatch", "object"},
    {"urn", "a"}, {"urn", "link"},
    {"usemap", "input"},
    {"valign", "col"}, {"valign", "colgroup"}, {"valign", "tbody"}, {"valign", "td"},
    {"valign", "tfoot"}, {"valign", "th"}, {"valign", "thead"}, {"valign", "tr"},
    {"version", "html"},
    {"vlink", "body"},
    {"vspace", "embed"}, {"vspace", "iframe"}, {"vspace", "img"}, {"vspace", "input"},
    {"vspace", "object"},
    {"width", "col"}, {"width", "colgroup"}, {"width", "hr"}, {"width", "pre"}, {"width", "table"},
    {"width", "td"}, {"width", "th"},
};

// Names a custom element may not have: those of SVG and MathML with a hyphen.
constexpr std::string_view kReservedHyphenNames[] = {
    "annotation-xml", "color-profile", "font-face", "font-face-format",
    "font-face-name", "font-face-src", "font-face-uri", "missing-glyph",
};

// The binary searches below need their tables in order, each entry once.
template <typename T, size_t N> constexpr bool StrictlySorted(const T (&t)[N])
{
    for (size_t i = 1; i < N; ++i)
        if (!(t[i - 1] < t[i]))
            return false;
    return true;
}
static_assert(StrictlySorted(kHtmlElements), "kHtmlElements in order");
static_assert(StrictlySorted(kObsoleteElements), "kObsoleteElements in order");
static_assert(StrictlySorted(kObsoleteAttrs), "kObsoleteAttrs in order");
static_assert(StrictlySorted(kReservedHyphenNames), "kReservedHyphenNames in order");

template <size_t N> bool Listed(const std::string_view (&table)[N], std::string_view name)
{
    return std::binary_search(std::begin(table), std::end(table), name);
}

// The attributes whose value is one URL, on the elements the standard gives them to (the
// 2001 mode's CheckUrl set, and the ones HTML5 added), sorted as kObsoleteAttrs. Lists of
// URLs (srcset, ping, itemtype) are not: their spaces mean something.
constexpr AttrOn kUrlAttrs[] = {
    {"action", "form"},
    {"background", "body"}, {"background", "table"}, {"background", "tbody"}, {"background", "td"},
    {"background", "tfoot"}, {"background", "th"}, {"background", "thead"}, {"background", "tr"},
    {"cite", "blockquote"}, {"cite", "del"}, {"cite", "ins"}, {"cite", "q"},
    {"classid", "object"},
    {"codebase", "applet"}, {"codebase", "object"},
    {"data", "object"},
    {"formaction", "button"}, {"formaction", "input"},
    {"href", "a"}, {"href", "area"}, {"href", "base"}, {"href", "link"},
    {"longdesc", "frame"}, {"longdesc", "iframe"}, {"longdesc", "img"},
    {"lowsrc", "img"},
    {"manifest", "html"},
    {"poster", "video"},
    {"profile", "head"},
    {"src", "audio"}, {"src", "embed"}, {"src", "frame"}, {"src", "iframe"}, {"src", "img"},
    {"src", "input"}, {"src", "script"}, {"src", "source"}, {"src", "track"}, {"src", "video"},
};
static_assert(StrictlySorted(kUrlAttrs), "kUrlAttrs in order");

bool IsUrlAttribute(std::string_view element, std::string_view attribute)
{
    return std::binary_search(std::begin(kUrlAttrs), std::end(kUrlAttrs), AttrOn{attribute, element});
}

// The attribute names the two tables hold, each once and in order: an attribute named in
// neither (class, id, style: most of a page's) is passed over after one search.
struct NameSet {
    std::array<std::string_view, std::size(kObsoleteAttrs) + std::size(kUrlAttrs)> names{};
    size_t count = 0;
};
constexpr NameSet kCheckedAttrNames = [] {
    NameSet set;
    size_t k = 0;
    for (const AttrOn &a : kObsoleteAttrs)
        set.names[k++] = a.attribute;
    for (const AttrOn &a : kUrlAttrs)
        set.names[k++] = a.attribute;
    std::sort(set.names.begin(), set.names.end());
    set.count = (size_t)(std::unique(set.names.begin(), set.names.end()) - set.names.begin());
    return set;
}();

bool MayBeChecked(std::string_view attribute)
{
    const auto &n = kCheckedAttrNames.names;
    return std::binary_search(n.begin(), n.begin() + kCheckedAttrNames.count, attribute);
}

// Whether each listed tag is an element of the standard, looked up once at compile time:
// only the names of Tag::Other are searched for as the page is checked.
constexpr std::string_view kTagNames[] = {
#define HTML5_TAG_NAME(id, name) name,
    HTML5_TAGS(HTML5_TAG_NAME)
#undef HTML5_TAG_NAME
};
constexpr auto kTagIsHtml = [] {
    std::array<bool, std::size(kTagNames)> known{};
    for (size_t i = 0; i < known.size(); ++i)
        known[i] = std::binary_search(std::begin(kHtmlElements), std::end(kHtmlElements), kTagNames[i]);
    return known;
}();
static_assert(kTagIsHtml[(size_t)Tag::Div] && !kTagIsHtml[(size_t)Tag::Font], "the tag table follows kHtmlElements");

inline bool IsUrlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool IsAsciiAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Whether a browser reads a backslash in the address as a slash: the address is relative,
// or of a special scheme.
bool BackslashIsSlash(std::string_view v)
{
    size_t i = 0;
    if (v.empty() || !IsAsciiAlpha(v[0]))
        return true;
    while (i < v.size() && (IsAsciiAlpha(v[i]) || (v[i] >= '0' && v[i] <= '9') || v[i] == '+' || v[i] == '-' ||
                            v[i] == '.'))
        ++i;
    if (i == v.size() || v[i] != ':')
        return true; // no scheme: a relative address
    std::string scheme(v.substr(0, i));
    for (char &c : scheme)
        c = (char)(c | 0x20);
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "file" || scheme == "ws" ||
           scheme == "wss";
}

// The bytes that are escaped.
inline bool Escaped(unsigned char c) { return c < 0x20 || c == ' ' || c == 0x7F || c == '<' || c == '>'; }

void MendUrl(Lexer *lexer, Document *doc, Node *e, Attr *attr)
{
    std::string_view v = attr->value;
    size_t k = 0;
    while (k < v.size() && !Escaped((unsigned char)v[k]) && v[k] != '\\')
        ++k;
    if (k == v.size())
        return; // the common case: nothing to trim, escape or mend

    const Options &opt = lexer->opt;
    size_t lead = 0, trail = 0;
    while (lead < v.size() && IsUrlSpace(v[lead]))
        ++lead;
    while (trail < v.size() - lead && IsUrlSpace(v[v.size() - 1 - trail]))
        ++trail;
    bool trimmed = lead + trail > 0;
    std::string_view inner = v.substr(lead, v.size() - lead - trail);
    bool script = inner.size() >= 11 && std::equal(inner.begin(), inner.begin() + 11, "javascript:",
                                                   [](char a, char b) { return (char)(a | 0x20) == b; });
    // Where the browser stops reading backslashes as slashes.
    size_t pathEnd = script || !BackslashIsSlash(inner) ? 0 : std::min(inner.find_first_of("?#"), inner.size());

    uint backslashes = 0, dropped = 0, lineEnds = 0, escapes = 0;
    for (size_t i = 0; i < inner.size() && !script; ++i) {
        unsigned char c = (unsigned char)inner[i];
        if (c == '\\' && i < pathEnd)
            ++backslashes;
        else if (c == '\n' || c == '\r')
            ++lineEnds;
        else if (c == '\t')
            ++dropped;
        else if (Escaped(c))
            ++escapes;
    }
    bool malformed = trimmed || escapes || dropped || (lineEnds && !opt.FixUri);
    if (!backslashes && !malformed && !lineEnds)
        return; // a backslash past the path, or in a script

    std::string mended;
    bool fixBackslashes = backslashes && opt.FixBackslash;
    if (opt.FixUri && (malformed || lineEnds)) {
        static const char hexdigits[] = "0123456789ABCDEF";
        mended.reserve(inner.size() + 2 * (size_t)escapes);
        for (size_t i = 0; i < inner.size(); ++i) {
            size_t run = i;
            while (i < inner.size() && (script || (!Escaped((unsigned char)inner[i]) && inner[i] != '\\')))
                ++i;
            mended.append(inner, run, i - run);
            if (i == inner.size())
                break;
            unsigned char c = (unsigned char)inner[i];
            if (c == '\\') {
                mended.push_back(fixBackslashes && i < pathEnd ? '/' : '\\');
            } else if (c != '\t' && c != '\n' && c != '\r') {
                mended.push_back('%');
                mended.push_back(hexdigits[c >> 4]);
                mended.push_back(hexdigits[c & 0xF]);
            }
        }
        attr->value = doc->arena.Copy(mended);
    } else if (fixBackslashes) {
        mended.assign(v);
        for (size_t i = lead; i < lead + pathEnd; ++i)
            if (mended[i] == '\\')
                mended[i] = '/';
        attr->value = doc->arena.Copy(mended);
    }

    if (backslashes)
        ReportHtml5AttrError(lexer, e->line, e->column, opt.FixBackslash ? FixedBackslash : BackslashInUri, e->name,
                             attr->name);
    if (lineEnds && opt.FixUri)
        ReportHtml5AttrError(lexer, e->line, e->column, NewlineInUri, e->name, attr->name);
    if (malformed) {
        ReportHtml5AttrError(lexer, e->line, e->column, opt.FixUri ? EscapedIllegalUri : IllegalUri, e->name,
                             attr->name);
        lexer->badChars |= CharsInvalidUri;
    }
}

// An img that is the one piece of content of a figure beside the figure's figcaption may go
// without alt (the caption stands for it). The scan stops at the first other element, so
// the images of one figure cost it its children once.
bool CaptionedByFigure(const Node *img)
{
    const Node *figure = img->parent;
    if (!figure || !figure->IsHtml(Tag::Figure))
        return false;
    bool caption = false;
    for (const Node *c = figure->firstChild; c; c = c->next) {
        if (c == img || c->kind == NodeKind::Comment)
            continue;
        if (c->IsHtml(Tag::Figcaption) && !caption)
            caption = true;
        else if (c->kind != NodeKind::Text ||
                 c->Text().find_first_not_of(" \t\n\f\r") != std::string_view::npos)
            return false;
    }
    return caption;
}

// The node after n in document order within top's tree, the contents of a template taken
// as its children.
Node *Next(Node *n, const Node *top)
{
    if (n->kind == NodeKind::Element && n->ns == Namespace::HTML && n->tag == Tag::Template &&
        n->element.templateContents && n->element.templateContents->firstChild)
        return n->element.templateContents->firstChild;
    if (n->firstChild)
        return n->firstChild;
    for (;;) {
        if (n == top)
            return nullptr;
        if (n->next)
            return n->next;
        Node *p = n->parent;
        if (!p)
            return nullptr;
        if (p->kind == NodeKind::Document && p->fragment.host) {
            // The end of a template's contents: on to the template's own children.
            Node *host = p->fragment.host;
            if (host->firstChild)
                return host->firstChild;
            p = host;
        }
        n = p;
    }
}

void CheckElement(Lexer *lexer, Document *doc, Node *e)
{
    std::string_view name = e->name;
    uint line = e->line, column = e->column;
    bool known = e->tag != Tag::Other ? kTagIsHtml[(size_t)e->tag] : IsHtmlElementName(name);
    if (!known) {
        if (IsObsoleteElementName(name))
            ReportHtml5Check(lexer, line, column, ObsoleteElement, name, {});
        else if (!IsCustomElementName(name))
            ReportHtml5Check(lexer, line, column, NotHtmlElement, name, {});
        else
            return; // a custom element: its attributes are its own
    }
    for (uint32_t i = 0; i < e->element.attrCount; ++i) {
        Attr *a = &e->element.attrs[i];
        if (a->ns != AttrNamespace::None || !MayBeChecked(a->name))
            continue;
        if (known && IsObsoleteAttribute(name, a->name))
            ReportHtml5Check(lexer, line, column, ObsoleteAttribute, name, a->name);
        // A browser follows the addresses of obsolete elements (frame, applet) too.
        if (IsUrlAttribute(name, a->name))
            MendUrl(lexer, doc, e, a);
    }
    if (e->IsHtml(Tag::Img) && !e->FindAttr("alt") && !CaptionedByFigure(e)) {
        lexer->badAccess |= AccessMissingImageAlt;
        ReportHtml5AttrError(lexer, line, column, MissingAttribute, name, "alt");
        if (lexer->opt.alt_text)
            AddAttr(doc, e, "alt", lexer->opt.alt_text, AttrNamespace::None);
    } else if (e->IsHtml(Tag::Area) && e->FindAttr("href") && !e->FindAttr("alt")) {
        lexer->badAccess |= AccessMissingLinkAlt;
        ReportHtml5AttrError(lexer, line, column, MissingAttribute, name, "alt");
    }
}

} // namespace

bool IsHtmlElementName(std::string_view name) { return Listed(kHtmlElements, name); }

bool IsObsoleteElementName(std::string_view name) { return Listed(kObsoleteElements, name); }

bool IsCustomElementName(std::string_view name)
{
    if (name.empty() || name[0] < 'a' || name[0] > 'z' || name.find('-') == std::string_view::npos)
        return false;
    for (char c : name) {
        unsigned char u = (unsigned char)c;
        bool ok = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return !Listed(kReservedHyphenNames, name);
}

bool IsObsoleteAttribute(std::string_view element, std::string_view attribute)
{
    return std::binary_search(std::begin(kObsoleteAttrs), std::end(kObsoleteAttrs), AttrOn{attribute, element}) ||
           std::binary_search(std::begin(kObsoleteAttrs), std::end(kObsoleteAttrs), AttrOn{attribute, "*"});
}

void CheckTree(Lexer *lexer, Document *doc, Node *top, void (*before)(void *, uint32_t, uint32_t), void *context)
{
    for (Node *n = top; n; n = Next(n, top)) {
        if (n->kind != NodeKind::Element || n->ns != Namespace::HTML)
            continue;
        if (n->flags & kNodeCopy)
            continue; // a copy of an element already checked (and mended): its attributes are the original's
        if (before)
            before(context, n->line, n->column);
        CheckElement(lexer, doc, n);
    }
}

} // namespace html5
