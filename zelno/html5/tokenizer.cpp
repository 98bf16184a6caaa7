// html5/tokenizer.cpp - the HTML5 tokenizer: the state machine of WHATWG HTML
// "Tokenization" (13.2.5), the preprocessing of the input stream (13.2.3.5) and the
// character references (13.2.5.72 ... 13.2.5.80, the named table in named_refs.inc).
//
// Conventions:
//   - Step runs one state: it consumes (Consume) at most one input character, or looks
//     ahead at the raw bytes where the standard matches a literal ("--", "DOCTYPE", a
//     character reference's name), and says in its case where the machine goes next.
//     "Reconsume in X" sets the reconsume flag and the state: the next Consume yields the
//     same character at the same position.
//   - Input is UTF-8. CR LF and a lone CR are consumed as one LF. A byte that starts no
//     valid sequence is consumed as U+FFFD; ED A0..BF xx is consumed as the surrogate it
//     encodes, so that the stream errors for surrogates can be reported. A character's
//     stream errors (control, noncharacter, surrogate) are reported the first time it is
//     consumed: checkedTo is the offset up to which that has happened.
//   - Scanners (ScanRun) move over runs of bytes that their state would only copy, and keep
//     the line and column exactly as Consume would. They stop before any byte whose
//     handling is not a copy (the state's special characters, NUL, CR, controls, anything
//     with a stream error, invalid UTF-8), and leave it to the state's switch.
//   - Emitted characters are gathered in t->text and go out as one Characters token before
//     the next other token (or EOF). A finished tag, comment or DOCTYPE waits in t->building
//     while that happens; tokens are swapped out, never copied, so every buffer is reused.
#include "tokenizer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace html5 {

namespace {

// LongestName finds rows by halving, so kNamedRefs must be sorted by name as unsigned bytes, with
// a name before any longer one it begins, as "amp" before "amp;". The 8-bit length fields limit a
// name and a value to 255 bytes each.
struct NamedRef {
    const char *name;      // without the '&'; ends in ';' unless a legacy name
    uint8_t nameLength;
    uint8_t valueLength;
    const char *value;     // UTF-8
};

#include "named_refs.inc"

// One past the last row, so it also serves as LongestName's answer when no name matches.
constexpr size_t kNamedRefCount = sizeof kNamedRefs / sizeof kNamedRefs[0];
static_assert(kNamedRefCount == 2231, "the standard lists 2,231 named character references");

// Lies outside the code points and differs from NUL, which is a real input character. Characters
// travel as signed int32_t so that this value fits; a state must handle it before it casts the
// character to unsigned for output.
constexpr int32_t kEof = -1;

// Byte classes: what makes a scanner stop, or account for a byte other than by one column.
enum : uint16_t {
    // ScanRun adds this class to each caller's stop set, so a state that scans doesn't have to
    // name NUL or CR itself.
    kStream = 1 << 0,    // NUL, CR, and the C0 controls and DEL that are stream errors
    // Does not end a run by itself: it only takes ScanRun off its fast path. A tab or LF is in
    // kSpace too, so a state that stops at white space halts before it, while a text state scans
    // over it.
    kWide = 1 << 1,      // LF, tab (line and column), and bytes >= 0x80 (UTF-8 sequences)
    kLt = 1 << 2,
    kAmp = 1 << 3,
    kGt = 1 << 4,
    kDquote = 1 << 5,
    kSquote = 1 << 6,
    kDash = 1 << 7,
    // FF has this class without kWide, because it moves the position by one column like any
    // ordinary byte.
    kSpace = 1 << 8,     // tab, LF, FF, space (CR is kStream)
    kSlash = 1 << 9,
    kEquals = 1 << 10,
    kBacktick = 1 << 11,
    kRbracket = 1 << 12,
};

struct ByteClasses {
    uint16_t of[256];
    constexpr ByteClasses() : of()
    {
        // The order of these assignments matters. The loop marks 0x00 to 0x1F as stops, and the
        // lines for tab, LF and FF then replace that mark, so NUL, CR and the other controls keep
        // kStream and those three lose it.
        for (int b = 0; b < 0x20; b++)
            of[b] = kStream;
        of[0x7F] = kStream;
        of[static_cast<unsigned char>('\t')] = kWide | kSpace;
        of[static_cast<unsigned char>('\n')] = kWide | kSpace;
        of[static_cast<unsigned char>('\f')] = kSpace;
        of[static_cast<unsigned char>(' ')] = kSpace;
        // Valid and invalid bytes get the same class; ScanRun tells them apart by decoding the
        // sequence.
        for (int b = 0x80; b < 0x100; b++)
            of[b] = kWide;
        of[static_cast<unsigned char>('<')] = kLt;
        of[static_cast<unsigned char>('&')] = kAmp;
        of[static_cast<unsigned char>('>')] = kGt;
        of[static_cast<unsigned char>('"')] = kDquote;
        of[static_cast<unsigned char>('\'')] = kSquote;
        of[static_cast<unsigned char>('-')] = kDash;
        of[static_cast<unsigned char>('/')] = kSlash;
        of[static_cast<unsigned char>('=')] = kEquals;
        of[static_cast<unsigned char>('`')] = kBacktick;
        of[static_cast<unsigned char>(']')] = kRbracket;
    }
};
constexpr ByteClasses kByteClass;

bool IsAsciiUpper(int32_t c) { return c >= 'A' && c <= 'Z'; }
bool IsAsciiLower(int32_t c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiAlpha(int32_t c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
bool IsAsciiDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlphanumeric(int32_t c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
bool IsAsciiHexDigit(int32_t c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Tab, LF, FF and space: CR never reaches a state.
bool IsTagSpace(int32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
// Changes A to Z and nothing else, so kEof passes through and so does a capital outside ASCII such
// as U+00C9.
int32_t ToAsciiLower(int32_t c) { return IsAsciiUpper(c) ? c + 0x20 : c; }

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// The mask finds the last two code points of every plane: 0x1FFFE & 0xFFFE and 0x10FFFF & 0xFFFE
// are both 0xFFFE.
bool IsNoncharacter(uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }
// Tab, LF and FF count as controls here; StreamErrors and CheckReferenceCode exempt them on their
// own.
bool IsControl(uint32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A character at or above U+0080 that the preprocessing reports.
bool HasStreamError(int32_t c) { return (c >= 0x80 && c <= 0x9F) || IsSurrogate(c) || IsNoncharacter(c); }

// The code point of the UTF-8 sequence at p and its length, or -1 when p starts no valid
// sequence. Surrogates (ED A0..BF xx) are accepted.
int32_t DecodeUtf8(const unsigned char *p, const unsigned char *end, int *length)
{
    // Reads p[0] at once, so p must be before end. *length is written on success alone, which is
    // why the callers preset it to 1.
    unsigned b = p[0];
    size_t left = end - p;
    // Tests the bound before it reads the byte, so a sequence cut off by the end of the input is
    // refused without reading past it.
    auto cont = [&](size_t i, unsigned lo, unsigned hi) { return i < left && p[i] >= lo && p[i] <= hi; };
    // Starts at C2 because C0 and C1 could only encode values that fit in one byte. Example: C3 A9
    // gives 3 << 6 | 0x29, which is 0xE9.
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1, 0x80, 0xBF))
            return -1;
        *length = 2;
        return int32_t((b & 0x1F) << 6 | (p[1] & 0x3F));
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // After E0 the second byte must be at least A0, or the value would be below U+0800 and
        // belong in two bytes. ED gets no such limit, and that is what lets surrogates through.
        if (!cont(1, b == 0xE0 ? 0xA0 : 0x80, 0xBF) || !cont(2, 0x80, 0xBF))
            return -1;
        *length = 3;
        return int32_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs 90 or more, as smaller values fit in three bytes; F4 allows at most 8F, which
        // caps the result at U+10FFFF.
        if (!cont(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) || !cont(2, 0x80, 0xBF) ||
            !cont(3, 0x80, 0xBF))
            return -1;
        *length = 4;
        return int32_t((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
    }
    return -1;
}

// Does not check c: it must be a code point up to U+10FFFF. kEof cast to unsigned would fall into
// the four-byte branch, so callers deal with the end of input first. A surrogate gets three bytes,
// the same ones DecodeUtf8 read it from, and NUL is stored as an ordinary byte.
void AppendUtf8(std::string *s, uint32_t c)
{
    if (c < 0x80) {
        s->push_back(char(c));
    } else if (c < 0x800) {
        // The shift binds tighter than the or. For U+00E9 the bytes are C0 | 3 and 80 | 0x29, that
        // is C3 A9.
        char b[2] = {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        s->append(b, 2);
    } else if (c < 0x10000) {
        char b[3] = {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        s->append(b, 3);
    } else {
        char b[4] = {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                     char(0x80 | (c & 0x3F))};
        s->append(b, 4);
    }
}

// The column after a tab that starts at `column`.
uint32_t TabStop(const Tokenizer *t, uint32_t column)
{
    // A tab size of 1, 0 or less makes a tab count as one plain column, which also keeps the
    // division below away from zero.
    if (t->tabSize <= 1)
        return column + 1;
    uint32_t size = uint32_t(t->tabSize);
    // Columns count from 1, hence the shift by one on both sides. With size 4, columns 1 and 4
    // both go to 5, and column 5 goes to 9.
    return (column - 1) / size * size + size + 1;
}

// ---------------------------------------------------------------- errors

void ErrorAt(Tokenizer *t, uint32_t line, uint32_t column, const char *code)
{
    // A null list means that errors are not collected. The code is stored as a pointer, so callers
    // pass string literals.
    if (t->errors)
        t->errors->push_back(ParseError{line, column, code, {}});
}

// An error of the character being handled (at the end of the input: one past its end).
void Error(Tokenizer *t, const char *code) { ErrorAt(t, t->currentLine, t->currentColumn, code); }

// An error of a step that consumes nothing: it is at the next character to be consumed.
void ErrorAhead(Tokenizer *t, const char *code)
{
    // With a reconsume pending, the next character is the current one again, and t->column already
    // stands past it. Its recorded position is therefore used instead of the read position.
    if (t->reconsume)
        Error(t, code);
    else
        ErrorAt(t, t->line, t->column, code);
}

// ---------------------------------------------------------------- the input stream

// The preprocessing's errors for character c at (line, column).
void StreamErrors(Tokenizer *t, int32_t c, uint32_t line, uint32_t column)
{
    // Stays null for a character without an error, and nothing is then recorded.
    const char *code = nullptr;
    if (c < 0x80) {
        // NUL is exempt because the states judge it themselves, most of them with
        // unexpected-null-character. CR needs no exemption, since Consume turns it into LF before
        // calling and PeekStreamErrors returns early on it.
        if (c != 0 && c != '\t' && c != '\n' && c != '\f' && IsControl(uint32_t(c)))
            code = "control-character-in-input-stream";
    } else if (c <= 0x9F) {
        code = "control-character-in-input-stream";
    } else if (IsSurrogate(uint32_t(c))) {
        code = "surrogate-in-input-stream";
    } else if (IsNoncharacter(uint32_t(c))) {
        code = "noncharacter-in-input-stream";
    }
    if (code)
        ErrorAt(t, line, column, code);
}

// "Consume the next input character."
int32_t Consume(Tokenizer *t)
{
    // Nothing moves and the current* fields still describe this character, so an error reported by
    // the second state lands on the same position, and the stream errors are not reported again.
    if (t->reconsume) {
        t->reconsume = false;
        return t->current;
    }
    // Recorded before the read position moves, so that errors and token starts point at the first
    // byte of the character.
    t->currentPos = t->pos;
    t->currentLine = t->line;
    t->currentColumn = t->column;
    size_t size = t->input.size();
    // The read position stays where it is, so the end can be consumed any number of times and has
    // the same line and column each time.
    if (t->pos >= size)
        return t->current = kEof;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(t->input.data()) + t->pos;
    int32_t c = *p;
    if (c < 0x80) {
        t->pos++;
        if (c == '\n') {
            t->line++;
            t->column = 1;
        } else if (c == '\r') {
            c = '\n';
            if (t->pos < size && t->input[t->pos] == '\n')
                t->pos++;
            t->line++;
            t->column = 1;
        } else if (c == '\t') {
            t->column = TabStop(t, t->column);
        } else {
            t->column++;
        }
    } else {
        int length = 1;
        c = DecodeUtf8(p, p + (size - t->pos), &length);
        // Skips one byte and no more, so the byte after it gets its own chance. E2 82 41 is read
        // as U+FFFD, U+FFFD and A.
        if (c < 0) {
            c = 0xFFFD;
            length = 1;
        }
        t->pos += size_t(length);
        // One column for each code point, whatever its length in bytes.
        t->column++;
    }
    // The same bytes can come past twice, when a named reference moves the read position back or
    // when PeekStreamErrors has looked ahead. The mark keeps their errors from being reported a
    // second time.
    if (t->currentPos >= t->checkedTo) {
        t->checkedTo = t->pos;
        StreamErrors(t, c, t->currentLine, t->currentColumn);
    }
    return t->current = c;
}

// Reports the stream errors of the next input character, which a step looks at before it
// consumes it (markup declaration open), so that they come before the step's own.
void PeekStreamErrors(Tokenizer *t)
{
    // Nothing to do when the character's errors are already out, or when there is no character
    // left.
    if (t->pos < t->checkedTo || t->pos >= t->input.size())
        return;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(t->input.data()) + t->pos;
    int length = 1;
    int32_t c = *p < 0x80 ? int32_t(*p) : DecodeUtf8(p, p + (t->input.size() - t->pos), &length);
    if (c < 0 || c == '\r')
        return; // consumed as U+FFFD or LF: no stream error
    // Moves the mark but not the read position: the character is still to be consumed, and Consume
    // will then skip its stream errors.
    t->checkedTo = t->pos + size_t(length);
    StreamErrors(t, c, t->line, t->column);
}

// Consumes n bytes at the read position that are known to be ASCII other than CR and LF
// (a literal the state matched); the current character becomes the last of them.
void ConsumeLiteral(Tokenizer *t, size_t n)
{
    // n must be at least 1, or the position before the read position would be recorded. For "--"
    // at column 3 the current column becomes 4 and the next one 5, which holds because each byte
    // of a literal takes exactly one column.
    t->currentPos = t->pos + n - 1;
    t->currentLine = t->line;
    t->currentColumn = t->column + uint32_t(n - 1);
    t->current = static_cast<unsigned char>(t->input[t->pos + n - 1]);
    t->pos += n;
    t->column += uint32_t(n);
    // The literals hold printable ASCII alone, which has no stream errors, so they can be marked
    // as checked unseen. Taking the maximum keeps the mark from moving back.
    t->checkedTo = std::max(t->checkedTo, t->pos);
}

// The bytes at the read position start with `literal` (ASCII case-insensitively if asked).
bool LooksAt(const Tokenizer *t, size_t at, const char *literal, bool anyCase)
{
    // The offset must not exceed the input's size, or the subtraction below wraps round to a huge
    // number. With anyCase the literal must be written in lowercase, as only the input's side is
    // folded.
    size_t n = std::strlen(literal);
    if (t->input.size() - at < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        int32_t c = static_cast<unsigned char>(t->input[at + i]);
        if ((anyCase ? ToAsciiLower(c) : c) != static_cast<unsigned char>(literal[i]))
            return false;
    }
    return true;
}

// Copies the run of bytes at the read position that the current state would only copy to
// *out, and moves the read position past it. A byte of class `stops`, or one that Consume
// would do more with than move the position (see kStream, HasStreamError, invalid UTF-8),
// ends the run. `lower`: ASCII capitals are copied in lowercase (tag and attribute names).
// `startsText`: *out is t->text, whose start position is set when the run begins it.
void ScanRun(Tokenizer *t, std::string *out, uint16_t stops, bool lower = false, bool startsText = false)
{
    // A pending reconsume means the current character has not been handled yet; scanning now would
    // put the bytes after it into *out ahead of it. With scanRuns off the states copy the same
    // text character by character through Consume.
    if (!t->scanRuns || t->reconsume)
        return;
    const unsigned char *base = reinterpret_cast<const unsigned char *>(t->input.data());
    const unsigned char *end = base + t->input.size();
    const unsigned char *start = base + t->pos, *p = start;
    uint32_t line = t->line, column = t->column;
    // Each caller gets NUL, CR and the controls as stops besides its own, so their errors and
    // replacements are left to the state.
    const uint16_t halt = stops | kStream;
    while (p < end) {
        uint16_t cls = kByteClass.of[*p];
        // The fast path: a byte that neither stops the run nor needs special counting is one
        // column.
        if (!(cls & (halt | kWide))) {
            p++;
            column++;
            continue;
        }
        // Tested before the tab and LF cases below, so that white space ends a run when the state
        // asked for kSpace and is copied when it did not.
        if (cls & halt)
            break;
        if (*p == '\n') {
            line++;
            column = 1;
            p++;
        } else if (*p == '\t') {
            column = TabStop(t, column);
            p++;
        } else {
            int length = 1;
            int32_t c = DecodeUtf8(p, end, &length);
            // Consume has to see this sequence, since it reports the error or substitutes U+FFFD.
            // Running over it would lose the error, because checkedTo is moved past the whole run
            // at the end.
            if (c < 0 || HasStreamError(c))
                break;
            p += length;
            column++;
        }
    }
    // An empty run leaves before the text's start is recorded, so MarkText can still set it from
    // the character that stopped the scan.
    if (p == start)
        return;
    // Only the first piece of a text sets its start. Later runs append to the same text and must
    // keep the position of its first character.
    if (startsText && out->empty()) {
        t->textLine = t->line;
        t->textColumn = t->column;
        t->textPos = t->pos;
    }
    size_t from = out->size();
    out->append(reinterpret_cast<const char *>(start), size_t(p - start));
    // Folds the newly added bytes alone, in place. Bytes of multi-byte sequences are 0x80 and
    // above and so never fall between A and Z.
    if (lower) {
        for (size_t i = from; i < out->size(); i++) {
            char &b = (*out)[i];
            if (b >= 'A' && b <= 'Z')
                b = char(b + 0x20);
        }
    }
    t->pos = size_t(p - base);
    t->line = line;
    t->column = column;
    t->checkedTo = std::max(t->checkedTo, t->pos);
}

// ---------------------------------------------------------------- emitting

// In a state where a run of text may begin: the run starts at the current character.
void MarkText(Tokenizer *t)
{
    // Empty text means that no run has begun, so this must come after Consume and before the
    // character is appended. When the character turns out to open a tag, the mark is simply
    // overwritten the next time round.
    if (t->text.empty()) {
        t->textLine = t->currentLine;
        t->textColumn = t->currentColumn;
        t->textPos = t->currentPos;
    }
}

// Appends to the gathered text without setting t->ready, so NextToken keeps stepping. The text
// leaves when a tag, comment, DOCTYPE or the end of the input is delivered.
void EmitCharacter(Tokenizer *t, int32_t c) { AppendUtf8(&t->text, uint32_t(c)); }
void EmitCharacters(Tokenizer *t, std::string_view s) { t->text.append(s); }

// Puts the gathered text into t->token. The swap hands over the buffer and takes the token's old
// one in return, which is cleared but keeps its capacity. Fields that belong to other kinds of
// token are left as they were, so a reader must go by kind.
void DeliverText(Tokenizer *t)
{
    Token &k = t->token;
    k.kind = TokenKind::Characters;
    k.line = t->textLine;
    k.column = t->textColumn;
    k.dataPos = t->textPos;
    k.data.swap(t->text);
    t->text.clear();
    k.attrCount = 0;
    k.selfClosing = false;
}

// t->building is complete: it goes out now, or after the text gathered before it.
void Deliver(Tokenizer *t)
{
    // Text comes before the token that ended it. In "ab<i>" the step that reads '>' sends out "ab"
    // and sets buildingPending; the next NextToken call hands over the tag without running a
    // state, so t->building is untouched in between.
    if (!t->text.empty()) {
        DeliverText(t);
        t->buildingPending = true;
    } else {
        // After the swap t->building holds the previous token's leftovers, which is why NewTag,
        // NewComment and NewDoctype reset the fields of their kind.
        std::swap(t->token, t->building);
    }
    t->ready = true;
}

// "Emit the current token. Emit an end-of-file token."
void DeliverThenEof(Tokenizer *t)
{
    // With text waiting, three NextToken calls are answered from this one step: the text, the
    // finished token, then the end of file.
    Deliver(t);
    t->endPending = true;
}

// Ends the input without delivering t->building, so an unfinished tag is dropped: "<a href" at the
// end yields an error and the end-of-file token, but no tag. Text gathered so far still goes out
// first, with the end left pending.
void EmitEof(Tokenizer *t)
{
    if (!t->text.empty()) {
        DeliverText(t);
        t->endPending = true;
    } else {
        t->token.kind = TokenKind::EndOfFile;
        t->token.line = t->line;
        t->token.column = t->column;
        // Makes every later NextToken call return the end of file again instead of running the
        // machine.
        t->ended = true;
    }
    t->ready = true;
}

// ---------------------------------------------------------------- tokens under construction

void NewTag(Tokenizer *t, TokenKind kind)
{
    // The tag's position is that of its '<', which the text state saved, because the name is not
    // reached until one or two characters later. The attribute vector is not shrunk: attrCount
    // going to zero is what empties it, and the old strings are reused.
    Token &b = t->building;
    b.kind = kind;
    b.line = t->tagLine;
    b.column = t->tagColumn;
    b.name.clear();
    b.attrCount = 0;
    b.selfClosing = false;
    t->attributeOpen = false;
    // The index still describes an earlier tag's attributes and must not be consulted for this
    // one.
    t->attributeIndexUsed = false;
}

// A comment whose data would start at byte dataPos of the input.
void NewComment(Tokenizer *t, size_t dataPos)
{
    Token &b = t->building;
    b.kind = TokenKind::Comment;
    b.line = t->tagLine;
    b.column = t->tagColumn;
    // The data starts empty, so a caller that wants a fixed beginning, as for "[CDATA[", must
    // assign it after this call.
    b.data.clear();
    b.dataPos = dataPos;
}

// Begins a DOCTYPE at the position of its '<'. The has* flags start false so that an identifier
// that is absent can be told from one that is present but empty.
void NewDoctype(Tokenizer *t)
{
    Token &b = t->building;
    b.kind = TokenKind::Doctype;
    b.line = t->tagLine;
    b.column = t->tagColumn;
    b.name.clear();
    b.publicId.clear();
    b.systemId.clear();
    b.hasName = b.hasPublicId = b.hasSystemId = false;
    b.forceQuirks = false;
}

// Tags with up to this many attributes look for a duplicate name one by one; longer ones
// keep an open hash of their attributes' indexes, so that a tag costs linear time.
constexpr uint32_t kLinearAttributes = 16;

// Unsigned arithmetic wraps by definition, so long names are fine. The cast keeps bytes from 0x80
// up from being sign-extended, so the hash does not depend on whether char is signed.
uint32_t HashName(const std::string &name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Adds one attribute by linear probing. A slot stores the index plus one, so that 0 can mean free.
// The mask needs a table size that is a power of two, and the loop needs a free slot in order to
// end.
void IndexInsert(Tokenizer *t, uint32_t index)
{
    size_t mask = t->attributeIndex.size() - 1;
    size_t slot = HashName(t->building.attrs[index].name) & mask;
    while (t->attributeIndex[slot] != 0)
        slot = (slot + 1) & mask;
    t->attributeIndex[slot] = index + 1;
}

// Rebuilds the index for the committed attributes, with room for as many again.
void IndexRebuild(Tokenizer *t)
{
    // At least four slots for each attribute keep the table at most a quarter full: 16 attributes
    // get 64 slots, 17 get 128.
    size_t size = 64;
    while (size < 4 * size_t(t->building.attrCount))
        size *= 2;
    t->attributeIndex.assign(size, 0);
    for (uint32_t i = 0; i < t->building.attrCount; i++)
        IndexInsert(t, i);
    t->attributeIndexUsed = true;
}

bool HasAttributeNamed(Tokenizer *t, const std::string &name)
{
    const Token &b = t->building;
    // Only committed attributes are compared. The one being read lies at index attrCount, just
    // outside, so it is not found as its own duplicate.
    if (b.attrCount < kLinearAttributes) {
        for (uint32_t i = 0; i < b.attrCount; i++)
            if (b.attrs[i].name == name)
                return true;
        return false;
    }
    // Built by the first lookup that needs it; from then on CommitAttribute keeps it up to date
    // for the rest of the tag.
    if (!t->attributeIndexUsed)
        IndexRebuild(t);
    size_t mask = t->attributeIndex.size() - 1;
    // A free slot ends the probe, as the name would have been put there. Different names can share
    // slots, so the strings themselves are compared.
    for (size_t slot = HashName(name) & mask; t->attributeIndex[slot] != 0; slot = (slot + 1) & mask)
        if (b.attrs[t->attributeIndex[slot] - 1].name == name)
            return true;
    return false;
}

// The attribute being read is finished: it joins the token unless its name was a duplicate.
void CommitAttribute(Tokenizer *t)
{
    // The first attribute of a tag finds nothing open, and so does a tag that ends without
    // attributes.
    if (!t->attributeOpen)
        return;
    t->attributeOpen = false;
    // The count stays as it was, so the next StartAttribute reuses the slot and the first
    // occurrence wins: "<a id=1 id=2>" keeps id=1.
    if (t->attributeDuplicate)
        return;
    Token &b = t->building;
    if (t->attributeIndexUsed) {
        // The count goes up first because IndexRebuild inserts the attributes below it, the new
        // one included. With 64 slots this happens at the 17th attribute, since 4 * 17 is 68.
        if (4 * size_t(b.attrCount + 1) > t->attributeIndex.size()) {
            b.attrCount++;
            IndexRebuild(t);
            return;
        }
        // The count has not been raised yet, so it is this attribute's own index.
        IndexInsert(t, b.attrCount);
    }
    b.attrCount++;
}

// "Start a new attribute in the current tag token", at the current character.
void StartAttribute(Tokenizer *t)
{
    CommitAttribute(t);
    Token &b = t->building;
    // Grows the vector only when no slot of an earlier tag is left over. Growing may move the
    // attributes, so a reference taken before this call must not be used after it.
    if (b.attrs.size() <= b.attrCount)
        b.attrs.emplace_back();
    Attribute &a = b.attrs[b.attrCount];
    a.name.clear();
    a.value.clear();
    a.line = t->currentLine;
    a.column = t->currentColumn;
    a.namePos = t->currentPos;
    // Remains kNoSource for an attribute without a value, as in "<input disabled>" or "<a b=>".
    a.valuePos = kNoSource;
    t->attributeOpen = true;
    t->attributeDuplicate = false;
}

// Valid from StartAttribute until the attribute is committed. After that the index names the next
// slot, which may not exist yet.
Attribute &CurrentAttribute(Tokenizer *t) { return t->building.attrs[t->building.attrCount]; }

// "When the user agent leaves the attribute name state": a name the token already has is
// a duplicate-attribute error, and the attribute is dropped when it is finished.
void LeaveAttributeName(Tokenizer *t)
{
    // Runs once the name is complete. A duplicate's value is still read into the slot, so the
    // machine takes the same path; only the commit is skipped.
    if (HasAttributeNamed(t, CurrentAttribute(t).name)) {
        Error(t, "duplicate-attribute");
        t->attributeDuplicate = true;
    }
}

// Completes a tag at its '>'. The last attribute is still open here and has to be committed before
// the count is looked at or the token goes out.
void EmitTag(Tokenizer *t)
{
    CommitAttribute(t);
    Token &b = t->building;
    if (b.kind == TokenKind::StartTag) {
        // Copied, because delivery swaps the name away. IsAppropriateEndTag needs it later to
        // recognise the tag that closes a title, style or script.
        t->lastStartTag = b.name;
    } else {
        // Attributes and the trailing slash of an end tag are reported but stay in the token.
        if (b.attrCount > 0)
            Error(t, "end-tag-with-attributes");
        if (b.selfClosing)
            Error(t, "end-tag-with-trailing-solidus");
    }
    Deliver(t);
}

// Decides whether an end tag inside raw text closes the element: after "<title>", "</b>" stays
// text. Both names are lowercase by then. With no start tag so far nothing is appropriate.
bool IsAppropriateEndTag(const Tokenizer *t)
{
    return !t->lastStartTag.empty() && t->building.name == t->lastStartTag;
}

// ---------------------------------------------------------------- character references

bool InAttributeValue(const Tokenizer *t)
{
    // returnState is set when the '&' is met, so it tells during the whole reference whether the
    // text belongs to a value.
    return t->returnState == State::AttributeValueDoubleQuoted ||
           t->returnState == State::AttributeValueSingleQuoted ||
           t->returnState == State::AttributeValueUnquoted;
}

// "Flush code points consumed as a character reference": the characters go to the
// attribute's value or out as characters.
void FlushReference(Tokenizer *t, std::string_view s)
{
    // Outside a value the characters join the gathered text. Its start was marked when the '&' was
    // consumed, so a text that begins with a reference is placed at the '&'.
    if (InAttributeValue(t))
        CurrentAttribute(t).value.append(s);
    else
        EmitCharacters(t, s);
}

// Narrows [*lo, *hi), the rows whose names share their first k bytes, to those whose
// byte k is c (a name of length k counts as lower than every byte).
void NarrowNames(size_t *lo, size_t *hi, size_t k, unsigned char c)
{
    // A name that ends before byte k yields -1, which sorts it before all longer names with the
    // same beginning, as the table's order requires.
    auto byteAt = [k](size_t row) {
        return kNamedRefs[row].nameLength > k ? int(static_cast<unsigned char>(kNamedRefs[row].name[k])) : -1;
    };
    size_t a = *lo, b = *hi;
    while (a < b) { // first row with byte k >= c
        size_t m = a + (b - a) / 2;
        if (byteAt(m) < int(c))
            a = m + 1;
        else
            b = m;
    }
    size_t first = a;
    b = *hi;
    // Starts from the lower bound just found. When no row has c at this place both bounds are
    // equal, and the empty range ends LongestName's loop.
    while (a < b) { // first row with byte k > c
        size_t m = a + (b - a) / 2;
        if (byteAt(m) <= int(c))
            a = m + 1;
        else
            b = m;
    }
    *lo = first;
    *hi = a;
}

// The row of the longest name that the bytes at `at` start with, or kNamedRefCount.
size_t LongestName(std::string_view input, size_t at)
{
    // Narrows the range one input byte at a time and remembers the last complete name. For
    // "notit;" the row "not" is found at the third byte, 'i' still leaves longer names, the second
    // 't' leaves none, and "not" is the answer.
    size_t lo = 0, hi = kNamedRefCount, found = kNamedRefCount;
    for (size_t k = 0; at + k < input.size() && lo < hi; k++) {
        NarrowNames(&lo, &hi, k, static_cast<unsigned char>(input[at + k]));
        // All rows in the range share k + 1 bytes, so a name of exactly that length can only be
        // the first of them.
        if (lo < hi && kNamedRefs[lo].nameLength == k + 1)
            found = lo;
    }
    return found;
}

// The numeric character reference end state's checks on the code.
uint32_t CheckReferenceCode(Tokenizer *t, uint32_t code)
{
    // The code is replaced, not dropped, so the reference still yields one character.
    if (code == 0) {
        ErrorAhead(t, "null-character-reference");
        return 0xFFFD;
    }
    // Also catches codes that AddDigit stopped growing, whatever digits came after.
    if (code > 0x10FFFF) {
        ErrorAhead(t, "character-reference-outside-unicode-range");
        return 0xFFFD;
    }
    if (IsSurrogate(code)) {
        ErrorAhead(t, "surrogate-character-reference");
        return 0xFFFD;
    }
    // Reported, but unlike a surrogate the character is kept.
    if (IsNoncharacter(code)) {
        ErrorAhead(t, "noncharacter-character-reference");
        return code;
    }
    // Tab, LF and FF pass without an error. "&#13;" is reported and yields a real CR, because
    // references do not go through Consume and its change of CR to LF.
    if (code == 0x0D || (IsControl(code) && code != '\t' && code != '\n' && code != '\f')) {
        ErrorAhead(t, "control-character-reference");
        // Codes 0x80 to 0x9F index the table from 0 to 31, so it needs 32 entries.
        if (code >= 0x80 && code <= 0x9F)
            return kC1Replacements[code - 0x80];
    }
    return code;
}

// The hexadecimal and decimal character reference states: one more digit of the code.
// Past U+10FFFF the code only has to stay out of range, and stops growing.
void AddDigit(Tokenizer *t, uint32_t base, uint32_t digit)
{
    // No overflow is possible: the largest code still multiplied is 0x10FFFF, and times 16 plus 15
    // that is 0x10FFFFF. "&#x1100000;" stops at 0x110000 and is then refused as out of range.
    if (t->characterReferenceCode <= 0x10FFFF)
        t->characterReferenceCode = t->characterReferenceCode * base + digit;
}

// ---------------------------------------------------------------- shared steps

void SwitchTo(Tokenizer *t, State s) { t->state = s; }

// Hands the current character on to another state. It works for kEof too, so a state can leave the
// end of the input to one that knows what to report.
void ReconsumeIn(Tokenizer *t, State s)
{
    t->reconsume = true;
    t->state = s;
}

// RCDATA, RAWTEXT, script data and script data escaped end tag open: a letter begins an
// end tag, anything else was text "</" and goes back to `text`.
void EndTagOpenStep(Tokenizer *t, State name, State text)
{
    // The '<' and '/' have been held back until now. The text's start was marked at the '<', so
    // putting "</" back as text keeps the right position.
    int32_t c = Consume(t);
    if (IsAsciiAlpha(c)) {
        NewTag(t, TokenKind::EndTag);
        // The letter is consumed again by the name state, which puts it into both the tag name and
        // the temporary buffer.
        ReconsumeIn(t, name);
    } else {
        EmitCharacters(t, "</");
        ReconsumeIn(t, text);
    }
}

// RCDATA, RAWTEXT, script data and script data escaped end tag name: an appropriate end
// tag ends the text; anything else was text and goes back to `text`.
void EndTagNameStep(Tokenizer *t, State text)
{
    int32_t c = Consume(t);
    // An end tag with another name fails all three tests and, as its terminator is no letter, ends
    // in the last branch as text.
    if (IsTagSpace(c) && IsAppropriateEndTag(t)) {
        SwitchTo(t, State::BeforeAttributeName);
    } else if (c == '/' && IsAppropriateEndTag(t)) {
        SwitchTo(t, State::SelfClosingStartTag);
    } else if (c == '>' && IsAppropriateEndTag(t)) {
        SwitchTo(t, State::Data);
        EmitTag(t);
    } else if (IsAsciiAlpha(c)) {
        // The name is folded for the comparison, while the buffer keeps the letters as written in
        // case they have to go back as text.
        t->building.name.push_back(char(ToAsciiLower(c)));
        t->temporaryBuffer.push_back(char(c));
    } else {
        // Inside a title, "</B>" gives back "</B" here, and the '>' is then read as ordinary text.
        // The tag begun in t->building is abandoned; the next token resets it.
        EmitCharacters(t, "</");
        EmitCharacters(t, t->temporaryBuffer);
        ReconsumeIn(t, text);
    }
}

// Script data double escape start and end: after a letter run, white space, '/' or '>'
// decides by whether the run was "script".
void DoubleEscapeStep(Tokenizer *t, State ifScript, State otherwise)
{
    int32_t c = Consume(t);
    // The separator is emitted in both outcomes, as all of this is script text; the word decides
    // the next state and nothing else.
    if (IsTagSpace(c) || c == '/' || c == '>') {
        SwitchTo(t, t->temporaryBuffer == "script" ? ifScript : otherwise);
        EmitCharacter(t, c);
    } else if (IsAsciiAlpha(c)) {
        t->temporaryBuffer.push_back(char(ToAsciiLower(c)));
        EmitCharacter(t, c);
    } else {
        // Consumed again rather than copied, so that '-' or '<' gets its special meaning in the
        // next state.
        ReconsumeIn(t, otherwise);
    }
}

// The attribute value (double- and single-quoted) states.
void QuotedValueStep(Tokenizer *t, int32_t quote, uint16_t quoteClass)
{
    // Nothing in this step adds an attribute, so the reference stays valid throughout.
    Attribute &a = CurrentAttribute(t);
    ScanRun(t, &a.value, uint16_t(quoteClass | kAmp));
    int32_t c = Consume(t);
    if (c == quote) {
        SwitchTo(t, State::AfterAttributeValueQuoted);
    } else if (c == '&') {
        // The current state is one of the two quoted ones; saving it brings the reference back to
        // the same kind of quote.
        t->returnState = t->state;
        SwitchTo(t, State::CharacterReference);
    } else if (c == 0) {
        Error(t, "unexpected-null-character");
        AppendUtf8(&a.value, 0xFFFD);
    } else if (c == kEof) {
        // The tag with this value is dropped; text gathered before it still goes out.
        Error(t, "eof-in-tag");
        EmitEof(t);
    } else {
        AppendUtf8(&a.value, uint32_t(c));
    }
}

// The DOCTYPE public and system identifier states (double- or single-quoted).
void DoctypeIdentifierStep(Tokenizer *t, std::string *id, int32_t quote, State after, const char *abrupt)
{
    // Only the quote that opened the identifier closes it; the other kind is part of the text. A
    // '>' ends the whole DOCTYPE even between the quotes.
    int32_t c = Consume(t);
    if (c == quote) {
        SwitchTo(t, after);
    } else if (c == 0) {
        Error(t, "unexpected-null-character");
        AppendUtf8(id, 0xFFFD);
    } else if (c == '>') {
        Error(t, abrupt);
        t->building.forceQuirks = true;
        SwitchTo(t, State::Data);
        Deliver(t);
    } else if (c == kEof) {
        Error(t, "eof-in-doctype");
        t->building.forceQuirks = true;
        DeliverThenEof(t);
    } else {
        AppendUtf8(id, uint32_t(c));
    }
}

} // namespace

namespace {

// Runs one state of the machine.
void Step(Tokenizer *t)
{
    // Refers to the object, while Deliver swaps its contents. A case must therefore finish writing
    // through b before it delivers.
    Token &b = t->building;
    int32_t c;
    switch (t->state) {
    case State::Data:
        // The scan may copy nothing or a long run; the Consume after it takes one character or
        // reaches the end, so each step makes progress.
        ScanRun(t, &t->text, kLt | kAmp, false, true);
        c = Consume(t);
        // Marked for '<' and '&' as well, because either may turn out to be text.
        MarkText(t);
        if (c == '&') {
            t->returnState = State::Data;
            SwitchTo(t, State::CharacterReference);
        } else if (c == '<') {
            // Kept for the tag or comment that may follow, whose token is not begun until later.
            t->tagLine = t->currentLine;
            t->tagColumn = t->currentColumn;
            SwitchTo(t, State::TagOpen);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            // NUL is passed on as U+0000 here, whereas RCDATA, RAWTEXT and script data replace it
            // with U+FFFD.
            EmitCharacter(t, 0);
        } else if (c == kEof) {
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::RCDATA:
        ScanRun(t, &t->text, kLt | kAmp, false, true);
        c = Consume(t);
        MarkText(t);
        if (c == '&') {
            t->returnState = State::RCDATA;
            SwitchTo(t, State::CharacterReference);
        } else if (c == '<') {
            t->tagLine = t->currentLine;
            t->tagColumn = t->currentColumn;
            SwitchTo(t, State::RCDATALessThanSign);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::RAWTEXT:
        // '&' is no stop, so references in this text are left undecoded.
        ScanRun(t, &t->text, kLt, false, true);
        c = Consume(t);
        MarkText(t);
        if (c == '<') {
            t->tagLine = t->currentLine;
            t->tagColumn = t->currentColumn;
            SwitchTo(t, State::RAWTEXTLessThanSign);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::ScriptData:
        ScanRun(t, &t->text, kLt, false, true);
        c = Consume(t);
        MarkText(t);
        if (c == '<') {
            t->tagLine = t->currentLine;
            t->tagColumn = t->currentColumn;
            SwitchTo(t, State::ScriptDataLessThanSign);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::PLAINTEXT:
        // With no stops of its own, '<' and '&' are plain text. No branch changes the state, so
        // only the end of the input finishes it.
        ScanRun(t, &t->text, 0, false, true);
        c = Consume(t);
        MarkText(t);
        if (c == 0) {
            Error(t, "unexpected-null-character");
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::TagOpen:
        c = Consume(t);
        if (c == '!') {
            SwitchTo(t, State::MarkupDeclarationOpen);
        } else if (c == '/') {
            SwitchTo(t, State::EndTagOpen);
        } else if (IsAsciiAlpha(c)) {
            NewTag(t, TokenKind::StartTag);
            ReconsumeIn(t, State::TagName);
        } else if (c == '?') {
            Error(t, "unexpected-question-mark-instead-of-tag-name");
            // The '?' is consumed again as the comment's first character, so "<?xml?>" becomes a
            // comment with the data "?xml?".
            NewComment(t, t->currentPos);
            ReconsumeIn(t, State::BogusComment);
        } else if (c == kEof) {
            Error(t, "eof-before-tag-name");
            // The '<' was held back by the text state and now goes out as text before the end.
            EmitCharacter(t, '<');
            EmitEof(t);
        } else {
            Error(t, "invalid-first-character-of-tag-name");
            // In "a < b" the space sends the '<' back into the text and is itself read in Data, so
            // all of it stays one run.
            EmitCharacter(t, '<');
            ReconsumeIn(t, State::Data);
        }
        break;

    case State::EndTagOpen:
        c = Consume(t);
        if (IsAsciiAlpha(c)) {
            NewTag(t, TokenKind::EndTag);
            ReconsumeIn(t, State::TagName);
        } else if (c == '>') {
            Error(t, "missing-end-tag-name");
            // "</>" produces no token, so text before and after it is gathered into a single run.
            SwitchTo(t, State::Data);
        } else if (c == kEof) {
            Error(t, "eof-before-tag-name");
            EmitCharacters(t, "</");
            EmitEof(t);
        } else {
            Error(t, "invalid-first-character-of-tag-name");
            // "</3>" becomes a comment whose data starts with the offending character.
            NewComment(t, t->currentPos);
            ReconsumeIn(t, State::BogusComment);
        }
        break;

    case State::TagName:
        ScanRun(t, &b.name, kSpace | kSlash | kGt, true);
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::BeforeAttributeName);
        } else if (c == '/') {
            SwitchTo(t, State::SelfClosingStartTag);
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            EmitTag(t);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            AppendUtf8(&b.name, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-tag");
            EmitEof(t);
        } else {
            AppendUtf8(&b.name, uint32_t(ToAsciiLower(c)));
        }
        break;

    case State::RCDATALessThanSign:
        c = Consume(t);
        if (c == '/') {
            // From here the buffer collects the letters of a possible end tag, and stale ones
            // would reappear in the text.
            t->temporaryBuffer.clear();
            SwitchTo(t, State::RCDATAEndTagOpen);
        } else {
            EmitCharacter(t, '<');
            ReconsumeIn(t, State::RCDATA);
        }
        break;

    case State::RCDATAEndTagOpen:
        EndTagOpenStep(t, State::RCDATAEndTagName, State::RCDATA);
        break;

    case State::RCDATAEndTagName:
        EndTagNameStep(t, State::RCDATA);
        break;

    case State::RAWTEXTLessThanSign:
        c = Consume(t);
        if (c == '/') {
            t->temporaryBuffer.clear();
            SwitchTo(t, State::RAWTEXTEndTagOpen);
        } else {
            EmitCharacter(t, '<');
            ReconsumeIn(t, State::RAWTEXT);
        }
        break;

    case State::RAWTEXTEndTagOpen:
        EndTagOpenStep(t, State::RAWTEXTEndTagName, State::RAWTEXT);
        break;

    case State::RAWTEXTEndTagName:
        EndTagNameStep(t, State::RAWTEXT);
        break;

    case State::ScriptDataLessThanSign:
        c = Consume(t);
        if (c == '/') {
            t->temporaryBuffer.clear();
            SwitchTo(t, State::ScriptDataEndTagOpen);
        } else if (c == '!') {
            // "<!" is script text either way; the next two states find out whether "--" follows.
            SwitchTo(t, State::ScriptDataEscapeStart);
            EmitCharacters(t, "<!");
        } else {
            EmitCharacter(t, '<');
            ReconsumeIn(t, State::ScriptData);
        }
        break;

    case State::ScriptDataEndTagOpen:
        EndTagOpenStep(t, State::ScriptDataEndTagName, State::ScriptData);
        break;

    case State::ScriptDataEndTagName:
        EndTagNameStep(t, State::ScriptData);
        break;

    case State::ScriptDataEscapeStart:
        c = Consume(t);
        if (c == '-') {
            SwitchTo(t, State::ScriptDataEscapeStartDash);
            EmitCharacter(t, '-');
        } else {
            ReconsumeIn(t, State::ScriptData);
        }
        break;

    case State::ScriptDataEscapeStartDash:
        c = Consume(t);
        if (c == '-') {
            // Goes to the state for two dashes already seen, so "<!-->" ends the escape at once.
            SwitchTo(t, State::ScriptDataEscapedDashDash);
            EmitCharacter(t, '-');
        } else {
            ReconsumeIn(t, State::ScriptData);
        }
        break;

    case State::ScriptDataEscaped:
        ScanRun(t, &t->text, kDash | kLt, false, true);
        c = Consume(t);
        MarkText(t);
        if (c == '-') {
            SwitchTo(t, State::ScriptDataEscapedDash);
            EmitCharacter(t, '-');
        } else if (c == '<') {
            // The position matters here because "</script>" still ends the element in escaped
            // text.
            t->tagLine = t->currentLine;
            t->tagColumn = t->currentColumn;
            SwitchTo(t, State::ScriptDataEscapedLessThanSign);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-script-html-comment-like-text");
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::ScriptDataEscapedDash:
        c = Consume(t);
        if (c == '-') {
            SwitchTo(t, State::ScriptDataEscapedDashDash);
            EmitCharacter(t, '-');
        } else if (c == '<') {
            t->tagLine = t->currentLine;
            t->tagColumn = t->currentColumn;
            SwitchTo(t, State::ScriptDataEscapedLessThanSign);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            // Any character other than a dash, '<' or '>' breaks the row of dashes, so the count
            // starts afresh.
            SwitchTo(t, State::ScriptDataEscaped);
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-script-html-comment-like-text");
            EmitEof(t);
        } else {
            SwitchTo(t, State::ScriptDataEscaped);
            EmitCharacter(t, c);
        }
        break;

    case State::ScriptDataEscapedDashDash:
        c = Consume(t);
        if (c == '-') {
            // Remains in this state, so "--->" and longer rows of dashes still end the escape at
            // the '>'.
            EmitCharacter(t, '-');
        } else if (c == '<') {
            t->tagLine = t->currentLine;
            t->tagColumn = t->currentColumn;
            SwitchTo(t, State::ScriptDataEscapedLessThanSign);
        } else if (c == '>') {
            SwitchTo(t, State::ScriptData);
            EmitCharacter(t, '>');
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            SwitchTo(t, State::ScriptDataEscaped);
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-script-html-comment-like-text");
            EmitEof(t);
        } else {
            SwitchTo(t, State::ScriptDataEscaped);
            EmitCharacter(t, c);
        }
        break;

    case State::ScriptDataEscapedLessThanSign:
        c = Consume(t);
        if (c == '/') {
            t->temporaryBuffer.clear();
            SwitchTo(t, State::ScriptDataEscapedEndTagOpen);
        } else if (IsAsciiAlpha(c)) {
            // The letters after '<' are collected to see whether they spell "script", which would
            // begin the doubly escaped part.
            t->temporaryBuffer.clear();
            EmitCharacter(t, '<');
            ReconsumeIn(t, State::ScriptDataDoubleEscapeStart);
        } else {
            EmitCharacter(t, '<');
            ReconsumeIn(t, State::ScriptDataEscaped);
        }
        break;

    case State::ScriptDataEscapedEndTagOpen:
        EndTagOpenStep(t, State::ScriptDataEscapedEndTagName, State::ScriptDataEscaped);
        break;

    case State::ScriptDataEscapedEndTagName:
        EndTagNameStep(t, State::ScriptDataEscaped);
        break;

    case State::ScriptDataDoubleEscapeStart:
        // After "<script" and a separator, the next "</script>" no longer closes the element; it
        // only leads back to the escaped state.
        DoubleEscapeStep(t, State::ScriptDataDoubleEscaped, State::ScriptDataEscaped);
        break;

    case State::ScriptDataDoubleEscaped:
        ScanRun(t, &t->text, kDash | kLt, false, true);
        c = Consume(t);
        MarkText(t);
        if (c == '-') {
            SwitchTo(t, State::ScriptDataDoubleEscapedDash);
            EmitCharacter(t, '-');
        } else if (c == '<') {
            // The '<' is emitted at once and no position is saved, since no tag can start from
            // this state.
            SwitchTo(t, State::ScriptDataDoubleEscapedLessThanSign);
            EmitCharacter(t, '<');
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-script-html-comment-like-text");
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::ScriptDataDoubleEscapedDash:
        c = Consume(t);
        if (c == '-') {
            SwitchTo(t, State::ScriptDataDoubleEscapedDashDash);
            EmitCharacter(t, '-');
        } else if (c == '<') {
            SwitchTo(t, State::ScriptDataDoubleEscapedLessThanSign);
            EmitCharacter(t, '<');
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            SwitchTo(t, State::ScriptDataDoubleEscaped);
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-script-html-comment-like-text");
            EmitEof(t);
        } else {
            SwitchTo(t, State::ScriptDataDoubleEscaped);
            EmitCharacter(t, c);
        }
        break;

    case State::ScriptDataDoubleEscapedDashDash:
        c = Consume(t);
        if (c == '-') {
            EmitCharacter(t, '-');
        } else if (c == '<') {
            SwitchTo(t, State::ScriptDataDoubleEscapedLessThanSign);
            EmitCharacter(t, '<');
        } else if (c == '>') {
            SwitchTo(t, State::ScriptData);
            EmitCharacter(t, '>');
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            SwitchTo(t, State::ScriptDataDoubleEscaped);
            EmitCharacter(t, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-script-html-comment-like-text");
            EmitEof(t);
        } else {
            SwitchTo(t, State::ScriptDataDoubleEscaped);
            EmitCharacter(t, c);
        }
        break;

    case State::ScriptDataDoubleEscapedLessThanSign:
        c = Consume(t);
        if (c == '/') {
            // Cleared so that DoubleEscapeStep compares only the letters after this "</".
            t->temporaryBuffer.clear();
            SwitchTo(t, State::ScriptDataDoubleEscapeEnd);
            EmitCharacter(t, '/');
        } else {
            ReconsumeIn(t, State::ScriptDataDoubleEscaped);
        }
        break;

    case State::ScriptDataDoubleEscapeEnd:
        // The targets are the reverse of those at the start: "script" leads back to escaped text,
        // anything else stays doubly escaped.
        DoubleEscapeStep(t, State::ScriptDataEscaped, State::ScriptDataDoubleEscaped);
        break;

    case State::BeforeAttributeName:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '/' || c == '>' || c == kEof) {
            // The next state already handles the ends of a tag, so they are passed on.
            ReconsumeIn(t, State::AfterAttributeName);
        } else if (c == '=') {
            Error(t, "unexpected-equals-sign-before-attribute-name");
            // The '=' is added by hand because AttributeName would take it for the separator. "<a
            // =b>" thus has an attribute named "=b".
            StartAttribute(t);
            CurrentAttribute(t).name.push_back('=');
            SwitchTo(t, State::AttributeName);
        } else {
            StartAttribute(t);
            ReconsumeIn(t, State::AttributeName);
        }
        break;

    case State::AttributeName: {
        Attribute &a = CurrentAttribute(t);
        ScanRun(t, &a.name, kSpace | kSlash | kGt | kEquals | kDquote | kSquote | kLt, true);
        c = Consume(t);
        if (IsTagSpace(c) || c == '/' || c == '>' || c == kEof) {
            // The duplicate check has to run on the complete name, and on both ways out of this
            // state.
            LeaveAttributeName(t);
            ReconsumeIn(t, State::AfterAttributeName);
        } else if (c == '=') {
            LeaveAttributeName(t);
            SwitchTo(t, State::BeforeAttributeValue);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            AppendUtf8(&a.name, 0xFFFD);
        } else {
            // Reported but kept as part of the name.
            if (c == '"' || c == '\'' || c == '<')
                Error(t, "unexpected-character-in-attribute-name");
            AppendUtf8(&a.name, uint32_t(ToAsciiLower(c)));
        }
        break;
    }

    case State::AfterAttributeName:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '/') {
            SwitchTo(t, State::SelfClosingStartTag);
        } else if (c == '=') {
            // White space before the '=' is allowed, so "a = b" is still one attribute.
            SwitchTo(t, State::BeforeAttributeValue);
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            EmitTag(t);
        } else if (c == kEof) {
            Error(t, "eof-in-tag");
            EmitEof(t);
        } else {
            // In "<a b c>" the c begins here; StartAttribute first commits b with an empty value.
            StartAttribute(t);
            ReconsumeIn(t, State::AttributeName);
        }
        break;

    case State::BeforeAttributeValue:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '"') {
            // The quote has been consumed, so the read position is the first byte of the value.
            CurrentAttribute(t).valuePos = t->pos;
            SwitchTo(t, State::AttributeValueDoubleQuoted);
        } else if (c == '\'') {
            CurrentAttribute(t).valuePos = t->pos;
            SwitchTo(t, State::AttributeValueSingleQuoted);
        } else if (c == '>') {
            Error(t, "missing-attribute-value");
            SwitchTo(t, State::Data);
            EmitTag(t);
        } else {
            // The current character is the first of the value and is read again. The end of the
            // input also comes this way and is reported by the next state.
            CurrentAttribute(t).valuePos = t->currentPos;
            ReconsumeIn(t, State::AttributeValueUnquoted);
        }
        break;

    case State::AttributeValueDoubleQuoted:
        QuotedValueStep(t, '"', kDquote);
        break;

    case State::AttributeValueSingleQuoted:
        QuotedValueStep(t, '\'', kSquote);
        break;

    case State::AttributeValueUnquoted: {
        Attribute &a = CurrentAttribute(t);
        // '/' is no stop: in "<a href=x/>" the value is "x/" and the tag is not self-closing.
        ScanRun(t, &a.value, kSpace | kAmp | kGt | kDquote | kSquote | kLt | kEquals | kBacktick);
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::BeforeAttributeName);
        } else if (c == '&') {
            t->returnState = State::AttributeValueUnquoted;
            SwitchTo(t, State::CharacterReference);
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            EmitTag(t);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            AppendUtf8(&a.value, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-tag");
            EmitEof(t);
        } else {
            if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`')
                Error(t, "unexpected-character-in-unquoted-attribute-value");
            AppendUtf8(&a.value, uint32_t(c));
        }
        break;
    }

    case State::AfterAttributeValueQuoted:
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::BeforeAttributeName);
        } else if (c == '/') {
            SwitchTo(t, State::SelfClosingStartTag);
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            EmitTag(t);
        } else if (c == kEof) {
            Error(t, "eof-in-tag");
            EmitEof(t);
        } else {
            Error(t, "missing-whitespace-between-attributes");
            // In a="1"b="2" the b is reported and then read as the start of a new attribute.
            ReconsumeIn(t, State::BeforeAttributeName);
        }
        break;

    case State::SelfClosingStartTag:
        c = Consume(t);
        if (c == '>') {
            // Set only when '>' follows the '/' directly.
            b.selfClosing = true;
            SwitchTo(t, State::Data);
            EmitTag(t);
        } else if (c == kEof) {
            Error(t, "eof-in-tag");
            EmitEof(t);
        } else {
            Error(t, "unexpected-solidus-in-tag");
            // A '/' elsewhere in a tag is dropped, and the character after it goes on as if white
            // space had come before.
            ReconsumeIn(t, State::BeforeAttributeName);
        }
        break;

    case State::BogusComment:
        // Only '>' ends such a comment; dashes have no meaning in it.
        ScanRun(t, &b.data, kGt);
        c = Consume(t);
        if (c == '>') {
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            // No error for the end here, as the comment's opening was already reported.
            DeliverThenEof(t);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            AppendUtf8(&b.data, 0xFFFD);
        } else {
            AppendUtf8(&b.data, uint32_t(c));
        }
        break;

    case State::MarkupDeclarationOpen:
        // The literals are matched on the raw bytes, so a failed match has consumed nothing.
        // "DOCTYPE" may have any case, "[CDATA[" must be in capitals.
        if (LooksAt(t, t->pos, "--", false)) {
            ConsumeLiteral(t, 2);
            NewComment(t, t->pos);
            SwitchTo(t, State::CommentStart);
        } else if (LooksAt(t, t->pos, "doctype", true)) {
            ConsumeLiteral(t, 7);
            SwitchTo(t, State::DOCTYPE);
        } else if (LooksAt(t, t->pos, "[CDATA[", false)) {
            ConsumeLiteral(t, 7);
            if (t->cdataAllowed) {
                SwitchTo(t, State::CDATASection);
            } else {
                Error(t, "cdata-in-html-content");
                // The comment's data includes the seven bytes just consumed, so its source starts
                // that far back, and the text is assigned after NewComment has cleared it.
                NewComment(t, t->pos - 7);
                b.data = "[CDATA[";
                SwitchTo(t, State::BogusComment);
            }
        } else {
            PeekStreamErrors(t);
            ErrorAhead(t, "incorrectly-opened-comment");
            NewComment(t, t->pos);
            SwitchTo(t, State::BogusComment);
        }
        break;

    case State::CommentStart:
        c = Consume(t);
        if (c == '-') {
            // The dash is held back: "<!--->" is a complete empty comment with an error, while any
            // other continuation makes the dash data.
            SwitchTo(t, State::CommentStartDash);
        } else if (c == '>') {
            Error(t, "abrupt-closing-of-empty-comment");
            SwitchTo(t, State::Data);
            Deliver(t);
        } else {
            ReconsumeIn(t, State::Comment);
        }
        break;

    case State::CommentStartDash:
        c = Consume(t);
        if (c == '-') {
            SwitchTo(t, State::CommentEnd);
        } else if (c == '>') {
            Error(t, "abrupt-closing-of-empty-comment");
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-comment");
            DeliverThenEof(t);
        } else {
            b.data.push_back('-');
            ReconsumeIn(t, State::Comment);
        }
        break;

    case State::Comment:
        ScanRun(t, &b.data, kLt | kDash);
        c = Consume(t);
        if (c == '<') {
            // Already data; the states that follow only watch for a nested "<!--".
            b.data.push_back('<');
            SwitchTo(t, State::CommentLessThanSign);
        } else if (c == '-') {
            SwitchTo(t, State::CommentEndDash);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            AppendUtf8(&b.data, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-comment");
            DeliverThenEof(t);
        } else {
            AppendUtf8(&b.data, uint32_t(c));
        }
        break;

    case State::CommentLessThanSign:
        c = Consume(t);
        if (c == '!') {
            b.data.push_back('!');
            SwitchTo(t, State::CommentLessThanSignBang);
        } else if (c == '<') {
            // Each further '<' may be the one that starts "<!--", so the state stays.
            b.data.push_back('<');
        } else {
            ReconsumeIn(t, State::Comment);
        }
        break;

    case State::CommentLessThanSignBang:
        c = Consume(t);
        if (c == '-')
            SwitchTo(t, State::CommentLessThanSignBangDash);
        else
            ReconsumeIn(t, State::Comment);
        break;

    case State::CommentLessThanSignBangDash:
        c = Consume(t);
        // These dashes are not added to the data here. They count towards a closing "--", and
        // CommentEndDash or CommentEnd puts them back when the comment goes on.
        if (c == '-')
            SwitchTo(t, State::CommentLessThanSignBangDashDash);
        else
            ReconsumeIn(t, State::CommentEndDash);
        break;

    case State::CommentLessThanSignBangDashDash:
        c = Consume(t);
        // In "<!-- a <!-->" the '>' closes the comment without an error for nesting.
        if (c != '>' && c != kEof)
            Error(t, "nested-comment");
        ReconsumeIn(t, State::CommentEnd);
        break;

    case State::CommentEndDash:
        c = Consume(t);
        if (c == '-') {
            SwitchTo(t, State::CommentEnd);
        } else if (c == kEof) {
            Error(t, "eof-in-comment");
            DeliverThenEof(t);
        } else {
            b.data.push_back('-');
            ReconsumeIn(t, State::Comment);
        }
        break;

    case State::CommentEnd:
        c = Consume(t);
        if (c == '>') {
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == '!') {
            SwitchTo(t, State::CommentEndBang);
        } else if (c == '-') {
            // With three dashes the first becomes data and the last two still wait for '>':
            // "a--->" has the data "a-".
            b.data.push_back('-');
        } else if (c == kEof) {
            Error(t, "eof-in-comment");
            DeliverThenEof(t);
        } else {
            // No '>' came, so the two dashes held back belong to the data.
            b.data.append("--");
            ReconsumeIn(t, State::Comment);
        }
        break;

    case State::CommentEndBang:
        c = Consume(t);
        if (c == '-') {
            // "--!" was no end after all, but this dash may begin a new one.
            b.data.append("--!");
            SwitchTo(t, State::CommentEndDash);
        } else if (c == '>') {
            Error(t, "incorrectly-closed-comment");
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-comment");
            DeliverThenEof(t);
        } else {
            b.data.append("--!");
            ReconsumeIn(t, State::Comment);
        }
        break;

    case State::DOCTYPE:
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::BeforeDOCTYPEName);
        } else if (c == '>') {
            // Passed on so that the missing name is reported in one place. No DOCTYPE token has
            // been begun yet; the next state makes it.
            ReconsumeIn(t, State::BeforeDOCTYPEName);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            // The token must be begun here, or the leftovers in t->building would go out as it.
            NewDoctype(t);
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            Error(t, "missing-whitespace-before-doctype-name");
            ReconsumeIn(t, State::BeforeDOCTYPEName);
        }
        break;

    case State::BeforeDOCTYPEName:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '>') {
            Error(t, "missing-doctype-name");
            NewDoctype(t);
            b.forceQuirks = true;
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            NewDoctype(t);
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            NewDoctype(t);
            // Set when the first character of a name appears, so a DOCTYPE without one keeps it
            // false.
            b.hasName = true;
            if (c == 0) {
                Error(t, "unexpected-null-character");
                c = 0xFFFD;
            }
            AppendUtf8(&b.name, uint32_t(ToAsciiLower(c)));
            SwitchTo(t, State::DOCTYPEName);
        }
        break;

    case State::DOCTYPEName:
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::AfterDOCTYPEName);
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
            AppendUtf8(&b.name, 0xFFFD);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            AppendUtf8(&b.name, uint32_t(ToAsciiLower(c)));
        }
        break;

    case State::AfterDOCTYPEName:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else if (LooksAt(t, t->currentPos, "public", true)) {
            // The first letter has already been consumed, hence the match at currentPos and five
            // of the six letters left to consume.
            ConsumeLiteral(t, 5);
            SwitchTo(t, State::AfterDOCTYPEPublicKeyword);
        } else if (LooksAt(t, t->currentPos, "system", true)) {
            ConsumeLiteral(t, 5);
            SwitchTo(t, State::AfterDOCTYPESystemKeyword);
        } else {
            Error(t, "invalid-character-sequence-after-doctype-name");
            // The rest is skipped by the bogus state; the flag has to be set before that, since
            // that state does not set it.
            b.forceQuirks = true;
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::AfterDOCTYPEPublicKeyword:
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::BeforeDOCTYPEPublicIdentifier);
        } else if (c == '"' || c == '\'') {
            Error(t, "missing-whitespace-after-doctype-public-keyword");
            b.hasPublicId = true;
            // Present from the opening quote on, so "" counts as an empty identifier and not as an
            // absent one.
            b.publicId.clear();
            SwitchTo(t, c == '"' ? State::DOCTYPEPublicIdentifierDoubleQuoted
                                 : State::DOCTYPEPublicIdentifierSingleQuoted);
        } else if (c == '>') {
            Error(t, "missing-doctype-public-identifier");
            b.forceQuirks = true;
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            Error(t, "missing-quote-before-doctype-public-identifier");
            b.forceQuirks = true;
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::BeforeDOCTYPEPublicIdentifier:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '"' || c == '\'') {
            b.hasPublicId = true;
            b.publicId.clear();
            SwitchTo(t, c == '"' ? State::DOCTYPEPublicIdentifierDoubleQuoted
                                 : State::DOCTYPEPublicIdentifierSingleQuoted);
        } else if (c == '>') {
            Error(t, "missing-doctype-public-identifier");
            b.forceQuirks = true;
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            Error(t, "missing-quote-before-doctype-public-identifier");
            b.forceQuirks = true;
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::DOCTYPEPublicIdentifierDoubleQuoted:
        DoctypeIdentifierStep(t, &b.publicId, '"', State::AfterDOCTYPEPublicIdentifier,
                              "abrupt-doctype-public-identifier");
        break;

    case State::DOCTYPEPublicIdentifierSingleQuoted:
        DoctypeIdentifierStep(t, &b.publicId, '\'', State::AfterDOCTYPEPublicIdentifier,
                              "abrupt-doctype-public-identifier");
        break;

    case State::AfterDOCTYPEPublicIdentifier:
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::BetweenDOCTYPEPublicAndSystemIdentifiers);
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == '"' || c == '\'') {
            Error(t, "missing-whitespace-between-doctype-public-and-system-identifiers");
            // An identifier that follows without white space is reported but accepted, and
            // forceQuirks is left alone.
            b.hasSystemId = true;
            b.systemId.clear();
            SwitchTo(t, c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                 : State::DOCTYPESystemIdentifierSingleQuoted);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            Error(t, "missing-quote-before-doctype-system-identifier");
            b.forceQuirks = true;
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::BetweenDOCTYPEPublicAndSystemIdentifiers:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '>') {
            // The system identifier may be left out after a public one: no error and no flag.
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == '"' || c == '\'') {
            b.hasSystemId = true;
            b.systemId.clear();
            SwitchTo(t, c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                 : State::DOCTYPESystemIdentifierSingleQuoted);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            Error(t, "missing-quote-before-doctype-system-identifier");
            b.forceQuirks = true;
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::AfterDOCTYPESystemKeyword:
        c = Consume(t);
        if (IsTagSpace(c)) {
            SwitchTo(t, State::BeforeDOCTYPESystemIdentifier);
        } else if (c == '"' || c == '\'') {
            Error(t, "missing-whitespace-after-doctype-system-keyword");
            b.hasSystemId = true;
            b.systemId.clear();
            SwitchTo(t, c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                 : State::DOCTYPESystemIdentifierSingleQuoted);
        } else if (c == '>') {
            Error(t, "missing-doctype-system-identifier");
            b.forceQuirks = true;
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            Error(t, "missing-quote-before-doctype-system-identifier");
            b.forceQuirks = true;
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::BeforeDOCTYPESystemIdentifier:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '"' || c == '\'') {
            b.hasSystemId = true;
            b.systemId.clear();
            SwitchTo(t, c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                 : State::DOCTYPESystemIdentifierSingleQuoted);
        } else if (c == '>') {
            Error(t, "missing-doctype-system-identifier");
            b.forceQuirks = true;
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            Error(t, "missing-quote-before-doctype-system-identifier");
            b.forceQuirks = true;
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::DOCTYPESystemIdentifierDoubleQuoted:
        DoctypeIdentifierStep(t, &b.systemId, '"', State::AfterDOCTYPESystemIdentifier,
                              "abrupt-doctype-system-identifier");
        break;

    case State::DOCTYPESystemIdentifierSingleQuoted:
        DoctypeIdentifierStep(t, &b.systemId, '\'', State::AfterDOCTYPESystemIdentifier,
                              "abrupt-doctype-system-identifier");
        break;

    case State::AfterDOCTYPESystemIdentifier:
        c = Consume(t);
        if (IsTagSpace(c)) {
            // ignored
        } else if (c == '>') {
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == kEof) {
            Error(t, "eof-in-doctype");
            b.forceQuirks = true;
            DeliverThenEof(t);
        } else {
            // This does not set the force-quirks flag.
            Error(t, "unexpected-character-after-doctype-system-identifier");
            ReconsumeIn(t, State::BogusDOCTYPE);
        }
        break;

    case State::BogusDOCTYPE:
        // Drops everything up to '>' and delivers the token with the name, identifiers and flag it
        // has so far.
        c = Consume(t);
        if (c == '>') {
            SwitchTo(t, State::Data);
            Deliver(t);
        } else if (c == 0) {
            Error(t, "unexpected-null-character");
        } else if (c == kEof) {
            DeliverThenEof(t);
        }
        break;

    case State::CDATASection:
        // Neither '<' nor '&' is special here. A NUL goes out as U+0000 and this state reports
        // nothing for it.
        ScanRun(t, &t->text, kRbracket, false, true);
        c = Consume(t);
        MarkText(t);
        if (c == ']') {
            SwitchTo(t, State::CDATASectionBracket);
        } else if (c == kEof) {
            Error(t, "eof-in-cdata");
            EmitEof(t);
        } else {
            EmitCharacter(t, c);
        }
        break;

    case State::CDATASectionBracket:
        c = Consume(t);
        if (c == ']') {
            SwitchTo(t, State::CDATASectionEnd);
        } else {
            // The first bracket was held back and turns out to be text.
            EmitCharacter(t, ']');
            ReconsumeIn(t, State::CDATASection);
        }
        break;

    case State::CDATASectionEnd:
        c = Consume(t);
        if (c == ']') {
            // In "]]]>" the first bracket is text and the last two still close the section.
            EmitCharacter(t, ']');
        } else if (c == '>') {
            // Nothing is delivered at the end of a section, so "a<![CDATA[b]]>c" comes out as one
            // text, "abc".
            SwitchTo(t, State::Data);
        } else {
            EmitCharacters(t, "]]");
            ReconsumeIn(t, State::CDATASection);
        }
        break;

    case State::CharacterReference:
        // Keeps what was written so far, so that a reference that fails can be given back
        // unchanged.
        t->temporaryBuffer.assign(1, '&');
        c = Consume(t);
        if (IsAsciiAlphanumeric(c)) {
            ReconsumeIn(t, State::NamedCharacterReference);
        } else if (c == '#') {
            t->temporaryBuffer.push_back('#');
            SwitchTo(t, State::NumericCharacterReference);
        } else {
            // A lone '&', as before a space or the end of the input, stays an ampersand without an
            // error.
            FlushReference(t, t->temporaryBuffer);
            ReconsumeIn(t, t->returnState);
        }
        break;

    case State::NamedCharacterReference: {
        // Entered to reconsume the name's first character: the longest name of the table
        // that the input starts with there is matched on the bytes themselves.
        t->reconsume = false;
        size_t row = LongestName(t->input, t->currentPos);
        if (row == kNamedRefCount) {
            FlushReference(t, t->temporaryBuffer);
            // For "&foo;" the '&' goes out here, the letters are copied by the next state, and the
            // ';' brings the error.
            ReconsumeIn(t, State::AmbiguousAmpersand);
            break;
        }
        const NamedRef &ref = kNamedRefs[row];
        // The first character was already consumed, while ConsumeLiteral counts from the read
        // position, so position, line and column go back to its start.
        t->pos = t->currentPos;
        t->line = t->currentLine;
        t->column = t->currentColumn;
        ConsumeLiteral(t, ref.nameLength);
        bool semicolon = ref.name[ref.nameLength - 1] == ';';
        // Peeks at the raw byte, which stays unconsumed for the state returned to.
        int32_t next = t->pos < t->input.size() ? static_cast<unsigned char>(t->input[t->pos]) : kEof;
        if (!semicolon && InAttributeValue(t) && (next == '=' || IsAsciiAlphanumeric(next))) {
            // Kept as written, for historical reasons ("&copy=1" in a URL).
            t->temporaryBuffer.append(ref.name, ref.nameLength);
            FlushReference(t, t->temporaryBuffer);
        } else {
            if (!semicolon)
                ErrorAhead(t, "missing-semicolon-after-character-reference");
            FlushReference(t, std::string_view(ref.value, ref.valueLength));
        }
        SwitchTo(t, t->returnState);
        break;
    }

    case State::AmbiguousAmpersand:
        c = Consume(t);
        if (IsAsciiAlphanumeric(c)) {
            if (InAttributeValue(t))
                CurrentAttribute(t).value.push_back(char(c));
            else
                EmitCharacter(t, c);
        } else if (c == ';') {
            Error(t, "unknown-named-character-reference");
            // The ';' is ordinary data and is read by the state returned to.
            ReconsumeIn(t, t->returnState);
        } else {
            ReconsumeIn(t, t->returnState);
        }
        break;

    case State::NumericCharacterReference:
        t->characterReferenceCode = 0;
        c = Consume(t);
        if (c == 'x' || c == 'X') {
            // Keeps the case of the x, so "&#X" followed by no digit comes back as written.
            t->temporaryBuffer.push_back(char(c));
            SwitchTo(t, State::HexadecimalCharacterReferenceStart);
        } else {
            ReconsumeIn(t, State::DecimalCharacterReferenceStart);
        }
        break;

    case State::HexadecimalCharacterReferenceStart:
        c = Consume(t);
        if (IsAsciiHexDigit(c)) {
            ReconsumeIn(t, State::HexadecimalCharacterReference);
        } else {
            // "&#;" comes back as "&#", and the ';' is then read as data.
            Error(t, "absence-of-digits-in-numeric-character-reference");
            FlushReference(t, t->temporaryBuffer);
            ReconsumeIn(t, t->returnState);
        }
        break;

    case State::DecimalCharacterReferenceStart:
        c = Consume(t);
        if (IsAsciiDigit(c)) {
            ReconsumeIn(t, State::DecimalCharacterReference);
        } else {
            Error(t, "absence-of-digits-in-numeric-character-reference");
            FlushReference(t, t->temporaryBuffer);
            ReconsumeIn(t, t->returnState);
        }
        break;

    case State::HexadecimalCharacterReference:
        c = Consume(t);
        if (IsAsciiDigit(c)) {
            AddDigit(t, 16, uint32_t(c - '0'));
        } else if (c >= 'A' && c <= 'F') {
            AddDigit(t, 16, uint32_t(c - 'A' + 10));
        } else if (c >= 'a' && c <= 'f') {
            AddDigit(t, 16, uint32_t(c - 'a' + 10));
        } else if (c == ';') {
            SwitchTo(t, State::NumericCharacterReferenceEnd);
        } else {
            Error(t, "missing-semicolon-after-character-reference");
            // The end state consumes nothing, so the pending reconsume outlasts it and the
            // terminator is read by the state returned to.
            ReconsumeIn(t, State::NumericCharacterReferenceEnd);
        }
        break;

    case State::DecimalCharacterReference:
        c = Consume(t);
        if (IsAsciiDigit(c)) {
            AddDigit(t, 10, uint32_t(c - '0'));
        } else if (c == ';') {
            SwitchTo(t, State::NumericCharacterReferenceEnd);
        } else {
            Error(t, "missing-semicolon-after-character-reference");
            ReconsumeIn(t, State::NumericCharacterReferenceEnd);
        }
        break;

    case State::NumericCharacterReferenceEnd: {
        uint32_t code = CheckReferenceCode(t, t->characterReferenceCode);
        // The buffer is reused for the UTF-8 form of the character, as the written form is no
        // longer needed.
        t->temporaryBuffer.clear();
        AppendUtf8(&t->temporaryBuffer, code);
        FlushReference(t, t->temporaryBuffer);
        SwitchTo(t, t->returnState);
        break;
    }
    }
}

} // namespace

void TokenizerInit(Tokenizer *t, std::string_view utf8Input, std::vector<ParseError> *errors, int tabSize)
{
    // Strings and vectors are cleared, not released, so one tokenizer can run over several inputs
    // and keep its buffers.
    t->state = State::Data;
    t->lastStartTag.clear();
    t->cdataAllowed = false;
    // A view, not a copy: the bytes must stay in place until the last token has been read. The
    // error list is likewise used through the caller's pointer.
    t->input = utf8Input;
    t->pos = 0;
    t->line = t->column = 1;
    t->checkedTo = 0;
    t->tabSize = tabSize;
    t->errors = errors;
    t->current = kEof;
    t->currentPos = 0;
    t->currentLine = t->currentColumn = 1;
    t->reconsume = false;
    t->returnState = State::Data;
    t->temporaryBuffer.clear();
    t->characterReferenceCode = 0;
    t->attributeOpen = t->attributeDuplicate = t->attributeIndexUsed = false;
    t->text.clear();
    t->ready = t->buildingPending = t->endPending = t->ended = false;
    t->token.kind = TokenKind::EndOfFile;
}

void NextToken(Tokenizer *t)
{
    // Comes before the end-of-file check, since DeliverThenEof can leave both pending and the
    // finished token has to go first.
    if (t->buildingPending) {
        std::swap(t->token, t->building);
        t->buildingPending = false;
        return;
    }
    // Once the end is reached, each further call gives an end-of-file token at the same position.
    if (t->endPending || t->ended) {
        t->token.kind = TokenKind::EndOfFile;
        t->token.line = t->line;
        t->token.column = t->column;
        t->endPending = false;
        t->ended = true;
        return;
    }
    // Steps that only gather text or change the state leave ready false. The loop ends at the
    // latest with the end of the input, and the next call resumes from the state left in t.
    t->ready = false;
    do
        Step(t);
    while (!t->ready);
}

} // namespace html5
