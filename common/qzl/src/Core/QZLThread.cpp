#include "Core/QZLThread.h"

#include <cstdio>

#include "Debug/QZLLogger.h"
#include "debughelp/ExceptionFilter.h"
#include "win/WinKernel.h"

namespace QZL {
namespace Thread {

MutexLock::MutexLock() : mDepth(0)
{
}

void MutexLock::Lock()
{
    mMutex.lock();
    mDepth.fetch_add(1, std::memory_order_relaxed);
}

bool MutexLock::TryLock()
{
    if (!mMutex.try_lock()) {
        return false;
    }
    mDepth.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void MutexLock::Unlock()
{
    mDepth.fetch_sub(1, std::memory_order_relaxed);
    mMutex.unlock();
}

MutexLock::~MutexLock()
{
    // A lock destroyed while a thread still holds it is a fault of its owner.
    QZL_ASSERT(mDepth.load() == 0);
}

WorkerThread::WorkerThread(const char* threadName) : mStop(false)
{
    snprintf(mName, sizeof(mName), "%s", threadName ? threadName : "");
}

WorkerThread::~WorkerThread()
{
    Stop();
}

void WorkerThread::Start()
{
    if (!mThread.joinable()) {
        mStop.store(false);
        mThread = std::thread(&WorkerThread::Body, this);
    }
}

void WorkerThread::Stop()
{
    mStop.store(true);
    if (mThread.joinable()) {
        mThread.join();
    }
}

void WorkerThread::Body(WorkerThread* self)
{
    if (!self) {
        return;
    }
    Win_SetThreadName(self->mName);
    // A fault in this thread, a stack overflow included, reaches the fatal-error handler.
    Win_InstallAltStack();
    self->OnStart();
    bool more = self->Step();
    while (more && !self->mStop.load()) {
        SwitchToThread();
        more = self->Step();
    }
}

}  // namespace Thread
}  // namespace QZL
