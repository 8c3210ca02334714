// The score of a stage (enemies defeated, longest combo), the lifetime count of defeated
// enemies with its achievements, and the end-of-stage bonus credited as experience.
#pragma once

#include <cstdint>

struct _CHR_T;

// The player and its status belong to the character modules: they install these hooks.
// Without the player hook there is no player and no bonus.
struct ACTSCORE_HOOK_T {
    _CHR_T* (*player)();                     // the character in slot 0, or null
    float (*hpRate)(_CHR_T* chr);            // current HP / maximum HP
    void (*giveExp)(_CHR_T* chr, int32_t exp);
    void (*addHP)(_CHR_T* chr, int32_t hp);
    void (*addMP)(_CHR_T* chr, int32_t mp);
};

// Installs the hooks (copied); null removes them.
void ACTSCORE_SetHook(const ACTSCORE_HOOK_T* hook);

void ACTSCORE_Reset();
void ACTSCORE_ResetStage();
void ACTSCORE_AddDefeats(int32_t n);
void ACTSCORE_UpdateMaxCombo(uint32_t n);
uint32_t ACTSCORE_GetDefeats();
uint32_t ACTSCORE_GetMaxCombo();
// Computes the stage bonus, credits it to the player as experience and refills HP and MP.
int32_t ACTSCORE_AddStageBonus();
