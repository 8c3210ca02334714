// The message box watch: its pipes and the termination signals as a box goes, where no display
// is needed (each case in a process of its own, a death test: it changes the signal handlers and
// the descriptor limit), and which window it takes for the box on a virtual X screen, with a box
// of its own making. The game's real boxes are tested with the game under Xvfb.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "win/WinBoxWatch.h"
#include "win/WinKernel.h"

namespace {

// A box shown while only `free` more descriptors can be made: the watch cannot make its pipes
// (or only some of them), SDL cannot open the display. The call must come back; an alarm ends
// a child that hangs.
void ShowBoxWithFreeDescriptors(int free)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Win_SetMessageBoxHook(nullptr);
    alarm(30);
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        highest = fcntl(fd, F_GETFD) != -1 ? fd : highest;
    }
    limit.rlim_cur = static_cast<rlim_t>(highest + 32);
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        taken.push_back(fd);
    }
    for (int i = 0; i < free && !taken.empty(); ++i) {
        close(taken.back());
        taken.pop_back();
    }
    Win_ShowMessageBox("No descriptor is left.", "Information", MB_OK | MB_ICONERROR);
    _exit(0);
}

TEST(WinBoxWatch, ABoxWithoutDescriptorsLeftComesBack)
{
    // None (no process list, no pipe); one (the list but no process's parent, no pipe); two (the
    // signals' pipe but no wake pipe); four (the watch runs, SDL cannot make the pipe to the box's
    // process); six (the box's process is made and finds no display).
    for (int free : {0, 1, 2, 4, 6}) {
        SCOPED_TRACE(free);
        EXPECT_EXIT(ShowBoxWithFreeDescriptors(free), testing::ExitedWithCode(0), "");
    }
}

int s_handled = 0;

void Handle(int)
{
    ++s_handled;
}

// A SIGTERM that comes as the box goes, after the watch has read its last signal: the program's
// own handler gets it when the box has gone, or without one the program ends by it. Never left
// for a later box.
void SignalAsTheBoxGoes(bool handler)
{
    unsetenv("DISPLAY");
    if (handler) {
        signal(SIGTERM, Handle);
    }
    Win_SetBoxGoneHook([]() { kill(getpid(), SIGTERM); });
    {
        Win_BoxWatch watch(0);
    }
    Win_SetBoxGoneHook(nullptr);
    _exit(s_handled == 1 ? 3 : 4);
}

TEST(WinBoxWatch, ASignalAsTheBoxGoesIsNotLost)
{
    EXPECT_EXIT(SignalAsTheBoxGoes(false), testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(SignalAsTheBoxGoes(true), testing::ExitedWithCode(3), "");
}

const int kTermination[] = {SIGTERM, SIGINT, SIGHUP};

// The thread sanitizer runs no handler in the box's process (a fork of a threaded program): the
// watch learns no signal there.
#if defined(__SANITIZE_THREAD__)
const bool kSignalTold = false;
#else
const bool kSignalTold = true;
#endif

// The box's own process (the first fork of the thread that shows the box) ends by each
// termination signal, as any process does, and the watch tells which; the program goes on. A
// second process for the same box (SDL's fallback to the desktop's dialog program) ends at once,
// as where that program is not installed: the box ends as it would there.
void SignalToTheBoxsProcess()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    alarm(30);
    for (int signal : kTermination) {
        Win_BoxWatch watch(0);
        const pid_t box = fork();
        if (box == 0) {
            for (;;) {
                pause();
            }
        }
        kill(box, signal);
        int status = 0;
        waitpid(box, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != signal) {
            _exit(4);
        }
        if (kSignalTold &&
            (watch.EndingSignal() != signal || watch.Failure().find("signal " + std::to_string(signal)) == std::string::npos)) {
            _exit(5);
        }
        const pid_t fallback = fork();
        if (fallback == 0) {
            _exit(0);
        }
        waitpid(fallback, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 129) {
            _exit(6);
        }
    }
    _exit(3);
}

// On a desktop with only a Wayland display SDL's own box cannot show: its fallback is the box.
void FallbackWithOnlyAWaylandDisplay()
{
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    alarm(30);
    Win_BoxWatch watch(0);
    int status = 0;
    for (int process = 0; process < 2; ++process) {
        const pid_t box = fork();
        if (box == 0) {
            _exit(7);
        }
        waitpid(box, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 7) {
            _exit(4);
        }
    }
    _exit(watch.EndingSignal() == 0 ? 3 : 5);
}

// The box's process, setting the user's locale as SDL's box does, reads UTF-8 whatever that
// locale is: one that is not UTF-8, one overridden by LC_ALL, one that is not installed.
void TheBoxReadsUtf8(const char* lcAll, const char* lang)
{
    alarm(30);
    unsetenv("LC_CTYPE");
    unsetenv("LC_MESSAGES");
    lcAll ? setenv("LC_ALL", lcAll, 1) : unsetenv("LC_ALL");
    lang ? setenv("LANG", lang, 1) : unsetenv("LANG");
    Win_BoxWatch watch(0);
    const pid_t box = fork();
    if (box == 0) {
        setlocale(LC_ALL, "");
        _exit(strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? 3 : 4);
    }
    int status = 0;
    waitpid(box, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
}

// A program started with the termination signals ignored (as nohup ignores SIGHUP) keeps them
// ignored while a box is up: one that comes meanwhile does not end it.
void IgnoredSignalsWhileABoxIsUp()
{
    unsetenv("DISPLAY");
    alarm(30);
    for (int signal : kTermination) {
        ::signal(signal, SIG_IGN);
    }
    {
        Win_BoxWatch watch(0);
        for (int signal : kTermination) {
            kill(getpid(), signal);
            // Taken by the watch's thread (this one holds it off) once no longer pending.
            sigset_t pending;
            for (sigpending(&pending); sigismember(&pending, signal); sigpending(&pending)) {
                sched_yield();
            }
            struct sigaction action;
            sigaction(signal, nullptr, &action);
            if (action.sa_handler != SIG_IGN) {
                _exit(4);
            }
        }
    }
    _exit(3);
}

TEST(WinBoxWatch, TheBoxsProcessEndsBySignalsAndIgnoredOnesStayIgnored)
{
    EXPECT_EXIT(SignalToTheBoxsProcess(), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(FallbackWithOnlyAWaylandDisplay(), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(IgnoredSignalsWhileABoxIsUp(), testing::ExitedWithCode(3), "");
}

TEST(WinBoxWatch, TheBoxsProcessReadsUtf8WhateverTheLocale)
{
    const struct {
        const char* lcAll;
        const char* lang;
    } locales[] = {{nullptr, "C"}, {nullptr, nullptr}, {nullptr, "POSIX"}, {"C", "C.UTF-8"},
                   {nullptr, "ja_JP.UTF-8"}, {"ja_JP.UTF-8", "C"}, {nullptr, "C.UTF-8"}};
    for (const auto& locale : locales) {
        SCOPED_TRACE(std::string("LC_ALL=") + (locale.lcAll ? locale.lcAll : "") + " LANG=" + (locale.lang ? locale.lang : ""));
        EXPECT_EXIT(TheBoxReadsUtf8(locale.lcAll, locale.lang), testing::ExitedWithCode(3), "");
    }
}

}  // namespace

namespace {

const char* const kServer = "/usr/bin/Xvfb";

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
    free(reply);
    return atom;
}

// A window named "Information" at (x, y) of the display, shown, and given the keyboard when
// `focus`.
xcb_connection_t* ShowWindow(const std::string& display, int16_t x, int16_t y, bool focus)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, x, y, 200, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // Named as SDL names its box.
    for (const char* type : {"STRING", "UTF8_STRING"}) {
        const char* property = strcmp(type, "STRING") == 0 ? "WM_NAME" : "_NET_WM_NAME";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, property), Atom(connection, type),
                            8, 11, "Information");
    }
    xcb_map_window(connection, window);
    if (focus) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));  // all done
    return connection;
}

template <typename Done>
bool WaitUntil(Done done)
{
    for (int i = 0; i < 200 && !done(); ++i) {
        usleep(50000);
    }
    return done();
}

// Where the window that has the keyboard lies (its left edge); -1 when no window has it.
int FocusAt(const std::string& display)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    int x = -1;
    if (xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
        if (xcb_get_geometry_reply_t* at = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, focus->focus), nullptr)) {
            x = focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT && at->width == 200 ? at->x : -1;
            free(at);
        }
        free(focus);
    }
    xcb_disconnect(connection);
    return x;
}

// Without a window manager. Another program's window bearing the box's caption holds the
// keyboard when the box is asked for (a terminal, before the game has a window), and the box's
// process is slow to show its window. The watch gives the keyboard to the box's window alone,
// and when the box has gone (no window of the program's to return to) leaves it to no one: the
// other program's window is neither given it nor activated.
TEST(WinBoxWatch, OnlyTheBoxTakesTheKeyboardAndNoOtherProgramGetsItBack)
{
    if (access(kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const int kOther = 300, kBox = 0;  // the windows' left edges
    int number[2], shown[2], answer[2];
    ASSERT_EQ(pipe(number), 0);
    ASSERT_EQ(pipe(shown), 0);
    ASSERT_EQ(pipe(answer), 0);
    const pid_t server = fork();
    if (server == 0) {
        const std::string fd = std::to_string(number[1]);
        execl(kServer, kServer, "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    char text[32] = {};
    ASSERT_GT(read(number[0], text, sizeof(text) - 1), 0);
    const std::string display = ":" + std::string(text, strcspn(text, "\n"));
    // The other program shows its window, then becomes another program (sleep) that keeps it.
    const pid_t other = fork();
    if (other == 0) {
        xcb_connection_t* connection = ShowWindow(display, kOther, kOther, true);
        fcntl(xcb_get_file_descriptor(connection), F_SETFD, 0);
        ssize_t written = write(shown[1], "x", 1);
        (void)written;
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    char byte = 0;
    ASSERT_EQ(read(shown[0], &byte, 1), 1);
    ASSERT_EQ(FocusAt(display), kOther);
    // Requests to a window manager to activate a window come to the root.
    xcb_connection_t* root = xcb_connect(display.c_str(), nullptr);
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(root, xcb_setup_roots_iterator(xcb_get_setup(root)).data->root, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t active = Atom(root, "_NET_ACTIVE_WINDOW");

    setenv("DISPLAY", display.c_str(), 1);
    bool boxTookIt = false;
    {
        Win_BoxWatch watch(0);
        const pid_t box = fork();
        if (box == 0) {
            usleep(300000);  // the watch looks before the box is there
            ShowWindow(display, kBox, kBox, false);
            ssize_t got = read(answer[0], &byte, 1);
            (void)got;
            _exit(0);
        }
        boxTookIt = WaitUntil([&]() { return FocusAt(display) == kBox; });
        ssize_t written = write(answer[1], "x", 1);  // the box is answered and goes
        (void)written;
        waitpid(box, nullptr, 0);
    }
    const int after = FocusAt(display);
    bool asked = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(root)) {
        asked = asked || ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                          reinterpret_cast<xcb_client_message_event_t*>(event)->type == active);
        free(event);
    }
    xcb_disconnect(root);
    unsetenv("DISPLAY");
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    EXPECT_TRUE(boxTookIt) << "the box never had the keyboard";
    EXPECT_NE(after, kOther) << "the keyboard went back to another program's window";
    EXPECT_FALSE(asked) << "a window manager was asked to activate another program's window";
}

}  // namespace
