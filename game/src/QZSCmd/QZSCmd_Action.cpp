// Script command group 22: the battle's shared state, the enemy spawner, the score, the
// per-stage tables and the interface's character markers.
//
// Settled where the command list names what the gameplay does not have: the hit total of
// sub-command 32 is the stage's defeat count; the end counter of 41/42 is the scene's continue
// count; the word of 27, when not 0, sends the focus enemy back to the pool as well; the score
// value announced by 35 is the status row's experience; 37 drops with no heal flags.
#include "QZSCmd/QZSCmd_Action.h"

#include <cmath>
#include <cstring>

#include "Action/ActScore.h"
#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "QZSCmd/Id/QZSCmdId_Action.h"
#include "QZSCmd/QZSCmdOperand.h"
#include "Utility/QZLNumFunction.h"

namespace {

using namespace QZSCmdOperand;
typedef unsigned int Word;

// A finish time scale from this value up counts as back to normal speed, so a float that ends just
// short of 1 cannot hold a script.
const float kEndSpeedDone = 0.9999f;
const float kMarkerHeight = 0.4f;
const int32_t kMaxCombo = 999;
// Largest offset of a radar marker from the centre handed in by the script, sideways here and
// vertically in the next constant.
const float kRadarHalfWidth = 45.0f;
const float kRadarHalfHeight = 36.0f;
const float kDegreesPerRadian = 57.29577791868205f;
const uint32_t kSceneMessage = 0x80000;
const uint32_t kAnnounceCode = 10;

// For sub-commands that answer in both r3 and r6; the ones that must leave r3 as the script had it
// use Result6.
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}

inline void Result6(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT2] = v;
}

// Keeps the bit pattern of a signed value for the registers: -1 becomes 0xFFFFFFFF and reads back
// as -1 when taken as int32.
inline uint32_t U(int32_t v)
{
    return static_cast<uint32_t>(v);
}

// Spawns from the words after the instruction: kind, action, then an optional point.
// Answers the character (also in r3 and r6); null means the script waits.
_CHR_T* Spawn(SREG_T* pReg, const Word* pc, const float* point, bool afterEnd)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    _CHR_T* chr = nullptr;
    // Once the ended flag is set no spawn is tried and chr stays null, so the calling instruction
    // keeps waiting while the flag stands. Only the "always" variant passes afterEnd and gets
    // through.
    if (afterEnd || !(action->mFlags & ACTCTRL_FLAG_ENDED)) {
        chr = CHR_SpawnEnemy(LoadI(&pc[1]), LoadI(&pc[2]), point);
    }
    // Written on failure too, so the registers never keep the address of an earlier spawn.
    Result(pReg, QZL::AddrOf(chr));
    return chr;
}

// The index-th character of group 0, then group 1, that is neither pooled nor down.
_CHR_T* VisibleCharacter(uint32_t index)
{
    uint32_t count = 0;
    for (int32_t group = 0; group < 2; ++group) {
        for (_CHR_T* chr = CHR_GetGroupTop(group); chr; chr = CHR_GetNext(chr)) {
            if (chr->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) {
                continue;
            }
            // The count rises only for characters that passed the filter, so the index is a rank
            // and not a slot: if the first of three goes down, the second becomes index 0 on the
            // next call.
            if (count++ == index) {
                return chr;
            }
        }
    }
    return nullptr;
}

// Places a radar marker for a character on the stage's extent, around the centre.
void PlaceRadar(_QZLIF_CELL_T* cell, uint32_t index, float centreX, float centreY)
{
    // Hidden first, so each early return below leaves the marker off; the flag is cleared only
    // once a position can be worked out.
    cell->flags |= QZLIF_FLAG_HIDE;
    _CHR_T* chr = CHR_IsTableValid() ? VisibleCharacter(index) : nullptr;
    // Without a stage there is no extent to place the marker on: it stays hidden.
    if (!chr || !STAGE_GetCurrent()) {
        return;
    }
    // Adding the absolute values gives the extent when the stage spans 0, e.g. -20 to 20 gives 40.
    const float width = fabsf(STAGE_GetMaxX()) + fabsf(STAGE_GetMinX());
    const float height = fabsf(STAGE_GetMaxY()) + fabsf(STAGE_GetMinY());
    // Guards the divisions below; written as a negated test so that NaN is turned away as well as
    // 0.
    if (!(width > 0.0f) || !(height > 0.0f)) {
        return;
    }
    // With X from -20 to 20, a character at 10 gives 30 / 40 = 0.75, which becomes x = 0.5 below.
    // The clamp keeps one outside the stage on the radar's edge.
    const float u = NUM_ClampFloat((chr->pos[0] - STAGE_GetMinX()) / width, 0.0f, 1.0f);
    const float v = NUM_ClampFloat(chr->pos[1] / height, 0.0f, 1.0f);
    const float x = 2.0f * u - 1.0f;
    const float y = 2.0f * v - 1.0f;
    // The sine of this angle is x divided by the length of (x, y), so it is smaller than x in size
    // only when the point lies outside the unit circle. NUM_Sin is fed degrees, hence the
    // conversion.
    const float s = NUM_Sin(atan2f(x, y) * kDegreesPerRadian);
    cell->flags &= ~QZLIF_FLAG_HIDE;
    // Taking the smaller of s and x pulls the corners inward: at x = 1, y = 1 s is about 0.707, so
    // the marker sits about 31.8 right of the centre instead of 45. Only the sideways offset is
    // narrowed; y keeps its full 36, and the minus makes a larger y give a smaller screen y.
    const D3DXVECTOR3 at(centreX + kRadarHalfWidth * (fabsf(s) < fabsf(x) ? s : x), centreY - kRadarHalfHeight * y,
                         0.0f);
    QZLIF_SetPos(cell, &at);
}

// Broadcasts a character's screen point and its difficulty-rated score value.
void Announce(const _CHR_T* chr)
{
    const _CHRSTATUSDATA_T* row = chr ? chr->pStatusRow.Get() : nullptr;
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // The value comes from the status row and the point from the renderer's camera, so without
    // either one nothing is broadcast.
    if (!row || !renderer) {
        return;
    }
    const D3DXVECTOR3 point(chr->pos[0], chr->pos[1] + kMarkerHeight, chr->pos[2]);
    D3DXVECTOR3 screen;
    GLCAM_Project(&screen, &point, renderer->getCamera(0));
    // The fraction is dropped: a rate of 1.5 on 25 experience announces 37.
    const int32_t value = static_cast<int32_t>(ActionCtrl::GetInstance()->GetDifficultyRate() * row->exp);
    TSK_BroadcastInt(kSceneMessage, kAnnounceCode, static_cast<int32_t>(screen.x), static_cast<int32_t>(screen.y),
                     value, 0);
}

void Ease(QZL::TransFloat* value, const Word* pc)
{
    // Starts from the current value, so a request made during a running ease carries on from there
    // without a jump. The frame count is an integer word and the target a float word.
    value->Start(QZL::TransFloat::END_STOP, static_cast<float>(LoadU(&pc[1])), QZL::TransFloat::CURVE_LINEAR, 0,
                 value->GetCurrent(), LoadF(&pc[2]), 0);
}

}  // namespace

// Returns the address of the next instruction, or null to make the script wait on this one.
// Operands marked A in the id list go through QZS_GetOperand, which sets a to the value's address
// and returns the word after the operand; W and F operands are plain words at pc[1] onward, so
// those cases return a fixed step of one plus their count. A wrong step would make the script run
// operand data as an instruction.
unsigned int* QZSCmd_Action(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    Word* a = nullptr;
    Word* next = nullptr;
    switch (Sub(pc)) {
    case QZSCMD_ACTION_IS_FROZEN:
        Result(pReg, action->IsDeltaTimeZero() ? 1u : 0u);
        return pc + 1;
    case QZSCMD_ACTION_FLAG_TEST:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // A "none" operand loads as 0, so the mask tests no flag and the answer is 0.
        Result(pReg, action->mFlags & LoadU(a));
        return next;
    case QZSCMD_ACTION_FLAG_ON:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        action->mFlags |= LoadU(a);
        return next;
    case QZSCMD_ACTION_FLAG_OFF:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        action->mFlags &= ~LoadU(a);
        return next;
    case QZSCMD_ACTION_IS_GAME_OVER:
        Result(pReg, action->IsGameOver() ? 1u : 0u);
        return pc + 1;
    case QZSCMD_ACTION_CLEAR_WAIT:
        // Clears the low byte only; the upper 24 bits are kept, e.g. 0x1203 becomes 0x1200.
        action->mWait &= ~0xFFu;
        return pc + 1;
    case QZSCMD_ACTION_GET_STATE:
        Result(pReg, U(action->mState));
        return pc + 1;
    case QZSCMD_ACTION_GET_RESULT:
        Result(pReg, U(action->mResult));
        return pc + 1;
    case QZSCMD_ACTION_SET_RESULT:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        action->mResult = LoadI(a);
        return next;
    case QZSCMD_ACTION_WAIT_RESULT:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // The operand is read again on each try, so the awaited value may itself change during the
        // wait.
        return action->mResult == LoadI(a) ? next : nullptr;
    case QZSCMD_ACTION_SFLAG_TEST:
        // The script flags take their mask straight from the instruction, unlike the action flags
        // above, whose mask is an operand.
        Result(pReg, action->mScriptFlags & pc[1]);
        return pc + 2;
    case QZSCMD_ACTION_SFLAG_ON:
        action->mScriptFlags |= pc[1];
        return pc + 2;
    case QZSCMD_ACTION_SFLAG_OFF:
        action->mScriptFlags &= ~pc[1];
        return pc + 2;
    case QZSCMD_ACTION_WAIT_SFLAG:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        return (action->mScriptFlags & LoadU(a)) ? nullptr : next;
    case QZSCMD_ACTION_GET_LOSE_DEMO:
        Result6(pReg, U(action->mLoseDemoNumber));
        return pc + 1;
    case QZSCMD_ACTION_SET_LOSE_DEMO:
        action->mLoseDemoNumber = LoadI(&pc[1]);
        return pc + 2;
    case QZSCMD_ACTION_HIT_STOP:
        action->RequestHitStop(LoadI(&pc[1]), LoadI(&pc[2]), LoadF(&pc[3]), nullptr, nullptr);
        return pc + 4;
    case QZSCMD_ACTION_SPEED:
        Ease(&action->mSpeed, pc);
        return pc + 3;
    case QZSCMD_ACTION_EFFECT_SPEED:
        Ease(&action->mSpeed, pc);
        Ease(&action->mEffectSpeed, pc);
        return pc + 3;
    case QZSCMD_ACTION_GET_STAGE_NUMBER:
        Result6(pReg, U(action->mStageNumber));
        return pc + 1;
    case QZSCMD_ACTION_GET_STAGE_INDEX:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result6(pReg, U(action->GetStageIndex(LoadI(a))));
        return next;
    case QZSCMD_ACTION_GET_BATTLE_SECONDS:
        // The timer is divided by 60 and cut to whole seconds: 150 gives 2.
        Result6(pReg, U(static_cast<int32_t>(action->mBattleTime / 60.0f)));
        return pc + 1;
    case QZSCMD_ACTION_SET_ENEMY_LIMIT:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        action->mEnemyLimit = LoadI(a);
        return next;
    case QZSCMD_ACTION_SPAWN:
        // The step past the two words is taken only when a character came.
        return Spawn(pReg, pc, nullptr, false) ? pc + 3 : nullptr;
    case QZSCMD_ACTION_SPAWN_AT:
    case QZSCMD_ACTION_SPAWN_AT_ALWAYS: {
        const float point[3] = {LoadF(&pc[3]), LoadF(&pc[4]), LoadF(&pc[5])};
        // Both variants share one layout of five words; the sub-command is read again only to
        // decide whether the ended flag counts.
        return Spawn(pReg, pc, point, Sub(pc) == QZSCMD_ACTION_SPAWN_AT_ALWAYS) ? pc + 6 : nullptr;
    }
    case QZSCMD_ACTION_SPAWN_RANDOM: {
        // Words 3 to 5 are one corner of the box and 6 to 8 the opposite one, paired by axis. The
        // point is drawn on each run of the instruction, so a waiting spawn may try a different
        // place each time.
        const float point[3] = {NUM_RandFloat(LoadF(&pc[3]), LoadF(&pc[6])),
                                NUM_RandFloat(LoadF(&pc[4]), LoadF(&pc[7])),
                                NUM_RandFloat(LoadF(&pc[5]), LoadF(&pc[8]))};
        return Spawn(pReg, pc, point, false) ? pc + 9 : nullptr;
    }
    case QZSCMD_ACTION_DEACTIVATE:
        CHR_DeactivateEnemies(pc[1] != 0);
        return pc + 2;
    case QZSCMD_ACTION_KILL_ALL:
        CHR_KillAllEnemies();
        return pc + 1;
    case QZSCMD_ACTION_COUNT_ENEMIES:
        Result(pReg, U(CHR_CountEnemies(true)));
        return pc + 1;
    case QZSCMD_ACTION_WAIT_ENEMIES:
        // Both conditions must clear: no enemy counted, and the finish slow-down over. The word
        // chooses the counting mode that COUNT_ENEMIES fixes to true.
        if (CHR_CountEnemies(pc[1] != 0) > 0 || action->GetFinishTimeScale() < kEndSpeedDone) {
            return nullptr;
        }
        return pc + 2;
    case QZSCMD_ACTION_GET_COMBO: {
        // Without a valid character table, or with slot 0 empty, the combo reads as 0.
        _CHR_T* player = CHR_IsTableValid() ? CHR_GetBySlot(0) : nullptr;
        int32_t combo = player ? player->hit.comboCount : 0;
        combo = combo < 0 ? 0 : (combo > kMaxCombo ? kMaxCombo : combo);
        Result6(pReg, U(combo));
        return pc + 1;
    }
    case QZSCMD_ACTION_GET_HIT_TOTAL:
        Result6(pReg, ACTSCORE_GetDefeats());
        return pc + 1;
    case QZSCMD_ACTION_GET_MAX_COMBO:
        Result6(pReg, ACTSCORE_GetMaxCombo());
        return pc + 1;
    case QZSCMD_ACTION_STAGE_BONUS:
        // Credits the bonus as well as answering it, so running this twice is not the same as
        // reading a value twice.
        Result6(pReg, U(ACTSCORE_AddStageBonus()));
        return pc + 1;
    case QZSCMD_ACTION_ANNOUNCE:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Announce(QZL::PtrOf<_CHR_T>(LoadU(a)));
        return next;
    case QZSCMD_ACTION_RADAR: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (_QZLIF_CELL_T* cell = QZL::PtrOf<_QZLIF_CELL_T>(LoadU(a))) {
            // The three plain words follow the operand, whose length varies, so they are counted
            // from next and not from pc.
            PlaceRadar(cell, next[0], static_cast<float>(next[1]), static_cast<float>(next[2]));
        }
        // The three words are skipped even when the cell is null, or the script would go on inside
        // them.
        return next + 3;
    }
    case QZSCMD_ACTION_DROP: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const _CHR_T* chr = QZL::PtrOf<_CHR_T>(LoadU(a));
        action->DropJewels(chr, chr ? chr->dropFlags : 0);
        return next;
    }
    case QZSCMD_ACTION_GET_TABLE_VALUE:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result6(pReg, U(action->GetStageTableValue(LoadI(a))));
        return next;
    case QZSCMD_ACTION_SET_VALUE_TABLE:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        action->SetStageValueTable(LoadU(a));
        return next;
    case QZSCMD_ACTION_SET_CHR_TABLE:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        action->SetStageChrTable(LoadU(a));
        return next;
    case QZSCMD_ACTION_GET_CONTINUES:
        Result6(pReg, U(action->mContinueCount));
        return pc + 1;
    case QZSCMD_ACTION_SET_CONTINUES:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        action->mContinueCount = LoadI(a);
        return next;
    // The length of an unknown sub-command cannot be known, so there is no next address to give;
    // null keeps the script from moving on.
    default:
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。");
        return nullptr;
    }
}
