// The log file and assertions.
#pragma once

#include "Core/QZLMemory.h"
#include "win/WinKernel.h"

namespace QZL {

class Logger {
public:
    static void Initialize(const char* title, const char* name);
    static void Finalize();
    static bool IsEnabled();

    static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void SetSource(const char* file, unsigned line);

    static const SYSTEMTIME& GetStartTime();
    static const char* GetLogPath();

    // Continues a log that another process of the program opened (the crash report's process):
    // lines are appended to `path`, numbered on from `lineNumber`, and nothing is cleared. An
    // empty path leaves the log off.
    static void Resume(const char* path, const SYSTEMTIME& startTime, int lineNumber);
    // The number the next numbered line gets.
    static int GetLineNumber();
};

// Assertion failure: the place and the expression into the log, then the fatal path.
void AssertReport(const char* expression, const char* file, unsigned line, const char* function);
void AssertReportMsg(const char* expression, const char* file, unsigned line, const char* function,
                     const char* format, ...) __attribute__((format(printf, 5, 6)));

// Formats into a string of the debug area.
stl::dbg::string FormatDebugString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test seam for the fatal path: called first by every failed assertion. Returning true
// lets the program go on after the report; false (or no hook) ends it.
typedef bool (*AssertHook)(const char* expression, const char* file, unsigned line);
void SetAssertHook(AssertHook hook);

}  // namespace QZL

#define QZL_ASSERT(expr)                                                         \
    do {                                                                         \
        if (!(expr)) {                                                           \
            ::QZL::AssertReport(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
        }                                                                        \
    } while (0)

#define QZL_ASSERT_MSG(expr, ...)                                                             \
    do {                                                                                      \
        if (!(expr)) {                                                                        \
            ::QZL::AssertReportMsg(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
        }                                                                                     \
    } while (0)

// Reports that also record their source place.
#define QZL_LOG(...)                                   \
    do {                                               \
        ::QZL::Logger::Log(__VA_ARGS__);               \
        ::QZL::Logger::SetSource(__FILE__, __LINE__);  \
    } while (0)
#define QZL_WARNING(...)                               \
    do {                                               \
        ::QZL::Logger::Warning(__VA_ARGS__);           \
        ::QZL::Logger::SetSource(__FILE__, __LINE__);  \
    } while (0)
#define QZL_ERROR(...)                                 \
    do {                                               \
        ::QZL::Logger::Error(__VA_ARGS__);             \
        ::QZL::Logger::SetSource(__FILE__, __LINE__);  \
    } while (0)
