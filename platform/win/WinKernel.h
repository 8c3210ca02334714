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

// Why a folder for the player's files cannot be used.
enum Win_FolderFault {
    WIN_FOLDER_USED = 0,        // it can be used
    WIN_FOLDER_UNNAMED = 1,     // no variable names the base folder (neither XDG_..._HOME nor HOME)
    WIN_FOLDER_REFUSED = 2,     // another user's, or other users can change it or the way to it
    WIN_FOLDER_UNWRITABLE = 3,  // it cannot be made (a read-only place, a full disk, no right)
    WIN_FOLDER_UNUSABLE = 4,    // no folder can be reached there, or its path is too long
    WIN_FOLDER_MISSING = 5,     // it is not there, and was not to be made
};

// Longest path of a base folder (the application-data or the state folder), in bytes: every file
// the game keeps below one then has a path of under 1,024 bytes.
constexpr size_t WIN_BASE_FOLDER_MOST = 768;

// The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share (UTF-8 native path),
// made when missing (each missing folder 0700, and only once the folder it goes in has passed the
// check of Win_IsSafeUserFolder). False when it cannot be had or made, or is no safe user folder;
// standard error then says once which folder was not used and why, and `fault` (where given)
// tells the cases apart.
bool Win_GetAppDataFolder(std::string& out, Win_FolderFault* fault = nullptr);
// The path the variables name for the application-data folder, without looking at the disk;
// false when none is named.
bool Win_NameAppDataFolder(std::string& out);
// Opens a folder of the game below the application-data folder: `below` is a relative engine path
// ("LumivaleRe", "LumivaleRe/data/save"; empty: the application-data folder itself). Each folder is
// reached through the descriptor of the one above, so that no link planted on the way decides
// where it is; a missing one is made (0700) where `make` says so, after the folder it goes in was
// checked. Each is checked as it is reached: another user's folder or link is refused; one of the
// user's that others may enter is made the user's alone (0700); a link of the user's own is
// followed to a folder of the user's (the way to it as Win_IsSafeUserFolder checks it). A
// descriptor (read-only, close-on-exec) the caller closes, or -1: `fault` tells why and standard
// error has said once which folder was not used (not for WIN_FOLDER_MISSING). `path` gets the
// folder's native path, on a failure the path of the folder at fault (empty when none is named).
int Win_OpenAppDataFolder(const char* below, bool make, Win_FolderFault* fault = nullptr, std::string* path = nullptr);
// Converts an engine path (CP932, '\\' or '/' separators) into a native UTF-8 path.
std::string Win_NativePath(const char* path);
bool Win_FileExists(const char* path);
bool Win_DirectoryExists(const char* path);
// Opens a file by engine path with fopen semantics; a file it makes is the user's alone (0600).
FILE* Win_OpenFile(const char* path, const char* mode);
bool Win_DeleteFile(const char* path);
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
// way through links, belongs to the user or root. None of them is writable by other users, nor
// through its group when any other user is in that group (as its members or as their own group);
// a folder above may be, when it is sticky (as /tmp is). In a user namespace (a sandbox) the owner
// that ids from outside it show counts as root. `why` (optional) gets, in English, which folder
// failed and how. Every user folder passes it: the application-data folder, the temporary folder.
bool Win_IsSafeUserFolder(const std::string& path, std::string* why = nullptr);
// Whether `path` (native, absolute) may hold a folder of the user's made in it with a fresh name:
// it and the way to it belong to the user or root, and no other user can change them unless they
// are sticky (as /tmp is), so none can move such a folder away.
bool Win_IsSafeFolderAbove(const std::string& path, std::string* why = nullptr);
// The same check for a given user.
bool Win_IsSafeUserFolderOf(const std::string& path, uid_t user, std::string* why = nullptr);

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
// application-data folder (standard error says why).
bool Win_GetStateFolder(std::string& out);
