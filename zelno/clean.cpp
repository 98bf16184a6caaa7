// clean.cpp - the clean-up transforms: style rules, presentational markup to style,
// doubled emphasis, lists used for indentation, word-processor clean-up, and moving
// objects misplaced in the head into the body.
#include "zelno.h"

#include <cstdio>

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

static bool IsTag(const Node *node, const TagDef *tag) { return tag && node->tag == tag; }

static bool HasOneChild(const Node *node) { return node->firstChild && !node->firstChild->next; }

// ---------------------------------------------------------------------------
// Tree helpers.

void StripOnlyChild(Node *node)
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
    FreeNode(child);
}

void DiscardContainer(Node *element, Node **pnode)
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
    FreeNode(element);
}

// ---------------------------------------------------------------------------
// Classes.

void AddClass(Node *node, const char *classname)
{
    AttrValue *classattr = GetAttrByName(node, "class");
    if (!classattr) {
        AddAttribute(node, "class", classname);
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
void NestedEmphasis(Node *node)
{
    const Node *stop = node ? node->parent : nullptr;
    while (node) {
        Node *parent = node->parent;
        if ((IsTag(node, tag_b) || IsTag(node, tag_i)) && parent && parent->tag == node->tag) {
            Node *next = nullptr;
            DiscardContainer(node, &next);
            node = next ? next : NextOutside(parent, stop);
            continue;
        }
        node = node->firstChild ? node->firstChild : NextOutside(node, stop);
    }
}

// Not built yet: logical emphasis leaves the tree as it is.
void EmFromI(Node *) {}

// Children before their parent: a list whose only child is an item the parser inferred
// was only indenting; it becomes an implicit blockquote holding the item's content.
void List2BQ(Node *node)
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
            StripOnlyChild(node);
            node->tag = tag_blockquote;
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
void BQ2Div(Node *node)
{
    const Node *stop = node ? node->parent : nullptr;
    while (node) {
        if (IsTag(node, tag_blockquote) && node->implicit) {
            int levels = 1;
            while (HasOneChild(node) && IsTag(node->firstChild, tag_blockquote)) {
                StripOnlyChild(node);
                ++levels;
            }
            node->tag = tag_div;
            MemFree(node->name);
            node->name = wstrdup("div");
            char style[32];
            snprintf(style, sizeof style, "margin-left: %dem", 2 * levels);
            AddAttribute(node, "style", style);
        }
        node = node->firstChild ? node->firstChild : NextOutside(node, stop);
    }
}

// ---------------------------------------------------------------------------
// Word 2000 documents. Not built yet: nothing is recognised and nothing changes.

bool IsWord2000(Node *) { return false; }
void DropSections(Lexer *, Node *) {}
void CleanWord2000(Lexer *, Node *) {}

// ---------------------------------------------------------------------------
// Presentational markup to style. Not built yet: the tree stays as it is.

void CleanTree(Lexer *, Node *) {}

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
        if (IsTag(node, tag_head))
            head = node;
        else if (IsTag(node, tag_body))
            body = node;
    }
    if (!head || !body)
        return;

    for (Node *node = head->firstChild; node;) {
        Node *next = node->next;
        if (IsTag(node, tag_object)) {
            bool shown = false;
            for (Node *child = node->firstChild; child && !shown; child = child->next) {
                if (child->type == TextNode)
                    shown = !IsBlank(lexer, child);
                else
                    shown = !IsTag(child, tag_param);
            }
            if (shown) {
                RemoveNode(node);
                InsertNodeAtStart(body, node);
            }
        }
        node = next;
    }
}
