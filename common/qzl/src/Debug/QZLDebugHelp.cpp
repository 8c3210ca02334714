#include "Debug/QZLDebugHelp.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Debug/QZLCrashReportWindow.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"
#include "IO/QZLHttpRequest.h"
#include "Utility/QZLZipWriter.h"
#include "debughelp/ForeignWindow.h"
#include "debughelp/LastError.h"
#include "debughelp/ReportProcess.h"
#include "debughelp/SafeText.h"
#include "win/WinDisplayProbe.h"
#include "win/WinProcess.h"
#include "win/WinUser.h"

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

// Symbol handler set up with the modules of the process `processId` (this one or the game's).
bool StartSymbols(DWORD processId)
{
    PFN_SymInitialize symInitialize = Proc<PFN_SymInitialize>("SymInitialize");
    if (!symInitialize) {
        Logger::Print("SymInitializeが見つからなかった\n");
        return false;
    }
    if (!symInitialize(GetCurrentProcess(), nullptr, 0)) {
        return false;
    }
    return LoadModules(GetCurrentProcess(), processId);
}

void EndSymbols()
{
    if (PFN_SymCleanup symCleanup = Proc<PFN_SymCleanup>("SymCleanup")) {
        symCleanup(GetCurrentProcess());
    }
}

// Walks the stack of context (a copy is walked), calling out for each frame's program counter
// until the walk ends or onFrame answers false. A return address is looked up one byte before
// it, inside the call that made it; the first frame's counter is one too when the context was
// captured by a call. False when the walk function is missing.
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
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// What the handler knows, prepared beforehand and sent to the report's process.

const char kReportMode[] = "--lumivale-crash-report";
constexpr uint32_t kRecordMagic = 0x52485351;  // "QSHR"
constexpr int kMaxFrames = 256;
constexpr size_t kPathSize = 1024;
constexpr int kFolderTries = 2;  // the state folder, then the temporary one

struct CrashRecord {
    uint32_t magic;
    uint32_t size;
    int32_t process;  // the game
    int32_t thread;   // that faulted
    int32_t signal;   // of the exception, 0 when it came from none
    bool hasException;
    EXCEPTION_RECORD exception;  // its chained-record pointer cleared
    bool library;                // the debug-help library was loaded
    bool walked;
    int32_t frames;
    uint64_t pc[kMaxFrames];
    uint64_t lookup[kMaxFrames];  // the address each frame's line is looked up at
    // The crash folder (native text): empty when none could be used; the folders tried and
    // refused, with errno (0: not a folder of the user's own).
    char folder[kPathSize];
    char base[kPathSize];
    char refused[kFolderTries][kPathSize];
    int32_t refusedError[kFolderTries];
    bool dumpMade;
    int32_t dumpError;
    // The log (the program's own text).
    char logPath[1024];
    SYSTEMTIME logStart;
    int32_t logNumber;
    char uploadUrl[512];
    char pageUrl[512];
    // The game's X window (0: none) and the video driver SDL chose for it.
    uint32_t window;
    char driver[32];
    bool japanese;
    uintptr_t setupWord;
    int32_t displaySilenceMs;
};

// Prepared at Initialize and SetMainWindow.
struct Prepared {
    char stateFolder[kPathSize];  // the folder QZLLog goes in, "" none
    char tempBase[kPathSize];     // where a last-resort folder is made
    char name[64];                // the program's folder name
    uint32_t window;
    char driver[32];
    bool japanese;
    bool process;  // the report's process can be started
};
Prepared s_prepared;
CrashRecord s_record;

std::atomic<ReportSetup> s_reportSetups[8];
std::atomic<int> s_reportSetupCount{0};
std::atomic<uintptr_t> s_reportWord{0};
std::atomic<int> s_reportSilenceMs{30000};
std::atomic<int> s_displaySilenceMs{10000};

// Copies a text, cut to the buffer (the handler uses it: no stdio).
void Copy(char* to, size_t size, const char* from)
{
    Dbg_Text(to, size).Add(from);
}

// The program's name for its folders: the log's ("<data>/<name>/<name>.log").
std::string ProgramFolderName()
{
    std::string name = Win_Cp932ToUtf8(IO::HttpRequest::UploadName(Logger::GetLogPath()));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
        name.resize(name.size() - 4);
    }
    return name.empty() || name.find('/') != std::string::npos ? std::string(program_invocation_short_name) : name;
}

void Prepare()
{
    Prepared& p = s_prepared;
    Copy(p.name, sizeof(p.name), ProgramFolderName().c_str());
    std::string state;
    Copy(p.stateFolder, sizeof(p.stateFolder),
         Win_GetStateFolder(state) ? (state + "/" + p.name).c_str() : "");
    const char* tmp = getenv("TMPDIR");
    Copy(p.tempBase, sizeof(p.tempBase), tmp && *tmp == '/' ? tmp : "/tmp");
    p.japanese = GetUserDefaultLCID() == 1041;
    p.process = DbgHelp_PrepareReportProcess(kReportMode);
}

// ---------------------------------------------------------------------------------------
// In the handler: system calls on memory of its own only.

// A folder made for the user alone where it is missing; true when it is a real folder (no link)
// of the user's own that only the user may enter. errno says why not (0: not the user's own).
bool OwnFolder(const char* path, bool privateOnly)
{
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        return false;
    }
    errno = 0;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (!privateOnly || (st.st_mode & 0777) == 0700);
}

// A folder of a fresh name in the temporary folder, that nobody could have made in advance.
bool MakeFreshFolder(Dbg_Text& folder)
{
    const Prepared& p = s_prepared;
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof(random), GRND_NONBLOCK) != sizeof(random)) {
            random = static_cast<uint64_t>(getpid()) * 7919u + static_cast<uint64_t>(attempt);
        }
        folder.Clear();
        folder.Add(p.tempBase).Add("/").Add(p.name).Add("-").Hex(random, 16);
        if (folder.Whole() && mkdir(folder.Get(), 0700) == 0) {
            // The mode is set whole: mkdir's passes through the umask.
            return chmod(folder.Get(), 0700) == 0 && OwnFolder(folder.Get(), true);
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// The crash folder: QZLLog in the state folder, else in a folder made new in the temporary one.
void MakeCrashFolder(CrashRecord& r)
{
    const Prepared& p = s_prepared;
    for (int i = 0; i < kFolderTries; ++i) {
        char path[kPathSize];
        Dbg_Text folder(path, sizeof(path));
        bool ready = false;
        if (i == 0) {
            if (!p.stateFolder[0]) {
                continue;
            }
            folder.Add(p.stateFolder);
            ready = OwnFolder(path, false);
        } else {
            ready = MakeFreshFolder(folder);
        }
        if (ready) {
            folder.Add("/QZLLog");
            ready = folder.Whole() && OwnFolder(path, true);
        }
        if (ready) {
            Copy(r.folder, sizeof(r.folder), path);
            break;
        }
        Copy(r.refused[i], sizeof(r.refused[i]), path);
        r.refusedError[i] = folder.Whole() ? errno : ENAMETOOLONG;
    }
    if (!r.folder[0]) {
        return;
    }
    // Named by the time the log was opened; a name too long for the buffer names no file.
    const SYSTEMTIME& t = Logger::GetStartTime();
    Dbg_Text base(r.base, sizeof(r.base));
    base.Add(r.folder).Add("/").Number(t.wYear, 10, 4).Number(t.wMonth, 10, 2).Number(t.wDay, 10, 2).Add("_");
    base.Number(t.wHour, 10, 2).Number(t.wMinute, 10, 2).Number(t.wSecond, 10, 2);
    if (!base.Whole()) {
        base.Clear();
        r.dumpError = ENAMETOOLONG;
    }
}

void WalkStack(void* argument)
{
    const CONTEXT* context = static_cast<const CONTEXT*>(argument);
    CrashRecord& r = s_record;
    r.walked = Walk(context, false, [&r](int, DWORD64 pc, DWORD64 lookup) {
        r.pc[r.frames] = pc;
        r.lookup[r.frames] = lookup;
        return ++r.frames < kMaxFrames;
    });
}

void WriteDump(void* argument)
{
    EXCEPTION_POINTERS* exception = static_cast<EXCEPTION_POINTERS*>(argument);
    CrashRecord& r = s_record;
    char path[kPathSize];
    Dbg_Text name(path, sizeof(path));
    name.Add(r.base).Add(".dmp");
    const int fd = name.Whole() ? open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        r.dumpError = name.Whole() ? errno : ENAMETOOLONG;
        return;
    }
    r.dumpMade = true;
    if (PFN_MiniDumpWriteDump writeDump = Proc<PFN_MiniDumpWriteDump>("MiniDumpWriteDump")) {
        MINIDUMP_EXCEPTION_INFORMATION info;
        info.ThreadId = static_cast<DWORD>(r.thread);
        info.ExceptionPointers = exception;
        info.ClientPointers = 1;
        writeDump(GetCurrentProcess(), GetCurrentProcessId(), DbgHelp_FileHandle(fd), MiniDumpWithDataSegs, &info,
                  nullptr, nullptr);
    }
    close(fd);
}

// The termination signals end the program during the report, whatever handler it had (one that
// asks the main loop to quit would wait for a loop that is stopped here); ignored ones stay so.
void DefaultTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (!Win_SignalIgnored(signal)) {
            struct sigaction action;
            memset(&action, 0, sizeof(action));
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
            sigaddset(&set, signal);
        }
    }
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Standard error's line when the report's process could not say where the report is.
void TellUnfinished(const CrashRecord& r, pid_t process, DbgHelp_ReportEnd end, int status)
{
    Dbg_FixedText<2048> line;
    line.Add(program_invocation_short_name).Add(": a fatal error occurred; the crash report ");
    if (process < 0) {
        line.Add("could not be started");
    } else if (end == DBGHELP_REPORT_SILENT) {
        line.Add("stopped answering and was ended");
    } else if (WIFSIGNALED(status)) {
        line.Add("was ended by signal ").Signed(WTERMSIG(status));
    } else {
        line.Add("ended unfinished");
    }
    if (r.dumpMade) {
        line.Add("; its files are in ").Add(r.folder);
    } else if (r.folder[0]) {
        line.Add("; no crash file could be made in ").Add(r.folder);
    } else {
        line.Add("; no folder of the user's own could be made for it");
    }
    line.Add("\n");
    const ssize_t n = write(STDERR_FILENO, line.Get(), line.Length());
    (void)n;
}

// ---------------------------------------------------------------------------------------
// The report's process.

enum CrashFile { CRASH_DUMP, CRASH_SCREEN, CRASH_LOG, CRASH_FILES };
const char* const kCrashExtensions[CRASH_FILES] = {".dmp", ".png", ".log"};

// The state of the report, shared by its steps.
struct Report {
    const CrashRecord* record;
    stl::dbg::string base;     // crash files' path without extension (program text); empty: none
    stl::dbg::string archive;  // program text
    Win_DisplayAddress displayAddress;
    const Win_DisplayAddress* display;  // null: the display cannot be asked
    bool made[CRASH_FILES];             // the crash files this report made
    bool packed;
    char code[64];
    char summary[1024];
};

// What a step's process sends back.
struct StepAnswer {
    int32_t logNumber;
    int32_t value;
    char text[CrashReportWindow::COMMENT_MAX + 1];
};

struct StepCall {
    void (*body)(Report& report, StepAnswer& answer);
    Report* report;
};

void RunStepBody(void* argument, int out)
{
    const StepCall& call = *static_cast<const StepCall*>(argument);
    StepAnswer answer;
    memset(&answer, 0, sizeof(answer));
    call.body(*call.report, answer);
    answer.logNumber = Logger::GetLineNumber();
    const ssize_t n = write(out, &answer, sizeof(answer));
    (void)n;
}

// Runs a step in a process of its own with its bound; true when it answered. A step that did not
// end is said in the log, and the report goes on.
bool Step(Report& r, const char* name, void (*body)(Report&, StepAnswer&), bool player, int limitSeconds,
          StepAnswer* answer)
{
    StepCall call = {body, &r};
    StepAnswer got;
    memset(&got, 0, sizeof(got));
    size_t size = 0;
    const DbgHelp_Step step = {RunStepBody, &call, player, limitSeconds * 1000};
    const DbgHelp_StepEnd end = DbgHelp_RunStep(step, r.display, r.record->displaySilenceMs, &got, sizeof(got), &size);
    const bool answered = size == sizeof(got);
    if (answered) {
        Logger::Resume(r.record->logPath, r.record->logStart, got.logNumber);
    }
    switch (end) {
    case DBGHELP_STEP_DONE:
        break;
    case DBGHELP_STEP_OVERDUE:
        Logger::Warning("クラッシュレポートの「%s」が%d秒で終わらないので飛ばしました。", name, limitSeconds);
        break;
    case DBGHELP_STEP_NO_DISPLAY:
        Logger::Warning("画面が応答しないので、クラッシュレポートの「%s」を飛ばしました。", name);
        break;
    case DBGHELP_STEP_BROKE:
        Logger::Warning("クラッシュレポートの「%s」が異常終了しました。", name);
        break;
    }
    if (answer) {
        *answer = got;
    }
    return answered;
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

stl::dbg::string CrashPath(const Report& r, CrashFile file)
{
    return r.base + kCrashExtensions[file];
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

// A crash file that is there: a regular file with something in it.
bool IsCrashFile(const char* path)
{
    struct stat st;
    return lstat(Win_NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool IsRegularFile(const stl::dbg::string& path)
{
    struct stat st;
    return lstat(Win_NativePath(path.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void StepCallStack(Report& r, StepAnswer&)
{
    const CrashRecord& record = *r.record;
    Logger::Print("\n===================================================================================\n");
    Logger::Print("コールスタック:\n");
    stl::dbg::vector<stl::dbg::string> lines;
    bool described = false;
    if (!record.library || !s_library) {
        Logger::Print("ハンドル未初期化\n");
    } else if (record.walked && StartSymbols(static_cast<DWORD>(record.process))) {
        described = true;
        for (int i = 0; i < record.frames && described; ++i) {
            char line[kLineSize];
            described = DescribeAddress(record.pc[i], record.lookup[i], line, sizeof(line), "%s (%lu): %s\n");
            lines.push_back(line);
        }
        EndSymbols();
    }
    if (described && !lines.empty()) {
        for (const stl::dbg::string& line : lines) {
            Logger::Print("%s", line.c_str());
        }
    } else {
        Logger::Print("コールスタックの取得に失敗\n");
    }
    Logger::Print("===================================================================================\n");
}

void StepLogCopy(Report& r, StepAnswer& answer)
{
    const int fd = CreateCrashFile(CrashPath(r, CRASH_LOG).c_str());
    if (fd < 0) {
        return;
    }
    answer.value = 1;
    if (!CopyFile(Logger::GetLogPath(), fd)) {
        LogLastError();
        Logger::Warning("ログファイルが退避できませんでした。");
    }
}

// The screenshot's source in the report's process: the X server's copy of the game's window.
uint32_t s_gameWindow = 0;
bool s_gameWindowOnX = false;

bool ReadGameWindow(IO::File::ScreenShotImage& image)
{
    static std::vector<uint8_t> pixels;
    if (!s_gameWindowOnX || s_gameWindow == 0) {
        Logger::Log("ゲームのウィンドウがX11のものではないので、スクリーンショットは撮れません。");
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (!Win_CaptureForeignWindow(s_gameWindow, pixels, &width, &height)) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.stride = width * 4;
    image.bottomUp = false;
    image.pixels = pixels.data();
    return true;
}

void StepScreenShot(Report& r, StepAnswer& answer)
{
    const stl::dbg::string path = CrashPath(r, CRASH_SCREEN);
    const int fd = CreateCrashFile(path.c_str());
    if (fd < 0) {
        return;
    }
    close(fd);
    answer.value = 1;
    // The file is the report's own now: the screenshot fills it by its name.
    IO::File::SaveScreenShot(path.c_str(), nullptr);
}

void StepMinimise(Report&, StepAnswer&)
{
    Win_MinimizeForeignWindow(s_gameWindow);
    Win_ShowForeignCursor(s_gameWindow);
}

void StepArchive(Report& r, StepAnswer& answer)
{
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
    answer.value = 1;
    // Only files this report made; one left empty (a screenshot that failed) is dropped.
    for (int i = 0; i < CRASH_FILES; ++i) {
        if (!r.made[i]) {
            continue;
        }
        const stl::dbg::string path = CrashPath(r, static_cast<CrashFile>(i));
        if (IsCrashFile(path.c_str())) {
            zip.AddFile(path.c_str(), "", true);
        } else {
            Win_DeleteFile(path.c_str());
        }
    }
    zip.Close();
}

// The crash files there are now (program text), the archive first.
std::vector<std::string> ExistingCrashFiles(const Report& r)
{
    std::vector<std::string> files;
    if (r.base.empty()) {
        return files;
    }
    if (IsCrashFile(r.archive.c_str())) {
        files.push_back(r.archive.c_str());
    }
    for (int i = 0; i < CRASH_FILES; ++i) {
        const stl::dbg::string path = CrashPath(r, static_cast<CrashFile>(i));
        if (IsCrashFile(path.c_str())) {
            files.push_back(path.c_str());
        }
    }
    return files;
}

// Why there is no crash file (program text).
std::string NoCrashFileReason(const Report& r)
{
    return r.record->folder[0] ? "none: no crash file could be made in " + Win_Utf8ToCp932(r.record->folder)
                               : "none: no folder of the user's own could be made for it";
}

// Standard error's line: where the report is, or why there is none.
void TellWhereTheReportIs(const Report& r, const std::vector<std::string>& files)
{
    std::string where;
    if (!files.empty() && files[0] == r.archive.c_str()) {
        where = "the crash report is in " + Win_Cp932ToUtf8(files[0].c_str());
    } else if (!files.empty()) {
        where = "the crash report could not be packed; its files are";
        for (size_t i = 0; i < files.size(); ++i) {
            where += (i == 0 ? " " : ", ") + Win_Cp932ToUtf8(files[i].c_str());
        }
    } else if (!r.record->folder[0]) {
        where = "no crash report was made: no folder of the user's own could be made for it";
    } else {
        where = std::string("no crash report was made: no crash file could be made in ") + r.record->folder;
    }
    fprintf(stderr, "%s: a fatal error occurred (%s); %s\n", program_invocation_short_name, r.code, where.c_str());
    fflush(stderr);
    DbgHelp_SayTold();
}

// The summary's code name and information text.
void DescribeException(const CrashRecord& record, char* code, size_t codeSize, char* info, size_t infoSize,
                       unsigned long* address)
{
    code[0] = '\0';
    info[0] = '\0';
    *address = 0;
    if (!record.hasException) {
        return;
    }
    const EXCEPTION_RECORD& e = record.exception;
    *address = reinterpret_cast<unsigned long>(e.ExceptionAddress);
    const char* name = GetExceptionName(e.ExceptionCode);
    if (e.ExceptionCode == EXCEPTION_SIGNAL_SENT && e.NumberParameters >= 3) {
        // Another process ended the game: which signal, and who sent it; no fault.
        const int signal = static_cast<int>(e.ExceptionInformation[0]);
        const char* abbreviation = sigabbrev_np(signal);
        if (abbreviation) {
            snprintf(code, codeSize, "SIG%s", abbreviation);
        } else {
            snprintf(code, codeSize, "signal %d", signal);
        }
        snprintf(info, infoSize, "sent by process %lu (user %lu)", static_cast<unsigned long>(e.ExceptionInformation[1]),
                 static_cast<unsigned long>(e.ExceptionInformation[2]));
    } else if (name) {
        snprintf(code, codeSize, "%s", name);
    } else {
        snprintf(code, codeSize, "0x%08lx", static_cast<unsigned long>(e.ExceptionCode));
    }
    if (e.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && e.NumberParameters == 2) {
        snprintf(info, infoSize, "%s access 0x%08lx", e.ExceptionInformation[0] ? "write" : "read",
                 static_cast<unsigned long>(e.ExceptionInformation[1]));
    }
}

void StepSummary(Report& r, StepAnswer&)
{
    MessageBoxA(nullptr, r.summary, "Information", MB_TOPMOST | MB_ICONINFORMATION);
}

void StepWindow(Report&, StepAnswer& answer)
{
    answer.value = CrashReportWindow::RESULT_CLOSED;
    // A window nobody can see would wait for ever: without a display the report goes on.
    if (!CrashReportWindow::HasAnswerHook() && !Win_WindowsAreSeen()) {
        return;
    }
    CrashReportWindow* window = new CrashReportWindow();
    answer.value = window->DoModal(nullptr, 500, 300);
    if (answer.value == CrashReportWindow::RESULT_SEND) {
        snprintf(answer.text, sizeof(answer.text), "%s", window->mComment.c_str());
    }
    delete window;
}

// The player's comment, for the upload.
char s_comment[CrashReportWindow::COMMENT_MAX + 1];

void StepUpload(Report& r, StepAnswer&)
{
    IO::HttpRequest* request = new IO::HttpRequest("");
    stl::sys::vector<stl::sys::string>* files = new stl::sys::vector<stl::sys::string>();
    files->push_back(r.archive.c_str());
    request->UploadFile(s_uploadUrl, *files, s_comment);
    delete files;
    delete request;
}

void StepPage(Report&, StepAnswer&)
{
    IO::HttpRequest* request = new IO::HttpRequest("");
    if (request->ExecuteFile(s_pageUrl, nullptr)) {
        Logger::Log("トラブル対応ページ開いてみる。");
    }
    delete request;
}

void StepClosing(Report& r, StepAnswer&)
{
    FatalAppExitA(0, r.record->japanese ? "致命的なエラーが発生したので終了します。申し訳ございません。。。"
                                         : "We're sorry! A fatal error occurred. Please restart the game.");
}

// The report's steps, from what the handler sent. The dump and the log's copy come first, the
// screenshot before the window is minimised (a minimised window has no pixels).
void RunReport(const CrashRecord& record)
{
    static Report r;
    r.record = &record;
    r.display = nullptr;
    Logger::Resume(record.logPath, record.logStart, record.logNumber);
    s_library = DbgHelp_Load();
    SetReportEndpoints(record.uploadUrl, record.pageUrl);
    // The boxes and the window go to the display the game used.
    if (record.driver[0]) {
        setenv("SDL_VIDEODRIVER", record.driver, 1);
    }
    const bool x11 = strcmp(record.driver, "x11") == 0;
    if ((x11 || strcmp(record.driver, "wayland") == 0) &&
        Win_PrepareDisplayAddress(x11 ? WIN_DISPLAY_X11 : WIN_DISPLAY_WAYLAND, &r.displayAddress, nullptr)) {
        r.display = &r.displayAddress;
    }
    s_gameWindow = record.window;
    s_gameWindowOnX = x11;

    for (int i = 0; i < kFolderTries; ++i) {
        if (record.refused[i][0] && record.refusedError[i] == 0) {
            Logger::Warning("クラッシュフォルダが自分専用のフォルダではないので使いません。[%s]",
                            Win_Utf8ToCp932(record.refused[i]).c_str());
        } else if (record.refused[i][0]) {
            Logger::Warning("クラッシュフォルダが作れませんでした。[%s] %s", Win_Utf8ToCp932(record.refused[i]).c_str(),
                            strerror(record.refusedError[i]));
        }
    }
    if (record.base[0]) {
        r.base = Win_Utf8ToCp932(record.base).c_str();
        // The archive: base, "_" and the log file's own name with ".log" made ".zip" (only in
        // that name, whatever the folders are called).
        std::string archiveName = IO::HttpRequest::UploadName(Logger::GetLogPath());
        ReplaceString(archiveName, ".log", ".zip");
        r.archive = r.base + "_" + archiveName.c_str();
        r.made[CRASH_DUMP] = record.dumpMade;
        if (!record.dumpMade) {
            Logger::Warning("クラッシュファイルを作れませんでした。[%s.dmp] %s", r.base.c_str(), strerror(record.dumpError));
        }
    } else if (record.folder[0]) {
        Logger::Warning("クラッシュファイルを作れませんでした。[%s] %s", Win_Utf8ToCp932(record.folder).c_str(),
                        strerror(record.dumpError));
    } else {
        Logger::Warning("クラッシュファイルを書くフォルダがないので、クラッシュファイルは書きません。");
    }

    StepAnswer answer;
    Step(r, "コールスタック", StepCallStack, false, 120, nullptr);
    if (!r.base.empty()) {
        // A step that broke made its file when it is there: a name taken before is never made.
        r.made[CRASH_LOG] = Step(r, "ログの退避", StepLogCopy, false, 60, &answer) ? answer.value != 0
                                                                                : IsRegularFile(CrashPath(r, CRASH_LOG));
        r.made[CRASH_SCREEN] = Step(r, "スクリーンショット", StepScreenShot, false, 20, &answer)
                                   ? answer.value != 0
                                   : IsRegularFile(CrashPath(r, CRASH_SCREEN));
    }
    if (x11 && record.window != 0) {
        Step(r, "ウィンドウの最小化", StepMinimise, false, 10, nullptr);
    }
    if (!r.base.empty()) {
        r.packed = Step(r, "アーカイブ", StepArchive, false, 120, &answer) && answer.value;
    }
    const std::vector<std::string> files = ExistingCrashFiles(r);
    char info[128];
    unsigned long address = 0;
    DescribeException(record, r.code, sizeof(r.code), info, sizeof(info), &address);
    TellWhereTheReportIs(r, files);

    std::string made;
    for (const std::string& file : files) {
        made += (made.empty() ? "" : ", ") + file;
    }
    snprintf(r.summary, sizeof(r.summary), "%s : \n\n adress : [0x%08lx] \n code : [%s] \n info : [%s] \n dump : [%s]",
             record.japanese ? "致命的なエラーが発生しましたorz" : "Fatal Error", address, r.code, info,
             made.empty() ? NoCrashFileReason(r).c_str() : made.c_str());
    Logger::Print("%s", r.summary);
    Step(r, "概要", StepSummary, true, 600, nullptr);

    const bool answered = Step(r, "クラッシュレポートのウィンドウ", StepWindow, true, 600, &answer);
    if (answered && answer.value == CrashReportWindow::RESULT_SEND && r.packed && IsCrashFile(r.archive.c_str())) {
        snprintf(s_comment, sizeof(s_comment), "%s", answer.text);
        Step(r, "送信", StepUpload, false, 180, nullptr);
    }
    if (record.japanese) {
        Step(r, "トラブル対応ページ", StepPage, false, 30, nullptr);
    }
    Step(r, "終了の表示", StepClosing, true, 600, nullptr);
}

// A record read from the handler's memory file is taken as it is only where it holds together:
// every text ends within its field and the frames within theirs.
bool HoldsTogether(CrashRecord& r)
{
    if (r.magic != kRecordMagic || r.size != sizeof(r) || r.frames < 0 || r.frames > kMaxFrames) {
        return false;
    }
    auto end = [](char* text, size_t size) { text[size - 1] = '\0'; };
    end(r.folder, sizeof(r.folder));
    end(r.base, sizeof(r.base));
    for (char* refused : r.refused) {
        end(refused, kPathSize);
    }
    end(r.logPath, sizeof(r.logPath));
    end(r.uploadUrl, sizeof(r.uploadUrl));
    end(r.pageUrl, sizeof(r.pageUrl));
    end(r.driver, sizeof(r.driver));
    if (r.exception.NumberParameters > EXCEPTION_MAXIMUM_PARAMETERS) {
        r.exception.NumberParameters = EXCEPTION_MAXIMUM_PARAMETERS;
    }
    return true;
}

// Before the program's own start (glibc hands the arguments to constructors): the report's
// process runs the program's static initialisers, then the report, and ends there.
__attribute__((constructor(101))) void ReportMode(int argc, char** argv, char** envp)
{
    if (argc != 3 || strcmp(argv[1], kReportMode) != 0) {
        return;
    }
    static CrashRecord record;
    if (!DbgHelp_ReadReportRecord(&record, sizeof(record)) || !HoldsTogether(record) ||
        !Win_EndsWithParent(static_cast<pid_t>(record.process)) ||
        !DbgHelp_RunLaterInitialisers(ReportMode, argc, argv, envp)) {
        _exit(1);
    }
    prctl(PR_SET_NAME, "crash report");
    // A standard error nobody reads any more does not end the report.
    signal(SIGPIPE, SIG_IGN);
    // The screen's copy of the game's window, unless the setup gives another source.
    IO::File::SetScreenShotSource(ReadGameWindow);
    for (int i = 0; i < s_reportSetupCount.load(); ++i) {
        if (ReportSetup setup = s_reportSetups[i].load()) {
            setup(record.setupWord);
        }
    }
    RunReport(record);
    _exit(0);
}

}  // namespace

bool Initialize()
{
    if (s_library) {
        Logger::Error("すでに初期済みっぽい。");
        return true;
    }
    Prepare();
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
    s_prepared.window = 0;
    Copy(s_prepared.driver, sizeof(s_prepared.driver), "");
    SDL_Window* sdl = window ? Win_GetSDLWindow(window) : nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl && SDL_GetWindowWMInfo(sdl, &info)) {
        s_prepared.window = info.subsystem == SDL_SYSWM_X11 ? static_cast<uint32_t>(info.info.x11.window) : 0;
    }
    Copy(s_prepared.driver, sizeof(s_prepared.driver), sdl ? SDL_GetCurrentVideoDriver() : nullptr);
    // The video's start may have set variables the report's process needs too.
    DbgHelp_PrepareReportProcess(kReportMode);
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

void AddReportSetup(ReportSetup setup)
{
    const int at = s_reportSetupCount.fetch_add(1);
    if (at < static_cast<int>(sizeof(s_reportSetups) / sizeof(s_reportSetups[0]))) {
        s_reportSetups[at].store(setup);
    } else {
        s_reportSetupCount.fetch_sub(1);
    }
}

void SetReportWord(uintptr_t word)
{
    s_reportWord.store(word);
}

void SetReportLimits(int reportSilenceMs, int displaySilenceMs)
{
    s_reportSilenceMs.store(reportSilenceMs);
    s_displaySilenceMs.store(displaySilenceMs);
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
    if (!context || !StartSymbols(GetCurrentProcessId())) {
        return false;
    }
    bool described = true;
    const bool walked = Walk(context, false, [&](int, DWORD64 pc, DWORD64 lookup) {
        char line[kLineSize];
        described = DescribeAddress(pc, lookup, line, sizeof(line), "%s (%lu): %s\n");
        if (described) {
            lines.push_back(line);
        }
        return described;
    });
    EndSymbols();
    return walked && described && !lines.empty();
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
    if (!StartSymbols(GetCurrentProcessId())) {
        return false;
    }
    size_t used = 0;
    bool described = true;
    const bool walked = Walk(&context, true, [&](int index, DWORD64 pc, DWORD64 lookup) {
        if (used >= capacity - 1) {
            return true;
        }
        char line[kLineSize];
        described = DescribeAddress(pc, lookup, line, sizeof(line), "%s (%lu): %12s\n");
        if (!described) {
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
    return walked && described;
}

bool GetSymbolText(DWORD64 address, stl::dbg::string& text)
{
    if (!s_library || !StartSymbols(GetCurrentProcessId())) {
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
    // Only system calls on prepared memory from here: the faulting thread may hold any lock.
    CrashRecord& r = s_record;
    r.magic = kRecordMagic;
    r.size = sizeof(r);
    r.process = static_cast<int32_t>(getpid());
    r.thread = static_cast<int32_t>(GetCurrentThreadId());
    if (exception && exception->ExceptionRecord) {
        r.hasException = true;
        r.exception = *exception->ExceptionRecord;
        r.exception.ExceptionRecord = nullptr;
        r.signal = Win_ExceptionSignal(exception->ExceptionRecord);
    }
    r.library = s_library != nullptr;
    // A step that faults is skipped.
    if (r.library && exception && exception->ContextRecord) {
        Win_GuardedCall(WalkStack, exception->ContextRecord);
    }
    MakeCrashFolder(r);
    if (r.base[0]) {
        Win_GuardedCall(WriteDump, exception);
    }
    Copy(r.logPath, sizeof(r.logPath), Logger::GetLogPath());
    r.logStart = Logger::GetStartTime();
    r.logNumber = Logger::GetLineNumber();
    Copy(r.uploadUrl, sizeof(r.uploadUrl), s_uploadUrl);
    Copy(r.pageUrl, sizeof(r.pageUrl), s_pageUrl);
    r.window = s_prepared.window;
    Copy(r.driver, sizeof(r.driver), s_prepared.driver);
    r.japanese = s_prepared.japanese;
    r.setupWord = s_reportWord.load();
    r.displaySilenceMs = s_displaySilenceMs.load();

    DefaultTerminationSignals();
    const pid_t process = s_prepared.process ? DbgHelp_StartReportProcess(&r, sizeof(r)) : -1;
    bool told = false;
    int status = 0;
    const DbgHelp_ReportEnd end =
        process > 0 ? DbgHelp_WaitReportProcess(process, s_reportSilenceMs.load(), &told, &status) : DBGHELP_REPORT_ENDED;
    if (!told) {
        TellUnfinished(r, process, end, status);
    }
    if (r.signal != 0) {
        Win_EndBySignal(r.signal);
    }
    _exit(FATAL_APP_EXIT_CODE);
}

long UnhandledExceptionFilter(EXCEPTION_POINTERS* exception)
{
    HandleFatalException(exception);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace DebugHelp
}  // namespace QZL
