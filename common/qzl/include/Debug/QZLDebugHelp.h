// Fatal-error handler and crash report. Every fault, failed assertion and error-level log
// line ends in QZL::DebugHelp::HandleFatalException. A fault may come while its thread holds a
// lock of the X library, the GL driver or the heap, so the handler itself (QZLFaultHandler.cpp)
// only walks the stack, writes the dump into the crash folder (system calls on buffers prepared
// beforehand) and starts the report's own process, the program's file started afresh, which it
// waits for. That process (QZLCrashReport.cpp) writes the call stack into the log, copies the log,
// takes the screenshot from the X server's copy of the game's window and minimises it, packs the
// crash files into one zip archive, says on standard error where the report is, shows the player a
// summary, offers the "Crash Report" window and the upload (the player's comment is kept beside the
// archive and in the log), opens a troubleshooting page for Japanese users and shows the closing
// text; each step that may wait runs with a bound. The program then ends by its fault's signal;
// nothing else ends it meanwhile (ExceptionFilter.h).
//
// Crash files go to "QZLLog" in the user's state folder ($XDG_STATE_HOME/<name>/QZLLog, else
// ~/.local/state/<name>/QZLLog, <name> the log's), each folder on the way below the state folder
// the user's own (made 0700; never a link), else to one made for the report in the temporary
// folder where that is a safe folder of the user's; each file new, never over a name that is taken
// nor through a link, and filled through the descriptor that made it.
//
// Wiring at start-up (the program):
//   - before the display's start: SetUnhandledExceptionFilter(QZL::DebugHelp::UnhandledExceptionFilter);
//     QZL::DebugHelp::PrepareEarly(name): a fault from here on leaves a dump, its call stack and
//     words on standard error;
//   - the application's construction, once the log is open: the filter again, and
//     QZL::DebugHelp::Initialize(): the report gets the log;
//   - once the main window exists: QZL::DebugHelp::SetMainWindow(window): the screenshot, the
//     boxes over it;
//   - destruction: QZL::DebugHelp::Finalize().
// Threads that may fault call Win_InstallAltStack() (debughelp/ExceptionFilter.h) when they
// start, so that even a stack overflow is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/QZLMemory.h"
#include "debughelp/DbgHelp.h"
#include "debughelp/ExceptionFilter.h"
#include "win/WinUser.h"

namespace QZL {
namespace DebugHelp {

// Prepares a report before the program has its log or its display (`name`: the program's folder
// name, as the log will have it): the folders, the report's process, the stack walk.
void PrepareEarly(const char* name);
// Loads the debug-help library and prepares the report (its folders, its process, the log); true
// when the library loaded. A second call while loaded is the fatal error "すでに初期済みっぽい。"
// (and answers true).
bool Initialize();
void Finalize();
// The window the report takes its screenshot of and minimises (its X window and the video
// driver are noted for the report's process). The start is done: an exit from here on waits for a
// fault's report too.
void SetMainWindow(HWND window);

// Registers every module of the process with the symbol handler.
bool LoadModules(HANDLE process, DWORD processId);
// One line per frame of the context's stack, the faulting frame first: "%s (%lu): %s\n"
// (source file, line, function), "0x%llx (---): %s\n" without a line, or
// "Failed to retrieve symbol information: 0x%llx\n". The context is not changed.
bool GetCallStack(const CONTEXT* context, stl::dbg::vector<stl::dbg::string>& lines);
// The calling thread's stack as text into buffer; frames with a symbol are written only
// beyond the first skip ones.
bool GetCurrentCallStack(char* buffer, size_t capacity, int skip);
// Appends the line of one code address.
bool GetSymbolText(DWORD64 address, stl::dbg::string& text);

// Logs the warning "LastError : (0x%08x)%s" with the thread's last error and its text.
void LogLastError();

// The crash report; ends the process by the signal of the exception (returns 1 at once when a
// report is already running).
long HandleFatalException(EXCEPTION_POINTERS* exception);
// The program's unhandled-exception filter: the report, then EXCEPTION_EXECUTE_HANDLER.
long UnhandledExceptionFilter(EXCEPTION_POINTERS* exception);

// Name of an exception code ("EXCEPTION_ACCESS_VIOLATION", ...), or null for a code
// without one (the report then writes "0x%08lx").
const char* GetExceptionName(DWORD code);

// Where the report is uploaded and the troubleshooting page (whole addresses). The defaults
// name the developers' server.
void SetReportEndpoints(const char* uploadUrl, const char* pageUrl);

// Test seam: functions of the program's own that the report's process calls before its steps, in
// the order they were added, with the word the crashing process set (SetReportWord): there they
// install what stands in for the player, the screen and the shell. Added at static
// initialisation, so that the report's process, which runs the program's static initialisers and
// not its main, has them (at most eight).
typedef void (*ReportSetup)(uintptr_t word);
void AddReportSetup(ReportSetup setup);
void SetReportWord(uintptr_t word);
// Test seam, for a report setup: called in the report's process with the path of each crash file
// just made, before it is filled.
typedef void (*CrashFileHook)(const char* path);
void SetCrashFileHook(CrashFileHook hook);
// Test seam: how long the handler waits for a report's process that says nothing (30 s), and how
// long a step that waits for the player goes on while the display does not answer (10 s), in
// milliseconds.
void SetReportLimits(int reportSilenceMs, int displaySilenceMs);

}  // namespace DebugHelp

// Replaces every occurrence of search in text; a replacement that contains the search text
// is not searched again.
template <typename String>
void ReplaceString(String& text, const char* search, const char* replacement)
{
    const size_t searchLength = strlen(search);
    if (searchLength == 0) {
        return;
    }
    const size_t replacementLength = strlen(replacement);
    size_t at = text.find(search, 0);
    while (at != String::npos) {
        text.replace(at, searchLength, replacement);
        at = text.find(search, at + replacementLength);
    }
}

}  // namespace QZL
