#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TestLog.h"

namespace {

int s_boxes = 0;
int CountingBox(const char*, const char*, unsigned)
{
    ++s_boxes;
    return IDOK;
}

bool s_continue = false;
bool ContinueAfterAssert(const char*, const char*, unsigned)
{
    return s_continue;
}

TEST(Logger, NumbersLinesAcrossLevelsAndKeepsTextsUnchanged)
{
    QZL::Logger::Initialize("Test", "LumivaleRe");
    std::string log = TestLog::Read();
    EXPECT_NE(log.find("\tTest\nCompiled : "), std::string::npos);
    QZL::Logger::Log("first %d", 1);
    QZL::Logger::Warning("%s", "100% sure");
    QZL::Logger::Print("plain");
    log = TestLog::Read();
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[ログ #000\\]\\(\\d\\d:\\d\\d:\\d\\d\\) first 1\n")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[警告 #001\\]\\(\\d\\d:\\d\\d:\\d\\d\\) 100% sure\nplain$")));

    // A second start empties the log.
    QZL::Logger::Initialize("Test", "LumivaleRe");
    EXPECT_EQ(TestLog::Read().find("first 1"), std::string::npos);
}

TEST(Logger, FileIsUtf8InTheUserFolder)
{
    TestLog::Open();
    std::string path = QZL::Logger::GetLogPath();
    EXPECT_NE(path.find("/LumivaleRe/LumivaleRe.log"), std::string::npos);
    QZL::Logger::Log("テスト");
    FILE* f = Win_OpenFile(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string raw(65536, '\0');
    raw.resize(fread(raw.data(), 1, raw.size(), f));
    fclose(f);
    EXPECT_NE(raw.find(reinterpret_cast<const char*>(u8"テスト")), std::string::npos);
}

TEST(Logger, AssertMessageIsCutAt255Characters)
{
    TestLog::Open();
    QZL::SetAssertHook(ContinueAfterAssert);
    s_continue = true;
    size_t mark = TestLog::Mark();
    std::string longText(300, 'x');
    QZL_ASSERT_MSG(1 == 2, "%s", longText.c_str());
    QZL::SetAssertHook(nullptr);
    std::string out = TestLog::Since(mark);
    EXPECT_NE(out.find("Assert!!(1 == 2\n" + std::string(255, 'x') + ")"), std::string::npos);
    EXPECT_NE(out.find("場所:\n"), std::string::npos);
}

TEST(LoggerDeathTest, ErrorShowsItsBoxAndEndsTheProgram)
{
    TestLog::Open();
    EXPECT_DEATH(
        {
            Win_SetMessageBoxHook(CountingBox);
            QZL::Logger::Error("broken %d", 7);
        },
        "");
}

TEST(LoggerDeathTest, ErrorEndsTheProgramAlsoWithoutALog)
{
    EXPECT_DEATH(
        {
            QZL::Logger::Finalize();
            QZL::Logger::Error("no log");
        },
        "");
    EXPECT_DEATH(
        {
            QZL::Logger::Finalize();
            QZL_ASSERT(false);
        },
        "");
}

TEST(Logger, ErrorWithAssertHookShowsOneBox)
{
    TestLog::Open();
    s_boxes = 0;
    Win_SetMessageBoxHook(CountingBox);
    QZL::SetAssertHook(ContinueAfterAssert);
    s_continue = true;
    size_t mark = TestLog::Mark();
    QZL::Logger::Error("bad thing");
    QZL::SetAssertHook(nullptr);
    Win_SetMessageBoxHook(nullptr);
    EXPECT_EQ(s_boxes, 1);
    std::string out = TestLog::Since(mark);
    EXPECT_NE(out.find(") bad thing\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[エラ- #"), std::string::npos);
    EXPECT_NE(out.find("Assert!!(0)"), std::string::npos);
}

TEST(Logger, FormatDebugStringGrowsPastItsScratch)
{
    std::string big(5000, 'y');
    EXPECT_EQ(QZL::FormatDebugString("<%s>", big.c_str()).size(), 5002u);
    EXPECT_EQ(QZL::FormatDebugString("%d-%s", 12, "ab"), "12-ab");
}

}  // namespace
