// parser.cpp - building the document tree from the token stream: document structure,
// block and inline content, lists, tables, preformatted text and form controls.
//
// Not built yet: the element parsers below only mark their place in the tag table, and
// ParseDocument reads the input through to its end and answers an empty tree, so that the
// driver can open, read and close a document.
#include "zelno.h"

void ParseHTML(Lexer *, Node *, uint) {}
void ParseHead(Lexer *, Node *, uint) {}
void ParseTitle(Lexer *, Node *, uint) {}
void ParseScript(Lexer *, Node *, uint) {}
void ParseBody(Lexer *, Node *, uint) {}
void ParseFrameSet(Lexer *, Node *, uint) {}
void ParseNoFrames(Lexer *, Node *, uint) {}
void ParseBlock(Lexer *, Node *, uint) {}
void ParseInline(Lexer *, Node *, uint) {}
void ParseEmpty(Lexer *, Node *, uint) {}
void ParseList(Lexer *, Node *, uint) {}
void ParseDefList(Lexer *, Node *, uint) {}
void ParsePre(Lexer *, Node *, uint) {}
void ParseTableTag(Lexer *, Node *, uint) {}
void ParseColGroup(Lexer *, Node *, uint) {}
void ParseRowGroup(Lexer *, Node *, uint) {}
void ParseRow(Lexer *, Node *, uint) {}
void ParseSelect(Lexer *, Node *, uint) {}
void ParseOptGroup(Lexer *, Node *, uint) {}
void ParseText(Lexer *, Node *, uint) {}

static Node *ReadToEnd(Lexer *lexer)
{
    while (ReadChar(lexer->input) != -1) {
    }
    Node *root = NewNode();
    root->type = RootNode;
    return root;
}

Node *ParseDocument(Lexer *lexer) { return ReadToEnd(lexer); }
Node *ParseXMLDocument(Lexer *lexer) { return ReadToEnd(lexer); }
