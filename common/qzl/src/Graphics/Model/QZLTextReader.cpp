/*
 * Splits a block of text into blank-separated tokens and converts them to strings and numbers.
 * Read finds a token by skipping blanks and '#' comments, then looking for the token's end, and
 * the number readers convert what Read returns. All of them share one cursor that moves forward.
 * The text is held by pointer, not copied, so it must outlive the reader. ParseInt, ParseFloat and
 * Scan work apart from the cursor, on null-terminated strings.
 */
#include "Graphics/Model/QZLTextReader.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace QZL {

namespace {

bool IsBlank(uint8_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// One set serves for opening and closing, with no pairing: a group begun by '(' also ends at a
// '"'.
bool IsGroupChar(uint8_t c)
{
    return c == '"' || c == '(' || c == ')';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Integer with an optional sign; end is where the digits stop. False without digits.
bool ParseIntAt(const char* text, int32_t& value, const char** end)
{
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!IsDigit(*p)) {
        value = 0;
        *end = text;
        return false;
    }
    // Unsigned arithmetic makes overflow wrap instead of being undefined. "4294967295" becomes -1,
    // and "-2147483648" comes out exact.
    uint32_t magnitude = 0;
    while (IsDigit(*p)) {
        magnitude = magnitude * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    *end = p;
    return true;
}

// Decimal floating point with an optional sign. False without a number.
bool ParseFloatAt(const char* text, float& value, const char** end)
{
    const char* p = text;
    bool negative = false;
    // The sign is taken by hand because from_chars accepts no leading '+'. from_chars also ignores
    // the locale, so the decimal point is '.' on any system.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    float parsed = 0.0f;
    std::from_chars_result result = std::from_chars(p, p + strlen(p), parsed, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument || result.ptr == p) {
        value = 0.0f;
        *end = text;
        return false;
    }
    // Out of range: from_chars leaves the value alone; take what a C conversion gives, zero
    // for a negative exponent, else infinity.
    if (result.ec == std::errc::result_out_of_range) {
        // "1e-50" has '-' after its 'e' and gives 0; "1e50" gives infinity. The sign is applied
        // afterwards, so "-1e50" is negative infinity.
        const char* e = p;
        while (e < result.ptr && *e != 'e' && *e != 'E') {
            ++e;
        }
        bool tiny = e + 1 < result.ptr && e[1] == '-';
        parsed = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    }
    value = negative ? -parsed : parsed;
    *end = result.ptr;
    return true;
}

const char* SkipBlanks(const char* p)
{
    while (*p && IsBlank(static_cast<uint8_t>(*p))) {
        ++p;
    }
    return p;
}

}  // namespace

// A null text forces the size to 0, whatever the caller passed.
TextReader::TextReader(const void* text, uint32_t size)
    : mpStart(static_cast<const uint8_t*>(text)), mpCursor(static_cast<const uint8_t*>(text)), mSize(text ? size : 0)
{
}

TextReader::~TextReader()
{
}

const uint8_t* TextReader::SkipSpace(const uint8_t* position) const
{
    const uint8_t* end = End();
    const uint8_t* p = position;
    while (p < end) {
        if (IsBlank(*p)) {
            ++p;
        } else if (*p == '#') {
            // The comment runs to the first CR or LF; that byte and the one after it (the LF
            // of a CR LF line end) are passed over together.
            while (p < end && *p != '\r' && *p != '\n') {
                ++p;
            }
            p = end - p > 2 ? p + 2 : end;
        } else {
            break;
        }
    }
    return p;
}

// A group may start inside a token and keeps its blanks: f(1 2) is one token. The closing
// character ends it at once, so "a""b" makes two tokens. A '#' within a token is plain text, since
// comments are recognised only where a token could start.
const uint8_t* TextReader::FindTokenEnd(const uint8_t* position) const
{
    const uint8_t* end = End();
    const uint8_t* p = position;
    bool group = false;
    while (p < end) {
        uint8_t c = *p;
        if (group) {
            if (IsBlank(c)) {
                // A blank and the character after it belong to the group unexamined.
                p += 2;
                continue;
            }
            ++p;
            if (IsGroupChar(c)) {
                break;
            }
        } else {
            if (IsBlank(c)) {
                break;
            }
            if (IsGroupChar(c)) {
                group = true;
            }
            ++p;
        }
    }
    // The step of two over a blank can land one past the end, hence the clamp.
    return p < end ? p : end;
}

// Advances just as Read does, including the true result when nothing but blanks and comments was
// left.
bool TextReader::Skip()
{
    if (mpCursor >= End()) {
        return false;
    }
    const uint8_t* begin = SkipSpace(mpCursor);
    mpCursor = begin < End() ? FindTokenEnd(begin) : End();
    return true;
}

// False means the cursor was already at the end. Since true can leave the string as it was, a
// caller that loops should clear it before each call.
bool TextReader::Read(stl::sys::string& out)
{
    if (mpCursor >= End()) {
        return false;
    }
    const uint8_t* begin = SkipSpace(mpCursor);
    if (begin >= End()) {
        // Only blanks and comments were left: the cursor reaches the end, the string stays.
        mpCursor = End();
        return true;
    }
    const uint8_t* tokenEnd = FindTokenEnd(begin);
    mpCursor = tokenEnd;
    size_t length = static_cast<size_t>(tokenEnd - begin);
    // Quotes are dropped but parentheses stay in the token. A lone quote has length 1 and gives an
    // empty string rather than a negative length.
    if (*begin == '"') {
        // Without the opening and the closing quote.
        out.assign(reinterpret_cast<const char*>(begin) + 1, length >= 2 ? length - 2 : 0);
    } else {
        out.assign(reinterpret_cast<const char*>(begin), length);
    }
    return true;
}

// Values above the signed range survive the detour: "4000000000" wraps to a negative number and
// the cast restores it.
bool TextReader::ReadUInt(uint32_t& value)
{
    int32_t signedValue = 0;
    bool result = ReadInt(signedValue);
    value = static_cast<uint32_t>(signedValue);
    return result;
}

// The result tells that the text had not ended, not that a number was found: "abc" gives true and
// 0, and "12abc" gives 12. After the 5 of "5\n" one more call gives true and 0, and the next gives
// false.
bool TextReader::ReadInt(int32_t& value)
{
    stl::sys::string token;
    if (!Read(token)) {
        value = 0;
        return false;
    }
    value = ParseInt(token.c_str());
    return true;
}

bool TextReader::ReadFloat(float& value)
{
    stl::sys::string token;
    if (!Read(token)) {
        value = 0.0f;
        return false;
    }
    value = ParseFloat(token.c_str());
    return true;
}

// Returns the end when the character is absent, so the result can serve directly as a bound.
const uint8_t* TextReader::FindChar(const uint8_t* position, uint8_t c) const
{
    const uint8_t* end = End();
    const uint8_t* p = position;
    while (p < end && *p != c) {
        ++p;
    }
    return p;
}

bool TextReader::ReadLine(stl::sys::string& out)
{
    if (mpCursor >= End()) {
        return false;
    }
    const uint8_t* begin = mpCursor;
    const uint8_t* p = FindChar(begin, '\n');
    p = FindChar(p, '\r');
    mpCursor = p;
    if (p == begin) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(begin), static_cast<size_t>(p - begin));
    return !(out.size() == 1 && out[0] == '\r');
}

int32_t TextReader::ParseInt(const char* text)
{
    int32_t value = 0;
    const char* end = nullptr;
    ParseIntAt(text, value, &end);
    return value;
}

float TextReader::ParseFloat(const char* text)
{
    float value = 0.0f;
    const char* end = nullptr;
    ParseFloatAt(text, value, &end);
    return value;
}

// Works like a small sscanf: %d, %f and %s store into int32_t, float and stl::sys::string, and the
// arguments must match the pattern exactly. It stops at the first mismatch and returns the number
// stored. "v 1.5 x" against "v %f %d" returns 1 and leaves the second argument untouched.
int TextReader::Scan(const char* text, const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    int stored = 0;
    const char* p = text;
    const char* f = pattern;
    while (*f) {
        if (IsBlank(static_cast<uint8_t>(*f))) {
            p = SkipBlanks(p);
            ++f;
            continue;
        }
        if (*f != '%') {
            // The end of the text also counts as a mismatch, so p never passes the terminator.
            if (*p != *f) {
                break;
            }
            ++p;
            ++f;
            continue;
        }
        char conversion = f[1];
        f += 2;
        p = SkipBlanks(p);
        const char* end = nullptr;
        if (conversion == 'd') {
            int32_t value = 0;
            if (!ParseIntAt(p, value, &end)) {
                break;
            }
            *va_arg(args, int32_t*) = value;
        } else if (conversion == 'f') {
            float value = 0.0f;
            if (!ParseFloatAt(p, value, &end)) {
                break;
            }
            *va_arg(args, float*) = value;
        } else if (conversion == 's') {
            end = p;
            // A word of more than SCAN_WORD_MAX characters is cut there, and its rest stays for
            // the next part of the pattern.
            while (*end && !IsBlank(static_cast<uint8_t>(*end)) && end - p < SCAN_WORD_MAX) {
                ++end;
            }
            if (end == p) {
                break;
            }
            va_arg(args, stl::sys::string*)->assign(p, static_cast<size_t>(end - p));
        } else {
            break;
        }
        ++stored;
        p = end;
    }
    va_end(args);
    return stored;
}

}  // namespace QZL
