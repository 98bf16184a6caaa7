// pprint.cpp - the pretty printer: the output line buffer with wrapping and escaping,
// the node printers, the tree layouts and the slide files.
//
// Not built yet: the entry points the driver calls print nothing.
#include "zelno.h"

void PFlushLine(OutputSink *, uint) {}
void PPrintTree(OutputSink *, uint, uint, Lexer *, Node *) {}
void PPrintXMLTree(OutputSink *, uint, uint, Lexer *, Node *) {}
void PrintBody(OutputSink *, Lexer *, Node *) {}
int CountSlides(Node *) { return 0; }
void CreateSlides(Lexer *, Node *) {}
void FreePrintBuf() {}
