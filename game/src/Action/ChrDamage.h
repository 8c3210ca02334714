// Damage and hit processing: which characters an attack may touch, the line-against-sphere
// test, the damage formula with its skill and status factors, counters and catches, guarding
// and the just defense, the reaction, the HP loss, hit-stop, hit sound and effect, the combo
// counter, damage numbers and the statistics that hits feed.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

struct D3DXMATRIX;
struct _STGOBJ_T;

// What the hit processing reads of a shot: its group, position and matrix.
struct _CHRSHOTVIEW_T {
    int32_t group;
    float pos[3];
    const D3DXMATRIX* mtx;
};

// Result of one hit, built for that hit only.
struct _CHRHITRESULT_T {
    uint32_t atkMove;     // attacker's moveFlags at the hit, with result bits
    uint32_t defMove;     // defender's moveFlags & 0xC with result bits (0x80 may knock out, 0x240 guarded)
    uint32_t reaction;    // reaction bits (0x100 guard crushed, 0x200 just defense)
    float damage;
    float rate;
    float reserved;
    uint8_t reversed;     // knock-back reversed
    uint8_t behind;       // hit from behind
    uint8_t countered;
    uint8_t justDefense;
    uint8_t armourBroken;
    uint8_t pad[3];
    int32_t effect;
    int32_t se;
    float comboDamage;
};
static_assert(sizeof(_CHRHITRESULT_T) == 44);

// Result bits of atkMove and defMove.
enum : uint32_t {
    CHRHIT_ATK_HIT = 0x30,
    CHRHIT_ATK_GUARDED = 0x40,
    CHRHIT_DEF_KNOCKOUT = 0x80,
    CHRHIT_DEF_GUARDED = 0x240,
    CHRHIT_REACT_CRUSH = 0x100,
    CHRHIT_REACT_JUST = 0x200,
};

void CHR_CheckHits(_CHR_T* attacker);
bool CHR_CanHit(bool stageObjectMode, const _CHR_T* attacker, const _ATKCTRL_T* block, const _CHR_T* defender,
                const _CHRSHOTVIEW_T* shot);
void CHR_CheckHitChr(_CHR_T* attacker, _CHR_T* defender);
bool CHR_ProcessHit(_CHR_T* attacker, _ATKCTRL_T* block, _CHR_T* defender, const float* contact,
                    const float* direction, const _CHRSHOTVIEW_T* shot);
float CHR_CalcDamage(_CHR_T* defender, _CHRHITRESULT_T* result, const _ATKCTRL_T* block, _CHR_T* attacker);
bool CHR_CheckCounter(const _ATKCTRL_T* block, _CHR_T* attacker, _CHR_T* defender, _CHRHITRESULT_T* result);
int CHR_CheckCatch(_CHRHITRESULT_T* result, _CHR_T* defender, _CHR_T* attacker, const _ATKCTRL_T* block);
void CHR_SetReactionYaw(const _CHRSHOTVIEW_T* shot, const _CHR_T* attacker, _CHR_T* defender,
                        const _ATKCTRL_T* block, _CHRHITRESULT_T* result);
void CHR_SetReaction(_CHR_T* defender, const _ATKCTRL_T* block, _CHRHITRESULT_T* result);
void CHR_SetStunTime(int kind, const _ATKCTRL_T* block, _CHR_T* defender);
bool CHR_CanGuardState(const _CHR_T* defender);
bool CHR_CanGuard(const _CHR_T* attacker, const _ATKCTRL_T* block, const _CHR_T* defender);
void CHR_ApplyHitReaction(_CHR_T* defender, const _ATKCTRL_T* block, _CHR_T* attacker, _CHRHITRESULT_T* result);
void CHR_ApplyGuard(const _ATKCTRL_T* block, _CHRHITRESULT_T* result, _CHR_T* defender);
void CHR_ApplyKnockFix(_CHR_T* defender, const _CHR_T* attacker, const _ATKCTRL_T* block);
void CHR_ApplyDamage(_CHRHITRESULT_T* result, _CHR_T* attacker, const _ATKCTRL_T* block, _CHR_T* defender,
                     const float* contact, const float* direction);
void CHR_AddCombo(_CHR_T* chr, int32_t hits, float damage, bool magic);
void CHR_ShowDamage(const float* point, int32_t damage, const _CHR_T* attacker, const _ATKCTRL_T* block,
                    int32_t percent);
void CHR_CountHit(_CHR_T* attacker, const _ATKCTRL_T* block, _CHR_T* defender);
void CHR_HitStageObject(_CHR_T* attacker, _STGOBJ_T* object);
void CHR_DamageFromPartner(_CHR_T* chr, uint32_t ignored, float rate, int32_t hits);
void CHR_SyncAttackPoints(_CHR_T* chr);

// The hit-origin direction: from the attack's origin to the contact, or the attacker's facing
// when the two lie closer than 0.0001.
void CHR_HitDirection(float* out, const _CHR_T* attacker, const _ATKCTRL_T* block, const float* contact);
