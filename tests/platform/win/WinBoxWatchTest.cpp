// The message box watch: its pipes and the termination signals as a box goes, where no display
// is needed (each case in a process of its own, a death test: it changes the signal handlers and
// the descriptor limit), and which window it takes for the box on a virtual X screen, with a box
// of its own making. The game's real boxes are tested with the game under Xvfb.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "TestFiles.h"
#include "ZenityStandIn.h"
#include "win/WinBoxProcess.h"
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
    // signals' pipe but no wake pipe); four (the watch runs, no pipe to the box's process); six
    // (the box's process starts and finds no display).
    for (int free : {0, 1, 2, 4, 6}) {
        SCOPED_TRACE(free);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer build checks the type behind each virtual call by reading through a pipe
        // of its own; with the last descriptor taken as the watch's thread starts, that check
        // fails on the thread's own start.
        if (free == 4) {
            continue;
        }
#endif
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

// The box's process starts with an environment whose locale, set as SDL's box sets it, reads
// UTF-8 whatever the user's is: one that is not UTF-8, one overridden by LC_ALL, one that is not
// installed.
void TheBoxReadsUtf8(const char* lcAll, const char* lang)
{
    unsetenv("LC_CTYPE");
    unsetenv("LC_MESSAGES");
    lcAll ? setenv("LC_ALL", lcAll, 1) : unsetenv("LC_ALL");
    lang ? setenv("LANG", lang, 1) : unsetenv("LANG");
    static std::vector<std::string> box;
    box = Win_BoxEnvironment();
    clearenv();
    for (std::string& variable : box) {
        putenv(variable.data());
    }
    setlocale(LC_ALL, "");
    _exit(strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? 3 : 4);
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

// SDL's fallback to the desktop's dialog program (zenity, a stand-in here) is refused where no
// display could show SDL's own box, or only a silent X display was named; on a desktop with only
// a Wayland display it is the box. Either way the box comes back with the safe answer.
void FallbackToTheDialogProgram(const char* x, const char* wayland, bool called)
{
    Win_SetMessageBoxHook(nullptr);
    alarm(30);
    int status = 3;
    {
        const ZenityStandIn zenity;
        setenv("PATH", zenity.Path().c_str(), 1);
        x ? setenv("DISPLAY", x, 1) : unsetenv("DISPLAY");
        wayland ? setenv("WAYLAND_DISPLAY", wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        const int answer = MessageBoxA(nullptr, "Go on?", "Question", MB_YESNO);
        status = answer != IDNO ? 4 : zenity.Calls().empty() == called ? 5 : 3;
    }
    _exit(status);
}

TEST(WinBoxWatch, TheDialogProgramIsTheBoxOnlyWithOnlyAWaylandDisplay)
{
    EXPECT_EXIT(FallbackToTheDialogProgram(nullptr, nullptr, false), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(FallbackToTheDialogProgram(":97", "wayland-97", false), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(FallbackToTheDialogProgram(nullptr, "wayland-97", true), testing::ExitedWithCode(3), "");
}

// Boxes shown while other threads are busy in the locale and the environment (as the program's
// load thread or a second box may be): a process forked from this one would find their locks
// held for good. Every box comes back.
void BoxesWhileOtherThreadsAreBusy()
{
    Win_SetMessageBoxHook(nullptr);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::atomic<bool> stop{false};
    std::thread locales([&]() {
        while (!stop.load()) {
            if (locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
                freelocale(locale);
            }
        }
    });
    // The environment's lock is taken over and over, as setenv takes it; a variable set or
    // changed meanwhile would race with any reader of the environment, getenv included.
    std::thread environment([&]() {
        while (!stop.load()) {
            unsetenv("QZL_NEVER_SET");
        }
    });
    const int kBoxes = 12;
    std::mutex lock;
    std::condition_variable changed;
    int done = 0;
    std::thread boxes([&]() {
        for (int i = 0; i < kBoxes; ++i) {
            Win_ShowMessageBox("Busy.", "Information", MB_OK);
            std::lock_guard<std::mutex> guard(lock);
            ++done;
            changed.notify_all();
        }
    });
    std::unique_lock<std::mutex> guard(lock);
    for (int seen = 0; seen < kBoxes; seen = done) {
        if (!changed.wait_for(guard, std::chrono::seconds(10), [&]() { return done > seen; })) {
            fprintf(stderr, "box %d of %d did not come back within 10 s\n", seen + 1, kBoxes);
            for (pid_t child : TestEnv::ChildrenOf(getpid())) {
                kill(child, SIGKILL);  // a box's process would hold the test's pipe open
            }
            _exit(4);
        }
    }
    guard.unlock();
    stop.store(true);
    boxes.join();
    locales.join();
    environment.join();
    _exit(3);
}

TEST(WinBoxWatch, EveryBoxComesBackWhileOtherThreadsUseTheLocaleAndTheEnvironment)
{
    EXPECT_EXIT(BoxesWhileOtherThreadsAreBusy(), testing::ExitedWithCode(3), "");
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

// A virtual X screen of 640 x 480 on a display of its own, in `display`; its server's process.
pid_t StartServer(std::string* display)
{
    return TestEnv::StartXvfb({"-screen", "0", "640x480x24", "-nolisten", "tcp"}, display);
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
// window, made by a process of the box's process, is slow to show. The watch gives the keyboard to the box's window alone,
// and when the box has gone (no window of the program's to return to) leaves it to no one: the
// other program's window is neither given it nor activated.
TEST(WinBoxWatch, OnlyTheBoxTakesTheKeyboardAndNoOtherProgramGetsItBack)
{
    if (access(kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const int kOther = 300, kBox = 0;  // the windows' left edges
    int shown[2], answer[2];
    ASSERT_EQ(pipe(shown), 0);
    ASSERT_EQ(pipe(answer), 0);
    std::string display;
    const pid_t server = StartServer(&display);
    ASSERT_GT(server, 0);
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
        // The box's process leaves its window to a process of its own, as SDL's box does.
        const pid_t box = fork();
        if (box == 0) {
            if (fork() == 0) {
                usleep(300000);  // the watch looks before the box is there
                ShowWindow(display, kBox, kBox, false);
                ssize_t got = read(answer[0], &byte, 1);
                (void)got;
                _exit(0);
            }
            wait(nullptr);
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

// Whether a window named `name` is shown on the root of the display.
bool Shown(xcb_connection_t* connection, const char* name)
{
    bool shown = false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
        connection, xcb_query_tree(connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root), nullptr);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !shown; ++i) {
        const xcb_window_t window = xcb_query_tree_children(tree)[i];
        xcb_get_property_reply_t* title = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        shown = title && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                std::string(static_cast<const char*>(xcb_get_property_value(title)), xcb_get_property_value_length(title)) == name;
        free(title);
        free(attributes);
    }
    free(tree);
    return shown;
}

// A stand-in for the program's crash reporter: a fault handler that notes that it ran.
char s_reporterNote[256];

void CrashReporter(int)
{
    const int fd = open(s_reporterNote, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ssize_t written = write(fd, "the crash reporter ran\n", 23);
    (void)written;
    _exit(99);
}

// Signals to the box's process and to SDL's own box process in it, with a question up on a
// virtual screen: each ends only the box, which comes back with the safe answer and the signal's
// words; none runs the program's crash reporter. Termination signals the program ignores stay
// ignored in both; a fault ignored by the program still ends the box's process. The question's
// words never show on its process's command line.
// Prints each row that failed; exits with 3 when none did.
void SignalsToTheBoxsProcesses()
{
    Win_SetMessageBoxHook(nullptr);
    alarm(120);
    const char* tmp = getenv("TMPDIR");
    snprintf(s_reporterNote, sizeof(s_reporterNote), "%s/crash-reporter-%d", tmp && *tmp ? tmp : "/tmp", getpid());
    const std::string saidPath = std::string(s_reporterNote) + ".err";
    for (int signal : {SIGSEGV, SIGABRT}) {
        ::signal(signal, CrashReporter);
    }
    std::string display;
    const pid_t server = StartServer(&display);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // Connected before any box: libXau, which each connection asks, is not for two threads at once.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const int err = dup(2);
    const int file = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, 2);

    const struct {
        const char* what;
        bool sdls;      // to SDL's own box process, else to the box's process
        int signal;
        bool ignored;   // the program ignores it: a termination signal is sent to both, then SIGTERM
                        // to SDL's; a fault is sent to the box's process
        int told;
    } rows[] = {
        {"SIGSEGV to the box's process", false, SIGSEGV, false, SIGSEGV},
        {"SIGABRT to the box's process", false, SIGABRT, false, SIGABRT},
        {"SIGSEGV, ignored, to the box's process", false, SIGSEGV, true, SIGSEGV},
        {"SIGSEGV to SDL's box process", true, SIGSEGV, false, SIGSEGV},
        {"SIGABRT to SDL's box process", true, SIGABRT, false, SIGABRT},
        {"SIGTERM to SDL's box process", true, SIGTERM, false, SIGTERM},
        {"SIGHUP, ignored, to both", true, SIGHUP, true, SIGTERM},
    };
    std::string failed;
    size_t seen = 0;
    for (const auto& row : rows) {
        const bool fault = row.signal == SIGSEGV || row.signal == SIGABRT;
        ::signal(SIGHUP, row.ignored && !fault ? SIG_IGN : SIG_DFL);
        if (fault) {
            ::signal(row.signal, row.ignored ? SIG_IGN : CrashReporter);
        }
        std::atomic<int> answer{0};
        std::thread question([&]() { answer.store(MessageBoxA(nullptr, "Go on?", "Question", MB_YESNO)); });
        pid_t box = -1, sdls = -1;
        const bool up = WaitUntil([&]() {
            const std::vector<pid_t> children = TestEnv::ChildrenOf(getpid());
            box = children.size() == 2 ? children[children[0] == server ? 1 : 0] : -1;
            const std::vector<pid_t> inBox = box > 0 ? TestEnv::ChildrenOf(box) : std::vector<pid_t>();
            sdls = inBox.size() == 1 ? inBox[0] : -1;
            return box > 0 && (sdls > 0 || !row.sdls) && Shown(connection, "Question");
        });
        if (!up) {
            if (box > 0) {  // -1 would signal every process there is
                kill(box, SIGKILL);
            }
            question.join();
            const std::string said = TestFiles::ReadText(saidPath).substr(seen);
            seen += said.size();
            failed += std::string(row.what) + ": no box came up; said: " + said.substr(0, 300) + "\n";
            continue;
        }
        if (TestFiles::ReadText("/proc/" + std::to_string(box) + "/cmdline").find("Go on?") != std::string::npos) {
            failed += std::string(row.what) + ": the question's words are on its process's command line\n";
        }
        if (row.ignored && !fault) {
            kill(sdls, SIGHUP);
            kill(box, SIGHUP);
        }
        kill(row.sdls ? sdls : box, row.ignored && !fault ? SIGTERM : row.signal);
        if (!WaitUntil([&]() { return answer.load() != 0; })) {
            failed += std::string(row.what) + ": the box did not come back\n";
            kill(box, SIGKILL);
        }
        question.join();
        const std::string said = TestFiles::ReadText(saidPath).substr(seen);
        seen += said.size();
        const std::string words = "MessageBox \"Question\" was ended without an answer (its process was ended by signal " +
                                  std::to_string(row.told) + ", SIG" + sigabbrev_np(row.told) + "); answered No: Go on?\n";
        if (answer.load() != IDNO || said != words) {
            failed += std::string(row.what) + ": answered " + std::to_string(answer.load()) + ", said: " + said.substr(0, 300);
        }
    }
    if (access(s_reporterNote, F_OK) == 0) {
        failed += TestFiles::ReadText(s_reporterNote);
    }
    dup2(err, 2);
    xcb_disconnect(connection);
    unlink(saidPath.c_str());
    unlink(s_reporterNote);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fprintf(stderr, "%s", failed.c_str());
    _exit(failed.empty() ? 3 : 4);
}

TEST(WinBoxWatch, TheBoxsProcessEndsBySignalsAndIgnoredOnesStayIgnored)
{
    EXPECT_EXIT(IgnoredSignalsWhileABoxIsUp(), testing::ExitedWithCode(3), "");
    if (access(kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    EXPECT_EXIT(SignalsToTheBoxsProcesses(), testing::ExitedWithCode(3), "");
}

}  // namespace
