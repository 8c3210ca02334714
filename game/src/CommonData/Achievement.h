// The 50 achievements: unlock times (kept in the system data), their texts, and the notice
// that shows each new unlock at the bottom of the screen.
#pragma once

#include <cstdint>

#include "win/WinKernel.h"

struct _ACHIEVEMENT_TIMES_T;
struct _QZLIF_CELL_T;

enum {
    ACHIEVEMENT_NUM = 50,
    ACHIEVEMENT_QUEUE_NUM = 16,
    ACHIEVEMENT_STORY_CLEAR = 41,
    ACHIEVEMENT_SECRET_FIRST = 42,
    ACHIEVEMENT_SECRET_LAST = 48,
    ACHIEVEMENT_NOTICE_MARKER = 25,  // task marker of the notice cells
};

// Notice states.
enum {
    ACHIEVEMENT_NOTICE_IDLE = 0,
    ACHIEVEMENT_NOTICE_OPENING = 1,
    ACHIEVEMENT_NOTICE_SET_TEXT = 2,
    ACHIEVEMENT_NOTICE_SHOWING = 3,
};

// The notice's module state.
struct _ACHIEVEMENT_NOTICE_T {
    int32_t queue[ACHIEVEMENT_QUEUE_NUM];  // ids; -1 empty; entry 0 is being shown
    int32_t state;
    float timer;                           // game-time frames since the state last changed
    _QZLIF_CELL_T* background;
    _QZLIF_CELL_T* label;
    _QZLIF_CELL_T* name;
    _QZLIF_CELL_T* description;
};

void ACHIEVEMENT_Unlock(int id);
bool ACHIEVEMENT_IsUnlocked(int id);
int ACHIEVEMENT_CountUnlocked();
float ACHIEVEMENT_GetCompletionRate();
// The id's unlock time (all zero while locked); null for an id outside 0-49.
const SYSTEMTIME* ACHIEVEMENT_GetUnlockTime(int id);
_ACHIEVEMENT_TIMES_T* ACHIEVEMENT_GetTimes();
void ACHIEVEMENT_ClearAll();
const char* ACHIEVEMENT_GetName(uint32_t id);
const char* ACHIEVEMENT_GetDescription(uint32_t id);
// The root process's reset hook; achievements keep nothing per game.
void ACHIEVEMENT_Reset();

void ACHIEVEMENT_ResetNotice();
void ACHIEVEMENT_UpdateNotice();
// The notice state (tests and the debug display read it).
const _ACHIEVEMENT_NOTICE_T* ACHIEVEMENT_GetNotice();
