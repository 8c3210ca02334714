// Text scripts (".stx"): loaded from a file and run for 24 frames, with a command handler that
// reads every argument and a branch order that starts a sub-sequence at "sub:" and moves the
// main sequence to "go:" as the game's owners do.
#include <string>

#include "FuzzSupport.h"
#include "GameObject/QZLGameObject.h"
#include "Graphics/GLDXTimer.h"
#include "Utility/QZLGameTime.h"

namespace {

int s_frame = 0;
STXBRA_T s_branch;

int32_t ReadArguments(STX_T*, STXSEQ_T*, const char* word)
{
    for (int i = 0; i < STX_ARG_NUM; ++i) {
        STXCmd_GetInt(i);
        STXCmd_GetFloat(i);
    }
    STXCmd_GetString();
    return word[0] == 'w' ? STXCMD_STOP : STXCMD_NEXT;
}

STXBRA_T* Branch(STX_T* task)
{
    if (s_frame != 10 && s_frame != 20) {
        return nullptr;
    }
    const char* text = task->object ? task->object->data : nullptr;
    if (!text) {
        return nullptr;
    }
    s_branch.flags = s_frame == 10 ? STXBRA_FLAG_SUB : 0;
    s_branch.position = _STXCmd_FindLabel(text, s_frame == 10 ? "sub" : "go");
    return &s_branch;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    GLOBJ_Init();
    STX_Init();
    GLDX_SetTimerVSync(true);  // one 60 Hz frame per call
    // A loop without a wait runs the budget in every sequence every frame: the game's budget
    // would hold one input for seconds.
    STX_SetStepBudget(64);
    QZL::GameTime::GetInstance()->ResetSpeed();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = Fuzz::Folder() + "/t.stx";
    if (!Fuzz::WriteFile(path, data, size)) {
        return 0;
    }
    STX_T* task = STX_Load(path.c_str(), 0);
    if (task) {
        task->command = ReadArguments;
        task->braOrder = Branch;
        for (s_frame = 0; s_frame < 24; ++s_frame) {
            STX_TaskCallback(&task->tsk, 0);
        }
        STX_Release(task);
    }
    GLOBJ_DeleteAll();
    return 0;
}
