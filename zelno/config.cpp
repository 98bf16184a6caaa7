// config.cpp - every user setting with its default, the option table and its hash index,
// the value reader and value parsers for "name: value" properties, configuration files,
// the settings implied by other settings, and the "-help-config"/"-show-config" listings.
#include "zelno.h"

#include <climits>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------
// Settings. Every int setting is listed once here with its default; the definitions
// and ResetConfigDefaults are both generated from this list so they cannot drift apart.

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
    X(ReplacementCharEncoding, WIN1252)

#define ZELNO_DEFINE_SETTING(name, value) int name = value;
ZELNO_INT_SETTINGS(ZELNO_DEFINE_SETTING)
#undef ZELNO_DEFINE_SETTING

// Owned strings, null while unset. errfile belongs to the driver but is freed here.
char *alt_text = nullptr;
char *slide_style = nullptr;
char *doctype_str = nullptr;

const char *CharEncodingName(int encoding)
{
    switch (encoding) {
    case RAW: return "raw";
    case ASCII: return "ascii";
    case LATIN1: return "latin1";
    case UTF8: return "utf8";
    case ISO2022: return "iso2022";
    case MACROMAN: return "mac";
    case WIN1252: return "win1252";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------------------
// The option table.

// A value parser reads the value under the cursor into the setting at `location`
// (an int* or, for the string options, a char**) and leaves the cursor on the first
// character of the next property. `option` names the option in warnings.
typedef void ParseProperty(void *location, const char *option);

static ParseProperty ParseInt, ParseBool, ParseInvBool, ParseIndent, ParseBOM, ParseName,
    ParseString, ParseCharEncoding, ParseDocType, ParseRepeatedAttribute, ParseTagNames;

struct OptionRow {
    const char *name;
    void *location;
    ParseProperty *parse;
};

// Table order is also listing order.
static const OptionRow flags[] = {
    {"indent-spaces", &spaces, ParseInt},
    {"wrap", &wraplen, ParseInt},
    {"wrap-attributes", &WrapAttVals, ParseBool},
    {"wrap-script-literals", &WrapScriptlets, ParseBool},
    {"wrap-sections", &WrapSection, ParseBool},
    {"wrap-asp", &WrapAsp, ParseBool},
    {"wrap-jste", &WrapJste, ParseBool},
    {"wrap-php", &WrapPhp, ParseBool},
    {"literal-attributes", &LiteralAttribs, ParseBool},
    {"tab-size", &tabsize, ParseInt},
    {"markup", &OnlyErrors, ParseInvBool},
    {"quiet", &Quiet, ParseBool},
    {"zelno-mark", &ZelnoMark, ParseBool},
    {"indent", &IndentContent, ParseIndent},
    {"indent-attributes", &IndentAttributes, ParseBool},
    {"hide-endtags", &HideEndTags, ParseBool},
    {"input-xml", &XmlTags, ParseBool},
    {"output-xml", &XmlOut, ParseBool},
    {"output-xhtml", &xHTML, ParseBool},
    {"output-html", &HtmlOut, ParseBool},
    {"add-xml-pi", &XmlPi, ParseBool},
    {"add-xml-decl", &XmlPi, ParseBool},
    {"assume-xml-procins", &XmlPIs, ParseBool},
    {"raw", &RawOut, ParseBool},
    {"uppercase-tags", &UpperCaseTags, ParseBool},
    {"uppercase-attributes", &UpperCaseAttrs, ParseBool},
    {"bare", &MakeBare, ParseBool},
    {"clean", &MakeClean, ParseBool},
    {"logical-emphasis", &LogicalEmphasis, ParseBool},
    {"word-2000", &Word2000, ParseBool},
    {"drop-empty-paras", &DropEmptyParas, ParseBool},
    {"drop-font-tags", &DropFontTags, ParseBool},
    {"drop-proprietary-attributes", &DropPropAttrs, ParseBool},
    {"enclose-text", &EncloseBodyText, ParseBool},
    {"enclose-block-text", &EncloseBlockText, ParseBool},
    {"alt-text", &alt_text, ParseString},
    {"add-xml-space", &XmlSpace, ParseBool},
    {"fix-bad-comments", &FixComments, ParseBool},
    {"split", &BurstSlides, ParseBool},
    {"break-before-br", &BreakBeforeBR, ParseBool},
    {"numeric-entities", &NumEntities, ParseBool},
    {"quote-marks", &QuoteMarks, ParseBool},
    {"quote-nbsp", &QuoteNbsp, ParseBool},
    {"quote-ampersand", &QuoteAmpersand, ParseBool},
    {"write-back", &writeback, ParseBool},
    {"keep-time", &KeepFileTimes, ParseBool},
    {"show-warnings", &ShowWarnings, ParseBool},
    {"error-file", &errfile, ParseString},
    {"show-body-only", &BodyOnly, ParseBool},
    {"slide-style", &slide_style, ParseName},
    {"new-inline-tags", &inline_tags, ParseTagNames},
    {"new-blocklevel-tags", &block_tags, ParseTagNames},
    {"new-empty-tags", &empty_tags, ParseTagNames},
    {"new-pre-tags", &pre_tags, ParseTagNames},
    {"char-encoding", &CharEncoding, ParseCharEncoding},
    {"input-encoding", &inCharEncoding, ParseCharEncoding},
    {"output-encoding", &outCharEncoding, ParseCharEncoding},
    {"doctype", &doctype_mode, ParseDocType},
    {"fix-backslash", &FixBackslash, ParseBool},
    {"gnu-emacs", &Emacs, ParseBool},
    {"fix-uri", &FixUri, ParseBool},
    {"lower-literals", &LowerLiterals, ParseBool},
    {"hide-comments", &HideComments, ParseBool},
    {"indent-cdata", &IndentCdata, ParseBool},
    {"force-output", &ForceOutput, ParseBool},
    {"show-errors", &ShowErrors, ParseInt},
    {"ascii-chars", &AsciiChars, ParseBool},
    {"join-classes", &JoinClasses, ParseBool},
    {"join-styles", &JoinStyles, ParseBool},
    {"escape-cdata", &EscapeCdata, ParseBool},
    {"repeated-attributes", &DuplicateAttrs, ParseRepeatedAttribute},
    {"output-bom", &OutputBOM, ParseBOM},
    {nullptr, nullptr, nullptr},
};

static_assert(sizeof flags / sizeof flags[0] == 73, "72 options and the end row");

// ---------------------------------------------------------------------------
// The index: 101 buckets, names compared without regard to ASCII case.

struct OptionEntry {
    char *name;
    void *location;
    ParseProperty *parse;
    OptionEntry *next;
};

enum { HASHSIZE = 101 };
static OptionEntry *hashtable[HASHSIZE];
static bool initialized = false;

static unsigned hash(const char *s)
{
    uint32_t h = 0;
    for (; *s; ++s) {
        uint32_t b = (unsigned char)*s;
        if (b >= 'a' && b <= 'z')
            b -= 'a' - 'A';
        h = 31 * h + b;
    }
    return h % HASHSIZE;
}

static OptionEntry *lookup(const char *name)
{
    for (OptionEntry *np = hashtable[hash(name)]; np; np = np->next)
        if (wstrcasecmp(name, np->name) == 0)
            return np;
    return nullptr;
}

static OptionEntry *install(const char *name, void *location, ParseProperty *parse)
{
    OptionEntry *np = lookup(name);
    if (!np) {
        np = (OptionEntry *)MemAlloc(sizeof *np);
        np->name = wstrdup(name);
        unsigned h = hash(name);
        np->next = hashtable[h];
        hashtable[h] = np;
    }
    np->location = location;
    np->parse = parse;
    return np;
}

// ---------------------------------------------------------------------------
// The value reader: one process-wide cursor over either a configuration file (fin) or
// the rest of a command-line value (config_text). c is -1 at the end.

static int c = 0;
static FILE *fin = nullptr;
static const char *config_text = nullptr;

void InitConfig()
{
    if (!initialized) {
        initialized = true;
        for (const OptionRow *row = flags; row->name; ++row)
            install(row->name, row->location, row->parse);
    }
    c = 0;
}

void FreeConfig()
{
    for (OptionEntry *&bucket : hashtable) {
        OptionEntry *np = bucket;
        while (np) {
            OptionEntry *next = np->next;
            MemFree(np->name);
            MemFree(np);
            np = next;
        }
        bucket = nullptr;
    }
    // With the index gone a later InitConfig has to build it again.
    initialized = false;

    MemFree(slide_style);
    slide_style = nullptr;
    MemFree(doctype_str);
    doctype_str = nullptr;
    MemFree(errfile);
    errfile = nullptr;
}

void ResetConfigDefaults()
{
#define ZELNO_RESET_SETTING(name, value) name = value;
    ZELNO_INT_SETTINGS(ZELNO_RESET_SETTING)
#undef ZELNO_RESET_SETTING
    MemFree(alt_text);
    alt_text = nullptr;
    MemFree(slide_style);
    slide_style = nullptr;
    MemFree(doctype_str);
    doctype_str = nullptr;
    MemFree(errfile);
    errfile = nullptr;
    c = 0;
    fin = nullptr;
    config_text = nullptr;
}

// Space, tab, CR, LF and form feed; anything else, including the end marker and the
// negative values of bytes read from a command-line value, is not white.
static inline bool IsConfigWhite(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f';
}

static inline bool IsConfigDigit(int ch) { return ch >= '0' && ch <= '9'; }

static int GetC(FILE *fp)
{
    if (fp)
        return getc(fp);
    if (!config_text || *config_text == '\0')
        return EOF;
    return (signed char)*config_text++;
}

static int AdvanceChar()
{
    if (c != EOF)
        c = GetC(fin);
    return c;
}

static int SkipWhite()
{
    while (IsConfigWhite(c))
        AdvanceChar();
    return c;
}

// Moves to the first character of the next property; lines that begin with white space
// (and empty lines) belong to the property above them and are skipped with it.
static int NextProperty()
{
    do {
        while (c != '\n' && c != '\r' && c != EOF)
            AdvanceChar();
        if (c == '\r')
            AdvanceChar();
        if (c == '\n')
            AdvanceChar();
    } while (IsConfigWhite(c));
    return c;
}

// Reads one word of non-white characters into buf (at most size-1 of them, the rest of
// the word stays under the cursor for NextProperty to skip).
static void ReadWord(char *buf, int size)
{
    int i = 0;
    while (c != EOF && !IsConfigWhite(c) && i < size - 1) {
        buf[i++] = (char)c;
        AdvanceChar();
    }
    buf[i] = '\0';
}

// ---------------------------------------------------------------------------
// Value parsers.

// A tab or one level of indentation may be at most this many columns wide: a larger
// value would let a single tab, or every level of a nested document, turn into
// gigabytes of spaces. A larger value is reported as a bad value and the setting keeps
// the value it had.
constexpr int MaxSpacing = 100;

static int IntLimit(const void *location)
{
    return location == &tabsize || location == &spaces ? MaxSpacing : INT_MAX;
}

static void ParseInt(void *location, const char *option)
{
    int number = 0;
    bool digits = false;
    SkipWhite();
    while (IsConfigDigit(c)) {
        int d = c - '0';
        // More digits than an int holds: the value sticks at the largest int rather
        // than overflowing.
        if (number > (INT_MAX - d) / 10)
            number = INT_MAX;
        else
            number = number * 10 + d;
        digits = true;
        AdvanceChar();
    }
    if (!digits)
        ReportBadArgument(option);
    if (number > IntLimit(location))
        ReportBadArgument(option);
    else
        *(int *)location = number;
    NextProperty();
}

// Only the first character of the value counts: t/y/1 true, f/n/0 false and, for
// kind 2, a for auto (2). Kind 0 stores the value, kind 1 its inverse, kind 2 nothing.
static int ParseTriState(int kind, void *location, const char *option)
{
    int flag;
    SkipWhite();
    switch (c) {
    case 't': case 'T': case 'y': case 'Y': case '1':
        flag = 1;
        break;
    case 'f': case 'F': case 'n': case 'N': case '0':
        flag = 0;
        break;
    case 'a': case 'A':
        if (kind == 2) {
            flag = 2;
            break;
        }
        [[fallthrough]];
    default:
        ReportBadArgument(option);
        flag = 0;
        break;
    }
    if (kind == 0)
        *(int *)location = flag;
    else if (kind == 1)
        *(int *)location = !flag;
    NextProperty();
    return flag;
}

static void ParseBool(void *location, const char *option) { ParseTriState(0, location, option); }

static void ParseInvBool(void *location, const char *option) { ParseTriState(1, location, option); }

static void ParseIndent(void *location, const char *option)
{
    int flag = ParseTriState(2, location, option);
    if (flag == 2) {
        *(int *)location = 1;
        SmartIndent = 1;
    } else {
        *(int *)location = flag;
        SmartIndent = 0;
    }
}

static void ParseBOM(void *location, const char *option)
{
    int flag = ParseTriState(2, location, option);
    if (flag == 2) {
        *(int *)location = 0;
        SmartBOM = 1;
    } else {
        *(int *)location = flag;
        SmartBOM = flag;
    }
}

static void ParseName(void *location, const char *option)
{
    char buf[255];
    SkipWhite();
    ReadWord(buf, sizeof buf);
    if (buf[0] == '\0')
        ReportBadArgument(option);
    // A name given twice replaces the first one, which is released rather than lost.
    char **setting = (char **)location;
    MemFree(*setting);
    *setting = wstrdup(buf);
    NextProperty();
}

static void ParseString(void *location, const char *option)
{
    (void)option;
    char buf[8191];
    int i = 0, delim = 0;
    bool waswhite = true; // drops white space before the first other character

    SkipWhite();
    if (c == '"' || c == '\'') {
        delim = c;
        AdvanceChar();
    }
    while (c != EOF && c != '\r' && c != '\n' && !(delim && c == delim) &&
           i < (int)sizeof buf - 1) {
        if (IsConfigWhite(c)) {
            if (!waswhite)
                buf[i++] = ' ';
        } else {
            buf[i++] = (char)c;
            waswhite = false;
        }
        AdvanceChar();
    }
    buf[i] = '\0';

    char **setting = (char **)location;
    MemFree(*setting);
    *setting = wstrdup(buf);
    NextProperty();
}

static void ParseCharEncoding(void *location, const char *option)
{
    static constexpr struct {
        const char *word;
        int encoding;
    } words[] = {
        {"ascii", ASCII}, {"latin1", LATIN1}, {"raw", RAW},        {"utf8", UTF8},
        {"iso2022", ISO2022}, {"mac", MACROMAN}, {"win1252", WIN1252},
    };
    char buf[63];
    SkipWhite();
    ReadWord(buf, sizeof buf);

    bool known = false;
    for (const auto &w : words) {
        if (wstrcasecmp(buf, w.word) == 0) {
            *(int *)location = w.encoding;
            known = true;
            break;
        }
    }
    if (!known)
        ReportBadArgument(option);
    else if (location == &CharEncoding)
        AdjustCharEncoding(CharEncoding);
    else if (location == &inCharEncoding)
        InputEncodingChosen = true;
    NextProperty();
}

// Keyword values other than encodings are compared without regard to case as well.
static void ParseDocType(void *location, const char *option)
{
    SkipWhite();
    if (c == '"' || c == '\'') {
        ParseString(&doctype_str, option);
        *(int *)location = doctype_user;
        return;
    }

    char buf[63];
    ReadWord(buf, sizeof buf);
    if (wstrcasecmp(buf, "auto") == 0)
        *(int *)location = doctype_auto;
    else if (wstrcasecmp(buf, "omit") == 0)
        *(int *)location = doctype_omit;
    else if (wstrcasecmp(buf, "strict") == 0)
        *(int *)location = doctype_strict;
    else if (wstrcasecmp(buf, "loose") == 0 || wstrcasecmp(buf, "transitional") == 0)
        *(int *)location = doctype_loose;
    else
        ReportBadArgument(option);
    NextProperty();
}

static void ParseRepeatedAttribute(void *location, const char *option)
{
    char buf[63];
    SkipWhite();
    ReadWord(buf, sizeof buf);
    if (wstrcasecmp(buf, "keep-first") == 0)
        *(int *)location = 0;
    else if (wstrcasecmp(buf, "keep-last") == 0)
        *(int *)location = 1;
    else
        ReportBadArgument(option);
    NextProperty();
}

// The tag-list options point at marker variables; the marker tells which kind of element
// (the bit of defined_tags) the names declare.
static int TagKind(const void *location)
{
    if (location == &empty_tags)
        return 1;
    if (location == &inline_tags)
        return 2;
    if (location == &block_tags)
        return 4;
    if (location == &pre_tags)
        return 8;
    return 0;
}

// Names are separated by spaces, tabs and commas, and the list goes on over lines that
// begin with white space. It stops with the cursor on the first character of the next
// property, so it does not end with NextProperty.
static void ParseTagNames(void *location, const char *option)
{
    (void)option;
    int kind = TagKind(location);
    char buf[1023];

    while (c != EOF) {
        if (c == ' ' || c == '\t' || c == ',') {
            AdvanceChar();
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r')
                AdvanceChar();
            if (c == '\n')
                AdvanceChar();
            if (!IsConfigWhite(c))
                break;
            continue;
        }
        if (IsConfigWhite(c)) {
            AdvanceChar();
            continue;
        }

        // A name longer than the buffer keeps its first 1022 characters; the rest of it
        // is read and dropped so that it does not turn into a second name.
        int i = 0;
        while (c != EOF && c != ',' && !IsConfigWhite(c)) {
            if (i < (int)sizeof buf - 1)
                buf[i++] = (char)ToLower((unsigned char)c);
            AdvanceChar();
        }
        buf[i] = '\0';
        if (i > 0) {
            DefineTag(kind, buf);
            defined_tags |= kind;
        }
    }
}

// ---------------------------------------------------------------------------
// Entry points.

// Set once the user has named an input encoding (a switch, "char-encoding" or
// "input-encoding"); until then each document's own declaration decides (DetectEncoding).
bool InputEncodingChosen = false;

void AdjustCharEncoding(int encoding)
{
    CharEncoding = encoding;
    InputEncodingChosen = true;
    switch (encoding) {
    case RAW:
        inCharEncoding = RAW;
        outCharEncoding = RAW;
        break;
    case ASCII:
        inCharEncoding = LATIN1;
        outCharEncoding = ASCII;
        break;
    case LATIN1:
        inCharEncoding = LATIN1;
        outCharEncoding = LATIN1;
        break;
    case UTF8:
        inCharEncoding = UTF8;
        outCharEncoding = UTF8;
        break;
    case ISO2022:
        inCharEncoding = ISO2022;
        outCharEncoding = ISO2022;
        break;
    case MACROMAN:
        inCharEncoding = MACROMAN;
        outCharEncoding = ASCII;
        break;
    case WIN1252:
        inCharEncoding = WIN1252;
        outCharEncoding = ASCII;
        break;
    default:
        break;
    }
}

// One "--name value" argument. Answers 1 when the value argument was used (even if the
// parser warned about it), 0 when the name is unknown or the value is missing.
int ParseConfig(const char *name, const char *value)
{
    if (!name)
        return 1;

    FILE *saved = fin;
    fin = nullptr;
    OptionEntry *entry = lookup(name);
    if (!entry) {
        fin = saved;
        ReportUnknownOption(name);
        return 0;
    }
    if (!value) {
        fin = saved;
        ReportBadArgument(name);
        return 0;
    }

    // An empty value starts the cursor at the end: taking its NUL as the first
    // character would leave config_text pointing past the end of the string.
    if (*value == '\0') {
        c = EOF;
        config_text = value;
    } else {
        c = (signed char)value[0];
        config_text = value + 1;
    }
    entry->parse(entry->location, name);
    fin = saved;
    return 1;
}

// A property is "name: value" with the name in the first column and the colon right
// after it; "#" and "/" start comment lines; lines that begin with white space continue
// the property above. Unknown names are skipped without a message.
void ParseConfigFile(const char *file)
{
    InitConfig();
    FILE *fp = fopen(file, "r");
    if (!fp) {
        FileError(stderr, file);
        return;
    }
    config_text = nullptr;
    fin = fp;
    AdvanceChar();

    while (c != EOF) {
        while (c == '/' || c == '#')
            NextProperty();

        // The name runs up to the colon, over line ends: a line without a colon joins the
        // next line's name, and both are skipped.
        char name[61];
        int i = 0;
        while (c != ':' && c != EOF && i < (int)sizeof name - 1) {
            name[i++] = (char)c;
            AdvanceChar();
        }
        name[i] = '\0';

        OptionEntry *entry = c == ':' ? lookup(name) : nullptr;
        if (entry) {
            AdvanceChar();
            entry->parse(entry->location, name);
        } else {
            NextProperty();
        }
    }

    fclose(fp);
    fin = nullptr;
}

void AdjustConfig()
{
    if (EncloseBlockText)
        EncloseBodyText = 1;
    if (SmartIndent)
        IndentContent = 1;
    if (wraplen == 0)
        wraplen = INT_MAX;
    if (Word2000) {
        defined_tags |= 2;
        DefineTag(2, "o:p");
    }
    if (xHTML) {
        XmlOut = 1;
        UpperCaseTags = 0;
        UpperCaseAttrs = 0;
    }
    if (XmlTags) {
        XmlOut = 1;
        XmlPIs = 1;
    }
    if ((outCharEncoding == LATIN1 || outCharEncoding == ISO2022) && XmlOut)
        XmlPi = 1;
    if (XmlOut) {
        QuoteAmpersand = 1;
        HideEndTags = 0;
    }
}

// ---------------------------------------------------------------------------
// The option listing.

static void PrintRow(FILE *out, const char *name, const char *type, const char *value)
{
    fprintf(out, "%-26.26s  %-9.9s  %-40.40s\n", name, type, value);
}

static const char *YesNo(int flag) { return flag ? "yes" : "no"; }

// The declared names of one kind, ", " after each, in rows of at most 40 characters; only
// the first row carries the option's name and type. The row is built in a growing string,
// so a name longer than the value column is kept whole and the row's print cuts it at 40
// characters. A row is never flushed empty: such a long name starts the row it is in.
static void PrintTagNames(FILE *out, const char *name, const char *type, int kind)
{
    std::string row;
    const char *tagname;
    ResetDefinedTagSearch();
    while ((tagname = FindNextDefinedTag(kind)) != nullptr) {
        size_t len = strlen(tagname);
        if (!row.empty() && row.size() + len + 2 > 40) {
            PrintRow(out, name, type, row.c_str());
            name = type = "";
            row.clear();
        }
        row += tagname;
        row += ", ";
    }
    if (row.size() >= 2 && row.compare(row.size() - 2, 2, ", ") == 0)
        row.resize(row.size() - 2);
    PrintRow(out, name, type, row.c_str());
}

void PrintConfigOptions(FILE *out, int showCurrent)
{
    static const char *const booleanValues = "y/n, yes/no, t/f, true/false, 1/0";
    static const char *const autoBoolValues = "auto, y/n, yes/no, t/f, true/false, 1/0";

    FlushReport(); // the messages before it come first
    fprintf(out, "\nConfiguration File Settings:\n\n");
    PrintRow(out, "Name", "Type", showCurrent ? "Current value" : "Allowable values");
    PrintRow(out, "==========================", "=========",
             "========================================");

    for (const OptionRow *row = flags; row->name; ++row) {
        const char *name = row->name;
        int *setting = (int *)row->location; // for the int settings only
        ParseProperty *parse = row->parse;

        if (parse == ParseBool || parse == ParseInvBool) {
            int value = parse == ParseInvBool ? !*setting : *setting;
            PrintRow(out, name, "Boolean", showCurrent ? YesNo(value) : booleanValues);
        } else if (parse == ParseInt) {
            if (showCurrent) {
                char number[16];
                snprintf(number, sizeof number, "%d", *setting);
                PrintRow(out, name, "Integer", number);
            } else {
                PrintRow(out, name, "Integer",
                         setting == &wraplen ? "0 (no wrapping), 1, 2, ..." : "0, 1, 2, ...");
            }
        } else if (parse == ParseIndent) {
            PrintRow(out, name, "AutoBool",
                     !showCurrent ? autoBoolValues : SmartIndent ? "auto" : YesNo(IndentContent));
        } else if (parse == ParseBOM) {
            PrintRow(out, name, "AutoBool",
                     !showCurrent                     ? autoBoolValues
                     : SmartBOM == 1 && OutputBOM == 0 ? "auto"
                                                       : YesNo(OutputBOM));
        } else if (parse == ParseDocType) {
            if (showCurrent) {
                const char *value;
                switch (doctype_mode) {
                case doctype_omit: value = "omit"; break;
                case doctype_auto: value = "auto"; break;
                case doctype_strict: value = "strict"; break;
                case doctype_loose: value = "loose (transitional)"; break;
                default: value = doctype_str ? doctype_str : ""; break;
                }
                PrintRow(out, name, "DocType", value);
            } else {
                PrintRow(out, name, "DocType", "auto, omit, strict, loose, transitional,");
                PrintRow(out, "", "", "user specified fpi (string)");
            }
        } else if (parse == ParseName) {
            const char *value = *(char **)row->location;
            PrintRow(out, name, "Name", showCurrent && value ? value : "");
        } else if (parse == ParseTagNames) {
            if (showCurrent)
                PrintTagNames(out, name, "Tag names", TagKind(row->location));
            else
                PrintRow(out, name, "Tag names", "tagX, tagY, ...");
        } else if (parse == ParseCharEncoding) {
            if (showCurrent) {
                PrintRow(out, name, "Encoding", CharEncodingName(*setting));
            } else {
                PrintRow(out, name, "Encoding", "ascii, latin1, raw, utf8, iso2022, mac,");
                PrintRow(out, "", "", "win1252");
            }
        } else if (parse == ParseRepeatedAttribute) {
            PrintRow(out, name, "-",
                     !showCurrent        ? "keep-first, keep-last"
                     : *setting == 0     ? "keep-first"
                                         : "keep-last");
        } else { // ParseString: the value is not shown
            PrintRow(out, name, "String", "");
        }
    }
}
