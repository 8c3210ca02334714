// Events over one process-wide mutex and condition variable: every change wakes every waiter,
// which then looks at its own events again. Handles are checked against the set of open events.
#include "win/WinEvent.h"

#include "win/WinDirChange.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// The HANDLE given to callers is this object's address. The signalled flag is read and changed
// only under Lock().
struct Event {
    bool manualReset;
    bool signalled;
};

// A static inside a function is built on first use, so events also work from constructors that run
// before main.
std::mutex& Lock()
{
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& Changed()
{
    static std::condition_variable cond;
    return cond;
}
std::unordered_set<Event*>& Open()
{
    static std::unordered_set<Event*> events;
    return events;
}

// The caller must hold Lock(). The pointer is only looked up, not followed, so a closed or foreign
// handle yields null.
Event* Find(HANDLE handle)
{
    Event* event = static_cast<Event*>(handle);
    return Open().count(event) ? event : nullptr;
}

}  // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char*)
{
    // The name is ignored: each call makes a separate event.
    Event* event = new (std::nothrow) Event{manualReset != 0, initialState != 0};
    if (!event) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(Lock());
    Open().insert(event);
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(Lock());
    Event* event = Find(handle);
    if (!event) {
        return 0;
    }
    event->signalled = true;
    Changed().notify_all();
    return 1;
}

BOOL ResetEvent(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(Lock());
    Event* event = Find(handle);
    if (!event) {
        return 0;
    }
    // No wake-up is needed, since a reset cannot release a waiter.
    event->signalled = false;
    return 1;
}

DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &event, 0, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL waitAll, DWORD milliseconds)
{
    // Waiting for all events at once is not supported and fails immediately.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !events || waitAll) {
        return WAIT_FAILED;
    }
    // Fixed once, so wake-ups caused by other events do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(Lock());
    for (;;) {
        // The lowest signalled index wins: if events 0 and 1 are both set, 0 is returned and 1
        // stays set.
        for (DWORD i = 0; i < count; ++i) {
            Event* event = Find(events[i]);
            if (!event) {
                return WAIT_FAILED;
            }
            if (event->signalled) {
                // Cleared under the same lock that saw it, so one SetEvent on an auto-reset event
                // releases only one waiter.
                if (!event->manualReset) {
                    event->signalled = false;
                }
                return WAIT_OBJECT_0 + i;
            }
        }
        if (milliseconds == INFINITE) {
            Changed().wait(lock);
        } else if (Changed().wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: an event set just at the deadline still counts.
            for (DWORD i = 0; i < count; ++i) {
                Event* event = Find(events[i]);
                if (event && event->signalled) {
                    if (!event->manualReset) {
                        event->signalled = false;
                    }
                    return WAIT_OBJECT_0 + i;
                }
            }
            return WAIT_TIMEOUT;
        }
    }
}

BOOL CloseHandle(HANDLE handle)
{
    std::unique_lock<std::mutex> lock(Lock());
    Event* event = Find(handle);
    if (!event) {
        // Not an open event, so it may be a directory handle; the lock is released before the
        // other module is called.
        lock.unlock();
        return Win_CloseDirectoryHandle(handle) ? 1 : 0;
    }
    // Removed from the set before deletion, under the lock, so Find cannot return a freed event.
    Open().erase(event);
    delete event;
    // A waiter on a closed event wakes and fails.
    Changed().notify_all();
    return 1;
}

HRESULT CoInitializeEx(void*, DWORD)
{
    return S_OK;
}

void CoUninitialize() {}
