// attrs.cpp - the attribute dictionary, the attribute and element checks, and the
// document's anchor list.
//
// Not built yet: the element checks named by the tag table accept everything, and no
// anchors are kept.
#include "zelno.h"

void InitAttrs() {}
void FreeAttrTable() {}
bool IsAnchorElement(Node *) { return false; }
void RemoveAnchorByNode(Node *) {}

void CheckHTML(Lexer *, Node *) {}
void CheckLINK(Lexer *, Node *) {}
void CheckMETA(Lexer *, Node *) {}
void CheckSTYLE(Lexer *, Node *) {}
void CheckSCRIPT(Lexer *, Node *) {}
void CheckFORM(Lexer *, Node *) {}
void CheckTABLE(Lexer *, Node *) {}
void CheckHR(Lexer *, Node *) {}
void CheckCaption(Lexer *, Node *) {}
void CheckTableCell(Lexer *, Node *) {}
void CheckAnchor(Lexer *, Node *) {}
void CheckMap(Lexer *, Node *) {}
void CheckIMG(Lexer *, Node *) {}
void CheckAREA(Lexer *, Node *) {}
