// Stage score, the lifetime count of defeated enemies and the end-of-stage bonus.
#include <gtest/gtest.h>

#include "Action/ActScore.h"
#include "Action/ActionCtrl.h"
#include "CommonData/Achievement.h"
#include "Config/SystemData.h"
#include "GCtrl.h"

namespace {

struct FakePlayer {
    float hpRate;
    int32_t exp;
    int32_t hp;
    int32_t mp;
};

FakePlayer s_player;
bool s_hasPlayer = true;

FakePlayer* AsFake(_CHR_T* chr) { return reinterpret_cast<FakePlayer*>(chr); }

const ACTSCORE_HOOK_T kHook = {
    []() -> _CHR_T* { return s_hasPlayer ? reinterpret_cast<_CHR_T*>(&s_player) : nullptr; },
    [](_CHR_T* chr) { return AsFake(chr)->hpRate; },
    [](_CHR_T* chr, int32_t exp) { AsFake(chr)->exp += exp; },
    [](_CHR_T* chr, int32_t hp) { AsFake(chr)->hp += hp; },
    [](_CHR_T* chr, int32_t mp) { AsFake(chr)->mp += mp; },
};

class ActScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            ownGCtrl = true;
        }
        GCtrl::GetInstance()->Init();
        if (!ActionCtrl::GetInstance()) {
            ActionCtrl::Create();
            ownAction = true;
        }
        ActionCtrl::GetInstance()->Reset();
        s_player = {1.0f, 0, 0, 0};
        s_hasPlayer = true;
        ACTSCORE_SetHook(&kHook);
        ACTSCORE_Reset();
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        savedStats = *SYSTEMDATA_GetStatistics();
    }
    void TearDown() override
    {
        ACTSCORE_SetHook(nullptr);
        ACTSCORE_Reset();
        ActionCtrl::GetInstance()->Reset();
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        *SYSTEMDATA_GetStatistics() = savedStats;
        if (ownAction) {
            ActionCtrl::Destroy();
        }
        if (ownGCtrl) {
            GCtrl::Destroy();
        } else {
            GCtrl::GetInstance()->Init();
        }
    }

    _STATISTICS_T savedStats{};
    bool ownGCtrl = false;
    bool ownAction = false;
};

TEST_F(ActScoreTest, StageCountsAndLongestCombo)
{
    ACTSCORE_AddDefeats(2);
    ACTSCORE_AddDefeats(1);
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
    stats->enemiesDefeated = 4;
    ACTSCORE_AddDefeats(-10);
    EXPECT_EQ(stats->enemiesDefeated, 0u);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 0u);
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
        action->mBattleTime = c.seconds * 60.0f;
        ACTSCORE_ResetStage();
        ACTSCORE_UpdateMaxCombo(c.combo);
        ACTSCORE_AddDefeats(c.defeats);
        s_player = {c.hpRate, 0, 0, 0};
        EXPECT_EQ(ACTSCORE_AddStageBonus(), c.bonus) << c.stageNumber;
        EXPECT_EQ(s_player.exp, c.bonus);
        EXPECT_EQ(s_player.hp, 999999);
        EXPECT_EQ(s_player.mp, 999999);
    }

    s_hasPlayer = false;
    EXPECT_EQ(ACTSCORE_AddStageBonus(), 0);
}

}  // namespace
