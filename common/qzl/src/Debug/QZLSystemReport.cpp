#include "Debug/QZLSystemReport.h"

#include <SDL.h>
#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Sound/QZLSound.h"
#include "audio/XAudio2.h"

namespace QZL {

// ---------------------------------------------------------------- diagnostics reader

DirectXDialog* DirectXDialog::mpInstance = nullptr;

namespace {

const char kCpuInfo[] = "/proc/cpuinfo";
const char kProcRoot[] = "/proc";
const char kDisplayDevices[] = "/sys/class/drm";

void CopyText(char* out, size_t size, const char* text)
{
    snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

DirectXDialog* DirectXDialog::Create()
{
    return new (Memory::AREA_TYPE_SYS) DirectXDialog();
}

void DirectXDialog::Destroy()
{
    DirectXDialog* instance = mpInstance;
    if (instance) {
        instance->~DirectXDialog();
        Memory::Allocater::Free(instance, Memory::AREA_TYPE_SYS);
    }
}

DirectXDialog::DirectXDialog() : m_pDxDiagProvider(nullptr), m_pDxDiagRoot(nullptr), m_bReady(false)
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    memset(m_szDisplayMemory, 0, sizeof(m_szDisplayMemory));
    memset(m_szDirectXVersion, 0, sizeof(m_szDirectXVersion));
    memset(m_szProcessor, 0, sizeof(m_szProcessor));
}

DirectXDialog::~DirectXDialog()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

bool DirectXDialog::Initialize()
{
    FILE* provider = fopen(kCpuInfo, "r");
    if (!provider) {
        Logger::Warning("IDxDiagProvider の作成に失敗しました。");
        return false;
    }
    fclose(provider);
    m_pDxDiagProvider = kCpuInfo;
    utsname name;
    if (uname(&name) != 0) {
        Logger::Warning("m_pDxDiagProvider->Initialize 関数が失敗しました。");
        return false;
    }
    DIR* root = opendir(kProcRoot);
    if (!root) {
        Logger::Warning("m_pDxDiagProvider->GetRootContaine 関数が失敗しました。");
        return false;
    }
    closedir(root);
    m_pDxDiagRoot = kProcRoot;
    m_bReady = true;
    return true;
}

void DirectXDialog::Read()
{
    if (!m_bReady) {
        return;
    }
    // The graphics stack: SDL and its video driver.
    SDL_version version;
    SDL_GetVersion(&version);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver) {
        snprintf(m_szDirectXVersion, sizeof(m_szDirectXVersion), "SDL %d.%d.%d (%s)", version.major, version.minor,
                 version.patch, driver);
    } else {
        snprintf(m_szDirectXVersion, sizeof(m_szDirectXVersion), "SDL %d.%d.%d", version.major, version.minor,
                 version.patch);
    }
    GetString(m_pDxDiagProvider, "model name", m_szProcessor, sizeof(m_szProcessor));
    // Display devices: the last one whose memory is known wins.
    if (DIR* devices = opendir(kDisplayDevices)) {
        while (dirent* entry = readdir(devices)) {
            if (strncmp(entry->d_name, "card", 4) != 0 || strchr(entry->d_name, '-')) {
                continue;
            }
            char path[512];
            snprintf(path, sizeof(path), "%s/%s/device/mem_info_vram_total", kDisplayDevices, entry->d_name);
            if (FILE* f = fopen(path, "r")) {
                unsigned long long bytes = 0;
                if (fscanf(f, "%llu", &bytes) == 1 && bytes > 0) {
                    snprintf(m_szDisplayMemory, sizeof(m_szDisplayMemory), "%llu MB", bytes / (1024ull * 1024ull));
                }
                fclose(f);
            }
        }
        closedir(devices);
    }
}

HRESULT DirectXDialog::GetString(const char* container, const char* name, char* buffer, size_t length)
{
    if (!container || !name || !buffer || length == 0) {
        return E_INVALIDARG;
    }
    FILE* file = fopen(container, "r");
    if (!file) {
        return E_FAIL;
    }
    const size_t nameLength = strlen(name);
    char line[1024];
    HRESULT result = E_INVALIDARG;
    while (fgets(line, sizeof(line), file)) {
        if (strncmp(line, name, nameLength) != 0) {
            continue;
        }
        const char* p = line + nameLength;
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p != ':') {
            continue;
        }
        ++p;
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        size_t n = strcspn(p, "\r\n");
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

void DirectXDialog::Release()
{
    m_pDxDiagProvider = nullptr;
    m_pDxDiagRoot = nullptr;
    m_bReady = false;
}

namespace SystemReport {

namespace {

std::atomic<VideoFactsSource> s_videoSource{nullptr};
std::atomic<SoundFactsSource> s_soundSource{nullptr};
std::atomic<const SystemCpuProbe*> s_cpuProbe{nullptr};

// ---------------------------------------------------------------- processor

struct Vendor {
    const char* text;
    const char* name;
    int kind;
};

const Vendor kVendors[] = {
    {"GenuineIntel", "Intel", 1}, {"AuthenticAMD", "AMD", 2},   {"GenuineTMx86", "Transmeta", 3},
    {"CyrixInstead", "Cyrix", 4}, {"CentaurHauls", "IDT", 5},  {"UMC UMC UMC ", "UMC", 7},
    {"RiseRiseRise", "Rise", 8},  {"NexGenDriven", "NexGen", 9}, {"Compaq FX32!", "Compaq", 10},
    {"Geode By NSC", "NSC", 11},
};

enum { VENDOR_INTEL = 1, VENDOR_AMD = 2 };

const char* const kFeatureNames[32] = {
    "MMX", "MMXEx", "SSE", "SSE2", "SSE3", "SSSE3", "SSE4", "SSE41", "SSE42", "SSE4A", "SSE5",
    "AVX", "3DNow", "3DNowEx", "HT", "VT", "AmdV", "AA64", "IA64", nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "Intel64", "NX", "MSR", nullptr, nullptr, nullptr,
};

inline bool Bit(uint32_t word, int bit)
{
    return (word >> bit) & 1u;
}

uint32_t BuildFeatureWord(int vendor, uint32_t ecx, uint32_t edx, uint32_t extEcx, uint32_t extEdx)
{
    uint32_t f = 0;
    f |= Bit(edx, 23) << 0;
    f |= Bit(extEdx, 22) << 1;
    f |= Bit(edx, 25) << 2;
    f |= Bit(edx, 26) << 3;
    f |= Bit(ecx, 0) << 4;
    f |= Bit(ecx, 9) << 5;
    f |= Bit(ecx, 19) << 7;
    f |= Bit(ecx, 20) << 8;
    if (f & ((1u << 7) | (1u << 8))) {
        f |= 1u << 6;
    }
    f |= Bit(extEcx, 6) << 9;
    f |= Bit(extEcx, 11) << 10;
    f |= Bit(ecx, 28) << 11;
    f |= Bit(extEdx, 31) << 12;
    f |= Bit(extEdx, 30) << 13;
    f |= Bit(edx, 28) << 14;
    f |= Bit(ecx, 5) << 15;
    f |= Bit(extEcx, 2) << 16;
    if (Bit(extEdx, 29)) {
        f |= vendor == VENDOR_INTEL ? (1u << 26) : (1u << 17);
    }
    f |= Bit(edx, 30) << 18;
    f |= Bit(extEdx, 20) << 27;
    f |= Bit(edx, 5) << 28;
    return f;
}

const char* ArchitectureName(int architecture)
{
    switch (architecture) {
    case 0:
        return "x86";
    case 1:
        return "MIPS";
    case 2:
        return "Alpha";
    case 3:
        return "PowerPC";
    case 4:
    case 5:
    case 7:
    case 8:
        return "not supported";
    case 6:
        return "IA64";
    case 9:
        return "x64";
    case 10:
        return "WOW64";
    default:
        return IsWow64() ? "unknown x64" : "unknown x86";
    }
}

int MachineArchitecture()
{
    utsname name;
    if (uname(&name) != 0) {
        return -1;
    }
    const char* m = name.machine;
    if (strcmp(m, "x86_64") == 0 || strcmp(m, "amd64") == 0) {
        return 9;
    }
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
    if (strncmp(m, "ppc", 3) == 0 || strncmp(m, "powerpc", 7) == 0) {
        return 3;
    }
    return 12;
}

bool MachineHasCpuId()
{
#if defined(__x86_64__)
    // The ID flag of the processor flags can be toggled where CPUID exists.
    uint64_t before, after;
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
    return ((before ^ after) & 0x200000) != 0;
#else
    return false;
#endif
}

void MachineCpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4])
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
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

uint64_t MachineCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    uint32_t serialise[4];
    MachineCpuId(0, 0, serialise);
    return __rdtsc();
#else
    return 0;
#endif
}

int64_t MachineNow()
{
    int64_t now;
    QueryPerformanceCounter(&now);
    return now;
}

// ---------------------------------------------------------------- memory

struct MemInfo {
    uint64_t total = 0;
    uint64_t available = 0;
    uint64_t commitLimit = 0;
    uint64_t committed = 0;
};

MemInfo ReadMemInfo()
{
    MemInfo m;
    FILE* f = fopen("/proc/meminfo", "r");
    if (!f) {
        return m;
    }
    char key[64];
    unsigned long long kb;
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

uint64_t ProcessVirtualSize()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) {
        return 0;
    }
    char line[256];
    uint64_t bytes = 0;
    while (fgets(line, sizeof(line), f)) {
        unsigned long long kb;
        if (sscanf(line, "VmSize: %llu kB", &kb) == 1) {
            bytes = kb * 1024ull;
            break;
        }
    }
    fclose(f);
    return bytes;
}

int Megabytes(uint64_t bytes)
{
    const uint64_t mb = (bytes + 1023) / 1048576;
    return mb > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(mb);
}

// ---------------------------------------------------------------- operating system

struct OsVersion {
    char name[65];
    char servicePack[256];
    int major = 0;
    int minor = 0;
    int build = 0;
};

OsVersion ReadOsVersion()
{
    OsVersion v;
    utsname u;
    if (uname(&u) != 0) {
        CopyText(v.name, sizeof(v.name), "Unknown");
        v.servicePack[0] = '\0';
        return v;
    }
    CopyText(v.name, sizeof(v.name), u.sysname);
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

// English name of the locale's country, or its territory code.
void CountryName(char* out, size_t size)
{
    out[0] = '\0';
    locale_t locale = newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(0));
    if (locale) {
        const char* name = nl_langinfo_l(_NL_ADDRESS_COUNTRY_NAME, locale);
        if (name && *name) {
            CopyText(out, size, name);
        }
        freelocale(locale);
    }
    if (out[0]) {
        return;
    }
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

// ---------------------------------------------------------------- graphics

const char* FormatName(int32_t format)
{
    switch (format) {
    case SYSREPORT_FMT_R8G8B8:
        return "R8G8B8";
    case SYSREPORT_FMT_A8R8G8B8:
        return "A8R8G8B8";
    case SYSREPORT_FMT_X8R8G8B8:
        return "X8R8G8B8";
    case SYSREPORT_FMT_R5G6B5:
        return "R5G6B5";
    case SYSREPORT_FMT_X1R5G5B5:
        return "X1R5G5B5";
    case SYSREPORT_FMT_A1R5G5B5:
        return "A1R5G5B5";
    case SYSREPORT_FMT_A2B10G10R10:
        return "A2B10G10R10";
    default:
        return "unknown";
    }
}

int32_t FormatOfSdl(uint32_t format)
{
    switch (format) {
    case SDL_PIXELFORMAT_RGB24:
        return SYSREPORT_FMT_R8G8B8;
    case SDL_PIXELFORMAT_ARGB8888:
        return SYSREPORT_FMT_A8R8G8B8;
    case SDL_PIXELFORMAT_RGB888:
        return SYSREPORT_FMT_X8R8G8B8;
    case SDL_PIXELFORMAT_RGB565:
        return SYSREPORT_FMT_R5G6B5;
    case SDL_PIXELFORMAT_RGB555:
        return SYSREPORT_FMT_X1R5G5B5;
    case SDL_PIXELFORMAT_ARGB1555:
        return SYSREPORT_FMT_A1R5G5B5;
    default:
        return SYSREPORT_FMT_UNKNOWN;
    }
}

// OpenGL entry points, bound through SDL when a context is current.
typedef const unsigned char* (*GetStringFn)(unsigned name);
typedef void (*GetIntegervFn)(unsigned name, int* value);
typedef void (*GetFloatvFn)(unsigned name, float* value);
typedef unsigned (*GetErrorFn)();

enum : unsigned {
    GL_VENDOR = 0x1F00,
    GL_RENDERER = 0x1F01,
    GL_VERSION = 0x1F02,
    GL_MAX_TEXTURE_SIZE = 0x0D33,
    GL_MAX_VERTEX_ATTRIBS = 0x8869,
    GL_MAX_TEXTURE_IMAGE_UNITS = 0x8872,
    GL_MAX_TEXTURE_MAX_ANISOTROPY = 0x84FF,
    GL_MAX_VERTEX_ATTRIB_STRIDE = 0x82E5,
    GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX = 0x9047,
    GL_TEXTURE_FREE_MEMORY_ATI = 0x87FC,
};

// Reads an optional value: errors of unsupported names are cleared and leave the fallback.
int QueryInt(GetIntegervFn getIntegerv, GetErrorFn getError, unsigned name, int fallback)
{
    int values[4] = {fallback, 0, 0, 0};
    while (getError() != 0) {
    }
    getIntegerv(name, values);
    if (getError() != 0) {
        while (getError() != 0) {
        }
        return fallback;
    }
    return values[0];
}

// The last dotted number group of a version text ("4.5 (Core Profile) Mesa 22.3.6").
void ParseDriverVersion(const char* text, uint16_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    const char* best = nullptr;
    for (const char* p = text; *p; ++p) {
        if (*p >= '0' && *p <= '9' && (p == text || p[-1] == ' ')) {
            best = p;
        }
    }
    if (!best) {
        return;
    }
    int parts[4] = {0, 0, 0, 0};
    sscanf(best, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint16_t>(parts[i] < 0 ? 0 : parts[i]);
    }
}

void ReadDisplayModes(SystemVideoFacts& facts)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return;
    }
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(0, &current) != 0) {
        return;
    }
    facts.currentFormat = FormatOfSdl(current.format);
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count && facts.modeCount < SystemVideoFacts::MODE_MAX; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.format != current.format) {
            continue;
        }
        SystemVideoMode& m = facts.modes[facts.modeCount++];
        m.width = static_cast<uint32_t>(mode.w);
        m.height = static_cast<uint32_t>(mode.h);
        m.refreshRate = static_cast<uint32_t>(mode.refresh_rate);
        m.format = facts.currentFormat;
    }
}

// ---------------------------------------------------------------- report helpers

void WriteVideo(const SystemVideoFacts& v, const DirectXDialog* dialog)
{
    Logger::Print("\n【 VGA 】\n");
    Logger::Print("\n □ グラフィックスチップ\n");
    Logger::Print("  %s\n", v.description);
    Logger::Print("  Driver : %s  version[%d.%d.%04d.%d]\n", v.driver, v.driverVersion[0], v.driverVersion[1],
                  v.driverVersion[2], v.driverVersion[3]);
    Logger::Print("\n □ 詳細スペック \n");
    const char* memory = (dialog && dialog->m_szDisplayMemory[0]) ? dialog->m_szDisplayMemory : v.displayMemory;
    Logger::Print("  VRAM                     : %s\n", memory);
    switch (v.vertexShaderVersion) {
    case 0xFFFE0101:
        Logger::Print("  Vertex Shader Version    : 1.1\n");
        break;
    case 0xFFFE0200:
        Logger::Print("  Vertex Shader Version    : 2.0\n");
        break;
    case 0xFFFE0300:
        Logger::Print("  Vertex Shader Version    : 3.0\n");
        break;
    default:
        Logger::Print("  Vertex Shader Version    : unknown\n");
        break;
    }
    switch (v.pixelShaderVersion) {
    case 0xFFFF0101:
    case 0xFFFF0102:
    case 0xFFFF0103:
    case 0xFFFF0104:
        Logger::Print("  Pixel Shader Version     : 1.%d\n", static_cast<int>(v.pixelShaderVersion & 0xFF));
        break;
    case 0xFFFF0200:
        Logger::Print("  Pixel Shader Version     : 2.0\n");
        break;
    case 0xFFFF0300:
        Logger::Print("  Pixel Shader Version     : 3.0\n");
        break;
    default:
        Logger::Print("  Pixel Shader Version     : unknown\n");
        break;
    }
    std::string fvf;
    if (v.fvfCaps & 0x80000) {
        fvf += " DONOTSTRIPELEMENTS";
    }
    if (v.fvfCaps & 0x100000) {
        fvf += " PSIZE";
    }
    Logger::Print("  FVFCaps                 : %s\n", fvf.c_str());
    Logger::Print("  MaxVShaderInstructionsExecuted  : %d\n", static_cast<int>(v.maxVShaderInstructionsExecuted));
    Logger::Print("  MaxPShaderInstructionsExecuted  : %d\n", static_cast<int>(v.maxPShaderInstructionsExecuted));
    Logger::Print("  MaxPrimitiveCount        : %d\n", static_cast<int>(v.maxPrimitiveCount));
    Logger::Print("  MaxVertexIndex           : %d\n", static_cast<int>(v.maxVertexIndex));
    Logger::Print("  MaxStreams               : %d\n", static_cast<int>(v.maxStreams));
    Logger::Print("  MaxStreamStride          : %d\n", static_cast<int>(v.maxStreamStride));
    Logger::Print("  MaxVertexBlendMatrices   : %d\n", static_cast<int>(v.maxVertexBlendMatrices));
    Logger::Print("  MaxVertexBlendMatrixIndex: %d\n", static_cast<int>(v.maxVertexBlendMatrixIndex));
    static const struct {
        const char* name;
        uint32_t bit;
    } kTextureCaps[] = {{" ALPHA", 0x4},      {" ALPHAPALETTE", 0x80},      {" CUBEMAP", 0x800},
                        {" CUBEMAP_POW2", 0x20000}, {" NONPOW2CONDITIONAL", 0x100}, {" POW2", 0x2},
                        {" SQUAREONLY", 0x20}};
    std::string texture;
    for (const auto& cap : kTextureCaps) {
        if (v.textureCaps & cap.bit) {
            texture += cap.name;
        }
    }
    Logger::Print("  TextureCaps              : %s\n", texture.c_str());
    Logger::Print("  Max Texture Size         : %d, %d\n", static_cast<int>(v.maxTextureWidth),
                  static_cast<int>(v.maxTextureHeight));
    Logger::Print("  Max Texture Aspect Ratio : %d\n", static_cast<int>(v.maxTextureAspectRatio));
    Logger::Print("  MaxTextureRepeat         : %d\n", static_cast<int>(v.maxTextureRepeat));
    Logger::Print("  MaxTextureAspectRatio    : %d\n", static_cast<int>(v.maxTextureAspectRatio));
    Logger::Print("  MaxAnisotropy            : %d\n", static_cast<int>(v.maxAnisotropy));
    // A float beyond the int range prints as the nearest int, not as garbage.
    const float w = v.maxVertexW;
    const int wholeW = w >= 2147483647.0f ? INT_MAX : (w <= -2147483648.0f ? INT_MIN : static_cast<int>(w));
    Logger::Print("  MaxVertexW               : %d\n", wholeW);
    Logger::Print("  MaxTextureBlendStages    : %d\n", static_cast<int>(v.maxTextureBlendStages));
    Logger::Print("  MaxSimultaneousTextures  : %d\n", static_cast<int>(v.maxSimultaneousTextures));

    Logger::Print("\n □ ディスプレイモード\n");
    for (uint32_t i = 0; i < v.modeCount && i < SystemVideoFacts::MODE_MAX; ++i) {
        const SystemVideoMode& m = v.modes[i];
        if (m.refreshRate != 60) {
            continue;
        }
        char mode[128];
        snprintf(mode, sizeof(mode), "  ID:%2d, %4d*%4d %s, RefreshRate:%2d, Format:", static_cast<int>(i),
                 static_cast<int>(m.width), static_cast<int>(m.height), GetAspectLabel(m.width, m.height),
                 static_cast<int>(m.refreshRate));
        Logger::Print("%s%s\n", mode, FormatName(m.format));
    }
}

}  // namespace

// ---------------------------------------------------------------- small functions

int GetOsType(int platform, int major, int minor)
{
    if (platform == 1) {
        switch (minor) {
        case 0:
            return 2;
        case 10:
            return 3;
        case 90:
            return 4;
        default:
            return 5;
        }
    }
    if (platform != 2) {
        return 0;
    }
    switch (major) {
    case 3:
        return 6;
    case 4:
        return 7;
    case 5:
        return minor == 0 ? 8 : minor == 1 ? 9 : minor == 2 ? 10 : 0;
    case 6:
        return minor == 0 ? 11 : minor == 1 ? 12 : 0;
    default:
        return 1;
    }
}

const char* GetOsName(int type)
{
    static const char* const kNames[] = {
        "Unknown",      "Windows",        "Windows 95",   "Windows 98", "Windows Me",          "Windows 9x",
        "Windows 3.x",  "Windows NT 4.0", "Windows 2000", "Windows XP", "Windows Server 2003", "Windows Vista",
        "Windows 7",
    };
    return (type >= 0 && type < static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) ? kNames[type] : "Unknown";
}

bool IsNative64BitArchitecture()
{
    utsname u;
    if (uname(&u) != 0) {
        return false;
    }
    return strcmp(u.machine, "x86_64") == 0 || strcmp(u.machine, "ia64") == 0 || strcmp(u.machine, "aarch64") == 0 ||
           strstr(u.machine, "64") != nullptr;
}

bool IsWow64()
{
    // A 32-bit program on a 64-bit system.
    return sizeof(void*) == 4 && IsNative64BitArchitecture();
}

int GetOsBitType()
{
    if (sizeof(void*) == 8) {
        return 3;
    }
    if (!IsWow64()) {
        return 1;
    }
    return IsNative64BitArchitecture() ? 3 : 2;
}

void GetCpuId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx)
{
    uint32_t regs[4];
    MachineCpuId(leaf, 0, regs);
    *eax = regs[0];
    *ebx = regs[1];
    *ecx = regs[2];
    *edx = regs[3];
}

const char* GetAspectLabel(uint32_t width, uint32_t height)
{
    if (width == 0) {
        return "(----) ";
    }
    const float ratio = static_cast<float>(height) / static_cast<float>(width);
    if (ratio == 0.75f) {
        return "(4:3)  ";
    }
    if (ratio == 0.8f) {
        return "(5:4)  ";
    }
    if (ratio == 0.6f) {
        return "(15:9) ";
    }
    if (ratio == 0.5625f) {
        return "(16:9) ";
    }
    if (ratio == 0.625f) {
        return "(16:10)";
    }
    if (ratio == 0.52734375f) {
        return "(17:9) ";
    }
    if (ratio == 0.48f) {
        return "(25:12)";
    }
    if (ratio == 0.64f) {
        return "(25:16)";
    }
    return "(----) ";
}

const SystemCpuProbe& MachineCpuProbe()
{
    static const SystemCpuProbe probe = {MachineHasCpuId, MachineCpuId, MachineCounter, MachineNow, Sleep,
                                         MachineArchitecture()};
    return probe;
}

void SetVideoFactsSource(VideoFactsSource source)
{
    s_videoSource.store(source);
}

void SetSoundFactsSource(SoundFactsSource source)
{
    s_soundSource.store(source);
}

void SetCpuProbe(const SystemCpuProbe* probe)
{
    s_cpuProbe.store(probe);
}

bool ReadVideoFacts(SystemVideoFacts& facts)
{
    memset(&facts, 0, sizeof(facts));
    ReadDisplayModes(facts);
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_GL_GetCurrentContext()) {
        return false;
    }
    GetStringFn getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
    GetIntegervFn getIntegerv = reinterpret_cast<GetIntegervFn>(SDL_GL_GetProcAddress("glGetIntegerv"));
    GetFloatvFn getFloatv = reinterpret_cast<GetFloatvFn>(SDL_GL_GetProcAddress("glGetFloatv"));
    GetErrorFn getError = reinterpret_cast<GetErrorFn>(SDL_GL_GetProcAddress("glGetError"));
    if (!getString || !getIntegerv || !getFloatv || !getError) {
        return false;
    }
    auto text = [getString](unsigned name) {
        const unsigned char* s = getString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    CopyText(facts.description, sizeof(facts.description), text(GL_RENDERER));
    CopyText(facts.driver, sizeof(facts.driver), text(GL_VENDOR));
    const char* version = text(GL_VERSION);
    ParseDriverVersion(version, facts.driverVersion);
    const int major = atoi(version);

    const int dedicated = QueryInt(getIntegerv, getError, GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, 0);
    const int freeTexture = QueryInt(getIntegerv, getError, GL_TEXTURE_FREE_MEMORY_ATI, 0);
    if (dedicated > 0) {
        snprintf(facts.displayMemory, sizeof(facts.displayMemory), "%d MB", dedicated / 1024);
    } else if (freeTexture > 0) {
        snprintf(facts.displayMemory, sizeof(facts.displayMemory), "%d MB", freeTexture / 1024);
    }

    // The device offers shader model 3 on any context of version 3 or later.
    facts.vertexShaderVersion = major >= 3 ? 0xFFFE0300 : 0xFFFE0200;
    facts.pixelShaderVersion = major >= 3 ? 0xFFFF0300 : 0xFFFF0200;
    facts.fvfCaps = 0x100000 | 8;  // point size, eight texture coordinate sets
    facts.textureCaps = 0x4 | 0x800;  // alpha, cube maps; any size of texture
    facts.maxVShaderInstructionsExecuted = 65535;
    facts.maxPShaderInstructionsExecuted = 65535;
    facts.maxPrimitiveCount = 0xFFFFFF;
    facts.maxVertexIndex = 0xFFFFFF;
    facts.maxStreams = static_cast<uint32_t>(QueryInt(getIntegerv, getError, GL_MAX_VERTEX_ATTRIBS, 16));
    facts.maxStreamStride = static_cast<uint32_t>(QueryInt(getIntegerv, getError, GL_MAX_VERTEX_ATTRIB_STRIDE, 2048));
    facts.maxVertexBlendMatrices = 0;  // no fixed-function blending: skinning runs in the shaders
    facts.maxVertexBlendMatrixIndex = 0;
    const int textureSize = QueryInt(getIntegerv, getError, GL_MAX_TEXTURE_SIZE, 0);
    facts.maxTextureWidth = static_cast<uint32_t>(textureSize);
    facts.maxTextureHeight = static_cast<uint32_t>(textureSize);
    facts.maxTextureAspectRatio = static_cast<uint32_t>(textureSize);
    facts.maxTextureRepeat = static_cast<uint32_t>(textureSize);
    float anisotropy = 1.0f;
    while (getError() != 0) {
    }
    getFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &anisotropy);
    if (getError() != 0) {
        anisotropy = 1.0f;
    }
    facts.maxAnisotropy = static_cast<uint32_t>(anisotropy);
    facts.maxVertexW = 1e10f;
    const int units = QueryInt(getIntegerv, getError, GL_MAX_TEXTURE_IMAGE_UNITS, 8);
    facts.maxTextureBlendStages = static_cast<uint32_t>(units < 8 ? units : 8);
    facts.maxSimultaneousTextures = static_cast<uint32_t>(units);
    return true;
}

bool ReadSoundFacts(SystemSoundFacts& facts)
{
    memset(&facts, 0, sizeof(facts));
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        if (const char* name = SDL_GetAudioDeviceName(0, 0)) {
            CopyText(facts.waveOutName, sizeof(facts.waveOutName), name);
        }
    }
    Sound* sound = Sound::getInstance();
    if (!sound) {
        return true;
    }
    facts.xaudio2 = true;
    facts.ready = sound->isReady();
    facts.outputChannels = static_cast<uint32_t>(sound->getOutputChannels());
    facts.channelMask = sound->getChannelMask();
    IXAudio2* engine = sound->getXAudio2();
    if (!facts.ready || !engine) {
        return true;
    }
    XAUDIO2_DEVICE_DETAILS details;
    memset(&details, 0, sizeof(details));
    if (FAILED(engine->GetDeviceDetails(0, &details))) {
        return true;
    }
    facts.deviceDetails = true;
    // UTF-16 names to the program's texts, cut to their fields.
    auto narrow = [](const uint16_t* wide, char* out, size_t size) {
        std::string utf8;
        for (size_t i = 0; i < 256 && wide[i]; ++i) {
            uint32_t cp = wide[i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < 256 && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
                ++i;
            }
            if (cp < 0x80) {
                utf8 += static_cast<char>(cp);
            } else if (cp < 0x800) {
                utf8 += static_cast<char>(0xC0 | (cp >> 6));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                utf8 += static_cast<char>(0xE0 | (cp >> 12));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                utf8 += static_cast<char>(0xF0 | (cp >> 18));
                utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        CopyText(out, size, Win_Utf8ToCp932(utf8.c_str()).c_str());
    };
    narrow(details.DeviceID, facts.deviceId, sizeof(facts.deviceId));
    narrow(details.DisplayName, facts.displayName, sizeof(facts.displayName));
    facts.channels = details.OutputFormat.Format.nChannels;
    facts.sampleRate = details.OutputFormat.Format.nSamplesPerSec;
    facts.bitsPerSample = details.OutputFormat.Format.wBitsPerSample;
    return true;
}

// ---------------------------------------------------------------- the report

void writePCSpec(System& system)
{
    Logger::Print("%s",
                  "\n=========================================================\n"
                  "\tPCスペック\n"
                  "=========================================================\n");
    Logger::Print("【 OS 】\n");
    const OsVersion os = ReadOsVersion();
    system.mOsType = GetOsType(0, os.major, os.minor);
    char name[128];
    snprintf(name, sizeof(name), "  %s", system.mOsType != 0 ? GetOsName(system.mOsType) : os.name);
    const int bits = GetOsBitType();
    const char* bitWord = bits == 1 ? "32" : (bits == 2 || bits == 3) ? "64" : "??";
    Logger::Print("%s [%sbit] %s  [%d.%d Build %d]\n", name, bitWord, os.servicePack, os.major, os.minor, os.build);
    char country[128];
    CountryName(country, sizeof(country));
    Logger::Print("  LCID:%d(%s), 言語設定:%d(%s)\n", static_cast<int>(system.mLcid), country, system.mLanguage,
                  system.mLanguage == 0 ? "JAPANESE" : "ENGLISH");

    const DirectXDialog* dialog = DirectXDialog::getInstance();
    Logger::Print("\n【 DirectX 】\n");
    Logger::Print("  %s\n", dialog ? dialog->m_szDirectXVersion : "");

    const SystemCpuProbe* probe = s_cpuProbe.load();
    writeCpuSpec(system, probe ? *probe : MachineCpuProbe());

    Logger::Print("\n【 Memory 】\n");
    const MemInfo memory = ReadMemInfo();
    Logger::Print("  物理メモリ : %5d /%5d[MB]\n", Megabytes(memory.available), Megabytes(memory.total));
    const uint64_t commitFree = memory.commitLimit > memory.committed ? memory.commitLimit - memory.committed : 0;
    Logger::Print("  ページング : %5d /%5d[MB]\n", Megabytes(commitFree), Megabytes(memory.commitLimit));
    // The process's address space: 128 TiB of user space on this architecture.
    const uint64_t virtualTotal = sizeof(void*) == 8 ? (1ull << 47) : (3ull << 30);
    const uint64_t used = ProcessVirtualSize();
    Logger::Print("  仮想メモリ : %5d /%5d[MB]\n", Megabytes(virtualTotal > used ? virtualTotal - used : 0),
                  Megabytes(virtualTotal));

    SystemVideoFacts* video = new (std::nothrow) SystemVideoFacts();
    if (video) {
        VideoFactsSource source = s_videoSource.load();
        if (source) {
            memset(video, 0, sizeof(*video));
            source(*video);
        } else {
            ReadVideoFacts(*video);
        }
        WriteVideo(*video, dialog);
        delete video;
    }
}

void writeCpuSpec(System& system)
{
    const SystemCpuProbe* probe = s_cpuProbe.load();
    writeCpuSpec(system, probe ? *probe : MachineCpuProbe());
}

void writeCpuSpec(System& system, const SystemCpuProbe& probe)
{
    Logger::Print("\n【 CPU 】\n");
    int hyperThread = 0;
    double clock = 0.0;
    std::string features;
    uint32_t l2 = 0;
    uint32_t l3 = 0;
    if (!probe.hasCpuId()) {
        Logger::Print("CPUID未対応\n");
    } else {
        uint32_t r[4];
        probe.cpuid(1, 0, r);
        const int family = static_cast<int>((r[0] >> 8) & 0xF);
        const int model = static_cast<int>((r[0] >> 4) & 0xF);
        const int stepping = static_cast<int>(r[0] & 0xF);
        const int extendedFamily = static_cast<int>((r[0] >> 20) & 0xFF);
        const uint32_t stdEcx = r[2];
        const uint32_t stdEdx = r[3];

        probe.cpuid(0, 0, r);
        const uint32_t maxStandard = r[0];
        char vendorText[13];
        memcpy(vendorText, &r[1], 4);
        memcpy(vendorText + 4, &r[3], 4);
        memcpy(vendorText + 8, &r[2], 4);
        vendorText[12] = '\0';
        int vendor = 0;
        const char* vendorName = vendorText;  // a vendor outside the table prints as it calls itself
        for (const Vendor& v : kVendors) {
            if (strcmp(v.text, vendorText) == 0) {
                vendor = v.kind;
                vendorName = v.name;
                break;
            }
        }
        Logger::Print("  ベンダー         : %s\n", vendorName);

        probe.cpuid(0x80000000, 0, r);
        const uint32_t maxExtended = r[0];
        // The brand text only where the processor has its leaves.
        char brand[49] = "";
        if (maxExtended >= 0x80000004) {
            for (uint32_t i = 0; i < 3; ++i) {
                probe.cpuid(0x80000002 + i, 0, r);
                memcpy(brand + i * 16, r, 16);
            }
            brand[48] = '\0';
        }
        const char* cpuName = brand;
        while (*cpuName == ' ') {
            ++cpuName;
        }
        if (!*cpuName) {
            if (vendor == VENDOR_INTEL) {
                cpuName = family == 6    ? "Core系(Core/Core2/Xeon/Core i7)"
                          : family == 7  ? "Itanium (Merced)"
                          : family == 15 ? "Pentium 4系"
                                         : "UnKnown Intel CPU";
            } else if (vendor == VENDOR_AMD) {
                cpuName = "UnKnown AMD CPU";
            } else {
                cpuName = "UnKnown";
            }
        }
        Logger::Print("  CPU名称          : %s\n", cpuName);

        uint32_t extEcx = 0;
        uint32_t extEdx = 0;
        if (maxExtended > 0x80000000) {
            probe.cpuid(0x80000001, 0, r);
            extEcx = r[2];
            extEdx = r[3];
        }
        if (maxExtended >= 0x80000006) {
            probe.cpuid(0x80000006, 0, r);
            l2 = r[2] >> 16;
            // L3 size is counted in 512 KB units in bits 18-31.
            l3 = ((r[3] >> 18) & 0x3FFF) * 512;
        }
        const uint32_t word = BuildFeatureWord(vendor, stdEcx, stdEdx, extEcx, extEdx);
        for (int bit = 0; bit < 32; ++bit) {
            if ((word >> bit) & 1u) {
                features += kFeatureNames[bit] ? kFeatureNames[bit] : "";
                features += " ";
            }
        }

        probe.cpuid(1, 0, r);
        const int logical = static_cast<int>((r[1] >> 16) & 0xFF);
        const bool ht = (word >> 14) & 1u;
        if (vendor == VENDOR_INTEL && ht && family == 15) {
            hyperThread = logical;
        } else if (vendor == VENDOR_INTEL && ht) {
            system.mCoreNum = logical;
        } else if (vendor == VENDOR_AMD && maxExtended >= 0x80000008) {
            probe.cpuid(0x80000008, 0, r);
            system.mCoreNum = static_cast<int>(r[2] & 0xFF) + 1;
        }
        if (vendor == VENDOR_INTEL && maxStandard >= 4) {
            probe.cpuid(4, 0, r);
            system.mCoreNum = static_cast<int>((r[0] >> 26) & 0x3F) + 1;
        }
        if (vendor == VENDOR_INTEL && family == 15 && system.mCoreNum >= 2) {
            hyperThread /= system.mCoreNum;
        }

        const int level = family == 15 ? family + extendedFamily : family;
        Logger::Print("  アーキテクチャ   : %s [Family:%d Model:%d Stepping:%d]\n",
                      ArchitectureName(probe.architecture), level, model, stepping);

        if (Bit(stdEdx, 4)) {
            // Counter ticks over the real elapsed time, in a 64-bit difference.
            const uint64_t c0 = probe.readCounter();
            const int64_t t0 = probe.nowNs();
            probe.wait(1000);
            const uint64_t c1 = probe.readCounter();
            const int64_t t1 = probe.nowNs();
            if (t1 > t0) {
                clock = static_cast<double>(c1 - c0) * 1000.0 / static_cast<double>(t1 - t0);
            }
        }
    }
    Logger::Print("  物理コア数       : %d\n", system.mCoreNum);
    Logger::Print("  ハイパースレッド : %d\n", hyperThread);
    Logger::Print("  クロック数       : %0.2f[MHz]\n", clock);
    Logger::Print("  対応機能         : %s\n", features.c_str());
    if (l2 != 0) {
        Logger::Print("  L2 cache         : %d KB\n", static_cast<int>(l2));
    }
    if (l3 != 0) {
        Logger::Print("  L3 cache         : %d KB\n", static_cast<int>(l3));
    }
}

bool writeSoundSpec(System&)
{
    Logger::Print("\n【 Sound 】\n");
    SystemSoundFacts facts;
    SoundFactsSource source = s_soundSource.load();
    if (source) {
        memset(&facts, 0, sizeof(facts));
        source(facts);
    } else {
        ReadSoundFacts(facts);
    }
    if (facts.xaudio2) {
        Logger::Print("  System       : XAudio2\n");
        if (!facts.ready) {
            Logger::Print("  Sound System Disable!\n");
        } else if (facts.deviceDetails) {
            Logger::Print("  DeviceID     : %s\n", facts.deviceId);
            Logger::Print("  DisplayName  : %s\n", facts.displayName[0] ? facts.displayName : facts.waveOutName);
            Logger::Print("  BasicFormat  : %dChannel, %uHz, %dbit\n", static_cast<int>(facts.channels),
                          facts.sampleRate, static_cast<int>(facts.bitsPerSample));
            Logger::Print("  Output       : %uChannel\n", facts.outputChannels);
            static const char* const kSpeakers[] = {
                " Left,",          " Right,",          " Center,",       " LFE,",          " Ls,",
                " Rs,",            " FrontLeftCenter,", " FrontRightCenter,", " BackCenter,", " SideLeft,",
                " SideRight,",     " TopCenter,",      " TopFrontLeft,", " TopFrontCenter,", " TopFrontRight,",
                " TopBackLeft,",   " TopBackCenter,",  " TopBackRight,",
            };
            std::string line = "  Speaker      :";
            for (int bit = 0; bit < 18; ++bit) {
                if ((facts.channelMask >> bit) & 1u) {
                    line += kSpeakers[bit];
                }
            }
            line += "\n";
            Logger::Print("%s", line.c_str());
        }
    } else {
        Logger::Print("  System  : DirectSound\n");
        if (facts.directSound) {
            Logger::Print("  WaveOut : %s\n", facts.waveOutName);
        } else {
            Logger::Print("  Sound System Disable!\n");
        }
    }
    if (DirectXDialog::getInstance()) {
        DirectXDialog::Destroy();
    }
    return true;
}

}  // namespace SystemReport
}  // namespace QZL
