// Tests that need a tool or a device of the machine (openssl, Xvfb, GL 3.3, /dev/full, a
// sysfs file). The project's scripts install all of them, so under CI (CI set and not
// "false" or "0") a missing one fails the test; elsewhere the test is skipped.
// Also what several tests share of the process's surroundings: a TMPDIR of their own, a signal
// sent by another process, the processes a process started.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace TestEnv {

inline bool UnderCI()
{
    const char* ci = getenv("CI");
    return ci && *ci && strcmp(ci, "false") != 0 && strcmp(ci, "0") != 0;
}

// A folder of the test's own under /tmp (`prefix` names it) that TMPDIR names while this lives,
// as the shared temporary folder; removed with what it holds, TMPDIR as it was.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const char* prefix)
    {
        std::string folder = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(folder.data())) {
            mPath = folder;
        }
        const char* tmp = getenv("TMPDIR");
        mHad = tmp != nullptr;
        mSaved = tmp ? tmp : "";
        setenv("TMPDIR", mPath.c_str(), 1);
    }
    ~ScopedTmpDir()
    {
        if (mHad) {
            setenv("TMPDIR", mSaved.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        if (!mPath.empty()) {
            EXPECT_EQ(system(("rm -rf '" + mPath + "'").c_str()), 0);
        }
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
    std::string mSaved;
    bool mHad = false;
};

// Sets environment variables for the scope, and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const std::string& value) { Set(name, value); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->had) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
    }

    // Unset where `value` is null.
    void Set(const char* name, const std::string* value)
    {
        const char* old = getenv(name);
        mSaved.push_back({name, old ? old : "", old != nullptr});
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    void Set(const char* name, const std::string& value) { Set(name, &value); }
    void Unset(const char* name) { Set(name, nullptr); }

private:
    struct Saved {
        std::string name;
        std::string value;
        bool had;
    };
    std::vector<Saved> mSaved;
};

// `signal` sent to this process by another one, as kill does: held blocked on the calling thread
// until the sender has ended (its process id then goes to `sender`), then taken there.
inline void SendFromAnotherProcess(int signal, pid_t* sender = nullptr)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const pid_t target = getpid();
    const pid_t child = fork();
    if (child == 0) {
        kill(target, signal);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    if (sender) {
        *sender = child;
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The processes whose parent is `parent`.
inline std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        char path[300], text[512] = {};
        snprintf(path, sizeof(path), "/proc/%s/stat", entry->d_name);
        FILE* file = atoi(entry->d_name) > 0 ? fopen(path, "re") : nullptr;
        if (!file) {
            continue;
        }
        const size_t n = fread(text, 1, sizeof(text) - 1, file);
        fclose(file);
        text[n] = '\0';
        const char* close = strrchr(text, ')');
        if (close && atol(close + 4) == parent) {
            children.push_back(static_cast<pid_t>(atoi(entry->d_name)));
        }
    }
    if (proc) {
        closedir(proc);
    }
    return children;
}

// The display numbers the tests' X servers may take: QZL_TEST_DISPLAYS="first-last" (a run kept
// to a range, apart from other runs and desktops on the machine); false when it is not set or
// cannot be read (the servers then take the lowest free numbers).
inline bool TestDisplayRange(int* first, int* last)
{
    const char* range = getenv("QZL_TEST_DISPLAYS");
    int end = 0;
    return range && sscanf(range, "%d-%d%n", first, last, &end) == 2 && range[end] == '\0' && *first >= 0 &&
           *first <= *last && *last < 60000;
}

// One virtual X server on display `number` (-1: the lowest free one) with `words` after its
// display's; its process and its display's name, or -1 when it did not start (the number taken).
inline pid_t StartXvfbOn(int number, const std::vector<std::string>& words, std::string* display)
{
    int told[2];
    if (pipe(told) != 0) {
        return -1;
    }
    const pid_t self = getpid();
    const pid_t server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies leaves no server behind
        if (getppid() != self) {
            _exit(126);
        }
        std::vector<std::string> all = {"/usr/bin/Xvfb"};
        if (number >= 0) {
            all.push_back(":" + std::to_string(number));
        }
        all.insert(all.end(), {"-displayfd", std::to_string(told[1])});
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> arguments;
        for (std::string& word : all) {
            arguments.push_back(word.data());
        }
        arguments.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    close(told[1]);
    char text[32] = {};
    const ssize_t got = server > 0 ? read(told[0], text, sizeof(text) - 1) : -1;
    close(told[0]);
    if (got <= 0) {
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        return -1;
    }
    *display = ":" + std::string(text, strcspn(text, "\n"));
    return server;
}

// The virtual X server, started on a display of its own (`display` gets its name, ":N") with
// `words` after its display's: the lowest free number, or a free one of QZL_TEST_DISPLAYS's range
// (tried from a point of the range this process picks, so that test programs side by side seldom
// meet). It ends with the test program. Its process, -1 when it did not start.
inline pid_t StartXvfb(const std::vector<std::string>& words, std::string* display)
{
    int first = 0, last = 0;
    if (!TestDisplayRange(&first, &last)) {
        return StartXvfbOn(-1, words, display);
    }
    // Each start goes on from the number after the last one this process took.
    static std::atomic<int> next{-1};
    const int count = last - first + 1;
    int from = next.load();
    from = from < 0 ? static_cast<int>(getpid() % count) : from % count;
    for (int i = 0; i < count; ++i) {
        const int at = (from + i) % count;
        const pid_t server = StartXvfbOn(first + at, words, display);
        if (server > 0) {
            next.store(at + 1);
            return server;
        }
    }
    return -1;
}

}  // namespace TestEnv

// Skips the current test, or fails it under CI, with the message streamed after it.
#define QZL_SKIP_OR_FAIL_IN_CI(message)       \
    do {                                      \
        if (TestEnv::UnderCI()) {             \
            FAIL() << "missing: " << message; \
        }                                     \
        GTEST_SKIP() << message;              \
    } while (0)
