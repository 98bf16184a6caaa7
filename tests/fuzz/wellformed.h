// A small checker of XML well-formedness for the fuzz targets: the document rules of XML
// 1.0 (one root element, tags that nest and match, attribute values quoted and free of
// "<", each attribute once, references that are well formed and name characters XML
// allows, comments without "--", CDATA sections and processing instructions closed,
// nothing but white space, comments and instructions around the root) and the names of
// XML with namespaces (a local name, or a prefix and a local name joined by one colon).
// The sections of a server template (ASP's "<% %>", JSTE's "<# #>", PHP's "<?php ?>"),
// which zelno copies as they are for the server to fill in, are skipped where they stand:
// in content and in tags, and an attribute value that starts with one (written as it is).
// What it leaves to a real reader: prefixes bound to namespaces, a DOCTYPE's internal
// subset (zelno writes it as it was read; it is taken to end at the first "]" that a ">"
// follows), and which named entities a DTD declares (any name is taken once there is a
// DOCTYPE; without one only the five of XML).
//
// The text is UTF-8 (a byte-order mark is skipped) unless an XML declaration names another
// encoding, whose bytes past ASCII are then taken as they come. With `roots` other than 1,
// the text may hold any number of elements at the top level (zelno's XML output of an
// input with several, or none). Answers "" for a well-formed text, else what is wrong and
// where.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fuzz {

class WellFormed {
public:
    WellFormed(std::string_view text, bool oneRoot) : s(text), oneRoot(oneRoot) {}
    int roots = 0; // the elements at the top level that were read

    std::string Check()
    {
        if (s.substr(0, 3) == "\xEF\xBB\xBF")
            p = 3;
        utf8 = DeclaredUtf8();
        bool ok = Prolog();
        while (ok && (oneRoot || IsStartTag())) {
            ok = Element() && Misc();
            ++roots;
            if (oneRoot)
                break;
        }
        if (ok && p != s.size())
            ok = Fail(oneRoot ? "text after the root element" : "text outside the elements");
        if (!ok)
            return error.empty() ? "not well-formed at byte " + std::to_string(p) : error;
        return "";
    }

private:
    std::string_view s;
    size_t p = 0;
    bool utf8 = true;
    bool oneRoot;
    bool doctype = false;
    std::string error;

    bool IsStartTag() const
    {
        return At("<") && !At("</") && !At("<!") && !At("<?") && !At("<%") && !At("<#");
    }

    // Past a server section at p, if one starts there.
    bool ServerSection()
    {
        for (const char *const *open : {ServerOpen, ServerOpen + 2, ServerOpen + 4})
            if (At(open[0])) {
                size_t close = s.find(open[1], p + strlen(open[0]));
                p = close == std::string_view::npos ? s.size() : close + strlen(open[1]);
                return true;
            }
        return false;
    }
    static constexpr const char *ServerOpen[6] = {"<%", "%>", "<#", "#>", "<?php", "?>"};

    bool Fail(const std::string &what)
    {
        if (error.empty())
            error = what + " at byte " + std::to_string(p);
        return false;
    }

    bool At(std::string_view w) const { return s.compare(p, w.size(), w) == 0; }
    bool End() const { return p >= s.size(); }

    // The character at p and its length in bytes (0: not a character of the text).
    uint32_t Peek(size_t *len) const
    {
        unsigned char b = (unsigned char)s[p];
        if (b < 0x80 || !utf8) {
            *len = 1;
            return b < 0x80 ? b : 0xC0; // a byte of another encoding: taken as a letter
        }
        size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
        if (n == 0 || p + n > s.size()) {
            *len = 0;
            return 0;
        }
        uint32_t c = b & (0xFFu >> (n + 1));
        for (size_t i = 1; i < n; ++i) {
            unsigned char t = (unsigned char)s[p + i];
            if ((t & 0xC0) != 0x80) {
                *len = 0;
                return 0;
            }
            c = (c << 6) | (t & 0x3F);
        }
        static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            *len = 0;
            return 0;
        }
        *len = n;
        return c;
    }

    static bool IsChar(uint32_t c)
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    }

    // Takes one character of the text; false (with the fault) for a byte that is none.
    bool Take(uint32_t *out = nullptr)
    {
        size_t len;
        uint32_t c = Peek(&len);
        if (len == 0)
            return Fail("a byte that is not UTF-8");
        if (!IsChar(c))
            return Fail("a character XML does not allow");
        p += len;
        if (out)
            *out = c;
        return true;
    }

    static bool NameStart(uint32_t c)
    {
        return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
               (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
               (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
               (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
               (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0xEFFFF);
    }
    static bool NameChar(uint32_t c)
    {
        return NameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
               (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
    }

    bool Name(std::string *name)
    {
        size_t start = p, len;
        uint32_t c = End() ? 0 : Peek(&len);
        if (End() || len == 0 || !NameStart(c))
            return Fail("a name expected");
        p += len;
        while (!End() && (c = Peek(&len), len != 0) && NameChar(c))
            p += len;
        *name = std::string(s.substr(start, p - start));
        return true;
    }

    // A name of XML with namespaces.
    bool Qualified(const std::string &name)
    {
        size_t colon = name.find(':');
        if (colon == std::string::npos)
            return true;
        if (colon == 0 || colon + 1 == name.size() || name.find(':', colon + 1) != std::string::npos)
            return Fail("\"" + name + "\" is not a qualified name");
        unsigned char after = (unsigned char)name[colon + 1];
        if (after == '-' || after == '.' || (after >= '0' && after <= '9'))
            return Fail("\"" + name + "\" is not a qualified name");
        return true;
    }

    bool Space()
    {
        size_t start = p;
        while (!End() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r'))
            ++p;
        return p > start;
    }

    bool DeclaredUtf8()
    {
        if (!At("<?xml") || p + 5 >= s.size() || !(s[p + 5] == ' ' || s[p + 5] == '\t' ||
                                                     s[p + 5] == '\r' || s[p + 5] == '\n'))
            return true;
        size_t end = s.find("?>", p);
        std::string_view decl = s.substr(p, end == std::string_view::npos ? 0 : end - p);
        size_t at = decl.find("encoding");
        if (at == std::string_view::npos)
            return true;
        size_t q = decl.find_first_of("\"'", at);
        if (q == std::string_view::npos)
            return true;
        size_t close = decl.find(decl[q], q + 1);
        std::string name(decl.substr(q + 1, close == std::string_view::npos ? 0 : close - q - 1));
        for (char &c : name)
            c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
    }

    // Up to and past `close`, every character one XML allows.
    bool Until(std::string_view close, const char *what)
    {
        while (!At(close)) {
            if (End())
                return Fail(std::string(what) + " not closed");
            if (!Take())
                return false;
        }
        p += close.size();
        return true;
    }

    bool Comment()
    {
        p += 4; // "<!--"
        for (;;) {
            if (End())
                return Fail("a comment not closed");
            if (At("--")) {
                if (At("-->")) {
                    p += 3;
                    return true;
                }
                return Fail("\"--\" inside a comment");
            }
            if (!Take())
                return false;
        }
    }

    bool Instruction()
    {
        p += 2; // "<?"
        std::string target;
        if (!Name(&target))
            return false;
        std::string lower = target;
        for (char &c : lower)
            c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower == "xml")
            return Fail("an XML declaration that does not start the document");
        if (target.find(':') != std::string::npos)
            return Fail("a colon in an instruction's target");
        if (At("?>")) {
            p += 2;
            return true;
        }
        if (!Space())
            return Fail("no space after an instruction's target");
        return Until("?>", "an instruction");
    }

    bool Quoted(const char *what)
    {
        if (End() || (s[p] != '"' && s[p] != '\''))
            return Fail(std::string(what) + " not quoted");
        char q = s[p++];
        while (End() || s[p] != q) {
            if (End())
                return Fail(std::string(what) + " not closed");
            if (!Take())
                return false;
        }
        ++p;
        return true;
    }

    // Past an internal subset's "]" and the DOCTYPE's ">" after it, from the "[".
    bool SkipSubset()
    {
        for (size_t close = s.find(']', p); close != std::string_view::npos; close = s.find(']', close + 1)) {
            size_t q = close + 1;
            while (q < s.size() && (s[q] == ' ' || s[q] == '\t' || s[q] == '\r' || s[q] == '\n'))
                ++q;
            if (q < s.size() && s[q] == '>') {
                p = q + 1;
                doctype = true;
                return true;
            }
        }
        return Fail("an internal subset not closed");
    }

    bool Doctype()
    {
        p += 9; // "<!DOCTYPE"
        std::string name;
        if (!Space() || !Name(&name) || !Qualified(name))
            return Fail("a DOCTYPE without its name");
        Space();
        if (At("SYSTEM")) {
            p += 6;
            if (!Space())
                return Fail("no space after SYSTEM");
            if (!Quoted("a system literal"))
                return false;
        } else if (At("PUBLIC")) {
            p += 6;
            if (!Space())
                return Fail("no space after PUBLIC");
            size_t start = p;
            if (!Quoted("a public identifier"))
                return false;
            for (size_t i = start + 1; i + 1 < p; ++i) {
                unsigned char c = (unsigned char)s[i];
                bool ok = c == ' ' || c == '\r' || c == '\n' || (c >= 'a' && c <= 'z') ||
                          (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          strchr("-'()+,./:=?;!*#@$_%", c) != nullptr;
                if (!ok || (c == '\'' && s[start] == '\''))
                    return Fail("a character a public identifier cannot hold");
            }
            if (!Space())
                return Fail("a public identifier without its system literal");
            if (!Quoted("a system literal"))
                return false;
        }
        Space();
        if (At("["))
            return SkipSubset();
        if (!At(">"))
            return Fail("a DOCTYPE not closed");
        ++p;
        doctype = true;
        return true;
    }

    // White space, comments and instructions, before and after the root element.
    bool Misc()
    {
        for (;;) {
            Space();
            if (At("<!--")) {
                if (!Comment())
                    return false;
            } else if (ServerSection()) {
            } else if (At("<?")) {
                if (!Instruction())
                    return false;
            } else {
                return true;
            }
        }
    }

    // The XML declaration after "<?xml": version, then encoding and standalone if given.
    bool Declaration()
    {
        auto bad = [&](const std::string &what) {
            Fail(what);
            return -1;
        };
        // 1 when the pseudo-attribute stands here and is right, 0 when absent, -1 if wrong.
        auto pseudo = [&](const char *name, bool first) -> int {
            size_t at = p;
            bool spaced = Space();
            if (!At(name)) {
                p = at;
                return 0;
            }
            if (!spaced)
                return bad(std::string("no space before ") + name);
            p += strlen(name);
            Space();
            if (!At("="))
                return bad(std::string(name) + " without a value");
            ++p;
            Space();
            size_t start = p + 1;
            if (!Quoted(name))
                return -1;
            std::string_view value = s.substr(start, p - 1 - start);
            bool ok = true;
            if (first)
                ok = value.size() >= 3 && value.substr(0, 2) == "1." &&
                     value.find_first_not_of("0123456789", 2) == std::string_view::npos;
            else if (strcmp(name, "standalone") == 0)
                ok = value == "yes" || value == "no";
            else
                ok = !value.empty() && isalpha((unsigned char)value[0]) &&
                     value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789._-") == std::string_view::npos;
            return ok ? 1 : bad(std::string("a bad ") + name + " in the XML declaration");
        };
        if (pseudo("version", true) != 1)
            return Fail("an XML declaration without its version");
        if (pseudo("encoding", false) < 0 || pseudo("standalone", false) < 0)
            return false;
        Space();
        if (!At("?>"))
            return Fail("an XML declaration not closed as XML has it");
        p += 2;
        return true;
    }

    bool Prolog()
    {
        if (At("<?xml") && p + 5 < s.size() &&
            (s[p + 5] == ' ' || s[p + 5] == '\t' || s[p + 5] == '\r' || s[p + 5] == '\n' ||
             s.compare(p + 5, 2, "?>") == 0)) {
            p += 5;
            if (!Declaration())
                return false;
        }
        if (!Misc())
            return false;
        if (At("<!DOCTYPE")) {
            if (!Doctype() || !Misc())
                return false;
        }
        if (oneRoot && !IsStartTag())
            return Fail("no root element");
        return true;
    }

    bool Reference()
    {
        ++p; // "&"
        if (At("#")) {
            ++p;
            bool hex = At("x");
            if (hex)
                ++p;
            uint64_t code = 0;
            size_t digits = 0;
            while (!End() && s[p] != ';') {
                char c = s[p];
                int v = c >= '0' && c <= '9'             ? c - '0'
                        : hex && c >= 'a' && c <= 'f'    ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F'    ? c - 'A' + 10
                                                         : -1;
                if (v < 0)
                    return Fail("a character reference with a wrong digit");
                code = code * (hex ? 16 : 10) + (uint64_t)v;
                if (code > 0x10FFFF)
                    code = 0x110000;
                ++digits;
                ++p;
            }
            if (End() || digits == 0)
                return Fail("a character reference not closed");
            ++p;
            if (!IsChar((uint32_t)code))
                return Fail("a reference to a character XML does not allow");
            return true;
        }
        std::string name;
        if (!Name(&name))
            return Fail("a \"&\" that starts no reference");
        if (!At(";"))
            return Fail("a reference without its \";\"");
        ++p;
        static const char *const predefined[] = {"lt", "gt", "amp", "apos", "quot"};
        for (const char *n : predefined)
            if (name == n)
                return true;
        if (!doctype)
            return Fail("a reference to entity \"" + name + "\" that nothing declares");
        return true;
    }

    bool Attributes(bool *empty)
    {
        std::unordered_set<std::string> seen;
        for (;;) {
            bool spaced = Space();
            if (At("/>")) {
                p += 2;
                *empty = true;
                return true;
            }
            if (At(">")) {
                ++p;
                *empty = false;
                return true;
            }
            if (ServerSection() || (At("<?") && (p += 2, Until("?>", "a section"))))
                continue; // (a "<?" in a tag is a PHP section too)
            if (!spaced)
                return Fail("no space before an attribute");
            std::string name;
            if (!Name(&name) || !Qualified(name))
                return false;
            if (!seen.insert(name).second)
                return Fail("attribute \"" + name + "\" repeated");
            Space();
            if (!At("="))
                return Fail("attribute \"" + name + "\" without a value");
            ++p;
            Space();
            if (End() || (s[p] != '"' && s[p] != '\''))
                return Fail("attribute \"" + name + "\" not quoted");
            char q = s[p++];
            if (At("<%") || At("<@") || At("<?php")) {
                // A server script, written as it is up to the value's end.
                size_t end = s.find(q, p);
                if (end == std::string_view::npos)
                    return Fail("an attribute value not closed");
                p = end + 1;
                continue;
            }
            for (;;) {
                if (End())
                    return Fail("an attribute value not closed");
                if (s[p] == q) {
                    ++p;
                    break;
                }
                if (s[p] == '<')
                    return Fail("\"<\" in an attribute value");
                if (s[p] == '&') {
                    if (!Reference())
                        return false;
                } else if (!Take()) {
                    return false;
                }
            }
        }
    }

    // The root element and everything in it, without recursion: the open names are kept.
    bool Element()
    {
        std::vector<std::string> open;
        do {
            if (At("</")) {
                p += 2;
                std::string name;
                if (!Name(&name))
                    return false;
                Space();
                if (!At(">"))
                    return Fail("an end tag not closed");
                ++p;
                if (open.empty() || open.back() != name)
                    return Fail("</" + name + "> does not match its start tag");
                open.pop_back();
            } else if (At("<!--")) {
                if (!Comment())
                    return false;
            } else if (At("<![CDATA[")) {
                p += 9;
                if (!Until("]]>", "a CDATA section"))
                    return false;
            } else if (ServerSection()) {
            } else if (At("<?")) {
                if (!Instruction())
                    return false;
            } else if (At("<")) {
                ++p;
                std::string name;
                bool empty;
                if (!Name(&name) || !Qualified(name) || !Attributes(&empty))
                    return false;
                if (!empty)
                    open.push_back(name);
            } else if (At("&")) {
                if (!Reference())
                    return false;
            } else if (At("]]>")) {
                return Fail("\"]]>\" in text");
            } else if (End()) {
                return Fail("<" + open.back() + "> not closed");
            } else if (!Take()) {
                return false;
            }
        } while (!open.empty());
        return true;
    }
};

inline std::string CheckWellFormed(std::string_view text, bool oneRoot = true)
{
    return WellFormed(text, oneRoot).Check();
}

// Whether the text is well-formed with no element at all (only declarations, comments
// and instructions).
inline bool WithoutElements(std::string_view text)
{
    WellFormed check(text, false);
    return check.Check().empty() && check.roots == 0;
}

} // namespace fuzz
