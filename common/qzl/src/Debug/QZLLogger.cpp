#include "Debug/QZLLogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/QZLThread.h"
#include "Debug/QZLDataFault.h"

namespace QZL {

namespace {

constexpr size_t kTextSize = 512;
constexpr size_t kAssertMessageSize = 256;

std::atomic<bool> s_enabled{false};
int s_number = 0;
SYSTEMTIME s_startTime = {};
char s_logPath[1024] = "";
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

void WriteText(const char* text)
{
    std::string utf8 = Win_Cp932ToUtf8(text);
    FILE* file = Win_OpenFile(s_logPath, "a");
    if (!file) {
        return;
    }
    fwrite(utf8.data(), 1, utf8.size(), file);
    fclose(file);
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
    std::string appData;
    bool refused = false;
    if (!Win_GetAppDataFolder(appData, &refused)) {
        TellUnwritableFolder(refused ? Win_Utf8ToCp932(appData.c_str()).c_str() : name, refused);
        return;
    }
    std::string folder = Win_Utf8ToCp932(appData.c_str()) + "/" + name;
    Win_CreateDirectories(folder.c_str());
    snprintf(s_logPath, sizeof(s_logPath), "%s/%s.log", folder.c_str(), name);
    FILE* file = Win_OpenFile(s_logPath, "w");
    if (!file) {
        TellUnwritableFolder(folder.c_str());
        return;
    }
    fclose(file);
    // Records are written through new files beside them: a folder that takes no new file,
    // or no data in one (a full disk), keeps nothing, even when the log could be reopened.
    const bool writable = FolderTakesABlock(folder.c_str());
    GetLocalTime(&s_startTime);
    {
        Thread::ScopedLock lock(LogLock());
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
        TellUnwritableFolder(folder.c_str());
    }
}

void Logger::Finalize()
{
    s_enabled.store(false);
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
    s_enabled.store(s_logPath[0] != '\0');
}

int Logger::GetLineNumber()
{
    return s_number;
}

}  // namespace QZL
