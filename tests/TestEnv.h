// Tests that need a tool or a device of the machine (openssl, Xvfb, GL 3.3, /dev/full, a
// sysfs file). The project's scripts install all of them, so under CI (CI set and not
// "false" or "0") a missing one fails the test; elsewhere the test is skipped.
#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace TestEnv {

inline bool UnderCI()
{
    const char* ci = getenv("CI");
    return ci && *ci && strcmp(ci, "false") != 0 && strcmp(ci, "0") != 0;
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
