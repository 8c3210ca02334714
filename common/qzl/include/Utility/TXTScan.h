// Scanning of one-line settings texts: line starts, blanks, and lines holding a number or a
// short left-to-right arithmetic expression.
#pragma once

enum {
    TXT_OP_ADD = 0,
    TXT_OP_MUL = 1,
    TXT_OP_DIV = 2,
};

// The first character after the next run of line ends (NUL, CR, LF) within length
// characters; null when the length runs out first.
const char* TXT_NextLine(const char* text, int length);
// The first character that is neither a tab nor a space.
const char* TXT_SkipSpace(const char* text);
// 1 multiplies, 2 divides (0 for a divisor below 0.0001 in magnitude), anything else adds.
float TXT_ApplyOperator(int op, float left, float right);
// The value of a line such as "0x1F", "-2.5" or "2*3-1", evaluated strictly left to right.
// The line ends at NUL, CR, LF, "//" or any character that is no part of an expression.
float TXT_EvalNumber(const char* text);
