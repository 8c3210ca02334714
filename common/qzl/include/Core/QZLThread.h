// Worker threads and locks.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace QZL {
namespace Thread {

// Abstract lock.
class LockObject {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~LockObject() = default;
};

// Re-entrant lock for the thread that holds it (a critical section).
class MutexLock : public LockObject {
public:
    MutexLock();
    virtual void Lock() override;
    virtual void Unlock() override;
    virtual ~MutexLock();

    bool TryLock();
    // Nesting depth of the holding thread; 0 when free.
    int GetDepth() const { return mDepth.load(std::memory_order_relaxed); }

private:
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    std::recursive_mutex mMutex;
    std::atomic<int> mDepth;
};

class ScopedLock {
public:
    explicit ScopedLock(LockObject& lock) : mLock(lock) { mLock.Lock(); }
    ~ScopedLock() { mLock.Unlock(); }

private:
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    LockObject& mLock;
};

// Base of the engine's threads. The derived class calls Start() at the end of its
// constructor and Stop() at the start of its destructor, so the thread only ever
// runs a complete object.
class WorkerThread {
public:
    explicit WorkerThread(const char* threadName);
    virtual ~WorkerThread();
    virtual void OnStart() {}
    virtual bool Step() { return true; }

    bool IsStopRequested() const { return mStop.load(); }

protected:
    // Starts the thread; call once the derived object is complete.
    void Start();
    // Requests the stop and joins the thread; waits for a running step to return.
    void Stop();

private:
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    static void Body(WorkerThread* self);

    std::thread mThread;
    std::atomic<bool> mStop;
    char mName[64];
};

}  // namespace Thread
}  // namespace QZL
