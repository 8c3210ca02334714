// What the fatal-error handler, the program's preparation for it and the crash report's process
// share: what is prepared before any fault, the record the handler sends to the report's process,
// and the stack walk. Three worlds use it: the program (any call), the handler (system calls on
// prepared memory only: QZLFaultHandler.cpp) and the report's process (QZLCrashReport.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Debug/QZLDebugHelp.h"
#include "debughelp/DbgHelp.h"
#include "debughelp/ExceptionFilter.h"
#include "debughelp/SafeText.h"

namespace QZL {
namespace DebugHelp {
namespace Crash {

constexpr uint32_t kRecordMagic = 0x32485351;  // "QSH2"
constexpr int kMaxFrames = 256;
constexpr size_t kPathSize = 1024;
constexpr size_t kReasonSize = 1024;
// The crash files' paths are at most this long: the archive writer's limit.
constexpr size_t kLongestCrashPath = 260;
// The crash folders tried: the state folder's, then one made new in the temporary folder.
enum { TRY_STATE, TRY_TEMPORARY, TRIES };

// The report process's first word (defined with the report's process, so that the program carries
// it).
extern const char kReportMode[];

// How far the program had come when the fault came.
enum Stage : int32_t {
    STAGE_EARLY,    // prepared before the display's start: no log, no window
    STAGE_STARTED,  // the log is open (when it could be); no window yet
    STAGE_WINDOW,   // the game's window exists
};

// A crash folder tried.
struct FolderTry {
    char unused[kReasonSize];  // why it was not tried (known beforehand, English); "" tried
    char path[kPathSize];      // the folder that could not be used ("" it was, or not tried)
    int32_t error;             // why: errno, or 0 when it is no folder of the user's own (another's, a link)
};

// What the handler sends to the report's process.
struct CrashRecord {
    uint32_t magic;
    uint32_t size;
    int32_t process;  // the game
    int32_t thread;   // that faulted
    int32_t signal;   // of the exception, 0 when it came from none
    int32_t stage;
    char name[64];  // the program's folder name
    bool hasException;
    EXCEPTION_RECORD exception;  // its chained-record pointer cleared
    bool library;                // the debug-help library was loaded
    bool walked;
    int32_t frames;
    uint64_t pc[kMaxFrames];
    uint64_t lookup[kMaxFrames];  // the address each frame's line is looked up at
    // What the faulting thread noted it was doing (UTF-8), "" nothing.
    char activity[512];
    // The crash folder (native text, "" none) and its identity; the crash files' names start with
    // the stamp.
    char folder[kPathSize];
    uint64_t folderDevice;
    uint64_t folderInode;
    char stamp[16];
    FolderTry tries[TRIES];
    bool dumpMade;
    int32_t dumpError;
    // The log (the program's own text; "" none).
    char logPath[1024];
    SYSTEMTIME logStart;
    int32_t logNumber;
    char uploadUrl[512];
    char pageUrl[512];
    // The game's X window (0: none) and the video driver its windows are shown with.
    uint32_t window;
    char driver[32];
    bool japanese;
    uintptr_t setupWord;
    int32_t displaySilenceMs;
    // The environment's variables the report's process goes without.
    char environmentLeftOut[512];
};

// Prepared before any fault (PrepareEarly, Initialize, SetMainWindow).
struct Prepared {
    int32_t stage;
    char name[64];                // the program's folder name
    SYSTEMTIME stamp;             // the crash files' time: the log's opening, else the preparation's
    char stateFolder[kPathSize];  // the user's state folder, checked; "" none
    char tempBase[kPathSize];     // the temporary folder a crash folder may be made in, checked; "" none
    char unused[TRIES][kReasonSize];
    char logPath[1024];
    uint32_t window;
    char driver[32];
    bool japanese;
    bool process;  // the report's process can be started
    char environmentLeftOut[512];
};

extern Prepared g_prepared;
extern std::atomic<HMODULE> g_library;  // the debug-help library (Initialize), null: not loaded
extern std::atomic<HMODULE> g_walker;   // the one the handler walks with (loaded earlier too)
extern char g_uploadUrl[512];
extern char g_pageUrl[512];
extern std::atomic<uintptr_t> g_reportWord;
extern std::atomic<int> g_reportSilenceMs;
extern std::atomic<int> g_displaySilenceMs;

// Copies a text, cut to the buffer (no stdio).
inline void Copy(char* to, size_t size, const char* from)
{
    Dbg_Text(to, size).Add(from);
}

template <typename T>
T Proc(HMODULE library, const char* name)
{
    return reinterpret_cast<T>(DbgHelp_GetProcAddress(library, name));
}

// Walks the stack of context (a copy is walked), calling out for each frame's program counter
// until the walk ends or onFrame answers false. A return address is looked up one byte before
// it, inside the call that made it; the first frame's counter is one too when the context was
// captured by a call. False when the walk function is missing. Takes no heap and no lock.
template <typename OnFrame>
bool Walk(HMODULE library, const CONTEXT* context, bool captured, OnFrame onFrame)
{
    CONTEXT copy;
    memcpy(&copy, context, sizeof(copy));
    STACKFRAME64 frame;
    memset(&frame, 0, sizeof(frame));
#if defined(__x86_64__)
    frame.AddrPC.Offset = static_cast<DWORD64>(copy.uc_mcontext.gregs[REG_RIP]);
    frame.AddrFrame.Offset = static_cast<DWORD64>(copy.uc_mcontext.gregs[REG_RBP]);
    frame.AddrStack.Offset = static_cast<DWORD64>(copy.uc_mcontext.gregs[REG_RSP]);
#endif
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Mode = AddrModeFlat;
    for (int index = 0;; ++index) {
        PFN_StackWalk64 stackWalk = Proc<PFN_StackWalk64>(library, "StackWalk64");
        if (!stackWalk) {
            return false;
        }
        if (!stackWalk(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &frame, &copy, nullptr,
                       nullptr, nullptr, nullptr)) {
            break;
        }
        if (frame.AddrPC.Offset == frame.AddrReturn.Offset || frame.AddrPC.Offset == 0 ||
            frame.AddrReturn.Offset == 0) {
            break;
        }
        const DWORD64 pc = frame.AddrPC.Offset;
        if (!onFrame(index, pc, (index == 0 && !captured) ? pc : pc - 1)) {
            break;
        }
    }
    return true;
}

// In the program and the report's process: the symbol handler over the modules of process
// `processId`, and the line of one address ("%s (%lu): %s\n" style by symbolFormat, "0x%llx
// (---): %s\n" without a line, or "Failed to retrieve symbol information: 0x%llx\n"). False when a
// function of the library is missing.
bool StartSymbols(DWORD processId);
void EndSymbols();
bool DescribeAddress(DWORD64 address, DWORD64 lookup, char* line, size_t size, const char* symbolFormat);

}  // namespace Crash
}  // namespace DebugHelp
}  // namespace QZL
