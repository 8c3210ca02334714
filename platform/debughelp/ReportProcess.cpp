#include "ReportProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "win/WinKernel.h"
#include "win/WinProcess.h"

extern char** environ;

// The program's static initialisers, as the linker lays them out for the executable.
extern "C" {
extern void (*__init_array_start[])(int, char**, char**) __attribute__((weak, visibility("hidden")));
extern void (*__init_array_end[])(int, char**, char**) __attribute__((weak, visibility("hidden")));
}

namespace {

// Where the report process finds its record and says it is alive.
const int kRecordFd = 3;
const int kAliveFd = 4;
// What it says on the pipe.
const char kAlive = 'a';
const char kTold = 't';

// ---- Prepared before any fault.

bool s_prepared = false;
char s_mode[64];
char s_parent[24];
const char* s_words[20];
// The variables, one after another. execve takes no single one of 128 KiB or more, and all of
// them together within a quarter of the stack's limit (2 MiB under the usual 8 MiB).
char s_environment[512 * 1024];
const size_t kLongestVariable = 128 * 1024 - 1;
char* s_variables[4096];
char s_leftOut[512];  // the names of the variables left out
int s_record = -1;             // memory file of the record
int s_alive[2] = {-1, -1};     // the report process says it is alive on [1]
alignas(64) char s_childStack[64 * 1024];
long s_openMax = 1024;

// What the report needs to reach the user's display, files, language and programs: these go first,
// so that a large variable elsewhere never takes their place.
bool Matters(const char* variable)
{
    static const char* const kNames[] = {"PATH=", "HOME=", "USER=", "LOGNAME=", "SHELL=", "DISPLAY=",
                                         "WAYLAND_DISPLAY=", "XAUTHORITY=", "DBUS_SESSION_BUS_ADDRESS=", "TMPDIR=",
                                         "LANG=", "LANGUAGE=", "LD_LIBRARY_PATH=", "LD_PRELOAD="};
    static const char* const kPrefixes[] = {"XDG_", "LC_", "SDL_", "LIBDECOR_", "ASAN_", "UBSAN_", "LSAN_", "TSAN_"};
    for (const char* name : kNames) {
        if (strncmp(variable, name, strlen(name)) == 0) {
            return true;
        }
    }
    for (const char* prefix : kPrefixes) {
        if (strncmp(variable, prefix, strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

// Copies the environment for the report: those that matter first, then the others while they fit;
// a variable that does not fit is left out (and named), the others still go.
void CopyEnvironment()
{
    size_t used = 0;
    size_t count = 0;
    const size_t most = sizeof(s_variables) / sizeof(s_variables[0]) - 1;
    std::string leftOut;
    int leftOutCount = 0;
    for (bool mattering : {true, false}) {
        for (char** variable = environ; variable && *variable; ++variable) {
            if (Matters(*variable) != mattering) {
                continue;
            }
            const size_t length = strlen(*variable) + 1;
            if (length - 1 > kLongestVariable || used + length > sizeof(s_environment) || count >= most) {
                const char* equals = strchr(*variable, '=');
                leftOut += (leftOut.empty() ? "" : ", ") +
                           std::string(*variable, equals ? static_cast<size_t>(equals - *variable) : strlen(*variable));
                ++leftOutCount;
                continue;
            }
            memcpy(s_environment + used, *variable, length);
            s_variables[count++] = s_environment + used;
            used += length;
        }
    }
    s_variables[count] = nullptr;
    if (leftOut.size() >= sizeof(s_leftOut)) {
        leftOut = std::to_string(leftOutCount) + " variables: " + leftOut;
        leftOut.resize(sizeof(s_leftOut) - 4);
        leftOut += "...";
    }
    snprintf(s_leftOut, sizeof(s_leftOut), "%s", leftOut.c_str());
}

// ---- In the started process until its exec: it shares the handler's memory (CLONE_VM), so it
// makes system calls only.
__attribute__((no_sanitize_address)) int StartChild(void*)
{
    const int record = fcntl(s_record, F_DUPFD, 10);
    const int alive = fcntl(s_alive[1], F_DUPFD, 10);
    if (record < 0 || alive < 0 || dup2(record, kRecordFd) < 0 || dup2(alive, kAliveFd) < 0) {
        _exit(127);
    }
    // None of the program's descriptors (its display connection, its files) goes along.
    if (close_range(kAliveFd + 1, ~0u, 0) != 0) {
        for (long fd = kAliveFd + 1; fd < s_openMax; ++fd) {
            close(static_cast<int>(fd));
        }
    }
    execve("/proc/self/exe", const_cast<char* const*>(s_words), s_variables);
    _exit(127);
}

// Waits for a process that is ending; killed when it takes longer than `ms`.
int Reap(pid_t process, int ms)
{
    int status = 0;
    const int64_t end = Win_MonotonicMs() + ms;
    for (;;) {
        const pid_t done = waitpid(process, &status, WNOHANG);
        if (done == process || (done < 0 && errno != EINTR)) {
            return done == process ? status : 0;
        }
        if (done == 0 && Win_MonotonicMs() >= end) {
            kill(process, SIGKILL);
            while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        Sleep(20);
    }
}

void Say(char word)
{
    const ssize_t n = write(kAliveFd, &word, 1);
    (void)n;
}

// ---- The steps.

// The display was silent when last asked: a player's step waits for its answer first.
bool s_displaySilent = false;
const int kAskEveryMs = 2000;

bool DisplayAnswers(const Win_DisplayAddress& display)
{
    const Win_DisplayAnswer answer = Win_AskDisplay(display, kAskEveryMs);
    return answer == WIN_DISPLAY_ANSWERED || answer == WIN_DISPLAY_NO_SCREEN;
}

}  // namespace

bool DbgHelp_PrepareReportProcess(const char* mode)
{
    CopyEnvironment();
    if (s_prepared) {
        return true;
    }
    // The running file itself (a rebuilt program's old one too); through the loader that started it.
    snprintf(s_mode, sizeof(s_mode), "%s", mode);
    snprintf(s_parent, sizeof(s_parent), "%ld", static_cast<long>(getpid()));
    const int most = static_cast<int>(sizeof(s_words) / sizeof(s_words[0])) - 3;
    const int first = Win_HelperWords(s_words, most);
    s_words[first] = s_mode;
    s_words[first + 1] = s_parent;
    s_words[first + 2] = nullptr;
    const long openMax = sysconf(_SC_OPEN_MAX);
    s_openMax = openMax > 0 && openMax < (1 << 20) ? openMax : 1 << 20;
    s_record = memfd_create("crash-record", MFD_CLOEXEC);
    if (s_record < 0) {
        return false;
    }
    if (pipe2(s_alive, O_CLOEXEC) != 0) {
        close(s_record);
        s_record = -1;
        return false;
    }
    s_prepared = true;
    return true;
}

const char* DbgHelp_ReportEnvironmentLeftOut()
{
    return s_leftOut;
}

pid_t DbgHelp_StartReportProcess(const void* record, size_t size)
{
    if (!s_prepared || s_alive[1] < 0 || pwrite(s_record, record, size, 0) != static_cast<ssize_t>(size)) {
        return -1;
    }
    sigset_t all, kept;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &kept);
    const pid_t child = clone(StartChild, s_childStack + sizeof(s_childStack), CLONE_VM | CLONE_VFORK | SIGCHLD,
                              nullptr);
    sigprocmask(SIG_SETMASK, &kept, nullptr);
    // Only the report process keeps the pipe open: its end is the report's end.
    close(s_alive[1]);
    s_alive[1] = -1;
    return child;
}

DbgHelp_ReportEnd DbgHelp_WaitReportProcess(pid_t process, int silenceMs, bool* told, int* status)
{
    *told = false;
    for (;;) {
        pollfd p = {s_alive[0], POLLIN, 0};
        const int ready = poll(&p, 1, silenceMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            kill(process, SIGKILL);
            *status = Reap(process, 0);
            return DBGHELP_REPORT_SILENT;
        }
        char words[64];
        const ssize_t got = ready > 0 ? read(s_alive[0], words, sizeof(words)) : 0;
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        *told = *told || memchr(words, kTold, static_cast<size_t>(got)) != nullptr;
    }
    *status = Reap(process, 5000);
    return DBGHELP_REPORT_ENDED;
}

bool DbgHelp_RunLaterInitialisers(void (*self)(int, char**, char**), int argc, char** argv, char** envp)
{
    if (!__init_array_start || !__init_array_end) {
        return false;
    }
    auto* at = __init_array_start;
    while (at < __init_array_end && *at != self) {
        ++at;
    }
    if (at == __init_array_end) {
        return false;
    }
    for (++at; at < __init_array_end; ++at) {
        (*at)(argc, argv, envp);
    }
    return true;
}

bool DbgHelp_ReadReportRecord(void* record, size_t size)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Programs the report starts (a browser) must not keep the handler waiting.
    fcntl(kRecordFd, F_SETFD, FD_CLOEXEC);
    fcntl(kAliveFd, F_SETFD, FD_CLOEXEC);
    fcntl(kAliveFd, F_SETFL, O_NONBLOCK);
    const bool read = pread(kRecordFd, record, size, 0) == static_cast<ssize_t>(size);
    close(kRecordFd);
    return read;
}

void DbgHelp_SayAlive()
{
    Say(kAlive);
}

void DbgHelp_SayTold()
{
    Say(kTold);
}

DbgHelp_StepEnd DbgHelp_RunStep(const DbgHelp_Step& step, const Win_DisplayAddress* display, int silenceMs,
                                void* result, size_t size, size_t* got)
{
    *got = 0;
    const bool watched = step.player && display;
    if (watched && s_displaySilent) {
        if (!DisplayAnswers(*display)) {
            return DBGHELP_STEP_NO_DISPLAY;
        }
        s_displaySilent = false;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return DBGHELP_STEP_BROKE;
    }
    const pid_t self = getpid();
    const pid_t worker = fork();
    if (worker == 0) {
        close(out[0]);
        close(kAliveFd);
        if (!Win_EndsWithParent(self)) {
            _exit(1);
        }
        step.run(step.argument, out[1]);
        _exit(0);
    }
    close(out[1]);
    if (worker < 0) {
        close(out[0]);
        return DBGHELP_STEP_BROKE;
    }
    const int64_t start = Win_MonotonicMs();
    int64_t answered = start;
    int64_t nextAsk = start + kAskEveryMs;
    int reading = out[0];
    bool reaped = false;
    int status = 0;
    for (;;) {
        DbgHelp_SayAlive();
        reaped = reaped || waitpid(worker, &status, WNOHANG) == worker;
        if (reading >= 0) {
            pollfd p = {reading, POLLIN, 0};
            if (poll(&p, 1, reaped ? 0 : 250) > 0) {
                char spill[256];
                const bool room = *got < size;
                const ssize_t n = read(reading, room ? static_cast<char*>(result) + *got : spill,
                                       room ? size - *got : sizeof(spill));
                if (n > 0) {
                    *got += room ? static_cast<size_t>(n) : 0;
                    continue;
                }
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                close(reading);
                reading = -1;
            } else if (reaped) {
                close(reading);
                reading = -1;
            }
        } else if (!reaped) {
            Sleep(250);
        }
        if (reaped && reading < 0) {
            // Only a worker that ran to its own end did the step (a sanitizer ends one that
            // faulted with a status of its own, not by the signal).
            return WIFEXITED(status) && WEXITSTATUS(status) == step.doneStatus ? DBGHELP_STEP_DONE
                                                                                : DBGHELP_STEP_BROKE;
        }
        DbgHelp_StepEnd end = DBGHELP_STEP_DONE;
        if (watched) {
            if (Win_MonotonicMs() >= nextAsk) {
                if (DisplayAnswers(*display)) {
                    answered = Win_MonotonicMs();
                }
                nextAsk = Win_MonotonicMs() + kAskEveryMs;
            }
            if (Win_MonotonicMs() - answered > silenceMs) {
                s_displaySilent = true;
                end = DBGHELP_STEP_NO_DISPLAY;
            }
        } else if (Win_MonotonicMs() - start > step.limitMs) {
            end = DBGHELP_STEP_OVERDUE;
        }
        if (end != DBGHELP_STEP_DONE) {
            if (!reaped) {
                kill(worker, SIGKILL);
                while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
                }
            }
            if (reading >= 0) {
                close(reading);
            }
            return end;
        }
    }
}
