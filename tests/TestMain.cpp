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
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

#include "win/WinKernel.h"

namespace {

int AnswerMessageBox(const char*, const char*, unsigned flags)
{
    return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

#if defined(__SANITIZE_ADDRESS__)
// The libraries SDL loads for a GL window (the EGL and GLX front ends, Mesa's driver with LLVM
// behind it) and for its desktop calls (dbus) hold blocks they never free, and SDL unloads them
// before the leak check at exit: the blocks then look leaked, from frames no suppression can
// name. Loaded here once more and never unloaded, they stay mapped to the end: what their
// globals hold is still reachable, and the rest is named by module in the suppressions. A
// library this machine lacks is passed over.
void KeepSystemLibrariesLoaded()
{
    static const char* const kLibraries[] = {
        "libEGL.so.1",    "libEGL_mesa.so.0", "libGL.so.1", "libGLX_mesa.so.0",
        "libdbus-1.so.3", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
    };
    for (const char* name : kLibraries) {
        dlopen(name, RTLD_NOW | RTLD_NODELETE);
    }
}

// The leak suppressions of the sanitizer lane (tests/sanitizers/lsan.supp), read at start-up so
// that a test program run on its own, and the build's listing of its tests, applies them too.
char s_leakSuppressions[16384];

void ReadLeakSuppressions()
{
    if (FILE* file = fopen(QZL_SOURCE_DIR "/tests/sanitizers/lsan.supp", "r")) {
        size_t n = fread(s_leakSuppressions, 1, sizeof(s_leakSuppressions) - 1, file);
        s_leakSuppressions[n] = '\0';
        fclose(file);
    }
}
#endif

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    return s_leakSuppressions;
}
#endif

int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    ReadLeakSuppressions();
    KeepSystemLibrariesLoaded();
#endif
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
