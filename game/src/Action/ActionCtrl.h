// The shared gameplay state of the battle scene: scene state and result, stage, battle clock,
// enemy budget, the global time effects (hit-stop, time-stop, the slow-down after a battle
// ends, two eased speeds), the per-stage tables a script hands over, and the rule that
// decides when a battle is won or lost.
#pragma once

#include <cstdint>

#include "Utility/QZLTransValue.h"
#include "d3dx9/D3DX9Math.h"

struct _CHR_T;
struct _STAGE_T;
struct QZSTSK_T;

// Bits of the scene flag word.
enum : uint32_t {
    ACTCTRL_FLAG_END_ON_ALL_DOWN = 0x1,  // end the battle when every enemy is knocked out
    ACTCTRL_FLAG_ENDED = 0x2,
    ACTCTRL_FLAG_WON = 0x4,
    ACTCTRL_FLAG_LOST = 0x8,
    ACTCTRL_FLAG_ENTERED = 0x10,         // entering the scene, each intermission
    ACTCTRL_FLAG_NO_FIELD_DRAW = 0x20,   // characters, stage and water not drawn
    ACTCTRL_FLAG_TO_TITLE = 0x40,
    ACTCTRL_FLAG_KEEP_PROGRESS = 0x80,
    ACTCTRL_FLAG_RESULT = 0x100,         // set with results 10 and 11
    ACTCTRL_FLAG_NEXT_STAGE = 0x200,
    ACTCTRL_FLAG_TO_INTERMISSION = 0x400,
    ACTCTRL_FLAG_ABORT = 0x800,
    ACTCTRL_FLAG_PRACTICE = 0x1000,
    ACTCTRL_FLAG_NO_CLEAR_AWARD = 0x2000,
    ACTCTRL_FLAG_KEEP_MUSIC = 0x4000,
    ACTCTRL_FLAG_RESET_KEEP = 0x5300,    // what the post-stage and battle resets keep
};

class ActionCtrl {
public:
    static ActionCtrl* Create();
    static void Destroy();
    static ActionCtrl* GetInstance() { return mpInstance; }

    ActionCtrl();
    virtual ~ActionCtrl();

    void Reset();
    void ResetForBattle();
    void ResetAfterStage();
    void ClearHitStop();
    void FinishBattle();
    // Starts the act-table script at marker 0 and runs it once, so that the tables it hands
    // over exist before anything reads them. Nothing when a task already runs.
    void LoadActTable(const char* path);

    // 0 for anyone but the holder of a time-stop of mode 1 or 2; else 1.
    float GetChrTimeScale(const _CHR_T* chr) const;
    float GetFinishTimeScale() const;
    float GetDeltaTime() const;
    bool IsDeltaTimeZero() const;
    // The frame step of a character.
    float GetChrDeltaTime(const _CHR_T* chr) const;

    void RequestHitStop(int32_t delay, int32_t duration, float scale, _CHR_T* attacker, _CHR_T* victim);

    // A negative stage number means the current one.
    int32_t GetStageLevel(int32_t stageNumber) const;
    int32_t GetStageIndex(int32_t stageNumber) const;
    float GetDifficultyRate() const;
    int32_t GetStageTableValue(int32_t index) const;
    uint32_t GetStageChrMask(int32_t index) const;
    // Hands over a per-stage table at a script address: refused (false, the table kept) when
    // the address lies in no loaded script image; the table is then read only up to the end
    // of that image.
    bool SetStageValueTable(uint32_t address);
    bool SetStageChrTable(uint32_t address);
    // The character's status row's jewels, 0.4 above its position; nothing without a row.
    void DropJewels(const _CHR_T* chr, uint32_t healFlags) const;

    bool IsGameOver() const;
    void CheckBattleEnd();
    void UpdateTimeEffects();

    uint32_t mFlags;
    uint32_t mWait;            // low byte: the scene waits for a stage script
    int32_t mState;            // scene state 0-7
    int32_t mResult;           // 10 continue, 11 retreat
    uint32_t mScriptFlags;
    int32_t mLoseDemoNumber;
    int32_t mStageIndex;       // 1-6
    int32_t mStageNumber;
    _STAGE_T* mStage;
    float mBattleTime;         // 60 Hz frames since the battle began
    int32_t mEnemyLimit;
    int32_t mSpawnCount;
    int32_t mContinueCount;
    float mHitStopDuration;
    float mHitStopDelay;
    float mHitStopScale;
    float mTimeScale;
    _CHR_T* mHitStopAttacker;
    _CHR_T* mHitStopVictim;
    _CHR_T* mTimeStopHolder;
    int32_t mTimeStopMode;
    float mFinishTimer;        // frames since the battle ended; -1 idle
    QZL::TransFloat mSpeed;
    QZL::TransFloat mEffectSpeed;
    QZSTSK_T* mActTableTask;
    int32_t* mStageValueTable;   // by stage number, sized by its script
    uint32_t* mStageChrTable;    // character-kind masks by stage number
    // Entries of the two tables inside their script images.
    uint32_t mStageValueCount;
    uint32_t mStageChrCount;

private:
    ActionCtrl(const ActionCtrl&) = delete;
    ActionCtrl& operator=(const ActionCtrl&) = delete;

    static ActionCtrl* mpInstance;
};
