// Script command groups 20 (game flow) and 21 (settings and saved data).
#include "QZSCmd/QZSCmd_Game.h"

#include "QZSCmd/Id/QZSCmdId_Game.h"
#include "QZSCmd/Id/QZSCmdId_Config.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Application.h"
#include "CommonData/Achievement.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Core/QZLPtr32.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLGameTime.h"

namespace {

// Carries out one script command per call, chosen by the sub-number in its code word, and returns
// the address of the next command. Scene commands only store the wanted scene and its numbers in
// GCtrl; the others read or change the renderer, system settings, key assignment, save record,
// achievements or statistics. Answers go back through the result registers, or as text into a
// buffer or screen cell whose address the script passes. Where GCtrl, the renderer or the system
// object is tested and missing, the command does nothing or answers 0, yet its operands are still
// skipped.
typedef unsigned int Word;

using namespace QZSCmdOperand;
// Fills both result registers, so the script can read the answer from either one.
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}
// Leaves SREG_RESULT with its earlier value; a script that calls one of these commands must take
// the answer from SREG_RESULT2.
inline void Result6(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT2] = v;
}
// Keeps the bit pattern, so -1 reaches the script as 0xFFFFFFFF and can be read back as a signed
// number.
inline uint32_t U(int32_t v)
{
    return static_cast<uint32_t>(v);
}

// Gives the caller a null pointer instead of a next code address when a sub-number has no case.
#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

Word* Operands3(QZS_T* pQzs, SREG_T* pReg, Word** a, Word** b, Word** c, Word* pc)
{
    // The third operand starts where the first two end, so the reads cannot be reordered.
    Word* next = QZS_GetOperand2(pQzs, pReg, a, b, pc);
    return QZS_GetOperand(pQzs, pReg, c, next);
}

// A script buffer: at most QZSCMD_TEXT_SIZE bytes, always terminated.
void CopyText(uint32_t address, const char* text)
{
    // Address 0 means that the script wants no text.
    char* out = QZL::PtrOf<char>(address);
    if (!out) {
        return;
    }
    // One byte is held back for the NUL. Longer text is cut, so the script's buffer must offer
    // QZSCMD_TEXT_SIZE bytes.
    const size_t n = strnlen(text, QZSCMD_TEXT_SIZE - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

// Appends a formatted piece, never past the end of the buffer.
void Append(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The text must already be terminated, since its length decides where the new piece goes; callers
// empty the buffer first. A piece that does not fit is cut.
void Append(char* text, size_t size, const char* format, ...)
{
    const size_t used = strlen(text);
    // With size 64 and 63 characters in use only the NUL still fits, so nothing is added.
    if (used + 1 >= size) {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(text + used, size - used, format, args);
    va_end(args);
}

bool English()
{
    QZL::System* system = QZL::System::getInstance();
    // Before the system object exists the text comes out in Japanese.
    return system && system->mLanguage != 0;
}

// One line of the achievement list: number, name (Japanese only), padding and unlock date.
void AchievementLine(char* text, size_t size, int n)
{
    text[0] = '\0';
    // Locked entries hide the name and show dashes for the date, with fixed padding. The number n
    // counts from 0 and is shown from 1.
    if (!ACHIEVEMENT_IsUnlocked(n)) {
        if (English()) {
            Append(text, size, "Award %2d:  　　　　　　　　　　　　　----/--/--", n + 1);
        } else {
            Append(text, size, "%2d: ？？？？　　　　　　　　　　　　　　----/--/--", n + 1);
        }
        return;
    }
    if (English()) {
        Append(text, size, "Award %2d:  　　　　　　　　　　　　", n + 1);
    } else {
        const char* name = ACHIEVEMENT_GetName(static_cast<uint32_t>(n));
        Append(text, size, "%2d: %s　", n + 1, name);
        const int length = static_cast<int>(strlen(name));
        // Each wide space counts as two columns and the name's bytes count as one each. A name of
        // 10 bytes leaves 22, so i runs from 0 to 10 and adds 11 spaces; a name of 32 bytes or
        // more gets none.
        for (int i = 0; i * 2 < 32 - length; ++i) {
            Append(text, size, "%s", "　");
        }
    }
    const SYSTEMTIME* time = ACHIEVEMENT_GetUnlockTime(n);
    // Without a stored time the line ends after the padding.
    if (time) {
        Append(text, size, " %4d/%02d/%02d", time->wYear, time->wMonth, time->wDay);
    }
}

// Line 0-11 of a save slot's summary, from the backup record.
void SlotLine(char* text, size_t size, int line)
{
    // Reads the backup record and not the current one, so a slot can be shown without replacing
    // the data in play.
    const _SAVEDATA_T* r = SAVEDATA_GetBackup();
    text[0] = '\0';
    switch (line) {
    case 0: snprintf(text, size, "%d", r->level); break;
    case 1: snprintf(text, size, "%d", r->mana); break;
    case 2:
        // At the top level there is no next threshold to show. Below it the second number belongs
        // to the following level: at level 5 it is the experience for level 6.
        if (r->level >= SAVEDATA_LEVEL_MAX) {
            snprintf(text, size, "%d/----", r->experience);
        } else {
            snprintf(text, size, "%d/%d", r->experience, SAVEDATA_GetLevelExp(static_cast<uint32_t>(r->level + 1)));
        }
        break;
    case 3: snprintf(text, size, "%d", r->maxHp); break;
    case 4: snprintf(text, size, "%d", r->strength); break;
    case 5: snprintf(text, size, "%d", r->magic); break;
    case 6: snprintf(text, size, "%d", r->physicalDefence); break;
    case 7: snprintf(text, size, "%d", r->magicDefence); break;
    case 8: snprintf(text, size, "%d", r->mode); break;
    case 9: snprintf(text, size, "%s", GCTRL_GetDifficultyName(r->difficulty)); break;
    // Shown one higher than stored, so a record with no clears reads "1".
    case 10: snprintf(text, size, "%u", static_cast<uint32_t>(r->clears) + 1u); break;
    case 11: snprintf(text, size, "%d/%d/%d", r->head.time.wYear, r->head.time.wMonth, r->head.time.wDay); break;
    // Other line numbers leave the text empty.
    default: break;
    }
}

}  // namespace

// ---- group 20: scene flow, screen, game mode ----

unsigned int* QZSCmd_Game(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    GCtrl* gctrl = GCtrl::GetInstance();
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    Word* a;
    Word* b;
    Word* next;
    switch (Sub(pc)) {
    case QZSCMD_GAME_RESETDEV: {
        QZL::Application* app = QZL::Application::GetInstance();
        // Answers 0 both when the reset fails and when there is no application object.
        Result(pReg, (app && app->ResetDevice()) ? 1u : 0u);
        return pc + 1;
    }
    case QZSCMD_GAME_SCREENMODE:
        QZL::Application::RequestScreenModeChange();
        return pc + 1;
    case QZSCMD_GAME_FADEIN:
        // Fade-in and fade-out pass the same two colours in opposite order; QZSCMD_GAME_FADE takes
        // both from the script. The word count returned is the same with or without a renderer.
        if (renderer) renderer->fadeColor(static_cast<int32_t>(pc[1]), 0x00000000, 0x00FFFFFF);
        return pc + 2;
    case QZSCMD_GAME_FADEOUT:
        if (renderer) renderer->fadeColor(static_cast<int32_t>(pc[1]), 0x00FFFFFF, 0x00000000);
        return pc + 2;
    case QZSCMD_GAME_FADE:
        if (renderer) renderer->fadeColor(static_cast<int32_t>(pc[1]), pc[2], pc[3]);
        return pc + 4;
    case QZSCMD_GAME_CROSSFADE:
        if (renderer) renderer->startCrossFade(static_cast<int32_t>(pc[1]));
        return pc + 2;
    case QZSCMD_GAME_WORKCOPY:
        if (renderer) renderer->requestWorkCopy();
        return pc + 1;
    case QZSCMD_GAME_QUIT:
        // The scene is only noted here. A later scene command that runs before the value is used
        // replaces it.
        if (gctrl) gctrl->mNextScene = GCTRL_SCENE_QUIT;
        return pc + 1;
    case QZSCMD_GAME_TITLE:
        if (gctrl) gctrl->mNextScene = GCTRL_SCENE_TITLE;
        // Steps over one inline word that is not read.
        return pc + 2;
    case QZSCMD_GAME_ACTION:
    case QZSCMD_GAME_ACTIONR: {
        int32_t stage;
        int32_t value;
        // Both forms set the same fields: this one has stage and value as inline words, the other
        // takes them as operands, which may have a different length, so next is worked out
        // separately.
        if (Sub(pc) == QZSCMD_GAME_ACTION) {
            stage = static_cast<int32_t>(pc[1]);
            value = static_cast<int32_t>(pc[2]);
            next = pc + 3;
        } else {
            next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
            stage = LoadI(a);
            value = LoadI(b);
        }
        if (gctrl) {
            gctrl->mNextScene = GCTRL_SCENE_ACTION;
            gctrl->mStageNumber = stage;
            // A negative value, such as -1, keeps the stage index that was set before.
            if (value >= 0) gctrl->mStageIndex = value;
        }
        return next;
    }
    case QZSCMD_GAME_ADV:
        if (gctrl) {
            gctrl->mNextScene = GCTRL_SCENE_ADVENTURE;
            // The number goes with the scene, so both are written together and neither changes
            // without GCtrl.
            gctrl->mAdvNumber = static_cast<int32_t>(pc[1]);
        }
        return pc + 2;
    case QZSCMD_GAME_EXTRA:
        if (gctrl) gctrl->mNextScene = GCTRL_SCENE_EXTRA;
        return pc + 1;
    case QZSCMD_GAME_STORY:
        if (gctrl) gctrl->mMode = GCTRL_MODE_STORY;
        return pc + 1;
    case QZSCMD_GAME_GUARDIAN:
        if (gctrl) gctrl->mMode = GCTRL_MODE_GUARDIAN;
        return pc + 1;
    case QZSCMD_GAME_ISGUARDIAN:
        // Also answers 0 when GCtrl does not exist.
        Result(pReg, (gctrl && gctrl->mMode == GCTRL_MODE_GUARDIAN) ? 1u : 0u);
        return pc + 1;
    case QZSCMD_GAME_FLAGON:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // Sets only the given bits and leaves the others; the matching command clears them by the
        // same kind of mask.
        GCTRL_SetFlags(LoadU(a));
        return next;
    case QZSCMD_GAME_FLAGOFF:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        GCTRL_ClearFlags(LoadU(a));
        return next;
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---- group 21: settings, key assignment, save slots, progress, achievements, statistics ----

unsigned int* QZSCmd_Config(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    QZL::System* system = QZL::System::getInstance();
    GCtrl* gctrl = GCtrl::GetInstance();
    // The save record and the statistics are used below without a test, so both must exist before
    // a script runs this group.
    _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CONFIG_SPEED: {
        float speed;
        // The code word holds the bits of a float, so they are copied and not converted as an
        // integer would be.
        memcpy(&speed, &pc[2], 4);
        QZL::GameTime::GetInstance()->SetSpeed(static_cast<int32_t>(pc[1]), speed);
        return pc + 3;
    }
    case QZSCMD_CONFIG_FLAGS:
    case QZSCMD_CONFIG_OSTYPE:
    case QZSCMD_CONFIG_RES:
    case QZSCMD_CONFIG_ASPECT:
    case QZSCMD_CONFIG_AA:
    case QZSCMD_CONFIG_ISJP: {
        // Stays the answer when there is no system object, also for the language question.
        uint32_t v = 0;
        if (system) {
            switch (sub) {
            case QZSCMD_CONFIG_FLAGS: v = system->mFlags; break;
            case QZSCMD_CONFIG_OSTYPE: v = U(system->mOsType); break;
            case QZSCMD_CONFIG_RES: v = U(system->mResolution); break;
            case QZSCMD_CONFIG_ASPECT: v = U(system->mAspect); break;
            case QZSCMD_CONFIG_AA: v = U(system->mAntialias); break;
            // Stands for QZSCMD_CONFIG_ISJP. A new id added to the outer case labels needs its own
            // line here, or it would answer the language question.
            default: v = system->mLanguage == 0 ? 1u : 0u; break;
            }
        }
        Result(pReg, v);
        return pc + 1;
    }
    case QZSCMD_CONFIG_FLAGON:
    case QZSCMD_CONFIG_FLAGOFF:
    case QZSCMD_CONFIG_FLAGXOR:
    case QZSCMD_CONFIG_SETRES:
    case QZSCMD_CONFIG_SETASPECT:
    case QZSCMD_CONFIG_SETAA:
    case QZSCMD_CONFIG_SETLANG: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // The operand has been read by now, so leaving early still returns the right next address.
        if (!system) return next;
        const uint32_t v = LoadU(a);
        switch (sub) {
        case QZSCMD_CONFIG_FLAGON: system->mFlags |= v; break;
        case QZSCMD_CONFIG_FLAGOFF: system->mFlags &= ~v; break;
        case QZSCMD_CONFIG_FLAGXOR: system->mFlags ^= v; break;
        // The resolution goes through a method, while the other settings are stored directly.
        case QZSCMD_CONFIG_SETRES: system->setResolution(static_cast<int32_t>(v)); break;
        case QZSCMD_CONFIG_SETASPECT: system->mAspect = static_cast<int32_t>(v); break;
        case QZSCMD_CONFIG_SETAA: system->mAntialias = static_cast<int32_t>(v); break;
        // Takes QZSCMD_CONFIG_SETLANG and any id that gets an outer label without a case here.
        default: system->mLanguage = static_cast<int32_t>(v); break;
        }
        return next;
    }
    case QZSCMD_CONFIG_NEXTRES:
        // The rows the display offers in the current screen mode, so that the options never
        // choose one that runs at another size.
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Both the starting row and the second operand are signed, so the script can pass negative
        // values.
        Result(pReg, U(QZL::Application::NextOfferedResolution(LoadI(a), LoadI(b))));
        return next;
    case QZSCMD_CONFIG_KEY:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, U(GAMEINFO_GetKeyAssign(LoadI(a))));
        return next;
    case QZSCMD_CONFIG_SETKEY:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        GAMEINFO_SetKeyAssign(LoadI(a), LoadI(b));
        return next;
    case QZSCMD_CONFIG_REASSIGN:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, GAMEINFO_ReassignKey(LoadI(a)) ? 1u : 0u);
        return next;
    case QZSCMD_CONFIG_DEFKEYS:
        GAMEINFO_SetDefaultKeyAssign();
        return pc + 1;
    case QZSCMD_CONFIG_SAVE_WRITE:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // Without GCtrl the slot is written under mode 0. The answer is 1 or 0, in SREG_RESULT2
        // only.
        Result6(pReg, SAVEDATA_WriteSlot(gctrl ? gctrl->mMode : 0, LoadU(a)) ? 1u : 0u);
        return next;
    case QZSCMD_CONFIG_SAVE_READ:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Reads into the current record, the one the flag, day and mode commands of this group
        // work on. The function's number is passed on as it is, not reduced to 1 or 0 as for
        // writing.
        Result6(pReg, U(SAVEDATA_ReadSlot(save, LoadI(a), LoadU(b))));
        return next;
    case QZSCMD_CONFIG_SAVE_READBAK:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        Result6(pReg, U(SAVEDATA_ReadSlotToBackup(LoadI(a), LoadU(b))));
        return next;
    case QZSCMD_CONFIG_SAVE_CAPTION: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        _QZLIF_CELL_T* cell = QZL::PtrOf<_QZLIF_CELL_T>(LoadU(a));
        // The last value is an inline float after the three operands, which is why the command
        // returns next + 1, even when no cell is given.
        if (cell) SAVEDATA_SetSlotCaption(cell, LoadI(b), LoadU(c), LoadF(next));
        return next + 1;
    }
    case QZSCMD_CONFIG_SAVE_LINE: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        _QZLIF_CELL_T* cell = QZL::PtrOf<_QZLIF_CELL_T>(LoadU(a));
        if (cell) {
            char text[64];
            // A line number outside 0 to 11 gives empty text, which still replaces what the cell
            // showed.
            SlotLine(text, sizeof(text), LoadI(b));
            QZLIF_SetText(cell, text, 1.0f);
        }
        return next;
    }
    case QZSCMD_CONFIG_SAVE_LASTSLOT:
        Result6(pReg, gctrl ? U(gctrl->mLastSlot) : 0u);
        return pc + 1;
    case QZSCMD_CONFIG_DIFFICULTY:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (gctrl) gctrl->mDifficulty = LoadI(a);
        return next;
    case QZSCMD_CONFIG_FROMSAVE:
        if (gctrl) {
            // Takes mode and difficulty from the current save record, so the wanted slot has to be
            // read before this command.
            gctrl->mMode = save->mode;
            gctrl->mDifficulty = save->difficulty;
        }
        return pc + 1;
    case QZSCMD_CONFIG_STARTLEVEL:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (gctrl) gctrl->mStartLevel = LoadI(a);
        return next;
    case QZSCMD_CONFIG_SAVE_CAPTURE:
        SAVEDATA_CapturePlayer();
        return pc + 1;
    case QZSCMD_CONFIG_SAVE_FLAGS:
        Result6(pReg, U(save->flags));
        return pc + 1;
    case QZSCMD_CONFIG_SAVE_SETFLAGS:
    case QZSCMD_CONFIG_SAVE_FLAGON:
    case QZSCMD_CONFIG_SAVE_FLAGOFF: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t v = LoadI(a);
        if (sub == QZSCMD_CONFIG_SAVE_SETFLAGS) {
            save->flags = v;
        } else if (sub == QZSCMD_CONFIG_SAVE_FLAGON) {
            save->flags |= v;
        } else {
            // Clears just the bits given: flags 7 with operand 2 become 5.
            save->flags &= ~v;
        }
        return next;
    }
    case QZSCMD_CONFIG_SAVE_DAY:
        Result6(pReg, U(save->day));
        return pc + 1;
    case QZSCMD_CONFIG_SKILL_AWARDS:
        SKILL_CheckCompletionAwards();
        return pc + 1;
    case QZSCMD_CONFIG_SAVE_LASTDAY:
        SAVEDATA_SetLastDay();
        return pc + 1;
    case QZSCMD_CONFIG_SAVE_CARRYOVER:
        SAVEDATA_CarryOver();
        return pc + 1;
    case QZSCMD_CONFIG_SAVE_STORYCLEAR:
        SAVEDATA_AwardStoryClear();
        return pc + 1;
    case QZSCMD_CONFIG_ACH_LINE: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Twice the script's limit, so the line is built in full here first and CopyText then cuts
        // it to what the script's buffer may hold.
        char text[QZSCMD_TEXT_SIZE * 2];
        AchievementLine(text, sizeof(text), LoadI(a));
        CopyText(LoadU(b), text);
        return next;
    }
    case QZSCMD_CONFIG_ACH_DESC:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // Hands out the address of the description itself, whereas the line command above writes
        // into the script's own buffer.
        Result6(pReg, QZL::AddrOf(ACHIEVEMENT_GetDescription(LoadU(a))));
        return next;
    case QZSCMD_CONFIG_ACH_UNLOCKED:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, ACHIEVEMENT_IsUnlocked(LoadI(a)) ? 1u : 0u);
        return next;
    case QZSCMD_CONFIG_ACH_COUNT:
        Result6(pReg, U(ACHIEVEMENT_CountUnlocked()));
        return pc + 1;
    case QZSCMD_CONFIG_STAT_TIME:
        Result(pReg, stats->secondsPlayed);
        return pc + 1;
    case QZSCMD_CONFIG_STAT_LINE: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        char* out = QZL::PtrOf<char>(LoadU(b));
        // Formats straight into the script's memory with no buffer between, so the address must
        // offer QZSCMD_TEXT_SIZE bytes; address 0 is skipped.
        if (out) SYSTEMDATA_FormatStatistic(out, LoadI(a), QZSCMD_TEXT_SIZE);
        return next;
    }
    case QZSCMD_CONFIG_STAT_CLEARS:
        Result(pReg, stats->storyClears);
        return pc + 1;
    case QZSCMD_CONFIG_STAT_TEST1:
    case QZSCMD_CONFIG_STAT_ON1:
    case QZSCMD_CONFIG_STAT_TEST2:
    case QZSCMD_CONFIG_STAT_ON2:
    case QZSCMD_CONFIG_STAT_OFF2: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const uint32_t v = LoadU(a);
        switch (sub) {
        // The answer is the masked bits, not 0 or 1: flags 6 tested with 4 give 4. A script should
        // compare it with zero or with the whole mask.
        case QZSCMD_CONFIG_STAT_TEST1: Result(pReg, stats->unlockFlags & v); break;
        // The unlock bits can only be added to in this group; the script bits below can also be
        // cleared.
        case QZSCMD_CONFIG_STAT_ON1: stats->unlockFlags |= v; break;
        case QZSCMD_CONFIG_STAT_TEST2: Result(pReg, stats->scriptFlags & v); break;
        case QZSCMD_CONFIG_STAT_ON2: stats->scriptFlags |= v; break;
        // Stands for QZSCMD_CONFIG_STAT_OFF2. An id added to the outer labels without its own case
        // would clear script bits.
        default: stats->scriptFlags &= ~v; break;
        }
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
