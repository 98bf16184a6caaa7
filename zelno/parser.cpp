// parser.cpp - building the document tree from the token stream: the document skeleton
// (html, head, body, framesets), block and inline content, lists and tables, and
// preformatted text and form controls. The element parsers are reached through ParseTag.
#include "zelno.h"

#include <cstdint>
#include <cstring>


// ---------------------------------------------------------------------------
// The open-element path.
//
// Many rules ask whether some ancestor of the element being parsed has a given tag (an
// end tag that closes an enclosing element, a p inside a dt, an a inside an a, a form
// inside a form). Walking up the tree for each such token would make a deeply nested
// document quadratic, so the element parsers keep the tree ancestry of the element they
// are parsing as a path of entries, with a count per tag of the entries on the path.
// "Some proper ancestor has tag T" is then a look-up of T's count, less one when the
// element itself has T.
//
// Every element parser opens an ElementScope on entry. Normally the element is a child
// of the element one level up the path and its entry is simply pushed. When it is not
// (content moved out in front of a table is parsed as a sibling of the table, a center
// met in a dl beside the dl, a noframes of the frameset after the frameset was parsed),
// its nearest ancestor found among the few entries nearest the top decides: the entries
// above that ancestor are hidden from the counts for as long as the element is parsed,
// and the ancestors below it are entered. An element with no such ancestor (a head
// element met deep inside the body and parsed in the head) is parsed "detached": its
// questions walk the tree, which is shallow there, and so do those of its content.
// When a parser goes on in another node (a heading split by hr, div or center, a dt
// split by hr, a dl continued after a center) it updates its own entry.
//
// The same scopes count the depth of element parsers. The parsers recurse once per
// nesting level, so a document nested deeper than MaxParserDepth is not parsed further:
// the scope that would pass the limit refuses its element, ParserDepthExceeded is set,
// and every parser returns at its next token without reading on or reporting anything
// more. The tree built so far stays consistent; the driver refuses such a document.

struct PathEntry {
    Node *node;
    TagDef *tag;    // the node's tag when it was entered (the node may be freed meanwhile)
    uint hiddenBy;  // 0 when counted, else the depth of the scope that hid it
};

namespace {


constexpr uint NearEntries = 8; // how far down the path a moved element's parent is sought

void CountTag(Lexer *lexer, TagDef *tag, bool add)
{
    if (!tag)
        return;
    if (add)
        ++lexer->openCounts[tag->number];
    else
        --lexer->openCounts[tag->number];
}

uint OpenCount(Lexer *lexer, const TagDef *tag) { return tag ? lexer->openCounts[tag->number] : 0; }

void GrowPath(Lexer *lexer, uint needed)
{
    if (needed <= lexer->pathSize)
        return;
    uint size = lexer->pathSize ? lexer->pathSize : 64;
    while (size < needed)
        size *= 2;
    lexer->path = (PathEntry *)MemRealloc(lexer->path, size * sizeof(PathEntry));
    lexer->pathSize = size;
}

void PushPath(Lexer *lexer, Node *node)
{
    GrowPath(lexer, lexer->pathLength + 1);
    lexer->path[lexer->pathLength++] = PathEntry{node, node->tag, 0};
    CountTag(lexer, node->tag, true);
}

void ResetPath(Lexer *lexer)
{
    // The counts go back to zero with the entries still counted.
    for (uint i = 0; i < lexer->pathLength; ++i)
        if (!lexer->path[i].hiddenBy)
            CountTag(lexer, lexer->path[i].tag, false);
    MemFree(lexer->path);
    lexer->path = nullptr;
    lexer->pathLength = lexer->pathSize = 0;
    lexer->parserDepth = 0;
    lexer->detached = false;
}

// Whether some proper ancestor of the element being parsed has the tag. Unknown tags
// (null) never match: the root is no element.
bool AncestorHas(Lexer *lexer, const Node *element, TagDef *tag)
{
    if (!tag)
        return false;
    if (lexer->detached) {
        for (const Node *p = element->parent; p; p = p->parent)
            if (p->tag == tag)
                return true;
        return false;
    }
    uint n = OpenCount(lexer, tag);
    if (lexer->pathLength > 0 && lexer->path[lexer->pathLength - 1].tag == tag)
        --n;
    return n > 0;
}

// Whether the element being parsed or one of its ancestors has the tag.
bool InsideOrIs(Lexer *lexer, const Node *element, TagDef *tag)
{
    return tag && (element->tag == tag || AncestorHas(lexer, element, tag));
}

// A node on the path changed its tag (an implicit td turned into a th).
void RetagPath(Lexer *lexer, Node *node)
{
    if (lexer->detached)
        return;
    for (uint i = lexer->pathLength; i-- > 0;)
        if (lexer->path[i].node == node) {
            if (!lexer->path[i].hiddenBy) {
                CountTag(lexer, lexer->path[i].tag, false);
                CountTag(lexer, node->tag, true);
            }
            lexer->path[i].tag = node->tag;
            return;
        }
}

// Whether the most recently finished element parser removed its element for being
// empty (read by the dl parser after a center).

class ElementScope {
public:
    bool refused = false;
    bool pruned = false; // the element was removed for being empty when it closed

    ElementScope(Lexer *lexer, Node *element) : lexer(lexer)
    {
        depth = ++lexer->parserDepth;
        wasDetached = lexer->detached;
        if (depth > MaxParserDepth || lexer->parserDepthExceeded) {
            lexer->parserDepthExceeded = true;
            refused = true;
            return;
        }
        base = hideFrom = lexer->pathLength;
        Node *parent = element->parent;
        if (lexer->pathLength > 0 && parent && lexer->path[lexer->pathLength - 1].node == parent) {
            PushPath(lexer, element);
            lexer->detached = false;
            return;
        }

        // The nearest ancestor of the element that stands near the top of the path;
        // the ancestors below it are entered, the entries above it hidden.
        Node *chain[NearEntries];
        uint links = 0;
        for (Node *a = parent; a && links < NearEntries; a = a->parent) {
            uint seen = 0;
            for (uint i = lexer->pathLength; i-- > 0 && seen < NearEntries;) {
                if (lexer->path[i].hiddenBy)
                    continue;
                ++seen;
                if (lexer->path[i].node == a) {
                    Hide(i + 1);
                    while (links > 0)
                        PushPath(lexer, chain[--links]);
                    PushPath(lexer, element);
                    lexer->detached = false;
                    return;
                }
            }
            chain[links++] = a;
        }

        if (lexer->pathLength == 0) { // the first element parser: the path starts here
            uint n = 0;
            for (Node *p = parent; p; p = p->parent)
                ++n;
            GrowPath(lexer, n + 1);
            uint i = n;
            for (Node *p = parent; p; p = p->parent) {
                lexer->path[--i] = PathEntry{p, p->tag, 0};
                CountTag(lexer, p->tag, true);
            }
            lexer->pathLength = n;
            PushPath(lexer, element);
            lexer->detached = false;
            return;
        }
        lexer->detached = ownDetached = true;
    }

    ~ElementScope()
    {
        if (!refused && !ownDetached) {
            while (lexer->pathLength > base) {
                --lexer->pathLength;
                if (!lexer->path[lexer->pathLength].hiddenBy)
                    CountTag(lexer, lexer->path[lexer->pathLength].tag, false);
            }
            for (uint i = hideFrom; i < base; ++i)
                if (lexer->path[i].hiddenBy == depth) {
                    lexer->path[i].hiddenBy = 0;
                    CountTag(lexer, lexer->path[i].tag, true);
                }
        }
        lexer->detached = wasDetached;
        --lexer->parserDepth;
        lexer->lastElementPruned = pruned;
    }

    ElementScope(const ElementScope &) = delete;
    ElementScope &operator=(const ElementScope &) = delete;

    // Removes the element if it is empty (TrimEmptyElement), noting whether it went.
    void Prune(Lexer *lexer, Node *element)
    {
        pruned = CanPrune(lexer, element);
        TrimEmptyElement(lexer, element);
    }

    // The parser goes on in another node that stands where the element stood.
    void Replace(Node *node)
    {
        if (ownDetached)
            return;
        PathEntry &top = lexer->path[lexer->pathLength - 1];
        CountTag(lexer, top.tag, false);
        top = PathEntry{node, node->tag, 0};
        CountTag(lexer, node->tag, true);
    }

    // The parser goes on in node, a child of wrapper, which stands where the element stood.
    void Wrap(Node *wrapper, Node *node)
    {
        if (ownDetached)
            return;
        Replace(wrapper);
        PushPath(lexer, node);
    }

private:
    Lexer *lexer;
    uint depth = 0;
    bool wasDetached = false; // the enclosing scope's state, given back on exit
    bool ownDetached = false;
    uint base = 0;
    uint hideFrom = 0;

    void Hide(uint from)
    {
        hideFrom = from;
        for (uint i = from; i < base; ++i)
            if (!lexer->path[i].hiddenBy) {
                lexer->path[i].hiddenBy = depth;
                CountTag(lexer, lexer->path[i].tag, false);
            }
    }
};

// ---------------------------------------------------------------------------
// Small helpers.

inline bool IsStartish(const Node *node)
{
    return node->type == StartTag || node->type == StartEndTag;
}

inline uint ModelOf(const Node *node) { return node->tag ? node->tag->model : 0; }

inline bool HasOptEnd(const Node *element) { return (ModelOf(element) & ModelOptEnd) != 0; }

inline bool IsEndOf(const Node *node, const Node *element)
{
    return node->type == EndTag && node->tag && node->tag == element->tag;
}

// Every token read afresh (not a token given back and handed out again) is counted.

// The next token, or none once the document has been found too deep.
Node *NextToken(Lexer *lexer, uint mode)
{
    if (lexer->parserDepthExceeded)
        return nullptr;
    Node *pending = lexer->pushed ? lexer->token : nullptr;
    Node *node = GetToken(lexer, mode);
    if (node != pending)
        ++lexer->tokensRead;
    return node;
}

// Progress of inferred elements. A parser that meets a token it cannot take often gives
// it back and infers the element that would take it (an li for text in a list). When a
// user declaration has made that element empty, or given it a parser that hands such a
// token back, the token would come straight back and the same element be inferred for
// ever. So each parser notes the token it infers an element for, and when that very
// token comes back to it with nothing read since, it places the token as it stands
// (PlaceAsItStands) instead of inferring the element again.
// The same holds across parsers: when a declaration makes two parsers infer each other for
// one token (a tr declared a block infers a table for a td, which infers a tr again), every
// new parser would meet the token afresh and the nesting would grow without end. A token
// for which elements were inferred MaxInferenceChain times with nothing read since is
// placed as it stands too; real chains are short (a td in a block: table, then tr).
constexpr int MaxInferenceChain = 8;

struct Inference {
    Lexer *lexer;
    Node *token = nullptr;
    uint64_t at = 0;

    void Note(Node *node)
    {
        token = node;
        at = lexer->tokensRead;
        if (node == lexer->chainToken && lexer->chainAt == lexer->tokensRead) {
            ++lexer->chainLength;
        } else {
            lexer->chainToken = node;
            lexer->chainAt = lexer->tokensRead;
            lexer->chainLength = 1;
        }
    }
    bool Stuck(const Node *node) const
    {
        if (node == token && at == lexer->tokensRead)
            return true;
        return node == lexer->chainToken && lexer->chainAt == lexer->tokensRead && lexer->chainLength >= MaxInferenceChain;
    }
};

void Discard(Lexer *lexer, Node *element, Node *node)
{
    ReportWarning(lexer, element, node, DiscardingUnexpected);
    FreeNode(lexer, node);
}

// A token the element inferred for it did not take goes into the element being parsed
// as it is: text as text, a start tag as an element parsed in place; anything else is
// dropped.
void PlaceAsItStands(Lexer *lexer, Node *element, Node *node, uint mode)
{
    if (node->type == TextNode) {
        InsertNodeAtEnd(element, node);
    } else if (IsStartish(node) && node->tag) {
        InsertNodeAtEnd(element, node);
        ParseTag(lexer, node, mode);
    } else {
        Discard(lexer, element, node);
    }
}

// A p end tag that closes nothing becomes a br; the br the caller makes next completes
// the pair a stray "</p>" leaves behind.
void StrayParaToBreak(Lexer *lexer, Node *element, Node *node, bool trim)
{
    CoerceNode(lexer, node, lexer->tags->br);
    FreeAttrs(lexer, node);
    if (trim)
        TrimSpaces(lexer, element);
    InsertNodeAtEnd(element, node);
}

void Rename(Node *node, TagDef *tag, const char *name)
{
    node->tag = tag;
    MemFree(node->name);
    node->name = wstrdup(name);
}

// Moves an element met in a table (or row, or row group) out in front of the table,
// where it is parsed with the table parts' end tags closing it.
void Exile(Lexer *lexer, Node *container, Node *node)
{
    MoveBeforeTable(lexer, container, node);
    ReportWarning(lexer, container, node, NotAllowedIn);
    if (!node->parent) { // no enclosing table: nowhere to go
        FreeNode(lexer, node);
        return;
    }
    if (node->type != TextNode) {
        bool saved = lexer->exiled;
        lexer->exiled = true;
        ParseTag(lexer, node, LexSkipSpace);
        lexer->exiled = saved;
    }
}

void PopToBase(Lexer *lexer)
{
    while (lexer->inlineStackLength > lexer->inlineStackBase)
        PopInline(lexer, nullptr);
}

} // namespace

// ---------------------------------------------------------------------------
// Document, head and body.

Node *ParseDocument(Lexer *lexer)
{
    lexer->parserDepthExceeded = false;
    ResetPath(lexer);

    Node *root = NewNode();
    root->type = RootNode;
    bool doctypeSeen = false;

    // A CDATA section before the html element is content, as text is, and would stand
    // outside every element in XHTML output: it goes to the start of the body.
    std::vector<Node *> early;
    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (node->type == CDATANode) {
            early.push_back(node);
            continue;
        }
        if (InsertMisc(root, node))
            continue;
        if (node->type == DocTypeNode) {
            if (!doctypeSeen) {
                InsertNodeAtEnd(root, node);
                doctypeSeen = true;
            } else {
                Discard(lexer, nullptr, node);
            }
            continue;
        }
        if (node->type == EndTag) {
            Discard(lexer, nullptr, node);
            continue;
        }
        Node *html;
        if (node->type == StartTag && node->tag == lexer->tags->html) {
            html = node;
        } else {
            UngetToken(lexer);
            html = InferredTag(lexer, "html");
        }
        InsertNodeAtEnd(root, html);
        ParseHTML(lexer, html, LexSkipSpace);
        break;
    }
    Node *body = early.empty() ? nullptr : FindBody(lexer, root);
    for (size_t i = early.size(); i-- > 0;) {
        if (body)
            InsertNodeAtStart(body, early[i]);
        else
            FreeNode(lexer, early[i]);
    }

    if (lexer->parserDepthExceeded) {
        // Re-opened elements may still be waiting for the token they stand before.
        if (lexer->inlineNode && !(lexer->pushed && lexer->token == lexer->inlineNode))
            FreeNode(lexer, lexer->inlineNode);
        lexer->inlineNode = nullptr;
        lexer->insertPoint = nullptr;
    }
    ResetPath(lexer);
    lexer->documentHtml = nullptr;
    return root;
}

// The body parser reads to the end of the document. A body that a user declaration has
// made empty, inline or block gives back what it does not take: the rest of the document
// then goes into the html element as it stands rather than being lost.
static void TakeRest(Lexer *lexer, Node *html, uint mode)
{
    while (Node *node = NextToken(lexer, mode)) {
        if (!InsertMisc(html, node))
            PlaceAsItStands(lexer, html, node, mode);
    }
}

void ParseHTML(Lexer *lexer, Node *html, uint mode)
{
    ElementScope scope(lexer, html);
    if (scope.refused)
        return;
    lexer->opt.XmlTags = 0;
    lexer->seenBodyEndTag = 0;
    lexer->documentHtml = html;

    Node *node;
    Node *head = nullptr;
    while (!head) {
        node = NextToken(lexer, LexSkipSpace);
        if (!node) {
            if (lexer->parserDepthExceeded)
                return;
            head = InferredTag(lexer, "head");
        } else if (node->tag == lexer->tags->html && node->type == EndTag) {
            Discard(lexer, html, node);
        } else if (InsertMisc(html, node)) {
        } else if (node->tag == lexer->tags->head && node->type != EndTag) {
            head = node;
        } else { // ("</head>" first ends the head inferred here)
            UngetToken(lexer);
            head = InferredTag(lexer, "head");
        }
    }
    InsertNodeAtEnd(html, head);
    ParseHead(lexer, head, mode);

    Node *frameset = nullptr;
    Node *noframes = nullptr;
    Inference inferred{lexer};
    for (;;) {
        node = NextToken(lexer, LexSkipSpace);
        if (!node) {
            if (lexer->parserDepthExceeded)
                return;
            if (!frameset) {
                Node *body = InferredTag(lexer, "body");
                InsertNodeAtEnd(html, body);
                ParseTag(lexer, body, mode);
            }
            return;
        }

        if (node->tag == lexer->tags->html) {
            if (node->type != StartTag && !frameset)
                ReportWarning(lexer, html, node, DiscardingUnexpected);
            FreeNode(lexer, node);
            continue;
        }
        if (InsertMisc(html, node))
            continue;

        if (node->tag == lexer->tags->body) {
            if (node->type == EndTag) {
                Discard(lexer, html, node);
                continue;
            }
            node->type = StartTag; // "<body/>" still holds the rest of the document
            if (frameset && inferred.Stuck(node)) {
                PlaceAsItStands(lexer, frameset, node, mode);
                continue;
            }
            if (frameset) {
                UngetToken(lexer);
                inferred.Note(node);
                if (!noframes) {
                    noframes = InferredTag(lexer, "noframes");
                    InsertNodeAtEnd(frameset, noframes);
                    ReportWarning(lexer, html, noframes, InsertingImplicit);
                }
                ParseTag(lexer, noframes, mode);
                continue;
            }
            InsertNodeAtEnd(html, node);
            ParseTag(lexer, node, mode);
            TakeRest(lexer, html, mode);
            return;
        }

        if (node->tag == lexer->tags->frameset) {
            if (node->type == EndTag) {
                Discard(lexer, html, node);
                continue;
            }
            if (frameset)
                ReportError(lexer, html, node, RepeatedFrameset);
            else
                frameset = node;
            InsertNodeAtEnd(html, node);
            ParseTag(lexer, node, mode);
            for (Node *child = frameset->firstChild; child; child = child->next)
                if (child->tag == lexer->tags->noframes)
                    noframes = child;
            continue;
        }

        if (node->tag == lexer->tags->noframes) {
            if (node->type == EndTag) {
                Discard(lexer, html, node);
                continue;
            }
            if (!frameset) {
                Discard(lexer, html, node);
                Node *body = InferredTag(lexer, "body");
                InsertNodeAtEnd(html, body);
                ParseTag(lexer, body, mode);
                TakeRest(lexer, html, mode);
                return;
            }
            if (!noframes) {
                noframes = node;
                noframes->type = StartTag;
                InsertNodeAtEnd(frameset, noframes);
            } else {
                FreeNode(lexer, node);
            }
            ParseTag(lexer, noframes, mode);
            continue;
        }

        if (IsStartish(node) && (ModelOf(node) & ModelHead)) {
            MoveToHead(lexer, html, node);
            continue;
        }
        // Any frame tag beside a frameset is dropped: the noframes parser gives frame
        // tags back, so taking a "</frame>" for noframes content would go round forever.
        if (node->tag == lexer->tags->frame && frameset) {
            Discard(lexer, html, node);
            continue;
        }

        if (frameset && inferred.Stuck(node)) {
            PlaceAsItStands(lexer, frameset, node, mode);
            continue;
        }
        UngetToken(lexer);
        inferred.Note(node);
        if (frameset) {
            if (!noframes) {
                noframes = InferredTag(lexer, "noframes");
                InsertNodeAtEnd(frameset, noframes);
            } else {
                ReportWarning(lexer, html, node, NotInsideNoframes);
            }
            ParseTag(lexer, noframes, mode);
            continue;
        }
        Node *body = InferredTag(lexer, "body");
        InsertNodeAtEnd(html, body);
        ParseTag(lexer, body, mode);
        TakeRest(lexer, html, mode);
        return;
    }
}

void ParseHead(Lexer *lexer, Node *head, uint)
{
    ElementScope scope(lexer, head);
    if (scope.refused)
        return;
    int titles = 0, bases = 0;

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, head)) {
            head->closed = true;
            FreeNode(lexer, node);
            break;
        }
        if (node->type == TextNode) {
            UngetToken(lexer);
            break;
        }
        if (InsertMisc(head, node))
            continue;
        if (node->type == DocTypeNode) {
            InsertDocType(lexer, head, node);
            continue;
        }
        if (!node->tag) {
            Discard(lexer, head, node);
            continue;
        }
        if (!(node->tag->model & ModelHead)) {
            UngetToken(lexer);
            break;
        }
        if (IsStartish(node)) {
            if ((node->tag == lexer->tags->title && titles++ > 0) || (node->tag == lexer->tags->base && bases++ > 0))
                ReportWarning(lexer, head, node, TooManyElements);
            InsertNodeAtEnd(head, node);
            ParseTag(lexer, node, LexSkipSpace);
            continue;
        }
        Discard(lexer, head, node);
    }
    if (lexer->parserDepthExceeded)
        return;

    if (titles == 0) {
        if (!lexer->opt.BodyOnly)
            ReportWarning(lexer, head, nullptr, MissingTitle);
        InsertNodeAtEnd(head, InferredTag(lexer, "title"));
    }
}

void ParseTitle(Lexer *lexer, Node *title, uint)
{
    ElementScope scope(lexer, title);
    if (scope.refused)
        return;

    Node *node;
    while ((node = NextToken(lexer, LexMixed)) != nullptr) {
        if (node->tag == title->tag && node->type == StartTag) {
            ReportWarning(lexer, title, node, ProbablyEndTag);
            node->type = EndTag;
            UngetToken(lexer);
            continue;
        }
        if (IsEndOf(node, title)) {
            FreeNode(lexer, node);
            title->closed = true;
            TrimSpaces(lexer, title);
            return;
        }
        if (node->type == TextNode) {
            if (!title->firstChild)
                TrimInitialSpace(lexer, title, node);
            if (node->textStart < node->textEnd)
                InsertNodeAtEnd(title, node);
            else
                FreeNode(lexer, node);
            continue;
        }
        if (InsertMisc(title, node))
            continue;
        if (node->tag) {
            ReportWarning(lexer, title, node, MissingEndTagBefore);
            UngetToken(lexer);
            TrimSpaces(lexer, title);
            return;
        }
        Discard(lexer, title, node);
    }
    if (!lexer->parserDepthExceeded)
        ReportWarning(lexer, title, nullptr, MissingEndTag);
}

// Whether the text holds a character that the output encoding cannot write.
static bool HoldsUnwritable(Lexer *lexer, const Node *text)
{
    const unsigned char *buf = lexer->buffer;
    for (uint i = text->textStart; i < text->textEnd; ++i) {
        // Scripts are long and mostly ASCII: eight bytes at a time up to the next that is not.
        while (i + 8 <= text->textEnd) {
            uint64_t w;
            memcpy(&w, buf + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= text->textEnd)
            break;
        if (buf[i] < 0x80)
            continue;
        uint c;
        i += (uint)GetUTF8(buf + i, &c);
        if (!DocumentCanWrite(lexer->input, lexer->opt.outCharEncoding, c))
            return true;
    }
    return false;
}

void ParseScript(Lexer *lexer, Node *element, uint)
{
    ElementScope scope(lexer, element);
    if (scope.refused)
        return;
    Node *text = GetCDATA(lexer, element);
    if (text) {
        InsertNodeAtEnd(element, text);
        // The printer writes such a character as an escape of the script language, which
        // means the character only to JavaScript and JSON; a style's CSS escape and a
        // template's reference are exact and go without a word.
        if (element->tag == lexer->tags->script && !ScriptHoldsMarkup(element) &&
            HoldsUnwritable(lexer, text))
            ReportWarning(lexer, element, nullptr, UnwritableInScript);
    }
}

bool IsJavaScript(Node *node)
{
    if (!node->attributes)
        return true;
    for (AttrValue *av = node->attributes; av; av = av->next)
        if (av->name && av->value &&
            (wstrcasecmp(av->name, "language") == 0 || wstrcasecmp(av->name, "type") == 0) &&
            wsubstr(av->value, "javascript"))
            return true;
    return false;
}

// The attributes of a body start tag met inside an implicit body go to that body; an id
// registered for the dropped tag is registered for the body instead.
static void TakeBodyAttributes(Lexer *lexer, Node *body, Node *tag)
{
    for (AttrValue *av = tag->attributes; av; av = av->next)
        if (av->name && av->value && wstrcasecmp(av->name, "id") == 0 &&
            GetNodeByAnchor(lexer, av->value) == tag) {
            RemoveAnchorByNode(lexer, tag);
            AddAnchor(lexer, av->value, body);
        }
    body->attributes = tag->attributes;
    tag->attributes = nullptr;
}

void ParseBody(Lexer *lexer, Node *body, uint)
{
    ElementScope scope(lexer, body);
    if (scope.refused)
        return;
    if (body->parent)
        BumpObject(lexer, body->parent);
    Inference inferred{lexer};

    uint mode = LexSkipSpace;
    bool armed = true; // the first text or inline element may re-open the inline stack
    bool inNoframes = body->parent && body->parent->tag == lexer->tags->noframes;

    Node *node;
    while ((node = NextToken(lexer, mode)) != nullptr) {
        if (IsEndOf(node, body)) {
            body->closed = true;
            TrimSpaces(lexer, body);
            FreeNode(lexer, node);
            lexer->seenBodyEndTag = 1;
            mode = LexSkipSpace;
            if (inNoframes)
                return;
            continue;
        }
        if (node->tag == lexer->tags->noframes) {
            if (node->type == StartTag) {
                InsertNodeAtEnd(body, node);
                ParseBlock(lexer, node, mode);
                continue;
            }
            if (node->type == EndTag && inNoframes) {
                TrimSpaces(lexer, body);
                UngetToken(lexer);
                return;
            }
        }
        if ((node->tag == lexer->tags->frame || node->tag == lexer->tags->frameset) && inNoframes) {
            TrimSpaces(lexer, body);
            UngetToken(lexer);
            return;
        }
        if (node->tag == lexer->tags->html) {
            if (IsStartish(node))
                ReportWarning(lexer, body, node, DiscardingUnexpected);
            FreeNode(lexer, node);
            continue;
        }
        if (InsertMisc(body, node))
            continue;

        if (lexer->seenBodyEndTag == 1 && !IsBlank(lexer, node)) {
            lexer->seenBodyEndTag = 2;
            ReportWarning(lexer, body, node, ContentAfterBody);
        }

        if (node->type == TextNode) {
            if (mode == LexSkipSpace && IsBlank(lexer, node)) {
                FreeNode(lexer, node);
                continue;
            }
            if (lexer->opt.EncloseBodyText && !IsBlank(lexer, node) && !inferred.Stuck(node)) {
                UngetToken(lexer);
                inferred.Note(node);
                Node *para = InferredTag(lexer, "p");
                InsertNodeAtEnd(body, para);
                ParseTag(lexer, para, mode);
                mode = LexMixed;
                continue;
            }
            ConstrainVersion(lexer, ~0x5u);
            if (armed) {
                armed = false;
                if (InlineDup(lexer, node) > 0)
                    continue;
            }
            InsertNodeAtEnd(body, node);
            mode = LexMixed;
            continue;
        }

        if (node->type == DocTypeNode) {
            InsertDocType(lexer, body, node);
            continue;
        }
        if (!node->tag || node->tag == lexer->tags->param) {
            Discard(lexer, body, node);
            continue;
        }

        lexer->excludeBlocks = false;
        uint model = node->tag->model;
        if (!(model & (ModelBlock | ModelInline)) || node->tag == lexer->tags->input) {
            if (!(model & ModelHead))
                ReportWarning(lexer, body, node, NotAllowedIn);
            if (model & ModelHtml) {
                if (node->tag == lexer->tags->body && IsStartish(node) && body->implicit && !body->attributes)
                    TakeBodyAttributes(lexer, body, node);
                FreeNode(lexer, node);
                continue;
            }
            if (model & ModelHead) {
                MoveToHead(lexer, body, node);
                continue;
            }
            // A body inside a noframes can lie within a list item (a noframes moved out
            // of a table in a list). An implicit list would give an end tag of that item
            // straight back, as would the body again, for ever: such an end tag is dropped.
            if (node->type == EndTag && (model & (ModelList | ModelDefList)) &&
                AncestorHas(lexer, body, node->tag)) {
                Discard(lexer, body, node);
                continue;
            }
            bool infers = (model & (ModelList | ModelDefList | ModelTable | ModelRowGroup |
                                    ModelRow)) || node->tag == lexer->tags->input;
            if (infers && inferred.Stuck(node)) {
                PlaceAsItStands(lexer, body, node, mode);
                continue;
            }
            if (infers) {
                UngetToken(lexer);
                inferred.Note(node);
            }
            if (model & ModelList) {
                node = InferredTag(lexer, "ul");
                AddClass(lexer, node, "noindent");
                lexer->excludeBlocks = true;
            } else if (model & ModelDefList) {
                node = InferredTag(lexer, "dl");
                lexer->excludeBlocks = true;
            } else if (model & (ModelTable | ModelRowGroup | ModelRow)) {
                node = InferredTag(lexer, "table");
                lexer->excludeBlocks = true;
            } else if (node->tag == lexer->tags->input) {
                node = InferredTag(lexer, "form");
                lexer->excludeBlocks = true;
            } else {
                // Form fields, and frame tags met in a body that is not inside a
                // noframes: dropped after the report. Giving a frame back would end the
                // body, and the rest of the document would never be read.
                FreeNode(lexer, node);
                continue;
            }
        }

        if (node->type == EndTag) {
            if (node->tag == lexer->tags->br) {
                node->type = StartTag;
            } else if (node->tag == lexer->tags->p) {
                StrayParaToBreak(lexer, body, node, false);
                node = InferredTag(lexer, "br");
            } else if (node->tag->model & ModelInline) {
                PopInline(lexer, node);
            }
        }
        if (!IsStartish(node)) {
            Discard(lexer, body, node);
            continue;
        }

        model = node->tag->model;
        if (!(model & ModelInline) || (model & ModelMixed)) {
            armed = true;
            mode = LexSkipSpace;
        } else {
            ConstrainVersion(lexer, node->tag == lexer->tags->img ? ~0x4u : ~0x5u);
            if (armed && !node->implicit) {
                armed = false;
                if (InlineDup(lexer, node) > 0)
                    continue;
            }
            mode = LexMixed;
        }
        if (node->implicit)
            ReportWarning(lexer, body, node, InsertingImplicit);
        InsertNodeAtEnd(body, node);
        ParseTag(lexer, node, mode);
    }
}

void ParseNoFrames(Lexer *lexer, Node *noframes, uint)
{
    ElementScope scope(lexer, noframes);
    if (scope.refused)
        return;
    lexer->badAccess |= AccessUsingNoframes;
    Inference inferred{lexer};

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, noframes)) {
            FreeNode(lexer, node);
            noframes->closed = true;
            TrimSpaces(lexer, noframes);
            return;
        }
        if (node->tag == lexer->tags->frame || node->tag == lexer->tags->frameset) {
            ReportWarning(lexer, noframes, node, MissingEndTagBefore);
            TrimSpaces(lexer, noframes);
            UngetToken(lexer);
            return;
        }
        if (node->tag == lexer->tags->html) {
            if (IsStartish(node))
                ReportWarning(lexer, noframes, node, DiscardingUnexpected);
            FreeNode(lexer, node);
            continue;
        }
        if (InsertMisc(noframes, node))
            continue;
        if (node->tag == lexer->tags->body && IsStartish(node)) {
            node->type = StartTag;
            InsertNodeAtEnd(noframes, node);
            ParseTag(lexer, node, LexSkipSpace);
            continue;
        }
        if (inferred.Stuck(node)) {
            PlaceAsItStands(lexer, noframes, node, LexSkipSpace);
            continue;
        }
        if (node->type == TextNode || node->tag) {
            UngetToken(lexer);
            inferred.Note(node);
            Node *body = InferredTag(lexer, "body");
            if (lexer->opt.XmlOut)
                ReportWarning(lexer, noframes, body, InsertingImplicit);
            InsertNodeAtEnd(noframes, body);
            ParseTag(lexer, body, LexSkipSpace);
            continue;
        }
        Discard(lexer, noframes, node);
    }
    if (!lexer->parserDepthExceeded)
        ReportWarning(lexer, noframes, nullptr, MissingEndTag);
}

void ParseFrameSet(Lexer *lexer, Node *frameset, uint)
{
    ElementScope scope(lexer, frameset);
    if (scope.refused)
        return;
    lexer->badAccess |= AccessUsingFrames;
    Inference inferred{lexer};

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, frameset)) {
            FreeNode(lexer, node);
            frameset->closed = true;
            TrimSpaces(lexer, frameset);
            return;
        }
        if (InsertMisc(frameset, node))
            continue;
        if (!node->tag) {
            Discard(lexer, frameset, node);
            continue;
        }
        if (IsStartish(node) && (node->tag->model & ModelHead)) {
            MoveToHead(lexer, frameset, node);
            continue;
        }
        if (node->tag == lexer->tags->body && inferred.Stuck(node)) {
            PlaceAsItStands(lexer, frameset, node, LexMixed);
            continue;
        }
        if (node->tag == lexer->tags->body) {
            UngetToken(lexer);
            inferred.Note(node);
            node = InferredTag(lexer, "noframes");
            ReportWarning(lexer, frameset, node, InsertingImplicit);
        }
        if ((node->tag->model & ModelFrames) && IsStartish(node)) {
            InsertNodeAtEnd(frameset, node);
            if (node->type == StartTag) {
                lexer->excludeBlocks = false;
                ParseTag(lexer, node, LexMixed);
            }
            continue;
        }
        Discard(lexer, frameset, node);
    }
    if (!lexer->parserDepthExceeded)
        ReportWarning(lexer, frameset, nullptr, MissingEndTag);
}

// ---------------------------------------------------------------------------
// Block and inline content.

void ParseBlock(Lexer *lexer, Node *element, uint)
{
    ElementScope scope(lexer, element);
    if (scope.refused)
        return;
    const uint model = ModelOf(element);
    if (model & ModelEmpty)
        return;

    if (element->tag == lexer->tags->form && AncestorHas(lexer, element, lexer->tags->form))
        ReportWarning(lexer, element, nullptr, ShouldntBeNested);

    const bool isObject = (model & ModelObject) != 0;
    uint savedBase = lexer->inlineStackBase;
    if (isObject)
        lexer->inlineStackBase = lexer->inlineStackLength;

    auto leaveObjectScope = [&] {
        if (isObject) {
            PopToBase(lexer);
            lexer->inlineStackBase = savedBase;
        }
    };
    auto close = [&] {
        TrimSpaces(lexer, element);
        scope.Prune(lexer, element);
    };

    if (!(model & ModelMixed))
        InlineDup(lexer, nullptr);

    uint mode = LexSkipSpace;
    bool armed = true;
    Inference inferred{lexer};

    Node *node;
    while ((node = NextToken(lexer, mode)) != nullptr) {
        if (node->type == EndTag && node->tag &&
            (node->tag == element->tag || node->tag == element->coercedFrom)) {
            FreeNode(lexer, node);
            leaveObjectScope();
            element->closed = true;
            close();
            return;
        }

        if (node->tag == lexer->tags->html || node->tag == lexer->tags->head || node->tag == lexer->tags->body) {
            if (IsStartish(node))
                ReportWarning(lexer, element, node, DiscardingUnexpected);
            FreeNode(lexer, node);
            continue;
        }

        bool place = false; // straight to the placement of the (converted) token
        if (node->type == EndTag) {
            if (!node->tag) {
                Discard(lexer, element, node);
                continue;
            }
            if (node->tag == lexer->tags->br) {
                node->type = StartTag;
                place = true;
            } else if (node->tag == lexer->tags->p) {
                StrayParaToBreak(lexer, element, node, false);
                node = InferredTag(lexer, "br");
                place = true;
            } else if (AncestorHas(lexer, element, node->tag)) {
                if (!(model & ModelOptEnd))
                    ReportWarning(lexer, element, node, MissingEndTagBefore);
                UngetToken(lexer);
                leaveObjectScope();
                close();
                return;
            } else if (lexer->exiled && (node->tag->model & ModelTable)) {
                UngetToken(lexer);
                close();
                return;
            }
        }

        if (!place) {
            if (node->type == TextNode) {
                if (lexer->opt.EncloseBlockText && !IsBlank(lexer, node) && !inferred.Stuck(node)) {
                    UngetToken(lexer);
                    inferred.Note(node);
                    Node *para = InferredTag(lexer, "p");
                    InsertNodeAtEnd(element, para);
                    ParseTag(lexer, para, LexMixed);
                    continue;
                }
                if (armed) {
                    armed = false;
                    if (!(model & ModelMixed) && InlineDup(lexer, node) > 0)
                        continue;
                }
                InsertNodeAtEnd(element, node);
                mode = LexMixed;
                if (element->tag == lexer->tags->body || element->tag == lexer->tags->map ||
                    element->tag == lexer->tags->blockquote || element->tag == lexer->tags->form ||
                    element->tag == lexer->tags->noscript)
                    ConstrainVersion(lexer, ~0x4u);
                continue;
            }
            if (InsertMisc(element, node))
                continue;
            if (node->tag == lexer->tags->param) {
                if (IsStartish(node) && (model & ModelParam))
                    InsertNodeAtEnd(element, node);
                else
                    Discard(lexer, element, node);
                continue;
            }
            if (node->tag == lexer->tags->area) {
                if (IsStartish(node) && element->tag == lexer->tags->map)
                    InsertNodeAtEnd(element, node);
                else
                    Discard(lexer, element, node);
                continue;
            }
            if (!node->tag) {
                Discard(lexer, element, node);
                continue;
            }

            uint nodeModel = node->tag->model;
            if (!(nodeModel & ModelInline)) {
                if (node->type == EndTag) {
                    if (node->tag == lexer->tags->form)
                        BadForm(lexer);
                    Discard(lexer, element, node);
                    continue;
                }
                if (element->tag == lexer->tags->li &&
                    (node->tag == lexer->tags->frame || node->tag == lexer->tags->frameset ||
                     node->tag == lexer->tags->optgroup || node->tag == lexer->tags->option)) {
                    Discard(lexer, element, node);
                    continue;
                }
                if (element->tag == lexer->tags->td || element->tag == lexer->tags->th) {
                    if (nodeModel & ModelHead) {
                        MoveToHead(lexer, element, node);
                        continue;
                    }
                    if ((nodeModel & (ModelList | ModelDefList)) && inferred.Stuck(node)) {
                        PlaceAsItStands(lexer, element, node, mode);
                        continue;
                    }
                    if (nodeModel & ModelList) {
                        UngetToken(lexer);
                        inferred.Note(node);
                        node = InferredTag(lexer, "ul");
                        AddClass(lexer, node, "noindent");
                        lexer->excludeBlocks = true;
                    } else if (nodeModel & ModelDefList) {
                        UngetToken(lexer);
                        inferred.Note(node);
                        node = InferredTag(lexer, "dl");
                        lexer->excludeBlocks = true;
                    }
                    if (!(ModelOf(node) & ModelBlock)) {
                        UngetToken(lexer);
                        close();
                        return;
                    }
                } else if (!(nodeModel & ModelBlock)) {
                    if (nodeModel & ModelHead) {
                        MoveToHead(lexer, element, node);
                        continue;
                    }
                    Node *cell = element->parent;
                    if (element->tag == lexer->tags->form && cell && cell->tag == lexer->tags->td && cell->implicit &&
                        (node->tag == lexer->tags->td || node->tag == lexer->tags->th)) {
                        bool header = node->tag == lexer->tags->th;
                        Discard(lexer, element, node);
                        if (header) {
                            Rename(cell, lexer->tags->th, "th");
                            RetagPath(lexer, cell);
                        }
                        continue;
                    }
                    if (inferred.Stuck(node)) {
                        PlaceAsItStands(lexer, element, node, mode);
                        continue;
                    }
                    if (!(model & ModelOptEnd) && !element->implicit)
                        ReportWarning(lexer, element, node, MissingEndTagBefore);
                    UngetToken(lexer);
                    inferred.Note(node);
                    if (nodeModel & ModelList) {
                        Node *parent = element->parent;
                        if (parent && parent->tag && parent->tag->parser == ParseList) {
                            close();
                            return;
                        }
                        node = InferredTag(lexer, "ul");
                        AddClass(lexer, node, "noindent");
                    } else if (nodeModel & ModelDefList) {
                        if (element->parent && element->parent->tag == lexer->tags->dl) {
                            close();
                            return;
                        }
                        node = InferredTag(lexer, "dl");
                    } else if (nodeModel & (ModelTable | ModelRow)) {
                        node = InferredTag(lexer, "table");
                    } else {
                        leaveObjectScope();
                        close();
                        return;
                    }
                } else if (lexer->excludeBlocks) {
                    if (!(model & ModelOptEnd))
                        ReportWarning(lexer, element, node, MissingEndTagBefore);
                    UngetToken(lexer);
                    if (isObject)
                        lexer->inlineStackBase = savedBase;
                    close();
                    return;
                }
            }
        }

        // Placement of a start or start-end tag, or of the element standing in for it.
        if (node->type == EndTag) {
            PopInline(lexer, node);
            Discard(lexer, element, node);
            continue;
        }
        if (ModelOf(node) & ModelInline) {
            if (armed && !node->implicit) {
                armed = false;
                if (!(model & ModelMixed) && InlineDup(lexer, node) > 0)
                    continue;
            }
            mode = LexMixed;
        } else {
            armed = true;
            mode = LexSkipSpace;
        }
        if (node->tag == lexer->tags->br)
            TrimSpaces(lexer, element);
        InsertNodeAtEnd(element, node);
        if (node->implicit)
            ReportWarning(lexer, element, node, InsertingImplicit);
        ParseTag(lexer, node, LexSkipSpace);
    }
    if (lexer->parserDepthExceeded)
        return;

    if (!(model & ModelOptEnd))
        ReportWarning(lexer, element, nullptr, MissingEndTag);
    leaveObjectScope();
    close();
}

static bool IsNotNestable(Lexer *lexer, const TagDef *tag)
{
    return tag == lexer->tags->a || tag == lexer->tags->font || tag == lexer->tags->big || tag == lexer->tags->small || tag == lexer->tags->q;
}

void ParseInline(Lexer *lexer, Node *element, uint mode)
{
    ElementScope scope(lexer, element);
    if (scope.refused)
        return;
    const uint model = ModelOf(element);
    if (model & ModelEmpty)
        return;

    if ((model & ModelBlock) || element->tag == lexer->tags->dt)
        InlineDup(lexer, nullptr);
    else if ((model & ModelInline) && element->tag != lexer->tags->span)
        PushInline(lexer, element);

    if (element->tag == lexer->tags->nobr)
        lexer->badLayout |= LayoutUsingNobr;
    else if (element->tag == lexer->tags->font)
        lexer->badLayout |= LayoutUsingFont;

    if (mode != LexPre)
        mode = LexMixed;
    const bool pre = mode == LexPre;

    auto close = [&] {
        if (!pre)
            TrimSpaces(lexer, element);
        scope.Prune(lexer, element);
    };
    // The heading (or dt) goes on in a copy of itself put after node.
    auto splitAfter = [&](Node *node) {
        InsertNodeAfterElement(element, node);
        if (!pre)
            TrimSpaces(lexer, element);
        Node *copy = CloneNode(lexer, element);
        InsertNodeAfterElement(node, copy);
        element = copy;
        scope.Replace(copy);
    };

    Node *node;
    while ((node = NextToken(lexer, mode)) != nullptr) {
        if (IsEndOf(node, element)) {
            if (model & ModelInline)
                PopInline(lexer, node);
            FreeNode(lexer, node);
            if (!pre)
                TrimSpaces(lexer, element);
            Node *child = element->firstChild;
            if (element->tag == lexer->tags->font && child && !child->next && child->tag == lexer->tags->a) {
                // "<font><a>text</a></font>" becomes "<a><font>text</font></a>".
                RemoveNode(child);
                element->firstChild = child->firstChild;
                element->lastChild = child->lastChild;
                for (Node *n = element->firstChild; n; n = n->next)
                    n->parent = element;
                child->firstChild = child->lastChild = nullptr;
                InsertNodeAsParent(element, child);
            }
            element->closed = true;
            if (!pre)
                TrimSpaces(lexer, element);
            scope.Prune(lexer, element);
            return;
        }

        if (node->type == StartTag && node->tag && node->tag == element->tag &&
            IsPushed(lexer, node) && !node->implicit && !element->implicit &&
            (node->tag->model & ModelInline) && !IsNotNestable(lexer, node->tag)) {
            if (element->firstChild && !node->attributes) {
                ReportWarning(lexer, element, node, ProbablyEndTag);
                node->type = EndTag;
                UngetToken(lexer);
                continue;
            }
            ReportWarning(lexer, element, node, NestedEmphasisCode);
        } else if (node->type == StartTag && node->tag == lexer->tags->q && IsPushed(lexer, node)) {
            ReportWarning(lexer, element, node, NestedQ);
        }

        if (node->type == TextNode) {
            if (node->textStart < node->textEnd)
                InsertNodeAtEnd(element, node);
            else
                FreeNode(lexer, node);
            continue;
        }
        if (InsertMisc(element, node))
            continue;

        if (node->tag == lexer->tags->html) {
            if (IsStartish(node)) {
                Discard(lexer, element, node);
                continue;
            }
            UngetToken(lexer);
            close();
            return;
        }

        if (node->tag == lexer->tags->p && node->type == StartTag &&
            (pre || element->tag == lexer->tags->dt || InsideOrIs(lexer, element, lexer->tags->dt))) {
            Rename(node, lexer->tags->br, "br");
            TrimSpaces(lexer, element);
            InsertNodeAtEnd(element, node);
            continue;
        }

        if (!node->tag || node->tag == lexer->tags->param) {
            Discard(lexer, element, node);
            continue;
        }
        if (node->tag == lexer->tags->br && node->type == EndTag)
            node->type = StartTag;

        bool place = false; // straight to the placement of an inline start tag
        if (node->type == EndTag) {
            uint nodeModel = node->tag->model;
            if (node->tag == lexer->tags->p && !AncestorHas(lexer, element, lexer->tags->p)) {
                StrayParaToBreak(lexer, element, node, true);
                node = InferredTag(lexer, "br");
                place = true;
            } else if ((nodeModel & ModelInline) && node->tag != lexer->tags->a &&
                       !(nodeModel & ModelObject) && (model & ModelInline)) {
                // (End tags of a are left to the anchor rule below.)
                PopInline(lexer, element);
                if (element->tag == lexer->tags->a) {
                    Discard(lexer, element, node);
                    continue;
                }
                ReportWarning(lexer, element, node, ReplacingUnexpected);
                FreeNode(lexer, node);
                close();
                return;
            } else if (lexer->exiled && (nodeModel & ModelTable)) {
                UngetToken(lexer);
                close();
                return;
            }
        }

        if (!place) {
            uint nodeModel = node->tag->model;
            if ((nodeModel & ModelHeading) && (model & ModelHeading)) {
                if (node->tag == element->tag) {
                    ReportWarning(lexer, element, node, ReplacingUnexpected);
                    FreeNode(lexer, node);
                } else {
                    ReportWarning(lexer, element, node, MissingEndTagBefore);
                    UngetToken(lexer);
                }
                close();
                return;
            }

            if (node->tag == lexer->tags->a && !node->implicit && InsideOrIs(lexer, element, lexer->tags->a)) {
                if (node->type == EndTag || node->attributes) {
                    UngetToken(lexer);
                    ReportWarning(lexer, element, node, MissingEndTagBefore);
                    close();
                    return;
                }
                ReportWarning(lexer, element, node, ProbablyEndTag);
                node->type = EndTag;
                UngetToken(lexer);
                continue;
            }

            if (model & ModelHeading) {
                if ((node->tag == lexer->tags->center || node->tag == lexer->tags->div) && IsStartish(node)) {
                    ReportWarning(lexer, element, node, NotAllowedIn);
                    if (!element->firstChild) {
                        InsertNodeAsParent(element, node);
                        scope.Wrap(node, element);
                    } else {
                        InsertNodeAfterElement(element, node);
                        if (!pre)
                            TrimSpaces(lexer, element);
                        Node *copy = CloneNode(lexer, element);
                        InsertNodeAtEnd(node, copy);
                        element = copy;
                        scope.Wrap(node, copy);
                    }
                    continue;
                }
                if (node->tag == lexer->tags->hr && IsStartish(node)) {
                    ReportWarning(lexer, element, node, NotAllowedIn);
                    if (!element->firstChild)
                        InsertNodeBeforeElement(element, node);
                    else
                        splitAfter(node);
                    continue;
                }
                if (node->type == EndTag &&
                    (node->tag == lexer->tags->center || node->tag == lexer->tags->div || node->tag == lexer->tags->hr)) {
                    Discard(lexer, element, node);
                    continue;
                }
            }

            if (node->tag == lexer->tags->hr && element->tag == lexer->tags->dt) {
                if (!IsStartish(node)) {
                    Discard(lexer, element, node);
                    continue;
                }
                ReportWarning(lexer, element, node, NotAllowedIn);
                Node *dd = InferredTag(lexer, "dd");
                InsertNodeAtEnd(dd, node);
                if (!element->firstChild)
                    InsertNodeBeforeElement(element, dd);
                else
                    splitAfter(dd);
                continue;
            }

            if (node->type == EndTag && AncestorHas(lexer, element, node->tag)) {
                if (!(model & ModelOptEnd) && !element->implicit)
                    ReportWarning(lexer, element, node, MissingEndTagBefore);
                PopInline(lexer, element);
                UngetToken(lexer);
                close();
                return;
            }

            if (!(nodeModel & ModelInline)) {
                if (node->type != StartTag) {
                    Discard(lexer, element, node);
                    continue;
                }
                if (!(model & ModelOptEnd))
                    ReportWarning(lexer, element, node, MissingEndTagBefore);
                if ((nodeModel & ModelHead) && !(nodeModel & ModelBlock)) {
                    MoveToHead(lexer, element, node);
                    continue;
                }
                if (element->tag == lexer->tags->a) {
                    if (nodeModel & ModelHeading) {
                        if (!element->firstChild) {
                            // The anchor stays on the inline stack and comes back
                            // inside the heading.
                            UngetToken(lexer);
                            scope.pruned = true;
                            DiscardElement(lexer, element);
                            return;
                        }
                    } else {
                        PopInline(lexer, element);
                    }
                }
                UngetToken(lexer);
                close();
                return;
            }
        }

        if (IsStartish(node)) {
            if (node->implicit)
                ReportWarning(lexer, element, node, InsertingImplicit);
            if (node->tag == lexer->tags->br)
                TrimSpaces(lexer, element);
            InsertNodeAtEnd(element, node);
            ParseTag(lexer, node, mode);
            continue;
        }
        Discard(lexer, element, node);
    }
    if (lexer->parserDepthExceeded)
        return;

    if (!(model & ModelOptEnd))
        ReportWarning(lexer, element, nullptr, MissingEndTag);
    scope.Prune(lexer, element);
}

// Only an XHTML document gives an empty element's end tag a meaning: it closes the
// element; anything else after the element is reported.
void ParseEmpty(Lexer *lexer, Node *element, uint mode)
{
    ElementScope scope(lexer, element);
    if (scope.refused || !lexer->isXhtml)
        return;
    Node *node = NextToken(lexer, mode);
    if (!node)
        return;
    if (IsEndOf(node, element)) {
        FreeNode(lexer, node);
        return;
    }
    ReportWarning(lexer, element, node, NotEmptyOrClosed);
    UngetToken(lexer);
}

// ---------------------------------------------------------------------------
// Lists.

void ParseList(Lexer *lexer, Node *list, uint)
{
    ElementScope scope(lexer, list);
    if (scope.refused)
        return;
    lexer->insertPoint = nullptr;
    Inference inferred{lexer};

    auto finish = [&] {
        if (ModelOf(list) & ModelObsolete)
            CoerceNode(lexer, list, lexer->tags->ul);
        TrimEmptyElement(lexer, list);
    };

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, list)) {
            FreeNode(lexer, node);
            list->closed = true;
            finish();
            return;
        }
        if (InsertMisc(list, node))
            continue;
        if (node->type != TextNode && !node->tag) {
            Discard(lexer, list, node);
            continue;
        }
        if (node->type == EndTag) {
            if (node->tag == lexer->tags->form) {
                BadForm(lexer);
                Discard(lexer, list, node);
            } else if (node->tag->model & ModelInline) {
                ReportWarning(lexer, list, node, DiscardingUnexpected);
                PopInline(lexer, node);
                FreeNode(lexer, node);
            } else if (AncestorHas(lexer, list, node->tag)) {
                ReportWarning(lexer, list, node, MissingEndTagBefore);
                UngetToken(lexer);
                finish();
                return;
            } else {
                Discard(lexer, list, node);
            }
            continue;
        }
        if (node->type == TextNode || node->tag != lexer->tags->li) {
            if (inferred.Stuck(node)) {
                PlaceAsItStands(lexer, list, node, LexSkipSpace);
                continue;
            }
            UngetToken(lexer);
            inferred.Note(node);
            if ((ModelOf(node) & ModelBlock) && lexer->excludeBlocks) {
                ReportWarning(lexer, list, node, MissingEndTagBefore);
                finish();
                return;
            }
            node = InferredTag(lexer, "li");
            AddAttribute(lexer, node, "style", "list-style: none");
            ReportWarning(lexer, list, node, MissingStartTag);
        }
        InsertNodeAtEnd(list, node);
        ParseTag(lexer, node, LexSkipSpace);
    }
    if (lexer->parserDepthExceeded)
        return;
    ReportWarning(lexer, list, nullptr, MissingEndTag);
    finish();
}

// A center met in a dl is parsed beside the dl (in its place when the dl is still
// empty), and the rest of the list goes into a new implicit dl after the center. When
// the center is not the last child of its parent once parsed - it was removed for being
// empty - the list goes on in the dl it came from, or, when that dl was discarded to
// make room for the center, in a new implicit dl at the end of the parent: the terms
// and descriptions after an empty center are never lost.
void ParseDefList(Lexer *lexer, Node *list, uint mode)
{
    ElementScope scope(lexer, list);
    if (scope.refused)
        return;
    lexer->insertPoint = nullptr;
    Inference inferred{lexer};

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, list)) {
            FreeNode(lexer, node);
            list->closed = true;
            TrimEmptyElement(lexer, list);
            return;
        }
        if (InsertMisc(list, node))
            continue;
        if (inferred.Stuck(node)) {
            PlaceAsItStands(lexer, list, node, LexSkipSpace);
            continue;
        }
        if (node->type == TextNode) {
            UngetToken(lexer);
            inferred.Note(node);
            node = InferredTag(lexer, "dt");
            ReportWarning(lexer, list, node, MissingStartTag);
        } else if (!node->tag) {
            Discard(lexer, list, node);
            continue;
        } else if (node->type == EndTag) {
            if (node->tag == lexer->tags->form) {
                BadForm(lexer);
                Discard(lexer, list, node);
                continue;
            }
            if (AncestorHas(lexer, list, node->tag)) {
                ReportWarning(lexer, list, node, MissingEndTagBefore);
                UngetToken(lexer);
                TrimEmptyElement(lexer, list);
                return;
            }
            if (node->tag == lexer->tags->center) {
                Discard(lexer, list, node);
                continue;
            }
        } else if (node->tag == lexer->tags->center && node->type == StartTag) {
            Node *parent = list->parent;
            bool listGone = !list->firstChild;
            if (listGone) {
                InsertNodeBeforeElement(list, node);
                DiscardElement(lexer, list);
                list = nullptr;
            } else {
                InsertNodeAfterElement(list, node);
            }
            lexer->excludeBlocks = false;
            lexer->lastElementPruned = false;
            ParseTag(lexer, node, mode);
            lexer->excludeBlocks = true;
            if (lexer->parserDepthExceeded)
                return;

            bool centerKept = !lexer->lastElementPruned;
            if (centerKept && !node->next) {
                list = InferredTag(lexer, "dl");
                InsertNodeAfterElement(node, list);
                scope.Replace(list);
            } else if (listGone) {
                list = InferredTag(lexer, "dl");
                InsertNodeAtEnd(parent, list);
                scope.Replace(list);
            }
            continue;
        }

        if (node->tag == lexer->tags->dt || node->tag == lexer->tags->dd) {
            if (IsStartish(node)) {
                InsertNodeAtEnd(list, node);
                ParseTag(lexer, node, LexSkipSpace);
            } else {
                Discard(lexer, list, node);
            }
            continue;
        }

        UngetToken(lexer);
        uint nodeModel = node->tag->model;
        if (!(nodeModel & (ModelBlock | ModelInline))) {
            ReportWarning(lexer, list, node, NotAllowedIn);
            TrimEmptyElement(lexer, list);
            return;
        }
        if ((nodeModel & ModelBlock) && lexer->excludeBlocks) {
            TrimEmptyElement(lexer, list);
            return;
        }
        inferred.Note(node);
        node = InferredTag(lexer, "dd");
        ReportWarning(lexer, list, node, MissingStartTag);
        InsertNodeAtEnd(list, node);
        ParseTag(lexer, node, LexSkipSpace);
    }
    if (lexer->parserDepthExceeded)
        return;
    ReportWarning(lexer, list, nullptr, MissingEndTag);
    TrimEmptyElement(lexer, list);
}

// ---------------------------------------------------------------------------
// Tables. Start-end tags are taken like start tags here: "<td/>" or "<br/>" between
// rows must not end the table.

void MoveBeforeTable(Lexer *lexer, Node *row, Node *node)
{
    for (Node *table = row->parent; table; table = table->parent)
        if (table->tag == lexer->tags->table) {
            InsertNodeBeforeElement(table, node);
            return;
        }
}

void FixEmptyRow(Lexer *lexer, Node *row)
{
    if (row->firstChild)
        return;
    Node *cell = InferredTag(lexer, "td");
    InsertNodeAtEnd(row, cell);
    ReportWarning(lexer, row, cell, MissingStartTag);
}

void ParseTableTag(Lexer *lexer, Node *table, uint)
{
    ElementScope scope(lexer, table);
    if (scope.refused)
        return;
    DeferDup(lexer);
    const uint savedBase = lexer->inlineStackBase;
    lexer->inlineStackBase = lexer->inlineStackLength;
    Inference inferred{lexer};

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, table)) {
            FreeNode(lexer, node);
            table->closed = true;
            TrimEmptyElement(lexer, table);
            lexer->inlineStackBase = savedBase;
            return;
        }
        if (InsertMisc(table, node))
            continue;
        if (inferred.Stuck(node)) {
            PlaceAsItStands(lexer, table, node, LexSkipSpace);
            continue;
        }
        if (node->type != TextNode && !node->tag) {
            Discard(lexer, table, node);
            continue;
        }

        if (node->type == TextNode || IsStartish(node)) {
            if (node->tag == lexer->tags->td || node->tag == lexer->tags->th || node->tag == lexer->tags->table) {
                UngetToken(lexer);
                inferred.Note(node);
                node = InferredTag(lexer, "tr");
                ReportWarning(lexer, table, node, MissingStartTag);
            } else if (node->type == TextNode || (ModelOf(node) & (ModelBlock | ModelInline))) {
                InsertNodeBeforeElement(table, node);
                ReportWarning(lexer, table, node, NotAllowedIn);
                if (node->type != TextNode) {
                    bool saved = lexer->exiled;
                    lexer->exiled = true;
                    ParseTag(lexer, node, LexSkipSpace);
                    lexer->exiled = saved;
                }
                continue;
            } else if (ModelOf(node) & ModelHead) {
                MoveToHead(lexer, table, node);
                continue;
            }
        } else if (node->type == EndTag) {
            uint nodeModel = node->tag->model;
            if (node->tag == lexer->tags->form) {
                BadForm(lexer);
                Discard(lexer, table, node);
                continue;
            }
            if (nodeModel & (ModelTable | ModelRow | ModelBlock | ModelInline)) {
                Discard(lexer, table, node);
                continue;
            }
            if (AncestorHas(lexer, table, node->tag)) {
                ReportWarning(lexer, table, node, MissingEndTagBefore);
                UngetToken(lexer);
                TrimEmptyElement(lexer, table);
                lexer->inlineStackBase = savedBase;
                return;
            }
        }

        if (!(ModelOf(node) & ModelTable)) {
            UngetToken(lexer);
            ReportWarning(lexer, table, node, NotAllowedIn);
            TrimEmptyElement(lexer, table);
            lexer->inlineStackBase = savedBase;
            return;
        }
        if (IsStartish(node)) {
            InsertNodeAtEnd(table, node);
            ParseTag(lexer, node, LexSkipSpace);
            continue;
        }
        Discard(lexer, table, node);
    }
    if (lexer->parserDepthExceeded)
        return;
    ReportWarning(lexer, table, nullptr, MissingEndTag);
    TrimEmptyElement(lexer, table);
    lexer->inlineStackBase = savedBase;
}

void ParseColGroup(Lexer *lexer, Node *colgroup, uint)
{
    ElementScope scope(lexer, colgroup);
    if (scope.refused)
        return;

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, colgroup)) {
            FreeNode(lexer, node);
            colgroup->closed = true;
            return;
        }
        if (node->type == EndTag && node->tag) {
            if (node->tag == lexer->tags->form) {
                BadForm(lexer);
                Discard(lexer, colgroup, node);
                continue;
            }
            if (AncestorHas(lexer, colgroup, node->tag)) {
                UngetToken(lexer);
                return;
            }
        }
        if (node->type == TextNode) {
            UngetToken(lexer);
            return;
        }
        if (InsertMisc(colgroup, node))
            continue;
        if (!node->tag) {
            Discard(lexer, colgroup, node);
            continue;
        }
        if (node->tag != lexer->tags->col) {
            UngetToken(lexer);
            return;
        }
        if (IsStartish(node)) {
            InsertNodeAtEnd(colgroup, node);
            ParseTag(lexer, node, LexSkipSpace);
        } else {
            Discard(lexer, colgroup, node);
        }
    }
}

void ParseRowGroup(Lexer *lexer, Node *group, uint)
{
    ElementScope scope(lexer, group);
    if (scope.refused)
        return;
    Inference inferred{lexer};

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (node->tag && node->tag == group->tag) {
            if (node->type == EndTag) {
                group->closed = true;
                TrimEmptyElement(lexer, group);
                FreeNode(lexer, node);
            } else {
                UngetToken(lexer);
            }
            return;
        }
        if (node->tag == lexer->tags->table && node->type == EndTag) {
            UngetToken(lexer);
            TrimEmptyElement(lexer, group);
            return;
        }
        if (InsertMisc(group, node))
            continue;
        if (inferred.Stuck(node)) {
            PlaceAsItStands(lexer, group, node, LexSkipSpace);
            continue;
        }
        if (node->type != TextNode && !node->tag) {
            Discard(lexer, group, node);
            continue;
        }

        if (node->type == TextNode || IsStartish(node)) {
            uint nodeModel = ModelOf(node);
            if (node->tag == lexer->tags->td || node->tag == lexer->tags->th) {
                UngetToken(lexer);
                inferred.Note(node);
                node = InferredTag(lexer, "tr");
                ReportWarning(lexer, group, node, MissingStartTag);
            } else if (node->type == TextNode || (nodeModel & (ModelBlock | ModelInline))) {
                Exile(lexer, group, node);
                continue;
            } else if (nodeModel & ModelHead) {
                ReportWarning(lexer, group, node, NotAllowedIn);
                MoveToHead(lexer, group, node);
                continue;
            }
        } else if (node->type == EndTag) {
            uint nodeModel = node->tag->model;
            if (node->tag == lexer->tags->form || (nodeModel & (ModelBlock | ModelInline))) {
                if (node->tag == lexer->tags->form)
                    BadForm(lexer);
                Discard(lexer, group, node);
                continue;
            }
            if (node->tag == lexer->tags->tr || node->tag == lexer->tags->td || node->tag == lexer->tags->th) {
                Discard(lexer, group, node);
                continue;
            }
            if (AncestorHas(lexer, group, node->tag)) {
                UngetToken(lexer);
                TrimEmptyElement(lexer, group);
                return;
            }
        }

        if (ModelOf(node) & ModelRowGroup) {
            if (node->type == EndTag)
                FreeNode(lexer, node);
            else
                UngetToken(lexer);
            TrimEmptyElement(lexer, group);
            return;
        }
        if (node->type == EndTag) {
            Discard(lexer, group, node);
            continue;
        }
        if (node->tag != lexer->tags->tr) {
            UngetToken(lexer);
            inferred.Note(node);
            node = InferredTag(lexer, "tr");
            ReportWarning(lexer, group, node, MissingStartTag);
        }
        InsertNodeAtEnd(group, node);
        ParseTag(lexer, node, LexSkipSpace);
    }
    if (lexer->parserDepthExceeded)
        return;
    TrimEmptyElement(lexer, group);
}

void ParseRow(Lexer *lexer, Node *row, uint)
{
    ElementScope scope(lexer, row);
    if (scope.refused)
        return;
    Inference inferred{lexer};

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (node->tag == lexer->tags->tr) {
            if (node->type == EndTag) {
                FreeNode(lexer, node);
                row->closed = true;
            } else {
                UngetToken(lexer);
            }
            FixEmptyRow(lexer, row);
            return;
        }
        if (node->type == EndTag && node->tag) {
            uint nodeModel = node->tag->model;
            // The table is a block element too, but its end tag ends the row (and the
            // table) rather than being dropped with the other block end tags.
            if (node->tag == lexer->tags->table) {
                UngetToken(lexer);
                TrimEmptyElement(lexer, row);
                return;
            }
            if (node->tag == lexer->tags->form || (nodeModel & (ModelBlock | ModelInline))) {
                if (node->tag == lexer->tags->form)
                    BadForm(lexer);
                Discard(lexer, row, node);
                continue;
            }
            if (node->tag == lexer->tags->td || node->tag == lexer->tags->th) {
                Discard(lexer, row, node);
                continue;
            }
            if (AncestorHas(lexer, row, node->tag)) {
                UngetToken(lexer);
                TrimEmptyElement(lexer, row);
                return;
            }
        }
        if (InsertMisc(row, node))
            continue;
        if (inferred.Stuck(node)) {
            PlaceAsItStands(lexer, row, node, LexSkipSpace);
            continue;
        }
        if (node->type != TextNode && !node->tag) {
            Discard(lexer, row, node);
            continue;
        }
        if (node->tag == lexer->tags->table && IsStartish(node)) {
            Discard(lexer, row, node);
            continue;
        }
        if (ModelOf(node) & ModelRowGroup) {
            UngetToken(lexer);
            TrimEmptyElement(lexer, row);
            return;
        }
        if (node->type == EndTag) {
            Discard(lexer, row, node);
            continue;
        }

        if (node->tag == lexer->tags->form && node->type == StartTag) {
            UngetToken(lexer);
            inferred.Note(node);
            node = InferredTag(lexer, "td");
            ReportWarning(lexer, row, node, MissingStartTag);
        } else if (node->type == TextNode || (ModelOf(node) & (ModelBlock | ModelInline))) {
            Exile(lexer, row, node);
            continue;
        } else if (ModelOf(node) & ModelHead) {
            ReportWarning(lexer, row, node, NotAllowedIn);
            MoveToHead(lexer, row, node);
            continue;
        }

        if (node->tag == lexer->tags->td || node->tag == lexer->tags->th) {
            InsertNodeAtEnd(row, node);
            bool savedExclude = lexer->excludeBlocks;
            lexer->excludeBlocks = false;
            ParseTag(lexer, node, LexSkipSpace);
            lexer->excludeBlocks = savedExclude;
            PopToBase(lexer);
            continue;
        }
        ReportWarning(lexer, row, node, NotAllowedIn);
        FreeNode(lexer, node);
    }
    if (lexer->parserDepthExceeded)
        return;
    TrimEmptyElement(lexer, row);
}

// ---------------------------------------------------------------------------
// Preformatted text and form controls.

bool PreContent(Lexer *lexer, Node *node)
{
    if (node->tag == lexer->tags->p)
        return true;
    if (!node->tag || node->tag == lexer->tags->param)
        return false;
    return (node->tag->model & (ModelInline | ModelNew)) != 0;
}

void ParsePre(Lexer *lexer, Node *pre, uint)
{
    ElementScope scope(lexer, pre);
    if (scope.refused)
        return;
    if (ModelOf(pre) & ModelEmpty)
        return;
    if (ModelOf(pre) & ModelObsolete)
        CoerceNode(lexer, pre, lexer->tags->pre);
    InlineDup(lexer, nullptr);

    Node *node;
    while ((node = NextToken(lexer, LexPre)) != nullptr) {
        if (node->type == EndTag && node->tag &&
            (node->tag == pre->tag || node->tag == pre->coercedFrom)) {
            FreeNode(lexer, node);
            TrimSpaces(lexer, pre);
            pre->closed = true;
            scope.Prune(lexer, pre);
            return;
        }
        if (node->type == TextNode) {
            if (!pre->firstChild) {
                if (node->textStart < node->textEnd && lexer->buffer[node->textStart] == '\n')
                    ++node->textStart;
                if (node->textStart >= node->textEnd) {
                    FreeNode(lexer, node);
                    continue;
                }
            }
            InsertNodeAtEnd(pre, node);
            continue;
        }
        if (InsertMisc(pre, node))
            continue;
        if (!PreContent(lexer, node)) {
            ReportWarning(lexer, pre, node, UnescapedInPre);
            Node *text = EscapeTag(lexer, node);
            FreeNode(lexer, node);
            InsertNodeAtEnd(pre, text);
            continue;
        }
        if (node->tag == lexer->tags->p) {
            if (IsStartish(node)) {
                ReportWarning(lexer, pre, node, UsingBrInPlace);
                TrimSpaces(lexer, pre);
                CoerceNode(lexer, node, lexer->tags->br);
                FreeAttrs(lexer, node);
                InsertNodeAtEnd(pre, node);
            } else {
                Discard(lexer, pre, node);
            }
            continue;
        }
        if (IsStartish(node)) {
            if (node->tag == lexer->tags->br)
                TrimSpaces(lexer, pre);
            InsertNodeAtEnd(pre, node);
            ParseTag(lexer, node, LexPre);
            continue;
        }
        Discard(lexer, pre, node);
    }
    if (lexer->parserDepthExceeded)
        return;
    ReportWarning(lexer, pre, nullptr, MissingEndTag);
    scope.Prune(lexer, pre);
}

void ParseSelect(Lexer *lexer, Node *select, uint)
{
    ElementScope scope(lexer, select);
    if (scope.refused)
        return;
    lexer->insertPoint = nullptr;

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, select)) {
            FreeNode(lexer, node);
            select->closed = true;
            TrimSpaces(lexer, select);
            return;
        }
        if (InsertMisc(select, node))
            continue;
        if (IsStartish(node) &&
            (node->tag == lexer->tags->option || node->tag == lexer->tags->optgroup || node->tag == lexer->tags->script)) {
            InsertNodeAtEnd(select, node);
            ParseTag(lexer, node, LexSkipSpace);
            continue;
        }
        Discard(lexer, select, node);
    }
    if (!lexer->parserDepthExceeded)
        ReportWarning(lexer, select, nullptr, MissingEndTag);
}

// An optgroup's end tag may be left out, so an end tag of an enclosing element (the
// select's above all) ends the optgroup instead of being dropped inside it, which would
// leave the rest of the document to the optgroup.
void ParseOptGroup(Lexer *lexer, Node *optgroup, uint)
{
    ElementScope scope(lexer, optgroup);
    if (scope.refused)
        return;
    lexer->insertPoint = nullptr;

    Node *node;
    while ((node = NextToken(lexer, LexSkipSpace)) != nullptr) {
        if (IsEndOf(node, optgroup)) {
            FreeNode(lexer, node);
            optgroup->closed = true;
            TrimSpaces(lexer, optgroup);
            return;
        }
        if (InsertMisc(optgroup, node))
            continue;
        if (IsStartish(node) && (node->tag == lexer->tags->option || node->tag == lexer->tags->optgroup)) {
            if (node->tag == lexer->tags->optgroup)
                ReportWarning(lexer, optgroup, node, CantBeNested);
            InsertNodeAtEnd(optgroup, node);
            ParseTag(lexer, node, LexMixed);
            continue;
        }
        if (node->type == EndTag && AncestorHas(lexer, optgroup, node->tag)) {
            UngetToken(lexer);
            TrimSpaces(lexer, optgroup);
            return;
        }
        Discard(lexer, optgroup, node);
    }
}

// Only text stays in an option or a textarea. Inline markup inside is dropped, but the
// form-field tags (select, textarea, option, optgroup), though inline, end the element:
// "</select>" after an option whose end tag was left out must close the select.
void ParseText(Lexer *lexer, Node *field, uint)
{
    ElementScope scope(lexer, field);
    if (scope.refused)
        return;
    lexer->insertPoint = nullptr;
    const uint mode = field->tag == lexer->tags->textarea ? LexPre : LexMixed;

    Node *node;
    while ((node = NextToken(lexer, mode)) != nullptr) {
        if (IsEndOf(node, field)) {
            FreeNode(lexer, node);
            field->closed = true;
            TrimSpaces(lexer, field);
            return;
        }
        if (InsertMisc(field, node))
            continue;
        if (node->type == TextNode) {
            if (node->textStart < node->textEnd)
                InsertNodeAtEnd(field, node);
            else
                FreeNode(lexer, node);
            continue;
        }
        uint nodeModel = ModelOf(node);
        if ((nodeModel & ModelInline) && !(nodeModel & ModelField)) {
            Discard(lexer, field, node);
            continue;
        }
        if (!HasOptEnd(field))
            ReportWarning(lexer, field, node, MissingEndTagBefore);
        UngetToken(lexer);
        TrimSpaces(lexer, field);
        return;
    }
    if (!lexer->parserDepthExceeded && !HasOptEnd(field))
        ReportWarning(lexer, field, nullptr, MissingEndTag);
}

// ---------------------------------------------------------------------------
// XML documents: the tree is built exactly as the tags nest, with no HTML rules.


// Drops the space at the edges of an element's content; a text node left empty goes.
static void TrimXmlEdges(Lexer *lexer, Node *element)
{
    Node *text = element->firstChild;
    if (text && text->type == TextNode && text->textEnd > text->textStart &&
        lexer->buffer[text->textStart] == ' ') {
        ++text->textStart;
        if (text->textStart == text->textEnd)
            DiscardElement(lexer, text);
    }
    text = element->lastChild;
    if (text && text->type == TextNode && text->textEnd > text->textStart &&
        lexer->buffer[text->textEnd - 1] == ' ') {
        --text->textEnd;
        if (text->textStart == text->textEnd)
            DiscardElement(lexer, text);
    }
}

// A tag whose name is not a qualified name of XML with namespaces ("a:", "a:b:c") would
// make the output one an XML reader refuses: it is dropped, its content kept where it
// stands.
static bool DroppedXmlTag(Lexer *lexer, Node *element, Node *node)
{
    if (node->type != StartTag && node->type != StartEndTag && node->type != EndTag)
        return false;
    if (node->name && IsQualifiedName(node->name))
        return false;
    ReportWarning(lexer, element, node, DiscardingUnexpected);
    FreeNode(lexer, node);
    return true;
}

// Parses an element's content up to its end tag. Like the HTML parsers it recurses once
// per nesting level, so past MaxParserDepth levels the parse stops and the driver refuses
// the document.
void ParseXMLElement(Lexer *lexer, Node *element, uint mode)
{
    if (++lexer->xmlDepth > MaxParserDepth)
        lexer->parserDepthExceeded = true;
    if (XMLPreserveWhiteSpace(lexer, element))
        mode = LexPre;
    Node *node;
    while (!lexer->parserDepthExceeded && (node = GetToken(lexer, mode)) != nullptr) {
        if (DroppedXmlTag(lexer, element, node))
            continue;
        if (node->type == EndTag) {
            if (node->name && element->name && wstrcmp(node->name, element->name) == 0) {
                FreeNode(lexer, node);
                element->closed = true;
                break;
            }
            ReportError(lexer, element, node, UnexpectedEndTag);
            FreeNode(lexer, node);
        } else if (node->type == StartTag) {
            ParseXMLElement(lexer, node, mode);
            InsertNodeAtEnd(element, node);
        } else
            InsertNodeAtEnd(element, node);
    }
    if (mode != LexPre)
        TrimXmlEdges(lexer, element);
    --lexer->xmlDepth;
}

Node *ParseXMLDocument(Lexer *lexer)
{
    lexer->parserDepthExceeded = false;
    lexer->xmlDepth = 0;
    Node *root = NewNode();
    root->type = RootNode;
    lexer->opt.XmlTags = 1;

    Node *doctype = nullptr;
    Node *node;
    while (!lexer->parserDepthExceeded && (node = GetToken(lexer, LexSkipSpace)) != nullptr) {
        if (DroppedXmlTag(lexer, nullptr, node))
            continue;
        if (node->type == EndTag) {
            ReportWarning(lexer, nullptr, node, UnexpectedEndTag);
            FreeNode(lexer, node);
        } else if (node->type != CDATANode && InsertMisc(root, node)) {
        } else if (node->type == DocTypeNode) {
            bool afterElement = false; // XML has the DOCTYPE before the root element
            for (Node *n = root->firstChild; n && !afterElement; n = n->next)
                afterElement = n->type == StartTag || n->type == StartEndTag;
            if (afterElement) {
                ReportWarning(lexer, nullptr, node, DoctypeAfterElements);
                FreeNode(lexer, node);
            } else if (!doctype) {
                doctype = node;
                InsertNodeAtEnd(root, node);
            } else {
                ReportWarning(lexer, nullptr, node, DiscardingUnexpected);
                FreeNode(lexer, node);
            }
        } else if (node->type == StartTag) {
            InsertNodeAtEnd(root, node);
            ParseXMLElement(lexer, node, LexSkipSpace);
        } else if (node->type == StartEndTag) {
            // A self-closed element is an element like any other: "<settings/>" alone is
            // the whole document, and dropping it would print nothing.
            InsertNodeAtEnd(root, node);
        } else
            FreeNode(lexer, node); // text (a CDATA section too) at the top level
    }

    if (doctype && !CheckDocTypeKeyWords(lexer, doctype))
        ReportWarning(lexer, nullptr, doctype, KeywordsUpperCase);
    if (lexer->opt.XmlPi)
        FixXmlDecl(lexer, root);
    return root;
}
