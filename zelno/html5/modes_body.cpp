// html5/modes_body.cpp - the "in body" insertion mode (13.2.6.4.7) with the adoption agency
// algorithm, and the "text" insertion mode (13.2.6.4.8).
//
// select, option and optgroup follow the standard's current rules, where a select's
// content is parsed in body (there is no "in select" mode): a nested <select> or an
// <input> closes the open select, and an <option> or <optgroup> closes an open option.
#include "modes.h"

namespace html5 {

namespace {

constexpr int kAdoptionOuterLoops = 8; // the adoption agency's outer loop runs at most 8 times
constexpr int kAdoptionInnerLoops = 3; // past 3 inner rounds, a node leaves the active formatting list

// Needed when a fragment is parsed: the context element is not on the stack of open elements, so
// InScope cannot find that select. A null context counts as no.
bool IsContextSelect(const TreeBuilder *tb) { return tb->context && tb->context->IsHtml(Tag::Select); }

// the elements that may stay open at the end of the body without an error
bool MayStayOpen(const Node *n) {
    // An SVG or MathML element does not qualify, whatever its tag, so one left open is reported.
    return n->ns == Namespace::HTML &&
           TagIn(n->tag, {Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option, Tag::P, Tag::Rb, Tag::Rp, Tag::Rt,
                          Tag::Rtc, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr, Tag::Body,
                          Tag::Html});
}

// a parse error when an element other than those is still open at the end of the body
void CheckOpenAtEnd(TreeBuilder *tb, bool atEof) {
    // Walks from the innermost element outwards and stops at the first offender, so there is one
    // error at most. With html, body, div, span and p open, p is passed over, span is reported and
    // div is not mentioned.
    for (size_t i = tb->openElements.size(); i-- > 0;) {
        const Node *n = tb->openElements[i];
        if (MayStayOpen(n)) continue;
        if (atEof) Error(tb, TreeError::MissingEndTagAtEof, n->name);
        else Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(n->name) + " " + tb->token->name);
        return;
    }
}

// "generate implied end tags; if the current node is not an HTML element of the token's
// tag, parse error; pop until one has been popped" (the end tags of the block elements)
void CloseElementOfToken(TreeBuilder *tb, Tag tag) {
    // li, dd and dt are among the elements whose end can be implied. Without the exemption the
    // wanted li would be popped here, and PopUntil would then run on to an outer one.
    GenerateImpliedEndTags(tb, tag == Tag::Li || tag == Tag::Dd || tag == Tag::Dt ? tag : Tag::Other);
    if (!CurrentNode(tb)->IsHtml(tag))
        Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(CurrentNode(tb)->name) + " " + tb->token->name);
    // Relies on the caller having found the element in scope. Whatever is still open above it is
    // popped along with it.
    PopUntil(tb, tag);
}

// Looks down the stack for an item that the new one ends. A li ends only a li, while dd and dt end
// each other. The search gives up at a special element, so an item of an outer list stays open.
void StartListItem(TreeBuilder *tb) {
    tb->framesetOk = false;
    bool li = tb->tokenTag == Tag::Li;
    for (size_t i = tb->openElements.size(); i-- > 0;) {
        Node *node = tb->openElements[i];
        Tag closes = Tag::Other;
        if (li && node->IsHtml(Tag::Li)) closes = Tag::Li;
        if (!li && (node->IsHtml(Tag::Dd) || node->IsHtml(Tag::Dt))) closes = node->tag;
        if (closes != Tag::Other) {
            // Elements such as a p inside the old item end silently here. Anything else left above
            // the item is reported as unclosed and then popped with it.
            GenerateImpliedEndTags(tb, closes);
            if (!CurrentNode(tb)->IsHtml(closes))
                Error(tb, TreeError::MissingEndTagBefore, std::string(CurrentNode(tb)->name) + " " + tb->token->name);
            PopUntil(tb, closes);
            break;
        }
        // address, div and p are special but do not stop the search. In <li><div><li> the second
        // li closes the first through the div, with an error, while in <li><ul><li> the ul stops
        // the walk and the lists nest.
        if (IsSpecial(node) && !node->IsHtml(Tag::Address) && !node->IsHtml(Tag::Div) && !node->IsHtml(Tag::P)) break;
    }
    CloseP(tb);
    InsertHtmlElement(tb);
}

// "if the stack of open elements has a select element in scope: ... generate implied end
// tags; an open option (or optgroup) is a parse error" (option, optgroup, hr)
void InsideSelect(TreeBuilder *tb, Tag except, bool optgroupToo) {
    // An option that is the current node is closed here. One still in scope afterwards lies below
    // some other open element, so it is only reported and stays open. With Tag::Optgroup as the
    // exception an open optgroup survives to hold the new option; with Tag::Other it ends too.
    GenerateImpliedEndTags(tb, except);
    if (InScope(tb, Tag::Option) || (optgroupToo && InScope(tb, Tag::Optgroup)))
        Error(tb, TreeError::MissingEndTagBefore, "option " + tb->token->name);
}

void InsertFormattingElement(TreeBuilder *tb) {
    // Reopening the earlier formatting elements has to come first, so that the new element lands
    // inside them and follows them in the active formatting list.
    ReconstructFormatting(tb);
    PushFormatting(tb, InsertHtmlElement(tb));
}

// A result of true asks for the token to be handled again in the mode now set; here it can come
// only from UseRulesOf. Cases that return false have dealt with the token, and those that break go
// on to the ordinary insertion at the end.
bool BodyStartTag(TreeBuilder *tb) {
    const Token &t = *tb->token;
    switch (tb->tokenTag) {
    case Tag::Html:
        ErrorUnexpectedTag(tb);
        // A second <html> makes no element; its attributes go to the root, which sits at index 0
        // of the stack.
        if (!StackHasTemplate(tb)) MergeAttributes(tb, tb->openElements[0]);
        return false;
    case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta: case Tag::Noframes:
    case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
        return UseRulesOf(tb, InsertionMode::InHead);
    case Tag::Body:
        ErrorUnexpectedTag(tb);
        // Index 1 holds the body in an ordinary document. A fragment may have nothing there or
        // something else, so the size is tested before the element is read.
        if (tb->openElements.size() < 2 || !tb->openElements[1]->IsHtml(Tag::Body) || StackHasTemplate(tb))
            return false;
        tb->framesetOk = false;
        MergeAttributes(tb, tb->openElements[1]);
        return false;
    case Tag::Frameset: {
        ErrorUnexpectedTag(tb);
        // The frameset may replace the body only while framesetOk still holds. Text other than
        // white space, a list item, a button, a table and several other things clear it, and after
        // that the tag is ignored.
        if (tb->openElements.size() < 2 || !tb->openElements[1]->IsHtml(Tag::Body) || !tb->framesetOk) return false;
        // Taking the body out of the tree does not touch the stack, so the loop then pops all but
        // the root, and the frameset becomes a child of html.
        RemoveNode(tb->openElements[1]);
        while (tb->openElements.size() > 1) PopElement(tb);
        InsertHtmlElement(tb);
        tb->mode = InsertionMode::InFrameset;
        return false;
    }
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Center:
    case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div: case Tag::Dl: case Tag::Fieldset:
    case Tag::Figcaption: case Tag::Figure: case Tag::Footer: case Tag::Header: case Tag::Hgroup: case Tag::Main:
    case Tag::Menu: case Tag::Nav: case Tag::Ol: case Tag::P: case Tag::Search: case Tag::Section:
    case Tag::Summary: case Tag::Ul:
        CloseP(tb);
        InsertHtmlElement(tb);
        return false;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
        CloseP(tb);
        // Headings do not nest: <h1>a<h2> ends the h1 with an error. Only the current node is
        // tested, so a heading with another element open inside it stays open.
        if (CurrentNode(tb)->ns == Namespace::HTML && IsHeading(CurrentNode(tb)->tag)) {
            Error(tb, TreeError::MissingEndTagBefore, std::string(CurrentNode(tb)->name) + " " + t.name);
            PopElement(tb);
        }
        InsertHtmlElement(tb);
        return false;
    case Tag::Pre: case Tag::Listing:
        CloseP(tb);
        InsertHtmlElement(tb);
        // Asks for a newline right after the tag to be dropped, so that a pre can begin its text
        // on the next line.
        tb->skipNewline = true;
        tb->framesetOk = false;
        return false;
    case Tag::Form: {
        // Inside a template the form pointer is neither consulted nor set, so a form there does
        // not clash with one outside.
        bool inTemplate = StackHasTemplate(tb);
        if (tb->form && !inTemplate) {
            Error(tb, TreeError::NestedStartTag, "form");
            return false;
        }
        CloseP(tb);
        Node *form = InsertHtmlElement(tb);
        if (!inTemplate) tb->form = form;
        return false;
    }
    case Tag::Li: case Tag::Dd: case Tag::Dt: StartListItem(tb); return false;
    case Tag::Plaintext:
        CloseP(tb);
        InsertHtmlElement(tb);
        // The tokenizer has no way out of this state, so the rest of the input becomes text, end
        // tags included.
        tb->tokenizerState = TokenizerSwitch::PLAINTEXT;
        return false;
    case Tag::Button:
        // Buttons do not nest either, but here the open one is closed and the new one is still
        // inserted.
        if (InScope(tb, Tag::Button)) {
            Error(tb, TreeError::NestedStartTag, "button");
            GenerateImpliedEndTags(tb);
            PopUntil(tb, Tag::Button);
        }
        ReconstructFormatting(tb);
        InsertHtmlElement(tb);
        tb->framesetOk = false;
        return false;
    case Tag::A: {
        // Searches back only as far as the last marker, which is a null entry, so a link outside
        // an object or a template is not closed by one inside it. The loop ends after the first
        // match, because the calls below change the list it walks.
        for (size_t i = tb->activeFormatting.size(); i-- > 0;) {
            Node *a = tb->activeFormatting[i];
            if (!a) break;
            if (a->IsHtml(Tag::A)) {
                Error(tb, TreeError::NestedStartTag, "a");
                // The token is a start tag, but AdoptionAgency goes by tokenTag alone and so acts
                // as it would for </a>.
                if (!AdoptionAgency(tb)) AnyOtherEndTagInBody(tb);
                // The agency may report an error and return with the element still in both lists,
                // as when it is not in scope. Both removals are made here so that the new link
                // does not end up inside the old one.
                RemoveFormatting(tb, a);
                RemoveFromStack(tb, a);
                break;
            }
        }
        InsertFormattingElement(tb);
        return false;
    }
    case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I: case Tag::S:
    case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
        InsertFormattingElement(tb);
        return false;
    case Tag::Nobr:
        ReconstructFormatting(tb);
        if (InScope(tb, Tag::Nobr)) {
            Error(tb, TreeError::NestedStartTag, "nobr");
            if (!AdoptionAgency(tb)) AnyOtherEndTagInBody(tb);
            // The agency may have closed elements that are still in the active formatting list, so
            // they are reopened once more before the new nobr goes in.
            ReconstructFormatting(tb);
        }
        PushFormatting(tb, InsertHtmlElement(tb));
        return false;
    case Tag::Applet: case Tag::Marquee: case Tag::Object:
        ReconstructFormatting(tb);
        InsertHtmlElement(tb);
        // The marker shuts off formatting from outside; the matching end tag clears the list back
        // to it.
        InsertMarker(tb);
        tb->framesetOk = false;
        return false;
    case Tag::Table:
        // In quirks mode a table stays inside an open p; in the other modes it ends the paragraph.
        if (tb->doc->quirks != QuirksMode::Quirks) CloseP(tb);
        InsertHtmlElement(tb);
        tb->framesetOk = false;
        tb->mode = InsertionMode::InTable;
        return false;
    case Tag::Area: case Tag::Br: case Tag::Embed: case Tag::Img: case Tag::Keygen: case Tag::Wbr:
        ReconstructFormatting(tb);
        InsertVoidElement(tb);
        tb->framesetOk = false;
        return false;
    case Tag::Input: {
        if (IsContextSelect(tb)) {
            Error(tb, TreeError::UnexpectedStartTag, "input");
            return false;
        }
        // The select is closed and the input is then inserted after it, unlike the context case
        // above, where the input is dropped because there is no open select to close.
        if (InScope(tb, Tag::Select)) {
            Error(tb, TreeError::MissingEndTagBefore, "select input");
            PopUntil(tb, Tag::Select);
        }
        ReconstructFormatting(tb);
        InsertVoidElement(tb);
        const Attribute *type = TokenAttr(tb, "type");
        // A hidden input shows nothing, so it does not stop a later frameset from replacing the
        // body. A missing type counts as visible.
        if (!type || !EqualsIgnoringCase(type->value, "hidden")) tb->framesetOk = false;
        return false;
    }
    case Tag::Param: case Tag::Source: case Tag::Track: InsertVoidElement(tb); return false;
    case Tag::Hr:
        CloseP(tb);
        // Both option and optgroup end here, so the hr becomes a separator directly in the select
        // rather than part of a group.
        if (InScope(tb, Tag::Select)) InsideSelect(tb, Tag::Other, true);
        InsertVoidElement(tb);
        tb->framesetOk = false;
        return false;
    case Tag::Image: {
        Error(tb, TreeError::ImageTag);
        Token img = t;
        img.name = "img";
        const Token *was = tb->token;
        // The nested call works on img, a local, so token and tokenTag are put back before it goes
        // out of scope. The caller then finds the token it passed in.
        ProcessToken(tb, img); // the whole dispatcher again, as for the token that came
        tb->token = was;
        tb->tokenTag = Tag::Image;
        tb->selfClosingAcknowledged = true; // reported (or not) for the img
        return false;
    }
    case Tag::Textarea:
        InsertHtmlElement(tb);
        tb->skipNewline = true;
        tb->tokenizerState = TokenizerSwitch::RCDATA;
        // The mode has to be saved before it is overwritten below, since ModeText returns to it at
        // the end tag or the end of input.
        tb->originalMode = tb->mode;
        tb->framesetOk = false;
        tb->mode = InsertionMode::Text;
        return false;
    case Tag::Xmp:
        CloseP(tb);
        ReconstructFormatting(tb);
        tb->framesetOk = false;
        ParseRawText(tb, TokenizerSwitch::RAWTEXT);
        return false;
    case Tag::Iframe:
        tb->framesetOk = false;
        ParseRawText(tb, TokenizerSwitch::RAWTEXT);
        return false;
    case Tag::Noembed: ParseRawText(tb, TokenizerSwitch::RAWTEXT); return false;
    case Tag::Noscript:
        // With scripting on the content is kept as raw text; with it off the content is parsed as
        // ordinary markup.
        if (tb->scripting) {
            ParseRawText(tb, TokenizerSwitch::RAWTEXT);
            return false;
        }
        break; // an ordinary element
    case Tag::Select:
        if (IsContextSelect(tb)) {
            Error(tb, TreeError::NestedStartTag, "select");
            return false;
        }
        // A nested <select> acts as an end tag: the open one is popped and the token is used up
        // without a new element.
        if (InScope(tb, Tag::Select)) {
            Error(tb, TreeError::NestedStartTag, "select");
            PopUntil(tb, Tag::Select);
            return false;
        }
        ReconstructFormatting(tb);
        InsertHtmlElement(tb);
        tb->framesetOk = false;
        return false;
    case Tag::Option:
        // Outside a select only an option that is the current node is closed; one further down
        // stays open and the new option nests inside it.
        if (InScope(tb, Tag::Select)) InsideSelect(tb, Tag::Optgroup, false);
        else if (CurrentNode(tb)->IsHtml(Tag::Option)) PopElement(tb);
        ReconstructFormatting(tb);
        InsertHtmlElement(tb);
        return false;
    case Tag::Optgroup:
        if (InScope(tb, Tag::Select)) InsideSelect(tb, Tag::Other, true);
        else if (CurrentNode(tb)->IsHtml(Tag::Option)) PopElement(tb);
        ReconstructFormatting(tb);
        InsertHtmlElement(tb);
        return false;
    case Tag::Rb: case Tag::Rtc:
        if (InScope(tb, Tag::Ruby)) GenerateImpliedEndTags(tb);
        if (!CurrentNode(tb)->IsHtml(Tag::Ruby)) Error(tb, TreeError::MissingEndTagBefore, std::string(CurrentNode(tb)->name) + " " + t.name);
        InsertHtmlElement(tb);
        return false;
    case Tag::Rp: case Tag::Rt:
        // rtc is exempt because rp and rt may be its children, whereas the rb and rtc case above
        // closes an open rtc.
        if (InScope(tb, Tag::Ruby)) GenerateImpliedEndTags(tb, Tag::Rtc);
        if (!CurrentNode(tb)->IsHtml(Tag::Ruby) && !CurrentNode(tb)->IsHtml(Tag::Rtc))
            Error(tb, TreeError::MissingEndTagBefore, std::string(CurrentNode(tb)->name) + " " + t.name);
        InsertHtmlElement(tb);
        return false;
    case Tag::Math: case Tag::Svg: {
        ReconstructFormatting(tb);
        Namespace ns = tb->tokenTag == Tag::Math ? Namespace::MathML : Namespace::SVG;
        InsertForeignElement(tb, ns);
        // In foreign content the slash does close the element, so it is popped at once and the
        // flag is acknowledged. Without the slash it stays open for its children.
        if (t.selfClosing) {
            PopElement(tb);
            tb->selfClosingAcknowledged = true;
        }
        return false;
    }
    // These belong to table, head or frameset structure. In the body the tag is dropped, and the
    // content that follows it is parsed where it stands.
    case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Frame: case Tag::Head: case Tag::Tbody:
    case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
        ErrorUnexpectedTag(tb);
        return false;
    default: break;
    }
    ReconstructFormatting(tb);
    InsertHtmlElement(tb);
    return false;
}

bool BodyEndTag(TreeBuilder *tb) {
    const Token &t = *tb->token;
    Tag tag = tb->tokenTag;
    switch (tag) {
    case Tag::Template: return UseRulesOf(tb, InsertionMode::InHead);
    case Tag::Body: case Tag::Html:
        if (!InScope(tb, Tag::Body)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CheckOpenAtEnd(tb, false);
        tb->mode = InsertionMode::AfterBody;
        // </html> is handled again in the new mode, while </body> is finished here. The body
        // element is not popped in either case.
        return tag == Tag::Html;
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Button:
    case Tag::Center: case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div: case Tag::Dl:
    case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer: case Tag::Header:
    case Tag::Hgroup: case Tag::Listing: case Tag::Main: case Tag::Menu: case Tag::Nav: case Tag::Ol:
    case Tag::Pre: case Tag::Search: case Tag::Section: case Tag::Select: case Tag::Summary: case Tag::Ul:
        if (!InScope(tb, tag)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseElementOfToken(tb, tag);
        return false;
    case Tag::Form: {
        if (!StackHasTemplate(tb)) {
            Node *node = tb->form;
            // The pointer is cleared before the checks, so even a </form> that is then ignored
            // lets a later <form> open a new one.
            tb->form = nullptr;
            if (!node || !NodeInScope(tb, node)) {
                ErrorUnexpectedTag(tb);
                return false;
            }
            GenerateImpliedEndTags(tb);
            if (CurrentNode(tb) != node)
                Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(CurrentNode(tb)->name) + " form");
            // Only the form leaves the stack. After <form><div></form> the div is still open, and
            // later content goes on inside it.
            RemoveFromStack(tb, node);
            return false;
        }
        if (!InScope(tb, Tag::Form)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseElementOfToken(tb, Tag::Form);
        return false;
    }
    case Tag::P:
        if (!InScope(tb, Tag::P, Scope::Button)) {
            Error(tb, TreeError::MissingStartTag, "p");
            // A </p> with no paragraph to close makes an empty one, which the call below closes at
            // once.
            InsertHtmlElementNamed(tb, Tag::P);
        }
        ClosePElement(tb);
        return false;
    case Tag::Li:
        // List item scope also ends at ol and ul, so a stray </li> in a nested list does not close
        // the item that holds the list.
        if (!InScope(tb, Tag::Li, Scope::ListItem)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseElementOfToken(tb, Tag::Li);
        return false;
    case Tag::Dd: case Tag::Dt:
        if (!InScope(tb, tag)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseElementOfToken(tb, tag);
        return false;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
        // A heading of any level will do: in <h1>a</h2> the end tag closes the h1, with an error
        // for the mismatch.
        if (!HeadingInScope(tb)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        GenerateImpliedEndTags(tb);
        if (!CurrentNode(tb)->IsHtml(tag))
            Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(CurrentNode(tb)->name) + " " + t.name);
        PopUntilHeading(tb);
        return false;
    case Tag::A: case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I:
    case Tag::Nobr: case Tag::S: case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
        if (!AdoptionAgency(tb)) AnyOtherEndTagInBody(tb);
        return false;
    case Tag::Applet: case Tag::Marquee: case Tag::Object:
        if (!InScope(tb, tag)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseElementOfToken(tb, tag);
        // Drops the marker set at the start tag and the formatting entries after it, so formatting
        // begun inside is not reopened outside.
        ClearFormattingToMarker(tb);
        return false;
    case Tag::Br: {
        Error(tb, TreeError::UnexpectedEndTag, "br");
        // read as <br> with no attributes
        Token br;
        br.kind = TokenKind::StartTag;
        br.name = "br";
        br.line = t.line;
        br.column = t.column;
        const Token *was = tb->token;
        // Goes through the whole dispatcher like the <image> case, with the same need to restore
        // token and tokenTag afterwards, as br is a local.
        ProcessToken(tb, br);
        tb->token = was;
        tb->tokenTag = Tag::Br;
        return false;
    }
    default: break;
    }
    AnyOtherEndTagInBody(tb);
    return false;
}

} // namespace

void BodyCharacters(TreeBuilder *tb, std::string_view chars) {
    // NULs are dropped; what is left goes in as one run
    std::string kept;
    // The copy is made only when there is a NUL. It is declared outside this block because chars
    // goes on to point into it. A run of nothing but NULs ends up empty, and then no formatting is
    // reopened.
    if (chars.find('\0') != std::string_view::npos) {
        Error(tb, TreeError::UnexpectedNullCharacter);
        for (char c : chars)
            if (c != '\0') kept.push_back(c);
        chars = kept;
    }
    if (chars.empty()) return;
    ReconstructFormatting(tb);
    InsertCharacters(tb, chars);
    // White space alone leaves framesetOk as it was, so blank text before a frameset does no harm.
    if (!AllSpace(chars)) tb->framesetOk = false;
}

void AnyOtherEndTagInBody(TreeBuilder *tb) {
    const Token &t = *tb->token;
    // Tag::Other is left out of this shortcut because all unknown names share it, so its count
    // would not tell whether this name is open.
    if (tb->tokenTag != Tag::Other && tb->openCount[static_cast<size_t>(tb->tokenTag)] == 0) {
        ErrorUnexpectedTag(tb); // no such element open: the walk could only end at a special one
        return;
    }
    for (size_t i = tb->openElements.size(); i-- > 0;) {
        Node *node = tb->openElements[i];
        // Known tags are compared by number. Unknown ones need the name as well, or </foo> would
        // close an open <bar>.
        bool same = node->kind == NodeKind::Element && node->ns == Namespace::HTML &&
                    (tb->tokenTag != Tag::Other ? node->tag == tb->tokenTag : node->tag == Tag::Other && node->name == t.name);
        if (same) {
            GenerateImpliedEndTags(tb, node->tag); // except for HTML elements of the token's name
            if (CurrentNode(tb) != node)
                Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(CurrentNode(tb)->name) + " " + t.name);
            PopUntilNode(tb, node);
            return;
        }
        // A special element bars the way: in <b><div></span> the walk stops at the div, and a span
        // further out is left alone.
        if (IsSpecial(node)) {
            ErrorUnexpectedTag(tb);
            return;
        }
    }
}

// 13.2.6.4.7 the adoption agency algorithm, for the end tag being handled (or the start
// tag of an <a> or <nobr> that closes an open one). Returns false when the rules say to act
// as for "any other end tag" instead.
bool AdoptionAgency(TreeBuilder *tb) {
    Tag subject = tb->tokenTag;
    std::vector<Node *> &stack = tb->openElements;
    std::vector<Node *> &list = tb->activeFormatting;
    Node *cur = CurrentNode(tb);
    // The simple case: the current node has the subject's tag but is no longer in the active
    // formatting list, so popping it is all there is to do.
    if (cur->IsHtml(subject) && FormattingIndex(tb, cur) < 0) {
        PopElement(tb);
        return true;
    }
    // Take <b><p>x</b>y. The stack is html, body, b, p, with b at 2 and p, the furthest block, at
    // 3. Round one moves p into body, wraps x in a copy of b inside p and puts the copy above p on
    // the stack. Round two finds the copy with nothing special above it and pops it. The y then
    // goes into p, outside the bold.
    for (int outer = 0; outer < kAdoptionOuterLoops; outer++) {
        // the formatting element: the last in the list, after the last marker, of the subject's name
        Node *formatting = nullptr;
        for (size_t i = list.size(); i-- > 0;) {
            if (!list[i]) break;
            if (list[i]->IsHtml(subject)) {
                formatting = list[i];
                break;
            }
        }
        if (!formatting) return false;
        int feIndex = StackIndex(tb, formatting);
        // The element was closed earlier but is still listed. It leaves the list so that it is not
        // reopened again.
        if (feIndex < 0) {
            Error(tb, TreeError::MisnestedEndTag, tb->token->name);
            RemoveFormatting(tb, formatting);
            return true;
        }
        // Here the element stays both in the list and on the stack; the <a> start tag does its own
        // removal for this reason.
        if (!NodeInScope(tb, formatting)) {
            Error(tb, TreeError::MisnestedEndTag, tb->token->name);
            return true;
        }
        if (formatting != CurrentNode(tb)) Error(tb, TreeError::MisnestedEndTag, tb->token->name);
        // the furthest block: the first special element above the formatting element
        Node *furthest = nullptr;
        int fbIndex = -1;
        for (size_t i = static_cast<size_t>(feIndex) + 1; i < stack.size(); i++) {
            if (IsSpecial(stack[i])) {
                furthest = stack[i];
                fbIndex = static_cast<int>(i);
                break;
            }
        }
        if (!furthest) {
            PopUntilNode(tb, formatting);
            RemoveFormatting(tb, formatting);
            return true;
        }
        // The element below the formatting one receives the moved subtree. This needs feIndex to
        // be at least 1, which holds as the root is not a formatting element.
        Node *commonAncestor = stack[static_cast<size_t>(feIndex) - 1];
        // The bookmark is the place in the list where the copy of the formatting element will go.
        // Each erasure before it must move it down by one.
        int bookmark = FormattingIndex(tb, formatting);
        Node *lastNode = furthest;
        int nodeIndex = fbIndex;
        // Walks down the stack from the furthest block to the formatting element. Erasing at
        // nodeIndex shifts only the entries above it, so the next decrement still reaches the
        // right element, and feIndex stays valid.
        for (int inner = 1;; inner++) {
            nodeIndex--;
            Node *node = stack[static_cast<size_t>(nodeIndex)];
            if (node == formatting) break;
            int inList = FormattingIndex(tb, node);
            if (inner > kAdoptionInnerLoops && inList >= 0) {
                FormattingErase(tb, static_cast<size_t>(inList));
                if (inList < bookmark) bookmark--;
                inList = -1;
            }
            // A node that is not in the formatting list, such as a span, just leaves the stack and
            // is not copied around the moved block.
            if (inList < 0) {
                StackErase(tb, static_cast<size_t>(nodeIndex));
                continue;
            }
            Node *copy = CloneElement(tb, node);
            FormattingReplace(tb, static_cast<size_t>(inList), copy);
            StackReplace(tb, static_cast<size_t>(nodeIndex), copy);
            node = copy;
            // For <b><i><p>x</b> the list is b, i and the bookmark starts at 0. Copying i, at
            // index 1, sets it to 2. Erasing b at 0 below lowers it to 1, so the list becomes the
            // copy of i, then the copy of b.
            if (lastNode == furthest) bookmark = inList + 1;
            AppendChild(node, lastNode);
            lastNode = node;
        }
        // The place is asked for rather than simply appending to the common ancestor, since
        // content misplaced in a table has to go before that table.
        InsertionPlace place = AppropriatePlace(tb, commonAncestor);
        InsertBefore(place.parent, lastNode, place.before);
        Node *copy = CloneElement(tb, formatting);
        while (Node *child = furthest->firstChild) AppendChild(copy, child);
        AppendChild(furthest, copy);
        int fi = FormattingIndex(tb, formatting);
        FormattingErase(tb, static_cast<size_t>(fi));
        if (fi < bookmark) bookmark--;
        FormattingInsert(tb, static_cast<size_t>(bookmark), copy);
        RemoveFromStack(tb, formatting);
        int at = StackIndex(tb, furthest);
        // The copy goes just above the furthest block, matching its place in the tree. The index
        // is looked up again because the removal has shifted the stack.
        StackInsert(tb, static_cast<size_t>(at) + 1, copy);
    }
    // After the last round the token counts as handled, even if some formatting element of that
    // name is still open.
    return true;
}

// 13.2.6.4.7 the "in body" insertion mode
bool ModeInBody(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters: BodyCharacters(tb, tb->chars); return false;
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag: return BodyStartTag(tb);
    case TokenKind::EndTag: return BodyEndTag(tb);
    case TokenKind::EndOfFile:
        // With a template still open the end of input belongs to the template rules, which have to
        // close it before parsing can stop.
        if (!tb->templateModes.empty()) return UseRulesOf(tb, InsertionMode::InTemplate);
        CheckOpenAtEnd(tb, true);
        tb->stopped = true;
        return false;
    }
    return false;
}

// 13.2.6.4.8 the "text" insertion mode
bool ModeText(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters: InsertCharacters(tb, tb->chars); return false;
    case TokenKind::EndOfFile:
        Error(tb, TreeError::MissingEndTagAtEof, CurrentNode(tb)->name);
        PopElement(tb);
        tb->mode = tb->originalMode;
        // The end of input is handled again in the restored mode, so that the elements around this
        // one are dealt with too.
        return true;
    case TokenKind::EndTag:
        // The current node is the raw text element itself, as only characters were added since it
        // was opened; no search is needed.
        PopElement(tb);
        tb->mode = tb->originalMode;
        return false;
    default: return false; // the tokenizer makes nothing else in these states
    }
}

} // namespace html5
