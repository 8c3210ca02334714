/*
 * Resolves the hits of an attack: who may be hit, whether the defender counters, is caught, guards
 * or reels, and what that costs. CHR_CheckHits runs an attacker's block against stage objects and
 * characters, and CHR_ProcessHit carries one contact through damage, counter, catch, reaction and
 * guard, gathering the outcome in a _CHRHITRESULT_T. CHR_ApplyDamage then writes that outcome to
 * both characters, and CHR_CountHit must come after it because it reads the flags and damage
 * stored there. Sound, effects, hit stop, statistics and achievements are triggered along the way.
 */
#include "Action/ChrDamage.h"

#include <cmath>
#include <cstring>

#include "Action/ActScore.h"
#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Stage/StageObject.h"
#include "Camera/QZLCamera.h"
#include "CommonData/Achievement.h"
#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLPad.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Lengths, timers and rates below this count as zero.
const float kEps = 0.0001f;
const float kDeg = 57.2958f;
const float kLargest = 3.4028235e38f;
const float kSmallestNormal = 1.1754944e-38f;

// Stands in for the attacker of a hit without one; zeroed for every hit and never stored in a
// character (static data lies below 4 GiB).
_CHR_T s_substitute;

// Compares addresses. Needed before an attacker is stored in a character or handed to the hit
// stop, because the next hit without an attacker zeroes the same object again.
bool IsSubstitute(const _CHR_T* c)
{
    return c == &s_substitute;
}

bool Airborne(const _CHR_T* c)
{
    return (c->moveFlags & CHR_MV_AIRBORNE) || (c->actionFlags & CHR_ACT_AIR);
}

bool Magic(const _ATKCTRL_T* b)
{
    return (b->atkFlags & 0x1) != 0;
}

bool OptionSet(int n)
{
    return SKILL_IsOptionSet(n, 1);
}

// The rate function receives the level of option n, so the number and the function must belong to
// the same option.
float OptionRate(int n, float (*rate)(int))
{
    return rate(SKILL_GetLevel(SKILL_KIND_OPTION, n));
}

// Accepts null and the substitute, and answers false for both before CHR_IsPlayer is asked.
bool Player(const _CHR_T* c)
{
    return c && !IsSubstitute(c) && CHR_IsPlayer(c);
}

_STATISTICS_T* Stats()
{
    return SYSTEMDATA_GetStatistics();
}

_GLCAM_T* Camera0()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getCamera(0) : nullptr;
}

// A sound at a world point, heard through the stage's sound effect at the given level.
QZL::SoundChannel* PlayAt(int id, const float* at, float level)
{
    // A negative id means no sound. The result is also null when no channel could be had, so a
    // caller must test it before using the channel.
    if (id < 0) return nullptr;
    QZL::Sound* sound = QZL::Sound::getInstance();
    QZL::SoundChannel* ch = sound ? sound->play(id, 0) : nullptr;
    if (ch) {
        ch->setPosition(D3DXVECTOR3(at[0], at[1], at[2]), nullptr, kLargest, kSmallestNormal);
        COMMONDATA_ApplyStageSoundFX(ch, level);
    }
    return ch;
}

void EffectAt(int id, const float* at, const float* dir)
{
    if (id < 0) return;
    const D3DXVECTOR3 p(at[0], at[1], at[2]);
    if (dir) {
        const D3DXVECTOR3 d(dir[0], dir[1], dir[2]);
        EFT_ReqCommonDir(id, 0, &p, &d, nullptr, nullptr, nullptr, nullptr, 0);
    } else {
        const D3DXVECTOR3 none(0.0f, 0.0f, 0.0f);
        EFT_ReqCommon(id, 0, &p, &none, nullptr, nullptr, nullptr, nullptr, 0);
    }
}

// The hit sound (random pitch) and effect of a result at the contact point. The pitch is drawn
// whether or not a channel is free, so that the game's random sequence never depends on how
// far the sound device has played.
void HitSoundAndEffect(int se, int effect, const float* contact, const float* dir)
{
    const float pitch = NUM_RandFloat(0.85f, 1.15f);
    if (QZL::SoundChannel* ch = PlayAt(se, contact, 0.75f)) {
        ch->setPitch(pitch, 0);
    }
    EffectAt(effect, contact, dir);
}

// Bone "Y" of a character's model, else its position.
bool BoneY(D3DXMATRIX* out, const _CHR_T* c)
{
    // Without the model or the bone the matrix is a pure translation, so an offset put through it
    // is then added along the world axes, unturned by the character. The return value tells the
    // two cases apart.
    if (c->pModel) {
        MTXROOT_T ref;
        MTXROOT_SetBone(&ref, c->pModel.Get(), "Y");
        if (MTXROOT_GetMatrix(out, &ref)) return true;
    }
    D3DXMatrixTranslation(out, c->pos[0], c->pos[1], c->pos[2]);
    return false;
}

// With above set, the counter must pass the threshold, so 14 unlocks on the 15th count. Without
// it, reaching the threshold is enough, so 10 unlocks on the 10th. The unlock is requested again
// on each later count.
void Count(uint32_t* counter, uint32_t threshold, int achievement, bool above)
{
    ++*counter;
    if (above ? *counter > threshold : *counter >= threshold) ACHIEVEMENT_Unlock(achievement);
}

// Keeps hit counts within 0 to 999. It also lets CHR_CountHit clear a combo by adding -999, which
// takes every count in the range down to 0.
int32_t ClampCount(int32_t v)
{
    return v < 0 ? 0 : (v > 999 ? 999 : v);
}

// Negative frames request nothing, while zero is still passed on. The substitute is replaced by
// null so that no pointer to it leaves this code.
void RequestHitStop(int32_t frames, _CHR_T* attacker, _CHR_T* victim)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (action && frames >= 0) {
        action->RequestHitStop(0, frames, 0.0f, IsSubstitute(attacker) ? nullptr : attacker,
                               IsSubstitute(victim) ? nullptr : victim);
    }
}

// Base stun by attack level, for a hit and for a guarded hit. ATKCTRL_Level supplies the index,
// which has to stay within 0 to 3.
const float kStun[4] = {15.0f, 20.0f, 25.0f, 25.0f};
const float kGuardStun[4] = {12.0f, 16.0f, 21.0f, 21.0f};

}  // namespace

// Gives the unit vector from the attack's origin to the contact point. The origin is the block's
// offset carried by bone "Y", so it moves and turns with the attacker's model.
void CHR_HitDirection(float* out, const _CHR_T* attacker, const _ATKCTRL_T* block, const float* contact)
{
    D3DXMATRIX y;
    BoneY(&y, attacker);
    const D3DXVECTOR3 offset(block->originOffset[0], block->originOffset[1], block->originOffset[2]);
    D3DXVECTOR3 origin;
    D3DXVec3TransformCoord(&origin, &offset, &y);
    float d[3] = {contact[0] - origin.x, contact[1] - origin.y, contact[2] - origin.z};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The contact lies on the origin, so there is no direction to normalise and the attacker's
    // facing is used instead. Written as a negated comparison, the test also catches a length that
    // is not a number.
    if (!(len >= kEps)) {
        const float yaw = attacker->rot[1];
        out[0] = NUM_Sin(yaw);
        out[1] = 0.0f;
        out[2] = NUM_Cos(yaw);
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = d[i] / len;
}

// Tests stage objects first, then each character of each group except the attacker itself.
void CHR_CheckHits(_CHR_T* attacker)
{
    if (!(attacker->atkCtrl.flags & ATKCTRL_FLAG_ON) || (attacker->controlFlags & CHR_CTL_NO_HIT) ||
        (attacker->statusFlags & CHR_ST_POOLED)) {
        return;
    }
    for (uint32_t i = 0; i < STGOBJ_NUM; ++i) {
        if (_STGOBJ_T* object = STGOBJ_Get(i)) CHR_HitStageObject(attacker, object);
    }
    for (int g = 0; g < CHR_GROUP_NUM; ++g) {
        for (_CHR_T* c = CHR_GetGroupTop(g); c; c = CHR_GetNext(c)) {
            if (c != attacker) CHR_CheckHitChr(attacker, c);
            // Tested again after each character, so that nobody further is struck once the attack
            // has been switched off.
            if (!(attacker->atkCtrl.flags & ATKCTRL_FLAG_ON)) return;
        }
    }
}

// The cheap filter ahead of any shape test. The attacker is read only for its group, and only when
// there is no shot, since a shot brings its own group.
bool CHR_CanHit(bool stageObjectMode, const _CHR_T* attacker, const _ATKCTRL_T* block, const _CHR_T* defender,
                const _CHRSHOTVIEW_T* shot)
{
    const int32_t group = shot ? shot->group : attacker->group;
    const uint32_t atk = block->atkFlags;
    const uint32_t cond = block->condFlags;
    // Flag 0x20000 lets the attack reach every group. Otherwise 0x10000 limits it to the own
    // group, and without either flag it reaches only other groups.
    if (!(atk & 0x20000)) {
        if ((atk & 0x10000) ? defender->group != group : defender->group == group) return false;
    }
    if (defender->hit.invulTime > kEps || (defender->statusFlags & CHR_ST_POOLED) ||
        (defender->controlFlags & CHR_CTL_NO_HIT)) {
        return false;
    }
    // The conditions below concern a character's posture, so this mode stops after the group,
    // invulnerability, pooled and no-hit tests.
    if (stageObjectMode) return true;
    if (defender->controlFlags & 0x14) return false;
    if (defender->group == group && (defender->controlFlags & 0x8)) return false;
    if ((cond & 0x8) && !Airborne(defender)) return false;
    if ((cond & 0x10) && (defender->actionFlags & 0x2)) return false;
    if ((cond & 0x20) && Airborne(defender)) return false;
    // This condition wants a defender who is in the air and also already reeling or held; being
    // airborne alone is not enough.
    if (cond & 0x8000) {
        const bool reeling = (defender->actionFlags & 0x10800) || (defender->moveFlags & CHR_MV_HIT) ||
                             (defender->linkFlags & CHR_LNK_HELD);
        if (!Airborne(defender) || !reeling) return false;
    }
    if ((defender->actionFlags & CHR_ACT_PUSHLAYER) && !(atk & 0x1000)) return false;
    return true;
}

// One attack makes one hit on a defender, however many of its shapes are touched. The contact is
// the mean of all touched points, so points at x = 1 and x = 3 give a contact at x = 2.
void CHR_CheckHitChr(_CHR_T* attacker, _CHR_T* defender)
{
    _ATKCTRL_T* block = &attacker->atkCtrl;
    if (!CHR_CanHit(false, attacker, block, defender, nullptr) || !ATKCTRL_CanHit(block, defender)) return;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    int found = 0;
    for (int j = 0; j < CHR_PRIM_NUM; ++j) {
        _GLCOLRES_T res;
        if (ATKCTRL_TestPrim(&res, block, &defender->dmgPrim[j], 0)) {
            sum[0] += res.point.x;
            sum[1] += res.point.y;
            sum[2] += res.point.z;
            ++found;
        }
    }
    if (found == 0) return;
    const float contact[3] = {sum[0] / found, sum[1] / found, sum[2] / found};
    float dir[3];
    CHR_HitDirection(dir, attacker, block, contact);
    // The defender is recorded before the hit is resolved, so it counts as struck even if
    // CHR_ProcessHit then drops the hit as a failed catch.
    ATKCTRL_AddHit(block, defender);
    CHR_ProcessHit(attacker, block, defender, contact, dir, nullptr);
    CHR_CountHit(attacker, block, defender);
}

// Tries the outcomes in a fixed order: counter, catch, then the ordinary reaction with or without
// guard. Returns false only for a failed catch, in which case CHR_ApplyDamage is not reached. A
// null attacker is allowed.
bool CHR_ProcessHit(_CHR_T* attacker, _ATKCTRL_T* block, _CHR_T* defender, const float* contact,
                    const float* direction, const _CHRSHOTVIEW_T* shot)
{
    if (!attacker) {
        memset(&s_substitute, 0, sizeof(s_substitute));
        attacker = &s_substitute;
    }
    _CHRHITRESULT_T res{};
    // The attacker's flags are the base to which result bits are added, while the defender keeps
    // only bits 0xC, so marks left by an earlier hit do not carry over into this one.
    res.atkMove = attacker->moveFlags;
    res.defMove = defender->moveFlags & 0xC;
    res.rate = 1.0f;
    res.effect = block->hitEffect[0];
    res.se = block->hitSe[0];
    res.comboDamage = attacker->hit.comboDamage;
    // Damage is worked out before the outcome is known. A counter, a catch or a guard afterwards
    // clears or scales the value held in the result.
    CHR_CalcDamage(defender, &res, block, attacker);
    // Must be copied before CHR_CheckCatch, which reads the attacker's grabbedAction to decide
    // between a catch, a failed catch and an ordinary hit.
    attacker->grabAction = block->grabAction;
    attacker->grabbedAction = block->grabbedAction;

    bool direct = CHR_CheckCounter(block, attacker, defender, &res);
    if (!direct) {
        const int caught = CHR_CheckCatch(&res, defender, attacker, block);
        if (caught == 2) return false;
        direct = caught == 1;
    }
    if (!direct) {
        // The order matters. The yaw step sets the reversed mark that later flips the knock-back,
        // and CHR_SetReaction sets the reaction kind that the knock fix and the hit reaction both
        // read.
        CHR_SetReactionYaw(shot, attacker, defender, block, &res);
        CHR_SetReaction(defender, block, &res);
        CHR_ApplyKnockFix(defender, attacker, block);
        if (!CHR_CanGuard(attacker, block, defender)) {
            CHR_ApplyHitReaction(defender, block, attacker, &res);
        } else {
            float load = block->guardLoad;
            const bool player = Player(defender);
            if (player && OptionSet(8)) load *= OptionRate(8, SKILL_GetHardTurtleRate);
            const uint8_t held = defender->holdCount[7];
            // A just defence needs the basic skill, an expired lock time and a fresh guard input:
            // either pressed now or held for a count of 1 to 5. It adds no load to the guard
            // meter.
            if (player && SKILL_GetLevel(SKILL_KIND_BASIC, 7) > 0 && defender->hit.justLockTime < kEps &&
                ((defender->inputPress & CHR_IN_B4) || (held >= 1 && held <= 5))) {
                load = 0.0f;
                res.justDefense = 1;
            }
            CHRSTATUS_AddGuard(defender, load);
            // A full guard meter turns the guarded hit into a plain one with the crush mark, so
            // the defender takes the whole reaction and can be knocked out.
            if (defender->status.guard > 0.9999f) {
                res.reaction |= CHRHIT_REACT_CRUSH;
                CHR_ApplyHitReaction(defender, block, attacker, &res);
            } else {
                CHR_ApplyGuard(block, &res, defender);
            }
        }
        int32_t stop = block->hitStopFrames;
        bool forced = false;
        // A crush or broken armour forces a stop of 20 frames and a just defence one of 10,
        // whatever the block says. Otherwise a negative count in the block means no stop.
        if ((res.reaction & CHRHIT_REACT_CRUSH) || res.armourBroken) {
            stop = 20;
            forced = true;
        } else if (res.justDefense) {
            stop = 10;
            forced = true;
        }
        const int32_t group = shot ? shot->group : attacker->group;
        // An attack that reaches every group causes no hit stop on a member of its own group, even
        // when the stop is forced.
        const bool sameGroupPass = (block->atkFlags & 0x20000) && defender->group == group;
        if ((forced || stop >= 0) && !sameGroupPass) RequestHitStop(stop, attacker, defender);
    }
    CHR_ApplyDamage(&res, attacker, block, defender, contact, direction);
    return true;
}

// Half the attack minus a quarter of the defence, at least 1, is multiplied by the rates and the
// block's power, and the product is at least 1 again. Attack 200 against defence 80 gives 100 - 20
// = 80, and a power of 1.5 with other rates at 1 makes 120. The defender may be null. The return
// value is the halved, boosted attack before defence, which CHR_HitStageObject uses.
float CHR_CalcDamage(_CHR_T* defender, _CHRHITRESULT_T* res, const _ATKCTRL_T* block, _CHR_T* attacker)
{
    const bool magic = Magic(block);
    bool playerSide = Player(attacker);
    // Such an attack is credited to the character in slot 0: its status and bounce count are used,
    // and it receives lastDamageRate. This must happen before the status is read below.
    if (block->atkFlags & 0x2000000) {
        playerSide = true;
        _CHR_T* p = CHR_GetBySlot(0);
        if (p && !IsSubstitute(attacker)) attacker = p;
    }
    const _CHRSTATUS_T& as = attacker->status;
    float a = static_cast<float>(magic ? as.magicAttack : as.attack) * 0.5f;
    float r = res->rate * CHR_GetStatusAttackRate(attacker);
    if (playerSide) {
        if (!magic && OptionSet(2)) a *= OptionRate(2, SKILL_GetStrBoostRate);
        if (magic && OptionSet(3)) a *= OptionRate(3, SKILL_GetMgcBoostRate);
    }
    float d = 0.0f;
    const bool playerDefender = defender && Player(defender);
    if (defender) {
        d = static_cast<float>(magic ? defender->status.magicDefence : defender->status.defence) * 0.25f;
        if (playerDefender) {
            if (!magic && OptionSet(4)) d *= OptionRate(4, SKILL_GetPhysDefBoostRate);
            if (magic && OptionSet(5)) d *= OptionRate(5, SKILL_GetMgcDefBoostRate);
        }
    }
    float damage = a - d;
    if (damage < 1.0f) damage = 1.0f;
    if (defender) damage *= CHR_GetStatusDefenceRate(defender);
    if (playerSide) {
        // Added to the rate rather than multiplied, and growing with lost HP: at a quarter of the
        // HP and an option rate of 2, it adds 0.75 * 1 = 0.75.
        if (OptionSet(7)) r += (1.0f - CHRSTATUS_GetHPRate(attacker)) * (OptionRate(7, SKILL_GetDyingRatRate) - 1.0f);
        // Options 10 and 11 trade one kind of attack for the other. Each also doubles the damage
        // the player takes from the kind it weakens.
        if (OptionSet(10)) r *= magic ? 0.75f : 1.2f;
        if (OptionSet(11)) r *= magic ? 1.3f : 0.75f;
        if (OptionSet(12) && !(block->atkFlags & 0x200000) && (attacker->actionFlags & CHR_ACT_AIR) && defender &&
            Airborne(defender)) {
            r *= OptionRate(12, SKILL_GetAirRaidRate);
        }
        if (OptionSet(13) && (block->atkFlags & 0x200000)) r *= OptionRate(13, SKILL_GetPinballWizardRate);
        if (OptionSet(19) && (block->atkFlags & 0x2)) r *= 1.25f;
        if (OptionSet(15)) {
            const D3DXVECTOR3 at(attacker->pos[0], attacker->pos[1], attacker->pos[2]);
            if (STGOBJ_IsInField(&at)) r *= OptionRate(15, SKILL_GetForceFieldRate);
        }
    }
    if (playerDefender) {
        if (OptionSet(10) && magic) r *= 2.0f;
        if (OptionSet(11) && !magic) r *= 2.0f;
    }
    // One bounce gives 1.5 and two or more give 2. Option 14 multiplies by a further 1.5, so a
    // second bounce can reach 3.
    if (attacker->hit.bounceCount >= 1) {
        r *= attacker->hit.bounceCount == 1 ? 1.5f : 2.0f;
        if (playerSide && OptionSet(14)) r *= 1.5f;
    }
    damage = block->powerRate * r * damage;
    GCtrl* game = GCtrl::GetInstance();
    // The lowest difficulty value cuts damage to the player to about a third. It is applied to the
    // damage alone, so the stored and displayed rate does not show it.
    if (playerDefender && game && game->mDifficulty == 0) damage *= 0.33f;
    if (damage < 1.0f) damage = 1.0f;
    res->damage = damage;
    res->rate = r;
    attacker->hit.lastDamageRate = r;
    if (playerSide) {
        if (_STATISTICS_T* st = Stats()) {
            // The modifier achievement is considered only when a new record is set, not on every
            // strong hit.
            if (r > st->highestAttackModifier) {
                st->highestAttackModifier = r;
                if (r >= 5.0f) ACHIEVEMENT_Unlock(22);
            }
            if (block->atkFlags & 0x200000) {
                ++st->enemiesCollided;
                if (st->enemiesCollided >= 100) ACHIEVEMENT_Unlock(13);
                if (st->enemiesCollided > 776) ACHIEVEMENT_Unlock(14);
            }
        }
    }
    return a;
}

// Lets a defender's own active attack answer the incoming one. Flag 0x40 on the defender's block
// permits it, and bits in both blocks decide which kinds of attack it can answer. On success the
// damage is cleared and the defender becomes the catching side.
bool CHR_CheckCounter(const _ATKCTRL_T* block, _CHR_T* attacker, _CHR_T* defender, _CHRHITRESULT_T* res)
{
    const _ATKCTRL_T* own = &defender->atkCtrl;
    if (!(own->flags & ATKCTRL_FLAG_ON) || !(own->atkFlags & 0x40)) return false;
    if (!(own->catchFlags & 0x2000) && (block->atkFlags & 0x4)) return false;
    if (block->catchFlags & 0x8000) return false;
    if ((block->atkFlags & 0x10) && !(block->atkFlags & 0x20)) return false;
    if (!(own->catchFlags & 0x1000) && (block->atkFlags & 0x8)) return false;
    // The roles are swapped here: the defender has to be able to catch the attacker. The test is
    // skipped when the defender's grabbedAction is negative.
    if (defender->grabbedAction >= 0 && !CHR_IsCatchable(defender, own, attacker)) return false;

    defender->partner = IsSubstitute(attacker) ? nullptr : attacker;
    defender->reactionFlags = 0;
    defender->linkFlags |= CHR_LNK_CATCHING;
    defender->grabAction = own->grabAction;
    defender->grabbedAction = own->grabbedAction;
    res->damage = 0.0f;
    res->reserved = 0.0f;
    res->countered = 1;
    res->effect = own->hitEffect[1];
    res->se = own->hitSe[1];
    // The reaction comes from the defender's block and is set on the attacker, who is now the one
    // being struck.
    CHR_SetReaction(attacker, own, res);
    res->reaction |= 0x4;
    RequestHitStop(own->hitStopFrames, defender, attacker);
    if (Player(defender)) {
        if (_STATISTICS_T* st = Stats()) Count(&st->counterThrows, 10, 20, false);
    }
    return true;
}

// Returns 0 to go on as an ordinary hit, 1 when the defender is caught, and 2 when the catch
// failed and the hit must be dropped.
int CHR_CheckCatch(_CHRHITRESULT_T* res, _CHR_T* defender, _CHR_T* attacker, const _ATKCTRL_T* block)
{
    if (!(block->atkFlags & 0x10)) return 0;
    if (CHR_IsCatchable(attacker, block, defender) || (block->catchFlags & 0x180000)) {
        attacker->lastTarget = defender;
        attacker->partner = defender;
        res->atkMove |= CHRHIT_ATK_HIT;
        attacker->linkFlags |= CHR_LNK_CATCHING;
        // With no action for the caught side, the link and partner stay set but the contact is
        // still handled as an ordinary hit.
        if (attacker->grabbedAction < 0) return 0;
        defender->reactionFlags = 0;
        // Flag 0x800000 keeps the computed damage and lets it knock out. Without it the catch
        // itself costs nothing.
        if (block->catchFlags & 0x800000) {
            res->defMove |= CHRHIT_DEF_KNOCKOUT;
        } else {
            res->damage = 0.0f;
            res->rate = 0.0f;
        }
        // Negative ids are skipped by the sound and effect helpers, so this makes the catch silent
        // and without effect.
        if (block->catchFlags & 0x400000) res->effect = res->se = -1;
        CHR_SetReaction(defender, block, res);
        defender->hit.reactionYaw = defender->rot[1] + 180.0f;
        res->reaction |= 0x4;
        CHR_SetStunTime(0, block, defender);
        RequestHitStop(block->hitStopFrames, attacker, defender);
        return 1;
    }
    // A failed catch is dropped unless 0x20 is set and the defender is able to guard; then it goes
    // on and is handled as a guarded attack.
    if (attacker->grabbedAction >= 0 && (!(block->atkFlags & 0x20) || !CHR_CanGuard(attacker, block, defender))) {
        return 2;
    }
    return 0;
}

// Works out the direction of the blow in degrees and reduces it to 90 or -90 for the defender's
// reaction. It also marks hits whose direction lies close to the reference yaw, which can reverse
// the knock-back.
void CHR_SetReactionYaw(const _CHRSHOTVIEW_T* shot, const _CHR_T* attacker, _CHR_T* defender,
                        const _ATKCTRL_T* block, _CHRHITRESULT_T* res)
{
    const uint32_t cond = block->condFlags;
    // Flag 0x8 inverts this choice, so setting both flags is the same as setting neither.
    bool toward = (cond & 0x400) != 0;
    if (block->atkFlags & 0x8) toward = !toward;
    const float ref = (cond & 0x1000) ? attacker->turnYaw : attacker->rot[1];
    float yaw;
    float diff;
    if (toward) {
        yaw = (cond & 0x800) ? ref + 180.0f : ref;
        // A difference of 180 lies outside both ranges tested at the end, so this branch never
        // sets the behind mark.
        diff = 180.0f;
    } else if (cond & 0x2000) {
        D3DXMATRIX m;
        if (shot && shot->mtx) m = *shot->mtx;
        else BoneY(&m, attacker);
        // Takes the bone's Y axis. The small addition keeps x from being zero when the axis stands
        // upright, where x and z alone would give no angle.
        D3DXVECTOR3 v(m._21 + 0.0001f, m._22, m._23);
        D3DXVec3Normalize(&v, &v);
        if (cond & 0x800) v = -v;
        // Converts an angle measured from the X axis into a yaw measured from the Z axis: a vector
        // along +X gives 90 and one along +Z gives 0.
        yaw = -std::atan2(v.z, v.x) * kDeg + 90.0f;
        diff = yaw - defender->turnYaw;
    } else {
        const float* from = shot ? shot->pos : attacker->pos;
        const float dx = defender->pos[0] - from[0];
        const float dz = defender->pos[2] - from[2];
        if (std::sqrt(dx * dx + dz * dz) >= kEps) yaw = -std::atan2(dz, dx) * kDeg + 90.0f;
        else yaw = ref + 180.0f;
        diff = yaw - ref;
    }
    // Snaps to a side and then turns half round, so the reaction faces back against the blow. A
    // direction of 60 becomes 90, then 270, and ends as -90; one of 200 becomes -90 and ends as
    // 90.
    yaw = (yaw < 0.0f || yaw > 180.0f) ? -90.0f : 90.0f;
    yaw += 180.0f;
    if (yaw > 180.0f) yaw -= 360.0f;
    defender->hit.reactionYaw = yaw;
    const float ad = std::fabs(diff);
    // Both ends are tested because yaws wrap: a difference of 350 is as close as one of 10.
    if (ad < 30.0f || ad > 330.0f) {
        res->behind = 1;
        if ((block->atkFlags & 0x8) && (cond & 0x200)) res->reversed = 1;
    }
}

// Turns the block's flags into reaction bits and picks the reaction kind, from one list for a
// defender in the air and another for one on the ground. Bits are only added, so earlier marks in
// the result survive.
void CHR_SetReaction(_CHR_T* defender, const _ATKCTRL_T* block, _CHRHITRESULT_T* res)
{
    defender->hit.damageLevel = block->damageLevel;
    defender->hit.dirKind = block->dirKind;
    const uint32_t atk = block->atkFlags;
    if (atk & 0x8) res->reaction |= 0x1;
    if (block->condFlags & 0x40) res->reaction |= 0x80;
    if (atk & 0x40000) res->reaction |= 0x8;
    if (atk & 0x80000) res->reaction |= 0x10;
    // A second way to bit 0x8, open only against a defender who is already bouncing.
    if ((atk & 0x100000) && defender->hit.bounceCount > 0) res->reaction |= 0x8;
    if ((atk & 0x400000) && (defender->reactionFlags & 0x8)) defender->linkFlags |= 0x200;
    if (atk & 0x800000) res->reaction |= 0x20;
    if (atk & 0x1000000) res->reaction |= 0x40;
    int32_t kind;
    if (Airborne(defender)) {
        const int32_t air = block->airReaction;
        // Kinds 1 to 3 are kept, 5 and 6 both become 6, and anything else becomes 4, so a defender
        // in the air never gets kind 0.
        kind = (air >= 1 && air <= 3) ? air : ((air == 5 || air == 6) ? 6 : 4);
    } else {
        const int32_t ground = block->groundReaction;
        // Ground reaction 1 is tested first and so gets past super armour. For the rest, super
        // armour yields kind 0, a push-layer defender always gets 4, and a value outside 2 to 6
        // falls back to 0.
        if (ground == 1) kind = 1;
        else if (CHR_TestStatusAbility(defender, CHR_ABL_SUPERARMOUR)) kind = 0;
        else if (defender->actionFlags & CHR_ACT_PUSHLAYER) kind = 4;
        else kind = (ground >= 2 && ground <= 6) ? ground : 0;
    }
    defender->hit.reactionKind = kind;
    // CHR_ApplyHitReaction launches the defender only when this bit is set.
    if (kind >= 2 && kind <= 6) res->reaction |= 0x2;
}

// Kind 0 sets the hit stun and any other value the guard stun. The block's addition may be
// negative, so the sum is held at zero: level 1 with an addition of -25 gives 20 - 25, stored as
// 0.
void CHR_SetStunTime(int kind, const _ATKCTRL_T* block, _CHR_T* defender)
{
    const int level = ATKCTRL_Level(block);
    if (kind == 0) {
        const float t = kStun[level] + block->hitStunAdd;
        defender->hit.hitStun = t < 0.0f ? 0.0f : t;
    } else {
        const float t = kGuardStun[level] + block->guardStunAdd;
        defender->hit.guardStun = t < 0.0f ? 0.0f : t;
    }
}

// Guard stun or link flag 0x100 is enough by itself. Otherwise a single action flag beyond the
// four listed forbids guarding.
bool CHR_CanGuardState(const _CHR_T* d)
{
    if ((d->actionFlags & CHR_ACT_GUARDSTUN) || (d->linkFlags & 0x100)) return true;
    return !(d->actionFlags & ~(0x1u | 0x2u | 0x8u | 0x80000u));
}

// The order sets the priority. Mode 2 guards even an attack with flag 0x80, while mode 3 never
// guards. After that, action flags 0x600 pass without a state check, mode 1 guards without input,
// and the other modes need the button held.
bool CHR_CanGuard(const _CHR_T*, const _ATKCTRL_T* block, const _CHR_T* d)
{
    const int32_t mode = d->hit.guardMode;
    if (mode == 2) return true;
    if (mode == 3 || (block->atkFlags & 0x80)) return false;
    if (d->actionFlags & 0x600) return true;
    if (!CHR_CanGuardState(d)) return false;
    if (mode == 1) return true;
    return (d->input & CHR_IN_B4) != 0;
}

// The reaction to an unguarded or guard-crushing hit. It sets the knock-out mark, without which
// CHR_ApplyDamage would leave the defender at least 1 HP.
void CHR_ApplyHitReaction(_CHR_T* d, const _ATKCTRL_T* block, _CHR_T* attacker, _CHRHITRESULT_T* res)
{
    res->atkMove |= CHRHIT_ATK_HIT;
    res->defMove |= CHRHIT_DEF_KNOCKOUT;
    res->effect = block->hitEffect[0];
    res->se = block->hitSe[0];
    attacker->hit.attackIdleTime = 0.0f;
    d->hit.noHitTime = 0.0f;
    if ((block->condFlags & 0x80) && (res->reaction & 0x2)) d->controlFlags |= 0x10;

    static const float kMagic[4] = {0.01f, 0.02f, 0.03f, 0.05f};
    static const float kPhysical[4] = {0.025f, 0.05f, 0.075f, 0.1f};
    const int level = ATKCTRL_Level(block);
    const float factor = d->pStatusRow ? d->pStatusRow->armourRate : 1.0f;
    // Wears the armour towards 1, by level and by the defender's armourRate. With a rate of 1, a
    // level 3 hit adds 0.1 if physical and 0.05 if magic.
    CHRSTATUS_AddArmour(d, (Magic(block) ? kMagic : kPhysical)[level] * factor);
    if (d->status.armour >= 0.9999f) {
        res->armourBroken = 1;
        if (_STATISTICS_T* st = Stats()) Count(&st->armorBreaks, 14, 25, true);
    }
    if ((res->reaction & 0x2) && block->jumpFrames > 0) {
        d->jump.frames = block->jumpFrames;
        d->jump.hold = static_cast<int32_t>(block->jumpHold);
        d->jump.distance = block->jumpDistance;
        d->jump.height = block->jumpHeight;
        d->hit.jumpExtra = block->jumpLast;
    }
    // Only kind 3 slides. The block holds the deceleration with the opposite sign to the one the
    // motion uses.
    if (d->hit.reactionKind == 3) {
        d->motion.knockSlideSpeed = block->knock[6];
        d->motion.knockSlideDecel = -block->knock[7];
    }
    CHR_SetStunTime(0, block, d);
    d->hit.knockTime = block->knockTime;
    // Speed and deceleration are flipped together, so a reversed knock-back keeps the same profile
    // in the other direction.
    const float sign = res->reversed ? -1.0f : 1.0f;
    d->motion.knockSpeed = block->knock[0] * sign;
    d->motion.knockDecel = block->knock[1] * sign;

    _GLCAM_T* camera = Camera0();
    if (Player(d)) {
        static const int kVibration[4] = {6, 12, 18, 24};
        static const int kShakeFrames[4] = {30, 40, 50, 60};
        static const float kShake[4] = {0.03f, 0.05f, 0.1f, 0.2f};
        if (QZL::Pad* pad = QZL::Pad::GetInstance()) pad->SetVibration(d->padNo, 0, kVibration[level]);
        if (camera) {
            const D3DXVECTOR3 amp(kShake[level], kShake[level], 0.0f);
            GLCAM_SetShake(camera, kShakeFrames[level], &amp, -5);
        }
    }
    // Requested in addition to the player's shake above, and for any defender, when the block
    // brings its own shake.
    if (block->shakeFrames > 0 && camera) {
        const D3DXVECTOR3 amp(block->shakeAmp, block->shakeAmp, 0.0f);
        GLCAM_SetShake(camera, block->shakeFrames, &amp, -5);
    }
}

// The reaction to a guarded hit: guard stun, guard knock-back and little or no damage. The
// knock-out mark is not set, so what damage remains cannot take the last HP.
void CHR_ApplyGuard(const _ATKCTRL_T* block, _CHRHITRESULT_T* res, _CHR_T* d)
{
    res->atkMove |= CHRHIT_ATK_GUARDED;
    res->defMove |= CHRHIT_DEF_GUARDED;
    res->effect = block->hitEffect[1];
    res->se = block->hitSe[1];
    d->hit.guardIdleTime = 0.0f;
    const bool player = Player(d);
    if (player) {
        if (_STATISTICS_T* st = Stats()) Count(&st->guards, 256, 23, false);
    }
    res->damage = (block->atkFlags & 0x2000) ? res->damage * block->chipRate : 0.0f;
    CHR_SetStunTime(1, block, d);
    const float sign = res->reversed ? -1.0f : 1.0f;
    d->motion.knockSpeed = block->knock[2] * sign;
    d->motion.knockDecel = block->knock[3] * sign;
    // Gives a defender guarding in the air a small lift followed by a gentle fall, in place of its
    // current vertical motion.
    if (d->actionFlags & CHR_ACT_AIR) {
        d->motion.vSpeed = 0.1f;
        d->motion.vAccel = -0.0075f;
    }
    // What follows belongs to a just defence and overwrites the damage, stun, knock-back, effect
    // and sound set above, so it has to stay last.
    if (!res->justDefense) return;

    res->damage = 0.0f;
    d->hit.guardStun = 2.0f;
    d->motion.knockSpeed = 0.0f;
    d->motion.knockDecel = 0.0f;
    d->hit.invulTime = 12.0f;
    res->reaction |= CHRHIT_REACT_JUST;
    res->effect = 25;
    res->se = 28;
    if (!player) return;
    if (OptionSet(9)) {
        ACHIEVEMENT_Unlock(27);
        // Looked up before the status effect is added, since afterwards it would be found either
        // way. Effect 27 is therefore started only for a new status, while a repeat renews the
        // timer and rate.
        const bool existed = CHR_FindStatusEffect(d, CHRSE_KEY_REVENGE) != nullptr;
        if (_CHRSTATUSEFFECT_T* slot = CHR_AddStatusEffect(d, CHRSE_KEY_REVENGE, 0, 0, true)) {
            const int level = SKILL_GetLevel(SKILL_KIND_OPTION, 9);
            slot->timer = SKILL_GetJustRevengeTime(level);
            slot->attackRate = SKILL_GetJustRevengeRate(level);
        }
        MTXROOT_T hip;
        if (d->pModel && MTXROOT_SetBone(&hip, d->pModel.Get(), "hip") && MTXROOT_IsValid(&hip)) {
            D3DXMATRIX m;
            if (MTXROOT_GetMatrix(&m, &hip)) {
                const D3DXVECTOR3 at(m._41, m._42, m._43);
                const D3DXVECTOR3 none(0.0f, 0.0f, 0.0f);
                EFT_ReqCommon(26, 0, &at, &none, nullptr, &hip, nullptr, nullptr, 0);
                if (!existed) EFT_ReqCommon(27, 0, &at, &none, nullptr, &hip, CHR_ActionEffectCallback, d, d->action);
            }
        }
        PlayAt(29, d->pos, 0.75f);
    }
    if (_STATISTICS_T* st = Stats()) Count(&st->justDefenses, 14, 26, true);
}

// Adjusts the motion of a defender who is moving through the air or is struck by an attack with
// flag 0x200000. It reads the reaction kind, so CHR_SetReaction must have run.
void CHR_ApplyKnockFix(_CHR_T* d, const _CHR_T* attacker, const _ATKCTRL_T* block)
{
    if (block->atkFlags & 0x200000) {
        const _CHRSTATUSDATA_T* own = d->pStatusRow.Get();
        const _CHRSTATUSDATA_T* other = attacker->pStatusRow.Get();
        // Only a defender lighter than the attacker is turned round, slowed to a quarter and
        // thrown up. Equal weight or a missing status row falls through to the rules below.
        if (own && other && own->weight < other->weight) {
            d->linkFlags |= 0x200;
            d->motion.runSpeed *= 0.25f;
            d->motion.vSpeed = 0.2f;
            d->motion.vAccel = -0.0098f;
            d->rot[1] += 180.0f;
            // Brings the half turn back into one circle: 270 becomes 450 and then 90.
            if (d->rot[1] > 360.0f) d->rot[1] -= 360.0f;
            return;
        }
    }
    if (block->condFlags & 0x4000) return;
    if ((attacker->actionFlags & CHR_ACT_AIR) && Airborne(d)) {
        // A defender already falling faster than 0.1 keeps its fall, except in reaction kinds 2
        // and 3, which always take the block's vertical speed.
        if (d->motion.vSpeed > -0.1f || d->hit.reactionKind == 2 || d->hit.reactionKind == 3) {
            d->motion.vSpeed = block->knock[4];
            d->motion.vAccel = block->knock[5];
        }
    }
}

// Writes the finished result to both characters, then plays and shows it. Counters and catches
// pass through here as well, mostly with their damage already at zero.
void CHR_ApplyDamage(_CHRHITRESULT_T* res, _CHR_T* attacker, const _ATKCTRL_T* block, _CHR_T* d,
                     const float* contact, const float* direction)
{
    float damage = res->damage;
    // Spreads the damage by up to a fifth either way, so 100 lands between 80 and 120. The draw is
    // made even when the damage is zero.
    damage += damage * NUM_RandFloat(-0.2f, 0.2f);
    if (damage < 0.0f) damage = 0.0f;
    if (!(res->defMove & CHRHIT_DEF_KNOCKOUT)) {
        // A hit that may not knock out takes at most HP - 1 and never heals.
        const float most = d->status.hp - 1.0f > 0.0f ? d->status.hp - 1.0f : 0.0f;
        if (damage > most) damage = most;
    }
    res->damage = damage;
    CHRSTATUS_AddHP(d, -damage);
    const bool crushed = (res->reaction & CHRHIT_REACT_CRUSH) != 0;
    // The meter is emptied after a crush, so the next guard starts from nothing instead of
    // crushing again at once.
    if (crushed) d->status.guard = 0.0f;
    if (res->armourBroken) {
        d->hit.armourBreakStun = 180.0f;
        if ((d->actionFlags & 0x2000) && (res->defMove & CHRHIT_DEF_KNOCKOUT)) d->hit.armourBreakStun = 5.0f;
    }
    attacker->hit.hitDamage = damage;
    if (!IsSubstitute(attacker)) {
        attacker->lastTarget = d;
        d->attacker = attacker;
        attacker->victimInfo.chr = d;
    }
    // While the attacker is still in the action this block belongs to, the result replaces its
    // move flags. If it has moved on, only a single mark is added, so the flags of the new action
    // survive.
    if (block->attackId == attacker->action) attacker->moveFlags = res->atkMove;
    else if (res->atkMove & 0x10) attacker->moveFlags |= 0x20;
    // A defender in this state keeps its reaction and move flags and only gains bit 0x40; in all
    // other cases both sets are replaced.
    if ((d->actionFlags & 0x400) && (res->defMove & 0x200)) {
        d->moveFlags |= 0x40;
    } else {
        d->reactionFlags = res->reaction;
        d->moveFlags = res->defMove;
    }
    if (res->atkMove & 0x10) {
        d->moveFlags |= 0x100;
        if (Player(d)) {
            if (ActionCtrl* action = ActionCtrl::GetInstance()) action->mFlags |= ACTCTRL_FLAG_NO_CLEAR_AWARD;
        }
    }
    HitSoundAndEffect(res->se, res->effect, contact, direction);
    if (crushed) {
        EffectAt(23, contact, direction);
        PlayAt(27, contact, 0.75f);
        if (Player(d)) {
            if (_STATISTICS_T* st = Stats()) Count(&st->guardsCrushed, 14, 24, true);
        }
    }
    if (res->armourBroken) {
        EffectAt(24, contact, nullptr);
        PlayAt(27, contact, 0.75f);
    }
    // The rate is shown as a whole percentage, so 1.5 appears as 150.
    CHR_ShowDamage(contact, static_cast<int32_t>(damage), attacker, block, static_cast<int32_t>(res->rate * 100.0f));
}

// Broadcasts the number at its place on the screen and, for hits credited to the player, updates
// the damage statistics. Damage under 1 has been cut to 0 by the caller's cast and shows nothing.
void CHR_ShowDamage(const float* point, int32_t damage, const _CHR_T* attacker, const _ATKCTRL_T* block,
                    int32_t percent)
{
    if (damage <= 0) return;
    D3DXVECTOR3 screen(0.0f, 0.0f, 0.0f);
    // Without a camera the number is still sent, at screen position 0, 0.
    if (_GLCAM_T* camera = Camera0()) {
        const D3DXVECTOR3 at(point[0], point[1], point[2]);
        GLCAM_Project(&screen, &at, camera);
    }
    TSK_BroadcastInt(0x80000, 9, static_cast<int32_t>(screen.x), static_cast<int32_t>(screen.y), damage, percent);
    if (!Player(attacker) && !(block->atkFlags & 0x2000000)) return;
    _STATISTICS_T* st = Stats();
    if (!st) return;
    st->totalDamage += static_cast<uint32_t>(damage);
    if (st->totalDamage > 99999) ACHIEVEMENT_Unlock(5);
    if (st->totalDamage > 499999) ACHIEVEMENT_Unlock(6);
    if (st->totalDamage > 1999999) ACHIEVEMENT_Unlock(7);
    if (static_cast<uint32_t>(damage) > st->highestDamage) st->highestDamage = static_cast<uint32_t>(damage);
    if (st->highestDamage >= 1000) ACHIEVEMENT_Unlock(4);
}

// Adds to the running combo and restarts its timer. Count and damage are both clamped, so large
// negative arguments serve as a reset.
void CHR_AddCombo(_CHR_T* c, int32_t hits, float damage, bool magic)
{
    c->hit.comboCount = ClampCount(c->hit.comboCount + hits);
    c->hit.comboTimer = 180.0f;
    float total = c->hit.comboDamage + damage;
    c->hit.comboDamage = total < 0.0f ? 0.0f : (total > 999999.0f ? 999999.0f : total);
    if (!Player(c)) return;
    ACTSCORE_UpdateMaxCombo(static_cast<uint32_t>(c->hit.comboCount));
    if (c->hit.comboCount >= 100) ACHIEVEMENT_Unlock(8);
    if (c->hit.comboCount >= 300) ACHIEVEMENT_Unlock(9);
    if (c->hit.comboCount > 998) ACHIEVEMENT_Unlock(10);
    _STATISTICS_T* st = Stats();
    // A reset passes a negative number of hits and must not reach the unsigned statistics.
    if (hits <= 0 || !st) return;
    if (magic) {
        st->magicHits += static_cast<uint32_t>(hits);
        if (st->magicHits >= 100) ACHIEVEMENT_Unlock(11);
        if (st->magicHits >= 1000) ACHIEVEMENT_Unlock(12);
    } else {
        st->physicalHits += static_cast<uint32_t>(hits);
    }
}

// Counts a landed hit for the combo, or ends the combo, going by the defender's move flags that
// CHR_ApplyDamage has just written.
void CHR_CountHit(_CHR_T* attacker, const _ATKCTRL_T* block, _CHR_T* d)
{
    if ((d->moveFlags & CHR_MV_HIT) && block->powerRate >= kEps) {
        _CHR_T* counted = attacker;
        // A hit by an attack with this flag is credited to the character in slot 0, if there is
        // one, though the damage is still read from the attacker.
        if (block->atkFlags & 0x10000) {
            if (_CHR_T* p = CHR_GetBySlot(0)) counted = p;
        }
        d->hit.prevHitCount = d->hit.hitCount;
        d->hit.hitCount = ClampCount(d->hit.hitCount + 1);
        CHR_AddCombo(counted, 1, attacker->hit.hitDamage, Magic(block));
        if (Airborne(d)) {
            counted->hit.bounceHitCount = ClampCount(counted->hit.bounceHitCount + 1);
            d->hit.airHitCount = ClampCount(d->hit.airHitCount + 1);
        }
    }
    // This flag ends the combo: the amounts are large enough to clamp count and damage to zero
    // from any value, and the defender's hit counts are cleared with them.
    if (d->moveFlags & 0x200) {
        attacker->hit.bounceHitCount = 0;
        CHR_AddCombo(attacker, -999, -999999.0f, false);
        d->hit.hitCount = d->hit.prevHitCount = d->hit.airHitCount = 0;
    }
}

// The counterpart of CHR_CheckHitChr for stage objects, open only to attackers of group 1. There
// is no guard, counter or reaction, just life lost, sound and effect.
void CHR_HitStageObject(_CHR_T* attacker, _STGOBJ_T* object)
{
    _ATKCTRL_T* block = &attacker->atkCtrl;
    if (!(object->flags & STGOBJ_FLAG_USE) || attacker->group != 1) return;
    _GLCOLRES_T hit;
    if (!ATKCTRL_CanHit(block, object) || !ATKCTRL_TestPrim(&hit, block, &object->prim, 0)) return;
    const float contact[3] = {hit.point.x, hit.point.y, hit.point.z};
    float dir[3];
    CHR_HitDirection(dir, attacker, block, contact);
    ATKCTRL_AddHit(block, object);
    // Such an attacker rebounds from the object, keeping an eighth of its run speed and gaining a
    // small lift, and the object takes no damage from it.
    if ((block->atkFlags & 0x200000) && attacker->pStatusRow) {
        attacker->linkFlags |= 0x200;
        attacker->motion.runSpeed *= 0.125f;
        attacker->motion.vSpeed = 0.12f;
        attacker->motion.vAccel = -0.005f;
        if (_STATISTICS_T* st = Stats()) Count(&st->vortexCollisions, 30, 18, false);
    }
    if (!(block->atkFlags & (0x2000000 | 0x200000))) {
        _CHRHITRESULT_T res{};
        res.rate = 1.0f;
        // With no defender, only the returned attack value is used and the object's defence is
        // taken off here. Attack 100 against defence 40 gives 50 - 10 = 40; the block's power and
        // the hit rates play no part.
        const float a = CHR_CalcDamage(nullptr, &res, block, attacker);
        float damage = a - STGOBJ_GetDefence() * 0.25f;
        if (damage < 1.0f) damage = 1.0f;
        const float before = object->life;
        float life = before - damage;
        const float most = static_cast<float>(object->maxLife);
        object->life = life < 0.0f ? 0.0f : (life > most ? most : life);
        // Played only by the hit that takes the life to zero; striking an object that is already
        // at zero does not repeat it.
        if (before >= kEps && object->life < kEps) PlayAt(267, contact, 1.0f);
        const int32_t shown = static_cast<int32_t>(damage);
        if (shown >= 1) {
            CHR_ShowDamage(contact, shown, attacker, block, 100);
            object->flags |= STGOBJ_FLAG_HIT;
        }
    }
    HitSoundAndEffect(block->hitSe[0], block->hitEffect[0], contact, dir);
}

// Damage dealt to a held character by the one holding it, with no contact test. A temporary block
// without a shape supplies the values CHR_CalcDamage needs, and the caller's rate scales the
// result. Does nothing without a partner.
void CHR_DamageFromPartner(_CHR_T* chr, uint32_t, float rate, int32_t hits)
{
    _CHR_T* catcher = chr->partner.Get();
    if (!catcher) return;
    _ATKCTRL_T block{};
    block.primType = ATKCTRL_PRIM_NONE;
    ATKCTRL_Reset(&block);
    _CHRHITRESULT_T res{};
    res.rate = rate;
    CHR_CalcDamage(chr, &res, &block, catcher);
    // The same spread as in CHR_ApplyDamage, but without the limit that leaves 1 HP.
    const float damage = res.damage * (1.0f + NUM_RandFloat(-0.2f, 0.2f));
    CHRSTATUS_AddHP(chr, -damage);
    chr->moveFlags |= 0x100;
    chr->hit.hitCount = ClampCount(chr->hit.hitCount + hits);
    if (Airborne(chr)) chr->hit.airHitCount = ClampCount(chr->hit.airHitCount + hits);
    CHR_AddCombo(catcher, hits, damage, false);
    CHR_ShowDamage(chr->pos, static_cast<int32_t>(damage), catcher, &block, 100);
}

// Copies the tracked positions into the attack shapes. It is skipped when the window is -1 or
// less, or the attack is suspended, and the shapes then keep their last positions.
void CHR_SyncAttackPoints(_CHR_T* chr)
{
    const _ATKCTRL_T* b = &chr->atkCtrl;
    if (!(b->window > -1.0f) || (b->flags & ATKCTRL_FLAG_SUSPEND)) return;
    for (int i = 0; i < CHR_ATK_PRIM_NUM; ++i) {
        chr->atkPrim[i].line.offset1 = D3DXVECTOR3(chr->atkPrimPos[i][0], chr->atkPrimPos[i][1], chr->atkPrimPos[i][2]);
    }
}
