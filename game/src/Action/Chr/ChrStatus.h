// Character status: HP, MP, gauges and strength words, their sources and per-frame changes,
// knock-out and revival, experience, and the catch links.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

void CHRSTATUS_TableInit(_CHR_T* chr);
void CHRSTATUS_Init(_CHR_T* chr);
void CHRSTATUS_Refill(_CHR_T* chr);
float CHRSTATUS_GetMaxHP(const _CHR_T* chr);
float CHRSTATUS_GetHPRate(const _CHR_T* chr);
float CHRSTATUS_GetMPRate(const _CHR_T* chr);
bool CHRSTATUS_AddHP(_CHR_T* chr, float delta);
bool CHRSTATUS_AddHPRate(_CHR_T* chr, float rate);
void CHRSTATUS_AddMP(_CHR_T* chr, float delta);
void CHRSTATUS_AddGauge(_CHR_T* chr, float delta);
void CHRSTATUS_AddGuard(_CHR_T* chr, float delta);
void CHRSTATUS_AddArmour(_CHR_T* chr, float delta);
void CHRSTATUS_GiveExp(_CHR_T* chr, int32_t exp);
void CHRSTATUS_KnockOut(_CHR_T* chr);
bool CHRSTATUS_ResistsHit(const _CHR_T* chr);
void CHRSTATUS_Update(_CHR_T* chr);
// The HP change of one step after the "leave 1 HP" rule (never raises HP).
float CHRSTATUS_LimitDrain(float hp, float change);
// Difficulty factor of enemy values.
float CHRSTATUS_GetDifficultyRate(int32_t difficulty);

void CHR_Deactivate(_CHR_T* chr);
bool CHR_IsCatchable(const _CHR_T* attacker, const _ATKCTRL_T* block, const _CHR_T* target);
void CHR_LinkCatch(_CHR_T* catcher, _CHR_T* caught);
void CHR_UpdateCatch(_CHR_T* chr);
void CHR_CheckPartner(_CHR_T* chr);
