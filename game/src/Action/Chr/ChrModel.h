// Character model and drawing: the skinned model and its motion player, the world matrix,
// head look, shadow discs and the ring of the flying golems.
#pragma once

#include "Action/Chr/ChrTypes.h"

struct ID3DXEffect;

void CHR_LoadModel(_CHR_T* chr);
// Deletes the motion player, then the model.
void CHR_ReleaseModel(_CHR_T* chr);
ID3DXEffect* CHR_GetSkinEffect();
void CHR_UpdateModel(_CHR_T* chr);
void CHR_UpdateMatrix(_CHR_T* chr);
void CHR_UpdateHeadLook(_CHR_T* chr);
