#include <gtest/gtest.h>

#include "TestLog.h"

#include <atomic>
#include <thread>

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
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    auto* worker = new CountingWorker(-1);
    while (worker->steps.load() < 100 && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GE(worker->steps.load(), 100);
    // The destructor joins the thread: it runs on a thread of its own so that a worker that
    // does not stop fails the test at the deadline instead of hanging it.
    std::atomic<bool> deleted{false};
    std::thread deleter([&deleted, worker] {
        delete worker;
        deleted.store(true);
    });
    while (!deleted.load() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!deleted.load()) {
        deleter.detach();  // left behind: the worker never stopped
        FAIL() << "the worker did not stop when its thread object was destroyed";
    }
    deleter.join();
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
    EXPECT_FATAL_ASSERT(
        {
            auto* lock = new MutexLock();
            lock->Lock();
            delete lock;
        },
        "mDepth.load\\(\\) == 0");
}

}  // namespace
