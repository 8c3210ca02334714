// The leak check of the address build, linked into every test program, the replay player and
// the benchmarks: the suppressions of tests/sanitizers/lsan.supp and the system libraries kept
// loaded, set up as the program is loaded, before its main.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <cstdio>

namespace {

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

__attribute__((constructor)) void LeakCheck_Setup()
{
    ReadLeakSuppressions();
    KeepSystemLibrariesLoaded();
}

}  // namespace

extern "C" const char* __lsan_default_suppressions()
{
    return s_leakSuppressions;
}
#endif
