#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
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

// A user folder that takes no files (here one below /proc, which not even root may write):
// the player is told once, on standard error and in the box, that nothing will be saved.
TEST(LoggerDeathTest, AnUnwritableUserFolderIsToldOnce)
{
    // And one that other users could change: it is not used.
    // (Named the same in the death tests' new processes.)
    const char* open = "/tmp/qzl-logger-open-folder";
    ASSERT_TRUE(mkdir(open, 0777) == 0 || errno == EEXIST);
    ASSERT_EQ(chmod(open, 0777), 0);
    const std::string refused = std::string(open) + "/share";
    const std::string proc = "/proc";
    const struct {
        const std::string& home;
        const char* locale;
        std::string expected;
    } cases[] = {
        {refused, "C", "The log file could not be created.\nThe user folder \"" + refused +
                           "\" is not used (other users can change it or a folder on the way to it), so nothing "
                           "(settings, records, saved games) will be saved.\nboxes 1 enabled 0"},
        {refused, "ja_JP.UTF-8", "ログファイルが作成できませんでした\nユーザーフォルダ「" + refused +
                                     "」は他のユーザーが変更できる場所にあるため使わず、設定・記録・セーブデータは保存されません。"
                                     "\nboxes 1 enabled 0"},
        {proc, "C", "The log file could not be created.\nThe user folder \"/proc/LumivaleRe\" cannot be "
              "written (it is read-only or its disk is full), so nothing (settings, records, saved games) will be "
              "saved.\nboxes 1 enabled 0"},
        {proc, "ja_JP.UTF-8", "ログファイルが作成できませんでした\nユーザーフォルダ「/proc/LumivaleRe」に書き込めない"
                        "（読み取り専用か、ディスクがいっぱい）ため、設定・記録・セーブデータは保存されません。"
                        "\nboxes 1 enabled 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home + " " + c.locale);
        EXPECT_EXIT(
            {
                setenv("XDG_DATA_HOME", c.home.c_str(), 1);
                setenv("LC_ALL", c.locale, 1);
                s_boxes = 0;
                Win_SetMessageBoxHook(CountingBox);
                QZL::Logger::Initialize("Test", "LumivaleRe");
                fprintf(stderr, "boxes %d enabled %d\n", s_boxes, QZL::Logger::IsEnabled() ? 1 : 0);
                fflush(stderr);
                _exit(0);
            },
            testing::ExitedWithCode(0), testing::HasSubstr(Win_Cp932ToUtf8(c.expected.c_str())));
    }
    EXPECT_EQ(system((std::string("rm -rf ") + open).c_str()), 0);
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
