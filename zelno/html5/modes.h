// html5/modes.h - what the files of the insertion modes share (inside the tree builder
// only): the handlers, one per insertion mode, and the algorithms of 13.2.6 that several
// modes run (treebuilder.cpp).
//
// A handler gets the token being handled (tb->token, tb->tokenTag; the characters still to
// handle of a Characters token in tb->chars) and returns true when the token must be
// handled again ("reprocess the token"), in the insertion mode it has switched to. A
// handler that takes only the first characters of a run leaves the rest in tb->chars and
// returns true.
#pragma once

#include "treebuilder.h"

namespace html5 {

using ModeHandler = bool (*)(TreeBuilder *tb);

bool ModeInitial(TreeBuilder *tb);
bool ModeBeforeHtml(TreeBuilder *tb);
bool ModeBeforeHead(TreeBuilder *tb);
bool ModeInHead(TreeBuilder *tb);
bool ModeInHeadNoscript(TreeBuilder *tb);
bool ModeAfterHead(TreeBuilder *tb);
bool ModeInBody(TreeBuilder *tb);
bool ModeText(TreeBuilder *tb);
bool ModeInTable(TreeBuilder *tb);
bool ModeInTableText(TreeBuilder *tb);
bool ModeInCaption(TreeBuilder *tb);
bool ModeInColumnGroup(TreeBuilder *tb);
bool ModeInTableBody(TreeBuilder *tb);
bool ModeInRow(TreeBuilder *tb);
bool ModeInCell(TreeBuilder *tb);
bool ModeInTemplate(TreeBuilder *tb);
bool ModeAfterBody(TreeBuilder *tb);
bool ModeInFrameset(TreeBuilder *tb);
bool ModeAfterFrameset(TreeBuilder *tb);
bool ModeAfterAfterBody(TreeBuilder *tb);
bool ModeAfterAfterFrameset(TreeBuilder *tb);

// "process the token using the rules for the m insertion mode" (the mode is left as it is)
bool UseRulesOf(TreeBuilder *tb, InsertionMode m);

// 13.2.6.5 the rules for parsing tokens in foreign content (foreign.cpp)
bool ForeignContent(TreeBuilder *tb);

// --- token tests
inline bool IsStart(const TreeBuilder *tb) { return tb->token->kind == TokenKind::StartTag; }
inline bool IsEnd(const TreeBuilder *tb) { return tb->token->kind == TokenKind::EndTag; }
inline bool IsStart(const TreeBuilder *tb, Tag t) { return IsStart(tb) && tb->tokenTag == t; }
inline bool IsEnd(const TreeBuilder *tb, Tag t) { return IsEnd(tb) && tb->tokenTag == t; }
bool TagIn(Tag t, std::initializer_list<Tag> list);
inline bool IsStartOf(const TreeBuilder *tb, std::initializer_list<Tag> l) { return IsStart(tb) && TagIn(tb->tokenTag, l); }
inline bool IsEndOf(const TreeBuilder *tb, std::initializer_list<Tag> l) { return IsEnd(tb) && TagIn(tb->tokenTag, l); }
inline bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// The white space at the head of tb->chars, taken off it.
std::string_view TakeLeadingSpace(TreeBuilder *tb);
bool AllSpace(std::string_view s);
// The token's attribute `name`, or null.
const Attribute *TokenAttr(const TreeBuilder *tb, std::string_view name);
bool EqualsIgnoringCase(std::string_view a, std::string_view lowercase);

// --- parse errors, at the token's position; detail is the tag names the words need
void Error(TreeBuilder *tb, TreeError e, std::string_view detail = {});
void ErrorAt(TreeBuilder *tb, uint32_t line, uint32_t column, TreeError e, std::string_view detail = {});
// "discarding unexpected <x>" / "</x>" for the token being handled
void ErrorUnexpectedTag(TreeBuilder *tb);

// --- the stack of open elements
inline Node *CurrentNode(const TreeBuilder *tb) { return tb->openElements.empty() ? nullptr : tb->openElements.back(); }
Node *AdjustedCurrentNode(const TreeBuilder *tb);
void PushElement(TreeBuilder *tb, Node *e);
void PopElement(TreeBuilder *tb);
void RemoveFromStack(TreeBuilder *tb, Node *e);
void StackInsert(TreeBuilder *tb, size_t index, Node *e); // at index (the adoption agency)
void StackErase(TreeBuilder *tb, size_t index);
void StackReplace(TreeBuilder *tb, size_t index, Node *e);
void PopUntil(TreeBuilder *tb, Tag htmlTag);          // pop until an HTML element of that tag has been popped
void PopUntilNode(TreeBuilder *tb, const Node *e);    // pop until e has been popped
void PopUntilHeading(TreeBuilder *tb);                // ... until one of h1..h6
bool StackHasTemplate(const TreeBuilder *tb);
int StackIndex(const TreeBuilder *tb, const Node *e); // -1 when not on the stack

bool IsSpecial(const Node *e);
bool IsFormatting(Tag t);
bool IsHeading(Tag t);
bool IsMathTextIntegrationPoint(const Node *e);
bool IsHtmlIntegrationPoint(const Node *e);

enum class Scope : uint8_t { Default, ListItem, Button, Table };
bool InScope(const TreeBuilder *tb, Tag htmlTag, Scope scope = Scope::Default);
bool NodeInScope(const TreeBuilder *tb, const Node *e);
bool HeadingInScope(const TreeBuilder *tb);

// generate implied end tags, except for HTML elements of `except` (Tag::Other: none)
void GenerateImpliedEndTags(TreeBuilder *tb, Tag except = Tag::Other);
void GenerateAllImpliedEndTagsThoroughly(TreeBuilder *tb);
void ClosePElement(TreeBuilder *tb);
// "if the stack of open elements has a p element in button scope, close a p element"
void CloseP(TreeBuilder *tb);
void ResetInsertionMode(TreeBuilder *tb);
// clear the stack back to a table / table body / table row context
void ClearStackBackTo(TreeBuilder *tb, std::initializer_list<Tag> context);

// --- the list of active formatting elements
void PushFormatting(TreeBuilder *tb, Node *e);   // with the Noah's Ark clause
void InsertMarker(TreeBuilder *tb);
void ClearFormattingToMarker(TreeBuilder *tb);
void ReconstructFormatting(TreeBuilder *tb);
int FormattingIndex(const TreeBuilder *tb, const Node *e); // -1 when not in the list
void RemoveFormatting(TreeBuilder *tb, const Node *e);
// the list's changes, which keep kNodeInFormatting (e may be null: a marker)
void FormattingInsert(TreeBuilder *tb, size_t index, Node *e);
void FormattingErase(TreeBuilder *tb, size_t index);
void FormattingReplace(TreeBuilder *tb, size_t index, Node *e);

// --- inserting nodes
struct InsertionPlace {
    Node *parent;
    Node *before; // null: at the end
};
InsertionPlace AppropriatePlace(TreeBuilder *tb, Node *overrideTarget = nullptr);
// create an element for the token (the name and attributes adjusted for its namespace)
Node *CreateElementForToken(TreeBuilder *tb, Namespace ns);
// insert an element at the adjusted insertion location and push it (the depth bound acts here)
void InsertNode(TreeBuilder *tb, Node *e, InsertionPlace place);
Node *InsertHtmlElement(TreeBuilder *tb);                 // for the token being handled
Node *InsertHtmlElementNamed(TreeBuilder *tb, Tag tag);   // for a start tag of that name with no attributes
Node *InsertForeignElement(TreeBuilder *tb, Namespace ns);
// a copy of an element (its name and attributes): "create an element for the token for
// which the element was created"
Node *CloneElement(TreeBuilder *tb, const Node *e);
void InsertCharacters(TreeBuilder *tb, std::string_view chars);
// The same, for characters that may stand in the source at byte pos (kNoSource: nowhere).
void InsertCharactersFrom(TreeBuilder *tb, std::string_view chars, size_t pos);
// Where chars, a piece of the Characters token being handled, would stand in the source
// (kNoSource when the token says nothing of it).
size_t SourcePos(const TreeBuilder *tb, std::string_view chars);
// A string of the token (its text, an attribute's name or value) for the tree to keep: the
// same bytes of the source when they stand there at `pos` as they are, else a copy in the
// arena.
std::string_view Kept(TreeBuilder *tb, std::string_view s, size_t pos);
void InsertComment(TreeBuilder *tb, Node *parent = nullptr); // parent null: the appropriate place
// a start tag that needs no end tag: insert, pop at once, acknowledge "/>"
void InsertVoidElement(TreeBuilder *tb);
// the generic raw text and RCDATA element parsing algorithms
void ParseRawText(TreeBuilder *tb, TokenizerSwitch state);
// attributes of a second <html> or <body> that the element lacks
void MergeAttributes(TreeBuilder *tb, Node *e);

// "in body": the characters rules (NUL dropped; the rest inserted after reconstructing the
// active formatting elements)
void BodyCharacters(TreeBuilder *tb, std::string_view chars);
// the adoption agency algorithm; false: act as "any other end tag"
bool AdoptionAgency(TreeBuilder *tb);
void AnyOtherEndTagInBody(TreeBuilder *tb);

// foreign.cpp: the case tables
std::string_view AdjustSvgTagName(std::string_view lowercase);
void AdjustAttributes(TreeBuilder *tb, Node *e, Namespace ns); // the token's attributes onto e

} // namespace html5
