// The crash report's own process: the program's file started afresh by the fatal-signal handler,
// which waits for it, and the bounded steps that process runs.
//
// A fault can come while its thread holds a lock of the X library, the GL driver or the heap, so
// the handler touches none of them: everything the start needs is made beforehand into fixed
// buffers (DbgHelp_PrepareReportProcess: the program's file, its words, a copy of the
// environment, a memory file for the record the handler sends, the pipe on which the process says
// it is alive). The handler writes the record, starts the process (clone and execve, nothing else
// runs in between) and waits for it: system calls on memory of its own only.
//
// The process has one thread and a connection of its own to the display. Each step that may
// wait runs in a process forked from it (DbgHelp_RunStep), ended when it overruns its limit: a
// step that waits for the player waits while the display answers, and is given up once the
// display has been silent for a while. Every process of the report ends with the one that
// started it, so nothing outlives the program.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "win/WinDisplayProbe.h"

// ---- In the program, before any fault.

// Prepares the start of a report process whose first word is `mode` and whose second is this
// process's id. False when something could not be made (no report process can start then).
// Called again, it takes a fresh copy of the environment: the variables the report needs to reach
// the display, the user's files and programs first, then the others as far as they fit.
bool DbgHelp_PrepareReportProcess(const char* mode);
// The names of the variables that copy left out (too large to pass on), separated by ", "; ""
// none.
const char* DbgHelp_ReportEnvironmentLeftOut();

// ---- In the handler: async-signal-safe.

// Starts the report process with `size` bytes of `record` to read; its id, -1 when it could not
// start. Signals are blocked meanwhile; the process unblocks them itself.
pid_t DbgHelp_StartReportProcess(const void* record, size_t size);

enum DbgHelp_ReportEnd {
    DBGHELP_REPORT_ENDED,   // it ended by itself (`status` says how)
    DBGHELP_REPORT_SILENT,  // it said nothing for the time given and was killed
};
// Waits for the report process while it says it is alive at least every `silenceMs`. `told`:
// whether it said it told the user where the report is.
DbgHelp_ReportEnd DbgHelp_WaitReportProcess(pid_t process, int silenceMs, bool* told, int* status);

// ---- In the report process.

// Runs the program's static initialisers that come after `self` (the constructor that found the
// report's mode, which runs before them): the report uses the whole program. False when `self`
// is not among them.
bool DbgHelp_RunLaterInitialisers(void (*self)(int, char**, char**), int argc, char** argv, char** envp);
// Reads the record the handler sent (exactly `size` bytes), unblocks the signals and keeps the
// report's descriptors from the programs it starts. False when no whole record came.
bool DbgHelp_ReadReportRecord(void* record, size_t size);
// Tells the waiting handler that the report goes on, and that it told the user where the report is.
void DbgHelp_SayAlive();
void DbgHelp_SayTold();

enum DbgHelp_StepEnd {
    DBGHELP_STEP_DONE,        // it ran to its end
    DBGHELP_STEP_BROKE,       // its process did not run to its end (a signal, an exit), or could not start
    DBGHELP_STEP_OVERDUE,     // it did not end within its limit and was ended
    DBGHELP_STEP_NO_DISPLAY,  // it waited for the player while the display did not answer, and was ended
};

struct DbgHelp_Step {
    // In a process of its own: does the step and writes its result to `out`.
    void (*run)(void* argument, int out);
    void* argument;
    // Waits for the player: it runs while the display answers. Otherwise it runs `limitMs` at
    // most; so does a player's step where the display cannot be asked (null `display`).
    bool player;
    int limitMs;
    // The exit status its process ends with when it did its job (a step that ends its process
    // itself, as the closing box does, has one of its own); any other end is a break.
    int doneStatus;
};

// Runs the step and reads its result into `result` (at most `size` bytes; `*got` the count).
// `display` is asked every two seconds during a player's step; silent for `silenceMs`, the step is
// ended, and later player's steps start only once it answers again.
DbgHelp_StepEnd DbgHelp_RunStep(const DbgHelp_Step& step, const Win_DisplayAddress* display, int silenceMs,
                                void* result, size_t size, size_t* got);
