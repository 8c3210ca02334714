// Test entry: message boxes are answered without a display, and each run of a test program
// (CTest runs every test on its own) writes under a fresh scratch folder of its own, removed at
// the end: the user folder (XDG_DATA_HOME) and the temporary folder (TMPDIR, and GoogleTest's
// TempDir through TEST_TMPDIR) lie in it, so programs and reports the tests start write there
// too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DataFaultStandIn.h"
#include "Debug/QZLCrashReportWindow.h"
#include "Debug/QZLDebugHelp.h"
#include "win/WinKernel.h"

namespace {

int AnswerMessageBox(const char*, const char*, unsigned flags)
{
    return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

int CloseCrashReportWindow(char*, size_t)
{
    return QZL::CrashReportWindow::RESULT_CLOSED;
}

// A test that crashes: its report's process answers the boxes and the report window as the
// tests' own boxes are answered (a test that sets a word of its own answers them itself).
void SetUpCrashReport(uintptr_t word)
{
    if (word == 0) {
        Win_SetMessageBoxHook(AnswerMessageBox);
        QZL::CrashReportWindow::SetAnswerHook(CloseCrashReportWindow);
    }
}

[[maybe_unused]] const bool s_crashReportSetUp = (QZL::DebugHelp::AddReportSetup(SetUpCrashReport), true);


}  // namespace


int main(int argc, char** argv)
{
    // A death test's child dies without cleaning up: its folder lies inside its parent's.
    const char* parent = getenv("LUMIVALE_TEST_SCRATCH");
    const char* tmpdir = getenv("TMPDIR");
    std::string folder = parent && *parent ? std::string(parent) + "/child-XXXXXX"
                         : std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/lumivale-test-XXXXXX";
    const bool made = mkdtemp(folder.data()) != nullptr;
    const bool own = made && !(parent && *parent);
    if (made) {
        const std::string user = folder + "/user";
        const std::string tmp = folder + "/tmp";
        mkdir(user.c_str(), 0700);
        mkdir(tmp.c_str(), 0700);
        setenv("XDG_DATA_HOME", user.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("TEST_TMPDIR", tmp.c_str(), 1);
    }
    if (own) {
        setenv("LUMIVALE_TEST_SCRATCH", folder.c_str(), 1);
    }
    Win_SetMessageBoxHook(AnswerMessageBox);
    QZL::SetDataFaultHook(TestLog::DataFaultGoesOn);
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (own) {
        std::string cleanup = "rm -rf '" + folder + "'";
        if (system(cleanup.c_str()) != 0) {
        }
    }
    return result;
}
