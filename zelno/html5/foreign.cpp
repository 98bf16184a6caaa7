// html5/foreign.cpp - the rules for parsing tokens in foreign content (13.2.6.5), and the
// name adjustments of SVG and MathML elements and attributes (13.2.6.1: adjust MathML
// attributes, adjust SVG attributes, adjust foreign attributes; the SVG tag-name table of
// 13.2.6.5).
#include "modes.h"

#include <algorithm>
#include <iterator>

namespace html5 {

namespace {

// Handles tokens met inside SVG and MathML, and gives element and attribute names back the
// capitals and namespaces they need there. ForeignContent adds text, comments and foreign elements
// to the tree; for a tag that belongs to HTML it pops the foreign elements, or leaves them in
// place, and passes the token to the rules of the current insertion mode. All of it works on the
// shared TreeBuilder: its token, the characters still to handle and the stack of open elements.
// The name functions search constant tables whose sort order is checked when the code is built.
struct NamePair {
    std::string_view lower, spelled;
};

// the SVG element names with capitals, by their lowercase form (sorted)
constexpr NamePair kSvgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// the SVG attribute names with capitals (sorted)
constexpr NamePair kSvgAttrNames[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

// Runs at compile time. The comparison is strict, so a duplicate key fails the check just as a
// misplaced one does; either would break the binary search in FindSpelling.
template <size_t N>
constexpr bool SortedPairs(const NamePair (&pairs)[N]) {
    for (size_t i = 1; i < N; i++)
        if (!(pairs[i - 1].lower < pairs[i].lower)) return false;
    return true;
}
static_assert(SortedPairs(kSvgTagNames) && SortedPairs(kSvgAttrNames), "the name tables are searched: keep them sorted");

// Gives an empty view when the name has no entry. The key must already be lowercase: "viewbox"
// finds "viewBox", but "viewBox" finds nothing.
template <size_t N>
std::string_view FindSpelling(const NamePair (&pairs)[N], std::string_view lower) {
    const NamePair *it = std::lower_bound(std::begin(pairs), std::end(pairs), lower,
                                          [](const NamePair &p, std::string_view s) { return p.lower < s; });
    // lower_bound stops at the first key not less than the one sought, so equality still has to be
    // tested: "path" lands on "radialgradient" in the tag table and must give no spelling.
    return it != std::end(pairs) && it->lower == lower ? it->spelled : std::string_view();
}

// "adjust foreign attributes": the names that go into the xlink, xml and xmlns namespaces
struct ForeignAttr {
    // `name` is matched against the whole name in the token; `local` is what the tree stores, with
    // the prefix carried by `ns` instead.
    std::string_view name, local;
    AttrNamespace ns;
};
// Searched from start to end, so this table needs no order.
constexpr ForeignAttr kForeignAttrs[] = {
    {"xlink:actuate", "actuate", AttrNamespace::XLink}, {"xlink:arcrole", "arcrole", AttrNamespace::XLink},
    {"xlink:href", "href", AttrNamespace::XLink},       {"xlink:role", "role", AttrNamespace::XLink},
    {"xlink:show", "show", AttrNamespace::XLink},       {"xlink:title", "title", AttrNamespace::XLink},
    {"xlink:type", "type", AttrNamespace::XLink},       {"xml:lang", "lang", AttrNamespace::XML},
    {"xml:space", "space", AttrNamespace::XML},         {"xmlns", "xmlns", AttrNamespace::XMLNS},
    {"xmlns:xlink", "xlink", AttrNamespace::XMLNS},
};

// the start tags that end foreign content (a font only with color, face or size)
bool BreaksOut(const TreeBuilder *tb) {
    // Looks at the tag alone, not at the token's kind, so it is meant to be asked about start tags
    // only.
    switch (tb->tokenTag) {
    case Tag::B: case Tag::Big: case Tag::Blockquote: case Tag::Body: case Tag::Br: case Tag::Center: case Tag::Code:
    case Tag::Dd: case Tag::Div: case Tag::Dl: case Tag::Dt: case Tag::Em: case Tag::Embed: case Tag::H1: case Tag::H2:
    case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6: case Tag::Head: case Tag::Hr: case Tag::I: case Tag::Img:
    case Tag::Li: case Tag::Listing: case Tag::Menu: case Tag::Meta: case Tag::Nobr: case Tag::Ol: case Tag::P:
    case Tag::Pre: case Tag::Ruby: case Tag::S: case Tag::Small: case Tag::Span: case Tag::Strong: case Tag::Strike:
    case Tag::Sub: case Tag::Sup: case Tag::Table: case Tag::Tt: case Tag::U: case Tag::Ul: case Tag::Var:
        return true;
    // The attribute's presence decides, not its value: <font color=""> leaves foreign content,
    // while a plain <font> becomes a foreign element.
    case Tag::Font: return TokenAttr(tb, "color") || TokenAttr(tb, "face") || TokenAttr(tb, "size");
    default: return false;
    }
}

// pop until the current node is an HTML element or an integration point, then the token
// goes to the insertion mode's rules
bool LeaveForeignContent(TreeBuilder *tb) {
    // Read before anything is popped, so that the error names the element the tag was found in, as
    // in "div g". The stack must not be empty here.
    Node *in = CurrentNode(tb);
    Error(tb, TreeError::HtmlInForeignContent, tb->token->name + " " + std::string(in->name));
    // With html, body, svg, g open, a <div> pops g and svg and stops at body. An integration point
    // stops the loop too, since HTML content may stand inside it.
    while (Node *n = CurrentNode(tb)) {
        if (n->ns == Namespace::HTML || IsMathTextIntegrationPoint(n) || IsHtmlIntegrationPoint(n)) break;
        PopElement(tb);
    }
    // The result is handed on, so a request to handle the token again still reaches the caller.
    return UseRulesOf(tb, tb->mode);
}

} // namespace

// An empty result is no failure: it means the name has no spelling with capitals, as with
// "circle".
std::string_view AdjustSvgTagName(std::string_view lower) { return FindSpelling(kSvgTagNames, lower); }

// Reads the attributes from tb->token, so it must run while the token that e is made for is still
// the current one.
void AdjustAttributes(TreeBuilder *tb, Node *e, Namespace ns) {
    const Token *t = tb->token;
    ReserveAttrs(tb->doc, e, t->attrCount);
    for (uint32_t i = 0; i < t->attrCount; i++) {
        const Attribute &a = t->attrs[i];
        std::string_view name = a.name; // the token's, until a table gives a spelling of its own
        AttrNamespace attrNs = AttrNamespace::None;
        if (ns == Namespace::MathML && name == "definitionurl") name = "definitionURL";
        if (ns == Namespace::SVG) {
            std::string_view spelled = FindSpelling(kSvgAttrNames, name);
            // No entry means the name is right in lowercase, so the token's own is kept.
            if (!spelled.empty()) name = spelled;
        }
        // Applies to SVG and MathML alike: "xlink:href" is stored as "href" in the XLink
        // namespace. No SVG spelling above collides with these names, so the order of the two
        // lookups does not matter.
        if (ns != Namespace::HTML) {
            for (const ForeignAttr &f : kForeignAttrs) {
                if (f.name == name) {
                    name = f.local;
                    attrNs = f.ns;
                    break;
                }
            }
        }
        // Compares addresses, not text. A name still pointing at the token's bytes has to be kept
        // for the tree, while one from a table is a literal that lives as long as the program.
        // "xmlns" shows the difference: its table entry has the same text but needs no keeping.
        if (name.data() == a.name.data()) name = Kept(tb, a.name, a.namePos);
        AddAttrKept(tb->doc, e, name, Kept(tb, a.value, a.valuePos), attrNs);
    }
}

// 13.2.6.5 the rules for parsing tokens in foreign content
bool ForeignContent(TreeBuilder *tb) {
    // Only the paths that go through UseRulesOf can return true; whatever is handled here is
    // finished with.
    const Token &t = *tb->token;
    switch (t.kind) {
    case TokenKind::Characters: {
        std::string_view chars = tb->chars;
        // Declared outside the block below because `chars` may become a view of it, and that view
        // is used after the block ends.
        std::string replaced;
        if (chars.find('\0') != std::string_view::npos) {
            // One error for the run, however many NULs it holds.
            Error(tb, TreeError::UnexpectedNullCharacter);
            for (char c : chars) {
                // One byte becomes three, so the text may grow and cannot be changed in place. "In
                // body" drops a NUL instead.
                if (c == '\0') replaced.append("\xEF\xBF\xBD"); // U+FFFD
                else replaced.push_back(c);
            }
            chars = replaced;
        }
        InsertCharacters(tb, chars);
        // Scans the original characters, not the replaced ones: the bytes of U+FFFD would count as
        // text and clear the flag.
        for (char c : tb->chars) { // a NUL (now U+FFFD) leaves the flag as it is
            if (!IsSpace(c) && c != '\0') {
                tb->framesetOk = false;
                break;
            }
        }
        // The whole run has been inserted, so nothing may be left over to be handled a second
        // time.
        tb->chars = {};
        return false;
    }
    case TokenKind::Comment: InsertComment(tb); return false;
    case TokenKind::Doctype: Error(tb, TreeError::UnexpectedDoctype); return false;
    case TokenKind::StartTag: {
        if (BreaksOut(tb)) return LeaveForeignContent(tb);
        // The element takes the namespace it stands in, so the same tag name gives an SVG element
        // within svg and a MathML one within math.
        Namespace ns = AdjustedCurrentNode(tb)->ns;
        InsertForeignElement(tb, ns);
        // "/>" really closes an element here, unlike on an HTML element such as div. Without the
        // pop, whatever follows <circle/> would become its child.
        if (t.selfClosing) {
            PopElement(tb); // an SVG script's end: no script runs
            tb->selfClosingAcknowledged = true;
        }
        return false;
    }
    case TokenKind::EndTag: {
        if (tb->tokenTag == Tag::Br || tb->tokenTag == Tag::P) return LeaveForeignContent(tb);
        Node *cur = CurrentNode(tb);
        if (tb->tokenTag == Tag::Script && cur->Is(Namespace::SVG, Tag::Script)) {
            PopElement(tb);
            return false;
        }
        // Node names may have regained capitals while the token's are lowercase, so only the
        // node's side is folded: "foreignObject" matches </foreignobject>. The size test comes
        // first and keeps the indexing in range.
        auto sameName = [&](const Node *n) {
            if (n->name.size() != t.name.size()) return false;
            for (size_t i = 0; i < t.name.size(); i++) {
                char c = n->name[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (c != t.name[i]) return false;
            }
            return true;
        };
        // Only reports; the search below goes on and may still find the element further down.
        if (!sameName(cur)) Error(tb, TreeError::MissingEndTagBeforeEndTag, std::string(cur->name) + " " + t.name);
        // With html, body, svg, g open, </svg> misses g, matches svg and pops both. </div> matches
        // neither, finds body below svg and goes to the insertion mode's rules.
        for (size_t i = tb->openElements.size(); i-- > 0;) {
            Node *node = tb->openElements[i];
            // Must stay ahead of the match, so that the root is never popped, and ahead of the `i
            // - 1` below, which would wrap at zero.
            if (i == 0) return false; // the root element: fragment case
            if (sameName(node)) {
                PopUntilNode(tb, node);
                return false;
            }
            // Looks one node down before stepping there, so HTML elements below the foreign ones
            // are matched by the insertion mode and not by name here.
            if (tb->openElements[i - 1]->ns == Namespace::HTML) return UseRulesOf(tb, tb->mode);
        }
        return false;
    }
    case TokenKind::EndOfFile: break; // the dispatcher sends it to the insertion mode
    }
    return false;
}

} // namespace html5
