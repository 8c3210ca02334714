#include "ExceptionFilter.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAltStackSize = 4u * 1024u * 1024u;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> s_filter{nullptr};
std::atomic<bool> s_installed{false};
// Thread id of the thread whose exception the filter is handling, or that claimed the process's
// end (0: none).
std::atomic<pid_t> s_handlingThread{0};
// The process's end was claimed by s_handlingThread for a reason of its own (no fault).
std::atomic<bool> s_endClaimed{false};

// What a thread noted it is doing (Win_SetFaultActivity).
std::atomic<pid_t> s_activityThread{0};
std::atomic<const char*> s_activity{nullptr};

struct Exception {
    EXCEPTION_RECORD record;
    EXCEPTION_POINTERS pointers;
    CONTEXT context;
    int signal;
};
Exception s_exception;

thread_local bool t_altStack = false;
thread_local sigjmp_buf* t_guard = nullptr;

pid_t ThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void WriteRaw(const char* text)
{
    if (write(STDERR_FILENO, text, strlen(text)) < 0) {
    }
}

// The calling thread's stack: its lowest address and the guard's size below it, read when the
// thread takes its alternate stack (reading them in the handler would take the heap: for the
// main thread glibc reads its memory map through stdio). 0: not known.
thread_local uintptr_t t_stackLow = 0;
thread_local size_t t_stackGuard = 0;

void NoteStack()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return;
    }
    void* base = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    t_stackLow = reinterpret_cast<uintptr_t>(base);
    t_stackGuard = guard;
}

bool IsStackOverflow(uintptr_t address, uintptr_t sp)
{
    const uintptr_t low = t_stackLow;
    if (low == 0) {
        return false;
    }
    // A fault just below the stack's lowest page, by a stack pointer that reached it.
    const uintptr_t reach = t_stackGuard + 64 * 1024;
    return address < low + 4096 && address + reach >= low && sp < low + 64 * 1024;
}

void FillRecord(Exception& e, int signal, const siginfo_t* info, const ucontext_t* uc)
{
    memset(&e.record, 0, sizeof(e.record));
    memcpy(&e.context, uc, sizeof(e.context));
    e.signal = signal;
    EXCEPTION_RECORD& r = e.record;
#if defined(__x86_64__)
    r.ExceptionAddress = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
    const uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    const unsigned long error = static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_ERR]);
#else
    r.ExceptionAddress = nullptr;
    const uintptr_t sp = 0;
    const unsigned long error = 0;
#endif
    e.pointers.ExceptionRecord = &e.record;
    e.pointers.ContextRecord = &e.context;
    // A sent signal (si_code <= 0) has no fault address: si_addr shares its place with the
    // sender's process and user ids.
    const bool ownBreak = info->si_pid == getpid() && (signal == SIGTRAP || signal == SIGABRT);
    if (info->si_code <= 0 && !ownBreak) {
        r.ExceptionCode = EXCEPTION_SIGNAL_SENT;
        r.NumberParameters = 3;
        r.ExceptionInformation[0] = static_cast<uintptr_t>(signal);
        r.ExceptionInformation[1] = static_cast<uintptr_t>(info->si_pid);
        r.ExceptionInformation[2] = static_cast<uintptr_t>(info->si_uid);
        return;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Page-fault error code: bit 1 write, bit 4 instruction fetch.
    const uintptr_t access = (error & 0x10) ? 8 : ((error & 0x2) ? 1 : 0);
    switch (signal) {
    case SIGSEGV:
        r.ExceptionCode = IsStackOverflow(address, sp) ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
        r.NumberParameters = 2;
        r.ExceptionInformation[0] = access;
        r.ExceptionInformation[1] = address;
        break;
    case SIGBUS:
        if (info->si_code == BUS_ADRALN) {
            r.ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
        } else {
            // A mapped file that no longer backs the page, as an unreadable paged-in view.
            r.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
            r.NumberParameters = 3;
            r.ExceptionInformation[0] = access;
            r.ExceptionInformation[1] = address;
            r.ExceptionInformation[2] = 0xC000009Cu;  // device data error
        }
        break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV:
            r.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
            break;
        case FPE_INTOVF:
            r.ExceptionCode = EXCEPTION_INT_OVERFLOW;
            break;
        case FPE_FLTDIV:
            r.ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO;
            break;
        case FPE_FLTOVF:
            r.ExceptionCode = EXCEPTION_FLT_OVERFLOW;
            break;
        case FPE_FLTUND:
            r.ExceptionCode = EXCEPTION_FLT_UNDERFLOW;
            break;
        case FPE_FLTRES:
            r.ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT;
            break;
        case FPE_FLTSUB:
            r.ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
            break;
        default:
            r.ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION;
            break;
        }
        break;
    case SIGILL:
        r.ExceptionCode = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                                        : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGTRAP:
        r.ExceptionCode = info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
        break;
    default:
        r.ExceptionCode = STATUS_FATAL_APP_EXIT;
        break;
    }
}

void Handler(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const pid_t self = ThreadId();
    if (t_guard) {
        // A guarded step broke: unwind to its guard.
        sigjmp_buf* guard = t_guard;
        t_guard = nullptr;
        siglongjmp(*guard, signal);
    }
    if (s_handlingThread.load() == self) {
        // The process ends by the first fault's signal, as it would after the report; a thread that
        // was ending the process for a reason of its own ends it by this fault.
        if (!s_endClaimed.load()) {
            WriteRaw("fatal: a second fault while handling an exception; ending the process\n");
        }
        Win_EndBySignal(s_exception.signal ? s_exception.signal : signal);
    }
    pid_t expected = 0;
    if (!s_handlingThread.compare_exchange_strong(expected, self)) {
        // Another thread's exception is being handled: wait here until the process ends.
        for (;;) {
            pause();
        }
    }
    LPTOP_LEVEL_EXCEPTION_FILTER filter = s_filter.load();
    if (!filter) {
        s_handlingThread.store(0);
        Win_EndBySignal(signal);
    }
    FillRecord(s_exception, signal, info, static_cast<const ucontext_t*>(context));
    long answer = filter(&s_exception.pointers);
    if (answer == EXCEPTION_CONTINUE_EXECUTION) {
        memcpy(context, &s_exception.context, sizeof(s_exception.context));
        s_handlingThread.store(0);
        errno = savedErrno;
        return;
    }
    if (answer == EXCEPTION_EXECUTE_HANDLER) {
        _exit(128 + signal);
    }
    Win_EndBySignal(signal);
}

// An exit's handler: while another thread handles a fault, the exit waits for the end the report
// makes.
void HoldExit()
{
    const pid_t handling = s_handlingThread.load();
    if (handling != 0 && handling != ThreadId()) {
        for (;;) {
            pause();
        }
    }
}

}  // namespace

bool Win_ClaimProcessEnd()
{
    const pid_t self = ThreadId();
    pid_t expected = 0;
    if (s_handlingThread.compare_exchange_strong(expected, self)) {
        s_endClaimed.store(true);
        return true;
    }
    return expected == self && s_endClaimed.load();
}

bool Win_FaultBeingHandled()
{
    return s_handlingThread.load() != 0;
}

void Win_HoldExitsDuringFault()
{
    atexit(HoldExit);
}

void Win_SetFaultActivity(const char* text)
{
    s_activity.store(nullptr);
    s_activityThread.store(text ? ThreadId() : 0);
    s_activity.store(text);
}

const char* Win_GetFaultActivity(pid_t thread)
{
    const char* text = s_activity.load();
    return text && thread != 0 && s_activityThread.load() == thread ? text : nullptr;
}

bool Win_InstallAltStack()
{
    if (t_altStack) {
        return true;
    }
    void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (stack == MAP_FAILED) {
        return false;
    }
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(stack, kAltStackSize);
        return false;
    }
    t_altStack = true;
    NoteStack();
    return true;
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    LPTOP_LEVEL_EXCEPTION_FILTER previous = s_filter.exchange(filter);
    Win_InstallAltStack();
    bool expected = false;
    if (s_installed.compare_exchange_strong(expected, true)) {
        Win_HoldExitsDuringFault();
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = Handler;
        // Deferring nothing lets a fault inside the report reach the handler again (which
        // then ends the process or unwinds a guarded step) instead of killing silently.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals) {
            sigaction(signal, &action, nullptr);
        }
    }
    return previous;
}

int Win_ExceptionSignal(const EXCEPTION_RECORD* record)
{
    return record == &s_exception.record ? s_exception.signal : 0;
}

int Win_GuardedCall(void (*fn)(void* argument), void* argument)
{
    sigjmp_buf guard;
    sigjmp_buf* outer = t_guard;
    int signal = sigsetjmp(guard, 1);
    if (signal == 0) {
        t_guard = &guard;
        fn(argument);
    }
    t_guard = outer;
    return signal;
}

void FatalAppExitA(unsigned, const char* text)
{
    MessageBoxA(nullptr, text ? text : "", "Fatal Application Exit", MB_OK | MB_ICONERROR | MB_TOPMOST);
    _exit(FATAL_APP_EXIT_CODE);
}
