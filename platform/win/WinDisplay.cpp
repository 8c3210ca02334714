// The start of a program that shows a window: the display it opens on, asked before SDL is, the
// start's one deadline, and the termination signals, which are the program's own.
#include "WinUser.h"

#include "WinKernel.h"
#include "WinProcess.h"

#include <SDL.h>

#include <xcb/xcb.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// libwayland's client library, loaded once and kept (SDL's own loads of it share it): its log,
// and the calls that ask a Wayland display.
struct wl_display;
struct WaylandClient {
    wl_display* (*connect)(const char*) = nullptr;
    int (*roundtrip)(wl_display*) = nullptr;
    void (*setLog)(void (*)(const char*, va_list)) = nullptr;
};

const WaylandClient& Wayland()
{
    static const WaylandClient client = [] {
        WaylandClient loaded;
        if (void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL)) {
            loaded.connect = reinterpret_cast<wl_display* (*)(const char*)>(dlsym(library, "wl_display_connect"));
            loaded.roundtrip = reinterpret_cast<int (*)(wl_display*)>(dlsym(library, "wl_display_roundtrip"));
            loaded.setLog = reinterpret_cast<void (*)(void (*)(const char*, va_list))>(
                dlsym(library, "wl_log_set_handler_client"));
        }
        return loaded;
    }();
    return client;
}

// SDL looks for a Wayland display before it gives up on it, and without one libwayland writes
// its own complaint to standard error at each look ("XDG_RUNTIME_DIR is invalid or not set"),
// ahead of the line that tells the user what is wrong. Its log is kept quiet while SDL chooses a
// driver by itself, and written as libwayland writes it otherwise.
std::atomic<bool> s_waylandQuiet{false};

void WaylandLog(const char* format, va_list arguments)
{
    if (!s_waylandQuiet.load()) {
        vfprintf(stderr, format, arguments);
    }
}

void QuietWayland(bool quiet)
{
    static const bool handled = [] {
        if (Wayland().setLog) {
            Wayland().setLog(WaylandLog);
        }
        return true;
    }();
    (void)handled;
    s_waylandQuiet.store(quiet);
}

// Drivers whose windows nobody sees: SDL falls back to them when no display opens. Names are
// matched without regard to case, as SDL matches them.
bool Unseen(const char* driver)
{
    return !driver || strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0 ||
           strcasecmp(driver, "evdev") == 0;
}

// The displays SDL's drivers show their windows on.
enum DisplayKind { kX11, kWayland };

const char* VariableOf(DisplayKind kind)
{
    return kind == kX11 ? "DISPLAY" : "WAYLAND_DISPLAY";
}

const char* DriverOf(DisplayKind kind)
{
    return kind == kX11 ? "x11" : "wayland";
}

// The display as its variable names it ("DISPLAY=\":0\""); empty when the variable is not set.
std::string Named(DisplayKind kind)
{
    const char* value = getenv(VariableOf(kind));
    return value && *value ? std::string(VariableOf(kind)) + "=\"" + value + "\"" : std::string();
}

// The display a start waits on, for the user: as its variable names it, else as libwayland
// finds it without one.
std::string Said(DisplayKind kind)
{
    const std::string named = Named(kind);
    return !named.empty() ? named : kind == kX11 ? "the X display" : "the Wayland display \"wayland-0\"";
}

// The displays SDL asks for as it starts its video, in its order, and whether it may go on to a
// driver that needs none of them. SDL_VIDEODRIVER is a comma-separated list of drivers, their
// names matched without regard to case, tried in turn until one starts (offscreen and dummy
// always do); without it SDL tries X11, then Wayland, then the others (the console's, then
// drivers nobody sees).
struct DriversAsked {
    std::vector<DisplayKind> displays;
    bool others = false;  // a driver that needs neither display
};

// The display a driver of SDL's shows its windows on; false for one that needs neither.
bool DisplayOfDriver(const std::string& name, DisplayKind* kind)
{
    for (DisplayKind each : {kX11, kWayland}) {
        if (strcasecmp(name.c_str(), DriverOf(each)) == 0) {
            *kind = each;
            return true;
        }
    }
    return false;
}

// The names of a driver list, in its order.
std::vector<std::string> DriverNames(const char* list)
{
    std::vector<std::string> names;
    for (const char* at = list; *at;) {
        const size_t length = strcspn(at, ",");
        if (length > 0) {
            names.emplace_back(at, length);
        }
        at += length + (at[length] == ',' ? 1 : 0);
    }
    return names;
}

DriversAsked DisplaysAsked(const char* chosen)
{
    DriversAsked asked;
    if (!chosen || !*chosen) {
        asked.displays = {kX11, kWayland};
        asked.others = true;
        return asked;
    }
    for (const std::string& name : DriverNames(chosen)) {
        DisplayKind kind;
        if (DisplayOfDriver(name, &kind)) {
            asked.displays.push_back(kind);
        } else {
            asked.others = true;
            if (Unseen(name.c_str())) {
                break;  // SDL stops there
            }
        }
    }
    return asked;
}

// The drivers SDL would try that need neither display, in its order: those of the list named, or
// all SDL has.
std::string OtherDrivers(const char* chosen)
{
    std::vector<std::string> names;
    if (chosen && *chosen) {
        names = DriverNames(chosen);
    } else {
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            names.emplace_back(SDL_GetVideoDriver(i));
        }
    }
    std::string others;
    for (const std::string& name : names) {
        DisplayKind kind;
        if (!DisplayOfDriver(name, &kind)) {
            others += (others.empty() ? "" : ",") + name;
        }
    }
    return others;
}

// SDL starts on these drivers only, whatever SDL_VIDEODRIVER says.
void SendSdlTo(const std::string& drivers)
{
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
}

// Milliseconds of a monotonic clock.
int64_t Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The line that tells the user why the program does not start.
std::string Refusal(const char* program, const std::string& problem)
{
    return std::string(program) + " cannot start: " + problem +
           ".\nStart it in a desktop session, or over SSH with X forwarding (ssh -X).";
}

std::string NoAnswerFrom(const std::string& display)
{
    return "there is no display to show the window on (" + display + " does not answer)";
}

// ---------------------------------------------------------------------------------------
// The start's clock. From the first question to a display until the program's window and its
// drawing are up, the start has one deadline: past it, whatever it waits on (a display that took
// the connection and never answers, one that drops each connection late, SDL's own connections,
// the window's creation on a server that stopped) the program says which display does not answer
// and exits with 1. The time a box is up (the player answers it) is not counted. A display still
// silent after a few seconds is said once on standard error.

const int64_t kStartDeadline = 30000;
const int64_t kTellAfter = 3000;

struct StartClock {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    std::string program;
    bool armed = false;
    int64_t deadline = 0;  // moved on by the time boxes were up
    int held = 0;          // boxes up
    int64_t heldSince = 0;
    std::string waitedOn;  // the display the start waits on, as said to the user
    int64_t tellAt = 0;    // when to say that it has not answered yet; 0: not to be said
    bool told = false;     // the waiting line was said
};

// Never destroyed: its thread may still run as the program exits.
StartClock& Clock()
{
    static StartClock* clock = new StartClock();
    return *clock;
}

// Says once, under the clock's lock, that the start waits for `display`.
void TellWaitingLocked(StartClock& clock, const std::string& display)
{
    if (!clock.told) {
        clock.told = true;
        fprintf(stderr, "%s: waiting for the display (%s has not answered yet).\n", clock.program.c_str(),
                display.c_str());
    }
}

void RunClock()
{
    StartClock& clock = Clock();
    std::unique_lock<std::mutex> guard(clock.lock);
    while (clock.armed) {
        const int64_t now = Now();
        if (clock.held > 0) {
            clock.changed.wait(guard);
            continue;
        }
        if (now >= clock.deadline) {
            const std::string text = Refusal(clock.program.c_str(), NoAnswerFrom(clock.waitedOn));
            fprintf(stderr, "%s\n", text.c_str());
            _exit(1);
        }
        if (clock.tellAt != 0 && now >= clock.tellAt) {
            TellWaitingLocked(clock, clock.waitedOn);
            clock.tellAt = 0;
        }
        const int64_t wake = clock.tellAt != 0 ? std::min(clock.tellAt, clock.deadline) : clock.deadline;
        clock.changed.wait_for(guard, std::chrono::milliseconds(wake - now));
    }
}

void StopClock()
{
    StartClock& clock = Clock();
    {
        std::lock_guard<std::mutex> guard(clock.lock);
        if (!clock.armed) {
            return;
        }
        clock.armed = false;
    }
    clock.changed.notify_all();
    if (clock.thread.joinable() && clock.thread.get_id() != std::this_thread::get_id()) {
        clock.thread.join();
    }
}

void StartClockRunning(const char* program)
{
    StartClock& clock = Clock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (clock.armed) {
        return;
    }
    clock.program = program;
    clock.armed = true;
    clock.deadline = Now() + kStartDeadline;
    clock.waitedOn = "the display";
    clock.thread = std::thread(RunClock);
    static bool stopsAtExit = false;
    if (!stopsAtExit) {
        stopsAtExit = atexit(StopClock) == 0;
    }
}

// The start now waits on `display` (as said to the user); after a few seconds without an answer
// the clock says so, where `tell`.
void WaitOn(const std::string& display, bool tell)
{
    StartClock& clock = Clock();
    {
        std::lock_guard<std::mutex> guard(clock.lock);
        clock.waitedOn = display;
        clock.tellAt = tell ? Now() + kTellAfter : 0;
    }
    clock.changed.notify_all();
}

void TellWaiting(const std::string& display)
{
    StartClock& clock = Clock();
    std::lock_guard<std::mutex> guard(clock.lock);
    TellWaitingLocked(clock, display);
}

// ---------------------------------------------------------------------------------------
// The termination signals. SDL would take them as it starts and turn them into a quit event that
// nothing reads while the start waits, so the program takes them before SDL: during the start
// they end it at once, as without a handler; afterwards they ask the program to quit, which
// closes its windows.

std::atomic<bool> s_starting{false};
std::atomic<bool> s_quitSignal{false};
const int kTerminationSignals[] = {SIGTERM, SIGINT};

void OnTermination(int signal)
{
    if (s_starting.load()) {
        Win_EndBySignal(signal);
    }
    s_quitSignal.store(true);
}

void TakeTerminationSignals()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    s_starting.store(true);
    for (int signal : kTerminationSignals) {
        if (Win_SignalIgnored(signal)) {
            continue;
        }
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = OnTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// A display asked in a process of its own: libxcb waits for the server's answer to a new
// connection without a time limit, and so does libwayland for its first round trip. The process
// is this program's file started afresh (posix_spawn runs nothing of the program's between its
// clone and the exec), so it has one thread and none of the program's state; it is ended when the
// program stops asking. An answering X display's connection stays open until Release, while SDL
// makes its own: the display's last client leaving would reset an X server just then.

// The mode of this program's file that is a display's check; its word is the display's kind
// ("x11" or "wayland"). The answer goes to descriptor 3 (one byte, an Answer); the check holds an
// answered connection until descriptor 4 reads its end.
const char kCheckMode[] = "--lumivale-display-check";
// What a display answered; kWaiting: nothing yet; kNoScreen: the X display answered, but has no
// screen of the number DISPLAY names.
enum Answer : char { kAnswered, kRefused, kWaiting, kNoScreen };
const int kCheckAnswerFd = 3;
const int kCheckHoldFd = 4;

// In the check's process.
int RunCheck(const char* asker, const char* kind)
{
    if (!Win_EndsWithParent(static_cast<pid_t>(strtol(asker, nullptr, 10)))) {
        return 1;
    }
    char answered = kRefused;
    if (strcmp(kind, DriverOf(kX11)) == 0) {
        int screen = 0;  // asked for, libxcb checks that the server has it
        const int error = xcb_connection_has_error(xcb_connect(nullptr, &screen));
        answered = error == 0 ? kAnswered : error == XCB_CONN_CLOSED_INVALID_SCREEN ? kNoScreen : kRefused;
    } else {
        QuietWayland(true);  // the check's complaints are not the user's
        const WaylandClient& wayland = Wayland();
        wl_display* display = wayland.connect ? wayland.connect(nullptr) : nullptr;
        answered = display && wayland.roundtrip && wayland.roundtrip(display) >= 0 ? kAnswered : kRefused;
    }
    char released;
    if (write(kCheckAnswerFd, &answered, 1) == 1 && answered == kAnswered) {
        while (read(kCheckHoldFd, &released, 1) < 0 && errno == EINTR) {
        }
    }
    return 0;
}

// Before the program's own start (glibc hands the arguments to constructors): a display's check
// asks and ends there.
__attribute__((constructor(101))) void DisplayCheckMode(int argc, char** argv, char**)
{
    if (argc == 4 && strcmp(argv[1], kCheckMode) == 0) {
        _exit(RunCheck(argv[2], argv[3]));
    }
}

class DisplayProbe {
public:
    // Asks; false when it cannot (no pipe or process left).
    bool Start(DisplayKind kind)
    {
        int answer[2];
        int hold[2];
        if (pipe2(answer, O_CLOEXEC) != 0) {
            return false;
        }
        if (pipe2(hold, O_CLOEXEC) != 0) {
            close(answer[0]);
            close(answer[1]);
            return false;
        }
        const int spawned = Win_StartHelperProcess(&mChild, kCheckMode, {DriverOf(kind)}, {answer[1], hold[0]});
        close(answer[1]);
        close(hold[0]);
        mHold = hold[1];
        if (spawned != 0) {
            mChild = -1;
            close(answer[0]);
            Release();
            return false;
        }
        mAnswer = answer[0];
        return true;
    }

    // What to wait on for the answer.
    int Descriptor() const { return mAnswer; }

    // The answer, once the descriptor is readable. A display that did not answer has its process
    // ended.
    Answer Read()
    {
        char answered = kRefused;
        ssize_t got;
        do {
            got = read(mAnswer, &answered, 1);
        } while (got < 0 && errno == EINTR);
        close(mAnswer);
        mAnswer = -1;
        const Answer answer = got == 1 && (answered == kAnswered || answered == kNoScreen) ? static_cast<Answer>(answered)
                                                                                            : kRefused;
        if (answer != kAnswered) {
            Release();
        }
        return answer;
    }

    // Lets the answering connection go, or stops asking, and waits for the process's end.
    void Release()
    {
        if (mAnswer >= 0) {
            close(mAnswer);
            mAnswer = -1;
        }
        if (mHold >= 0) {
            close(mHold);
            mHold = -1;
        }
        if (mChild > 0) {
            kill(mChild, SIGKILL);  // an answered one is ending by itself
            while (waitpid(mChild, nullptr, 0) < 0 && errno == EINTR) {
            }
            mChild = -1;
        }
    }

    DisplayProbe() = default;
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;
    ~DisplayProbe() { Release(); }

private:
    pid_t mChild = -1;
    int mAnswer = -1;  // the process's word
    int mHold = -1;    // closed: the answering connection may go
};

// One display of a round: asked, and what it answered.
struct Question {
    DisplayKind kind;
    DisplayProbe probe;
    Answer answer = kRefused;
    int64_t asked = 0;
};

// A display that refuses the connection (an X server resetting as its last client left refuses
// for a moment) is asked again a quarter second later, eight times in all: counted in tries, not
// in time, so that tries a busy machine makes slow leave as many.
const int kRefusedTries = 8;

// Asks every display of the round at once and waits for the one SDL is to open: the first in
// SDL's order that answered, once every display before it has refused, or has been silent for a
// few seconds (a silent one then gives way, and the user is told). -1 when none answered. A
// display that never answers is waited on until the start's clock ends the program.
int AskRound(std::vector<Question>& questions, const char* program)
{
    for (Question& question : questions) {
        question.answer = kRefused;
        if (question.kind == kX11 && Named(kX11).empty()) {
            continue;  // SDL's X11 driver needs DISPLAY
        }
        question.asked = Now();
        // A display that cannot be asked (no process left) is left to SDL's own connection.
        question.answer = question.probe.Start(question.kind) ? kWaiting : kAnswered;
    }
    for (;;) {
        int silent = -1;
        int chosen = -1;
        for (size_t i = 0; i < questions.size() && chosen < 0; ++i) {
            const Answer answer = questions[i].answer;
            if (answer == kWaiting && silent < 0) {
                silent = static_cast<int>(i);
            } else if (answer == kAnswered) {
                if (silent >= 0 && Now() - questions[silent].asked < kTellAfter) {
                    break;  // an earlier display may still answer
                }
                chosen = static_cast<int>(i);
            }
        }
        if (chosen >= 0) {
            for (Question& question : questions) {
                if (&question != &questions[chosen]) {
                    question.probe.Release();
                }
            }
            if (silent >= 0) {
                fprintf(stderr, "%s: %s has not answered; the window opens on %s.\n", program,
                        Said(questions[silent].kind).c_str(), Said(questions[chosen].kind).c_str());
            }
            return chosen;
        }
        if (silent < 0) {
            return -1;  // every display refused
        }
        const int64_t waited = Now() - questions[silent].asked;
        if (waited >= kTellAfter) {
            TellWaiting(Said(questions[silent].kind));
        }
        WaitOn(Said(questions[silent].kind), false);
        std::vector<pollfd> waiting;
        for (const Question& question : questions) {
            if (question.answer == kWaiting) {
                waiting.push_back({question.probe.Descriptor(), POLLIN, 0});
            }
        }
        const int timeout = waited < kTellAfter ? static_cast<int>(kTellAfter - waited) : 1000;
        if (poll(waiting.data(), waiting.size(), timeout) <= 0) {
            continue;
        }
        for (Question& question : questions) {
            if (question.answer != kWaiting) {
                continue;
            }
            const auto at = std::find_if(waiting.begin(), waiting.end(),
                                         [&](const pollfd& fd) { return fd.fd == question.probe.Descriptor(); });
            if (at->revents != 0) {
                question.answer = question.probe.Read();
            }
        }
    }
}

// "DISPLAY=\":0\" cannot be opened", or "DISPLAY is not set": the displays asked that are no
// display. Without a driver named, the words say the X and Wayland displays.
std::string NoDisplayOf(const std::vector<DisplayKind>& kinds)
{
    std::string set;
    std::string unset;
    int unsetCount = 0;
    for (DisplayKind kind : {kX11, kWayland}) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
            continue;
        }
        const std::string named = Named(kind);
        if (!named.empty()) {
            set += (set.empty() ? "" : " and ") + named;
        } else {
            unset += std::string(unset.empty() ? "" : " and ") + VariableOf(kind);
            ++unsetCount;
        }
    }
    return !set.empty() ? set + " cannot be opened" : unset + (unsetCount > 1 ? " are not set" : " is not set");
}

// "DISPLAY=\":0.5\" names screen 5, which the display does not have".
std::string NoScreenOf()
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen)) {
        free(host);
    }
    return Named(kX11) + " names screen " + std::to_string(screen) + ", which the display does not have";
}

}  // namespace

bool Win_StartDisplay(const char* program, std::string* problem, bool* answered)
{
    const char* chosen = getenv("SDL_VIDEODRIVER");
    const bool named = chosen && *chosen;  // SDL then starts one of those drivers or none
    const DriversAsked asked = DisplaysAsked(chosen);
    // A display that refuses is asked again only where one is named.
    bool retry = false;
    std::vector<Question> questions(asked.displays.size());
    for (size_t i = 0; i < questions.size(); ++i) {
        questions[i].kind = asked.displays[i];
        retry = retry || !Named(asked.displays[i]).empty();
    }
    const std::string others = OtherDrivers(chosen);
    bool anyAnswered = false;
    bool noScreen = false;
    QuietWayland(!named);
    for (int tries = 1;; ++tries) {
        const int pick = AskRound(questions, program);
        noScreen = std::any_of(questions.begin(), questions.end(),
                               [](const Question& question) { return question.answer == kNoScreen; });
        if (pick >= 0) {
            // SDL opens the display that answered, and no other.
            anyAnswered = true;
            const DisplayKind kind = questions[pick].kind;
            SendSdlTo(DriverOf(kind));
            WaitOn(Said(kind), true);
            const bool started = Win_StartVideo();
            WaitOn(Said(kind), false);
            questions[pick].probe.Release();
            // The video stays started for the program's windows: a connection closed here and
            // opened again would be the display's last client leaving, and an X server then
            // resets just as the program's window connects.
            if (started) {
                QuietWayland(false);
                return true;
            }
        } else if (!noScreen && asked.others && !others.empty()) {
            // No display answered: SDL goes on to its drivers that need none, never to a display
            // that refused.
            if (!asked.displays.empty()) {
                SendSdlTo(others);
            }
            WaitOn(std::string("the video driver \"") + (named ? chosen : others.c_str()) + "\"", false);
            const bool started = Win_StartVideo();
            if (started && (named || !Unseen(SDL_GetCurrentVideoDriver()))) {
                QuietWayland(false);
                return true;
            }
            Win_StopVideo();
            if (named) {
                break;  // a named driver that needs none of these displays did not start
            }
        }
        if (noScreen || !retry || tries == kRefusedTries) {
            break;
        }
        SDL_Delay(250);
    }
    QuietWayland(false);
    if (answered) {
        *answered = anyAnswered;
    }
    if (problem) {
        const std::string none = "there is no display to show the window on (";
        const std::vector<DisplayKind> both = {kX11, kWayland};
        *problem = noScreen ? none + NoScreenOf() + ")"
                   : named && (asked.others || anyAnswered)
                       ? std::string("the video driver \"") + chosen + "\" named by SDL_VIDEODRIVER cannot start (" +
                             SDL_GetError() + ")"
                       : none + NoDisplayOf(named ? asked.displays : both) + ")";
    }
    return false;
}

bool Win_WindowsAreSeen()
{
    const bool started = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!started && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    const bool seen = !Unseen(SDL_GetCurrentVideoDriver());
    if (!started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return seen;
}

bool Win_RequireDisplay(const char* program)
{
    TakeTerminationSignals();
    StartClockRunning(program);
    std::string problem;
    bool answered = false;
    if (Win_StartDisplay(program, &problem, &answered)) {
        return true;  // the clock runs on until the window is up
    }
    StopClock();
    const std::string text = Refusal(program, problem);
    fprintf(stderr, "%s\n", text.c_str());
    // A box shows only on a display that answered: on none it would only fail, on a silent one
    // wait as well.
    if (answered) {
        Win_ShowMessageBox(text.c_str(), program, MB_OK | MB_ICONERROR | MB_TOPMOST);
    }
    return false;
}

void Win_EndStart()
{
    StopClock();
    s_starting.store(false);
}

void Win_HoldStartClock()
{
    StartClock& clock = Clock();
    {
        std::lock_guard<std::mutex> guard(clock.lock);
        if (clock.held++ == 0) {
            clock.heldSince = Now();
        }
    }
    clock.changed.notify_all();
}

void Win_ReleaseStartClock()
{
    StartClock& clock = Clock();
    {
        std::lock_guard<std::mutex> guard(clock.lock);
        if (clock.held > 0 && --clock.held == 0) {
            const int64_t held = Now() - clock.heldSince;
            clock.deadline += held;
            if (clock.tellAt != 0) {
                clock.tellAt += held;
            }
        }
    }
    clock.changed.notify_all();
}

bool Win_TakeQuitSignal()
{
    return s_quitSignal.exchange(false);
}
