// lexer.cpp - the character classes, the per-document lexer record and its text buffer,
// the constructors and destructors of nodes and attributes, the tokenizer with its
// attribute scanning, and the DOCTYPE, version and generator handling.
#include "zelno.h"

#include <array>
#include <climits>
#include <cstring>
#include <string_view>

// ---- character classes ----

char LastChar(const char *str)
{
    if (!str || !*str)
        return '\0';
    while (str[1])
        ++str;
    return *str;
}

// ---- the lexer record and its buffer ----

// One count per entry of the dictionary and one for the shared XML entry; called again
// when a document adds an entry (a word processor's smart tag).
void GrowOpenCounts(Lexer *lexer)
{
    uint entries = lexer->tags->indexCount + 1;
    if (entries <= lexer->openCountsSize)
        return;
    lexer->openCounts = (uint *)MemRealloc(lexer->openCounts, entries * sizeof(uint));
    ClearMemory(lexer->openCounts + lexer->openCountsSize, (entries - lexer->openCountsSize) * sizeof(uint));
    lexer->openCountsSize = entries;
}

Lexer *NewLexer(const Options *opt, InputSource *in)
{
    Lexer *lexer = (Lexer *)MemAlloc(sizeof(Lexer));
    *lexer = Lexer{};
    lexer->opt = *opt;
    lexer->tags = opt->tags;
    lexer->input = in;
    lexer->errout = stderr; // the driver points it at this document's message stream
    lexer->filename = "";
    lexer->lines = 1;
    lexer->columns = 1;
    lexer->versions = VersionAll;
    lexer->tagCache = new NameCache(); // value-initialised: every entry empty
    lexer->attrCache = new NameCache();
    GrowOpenCounts(lexer);
    // state 0 is the tokenizer's content state; the buffer is made by the first AddByte
    return lexer;
}

void FreeLexer(Lexer *lexer)
{
    if (!lexer)
        return;

    // A token given back to the tokenizer belongs to the lexer until it is read again.
    if (lexer->pushed)
        FreeNode(lexer, lexer->token);
    lexer->token = nullptr;
    lexer->pushed = false;

    MemFree(lexer->buffer);
    lexer->buffer = nullptr;
    MemFree(lexer->refMarks);
    lexer->refMarks = nullptr;

    // The entries still open on the inline stack (each owning a name and a copy of its
    // attributes) are popped, then the array goes.
    FreeInlineStack(lexer);

    FreeStyles(lexer);
    FreeAnchors(lexer);
    MemFree(lexer->path);
    MemFree(lexer->openCounts);
    delete lexer->tagCache;
    delete lexer->attrCache;

    MemFree(lexer);
}

bool EndOfInput(Lexer *lexer)
{
    // Only the file's own end-of-file indicator counts, not characters given back; bytes
    // read ahead to learn the encoding, or left in the block, are still to come (case:
    // encoding/meta-charset), and an end met while reading ahead counts once a read has
    // delivered it (case: encoding/short-input-last-tag).
    InputSource *in = lexer->input;
    return in && in->file && in->aheadLen == 0 && in->blockPos >= in->blockLen && feof(in->file) &&
           (!in->aheadEnd || in->endSeen);
}

// The capacity starts at 8192 and doubles; near the top of the offset range it takes
// the largest size an offset can describe, and a document that outgrows even that
// ends the program rather than letting the capacity wrap around.
[[gnu::noinline]] static void GrowBuffer(Lexer *lexer, uint extra = 0)
{
    uint size = lexer->bufferSize;
    const uint64_t need = (uint64_t)lexer->bufferLength + extra + 1; // and the closing 0
    while (need >= size) {
        if (size == 0)
            size = 8192;
        else if (size == UINT_MAX)
            FatalError("Out of memory!");
        else if (size > UINT_MAX / 2)
            size = UINT_MAX;
        else
            size *= 2;
    }
    lexer->buffer = (unsigned char *)MemRealloc(lexer->buffer, size);
    lexer->bufferSize = size;
}

// A document read from a file of known size: its text fits in about as many bytes, so
// the buffer starts at that size instead of growing into it copy by copy. Pages never
// written cost nothing, so the reserve need not be exact.
void ReserveBuffer(Lexer *lexer, uint64_t bytes)
{
    if (lexer->buffer || bytes <= 8192)
        return;
    uint size = bytes < UINT_MAX / 2 ? (uint)bytes : UINT_MAX / 2;
    lexer->buffer = (unsigned char *)MemAlloc(size);
    lexer->bufferSize = size;
    lexer->buffer[0] = '\0';
}

void AddByte(Lexer *lexer, uint c)
{
    if (lexer->bufferLength + 1 >= lexer->bufferSize)
        GrowBuffer(lexer);
    lexer->buffer[lexer->bufferLength++] = (unsigned char)c;
    lexer->buffer[lexer->bufferLength] = '\0';
}

void ChangeChar(Lexer *lexer, char c)
{
    if (lexer->bufferLength > 0)
        lexer->buffer[lexer->bufferLength - 1] = (unsigned char)c;
}

// The buffer always holds UTF-8, whatever the document's encodings; a character the
// encoder rejects is kept as U+FFFD.
[[gnu::noinline]] static void AddWideCharToLexer(Lexer *lexer, uint c)
{
    unsigned char bytes[8];
    int count = 0;
    if (EncodeCharToUTF8Bytes(c, bytes, nullptr, nullptr, &count) != 0) {
        bytes[0] = 0xEF;
        bytes[1] = 0xBF;
        bytes[2] = 0xBD;
        count = 3;
    }
    for (int i = 0; i < count; ++i)
        AddByte(lexer, bytes[i]);
}

void AddCharToLexer(Lexer *lexer, uint c)
{
    if (c < 0x80)
        AddByte(lexer, c);
    else
        AddWideCharToLexer(lexer, c);
}

// Each byte of the string is taken as a character code, so a byte above 127 is
// stored as its two-byte UTF-8 form.
void AddStringToLexer(Lexer *lexer, const char *str)
{
    for (; *str; ++str)
        AddCharToLexer(lexer, (unsigned char)*str);
}

void AddStringLiteral(Lexer *lexer, const char *str) { AddStringToLexer(lexer, str); }

void AddStringLiteralLen(Lexer *lexer, const char *str, int len)
{
    for (; len > 0 && *str; --len, ++str)
        AddCharToLexer(lexer, (unsigned char)*str);
}

// ---- nodes and attributes ----

Node *NewNode()
{
    Node *node = (Node *)MemAlloc(sizeof(Node));
    *node = Node{};
    node->type = TextNode;
    return node;
}

// A node of the given type covering the token the lexer is assembling.
static Node *RangeToken(Lexer *lexer, uint type)
{
    Node *node = NewNode();
    node->type = type;
    node->textStart = lexer->textStart;
    node->textEnd = lexer->textEnd;
    return node;
}

// A copy of a server-script node held by an attribute: same type and text range.
static Node *DupScriptNode(const Node *node)
{
    if (!node)
        return nullptr;
    Node *copy = NewNode();
    copy->type = node->type;
    copy->textStart = node->textStart;
    copy->textEnd = node->textEnd;
    return copy;
}

static void FreeValueRefs(ValueRefs *refs)
{
    if (!refs)
        return;
    MemFree(refs->value);
    MemFree(refs->at);
    MemFree(refs);
}

static ValueRefs *DupValueRefs(const ValueRefs *refs)
{
    if (!refs)
        return nullptr;
    ValueRefs *copy = (ValueRefs *)MemAlloc(sizeof(ValueRefs));
    copy->value = wstrdup(refs->value);
    copy->count = refs->count;
    copy->at = (uint *)MemAlloc(refs->count * sizeof(uint));
    memcpy(copy->at, refs->at, refs->count * sizeof(uint));
    return copy;
}

// A copy of an attribute list in the same order that shares no storage with it; each
// copy looks its dictionary entry up afresh.
AttrValue *DupAttrs(Lexer *lexer, AttrValue *attrs)
{
    AttrValue *head = nullptr;
    AttrValue **link = &head;
    for (AttrValue *av = attrs; av; av = av->next) {
        AttrValue *copy = NewAttribute();
        copy->aspNode = DupScriptNode(av->aspNode);
        copy->phpNode = DupScriptNode(av->phpNode);
        copy->quoteChar = av->quoteChar;
        copy->name = InternName(av->name);
        copy->value = wstrdup(av->value);
        copy->refs = DupValueRefs(av->refs);
        copy->definition = FindAttribute(lexer, copy);
        *link = copy;
        link = &copy->next;
    }
    return head;
}

// Used by the inline parser to open a second instance of an inline element; the copy
// has an empty text range at the end of the buffer and no line-break or coercion mark.
Node *CloneNode(Lexer *lexer, Node *element)
{
    Node *node = NewNode();
    node->parent = element->parent;
    node->type = element->type;
    node->closed = element->closed;
    node->implicit = element->implicit;
    node->tag = element->tag;
    node->name = wstrdup(element->name);
    node->attributes = DupAttrs(lexer, element->attributes);
    node->textStart = lexer->bufferLength;
    node->textEnd = lexer->bufferLength;
    return node;
}

Node *TextToken(Lexer *lexer) { return RangeToken(lexer, TextNode); }

Node *NewLineNode(Lexer *lexer)
{
    Node *node = NewNode();
    node->textStart = lexer->bufferLength;
    AddByte(lexer, '\n');
    node->textEnd = lexer->bufferLength;
    return node;
}

Node *NewLiteralTextNode(Lexer *lexer, const char *txt)
{
    Node *node = NewNode();
    node->textStart = lexer->bufferLength;
    AddStringToLexer(lexer, txt);
    node->textEnd = lexer->bufferLength;
    return node;
}

// The tag name was assembled as scratch text in the buffer; the node keeps its own
// copy and an empty range, so the next token may overwrite the scratch bytes.
Node *TagToken(Lexer *lexer, uint type)
{
    Node *node = NewNode();
    node->type = type;
    const char *text = lexer->buffer ? (const char *)lexer->buffer + lexer->textStart : "";
    node->name = InternName(text, (int)(lexer->textEnd - lexer->textStart));
    node->textStart = lexer->textStart;
    node->textEnd = lexer->textStart;
    if (type == StartTag || type == EndTag || type == StartEndTag)
        FindTag(lexer, node);
    return node;
}

Node *CommentToken(Lexer *lexer) { return RangeToken(lexer, CommentNode); }
Node *DocTypeToken(Lexer *lexer) { return RangeToken(lexer, DocTypeNode); }
Node *PIToken(Lexer *lexer) { return RangeToken(lexer, ProcInsNode); }
Node *AspToken(Lexer *lexer) { return RangeToken(lexer, AspNode); }
Node *JsteToken(Lexer *lexer) { return RangeToken(lexer, JsteNode); }
Node *PhpToken(Lexer *lexer) { return RangeToken(lexer, PhpNode); }
Node *XmlDeclToken(Lexer *lexer) { return RangeToken(lexer, XmlDeclNode); }
Node *SectionToken(Lexer *lexer) { return RangeToken(lexer, SectionNode); }
Node *CDATAToken(Lexer *lexer) { return RangeToken(lexer, CDATANode); }

// An element the parser or the clean-up adds on its own; its range is the current
// token's, so messages about it point there.
Node *InferredTag(Lexer *lexer, const char *name)
{
    Node *node = RangeToken(lexer, StartTag);
    node->implicit = true;
    node->name = wstrdup(name);
    FindTag(lexer, node);
    return node;
}

AttrValue *NewAttribute()
{
    AttrValue *av = (AttrValue *)MemAlloc(sizeof(AttrValue));
    *av = AttrValue{};
    return av;
}

AttrValue *NewAttributeEx(const char *name, const char *value)
{
    AttrValue *av = NewAttribute();
    av->name = wstrdup(name);
    av->value = wstrdup(value);
    return av;
}

// Leaves any script nodes and the anchor list alone; see FreeAttrs.
void FreeAttribute(AttrValue *av)
{
    MemFree(av->name);
    MemFree(av->value);
    FreeValueRefs(av->refs);
    MemFree(av);
}

// An attribute that is not on the node's list is left alone rather than freed, since
// it then belongs to someone else.
void RemoveAttribute(Node *node, AttrValue *attr)
{
    for (AttrValue **link = &node->attributes; *link; link = &(*link)->next) {
        if (*link == attr) {
            *link = attr->next;
            FreeAttribute(attr);
            return;
        }
    }
}

// Links the sibling chain `first` in front of `rest`.
static Node *PrependChain(Node *first, Node *rest)
{
    if (!first)
        return rest;
    Node *last = first;
    while (last->next)
        last = last->next;
    last->next = rest;
    return first;
}

// Frees the node's attribute list, unregistering the anchor of an id (or of the name
// of an anchor-bearing element) first. The script node chains the attributes held are
// not freed here but put in front of `chain`, which is returned, so that FreeNode can
// free them without recursing.
static Node *ReleaseAttrs(Lexer *lexer, Node *node, Node *chain)
{
    AttrValue *av = nullptr;
    for (AttrValue *a = node->attributes; a;) { // the last goes first
        AttrValue *next = a->next;
        a->next = av;
        av = a;
        a = next;
    }
    node->attributes = nullptr;
    while (av) {
        AttrValue *next = av->next;
        char first = av->name ? (char)(av->name[0] | 0x20) : 0; // most names begin otherwise
        if ((first == 'i' || first == 'n') && AnchorsHeld(lexer) &&
            (wstrcasecmp(av->name, "id") == 0 || (wstrcasecmp(av->name, "name") == 0 && IsAnchorElement(lexer, node))))
            RemoveAnchorByNode(lexer, node);
        chain = PrependChain(av->phpNode, chain);
        chain = PrependChain(av->aspNode, chain);
        FreeAttribute(av);
        av = next;
    }
    return chain;
}

void FreeAttrs(Lexer *lexer, Node *node) { FreeNode(lexer, ReleaseAttrs(lexer, node, nullptr)); }

// Frees the node, everything under it and all its following siblings, in constant
// stack space however deep the tree: a node's children are taken off one at a time and
// freed before it, each put in front of its parent in the chain being freed; then its
// attributes go (the script nodes they hold become its children, freed the same way).
// Everything goes in the reverse of document order: the children last first (their chain
// is turned round on the first visit, which lastChild pointing at the node itself then
// marks), a node after its children, attributes last first. The pools give back the most
// recently freed block first, so the next document, made in document order, gets the
// blocks in the order this one had them, and a walk through its tree goes forwards
// through memory.
void FreeNode(Lexer *lexer, Node *node)
{
    while (node) {
        if (node->lastChild != node) {
            Node *reversed = nullptr;
            for (Node *c = node->firstChild; c;) {
                Node *next = c->next;
                c->next = reversed;
                reversed = c;
                c = next;
            }
            node->firstChild = reversed;
            node->lastChild = node;
        }
        if (Node *child = node->firstChild) {
            node->firstChild = child->next;
            child->next = node;
            node = child;
            continue;
        }
        if (node->attributes) {
            node->firstChild = ReleaseAttrs(lexer, node, nullptr);
            node->lastChild = nullptr; // the script nodes are yet to be turned round
            continue;
        }
        Node *next = node->next;
        MemFree(node->name);
        MemFree(node);
        node = next;
    }
}

// ---- the tokenizer ----

// Sets the buffer's length back (or forward over bytes already there) and keeps the
// terminating zero byte behind the text.
static inline void SetBufferLength(Lexer *lexer, uint length)
{
    lexer->bufferLength = length;
    if (lexer->buffer)
        lexer->buffer[length] = '\0';
    while (lexer->refMarksLength && lexer->refMarks[lexer->refMarksLength - 1] >= length)
        --lexer->refMarksLength;
}

// Notes that the character about to be appended to the buffer came from a reference, when
// raw output would otherwise write it as its one byte (Lexer::refMarks).
static void MarkReference(Lexer *lexer, uint ch)
{
    if (ch < 0x80 || ch > 0xFF)
        return;
    if (lexer->refMarksLength == lexer->refMarksSize) {
        uint size = lexer->refMarksSize ? lexer->refMarksSize * 2 : 64;
        if (size <= lexer->refMarksSize) // a list that long cannot grow: the mark is left out
            return;
        lexer->refMarks = (uint *)MemRealloc(lexer->refMarks, size * sizeof(uint));
        lexer->refMarksSize = size;
    }
    lexer->refMarks[lexer->refMarksLength++] = lexer->bufferLength;
}

// The marks of the buffer's bytes from start on, relative to start, kept with the value
// they were read in; null when there are none.
static ValueRefs *TakeValueRefs(Lexer *lexer, uint start, const char *value)
{
    uint first = lexer->refMarksLength;
    while (first > 0 && lexer->refMarks[first - 1] >= start)
        --first;
    uint count = lexer->refMarksLength - first;
    if (count == 0 || !value)
        return nullptr;
    ValueRefs *refs = (ValueRefs *)MemAlloc(sizeof(ValueRefs));
    refs->value = wstrdup(value);
    refs->count = count;
    refs->at = (uint *)MemAlloc(count * sizeof(uint));
    for (uint i = 0; i < count; ++i)
        refs->at[i] = lexer->refMarks[first + i] - start;
    return refs;
}

// Messages are placed at the character the input is about to deliver.
static inline void PositionFromInput(Lexer *lexer)
{
    lexer->lines = (uint)lexer->input->curline;
    lexer->columns = (uint)lexer->input->curcol;
}

// Takes the spaces and line feeds waiting in the input's block, moving line and column
// as reading them one by one would; answers how many. White space that is collapsed
// leaves nothing in the buffer, so it need not be read character by character.
static int SkipCollapsedWhite(InputSource *in)
{
    int avail;
    const unsigned char *p = PeekBlock(in, &avail);
    if (!p)
        return 0;
    int line = in->curline, col = in->curcol, last = in->lastcol;
    int k = 0;
    for (; k < avail; ++k) {
        if (p[k] == ' ') {
            last = col++;
        } else if (p[k] == '\n') {
            last = col;
            ++line;
            col = 1;
        } else {
            break;
        }
    }
    in->blockPos += k;
    in->curline = line;
    in->curcol = col;
    in->lastcol = last;
    if (k > 0)
        in->blockRead = 0;
    return k;
}

// Gives a look-ahead character back and puts the column back to where the character
// was read. UngetChar alone restores the column of the last character read from the
// file, which is not the right one when the character had itself been given back.
// The end-of-input marker is never stored: the file stays at its end and gives the
// marker again, and a stored marker would take up a column when read back.
static inline void GiveBack(InputSource *in, int c, int col)
{
    if (c != EOF)
        UngetChar(c, in);
    in->curcol = col;
}

// The characters of a quoted value that are simply copied: printable ASCII but the space,
// the closing quote, "&", "<", ">" and the backslash (the other quote is a character
// like any other).
static constexpr std::array<bool, 256> PlainInValue(char delim)
{
    std::array<bool, 256> plain{};
    for (uint c = 0x21; c < 0x80; ++c)
        plain[c] = c != (uint)delim && c != '&' && c != '<' && c != '>' && c != '\\';
    return plain;
}
static constexpr auto plainInDoubleQuoted = PlainInValue('"');
static constexpr auto plainInSingleQuoted = PlainInValue('\'');

// The characters of text that are simply copied: printable ASCII but the space, "<" and "&".
static constexpr auto plainInText = [] {
    std::array<bool, 256> plain{};
    for (uint c = 0x21; c < 0x80; ++c)
        plain[c] = c != '<' && c != '&';
    return plain;
}();

// The characters of script and style content that are simply copied: printable ASCII
// with the space, but "<" (which may open an end tag) and, while a candidate end tag is
// open, ">".
static constexpr auto plainInCDATA = [] {
    std::array<bool, 256> plain{};
    for (uint c = 0x20; c < 0x80; ++c)
        plain[c] = c != '<' && c != '>';
    return plain;
}();
static constexpr auto plainInCDATAClosed = [] {
    std::array<bool, 256> plain = plainInCDATA;
    plain['>'] = true;
    return plain;
}();

// Copies a run of plain characters from the input to the buffer in one go; with
// singleSpaces, spaces that do not follow a space are copied too. Answers the bytes added.
static uint AddPlainRun(Lexer *lexer, InputSource *in, const std::array<bool, 256> &plain,
                        bool singleSpaces = false, bool afterSpace = false)
{
    uint room = lexer->bufferSize - lexer->bufferLength;
    if (room < 2)
        return 0; // the next AddByte makes room
    uint want = room - 1 < (uint)INT_MAX ? room - 1 : (uint)INT_MAX;
    int n = ReadPlainRun(in, plain.data(), lexer->buffer + lexer->bufferLength, (int)want,
                         singleSpaces, afterSpace);
    lexer->bufferLength += (uint)n;
    lexer->buffer[lexer->bufferLength] = '\0';
    return (uint)n;
}

// A column a few characters back from the input's, never before the first column.
static inline uint ColumnBack(const InputSource *in, int back)
{
    int col = in->curcol - back;
    return col < 1 ? 1u : (uint)col;
}

// Frees an attribute list that never reached a node, with its server-script nodes.
static void FreeAttrList(Lexer *lexer, AttrValue *av)
{
    while (av) {
        AttrValue *next = av->next;
        FreeNode(lexer, av->aspNode);
        FreeNode(lexer, av->phpNode);
        FreeAttribute(av);
        av = next;
    }
}

void UngetToken(Lexer *lexer) { lexer->pushed = true; }

bool ExpectsContent(Node *node)
{
    if (node->type != StartTag)
        return false;
    if (!node->tag)
        return true;
    return !(node->tag->model & ModelEmpty);
}

// Each byte's name character folded to lower case, or 0: letters, digits and "-._:".
static constexpr auto nameFolded = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 128; ++c) {
        bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == ':';
        t[c] = !name ? 0 : (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 'a' - 'A') : (unsigned char)c;
    }
    return t;
}();

// Copies the name characters waiting in the input's block into the buffer, folded to
// lower case unless fold is clear, and takes them; the rest of the name, if the block
// ends inside it, is read as usual.
static void AddNameFromBlock(Lexer *lexer, InputSource *in, bool fold)
{
    int avail;
    const unsigned char *p = PeekBlock(in, &avail);
    if (!p)
        return;
    int k = 0;
    while (k < avail && nameFolded[p[k]])
        ++k;
    if (k == 0)
        return;
    if ((uint64_t)lexer->bufferLength + (uint)k + 1 >= lexer->bufferSize)
        GrowBuffer(lexer, (uint)k);
    unsigned char *q = lexer->buffer + lexer->bufferLength;
    if (fold) {
        for (int i = 0; i < k; ++i)
            q[i] = nameFolded[p[i]];
    } else {
        memcpy(q, p, (size_t)k);
    }
    lexer->bufferLength += (uint)k;
    lexer->buffer[lexer->bufferLength] = '\0';
    TakeFromBlock(in, k);
}

// The first letter of the name is the byte at textStart.
int ParseTagName(Lexer *lexer)
{
    InputSource *in = lexer->input;
    if (!lexer->opt.XmlTags && lexer->buffer)
        lexer->buffer[lexer->textStart] = (unsigned char)ToLower(lexer->buffer[lexer->textStart]);
    AddNameFromBlock(lexer, in, !lexer->opt.XmlTags);
    int c;
    while ((c = ReadChar(in)) != EOF && IsNamechar((uint)c))
        AddByte(lexer, lexer->opt.XmlTags ? (uint)c : ToLower((uint)c));
    lexer->textEnd = lexer->bufferLength;
    return c;
}

// Called with the "&" just stored. A reference the tables know is replaced by its
// character; anything else stays as written, except references to the codes 128 to
// 159, which give way to the character of the replacement encoding or vanish.
void ParseEntity(Lexer *lexer, int mode)
{
    InputSource *in = lexer->input;
    uint start = lexer->bufferLength - 1;
    uint startLine = (uint)in->curline;
    uint startCol = ColumnBack(in, 1);
    bool semicolon = false;

    for (bool first = true;; first = false) {
        int col = in->curcol;
        int c = ReadChar(in);
        if (c == ';') {
            semicolon = true;
            break;
        }
        if ((first && c == '#') || IsNamechar((uint)c)) {
            AddByte(lexer, (uint)c);
            continue;
        }
        GiveBack(in, c, col);
        break;
    }

    const char *text = (const char *)lexer->buffer + start;
    if (strcmp(text + 1, "apos") == 0 && !lexer->opt.XmlOut && !lexer->isXhtml && !lexer->opt.xHTML)
        ReportEntityError(lexer, AposUndefined, text);

    int ch = EntityCode(lexer, text);
    bool c1 = ch >= 128 && ch <= 159;
    if (ch <= 0 || c1 || (ch > 255 && !semicolon)) {
        lexer->lines = startLine;
        lexer->columns = startCol;
        if (lexer->bufferLength == start + 1) {
            ReportEntityError(lexer, UnescapedAmpersand, text);
            if (semicolon)
                AddByte(lexer, ';');
        } else if (c1) {
            int repl = 0;
            if (lexer->opt.ReplacementCharEncoding == WIN1252)
                repl = DecodeWin1252(ch);
            else if (lexer->opt.ReplacementCharEncoding == MACROMAN)
                repl = DecodeMacRoman(ch);
            if (!semicolon)
                ReportEntityError(lexer, MissingSemicolonNcr, text);
            ReportEncodingError(lexer, InvalidNcr | (repl ? 0u : 1u), (uint)ch);
            SetBufferLength(lexer, start);
            if (repl) {
                MarkReference(lexer, (uint)repl); // the Mac set has letters there
                AddCharToLexer(lexer, (uint)repl);
            }
        } else {
            ReportEntityError(lexer, UnknownEntity, text);
            if (semicolon)
                AddByte(lexer, ';');
        }
        return;
    }

    if (!semicolon) {
        lexer->lines = startLine;
        lexer->columns = startCol;
        ReportEntityError(lexer, MissingSemicolon, text);
    }
    SetBufferLength(lexer, start);
    if (mode == LexPre && ch == 160)
        ch = ' ';
    MarkReference(lexer, (uint)ch);
    AddCharToLexer(lexer, (uint)ch);
    if (ch == '&' && !lexer->opt.QuoteAmpersand)
        AddStringLiteral(lexer, "amp;");
}

// Whether the candidate end tag's name (white space inside it does not count) is the
// container's name, ignoring case.
static bool CandidateNames(const unsigned char *p, uint len, const char *name)
{
    const char *n = name ? name : "";
    for (uint i = 0; i < len; ++i) {
        uint c = p[i];
        if (IsWhite(c))
            continue;
        if (*n == '\0' || ToLower(c) != ToLower((unsigned char)*n))
            return false;
        ++n;
    }
    return *n == '\0';
}

// The raw content of a script or style element, up to its end tag, as one text node.
// White space inside an end tag candidate is kept in the buffer (it only does not count
// when the candidate's name is compared), so a candidate that turns out to be part of
// the content reaches the text unchanged.
Node *GetCDATA(Lexer *lexer, Node *container)
{
    InputSource *in = lexer->input;
    PositionFromInput(lexer);
    lexer->wasWhite = false;
    lexer->textStart = lexer->textEnd = lexer->bufferLength;

    bool opened = false; // a candidate was opened before in this content
    bool open = false;
    bool ended = false;
    uint nameStart = 0; // where the open candidate's name begins
    int lastc = 0;

    for (;;) {
        int c = ReadChar(in);
        if (c == EOF)
            break;
        if (c == '\r') {
            int col = in->curcol;
            int next = ReadChar(in);
            if (next != '\n')
                GiveBack(in, next, col);
            c = '\n';
        }

        if (c == '/' && lastc == '<') {
            if (opened) {
                lexer->lines = (uint)in->curline;
                lexer->columns = ColumnBack(in, 3);
                ReportWarning(lexer, nullptr, nullptr, SlashLetterNotAllowed);
            }
            opened = open = true;
            AddByte(lexer, '/');
            nameStart = lexer->bufferLength;
        } else if (c == '>' && open) {
            if (CandidateNames(lexer->buffer + nameStart, lexer->bufferLength - nameStart,
                               container->name)) {
                SetBufferLength(lexer, nameStart - 2);
                lexer->textEnd = lexer->bufferLength;
                ended = true;
                break;
            }
            lexer->lines = (uint)in->curline;
            lexer->columns = ColumnBack(in, 3);
            ReportWarning(lexer, nullptr, nullptr, SlashLetterNotAllowed);
            if (IsJavaScript(container)) {
                // "</x>" becomes "<\/x>": shift the candidate one byte up.
                uint slash = nameStart - 1;
                AddByte(lexer, 0);
                memmove(lexer->buffer + slash + 1, lexer->buffer + slash,
                        lexer->bufferLength - 1 - slash);
                lexer->buffer[slash] = '\\';
            }
            open = false;
            AddByte(lexer, '>');
        } else {
            AddCharToLexer(lexer, (uint)c);
            if (c != '<' && AddPlainRun(lexer, in, open ? plainInCDATA : plainInCDATAClosed) > 0)
                c = 0; // the run holds no "<"
        }
        lexer->textEnd = lexer->bufferLength;
        lastc = c;
    }

    if (!ended)
        ReportWarning(lexer, container, nullptr, MissingEndTag);
    if (lexer->textEnd == lexer->textStart)
        return nullptr;
    lexer->token = TextToken(lexer);
    return lexer->token;
}

// The text gathered in this call before the markup that starts now, if any.
static Node *GatheredText(Lexer *lexer)
{
    lexer->textEnd = lexer->bufferLength;
    if (lexer->textEnd == lexer->textStart)
        return nullptr;
    lexer->token = TextToken(lexer);
    return lexer->token;
}

// An end tag whose name starts at nameStart in the buffer, its first letter stored: the
// rest of the name, then everything up to ">" is dropped. At the end of the input
// instead, *ended is set and nothing is answered.
static Node *FinishEndTag(Lexer *lexer, uint nameStart, bool *ended)
{
    InputSource *in = lexer->input;
    lexer->textStart = nameStart;
    int c = ParseTagName(lexer);
    Node *token = TagToken(lexer, EndTag);
    SetBufferLength(lexer, lexer->textStart);
    lexer->textEnd = lexer->textStart;
    while (c != '>' && c != EOF)
        c = ReadChar(in);
    if (c == EOF) {
        FreeNode(lexer, token);
        *ended = true;
        return nullptr;
    }
    lexer->wasWhite = false;
    lexer->state = LexContent;
    lexer->token = token;
    return token;
}

// The end of a start tag: attributes, the line end swallowed after it, the version
// narrowing and the attribute checks.
static Node *FinishStartTag(Lexer *lexer, uint mode, int c)
{
    InputSource *in = lexer->input;
    Node *token = TagToken(lexer, StartTag);
    lexer->token = token; // attribute messages name it

    if (c != '>') {
        if (c == '/')
            UngetChar(c, in);
        bool isEmpty = false;
        token->attributes = ParseAttrs(lexer, &isEmpty);
        if (isEmpty)
            token->type = StartEndTag;
    }
    // ParseAsp moves textStart past the text of a section found in the tag.
    SetBufferLength(lexer, lexer->textStart);
    lexer->textEnd = lexer->textStart;

    if ((mode != LexPre || PreContent(lexer, token)) &&
        (ExpectsContent(token) || (token->tag && token->tag == lexer->tags->br))) {
        int col = in->curcol;
        c = ReadChar(in);
        if (c == '\r') {
            col = in->curcol;
            c = ReadChar(in);
            if (c != '\n')
                GiveBack(in, c, col);
        } else if (c != '\n' && c != '\f') {
            GiveBack(in, c, col);
        }
        lexer->wasWhite = true;
    } else {
        lexer->wasWhite = false;
    }
    lexer->state = LexContent;

    // Smart tags of word-processor pages are taken as inline elements of their own,
    // as o:p is, so that the Word clean-up can dissolve them.
    if (!token->tag && !lexer->opt.XmlTags && IsWordSmartTag(lexer, token->name)) {
        DefineTag(lexer->tags, 2, token->name);
        lexer->tagCache->Forget(); // a miss it holds may be an entry now
        GrowOpenCounts(lexer);
        FindTag(lexer, token);
    }
    TagDef *tag = token->tag;
    if (!tag) {
        ReportError(lexer, nullptr, token, NotRecognized);
    } else if (!lexer->opt.XmlTags) {
        ConstrainVersion(lexer, tag->versions);
        if ((tag->versions & VersionProprietary) &&
            !(lexer->opt.MakeClean && (tag == lexer->tags->nobr || tag == lexer->tags->wbr)))
            ReportWarning(lexer, nullptr, token, NotApproved);
        if (tag->attrChecker)
            tag->attrChecker(lexer, token);
        else
            CheckAttributes(lexer, token);
        RepairDuplicateAttributes(lexer, token);
    } else {
        // An XML element holds each attribute once, or an XML reader refuses the document.
        RepairDuplicateAttributes(lexer, token);
    }
    return token;
}

Node *GetToken(Lexer *lexer, uint mode)
{
    InputSource *in = lexer->input;

    if (lexer->pushed) {
        if (!lexer->token) {
            lexer->pushed = false;
        } else if (lexer->token->type != TextNode || (!lexer->insertPoint && !lexer->inlineNode)) {
            lexer->pushed = false;
            return lexer->token;
        }
    }

    // Open inline elements are re-opened before the next real token; a pushed text token
    // waits behind them, so it stays the token.
    if (lexer->insertPoint || lexer->inlineNode) {
        Node *node = InsertedToken(lexer);
        if (!lexer->pushed)
            lexer->token = node;
        return node;
    }

    PositionFromInput(lexer);
    lexer->wasWhite = false;
    lexer->textStart = lexer->textEnd = lexer->bufferLength;

    bool inSubset = false;         // inside a DOCTYPE's internal subset
    uint commentFaults = 0;        // "--" pairs inside the comment being read
    AttrValue *xmlAttrs = nullptr; // pseudo-attributes of the XML declaration being read

    // A "<" (or "</") that starts no markup stays as text; like any other character that
    // is not white space it ends the leading white space of a LexSkipSpace read.
    auto keepAsText = [&] {
        lexer->wasWhite = false;
        lexer->state = LexContent;
        if (mode == LexSkipSpace)
            mode = LexMixed;
    };

    for (;;) {
        int readCol = in->curcol;
        int c = ReadChar(in);
        if (c == EOF)
            break;

        if (lexer->insertSpace) {
            AddByte(lexer, ' ');
            lexer->wasWhite = true;
            lexer->insertSpace = false;
        }
        if (c == '\r') {
            int col = in->curcol;
            int next = ReadChar(in);
            if (next != '\n')
                GiveBack(in, next, col);
            c = '\n';
        }
        uint charStart = lexer->bufferLength;
        AddCharToLexer(lexer, (uint)c);

        switch (lexer->state) {
        case LexContent:
            if (IsWhite((uint)c) && mode == LexSkipSpace &&
                lexer->bufferLength == lexer->textStart + 1) {
                SetBufferLength(lexer, charStart);
                lexer->wasWhite = false;
                SkipCollapsedWhite(in); // the rounds they would take end the same way
                PositionFromInput(lexer);
                continue;
            }
            if (c == '<') {
                lexer->state = LexGT;
                continue;
            }
            if (IsWhite((uint)c)) {
                bool collapse = mode == LexSkipSpace || mode == LexMixed;
                if (lexer->wasWhite) {
                    if (collapse) {
                        SetBufferLength(lexer, charStart);
                        SkipCollapsedWhite(in);
                        PositionFromInput(lexer);
                    }
                } else {
                    lexer->wasWhite = true;
                    if (collapse && c != ' ')
                        ChangeChar(lexer, ' ');
                    // The white space after it would be dropped round by round.
                    if (collapse && SkipCollapsedWhite(in) > 0)
                        PositionFromInput(lexer);
                }
                continue;
            }
            if (c == '&' && mode != LexRaw)
                ParseEntity(lexer, (int)mode);
            if (mode == LexSkipSpace)
                mode = LexMixed;
            lexer->wasWhite = false;
            // What the next rounds would add: a single space between words is kept as it
            // is in every mode, and leaves the text ending in white space.
            if (c != '&' && AddPlainRun(lexer, in, plainInText, true) > 0 &&
                lexer->buffer[lexer->bufferLength - 1] == ' ')
                lexer->wasWhite = true;
            continue;

        case LexGT:
            if (c == '/') {
                int col = in->curcol;
                c = ReadChar(in);
                if (c == EOF)
                    continue; // the end-of-input rule follows
                AddCharToLexer(lexer, (uint)c);
                if (IsLetter((uint)c)) {
                    SetBufferLength(lexer, lexer->bufferLength - 3);
                    lexer->textEnd = lexer->bufferLength;
                    lexer->state = LexEndTag;
                    if (lexer->textEnd == lexer->textStart) {
                        // No text goes first: the name is read on from its first letter,
                        // as the next round would read it again.
                        uint nameStart = lexer->bufferLength;
                        AddCharToLexer(lexer, (uint)c);
                        bool ended = false;
                        Node *token = FinishEndTag(lexer, nameStart, &ended);
                        if (ended)
                            goto end_of_input;
                        return token;
                    }
                    GiveBack(in, c, col);
                    // The next token is reported at the "<"; the end tag moves it on again.
                    in->curcol -= 2;
                    if (mode == LexSkipSpace && lexer->buffer[lexer->bufferLength - 1] == ' ')
                        SetBufferLength(lexer, lexer->bufferLength - 1);
                    if (Node *text = GatheredText(lexer))
                        return text;
                    continue;
                }
                keepAsText();
                continue;
            }

            if (mode == LexRaw) {
                lexer->state = LexContent;
                continue;
            }

            if (c == '!') {
                c = ReadChar(in);
                if (c == '-') {
                    c = ReadChar(in);
                    if (c == '-') {
                        SetBufferLength(lexer, lexer->bufferLength - 2);
                        lexer->state = LexComment;
                        if (Node *text = GatheredText(lexer))
                            return text;
                        lexer->textStart = lexer->bufferLength;
                        continue;
                    }
                    ReportWarning(lexer, nullptr, nullptr, AdjacentHyphens);
                } else if (c == 'd' || c == 'D') {
                    SetBufferLength(lexer, lexer->bufferLength - 2);
                    lexer->textEnd = lexer->bufferLength;
                    lexer->state = LexDocType;
                    mode = LexSkipSpace;
                    int col;
                    do {
                        col = in->curcol;
                        c = ReadChar(in);
                    } while (c != EOF && c != '>' && !IsWhite((uint)c));
                    while (IsWhite((uint)c)) {
                        col = in->curcol;
                        c = ReadChar(in);
                    }
                    GiveBack(in, c, col);
                    if (Node *text = GatheredText(lexer))
                        return text;
                    lexer->textStart = lexer->bufferLength;
                    continue;
                } else if (c == '[') {
                    SetBufferLength(lexer, lexer->bufferLength - 2);
                    lexer->state = LexSection;
                    if (Node *text = GatheredText(lexer))
                        return text;
                    lexer->textStart = lexer->bufferLength;
                    continue;
                }
                // Any other declaration vanishes up to and including its ">"; the
                // character just read counts as its first.
                while (c != '>' && c != EOF)
                    c = ReadChar(in);
                SetBufferLength(lexer, lexer->bufferLength - 2);
                lexer->state = LexContent;
                continue;
            }

            if (c == '?' || c == '%' || c == '#') {
                SetBufferLength(lexer, lexer->bufferLength - 2);
                lexer->state = c == '?' ? LexProcInstr : c == '%' ? LexAsp : LexJste;
                if (Node *text = GatheredText(lexer))
                    return text;
                lexer->textStart = lexer->bufferLength;
                continue;
            }

            if (IsLetter((uint)c)) {
                SetBufferLength(lexer, lexer->bufferLength - 2);
                lexer->textEnd = lexer->bufferLength;
                lexer->state = LexStartTag;
                if (lexer->textEnd == lexer->textStart) {
                    // No text goes first: the name is read on from its first letter.
                    lexer->textStart = lexer->bufferLength;
                    AddCharToLexer(lexer, (uint)c);
                    c = ParseTagName(lexer);
                    return FinishStartTag(lexer, mode, c);
                }
                GiveBack(in, c, readCol);
                if (Node *text = GatheredText(lexer))
                    return text;
                continue;
            }

            // "<" before anything else is text.
            keepAsText();
            continue;

        case LexEndTag: {
            in->curcol += 2;
            bool ended = false;
            Node *token = FinishEndTag(lexer, charStart, &ended);
            if (ended)
                goto end_of_input;
            return token;
        }

        case LexStartTag:
            lexer->textStart = charStart;
            c = ParseTagName(lexer);
            return FinishStartTag(lexer, mode, c);

        case LexComment: {
            if (c != '-')
                continue;
            c = ReadChar(in);
            if (c == EOF)
                goto end_of_input;
            AddCharToLexer(lexer, (uint)c);
            if (c != '-')
                continue;
            // "--" is stored: it ends the comment when ">" follows.
            for (;;) {
                uint pairLine = (uint)in->curline;
                int pairCol = in->curcol - 2;
                c = ReadChar(in);
                if (c == '>') {
                    if (commentFaults)
                        ReportWarning(lexer, nullptr, nullptr, AdjacentHyphens);
                    lexer->textEnd = lexer->bufferLength;
                    lexer->wasWhite = false;
                    lexer->state = LexContent;
                    Node *node = CommentToken(lexer);
                    int col = in->curcol;
                    c = ReadChar(in);
                    if (c == '\n') {
                        node->lineBreak = true;
                    } else if (c == '\r') {
                        node->lineBreak = true;
                        col = in->curcol;
                        c = ReadChar(in);
                        if (c != '\n')
                            GiveBack(in, c, col);
                    } else {
                        GiveBack(in, c, col);
                    }
                    lexer->token = node;
                    return node;
                }
                if (c == EOF)
                    goto end_of_input;
                if (commentFaults++ == 0) {
                    lexer->lines = pairLine;
                    lexer->columns = pairCol < 1 ? 1u : (uint)pairCol;
                }
                uint second = lexer->bufferLength - 1;
                if (lexer->opt.FixComments)
                    lexer->buffer[second - 1] = '=';
                AddCharToLexer(lexer, (uint)c);
                if (c != '-') {
                    lexer->buffer[second] = '=';
                    break;
                }
            }
            continue;
        }

        case LexDocType:
            if (IsWhite((uint)c)) {
                if (charStart > lexer->textStart && IsWhite(lexer->buffer[charStart - 1]))
                    SetBufferLength(lexer, charStart);
                continue;
            }
            if (c == '[') {
                inSubset = true;
            } else if (c == ']') {
                inSubset = false;
            } else if (c == '>' && !inSubset) {
                SetBufferLength(lexer, charStart);
                lexer->textEnd = lexer->bufferLength;
                lexer->state = LexContent;
                Node *node = DocTypeToken(lexer);
                lexer->doctypeVersion = FindGivenVersion(lexer, node);
                lexer->token = node;
                return node;
            }
            continue;

        case LexProcInstr: {
            if (lexer->bufferLength - lexer->textStart == 3) {
                const char *name = (const char *)lexer->buffer + lexer->textStart;
                if (memcmp(name, "php", 3) == 0) {
                    lexer->state = LexPhp;
                    continue;
                }
                // Only "xml" followed by white space (or by the end of the declaration)
                // begins an XML declaration: "<?xml-stylesheet ...?>" and its kin are
                // processing instructions, which read as a declaration would lose their
                // text to a bogus pseudo-attribute.
                int after = 0;
                if (memcmp(name, "xml", 3) == 0) {
                    after = ReadChar(lexer->input);
                    if (after != -1)
                        UngetChar(after, lexer->input);
                }
                if (memcmp(name, "xml", 3) == 0 && (after == -1 || after == '?' || IsWhite((uint)after))) {
                    lexer->state = LexXmlDecl;
                    xmlAttrs = nullptr;
                    lexer->token = nullptr; // attribute messages name no element here
                    continue;
                }
            }
            bool ended = false;
            if (lexer->opt.XmlPIs) {
                // Only "?>" ends it; the "?" stays in the text. After a "?" the next
                // character is read at once, and a run of "?" still ends at ">".
                if (c != '?')
                    continue;
                for (;;) {
                    c = ReadChar(in);
                    if (c == EOF) {
                        ReportWarning(lexer, nullptr, nullptr, UnexpectedEof);
                        break;
                    }
                    if (c == '>') {
                        ended = true;
                        break;
                    }
                    AddCharToLexer(lexer, (uint)c);
                    if (c != '?')
                        break;
                }
            } else if (c == '>') {
                SetBufferLength(lexer, charStart);
                ended = true;
            }
            if (!ended)
                continue;
            lexer->textEnd = lexer->bufferLength;
            lexer->state = LexContent;
            lexer->token = PIToken(lexer);
            return lexer->token;
        }

        case LexAsp:
        case LexJste:
        case LexPhp: {
            int close = lexer->state == LexAsp ? '%' : lexer->state == LexJste ? '#' : '?';
            if (c != close)
                continue;
            int col = in->curcol;
            c = ReadChar(in);
            if (c != '>') {
                GiveBack(in, c, col);
                continue;
            }
            SetBufferLength(lexer, charStart);
            lexer->textEnd = lexer->bufferLength;
            Node *node = lexer->state == LexAsp    ? AspToken(lexer)
                         : lexer->state == LexJste ? JsteToken(lexer)
                                                   : PhpToken(lexer);
            lexer->state = LexContent;
            lexer->token = node;
            return node;
        }

        case LexXmlDecl: {
            if (IsWhite((uint)c))
                continue;
            bool ended = false;
            if (c != '?') {
                SetBufferLength(lexer, charStart);
                GiveBack(in, c, readCol);
                bool isEmpty = false;
                Node *asp = nullptr, *php = nullptr;
                char *name = ParseAttribute(lexer, &isEmpty, &asp, &php);
                if (!name && !asp && !php) {
                    // The declaration ended without "?>": at a ">" (consumed), at the
                    // next tag or at the end of the input.
                    int col = in->curcol;
                    c = ReadChar(in);
                    GiveBack(in, c, col);
                    if (c == EOF)
                        continue;
                    ended = true;
                } else {
                    AttrValue *av = NewAttribute();
                    if (name) {
                        int quote = '"';
                        av->value = ParseValue(lexer, name, true, &isEmpty, &quote, &av->refs);
                        av->name = name;
                        av->quoteChar = quote;
                        av->definition = FindAttribute(lexer, av);
                    } else {
                        av->aspNode = asp;
                        av->phpNode = php;
                    }
                    av->next = xmlAttrs;
                    xmlAttrs = av;
                }
            }
            if (!ended) {
                int col = in->curcol;
                c = ReadChar(in);
                if (c != '>') {
                    GiveBack(in, c, col);
                    continue;
                }
            }
            // ParseAsp may have moved textStart past a section's text: keep that.
            SetBufferLength(lexer, lexer->textStart);
            lexer->textEnd = lexer->textStart;
            lexer->state = LexContent;
            Node *node = XmlDeclToken(lexer);
            node->attributes = xmlAttrs;
            lexer->token = node;
            return node;
        }

        case LexSection:
            if (c == '[' && lexer->bufferLength - lexer->textStart == 6 &&
                memcmp(lexer->buffer + lexer->textStart, "CDATA[", 6) == 0) {
                SetBufferLength(lexer, lexer->textStart);
                lexer->state = LexCDATA;
                continue;
            }
            if (c == ']') {
                int col = in->curcol;
                c = ReadChar(in);
                if (c != '>') {
                    GiveBack(in, c, col);
                    continue;
                }
                SetBufferLength(lexer, charStart);
                lexer->textEnd = lexer->bufferLength;
                lexer->state = LexContent;
                lexer->token = SectionToken(lexer);
                return lexer->token;
            }
            continue;

        case LexCDATA:
            if (c == ']') {
                int col1 = in->curcol;
                int c1 = ReadChar(in);
                if (c1 != ']') {
                    GiveBack(in, c1, col1);
                    continue;
                }
                int col2 = in->curcol;
                int c2 = ReadChar(in);
                if (c2 != '>') {
                    // Both go back, so that the second "]" may start the closing "]]>".
                    GiveBack(in, c2, col2);
                    GiveBack(in, c1, col1);
                    continue;
                }
                SetBufferLength(lexer, charStart);
                lexer->textEnd = lexer->bufferLength;
                lexer->state = LexContent;
                lexer->token = CDATAToken(lexer);
                return lexer->token;
            }
            continue;

        default:
            lexer->state = LexContent;
            continue;
        }
    }

end_of_input:
    FreeAttrList(lexer, xmlAttrs);
    if (lexer->state == LexContent || lexer->state == LexGT) {
        // A "<" or "</" left at the very end stays as text with the text before it.
        lexer->state = LexContent;
        if (lexer->bufferLength > lexer->textStart) {
            if (lexer->buffer[lexer->bufferLength - 1] == ' ')
                SetBufferLength(lexer, lexer->bufferLength - 1);
            if (Node *text = GatheredText(lexer))
                return text;
        }
        return nullptr;
    }
    if (lexer->state == LexComment) {
        ReportWarning(lexer, nullptr, nullptr, AdjacentHyphens);
        lexer->textEnd = lexer->bufferLength;
        lexer->state = LexContent;
        lexer->token = CommentToken(lexer);
        return lexer->token;
    }
    // An unfinished construct is dropped.
    lexer->state = LexContent;
    return nullptr;
}

// ---- attribute scanning ----

bool IsValidAttrName(const char *attr)
{
    if (!attr || !IsLetter((unsigned char)attr[0]))
        return false;
    for (const char *p = attr + 1; *p; ++p)
        if (!IsNamechar((unsigned char)*p))
            return false;
    return true;
}

// A name of XML with namespaces: a local name, or a prefix and a local name joined by one
// colon, where neither is empty nor starts with a digit, "-" or ".".
bool IsQualifiedName(const char *name)
{
    auto starts = [](unsigned char c) { return c >= 0x80 || c == '_' || IsLetter(c); };
    auto goesOn = [&](unsigned char c) { return starts(c) || IsDigit(c) || c == '-' || c == '.'; };
    const unsigned char *p = (const unsigned char *)name;
    for (int part = 0; part < 2; ++part) {
        if (!starts(*p))
            return false;
        for (++p; *p && *p != ':'; ++p)
            if (!goesOn(*p))
                return false;
        if (!*p)
            return true;
        ++p; // the colon
    }
    return false; // a second colon
}

// Reads a server section up to its closing pair (or the end of input) into the buffer
// and keeps its text there by moving textStart past it.
static Node *ParseServerSection(Lexer *lexer, int close, uint type)
{
    InputSource *in = lexer->input;
    lexer->textStart = lexer->bufferLength;
    uint last = lexer->textStart, beforeLast = lexer->textStart; // where the last two characters begin
    uint stored = 0;
    auto store = [&](int c) {
        beforeLast = last;
        last = lexer->bufferLength;
        ++stored;
        AddCharToLexer(lexer, (uint)c);
    };

    int c = ReadChar(in);
    while (c != EOF) {
        store(c);
        if (c != close) {
            c = ReadChar(in);
            continue;
        }
        // After the closing character the next one is stored and checked; another
        // closing character is checked in its turn.
        c = ReadChar(in);
        if (c == EOF)
            break;
        if (c == '>') {
            store(c);
            break;
        }
        if (c == close)
            continue;
        store(c);
        c = ReadChar(in);
    }
    SetBufferLength(lexer, stored >= 2 ? beforeLast : lexer->textStart);
    lexer->textEnd = lexer->bufferLength;
    Node *node = nullptr;
    if (lexer->textEnd > lexer->textStart)
        node = type == AspNode ? AspToken(lexer) : PhpToken(lexer);
    lexer->textStart = lexer->textEnd;
    return node;
}

Node *ParseAsp(Lexer *lexer) { return ParseServerSection(lexer, '%', AspNode); }
Node *ParsePhp(Lexer *lexer) { return ParseServerSection(lexer, '?', PhpNode); }

char *ParseAttribute(Lexer *lexer, bool *isEmpty, Node **asp, Node **php)
{
    InputSource *in = lexer->input;
    *asp = nullptr;
    *php = nullptr;

    int c;
    for (;;) {
        int col = in->curcol;
        c = ReadChar(in);
        if (c == '/') {
            int col2 = in->curcol;
            c = ReadChar(in);
            if (c == '>') {
                *isEmpty = true;
                return nullptr;
            }
            GiveBack(in, c, col2);
            c = '/';
            break;
        }
        if (c == '>')
            return nullptr;
        if (c == '<') {
            int col2 = in->curcol;
            c = ReadChar(in);
            if (c == '%') {
                *asp = ParseAsp(lexer);
                return nullptr;
            }
            if (c == '?') {
                *php = ParsePhp(lexer);
                return nullptr;
            }
            GiveBack(in, c, col2);
            GiveBack(in, '<', col);
            ReportAttrError(lexer, lexer->token, nullptr, UnexpectedGt);
            return nullptr;
        }
        if (c == '=') {
            ReportAttrError(lexer, lexer->token, nullptr, UnexpectedEquals);
            continue;
        }
        if (c == '"' || c == '\'') {
            ReportAttrError(lexer, lexer->token, nullptr, UnexpectedQuote);
            continue;
        }
        if (c == EOF) {
            ReportAttrError(lexer, lexer->token, nullptr, EofInAttributes);
            return nullptr;
        }
        if (IsWhite((uint)c))
            continue;
        break;
    }

    uint start = lexer->bufferLength;
    int lastc = 0;
    int col = in->curcol - 1; // where c was read (only used for characters read below)
    for (;;) {
        if (c == '=' || c == '>' || c == '<' || c == EOF) {
            GiveBack(in, c, col);
            break;
        }
        if (IsWhite((uint)c))
            break;
        if (lastc == '-' && (c == '"' || c == '\'')) {
            SetBufferLength(lexer, lexer->bufferLength - 1);
            GiveBack(in, c, col);
            break;
        }
        AddCharToLexer(lexer, lexer->opt.XmlTags ? (uint)c : ToLower((uint)c));
        lastc = c;
        uint before = lexer->bufferLength;
        AddNameFromBlock(lexer, in, !lexer->opt.XmlTags);
        if (lexer->bufferLength > before)
            lastc = lexer->buffer[lexer->bufferLength - 1];
        col = in->curcol;
        c = ReadChar(in);
    }

    uint len = lexer->bufferLength - start;
    char *name = len ? InternName((const char *)lexer->buffer + start, (int)len) : nullptr;
    SetBufferLength(lexer, start);
    return name;
}

int ParseServerInstruction(Lexer *lexer)
{
    InputSource *in = lexer->input;
    int delim = '"';

    int col = in->curcol;
    int c = ReadChar(in);
    bool rule = c == '%' || c == '?' || c == '@';
    if (rule)
        AddByte(lexer, (uint)c);
    else
        GiveBack(in, c, col);

    for (;;) {
        col = in->curcol;
        c = ReadChar(in);
        if (c == EOF)
            break;
        if (c == '>') {
            if (rule)
                AddByte(lexer, '>');
            else
                GiveBack(in, c, col);
            break;
        }
        if (!rule && IsWhite((uint)c))
            break;
        AddCharToLexer(lexer, (uint)c);
        if (c == '"' || c == '\'') {
            int q = c;
            for (;;) {
                col = in->curcol;
                c = ReadChar(in);
                if (c == EOF) {
                    ReportAttrError(lexer, lexer->token, nullptr, EofInAttributes);
                    return 0;
                }
                if (c == '>') {
                    GiveBack(in, c, col);
                    ReportAttrError(lexer, lexer->token, nullptr, UnexpectedGt);
                    return 0;
                }
                AddCharToLexer(lexer, (uint)c);
                if (c == q)
                    break;
            }
            if (q == '"')
                delim = '\'';
        }
    }
    return delim;
}

char *ParseValue(Lexer *lexer, const char *name, bool foldCase, bool *isEmpty, int *pquote,
                 ValueRefs **refs)
{
    InputSource *in = lexer->input;
    *pquote = '"';
    if (refs)
        *refs = nullptr;

    int col;
    int c;
    do {
        col = in->curcol;
        c = ReadChar(in);
    } while (IsWhite((uint)c));
    if (c != '=' && c != '"' && c != '\'') {
        GiveBack(in, c, col);
        return nullptr;
    }

    do {
        col = in->curcol;
        c = ReadChar(in);
    } while (IsWhite((uint)c));

    uint start = lexer->bufferLength;
    int delim = 0;
    if (c == '"' || c == '\'') {
        delim = c;
    } else if (c == '<') {
        AddByte(lexer, '<');
        *pquote = ParseServerInstruction(lexer);
        uint len = lexer->bufferLength - start;
        char *value = len ? wstrndup((const char *)lexer->buffer + start, (int)len) : nullptr;
        SetBufferLength(lexer, start);
        return value;
    } else {
        GiveBack(in, c, col);
    }

    // What the attribute is matters only for a few characters: looked up when one comes.
    int urlKnown = -1;
    auto isUrl = [&] {
        if (urlKnown < 0)
            urlKnown = name && IsUrl(lexer, name);
        return urlKnown == 1;
    };
    auto isId = [&] { return name && wstrcasecmp(name, "id") == 0; };
    uint marks = 0; // line feeds, "<" and ">" inside a quoted value
    bool sawGt = false;

    for (;;) {
        if (delim != 0 && !foldCase) {
            // Without literal attributes a space that follows a space is dropped: it ends
            // the run.
            bool afterSpace = lexer->bufferLength > start && lexer->buffer[lexer->bufferLength - 1] == ' ';
            AddPlainRun(lexer, in, delim == '"' ? plainInDoubleQuoted : plainInSingleQuoted, !lexer->opt.LiteralAttribs,
                        afterSpace);
        }
        col = in->curcol;
        c = ReadChar(in);
        if (c == EOF) {
            ReportAttrError(lexer, lexer->token, nullptr, EofInAttributes);
            break;
        }

        if (delim == 0) {
            if (c == '>') {
                GiveBack(in, c, col);
                break;
            }
            if (c == '"' || c == '\'') {
                ReportAttrError(lexer, lexer->token, nullptr, UnexpectedQuote);
                break;
            }
            if (c == '<') {
                // A ">" goes back in front of the "<", so that the tag ends here.
                GiveBack(in, '<', col);
                GiveBack(in, '>', col - 1);
                ReportAttrError(lexer, lexer->token, nullptr, UnexpectedGt);
                break;
            }
            if (c == '/') {
                int col2 = in->curcol;
                int next = ReadChar(in);
                GiveBack(in, next, col2);
                if (next == '>' && !isUrl()) {
                    *isEmpty = true;
                    break;
                }
            }
            if (IsWhite((uint)c))
                break;
        } else {
            if (c == delim)
                break;
            if (c == '\r') {
                int col2 = in->curcol;
                int next = ReadChar(in);
                if (next != '\n')
                    GiveBack(in, next, col2);
                c = '\n';
            }
            if (c == '\n' || c == '<' || c == '>')
                ++marks;
            if (c == '>')
                sawGt = true;
        }

        if (c == '&') {
            if (isId()) {
                ReportAttrError(lexer, lexer->token, nullptr, EntityInId);
                continue;
            }
            AddByte(lexer, '&');
            ParseEntity(lexer, LexSkipSpace);
            continue;
        }

        if (c == '\\') {
            int col2 = in->curcol;
            int next = ReadChar(in);
            GiveBack(in, next, col2);
            if (next == '\n')
                continue; // the backslash goes; the line feed is read next
        }

        if (IsWhite((uint)c)) {
            if (!lexer->opt.LiteralAttribs) {
                if (c == '\n' && isUrl()) {
                    ReportAttrError(lexer, lexer->token, nullptr, NewlineInUri);
                    continue;
                }
                c = ' ';
                if (lexer->bufferLength > start && lexer->buffer[lexer->bufferLength - 1] == ' ')
                    continue;
            }
        } else if (foldCase) {
            c = (int)ToLower((uint)c);
        }
        AddCharToLexer(lexer, (uint)c);
    }

    if (marks > 10 && sawGt && !lexer->opt.LiteralAttribs && !(name && IsScript(lexer, name))) {
        const char *text = (const char *)lexer->buffer + start;
        if (!(isUrl() && lexer->bufferLength - start >= 11 && memcmp(text, "javascript:", 11) == 0))
            ReportError(lexer, nullptr, lexer->token, MissingQuoteMark);
    }

    uint len = lexer->bufferLength - start;
    char *value = nullptr;
    if (len > 0 || delim != 0)
        value = wstrndup(lexer->buffer ? (const char *)lexer->buffer + start : "", (int)len);
    if (refs)
        *refs = TakeValueRefs(lexer, start, value);
    SetBufferLength(lexer, start);
    if (delim)
        *pquote = delim;
    return value;
}

// The common attribute, spaces then name="value" with nothing in the value to mend, read
// straight from the block: answers false, having taken nothing, for anything else
// (white space other than spaces, a name not starting with a letter, space around "=",
// no quote, a value holding "&", "<", ">", a backslash, a control code, two spaces
// without literal attributes, non-ASCII outside UTF-8 input, or the block ending first),
// which ParseAttribute and ParseValue then read as ever. What it answers is what they
// would answer.
static bool QuickAttribute(Lexer *lexer, char **name, char **value, int *quote)
{
    InputSource *in = lexer->input;
    int avail;
    const unsigned char *p = PeekBlock(in, &avail);
    if (!p)
        return false;
    const unsigned char *e = p + avail, *q = p;
    while (q < e && *q == ' ')
        ++q;
    const unsigned char *nameStart = q;
    while (q < e && nameFolded[*q])
        ++q;
    size_t nameLen = (size_t)(q - nameStart);
    constexpr size_t LongestName = 64;
    if (nameLen == 0 || nameLen > LongestName || !IsLetter(*nameStart) || e - q < 3 || q[0] != '=' ||
        (q[1] != '"' && q[1] != '\''))
        return false;
    const int delim = q[1];
    const bool *plain = delim == '"' ? plainInDoubleQuoted.data() : plainInSingleQuoted.data();
    const bool utf8 = in->encoding == UTF8;
    const unsigned char *v = q + 2, *r = v;
    size_t extra = 0; // bytes of multi-byte sequences past their first
    for (;;) {
        if (r >= e)
            return false;
        uint b = *r;
        if (plain[b] || (b == ' ' && (lexer->opt.LiteralAttribs || r == v || r[-1] != ' '))) {
            ++r;
            continue;
        }
        if (b == (uint)delim)
            break;
        int len = b >= 0x80 && utf8 ? WellFormedSequence(r, (int)(e - r)) : 0;
        if (len == 0)
            return false;
        r += len;
        extra += (size_t)len - 1;
    }

    char folded[LongestName];
    for (size_t i = 0; i < nameLen; ++i)
        folded[i] = lexer->opt.XmlTags ? (char)nameStart[i] : (char)nameFolded[nameStart[i]];
    *name = InternName(folded, (int)nameLen);
    size_t valueLen = (size_t)(r - v); // no 0 byte within: wstrndup's search is not needed
    *value = (char *)MemAlloc(valueLen + 1);
    memcpy(*value, v, valueLen);
    (*value)[valueLen] = '\0';
    *quote = delim;

    int taken = (int)(r + 1 - p);
    in->blockPos += taken;
    in->curcol += taken - (int)extra;
    in->lastcol = in->curcol - 1;
    in->blockRead = 0;
    return true;
}

AttrValue *ParseAttrs(Lexer *lexer, bool *isEmpty)
{
    AttrValue *list = nullptr;
    while (!EndOfInput(lexer)) {
        char *attribute = nullptr, *value = nullptr;
        ValueRefs *refs = nullptr;
        int quote = '"';
        const bool quick = QuickAttribute(lexer, &attribute, &value, &quote); // its names are valid
        if (!quick) {
            Node *asp = nullptr, *php = nullptr;
            attribute = ParseAttribute(lexer, isEmpty, &asp, &php);
            if (!attribute) {
                if (!asp && !php)
                    break;
                AttrValue *av = NewAttribute();
                av->aspNode = asp;
                av->phpNode = php;
                av->next = list;
                list = av;
                continue;
            }
            value = ParseValue(lexer, attribute, false, isEmpty, &quote, &refs);
        }
        AttrValue *av = NewAttribute();
        av->name = attribute;
        av->value = value;
        av->refs = refs;
        bool valid = quick || IsValidAttrName(attribute);
        // XML output cannot hold a name that is not a qualified name ("a:", "xmlns:",
        // "a:b:c"): an XML reader would refuse the whole document.
        bool xmlOut = lexer->opt.XmlOut || lexer->opt.xHTML || lexer->opt.XmlTags;
        if (valid && (!xmlOut || IsQualifiedName(attribute))) {
            av->quoteChar = quote;
            av->definition = FindAttribute(lexer, av);
            av->next = list;
            list = av;
        } else {
            if (valid)
                ReportAttrError(lexer, lexer->token, av, NotXmlAttrName);
            else if (value)
                ReportAttrError(lexer, lexer->token, av, BadAttrValue);
            else if (LastChar(attribute) == '"')
                ReportAttrError(lexer, lexer->token, av, MissingTrailingQuote);
            else
                ReportAttrError(lexer, lexer->token, av, UnknownAttribute);
            FreeAttribute(av);
        }
    }
    return list;
}

// ---- document type, version and generator ----

// Narrowing never drops the vendor versions.
void ConstrainVersion(Lexer *lexer, uint vers) { lexer->versions &= (vers | VersionProprietary); }

Node *FindDocType(Node *root)
{
    for (Node *node = root ? root->firstChild : nullptr; node; node = node->next)
        if (node->type == DocTypeNode)
            return node;
    return nullptr;
}

// The first direct child of `parent` carrying the given dictionary entry.
static Node *FindChildWithTag(Node *parent, const TagDef *tag)
{
    if (!parent || !tag)
        return nullptr;
    for (Node *node = parent->firstChild; node; node = node->next)
        if (node->tag == tag)
            return node;
    return nullptr;
}

Node *FindHTML(Lexer *lexer, Node *root) { return FindChildWithTag(root, lexer->tags->html); }
Node *FindHEAD(Lexer *lexer, Node *root) { return FindChildWithTag(FindHTML(lexer, root), lexer->tags->head); }
Node *FindBody(Lexer *lexer, Node *root) { return FindChildWithTag(FindHTML(lexer, root), lexer->tags->body); }

// The versions that have a name, in the order look-ups by code see them: the first row
// with a code gives the name written for it (so HTML 3.2 is written "HTML 3.2", not
// "HTML 3.2 Final").
namespace {
struct VersionRow {
    std::string_view name;      // as written after the owner prefix of a public identifier
    std::string_view xhtmlName; // the XHTML 1.0 variant reported for the same version
    std::string_view systemId;  // that variant's DTD (kept for reference only)
    uint code;
};
} // namespace

static constexpr std::string_view XhtmlStrictDtd = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd";
static constexpr std::string_view XhtmlLooseDtd =
    "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd";
static constexpr std::string_view XhtmlFramesetDtd =
    "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd";

static constexpr VersionRow Normex_Version[] = {
    {"HTML 4.01", "XHTML 1.0 Strict", XhtmlStrictDtd, VersionHtml40Strict},
    {"HTML 4.01 Transitional", "XHTML 1.0 Transitional", XhtmlLooseDtd, VersionHtml40Loose},
    {"HTML 4.01 Frameset", "XHTML 1.0 Frameset", XhtmlFramesetDtd, VersionFrames},
    {"HTML 4.0", "XHTML 1.0 Strict", XhtmlStrictDtd, VersionHtml40Strict},
    {"HTML 4.0 Transitional", "XHTML 1.0 Transitional", XhtmlLooseDtd, VersionHtml40Loose},
    {"HTML 4.0 Frameset", "XHTML 1.0 Frameset", XhtmlFramesetDtd, VersionFrames},
    {"HTML 3.2", "XHTML 1.0 Transitional", XhtmlLooseDtd, VersionHtml32},
    {"HTML 3.2 Final", "XHTML 1.0 Transitional", XhtmlLooseDtd, VersionHtml32},
    {"HTML 3.2 Draft", "XHTML 1.0 Transitional", XhtmlLooseDtd, VersionHtml32},
    {"HTML 2.0", "XHTML 1.0 Strict", XhtmlStrictDtd, VersionHtml20},
};

// The owner prefix of the public identifiers of HTML 3.2 and 4.x, and of HTML 2.0.
static constexpr std::string_view HtmlOwnerPrefix = "-//W3C//DTD ";
static constexpr std::string_view IetfOwnerPrefix = "-//IETF//DTD ";
static constexpr const char *XhtmlNamespace = "http://www.w3.org/1999/xhtml";

static constexpr const char *XhtmlStrictFpi = "-//W3C//DTD XHTML 1.0 Strict//EN";
static constexpr const char *XhtmlLooseFpi = "-//W3C//DTD XHTML 1.0 Transitional//EN";
static constexpr const char *XhtmlFramesetFpi = "-//W3C//DTD XHTML 1.0 Frameset//EN";

// Where the generator mark points. A neutral reference page (the HTML 4.01
// recommendation) stands in for a home page of this program.
static constexpr const char *GeneratorHome = "https://www.w3.org/TR/html401/";

static const VersionRow *RowByCode(uint code)
{
    for (const VersionRow &row : Normex_Version)
        if (row.code == code)
            return &row;
    return nullptr;
}

// The text of a node in the lexer buffer (not zero-terminated at its end).
static std::string_view NodeText(const Lexer *lexer, const Node *node)
{
    if (!lexer->buffer || !node || node->textEnd <= node->textStart)
        return {};
    return std::string_view((const char *)lexer->buffer + node->textStart,
                            node->textEnd - node->textStart);
}

static bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (ToLower((unsigned char)text[i]) != ToLower((unsigned char)prefix[i]))
            return false;
    return true;
}

// Whether the first occurrence of the keyword, found ignoring case, is written in
// another case. The search starts at each position while more than the keyword's length
// of text remains, so an occurrence ending right at the end of the text is not seen.
bool FindBadSubString(const char *keyword, const char *text, int len)
{
    std::string_view key(keyword);
    int n = (int)key.size();
    for (; n < len; ++text, --len) {
        std::string_view here(text, (size_t)n);
        if (StartsNoCase(here, key))
            return here != key;
    }
    return false;
}

bool CheckDocTypeKeyWords(Lexer *lexer, Node *doctype)
{
    std::string_view text = NodeText(lexer, doctype);
    const char *p = text.data();
    int len = (int)text.size();
    return !(FindBadSubString("SYSTEM", p, len) || FindBadSubString("PUBLIC", p, len) ||
             FindBadSubString("//DTD", p, len) || FindBadSubString("//W3C", p, len) ||
             FindBadSubString("//EN", p, len));
}

uint FindGivenVersion(Lexer *lexer, Node *doctype)
{
    std::string_view text = NodeText(lexer, doctype);
    if (!StartsNoCase(text, "html "))
        return 0;

    if (!CheckDocTypeKeyWords(lexer, doctype))
        ReportWarning(lexer, nullptr, doctype, KeywordsUpperCase);

    // The keyword after "html " is corrected in place.
    std::string_view rest = text.substr(5);
    unsigned char *keyword = lexer->buffer + doctype->textStart + 5;
    if (StartsNoCase(rest, "SYSTEM ")) {
        for (int i = 0; i < 6; ++i)
            keyword[i] = (unsigned char)ToUpper(keyword[i]);
        return 0;
    }
    if (StartsNoCase(rest, "PUBLIC ")) {
        for (int i = 0; i < 6; ++i)
            keyword[i] = (unsigned char)ToUpper(keyword[i]);
    } else {
        lexer->badDoctype = true;
    }

    size_t quote = text.find('"');
    if (quote == std::string_view::npos)
        return 0;
    std::string_view id = text.substr(quote + 1);
    if (id.substr(0, HtmlOwnerPrefix.size()) == HtmlOwnerPrefix) {
        std::string_view name = id.substr(HtmlOwnerPrefix.size());
        name = name.substr(0, name.find('/'));
        for (const VersionRow &row : Normex_Version)
            if (row.name == name)
                return row.code;
        return 0;
    }
    if (id.substr(0, IetfOwnerPrefix.size()) == IetfOwnerPrefix) {
        std::string_view name = id.substr(IetfOwnerPrefix.size());
        name = name.substr(0, name.find('/'));
        return name == "HTML 2.0" ? (uint)VersionHtml20 : 0u;
    }
    return 0;
}

uint ApparentVersion(Lexer *lexer)
{
    switch (lexer->doctypeVersion) {
    case 0:
        return HTMLVersion(lexer);
    case VersionHtml20:
    case VersionHtml32:
    case VersionHtml40Strict:
    case VersionHtml40Loose:
    case VersionFrames:
        if (lexer->versions & lexer->doctypeVersion)
            return lexer->doctypeVersion;
        break;
    default:
        break;
    }
    lexer->lines = 1;
    lexer->columns = 1;
    ReportWarning(lexer, nullptr, nullptr, DoctypeMismatch);
    return HTMLVersion(lexer);
}

const char *HTMLVersionName(Lexer *lexer)
{
    const VersionRow *row = RowByCode(ApparentVersion(lexer));
    if (!row)
        return nullptr;
    return (lexer->isXhtml ? row->xhtmlName : row->name).data();
}

void FixHTMLNameSpace(Lexer *lexer, Node *root, const char *profile)
{
    Node *html = FindHTML(lexer, root);
    if (!html)
        return;
    for (AttrValue *av = html->attributes; av; av = av->next) {
        if (av->name && strcmp(av->name, "xmlns") == 0) {
            if (!av->value || strcmp(av->value, profile) != 0) {
                ReportWarning(lexer, nullptr, html, NamespaceMismatch);
                MemFree(av->value);
                av->value = wstrdup(profile);
            }
            return;
        }
    }
    // At the head of the list, so it is printed after the attributes of the source.
    AttrValue *av = NewAttributeEx("xmlns", profile);
    av->quoteChar = '"';
    av->definition = FindAttribute(lexer, av);
    av->next = html->attributes;
    html->attributes = av;
}

Node *NewXhtmlDocTypeNode(Lexer *lexer, Node *root)
{
    Node *html = FindHTML(lexer, root);
    if (!html)
        return nullptr;
    Node *doctype = NewNode();
    doctype->type = DocTypeNode;
    InsertNodeBeforeElement(html, doctype);
    return doctype;
}

static void AddView(Lexer *lexer, std::string_view text)
{
    AddStringLiteralLen(lexer, text.data(), (int)text.size());
}

// A DOCTYPE for HTML output. A version without a name of its own (XHTML 1.1, which is
// only inferred for XHTML input printed as HTML) is written as HTML 4.01 Strict, the
// vocabulary XHTML 1.1 content keeps to.
bool FixDocType(Lexer *lexer, Node *root)
{
    Node *doctype = FindDocType(root);

    if (lexer->badDoctype)
        ReportWarning(lexer, nullptr, doctype, ExpectedHtmlPublic);

    if (lexer->opt.doctype_mode == doctype_omit) {
        DiscardElement(lexer, doctype);
        return true;
    }
    if (lexer->opt.XmlOut)
        return true;

    uint version = 0;
    switch (lexer->opt.doctype_mode) {
    case doctype_strict:
        DiscardElement(lexer, doctype);
        doctype = nullptr;
        version = VersionHtml40Strict;
        break;
    case doctype_loose:
        DiscardElement(lexer, doctype);
        doctype = nullptr;
        version = VersionHtml40Loose;
        break;
    case doctype_auto:
        if (doctype) {
            if (lexer->doctypeVersion == 0)
                return false; // a DOCTYPE this program does not know is left alone
            if (lexer->versions & lexer->doctypeVersion)
                return true;
        }
        version = HTMLVersion(lexer);
        break;
    default: // user: this version serves only when no string was given
        version = VersionHtml40Strict;
        break;
    }
    if (version == 0)
        return false;

    if (lexer->opt.XmlOut || lexer->opt.XmlTags || lexer->isXhtml) {
        DiscardElement(lexer, doctype);
        doctype = nullptr;
        FixHTMLNameSpace(lexer, root, XhtmlNamespace);
    }

    if (!doctype) {
        doctype = NewXhtmlDocTypeNode(lexer, root);
        if (!doctype)
            return false;
    }

    uint start = lexer->bufferLength;
    AddStringLiteral(lexer, "html PUBLIC ");
    if (lexer->opt.doctype_mode == doctype_user && lexer->opt.doctype_str) {
        AddStringLiteral(lexer, "\"");
        AddStringLiteral(lexer, lexer->opt.doctype_str);
        AddStringLiteral(lexer, "\"");
    } else if (version == VersionHtml20) {
        AddStringLiteral(lexer, "\"-//IETF//DTD HTML 2.0//EN\"");
    } else {
        const VersionRow *row = RowByCode(version);
        if (!row)
            row = RowByCode(VersionHtml40Strict);
        AddStringLiteral(lexer, "\"");
        AddView(lexer, HtmlOwnerPrefix);
        AddView(lexer, row->name);
        AddStringLiteral(lexer, "//EN\"");
    }
    doctype->textStart = start;
    doctype->textEnd = lexer->bufferLength;
    return true;
}

// Whether a DOCTYPE's text (what follows "<!DOCTYPE") reads as one in XML: a name, then
// SYSTEM and a literal or PUBLIC and two, then an internal subset from "[" to the text's
// last "]" (taken as it is). "<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN">", which
// has no system literal, does not.
static bool XmlReadsDocType(std::string_view text)
{
    size_t p = 0;
    auto space = [&] {
        size_t start = p;
        while (p < text.size() && IsWhite((unsigned char)text[p]))
            ++p;
        return p > start;
    };
    auto literal = [&](bool pubid) {
        if (p >= text.size() || (text[p] != '"' && text[p] != '\''))
            return false;
        size_t close = text.find(text[p], p + 1);
        if (close == std::string_view::npos)
            return false;
        for (size_t i = p + 1; pubid && i < close; ++i) {
            unsigned char c = (unsigned char)text[i];
            if (!(IsLetter(c) || IsDigit(c) || strchr(" \r\n-'()+,./:=?;!*#@$_%", c)))
                return false;
        }
        p = close + 1;
        return true;
    };
    space();
    size_t name = p; // (ASCII: the printer would write a reference for another character)
    while (p < text.size() && IsNamechar((unsigned char)text[p]))
        ++p;
    if (p == name || !(IsLetter((unsigned char)text[name]) || text[name] == '_'))
        return false;
    bool spaced = space();
    if (spaced && text.substr(p, 6) == "SYSTEM") {
        p += 6;
        if (!space() || !literal(false))
            return false;
        spaced = space();
    } else if (spaced && text.substr(p, 6) == "PUBLIC") {
        p += 6;
        if (!space() || !literal(true) || !space() || !literal(false))
            return false;
        spaced = space();
    }
    if (p < text.size() && text[p] == '[') {
        size_t close = text.rfind(']');
        if (close == std::string_view::npos)
            return false;
        p = close + 1;
        space();
    }
    return p == text.size();
}

bool SetXHTMLDocType(Lexer *lexer, Node *root)
{
    Node *doctype = FindDocType(root);
    FixHTMLNameSpace(lexer, root, XhtmlNamespace);

    if (lexer->opt.doctype_mode == doctype_omit) {
        DiscardElement(lexer, doctype);
        return true;
    }

    const char *fpi = nullptr;
    std::string_view sysid;
    switch (lexer->opt.doctype_mode) {
    case doctype_auto:
        if (lexer->versions & VersionHtml40Strict) {
            fpi = XhtmlStrictFpi;
            sysid = XhtmlStrictDtd;
        } else if (lexer->versions & (VersionHtml20 | VersionHtml32 | VersionHtml40Loose)) {
            fpi = XhtmlLooseFpi;
            sysid = XhtmlLooseDtd;
        } else if (lexer->versions & VersionFrames) {
            fpi = XhtmlFramesetFpi;
            sysid = XhtmlFramesetDtd;
        }
        break;
    case doctype_strict:
        fpi = XhtmlStrictFpi;
        sysid = XhtmlStrictDtd;
        break;
    case doctype_loose:
        fpi = XhtmlLooseFpi;
        sysid = XhtmlLooseDtd;
        break;
    default: // user
        fpi = lexer->opt.doctype_str;
        sysid = "";
        break;
    }
    if (!fpi) {
        // No XHTML DOCTYPE fits the content: the document's own stays, unless an XML
        // reader could not read it.
        if (doctype && !XmlReadsDocType(NodeText(lexer, doctype)))
            DiscardElement(lexer, doctype);
        return false;
    }

    // The internal subset of the old DOCTYPE, "[" to the first "]" after it, is kept.
    uint subsetStart = 0, subsetLength = 0;
    if (doctype) {
        if (lexer->opt.xHTML || lexer->opt.XmlOut) {
            std::string_view text = NodeText(lexer, doctype);
            size_t open = text.find('[');
            if (open != std::string_view::npos) {
                size_t close = text.find(']', open);
                if (close != std::string_view::npos) {
                    subsetStart = doctype->textStart + (uint)open;
                    subsetLength = (uint)(close - open + 1);
                }
            }
        }
    } else {
        doctype = NewXhtmlDocTypeNode(lexer, root);
        if (!doctype)
            return false;
    }

    uint start = lexer->bufferLength;
    AddStringLiteral(lexer, "html PUBLIC ");
    if (fpi[0] == '"') {
        AddStringLiteral(lexer, fpi);
    } else {
        AddStringLiteral(lexer, "\"");
        AddStringLiteral(lexer, fpi);
        AddStringLiteral(lexer, "\"");
    }
    AddByte(lexer, '\n');
    if ((int)sysid.size() + 6 < lexer->opt.wraplen)
        AddStringLiteral(lexer, "    ");
    AddStringLiteral(lexer, "\"");
    AddView(lexer, sysid);
    AddStringLiteral(lexer, "\"");
    if (subsetLength) {
        AddByte(lexer, ' ');
        // The subset is UTF-8 already; the buffer may move while it grows.
        for (uint i = 0; i < subsetLength; ++i)
            AddByte(lexer, lexer->buffer[subsetStart + i]);
    }
    doctype->textStart = start;
    doctype->textEnd = lexer->bufferLength;
    return true;
}

// A page decoded from a legacy encoding keeps its XML declaration, which must name the
// encoding the output is in (UTF-16 is written as UTF-8, a user may name another).
void NameOutputEncoding(Lexer *lexer, Node *root)
{
    Node *xml = root->firstChild;
    if (!xml || xml->type != XmlDeclNode || !lexer->input || !DecodingEncoding(lexer->input))
        return;
    AttrValue *encoding = GetAttrByName(xml, "encoding");
    if (!encoding)
        return;
    int out = lexer->opt.outCharEncoding;
    const char *name = IsLegacyEncoding(out) ? LegacyEncodingName(out)
                       : out == UTF8         ? "utf-8"
                       : out == LATIN1       ? "iso-8859-1"
                       : out == WIN1252      ? "windows-1252"
                       : out == MACROMAN     ? "macintosh"
                       : out == ASCII        ? "us-ascii"
                                             : nullptr;
    if (!name)
        return;
    MemFree(encoding->value);
    encoding->value = wstrdup(name);
}

bool FixXmlDecl(Lexer *lexer, Node *root)
{
    (void)lexer;
    Node *xml = root->firstChild;
    if (!xml || xml->type != XmlDeclNode) {
        xml = NewNode();
        xml->type = XmlDeclNode;
        InsertNodeAtStart(root, xml);
    }
    if (!GetAttrByName(xml, "encoding")) {
        if (lexer->opt.outCharEncoding == LATIN1)
            AddAttribute(lexer, xml, "encoding", "iso-8859-1");
        else if (lexer->opt.outCharEncoding == ISO2022)
            AddAttribute(lexer, xml, "encoding", "ISO-2022-JP"); // the name XML readers know
        else if (IsLegacyEncoding(lexer->opt.outCharEncoding))
            AddAttribute(lexer, xml, "encoding", LegacyEncodingName(lexer->opt.outCharEncoding));
    }
    if (!GetAttrByName(xml, "version"))
        AddAttribute(lexer, xml, "version", "1.0");
    return true;
}

bool AddGenerator(Lexer *lexer, Node *root)
{
    Node *head = FindHEAD(lexer, root);
    if (!head)
        return false;

    char text[256];
    snprintf(text, sizeof text, "HTML Zelno (vers %s), see %s", release_date, GeneratorHome);

    for (Node *node = head->firstChild; node; node = node->next) {
        if (node->tag != lexer->tags->meta || !lexer->tags->meta)
            continue;
        AttrValue *name = GetAttrByName(node, "name");
        if (!name || !name->value || wstrcasecmp(name->value, "generator") != 0)
            continue;
        AttrValue *content = GetAttrByName(node, "content");
        if (!content || !content->value || wstrncasecmp(content->value, "HTML Zelno", 10) != 0)
            continue;
        MemFree(content->value);
        content->value = wstrdup(text);
        return false;
    }

    Node *meta = InferredTag(lexer, "meta");
    AddAttribute(lexer, meta, "content", text);
    AddAttribute(lexer, meta, "name", "generator");
    InsertNodeAtStart(head, meta);
    return true;
}
