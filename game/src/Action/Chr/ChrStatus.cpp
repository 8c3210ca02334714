/*
 * Keeps a character's HP, MP, gauges and strength values, and links characters in a catch.
 * CHRSTATUS_Init picks a table row, fills the maxima from the save data or that row, and refills
 * the current values. Later changes go through the Add functions, which clamp to the limits.
 * CHRSTATUS_Update applies recovery and drain during battle and then decides between knock-out and
 * revival, so other code only has to bring HP to 0. For catches, CHR_UpdateCatch confirms or drops
 * a partner, and CHR_CheckPartner clears the link flags once the partner is gone.
 */
#include "Action/Chr/ChrStatus.h"

#include <cmath>
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Stage/StageObject.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/Model/QZLModel.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"
#include "CommonData/CommonData.h"

namespace {

constexpr float kEps = 0.0001f;

bool InBattle()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    return action && action->mState == 4;
}

// An option that is not set gives 1.0, so callers can multiply without a test of their own.
float OptionRate(int option, float (*rate)(int))
{
    return SKILL_IsOptionSet(option, 1) ? rate(SKILL_GetLevel(SKILL_KIND_OPTION, option)) : 1.0f;
}

}  // namespace

float CHRSTATUS_GetDifficultyRate(int32_t difficulty)
{
    static const float kRates[4] = {1.0f, 1.0f, 1.5f, 2.0f};
    return (difficulty >= 0 && difficulty < 4) ? kRates[difficulty] : 1.0f;
}

// Picks the first row whose key is not below the stage number, so keys must rise through the
// table. With keys 3, 6 and -1, stage 4 takes the row with key 6 and stage 9 the one with -1,
// which serves both as end mark and as fallback.
void CHRSTATUS_TableInit(_CHR_T* chr)
{
    QZL_ASSERT(chr->pStatusData);
    chr->pStatusRow = nullptr;
    const _CHRSTATUSDATA_T* row = chr->pStatusData.Get();
    if (!row) {
        return;
    }
    ActionCtrl* action = ActionCtrl::GetInstance();
    const int32_t stage = action ? action->mStageNumber : 0;
    // Rows are read only inside the script image that holds them.
    const uint8_t* end = CHRRESOURCE_GetImageEnd(chr, row);
    for (;; ++row) {
        if (end && reinterpret_cast<const uint8_t*>(row + 1) > end) {
            QZL::Logger::Print("CHRSTATUS_TableInit: WARNING ステータス表に終端が無い (%s)\n",
                               CHR_GetKindName(chr->kind));
            chr->pStatusRow = nullptr;
            return;
        }
        if (row->key < 0 || row->key >= stage) {
            chr->pStatusRow = row;
            return;
        }
    }
}

void CHRSTATUS_Init(_CHR_T* chr)
{
    if (chr->pStatusData) {
        CHRSTATUS_TableInit(chr);
    }
    // The status is zeroed before it is filled, so an enemy without a row is left with 0 HP and 0
    // maximum.
    memset(&chr->status, 0, sizeof(chr->status));
    _CHRSTATUS_T& s = chr->status;
    if (CHR_IsPlayer(chr)) {
        const _SAVEDATA_T* save = SAVEDATA_GetCurrent();
        s.maxHp = static_cast<float>(save->maxHp);
        s.maxMp = static_cast<float>(save->maxMp);
        s.attack = save->strength;
        s.magicAttack = save->magic;
        s.defence = save->physicalDefence;
        s.magicDefence = save->magicDefence;
    } else if (const _CHRSTATUSDATA_T* row = chr->pStatusRow.Get()) {
        GCtrl* gctrl = GCtrl::GetInstance();
        const float f = CHRSTATUS_GetDifficultyRate(gctrl ? gctrl->mDifficulty : 0);
        s.maxHp = row->hp * f;
        s.maxMp = row->mp * f;
        // Strength values lose their fraction: an attack of 15 at factor 1.5 becomes 22.
        s.attack = static_cast<int32_t>(static_cast<float>(row->attack) * f);
        s.magicAttack = static_cast<int32_t>(static_cast<float>(row->magicAttack) * f);
        s.defence = static_cast<int32_t>(static_cast<float>(row->defence) * f);
        s.magicDefence = static_cast<int32_t>(static_cast<float>(row->magicDefence) * f);
    }
    // Refilling has to wait until the maxima are set, because it copies from them.
    CHRSTATUS_Refill(chr);
    s.gauge = 0.0f;
}

// Guard and armour go to 0, their empty end, rather than to a maximum. The gauge is not touched,
// so a refill outside CHRSTATUS_Init keeps it.
void CHRSTATUS_Refill(_CHR_T* chr)
{
    if (!chr) {
        return;
    }
    chr->status.hp = CHRSTATUS_GetMaxHP(chr);
    chr->status.mp = chr->status.maxMp;
    chr->status.guard = 0.0f;
    chr->status.armour = 0.0f;
}

// The player's HP option is applied on each call and never stored in status.maxHp. Limits and
// rates should therefore use this function, as the raw field leaves out the boost.
float CHRSTATUS_GetMaxHP(const _CHR_T* chr)
{
    float hp = chr->status.maxHp;
    if (CHR_IsPlayer(chr)) {
        hp *= OptionRate(1, SKILL_GetHpBoostRate);
    }
    return hp;
}

float CHRSTATUS_GetHPRate(const _CHR_T* chr)
{
    const float max = CHRSTATUS_GetMaxHP(chr);
    return max > 0.0f ? chr->status.hp / max : 0.0f;
}

float CHRSTATUS_GetMPRate(const _CHR_T* chr)
{
    return chr->status.maxMp > 0.0f ? chr->status.mp / chr->status.maxMp : 0.0f;
}

bool CHRSTATUS_AddHP(_CHR_T* chr, float delta)
{
    float hp = chr->status.hp + delta;
    const bool clamped = NUM_Clamp(&hp, 0.0f, CHRSTATUS_GetMaxHP(chr));
    chr->status.hp = hp;
    return clamped;
}

bool CHRSTATUS_AddHPRate(_CHR_T* chr, float rate)
{
    return CHRSTATUS_AddHP(chr, CHRSTATUS_GetMaxHP(chr) * rate);
}

void CHRSTATUS_AddMP(_CHR_T* chr, float delta)
{
    // The option changes only what the player spends; gains pass at full size.
    if (CHR_IsPlayer(chr) && delta < 0.0f) {
        delta *= OptionRate(18, SKILL_GetRuneSoulRate);
    }
    chr->status.mp = NUM_ClampFloat(chr->status.mp + delta, 0.0f, chr->status.maxMp);
}

void CHRSTATUS_AddGauge(_CHR_T* chr, float delta)
{
    chr->status.gauge = NUM_ClampFloat(chr->status.gauge + delta, 0.0f, 100.0f);
}

void CHRSTATUS_AddGuard(_CHR_T* chr, float delta)
{
    chr->status.guard = NUM_ClampFloat(chr->status.guard + delta, 0.0f, 1.0f);
}

void CHRSTATUS_AddArmour(_CHR_T* chr, float delta)
{
    chr->status.armour = NUM_ClampFloat(chr->status.armour + delta, 0.0f, 1.0f);
}

// A character that is down gets nothing, and the experience is not saved either. The level-up
// record is cleared on each call, so it shows only the gains of the latest one and stays zero when
// no level was reached.
void CHRSTATUS_GiveExp(_CHR_T* chr, int32_t exp)
{
    if (!chr || (chr->statusFlags & CHR_ST_DOWN)) {
        return;
    }
    _SAVEDATA_GROWTH_T growth{};
    const int levels = SAVEDATA_AddExperience(exp, &growth);
    memset(&chr->levelUp, 0, sizeof(chr->levelUp));
    if (levels > 0) {
        chr->status.maxHp += static_cast<float>(growth.hp);
        chr->status.attack += growth.strength;
        chr->status.magicAttack += growth.magic;
        chr->status.defence += growth.physicalDefence;
        chr->status.magicDefence += growth.magicDefence;
        chr->levelUp.hp = growth.hp;
        chr->levelUp.attack = growth.strength;
        chr->levelUp.magicAttack = growth.magic;
        chr->levelUp.defence = growth.physicalDefence;
        chr->levelUp.magicDefence = growth.magicDefence;
        chr->levelUp.newSkill = growth.newSkill;
        // The maximum has already been raised, so the clamp inside CHRSTATUS_AddHP leaves room for
        // the added HP.
        CHRSTATUS_AddHP(chr, static_cast<float>(growth.hp));
        TSK_BroadcastInt(0x80000, 11, 0, 0, 0, 0);
    }
    if (_STATISTICS_T* stats = SYSTEMDATA_GetStatistics()) {
        stats->experienceGained += static_cast<uint32_t>(exp);
    }
}

// Empties HP and requests the knock-out action, but does not set CHR_ST_DOWN. The next
// CHRSTATUS_Update does that when it finds HP at 0, so a revive effect or a no-death ability can
// still save the character.
void CHRSTATUS_KnockOut(_CHR_T* chr)
{
    if (!chr || (chr->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN))) {
        return;
    }
    chr->linkFlags &= ~CHR_LNK_FIXED;
    chr->statusFlags |= CHR_ST_REQ_NOW;
    CHRSTATUS_AddHP(chr, -9999999.0f);
    chr->hit.reactionYaw = chr->rot[1];
    chr->reqAction = 45;
    chr->motion.knockSpeed = -0.09f;
    chr->motion.knockDecel = 0.013f;
    chr->motion.vSpeed = 0.1f;
    chr->motion.vAccel = -0.0098f;
}

// The refusals come first and override every source of resistance: a character already reeling or
// hit, or with full armour, never resists. A running block timer also refuses, unless bit 0 of
// reactionFlags is set.
bool CHRSTATUS_ResistsHit(const _CHR_T* chr)
{
    if ((chr->actionFlags & CHR_ACT_REEL) || (chr->moveFlags & CHR_MV_HIT) || chr->status.armour >= 0.9999f) {
        return false;
    }
    if (!(chr->reactionFlags & 0x1) && std::fabs(chr->hit.armourBlockTimer) > kEps) {
        return false;
    }
    if (CHR_TestStatusAbility(chr, CHR_ABL_RESIST)) {
        return true;
    }
    if (std::fabs(chr->hit.armourTimer) > kEps) {
        return true;
    }
    return CHR_IsPlayer(chr) && SKILL_IsOptionSet(6, 1) && (chr->actionFlags & CHR_ACT_ATTACK);
}

// At 5 HP a change of -10 becomes -4 and leaves 1. A change of -4.5 passes as it is, since 0.5 HP
// remains, and gains are returned unchanged.
float CHRSTATUS_LimitDrain(float hp, float change)
{
    if (change < 0.0f && hp + change <= kEps) {
        // Leave 1 HP; at or below 1 HP nothing more is taken (never a gain).
        return hp > 1.0f ? -(hp - 1.0f) : 0.0f;
    }
    return change;
}

void CHRSTATUS_Update(_CHR_T* chr)
{
    _CHRSTATUS_T& s = chr->status;
    if (InBattle() && !(chr->statusFlags & CHR_ST_DOWN)) {
        const bool guardStun = (chr->actionFlags & CHR_ACT_GUARDSTUN) && chr->hit.guardStun > kEps;
        if (!guardStun && !(chr->actionFlags & 0x1800)) {
            // Drain and healing are summed before the limit is applied, so healing in the same
            // frame offsets the drain and this step alone cannot knock the character out.
            float change = CHR_GetStatusHpRate(chr) * chr->timeScale;
            if (CHR_IsPlayer(chr) && chr->hit.noHitTime >= 180.0f && SKILL_IsOptionSet(16, 1)) {
                const float interval = SKILL_GetRegenerateInterval(SKILL_GetLevel(SKILL_KIND_OPTION, 16));
                if (interval > kEps) {
                    // The interval is the time for a full recovery: 600 maximum HP over 300 gives
                    // 2 HP per frame at time scale 1.
                    change += CHRSTATUS_GetMaxHP(chr) / interval * chr->timeScale;
                }
            }
            if (CHR_IsPlayer(chr)) {
                const D3DXVECTOR3 at(chr->pos[0], chr->pos[1], chr->pos[2]);
                if (STGOBJ_IsInField(&at)) {
                    change += CHRSTATUS_GetMaxHP(chr) / STGOBJ_GetHealFrames() * chr->timeScale;
                }
            }
            CHRSTATUS_AddHP(chr, CHRSTATUS_LimitDrain(s.hp, change));
        }
        if (CHR_TestStatusAbility(chr, CHR_ABL_REGEN) && CHR_GetStatusHpRate(chr) >= 0.0f &&
            (chr->moveFlags & CHR_MV_GROUND) && !(chr->actionFlags & CHR_ACT_AIR) &&
            !(chr->moveFlags & (0x1000 | 0x10000))) {
            // This recovery is separate from the sum above and also runs during guard stun. It
            // fills HP in 30 scaled frames and follows the game clock rather than the character's
            // own time scale.
            CHRSTATUS_AddHP(chr, CHRSTATUS_GetMaxHP(chr) / 30.0f * QZL::GameTime::GetInstance()->GetScaledFrames());
        }
        if (chr->hit.mpIdleTime > 90.0f && s.maxMp > 0.0f) {
            // After more than 90 idle frames, MP refills from empty in 420 frames at time scale 1.
            CHRSTATUS_AddMP(chr, s.maxMp / 420.0f * chr->timeScale);
        }
        // This step is 1/18 per frame, so the gauge needs 1800 frames for its full 100. The guard
        // step below is 1/480, which empties a full guard value in 480 frames.
        CHRSTATUS_AddGauge(chr, chr->timeScale * 0.05555555555555555f);
        if (chr->hit.guardIdleTime > 30.0f) {
            CHRSTATUS_AddGuard(chr, -chr->timeScale * 0.0020833333333333333f);
        }
    }
    // A pooled enemy is out of play: one whose script runs before its status row is taken
    // (HP still 0) is not knocked out, scored or rewarded.
    if ((chr->statusFlags & (CHR_ST_DOWN | CHR_ST_POOLED)) || s.hp > kEps) {
        return;
    }
    ActionCtrl* action = ActionCtrl::GetInstance();
    // The order matters here: a no-death ability or a battle already won is handled before the
    // revive effect, so the effect is not used up needlessly. The huge amount is clamped to
    // maximum HP.
    if (CHR_TestStatusAbility(chr, CHR_ABL_NO_DEATH)) {
        CHRSTATUS_AddHP(chr, 999999.0f);
    } else if (CHR_IsPlayer(chr) && action && (action->mFlags & ACTCTRL_FLAG_WON)) {
        s.hp = 1.0f;
    } else if (_CHRSTATUSEFFECT_T* revive = CHR_FindStatusEffect(chr, CHRSE_KEY_REVIVE)) {
        CHR_ResetStatusEffect(revive);
        CHRSTATUS_AddHP(chr, 999999.0f);
        CHR_StartActionEffect(chr, 44, "breast");
        if (QZL::Sound* sound = QZL::Sound::getInstance()) {
            if (QZL::SoundChannel* ch = sound->play(10, 0)) {
                const D3DXVECTOR3 at(chr->pos[0], chr->pos[1], chr->pos[2]);
                ch->setPosition(at, nullptr, 0.0f, -1.0f);
                COMMONDATA_ApplyStageSoundFX(ch, 1.0f);
            }
        }
    } else {
        chr->statusFlags |= CHR_ST_DOWN;
    }
}

void CHR_Deactivate(_CHR_T* chr)
{
    chr->statusFlags |= CHR_ST_POOLED;
    CHR_DetachSounds(chr);
}

bool CHR_IsCatchable(const _CHR_T*, const _ATKCTRL_T*, const _CHR_T* target)
{
    return !CHR_TestStatusAbility(target, CHR_ABL_NO_CATCH);
}

// The catcher's own partner is not set here; CHR_UpdateCatch passes the one it already holds. The
// caught side gets both HELD and HOLDING, and it takes over the catcher's grabbedAction.
void CHR_LinkCatch(_CHR_T* catcher, _CHR_T* caught)
{
    catcher->linkFlags |= CHR_LNK_HOLDING;
    caught->linkFlags |= CHR_LNK_HELD | CHR_LNK_HOLDING;
    caught->grabbedAction = catcher->grabbedAction;
    caught->attacker = catcher;
    caught->partner = catcher;
    if (catcher->statusFlags & CHR_ST_POOLED) {
        catcher->linkFlags &= ~(CHR_LNK_CATCHING | CHR_LNK_HOLDING);
    }
}

void CHR_UpdateCatch(_CHR_T* chr)
{
    if (!(chr->linkFlags & CHR_LNK_CATCHING) || (chr->linkFlags & CHR_LNK_HOLDING)) {
        return;
    }
    // Being hit or held breaks the attempt. Only the partner is dropped here; CHR_CheckPartner
    // then finds none and clears the catching flags.
    if ((chr->moveFlags & CHR_MV_HIT) || (chr->linkFlags & CHR_LNK_HELD)) {
        chr->partner = nullptr;
        return;
    }
    // No action has been chosen yet, so the partner is kept and the attempt can still be completed
    // on a later call.
    if (chr->grabbedAction < 0) {
        return;
    }
    for (int g = 0; g < CHR_GROUP_NUM; ++g) {
        for (_CHR_T* c = CHR_GetGroupTop(g); c; c = CHR_GetNext(c)) {
            // CATCHING alone is enough to cancel: another character that is still trying, without
            // HOLDING, also blocks this one.
            if (c != chr && (c->linkFlags & CHR_LNK_CATCHING)) {
                chr->partner = nullptr;  // one catch at a time
                return;
            }
        }
    }
    if (chr->partner) {
        CHR_LinkCatch(chr, chr->partner);
    }
}

void CHR_CheckPartner(_CHR_T* chr)
{
    if (!chr->partner || (chr->statusFlags & CHR_ST_POOLED)) {
        chr->linkFlags &= ~(CHR_LNK_CATCHING | CHR_LNK_HOLDING);
    }
}
