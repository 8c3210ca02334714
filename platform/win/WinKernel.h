// Kernel stand-ins: the small set of operating-system services the engine calls,
// with the meaning of their Windows namesakes, over POSIX and SDL2.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef uint16_t WORD;
typedef int64_t LONGLONG;

// Local time record (same fields as the Windows one).
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* out);
// The local time of a file's last change (CP932 path; milliseconds 0); false, with out zeroed,
// when the file is not there.
BOOL Win_GetFileLocalTime(const char* path, SYSTEMTIME* out);
BOOL QueryPerformanceCounter(int64_t* out);
BOOL QueryPerformanceFrequency(int64_t* out);
DWORD timeGetTime();  // milliseconds, wraps at 2^32
void Sleep(DWORD milliseconds);
BOOL SwitchToThread();
DWORD GetCurrentThreadId();
// Names the calling thread for debuggers and /proc (CP932 name, cut to 15 bytes of UTF-8). The
// main thread is left alone: its name is the process's.
void Win_SetThreadName(const char* name);

// Whether `signal` is ignored (SIG_IGN): a signal the program was started ignoring stays so. Its
// action goes to `current` where given. Async-signal-safe.
bool Win_SignalIgnored(int signal, struct sigaction* current = nullptr);
// Ends the process by `signal` as if it had no handler: its default action, unblocked on the
// calling thread, raised there. Async-signal-safe; for a handler, the thread of a forked child
// or any thread of the program.
[[noreturn]] void Win_EndBySignal(int signal);

// Locale id of the process locale (LANG / LC_ALL): "ja" gives 1041, otherwise 1033.
DWORD GetUserDefaultLCID();

// Text conversion at the operating-system boundary (iconv "CP932").
std::string Win_Cp932ToUtf8(const char* text);
std::string Win_Utf8ToCp932(const char* text);

// The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share (UTF-8 native path),
// made when missing. False when it cannot be had or made, or is no safe user folder
// (Win_IsSafeUserFolder); standard error then says once which folder was refused and why, and
// `refused` (where given) tells that case apart.
bool Win_GetAppDataFolder(std::string& out, bool* refused = nullptr);
// Converts an engine path (CP932, '\\' or '/' separators) into a native UTF-8 path.
std::string Win_NativePath(const char* path);
// Creates a folder and every missing parent (engine path), each made for the user alone
// (0700); an existing folder is success.
bool Win_CreateDirectories(const char* path);
bool Win_FileExists(const char* path);
bool Win_DirectoryExists(const char* path);
// Opens a file by engine path with fopen semantics; a file it makes is the user's alone (0600).
FILE* Win_OpenFile(const char* path, const char* mode);
bool Win_DeleteFile(const char* path);
// Renames over an existing file atomically and durably: the file is flushed to the disk
// before the rename, its folder after it.
bool Win_ReplaceFile(const char* from, const char* to);
// Names (CP932) of the entries of a folder, without "." and "..".
bool Win_ListDirectory(const char* path, std::vector<std::string>& names);
// Last modification time in seconds since the epoch, 0 when missing.
int64_t Win_GetFileTime(const char* path);
// The temporary folder (native path): a folder of the user's own (mode 0700, not a link), made
// once with a fresh name in $TMPDIR (else /tmp) and made again when it is gone. Empty when none
// can be made, or when it would be no safe user folder (Win_IsSafeUserFolder); standard error
// then says once which folder was refused and why.
std::string Win_GetTempFolder();
// Whether `path` (native) is a real folder (not a link) of the user's own that only the user may
// enter (mode 0700).
bool Win_IsPrivateFolder(const std::string& path);
// Whether `path` (native, absolute) is a folder to keep the user's files in: no other user can
// change it nor the way to it, so none can move it away or plant a name in it. The folder itself
// (links followed) belongs to the user; each folder above it, and each folder and link met on the
// way through links, belongs to the user or root. None of them is writable by other users or by a
// group other than the user's own; a folder above may be, when it is sticky (as /tmp is). In a
// user namespace (a sandbox) the owner that ids from outside it show counts as root. `why`
// (optional) gets, in English, which folder failed and how. Every user folder passes it: the
// application-data folder, the temporary folder.
bool Win_IsSafeUserFolder(const std::string& path, std::string* why = nullptr);
// The same check for a given user and group.
bool Win_IsSafeUserFolderOf(const std::string& path, uid_t user, gid_t group, std::string* why = nullptr);

// Dynamic loading.
typedef void* HMODULE;
HMODULE LoadLibraryA(const char* name);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// Message boxes. Texts are CP932. Returns the pressed button (IDOK, IDYES, IDNO, ...). Whatever
// the owner, a box is shown over the program's window when the calling thread has one (as its
// parent: a window manager keeps it above that window and gives the keyboard back to it).
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned flags);
// A box with an OK button and no report of its own: false when no box could be shown.
bool Win_ShowMessageBox(const char* text, const char* caption, unsigned flags);

// Test seam: when set, every message box is answered by the hook instead of being shown.
typedef int (*Win_MessageBoxHook)(const char* text, const char* caption, unsigned flags);
void Win_SetMessageBoxHook(Win_MessageBoxHook hook);

// Stops in the debugger; without one the fatal-error handler takes over.
void DebugBreak();

// The user's state folder, for what should outlast a reboot but is no document (crash reports):
// $XDG_STATE_HOME, else ~/.local/state (UTF-8 native path), made when missing. False as for the
// application-data folder.
bool Win_GetStateFolder(std::string& out);
