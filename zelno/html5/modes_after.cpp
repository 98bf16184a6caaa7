// html5/modes_after.cpp - the insertion modes after the body and of framesets
// (13.2.6.4.19 - 13.2.6.4.23): after body, in frameset, after frameset, after after body,
// after after frameset.
#include "modes.h"

namespace html5 {

namespace {

// The white space of tb->chars handled by `mode`'s rules; the rest dropped, each run of it
// reported (in frameset, after frameset, after after frameset).
void KeepOnlySpace(TreeBuilder *tb, InsertionMode mode, const char *where) {
    // For " a b\n" this collects two spaces and the newline, and a single error covers both
    // dropped letters.
    std::string space;
    for (char c : tb->chars)
        if (IsSpace(c)) space.push_back(c);
    if (space.size() != tb->chars.size()) Error(tb, TreeError::UnexpectedText, where);
    if (space.empty()) return;
    // tb->chars now views a local string, so it has to be emptied before this function returns.
    tb->chars = space;
    // Only InBody is told apart, for its rules also reconstruct the active formatting elements;
    // the frameset modes insert the white space directly.
    if (mode == InsertionMode::InBody) BodyCharacters(tb, tb->chars);
    else InsertCharacters(tb, tb->chars);
    tb->chars = {};
}

} // namespace

// 13.2.6.4.19 the "after body" insertion mode
bool ModeAfterBody(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters: {
        // White space does not leave this mode. For "\n x" the newline and space are inserted,
        // then the mode changes and "x" stays in tb->chars to be handled again as body text.
        std::string_view space = TakeLeadingSpace(tb);
        if (!space.empty()) BodyCharacters(tb, space);
        if (tb->chars.empty()) return false;
        Error(tb, TreeError::TextAfterBody);
        tb->mode = InsertionMode::InBody;
        return true;
    }
    // Goes to the html element at the bottom of the stack, not to the current node, so the comment
    // ends up after the body and not inside it.
    case TokenKind::Comment: InsertComment(tb, tb->openElements[0]); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        if (tb->tokenTag == Tag::Html) return UseRulesOf(tb, InsertionMode::InBody);
        break;
    case TokenKind::EndTag:
        if (tb->tokenTag == Tag::Html) {
            // When parsing a fragment, </html> is reported and the mode stays as it is.
            if (tb->context) ErrorUnexpectedTag(tb); // fragment case
            else tb->mode = InsertionMode::AfterAfterBody;
            return false;
        }
        break;
    case TokenKind::EndOfFile: tb->stopped = true; return false;
    }
    // Reached by every start and end tag except html. The token is not lost: returning true after
    // the switch has the body rules handle it.
    Error(tb, TreeError::ContentAfterBody, tb->token->name);
    tb->mode = InsertionMode::InBody;
    return true;
}

// 13.2.6.4.20 the "in frameset" insertion mode
bool ModeInFrameset(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters: KeepOnlySpace(tb, InsertionMode::InFrameset, "frameset"); return false;
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        switch (tb->tokenTag) {
        case Tag::Html: return UseRulesOf(tb, InsertionMode::InBody);
        // Stays on the stack, so framesets nest, whereas a frame is popped at once.
        case Tag::Frameset: InsertHtmlElement(tb); return false;
        case Tag::Frame: InsertVoidElement(tb); return false;
        case Tag::Noframes: return UseRulesOf(tb, InsertionMode::InHead);
        default: break;
        }
        break;
    case TokenKind::EndTag:
        if (tb->tokenTag == Tag::Frameset) {
            if (tb->openElements.size() == 1) { // the root html element: fragment case
                ErrorUnexpectedTag(tb);
                return false;
            }
            PopElement(tb);
            // Tested after the pop, on the element now current. With html, frameset, frameset
            // open, the first </frameset> uncovers a frameset and the mode stays; the second
            // uncovers html and the mode moves on. A fragment never moves on.
            if (!tb->context && !CurrentNode(tb)->IsHtml(Tag::Frameset)) tb->mode = InsertionMode::AfterFrameset;
            return false;
        }
        break;
    case TokenKind::EndOfFile:
        // More than the root on the stack means an element was left open; the error names the
        // innermost one. Parsing stops either way.
        if (tb->openElements.size() != 1) Error(tb, TreeError::MissingEndTagAtEof, CurrentNode(tb)->name);
        tb->stopped = true;
        return false;
    }
    // Tags without a rule here are dropped: false means done, where "after body" returns true to
    // have them handled again.
    ErrorUnexpectedTag(tb);
    return false;
}

// 13.2.6.4.21 the "after frameset" insertion mode
bool ModeAfterFrameset(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters: KeepOnlySpace(tb, InsertionMode::AfterFrameset, "frameset"); return false;
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        if (tb->tokenTag == Tag::Html) return UseRulesOf(tb, InsertionMode::InBody);
        if (tb->tokenTag == Tag::Noframes) return UseRulesOf(tb, InsertionMode::InHead);
        break;
    case TokenKind::EndTag:
        if (tb->tokenTag == Tag::Html) {
            tb->mode = InsertionMode::AfterAfterFrameset;
            return false;
        }
        break;
    case TokenKind::EndOfFile: tb->stopped = true; return false;
    }
    ErrorUnexpectedTag(tb);
    return false;
}

// 13.2.6.4.22 the "after after body" insertion mode
bool ModeAfterAfterBody(TreeBuilder *tb) {
    switch (tb->token->kind) {
    // Added to the document itself, as a sibling of html; "after body" puts its comments inside
    // html.
    case TokenKind::Comment: InsertComment(tb, tb->document); return false;
    case TokenKind::Doctype: return UseRulesOf(tb, InsertionMode::InBody);
    case TokenKind::Characters: {
        // As in "after body", leading white space keeps the mode, and the first other character
        // sends the rest of the run back to "in body".
        std::string_view space = TakeLeadingSpace(tb);
        if (!space.empty()) BodyCharacters(tb, space);
        if (tb->chars.empty()) return false;
        Error(tb, TreeError::TextAfterBody);
        tb->mode = InsertionMode::InBody;
        return true;
    }
    case TokenKind::StartTag:
        if (tb->tokenTag == Tag::Html) return UseRulesOf(tb, InsertionMode::InBody);
        break;
    case TokenKind::EndOfFile: tb->stopped = true; return false;
    // End tags come this way, </html> included, and go on to the error and the switch below.
    default: break;
    }
    Error(tb, TreeError::ContentAfterBody, tb->token->name);
    tb->mode = InsertionMode::InBody;
    return true;
}

// 13.2.6.4.23 the "after after frameset" insertion mode
bool ModeAfterAfterFrameset(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Comment: InsertComment(tb, tb->document); return false;
    case TokenKind::Doctype: return UseRulesOf(tb, InsertionMode::InBody);
    // Passes InBody, unlike the other two frameset modes, so the white space that is kept goes
    // through BodyCharacters.
    case TokenKind::Characters: KeepOnlySpace(tb, InsertionMode::InBody, "frameset"); return false;
    case TokenKind::StartTag:
        if (tb->tokenTag == Tag::Html) return UseRulesOf(tb, InsertionMode::InBody);
        if (tb->tokenTag == Tag::Noframes) return UseRulesOf(tb, InsertionMode::InHead);
        break;
    case TokenKind::EndOfFile: tb->stopped = true; return false;
    default: break;
    }
    // Other tags, end tags among them, are dropped with an error; from here nothing switches back
    // to an earlier mode as "after after body" does.
    ErrorUnexpectedTag(tb);
    return false;
}

} // namespace html5
