// prescan_test.cpp - what the encoding suite does not look at: labels in their odd forms,
// the byte-order mark, the 1024-byte limit, where the declaring meta stands, the meta
// rules the suite's pages never combine (a repeated attribute, charset against content,
// a label that names nothing followed by one that does), and which meta of a parsed tree
// declares the encoding.
#include "html5/prescan.h"
#include "html5/treebuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string_view Label(std::string_view s) { return html5::EncodingForLabel(s); }

html5::Prescanned Scan(std::string_view s)
{
    return html5::PrescanEncoding({(const unsigned char *)s.data(), s.size()});
}

TEST(Prescan, LabelsAreTrimmedAndMatchedInAnyCase)
{
    const struct {
        const char *label;
        const char *encoding; // "" for none
    } cases[] = {
        {"utf-8", "UTF-8"},
        {" \t\n\f\rUTF8\r\n", "UTF-8"},
        {"Latin1", "windows-1252"},
        {"US-ASCII", "windows-1252"},
        {"ISO_8859-1:1987", "windows-1252"},
        {"x-mac-roman", "macintosh"},
        {"866", "IBM866"},
        {"CsEucPkdFmtJapanese", "EUC-JP"}, // the longest label
        {"utf-16", "UTF-16LE"},            // only the prescan turns it into UTF-8
        {"x-user-defined", "x-user-defined"},
        {"iso-2022-kr", "replacement"},
        {"", ""},
        {"   ", ""},
        {"utf 8", ""},
        {"utf-8\v", ""},    // a vertical tab is not ASCII white space
        {"utf-8\xc2\xa0", ""}, // nor is a no-break space
        {"x-x-big5x", ""},
        {"cseucpkdfmtjapanesex", ""},
        {"\xc5\xbf" "jis", ""}, // a long s does not fold to "s"
    };
    for (const auto &c : cases)
        EXPECT_EQ(Label(c.label), c.encoding) << "label \"" << c.label << "\"";
}

TEST(Prescan, EveryEncodingNameIsOneOfItsLabels)
{
    const char *names[] = {"UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",  "ISO-8859-4",
                           "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",  "ISO-8859-8-I",
                           "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15", "ISO-8859-16",
                           "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874", "windows-1250",
                           "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
                           "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
                           "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP", "Shift_JIS",
                           "EUC-KR",       "replacement",  "UTF-16BE",     "UTF-16LE",    "x-user-defined"};
    for (const char *name : names)
        EXPECT_EQ(Label(name), name);
}

TEST(Prescan, ByteOrderMarks)
{
    const struct {
        std::string bytes;
        const char *encoding;
        size_t length;
    } cases[] = {
        {"\xef\xbb\xbf<p>", "UTF-8", 3}, {"\xfe\xff\0<", "UTF-16BE", 2}, {"\xff\xfe<\0", "UTF-16LE", 2},
        {"\xef\xbb", "", 0},             {"\xfe", "", 0},               {"", "", 0},
        {"<p>\xef\xbb\xbf", "", 0},
    };
    for (const auto &c : cases) {
        size_t length = 99;
        EXPECT_EQ(html5::SniffBom({(const unsigned char *)c.bytes.data(), c.bytes.size()}, &length), c.encoding);
        EXPECT_EQ(length, c.length);
    }
}

TEST(Prescan, OnlyTheFirst1024BytesCount)
{
    const std::string meta = "<meta charset=koi8-r>";
    // The meta's '>' as the 1024th byte, then as the 1025th.
    std::string fits = std::string(1024 - meta.size(), ' ') + meta;
    std::string cut = " " + fits;
    EXPECT_EQ(Scan(fits).encoding, "KOI8-R");
    EXPECT_EQ(Scan(fits).at, 1024 - meta.size());
    EXPECT_EQ(Scan(cut).encoding, "");
    // An unquoted value needs the byte after it: ending the bytes, it declares nothing.
    EXPECT_EQ(Scan("<meta charset=koi8-r").encoding, "");
    EXPECT_EQ(Scan("<meta charset=koi8-r ").encoding, "");
    EXPECT_EQ(Scan("<meta charset=\"koi8-r\"").encoding, "");
    EXPECT_EQ(Scan("<meta charset=\"koi8-r").encoding, "");
}

TEST(Prescan, WhereTheDeclaringMetaStands)
{
    html5::Prescanned p = Scan("<!-- <meta charset=utf-8> --><meta name=x><META CHARSET=KOI8-R>");
    EXPECT_EQ(p.encoding, "KOI8-R");
    EXPECT_EQ(p.at, 42u); // 29 bytes of comment, 13 of the first meta
}

TEST(Prescan, MetaRules)
{
    const struct {
        const char *page;
        const char *encoding;
    } cases[] = {
        // The standard's substitutions.
        {"<meta charset=utf-16be>", "UTF-8"},
        {"<meta charset=ucs-2>", "UTF-8"},
        {"<meta http-equiv=content-type content='text/html; charset=utf-16'>", "UTF-8"},
        {"<meta charset=x-user-defined>", "windows-1252"},
        // A label of no encoding: that meta declares nothing, a later one still may.
        {"<meta charset=bogus><meta charset=koi8-r>", "KOI8-R"},
        // ... and it is not null, so a content after it does not count.
        {"<meta charset=bogus http-equiv=content-type content='charset=koi8-r'>", ""},
        // A repeated attribute: the first counts.
        {"<meta charset=koi8-r charset=utf-8>", "KOI8-R"},
        {"<meta http-equiv=refresh http-equiv=content-type content='charset=koi8-r'>", ""},
        // charset wins over content, wherever it stands; content needs the pragma.
        {"<meta http-equiv=content-type content='charset=utf-8' charset=koi8-r>", "KOI8-R"},
        {"<meta content='charset=utf-8' http-equiv=Content-Type>", "UTF-8"},
        {"<meta content='charset=utf-8'>", ""},
        {"<meta http-equiv=content-type content='text/html'><meta charset=koi8-r>", "KOI8-R"},
        // A slash after "meta", none before it.
        {"<meta/charset=koi8-r>", "KOI8-R"},
        {"<meta\fcharset=koi8-r>", "KOI8-R"},
        {"<metacharset=koi8-r><meta charset=utf-8>", "UTF-8"},
        // "<!-->" is a whole comment; "-->" inside a comment only ends it at its '>'.
        {"<!--><meta charset=koi8-r>", "KOI8-R"},
        {"<!---><meta charset=koi8-r>", "KOI8-R"},
        {"<!-- -- ><meta charset=utf-8> --><meta charset=koi8-r>", "KOI8-R"},
        // Other markup is stepped over whole: attribute values, end tags, <!...>, <?...>.
        {"<a title='<meta charset=utf-8>'><meta charset=koi8-r>", "KOI8-R"},
        {"</meta charset=utf-8><meta charset=koi8-r>", "KOI8-R"},
        {"<!doctype html charset=utf-8><meta charset=koi8-r>", "KOI8-R"},
        {"<?xml version='1.0' encoding='utf-8'?><meta charset=koi8-r>", "KOI8-R"},
        {"</ <meta charset=utf-8><meta charset=koi8-r>", "KOI8-R"},
        // '<' then a byte that starts nothing: the meta after it is still seen.
        {"<<meta charset=koi8-r>", "KOI8-R"},
        {"< meta charset=utf-8>", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Scan(c.page).encoding, c.encoding) << c.page;
}

TEST(Prescan, EncodingInAContentValue)
{
    const struct {
        const char *content;
        const char *encoding;
    } cases[] = {
        {"text/html; charset=koi8-r", "KOI8-R"},
        {"text/html;charset = \t'koi8-r' ", "KOI8-R"},
        {"CHARSET=\"koi8-r\"", "KOI8-R"},
        {"charset=koi8-r;q=1", "KOI8-R"},
        {"charset=koi8-r utf-8", "KOI8-R"},
        {"charsetcharset=koi8-r", "KOI8-R"}, // a "charset" without '=' is passed over
        {"charset charset=koi8-r", "KOI8-R"},
        {"charset=\" koi8-r \"", "KOI8-R"}, // the label is trimmed
        {"charset=\"koi8-r", ""},           // an unmatched quote
        {"charset=", ""},
        {"charset= ", ""},
        {"charset=bogus", ""},
        {"text/html", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(html5::EncodingFromContent(c.content), c.encoding) << c.content;
}

TEST(Prescan, TheMarkComesFirst)
{
    std::string page = "\xef\xbb\xbf<meta charset=koi8-r>";
    html5::Determined d = html5::DetermineEncoding({(const unsigned char *)page.data(), page.size()});
    EXPECT_EQ(d.from, html5::Determined::From::Bom);
    EXPECT_EQ(d.encoding, "UTF-8");
    EXPECT_EQ(d.bomLength, 3u);
    page = "<p><meta charset=koi8-r>";
    d = html5::DetermineEncoding({(const unsigned char *)page.data(), page.size()});
    EXPECT_EQ(d.from, html5::Determined::From::Meta);
    EXPECT_EQ(d.encoding, "KOI8-R");
    EXPECT_EQ(d.at, 3u);
    d = html5::DetermineEncoding({(const unsigned char *)"<p>", 3});
    EXPECT_EQ(d.from, html5::Determined::From::Nothing);
    EXPECT_EQ(d.encoding, "");
}

// The meta of a parsed page that declares its encoding, with its line and column.
std::string InTree(const char *page)
{
    html5::Document doc;
    html5::ParseDocument(&doc, page, 1, nullptr);
    const html5::Node *meta = nullptr;
    std::string_view e = html5::EncodingDeclaredInTree(doc.root, &meta);
    if (e.empty())
        return meta ? "a meta without an encoding" : "";
    return std::string(e) + " at " + std::to_string(meta->line) + ":" + std::to_string(meta->column);
}

TEST(Prescan, TheMetaOfTheTree)
{
    const struct {
        const char *page;
        const char *declared;
    } cases[] = {
        {"<head><meta charset=koi8-r>", "KOI8-R at 1:7"},
        // What the prescan takes for a meta, the tree builder may read as text.
        {"<title><meta charset=utf-8></title>\n<meta charset=koi8-r>", "KOI8-R at 2:1"},
        // A charset that names nothing, then the pragma on the same element.
        {"<meta charset=bogus http-equiv=CONTENT-TYPE content='text/html; charset=koi8-r'>", "KOI8-R at 1:1"},
        {"<meta content='charset=koi8-r'><meta charset=bogus>", ""},
        {"<meta charset=utf-16le>", "UTF-8 at 1:1"},
        {"<meta charset=x-user-defined>", "windows-1252 at 1:1"},
        // In the body, in a template's contents, out of foreign content: all HTML metas.
        {"<p>text</p><div><meta charset=koi8-r></div>", "KOI8-R at 1:17"},
        {"<template><p><meta charset=koi8-r></template><meta charset=utf-8>", "KOI8-R at 1:14"},
        {"<template></template><meta charset=koi8-r>", "KOI8-R at 1:22"},
        {"<svg><meta charset=koi8-r></svg>", "KOI8-R at 1:6"},
        // In an integration point the meta is HTML too, inside the foreign element.
        {"<svg><foreignObject></foreignObject></svg><math><mi><svg><desc><meta charset=koi8-r>",
         "KOI8-R at 1:64"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InTree(c.page), c.declared) << c.page;
}

} // namespace
