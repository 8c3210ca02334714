// Helpers for tests that read what the log received.
#pragma once

#include <cstdio>
#include <string>

#include "Debug/QZLLogger.h"
#include "win/WinKernel.h"

namespace TestLog {

// An assertion seam for death tests: the failed assertion's text on standard error (in UTF-8),
// then the fatal path goes on as without a seam, so the death's output names its cause.
inline bool PrintAssert(const char* expression, const char*, unsigned)
{
    fprintf(stderr, "%s\n", Win_Cp932ToUtf8(expression).c_str());
    return false;
}

// Runs a statement that must end the program by a failed assertion with the given text.
#define EXPECT_FATAL_ASSERT(statement, text)                  \
    EXPECT_DEATH(                                             \
        {                                                     \
            QZL::SetAssertHook(TestLog::PrintAssert);         \
            statement;                                        \
        },                                                    \
        Win_Cp932ToUtf8(text))

// Opens the log in the test user folder once per test program.
inline void Open()
{
    if (!QZL::Logger::IsEnabled()) {
        QZL::Logger::Initialize("Test", "LumivaleRe");
    }
}

// The whole log file, converted back to the program's CP932 texts.
inline std::string Read()
{
    std::string out;
    FILE* file = Win_OpenFile(QZL::Logger::GetLogPath(), "rb");
    if (!file) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        out.append(buffer, n);
    }
    fclose(file);
    return Win_Utf8ToCp932(out.c_str());
}

// What the log received since a mark taken with Mark().
inline size_t Mark()
{
    return Read().size();
}
inline std::string Since(size_t mark)
{
    std::string all = Read();
    return mark < all.size() ? all.substr(mark) : std::string();
}

}  // namespace TestLog
