// Developer tool: lists the folders under "data/models", loads the model and motions of the
// chosen one, shows the model on a grid with its skeleton, plays its motions from a list
// window, edits a bone-relative offset in a small debug menu, turns the main light, reloads
// motion files that change on disk while it runs, and hosts the physics test world.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Core/QZLThread.h"
#include "GameObject/QZLProcess.h"
#include "win/WinDirChange.h"

namespace QZL {
class AnimationController;
class Model;
namespace DebugGUI {
class ListView;
}
}  // namespace QZL

class ModelViewer : public QZL::Process {
public:
    enum { STATE_FOLDER_LIST, STATE_FOLDER_CHOICE, STATE_BUILDING, STATE_DONE_NOTICE, STATE_VIEWING };
    enum { WATCH_BUFFER_SIZE = 65536 };

    // Watches the chosen folder for written files and hands their names to the viewer.
    class WatchDirThread : public QZL::Thread::WorkerThread {
    public:
        explicit WatchDirThread(ModelViewer* viewer);
        // Stops the thread, then cancels its pending read and waits for it before the buffer
        // and event go.
        ~WatchDirThread() override;
        void OnStart() override;
        bool Step() override;

    private:
        void ReadRecords(DWORD bytes);

        ModelViewer* mpViewer;
        HANDLE mDirectory;
        HANDLE mEvent;
        OVERLAPPED mOverlapped;
        bool mPending;
        DWORD mBuffer[WATCH_BUFFER_SIZE / sizeof(DWORD)];
    };

    ModelViewer();
    ~ModelViewer() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override;

    // A drawable model of the model resource of that name (owned by the caller); null when the
    // resource is not there.
    static QZL::Model* LoadModel(const char* fileName);
    static void ScanModelFolders(std::vector<std::string>& list);
    static void ScanModelFiles(const char* folderPath, std::vector<std::string>& list);
    void ReleaseModelFiles();
    void StartWatch();
    void StopWatch();
    void ReleaseView();

    // For tests and the debugger.
    int GetViewState() const { return mViewState; }
    const std::vector<std::string>& GetFolderNames() const { return mFolderNames; }
    const std::vector<std::string>& GetFileNames() const { return mFileNames; }
    const std::vector<std::string>& GetMotionNames() const { return mMotionNames; }
    const std::string& GetFolder() const { return mFolder; }
    QZL::Model* GetModel() const { return mpModel; }
    QZL::AnimationController* GetController() const { return mpController; }
    QZL::DebugGUI::ListView* GetListView() const;
    bool IsWatching() const { return mWatch; }
    bool HasWatcher() const { return mpWatcher != nullptr; }

private:
    void UpdateFolderChoice();
    void UpdateBuilding();
    void UpdateViewing();
    void ReloadMotions();
    void CreateListView(const char* title, float height, const std::vector<std::string>& rows);
    void DeleteListView();
    // Appends a name the watcher saw (once) and sets the reload request.
    void AddChangedFile(const std::string& name);

    std::atomic<bool> mWatch;
    bool mReloadRequest;
    std::vector<std::string> mChangedFiles;
    std::mutex mChangedLock;  // the changed files and the reload request
    QZL::Model* mpModel;
    QZL::AnimationController* mpController;
    std::vector<std::string> mFolderNames;
    std::vector<std::string> mFileNames;
    std::vector<std::string> mMotionNames;
    std::string mFolder;
    int mViewState;
    QZL::DebugGUI::ListView* mpListView;
    int32_t mListViewId;
    WatchDirThread* mpWatcher;
};

QZL::IProcess* MODELVIEWER_Create();
