/*
 * Checks the logger by what it leaves behind: the text of the log file, the number of message
 * boxes shown and how the process ends. The cases that stay in the test process open a log, write
 * lines and read them back, whole or from a mark taken just before the lines in question. The
 * cases that end the program or change its environment run in a death-test child, so their hooks
 * and variables do not reach the later cases. The two hooks share file-level variables with the
 * cases, and a case that installs a hook in the test process sets it back to null before it ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "TestEnv.h"
#include "TestFiles.h"
#include "TestLog.h"

namespace {

// Counts from the last time a case set it to zero. A death-test child counts in its own copy, so
// the number must be printed to reach the parent.
int s_boxes = 0;
// Answers IDOK at once, so a run never waits for someone to press a button.
int CountingBox(const char*, const char*, unsigned)
{
    ++s_boxes;
    return IDOK;
}

bool s_continue = false;
// The answer true lets the case go on past a failed assert and read what was logged; the variable
// keeps its value between cases, so each user sets it first.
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
    // One counter runs across the levels: the Log line takes #000 and the Warning after it #001.
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[ログ #000\\]\\(\\d\\d:\\d\\d:\\d\\d\\) first 1\n")));
    // The percent sign arrives as an argument and must come out as it went in. "plain" follows the
    // line end directly and ends the text, so Print adds no number, time or line end.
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
    // Bytes beyond this size are not read; the resize below cuts the buffer to what fread
    // returned.
    std::string raw(65536, '\0');
    raw.resize(fread(raw.data(), 1, raw.size(), f));
    fclose(f);
    // The u8 literal is UTF-8 whatever encoding the narrow literals have, so this compares the
    // file's real bytes.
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
    // 300 characters go in and the bracket must follow the 255th. The expression and its line end
    // do not count towards the 255.
    EXPECT_NE(out.find("Assert!!(1 == 2\n" + std::string(255, 'x') + ")"), std::string::npos);
    EXPECT_NE(out.find("場所:\n"), std::string::npos);
}

TEST(LoggerDeathTest, ErrorShowsItsBoxAndEndsTheProgram)
{
    TestLog::Open();
    // The empty pattern accepts any output, so only the ending of the child is checked. The hook
    // is set inside the child and leaves the parent's alone.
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

// A user folder that takes no files (here one below /proc, which not even root may write), one
// that other users could change, or none at all: the player is told once, on standard error and
// in the box, that nothing will be saved, and why.
TEST(LoggerDeathTest, AnUnwritableUserFolderIsToldOnce)
{
    // (Named the same in the death tests' new processes.)
    const char* open = "/tmp/qzl-logger-open-folder";
    ASSERT_TRUE(mkdir(open, 0777) == 0 || errno == EEXIST);
    // mkdir's mode is reduced by the umask, 0777 under 022 becoming 0755, so the open mode has to
    // be set again.
    ASSERT_EQ(chmod(open, 0777), 0);
    const std::string refused = std::string(open) + "/share";
    const std::string proc = "/proc";
    const std::string none;
    const struct {
        const std::string& home;  // empty: neither XDG_DATA_HOME nor HOME is set
        const char* locale;
        std::string expected;
    } cases[] = {
        {refused, "C", "The log file could not be created.\nThe user folder \"" + refused +
                           "\" is not used (it belongs to another user, or other users can change it or a folder on "
                           "the way to it), so nothing (settings, records, saved games) will be saved.\nboxes 1 "
                           "enabled 0"},
        {refused, "ja_JP.UTF-8", "ログファイルが作成できませんでした\nユーザーフォルダ「" + refused +
                                     "」は他のユーザーのものか、他のユーザーが変更できる場所にあるため使わず、"
                                     "設定・記録・セーブデータは保存されません。\nboxes 1 enabled 0"},
        {proc, "C", "The log file could not be created.\nThe user folder \"/proc/LumivaleRe\" cannot be "
              "written (it is read-only or its disk is full), so nothing (settings, records, saved games) will be "
              "saved.\nboxes 1 enabled 0"},
        {proc, "ja_JP.UTF-8", "ログファイルが作成できませんでした\nユーザーフォルダ「/proc/LumivaleRe」に書き込めない"
                        "（読み取り専用か、ディスクがいっぱい）ため、設定・記録・セーブデータは保存されません。"
                        "\nboxes 1 enabled 0"},
        {none, "C", "The log file could not be created.\nThere is no user folder (neither XDG_DATA_HOME nor HOME "
              "names one), so nothing (settings, records, saved games) will be saved.\nboxes 1 enabled 0"},
        {none, "ja_JP.UTF-8", "ログファイルが作成できませんでした\nユーザーフォルダがない（XDG_DATA_HOME も HOME も"
                        "フォルダを指していない）ため、設定・記録・セーブデータは保存されません。\nboxes 1 enabled 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home + " " + c.locale);
        // Only standard error and the exit code come back from the child, so it prints its box
        // count and the enabled flag there. These must follow the message directly, and the
        // expected text is converted from CP932 to match the UTF-8 output.
        EXPECT_EXIT(
            {
                if (c.home.empty()) {
                    unsetenv("XDG_DATA_HOME");
                    unsetenv("HOME");
                } else {
                    setenv("XDG_DATA_HOME", c.home.c_str(), 1);
                }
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

// The log stays the file made at the start: lines go on into it when its folder is moved away and
// another folder, or a link to another place with a file of the log's name, takes its place.
TEST(Logger, LinesGoOnIntoTheFileMadeAtTheStartWhenItsFolderIsSwapped)
{
    TestEnv::ScopedTmpDir base("qzl-logger-swap");
    const std::string share = base.Path() + "/share";
    ASSERT_EQ(mkdir(share.c_str(), 0700), 0);
    const std::string elsewhere = base.Path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // Same name as the log: a logger that reopened its file by path would write through the link
    // into this one and change "kept".
    ASSERT_TRUE(TestFiles::WriteText(elsewhere + "/LumivaleRe.log", "kept"));
    const std::string game = share + "/LumivaleRe";
    {
        TestEnv::ScopedEnv data("XDG_DATA_HOME", share);
        QZL::Logger::Initialize("Test", "LumivaleRe");
        QZL::Logger::Log("before the swap");
        // Renaming a folder leaves files already open in it untouched, so a held handle still
        // leads to the log under its new path.
        ASSERT_EQ(rename(game.c_str(), (share + "/moved").c_str()), 0);
        ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
        QZL::Logger::Log("after the folder was replaced");
        // The name must be free before the link can take it.
        ASSERT_EQ(rename(game.c_str(), (share + "/replaced").c_str()), 0);
        ASSERT_EQ(symlink(elsewhere.c_str(), game.c_str()), 0);
        QZL::Logger::Log("after a link took its place");
    }
    // Starts another log outside the block, so the moved one is finished before it is read.
    QZL::Logger::Initialize("Test", "LumivaleRe");
    const std::string log = TestFiles::ReadText(share + "/moved/LumivaleRe.log");
    for (const char* line : {"before the swap", "after the folder was replaced", "after a link took its place"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_FALSE(TestFiles::Exists(share + "/replaced/LumivaleRe.log"));
    EXPECT_EQ(TestFiles::ReadText(elsewhere + "/LumivaleRe.log"), "kept");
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
    // The error also raises an assert, logged below as "Assert!!(0)", yet the two together may
    // show only one box.
    EXPECT_EQ(s_boxes, 1);
    std::string out = TestLog::Since(mark);
    EXPECT_NE(out.find(") bad thing\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[エラ- #"), std::string::npos);
    EXPECT_NE(out.find("Assert!!(0)"), std::string::npos);
}

TEST(Logger, FormatDebugStringGrowsPastItsScratch)
{
    std::string big(5000, 'y');
    // 5000 characters and the two angle brackets give 5002, so nothing was cut. The short text
    // after it must carry nothing over from the long one.
    EXPECT_EQ(QZL::FormatDebugString("<%s>", big.c_str()).size(), 5002u);
    EXPECT_EQ(QZL::FormatDebugString("%d-%s", 12, "ab"), "12-ab");
}

}  // namespace
