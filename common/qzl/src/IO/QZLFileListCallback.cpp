/*
 * Lists the loaded files in a debug window and opens a viewer when a texture's row is clicked. The
 * window is made the first time it is shown and takes its rows from the manager's file list at
 * that moment.
 */
#include "IO/QZLFileListCallback.h"

#include <cstring>

#include "IO/QZLFileManager.h"

namespace QZL {
namespace IO {

namespace {

FileListCallback s_callback;
DebugGUI::ListView* s_window = nullptr;
int32_t s_windowId = -1;

}  // namespace

DebugGUI::ListView* FILELIST_GetWindow()
{
    // The window can go without this pointer being cleared, so the id is checked before the
    // pointer is given out.
    return s_window && DebugGUI::Manager::Exists(s_windowId) ? s_window : nullptr;
}

void FileListCallback::OnClick(DebugGUI::ListView*, const char* text)
{
    // Only the part after the last dot counts: "a.b.png" is a "png". The comparison below minds
    // case, so "PNG" opens nothing.
    const char* dot = std::strrchr(text, '.');
    if (!dot) {
        return;
    }
    static const char* const kImages[] = {"dds", "png", "bmp", "tga", "jpg", "jpeg"};
    for (const char* extension : kImages) {
        if (std::strcmp(dot + 1, extension) == 0) {
            DebugGUI::TextureViewer* viewer =
                DebugGUI::TextureViewer::Create(text, DebugGUI::TextureViewer::s_DefaultRect);
            viewer->SetTexture(text);
            return;
        }
    }
}

// Shows the window of the loaded files, making it when the debug windows exist and it does
// not; hides it otherwise.
void FileManager::ShowFileList(bool visible)
{
    DebugGUI::ListView* window = FILELIST_GetWindow();
    if (visible && !window && DebugGUI::Manager::IsInitialized()) {
        window = DebugGUI::ListView::Create("FileList", DebugGUI::ListView::s_DefaultRect);
        s_window = window;
        s_windowId = window->GetId();
        window->SetCallback(&s_callback);
        FileManager* self = GetInstance();
        if (self) {
            // Keeps files from being added or destroyed while their paths are read.
            Thread::ScopedLock lock(self->mFileListLock);
            for (const FileContents* contents : self->mFiles) {
                window->AddRow(contents->mPath.GetCString());
            }
        }
    }
    if (window) {
        window->SetVisible(visible);
    }
}

}  // namespace IO
}  // namespace QZL
