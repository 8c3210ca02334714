// Events: auto and manual reset, waits on one or any, timeouts, closed handles, and a set from
// another thread waking a waiter.
#include <gtest/gtest.h>

#include <thread>

#include "win/WinEvent.h"

TEST(WinEventTest, AutoResetIsTakenByOneWaitManualResetStays)
{
    // The second argument picks manual reset, the third the starting state: both events start
    // signalled.
    HANDLE autoEvent = CreateEventA(nullptr, 0, 1, nullptr);
    HANDLE manual = CreateEventA(nullptr, 1, 1, nullptr);
    ASSERT_NE(autoEvent, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    // The wait before used up the auto-reset signal, so a zero timeout finds nothing.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(autoEvent));
    // The set came before this wait and is kept for it, so even INFINITE returns at once.
    EXPECT_EQ(WaitForSingleObject(autoEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(autoEvent));
    EXPECT_TRUE(CloseHandle(manual));
    // Closed handles are refused.
    EXPECT_FALSE(SetEvent(manual));
    EXPECT_FALSE(CloseHandle(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
}

TEST(WinEventTest, WaitForAnyAnswersTheLowestSignalledIndexAndWakesOnASetFromAnotherThread)
{
    HANDLE events[3] = {CreateEventA(nullptr, 0, 0, nullptr), CreateEventA(nullptr, 0, 0, nullptr),
                        CreateEventA(nullptr, 1, 0, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, events, 0, 20), WAIT_TIMEOUT);
    SetEvent(events[2]);
    SetEvent(events[1]);
    // Events 1 and 2 are both set, 2 first, yet index 1 wins; taking it resets it, so the next
    // call answers 2.
    EXPECT_EQ(WaitForMultipleObjects(3, events, 0, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, 0, 0), WAIT_OBJECT_0 + 2);
    // Waiting for all (third argument 1) is refused, as is a count of zero.
    EXPECT_EQ(WaitForMultipleObjects(3, events, 1, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, events, 0, 0), WAIT_FAILED);
    // Manual reset left this one signalled; the endless wait below would otherwise return index 2
    // before the thread sets event 0.
    ResetEvent(events[2]);

    std::thread setter([&] {
        Sleep(30);
        SetEvent(events[0]);
    });
    EXPECT_EQ(WaitForMultipleObjects(3, events, 0, INFINITE), WAIT_OBJECT_0);
    // The wait can return while SetEvent is still running, so join before closing the handles.
    setter.join();
    for (HANDLE e : events) CloseHandle(e);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}
