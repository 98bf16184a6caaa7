// clean.cpp - the clean-up transforms: style rules, presentational markup to style,
// emphasis and list clean-up, and word-processor clean-up.
//
// Not built yet: the transforms the driver calls leave the tree as it is.
#include "zelno.h"

void NestedEmphasis(Node *) {}
void List2BQ(Node *) {}
void BQ2Div(Node *) {}
void EmFromI(Node *) {}
bool IsWord2000(Node *) { return false; }
void DropSections(Lexer *, Node *) {}
void CleanWord2000(Lexer *, Node *) {}
void CleanTree(Lexer *, Node *) {}
