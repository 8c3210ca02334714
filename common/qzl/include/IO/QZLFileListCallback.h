// Row handler of the debug file-list window: a picked image file opens a texture viewer of
// the texture resource of that name.
#pragma once

#include "Debug/GUI/QZLDebugListView.h"

namespace QZL {
namespace IO {

class FileListCallback : public DebugGUI::ListView::ListViewCallback {
public:
    void OnClick(DebugGUI::ListView* list, const char* text) override;
};

// The open file-list window, null when closed.
DebugGUI::ListView* FILELIST_GetWindow();

}  // namespace IO
}  // namespace QZL
