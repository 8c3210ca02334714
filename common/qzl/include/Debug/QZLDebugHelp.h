// Fatal-error handler and crash report. Every fault, failed assertion and error-level log
// line ends in QZL::DebugHelp::HandleFatalException, which writes the call stack into the
// log, writes a dump, a screenshot and a copy of the log into the folder "QZLLog" of the
// temporary folder (the user's own; each file new, never over a name that is taken nor
// through a link), packs them into one zip archive, shows the player a summary, offers the
// "Crash Report" window and the upload, opens a troubleshooting page for Japanese users and
// ends the process with the closing text.
//
// Wiring at start-up (the application):
//   - construction, once the log is open:
//       SetUnhandledExceptionFilter(QZL::DebugHelp::UnhandledExceptionFilter);
//       QZL::DebugHelp::Initialize();
//   - once the main window exists: QZL::DebugHelp::SetMainWindow(window);
//   - destruction: QZL::DebugHelp::Finalize().
// Threads that may fault call Win_InstallAltStack() (debughelp/ExceptionFilter.h) when they
// start, so that even a stack overflow is reported. The screenshot is taken with
// QZL::IO::File::SaveScreenShot, on the faulting thread: the device's screenshot source
// (QZL::IO::File::SetScreenShotSource) must cope with being called from any thread.
#pragma once

#include <cstddef>
#include <cstring>

#include "Core/QZLMemory.h"
#include "debughelp/DbgHelp.h"
#include "debughelp/ExceptionFilter.h"
#include "win/WinUser.h"

namespace QZL {
namespace DebugHelp {

// Loads the debug-help library; true when it loaded. A second call while loaded is the
// fatal error "すでに初期済みっぽい。" (and answers true).
bool Initialize();
void Finalize();
// The window the report minimises and puts its window over.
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

// The crash report; ends the process (returns 1 only if the process could not be ended,
// or at once when a report is already running).
long HandleFatalException(EXCEPTION_POINTERS* exception);
// The program's unhandled-exception filter: the report, then EXCEPTION_EXECUTE_HANDLER.
long UnhandledExceptionFilter(EXCEPTION_POINTERS* exception);

// Name of an exception code ("EXCEPTION_ACCESS_VIOLATION", ...), or null for a code
// without one (the report then writes "0x%08lx").
const char* GetExceptionName(DWORD code);

// Where the report is uploaded and the troubleshooting page (whole addresses). The defaults
// name the developers' server.
void SetReportEndpoints(const char* uploadUrl, const char* pageUrl);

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
