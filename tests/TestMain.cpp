// Test entry: the user folder lives in a fresh temporary folder and message boxes are
// answered without a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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
