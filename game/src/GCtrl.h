// Game control: the state that survives from scene to scene (mode, difficulty, stage and
// scene requests, last save slot), the game flag word with the pause switch, and the
// set-up record handed to character creation.
#pragma once

#include <cstdint>

// Bits of the game flag word.
enum : uint32_t {
    GCTRL_FLAG_PAUSE_ALLOWED = 0x1,
    GCTRL_FLAG_PAUSED = 0x2,
    GCTRL_FLAG_RESUME = 0x4,      // resume requested (the pause menu's script)
    GCTRL_FLAG_SCRIPT = 0x10,
};

enum {
    GCTRL_MODE_STORY = 0,
    GCTRL_MODE_GUARDIAN = 1,
    GCTRL_DIFFICULTY_EASY = 0,
    GCTRL_DIFFICULTY_NORMAL = 1,
    GCTRL_DIFFICULTY_HARD = 2,
    GCTRL_DIFFICULTY_CRUEL = 3,
    GCTRL_SCENE_TITLE = 1,
    GCTRL_SCENE_ACTION = 2,
    GCTRL_SCENE_ADVENTURE = 3,
    GCTRL_SCENE_EXTRA = 4,
    GCTRL_SCENE_QUIT = 5,
};

class GCtrl {
public:
    static GCtrl* Create();
    static void Destroy();
    static GCtrl* GetInstance() { return mpInstance; }

    GCtrl();
    virtual ~GCtrl();

    // Every field back to its start value.
    void Init();
    // Adventure fast-forward: once the story was cleared, holding the buttons of key
    // actions 0 and 1 together runs the game at factor speed, else at 1.
    static void SetSkipSpeed(float factor);

    int32_t mDebugFlags;     // 1 every skill at maximum, 2 no hit tests and no stage drawing
    int32_t mMode;           // GCTRL_MODE_*
    int32_t mDifficulty;     // GCTRL_DIFFICULTY_*
    int32_t mGroupFlags[2];  // by character group
    int32_t mStartLevel;     // level a new game is raised to at the next battle
    int32_t mPlayerKind;
    int32_t mStageIndex;
    int32_t mStageNumber;
    int32_t mAdvNumber;      // row of the adventure table
    int32_t mNextScene;      // GCTRL_SCENE_*
    int32_t mLastSlot;

private:
    GCtrl(const GCtrl&) = delete;
    GCtrl& operator=(const GCtrl&) = delete;

    static GCtrl* mpInstance;
};

// The set-up record of a character to create; callers fill what they need.
class ActSetupChr {
public:
    ActSetupChr();
    virtual ~ActSetupChr() {}

    int32_t mKind;
    int32_t mVariant;
    int32_t mGroup;
    int32_t mValue;    // copied into the new character
    uint8_t mLinkPart;
};

// "STORY", "GUARDIAN"; the empty text for any other mode.
const char* GCTRL_GetGameModeName(int mode);
// "EASY", "NORMAL", "HARD", "CRUEL"; the empty text for any other difficulty.
const char* GCTRL_GetDifficultyName(int difficulty);

void GCTRL_ClearAllFlags();
uint32_t GCTRL_TestFlags(uint32_t bits);
void GCTRL_SetFlags(uint32_t bits);
void GCTRL_ClearFlags(uint32_t bits);

// The pause button pressed while pausing is allowed: BGM down, other sounds and task groups
// 0-24 paused, the scenes told.
void GCTRL_CheckPause();
// A requested resume: sounds and task groups back.
void GCTRL_CheckResume();
// Pause, then resume; once per frame from the application's draw step.
void GCTRL_UpdatePause();
