// Process stand-ins: the running program's path and command line, the current folder,
// the single-instance lock (an advisory lock file in the user folder), and helper processes
// of the program's own file.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/WinKernel.h"

// The program's own file (UTF-8), found before its start: the executable this process runs, also
// where it was started through the dynamic loader ("ld.so PROGRAM", /proc/self/exe the loader).
// Async-signal-safe.
const char* Win_ProgramPath();
// The words a helper process of the program's own file starts with, before its mode, for an
// exec of "/proc/self/exe": where the program was started through the dynamic loader, the
// loader's words and the program's path; else the program's short name. At most `capacity`
// pointers to words that live as long as the program; their count. Async-signal-safe.
int Win_HelperWords(const char** words, int capacity);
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

// Starts a helper process: this program's own file afresh (through the loader as the program was,
// where it was), its first argument `mode` (which a constructor of the helper's code reads before
// the program's own start), its second this process's id, then `words`. posix_spawn runs nothing of the program's between its clone and
// the exec, so any thread may start one. The descriptors `fds` become 3, 4, ... there, and no
// other beyond the standard ones stays open; `environment` and `mask` (the signal mask) null:
// the program's. posix_spawn's error, 0 when it started.
int Win_StartHelperProcess(pid_t* child, const char* mode, const std::vector<std::string>& words,
                           const std::vector<int>& fds, char* const* environment = nullptr,
                           const sigset_t* mask = nullptr);
// In a helper process, or one forked from it (async-signal-safe): it is killed as the process
// that started it ends, even one killed outright; false when that process, `parent`, has
// already gone.
bool Win_EndsWithParent(pid_t parent);
