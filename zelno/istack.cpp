// istack.cpp - tree editing and the inline stack: linking, moving, coercing and
// discarding nodes, and re-opening inline elements across block boundaries.
//
// Not built yet: only the two entry points the driver calls are here.
#include "zelno.h"

bool CheckNodeIntegrity(Node *) { return true; }

Node *DiscardElement(Node *) { return nullptr; }
