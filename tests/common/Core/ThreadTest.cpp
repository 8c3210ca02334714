#include <gtest/gtest.h>

#include <atomic>

#include "Core/QZLThread.h"

using namespace QZL::Thread;

namespace {

class CountingWorker : public WorkerThread {
public:
    CountingWorker(int stepsUntilDone) : WorkerThread("counter"), mLimit(stepsUntilDone) { Start(); }
    ~CountingWorker() override { Stop(); }
    void OnStart() override { started.store(startsSeeLimit == 0 ? mLimit : -1); }
    bool Step() override
    {
        ++steps;
        return mLimit < 0 || steps.load() < mLimit;
    }

    std::atomic<int> started{0};
    std::atomic<int> steps{0};
    int startsSeeLimit = 0;

private:
    int mLimit;
};

TEST(WorkerThread, RunsTheDerivedStartThenStepsUntilFalse)
{
    CountingWorker worker(1);
    while (worker.steps.load() < 1) {
        std::this_thread::yield();
    }
    // Give the thread the chance to step again; it must have ended on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(worker.steps.load(), 1);
    EXPECT_EQ(worker.started.load(), 1);  // the derived member was set before the start
}

TEST(WorkerThread, DestructionStopsAnEndlessWorker)
{
    auto* worker = new CountingWorker(-1);
    while (worker->steps.load() < 100) {
        std::this_thread::yield();
    }
    delete worker;  // joins; a hang here is the failure
    SUCCEED();
}

TEST(MutexLock, IsReentrantForItsHolder)
{
    MutexLock lock;
    {
        ScopedLock outer(lock);
        ScopedLock inner(lock);
        EXPECT_EQ(lock.GetDepth(), 2);
    }
    EXPECT_EQ(lock.GetDepth(), 0);
    std::atomic<bool> other{false};
    lock.Lock();
    std::thread t([&] { other.store(lock.TryLock()); if (other.load()) lock.Unlock(); });
    t.join();
    EXPECT_FALSE(other.load());
    lock.Unlock();
}

TEST(MutexLockDeathTest, DestroyingAHeldLockIsFatal)
{
    EXPECT_DEATH(
        {
            auto* lock = new MutexLock();
            lock->Lock();
            delete lock;
        },
        "");
}

}  // namespace
