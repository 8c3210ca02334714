// Test entry: the user folder lives in a fresh temporary folder and message boxes are
// answered without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "win/WinKernel.h"

namespace {

int AnswerMessageBox(const char*, const char*, unsigned flags)
{
    return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

}  // namespace

int main(int argc, char** argv)
{
    char folder[] = "/tmp/lumivale-test-XXXXXX";
    if (mkdtemp(folder)) {
        setenv("XDG_DATA_HOME", folder, 1);
    }
    Win_SetMessageBoxHook(AnswerMessageBox);
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    if (system(cleanup.c_str()) != 0) {
    }
    return result;
}
