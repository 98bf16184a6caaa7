// clean.cpp - the clean-up transforms: style rules, presentational markup to style,
// doubled emphasis, lists used for indentation, word-processor clean-up, and moving
// objects misplaced in the head into the body.
#include "zelno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The tree walks below follow parent links instead of recursing, so documents nested
// far deeper than the call stack allows are cleaned all the same. Each walk covers the
// node it is given, that node's later siblings, and everything under them.

// The node after `node` in document order, skipping node's own children and never
// climbing to `stop` (the parent of the walk's first node) or above it.
static Node *NextOutside(Node *node, const Node *stop)
{
    while (node && node != stop) {
        if (node->next)
            return node->next;
        node = node->parent;
    }
    return nullptr;
}

// The first node of the subtree under `node` in children-first order.
static Node *DeepestFirst(Node *node)
{
    while (node->firstChild)
        node = node->firstChild;
    return node;
}

// The node after `node` in document order within the subtree of `top`, or null.
static Node *NextInSubtree(Node *node, const Node *top)
{
    if (node->firstChild)
        return node->firstChild;
    for (; node && node != top; node = node->parent)
        if (node->next)
            return node->next;
    return nullptr;
}

static bool IsTag(const Node *node, const TagDef *tag) { return tag && node && node->tag == tag; }

static bool HasOneChild(const Node *node) { return node->firstChild && !node->firstChild->next; }

// ---------------------------------------------------------------------------
// Tree helpers.

void StripOnlyChild(Lexer *lexer, Node *node)
{
    Node *child = node->firstChild;
    if (!child)
        return;
    node->firstChild = child->firstChild;
    node->lastChild = child->lastChild;
    for (Node *grandchild = child->firstChild; grandchild; grandchild = grandchild->next)
        grandchild->parent = node;
    child->firstChild = nullptr;
    child->lastChild = nullptr;
    child->parent = nullptr;
    child->next = nullptr; // freed alone
    child->prev = nullptr;
    FreeNode(lexer, child);
}

void DiscardContainer(Lexer *lexer, Node *element, Node **pnode)
{
    Node *parent = element->parent;
    if (Node *first = element->firstChild) {
        Node *last = element->lastChild;
        for (Node *child = first; child; child = child->next)
            child->parent = parent;
        first->prev = element->prev;
        last->next = element->next;
        if (element->prev)
            element->prev->next = first;
        else if (parent)
            parent->firstChild = first;
        if (element->next)
            element->next->prev = last;
        else if (parent)
            parent->lastChild = last;
        element->firstChild = nullptr;
        element->lastChild = nullptr;
        element->parent = nullptr;
        element->prev = nullptr;
        element->next = nullptr;
        *pnode = first;
    } else {
        *pnode = element->next;
        RemoveNode(element);
    }
    FreeNode(lexer, element);
}

// ---------------------------------------------------------------------------
// Classes.

void AddClass(Lexer *lexer, Node *node, const char *classname)
{
    AttrValue *classattr = GetAttrByName(node, "class");
    if (!classattr) {
        AddAttribute(lexer, node, "class", classname);
        return;
    }
    // A class attribute written without a value just takes the name.
    if (!classattr->value || !*classattr->value) {
        MemFree(classattr->value);
        classattr->value = wstrdup(classname);
        return;
    }
    int len = wstrlen(classattr->value) + 1 + wstrlen(classname);
    char *value = (char *)MemAlloc((size_t)len + 1);
    wstrcpy(value, classattr->value);
    wstrcat(value, " ");
    wstrcat(value, classname);
    MemFree(classattr->value);
    classattr->value = value;
}

// ---------------------------------------------------------------------------
// Emphasis and lists.

// A b directly inside a b, or an i directly inside an i, gives way to its content; the
// walk goes on with that content, so a doubled element deeper down is caught as well.
// The attributes that name an element or say what it is: links point at id and name, and
// title and lang are what a reader and a browser's language rules see.
static bool IsIdentityAttribute(const AttrValue *av)
{
    return av->name && (wstrcasecmp(av->name, "id") == 0 || wstrcasecmp(av->name, "name") == 0 ||
                        wstrcasecmp(av->name, "title") == 0 || wstrcasecmp(av->name, "lang") == 0 ||
                        wstrcasecmp(av->name, "xml:lang") == 0);
}

// Before an element takes in its only child, the child's id, name, title and lang move to
// the element, so that links and the language keep their target. When the element has its
// own attribute of a name the child has, the two stay as they are: answers false, and
// nothing is moved (case: clean/only-child-keeps-its-id).
static bool TakeOverIdentity(Lexer *lexer, Node *element, Node *child)
{
    for (AttrValue *av = child->attributes; av; av = av->next)
        if (IsIdentityAttribute(av) && GetAttrByName(element, av->name))
            return false;
    bool anchored = false;
    for (AttrValue **link = &child->attributes; *link;) {
        AttrValue *av = *link;
        if (!IsIdentityAttribute(av)) {
            link = &av->next;
            continue;
        }
        *link = av->next;
        av->next = nullptr;
        AttrValue **end = &element->attributes;
        while (*end)
            end = &(*end)->next;
        *end = av;
        anchored = anchored || wstrcasecmp(av->name, "id") == 0 || wstrcasecmp(av->name, "name") == 0;
    }
    if (anchored) { // the anchors now belong to the element
        RemoveAnchorByNode(lexer, child);
        for (AttrValue *av = element->attributes; av; av = av->next)
            if (av->name && av->value && (wstrcasecmp(av->name, "id") == 0 ||
                                          (wstrcasecmp(av->name, "name") == 0 && IsAnchorElement(lexer, element))))
                if (!GetNodeByAnchor(lexer, av->value))
                    AddAnchor(lexer, av->value, element);
    }
    return true;
}

void NestedEmphasis(Lexer *lexer, Node *node)
{
    const Node *stop = node ? node->parent : nullptr;
    while (node) {
        Node *parent = node->parent;
        if ((IsTag(node, lexer->tags->b) || IsTag(node, lexer->tags->i)) && parent && parent->tag == node->tag &&
            TakeOverIdentity(lexer, parent, node)) {
            Node *next = nullptr;
            DiscardContainer(lexer, node, &next);
            node = next ? next : NextOutside(parent, stop);
            continue;
        }
        node = node->firstChild ? node->firstChild : NextOutside(node, stop);
    }
}

// Children before their parent: a list whose only child is an item the parser inferred
// was only indenting; it becomes an implicit blockquote holding the item's content.
void List2BQ(Lexer *lexer, Node *node)
{
    if (!node)
        return;
    const Node *stop = node->parent;
    node = DeepestFirst(node);
    for (;;) {
        Node *next = node->next;
        Node *parent = node->parent;
        if (node->tag && node->tag->parser == ParseList && HasOneChild(node) &&
            node->firstChild->implicit) {
            StripOnlyChild(lexer, node);
            node->tag = lexer->tags->blockquote;
            MemFree(node->name);
            node->name = wstrdup("blockquote");
            node->implicit = true;
        }
        if (next)
            node = DeepestFirst(next);
        else if (parent && parent != stop)
            node = parent;
        else
            break;
    }
}

// An implicit blockquote, with the blockquotes that are its only children, becomes one
// div indented by 2em a level.
void BQ2Div(Lexer *lexer, Node *node)
{
    const Node *stop = node ? node->parent : nullptr;
    while (node) {
        if (IsTag(node, lexer->tags->blockquote) && node->implicit) {
            int levels = 1;
            while (HasOneChild(node) && IsTag(node->firstChild, lexer->tags->blockquote)) {
                StripOnlyChild(lexer, node);
                ++levels;
            }
            node->tag = lexer->tags->div;
            MemFree(node->name);
            node->name = wstrdup("div");
            char style[32];
            snprintf(style, sizeof style, "margin-left: %dem", 2 * levels);
            // A list that had a style of its own keeps it in the same attribute, after
            // the indentation, as repeated style attributes are joined; a second style
            // attribute would be dropped as a repeat when the page is read again.
            if (AttrValue *own = GetAttrByName(node, "style"); own && own->value && *own->value) {
                int len = wstrlen(style) + 2 + wstrlen(own->value);
                char *value = (char *)MemAlloc((size_t)len + 1);
                snprintf(value, (size_t)len + 1, "%s; %s", style, own->value);
                MemFree(own->value);
                own->value = value;
            } else if (own) {
                MemFree(own->value);
                own->value = wstrdup(style);
            } else {
                AddAttribute(lexer, node, "style", style);
            }
        }
        node = node->firstChild ? node->firstChild : NextOutside(node, stop);
    }
}

// ---------------------------------------------------------------------------
// Objects in the head.

// An object element in the head whose content is more than param elements and blank
// text is shown in the page, so it moves to the start of the body.
void BumpObject(Lexer *lexer, Node *html)
{
    if (!html)
        return;
    Node *head = nullptr;
    Node *body = nullptr;
    for (Node *node = html->firstChild; node; node = node->next) {
        if (IsTag(node, lexer->tags->head))
            head = node;
        else if (IsTag(node, lexer->tags->body))
            body = node;
    }
    if (!head || !body)
        return;

    for (Node *node = head->firstChild; node;) {
        Node *next = node->next;
        if (IsTag(node, lexer->tags->object)) {
            bool shown = false;
            for (Node *child = node->firstChild; child && !shown; child = child->next) {
                if (child->type == TextNode)
                    shown = !IsBlank(lexer, child);
                else
                    shown = !IsTag(child, lexer->tags->param);
            }
            if (shown) {
                RemoveNode(node);
                InsertNodeAtStart(body, node);
            }
        }
        node = next;
    }
}

// ---------------------------------------------------------------------------
// Style properties.

static bool IsElement(const Node *node)
{
    return node && (node->type == StartTag || node->type == StartEndTag);
}

static uint ModelBits(const Node *node) { return node && node->tag ? node->tag->model : 0; }

// Appends bytes to the lexer buffer as they are: attribute values already hold UTF-8.
static void AddBytes(Lexer *lexer, std::string_view text)
{
    for (char c : text)
        AddByte(lexer, (unsigned char)c);
}

static StyleProperty *NewProperty(std::string_view name, std::string_view value)
{
    StyleProperty *prop = (StyleProperty *)MemAlloc(sizeof(StyleProperty));
    prop->name = wstrndup(name.data(), (int)name.size());
    prop->value = wstrndup(value.data(), (int)value.size());
    prop->next = nullptr;
    return prop;
}

StyleProperty *InsertProperty(StyleProperty *list, const char *name, const char *value)
{
    StyleProperty **link = &list;
    while (*link) {
        int cmp = wstrcmp((*link)->name, name);
        if (cmp == 0)
            return list; // the value already there wins
        if (cmp > 0)
            break;
        link = &(*link)->next;
    }
    StyleProperty *prop = NewProperty(name, value ? value : "");
    prop->next = *link;
    *link = prop;
    return list;
}

using Declarations = StyleDeclarations;

void ParseDeclarations(std::string_view rest, StyleDeclarations &out)
{
    for (;;) {
        size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return;
        rest.remove_prefix(start);
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view name = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
        size_t vstart = rest.find_first_not_of(' ');
        rest.remove_prefix(vstart == std::string_view::npos ? rest.size() : vstart);
        size_t semi = rest.find(';');
        out.emplace_back(name, rest.substr(0, semi));
        if (semi == std::string_view::npos)
            return;
        rest.remove_prefix(semi + 1);
    }
}

// Same result as inserting each declaration in turn with InsertProperty, without the
// cost of walking the list once per declaration: the new declarations are sorted (the
// first of a name wins) and merged in, the list's own entries winning over them.
StyleProperty *CreateProps(StyleProperty *list, const char *text)
{
    Declarations decls;
    ParseDeclarations(text ? text : "", decls);
    if (decls.empty())
        return list;
    std::stable_sort(decls.begin(), decls.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    StyleProperty *head = list;
    StyleProperty **link = &head;
    for (size_t i = 0; i < decls.size(); ++i) {
        if (i > 0 && decls[i].first == decls[i - 1].first)
            continue;
        while (*link && std::string_view((*link)->name) < decls[i].first)
            link = &(*link)->next;
        if (*link && std::string_view((*link)->name) == decls[i].first)
            continue;
        StyleProperty *prop = NewProperty(decls[i].first, decls[i].second);
        prop->next = *link;
        *link = prop;
        link = &prop->next;
    }
    return head;
}

char *CreatePropString(StyleProperty *list)
{
    size_t len = 1;
    for (StyleProperty *prop = list; prop; prop = prop->next)
        len += strlen(prop->name) + 2 + strlen(prop->value) + 2;
    char *text = (char *)MemAlloc(len);
    char *end = text;
    for (StyleProperty *prop = list; prop; prop = prop->next) {
        if (prop != list) {
            memcpy(end, "; ", 2);
            end += 2;
        }
        size_t n = strlen(prop->name);
        memcpy(end, prop->name, n);
        end += n;
        memcpy(end, ": ", 2);
        end += 2;
        n = strlen(prop->value);
        memcpy(end, prop->value, n);
        end += n;
    }
    *end = '\0';
    return text;
}

void FreeStyleProps(StyleProperty *list)
{
    while (list) {
        StyleProperty *next = list->next;
        MemFree(list->name);
        MemFree(list->value);
        MemFree(list);
        list = next;
    }
}

char *MergeProperties(const char *text1, const char *text2)
{
    StyleProperty *list = CreateProps(nullptr, text1);
    list = CreateProps(list, text2);
    char *text = CreatePropString(list);
    FreeStyleProps(list);
    return text;
}

char *AddProperty(const char *text, const char *declaration)
{
    return MergeProperties(text, declaration);
}

// A new attribute at the head of the list, which the printer writes last.
static void PrependAttribute(Lexer *lexer, Node *node, const char *name, const char *value)
{
    AttrValue *av = NewAttributeEx(name, value);
    av->quoteChar = '"';
    av->definition = FindAttribute(lexer, av);
    av->next = node->attributes;
    node->attributes = av;
}

// ---------------------------------------------------------------------------
// Styles and classes held while elements take in their only children.
//
// An element that takes in its only child (a div its only div, a block its only b, i or
// font) gets the child's style and class, merged with its own; along a chain of n nested
// elements that each carry a style, merging the texts level by level would write out a
// text that grows by a level each time: n * n. So while the walk of CreateStyleProperties
// runs, a merged style is held as its declarations (name to value, the smaller set going
// into the larger) and a joined class as the pieces of its text, and the texts are
// written once, when the walk is over. The results are those of MergeProperties and
// MergeClasses, which the walk no longer calls. Until then the attribute's value is
// stale: nothing in the walk reads a style or class value but through these functions.
// The held entries are keyed by element; an element the walk frees drops its entry
// first, and the texts are written only for elements still in the tree.
using PropMap = std::unordered_map<std::string, std::string>;

namespace {
struct HeldStyle {
    AttrValue *style = nullptr; // the style attribute that props stands for, or null
    PropMap props;
    AttrValue *cls = nullptr;   // the class attribute that pieces stand for, or null
    std::list<std::string> pieces;
};
using HeldStyles = std::unordered_map<const Node *, HeldStyle>;
thread_local HeldStyles *held = nullptr; // set while CreateStyleProperties runs
} // namespace

static bool Held() { return held != nullptr; }

static HeldStyle *HeldFor(const Node *node)
{
    if (!held)
        return nullptr;
    auto found = held->find(node);
    return found == held->end() ? nullptr : &found->second;
}

// Before the walk frees an element.
static void ForgetHeld(const Node *node)
{
    if (held)
        held->erase(node);
}

// The declarations a style text adds to props: those whose names props lacks, the first
// of a name in the text winning, as CreateProps takes them.
static void AddFallbacks(PropMap &props, const char *text)
{
    Declarations decls;
    ParseDeclarations(text ? text : "", decls);
    for (const auto &[name, value] : decls)
        props.try_emplace(std::string(name), value);
}


// The declarations of node's style attribute, held or read from its text; either way
// they are the caller's now (the attribute is no longer held).
static PropMap TakeProps(const Node *node, AttrValue *style)
{
    if (HeldStyle *h = HeldFor(node); h && h->style == style) {
        h->style = nullptr;
        return std::move(h->props);
    }
    PropMap props;
    AddFallbacks(props, style->value);
    return props;
}

static void HoldProps(const Node *node, AttrValue *style, PropMap &&props)
{
    HeldStyle &h = (*held)[node];
    h.style = style;
    h.props = std::move(props);
}

static std::list<std::string> TakePieces(const Node *node, AttrValue *cls)
{
    if (HeldStyle *h = HeldFor(node); h && h->cls == cls) {
        h->cls = nullptr;
        return std::move(h->pieces);
    }
    return {std::string(cls->value ? cls->value : "")};
}

// A new attribute at the head of the list with a value taken from another attribute.
static AttrValue *PrependTaken(Lexer *lexer, Node *node, const char *name, AttrValue *from)
{
    PrependAttribute(lexer, node, name, nullptr);
    node->attributes->value = from->value;
    from->value = nullptr;
    return node->attributes;
}

// MergeClasses of a source that is about to be freed: its value is taken, not copied.
static void TakeInClasses(Lexer *lexer, Node *target, Node *source)
{
    AttrValue *from = GetAttrByName(source, "class");
    if (!from || !from->value)
        return;
    HeldStyle *sourceHeld = HeldFor(source);
    bool fromHeld = sourceHeld && sourceHeld->cls == from;
    AttrValue *to = GetAttrByName(target, "class");
    HeldStyle *targetHeld = HeldFor(target);
    bool toHeld = to && targetHeld && targetHeld->cls == to; // a held class is never empty
    if (!to || (!toHeld && (!to->value || !*to->value))) {
        if (!to) {
            to = PrependTaken(lexer, target, "class", from);
        } else {
            MemFree(to->value);
            to->value = from->value;
            from->value = nullptr;
        }
        if (fromHeld) {
            HeldStyle &h = (*held)[target];
            h.cls = to;
            h.pieces = std::move(HeldFor(source)->pieces);
        }
        return;
    }
    std::list<std::string> pieces = TakePieces(target, to);
    std::list<std::string> more = TakePieces(source, from);
    pieces.push_back(" ");
    pieces.splice(pieces.end(), more);
    HeldStyle &h = (*held)[target];
    h.cls = to;
    h.pieces = std::move(pieces);
}

// MergeStyles of a source that is about to be freed, within the walk.
static void TakeInStyles(Lexer *lexer, Node *target, Node *source)
{
    TakeInClasses(lexer, target, source);
    AttrValue *from = GetAttrByName(source, "style");
    if (from && from->value) {
        // The source is the element inside: its properties win (case:
        // clean/inner-properties-win).
        if (AttrValue *to = GetAttrByName(target, "style")) {
            PropMap inner = TakeProps(source, from);
            PropMap outer = TakeProps(target, to);
            HoldProps(target, to, CombineProps(std::move(inner), std::move(outer)));
        } else {
            // Copied as it is, as PrependAttribute copies it.
            HeldStyle *sourceHeld = HeldFor(source);
            bool fromHeld = sourceHeld && sourceHeld->style == from;
            AttrValue *style = PrependTaken(lexer, target, "style", from);
            if (fromHeld)
                HoldProps(target, style, std::move(HeldFor(source)->props));
        }
    }
    ForgetHeld(source);
}

static void AddStylePropertyHeld(Lexer *lexer, Node *node, const char *declaration)
{
    AttrValue *style = GetAttrByName(node, "style");
    if (!style) {
        PrependAttribute(lexer, node, "style", declaration);
        return;
    }
    PropMap props = TakeProps(node, style);
    AddFallbacks(props, declaration);
    HoldProps(node, style, std::move(props));
}

static bool OnList(const Node *node, const AttrValue *attr)
{
    for (const AttrValue *av = node->attributes; av; av = av->next)
        if (av == attr)
            return true;
    return false;
}

// Writes the held texts of the elements of the tree under top, in CreatePropString's
// form (sorted by name) and as the joined class text.
static void WriteHeld(Node *top)
{
    if (!held || held->empty() || !top)
        return;
    for (Node *node = top; node; node = NextInSubtree(node, top)) {
        HeldStyle *h = HeldFor(node);
        if (!h)
            continue;
        if (h->style && OnList(node, h->style)) {
            std::vector<const PropMap::value_type *> sorted;
            sorted.reserve(h->props.size());
            for (const auto &entry : h->props)
                sorted.push_back(&entry);
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto *a, const auto *b) { return a->first < b->first; });
            std::string text;
            for (const auto *entry : sorted) {
                if (entry != sorted.front())
                    text += "; ";
                text += entry->first;
                text += ": ";
                text += entry->second;
            }
            MemFree(h->style->value);
            h->style->value = wstrndup(text.data(), (int)text.size());
        }
        if (h->cls && OnList(node, h->cls)) {
            std::string text;
            for (const std::string &piece : h->pieces)
                text += piece;
            MemFree(h->cls->value);
            h->cls->value = wstrndup(text.data(), (int)text.size());
        }
        held->erase(node);
    }
    held->clear();
}

static void AddStylePropertyHeld(Lexer *lexer, Node *node, const char *declaration);

void AddStyleProperty(Lexer *lexer, Node *node, const char *declaration)
{
    if (Held()) {
        AddStylePropertyHeld(lexer, node, declaration);
        return;
    }
    if (AttrValue *style = GetAttrByName(node, "style")) {
        char *value = AddProperty(style->value, declaration);
        MemFree(style->value);
        style->value = value;
    } else {
        PrependAttribute(lexer, node, "style", declaration);
    }
}

void MergeClasses(Lexer *lexer, Node *target, Node *source)
{
    AttrValue *from = GetAttrByName(source, "class");
    if (!from || !from->value)
        return;
    AttrValue *to = GetAttrByName(target, "class");
    if (!to) {
        PrependAttribute(lexer, target, "class", from->value);
    } else if (!to->value || !*to->value) {
        MemFree(to->value);
        to->value = wstrdup(from->value);
    } else {
        size_t len = strlen(to->value) + 1 + strlen(from->value);
        char *value = (char *)MemAlloc(len + 1);
        snprintf(value, len + 1, "%s %s", to->value, from->value);
        MemFree(to->value);
        to->value = value;
    }
}

void MergeStyles(Lexer *lexer, Node *target, Node *source)
{
    MergeClasses(lexer, target, source);
    AttrValue *from = GetAttrByName(source, "style");
    if (!from || !from->value)
        return;
    // The source is the element inside: its properties are what its content shows, so
    // they win over the target's (the outer's red would otherwise paint a blue font's
    // text; case: clean/inner-properties-win).
    if (AttrValue *to = GetAttrByName(target, "style")) {
        char *value = MergeProperties(from->value, to->value);
        MemFree(to->value);
        to->value = value;
    } else {
        PrependAttribute(lexer, target, "style", from->value);
    }
}

// ---------------------------------------------------------------------------
// Class rules.

// Class names go on numbering across the documents of one run: the counter is the run's.
char *GensymClass(Lexer *lexer, const char *)
{
    char name[32];
    snprintf(name, sizeof name, "c%d", (*lexer->classCounter)++);
    return wstrdup(name);
}

// Rules of the document being cleaned by element name and style text, so that finding
// the rule of an element does not walk the whole list.
using RuleIndex = std::unordered_map<std::string, StyleRule *>;

static std::string RuleKey(const char *tagName, const char *properties)
{
    std::string key(tagName ? tagName : "");
    key.push_back('\0');
    key.append(properties ? properties : "");
    return key;
}

static const char *FindStyleIndexed(Lexer *lexer, const char *tagName, const char *properties,
                                    RuleIndex *index)
{
    if (!tagName)
        tagName = "";
    if (!properties)
        properties = "";
    if (index) {
        auto found = index->find(RuleKey(tagName, properties));
        if (found != index->end())
            return found->second->className;
    } else {
        for (StyleRule *rule = lexer->styles; rule; rule = rule->next)
            if (wstrcmp(rule->tagName, tagName) == 0 && wstrcmp(rule->properties, properties) == 0)
                return rule->className;
    }
    StyleRule *rule = (StyleRule *)MemAlloc(sizeof(StyleRule));
    rule->tagName = wstrdup(tagName);
    rule->className = GensymClass(lexer, tagName);
    rule->properties = wstrdup(properties);
    rule->next = lexer->styles;
    lexer->styles = rule;
    if (index)
        (*index)[RuleKey(tagName, properties)] = rule;
    return rule->className;
}

const char *FindStyle(Lexer *lexer, const char *tagName, const char *properties)
{
    return FindStyleIndexed(lexer, tagName, properties, nullptr);
}

// Text copied into the style element must not end it ("</style>", or "]]>" of the XHTML
// wrapper) nor open or close a rule of its own; a value holding any of these characters
// stays an attribute of its element, where it can do neither.
static bool FitsStyleSheet(const char *value, const char *unsafe)
{
    return !value || !strpbrk(value, unsafe);
}
constexpr const char *NotInStyleText = "<>{}";
constexpr const char *NotInStyleValue = "<>{};"; // one value of a body declaration

static void Style2RuleIndexed(Lexer *lexer, Node *node, RuleIndex *index)
{
    AttrValue *style = GetAttrByName(node, "style");
    if (!style || !FitsStyleSheet(style->value, NotInStyleText))
        return;
    const char *classname = FindStyleIndexed(lexer, node->name, style->value, index);
    if (GetAttrByName(node, "class")) {
        AddClass(lexer, node, classname);
        RemoveAttribute(node, style);
    } else {
        MemFree(style->name);
        style->name = wstrdup("class");
        MemFree(style->value);
        style->value = wstrdup(classname);
        style->definition = FindAttribute(lexer, style);
    }
}

void Style2Rule(Lexer *lexer, Node *node) { Style2RuleIndexed(lexer, node, nullptr); }

void FreeStyles(Lexer *lexer)
{
    StyleRule *rule = lexer->styles;
    while (rule) {
        StyleRule *next = rule->next;
        MemFree(rule->tagName);
        MemFree(rule->className);
        MemFree(rule->properties);
        MemFree(rule);
        rule = next;
    }
    lexer->styles = nullptr;
}

// Children before their parent, every node of the subtree.
static void DefineStyleRules(Lexer *lexer, Node *top)
{
    if (!top)
        return;
    RuleIndex index;
    for (StyleRule *rule = lexer->styles; rule; rule = rule->next)
        index.emplace(RuleKey(rule->tagName, rule->properties), rule);
    Node *node = DeepestFirst(top);
    for (;;) {
        Style2RuleIndexed(lexer, node, &index);
        if (node == top)
            return;
        node = node->next ? DeepestFirst(node->next) : node->parent;
    }
}

// Takes the body's first attribute of the name off the body; its value is handed back
// (null when it had none), and `had` tells whether the attribute was there.
static char *TakeAttr(Node *body, const char *name, bool *had)
{
    AttrValue *av = GetAttrByName(body, name);
    *had = av != nullptr;
    if (!av || !FitsStyleSheet(av->value, NotInStyleValue))
        return nullptr;
    char *value = av->value;
    av->value = nullptr;
    RemoveAttribute(body, av);
    return value;
}

void AddColorRule(Lexer *lexer, const char *selector, const char *color)
{
    AddBytes(lexer, selector);
    AddBytes(lexer, " { color: ");
    AddBytes(lexer, color);
    AddBytes(lexer, " }\n");
}

void CleanBodyAttrs(Lexer *lexer, Node *body)
{
    bool had;
    char *background = TakeAttr(body, "background", &had);
    char *bgcolor = TakeAttr(body, "bgcolor", &had);
    char *color = TakeAttr(body, "text", &had);
    if (background || bgcolor || color) {
        AddBytes(lexer, " body {\n");
        if (background) {
            AddBytes(lexer, "  background-image: url(");
            AddBytes(lexer, background);
            AddBytes(lexer, ");\n");
        }
        if (bgcolor) {
            AddBytes(lexer, "  background-color: ");
            AddBytes(lexer, bgcolor);
            AddBytes(lexer, ";\n");
        }
        if (color) {
            AddBytes(lexer, "  color: ");
            AddBytes(lexer, color);
            AddBytes(lexer, ";\n");
        }
        AddBytes(lexer, " }\n");
    }
    MemFree(background);
    MemFree(bgcolor);
    MemFree(color);

    static constexpr const char *links[][2] = {
        {"link", " :link"}, {"vlink", " :visited"}, {"alink", " :active"}};
    for (const auto &link : links) {
        char *value = TakeAttr(body, link[0], &had);
        if (value)
            AddColorRule(lexer, link[1], value);
        MemFree(value);
    }
}

bool NiceBody(Lexer *lexer, Node *root)
{
    Node *body = FindBody(lexer, root);
    if (!body)
        return true;
    for (const char *name : {"background", "bgcolor", "text", "link", "vlink", "alink"}) {
        if (GetAttrByName(body, name)) {
            lexer->badLayout |= LayoutUsingBody;
            return false;
        }
    }
    return true;
}

void CreateStyleElement(Lexer *lexer, Node *root)
{
    if (!lexer->styles && NiceBody(lexer, root))
        return;
    Node *head = FindHEAD(lexer, root);
    if (!head)
        return; // nowhere to put it: CleanTree keeps the style attributes then

    Node *style = NewNode();
    style->type = StartTag;
    style->implicit = true;
    style->name = wstrdup("style");
    FindTag(lexer, style);
    AddAttribute(lexer, style, "type", "text/css");

    uint start = lexer->bufferLength;
    if (Node *body = FindBody(lexer, root))
        CleanBodyAttrs(lexer, body);
    for (StyleRule *rule = lexer->styles; rule; rule = rule->next) {
        AddBytes(lexer, " ");
        AddBytes(lexer, rule->tagName);
        AddBytes(lexer, ".");
        AddBytes(lexer, rule->className);
        AddBytes(lexer, " {");
        AddBytes(lexer, rule->properties);
        AddBytes(lexer, "}\n");
    }
    Node *text = NewNode();
    text->type = TextNode;
    text->textStart = start;
    text->textEnd = lexer->bufferLength;
    InsertNodeAtEnd(style, text);
    InsertNodeAtEnd(head, style);
}

// ---------------------------------------------------------------------------
// Presentational markup to style.

void FixNodeLinks(Node *node)
{
    if (node->prev)
        node->prev->next = node;
    else if (node->parent)
        node->parent->firstChild = node;
    if (node->next)
        node->next->prev = node;
    else if (node->parent)
        node->parent->lastChild = node;
    for (Node *child = node->firstChild; child; child = child->next)
        child->parent = node;
}

static void Rename(Node *node, TagDef *tag)
{
    if (!tag)
        return;
    node->tag = tag;
    MemFree(node->name);
    node->name = wstrdup(tag->name);
}

const char *FontSize2Name(const char *size, char (&buf)[32])
{
    static constexpr const char *sizes[] = {"60%", "70%", "80%", nullptr, "120%", "150%", "200%"};
    // A relative size is the factor raised to the number of levels, as a percentage.
    auto scaled = [&buf](double factor, int levels) {
        double x = 1.0;
        for (; levels > 0; --levels)
            x *= factor;
        snprintf(buf, sizeof buf, "%d%%", (int)(100 * x));
        return (const char *)buf;
    };
    if (!size)
        size = "";
    if (size[0] >= '0' && size[0] <= '6')
        return sizes[size[0] - '0'];
    if (size[0] == '-') {
        if (size[1] >= '0' && size[1] <= '6')
            return scaled(0.8, size[1] - '0');
        return "smaller";
    }
    if (size[0] && size[1] >= '0' && size[1] <= '6')
        return scaled(1.2, size[1] - '0');
    return "larger";
}

static void AddDeclaration(Lexer *lexer, Node *node, const char *property, const char *value)
{
    std::string decl(property);
    decl += ": ";
    decl += value;
    AddStyleProperty(lexer, node, decl.c_str());
}

void AddFontFace(Lexer *lexer, Node *node, const char *face) { AddDeclaration(lexer, node, "font-family", face); }
void AddFontColor(Lexer *lexer, Node *node, const char *color) { AddDeclaration(lexer, node, "color", color); }

void AddAlign(Lexer *lexer, Node *node, const char *align)
{
    std::string value(align);
    for (char &c : value)
        c = (char)ToLower((unsigned char)c);
    AddDeclaration(lexer, node, "text-align", value.c_str());
}

void AddFontSize(Lexer *lexer, Node *node, const char *size)
{
    if (IsTag(node, lexer->tags->p)) {
        const char *heading = wstrcmp(size, "6") == 0   ? "h1"
                              : wstrcmp(size, "5") == 0 ? "h2"
                              : wstrcmp(size, "4") == 0 ? "h3"
                                                        : nullptr;
        if (heading) {
            MemFree(node->name);
            node->name = wstrdup(heading);
            FindTag(lexer, node);
            return;
        }
    }
    char scaled[32];
    if (const char *value = FontSize2Name(size, scaled))
        AddDeclaration(lexer, node, "font-size", value);
}

// Attributes written without a value give nothing to carry over.
void AddFontStyles(Lexer *lexer, Node *node, AttrValue *attributes)
{
    for (AttrValue *av = attributes; av; av = av->next) {
        if (!av->name || !av->value)
            continue;
        if (wstrcmp(av->name, "face") == 0)
            AddFontFace(lexer, node, av->value);
        else if (wstrcmp(av->name, "size") == 0)
            AddFontSize(lexer, node, av->value);
        else if (wstrcmp(av->name, "color") == 0)
            AddFontColor(lexer, node, av->value);
    }
}

void TextAlign(Lexer *lexer, Node *node)
{
    AttrValue *align = GetAttrByName(node, "align");
    if (!align)
        return;
    char *value = align->value;
    align->value = nullptr;
    RemoveAttribute(node, align);
    if (value)
        AddAlign(lexer, node, value);
    MemFree(value);
}

// What a rule did: nothing; rewrote the tree (the node to go on with is in next); or
// removed the node, leaving next in its place, which ends the rules for it.
enum : int { RuleUnchanged = 0, RuleChanged = 1, RuleRemoved = 2 };

static int Dir2Div(Lexer *lexer, Node *node, Node **)
{
    if (!(IsTag(node, lexer->tags->dir) || IsTag(node, lexer->tags->ul) || IsTag(node, lexer->tags->ol)))
        return RuleUnchanged;
    // An item made from another element (a word-processor list paragraph) is marked
    // implicit too, but it is a real item: its list stays a list.
    Node *child = node->firstChild;
    if (!HasOneChild(node) || !IsTag(child, lexer->tags->li) || !child->implicit || child->coercedFrom)
        return RuleUnchanged;
    Rename(node, lexer->tags->div);
    AddStyleProperty(lexer, node, "margin-left: 2em");
    ForgetHeld(child);
    StripOnlyChild(lexer, node);
    return RuleChanged;
}

// A list whose only item holds nothing but a list of its own kind gives way to that
// list. Content of the item after the inner list (other than blank text) would be lost,
// so such an item is left alone.
static int NestedList(Lexer *lexer, Node *node, Node **pnext, bool *moved)
{
    *moved = false;
    if (!(IsTag(node, lexer->tags->ul) || IsTag(node, lexer->tags->ol)) || !HasOneChild(node))
        return RuleUnchanged;
    Node *item = node->firstChild;
    Node *inner = item->firstChild;
    if (!inner || !IsElement(inner) || inner->tag != node->tag)
        return RuleUnchanged;
    for (Node *rest = inner->next; rest; rest = rest->next)
        if (!IsBlank(lexer, rest))
            return RuleUnchanged;

    RemoveNode(inner);
    InsertNodeBeforeElement(node, inner);
    RemoveNode(node);
    ForgetHeld(node);
    ForgetHeld(item);
    FreeNode(lexer, node);
    *pnext = inner;

    // A list right after another list goes into that list's last item. When the earlier
    // list has no items, or ends in something other than an item, it stays where it is.
    Node *prev = inner->prev;
    if (IsElement(prev) && (IsTag(prev, lexer->tags->ul) || IsTag(prev, lexer->tags->ol)) &&
        IsTag(prev->lastChild, lexer->tags->li)) {
        RemoveNode(inner);
        InsertNodeAtEnd(prev->lastChild, inner);
        *moved = true;
    }
    return RuleChanged;
}

static int Center2Div(Lexer *lexer, Node *node, Node **pnext)
{
    if (!IsTag(node, lexer->tags->center))
        return RuleUnchanged;
    if (!lexer->opt.DropFontTags) {
        Rename(node, lexer->tags->div);
        AddStyleProperty(lexer, node, "text-align: center");
        return RuleChanged;
    }
    Node *br = InferredTag(lexer, "br");
    ForgetHeld(node);
    if (Node *last = node->lastChild) {
        DiscardContainer(lexer, node, pnext);
        InsertNodeAfterElement(last, br);
    } else {
        InsertNodeBeforeElement(node, br);
        RemoveNode(node);
        FreeNode(lexer, node);
        *pnext = br;
    }
    return RuleRemoved;
}

static int MergeDivs(Lexer *lexer, Node *node, Node **)
{
    if (!IsTag(node, lexer->tags->div) || !HasOneChild(node) || !IsTag(node->firstChild, lexer->tags->div))
        return RuleUnchanged;
    if (!TakeOverIdentity(lexer, node, node->firstChild))
        return RuleUnchanged;
    TakeInStyles(lexer, node, node->firstChild);
    StripOnlyChild(lexer, node);
    return RuleChanged;
}

static bool BlockStyleApplies(Lexer *lexer, const Node *node)
{
    return (ModelBits(node) & (ModelBlock | ModelList | ModelDefList | ModelTable)) &&
           !IsTag(node, lexer->tags->table) && !IsTag(node, lexer->tags->tr) && !IsTag(node, lexer->tags->li);
}

static bool InlineStyleApplies(Lexer *lexer, const Node *node)
{
    return !IsTag(node, lexer->tags->font) && (ModelBits(node) & (ModelInline | ModelRow));
}

static bool AllWhite(Lexer *lexer, const Node *node)
{
    if (node->type != TextNode)
        return false;
    for (uint i = node->textStart; i < node->textEnd; ++i)
        if (!IsWhite(lexer->buffer[i]))
            return false;
    return true;
}

// The block's only child. White space beside that child at the start or the end of a
// block shows nothing (outside preformatted text) and is gone when the page is read
// again, so it does not count: it is dropped once the child is a b, i or font that
// the block takes in. Null when the block holds more than one child.
static Node *OnlyChildOfBlock(Lexer *lexer, Node *node)
{
    if (HasOneChild(node))
        return node->firstChild;
    if (!node->firstChild || (node->tag && node->tag->parser == ParsePre))
        return nullptr;
    Node *only = nullptr;
    for (Node *child = node->firstChild; child; child = child->next) {
        if (AllWhite(lexer, child))
            continue;
        if (only)
            return nullptr;
        only = child;
    }
    if (!only || !(IsTag(only, lexer->tags->b) || IsTag(only, lexer->tags->i) || IsTag(only, lexer->tags->font)))
        return nullptr;
    for (Node *child = node->firstChild; child;) {
        Node *next = child->next;
        if (child != only)
            DiscardElement(lexer, child);
        child = next;
    }
    return only;
}

// The element's only child, a font (or a b or an i when `emphasis`), becomes style
// properties of the element and gives it its content.
static int TakeInOnlyChild(Lexer *lexer, Node *node, Node *child, bool emphasis)
{
    bool bold = IsTag(child, lexer->tags->b) && emphasis, italic = IsTag(child, lexer->tags->i) && emphasis;
    if (!bold && !italic && !IsTag(child, lexer->tags->font))
        return RuleUnchanged;
    if (!TakeOverIdentity(lexer, node, child))
        return RuleUnchanged;
    // The child's properties are what its content shows: they are gathered first (its own
    // style winning over its font attributes, as in a browser) with the element's own
    // properties set aside, which then fill in only what the child does not set (case:
    // clean/inner-properties-win).
    AttrValue *style = GetAttrByName(node, "style");
    PropMap own;
    if (style) {
        own = TakeProps(node, style);
        MemFree(style->value);
        style->value = wstrdup("");
    }
    TakeInStyles(lexer, node, child);
    if (bold)
        AddStyleProperty(lexer, node, "font-weight: bold");
    else if (italic)
        AddStyleProperty(lexer, node, "font-style: italic");
    else
        AddFontStyles(lexer, node, child->attributes);
    if (style)
        HoldProps(node, style, CombineProps(TakeProps(node, style), std::move(own)));
    StripOnlyChild(lexer, node);
    return RuleChanged;
}

// The only child b, i or font of a block becomes style properties of the block.
static int BlockStyle(Lexer *lexer, Node *node, Node **)
{
    if (!BlockStyleApplies(lexer, node))
        return RuleUnchanged;
    if (!IsTag(node, lexer->tags->caption))
        TextAlign(lexer, node);
    Node *child = OnlyChildOfBlock(lexer, node);
    return child ? TakeInOnlyChild(lexer, node, child, true) : RuleUnchanged;
}

static int InlineStyle(Lexer *lexer, Node *node, Node **)
{
    if (!InlineStyleApplies(lexer, node) || !HasOneChild(node))
        return RuleUnchanged;
    return TakeInOnlyChild(lexer, node, node->firstChild, lexer->opt.LogicalEmphasis != 0);
}

static int Font2Span(Lexer *lexer, Node *node, Node **pnext)
{
    if (!IsTag(node, lexer->tags->font))
        return RuleUnchanged;
    if (lexer->opt.DropFontTags) {
        ForgetHeld(node);
        DiscardContainer(lexer, node, pnext);
        return RuleRemoved;
    }
    // An only child is left for its parent to take in as properties, but only where
    // the parent's rules will do so (a font parent becomes a span that will); anywhere
    // else (body, li, table, an unknown element) it becomes a span itself, since the
    // printer leaves font elements out of cleaned pages.
    Node *parent = node->parent;
    if (parent && !node->prev && !node->next && IsElement(parent) &&
        (IsTag(parent, lexer->tags->font) || BlockStyleApplies(lexer, parent) || InlineStyleApplies(lexer, parent)))
        return RuleUnchanged;
    AddFontStyles(lexer, node, node->attributes);
    for (AttrValue **link = &node->attributes; *link;) {
        AttrValue *av = *link;
        // The span keeps the font's style and what names it (id, name, title, lang).
        if (av->name && (wstrcmp(av->name, "style") == 0 || IsIdentityAttribute(av))) {
            link = &av->next;
            continue;
        }
        *link = av->next;
        av->next = nullptr;
        if (av->aspNode)
            FreeNode(lexer, av->aspNode);
        if (av->phpNode)
            FreeNode(lexer, av->phpNode);
        FreeAttribute(av);
    }
    Rename(node, lexer->tags->span);
    return RuleChanged;
}

// The rules for one element, until none applies. Returns the node now standing where
// the element stood (its content, or a br, when the element was removed).
static Node *CleanNode(Lexer *lexer, Node *node)
{
    using Rule = int(Lexer *, Node *, Node **);
    static Rule *const rules[] = {Center2Div, MergeDivs, BlockStyle, InlineStyle, Font2Span};
    while (IsElement(node)) {
        Node *next = node;
        if (Dir2Div(lexer, node, &next))
            continue;
        bool moved = false;
        if (NestedList(lexer, node, &next, &moved)) {
            if (!moved)
                return next;
            node = next; // the moved list is cleaned again where it now stands
            continue;
        }
        int result = RuleUnchanged;
        for (Rule *rule : rules) {
            result = rule(lexer, node, &next);
            if (result != RuleUnchanged)
                break;
        }
        if (result == RuleUnchanged)
            return node;
        if (result == RuleRemoved)
            return next; // its content was cleaned before it
        node = next;
    }
    return node;
}

// Children before their parent. The walk goes on from the node that followed each node
// before it was cleaned, so that whatever a rule leaves in a node's place (content that
// is already clean, a moved list) is not walked again and no later sibling is skipped.
// The styles and classes merged on the way are held until the walk is over.
static Node *CreateStyleProperties(Lexer *lexer, Node *top)
{
    if (!top)
        return nullptr;
    HeldStyles styles;
    struct Holding {
        explicit Holding(HeldStyles *styles) { held = styles; }
        ~Holding() { held = nullptr; }
    } holding(&styles);
    Node *node = DeepestFirst(top);
    for (;;) {
        if (node == top) {
            Node *cleaned = CleanNode(lexer, top);
            WriteHeld(cleaned);
            return cleaned;
        }
        Node *next = node->next;
        Node *parent = node->parent;
        CleanNode(lexer, node);
        node = next ? DeepestFirst(next) : parent;
    }
}

// With drop-font-tags every font gives way to its content, and every center to its
// content followed by a br, before the other rules run. Doing this from the top down
// moves each node up once: removed bottom-up, nested containers would hand the growing
// content of all the levels below them up one level at a time.
static void DropFontsAndCenters(Lexer *lexer, Node *top)
{
    const Node *stop = top;
    Node *node = top->firstChild;
    while (node) {
        if (IsElement(node) && (IsTag(node, lexer->tags->font) || IsTag(node, lexer->tags->center))) {
            if (IsTag(node, lexer->tags->center))
                InsertNodeAtEnd(node, InferredTag(lexer, "br"));
            Node *parent = node->parent;
            Node *next = nullptr;
            DiscardContainer(lexer, node, &next);
            node = next ? next : (parent && parent != stop ? NextOutside(parent, stop) : nullptr);
            continue;
        }
        node = node->firstChild ? node->firstChild : NextOutside(node, stop);
    }
}

void CleanTree(Lexer *lexer, Node *root)
{
    if (lexer->opt.DropFontTags && root)
        DropFontsAndCenters(lexer, root);
    root = CreateStyleProperties(lexer, root);
    // Without a head there is nowhere to put the style sheet, so the properties stay in
    // style attributes rather than become classes with no rules.
    if (lexer->opt.MakeClean && root && FindHEAD(lexer, root)) {
        DefineStyleRules(lexer, root);
        CreateStyleElement(lexer, root);
    }
}

// ---------------------------------------------------------------------------
// Logical emphasis.

void EmFromI(Lexer *lexer, Node *node)
{
    const Node *stop = node ? node->parent : nullptr;
    while (node) {
        if (IsTag(node, lexer->tags->i))
            Rename(node, lexer->tags->em);
        else if (IsTag(node, lexer->tags->b))
            Rename(node, lexer->tags->strong);
        node = node->firstChild ? node->firstChild : NextOutside(node, stop);
    }
}

// ---------------------------------------------------------------------------
// Word 2000 documents.

static std::string_view NodeText(Lexer *lexer, const Node *node)
{
    if (!lexer->buffer || node->textEnd <= node->textStart)
        return {};
    return std::string_view((const char *)lexer->buffer + node->textStart,
                            node->textEnd - node->textStart);
}

static bool SectionStarts(Lexer *lexer, const Node *node, std::string_view prefix)
{
    return node && node->type == SectionNode && NodeText(lexer, node).starts_with(prefix);
}

bool IsWord2000(Lexer *lexer, Node *root)
{
    Node *html = FindHTML(lexer, root);
    if (html && GetAttrByName(html, "xmlns:o"))
        return true;
    Node *head = FindHEAD(lexer, root);
    if (!head)
        return false;
    for (Node *node = head->firstChild; node; node = node->next) {
        if (!IsTag(node, lexer->tags->meta))
            continue;
        AttrValue *name = GetAttrByName(node, "name");
        AttrValue *content = GetAttrByName(node, "content");
        if (name && name->value && wstrcasecmp(name->value, "generator") == 0 && content &&
            content->value && wsubstr(content->value, "Microsoft"))
            return true;
    }
    return false;
}

Node *FindEnclosingCell(Lexer *lexer, Node *node)
{
    for (; node; node = node->parent)
        if (IsTag(node, lexer->tags->td))
            return node;
    return nullptr;
}

// Removes an "if" section and what follows it up to and including its "endif", with
// the blocks nested in it. After a nested block's "endif" the next node is looked at
// as a section first, so that the outer block's own "endif" right after it ends the
// outer block instead of being pruned as content.
Node *PruneSection(Lexer *lexer, Node *section)
{
    uint depth = 0;
    Node *node = section;
    for (;;) {
        if (SectionStarts(lexer, node, "if !supportEmptyParas") && FindEnclosingCell(lexer, node))
            InsertNodeBeforeElement(node, NewLiteralTextNode(lexer, "\xA0"));
        node = DiscardElement(lexer, node);
        for (;;) {
            if (!node)
                return nullptr;
            if (SectionStarts(lexer, node, "if")) {
                ++depth;
                break;
            }
            if (!SectionStarts(lexer, node, "endif"))
                break;
            node = DiscardElement(lexer, node);
            if (depth == 0)
                return node;
            --depth;
        }
    }
}

void DropSections(Lexer *lexer, Node *node)
{
    const Node *stop = node ? node->parent : nullptr;
    while (node) {
        if (node->type == SectionNode) {
            Node *parent = node->parent;
            Node *next;
            if (SectionStarts(lexer, node, "if") && !SectionStarts(lexer, node, "if !vml"))
                next = PruneSection(lexer, node);
            else
                next = DiscardElement(lexer, node);
            node = next ? next : (parent && parent != stop ? NextOutside(parent, stop) : nullptr);
            continue;
        }
        node = node->firstChild ? node->firstChild : NextOutside(node, stop);
    }
}

// Attributes of the Office namespaces other than x: (v:shapes on images, o: and w:
// marks), which mean nothing outside the word processor.
static bool OfficeNamespace(const char *name)
{
    return wstrncmp(name, "v:", 2) == 0 || wstrncmp(name, "o:", 2) == 0 ||
           wstrncmp(name, "w:", 2) == 0;
}

void PurgeWord2000Attributes(Lexer *lexer, Node *node)
{
    bool cell = IsTag(node, lexer->tags->td) || IsTag(node, lexer->tags->tr) || IsTag(node, lexer->tags->th);
    for (AttrValue *av = node->attributes; av;) {
        AttrValue *next = av->next;
        const char *name = av->name ? av->name : "";
        if (wstrcmp(name, "style") == 0 || wstrcmp(name, "lang") == 0 ||
            wstrncmp(name, "x:", 2) == 0 || OfficeNamespace(name) ||
            (wstrcmp(name, "class") == 0 && av->value && wstrncmp(av->value, "Mso", 3) == 0) ||
            (cell && (wstrcmp(name, "height") == 0 || wstrcmp(name, "width") == 0)))
            RemoveAttribute(node, av);
        av = next;
    }
}

// The no-break spaces of the subtree become spaces. Only the node given is walked,
// not its later siblings: a paragraph of class Code changes nothing after it.
void NormalizeSpaces(Lexer *lexer, Node *top)
{
    for (Node *node = top; node; node = NextInSubtree(node, top)) {
        if (node->type != TextNode || node->textEnd <= node->textStart)
            continue;
        unsigned char *text = lexer->buffer + node->textStart;
        unsigned char *end = lexer->buffer + node->textEnd;
        unsigned char *out = text;
        while (text < end) {
            uint c;
            int extra = GetUTF8(text, &c);
            if (text + extra >= end) // a sequence cut short by the end of the text
                extra = (int)(end - text) - 1;
            text += extra + 1;
            out = PutUTF8(out, c == 0xA0 ? ' ' : c);
        }
        node->textEnd = (uint)(out - lexer->buffer);
    }
}

// A zero length as word processors write it: "0", "0.0", "0in", "0cm", "0pt", with or
// without spaces after the colon, and nothing else that merely begins with 0.
static bool ZeroLengthAt(std::string_view style, std::string_view property)
{
    for (size_t at = 0; at + property.size() <= style.size(); ++at) {
        if (wstrncasecmp(style.data() + at, property.data(), (int)property.size()) != 0)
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
        while (i < style.size() && IsLetter((unsigned char)style[i]))
            ++i;
        if (i == style.size() || style[i] == ';' || style[i] == ' ' || style[i] == '!')
            return true;
    }
    return false;
}

bool NoMargins(Node *node)
{
    AttrValue *style = GetAttrByName(node, "style");
    if (!style || !style->value)
        return false;
    return ZeroLengthAt(style->value, "margin-top:") &&
           ZeroLengthAt(style->value, "margin-bottom:");
}

bool SingleSpace(Lexer *lexer, Node *node)
{
    Node *child = node->firstChild;
    if (!HasOneChild(node) || child->type != TextNode)
        return false;
    std::string_view text = NodeText(lexer, child);
    return text == " " || text == "\xC2\xA0";
}

// Word's smart tags: elements of the namespaces st1:, st2:, ...
static bool IsSmartTagName(const char *name)
{
    if (!name || name[0] != 's' || name[1] != 't' || !IsDigit((unsigned char)name[2]))
        return false;
    const char *p = name + 2;
    while (IsDigit((unsigned char)*p))
        ++p;
    return *p == ':';
}

bool IsWordSmartTag(Lexer *lexer, const char *name) { return lexer->opt.Word2000 && IsSmartTagName(name); }

// Elements dissolved into their content: spans, fonts, Office paragraph marks (o:p) and
// smart tags.
static bool DissolvedByWord(Lexer *lexer, const Node *node)
{
    return IsTag(node, lexer->tags->span) || IsTag(node, lexer->tags->font) ||
           (node->tag && wstrcmp(node->tag->name, "o:p") == 0) || IsSmartTagName(node->name);
}

static bool IsListParagraph(Node *node, bool *numbered)
{
    AttrValue *cls = GetAttrByName(node, "class");
    const char *value = cls && cls->value ? cls->value : "";
    *numbered = wstrcmp(value, "MsoListNumber") == 0;
    if (*numbered || wstrcmp(value, "MsoListBullet") == 0)
        return true;
    AttrValue *style = GetAttrByName(node, "style");
    return style && style->value && wsubstrn(style->value, wstrlen(style->value), "mso-list:");
}

static bool HasClass(Node *node, const char *name)
{
    AttrValue *cls = GetAttrByName(node, "class");
    return cls && cls->value && wstrcmp(cls->value, name) == 0;
}

// No children, or only text without a single character (what the parser leaves of an
// o:p whose no-break space it trimmed): the paragraph would print as <p></p>.
static bool HoldsNothing(const Node *node)
{
    for (const Node *child = node->firstChild; child; child = child->next)
        if (child->type != TextNode || child->textEnd > child->textStart)
            return false;
    return true;
}

Node *StripSpan(Lexer *lexer, Node *element)
{
    CleanWord2000(lexer, element->firstChild);
    Node *next = element->next;
    Node *ignored = nullptr;
    DiscardContainer(lexer, element, &ignored);
    return next;
}

// The walk keeps its own stack of sibling lists rather than recursing, since pages may
// nest deeper than the call stack allows. Each frame walks one list; when it descends
// into an element's children, what to do once they are done is kept with it.
namespace {
enum class After {
    Siblings,  // go on with the element's next sibling
    Dissolve,  // dissolve the element, go on with what followed it
    PreLines,  // join the following margin-less paragraphs to the pre in `element`
    PreLine,   // dissolve `element` inside the pre `aux`, then go on joining
    CodeLine,  // dissolve `element` inside the pre `aux`, add a line end, go on with `following`
    ListItem   // go on with `aux`, what followed the item's paragraph
};
struct WordFrame {
    Node *node;      // next node of this list to look at; null when the list is done
    Node *container; // the ul, ol or pre collecting converted paragraphs
    bool fromCase3;  // the next node follows a pre of margin-less paragraphs
    After after;     // what to do when the frame above this one is done
    Node *element;
    Node *aux;
    Node *following; // what followed a Code paragraph moved into a pre
};
} // namespace

void CleanWord2000(Lexer *lexer, Node *start)
{
    std::vector<WordFrame> stack;
    stack.push_back(WordFrame{start, nullptr, false, After::Siblings, nullptr, nullptr, nullptr});

    // Walks the element's children next; `after` says what follows in this frame.
    auto descend = [&](After after, Node *element, Node *aux) {
        WordFrame &frame = stack.back();
        frame.after = after;
        frame.element = element;
        frame.aux = aux;
        stack.push_back(WordFrame{element->firstChild, nullptr, false, After::Siblings, nullptr,
                                  nullptr, nullptr});
    };

    // The margin-less paragraph after the pre, if any, joins it as its next lines.
    auto joinPreLines = [&](Node *pre) {
        Node *next = pre->next;
        if (IsTag(next, lexer->tags->p) && NoMargins(next)) {
            RemoveNode(next);
            InsertNodeAtEnd(pre, NewLineNode(lexer));
            InsertNodeAtEnd(pre, next);
            descend(After::PreLine, next, pre);
            return;
        }
        WordFrame &frame = stack.back();
        frame.node = next;
        frame.fromCase3 = true;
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
            case After::Dissolve: {
                Node *ignored = nullptr;
                up.node = up.element->next;
                DiscardContainer(lexer, up.element, &ignored);
                break;
            }
            case After::PreLines:
                joinPreLines(up.element);
                break;
            case After::PreLine: {
                Node *ignored = nullptr;
                DiscardContainer(lexer, up.element, &ignored);
                joinPreLines(up.aux);
                break;
            }
            case After::CodeLine: {
                Node *ignored = nullptr;
                DiscardContainer(lexer, up.element, &ignored);
                InsertNodeAtEnd(up.aux, NewLineNode(lexer));
                up.node = up.following;
                break;
            }
            case After::ListItem:
                up.node = up.aux;
                break;
            }
            continue;
        }

        bool early = !frame.fromCase3;
        frame.fromCase3 = false;
        bool element = IsElement(node);

        if (early && element && IsTag(node, lexer->tags->html)) {
            if (!GetAttrByName(node, "xmlns:o") && !lexer->opt.MakeBare)
                return; // not saved by Word: nothing at or after it is touched
            FreeAttrs(lexer, node);
        } else if (early && element && IsTag(node, lexer->tags->p) && NoMargins(node)) {
            CoerceNode(lexer, node, lexer->tags->pre);
            PurgeWord2000Attributes(lexer, node);
            descend(After::PreLines, node, nullptr);
            continue;
        }

        if (element && (ModelBits(node) & ModelBlock) && SingleSpace(lexer, node)) {
            descend(After::Dissolve, node, nullptr);
            continue;
        }
        if ((element && (IsTag(node, lexer->tags->style) || IsTag(node, lexer->tags->meta))) ||
            node->type == CommentNode) {
            frame.node = DiscardElement(lexer, node);
            continue;
        }
        if (element && DissolvedByWord(lexer, node)) {
            descend(After::Dissolve, node, nullptr);
            continue;
        }
        if (element && IsTag(node, lexer->tags->link)) {
            AttrValue *rel = GetAttrByName(node, "rel");
            if (rel && rel->value && wstrcmp(rel->value, "File-List") == 0) {
                frame.node = DiscardElement(lexer, node);
                continue;
            }
        }
        if (element && IsTag(node, lexer->tags->p) && HoldsNothing(node)) {
            frame.node = DiscardElement(lexer, node);
            continue;
        }
        bool numbered = false;
        if (element && IsTag(node, lexer->tags->p) && IsListParagraph(node, &numbered)) {
            TagDef *list = numbered ? lexer->tags->ol : lexer->tags->ul;
            CoerceNode(lexer, node, lexer->tags->li);
            if (!frame.container || frame.container->tag != list) {
                frame.container = InferredTag(lexer, list->name);
                InsertNodeBeforeElement(node, frame.container);
            }
            PurgeWord2000Attributes(lexer, node);
            Node *after = node->next;
            RemoveNode(node);
            InsertNodeAtEnd(frame.container, node);
            // The list's other items are clean already and are not walked again; the
            // walk goes on with what followed the paragraph.
            descend(After::ListItem, node, after);
            continue;
        }
        if (element && IsTag(node, lexer->tags->p) && HasClass(node, "Code")) {
            NormalizeSpaces(lexer, node);
            if (!IsTag(frame.container, lexer->tags->pre)) {
                frame.container = InferredTag(lexer, "pre");
                InsertNodeBeforeElement(node, frame.container);
            }
            Node *pre = frame.container;
            Node *after = node->next;
            RemoveNode(node);
            InsertNodeAtEnd(pre, node);
            frame.following = after;
            descend(After::CodeLine, node, pre);
            continue;
        }

        frame.container = nullptr;
        if (element)
            PurgeWord2000Attributes(lexer, node);
        if (node->firstChild) {
            descend(After::Siblings, node, nullptr);
            continue;
        }
        frame.node = node->next;
    }
}
