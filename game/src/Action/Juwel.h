// Jewels and heal drops: small billboards that pop out of a beaten enemy, bounce on the floor,
// drift to the heroine and credit the wallet or heal her. One task at marker 10 runs a pool of
// 256 records and draws them in two passes.
#pragma once

#include <cstdint>

#include "GameObject/QZLTask.h"

enum {
    JUWEL_NUM = 256,
    JUWEL_TASK_MARKER = 10,
    JUWEL_KIND_NUM = 7,
};

// flags.
enum : uint32_t {
    JUWEL_USE = 0x1,
    JUWEL_LANDED = 0x2,
    JUWEL_DRIFT = 0x4,
    JUWEL_COLLECTED = 0x8,
};

// Heal flags of JUWEL_Req: one heal piece each, restoring a quarter, a half or all of the
// player's maximum HP.
enum : uint32_t {
    JUWEL_HEAL_QUARTER = 0x1,
    JUWEL_HEAL_HALF = 0x2,
    JUWEL_HEAL_ALL = 0x4,
};

struct _JUWEL_T {
    uint32_t flags;
    float age;
    int32_t kind;
    float pos[3];
    float rot[3];
    float vx;
    float vy;
    float drift;
    float spin;
    float size;
    uint32_t color;
    float alpha;
};

void JUWEL_Init();
void JUWEL_Term();
void JUWEL_Req(int32_t amount, const float* position, uint32_t healFlags);
void JUWEL_Spawn(int32_t count, const float* position, int32_t kind);
void JUWEL_Collect(int32_t kind);
// Record 0-255 of the pool, null above.
_JUWEL_T* JUWEL_Get(int index);
int32_t JUWEL_Task(TSK_T* task, uint32_t message);
