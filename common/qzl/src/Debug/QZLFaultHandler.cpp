// The fatal-error handler's own half: what runs in the signal handler, on the thread that faulted,
// which may hold any lock of the program (the heap's, stdio's, the X library's, the GL driver's).
// Only system calls on memory prepared beforehand: no heap, no stdio, no lock, no log line; a test
// reads the symbols this file's object calls. The handler walks the stack, makes the crash folder
// and the dump, and starts the report's process, which does the rest (QZLCrashReport.cpp).
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Debug/QZLCrashRecord.h"
#include "Debug/QZLLogger.h"
#include "debughelp/ReportProcess.h"

namespace QZL {
namespace DebugHelp {

using namespace Crash;

namespace {

std::atomic<bool> s_reporting{false};
CrashRecord s_record;

// Opens the folder `name` of the open folder `parent` for the user's crash files, made (0700) where
// missing: never through a link; one of the user's with a wider mode is made 0700; another user's is
// refused. -1 when it cannot be used, errno saying why (0: no folder of the user's own).
int OpenOwnFolder(int parent, const char* name)
{
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            errno = 0;
        }
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        errno = 0;
        return -1;
    }
    // The mode is set whole: mkdir's passes through the umask.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// QZLLog of the program's folder in the user's state folder; `path` names the folder reached.
int OpenStateCrashFolder(Dbg_Text& path)
{
    const Prepared& p = g_prepared;
    path.Add(p.stateFolder);
    const int state = open(p.stateFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state < 0) {
        return -1;
    }
    path.Add("/").Add(p.name);
    const int own = OpenOwnFolder(state, p.name);
    int error = errno;
    close(state);
    if (own < 0) {
        errno = error;
        return -1;
    }
    path.Add("/QZLLog");
    const int crash = OpenOwnFolder(own, "QZLLog");
    error = errno;
    close(own);
    errno = error;
    return crash;
}

// QZLLog of a folder of a fresh name made in the temporary folder, that nobody could have made in
// advance.
int OpenTemporaryCrashFolder(Dbg_Text& path)
{
    const Prepared& p = g_prepared;
    path.Add(p.tempBase);
    const int temporary = open(p.tempBase, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary < 0) {
        return -1;
    }
    int fresh = -1;
    int error = 0;
    for (int attempt = 0; attempt < 8 && fresh < 0; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof(random), GRND_NONBLOCK) != sizeof(random)) {
            random = static_cast<uint64_t>(getpid()) * 7919u + static_cast<uint64_t>(attempt);
        }
        Dbg_FixedText<96> name;
        name.Add(p.name).Add("-").Hex(random, 16);
        path.Clear();
        path.Add(p.tempBase).Add("/").Add(name.Get());
        if (mkdirat(temporary, name.Get(), 0700) == 0) {
            fresh = OpenOwnFolder(temporary, name.Get());
            error = errno;
            break;
        }
        error = errno;
        if (error != EEXIST) {
            break;
        }
    }
    close(temporary);
    if (fresh < 0) {
        errno = error;
        return -1;
    }
    path.Add("/QZLLog");
    const int crash = OpenOwnFolder(fresh, "QZLLog");
    error = errno;
    close(fresh);
    errno = error;
    return crash;
}

// The crash folder: QZLLog in the state folder, else in a folder made new in the temporary one,
// each only where it was found fit beforehand; an open descriptor of it, or -1.
int MakeCrashFolder(CrashRecord& r)
{
    const Prepared& p = g_prepared;
    for (int i = 0; i < TRIES; ++i) {
        FolderTry& t = r.tries[i];
        Copy(t.unused, sizeof(t.unused), p.unused[i]);
        if (t.unused[0]) {
            continue;
        }
        char path[kPathSize];
        Dbg_Text folder(path, sizeof(path));
        const int fd = i == TRY_STATE ? OpenStateCrashFolder(folder) : OpenTemporaryCrashFolder(folder);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0) {
            Copy(r.folder, sizeof(r.folder), path);
            r.folderDevice = st.st_dev;
            r.folderInode = st.st_ino;
            return fd;
        }
        t.error = errno;
        Copy(t.path, sizeof(t.path), path);
        if (fd >= 0) {
            close(fd);
        }
    }
    return -1;
}

// The crash files' names start with the time of the log's opening (else of the preparation).
void MakeStamp(CrashRecord& r)
{
    const SYSTEMTIME& t = g_prepared.stamp;
    Dbg_Text stamp(r.stamp, sizeof(r.stamp));
    stamp.Number(t.wYear, 10, 4).Number(t.wMonth, 10, 2).Number(t.wDay, 10, 2).Add("_");
    stamp.Number(t.wHour, 10, 2).Number(t.wMinute, 10, 2).Number(t.wSecond, 10, 2);
}

void WalkStack(void* argument)
{
    const CONTEXT* context = static_cast<const CONTEXT*>(argument);
    CrashRecord& r = s_record;
    r.walked = Walk(g_walker.load(), context, false, [&r](int, DWORD64 pc, DWORD64 lookup) {
        r.pc[r.frames] = pc;
        r.lookup[r.frames] = lookup;
        return ++r.frames < kMaxFrames;
    });
}

struct DumpCall {
    EXCEPTION_POINTERS* exception;
    int folder;
};

// The dump, made new in the crash folder and written through the descriptor that made it.
void WriteDump(void* argument)
{
    const DumpCall& call = *static_cast<const DumpCall*>(argument);
    CrashRecord& r = s_record;
    Dbg_FixedText<32> name;
    name.Add(r.stamp).Add(".dmp");
    const int fd = openat(call.folder, name.Get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        r.dumpError = errno;
        return;
    }
    r.dumpMade = true;
    if (PFN_MiniDumpWriteDump writeDump = Proc<PFN_MiniDumpWriteDump>(g_walker.load(), "MiniDumpWriteDump")) {
        MINIDUMP_EXCEPTION_INFORMATION info;
        info.ThreadId = static_cast<DWORD>(r.thread);
        info.ExceptionPointers = call.exception;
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

// Why no crash folder could be used, in the words the handler has.
void AddWhyNoFolder(Dbg_Text& line, const CrashRecord& r)
{
    const char* const kWhich[TRIES] = {"the state folder", "the temporary folder"};
    for (int i = 0; i < TRIES; ++i) {
        const FolderTry& t = r.tries[i];
        line.Add(i == 0 ? ": " : "; ").Add(kWhich[i]).Add(" was not used: ");
        if (t.unused[0]) {
            line.Add(t.unused);
        } else if (t.error == 0) {
            line.Add("\"").Add(t.path).Add("\" is no folder of the user's own");
        } else {
            line.Add("\"").Add(t.path).Add("\" could not be made (error ").Signed(t.error).Add(")");
        }
    }
}

// Standard error's line when the report's process could not say where the report is.
void TellUnfinished(const CrashRecord& r, pid_t process, DbgHelp_ReportEnd end, int status)
{
    Dbg_FixedText<4096> line;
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
        line.Add("; no crash report could be kept");
        AddWhyNoFolder(line, r);
    }
    line.Add("\n");
    const ssize_t n = write(STDERR_FILENO, line.Get(), line.Length());
    (void)n;
}

}  // namespace

long HandleFatalException(EXCEPTION_POINTERS* exception)
{
    bool expected = false;
    if (!s_reporting.compare_exchange_strong(expected, true)) {
        return 1;
    }
    CrashRecord& r = s_record;
    const Prepared& p = g_prepared;
    r.magic = kRecordMagic;
    r.size = sizeof(r);
    r.process = static_cast<int32_t>(getpid());
    r.thread = static_cast<int32_t>(GetCurrentThreadId());
    r.stage = p.stage;
    Copy(r.name, sizeof(r.name), p.name);
    if (exception && exception->ExceptionRecord) {
        r.hasException = true;
        r.exception = *exception->ExceptionRecord;
        r.exception.ExceptionRecord = nullptr;
        r.signal = Win_ExceptionSignal(exception->ExceptionRecord);
    }
    Copy(r.activity, sizeof(r.activity), Win_GetFaultActivity(r.thread));
    r.library = g_walker.load() != nullptr;
    // A step that faults is skipped.
    if (r.library && exception && exception->ContextRecord) {
        Win_GuardedCall(WalkStack, exception->ContextRecord);
    }
    MakeStamp(r);
    const int folder = MakeCrashFolder(r);
    if (folder >= 0) {
        DumpCall call = {exception, folder};
        Win_GuardedCall(WriteDump, &call);
        close(folder);
    }
    Copy(r.logPath, sizeof(r.logPath), p.logPath);
    r.logStart = p.stamp;
    r.logNumber = Logger::GetLineNumber();
    Copy(r.uploadUrl, sizeof(r.uploadUrl), g_uploadUrl);
    Copy(r.pageUrl, sizeof(r.pageUrl), g_pageUrl);
    r.window = p.window;
    Copy(r.driver, sizeof(r.driver), p.driver);
    r.japanese = p.japanese;
    r.setupWord = g_reportWord.load();
    r.displaySilenceMs = g_displaySilenceMs.load();
    Copy(r.environmentLeftOut, sizeof(r.environmentLeftOut), p.environmentLeftOut);

    DefaultTerminationSignals();
    const pid_t process = p.process ? DbgHelp_StartReportProcess(&r, sizeof(r)) : -1;
    bool told = false;
    int status = 0;
    const DbgHelp_ReportEnd end =
        process > 0 ? DbgHelp_WaitReportProcess(process, g_reportSilenceMs.load(), &told, &status) : DBGHELP_REPORT_ENDED;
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
