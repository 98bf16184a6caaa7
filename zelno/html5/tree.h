// html5/tree.h - the document tree the HTML5 tree builder makes: the node record, the
// arena that holds every node and string of one document, and the dump of a tree in the
// conformance suite's "#document" form.
//
// Conventions:
//   - A Document owns an arena; its nodes, their names, attributes and text live there and
//     are freed all at once with the Document. Nodes are trivially destructible and never
//     freed one by one; a node taken out of the tree stays in the arena.
//   - Strings of a node are string_views into the arena, into the constant name tables
//     (the known element names and the SVG and MathML spellings are never copied), or
//     into the document's source: the parsed text, when the parse was given the document's
//     own (Document::source), holds the characters of most text nodes and attribute values
//     as they stand, and the tree points at them instead of copying them.
//   - Every walk over a tree is a loop (NextInTree), never a recursion: a tree of any depth
//     is dumped and freed with a constant C stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace html5 {

// The element names the tree builder's rules name, sorted by their spelling (LookupTag
// searches the list). Other names are Tag::Other, and are told apart by their name. A tag
// means nothing without a namespace: Tag::Title is the HTML title and the SVG title.
#define HTML5_TAGS(X)                                                                      \
    X(A, "a") X(Address, "address") X(AnnotationXml, "annotation-xml") X(Applet, "applet")  \
    X(Area, "area") X(Article, "article") X(Aside, "aside") X(B, "b") X(Base, "base")       \
    X(Basefont, "basefont") X(Bgsound, "bgsound") X(Big, "big") X(Blockquote, "blockquote") \
    X(Body, "body") X(Br, "br") X(Button, "button") X(Caption, "caption")                   \
    X(Center, "center") X(Code, "code") X(Col, "col") X(Colgroup, "colgroup") X(Dd, "dd")   \
    X(Desc, "desc") X(Details, "details") X(Dialog, "dialog") X(Dir, "dir") X(Div, "div")   \
    X(Dl, "dl") X(Dt, "dt") X(Em, "em") X(Embed, "embed") X(Fieldset, "fieldset")           \
    X(Figcaption, "figcaption") X(Figure, "figure") X(Font, "font") X(Footer, "footer")     \
    X(ForeignObject, "foreignobject") X(Form, "form") X(Frame, "frame")                     \
    X(Frameset, "frameset") X(H1, "h1") X(H2, "h2") X(H3, "h3") X(H4, "h4") X(H5, "h5")      \
    X(H6, "h6") X(Head, "head") X(Header, "header") X(Hgroup, "hgroup") X(Hr, "hr")         \
    X(Html, "html") X(I, "i") X(Iframe, "iframe") X(Image, "image") X(Img, "img")           \
    X(Input, "input") X(Keygen, "keygen") X(Li, "li") X(Link, "link") X(Listing, "listing") \
    X(Main, "main") X(Malignmark, "malignmark") X(Marquee, "marquee") X(Math, "math")       \
    X(Menu, "menu") X(Meta, "meta") X(Mglyph, "mglyph") X(Mi, "mi") X(Mn, "mn")              \
    X(Mo, "mo") X(Ms, "ms") X(Mtext, "mtext") X(Nav, "nav") X(Nobr, "nobr")                 \
    X(Noembed, "noembed") X(Noframes, "noframes") X(Noscript, "noscript")                   \
    X(Object, "object") X(Ol, "ol") X(Optgroup, "optgroup") X(Option, "option") X(P, "p")    \
    X(Param, "param") X(Plaintext, "plaintext") X(Pre, "pre") X(Rb, "rb") X(Rp, "rp")        \
    X(Rt, "rt") X(Rtc, "rtc") X(Ruby, "ruby") X(S, "s") X(Script, "script")                 \
    X(Search, "search") X(Section, "section") X(Select, "select") X(Small, "small")         \
    X(Source, "source") X(Span, "span") X(Strike, "strike") X(Strong, "strong")             \
    X(Style, "style") X(Sub, "sub") X(Summary, "summary") X(Sup, "sup") X(Svg, "svg")       \
    X(Table, "table") X(Tbody, "tbody") X(Td, "td") X(Template, "template")                 \
    X(Textarea, "textarea") X(Tfoot, "tfoot") X(Th, "th") X(Thead, "thead")                 \
    X(Title, "title") X(Tr, "tr") X(Track, "track") X(Tt, "tt") X(U, "u") X(Ul, "ul")        \
    X(Var, "var") X(Wbr, "wbr") X(Xmp, "xmp")

enum class Tag : uint8_t {
#define HTML5_TAG_ENUM(id, name) id,
    HTML5_TAGS(HTML5_TAG_ENUM)
#undef HTML5_TAG_ENUM
    Other, // any name not in the list
};

// The tag of a lowercase tag name (Tag::Other when it is none of the list).
Tag LookupTag(std::string_view lowercaseName);
// The spelling of a listed tag, lowercase ("foreignobject").
std::string_view TagName(Tag tag);

enum class NodeKind : uint8_t { Document, Doctype, Element, Text, Comment };
enum class Namespace : uint8_t { HTML, SVG, MathML };
// The namespace of an attribute: none, or one of the three that foreign attributes adjust to.
enum class AttrNamespace : uint8_t { None, XLink, XML, XMLNS };

struct Attr {
    std::string_view name; // the local name ("href" of xlink:href)
    std::string_view value;
    AttrNamespace ns = AttrNamespace::None;
};

struct Node;

struct ElementData {
    Attr *attrs;           // attrCount of them, in the order of the start tag
    uint32_t attrCount, attrCapacity;
    Node *templateContents; // the template contents (a Document node standing for the fragment) of an HTML template
};
struct TextData {       // Text and Comment
    char *chars;
    uint32_t length, capacity; // capacity 0 (and length > 0): chars are the node's piece of the
                               // document's source, not a buffer: no other node points at
                               // those bytes, so they may be changed in place within length,
                               // but AppendText copies them before it adds to them
};
struct FragmentData {    // Document: the template whose contents this node holds (null for a document)
    Node *host;
};
struct DoctypeData {
    const char *publicId, *systemId;
    uint32_t publicLength, systemLength;
};

// Node flags.
enum : uint8_t {
    kNodeOnStack = 1,          // on the tree builder's stack of open elements
    kNodeIntegrationPoint = 2, // an HTML integration point (annotation-xml by its encoding)
    kNodeInFormatting = 4,     // in the tree builder's list of active formatting elements
    kNodeCopy = 8,             // a copy the tree builder made of a formatting element (the same start tag)
};

struct Node {
    NodeKind kind;
    Namespace ns;   // elements
    Tag tag;        // elements: the tag of the lowercase name (Tag::Other for the rest)
    uint8_t flags;
    uint32_t line, column; // where the token that made the node started
    Node *parent, *firstChild, *lastChild, *prev, *next;
    std::string_view name; // element: local name as adjusted (SVG "foreignObject"); doctype: its name
    union {
        ElementData element;
        TextData text;
        DoctypeData doctype;
        FragmentData fragment;
    };

    bool Is(Namespace n, Tag t) const { return kind == NodeKind::Element && ns == n && tag == t; }
    bool IsHtml(Tag t) const { return Is(Namespace::HTML, t); }
    std::string_view Text() const { return {text.chars, text.length}; }
    std::string_view PublicId() const { return {doctype.publicId, doctype.publicLength}; }
    std::string_view SystemId() const { return {doctype.systemId, doctype.systemLength}; }
    const Attr *FindAttr(std::string_view attrName) const; // a no-namespace attribute, or null
};

// A bump allocator: blocks of a fixed size, a large request in a block of its own. Nothing
// is given back before the arena goes.
class Arena {
public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    void *Allocate(size_t size, size_t align = alignof(std::max_align_t));
    std::string_view Copy(std::string_view s);
    size_t BytesHeld() const { return held_; }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *next_ = nullptr, *end_ = nullptr;
    size_t held_ = 0;
};

// quirks mode of a document (13.2.6.1 "The initial insertion mode")
enum class QuirksMode : uint8_t { NoQuirks, LimitedQuirks, Quirks };

struct Document {
    Arena arena;
    // The text the tree was parsed from, when the parse was handed this very string: text,
    // comments and attribute values point into it (see NewTextKept), so it must not be
    // moved, resized or freed while the document lives.
    std::string source;
    Node *root = nullptr; // the Document node; null until a parse makes it
    QuirksMode quirks = QuirksMode::NoQuirks;
    size_t nodeCount = 0; // nodes made in the arena, in the tree or not

    Document() = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
};

// --- making and moving nodes (the DOM operations the tree builder uses)
Node *NewDocumentNode(Document *doc);
Node *NewElement(Document *doc, Namespace ns, Tag tag, std::string_view name, uint32_t line, uint32_t column);
Node *NewText(Document *doc, std::string_view chars, uint32_t line, uint32_t column);
// A Text or Comment node that points at chars instead of copying them: they must live as
// long as the document (its source). AppendText copies them before it adds to them.
Node *NewTextKept(Document *doc, NodeKind kind, std::string_view chars, uint32_t line, uint32_t column);
Node *NewComment(Document *doc, std::string_view chars, uint32_t line, uint32_t column);
Node *NewDoctype(Document *doc, std::string_view name, std::string_view publicId, std::string_view systemId,
                 uint32_t line, uint32_t column);
// Adds an attribute to an element (the name and value are copied).
void AddAttr(Document *doc, Node *element, std::string_view name, std::string_view value, AttrNamespace ns);
// Adds an attribute whose name and value are kept as they are given: they must live as long
// as the document (its arena, its source, or constant text).
void AddAttrKept(Document *doc, Node *element, std::string_view name, std::string_view value, AttrNamespace ns);
// Makes room for n more attributes on an element at once.
void ReserveAttrs(Document *doc, Node *element, uint32_t n);
// Gives `to`, an element without attributes, those of `from`: the array itself is shared,
// with no room to spare, so that an attribute added to either later copies it first.
void ShareAttrs(Node *to, const Node *from);
// Appends chars to a Text node; the buffer grows by doubling (the first append to a node
// that points into the source copies its characters into a buffer of its own).
void AppendText(Document *doc, Node *text, std::string_view chars);
// Inserts node into parent before `before` (at the end when before is null), taking it
// out of where it was first.
void InsertBefore(Node *parent, Node *node, Node *before);
void AppendChild(Node *parent, Node *node);
void RemoveNode(Node *node);

// The node after n in document order within the tree of `top` (children first, then
// siblings, then the siblings of ancestors), or null after the last. Template contents are
// not entered.
const Node *NextInTree(const Node *n, const Node *top);

// The children of root, and everything under them, as the conformance suite's "#document"
// lines: "| " and two spaces a level, elements "<svg name>", attributes sorted by name
// under their element, text in quotes, "<!-- c -->", "<!DOCTYPE name "pub" "sys">", and a
// template's contents under a "content" line.
std::string DumpTree(const Node *root);

} // namespace html5
