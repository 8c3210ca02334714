// Event objects with the meaning of their Win32 namesakes (auto or manual reset, set, reset,
// wait for one or for any of several, close), over one mutex and condition variable; and the
// COM start-up calls, accepted.
#pragma once

#include <cstdint>

#include "win/WinError.h"
#include "win/WinKernel.h"

typedef void* HANDLE;

enum : DWORD {
    WAIT_OBJECT_0 = 0x0,
    WAIT_TIMEOUT = 0x102,
    WAIT_FAILED = 0xFFFFFFFF,
    INFINITE = 0xFFFFFFFF,
    MAXIMUM_WAIT_OBJECTS = 64,
};

// Security attributes and names are accepted and ignored. Null when out of memory.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when signalled (an auto-reset event is reset by the wait), WAIT_TIMEOUT, or
// WAIT_FAILED for a handle that is not an open event.
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
// Waits for any one of the events (waitAll is not supported: WAIT_FAILED): WAIT_OBJECT_0 + the
// lowest signalled index.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL waitAll, DWORD milliseconds);
// Closes an event, or a directory handle of WinDirChange.h.
BOOL CloseHandle(HANDLE event);

enum : DWORD { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
