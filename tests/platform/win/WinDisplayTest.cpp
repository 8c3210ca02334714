// The program's own connections to its display outside the first check: the start's watch on a
// display forwarded to a real X server, and the video a window of its own starts. Each case runs
// in a process of its own (a death test): it starts SDL's video on a display of its choosing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "DisplayStandIn.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "win/WinToolWindow.h"
#include "win/WinUser.h"

namespace {

using TestDisplay::Reply;

// The start's watch finds one of its questions unanswered for the whole deadline, on a display
// that answers every new connection (a forward, as ssh -X makes, that stalled one of them): asked
// once more on a new connection, the display answers, and the start goes on.
// Exits with 3 when the start went on; the watch ends it with 1 otherwise.
void StartWhoseWatchMeetsAStalledQuestion()
{
    alarm(60);
    std::string real;
    const pid_t server = TestEnv::StartXvfb({"-nolisten", "tcp", "-noreset"}, &real);
    if (server < 0) {
        _exit(5);
    }
    std::atomic<bool> holdNext{false};
    std::atomic<int> held{-1};
    const TestDisplay::XStandIn forward(
        [&](int n) {
            if (holdNext.exchange(false)) {
                held.store(n);
                return Reply::kHold;
            }
            return Reply::kForward;
        },
        real);
    setenv("DISPLAY", forward.name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    Win_SetStartDeadline(2000);
    if (!Win_RequireDisplay("WatchTest")) {
        _exit(6);
    }
    // SDL has its connections: the watch's next question stalls.
    holdNext.store(true);
    for (int i = 0; i < 100 && (held.load() < 0 || i < 80); ++i) {
        usleep(100000);  // past the deadline, and the last question's time
    }
    Win_EndStart();
    kill(server, SIGKILL);
    _exit(held.load() >= 0 ? 3 : 4);
}

TEST(WinDisplay, TheWatchAsksOnANewConnectionBeforeItEndsTheStart)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    EXPECT_EXIT(StartWhoseWatchMeetsAStalledQuestion(), testing::ExitedWithCode(3), "");
}

// A window of its own (the crash report's) on an X display that has gone, with no Wayland session:
// it does not open, on no driver nobody sees, and libwayland says nothing on standard error.
// Exits with 3 when so.
void OpenAToolWindowWithoutADisplay()
{
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("DISPLAY", ":4711", 1);
    const std::string said = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/toolwindow-said";
    const int file = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, 2);
    WinToolWindow window;
    const bool opened = window.Open("Crash Report", 200, 100);
    window.Close();
    const std::string text = TestFiles::ReadText(said);
    printf("opened %d, said: %s\n", opened ? 1 : 0, text.c_str());
    fflush(stdout);
    _exit(!opened && text.empty() ? 3 : 4);
}

TEST(WinDisplay, AWindowOfItsOwnOpensOnlyOnADisplayAndQuietly)
{
    EXPECT_EXIT(OpenAToolWindowWithoutADisplay(), testing::ExitedWithCode(3), "");
}

}  // namespace
