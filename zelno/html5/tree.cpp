// html5/tree.cpp - the arena, the node operations and the tree dump of tree.h.
#include "tree.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace html5 {

namespace {

// The position of a name here is taken as the numeric value of its Tag: kTagIndex casts positions
// to Tag and TagName indexes with one, so the enum must keep the same order.
constexpr std::string_view kTagNames[] = {
#define HTML5_TAG_NAME(id, name) name,
    HTML5_TAGS(HTML5_TAG_NAME)
#undef HTML5_TAG_NAME
};
static_assert(std::size(kTagNames) == static_cast<size_t>(Tag::Other), "one name per tag");

// The comparison is strict, so a name listed twice fails the build as well as one out of order.
constexpr bool TagNamesSorted() {
    for (size_t i = 1; i < std::size(kTagNames); i++)
        if (!(kTagNames[i - 1] < kTagNames[i])) return false;
    return true;
}
static_assert(TagNamesSorted(), "keep HTML5_TAGS in the order of their spelling");

// The names by an FNV-1a hash, open addressing in a table a quarter full, built at compile
// time: a look-up hashes the name once and mostly compares one entry.
constexpr uint32_t NameHash(std::string_view s) {
    // The arithmetic is unsigned and wraps modulo 2^32. The cast to unsigned char gives bytes
    // above 127 the same hash whether or not char is signed.
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}
// Must stay a power of two, because the hash is masked with kTagSlots - 1, and larger than the
// number of names, because probing stops only at an empty slot.
constexpr size_t kTagSlots = 512;
struct TagSlot {
    std::string_view name;
    Tag tag = Tag::Other;
};
constexpr auto kTagIndex = [] {
    std::array<TagSlot, kTagSlots> slots{};
    for (size_t i = 0; i < std::size(kTagNames); i++) {
        // A taken slot sends the name on to the next one, wrapping from 511 to 0; LookupTag has to
        // walk the same way.
        size_t at = NameHash(kTagNames[i]) & (kTagSlots - 1);
        while (!slots[at].name.empty()) at = (at + 1) & (kTagSlots - 1);
        slots[at] = TagSlot{kTagNames[i], static_cast<Tag>(i)};
    }
    return slots;
}();

constexpr size_t kBlockSize = 64 * 1024;

// The arena hands out raw memory and no constructor runs, so the zero fill is what gives a new
// node null links, zero counts and zero capacities. AppendText and AddAttrKept rely on that.
Node *NewNode(Document *doc, NodeKind kind, uint32_t line, uint32_t column) {
    auto *n = static_cast<Node *>(doc->arena.Allocate(sizeof(Node), alignof(Node)));
    std::memset(static_cast<void *>(n), 0, sizeof(Node));
    n->kind = kind;
    n->line = line;
    n->column = column;
    doc->nodeCount++;
    return n;
}

} // namespace

// Bytes are compared exactly, without case folding. The first empty slot proves the name absent,
// since nothing is ever taken out of the table.
Tag LookupTag(std::string_view name) {
    if (name.empty()) return Tag::Other;
    for (size_t at = NameHash(name) & (kTagSlots - 1); !kTagIndex[at].name.empty(); at = (at + 1) & (kTagSlots - 1))
        if (kTagIndex[at].name == name) return kTagIndex[at].tag;
    return Tag::Other;
}

std::string_view TagName(Tag tag) {
    // Tag::Other equals the number of names, so indexing with it would read one past the end.
    return tag == Tag::Other ? std::string_view() : kTagNames[static_cast<size_t>(tag)];
}

// Attributes in a namespace are passed over. The result points into the present array; once
// GrowAttrs has replaced that, the pointer still leads to the old copy.
const Attr *Node::FindAttr(std::string_view attrName) const {
    if (kind != NodeKind::Element) return nullptr;
    for (uint32_t i = 0; i < element.attrCount; i++)
        if (element.attrs[i].ns == AttrNamespace::None && element.attrs[i].name == attrName)
            return &element.attrs[i];
    return nullptr;
}

void *Arena::Allocate(size_t size, size_t align) {
    // Rounds up to the next multiple of align, which must be a power of two: address 13 with align
    // 8 gives (13 + 7) & ~7 = 16.
    uintptr_t p = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~(uintptr_t)(align - 1);
    if (next_ && p + size <= reinterpret_cast<uintptr_t>(end_)) {
        next_ = reinterpret_cast<char *>(p + size);
        return reinterpret_cast<void *>(p);
    }
    // The limit is 16384 bytes including align. Anything smaller that does not fit abandons the
    // rest of the current block, so less than that is lost each time.
    if (size + align > kBlockSize / 4) { // a large request: a block of its own, the current one kept
        blocks_.emplace_back(new char[size + align]);
        held_ += size + align;
        uintptr_t q = (reinterpret_cast<uintptr_t>(blocks_.back().get()) + align - 1) & ~(uintptr_t)(align - 1);
        return reinterpret_cast<void *>(q);
    }
    blocks_.emplace_back(new char[kBlockSize]);
    held_ += kBlockSize;
    next_ = blocks_.back().get();
    end_ = next_ + kBlockSize;
    return Allocate(size, align); // fits now: no further call
}

std::string_view Arena::Copy(std::string_view s) {
    // An empty string takes no memory and comes back with a null data pointer. Copies carry no
    // terminator, so their length must travel with them.
    if (s.empty()) return {};
    char *p = static_cast<char *>(Allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
}

Node *NewDocumentNode(Document *doc) { return NewNode(doc, NodeKind::Document, 1, 1); }

Node *NewElement(Document *doc, Namespace ns, Tag tag, std::string_view name, uint32_t line, uint32_t column) {
    Node *n = NewNode(doc, NodeKind::Element, line, column);
    n->ns = ns;
    n->tag = tag;
    n->name = name;
    // Only a template in the HTML namespace gets a contents node. That node has no parent; its
    // host link is the way back, which DumpTree uses to climb out.
    if (ns == Namespace::HTML && tag == Tag::Template) {
        n->element.templateContents = NewDocumentNode(doc);
        n->element.templateContents->fragment.host = n;
    }
    return n;
}

Node *NewText(Document *doc, std::string_view chars, uint32_t line, uint32_t column) {
    Node *n = NewNode(doc, NodeKind::Text, line, column);
    AppendText(doc, n, chars);
    return n;
}

Node *NewTextKept(Document *doc, NodeKind kind, std::string_view chars, uint32_t line, uint32_t column) {
    Node *n = NewNode(doc, kind, line, column);
    n->text.chars = const_cast<char *>(chars.data());
    n->text.length = static_cast<uint32_t>(chars.size());
    // Zero capacity beside a nonzero length marks borrowed characters. AppendText then moves them
    // to the arena before writing, so the const_cast above never leads to a write through it; the
    // caller must keep the characters alive meanwhile.
    n->text.capacity = 0; // not its own
    return n;
}

Node *NewComment(Document *doc, std::string_view chars, uint32_t line, uint32_t column) {
    Node *n = NewNode(doc, NodeKind::Comment, line, column);
    std::string_view copy = doc->arena.Copy(chars);
    n->text.chars = const_cast<char *>(copy.data());
    n->text.length = n->text.capacity = static_cast<uint32_t>(copy.size());
    return n;
}

Node *NewDoctype(Document *doc, std::string_view name, std::string_view publicId, std::string_view systemId,
                 uint32_t line, uint32_t column) {
    Node *n = NewNode(doc, NodeKind::Doctype, line, column);
    n->name = doc->arena.Copy(name);
    std::string_view p = doc->arena.Copy(publicId), s = doc->arena.Copy(systemId);
    n->doctype = {p.data(), s.data(), static_cast<uint32_t>(p.size()), static_cast<uint32_t>(s.size())};
    return n;
}

namespace {

// The old array stays in the arena unchanged, so an element that shares it through ShareAttrs
// keeps its attributes.
void GrowAttrs(Document *doc, ElementData &d, uint32_t capacity) {
    auto *grown = static_cast<Attr *>(doc->arena.Allocate(sizeof(Attr) * capacity, alignof(Attr)));
    std::copy(d.attrs, d.attrs + d.attrCount, grown);
    d.attrs = grown;
    d.attrCapacity = capacity;
}

} // namespace

void ReserveAttrs(Document *doc, Node *e, uint32_t n) {
    ElementData &d = e->element;
    // Makes room for exactly n more: with 3 of 4 slots used and n = 2, 1 < 2 and the new capacity
    // is 5. The subtraction cannot wrap while attrCount stays within attrCapacity.
    if (d.attrCapacity - d.attrCount < n) GrowAttrs(doc, d, d.attrCount + n);
}

// Stores the views without an arena copy and does not look for a duplicate name. Capacity grows 4,
// 8, 16 unless ReserveAttrs set another size.
void AddAttrKept(Document *doc, Node *e, std::string_view name, std::string_view value, AttrNamespace ns) {
    ElementData &d = e->element;
    if (d.attrCount == d.attrCapacity) GrowAttrs(doc, d, d.attrCapacity ? d.attrCapacity * 2 : 4);
    d.attrs[d.attrCount++] = Attr{name, value, ns};
}

void AddAttr(Document *doc, Node *e, std::string_view name, std::string_view value, AttrNamespace ns) {
    AddAttrKept(doc, e, doc->arena.Copy(name), doc->arena.Copy(value), ns);
}

void ShareAttrs(Node *to, const Node *from) {
    to->element.attrs = from->element.attrs;
    // Capacity is set to the count, not to the source's capacity, so the next attribute added to
    // `to` forces a new array instead of landing in the spare slots of `from`.
    to->element.attrCount = to->element.attrCapacity = from->element.attrCount;
}

void AppendText(Document *doc, Node *n, std::string_view chars) {
    TextData &t = n->text;
    if (chars.empty()) return;
    // The min keeps the unsigned subtraction from wrapping: borrowed text of length 5 gives 0 - 0
    // = 0 free bytes, not 0 - 5.
    if (chars.size() > t.capacity - std::min(t.capacity, t.length)) { // capacity 0: kept chars
        size_t need = static_cast<size_t>(t.length) + chars.size();
        // At least doubles, so repeated small appends do not copy each time: length 10, capacity
        // 16 and 10 more characters need 20 and get 32.
        size_t cap = std::max<size_t>(need, static_cast<size_t>(t.capacity) * 2);
        cap = std::max<size_t>(cap, 16);
        char *grown = static_cast<char *>(doc->arena.Allocate(cap, 1));
        if (t.length) std::memcpy(grown, t.chars, t.length);
        t.chars = grown;
        t.capacity = static_cast<uint32_t>(cap);
    }
    std::memcpy(t.chars + t.length, chars.data(), chars.size());
    t.length += static_cast<uint32_t>(chars.size());
}

// A node without a parent is left as it is. The node keeps its own children, and its memory stays
// in the arena, so it can be inserted again.
void RemoveNode(Node *n) {
    Node *p = n->parent;
    if (!p) return;
    if (n->prev) n->prev->next = n->next; else p->firstChild = n->next;
    if (n->next) n->next->prev = n->prev; else p->lastChild = n->prev;
    n->parent = n->prev = n->next = nullptr;
}

void InsertBefore(Node *parent, Node *n, Node *before) {
    // Detaching comes first because the links read below may name n itself: when the last child is
    // appended again, parent->lastChild must already be its former sibling. `before` must be null
    // or a child of parent other than n.
    RemoveNode(n);
    n->parent = parent;
    n->next = before;
    n->prev = before ? before->prev : parent->lastChild;
    if (n->prev) n->prev->next = n; else parent->firstChild = n;
    if (before) before->prev = n; else parent->lastChild = n;
}

void AppendChild(Node *parent, Node *n) { InsertBefore(parent, n, nullptr); }

// Document order, children before siblings, without leaving the subtree of top, whose own siblings
// are not visited. Template contents are not entered, as they hang off templateContents and not
// firstChild.
const Node *NextInTree(const Node *n, const Node *top) {
    if (n->firstChild) return n->firstChild;
    while (n != top) {
        if (n->next) return n->next;
        n = n->parent;
    }
    return nullptr;
}

namespace {

std::string_view AttrPrefix(AttrNamespace ns) {
    switch (ns) {
    case AttrNamespace::XLink: return "xlink ";
    case AttrNamespace::XML: return "xml ";
    case AttrNamespace::XMLNS: return "xmlns ";
    case AttrNamespace::None: break;
    }
    return "";
}

void Indent(std::string *out, size_t depth) {
    out->append("| ");
    out->append(depth * 2, ' ');
}

// Writes the node's own lines only; DumpTree does the descending. scratch is lent by the caller so
// that its storage is reused between elements.
void DumpNode(std::string *out, const Node *n, size_t depth, std::vector<std::string> *scratch) {
    Indent(out, depth);
    switch (n->kind) {
    case NodeKind::Document: out->append("content\n"); return; // only template contents are dumped as nodes
    case NodeKind::Doctype:
        out->append("<!DOCTYPE ").append(n->name);
        if (n->doctype.publicLength || n->doctype.systemLength)
            out->append(" \"").append(n->PublicId()).append("\" \"").append(n->SystemId()).append("\"");
        out->append(">\n");
        return;
    case NodeKind::Text: out->append("\"").append(n->Text()).append("\"\n"); return;
    case NodeKind::Comment: out->append("<!-- ").append(n->Text()).append(" -->\n"); return;
    case NodeKind::Element: break;
    }
    out->append("<");
    if (n->ns == Namespace::SVG) out->append("svg ");
    else if (n->ns == Namespace::MathML) out->append("math ");
    out->append(n->name).append(">\n");
    scratch->clear();
    for (uint32_t i = 0; i < n->element.attrCount; i++) {
        const Attr &a = n->element.attrs[i];
        std::string line(AttrPrefix(a.ns));
        line.append(a.name).append("=\"").append(a.value).append("\"\n");
        scratch->push_back(std::move(line));
    }
    // sorted by the attribute name string: the line up to its '='
    std::sort(scratch->begin(), scratch->end(), [](const std::string &a, const std::string &b) {
        // Comparing whole lines would put a-b before a, since '-' sorts below the '=' that ends
        // the shorter name. The namespace prefix takes part in the order.
        return std::string_view(a).substr(0, a.find('=')) < std::string_view(b).substr(0, b.find('='));
    });
    for (const std::string &line : *scratch) {
        Indent(out, depth + 1);
        out->append(line);
    }
}

} // namespace

// The root itself is not printed, and a root without children gives an empty string.
std::string DumpTree(const Node *root) {
    std::string out;
    std::vector<std::string> scratch;
    // A walk with an explicit depth: down into children, or from a template into its
    // contents node (the "content" line) and on into the contents; back up through parents,
    // from a contents node to its template.
    const Node *n = root->firstChild;
    size_t depth = 0;
    while (n) {
        DumpNode(&out, n, depth, &scratch);
        const Node *down = n->firstChild;
        // Contents take the place of ordinary children, so anything linked directly under such a
        // template is not dumped.
        if (n->kind == NodeKind::Element && n->element.templateContents) down = n->element.templateContents;
        if (down) {
            n = down;
            depth++;
            continue;
        }
        for (;;) {
            if (n->next) {
                n = n->next;
                break;
            }
            const Node *up = n->parent;
            if (!up && n->kind == NodeKind::Document) up = n->fragment.host;
            if (!up || up == root) {
                n = nullptr;
                break;
            }
            n = up;
            // Each step up undoes one step down, the host step included: a template at depth 2 has
            // its content line at 3 and the nodes within at 4, and two climbs return to 2.
            depth--;
        }
    }
    return out;
}

} // namespace html5
