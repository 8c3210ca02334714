// The tests' virtual X servers: kept to the range of display numbers a run names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TestEnv.h"

namespace {

// With QZL_TEST_DISPLAYS naming three numbers, the first of them taken already, two servers take
// the other two.
TEST(TestXvfb, ServersTakeFreeNumbersOfTheRangeARunNames)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const int first = 3000 + static_cast<int>(getpid() % 1000) * 3;
    const std::vector<std::string> words = {"-nolisten", "tcp"};
    std::string taken;
    const pid_t before = TestEnv::StartXvfbOn(first, words, &taken);
    ASSERT_GT(before, 0);
    pid_t servers[2] = {-1, -1};
    std::string displays[2];
    {
        TestEnv::ScopedEnv range("QZL_TEST_DISPLAYS", std::to_string(first) + "-" + std::to_string(first + 2));
        for (int i = 0; i < 2; ++i) {
            servers[i] = TestEnv::StartXvfb(words, &displays[i]);
        }
    }
    for (pid_t server : {before, servers[0], servers[1]}) {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    EXPECT_EQ(taken, ":" + std::to_string(first));
    const std::string others[] = {":" + std::to_string(first + 1), ":" + std::to_string(first + 2)};
    EXPECT_TRUE((displays[0] == others[0] && displays[1] == others[1]) ||
                (displays[0] == others[1] && displays[1] == others[0]))
        << displays[0] << " " << displays[1];
}

}  // namespace
