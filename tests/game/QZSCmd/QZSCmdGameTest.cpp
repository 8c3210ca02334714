// Game flow and configuration command groups 20 and 21 run by assembled scripts: scene
// requests into game control, settings, key assignment, save slots on disk, slot summaries
// in interface cells, achievement lines and statistics words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommonData/Achievement.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "GCtrl.h"
#include "Graphics/QZLInterface.h"
#include "QZSCmd/QZSCmd_Game.h"
#include "common/QZS/QZSScriptFixture.h"
#include "game/Config/SavedDataTestSupport.h"

namespace {

// Assertion reports as "file-name: expression"; the run goes on.
std::vector<std::string> s_asserts;
bool KeepAssert(const char* expression, const char* file, unsigned)
{
    // Keeping what follows the last slash makes the expected reports independent of the directory
    // the tests were built in; a path without a slash is kept whole.
    const char* slash = strrchr(file, '/');
    s_asserts.push_back(std::string(slash ? slash + 1 : file) + ": " + expression);
    return true;
}

// Runs scripts against the real system, game control, save and statistics data. These outlive a
// single script, so SetUp brings them to a known start and TearDown puts back what a test may have
// changed.
class QZSCmdGameTest : public QzsTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The system object may already exist and is left alive by TearDown, so the four fields
        // that scripts can change are saved here and written back there.
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        system = QZL::System::getInstance();
        savedFlags = system->mFlags;
        savedLanguage = system->mLanguage;
        savedAspect = system->mAspect;
        savedAntialias = system->mAntialias;
        // Language 0 is the one for which cfg.isjp answers 1; the expected Japanese texts depend
        // on it.
        system->mLanguage = 0;
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            // Remembers who created game control, so that TearDown destroys only an instance made
            // here.
            ownGCtrl = true;
        }
        gctrl = GCtrl::GetInstance();
        gctrl->Init();
        GCTRL_ClearAllFlags();
        // Tests compare exact counts and bits, which only hold if statistics, achievements and
        // save records start out cleared.
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
        ACHIEVEMENT_ClearAll();
        SAVEDATA_Reset();
        // Slot 4 is the one the save test writes. Its file is removed before and after each test,
        // so neither an earlier run nor a later test sees a leftover.
        SavedData::Remove("data/save/gd0004.sav");
        QZLIF_Init();
    }
    void TearDown() override
    {
        QZLIF_Finalize();
        SavedData::Remove("data/save/gd0004.sav");
        ACHIEVEMENT_ClearAll();
        GCTRL_ClearAllFlags();
        system->mFlags = savedFlags;
        system->mLanguage = savedLanguage;
        system->mAspect = savedAspect;
        system->mAntialias = savedAntialias;
        if (ownGCtrl) {
            GCtrl::Destroy();
        }
        ScriptFixture::TearDown();
    }
    // Runs a script body for one frame.
    QZSTSK_T* RunBody(const std::string& body)
    {
        // Every call starts a new task. Its work words and registers are read through the returned
        // pointer after the script has reached its end.
        QZSTSK_T* task = Start(".header 1, 256, 32\n" + body + "\n end\n");
        Frame();
        return task;
    }
    // The text that save.line puts into a new cell.
    std::string LineText(int line)
    {
        // ui.cell returns the cell in r3; the copy in r7 serves save.line and stays readable from
        // C++ once the script is over.
        QZSTSK_T* task = RunBody("ui.cell #3\n mov r7, r3\n save.line r7, #" + std::to_string(line));
        _QZLIF_CELL_T* cell = task ? QZL::PtrOf<_QZLIF_CELL_T>(Reg(task, 1, 7)) : nullptr;
        // The marker matches no expected line, so a missing cell shows up as a failed comparison,
        // while a cell without text counts as an empty line.
        if (!cell) return "(no cell)";
        const std::string text = cell->text ? cell->text : "";
        QZLIF_Delete(cell);
        return text;
    }
    // Gives entry n, counted from 0, a date and leaves the time of day zero. An entry without a
    // date counts as locked.
    static void Unlock(int n, WORD year, WORD month, WORD day)
    {
        SYSTEMTIME& t = SYSTEMDATA_GetAchievementTimes()->times[n];
        t = SYSTEMTIME{};
        t.wYear = year;
        t.wMonth = month;
        t.wDay = day;
    }

    SavedData::FileGuard guard;
    QZL::System* system = nullptr;
    uint32_t savedFlags = 0;
    int32_t savedLanguage = 0;
    int32_t savedAspect = 0;
    int32_t savedAntialias = 0;
    GCtrl* gctrl = nullptr;
    bool ownGCtrl = false;
};

TEST_F(QZSCmdGameTest, SceneRequestsGoToGameControl)
{
    // A start value other than 0 shows that the -1 in game.action really leaves the index alone.
    gctrl->mStageIndex = 4;
    QZSTSK_T* task = RunBody(R"(
        game.action 12, -1          ; a negative value keeps the stage index
        game.guardian
        game.isguardian
        mov [work+4], r3
        game.flagon #0x15
        game.flagoff #0x4
    )");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(gctrl->mNextScene, GCTRL_SCENE_ACTION);
    EXPECT_EQ(gctrl->mStageNumber, 12);
    EXPECT_EQ(gctrl->mStageIndex, 4);
    EXPECT_EQ(gctrl->mMode, GCTRL_MODE_GUARDIAN);
    EXPECT_EQ(Work(task, 1), 1u);
    // 0x15 with 0x4 taken away leaves 0x11.
    EXPECT_EQ(GCTRL_TestFlags(0xFF), 0x11u);

    struct Case {
        const char* body;
        int scene;
    } cases[] = {
        {"i.mov r7, #7\n i.mov r8, #3\n game.actionr r7, r8", GCTRL_SCENE_ACTION},
        {"game.adv 9", GCTRL_SCENE_ADVENTURE},
        {"game.extra", GCTRL_SCENE_EXTRA},
        {"game.title", GCTRL_SCENE_TITLE},
        {"game.quit", GCTRL_SCENE_QUIT},
        {"game.story\n game.isguardian\n mov [work+4], r3", GCTRL_SCENE_QUIT},
    };
    // The cases share one game control and must stay in this order. game.story changes the mode
    // but requests no scene, so its row expects the quit request of the row before. The checks
    // after the loop read what the cases left behind: stage 7 and index 3 from the first, number 9
    // from game.adv, and the work word of the last task.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        task = RunBody(c.body);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(gctrl->mNextScene, c.scene);
    }
    EXPECT_EQ(gctrl->mStageNumber, 7);
    EXPECT_EQ(gctrl->mStageIndex, 3);
    EXPECT_EQ(gctrl->mAdvNumber, 9);
    EXPECT_EQ(gctrl->mMode, GCTRL_MODE_STORY);
    EXPECT_EQ(Work(task, 1), 0u);
}

TEST_F(QZSCmdGameTest, SettingsKeysAndGameSpeed)
{
    system->mFlags = 0x100;
    system->mAspect = 0;
    QZSTSK_T* task = RunBody(R"(
        cfg.flagon #0x9
        cfg.flagoff #0x100
        cfg.flagxor #0x3
        cfg.flags
        mov [work], r3
        cfg.setaspect #2
        cfg.aspect
        mov [work+4], r6
        cfg.setaa #1
        cfg.aa
        mov [work+8], r3
        cfg.isjp
        mov [work+12], r3
        cfg.setlang #1
        cfg.isjp
        mov [work+16], r3
        cfg.setkey #2, #5
        cfg.key #2
        mov [work+20], r3
        cfg.key #9
        mov [work+24], r3
        cfg.speed 30, 0.5
    )");
    ASSERT_NE(task, nullptr);
    // 0x100 gains 0x9 to give 0x109, loses 0x100 to give 0x9, and the exclusive or with 0x3 gives
    // 0xA.
    EXPECT_EQ(Work(task, 0), 0xAu);
    EXPECT_EQ(system->mAspect, 2);
    EXPECT_EQ(Work(task, 1), 2u);
    EXPECT_EQ(Work(task, 2), 1u);
    EXPECT_EQ(Work(task, 3), 1u);
    EXPECT_EQ(Work(task, 4), 0u);
    EXPECT_EQ(WorkI(task, 5), 5);
    EXPECT_EQ(WorkI(task, 6), -1);
    // The game speed glides from 1 to 0.5 over 30 frames.
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    for (int i = 0; i < 15; ++i) time->Step();
    // Half of the 30 frames covers half of the way: 1 - 0.5 * 15 / 30 = 0.75. One frame moves the
    // speed by about 0.017, so the tolerance allows for a single frame of difference.
    EXPECT_NEAR(time->GetSpeed(), 0.75f, 0.02f);
    // TearDown does not restore the key assignment, so the change made by cfg.setkey is undone
    // here.
    GAMEINFO_SetDefaultKeyAssign();
}

TEST_F(QZSCmdGameTest, SaveSlotsAndTheirSummaryLines)
{
    _SAVEDATA_T* current = SAVEDATA_GetCurrent();
    current->level = 99;
    current->experience = 4321;
    current->mana = 777;
    current->difficulty = 2;
    current->clears = 1;
    current->flags = 0x10;
    current->day = 17;
    current->mode = GCTRL_MODE_GUARDIAN;
    gctrl->mMode = GCTRL_MODE_GUARDIAN;
    QZSTSK_T* task = RunBody(R"(
        save.write #4
        mov [work], r6
        save.read #1, #4            ; the guardian slot just written
        mov [work+4], r6
        save.readbak #1, #4
        mov [work+8], r6
        save.lastslot
        mov [work+12], r6
        ui.cell #3
        mov r7, r3
        save.line r7, #2
        save.flagon #0x3
        save.flagoff #0x10
        save.flags
        mov [work+16], r6
        save.day
        mov [work+20], r6
    )");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Work(task, 0), 1u);
    // Adding 0u makes the constant unsigned, like the work word it is compared with.
    EXPECT_EQ(Work(task, 1), 0u + SAVEHEAD_OK);
    EXPECT_EQ(Work(task, 2), 0u + SAVEHEAD_OK);
    EXPECT_EQ(Work(task, 3), 4u);
    // The record's 0x10 gains 0x3 and then loses 0x10.
    EXPECT_EQ(Work(task, 4), 0x3u);
    EXPECT_EQ(Work(task, 5), 17u);
    // save.readbak fills the backup record, which is separate from the current one and is the
    // source of the summary lines below.
    EXPECT_EQ(SAVEDATA_GetBackup()->mana, 777);

    // Lines of the backup record, the experience line without a next threshold at level 99.
    struct Line {
        int line;
        std::string text;
    };
    const Line lines[] = {
        {2, "4321/----"}, {1, "777"}, {9, "HARD"}, {10, "2"}, {12, ""},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(LineText(l.line), l.text) << "line " << l.line;
    }
    SAVEDATA_GetBackup()->level = 5;
    SAVEDATA_GetBackup()->experience = 10;
    // Below the top level the second number is the threshold of the next level, so level 5 shows
    // that of level 6. Changing the backup record alone is enough to change the line.
    EXPECT_EQ(LineText(2), "10/" + std::to_string(SAVEDATA_GetLevelExp(6)));

    // The mode and difficulty of the loaded record become the game's.
    gctrl->mMode = 0;
    gctrl->mDifficulty = 0;
    RunBody("save.read #1, #4\n cfg.fromsave\n cfg.startlevel #30");
    EXPECT_EQ(gctrl->mMode, GCTRL_MODE_GUARDIAN);
    EXPECT_EQ(gctrl->mDifficulty, 2);
    EXPECT_EQ(gctrl->mStartLevel, 30);
}

TEST_F(QZSCmdGameTest, AchievementLinesAlignTheirDates)
{
    Unlock(0, 2026, 12, 6);
    Unlock(1, 2025, 1, 30);
    // Offsets in the script are bytes, while Work and WorkText count 4-byte words: the line at
    // byte 256 is read at 64, the count at 384 as word 96, and the line at 528 at 132. Text
    // buffers lie 128 bytes apart, or 32 words. Achievement 2 stays locked to show the placeholder
    // line, and the last two lines are made after the switch to language 1.
    QZSTSK_T* task = RunBody(R"(
        p.add r7, work, #0
        ach.line #0, r7
        p.add r7, work, #128
        ach.line #1, r7
        p.add r7, work, #256
        ach.line #2, r7
        ach.count
        mov [work+384], r6
        ach.unlocked #1
        mov [work+388], r3
        ach.unlocked #2
        mov [work+392], r3
        ach.desc #0
        mov [work+396], r6
        cfg.setlang #1
        p.add r7, work, #400
        ach.line #0, r7
        p.add r7, work, #528
        ach.line #2, r7
    )");
    ASSERT_NE(task, nullptr);
    system->mLanguage = 0;  // the names as the Japanese lines show them
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const char* name = ACHIEVEMENT_GetName(static_cast<uint32_t>(n));
        ASSERT_LT(strlen(name), 32u);
        // The padding consists of two-byte characters, so only a name of even length can reach the
        // date column exactly. After the 4 bytes of number and colon, name and padding share 34
        // bytes: a 10-byte name takes 12 full-width spaces.
        ASSERT_EQ(strlen(name) % 2, 0u);
        const std::string line = WorkText(task, n * 32);
        char head[64];
        snprintf(head, sizeof(head), "%2d: %s　", n + 1, name);
        EXPECT_EQ(line.compare(0, strlen(head), head), 0) << line;
        // Full-width padding brings every date to the same column.
        EXPECT_EQ(line.size(), 38u + 11u) << line;
    }
    EXPECT_EQ(std::string(WorkText(task, 0)).substr(38), " 2026/12/06");
    EXPECT_EQ(std::string(WorkText(task, 32)).substr(38), " 2025/01/30");
    EXPECT_STREQ(WorkText(task, 64), " 3: ？？？？　　　　　　　　　　　　　　----/--/--");
    EXPECT_EQ(Work(task, 96), 2u);
    EXPECT_EQ(Work(task, 97), 1u);
    EXPECT_EQ(Work(task, 98), 0u);
    // The script fetched this description before it changed the language, so the comparison needs
    // the language set back to 0 above.
    EXPECT_STREQ(QZL::PtrOf<const char>(Work(task, 99)), ACHIEVEMENT_GetDescription(0));
    EXPECT_STREQ(WorkText(task, 100), "Award  1:  　　　　　　　　　　　　 2026/12/06");
    EXPECT_STREQ(WorkText(task, 132), "Award  3:  　　　　　　　　　　　　　----/--/--");
}

TEST_F(QZSCmdGameTest, StatisticsWordsAndLines)
{
    _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
    stats->secondsPlayed = 3725;
    stats->storyClears = 3;
    stats->scriptFlags = 0x6;
    QZSTSK_T* task = RunBody(R"(
        stat.time
        mov [work], r3
        stat.clears
        mov [work+4], r3
        stat.on1 #0x400
        stat.test1 #0x401
        mov [work+8], r3
        stat.on2 #0x9
        stat.off2 #0x2
        stat.test2 #0xFF
        mov [work+12], r3
        p.add r7, work, #64
        stat.line #0, r7
    )");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Work(task, 0), 3725u);
    EXPECT_EQ(Work(task, 1), 3u);
    // The test command returns the bits that are set within the mask, not just 1; bit 0 was asked
    // for too but is clear.
    EXPECT_EQ(Work(task, 2), 0x400u);
    // The second word starts as scriptFlags, 0x6: adding 0x9 gives 0xF and removing 0x2 gives 0xD.
    EXPECT_EQ(Work(task, 3), 0xDu);
    char expected[QZSCMD_TEXT_SIZE];
    SYSTEMDATA_FormatStatistic(expected, 0, sizeof(expected));
    EXPECT_STREQ(WorkText(task, 16), expected);
    // Keeps the comparison above from passing on two empty strings.
    EXPECT_NE(expected[0], '\0');
}

TEST_F(QZSCmdGameTest, UnknownSubCommandsAreReportedAndStopTheRun)
{
    s_asserts.clear();
    QZL::SetAssertHook(KeepAssert);
    // The low byte of a command word is the group and the next byte the sub-command: 0x14 is 20
    // and 0x12 is 18. The move after it must not run, so the work word stays 0.
    QZSTSK_T* task = RunBody(".word 0x00001214\n i.mov [work], #1");    // 20.18
    EXPECT_EQ(Work(task, 0), 0u);
    // Takes the first script out before the next frame, so that the second report comes from the
    // second word.
    QzsTest::ReleaseScriptTasks();
    task = RunBody(".word 0x00003215\n i.mov [work], #1");              // 21.50
    EXPECT_EQ(Work(task, 0), 0u);
    QZL::SetAssertHook(nullptr);
    const std::string expected = "QZSCmd_Game.cpp: 0&&\"スクリプトコマンドが不正です。\"";
    // Groups 20 and 21 report from the same source file, hence two equal entries.
    EXPECT_EQ(s_asserts, (std::vector<std::string>{expected, expected}));
}

}  // namespace
