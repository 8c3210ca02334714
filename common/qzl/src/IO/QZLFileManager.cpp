/*
 * Loads whole files into memory, counts the references to them and hands their bytes to the
 * callback that claims their extension. A synchronous load does this on the caller's thread; any
 * other is queued, and the load thread carries it through StepLoad one step at a time. Published
 * files stay in mFiles until their last reference goes, which also detaches them from their
 * callback. Where locks nest here, the order is step, request, queue, file list; mWakeMutex guards
 * the state changes a sleeping load thread waits for.
 */
#include "IO/QZLFileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "Debug/QZLDataFault.h"
#include "Debug/QZLDebugHelp.h"
#include "Debug/QZLLogger.h"
#include "IO/Resource/QZLResourceManager.h"

namespace QZL {
namespace IO {

namespace {

// Process-wide handle counter, advanced under the manager's request lock.
uint32_t s_handleCounter = 0;

using DebugHelp::LogLastError;

// Callbacks are freed to AREA_TYPE_SYS, so they must have been allocated there.
void DestroyCallback(IFileReadCallback* callback)
{
    if (callback) {
        callback->~IFileReadCallback();
        Memory::Allocater::Free(callback, Memory::AREA_TYPE_SYS);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

void ReferenceCounter::AddRef()
{
    mCount.fetch_add(1);
    OnAddRef();
}

// fetch_sub gives the count before the subtraction: 1 means that this was the last reference. The
// object then destroys and frees itself, so it must come from AREA_TYPE_SYS, begin with its
// ReferenceCounter part and not be touched after the call.
void ReferenceCounter::Release()
{
    if (mCount.fetch_sub(1) - 1 <= 0) {
        OnRelease();
        this->~ReferenceCounter();
        Memory::Allocater::Free(this, Memory::AREA_TYPE_SYS);
    }
}

// ---------------------------------------------------------------------------------------

FileManager::SharedBuffer::~SharedBuffer()
{
    // The block owns its bytes, which live until the last file or other holder of a reference lets
    // go.
    Memory::Allocater::Free(mpData, Memory::AREA_TYPE_SYS);
}

// A new file has no reference from its creator; AppendLoaded adds the first when the file is
// published.
FileManager::FileContents::FileContents(const Path& path, uint32_t size)
    : mValid(1), mCancelled(0), mHandle(0), mPath(path), mSize(size), mFile(File::INVALID_HANDLE), mFlags(0),
      mpData(nullptr), mpShared(nullptr)
{
}

FileManager::FileContents::~FileContents()
{
    // A request that is dropped before its publication still has its file open.
    if (mFile != File::INVALID_HANDLE) {
        File::Close(mFile);
        mFile = File::INVALID_HANDLE;
    }
    ReleaseBuffer();
}

// A size of 0 keeps the one given to the constructor. A buffer that is already there is kept, so a
// second call allocates nothing.
bool FileManager::FileContents::CreateBuffer(uint32_t size)
{
    if (size) {
        mSize = size;
    }
    if (!mpData) {
        mpData = static_cast<uint8_t*>(Memory::Allocater::Malloc(mSize, Memory::AREA_TYPE_SYS));
        if (!mpData) {
            LogLastError();
            Logger::Error("FileContents::CreateBuffer error![%s %.2f - kbyte]\n", mPath.GetCString(),
                          mSize / 1024.0);
            QZL_ASSERT_MSG(mpData, "メモリが確保できなかった");
        }
    }
    return mpData != nullptr;
}

void FileManager::FileContents::ReleaseBuffer()
{
    // With a shared block the bytes belong to the block, and mpData may point into its middle, so
    // the pointer is only dropped. Otherwise the file owns the buffer and frees it.
    if (mpShared) {
        mpShared->Release();
        mpShared = nullptr;
        mpData = nullptr;
    } else if (mpData) {
        Memory::Allocater::Free(mpData, Memory::AREA_TYPE_SYS);
        mpData = nullptr;
    }
}

// ---------------------------------------------------------------------------------------

FileManager::FileLoadThread::FileLoadThread(FileManager* manager)
    : WorkerThread("ファイルロードスレッド"), mpManager(manager), mQuit(false)
{
    // The thread may run from here on, so whatever Step uses has to be set by now.
    Start();
}

FileManager::FileLoadThread::~FileLoadThread()
{
    {
        // Set under the wake mutex: a change between the sleeper's test and its wait would miss
        // the notification and cost the full 100 ms.
        std::lock_guard<std::mutex> lock(mpManager->mWakeMutex);
        mQuit.store(true);
    }
    mpManager->mWake.notify_all();
    Stop();
}

bool FileManager::FileLoadThread::Step()
{
    // Any state but idle leads to StepLoad, STATE_ERROR included, as the error step still has to
    // drop the failed request.
    if (mpManager->mState.load() == STATE_IDLE) {
        mpManager->WaitForRequest(this);
    } else {
        mpManager->StepLoad();
    }
    return true;
}

void FileManager::WaitForRequest(const FileLoadThread* thread)
{
    // Idle: look again after 100 ms, or as soon as a request is queued.
    std::unique_lock<std::mutex> lock(mWakeMutex);
    // The condition is tested before sleeping too, so a request queued just before is not slept
    // over.
    mWake.wait_for(lock, std::chrono::milliseconds(100),
                   [this, thread] { return mState.load() != STATE_IDLE || thread->IsQuitting(); });
}

// ---------------------------------------------------------------------------------------

FileManager* FileManager::mpInstance = nullptr;

FileManager::FileManager()
    : mpLoadThread(nullptr), mState(STATE_IDLE), mLoadStep(LOAD_STEP_READ), mCancel(0), mFrontTaken(false)
{
    // The constructor sets mpInstance itself, so Create only has to allocate and initialize.
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
}

FileManager::~FileManager()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

void FileManager::Create()
{
    // A second call keeps the existing manager.
    if (mpInstance) {
        return;
    }
    FileManager* self = new (Memory::AREA_TYPE_SYS) FileManager();
    self->Initialize();
}

void FileManager::Initialize()
{
    mState.store(STATE_IDLE);
    mCancel.store(0);
    mFiles.clear();
    mFiles.reserve(64);
    mCallbacks.clear();
    mLoadStep.store(LOAD_STEP_READ);
    // Comes last: the new thread reads the state and the queue straight away.
    mpLoadThread = new (Memory::AREA_TYPE_SYS) FileLoadThread(this);
}

void FileManager::Destroy()
{
    FileManager* self = mpInstance;
    if (!self) {
        return;
    }
    // The order matters: the queue is emptied, then the thread is stopped so that nothing else
    // works on the lists, then the files go, and the callbacks after them. The destructor clears
    // mpInstance, which makes later static calls return their empty results.
    CancelAll();
    if (self->mpLoadThread) {
        self->mpLoadThread->~FileLoadThread();
        Memory::Allocater::Free(self->mpLoadThread, Memory::AREA_TYPE_SYS);
        self->mpLoadThread = nullptr;
    }
    ReleaseAll();
    for (IFileReadCallback* callback : self->mCallbacks) {
        DestroyCallback(callback);
    }
    self->mCallbacks.clear();
    self->~FileManager();
    Memory::Allocater::Free(self, Memory::AREA_TYPE_SYS);
}

// Takes ownership of the callback; without a manager it is destroyed at once. The order of
// registration decides who gets an extension that two callbacks claim. The list has no lock of its
// own, so callbacks are to be registered before loading begins.
void FileManager::RegistReadCallback(IFileReadCallback* pCallback)
{
    QZL_ASSERT(pCallback);
    FileManager* self = mpInstance;
    if (!pCallback) {
        return;
    }
    if (!self) {
        DestroyCallback(pCallback);
        return;
    }
    self->mCallbacks.push_back(pCallback);
}

void FileManager::BeginFrame()
{
}

void FileManager::EndFrame(uint32_t)
{
}

// ---------------------------------------------------------------------------------------

void FileManager::DestroyContents(FileContents* contents)
{
    // Destroys without regard to the reference count, so it is for files that were not published
    // and for ReleaseAll.
    if (contents) {
        contents->~FileContents();
        Memory::Allocater::Free(contents, Memory::AREA_TYPE_SYS);
    }
}

// The pointer found is good only while the file-list lock is held. Callers that go on using it
// therefore hold the lock around this call, which takes it again, so the lock has to be recursive.
FileManager::FileContents* FileManager::FindByHandle(uint32_t handle)
{
    Thread::ScopedLock lock(mFileListLock);
    for (FileContents* contents : mFiles) {
        if (contents->mHandle == handle) {
            return contents;
        }
    }
    return nullptr;
}

FileManager::FileContents* FileManager::FindByName(const Path& path)
{
    Thread::ScopedLock lock(mFileListLock);
    for (FileContents* contents : mFiles) {
        if (contents->mPath == path) {
            return contents;
        }
    }
    return nullptr;
}

uint32_t FileManager::AddRefLoaded(const Path& path)
{
    // Search and new reference share one hold of the lock, so the file cannot be destroyed between
    // them.
    Thread::ScopedLock lock(mFileListLock);
    FileContents* contents = FindByName(path);
    if (!contents) {
        return INVALID_HANDLE;
    }
    contents->AddRef();
    return contents->mHandle;
}

bool FileManager::HandleInUse(uint32_t handle)
{
    {
        // The queue is searched before the loaded list because requests move in that direction.
        // The other way round, one that moved between the two searches would be missed.
        Thread::ScopedLock lock(mQueueLock);
        for (FileContents* request : mRequests) {
            if (request->mHandle == handle) {
                return true;
            }
        }
    }
    return FindByHandle(handle) != nullptr;
}

// Called under the request lock, which guards the counter. Handles run from 1 to HANDLE_MAX and
// start again at 1, so 0 is not given out. When every number is in use the result is
// INVALID_HANDLE.
uint32_t FileManager::NextHandle()
{
    // Numbers still held by queued or loaded files are skipped, so a handle names one file.
    for (uint32_t tries = 0; tries < HANDLE_MAX; ++tries) {
        s_handleCounter = s_handleCounter >= HANDLE_MAX ? 1 : s_handleCounter + 1;
        if (!HandleInUse(s_handleCounter)) {
            return s_handleCounter;
        }
    }
    return INVALID_HANDLE;
}

// For files that do not pass through the queue. The load thread calls the two halves itself, as
// the first must run under the queue lock and the second should not.
void FileManager::Publish(FileContents* contents)
{
    AppendLoaded(contents);
    HandOver(contents);
}

// Puts the file into the loaded list with its first reference, and one more that the
// hand-over gives back: a release from another thread meanwhile cannot destroy the bytes
// the callback reads.
void FileManager::AppendLoaded(FileContents* contents)
{
    Thread::ScopedLock lock(mFileListLock);
    mFiles.push_back(contents);
    // References taken while the file was queued are kept. If a second Load joined the request,
    // the count goes from 1 to 3 here, and the hand-over's release leaves 2, one for each caller.
    contents->AddRef();
    contents->AddRef();
}

// Hands the bytes to the first callback that claims the extension, then gives back the
// hand-over's reference.
void FileManager::HandOver(FileContents* contents)
{
    // The first match is taken here and again in ReleaseContents, so a file is detached from the
    // callback it was attached to.
    stl::sys::string extension = contents->mPath.GetExtension();
    IFileReadCallback* taker = nullptr;
    for (IFileReadCallback* callback : mCallbacks) {
        if (callback->IsTarget(extension.c_str())) {
            taker = callback;
            break;
        }
    }
    if (taker) {
        // Runs without the file-list lock, so other threads can query and release files while the
        // resource is built.
        taker->OnAttach(contents->mPath.GetCString(), contents->mpData, contents->mSize);
    }
    // The bytes go under the list's lock: ShareBuffer reads every listed file's bytes.
    Thread::ScopedLock lock(mFileListLock);
    // A file that was taken stays listed with its path and size but without its bytes. One that no
    // callback claims keeps them for GetAdress.
    if (taker) {
        contents->ReleaseBuffer();
    }
    ReleaseContents(contents, true);
}

// Gives up one reference of a loaded file (under the file-list lock); the last one takes
// the file out of the list, detaches it from its callback and destroys it.
void FileManager::ReleaseContents(FileContents* contents, bool quiet)
{
    Thread::ScopedLock lock(mFileListLock);
    if (contents->GetCount() > 1) {
        if (!quiet) {
            Logger::Log("カウント減らすだけ[%s]", contents->mPath.GetCString());
        }
        contents->Release();
        return;
    }
    // Out of the list before the detach: a detach that releases further files (a pack's
    // entries) cannot reach this one again.
    auto it = std::find(mFiles.begin(), mFiles.end(), contents);
    if (it != mFiles.end()) {
        mFiles.erase(it);
    }
    // The path is still needed for the detach, so the contents are released only after it.
    stl::sys::string extension = contents->mPath.GetExtension();
    for (IFileReadCallback* callback : mCallbacks) {
        if (callback->IsTarget(extension.c_str())) {
            callback->OnDetach(contents->mPath.GetCString());
            break;
        }
    }
    // The count is 1 at most here, so this destroys the object.
    contents->Release();
}

// ---------------------------------------------------------------------------------------

namespace {

// A pack holds data the game cannot run without: one that cannot be read is the player's
// to rebuild, not a fault to report.
void RefusedPack(const Path& path)
{
    if (CompareNoCase(path.GetExtension().c_str(), "qzp") == 0) {
        DataFault(path.GetCString());
    }
}

}  // namespace

// Each call that returns a handle adds one reference, which one Release gives back. The handle of
// a queued load comes back before its bytes are there.
uint32_t FileManager::Load(const Path& path, bool synchronous)
{
    FileManager* self = mpInstance;
    if (!self) {
        return INVALID_HANDLE;
    }
    // Held for the whole call, so two threads asking for the same path cannot both miss it and
    // load it twice.
    Thread::ScopedLock request(self->mRequestLock);
    {
        // Both lists under the queue lock: the load thread moves a request from the queue
        // to the loaded list under it, so a request is found in one of the two.
        Thread::ScopedLock queue(self->mQueueLock);
        uint32_t handle = self->AddRefLoaded(path);
        if (handle != INVALID_HANDLE) {
            return handle;
        }
        for (FileContents* queued : self->mRequests) {
            // A cancelled request is passed over: it is about to be dropped, and its handle would
            // never lead to a loaded file.
            if (queued->mValid.load() && queued->mPath == path) {
                queued->AddRef();
                return queued->mHandle;
            }
        }
    }

    // Opened on the caller's thread for queued loads as well, so a missing or empty file is
    // reported at once through the result.
    File::Handle file = File::OpenRead(path.GetCString(), true);
    uint32_t size = 0;
    if (file == File::INVALID_HANDLE || !File::GetHandleSize(file, &size)) {
        // Logged before the close, which could change the last error. Close accepts
        // INVALID_HANDLE.
        LogLastError();
        Logger::Warning("ファイルが読み込めませんでした。%s", path.GetCString());
        File::Close(file);
        RefusedPack(path);
        return INVALID_HANDLE;
    }
    if (size == 0) {
        Logger::Warning("[%s] ファイルサイズが0です。[%s]", "class name", path.GetCString());
        File::Close(file);
        RefusedPack(path);
        return INVALID_HANDLE;
    }
    uint32_t handle = self->NextHandle();
    if (handle == INVALID_HANDLE) {
        Logger::Warning("ファイルが読み込めませんでした。%s", path.GetCString());
        File::Close(file);
        return INVALID_HANDLE;
    }
    FileContents* contents = new (Memory::AREA_TYPE_SYS) FileContents(path, size);
    contents->mHandle = handle;
    // From here the contents own the open file, and destroying them closes it.
    contents->mFile = file;

    if (synchronous) {
        if (!contents->CreateBuffer()) {
            DestroyContents(contents);
            return INVALID_HANDLE;
        }
        uint32_t read = File::ReadHandle(file, contents->mpData, size);
        File::Close(file);
        // Marked as closed, or the destructor would close the number a second time, when it may
        // already belong to another file.
        contents->mFile = File::INVALID_HANDLE;
        // A file that delivers fewer bytes than its size was not read.
        if (read != size) {
            LogLastError();
            Logger::Warning("ファイルが読み込めませんでした。%s", path.GetCString());
            DestroyContents(contents);
            RefusedPack(path);
            return INVALID_HANDLE;
        }
        self->Publish(contents);
        return handle;
    }

    {
        // The request and the loading state are set under the same lock under which DropFront sets
        // idle, so no request is left in the queue of an idle manager. The wake mutex covers the
        // state for the sleeper's test.
        Thread::ScopedLock queue(self->mQueueLock);
        self->mRequests.push_back(contents);
        std::lock_guard<std::mutex> wake(self->mWakeMutex);
        self->mState.store(STATE_LOADING);
    }
    self->mWake.notify_all();
    return handle;
}

uint32_t FileManager::RegistFromMemory(const Path& path, const void* bytes, uint32_t size)
{
    return RegistFromMemory(path, bytes, size, nullptr);
}

// Enters bytes that are already in memory as a loaded file. Without a block they are copied, so
// the caller may free its own afterwards; with one, bytes must lie inside it, and a reference
// keeps it alive. If the path is already loaded, that file gains a reference and the new bytes are
// ignored.
uint32_t FileManager::RegistFromMemory(const Path& path, const void* bytes, uint32_t size, SharedBuffer* block)
{
    FileManager* self = mpInstance;
    if (!self) {
        return INVALID_HANDLE;
    }
    if (size == 0 || !bytes) {
        Logger::Warning("[%s] ファイルサイズが0です。[%s]", "class name", path.GetCString());
        return INVALID_HANDLE;
    }
    Thread::ScopedLock request(self->mRequestLock);
    uint32_t handle = self->AddRefLoaded(path);
    if (handle != INVALID_HANDLE) {
        return handle;
    }
    handle = self->NextHandle();
    if (handle == INVALID_HANDLE) {
        return INVALID_HANDLE;
    }
    FileContents* contents = new (Memory::AREA_TYPE_SYS) FileContents(path, size);
    contents->mHandle = handle;
    contents->mFlags |= FileContents::FLAG_FROM_MEMORY;
    if (block) {
        // Nothing writes a loaded file's bytes: the block's are read where they lie.
        block->AddRef();
        contents->mpShared = block;
        contents->mpData = const_cast<uint8_t*>(static_cast<const uint8_t*>(bytes));
    } else {
        if (!contents->CreateBuffer()) {
            DestroyContents(contents);
            return INVALID_HANDLE;
        }
        memcpy(contents->mpData, bytes, size);
    }
    self->Publish(contents);
    return handle;
}

// Gives the caller a reference to the block that holds a loaded file's bytes, to be released by
// the caller. This is how other files can go on using the bytes after this file has let go of
// them.
FileManager::SharedBuffer* FileManager::ShareBuffer(const uint8_t* bytes)
{
    FileManager* self = mpInstance;
    if (!self || !bytes) {
        return nullptr;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    for (FileContents* contents : self->mFiles) {
        // Only the start address of a file's bytes matches; a pointer into their middle gives
        // nullptr.
        if (contents->mpData == bytes) {
            if (!contents->mpShared) {
                // On first use the file's own buffer passes to a new block, with one reference for
                // the file and one for the caller. A second call raises the count from 2 to 3.
                contents->mpShared = new (Memory::AREA_TYPE_SYS) SharedBuffer(contents->mpData);
                contents->mpShared->AddRef();
            }
            contents->mpShared->AddRef();
            return contents->mpShared;
        }
    }
    return nullptr;
}

uint32_t FileManager::Reload(const Path& path, bool synchronous)
{
    if (!mpInstance) {
        return INVALID_HANDLE;
    }
    Resource::ResourceManager::ReleaseBuiltFrom(StripDirectory(path.GetCString()).c_str(), path);
    // Tested first because ReleaseByName warns about a file that is not there.
    if (IsExist(path)) {
        ReleaseByName(path);
    }
    // For a load that is not synchronous, the success logged below means only that the file was
    // opened and queued.
    uint32_t handle = Load(path, synchronous);
    if (handle != INVALID_HANDLE) {
        Logger::Log("ファイルリロード成功[%s]", path.GetCString());
    } else {
        Logger::Warning("ファイルリロード失敗[%s]", path.GetCString());
    }
    return handle;
}

// Works on loaded files only: a handle that is still queued gets the warning, and Cancel is the
// call for it. The lock is held from the search to the release, so the file cannot go in between.
void FileManager::Release(uint32_t handle)
{
    FileManager* self = mpInstance;
    if (!self) {
        return;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByHandle(handle);
    if (!contents) {
        Logger::Warning("指定ハンドルのファイルは存在しません");
        return;
    }
    self->ReleaseContents(contents, false);
}

void FileManager::ReleaseByName(const Path& path)
{
    FileManager* self = mpInstance;
    if (!self) {
        return;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByName(path);
    if (!contents) {
        Logger::Warning("指定名のファイルは存在しません[%s]", path.GetCString());
        return;
    }
    self->ReleaseContents(contents, false);
}

void FileManager::CancelAll()
{
    FileManager* self = mpInstance;
    if (!self) {
        return;
    }
    {
        // This lock is given back before the step lock is taken. Waiting for the step lock with
        // the queue held could block for ever against a step that wants the queue.
        Thread::ScopedLock queue(self->mQueueLock);
        if (self->mRequests.empty()) {
            return;
        }
    }
    // Raised before waiting for the step lock, so a step that begins meanwhile turns back early
    // instead of starting another read.
    self->mCancel.store(1);
    // Each load step runs under the step lock: holding it, the thread is outside its read
    // and its publication, and stays there until the queue is settled.
    Thread::ScopedLock step(self->mStepLock);
    Thread::ScopedLock queue(self->mQueueLock);
    // Nothing in the queue has been published: a request leaves it when it is.
    for (FileContents* request : self->mRequests) {
        // Destroyed whatever their counts, so the handles returned for these requests stop being
        // known.
        DestroyContents(request);
    }
    self->mRequests.clear();
    // A flag left from a front already published would make the next DropFront spare a request
    // that it has to remove.
    self->mFrontTaken = false;
    self->mLoadStep.store(LOAD_STEP_READ);
    // Cleared here, so no later request is dropped by a cancel that has already returned.
    self->mCancel.store(0);
    std::lock_guard<std::mutex> wake(self->mWakeMutex);
    self->mState.store(STATE_IDLE);
}

// Only marks the request, since the load thread may be reading into it now; the thread drops it at
// a later step. The mark counts for everyone who joined the request, and a published file is not
// affected.
void FileManager::Cancel(uint32_t handle)
{
    FileManager* self = mpInstance;
    if (!self) {
        return;
    }
    Thread::ScopedLock queue(self->mQueueLock);
    for (FileContents* request : self->mRequests) {
        if (request->mHandle == handle) {
            // Set before mValid is cleared: the load thread tests mValid first, and in the other
            // order it could take the cancel for a failed read and report an error.
            request->mCancelled.store(1);
            request->mValid.store(0);
        }
    }
}

void FileManager::ReleaseAll()
{
    FileManager* self = mpInstance;
    if (!self) {
        return;
    }
    // No file is being handed to a callback meanwhile: the load thread is between steps
    // and no request is being made.
    Thread::ScopedLock step(self->mStepLock);
    Thread::ScopedLock request(self->mRequestLock);
    Thread::ScopedLock lock(self->mFileListLock);
    // Destroyed whatever their counts and without OnDetach, so callbacks are not told and handles
    // still held become unknown.
    for (FileContents* contents : self->mFiles) {
        DestroyContents(contents);
    }
    self->mFiles.clear();
}

// ---------------------------------------------------------------------------------------
// The load thread's steps.

FileManager::FileContents* FileManager::QueueFront()
{
    // The pointer outlives this lock because requests are removed only under the step lock, which
    // StepLoad holds while it uses the front.
    Thread::ScopedLock queue(mQueueLock);
    return mRequests.empty() ? nullptr : mRequests.front();
}

// Ends the work on the front request: one that was not published is removed and
// destroyed. An empty queue sets the state to idle under the same lock as the appending of
// a request.
void FileManager::DropFront()
{
    Thread::ScopedLock queue(mQueueLock);
    // With mFrontTaken set, the published request has already left the queue, and the one now in
    // front is the next to load.
    if (!mFrontTaken && !mRequests.empty()) {
        FileContents* front = mRequests.front();
        mRequests.pop_front();
        DestroyContents(front);
    }
    mFrontTaken = false;
    if (mRequests.empty()) {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        mState.store(STATE_IDLE);
    }
}

// A front request found not valid: a cancelled one is dropped quietly, a failed read is
// reported through the error step.
void FileManager::FailFront(FileContents* front)
{
    if (front->mCancelled.load()) {
        DropFront();
        mLoadStep.store(LOAD_STEP_READ);
        return;
    }
    // Not idle, so the thread comes back and reaches the error step.
    mState.store(STATE_ERROR);
    mLoadStep.store(LOAD_STEP_ERROR);
}

// Does one step per call and gives up the step lock in between, which lets CancelAll and
// ReleaseAll in. A good file takes five calls: read, check, publish, published, finish.
void FileManager::StepLoad()
{
    Thread::ScopedLock step(mStepLock);
    const bool cancel = mCancel.load() != 0;
    switch (mLoadStep.load()) {
    case LOAD_STEP_READ: {
        if (cancel) {
            // Cancel-all is settling the queue.
            return;
        }
        FileContents* front = QueueFront();
        if (!front) {
            // Nothing to remove: only idle, unless a request has come in meanwhile.
            Thread::ScopedLock queue(mQueueLock);
            if (mRequests.empty()) {
                std::lock_guard<std::mutex> wake(mWakeMutex);
                mState.store(STATE_IDLE);
            }
            return;
        }
        // Cancelled while it waited in the queue: nothing is read for it.
        if (!front->mValid.load()) {
            FailFront(front);
            return;
        }
        // With no memory the request is marked as failed, and the check step sends it on to the
        // error step.
        if (!front->CreateBuffer()) {
            front->mValid.store(0);
            mLoadStep.store(LOAD_STEP_CHECK);
            return;
        }
        uint32_t read = File::ReadHandle(front->mFile, front->mpData, front->mSize);
        // A short read is a failed read, not a smaller file.
        if (read != front->mSize) {
            // Holds the bytes that did arrive, for the size in the error message.
            front->mSize = read;
            front->mValid.store(0);
        }
        mLoadStep.store(LOAD_STEP_CHECK);
        return;
    }
    case LOAD_STEP_CHECK: {
        if (cancel) {
            // The finish step drops the front request if CancelAll has not emptied the queue by
            // then.
            mLoadStep.store(LOAD_STEP_FINISH);
            return;
        }
        FileContents* front = QueueFront();
        if (front && !front->mValid.load()) {
            FailFront(front);
            return;
        }
        mLoadStep.store(LOAD_STEP_PUBLISH);
        return;
    }
    case LOAD_STEP_ERROR: {
        if (cancel) {
            mLoadStep.store(LOAD_STEP_FINISH);
            return;
        }
        FileContents* front = QueueFront();
        if (front) {
            // Logged before DropFront, which destroys the path these messages use.
            LogLastError();
            RefusedPack(front->mPath);
            Logger::Error("[%s] async read file error![%s %.2f - kbyte]", "class name", front->mPath.GetCString(),
                          front->mSize / 1024.0);
        }
        DropFront();
        mLoadStep.store(LOAD_STEP_READ);
        return;
    }
    case LOAD_STEP_PUBLISH: {
        if (cancel) {
            mLoadStep.store(LOAD_STEP_FINISH);
            return;
        }
        FileContents* front = QueueFront();
        if (!front) {
            mLoadStep.store(LOAD_STEP_FINISH);
            return;
        }
        // Tested again, as a cancel may have come since the check step.
        if (!front->mValid.load()) {
            FailFront(front);
            return;
        }
        // The bytes are all in memory, so no descriptor is kept open for a listed file.
        File::Close(front->mFile);
        front->mFile = File::INVALID_HANDLE;
        {
            // From the queue into the loaded list in one hold of the queue lock, so that a
            // request is always found in one of the two, and a request in the queue is
            // never one that may already have been released.
            Thread::ScopedLock queue(mQueueLock);
            mRequests.pop_front();
            mFrontTaken = true;
            AppendLoaded(front);
        }
        // Outside the queue lock, so other threads can queue and cancel requests while the
        // callback works.
        HandOver(front);
        mLoadStep.store(LOAD_STEP_PUBLISHED);
        return;
    }
    case LOAD_STEP_PUBLISHED:
        mLoadStep.store(LOAD_STEP_FINISH);
        return;
    case LOAD_STEP_FINISH:
    default:
        // After a publication this only clears mFrontTaken and, with an empty queue, sets idle. A
        // request that was not published is destroyed here.
        DropFront();
        mLoadStep.store(LOAD_STEP_READ);
        return;
    }
}

// ---------------------------------------------------------------------------------------
// Queries.

uint32_t FileManager::GetState()
{
    return mpInstance ? mpInstance->mState.load() : static_cast<uint32_t>(STATE_IDLE);
}

uint32_t FileManager::GetRequestCount()
{
    FileManager* self = mpInstance;
    if (!self) {
        return 0;
    }
    Thread::ScopedLock queue(self->mQueueLock);
    // Cancelled requests count until the load thread drops them; a file being handed to its
    // callback no longer does.
    return static_cast<uint32_t>(self->mRequests.size());
}

bool FileManager::IsExist(const Path& path)
{
    // Looks at loaded files only, so a file that is still queued gives false.
    return mpInstance && mpInstance->FindByName(path) != nullptr;
}

bool FileManager::IsExistHandle(uint32_t handle)
{
    return mpInstance && mpInstance->FindByHandle(handle) != nullptr;
}

uint32_t FileManager::GetHandle(const Path& path)
{
    FileManager* self = mpInstance;
    if (!self) {
        return INVALID_HANDLE;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByName(path);
    return contents ? contents->mHandle : static_cast<uint32_t>(INVALID_HANDLE);
}

int32_t FileManager::GetRefCount(const Path& path)
{
    FileManager* self = mpInstance;
    if (!self) {
        return 0;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByName(path);
    // While a callback is being handed the file, the count includes the hand-over's own reference.
    return contents ? contents->GetCount() : 0;
}

const uint8_t* FileManager::GetAdressByName(const Path& path)
{
    FileManager* self = mpInstance;
    if (!self) {
        return nullptr;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByName(path);
    if (!contents) {
        Logger::Error("指定名のファイルは存在しません。[%s]", path.GetCString());
        return nullptr;
    }
    // Also the case for a file whose callback has taken it, as its bytes are released after the
    // attach.
    if (!contents->mpData) {
        Logger::Error("ファイルがまだ読めてないかも。[%s]", path.GetCString());
        return nullptr;
    }
    // The lock ends with this call, so the pointer is good only while the caller holds a reference
    // and no callback has claimed the file.
    return contents->mpData;
}

const uint8_t* FileManager::GetAdress(uint32_t handle)
{
    FileManager* self = mpInstance;
    if (!self) {
        return nullptr;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* pFile = self->FindByHandle(handle);
    // Unlike the search by name, an unknown handle raises an assertion here before nullptr is
    // returned.
    QZL_ASSERT_MSG(pFile, "指定ハンドルのファイルは存在しません。");
    if (!pFile) {
        return nullptr;
    }
    if (!pFile->mpData) {
        Logger::Error("ファイルがまだ読めてないかも。[%s]", pFile->mPath.GetCString());
        return nullptr;
    }
    return pFile->mpData;
}

uint32_t FileManager::GetSizeByName(const Path& path)
{
    FileManager* self = mpInstance;
    if (!self) {
        return 0;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByName(path);
    if (!contents) {
        Logger::Error("指定名のファイルは存在しません。[%s]", path.GetCString());
        return 0;
    }
    // The size stays known after the bytes have been released, so a size above 0 does not mean
    // that there is an address.
    return contents->mSize;
}

uint32_t FileManager::GetSize(uint32_t handle)
{
    FileManager* self = mpInstance;
    if (!self) {
        return 0;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByHandle(handle);
    if (!contents) {
        Logger::Error("指定ハンドルのファイルは存在しません。");
        return 0;
    }
    return contents->mSize;
}

File::Handle FileManager::GetFileHandleByName(const Path& path)
{
    FileManager* self = mpInstance;
    if (!self) {
        return File::INVALID_HANDLE;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByName(path);
    if (!contents) {
        Logger::Error("指定名のファイルは存在しません。[%s]", path.GetCString());
        return File::INVALID_HANDLE;
    }
    // Loads close their file before listing it, so for a loaded file this is INVALID_HANDLE.
    return contents->mFile;
}

File::Handle FileManager::GetFileHandle(uint32_t handle)
{
    FileManager* self = mpInstance;
    if (!self) {
        return File::INVALID_HANDLE;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByHandle(handle);
    if (!contents) {
        Logger::Error("指定ハンドルのファイルは存在しません。");
        return File::INVALID_HANDLE;
    }
    return contents->mFile;
}

const char* FileManager::GetFileName(uint32_t handle)
{
    FileManager* self = mpInstance;
    if (!self) {
        return nullptr;
    }
    Thread::ScopedLock lock(self->mFileListLock);
    FileContents* contents = self->FindByHandle(handle);
    if (!contents) {
        Logger::Error("指定のハンドルは存在しません。");
        return nullptr;
    }
    // Points into the file's own path, so it ends with the file; a caller that needs it longer has
    // to copy it.
    return contents->mPath.GetCString();
}

}  // namespace IO
}  // namespace QZL
