/*
 * Answers questions about the machine by asking the kernel's text files, uname, the processor or
 * SDL afresh at each call. No result is kept between calls, so the functions share only constant
 * paths and can be called in any order. The display-mode, GL and audio queries depend on state set
 * up elsewhere: they test that the SDL subsystem they need is running, and report nothing when it
 * is not. Text goes into the caller's buffer, cut to its size, and a fact that can't be had shows
 * as a zero, an empty or untouched buffer, or an error value.
 */
#include "win/WinSystemInfo.h"

#include <SDL.h>
#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win/WinError.h"

// A const array at namespace scope would be private to this source; the extern declarations in the
// header are what let other sources link to these two paths.
const char kWinCpuInfoPath[] = "/proc/cpuinfo";
const char kWinProcessTablePath[] = "/proc";

namespace {

const char kDisplayDevices[] = "/sys/class/drm";

// The text passes through "%s", so a percent sign in a device or system name is copied as it is. A
// null text gives an empty string.
void CopyText(char* out, size_t size, const char* text)
{
    snprintf(out, size, "%s", text ? text : "");
}

// The D3DFMT code of an SDL pixel format, 0 for one without a code.
int32_t FormatOfSdl(uint32_t format)
{
    switch (format) {
    case SDL_PIXELFORMAT_RGB24:
        return 20;  // R8G8B8
    case SDL_PIXELFORMAT_ARGB8888:
        return 21;  // A8R8G8B8
    // Despite its name this SDL format takes 32 bits a pixel with the top byte unused, hence the
    // X8 code; the packed three-byte format is RGB24.
    case SDL_PIXELFORMAT_RGB888:
        return 22;  // X8R8G8B8
    case SDL_PIXELFORMAT_RGB565:
        return 23;  // R5G6B5
    case SDL_PIXELFORMAT_RGB555:
        return 24;  // X1R5G5B5
    case SDL_PIXELFORMAT_ARGB1555:
        return 25;  // A1R5G5B5
    default:
        return 0;
    }
}

}  // namespace

bool Win_CanReadCpuInfo()
{
    // Opening is the whole test; no line is read, so success says nothing about which fields the
    // file has.
    FILE* provider = fopen(kWinCpuInfoPath, "r");
    if (!provider) {
        return false;
    }
    fclose(provider);
    return true;
}

bool Win_CanNameKernel()
{
    utsname name;
    return uname(&name) == 0;
}

bool Win_CanListProcesses()
{
    DIR* root = opendir(kWinProcessTablePath);
    if (!root) {
        return false;
    }
    closedir(root);
    return true;
}

HRESULT Win_ReadFactsField(const char* path, const char* name, char* buffer, size_t length)
{
    if (!path || !name || !buffer || length == 0) {
        return E_INVALIDARG;
    }
    FILE* file = fopen(path, "r");
    if (!file) {
        return E_FAIL;
    }
    const size_t nameLength = strlen(name);
    char line[1024];
    // Stands if the loop runs out of lines without a match.
    HRESULT result = E_INVALIDARG;
    while (fgets(line, sizeof(line), file)) {
        if (strncmp(line, name, nameLength) != 0) {
            continue;
        }
        const char* p = line + nameLength;
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        // The colon must follow the name directly or after blanks, so a name that only begins a
        // longer one is passed over: "model" skips "model name : X" and takes "model : 6", giving
        // "6".
        if (*p != ':') {
            continue;
        }
        ++p;
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        size_t n = strcspn(p, "\r\n");
        // One byte is kept for the ending zero: a length of 8 holds at most 7 characters of the
        // value.
        if (n > length - 1) {
            n = length - 1;
        }
        memcpy(buffer, p, n);
        buffer[n] = '\0';
        result = 0;
        break;
    }
    fclose(file);
    return result;
}

void Win_GraphicsStackName(char* out, size_t size)
{
    SDL_version version;
    SDL_GetVersion(&version);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver) {
        snprintf(out, size, "SDL %d.%d.%d (%s)", version.major, version.minor, version.patch, driver);
    } else {
        snprintf(out, size, "SDL %d.%d.%d", version.major, version.minor, version.patch);
    }
}

void Win_DisplayDeviceMemory(char* out, size_t size)
{
    DIR* devices = opendir(kDisplayDevices);
    if (!devices) {
        return;
    }
    while (dirent* entry = readdir(devices)) {
        // Connectors are listed beside the cards, as in "card0-DP-1"; the dash tells them apart,
        // so that only the cards themselves are looked at.
        if (strncmp(entry->d_name, "card", 4) != 0 || strchr(entry->d_name, '-')) {
            continue;
        }
        char path[512];
        snprintf(path, sizeof(path), "%s/%s/device/mem_info_vram_total", kDisplayDevices, entry->d_name);
        if (FILE* f = fopen(path, "r")) {
            unsigned long long bytes = 0;
            // A card without a readable, nonzero size leaves the text of an earlier card in place.
            // The file counts bytes: 8589934592 becomes "8192 MB".
            if (fscanf(f, "%llu", &bytes) == 1 && bytes > 0) {
                snprintf(out, size, "%llu MB", bytes / (1024ull * 1024ull));
            }
            fclose(f);
        }
    }
    closedir(devices);
}

int Win_MachineArchitecture()
{
    utsname name;
    if (uname(&name) != 0) {
        return -1;
    }
    const char* m = name.machine;
    if (strcmp(m, "x86_64") == 0 || strcmp(m, "amd64") == 0) {
        return 9;
    }
    // Matches i386 to i686, whose second character varies. "ia64" also starts with an i, but its
    // remainder is "64", so it goes on to its own test.
    if (m[0] == 'i' && strcmp(m + 2, "86") == 0) {
        return 0;
    }
    if (strcmp(m, "ia64") == 0) {
        return 6;
    }
    if (strncmp(m, "mips", 4) == 0) {
        return 1;
    }
    if (strncmp(m, "alpha", 5) == 0) {
        return 2;
    }
    // Prefixes, so that variants such as "ppc64le" count too.
    if (strncmp(m, "ppc", 3) == 0 || strncmp(m, "powerpc", 7) == 0) {
        return 3;
    }
    return 12;
}

bool Win_IsNative64Bit()
{
    // The answer comes from the kernel's machine name, not from how this program was built.
    utsname u;
    if (uname(&u) != 0) {
        return false;
    }
    return strcmp(u.machine, "x86_64") == 0 || strcmp(u.machine, "ia64") == 0 || strcmp(u.machine, "aarch64") == 0 ||
           strstr(u.machine, "64") != nullptr;
}

bool Win_HasCpuId()
{
#if defined(__x86_64__)
    // The ID flag of the processor flags can be toggled where CPUID exists.
    uint64_t before, after;
    // Saves the flags in the first output, loads a copy with bit 21 flipped, and reads back what
    // the processor kept into the second. The last push and pop restore the saved flags, so the
    // flipped bit does not outlive the test.
    __asm__ volatile(
        "pushfq\n\t"
        "popq %0\n\t"
        "movq %0, %1\n\t"
        "xorq $0x200000, %1\n\t"
        "pushq %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %1\n\t"
        "pushq %0\n\t"
        "popfq\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    // If 0x246 was saved and 0x200246 read back, the difference is 0x200000 and CPUID exists; a
    // bit that would not change leaves 0.
    return ((before ^ after) & 0x200000) != 0;
#else
    return false;
#endif
}

void Win_CpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4])
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The leaf is not compared with the highest one the processor has. A caller must learn that
    // first, from EAX of leaf 0, or of leaf 0x80000000 for the extended leaves.
    __cpuid_count(leaf, subLeaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
#else
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    (void)leaf;
    (void)subLeaf;
#endif
}

uint64_t Win_ReadTimeStamp()
{
#if defined(__x86_64__) || defined(__i386__)
    uint32_t serialise[4];
    // The registers are thrown away. CPUID is run because it serialises: earlier instructions
    // finish before the counter is read, where RDTSC alone could run ahead of them.
    Win_CpuId(0, 0, serialise);
    return __rdtsc();
#else
    return 0;
#endif
}

WinMemoryStatus Win_GetMemoryStatus()
{
    WinMemoryStatus m = {0, 0, 0, 0};
    FILE* f = fopen("/proc/meminfo", "r");
    if (!f) {
        return m;
    }
    char key[64];
    unsigned long long kb;
    // Lines without a unit, such as "HugePages_Total: 0", still convert two items, so the loop
    // goes on and the next call starts at the following key. The key keeps its colon, which the
    // comparisons below include.
    while (fscanf(f, "%63s %llu kB\n", key, &kb) == 2) {
        const uint64_t bytes = kb * 1024ull;
        if (strcmp(key, "MemTotal:") == 0) {
            m.total = bytes;
        } else if (strcmp(key, "MemAvailable:") == 0) {
            m.available = bytes;
        } else if (strcmp(key, "CommitLimit:") == 0) {
            m.commitLimit = bytes;
        } else if (strcmp(key, "Committed_AS:") == 0) {
            m.committed = bytes;
        }
    }
    fclose(f);
    return m;
}

uint64_t Win_GetProcessVirtualSize()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) {
        return 0;
    }
    char line[256];
    uint64_t bytes = 0;
    while (fgets(line, sizeof(line), f)) {
        unsigned long long kb;
        // The space in the format also matches the tabs and padding of the file. Other lines
        // differ before the number, so nothing is converted and the search continues.
        if (sscanf(line, "VmSize: %llu kB", &kb) == 1) {
            bytes = kb * 1024ull;
            break;
        }
    }
    fclose(f);
    return bytes;
}

WinOsVersion Win_GetOsVersion()
{
    WinOsVersion v = {};
    utsname u;
    if (uname(&u) != 0) {
        CopyText(v.name, sizeof(v.name), "Unknown");
        v.servicePack[0] = '\0';
        return v;
    }
    CopyText(v.name, sizeof(v.name), u.sysname);
    // Numbers that the release lacks stay 0 from the initialiser: "6.8.0-45-generic" gives 6, 8,
    // 0, and "6.8-rc1" gives 6, 8 with build 0.
    sscanf(u.release, "%d.%d.%d", &v.major, &v.minor, &v.build);
    // The distribution's name stands where the service pack was.
    char pretty[200] = "";
    if (FILE* f = fopen("/etc/os-release", "r")) {
        char line[256];
        while (fgets(line, sizeof(line), f)) {
            if (strncmp(line, "PRETTY_NAME=", 12) == 0) {
                const char* p = line + 12;
                if (*p == '"') {
                    ++p;
                }
                // Stops at the closing quote, or at the line's end where the value is not quoted.
                size_t n = strcspn(p, "\"\r\n");
                snprintf(pretty, sizeof(pretty), "%.*s", static_cast<int>(n), p);
                break;
            }
        }
        fclose(f);
    }
    if (pretty[0]) {
        snprintf(v.servicePack, sizeof(v.servicePack), "%s %s", pretty, u.release);
    } else {
        CopyText(v.servicePack, sizeof(v.servicePack), u.release);
    }
    return v;
}

void Win_GetCountryName(char* out, size_t size)
{
    // Written before anything else, so size must be at least 1; it also marks for the test below
    // whether a name was found.
    out[0] = '\0';
    // The empty name takes the locale from the environment, so this works without a setlocale call
    // and leaves the program's own locale alone.
    locale_t locale = newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(0));
    if (locale) {
        // The string belongs to the locale object and must be copied before freelocale.
        const char* name = nl_langinfo_l(_NL_ADDRESS_COUNTRY_NAME, locale);
        if (name && *name) {
            CopyText(out, size, name);
        }
        freelocale(locale);
    }
    if (out[0]) {
        return;
    }
    // In the order in which the C library lets them override one another. The first that is set
    // decides, even without a territory: "de_DE.UTF-8" gives "DE", while "C" leaves the buffer
    // empty.
    const char* names[] = {"LC_ALL", "LC_ADDRESS", "LANG"};
    for (const char* env : names) {
        const char* value = getenv(env);
        if (value && *value) {
            const char* underscore = strchr(value, '_');
            if (underscore) {
                size_t n = strcspn(underscore + 1, ".@");
                snprintf(out, size, "%.*s", static_cast<int>(n), underscore + 1);
            }
            return;
        }
    }
}

int Win_GetDisplayModes(WinDisplayMode* modes, int max, int32_t* currentFormat)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return -1;
    }
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(0, &current) != 0) {
        return -1;
    }
    *currentFormat = FormatOfSdl(current.format);
    int found = 0;
    const int count = SDL_GetNumDisplayModes(0);
    // A negative count, SDL's error result, skips the loop, so the function then returns 0 rather
    // than -1.
    for (int i = 0; i < count && found < max; ++i) {
        SDL_DisplayMode mode;
        // Modes that differ from the current one in pixel format are dropped, so the caller can
        // pair one format code with the whole list.
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.format != current.format) {
            continue;
        }
        modes[found++] = {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                          static_cast<uint32_t>(mode.refresh_rate)};
    }
    return found;
}

void* Win_GetGLProcAddress(const char* name)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_GL_GetCurrentContext()) {
        return nullptr;
    }
    // On some platforms a pointer comes back even for a function the driver lacks, so a non-null
    // result does not prove support; the GL version or extension list does.
    return SDL_GL_GetProcAddress(name);
}

void Win_GetAudioDeviceName(char* out, size_t size)
{
    out[0] = '\0';
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        // The second 0 asks for output devices rather than capture ones. With no device the name
        // is null and the buffer stays empty.
        if (const char* name = SDL_GetAudioDeviceName(0, 0)) {
            CopyText(out, size, name);
        }
    }
}
