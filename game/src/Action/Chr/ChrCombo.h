// Combo interpreter: up to 64 tracks per character, each running a small program of the
// character script that waits for actions, tests input, flags and skills and proposes the
// next action into a double-buffered result the action choice reads.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

enum { CHRCOMBO_CODE_MAX = 24 };

void CHRCOMBO_Exec(_CHR_T* chr);
int32_t CHRCOMBO_Reset(_CHR_T* chr, int32_t track);
bool CHRCOMBO_HasResult(const _CHR_T* chr);
// Takes the result at the read index: its action id.
int32_t CHRCOMBO_TakeResult(_CHR_T* chr);
