// zelno.h - the records, settings and functions that cross zelno's modules.
// Plain records linked by pointers, process-wide settings and free functions;
// each section names the source file that defines what it declares.
#pragma once

#include <array>
#include <cassert>
#include <cstdarg>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef unsigned int uint;

struct Node;
struct AttrValue;
struct ValueRefs;
struct Lexer;
struct TagDef;
struct AttributeDef;
struct Anchor;
struct EntityDef;
struct InlineStackEntry;
struct StyleRule;
struct StyleProperty;
struct InputSource;
struct OutputSink;

typedef void Parser(Lexer *lexer, Node *element, uint mode);
typedef void CheckAttribs(Lexer *lexer, Node *element);
typedef void AttrCheck(Lexer *lexer, Node *element, AttrValue *attr);

// ---------------------------------------------------------------------------
// Encodings, by their option words.
enum : int {
    RAW = 0,
    ASCII = 1,
    LATIN1 = 2,
    UTF8 = 3,
    ISO2022 = 4,
    MACROMAN = 5,
    WIN1252 = 9
};

// The other encodings of today's web (the WHATWG Encoding Standard's legacy ones and
// UTF-16) are numbered from LegacyFirst on, one number each, in the order of the table in
// input.cpp; the C library's iconv reads and writes them (two, x-user-defined and
// replacement, are zelno's own).
constexpr int LegacyFirst = 32;
// The number of the encoding the standard calls `name` (its canonical name, any case),
// or 0 when it is not one of these.
int LegacyEncodingNamed(std::string_view name);
inline bool IsLegacyEncoding(int encoding) { return encoding >= LegacyFirst; }
// The standard's name of a legacy encoding ("Shift_JIS"), null for any other number.
const char *LegacyEncodingName(int encoding);
// Whether each byte of the legacy encoding is one character (KOI8-R, windows-1251, ISO-8859-2, ...).
bool LegacySingleByte(int encoding);
// The name iconv writes it by; null for the two written by zelno itself.
const char *LegacyIconvName(int encoding);
// The name iconv reads it by; null for the two read by zelno itself.
const char *LegacyReadName(int encoding);
// The encoding a page read in a legacy encoding is written in by default: the same one,
// except UTF-16 and replacement, which are written as UTF-8.
int LegacyWriteBack(int encoding);
// The encoding number of any label of the Encoding Standard (or zelno's own seven words'
// encodings for the standard's UTF-8, windows-1252, macintosh and ISO-2022-JP); 0 for none.
int EncodingOfLabel(std::string_view label);
// The encoding zelno writes for the Encoding Standard's name of an encoding (0 for none).
int EncodingNamed(std::string_view name);

// The html5 setting.
enum : int { Html5No = 0, Html5Yes = 1, Html5Auto = 2 };

// Report formats (report-format).
enum : int { ReportText = 0, ReportJson = 1, ReportSarif = 2 };

// DOCTYPE modes (doctype_mode).
enum : int { doctype_omit = 0, doctype_auto = 1, doctype_strict = 2, doctype_loose = 3, doctype_user = 4 };

// ISO-2022 shift states, shared by the input source and the output sink.
enum : int {
    Iso2022Ascii = 0,
    Iso2022Esc = 1,
    Iso2022EscDollar = 2,
    Iso2022EscDollarParen = 3,
    Iso2022EscParen = 4,
    Iso2022NonAscii = 5
};

// ---------------------------------------------------------------------------
// Version bits (TagDef, AttributeDef and Lexer versions).
enum : uint {
    VersionHtml20 = 0x1,
    VersionHtml32 = 0x2,
    VersionHtml40Strict = 0x4,
    VersionHtml40Loose = 0x8,
    VersionFrames = 0x10,
    VersionXml = 0x20,
    VersionNetscape = 0x40,
    VersionMicrosoft = 0x80,
    VersionSun = 0x100,
    VersionMalformed = 0x200,
    VersionXhtml11 = 0x400,
    VersionBasic = 0x800,
    VersionAll = 0xDDF,       // a new lexer's versions: all but VersionXml and VersionMalformed
    VersionProprietary = 0x1C0 // the three vendor bits
};

// Content-model bits (TagDef model).
enum : uint {
    ModelEmpty = 0x1,
    ModelHtml = 0x2,
    ModelHead = 0x4,
    ModelBlock = 0x8,
    ModelInline = 0x10,
    ModelList = 0x20,
    ModelDefList = 0x40,
    ModelTable = 0x80,
    ModelRowGroup = 0x100,
    ModelRow = 0x200,
    ModelField = 0x400,
    ModelObject = 0x800,
    ModelParam = 0x1000,
    ModelFrames = 0x2000,
    ModelHeading = 0x4000,
    ModelOptEnd = 0x8000,
    ModelImg = 0x10000,
    ModelMixed = 0x20000,
    ModelNoIndent = 0x40000,
    ModelObsolete = 0x80000,
    ModelNew = 0x100000,
    ModelOmitStart = 0x200000
};

// Character classes of the lexer map.
enum : uint {
    CharDigit = 0x1,
    CharLetter = 0x2,
    CharNamechar = 0x4,
    CharWhite = 0x8,
    CharNewline = 0x10,
    CharLower = 0x20,
    CharUpper = 0x40
};

// Node types.
enum NodeType : uint {
    RootNode = 0,
    DocTypeNode,
    CommentNode,
    ProcInsNode,
    TextNode,
    StartTag,
    EndTag,
    StartEndTag,
    CDATANode,
    SectionNode,
    AspNode,
    JsteNode,
    PhpNode,
    XmlDeclNode
};

// Lexer white-space modes in which a parser asks for the next token.
enum : uint { LexSkipSpace = 0, LexMixed = 1, LexPre = 2, LexRaw = 3 };

// Findings bits left for the closing advice.
enum : uint {
    AccessMissingImageAlt = 0x1,
    AccessMissingLinkAlt = 0x2,
    AccessMissingSummary = 0x4,
    AccessMissingImageMap = 0x8,
    AccessUsingFrames = 0x10,
    AccessUsingNoframes = 0x20,

    LayoutUsingSpacer = 0x1,
    LayoutUsingLayer = 0x2,
    LayoutUsingNobr = 0x4,
    LayoutUsingFont = 0x8,
    LayoutUsingBody = 0x10,

    CharsVendorSpecific = 0x2,
    CharsInvalidSgml = 0x4,
    CharsInvalidUtf8 = 0x8,
    CharsInvalidUri = 0x40,
    CharsInvalidNcr = 0x80
};

// Tag message codes (ReportWarning / ReportError).
enum : uint {
    MissingEndTag = 1,
    MissingEndTagBefore = 2,
    DiscardingUnexpected = 3,
    NestedEmphasisCode = 4, // "NestedEmphasis" is also the clean-up routine's name
    ReplacingUnexpected = 5,
    NotAllowedIn = 6,
    MissingStartTag = 7,
    UnexpectedEndTag = 8,
    UsingBrInPlace = 9,
    InsertingImplicit = 10,
    MissingQuoteMark = 11,
    MissingTitle = 12,
    RepeatedFrameset = 13,
    CantBeNested = 14,
    ReplacingElement = 15,
    NotApproved = 16,
    NotRecognized = 17,
    TrimmingEmpty = 18,
    ProbablyEndTag = 19,
    ShouldntBeNested = 20,
    NotInsideNoframes = 21,
    ContentAfterBody = 22,
    DoctypeMismatch = 23,
    AdjacentHyphens = 24,
    ExpectingDashDash = 25,
    XmlCommentDashes = 26,
    SlashLetterNotAllowed = 27,
    NamespaceMismatch = 28,
    DoctypeAfterElements = 29,
    ExpectedHtmlPublic = 30,
    UnexpectedEof = 31,
    KeywordsUpperCase = 32,
    TooManyElements = 33,
    UnescapedInPre = 34,
    NestedQ = 35,
    NotEmptyOrClosed = 36,
    NotReopened = 37,
    UnwritableInScript = 38
};

// Attribute message codes (ReportAttrError).
enum : uint {
    UnknownAttribute = 1,
    MissingAttribute = 2,
    MissingAttrValue = 3,
    BadAttrValue = 4,
    UnexpectedGt = 5,
    ProprietaryAttribute = 6,
    ProprietaryAttrValue = 7,
    RepeatedAttribute = 8,
    MissingImageMap = 9,
    XmlAttributeValue = 10,
    UnexpectedQuote = 11,
    MissingTrailingQuote = 12,
    IdNameMismatch = 13,
    BackslashInUri = 14,
    FixedBackslash = 15,
    IllegalUri = 16,
    EscapedIllegalUri = 17,
    NewlineInUri = 18,
    AnchorNotUnique = 19,
    EntityInId = 20,
    JoiningAttribute = 21,
    UnexpectedEquals = 22,
    NotXmlAttrName = 23,
    EofInAttributes = 31
};

// Entity message codes (ReportEntityError).
enum : uint {
    MissingSemicolon = 1,
    MissingSemicolonNcr = 2,
    UnknownEntity = 3,
    UnescapedAmpersand = 4,
    AposUndefined = 5
};

// Encoding message codes (ReportEncodingError); bit 0 set means "discarding".
enum : uint {
    VendorSpecificChars = 2,
    InvalidSgmlChars = 4,
    InvalidUtf8 = 8,
    InvalidNcr = 128
};

// The HTML5 mode's own message codes (ReportHtml5Check). The attribute messages it shares
// with the 2001 checks (a missing alt, the URL mends) keep their attribute codes
// (ReportHtml5AttrError).
enum : uint {
    ObsoleteElement = 1,
    ObsoleteAttribute = 2,
    NotHtmlElement = 3
};

// ---------------------------------------------------------------------------
// The options record: every setting of the option table. The driver keeps one for the
// run, read from the command line and settings files; each document works on its own
// copy, so that what one document implies (XHTML output, a detected encoding) ends with it.
// Every int setting is listed once here with its default: the record, its defaults and
// the option table are all generated from this list.

#define ZELNO_INT_SETTINGS(X)                                                                  \
    X(spaces, 2)                                                                               \
    X(wraplen, 68)                                                                             \
    X(WrapAttVals, 0)                                                                          \
    X(WrapScriptlets, 0)                                                                       \
    X(WrapSection, 1)                                                                          \
    X(WrapAsp, 1)                                                                              \
    X(WrapJste, 1)                                                                             \
    X(WrapPhp, 1)                                                                              \
    X(LiteralAttribs, 0)                                                                       \
    X(tabsize, 4)                                                                              \
    X(OnlyErrors, 0)                                                                           \
    X(Quiet, 0)                                                                                \
    X(ZelnoMark, 1)                                                                            \
    X(IndentContent, 0)                                                                        \
    X(SmartIndent, 0)                                                                          \
    X(IndentAttributes, 0)                                                                     \
    X(HideEndTags, 0)                                                                          \
    X(XmlTags, 0)                                                                              \
    X(XmlOut, 0)                                                                               \
    X(xHTML, 0)                                                                                \
    X(HtmlOut, 0)                                                                              \
    X(XmlPi, 0)                                                                                \
    X(XmlPIs, 0)                                                                               \
    X(RawOut, 0)                                                                               \
    X(UpperCaseTags, 0)                                                                        \
    X(UpperCaseAttrs, 0)                                                                       \
    X(MakeBare, 0)                                                                             \
    X(MakeClean, 0)                                                                            \
    X(LogicalEmphasis, 0)                                                                      \
    X(Word2000, 0)                                                                             \
    X(DropEmptyParas, 1)                                                                       \
    X(DropFontTags, 0)                                                                         \
    X(DropPropAttrs, 0)                                                                        \
    X(EncloseBodyText, 0)                                                                      \
    X(EncloseBlockText, 0)                                                                     \
    X(XmlSpace, 0)                                                                             \
    X(FixComments, 1)                                                                          \
    X(BurstSlides, 0)                                                                          \
    X(BreakBeforeBR, 0)                                                                        \
    X(NumEntities, 0)                                                                          \
    X(QuoteMarks, 0)                                                                           \
    X(QuoteNbsp, 1)                                                                            \
    X(QuoteAmpersand, 1)                                                                       \
    X(writeback, 0)                                                                            \
    X(KeepFileTimes, 1)                                                                        \
    X(ShowWarnings, 1)                                                                         \
    X(BodyOnly, 0)                                                                             \
    X(inline_tags, 0)                                                                          \
    X(block_tags, 0)                                                                           \
    X(empty_tags, 0)                                                                           \
    X(pre_tags, 0)                                                                             \
    X(CharEncoding, ASCII)                                                                     \
    X(inCharEncoding, LATIN1)                                                                  \
    X(outCharEncoding, ASCII)                                                                  \
    X(doctype_mode, doctype_auto)                                                              \
    X(FixBackslash, 1)                                                                         \
    X(Emacs, 0)                                                                                \
    X(FixUri, 1)                                                                               \
    X(LowerLiterals, 1)                                                                        \
    X(HideComments, 0)                                                                         \
    X(IndentCdata, 0)                                                                          \
    X(ForceOutput, 0)                                                                          \
    X(ShowErrors, 6)                                                                           \
    X(AsciiChars, 1)                                                                           \
    X(JoinClasses, 0)                                                                          \
    X(JoinStyles, 1)                                                                           \
    X(EscapeCdata, 0)                                                                          \
    X(DuplicateAttrs, 1)                                                                       \
    X(OutputBOM, 0)                                                                            \
    X(SmartBOM, 1)                                                                             \
    X(defined_tags, 0)                                                                         \
    X(ReplacementCharEncoding, WIN1252)                                                        \
    X(ReportFormat, ReportText)                                                                \
    X(Html5Mode, Html5Auto)                                                                    \
    X(ShowTree, 0)

struct TagTable;

struct Options {
#define ZELNO_SETTING_FIELD(name, value) int name = value;
    ZELNO_INT_SETTINGS(ZELNO_SETTING_FIELD)
#undef ZELNO_SETTING_FIELD
    // Owned by the run's record, null while unset; a document's copy borrows them.
    char *alt_text = nullptr;
    char *slide_style = nullptr;
    char *doctype_str = nullptr;
    char *errfile = nullptr;
    char *outfile = nullptr; // output-file: where the document goes instead of standard output
    char *fragment = nullptr; // the context element of a fragment ("td", "svg path"), or null
    bool InputEncodingChosen = false; // an encoding switch, char-encoding or input-encoding was given
    bool OutputEncodingChosen = false; // output-encoding was given
    bool WrapChosen = false;          // wrap was given (the HTML5 mode wraps only when asked)
    TagTable *tags = nullptr;         // the element dictionary with the user's own tags
};

// ---------------------------------------------------------------------------
// Records.

struct Node {
    Node *parent;
    Node *prev;
    Node *next;
    Node *firstChild;
    Node *lastChild;
    AttrValue *attributes;
    char *name;
    uint textStart;
    uint textEnd;
    uint type;
    bool closed;
    bool implicit;
    bool lineBreak;
    TagDef *coercedFrom;
    TagDef *tag;
};

struct AttrValue {
    AttrValue *next;
    AttributeDef *definition;
    Node *aspNode;
    Node *phpNode;
    int quoteChar;
    char *name;
    char *value;
    ValueRefs *refs; // the characters of the value that references produced, or null
};

// The characters 0x80 to 0xFF of an attribute's value that references produced (see
// Lexer::refMarks): their byte offsets in the value, ascending, kept with the value they
// were read in. A value replaced since then no longer matches it, and the marks are not
// used for it.
struct ValueRefs {
    char *value;
    uint count;
    uint *at;
};

struct PathEntry;     // parser.cpp: an entry of the open-element path
struct AlikeSlot;     // istack.cpp: a chain of alike inline-stack entries
struct AnchorIndex;   // attrs.cpp: the look-up index beside the anchor list
struct NameCache;
struct Printer;

// The lexer record is the document record too: it holds the document's settings, its
// reader, the tokenizer's buffer, the inline stack, the parser's path, the anchors and
// the style rules of one document; everything that works on a document is handed it.
// The report of a run: where a document's messages go. Every message is recorded as data
// (severity, position, a stable code, the words) and written by one writer in the chosen
// format; the library keeps them instead (`keep`), and SARIF keeps them for the one log
// written at the end of the run.
enum : int { SeverityInfo = 0, SeverityWarning = 1, SeverityError = 2 };
struct Message {
    uint line = 0, column = 0; // 0: the message has no position
    int severity = SeverityInfo;
    const char *code = "";     // static text, stable from release to release
    std::string text;          // the words, without "Warning: " or "Error: "
    std::string file;          // the document's name in messages
};
struct Report {
    int format = ReportText;
    bool keep = false;
    std::vector<Message> messages;
};

struct Lexer {
    Options opt;          // the document's settings (a copy of the run's)
    Report *report;       // the run's report; null: the text goes straight to errout
    TagTable *tags;       // the element dictionary (opt.tags)
    const char *filename; // the document's name in messages
    int *classCounter;    // generated class names go on numbering across a run's documents
    NameCache *tagCache;  // look-ups by shared names, per dictionary
    NameCache *attrCache;
    uint *openCounts;     // per tag entry: elements of the tag on the parser's path (not hidden)
    uint openCountsSize;
    // The parser (parser.cpp).
    PathEntry *path;
    uint pathLength, pathSize;
    uint parserDepth;
    bool detached;             // the element being parsed is not on the path: ancestor questions walk the tree
    bool lastElementPruned;    // the last element parser removed its element for being empty
    bool parserDepthExceeded;  // nested deeper than MaxParserDepth: the parse stopped there
    int seenBodyEndTag;        // 0 none yet, 1 seen, 2 content after it reported
    Node *documentHtml;        // the html element of the document being parsed
    uint64_t tokensRead;
    Node *chainToken;
    uint64_t chainAt;
    int chainLength;
    uint xmlDepth;
    // The inline stack's index of alike entries (istack.cpp).
    AlikeSlot *alike;
    uint alikeSize, alikeUsed;
    uint *pushedCounts; // per tag entry (TagDef::number): entries of the tag on the inline stack
    uint pushedCountsSize;
    // The anchors of the document (attrs.cpp): a list in document order and its index.
    Anchor *anchorList;
    Anchor *anchorTail;
    AnchorIndex *anchorIndex;

    InputSource *input;
    FILE *errout;
    uint badAccess;
    uint badLayout;
    uint badChars;
    uint badForm;
    uint warnings;
    uint errors;
    uint lines;
    uint columns;
    bool wasWhite;
    bool pushed;
    bool insertSpace;
    bool excludeBlocks;
    bool exiled;
    bool isXhtml;
    uint versions;
    uint doctypeVersion;
    bool badDoctype;
    uint textStart;
    uint textEnd;
    uint state;
    Node *token;
    unsigned char *buffer;
    uint bufferSize;
    uint bufferLength;
    // Where references produced the characters 0x80 to 0xFF of the text: their offsets in
    // the buffer, ascending (a character's bytes are appended after every earlier one, and
    // setting the buffer's length back drops the marks past it). Raw output writes these
    // characters as references again, since their one byte would be read as part of the
    // page's own encoding (0xA0 in EUC-KR joins the next byte). Null for a page without them.
    uint *refMarks;
    uint refMarksLength, refMarksSize;
    Node *inlineNode;
    InlineStackEntry *insertPoint;
    InlineStackEntry *inlineStack;
    uint inlineStackSize;
    uint inlineStackLength;
    uint inlineStackBase;
    StyleRule *styles;
};

struct TagDef {
    TagDef *hashNext;
    char *name;
    uint versions;
    uint model;
    Parser *parser;
    CheckAttribs *attrChecker;
    uint number; // the entry's place in its dictionary (Lexer::openCounts is indexed by it)
};

struct EntityDef {
    EntityDef *hashNext;
    char *name;
    int code;
};

// The decoding input stream of one document.
struct InputSource {
    int state;        // ISO-2022 shift state
    int pushed;       // characters wait in charbuf
    int charbuf[5];   // characters given back, newest last
    int bufpos;       // number of characters waiting
    int tabs;         // spaces still owed for a tab
    int lastcol;      // column before the most recent read
    int curcol;       // column of the next character, from 1
    int curline;      // line of the next character, from 1
    int encoding;     // input encoding number
    int tabsize;      // the tab-size setting
    int replacement;  // the encoding that C1 codes of Latin-1 input are taken from
    FILE *file;
    Lexer *lexer;     // back-pointer for reporting decoding problems
    unsigned char rawbuf[5]; // raw bytes read but belonging to the next character
    int rawlen;
    unsigned char *ahead; // bytes read ahead to learn the encoding, delivered before the stream
    int aheadLen;         // (owned; freed once delivered, or with the source by FreeInput)
    int aheadPos;
    int undecided; // no declaration: the first non-ASCII byte decides between UTF-8 and the default
    // Reading ahead can meet the stream's end before the reader does; the end counts for
    // EndOfInput only once a read has delivered it, as when the stream is read as it goes.
    int aheadEnd;  // the stream's end was met while reading ahead or filling the block
    int endSeen;   // a read has since delivered that end
    // The stream is read in large blocks; block[blockPos, blockLen) are the bytes not yet
    // taken, which come after the pushback and the read-ahead store.
    unsigned char *block;
    int blockPos;
    int blockLen;
    int blockRead; // the last character read was block[blockPos - 1], taken the short way
    int shortEnd;  // block[blockPos, shortEnd) may be taken the short way: blockLen while the
                   // short way is open, else 0 (RefreshShortWay keeps it so)
    // A page in a legacy encoding is decoded block by block into UTF-8, which the reader
    // then takes as UTF-8 input (encoding is UTF8); a byte sequence the encoding does not
    // allow is left in the block as the byte 0xFF, which UTF-8 never holds, and reported
    // where the reader meets it. Null for every other page.
    struct Decoding *decoding;
    OutputSink *probe; // answers DocumentCanWrite for a legacy output encoding (owned)
};
// From the start of the bytes not yet read, the source decodes the legacy encoding
// `encoding` (BeginDecoding answers false, changing nothing, for any other number).
bool BeginDecoding(InputSource *in, int encoding);
// Whether this C library's iconv reads the legacy encoding (a page in one it does not read
// is passed through raw, with the warning of an encoding zelno cannot read).
bool LegacyReadable(int encoding);
// The legacy encoding being decoded (0 when none), and the encoding a page detected in it
// is written back in (for any other page its input encoding).
int DecodingEncoding(const InputSource *in);
// A whole text in a legacy encoding into UTF-8 (appended to *out); each sequence the
// encoding does not allow becomes U+FFFD and is listed with where its U+FFFD stands in *out.
struct LegacyRefusal {
    size_t outOffset;
    unsigned char bytes[4];
    int n;
};
void DecodeLegacyText(int encoding, const unsigned char *p, size_t n, std::string *out,
                      std::vector<LegacyRefusal> *refused);
int WriteBackEncoding(const InputSource *in);

// Where encoded output bytes go: a block of zelno's own, written to the stream (or kept
// in memory, for the library's callers) when it is full and whenever SinkFlush is called,
// which the printer's users do before anything that must come after the document (the
// report, a rename over the original). The block is made by the first byte put.
constexpr size_t SinkBlockSize = 64 * 1024;
struct OutputSink {
    int encoding;
    int state;                  // ISO-2022 shift state
    FILE *stream;               // where the block goes; null when memory takes it
    std::string *memory = nullptr;
    unsigned char *block = nullptr;
    size_t used = 0;
    void *encoder = nullptr; // the iconv handle of a legacy encoding, opened by its first write
    unsigned char *writable = nullptr; // what the encoder can write, learnt as it goes
    // A single-byte legacy encoding: the byte each character of the first plane is written
    // as (0: it has none), made by the first write; byteMap 1 when made, -1 when not to be.
    unsigned char *byteOf = nullptr;
    signed char byteMap = 0;
};
// Whether the sink's encoding writes c as that very character (WritableIn, quicker for a
// legacy encoding).
bool SinkCanWrite(OutputSink *out, uint c);
// WritableIn for the document being read, quicker for a legacy encoding: the answers are
// kept with the input record (in may be null).
bool DocumentCanWrite(InputSource *in, int encoding, uint c);
// Writes n bytes of UTF-8 in the sink's encoding; a character the encoding has not is
// written as a numeric character reference. (For a legacy encoding; outc for the others.)
void SinkWriteUTF8(OutputSink *out, const unsigned char *p, size_t n);
// Writes out what the block holds; false when the stream refused some of it.
bool SinkFlush(OutputSink *out);
void SinkFree(OutputSink *out); // flushes, then lets the block go
void SinkGrowBlock(OutputSink *out);
// Room for n bytes (n at most SinkBlockSize) at the end of the block; SinkCommit marks
// where the bytes put there end.
inline unsigned char *SinkRoom(OutputSink *out, size_t n)
{
    if (!out->block)
        SinkGrowBlock(out);
    if (SinkBlockSize - out->used < n)
        SinkFlush(out);
    return out->block + out->used;
}
inline void SinkCommit(OutputSink *out, unsigned char *end) { out->used = (size_t)(end - out->block); }
void SinkWrite(OutputSink *out, const void *p, size_t n);
inline void SinkByte(OutputSink *out, unsigned char b)
{
    if (out->block && out->used < SinkBlockSize)
        out->block[out->used++] = b;
    else
        SinkWrite(out, &b, 1);
}

// ---------------------------------------------------------------------------
// zelno.cpp: the driver, memory and strings, character streams.

constexpr const char *release_date = "1st December 2001";

// What a caller of ZelnoMain may change: how named documents are opened (the unit tests
// put a stream that fails here), and whether the last document is left to the exit.
struct ZelnoHooks {
    FILE *(*open)(const char *path, const char *mode) = nullptr;
    bool leaveLastDocument = false;
};
int ZelnoMain(int argc, char **argv, const ZelnoHooks *hooks = nullptr);
// One document repaired for the library: the printed document, the text report, and the
// messages as data.
struct RepairResult {
    std::string output;
    std::string report;
    std::vector<Message> messages;
    int warnings = 0;
    int errors = 0;
};
int RepairStream(const Options *opt, FILE *input, const char *label, RepairResult *result);

// Writes a file's new contents next to it and renames them over it only once every
// byte was written; the original stays as it was when anything fails.
struct SafeReplace {
    FILE *stream; // where the new contents go; null when the temporary file could not be made
    char *path;
    char *tmppath;
    SafeReplace *nextOpen; // the chain of open replacements, removed on a fatal error or signal
};
// followLink: a path that is a symbolic link has its target replaced (a name the user
// gave); false: the name itself is replaced, link or not (a name zelno chose, a slide's).
bool SafeReplaceOpen(SafeReplace *sr, const char *path, bool followLink = true);
bool SafeReplaceCommit(SafeReplace *sr); // closes, renames; false (original untouched) on failure
void SafeReplaceAbandon(SafeReplace *sr);
// "<prog>: can't write "<path>"; ..." on standard error; the run then ends with status 2.
void WriteBackFailed(const char *prog, const char *path);
void RemoveTemporaryFiles(); // abandons every replacement still open (on the way out)


[[noreturn]] void FatalError(const char *msg);
void *MemAlloc(size_t size);
void *MemRealloc(void *mem, size_t newsize);
void MemFree(void *mem);
// The small-block pools behind those three (zelno.cpp), used directly by the unit tests.
// MemPooled: whether MemAlloc serves blocks up to PoolLargest bytes from them (not in
// sanitizer builds). PoolBlockSize: a pooled block's class size, 0 for any other block.
// PoolReserved: the slab bytes taken from the system so far.
constexpr size_t PoolLargest = 256;
bool MemPooled();
// Turns the pools on or off for the calling thread (off for every thread at first).
void MemUsePools(bool on);
// True for a name kept once by InternName: such a name never moves, changes or goes.
bool IsSharedName(const char *name);
// A small cache of dictionary look-ups by shared names, keyed by their address. Each
// dictionary has its own, and calls Forget whenever it gains or loses an entry.
struct NameCache {
    struct Entry {
        const char *name;
        const void *def;
        uint generation;
    };
    static constexpr uint Size = 1024;
    Entry entries[Size];
    uint generation = 1;
    void Forget() { ++generation; }
    // The entry a name would have. Only shared names are kept, and a shared name's memory
    // never serves another block, so an entry holding the very address is that name's.
    Entry *Slot(const char *name) { return &entries[((uintptr_t)name >> 3) & (Size - 1)]; }
    bool Holds(const Entry *e, const char *name) const
    {
        return name && e->name == name && e->generation == generation;
    }
    void Keep(Entry *e, const char *name, const void *def)
    {
        if (IsSharedName(name))
            *e = Entry{name, def, generation};
    }
};
void *PoolAlloc(size_t size);
void *PoolRealloc(void *mem, size_t newsize);
void PoolFree(void *mem);
size_t PoolBlockSize(const void *mem);
size_t PoolReserved();
void ClearMemory(void *, size_t size);

char *wstrdup(const char *str);
char *wstrndup(const char *str, int len);
// A name (of an element or attribute) as wstrndup/wstrdup would copy it; the pooled build
// hands out one shared copy per name, so the result is never to be written to. MemFree
// takes either kind.
char *InternName(const char *str, int len);
char *InternName(const char *str);
void wstrncpy(char *s1, const char *s2, int size);
void wstrcpy(char *s1, const char *s2);
void wstrcat(char *s1, const char *s2);
int wstrlen(const char *str);
// Bytes compare as signed characters, so a byte of 128 or more orders before ASCII. A
// name kept once compares equal to itself at once.
inline int wstrcmp(const char *s1, const char *s2)
{
    if (s1 == s2)
        return 0;
    for (; *s1 == *s2; ++s1, ++s2)
        if (*s1 == '\0')
            return 0;
    return (signed char)*s1 > (signed char)*s2 ? 1 : -1;
}
int wstrcasecmp(const char *s1, const char *s2);
int wstrncmp(const char *s1, const char *s2, int n);
int wstrncasecmp(const char *s1, const char *s2, int n);
int wstrnchr(const char *s1, int len1, int cc);
int wsubstrn(const char *s1, int len1, const char *s2);
int wsubstr(const char *s1, const char *s2);
char *wstrtolower(char *s);
uint HashName(const char *name, uint buckets); // the dictionaries' bucket of a name

// Input decoding.
extern const unsigned int Win2Unicode[32];
extern const unsigned int Mac2Unicode[128];
InputSource *OpenInput(FILE *fp, const Options *opt);
// The column rule of the reader, in one place: tab stops lie at columns 1, 1 + size,
// 1 + 2 * size, ...; a tab at `column` moves on this many columns. A size below 1 (a
// malformed or negative setting) counts as 1, so that a tab is one column.
inline int TabWidth(int size, int column)
{
    if (size < 1)
        size = 1;
    return size - (column - 1) % size;
}
// True when the bytes at p (n of them available, n > 0) start a well-formed UTF-8
// sequence of two to four bytes that the decoder would take as it stands: answers its
// length, or 0 for anything the decoder has to look at (ill-formed, a surrogate, U+FFFE,
// U+FFFF, or cut by the end of the bytes).
inline int WellFormedSequence(const unsigned char *p, int n)
{
    unsigned b0 = p[0];
    auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return n >= 2 && cont(p[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (n < 3 || !cont(p[1]) || !cont(p[2]))
            return 0;
        if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] >= 0xA0))
            return 0; // overlong, or a surrogate
        if (b0 == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)
            return 0; // U+FFFE, U+FFFF
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (n < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3]))
            return 0;
        if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

int ReadCharSlowly(InputSource *in);
// The short way: nothing given back or read ahead waits, no tab is being expanded and
// no escape shifts are to be followed, so the next bytes are the block's.
inline bool ShortWayOpen(const InputSource *in)
{
    return !(in->pushed | (in->tabs > 0) | in->rawlen | in->aheadLen) && in->encoding != ISO2022;
}
// Called wherever the block, the pushback, the read-ahead store, a tab or the encoding
// changes, so that ReadChar needs one comparison to know it may take the short way.
inline void RefreshShortWay(InputSource *in) { in->shortEnd = ShortWayOpen(in) ? in->blockLen : 0; }
// Most characters are printable ASCII or line feeds taken straight from the block.
inline int ReadChar(InputSource *in)
{
    assert(in->shortEnd == (ShortWayOpen(in) ? in->blockLen : 0));
    if (in->blockPos < in->shortEnd) {
        int b = in->block[in->blockPos];
        if (b >= 32 && b < 128) {
            ++in->blockPos;
            in->lastcol = in->curcol++;
            in->blockRead = 1;
            return b;
        }
        if (b == '\n') {
            ++in->blockPos;
            in->lastcol = in->curcol;
            in->curcol = 1;
            ++in->curline;
            in->blockRead = 1;
            return b;
        }
    }
    return ReadCharSlowly(in);
}
// The bytes the short way of ReadChar would take next, left where they are: *avail of
// them, or null when the short way is closed or the block is used up. TakeFromBlock then
// takes the first bytes of them, which must be printable ASCII.
inline const unsigned char *PeekBlock(const InputSource *in, int *avail)
{
    if (in->blockPos >= in->shortEnd)
        return nullptr;
    *avail = in->shortEnd - in->blockPos;
    return in->block + in->blockPos;
}
inline void TakeFromBlock(InputSource *in, int bytes)
{
    if (bytes <= 0)
        return;
    in->blockPos += bytes;
    in->curcol += bytes;
    in->lastcol = in->curcol - 1;
    in->blockRead = 0;
}
// With singleSpaces, a space (not itself in plain) is taken too unless the byte before it
// is a space; afterSpace tells whether the byte before the run is one.
int ReadPlainRun(InputSource *in, const bool *plain, unsigned char *dst, int room,
                 bool singleSpaces = false, bool afterSpace = false);
void UngetChar(int c, InputSource *in);
const unsigned char *PeekStart(InputSource *in, int *len);
void ReadRestOfInput(InputSource *in, std::string *bytes);
int DecodeWin1252(int code);
int DecodeMacRoman(int code);
typedef int GetBytes(InputSource *in, unsigned char *buf, int *count, int unget);
int DecodeUTF8BytesToChar(uint *c, uint firstByte, const unsigned char *successorBytes,
                          InputSource *in, GetBytes *getter, int *count);
// UTF-8 text into a sink: each run of ASCII as it stands, each other character (U+FFFD for
// a broken sequence) handed to writeChar(c) to be written as the sink's encoding has it.
template <typename WriteChar>
void SinkWriteRuns(OutputSink *out, const unsigned char *p, const unsigned char *end, WriteChar writeChar)
{
    while (p < end) {
        const unsigned char *run = p;
        while (p < end && *p < 0x80)
            ++p;
        if (p > run)
            SinkWrite(out, run, (size_t)(p - run));
        if (p == end)
            break;
        uint c;
        int count = 1;
        if (DecodeUTF8BytesToChar(&c, *p, p + 1, nullptr, nullptr, &count) != 0)
            c = 0xFFFD;
        p += count > 0 ? count : 1;
        writeChar(c);
    }
}
int ReadCharFromStream(InputSource *in);
int ReadRawBytesFromStream(InputSource *in, unsigned char *buf, int *count, int unget);
void FreeInput(InputSource *in);
bool DetectEncoding(InputSource *in);
// Without a declaration, the first byte past ASCII decides between UTF-8 and the default
// (detect.cpp; the reader calls it).
void DecideEncoding(InputSource *in, int first);
constexpr int BlockSize = 64 * 1024; // the reader takes its input in blocks of this size

// Output encoding.
// Moves an ISO-2022 shift state over one character (input byte or output character); true
// when the character belongs to a double-byte run, i.e. the state was, and stays, non-ASCII.
// The characters of the escape sequences themselves are never double-byte halves.
inline bool Iso2022Advance(int *state, uint c)
{
    if (c == 27) {
        *state = Iso2022Esc;
        return false;
    }
    switch (*state) {
    case Iso2022Esc:
        *state = c == '$' ? Iso2022EscDollar : c == '(' ? Iso2022EscParen : Iso2022Ascii;
        return false;
    case Iso2022EscDollar:
        *state = c == '(' ? Iso2022EscDollarParen : Iso2022NonAscii;
        return false;
    case Iso2022EscDollarParen:
        *state = Iso2022NonAscii;
        return false;
    case Iso2022EscParen:
        *state = Iso2022Ascii;
        return false;
    case Iso2022NonAscii:
        return true;
    default:
        return false;
    }
}

typedef int PutBytes(OutputSink *out, const unsigned char *buf, int count);
void outc(uint c, OutputSink *out);
// Whether outc writes c as that very character in the encoding (it writes the low eight
// bits of a code past ASCII or Latin-1, and nothing for one Mac Roman or Windows-1252 lacks).
bool WritableIn(int encoding, uint c);
void outBOM(OutputSink *out);
int EncodeCharToUTF8Bytes(uint c, unsigned char *encodebuf, OutputSink *out, PutBytes *putter,
                          int *count);
int outcUTF8Bytes(OutputSink *out, const unsigned char *buf, int count);

// Writes n bytes to a stream, as fwrite would; only the thread doing the work writes to
// it, so the GNU C library's unlocked form serves where it exists. ZELNO_PORTABLE_STDIO
// keeps to standard C (a CI build proves that the rest needs nothing else).
inline void WriteBytes(FILE *fp, const void *p, size_t n)
{
#if defined(__GLIBC__) && !defined(ZELNO_PORTABLE_STDIO)
    fwrite_unlocked(p, 1, n, fp);
#else
    fwrite(p, 1, n, fp);
#endif
}

// ---------------------------------------------------------------------------
// config.cpp: settings, the option table and its index, configuration files.

const char *CharEncodingName(int encoding);
// The defaults and a fresh element dictionary; FreeOptions lets the strings and the
// dictionary go.
void InitOptions(Options *opt);
void FreeOptions(Options *opt);
void AdjustCharEncoding(Options *opt, int encoding);
// With quiet, nothing is written about an unknown name or a bad value (the library asks).
int ParseConfig(Options *opt, const char *name, const char *value, bool *bad = nullptr, bool quiet = false);
bool ParseConfigFile(Options *opt, const char *file, bool quiet = false);
void AdjustConfig(Options *opt);
void PrintConfigOptions(FILE *out, const Options *opt, int showCurrent);

// ---------------------------------------------------------------------------
// localize.cpp: messages, summaries, help and informational texts.

void zelno_out(FILE *fp, const char *msg, ...) __attribute__((format(printf, 2, 3)));
// Standard error is buffered; this writes out what the report holds so far (see localize.cpp).
void FlushReport(FILE *report);
void FileError(FILE *fp, const char *file);
// A settings file that was opened but is not read: a read failed, it is not a regular file
// or a pipe (a device such as /dev/zero, a directory), or it is longer than MaxSettingsBytes.
enum : int { SettingsReadFailed = 0, SettingsNotAFile = 1, SettingsTooLong = 2 };
constexpr size_t MaxSettingsBytes = 16u << 20;
void SettingsFileRefused(FILE *fp, const char *file, int why);
void ReportUnknownOption(const char *option);
void ReportBadArgument(const char *option);
void ReportPosition(Lexer *lexer);
void ReportTag(Lexer *lexer, Node *tag);
void ReportWarning(Lexer *lexer, Node *element, Node *node, uint code);
void ReportError(Lexer *lexer, Node *element, Node *node, uint code);
void ReportAttrError(Lexer *lexer, Node *node, AttrValue *av, uint code);
void ReportMissingAttr(Lexer *lexer, Node *node, const char *name);
void ReportEntityError(Lexer *lexer, uint code, const char *entity);
void ReportEncodingError(Lexer *lexer, uint code, uint c);
void ReportUnreadableEncoding(Lexer *lexer, const char *name);
// Bytes (at most 4 shown) that the legacy encoding `name` does not allow, replaced by U+FFFD.
void ReportUndecodable(Lexer *lexer, const char *name, const unsigned char *bytes, int n);
// The one writer of messages, and what it writes them with (localize.cpp).
void EmitMessage(Lexer *lexer, Message &&m);
void AppendJsonString(std::string *out, std::string_view s);
void AppendJsonMessage(std::string *out, const Message &m);
void AppendTextMessage(std::string *out, const Message &m, bool emacs);
const char *SeverityName(int severity);
void WriteSarifLog(FILE *out, const std::vector<Message> &messages);
// A parse error of the HTML5 rules: always a warning, at its line and column.
// CountHtml5Error counts one and tells whether its message shows; ReportHtml5Error writes it.
bool CountHtml5Error(Lexer *lexer);
void ReportHtml5Error(Lexer *lexer, uint line, uint column, const char *code, const std::string &text);
// A finding of the HTML5 mode's checks (html5/checks.cpp): a warning at the element's line
// and column, naming the element and, in an attribute message, the attribute.
void ReportHtml5Check(Lexer *lexer, uint line, uint column, uint code, std::string_view element,
                      std::string_view attribute);
void ReportHtml5AttrError(Lexer *lexer, uint line, uint column, uint code, std::string_view element,
                          std::string_view attribute);

// ---------------------------------------------------------------------------
// html5mode.cpp: the HTML5 mode of a document.

bool DeclaresHtml5(const unsigned char *p, int len);
bool Wants2001Printer(const Options *opt);
struct Html5Page;
Html5Page *ParseHtml5Document(Lexer *lexer, InputSource *in, int *readAs, bool *sawNonAscii);
int Html5OutputEncoding(const Options *opt, int readAs, bool sawNonAscii);
void DeclareHtml5OutputEncoding(Html5Page *page, int encoding);
void WriteHtml5Page(OutputSink *out, Html5Page *page, const Options *opt);
void FreeHtml5Page(Html5Page *page);
// html5/slides.cpp: -slides in the HTML5 mode. The number of slides of the page (0 when it
// has no body to burst), and the slides written as HTML5 documents through WriteHtml5Page
// in `encoding`, after a byte-order mark when `bom`; false when a slide could not be written.
int CountHtml5Slides(Html5Page *page);
bool CreateHtml5Slides(Html5Page *page, const Options *opt, int encoding, bool bom, const char *prog);
// html5/clean.cpp: -c, drop-font-tags, logical-emphasis and word-2000 on the page's tree.
void CleanHtml5Page(Lexer *lexer, Html5Page *page);
// The 2001 tree in the conformance suite's form (show-tree).
std::string DumpTree2001(Lexer *lexer, Node *root);

void HelloMessage(FILE *errout, const char *date, const char *filename);
void ShowVersion(FILE *fp);
void ReportVersion(FILE *errout, Lexer *lexer, const char *filename, Node *doctype);
void ReportNumWarnings(FILE *errout, Lexer *lexer);
void NeedsAuthorIntervention(FILE *errout);
void MissingBody(FILE *errout);
void ReportNumberOfSlides(FILE *errout, int count);
void UnknownOption(FILE *errout, char c);
void UnknownFile(FILE *errout, const char *program, const char *file);
void UnreadableFile(FILE *errout, const char *program, const char *file);
void GeneralInfo(FILE *errout);
void ErrorSummary(Lexer *lexer);
void HelpText(FILE *out, const char *prog);

// ---------------------------------------------------------------------------
// lexer.cpp: character classes, the lexer record and its buffer, nodes and
// attributes; the tokenizer; DOCTYPE, version and generator.

// The character classes of ASCII.
constexpr auto lexmap = [] {
    std::array<uint, 128> map{};
    auto mark = [&map](const char *str, uint code) {
        for (; *str; ++str)
            map[(unsigned char)*str] |= code;
    };
    mark("\r\n\f", CharNewline | CharWhite);
    mark(" \t", CharWhite);
    mark("-.:_", CharNamechar);
    mark("0123456789", CharDigit | CharNamechar);
    mark("abcdefghijklmnopqrstuvwxyz", CharLetter | CharNamechar | CharLower);
    mark("ABCDEFGHIJKLMNOPQRSTUVWXYZ", CharLetter | CharNamechar | CharUpper);
    return map;
}();
// Codes past 127 (and negative values such as the end-of-input marker, which arrive
// here as large unsigned numbers) belong to no class.
inline uint CharClass(uint c) { return c < 128 ? lexmap[c] : 0; }
inline uint IsWhite(uint c) { return CharClass(c) & CharWhite; }
inline uint IsDigit(uint c) { return CharClass(c) & CharDigit; }
inline uint IsLetter(uint c) { return CharClass(c) & CharLetter; }
inline uint IsNamechar(uint c) { return CharClass(c) & CharNamechar; }
inline uint IsLower(uint c) { return CharClass(c) & CharLower; }
inline uint IsUpper(uint c) { return CharClass(c) & CharUpper; }
inline uint ToLower(uint c) { return IsUpper(c) ? c + ('a' - 'A') : c; }
inline uint ToUpper(uint c) { return IsLower(c) ? c - ('a' - 'A') : c; }
// The printer's folding of tag and attribute names: XML names keep their case.
inline char FoldCase(char c, bool tocaps, bool xml)
{
    if (xml)
        return c;
    uint code = (unsigned char)c;
    return (char)(tocaps ? ToUpper(code) : ToLower(code));
}
char LastChar(const char *str);

Lexer *NewLexer(const Options *opt, InputSource *in);
void GrowOpenCounts(Lexer *lexer);
void FreeLexer(Lexer *lexer);
bool EndOfInput(Lexer *lexer);
void ReserveBuffer(Lexer *lexer, uint64_t bytes); // before the first byte is added
void AddByte(Lexer *lexer, uint c);
void ChangeChar(Lexer *lexer, char c);
void AddCharToLexer(Lexer *lexer, uint c);
void AddStringToLexer(Lexer *lexer, const char *str);
void AddStringLiteral(Lexer *lexer, const char *str);
void AddStringLiteralLen(Lexer *lexer, const char *str, int len);

Node *NewNode();
Node *CloneNode(Lexer *lexer, Node *element);
Node *TextToken(Lexer *lexer);
Node *NewLineNode(Lexer *lexer);
Node *NewLiteralTextNode(Lexer *lexer, const char *txt);
Node *TagToken(Lexer *lexer, uint type);
Node *CommentToken(Lexer *lexer);
Node *DocTypeToken(Lexer *lexer);
Node *PIToken(Lexer *lexer);
Node *AspToken(Lexer *lexer);
Node *JsteToken(Lexer *lexer);
Node *PhpToken(Lexer *lexer);
Node *XmlDeclToken(Lexer *lexer);
Node *SectionToken(Lexer *lexer);
Node *CDATAToken(Lexer *lexer);
Node *InferredTag(Lexer *lexer, const char *name);
AttrValue *NewAttribute();
AttrValue *NewAttributeEx(const char *name, const char *value);
void FreeAttribute(AttrValue *av);
void RemoveAttribute(Node *node, AttrValue *attr);
void FreeAttrs(Lexer *lexer, Node *node);
void FreeNode(Lexer *lexer, Node *node);
AttrValue *DupAttrs(Lexer *lexer, AttrValue *attrs);

// The tokenizer and attribute scanning.
Node *GetToken(Lexer *lexer, uint mode);
void UngetToken(Lexer *lexer);
Node *GetCDATA(Lexer *lexer, Node *container);
bool ExpectsContent(Node *node);
void ParseEntity(Lexer *lexer, int mode);
int ParseTagName(Lexer *lexer);

// Tokenizer states (the Lexer's state between and within calls of GetToken).
enum : uint {
    LexContent = 0,
    LexGT = 1,
    LexEndTag = 2,
    LexStartTag = 3,
    LexComment = 4,
    LexDocType = 5,
    LexProcInstr = 6,
    LexCDATA = 8,
    LexSection = 9,
    LexAsp = 10,
    LexJste = 11,
    LexPhp = 12,
    LexXmlDecl = 13
};

// Attribute scanning: lists come back newest first.
AttrValue *ParseAttrs(Lexer *lexer, bool *isEmpty);
char *ParseAttribute(Lexer *lexer, bool *isEmpty, Node **asp, Node **php);
// refs, when given, takes the marks of the characters that references produced (null when
// there are none).
char *ParseValue(Lexer *lexer, const char *name, bool foldCase, bool *isEmpty, int *pquote,
                 ValueRefs **refs = nullptr);
int ParseServerInstruction(Lexer *lexer);
Node *ParseAsp(Lexer *lexer);
Node *ParsePhp(Lexer *lexer);
bool IsValidAttrName(const char *attr);
// A name of XML with namespaces: a local name, or a prefix and a local name joined by one
// colon (lexer.cpp; the printer leaves any other attribute name out of XML output).
bool IsQualifiedName(const char *name);

// Document type, version and generator.
uint FindGivenVersion(Lexer *lexer, Node *doctype);
bool CheckDocTypeKeyWords(Lexer *lexer, Node *doctype);
bool FindBadSubString(const char *keyword, const char *text, int len);
uint ApparentVersion(Lexer *lexer);
void FixHTMLNameSpace(Lexer *lexer, Node *root, const char *profile);
Node *NewXhtmlDocTypeNode(Lexer *lexer, Node *root);
void ConstrainVersion(Lexer *lexer, uint vers);
Node *FindDocType(Node *root);
Node *FindHTML(Lexer *lexer, Node *root);
Node *FindHEAD(Lexer *lexer, Node *root);
Node *FindBody(Lexer *lexer, Node *root);
bool FixDocType(Lexer *lexer, Node *root);
bool SetXHTMLDocType(Lexer *lexer, Node *root);
bool AddGenerator(Lexer *lexer, Node *root);
bool FixXmlDecl(Lexer *lexer, Node *root);
void NameOutputEncoding(Lexer *lexer, Node *root);
const char *HTMLVersionName(Lexer *lexer);

// ---------------------------------------------------------------------------
// tags.cpp: the tag dictionary.

// The element dictionary of a run: the built-in elements and the user's own tags, in a
// fixed hash table of 357 buckets (which fixes the order of the user-tag listings) and an
// open-addressing index beside it for the look-ups. Made with the options and changed only
// while settings are read; documents read it.
constexpr uint TagBuckets = 357;
struct TagTable {
    TagDef *hashtab[TagBuckets];
    TagDef **index;  // a power of two of slots, at most half full
    uint indexSize;
    uint indexCount; // entries, numbered 1 .. indexCount by TagDef::number
    uint64_t probes; // slots looked at while names were installed (the tests' measure)
    TagDef *xml;     // in XML every element shares this one nameless entry
    // The entries reached by pointer instead of by name.
    TagDef *html, *head, *body, *frameset, *frame, *iframe, *noframes, *meta, *title, *base,
        *hr, *pre, *listing, *h1, *h2, *p, *ul, *ol, *dir, *li, *dl, *dt, *dd, *td, *th, *tr,
        *col, *br, *a, *link, *b, *i, *strong, *em, *big, *small, *param, *option, *optgroup,
        *img, *map, *area, *nobr, *wbr, *font, *spacer, *layer, *center, *style, *script,
        *noscript, *table, *caption, *form, *textarea, *blockquote, *applet, *object, *div,
        *span, *input, *q, *blink;
};

TagTable *NewTagTable();
TagTable *CopyTagTable(const TagTable *tags); // the same entries, for a document of its own
void FreeTagTable(TagTable *tags);
int FindTag(Lexer *lexer, Node *node);
Parser *FindParser(Lexer *lexer, Node *node);
TagDef *LookupTag(const TagTable *tags, const char *name, uint64_t *probes);
void DefineTag(TagTable *tags, int tagType, const char *name);
// The user-defined names of one kind, in bucket order, then chain order.
struct TagSearch {
    const TagTable *tags;
    TagDef *entry;
    uint bucket;
};
void ResetDefinedTagSearch(TagSearch *search, const TagTable *tags);
const char *FindNextDefinedTag(TagSearch *search, int tagType);
uint HTMLVersion(Lexer *lexer);

// ---------------------------------------------------------------------------
// attrs.cpp: the attribute dictionary, attribute checks and anchors.

struct AttributeDef {
    AttributeDef *hashNext;
    char *name;
    bool noWrap;  // the printer must not break lines inside the value
    bool literal; // kept for the record; nothing sets it
    uint versions;
    AttrCheck *checker;
};

struct Anchor {
    Anchor *next;
    Node *node; // not owned
    char *name;
    // Links of the look-up index kept beside the list (attrs.cpp): the previous anchor
    // of the list, the neighbours among anchors of the same name, the next anchor of
    // the same node.
    Anchor *prev;
    Anchor *sameNamePrev;
    Anchor *sameNameNext;
    Anchor *sameNodeNext;
};

// The attribute dictionary: filled once, on first use, and never changed after.
constexpr uint AttrBuckets = 357;
struct AttrDictionary {
    AttributeDef *hashtab[AttrBuckets];
    // The entries reached by pointer instead of by name.
    AttributeDef *href, *src, *id, *name, *summary, *alt, *longdesc, *usemap, *ismap, *language, *type, *title, *xmlns, *datafld, *value, *content, *width, *height;
};
AttrDictionary BuildAttrDictionary();
// Built on first use, by whichever thread comes first (a function-local static).
inline const AttrDictionary &Attrs()
{
    static const AttrDictionary dict = BuildAttrDictionary();
    return dict;
}

AttributeDef *FindAttribute(Lexer *lexer, AttrValue *attval);
bool IsUrl(Lexer *lexer, const char *attrname);
bool IsScript(Lexer *lexer, const char *attrname);
bool IsBool(Lexer *lexer, const char *attrname);
bool IsBoolAttribute(AttrValue *attval);
AttrValue *GetAttrByName(Node *node, const char *name);
void AddAttribute(Lexer *lexer, Node *node, const char *name, const char *value);
AttributeDef *CheckAttribute(Lexer *lexer, Node *node, AttrValue *attval);
void CheckAttributes(Lexer *lexer, Node *node);
void RepairDuplicateAttributes(Lexer *lexer, Node *node);
void FixId(Lexer *lexer, Node *node);
uint AttributeCount(); // entries in the dictionary (for tests)

bool IsAnchorElement(Lexer *lexer, Node *node);
Anchor *NewAnchor();
Anchor *AddAnchor(Lexer *lexer, const char *name, Node *node);
Node *GetNodeByAnchor(Lexer *lexer, const char *name);
void RemoveAnchorByNode(Lexer *lexer, Node *node);
void FreeAnchor(Anchor *a);
void FreeAnchors(Lexer *lexer);
bool AnchorsHeld(Lexer *lexer); // false once FreeAnchors has let every anchor go

AttrCheck CheckUrl, CheckScript, CheckName, CheckId, CheckBool, CheckAlign, CheckValign,
    CheckLength, CheckTarget, CheckFsubmit, CheckClear, CheckShape, CheckScope, CheckNumber,
    CheckColor, CheckVType, CheckScroll, CheckTextDir, CheckLang;

CheckAttribs CheckHTML, CheckLINK, CheckMETA, CheckSTYLE, CheckSCRIPT, CheckFORM, CheckTABLE,
    CheckHR, CheckCaption, CheckTableCell, CheckAnchor, CheckMap, CheckIMG, CheckAREA;

// ---------------------------------------------------------------------------
// entities.cpp: named entities.

int EntityCode(Lexer *lexer, const char *name);
const char *EntityName(uint code);

// ---------------------------------------------------------------------------
// parser.cpp and istack.cpp: building the tree.

Parser ParseHTML, ParseHead, ParseTitle, ParseScript, ParseBody, ParseFrameSet, ParseNoFrames,
    ParseBlock, ParseInline, ParseEmpty, ParseList, ParseDefList, ParsePre, ParseTableTag,
    ParseColGroup, ParseRowGroup, ParseRow, ParseSelect, ParseOptGroup, ParseText;

Node *ParseDocument(Lexer *lexer);
Node *ParseXMLDocument(Lexer *lexer);
void ParseXMLElement(Lexer *lexer, Node *element, uint mode);
bool IsJavaScript(Node *node);           // "</" in its raw content is escaped
bool PreContent(Lexer *lexer, Node *node);             // the tag may stand inside preformatted text
void MoveBeforeTable(Lexer *lexer, Node *row, Node *node);
void FixEmptyRow(Lexer *lexer, Node *row);
constexpr uint MaxParserDepth = 1000000;

// The inline stack.
struct InlineStackEntry {
    TagDef *tag;
    char *name;
    AttrValue *attributes;
    uint unpushed; // elements opened above this one but not pushed (istack.cpp)
    uint key;       // hash of tag and attributes, 0 when the entry is not indexed
    uint sameBelow; // 1 + index of the nearest alike entry below, or 0
};
// At most this many of the inline elements left open are re-opened at the start of a
// block, the innermost ones (istack.cpp).
constexpr uint MaxReopened = 8;
void PushInline(Lexer *lexer, Node *node);
void PopInline(Lexer *lexer, Node *node);
bool IsPushed(Lexer *lexer, Node *node);
int InlineDup(Lexer *lexer, Node *node);
void DeferDup(Lexer *lexer);
Node *InsertedToken(Lexer *lexer);
void FreeInlineStack(Lexer *lexer); // pops every entry and frees the array (for FreeLexer)

// Tree editing.
void InsertNodeAtStart(Node *element, Node *node);
void InsertNodeAtEnd(Node *element, Node *node);
void InsertNodeAsParent(Node *element, Node *node);
void InsertNodeBeforeElement(Node *element, Node *node);
void InsertNodeAfterElement(Node *element, Node *node);
Node *RemoveNode(Node *node);
Node *DiscardElement(Lexer *lexer, Node *element);
bool CheckNodeIntegrity(Node *node);
bool IsNewNode(Node *node);
bool IsBlank(Lexer *lexer, Node *node);
bool DescendantOf(Node *element, TagDef *tag);
bool CanPrune(Lexer *lexer, Node *element);
void CoerceNode(Lexer *lexer, Node *node, TagDef *tag);
Node *TrimEmptyElement(Lexer *lexer, Node *element);
void BadForm(Lexer *lexer);
void TrimSpaces(Lexer *lexer, Node *element);
void TrimInitialSpace(Lexer *lexer, Node *element, Node *text);
void TrimTrailingSpace(Lexer *lexer, Node *element, Node *text);
Node *EscapeTag(Lexer *lexer, Node *element);
bool InsertMisc(Node *element, Node *node);
void ParseTag(Lexer *lexer, Node *node, uint mode);
void InsertDocType(Lexer *lexer, Node *element, Node *doctype);
void MoveToHead(Lexer *lexer, Node *element, Node *node);

// ---------------------------------------------------------------------------
// clean.cpp: clean-up transforms.

// One declaration of a style text; lists are sorted by name and hold each name once.
struct StyleProperty {
    char *name;
    char *value;
    StyleProperty *next;
};

// A generated class rule of the document, in the lexer's list, newest first.
struct StyleRule {
    char *tagName;
    char *className;
    char *properties;
    StyleRule *next;
};

// The declarations of a style text, in the order written: name up to the colon (spaces
// before it included), value from after the colon's spaces up to the next ";". Both modes'
// clean-ups read styles by it.
using StyleDeclarations = std::vector<std::pair<std::string_view, std::string_view>>;
void ParseDeclarations(std::string_view text, StyleDeclarations &out);

// win with what it lacks of fallback, built in the larger of the two (a map of property
// names to values, as either mode's clean-ups hold them).
template <typename Map> Map CombineProps(Map &&win, Map &&fallback)
{
    if (win.size() >= fallback.size()) {
        for (auto &[name, value] : fallback)
            win.try_emplace(name, std::move(value));
        return std::move(win);
    }
    for (auto &[name, value] : win)
        fallback.insert_or_assign(name, std::move(value));
    return std::move(fallback);
}

StyleProperty *InsertProperty(StyleProperty *list, const char *name, const char *value);
StyleProperty *CreateProps(StyleProperty *list, const char *text);
char *CreatePropString(StyleProperty *list);
void FreeStyleProps(StyleProperty *list);
char *AddProperty(const char *text, const char *declaration);
char *MergeProperties(const char *text1, const char *text2);
void AddStyleProperty(Lexer *lexer, Node *node, const char *declaration);
void MergeClasses(Lexer *lexer, Node *target, Node *source);
void MergeStyles(Lexer *lexer, Node *target, Node *source);
char *GensymClass(Lexer *lexer, const char *tag);
const char *FindStyle(Lexer *lexer, const char *tagName, const char *properties);
void Style2Rule(Lexer *lexer, Node *node);
void FreeStyles(Lexer *lexer);
const char *FontSize2Name(const char *size, char (&buf)[32]); // buf holds a scaled size
bool NoMargins(Node *element);
bool IsWordSmartTag(Lexer *lexer, const char *name); // an st1:... element name while word-2000 is on

void NestedEmphasis(Lexer *lexer, Node *node);
void List2BQ(Lexer *lexer, Node *node);
void BQ2Div(Lexer *lexer, Node *node);
void EmFromI(Lexer *lexer, Node *node);
bool IsWord2000(Lexer *lexer, Node *root);
void DropSections(Lexer *lexer, Node *node);
void CleanWord2000(Lexer *lexer, Node *node);
void CleanTree(Lexer *lexer, Node *node);
void BumpObject(Lexer *lexer, Node *html);
void AddClass(Lexer *lexer, Node *node, const char *classname);
void StripOnlyChild(Lexer *lexer, Node *node);
void DiscardContainer(Lexer *lexer, Node *element, Node **pnode);

// ---------------------------------------------------------------------------
// pprint.cpp: the printer.

// The printer record: where the output goes, the current line with its break point, the
// bytes of finished lines on their way out, and the slide being written. linebuf holds
// the line without its indentation (see pprint.cpp); linelen counts its characters,
// linebytes its bytes; wraphere and wrapbyte are where it may be broken (0: nowhere).
struct StepCache;
struct Printer {
    OutputSink sink;
    Options *opt;   // the document's settings (the margin is narrowed while a section is built)
    TagTable *tags;
    unsigned char *linebuf;
    uint lbufsize, linelen, linebytes, wraphere, wrapbyte;
    bool InString;       // inside a quoted string of a script-like attribute value
    bool wrapInString;   // InString as it was at the break point: a break there continues the string
    bool lineHigh;       // the line holds a byte past 0x7F
    bool lineUnwritable; // the line holds a code that UTF-8 output leaves out
    int lineIndent;      // the indentation of the current line when it is fixed (-1: the caller's)
    bool keepLines;      // inside a textarea: every next line starts at column 0
    unsigned char *outbuf;
    size_t outbufsize;
    StepCache *steps; // the copy tables the modes and settings have asked for
    // Slides.
    Node *slidebody;
    int slide;          // the slide being written, from 1
    int slideCount;     // the number of slides of the document
    Node *slidecontent; // the body child at which the current slide starts
};
// A printer for a document, writing to the sink; FreePrinter lets its buffers go.
void InitPrinter(Printer *pp, Lexer *lexer, OutputSink sink);
void FreePrinter(Printer *pp);

// Print modes: flags the tree printer passes down and widens for certain content.
enum : uint {
    NormalMode = 0,
    PreMode = 0x1,       // a space is no break point
    CommentMode = 0x2,   // copied without escaping, no break points
    AttrValueMode = 0x4, // characters of an attribute value
    NoWrapMode = 0x8,    // a breakable space is written as a no-break space entity
    CDataMode = 0x10,    // copied without escaping, no break points
    // Where a copied character the output encoding cannot write goes (see PPrintChar): in
    // style text a CSS escape, in script text a script escape; anywhere else copied, a
    // reference.
    StyleTextMode = 0x20,
    ScriptTextMode = 0x40
};
// A script whose type says it holds HTML (a template): a character reference writes a
// character exactly there, where other scripts take an escape of the script language.
bool ScriptHoldsMarkup(Node *script);

int GetUTF8(const unsigned char *str, uint *ch);     // extra bytes of the sequence read
unsigned char *PutUTF8(unsigned char *buf, uint c); // position after the bytes written

// The line buffer.
uint AddC(Printer *pp, uint c, uint index);
void PPrintChar(Printer *pp, uint c, uint mode);
void PPrintText(Printer *pp, uint mode, uint indent, Lexer *lexer, uint start, uint end);
void PPrintString(Printer *pp, uint indent, const char *str);
void WrapLine(Printer *pp, uint indent);
void WrapAttrVal(Printer *pp, uint indent, bool inString);
void PFlushLine(Printer *pp, uint indent);
void PCondFlushLine(Printer *pp, uint indent);

// Single nodes.
void PPrintTag(Lexer *lexer, Printer *pp, uint mode, uint indent, Node *node);
void PPrintEndTag(Printer *pp, uint mode, uint indent, Node *node);
void PPrintAttrs(Printer *pp, uint indent, Lexer *lexer, Node *node, AttrValue *attr);
void PPrintAttribute(Lexer *lexer, Printer *pp, uint indent, Node *node, AttrValue *attr);
// refs: the value's characters that references produced, written as references in raw output.
void PPrintAttrValue(Printer *pp, uint indent, const char *value, int delim, bool wrappable,
                     const ValueRefs *refs = nullptr);
bool AfterSpace(Lexer *lexer, Node *node);
void PPrintComment(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintDocType(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintPI(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintXmlDecl(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintCDATA(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintSection(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintAsp(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintJste(Printer *pp, uint indent, Lexer *lexer, Node *node);
void PPrintPhp(Printer *pp, uint indent, Lexer *lexer, Node *node);

// Whether an XML element's content keeps its white space (also used by the XML parser).
bool XMLPreserveWhiteSpace(Lexer *lexer, Node *element);

// The tree layout.
bool ShouldIndent(Printer *pp, Node *node);
// A block after text, unindented: the printer breaks the line before it.
bool BlockAfterText(Printer *pp, const Node *child);
bool HasCDATA(Lexer *lexer, Node *node);
void PPrintScriptStyle(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node);
void PPrintTree(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node);
void PPrintXMLTree(Printer *pp, uint mode, uint indent, Lexer *lexer, Node *node);
void PrintBody(Printer *pp, Lexer *lexer, Node *root);
int CountSlides(Lexer *lexer, Node *node);
// The body part of the slide the printer's cursor is at (slides.cpp).
void PPrintSlide(Printer *pp, uint mode, uint indent, Lexer *lexer);
// Writes slide001.html, ...; a file that cannot be written is reported under `prog`.
bool CreateSlides(Lexer *lexer, Node *root, const char *prog); // false when a slide could not be written
// What both modes' slides share (slides.cpp): the file name of slide n ("slide001.html"),
// the slides a slide's navigation bar leads to (0 where it has no such link; `click` is
// where a click on the slide leads), and the writing of the files: print is handed each
// slide's number with the stream of its new file, or a null stream when the file could not
// be started (the slide is then skipped, but its printer still moves past it); the stale
// files of a longer run are removed after. False when a slide could not be written.
struct SlideName {
    char text[32];
};
SlideName SlideFileName(int slide);
struct SlideLinks {
    int previous, start, next, click;
};
SlideLinks LinksOfSlide(int slide, int count);
typedef void (*SlidePrint)(void *context, int slide, FILE *stream);
bool WriteSlideFiles(int count, const char *prog, SlidePrint print, void *context);
void AddTransitionEffect(Lexer *lexer, Node *root, int transition, double duration);
