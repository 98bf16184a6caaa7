// html5/parse.cpp - ParseDocument and ParseFragment: the tokenizer and the tree builder run
// together, the builder telling the tokenizer which state to switch to and whether a CDATA
// section may open, before each next token.
#include "tokenizer.h"
#include "treebuilder.h"

namespace html5 {

namespace {

void Switch(Tokenizer *tok, TokenizerSwitch to) {
    switch (to) {
    case TokenizerSwitch::Keep: return;
    case TokenizerSwitch::RCDATA: tok->state = State::RCDATA; return;
    case TokenizerSwitch::RAWTEXT: tok->state = State::RAWTEXT; return;
    case TokenizerSwitch::ScriptData: tok->state = State::ScriptData; return;
    case TokenizerSwitch::PLAINTEXT: tok->state = State::PLAINTEXT; return;
    }
}

void Run(TreeBuilder *tb, Tokenizer *tok) {
    for (;;) {
        tok->cdataAllowed = CdataAllowed(tb);
        NextToken(tok);
        ProcessToken(tb, tok->token);
        Switch(tok, tb->tokenizerState);
        if (tok->token.kind == TokenKind::EndOfFile) return;
    }
}

// The builder may point into the text when it is the document's own source.
void Watch(TreeBuilder *tb, const Document *doc, std::string_view utf8, const ParseWatch &watch) {
    if (!utf8.empty() && utf8.data() == doc->source.data() && utf8.size() == doc->source.size()) tb->source = utf8;
    tb->metaInserted = watch.metaInserted;
    tb->metaContext = watch.context;
}

} // namespace

void ParseDocument(Document *doc, std::string_view utf8, int tabSize, std::vector<ParseError> *errors,
                   const ParseWatch &watch) {
    TreeBuilder tb;
    TreeBuilderInit(&tb, doc, errors);
    Watch(&tb, doc, utf8, watch);
    Tokenizer tok;
    TokenizerInit(&tok, utf8, errors, tabSize);
    Run(&tb, &tok);
}

Node *ParseFragment(Document *doc, std::string_view utf8, std::string_view contextElement, int tabSize,
                    std::vector<ParseError> *errors, const ParseWatch &watch) {
    TreeBuilder tb;
    Node *root = TreeBuilderInitFragment(&tb, doc, errors, contextElement);
    Watch(&tb, doc, utf8, watch);
    Tokenizer tok;
    TokenizerInit(&tok, utf8, errors, tabSize);
    // lastStartTag stays empty: no start tag has come from this tokenizer, so no end tag is
    // appropriate, and "</script>" in a script context is text (case: tests4.dat 8)
    Switch(&tok, FragmentTokenizerState(&tb));
    Run(&tb, &tok);
    return root;
}

} // namespace html5
