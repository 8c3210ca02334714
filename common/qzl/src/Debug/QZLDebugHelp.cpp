// The fatal-error handler's preparation and the in-process symbol helpers. The handler itself is in
// QZLFaultHandler.cpp, the report's process in QZLCrashReport.cpp.
#include "Debug/QZLDebugHelp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Debug/QZLCrashRecord.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLHttpRequest.h"
#include "debughelp/LastError.h"
#include "debughelp/ReportProcess.h"
#include "win/WinUser.h"

namespace QZL {
namespace DebugHelp {

namespace Crash {

// Filled by PrepareEarly, Initialize and SetMainWindow, each refreshing what the stage before it
// left, so a fault at any stage finds the latest complete facts.
Prepared g_prepared;
// Set between Initialize and Finalize. The symbol helpers below look their functions up in it and
// give up when it is null.
std::atomic<HMODULE> g_library{nullptr};
// The library for the handler's stack walk: the early one when PrepareEarly loaded it, otherwise
// the one from Initialize.
std::atomic<HMODULE> g_walker{nullptr};
char g_uploadUrl[512] = "http://report.lumivale-re.example/errorreport/senddump.php";
char g_pageUrl[512] = "http://www.lumivale-re.example/works/errorres.html";
std::atomic<uintptr_t> g_reportWord{0};
std::atomic<int> g_reportSilenceMs{30000};
std::atomic<int> g_displaySilenceMs{10000};

}  // namespace Crash

using namespace Crash;

namespace {

// Remembered so that PrepareCommon can ask for the window's facts again at each call.
HWND s_mainWindow = nullptr;
HMODULE s_earlyLibrary = nullptr;  // loaded by PrepareEarly for the handler's walk, kept

constexpr size_t kLineSize = 1024;
constexpr size_t kSymbolNameLength = 2000;

struct ExceptionName {
    DWORD code;
    const char* name;
};

const ExceptionName kExceptionNames[] = {
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
};

// The symbol-information record with room for a long name.
struct Symbol {
    SYMBOL_INFO info;
    // SYMBOL_INFO ends in a one-character name array and the library writes on past it, so this
    // room must stay directly behind info and be at least MaxNameLen long.
    char room[kSymbolNameLength];
};

// ---------------------------------------------------------------------------------------
// Preparation: everything the handler will need, made now, while any call may be made.

// The program's name for its folders: the log's ("<data>/<name>/<name>.log").
std::string ProgramFolderName()
{
    std::string name = Win_Cp932ToUtf8(IO::HttpRequest::UploadName(Logger::GetLogPath()));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
        name.resize(name.size() - 4);
    }
    return name.empty() || name.find('/') != std::string::npos ? std::string(program_invocation_short_name) : name;
}

// A crash folder whose files' paths would be longer than the crash files may be is not used.
std::string TooLong(const std::string& folder, size_t length)
{
    const std::string shown = folder.size() > 160 ? folder.substr(0, 160) + "..." : folder;
    return "\"" + shown + "\" is too long for the crash files (" + std::to_string(length) + " bytes with their names, at most " +
           std::to_string(kLongestCrashPath) + ")";
}

// The folders a crash folder may be made in, checked now; one that is not fit keeps why.
void PrepareFolders()
{
    Prepared& p = g_prepared;
    // The longest crash file's name below QZLLog: the archive's, "<stamp>_<name>.zip".
    const size_t files = strlen("/QZLLog/") + 15 + 1 + strlen(p.name) + strlen(".zip");
    std::string state;
    std::string unused;
    if (!Win_GetStateFolder(state)) {
        unused = "there is no state folder of the user's own ($XDG_STATE_HOME, else ~/.local/state)";
    } else if (state.size() + 1 + strlen(p.name) + files > kLongestCrashPath) {
        unused = TooLong(state + "/" + p.name + "/QZLLog", state.size() + 1 + strlen(p.name) + files);
    }
    Copy(p.stateFolder, sizeof(p.stateFolder), unused.empty() ? state.c_str() : "");
    Copy(p.unused[TRY_STATE], sizeof(p.unused[TRY_STATE]), unused.c_str());

    const char* tmp = getenv("TMPDIR");
    // A relative TMPDIR is ignored, since it would depend on the working directory at the time of
    // the fault. Trailing slashes are dropped below so that they do not count towards the length,
    // but "/" itself stays.
    std::string temporary = tmp && *tmp == '/' ? tmp : "/tmp";
    while (temporary.size() > 1 && temporary.back() == '/') {
        temporary.pop_back();
    }
    unused.clear();
    // For "game" this is 1 + 4 + 1 + 16 = 22, so under "/tmp" the longest path takes 4 + 22 + 32 =
    // 58 bytes.
    const size_t fresh = 1 + strlen(p.name) + 1 + 16;  // "/<name>-<16 hexadecimal digits>"
    if (!Win_IsSafeFolderAbove(temporary, &unused)) {
        unused += " (it is no safe folder for the player's files)";
    } else if (temporary.size() + fresh + files > kLongestCrashPath) {
        unused = TooLong(temporary, temporary.size() + fresh + files);
    }
    Copy(p.tempBase, sizeof(p.tempBase), unused.empty() ? temporary.c_str() : "");
    Copy(p.unused[TRY_TEMPORARY], sizeof(p.unused[TRY_TEMPORARY]), unused.c_str());
}

// What every stage prepares again: the folders, the display, the report's process and its
// environment (the display's start may have set variables the report needs too).
void PrepareCommon()
{
    Prepared& p = g_prepared;
    // Must come before PrepareFolders, which measures paths with the name in them.
    if (!p.name[0]) {
        Copy(p.name, sizeof(p.name), program_invocation_short_name);
    }
    PrepareFolders();
    p.japanese = GetUserDefaultLCID() == 1041;
    // Cleared first, so that a window from an earlier stage is not carried over when there is none
    // now.
    p.window = 0;
    Win_GetWindowFacts(s_mainWindow, p.driver, sizeof(p.driver), &p.window);
    p.process = DbgHelp_PrepareReportProcess(kReportMode);
    Copy(p.environmentLeftOut, sizeof(p.environmentLeftOut), DbgHelp_ReportEnvironmentLeftOut());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The symbol handler, shared with the report's process.

namespace Crash {

// Returns false only when the library lacks a needed function. A failed lookup still returns true,
// with a line starting with "Failed" that callers test for. The lookup address is the one
// searched, while address is the one printed when there is no source line; symbolFormat must take
// the file, the line number as %lu and the name, in that order.
bool DescribeAddress(DWORD64 address, DWORD64 lookup, char* line, size_t size, const char* symbolFormat)
{
    const HMODULE library = g_library.load();
    PFN_SymFromAddr symFromAddr = Proc<PFN_SymFromAddr>(library, "SymFromAddr");
    if (!symFromAddr) {
        return false;
    }
    Symbol symbol;
    memset(&symbol, 0, sizeof(symbol));
    // The size of the plain record, not of Symbol: the library checks it, and learns of the extra
    // room through MaxNameLen.
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = kSymbolNameLength;
    DWORD64 displacement = 0;
    if (!symFromAddr(GetCurrentProcess(), lookup, &displacement, &symbol.info)) {
        snprintf(line, size, "Failed to retrieve symbol information: 0x%llx\n", static_cast<unsigned long long>(address));
        return true;
    }
    PFN_SymGetLineFromAddr64 getLine = Proc<PFN_SymGetLineFromAddr64>(library, "SymGetLineFromAddr64");
    if (!getLine) {
        return false;
    }
    IMAGEHLP_LINE64 source;
    memset(&source, 0, sizeof(source));
    source.SizeOfStruct = sizeof(source);
    DWORD lineDisplacement = 0;
    if (getLine(GetCurrentProcess(), lookup, &lineDisplacement, &source)) {
        snprintf(line, size, symbolFormat, source.FileName, static_cast<unsigned long>(source.LineNumber),
                 symbol.info.Name);
    } else {
        snprintf(line, size, "0x%llx (---): %s\n", static_cast<unsigned long long>(address), symbol.info.Name);
    }
    return true;
}

// On success the caller must finish with EndSymbols. The modules of processId are registered under
// this process's own handle, the one DescribeAddress uses, so another process's addresses can be
// looked up as well.
bool StartSymbols(DWORD processId)
{
    PFN_SymInitialize symInitialize = Proc<PFN_SymInitialize>(g_library.load(), "SymInitialize");
    if (!symInitialize) {
        Logger::Print("SymInitializeが見つからなかった\n");
        return false;
    }
    // The final 0 tells the library not to load the modules by itself; LoadModules does that from
    // the snapshot.
    if (!symInitialize(GetCurrentProcess(), nullptr, 0)) {
        return false;
    }
    return LoadModules(GetCurrentProcess(), processId);
}

void EndSymbols()
{
    if (PFN_SymCleanup symCleanup = Proc<PFN_SymCleanup>(g_library.load(), "SymCleanup")) {
        symCleanup(GetCurrentProcess());
    }
}

}  // namespace Crash

// Meant to run before Initialize: it records the name and start time, with no log path yet, and
// loads a library that Finalize leaves in place, so that a stack walk is possible outside the time
// between those two.
void PrepareEarly(const char* name)
{
    Prepared& p = g_prepared;
    p.stage = STAGE_EARLY;
    Copy(p.name, sizeof(p.name), name);
    GetLocalTime(&p.stamp);
    p.logPath[0] = '\0';
    if (!s_earlyLibrary) {
        s_earlyLibrary = DbgHelp_Load();
        // A walker already set by Initialize is left alone.
        if (!g_walker.load()) {
            g_walker.store(s_earlyLibrary);
        }
    }
    PrepareCommon();
}

// A second call changes nothing and returns true while the library is loaded. If loading fails,
// the preparation is done all the same and false just means that there are no symbols.
bool Initialize()
{
    if (g_library.load()) {
        Logger::Error("すでに初期済みっぽい。");
        return true;
    }
    Prepared& p = g_prepared;
    // With a log, the crash files take its name and start time so that they can be matched to it.
    // Without one, the early name and stamp stay, and a year of 0 shows that no time was taken
    // yet.
    if (Logger::IsEnabled()) {
        Copy(p.name, sizeof(p.name), ProgramFolderName().c_str());
        p.stamp = Logger::GetStartTime();
        Copy(p.logPath, sizeof(p.logPath), Logger::GetLogPath());
    } else {
        if (p.stage == STAGE_EARLY && p.stamp.wYear == 0) {
            GetLocalTime(&p.stamp);
        }
        p.logPath[0] = '\0';
    }
    // Only ever raised here, so a repeated Initialize does not undo the stage set by
    // SetMainWindow.
    if (p.stage < STAGE_STARTED) {
        p.stage = STAGE_STARTED;
    }
    const HMODULE library = DbgHelp_Load();
    g_library.store(library);
    // If there is an early library, g_walker already points to it and keeps doing so.
    if (!s_earlyLibrary) {
        g_walker.store(library);
    }
    PrepareCommon();
    return library != nullptr;
}

void Finalize()
{
    // The exchange lets just one caller unload. The walker is moved back to the early library, or
    // to null, before the unload, so it does not point into a library that is gone.
    if (const HMODULE library = g_library.exchange(nullptr)) {
        g_walker.store(s_earlyLibrary);
        DbgHelp_Unload(library);
    }
}

// A null window keeps the stage reached so far but still refreshes the prepared facts. The window
// is stored first because PrepareCommon reads it.
void SetMainWindow(HWND window)
{
    s_mainWindow = window;
    Prepared& p = g_prepared;
    if (window) {
        p.stage = STAGE_WINDOW;
    }
    PrepareCommon();
    // The start is done: an exit from here on, too, waits for a fault's report.
    Win_HoldExitsDuringFault();
}

// A null argument keeps the current value; one longer than the buffer is cut to 511 bytes.
void SetReportEndpoints(const char* uploadUrl, const char* pageUrl)
{
    if (uploadUrl) {
        snprintf(g_uploadUrl, sizeof(g_uploadUrl), "%s", uploadUrl);
    }
    if (pageUrl) {
        snprintf(g_pageUrl, sizeof(g_pageUrl), "%s", pageUrl);
    }
}

void SetReportWord(uintptr_t word)
{
    g_reportWord.store(word);
}

void SetReportLimits(int reportSilenceMs, int displaySilenceMs)
{
    g_reportSilenceMs.store(reportSilenceMs);
    g_displaySilenceMs.store(displaySilenceMs);
}

// Returns a static string, or null for a code not in the table, so callers need a text of their
// own for that case.
const char* GetExceptionName(DWORD code)
{
    for (const ExceptionName& e : kExceptionNames) {
        if (e.code == code) {
            return e.name;
        }
    }
    return nullptr;
}

// Registers each module at the address where it is actually loaded, so that raw addresses match. A
// single module that fails to load is passed over; the result is false only when the snapshot or
// the load function is not to be had.
bool LoadModules(HANDLE process, DWORD processId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    MODULEENTRY32 entry;
    memset(&entry, 0, sizeof(entry));
    // Must be set before Module32First, which fails otherwise.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        PFN_SymLoadModule64 loadModule = Proc<PFN_SymLoadModule64>(g_library.load(), "SymLoadModule64");
        if (!loadModule) {
            ok = false;
            break;
        }
        loadModule(process, nullptr, entry.szExePath, entry.szModule, reinterpret_cast<DWORD64>(entry.modBaseAddr),
                   entry.modBaseSize);
    }
    CloseToolhelp32Snapshot(snapshot);
    return ok;
}

// Adds to lines without clearing them, and lines found before a failure stay there even though the
// result is false.
bool GetCallStack(const CONTEXT* context, stl::dbg::vector<stl::dbg::string>& lines)
{
    if (!g_library.load()) {
        Logger::Print("ハンドル未初期化\n");
        return false;
    }
    if (!context || !StartSymbols(GetCurrentProcessId())) {
        return false;
    }
    bool described = true;
    const bool walked = Walk(g_library.load(), context, false, [&](int, DWORD64 pc, DWORD64 lookup) {
        char line[kLineSize];
        described = DescribeAddress(pc, lookup, line, sizeof(line), "%s (%lu): %s\n");
        if (described) {
            lines.push_back(line);
        }
        // False ends the walk, as the missing function would be missing for every further frame
        // too.
        return described;
    });
    EndSymbols();
    return walked && described && !lines.empty();
}

// The buffer is ended with a zero before anything can fail, so it is readable after a false result
// too. Running out of room is no failure: the text is cut and the result can still be true.
bool GetCurrentCallStack(char* buffer, size_t capacity, int skip)
{
    if (!buffer || capacity == 0) {
        return false;
    }
    buffer[0] = '\0';
    if (!g_library.load()) {
        Logger::Print("ハンドル未初期化\n");
        return false;
    }
    CONTEXT context;
    RtlCaptureContext(&context);
    if (!StartSymbols(GetCurrentProcessId())) {
        return false;
    }
    size_t used = 0;
    bool described = true;
    const bool walked = Walk(g_library.load(), &context, true, [&](int index, DWORD64 pc, DWORD64 lookup) {
        // The buffer is full; the walk goes on without writing, so that the cut does not count as
        // an error.
        if (used >= capacity - 1) {
            return true;
        }
        char line[kLineSize];
        described = DescribeAddress(pc, lookup, line, sizeof(line), "%s (%lu): %12s\n");
        if (!described) {
            return false;
        }
        const bool failed = strncmp(line, "Failed", 6) == 0;
        // With skip 2, indexes 0 and 1 are left out and 2 is the first one written. A "Failed"
        // line is written even among the skipped frames.
        if (failed || index + 1 > skip) {
            const int n = snprintf(buffer + used, capacity - used, "%s", line);
            if (n > 0) {
                // snprintf returns the full length even when it cuts. With capacity 100, 90 used
                // and a line of 30, 9 characters fit and used becomes 99, which the check at the
                // top takes as full.
                used += static_cast<size_t>(n) < capacity - used ? static_cast<size_t>(n) : capacity - used - 1;
            }
        }
        return true;
    });
    EndSymbols();
    return walked && described;
}

// Appends to text. A failed lookup also appends its "Failed" line, but returns false, so check the
// result and not whether the text grew.
bool GetSymbolText(DWORD64 address, stl::dbg::string& text)
{
    if (!g_library.load() || !StartSymbols(GetCurrentProcessId())) {
        return false;
    }
    char line[kLineSize];
    bool ok = DescribeAddress(address, address, line, sizeof(line), "%s (%lu): %s\n");
    if (ok) {
        text += line;
        ok = strncmp(line, "Failed", 6) != 0;
    }
    EndSymbols();
    return ok;
}

void LogLastError()
{
    // Read before anything else, since later calls may overwrite the thread's error code.
    const DWORD code = GetLastError();
    char text[256];
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, text, sizeof(text), nullptr);
    Logger::Warning("LastError : (0x%08x)%s", code, text);
}

}  // namespace DebugHelp
}  // namespace QZL
