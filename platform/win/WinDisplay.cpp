// The start of a program that shows a window: the display it opens on, asked before SDL is, the
// watch that ends the start only for a display that does not answer, and the termination
// signals, which are the program's own.
#include "WinUser.h"

#include "WinDisplayProbe.h"
#include "WinKernel.h"
#include "debughelp/ExceptionFilter.h"

#include <SDL.h>

#include <xcb/xcb.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// SDL looks for a Wayland display before it gives up on it, and without one libwayland writes
// its own complaint to standard error at each look ("XDG_RUNTIME_DIR is invalid or not set"),
// ahead of the line that tells the user what is wrong. Its log is kept quiet while SDL chooses a
// driver by itself, and written as libwayland writes it otherwise. The library is loaded once and
// kept (SDL's own loads of it share it).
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
        void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
        auto setLog = library ? reinterpret_cast<void (*)(void (*)(const char*, va_list))>(
                                    dlsym(library, "wl_log_set_handler_client"))
                              : nullptr;
        if (setLog) {
            setLog(WaylandLog);
        }
        return true;
    }();
    (void)handled;
    s_waylandQuiet.store(quiet);
}

// libdecor draws a Wayland window's frame with a plugin of its own; without one installed it
// says so on standard error as SDL starts ("Couldn't open plugin directory", "No plugins found,
// falling back on no decorations") and draws none. SDL is then told not to use it: the window is
// the same, and nothing is said. The user's own setting of the hint stays.
void LeaveOutLibdecorWithoutPlugins()
{
    void* library = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        return;  // SDL finds none either
    }
    std::string folder;
    const char* named = getenv("LIBDECOR_PLUGIN_DIR");
    link_map* map = nullptr;
    if (named && *named) {
        folder = named;
    } else if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
        // Its plugins lie in "libdecor/plugins-1" beside it.
        folder = map->l_name;
        folder = folder.substr(0, folder.rfind('/') + 1) + "libdecor/plugins-1";
    }
    bool plugins = false;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const size_t length = strlen(entry->d_name);
            plugins = plugins || (length > 3 && strcmp(entry->d_name + length - 3, ".so") == 0);
        }
        closedir(dir);
    }
    dlclose(library);
    if (!plugins) {
        SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    }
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

// ---------------------------------------------------------------------------------------
// What the user is told when the program does not start: the problem, then what to do about it.

const char kNoDisplayRemedy[] = "Start it in a desktop session, or over SSH with X forwarding (ssh -X).";
const char kSilentRemedy[] =
    "See that the display's server runs and is not stopped, or start it on another display.";
const char kNoSeatRemedy[] = "Start it in a desktop session, or on a display that has a keyboard.";

std::string Refusal(const char* program, const std::string& problem, const std::string& remedy)
{
    return std::string(program) + " cannot start: " + problem + ".\n" + remedy;
}

std::string NoAnswerFrom(const std::string& display)
{
    return "there is no display to show the window on (" + display + " does not answer)";
}

// "DISPLAY=\":0.5\" names screen 5, which the display does not have", and the display's first
// screen as the remedy names it.
std::string NoScreenOf(std::string* remedy)
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen)) {
        *remedy = "Name a screen the display has, such as DISPLAY=\"" + std::string(host) + ":" +
                  std::to_string(display) + ".0\".";
        free(host);
    }
    return Named(kX11) + " names screen " + std::to_string(screen) + ", which the display does not have";
}

// "WAYLAND_DISPLAY=\"wayland-0\" offers no seat, no keyboard or pointer to play with".
std::string NoSeatOn(const std::string& display)
{
    return display + " offers no seat, no keyboard or pointer to play with";
}

// Where the start is once its display answered, for the words said when it stops answering
// (before that, a display that does not answer is said as such). A box shown meanwhile is where
// the start waits, whatever the phase.
enum Phase { kSdlConnecting, kWindowMaking };
std::atomic<int> s_boxesUp{0};

std::string SilentAt(Phase phase, const std::string& display)
{
    const char* where = s_boxesUp.load() > 0        ? "the box shown on it cannot be answered"
                        : phase == kSdlConnecting ? "SDL's own connection to it has no answer"
                                                  : "the window cannot be made on it";
    return display + " answered, then stopped answering: " + where;
}

// ---------------------------------------------------------------------------------------
// A display asked in turn. The start is ended only by a display's silence, never by the
// machine's work: its silence runs from the first question that it left unanswered (a question
// open while the program was stopped, or not given the processor, still finds an answer that
// came meanwhile), and past the deadline it is asked once more on a new connection before that
// silence is taken for good. A display that took a question and did not answer it for a few
// seconds is said once on standard error.

// The silence that ends the start (tests shorten it).
std::atomic<int64_t> s_deadline{30000};
const int64_t kAskAgainFor = 2000;  // the last question's time before the start is ended
const int64_t kTellAfter = 3000;
const int64_t kRefusedAgainAfter = 250;
// A display that refuses the connection (an X server resetting as its last client left refuses
// for a moment) is asked again a quarter second later, eight times in all: counted in tries, not
// in time, so that tries a busy machine makes slow leave as many.
const int kRefusedTries = 8;

std::string s_program;  // set before any thread asks

// Said once: a display the start waits for before its first answer, and one that stopped
// answering after it.
void TellWaiting(const std::string& display, bool answeredBefore)
{
    static std::atomic<bool> told[2];
    if (!told[answeredBefore ? 1 : 0].exchange(true)) {
        fprintf(stderr, "%s: waiting for the display (%s %s).\n", s_program.c_str(), display.c_str(),
                answeredBefore ? "has stopped answering" : "has not answered yet");
    }
}

class Asking {
public:
    explicit Asking(DisplayKind kind) : mKind(kind)
    {
        mUsable = Win_PrepareDisplayAddress(kind == kX11 ? WIN_DISPLAY_X11 : WIN_DISPLAY_WAYLAND, &mAddress,
                                            &mProblem);
    }
    ~Asking() { Close(); }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

    DisplayKind Kind() const { return mKind; }
    bool Usable() const { return mUsable; }
    const std::string& Problem() const { return mProblem; }
    bool Answered() const { return mLast == WIN_DISPLAY_ANSWERED; }
    // A Wayland display that answered without a seat: SDL's start faults there.
    bool Seatless() const { return mKind == kWayland && Answered() && !mSeat; }
    bool NoScreen() const { return mLast == WIN_DISPLAY_NO_SCREEN; }
    // Its last question was refused, and it is not asked just now: SDL would not open it.
    bool Refused() const { return !mOpen && mLast == WIN_DISPLAY_REFUSED; }

    // Asked as the check asks: a refusal is asked again a quarter second later, `tries` times
    // in all; an answer ends the asking, its connection kept.
    void AskUntilAnswered(int tries)
    {
        mTries = tries;
        mAgainAfter = kRefusedAgainAfter;
        mKeep = true;
    }
    // Asked as the watch asks: a second after each answer, for ever; a refusal is silence.
    void AskOnAndOn()
    {
        mTries = 0;
        mAgainAfter = 1000;
        mKeep = false;
        mNextAt = Win_MonotonicMs() + mAgainAfter;
        mLast = WIN_DISPLAY_SILENT;
    }

    // Nothing more will be asked: it answered, has no screen of the number named, cannot be
    // asked, or refused every try.
    bool Settled() const
    {
        return !mUsable || Answered() || NoScreen() || (!mOpen && mTries > 0 && mRefusals >= mTries);
    }
    // It took the connection and has not answered for `ms`.
    bool SilentFor(int64_t now, int64_t ms) const
    {
        return mOpen && mQuestion.taken && mSilentSince != 0 && now - mSilentSince >= ms;
    }
    // Silent past the deadline, and again on a new connection: the start ends.
    bool Gone(int64_t now) const
    {
        return mSilentSince != 0 && mAgainAt != 0 && (!mOpen || now - mAgainAt >= kAskAgainFor);
    }

    // Asks what is due, takes what came, and asks once more a display silent past the deadline.
    void Step(int64_t now)
    {
        if (!mUsable || Settled()) {
            return;
        }
        if (mOpen) {
            Win_StepQuestion(&mQuestion);
            if (mQuestion.done) {
                Took(now);
            }
        }
        if (mSilentSince != 0 && now - mSilentSince >= s_deadline.load() && mAgainAt == 0) {
            Close();
            Begin(now);
            mAgainAt = now;
        }
        if (!mOpen && !Settled() && mAgainAt == 0 && now >= mNextAt) {
            Begin(now);
        }
    }

    // What to wait on; the time of the next step that no descriptor brings.
    void Wait(int64_t now, std::vector<pollfd>* fds, int64_t* wake) const
    {
        if (!mUsable || Settled()) {
            return;
        }
        auto sooner = [wake](int64_t at) { *wake = std::min(*wake, at); };
        if (!mOpen) {
            sooner(mAgainAt == 0 ? mNextAt : now + kAskAgainFor);
            return;
        }
        if (mQuestion.events != 0) {
            fds->push_back({mQuestion.fd, mQuestion.events, 0});
        }
        if (mQuestion.retryAt != 0) {
            sooner(mQuestion.retryAt);
        }
        if (mSilentSince != 0) {
            for (int64_t mark : {mSilentSince + kTellAfter, mSilentSince + s_deadline.load(), mAgainAt + kAskAgainFor}) {
                if (mark > now) {
                    sooner(mark);
                }
            }
        }
    }

    // The connection of the last answer, handed over (-1: none); the caller closes it.
    int TakeKept()
    {
        const int kept = mKept;
        mKept = -1;
        return kept;
    }

    // Stops asking.
    void Close()
    {
        if (mOpen) {
            Win_EndQuestion(&mQuestion);
            mOpen = false;
        }
        if (mKept >= 0) {
            close(mKept);
            mKept = -1;
        }
    }

private:
    void Begin(int64_t now)
    {
        Win_BeginQuestion(&mQuestion, mAddress);
        mOpen = true;
        if (mSilentSince == 0) {
            mSilentSince = now;
        }
        if (mQuestion.done) {
            Took(now);
        }
    }

    void Took(int64_t now)
    {
        mOpen = false;
        mLast = mQuestion.answer;
        mSeat = mQuestion.seat;
        if (mLast == WIN_DISPLAY_ANSWERED || mLast == WIN_DISPLAY_NO_SCREEN) {
            mSilentSince = 0;
            mAgainAt = 0;
            if (mKept >= 0) {
                close(mKept);
            }
            Win_EndQuestion(&mQuestion, mKeep ? &mKept : nullptr);
            if (!mKeep) {
                mLast = WIN_DISPLAY_SILENT;  // asked on
            }
        } else {
            Win_EndQuestion(&mQuestion);
            ++mRefusals;
        }
        mNextAt = now + mAgainAfter;
    }

    DisplayKind mKind;
    Win_DisplayAddress mAddress;
    bool mUsable = false;
    std::string mProblem;
    Win_DisplayQuestion mQuestion;
    bool mOpen = false;
    bool mKeep = true;
    int mTries = 1;
    int64_t mAgainAfter = kRefusedAgainAfter;
    int64_t mNextAt = 0;
    int64_t mSilentSince = 0;  // the first question unanswered since the last answer began then
    int64_t mAgainAt = 0;      // asked once more then, past the deadline
    Win_DisplayAnswer mLast = WIN_DISPLAY_SILENT;
    bool mSeat = false;
    int mRefusals = 0;
    int mKept = -1;
};

// Waits for what the displays asked are waiting on, or `wakeFd` (-1: none), at most a second.
// True when wakeFd became readable.
bool WaitForDisplays(const std::vector<Asking*>& displays, int wakeFd)
{
    const int64_t now = Win_MonotonicMs();
    int64_t wake = now + 1000;
    std::vector<pollfd> fds;
    if (wakeFd >= 0) {
        fds.push_back({wakeFd, POLLIN, 0});
    }
    for (const Asking* display : displays) {
        display->Wait(now, &fds, &wake);
    }
    const int timeout = static_cast<int>(std::max<int64_t>(wake - now, 0));
    const int ready = poll(fds.data(), fds.size(), timeout);
    return ready > 0 && wakeFd >= 0 && fds[0].revents != 0;
}

// The display SDL is to open, asked on every display of `displays` at once: the first in SDL's
// order that answered with a seat, once every display before it has refused, cannot be asked, has
// answered without a seat, or has taken the connection and been silent for a few seconds (a silent
// or seatless one then gives way, and the user is told). -1 when none answered with a seat; -2
// when the first display waited on stayed silent past the deadline (`silent` names it).
int ChooseDisplay(std::vector<Asking*>& displays, int* silent)
{
    for (;;) {
        const int64_t now = Win_MonotonicMs();
        for (Asking* display : displays) {
            display->Step(now);
        }
        int waitedOn = -1;    // the first display still asked
        int passedOver = -1;  // the first one silent for a few seconds, which gives way
        int seatless = -1;    // the first one without a seat, which gives way too
        int chosen = -1;
        for (size_t i = 0; i < displays.size() && chosen < 0; ++i) {
            const Asking& display = *displays[i];
            if (display.Seatless()) {
                seatless = seatless < 0 ? static_cast<int>(i) : seatless;
            } else if (display.Answered()) {
                chosen = static_cast<int>(i);
            } else if (!display.Settled()) {
                if (waitedOn < 0) {
                    waitedOn = static_cast<int>(i);
                }
                if (display.SilentFor(now, kTellAfter)) {
                    passedOver = passedOver < 0 ? static_cast<int>(i) : passedOver;
                } else if (!display.Refused()) {
                    break;  // it may still answer first
                }
            }
        }
        if (waitedOn >= 0 && displays[waitedOn]->Gone(now)) {
            *silent = waitedOn;
            return -2;
        }
        if (chosen >= 0) {
            const std::string there = Said(displays[chosen]->Kind());
            if (passedOver >= 0) {
                fprintf(stderr, "%s: %s has not answered; the window opens on %s.\n", s_program.c_str(),
                        Said(displays[passedOver]->Kind()).c_str(), there.c_str());
            }
            if (seatless >= 0) {
                fprintf(stderr, "%s: %s; the window opens on %s.\n", s_program.c_str(),
                        NoSeatOn(Said(displays[seatless]->Kind())).c_str(), there.c_str());
            }
            return chosen;
        }
        if (waitedOn < 0) {
            return -1;
        }
        if (displays[waitedOn]->SilentFor(now, kTellAfter)) {
            TellWaiting(Said(displays[waitedOn]->Kind()), false);
        }
        WaitForDisplays(displays, -1);
    }
}

// "DISPLAY=\":0\" cannot be opened", "DISPLAY is not set", or what else makes a name no display:
// the displays asked. Without a driver named, the words say the X and Wayland displays.
std::string NoDisplayOf(const std::vector<Asking*>& displays, const std::vector<DisplayKind>& kinds)
{
    std::string set;
    std::string unset;
    int unsetCount = 0;
    for (DisplayKind kind : {kX11, kWayland}) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
            continue;
        }
        const auto asking = std::find_if(displays.begin(), displays.end(),
                                         [kind](const Asking* display) { return display->Kind() == kind; });
        const std::string named = Named(kind);
        if (!named.empty()) {
            const bool unusable = asking != displays.end() && !(*asking)->Usable();
            set += (set.empty() ? "" : " and ") + (unusable ? (*asking)->Problem() : named + " cannot be opened");
        } else {
            unset += std::string(unset.empty() ? "" : " and ") + VariableOf(kind);
            ++unsetCount;
        }
    }
    return !set.empty() ? set : unset + (unsetCount > 1 ? " are not set" : " is not set");
}

// ---------------------------------------------------------------------------------------
// The start's watch: from the display's answer until the program's window and its drawing are
// up, a thread asks the display chosen every second (through SDL's own connection, the window's
// creation and any box shown meanwhile). A display that stops answering for the deadline ends the
// program with 1, the words saying where the start was; a box being read, a slow machine or a
// driver working on the processor never do.

std::atomic<void (*)(const char*)> s_startLog{nullptr};

// Ends the start of a program whose display stopped answering: the words on standard error and in
// the log, and exit status 1. Where a fault is being handled, its report ends the program instead:
// nothing is said and the watch stands down.
void EndForSilence(const std::string& problem)
{
    if (!Win_ClaimProcessEnd()) {
        return;
    }
    const std::string text = Refusal(s_program.c_str(), problem, kSilentRemedy);
    fprintf(stderr, "%s\n", text.c_str());
    if (void (*log)(const char*) = s_startLog.load()) {
        log(text.substr(0, text.find('\n')).c_str());
    }
    _exit(1);
}

class StartWatch {
public:
    explicit StartWatch(DisplayKind kind) : mDisplay(kind)
    {
        mDisplay.AskOnAndOn();
        if (pipe2(mWake, O_CLOEXEC) != 0) {
            mWake[0] = mWake[1] = -1;
            return;  // unwatched: SDL waits as it waits
        }
        mThread = std::thread(&StartWatch::Run, this);
    }
    ~StartWatch()
    {
        if (mThread.joinable()) {
            const char byte = 0;
            ssize_t written = write(mWake[1], &byte, 1);
            (void)written;
            mThread.join();
        }
        for (int fd : mWake) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;

    void Enter(Phase phase) { mPhase.store(phase); }

private:
    void Run()
    {
        std::vector<Asking*> asked = {&mDisplay};
        const std::string display = Said(mDisplay.Kind());
        for (;;) {
            if (Win_FaultBeingHandled()) {
                return;  // the fault's report ends the program
            }
            const int64_t now = Win_MonotonicMs();
            mDisplay.Step(now);
            if (mDisplay.Gone(now)) {
                EndForSilence(SilentAt(mPhase.load(), display));
                return;
            }
            if (mDisplay.SilentFor(now, kTellAfter)) {
                TellWaiting(display, true);
            }
            if (WaitForDisplays(asked, mWake[0])) {
                return;
            }
        }
    }

    Asking mDisplay;
    std::atomic<Phase> mPhase{kSdlConnecting};
    int mWake[2] = {-1, -1};
    std::thread mThread;
};

std::mutex s_watchLock;
StartWatch* s_watch = nullptr;

void StopWatch()
{
    std::lock_guard<std::mutex> guard(s_watchLock);
    delete s_watch;
    s_watch = nullptr;
}

void WatchFrom(DisplayKind kind)
{
    std::lock_guard<std::mutex> guard(s_watchLock);
    if (!s_watch) {
        s_watch = new StartWatch(kind);
    }
    static const bool stopsAtExit = atexit(StopWatch) == 0;
    (void)stopsAtExit;
}

void EnterPhase(Phase phase)
{
    std::lock_guard<std::mutex> guard(s_watchLock);
    if (s_watch) {
        s_watch->Enter(phase);
    }
}

// ---------------------------------------------------------------------------------------
// The termination signals (see WinUser.h). SDL would take them as it starts and turn them into a
// quit event that nothing reads while the start waits, so the program takes them before SDL.

std::atomic<bool> s_starting{false};
std::atomic<bool> s_quitSignal{false};  // for the message pump
std::atomic<bool> s_quitAsked{false};   // a signal asked to quit: the next ends at once
const int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnTermination(int signal)
{
    if (s_starting.load() || s_quitAsked.exchange(true)) {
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

// Starts the video on a display that answered, or on the drivers that need none where none did.
// False with the problem and its remedy for the user.
bool StartDisplay(std::string* problem, std::string* remedy, bool* answered)
{
    const char* chosen = getenv("SDL_VIDEODRIVER");
    const bool named = chosen && *chosen;  // SDL then starts one of those drivers or none
    const DriversAsked asked = DisplaysAsked(chosen);
    // A display that refuses is asked again only where one is named.
    bool retry = false;
    std::vector<std::unique_ptr<Asking>> owned;
    std::vector<Asking*> displays;
    for (DisplayKind kind : asked.displays) {
        owned.push_back(std::make_unique<Asking>(kind));
        displays.push_back(owned.back().get());
        retry = retry || !Named(kind).empty();
    }
    for (Asking* display : displays) {
        display->AskUntilAnswered(retry ? kRefusedTries : 1);
    }
    const std::string others = OtherDrivers(chosen);
    *remedy = kNoDisplayRemedy;
    QuietWayland(!named);
    const std::string none = "there is no display to show the window on (";
    int silent = -1;
    const int pick = ChooseDisplay(displays, &silent);
    if (pick == -2) {
        *problem = NoAnswerFrom(Said(displays[silent]->Kind()));
        *remedy = kSilentRemedy;
        QuietWayland(false);
        return false;
    }
    if (pick >= 0) {
        // SDL opens the display that answered, and no other; the answered connection stays open
        // until SDL has its own: the display's last client leaving would reset an X server just
        // then.
        *answered = true;
        Asking& display = *displays[pick];
        const int kept = display.TakeKept();
        for (Asking* other : displays) {
            other->Close();
        }
        SendSdlTo(DriverOf(display.Kind()));
        if (display.Kind() == kWayland) {
            LeaveOutLibdecorWithoutPlugins();
        }
        WatchFrom(display.Kind());
        // The video stays started for the program's windows: a connection closed here and opened
        // again would be the display's last client leaving.
        const bool started = Win_StartVideo();
        if (kept >= 0) {
            close(kept);
        }
        QuietWayland(false);
        if (started) {
            EnterPhase(kWindowMaking);
            return true;
        }
        StopWatch();
        *problem = named ? std::string("the video driver \"") + chosen + "\" named by SDL_VIDEODRIVER cannot start (" +
                               SDL_GetError() + ")"
                         : none + Said(display.Kind()) + " answered, but SDL cannot start on it: " + SDL_GetError() + ")";
        return false;
    }
    const bool noScreen = std::any_of(displays.begin(), displays.end(), [](const Asking* d) { return d->NoScreen(); });
    const auto seatless = std::find_if(displays.begin(), displays.end(), [](const Asking* d) { return d->Seatless(); });
    if (seatless != displays.end()) {
        // Said at once, as a missing screen is: SDL would fault there, and a driver that needs no
        // display would show the window to nobody.
        QuietWayland(false);
        *problem = none + NoSeatOn(Said((*seatless)->Kind())) + ")";
        *remedy = kNoSeatRemedy;
        return false;
    }
    if (!noScreen && asked.others && !others.empty()) {
        // No display answered: SDL goes on to its drivers that need none, never to a display
        // that refused.
        if (!asked.displays.empty()) {
            SendSdlTo(others);
        }
        if (Win_StartVideo() && (named || !Unseen(SDL_GetCurrentVideoDriver()))) {
            QuietWayland(false);
            return true;
        }
        Win_StopVideo();
    }
    QuietWayland(false);
    const std::vector<DisplayKind> both = {kX11, kWayland};
    if (noScreen) {
        *problem = none + NoScreenOf(remedy) + ")";
    } else if (named && asked.others) {
        *problem = std::string("the video driver \"") + chosen + "\" named by SDL_VIDEODRIVER cannot start (" +
                   SDL_GetError() + ")";
    } else {
        *problem = none + NoDisplayOf(displays, named ? asked.displays : both) + ")";
    }
    return false;
}

}  // namespace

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
    s_program = program;
    std::string problem;
    std::string remedy;
    bool answered = false;
    if (StartDisplay(&problem, &remedy, &answered)) {
        return true;  // the watch goes on until the window is up
    }
    const std::string text = Refusal(program, problem, remedy);
    fprintf(stderr, "%s\n", text.c_str());
    // A box shows only on a display that answered: on none it would only fail, on a silent one
    // wait as well.
    if (answered) {
        Win_ShowMessageBox(Win_Utf8ToCp932(text.c_str()).c_str(), program, MB_OK | MB_ICONERROR | MB_TOPMOST);
    }
    return false;
}

void Win_EndStart()
{
    StopWatch();
    s_starting.store(false);
}

void Win_SetStartLog(void (*log)(const char* line))
{
    s_startLog.store(log);
}

bool Win_StartVideoOnADisplay()
{
    const char* chosen = getenv("SDL_VIDEODRIVER");
    const bool named = chosen && *chosen;
    if (!named) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    }
    QuietWayland(true);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    QuietWayland(false);
    if (!named) {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    return started;
}

void Win_SetStartDeadline(int64_t milliseconds)
{
    s_deadline.store(milliseconds);
}

void Win_NoteBoxUp(bool up)
{
    s_boxesUp.fetch_add(up ? 1 : -1);
}

void Win_SayNoOpenGL(const char* why)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string display = driver && strcasecmp(driver, "wayland") == 0 ? Said(kWayland)
                                : driver && strcasecmp(driver, "x11") == 0   ? Said(kX11)
                                                                             : std::string("the display");
    const std::string text = display + " offers no OpenGL, which the game draws with (" + (why ? why : "") + ").";
    fprintf(stderr, "%s%s%s\nStart its server with OpenGL (on X, its GLX extension), or play on a display that has it.\n",
            s_program.c_str(), s_program.empty() ? "" : ": ", text.c_str());
    if (void (*log)(const char*) = s_startLog.load()) {
        log(text.c_str());
    }
}

bool Win_TakeQuitSignal()
{
    return s_quitSignal.exchange(false);
}

void Win_UseVideoDriver(const char* driver)
{
    if (!driver || !*driver) {
        return;
    }
    setenv("SDL_VIDEODRIVER", driver, 1);
    if (strcasecmp(driver, "wayland") == 0) {
        LeaveOutLibdecorWithoutPlugins();
    }
}
