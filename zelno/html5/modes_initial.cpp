// html5/modes_initial.cpp - the insertion modes before the body (13.2.6.4.1 - 13.2.6.4.6):
// initial (with the DOCTYPE's quirks mode), before html, before head, in head, in head
// noscript, after head.
#include "modes.h"

#include <iterator>

namespace html5 {

namespace {

// The public identifiers that put a document in quirks mode by their start (compared
// without regard to ASCII case).
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};
// ... that do so whole
constexpr std::string_view kQuirksPublicIds[] = {
    "-//w3o//dtd w3 html strict 3.0//en//",
    "-/w3c/dtd html 4.0 transitional/en",
    "html",
};
// HTML 4.01 frameset and transitional: quirks without a system identifier, limited quirks with one
constexpr std::string_view kHtml401Prefixes[] = {
    "-//w3c//dtd html 4.01 frameset//",
    "-//w3c//dtd html 4.01 transitional//",
};
// Unlike the HTML 4.01 prefixes, these give limited quirks whether or not there is a system
// identifier.
constexpr std::string_view kLimitedQuirksPrefixes[] = {
    "-//w3c//dtd xhtml 1.0 frameset//",
    "-//w3c//dtd xhtml 1.0 transitional//",
};

bool StartsWithIgnoringCase(std::string_view s, std::string_view lowercasePrefix) {
    // An identifier shorter than the prefix fails at once. The rest after the prefix is free, so a
    // prefix ending in // matches with any language code behind it.
    return s.size() >= lowercasePrefix.size() && EqualsIgnoringCase(s.substr(0, lowercasePrefix.size()), lowercasePrefix);
}

// N is deduced from the array, so tables of different lengths can be passed without a count.
template <size_t N>
bool StartsWithAny(std::string_view s, const std::string_view (&prefixes)[N]) {
    for (std::string_view p : prefixes)
        if (StartsWithIgnoringCase(s, p)) return true;
    return false;
}

// The tests run from strongest to weakest: everything that means full quirks comes before the
// limited quirks tests, so an identifier that meets both gets full quirks.
QuirksMode DoctypeQuirks(const Token &t) {
    std::string_view pub = t.publicId, sys = t.systemId;
    // The name is compared exactly, so one that is not in lower case would mean quirks. A missing
    // name does too.
    if (t.forceQuirks || t.name != "html") return QuirksMode::Quirks;
    // Presence is tested apart from the text, because an empty public identifier is not the same
    // as none.
    if (t.hasPublicId) {
        for (std::string_view id : kQuirksPublicIds)
            if (EqualsIgnoringCase(pub, id)) return QuirksMode::Quirks;
        if (StartsWithAny(pub, kQuirksPublicPrefixes)) return QuirksMode::Quirks;
        // "-//W3C//DTD HTML 4.01 Transitional//EN" alone gives quirks here. With a system
        // identifier it passes this line and gets limited quirks further down.
        if (!t.hasSystemId && StartsWithAny(pub, kHtml401Prefixes)) return QuirksMode::Quirks;
    }
    // Applies with or without a public identifier, and the whole string has to match.
    if (t.hasSystemId && EqualsIgnoringCase(sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
        return QuirksMode::Quirks;
    if (t.hasPublicId) {
        if (StartsWithAny(pub, kLimitedQuirksPrefixes)) return QuirksMode::LimitedQuirks;
        if (t.hasSystemId && StartsWithAny(pub, kHtml401Prefixes)) return QuirksMode::LimitedQuirks;
    }
    return QuirksMode::NoQuirks;
}

// in head, a start tag of the kinds that go in the head whatever mode it comes in
bool HeadStartTag(const TreeBuilder *tb) {
    // The same ten tags that the body rules hand over to the head rules. noscript is not one of
    // them, so after the head it opens the body instead.
    return IsStartOf(tb, {Tag::Base, Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes, Tag::Script,
                          Tag::Style, Tag::Template, Tag::Title});
}

} // namespace

// 13.2.6.4.1 the "initial" insertion mode
bool ModeInitial(TreeBuilder *tb) {
    const Token &t = *tb->token;
    switch (t.kind) {
    case TokenKind::Characters:
        // Takes the leading white space off tb->chars and drops it. A blank run ends here, while "
        // a" goes on as "a" and counts as a missing DOCTYPE.
        TakeLeadingSpace(tb);
        if (tb->chars.empty()) return false;
        break;
    case TokenKind::Comment: InsertComment(tb, tb->document); return false;
    case TokenKind::Doctype: {
        // Only <!DOCTYPE html>, alone or with the system identifier about:legacy-compat, passes
        // without an error. This is separate from quirks mode: a strict HTML 4.01 DOCTYPE is
        // reported and still gives no quirks.
        bool conforming = t.name == "html" && !t.hasPublicId && (!t.hasSystemId || t.systemId == "about:legacy-compat");
        if (!conforming) {
            // The DOCTYPE as written, identifiers and all: an HTML 4.01 one is named html too.
            std::string written(t.name);
            if (t.hasPublicId || t.hasSystemId) {
                written += t.hasPublicId ? " PUBLIC \"" : " SYSTEM \"";
                // With only a system identifier that one is written here, and the block below,
                // which needs both, is skipped.
                written += t.hasPublicId ? t.publicId : t.systemId;
                written += '"';
                if (t.hasPublicId && t.hasSystemId) {
                    written += " \"";
                    written += t.systemId;
                    written += '"';
                }
            }
            Error(tb, TreeError::NonConformingDoctype, written); // case: html5/doctype-legacy-named
        }
        AppendChild(tb->document, NewDoctype(tb->doc, t.name, t.publicId, t.systemId, t.line, t.column));
        // Set before any element exists, because later rules depend on it, such as whether a table
        // closes an open paragraph.
        tb->doc->quirks = DoctypeQuirks(t);
        tb->mode = InsertionMode::BeforeHtml;
        return false;
    }
    default: break;
    }
    // Reached by any token that is not a comment, a DOCTYPE or blank text, the end of input
    // included, so an empty document is in quirks mode. The token itself is not used up: true
    // sends it on to the next mode.
    Error(tb, TreeError::MissingDoctype);
    tb->doc->quirks = QuirksMode::Quirks;
    tb->mode = InsertionMode::BeforeHtml;
    return true;
}

// 13.2.6.4.2 the "before html" insertion mode
bool ModeBeforeHtml(TreeBuilder *tb) {
    const Token &t = *tb->token;
    switch (t.kind) {
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::Comment: InsertComment(tb, tb->document); return false;
    case TokenKind::Characters:
        TakeLeadingSpace(tb);
        if (tb->chars.empty()) return false;
        break;
    case TokenKind::StartTag:
        if (tb->tokenTag == Tag::Html) {
            // Appended to the document by hand, since there is no open element yet for the usual
            // insertion to work from.
            Node *html = CreateElementForToken(tb, Namespace::HTML);
            AppendChild(tb->document, html);
            PushElement(tb, html);
            tb->mode = InsertionMode::BeforeHead;
            return false;
        }
        break;
    case TokenKind::EndTag:
        // These four end tags force the missing html element into being; any other is dropped and
        // the mode stays.
        if (!TagIn(tb->tokenTag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        break;
    case TokenKind::EndOfFile: break;
    }
    // The implied element has no attributes and takes the position of the token that called for
    // it. That token is then handled again.
    Node *html = NewElement(tb->doc, Namespace::HTML, Tag::Html, TagName(Tag::Html), t.line, t.column);
    AppendChild(tb->document, html);
    PushElement(tb, html);
    tb->mode = InsertionMode::BeforeHead;
    return true;
}

// 13.2.6.4.3 the "before head" insertion mode
bool ModeBeforeHead(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters:
        TakeLeadingSpace(tb);
        if (tb->chars.empty()) return false;
        break;
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        // The body rules report the tag and add its attributes to the root that is already open.
        if (tb->tokenTag == Tag::Html) return UseRulesOf(tb, InsertionMode::InBody);
        if (tb->tokenTag == Tag::Head) {
            // The head is remembered because ModeAfterHead puts it back on the stack for late head
            // elements.
            tb->head = InsertHtmlElement(tb);
            tb->mode = InsertionMode::InHead;
            return false;
        }
        break;
    case TokenKind::EndTag:
        if (!TagIn(tb->tokenTag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        break;
    case TokenKind::EndOfFile: break;
    }
    // Any other token implies a head. For <p> this mode, the head mode and the one after it each
    // add or close their part and pass the token on, until the body rules insert the p.
    tb->head = InsertHtmlElementNamed(tb, Tag::Head);
    tb->mode = InsertionMode::InHead;
    return true;
}

// 13.2.6.4.4 the "in head" insertion mode
bool ModeInHead(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters:
        // Leading white space is kept as text in the head, unlike in the modes before it. Only
        // what is left in tb->chars closes the head.
        InsertCharacters(tb, TakeLeadingSpace(tb));
        if (tb->chars.empty()) return false;
        break;
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        switch (tb->tokenTag) {
        case Tag::Html: return UseRulesOf(tb, InsertionMode::InBody);
        case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
            InsertVoidElement(tb);
            return false;
        // In RCDATA character references are decoded but tags are not recognised, so
        // <title>a<b></title> has the text a<b>.
        case Tag::Title: ParseRawText(tb, TokenizerSwitch::RCDATA); return false;
        case Tag::Noscript:
            if (tb->scripting) ParseRawText(tb, TokenizerSwitch::RAWTEXT);
            else {
                InsertHtmlElement(tb);
                // With scripting off the content is parsed as markup under a mode of its own,
                // which comes back to this one at the end tag.
                tb->mode = InsertionMode::InHeadNoscript;
            }
            return false;
        case Tag::Noframes: case Tag::Style: ParseRawText(tb, TokenizerSwitch::RAWTEXT); return false;
        case Tag::Script: {
            // inserted at the appropriate place like any element; no script runs here
            ParseRawText(tb, TokenizerSwitch::ScriptData);
            return false;
        }
        case Tag::Template:
            InsertHtmlElement(tb);
            // The marker keeps formatting that is open outside from being reopened in the
            // template. The end tag clears the list back to it and pops the entry pushed on
            // templateModes below, so the three have to stay paired.
            InsertMarker(tb);
            tb->framesetOk = false;
            tb->mode = InsertionMode::InTemplate;
            tb->templateModes.push_back(InsertionMode::InTemplate);
            return false;
        case Tag::Head: ErrorUnexpectedTag(tb); return false;
        default: break;
        }
        break;
    case TokenKind::EndTag:
        switch (tb->tokenTag) {
        case Tag::Head:
            PopElement(tb);
            tb->mode = InsertionMode::AfterHead;
            return false;
        // These break out to close the head, and are then handled again after it.
        case Tag::Body: case Tag::Html: case Tag::Br: break;
        case Tag::Template:
            if (!StackHasTemplate(tb)) {
                ErrorUnexpectedTag(tb);
                return false;
            }
            // Ends even table parts such as td and tr silently, so only elements that really need
            // an end tag are reported below.
            GenerateAllImpliedEndTagsThoroughly(tb);
            if (!CurrentNode(tb)->IsHtml(Tag::Template))
                Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(CurrentNode(tb)->name) + " template");
            PopUntil(tb, Tag::Template);
            ClearFormattingToMarker(tb);
            if (!tb->templateModes.empty()) tb->templateModes.pop_back();
            // The template may have stood in the head, the body or a table, so the mode is worked
            // out afresh. This has to follow the pops above, which change what it is worked out
            // from.
            ResetInsertionMode(tb);
            return false;
        default: ErrorUnexpectedTag(tb); return false;
        }
        break;
    case TokenKind::EndOfFile: break;
    }
    // This pops whatever is the current node, so it counts on that being the head. Other modes
    // that borrow these rules must pass only tokens handled above; those in this program's body,
    // noscript and after head modes do.
    PopElement(tb); // the head
    tb->mode = InsertionMode::AfterHead;
    return true;
}

// 13.2.6.4.5 the "in head noscript" insertion mode
bool ModeInHeadNoscript(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::Comment: return UseRulesOf(tb, InsertionMode::InHead);
    case TokenKind::Characters: {
        std::string_view space = TakeLeadingSpace(tb);
        // tb->chars is narrowed to the space for the borrowed rules and then restored. For " x"
        // the space goes into the noscript, and x is left to close it with an error.
        if (!space.empty()) {
            std::string_view rest = tb->chars;
            tb->chars = space;
            UseRulesOf(tb, InsertionMode::InHead);
            tb->chars = rest;
        }
        if (tb->chars.empty()) return false;
        Error(tb, TreeError::UnexpectedText, "noscript");
        break;
    }
    case TokenKind::StartTag:
        switch (tb->tokenTag) {
        case Tag::Html: return UseRulesOf(tb, InsertionMode::InBody);
        case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta: case Tag::Noframes: case Tag::Style:
            return UseRulesOf(tb, InsertionMode::InHead);
        // Dropped with the noscript still open, while other unexpected start tags close it and are
        // tried again in the head.
        case Tag::Head: case Tag::Noscript: ErrorUnexpectedTag(tb); return false;
        default: Error(tb, TreeError::MissingEndTagBefore, "noscript " + tb->token->name); break;
        }
        break;
    case TokenKind::EndTag:
        if (tb->tokenTag == Tag::Noscript) {
            PopElement(tb);
            tb->mode = InsertionMode::InHead;
            return false;
        }
        // </br> is the one stray end tag that closes the noscript, since the body rules later turn
        // it into a <br>.
        if (tb->tokenTag != Tag::Br) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        Error(tb, TreeError::MissingEndTagBeforeEndTag, "noscript br");
        break;
    case TokenKind::EndOfFile: Error(tb, TreeError::MissingEndTagAtEof, "noscript"); break;
    }
    PopElement(tb); // the noscript
    tb->mode = InsertionMode::InHead;
    return true;
}

// 13.2.6.4.6 the "after head" insertion mode
bool ModeAfterHead(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters:
        InsertCharacters(tb, TakeLeadingSpace(tb));
        if (tb->chars.empty()) return false;
        break;
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        if (tb->tokenTag == Tag::Html) return UseRulesOf(tb, InsertionMode::InBody);
        if (tb->tokenTag == Tag::Body) {
            InsertHtmlElement(tb);
            // A body written out in the source rules out a later frameset, unlike the implied one
            // at the end of this function, which leaves the flag alone.
            tb->framesetOk = false;
            tb->mode = InsertionMode::InBody;
            return false;
        }
        if (tb->tokenTag == Tag::Frameset) {
            InsertHtmlElement(tb);
            tb->mode = InsertionMode::InFrameset;
            return false;
        }
        if (HeadStartTag(tb)) {
            Error(tb, TreeError::UnexpectedStartTag, tb->token->name); // belongs in the head, which is closed
            Node *head = tb->head;
            // The closed head goes back on the stack so that the element is inserted into it and
            // not into html.
            PushElement(tb, head);
            bool again = UseRulesOf(tb, InsertionMode::InHead);
            // Removed by node and not by a pop, because a <template> leaves its own element open
            // on top of the head.
            RemoveFromStack(tb, head);
            return again;
        }
        if (tb->tokenTag == Tag::Head) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        break;
    case TokenKind::EndTag:
        // Closes a template that was opened after the head; it needs no head on the stack.
        if (tb->tokenTag == Tag::Template) return UseRulesOf(tb, InsertionMode::InHead);
        if (!TagIn(tb->tokenTag, {Tag::Body, Tag::Html, Tag::Br})) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        break;
    case TokenKind::EndOfFile: break;
    }
    // Anything else implies a body, with the token then handled again by the body rules. At the
    // end of input this still gives an empty document its body.
    InsertHtmlElementNamed(tb, Tag::Body);
    tb->mode = InsertionMode::InBody;
    return true;
}

} // namespace html5
