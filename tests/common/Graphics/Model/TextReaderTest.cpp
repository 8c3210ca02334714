#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Graphics/Model/QZLTextReader.h"

namespace {

std::vector<std::string> Tokens(const std::string& text)
{
    QZL::TextReader reader(text.data(), static_cast<uint32_t>(text.size()));
    std::vector<std::string> out;
    stl::sys::string token;
    while (reader.Read(token)) {
        out.emplace_back(token.c_str());
    }
    return out;
}

using List = std::vector<std::string>;

TEST(TextReaderTest, SplitsTokensByBlanksGroupsAndComments)
{
    struct Case {
        const char* text;
        List tokens;
    } cases[] = {
        {"a  b\tc\r\nd", {"a", "b", "c", "d"}},
        {"(1 2 3) x", {"(1 2 3)", "x"}},
        {"\"a name\" next", {"a name", "next"}},
        {"\"\"", {""}},
        {"pre(1 2)post z", {"pre(1 2)", "post", "z"}},
        // A blank before the closing bracket takes it into the group unexamined.
        {"(1 2 ) z", {"(1 2 ) z"}},
        {"(1,2 3,4)", {"(1,2 3,4)"}},
        {"a # comment\r\nb", {"a", "b"}},
        // The byte after a comment's line end is passed over with it: after a bare LF that
        // is the first character of the next line.
        {"a # comment\nbc", {"a", "c"}},
        {"a # comment\rbc", {"a", "c"}},
        // Only blanks or comments left: one more successful read that keeps the string.
        {"a b  ", {"a", "b", "b"}},
        {"a #c\r", {"a", "a"}},
        {"#only\r\n", {""}},
        {"   \r\n  ", {""}},
        {"", {}},
        {"last", {"last"}},
        {"(open 1 2", {"(open 1 2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    }
}

TEST(TextReaderTest, EndOfTextIsReportedAndTheStringKept)
{
    std::string text = "one   \r\n# tail";
    QZL::TextReader reader(text.data(), static_cast<uint32_t>(text.size()));
    stl::sys::string token;
    EXPECT_TRUE(reader.Read(token));
    EXPECT_EQ(token, "one");
    // A blank and a comment remain: the read succeeds, reaches the end and keeps the string.
    EXPECT_TRUE(reader.Read(token));
    EXPECT_EQ(token, "one");
    EXPECT_EQ(reader.GetCursor(), reader.End());
    EXPECT_FALSE(reader.Read(token));
    EXPECT_EQ(token, "one");
    EXPECT_FALSE(reader.Skip());
    uint32_t count = 7;
    EXPECT_FALSE(reader.ReadUInt(count));
    EXPECT_EQ(count, 0u);
    float value = 1.0f;
    EXPECT_FALSE(reader.ReadFloat(value));
    EXPECT_EQ(value, 0.0f);

    // The number forms read a fresh string: only blanks left give 0 and a true result; Skip
    // also succeeds once more.
    std::string blanks = "7 \r\n";
    QZL::TextReader numbers(blanks.data(), static_cast<uint32_t>(blanks.size()));
    EXPECT_TRUE(numbers.ReadUInt(count));
    EXPECT_EQ(count, 7u);
    EXPECT_TRUE(numbers.ReadUInt(count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(numbers.ReadUInt(count));
    QZL::TextReader skipping(blanks.data(), static_cast<uint32_t>(blanks.size()));
    EXPECT_TRUE(skipping.Skip());
    EXPECT_TRUE(skipping.Skip());
    EXPECT_FALSE(skipping.Skip());
}

TEST(TextReaderTest, NumbersStopAtTheFirstOtherCharacter)
{
    EXPECT_EQ(QZL::TextReader::ParseInt("12abc"), 12);
    EXPECT_EQ(QZL::TextReader::ParseInt("-7"), -7);
    EXPECT_EQ(QZL::TextReader::ParseInt("+5"), 5);
    EXPECT_EQ(QZL::TextReader::ParseInt("x1"), 0);
    EXPECT_EQ(static_cast<uint32_t>(QZL::TextReader::ParseInt("4294967295")), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(QZL::TextReader::ParseFloat("1.5e2x"), 150.0f);
    EXPECT_FLOAT_EQ(QZL::TextReader::ParseFloat("-0.25"), -0.25f);
    EXPECT_EQ(QZL::TextReader::ParseFloat("abc"), 0.0f);
    EXPECT_EQ(QZL::TextReader::ParseFloat("1e-60"), 0.0f);
    EXPECT_TRUE(std::isinf(QZL::TextReader::ParseFloat("1e60")));
}

TEST(TextReaderTest, ScanMatchesPatternsAndBoundsWords)
{
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(QZL::TextReader::Scan("(1 -2 3)", "(%d %d %d)", &a, &b, &c), 3);
    EXPECT_EQ(a + b + c, 2);
    float f[6] = {};
    EXPECT_EQ(QZL::TextReader::Scan("(0,1 0.5,0.25 1,0)", "(%f,%f %f,%f %f,%f)", &f[0], &f[1], &f[2], &f[3], &f[4],
                                    &f[5]),
              6);
    EXPECT_FLOAT_EQ(f[3], 0.25f);
    stl::sys::string word;
    int32_t major = 0, minor = 0;
    EXPECT_EQ(QZL::TextReader::Scan("QZL Model Format Text Ver 0.8\r\n", "QZL Model Format %s Ver %d.%d", &word,
                                    &major, &minor),
              3);
    EXPECT_EQ(word, "Text");
    EXPECT_EQ(QZL::TextReader::Scan("(1 2)", "(%d %d %d)", &a, &b, &c), 2);
    EXPECT_EQ(QZL::TextReader::Scan("QZX", "QZL %s", &word), 0);
    // A word longer than the room is cut, so the rest of the pattern no longer matches.
    std::string longWord = "QZL Model Format " + std::string(300, 'T') + " Ver 0.8";
    EXPECT_EQ(QZL::TextReader::Scan(longWord.c_str(), "QZL Model Format %s Ver %d.%d", &word, &major, &minor), 1);
    EXPECT_EQ(word.size(), static_cast<size_t>(QZL::TextReader::SCAN_WORD_MAX));
}

TEST(TextReaderTest, ReadLineCopiesUpToTheNextLinesCarriageReturn)
{
    std::string text = "first\r\nsecond\r\nthird";
    QZL::TextReader reader(text.data(), static_cast<uint32_t>(text.size()));
    stl::sys::string line;
    EXPECT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "first\r\nsecond");
    EXPECT_EQ(*reader.GetCursor(), '\r');
    EXPECT_EQ(reader.FindChar(reader.GetCursor(), 't') - reader.GetCursor(), 2);
}

}  // namespace
