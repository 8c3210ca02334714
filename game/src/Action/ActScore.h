// The score of a stage (enemies defeated, longest combo), the lifetime count of defeated
// enemies with its achievements, and the end-of-stage bonus credited as experience.
#pragma once

#include <cstdint>

struct _CHR_T;

void ACTSCORE_Reset();
void ACTSCORE_ResetStage();
void ACTSCORE_AddDefeats(int32_t n);
void ACTSCORE_UpdateMaxCombo(uint32_t n);
uint32_t ACTSCORE_GetDefeats();
uint32_t ACTSCORE_GetMaxCombo();
// Computes the stage bonus, credits it to the player as experience and refills HP and MP.
int32_t ACTSCORE_AddStageBonus();
