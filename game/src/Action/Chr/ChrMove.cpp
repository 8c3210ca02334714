// Per-frame driving of the characters (move and post tasks, think and move steps, input,
// reset, automatic target), movement components and body shapes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/ChrAction.h"
#include "Action/ChrDamage.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrCombo.h"
#include "Action/Chr/ChrFacial.h"
#include "Action/Chr/ChrModel.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Chr/ChrSpatk.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Stage/Stage.h"
#include "Action/Stage/StageObject.h"
#include "Action/Stage/StageWater.h"
#include "CommonData/Achievement.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Debug/DBGMenu.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "IO/QZLPad.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

constexpr float kEps = 0.0001f;
constexpr float kRad2Deg = 57.2958f;

// A missing pad manager, a negative number or a number past the connected devices reads as no
// button held.
uint32_t ReadPad(int32_t padNo)
{
    QZL::Pad* pad = QZL::Pad::GetInstance();
    if (!pad || padNo < 0 || static_cast<size_t>(padNo) >= pad->GetDeviceCount()) {
        return 0;
    }
    return pad->GetPad(padNo)->buttons.hold;  // word 14 of the pad record
}
// Replaceable through CHR_SetPadReader and used only for player characters; a null argument there
// brings back ReadPad, so this pointer is never null.
CHR_PADREADER s_padReader = ReadPad;

ActionCtrl* Action()
{
    return ActionCtrl::GetInstance();
}
// Answers 0 without an action controller, so the tests for state 4 fail and input and skills stay
// off.
int ActionState()
{
    ActionCtrl* a = Action();
    return a ? a->mState : 0;
}

// Visits the groups in ascending order, pooled characters included, so callbacks test Pooled
// themselves. The next pointer is read before the callback runs, which lets the callback unlink
// the character it was given.
template <typename F>
void ForAll(F f)
{
    for (int g = 0; g < CHR_GROUP_NUM; ++g) {
        for (_CHR_T* c = CHR_GetGroupTop(g); c;) {
            _CHR_T* next = CHR_GetNext(c);
            f(c);
            c = next;
        }
    }
}

bool Pooled(const _CHR_T* c)
{
    return (c->statusFlags & CHR_ST_POOLED) != 0;
}

// The floor under a point (the stage's floor query). Without a stage the floor is at height 0
// everywhere.
void QueryFloor(const float* at, _CHRFLOOR_T* out, float* slope, int32_t* id, int32_t* attr)
{
    _STAGE_FLOOR_T floor;
    const D3DXVECTOR3 point(at[0], at[1], at[2]);
    if (!STAGE_QueryFloor(&floor, &point, nullptr)) {
        // The id -1 is what makes FloorPiece answer null for this default floor.
        floor = {-1, 0, 0.0f, 0.0f};
    }
    out->mapId = floor.id;
    out->height = floor.height;
    out->surface = floor.surface;
    *slope = floor.angle;
    *id = floor.id;
    *attr = floor.surface;
}

// The stage obstacle a floor id names, or null (the ground, or no stage).
const _STGOBSTACLE_T* FloorPiece(int32_t id)
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return (stage && id >= 0 && id < STAGE_OBSTACLE_NUM) ? &stage->obstacle[id] : nullptr;
}

float Length3(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

void CHR_SetPadReader(CHR_PADREADER reader)
{
    s_padReader = reader ? reader : ReadPad;
}

// ---- Tasks ----

int32_t CHR_MoveTask(TSK_T*, uint32_t message)
{
    if (message != 0) {
        return 0;
    }
    ActionCtrl* action = Action();
    // The work is split into passes so that the time scale and raw input of the whole cast are
    // settled for this frame before any combo or special attack code runs. Pooled characters still
    // get their time advanced.
    ForAll([action](_CHR_T* c) {
        c->timeScale = action ? action->GetChrDeltaTime(c) : 1.0f;
        c->localTime += c->timeScale;
    });
    ForAll([](_CHR_T* c) {
        if (!Pooled(c)) CHR_ReadInput(c);
    });
    ForAll([](_CHR_T* c) {
        if (Pooled(c)) return;
        CHR_UpdateInput(c);
        CHRCOMBO_Exec(c);
        CHRSPATK_Exec(c);
    });
    return 0;
}

// Works through the cast in stages: hits, then catches, then partners, then models and landing,
// and last the pushing apart and the stage limits. A stage finishes for the whole cast before the
// next begins, so catches see the results of all hit checks. The last two stages move characters
// after their models were updated, and rebuild the world matrix themselves when they do.
int32_t CHR_PostTask(TSK_T*, uint32_t message)
{
    if (message != 0) {
        return 0;
    }
    ForAll([](_CHR_T* c) {
        if (Pooled(c)) return;
        CHR_UpdateAirFlag(c);
        // A character whose time stands still makes no attack progress and checks no hits, though
        // its air flag is still refreshed and it can still be drawn below.
        if (c->timeScale > kEps) {
            ATKCTRL_Update(&c->atkCtrl, c->timeScale);
            ATKCTRL_UpdatePos(&c->atkCtrl);
            CHR_CheckHits(c);
        }
    });
    ForAll([](_CHR_T* c) {
        if (!Pooled(c)) CHR_UpdateCatch(c);
    });
    ForAll([](_CHR_T* c) { CHR_CheckPartner(c); });
    ForAll([](_CHR_T* c) {
        if (Pooled(c)) return;
        if (c->timeScale > kEps) {
            // The model comes first because CHR_UpdateLanding reads the toe bones, which must show
            // this frame's pose and position.
            CHR_UpdateModel(c);
            CHR_UpdateLanding(c);
            CHR_SyncAttackPoints(c);
            CHR_UpdateSounds(c);
        }
        if (ActionState() != 1 && CHR_IsModelDrawn(c)) {
            CHR_RegisterDraw(c);
        }
    });
    CHRBODY_PushAll();
    ForAll([](_CHR_T* c) { CHRBODY_ClampToStage(c, true); });
    return 0;
}

// ---- Input ----

uint32_t CHR_MapPadInput(int32_t, uint32_t pad)
{
    uint32_t in = 0;
    if (pad & QZL::Pad::LSTICK_RIGHT) in |= CHR_IN_RIGHT;
    if (pad & QZL::Pad::LSTICK_LEFT) in |= CHR_IN_LEFT;
    if (pad & QZL::Pad::LSTICK_UP) in |= CHR_IN_UP;
    if (pad & QZL::Pad::LSTICK_DOWN) in |= CHR_IN_DOWN;
    const uint32_t* keys = GAMEINFO_GetExtraKeyAssign();
    if (keys) {
        // Entries 1 to 4 of the key table map to four consecutive bits from CHR_IN_B1 up; entry 0
        // is not read here. An entry may hold several pad bits, and one of them is enough. Without
        // a table only the stick directions come through.
        for (int i = 0; i < 4; ++i) {
            if (pad & keys[1 + i]) in |= CHR_IN_B1 << i;
        }
    }
    return in;
}

void CHR_ReadInput(_CHR_T* chr)
{
    // The source is read even outside state 4, and the word is then thrown away. CPU words skip
    // the pad mapping below, so they must already use the CHR_IN_ bits.
    const uint32_t word = CHR_IsPlayer(chr) ? s_padReader(chr->padNo) : CHR_TakeCpuInput(chr);
    chr->prevRawInput = chr->lastRaw;
    chr->rawInput = word;
    if (ActionState() != 4) {
        chr->rawInput = 0;
    }
    if (CHR_IsPlayer(chr)) {
        chr->rawInput = CHR_MapPadInput(chr->padNo, chr->rawInput);
    }
}

void CHR_UpdateInput(_CHR_T* chr)
{
    // The debug menu, while open, takes the pad: every character's input stands still.
    if (DBGMENU_IsOpen()) {
        return;
    }
    chr->prevInput = chr->input;
    chr->input = chr->rawInput;
    // Saved before the masks below are applied; CHR_ReadInput copies it to prevRawInput for the
    // next comparison.
    chr->lastRaw = chr->rawInput;
    if (chr->controlFlags & CHR_CTL_NO_DIR) chr->input &= ~0xFu;
    if (chr->controlFlags & CHR_CTL_NO_BUTTON) chr->input &= ~0xF0u;
    // Compares with the unmasked previous word, so a button held while CHR_CTL_NO_BUTTON is set
    // does not count as a new press when the flag goes away. Example: previous 0x11 and input 0x30
    // give change 0x21, press 0x20 and release 0x01.
    chr->inputChange = chr->prevRawInput ^ chr->input;
    chr->inputPress = chr->inputRepeat = chr->inputChange & chr->input;
    chr->inputRelease = chr->inputChange & chr->prevRawInput;
    for (int k = 0; k < 32; ++k) {
        const uint32_t bit = 1u << k;
        if (chr->input & bit) {
            uint8_t n = static_cast<uint8_t>(chr->holdCount[k] + 1);
            // The count stops at 254 so the byte cannot wrap to 0 and restart the delay. Repeats
            // fire on the press itself, then at counts 16, 18, 20 and so on; once the count rests
            // at 254, which is even, they fire every frame.
            if (n == 255) n = 254;
            chr->holdCount[k] = n;
            if (n > 15 && (n & 1) == 0) chr->inputRepeat |= bit;
        } else {
            chr->holdCount[k] = 0;
        }
        // A press stays in the buffer for its own frame and the next three; when its age reaches 4
        // the bit is dropped. This lets a button pressed slightly early still count. The age stops
        // at 255.
        if (chr->inputPress & bit) {
            chr->inputBuffer |= bit;
            chr->pressAge[k] = 0;
        } else {
            if (chr->pressAge[k] < 255) ++chr->pressAge[k];
            if ((chr->inputBuffer & bit) && chr->pressAge[k] >= 4) chr->inputBuffer &= ~bit;
        }
    }
}

// Also drops the picked skill: skillId -1 is what allows CHR_PickSkill to choose again.
void CHR_ClearInputBuffer(_CHR_T* chr)
{
    memset(chr->pressAge, 0, sizeof(chr->pressAge));
    chr->inputBuffer = 0;
    chr->skillId = -1;
    chr->skillSlot = 0;
}

void CHR_ClearInput(_CHR_T* chr)
{
    // Zeroes one run of memory from prevInput to the end of pressAge. It relies on the order of
    // the fields in the character struct, and a field added between them is cleared as well.
    uint8_t* from = reinterpret_cast<uint8_t*>(&chr->prevInput);
    uint8_t* to = reinterpret_cast<uint8_t*>(chr->pressAge) + sizeof(chr->pressAge);
    memset(from, 0, static_cast<size_t>(to - from));
}

void CHR_PickSkill(_CHR_T* chr)
{
    // A skill id of 0 or more means an earlier pick is still waiting, and it is not replaced.
    // Otherwise a fresh press of B2 is needed, in state 4, with no blocking flag set.
    if (chr->skillId >= 0 || ActionState() != 4 || (chr->statusFlags & CHR_ST_DOWN) ||
        (chr->actionFlags & 0x1D800) || (chr->moveFlags & CHR_MV_HIT) || (chr->controlFlags & CHR_CTL_NO_SKILL) ||
        !(chr->inputPress & CHR_IN_B2)) {
        return;
    }
    // The order of the tests decides mixed directions: down beats up, and up beats sideways. Slot
    // 0, with no direction held, reads the special slot; slots 1 to 3 read reserve entries 0 to 2.
    int slot = 0;
    if (chr->input & CHR_IN_DOWN) {
        slot = 3;
    } else if (chr->input & CHR_IN_UP) {
        slot = 1;
    } else if (chr->input & (CHR_IN_RIGHT | CHR_IN_LEFT)) {
        slot = 2;
    }
    chr->skillSlot = slot;
    const _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    chr->skillId = slot == 0 ? save->specialSlot : save->reserveSlots[slot - 1];
}

// ---- Think and move ----

void CHR_Think(_CHR_T* chr)
{
    // Comes before the time scale test, so a skill press is still picked up while the character's
    // time stands still.
    CHR_PickSkill(chr);
    if (chr->timeScale < kEps) {
        return;
    }
    // The delta must be taken before prevPos is overwritten. CHRBODY_PushPair also sets prevPos to
    // the pushed position, so movement up to a push does not show in this delta.
    for (int i = 0; i < 3; ++i) {
        chr->moveDelta[i] = chr->pos[i] - chr->prevPos[i];
        chr->prevPos[i] = chr->pos[i];
    }
    CHR_UpdateHitTimers(chr);
    CHR_UpdateCpuTimers(chr);
    CHR_UpdateStatusEffects(chr);
    CHRSTATUS_Update(chr);
    CHR_UpdateTarget(chr);
    CHRFACIAL_UpdateBlink(chr);
    // Chosen after the timers, status effects and target are brought up to date, so the choice
    // rests on this frame's values. The answer -1 keeps the current action.
    const int32_t next = CHR_ChooseAction(chr);
    if (next == -1) {
        return;
    }
    // Choosing the action already running does not restart it unless CHR_ACT_CHOICE_REPEAT is set;
    // in that case prevAction becomes the same action.
    if (next != chr->action || (chr->actionFlags & CHR_ACT_CHOICE_REPEAT)) {
        chr->statusFlags |= CHR_ST_ACTION_CHANGED;
        chr->prevAction = chr->action;
        chr->action = next;
    }
}

// Adds up the speed components, moves the character, then works out what it stands on and whether
// it is in the air. The floor tests need the clamped new position, and the air tests need the new
// floor, so the steps cannot be swapped.
void CHR_Move(_CHR_T* chr)
{
    // "Left the ground" holds for the frame it happened in only.
    chr->moveFlags &= ~CHR_MV_LEFT_GROUND;
    float saved[3];
    memcpy(saved, chr->pos, sizeof(saved));
    // The components add unscaled per-frame steps here, and the time scale is applied once to the
    // sum below. They must not scale their step themselves, though they do scale the change of
    // their own speed.
    float d[3] = {0.0f, 0.0f, 0.0f};
    CHR_AddRun(d, chr);
    CHR_AddSideStep(d, chr);
    CHR_AddVertical(d, chr);
    CHR_AddSway(chr, d);
    CHR_AddKnockBack(d, chr);
    CHR_AddAirSlide(chr, d);
    CHR_AddLandingSlide(d, chr);
    const float ts = chr->timeScale;
    for (int i = 0; i < 3; ++i) {
        d[i] *= ts;
        chr->rot[i] += chr->rotVel[i] * ts;
        chr->pos[i] += d[i];
    }
    const float len = Length3(d);
    if (CHR_IsPlayer(chr)) {
        if (_STATISTICS_T* stats = SYSTEMDATA_GetStatistics()) {
            // Counts the length of the intended step, measured before the stage limits and the
            // ledge rule can shorten or undo it.
            stats->distanceMoved += len;
            if (stats->distanceMoved >= 42195.0f) ACHIEVEMENT_Unlock(31);
        }
    }
    // Clamped before the floor query so the floor is looked up inside the stage. The false leaves
    // the world matrix alone; CHR_UpdateModel rebuilds it later.
    CHRBODY_ClampToStage(chr, false);

    // The air and landing tests compare against this older floor during air actions and after a
    // landing.
    chr->prevFloor = chr->floor;
    const int32_t oldId = chr->floorId;
    _CHRFLOOR_T floor;
    float slope;
    int32_t id;
    int32_t attr;
    const bool dropping = std::fabs(chr->dropHeight) > kEps;
    // The query normally starts 0.1 above the feet, so a floor slightly higher than the feet is
    // still found under the point. While dropping through a floor it starts at the feet
    // themselves.
    float at[3] = {chr->pos[0], dropping ? chr->pos[1] : chr->pos[1] + 0.1f, chr->pos[2]};
    QueryFloor(at, &floor, &slope, &id, &attr);
    // With this flag a grounded character cannot step on to a lower floor, by however little: the
    // whole position goes back to the start of the move, height included, and the old floor record
    // stays.
    if ((chr->controlFlags & CHR_CTL_KEEP_LEDGE) && !(chr->actionFlags & CHR_ACT_AIR) &&
        chr->floor.height > floor.height) {
        memcpy(chr->pos, saved, sizeof(saved));
    } else {
        chr->floor = floor;
    }
    chr->floorSlope = slope;
    chr->floorId = id;
    chr->floorAttr = attr;
    const bool sameFloor = oldId == chr->floorId;
    // Carries a standing character with a moving obstacle by setting its height to the floor. It
    // needs the same floor id as last frame, so stepping on to a moving piece does not snap in the
    // first frame.
    if (!(chr->moveFlags & CHR_MV_AIRBORNE) && !(chr->actionFlags & CHR_ACT_AIR) &&
        STAGE_IsObstacleMoving(chr->floorId) && sameFloor) {
        chr->pos[1] = chr->floor.height;
    }
    // Looks again from just below the floor found above, which skips that floor and takes the
    // height of the next one down. The drop ends once the feet are more than 0.1 under the height
    // it began at: from 2.0 it ends below 1.9. A dropHeight of 0 means no drop.
    if (dropping) {
        const float below[3] = {chr->pos[0], chr->floor.height - 0.05f, chr->pos[2]};
        QueryFloor(below, &floor, &slope, &id, &attr);
        chr->floor.height = floor.height;
        if (chr->pos[1] < chr->dropHeight - 0.1f) chr->dropHeight = 0.0f;
    }
    // More than 0.1 above the floor counts as airborne, and the left-ground bit is set only on the
    // change from standing. Someone who walked off an edge has no vertical acceleration yet, so a
    // default pull is supplied; without it they would hang in the air.
    if (!(chr->controlFlags & CHR_CTL_NO_AIRTEST) && !(chr->linkFlags & CHR_LNK_FIXED) &&
        chr->pos[1] - chr->floor.height > 0.1f) {
        if (!(chr->moveFlags & CHR_MV_AIRBORNE)) chr->moveFlags |= CHR_MV_LEFT_GROUND;
        chr->moveFlags |= CHR_MV_AIRBORNE;
        if (std::fabs(chr->motion.vAccel) < kEps) chr->motion.vAccel = -0.0098f;
    }
    if (sameFloor && !(chr->moveFlags & CHR_MV_AIRBORNE) &&
        std::fabs(chr->motion.vSpeed) + std::fabs(chr->motion.vAccel) < kEps && FloorPiece(chr->floorId)) {
        const D3DXVECTOR3 at3(chr->pos[0], chr->pos[1], chr->pos[2]);
        STAGE_PushObstacle(chr->floorId, &at3);
    }
    if (chr->moveFlags & CHR_MV_AIRBORNE) {
        // Sinking below the position of the last think step marks the fall. If CHR_SetJumpArc
        // prepared a second gravity, it takes over here at the top of the arc; clearing the flag
        // makes the switch happen once per jump.
        if (!(chr->linkFlags & CHR_LNK_FIXED) && chr->pos[1] < chr->prevPos[1]) {
            chr->moveFlags |= CHR_MV_FALLING;
            if (chr->linkFlags & CHR_LNK_GRAVITY2) {
                chr->motion.vAccel = chr->jump.gravity2;
                chr->linkFlags &= ~CHR_LNK_GRAVITY2;
            }
        } else {
            chr->moveFlags &= ~CHR_MV_FALLING;
        }
    }
    _CHRMOTION_T& m = chr->motion;
    if (chr->linkFlags & CHR_LNK_SWAY) {
        // The sway value runs back and forth between about -0.006 and 0.006, turning whenever it
        // passes a limit. At time scale 1 one crossing takes about 110 frames (0.012 / 0.00011). A
        // speed of zero is started downward. CHR_AddSway adds the value to the vertical step.
        if (std::fabs(m.swaySpeed) <= 0.00000011920929f) m.swaySpeed = -0.00011f;
        if (m.swayValue > 0.006f) m.swaySpeed = -0.00011f;
        if (m.swayValue < -0.006f) m.swaySpeed = 0.00011f;
    } else {
        m.swayValue = 0.0f;
        m.swaySpeed = 0.0f;
    }
    if (!(chr->controlFlags & CHR_CTL_NO_WAVE) && chr->timeScale >= kEps && len >= kEps && STAGE_GetCurrent()) {
        const D3DXVECTOR3 at3(chr->pos[0], chr->pos[1], chr->pos[2]);
        STGWATER_AddWave(&at3, chr->timeScale * 0.02f);
    }
}

// ---- Reset ----

void CHR_Init(_CHR_T* chr)
{
    chr->localTime = 0.0f;
    // Clears only the request and down bits; the other status bits survive, and the pool bit is
    // the business of CHR_ResetAll.
    chr->statusFlags &= ~(CHR_ST_REQ_NOW | CHR_ST_REQ_ALLOWED | CHR_ST_DOWN | CHR_ST_DOWN_STARTED);
    chr->statusFlags |= CHR_ST_ACTION_CHANGED;
    chr->actionFlags = chr->moveFlags = chr->controlFlags = chr->reactionFlags = 0;
    chr->linkFlags = chr->sideFlags = chr->userFlags = 0;
    chr->chainFlags = 0;
    chr->reserved0 = 0;
    CHR_ClearInputBuffer(chr);
    memset(chr->pos, 0, sizeof(chr->pos));
    memset(chr->prevPos, 0, sizeof(chr->prevPos));
    memset(chr->moveDelta, 0, sizeof(chr->moveDelta));
    memset(&chr->floor, 0, sizeof(chr->floor));
    memset(&chr->prevFloor, 0, sizeof(chr->prevFloor));
    memset(chr->rot, 0, sizeof(chr->rot));
    memset(chr->rotVel, 0, sizeof(chr->rotVel));
    memset(chr->headLook, 0, sizeof(chr->headLook));
    chr->headYawOverride = 0.0f;
    chr->floorId = -1;
    chr->floorAttr = 0;
    chr->floorSlope = 0.0f;
    // A yaw of 90 points along +x, which CHR_GetFacingSide answers as side 1.
    chr->rot[1] = 90.0f;
    chr->turnYaw = 90.0f;
    chr->pendingYaw = 999.0f;
    chr->action = chr->prevAction = chr->reqAction = chr->landAction = 0;
    chr->dropHeight = 0.0f;
    // The sway pair is carried over the wipe of the motion block, so a hovering character keeps
    // its phase through a reset.
    const float swayValue = chr->motion.swayValue;
    const float swaySpeed = chr->motion.swaySpeed;
    memset(&chr->motion, 0, sizeof(chr->motion));
    chr->motion.swayValue = swayValue;
    chr->motion.swaySpeed = swaySpeed;
    // Zeroes the stretch of fields from actionTime through timeStopMode in one go. This depends on
    // their order in the struct, and a field inserted between them is reset too.
    uint8_t* from = reinterpret_cast<uint8_t*>(&chr->actionTime);
    uint8_t* to = reinterpret_cast<uint8_t*>(&chr->timeStopMode) + sizeof(chr->timeStopMode);
    memset(from, 0, static_cast<size_t>(to - from));
    chr->grabAction = -1;
    chr->grabbedAction = -1;
    ATKCTRL_Reset(&chr->atkCtrl);
    memset(&chr->hit, 0, sizeof(chr->hit));
    chr->hit.reactionYaw = 90.0f;
    memset(&chr->levelUp, 0, sizeof(chr->levelUp));
    chr->cpuInput = 0;
    memset(&chr->targetInfo, 0, sizeof(chr->targetInfo));
    memset(&chr->victimInfo, 0, sizeof(chr->victimInfo));
    chr->lastTarget = nullptr;
    chr->attacker = nullptr;
    chr->partner = nullptr;
    chr->targetObj = nullptr;
    CHRCOMBO_Reset(chr, -1);
    CHRSPATK_Reset(chr, -2);
    CHRSTATUS_Init(chr);
    CHR_InitStatusEffects(chr);
    CHR_ResetSounds(chr);
    CHR_ClearCpuInput(chr);
    CHRFACIAL_Reset(chr);
    TSK_BroadcastInt(0x10000, 0, chr->slot, 0, 0, 0);
    if (chr->pAnmCtrl) {
        chr->pAnmCtrl->SetBlend(false, 0.0f);
        chr->pAnmCtrl->Play(0, true, true, 0.0f);
    }
    // Runs last so the matrix and pose match the position and motion just reset; it does nothing
    // without a model.
    CHR_UpdateModel(chr);
}

void CHR_ResetAll()
{
    ForAll([](_CHR_T* c) {
        CHR_Init(c);
        // Set after CHR_Init, so the characters other than players end in the pool with their
        // state already cleared.
        if (!CHR_IsPlayer(c)) c->statusFlags |= CHR_ST_POOLED;
    });
}

void CHR_EndPlayerRevenge()
{
    for (_CHR_T* c = CHR_GetGroupTop(0); c; c = CHR_GetNext(c)) {
        CHR_RemoveStatusEffect(c, CHRSE_KEY_REVENGE);
    }
}

// ---- Automatic target ----

void CHR_SetRelation(_CHR_T* chr, const _CHR_T* other, const float* point, _CHRRELATION_T* rel, bool side)
{
    // With a null point only the character pointer changes; distances, angles and direction keep
    // their earlier values.
    rel->chr = const_cast<_CHR_T*>(other);
    if (!point) {
        return;
    }
    float dir[3] = {point[0] - chr->pos[0], point[1] - chr->pos[1], point[2] - chr->pos[2]};
    rel->dist = Length3(dir);
    rel->distXZ = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
    rel->dy = dir[1];
    rel->absDy = std::fabs(dir[1]);
    // Straight above or below there is no horizontal direction, so the last angle is kept.
    if (std::fabs(dir[0]) + std::fabs(dir[2]) >= kEps) {
        rel->angleH = std::atan2(dir[0], dir[2]) * kRad2Deg;
    }
    if (std::fabs(dir[0]) + std::fabs(dir[1]) >= kEps) {
        const float a = std::atan2(dir[0], dir[1]) * kRad2Deg;
        // Measured from the way the character faces, with 0 straight ahead and negative values
        // upward, the same for both sides. Facing +x, a target one right and one up has a = 45,
        // giving -45; facing -x, one left and one up has a = -45, giving -45 again.
        float v = CHR_GetFacingSide(chr) ? a - 90.0f : -(a + 90.0f);
        while (v > 180.0f) v -= 360.0f;
        while (v < -180.0f) v += 360.0f;
        rel->angleV = v;
    }
    // At the same spot the division below would be by almost zero, so the direction is set to
    // straight up.
    if (rel->dist < 0.00001f) {
        rel->dir[0] = 0.0f;
        rel->dir[1] = 1.0f;
        rel->dir[2] = 0.0f;
    } else {
        for (int i = 0; i < 3; ++i) rel->dir[i] = dir[i] / rel->dist;
    }
    // Bit 0x2 means the point lies toward +x and 0x1 toward -x; at equal x neither is set. Only
    // the main target asks for this, so the victim's update does not disturb the bits.
    if (side) {
        chr->sideFlags &= ~0x3u;
        if (point[0] > chr->pos[0]) chr->sideFlags |= 0x2;
        if (point[0] < chr->pos[0]) chr->sideFlags |= 0x1;
    }
}

// Chooses whom to face in stages: the nearest opponent ahead, then the nearest behind, then a
// fallback without a distance limit. Characters other than players may turn to a stage object
// instead. The result goes to targetInfo and targetObj, and the victim's relation is refreshed at
// the end.
void CHR_UpdateTarget(_CHR_T* chr)
{
    _CHR_T* target = nullptr;
    float best = 100.0f;
    const bool facingPlus = CHR_GetFacingSide(chr) != 0;
    // The second pass runs only if the first found nobody, so an opponent ahead at distance 20
    // wins over one behind at distance 2. Both passes accept only distances under 100.
    for (int pass = 0; pass < 2 && !target; ++pass) {
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            if (g == chr->group) continue;
            for (_CHR_T* c = CHR_GetGroupTop(g); c; c = CHR_GetNext(c)) {
                if (c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) continue;
                const bool ahead = facingPlus ? c->pos[0] >= chr->pos[0] : c->pos[0] <= chr->pos[0];
                if (ahead != (pass == 0)) continue;
                const float d[3] = {c->pos[0] - chr->pos[0], c->pos[1] - chr->pos[1], c->pos[2] - chr->pos[2]};
                const float dist = Length3(d);
                if (dist < best) {
                    best = dist;
                    target = c;
                }
            }
        }
    }
    if (!target) {
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            if (g == chr->group) continue;
            for (_CHR_T* c = CHR_GetGroupTop(g); c; c = CHR_GetNext(c)) {
                // There is no break, so the last match in group order wins. Unlike the search
                // above, this one also accepts characters that are down.
                if (!Pooled(c) && ((c->statusFlags & CHR_ST_FOCUS) || CHR_IsPlayer(c))) target = c;
            }
        }
    }
    chr->targetObj = nullptr;
    const float* point = target ? target->pos : nullptr;
    float objectPoint[3];
    float targetDistance = 0.0f;
    if (target) {
        const float d[3] = {target->pos[0] - chr->pos[0], target->pos[1] - chr->pos[1], target->pos[2] - chr->pos[2]};
        targetDistance = Length3(d);
    }
    // Without a target within 3.0, the nearest stage object replaces the character target if there
    // is one. The target pointer is nulled then, so targetInfo.chr and targetObj are not both set.
    if (!CHR_IsPlayer(chr) && (!target || targetDistance > 3.0f)) {
        const D3DXVECTOR3 at(chr->pos[0], chr->pos[1], chr->pos[2]);
        if (_STGOBJ_T* object = STGOBJ_FindNearest(&at)) {
            target = nullptr;
            chr->targetObj = object;
            objectPoint[0] = object->mtx._41;
            objectPoint[1] = object->mtx._42;
            objectPoint[2] = object->mtx._43;
            point = objectPoint;
        }
    }
    CHR_SetRelation(chr, target, point, &chr->targetInfo, true);
    _CHR_T* victim = chr->victimInfo.chr.Get();
    // A victim that went back to the pool is forgotten here; its position no longer describes
    // anyone in play.
    if (victim && Pooled(victim)) {
        chr->victimInfo.chr = nullptr;
    } else if (victim) {
        CHR_SetRelation(chr, victim, victim->pos, &chr->victimInfo, false);
    }
}

// ---- Movement ----

void CHR_DecaySpeed(float* speed, float* decel, float timeScale)
{
    const float before = *speed;
    *speed += *decel * timeScale;
    // Stops exactly at zero when the speed changes sign, so slowing down never turns into moving
    // backward. With speed 0.1 and decel -0.03 it goes 0.07, 0.04, 0.01, then -0.02 is replaced by
    // 0 and the decel is cleared as well.
    if ((before > 0.0f && *speed <= 0.0f) || (before <= 0.0f && *speed >= 0.0f)) {
        *speed = 0.0f;
        *decel = 0.0f;
    }
}

void CHR_StepAlong(_CHR_T* chr, float* d, float length, float yaw)
{
    // On a slope the character turns about an up axis tilted by the floor angle, and the third
    // matrix row is where its forward z axis ends up. That row lies in the slope's plane, so the
    // step follows the floor at full length. In the air or on level ground the plain sine and
    // cosine are used.
    if (!(chr->moveFlags & CHR_MV_AIRBORNE) && std::fabs(chr->floorSlope) >= kEps) {
        const D3DXVECTOR3 axis(NUM_Sin(chr->floorSlope), NUM_Cos(chr->floorSlope), 0.0f);
        D3DXMATRIX m;
        MTX_RotationAxis(&m, &axis, yaw);
        d[0] += length * m._31;
        d[1] += length * m._32;
        d[2] += length * m._33;
        return;
    }
    d[0] += length * NUM_Sin(yaw);
    d[2] += length * NUM_Cos(yaw);
}

namespace {
// Adds the present speed first and decays it afterwards, so a newly set speed acts in full for one
// frame. The step is left unscaled for CHR_Move; only the decay uses the time scale.
void SpeedComponent(_CHR_T* chr, float* d, float* speed, float* decel, float yaw)
{
    if (std::fabs(*speed) < kEps && std::fabs(*decel) < kEps) {
        return;
    }
    CHR_StepAlong(chr, d, *speed, yaw);
    CHR_DecaySpeed(speed, decel, chr->timeScale);
}
}  // namespace

void CHR_AddRun(float* d, _CHR_T* chr)
{
    SpeedComponent(chr, d, &chr->motion.runSpeed, &chr->motion.runDecel, chr->rot[1]);
}

void CHR_AddSideStep(float* d, _CHR_T* chr)
{
    SpeedComponent(chr, d, &chr->motion.sideSpeed, &chr->motion.sideDecel, chr->rot[1] + 90.0f);
}

void CHR_AddKnockBack(float* d, _CHR_T* chr)
{
    SpeedComponent(chr, d, &chr->motion.knockSpeed, &chr->motion.knockDecel, chr->rot[1]);
}

// Uses the yaw stored at touchdown instead of the current facing, so turning around does not bend
// the slide.
void CHR_AddLandingSlide(float* d, _CHR_T* chr)
{
    SpeedComponent(chr, d, &chr->motion.landSlideSpeed, &chr->motion.landSlideDecel, chr->motion.landSlideYaw);
}

void CHR_AddVertical(float* d, _CHR_T* chr)
{
    _CHRMOTION_T& m = chr->motion;
    if (std::fabs(m.vSpeed) < kEps && std::fabs(m.vAccel) < kEps) {
        return;
    }
    d[1] += m.vSpeed;
    m.vSpeed += m.vAccel * chr->timeScale;
    // Holding up with the slow-fall ability limits the falling speed to 0.03 per frame; rising is
    // not affected.
    if (CHR_TestStatusAbility(chr, CHR_ABL_SLOWFALL) && (chr->input & CHR_IN_UP) && m.vSpeed < -0.03f) {
        m.vSpeed = -0.03f;
    }
}

void CHR_AddSway(_CHR_T* chr, float* d)
{
    _CHRMOTION_T& m = chr->motion;
    if (std::fabs(m.swayValue) < kEps && std::fabs(m.swaySpeed) < kEps) {
        return;
    }
    d[1] += m.swayValue;
    m.swayValue += m.swaySpeed * chr->timeScale;
}

// The air slide keeps its speed, with no decay here; CHR_UpdateLanding turns it into a landing
// slide or drops it at touchdown.
void CHR_AddAirSlide(_CHR_T* chr, float* d)
{
    if (!(chr->moveFlags & CHR_MV_AIRBORNE) && !(chr->actionFlags & CHR_ACT_AIR)) {
        return;
    }
    const _CHRMOTION_T& m = chr->motion;
    if (std::fabs(m.airSlideSpeed) >= kEps) {
        d[0] += m.airSlideSpeed * NUM_Sin(m.airSlideYaw);
        d[2] += m.airSlideSpeed * NUM_Cos(m.airSlideYaw);
    }
}

// Turns the requested jump values into speeds. A request with a frame count and reaction bit 0x2
// gets a full arc; one without takes a fixed gravity, with the speed adjusted by reaction kind if
// the character is already airborne. The request is used up at the end.
void CHR_SetJumpArc(_CHR_T* chr)
{
    _CHRMOTION_T& m = chr->motion;
    _CHRJUMP_T& j = chr->jump;
    m.airSlideSpeed = 0.0f;
    const int32_t kind = chr->hit.reactionKind;
    if (j.frames > 0 && (chr->reactionFlags & 0x2)) {
        const float f = static_cast<float>(j.frames);
        m.knockSpeed = m.knockDecel = 0.0f;
        // The distance is spread over the frames and is negative because the character travels
        // backward along its own yaw.
        m.runSpeed = -j.distance / f;
        m.runDecel = 0.0f;
        m.vSpeed = j.height;
        // The top is reached after half the frames plus the hold. With 40 frames, hold 5 and
        // height 0.25, e is 25 and the gravity -0.01, so the speed is 0 at frame 25. The height
        // field serves as the starting speed.
        const float e = f * 0.5f + static_cast<float>(j.hold);
        m.vAccel = -(std::fabs(j.height) / e);
        // A fall of no frames has no second gravity (its formula divides by zero).
        if (j.hold != 0 && f - e != 0.0f) {
            // The second gravity brings the fall from the top down in the frames left. In the same
            // example the rise is 3.125 and 15 frames remain, so gravity2 is -3.125 / 112.5, about
            // -0.0278. CHR_Move applies it when the fall begins.
            chr->linkFlags |= CHR_LNK_GRAVITY2;
            j.gravity2 = (m.vAccel * e * e * 0.5f) / ((f - e) * (f - e) * 0.5f);
        } else {
            chr->linkFlags &= ~CHR_LNK_GRAVITY2;
        }
    } else if (chr->moveFlags & CHR_MV_AIRBORNE) {
        if (kind == 2 || kind == 3) {
            m.vSpeed = j.height - 0.2f;
        } else if (kind == 5 || kind == 6) {
            m.runSpeed -= 0.1f;
            m.vSpeed = j.height + 0.06f;
        } else if (kind == 4) {
            m.vSpeed = j.height + 0.06f;
        }
        m.vAccel = -0.00735f;
        if (chr->reactionFlags & 0x2) {
            m.knockSpeed = m.knockDecel = 0.0f;
            m.runDecel = 0.0f;
        }
    } else if (chr->reactionFlags & 0x2) {
        m.vAccel = -0.00735f;
        m.knockSpeed = m.knockDecel = 0.0f;
        m.runDecel = 0.0f;
    }
    if (const _CHRSTATUSDATA_T* row = chr->pStatusRow.Get()) {
        // Scales the speed after the gravity was fixed, so a rate above 1 makes the jump both
        // higher and longer than the planned frames.
        m.vSpeed *= row->jumpRate;
    }
    // Cleared so that a later call without a new request cannot repeat the arc. gravity2 is left
    // alone, since CHR_Move still needs it.
    j.distance = 0.0f;
    j.frames = 0;
    j.height = 0.0f;
}

// Only ever sets the airborne bit; clearing it is left to CHR_UpdateLanding. A landAction of -3
// switches both functions off.
void CHR_UpdateAirFlag(_CHR_T* chr)
{
    if (chr->landAction == -3) {
        return;
    }
    const bool usePrev = (chr->actionFlags & CHR_ACT_AIR) || (chr->moveFlags & CHR_MV_LANDED);
    const float floor = usePrev ? chr->prevFloor.height : chr->floor.height;
    if (chr->pos[1] - floor >= 0.005f) {
        chr->moveFlags |= CHR_MV_AIRBORNE;
    }
}

void CHR_UpdateLanding(_CHR_T* chr)
{
    // In the frame the character walked off an edge the landing test is skipped, so it cannot land
    // again at once.
    if (chr->landAction == -3 || (chr->moveFlags & CHR_MV_LEFT_GROUND)) {
        return;
    }
    const bool usePrev = (chr->moveFlags & CHR_MV_LANDED) || (chr->actionFlags & CHR_ACT_AIR);
    const float floor = usePrev ? chr->prevFloor.height : chr->floor.height;
    float foot = chr->pos[1];
    QZL::Model* model = chr->pModel.Get();
    // During a reeling air action the pose can put the toes below the character's origin, so the
    // lowest of the three points is tested; otherwise the feet would sink into the floor first.
    if (model && (chr->actionFlags & CHR_ACT_AIR) && (chr->actionFlags & CHR_ACT_REEL)) {
        for (const char* toe : {"L_toe", "R_toe"}) {
            if (model->HasBone(toe)) {
                const float y = model->GetBoneWorldMatrix(toe)._42;
                if (y < foot) foot = y;
            }
        }
    }
    float d = foot - floor;
    // Adds the next vertical step to catch the landing before the character passes the floor. With
    // the foot 0.05 up and a speed of -0.06, d is -0.01 and it lands now. A fast rise of 0.3 or
    // more is left out.
    if (chr->motion.vSpeed < 0.3f) {
        d += chr->motion.vSpeed;
    }
    if (d >= 0.005f) {
        chr->moveFlags |= CHR_MV_AIRBORNE;
        return;
    }
    // A character that rose since its last think step does not land, so the start of a jump near
    // the floor is not cancelled.
    if (chr->prevPos[1] >= chr->pos[1] && (chr->moveFlags & CHR_MV_AIRBORNE)) {
        _CHRMOTION_T& m = chr->motion;
        // Carries a remaining air slide over to the ground. The decel is a tenth of the speed, so
        // the slide stops after about ten frames at time scale 1, for example 0.05 losing 0.005 a
        // frame.
        if (!(chr->actionFlags & 0x18000) && m.airSlideSpeed > 0.01f) {
            m.landSlideYaw = m.airSlideYaw;
            m.landSlideSpeed = m.airSlideSpeed;
            m.landSlideDecel = -m.airSlideSpeed * 0.1f;
        }
        m.airSlideSpeed = 0.0f;
        m.vSpeed = 0.0f;
        m.vAccel = 0.0f;
        chr->moveFlags &= ~(CHR_MV_AIRBORNE | CHR_MV_FALLING);
        chr->moveFlags |= CHR_MV_LANDED;
        chr->dropHeight = 0.0f;
    }
}

// Answers 0 only for yaws between -120 and -60, around the -x direction, and 1 for everything
// else. The yaw is compared as stored, so facing -x has to be written as -90 and not as 270.
int CHR_GetFacingSide(const _CHR_T* chr)
{
    const float yaw = chr->rot[1];
    return (yaw > -120.0f && yaw < -60.0f) ? 0 : 1;
}

void CHR_TurnToward(_CHR_T* chr, const _CHR_T* other)
{
    if (!other) {
        return;
    }
    const float dx = chr->pos[0] - other->pos[0];
    const float dz = chr->pos[2] - other->pos[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len < 0.00001f) {
        return;  // same place: the yaw stays
    }
    // The result runs from -270 to 90. Another character toward -x gives -90; one toward +x gives
    // -270, the same direction as 90, which CHR_GetFacingSide still reads as side 1.
    chr->rot[1] = -std::atan2(dz / len, dx / len) * 57.29578f - 90.0f;
}

void CHR_PlaceAtOffset(_CHR_T* chr, const _CHR_T* other, const float* offset, const float* rotation)
{
    if (!chr) {
        return;
    }
    // Without another character the target stage object serves as the base; with neither, the
    // position stays untouched.
    if (other) {
        memcpy(chr->pos, other->pos, sizeof(chr->pos));
    } else if (const _STGOBJ_T* object = static_cast<const _STGOBJ_T*>(chr->targetObj.Get())) {
        chr->pos[0] = object->mtx._41;
        chr->pos[1] = object->mtx._42;
        chr->pos[2] = object->mtx._43;
    } else {
        return;
    }
    const float yaw = rotation[1];
    // offset[0] runs along the given yaw, offset[2] along the yaw plus 90, and offset[1] straight
    // up. With yaw 90, an offset of 2, 1, 0 adds 2 to x and 1 to y. The other rotation angles are
    // ignored.
    chr->pos[0] += NUM_Sin(yaw) * offset[0] + NUM_Sin(yaw + 90.0f) * offset[2];
    chr->pos[2] += NUM_Cos(yaw) * offset[0] + NUM_Cos(yaw + 90.0f) * offset[2];
    chr->pos[1] += offset[1];
}

void CHR_PlaceRelative(_CHR_T* chr, const _CHR_T* other, const float* offset)
{
    if (chr && other) {
        CHR_PlaceAtOffset(chr, other, offset, other->rot);
    }
}

// ---- Body shapes ----

namespace {

// A slot is in use only if its kind is 1 to 4 and bit 0x1 is set; ClearPrims frees a slot by
// clearing that bit and leaves the shape data behind.
bool PrimFree(const _GLCOL_T& p)
{
    return p.kind < 1 || p.kind > 4 || !(p.flags & 0x1);
}

// Takes the first free slot and hangs a sphere on the named node of the character's model. When no
// slot is free it logs the given message and changes nothing.
void SetPrim(_CHR_T* chr, _GLCOL_T* prims, const char* node, const float* offset, float radius, uint32_t bits,
             const char* error)
{
    for (int i = 0; i < CHR_PRIM_NUM; ++i) {
        _GLCOL_T* p = &prims[i];
        if (!PrimFree(*p)) continue;
        MTXROOT_T root{};
        MTXROOT_SetBone(&root, chr->pModel.Get(), node);
        const D3DXVECTOR3 o(offset[0], offset[1], offset[2]);
        GLCOL_SetSphere(p, &root, &o, radius);
        p->flags |= bits;
        return;
    }
    QZL::Logger::Error("%s", error);
}

void ClearPrims(_GLCOL_T* prims)
{
    for (int i = 0; i < CHR_PRIM_NUM; ++i) {
        if (prims[i].kind >= 1 && prims[i].kind <= 4) prims[i].flags &= ~0x1u;
    }
}

// Characters whose time stands still are neither pushed nor push others in the push-apart pass,
// the same as pooled ones and those with hits or pushing switched off.
bool PushBlocked(const _CHR_T* c)
{
    return Pooled(c) || c->timeScale < kEps || (c->controlFlags & (CHR_CTL_NO_HIT | CHR_CTL_NO_PUSH));
}

bool Heavy(const _CHR_T* c)
{
    return (c->controlFlags & CHR_CTL_HEAVY) || CHR_TestStatusAbility(c, CHR_ABL_HEAVY);
}

}  // namespace

void CHRBODY_SetDmgPrim(_CHR_T* chr, const char* node, const float* offset, float radius, uint32_t bits)
{
    SetPrim(chr, chr->dmgPrim, node, offset, radius, bits | 0x10, "CHRBODY_SetDmgPrim: WARNING 判定に空きが無い\n");
}

// The bits passed in should include 0x100 or 0x200: the push-apart pass compares only spheres that
// carry one of these layers, and a sphere with neither is never touched.
void CHRBODY_SetPushPrim(_CHR_T* chr, const char* node, const float* offset, float radius, uint32_t bits)
{
    SetPrim(chr, chr->pushPrim, node, offset, radius, bits | 0x20, "CHRBODY_SetPushPrim: WARNING 判定に空きが無い\n");
}

void CHRBODY_ClearDmgPrim(_CHR_T* chr)
{
    ClearPrims(chr->dmgPrim);
}

void CHRBODY_ClearPushPrim(_CHR_T* chr)
{
    ClearPrims(chr->pushPrim);
}

void CHRBODY_ClampToStage(_CHR_T* chr, bool update)
{
    ActionCtrl* action = Action();
    if (!action || !action->mStage || (chr->controlFlags & CHR_CTL_NO_CLAMP)) {
        return;
    }
    const float before[2] = {chr->pos[0], chr->pos[1]};
    // Limits x and y; z is left free.
    chr->pos[0] = NUM_ClampFloat(chr->pos[0], STAGE_GetMinX(), STAGE_GetMaxX());
    if (chr->pos[1] > STAGE_GetMaxY()) {
        chr->pos[1] = STAGE_GetMaxY();
        if (CHR_IsPlayer(chr) && action->mState == 4) ACHIEVEMENT_Unlock(30);
    } else if (chr->pos[1] < STAGE_GetMinY()) {
        chr->pos[1] = STAGE_GetMinY();
    }
    if (chr->kind == 12) {
        // Kind 12 is held in a narrower strip on top of the stage's own limits.
        chr->pos[0] = NUM_ClampFloat(chr->pos[0], -1.0f, 3.6f);
    }
    // The matrix is rebuilt only if the clamp moved something, and only for callers that will not
    // update the model afterwards.
    if (update && (chr->pos[0] != before[0] || chr->pos[1] != before[1])) {
        CHR_UpdateMatrix(chr);
    }
}

namespace {

// A character's push spheres with their bone matrices looked up once: copies whose roots follow
// the looked-up matrices give the same tests as the originals at a fraction of the cost, and
// a sphere around all of them lets far pairs skip the sphere tests.
struct ResolvedPush {
    _GLCOL_T prim[CHR_PRIM_NUM];
    D3DXMATRIX matrix[CHR_PRIM_NUM];
    D3DXVECTOR3 centre;
    float reach;  // negative: no live sphere
};

// Low static storage: the copies' 32-bit matrix slots point into it. One entry per slot while
// the push-apart pass runs, and two for a pair pushed on its own.
ResolvedPush s_push[CHR_MAX];
ResolvedPush s_pairScratch[2];
// True only during the pair loop of CHRBODY_PushAll. Outside it the stored entries may be out of
// date, so Resolved works them out afresh.
bool s_pushCached = false;

// Copies the push shapes, looks up their bone matrices, and encloses the spheres first in a box
// and then in a sphere around that box. The bound is loose but never too small: one sphere of
// radius 0.5 gets a reach of about 0.87.
void ResolvePush(const _CHR_T* c, ResolvedPush* out)
{
    D3DXVECTOR3 low(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 high(0.0f, 0.0f, 0.0f);
    bool any = false;
    bool unbounded = false;
    for (int i = 0; i < CHR_PRIM_NUM; ++i) {
        _GLCOL_T& p = out->prim[i];
        p = c->pushPrim[i];
        if (PrimFree(p)) continue;
        if (!p.root.matrix && p.root.model && MTXROOT_GetMatrix(&out->matrix[i], &p.root)) {
            // The copy now points into its own ResolvedPush, so that struct must stay where it is;
            // a plain copy of it would still refer to the matrices of the first.
            p.root.matrix = &out->matrix[i];
        }
        D3DXVECTOR3 centre;
        if (p.kind != GLCOL_TYPE_SPHERE || !GLCOL_GetSphereWorldPos(&centre, &p)) {
            // A shape other than a sphere has no bound here, so the reach becomes huge and the
            // pair is always tested in full.
            unbounded = unbounded || p.kind != GLCOL_TYPE_SPHERE;
            continue;
        }
        const float r = p.sphere.radius;
        const D3DXVECTOR3 lo(centre.x - r, centre.y - r, centre.z - r);
        const D3DXVECTOR3 hi(centre.x + r, centre.y + r, centre.z + r);
        if (!any) {
            low = lo;
            high = hi;
            any = true;
        } else {
            low = D3DXVECTOR3(std::min(low.x, lo.x), std::min(low.y, lo.y), std::min(low.z, lo.z));
            high = D3DXVECTOR3(std::max(high.x, hi.x), std::max(high.y, hi.y), std::max(high.z, hi.z));
        }
    }
    out->centre = (low + high) * 0.5f;
    const D3DXVECTOR3 half = (high - low) * 0.5f;
    out->reach = unbounded ? 1e30f : (any ? D3DXVec3Length(&half) : -1.0f);
}

// The two sides of a pair must pass different scratch numbers, or resolving the second would
// overwrite the first.
const ResolvedPush* Resolved(const _CHR_T* c, int scratch)
{
    if (s_pushCached && c->slot >= 0 && c->slot < CHR_MAX) {
        return &s_push[c->slot];
    }
    ResolvePush(c, &s_pairScratch[scratch]);
    return &s_pairScratch[scratch];
}

}  // namespace

// Separates two overlapping characters along x. Only b is checked for being blocked; the caller
// has to check a, as CHRBODY_PushAll does. The excluded and wanted masks apply to a's spheres,
// while b's layer comes from its own action.
void CHRBODY_PushPair(_CHR_T* a, _CHR_T* b, uint32_t excluded, uint32_t wanted)
{
    if (a == b || PushBlocked(b)) {
        return;
    }
    const ResolvedPush* ra = Resolved(a, 0);
    const ResolvedPush* rb = Resolved(b, 1);
    // Spheres that cannot reach each other: no test can touch (with a margin for rounding).
    const D3DXVECTOR3 gap = ra->centre - rb->centre;
    if (ra->reach < 0.0f || rb->reach < 0.0f ||
        D3DXVec3Length(&gap) > (ra->reach + rb->reach) * 1.001f + 0.001f) {
        return;
    }
    const uint32_t layerB = (b->actionFlags & CHR_ACT_PUSHLAYER) ? 0x200 : 0x100;
    bool touched = false;
    float depth = 0.0f;
    _GLCOLRES_T res;
    for (const _GLCOL_T& pa : ra->prim) {
        if (PrimFree(pa) || (pa.flags & excluded) || !(pa.flags & wanted)) continue;
        for (const _GLCOL_T& pb : rb->prim) {
            if (PrimFree(pb) || !(pb.flags & layerB)) continue;
            if (GLCOL_Check(&res, &pa, &pb)) {
                // The deepest overlap among the sphere pairs decides the push, so one move clears
                // the others as well as one step can.
                if (!touched || res.depth > depth) depth = res.depth;
                touched = true;
            }
        }
    }
    if (!touched) {
        return;
    }
    float shareA = 0.5f;
    float shareB = 0.5f;
    // A heavy character stays put and the lighter one takes the whole depth; two heavy or two
    // light ones share it equally.
    if (Heavy(a) && !Heavy(b)) {
        shareA = 0.0f;
        shareB = 1.0f;
    } else if (Heavy(b) && !Heavy(a)) {
        shareA = 1.0f;
        shareB = 0.0f;
    }
    const bool winA = (a->controlFlags & CHR_CTL_PUSH_WIN) != 0;
    const bool winB = (b->controlFlags & CHR_CTL_PUSH_WIN) != 0;
    // Overrides the weight rule: the character with this flag takes the whole depth itself. If
    // both have it, the shares from above stand.
    if (!(winA && winB)) {
        if (winA) {
            shareA = 1.0f;
            shareB = 0.0f;
        }
        if (winB) {
            shareB = 1.0f;
            shareA = 0.0f;
        }
    }
    // Each one's drift: half the distance it moved since its last think step.
    const float stepA[3] = {a->pos[0] - a->prevPos[0], a->pos[1] - a->prevPos[1], a->pos[2] - a->prevPos[2]};
    const float stepB[3] = {b->pos[0] - b->prevPos[0], b->pos[1] - b->prevPos[1], b->pos[2] - b->prevPos[2]};
    const float driftA = Length3(stepA) * 0.5f;
    const float driftB = Length3(stepB) * 0.5f;
    // The one at the larger x goes toward +x and the other toward -x; at equal x, a goes toward
    // -x. With a at 1.0, b at 0.6, depth 0.2, equal shares and no drift, a ends at 1.1 and b at
    // 0.5.
    const float s = b->pos[0] < a->pos[0] ? 1.0f : -1.0f;
    a->pos[0] += (shareA * depth + driftA) * s;
    b->pos[0] -= s * (shareB * depth + driftB);
    a->moveFlags |= CHR_MV_PUSHED;
    b->moveFlags |= CHR_MV_PUSHED;
    CHR_UpdateMatrix(a);
    CHR_UpdateMatrix(b);
    // Starts the drift again from the pushed position; otherwise a later pair in the same pass
    // would add the same drift a second time.
    memcpy(a->prevPos, a->pos, sizeof(a->pos));
    memcpy(b->prevPos, b->pos, sizeof(b->pos));
    if (s_pushCached) {
        // Both moved: their spheres are looked up again for the pairs still to come.
        ResolvePush(a, &s_push[a->slot]);
        ResolvePush(b, &s_push[b->slot]);
    }
}

void CHRBODY_PushAll()
{
    ForAll([](_CHR_T* c) {
        if (!Pooled(c)) c->moveFlags &= ~CHR_MV_PUSHED;
        if (c->slot >= 0 && c->slot < CHR_MAX) ResolvePush(c, &s_push[c->slot]);
    });
    // Set only after the slots have been resolved, and cleared when the loop ends because
    // characters move again before the next pass.
    s_pushCached = true;
    ForAll([](_CHR_T* a) {
        if (PushBlocked(a)) return;
        const uint32_t wanted = (a->actionFlags & CHR_ACT_PUSHLAYER) ? 0x200 : 0x100;
        // A pair comes up twice, once from either side. After the first push its spheres were
        // resolved again, so the second visit acts only on overlap that is still left.
        ForAll([a, wanted](_CHR_T* b) { CHRBODY_PushPair(a, b, 0, wanted); });
    });
    s_pushCached = false;
}

void CHRBODY_ResetPushResult(float* result)
{
    result[0] = 0.0f;
    result[1] = 0.0f;
    result[2] = 0.0f;
    result[3] = -1.0f;
}
