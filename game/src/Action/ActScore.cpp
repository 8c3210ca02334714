/*
 * Counts defeats and the longest combo in two file-level variables and turns them into an
 * experience bonus when a stage ends. Defeats are added to the lifetime statistics too, and the
 * achievements are tested against that total, not the stage's own count. The bonus reads both
 * counters without clearing them, so a reset has to run before the next stage or the old figures
 * carry over.
 */
#include "Action/ActScore.h"

#include <cstdint>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrStatus.h"
#include "CommonData/Achievement.h"
#include "Config/SystemData.h"

namespace {

uint32_t s_defeats = 0;
uint32_t s_maxCombo = 0;

// Bonus rate by stage level 0-11.
const float kBonusRate[12] = {0.3f, 0.8f, 1.5f, 3.0f, 4.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 9.0f};

// Lifetime defeats that unlock achievements 0-3.
const uint32_t kDefeatMilestones[4] = {100, 1000, 3000, 6000};

const float kRefill = 999999.0f;

// Faster clears earn more; from 180 seconds on there is no factor.
float TimeFactor(float seconds)
{
    if (seconds < 40.0f) return 2.0f;
    if (seconds < 80.0f) return 1.5f;
    if (seconds < 120.0f) return 1.3f;
    if (seconds < 150.0f) return 1.2f;
    return 1.1f;
}

// a + n kept inside 0..UINT32_MAX.
uint32_t AddClamped(uint32_t a, int32_t n)
{
    // The sum is taken in 64 bits so that a negative n cannot wrap: 5 and -8 give -3, which is
    // returned as 0.
    const int64_t sum = static_cast<int64_t>(a) + n;
    if (sum < 0) return 0;
    if (sum > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(sum);
}

}  // namespace

void ACTSCORE_Reset()
{
    s_defeats = 0;
    s_maxCombo = 0;
}

void ACTSCORE_ResetStage()
{
    s_defeats = 0;
    s_maxCombo = 0;
}

void ACTSCORE_AddDefeats(int32_t n)
{
    s_defeats = AddClamped(s_defeats, n);
    _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
    stats->enemiesDefeated = AddClamped(stats->enemiesDefeated, n);
    // A jump can pass several milestones at once: from 90 to 1200 unlocks 0 and 1. Those already
    // passed are requested again on each call.
    for (int i = 0; i < 4; ++i) {
        if (stats->enemiesDefeated >= kDefeatMilestones[i]) {
            ACHIEVEMENT_Unlock(i);
        }
    }
}

void ACTSCORE_UpdateMaxCombo(uint32_t n)
{
    if (n > s_maxCombo) {
        s_maxCombo = n;
    }
}

uint32_t ACTSCORE_GetDefeats()
{
    return s_defeats;
}

uint32_t ACTSCORE_GetMaxCombo()
{
    return s_maxCombo;
}

int32_t ACTSCORE_AddStageBonus()
{
    _CHR_T* player = CHR_IsTableValid() ? CHR_GetBySlot(0) : nullptr;
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (!player || !action) {
        return 0;
    }
    int32_t level = action->GetStageLevel(action->mStageNumber);
    level = level < 0 ? 0 : (level > 11 ? 11 : level);
    const float r = kBonusRate[level];
    const float hpRate = CHRSTATUS_GetHPRate(player);

    // Each part is truncated on its own before the sum. Combo 25, defeats 33 and HP rate 1.0 at
    // rate 1.5 give 37 + 49 + 75 = 161.
    int32_t bonus = static_cast<int32_t>(static_cast<float>(s_maxCombo) * r) +
                    static_cast<int32_t>(static_cast<float>(s_defeats) * r) +
                    static_cast<int32_t>(hpRate * 50.0f * r);
    // The battle time is divided by 60 to get seconds, so 3600 is 60 seconds; its factor 1.5 turns
    // a bonus of 161 into 241.
    const float seconds = action->mBattleTime / 60.0f;
    if (seconds < 180.0f) {
        bonus = static_cast<int32_t>(static_cast<float>(bonus) * TimeFactor(seconds));
    }
    bonus = static_cast<int32_t>(static_cast<float>(bonus) * action->GetDifficultyRate());

    CHRSTATUS_GiveExp(player, bonus);
    CHRSTATUS_AddHP(player, kRefill);
    CHRSTATUS_AddMP(player, kRefill);
    return bonus;
}
