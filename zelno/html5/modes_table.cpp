// html5/modes_table.cpp - the table insertion modes (13.2.6.4.9 - 13.2.6.4.15: in table,
// in table text, in caption, in column group, in table body, in row, in cell) and "in
// template" (13.2.6.4.18). What a table may not hold is foster-parented: put before the
// table, with the "in body" rules.
#include "modes.h"

namespace html5 {

namespace {

// "in table", anything else: the "in body" rules with foster parenting on
bool FosterParent(TreeBuilder *tb) {
    // Only tags are reported here. ModeInTable has already reported fostered text by the time it
    // calls this.
    if (tb->token->kind == TokenKind::StartTag || tb->token->kind == TokenKind::EndTag)
        Error(tb, TreeError::FosterParented, tb->token->name);
    // The flag is shared builder state, so it is on only while this one token goes through the
    // body rules. Left on, it would also affect insertions made for later tokens. When `again` is
    // true, the repeat pass starts with the flag off and has to come back here to turn it on.
    tb->fosterParenting = true;
    bool again = UseRulesOf(tb, InsertionMode::InBody);
    tb->fosterParenting = false;
    return again;
}

// Ends the open caption for both the caption's own end tag and tags that merely imply it. Callers
// check first that a caption is in table scope, because PopUntil needs one on the stack to stop
// at. An element still open after the implied end tags is reported but popped all the same.
void CloseCaption(TreeBuilder *tb) {
    GenerateImpliedEndTags(tb);
    if (!CurrentNode(tb)->IsHtml(Tag::Caption))
        Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(CurrentNode(tb)->name) + " caption");
    PopUntil(tb, Tag::Caption);
    // Pairs with the InsertMarker made when the caption was opened: formatting elements begun
    // inside the caption are forgotten, while those from before it stay on the list.
    ClearFormattingToMarker(tb);
    tb->mode = InsertionMode::InTable;
}

// Ends the open cell when another tag implies its end, so unlike the end-tag branch of ModeInCell
// it doesn't know whether the cell is a td or a th. Callers make sure something suitable is in
// table scope before calling.
void CloseCell(TreeBuilder *tb) {
    GenerateImpliedEndTags(tb);
    Node *cur = CurrentNode(tb);
    if (!cur->IsHtml(Tag::Td) && !cur->IsHtml(Tag::Th))
        Error(tb, TreeError::MissingEndTagBefore, std::string(cur->name) + " " + tb->token->name);
    while (Node *n = CurrentNode(tb)) {
        // The test has to come before PopElement, since the cell itself must be popped too. The
        // loop stops after the first td or th, so an outer cell around a nested table stays open.
        bool cell = n->IsHtml(Tag::Td) || n->IsHtml(Tag::Th);
        PopElement(tb);
        if (cell) break;
    }
    ClearFormattingToMarker(tb);
    tb->mode = InsertionMode::InRow;
}

void PopTemplateMode(TreeBuilder *tb) {
    if (!tb->templateModes.empty()) tb->templateModes.pop_back();
}

// "in template": the token starts content of another kind; it is handled in that mode
bool SwitchTemplateMode(TreeBuilder *tb, InsertionMode m) {
    // The top entry is replaced, not stacked on, so each open template keeps a single entry. For
    // `<template><tr>` the top becomes InTableBody, and the true result sends the same tr to
    // ModeInTableBody, which inserts it.
    PopTemplateMode(tb);
    tb->templateModes.push_back(m);
    tb->mode = m;
    return true;
}

} // namespace

// 13.2.6.4.9 the "in table" insertion mode
bool ModeInTable(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters: {
        Node *cur = CurrentNode(tb);
        // Text directly inside table structure is held back until its whole run is known. In
        // `<table><b>x` the current node is b, so x skips the buffer and goes straight to the body
        // rules.
        if (cur->ns == Namespace::HTML &&
            TagIn(cur->tag, {Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
            tb->pendingTableChars.clear();
            // The start of the run is saved now because the run is only judged when a later token
            // arrives, and an error must still point at the text.
            tb->pendingLine = tb->token->line;
            tb->pendingColumn = tb->token->column;
            tb->pendingPos = SourcePos(tb, tb->chars);
            // ModeInTableBody and ModeInRow fall back on these rules as well, so the mode to
            // return to may be theirs and not InTable. No characters are taken here; returning
            // true hands the same token to ModeInTableText.
            tb->originalMode = tb->mode;
            tb->mode = InsertionMode::InTableText;
            return true;
        }
        Error(tb, TreeError::FosterParentedText);
        return FosterParent(tb);
    }
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        switch (tb->tokenTag) {
        case Tag::Caption:
            ClearStackBackTo(tb, {Tag::Table});
            // The marker goes in before the caption so that CloseCaption can clear the formatting
            // list back to exactly this point.
            InsertMarker(tb);
            InsertHtmlElement(tb);
            tb->mode = InsertionMode::InCaption;
            return false;
        case Tag::Colgroup:
            ClearStackBackTo(tb, {Tag::Table});
            InsertHtmlElement(tb);
            tb->mode = InsertionMode::InColumnGroup;
            return false;
        case Tag::Col:
            ClearStackBackTo(tb, {Tag::Table});
            // The colgroup is made up, without a tag in the source. The col token is then
            // processed again in the new mode, where ModeInColumnGroup inserts it.
            InsertHtmlElementNamed(tb, Tag::Colgroup);
            tb->mode = InsertionMode::InColumnGroup;
            return true;
        case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
            ClearStackBackTo(tb, {Tag::Table});
            InsertHtmlElement(tb);
            tb->mode = InsertionMode::InTableBody;
            return false;
        case Tag::Td: case Tag::Th: case Tag::Tr:
            ClearStackBackTo(tb, {Tag::Table});
            // A missing level is added one mode at a time. For `<table><td>` this inserts a tbody,
            // ModeInTableBody then inserts a tr, and ModeInRow finally inserts the td, all from
            // one token.
            InsertHtmlElementNamed(tb, Tag::Tbody);
            tb->mode = InsertionMode::InTableBody;
            return true;
        case Tag::Table:
            Error(tb, TreeError::MissingEndTagBefore, "table table");
            // A second table start tag closes the open table and is then processed again, so
            // `<table><table>` gives two tables, not one directly inside the other. With no table
            // in scope the tag is dropped.
            if (!InScope(tb, Tag::Table, Scope::Table)) return false;
            PopUntil(tb, Tag::Table);
            ResetInsertionMode(tb);
            return true;
        case Tag::Style: case Tag::Script: case Tag::Template: return UseRulesOf(tb, InsertionMode::InHead);
        case Tag::Input: {
            const Attribute *type = TokenAttr(tb, "type");
            // Leaving the switch here leads to FosterParent at the end, so an input that isn't
            // hidden is moved out of the table, while a hidden one stays in it.
            if (!type || !EqualsIgnoringCase(type->value, "hidden")) break;
            Error(tb, TreeError::UnexpectedStartTag, "input"); // allowed, but not conforming, in a table
            InsertVoidElement(tb);
            return false;
        }
        case Tag::Form:
            Error(tb, TreeError::UnexpectedStartTag, "form");
            if (StackHasTemplate(tb) || tb->form) return false;
            // The form is popped at once and so stays empty: what follows is not placed inside it.
            // `tb->form` still points to it, which is why a further form start tag is ignored by
            // the check above.
            tb->form = InsertHtmlElement(tb);
            PopElement(tb);
            return false;
        default: break;
        }
        break;
    case TokenKind::EndTag:
        switch (tb->tokenTag) {
        case Tag::Table:
            if (!InScope(tb, Tag::Table, Scope::Table)) {
                ErrorUnexpectedTag(tb);
                return false;
            }
            PopUntil(tb, Tag::Table);
            // The mode must be worked out again from the stack, as the table may have been nested.
            // After an inner table in a td closes, parsing goes on in the cell.
            ResetInsertionMode(tb);
            return false;
        case Tag::Body: case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Html: case Tag::Tbody:
        case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
            ErrorUnexpectedTag(tb);
            return false;
        case Tag::Template: return UseRulesOf(tb, InsertionMode::InHead);
        default: break;
        }
        break;
    case TokenKind::EndOfFile: return UseRulesOf(tb, InsertionMode::InBody);
    }
    return FosterParent(tb);
}

// 13.2.6.4.10 the "in table text" insertion mode
bool ModeInTableText(TreeBuilder *tb) {
    if (tb->token->kind == TokenKind::Characters) {
        size_t before = tb->pendingTableChars.size();
        for (char c : tb->chars)
            if (c != '\0') tb->pendingTableChars.push_back(c);
        // One error covers the token however many NULs it held. For the three characters a, NUL,
        // b, two are kept, and 2 differs from 3.
        if (tb->pendingTableChars.size() - before != tb->chars.size()) Error(tb, TreeError::UnexpectedNullCharacter);
        tb->chars = {};
        return false;
    }
    // Any token that isn't text ends the run. Swapping takes the text and leaves the shared buffer
    // empty in one step.
    std::string pending;
    pending.swap(tb->pendingTableChars);
    // The run is judged as a whole: a single character that isn't white space sends all of it,
    // spaces included, through the body rules with fostering on.
    if (!AllSpace(pending)) {
        ErrorAt(tb, tb->pendingLine, tb->pendingColumn, TreeError::FosterParentedText);
        tb->fosterParenting = true;
        BodyCharacters(tb, pending);
        tb->fosterParenting = false;
    } else {
        InsertCharactersFrom(tb, pending, tb->pendingPos); // white space between table tags, mostly one run
    }
    tb->mode = tb->originalMode;
    // The token that ended the run hasn't been handled yet, so it is processed again in the
    // restored mode.
    return true;
}

// 13.2.6.4.11 the "in caption" insertion mode
bool ModeInCaption(TreeBuilder *tb) {
    if (IsEnd(tb, Tag::Caption)) {
        if (!InScope(tb, Tag::Caption, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseCaption(tb);
        return false;
    }
    if (IsStartOf(tb, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead,
                       Tag::Tr}) ||
        IsEnd(tb, Tag::Table)) {
        // The caption must be closed before these tags can mean anything, so CloseCaption runs and
        // the token is repeated in InTable. Without a caption in scope the tag is dropped.
        if (!InScope(tb, Tag::Caption, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseCaption(tb);
        return true;
    }
    if (IsEndOf(tb, {Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                     Tag::Thead, Tag::Tr})) {
        ErrorUnexpectedTag(tb);
        return false;
    }
    return UseRulesOf(tb, InsertionMode::InBody);
}

// 13.2.6.4.12 the "in column group" insertion mode
bool ModeInColumnGroup(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters:
        // Leading white space stays in the column group, and only the rest goes on. For " x" the
        // space is inserted here, then the colgroup is closed and "x" is processed again as table
        // text.
        InsertCharacters(tb, TakeLeadingSpace(tb));
        if (tb->chars.empty()) return false;
        break;
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag:
        if (tb->tokenTag == Tag::Html) return UseRulesOf(tb, InsertionMode::InBody);
        if (tb->tokenTag == Tag::Col) {
            InsertVoidElement(tb);
            return false;
        }
        if (tb->tokenTag == Tag::Template) return UseRulesOf(tb, InsertionMode::InHead);
        break;
    case TokenKind::EndTag:
        if (tb->tokenTag == Tag::Colgroup) {
            if (!CurrentNode(tb)->IsHtml(Tag::Colgroup)) {
                ErrorUnexpectedTag(tb);
                return false;
            }
            PopElement(tb);
            tb->mode = InsertionMode::InTable;
            return false;
        }
        if (tb->tokenTag == Tag::Col) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        if (tb->tokenTag == Tag::Template) return UseRulesOf(tb, InsertionMode::InHead);
        break;
    case TokenKind::EndOfFile: return UseRulesOf(tb, InsertionMode::InBody);
    }
    // The current node may be something other than a colgroup, for instance when
    // SwitchTemplateMode chose this mode for a col in a template. There is then nothing to close,
    // so the token is reported and dropped.
    if (!CurrentNode(tb)->IsHtml(Tag::Colgroup)) {
        if (tb->token->kind == TokenKind::Characters) {
            Error(tb, TreeError::UnexpectedText, "colgroup");
            tb->chars = {};
        } else {
            ErrorUnexpectedTag(tb);
        }
        return false;
    }
    PopElement(tb);
    tb->mode = InsertionMode::InTable;
    return true;
}

// 13.2.6.4.13 the "in table body" insertion mode
bool ModeInTableBody(TreeBuilder *tb) {
    if (IsStart(tb, Tag::Tr)) {
        ClearStackBackTo(tb, {Tag::Tbody, Tag::Tfoot, Tag::Thead});
        InsertHtmlElement(tb);
        tb->mode = InsertionMode::InRow;
        return false;
    }
    if (IsStartOf(tb, {Tag::Th, Tag::Td})) {
        Error(tb, TreeError::MissingStartTag, "tr");
        ClearStackBackTo(tb, {Tag::Tbody, Tag::Tfoot, Tag::Thead});
        InsertHtmlElementNamed(tb, Tag::Tr);
        tb->mode = InsertionMode::InRow;
        return true;
    }
    if (IsEndOf(tb, {Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
        // The scope check uses the tag's own name, so `</thead>` inside a tbody is ignored and
        // doesn't close the tbody.
        if (!InScope(tb, tb->tokenTag, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        ClearStackBackTo(tb, {Tag::Tbody, Tag::Tfoot, Tag::Thead});
        PopElement(tb);
        tb->mode = InsertionMode::InTable;
        return false;
    }
    if (IsStartOf(tb, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead}) ||
        IsEnd(tb, Tag::Table)) {
        // Any of the three sections will do, since the tag only implies the end of whichever is
        // open. A second `<tbody>` closes the first here, and ModeInTable then opens the new one.
        if (!InScope(tb, Tag::Tbody, Scope::Table) && !InScope(tb, Tag::Thead, Scope::Table) &&
            !InScope(tb, Tag::Tfoot, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        ClearStackBackTo(tb, {Tag::Tbody, Tag::Tfoot, Tag::Thead});
        PopElement(tb);
        tb->mode = InsertionMode::InTable;
        return true;
    }
    if (IsEndOf(tb, {Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th, Tag::Tr})) {
        ErrorUnexpectedTag(tb);
        return false;
    }
    return UseRulesOf(tb, InsertionMode::InTable);
}

// 13.2.6.4.14 the "in row" insertion mode
bool ModeInRow(TreeBuilder *tb) {
    if (IsStartOf(tb, {Tag::Th, Tag::Td})) {
        ClearStackBackTo(tb, {Tag::Tr});
        InsertHtmlElement(tb);
        tb->mode = InsertionMode::InCell;
        // The marker keeps formatting begun in this cell apart from the rest; both ways of closing
        // a cell clear the list back to it.
        InsertMarker(tb);
        return false;
    }
    bool endsRow = IsEnd(tb, Tag::Tr);
    bool closesRow = IsStartOf(tb, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr}) ||
                     IsEnd(tb, Tag::Table);
    if (IsEndOf(tb, {Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
        if (!InScope(tb, tb->tokenTag, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        // The section is open but no row is, so the tag is dropped without an error, unlike the
        // other scope failures here.
        if (!InScope(tb, Tag::Tr, Scope::Table)) return false;
        closesRow = true;
    }
    if (endsRow || closesRow) {
        if (!InScope(tb, Tag::Tr, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        ClearStackBackTo(tb, {Tag::Tr});
        PopElement(tb);
        tb->mode = InsertionMode::InTableBody;
        // `</tr>` has done its work once the row is popped. Any other tag only implied the row's
        // end and must be seen again by ModeInTableBody: `<tr>` opens the next row there, and
        // `</tbody>` closes the section.
        return closesRow;
    }
    if (IsEndOf(tb, {Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th})) {
        ErrorUnexpectedTag(tb);
        return false;
    }
    return UseRulesOf(tb, InsertionMode::InTable);
}

// 13.2.6.4.15 the "in cell" insertion mode
bool ModeInCell(TreeBuilder *tb) {
    if (IsEndOf(tb, {Tag::Td, Tag::Th})) {
        Tag tag = tb->tokenTag;
        if (!InScope(tb, tag, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        GenerateImpliedEndTags(tb);
        // After the implied end tags the cell should be the current node. In `<td><b></td>` it is
        // b, which is reported, and PopUntil then removes both.
        if (!CurrentNode(tb)->IsHtml(tag))
            Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(CurrentNode(tb)->name) + " " + tb->token->name);
        PopUntil(tb, tag);
        ClearFormattingToMarker(tb);
        tb->mode = InsertionMode::InRow;
        return false;
    }
    if (IsStartOf(tb, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead,
                       Tag::Tr})) {
        if (!InScope(tb, Tag::Td, Scope::Table) && !InScope(tb, Tag::Th, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        CloseCell(tb);
        return true;
    }
    if (IsEndOf(tb, {Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html})) {
        ErrorUnexpectedTag(tb);
        return false;
    }
    if (IsEndOf(tb, {Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
        if (!InScope(tb, tb->tokenTag, Scope::Table)) {
            ErrorUnexpectedTag(tb);
            return false;
        }
        // The tag works outwards one level per pass. `</table>` closes the cell here, the row in
        // ModeInRow, the section in ModeInTableBody, and lastly the table in ModeInTable, which
        // consumes it.
        CloseCell(tb);
        return true;
    }
    return UseRulesOf(tb, InsertionMode::InBody);
}

// 13.2.6.4.18 the "in template" insertion mode
bool ModeInTemplate(TreeBuilder *tb) {
    switch (tb->token->kind) {
    case TokenKind::Characters: case TokenKind::Comment: case TokenKind::Doctype:
        return UseRulesOf(tb, InsertionMode::InBody);
    case TokenKind::StartTag:
        switch (tb->tokenTag) {
        case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta: case Tag::Noframes:
        case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
            return UseRulesOf(tb, InsertionMode::InHead);
        case Tag::Caption: case Tag::Colgroup: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
            return SwitchTemplateMode(tb, InsertionMode::InTable);
        // The mode is the one whose rules accept the tag directly, so no parent is made up: a bare
        // td in a template goes to InRow and gets neither tbody nor tr.
        case Tag::Col: return SwitchTemplateMode(tb, InsertionMode::InColumnGroup);
        case Tag::Tr: return SwitchTemplateMode(tb, InsertionMode::InTableBody);
        case Tag::Td: case Tag::Th: return SwitchTemplateMode(tb, InsertionMode::InRow);
        default: return SwitchTemplateMode(tb, InsertionMode::InBody);
        }
    case TokenKind::EndTag:
        if (tb->tokenTag == Tag::Template) return UseRulesOf(tb, InsertionMode::InHead);
        ErrorUnexpectedTag(tb);
        return false;
    case TokenKind::EndOfFile:
        if (!StackHasTemplate(tb)) {
            tb->stopped = true; // fragment case
            return false;
        }
        Error(tb, TreeError::MissingEndTagAtEof, "template");
        // Each pass closes one template, and returning true brings the end-of-file token round
        // again, so nested templates are closed one by one.
        PopUntil(tb, Tag::Template);
        ClearFormattingToMarker(tb);
        // This must come before ResetInsertionMode, which consults the top template mode when it
        // meets a template on the stack. With the closed template's entry still there, an
        // enclosing template would get the wrong mode.
        PopTemplateMode(tb);
        ResetInsertionMode(tb);
        return true;
    }
    return false;
}

} // namespace html5
