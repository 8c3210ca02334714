// Characters: the 96-slot pool, the two group lists, creation and deletion, flag words,
// status-effect slots, kinds, the per-frame tasks, movement and body shapes.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

class ActSetupChr;
struct TSK_T;
struct D3DXVECTOR3;

// ---- Pool ----
void CHR_TableInit();
void CHR_TableTerm();
bool CHR_IsTableValid();
_CHR_T* CHR_Create(int32_t padNo, const ActSetupChr* setup);
void CHR_Delete(_CHR_T* chr, bool teardown);
bool _CHR_NewID(_CHR_T* chr);
void CHR_FreeSlot(_CHR_T* chr);
void CHR_GroupAppend(_CHR_T* chr, int32_t group);
void CHR_NodeUnlink(_CHRNODE_T* node);
void CHR_GroupUnlinkAll(int32_t group);
_CHR_T* CHR_GetBySlot(uint32_t slot);
_CHR_T* CHR_FindByPadNo(int32_t padNo);
_CHR_T* CHR_GetGroupTop(int32_t group);
// The next character of the same group list, or null.
_CHR_T* CHR_GetNext(const _CHR_T* chr);
// Every character lets go of its script and CPU tasks: message 1 ends those at their next run,
// where they free themselves, and the characters' last post-task run must not read them.
void CHR_DropScriptTasks();
int CHR_CountSlots();
uint32_t* CHR_GetFlagP(_CHR_T* chr, int type);
void CHR_GroupSetFlag(int32_t group, int type, uint32_t bits);
void CHR_GroupClearFlag(int32_t group, int type, uint32_t bits);
void CHR_GroupRequestAction(int32_t group, int32_t action, bool atOnce);
bool CHR_IsPlayer(const _CHR_T* chr);
bool CHR_IsModelDrawn(const _CHR_T* chr);
bool CHR_SetAnmResource(_CHR_T* chr, int32_t slot, const char* name);
uint32_t CHR_TakeCpuInput(_CHR_T* chr);
void CHR_ClearCpuInput(_CHR_T* chr);
void CHR_UpdateCpuTimers(_CHR_T* chr);

// ---- Status-effect slots ----
void CHR_ResetStatusEffect(_CHRSTATUSEFFECT_T* slot);
_CHRSTATUSEFFECT_T* CHR_FindStatusEffect(_CHR_T* chr, int32_t key);
_CHRSTATUSEFFECT_T* CHR_AddStatusEffect(_CHR_T* chr, int32_t key, uint32_t a, uint32_t b, bool merge);
void CHR_RemoveStatusEffect(_CHR_T* chr, int32_t key);
void CHR_InitStatusEffects(_CHR_T* chr);
uint32_t CHR_GetStatusAbility(const _CHR_T* chr);
uint32_t CHR_GetStatusAbility2(const _CHR_T* chr);
uint32_t CHR_TestStatusAbility(const _CHR_T* chr, uint32_t mask);
void CHR_SetBaseAbility(_CHR_T* chr, uint32_t bits);
void CHR_ClearBaseAbility(_CHR_T* chr, uint32_t bits);
void CHR_ToggleBaseAbility(_CHR_T* chr, uint32_t bits);
float CHR_GetStatusHpRate(const _CHR_T* chr);
float CHR_GetStatusSumB(const _CHR_T* chr);
float CHR_GetStatusRateA(const _CHR_T* chr);
float CHR_GetStatusRateB(const _CHR_T* chr);
float CHR_GetStatusAttackRate(const _CHR_T* chr);
float CHR_GetStatusDefenceRate(const _CHR_T* chr);
float CHR_GetStatusRateE(const _CHR_T* chr);
float CHR_GetStatusLimit(const _CHR_T* chr, int32_t count);
void CHR_UpdateStatusEffects(_CHR_T* chr);

// ---- Kinds ----
const char* CHR_GetKindName(int kind);
const char* CHR_GetEmptyName();
const char* CHR_GetKindDispName(uint32_t kind);
_CHR_T* CHR_SpawnEnemy(int32_t kind, int32_t action, const float* point);
int CHR_CountEnemies(bool countDown);
_CHR_T* CHR_GetFocusChr();
// wide: the focus enemy goes back to the pool as well.
void CHR_DeactivateEnemies(bool wide = false);
void CHR_KillAllEnemies();
struct _EPRG_T;
uint32_t CHR_EffectCallback(_EPRG_T* effect);
// The same as an effect program's callback (an effect bound to a character's action).
uint32_t CHR_ActionEffectCallback(void* program);
// Starts a resident effect at a bone of the character's model, bound to it until the
// character's current action ends; nothing without the model or the bone.
void CHR_StartActionEffect(_CHR_T* chr, int effect, const char* bone);

// ---- Per-frame driving ----
int32_t CHR_MoveTask(TSK_T* task, uint32_t message);
int32_t CHR_PostTask(TSK_T* task, uint32_t message);
void CHR_Think(_CHR_T* chr);
void CHR_Move(_CHR_T* chr);
void CHR_Init(_CHR_T* chr);
void CHR_ResetAll();
void CHR_EndPlayerRevenge();
void CHR_ReadInput(_CHR_T* chr);
uint32_t CHR_MapPadInput(int32_t padNo, uint32_t padWord);
void CHR_UpdateInput(_CHR_T* chr);
void CHR_ClearInputBuffer(_CHR_T* chr);
void CHR_ClearInput(_CHR_T* chr);
void CHR_PickSkill(_CHR_T* chr);
void CHR_UpdateTarget(_CHR_T* chr);
void CHR_SetRelation(_CHR_T* chr, const _CHR_T* other, const float* point, _CHRRELATION_T* rel, bool sideFlags);
// The raw pad word of a pad (the pad record's button word); tests install their own reader.
typedef uint32_t (*CHR_PADREADER)(int32_t padNo);
void CHR_SetPadReader(CHR_PADREADER reader);

// ---- Movement ----
void CHR_AddRun(float* d, _CHR_T* chr);
void CHR_AddSideStep(float* d, _CHR_T* chr);
void CHR_AddVertical(float* d, _CHR_T* chr);
void CHR_AddSway(_CHR_T* chr, float* d);
void CHR_AddKnockBack(float* d, _CHR_T* chr);
void CHR_AddAirSlide(_CHR_T* chr, float* d);
void CHR_AddLandingSlide(float* d, _CHR_T* chr);
void CHR_StepAlong(_CHR_T* chr, float* d, float length, float yaw);
void CHR_DecaySpeed(float* speed, float* decel, float timeScale);
void CHR_SetJumpArc(_CHR_T* chr);
void CHR_UpdateAirFlag(_CHR_T* chr);
void CHR_UpdateLanding(_CHR_T* chr);
int CHR_GetFacingSide(const _CHR_T* chr);
void CHR_TurnToward(_CHR_T* chr, const _CHR_T* other);
void CHR_PlaceAtOffset(_CHR_T* chr, const _CHR_T* other, const float* offset, const float* rotation);
void CHR_PlaceRelative(_CHR_T* chr, const _CHR_T* other, const float* offset);

// ---- Body shapes ----
void CHRBODY_SetDmgPrim(_CHR_T* chr, const char* node, const float* offset, float radius, uint32_t bits);
void CHRBODY_SetPushPrim(_CHR_T* chr, const char* node, const float* offset, float radius, uint32_t bits);
void CHRBODY_ClearDmgPrim(_CHR_T* chr);
void CHRBODY_ClearPushPrim(_CHR_T* chr);
void CHRBODY_ClampToStage(_CHR_T* chr, bool update);
void CHRBODY_PushPair(_CHR_T* a, _CHR_T* b, uint32_t excluded, uint32_t wanted);
void CHRBODY_PushAll();
void CHRBODY_ResetPushResult(float* result);
