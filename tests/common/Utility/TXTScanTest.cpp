/*
 * Checks a small text scanner against literal inputs: a left-to-right arithmetic evaluator, a line
 * stepper bounded by a length, a blank skipper and a two-operand operator step. The tests call the
 * free functions directly and share no state, so they may run in any order. Where a table is used,
 * the failure message prints the input that broke.
 */
#include <gtest/gtest.h>

#include "Utility/TXTScan.h"

namespace {

TEST(TXTScan, EvalNumberEvaluatesLeftToRight)
{
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"  0x1F // comment", 31.0f},
        {"2*3-1", 5.0f},
        {"1+2*3", 9.0f},  // no precedence
        {"10/0", 0.0f},
        {"1/0.00009", 0.0f},
        {"6 / 4", 1.5f},
        {"-5", -5.0f},
        {"2*-3", -6.0f},
        {"\t1 2 + 0x 1f", 43.0f},  // blanks between digits are skipped
        {"0XfF", 255.0f},
        {"1.25*4", 5.0f},
        {"3.1416", 3.1416f},
        {"", 0.0f},
        {"   ", 0.0f},
        {"7\r\n8", 7.0f},
        {"7\n+8", 7.0f},
        {"4+3 apples", 7.0f},
        {"1.5.5", 1.5f},
        {"5-", 5.0f},
        {"8//2", 8.0f},
        {"8/ /2", 0.0f},  // a blank splits the comment mark: division by nothing
    };
    // "1+2*3" folds to 3 and then to 9, and "1/0.00009" gives 0 because a divisor that near zero
    // is treated as zero.
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(TXT_EvalNumber(c.text), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(TXT_EvalNumber(nullptr), 0.0f);
}

TEST(TXTScan, NextLineStaysWithinTheLength)
{
    const char text[] = "ab\r\ncd";
    EXPECT_EQ(TXT_NextLine(text, 6), text + 4);
    EXPECT_EQ(TXT_NextLine(text, 4), nullptr);  // the line end runs to the limit
    EXPECT_EQ(TXT_NextLine(text, 2), nullptr);
    EXPECT_EQ(TXT_NextLine("abc", 3), nullptr);
    // A NUL inside the length does not end the scan: the newline at index 2 is still found.
    const char withNul[] = {'a', '\0', '\n', 'x', '\0'};
    EXPECT_EQ(TXT_NextLine(withNul, 4), withNul + 3);
    const char leading[] = "\n\nq";
    EXPECT_EQ(TXT_NextLine(leading, 3), leading + 2);
    EXPECT_EQ(TXT_NextLine(nullptr, 10), nullptr);
    EXPECT_EQ(TXT_NextLine(text, 0), nullptr);
}

TEST(TXTScan, SkipSpaceAndApplyOperator)
{
    const char text[] = " \t \tx y";
    EXPECT_EQ(TXT_SkipSpace(text), text + 4);
    EXPECT_EQ(TXT_SkipSpace(text + 5), text + 6);

    // Code 1 multiplies and 2 divides, while 0 and the unlisted 7 both add. Dividing by 0.0001
    // still works.
    const struct {
        int op;
        float left, right, result;
    } cases[] = {
        {1, 2.0f, 3.0f, 6.0f},   {2, 6.0f, 3.0f, 2.0f},     {2, 1.0f, 0.00009f, 0.0f},
        {2, 1.0f, -0.00009f, 0.0f}, {2, 1.0f, 0.0001f, 10000.0f}, {0, 1.0f, 2.0f, 3.0f},
        {7, 1.0f, 2.0f, 3.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(TXT_ApplyOperator(c.op, c.left, c.right), c.result) << c.op << " " << c.right;
    }
}

}  // namespace
