// html5/prescan.cpp - the byte-order mark, the prescan for a meta element's charset and
// the Encoding Standard's labels (see prescan.h).
//
// The prescan walks the bytes with one position, as the standard's steps do. Wherever a
// step needs the byte at the position and the bytes looked at have ended, the prescan
// ends without an answer: a meta element, comment or tag cut off by the 1024-byte limit
// declares nothing, even when the part seen would have been enough.
#include "html5/prescan.h"

#include "html5/tree.h"

#include <algorithm>
#include <string>
#include <vector>

namespace html5 {

namespace {

struct Label {
    std::string_view label;
    std::string_view encoding;
};

constexpr Label Labels[] = {
#include "html5/encoding_labels.inc"
};

constexpr bool LabelsSorted()
{
    for (size_t i = 1; i < std::size(Labels); ++i)
        if (!(Labels[i - 1].label < Labels[i].label))
            return false;
    return true;
}
static_assert(LabelsSorted(), "encoding_labels.inc must stay sorted by label for the binary search");

constexpr size_t LongestLabel = 19; // "cseucpkdfmtjapanese"

bool Space(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 0x20) : c; }

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower((unsigned char)a[i]) != Lower((unsigned char)b[i]))
            return false;
    return true;
}

// What "change the encoding" makes of a declared encoding.
std::string_view Substituted(std::string_view encoding)
{
    if (encoding == "UTF-16BE" || encoding == "UTF-16LE")
        return "UTF-8";
    if (encoding == "x-user-defined")
        return "windows-1252";
    return encoding;
}

// "get an attribute" answers one of these.
enum class Got { Attribute, None, End };

struct Attribute {
    std::string name;
    std::string value;
};

// A position in the bytes looked at.
struct Cursor {
    ByteSpan bytes;
    size_t pos = 0;

    bool AtEnd() const { return pos >= bytes.size(); }
    unsigned char Byte() const { return bytes[pos]; }
    // True when the bytes at the position are these, letters in any case when `nocase`.
    bool StartsWith(std::string_view s, bool nocase) const
    {
        if (bytes.size() - pos < s.size())
            return false;
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char b = bytes[pos + i];
            if ((nocase ? Lower(b) : b) != (unsigned char)s[i])
                return false;
        }
        return true;
    }
};

// "Get an attribute". Both name and value come out with A-Z lowered. End: the bytes ended
// before the attribute did.
Got GetAttribute(Cursor &c, Attribute *a)
{
    a->name.clear();
    a->value.clear();
    // Leading white space and slashes.
    while (!c.AtEnd() && (Space(c.Byte()) || c.Byte() == '/'))
        ++c.pos;
    if (c.AtEnd())
        return Got::End;
    if (c.Byte() == '>')
        return Got::None;
    // The name. An '=' that would start it is part of it.
    for (;;) {
        if (c.AtEnd())
            return Got::End;
        unsigned char b = c.Byte();
        if (b == '=' && !a->name.empty()) {
            ++c.pos;
            break; // to the value
        }
        if (Space(b)) {
            // Spaces: the name may still be followed by '='.
            while (!c.AtEnd() && Space(c.Byte()))
                ++c.pos;
            if (c.AtEnd())
                return Got::End;
            if (c.Byte() != '=')
                return Got::Attribute; // no value
            ++c.pos;
            break;
        }
        if (b == '/' || b == '>')
            return Got::Attribute;
        a->name.push_back((char)Lower(b));
        ++c.pos;
    }
    // Value.
    while (!c.AtEnd() && Space(c.Byte()))
        ++c.pos;
    if (c.AtEnd())
        return Got::End;
    unsigned char b = c.Byte();
    if (b == '"' || b == '\'') {
        for (++c.pos;; ++c.pos) {
            if (c.AtEnd())
                return Got::End;
            if (c.Byte() == b) {
                ++c.pos;
                return Got::Attribute;
            }
            a->value.push_back((char)Lower(c.Byte()));
        }
    }
    if (b == '>')
        return Got::Attribute; // an empty value, the '>' ends the tag
    a->value.push_back((char)Lower(b));
    for (++c.pos;; ++c.pos) {
        if (c.AtEnd())
            return Got::End;
        b = c.Byte();
        if (Space(b) || b == '>')
            return Got::Attribute;
        a->value.push_back((char)Lower(b));
    }
}

// What a meta element declares, the prescan's steps from "attributes" to "processing".
// Answers End when the bytes end inside the element, with *encoding empty when it
// declares nothing that counts.
Got MetaDeclaration(Cursor &c, std::string_view *encoding)
{
    std::vector<std::string> seen;
    bool gotPragma = false;
    enum { NeedNull, NeedFalse, NeedTrue } needPragma = NeedNull;
    bool charsetNull = true; // charset failing to name an encoding is not null
    std::string_view charset;
    Attribute a;
    for (;;) {
        Got got = GetAttribute(c, &a);
        if (got == Got::End)
            return Got::End;
        if (got == Got::None)
            break;
        if (std::find(seen.begin(), seen.end(), a.name) != seen.end())
            continue;
        seen.push_back(a.name);
        if (a.name == "http-equiv") {
            if (a.value == "content-type")
                gotPragma = true;
        } else if (a.name == "content") {
            std::string_view found = EncodingFromContent(a.value);
            if (!found.empty() && charsetNull) {
                charset = found;
                charsetNull = false;
                needPragma = NeedTrue;
            }
        } else if (a.name == "charset") {
            charset = EncodingForLabel(a.value);
            charsetNull = false;
            needPragma = NeedFalse;
        }
    }
    *encoding = {};
    if (needPragma == NeedNull || (needPragma == NeedTrue && !gotPragma) || charset.empty())
        return Got::None;
    *encoding = Substituted(charset);
    return Got::Attribute;
}

// Moves the position to the first '>' at or after `from`, with `dashes` '-' bytes just
// before it; false when there is none.
bool SkipTo(Cursor &c, size_t from, int dashes)
{
    for (size_t i = from; i < c.bytes.size(); ++i)
        if (c.bytes[i] == '>' && (dashes == 0 || (c.bytes[i - 1] == '-' && c.bytes[i - 2] == '-'))) {
            c.pos = i;
            return true;
        }
    return false;
}

// The encoding one HTML meta element declares, as the "in head" insertion mode reads it.
std::string_view MetaElementEncoding(const Node *meta)
{
    if (const Attr *charset = meta->FindAttr("charset")) {
        std::string_view e = EncodingForLabel(charset->value);
        if (!e.empty())
            return e;
    }
    const Attr *equiv = meta->FindAttr("http-equiv");
    const Attr *content = meta->FindAttr("content");
    if (equiv && content && SameLetters(equiv->value, "content-type"))
        return EncodingFromContent(content->value);
    return {};
}

bool Letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

} // namespace

std::string_view EncodingForLabel(std::string_view label)
{
    size_t start = 0, end = label.size();
    while (start < end && Space((unsigned char)label[start]))
        ++start;
    while (end > start && Space((unsigned char)label[end - 1]))
        --end;
    if (end - start == 0 || end - start > LongestLabel)
        return {};
    char lowered[LongestLabel];
    for (size_t i = start; i < end; ++i)
        lowered[i - start] = (char)Lower((unsigned char)label[i]);
    std::string_view key(lowered, end - start);
    const Label *it = std::lower_bound(std::begin(Labels), std::end(Labels), key,
                                       [](const Label &l, std::string_view k) { return l.label < k; });
    return it != std::end(Labels) && it->label == key ? it->encoding : std::string_view{};
}

std::string_view SniffBom(ByteSpan bytes, size_t *length)
{
    size_t n = 0;
    std::string_view name;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        n = 3, name = "UTF-8";
    else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        n = 2, name = "UTF-16BE";
    else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        n = 2, name = "UTF-16LE";
    if (length)
        *length = n;
    return name;
}

std::string_view EncodingFromContent(std::string_view s)
{
    size_t pos = 0;
    for (;;) {
        // Loop: the next "charset", in any case.
        size_t at = std::string_view::npos;
        for (size_t i = pos; i + 7 <= s.size(); ++i) {
            size_t k = 0;
            while (k < 7 && Lower((unsigned char)s[i + k]) == (unsigned char)"charset"[k])
                ++k;
            if (k == 7) {
                at = i;
                break;
            }
        }
        if (at == std::string_view::npos)
            return {};
        size_t i = at + 7;
        while (i < s.size() && Space((unsigned char)s[i]))
            ++i;
        if (i >= s.size() || s[i] != '=') {
            pos = i; // just before the character that is not '='
            continue;
        }
        ++i;
        while (i < s.size() && Space((unsigned char)s[i]))
            ++i;
        if (i >= s.size())
            return {};
        char q = s[i];
        if (q == '"' || q == '\'') {
            size_t close = s.find(q, i + 1);
            if (close == std::string_view::npos)
                return {}; // an unmatched quote
            return EncodingForLabel(s.substr(i + 1, close - i - 1));
        }
        size_t end = i;
        while (end < s.size() && !Space((unsigned char)s[end]) && s[end] != ';')
            ++end;
        return EncodingForLabel(s.substr(i, end - i));
    }
}

Prescanned PrescanEncoding(ByteSpan bytes)
{
    Cursor c{bytes.first(std::min(bytes.size(), PrescanLength))};
    Attribute a;
    for (; !c.AtEnd(); ++c.pos) { // "next byte"
        if (c.Byte() != '<')
            continue;
        size_t open = c.pos;
        if (c.StartsWith("<!--", false)) {
            // The '>' of a "-->", whose dashes may be those of "<!--" itself.
            if (!SkipTo(c, open + 4, 2))
                break;
        } else if (c.StartsWith("<meta", true) && c.bytes.size() - open > 5 &&
                   (Space(c.bytes[open + 5]) || c.bytes[open + 5] == '/')) {
            c.pos = open + 5;
            std::string_view encoding;
            Got got = MetaDeclaration(c, &encoding);
            if (got == Got::End)
                break;
            if (got == Got::Attribute)
                return {encoding, open};
        } else if (c.bytes.size() - open > 1 &&
                   (Letter(c.bytes[open + 1]) ||
                    (c.bytes[open + 1] == '/' && c.bytes.size() - open > 2 && Letter(c.bytes[open + 2])))) {
            // Any other tag: its name, then its attributes, stepped over.
            while (!c.AtEnd() && !Space(c.Byte()) && c.Byte() != '>')
                ++c.pos;
            Got got;
            while ((got = GetAttribute(c, &a)) == Got::Attribute) {
            }
            if (got == Got::End)
                break;
        } else if (c.StartsWith("<!", false) || c.StartsWith("</", false) || c.StartsWith("<?", false)) {
            if (!SkipTo(c, open + 2, 0))
                break;
        }
    }
    return {};
}

Determined DetermineEncoding(ByteSpan bytes)
{
    Determined d;
    d.encoding = SniffBom(bytes, &d.bomLength);
    if (!d.encoding.empty()) {
        d.from = Determined::From::Bom;
        return d;
    }
    Prescanned p = PrescanEncoding(bytes);
    if (!p.encoding.empty()) {
        d.from = Determined::From::Meta;
        d.encoding = p.encoding;
        d.at = p.at;
    }
    return d;
}

std::string_view EncodingDeclaredInTree(const Node *root, const Node **meta)
{
    if (meta)
        *meta = nullptr;
    // Where to go on in the enclosing tree once a template's contents are walked.
    std::vector<std::pair<const Node *, const Node *>> outer;
    const Node *top = root, *n = root;
    while (n) {
        if (n->IsHtml(Tag::Meta)) {
            std::string_view e = MetaElementEncoding(n);
            if (!e.empty()) {
                if (meta)
                    *meta = n;
                return Substituted(e);
            }
        }
        const Node *contents = n->IsHtml(Tag::Template) ? n->element.templateContents : nullptr;
        if (contents && contents->firstChild) {
            outer.emplace_back(n, top);
            top = contents;
            n = contents->firstChild;
            continue;
        }
        n = NextInTree(n, top);
        while (!n && !outer.empty()) {
            auto [host, hostTop] = outer.back();
            outer.pop_back();
            top = hostTop;
            n = NextInTree(host, top);
        }
    }
    return {};
}

} // namespace html5
