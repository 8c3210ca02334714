// Script command group 24, the sub-scene environment. Texts are stored in the script image
// right after the instruction.
#include "QZSCmd/QZSCmd_SubScene.h"

#include <cstring>

#include "CommonData/CommonData.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFileManager.h"
#include "QZSCmd/Id/QZSCmdId_SubScene.h"
#include "QZSCmd/QZSCmdOperand.h"
#include "SubScene/SubScene.h"

namespace {

// Gives scripts access to the sub-scene state, its loads and its scenery. Commands take no
// argument, one decoded operand through Value, or texts in the code through Text; both helpers
// yield the position after what they read. That position is what the handler returns, so an
// argument has to be consumed even when it is not used. Setting a stage, character, background or
// sound group is separate from building, creating, registering or loading it, and the script
// issues these as commands of their own.
typedef unsigned int Word;

using namespace QZSCmdOperand;

inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}

// A text stored in the code, NUL-terminated and padded to whole words; p moves past it.
const char* Text(Word*& p)
{
    // The pointer leads into the script image itself, nothing is copied. Since p is the caller's
    // own position, calls in a row read successive texts; a 5-character text moves it by 5 / 4 + 1
    // = 2 words.
    const char* text = reinterpret_cast<const char*>(p);
    p += strlen(text) / 4 + 1;
    return text;
}

// The single operand's value and the position after it.
Word* Value(QZS_T* pQzs, SREG_T* pReg, Word* pc, int32_t* value)
{
    Word* a = nullptr;
    // The operand arrives as a pointer; the value is taken from it at once, so the callers need
    // not handle operand pointers.
    Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
    *value = LoadI(a);
    return next;
}

}  // namespace

unsigned int* QZSCmd_SubScene(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    int32_t value = 0;
    // Right for commands without arguments, and also the start of the first text for those that
    // carry texts. Commands with an operand replace it with the position from Value.
    Word* next = pc + 1;
    switch (Sub(pc)) {
    case QZSCMD_SUBSCENE_DONE:
        SUBSCENE_SetState(1);
        return next;
    case QZSCMD_SUBSCENE_TAKE_SELECTION:
        Result(pReg, static_cast<uint32_t>(SUBSCENE_TakeSelection()));
        return next;
    case QZSCMD_SUBSCENE_SET_SELECTION:
        next = Value(pQzs, pReg, pc, &value);
        SUBSCENE_SetSelection(value);
        return next;
    case QZSCMD_SUBSCENE_SET_SIGNAL:
        next = Value(pQzs, pReg, pc, &value);
        SUBSCENE_SetSignal(value != 0);
        return next;
    case QZSCMD_SUBSCENE_IS_LOADED:
        // Asks whether the file manager as a whole is idle, not whether one particular file has
        // arrived. Any other load still running also makes the answer 0.
        Result(pReg, QZL::IO::FileManager::GetState() == QZL::IO::FileManager::STATE_IDLE ? 1 : 0);
        return next;
    case QZSCMD_SUBSCENE_LOAD: {
        const char* path = Text(next);
        // The instruction carries a second text that is not used; it must be stepped over, or its
        // characters would be run as the next instruction.
        Text(next);
        QZL::IO::FileManager::Load(QZL::Path(path), false);
        return next;
    }
    case QZSCMD_SUBSCENE_RELEASE: {
        const char* path = Text(next);
        // The same two-text layout as LOAD, so the second one is skipped here too.
        Text(next);
        QZL::IO::FileManager::ReleaseByName(QZL::Path(path));
        return next;
    }
    case QZSCMD_SUBSCENE_REGISTER_TEXTURE:
        COMMONDATA_RegisterPoolTexture(Text(next));
        return next;
    case QZSCMD_SUBSCENE_UNLOAD_TEXTURE:
        COMMONDATA_UnloadPoolTexture(Text(next));
        return next;
    case QZSCMD_SUBSCENE_GET_FLOOR:
        Result(pReg, SUBSCENE_GetFloorEnable());
        return next;
    case QZSCMD_SUBSCENE_SET_FLOOR:
        next = Value(pQzs, pReg, pc, &value);
        SUBSCENE_SetFloorEnable(value != 0);
        return next;
    case QZSCMD_SUBSCENE_SET_BACKGROUND1: {
        const char* pack = Text(next);
        // The first text is read in a statement of its own, because the order in which two calls
        // in one argument list run is not fixed and the texts could be swapped.
        SUBSCENE_SetBackground1(pack, Text(next));
        return next;
    }
    case QZSCMD_SUBSCENE_REGISTER_BACKGROUND1:
        SUBSCENE_RegisterBackground1();
        return next;
    case QZSCMD_SUBSCENE_SET_BACKGROUND2: {
        const char* pack = Text(next);
        SUBSCENE_SetBackground2(pack, Text(next));
        return next;
    }
    case QZSCMD_SUBSCENE_REGISTER_BACKGROUND2:
        SUBSCENE_RegisterBackground2();
        return next;
    case QZSCMD_SUBSCENE_SET_STAGE:
        next = Value(pQzs, pReg, pc, &value);
        SUBSCENE_SetStage(value);
        return next;
    case QZSCMD_SUBSCENE_RELEASE_STAGE:
        SUBSCENE_ReleaseStage();
        return next;
    case QZSCMD_SUBSCENE_BUILD_STAGE:
        SUBSCENE_BuildStage();
        return next;
    case QZSCMD_SUBSCENE_SET_CHARACTER:
        next = Value(pQzs, pReg, pc, &value);
        SUBSCENE_SetCharacter(value);
        return next;
    case QZSCMD_SUBSCENE_CLEAR_CHARACTER:
        SUBSCENE_ClearCharacter();
        return next;
    case QZSCMD_SUBSCENE_CREATE_CHARACTER:
        SUBSCENE_CreateCharacter();
        return next;
    case QZSCMD_SUBSCENE_SET_SOUND_GROUP:
        next = Value(pQzs, pReg, pc, &value);
        SUBSCENE_SetSoundGroup(value);
        return next;
    case QZSCMD_SUBSCENE_LOAD_SOUND_GROUP:
        SUBSCENE_LoadSoundGroup();
        return next;
    default:
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。");
        return nullptr;
    }
}
