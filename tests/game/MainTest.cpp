// The programs' start without a display: they refuse with a message and an error, and
// start nothing (no user folder, no log). Named on purpose, the offscreen driver still runs
// them (the data set's start-up test and the replays); a real display is found by itself (the
// window tests under Xvfb).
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
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // wait status; -1 when it had not ended by itself
    std::string err;
};

// Runs the program with the display variables removed, then `extra` set, and a fresh user
// folder; `userFiles` tells whether anything was written there.
Outcome StartWithout(const char* program, const std::vector<std::string>& extra, bool* userFiles)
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
            name != "XDG_RUNTIME_DIR") {
            env.push_back(entry);
        }
    }
    env.push_back(std::string("XDG_DATA_HOME=") + home);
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
    for (int i = 0; i < 600 && run.status == -1; ++i) {
        char buffer[512];
        ssize_t got;
        while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) {
            run.err.append(buffer, static_cast<size_t>(got));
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

// An X display that takes connections and never answers them: a socket where an X server keeps
// its own (in the abstract namespace, where libxcb looks first), nothing reading it. Its name
// for DISPLAY; empty when no display number was free.
class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int number = 5000 + getpid() % 1000; name.empty() && number < 7000; ++number) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            memcpy(address.sun_path + 1, path.data(), path.size());
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(fd, 16) == 0) {
                name = ":" + std::to_string(number);
            } else {
                close(fd);
            }
        }
    }
    ~SilentDisplay()
    {
        if (!name.empty()) {
            close(fd);
        }
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    std::string name;

private:
    int fd = -1;
};

TEST(ProgramStartTest, RefusesToRunWithoutADisplay)
{
    const SilentDisplay silent;
    ASSERT_FALSE(silent.name.empty());
    struct {
        const char* program;
        std::vector<std::string> env;
        std::string says;
    } const cases[] = {
        {LUMIVALE_PROGRAM, {}, "there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)"},
        // A display that cannot be opened (no server has this number) is no display either.
        {LUMIVALE_PROGRAM, {"DISPLAY=:4711"}, "(DISPLAY=\":4711\" cannot be opened)"},
        // Nor is one that never answers; no box is tried there (it would wait as well).
        {LUMIVALE_PROGRAM, {"DISPLAY=" + silent.name}, "(DISPLAY=\"" + silent.name + "\" does not answer)"},
        {LUMIVALE_PROGRAM,
         {"SDL_VIDEODRIVER=x11", "DISPLAY=" + silent.name},
         "(DISPLAY=\"" + silent.name + "\" does not answer)"},
        // A driver named on purpose that cannot start is said by its name.
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11"}, "the video driver \"x11\" named by SDL_VIDEODRIVER cannot start"},
        {LUMIVALE_DEV_PROGRAM, {}, "LumivaleDev cannot start: there is no display"},
    };
    // All at once: the silent display's rows each wait out the game's tries.
    constexpr size_t count = sizeof(cases) / sizeof(cases[0]);
    Outcome runs[count];
    bool wrote[count] = {};
    std::vector<std::thread> starts;
    for (size_t i = 0; i < count; ++i) {
        starts.emplace_back([&, i] { runs[i] = StartWithout(cases[i].program, cases[i].env, &wrote[i]); });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    for (size_t i = 0; i < count; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.program) + (c.env.empty() ? "" : " " + c.env[0]));
        const Outcome& run = runs[i];
        ASSERT_NE(run.status, -1) << "still running without a display";
        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("ssh -X"), std::string::npos) << run.err;
        // The program's two lines are all that standard error shows.
        const std::string program = strrchr(c.program, '/') + 1;
        EXPECT_EQ(run.err.rfind(program + " cannot start: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
        EXPECT_FALSE(wrote[i]) << "the program started before it refused";
    }
}

}  // namespace
