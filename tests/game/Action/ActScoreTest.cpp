// Stage score, the lifetime count of defeated enemies and the end-of-stage bonus.
#include <gtest/gtest.h>

#include "Action/ActScore.h"
#include "Action/ActionCtrl.h"
#include "CommonData/Achievement.h"
#include "Config/SystemData.h"
#include "GCtrl.h"
#include "Action/Chr/ChrStatus.h"
#include "Config/SaveData.h"
#include "game/Action/Chr/ChrTestSupport.h"

namespace {

// The heroine from the real pool; the bonus goes to the save record's experience.
class ActScoreTest : public ChrTest::ChrFixture {
protected:
    void SetUp() override
    {
        ChrFixture::SetUp();
        SAVEDATA_Reset();
        ActSetupChr setup;
        setup.mKind = 1;
        player = CHR_Create(0, &setup);
        ASSERT_NE(player, nullptr);
        ACTSCORE_Reset();
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        // The lifetime statistics are shared by the whole process, so a copy is kept here and
        // written back in TearDown.
        savedStats = *SYSTEMDATA_GetStatistics();
    }
    void TearDown() override
    {
        ACTSCORE_Reset();
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        *SYSTEMDATA_GetStatistics() = savedStats;
        // Undoes the mode and difficulty that the bonus test writes into the shared GCtrl.
        GCtrl::GetInstance()->Init();
        ChrFixture::TearDown();
    }
    // HP at the rate of a maximum of 100; MP at 0 of 50.
    void SetHealth(float hpRate)
    {
        player->status.maxHp = 100.0f;
        player->status.hp = 100.0f * hpRate;
        player->status.maxMp = 50.0f;
        // MP starts empty so that a refill by the bonus shows.
        player->status.mp = 0.0f;
    }
    _CHR_T* player = nullptr;

    _STATISTICS_T savedStats{};
};

TEST_F(ActScoreTest, StageCountsAndLongestCombo)
{
    ACTSCORE_AddDefeats(2);
    ACTSCORE_AddDefeats(1);
    // Only a longer combo replaces the record, so the 5 after the 12 has no effect.
    ACTSCORE_UpdateMaxCombo(12);
    ACTSCORE_UpdateMaxCombo(5);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 3u);
    EXPECT_EQ(ACTSCORE_GetMaxCombo(), 12u);
    ACTSCORE_ResetStage();
    EXPECT_EQ(ACTSCORE_GetDefeats(), 0u);
    EXPECT_EQ(ACTSCORE_GetMaxCombo(), 0u);
}

TEST_F(ActScoreTest, LifetimeDefeatsUnlockMilestones)
{
    _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
    // Written directly, so 100 has been passed without any call. Achievement 0 still unlocks with
    // the next defeats, because the new total counts and not the step.
    stats->enemiesDefeated = 990;
    ACTSCORE_AddDefeats(10);  // 1000: crosses 100 and 1000 at once
    EXPECT_EQ(stats->enemiesDefeated, 1000u);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(0));
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(1));
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(2));

    stats->enemiesDefeated = 5999;
    ACTSCORE_AddDefeats(1);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(2));
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(3));

    // Counts never wrap past either end.
    ACTSCORE_ResetStage();
    // The stage count was cleared just above; with its earlier 10 + 1 defeats it would end at 1
    // instead of reaching the lower bound.
    stats->enemiesDefeated = 4;
    ACTSCORE_AddDefeats(-10);
    EXPECT_EQ(stats->enemiesDefeated, 0u);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 0u);
    // One below the largest 32-bit value: adding 5 must stop at the maximum, where plain unsigned
    // addition would wrap to 3.
    stats->enemiesDefeated = 0xFFFFFFFEu;
    ACTSCORE_AddDefeats(5);
    EXPECT_EQ(stats->enemiesDefeated, 0xFFFFFFFFu);
}

TEST_F(ActScoreTest, StageBonus)
{
    struct Case {
        int mode;
        int difficulty;
        int stageNumber;
        uint32_t combo;
        int32_t defeats;
        float hpRate;
        float seconds;
        int32_t bonus;
    };
    // Fractions are cut off, not rounded: 20.8 pays 20. In the last row the cut comes before the
    // factor, as 9.9 x 3 = 29.7 would otherwise pay 29 instead of 27.
    const Case cases[] = {
        {0, 1, 1, 10, 40, 1.0f, 30.0f, 60},         // level 0, time factor 2
        {0, 3, 25, 100, 300, 0.5f, 200.0f, 13600},  // level 5 on CRUEL, no time factor
        {0, 1, 6, 10, 10, 0.0f, 100.0f, 20},        // (8 + 8 + 0) x 1.3 = 20.8
        {1, 2, 99, 1, 0, 0.0f, 170.0f, 27},         // level 11: 9 x 1.1 = 9.9 -> 9, x 3
    };
    for (const Case& c : cases) {
        GCtrl::GetInstance()->mMode = c.mode;
        GCtrl::GetInstance()->mDifficulty = c.difficulty;
        ActionCtrl* action = ActionCtrl::GetInstance();
        action->mStageNumber = c.stageNumber;
        // Battle time is kept in frames at 60 per second, so 30 seconds become 1800.
        action->mBattleTime = c.seconds * 60.0f;
        // Clears the combo record of the row before; otherwise the 100 of the second row would
        // outlast the 10 of the third.
        ACTSCORE_ResetStage();
        ACTSCORE_UpdateMaxCombo(c.combo);
        ACTSCORE_AddDefeats(c.defeats);
        SetHealth(c.hpRate);
        SAVEDATA_Reset();
        const int32_t before = SAVEDATA_GetCurrent()->experience;
        EXPECT_EQ(ACTSCORE_AddStageBonus(), c.bonus) << c.stageNumber;
        EXPECT_EQ(SAVEDATA_GetCurrent()->experience - before, c.bonus) << c.stageNumber;
        // Paying the bonus also refills HP and MP, even from 0 HP as in the last two rows.
        EXPECT_EQ(player->status.hp, CHRSTATUS_GetMaxHP(player));
        EXPECT_EQ(player->status.mp, 50.0f);
    }

    // Without a heroine in the pool no bonus is paid.
    CHR_Delete(player, true);
    EXPECT_EQ(ACTSCORE_AddStageBonus(), 0);
}

}  // namespace
