// Script command groups 20 (game flow) and 21 (settings and saved data).
#include "QZSCmd/QZSCmd_Game.h"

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

typedef unsigned int Word;

using namespace QZSCmdOperand;
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}
inline void Result6(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT2] = v;
}
inline uint32_t U(int32_t v)
{
    return static_cast<uint32_t>(v);
}

#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

Word* Operands3(QZS_T* pQzs, SREG_T* pReg, Word** a, Word** b, Word** c, Word* pc)
{
    Word* next = QZS_GetOperand2(pQzs, pReg, a, b, pc);
    return QZS_GetOperand(pQzs, pReg, c, next);
}

// A script buffer: at most QZSCMD_TEXT_SIZE bytes, always terminated.
void CopyText(uint32_t address, const char* text)
{
    char* out = QZL::PtrOf<char>(address);
    if (!out) {
        return;
    }
    const size_t n = strnlen(text, QZSCMD_TEXT_SIZE - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

// Appends a formatted piece, never past the end of the buffer.
void Append(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* text, size_t size, const char* format, ...)
{
    const size_t used = strlen(text);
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
    return system && system->mLanguage != 0;
}

// One line of the achievement list: number, name (Japanese only), padding and unlock date.
void AchievementLine(char* text, size_t size, int n)
{
    text[0] = '\0';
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
        for (int i = 0; i * 2 < 32 - length; ++i) {
            Append(text, size, "%s", "　");
        }
    }
    const SYSTEMTIME* time = ACHIEVEMENT_GetUnlockTime(n);
    if (time) {
        Append(text, size, " %4d/%02d/%02d", time->wYear, time->wMonth, time->wDay);
    }
}

// Line 0-11 of a save slot's summary, from the backup record.
void SlotLine(char* text, size_t size, int line)
{
    const _SAVEDATA_T* r = SAVEDATA_GetBackup();
    text[0] = '\0';
    switch (line) {
    case 0: snprintf(text, size, "%d", r->level); break;
    case 1: snprintf(text, size, "%d", r->mana); break;
    case 2:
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
    case 10: snprintf(text, size, "%u", static_cast<uint32_t>(r->clears) + 1u); break;
    case 11: snprintf(text, size, "%d/%d/%d", r->head.time.wYear, r->head.time.wMonth, r->head.time.wDay); break;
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
    case 0: {
        QZL::Application* app = QZL::Application::GetInstance();
        Result(pReg, (app && app->ResetDevice()) ? 1u : 0u);
        return pc + 1;
    }
    case 1:
        QZL::Application::RequestScreenModeChange();
        return pc + 1;
    case 2:
        if (renderer) renderer->fadeColor(static_cast<int32_t>(pc[1]), 0x00000000, 0x00FFFFFF);
        return pc + 2;
    case 3:
        if (renderer) renderer->fadeColor(static_cast<int32_t>(pc[1]), 0x00FFFFFF, 0x00000000);
        return pc + 2;
    case 4:
        if (renderer) renderer->fadeColor(static_cast<int32_t>(pc[1]), pc[2], pc[3]);
        return pc + 4;
    case 5:
        if (renderer) renderer->startCrossFade(static_cast<int32_t>(pc[1]));
        return pc + 2;
    case 6:
        if (renderer) renderer->requestWorkCopy();
        return pc + 1;
    case 7:
        if (gctrl) gctrl->mNextScene = GCTRL_SCENE_QUIT;
        return pc + 1;
    case 8:
        if (gctrl) gctrl->mNextScene = GCTRL_SCENE_TITLE;
        return pc + 2;
    case 9:
    case 10: {
        int32_t stage;
        int32_t value;
        if (Sub(pc) == 9) {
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
            if (value >= 0) gctrl->mStageIndex = value;
        }
        return next;
    }
    case 11:
        if (gctrl) {
            gctrl->mNextScene = GCTRL_SCENE_ADVENTURE;
            gctrl->mAdvNumber = static_cast<int32_t>(pc[1]);
        }
        return pc + 2;
    case 12:
        if (gctrl) gctrl->mNextScene = GCTRL_SCENE_EXTRA;
        return pc + 1;
    case 13:
        if (gctrl) gctrl->mMode = GCTRL_MODE_STORY;
        return pc + 1;
    case 14:
        if (gctrl) gctrl->mMode = GCTRL_MODE_GUARDIAN;
        return pc + 1;
    case 15:
        Result(pReg, (gctrl && gctrl->mMode == GCTRL_MODE_GUARDIAN) ? 1u : 0u);
        return pc + 1;
    case 16:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        GCTRL_SetFlags(LoadU(a));
        return next;
    case 17:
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
    _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case 0: {
        float speed;
        memcpy(&speed, &pc[2], 4);
        QZL::GameTime::GetInstance()->SetSpeed(static_cast<int32_t>(pc[1]), speed);
        return pc + 3;
    }
    case 1:
    case 5:
    case 6:
    case 8:
    case 10:
    case 12: {
        uint32_t v = 0;
        if (system) {
            switch (sub) {
            case 1: v = system->mFlags; break;
            case 5: v = U(system->mOsType); break;
            case 6: v = U(system->mResolution); break;
            case 8: v = U(system->mAspect); break;
            case 10: v = U(system->mAntialias); break;
            default: v = system->mLanguage == 0 ? 1u : 0u; break;
            }
        }
        Result(pReg, v);
        return pc + 1;
    }
    case 2:
    case 3:
    case 4:
    case 7:
    case 9:
    case 11:
    case 13: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (!system) return next;
        const uint32_t v = LoadU(a);
        switch (sub) {
        case 2: system->mFlags |= v; break;
        case 3: system->mFlags &= ~v; break;
        case 4: system->mFlags ^= v; break;
        case 7: system->setResolution(static_cast<int32_t>(v)); break;
        case 9: system->mAspect = static_cast<int32_t>(v); break;
        case 11: system->mAntialias = static_cast<int32_t>(v); break;
        default: system->mLanguage = static_cast<int32_t>(v); break;
        }
        return next;
    }
    case 14:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, U(GAMEINFO_GetKeyAssign(LoadI(a))));
        return next;
    case 15:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        GAMEINFO_SetKeyAssign(LoadI(a), LoadI(b));
        return next;
    case 16:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, GAMEINFO_ReassignKey(LoadI(a)) ? 1u : 0u);
        return next;
    case 17:
        GAMEINFO_SetDefaultKeyAssign();
        return pc + 1;
    case 18:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result6(pReg, SAVEDATA_WriteSlot(gctrl ? gctrl->mMode : 0, LoadU(a)) ? 1u : 0u);
        return next;
    case 19:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        Result6(pReg, U(SAVEDATA_ReadSlot(save, LoadI(a), LoadU(b))));
        return next;
    case 20:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        Result6(pReg, U(SAVEDATA_ReadSlotToBackup(LoadI(a), LoadU(b))));
        return next;
    case 21: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        _QZLIF_CELL_T* cell = QZL::PtrOf<_QZLIF_CELL_T>(LoadU(a));
        if (cell) SAVEDATA_SetSlotCaption(cell, LoadI(b), LoadU(c), LoadF(next));
        return next + 1;
    }
    case 22: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        _QZLIF_CELL_T* cell = QZL::PtrOf<_QZLIF_CELL_T>(LoadU(a));
        if (cell) {
            char text[64];
            SlotLine(text, sizeof(text), LoadI(b));
            QZLIF_SetText(cell, text, 1.0f);
        }
        return next;
    }
    case 23:
        Result6(pReg, gctrl ? U(gctrl->mLastSlot) : 0u);
        return pc + 1;
    case 24:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (gctrl) gctrl->mDifficulty = LoadI(a);
        return next;
    case 25:
        if (gctrl) {
            gctrl->mMode = save->mode;
            gctrl->mDifficulty = save->difficulty;
        }
        return pc + 1;
    case 26:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (gctrl) gctrl->mStartLevel = LoadI(a);
        return next;
    case 27:
        SAVEDATA_CapturePlayer();
        return pc + 1;
    case 28:
        Result6(pReg, U(save->flags));
        return pc + 1;
    case 29:
    case 30:
    case 31: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t v = LoadI(a);
        if (sub == 29) {
            save->flags = v;
        } else if (sub == 30) {
            save->flags |= v;
        } else {
            save->flags &= ~v;
        }
        return next;
    }
    case 32:
        Result6(pReg, U(save->day));
        return pc + 1;
    case 33:
        SKILL_CheckCompletionAwards();
        return pc + 1;
    case 34:
        SAVEDATA_SetLastDay();
        return pc + 1;
    case 35:
        SAVEDATA_CarryOver();
        return pc + 1;
    case 36:
        SAVEDATA_AwardStoryClear();
        return pc + 1;
    case 37: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        char text[QZSCMD_TEXT_SIZE * 2];
        AchievementLine(text, sizeof(text), LoadI(a));
        CopyText(LoadU(b), text);
        return next;
    }
    case 38:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result6(pReg, QZL::AddrOf(ACHIEVEMENT_GetDescription(LoadU(a))));
        return next;
    case 39:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, ACHIEVEMENT_IsUnlocked(LoadI(a)) ? 1u : 0u);
        return next;
    case 40:
        Result6(pReg, U(ACHIEVEMENT_CountUnlocked()));
        return pc + 1;
    case 41:
        Result(pReg, stats->secondsPlayed);
        return pc + 1;
    case 42: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        char* out = QZL::PtrOf<char>(LoadU(b));
        if (out) SYSTEMDATA_FormatStatistic(out, LoadI(a), QZSCMD_TEXT_SIZE);
        return next;
    }
    case 43:
        Result(pReg, stats->storyClears);
        return pc + 1;
    case 44:
    case 45:
    case 46:
    case 47:
    case 48: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const uint32_t v = LoadU(a);
        switch (sub) {
        case 44: Result(pReg, stats->unlockFlags & v); break;
        case 45: stats->unlockFlags |= v; break;
        case 46: Result(pReg, stats->scriptFlags & v); break;
        case 47: stats->scriptFlags |= v; break;
        default: stats->scriptFlags &= ~v; break;
        }
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
