#include "WinBoxWatch.h"

#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kSignalCount = static_cast<int>(sizeof(kSignals) / sizeof(kSignals[0]));

// The termination signals reach the watches through one pipe while any box is up; the
// program's own handlers (SDL's) come back when the last box has gone.
std::mutex s_lock;
int s_watches = 0;
int s_signalPipe[2] = {-1, -1};
struct sigaction s_previous[kSignalCount];

void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    ssize_t written = write(s_signalPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

void HoldSignals()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_signalPipe[0] < 0 && pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_signalPipe[0] = s_signalPipe[1] = -1;
        return;
    }
    if (s_watches++ > 0) {
        return;
    }
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &action, &s_previous[i]);
    }
}

void ReleaseSignals()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_signalPipe[0] < 0 || --s_watches > 0) {
        return;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &s_previous[i], nullptr);
    }
}

// SDL shows a box in a process of its own: a fork copies only the forking thread, and a lock the
// watch held then (the allocator's, the X library's) would stay locked in the box's process
// for good. The watch works only while holding this lock, and a fork takes it first.
std::mutex s_workLock;
std::once_flag s_forkHandlers;

void LockWorkForFork()
{
    s_workLock.lock();
}

void UnlockWorkAfterFork()
{
    s_workLock.unlock();
}

// The processes this one started (their parent is this process).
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
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        char path[64];
        snprintf(path, sizeof(path), "/proc/%ld/stat", pid);
        FILE* file = fopen(path, "r");
        if (!file) {
            continue;
        }
        char text[512] = {};
        const size_t n = fread(text, 1, sizeof(text) - 1, file);
        fclose(file);
        text[n] = '\0';
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const char* close = strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (close && sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
            children.insert(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return children;
}

// The box's window on an X display: a shown window named by the caption, at the top (no window
// manager) or in a window manager's frame. Without a window manager it is given the input focus
// once found. When the box has gone, the keyboard goes back: to the program's window when it has
// one, else to the window that had it when the box came (another program's, such as the running
// copy's window that a second copy's box took it from).
class FocusGiver {
public:
    FocusGiver(const std::string& caption, uint32_t focusAfter) : mCaption(caption), mAfter(focusAfter)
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
        mRoot = screens.data->root;
        mName = Atom("_NET_WM_NAME");
        mUtf8 = Atom("UTF8_STRING");
        mActive = Atom("_NET_ACTIVE_WINDOW");
        mUsable = mName != XCB_NONE && mUtf8 != XCB_NONE;
        if (xcb_get_input_focus_reply_t* focus =
                xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr)) {
            mBefore = focus->focus;
            free(focus);
        }
    }
    ~FocusGiver()
    {
        if (mConnection) {
            xcb_disconnect(mConnection);
        }
    }

    // False once there is nothing more to do (the box found, or no display to look at).
    bool Pending() const { return mUsable && mBox == XCB_NONE; }

    void Try()
    {
        bool top = false;
        mBox = FindBox(&top);
        if (mBox != XCB_NONE && top) {
            Focus(mBox);
        }
    }

    // After the box: waits (a second at most) until the display has taken its window down, so that
    // a window manager's handling of it comes first, then hands the keyboard back.
    void GiveBack()
    {
        if (!mUsable || mBox == XCB_NONE) {
            return;  // no box was seen: the focus never moved
        }
        for (int i = 0; i < 50 && Viewable(mBox); ++i) {
            usleep(20000);
        }
        const xcb_window_t target = mAfter != 0 ? mAfter : mBefore;
        if (target == XCB_NONE || target == XCB_INPUT_FOCUS_POINTER_ROOT || target == mRoot || !Viewable(target)) {
            return;
        }
        // A window manager activates it (raised, its frame marked; as a pager asks, which no
        // focus-stealing rule refuses); without one the focus is set directly.
        if (mActive != XCB_NONE) {
            xcb_client_message_event_t message;
            memset(&message, 0, sizeof(message));
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = target;
            message.type = mActive;
            message.data.data32[0] = 2;
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(mConnection, 0, mRoot,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&message));
        }
        Focus(target);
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

    // Gives `window` the keyboard; a window that has just gone takes nothing.
    void Focus(xcb_window_t window)
    {
        free(xcb_request_check(
            mConnection, xcb_set_input_focus_checked(mConnection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME)));
    }

    bool Viewable(xcb_window_t window, bool* managed = nullptr)
    {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            mConnection, xcb_get_window_attributes(mConnection, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (managed) {
            *managed = attributes && !attributes->override_redirect;
        }
        free(attributes);
        return shown;
    }

    // The box among the top-level windows, topmost first, and one level below them (a window
    // manager's frames); `top` says which.
    xcb_window_t FindBox(bool* top)
    {
        xcb_window_t found = XCB_NONE;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, mRoot), nullptr);
        if (!tree) {
            mUsable = false;
            return found;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found == XCB_NONE; --i) {
            bool managed = false;
            if (!Viewable(children[i], &managed)) {
                continue;
            }
            if (managed && IsBox(children[i])) {
                found = children[i];
                *top = true;
                break;
            }
            xcb_query_tree_reply_t* frame =
                xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, children[i]), nullptr);
            if (!frame) {
                continue;
            }
            const xcb_window_t* inside = xcb_query_tree_children(frame);
            for (int j = 0; j < xcb_query_tree_children_length(frame) && found == XCB_NONE; ++j) {
                if (Viewable(inside[j]) && IsBox(inside[j])) {
                    found = inside[j];
                    *top = false;
                }
            }
            free(frame);
        }
        free(tree);
        return found;
    }

    bool IsBox(xcb_window_t window)
    {
        const uint32_t words = static_cast<uint32_t>((mCaption.size() + 4) / 4);
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            mConnection, xcb_get_property(mConnection, 0, window, mName, mUtf8, 0, words), nullptr);
        bool same = false;
        if (name && name->format == 8) {
            const int length = xcb_get_property_value_length(name);
            same = length == static_cast<int>(mCaption.size()) && name->bytes_after == 0 &&
                   memcmp(xcb_get_property_value(name), mCaption.data(), mCaption.size()) == 0;
        }
        free(name);
        return same;
    }

    std::string mCaption;
    uint32_t mAfter;
    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mRoot = 0;
    xcb_atom_t mName = XCB_NONE;
    xcb_atom_t mUtf8 = XCB_NONE;
    xcb_atom_t mActive = XCB_NONE;
    xcb_window_t mBefore = XCB_NONE;
    xcb_window_t mBox = XCB_NONE;
    bool mUsable = false;
};

}  // namespace

Win_BoxWatch::Win_BoxWatch(const std::string& caption, uint32_t focusAfter)
    : mCaption(caption), mFocusAfter(focusAfter), mBefore(Children())
{
    std::call_once(s_forkHandlers, []() { pthread_atfork(LockWorkForFork, UnlockWorkAfterFork, UnlockWorkAfterFork); });
    HoldSignals();
    if (pipe2(mWake, O_CLOEXEC) != 0) {
        mWake[0] = mWake[1] = -1;
    }
    // The box is shown once the thread has started and connected: no fork meets it half-way.
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    mThread = std::thread(&Win_BoxWatch::Run, this, &ready);
    started.wait();
}

Win_BoxWatch::~Win_BoxWatch()
{
    if (mWake[1] >= 0) {
        const char byte = 0;
        ssize_t written = write(mWake[1], &byte, 1);
        (void)written;
    }
    if (mThread.joinable()) {
        mThread.join();
    }
    for (int fd : mWake) {
        if (fd >= 0) {
            close(fd);
        }
    }
    ReleaseSignals();
}

void Win_BoxWatch::Run(std::promise<void>* ready)
{
    std::unique_lock<std::mutex> work(s_workLock);
    FocusGiver focus(mCaption, mFocusAfter);
    ready->set_value();
    for (;;) {
        pollfd fds[2] = {{mWake[0], POLLIN, 0}, {s_signalPipe[0], POLLIN, 0}};
        work.unlock();
        const int polled = poll(fds, 2, focus.Pending() ? 50 : -1);
        work.lock();
        if (polled < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents) {
            focus.GiveBack();  // the box has gone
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
        if (focus.Pending()) {
            focus.Try();
        }
    }
}
