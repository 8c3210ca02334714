// Process stand-ins: the running program's path and command line, the current folder,
// and the single-instance lock (an advisory lock file in the user folder).
#pragma once

#include <cstdint>

#include "win/WinKernel.h"

// Full path of the running executable (CP932); the length written, 0 on failure.
DWORD GetModuleFileNameA(void* module, char* path, DWORD size);
BOOL SetCurrentDirectoryA(const char* path);
// The process's command line: its words joined by single spaces (CP932).
const char* GetCommandLineA();

// Takes the lock named name in the user folder ("<user folder>/<name>/<name>.lock").
// Returns a handle, or null when the lock cannot be had; *alreadyRunning is true when
// another holder keeps it (another instance runs).
void* Win_AcquireInstanceLock(const char* name, bool* alreadyRunning);
void Win_ReleaseInstanceLock(void* lock);
