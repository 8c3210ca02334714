// The programs' start without a display: they refuse with a message and an error, and
// start nothing (no user folder, no log), nor try a box where none can show. Named on purpose,
// the offscreen driver still runs them (the data set's start-up test and the replays); a real
// display is found by itself (the window tests under Xvfb).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DisplayStandIn.h"
#include "ZenityStandIn.h"

extern char** environ;

namespace {

using TestDisplay::NowMs;
using TestDisplay::Reply;
using TestDisplay::WaylandStandIn;
using TestDisplay::XStandIn;

struct Outcome {
    int status = -1;  // wait status; -1 when it had not ended by itself
    std::string err;
    int64_t ran = 0;          // milliseconds from its start to its end
    int64_t afterSignal = -1;  // milliseconds from the SIGTERM to its end; -1: none was sent
};

// Runs the program with the display variables removed, then `extra` set, a fresh user folder
// and `path` for PATH; `userFiles` tells whether anything was written there. Once `endWhen`
// (when given) holds for standard error so far, the program is sent `endSignal`.
Outcome StartWithout(const char* program, const std::vector<std::string>& extra, const std::string& path,
                     const std::function<bool(const std::string&)>& endWhen, bool* userFiles,
                     int endSignal = SIGTERM)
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
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;  // a signal to -1 would reach every process there is
    }
    if (child == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execle(program, program, static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    const int64_t started = NowMs();
    int64_t signalled = -1;
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Bounded: a program that runs on unseen would otherwise never end.
    for (int i = 0; i < 1200 && run.status == -1; ++i) {
        char buffer[512];
        ssize_t got;
        while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) {
            run.err.append(buffer, static_cast<size_t>(got));
        }
        if (endWhen && signalled < 0 && endWhen(run.err) && kill(child, endSignal) == 0) {
            signalled = NowMs();
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            run.status = status;
            run.ran = NowMs() - started;
            run.afterSignal = signalled < 0 ? -1 : NowMs() - signalled;
        } else {
            usleep(50000);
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

Reply Always(Reply reply, int)
{
    return reply;
}

// The start ends for a display that does not answer, whatever the start waits on: the check of a
// display, SDL's own connection. Each row runs the program against stand-in displays and tells
// what it said and how it ended; all rows run at once, those that wait each taking the deadline.
TEST(ProgramStartTest, RefusesToRunWithoutADisplay)
{
    using std::placeholders::_1;
    const XStandIn silent(std::bind(Always, Reply::kHold, _1));
    // Refuses the first eight connections (the checks), holds the rest: SDL's own.
    const XStandIn refusesThenHolds([](int n) { return n < 8 ? Reply::kRefuse : Reply::kHold; });
    const XStandIn dropsLate(std::bind(Always, Reply::kDropLate, _1));
    // Answers the check and holds the rest (a server stopped between the check and SDL).
    const XStandIn answersOnce([](int n) { return n == 0 ? Reply::kAnswer : Reply::kHold; });
    const XStandIn answersOnceToo([](int n) { return n == 0 ? Reply::kAnswer : Reply::kHold; });
    const XStandIn answers(std::bind(Always, Reply::kAnswer, _1));
    const WaylandStandIn silentWayland(std::bind(Always, Reply::kHold, _1));
    const WaylandStandIn waylandAnswersOnce([](int n) { return n == 0 ? Reply::kAnswer : Reply::kHold; });
    const WaylandStandIn headless(std::bind(Always, Reply::kAnswerWithoutSeat, _1));
    for (const XStandIn* x : {&silent, &refusesThenHolds, &dropsLate, &answersOnce, &answersOnceToo, &answers}) {
        ASSERT_FALSE(x->name.empty());
    }
    ASSERT_TRUE(silentWayland.Ok() && waylandAnswersOnce.Ok() && headless.Ok());
    const ZenityStandIn zenity;
    auto noAnswer = [](const std::string& display) { return "(" + display + " does not answer)"; };
    auto stoppedAtSdl = [](const std::string& display) {
        return display + " answered, then stopped answering: SDL's own connection to it has no answer";
    };
    const std::string quiet = noAnswer("DISPLAY=\"" + silent.name + "\"");
    const std::string display = "DISPLAY=" + silent.name;
    const std::string waiting = ": waiting for the display (";
    const std::string wayland = "WAYLAND_DISPLAY=\"wayland-standin\"";
    struct Case {
        const char* program;
        std::vector<std::string> env;
        std::string says;
        int lines = 2;           // of standard error: the refusal's two, and what came before
        bool waits = false;      // says first that it waits for the display
        bool deadline = false;   // ends by the start's deadline
        std::function<bool(const std::string&)> endWhen = {};  // sent SIGTERM then
    };
    const Case cases[] = {
        {LUMIVALE_PROGRAM, {}, "there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)"},
        // A display that cannot be opened (no server has this number), or a name that is no
        // display's, is no display either.
        {LUMIVALE_PROGRAM, {"DISPLAY=:4711"}, "(DISPLAY=\":4711\" cannot be opened)"},
        {LUMIVALE_PROGRAM, {"DISPLAY=garbage"}, "(DISPLAY=\"garbage\" is no display name)"},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11", "DISPLAY=:4711"}, "(DISPLAY=\":4711\" cannot be opened)"},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11"}, "there is no display to show the window on (DISPLAY is not set)"},
        // Nor is one that never answers, however SDL_VIDEODRIVER names its driver (SDL takes a
        // list, without regard to case); no box is tried there (it would wait as well).
        {LUMIVALE_PROGRAM, {display}, quiet, 3, true, true},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11", display}, quiet, 3, true, true},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=X11", display}, quiet, 3, true, true},
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=x11,wayland", display}, quiet, 3, true, true},
        // Wayland first, as named, where the session has no Wayland display.
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=wayland,x11", display, "XDG_RUNTIME_DIR=" + silentWayland.runtime}, quiet, 3,
         true, true},
        {LUMIVALE_PROGRAM,
         {"XDG_RUNTIME_DIR=" + silentWayland.runtime, "WAYLAND_DISPLAY=wayland-standin"}, noAnswer(wayland), 3, true, true},
        // A display that refused the check gets no connection of SDL's.
        {LUMIVALE_PROGRAM, {"DISPLAY=" + refusesThenHolds.name}, "(DISPLAY=\"" + refusesThenHolds.name + "\" cannot be opened)"},
        // One that drops each connection unanswered ten seconds after taking it.
        {LUMIVALE_PROGRAM, {"DISPLAY=" + dropsLate.name}, noAnswer("DISPLAY=\"" + dropsLate.name + "\""), 3, true, true},
        // One that answers the check and then holds SDL's connections and every later question.
        {LUMIVALE_PROGRAM, {"DISPLAY=" + answersOnce.name}, stoppedAtSdl("DISPLAY=\"" + answersOnce.name + "\""), 3, true, true},
        // A screen the display does not have is said at once.
        {LUMIVALE_PROGRAM, {"DISPLAY=" + answers.name + ".5"},
         "(DISPLAY=\"" + answers.name + ".5\" names screen 5, which the display does not have)"},
        // X silent and Wayland answering: the window goes to Wayland (which then holds SDL).
        {LUMIVALE_PROGRAM,
         {display, "XDG_RUNTIME_DIR=" + waylandAnswersOnce.runtime, "WAYLAND_DISPLAY=wayland-standin"},
         stoppedAtSdl(wayland), 4, true, true},
        // A compositor without a seat is said at once: SDL's start would fault there.
        {LUMIVALE_PROGRAM, {"XDG_RUNTIME_DIR=" + headless.runtime, "WAYLAND_DISPLAY=wayland-standin"},
         "(" + wayland + " offers no seat, no keyboard or pointer to play with)"},
        // A termination signal ends the start at once: while the check waits, and while SDL does.
        {LUMIVALE_PROGRAM, {display}, "", 0, true, false,
         [&](const std::string& err) { return err.find(waiting) != std::string::npos; }},
        {LUMIVALE_PROGRAM, {"DISPLAY=" + answersOnceToo.name}, "", 0, false, false,
         [&](const std::string&) { return answersOnceToo.Connections() >= 2; }},
        // A driver named on purpose that cannot start is said by its name, and SDL's reason.
        {LUMIVALE_PROGRAM, {"SDL_VIDEODRIVER=nosuchdriver"},
         "the video driver \"nosuchdriver\" named by SDL_VIDEODRIVER cannot start (nosuchdriver not available)"},
        {LUMIVALE_DEV_PROGRAM, {}, "LumivaleDev cannot start: there is no display"},
    };
    constexpr size_t count = sizeof(cases) / sizeof(cases[0]);
    Outcome runs[count];
    bool wrote[count] = {};
    std::vector<std::thread> starts;
    for (size_t i = 0; i < count; ++i) {
        starts.emplace_back([&, i] {
            runs[i] = StartWithout(cases[i].program, cases[i].env, zenity.Path(), cases[i].endWhen, &wrote[i]);
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        std::string env;
        for (const std::string& entry : c.env) {
            env += " " + entry;
        }
        SCOPED_TRACE(std::string(c.program) + env);
        const Outcome& run = runs[i];
        ASSERT_NE(run.status, -1) << "still running without a display after 60 s:\n" << run.err;
        const std::string program = strrchr(c.program, '/') + 1;
        EXPECT_FALSE(wrote[i]) << "the program started before it refused";
        if (c.endWhen) {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status << "\n" << run.err;
            EXPECT_LT(run.afterSignal, 2000) << "ms from SIGTERM to the end";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Each kind of problem has its own remedy.
        const char* remedy = c.deadline                                       ? "server runs and is not stopped"
                             : c.says.find("names screen") != std::string::npos ? "Name a screen the display has"
                             : c.says.find("no seat") != std::string::npos      ? "a display that has a keyboard"
                                                                                 : "ssh -X";
        EXPECT_NE(run.err.find(remedy), std::string::npos) << run.err;
        // The deadline counts the display's silence (about 30 s); what is certain waits for nothing.
        EXPECT_LT(run.ran, c.deadline ? 45000 : 15000) << "ms to the end\n" << run.err;
        // The program's own lines are all that standard error shows: a display that is slow to
        // answer is said first, then the two lines of the refusal.
        // Before its first answer a display "has not answered yet"; after it, it "has stopped
        // answering": never both for one display.
        if (c.waits) {
            EXPECT_NE(run.err.find(program + waiting), std::string::npos) << run.err;
        }
        const size_t stopped = c.says.find(" answered, then stopped answering");
        if (stopped != std::string::npos) {
            const std::string name = c.says.substr(0, stopped);
            EXPECT_NE(run.err.find(program + waiting + name + " has stopped answering)."), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(name + " has not answered yet"), std::string::npos) << run.err;
        }
        const size_t refusal = run.err.find(program + " cannot start: ");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.lines) << run.err;
        EXPECT_EQ(std::count(run.err.begin() + std::min(refusal, run.err.size()), run.err.end(), '\n'), 2) << run.err;
    }
    // The row that refuses its checks was asked eight times, and SDL never connected.
    EXPECT_EQ(refusesThenHolds.Connections(), 8);
    EXPECT_EQ(zenity.Calls(), "") << "a box was tried where none can show";
}

// A fault while the start waits for the display, before the game has its log or its window, is
// reported as far as it can be: the game ends by the fault's signal, and standard error names the
// crash report, which holds the dump.
TEST(ProgramStartTest, AFaultBeforeTheWindowIsReported)
{
    using std::placeholders::_1;
    const XStandIn silent(std::bind(Always, Reply::kHold, _1));
    ASSERT_FALSE(silent.name.empty());
    char state[] = "/tmp/qzl-state-XXXXXX";
    ASSERT_NE(mkdtemp(state), nullptr);
    const std::string crashFolder = std::string(state) + "/LumivaleRe/QZLLog";
    bool wrote = false;
    const Outcome run = StartWithout(
        LUMIVALE_PROGRAM, {"DISPLAY=" + silent.name, std::string("XDG_STATE_HOME=") + state}, "/usr/bin:/bin",
        [](const std::string& err) { return err.find("waiting for the display") != std::string::npos; }, &wrote,
        SIGSEGV);
    std::vector<std::string> files;
    if (DIR* dir = opendir(crashFolder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.') {
                files.push_back(e->d_name);
            }
        }
        closedir(dir);
    }
    EXPECT_EQ(system((std::string("rm -rf '") + state + "'").c_str()), 0);

    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSEGV) << run.status << "\n" << run.err;
    EXPECT_NE(run.err.find("LumivaleRe: a fatal error occurred (SIGSEGV) before the game had a window; the crash "
                           "report is in " + crashFolder + "/"),
              std::string::npos)
        << run.err;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(15), "_LumivaleRe.zip");
    EXPECT_FALSE(wrote) << "the game wrote into its user folder before it had a display";
}

}  // namespace
