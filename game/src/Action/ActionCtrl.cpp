/*
 * Holds the battle scene's shared state in a single instance and turns it into frame steps and
 * end-of-battle decisions. CheckBattleEnd and FinishBattle set the end flag and start the finish
 * timer; UpdateTimeEffects then advances that timer together with the time-stop and the hit-stop.
 * GetDeltaTime and GetChrDeltaTime multiply the resulting factors into one step. Scripts hand over
 * per-stage tables through setters that also store an entry count, and the lookups check their
 * index against it. Create has to run before GetInstance returns anything but null.
 */
#include "Action/ActionCtrl.h"

#include <cstring>

#include "Action/Chr/Chr.h"
#include "Action/Juwel.h"
#include "Action/Stage/StageObject.h"
#include "CommonData/Achievement.h"
#include "Config/SystemData.h"
#include "Core/QZLPtr32.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZS/QZS.h"
#include "Utility/QZLGameTime.h"

namespace {

// Separates a running timer from an idle one: -1 lies below -kEpsilon, while a timer just started
// at 0 lies above it.
const float kEpsilon = 0.0001f;
const uint32_t kSceneMessage = 0x80000;
const uint32_t kBattleWonCode = 13;
const int kPlayerSlot = 0;
const int kPlayerGroup = 0;
const int kEnemyGroup = 1;
const uint32_t kAlwaysNeededKinds = 0x44;  // "Enemy00" and "Enemy02"
// Time stands still for the first 30 frames after a battle ends, then runs at a tenth until the
// finish timer passes 120 and goes idle.
const float kFinishStillFrames = 30.0f;
const float kFinishEndFrames = 120.0f;
const float kFinishSlowScale = 0.1f;

// Difficulty rate by difficulty word and stage level 0-5.
const float kDifficultyRate[4][6] = {
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {2.0f, 2.0f, 2.3f, 2.6f, 3.0f, 3.0f},
    {3.0f, 3.5f, 4.0f, 5.0f, 8.0f, 8.0f},
};

float ScaledFrames()
{
    return QZL::GameTime::GetInstance()->GetScaledFrames();
}

int32_t GameMode()
{
    GCtrl* gctrl = GCtrl::GetInstance();
    return gctrl ? gctrl->mMode : GCTRL_MODE_STORY;
}

// Upper bounds are inclusive: 5 gives level 0, 6 gives 1, 24 gives 4, and 25 onward gives 5.
// Numbers below zero fall into level 0.
int32_t StoryLevel(int32_t n)
{
    if (n <= 5) return 0;
    if (n <= 10) return 1;
    if (n <= 15) return 2;
    if (n <= 20) return 3;
    if (n <= 24) return 4;
    return 5;
}

// Yields twelve levels, 0-11, as two runs of six; 49 and everything from 99 up have a level of
// their own. GetStageIndex folds both runs onto 1-6, and GetDifficultyRate clamps the second run
// to its last column.
int32_t GuardianLevel(int32_t n)
{
    if (n <= 39) return n < 0 ? 0 : n / 10;  // 0-9, 10-19, 20-29, 30-39
    if (n <= 48) return 4;
    if (n == 49) return 5;
    if (n <= 89) return n / 10 + 1;          // 50-59 .. 80-89 give 6 .. 9
    if (n <= 98) return 10;
    return 11;
}

const float kDropHeight = 0.4f;

// First character of a group whose time-stop mode word is set.
_CHR_T* FindTimeStopper(int group)
{
    if (!CHR_IsTableValid()) {
        return nullptr;
    }
    for (_CHR_T* chr = CHR_GetGroupTop(group); chr; chr = CHR_GetNext(chr)) {
        if (chr->timeStopMode != 0) {
            return chr;
        }
    }
    return nullptr;
}

// Whole 32-bit entries of a script table from its address to the end of its image; false
// when the address lies in no loaded script image.
bool TableEntries(uint32_t address, uint32_t* count)
{
    const void* table = QZL::PtrOf<const void>(address);
    const uint8_t* end = QZL::IO::Resource::ResourceManager::FindScriptImageEnd(table);
    // On failure the count is left untouched, so the setters return before they change their
    // table.
    if (!end) {
        return false;
    }
    *count = static_cast<uint32_t>((end - static_cast<const uint8_t*>(table)) / sizeof(uint32_t));
    return true;
}

}  // namespace

ActionCtrl* ActionCtrl::mpInstance = nullptr;

ActionCtrl* ActionCtrl::Create()
{
    return new (QZL::Memory::AREA_TYPE_SYS) ActionCtrl();
}

void ActionCtrl::Destroy()
{
    // The destructor clears mpInstance, so the pointer is copied first for the Free call. The area
    // passed to Free must match the one used in Create.
    ActionCtrl* instance = mpInstance;
    if (instance) {
        instance->~ActionCtrl();
        QZL::Memory::Allocater::Free(instance, QZL::Memory::AREA_TYPE_SYS);
    }
}

ActionCtrl::ActionCtrl()
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    Reset();
}

ActionCtrl::~ActionCtrl()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

// Full reset, which also forgets the stage, the script tables and the act-table task; after it
// LoadActTable accepts a new path. The two narrower resets keep all of these.
void ActionCtrl::Reset()
{
    mBattleTime = 0.0f;
    mFinishTimer = -1.0f;
    mFlags = 0;
    mWait = 0;
    mState = 0;
    mResult = 0;
    mScriptFlags = 0;
    mLoseDemoNumber = 10;
    mStageIndex = 0;
    mStageNumber = 0;
    mStage = nullptr;
    mEnemyLimit = 0;
    mSpawnCount = 0;
    mContinueCount = 0;
    mTimeStopHolder = nullptr;
    mTimeStopMode = 0;
    mActTableTask = nullptr;
    mStageValueTable = nullptr;
    mStageChrTable = nullptr;
    mStageValueCount = 0;
    mStageChrCount = 0;
    mSpeed.Set(1.0f);
    mEffectSpeed.Set(1.0f);
    ClearHitStop();
}

void ActionCtrl::ResetForBattle()
{
    mBattleTime = 0.0f;
    // The mask 0x5300 keeps the result, next-stage, practice and keep-music bits. The ended, won
    // and lost bits go, and so does END_ON_ALL_DOWN, which must be set again for a battle that
    // should end that way.
    mFlags &= ACTCTRL_FLAG_RESET_KEEP;
    mFinishTimer = -1.0f;
    // Makes the scene wait until a stage script clears the low byte.
    mWait = 1;
    mResult = 0;
    mEnemyLimit = 3;
    mSpawnCount = 0;
    mScriptFlags = 0;
    mLoseDemoNumber = 10;
    mSpeed.Set(1.0f);
    mEffectSpeed.Set(1.0f);
    ClearHitStop();
}

void ActionCtrl::ResetAfterStage()
{
    mFlags &= ACTCTRL_FLAG_RESET_KEEP;
    mFinishTimer = -1.0f;
    ClearHitStop();
}

// Also puts mTimeScale back to 1, so a hit-stop in progress ends at once. A duration of 0 lets the
// next request with a positive duration through.
void ActionCtrl::ClearHitStop()
{
    mHitStopDuration = 0.0f;
    mHitStopAttacker = nullptr;
    mHitStopVictim = nullptr;
    mHitStopDelay = -1.0f;
    mHitStopScale = 1.0f;
    mTimeScale = 1.0f;
}

void ActionCtrl::FinishBattle()
{
    // Sets neither won nor lost. CheckBattleEnd makes no decision once this bit is set, so the
    // battle ends without a verdict.
    mFlags |= ACTCTRL_FLAG_ENDED;
    mFinishTimer = 0.0f;
    ClearHitStop();
}

void ActionCtrl::LoadActTable(const char* path)
{
    if (mActTableTask || !path) {
        return;
    }
    mActTableTask = QZS_ReqLoadNext(path, 0);
    if (mActTableTask) {
        TSK_Exec(&mActTableTask->tsk);
    }
}

float ActionCtrl::GetChrTimeScale(const _CHR_T* chr) const
{
    // A null character never counts as the holder, so GetDeltaTime, which passes null, becomes 0
    // during these two modes. Other modes leave everyone at full speed.
    if ((mTimeStopMode == 1 || mTimeStopMode == 2) && (!chr || chr != mTimeStopHolder)) {
        return 0.0f;
    }
    return 1.0f;
}

float ActionCtrl::GetFinishTimeScale() const
{
    if (mFinishTimer < -kEpsilon) {
        return 1.0f;
    }
    return mFinishTimer < kFinishStillFrames ? 0.0f : kFinishSlowScale;
}

float ActionCtrl::GetDeltaTime() const
{
    return mSpeed.GetCurrent() * GetFinishTimeScale() * GetChrTimeScale(nullptr) * ScaledFrames() * mTimeScale;
}

bool ActionCtrl::IsDeltaTimeZero() const
{
    return GetDeltaTime() < kEpsilon;
}

// The same product as GetDeltaTime but with the character's own time-stop factor, so the holder
// keeps moving while the general step is 0. With speed 1, no hit-stop and the finish timer at 45,
// one frame gives a step of 0.1.
float ActionCtrl::GetChrDeltaTime(const _CHR_T* chr) const
{
    return GetChrTimeScale(chr) * ScaledFrames() * mTimeScale * GetFinishTimeScale() * mSpeed.GetCurrent();
}

void ActionCtrl::RequestHitStop(int32_t delay, int32_t duration, float scale, _CHR_T* attacker, _CHR_T* victim)
{
    // A hit-stop must not overlap the slow-down after the battle.
    if (mFinishTimer >= 0.0f) {
        return;
    }
    // A request has to outlast what remains of the current one: with 5.0 frames left another 5 is
    // refused, with 4.5 left it is accepted. When idle, a duration of 0 or less is refused.
    if (static_cast<int32_t>(mHitStopDuration) >= duration) {
        return;
    }
    mHitStopAttacker = attacker;
    mHitStopVictim = victim;
    const float d = static_cast<float>(delay);
    // A negative delay would look idle to UpdateTimeEffects, and the scale would never be applied.
    mHitStopDelay = d < kEpsilon ? 0.0f : d;
    // The update that switches the scale on also takes a frame off the duration, so one is added
    // to make up for it. With no delay and one frame per update, a request of 5 is stored as 6 and
    // the scale stays on for five frames. The 64-bit sum keeps the largest duration from
    // overflowing.
    mHitStopDuration = static_cast<float>(static_cast<int64_t>(duration) + 1);
    mHitStopScale = scale;
}

int32_t ActionCtrl::GetStageLevel(int32_t stageNumber) const
{
    const int32_t n = stageNumber < 0 ? mStageNumber : stageNumber;
    switch (GameMode()) {
    case GCTRL_MODE_STORY:
        return StoryLevel(n);
    case GCTRL_MODE_GUARDIAN:
        return GuardianLevel(n);
    default:
        return 0;
    }
}

int32_t ActionCtrl::GetStageIndex(int32_t stageNumber) const
{
    if (stageNumber < 0) {
        return mStageIndex;
    }
    // Guardian stage 55 has level 6, and 6 % 6 + 1 gives index 1 again; stage 49 has level 5 and
    // gives 6.
    return GetStageLevel(stageNumber) % 6 + 1;
}

float ActionCtrl::GetDifficultyRate() const
{
    GCtrl* gctrl = GCtrl::GetInstance();
    const int32_t difficulty = gctrl ? gctrl->mDifficulty : GCTRL_DIFFICULTY_NORMAL;
    // A difficulty word outside the table (script or save data) counts as the plain rate.
    if (difficulty < GCTRL_DIFFICULTY_EASY || difficulty > GCTRL_DIFFICULTY_CRUEL) {
        return 1.0f;
    }
    int32_t level = GetStageLevel(mStageNumber);
    // Guardian levels reach 11 but the table has six columns. Stage 50 has level 6 and therefore
    // reads column 5.
    level = level < 0 ? 0 : (level > 5 ? 5 : level);
    return kDifficultyRate[difficulty][level];
}

int32_t ActionCtrl::GetStageTableValue(int32_t index) const
{
    if (!mStageValueTable) {
        return 0;
    }
    if (index < 0) {
        // In scene state 5 the default entry is the one for the following stage: with stage 7
        // current, entry 8 is read.
        index = mState == 5 ? mStageNumber + 1 : mStageNumber;
    }
    // Test stages are numbered 0 and below: nothing lies before the table's start, and
    // nothing is read past the image of the script that handed the table over.
    if (index < 0 || static_cast<uint32_t>(index) >= mStageValueCount) {
        return 0;
    }
    return mStageValueTable[index];
}

uint32_t ActionCtrl::GetStageChrMask(int32_t index) const
{
    if (mFlags & ACTCTRL_FLAG_PRACTICE) {
        return kAlwaysNeededKinds;
    }
    // Without a table the mask is 0, not even the always needed kinds; those are added only in
    // practice or once a table is set.
    if (!mStageChrTable) {
        return 0;
    }
    if (index < 0) {
        index = mStageNumber;
    }
    if (index < 0 || static_cast<uint32_t>(index) >= mStageChrCount) {
        return kAlwaysNeededKinds;
    }
    return mStageChrTable[index] | kAlwaysNeededKinds;
}

bool ActionCtrl::SetStageValueTable(uint32_t address)
{
    uint32_t count = 0;
    if (!TableEntries(address, &count)) {
        QZL::Logger::Warning("ActionCtrl::SetStageValueTable: スクリプト外のアドレス[0x%08x]", address);
        return false;
    }
    // Pointer and count must change together, because GetStageTableValue checks its index against
    // the count alone.
    mStageValueTable = QZL::PtrOf<int32_t>(address);
    mStageValueCount = count;
    return true;
}

bool ActionCtrl::SetStageChrTable(uint32_t address)
{
    uint32_t count = 0;
    if (!TableEntries(address, &count)) {
        QZL::Logger::Warning("ActionCtrl::SetStageChrTable: スクリプト外のアドレス[0x%08x]", address);
        return false;
    }
    mStageChrTable = QZL::PtrOf<uint32_t>(address);
    mStageChrCount = count;
    return true;
}

void ActionCtrl::DropJewels(const _CHR_T* chr, uint32_t healFlags) const
{
    const _CHRSTATUSDATA_T* row = chr ? chr->pStatusRow.Get() : nullptr;
    if (!row) {
        return;
    }
    const float point[3] = {chr->pos[0], chr->pos[1] + kDropHeight, chr->pos[2]};
    JUWEL_Req(row->jewel, point, healFlags);
}

bool ActionCtrl::IsGameOver() const
{
    // Until the character table is valid only the stage object can end the game.
    _CHR_T* player = CHR_IsTableValid() ? CHR_GetBySlot(kPlayerSlot) : nullptr;
    if (player && (player->statusFlags & CHR_ST_DOWN)) {
        return true;
    }
    return STGOBJ_IsDown();
}

// Decides a battle once, guarded by the ended bit. Defeat is tested first, so if the player and
// the last enemy fall in the same frame the battle is lost.
void ActionCtrl::CheckBattleEnd()
{
    if (!(mFlags & ACTCTRL_FLAG_ENDED)) {
        if (IsGameOver()) {
            mFlags |= ACTCTRL_FLAG_ENDED | ACTCTRL_FLAG_LOST;
            mFinishTimer = 0.0f;
            ClearHitStop();
        } else if (mFlags & ACTCTRL_FLAG_END_ON_ALL_DOWN) {
            // Starts true, so an enemy group that is empty or holds only pooled characters counts
            // as beaten. A script must therefore not set END_ON_ALL_DOWN before the enemies exist
            // unless that is wanted.
            bool allDown = true;
            bool leaderFell = false;
            for (_CHR_T* chr = CHR_IsTableValid() ? CHR_GetGroupTop(kEnemyGroup) : nullptr; chr;
                 chr = CHR_GetNext(chr)) {
                const uint32_t status = chr->statusFlags;
                if (status & CHR_ST_POOLED) {
                    continue;
                }
                if (!(status & CHR_ST_DOWN)) {
                    allDown = false;
                    continue;
                }
                // A fallen enemy with the focus bit wins the battle even while others stand:
                // allDown may be false by then, but leaderFell is enough.
                if (status & CHR_ST_FOCUS) {
                    DropJewels(chr, 0);
                    CHR_KillAllEnemies();
                    leaderFell = true;
                    break;
                }
            }
            if (allDown || leaderFell) {
                mFlags |= ACTCTRL_FLAG_ENDED | ACTCTRL_FLAG_WON;
                mFinishTimer = 0.0f;
                ClearHitStop();
                TSK_Broadcast(kSceneMessage, kBattleWonCode, nullptr);
                if (!(mFlags & ACTCTRL_FLAG_NO_CLEAR_AWARD)) {
                    ACHIEVEMENT_Unlock(32);
                    if (leaderFell) {
                        ACHIEVEMENT_Unlock(33);
                    }
                }
                if (GameMode() == GCTRL_MODE_GUARDIAN) {
                    _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
                    // Stage numbers count from 0 and days from 1, so stage 9 records day 10. The
                    // signed 64-bit comparison keeps a negative stage number from turning into a
                    // huge unsigned day.
                    const int64_t day = static_cast<int64_t>(mStageNumber) + 1;
                    if (day > static_cast<int64_t>(stats->bestGuardianDay)) {
                        stats->bestGuardianDay = static_cast<uint32_t>(day);
                    }
                    static const int32_t kDays[5] = {9, 29, 49, 69, 99};
                    for (int i = 0; i < 5; ++i) {
                        // Each threshold reached is unlocked again, not just the newest: stage 50
                        // passes 9, 29 and 49 and unlocks 44, 45 and 46.
                        if (mStageNumber >= kDays[i]) {
                            ACHIEVEMENT_Unlock(44 + i);
                        }
                    }
                }
            }
        }
    }
    // Runs on plain game-time frames, so hit-stop and time-stop do not slow the battle clock, and
    // it goes on after the end.
    mBattleTime += ScaledFrames();
}

void ActionCtrl::UpdateTimeEffects()
{
    // The timers use unslowed frames. With GetDeltaTime the finish timer would hold itself at 0,
    // since its own factor is 0 at the start.
    const float frames = ScaledFrames();

    if (mFinishTimer > -kEpsilon) {
        mFinishTimer += frames;
        if (mFinishTimer > kFinishEndFrames) {
            mFinishTimer = -1.0f;
        }
    }

    // A holder in the enemy group wins over one in the player group.
    _CHR_T* holder = FindTimeStopper(kEnemyGroup);
    if (!holder) {
        holder = FindTimeStopper(kPlayerGroup);
    }
    mTimeStopHolder = holder;
    if (!holder) {
        // The mode is taken only when a time-stop begins and stays fixed until no holder is left,
        // even if another character takes over. Any hit-stop is dropped at that moment.
        mTimeStopMode = 0;
    } else if (mTimeStopMode == 0) {
        ClearHitStop();
        mTimeStopMode = holder->timeStopMode;
    }

    if (mHitStopDelay > -kEpsilon) {
        mHitStopDelay -= frames;
        if (mHitStopDelay < kEpsilon) {
            mHitStopDelay = -1.0f;
            mTimeScale = mHitStopScale;
        }
    }
    // The duration waits for the delay to run out, then starts counting in that same update.
    if (mHitStopDelay < kEpsilon && mHitStopDuration > kEpsilon) {
        mHitStopDuration -= frames;
        if (mHitStopDuration < kEpsilon) {
            ClearHitStop();
        }
    }

    mSpeed.Update(frames);
    mEffectSpeed.Update(frames);
}
