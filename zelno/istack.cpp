// istack.cpp - tree editing and the inline stack: linking, moving, coercing, trimming
// and discarding nodes, the tree's link check, and the stack of open inline elements
// that the tokenizer re-opens as implicit elements at the start of each block.
#include "zelno.h"

#include <cstring>

// Choices made here:
//  - CheckNodeIntegrity walks the tree without recursion and in linear time, and also
//    answers false for links the plain neighbour checks would let through: a child
//    reached from a parent's chain must point back at that parent, a first child must
//    have no previous sibling, and a node without children must have no last child.
//    With these rules a broken tree can never send the walk round in a circle.
//  - A pending token handed to InlineDup belongs to the lexer until GetToken gives it
//    out; FreeInlineStack frees it if the document ends before that.
//  - InsertedToken with its insertion point outside the stack writes "0-size istack!",
//    abandons the re-opening and hands out the pending token, if any.
//  - TrimInitialSpace moves the space out by reusing the text's own first byte (the
//    space being dropped): a new one-byte text node covers it, or the previous text is
//    extended over it when it ends right there. A previous text that ends the buffer
//    gets a space appended; one that lies elsewhere is copied to the end of the buffer
//    with a space behind it. No byte of the buffer is ever overwritten.
//  - InsertDocType frees a DOCTYPE it finds no html element for, or one that comes after
//    the document's own DOCTYPE; MoveToHead gives an
//    html element without a head a new implicit head as its first child, and frees
//    the node when there is no html element at all.

// ---------------------------------------------------------------------------
// The inline stack.

static bool IsTag(const Node *node, const TagDef *tag) { return node && tag && node->tag == tag; }

static uint ModelOf(const Node *node) { return node && node->tag ? node->tag->model : 0; }

// The entries of each tag are counted, so that the question costs the same however
// many fonts are open (a scan would cost each paragraph of a page with thousands of
// open fonts that many steps).
bool IsPushed(Lexer *lexer, Node *node)
{
    if (!node || !node->tag)
        return false;
    uint number = node->tag->number;
    return number < lexer->pushedCountsSize && lexer->pushedCounts[number] > 0;
}

static void CountPushed(Lexer *lexer, const TagDef *tag, int delta)
{
    uint number = tag->number;
    if (number >= lexer->pushedCountsSize) {
        uint size = number + 1; // room for every entry of the dictionary at once
        if (lexer->tags && lexer->tags->indexCount + 1 > size)
            size = lexer->tags->indexCount + 1;
        lexer->pushedCounts = (uint *)MemRealloc(lexer->pushedCounts, size * sizeof(uint));
        ClearMemory(lexer->pushedCounts + lexer->pushedCountsSize, (size - lexer->pushedCountsSize) * sizeof(uint));
        lexer->pushedCountsSize = size;
    }
    lexer->pushedCounts[number] += (uint)delta;
}

// Whether two attribute lists are the same names with the same values in the same
// order. Server sections in a value never count as the same.
static bool SameText(const char *a, const char *b)
{
    return a && b ? wstrcmp(a, b) == 0 : a == b;
}

static bool SameAttributes(const AttrValue *a, const AttrValue *b)
{
    for (; a && b; a = a->next, b = b->next) {
        if (a->aspNode || a->phpNode || b->aspNode || b->phpNode)
            return false;
        if (!SameText(a->name, b->name) || !SameText(a->value, b->value))
            return false;
    }
    return a == nullptr && b == nullptr;
}

// At most MaxIdentical entries of the current scope may have the same tag and the same
// attributes (only font can repeat at all): N identical fonts left open would otherwise
// be re-opened N at a time in each of N later blocks. Nested identical fonts look the
// same, so nothing visible is lost. A further one is not pushed, but counted on the top
// entry, so that its end tag takes that count down instead of popping an entry that is
// still open.
constexpr uint MaxIdentical = 3;

// So that counting them costs the same however many other entries there are, alike
// entries are chained (sameBelow) and an index keyed by the hash of tag and attributes
// holds the topmost entry of each chain: open addressing, at most half full, its slots
// kept once used (an emptied chain has top 0). Each document has its own.
struct AlikeSlot {
    uint key; // 0 for a free slot
    uint top; // 1 + index of the topmost entry of the chain, or 0
};

static void ResetAlike(Lexer *lexer)
{
    MemFree(lexer->alike);
    lexer->alike = nullptr;
    lexer->alikeSize = lexer->alikeUsed = 0;
}

// Names and values are taken eight bytes at a time, with one multiplication a word.
static uint AlikeKey(const TagDef *tag, const AttrValue *attrs)
{
    uint64_t h = 1469598103934665603ull ^ (uint64_t)(uintptr_t)tag;
    auto mix = [&](const char *s) {
        if (!s) {
            h = (h ^ 2) * 0xFF51AFD7ED558CCDull;
            return;
        }
        size_t n = strlen(s), i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            memcpy(&w, s + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        }
        uint64_t w = 0;
        for (unsigned shift = 0; i < n; ++i, shift += 8)
            w |= (uint64_t)(unsigned char)s[i] << shift;
        h = (h ^ w ^ ((uint64_t)n << 56)) * 0xFF51AFD7ED558CCDull;
    };
    for (const AttrValue *av = attrs; av; av = av->next) {
        if (av->aspNode || av->phpNode)
            return 0; // never alike
        mix(av->name);
        mix(av->value);
    }
    uint key = (uint)(h ^ (h >> 32));
    return key ? key : 1;
}

// The slot of the chain of entries alike with tag and attributes: the live one, or else
// one with the same key whose chain has emptied, or else the free slot where it would go.
static AlikeSlot *FindAlike(Lexer *lexer, uint key, const TagDef *tag, const AttrValue *attrs)
{
    uint mask = lexer->alikeSize - 1;
    AlikeSlot *reusable = nullptr;
    for (uint i = key & mask;; i = (i + 1) & mask) {
        AlikeSlot *slot = &lexer->alike[i];
        if (slot->key == 0)
            return reusable ? reusable : slot;
        if (slot->key != key)
            continue;
        if (slot->top == 0 || slot->top > lexer->inlineStackLength) {
            if (!reusable)
                reusable = slot;
            continue;
        }
        const InlineStackEntry &top = lexer->inlineStack[slot->top - 1];
        if (top.tag == tag && SameAttributes(top.attributes, attrs))
            return slot;
    }
}

static void GrowAlike(Lexer *lexer)
{
    uint size = lexer->alikeSize ? lexer->alikeSize * 2 : 64;
    AlikeSlot *table = (AlikeSlot *)MemAlloc(size * sizeof(AlikeSlot));
    for (uint i = 0; i < size; ++i)
        table[i] = AlikeSlot{0, 0};
    uint used = 0;
    for (uint i = 0; i < lexer->alikeSize; ++i) {
        if (lexer->alike[i].key == 0 || lexer->alike[i].top == 0)
            continue; // emptied chains are dropped
        uint j = lexer->alike[i].key & (size - 1);
        while (table[j].key != 0)
            j = (j + 1) & (size - 1);
        table[j] = lexer->alike[i];
        ++used;
    }
    MemFree(lexer->alike);
    lexer->alike = table;
    lexer->alikeSize = size;
    lexer->alikeUsed = used;
}

static bool HasIdenticalEntries(Lexer *lexer, Node *node, uint key)
{
    if (lexer->alikeSize == 0)
        return false;
    if (key == 0)
        return false;
    AlikeSlot *slot = FindAlike(lexer, key, node->tag, node->attributes);
    uint same = 0;
    for (uint at = slot->top; at > lexer->inlineStackBase; at = lexer->inlineStack[at - 1].sameBelow)
        if (++same == MaxIdentical)
            return true;
    return false;
}

// Enters the entry just pushed at the top in the chain of its alike entries; key is
// AlikeKey of its tag and attributes.
static void IndexEntry(Lexer *lexer, InlineStackEntry *entry, uint key)
{
    entry->sameBelow = 0;
    entry->key = key;
    if (entry->key == 0)
        return;
    if ((lexer->alikeUsed + 1) * 2 > lexer->alikeSize)
        GrowAlike(lexer);
    AlikeSlot *slot = FindAlike(lexer, entry->key, entry->tag, entry->attributes);
    if (slot->key == 0) {
        slot->key = entry->key;
        ++lexer->alikeUsed;
    }
    // (A top at or above the new entry is left from a stack of an earlier document.)
    entry->sameBelow = slot->top < lexer->inlineStackLength ? slot->top : 0;
    slot->top = lexer->inlineStackLength; // 1 + the entry's index
}

// Takes the top entry, about to be removed, out of its chain.
static void UnindexEntry(Lexer *lexer, InlineStackEntry *entry)
{
    if (entry->key == 0 || lexer->alikeSize == 0)
        return;
    AlikeSlot *slot = FindAlike(lexer, entry->key, entry->tag, entry->attributes);
    if (slot->top == lexer->inlineStackLength)
        slot->top = entry->sameBelow;
}

void PushInline(Lexer *lexer, Node *node)
{
    if (!node || node->implicit || !node->tag)
        return;
    uint model = node->tag->model;
    if (!(model & ModelInline) || (model & ModelObject))
        return;
    if (node->tag != lexer->tags->font && IsPushed(lexer, node))
        return;
    uint key = AlikeKey(node->tag, node->attributes);
    if (HasIdenticalEntries(lexer, node, key)) {
        ++lexer->inlineStack[lexer->inlineStackLength - 1].unpushed;
        return;
    }

    if (lexer->inlineStackLength >= lexer->inlineStackSize) {
        // The insertion point is a pointer into the array: carry it across the move.
        uint point = lexer->insertPoint ? (uint)(lexer->insertPoint - lexer->inlineStack) : 0;
        uint size = lexer->inlineStackSize ? lexer->inlineStackSize * 2 : 6 * 2;
        lexer->inlineStack = (InlineStackEntry *)MemRealloc(lexer->inlineStack,
                                                            size * sizeof(InlineStackEntry));
        lexer->inlineStackSize = size;
        if (lexer->insertPoint)
            lexer->insertPoint = lexer->inlineStack + point;
    }

    InlineStackEntry *entry = &lexer->inlineStack[lexer->inlineStackLength++];
    entry->tag = node->tag;
    entry->name = InternName(node->name);
    entry->attributes = DupAttrs(lexer, node->attributes);
    entry->unpushed = 0;
    IndexEntry(lexer, entry, key);
    CountPushed(lexer, entry->tag, 1);
}

// Removes the top entry; a pending re-opening that pointed at or above it is dropped.
// Unless whole is set, an element counted on the entry as not pushed goes first.
static void PopTop(Lexer *lexer, bool whole = false)
{
    if (lexer->inlineStackLength == 0)
        return;
    InlineStackEntry *top = &lexer->inlineStack[lexer->inlineStackLength - 1];
    if (top->unpushed > 0 && !whole) {
        --top->unpushed;
        return;
    }
    UnindexEntry(lexer, top);
    if (top->tag)
        CountPushed(lexer, top->tag, -1);
    InlineStackEntry *entry = &lexer->inlineStack[--lexer->inlineStackLength];
    MemFree(entry->name);
    entry->name = nullptr;
    for (AttrValue *av = entry->attributes; av;) {
        AttrValue *next = av->next;
        FreeNode(lexer, av->aspNode);
        FreeNode(lexer, av->phpNode);
        FreeAttribute(av);
        av = next;
    }
    entry->attributes = nullptr;
    entry->tag = nullptr;
    entry->unpushed = 0;
    if (lexer->insertPoint && lexer->insertPoint >= lexer->inlineStack + lexer->inlineStackLength)
        lexer->insertPoint = nullptr;
}

void PopInline(Lexer *lexer, Node *node)
{
    if (node) {
        uint model = ModelOf(node);
        if (!(model & ModelInline) || (model & ModelObject))
            return;
        if (node->tag == lexer->tags->a) {
            // An a closes everything opened inside it as well.
            while (lexer->inlineStackLength > 0) {
                bool wasAnchor = lexer->inlineStack[lexer->inlineStackLength - 1].tag == lexer->tags->a;
                PopTop(lexer, true);
                if (wasAnchor)
                    break;
            }
            return;
        }
    }
    PopTop(lexer);
}

// Re-opening every element left open in every later block would make N fonts (that all
// differ, so MaxIdentical does not hold them back) and N paragraphs cost N * N elements.
// Only the innermost MaxReopened entries of the scope are re-opened, as a browser bounds
// the depth of its tree; the outer ones stay open on the stack (their end tags still pop
// them) but are not copied into the block, and a warning names the innermost one left out.
// The innermost ones are kept because an end tag closes the innermost element: the
// element it closes in the block is then the one it pops from the stack.
static uint FirstReopened(const Lexer *lexer)
{
    uint first = lexer->inlineStackBase;
    if (lexer->inlineStackLength - first > MaxReopened)
        first = lexer->inlineStackLength - MaxReopened;
    return first;
}

int InlineDup(Lexer *lexer, Node *node)
{
    // A base above the length (entries of the enclosing scope were popped from inside
    // it) leaves nothing of this scope to re-open.
    if (lexer->inlineStackLength <= lexer->inlineStackBase)
        return 0;
    uint first = FirstReopened(lexer);
    int n = (int)(lexer->inlineStackLength - first);
    lexer->insertPoint = &lexer->inlineStack[first];
    lexer->inlineNode = node;
    return n;
}

void DeferDup(Lexer *lexer)
{
    lexer->insertPoint = nullptr;
    lexer->inlineNode = nullptr;
}

Node *InsertedToken(Lexer *lexer)
{
    if (!lexer->insertPoint) {
        Node *node = lexer->inlineNode;
        lexer->inlineNode = nullptr;
        return node;
    }

    InlineStackEntry *top = lexer->inlineStack + lexer->inlineStackLength;
    if (lexer->inlineStackLength == 0 || lexer->insertPoint < lexer->inlineStack ||
        lexer->insertPoint >= top) {
        zelno_out(lexer->errout, "0-size istack!\n");
        lexer->insertPoint = nullptr;
        Node *node = lexer->inlineNode;
        lexer->inlineNode = nullptr;
        return node;
    }

    // Without a token waiting behind them the copies are placed where reading stands.
    if (!lexer->inlineNode && lexer->input) {
        lexer->lines = (uint)lexer->input->curline;
        lexer->columns = (uint)lexer->input->curcol;
    }

    InlineStackEntry *entry = lexer->insertPoint;
    if (entry > lexer->inlineStack + lexer->inlineStackBase &&
        entry == lexer->inlineStack + FirstReopened(lexer)) {
        // The first copy of a re-opening that leaves out the entries below this one.
        Node left = Node{};
        left.type = StartTag;
        left.name = entry[-1].name;
        left.tag = entry[-1].tag;
        ReportWarning(lexer, nullptr, &left, NotReopened);
    }
    Node *node = NewNode();
    node->type = StartTag;
    node->implicit = true;
    node->textStart = lexer->textStart;
    node->textEnd = lexer->textEnd;
    node->name = InternName(entry->name);
    node->tag = entry->tag;
    node->attributes = DupAttrs(lexer, entry->attributes);

    if (entry + 1 < top)
        lexer->insertPoint = entry + 1;
    else
        lexer->insertPoint = nullptr;
    return node;
}

void FreeInlineStack(Lexer *lexer)
{
    while (lexer->inlineStackLength > 0)
        PopTop(lexer, true);
    MemFree(lexer->inlineStack);
    lexer->inlineStack = nullptr;
    lexer->inlineStackSize = 0;
    ResetAlike(lexer);
    MemFree(lexer->pushedCounts);
    lexer->pushedCounts = nullptr;
    lexer->pushedCountsSize = 0;
    lexer->inlineStackBase = 0;
    lexer->insertPoint = nullptr;
    FreeNode(lexer, lexer->inlineNode);
    lexer->inlineNode = nullptr;
}

// ---------------------------------------------------------------------------
// Tree links.

void InsertNodeAtStart(Node *element, Node *node)
{
    node->parent = element;
    node->prev = nullptr;
    node->next = element->firstChild;
    if (element->firstChild)
        element->firstChild->prev = node;
    else
        element->lastChild = node;
    element->firstChild = node;
}

void InsertNodeAtEnd(Node *element, Node *node)
{
    node->parent = element;
    node->next = nullptr;
    node->prev = element->lastChild;
    if (element->lastChild)
        element->lastChild->next = node;
    else
        element->firstChild = node;
    element->lastChild = node;
}

void InsertNodeAsParent(Node *element, Node *node)
{
    Node *parent = element->parent;
    node->parent = parent;
    node->prev = element->prev;
    node->next = element->next;
    if (node->prev)
        node->prev->next = node;
    else if (parent)
        parent->firstChild = node;
    if (node->next)
        node->next->prev = node;
    else if (parent)
        parent->lastChild = node;

    node->firstChild = element;
    node->lastChild = element;
    element->parent = node;
    element->prev = nullptr;
    element->next = nullptr;
}

void InsertNodeBeforeElement(Node *element, Node *node)
{
    Node *parent = element->parent;
    node->parent = parent;
    node->next = element;
    node->prev = element->prev;
    element->prev = node;
    if (node->prev)
        node->prev->next = node;
    else if (parent)
        parent->firstChild = node;
}

void InsertNodeAfterElement(Node *element, Node *node)
{
    Node *parent = element->parent;
    node->parent = parent;
    node->prev = element;
    node->next = element->next;
    element->next = node;
    if (node->next)
        node->next->prev = node;
    else if (parent)
        parent->lastChild = node;
}

Node *RemoveNode(Node *node)
{
    if (node->prev)
        node->prev->next = node->next;
    if (node->next)
        node->next->prev = node->prev;
    if (Node *parent = node->parent) {
        if (parent->firstChild == node)
            parent->firstChild = node->next;
        if (parent->lastChild == node)
            parent->lastChild = node->prev;
    }
    node->parent = nullptr;
    node->prev = nullptr;
    node->next = nullptr;
    return node;
}

Node *DiscardElement(Lexer *lexer, Node *element)
{
    if (!element)
        return nullptr;
    Node *next = element->next;
    RemoveNode(element);
    FreeNode(lexer, element);
    return next;
}

// The links between a node and its neighbours and parent, as seen from the node.
static bool LinksHold(const Node *node, const Node *parent)
{
    if (node->prev ? node->prev->next != node : parent && parent->firstChild != node)
        return false;
    if (node->next ? node->next->prev != node : parent && parent->lastChild != node)
        return false;
    return true;
}

// Whether node stands in parent's child chain. Every step first checks the backward
// link, so a chain that runs in a circle fails instead of being walked for ever.
static bool InChildChain(const Node *parent, const Node *node)
{
    const Node *child = parent->firstChild;
    if (child && child->prev)
        return false;
    for (; child; child = child->next) {
        if (child == node)
            return true;
        if (child->next && child->next->prev != child)
            return false;
    }
    return false;
}

// Whether following parent links from node ever comes back to a node already passed.
static bool AncestorsLoop(const Node *node)
{
    const Node *slow = node;
    const Node *fast = node;
    while (fast && fast->parent) {
        fast = fast->parent->parent;
        slow = slow->parent;
        if (fast == slow)
            return true;
    }
    return false;
}

// Documents nest far deeper than the call stack allows for a recursive check, so the
// walk is iterative: it goes down through first children and across through next
// siblings, and climbs back through parent links, each of which has been checked on
// the way down. Each node is visited once.
bool CheckNodeIntegrity(Node *top)
{
    if (!top)
        return true;
    if (AncestorsLoop(top))
        return false;
    if (!LinksHold(top, top->parent))
        return false;
    if (top->parent && !InChildChain(top->parent, top))
        return false;

    Node *node = top;
    for (;;) {
        if (Node *child = node->firstChild) {
            if (child->prev || child->parent != node || !LinksHold(child, node))
                return false;
            node = child;
            continue;
        }
        if (node->lastChild)
            return false;
        // Across to the next sibling, or up until there is one; never past top.
        for (;;) {
            if (node == top)
                return true;
            Node *parent = node->parent;
            if (Node *next = node->next) {
                // next->prev == node was checked with node.
                if (next->parent != parent || !LinksHold(next, parent))
                    return false;
                node = next;
                break;
            }
            node = parent;
        }
    }
}

// ---------------------------------------------------------------------------
// Tests.

bool IsNewNode(Node *node)
{
    if (!node || !node->tag)
        return true;
    return (node->tag->model & ModelNew) != 0;
}

bool IsBlank(Lexer *lexer, Node *node)
{
    if (!node || node->type != TextNode)
        return false;
    if (node->textEnd <= node->textStart)
        return true;
    return node->textEnd == node->textStart + 1 && lexer->buffer[node->textStart] == ' ';
}

// A plain walk up the ancestors: it costs the depth of the element when no ancestor
// has the tag. Nothing cheaper stays exact while others relink nodes and change tags
// directly, so code that asks for many tokens of a deeply nested document keeps its
// own count of the open elements (the parser does).
bool DescendantOf(Node *element, TagDef *tag)
{
    if (!element)
        return false;
    for (Node *parent = element->parent; parent; parent = parent->parent)
        if (parent->tag == tag)
            return true;
    return false;
}

bool CanPrune(Lexer *lexer, Node *element)
{
    if (element->type == TextNode)
        return true;
    if (element->firstChild)
        return false;
    if (IsTag(element, lexer->tags->a) && element->attributes)
        return false;
    if (IsTag(element, lexer->tags->p) && !lexer->opt.DropEmptyParas)
        return false;
    if (!element->tag)
        return false;
    if ((element->tag->model & ModelRow) || element->tag == lexer->tags->applet ||
        element->tag == lexer->tags->object || element->tag == lexer->tags->iframe)
        return false;
    if (GetAttrByName(element, "id") || GetAttrByName(element, "name"))
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Editing with effects.

void CoerceNode(Lexer *lexer, Node *node, TagDef *tag)
{
    // The message names the new element as a start tag; a stand-in node on the stack is
    // enough, since naming reads only the type and the name.
    Node replacement = Node{};
    replacement.type = StartTag;
    replacement.name = tag->name;
    replacement.tag = tag;
    ReportWarning(lexer, node, &replacement, ReplacingElement);

    node->coercedFrom = node->tag;
    node->tag = tag;
    node->type = StartTag;
    node->implicit = true;
    MemFree(node->name);
    node->name = wstrdup(tag->name);
}

Node *TrimEmptyElement(Lexer *lexer, Node *element)
{
    if (CanPrune(lexer, element)) {
        if (element->type != TextNode)
            ReportWarning(lexer, element, nullptr, TrimmingEmpty);
        return DiscardElement(lexer, element);
    }
    if (IsTag(element, lexer->tags->p) && !element->firstChild) {
        // A paragraph that must stay although empty is written as two line breaks.
        CoerceNode(lexer, element, lexer->tags->br);
        FreeAttrs(lexer, element);
        Node *br = InferredTag(lexer, "br");
        InsertNodeAfterElement(element, br);
        return br;
    }
    return element;
}

void BadForm(Lexer *lexer)
{
    lexer->badForm = 1;
    ++lexer->errors;
}

void TrimSpaces(Lexer *lexer, Node *element)
{
    Node *text = element->firstChild;
    if (text && text->type == TextNode && !IsTag(element, lexer->tags->pre))
        TrimInitialSpace(lexer, element, text);
    text = element->lastChild;
    if (text && text->type == TextNode)
        TrimTrailingSpace(lexer, element, text);
}

static bool MovesSpaceOut(const Node *element)
{
    uint model = ModelOf(element);
    return (model & ModelInline) && !(model & ModelField);
}

void TrimInitialSpace(Lexer *lexer, Node *element, Node *text)
{
    if (text->type != TextNode || text->textEnd <= text->textStart ||
        lexer->buffer[text->textStart] != ' ')
        return;

    uint space = text->textStart; // the byte that moves out
    if (MovesSpaceOut(element) && element->parent && element->parent->firstChild != element &&
        element->prev) {
        Node *prev = element->prev;
        if (prev->type == TextNode) {
            bool endsInSpace =
                prev->textEnd > prev->textStart && lexer->buffer[prev->textEnd - 1] == ' ';
            if (!endsInSpace) {
                if (prev->textEnd == space) {
                    prev->textEnd = space + 1; // the text ends where the space lies
                } else if (prev->textEnd == lexer->bufferLength) {
                    AddByte(lexer, ' '); // the text ends the buffer
                    prev->textEnd = lexer->bufferLength;
                } else {
                    // The previous text lies elsewhere: rewrite it at the end of the
                    // buffer followed by the space.
                    uint start = lexer->bufferLength;
                    for (uint i = prev->textStart; i < prev->textEnd; ++i)
                        AddByte(lexer, lexer->buffer[i]);
                    AddByte(lexer, ' ');
                    prev->textStart = start;
                    prev->textEnd = lexer->bufferLength;
                }
            }
        } else {
            Node *node = NewNode();
            node->textStart = space;
            node->textEnd = space + 1;
            InsertNodeBeforeElement(element, node);
        }
        if (element->textStart == space)
            element->textStart = space + 1;
    }
    text->textStart = space + 1;
}

void TrimTrailingSpace(Lexer *lexer, Node *element, Node *text)
{
    if (text->type != TextNode || text->textEnd <= text->textStart)
        return;

    const unsigned char *buf = lexer->buffer;
    uint length = text->textEnd - text->textStart;
    bool endsInNbsp =
        length >= 2 && buf[text->textEnd - 2] == 0xC2 && buf[text->textEnd - 1] == 0xA0;

    if (endsInNbsp && (IsTag(element, lexer->tags->td) || IsTag(element, lexer->tags->th))) {
        // A cell keeps a lone non-breaking space, so that it does not print empty.
        if (length > 2)
            text->textEnd -= 2;
        return;
    }

    if (buf[text->textEnd - 1] == ' ' || endsInNbsp) {
        text->textEnd -= endsInNbsp ? 2 : 1;
        if (MovesSpaceOut(element))
            lexer->insertSpace = true;
    }

    if (text->textEnd == text->textStart)
        TrimEmptyElement(lexer, text);
}

// Copies buffer bytes by offset, since the buffer may move while it grows.
static void AddBufferRange(Lexer *lexer, uint start, uint end)
{
    for (uint i = start; i < end; ++i)
        AddByte(lexer, lexer->buffer[i]);
}

static void AddBytes(Lexer *lexer, const char *s)
{
    for (; *s; ++s)
        AddByte(lexer, (unsigned char)*s);
}

Node *EscapeTag(Lexer *lexer, Node *element)
{
    Node *node = NewNode();
    node->textStart = lexer->bufferLength;
    AddByte(lexer, '<');
    if (element->type == EndTag)
        AddByte(lexer, '/');
    if (element->name)
        AddBytes(lexer, element->name);
    else if (element->type == DocTypeNode) {
        AddBytes(lexer, "!DOCTYPE ");
        AddBufferRange(lexer, element->textStart, element->textEnd);
    }
    if (element->type == StartEndTag)
        AddByte(lexer, '/');
    AddByte(lexer, '>');
    node->textEnd = lexer->bufferLength;
    return node;
}

bool InsertMisc(Node *element, Node *node)
{
    switch (node->type) {
    case CommentNode:
    case ProcInsNode:
    case CDATANode:
    case SectionNode:
    case AspNode:
    case JsteNode:
    case PhpNode:
    case XmlDeclNode:
        InsertNodeAtEnd(element, node);
        return true;
    default:
        return false;
    }
}

void ParseTag(Lexer *lexer, Node *node, uint mode)
{
    if (!node->tag)
        return;
    uint model = node->tag->model;
    if (model & ModelEmpty)
        lexer->wasWhite = false;
    else if (!(model & ModelInline))
        lexer->insertSpace = false;
    if (node->tag->parser && node->type != StartEndTag)
        node->tag->parser(lexer, node, mode);
}

// Every element the parser works on lies inside the document's html element, which the
// parser keeps at hand; walking up from a deeply nested element to find it would make a
// deep document quadratic.
static Node *EnclosingHtml(Lexer *lexer, Node *element)
{
    if (lexer->documentHtml)
        return lexer->documentHtml;
    while (element && !IsTag(element, lexer->tags->html))
        element = element->parent;
    return element;
}

// A document has one DOCTYPE: one found after elements goes before the html element
// unless the document already has its DOCTYPE there.
void InsertDocType(Lexer *lexer, Node *element, Node *doctype)
{
    ReportWarning(lexer, element, doctype, DoctypeAfterElements);
    Node *html = EnclosingHtml(lexer, element);
    bool held = false;
    for (Node *before = html ? html->prev : nullptr; before && !held; before = before->prev)
        held = before->type == DocTypeNode;
    if (html && !held)
        InsertNodeBeforeElement(html, doctype);
    else
        FreeNode(lexer, doctype);
}

void MoveToHead(Lexer *lexer, Node *element, Node *node)
{
    RemoveNode(node);
    if (node->type != StartTag && node->type != StartEndTag) {
        ReportWarning(lexer, element, node, DiscardingUnexpected);
        FreeNode(lexer, node);
        return;
    }

    ReportWarning(lexer, element, node, NotAllowedIn);
    Node *html = EnclosingHtml(lexer, element);
    if (!html) {
        FreeNode(lexer, node);
        return;
    }
    Node *head = html->firstChild;
    while (head && !IsTag(head, lexer->tags->head))
        head = head->next;
    if (!head) {
        head = InferredTag(lexer, "head");
        InsertNodeAtStart(html, head);
    }
    InsertNodeAtEnd(head, node);
    if (node->tag && node->tag->parser)
        ParseTag(lexer, node, LexSkipSpace);
}
