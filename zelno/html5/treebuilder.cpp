// html5/treebuilder.cpp - the tree construction dispatcher and the table of insertion
// modes, the algorithms several modes share (13.2.4 the stack of open elements and the
// list of active formatting elements, 13.2.6.1 creating and inserting nodes, 13.2.6.2-3
// the generic parsing algorithms and implied end tags), the fragment set-up (13.2.10) and
// the words of the tree builder's errors.
//
// Bounds (nothing here may cost more than linear time in the input):
//   - The stack of open elements holds at most kMaxDepth elements. An element that would
//     go deeper closes the current node first and is put in beside it, as browsers bound
//     the depth of what they build; the error is reported once each time the stack climbs
//     to the bound. So every walk over the stack (scopes, the "any other end tag" search,
//     resetting the insertion mode) costs at most kMaxDepth. Pinned by
//     TreeHostile.MillionNestedDivs.
//   - A scope test for a tag none of which is open answers from the counts of open
//     elements by tag, without a walk: a million <div>s do not each look for a <p>.
//   - An element the bound closes leaves the list of active formatting elements (with its
//     marker, for the elements that put one there), so reconstructing the list makes at
//     most a stack's worth of elements at a time. Pinned by
//     TreeHostile.UnclosedFontsThenParagraphs.
//   - A flag on the node says whether it is in that list: the list is searched only for
//     nodes that are in it.
//   - The attributes a second <html> or <body> brings are checked against a set of the
//     names the element has.
#include "modes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace html5 {

namespace {

// UseRulesOf indexes this table with an InsertionMode, so the position of a handler is what ties
// it to its mode. A handler answers true when the token has to be handled again, usually after it
// changed the mode or the stack. ProcessToken then picks the rules anew, and a handler can borrow
// another mode's rules through UseRulesOf.
constexpr ModeHandler kModeHandlers[] = {
    ModeInitial,       ModeBeforeHtml,        ModeBeforeHead,    ModeInHead,   ModeInHeadNoscript,
    ModeAfterHead,     ModeInBody,            ModeText,          ModeInTable,  ModeInTableText,
    ModeInCaption,     ModeInColumnGroup,     ModeInTableBody,   ModeInRow,    ModeInCell,
    ModeInTemplate,    ModeAfterBody,         ModeInFrameset,    ModeAfterFrameset,
    ModeAfterAfterBody, ModeAfterAfterFrameset,
};
// The sizes are compared, not the order: a mode added without its handler stops the build, but two
// handlers in swapped places would still compile.
static_assert(std::size(kModeHandlers) == static_cast<size_t>(InsertionMode::Count),
              "one handler per insertion mode, in the order of InsertionMode");

// Element classes of the HTML namespace, one bit each, by tag.
enum : uint16_t {
    kSpecial = 1,
    kFormatting = 2,
    kScopeBoundary = 4,      // "has an element in scope": applet caption html table td th marquee object template
    kImpliedEnd = 8,         // generate implied end tags
    kImpliedEndThorough = 16 // ... thoroughly (adds caption colgroup tbody td tfoot th thead tr)
};

// A tag stands in one case and gets its whole set of bits there, so giving a tag another class
// means moving it to a case with that combination. For example li gets 1 + 8 + 16 = 25 and td gets
// 1 + 4 + 16 = 21, while span falls to the default and gets 0. The namespace is not looked at
// here; callers holding a node must check it first.
constexpr uint16_t TagClass(Tag t) {
    switch (t) {
    case Tag::A: case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I:
    case Tag::Nobr: case Tag::S: case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
        return kFormatting;
    case Tag::Applet: case Tag::Marquee: case Tag::Object: case Tag::Html: case Tag::Table: case Tag::Template:
        return kSpecial | kScopeBoundary;
    case Tag::Caption: case Tag::Td: case Tag::Th:
        return kSpecial | kScopeBoundary | kImpliedEndThorough;
    case Tag::Colgroup: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead: case Tag::Tr:
        return kSpecial | kImpliedEndThorough;
    case Tag::Dd: case Tag::Dt: case Tag::Li: case Tag::P:
        return kSpecial | kImpliedEnd | kImpliedEndThorough;
    case Tag::Optgroup: case Tag::Option: case Tag::Rb: case Tag::Rp: case Tag::Rt: case Tag::Rtc:
        return kImpliedEnd | kImpliedEndThorough;
    case Tag::Address: case Tag::Area: case Tag::Article: case Tag::Aside: case Tag::Base: case Tag::Basefont:
    case Tag::Bgsound: case Tag::Blockquote: case Tag::Body: case Tag::Br: case Tag::Button: case Tag::Center:
    case Tag::Col: case Tag::Details: case Tag::Dir: case Tag::Div: case Tag::Dl: case Tag::Embed:
    case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer: case Tag::Form: case Tag::Frame:
    case Tag::Frameset: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
    case Tag::Head: case Tag::Header: case Tag::Hgroup: case Tag::Hr: case Tag::Iframe: case Tag::Img:
    case Tag::Input: case Tag::Keygen: case Tag::Link: case Tag::Listing: case Tag::Main: case Tag::Menu:
    case Tag::Meta: case Tag::Nav: case Tag::Noembed: case Tag::Noframes: case Tag::Noscript: case Tag::Ol:
    case Tag::Param: case Tag::Plaintext: case Tag::Pre: case Tag::Script: case Tag::Search: case Tag::Section:
    case Tag::Select: case Tag::Source: case Tag::Style: case Tag::Summary: case Tag::Textarea: case Tag::Title:
    case Tag::Track: case Tag::Ul: case Tag::Wbr: case Tag::Xmp:
        return kSpecial;
    default:
        return 0;
    }
}

// The namespace test keeps an SVG or MathML element that shares a spelling with an HTML one, such
// as the SVG title, from taking the HTML classes.
bool HasClass(const Node *e, uint16_t cls) {
    return e->kind == NodeKind::Element && e->ns == Namespace::HTML && (TagClass(e->tag) & cls);
}

// The foreign elements that bound every scope: MathML mi mo mn ms mtext annotation-xml,
// SVG foreignObject desc title. They are special too.
bool IsForeignScopeBoundary(const Node *e) {
    if (e->ns == Namespace::MathML)
        return TagIn(e->tag, {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext, Tag::AnnotationXml});
    if (e->ns == Namespace::SVG) return TagIn(e->tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
    return false;
}

bool IsScopeBoundary(const Node *e, Scope scope) {
    // Table scope is bounded by html, table and template alone, so foreign elements are passed
    // over there; in the other scopes the foreign boundaries stop the walk as the HTML ones do.
    if (e->ns != Namespace::HTML) return scope != Scope::Table && IsForeignScopeBoundary(e);
    switch (scope) {
    case Scope::Default: return TagClass(e->tag) & kScopeBoundary;
    case Scope::ListItem: return (TagClass(e->tag) & kScopeBoundary) || e->tag == Tag::Ol || e->tag == Tag::Ul;
    case Scope::Button: return (TagClass(e->tag) & kScopeBoundary) || e->tag == Tag::Button;
    case Scope::Table: return TagIn(e->tag, {Tag::Html, Tag::Table, Tag::Template});
    }
    return false;
}

// The current node leaves the stack because the depth bound needs its place: with it go
// its entry in the list of active formatting elements, the marker it put there, and its
// template insertion mode.
void PopForDepth(TreeBuilder *tb) {
    // The node has to be fetched before the pop, because afterwards CurrentNode answers with the
    // element below it. It stays in the tree: just the parser's bookkeeping about it goes.
    Node *cur = CurrentNode(tb);
    PopElement(tb);
    RemoveFormatting(tb, cur);
    if (cur->ns != Namespace::HTML) return;
    // These elements have a marker in the formatting list. Leaving it behind would unbalance the
    // list: a later ClearFormattingToMarker, meant for an outer element, would stop at this stale
    // marker and keep entries it should drop. The entries made inside the element go together with
    // the marker.
    if (TagIn(cur->tag, {Tag::Applet, Tag::Marquee, Tag::Object, Tag::Td, Tag::Th, Tag::Caption, Tag::Template}))
        ClearFormattingToMarker(tb);
    // templateModes holds one mode for each open template, and ResetInsertionMode reads its last
    // entry, so the entry has to leave with its template.
    if (cur->tag == Tag::Template && !tb->templateModes.empty()) tb->templateModes.pop_back();
}

} // namespace

// --- small helpers

bool TagIn(Tag t, std::initializer_list<Tag> list) {
    for (Tag x : list)
        if (x == t) return true;
    return false;
}

// Splits the leading white space off tb->chars and returns it, leaving the rest for the caller to
// handle by other rules. Both parts still point into the token's text, which lets SourcePos find
// where they stand in the source. When nothing but space was there, tb->chars ends up empty and
// ProcessToken stops repeating the token.
std::string_view TakeLeadingSpace(TreeBuilder *tb) {
    size_t n = 0;
    while (n < tb->chars.size() && IsSpace(tb->chars[n])) n++;
    std::string_view space = tb->chars.substr(0, n);
    tb->chars.remove_prefix(n);
    return space;
}

// An empty string counts as all space.
bool AllSpace(std::string_view s) {
    for (char c : s)
        if (!IsSpace(c)) return false;
    return true;
}

// The pointer leads into the current token, so it must not be kept after that token is done; null
// means the token has no such attribute.
const Attribute *TokenAttr(const TreeBuilder *tb, std::string_view name) {
    const Token *t = tb->token;
    for (uint32_t i = 0; i < t->attrCount; i++)
        if (t->attrs[i].name == name) return &t->attrs[i];
    return nullptr;
}

// Only a is folded, and only its ASCII letters: the second argument must be lowercase already, or
// an uppercase letter in it can match nothing.
bool EqualsIgnoringCase(std::string_view a, std::string_view lowercase) {
    if (a.size() != lowercase.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowercase[i]) return false;
    }
    return true;
}

void Error(TreeBuilder *tb, TreeError e, std::string_view detail) {
    ErrorAt(tb, tb->token ? tb->token->line : 1, tb->token ? tb->token->column : 1, e, detail);
}

// A null errors list means the caller wants no reports. The detail is copied into the record,
// since it often views a token or a temporary string that is gone before the list is read.
void ErrorAt(TreeBuilder *tb, uint32_t line, uint32_t column, TreeError e, std::string_view detail) {
    if (tb->errors) tb->errors->push_back(ParseError{line, column, TreeErrorCode(e), std::string(detail)});
}

void ErrorUnexpectedTag(TreeBuilder *tb) {
    Error(tb, IsEnd(tb) ? TreeError::UnexpectedEndTag : TreeError::UnexpectedStartTag, tb->token->name);
}

// --- the stack of open elements

Node *AdjustedCurrentNode(const TreeBuilder *tb) {
    // While a fragment is parsed and just its html root is open, the context element answers for
    // the current node. This is how content directly under the root of an "svg path" fragment is
    // judged as foreign although the root itself is HTML.
    if (tb->context && tb->openElements.size() == 1) return tb->context;
    return CurrentNode(tb);
}

namespace {

// Keeps openCount in step with the stack, for HTML elements only, as the scope tests look for HTML
// tags. A delta of -1 becomes the largest unsigned value and the addition wraps, so a count of 3
// goes to 2. Code that changes openElements without coming through here would make InScope and
// StackHasTemplate answer wrongly.
void Count(TreeBuilder *tb, const Node *e, int delta) {
    if (e->ns == Namespace::HTML) tb->openCount[static_cast<size_t>(e->tag)] += static_cast<uint32_t>(delta);
}

} // namespace

void PushElement(TreeBuilder *tb, Node *e) { StackInsert(tb, tb->openElements.size(), e); }

void PopElement(TreeBuilder *tb) {
    if (tb->openElements.empty()) return;
    StackErase(tb, tb->openElements.size() - 1);
    // Dropping below the bound arms the depth error again, so the next climb to kMaxDepth is
    // reported once more.
    if (tb->openElements.size() < kMaxDepth) tb->depthReported = false;
}

// The vector, the node's flag and the count by tag change together here and in StackErase and
// StackReplace. Index 0 is the bottom of the stack, and an index equal to the size puts the
// element on top.
void StackInsert(TreeBuilder *tb, size_t index, Node *e) {
    tb->openElements.insert(tb->openElements.begin() + static_cast<ptrdiff_t>(index), e);
    e->flags |= kNodeOnStack;
    Count(tb, e, 1);
}

void StackErase(TreeBuilder *tb, size_t index) {
    Node *e = tb->openElements[index];
    tb->openElements.erase(tb->openElements.begin() + static_cast<ptrdiff_t>(index));
    e->flags &= static_cast<uint8_t>(~kNodeOnStack);
    Count(tb, e, -1);
}

// Exchanges one entry in place, so the depth and the positions of the other elements stay as they
// were.
void StackReplace(TreeBuilder *tb, size_t index, Node *e) {
    Node *was = tb->openElements[index];
    was->flags &= static_cast<uint8_t>(~kNodeOnStack);
    Count(tb, was, -1);
    tb->openElements[index] = e;
    e->flags |= kNodeOnStack;
    Count(tb, e, 1);
}

int StackIndex(const TreeBuilder *tb, const Node *e) {
    // The flag answers for nodes that are not open without a walk. For open ones the search starts
    // at the top, where recently opened elements are.
    if (!(e->flags & kNodeOnStack)) return -1;
    for (size_t i = tb->openElements.size(); i-- > 0;)
        if (tb->openElements[i] == e) return static_cast<int>(i);
    return -1;
}

void RemoveFromStack(TreeBuilder *tb, Node *e) {
    int i = StackIndex(tb, e);
    if (i >= 0) StackErase(tb, static_cast<size_t>(i));
}

// The matching element is popped too. Foreign elements of the same tag are popped on the way but
// do not end the loop, and without a match the whole stack is emptied, so the caller has to know
// that an HTML element of this tag is open.
void PopUntil(TreeBuilder *tb, Tag tag) {
    while (!tb->openElements.empty()) {
        bool found = CurrentNode(tb)->IsHtml(tag);
        PopElement(tb);
        if (found) return;
    }
}

void PopUntilNode(TreeBuilder *tb, const Node *e) {
    // Without this test a node that is not open would make the loop empty the stack.
    if (StackIndex(tb, e) < 0) return;
    while (!tb->openElements.empty()) {
        bool found = CurrentNode(tb) == e;
        PopElement(tb);
        if (found) return;
    }
}

// Stops after whichever heading comes first from the top, so an h2 end tag can close an open h3.
// HeadingInScope is the matching test to make beforehand, since a stack with no heading would be
// emptied.
void PopUntilHeading(TreeBuilder *tb) {
    while (!tb->openElements.empty()) {
        Node *n = CurrentNode(tb);
        bool found = n->ns == Namespace::HTML && IsHeading(n->tag);
        PopElement(tb);
        if (found) return;
    }
}

bool StackHasTemplate(const TreeBuilder *tb) { return tb->openCount[static_cast<size_t>(Tag::Template)] > 0; }

bool IsSpecial(const Node *e) {
    if (e->kind != NodeKind::Element) return false;
    if (e->ns == Namespace::HTML) return TagClass(e->tag) & kSpecial;
    return IsForeignScopeBoundary(e);
}

bool IsFormatting(Tag t) { return TagClass(t) & kFormatting; }
bool IsHeading(Tag t) { return TagIn(t, {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6}); }

bool IsMathTextIntegrationPoint(const Node *e) {
    return e->kind == NodeKind::Element && e->ns == Namespace::MathML &&
           TagIn(e->tag, {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext});
}

bool IsHtmlIntegrationPoint(const Node *e) {
    if (e->kind != NodeKind::Element) return false;
    if (e->ns == Namespace::SVG) return TagIn(e->tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
    // Whether a MathML element is one depends on an attribute, so CreateElementForToken works it
    // out once and leaves the flag; for SVG the tag is enough.
    return e->ns == Namespace::MathML && (e->flags & kNodeIntegrationPoint);
}

bool InScope(const TreeBuilder *tb, Tag tag, Scope scope) {
    // The count covers the whole stack, so zero settles the question, while a count above zero
    // still needs the walk, because a boundary may stand between the top and the element.
    if (tb->openCount[static_cast<size_t>(tag)] == 0) return false;
    for (size_t i = tb->openElements.size(); i-- > 0;) {
        const Node *n = tb->openElements[i];
        // The tag is compared before the boundary test, so an element that is a boundary itself
        // can be found: td is in default scope when it is the current node. With html, body, p,
        // button open, p is in default scope but not in button scope, as the button ends that walk
        // first.
        if (n->IsHtml(tag)) return true;
        if (IsScopeBoundary(n, scope)) return false;
    }
    return false;
}

// Looks for this very node rather than for its tag: another open element with the same name does
// not count.
bool NodeInScope(const TreeBuilder *tb, const Node *e) {
    for (size_t i = tb->openElements.size(); i-- > 0;) {
        const Node *n = tb->openElements[i];
        if (n == e) return true;
        if (IsScopeBoundary(n, Scope::Default)) return false;
    }
    return false;
}

bool HeadingInScope(const TreeBuilder *tb) {
    uint32_t open = 0;
    // The six counts are added up because an open heading of any level will do; a sum of zero
    // saves the walk.
    for (Tag h : {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6}) open += tb->openCount[static_cast<size_t>(h)];
    if (!open) return false;
    for (size_t i = tb->openElements.size(); i-- > 0;) {
        const Node *n = tb->openElements[i];
        if (n->ns == Namespace::HTML && IsHeading(n->tag)) return true;
        if (IsScopeBoundary(n, Scope::Default)) return false;
    }
    return false;
}

void GenerateImpliedEndTags(TreeBuilder *tb, Tag except) {
    while (Node *n = CurrentNode(tb)) {
        // Tag::Other as the exception means there is none. With html, body, li, p open and li
        // excepted, p is popped and the loop stops at li; without an exception li goes as well and
        // body ends the loop.
        if (!HasClass(n, kImpliedEnd) || (except != Tag::Other && n->IsHtml(except))) return;
        PopElement(tb);
    }
}

void GenerateAllImpliedEndTagsThoroughly(TreeBuilder *tb) {
    while (Node *n = CurrentNode(tb)) {
        if (!HasClass(n, kImpliedEndThorough)) return;
        PopElement(tb);
    }
}

// Needs an open p, for PopUntil would otherwise empty the stack; CloseP is the form that tests
// first. With html, body, p, b open and a div start tag, b has no implied end, so the detail "b
// div" is reported and both b and p are popped. The b keeps its entry in the formatting list, from
// which ReconstructFormatting can open it again.
void ClosePElement(TreeBuilder *tb) {
    GenerateImpliedEndTags(tb, Tag::P);
    // The token that closes the p is named: "missing </b> before </p>" or "... before <div>".
    if (!CurrentNode(tb)->IsHtml(Tag::P)) {
        bool endTag = tb->token && tb->token->kind == TokenKind::EndTag;
        Error(tb, endTag ? TreeError::MissingEndTagBeforeEndTag : TreeError::MissingEndTagBefore,
              std::string(CurrentNode(tb)->name) + " " + (tb->token ? tb->token->name : std::string("p")));
    }
    PopUntil(tb, Tag::P);
}

void CloseP(TreeBuilder *tb) {
    if (InScope(tb, Tag::P, Scope::Button)) ClosePElement(tb);
}

// Template and html end the loop whatever the caller lists, so clearing back to a table context
// cannot leave the template it is in or remove the root. The element it stops at stays open.
void ClearStackBackTo(TreeBuilder *tb, std::initializer_list<Tag> context) {
    while (Node *n = CurrentNode(tb)) {
        if (n->ns == Namespace::HTML && (TagIn(n->tag, context) || n->tag == Tag::Template || n->tag == Tag::Html))
            return;
        PopElement(tb);
    }
}

// Works the mode out from the stack alone, from the top down, so it must run after the pops or
// pushes it is meant to reflect. The first element that settles a mode wins: html, body, table,
// tbody, tr gives InRow, and once the tr is popped the answer is InTableBody.
void ResetInsertionMode(TreeBuilder *tb) {
    for (size_t i = tb->openElements.size(); i-- > 0;) {
        Node *node = tb->openElements[i];
        bool last = i == 0;
        // The bottom entry of a fragment is the html root made by TreeBuilderInitFragment; the
        // context element says more about where the markup belongs and is looked at in its place.
        if (last && tb->context) node = tb->context;
        if (node->ns == Namespace::HTML) {
            switch (node->tag) {
            case Tag::Td: case Tag::Th:
                // A td or th context is not an open cell that could be closed, so at the bottom it
                // gives InBody rather than InCell. Head is treated the same way below.
                if (!last) { tb->mode = InsertionMode::InCell; return; }
                break;
            case Tag::Tr: tb->mode = InsertionMode::InRow; return;
            case Tag::Tbody: case Tag::Thead: case Tag::Tfoot: tb->mode = InsertionMode::InTableBody; return;
            case Tag::Caption: tb->mode = InsertionMode::InCaption; return;
            case Tag::Colgroup: tb->mode = InsertionMode::InColumnGroup; return;
            case Tag::Table: tb->mode = InsertionMode::InTable; return;
            case Tag::Template:
                tb->mode = tb->templateModes.empty() ? InsertionMode::InBody : tb->templateModes.back();
                return;
            case Tag::Head:
                if (!last) { tb->mode = InsertionMode::InHead; return; }
                break;
            case Tag::Body: tb->mode = InsertionMode::InBody; return;
            case Tag::Frameset: tb->mode = InsertionMode::InFrameset; return;
            case Tag::Html:
                // An html element reached without a body or frameset above it means the parse is
                // still around the head; whether a head was made already tells before from after.
                tb->mode = tb->head ? InsertionMode::AfterHead : InsertionMode::BeforeHead;
                return;
            default: break;
            }
        }
        if (last) break;
    }
    tb->mode = InsertionMode::InBody;
}

// --- the list of active formatting elements

namespace {

// The order of the attributes does not matter. With equal counts and no attribute repeated within
// an element, finding each one of a in b is enough to make the two sets equal.
bool SameAttributes(const Node *a, const Node *b) {
    if (a->element.attrCount != b->element.attrCount) return false;
    for (uint32_t i = 0; i < a->element.attrCount; i++) {
        const Attr &x = a->element.attrs[i];
        bool found = false;
        for (uint32_t j = 0; j < b->element.attrCount && !found; j++) {
            const Attr &y = b->element.attrs[j];
            found = x.ns == y.ns && x.name == y.name && x.value == y.value;
        }
        if (!found) return false;
    }
    return true;
}

} // namespace

// A null e is a marker, which has no flag to set. The flag has to follow each change of the list,
// since FormattingIndex trusts it and does not search for a node without it.
void FormattingInsert(TreeBuilder *tb, size_t index, Node *e) {
    tb->activeFormatting.insert(tb->activeFormatting.begin() + static_cast<ptrdiff_t>(index), e);
    if (e) e->flags |= kNodeInFormatting;
}

void FormattingErase(TreeBuilder *tb, size_t index) {
    // The flag is cleared before the erase, while the index still names this entry.
    if (Node *e = tb->activeFormatting[index]) e->flags &= static_cast<uint8_t>(~kNodeInFormatting);
    tb->activeFormatting.erase(tb->activeFormatting.begin() + static_cast<ptrdiff_t>(index));
}

void FormattingReplace(TreeBuilder *tb, size_t index, Node *e) {
    if (Node *was = tb->activeFormatting[index]) was->flags &= static_cast<uint8_t>(~kNodeInFormatting);
    tb->activeFormatting[index] = e;
    if (e) e->flags |= kNodeInFormatting;
}

void PushFormatting(TreeBuilder *tb, Node *e) {
    // Noah's Ark: at most three equal elements after the last marker; the earliest goes
    int same = 0, earliest = -1;
    // The walk goes backwards and overwrites earliest at each match, so it ends with the match
    // nearest the marker. With three equal b elements already there, a fourth removes the first of
    // them and the list again holds three; a marker hides equal entries before it.
    for (size_t i = tb->activeFormatting.size(); i-- > 0;) {
        const Node *n = tb->activeFormatting[i];
        if (!n) break;
        if (n->ns == e->ns && n->name == e->name && SameAttributes(n, e)) {
            same++;
            earliest = static_cast<int>(i);
        }
    }
    if (same >= 3) FormattingErase(tb, static_cast<size_t>(earliest));
    FormattingInsert(tb, tb->activeFormatting.size(), e);
}

void InsertMarker(TreeBuilder *tb) { FormattingInsert(tb, tb->activeFormatting.size(), nullptr); }

// The marker goes too. If the list holds none, it is emptied.
void ClearFormattingToMarker(TreeBuilder *tb) {
    while (!tb->activeFormatting.empty()) {
        bool marker = !tb->activeFormatting.back();
        FormattingErase(tb, tb->activeFormatting.size() - 1);
        if (marker) return;
    }
}

int FormattingIndex(const TreeBuilder *tb, const Node *e) {
    if (!(e->flags & kNodeInFormatting)) return -1;
    for (size_t i = tb->activeFormatting.size(); i-- > 0;)
        if (tb->activeFormatting[i] == e) return static_cast<int>(i);
    return -1;
}

void RemoveFormatting(TreeBuilder *tb, const Node *e) {
    int i = FormattingIndex(tb, e);
    if (i >= 0) FormattingErase(tb, static_cast<size_t>(i));
}

// Opens formatting elements again that were closed by something other than their own end tag.
// After "<p><b><i></p>" the list still holds b and i, and neither is on the stack: the next text
// gets a new b in the current node and a new i inside that b, because each copy is pushed before
// the place of the next is worked out.
void ReconstructFormatting(TreeBuilder *tb) {
    std::vector<Node *> &list = tb->activeFormatting;
    if (list.empty() || !list.back() || (list.back()->flags & kNodeOnStack)) return;
    // rewind to the entry after the last marker or element on the stack
    size_t i = list.size() - 1;
    while (i > 0 && list[i - 1] && !(list[i - 1]->flags & kNodeOnStack)) i--;
    // advance, creating each entry's element again
    for (; i < list.size(); i++) {
        Node *old = list[i];
        Node *copy = CloneElement(tb, old);
        InsertNode(tb, copy, AppropriatePlace(tb));
        // the depth bound may have taken an earlier entry out of the list
        if (i >= list.size() || list[i] != old) {
            // PopForDepth can remove entries while the copy is inserted, which shifts the later
            // ones down, so the index is looked up again. When the entry itself has gone there is
            // no slot for the copy, and the loop ends.
            int at = FormattingIndex(tb, old);
            if (at < 0) break;
            i = static_cast<size_t>(at);
        }
        // The copy takes the old entry's slot, which keeps the order of the list. Since the copy
        // is on the stack, the next call sees that there is nothing left to open.
        FormattingReplace(tb, i, copy);
    }
}

// --- creating and inserting nodes

InsertionPlace AppropriatePlace(TreeBuilder *tb, Node *overrideTarget) {
    // A place is a parent and the child to insert before, with null for the end. The target is
    // normally the current node; an override replaces it but is still subject to the foster
    // parenting and template rules below.
    Node *target = overrideTarget ? overrideTarget : CurrentNode(tb);
    InsertionPlace place{target, nullptr};
    // Foster parenting acts only when the target is one of the table elements, which may not hold
    // such content directly. Inside a td or a div the content stays where it is, even with the
    // switch on.
    if (tb->fosterParenting && target->ns == Namespace::HTML &&
        TagIn(target->tag, {Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
        int lastTemplate = -1, lastTable = -1;
        for (size_t i = tb->openElements.size(); i-- > 0 && (lastTemplate < 0 || lastTable < 0);) {
            const Node *n = tb->openElements[i];
            if (lastTemplate < 0 && n->IsHtml(Tag::Template)) lastTemplate = static_cast<int>(i);
            if (lastTable < 0 && n->IsHtml(Tag::Table)) lastTable = static_cast<int>(i);
        }
        // A higher index means opened later. With a table at 2 and a template at 3, the template
        // is the inner one and content must not escape from it; with the template at 1 and the
        // table at 2, the table decides.
        if (lastTemplate >= 0 && (lastTable < 0 || lastTemplate > lastTable)) {
            place = {tb->openElements[lastTemplate], nullptr};
        } else if (lastTable < 0) {
            place = {tb->openElements[0], nullptr}; // fragment case
        } else {
            // The content goes right before the table, as its sibling. A table that is no longer
            // in the tree has no sibling position, so the element below it on the stack takes the
            // content at its end.
            Node *table = tb->openElements[lastTable];
            if (table->parent) place = {table->parent, table};
            else place = {tb->openElements[lastTable - 1], nullptr};
        }
    }
    // Children of an HTML template belong to its separate contents node, not to the element. Doing
    // this last covers a template reached as the target as well as one reached by foster
    // parenting.
    if (place.parent->IsHtml(Tag::Template)) place.parent = place.parent->element.templateContents;
    return place;
}

Node *CreateElementForToken(TreeBuilder *tb, Namespace ns) {
    const Token *t = tb->token;
    Tag tag = tb->tokenTag;
    std::string_view name;
    if (ns == Namespace::SVG) name = AdjustSvgTagName(t->name);
    // The node keeps a view of its name, so the name must outlive the token: a listed tag uses its
    // constant spelling, and just an unlisted one costs a copy in the arena. An adjusted SVG
    // spelling, found before, wins over both.
    if (name.empty()) name = tag != Tag::Other ? TagName(tag) : tb->doc->arena.Copy(t->name);
    Node *e = NewElement(tb->doc, ns, tag, name, t->line, t->column);
    AdjustAttributes(tb, e, ns);
    if (ns == Namespace::MathML && tag == Tag::AnnotationXml) {
        // The attributes have to be on the element by now, so this stays after AdjustAttributes.
        const Attr *enc = e->FindAttr("encoding");
        if (enc && (EqualsIgnoringCase(enc->value, "text/html") || EqualsIgnoringCase(enc->value, "application/xhtml+xml")))
            e->flags |= kNodeIntegrationPoint;
    }
    return e;
}

Node *CloneElement(TreeBuilder *tb, const Node *src) {
    const Token *t = tb->token;
    Node *e = NewElement(tb->doc, src->ns, src->tag, src->name, t ? t->line : src->line, t ? t->column : src->column);
    ShareAttrs(e, src); // copies (reconstructed formatting elements) share the attribute array
    // The stack and formatting flags are deliberately not taken over: the new node is in neither
    // list yet, and the functions that put it there set them.
    e->flags = (src->flags & kNodeIntegrationPoint) | kNodeCopy;
    return e;
}

namespace {

void InsertNodeAt(TreeBuilder *tb, Node *e, InsertionPlace place, bool push) {
    // Keeps the stack at kMaxDepth by popping the current node first. A new div meant for the full
    // stack's current node becomes that node's next sibling, and the push brings the depth back to
    // the bound. Elements that are not pushed add no depth and skip this.
    if (push && tb->openElements.size() >= kMaxDepth) {
        Node *cur = CurrentNode(tb);
        // Taken before the pop, while cur is still the current node. A place elsewhere, such as
        // one found by foster parenting, is not affected by the bound and is used as it is.
        bool intoCurrent = place.parent == cur ||
                           (cur->IsHtml(Tag::Template) && place.parent == cur->element.templateContents);
        if (cur->parent) {
            // The pop clears depthReported, so the old value is saved here and the flag set again
            // below. Without that, each further element at the bound would report the error anew.
            bool reported = tb->depthReported;
            PopForDepth(tb); // which rearms the report: the stack is below the bound for a moment
            if (!reported) Error(tb, TreeError::NestedTooDeeply, e->name);
            tb->depthReported = true;
            if (intoCurrent) place = {cur->parent, cur->next};
        }
    }
    InsertBefore(place.parent, e, place.before);
    if (push) PushElement(tb, e);
    // Called once the meta is in the tree with its attributes, so the callback can read them from
    // the node.
    if (tb->metaInserted && e->IsHtml(Tag::Meta)) tb->metaInserted(tb->metaContext, e);
}

} // namespace

void InsertNode(TreeBuilder *tb, Node *e, InsertionPlace place) { InsertNodeAt(tb, e, place, true); }

Node *InsertHtmlElement(TreeBuilder *tb) {
    InsertionPlace place = AppropriatePlace(tb);
    Node *e = CreateElementForToken(tb, Namespace::HTML);
    InsertNode(tb, e, place);
    return e;
}

// For elements the markup only implies: the node takes its position from the current token, but
// none of the token's attributes.
Node *InsertHtmlElementNamed(TreeBuilder *tb, Tag tag) {
    InsertionPlace place = AppropriatePlace(tb);
    const Token *t = tb->token;
    Node *e = NewElement(tb->doc, Namespace::HTML, tag, TagName(tag), t->line, t->column);
    InsertNode(tb, e, place);
    return e;
}

Node *InsertForeignElement(TreeBuilder *tb, Namespace ns) {
    InsertionPlace place = AppropriatePlace(tb);
    Node *e = CreateElementForToken(tb, ns);
    InsertNode(tb, e, place);
    return e;
}

// The element is inserted but not pushed, as it can have no content; no end tag is awaited for it.
// Acknowledging the slash keeps ProcessToken from reporting "<br/>" as an error.
void InsertVoidElement(TreeBuilder *tb) {
    InsertionPlace place = AppropriatePlace(tb);
    Node *e = CreateElementForToken(tb, Namespace::HTML);
    InsertNodeAt(tb, e, place, false);
    tb->selfClosingAcknowledged = true;
}

std::string_view Kept(TreeBuilder *tb, std::string_view s, size_t pos) {
    if (s.empty()) return {};
    // The subtraction is made after pos is known to be inside the source, so it cannot wrap: with
    // 100 bytes and pos 98, a string of 3 fails since only 2 are left. The bytes are then
    // compared, because the tokenizer may have changed them, by decoding a reference for example,
    // and changed text has to be copied.
    if (pos < tb->source.size() && tb->source.size() - pos >= s.size() &&
        std::memcmp(tb->source.data() + pos, s.data(), s.size()) == 0)
        return tb->source.substr(pos, s.size());
    return tb->doc->arena.Copy(s);
}

// Turns a piece of the token's text into an offset in the source. When the token begins at 40 and
// three spaces were taken off the front, the rest is at 43. Text held in some other buffer gives
// kNoSource. The result is only a candidate, valid if nothing before the piece changed length,
// which is why InsertCharactersFrom compares the bytes.
size_t SourcePos(const TreeBuilder *tb, std::string_view chars) {
    const Token *t = tb->token;
    if (tb->source.empty() || !t || t->kind != TokenKind::Characters || t->dataPos == kNoSource) return kNoSource;
    const char *data = t->data.data();
    if (chars.data() < data || chars.data() + chars.size() > data + t->data.size()) return kNoSource;
    return t->dataPos + static_cast<size_t>(chars.data() - data);
}

void InsertCharacters(TreeBuilder *tb, std::string_view chars) { InsertCharactersFrom(tb, chars, SourcePos(tb, chars)); }

void InsertCharactersFrom(TreeBuilder *tb, std::string_view chars, size_t pos) {
    if (chars.empty()) return;
    InsertionPlace place = AppropriatePlace(tb);
    // The contents of a template are a node of the Document kind too, told apart by their host;
    // text is allowed there.
    if (place.parent->kind == NodeKind::Document && !place.parent->fragment.host) return; // not under a Document
    // the characters as they stand in the source, when they do (no reference, NUL or CR)
    std::string_view kept;
    if (pos < tb->source.size() && tb->source.size() - pos >= chars.size() &&
        std::memcmp(tb->source.data() + pos, chars.data(), chars.size()) == 0)
        kept = tb->source.substr(pos, chars.size());
    // The neighbour just before the insertion point is the one to extend, so text put before a
    // table in several runs gathers in one node instead of making a node for each run.
    Node *prev = place.before ? place.before->prev : place.parent->lastChild;
    if (prev && prev->kind == NodeKind::Text) {
        // Text that goes on where the node's kept text ends in the source (after a tag
        // the rules dropped, say) stays a piece of it.
        if (!kept.empty() && prev->text.capacity == 0 && prev->text.chars + prev->text.length == kept.data() &&
            tb->source.data() <= prev->text.chars)
            prev->text.length += static_cast<uint32_t>(kept.size());
        else
            AppendText(tb->doc, prev, chars);
        return;
    }
    const Token *t = tb->token;
    Node *text = kept.empty() ? NewText(tb->doc, chars, t->line, t->column)
                              : NewTextKept(tb->doc, NodeKind::Text, kept, t->line, t->column);
    InsertBefore(place.parent, text, place.before);
}

// Given a parent, the comment goes at its end whatever is open, which serves comments that belong
// outside the current node; with null it goes to the usual place.
void InsertComment(TreeBuilder *tb, Node *parent) {
    InsertionPlace place = parent ? InsertionPlace{parent, nullptr} : AppropriatePlace(tb);
    const Token *t = tb->token;
    Node *comment = NewTextKept(tb->doc, NodeKind::Comment, Kept(tb, t->data, t->dataPos), t->line, t->column);
    InsertBefore(place.parent, comment, place.before);
}

// The mode to return to must be saved before it is overwritten. The tokenizer learns of its new
// state from tokenizerState, which ProcessToken sets back to Keep at the start of the next token,
// so it has to be read between the two.
void ParseRawText(TreeBuilder *tb, TokenizerSwitch state) {
    InsertHtmlElement(tb);
    tb->tokenizerState = state;
    tb->originalMode = tb->mode;
    tb->mode = InsertionMode::Text;
}

// An attribute the element already has keeps its first value; only new names are added. The set is
// filled at the first call and kept for later ones, so many repeated html or body tags do not each
// go through all the attributes.
void MergeAttributes(TreeBuilder *tb, Node *e) {
    std::unordered_set<std::string_view> &names = e->IsHtml(Tag::Html) ? tb->htmlAttrNames : tb->bodyAttrNames;
    if (names.empty())
        for (uint32_t i = 0; i < e->element.attrCount; i++) names.insert(e->element.attrs[i].name);
    const Token *t = tb->token;
    for (uint32_t i = 0; i < t->attrCount; i++) {
        if (names.count(t->attrs[i].name)) continue;
        AddAttr(tb->doc, e, t->attrs[i].name, t->attrs[i].value, AttrNamespace::None);
        // The name inserted is the element's own copy, the attribute AddAttr just put last. A view
        // of the token's name would dangle in the set once the token is gone.
        names.insert(e->element.attrs[e->element.attrCount - 1].name);
    }
}

// --- the dispatcher

bool UseRulesOf(TreeBuilder *tb, InsertionMode m) { return kModeHandlers[static_cast<size_t>(m)](tb); }

namespace {

// 13.2.6 the tree construction dispatcher: are the insertion mode's rules the ones for
// this token, or those of foreign content?
bool HtmlContentRules(const TreeBuilder *tb) {
    // The answer depends on the adjusted current node and the token together, so ProcessToken asks
    // again for each repetition: a handler may have popped out of the foreign element. An empty
    // stack counts as HTML content.
    const Node *n = AdjustedCurrentNode(tb);
    if (!n || n->ns == Namespace::HTML) return true;
    TokenKind k = tb->token->kind;
    if (k == TokenKind::EndOfFile) return true;
    if (IsMathTextIntegrationPoint(n)) {
        // Within mi, mo, mn, ms and mtext, text and most start tags follow the HTML rules; mglyph
        // and malignmark remain MathML, and end tags go to the foreign rules.
        if (k == TokenKind::Characters) return true;
        if (k == TokenKind::StartTag && tb->tokenTag != Tag::Mglyph && tb->tokenTag != Tag::Malignmark) return true;
    }
    if (n->Is(Namespace::MathML, Tag::AnnotationXml) && k == TokenKind::StartTag && tb->tokenTag == Tag::Svg)
        return true;
    if (IsHtmlIntegrationPoint(n) && (k == TokenKind::StartTag || k == TokenKind::Characters)) return true;
    return false;
}

} // namespace

// The per-token state is set afresh here, and tb->token points at the caller's token, so it is
// good only during the call. The token is then offered to the rules until a handler answers false
// or its characters are used up.
void ProcessToken(TreeBuilder *tb, const Token &t) {
    tb->token = &t;
    tb->tokenizerState = TokenizerSwitch::Keep;
    tb->selfClosingAcknowledged = false;
    tb->tokenTag = (t.kind == TokenKind::StartTag || t.kind == TokenKind::EndTag) ? LookupTag(t.name) : Tag::Other;
    tb->chars = t.kind == TokenKind::Characters ? std::string_view(t.data) : std::string_view();
    if (tb->skipNewline) {
        // The request holds for the very next token alone, so it is cleared whatever that token
        // is. With "\n\nx" just the first newline is dropped; a token that was a single newline
        // becomes empty and ends below.
        tb->skipNewline = false;
        if (t.kind == TokenKind::Characters && !tb->chars.empty() && tb->chars[0] == '\n') tb->chars.remove_prefix(1);
    }
    if (t.kind == TokenKind::Characters && tb->chars.empty()) return;
    if (tb->stopped) return;
    for (;;) {
        bool again = HtmlContentRules(tb) ? UseRulesOf(tb, tb->mode) : ForeignContent(tb);
        if (!again) break;
        if (t.kind == TokenKind::Characters && tb->chars.empty()) break;
    }
    // Checked after the loop, since a handler that accepts the slash says so while it works on the
    // token.
    if (t.kind == TokenKind::StartTag && t.selfClosing && !tb->selfClosingAcknowledged)
        Error(tb, TreeError::NonVoidSelfClosing, t.name);
}

bool CdataAllowed(const TreeBuilder *tb) {
    const Node *n = AdjustedCurrentNode(tb);
    return n && n->ns != Namespace::HTML;
}

// The assignment wipes all earlier state, including settings such as scripting, source and
// metaInserted, so those are to be set after this call. The document gets a new root node, and
// errors may be null.
void TreeBuilderInit(TreeBuilder *tb, Document *doc, std::vector<ParseError> *errors) {
    *tb = TreeBuilder();
    tb->doc = doc;
    tb->errors = errors;
    tb->document = doc->root = NewDocumentNode(doc);
}

// The context is named as "div", "svg desc" or "math mi". Its element is made only to be
// consulted: it is neither put in the tree nor pushed, and the parsed nodes collect under the html
// root that is returned.
Node *TreeBuilderInitFragment(TreeBuilder *tb, Document *doc, std::vector<ParseError> *errors,
                              std::string_view contextElement) {
    TreeBuilderInit(tb, doc, errors);
    Namespace ns = Namespace::HTML;
    std::string_view name = contextElement;
    if (name.substr(0, 4) == "svg ") {
        ns = Namespace::SVG;
        name.remove_prefix(4);
    } else if (name.substr(0, 5) == "math ") {
        ns = Namespace::MathML;
        name.remove_prefix(5);
    }
    std::string lower(name);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    Tag tag = LookupTag(lower);
    std::string_view stored = tag != Tag::Other ? TagName(tag) : doc->arena.Copy(lower);
    if (ns == Namespace::SVG) {
        // An SVG name without a special spelling is stored as the caller wrote it, while the
        // lowercase form serves the lookups.
        std::string_view adjusted = AdjustSvgTagName(lower);
        stored = adjusted.empty() ? doc->arena.Copy(name) : adjusted;
    }
    tb->context = NewElement(doc, ns, tag, stored, 1, 1);
    Node *root = NewElement(doc, Namespace::HTML, Tag::Html, TagName(Tag::Html), 1, 1);
    AppendChild(tb->document, root);
    // The root must be on the stack before ResetInsertionMode runs, as its loop looks at the
    // context only when it reaches the bottom entry.
    PushElement(tb, root);
    // Also before the reset: for a template context the reset takes the last template mode, and
    // with an empty list it would settle on InBody.
    if (tb->context->IsHtml(Tag::Template)) tb->templateModes.push_back(InsertionMode::InTemplate);
    ResetInsertionMode(tb);
    if (tb->context->IsHtml(Tag::Form)) tb->form = tb->context;
    return root;
}

// The tokenizer has seen no start tag for the context, so it must be told how to begin: in a
// textarea context "<b>" is text, not a tag. The answer for noscript depends on scripting, which
// therefore has to be set before this is asked. Keep leaves the tokenizer as it is.
TokenizerSwitch FragmentTokenizerState(const TreeBuilder *tb) {
    const Node *c = tb->context;
    if (!c || c->ns != Namespace::HTML) return TokenizerSwitch::Keep;
    switch (c->tag) {
    case Tag::Title: case Tag::Textarea: return TokenizerSwitch::RCDATA;
    case Tag::Style: case Tag::Xmp: case Tag::Iframe: case Tag::Noembed: case Tag::Noframes:
        return TokenizerSwitch::RAWTEXT;
    case Tag::Noscript: return tb->scripting ? TokenizerSwitch::RAWTEXT : TokenizerSwitch::Keep;
    case Tag::Script: return TokenizerSwitch::ScriptData;
    case Tag::Plaintext: return TokenizerSwitch::PLAINTEXT;
    default: return TokenizerSwitch::Keep;
    }
}

// --- the words of the errors

namespace {

struct ErrorWords {
    const char *code;
    const char *words; // %1 and %2: the first and second name of the detail, %0 all of it
};

// by TreeError
constexpr ErrorWords kTreeErrors[] = {
    {"missing-doctype", "missing <!DOCTYPE>"},
    {"non-conforming-doctype", "<!DOCTYPE %0> is not <!DOCTYPE html>"},
    {"unexpected-doctype", "discarding unexpected <!DOCTYPE>"},
    {"unexpected-start-tag", "discarding unexpected <%1>"},
    {"unexpected-end-tag", "discarding unexpected </%1>"},
    {"missing-end-tag-before", "missing </%1> before <%2>"},
    {"missing-end-tag-before-end-tag", "missing </%1> before </%2>"},
    {"missing-end-tag-at-eof", "missing </%1> at the end of the document"},
    {"missing-start-tag", "inserting implied <%1> for </%1>"},
    {"nested-start-tag", "<%1> inside <%1>: closing the first"},
    {"misnested-end-tag", "</%1> does not close the element it is in"},
    {"unexpected-null-character", "discarding a NUL character"},
    {"unexpected-text", "discarding text inside <%1>"},
    {"foster-parented", "moving <%1> out of the <table>"},
    {"foster-parented-text", "moving text out of the <table>"},
    {"content-after-body", "moving <%1> after the end of the body into it"},
    {"text-after-body", "moving text after the end of the body into it"},
    {"html-in-foreign-content", "<%1> ends the <%2> element it is in"},
    {"image-tag", "reading <image> as <img>"},
    {"nested-too-deeply", "elements nested too deeply: putting <%1> beside the innermost"},
    {"non-void-html-element-start-tag-with-trailing-solidus", "<%1/> is not an empty element: ignoring the /"},
};
// TreeErrorCode indexes the table by the enum value, so the order counts as well, and this check
// sees just the number of entries.
static_assert(std::size(kTreeErrors) == static_cast<size_t>(TreeError::Count), "one entry per TreeError, in its order");

} // namespace

const char *TreeErrorCode(TreeError e) { return kTreeErrors[static_cast<size_t>(e)].code; }

std::string ErrorText(const ParseError &e) {
    // The detail is split at its first space: "b div" gives b for %1 and div for %2, and the words
    // become "missing </b> before <div>". Without a space %1 is the whole detail and %2 is empty.
    std::string_view detail = e.detail, first = detail, second;
    if (size_t sp = detail.find(' '); sp != std::string_view::npos) {
        first = detail.substr(0, sp);
        second = detail.substr(sp + 1);
    }
    for (const ErrorWords &w : kTreeErrors) {
        // Codes made by TreeErrorCode share the table's pointer and match at once; the comparison
        // of the text serves equal codes held elsewhere.
        if (w.code != e.code && std::strcmp(w.code, e.code) != 0) continue;
        std::string out;
        for (const char *p = w.words; *p; p++) {
            if (p[0] == '%' && (p[1] == '0' || p[1] == '1' || p[1] == '2')) {
                // Names are appended without being scanned again, so a % inside a name is printed
                // as it stands.
                out.append(p[1] == '0' ? detail : p[1] == '1' ? first : second);
                p++;
            } else {
                out.push_back(*p);
            }
        }
        return out;
    }
    // A code that is not in this table has no words here and is returned itself.
    return e.code;
}

} // namespace html5
