/*
 * Builds the text of a hardware report and sends it section by section through Logger::Print.
 * writePCSpec prints OS, DirectX, processor, memory and graphics, calling writeCpuSpec for the
 * processor part, while writeSoundSpec prints the audio part. Graphics, sound and processor facts
 * come from replaceable sources held in three atomic pointers; a null pointer selects the built-in
 * reader. writeSoundSpec ends by destroying the DirectXDialog instance that writePCSpec reads, so
 * run the sound section after the PC section. The processor part also stores the core count in the
 * System object it is given.
 */
#include "Debug/QZLSystemReport.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Debug/QZLLogger.h"
#include "win/WinSystemInfo.h"

namespace QZL {

namespace SystemReport {

namespace {

// Atomic so that a source can be swapped while another thread starts a report. Each report loads
// the pointer once and keeps using that copy.
std::atomic<VideoFactsSource> s_videoSource{nullptr};
std::atomic<SoundFactsSource> s_soundSource{nullptr};
std::atomic<const SystemCpuProbe*> s_cpuProbe{nullptr};

// ---------------------------------------------------------------- processor

struct Vendor {
    // The 12 characters that CPUID leaf 0 returns, compared exactly, so the padding blank in an
    // entry such as "UMC UMC UMC " counts.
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

// These must equal the kind values in kVendors, because writeCpuSpec branches on them. The other
// kinds are used for nothing but their table name.
enum { VENDOR_INTEL = 1, VENDOR_AMD = 2 };

// Indexed by the bit positions that BuildFeatureWord assigns, so a new feature needs the same
// index in both places. A null entry is a bit without a name.
const char* const kFeatureNames[32] = {
    "MMX", "MMXEx", "SSE", "SSE2", "SSE3", "SSSE3", "SSE4", "SSE41", "SSE42", "SSE4A", "SSE5",
    "AVX", "3DNow", "3DNowEx", "HT", "VT", "AmdV", "AA64", "IA64", nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "Intel64", "NX", "MSR", nullptr, nullptr, nullptr,
};

inline bool Bit(uint32_t word, int bit)
{
    return (word >> bit) & 1u;
}

// Gathers flags scattered over four CPUID registers into one word whose layout matches
// kFeatureNames. Passing 0 for the extended registers simply leaves their features out.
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
    // SSE4 has no CPUID flag of its own here: it is set when SSE4.1 or SSE4.2 is present. Both
    // bits must therefore be in place before this test.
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
    // Both vendors report 64-bit mode in the same CPUID bit, so the vendor decides the name: bit
    // 26 prints as Intel64, bit 17 as AA64. A processor of any other vendor gets AA64.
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
        // An unlisted code still says something about the system, by way of whether the process
        // runs under WOW64.
        return IsWow64() ? "unknown x64" : "unknown x86";
    }
}

// ---------------------------------------------------------------- memory

int Megabytes(uint64_t bytes)
{
    const uint64_t mb = (bytes + 1023) / 1048576;
    // Held to INT_MAX because the callers print the result with %d; a larger count would otherwise
    // turn into a wrong or negative number.
    return mb > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(mb);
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

// ---------------------------------------------------------------- report helpers

void WriteVideo(const SystemVideoFacts& v, const DirectXDialog* dialog)
{
    Logger::Print("\n【 VGA 】\n");
    Logger::Print("\n □ グラフィックスチップ\n");
    Logger::Print("  %s\n", v.description);
    Logger::Print("  Driver : %s  version[%d.%d.%04d.%d]\n", v.driver, v.driverVersion[0], v.driverVersion[1],
                  v.driverVersion[2], v.driverVersion[3]);
    Logger::Print("\n □ 詳細スペック \n");
    // The text from the DirectX dialog wins when there is one and it is not empty; otherwise the
    // text in the facts is printed. The dialog may be null.
    const char* memory = (dialog && dialog->m_szDisplayMemory[0]) ? dialog->m_szDisplayMemory : v.displayMemory;
    Logger::Print("  VRAM                     : %s\n", memory);
    // Direct3D packs a shader version as a type tag in the high word, FFFE for vertex and FFFF for
    // pixel shaders, then one byte each for major and minor. 0xFFFE0300 is thus vertex shader 3.0.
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
        // The low byte is the minor version, so 0xFFFF0104 prints as 1.4.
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
    // As a float, 2147483647 rounds up to 2147483648, so the comparison must be >= to catch that
    // value too. The next smaller float is 2147483520, which the cast can hold.
    const int wholeW = w >= 2147483647.0f ? INT_MAX : (w <= -2147483648.0f ? INT_MIN : static_cast<int>(w));
    Logger::Print("  MaxVertexW               : %d\n", wholeW);
    Logger::Print("  MaxTextureBlendStages    : %d\n", static_cast<int>(v.maxTextureBlendStages));
    Logger::Print("  MaxSimultaneousTextures  : %d\n", static_cast<int>(v.maxSimultaneousTextures));

    Logger::Print("\n □ ディスプレイモード\n");
    // The count comes from the source, so the loop is also bounded by the size of the modes array.
    for (uint32_t i = 0; i < v.modeCount && i < SystemVideoFacts::MODE_MAX; ++i) {
        const SystemVideoMode& m = v.modes[i];
        // Modes other than 60 Hz are skipped, but the printed ID stays the index in the full
        // table, so the listed IDs can have gaps.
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
    // The order is fixed by the numbers GetOsType returns; inserting a name in the middle would
    // shift the ones after it.
    static const char* const kNames[] = {
        "Unknown",      "Windows",        "Windows 95",   "Windows 98", "Windows Me",          "Windows 9x",
        "Windows 3.x",  "Windows NT 4.0", "Windows 2000", "Windows XP", "Windows Server 2003", "Windows Vista",
        "Windows 7",
    };
    return (type >= 0 && type < static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) ? kNames[type] : "Unknown";
}

// Names the shape of a screen from height divided by width. Every label is seven characters long,
// which keeps the columns of the mode list aligned. A zero width gives the dashes instead of a
// division by zero.
const char* GetAspectLabel(uint32_t width, uint32_t height)
{
    if (width == 0) {
        return "(----) ";
    }
    // Exact comparison works because both sizes convert to float without loss and the quotient is
    // rounded like the literal: 480 / 800 gives the same float as 0.6f. Near misses get no label:
    // 768 / 1366 is about 0.5622, not 0.5625, and ends at the dashes.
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

void SetVideoFactsSource(VideoFactsSource source)
{
    s_videoSource.store(source);
}

void SetSoundFactsSource(SoundFactsSource source)
{
    s_soundSource.store(source);
}

// Stores the pointer, not a copy, so the probe must outlive every report that may use it. Null
// returns to MachineCpuProbe.
void SetCpuProbe(const SystemCpuProbe* probe)
{
    s_cpuProbe.store(probe);
}

// ---------------------------------------------------------------- the report

void writePCSpec(System& system)
{
    Logger::Print("%s",
                  "\n=========================================================\n"
                  "\tPCスペック\n"
                  "=========================================================\n");
    Logger::Print("【 OS 】\n");
    const WinOsVersion os = Win_GetOsVersion();
    system.mOsType = GetOsType(0, os.major, os.minor);
    char name[128];
    // Type 0 means the version was not recognised, and then the name supplied by Win_GetOsVersion
    // is printed.
    snprintf(name, sizeof(name), "  %s", system.mOsType != 0 ? GetOsName(system.mOsType) : os.name);
    const int bits = GetOsBitType();
    const char* bitWord = bits == 1 ? "32" : (bits == 2 || bits == 3) ? "64" : "??";
    Logger::Print("%s [%sbit] %s  [%d.%d Build %d]\n", name, bitWord, os.servicePack, os.major, os.minor, os.build);
    char country[128];
    Win_GetCountryName(country, sizeof(country));
    Logger::Print("  LCID:%d(%s), 言語設定:%d(%s)\n", static_cast<int>(system.mLcid), country, system.mLanguage,
                  system.mLanguage == 0 ? "JAPANESE" : "ENGLISH");

    const DirectXDialog* dialog = DirectXDialog::getInstance();
    Logger::Print("\n【 DirectX 】\n");
    Logger::Print("  %s\n", dialog ? dialog->m_szDirectXVersion : "");

    const SystemCpuProbe* probe = s_cpuProbe.load();
    writeCpuSpec(system, probe ? *probe : MachineCpuProbe());

    Logger::Print("\n【 Memory 】\n");
    const WinMemoryStatus memory = Win_GetMemoryStatus();
    Logger::Print("  物理メモリ : %5d /%5d[MB]\n", Megabytes(memory.available), Megabytes(memory.total));
    // The difference is unsigned, so a commit charge at or above the limit is reported as 0 free
    // rather than wrapping to a huge number.
    const uint64_t commitFree = memory.commitLimit > memory.committed ? memory.commitLimit - memory.committed : 0;
    Logger::Print("  ページング : %5d /%5d[MB]\n", Megabytes(commitFree), Megabytes(memory.commitLimit));
    // The process's address space: 128 TiB of user space on this architecture.
    const uint64_t virtualTotal = sizeof(void*) == 8 ? (1ull << 47) : (3ull << 30);
    const uint64_t used = Win_GetProcessVirtualSize();
    Logger::Print("  仮想メモリ : %5d /%5d[MB]\n", Megabytes(virtualTotal > used ? virtualTotal - used : 0),
                  Megabytes(virtualTotal));

    // With nothrow a failed allocation yields null and leaves out the graphics section instead of
    // ending the report with an exception.
    SystemVideoFacts* video = new (std::nothrow) SystemVideoFacts();
    if (video) {
        VideoFactsSource source = s_videoSource.load();
        if (source) {
            // Cleared first, so that whatever the installed source does not fill in reads as zero
            // or as an empty string. This requires the struct to stay plain data.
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

// Reads the processor through the probe and prints the summary. system.mCoreNum is written only
// where a branch below can work it out; otherwise the value it came in with is printed. Without
// CPUID the summary lines still appear, with clock and threads at 0.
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
        // Leaf 1 packs the signature in EAX. For 0x00A20F10 the family field is 15, the model
        // field 1, the stepping 0 and the extended family 10.
        probe.cpuid(1, 0, r);
        const int family = static_cast<int>((r[0] >> 8) & 0xF);
        const int model = static_cast<int>((r[0] >> 4) & 0xF);
        const int stepping = static_cast<int>(r[0] & 0xF);
        const int extendedFamily = static_cast<int>((r[0] >> 20) & 0xFF);
        // Copied out because the next CPUID call reuses r.
        const uint32_t stdEcx = r[2];
        const uint32_t stdEdx = r[3];

        probe.cpuid(0, 0, r);
        const uint32_t maxStandard = r[0];
        char vendorText[13];
        // CPUID returns the vendor text in the order EBX, EDX, ECX, hence r[1], r[3], r[2]:
        // "Genu", "ineI", "ntel".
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
            // Three leaves of 16 bytes fill 48 characters; the 49th holds the terminator.
            for (uint32_t i = 0; i < 3; ++i) {
                probe.cpuid(0x80000002 + i, 0, r);
                memcpy(brand + i * 16, r, 16);
            }
            brand[48] = '\0';
        }
        const char* cpuName = brand;
        // Some processors pad the brand text with leading blanks. A text that is empty or all
        // blanks ends on the terminator and takes the fallback names below.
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
        // The extended leaves are read only up to the highest one reported, since a leaf beyond it
        // can return unrelated data. The flags stay 0 in that case.
        if (maxExtended > 0x80000000) {
            probe.cpuid(0x80000001, 0, r);
            extEcx = r[2];
            extEdx = r[3];
        }
        if (maxExtended >= 0x80000006) {
            probe.cpuid(0x80000006, 0, r);
            // The upper half of ECX is the L2 size in KB: 0x0200 there means 512 KB.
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

        // r has been overwritten since the first query, so leaf 1 is read again for the logical
        // processor count in EBX bits 16-23.
        probe.cpuid(1, 0, r);
        const int logical = static_cast<int>((r[1] >> 16) & 0xFF);
        const bool ht = (word >> 14) & 1u;
        // For family 15 the logical count is kept as threads and divided by the cores further
        // down. For other Intel families it serves as the core count until leaf 4, where present,
        // replaces it.
        if (vendor == VENDOR_INTEL && ht && family == 15) {
            hyperThread = logical;
        } else if (vendor == VENDOR_INTEL && ht) {
            system.mCoreNum = logical;
        } else if (vendor == VENDOR_AMD && maxExtended >= 0x80000008) {
            probe.cpuid(0x80000008, 0, r);
            // The field holds the number of cores minus one, so 7 means 8 cores. Leaf 4 below
            // counts the same way.
            system.mCoreNum = static_cast<int>(r[2] & 0xFF) + 1;
        }
        if (vendor == VENDOR_INTEL && maxStandard >= 4) {
            probe.cpuid(4, 0, r);
            system.mCoreNum = static_cast<int>((r[0] >> 26) & 0x3F) + 1;
        }
        // Turns threads per package into threads per core, and must follow the leaf 4 query that
        // sets the core count. With 4 logical processors and 2 cores the result is 2.
        if (vendor == VENDOR_INTEL && family == 15 && system.mCoreNum >= 2) {
            hyperThread /= system.mCoreNum;
        }

        // The extended family is added only when the base field is full: 15 + 10 gives family 25.
        const int level = family == 15 ? family + extendedFamily : family;
        Logger::Print("  アーキテクチャ   : %s [Family:%d Model:%d Stepping:%d]\n",
                      ArchitectureName(probe.architecture), level, model, stepping);

        // Bit 4 of EDX announces the time stamp counter; without it the clock is printed as 0.00.
        if (Bit(stdEdx, 4)) {
            // Counter ticks over the real elapsed time, in a 64-bit difference.
            const uint64_t c0 = probe.readCounter();
            const int64_t t0 = probe.nowNs();
            probe.wait(1000);
            const uint64_t c1 = probe.readCounter();
            const int64_t t1 = probe.nowNs();
            // Rules out a division by zero when the time did not advance. Ticks per nanosecond
            // times 1000 is MHz: 3000000000 ticks in 1000000000 ns give 3000.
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

// Always returns true, also when the sound system is disabled. The System argument is not used.
bool writeSoundSpec(System&)
{
    Logger::Print("\n【 Sound 】\n");
    SystemSoundFacts facts;
    SoundFactsSource source = s_soundSource.load();
    if (source) {
        // Cleared so that fields the source leaves alone read as not ready, no details and empty
        // text.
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
            // An empty display name is replaced by the wave-out name.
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
            // Bit n of the mask selects entry n of kSpeakers, so the limit must match the table's
            // 18 entries. A mask of 0x3F lists Left, Right, Center, LFE, Ls and Rs.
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
