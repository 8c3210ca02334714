/*
 * Opens debug windows that list a model's bones and, for a clicked bone, one rotation per frame of
 * the motion. ShowBoneList fills the bone window and registers a single shared callback; a click
 * then arrives in OnClick, which replaces the curve window and samples the controller. The windows
 * and the callback are file-wide state, so the list serves one controller at a time. A window kept
 * from an earlier call is checked by its id before it is touched.
 */
#include "Graphics/Model/QZLBoneList.h"

#include <cmath>

#include "Core/QZLString.h"
#include "Debug/GUI/QZLDebugGUI.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLSkelton.h"

namespace QZL {

namespace {

BoneListCallback s_callback;
// Windows are deleted by the manager when closed: they are held by id as well.
DebugGUI::ListView* s_boneWindow = nullptr;
int32_t s_boneId = -1;
DebugGUI::ListView* s_curveWindow = nullptr;
int32_t s_curveId = -1;

DebugGUI::ListView* Live(DebugGUI::ListView* window, int32_t id)
{
    return window && DebugGUI::Manager::Exists(id) ? window : nullptr;
}

void Close(DebugGUI::ListView** window, int32_t* id)
{
    // A window the manager has already deleted must not be deleted again; then only the pointer
    // and id are reset.
    if (DebugGUI::ListView* open = Live(*window, *id)) {
        delete open;
    }
    *window = nullptr;
    *id = -1;
}

}  // namespace

DebugGUI::ListView* BONELIST_GetBoneWindow()
{
    return Live(s_boneWindow, s_boneId);
}

DebugGUI::ListView* BONELIST_GetCurveWindow()
{
    return Live(s_curveWindow, s_curveId);
}

void AnimationController::ShowBoneList(bool on)
{
    if (!DebugGUI::Manager::IsInitialized()) {
        return;
    }
    if (!on) {
        // Only the controller that opened the list can close it. Clearing the callback's
        // controller makes a later click stop before sampling.
        if (s_callback.mpController == this) {
            Close(&s_curveWindow, &s_curveId);
            Close(&s_boneWindow, &s_boneId);
            s_callback.mpController = nullptr;
        }
        return;
    }
    // An open list is kept as it is, even when another controller opened it.
    if (BONELIST_GetBoneWindow()) {
        return;
    }
    const DebugGUI::Rect rect = {270.0f, 60.0f, 200.0f, 200.0f};
    s_boneWindow = DebugGUI::ListView::Create("骨骨骨骨", rect);
    s_boneId = s_boneWindow->GetId();
    if (mpModel && mpModel->GetSkelton()) {
        for (const SkeltonBone* bone : mpModel->GetSkelton()->GetBones()) {
            s_boneWindow->AddRow(bone->mName.c_str());
        }
    }
    s_callback.mpController = this;
    s_boneWindow->SetCallback(&s_callback);
}

void BoneListCallback::OnClick(DebugGUI::ListView*, const char* text)
{
    Close(&s_curveWindow, &s_curveId);
    if (!mpController) {
        return;
    }
    const DebugGUI::Rect rect = {260.0f, 270.0f, DebugGUI::ListView::s_DefaultRect.width,
                                 DebugGUI::ListView::s_DefaultRect.height};
    s_curveWindow = DebugGUI::ListView::Create("カーブ", rect);
    s_curveId = s_curveWindow->GetId();
    Model* model = mpController->GetModel();
    if (!model) {
        return;
    }
    model->SelectDebugBone(text);
    const SkeltonBone* bone = model->GetSkelton() ? model->GetSkelton()->FindBone(text) : nullptr;
    const float fps = mpController->GetFps(-1);
    // The product is cut to whole frames: a length of 1.5 at 30 frames per second gives 45 rows,
    // sampled at 0/30 to 44/30. A rate of 0 gives no rows, so the division in the loop is not
    // reached.
    const int frames = static_cast<int>(mpController->GetMotionLength(-1) * fps);
    for (int i = 0; i < frames; ++i) {
        D3DXVECTOR3 from(0.0f, 0.0f, 0.0f), to(0.0f, 0.0f, 0.0f);
        mpController->EvaluateBoneRotation(static_cast<float>(i) / fps, bone, &from, &to);
        s_curveWindow->AddRow(FormatString("%.5f %.5f %.5f", from.x, from.y, from.z).c_str());
    }
}

}  // namespace QZL
