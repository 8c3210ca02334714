// Action choice: which action a character should be in, from its input, flag words, hit
// results, the combo and special-attack interpreters and its action-choice table; making a
// change take effect; the think-step timers of the hit record.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

// A row of an action-choice table (a type of -1 ends the table).
struct _CHRACTROW_T {
    int16_t type;          // 0 input, 1 press, 2 release, 3 buffer, 4 repeat, 5 buffer as a chain row
    uint16_t flags;        // 0x2 the direction must match exactly
    uint32_t direction;    // 0 any
    uint32_t buttons;      // all present
    uint32_t needFlags;    // actionFlags of which one must be set (0 none)
    uint32_t denyFlags;    // actionFlags that must all be clear (0 none)
    int32_t skillKind;     // negative: no skill demand
    int32_t skillId;
    int32_t action;
};
static_assert(sizeof(_CHRACTROW_T) == 32);

int32_t CHR_ChooseAction(_CHR_T* chr);
bool CHR_ApplyActionChange(_CHR_T* chr);
int32_t CHR_MatchActTable(_CHR_T* chr, int32_t defaultId, bool chain);
void CHR_UpdateHitTimers(_CHR_T* chr);
void CHR_PlayDamageVoice(_CHR_T* chr);
int32_t CHR_LaunchSkill(_CHR_T* chr);

void CHR_PrepareChoice(_CHR_T* chr);
int32_t CHR_ChooseCatch(_CHR_T* chr);
int32_t CHR_ChooseFall(_CHR_T* chr);
int32_t CHR_ChooseReaction(_CHR_T* chr);
int32_t CHR_ChooseGuardReaction(_CHR_T* chr);
int32_t CHR_ChooseLanding(_CHR_T* chr);
int32_t CHR_ChooseAttack(_CHR_T* chr);
int32_t CHR_ChooseJump(_CHR_T* chr);
int32_t CHR_ChooseMove(_CHR_T* chr);
int32_t CHR_ChooseBurst(_CHR_T* chr);
