/*
 * Steps through a text buffer line by line and works out the value of a small arithmetic
 * expression on a line. TXT_EvalNumber alternates between reading a number with ReadNumber and
 * folding it into a running value with TXT_ApplyOperator, strictly left to right without
 * precedence, so "2 + 3 * 4" gives 20. No state outlives a call.
 */
#include "Utility/TXTScan.h"

#include <cmath>
#include <cstddef>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineEndChar(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

// End of an expression line: a line end or the start of a "//" comment.
bool IsLineEnd(const char* p)
{
    return IsLineEndChar(*p) || (p[0] == '/' && p[1] == '/');
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads a decimal number (optional fraction) or a 0x hexadecimal one; blanks between
// digits are skipped, so "1 2" reads as 12. No digits read as 0.
const char* ReadNumber(const char* p, double* out)
{
    double value = 0.0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2;; ++p) {
            if (IsBlank(*p)) {
                continue;
            }
            const int digit = HexDigit(*p);
            if (digit < 0) {
                break;
            }
            value = value * 16.0 + digit;
        }
    } else {
        for (;; ++p) {
            if (IsBlank(*p)) {
                continue;
            }
            if (*p < '0' || *p > '9') {
                break;
            }
            value = value * 10.0 + (*p - '0');
        }
        if (*p == '.') {
            double scale = 0.1;
            for (++p;; ++p) {
                if (IsBlank(*p)) {
                    continue;
                }
                if (*p < '0' || *p > '9') {
                    break;
                }
                value += (*p - '0') * scale;
                scale *= 0.1;
            }
        }
    }
    *out = value;
    return p;
}

}  // namespace

// Leaves the current line, then passes every line-end character in a row, so "\r\n" counts once
// and empty lines are skipped. A NUL counts as a line end too: length, not a NUL, bounds the scan.
// Null means that nothing but line ends was left.
const char* TXT_NextLine(const char* text, int length)
{
    if (!text) {
        return nullptr;
    }
    int i = 0;
    while (i < length && !IsLineEndChar(text[i])) {
        ++i;
    }
    while (i < length && IsLineEndChar(text[i])) {
        ++i;
    }
    return (i < length) ? text + i : nullptr;
}

const char* TXT_SkipSpace(const char* text)
{
    while (IsBlank(*text)) {
        ++text;
    }
    return text;
}

float TXT_ApplyOperator(int op, float left, float right)
{
    switch (op) {
    case TXT_OP_MUL:
        return left * right;
    case TXT_OP_DIV:
        // A divisor closer to zero than 0.0001 gives 0, so "5 / 0" is 0 and not infinity.
        return (std::fabs(right) < 0.0001f) ? 0.0f : left / right;
    default:
        return left + right;
    }
}

float TXT_EvalNumber(const char* text)
{
    if (!text) {
        return 0.0f;
    }
    const char* p = text;
    float value = 0.0f;
    int op = TXT_OP_ADD;
    float sign = 1.0f;
    float number = 0.0f;
    for (;;) {
        p = TXT_SkipSpace(p);
        // Signs where a number is due belong to that number.
        while (*p == '+' || *p == '-') {
            // The sign may already be -1 from a binary minus: in "2 - -3" it flips back to 1 and
            // the result is 5.
            if (*p == '-') {
                sign = -sign;
            }
            p = TXT_SkipSpace(p + 1);
        }
        double read;
        p = TXT_SkipSpace(ReadNumber(p, &read));
        number = static_cast<float>(read) * sign;
        // Tested before the operators, or the first slash of a "//" comment would read as a
        // division.
        if (IsLineEnd(p)) {
            break;
        }
        const char c = *p++;
        if (c == '+' || c == '-') {
            // The pending operator is applied now that its right side is known; a minus is kept as
            // the addition of a negated number.
            value = TXT_ApplyOperator(op, value, number);
            op = TXT_OP_ADD;
            sign = (c == '-') ? -1.0f : 1.0f;
        } else if (c == '*' || c == '/') {
            value = TXT_ApplyOperator(op, value, number);
            op = (c == '*') ? TXT_OP_MUL : TXT_OP_DIV;
            sign = 1.0f;
        } else {
            break;  // no part of an expression: the line ends here
        }
    }
    return TXT_ApplyOperator(op, value, number);
}
