// Save records and slots, levels and experience, mana, play time, carry-over and awards,
// skill tables and option factors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "CommonData/Achievement.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "GCtrl.h"
#include "Graphics/GLDXTimer.h"
#include "SavedDataTestSupport.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"

namespace {

// Slots the tests write. They are removed before and after each test, so a caption or a read
// cannot meet a file from an earlier one.
const char* const kSlotFiles[] = {"data/save/st0003.sav", "data/save/gd0007.sav", "data/save/st0009.sav"};

// Gives every test a fresh record, zeroed statistics and no achievements. The tests compare exact
// counters and unlock flags, so anything left by another test would break them.
class SaveDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        // The tests switch language and frame rate on this shared object; it is released again at
        // the end of TearDown.
        system = held.Hold();
        system->mLanguage = 0;
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            ownGCtrl = true;
        }
        // Runs even when the GCtrl already existed, because mode, difficulty and last slot are
        // read by the save functions.
        GCtrl::GetInstance()->Init();
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        SAVEDATA_Reset();
        for (const char* file : kSlotFiles) {
            SavedData::Remove(file);
        }
    }
    void TearDown() override
    {
        for (const char* file : kSlotFiles) {
            SavedData::Remove(file);
        }
        if (ownGCtrl) {
            GCtrl::Destroy();
        }
        held.Release();
    }

    SavedData::FileGuard guard;
    QZL::System* system = nullptr;
    SavedData::HeldSystem held;
    bool ownGCtrl = false;
};

TEST_F(SaveDataTest, ResetStartsANewGame)
{
    const _SAVEDATA_T* r = SAVEDATA_GetCurrent();
    EXPECT_EQ(r->difficulty, 1);
    EXPECT_EQ(r->level, 1);
    EXPECT_EQ(r->maxHp, 100);
    EXPECT_EQ(r->maxMp, 100);
    // The four stats start at 30 each; the growth limits further down count from there.
    EXPECT_EQ(r->strength + r->magic + r->physicalDefence + r->magicDefence, 120);
    // The first skill of each of the three kinds is owned at level 1 from the start.
    EXPECT_EQ(r->basicLevels[0] + r->specialLevels[0] + r->optionLevels[0], 3);
    EXPECT_EQ(r->basicLevels[1] + r->mana + r->experience + r->mode + r->optionSlots[0], 0);
    // The backup is empty after a reset, not a second copy of the new game, whose level would be
    // 1.
    EXPECT_EQ(SAVEDATA_GetBackup()->level, 0);
}

TEST_F(SaveDataTest, SlotsRoundTripAndOnlySuccessSetsTheLastSlot)
{
    char path[64];
    // The mode picks the prefix, st or gd, and the slot number is padded to four digits.
    SAVEDATA_GetSlotPath(path, sizeof(path), GCTRL_MODE_STORY, 3);
    EXPECT_STREQ(path, "data/save/st0003.sav");
    SAVEDATA_GetSlotPath(path, sizeof(path), GCTRL_MODE_GUARDIAN, 7);
    EXPECT_STREQ(path, "data/save/gd0007.sav");

    GCtrl* gctrl = GCtrl::GetInstance();
    // A value no write can produce, so the 3 below must come from the write that succeeded.
    gctrl->mLastSlot = -1;
    SAVEDATA_GetCurrent()->mana = 1234;
    SAVEDATA_GetCurrent()->day = 6;
    ASSERT_TRUE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 3));
    EXPECT_EQ(gctrl->mLastSlot, 3);
    const std::string bytes = SavedData::ReadBytes(SavedData::FilePath("data/save/st0003.sav"));
    ASSERT_EQ(bytes.size(), 768u);
    EXPECT_EQ(bytes.compare(0, 8, "lmnvsave"), 0);
    EXPECT_EQ(SavedData::WordAt(bytes, 20), 1000u);
    // Mana lies at byte 52 of the file, header included.
    EXPECT_EQ(SavedData::WordAt(bytes, 52), 1234u);

    // 10000 does not fit the four digits of the file name. The write is refused and the last slot
    // stays 3.
    EXPECT_FALSE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 10000));
    EXPECT_EQ(gctrl->mLastSlot, 3);

    // A failed read leaves the target and the last slot alone.
    gctrl->mLastSlot = 0;
    _SAVEDATA_T target;
    // The pattern would show a read that clears or partly fills the target before it finds out
    // that it fails.
    memset(&target, 0x5a, sizeof(target));
    // Story slot 3 exists at this point, guardian slot 3 does not: the two modes have separate
    // files for the same number.
    EXPECT_EQ(SAVEDATA_ReadSlot(&target, GCTRL_MODE_GUARDIAN, 3), SAVEHEAD_NO_FILE);
    EXPECT_EQ(target.mana, 0x5a5a5a5a);
    EXPECT_EQ(gctrl->mLastSlot, 0);

    SAVEDATA_Reset();
    // Reads into the backup and leaves the current record alone, which is why mana is 1234 in one
    // and 0 in the other. SAVEDATA_Restore then brings the slot into play.
    EXPECT_EQ(SAVEDATA_ReadSlotToBackup(GCTRL_MODE_STORY, 3), SAVEHEAD_OK);
    EXPECT_EQ(SAVEDATA_GetBackup()->mana, 1234);
    EXPECT_EQ(SAVEDATA_GetCurrent()->mana, 0);
    EXPECT_EQ(gctrl->mLastSlot, 3);
    SAVEDATA_Restore();
    EXPECT_EQ(SAVEDATA_GetCurrent()->day, 6);
}

TEST_F(SaveDataTest, CaptionsTellWhatASlotHolds)
{
    SAVEDATA_GetCurrent()->day = 5;
    // 3779 seconds are shown as 01:02; the 59 seconds are cut off, not rounded up.
    SAVEDATA_GetCurrent()->secondsPlayed = 3600 + 2 * 60 + 59;
    ASSERT_TRUE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 3));
    ASSERT_TRUE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 9));
    const std::string file = SavedData::FilePath("data/save/st0009.sav");
    const std::string good = SavedData::ReadBytes(file);

    // One state of the slot file and the caption it must give. The caption starts with the slot
    // number in every state, so a damaged slot can still be told from its neighbours.
    struct Case {
        const char* what;
        std::string bytes;  // written to st0009 first; empty: the file removed
        const char* caption;
    };
    std::string version = good;
    // One above the valid 1000. A version that does not match has its own caption and is not
    // reported as invalid data.
    SavedData::SetWordAt(version, 20, 1001);
    std::string sum = good;
    // Changes a word of the data and leaves the stored checksum as it was.
    SavedData::SetWordAt(sum, 60, 99);
    std::string magic = good;
    magic[0] = 'X';
    const Case cases[] = {
        {"valid", good, "09: Day5   01:02"},
        {"other version", version, "09: ----VERSION ERROR----"},
        {"checksum", sum, "09: ----INVALID DATA----"},
        {"magic", magic, "09: ----INVALID DATA----"},
        {"short", good.substr(0, 700), "09: ----INVALID DATA----"},
        {"missing", std::string(), "09: ----NO DATA----"},
    };
    for (const Case& c : cases) {
        // An empty string means no file at all, not a file of length 0.
        if (c.bytes.empty()) {
            SavedData::Remove("data/save/st0009.sav");
        } else {
            ASSERT_TRUE(SavedData::WriteBytes(file, c.bytes));
        }
        char text[64];
        SAVEDATA_FormatSlotCaption(text, sizeof(text), GCTRL_MODE_STORY, 9);
        EXPECT_STREQ(text, c.caption) << c.what;
    }
}

TEST_F(SaveDataTest, ExperienceRaisesLevelsAndRollsGrowthPerLevel)
{
    _SAVEDATA_T* r = SAVEDATA_GetCurrent();
    // 0 -> 400 passes the thresholds of levels 2, 3 and 4.
    EXPECT_EQ(SAVEDATA_AddExperience(400, nullptr), 3);
    // 400 lies between 333, where level 4 starts, and 592, where level 5 starts.
    EXPECT_EQ(r->level, 4);
    EXPECT_EQ(r->experience, 400);
    // A level adds 2 to 8 HP at random, so three levels end between 106 and 124. The other stats
    // are bounded the same way: strength gains 1 to 4 and magic defence 1 to 3 per level.
    EXPECT_GE(r->maxHp, 100 + 3 * 2);
    EXPECT_LE(r->maxHp, 100 + 3 * 8);
    EXPECT_GE(r->strength, 33);
    EXPECT_LE(r->strength, 42);
    EXPECT_GE(r->magicDefence, 33);
    EXPECT_LE(r->magicDefence, 39);
    EXPECT_EQ(r->maxMp, 100);
    // The share of the way from this level's threshold to the next: 67 / 259, about 0.26.
    EXPECT_NEAR(SAVEDATA_GetLevelProgress(), (400.0f - 333.0f) / (592.0f - 333.0f), 1e-6f);

    // With an out record the record's stats stay; level 4 makes three skills visible.
    const int hp = r->maxHp;
    _SAVEDATA_GROWTH_T growth;
    // 600 passes the 592 of level 5. The level still rises in the record; the rolled gains go to
    // the out record and are not applied.
    EXPECT_EQ(SAVEDATA_AddExperience(600 - 400, &growth), 1);
    EXPECT_EQ(r->level, 5);
    EXPECT_EQ(r->maxHp, hp);
    EXPECT_GE(growth.hp, 2);
    EXPECT_LE(growth.hp, 8);
    EXPECT_EQ(growth.newSkill, 1);
    EXPECT_EQ(SAVEDATA_AddExperience(1, &growth), 0);

    // Negative amounts lower experience to 0 at most and never the level.
    EXPECT_EQ(SAVEDATA_AddExperience(-100000, nullptr), 0);
    EXPECT_EQ(r->experience, 0);
    EXPECT_EQ(r->level, 5);

    // Stats a slot brought in at the top of their range stay there when they grow.
    r->maxHp = INT32_MAX - 1;
    // Even the smallest gain of 2 would overflow from here, so the sum has to stop at INT32_MAX.
    r->strength = INT32_MAX;
    // The level is still 5 although experience went back to 0, so 925 has to pass the threshold of
    // level 6 from zero to count as one level.
    EXPECT_EQ(SAVEDATA_AddExperience(925, nullptr), 1);  // level 5 to 6
    EXPECT_EQ(r->maxHp, INT32_MAX);
    EXPECT_EQ(r->strength, INT32_MAX);
    r->experience = 0;

    // Level 99 needs the whole 9999999; nothing changes beyond it.
    r->level = 98;
    // 9999990 + 100 goes past the end and is cut to 9999999, which is exactly what level 99 needs.
    r->experience = 9999990;
    EXPECT_EQ(SAVEDATA_AddExperience(100, nullptr), 1);
    EXPECT_EQ(r->level, 99);
    EXPECT_EQ(r->experience, 9999999);
    EXPECT_EQ(SAVEDATA_AddExperience(100, nullptr), 0);
    // Level 99 has no next threshold to measure against, so the progress is given as full.
    EXPECT_EQ(SAVEDATA_GetLevelProgress(), 1.0f);

    // Levels outside the table (an edited slot) change nothing.
    for (int level : {100, -1}) {
        r->level = level;
        r->experience = 50;
        // The amount is large enough to show: experience would move from 50 if the level were
        // accepted.
        EXPECT_EQ(SAVEDATA_AddExperience(1000, nullptr), 0);
        EXPECT_EQ(r->experience, 50);
    }
    r->level = -3;
    EXPECT_EQ(SAVEDATA_GetLevelProgress(), 0.0f);
    EXPECT_EQ(SAVEDATA_GetLevelExp(99), 9999999);
    // Outside the table the answer is 0, so a caller cannot tell it from a threshold of 0.
    EXPECT_EQ(SAVEDATA_GetLevelExp(100), 0);
}

TEST_F(SaveDataTest, ManaClampsAndCountsTowardsTheMoneyAchievements)
{
    _SAVEDATA_T* r = SAVEDATA_GetCurrent();
    _STATISTICS_T* s = SYSTEMDATA_GetStatistics();
    // One short of the 5000 that achievement 34 asks for.
    SAVEDATA_AddMana(4999);
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(34));
    // Spending more than there is stops at 0. The collected total does not go down, as it counts
    // income and not the balance.
    SAVEDATA_AddMana(-10000);
    EXPECT_EQ(r->mana, 0);
    EXPECT_EQ(s->manaCollected, 4999u);
    // Sets the total by hand, so that the next call has nothing to add and shows that the check
    // runs on every call.
    s->manaCollected = 5000;
    SAVEDATA_AddMana(0);  // counts and re-checks
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(34));
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(35));
    // The record stops at 99999, and one large gain can unlock several achievements in the same
    // call.
    SAVEDATA_AddMana(200000);
    EXPECT_EQ(r->mana, 99999);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(35));
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(36));
}

TEST_F(SaveDataTest, RecordSecondsTakeMoreThanSixtyFramesStatisticsSixty)
{
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    // With this timer mode, 60 frames per second and normal speed, one call counts as exactly one
    // frame. The assertion below guards that, because the loop counts depend on it.
    GLDX_SetTimerVSync(true);
    const int savedFps = system->mFps;
    system->mFps = 60;
    time->ResetSpeed();
    const float step = time->GetScaledFrames();
    ASSERT_FLOAT_EQ(step, 1.0f);
    for (int i = 0; i < 60; ++i) {
        SAVEDATA_AddPlayTime();
    }
    // After 60 frames the record's accumulator is at 60 and has not gone past it, while the
    // statistics count a second on reaching 60.
    EXPECT_EQ(SAVEDATA_GetCurrent()->secondsPlayed, 0);
    EXPECT_EQ(SYSTEMDATA_GetStatistics()->secondsPlayed, 1u);
    SAVEDATA_AddPlayTime();
    EXPECT_EQ(SAVEDATA_GetCurrent()->secondsPlayed, 1);
    // The 61st frame completes the second and the accumulator goes to 0, not to the 1 left over,
    // so a second in the record takes 61 frames.
    EXPECT_EQ(SAVEDATA_GetCurrent()->frameAccumulator, 0.0f);
    // Frame rate and timer mode outlive the test and are put back by hand.
    system->mFps = savedFps;
    GLDX_SetTimerVSync(false);
}

TEST_F(SaveDataTest, CarryOverAndStoryClearAwards)
{
    _SAVEDATA_T* r = SAVEDATA_GetCurrent();
    _STATISTICS_T* s = SYSTEMDATA_GetStatistics();
    r->mode = GCTRL_MODE_STORY;
    r->difficulty = GCTRL_DIFFICULTY_HARD;
    r->mana = 777;
    r->level = 30;
    r->specialSlot = 4;
    r->optionSlots[1] = 2;
    r->optionLevels[2] = 5;
    // Not 0, so that the 2 after the carry-over proves an increment.
    r->clears = 1;
    SAVEDATA_AwardStoryClear();
    SAVEDATA_AwardStoryClear();  // the story clear counts once per game
    EXPECT_EQ(s->storyClears, 1u);
    EXPECT_TRUE(r->flags & SAVEDATA_FLAG_STORY_CLEARED);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(41));
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(42));
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(43));
    // The sum of what a story clear on this difficulty unlocks, 0x45F. The comparison is exact, so
    // any further flag fails the test.
    EXPECT_EQ(s->unlockFlags, 0x40u | 0x413u | 0x4u | 0x8u);

    SAVEDATA_CarryOver();
    EXPECT_EQ(r->mana, 777);
    EXPECT_EQ(r->level, 1);
    // Level and day start again at 1, while mana, equipped skills and skill levels go into the new
    // game.
    EXPECT_EQ(r->day, 1);
    EXPECT_EQ(r->specialSlot, 4);
    EXPECT_EQ(r->optionSlots[1], 2);
    EXPECT_EQ(r->optionLevels[2], 5);
    EXPECT_EQ(r->clears, 2);
    EXPECT_FALSE(r->flags & SAVEDATA_FLAG_STORY_CLEARED);
    // The clear was used up: the first carry-over took the flag away, so the second one does not
    // raise the counter.
    SAVEDATA_CarryOver();
    EXPECT_EQ(r->clears, 2);

    // Without this the story's flags would still be set and hide what the guardian mode adds.
    s->unlockFlags = 0;
    r->mode = GCTRL_MODE_GUARDIAN;
    SAVEDATA_AwardStoryClear();
    EXPECT_EQ(s->unlockFlags, 0x220u);
}

TEST_F(SaveDataTest, CountersOfAnEditedSlotAreBroughtIntoRange)
{
    _SAVEDATA_T* r = SAVEDATA_GetCurrent();
    r->clears = INT32_MAX;
    r->mana = -5;
    r->secondsPlayed = INT32_MIN;
    r->experience = INT32_MAX;
    // The write stores the values as they stand. They are corrected when the slot is read, which
    // is where an edited file comes in.
    ASSERT_TRUE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 4));
    SAVEDATA_Reset();
    ASSERT_EQ(SAVEDATA_ReadSlot(r, GCTRL_MODE_STORY, 4), SAVEHEAD_OK);
    EXPECT_EQ(r->clears, SAVEDATA_CLEARS_MAX);
    EXPECT_EQ(r->mana, 0);
    EXPECT_EQ(r->secondsPlayed, 0);
    EXPECT_EQ(r->experience, SAVEDATA_EXPERIENCE_MAX);
    // The carry-over saturates instead of overflowing.
    r->flags |= SAVEDATA_FLAG_STORY_CLEARED;
    SAVEDATA_CarryOver();
    EXPECT_EQ(r->clears, SAVEDATA_CLEARS_MAX);
}

// A slot edited with a valid checksum: each field out of its range comes back in range, with a
// log line, and the file itself stays as it was.
TEST_F(SaveDataTest, EveryFieldOfAnEditedSlotIsBroughtIntoItsRange)
{
    // One field put out of range and the value it must have after the read. The name is also
    // searched for in the log, so it has to match the field name in the warning.
    struct Case {
        const char* name;
        void (*edit)(_SAVEDATA_T*);
        bool (*check)(const _SAVEDATA_T&);
    };
    // What a bad value becomes depends on the field. Too large a stat or level is cut to its
    // maximum, but a maxHp of 0 becomes the starting 100, not the nearest valid 1. Skill numbers
    // outside the list become 0, so 21 is refused as the 21 options are 0 to 20. A skill level is
    // cut to that skill's own maximum, and levels past the last skill, such as index 30, become 0.
    // NaN has an entry of its own because every ordered comparison with it is false, so a plain
    // range test can miss it.
    const Case cases[] = {
        {"maxHp", [](_SAVEDATA_T* r) { r->maxHp = 0; }, [](const _SAVEDATA_T& r) { return r.maxHp == 100; }},
        {"maxMp", [](_SAVEDATA_T* r) { r->maxMp = -7; }, [](const _SAVEDATA_T& r) { return r.maxMp == 100; }},
        {"strength", [](_SAVEDATA_T* r) { r->strength = INT32_MAX; },
         [](const _SAVEDATA_T& r) { return r.strength == 99999; }},
        {"magicDefence", [](_SAVEDATA_T* r) { r->magicDefence = 0; },
         [](const _SAVEDATA_T& r) { return r.magicDefence == 30; }},
        {"level", [](_SAVEDATA_T* r) { r->level = 1000; }, [](const _SAVEDATA_T& r) { return r.level == 99; }},
        {"level", [](_SAVEDATA_T* r) { r->level = -5; }, [](const _SAVEDATA_T& r) { return r.level == 1; }},
        {"difficulty", [](_SAVEDATA_T* r) { r->difficulty = 9; },
         [](const _SAVEDATA_T& r) { return r.difficulty == 3; }},
        {"mode", [](_SAVEDATA_T* r) { r->mode = 7; }, [](const _SAVEDATA_T& r) { return r.mode == 1; }},
        {"specialSlot", [](_SAVEDATA_T* r) { r->specialSlot = 99; },
         [](const _SAVEDATA_T& r) { return r.specialSlot == 0; }},
        {"reserveSlots", [](_SAVEDATA_T* r) { r->reserveSlots[2] = -1; },
         [](const _SAVEDATA_T& r) { return r.reserveSlots[2] == 0; }},
        {"optionSlots", [](_SAVEDATA_T* r) { r->optionSlots[1] = 21; },
         [](const _SAVEDATA_T& r) { return r.optionSlots[1] == 0; }},
        {"specialLevels", [](_SAVEDATA_T* r) { r->specialLevels[4] = 1000; },
         [](const _SAVEDATA_T& r) { return r.specialLevels[4] == SKILL_GetMaxLevel(SKILL_KIND_SPECIAL, 4); }},
        {"optionLevels", [](_SAVEDATA_T* r) { r->optionLevels[1] = 1000; },
         [](const _SAVEDATA_T& r) { return r.optionLevels[1] == SKILL_GetMaxLevel(SKILL_KIND_OPTION, 1); }},
        {"optionLevels", [](_SAVEDATA_T* r) { r->optionLevels[30] = 5; },
         [](const _SAVEDATA_T& r) { return r.optionLevels[30] == 0; }},
        {"basicLevels", [](_SAVEDATA_T* r) { r->basicLevels[2] = -3; },
         [](const _SAVEDATA_T& r) { return r.basicLevels[2] == 0; }},
        {"frameAccumulator", [](_SAVEDATA_T* r) { r->frameAccumulator = NAN; },
         [](const _SAVEDATA_T& r) { return r.frameAccumulator == 0.0f; }},
        {"frameAccumulator", [](_SAVEDATA_T* r) { r->frameAccumulator = 1.0e30f; },
         [](const _SAVEDATA_T& r) { return r.frameAccumulator == 0.0f; }},
    };
    const std::string path = SavedData::FilePath("data/save/st0003.sav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SAVEDATA_Reset();
        _SAVEDATA_T* r = SAVEDATA_GetCurrent();
        // A field in range that must come back unchanged, which shows that one bad field does not
        // make the read reject or reset the rest.
        r->secondsPlayed = 4000;
        c.edit(r);
        ASSERT_TRUE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 3));
        const std::string written = SavedData::ReadBytes(path);
        // Puts valid values back, so the bad one can only come from the file.
        SAVEDATA_Reset();
        const size_t mark = TestLog::Mark();
        ASSERT_EQ(SAVEDATA_ReadSlot(r, GCTRL_MODE_STORY, 3), SAVEHEAD_OK);
        EXPECT_TRUE(c.check(*r));
        EXPECT_EQ(r->secondsPlayed, 4000);
        EXPECT_NE(TestLog::Since(mark).find(std::string("SAVEDATA_ReadSlot: WARNING ") + c.name + " の値が範囲外"),
                  std::string::npos)
            << TestLog::Since(mark);
        // Reading corrects the copy in memory and does not write the slot again.
        EXPECT_EQ(SavedData::ReadBytes(path), written);
    }
    // A record in range reads without a word.
    SAVEDATA_Reset();
    ASSERT_TRUE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 3));
    // The mark comes after the write, so the search covers just the read. A new game must count as
    // in range in every field.
    const size_t mark = TestLog::Mark();
    ASSERT_EQ(SAVEDATA_ReadSlot(SAVEDATA_GetCurrent(), GCTRL_MODE_STORY, 3), SAVEHEAD_OK);
    EXPECT_EQ(TestLog::Since(mark).find("範囲外"), std::string::npos);
}

TEST_F(SaveDataTest, StageCycleCapturesThePlayerAndUndoesALostStage)
{
    // The captured record takes mode and difficulty from GCtrl, not from the character.
    GCtrl::GetInstance()->mMode = GCTRL_MODE_GUARDIAN;
    GCtrl::GetInstance()->mDifficulty = GCTRL_DIFFICULTY_CRUEL;
    _SAVEDATA_T* r = SAVEDATA_GetCurrent();
    SAVEDATA_CapturePlayer();  // no player character: nothing
    EXPECT_EQ(r->mode, 0);
    // The heroine in slot 0 of the pool, on a won stage 7.
    static _CHR_T record;
    memset(&record, 0, sizeof(record));
    _CHR_T* player = &record;
    // The order matters: the table is set up, the character is linked into a group, and then it
    // gets its number. The capture needs the heroine in slot 0, which the assertion below makes
    // sure of.
    CHR_TableInit();
    CHR_GroupAppend(player, 0);
    ASSERT_TRUE(_CHR_NewID(player));
    ASSERT_EQ(CHR_GetBySlot(0), player);
    // The stats are floats in the character and integers in the record. They are cut, not rounded:
    // 250.9 becomes 250 and 120.5 becomes 120.
    player->status.maxHp = 250.9f;
    player->status.maxMp = 120.5f;
    player->status.attack = 41;
    player->status.magicAttack = 42;
    player->status.defence = 43;
    player->status.magicDefence = 44;
    // Uses an ActionCtrl that is already there and creates one only if needed; the end of the test
    // depends on this.
    const bool ownAction = !ActionCtrl::GetInstance();
    ActionCtrl* action = ownAction ? ActionCtrl::Create() : ActionCtrl::GetInstance();
    action->mStageNumber = 7;
    action->mState = 5;
    // Takes the player's stats into the backup but leaves the day alone, so the backup is the
    // state before the stage was won.
    SAVEDATA_Backup();
    EXPECT_EQ(SAVEDATA_GetBackup()->maxHp, 250);
    EXPECT_EQ(SAVEDATA_GetBackup()->magicDefence, 44);
    EXPECT_EQ(SAVEDATA_GetBackup()->day, 0);
    SAVEDATA_CapturePlayer();
    EXPECT_EQ(r->mode, GCTRL_MODE_GUARDIAN);
    EXPECT_EQ(r->difficulty, GCTRL_DIFFICULTY_CRUEL);
    // Stage 7 was won, so the record moves on to day 7 + 1 = 8.
    EXPECT_EQ(r->day, 8);
    EXPECT_EQ(r->maxMp, 120);
    EXPECT_EQ(r->strength, 41);
    r->mana = 50;
    // Brings back the backup as a whole: the mana earned since then is gone.
    SAVEDATA_Restore();
    EXPECT_EQ(r->mana, 0);
    SAVEDATA_SetLastDay();
    EXPECT_EQ(r->day, 25);
    // The character is a static object and outlives the test, so it leaves its slot and its group
    // before the table goes down.
    CHR_FreeSlot(player);
    CHR_NodeUnlink(&player->node);
    CHR_TableTerm();
    if (ownAction) {
        ActionCtrl::Destroy();
    } else {
        // An ActionCtrl from outside must live on, but this test changed its stage and state.
        action->Reset();
    }
}

TEST_F(SaveDataTest, SkillTablesHideLockedSkillsAndGuardTheirIndexes)
{
    // Kinds 0, 1 and 2 have 8, 19 and 21 skills; any other kind has no count and answers -1.
    EXPECT_EQ(SKILL_GetCount(0) + SKILL_GetCount(1) + SKILL_GetCount(2), 8 + 19 + 21);
    EXPECT_EQ(SKILL_GetCount(3), -1);
    EXPECT_EQ(SKILL_GetMaxLevel(2, 1), 8);
    EXPECT_EQ(SKILL_GetCost(2, 4, 7), 2000);
    EXPECT_EQ(SKILL_GetCost(2, 16, 4), 2000);
    EXPECT_EQ(SKILL_GetCost(1, 18, 0), 800);
    // 0 and -1 differ: 0 is a level inside the table with no price, -1 is an index outside it.
    EXPECT_EQ(SKILL_GetCost(1, 18, 1), 0);
    EXPECT_EQ(SKILL_GetUnlockLevel(0, 6), 20);
    // Bad kinds and, from scripts, indexes outside the tables and lists.
    EXPECT_EQ(SKILL_GetMaxLevel(-1, 0), -1);
    EXPECT_EQ(SKILL_GetMaxLevel(0, 8), -1);
    EXPECT_EQ(SKILL_GetCost(0, 0, 8), -1);
    EXPECT_EQ(SKILL_GetLevel(2, 32), -1);
    // Must write nothing: there is no entry 40 or -1 in the level list.
    SKILL_AddLevel(2, 40, 1);
    SKILL_AddLevel(2, -1, 1);
    EXPECT_FALSE(SKILL_IsOptionSet(-2, 0));

    // Level 1: "Sweeping Wall" (unlock 6) is hidden until owned or reached.
    EXPECT_STREQ(SKILL_GetName(0, 1), "？？？？");
    EXPECT_STREQ(SKILL_GetDescription(0, 1), "");
    EXPECT_STREQ(SKILL_GetName(0, 0), "ガストランス");
    // Owning one level is enough to show the name, though the game is still at level 1.
    SKILL_AddLevel(0, 1, 1);
    EXPECT_STREQ(SKILL_GetName(0, 1), "ワールブルーム");
    system->mLanguage = 1;
    EXPECT_STREQ(SKILL_GetName(0, 1), "Sweeping Wall");
    EXPECT_STREQ(SKILL_GetName(1, 5), "？？？？");  // the same marks in English
    // At level 12 option 1 may be described, while option 20 stays hidden.
    SAVEDATA_GetCurrent()->level = 12;
    EXPECT_STREQ(SKILL_GetDescription(2, 20), "");
    EXPECT_STREQ(SKILL_GetDescription(2, 1), "Increases maximum available HP points.");
    // A bad kind gives an empty string and not a null pointer, so callers can print the result as
    // it is.
    EXPECT_STREQ(SKILL_GetName(5, 0), "");

    // An equipped option counts only at the level asked for.
    SAVEDATA_GetCurrent()->optionLevels[3] = 2;
    // Owning the option at level 2 is not enough; none of the slots holds it yet.
    EXPECT_FALSE(SKILL_IsOptionSet(3, 1));
    SAVEDATA_GetCurrent()->optionSlots[1] = 3;
    EXPECT_TRUE(SKILL_IsOptionSet(3, 2));
    EXPECT_FALSE(SKILL_IsOptionSet(3, 3));
}

TEST_F(SaveDataTest, CompletionAwardsFollowTheOwnedLevels)
{
    SKILL_ClearAll();
    SKILL_CheckCompletionAwards();
    EXPECT_EQ(ACHIEVEMENT_CountUnlocked(), 0);
    SKILL_SetAllMax();
    EXPECT_EQ(SKILL_GetLevel(0, 7), 1);
    EXPECT_EQ(SKILL_GetLevel(2, 16), 5);
    // One level short in a single option, taken away before the first check because the awards
    // follow whatever is owned at the moment of the call.
    SKILL_AddLevel(2, 16, -1);
    SKILL_CheckCompletionAwards();
    for (int id : {37, 38, 39}) {
        EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(id)) << id;
    }
    // 40 is the award that the one missing level holds back. Putting it back and checking again
    // unlocks it.
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(40));
    SKILL_AddLevel(2, 16, 1);
    SKILL_CheckCompletionAwards();
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(40));
}

TEST_F(SaveDataTest, FactorRowsClampTheirIndex)
{
    // One factor function with its first, second and last value and the number of entries in its
    // table.
    struct Row {
        float (*get)(int);
        float first, second, last;
        int size;
    };
    const Row rows[] = {
        {SKILL_GetHpBoostRate, 1.1f, 1.2f, 1.8f, 8},       {SKILL_GetMgcDefBoostRate, 1.06f, 1.12f, 1.5f, 8},
        {SKILL_GetDyingRatRate, 1.4f, 1.7f, 2.0f, 3},      {SKILL_GetJustRevengeTime, 180.0f, 360.0f, 600.0f, 3},
        {SKILL_GetHardTurtleRate, 0.8f, 0.7f, 0.4f, 5},    {SKILL_GetRegenerateInterval, 6000.0f, 5100.0f, 2400.0f, 5},
        {SKILL_GetRuneSoulRate, 0.9f, 0.8f, 0.5f, 5},      {SKILL_GetPinballWizardRate, 1.08f, 1.16f, 1.24f, 3},
    };
    for (const Row& row : rows) {
        // An index below 0 gives the first entry and one past the end gives the last, so a bad
        // level cannot read outside the table. Exact comparison is possible because the values are
        // plain constants and not computed.
        EXPECT_EQ(row.get(-5), row.first);
        EXPECT_EQ(row.get(1), row.second);
        EXPECT_EQ(row.get(row.size - 1), row.last);
        EXPECT_EQ(row.get(row.size + 10), row.last);
    }
}

}  // namespace
