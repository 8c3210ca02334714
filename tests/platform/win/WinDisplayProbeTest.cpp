// Asking a display whether it answers: against scripted sockets for every kind of answer, and
// against a real X server that wants the user's cookie.
#include <gtest/gtest.h>

#include <X11/Xauth.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DisplayStandIn.h"
#include "TestEnv.h"
#include "win/WinDisplayProbe.h"

namespace {

using TestDisplay::Reply;

Reply Always(Reply reply, int)
{
    return reply;
}

const char* Said(Win_DisplayAnswer answer)
{
    switch (answer) {
    case WIN_DISPLAY_ANSWERED:
        return "answered";
    case WIN_DISPLAY_NO_SCREEN:
        return "no screen";
    case WIN_DISPLAY_REFUSED:
        return "refused";
    case WIN_DISPLAY_SILENT:
        return "silent";
    }
    return "?";
}

TEST(WinDisplayProbe, AsksEachKindOfDisplay)
{
    using std::placeholders::_1;
    const TestDisplay::XStandIn answers(std::bind(Always, Reply::kAnswer, _1));
    const TestDisplay::XStandIn holds(std::bind(Always, Reply::kHold, _1));
    const TestDisplay::XStandIn refuses(std::bind(Always, Reply::kRefuse, _1));
    const TestDisplay::WaylandStandIn compositor(std::bind(Always, Reply::kAnswer, _1));
    const TestDisplay::WaylandStandIn silentCompositor(std::bind(Always, Reply::kHold, _1));
    const TestDisplay::WaylandStandIn headless(std::bind(Always, Reply::kAnswerWithoutSeat, _1));
    ASSERT_FALSE(answers.name.empty() || holds.name.empty() || refuses.name.empty());
    ASSERT_TRUE(compositor.Ok() && silentCompositor.Ok() && headless.Ok());
    struct Case {
        Win_DisplayKind kind;
        std::string name;     // DISPLAY or WAYLAND_DISPLAY
        std::string runtime;  // XDG_RUNTIME_DIR
        Win_DisplayAnswer answer;
        bool seat = false;    // Wayland: a seat among the globals
    };
    const Case cases[] = {
        {WIN_DISPLAY_X11, answers.name, "", WIN_DISPLAY_ANSWERED},
        {WIN_DISPLAY_X11, "unix" + answers.name + ".0", "", WIN_DISPLAY_ANSWERED},
        {WIN_DISPLAY_X11, answers.name + ".1", "", WIN_DISPLAY_NO_SCREEN},
        {WIN_DISPLAY_X11, holds.name, "", WIN_DISPLAY_SILENT},
        {WIN_DISPLAY_X11, refuses.name, "", WIN_DISPLAY_REFUSED},
        // No server has this number: no socket, nothing on the loopback's port.
        {WIN_DISPLAY_X11, ":4711", "", WIN_DISPLAY_REFUSED},
        {WIN_DISPLAY_WAYLAND, "wayland-standin", compositor.runtime, WIN_DISPLAY_ANSWERED, true},
        {WIN_DISPLAY_WAYLAND, compositor.runtime + "/wayland-standin", "/nonexistent", WIN_DISPLAY_ANSWERED, true},
        // A headless compositor: its globals (one longer than what is looked at) name no seat.
        {WIN_DISPLAY_WAYLAND, "wayland-standin", headless.runtime, WIN_DISPLAY_ANSWERED, false},
        {WIN_DISPLAY_WAYLAND, "wayland-standin", silentCompositor.runtime, WIN_DISPLAY_SILENT},
        {WIN_DISPLAY_WAYLAND, "wayland-none", compositor.runtime, WIN_DISPLAY_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv::ScopedEnv env;
        env.Set(c.kind == WIN_DISPLAY_X11 ? "DISPLAY" : "WAYLAND_DISPLAY", c.name);
        env.Set("XDG_RUNTIME_DIR", c.runtime);
        Win_DisplayAddress address;
        std::string problem;
        ASSERT_TRUE(Win_PrepareDisplayAddress(c.kind, &address, &problem)) << problem;
        int kept = -2;
        bool seat = false;
        const int64_t asked = TestDisplay::NowMs();
        const Win_DisplayAnswer answer = Win_AskDisplay(address, 300, &kept, &seat);
        EXPECT_STREQ(Said(answer), Said(c.answer));
        EXPECT_EQ(seat, c.seat);
        EXPECT_GE(TestDisplay::NowMs() - asked, c.answer == WIN_DISPLAY_SILENT ? 300 : 0);
        // Only an answered connection is kept.
        EXPECT_EQ(kept >= 0, answer == WIN_DISPLAY_ANSWERED);
        if (kept >= 0) {
            close(kept);
        }
    }

    // Names that are no display are said before anything is asked.
    struct Refusal {
        Win_DisplayKind kind;
        const char* variable;
        const std::string* value;
        const char* says;
    };
    const std::string garbage = "garbage";
    const std::string unknownHost = "no-such-host.invalid:0";
    const Refusal refusals[] = {
        {WIN_DISPLAY_X11, "DISPLAY", nullptr, "DISPLAY is not set"},
        {WIN_DISPLAY_X11, "DISPLAY", &garbage, "DISPLAY=\"garbage\" is no display name"},
        {WIN_DISPLAY_X11, "DISPLAY", &unknownHost, "DISPLAY=\"no-such-host.invalid:0\" names a host that cannot be found"},
        {WIN_DISPLAY_WAYLAND, "XDG_RUNTIME_DIR", nullptr, "XDG_RUNTIME_DIR is not set"},
    };
    for (const Refusal& r : refusals) {
        TestEnv::ScopedEnv env;
        env.Unset("WAYLAND_DISPLAY");
        env.Set(r.variable, r.value);
        Win_DisplayAddress address;
        std::string problem;
        EXPECT_FALSE(Win_PrepareDisplayAddress(r.kind, &address, &problem)) << r.says;
        EXPECT_EQ(problem, r.says);
    }
}

bool WriteCookie(const std::string& path, const char* cookie)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    char name[] = "MIT-MAGIC-COOKIE-1";
    Xauth entry = {};
    entry.family = FamilyWild;  // any address, any display number
    entry.name = name;
    entry.name_length = sizeof(name) - 1;
    entry.data = const_cast<char*>(cookie);
    entry.data_length = 16;
    const bool ok = XauWriteAuth(file, &entry) == 1;
    return fclose(file) == 0 && ok;
}

// Only a connection that gave the right cookie learns the server's screens: a screen it lacks is
// then told apart from a refused cookie.
TEST(WinDisplayProbe, GreetsARealServerWithTheUsersCookie)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    TestEnv::ScopedTmpDir tmp("qzl-probe");
    const std::string authority = tmp.Path() + "/server.auth";
    const std::string wrong = tmp.Path() + "/wrong.auth";
    ASSERT_TRUE(WriteCookie(authority, "0123456789abcdef"));
    ASSERT_TRUE(WriteCookie(wrong, "fedcba9876543210"));
    std::string display;
    // Admitting only the holders of the cookie; -noreset: each question's connection is the
    // server's last client as it closes.
    const pid_t server = TestEnv::StartXvfb({"-auth", authority, "-nolisten", "tcp", "-noreset"}, &display);
    ASSERT_GT(server, 0);
    struct Case {
        const std::string* authority;
        const char* screen;
        Win_DisplayAnswer answer;
    };
    const Case cases[] = {
        {&authority, "", WIN_DISPLAY_ANSWERED},
        {&authority, ".1", WIN_DISPLAY_NO_SCREEN},
        // Refused for its cookie, the connection still shows a server that answers.
        {&wrong, ".1", WIN_DISPLAY_ANSWERED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.authority + " " + c.screen);
        TestEnv::ScopedEnv env;
        env.Set("DISPLAY", display + c.screen);
        env.Set("XAUTHORITY", *c.authority);
        Win_DisplayAddress address;
        ASSERT_TRUE(Win_PrepareDisplayAddress(WIN_DISPLAY_X11, &address, nullptr));
        EXPECT_STREQ(Said(Win_AskDisplay(address, 20000)), Said(c.answer));
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

}  // namespace
