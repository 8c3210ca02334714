// The programs' start without a display: they refuse with a message and an error, and
// start nothing (no user folder, no log), nor try a box where none can show. Named on purpose,
// the offscreen driver still runs them (the data set's start-up test and the replays); a real
// display is found by itself (the window tests under Xvfb).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZenityStandIn.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // wait status; -1 when it had not ended by itself
    std::string err;
};

// Runs the program with the display variables removed, then `extra` set, a fresh user folder
// and `path` for PATH; `userFiles` tells whether anything was written there. Once standard error
// shows `endOn` (when given), the program is sent SIGTERM.
Outcome StartWithout(const char* program, const std::vector<std::string>& extra, const std::string& path,
                     const std::string& endOn, bool* userFiles)
{
    char home[] = "/tmp/qzl-nodisplay-XXXXXX";
    Outcome run;
    if (!mkdtemp(home)) {
        return run;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Without XDG_RUNTIME_DIR, as on a machine with no desktop session, libwayland complains
        // when SDL looks for a Wayland display.
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" && name != "XDG_DATA_HOME" &&
            name != "XDG_RUNTIME_DIR" && name != "PATH") {
            env.push_back(entry);
        }
    }
    env.push_back(std::string("XDG_DATA_HOME=") + home);
    env.push_back("PATH=" + path);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execle(program, program, static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Bounded: a program that runs on unseen would otherwise never end.
    bool ended = false;
    for (int i = 0; i < 600 && run.status == -1; ++i) {
        char buffer[512];
        ssize_t got;
        while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) {
            run.err.append(buffer, static_cast<size_t>(got));
        }
        if (!endOn.empty() && !ended && run.err.find(endOn) != std::string::npos) {
            ended = kill(child, SIGTERM) == 0;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            run.status = status;
        } else {
            usleep(100000);
        }
    }
    if (run.status == -1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) {
        run.err.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    const std::string list = std::string("ls -A '") + home + "' | grep -q .";
    *userFiles = system(list.c_str()) == 0;
    const std::string cleanup = std::string("rm -rf '") + home + "'";
    if (system(cleanup.c_str()) != 0) {
    }
    return run;
}

// A socket that takes connections and never answers them, bound where `path` says (a leading
// '@' for the abstract namespace); `ok` when it listens.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof(address.sun_path) - 1));
        if (path[0] == '@') {
            address.sun_path[0] = '\0';
        }
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] == '@' ? 0 : 1));
        ok = bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(fd, 16) == 0;
    }
    ~SilentSocket() { close(fd); }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    bool ok = false;

private:
    int fd = -1;
};

// An X display that takes connections and never answers them: a socket where an X server keeps
// its own (in the abstract namespace, where libxcb looks first), nothing reading it. Its name
// for DISPLAY; empty when no display number was free.
class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int number = 5000 + getpid() % 1000; name.empty() && number < 7000; ++number) {
            socket = std::make_unique<SilentSocket>("@/tmp/.X11-unix/X" + std::to_string(number));
            if (socket->ok) {
                name = ":" + std::to_string(number);
            }
        }
    }

    std::string name;

private:
    std::unique_ptr<SilentSocket> socket;
};

// A Wayland display that takes connections and never answers them (a hung compositor): a socket
// named "wayland-silent" in a runtime folder of its own.
class SilentWaylandDisplay {
public:
    SilentWaylandDisplay()
    {
        char folder[] = "/tmp/qzl-wayland-XXXXXX";
        if (mkdtemp(folder)) {
            runtime = folder;
            socket = std::make_unique<SilentSocket>(runtime + "/wayland-silent");
        }
    }
    ~SilentWaylandDisplay()
    {
        socket.reset();
        if (!runtime.empty()) {
            unlink((runtime + "/wayland-silent").c_str());
            rmdir(runtime.c_str());
        }
    }
    SilentWaylandDisplay(const SilentWaylandDisplay&) = delete;
    SilentWaylandDisplay& operator=(const SilentWaylandDisplay&) = delete;

    bool Ok() const { return socket && socket->ok; }

    std::string runtime;

private:
    std::unique_ptr<SilentSocket> socket;
};

TEST(ProgramStartTest, RefusesToRunWithoutADisplay)
{
    const SilentDisplay silent;
    ASSERT_FALSE(silent.name.empty());
    const SilentWaylandDisplay silentWayland;
    ASSERT_TRUE(silentWayland.Ok());
    const ZenityStandIn zenity;
    const std::string quiet = "(DISPLAY=\"" + silent.name + "\" does not answer)";
    const std::string display = "DISPLAY=" + silent.name;
    const std::string waiting = ": waiting for the display (";
    struct {
        const char* program;
        std::vector<std::string> env;
        std::string says;
        bool waits = false;     // says first that the display has not answered yet
        bool terminate = false;  // is sent SIGTERM while it waits
    } const cases[] = {
        {LUMIVALE_PROGRAM, {}, "there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)"},
        // A display that cannot be opened (no server has this number) is no display either.
        {LUMIVALE_PROGRAM, {"DISPLAY=:4711"}, "(DISPLAY=\":4711\" cannot be opened)"},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11", "DISPLAY=:4711"}, "(DISPLAY=\":4711\" cannot be opened)"},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11"}, "there is no display to show the window on (DISPLAY is not set)"},
        // Nor is one that never answers, however SDL_VIDEODRIVER names its driver (SDL takes a
        // list, without regard to case); no box is tried there (it would wait as well). A
        // termination signal still ends the wait.
        {LUMIVALE_PROGRAM, {display}, quiet, true},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11", display}, quiet, true},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=X11", display}, quiet, true},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11,wayland", display}, quiet, true},
        // Wayland first, as named, where the session has no Wayland display.
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=wayland,x11", display, "XDG_RUNTIME_DIR=" + silentWayland.runtime}, quiet, true},
        {LUMIVALE_PROGRAM, {display}, "", true, true},
        {LUMIVALE_PROGRAM,
         {"XDG_RUNTIME_DIR=" + silentWayland.runtime, "WAYLAND_DISPLAY=wayland-silent"},
         "(WAYLAND_DISPLAY=\"wayland-silent\" does not answer)", true},
        // A driver named on purpose that cannot start is said by its name, and SDL's reason.
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=nosuchdriver"},
         "the video driver \"nosuchdriver\" named by SDL_VIDEODRIVER cannot start (nosuchdriver not available)"},
        {LUMIVALE_DEV_PROGRAM, {}, "LumivaleDev cannot start: there is no display"},
    };
    // All at once: the silent displays' rows each wait out the game's patience.
    constexpr size_t count = sizeof(cases) / sizeof(cases[0]);
    Outcome runs[count];
    bool wrote[count] = {};
    std::vector<std::thread> starts;
    for (size_t i = 0; i < count; ++i) {
        starts.emplace_back([&, i] {
            runs[i] = StartWithout(cases[i].program, cases[i].env, zenity.Path(), cases[i].terminate ? waiting : "", &wrote[i]);
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    for (size_t i = 0; i < count; ++i) {
        const auto& c = cases[i];
        std::string env;
        for (const std::string& entry : c.env) {
            env += " " + entry;
        }
        SCOPED_TRACE(std::string(c.program) + env);
        const Outcome& run = runs[i];
        ASSERT_NE(run.status, -1) << "still running without a display";
        const std::string program = strrchr(c.program, '/') + 1;
        EXPECT_FALSE(wrote[i]) << "the program started before it refused";
        if (c.terminate) {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
            EXPECT_EQ(run.err.rfind(program + waiting, 0), 0u) << run.err;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("ssh -X"), std::string::npos) << run.err;
        // The program's own lines are all that standard error shows: a display that is slow to
        // answer is said first, then the two lines of the refusal.
        const size_t refusal = c.waits ? run.err.find('\n') + 1 : 0;
        if (c.waits) {
            EXPECT_EQ(run.err.rfind(program + waiting, 0), 0u) << run.err;
        }
        EXPECT_EQ(run.err.find(program + " cannot start: ", refusal), refusal) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.waits ? 3 : 2) << run.err;
    }
    EXPECT_EQ(zenity.Calls(), "") << "a box was tried where none can show";
}

}  // namespace
