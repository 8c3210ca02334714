// Unhandled-exception stand-in: processor faults and traps (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGABRT) are caught by signal handlers that run on an alternate stack and are
// handed to the program's filter as exception records with the Windows codes, as the
// Windows unhandled-exception filter receives them.
//
// One exception is handled at a time: while the filter runs for one thread, a fault in
// another thread parks that thread until the process ends, and a fault of the handling
// thread itself ends the process at once by the first fault's signal (or unwinds a guarded
// call, Win_GuardedCall), so a broken report never starts a second one. Nothing else ends the
// process meanwhile (Win_ClaimProcessEnd, Win_HoldExitsDuringFault).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ucontext.h>

#include "win/WinKernel.h"

enum : DWORD {
    EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u,
    EXCEPTION_BREAKPOINT = 0x80000003u,
    EXCEPTION_SINGLE_STEP = 0x80000004u,
    EXCEPTION_ACCESS_VIOLATION = 0xC0000005u,
    EXCEPTION_IN_PAGE_ERROR = 0xC0000006u,
    EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du,
    EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u,
    EXCEPTION_INVALID_DISPOSITION = 0xC0000026u,
    EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
    EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du,
    EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
    EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu,
    EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
    EXCEPTION_FLT_OVERFLOW = 0xC0000091u,
    EXCEPTION_FLT_STACK_CHECK = 0xC0000092u,
    EXCEPTION_FLT_UNDERFLOW = 0xC0000093u,
    EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u,
    EXCEPTION_INT_OVERFLOW = 0xC0000095u,
    EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u,
    EXCEPTION_STACK_OVERFLOW = 0xC00000FDu,
    // abort(): the run time's fatal exit.
    STATUS_FATAL_APP_EXIT = 0x40000015u,
    // A signal a process sent (kill, sigqueue): no fault. Parameter 0 is the signal, 1 the
    // sender's process id, 2 its user id. The program's own raise of SIGTRAP and SIGABRT
    // (DebugBreak, abort) stays a breakpoint and a fatal exit.
    EXCEPTION_SIGNAL_SENT = 0xE0000001u,
};

// Filter answers.
enum : long {
    EXCEPTION_CONTINUE_EXECUTION = -1,  // resume at the faulting point
    EXCEPTION_CONTINUE_SEARCH = 0,      // the default action of the signal (the process dies)
    EXCEPTION_EXECUTE_HANDLER = 1,      // end the process (exit status 128 + signal)
};

enum { EXCEPTION_MAXIMUM_PARAMETERS = 15 };

// For an access violation (and an in-page error): parameter 0 is 0 for a read, 1 for a
// write, 8 for an instruction fetch; parameter 1 is the address.
struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    uintptr_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The machine state at the fault: the signal's user context.
typedef ucontext_t CONTEXT;

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

typedef long (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* exception);

// Installs the filter (null: faults take their default action) and the signal handlers,
// and gives the calling thread its alternate stack. Returns the previous filter.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Gives the calling thread an alternate signal stack large enough for the whole report
// (a thread without one reports on its own stack, which fails only for a stack overflow), and
// notes where its own stack lies, so that a fault there is told as a stack overflow.
// Idempotent; threads that may crash call it once when they start.
bool Win_InstallAltStack();

// Once a fault is being handled, nothing else ends the process: its report ends it, by the fault's
// signal. A thread that is about to end the process for a reason of its own (a start whose display
// went silent, a damaged data file) claims the end first: false when a fault is being handled, and
// the caller then leaves the end to the report and stands down; true, and a fault of another thread
// from then on waits until the process ends. Async-signal-safe.
bool Win_ClaimProcessEnd();
// Whether a thread handles a fault now (or has claimed the process's end).
bool Win_FaultBeingHandled();
// `exit` on one thread while another handles a fault waits until the report ends the process: the
// filter's first installation sets this up, and a program calls it again once its start is done (an
// exit's handlers run in the reverse order of their setting up, so that later ones still run after
// this point).
void Win_HoldExitsDuringFault();
// What the calling thread is doing where a fault is likely and can be told apart (SDL's video start):
// a text (UTF-8, the caller's) that the fault's report names; null when nothing in particular. Kept
// per process: the text names the thread that set it.
void Win_SetFaultActivity(const char* text);
// The activity noted by the thread `thread` (a kernel thread id), or null. Async-signal-safe.
const char* Win_GetFaultActivity(pid_t thread);

// The signal an exception record was made from (0 when the record was not).
int Win_ExceptionSignal(const EXCEPTION_RECORD* record);

// Runs fn(argument); when a fault or trap of the calling thread interrupts it, unwinds
// back here instead and answers the signal number. 0 when fn ran to its end. Lets a report
// step that breaks be skipped without ending the report.
int Win_GuardedCall(void (*fn)(void* argument), void* argument);

// Captures the calling thread's context at the point of the call (a macro: the context
// must be the caller's own, not that of a helper function).
#define RtlCaptureContext(context) getcontext(context)

// The exit status of FatalAppExitA.
enum { FATAL_APP_EXIT_CODE = 3 };

// Shows the text in a message box captioned "Fatal Application Exit", then ends the
// process at once (no static destructors) with FATAL_APP_EXIT_CODE.
[[noreturn]] void FatalAppExitA(unsigned action, const char* text);
