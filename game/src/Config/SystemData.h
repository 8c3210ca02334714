// The system data: the achievement unlock times and the play statistics of this installation,
// held in memory for the whole run and kept in "data/system.dat".
#pragma once

#include <cstddef>
#include <cstdint>

#include "Config/Savehead.h"

enum {
    SYSTEMDATA_RECORD_SIZE = 1524,
    SYSTEMDATA_VERSION = 1000,
    SYSTEMDATA_ACHIEVEMENT_NUM = 50,
    SYSTEMDATA_STATISTIC_LINES = 14,
};

#define SYSTEMDATA_MAGIC "lmnvsystem"
#define SYSTEMDATA_PATH "data/system.dat"

// Bits of the statistics' unlockFlags set by the clear awards.
enum : uint32_t {
    STATISTICS_UNLOCK_STORY_CLEARED = 0x400,  // the adventure fast-forward is allowed
};

// Cumulative play statistics (all zero after a failed load).
struct _STATISTICS_T {
    uint32_t reserved0;
    uint32_t unlockFlags;
    uint32_t scriptFlags;
    float frameAccumulator;  // 60 Hz frames not yet counted as a second
    uint32_t secondsPlayed;
    uint32_t storyClears;
    uint32_t bestGuardianDay;
    uint32_t continues;
    uint32_t experienceGained;
    uint32_t manaCollected;
    uint32_t enemiesDefeated;
    uint32_t totalDamage;
    uint32_t highestDamage;
    float highestAttackModifier;
    uint32_t physicalHits;
    uint32_t magicHits;
    uint32_t guards;
    uint32_t guardsCrushed;
    uint32_t justDefenses;
    uint32_t armorBreaks;
    uint32_t backsteps;
    uint32_t breakFalls;
    uint32_t specialSkillsUsed;
    uint32_t counterThrows;
    uint32_t enemiesCollided;
    uint32_t vortexCollisions;
    float distanceMoved;  // metres
    uint32_t reserved1[64];
};

static_assert(sizeof(_STATISTICS_T) == 364, "statistics block is 364 bytes");
static_assert(offsetof(_STATISTICS_T, unlockFlags) == 4 && offsetof(_STATISTICS_T, scriptFlags) == 8 &&
                  offsetof(_STATISTICS_T, frameAccumulator) == 12 && offsetof(_STATISTICS_T, secondsPlayed) == 16 &&
                  offsetof(_STATISTICS_T, storyClears) == 20 && offsetof(_STATISTICS_T, bestGuardianDay) == 24 &&
                  offsetof(_STATISTICS_T, continues) == 28 && offsetof(_STATISTICS_T, experienceGained) == 32 &&
                  offsetof(_STATISTICS_T, manaCollected) == 36,
              "statistics progress fields");
static_assert(offsetof(_STATISTICS_T, enemiesDefeated) == 40 && offsetof(_STATISTICS_T, totalDamage) == 44 &&
                  offsetof(_STATISTICS_T, highestDamage) == 48 &&
                  offsetof(_STATISTICS_T, highestAttackModifier) == 52 &&
                  offsetof(_STATISTICS_T, physicalHits) == 56 && offsetof(_STATISTICS_T, magicHits) == 60 &&
                  offsetof(_STATISTICS_T, guards) == 64 && offsetof(_STATISTICS_T, guardsCrushed) == 68 &&
                  offsetof(_STATISTICS_T, justDefenses) == 72 && offsetof(_STATISTICS_T, armorBreaks) == 76,
              "statistics combat fields");
static_assert(offsetof(_STATISTICS_T, backsteps) == 80 && offsetof(_STATISTICS_T, breakFalls) == 84 &&
                  offsetof(_STATISTICS_T, specialSkillsUsed) == 88 && offsetof(_STATISTICS_T, counterThrows) == 92 &&
                  offsetof(_STATISTICS_T, enemiesCollided) == 96 && offsetof(_STATISTICS_T, vortexCollisions) == 100 &&
                  offsetof(_STATISTICS_T, distanceMoved) == 104 && offsetof(_STATISTICS_T, reserved1) == 108,
              "statistics movement fields");

// The 50 achievement unlock times in id order (year 0: locked), then zero bytes.
struct _ACHIEVEMENT_TIMES_T {
    SYSTEMTIME times[SYSTEMDATA_ACHIEVEMENT_NUM];
    uint8_t reserved[320];
};

static_assert(sizeof(_ACHIEVEMENT_TIMES_T) == 1120, "achievement block is 1120 bytes");
static_assert(offsetof(_ACHIEVEMENT_TIMES_T, reserved) == 800, "achievement block times");

// The system-data record as it lies in the file.
struct SYSTEMDATA_RECORD {
    SAVEHEAD head;
    _ACHIEVEMENT_TIMES_T achievements;
    _STATISTICS_T statistics;
};

static_assert(sizeof(SYSTEMDATA_RECORD) == SYSTEMDATA_RECORD_SIZE, "system-data record is 1524 bytes");
static_assert(offsetof(SYSTEMDATA_RECORD, achievements) == 40 && offsetof(SYSTEMDATA_RECORD, statistics) == 1160,
              "system-data blocks");

// Start-up: reads both blocks (both zero when the file cannot be read).
void SYSTEMDATA_Load();
// Shutdown: writes both blocks; false when the file was not written.
bool SYSTEMDATA_Save();
// The statistics block; callers read and update fields in place.
_STATISTICS_T* SYSTEMDATA_GetStatistics();
// The achievement block that the system data keeps.
_ACHIEVEMENT_TIMES_T* SYSTEMDATA_GetAchievementTimes();
// Writes statistics line 0-13 in the settings' language into text (size bytes, always
// terminated); any other line leaves text untouched.
void SYSTEMDATA_FormatStatistic(char* text, int line, size_t size);
// Adds this frame's game-time step to the play time.
void SYSTEMDATA_AddPlayTime();
