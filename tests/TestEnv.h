// Tests that need a tool or a device of the machine (openssl, Xvfb, GL 3.3, /dev/full, a
// sysfs file). The project's scripts install all of them, so under CI (CI set and not
// "false" or "0") a missing one fails the test; elsewhere the test is skipped.
// Also what several tests share of the process's surroundings: a TMPDIR of their own, a signal
// sent by another process, the processes a process started.
#pragma once

#include <dirent.h>
#include <signal.h>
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

}  // namespace TestEnv

// Skips the current test, or fails it under CI, with the message streamed after it.
#define QZL_SKIP_OR_FAIL_IN_CI(message)       \
    do {                                      \
        if (TestEnv::UnderCI()) {             \
            FAIL() << "missing: " << message; \
        }                                     \
        GTEST_SKIP() << message;              \
    } while (0)
