#include "WinBoxWatch.h"

#include "WinKernel.h"
#include "WinProcess.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kSignalCount = static_cast<int>(sizeof(kSignals) / sizeof(kSignals[0]));

// The termination signals reach the watches through one pipe while any box is up; the
// program's own handlers come back when the last box has gone.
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
        s_taken[i] = !Win_SignalIgnored(kSignals[i], &s_previous[i]);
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

void TerminationSignals(sigset_t* set)
{
    sigemptyset(set);
    for (int signal : kSignals) {
        sigaddset(set, signal);
    }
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

// Whether a process runs this program's own file (a running copy of it, or this process). The
// program's file, not /proc/self/exe, which is the loader where the program was started through it.
bool RunsThisProgram(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%ld/exe", static_cast<long>(pid));
    struct stat other, self;
    return pid > 0 && stat(path, &other) == 0 &&
           (stat(Win_ProgramPath(), &self) == 0 || stat("/proc/self/exe", &self) == 0) &&
           other.st_dev == self.st_dev && other.st_ino == self.st_ino;
}

// The keyboard around a box on an X display. The box's window is the one that a process started
// by this one for the box makes on the root: the X server tells a local client's process; over TCP
// (a display forwarded by ssh -X) the window names its process and machine itself, as the box's
// window does once it is shown. Shown unmanaged (no window manager took it), it is given the
// input focus, and when the box has gone the game's own window gets it back.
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
        if (!screens.rem) {
            return;
        }
        // Without the resource extension only windows that name their process are told apart.
        const xcb_query_extension_reply_t* resources = xcb_get_extension_data(mConnection, &xcb_res_id);
        mResources = resources && resources->present;
        mRoot = screens.data->root;
        if (mResources) {
            free(xcb_res_query_version_reply(mConnection, xcb_res_query_version(mConnection, 1, 2), nullptr));
        }
        // Windows made on the root from now on are reported (the round trips below make sure
        // the server has this before the box's process connects).
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(mConnection, mRoot, XCB_CW_EVENT_MASK, &mask);
        mWmState = Atom("WM_STATE");
        mPid = Atom("_NET_WM_PID");
        mMachine = Atom("WM_CLIENT_MACHINE");
        gethostname(mHost, sizeof(mHost) - 1);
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
                // A window named only as it is shown is looked at again then.
                const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
                Consider(created->window);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                Consider(mapped->window);
                if (mapped->window == mBox && !mFocused && !Managed(mBox)) {
                    Focus(mBox);
                    mFocused = true;
                }
            } else if (type == XCB_REPARENT_NOTIFY) {
                const auto* framed = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
                Consider(framed->window);
                if (framed->window == mBox && framed->parent != mRoot) {
                    mFrame = framed->parent;
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                mUnknown.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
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

    // Takes `window` for the box's when it is: at its creation, or when shown or framed if it
    // was not known then (a window made since the watch began, by an unknown process).
    void Consider(xcb_window_t window)
    {
        const bool fresh = mBox == XCB_NONE && mUnknown.size() < kUnknownMost && mUnknown.insert(window).second;
        if (mBox != XCB_NONE || (!fresh && !mUnknown.count(window))) {
            return;
        }
        const pid_t process = ProcessOf(window);
        if (IsBoxProcess(process)) {
            mBox = window;
            mUnknown.clear();
        } else if (process > 0) {
            mUnknown.erase(window);  // another program's
        }
    }

    // The process of the client that made a window: the X server's resource extension tells a
    // local client's; else the process the window names on this machine (_NET_WM_PID and
    // WM_CLIENT_MACHINE). -1 when neither tells (a window already gone, or not yet named).
    pid_t ProcessOf(xcb_window_t window)
    {
        const pid_t local = LocalProcessOf(window);
        return local > 0 ? local : NamedProcessOf(window);
    }

    pid_t NamedProcessOf(xcb_window_t window)
    {
        const xcb_get_property_cookie_t pidAsked =
            xcb_get_property(mConnection, 0, window, mPid, XCB_ATOM_CARDINAL, 0, 1);
        const xcb_get_property_cookie_t machineAsked =
            xcb_get_property(mConnection, 0, window, mMachine, XCB_ATOM_STRING, 0, sizeof(mHost) / 4);
        xcb_get_property_reply_t* pid = xcb_get_property_reply(mConnection, pidAsked, nullptr);
        xcb_get_property_reply_t* machine = xcb_get_property_reply(mConnection, machineAsked, nullptr);
        pid_t named = -1;
        if (pid && machine && pid->format == 32 && xcb_get_property_value_length(pid) == 4 && machine->format == 8 &&
            static_cast<size_t>(xcb_get_property_value_length(machine)) == strlen(mHost) &&
            memcmp(xcb_get_property_value(machine), mHost, strlen(mHost)) == 0) {
            named = static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(pid)));
        }
        free(pid);
        free(machine);
        return named;
    }

    pid_t LocalProcessOf(xcb_window_t window)
    {
        if (!mResources) {
            return -1;  // a request to a missing extension would close the connection
        }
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

    // The box's process (one this one started after the watch began) or one it started (SDL's
    // own box process in it).
    bool IsBoxProcess(pid_t pid) const
    {
        for (int generation = 0; generation < 2 && pid > 0; ++generation) {
            const pid_t parent = ParentOf(pid);
            if (parent == getpid()) {
                return !mBefore.count(pid);
            }
            pid = parent;
        }
        return false;
    }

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
    xcb_atom_t mPid = XCB_NONE;
    xcb_atom_t mMachine = XCB_NONE;
    char mHost[256] = {};
    // Windows made since the watch began whose process was not told yet; a few only (a program
    // making many windows meanwhile is not the box).
    static constexpr size_t kUnknownMost = 64;
    std::set<xcb_window_t> mUnknown;
    bool mResources = false;  // the server has the resource extension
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
    pthread_sigmask(SIG_SETMASK, nullptr, &mSignalMask);
    // Without its pipes (no descriptor left) the watch does not start: the box comes all the same.
    mHolding = HoldSignals();
    if (!mHolding) {
        return;
    }
    if (pipe2(mWake, O_CLOEXEC) != 0) {
        mWake[0] = mWake[1] = -1;
        return;
    }
    // The thread that shows the box holds off the termination signals while it is up, so they
    // reach a thread that takes them at once, the watch's: the one waiting for the box's process
    // might otherwise be chosen, and a thread sanitizer delivers no signal to a thread until its
    // wait has ended.
    sigset_t held;
    TerminationSignals(&held);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    // The box is shown once the watch listens to the display: its window is not missed.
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
        pthread_sigmask(SIG_SETMASK, &mSignalMask, nullptr);
    }
    for (int fd : mWake) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (mHolding) {
        ReleaseSignals();
    }
}

void Win_BoxWatch::Run(std::promise<void>* ready)
{
    sigset_t taken;
    TerminationSignals(&taken);
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    BoxFocus focus(mParent, mBefore);
    ready->set_value();
    for (;;) {
        focus.Handle();
        pollfd fds[3] = {{mWake[0], POLLIN, 0}, {s_signalPipe[0], POLLIN, 0}, {focus.Descriptor(), POLLIN, 0}};
        const int polled = poll(fds, 3, -1);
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
            // The box's process goes; SDL's own box process in it goes with it.
            for (pid_t child : Children()) {
                if (!mBefore.count(child)) {
                    kill(child, SIGKILL);
                }
            }
            // Ended by the signal itself, as without a box.
            Win_EndBySignal(signal);
        }
    }
}
