// config.cpp - every user setting with its default, the option table and its hash index,
// the value reader and value parsers for "name: value" properties, configuration files,
// the settings implied by other settings, and the "-help-config"/"-show-config" listings.
#include "zelno.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include <sys/stat.h>

// ---------------------------------------------------------------------------
// Settings. Every int setting is listed once here with its default; the definitions
// and ResetConfigDefaults are both generated from this list so they cannot drift apart.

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
    default: return IsLegacyEncoding(encoding) ? LegacyEncodingName(encoding) : "unknown";
    }
}

// ---------------------------------------------------------------------------
// The option table.

// The value reader: a cursor over either the bytes of a configuration file (from `bytes`
// up to `bytesEnd`, NUL bytes included) or the rest of a command-line value (text), and
// the options record being set. c is -1 at the end.
struct ConfigReader {
    Options *opt;
    int c = 0;
    const unsigned char *bytes = nullptr;
    const unsigned char *bytesEnd = nullptr;
    const char *text = nullptr;
    bool bad = false;   // a value was missing or malformed
    bool quiet = false; // nothing is said about it (the library's callers ask instead)
};

// A value parser reads the value under the cursor into the setting at `location`
// (an int* or, for the string options, a char**) and leaves the cursor on the first
// character of the next property. `option` names the option in warnings.
typedef void ParseProperty(ConfigReader *r, void *location, const char *option);

static ParseProperty ParseInt, ParseBool, ParseInvBool, ParseIndent, ParseBOM, ParseName,
    ParseString, ParseCharEncoding, ParseDocType, ParseRepeatedAttribute, ParseTagNames,
    ParseReportFormat, ParseAutoBool;

struct OptionRow {
    const char *name;
    size_t offset; // of the setting in the options record
    ParseProperty *parse;
};

// Table order is also listing order.
static const OptionRow flags[] = {
    {"indent-spaces", offsetof(Options, spaces), ParseInt},
    {"wrap", offsetof(Options, wraplen), ParseInt},
    {"wrap-attributes", offsetof(Options, WrapAttVals), ParseBool},
    {"wrap-script-literals", offsetof(Options, WrapScriptlets), ParseBool},
    {"wrap-sections", offsetof(Options, WrapSection), ParseBool},
    {"wrap-asp", offsetof(Options, WrapAsp), ParseBool},
    {"wrap-jste", offsetof(Options, WrapJste), ParseBool},
    {"wrap-php", offsetof(Options, WrapPhp), ParseBool},
    {"literal-attributes", offsetof(Options, LiteralAttribs), ParseBool},
    {"tab-size", offsetof(Options, tabsize), ParseInt},
    {"markup", offsetof(Options, OnlyErrors), ParseInvBool},
    {"quiet", offsetof(Options, Quiet), ParseBool},
    {"zelno-mark", offsetof(Options, ZelnoMark), ParseBool},
    {"indent", offsetof(Options, IndentContent), ParseIndent},
    {"indent-attributes", offsetof(Options, IndentAttributes), ParseBool},
    {"hide-endtags", offsetof(Options, HideEndTags), ParseBool},
    {"input-xml", offsetof(Options, XmlTags), ParseBool},
    {"output-xml", offsetof(Options, XmlOut), ParseBool},
    {"output-xhtml", offsetof(Options, xHTML), ParseBool},
    {"output-html", offsetof(Options, HtmlOut), ParseBool},
    {"add-xml-pi", offsetof(Options, XmlPi), ParseBool},
    {"add-xml-decl", offsetof(Options, XmlPi), ParseBool},
    {"assume-xml-procins", offsetof(Options, XmlPIs), ParseBool},
    {"raw", offsetof(Options, RawOut), ParseBool},
    {"uppercase-tags", offsetof(Options, UpperCaseTags), ParseBool},
    {"uppercase-attributes", offsetof(Options, UpperCaseAttrs), ParseBool},
    {"bare", offsetof(Options, MakeBare), ParseBool},
    {"clean", offsetof(Options, MakeClean), ParseBool},
    {"logical-emphasis", offsetof(Options, LogicalEmphasis), ParseBool},
    {"word-2000", offsetof(Options, Word2000), ParseBool},
    {"drop-empty-paras", offsetof(Options, DropEmptyParas), ParseBool},
    {"drop-font-tags", offsetof(Options, DropFontTags), ParseBool},
    {"drop-proprietary-attributes", offsetof(Options, DropPropAttrs), ParseBool},
    {"enclose-text", offsetof(Options, EncloseBodyText), ParseBool},
    {"enclose-block-text", offsetof(Options, EncloseBlockText), ParseBool},
    {"alt-text", offsetof(Options, alt_text), ParseString},
    {"add-xml-space", offsetof(Options, XmlSpace), ParseBool},
    {"fix-bad-comments", offsetof(Options, FixComments), ParseBool},
    {"split", offsetof(Options, BurstSlides), ParseBool},
    {"break-before-br", offsetof(Options, BreakBeforeBR), ParseBool},
    {"numeric-entities", offsetof(Options, NumEntities), ParseBool},
    {"quote-marks", offsetof(Options, QuoteMarks), ParseBool},
    {"quote-nbsp", offsetof(Options, QuoteNbsp), ParseBool},
    {"quote-ampersand", offsetof(Options, QuoteAmpersand), ParseBool},
    {"write-back", offsetof(Options, writeback), ParseBool},
    {"keep-time", offsetof(Options, KeepFileTimes), ParseBool},
    {"show-warnings", offsetof(Options, ShowWarnings), ParseBool},
    {"error-file", offsetof(Options, errfile), ParseString},
    {"show-body-only", offsetof(Options, BodyOnly), ParseBool},
    {"slide-style", offsetof(Options, slide_style), ParseName},
    {"new-inline-tags", offsetof(Options, inline_tags), ParseTagNames},
    {"new-blocklevel-tags", offsetof(Options, block_tags), ParseTagNames},
    {"new-empty-tags", offsetof(Options, empty_tags), ParseTagNames},
    {"new-pre-tags", offsetof(Options, pre_tags), ParseTagNames},
    {"char-encoding", offsetof(Options, CharEncoding), ParseCharEncoding},
    {"input-encoding", offsetof(Options, inCharEncoding), ParseCharEncoding},
    {"output-encoding", offsetof(Options, outCharEncoding), ParseCharEncoding},
    {"doctype", offsetof(Options, doctype_mode), ParseDocType},
    {"fix-backslash", offsetof(Options, FixBackslash), ParseBool},
    {"gnu-emacs", offsetof(Options, Emacs), ParseBool},
    {"fix-uri", offsetof(Options, FixUri), ParseBool},
    {"lower-literals", offsetof(Options, LowerLiterals), ParseBool},
    {"hide-comments", offsetof(Options, HideComments), ParseBool},
    {"indent-cdata", offsetof(Options, IndentCdata), ParseBool},
    {"force-output", offsetof(Options, ForceOutput), ParseBool},
    {"show-errors", offsetof(Options, ShowErrors), ParseInt},
    {"ascii-chars", offsetof(Options, AsciiChars), ParseBool},
    {"join-classes", offsetof(Options, JoinClasses), ParseBool},
    {"join-styles", offsetof(Options, JoinStyles), ParseBool},
    {"escape-cdata", offsetof(Options, EscapeCdata), ParseBool},
    {"repeated-attributes", offsetof(Options, DuplicateAttrs), ParseRepeatedAttribute},
    {"output-bom", offsetof(Options, OutputBOM), ParseBOM},
    {"report-format", offsetof(Options, ReportFormat), ParseReportFormat},
    {"html5", offsetof(Options, Html5Mode), ParseAutoBool},
    {"fragment", offsetof(Options, fragment), ParseString},
    {"show-tree", offsetof(Options, ShowTree), ParseBool},
    {"output-file", offsetof(Options, outfile), ParseString},
    {nullptr, 0, nullptr},
};

static_assert(sizeof flags / sizeof flags[0] == 78, "77 options and the end row");

// Names are compared without regard to ASCII case; 72 rows are looked through at once.
static const OptionRow *lookup(const char *name)
{
    for (const OptionRow *row = flags; row->name; ++row)
        if (wstrcasecmp(name, row->name) == 0)
            return row;
    return nullptr;
}

static void *Location(const Options *opt, const OptionRow *row) { return (char *)opt + row->offset; }

void InitOptions(Options *opt)
{
    *opt = Options{};
    opt->tags = NewTagTable();
}

void FreeOptions(Options *opt)
{
    MemFree(opt->alt_text);
    MemFree(opt->slide_style);
    MemFree(opt->doctype_str);
    MemFree(opt->errfile);
    MemFree(opt->outfile);
    MemFree(opt->fragment);
    FreeTagTable(opt->tags);
    *opt = Options{};
}

// Space, tab, CR, LF and form feed; anything else, including the end marker and the
// negative values of bytes read from a command-line value, is not white.
static inline bool IsConfigWhite(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f';
}

static inline bool IsConfigDigit(int ch) { return ch >= '0' && ch <= '9'; }

static int GetC(ConfigReader *r)
{
    if (r->bytes)
        return r->bytes < r->bytesEnd ? *r->bytes++ : EOF;
    if (!r->text || *r->text == '\0')
        return EOF;
    return (signed char)*r->text++;
}

static int AdvanceChar(ConfigReader *r)
{
    if (r->c != EOF)
        r->c = GetC(r);
    return r->c;
}

static int SkipWhite(ConfigReader *r)
{
    while (IsConfigWhite(r->c))
        AdvanceChar(r);
    return r->c;
}

// A missing or malformed value is reported and noted.
static void BadValue(ConfigReader *r, const char *option)
{
    r->bad = true;
    if (!r->quiet)
        ReportBadArgument(option);
}

// Moves to the first character of the next property; lines that begin with white space
// (and empty lines) belong to the property above them and are skipped with it.
static int NextProperty(ConfigReader *r)
{
    do {
        while (r->c != '\n' && r->c != '\r' && r->c != EOF)
            AdvanceChar(r);
        if (r->c == '\r')
            AdvanceChar(r);
        if (r->c == '\n')
            AdvanceChar(r);
    } while (IsConfigWhite(r->c));
    return r->c;
}

// Reads one word of non-white characters into buf (at most size-1 of them, the rest of
// the word stays under the cursor for NextProperty to skip).
static void ReadWord(ConfigReader *r, char *buf, int size)
{
    int i = 0;
    while (r->c != EOF && !IsConfigWhite(r->c) && i < size - 1) {
        buf[i++] = (char)r->c;
        AdvanceChar(r);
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

static int IntLimit(const Options *opt, const void *location)
{
    return location == &opt->tabsize || location == &opt->spaces ? MaxSpacing : INT_MAX;
}

static void ParseInt(ConfigReader *r, void *location, const char *option)
{
    int number = 0;
    bool digits = false;
    SkipWhite(r);
    while (IsConfigDigit(r->c)) {
        int d = r->c - '0';
        // More digits than an int holds: the value sticks at the largest int rather
        // than overflowing.
        if (number > (INT_MAX - d) / 10)
            number = INT_MAX;
        else
            number = number * 10 + d;
        digits = true;
        AdvanceChar(r);
    }
    if (!digits)
        BadValue(r, option);
    if (number > IntLimit(r->opt, location))
        BadValue(r, option);
    else {
        *(int *)location = number;
        if (location == &r->opt->wraplen)
            r->opt->WrapChosen = true;
    }
    NextProperty(r);
}

// Only the first character of the value counts: t/y/1 true, f/n/0 false and, for
// kind 2, a for auto (2). Kind 0 stores the value, kind 1 its inverse, kind 2 nothing.
static int ParseTriState(ConfigReader *r, int kind, void *location, const char *option)
{
    int flag;
    SkipWhite(r);
    switch (r->c) {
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
        BadValue(r, option);
        flag = 0;
        break;
    }
    if (kind == 0)
        *(int *)location = flag;
    else if (kind == 1)
        *(int *)location = !flag;
    NextProperty(r);
    return flag;
}

static void ParseBool(ConfigReader *r, void *location, const char *option) { ParseTriState(r, 0, location, option); }

static void ParseInvBool(ConfigReader *r, void *location, const char *option) { ParseTriState(r, 1, location, option); }

static void ParseIndent(ConfigReader *r, void *location, const char *option)
{
    int flag = ParseTriState(r, 2, location, option);
    if (flag == 2) {
        *(int *)location = 1;
        r->opt->SmartIndent = 1;
    } else {
        *(int *)location = flag;
        r->opt->SmartIndent = 0;
    }
}

// auto (2), yes (1) or no (0), as it stands; a malformed value leaves the setting as it was.
static void ParseAutoBool(ConfigReader *r, void *location, const char *option)
{
    bool before = r->bad;
    r->bad = false;
    int flag = ParseTriState(r, 2, location, option);
    if (!r->bad)
        *(int *)location = flag;
    r->bad = r->bad || before;
}

static void ParseBOM(ConfigReader *r, void *location, const char *option)
{
    int flag = ParseTriState(r, 2, location, option);
    if (flag == 2) {
        *(int *)location = 0;
        r->opt->SmartBOM = 1;
    } else {
        *(int *)location = flag;
        r->opt->SmartBOM = flag;
    }
}

static void ParseName(ConfigReader *r, void *location, const char *option)
{
    char buf[255];
    SkipWhite(r);
    ReadWord(r, buf, sizeof buf);
    if (buf[0] == '\0')
        BadValue(r, option);
    // A name given twice replaces the first one, which is released rather than lost.
    char **setting = (char **)location;
    MemFree(*setting);
    *setting = wstrdup(buf);
    NextProperty(r);
}

static void ParseString(ConfigReader *r, void *location, const char *option)
{
    (void)option;
    char buf[8191];
    int i = 0, delim = 0;
    bool waswhite = true; // drops white space before the first other character

    SkipWhite(r);
    if (r->c == '"' || r->c == '\'') {
        delim = r->c;
        AdvanceChar(r);
    }
    while (r->c != EOF && r->c != '\r' && r->c != '\n' && !(delim && r->c == delim) &&
           i < (int)sizeof buf - 1) {
        if (IsConfigWhite(r->c)) {
            if (!waswhite)
                buf[i++] = ' ';
        } else {
            buf[i++] = (char)r->c;
            waswhite = false;
        }
        AdvanceChar(r);
    }
    buf[i] = '\0';

    char **setting = (char **)location;
    MemFree(*setting);
    *setting = wstrdup(buf);
    NextProperty(r);
}

static void ParseCharEncoding(ConfigReader *r, void *location, const char *option)
{
    static constexpr struct {
        const char *word;
        int encoding;
    } words[] = {
        {"ascii", ASCII}, {"latin1", LATIN1}, {"raw", RAW},        {"utf8", UTF8},
        {"iso2022", ISO2022}, {"mac", MACROMAN}, {"win1252", WIN1252},
    };
    char buf[63];
    SkipWhite(r);
    ReadWord(r, buf, sizeof buf);

    bool known = false;
    for (const auto &w : words) {
        if (wstrcasecmp(buf, w.word) == 0) {
            *(int *)location = w.encoding;
            known = true;
            break;
        }
    }
    // Besides the seven words, any label of the Encoding Standard ("shift_jis", "latin2").
    if (int legacy = known ? 0 : EncodingOfLabel(buf)) {
        // Output in replacement is UTF-8, as the standard says of it.
        bool replacement = IsLegacyEncoding(legacy) && strcmp(LegacyEncodingName(legacy), "replacement") == 0;
        *(int *)location = replacement && location == &r->opt->outCharEncoding ? UTF8 : legacy;
        known = true;
    }
    if (!known)
        BadValue(r, option);
    else if (location == &r->opt->CharEncoding)
        AdjustCharEncoding(r->opt, r->opt->CharEncoding);
    else if (location == &r->opt->inCharEncoding)
        r->opt->InputEncodingChosen = true;
    else if (location == &r->opt->outCharEncoding)
        r->opt->OutputEncodingChosen = true;
    NextProperty(r);
}

// Keyword values other than encodings are compared without regard to case as well.
static void ParseDocType(ConfigReader *r, void *location, const char *option)
{
    SkipWhite(r);
    if (r->c == '"' || r->c == '\'') {
        ParseString(r, &r->opt->doctype_str, option);
        *(int *)location = doctype_user;
        return;
    }

    char buf[63];
    ReadWord(r, buf, sizeof buf);
    if (wstrcasecmp(buf, "auto") == 0)
        *(int *)location = doctype_auto;
    else if (wstrcasecmp(buf, "omit") == 0)
        *(int *)location = doctype_omit;
    else if (wstrcasecmp(buf, "strict") == 0)
        *(int *)location = doctype_strict;
    else if (wstrcasecmp(buf, "loose") == 0 || wstrcasecmp(buf, "transitional") == 0)
        *(int *)location = doctype_loose;
    else
        BadValue(r, option);
    NextProperty(r);
}

static void ParseRepeatedAttribute(ConfigReader *r, void *location, const char *option)
{
    char buf[63];
    SkipWhite(r);
    ReadWord(r, buf, sizeof buf);
    if (wstrcasecmp(buf, "keep-first") == 0)
        *(int *)location = 0;
    else if (wstrcasecmp(buf, "keep-last") == 0)
        *(int *)location = 1;
    else
        BadValue(r, option);
    NextProperty(r);
}

// The words of report-format, in the order of their numbers.
static constexpr const char *reportFormats[] = {"text", "json", "sarif"};
static_assert(std::size(reportFormats) == ReportSarif + 1);

static void ParseReportFormat(ConfigReader *r, void *location, const char *option)
{
    char buf[63];
    SkipWhite(r);
    ReadWord(r, buf, sizeof buf);
    bool known = false;
    for (int i = 0; i < (int)std::size(reportFormats); ++i)
        if (wstrcasecmp(buf, reportFormats[i]) == 0) {
            *(int *)location = i;
            known = true;
        }
    if (!known)
        BadValue(r, option);
    NextProperty(r);
}

// The tag-list options point at marker variables; the marker tells which kind of element
// (the bit of defined_tags) the names declare.
static int TagKind(const Options *opt, const void *location)
{
    if (location == &opt->empty_tags)
        return 1;
    if (location == &opt->inline_tags)
        return 2;
    if (location == &opt->block_tags)
        return 4;
    if (location == &opt->pre_tags)
        return 8;
    return 0;
}

// Names are separated by spaces, tabs and commas, and the list goes on over lines that
// begin with white space. It stops with the cursor on the first character of the next
// property, so it does not end with NextProperty.
static void ParseTagNames(ConfigReader *r, void *location, const char *option)
{
    (void)option;
    int kind = TagKind(r->opt, location);
    char buf[1023];

    while (r->c != EOF) {
        if (r->c == ' ' || r->c == '\t' || r->c == ',') {
            AdvanceChar(r);
            continue;
        }
        if (r->c == '\r' || r->c == '\n') {
            if (r->c == '\r')
                AdvanceChar(r);
            if (r->c == '\n')
                AdvanceChar(r);
            if (!IsConfigWhite(r->c))
                break;
            continue;
        }
        if (IsConfigWhite(r->c)) {
            AdvanceChar(r);
            continue;
        }

        // A name longer than the buffer keeps its first 1022 characters; the rest of it
        // is read and dropped so that it does not turn into a second name.
        int i = 0;
        while (r->c != EOF && r->c != ',' && !IsConfigWhite(r->c)) {
            if (i < (int)sizeof buf - 1)
                buf[i++] = (char)ToLower((unsigned char)r->c);
            AdvanceChar(r);
        }
        buf[i] = '\0';
        if (i > 0) {
            DefineTag(r->opt->tags, kind, buf);
            r->opt->defined_tags |= kind;
        }
    }
}

// ---------------------------------------------------------------------------
// Entry points.

void AdjustCharEncoding(Options *opt, int encoding)
{
    opt->CharEncoding = encoding;
    opt->InputEncodingChosen = true;
    switch (encoding) {
    case RAW:
        opt->inCharEncoding = RAW;
        opt->outCharEncoding = RAW;
        break;
    case ASCII:
        opt->inCharEncoding = LATIN1;
        opt->outCharEncoding = ASCII;
        break;
    case LATIN1:
        opt->inCharEncoding = LATIN1;
        opt->outCharEncoding = LATIN1;
        break;
    case UTF8:
        opt->inCharEncoding = UTF8;
        opt->outCharEncoding = UTF8;
        break;
    case ISO2022:
        opt->inCharEncoding = ISO2022;
        opt->outCharEncoding = ISO2022;
        break;
    case MACROMAN:
        opt->inCharEncoding = MACROMAN;
        opt->outCharEncoding = ASCII;
        break;
    case WIN1252:
        opt->inCharEncoding = WIN1252;
        opt->outCharEncoding = ASCII;
        break;
    default:
        if (IsLegacyEncoding(encoding)) { // read and written in it (UTF-16 written as UTF-8)
            opt->inCharEncoding = encoding;
            opt->outCharEncoding = LegacyWriteBack(encoding);
        }
        break;
    }
}

// One "--name value" argument. Answers 1 when the value argument was used (even if the
// parser warned about it), 0 when the name is unknown or the value is missing; *bad (when
// given) tells whether the name or its value was refused.
int ParseConfig(Options *opt, const char *name, const char *value, bool *bad, bool quiet)
{
    if (bad)
        *bad = false;
    if (!name)
        return 1;

    const OptionRow *entry = lookup(name);
    if (!entry) {
        if (!quiet)
            ReportUnknownOption(name);
        if (bad)
            *bad = true;
        return 0;
    }
    if (!value) {
        if (!quiet)
            ReportBadArgument(name);
        if (bad)
            *bad = true;
        return 0;
    }

    ConfigReader reader;
    reader.opt = opt;
    reader.quiet = quiet;
    // An empty value starts the cursor at the end: taking its NUL as the first
    // character would leave the cursor pointing past the end of the string.
    if (*value == '\0') {
        reader.c = EOF;
        reader.text = value;
    } else {
        reader.c = (signed char)value[0];
        reader.text = value + 1;
    }
    entry->parse(&reader, Location(opt, entry), name);
    if (bad)
        *bad = reader.bad;
    return 1;
}

// A property is "name: value" with the name in the first column and the colon right
// after it; "#" and "/" start comment lines; lines that begin with white space continue
// the property above. Unknown names are skipped without a message. False when the file
// could not be opened.
// The whole of a settings file, read before any of it is used, so that a file refused
// part-way sets nothing. Only a regular file or a pipe is read (a device such as /dev/zero
// would be read for ever), and at most MaxSettingsBytes of it: the longest real settings
// files (tag lists of many thousand names) are well below that.
static bool ReadSettingsFile(FILE *fp, std::string *bytes, int *why)
{
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) {
        *why = SettingsReadFailed;
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *why = SettingsNotAFile;
        return false;
    }
    char block[8192];
    size_t n;
    while ((n = fread(block, 1, sizeof block, fp)) > 0) {
        if (bytes->size() + n > MaxSettingsBytes) {
            *why = SettingsTooLong;
            return false;
        }
        bytes->append(block, n);
    }
    if (ferror(fp)) {
        *why = SettingsReadFailed;
        return false;
    }
    return true;
}

bool ParseConfigFile(Options *opt, const char *file, bool quiet)
{
    FILE *fp = fopen(file, "r");
    if (!fp) {
        if (!quiet)
            FileError(stderr, file);
        return false;
    }
    std::string bytes;
    int why = SettingsReadFailed;
    bool read = ReadSettingsFile(fp, &bytes, &why);
    fclose(fp);
    if (!read) {
        if (!quiet)
            SettingsFileRefused(stderr, file, why);
        return false;
    }
    ConfigReader reader;
    ConfigReader *r = &reader;
    r->opt = opt;
    r->quiet = quiet;
    r->bytes = (const unsigned char *)bytes.data();
    r->bytesEnd = r->bytes + bytes.size();
    AdvanceChar(r);

    while (r->c != EOF) {
        while (r->c == '/' || r->c == '#')
            NextProperty(r);

        // The name runs up to the colon, over line ends: a line without a colon joins the
        // next line's name, and both are skipped.
        char name[61];
        int i = 0;
        while (r->c != ':' && r->c != EOF && i < (int)sizeof name - 1) {
            name[i++] = (char)r->c;
            AdvanceChar(r);
        }
        name[i] = '\0';

        const OptionRow *entry = r->c == ':' ? lookup(name) : nullptr;
        if (entry) {
            AdvanceChar(r);
            entry->parse(r, Location(opt, entry), name);
        } else {
            NextProperty(r);
        }
    }
    return true;
}

void AdjustConfig(Options *opt)
{
    if (opt->EncloseBlockText)
        opt->EncloseBodyText = 1;
    if (opt->SmartIndent)
        opt->IndentContent = 1;
    if (opt->wraplen == 0)
        opt->wraplen = INT_MAX;
    if (opt->Word2000) {
        opt->defined_tags |= 2;
        DefineTag(opt->tags, 2, "o:p");
    }
    if (opt->xHTML) {
        opt->XmlOut = 1;
        opt->UpperCaseTags = 0;
        opt->UpperCaseAttrs = 0;
    }
    if (opt->XmlTags) {
        opt->XmlOut = 1;
        opt->XmlPIs = 1;
    }
    if ((opt->outCharEncoding == LATIN1 || opt->outCharEncoding == ISO2022) && opt->XmlOut)
        opt->XmlPi = 1;
    if (opt->XmlOut) {
        opt->QuoteAmpersand = 1;
        opt->HideEndTags = 0;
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
static void PrintTagNames(FILE *out, const Options *opt, const char *name, const char *type, int kind)
{
    std::string row;
    const char *tagname;
    TagSearch search;
    ResetDefinedTagSearch(&search, opt->tags);
    while ((tagname = FindNextDefinedTag(&search, kind)) != nullptr) {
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

void PrintConfigOptions(FILE *out, const Options *opt, int showCurrent)
{
    static const char *const booleanValues = "y/n, yes/no, t/f, true/false, 1/0";
    static const char *const autoBoolValues = "auto, y/n, yes/no, t/f, true/false, 1/0";

    fflush(nullptr); // the messages before it come first
    fprintf(out, "\nConfiguration File Settings:\n\n");
    PrintRow(out, "Name", "Type", showCurrent ? "Current value" : "Allowable values");
    PrintRow(out, "==========================", "=========",
             "========================================");

    for (const OptionRow *row = flags; row->name; ++row) {
        const char *name = row->name;
        int *setting = (int *)Location(opt, row); // for the int settings only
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
                         setting == &opt->wraplen                 ? "0 (no wrapping), 1, 2, ..."
                         : IntLimit(opt, setting) == MaxSpacing ? "0, 1, 2, ..., 100"
                                                                  : "0, 1, 2, ...");
            }
        } else if (parse == ParseIndent) {
            PrintRow(out, name, "AutoBool",
                     !showCurrent ? autoBoolValues : opt->SmartIndent ? "auto" : YesNo(opt->IndentContent));
        } else if (parse == ParseBOM) {
            PrintRow(out, name, "AutoBool",
                     !showCurrent                     ? autoBoolValues
                     : opt->SmartBOM == 1 && opt->OutputBOM == 0 ? "auto"
                                                       : YesNo(opt->OutputBOM));
        } else if (parse == ParseDocType) {
            if (showCurrent) {
                const char *value;
                switch (opt->doctype_mode) {
                case doctype_omit: value = "omit"; break;
                case doctype_auto: value = "auto"; break;
                case doctype_strict: value = "strict"; break;
                case doctype_loose: value = "loose (transitional)"; break;
                default: value = opt->doctype_str ? opt->doctype_str : ""; break;
                }
                PrintRow(out, name, "DocType", value);
            } else {
                PrintRow(out, name, "DocType", "auto, omit, strict, loose, transitional,");
                PrintRow(out, "", "", "user specified fpi (string)");
            }
        } else if (parse == ParseName) {
            const char *value = *(char **)Location(opt, row);
            PrintRow(out, name, "Name", showCurrent && value ? value : "");
        } else if (parse == ParseTagNames) {
            if (showCurrent)
                PrintTagNames(out, opt, name, "Tag names", TagKind(opt, Location(opt, row)));
            else
                PrintRow(out, name, "Tag names", "tagX, tagY, ...");
        } else if (parse == ParseCharEncoding) {
            if (showCurrent) {
                PrintRow(out, name, "Encoding", CharEncodingName(*setting));
            } else {
                // The seven words, then a few of the labels ParseCharEncoding takes besides
                // (tests/check_docs.py holds the manual and the completion to this list).
                PrintRow(out, name, "Encoding", "ascii, latin1, raw, utf8, iso2022, mac,");
                PrintRow(out, "", "", "win1252; any Encoding Standard label:");
                PrintRow(out, "", "", "shift_jis, euc-kr, gb18030, big5,");
                PrintRow(out, "", "", "koi8-r, iso-8859-2, windows-1250, ...");
            }
        } else if (parse == ParseRepeatedAttribute) {
            PrintRow(out, name, "-",
                     !showCurrent        ? "keep-first, keep-last"
                     : *setting == 0     ? "keep-first"
                                         : "keep-last");
        } else if (parse == ParseAutoBool) {
            PrintRow(out, name, "AutoBool",
                     !showCurrent ? autoBoolValues : *setting == 2 ? "auto" : YesNo(*setting));
        } else if (parse == ParseReportFormat) {
            PrintRow(out, name, "Format", showCurrent ? reportFormats[*setting] : "text, json, sarif");
        } else { // ParseString: the value is not shown
            PrintRow(out, name, "String", "");
        }
    }
}
