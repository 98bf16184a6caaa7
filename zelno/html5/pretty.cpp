// html5/pretty.cpp - the HTML5 tree printed tidily (indented, wrapped, optional end tags
// left out, names in upper case) so that a browser reads the same document: the printer
// moves white space only where neither the parser nor CSS rendering gives it meaning.
//
// Choices made here:
//   - Elements are classed by their display in the browser's default style sheet: block
//     (block and table boxes), hidden (display: none; comments and the doctype go with
//     them) or inline (the rest: custom and unknown elements, replaced elements, foreign
//     content). A block container's children are blocks and runs between them. A run of
//     hidden items and white space alone puts each hidden item on a line of its own, the
//     white space dropped. Any other run is inline: written as it stands, on its own lines
//     only where white space at its edges (beside a block or the container's tags) is
//     there to be replaced by the line break; a run without white space there stays glued
//     to what stands beside it.
//   - Inside a run a line breaks only at white space that is already there (space, tab,
//     LF, FF; never U+00A0). A run of white space that holds a line feed, or where the
//     line is broken, is written as one newline and the indentation: CSS reads any run as
//     one space, and a second pass writes the same bytes.
//   - Verbatim: pre, textarea, listing, plaintext, xmp, script, style, iframe, noembed,
//     noframes, title, an element whose style attribute or a rule of the page's style
//     elements (by its class, id or name) keeps white space, and foreign
//     content are written as the serialiser writes them (only the names' case and the
//     end tags left out apply inside), and so is everything after a plaintext start tag.
//   - A line break is owed, not written: it is paid when the next tag or text comes, with
//     that one's indentation. An end tag left out so leaves the break to what follows,
//     inside the element for the parser, which is why an end tag is left out only where
//     the element's content could take the break (the standard's conditions are applied
//     to what is written next: a break after an element is white space after it).
//   - The walk is a loop over an explicit stack; indentation stops growing at 200 columns.
//   - The printer decides where white space goes; how a tag, text, a comment or a doctype
//     is written is the MarkupSyntax's: HTML's here, XML's in serialize_xml.cpp (which
//     leaves no end tag out, so OpenAtEnd and the optional tags do not apply there).
#include "html5/pretty.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace html5 {

namespace {

constexpr size_t kMaxIndent = 200;

enum class Display : uint8_t { Block, Hidden, Inline };

Display DisplayOf(const Node *n)
{
    if (n->kind == NodeKind::Comment || n->kind == NodeKind::Doctype)
        return Display::Hidden;
    if (n->kind != NodeKind::Element || n->ns != Namespace::HTML)
        return Display::Inline;
    switch (n->tag) {
    case Tag::Html: case Tag::Body: case Tag::Address: case Tag::Article: case Tag::Aside:
    case Tag::Blockquote: case Tag::Center: case Tag::Details: case Tag::Dialog: case Tag::Dd:
    case Tag::Dir: case Tag::Div: case Tag::Dl: case Tag::Dt: case Tag::Fieldset: case Tag::Figcaption:
    case Tag::Figure: case Tag::Footer: case Tag::Form: case Tag::H1: case Tag::H2: case Tag::H3:
    case Tag::H4: case Tag::H5: case Tag::H6: case Tag::Header: case Tag::Hgroup: case Tag::Hr:
    case Tag::Li: case Tag::Listing: case Tag::Main: case Tag::Menu: case Tag::Nav: case Tag::Ol:
    case Tag::P: case Tag::Plaintext: case Tag::Pre: case Tag::Search: case Tag::Section:
    case Tag::Summary: case Tag::Ul: case Tag::Xmp: case Tag::Frameset: case Tag::Frame:
    case Tag::Table: case Tag::Caption: case Tag::Colgroup: case Tag::Col: case Tag::Thead:
    case Tag::Tbody: case Tag::Tfoot: case Tag::Tr: case Tag::Td: case Tag::Th:
        return Display::Block;
    case Tag::Head: case Tag::Title: case Tag::Meta: case Tag::Link: case Tag::Base: case Tag::Basefont:
    case Tag::Style: case Tag::Script: case Tag::Template: case Tag::Noscript: case Tag::Noembed:
    case Tag::Noframes: case Tag::Area: case Tag::Param: case Tag::Rp:
        return Display::Hidden;
    case Tag::Other:
        if (n->name == "legend")
            return Display::Block;
        if (n->name == "datalist")
            return Display::Hidden;
        return Display::Inline;
    default:
        return Display::Inline;
    }
}

bool IsBlockItem(const Node *n) { return n->kind == NodeKind::Element && DisplayOf(n) == Display::Block; }

// Hidden elements whose content is laid out as a block's when they stand between blocks.
bool IsHiddenContainer(const Node *n)
{
    return n->IsHtml(Tag::Head) || n->IsHtml(Tag::Template) || n->IsHtml(Tag::Noscript);
}

// Elements whose content is written as it stands.
bool IsVerbatimTag(const Node *n)
{
    if (n->ns != Namespace::HTML)
        return true;
    switch (n->tag) {
    case Tag::Pre: case Tag::Textarea: case Tag::Listing: case Tag::Plaintext: case Tag::Xmp:
    case Tag::Script: case Tag::Style: case Tag::Iframe: case Tag::Noembed: case Tag::Noframes:
    case Tag::Title:
        return true;
    default:
        return false;
    }
}

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

bool AllSpace(std::string_view s)
{
    for (char c : s)
        if (!IsSpace(c))
            return false;
    return true;
}

bool EqualsLower(std::string_view s, std::string_view lower)
{
    if (s.size() != lower.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (Lower(s[i]) != lower[i])
            return false;
    return true;
}

// Declarations ("a: b; c: d") that set white-space (or white-space-collapse) to anything
// but the collapsing values: pre, pre-wrap, pre-line, break-spaces, preserve...
bool DeclarationsKeepWhiteSpace(std::string_view v)
{
    constexpr std::string_view key = "white-space";
    for (size_t i = 0; i + key.size() <= v.size(); ++i) {
        size_t k = 0;
        while (k < key.size() && Lower(v[i + k]) == key[k])
            ++k;
        if (k < key.size())
            continue;
        size_t p = i + key.size();
        constexpr std::string_view collapse = "-collapse";
        if (p + collapse.size() <= v.size() && EqualsLower(v.substr(p, collapse.size()), collapse))
            p += collapse.size();
        while (p < v.size() && IsSpace(v[p]))
            ++p;
        if (p >= v.size() || v[p] != ':')
            continue;
        ++p;
        size_t end = p;
        while (end < v.size() && v[end] != ';' && v[end] != '!' && v[end] != '}')
            ++end;
        std::string_view value = v.substr(p, end - p);
        while (!value.empty() && IsSpace(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && IsSpace(value.back()))
            value.remove_suffix(1);
        if (!EqualsLower(value, "normal") && !EqualsLower(value, "nowrap") && !EqualsLower(value, "collapse"))
            return true;
    }
    return false;
}

// What the page's own style sheets (its style elements) make keep white space: the
// classes, ids and element names named in the selectors of such rules, each taken alone
// (more elements kept as they stand than the rules reach, never fewer).
struct KeptByStyle {
    std::vector<std::string> classes, ids, tags; // sorted
    bool all = false;                            // a rule with the universal selector
};

inline bool NameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           (unsigned char)c >= 0x80 || c == '\\';
}

void AddSelectors(KeptByStyle *k, std::string_view sel)
{
    for (size_t i = 0; i < sel.size();) {
        char c = sel[i];
        if (c == '*') {
            k->all = true;
            ++i;
            continue;
        }
        if ((c == '.' || c == '#' || NameChar(c)) ) {
            size_t from = c == '.' || c == '#' ? i + 1 : i;
            size_t j = from;
            while (j < sel.size() && NameChar(sel[j]))
                ++j;
            std::string name(sel.substr(from, j - from));
            if (!name.empty()) {
                if (c == '.')
                    k->classes.push_back(name);
                else if (c == '#')
                    k->ids.push_back(name);
                else {
                    for (char &ch : name)
                        ch = Lower(ch);
                    k->tags.push_back(name);
                }
            }
            i = j > i ? j : i + 1;
            continue;
        }
        if (c == '[' || c == '(') { // attribute selectors and pseudo-class arguments
            char close = c == '[' ? ']' : ')';
            while (i < sel.size() && sel[i] != close)
                ++i;
            continue;
        }
        if (c == ':') { // a pseudo-class or element name is no element name
            ++i;
            while (i < sel.size() && (sel[i] == ':' || NameChar(sel[i])))
                ++i;
            continue;
        }
        ++i;
    }
}

void ReadSheet(KeptByStyle *k, std::string_view css)
{
    size_t i = 0, ruleStart = 0;
    while (i < css.size()) {
        if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        if (css[i] == '}' || css[i] == ';') {
            ruleStart = ++i;
            continue;
        }
        if (css[i] != '{') {
            ++i;
            continue;
        }
        std::string_view sel = css.substr(ruleStart, i - ruleStart);
        size_t s0 = 0;
        while (s0 < sel.size() && IsSpace(sel[s0]))
            ++s0;
        if (s0 < sel.size() && sel[s0] == '@') { // @media and the like: their rules inside
            ruleStart = ++i;
            continue;
        }
        size_t end = css.find('}', i);
        if (end == std::string_view::npos)
            end = css.size();
        if (DeclarationsKeepWhiteSpace(css.substr(i + 1, end - i - 1)))
            AddSelectors(k, sel);
        i = ruleStart = end + (end < css.size());
    }
}

bool Contains(const std::vector<std::string> &sorted, std::string_view s)
{
    return std::binary_search(sorted.begin(), sorted.end(), s,
                              [](const auto &a, const auto &b) { return std::string_view(a) < std::string_view(b); });
}

KeptByStyle ReadStyleSheets(const Node *root)
{
    KeptByStyle k;
    for (const Node *n = root; n; n = NextInTree(n, root))
        if (n->IsHtml(Tag::Style))
            for (const Node *t = n->firstChild; t; t = t->next)
                if (t->kind == NodeKind::Text)
                    ReadSheet(&k, t->Text());
    for (auto *v : {&k.classes, &k.ids, &k.tags}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    return k;
}

// An element whose white space the style attribute or the page's style sheets keep.
bool KeepsWhiteSpace(const KeptByStyle &k, const Node *n)
{
    if (const Attr *style = n->FindAttr("style"); style && DeclarationsKeepWhiteSpace(style->value))
        return true;
    if (k.all || Contains(k.tags, n->name))
        return true;
    if (!k.ids.empty())
        if (const Attr *id = n->FindAttr("id"); id && Contains(k.ids, id->value))
            return true;
    if (!k.classes.empty())
        if (const Attr *cls = n->FindAttr("class")) {
            std::string_view v = cls->value;
            for (size_t i = 0; i < v.size();) {
                while (i < v.size() && IsSpace(v[i]))
                    ++i;
                size_t j = i;
                while (j < v.size() && !IsSpace(v[j]))
                    ++j;
                if (j > i && Contains(k.classes, v.substr(i, j - i)))
                    return true;
                i = j;
            }
        }
    return false;
}

// Where the children of an element are written: laid out as a block's, as a run of
// inline content, or as they stand.
enum class Ctx : uint8_t { Block, Inline, Verbatim };

struct Frame {
    const Node *node;    // the element printed (the root for the bottom frame)
    const Node *content; // the node whose children are its content (a template's contents)
    const Node *next;    // the next child to print
    uint32_t level;      // indentation of the element's own tags
    uint32_t childLevel; // of its children, and of the lines its inline runs wrap onto
    Ctx ctx;             // how the children are written
    bool root;           // the bottom frame: no tags of its own
    bool item;           // printed as a block or hidden item of a block container
    bool wrote = false;    // a child was written
    bool canBreak = true;  // a line break may stand at this point (Block)
    bool inRun = false;    // the children being written are a run (Block)
    bool runNeutral = false; // that run holds hidden items and white space only
    const Node *runFirst = nullptr;
    // The end tags left out below the last child written: 0 none, 1 only p, option,
    // optgroup, rt, rp (the elements "generate implied end tags" closes and a list item's
    // start tag looks past), 2 any other.
    uint8_t tail = 0;
};

struct Printer {
    std::string *out;
    const PrintOptions &o;
    void (*flush)(void *, std::string_view);
    void *context;
    size_t flushAt;
    size_t col = 0;        // characters on the line being written
    bool started = false;  // anything written
    bool pending = false;  // a line break owed
    bool frozen = false;   // after a plaintext start tag: nothing more is laid out
    const Node *openAtEnd = nullptr; // OpenAtEnd: nothing is written after its content
    bool ended = false;              // openAtEnd's content is written
    // The last place on the current line where it may be broken: the white space at
    // out[oppStart, oppEnd), which began in column oppCol.
    bool haveOpp = false;
    size_t oppStart = 0, oppEnd = 0, oppCol = 0;
    uint32_t oppLevel = 0;
    std::string scratch; // text as escaped
    std::string tag;           // a start tag as the syntax writes it
    std::vector<size_t> attrs; // where its attributes start in it
    std::vector<Frame> stack;
    KeptByStyle kept;
    const MarkupSyntax &syn;
};

size_t IndentColumns(const Printer &pr, uint32_t level)
{
    size_t cols = (size_t)level * (size_t)(pr.o.spaces > 0 ? pr.o.spaces : 0);
    return cols > kMaxIndent ? kMaxIndent : cols;
}

size_t Columns(std::string_view s)
{
    size_t n = 0;
    for (char c : s)
        n += ((unsigned char)c & 0xC0) != 0x80;
    return n;
}

void Append(Printer &pr, std::string_view s)
{
    if (s.empty())
        return;
    pr.out->append(s);
    pr.started = true;
    size_t nl = s.rfind('\n');
    if (nl == std::string_view::npos)
        pr.col += Columns(s);
    else {
        pr.col = Columns(s.substr(nl + 1));
        pr.haveOpp = false;
    }
}

void NewLine(Printer &pr, uint32_t level)
{
    size_t cols = IndentColumns(pr, level);
    pr.out->push_back('\n');
    pr.out->append(cols, ' ');
    pr.col = cols;
    pr.haveOpp = false;
}

void Owe(Printer &pr)
{
    if (!pr.frozen)
        pr.pending = true;
}

// The owed line break, with the indentation of what comes next.
void Pay(Printer &pr, uint32_t level)
{
    if (!pr.pending)
        return;
    pr.pending = false;
    if (pr.started)
        NewLine(pr, level);
}

// White space where the line may be broken later, onto a line of `level`.
void Opportunity(Printer &pr, std::string_view space, uint32_t level)
{
    if (pr.o.wraplen <= 0 || pr.frozen) {
        Append(pr, space);
        return;
    }
    pr.haveOpp = true;
    pr.oppStart = pr.out->size();
    pr.oppCol = pr.col;
    pr.oppLevel = level;
    Append(pr, space);
    pr.oppEnd = pr.out->size();
}

// Past the margin, the line is broken at its last opportunity (when that shortens it).
void CheckWrap(Printer &pr)
{
    if (!pr.haveOpp || pr.col <= (size_t)pr.o.wraplen)
        return;
    size_t cols = IndentColumns(pr, pr.oppLevel);
    pr.haveOpp = false;
    if (pr.oppCol <= cols)
        return;
    size_t after = pr.col - Columns(std::string_view(*pr.out).substr(pr.oppStart, pr.oppEnd - pr.oppStart)) - pr.oppCol;
    pr.out->replace(pr.oppStart, pr.oppEnd - pr.oppStart, cols + 1, ' ');
    (*pr.out)[pr.oppStart] = '\n';
    pr.col = cols + after;
}

void MaybeFlush(Printer &pr)
{
    if (!pr.flush || pr.out->size() < pr.flushAt)
        return;
    size_t done = pr.haveOpp ? pr.oppStart : pr.out->size();
    if (!done)
        return;
    pr.flush(pr.context, std::string_view(pr.out->data(), done));
    pr.out->erase(0, done);
    if (pr.haveOpp) {
        pr.oppStart -= done;
        pr.oppEnd -= done;
    }
}

// --- the HTML syntax (the context is the PrintOptions)

void HtmlName(std::string *out, const Node *n, const PrintOptions &o)
{
    size_t at = out->size();
    out->append(n->name);
    if (o.upperTags && n->ns == Namespace::HTML)
        for (size_t i = at; i < out->size(); ++i)
            (*out)[i] = Upper((*out)[i]);
}

void HtmlStartTag(void *context, std::string *out, std::vector<size_t> *attrs, const Node *n, const Node *, uint32_t)
{
    const PrintOptions &o = *static_cast<const PrintOptions *>(context);
    out->push_back('<');
    HtmlName(out, n, o);
    const NbspAs nbsp = o.nbsp == NbspAs::Numeric ? NbspAs::Numeric : NbspAs::Entity;
    for (uint32_t i = 0; i < n->element.attrCount; ++i) {
        const Attr &a = n->element.attrs[i];
        attrs->push_back(out->size());
        out->push_back(' ');
        size_t at = out->size();
        AttrName(out, a);
        if (o.upperAttrs && n->ns == Namespace::HTML && a.ns == AttrNamespace::None)
            for (size_t k = at; k < out->size(); ++k)
                (*out)[k] = Upper((*out)[k]);
        out->append("=\"");
        Escape(out, a.value, true, nbsp);
        out->push_back('"');
    }
}

void HtmlCloseStartTag(void *, std::string *out, const Node *n, uint32_t, bool *closed)
{
    *closed = IsVoid(n) || SelfCloses(n);
    if (SelfCloses(n))
        out->push_back('/');
    out->push_back('>');
    if (DropsLeadingNewline(n))
        out->push_back('\n');
}

void HtmlEndTag(void *context, std::string *out, const Node *n, uint32_t)
{
    out->append("</");
    HtmlName(out, n, *static_cast<const PrintOptions *>(context));
    out->push_back('>');
}

void HtmlText(void *, std::string *out, std::string_view s, NbspAs nbsp) { Escape(out, s, false, nbsp); }

void HtmlRawText(void *, std::string *out, const Node *, std::string_view s) { out->append(s); }

bool HtmlComment(void *, std::string *out, const Node *n)
{
    out->append("<!--");
    out->append(n->Text());
    out->append("-->");
    return true;
}

void HtmlDoctype(void *, std::string *out, const Node *n) { Doctype(out, n); }

// The start tag; `laid` where white space between attributes may change. True when the
// element ends with it.
bool WriteStartTag(Printer &pr, const Node *n, const Node *parent, uint32_t depth, uint32_t level, bool laid,
                   uint32_t wrapLevel)
{
    Pay(pr, level);
    pr.tag.clear();
    pr.attrs.clear();
    pr.syn.startTag(pr.syn.context, &pr.tag, &pr.attrs, n, parent, depth);
    const std::string_view tag = pr.tag;
    laid = laid && !pr.frozen && n->ns == Namespace::HTML;
    Append(pr, tag.substr(0, pr.attrs.empty() ? tag.size() : pr.attrs[0]));
    for (size_t i = 0; i < pr.attrs.size(); ++i) {
        const size_t from = pr.attrs[i] + 1, to = i + 1 < pr.attrs.size() ? pr.attrs[i + 1] : tag.size();
        if (laid && pr.o.indentAttrs && i > 0)
            NewLine(pr, level + 1);
        else if (laid)
            Opportunity(pr, " ", wrapLevel);
        else
            Append(pr, " ");
        Append(pr, tag.substr(from, to - from));
        if (laid)
            CheckWrap(pr);
    }
    bool closed = false;
    pr.tag.clear();
    pr.syn.closeStartTag(pr.syn.context, &pr.tag, n, depth, &closed);
    Append(pr, pr.tag);
    if (laid)
        CheckWrap(pr);
    return closed;
}

bool IsBr(const Node *n) { return n && n->IsHtml(Tag::Br); }

// Text from `skipLead` to `skipTail` before its end. Laid out (Inline), its white space
// runs are where lines break: a run holding a line feed, one right after a <br> and (with
// breakBeforeBr) one right before a <br> is a line break; any other may become one, onto
// a line of `level` (of `endLevel` for white space that ends a container's content, which
// the next pass reads as the container's end tag's line break).
void WriteText(Printer &pr, const Node *t, Ctx ctx, uint32_t level, size_t skipLead, size_t skipTail,
               uint32_t endLevel)
{
    std::string_view s = t->Text();
    s = s.substr(skipLead, s.size() - skipLead - skipTail);
    if (s.empty())
        return;
    if (IsRawText(t->parent)) {
        Pay(pr, level);
        pr.scratch.clear();
        pr.syn.rawText(pr.syn.context, &pr.scratch, t->parent, s);
        Append(pr, pr.scratch);
        return;
    }
    pr.scratch.clear();
    pr.syn.text(pr.syn.context, &pr.scratch, s, pr.o.nbsp);
    std::string_view e = pr.scratch;
    Pay(pr, level);
    if (ctx != Ctx::Inline || pr.frozen) {
        Append(pr, e);
        return;
    }
    const bool afterBr = skipLead == 0 && IsBr(t->prev);
    const bool beforeBr = skipTail == 0 && pr.o.breakBeforeBr && IsBr(t->next);
    size_t i = 0;
    while (i < e.size()) {
        size_t j = i;
        if (IsSpace(e[i])) {
            while (j < e.size() && IsSpace(e[j]))
                ++j;
            std::string_view space = e.substr(i, j - i);
            bool forced = space.find('\n') != std::string_view::npos || (i == 0 && afterBr) ||
                          (j == e.size() && beforeBr);
            if (forced)
                NewLine(pr, level);
            else
                Opportunity(pr, space, j == e.size() ? endLevel : level);
        } else {
            while (j < e.size() && !IsSpace(e[j]))
                ++j;
            Append(pr, e.substr(i, j - i));
            CheckWrap(pr);
        }
        i = j;
    }
}

void WriteComment(Printer &pr, const Node *n, uint32_t level)
{
    pr.scratch.clear();
    if (!pr.syn.comment(pr.syn.context, &pr.scratch, n))
        return;
    Pay(pr, level);
    Append(pr, pr.scratch);
}

// A run (from `first` to the next block item) of hidden items and white space alone.
bool RunIsNeutral(const Node *first)
{
    for (const Node *n = first; n && !IsBlockItem(n); n = n->next) {
        if (n->kind == NodeKind::Text ? !AllSpace(n->Text()) : DisplayOf(n) != Display::Hidden)
            return false;
    }
    return true;
}

bool HasBlockChild(const Node *n)
{
    for (const Node *c = ContentOf(n)->firstChild; c; c = c->next)
        if (c->kind == NodeKind::Element && DisplayOf(c) != Display::Inline)
            return true;
    return false;
}

// Whether a block container's children go one level deeper than its tags.
bool Indents(const Printer &pr, const Node *n)
{
    switch (pr.o.indent) {
    case PrintOptions::Indent::No:
        return false;
    case PrintOptions::Indent::Yes:
        return true;
    case PrintOptions::Indent::Auto:
        break;
    }
    if (n->kind != NodeKind::Element)
        return true;
    switch (n->tag) {
    case Tag::P: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
        return false;
    case Tag::Li: case Tag::Dt: case Tag::Dd: case Tag::Td: case Tag::Th:
        return HasBlockChild(n);
    default:
        return true;
    }
}

// --- the end tags the standard lets go ("Optional tags")

// What the output holds right after an element's end tag.
struct Follow {
    enum Kind : uint8_t { End, Element, Comment, Space, Text } kind;
    const Node *node;
};

Follow Classify(const Node *n, bool spaceDropped)
{
    if (!n)
        return {Follow::End, nullptr};
    switch (n->kind) {
    case NodeKind::Element:
        return {Follow::Element, n};
    case NodeKind::Comment:
        return {Follow::Comment, n};
    case NodeKind::Text:
        return {!spaceDropped && !n->Text().empty() && IsSpace(n->Text()[0]) ? Follow::Space : Follow::Text, n};
    default:
        return {Follow::Text, n};
    }
}

Follow FollowOf(const Printer &pr, const Frame &f, const Frame &parent)
{
    const Node *next = f.node->next;
    if (parent.ctx != Ctx::Block || !f.item || pr.frozen)
        return Classify(next, false);
    // After a block item white space alone is dropped, and a run's leading white space
    // becomes the line break.
    while (next && next->kind == NodeKind::Text && AllSpace(next->Text()))
        next = next->next;
    bool broken;
    if (!next)
        broken = true;
    else if (next->kind == NodeKind::Text)
        broken = IsSpace(next->Text()[0]);
    else
        broken = IsBlockItem(next) || RunIsNeutral(next);
    // The break is the element's own last white space when its content ends where a
    // break may stand; else it stands after the end tag.
    bool inside = f.ctx == Ctx::Block && f.wrote && f.canBreak;
    if (broken && !inside)
        return {Follow::Space, nullptr};
    return Classify(next, true);
}

bool IsAnyOf(const Node *n, std::initializer_list<Tag> tags)
{
    if (!n || n->kind != NodeKind::Element || n->ns != Namespace::HTML)
        return false;
    return std::find(tags.begin(), tags.end(), n->tag) != tags.end();
}

// A parent whose end tag closes whatever is open inside it ("generate implied end tags",
// then pop up to it); the form's removes only itself, after the implied end tags.
bool EndTagClosesAll(const Node *parent)
{
    return IsAnyOf(parent, {Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Button, Tag::Center,
                            Tag::Details, Tag::Dialog, Tag::Dir, Tag::Div, Tag::Dl, Tag::Fieldset,
                            Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Header, Tag::Hgroup, Tag::Listing,
                            Tag::Main, Tag::Menu, Tag::Nav, Tag::Ol, Tag::Pre, Tag::Search, Tag::Section,
                            Tag::Summary, Tag::Ul, Tag::P, Tag::Li, Tag::Dd, Tag::Dt, Tag::H1, Tag::H2, Tag::H3,
                            Tag::H4, Tag::H5, Tag::H6, Tag::Applet, Tag::Marquee, Tag::Object, Tag::Td, Tag::Th,
                            Tag::Caption, Tag::Template, Tag::Body, Tag::Html, Tag::Table, Tag::Tbody,
                            Tag::Thead, Tag::Tfoot, Tag::Tr});
}

uint8_t TailCategory(const Node *n)
{
    return IsAnyOf(n, {Tag::P, Tag::Option, Tag::Optgroup, Tag::Rt, Tag::Rp}) ? 1 : 2;
}

bool CanLeaveOutEndTag(const Printer &pr, const Frame &f, const Frame &parent)
{
    const Node *e = f.node;
    if (e->kind != NodeKind::Element || e->ns != Namespace::HTML)
        return false;
    const Follow next = FollowOf(pr, f, parent);
    const Node *p = parent.root ? nullptr : parent.node;
    auto nextIs = [&](std::initializer_list<Tag> tags) { return next.kind == Follow::Element && IsAnyOf(next.node, tags); };
    // "No more content in the parent element", and the parent's end tag (or the end of
    // the text) closes the element and what is left open in it.
    const bool ends = next.kind == Follow::End &&
                      (parent.root || EndTagClosesAll(p) ||
                       (p->IsHtml(Tag::Form) && TailCategory(e) == 1 && f.tail <= 1));
    const bool passable = f.tail <= 1;
    switch (e->tag) {
    case Tag::Li:
        return (nextIs({Tag::Li}) && passable) || ends;
    case Tag::Dt:
        return nextIs({Tag::Dt, Tag::Dd}) && passable;
    case Tag::Dd:
        return (nextIs({Tag::Dd, Tag::Dt}) && passable) || ends;
    case Tag::P:
        if (next.kind == Follow::Element && passable &&
            IsAnyOf(next.node, {Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Details, Tag::Dialog,
                                Tag::Div, Tag::Dl, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer,
                                Tag::Form, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Header,
                                Tag::Hgroup, Tag::Hr, Tag::Main, Tag::Menu, Tag::Nav, Tag::Ol, Tag::P, Tag::Pre,
                                Tag::Search, Tag::Section, Tag::Table, Tag::Ul}))
            return !(next.node->IsHtml(Tag::Table) && pr.o.quirks == QuirksMode::Quirks); // quirks: a table nests
        return ends;
    case Tag::Rt: case Tag::Rp: {
        bool inRuby = p && (p->IsHtml(Tag::Ruby) || (p->IsHtml(Tag::Rtc) && p->parent && p->parent->IsHtml(Tag::Ruby)));
        return inRuby && ((nextIs({Tag::Rt, Tag::Rp}) && passable) || (next.kind == Follow::End && f.tail == 0));
    }
    case Tag::Optgroup:
        return p && p->IsHtml(Tag::Select) &&
               ((nextIs({Tag::Optgroup, Tag::Hr}) && passable) || (next.kind == Follow::End && f.tail == 0));
    case Tag::Option: {
        bool inSelect = p && (p->IsHtml(Tag::Select) ||
                              (p->IsHtml(Tag::Optgroup) && p->parent && p->parent->IsHtml(Tag::Select)));
        return inSelect && ((nextIs({Tag::Option, Tag::Optgroup, Tag::Hr}) && passable) ||
                            (next.kind == Follow::End && f.tail == 0));
    }
    case Tag::Colgroup:
        return (next.kind == Follow::Element || next.kind == Follow::End) && f.tail == 0;
    case Tag::Caption:
        return next.kind == Follow::Element || next.kind == Follow::End;
    case Tag::Thead:
        return nextIs({Tag::Tbody, Tag::Tfoot});
    case Tag::Tbody:
        return nextIs({Tag::Tbody, Tag::Tfoot}) || ends;
    case Tag::Tfoot:
        return ends;
    case Tag::Tr:
        return nextIs({Tag::Tr}) || ends;
    case Tag::Td: case Tag::Th:
        return nextIs({Tag::Td, Tag::Th}) || ends;
    case Tag::Head:
        return next.kind == Follow::Element && f.tail == 0;
    case Tag::Body: case Tag::Html: {
        // White space after these is the body's for the parser anyway; a comment after it
        // would be too.
        const Node *n = e->next;
        while (n && n->kind == NodeKind::Text && AllSpace(n->Text()))
            n = n->next;
        return next.kind != Follow::Comment && !(n && n->kind == NodeKind::Comment);
    }
    default:
        return false;
    }
}

// --- the walk

void OpenElement(Printer &pr, const Node *c, Frame &parent, bool item)
{
    const uint32_t level = parent.childLevel;
    const bool laid = parent.ctx != Ctx::Verbatim;
    const uint32_t depth = (uint32_t)pr.stack.size() - 1; // the bottom frame's children are at 0
    const bool closed = WriteStartTag(pr, c, parent.root ? nullptr : parent.node, depth, level, laid,
                                      parent.ctx == Ctx::Block ? level + 1 : parent.childLevel);
    if (c->IsHtml(Tag::Plaintext))
        pr.frozen = true; // the rest of the text is the plaintext's
    if (closed) {
        parent.wrote = true;
        parent.tail = 0;
        if (parent.ctx == Ctx::Block)
            parent.canBreak = item;
        return;
    }
    Ctx ctx;
    if (parent.ctx == Ctx::Verbatim || IsVerbatimTag(c) || KeepsWhiteSpace(pr.kept, c))
        ctx = Ctx::Verbatim;
    else if (parent.ctx == Ctx::Block && item && (IsBlockItem(c) || IsHiddenContainer(c)))
        ctx = Ctx::Block;
    else
        ctx = Ctx::Inline;
    Frame f{};
    f.node = c;
    f.content = ContentOf(c);
    f.next = f.content->firstChild;
    f.level = level;
    f.childLevel = ctx == Ctx::Block && Indents(pr, c) ? level + 1 : level;
    f.ctx = ctx;
    f.root = false;
    f.item = item;
    pr.stack.push_back(f); // `parent` is not used after this
}

void CloseTop(Printer &pr)
{
    if (pr.stack.back().node == pr.openAtEnd) {
        pr.ended = true; // the end of the file closes it and everything around it
        pr.stack.pop_back();
        return;
    }
    Frame f = pr.stack.back();
    pr.stack.pop_back();
    if (f.ctx == Ctx::Block && f.wrote && f.canBreak)
        Owe(pr);
    if (f.root)
        return;
    Frame &parent = pr.stack.back();
    bool leaveOut = pr.o.hideEndTags && CanLeaveOutEndTag(pr, f, parent);
    if (!leaveOut) {
        Pay(pr, f.level);
        pr.tag.clear();
        pr.syn.endTag(pr.syn.context, &pr.tag, f.node, (uint32_t)pr.stack.size() - 1);
        Append(pr, pr.tag);
        if (parent.ctx != Ctx::Verbatim)
            CheckWrap(pr); // an element written as it stands may have run past the margin
    }
    // White space after the body's end tag is the body's for the parser: when the body's
    // content ends glued to its end tag, no line break may follow it.
    if (f.ctx == Ctx::Block && f.node->IsHtml(Tag::Body) && f.wrote && !f.canBreak)
        pr.frozen = true;
    parent.tail = leaveOut ? std::max(TailCategory(f.node), f.tail) : 0;
    parent.wrote = true;
    if (parent.ctx == Ctx::Block)
        parent.canBreak = f.item;
}

// One child of a block container.
void BlockChild(Printer &pr, const Node *c)
{
    Frame &f = pr.stack.back();
    if (IsBlockItem(c)) {
        f.inRun = false;
        if (f.canBreak)
            Owe(pr);
        OpenElement(pr, c, f, true);
        return;
    }
    if (!f.inRun) {
        f.inRun = true;
        f.runFirst = c;
        f.runNeutral = RunIsNeutral(c);
    }
    const bool last = !c->next || IsBlockItem(c->next);
    if (last)
        f.inRun = false;
    if (f.runNeutral) {
        if (c->kind == NodeKind::Text)
            return; // white space only, replaced by the line breaks
        if (f.canBreak)
            Owe(pr);
        if (c->kind == NodeKind::Element) {
            OpenElement(pr, c, f, true);
            return;
        }
        if (c->kind == NodeKind::Comment)
            WriteComment(pr, c, f.childLevel);
        else {
            Pay(pr, f.childLevel);
            pr.scratch.clear();
            pr.syn.doctype(pr.syn.context, &pr.scratch, c);
            Append(pr, pr.scratch);
        }
        f.canBreak = true;
        f.wrote = true;
        f.tail = 0;
        return;
    }
    if (c->kind != NodeKind::Text) {
        if (c->kind == NodeKind::Element) {
            OpenElement(pr, c, f, false);
            return;
        }
        if (c->kind == NodeKind::Comment)
            WriteComment(pr, c, f.childLevel);
        f.canBreak = false;
        f.wrote = true;
        f.tail = 0;
        return;
    }
    // Text of an inline run: white space at the run's edges may become the line break
    // (at the container's own tags only where it holds a line feed, unless indent is yes).
    std::string_view s = c->Text();
    size_t lead = 0, trail = 0;
    while (lead < s.size() && IsSpace(s[lead]))
        ++lead;
    while (trail < s.size() && IsSpace(s[s.size() - 1 - trail]))
        ++trail;
    const bool edgeAny = pr.o.indent == PrintOptions::Indent::Yes;
    size_t skipLead = 0, skipTail = 0;
    if (c == f.runFirst && lead) {
        bool atStart = c == f.content->firstChild;
        if (!atStart || edgeAny || s.substr(0, lead).find('\n') != std::string_view::npos) {
            skipLead = lead;
            Owe(pr);
        }
    }
    if (last && trail) {
        bool atEnd = !c->next;
        if (!atEnd || edgeAny || s.substr(s.size() - trail).find('\n') != std::string_view::npos)
            skipTail = std::min(trail, s.size() - skipLead);
    }
    WriteText(pr, c, Ctx::Inline, f.childLevel, skipLead, skipTail, !c->next ? f.level : f.childLevel);
    f.canBreak = skipTail > 0;
    f.wrote = true;
    f.tail = 0;
}

} // namespace

const Node *PrintedRoot(const Node *root, const PrintOptions &options)
{
    if (!options.bodyOnly)
        return root;
    const Node *html = root->kind == NodeKind::Document ? root->firstChild : root;
    while (html && !html->IsHtml(Tag::Html))
        html = html->next;
    const Node *body = html ? html->firstChild : nullptr;
    while (body && !body->IsHtml(Tag::Body))
        body = body->next;
    return body ? body : root;
}

void PrettyPrint(std::string *out, const Node *root, const PrintOptions &options,
                 void (*flush)(void *, std::string_view), void *context, size_t flushAt, const MarkupSyntax *syntax)
{
    const MarkupSyntax html{const_cast<PrintOptions *>(&options), HtmlStartTag, HtmlCloseStartTag, HtmlEndTag,
                            HtmlText, HtmlRawText, HtmlComment, HtmlDoctype, false};
    Printer pr{out, options, flush, context, flushAt, 0, false, false, false, nullptr, false, false, 0, 0, 0, 0,
               {}, {}, {}, {}, {}, syntax ? *syntax : html};
    if (options.layout)
        pr.kept = ReadStyleSheets(root);
    root = PrintedRoot(root, options);
    // Every element of XML is closed: nothing stays open to the end. case: html5/serialize-open-at-end
    pr.openAtEnd = pr.syn.xml ? nullptr : OpenAtEnd(root);
    Frame bottom{};
    bottom.node = root;
    bottom.content = ContentOf(root);
    bottom.next = bottom.content->firstChild;
    bottom.ctx = options.layout ? Ctx::Block : Ctx::Verbatim;
    bottom.root = true;
    bottom.item = true;
    pr.stack.push_back(bottom);
    while (!pr.stack.empty()) {
        Frame &f = pr.stack.back();
        const Node *c = f.next;
        if (!c) {
            CloseTop(pr);
            if (pr.ended)
                break; // nothing is written after it (the end of the file makes the rest)
            MaybeFlush(pr);
            continue;
        }
        f.next = c->next;
        if (f.ctx == Ctx::Block) {
            BlockChild(pr, c);
        } else if (c->kind == NodeKind::Element) {
            OpenElement(pr, c, f, false);
        } else {
            if (c->kind == NodeKind::Text)
                WriteText(pr, c, f.ctx, f.childLevel, 0, 0, f.childLevel);
            else if (c->kind == NodeKind::Comment)
                WriteComment(pr, c, f.childLevel);
            else if (c->kind == NodeKind::Doctype) {
                pr.scratch.clear();
                pr.syn.doctype(pr.syn.context, &pr.scratch, c);
                Append(pr, pr.scratch);
            }
            f.wrote = true;
            f.tail = 0;
        }
        MaybeFlush(pr);
    }
    if (!pr.ended)
        Pay(pr, 0); // the bottom frame's own last line break
}

} // namespace html5
