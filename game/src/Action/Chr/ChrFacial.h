// Facial animation: timed events that swap the eye and mouth textures and pose the jaw,
// automatic mouth movement and blinking, and the four facial files.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

void CHRFACIAL_LoadKind(int32_t kind);
void CHRFACIAL_ReleaseKind(int32_t kind);
void CHRFACIAL_Init(_CHR_T* chr);
void CHRFACIAL_Reset(_CHR_T* chr);
void CHRFACIAL_UpdateBlink(_CHR_T* chr);
