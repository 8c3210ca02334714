// Helper processes of the program's own file (this test program, in helper modes of its own): the
// descriptors handed over each land at its own place, and a helper ends with the process that
// started it, even one that was gone before the helper could ask.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TestEnv.h"
#include "win/WinProcess.h"

namespace {

// Writes its descriptor's number into each of descriptors 3 and 4.
const char kNumbersMode[] = "--qzl-test-numbers";
// Waits for a byte on 3 (-"wait"), then asks whether the process that started it is still there:
// a byte on 4 when it is, after which it waits for ever (for its parent's end); exit 1 when not.
const char kOrphanMode[] = "--qzl-test-orphan";

__attribute__((constructor(101))) void HelperModes(int argc, char** argv, char**)
{
    if (argc >= 3 && strcmp(argv[1], kNumbersMode) == 0) {
        _exit(write(3, "3", 1) == 1 && write(4, "4", 1) == 1 ? 0 : 1);
    }
    if (argc == 4 && strcmp(argv[1], kOrphanMode) == 0) {
        char byte = 0;
        if (strcmp(argv[3], "wait") == 0 && read(3, &byte, 1) != 1) {
            _exit(2);
        }
        if (!Win_EndsWithParent(static_cast<pid_t>(atol(argv[2])))) {
            _exit(1);
        }
        if (write(4, "x", 1) != 1) {
            _exit(2);
        }
        for (;;) {
            pause();
        }
    }
}

// What came through a pipe's read end (closed) once every writer has gone.
std::string Drain(int fd)
{
    std::string text;
    char buffer[16];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// The descriptor moved to 10 or above.
int Above(int fd)
{
    const int moved = fcntl(fd, F_DUPFD, 10);
    close(fd);
    return moved;
}

// Two descriptors handed over where each one's target is the other's number: moved one after the
// other, the first would overwrite the second before it moves.
void HandOverCrosswise()
{
    int first[2], second[2];
    if (pipe(first) != 0 || pipe(second) != 0) {
        _exit(5);
    }
    for (int* end : {&first[0], &first[1], &second[0], &second[1]}) {
        *end = Above(*end);
    }
    if (dup2(first[1], 4) != 4 || dup2(second[1], 3) != 3) {
        _exit(5);
    }
    close(first[1]);
    close(second[1]);
    pid_t helper = -1;
    if (Win_StartHelperProcess(&helper, kNumbersMode, {}, {4, 3}) != 0) {
        _exit(6);
    }
    close(3);
    close(4);
    int status = 0;
    waitpid(helper, &status, 0);
    const std::string atThree = Drain(first[0]);
    const std::string atFour = Drain(second[0]);
    _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 && atThree == "3" && atFour == "4" ? 3 : 4);
}

TEST(WinProcess, EachDescriptorHandedOverLandsAtItsPlace)
{
    EXPECT_EXIT(HandOverCrosswise(), testing::ExitedWithCode(3), "");
}

// A helper started by a process that then dies (killed outright), before or after the helper asked
// whether it is still there. This process takes in the orphaned helper (as a subreaper) and tells
// how it ended: exit 3 when it ended within ten seconds.
void HelperOfADeadProcess(bool goneFirst)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int go[2], asked[2], told[2];
    if (pipe(go) != 0 || pipe(asked) != 0 || pipe(told) != 0) {
        _exit(5);
    }
    const pid_t parent = fork();
    if (parent < 0) {
        _exit(5);
    }
    if (parent == 0) {
        pid_t helper = -1;
        if (Win_StartHelperProcess(&helper, kOrphanMode, {goneFirst ? "wait" : "now"}, {go[0], asked[1]}) != 0) {
            _exit(6);
        }
        if (write(told[1], &helper, sizeof(helper)) != sizeof(helper)) {
            _exit(6);
        }
        pause();
    }
    close(go[0]);
    close(asked[1]);
    close(told[1]);
    pid_t helper = -1;
    char byte = 0;
    if (read(told[0], &helper, sizeof(helper)) != sizeof(helper) || helper <= 0 ||
        (!goneFirst && read(asked[0], &byte, 1) != 1)) {
        _exit(7);
    }
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    if (goneFirst && write(go[1], "x", 1) != 1) {
        _exit(7);
    }
    for (int i = 0; i < 200; ++i) {
        if (waitpid(helper, nullptr, WNOHANG) == helper) {
            _exit(3);
        }
        usleep(50000);
    }
    kill(helper, SIGKILL);
    _exit(4);
}

TEST(WinProcess, AHelperEndsWithTheProcessThatStartedIt)
{
    EXPECT_EXIT(HelperOfADeadProcess(false), testing::ExitedWithCode(3), "") << "killed after the helper asked";
    EXPECT_EXIT(HelperOfADeadProcess(true), testing::ExitedWithCode(3), "") << "gone before the helper asked";
}

// One holder at a time, in this process too; the lock's file is the user's alone.
TEST(WinProcess, TheInstanceLockHasOneHolder)
{
    TestEnv::ScopedTmpDir tmp("qzl-lock");
    const std::string data = tmp.Path() + "/share";
    TestEnv::ScopedEnv env("XDG_DATA_HOME", data);
    bool running = true;
    void* lock = Win_AcquireInstanceLock("QzlLockTest", &running);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(running);
    EXPECT_EQ(Win_AcquireInstanceLock("QzlLockTest", &running), nullptr);
    EXPECT_TRUE(running);
    struct stat st;
    ASSERT_EQ(stat((data + "/QzlLockTest/QzlLockTest.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Win_ReleaseInstanceLock(lock);
    lock = Win_AcquireInstanceLock("QzlLockTest", &running);
    EXPECT_NE(lock, nullptr);
    Win_ReleaseInstanceLock(lock);
}

}  // namespace
