// test_istack.cpp - tree editing and the inline stack: link operations and the link
// check (also on very deep trees), pushing, popping and re-opening inline elements,
// trimming, coercing and moving nodes, and the emphasis, list and object clean-ups.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Builds small trees by hand on one document, captures its messages, and keeps the
// settings the operations read at known values. The document (its inline stack, buffer
// and anchors) goes after the nodes the test kept.
class TreeFixture : public WithDictionaries {
protected:
    // WithDictionaries is set up before anything here and torn down after it, so lx exists for the
    // whole time the nodes in owned do. The options are filled in before TestLexer is called. A
    // test that varies one later writes to lx->opt, as the trimming tests do with DropEmptyParas.
    void SetUp() override
    {
        WithDictionaries::SetUp();
        opt.ShowWarnings = 1;
        opt.ShowErrors = 6;
        opt.Emacs = 0;
        opt.DropEmptyParas = 1;
        opt.XmlTags = 0;

        lx = TestLexer();
        lx->lines = 3;
        lx->columns = 5;
        tags = lx->tags;
    }

    void TearDown() override
    {
        // Nodes go before the base class is torn down, because FreeNode still needs lx. FreeNode
        // follows child and sibling links, so owned may hold only the tops of separate trees. A
        // node listed here and also linked under another listed node would be freed twice.
        for (Node *n : owned)
            FreeNode(lx, n);
        owned.clear();
        WithDictionaries::TearDown();
    }

    // Everything written to the message stream so far.
    std::string Messages()
    {
        // The text is cumulative over the test. A test that checks messages case by case has to
        // remember the length before the call and compare only what was added.
        return report.Text();
    }

    // A start tag as the tokenizer makes it: its empty range lies at the end of the
    // buffer, where its first text will begin.
    Node *El(const char *name, std::initializer_list<Node *> kids = {})
    {
        Node *n = NewNode();
        n->type = StartTag;
        n->name = wstrdup(name);
        // Arguments are evaluated before this body runs, so in El("b", {Tx(" x")}) the text is
        // already in the buffer and b's range lies behind it. A test that needs the tokenizer's
        // layout, with the range where the text begins, must create the element first and insert
        // the text afterwards.
        n->textStart = n->textEnd = lx->bufferLength;
        // The lookup goes by name, so the name has to be set first. A name missing from the
        // dictionary, such as "blah", gives the unknown element that several tests rely on.
        FindTag(lx, n);
        for (Node *k : kids)
            InsertNodeAtEnd(n, k);
        return n;
    }
    Node *Imp(const char *name, std::initializer_list<Node *> kids = {})
    {
        Node *n = El(name, kids);
        // The flag stands for an element that had no tag in the input. Shape shows it as "*", and
        // the list clean-up depends on it: a ul around an implied li is converted, one around a
        // written li is not.
        n->implicit = true;
        return n;
    }
    // A text node holding exactly these bytes (already UTF-8).
    Node *Tx(const char *bytes)
    {
        // No type is set, since a node from NewNode is a text node already. The bytes go to the
        // end of the shared buffer, so the order of Tx calls decides which texts lie side by side.
        // The leading-space tests choose that order on purpose. An empty string gives an empty
        // range.
        Node *n = NewNode();
        n->textStart = lx->bufferLength;
        for (const char *p = bytes; *p; ++p)
            AddByte(lx, (unsigned char)*p);
        n->textEnd = lx->bufferLength;
        return n;
    }
    Node *Own(Node *n)
    {
        // Returning the node lets a call be wrapped in place, as in PushInline(lx, Own(El("b"))).
        // Own only a node that no other owned tree contains.
        owned.push_back(n);
        return n;
    }
    Node *Root(std::initializer_list<Node *> kids)
    {
        // The root is owned here and its children are freed through it, so the nodes passed in
        // must not be owned as well.
        Node *r = NewNode();
        r->type = RootNode;
        for (Node *k : kids)
            InsertNodeAtEnd(r, k);
        return Own(r);
    }

    std::string Text(const Node *n)
    {
        // Nodes hold offsets, not pointers, so the text is read from wherever the buffer lies at
        // the time of the call.
        return std::string((const char *)lx->buffer + n->textStart, n->textEnd - n->textStart);
    }

    // The tree written out: elements as name(children) with "*" for implicit ones and
    // [attr=value ...] in list order, texts in quotes, other nodes by their type.
    std::string Shape(const Node *n)
    {
        // Only firstChild and next are followed, so a wrong prev, parent or lastChild does not
        // show in the result. That is why the tests pair this with CheckNodeIntegrity. It recurses
        // once per level and must not be given the very deep trees before a clean-up has flattened
        // them.
        std::string s;
        switch (n->type) {
        case TextNode:
            return "'" + Text(n) + "'";
        case RootNode:
            s = "root";
            break;
        case StartTag:
        case StartEndTag:
            s = n->name ? n->name : "?";
            if (n->implicit)
                s += "*";
            break;
        case CommentNode:
            s = "comment";
            break;
        case DocTypeNode:
            s = "doctype";
            break;
        default:
            // Types without a word of their own, end tags among them, appear as their number, for
            // example "node3".
            s = "node" + std::to_string(n->type);
            break;
        }
        if (n->attributes) {
            s += "[";
            for (AttrValue *av = n->attributes; av; av = av->next) {
                s += av->name;
                // An attribute without a value is written as its bare name, which keeps it apart
                // from one with an empty value, written "name=".
                if (av->value)
                    s += std::string("=") + av->value;
                if (av->next)
                    s += " ";
            }
            s += "]";
        }
        if (n->firstChild) {
            s += "(";
            for (const Node *c = n->firstChild; c; c = c->next) {
                s += Shape(c);
                if (c->next)
                    s += ",";
            }
            s += ")";
        }
        return s;
    }

    Lexer *lx = nullptr;
    TagTable *tags = nullptr; // the document's element dictionary
    std::vector<Node *> owned;
};

// ---------------------------------------------------------------------------
// Tree links.

using TreeLinks = TreeFixture;

// The steps work on one tree in turn, so each expected shape contains the effect of those before
// it, and a step cannot be moved or dropped without rewriting the later ones.
TEST_F(TreeLinks, EveryInsertionKeepsOrderAndLinks)
{
    Node *a = El("a"), *b = El("b"), *c = El("i");
    Node *r = Root({a, b, c});
    ASSERT_EQ(Shape(r), "root(a,b,i)");

    struct Step {
        std::function<void()> op;
        const char *shape;
    };
    // These nodes start unlinked. By the last step each is either in the tree under r, and freed
    // with it, or was freed by DiscardElement, alone or inside a discarded parent. None is owned
    // separately.
    Node *x = El("em"), *y = El("span"), *z = El("tt"), *w = El("u"), *v = El("s");
    Node *d = El("div"), *pp = El("p"), *q = El("q");
    // InsertNodeAsParent(b, d) puts the div where b stood and b inside it. DiscardElement frees
    // the node with its content and returns the next sibling: discarding the div gives q, and
    // discarding q, by then the last child, gives null.
    const Step steps[] = {
        {[&] { InsertNodeAtStart(r, x); }, "root(em,a,b,i)"},
        {[&] { InsertNodeAtEnd(r, y); }, "root(em,a,b,i,span)"},
        {[&] { InsertNodeBeforeElement(x, z); }, "root(tt,em,a,b,i,span)"},
        {[&] { InsertNodeBeforeElement(b, w); }, "root(tt,em,a,u,b,i,span)"},
        {[&] { InsertNodeAfterElement(y, v); }, "root(tt,em,a,u,b,i,span,s)"},
        {[&] { InsertNodeAfterElement(a, RemoveNode(v)); }, "root(tt,em,a,s,u,b,i,span)"},
        {[&] { InsertNodeAsParent(b, d); }, "root(tt,em,a,s,u,div(b),i,span)"},
        {[&] { EXPECT_EQ(DiscardElement(lx, z), x); }, "root(em,a,s,u,div(b),i,span)"},
        {[&] { InsertNodeAsParent(x, pp); }, "root(p(em),a,s,u,div(b),i,span)"},
        {[&] { InsertNodeAsParent(y, q); }, "root(p(em),a,s,u,div(b),i,q(span))"},
        {[&] { InsertNodeAtStart(a, RemoveNode(w)); }, "root(p(em),a(u),s,div(b),i,q(span))"},
        {[&] { InsertNodeAtEnd(a, RemoveNode(c)); }, "root(p(em),a(u,i),s,div(b),q(span))"},
        {[&] { InsertNodeAfterElement(w, RemoveNode(b)); }, "root(p(em),a(u,b,i),s,div,q(span))"},
        {[&] { EXPECT_EQ(DiscardElement(lx, d), q); }, "root(p(em),a(u,b,i),s,q(span))"},
        {[&] { EXPECT_EQ(DiscardElement(lx, q), nullptr); }, "root(p(em),a(u,b,i),s)"},
        {[&] { EXPECT_EQ(DiscardElement(lx, pp), a); }, "root(a(u,b,i),s)"},
    };
    for (const Step &step : steps) {
        step.op();
        EXPECT_EQ(Shape(r), step.shape);
        // The shape proves only the forward links. This call covers parent, prev and lastChild,
        // which an insertion can get wrong without changing the shape.
        EXPECT_TRUE(CheckNodeIntegrity(r)) << step.shape;
    }
    EXPECT_EQ(DiscardElement(lx, nullptr), nullptr);
}

TEST_F(TreeLinks, RemoveNodeClearsItsLinksAndKeepsItsChildren)
{
    Node *only = El("b", {Tx("x")});
    Node *p = El("p", {only});
    Node *r = Root({p});
    EXPECT_EQ(RemoveNode(only), only);
    EXPECT_EQ(only->parent, nullptr);
    EXPECT_EQ(only->prev, nullptr);
    EXPECT_EQ(only->next, nullptr);
    EXPECT_EQ(p->firstChild, nullptr);
    EXPECT_EQ(p->lastChild, nullptr);
    EXPECT_EQ(Shape(only), "b('x')");
    EXPECT_TRUE(CheckNodeIntegrity(r));
    EXPECT_TRUE(CheckNodeIntegrity(only));
    // Once removed, the node is no longer reached from r, so TearDown would not free it.
    FreeNode(lx, only);
}

// Each case breaks one link of root(p(x,y),b,c); the check must say so and stop.
TEST_F(TreeLinks, IntegrityCheckFindsEveryKindOfBrokenLink)
{
    struct Case {
        const char *what;
        // The function receives all six nodes, so that one signature serves every case, and each
        // case leaves the parameters it does not use unnamed.
        std::function<void(Node *r, Node *p, Node *x, Node *y, Node *b, Node *c)> breakIt;
    };
    // Most cases leave one link at odds with its counterpart. With p->next set to c, for instance,
    // c->prev still names b, so comparing the two directions shows that b was skipped.
    const Case cases[] = {
        {"next skips a sibling", [](Node *, Node *p, Node *, Node *, Node *, Node *c) { p->next = c; }},
        {"prev points past a sibling", [](Node *, Node *, Node *, Node *, Node *b, Node *c) { c->prev = b->prev; }},
        {"first child wrong", [](Node *r, Node *, Node *, Node *, Node *b, Node *) { r->firstChild = b; }},
        {"last child wrong", [](Node *r, Node *, Node *, Node *, Node *b, Node *) { r->lastChild = b; }},
        {"child with a foreign parent", [](Node *, Node *, Node *x, Node *, Node *b, Node *) { x->parent = b; }},
        {"child without parent", [](Node *, Node *, Node *x, Node *, Node *, Node *) { x->parent = nullptr; }},
        {"last child without first child",
         [](Node *, Node *p, Node *, Node *, Node *, Node *) { p->firstChild = nullptr; }},
        {"first child with a previous sibling",
         [](Node *, Node *p, Node *x, Node *, Node *, Node *) { x->prev = p; }},
        {"siblings in a circle",
         [](Node *, Node *p, Node *, Node *, Node *, Node *c) {
             // Here next and prev agree all the way round, p to b to c to p, so comparing
             // neighbours finds nothing wrong between them. A walk that simply follows next until
             // null would not end.
             c->next = p;
             p->prev = c;
         }},
        {"node is its own ancestor",
         [](Node *r, Node *, Node *, Node *y, Node *, Node *) {
             // This closes a loop through parent and child links instead: r contains p, p contains
             // y, and y contains r. A plain descent would go round for good.
             y->firstChild = y->lastChild = r;
             r->parent = y;
         }},
        {"deep last child lost", [](Node *, Node *p, Node *, Node *, Node *, Node *) { p->lastChild = nullptr; }},
    };
    for (const Case &tc : cases) {
        Node *x = El("i"), *y = El("em");
        Node *p = El("p", {x, y});
        Node *b = El("b"), *c = El("u");
        // The root is made by hand and not through Root, because this loop frees the nodes itself
        // and TearDown must not free them again.
        Node *r = NewNode();
        r->type = RootNode;
        for (Node *n : {p, b, c})
            InsertNodeAtEnd(r, n);
        // The tree has to pass before it is broken. Otherwise the expected failure below could
        // come from the way it was built.
        ASSERT_TRUE(CheckNodeIntegrity(r));
        tc.breakIt(r, p, x, y, b, c);
        EXPECT_FALSE(CheckNodeIntegrity(r)) << tc.what;
        // Free each node on its own: the links can no longer be trusted.
        for (Node *n : {r, p, x, y, b, c}) {
            // With child and next links cleared, FreeNode has nothing to follow and frees this one
            // node. Otherwise a circle or a doubled link would lead it to a node that was already
            // freed.
            n->firstChild = n->lastChild = n->next = nullptr;
            FreeNode(lx, n);
        }
    }
}

TEST_F(TreeLinks, IntegrityStartsAtAnyNodeAndChecksItsPlace)
{
    Node *x = El("i");
    Node *p = El("p", {x, El("b")});
    Node *r = Root({p});
    EXPECT_TRUE(CheckNodeIntegrity(p));
    EXPECT_TRUE(CheckNodeIntegrity(x));
    EXPECT_TRUE(CheckNodeIntegrity(nullptr));
    // x still names p as its parent, but p's children now begin at b. Looking only downwards from
    // x would miss this, so the check must also look for the node among its parent's children.
    p->firstChild = x->next; // x is no longer in its parent's chain
    EXPECT_FALSE(CheckNodeIntegrity(x));
    // The link is restored before the end because TearDown frees x by walking down from r.
    p->firstChild = x;
    EXPECT_TRUE(CheckNodeIntegrity(r));
}

// Deep enough to overflow the stack of any per-level recursion in the sanitizer build.
TEST_F(TreeLinks, DeepChainIsCheckedWithoutRecursion)
{
    const int depth = 200000;
    Node *r = Root({});
    Node *leaf = r;
    for (int i = 0; i < depth; ++i) {
        // Even levels are span and odd ones div, so the innermost element, number 199999, is a div
        // whose parent is a span.
        Node *n = El(i % 2 ? "div" : "span");
        InsertNodeAtEnd(leaf, n);
        leaf = n;
    }
    InsertNodeAtEnd(leaf, Tx("x"));
    // The p stands beside the chain, not above it. The search for a p ancestor therefore has to
    // climb through all the levels and still answer no, while the one for span succeeds at the
    // first parent.
    InsertNodeAtEnd(r, El("p"));
    EXPECT_TRUE(CheckNodeIntegrity(r));
    EXPECT_TRUE(DescendantOf(leaf, tags->span));
    EXPECT_FALSE(DescendantOf(leaf, tags->p));

    Node *text = leaf->firstChild;
    // The damage is at the very bottom, so the check finds it only if it really reaches the last
    // level. Each link is put back before the next one is broken, and the tree is whole again when
    // TearDown frees it.
    text->parent = nullptr;
    EXPECT_FALSE(CheckNodeIntegrity(r));
    text->parent = leaf;
    leaf->lastChild = nullptr;
    EXPECT_FALSE(CheckNodeIntegrity(r));
    leaf->lastChild = text;
    EXPECT_TRUE(CheckNodeIntegrity(r));
}

// ---------------------------------------------------------------------------
// Tests on nodes.

using TreeTests = TreeFixture;

TEST_F(TreeTests, NewBlankAndDescendant)
{
    Node *unknown = El("blah");
    EXPECT_TRUE(IsNewNode(nullptr));
    EXPECT_TRUE(IsNewNode(Own(unknown)));
    EXPECT_FALSE(IsNewNode(Own(El("p"))));

    TagDef newTag{};
    // The same element with its dictionary definition is not new, as the line above shows for p.
    // Only the ModelNew bit of the substituted definition can turn the answer.
    newTag.model = ModelNew | ModelBlock;
    Node *custom = Own(El("p"));
    custom->tag = &newTag;
    EXPECT_TRUE(IsNewNode(custom));

    // Blank means an empty range or exactly one space. Two spaces or a newline do not count. The
    // br has an empty range too, so the node's type must be tested as well as its length.
    EXPECT_TRUE(IsBlank(lx, Own(Tx(""))));
    EXPECT_TRUE(IsBlank(lx, Own(Tx(" "))));
    EXPECT_FALSE(IsBlank(lx, Own(Tx("  "))));
    EXPECT_FALSE(IsBlank(lx, Own(Tx("\n"))));
    EXPECT_FALSE(IsBlank(lx, Own(Tx("x"))));
    EXPECT_FALSE(IsBlank(lx, Own(El("br"))));

    Node *b = El("b");
    Node *p = El("p", {b});
    Root({El("div", {p})});
    EXPECT_TRUE(DescendantOf(b, tags->p));
    EXPECT_TRUE(DescendantOf(b, tags->div));
    EXPECT_FALSE(DescendantOf(p, tags->p)); // the element itself does not count
    // b lies inside p and div but not inside another b. The search starts at the parent, so an
    // element's own tag does not count.
    EXPECT_FALSE(DescendantOf(b, tags->b));
}

// ---------------------------------------------------------------------------
// The inline stack.

using IStack = TreeFixture;

// The tags on the stack, bottom first.
static std::string StackTags(Lexer *lx)
{
    std::string s;
    // The whole stack is listed, whatever inlineStackBase says, so entries outside the current
    // scope show up as well.
    for (uint i = 0; i < lx->inlineStackLength; ++i) {
        if (i)
            s += " ";
        s += lx->inlineStack[i].name;
    }
    return s;
}

TEST_F(IStack, PushKeepsOnlyOpenExplicitInlineElements)
{
    Node *b = Own(El("b"));
    AddAttribute(lx, b, "class", "x");
    PushInline(lx, b);
    ASSERT_EQ(lx->inlineStackLength, 1u);
    EXPECT_EQ(lx->inlineStackSize, 12u); // first growth: room for twelve
    InlineStackEntry &e = lx->inlineStack[0];
    EXPECT_EQ(e.tag, tags->b);
    EXPECT_STREQ(e.name, "b");
    // The entry needs its own copies of name and attributes, because it is freed separately from
    // the node it was made from. The pointers must differ while the texts agree.
    EXPECT_NE(e.name, b->name);
    ASSERT_NE(e.attributes, nullptr);
    EXPECT_NE(e.attributes, b->attributes);
    EXPECT_STREQ(e.attributes->name, "class");
    EXPECT_STREQ(e.attributes->value, "x");
    EXPECT_NE(e.attributes->value, b->attributes->value);

    PushInline(lx, Own(Imp("i")));    // implicit
    PushInline(lx, Own(El("div")));   // not inline
    PushInline(lx, Own(El("object"))); // inline but an object
    PushInline(lx, Own(El("blah")));  // unknown
    PushInline(lx, Own(El("b")));     // already open
    PushInline(lx, nullptr);
    EXPECT_EQ(StackTags(lx), "b");

    // A font may be pushed while another is open, unlike the second b above. The stack therefore
    // holds two of them, with the i between.
    PushInline(lx, Own(El("font")));
    PushInline(lx, Own(El("i")));
    PushInline(lx, Own(El("font")));
    EXPECT_EQ(StackTags(lx), "b font i font");
    EXPECT_TRUE(IsPushed(lx, Own(El("i"))));
    // em and i are separate elements to the stack, even though browsers usually show them alike.
    // The comparison is by tag, and an element without a known tag is not found.
    EXPECT_FALSE(IsPushed(lx, Own(El("em"))));
    EXPECT_FALSE(IsPushed(lx, Own(El("blah"))));
}

TEST_F(IStack, StackGrowsByDoubling)
{
    for (int i = 0; i < 13; ++i) { // fonts that differ, since only three alike are kept
        Node *font = Own(El("font"));
        AddAttribute(lx, font, "size", std::to_string(i).c_str());
        PushInline(lx, font);
    }
    // Twelve entries fill the first allocation, and the thirteenth push doubles it to 24.
    EXPECT_EQ(lx->inlineStackLength, 13u);
    EXPECT_EQ(lx->inlineStackSize, 24u);
}

// At most three entries of the scope have the same tag and the same attributes; a
// further one is counted on the top entry, and end tags take those counts off before
// they pop the entry, so what stays open is still on the stack.
TEST_F(IStack, AtMostThreeIdenticalEntries)
{
    auto font = [&](const char *color) {
        Node *f = Own(El("font"));
        AddAttribute(lx, f, "color", color);
        return f;
    };
    auto endTag = [&](const char *name) {
        Node *n = Own(El(name));
        n->type = EndTag;
        return n;
    };
    // The first three are pushed. The fourth and fifth only raise unpushed on the top entry, index
    // 2, to 2.
    for (int i = 0; i < 5; ++i)
        PushInline(lx, font("red"));
    EXPECT_EQ(lx->inlineStackLength, 3u);
    PushInline(lx, font("blue")); // other attributes: pushed
    // Three red entries lie below the blue one, so this is still a fourth identical font. The
    // count goes on the top entry whatever its attributes are, which is why blue ends up with
    // unpushed at 1.
    PushInline(lx, font("red"));  // a fourth red one even so: counted on the blue one
    PushInline(lx, Own(El("font"))); // no attributes: pushed
    ASSERT_EQ(lx->inlineStackLength, 5u);
    EXPECT_STREQ(lx->inlineStack[3].attributes->value, "blue");
    EXPECT_EQ(lx->inlineStack[3].unpushed, 1u);
    EXPECT_EQ(lx->inlineStack[2].unpushed, 2u);

    // Eight fonts were opened, so eight end tags empty the stack. The first pops the bare font.
    // The second uses up blue's count and the third pops blue, leaving 3. The next two use up the
    // counts on the top red one, and the last three pop the red entries.
    const uint lengths[] = {4, 4, 3, 3, 3, 2, 1, 0};
    for (uint expected : lengths) {
        PopInline(lx, endTag("font"));
        EXPECT_EQ(lx->inlineStackLength, expected);
    }

    // Entries below the scope's base do not count; an a takes the counts with the entries.
    for (int i = 0; i < 3; ++i)
        PushInline(lx, font("red"));
    // With the base at 3 the three red entries are out of scope, so a fourth is pushed. With the
    // base back at 0 there are four alike, and the next two are only counted.
    lx->inlineStackBase = 3;
    PushInline(lx, font("red"));
    EXPECT_EQ(lx->inlineStackLength, 4u);
    lx->inlineStackBase = 0;
    PushInline(lx, font("red"));
    PushInline(lx, font("red"));
    EXPECT_EQ(lx->inlineStackLength, 4u);
    EXPECT_EQ(lx->inlineStack[3].unpushed, 2u);
    PopInline(lx, endTag("a")); // no a open: everything goes
    EXPECT_EQ(lx->inlineStackLength, 0u);
}

TEST_F(IStack, PopFollowsTheTagKind)
{
    struct Case {
        const char *push; // tags pushed, bottom first
        const char *pop;  // node given to PopInline ("" for none), as an end tag
        const char *left;
    };
    const Case cases[] = {
        {"b a i font", "a", "b"},      // a pops down to and including the nearest a
        {"i a font font", "a", "i"},
        {"b i font", "a", ""},         // no a: everything goes
        {"b i", "b", "b"},             // another inline tag: the top only, whatever it is
        {"b i", "", "b"},              // no node: the top
        {"b i", "div", "b i"},         // a block: nothing
        {"b i", "blah", "b i"},        // unknown: nothing
        {"b i", "object", "b i"},      // an object: nothing
        {"", "", ""},                  // empty stack: nothing happens
        {"", "a", ""},
    };
    for (const Case &tc : cases) {
        // This local string hides the fixture's member of the same name for the rest of the loop
        // body, so the element dictionary is not reachable as tags here.
        std::string tags = tc.push;
        // The list is split at single spaces. An empty list gives no turns, which leaves the stack
        // empty for the last two cases.
        for (size_t pos = 0; pos < tags.size();) {
            size_t end = tags.find(' ', pos);
            if (end == std::string::npos)
                end = tags.size();
            PushInline(lx, Own(El(tags.substr(pos, end - pos).c_str())));
            pos = end + 1;
        }
        Node *node = nullptr;
        if (*tc.pop) {
            node = Own(El(tc.pop));
            node->type = EndTag;
        }
        PopInline(lx, node);
        EXPECT_EQ(StackTags(lx), tc.left) << tc.push << " / " << tc.pop;
        // The cases share one stack, so what a case leaves open must be popped before the next
        // begins.
        while (lx->inlineStackLength)
            PopInline(lx, nullptr);
    }
}

TEST_F(IStack, ReopeningHandsOutCopiesThenThePendingToken)
{
    Node *b = Own(El("b"));
    AddAttribute(lx, b, "class", "x");
    AddAttribute(lx, b, "id", "y");
    PushInline(lx, b);
    PushInline(lx, Own(El("i")));

    // These offsets belong to no text in the buffer. Finding 40 and 44 in the first copy shows
    // that copies take the lexer's current range and not that of the original b or of the waiting
    // token.
    lx->textStart = 40;
    lx->textEnd = 44;
    Node *token = Tx("text");
    // InlineDup makes no copies itself. It returns how many will come, sets insertPoint to the
    // first entry to copy and keeps the token in inlineNode. Each InsertedToken call then makes
    // one copy and moves on.
    EXPECT_EQ(InlineDup(lx, token), 2);
    EXPECT_EQ(lx->insertPoint, &lx->inlineStack[0]);
    EXPECT_EQ(lx->inlineNode, token);

    Node *first = Own(InsertedToken(lx));
    EXPECT_EQ(first->type, (uint)StartTag);
    EXPECT_TRUE(first->implicit);
    EXPECT_EQ(first->tag, tags->b);
    EXPECT_STREQ(first->name, "b");
    EXPECT_EQ(first->textStart, 40u);
    EXPECT_EQ(first->textEnd, 44u);
    EXPECT_EQ(Shape(first), "b*[class=x id=y]");
    EXPECT_NE(first->attributes, lx->inlineStack[0].attributes);
    EXPECT_EQ(lx->lines, 3u); // a token waits: the position stays the token's

    Node *second = Own(InsertedToken(lx));
    EXPECT_EQ(Shape(second), "i*");
    EXPECT_EQ(lx->insertPoint, nullptr);
    // insertPoint is null after the last copy, so this call hands back the waiting token itself,
    // the same pointer and not a copy. From here it belongs to the caller, hence the Own that
    // follows.
    EXPECT_EQ(InsertedToken(lx), token);
    Own(token);
    EXPECT_EQ(lx->inlineNode, nullptr);
    EXPECT_EQ(StackTags(lx), "b i"); // the entries stand for the copies
}

TEST_F(IStack, ReopeningStartsAtTheScopeBaseAndTakesTheInputPosition)
{
    // The source is a local of this test, so lx->input is set back to null at the end, before the
    // lexer could outlive it.
    InputSource in{};
    in.curline = 17;
    in.curcol = 9;
    lx->input = &in;

    PushInline(lx, Own(El("b")));
    PushInline(lx, Own(El("i")));
    PushInline(lx, Own(El("em")));
    lx->inlineStackBase = 1;
    EXPECT_EQ(InlineDup(lx, nullptr), 2);
    EXPECT_EQ(Shape(Own(InsertedToken(lx))), "i*");
    EXPECT_EQ(lx->lines, 17u);
    EXPECT_EQ(lx->columns, 9u);
    EXPECT_EQ(Shape(Own(InsertedToken(lx))), "em*");
    EXPECT_EQ(lx->insertPoint, nullptr);
    EXPECT_EQ(lx->inlineNode, nullptr);

    // A base equal to the stack's length means an empty scope, so nothing is re-opened and
    // insertPoint stays null.
    lx->inlineStackBase = 3;
    EXPECT_EQ(InlineDup(lx, nullptr), 0);
    EXPECT_EQ(lx->insertPoint, nullptr);
    lx->inlineStackBase = 5; // above the length: nothing of this scope is open
    EXPECT_EQ(InlineDup(lx, nullptr), 0);
    EXPECT_EQ(lx->insertPoint, nullptr);
    lx->inlineStackBase = 0;
    lx->input = nullptr;
}

TEST_F(IStack, ReopeningTakesTheInnermostEntriesOfTheScopeAndTellsWhatIsLeftOut)
{
    // Index 0 is b, and indexes 1 to 10 are the fonts with sizes 0 to 9. The sizes differ so that
    // each font is really pushed and not merely counted as a fourth identical one.
    PushInline(lx, Own(El("b")));
    for (int i = 0; i < 10; ++i) {
        Node *f = Own(El("font"));
        AddAttribute(lx, f, "size", std::to_string(i).c_str());
        PushInline(lx, f);
    }
    ASSERT_EQ(lx->inlineStackLength, 11u);
    ASSERT_EQ(MaxReopened, 8u);

    EXPECT_EQ(InlineDup(lx, nullptr), 8);
    // With 11 entries and at most 8 copies, copying starts at 11 - 8 = 3, the font of size 2. That
    // leaves out b and the fonts of sizes 0 and 1.
    EXPECT_EQ(lx->insertPoint, &lx->inlineStack[3]);
    std::vector<std::string> copies;
    while (lx->insertPoint)
        copies.push_back(Shape(Own(InsertedToken(lx))));
    const std::vector<std::string> innermost = {
        "font*[size=2]", "font*[size=3]", "font*[size=4]", "font*[size=5]",
        "font*[size=6]", "font*[size=7]", "font*[size=8]", "font*[size=9]"};
    EXPECT_EQ(copies, innermost);
    // Told once, at the first copy, naming the innermost entry left out (size 1).
    EXPECT_EQ(Messages(), "line 3 column 5 - Warning: not re-opening <font> nor the inline "
                          "elements outside it: at most 8 are re-opened in a block\n");
    EXPECT_EQ(StackTags(lx), "b font font font font font font font font font font");

    // A scope of eight or fewer entries is re-opened whole, without a word.
    lx->inlineStackBase = 3;
    // From base 3 there are 11 - 3 = 8 entries, just within the limit. From base 5 there are 6. A
    // new InlineDup starts over, although only one copy of the previous eight was taken.
    EXPECT_EQ(InlineDup(lx, nullptr), 8);
    EXPECT_EQ(Shape(Own(InsertedToken(lx))), "font*[size=2]");
    lx->inlineStackBase = 5;
    EXPECT_EQ(InlineDup(lx, nullptr), 6);
    while (lx->insertPoint)
        Own(InsertedToken(lx));
    EXPECT_EQ(Messages(), "line 3 column 5 - Warning: not re-opening <font> nor the inline "
                          "elements outside it: at most 8 are re-opened in a block\n");

    // The outer entries stay: as the inner ones are popped, they come back in turn.
    lx->inlineStackBase = 0;
    // Two pops leave 9 entries, so copying starts at index 1, the font of size 0. One more pop
    // leaves 8, and b comes back as the first copy. DeferDup drops the copies not taken in
    // between.
    PopInline(lx, nullptr);
    PopInline(lx, nullptr);
    EXPECT_EQ(InlineDup(lx, nullptr), 8);
    EXPECT_EQ(Shape(Own(InsertedToken(lx))), "font*[size=0]");
    DeferDup(lx);
    PopInline(lx, nullptr);
    EXPECT_EQ(InlineDup(lx, nullptr), 8);
    EXPECT_EQ(Shape(Own(InsertedToken(lx))), "b*");
    DeferDup(lx);
}

TEST_F(IStack, DeferAndPopCancelThePendingReopening)
{
    PushInline(lx, Own(El("b")));
    PushInline(lx, Own(El("i")));
    // The token is owned from the start because DeferDup only forgets it. It will not come out of
    // InsertedToken and nothing else frees it.
    Node *token = Own(Tx("t"));
    EXPECT_EQ(InlineDup(lx, token), 2);
    DeferDup(lx);
    EXPECT_EQ(lx->insertPoint, nullptr);
    EXPECT_EQ(lx->inlineNode, nullptr);

    // Popping the entry the insertion point stands on cancels the copies.
    lx->inlineStackBase = 1;
    EXPECT_EQ(InlineDup(lx, nullptr), 1);
    // Of b and i only i is in scope, so the insertion point stands on the entry that this call
    // removes. Keeping it would make the next InsertedToken read a freed entry.
    PopInline(lx, nullptr);
    EXPECT_EQ(lx->insertPoint, nullptr);
    lx->inlineStackBase = 0;

    // With the stack emptied under a set insertion point, the fault is told and the
    // waiting token still comes out.
    Node *late = Tx("late");
    EXPECT_EQ(InlineDup(lx, late), 1);
    // This pop empties the stack and cancels the copy but leaves the token waiting in inlineNode,
    // which is how InsertedToken can still return it below.
    PopInline(lx, nullptr);
    lx->insertPoint = lx->inlineStack; // set by hand: the rules never leave it so
    EXPECT_EQ(InsertedToken(lx), late);
    Own(late);
    EXPECT_EQ(Messages(), "0-size istack!\n");
    EXPECT_EQ(lx->insertPoint, nullptr);
}

TEST_F(IStack, InsertionPointSurvivesGrowth)
{
    for (int i = 0; i < 12; ++i) {
        Node *f = Own(El("font"));
        AddAttribute(lx, f, "size", std::to_string(i).c_str());
        PushInline(lx, f);
    }
    // The base leaves only the last entry, index 11, in scope. The insertion point therefore
    // stands on the last place of a full array.
    lx->inlineStackBase = 11;
    EXPECT_EQ(InlineDup(lx, nullptr), 1);
    Node *f = Own(El("font"));
    AddAttribute(lx, f, "size", "12");
    // The push must carry insertPoint over to the same index in the new array. InlineDup promised
    // one copy, but two come out, because copying runs to the top of the stack as it is when the
    // copies are taken.
    PushInline(lx, f); // the array moves
    EXPECT_EQ(lx->inlineStackSize, 24u);
    EXPECT_EQ(Shape(Own(InsertedToken(lx))), "font*[size=11]");
    EXPECT_EQ(Shape(Own(InsertedToken(lx))), "font*[size=12]");
    EXPECT_EQ(lx->insertPoint, nullptr);
    lx->inlineStackBase = 0;
}

TEST_F(IStack, FreeingTheStackReleasesEntriesAndThePendingToken)
{
    Node *a = Own(El("a"));
    AddAttribute(lx, a, "href", "x");
    PushInline(lx, a);
    PushInline(lx, Own(El("b")));
    // The pending token is not owned by the test: FreeInlineStack frees it along with the entries,
    // and TearDown would free it a second time.
    EXPECT_EQ(InlineDup(lx, Tx("pending")), 2);
    FreeInlineStack(lx); // the sanitizer build reports anything left behind
    EXPECT_EQ(lx->inlineStack, nullptr);
    EXPECT_EQ(lx->inlineStackLength, 0u);
    EXPECT_EQ(lx->inlineStackSize, 0u);
    EXPECT_EQ(lx->insertPoint, nullptr);
    EXPECT_EQ(lx->inlineNode, nullptr);
}

// ---------------------------------------------------------------------------
// Editing with effects.

using TreeEdit = TreeFixture;

TEST_F(TreeEdit, CoerceReportsAndKeepsContent)
{
    Node *p = El("p", {Tx("x")});
    AddAttribute(lx, p, "class", "c");
    Root({p});
    CoerceNode(lx, p, tags->div);
    EXPECT_EQ(Messages(), "line 3 column 5 - Warning: replacing element <p> by <div>\n");
    // Tag and name change while content and attributes stay. The element becomes implicit, since
    // no <div> was in the input, and coercedFrom remembers what it was.
    EXPECT_EQ(p->tag, tags->div);
    EXPECT_EQ(p->coercedFrom, tags->p);
    EXPECT_EQ(p->type, (uint)StartTag);
    EXPECT_TRUE(p->implicit);
    EXPECT_EQ(Shape(p), "div*[class=c]('x')");
    EXPECT_EQ(lx->warnings, 1u);

    Node *dir = Own(El("dir"));
    CoerceNode(lx, dir, tags->ul);
    Node *end = Own(El("p"));
    // Coercing an end tag also turns it into a start tag, so a stray </p> becomes a real br
    // element. The message is worded from the node before the change and therefore says </p>.
    end->type = EndTag;
    CoerceNode(lx, end, tags->br);
    EXPECT_EQ(end->type, (uint)StartTag);
    EXPECT_EQ(Messages(), "line 3 column 5 - Warning: replacing element <p> by <div>\n"
                          "line 3 column 5 - Warning: replacing obsolete element <dir> by <ul>\n"
                          "line 3 column 5 - Warning: replacing element </p> by <br>\n");
}

TEST_F(TreeEdit, TrimEmptyPrunesWhatMayGo)
{
    struct Case {
        // A function and not a node, so that each element is created inside the loop, just before
        // the text that follows it.
        std::function<Node *()> make;
        bool dropEmptyParas;
        const char *shape;    // the parent afterwards
        const char *message;  // "" for none
        bool returnsElement;  // else the node after it is returned
    };
    // An empty element goes only if nothing depends on it. A name or id may be the target of a
    // link, an empty td still holds its column, and object, applet and iframe can show something
    // without any content. An unknown element stays too. Empty text goes without a message.
    const Case cases[] = {
        {[&] { return El("b"); }, true, "div('after')", "Warning: trimming empty <b>", false},
        {[&] { return Tx(""); }, true, "div('after')", "", false},
        {[&] { return El("p"); }, true, "div('after')", "Warning: trimming empty <p>", false},
        {[&] { return El("b", {Tx("x")}); }, true, "div(b('x'),'after')", "", true},
        {[&] {
             Node *a = El("a");
             AddAttribute(lx, a, "name", "n");
             return a;
         },
         true, "div(a[name=n],'after')", "", true},
        {[&] {
             Node *s = El("span");
             AddAttribute(lx, s, "id", "s");
             return s;
         },
         true, "div(span[id=s],'after')", "", true},
        {[&] { return El("td"); }, true, "div(td,'after')", "", true},
        {[&] { return El("object"); }, true, "div(object,'after')", "", true},
        {[&] { return El("applet"); }, true, "div(applet,'after')", "", true},
        {[&] { return El("iframe"); }, true, "div(iframe,'after')", "", true},
        {[&] { return El("blah"); }, true, "div(blah,'after')", "", true},
    };
    for (const Case &tc : cases) {
        lx->opt.DropEmptyParas = tc.dropEmptyParas;
        Node *element = tc.make();
        Node *after = Tx("after");
        Node *div = El("div", {element, after});
        Root({div});
        // Messages from earlier cases are still in the stream, so only the part after this length
        // belongs to the current case.
        long before = (long)Messages().size();
        Node *result = TrimEmptyElement(lx, element);
        // The return value tells a caller walking the tree where to continue: at the element if it
        // stayed, otherwise at the node that followed it, since the element itself has been freed.
        EXPECT_EQ(result, tc.returnsElement ? element : after) << tc.shape;
        EXPECT_EQ(Shape(div), tc.shape);
        std::string expected = *tc.message ? std::string("line 3 column 5 - ") + tc.message + "\n" : "";
        EXPECT_EQ(Messages().substr((size_t)before), expected) << tc.shape;
        EXPECT_TRUE(CheckNodeIntegrity(div));
    }
}

TEST_F(TreeEdit, EmptyParagraphThatStaysBecomesTwoBreaks)
{
    for (bool withId : {false, true}) {
        // Two reasons for keeping the paragraph are tried: first the setting is off and there is
        // only a class, then the setting is on and an id protects it.
        lx->opt.DropEmptyParas = withId; // an id keeps the paragraph even when empty ones go
        Node *p = El("p");
        AddAttribute(lx, p, withId ? "id" : "class", "k");
        Node *div = El("div", {Tx("a"), p, Tx("b")});
        Root({div});
        Node *result = TrimEmptyElement(lx, p);
        // The paragraph itself becomes the first br and a second one is added after it. Its class
        // or id is gone, as Shape would show either. The second br is returned, so a walk goes on
        // behind both.
        EXPECT_EQ(Shape(div), "div('a',br*,br*,'b')");
        EXPECT_EQ(result, p->next);
        EXPECT_EQ(result->tag, tags->br);
        EXPECT_EQ(p->tag, tags->br);
        EXPECT_EQ(p->coercedFrom, tags->p);
        EXPECT_TRUE(CheckNodeIntegrity(div));
    }
    EXPECT_EQ(Messages(), "line 3 column 5 - Warning: replacing element <p> by <br>\n"
                          "line 3 column 5 - Warning: replacing element <p> by <br>\n");
}

TEST_F(TreeEdit, LeadingSpaceMovesOutOfInlineElements)
{
    // "a<b> x</b>": the tokenizer leaves b's range where its text begins.
    {
        Node *prev = Tx("a");
        Node *b = El("b");
        // The text is added after b exists, so the layout is adjacent. Counting from "a": prev is
        // 0 to 1, b starts at 1 and " x" is 1 to 3. Trimming lets prev grow to 0 to 2 over the
        // space, and both b and its text then start at 2.
        InsertNodeAtEnd(b, Tx(" x"));
        Node *p = El("p", {prev, b});
        Root({p});
        TrimSpaces(lx, b);
        EXPECT_EQ(Shape(p), "p('a ',b('x'))");
        EXPECT_EQ(b->textStart, prev->textEnd);
        EXPECT_TRUE(CheckNodeIntegrity(p));
    }
    // The text before already ends in a space: no second one.
    {
        Node *b = El("b");
        Node *p = El("p", {Tx("a "), b});
        InsertNodeAtEnd(b, Tx(" x"));
        Root({p});
        TrimSpaces(lx, b);
        EXPECT_EQ(Shape(p), "p('a ',b('x'))");
    }
    // After an element the space becomes a text node of its own.
    {
        // There is no text before b to take the space, and i must not take it into its own
        // content, so a new text node is put between the two elements.
        Node *i = El("i", {Tx("y")});
        Node *b = El("b", {Tx(" x")});
        Node *p = El("p", {i, b});
        Root({p});
        TrimSpaces(lx, b);
        EXPECT_EQ(Shape(p), "p(i('y'),' ',b('x'))");
        EXPECT_TRUE(CheckNodeIntegrity(p));
    }
    // First child, a block, a form field, or no leading space: the space is just dropped
    // (or nothing happens).
    struct Case {
        const char *element;
        bool first;
        const char *text;
        const char *shape;
    };
    const Case cases[] = {
        {"b", true, " x", "p(b('x'))"},
        {"div", false, " x", "p('a',div('x'))"},
        {"textarea", false, " x", "p('a',textarea('x'))"},
        {"b", false, "x", "p('a',b('x'))"},
        {"b", false, "", "p('a',b(''))"},
    };
    for (const Case &tc : cases) {
        Node *e = El(tc.element, {Tx(tc.text)});
        Node *p = tc.first ? El("p", {e}) : El("p", {Tx("a"), e});
        Root({p});
        // Called directly with the first child, so that only the leading-space rule is tested. The
        // last case stays b('') because this function does not prune an empty text.
        TrimInitialSpace(lx, e, e->firstChild);
        EXPECT_EQ(Shape(p), tc.shape) << tc.element << " '" << tc.text << "'";
    }
}

TEST_F(TreeEdit, LeadingSpaceJoinsAPreviousTextLyingElsewhere)
{
    // The earlier text sits at the end of the buffer: a space is appended to it.
    {
        // The child's text is created first, so the buffer runs " x" and then "a", the reverse of
        // the tree. The space before x does not touch "a", but "a" ends the buffer, so adding one
        // byte there is enough.
        Node *text = Tx(" x");
        Node *prev = Tx("a");
        Node *b = El("b", {text});
        Node *p = El("p", {prev, b});
        Root({p});
        TrimSpaces(lx, b);
        EXPECT_EQ(Shape(p), "p('a ',b('x'))");
    }
    // Neither adjacent nor at the end: it is rewritten; the text after it is untouched.
    {
        Node *text = Tx(" x");
        Node *prev = Tx("a");
        // "zz" directly follows "a" in the buffer, so stretching or writing one byte behind "a"
        // would take in or overwrite its first z. The earlier text has to be written anew
        // elsewhere, with its range moved there.
        Node *other = Tx("zz");
        Node *b = El("b", {text});
        Node *p = El("p", {prev, b});
        Root({p, other});
        TrimSpaces(lx, b);
        EXPECT_EQ(Shape(p), "p('a ',b('x'))");
        EXPECT_EQ(Text(other), "zz");
    }
}

TEST_F(TreeEdit, TrailingSpaceRules)
{
    struct Case {
        const char *element;
        const char *text;
        const char *shape;
        bool insertSpace;
    };
    // The bytes C2 A0 are a no-break space in UTF-8, so trimming one takes two bytes off the
    // range. A cell whose whole text is a no-break space keeps it, while one after other text
    // goes. insertSpace is set only for the inline b, where the lost space still separates words.
    const Case cases[] = {
        {"b", "x ", "p(b('x'))", true},
        {"b", "x\xC2\xA0", "p(b('x'))", true},
        {"div", "x ", "p(div('x'))", false},
        {"textarea", "x ", "p(textarea('x'))", false},
        {"td", "x\xC2\xA0", "p(td('x'))", false},
        {"th", "x\xC2\xA0", "p(th('x'))", false},
        {"td", "\xC2\xA0", "p(td('\xC2\xA0'))", false},
        {"td", "x ", "p(td('x'))", false},
        {"b", "x", "p(b('x'))", false},
        {"b", " ", "p(b)", true}, // emptied: the text is pruned without a message
        {"div", "\xC2\xA0", "p(div)", false},
    };
    for (const Case &tc : cases) {
        // TrimTrailingSpace may set this flag but is not expected to clear it, so a value left by
        // the case before would spoil the comparison.
        lx->insertSpace = false;
        Node *e = El(tc.element, {Tx(tc.text)});
        Node *p = El("p", {e});
        Root({p});
        TrimTrailingSpace(lx, e, e->lastChild);
        EXPECT_EQ(Shape(p), tc.shape) << tc.element << " '" << tc.text << "'";
        EXPECT_EQ(lx->insertSpace, tc.insertSpace) << tc.element << " '" << tc.text << "'";
        EXPECT_TRUE(CheckNodeIntegrity(p));
    }
    lx->insertSpace = false;
    EXPECT_EQ(Messages(), "");
}

TEST_F(TreeEdit, PreKeepsItsLeadingSpace)
{
    Node *pre = El("pre", {Tx(" x ")});
    Root({Tx("a"), pre});
    // In a pre the leading space is content and stays, but the trailing one is still trimmed: " x
    // " becomes " x".
    TrimSpaces(lx, pre);
    EXPECT_EQ(Shape(pre), "pre(' x')");
}

TEST_F(TreeEdit, EscapeTagSpellsTheMarkup)
{
    struct Case {
        const char *name;
        uint type;
        const char *text;
    };
    const Case cases[] = {
        {"blink", EndTag, "</blink>"},
        {"blink", StartTag, "<blink>"},
        {"x", StartEndTag, "<x/>"},
    };
    for (const Case &tc : cases) {
        Node *tag = Own(El(tc.name));
        tag->type = tc.type;
        AddAttribute(lx, tag, "class", "k"); // attributes are not spelled out
        // The result is a new text node that belongs to the caller. The tag is left alone and must
        // be freed separately, hence two Own calls.
        Node *text = Own(EscapeTag(lx, tag));
        EXPECT_EQ(text->type, (uint)TextNode);
        EXPECT_EQ(Text(text), tc.text);
    }
    // A doctype's content is its text range, not a name, so it is built as a text node and then
    // given the other type.
    Node *doctype = Own(Tx("html PUBLIC \"-//W3C//DTD HTML 4.01//EN\""));
    doctype->type = DocTypeNode;
    EXPECT_EQ(Text(Own(EscapeTag(lx, doctype))), "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">");
}

TEST_F(TreeEdit, InsertMiscTakesOnlyMiscellaneousNodes)
{
    const uint misc[] = {CommentNode, ProcInsNode, CDATANode, SectionNode,
                         AspNode,     JsteNode,    PhpNode,   XmlDeclNode};
    const uint other[] = {TextNode, StartTag, EndTag, StartEndTag, DocTypeNode, RootNode};
    Node *div = El("div");
    Root({div});
    for (uint type : misc) {
        // The node is not owned yet, because a successful InsertMisc makes it part of div's tree.
        // In the second loop the call refuses the node, which stays with the caller and is owned
        // from the start.
        Node *n = NewNode();
        n->type = type;
        EXPECT_TRUE(InsertMisc(div, n)) << type;
        EXPECT_EQ(div->lastChild, n);
    }
    for (uint type : other) {
        Node *n = Own(NewNode());
        n->type = type;
        EXPECT_FALSE(InsertMisc(div, n)) << type;
        EXPECT_EQ(n->parent, nullptr);
    }
    // Besides the order, the numbers pin the values of the node type constants. Renumbering them
    // changes this string.
    EXPECT_EQ(Shape(div), "div(comment,node3,node8,node9,node10,node11,node12,node13)");
    EXPECT_TRUE(CheckNodeIntegrity(div));
}

// A parser is a plain function pointer and can carry no state, so the recording goes through
// file-level variables. The test resets the count before each call.
static uint parserCalls;
static uint parserMode;
static void RecordingParser(Lexer *, Node *, uint mode)
{
    ++parserCalls;
    parserMode = mode;
}

TEST_F(TreeEdit, ParseTagClearsFlagsAndRunsTheParser)
{
    struct Case {
        uint model;
        uint type;
        bool wasWhite, insertSpace, called;
    };
    // Both flags are true before the call. An empty element clears wasWhite, an element that is
    // not inline clears insertSpace, and a StartEndTag clears flags by the same rules but does not
    // run the parser.
    const Case cases[] = {
        {ModelEmpty | ModelInline, StartTag, false, true, true},
        {ModelBlock, StartTag, true, false, true},
        {ModelInline, StartTag, true, true, true},
        {ModelInline, StartEndTag, true, true, false},
        {ModelBlock, StartEndTag, true, false, false},
    };
    for (const Case &tc : cases) {
        TagDef def{};
        def.name = (char *)"x";
        def.model = tc.model;
        def.parser = RecordingParser;
        Node *n = Own(El("x"));
        n->tag = &def;
        n->type = tc.type;
        lx->wasWhite = lx->insertSpace = true;
        parserCalls = 0;
        ParseTag(lx, n, LexPre);
        EXPECT_EQ(lx->wasWhite, tc.wasWhite);
        EXPECT_EQ(lx->insertSpace, tc.insertSpace);
        EXPECT_EQ(parserCalls, tc.called ? 1u : 0u);
        if (tc.called) {
            EXPECT_EQ(parserMode, (uint)LexPre);
        }
        // The definition is a local of this loop pass, while the node lives until TearDown, so the
        // pointer to it is taken back here.
        n->tag = nullptr;
    }
    Node *unknown = Own(El("blah"));
    lx->wasWhite = lx->insertSpace = true;
    // An element without a definition has no parser to run, and both flags stay as they were.
    ParseTag(lx, unknown, LexMixed);
    EXPECT_TRUE(lx->wasWhite && lx->insertSpace);
    lx->wasWhite = lx->insertSpace = false;
}

TEST_F(TreeEdit, DocTypeGoesBeforeTheHtmlElement)
{
    Node *p = El("p");
    Node *html = El("html", {El("head"), El("body", {p})});
    Node *r = Root({Tx("\n"), html});
    Node *doctype = Tx("html");
    doctype->type = DocTypeNode;
    // The search climbs from p to the html element and puts the doctype directly before it, behind
    // the line break that was there already. The doctype then belongs to the tree, so it is not
    // owned.
    InsertDocType(lx, p, doctype);
    EXPECT_EQ(Shape(r), "root('\n',doctype,html(head,body(p)))");
    EXPECT_EQ(Messages(), "line 3 column 5 - Warning: <!DOCTYPE> isn't allowed after elements\n");
    EXPECT_TRUE(CheckNodeIntegrity(r));
}

TEST_F(TreeEdit, MoveToHeadAppendsToTheHeadOrDiscards)
{
    Node *p = El("p");
    Node *head = El("head", {El("title")});
    Node *html = El("html", {head, El("body", {p})});
    Node *r = Root({html});

    Node *meta = El("meta");
    // Placing the meta inside p first shows that it is unlinked there: it appears once in the
    // final shape, under head.
    InsertNodeAtEnd(p, meta); // wherever it was, it is unlinked first
    MoveToHead(lx, p, meta);
    EXPECT_EQ(Shape(r), "root(html(head(title,meta),body(p)))");

    // An end tag and plain text cannot become children of the head. Each is reported and
    // discarded, which frees it, so neither is owned here.
    Node *end = El("meta");
    end->type = EndTag;
    MoveToHead(lx, p, end);
    MoveToHead(lx, p, Tx("x"));
    EXPECT_EQ(Shape(r), "root(html(head(title,meta),body(p)))");
    EXPECT_EQ(Messages(), "line 3 column 5 - Warning: <meta> isn't allowed in <p> elements\n"
                          "line 3 column 5 - Warning: discarding unexpected </meta>\n"
                          "line 3 column 5 - Warning: discarding unexpected plain text\n");
    EXPECT_TRUE(CheckNodeIntegrity(r));

    // An html element without a head gets one.
    Node *q = El("p");
    Node *r2 = Root({El("html", {El("body", {q})})});
    // The new head is implicit and goes before the body, the order an html element requires.
    MoveToHead(lx, q, El("link"));
    EXPECT_EQ(Shape(r2), "root(html(head*(link),body(p)))");
    EXPECT_TRUE(CheckNodeIntegrity(r2));
}

TEST_F(TreeEdit, BadFormCountsAnErrorAndMarksTheDocument)
{
    // BadForm only counts and sets the mark. It writes nothing, as the single message expected
    // below shows.
    BadForm(lx);
    EXPECT_EQ(lx->badForm, 1u);
    EXPECT_EQ(lx->errors, 1u);
    EXPECT_EQ(lx->warnings, 0u);
    Node *form = Own(El("form"));
    form->type = EndTag;
    // With the mark set, a discarded </form> is reported as an error, not as the warning other
    // discarded tags get, and the warning count stays at zero.
    ReportWarning(lx, nullptr, form, DiscardingUnexpected);
    EXPECT_EQ(Messages(), "line 3 column 5 - Error: discarding unexpected </form>\n");
    EXPECT_EQ(lx->warnings, 0u);
}

// ---------------------------------------------------------------------------
// Clean-up.

using Clean = TreeFixture;

TEST_F(Clean, AddClassAppendsOrExtends)
{
    Node *p = Own(El("p"));
    AddAttribute(lx, p, "id", "a");
    AddClass(lx, p, "noindent");
    EXPECT_EQ(Shape(p), "p[id=a class=noindent]");
    AddClass(lx, p, "second");
    EXPECT_EQ(Shape(p), "p[id=a class=noindent second]");

    Node *q = Own(El("p"));
    // A class attribute without a value has nothing to extend, so the new name becomes the whole
    // value, with no separating space before it.
    AddAttribute(lx, q, "class", nullptr);
    AddClass(lx, q, "k");
    EXPECT_EQ(Shape(q), "p[class=k]");
}

TEST_F(Clean, NestedEmphasisDropsOnlyDirectDoubles)
{
    struct Case {
        std::function<Node *()> make;
        const char *shape;
    };
    // Only b directly in b, or i directly in i, is dropped. An i between two b's keeps both, and
    // em is not treated at all. The children of a dropped element take its place in order, so x
    // and y end up between a and c.
    const Case cases[] = {
        {[&] { return El("b", {El("b", {Tx("x")})}); }, "root(b('x'))"},
        {[&] { return El("b", {El("i", {El("b", {Tx("x")})})}); }, "root(b(i(b('x'))))"},
        {[&] { return El("i", {El("i", {El("i", {Tx("x")})})}); }, "root(i('x'))"},
        {[&] { return El("p", {El("b", {Tx("a"), El("b", {Tx("x"), Tx("y")}), Tx("c")})}); },
         "root(p(b('a','x','y','c')))"},
        {[&] { return El("b", {Tx("a"), El("b")}); }, "root(b('a'))"},
        {[&] { return El("b", {El("b"), El("i", {El("i", {Tx("z")})})}); }, "root(b(i('z')))"},
        {[&] { return El("em", {El("em", {Tx("x")})}); }, "root(em(em('x')))"},
    };
    for (const Case &tc : cases) {
        Node *r = Root({tc.make()});
        NestedEmphasis(lx, r);
        EXPECT_EQ(Shape(r), tc.shape);
        EXPECT_TRUE(CheckNodeIntegrity(r)) << tc.shape;
    }
    // The walk covers the later siblings of the node it is given.
    Node *first = El("b", {El("b", {Tx("1")})});
    Node *second = El("i", {El("i", {Tx("2")})});
    Node *r = Root({first, second});
    // The walk is started at the first child and not at the root. The second element is cleaned
    // too because the walk goes on along next.
    NestedEmphasis(lx, first);
    EXPECT_EQ(Shape(r), "root(b('1'),i('2'))");
}

TEST_F(Clean, ListsUsedForIndentationBecomeIndentedDivs)
{
    struct Case {
        std::function<Node *()> make;
        const char *afterList2BQ;
        const char *afterBQ2Div;
    };
    // Conversion needs a ul, ol or menu whose only item is an implied li. A written li, two items
    // or a dl are left alone. Two nested lists first become two blockquotes, and BQ2Div then folds
    // them into one div of 2 x 2 = 4em.
    const Case cases[] = {
        {[&] { return El("ul", {Imp("li", {Tx("x")})}); }, "root(blockquote*('x'))",
         "root(div*[style=margin-left: 2em]('x'))"},
        {[&] { return El("ol", {Imp("li", {Tx("x")})}); }, "root(blockquote*('x'))",
         "root(div*[style=margin-left: 2em]('x'))"},
        {[&] { return El("menu", {Imp("li", {Tx("x")})}); }, "root(blockquote*('x'))",
         "root(div*[style=margin-left: 2em]('x'))"},
        {[&] { return El("ul", {El("li", {Tx("x")})}); }, "root(ul(li('x')))", "root(ul(li('x')))"},
        {[&] { return El("ul", {Imp("li", {Tx("x")}), Imp("li", {Tx("y")})}); },
         "root(ul(li*('x'),li*('y')))", "root(ul(li*('x'),li*('y')))"},
        {[&] { return El("ul", {Imp("li", {El("ul", {Imp("li", {Tx("x")})})})}); },
         "root(blockquote*(blockquote*('x')))", "root(div*[style=margin-left: 4em]('x'))"},
        {[&] { return El("dl", {Imp("dd", {Tx("x")})}); }, "root(dl(dd*('x')))",
         "root(dl(dd*('x')))"},
    };
    for (const Case &tc : cases) {
        Node *r = Root({tc.make()});
        List2BQ(lx, r);
        EXPECT_EQ(Shape(r), tc.afterList2BQ);
        BQ2Div(lx, r);
        EXPECT_EQ(Shape(r), tc.afterBQ2Div);
        EXPECT_TRUE(CheckNodeIntegrity(r)) << tc.afterBQ2Div;
    }
}

TEST_F(Clean, IndentationBlockquotesCountTheirLevels)
{
    struct Case {
        std::function<Node *()> make;
        const char *shape;
    };
    // Each folded level adds 2em, so three make 6em. The outermost must be implicit: a written
    // blockquote stays, and counting starts below it. Where the inner one has a sibling, the
    // levels cannot be folded and each gets a div of its own with 2em.
    const Case cases[] = {
        // an only-child blockquote of any origin adds a level; its attributes go with it
        {[&] { return Imp("blockquote", {Imp("blockquote", {El("blockquote", {Tx("x")})})}); },
         "root(div*[style=margin-left: 6em]('x'))"},
        {[&] { return El("blockquote", {Imp("blockquote", {Tx("x")})}); },
         "root(blockquote(div*[style=margin-left: 2em]('x')))"},
        {[&] { return Imp("blockquote", {Imp("blockquote", {Tx("x")}), Tx("y")}); },
         "root(div*[style=margin-left: 2em](div*[style=margin-left: 2em]('x'),'y'))"},
        {[&] {
             Node *bq = Imp("blockquote", {Tx("x")});
             AddAttribute(lx, bq, "class", "k");
             return bq;
         },
         "root(div*[class=k style=margin-left: 2em]('x'))"},
    };
    for (const Case &tc : cases) {
        Node *r = Root({tc.make()});
        BQ2Div(lx, r);
        EXPECT_EQ(Shape(r), tc.shape);
        EXPECT_TRUE(CheckNodeIntegrity(r)) << tc.shape;
    }
    Node *div = nullptr;
    Node *r = Root({Imp("blockquote", {Tx("x")})});
    BQ2Div(lx, r);
    div = r->firstChild;
    // Shape prints only the name, so the tag pointer is checked separately. Both must change
    // together, since other code compares nodes by tag.
    EXPECT_EQ(div->tag, tags->div);
}

TEST_F(Clean, DeepNestingIsCleanedWithoutRecursion)
{
    const int depth = 200000;
    {
        Node *r = Root({});
        Node *leaf = r;
        for (int i = 0; i < depth; ++i) {
            Node *b = El("b");
            InsertNodeAtEnd(leaf, b);
            leaf = b;
        }
        InsertNodeAtEnd(leaf, Tx("x"));
        NestedEmphasis(lx, r);
        // Shape recurses, but by now the 200000 levels are down to a single b, so it can be used
        // here. A clean-up that left the chain standing would overflow the stack at this point.
        EXPECT_EQ(Shape(r), "root(b('x'))");
    }
    {
        // Each level is two nodes, ul and li, so the tree is 200000 nodes deep like the one above.
        // At 2em a level the folded div gets 100000 x 2 = 200000em.
        const int levels = 100000;
        Node *r = Root({});
        Node *leaf = r;
        for (int i = 0; i < levels; ++i) {
            Node *ul = El("ul");
            Node *li = Imp("li");
            InsertNodeAtEnd(leaf, ul);
            InsertNodeAtEnd(ul, li);
            leaf = li;
        }
        InsertNodeAtEnd(leaf, Tx("x"));
        List2BQ(lx, r);
        EXPECT_TRUE(CheckNodeIntegrity(r));
        BQ2Div(lx, r);
        EXPECT_EQ(Shape(r), "root(div*[style=margin-left: 200000em]('x'))");
    }
}

TEST_F(Clean, ObjectsShownInTheHeadMoveToTheBody)
{
    // This object stays in the head, because it holds only param elements and blank texts, the
    // single space and the empty one. The text of two spaces further down is not blank in that
    // sense, so its object moves.
    Node *params = El("object", {El("param"), Tx(" "), El("param"), Tx("")});
    Node *fallback = El("object", {El("param"), Tx("fallback")});
    Node *image = El("object", {El("img")});
    Node *spaces = El("object", {Tx("  ")});
    Node *head = El("head", {El("title"), params, fallback, image, spaces});
    Node *body = El("body", {El("p")});
    Node *html = El("html", {head, body});
    Node *r = Root({html});
    BumpObject(lx, html);
    // Objects are met in head order, but each goes to the start of the body, so they end up
    // reversed: the last one, with the spaces, comes first, and the p that was there stays behind
    // them.
    EXPECT_EQ(Shape(r), "root(html(head(title,object(param,' ',param,'')),"
                        "body(object('  '),object(img),object(param,'fallback'),p)))");
    EXPECT_TRUE(CheckNodeIntegrity(r));

    // Without a body nothing moves.
    Node *lone = El("object", {Tx("text")});
    Node *html2 = El("html", {El("head", {lone})});
    Node *r2 = Root({html2});
    // With no body to receive it, an object with visible text stays in the head, and no message is
    // written.
    BumpObject(lx, html2);
    EXPECT_EQ(Shape(r2), "root(html(head(object('text'))))");
    EXPECT_EQ(Messages(), "");
}

} // namespace
