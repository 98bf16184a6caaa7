// html5/clean.cpp - the clean-ups of the HTML5 mode: logical emphasis, the Word 2000 clean-up
// and -c / drop-font-tags (presentational markup to style rules), run on the tree the HTML5
// rules built, with the rules, style element and class names of clean.cpp.
//
// Choices made here, where the tree is a browser's and must show the same after a rule:
//   - Nothing is dropped for being empty: an empty div, span or p may be a hook of a style
//     sheet or a script. A white-space text is dropped only where it shows nothing (beside
//     the only child a block takes in, outside preformatted text).
//   - A rule applies only where the browser shows its result the same: a center, or a div's
//     align, becomes text-align only when nothing inside is a table or sized (a browser's
//     center also centres such blocks); align becomes text-align on p, h1-h6 and div only, the
//     elements a browser reads it on, and only for left, right, center and justify; two
//     nested divs become one only when one of them has no attribute besides its id, name,
//     title and lang; an element takes in its only child b, i or font only when the child
//     carries no more than those, its presentation and inherited style properties, never
//     a font size into a block (its margins are in em) nor a b into a heading or th (bolder
//     than bold); links, u, s, strike, ins, del and q take in no font (their line and
//     quotes are painted in their own colour); a font's class is kept on its span.
//   - Font sizes are the CSS keywords browsers give them (size 3 medium, +1 large, ...), and
//     colours that CSS does not read as written (ff0000) are written as a browser reads
//     them (#ff0000). A p never becomes a heading for its font's size.
//   - A font or center dropped by drop-font-tags that has an id, name, title, lang, class or
//     style stays as a span or div holding those, so that no link loses its target.
//   - The Word clean-up keeps a meta that names the encoding (the page is read by it), and
//     paragraphs made lines of a pre show their text as the paragraph showed it (runs of
//     white space as one space).
//   - Foreign (SVG, MathML) elements and template contents are not touched.
//   - Every walk is a loop; the styles and classes elements take in from their children are
//     held as declarations and pieces while the walk runs and written once at its end.
#include "html5/clean.h"
#include "html5/serialize.h"

#include "zelno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace html5 {

namespace {

// ---------------------------------------------------------------------------
// Small helpers.

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsWhite(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::string LowerCopy(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = Lower(c);
    return out;
}

bool IsElement(const Node *n) { return n && n->kind == NodeKind::Element; }
bool IsHtmlElement(const Node *n) { return IsElement(n) && n->ns == Namespace::HTML; }
bool Is(const Node *n, Tag t) { return n && n->IsHtml(t); }

bool IsWhiteText(const Node *n)
{
    if (!n || n->kind != NodeKind::Text)
        return false;
    for (char c : n->Text())
        if (!IsWhite(c))
            return false;
    return true;
}

// The first node of the subtree under node in children-first order (template contents are
// not entered: a template holds them apart from its children).
Node *DeepestFirst(Node *node)
{
    while (node->firstChild)
        node = node->firstChild;
    return node;
}

// The node after node in document order, skipping node's children and never climbing to
// stop or above it.
Node *NextOutside(Node *node, const Node *stop)
{
    while (node && node != stop) {
        if (node->next)
            return node->next;
        node = node->parent;
    }
    return nullptr;
}

Node *NextIn(Node *node, const Node *top) { return const_cast<Node *>(NextInTree(node, top)); }

// The element gives way to its children, which take its place; answers the first of them,
// or what followed the element when it had none.
Node *Dissolve(Node *element)
{
    Node *parent = element->parent;
    Node *first = element->firstChild;
    Node *after = element->next;
    while (Node *child = element->firstChild)
        InsertBefore(parent, child, element);
    RemoveNode(element);
    return first ? first : after;
}

void Rename(Node *n, Tag tag)
{
    n->tag = tag;
    n->name = TagName(tag);
}

Node *NewHtml(Document *doc, Tag tag, const Node *near)
{
    return NewElement(doc, Namespace::HTML, tag, TagName(tag), near->line, near->column);
}

// ---------------------------------------------------------------------------
// Attributes. A tree builder's copy of a formatting element shares its attribute array
// with the original: an element's array is copied before it is changed in place.

int AttrIndex(const Node *n, std::string_view name)
{
    for (uint32_t i = 0; i < n->element.attrCount; ++i)
        if (n->element.attrs[i].ns == AttrNamespace::None && n->element.attrs[i].name == name)
            return (int)i;
    return -1;
}

std::string_view AttrValueOf(const Node *n, std::string_view name)
{
    int i = AttrIndex(n, name);
    return i < 0 ? std::string_view() : n->element.attrs[i].value;
}

bool HasAttr(const Node *n, std::string_view name) { return AttrIndex(n, name) >= 0; }

bool IsIdentityName(std::string_view name)
{
    return name == "id" || name == "name" || name == "title" || name == "lang" || name == "xml:lang";
}

bool OnlyIdentity(const Node *n)
{
    for (uint32_t i = 0; i < n->element.attrCount; ++i)
        if (n->element.attrs[i].ns != AttrNamespace::None || !IsIdentityName(n->element.attrs[i].name))
            return false;
    return true;
}

// The inherited style properties an element may hand its parent with its content.
bool InheritedProperty(std::string_view name, bool sizeToo)
{
    static constexpr std::string_view always[] = {"color",       "font-family", "font-style",
                                                  "font-variant", "font-weight", "letter-spacing",
                                                  "text-transform", "word-spacing"};
    for (std::string_view p : always)
        if (name == p)
            return true;
    return sizeToo && (name == "font-size" || name == "font");
}

using Declarations = StyleDeclarations; // read by ParseDeclarations, as clean.cpp reads them

bool StyleOnlyInherited(std::string_view style, bool sizeToo)
{
    Declarations decls;
    ParseDeclarations(style, decls);
    for (const auto &d : decls)
        if (!InheritedProperty(LowerCopy(Trim(d.first)), sizeToo))
            return false;
    // What is not a declaration at all (no colon) is left where it is.
    return !decls.empty() || Trim(style).empty();
}

// ---------------------------------------------------------------------------
// Styles and classes held while elements take in their children (as clean.cpp holds them:
// a chain of n styled elements costs each level the same, not n).

using PropMap = std::map<std::string, std::string>;

struct Held {
    bool style = false;       // the element has a style
    bool raw = false;         // ... still the text rawText as written (else props)
    std::string_view rawText;
    PropMap props;
    bool cls = false;         // the element has a (non-empty) class, as pieces
    std::list<std::string_view> pieces;
};

struct Rule {
    std::string tagName, className, properties;
};

struct Cleaner {
    Document *doc;
    const CleanSettings &s;
    std::unordered_set<const Node *> ownAttrs; // elements whose attribute array is their own
    std::unordered_map<const Node *, Held> held;
    std::unordered_set<const Node *> holdsWide; // subtree below holds a table or a sized block
    std::vector<Rule> rules;                    // in the order made
    std::unordered_map<std::string, size_t> ruleIndex;
};

void OwnAttrs(Cleaner &c, Node *n)
{
    if (!c.ownAttrs.insert(n).second)
        return;
    ElementData &d = n->element;
    if (!d.attrCount)
        return;
    uint32_t cap = d.attrCount + 2;
    auto *copy = static_cast<Attr *>(c.doc->arena.Allocate(sizeof(Attr) * cap, alignof(Attr)));
    std::copy(d.attrs, d.attrs + d.attrCount, copy);
    d.attrs = copy;
    d.attrCapacity = cap;
}

void RemoveAttrAt(Cleaner &c, Node *n, int i)
{
    OwnAttrs(c, n);
    ElementData &d = n->element;
    std::copy(d.attrs + i + 1, d.attrs + d.attrCount, d.attrs + i);
    --d.attrCount;
}

void RemoveAttr(Cleaner &c, Node *n, std::string_view name)
{
    int i = AttrIndex(n, name);
    if (i >= 0)
        RemoveAttrAt(c, n, i);
}

void SetAttr(Cleaner &c, Node *n, std::string_view name, std::string_view value)
{
    int i = AttrIndex(n, name);
    if (i < 0) {
        AddAttr(c.doc, n, name, value, AttrNamespace::None);
        return;
    }
    OwnAttrs(c, n);
    n->element.attrs[i].value = c.doc->arena.Copy(value);
}

Held &Hold(Cleaner &c, const Node *n)
{
    auto [it, made] = c.held.try_emplace(n);
    if (made) {
        Held &h = it->second;
        int style = AttrIndex(n, "style");
        if (style >= 0) {
            h.style = h.raw = true;
            h.rawText = n->element.attrs[style].value;
        }
        std::string_view cls = AttrValueOf(n, "class");
        if (!cls.empty()) {
            h.cls = true;
            h.pieces.push_back(cls);
        }
    }
    return it->second;
}

void Forget(Cleaner &c, const Node *n) { c.held.erase(n); }

// The declarations a style text adds to props: those whose names props lacks, the first
// of a name in the text winning.
void AddFallbacks(PropMap &props, std::string_view text)
{
    Declarations decls;
    ParseDeclarations(text, decls);
    for (const auto &[name, value] : decls)
        props.try_emplace(std::string(name), value);
}

PropMap &Props(Held &h)
{
    if (h.raw) {
        AddFallbacks(h.props, h.rawText);
        h.raw = false;
    }
    return h.props;
}


void AddStyleProperty(Cleaner &c, Node *n, std::string_view declaration)
{
    Held &h = Hold(c, n);
    if (!h.style) {
        h.style = h.raw = true;
        h.rawText = c.doc->arena.Copy(declaration);
        return;
    }
    AddFallbacks(Props(h), declaration);
}

void AddDeclaration(Cleaner &c, Node *n, std::string_view property, std::string_view value)
{
    std::string decl(property);
    decl += ": ";
    decl += value;
    AddStyleProperty(c, n, decl);
}

// The source, about to leave the tree, hands its classes and style to the target: its
// class comes after the target's, its properties win over the target's (they are what its
// content showed).
void TakeInStyles(Cleaner &c, Node *target, Node *source)
{
    Held &to = Hold(c, target);
    Held &from = Hold(c, source);
    if (from.cls) {
        if (to.cls) {
            to.pieces.push_back(" ");
            to.pieces.splice(to.pieces.end(), from.pieces);
        } else {
            to.cls = true;
            to.pieces = std::move(from.pieces);
        }
    }
    if (from.style) {
        if (to.style) {
            to.props = CombineProps(std::move(Props(from)), std::move(Props(to)));
            to.raw = false;
        } else {
            to.style = true;
            to.raw = from.raw;
            to.rawText = from.rawText;
            to.props = std::move(from.props);
        }
    }
    Forget(c, source);
}

// Writes the held styles and classes back into the attributes of the elements still in
// the tree under top.
void WriteHeld(Cleaner &c, Node *top)
{
    if (c.held.empty())
        return;
    std::string text;
    for (Node *n = top; n; n = NextIn(n, top)) {
        auto found = c.held.find(n);
        if (found == c.held.end())
            continue;
        Held &h = found->second;
        if (h.style) {
            if (h.raw) {
                SetAttr(c, n, "style", h.rawText);
            } else {
                text.clear();
                for (const auto &[name, value] : h.props) {
                    if (!text.empty())
                        text += "; ";
                    text += name;
                    text += ": ";
                    text += value;
                }
                SetAttr(c, n, "style", text);
            }
        } else {
            RemoveAttr(c, n, "style");
        }
        if (h.cls) {
            text.clear();
            for (std::string_view piece : h.pieces)
                text += piece;
            SetAttr(c, n, "class", text);
        }
        c.held.erase(found);
    }
    c.held.clear();
}

// ---------------------------------------------------------------------------
// Legacy presentational values as CSS.

constexpr std::string_view kColorNames[] = {
    "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black",
    "blanchedalmond", "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse",
    "chocolate", "coral", "cornflowerblue", "cornsilk", "crimson", "cyan", "darkblue", "darkcyan",
    "darkgoldenrod", "darkgray", "darkgreen", "darkgrey", "darkkhaki", "darkmagenta",
    "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon", "darkseagreen",
    "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise", "darkviolet", "deeppink",
    "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick", "floralwhite", "forestgreen",
    "fuchsia", "gainsboro", "ghostwhite", "gold", "goldenrod", "gray", "green", "greenyellow",
    "grey", "honeydew", "hotpink", "indianred", "indigo", "ivory", "khaki", "lavender",
    "lavenderblush", "lawngreen", "lemonchiffon", "lightblue", "lightcoral", "lightcyan",
    "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey", "lightpink", "lightsalmon",
    "lightseagreen", "lightskyblue", "lightslategray", "lightslategrey", "lightsteelblue",
    "lightyellow", "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine",
    "mediumblue", "mediumorchid", "mediumpurple", "mediumseagreen", "mediumslateblue",
    "mediumspringgreen", "mediumturquoise", "mediumvioletred", "midnightblue", "mintcream",
    "mistyrose", "moccasin", "navajowhite", "navy", "oldlace", "olive", "olivedrab", "orange",
    "orangered", "orchid", "palegoldenrod", "palegreen", "paleturquoise", "palevioletred",
    "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue", "purple", "rebeccapurple",
    "red", "rosybrown", "royalblue", "saddlebrown", "salmon", "sandybrown", "seagreen", "seashell",
    "sienna", "silver", "skyblue", "slateblue", "slategray", "slategrey", "snow", "springgreen",
    "steelblue", "tan", "teal", "thistle", "tomato", "turquoise", "violet", "wheat", "white",
    "whitesmoke", "yellow", "yellowgreen",
};

constexpr bool ColorNamesSorted()
{
    for (size_t i = 1; i < std::size(kColorNames); ++i)
        if (!(kColorNames[i - 1] < kColorNames[i]))
            return false;
    return true;
}
static_assert(ColorNamesSorted(), "keep the colour names sorted: they are searched by halves");

bool IsHex(char ch) { return (ch >= '0' && ch <= '9') || (Lower(ch) >= 'a' && Lower(ch) <= 'f'); }

int HexValue(char ch) { return ch <= '9' ? ch - '0' : Lower(ch) - 'a' + 10; }

// Text in a style sheet that cannot end the style element nor open or close a rule.
bool FitsStyleText(std::string_view v) { return v.find_first_of("<>{}") == std::string_view::npos; }
bool FitsStyleValue(std::string_view v) { return v.find_first_of("<>{};") == std::string_view::npos; }

// The font size declaration's value, the colour's, the face's: empty where none is set.
std::string FontValue(std::string_view attr, std::string_view value)
{
    if (!FitsStyleValue(value))
        return {};
    if (attr == "face")
        return std::string(Trim(value));
    if (attr == "size")
        return std::string(CssFontSizeOfLegacy(value));
    if (attr == "color")
        return CssColorOfLegacy(value);
    return {};
}

} // namespace

std::string CssColorOfLegacy(std::string_view value)
{
    std::string_view v = Trim(value);
    if (v.empty() || EqualsNoCase(v, "transparent"))
        return {};
    std::string lower = LowerCopy(v);
    if (std::binary_search(std::begin(kColorNames), std::end(kColorNames), std::string_view(lower)))
        return std::string(v);
    if ((v.size() == 4 || v.size() == 7) && v[0] == '#' &&
        std::all_of(v.begin() + 1, v.end(), IsHex))
        return std::string(v);
    // The legacy rules: each character past U+FFFF as "00", at most 128 characters, a "#"
    // first dropped, every other character not a hex digit as "0", padded with "0" to three
    // equal parts, each cut to its last 8 characters, then shorn of zeros the three start
    // with while longer than 2, then cut to 2.
    std::string digits;
    const unsigned char *p = (const unsigned char *)v.data(), *end = p + v.size();
    while (p < end && digits.size() < 128) {
        unsigned b = *p;
        size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (n == 4)
            digits += "00";
        else
            digits += n == 1 ? (char)b : '?';
        p += std::min<size_t>(n, (size_t)(end - p));
    }
    if (digits.size() > 128)
        digits.resize(128);
    if (!digits.empty() && digits[0] == '#')
        digits.erase(0, 1);
    for (char &ch : digits)
        if (!IsHex(ch))
            ch = '0';
    while (digits.empty() || digits.size() % 3)
        digits += '0';
    size_t len = digits.size() / 3;
    std::string parts[3];
    for (int i = 0; i < 3; ++i)
        parts[i] = digits.substr(i * len, len);
    if (len > 8) {
        for (auto &part : parts)
            part.erase(0, len - 8);
        len = 8;
    }
    while (len > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (auto &part : parts)
            part.erase(0, 1);
        --len;
    }
    std::string out = "#";
    for (auto &part : parts) {
        int x = 0;
        for (size_t i = 0; i < 2 && i < part.size(); ++i)
            x = x * 16 + HexValue(part[i]);
        if (part.size() == 1)
            x = HexValue(part[0]);
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", x);
        out += hex;
    }
    return out;
}

std::string_view CssFontSizeOfLegacy(std::string_view value)
{
    static constexpr std::string_view sizes[] = {"x-small", "small", "medium", "large",
                                                 "x-large", "xx-large", "xxx-large"};
    size_t i = 0;
    while (i < value.size() && IsWhite(value[i]))
        ++i;
    int sign = 0;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        sign = value[i++] == '+' ? 1 : -1;
    size_t digits = i;
    int n = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        n = std::min(n * 10 + (value[i] - '0'), 100);
        ++i;
    }
    if (i == digits)
        return {};
    int size = sign > 0 ? 3 + n : sign < 0 ? 3 - n : n;
    size = std::clamp(size, 1, 7);
    return sizes[size - 1];
}

namespace {

// ---------------------------------------------------------------------------
// Which elements the rules apply to.

// The blocks that take in an only child b, i or font (clean.cpp's block, list, definition
// list and table elements but table, tr and li; ins and del are left out, their line is
// painted in their colour).
bool BlockTaker(const Node *n)
{
    if (!IsHtmlElement(n))
        return false;
    switch (n->tag) {
    case Tag::P: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5:
    case Tag::H6: case Tag::Ul: case Tag::Ol: case Tag::Dl: case Tag::Dir: case Tag::Menu:
    case Tag::Pre: case Tag::Listing: case Tag::Address: case Tag::Blockquote: case Tag::Form:
    case Tag::Fieldset: case Tag::Div: case Tag::Center: case Tag::Dt: case Tag::Dd:
    case Tag::Caption: case Tag::Thead: case Tag::Tbody: case Tag::Tfoot: case Tag::Noframes:
        return true;
    default:
        return false;
    }
}

// The inline elements (and cells) that take in an only child font.
bool InlineTaker(const Node *n)
{
    if (!IsHtmlElement(n))
        return false;
    switch (n->tag) {
    case Tag::Td: case Tag::Th: case Tag::B: case Tag::I: case Tag::Tt: case Tag::Big:
    case Tag::Small: case Tag::Sub: case Tag::Sup: case Tag::Em: case Tag::Strong:
    case Tag::Code: case Tag::Var: case Tag::Span: case Tag::Nobr: case Tag::Marquee:
        return true;
    case Tag::Other:
        for (std::string_view name : {"dfn", "samp", "kbd", "cite", "abbr", "acronym", "label", "bdo", "blink"})
            if (n->name == name)
                return true;
        return false;
    default:
        return false;
    }
}

// The blocks whose align clean.cpp turns into text-align, as far as a browser reads it.
bool AlignReadAsTextAlign(const Node *n)
{
    switch (n->tag) {
    case Tag::P: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5:
    case Tag::H6: case Tag::Div:
        return true;
    default:
        return false;
    }
}

bool BoldAlready(const Node *n)
{
    switch (n->tag) {
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
    case Tag::Th:
        return true;
    default:
        return false;
    }
}

bool KeepsWhiteSpace(const Node *n)
{
    return Is(n, Tag::Pre) || Is(n, Tag::Listing) || Is(n, Tag::Plaintext) || Is(n, Tag::Textarea) ||
           AttrValueOf(n, "style").find("white-space") != std::string_view::npos;
}

// An element a browser's center (or aligned div) would move as a whole: a table, or an
// element given a width, or a class a style sheet may size.
bool MovedByAlign(const Node *n)
{
    return Is(n, Tag::Table) || HasAttr(n, "width") || HasAttr(n, "class") ||
           AttrValueOf(n, "style").find("width") != std::string_view::npos;
}

// Ones that flank the only child: a block's white space beside it shows nothing.
Node *OnlyChild(const Node *n, bool whiteAside)
{
    Node *only = nullptr;
    for (Node *child = n->firstChild; child; child = child->next) {
        if (whiteAside && IsWhiteText(child))
            continue;
        if (only)
            return nullptr;
        only = child;
    }
    return only;
}

// Whether the taker can take in its only child child (a b, i or font) as style properties
// of its own, the page showing the same.
bool CanTakeIn(const Node *taker, const Node *child, bool block, bool emphasis)
{
    bool bold = Is(child, Tag::B) && emphasis, italic = Is(child, Tag::I) && emphasis;
    bool font = Is(child, Tag::Font);
    if (!bold && !italic && !font)
        return false;
    if (bold && BoldAlready(taker))
        return false;
    for (uint32_t i = 0; i < child->element.attrCount; ++i) {
        const Attr &a = child->element.attrs[i];
        if (a.ns != AttrNamespace::None)
            return false;
        if (IsIdentityName(a.name))
            continue;
        if (a.name == "style" && StyleOnlyInherited(a.value, !block))
            continue;
        if (font && (a.name == "face" || a.name == "color" || (a.name == "size" && !block)))
            continue;
        return false;
    }
    // The child's identity moves to the taker, which must not have its own of a name.
    for (uint32_t i = 0; i < child->element.attrCount; ++i)
        if (IsIdentityName(child->element.attrs[i].name) && HasAttr(taker, child->element.attrs[i].name))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// The rules of -c and drop-font-tags, one element at a time.

// What a rule did: nothing; rewrote the element (the rules run on it again); or removed it.
enum class Did { Nothing, Changed, Removed };

// The child's id, name, title and lang move to the element that takes it in.
void TakeOverIdentity(Cleaner &c, Node *element, Node *child)
{
    for (uint32_t i = 0; i < child->element.attrCount; ++i) {
        const Attr &a = child->element.attrs[i];
        if (a.ns == AttrNamespace::None && IsIdentityName(a.name) && !HasAttr(element, a.name))
            AddAttr(c.doc, element, a.name, a.value, AttrNamespace::None);
    }
}

// The element's only child takes its place among the element's children: its children.
void StripOnlyChild(Cleaner &c, Node *child)
{
    Forget(c, child);
    Dissolve(child);
}

void TextAlign(Cleaner &c, Node *n)
{
    int i = AttrIndex(n, "align");
    if (i < 0 || !AlignReadAsTextAlign(n))
        return;
    std::string value = LowerCopy(Trim(n->element.attrs[i].value));
    if (value != "left" && value != "right" && value != "center" && value != "justify")
        return;
    if (Is(n, Tag::Div) && value != "justify" && c.holdsWide.count(n))
        return; // a browser moves the table or sized block inside too
    RemoveAttrAt(c, n, i);
    AddDeclaration(c, n, "text-align", value);
}

void AddFontStyles(Cleaner &c, Node *n, const Node *font)
{
    for (uint32_t i = 0; i < font->element.attrCount; ++i) {
        const Attr &a = font->element.attrs[i];
        std::string value = FontValue(a.name, a.value);
        if (value.empty())
            continue;
        if (a.name == "face")
            AddDeclaration(c, n, "font-family", value);
        else if (a.name == "size")
            AddDeclaration(c, n, "font-size", value);
        else if (a.name == "color")
            AddDeclaration(c, n, "color", value);
    }
}

// The element takes in its only child (checked by CanTakeIn): the child's properties first
// (its style winning over its font attributes, as in a browser), the element's own filling
// in what the child does not set.
void TakeInOnlyChild(Cleaner &c, Node *n, Node *child, bool emphasis)
{
    bool bold = Is(child, Tag::B) && emphasis, italic = Is(child, Tag::I) && emphasis;
    TakeOverIdentity(c, n, child);
    for (Node *other = n->firstChild; other;) { // white space beside the child shows nothing
        Node *next = other->next;
        if (other != child)
            RemoveNode(other);
        other = next;
    }
    Held &h = Hold(c, n);
    bool hadStyle = h.style;
    PropMap own;
    if (hadStyle) {
        own = std::move(Props(h));
        h.props.clear();
    }
    TakeInStyles(c, n, child);
    if (bold)
        AddStyleProperty(c, n, "font-weight: bold");
    else if (italic)
        AddStyleProperty(c, n, "font-style: italic");
    else
        AddFontStyles(c, n, child);
    if (hadStyle) {
        Held &after = Hold(c, n);
        after.props = CombineProps(std::move(Props(after)), std::move(own));
        after.style = true;
        after.raw = false;
    }
    StripOnlyChild(c, child);
}

// Whether the parent's rules will take in the font as their own properties.
bool ParentTakesIn(Cleaner &c, const Node *font)
{
    const Node *parent = font->parent;
    if (!IsHtmlElement(parent))
        return false;
    if (Is(parent, Tag::Font) || InlineTaker(parent))
        return OnlyChild(parent, false) == font && CanTakeIn(parent, font, false, c.s.logicalEmphasis);
    if (BlockTaker(parent))
        return OnlyChild(parent, !KeepsWhiteSpace(parent)) == font && CanTakeIn(parent, font, true, true);
    return false;
}

Did Center2Div(Cleaner &c, Node *n)
{
    if (!Is(n, Tag::Center) || c.holdsWide.count(n))
        return Did::Nothing;
    Rename(n, Tag::Div);
    AddStyleProperty(c, n, "text-align: center");
    return Did::Changed;
}

Did MergeDivs(Cleaner &c, Node *n)
{
    if (!Is(n, Tag::Div) || KeepsWhiteSpace(n))
        return Did::Nothing;
    Node *child = OnlyChild(n, true);
    if (!Is(child, Tag::Div) || !(OnlyIdentity(n) || OnlyIdentity(child)))
        return Did::Nothing;
    for (uint32_t i = 0; i < child->element.attrCount; ++i) {
        const Attr &a = child->element.attrs[i];
        if (a.ns != AttrNamespace::None)
            return Did::Nothing;
        if (IsIdentityName(a.name) ? HasAttr(n, a.name) : !OnlyIdentity(n))
            return Did::Nothing;
    }
    // The outer one takes the inner one's attributes (it has none but its identity, or the
    // inner one has none but its own).
    Hold(c, n);
    Hold(c, child);
    for (uint32_t i = 0; i < child->element.attrCount; ++i) {
        const Attr &a = child->element.attrs[i];
        if (a.name != "style" && a.name != "class" && !HasAttr(n, a.name))
            AddAttr(c.doc, n, a.name, a.value, AttrNamespace::None);
    }
    TakeInStyles(c, n, child);
    StripOnlyChild(c, child);
    return Did::Changed;
}

Did BlockStyle(Cleaner &c, Node *n)
{
    if (!BlockTaker(n))
        return Did::Nothing;
    if (!Is(n, Tag::Caption))
        TextAlign(c, n);
    Node *child = OnlyChild(n, !KeepsWhiteSpace(n));
    if (!child || !CanTakeIn(n, child, true, true))
        return Did::Nothing;
    TakeInOnlyChild(c, n, child, true);
    return Did::Changed;
}

Did InlineStyle(Cleaner &c, Node *n)
{
    if (!InlineTaker(n))
        return Did::Nothing;
    Node *child = OnlyChild(n, false);
    if (!child || !CanTakeIn(n, child, false, c.s.logicalEmphasis))
        return Did::Nothing;
    TakeInOnlyChild(c, n, child, c.s.logicalEmphasis);
    return Did::Changed;
}

// A font its parent does not take in becomes a span with its properties; it keeps its
// style, class and identity.
Did Font2Span(Cleaner &c, Node *n)
{
    if (!Is(n, Tag::Font) || ParentTakesIn(c, n))
        return Did::Nothing;
    AddFontStyles(c, n, n);
    for (int i = (int)n->element.attrCount - 1; i >= 0; --i) {
        std::string_view name = n->element.attrs[i].name;
        if (name == "face" || name == "size" || name == "color")
            RemoveAttrAt(c, n, i);
    }
    Rename(n, Tag::Span);
    return Did::Changed;
}

// The rules for one element, until none applies (each change renames the element or
// takes a node out of the tree: the rounds end).
void ApplyRules(Cleaner &c, Node *n)
{
    using RuleFn = Did(Cleaner &, Node *);
    static RuleFn *const rules[] = {Center2Div, MergeDivs, BlockStyle, InlineStyle, Font2Span};
    while (IsHtmlElement(n)) {
        Did did = Did::Nothing;
        for (RuleFn *rule : rules)
            if ((did = rule(c, n)) != Did::Nothing)
                break;
        if (did != Did::Changed)
            return;
    }
}

// A font left for the element to take in, that the element then could not take in (it
// took in another font first, and this one has a size, say), becomes a span after all.
void CleanNode(Cleaner &c, Node *n)
{
    ApplyRules(c, n);
    if (!IsHtmlElement(n))
        return;
    for (Node *child = n->firstChild; child; child = child->next)
        if (Is(child, Tag::Font) && !ParentTakesIn(c, child))
            ApplyRules(c, child);
}

// Children before their parent; the walk goes on from the node that followed each node
// before it was cleaned. Whether a subtree holds what an alignment moves is gathered on
// the way up.
void CreateStyleProperties(Cleaner &c, Node *top)
{
    if (!top->firstChild)
        return;
    Node *node = DeepestFirst(top->firstChild);
    while (node && node != top) {
        Node *next = node->next;
        Node *parent = node->parent;
        if (IsHtmlElement(node))
            CleanNode(c, node);
        if (parent && (c.holdsWide.count(node) || (IsElement(node) && MovedByAlign(node))))
            c.holdsWide.insert(parent);
        node = next ? DeepestFirst(next) : parent;
    }
    WriteHeld(c, top);
}

// drop-font-tags: every font gives way to its content, every center to its content and a
// br, from the top down (each node moves up once). One that names itself or carries a
// class or style stays, as a span or a div holding only those.
void DropFontsAndCenters(Cleaner &c, Node *top)
{
    Node *node = top->firstChild;
    while (node) {
        bool font = Is(node, Tag::Font), center = Is(node, Tag::Center);
        if (!font && !center) {
            node = node->firstChild ? node->firstChild : NextOutside(node, top);
            continue;
        }
        bool named = false;
        for (uint32_t i = 0; i < node->element.attrCount; ++i) {
            std::string_view name = node->element.attrs[i].name;
            named |= IsIdentityName(name) || name == "class" || name == "style";
        }
        if (named) {
            for (int i = (int)node->element.attrCount - 1; i >= 0; --i) {
                std::string_view name = node->element.attrs[i].name;
                if (!(IsIdentityName(name) || name == "class" || name == "style"))
                    RemoveAttrAt(c, node, i);
            }
            Rename(node, font ? Tag::Span : Tag::Div);
            node = node->firstChild ? node->firstChild : NextOutside(node, top);
            continue;
        }
        if (center)
            AppendChild(node, NewHtml(c.doc, Tag::Br, node));
        Node *parent = node->parent;
        Node *next = Dissolve(node);
        node = next ? next : (parent && parent != top ? NextOutside(parent, top) : nullptr);
    }
}

// ---------------------------------------------------------------------------
// Class rules and the style element.

std::string_view FindStyle(Cleaner &c, std::string_view tagName, std::string_view properties)
{
    std::string key(tagName);
    key.push_back('\0');
    key.append(properties);
    auto found = c.ruleIndex.find(key);
    if (found != c.ruleIndex.end())
        return c.rules[found->second].className;
    char name[32];
    snprintf(name, sizeof name, "c%d", c.s.classCounter ? (*c.s.classCounter)++ : (int)c.rules.size() + 1);
    c.rules.push_back(Rule{std::string(tagName), name, std::string(properties)});
    c.ruleIndex.emplace(std::move(key), c.rules.size() - 1);
    return c.rules.back().className;
}

// Every style attribute of an HTML element becomes a class whose rule the style element
// holds (children before their parent, as clean.cpp numbers them).
void DefineStyleRules(Cleaner &c, Node *top)
{
    if (!top->firstChild)
        return;
    Node *node = DeepestFirst(top->firstChild);
    while (node && node != top) {
        if (IsHtmlElement(node)) {
            int style = AttrIndex(node, "style");
            if (style >= 0 && FitsStyleText(node->element.attrs[style].value)) {
                std::string_view props = node->element.attrs[style].value;
                std::string cls(FindStyle(c, node->name, props));
                int have = AttrIndex(node, "class");
                if (have >= 0) {
                    std::string_view old = node->element.attrs[have].value;
                    std::string joined = old.empty() ? cls : std::string(old) + " " + cls;
                    SetAttr(c, node, "class", joined);
                    RemoveAttr(c, node, "style");
                } else {
                    OwnAttrs(c, node);
                    Attr &a = node->element.attrs[AttrIndex(node, "style")];
                    a.name = "class";
                    a.value = c.doc->arena.Copy(cls);
                }
            }
        }
        node = node->next ? DeepestFirst(node->next) : node->parent;
    }
}

Node *Child(const Node *parent, Tag tag)
{
    for (Node *n = parent ? parent->firstChild : nullptr; n; n = n->next)
        if (Is(n, tag))
            return n;
    return nullptr;
}

// Takes the body's attribute off it for the style sheet: its value, or empty when it has
// none or one the style text cannot hold (it is then left where it is).
std::string TakeBodyAttr(Cleaner &c, Node *body, std::string_view name, bool color)
{
    int i = AttrIndex(body, name);
    if (i < 0)
        return {};
    std::string_view value = body->element.attrs[i].value;
    std::string css = color ? CssColorOfLegacy(value) : std::string(Trim(value));
    if (!FitsStyleValue(css) || (!color && css.find_first_of(" ()'\"\\") != std::string::npos))
        return {};
    RemoveAttrAt(c, body, i);
    return css;
}

void CreateStyleElement(Cleaner &c, Node *top)
{
    Node *html = Child(top, Tag::Html);
    Node *head = Child(html, Tag::Head);
    if (!head)
        return;
    Node *body = Child(html, Tag::Body);
    std::string text = "\n";
    if (body) {
        std::string background = TakeBodyAttr(c, body, "background", false);
        std::string bgcolor = TakeBodyAttr(c, body, "bgcolor", true);
        std::string color = TakeBodyAttr(c, body, "text", true);
        if (!background.empty() || !bgcolor.empty() || !color.empty()) {
            text += " body {\n";
            if (!background.empty())
                text += "  background-image: url(" + background + ");\n";
            if (!bgcolor.empty())
                text += "  background-color: " + bgcolor + ";\n";
            if (!color.empty())
                text += "  color: " + color + ";\n";
            text += " }\n";
        }
        static constexpr std::string_view links[][2] = {
            {"link", " :link"}, {"vlink", " :visited"}, {"alink", " :active"}};
        for (const auto &link : links) {
            std::string value = TakeBodyAttr(c, body, link[0], true);
            if (!value.empty())
                text += std::string(link[1]) + " { color: " + value + " }\n";
        }
    }
    for (auto rule = c.rules.rbegin(); rule != c.rules.rend(); ++rule)
        text += " " + rule->tagName + "." + rule->className + " {" + rule->properties + "}\n";
    if (text == "\n")
        return;
    Node *style = NewHtml(c.doc, Tag::Style, head);
    AddAttr(c.doc, style, "type", "text/css", AttrNamespace::None);
    AppendChild(style, NewText(c.doc, text, head->line, head->column));
    AppendChild(head, style);
}

// ---------------------------------------------------------------------------
// Logical emphasis.

void EmFromI(Node *top)
{
    for (Node *n = top; n; n = NextIn(n, top)) {
        if (Is(n, Tag::I))
            Rename(n, Tag::Em);
        else if (Is(n, Tag::B))
            Rename(n, Tag::Strong);
    }
}

// ---------------------------------------------------------------------------
// Word 2000 documents.

bool IsWord2000(Node *top)
{
    Node *html = Child(top, Tag::Html);
    if (!html)
        return false;
    if (HasAttr(html, "xmlns:o"))
        return true;
    Node *head = Child(html, Tag::Head);
    for (Node *n = head ? head->firstChild : nullptr; n; n = n->next)
        if (Is(n, Tag::Meta) && EqualsNoCase(AttrValueOf(n, "name"), "generator") &&
            AttrValueOf(n, "content").find("Microsoft") != std::string_view::npos)
            return true;
    return false;
}

// A marked section as the HTML5 rules read it: "<![if !supportLists]>" is the comment
// "[if !supportLists]". The section's text is what follows the "[".
bool SectionStarts(const Node *n, std::string_view prefix)
{
    if (!n || n->kind != NodeKind::Comment)
        return false;
    std::string_view text = n->Text();
    if (text.size() < 2 || text.front() != '[' || text.back() != ']' ||
        text.find('>') != std::string_view::npos)
        return false;
    return text.substr(1).starts_with(prefix);
}

bool InCell(const Node *n)
{
    for (; n; n = n->parent)
        if (Is(n, Tag::Td) || Is(n, Tag::Th))
            return true;
    return false;
}

Node *DropNode(Node *n)
{
    Node *next = n->next;
    RemoveNode(n);
    return next;
}

// Removes an "if" section and what follows it up to and including its "endif", with the
// blocks nested in it.
Node *PruneSection(Cleaner &c, Node *section)
{
    unsigned depth = 0;
    Node *node = section;
    for (;;) {
        if (SectionStarts(node, "if !supportEmptyParas") && InCell(node))
            InsertBefore(node->parent, NewText(c.doc, "\xC2\xA0", node->line, node->column), node);
        node = DropNode(node);
        for (;;) {
            if (!node)
                return nullptr;
            if (SectionStarts(node, "if")) {
                ++depth;
                break;
            }
            if (!SectionStarts(node, "endif"))
                break;
            node = DropNode(node);
            if (depth == 0)
                return node;
            --depth;
        }
    }
}

void DropSections(Cleaner &c, Node *top)
{
    Node *node = top->firstChild;
    while (node) {
        if (SectionStarts(node, "")) {
            Node *parent = node->parent;
            Node *next = SectionStarts(node, "if") && !SectionStarts(node, "if !vml") ? PruneSection(c, node)
                                                                                     : DropNode(node);
            node = next ? next : (parent && parent != top ? NextOutside(parent, top) : nullptr);
            continue;
        }
        node = node->firstChild ? node->firstChild : NextOutside(node, top);
    }
}

bool OfficeAttribute(std::string_view name)
{
    return name.starts_with("v:") || name.starts_with("o:") || name.starts_with("w:") || name.starts_with("x:");
}

void PurgeWord2000Attributes(Cleaner &c, Node *n)
{
    bool cell = Is(n, Tag::Td) || Is(n, Tag::Tr) || Is(n, Tag::Th);
    for (int i = (int)n->element.attrCount - 1; i >= 0; --i) {
        const Attr &a = n->element.attrs[i];
        if (a.name == "style" || a.name == "lang" || OfficeAttribute(a.name) ||
            (a.name == "class" && a.value.starts_with("Mso")) ||
            (cell && (a.name == "height" || a.name == "width")))
            RemoveAttrAt(c, n, i);
    }
}

// Runs of white space in the text of the subtree as one space, none at its start and end:
// the paragraph's text as it showed, about to become lines of a pre.
void CollapseSpaces(Node *top)
{
    bool atStart = true;
    Node *lastText = nullptr;
    for (Node *n = top; n; n = NextIn(n, top)) {
        if (n->kind != NodeKind::Text)
            continue;
        char *out = n->text.chars, *p = n->text.chars, *end = p + n->text.length;
        bool white = atStart;
        for (; p < end; ++p) {
            if (IsWhite(*p)) {
                if (!white)
                    *out++ = ' ';
                white = true;
            } else {
                *out++ = *p;
                white = false;
            }
        }
        n->text.length = (uint32_t)(out - n->text.chars);
        if (n->text.length)
            atStart = false;
        lastText = n;
    }
    if (lastText && lastText->text.length && lastText->text.chars[lastText->text.length - 1] == ' ')
        --lastText->text.length;
}

// The no-break spaces of the subtree become spaces.
void NormalizeSpaces(Node *top)
{
    for (Node *n = top; n; n = NextIn(n, top)) {
        if (n->kind != NodeKind::Text)
            continue;
        char *out = n->text.chars, *p = n->text.chars, *end = p + n->text.length;
        while (p < end) {
            if (end - p >= 2 && (unsigned char)p[0] == 0xC2 && (unsigned char)p[1] == 0xA0) {
                *out++ = ' ';
                p += 2;
            } else {
                *out++ = *p++;
            }
        }
        n->text.length = (uint32_t)(out - n->text.chars);
    }
}

// A zero length as word processors write it: "0", "0.0", "0in", "0cm", "0pt".
bool ZeroLengthAt(std::string_view style, std::string_view property)
{
    for (size_t at = 0; at + property.size() <= style.size(); ++at) {
        if (!EqualsNoCase(style.substr(at, property.size()), property))
            continue;
        if (at > 0 && style[at - 1] != ';' && style[at - 1] != ' ')
            continue;
        size_t i = at + property.size();
        while (i < style.size() && style[i] == ' ')
            ++i;
        size_t digits = i;
        bool seenPoint = false;
        while (i < style.size() && (style[i] == '0' || (style[i] == '.' && !seenPoint))) {
            seenPoint |= style[i] == '.';
            ++i;
        }
        if (i == digits || (i == digits + 1 && style[digits] == '.'))
            continue;
        while (i < style.size() && ((style[i] | 0x20) >= 'a' && (style[i] | 0x20) <= 'z'))
            ++i;
        if (i == style.size() || style[i] == ';' || style[i] == ' ' || style[i] == '!')
            return true;
    }
    return false;
}

bool NoMargins(const Node *n)
{
    std::string_view style = AttrValueOf(n, "style");
    return ZeroLengthAt(style, "margin-top:") && ZeroLengthAt(style, "margin-bottom:");
}

bool WordBlock(const Node *n)
{
    if (!IsHtmlElement(n))
        return false;
    switch (n->tag) {
    case Tag::P: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5:
    case Tag::H6: case Tag::Ul: case Tag::Ol: case Tag::Dl: case Tag::Dir: case Tag::Menu:
    case Tag::Pre: case Tag::Listing: case Tag::Address: case Tag::Blockquote: case Tag::Form:
    case Tag::Fieldset: case Tag::Div: case Tag::Center:
        return true;
    default:
        return false;
    }
}

bool SingleSpace(const Node *n)
{
    Node *child = n->firstChild;
    if (!child || child->next || child->kind != NodeKind::Text)
        return false;
    return child->Text() == " " || child->Text() == "\xC2\xA0";
}

bool IsSmartTagName(std::string_view name)
{
    if (name.size() < 4 || name[0] != 's' || name[1] != 't' || name[2] < '0' || name[2] > '9')
        return false;
    size_t i = 2;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    return i < name.size() && name[i] == ':';
}

// Spans, fonts, Office paragraph marks (o:p) and smart tags give way to their content.
bool DissolvedByWord(const Node *n)
{
    return Is(n, Tag::Span) || Is(n, Tag::Font) ||
           (n->ns == Namespace::HTML && (n->name == "o:p" || IsSmartTagName(n->name)));
}

bool IsListParagraph(const Node *n, bool *numbered)
{
    std::string_view cls = AttrValueOf(n, "class");
    *numbered = cls == "MsoListNumber";
    if (*numbered || cls == "MsoListBullet")
        return true;
    return AttrValueOf(n, "style").find("mso-list:") != std::string_view::npos;
}

// A meta the page's encoding is read by.
bool NamesEncoding(const Node *meta)
{
    return HasAttr(meta, "charset") || EqualsNoCase(Trim(AttrValueOf(meta, "http-equiv")), "content-type");
}

// The next sibling past white space, when it is a paragraph without margins; the white
// space before it is dropped then (it showed nothing between the two blocks).
Node *NextMarginless(Node *n)
{
    Node *next = n->next;
    while (IsWhiteText(next))
        next = next->next;
    if (!Is(next, Tag::P) || !NoMargins(next))
        return nullptr;
    while (n->next != next)
        RemoveNode(n->next);
    return next;
}

// The walk keeps its own stack of sibling lists rather than recursing: each frame walks
// one list, and what to do once an element's children are done is kept with it.
enum class After { Siblings, Dissolve, PreLines, PreLine, CodeLine, ListItem };
struct WordFrame {
    Node *node;      // next node of this list to look at; null when the list is done
    Node *container; // the ul, ol or pre collecting converted paragraphs
    bool fromPre;    // the next node follows a pre of margin-less paragraphs
    After after;     // what to do when the frame above this one is done
    Node *element;
    Node *aux;
    Node *following; // what followed a Code paragraph moved into a pre
};

void CleanWord2000(Cleaner &c, Node *start)
{
    std::vector<WordFrame> stack;
    stack.push_back(WordFrame{start, nullptr, false, After::Siblings, nullptr, nullptr, nullptr});
    auto descend = [&](After after, Node *element, Node *aux) {
        WordFrame &frame = stack.back();
        frame.after = after;
        frame.element = element;
        frame.aux = aux;
        stack.push_back(WordFrame{element->firstChild, nullptr, false, After::Siblings, nullptr, nullptr, nullptr});
    };
    Document *doc = c.doc;
    auto newline = [doc](const Node *near) { return NewText(doc, "\n", near->line, near->column); };
    // The margin-less paragraph after the pre, if any, joins it as its next lines.
    auto joinPreLines = [&](Node *pre) {
        if (Node *next = NextMarginless(pre)) {
            CollapseSpaces(next);
            AppendChild(pre, newline(pre));
            AppendChild(pre, next);
            descend(After::PreLine, next, pre);
            return;
        }
        WordFrame &frame = stack.back();
        frame.node = pre->next;
        frame.fromPre = true;
    };

    while (!stack.empty()) {
        WordFrame &frame = stack.back();
        Node *node = frame.node;
        if (!node) {
            stack.pop_back();
            if (stack.empty())
                break;
            WordFrame &up = stack.back();
            switch (up.after) {
            case After::Siblings:
                up.node = up.element->next;
                break;
            case After::Dissolve:
                up.node = up.element->next;
                Dissolve(up.element);
                break;
            case After::PreLines:
                joinPreLines(up.element);
                break;
            case After::PreLine:
                Dissolve(up.element);
                joinPreLines(up.aux);
                break;
            case After::CodeLine:
                Dissolve(up.element);
                AppendChild(up.aux, newline(up.aux));
                up.node = up.following;
                break;
            case After::ListItem:
                up.node = up.aux;
                break;
            }
            continue;
        }

        bool early = !frame.fromPre;
        frame.fromPre = false;
        bool element = IsHtmlElement(node);

        if (early && element && Is(node, Tag::Html)) {
            if (!HasAttr(node, "xmlns:o") && !c.s.makeBare)
                return; // not saved by Word: nothing at or after it is touched
            OwnAttrs(c, node);
            node->element.attrCount = 0;
        } else if (early && element && Is(node, Tag::P) && NoMargins(node)) {
            CollapseSpaces(node);
            Rename(node, Tag::Pre);
            PurgeWord2000Attributes(c, node);
            descend(After::PreLines, node, nullptr);
            continue;
        }
        if (node->kind == NodeKind::Text && IsWhiteText(node) && frame.container) {
            frame.node = node->next; // white space between the paragraphs of a list
            continue;
        }
        if (element && WordBlock(node) && SingleSpace(node)) {
            descend(After::Dissolve, node, nullptr);
            continue;
        }
        if ((element && (Is(node, Tag::Style) || (Is(node, Tag::Meta) && !NamesEncoding(node)))) ||
            node->kind == NodeKind::Comment) {
            frame.node = DropNode(node);
            continue;
        }
        if (element && DissolvedByWord(node)) {
            descend(After::Dissolve, node, nullptr);
            continue;
        }
        if (element && Is(node, Tag::Link) && AttrValueOf(node, "rel") == "File-List") {
            frame.node = DropNode(node);
            continue;
        }
        bool numbered = false;
        if (element && Is(node, Tag::P) && IsListParagraph(node, &numbered)) {
            Tag list = numbered ? Tag::Ol : Tag::Ul;
            Rename(node, Tag::Li);
            if (!frame.container || !Is(frame.container, list)) {
                frame.container = NewHtml(doc, list, node);
                InsertBefore(node->parent, frame.container, node);
            }
            PurgeWord2000Attributes(c, node);
            Node *after = node->next;
            AppendChild(frame.container, node);
            descend(After::ListItem, node, after);
            continue;
        }
        if (element && Is(node, Tag::P) && AttrValueOf(node, "class") == "Code") {
            CollapseSpaces(node);
            NormalizeSpaces(node);
            if (!Is(frame.container, Tag::Pre)) {
                frame.container = NewHtml(doc, Tag::Pre, node);
                InsertBefore(node->parent, frame.container, node);
            }
            Node *pre = frame.container;
            Node *after = node->next;
            AppendChild(pre, node);
            frame.following = after;
            descend(After::CodeLine, node, pre);
            continue;
        }

        frame.container = nullptr;
        if (element)
            PurgeWord2000Attributes(c, node);
        if (element && node->firstChild) {
            descend(After::Siblings, node, nullptr);
            continue;
        }
        frame.node = node->next;
    }
}

} // namespace

namespace {

// The plain character of a typographic one written E2 80 `third`, or 0.
char PlainOfTypographic(unsigned char third)
{
    switch (third) {
    case 0x93: case 0x94: return '-';
    case 0x98: case 0x99: case 0x9A: return '\'';
    case 0x9C: case 0x9D: case 0x9E: return '"';
    default: return 0;
    }
}

void MakeBare(Node *t)
{
    std::string_view s = t->Text();
    if (s.find('\xE2') == std::string_view::npos && s.find('\xC2') == std::string_view::npos)
        return;
    // Every replacement is shorter than what it replaces: the text shrinks in place.
    char *out = t->text.chars;
    size_t n = s.size(), w = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '\xC2' && i + 1 < n && s[i + 1] == '\xA0') {
            out[w++] = ' ';
            ++i;
        } else if (c == '\xE2' && i + 2 < n && s[i + 1] == '\x80' && PlainOfTypographic((unsigned char)s[i + 2])) {
            out[w++] = PlainOfTypographic((unsigned char)s[i + 2]);
            i += 2;
        } else {
            out[w++] = c;
        }
    }
    t->text.length = (uint32_t)w;
}

} // namespace

void MakeTextBare(Node *top)
{
    std::vector<Node *> roots{top}; // the tree, then the contents of each template met
    while (!roots.empty()) {
        Node *root = roots.back();
        roots.pop_back();
        for (const Node *c = root; c; c = NextInTree(c, root)) {
            Node *n = const_cast<Node *>(c); // a node of the tree handed in
            if (n->kind == NodeKind::Text && !IsRawText(n->parent))
                MakeBare(n);
            else if (n->IsHtml(Tag::Template) && n->element.templateContents)
                roots.push_back(n->element.templateContents);
        }
    }
}

void CleanTree(Document *doc, Node *top, const CleanSettings &settings)
{
    if (!top)
        return;
    Cleaner c{doc, settings, {}, {}, {}, {}, {}};
    if (settings.logicalEmphasis)
        EmFromI(top);
    if (settings.word2000 && IsWord2000(top)) {
        DropSections(c, top);
        CleanWord2000(c, top->firstChild);
    }
    if (settings.makeClean || settings.dropFontTags) {
        if (settings.dropFontTags)
            DropFontsAndCenters(c, top);
        CreateStyleProperties(c, top);
        // Without a head (a fragment) there is nowhere to put the style sheet: the
        // properties stay style attributes.
        Node *html = Child(top, Tag::Html);
        if (settings.makeClean && Child(html, Tag::Head)) {
            DefineStyleRules(c, top);
            CreateStyleElement(c, top);
        }
    }
}

} // namespace html5

void CleanHtml5Page(Lexer *lexer, Html5Page *page)
{
    const Options &opt = lexer->opt;
    if (page && opt.MakeBare) {
        html5::Node *top = nullptr;
        Html5PageDocument(page, &top);
        html5::MakeTextBare(top); // case: html5/print-bare
    }
    if (!page || !(opt.MakeClean || opt.DropFontTags || opt.LogicalEmphasis || opt.Word2000))
        return;
    html5::CleanSettings settings;
    settings.makeClean = opt.MakeClean != 0;
    settings.dropFontTags = opt.DropFontTags != 0;
    settings.logicalEmphasis = opt.LogicalEmphasis != 0;
    settings.word2000 = opt.Word2000 != 0;
    settings.makeBare = opt.MakeBare != 0;
    settings.classCounter = lexer->classCounter;
    html5::Node *top = nullptr;
    html5::Document *doc = Html5PageDocument(page, &top);
    html5::CleanTree(doc, top, settings);
}
