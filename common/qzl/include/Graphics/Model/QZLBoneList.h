// Row handler of the debug bone window: a picked bone becomes the model's debug bone and its
// rotation curve is listed in a second window.
#pragma once

#include "Debug/GUI/QZLDebugListView.h"

namespace QZL {

class AnimationController;

class BoneListCallback : public DebugGUI::ListView::ListViewCallback {
public:
    void OnClick(DebugGUI::ListView* list, const char* text) override;

    AnimationController* mpController = nullptr;
};

// The open bone and curve windows, null when closed.
DebugGUI::ListView* BONELIST_GetBoneWindow();
DebugGUI::ListView* BONELIST_GetCurveWindow();

}  // namespace QZL
