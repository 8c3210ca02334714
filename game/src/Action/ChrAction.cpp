/*
 * Chooses which action a character takes next and resets per-action state when the action changes.
 * CHR_ChooseAction advances the action clock, lets CHR_PrepareChoice refresh the free-to-act bits,
 * then tries the choosers in priority order until one gives an id other than -1. The choosers
 * communicate through the flag words of the shared record: they consume pending events such as a
 * hit, guard or landing and mark the character as occupied. CHR_ApplyActionChange acts on requests
 * and on CHR_ST_ACTION_CHANGED. CHR_UpdateHitTimers separately ages the stun, combo and idle
 * clocks those decisions draw on.
 */
#include "Action/ChrAction.h"

#include <cmath>
#include <cstring>

#include "Action/ActScore.h"
#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrCombo.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Chr/ChrSpatk.h"
#include "Action/Chr/ChrStatus.h"
#include "CommonData/Achievement.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Utility/QZLNumFunction.h"

namespace {

const float kEps = 0.0001f;

void CountDown(float* t, float step)
{
    // Values at or below kEps are left as they are, so an expired timer costs nothing; 0.5 less a
    // step of 1 ends at exactly 0, not -0.5.
    if (*t > kEps) {
        *t -= step;
        if (*t < 0.0f) *t = 0.0f;
    }
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void CHR_UpdateHitTimers(_CHR_T* chr)
{
    // Every clock here moves by the character's own timeScale, so at 0.5 a 10-frame timer lasts 20
    // updates.
    const float s = chr->timeScale;
    _CHRHIT_T& h = chr->hit;
    for (float& t : chr->timers) {
        t -= s;
        if (t < 0.0f) t = 0.0f;
    }
    h.mpIdleTime += s;
    h.attackIdleTime += s;
    h.noHitTime += s;
    h.guardIdleTime += s;
    CountDown(&h.invulTime, s);
    CountDown(&h.armourTimer, s);
    CountDown(&h.armourBlockTimer, s);
    CountDown(&h.specialLockTimer, s);
    // Both clocks restart when the reel ends. Touching ground while still reeling only pauses
    // juggleTime, so separate air spells in one reel add up.
    if (chr->actionFlags & CHR_ACT_REEL) {
        h.reelTime = Clamp(h.reelTime + s, 0.0f, 999999.0f);
        if (chr->actionFlags & CHR_ACT_AIR) {
            h.juggleTime = Clamp(h.juggleTime + s, 0.0f, 999999.0f);
            if (h.juggleTime > 420.0f && !CHR_IsPlayer(chr)) ACHIEVEMENT_Unlock(21);
        }
    } else {
        h.reelTime = 0.0f;
        h.juggleTime = 0.0f;
    }
    h.justLockTime = Clamp(h.justLockTime - s, 0.0f, 999999.0f);
    h.armourBreakStun = Clamp(h.armourBreakStun - s, 0.0f, 999999.0f);
    if (h.comboTimer > kEps) {
        h.comboTimer -= s;
        // The combo totals are cleared together, once, in the update where the window runs out.
        // With comboTimer already 0 this block is skipped and the totals stay put.
        if (h.comboTimer < kEps) {
            h.comboTimer = 0.0f;
            h.comboDamage = 0.0f;
            h.comboCount = 0;
            h.bounceHitCount = 0;
        }
    }
}

// ---- Action choice ----

namespace {

bool Airborne(const _CHR_T* c)
{
    return (c->moveFlags & CHR_MV_AIRBORNE) || (c->actionFlags & CHR_ACT_AIR);
}

// Whether the flags leave the character free to move (nothing outside the free action bits).
bool Busy(const _CHR_T* c)
{
    // True means not free: some action bit outside 0x8003B is set, or control bit 0x40 is.
    return (c->actionFlags & ~(0x1u | 0x2u | 0x8u | 0x10u | 0x20u | 0x80000u)) || (c->controlFlags & 0x40);
}

int32_t WholeFrames(float t)
{
    // Truncates, so a test for fewer than 3 frames still passes at 2.9 and fails at 3.0.
    return static_cast<int32_t>(t);
}

// Called from CHR_ApplyActionChange for players only, so it counts applied changes, including a
// restart of the same action, not mere choices.
void CountChoice(int32_t action)
{
    _STATISTICS_T* st = SYSTEMDATA_GetStatistics();
    if (!st) return;
    if (action == 23) {
        ++st->backsteps;
        if (st->backsteps >= 100) ACHIEVEMENT_Unlock(28);
    } else if (action == 31) {
        ++st->breakFalls;
        if (st->breakFalls >= 50) ACHIEVEMENT_Unlock(29);
    }
}

// Takes the pending special attack: its action id.
int32_t TakeSpecial(_CHR_T* c)
{
    // The pending id is returned but not cleared here; only the combo state is reset, unless the
    // special asks to keep it.
    const uint32_t f = c->spatkFlags;
    if (!(f & CHRSPATK_KEEP_COMBO)) CHRCOMBO_Reset(c, -1);
    if (CHR_IsPlayer(c) && (f & CHRSPATK_AIR_ONCE)) {
        if (_STATISTICS_T* st = SYSTEMDATA_GetStatistics()) {
            ++st->specialSkillsUsed;
            if (st->specialSkillsUsed >= 1000) ACHIEVEMENT_Unlock(19);
        }
    }
    return c->spatkId;
}

// Test 0 must pass along with the test for the situation: 2 when free, 5 when otherwise occupied,
// 1 and 3 during an attack, 4 in guard stun or a reel.
int32_t TrySpecial(_CHR_T* c, int test)
{
    if (CHR_SpatkReady(c, 0) && CHR_SpatkReady(c, test)) return TakeSpecial(c);
    return -1;
}

uint32_t RowInput(const _CHR_T* c, int16_t type)
{
    switch (type) {
    case 0: return c->input;
    case 1: return c->inputPress;
    case 2: return c->inputRelease;
    // Types 3 and 5 read the same buffer; CHR_MatchActTable tells them apart by letting only type
    // 5 follow up on an action. An unknown type reads as no input, which still satisfies a row
    // that asks for no buttons.
    case 3:
    case 5: return c->inputBuffer;
    case 4: return c->inputRepeat;
    default: return 0;
    }
}

}  // namespace

int32_t CHR_ChooseAction(_CHR_T* c)
{
    // The movement delta and the previous position are kept by the think step before this.
    c->prevActionTime = c->actionTime;
    c->actionTime += c->timeScale;
    CHR_PrepareChoice(c);
    // The order is the priority. Steps after the winner do not run, so an event they would
    // consume, such as a landing, keeps its flag. CHR_LaunchSkill always gives -1 and is here for
    // its side effect.
    int32_t (*const steps[])(_CHR_T*) = {CHR_ChooseCatch, CHR_ChooseFall, CHR_ChooseReaction, CHR_ChooseGuardReaction,
                                         CHR_LaunchSkill, CHR_ChooseLanding, CHR_ChooseAttack, CHR_ChooseMove,
                                         CHR_ChooseBurst};
    for (auto step : steps) {
        const int32_t id = step(c);
        if (id != -1) return id;
    }
    return -1;
}

void CHR_PrepareChoice(_CHR_T* c)
{
    c->moveFlags &= ~(0x20u | 0x100u | 0x4000u);
    if (!(c->moveFlags & CHR_MV_HIT) && !(c->actionFlags & CHR_ACT_REEL)) {
        c->linkFlags &= ~0x200u;
        c->hit.bounceCount = 0;
    }
    // A busy character loses 0x1 and keeps its stun values and airOnce marks untouched.
    if (Busy(c)) {
        c->moveFlags &= ~0x1u;
        return;
    }
    // Bit 0x1 means free to act and is set in the air too, despite its name; 0x2 is its opposite.
    // Choosers that start an action swap the pair the other way.
    c->moveFlags = (c->moveFlags | 0x1u) & ~0x2u;
    // A hit still waiting for CHR_ChooseReaction must keep the stun and knock values it arrived
    // with.
    if (!(c->moveFlags & CHR_MV_HIT)) {
        c->hit.hitStun = c->hit.guardStun = c->hit.knockTime = 0.0f;
    }
    if (!Airborne(c)) memset(c->airOnce, 0, sizeof(c->airOnce));
}

int32_t CHR_ChooseCatch(_CHR_T* c)
{
    int32_t id;
    if (c->linkFlags & CHR_LNK_CATCHING) {
        id = c->grabAction;
        // The request bits go even if the action id turns out negative, so a catch without an
        // action is not retried.
        c->linkFlags &= ~(CHR_LNK_CATCHING | CHR_LNK_HOLDING);
    } else if (c->linkFlags & CHR_LNK_HELD) {
        id = c->grabbedAction;
        c->linkFlags &= ~(CHR_LNK_HELD | CHR_LNK_HOLDING);
        if (id >= 0) c->linkFlags &= ~CHR_LNK_FIXED;
    } else {
        return -1;
    }
    if (id < 0) return -1;
    c->motion.landSlideSpeed = 0.0f;
    c->motion.landSlideDecel = 0.0f;
    c->statusFlags |= CHR_ST_ACTION_CHANGED;
    // Pending hit, guard, landing and fall events are dropped with the free bit, so none of them
    // interrupts the catch on the next pass.
    c->moveFlags = (c->moveFlags & ~(0x1u | 0x8u | 0x80u | 0x200u | 0x2000u)) | 0x2u;
    return id;
}

int32_t CHR_ChooseFall(_CHR_T* c)
{
    if (!(c->moveFlags & CHR_MV_FALLING) || (c->controlFlags & CHR_CTL_NO_AIRTEST) ||
        (c->actionFlags & (CHR_ACT_REEL | CHR_ACT_ATTACK)) || c->action == 30 || c->action == 31) {
        return -1;
    }
    c->linkFlags &= ~0x7u;
    // Clears landing, hit and guard events (0x8, 0x80, 0x200) along with 0x100. This runs before
    // CHR_ChooseReaction, so a hit pending in the same pass is dropped too. Action 12 already
    // running is cleaned up the same way but not restarted.
    c->moveFlags &= ~0x388u;
    return c->action == 12 ? -1 : 12;
}

int32_t CHR_ChooseReaction(_CHR_T* c)
{
    const bool down = (c->statusFlags & CHR_ST_DOWN) != 0;
    if (down) {
        // CHR_ST_DOWN_STARTED makes the knock-out voice, defeat count and rewards happen once per
        // knock-out.
        if (!(c->statusFlags & CHR_ST_DOWN_STARTED)) {
            c->statusFlags |= CHR_ST_DOWN_STARTED;
            if (const _CHRVOICETABLE_T* v = c->pVoiceTable.Get()) CHR_PlayVoice(c, v->voice[3][NUM_RandInt(0, 2)], 0);
            if (c->group == 1) {
                ACTSCORE_AddDefeats(1);
                _CHR_T* player = CHR_GetBySlot(0);
                if (player && CHR_IsPlayer(player) && !(player->statusFlags & CHR_ST_DOWN)) {
                    if (const _CHRSTATUSDATA_T* row = c->pStatusRow.Get()) {
                        ActionCtrl* action = ActionCtrl::GetInstance();
                        const float rate = action ? action->GetDifficultyRate() : 1.0f;
                        // The product is truncated: a rate of 1.25 on 10 exp gives 12.
                        CHRSTATUS_GiveExp(player, static_cast<int32_t>(rate * row->exp));
                    }
                    if (SKILL_IsOptionSet(17, 1)) CHRSTATUS_AddHP(player, 2.0f);
                }
            }
            // Going down without a pending hit or guard event needs reaction kind 1 to start a
            // reaction; on later passes only those events do.
            if (!(c->moveFlags & 0x280) && c->hit.reactionKind != 1) return -1;
        } else if (!(c->moveFlags & 0x280)) {
            return -1;
        }
    } else if (!(c->moveFlags & CHR_MV_HIT)) {
        return -1;
    }
    c->moveFlags &= ~0x381u;
    // The hit flag is already consumed, so a resisted hit is gone for good; later steps may still
    // pick an action. A downed character cannot resist.
    if (!down && CHRSTATUS_ResistsHit(c)) {
        c->motion.knockSpeed = 0.0f;
        return -1;
    }
    c->status.armour = 0.0f;
    CHR_PlayDamageVoice(c);
    c->linkFlags &= ~0x437u;
    c->moveFlags = (c->moveFlags & ~0x8u) | 0x2u;
    CHR_SetJumpArc(c);
    c->statusFlags |= CHR_ST_ACTION_CHANGED;
    const int32_t kind = c->hit.reactionKind;
    // Indexed by reactionKind; only 2 to 6 are used, so kind 4 gives 45.
    static const int32_t kByKind[7] = {-1, -1, 46, 47, 45, 48, 49};
    if (down) {
        // Kind 4 is left out on purpose of the test: a downed character gets 45 only if airborne,
        // with the kind forced to 4, and 51 on the ground.
        if (kind == 2 || kind == 3 || kind == 5 || kind == 6) return kByKind[kind];
        if (Airborne(c)) {
            c->reactionFlags |= 0x2;
            c->hit.reactionKind = 4;
            return 45;
        }
        return 51;
    }
    if (kind >= 2 && kind <= 6) return kByKind[kind];
    // Ordinary hits go by direction: 40, 41 for 1, 42 for 2. With action bit 0x2 set, the choice
    // is 44 for direction 2 and 43 otherwise.
    const int32_t dir = c->hit.dirKind;
    if (c->actionFlags & 0x2) return dir == 2 ? 44 : 43;
    return dir == 1 ? 41 : (dir == 2 ? 42 : 40);
}

int32_t CHR_ChooseGuardReaction(_CHR_T* c)
{
    if (!(c->moveFlags & 0x200)) return -1;
    c->statusFlags |= CHR_ST_ACTION_CHANGED;
    c->moveFlags = (c->moveFlags & ~0x201u) | 0x2u;
    return (c->moveFlags & CHR_MV_AIRBORNE) ? 22 : 21;
}

int32_t CHR_ChooseLanding(_CHR_T* c)
{
    // landAction -3 ignores the landing and leaves its flag set; -2 does the landing bookkeeping
    // but keeps the current action; -1 means the default, 13.
    if (c->landAction == -3 || !(c->moveFlags & CHR_MV_LANDED)) return -1;
    c->pos[1] = c->prevFloor.height;
    c->linkFlags &= ~0x200u;
    c->hit.bounceCount = 0;
    // A reeling character keeps its buffer because the recovery test below reads it.
    if (!(c->actionFlags & CHR_ACT_REEL)) CHR_ClearInputBuffer(c);
    c->linkFlags &= ~0x37u;
    c->moveFlags = (c->moveFlags & ~0x409u) | 0x2u;
    GCtrl* game = GCtrl::GetInstance();
    if (CHR_IsPlayer(c) && !(c->statusFlags & CHR_ST_DOWN) && c->landAction >= 0 && (c->actionFlags & CHR_ACT_REEL) &&
        !(c->reactionFlags & 0x80)) {
        // Any of the four buttons, held or buffered, turns the landing into recovery action 31; on
        // difficulty 0 no button is needed.
        const bool button = ((c->inputBuffer | c->input) & 0xF0) != 0;
        if (button || (game && game->mDifficulty == 0)) return 31;
    }
    if (c->landAction == -1) return 13;
    if (c->landAction == -2) return -1;
    return c->landAction;
}

int32_t CHR_ChooseAttack(_CHR_T* c)
{
    bool chain = false;
    // Action bits 0x800 and 0x10000 send even an attacking character down the non-attack path,
    // where it must be free, or have both 0x1 and 0x4 set, to reach the action table.
    if (!(c->actionFlags & CHR_ACT_ATTACK) || (c->actionFlags & 0x10800)) {
        if ((c->moveFlags & 0x1) || ((c->actionFlags & 0x5) == 0x5)) {
            c->moveFlags &= ~(0x800u | 0x10000u | 0x20000u);
            const int32_t id = TrySpecial(c, 2);
            if (id != -1) return id;
        } else {
            if (!(c->actionFlags & 0x10800)) {
                const int32_t id = TrySpecial(c, 5);
                if (id != -1) return id;
            }
            return -1;
        }
    } else {
        if (!(c->actionFlags & 0x180)) {
            const int32_t id = TrySpecial(c, 1);
            if (id != -1) return id;
        }
        if (CHR_SpatkReady(c, 0) && CHR_SpatkReady(c, 3)) {
            c->moveFlags |= 0x800;
            return TakeSpecial(c);
        }
        if (CHRCOMBO_HasResult(c)) {
            const int32_t id = CHRCOMBO_TakeResult(c);
            // Bit 0x10000 also blocks every chain row in CHR_MatchActTable, so when the result is
            // -1 the lookup below finds nothing. The bits stay until a pass through the free
            // branch clears them.
            c->moveFlags |= 0x30000;
            c->prevAction = -1;
            if (id != -1) {
                c->moveFlags = (c->moveFlags & ~0x1u) | 0x2u;
                return id;
            }
        }
        chain = true;
    }
    const int32_t id = CHR_MatchActTable(c, -1, chain);
    if (id != -1) {
        CHRCOMBO_Reset(c, -1);
        c->moveFlags = (c->moveFlags & ~0x1u) | 0x2u;
    }
    return id;
}

int32_t CHR_MatchActTable(_CHR_T* c, int32_t defaultId, bool chain)
{
    // The chain bit lasts only through the first frames of an action: with a step of 1 it survives
    // at times 1 and 2 and is gone at 3.
    if (WholeFrames(c->actionTime) >= 3) c->chainFlags &= ~1u;
    const uint8_t* at = static_cast<const uint8_t*>(c->pActTable.Get());
    if (!at) return defaultId;
    const uint8_t* end = CHRRESOURCE_GetImageEnd(c, at);
    if (!end) {
        QZL::Logger::Print("CHR_MatchActTable: WARNING 行動表がスクリプトの外\n");
        return defaultId;
    }
    // The scan does not stop at a match, so the last matching row wins and later rows override
    // earlier ones.
    int32_t answer = defaultId;
    int16_t answerType = -1;
    bool matched = false;
    for (;; at += sizeof(_CHRACTROW_T)) {
        int16_t type = 0;
        // The type is read alone first because the -1 terminator may sit at the end of the image
        // with less than a full row behind it.
        if (at + sizeof(type) <= end) memcpy(&type, at, sizeof(type));
        if (at + sizeof(type) <= end && type == -1) break;
        if (at + sizeof(_CHRACTROW_T) > end) {
            QZL::Logger::Print("CHR_MatchActTable: WARNING 行動表がスクリプトの外に出ている\n");
            break;
        }
        _CHRACTROW_T row;
        memcpy(&row, at, sizeof(row));
        const uint32_t in = RowInput(c, row.type);
        if (row.skillKind >= 0 && row.skillId >= 0 && SKILL_GetLevel(row.skillKind, row.skillId) <= 0) continue;
        if (chain) {
            // A chain needs the bit left by an earlier match of another type, and a type 5 match
            // clears it again, so one opener allows one follow-up.
            if (row.type != 5 || (c->moveFlags & 0x10000) || (c->actionFlags & 0x8000) || !(c->chainFlags & 1)) continue;
        } else if (c->actionFlags & 0x4) {
            if (row.type != 5 || WholeFrames(c->actionTime) >= 3) continue;
        }
        if (row.direction) {
            // With flag 0x2 the directions must match exactly. For a row wanting right (1), input
            // right+down (9) fails the exact test but passes the loose one.
            const bool ok = (row.flags & 0x2) ? (c->input & 0xF) == row.direction : (c->input & row.direction) != 0;
            if (!ok) continue;
        }
        if ((in & row.buttons) != row.buttons) continue;
        // One shared bit is enough for either mask: needFlags asks for any of its bits, denyFlags
        // rejects on any, while buttons must all be present.
        if (row.needFlags && !(c->actionFlags & row.needFlags)) continue;
        if (row.denyFlags && (c->actionFlags & row.denyFlags)) continue;
        answer = row.action;
        answerType = row.type;
        matched = true;
    }
    if (matched) {
        if (answerType == 5) c->chainFlags &= ~1u;
        else c->chainFlags |= 1u;
    }
    return answer;
}

int32_t CHR_ChooseJump(_CHR_T* c)
{
    if (c->actionFlags & 0x5A04) return -1;
    bool cancel = false;
    if (c->actionFlags & CHR_ACT_ATTACK) {
        const _ATKCTRL_T& b = c->atkCtrl;
        const _CHR_T* target = c->lastTarget.Get();
        // Jumping out of an attack needs 0x10 or 0x40 in moveFlags, the attack block's permission
        // bit, and activeTime at or past its jump-cancel frame. A last target, if there is one,
        // must be both reeling and airborne.
        if (!(c->moveFlags & 0x50) || !(b.condFlags & 0x4) || b.activeTime < static_cast<float>(b.reserved0)) return -1;
        if (target && (target->actionFlags & 0x808) != 0x808) return -1;
        if (!(c->inputBuffer & CHR_IN_B3)) return -1;
        cancel = true;
    } else if (!(c->inputPress & CHR_IN_B3)) {
        return -1;
    }
    const bool grounded = !(c->moveFlags & CHR_MV_AIRBORNE);
    // Down plus jump drops through a raised floor. The stored dropHeight also keeps CHR_ChooseMove
    // from choosing a walk or stand until it returns to zero.
    if ((c->input & CHR_IN_DOWN) && !(c->actionFlags & 0xC) && grounded && c->floor.height > kEps) {
        c->dropHeight = c->floor.height;
        c->moveFlags |= 0x1;
        c->motion.vAccel = -0.0098f;
        return 12;
    }
    if (cancel) c->moveFlags |= 0x1000;
    if (grounded && !(c->actionFlags & 0xC)) {
        c->moveFlags |= 0x1;
        return 10;
    }
    if (c->statusFlags & 0x800) return -1;
    // Bit 0x400 marks the air jump as spent; landing or a grounded move choice clears it. The
    // slow-fall ability or CHR_LNK_FIXED waives the limit.
    if ((c->moveFlags & 0x400) && !CHR_TestStatusAbility(c, CHR_ABL_SLOWFALL) && !(c->linkFlags & CHR_LNK_FIXED)) {
        return -1;
    }
    c->moveFlags |= 0x401;
    return 11;
}

int32_t CHR_ChooseMove(_CHR_T* c)
{
    const int32_t jump = CHR_ChooseJump(c);
    if (jump >= 0) return jump;
    if (c->dropHeight > kEps || (c->actionFlags & 0x10) ||
        ((c->moveFlags & CHR_MV_AIRBORNE) && !(c->linkFlags & CHR_LNK_FIXED)) ||
        (!(c->moveFlags & 0x1) && Busy(c))) {
        return -1;
    }
    c->moveFlags &= ~0x400u;
    // Right gives yaw 90 and left -90, with or without up or down. Left and right together (3)
    // count as no direction and give action 0, or -1 when control bit 0x20 is set.
    switch (c->input & 0xF) {
    case 1:
    case 5:
    case 9: c->rot[1] = 90.0f; return 1;
    case 2:
    case 6:
    case 10: c->rot[1] = -90.0f; return 1;
    default: return (c->controlFlags & 0x20) ? -1 : 0;
    }
}

int32_t CHR_ChooseBurst(_CHR_T* c)
{
    const uint32_t a = c->actionFlags;
    // Passes guard stun, or a reel without CHR_ACT_PUSHLAYER.
    if (!(a & 0x200) && !((a & 0x800) && !(a & 0x1000))) return -1;
    return TrySpecial(c, 4);
}

int32_t CHR_LaunchSkill(_CHR_T* c)
{
    if (c->skillId >= 0) {
        TSK_BroadcastInt(0x20000, static_cast<uint32_t>(c->skillId), c->slot, c->skillSlot, 0, 0);
        // Cleared right after the broadcast so that each request goes out once.
        c->skillId = -1;
        c->skillSlot = 0;
    }
    return -1;
}

void CHR_PlayDamageVoice(_CHR_T* c)
{
    if (c->statusFlags & CHR_ST_DOWN_STARTED) return;
    const _CHRVOICETABLE_T* v = c->pVoiceTable.Get();
    if (!v) return;
    const int32_t level = c->hit.damageLevel;
    // Levels of 2 and above share row 2; row 3 is the knock-out voice, which CHR_ChooseReaction
    // plays itself.
    const int row = level <= 0 ? 0 : (level == 1 ? 1 : 2);
    CHR_PlayVoice(c, v->voice[row][NUM_RandInt(0, 2)], 3);
}

bool CHR_ApplyActionChange(_CHR_T* c)
{
    // This kind of request waits until the character is free and not airborne, while
    // CHR_ST_REQ_NOW below takes effect at once. Asking for the running action keeps prevAction
    // but still restarts it.
    if ((c->statusFlags & CHR_ST_REQ_ALLOWED) && (c->moveFlags & 0x1) && !(c->moveFlags & 0x6)) {
        c->statusFlags &= ~CHR_ST_REQ_ALLOWED;
        if (c->reqAction != c->action) {
            c->prevAction = c->action;
            c->action = c->reqAction;
        }
        c->statusFlags |= CHR_ST_ACTION_CHANGED;
    }
    if (c->statusFlags & CHR_ST_REQ_NOW) {
        c->prevAction = c->action;
        c->action = c->reqAction;
        c->statusFlags = (c->statusFlags & ~(CHR_ST_REQ_NOW | CHR_ST_REQ_ALLOWED)) | CHR_ST_ACTION_CHANGED;
    }
    if (!(c->statusFlags & CHR_ST_ACTION_CHANGED)) return false;
    c->moveFlags &= ~0x50u;
    // Only control bits 0x1, 0x2, 0x10 and those from 0x100000 up survive; the new action must set
    // any others again.
    c->controlFlags &= 0x13u | 0xFFF00000u;
    c->actionTime = 0.0f;
    c->linkFlags &= ~0x39C0u;
    c->hit.armourTimer = 0.0f;
    c->hit.armourBlockTimer = 0.0f;
    c->statusFlags &= ~CHR_ST_ACTION_CHANGED;
    c->headYawOverride = 0.0f;
    memset(c->actionWork, 0, sizeof(c->actionWork));
    memset(c->rotVel, 0, sizeof(c->rotVel));
    ATKCTRL_Reset(&c->atkCtrl);
    // Actions 80 to 199 keep the combo tracking running across the change.
    if (c->action < 80 || c->action > 199) CHRCOMBO_Reset(c, -1);
    // 999 means no turn is waiting. A pending -90 becomes the facing here and reaches turnYaw
    // below.
    if (std::fabs(c->pendingYaw) < 360.0f) {
        c->rot[1] = c->pendingYaw;
        c->pendingYaw = 999.0f;
    }
    // Comes after the pending turn, so the fixed origin and yaw of 90 override it; turnYaw is
    // copied last to match whichever facing won.
    if (c->statusFlags & 0x10000) {
        memset(c->pos, 0, sizeof(c->pos));
        c->rot[0] = 0.0f;
        c->rot[1] = 90.0f;
        c->rot[2] = 0.0f;
    }
    c->turnYaw = c->rot[1];
    if (CHR_IsPlayer(c)) CountChoice(c->action);
    return true;
}
