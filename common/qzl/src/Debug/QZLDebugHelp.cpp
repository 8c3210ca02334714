#include "Debug/QZLDebugHelp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Debug/QZLCrashReportWindow.h"
#include "Debug/QZLLogger.h"
#include "win/WinUser.h"
#include "IO/QZLFile.h"
#include "IO/QZLHttpRequest.h"
#include "Utility/QZLZipWriter.h"
#include "debughelp/LastError.h"

namespace QZL {
namespace DebugHelp {

namespace {

HMODULE s_library = nullptr;
HWND s_mainWindow = nullptr;
std::atomic<bool> s_reporting{false};

char s_uploadUrl[512] = "http://report.lumivale-re.example/errorreport/senddump.php";
char s_pageUrl[512] = "http://www.lumivale-re.example/works/errorres.html";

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

template <typename T>
T Proc(const char* name)
{
    return reinterpret_cast<T>(DbgHelp_GetProcAddress(s_library, name));
}

// The symbol-information record with room for a long name.
struct Symbol {
    SYMBOL_INFO info;
    char room[kSymbolNameLength];
};

// The text of one address (frame line). False when the symbol lookup function is missing.
bool DescribeAddress(DWORD64 address, DWORD64 lookup, char* line, size_t size, const char* symbolFormat)
{
    PFN_SymFromAddr symFromAddr = Proc<PFN_SymFromAddr>("SymFromAddr");
    if (!symFromAddr) {
        return false;
    }
    Symbol symbol;
    memset(&symbol, 0, sizeof(symbol));
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = kSymbolNameLength;
    DWORD64 displacement = 0;
    if (!symFromAddr(GetCurrentProcess(), lookup, &displacement, &symbol.info)) {
        snprintf(line, size, "Failed to retrieve symbol information: 0x%llx\n", static_cast<unsigned long long>(address));
        return true;
    }
    PFN_SymGetLineFromAddr64 getLine = Proc<PFN_SymGetLineFromAddr64>("SymGetLineFromAddr64");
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

// Symbol handler set up for the current process (steps shared by the stack texts).
bool StartSymbols()
{
    PFN_SymInitialize symInitialize = Proc<PFN_SymInitialize>("SymInitialize");
    if (!symInitialize) {
        Logger::Print("SymInitializeが見つからなかった\n");
        return false;
    }
    if (!symInitialize(GetCurrentProcess(), nullptr, 0)) {
        return false;
    }
    return LoadModules(GetCurrentProcess(), GetCurrentProcessId());
}

void EndSymbols()
{
    if (PFN_SymCleanup symCleanup = Proc<PFN_SymCleanup>("SymCleanup")) {
        symCleanup(GetCurrentProcess());
    }
}

// Walks the stack of context (a copy is walked), calling out for each frame's program
// counter. A return address is looked up one byte before it, inside the call that made it;
// the first frame's counter is one too when the context was captured by a call.
template <typename OnFrame>
bool Walk(const CONTEXT* context, bool captured, OnFrame onFrame)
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
        PFN_StackWalk64 stackWalk = Proc<PFN_StackWalk64>("StackWalk64");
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
            return false;
        }
    }
    return true;
}

void CloseMainWindow()
{
    if (s_mainWindow) {
        ShowWindow(s_mainWindow, SW_MINIMIZE);
    }
    ShowCursor(1);
}

// The crash folder: "QZLLog" in the temporary folder, made when missing and used only when it
// is a real folder of the user's own (mode 0700, not a link). Empty, with a log line, otherwise.
std::string CrashFolder()
{
    const std::string temp = Win_GetTempFolder();
    if (temp.empty()) {
        Logger::Warning("一時フォルダが作れないので、クラッシュファイルは書きません。");
        return std::string();
    }
    const std::string folder = temp + "/QZLLog";
    if ((mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) || !Win_IsPrivateFolder(folder)) {
        Logger::Warning("クラッシュフォルダが自分専用のフォルダではないので使いません。[%s]",
                        Win_Utf8ToCp932(folder.c_str()).c_str());
        return std::string();
    }
    return Win_Utf8ToCp932(folder.c_str());
}

// Makes a new crash file, never over a name that is taken nor through a link; -1, with a log
// line, when the name is taken.
int CreateCrashFile(const char* path)
{
    const int fd = IO::File::CreateNew(path, 0600);
    if (fd < 0) {
        Logger::Warning("クラッシュファイルを作れませんでした。[%s] %s", path, strerror(errno));
    }
    return fd;
}

// Copies a file into a crash file just made (the descriptor is closed).
bool CopyFile(const char* from, int toFile)
{
    FILE* out = fdopen(toFile, "wb");
    if (!out) {
        close(toFile);
        return false;
    }
    FILE* in = Win_OpenFile(from, "rb");
    if (!in) {
        fclose(out);
        return false;
    }
    char buffer[8192];
    size_t n;
    bool ok = true;
    while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0) {
        if (fwrite(buffer, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (ferror(in)) {
        ok = false;
    }
    fclose(in);
    if (fclose(out) != 0) {
        ok = false;
    }
    return ok;
}

// The crash files packed into the archive, by their extensions.
enum CrashFile { CRASH_DUMP, CRASH_SCREEN, CRASH_LOG, CRASH_FILES };
const char* const kCrashExtensions[CRASH_FILES] = {".dmp", ".png", ".log"};

// The state of one report, shared by its steps.
struct Report {
    EXCEPTION_POINTERS* exception;
    bool japanese;
    std::string base;     // crash files' path without extension; empty without a crash folder
    std::string archive;
    bool made[CRASH_FILES] = {};  // the crash files this report made
    bool packed = false;          // the archive was made
    int answer;
    stl::sys::string comment;
};

void StepCallStack(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    Logger::Print("\n===================================================================================\n");
    Logger::Print("コールスタック:\n");
    stl::dbg::vector<stl::dbg::string> lines;
    if (r.exception && r.exception->ContextRecord && GetCallStack(r.exception->ContextRecord, lines)) {
        for (const stl::dbg::string& line : lines) {
            Logger::Print("%s", line.c_str());
        }
    } else {
        Logger::Print("コールスタックの取得に失敗\n");
    }
    Logger::Print("===================================================================================\n");
}

void StepDump(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    if (r.base.empty()) {
        return;
    }
    stl::dbg::string path = FormatDebugString("%s.dmp", r.base.c_str());
    const int fd = CreateCrashFile(path.c_str());
    if (fd < 0) {
        return;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        return;
    }
    r.made[CRASH_DUMP] = true;
    if (PFN_MiniDumpWriteDump writeDump = Proc<PFN_MiniDumpWriteDump>("MiniDumpWriteDump")) {
        MINIDUMP_EXCEPTION_INFORMATION info;
        info.ThreadId = GetCurrentThreadId();
        info.ExceptionPointers = r.exception;
        info.ClientPointers = 1;
        writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs, &info, nullptr, nullptr);
    }
    fclose(file);
}

void StepScreenShot(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    if (r.base.empty()) {
        return;
    }
    stl::dbg::string path = FormatDebugString("%s.png", r.base.c_str());
    const int fd = CreateCrashFile(path.c_str());
    if (fd < 0) {
        return;
    }
    close(fd);
    r.made[CRASH_SCREEN] = true;
    // The file is the report's own now: the screenshot fills it by its name.
    IO::File::SaveScreenShot(path.c_str(), nullptr);
}

void StepSummary(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    const EXCEPTION_RECORD* record = r.exception ? r.exception->ExceptionRecord : nullptr;
    const char* title = r.japanese ? "致命的なエラーが発生しましたorz" : "Fatal Error";
    char code[64] = "";
    char info[128] = "";
    unsigned long address = 0;
    if (record) {
        address = reinterpret_cast<unsigned long>(record->ExceptionAddress);
        const char* name = GetExceptionName(record->ExceptionCode);
        if (record->ExceptionCode == EXCEPTION_SIGNAL_SENT && record->NumberParameters >= 3) {
            // Another process ended the game: which signal, and who sent it; no fault.
            const int signal = static_cast<int>(record->ExceptionInformation[0]);
            const char* abbreviation = sigabbrev_np(signal);
            if (abbreviation) {
                snprintf(code, sizeof(code), "SIG%s", abbreviation);
            } else {
                snprintf(code, sizeof(code), "signal %d", signal);
            }
            snprintf(info, sizeof(info), "sent by process %lu (user %lu)",
                     static_cast<unsigned long>(record->ExceptionInformation[1]),
                     static_cast<unsigned long>(record->ExceptionInformation[2]));
        } else if (name) {
            snprintf(code, sizeof(code), "%s", name);
        } else {
            snprintf(code, sizeof(code), "0x%08lx", static_cast<unsigned long>(record->ExceptionCode));
        }
        if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters == 2) {
            snprintf(info, sizeof(info), "%s access 0x%08lx", record->ExceptionInformation[0] ? "write" : "read",
                     static_cast<unsigned long>(record->ExceptionInformation[1]));
        }
    }
    char message[1024];
    snprintf(message, sizeof(message), "%s : \n\n adress : [0x%08lx] \n code : [%s] \n info : [%s] \n dump : [%s]",
             title, address, code, info, r.archive.c_str());
    Logger::Print("%s", message);
    MessageBoxA(nullptr, message, "Information", MB_TOPMOST | MB_ICONINFORMATION);
}

void StepLogCopy(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    if (r.base.empty()) {
        return;
    }
    stl::dbg::string path = FormatDebugString("%s.log", r.base.c_str());
    const int fd = CreateCrashFile(path.c_str());
    if (fd < 0) {
        return;
    }
    r.made[CRASH_LOG] = true;
    if (!CopyFile(Logger::GetLogPath(), fd)) {
        LogLastError();
        Logger::Warning("ログファイルが退避できませんでした。");
    }
}

void StepArchive(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    if (r.base.empty()) {
        return;
    }
    const int fd = CreateCrashFile(r.archive.c_str());
    if (fd < 0) {
        return;
    }
    close(fd);
    // The archive is the report's own now: the writer fills it by its name.
    ZipWriter zip;
    if (!zip.Open(r.archive.c_str(), "", false)) {
        return;
    }
    r.packed = true;
    // Only files this report made; one left empty (a screenshot that failed) is dropped.
    for (int i = 0; i < CRASH_FILES; ++i) {
        if (!r.made[i]) {
            continue;
        }
        stl::dbg::string path = FormatDebugString("%s%s", r.base.c_str(), kCrashExtensions[i]);
        struct stat st;
        if (lstat(Win_NativePath(path.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            zip.AddFile(path.c_str(), "", true);
        } else {
            Win_DeleteFile(path.c_str());
        }
    }
    zip.Close();
}

void StepWindow(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    // A window nobody can see would wait for ever: without a display the report ends here.
    if (!CrashReportWindow::HasAnswerHook() && !Win_WindowsAreSeen()) {
        r.answer = CrashReportWindow::RESULT_CLOSED;
        return;
    }
    CrashReportWindow* window = new CrashReportWindow();
    r.answer = window->DoModal(s_mainWindow, 500, 300);
    if (r.answer == CrashReportWindow::RESULT_SEND) {
        r.comment = window->mComment;
    }
    delete window;
}

void StepUpload(void* argument)
{
    Report& r = *static_cast<Report*>(argument);
    IO::HttpRequest* request = new IO::HttpRequest("");
    stl::sys::vector<stl::sys::string>* files = new stl::sys::vector<stl::sys::string>();
    files->push_back(r.archive.c_str());
    request->UploadFile(s_uploadUrl, *files, r.comment.c_str());
    delete files;
    delete request;
}

void StepPage(void* argument)
{
    (void)argument;
    IO::HttpRequest* request = new IO::HttpRequest("");
    if (request->ExecuteFile(s_pageUrl, nullptr)) {
        Logger::Log("トラブル対応ページ開いてみる。");
    }
    delete request;
}

}  // namespace

bool Initialize()
{
    if (s_library) {
        Logger::Error("すでに初期済みっぽい。");
        return true;
    }
    s_library = DbgHelp_Load();
    return s_library != nullptr;
}

void Finalize()
{
    if (s_library) {
        DbgHelp_Unload(s_library);
    }
    s_library = nullptr;
}

void SetMainWindow(HWND window)
{
    s_mainWindow = window;
}

void SetReportEndpoints(const char* uploadUrl, const char* pageUrl)
{
    if (uploadUrl) {
        snprintf(s_uploadUrl, sizeof(s_uploadUrl), "%s", uploadUrl);
    }
    if (pageUrl) {
        snprintf(s_pageUrl, sizeof(s_pageUrl), "%s", pageUrl);
    }
}

const char* GetExceptionName(DWORD code)
{
    for (const ExceptionName& e : kExceptionNames) {
        if (e.code == code) {
            return e.name;
        }
    }
    return nullptr;
}

bool LoadModules(HANDLE process, DWORD processId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    MODULEENTRY32 entry;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        PFN_SymLoadModule64 loadModule = Proc<PFN_SymLoadModule64>("SymLoadModule64");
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

bool GetCallStack(const CONTEXT* context, stl::dbg::vector<stl::dbg::string>& lines)
{
    if (!s_library) {
        Logger::Print("ハンドル未初期化\n");
        return false;
    }
    if (!context || !StartSymbols()) {
        return false;
    }
    const bool walked = Walk(context, false, [&lines](int, DWORD64 pc, DWORD64 lookup) {
        char line[kLineSize];
        if (!DescribeAddress(pc, lookup, line, sizeof(line), "%s (%lu): %s\n")) {
            return false;
        }
        lines.push_back(line);
        return true;
    });
    EndSymbols();
    return walked && !lines.empty();
}

bool GetCurrentCallStack(char* buffer, size_t capacity, int skip)
{
    if (!buffer || capacity == 0) {
        return false;
    }
    buffer[0] = '\0';
    if (!s_library) {
        Logger::Print("ハンドル未初期化\n");
        return false;
    }
    CONTEXT context;
    RtlCaptureContext(&context);
    if (!StartSymbols()) {
        return false;
    }
    size_t used = 0;
    const bool walked = Walk(&context, true, [&](int index, DWORD64 pc, DWORD64 lookup) {
        if (used >= capacity - 1) {
            return true;
        }
        char line[kLineSize];
        if (!DescribeAddress(pc, lookup, line, sizeof(line), "%s (%lu): %12s\n")) {
            return false;
        }
        const bool failed = strncmp(line, "Failed", 6) == 0;
        if (failed || index + 1 > skip) {
            const int n = snprintf(buffer + used, capacity - used, "%s", line);
            if (n > 0) {
                used += static_cast<size_t>(n) < capacity - used ? static_cast<size_t>(n) : capacity - used - 1;
            }
        }
        return true;
    });
    EndSymbols();
    return walked;
}

bool GetSymbolText(DWORD64 address, stl::dbg::string& text)
{
    if (!s_library || !StartSymbols()) {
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
    const DWORD code = GetLastError();
    char text[256];
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, text, sizeof(text), nullptr);
    Logger::Warning("LastError : (0x%08x)%s", code, text);
}

long HandleFatalException(EXCEPTION_POINTERS* exception)
{
    bool expected = false;
    if (!s_reporting.compare_exchange_strong(expected, true)) {
        return 1;
    }
    Report* report = new Report();
    Report& r = *report;
    r.exception = exception;
    r.japanese = GetUserDefaultLCID() == 1041;
    r.answer = CrashReportWindow::RESULT_CLOSED;

    // Each step runs guarded: a step that faults is skipped and the report goes on.
    Win_GuardedCall([](void*) { CloseMainWindow(); }, nullptr);
    Win_GuardedCall(StepCallStack, &r);

    // Crash files are named by the time the log was opened, in "QZLLog" of the temporary folder.
    const std::string folder = CrashFolder();
    const SYSTEMTIME& start = Logger::GetStartTime();
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%04d%02d%02d_%02d%02d%02d", start.wYear, start.wMonth, start.wDay, start.wHour,
             start.wMinute, start.wSecond);
    if (!folder.empty()) {
        r.base = folder + "/" + stamp;
    }

    Win_GuardedCall(StepDump, &r);
    Win_GuardedCall(StepScreenShot, &r);

    // The archive: base, "_" and the log file's own name with ".log" made ".zip" (only in
    // that name, whatever the folders are called).
    const char* logPath = Logger::GetLogPath();
    const char* logName = IO::HttpRequest::UploadName(logPath);
    std::string archiveName = logName;
    ReplaceString(archiveName, ".log", ".zip");
    if (!r.base.empty()) {
        r.archive = r.base + "_" + archiveName;
    }

    Win_GuardedCall(StepSummary, &r);
    Win_GuardedCall(StepLogCopy, &r);
    Win_GuardedCall(StepArchive, &r);
    Win_GuardedCall(StepWindow, &r);
    if (r.answer == CrashReportWindow::RESULT_SEND && r.packed) {
        Win_GuardedCall(StepUpload, &r);
    }
    if (r.japanese) {
        Win_GuardedCall(StepPage, &r);
    }
    FatalAppExitA(0, r.japanese ? "致命的なエラーが発生したので終了します。申し訳ございません。。。"
                                : "We're sorry! A fatal error occurred. Please restart the game.");
}

long UnhandledExceptionFilter(EXCEPTION_POINTERS* exception)
{
    HandleFatalException(exception);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace DebugHelp
}  // namespace QZL
