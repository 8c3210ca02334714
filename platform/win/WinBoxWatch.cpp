#include "WinBoxWatch.h"

#include <SDL.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kSignalCount = static_cast<int>(sizeof(kSignals) / sizeof(kSignals[0]));

// The termination signals reach the watches through one pipe while any box is up; the
// program's own handlers (SDL's) come back when the last box has gone.
std::mutex s_lock;
int s_watches = 0;
int s_signalPipe[2] = {-1, -1};
struct sigaction s_previous[kSignalCount];
bool s_taken[kSignalCount];  // a signal the program ignores stays ignored
// While held, a signal is written to the pipe for a watch to read. A handler that runs as the
// last box goes either writes before the pipe is emptied, or sees nothing held and hands its
// signal to the program's own handler: none is lost, or left for the next box.
std::atomic<bool> s_held{false};
std::atomic<int> s_inHandler{0};

std::atomic<void (*)()> s_boxGoneHook{nullptr};

bool Ignored(const struct sigaction& action)
{
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

void OnSignal(int signal)
{
    const int saved = errno;
    s_inHandler.fetch_add(1);
    if (s_held.load()) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        ssize_t written = write(s_signalPipe[1], &byte, 1);
        (void)written;
    } else {
        for (int i = 0; i < kSignalCount; ++i) {
            if (kSignals[i] == signal) {
                sigaction(signal, &s_previous[i], nullptr);
            }
        }
        raise(signal);  // taken by that handler once this one returns
    }
    s_inHandler.fetch_sub(1);
    errno = saved;
}

// False when the pipe cannot be made (no descriptor left): the signals stay with the program.
bool HoldSignals()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_signalPipe[0] < 0 && pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_signalPipe[0] = s_signalPipe[1] = -1;
        return false;
    }
    if (s_watches++ > 0) {
        return true;
    }
    s_held.store(true);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], nullptr, &s_previous[i]);
        s_taken[i] = !Ignored(s_previous[i]);
        if (s_taken[i]) {
            sigaction(kSignals[i], &action, nullptr);
        }
    }
    return true;
}

void ReleaseSignals()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (--s_watches > 0) {
        return;
    }
    s_held.store(false);
    while (s_inHandler.load() > 0) {
        sched_yield();
    }
    for (int i = 0; i < kSignalCount; ++i) {
        if (s_taken[i]) {
            sigaction(kSignals[i], &s_previous[i], nullptr);
        }
    }
    // Signals that came after the last watch stopped reading go to the program's own handlers.
    unsigned char signal = 0;
    while (read(s_signalPipe[0], &signal, 1) == 1) {
        raise(signal);
    }
}

// SDL shows a box in a process of its own: a fork copies only the forking thread, and a lock the
// watch held then (the allocator's, the X library's) would stay locked in the box's process
// for good. The watch works only while holding this lock, and a fork takes it first.
std::mutex s_workLock;
std::once_flag s_forkHandlers;
// Set on the thread that shows a box: the process it forks is the box's. That thread holds off
// the termination signals while its box is up (`t_signalMask`: its mask before), so they reach
// a thread that takes them at once, the watch's: the thread waiting for the box's process might
// otherwise be the one chosen, and a thread sanitizer delivers no signal to a thread until its
// wait has ended.
thread_local bool t_showingBox = false;
thread_local sigset_t t_signalMask;
// The processes forked for the box so far: the first is SDL's own box; a later one is SDL's
// fallback to the desktop's dialog program, refused unless `t_otherBoxes`.
thread_local int t_boxForks = 0;
thread_local bool t_otherBoxes = false;
// SDL's reason for its own box, kept as a refused fallback is forked (SDL's error then is the
// fallback's).
thread_local char t_boxError[256];
// The user's locale loads and reads UTF-8: the box's process can take it as it is.
thread_local bool t_userLocaleUtf8 = false;
// Which slot of `s_ends` the box's process tells its end in.
thread_local int t_slot = -1;
pid_t s_forkParent = 0;
// The exit status of a refused box's process: SDL's, where the program it would run is missing.
const int kRefusedBoxStatus = 129;

// A process forked for the box after its first: SDL's fallback, refused. Once SDL's box has come
// back, whether its fallback was refused (`t_boxError` then holds SDL's reason for its own box).
bool FallbackRefused()
{
    return t_boxForks > 1 && !t_otherBoxes;
}

// The signals that ended the boxes' processes, one slot per box up at once: memory that a fork
// keeps shared, so the box's process can tell it from its signal handler.
const int kSlots = 16;
std::atomic<int>* s_ends = nullptr;
bool s_slotTaken[kSlots];  // under s_lock
int s_childSlot = -1;      // in the box's process: its slot

void MapEnds()
{
    static std::once_flag mapped;
    std::call_once(mapped, []() {
        void* page = mmap(nullptr, sizeof(std::atomic<int>) * kSlots, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) {
            s_ends = new (page) std::atomic<int>[kSlots]();
        }
    });
}

// The thread sanitizer runs no signal handler in a process forked from a threaded one (it ignores
// everything there until an exec): its box's process keeps the default action, and the program
// learns that it ended, not by which signal.
#if defined(__SANITIZE_THREAD__)
constexpr bool kBoxTellsSignal = false;
#else
constexpr bool kBoxTellsSignal = true;
#endif

// SDL's reason for a box whose process ended before it answered.
const char kBoxProcessFailed[] = "msgbox child process failed";

// In the box's process: a termination signal is noted for the program, then ends the process.
void OnBoxSignal(int signal)
{
    if (s_ends && s_childSlot >= 0) {
        s_ends[s_childSlot].store(signal);
    }
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    raise(signal);  // taken as the handler returns
}

// Whether the user's locale loads, whole, and reads UTF-8.
bool UserLocaleIsUtf8()
{
    locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (!user) {
        return false;
    }
    const bool utf8 = strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
    freelocale(user);
    return utf8;
}

// In the box's process: the user's locale, as SDL's box takes it, and the process's own (where
// that one does not load) read UTF-8. LC_ALL would override LC_CTYPE: its value moves to LANG,
// under the other categories.
void ReadUtf8()
{
    if (t_userLocaleUtf8) {
        return;
    }
    const char* all = getenv("LC_ALL");
    if (all && *all) {
        setenv("LANG", all, 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", "C.UTF-8", 1);
    setlocale(LC_CTYPE, "C.UTF-8");
}

void TerminationSignals(sigset_t* set)
{
    sigemptyset(set);
    for (int signal : kSignals) {
        sigaddset(set, signal);
    }
}

void BeforeFork()
{
    s_workLock.lock();
    s_forkParent = getpid();
    if (t_showingBox) {
        ++t_boxForks;
    }
}

void AfterForkInParent()
{
    s_workLock.unlock();
    if (t_showingBox && t_boxForks == 2 && FallbackRefused()) {
        const char* error = SDL_GetError();
        snprintf(t_boxError, sizeof(t_boxError), "%s", error ? error : "");
    }
}

void AfterForkInChild()
{
    s_workLock.unlock();
    if (!t_showingBox) {
        return;
    }
    if (FallbackRefused()) {
        _exit(kRefusedBoxStatus);
    }
    // The program's handlers (the watch's, SDL's) are not the box's: it ends by a termination
    // signal as any process does, and keeps ignoring what the program ignores.
    s_childSlot = t_slot;
    for (int signal : kSignals) {
        struct sigaction action;
        sigaction(signal, nullptr, &action);
        if (!Ignored(action)) {
            memset(&action, 0, sizeof(action));
            action.sa_handler = kBoxTellsSignal ? OnBoxSignal : SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    }
    pthread_sigmask(SIG_SETMASK, &t_signalMask, nullptr);
    // The box ends with the program, even one killed outright: a box left behind answers nobody.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != s_forkParent) {
        _exit(1);  // the program ended before that was asked
    }
    ReadUtf8();
}

// The parent of a process; -1 when it cannot be read.
pid_t ParentOf(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%ld/stat", static_cast<long>(pid));
    FILE* file = fopen(path, "re");
    if (!file) {
        return -1;
    }
    char text[512] = {};
    const size_t n = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[n] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const char* close = strrchr(text, ')');
    char state = 0;
    long parent = 0;
    return close && sscanf(close + 1, " %c %ld", &state, &parent) == 2 ? static_cast<pid_t>(parent) : -1;
}

// The processes this one started.
std::set<pid_t> Children()
{
    std::set<pid_t> children;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) {
        return children;
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && ParentOf(static_cast<pid_t>(pid)) == self) {
            children.insert(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return children;
}

// Whether a process runs this program's own file (a running copy of it, or this process).
bool RunsThisProgram(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%ld/exe", static_cast<long>(pid));
    struct stat other, self;
    return pid > 0 && stat(path, &other) == 0 && stat("/proc/self/exe", &self) == 0 && other.st_dev == self.st_dev &&
           other.st_ino == self.st_ino;
}

// The keyboard around a box on an X display. The box's window is the one that a process started
// by this one for the box makes on the root (the X server tells a window's process). Shown
// unmanaged (no window manager took it), it is given the input focus, and when the box has gone
// the game's own window gets it back.
class BoxFocus {
public:
    BoxFocus(uint32_t parent, const std::set<pid_t>& before) : mParent(parent), mBefore(before)
    {
        const char* display = getenv("DISPLAY");
        if (!display || !*display) {
            return;
        }
        int screenNumber = 0;
        mConnection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(mConnection)) {
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(mConnection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) {
            xcb_screen_next(&screens);
        }
        const xcb_query_extension_reply_t* resources = xcb_get_extension_data(mConnection, &xcb_res_id);
        if (!screens.rem || !resources || !resources->present) {
            return;  // no way to tell the box's window from another
        }
        mRoot = screens.data->root;
        free(xcb_res_query_version_reply(mConnection, xcb_res_query_version(mConnection, 1, 2), nullptr));
        // Windows made on the root from now on are reported (the round trips below make sure
        // the server has this before the box's process connects).
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(mConnection, mRoot, XCB_CW_EVENT_MASK, &mask);
        mWmState = Atom("WM_STATE");
        mFocusBefore = Focused();
        mUsable = mWmState != XCB_NONE;
    }
    ~BoxFocus()
    {
        if (mConnection) {
            xcb_disconnect(mConnection);
        }
    }

    // What to wait on for the display's news; -1: none.
    int Descriptor() const { return mUsable ? xcb_get_file_descriptor(mConnection) : -1; }

    // Takes the display's news: the box's window made, framed by a window manager, shown.
    void Handle()
    {
        while (xcb_generic_event_t* event = mUsable ? xcb_poll_for_event(mConnection) : nullptr) {
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY && mBox == XCB_NONE) {
                const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
                if (IsBoxProcess(ProcessOf(created->window))) {
                    mBox = created->window;
                }
            } else if (type == XCB_MAP_NOTIFY && mBox != XCB_NONE && !mFocused) {
                const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (mapped->window == mBox && !Managed(mBox)) {
                    Focus(mBox);
                    mFocused = true;
                }
            } else if (type == XCB_REPARENT_NOTIFY && mBox != XCB_NONE) {
                const auto* framed = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
                if (framed->window == mBox && framed->parent != mRoot) {
                    mFrame = framed->parent;
                }
            }
            free(event);
        }
        if (mUsable && xcb_connection_has_error(mConnection)) {
            mUsable = false;
        }
    }

    // After the box: waits (a second at most) until the display has taken its window down, and
    // the window manager that framed it its frame: it moves the keyboard as it lets the box go.
    // Then, if the keyboard went to no window (no window manager, or one that leaves it to the
    // pointer), the game's own window takes it: the box's parent, else the window of this
    // program's, or of its running copy, that the box took it from. A game takes no keys while
    // it is told it has none, even from under the pointer.
    void GiveBack()
    {
        if (!mUsable || mBox == XCB_NONE) {
            return;
        }
        for (int i = 0; i < 50 && (Viewable(mBox) || (mFrame != XCB_NONE && Viewable(mFrame))); ++i) {
            usleep(20000);
        }
        const xcb_window_t target = mParent != 0 ? mParent : OfThisProgram(mFocusBefore) ? mFocusBefore : XCB_NONE;
        if (target != XCB_NONE && Nowhere(Focused()) && Viewable(target)) {
            Focus(target);
        }
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            mConnection, xcb_intern_atom(mConnection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
        free(reply);
        return atom;
    }

    // The process of the client that made a window (the X server's resource extension); -1 when
    // the server cannot tell (a window already gone, a client from another machine).
    pid_t ProcessOf(xcb_window_t window)
    {
        const xcb_res_client_id_spec_t spec = {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_res_query_client_ids_reply_t* reply =
            xcb_res_query_client_ids_reply(mConnection, xcb_res_query_client_ids(mConnection, 1, &spec), nullptr);
        pid_t pid = -1;
        if (reply) {
            for (xcb_res_client_id_value_iterator_t id = xcb_res_query_client_ids_ids_iterator(reply); id.rem;
                 xcb_res_client_id_value_next(&id)) {
                if ((id.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(id.data) == 1) {
                    pid = static_cast<pid_t>(*xcb_res_client_id_value_value(id.data));
                }
            }
            free(reply);
        }
        return pid;
    }

    // A process this one started after the watch began: the box's.
    bool IsBoxProcess(pid_t pid) const { return pid > 0 && ParentOf(pid) == getpid() && !mBefore.count(pid); }

    xcb_window_t Focused()
    {
        xcb_window_t window = XCB_NONE;
        if (xcb_get_input_focus_reply_t* focus =
                xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr)) {
            window = focus->focus;
            free(focus);
        }
        return window;
    }

    bool Nowhere(xcb_window_t window) const
    {
        return window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == mRoot;
    }

    // A window of this program's or of a running copy of it (the one a second copy's box took
    // the keyboard from).
    bool OfThisProgram(xcb_window_t window) { return !Nowhere(window) && RunsThisProgram(ProcessOf(window)); }

    // A window manager marks the windows it has taken.
    bool Managed(xcb_window_t window)
    {
        xcb_get_property_reply_t* state = xcb_get_property_reply(
            mConnection, xcb_get_property(mConnection, 0, window, mWmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        const bool managed = state && state->type != XCB_NONE;
        free(state);
        return managed;
    }

    // Gives `window` the keyboard; a window that has just gone takes nothing.
    void Focus(xcb_window_t window)
    {
        free(xcb_request_check(
            mConnection, xcb_set_input_focus_checked(mConnection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME)));
    }

    bool Viewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            mConnection, xcb_get_window_attributes(mConnection, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return shown;
    }

    uint32_t mParent;
    const std::set<pid_t>& mBefore;
    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mRoot = XCB_NONE;
    xcb_atom_t mWmState = XCB_NONE;
    xcb_window_t mFocusBefore = XCB_NONE;
    xcb_window_t mBox = XCB_NONE;
    xcb_window_t mFrame = XCB_NONE;  // the window manager's around the box
    bool mFocused = false;  // the box was given the keyboard
    bool mUsable = false;
};

}  // namespace

void Win_SetBoxGoneHook(void (*hook)())
{
    s_boxGoneHook.store(hook);
}

Win_BoxWatch::Win_BoxWatch(uint32_t parent) : mParent(parent), mBefore(Children())
{
    std::call_once(s_forkHandlers, []() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); });
    t_showingBox = true;
    t_boxForks = 0;
    t_boxError[0] = '\0';
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    t_otherBoxes = (!x || !*x) && wayland && *wayland;
    t_userLocaleUtf8 = UserLocaleIsUtf8();
    MapEnds();
    if (s_ends) {
        std::lock_guard<std::mutex> guard(s_lock);
        for (int i = 0; i < kSlots && mSlot < 0; ++i) {
            if (!s_slotTaken[i]) {
                s_slotTaken[i] = true;
                s_ends[i].store(0);
                mSlot = i;
            }
        }
    }
    t_slot = mSlot;
    pthread_sigmask(SIG_SETMASK, nullptr, &t_signalMask);
    // Without its pipes (no descriptor left) the watch does not start: the box comes all the same.
    mHolding = HoldSignals();
    if (!mHolding) {
        return;
    }
    if (pipe2(mWake, O_CLOEXEC) != 0) {
        mWake[0] = mWake[1] = -1;
        return;
    }
    sigset_t held;
    TerminationSignals(&held);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    // The box is shown once the thread has started and connected: no fork meets it half-way.
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    mThread = std::thread(&Win_BoxWatch::Run, this, &ready);
    started.wait();
}

Win_BoxWatch::~Win_BoxWatch()
{
    if (mThread.joinable()) {
        const char byte = 0;
        ssize_t written = write(mWake[1], &byte, 1);
        (void)written;
        mThread.join();
        pthread_sigmask(SIG_SETMASK, &t_signalMask, nullptr);
    }
    for (int fd : mWake) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (mHolding) {
        ReleaseSignals();
    }
    if (mSlot >= 0) {
        std::lock_guard<std::mutex> guard(s_lock);
        s_slotTaken[mSlot] = false;
    }
    t_slot = -1;
    t_showingBox = false;
}

int Win_BoxWatch::EndingSignal() const
{
    return mSlot >= 0 ? s_ends[mSlot].load() : 0;
}

bool Win_BoxWatch::Ended() const
{
    return EndingSignal() != 0 || (FallbackRefused() && strcmp(t_boxError, kBoxProcessFailed) == 0);
}

std::string Win_BoxWatch::Failure() const
{
    if (const int signal = EndingSignal()) {
        const char* name = sigabbrev_np(signal);
        return "its process was ended by signal " + std::to_string(signal) + (name ? std::string(", SIG") + name : "");
    }
    if (!FallbackRefused()) {
        return "";
    }
    if (strcmp(t_boxError, kBoxProcessFailed) == 0) {
        return "its process ended before the box was answered";
    }
    if (t_boxError[0]) {
        return t_boxError;
    }
    const char* display = getenv("DISPLAY");
    return display && *display ? std::string("DISPLAY=\"") + display + "\" could not show it" : "DISPLAY is not set";
}

void Win_BoxWatch::Run(std::promise<void>* ready)
{
    sigset_t taken;
    TerminationSignals(&taken);
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    std::unique_lock<std::mutex> work(s_workLock);
    BoxFocus focus(mParent, mBefore);
    ready->set_value();
    for (;;) {
        focus.Handle();
        pollfd fds[3] = {{mWake[0], POLLIN, 0}, {s_signalPipe[0], POLLIN, 0}, {focus.Descriptor(), POLLIN, 0}};
        work.unlock();
        const int polled = poll(fds, 3, -1);
        work.lock();
        if (polled < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents) {
            if (void (*hook)() = s_boxGoneHook.load()) {
                hook();
            }
            focus.GiveBack();
            return;
        }
        unsigned char signal = 0;
        if (fds[1].revents && read(s_signalPipe[0], &signal, 1) == 1) {
            for (pid_t child : Children()) {
                if (!mBefore.count(child)) {
                    kill(child, SIGKILL);
                }
            }
            // Ended by the signal itself, as without a box.
            struct sigaction action;
            memset(&action, 0, sizeof(action));
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
            kill(getpid(), signal);
            usleep(500000);
            _exit(128 + signal);
        }
    }
}
