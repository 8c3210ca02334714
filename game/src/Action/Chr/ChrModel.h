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

enum {
    CHR_DRAW_PRIORITY = 138,        // the model and its shadow discs
    CHR_EXTRA_DRAW_PRIORITY = 128,  // the extra pass (the ring of kinds 10 and 11)
    CHR_SHADOW_DISC_MAX = 9,
};

// The kind's shadow discs: bone names (null: under the origin), radii and the centre colour;
// answers the disc count (0 for kinds without a shadow). Outputs may be null.
int CHR_GetShadowDiscs(int32_t kind, const char** bones, float* radii, uint32_t* colour);
void CHR_DrawShadow(_CHR_T* chr);
void CHR_DrawRing(_CHR_T* chr);
// Draw-list form of the ring pass (the extra pass kinds 10 and 11 install).
void CHR_DrawRingEntry(void* user);
// Registers the model (priority 138, the script task's group), its shadow and the extra pass.
void CHR_RegisterDraw(_CHR_T* chr);
