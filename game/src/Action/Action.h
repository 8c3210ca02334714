// The battle scene: loads a stage, creates the heroine and a reserve of enemies, then runs per
// stage an intermission, a begin demo, a wave generator and an end demo, each a script that
// clears the gameplay state's wait byte when it is done; several stages may follow on one
// stage model before the scene ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Action/Stage/Stage.h"
#include "Core/QZLMemory.h"
#include "GameObject/QZLProcess.h"
#include "GameObject/QZLTask.h"
#include "SubScene/SubScene.h"

struct _CHR_T;
struct _QZLIF_CELL_T;
struct QZSTSK_T;

enum {
    ACTION_PATH_SIZE = 64,
    ACTION_KIND_NUM = 21,
};

// A demo table row: the stage number it serves (negative: the terminator, whose script is the
// default) and the script's path.
struct ACTION_DEMO_ROW_T {
    int32_t number;
    char path[ACTION_PATH_SIZE];
};
static_assert(sizeof(ACTION_DEMO_ROW_T) == 68 && offsetof(ACTION_DEMO_ROW_T, path) == 4, "demo row layout");

enum ACTION_DEMO_TABLE {
    ACTION_DEMO_STORY_BEGIN = 0,
    ACTION_DEMO_STORY_END = 1,
    ACTION_DEMO_GUARDIAN_BEGIN = 2,
    ACTION_DEMO_GUARDIAN_END = 3,
};

// The table's row for the stage number (the terminator when none matches).
const ACTION_DEMO_ROW_T* ACTION_FindDemo(int table, int32_t stageNumber);
// The wave generator's script path for the stage number in the game mode (practice first).
void ACTION_GetGeneratorPath(char* out, size_t size, int32_t mode, int32_t stageNumber, bool practice);
// Enemies of a kind the scene keeps in reserve; 0 outside kinds 0-20.
int32_t ACTION_GetReserveCount(int32_t kind);

class Action : public QZL::Process {
public:
    Action();
    virtual ~Action();

    virtual void Init() override;
    virtual void Release() override;
    virtual void Resume() override {}
    virtual void Update(float) override;
    virtual void Draw() override {}

    int32_t GetStateFrames() const { return mStateFrames; }
    size_t GetCharacterCount() const { return mCharacters.size(); }
    _CHR_T* GetCharacter(size_t i) const { return i < mCharacters.size() ? mCharacters[i] : nullptr; }
    const char* GetGeneratorPath() const { return mGeneratorPath; }
    QZSTSK_T* GetEndScript() const { return mEndScript.task; }
    bool IsLoseDemo() const { return mLoseDemo; }

private:
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    void ChangeState(int32_t state);
    void UpdateLoad();
    void UpdateIntermission();
    void UpdateBegin();
    void UpdateGeneratorChoice();
    void UpdateBattle();
    void UpdateEnd();
    void UpdateLeave();
    void CreateReserve();
    bool PrepareNextStage();
    bool MustFinish() const;
    void ReleaseDemoScripts();

    bool mBegun;
    int32_t mStateFrames;
    stl::sys::vector<_CHR_T*> mCharacters;
    TSK_T mMoveTask;
    TSK_T mPostTask;
    _STAGE_T mStage;
    QZSTSK_T* mUiScript;
    SUBSCENE_SCRIPT_T mBeginScript;
    const ACTION_DEMO_ROW_T* mBeginRow;
    SUBSCENE_SCRIPT_T mEndScript;
    const ACTION_DEMO_ROW_T* mEndRow;
    bool mLoseDemo;
    SUBSCENE_SCRIPT_T mGeneratorScript;
    char mGeneratorPath[ACTION_PATH_SIZE * 2];
    int32_t mPrepareStep;
    SUBSCENE_SCRIPT_T mIntermissionScript;
    _QZLIF_CELL_T* mIntermissionCover;
    int64_t mLoadStart;
};
