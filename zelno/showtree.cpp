// showtree.cpp - the 2001 rules' tree printed in the conformance suite's "#document" form
// (show-tree): "| " and two spaces a level, elements as <name>, their attributes sorted by
// name a level deeper, text in quotes, comments, the DOCTYPE with what it says, and the
// other kinds of node as their markup. A loop, not a recursion: any depth prints.
#include "zelno.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

static void Line(std::string *out, int depth)
{
    out->append("| ");
    out->append((size_t)depth * 2, ' ');
}

static void Text(std::string *out, Lexer *lexer, const Node *node)
{
    if (node->textEnd > node->textStart)
        out->append((const char *)lexer->buffer + node->textStart, node->textEnd - node->textStart);
}

std::string DumpTree2001(Lexer *lexer, Node *root)
{
    std::string out;
    std::vector<std::pair<std::string, std::string>> attrs;
    int depth = 0;
    for (Node *node = root ? root->firstChild : nullptr; node;) {
        Line(&out, depth);
        switch (node->type) {
        case StartTag:
        case StartEndTag:
            out += '<';
            out += node->name ? node->name : "";
            out += ">\n";
            attrs.clear();
            for (AttrValue *av = node->attributes; av; av = av->next)
                if (av->name)
                    attrs.emplace_back(av->name, av->value ? av->value : "");
            std::stable_sort(attrs.begin(), attrs.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            for (const auto &[name, value] : attrs) {
                Line(&out, depth + 1);
                out += name + "=\"" + value + "\"\n";
            }
            break;
        case TextNode:
            out += '"';
            Text(&out, lexer, node);
            out += "\"\n";
            break;
        case CommentNode:
            out += "<!-- ";
            Text(&out, lexer, node);
            out += " -->\n";
            break;
        case DocTypeNode:
            out += "<!DOCTYPE ";
            Text(&out, lexer, node);
            out += ">\n";
            break;
        case ProcInsNode:
        case XmlDeclNode:
            out += "<?";
            Text(&out, lexer, node);
            out += "?>\n";
            break;
        case CDATANode:
            out += "<![CDATA[";
            Text(&out, lexer, node);
            out += "]]>\n";
            break;
        case SectionNode:
            out += "<![";
            Text(&out, lexer, node);
            out += "]>\n";
            break;
        default: // the server sections
            out += "<%";
            Text(&out, lexer, node);
            out += "%>\n";
            break;
        }
        if (node->firstChild) {
            node = node->firstChild;
            ++depth;
            continue;
        }
        while (node && !node->next) {
            node = node->parent;
            --depth;
            if (node == root)
                node = nullptr;
        }
        if (node)
            node = node->next;
    }
    return out;
}
