// The player's progress in one game: the current and backup save records, the numbered save
// slots per game mode, level and experience, the skill tables, the option-skill factors,
// the mana wallet and the play time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Config/Savehead.h"

struct _QZLIF_CELL_T;

enum {
    SAVEDATA_RECORD_SIZE = 768,
    SAVEDATA_VERSION = 1000,
    SAVEDATA_SLOT_MAX = 9999,
    SAVEDATA_LEVEL_MAX = 99,
    SAVEDATA_EXPERIENCE_MAX = 9999999,
    SAVEDATA_CLEARS_MAX = 9999,
    SAVEDATA_MANA_MAX = 99999,
    SAVEDATA_SKILL_LIST = 32,
};

#define SAVEDATA_MAGIC "lmnvsave"
#define SAVEDATA_FOLDER "data/save"

// Bits of the record's flags.
enum : int32_t {
    SAVEDATA_FLAG_STORY_CLEARED = 0x8,  // set by the story-clear award, consumed by the carry-over
};

// Skill kinds.
enum {
    SKILL_KIND_BASIC = 0,
    SKILL_KIND_SPECIAL = 1,
    SKILL_KIND_OPTION = 2,
    SKILL_KIND_NUM = 3,
};

// The save record as it lies in the file.
struct _SAVEDATA_T {
    SAVEHEAD head;
    int32_t flags;
    int32_t mode;
    int32_t difficulty;
    int32_t mana;
    int32_t clears;
    int32_t day;
    float frameAccumulator;
    int32_t secondsPlayed;
    int32_t level;
    int32_t experience;
    int32_t maxHp;
    int32_t maxMp;
    int32_t strength;
    int32_t magic;
    int32_t physicalDefence;
    int32_t magicDefence;
    int32_t specialSlot;
    int32_t reserveSlots[3];
    int32_t optionSlots[2];
    int32_t basicLevels[SAVEDATA_SKILL_LIST];
    int32_t specialLevels[SAVEDATA_SKILL_LIST];
    int32_t optionLevels[SAVEDATA_SKILL_LIST];
    uint8_t reserved[256];
};

static_assert(sizeof(_SAVEDATA_T) == SAVEDATA_RECORD_SIZE, "save record is 768 bytes");
static_assert(offsetof(_SAVEDATA_T, flags) == 40 && offsetof(_SAVEDATA_T, mode) == 44 &&
                  offsetof(_SAVEDATA_T, difficulty) == 48 && offsetof(_SAVEDATA_T, mana) == 52 &&
                  offsetof(_SAVEDATA_T, clears) == 56 && offsetof(_SAVEDATA_T, day) == 60 &&
                  offsetof(_SAVEDATA_T, frameAccumulator) == 64 && offsetof(_SAVEDATA_T, secondsPlayed) == 68,
              "save record progress fields");
static_assert(offsetof(_SAVEDATA_T, level) == 72 && offsetof(_SAVEDATA_T, experience) == 76 &&
                  offsetof(_SAVEDATA_T, maxHp) == 80 && offsetof(_SAVEDATA_T, maxMp) == 84 &&
                  offsetof(_SAVEDATA_T, strength) == 88 && offsetof(_SAVEDATA_T, magic) == 92 &&
                  offsetof(_SAVEDATA_T, physicalDefence) == 96 && offsetof(_SAVEDATA_T, magicDefence) == 100,
              "save record player fields");
static_assert(offsetof(_SAVEDATA_T, specialSlot) == 104 && offsetof(_SAVEDATA_T, reserveSlots) == 108 &&
                  offsetof(_SAVEDATA_T, optionSlots) == 120 && offsetof(_SAVEDATA_T, basicLevels) == 128 &&
                  offsetof(_SAVEDATA_T, specialLevels) == 256 && offsetof(_SAVEDATA_T, optionLevels) == 384 &&
                  offsetof(_SAVEDATA_T, reserved) == 512,
              "save record skill fields");

// Growth of one AddExperience call when the caller applies it itself.
struct _SAVEDATA_GROWTH_T {
    int32_t hp;
    int32_t strength;
    int32_t magic;
    int32_t physicalDefence;
    int32_t magicDefence;
    int32_t newSkill;  // 1: a skill became visible
};

static_assert(sizeof(_SAVEDATA_GROWTH_T) == 24, "growth record is six words");

// What the save code reads of the player character (slot 0) and the gameplay state.
struct _SAVEDATA_PLAYER_T {
    float maxHp;
    float maxMp;
    int32_t stats[4];     // strength, magic, physical defence, magic defence
    int32_t stageNumber;  // the gameplay state's stage number
    int32_t sceneState;   // the gameplay state's scene state (5: the stage was won)
};

// ---- Records and slots ----

_SAVEDATA_T* SAVEDATA_GetCurrent();
_SAVEDATA_T* SAVEDATA_GetBackup();

void SAVEDATA_Reset();
void SAVEDATA_CapturePlayer();
void SAVEDATA_Backup();
void SAVEDATA_Restore();
void SAVEDATA_OnStageClear();
void SAVEDATA_SetLastDay();
void SAVEDATA_CarryOver();
void SAVEDATA_AwardStoryClear();

// The slot's record path "data/save/st0003.sav" (prefix "st" story, "gd" guardian).
void SAVEDATA_GetSlotPath(char* out, size_t size, int mode, uint32_t slot);
bool SAVEDATA_WriteSlot(int mode, uint32_t slot);
// A SAVEHEAD_RESULT; the target changes only on SAVEHEAD_OK.
int SAVEDATA_ReadSlot(_SAVEDATA_T* target, int mode, uint32_t slot);
int SAVEDATA_ReadSlotToBackup(int mode, uint32_t slot);
// Writes the caption text of the slot into text (size bytes).
void SAVEDATA_FormatSlotCaption(char* text, size_t size, int mode, uint32_t slot);
void SAVEDATA_SetSlotCaption(_QZLIF_CELL_T* cell, int mode, uint32_t slot, float rate);
void SAVEDATA_AddPlayTime();

// ---- Level and experience ----

int32_t SAVEDATA_GetLevelExp(uint32_t index);
float SAVEDATA_GetLevelProgress();
int SAVEDATA_AddExperience(int32_t amount, _SAVEDATA_GROWTH_T* out);
void SAVEDATA_AddMana(int32_t amount);

// ---- Skills ----

int SKILL_GetCount(int kind);
int SKILL_GetMaxLevel(int kind, int index);
int SKILL_GetUnlockLevel(int kind, int index);
int SKILL_GetCost(int kind, int index, int n);
int SKILL_GetLevel(int kind, int index);
void SKILL_AddLevel(int kind, int index, int delta);
bool SKILL_IsOptionSet(int index, int minimumLevel);
void SKILL_SetAllMax();
void SKILL_ClearAll();
const char* SKILL_GetName(int kind, int index);
const char* SKILL_GetDescription(int kind, int index);
void SKILL_CheckCompletionAwards();

// Option-skill factors by owned level (clamped into each row).
float SKILL_GetHpBoostRate(int n);
float SKILL_GetStrBoostRate(int n);
float SKILL_GetMgcBoostRate(int n);
float SKILL_GetPhysDefBoostRate(int n);
float SKILL_GetMgcDefBoostRate(int n);
float SKILL_GetDyingRatRate(int n);
float SKILL_GetJustRevengeRate(int n);
float SKILL_GetJustRevengeTime(int n);
float SKILL_GetAirRaidRate(int n);
float SKILL_GetPinballWizardRate(int n);
float SKILL_GetForceFieldRate(int n);
float SKILL_GetHardTurtleRate(int n);
float SKILL_GetRegenerateInterval(int n);
float SKILL_GetRuneSoulRate(int n);
