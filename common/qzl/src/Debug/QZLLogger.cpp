#include "Debug/QZLLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/QZLThread.h"
#include "Debug/QZLDataFault.h"
#include "IO/QZLFile.h"

namespace QZL {

namespace {

constexpr size_t kTextSize = 512;
constexpr size_t kAssertMessageSize = 256;

std::atomic<bool> s_enabled{false};
int s_number = 0;
SYSTEMTIME s_startTime = {};
char s_logPath[1024] = "";
int s_logFile = -1;  // the log, open from its start: a folder moved or swapped later keeps its lines
std::atomic<AssertHook> s_assertHook{nullptr};

Thread::MutexLock& LogLock()
{
    static Thread::MutexLock lock;
    return lock;
}

// Formats into the calling thread's own buffer.
char* FormatText(const char* format, va_list args)
{
    thread_local char text[kTextSize];
    vsnprintf(text, sizeof(text), format, args);
    return text;
}

// Writes a text to the log (under the log lock).
void WriteText(const char* text)
{
    if (s_logFile < 0) {
        return;
    }
    std::string utf8 = Win_Cp932ToUtf8(text);
    IO::File::Write(s_logFile, utf8.data(), static_cast<uint32_t>(utf8.size()));
}

// Takes a new log file (-1: none) in place of the one open (under the log lock).
void SetLogFile(int file)
{
    if (s_logFile >= 0) {
        close(s_logFile);
    }
    s_logFile = file;
}

void ShowInformation(const char* text)
{
    MessageBoxA(nullptr, text, "Information", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

// One numbered line under the log lock.
void WriteReport(const char* level, const char* text)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[32];
    snprintf(time, sizeof(time), "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    Thread::ScopedLock lock(LogLock());
    thread_local char line[kTextSize + 64];
    snprintf(line, sizeof(line), "[%s #%03d](%s) %s\n", level, s_number, time, text);
    ++s_number;
    WriteText(line);
}

[[noreturn]] void EndProgram()
{
    DebugBreak();
    // Reached only when the break was absorbed: the program ends all the same.
    abort();
}

}  // namespace

void Logger::Initialize(const char* title, const char* name)
{
    // Until the new log is open nothing is written (a log that cannot be opened stays off).
    s_enabled.store(false);
    {
        Thread::ScopedLock lock(LogLock());
        SetLogFile(-1);
    }
    std::string native;
    Win_FolderFault fault = WIN_FOLDER_USED;
    const int folder = Win_OpenAppDataFolder(name, true, &fault, &native);
    const std::string shown = Win_Utf8ToCp932(native.c_str());
    if (folder < 0) {
        TellUnwritableFolder(shown.c_str(), FolderTroubleOf(fault));
        return;
    }
    snprintf(s_logPath, sizeof(s_logPath), "%s/%s.log", shown.c_str(), name);
    // Made new in the folder just checked, never through a name planted there; lines are
    // appended, also by the crash report's process.
    const std::string fileName = Win_NativePath((std::string(name) + ".log").c_str());
    const int file = IO::File::CreateNewIn(folder, fileName.c_str(), 0600);
    if (file < 0 || fcntl(file, F_SETFL, O_APPEND) != 0) {
        IO::File::Close(file);
        close(folder);
        TellUnwritableFolder(shown.c_str());
        return;
    }
    // Records are written through new files beside them: a folder that takes no new file,
    // or no data in one (a full disk), keeps nothing, even when the log could be made.
    const bool writable = FolderTakesABlock(folder);
    close(folder);
    GetLocalTime(&s_startTime);
    {
        Thread::ScopedLock lock(LogLock());
        SetLogFile(file);
        s_number = 0;
        s_enabled.store(true);
    }
    Print("=========================================================\n"
          "\t%s\nCompiled : %s %s\n"
          "Execute : %4d/%02d/%02d %02d:%02d:%02d\n"
          "=========================================================\n",
          title, __DATE__, __TIME__, s_startTime.wYear, s_startTime.wMonth, s_startTime.wDay, s_startTime.wHour,
          s_startTime.wMinute, s_startTime.wSecond);
    if (!writable) {
        TellUnwritableFolder(shown.c_str());
    }
}

void Logger::Finalize()
{
    Thread::ScopedLock lock(LogLock());
    s_enabled.store(false);
    SetLogFile(-1);
}

bool Logger::IsEnabled()
{
    return s_enabled.load();
}

void Logger::Log(const char* format, ...)
{
    if (!s_enabled.load()) {
        return;
    }
    va_list args;
    va_start(args, format);
    const char* text = FormatText(format, args);
    va_end(args);
    WriteReport("ログ", text);
}

void Logger::Warning(const char* format, ...)
{
    if (!s_enabled.load()) {
        return;
    }
    va_list args;
    va_start(args, format);
    const char* text = FormatText(format, args);
    va_end(args);
    WriteReport("警告", text);
}

void Logger::Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = FormatText(format, args);
    va_end(args);
    if (s_enabled.load()) {
        WriteReport("エラ-", text);
    }
    // An error ends the program also when there is no log to write it to.
    ShowInformation(text);
    AssertReport("0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
}

void Logger::Print(const char* format, ...)
{
    if (!s_enabled.load()) {
        return;
    }
    va_list args;
    va_start(args, format);
    const char* text = FormatText(format, args);
    va_end(args);
    Thread::ScopedLock lock(LogLock());
    WriteText(text);
}

void Logger::SetSource(const char*, unsigned)
{
}

const SYSTEMTIME& Logger::GetStartTime()
{
    return s_startTime;
}

const char* Logger::GetLogPath()
{
    return s_logPath;
}

void SetAssertHook(AssertHook hook)
{
    s_assertHook.store(hook);
}

void AssertReport(const char* expression, const char* file, unsigned line, const char* function)
{
    Logger::Print("\n場所:\n%s(%u)\n%s\n\nAssert!!(%s)\n\n", file, line, function, expression);
    if (AssertHook hook = s_assertHook.load()) {
        if (hook(expression, file, line)) {
            return;
        }
    }
    EndProgram();
}

void AssertReportMsg(const char* expression, const char* file, unsigned line, const char* function,
                     const char* format, ...)
{
    char message[kAssertMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    thread_local char text[kTextSize];
    snprintf(text, sizeof(text), "%s\n%s", expression, message);
    AssertReport(text, file, line, function);
}

stl::dbg::string FormatDebugString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[1024];
    int n = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    stl::dbg::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<size_t>(n) < sizeof(small)) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        vsnprintf(out.data(), static_cast<size_t>(n) + 1, format, again);
    }
    va_end(again);
    return out;
}

void Logger::Resume(const char* path, const SYSTEMTIME& startTime, int lineNumber)
{
    Thread::ScopedLock lock(LogLock());
    snprintf(s_logPath, sizeof(s_logPath), "%s", path ? path : "");
    s_startTime = startTime;
    s_number = lineNumber;
    // The log that is there: appended to, never made, nor reached through a link at its name.
    SetLogFile(s_logPath[0] ? open(Win_NativePath(s_logPath).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)
                            : -1);
    s_enabled.store(s_logFile >= 0);
}

int Logger::GetLineNumber()
{
    return s_number;
}

}  // namespace QZL
