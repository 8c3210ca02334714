/*
 * Checks how Unix signals reach a Windows-style unhandled exception filter and what the filter's
 * answer does to the process. The cases run as death tests: a child process installs a filter,
 * causes a fault or receives a signal, and the parent compares its exit status and stderr with
 * what it expects. Filters therefore report by printing, since memory changed in the child is lost
 * to the parent. Guarded calls, a fault during handling and the fatal exit message are tested in
 * the same way.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "debughelp/ExceptionFilter.h"
#include "TestEnv.h"

namespace {

// The process that sent the signal in SentBy.
pid_t s_sender = 0;

// Writes what the filter received to stderr (the death test reads it).
long ReportingFilter(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    // For a signal sent by another process the record carries the sender's process id and user id
    // after the signal number. Both are compared, and the user id must be this process's own.
    const bool fromSender = s_sender != 0 && r->ExceptionInformation[1] == static_cast<uintptr_t>(s_sender) &&
                            r->ExceptionInformation[2] == getuid();
    fprintf(stderr, "code=%08x n=%u p0=%lx p1=%lx signal=%d%s\n", r->ExceptionCode, r->NumberParameters,
            static_cast<unsigned long>(r->ExceptionInformation[0]),
            static_cast<unsigned long>(r->ExceptionInformation[1]), Win_ExceptionSignal(r),
            fromSender ? " from its sender" : "");
    fflush(stderr);
    // This answer ends the process with 128 plus the signal number, which is the exit code the
    // tests look for.
    return EXCEPTION_EXECUTE_HANDLER;
}

// The address passes through a volatile so the compiler cannot see the bad access.
__attribute__((noinline)) void WriteTo(uintptr_t address)
{
    volatile uintptr_t at = address;
    *reinterpret_cast<volatile int*>(at) = 1;
}

__attribute__((noinline)) int ReadFrom(uintptr_t address)
{
    volatile uintptr_t at = address;
    return *reinterpret_cast<volatile int*>(at);
}

// The volatile operands keep the compiler from folding the division, so dividing by zero happens
// at run time and raises SIGFPE.
__attribute__((noinline)) int Divide(int a, int b)
{
    volatile int x = a;
    volatile int y = b;
    volatile int quotient = x / y;
    return quotient;
}

// With 4096 bytes or more per level, 1 << 30 levels would need at least 4 TiB, so the stack runs
// out first. Being volatile, the limit still looks reachable to the compiler.
volatile int s_recursionLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth >= s_recursionLimit) {
        return frame[0];
    }
    // Using frame[0] after the call keeps it from becoming a tail call, so the stack really grows.
    return Recurse(depth + 1) + frame[0];
}

void Illegal()
{
    __builtin_trap();
}

TEST(ExceptionFilterDeathTest, FaultsArriveAsExceptionRecords)
{
    struct Case {
        void (*fault)();
        int signal;
        const char* pattern;
    };
    // For access violations p0 tells a write (1) from a read (0) and p1 is the address in hex:
    // WriteTo(0x10) gives p0=1 p1=10. For a sent signal p0 is the signal number in hex, so 11
    // appears as b.
    const Case cases[] = {
        {[] { WriteTo(0x10); }, SIGSEGV, "code=c0000005 n=2 p0=1 p1=10 signal=11"},
        {[] { ReadFrom(0x20); }, SIGSEGV, "code=c0000005 n=2 p0=0 p1=20 signal=11"},
        {[] { Divide(1, 0); }, SIGFPE, "code=c0000094 .*signal=8"},
        {Illegal, SIGILL, "code=c000001d .*signal=4"},
        {[] { raise(SIGTRAP); }, SIGTRAP, "code=80000003 .*signal=5"},
        {[] { abort(); }, SIGABRT, "code=40000015 .*signal=6"},
        {[] { Recurse(0); }, SIGSEGV, "code=c00000fd .*signal=11"},
        // Sent by another process: no fault, whatever the signal; the sender is named.
        {[] { TestEnv::SendFromAnotherProcess(SIGSEGV, &s_sender); }, SIGSEGV, "code=e0000001 n=3 p0=b .*signal=11 from its sender"},
        {[] { TestEnv::SendFromAnotherProcess(SIGABRT, &s_sender); }, SIGABRT, "code=e0000001 n=3 p0=6 .*signal=6 from its sender"},
    };
    for (const Case& c : cases) {
        // The statement runs in a child process, so the filter it installs does not carry over to
        // the next case.
        EXPECT_EXIT(
            {
                SetUnhandledExceptionFilter(ReportingFilter);
                c.fault();
            },
            testing::ExitedWithCode(128 + c.signal), c.pattern)
            << c.pattern;
    }
}

// Asks to resume. After raise(SIGTRAP) that means going on behind the raise, so the test can see
// its next line printed.
long ContinueFilter(EXCEPTION_POINTERS*)
{
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Declines the exception, which leaves the signal to its default action: the process is killed by
// the signal instead of exiting with a code.
long SearchFilter(EXCEPTION_POINTERS*)
{
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(ExceptionFilterDeathTest, FilterAnswersDecideWhatFollows)
{
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ContinueFilter);
            raise(SIGTRAP);
            fprintf(stderr, "resumed\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "resumed");
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(SearchFilter);
            WriteTo(0x10);
        },
        testing::KilledBySignal(SIGSEGV), "");
    // A null filter removes the one set before it, so the signal kills the process as if no filter
    // had been installed.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportingFilter);
            SetUnhandledExceptionFilter(nullptr);
            raise(SIGABRT);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(ExceptionFilterDeathTest, GuardedCallsUnwindFromTheirFault)
{
    // The guarded fault comes back as its signal number, 11, without ending the process; had the
    // filter handled it, the exit code would be 139. The second call shows that guarding still
    // works after a fault and answers 0 when nothing goes wrong.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportingFilter);
            int flag = 0;
            int signal = Win_GuardedCall([](void*) { WriteTo(0x30); }, nullptr);
            int clean = Win_GuardedCall([](void* out) { *static_cast<int*>(out) = 7; }, &flag);
            fprintf(stderr, "guarded=%d flag=%d clean=%d\n", signal, flag, clean);
            _exit(0);
        },
        testing::ExitedWithCode(0), "guarded=11 flag=7 clean=0");
}

// Counts filter entries. It is atomic because the test has two threads faulting, and it starts at
// zero in each death test since the increments happen in child processes.
std::atomic<int> s_entries{0};

// Faults while the first exception is being handled. The process must then die from the first
// signal, SIGTRAP, and not from the SIGSEGV raised here.
long FaultingFilter(EXCEPTION_POINTERS*)
{
    ++s_entries;
    WriteTo(0x40);
    return EXCEPTION_EXECUTE_HANDLER;
}

long WaitingFilter(EXCEPTION_POINTERS*)
{
    ++s_entries;
    // Another thread faults meanwhile: it must not enter the filter.
    pthread_t other;
    pthread_create(
        &other, nullptr,
        [](void*) -> void* {
            WriteTo(0x50);
            return nullptr;
        },
        nullptr);
    // Gives the other thread time to fault. If it got into a filter, the count printed next would
    // be 2 instead of 1.
    usleep(300 * 1000);
    fprintf(stderr, "entries=%d\n", s_entries.load());
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST(ExceptionFilterDeathTest, OneExceptionIsHandledAtATime)
{
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(FaultingFilter);
            raise(SIGTRAP);
        },
        testing::KilledBySignal(SIGTRAP), "second fault");
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(WaitingFilter);
            WriteTo(0x10);
        },
        testing::ExitedWithCode(128 + SIGSEGV), "entries=1");
}

// Takes the place of the message box: it prints the text for the death test to read and answers at
// once, so nothing waits for a user.
int AnswerBox(const char* text, const char*, unsigned)
{
    fprintf(stderr, "box:%s\n", text);
    return IDOK;
}

TEST(ExceptionFilterDeathTest, FatalAppExitShowsItsTextAndEnds)
{
    EXPECT_EXIT(
        {
            Win_SetMessageBoxHook(AnswerBox);
            FatalAppExitA(0, "closing words");
        },
        testing::ExitedWithCode(FATAL_APP_EXIT_CODE), "box:closing words");
}

}  // namespace
