// slides.cpp - bursting a document into slides: counting them, the navigation bar and rule
// of each, printing the body part of one slide, and writing slide001.html, ... with the
// printer record carrying the slide cursor.
#include "zelno.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// ---------------------------------------------------------------------------
// Slide output.
//
// The body is burst at its h2 children: a slide is a run of the body's children that
// starts at an h2 (or, for the first slide, at the body's first child when that is no
// h2) and ends before the next h2 child. Each slide is the whole document with the body's
// content replaced by that run, so printing a slide costs its own run plus the shared
// head, never the rest of the body.


static inline bool IsH2(const TagTable *tags, const Node *node) { return node && node->tag == tags->h2; }

// Where the slide that starts at `start` ends: the next h2 child after it, or none.
static Node *SlideEnd(const TagTable *tags, Node *start)
{
    Node *node = start ? start->next : nullptr;
    while (node && !IsH2(tags, node))
        node = node->next;
    return node;
}

int CountSlides(Lexer *lexer, Node *body)
{
    int n = 0;
    for (Node *child = body->firstChild; child; child = child->next)
        if (IsH2(lexer->tags, child))
            ++n;
    if (!IsH2(lexer->tags, body->firstChild))
        ++n;
    return n;
}

// "<hr>", or "<hr />" in XHTML and XML output; the same ending serves the slide's
// "<br clear="all">", which would otherwise leave every XHTML slide ill-formed.
// case: slides/xhtml
static const char *EmptyTagEnd(Printer *pp) { return pp->opt->XmlOut ? " />" : ">"; }

static void PrintSlideRule(Printer *pp, uint indent)
{
    char rule[8] = {'<', FoldCase('h', pp->opt->UpperCaseTags, pp->opt->XmlTags), FoldCase('r', pp->opt->UpperCaseTags, pp->opt->XmlTags), 0};
    strcat(rule, EmptyTagEnd(pp));
    PPrintString(pp, indent, rule);
    if (pp->opt->IndentContent)
        PCondFlushLine(pp, indent);
}

static void PrintNavBar(Printer *pp, uint indent)
{
    char link[64];
    SlideLinks links = LinksOfSlide(pp->slide, pp->slideCount);
    PCondFlushLine(pp, indent);
    PPrintString(pp, indent, "<center><small>");
    if (links.previous) {
        snprintf(link, sizeof link, "<a href=\"%s\">previous</a> | ", SlideFileName(links.previous).text);
        PPrintString(pp, indent, link);
        PCondFlushLine(pp, indent);
        snprintf(link, sizeof link, links.next ? "<a href=\"%s\">start</a> | " : "<a href=\"%s\">start</a>",
                 SlideFileName(links.start).text);
        PPrintString(pp, indent, link);
        PCondFlushLine(pp, indent);
    }
    if (links.next) {
        snprintf(link, sizeof link, "<a href=\"%s\">next</a>", SlideFileName(links.next).text);
        PPrintString(pp, indent, link);
    }
    PPrintString(pp, indent, "</small></center>");
    PCondFlushLine(pp, indent);
}

// Printed in place of the body's content; `indent` is the indentation of that content.
void PPrintSlide(Printer *pp, uint mode, uint indent, Lexer *lexer)
{
    char div[80];
    snprintf(div, sizeof div, "<div onclick=\"document.location='%s'\">",
             SlideFileName(LinksOfSlide(pp->slide, pp->slideCount).click).text);
    PPrintString(pp, indent, div);
    PCondFlushLine(pp, indent);

    uint contentIndent = pp->opt->IndentContent ? indent + (uint)pp->opt->spaces : indent;
    Node *end = SlideEnd(pp->tags, pp->slidecontent);
    Node *content = pp->slidecontent;
    if (IsH2(pp->tags, content)) {
        PrintNavBar(pp, indent);
        PrintSlideRule(pp, indent);
        PPrintTree(pp, mode, contentIndent, lexer, content);
        content = content->next;
    }
    for (; content != end; content = content->next) {
        if (BlockAfterText(pp, content)) {
            PFlushLine(pp, contentIndent);
            PFlushLine(pp, contentIndent);
        }
        PPrintTree(pp, mode, contentIndent, lexer, content);
    }
    pp->slidecontent = end;

    PCondFlushLine(pp, contentIndent);
    PPrintString(pp, indent, "<br clear=\"all\"");
    PPrintString(pp, indent, EmptyTagEnd(pp));
    PCondFlushLine(pp, indent);
    PrintSlideRule(pp, indent);
    PrintNavBar(pp, indent);
    PPrintString(pp, indent, "</div>");
    PCondFlushLine(pp, indent);
}

void AddTransitionEffect(Lexer *lexer, Node *root, int transition, double duration)
{
    Node *head = FindHEAD(lexer, root);
    if (!head)
        return;
    char content[80];
    if (transition < 0 || transition > 23)
        snprintf(content, sizeof content, "blendTrans(Duration=%g)", duration);
    else
        snprintf(content, sizeof content, "revealTrans(Duration=%g,Transition=%d)", duration,
                 transition);
    Node *meta = InferredTag(lexer, "meta");
    AddAttribute(lexer, meta, "http-equiv", "Page-Enter");
    AddAttribute(lexer, meta, "content", content);
    InsertNodeAtStart(head, meta);
}

SlideName SlideFileName(int slide)
{
    SlideName name;
    snprintf(name.text, sizeof name.text, "slide%03d.html", slide);
    return name;
}

SlideLinks LinksOfSlide(int slide, int count)
{
    SlideLinks links;
    links.previous = slide > 1 ? slide - 1 : 0;
    links.start = slide > 1 ? 1 : 0;
    links.next = slide < count ? slide + 1 : 0;
    links.click = slide < count ? slide + 1 : 1;
    return links;
}

// Each slide file is written like a write-back: into a temporary file that replaces the
// old one only once complete. The slide names are zelno's, not the user's, so a link
// planted under one is replaced, not followed: whoever may write the folder cannot make
// the run overwrite a file of their choosing (case: slides/planted-links). A slide that
// cannot be written is reported and counts as a failed write; its printer is still called,
// with no stream, so that the next slide starts where it should (case:
// slides/unopenable-slide). Slide files left from an earlier, longer run are then deleted,
// up to the first number that has none.
bool WriteSlideFiles(int count, const char *prog, SlidePrint print, void *context)
{
    bool ok = true;
    for (int slide = 1; slide <= count; ++slide) {
        SlideName name = SlideFileName(slide);
        SafeReplace sr{};
        bool opened = SafeReplaceOpen(&sr, name.text, false);
        print(context, slide, opened ? sr.stream : nullptr);
        if (!opened || !SafeReplaceCommit(&sr)) {
            WriteBackFailed(prog, name.text);
            ok = false;
        }
    }

    // unlink, not remove: a directory that happens to bear a slide's name is left alone,
    // and a link there is removed itself, never what it points to.
    for (int n = count + 1; n < INT_MAX; ++n)
        if (unlink(SlideFileName(n).text) != 0)
            break;
    return ok;
}

namespace {

struct Slides2001 {
    Lexer *lexer;
    Node *root;
    Printer *pp;
};

// One slide of the 2001 tree: the whole document, whose body PPrintSlide replaces by the run
// of children at the printer's cursor; the cursor moves past the run, printed or not.
void PrintSlide2001(void *context, int slide, FILE *stream)
{
    Slides2001 *s = (Slides2001 *)context;
    Printer *pp = s->pp;
    pp->slide = slide;
    Node *next = SlideEnd(pp->tags, pp->slidecontent);
    if (stream) {
        pp->sink.stream = stream;
        pp->sink.state = Iso2022Ascii;
        PPrintTree(pp, NormalMode, 0, s->lexer, s->root);
        PFlushLine(pp, 0);
        SinkFlush(&pp->sink);
    }
    pp->slidecontent = next;
}

} // namespace

bool CreateSlides(Lexer *lexer, Node *root, const char *prog)
{
    Node *body = FindBody(lexer, root);
    if (!body)
        return true;
    Printer printer;
    Printer *pp = &printer;
    InitPrinter(pp, lexer, OutputSink{lexer->opt.outCharEncoding, Iso2022Ascii, nullptr});
    pp->slideCount = CountSlides(lexer, body);
    pp->slidebody = body;
    pp->slidecontent = body->firstChild;
    AddTransitionEffect(lexer, root, -1, 3.0);

    Slides2001 slides{lexer, root, pp};
    bool ok = WriteSlideFiles(pp->slideCount, prog, PrintSlide2001, &slides);
    FreePrinter(pp);
    return ok;
}
