// test_slides.cpp - unit tests of the slide helpers that the golden cases under
// tests/cases/slides/ cannot reach or show only in passing: the slide count for each shape
// of body, and the transition meta element for every kind of transition asked for.
#include "zelno.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SlideTest : public WithDictionaries {
protected:
    void SetUp() override
    {
        WithDictionaries::SetUp();
        lexer = TestLexer();
        root = NewNode();
        root->type = RootNode;
    }
    void TearDown() override
    {
        FreeNode(lexer, root);
        WithDictionaries::TearDown();
    }

    Node *El(Node *parent, const char *name)
    {
        Node *node = NewNode();
        node->type = StartTag;
        node->name = wstrdup(name);
        FindTag(lexer, node);
        return AppendChild(parent, node);
    }

    Node *Text(Node *parent)
    {
        Node *node = NewNode();
        node->type = TextNode;
        return AppendChild(parent, node);
    }

    Lexer *lexer = nullptr;
    Node *root = nullptr;
};

// The body's children written as letters: h = h2, p = p, t = text, d = a div holding an h2.
TEST_F(SlideTest, CountSlidesCountsTheBodysOwnH2Children)
{
    struct Row {
        const char *children;
        int slides;
    };
    const Row rows[] = {
        {"", 1},     // an empty body is still one slide
        {"h", 1},    {"p", 1},     {"t", 1},    {"hh", 2},  {"ph", 2},
        {"tph", 2},  {"phph", 3},  {"hpph", 2}, {"d", 1},   {"hdh", 2},
        {"pdd", 1},  {"hhhhhhhhhh", 10},
    };
    for (const Row &row : rows) {
        Node *body = NewNode();
        body->type = StartTag;
        body->name = wstrdup("body");
        FindTag(lexer, body);
        for (const char *c = row.children; *c; ++c) {
            if (*c == 'h')
                El(body, "h2");
            else if (*c == 'p')
                El(body, "p");
            else if (*c == 't')
                Text(body);
            else
                El(El(body, "div"), "h2");
        }
        EXPECT_EQ(CountSlides(lexer, body), row.slides) << "children \"" << row.children << "\"";
        FreeNode(lexer, body);
    }
}

TEST_F(SlideTest, TransitionMetaOpensTheHead)
{
    struct Row {
        int transition;
        double duration;
        const char *content;
    };
    const Row rows[] = {
        {-1, 3.0, "blendTrans(Duration=3)"},
        {24, 1.5, "blendTrans(Duration=1.5)"},
        {0, 2.0, "revealTrans(Duration=2,Transition=0)"},
        {23, 0.25, "revealTrans(Duration=0.25,Transition=23)"},
    };
    for (const Row &row : rows) {
        Node *html = El(root, "html");
        Node *head = El(html, "head");
        El(head, "title");
        El(html, "body");

        AddTransitionEffect(lexer, root, row.transition, row.duration);

        Node *meta = head->firstChild;
        ASSERT_EQ(meta->tag, lexer->tags->meta);
        EXPECT_EQ(meta->parent, head);
        EXPECT_EQ(meta->next->tag, lexer->tags->title);
        EXPECT_TRUE(CheckNodeIntegrity(root));
        // Added in this order; the printer writes an attribute list from its end.
        AttrValue *first = meta->attributes;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->next, nullptr);
        EXPECT_STREQ(first->name, "http-equiv");
        EXPECT_STREQ(first->value, "Page-Enter");
        EXPECT_STREQ(first->next->name, "content");
        EXPECT_STREQ(first->next->value, row.content) << "transition " << row.transition;
        EXPECT_EQ(first->next->next, nullptr);

        FreeNode(lexer, html);
        root->firstChild = root->lastChild = nullptr;
    }
}

TEST_F(SlideTest, TransitionNeedsAHead)
{
    Node *html = El(root, "html");
    El(html, "body");
    AddTransitionEffect(lexer, root, -1, 3.0);
    EXPECT_EQ(html->firstChild->tag, lexer->tags->body);
    EXPECT_EQ(html->firstChild->next, nullptr);
}

} // namespace
