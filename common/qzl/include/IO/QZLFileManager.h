// The file manager: whole files read into memory by path, named by handles (1-32767),
// reference counted, read at once or queued for the load thread, and handed to the read
// callback that claims their extension.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "Core/QZLThread.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileReadCallback.h"

namespace QZL {
namespace IO {

// Base of every loaded file: a reference count whose last release destroys the object.
class ReferenceCounter {
public:
    ReferenceCounter() : mCount(0) {}
    // Called once when the count falls to zero, just before destruction.
    virtual void OnRelease() {}
    // Called after every increment.
    virtual void OnAddRef() {}
    virtual ~ReferenceCounter() {}

    void AddRef();
    // Takes one reference away; at zero or below the object is destroyed (it must come
    // from the system area).
    void Release();
    int32_t GetCount() const { return mCount.load(); }

private:
    std::atomic<int32_t> mCount;
};

class FileManager {
public:
    enum : uint32_t { INVALID_HANDLE = 0, HANDLE_MAX = 32767 };
    enum STATE : uint32_t { STATE_IDLE = 1, STATE_LOADING = 2, STATE_ERROR = 3 };

    // A data block that several files read (a pack's bytes and the entries that lie in
    // them), freed with its last reference.
    class SharedBuffer : public ReferenceCounter {
    public:
        explicit SharedBuffer(uint8_t* data) : mpData(data) {}
        virtual ~SharedBuffer();
        uint8_t* mpData;
    };

    // One loaded or queued file.
    class FileContents : public ReferenceCounter {
    public:
        enum : uint32_t { FLAG_FROM_MEMORY = 0x1 };

        FileContents(const Path& path, uint32_t size);
        virtual ~FileContents();

        // Allocates the data block (size 0 keeps the current size); whether a block exists.
        bool CreateBuffer(uint32_t size = 0);
        void ReleaseBuffer();
        uint8_t* GetBuffer() const { return mpData; }

        std::atomic<uint8_t> mValid;      // 0: the request failed or was cancelled
        std::atomic<uint8_t> mCancelled;  // abandoned by Cancel: dropped without a report
        uint32_t mHandle;
        Path mPath;
        uint32_t mSize;
        File::Handle mFile;
        uint32_t mFlags;
        uint8_t* mpData;
        SharedBuffer* mpShared;  // holder of mpData when the bytes lie in a shared block
    };

    class FileLoadThread : public Thread::WorkerThread {
    public:
        explicit FileLoadThread(FileManager* manager);
        virtual ~FileLoadThread();
        virtual void OnStart() override {}
        virtual bool Step() override;

        bool IsQuitting() const { return mQuit.load(); }

    private:
        FileManager* mpManager;
        std::atomic<bool> mQuit;
    };

    // Life cycle.
    static void Create();
    static void Destroy();
    static FileManager* GetInstance() { return mpInstance; }
    // Takes the callback over (destroyed with the manager; from the system area).
    static void RegistReadCallback(IFileReadCallback* pCallback);
    // Called by the application's update at its start and end.
    static void BeginFrame();
    static void EndFrame(uint32_t frameCount);

    // Requests. Every request that yields a handle adds one reference, to be given back
    // with Release or ReleaseByName.
    static uint32_t Load(const Path& path, bool synchronous);
    static uint32_t RegistFromMemory(const Path& path, const void* bytes, uint32_t size);
    // A file whose bytes lie in a shared block: it keeps a reference to the block instead
    // of a copy of its bytes.
    static uint32_t RegistFromMemory(const Path& path, const void* bytes, uint32_t size, SharedBuffer* block);
    // The data block of a loaded file, found by its address, as a shared block with one
    // reference for the caller; null when no loaded file holds that block.
    static SharedBuffer* ShareBuffer(const uint8_t* bytes);
    static uint32_t Reload(const Path& path, bool synchronous);
    static void Release(uint32_t handle);
    static void ReleaseByName(const Path& path);
    // Abandons every queued request. Not from a read callback.
    static void CancelAll();
    static void Cancel(uint32_t handle);
    // Destroys every loaded file at once, without detaching it. Not from a read callback.
    static void ReleaseAll();

    // Queries of the loaded files (queued requests are not found).
    static uint32_t GetState();
    static uint32_t GetRequestCount();
    static bool IsExist(const Path& path);
    static bool IsExistHandle(uint32_t handle);
    static uint32_t GetHandle(const Path& path);
    static const uint8_t* GetAdressByName(const Path& path);
    static const uint8_t* GetAdress(uint32_t handle);
    static uint32_t GetSizeByName(const Path& path);
    static uint32_t GetSize(uint32_t handle);
    static File::Handle GetFileHandleByName(const Path& path);
    static File::Handle GetFileHandle(uint32_t handle);
    static const char* GetFileName(uint32_t handle);
    // The debug file-list window is never created in this program: nothing to show.
    static void ShowFileList(bool visible);
    // Reference count of a loaded file; 0 when unknown.
    static int32_t GetRefCount(const Path& path);

    virtual ~FileManager();

private:
    FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    void Initialize();
    FileContents* FindByHandle(uint32_t handle);
    FileContents* FindByName(const Path& path);
    uint32_t NextHandle();
    bool HandleInUse(uint32_t handle);
    void Publish(FileContents* contents);
    void AppendLoaded(FileContents* contents);
    void HandOver(FileContents* contents);
    void ReleaseContents(FileContents* contents, bool quiet);
    uint32_t AddRefLoaded(const Path& path);
    void StepLoad();
    void WaitForRequest(const FileLoadThread* thread);
    FileContents* QueueFront();
    void DropFront();
    void FailFront(FileContents* front);
    static void DestroyContents(FileContents* contents);

    FileLoadThread* mpLoadThread;
    std::atomic<uint32_t> mState;
    std::deque<FileContents*, stl::sys::SystemAllocator<FileContents*, Memory::AREA_TYPE_STL>> mRequests;
    stl::sys::vector<FileContents*> mFiles;
    stl::sys::vector<IFileReadCallback*> mCallbacks;
    // Steps of the load thread on the front request (step 1 is not used).
    enum LOAD_STEP : uint32_t {
        LOAD_STEP_READ = 0,       // take the front request and read its file
        LOAD_STEP_CHECK = 2,      // check the read
        LOAD_STEP_ERROR = 3,      // report a failed read and drop the request
        LOAD_STEP_PUBLISH = 4,    // close the file and move the request to the loaded list
        LOAD_STEP_PUBLISHED = 5,  // one step's pause after the hand-over
        LOAD_STEP_FINISH = 6,     // end the work on the front request
    };
    std::atomic<uint32_t> mLoadStep;
    Thread::MutexLock mFileListLock;
    Thread::MutexLock mQueueLock;
    std::atomic<uint8_t> mCancel;

    // Serialises the making of requests (lookup, handle, publication), so that one path is
    // never loaded twice and a handle number is issued once.
    Thread::MutexLock mRequestLock;
    // Held by the load thread for each step: a cancel waits on it until the thread is
    // outside its read and its publication.
    Thread::MutexLock mStepLock;
    // The load thread has moved its request from the queue to the loaded list (queue lock).
    bool mFrontTaken;
    // Wakes the idle load thread when a request is queued.
    std::mutex mWakeMutex;
    std::condition_variable mWake;

    static FileManager* mpInstance;
};

}  // namespace IO
}  // namespace QZL
