// html5/slides.cpp - -slides in the HTML5 mode: the page's body burst at its h2 children into
// slide001.html, ..., each an HTML5 document with the page's head and one run of the body,
// framed by the navigation of the 2001 slides (slides.cpp) in markup HTML5 allows.
//
// Choices made here:
//   - A slide is the page's own tree, printed by WriteHtml5Page (so -i, -u, -asxhtml and
//     the output encoding apply as they would to the page), with the body's children for
//     the time of the print replaced by the frame: the slide's run of children moved into
//     it and out again. The frame's nodes are made once; each slide relinks them and sets
//     the numbers in their links. A run is moved once and the head printed once per slide,
//     so a page of n nodes and s slides costs n + s times the head, whatever s is.
//   - White space alone between the body's tags is what the 2001 parser drops: it makes no
//     slide of its own before the first h2, and at the edges of a run it is left out, the
//     frame's own line breaks standing there (a browser collapses it either way).
//   - The frame is the 2001 one in HTML5 terms: center becomes a div with text-align:
//     center (the bar holds inline content only, which the two centre alike), br clear="all"
//     a br with clear: both (the rendering the standard gives clear="all"). The 2001
//     Page-Enter transition meta is left out: HTML5 knows no such pragma, and no browser of
//     today plays it.
//   - The DOCTYPE is <!DOCTYPE html> whatever the page had (none, or a legacy one), so the
//     slides are read in no-quirks mode, which is the mode they are printed for.
#include "zelno.h"

#include "html5/clean.h"
#include "html5/tree.h"

#include <cstdio>
#include <string_view>

namespace html5 {
namespace {

bool IsH2(const Node *n) { return n && n->IsHtml(Tag::H2); }

// Text of white space alone (the space characters of HTML).
bool IsBlank(const Node *n)
{
    if (n->kind != NodeKind::Text)
        return false;
    for (char c : n->Text())
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
            return false;
    return true;
}

Node *ChildElement(const Node *parent, Tag tag)
{
    for (Node *n = parent ? parent->firstChild : nullptr; n; n = n->next)
        if (n->IsHtml(tag))
            return n;
    return nullptr;
}

// The body of the page, or null (a frameset page, a fragment).
Node *BodyOf(Html5Page *page)
{
    Node *top = nullptr;
    Html5PageDocument(page, &top);
    return ChildElement(ChildElement(top, Tag::Html), Tag::Body);
}

// Whether the children before the first h2 make a slide: they do when they hold more than
// white space, and when there is no h2 at all (the whole body is then one slide).
bool HasLeadSlide(const Node *body)
{
    for (const Node *n = body->firstChild; n; n = n->next) {
        if (IsH2(n))
            return false;
        if (!IsBlank(n))
            return true;
    }
    return true;
}

// A navigation bar: <div style="text-align: center"><small> and its links.
struct NavBar {
    Node *bar, *small;
    Node *previous, *start, *next; // a elements, each with its text
    Node *lead;                     // a line feed before the first link
    Node *beforeStart, *beforeNext; // " |" and a line feed, as the 2001 bar breaks its lines
};

// The nodes a slide adds to the page, and the text of the links they carry.
struct Frame {
    Html5Page *page;
    const Options *opt; // points at `printing`
    Options printing;   // the run's settings, without the body alone or the tree shown
    Node *pool;  // the body's children not yet shown, in order (an element outside the tree)
    Node *slide; // <div onclick=...>, the slide's run inside
    NavBar top, bottom;
    Node *topRule, *bottomRule, *clear;
    Node *breaks[9]; // line feeds between the frame's parts: 0 to 6 in the div, 7 and 8 around it
    int count;
    OutputSink sink;
    bool bom;
    char click[64];  // the onclick of the div
    SlideName previous, start, next; // the hrefs of the bars' links
};

Node *Element(Document *doc, Tag tag)
{
    return NewElement(doc, Namespace::HTML, tag, TagName(tag), 0, 0);
}

// A copy in the arena, not the constant itself: a node's characters may be changed in place.
Node *Text(Document *doc, std::string_view chars) { return NewText(doc, chars, 0, 0); }

// An element with one attribute whose value the frame sets per slide (or keeps, constant).
Node *WithAttr(Document *doc, Tag tag, std::string_view name, std::string_view value = {})
{
    Node *e = Element(doc, tag);
    AddAttrKept(doc, e, name, value, AttrNamespace::None);
    return e;
}

void SetValue(Node *e, const char *text) { e->element.attrs[0].value = text; }

Node *Link(Document *doc, std::string_view words)
{
    Node *a = WithAttr(doc, Tag::A, "href");
    AppendChild(a, Text(doc, words));
    return a;
}

NavBar MakeNavBar(Document *doc)
{
    NavBar nav;
    nav.bar = WithAttr(doc, Tag::Div, "style", "text-align: center");
    nav.small = Element(doc, Tag::Small);
    AppendChild(nav.bar, nav.small);
    nav.previous = Link(doc, "previous");
    nav.start = Link(doc, "start");
    nav.next = Link(doc, "next");
    nav.lead = Text(doc, "\n");
    nav.beforeStart = Text(doc, " |\n");
    nav.beforeNext = Text(doc, " |\n");
    return nav;
}

void Empty(Node *parent)
{
    while (parent->firstChild)
        RemoveNode(parent->firstChild);
}

// The bar's links for this slide: previous | start | next, each where the 2001 bar has it,
// each on a line of its own (a printer that wraps need not break a tag for them; white
// space at the start of a line is not drawn).
void FillNavBar(Frame *f, NavBar *nav, const SlideLinks &links)
{
    Empty(nav->small);
    if (links.previous || links.next)
        AppendChild(nav->small, nav->lead);
    if (links.previous) {
        f->previous = SlideFileName(links.previous);
        f->start = SlideFileName(links.start);
        SetValue(nav->previous, f->previous.text);
        SetValue(nav->start, f->start.text);
        AppendChild(nav->small, nav->previous);
        AppendChild(nav->small, nav->beforeStart);
        AppendChild(nav->small, nav->start);
    }
    if (links.next) {
        f->next = SlideFileName(links.next);
        SetValue(nav->next, f->next.text);
        if (links.previous)
            AppendChild(nav->small, nav->beforeNext);
        AppendChild(nav->small, nav->next);
    }
}

// Fills the slide's div: the top bar and rule when the run starts at an h2, the run taken
// from the front of the pool, then the clearing br, the rule and the bottom bar. Called for
// every slide, written or not, so that the pool always starts at the next slide's run.
void BuildSlide(Frame *f, int number)
{
    SlideLinks links = LinksOfSlide(number, f->count);
    Node *div = f->slide;
    Empty(div);
    snprintf(f->click, sizeof f->click, "document.location='%s'", SlideFileName(links.click).text);
    SetValue(div, f->click);
    FillNavBar(f, &f->top, links);
    FillNavBar(f, &f->bottom, links);

    AppendChild(div, f->breaks[0]);
    Node *run = f->pool->firstChild;
    if (IsH2(run)) {
        AppendChild(div, f->top.bar);
        AppendChild(div, f->breaks[1]);
        AppendChild(div, f->topRule);
        AppendChild(div, f->breaks[2]);
    }
    Node *last = div->lastChild; // the frame's part before the run
    while (run && IsBlank(run)) { // white space after <body>, before the lead's content
        Node *next = run->next;
        RemoveNode(run);
        run = next;
    }
    bool first = true;
    while (run && (first || !IsH2(run))) {
        Node *next = run->next;
        AppendChild(div, run);
        run = next;
        first = false;
    }
    while (div->lastChild != last && IsBlank(div->lastChild))
        RemoveNode(div->lastChild);
    if (div->lastChild != last)
        AppendChild(div, f->breaks[3]);
    AppendChild(div, f->clear);
    AppendChild(div, f->breaks[4]);
    AppendChild(div, f->bottomRule);
    AppendChild(div, f->breaks[5]);
    AppendChild(div, f->bottom.bar);
    AppendChild(div, f->breaks[6]);
}

void PrintSlide(void *context, int slide, FILE *stream)
{
    Frame *f = (Frame *)context;
    BuildSlide(f, slide);
    if (!stream)
        return;
    f->sink.stream = stream;
    f->sink.state = Iso2022Ascii;
    if (f->bom)
        outBOM(&f->sink);
    WriteHtml5Page(&f->sink, f->page, f->opt);
    SinkFlush(&f->sink);
    f->sink.stream = nullptr;
}

// <!DOCTYPE html>: the page's own DOCTYPE made so, or a new one before everything.
void SetHtml5Doctype(Document *doc, Node *top)
{
    for (Node *n = top->firstChild; n; n = n->next)
        if (n->kind == NodeKind::Doctype) {
            n->name = "html";
            n->doctype = DoctypeData{"", "", 0, 0};
            return;
        }
    InsertBefore(top, NewDoctype(doc, "html", "", "", 0, 0), top->firstChild);
}

int CountSlides(Html5Page *page)
{
    const Node *body = BodyOf(page);
    if (!body)
        return 0;
    int n = HasLeadSlide(body) ? 1 : 0;
    for (const Node *child = body->firstChild; child; child = child->next)
        if (IsH2(child))
            ++n;
    return n;
}

bool CreateSlides(Html5Page *page, const Options *opt, int encoding, bool bom, const char *prog)
{
    Node *body = BodyOf(page);
    if (!body)
        return true;
    Node *top = nullptr;
    Document *doc = Html5PageDocument(page, &top);

    Frame frame{};
    Frame *f = &frame;
    f->page = page;
    // A slide is a whole document, as in the 2001 mode, which neither --show-body-only nor
    // --show-tree changes. case: slides/html5-three-sections
    f->printing = *opt;
    f->printing.BodyOnly = 0;
    f->printing.ShowTree = 0;
    f->opt = &f->printing;
    f->count = CountSlides(page);
    f->bom = bom;
    f->sink = OutputSink{encoding, Iso2022Ascii, nullptr};
    f->pool = Element(doc, Tag::Div);
    f->slide = WithAttr(doc, Tag::Div, "onclick");
    f->top = MakeNavBar(doc);
    f->bottom = MakeNavBar(doc);
    f->topRule = Element(doc, Tag::Hr);
    f->bottomRule = Element(doc, Tag::Hr);
    f->clear = WithAttr(doc, Tag::Br, "style", "clear: both");
    for (Node *&lf : f->breaks)
        lf = Text(doc, "\n");

    SetHtml5Doctype(doc, top);
    doc->quirks = QuirksMode::NoQuirks;
    while (body->firstChild)
        AppendChild(f->pool, body->firstChild);
    if (!HasLeadSlide(f->pool))
        while (!IsH2(f->pool->firstChild))
            RemoveNode(f->pool->firstChild);
    AppendChild(body, f->breaks[7]);
    AppendChild(body, f->slide);
    AppendChild(body, f->breaks[8]);

    bool ok = WriteSlideFiles(f->count, prog, PrintSlide, f);
    SinkFree(&f->sink);
    return ok;
}

} // namespace
} // namespace html5

int CountHtml5Slides(Html5Page *page) { return html5::CountSlides(page); }

bool CreateHtml5Slides(Html5Page *page, const Options *opt, int encoding, bool bom, const char *prog)
{
    return html5::CreateSlides(page, opt, encoding, bom, prog);
}
