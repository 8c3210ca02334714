/*
 * Checks the text of the system report (processor, OS, video, sound) and the dialog object that
 * reads diagnostics, mostly with made-up facts. Fakes are plugged in at the report's sources: a
 * CPUID table behind a probe, and functions that fill the video and sound structures. A test notes
 * its place in the log, runs one report writer and compares what was logged since. The System and
 * DirectXDialog singletons are shared between tests, so a test sets the System fields it depends
 * on, and sources are put back after use. The last test reads video facts from a live OpenGL
 * context instead.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "Core/QZLSystem.h"
#include "Debug/QZLSystemReport.h"
#include "TestLog.h"
#include "TestEnv.h"

namespace {

using QZL::SystemCpuProbe;
namespace Report = QZL::SystemReport;

// A processor made of a table of CPUID answers.
struct FakeCpu {
    bool hasCpuId = true;
    // The leaf is in the upper 32 bits of the key and the subleaf in the lower; the four values
    // are eax, ebx, ecx and edx in that order.
    std::map<uint64_t, std::array<uint32_t, 4>> leaves;
    uint64_t counter = 0;
    int64_t now = 0;

    void Set(uint32_t leaf, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t sub = 0)
    {
        leaves[(static_cast<uint64_t>(leaf) << 32) | sub] = {a, b, c, d};
    }
    // CPUID gives the vendor's twelve letters in ebx, edx, ecx order, so the middle four go to d:
    // "GenuineIntel" is stored as b "Genu", d "ineI", c "ntel". The text must have at least twelve
    // characters, as the copies read that many. maxLeaf is the answer in eax, the highest basic
    // leaf the processor offers.
    void Vendor(const char* text, uint32_t maxLeaf)
    {
        uint32_t b, c, d;
        memcpy(&b, text, 4);
        memcpy(&d, text + 4, 4);
        memcpy(&c, text + 8, 4);
        Set(0, maxLeaf, b, c, d);
    }
    // The brand is 48 bytes spread over leaves 0x80000002 to 0x80000004, sixteen to a leaf.
    // strncpy fills the rest with zeros, so a short text still sets all three leaves.
    void Brand(const char* text)
    {
        char brand[48] = {};
        strncpy(brand, text, sizeof(brand));
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t r[4];
            memcpy(r, brand + i * 16, 16);
            Set(0x80000002 + i, r[0], r[1], r[2], r[3]);
        }
    }
};

// The probe's lambdas capture nothing and reach the processor through this pointer. The latest
// ProbeOf call decides which processor every probe sees, and that FakeCpu must outlive the use of
// the probe.
FakeCpu* s_cpu = nullptr;

SystemCpuProbe ProbeOf(FakeCpu& cpu)
{
    s_cpu = &cpu;
    SystemCpuProbe probe;
    probe.hasCpuId = [] { return s_cpu->hasCpuId; };
    probe.cpuid = [](uint32_t leaf, uint32_t sub, uint32_t regs[4]) {
        auto it = s_cpu->leaves.find((static_cast<uint64_t>(leaf) << 32) | sub);
        for (int i = 0; i < 4; ++i) {
            // A leaf that was not set answers with four zeros, so a test sets just the leaves it
            // cares about.
            regs[i] = it == s_cpu->leaves.end() ? 0 : it->second[i];
        }
    };
    probe.readCounter = [] { return s_cpu->counter; };
    probe.nowNs = [] { return s_cpu->now; };
    // The second of measurement: 3.2 thousand million ticks in 1.0 s, across a 32-bit wrap.
    probe.wait = [](DWORD ms) {
        // The tick count added does not depend on ms, while the clock moves by ms. The 3200.00 MHz
        // expected below therefore holds for a wait of 1000 ms: 3200000000 ticks over 1000000000
        // ns.
        s_cpu->counter += 3200000000ull;
        s_cpu->now += static_cast<int64_t>(ms) * 1000000;
    };
    probe.architecture = 9;
    return probe;
}

// Runs the processor report alone and returns just the text it logged. startCores is written to
// the shared System first, because a report may store the count it finds there and the next one
// would start from it; it is also the number printed when the processor tells no core count.
std::string CpuReport(FakeCpu& cpu, int startCores = 1)
{
    TestLog::Open();
    QZL::System* system = QZL::System::getInstance() ? QZL::System::getInstance() : QZL::System::Create();
    system->mCoreNum = startCores;
    size_t mark = TestLog::Mark();
    Report::writeCpuSpec(*system, ProbeOf(cpu));
    return TestLog::Since(mark);
}

TEST(SystemReport, ModernIntelProcessor)
{
    FakeCpu cpu;
    // Sixteen ticks below 2^32, so the low half of the counter wraps during the wait and the
    // difference must still come out as 3200000000.
    cpu.counter = 0xFFFFFFF0ull;
    // The highest basic leaf is 0x16, which puts leaf 4, the source of the core count, within
    // reach.
    cpu.Vendor("GenuineIntel", 0x16);
    // Family 6, model 10, stepping 7; HT, SSE..SSE4.2, AVX, VT, TSC, MSR, MMX.
    cpu.Set(1, 0x000306A7, 8u << 16, (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 28) | (1u << 5),
            (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28) | (1u << 4) | (1u << 5));
    // Bits 26 and up of eax hold the number of cores less one: 3 is reported as 4.
    cpu.Set(4, 3u << 26, 0, 0, 0);
    // Announces extended leaves up to 0x80000008, which takes in the brand and cache leaves set
    // below.
    cpu.Set(0x80000000, 0x80000008, 0, 0, 0);
    // Bit 29 of edx is printed as Intel64 and bit 20 as NX.
    cpu.Set(0x80000001, 0, 0, 0, (1u << 29) | (1u << 20));
    // The leading spaces must be gone from the report's name line.
    cpu.Brand("    Intel(R) Core(TM) i7 CPU");
    // The upper half of ecx is the L2 size in KB, so 256 shifted by 16 reads as 256 KB; edx is 0
    // and no L3 line is expected.
    cpu.Set(0x80000006, 0, 0, 256u << 16, 0);
    std::string out = CpuReport(cpu);
    EXPECT_EQ(out,
              "\n【 CPU 】\n"
              "  ベンダー         : Intel\n"
              "  CPU名称          : Intel(R) Core(TM) i7 CPU\n"
              "  アーキテクチャ   : x64 [Family:6 Model:10 Stepping:7]\n"
              "  物理コア数       : 4\n"
              "  ハイパースレッド : 0\n"
              "  クロック数       : 3200.00[MHz]\n"
              "  対応機能         : MMX SSE SSE2 SSE3 SSSE3 SSE4 SSE41 SSE42 AVX HT VT Intel64 NX MSR \n"
              "  L2 cache         : 256 KB\n");
    // The report also stores the cores it found, replacing the 1 that CpuReport set.
    EXPECT_EQ(QZL::System::getInstance()->mCoreNum, 4);
}

TEST(SystemReport, OlderAndOtherProcessors)
{
    {
        // Pentium 4 with hyper-threading, no brand text, no clock counter.
        FakeCpu cpu;
        // With 2 as the highest leaf there is no leaf 4 to count cores from, and the starting
        // count of 1 is what gets printed.
        cpu.Vendor("GenuineIntel", 2);
        // 0xF29 is family 15, model 2, stepping 9. The 2 in bits 16 to 23 of ebx is the logical
        // processor count, shown on the hyper-threading line. Bit 4 of edx, the time stamp
        // counter, is clear, hence a clock of 0.00.
        cpu.Set(1, 0x00000F29, 2u << 16, 0, (1u << 28) | (1u << 23));
        // The highest extended leaf is the query leaf itself, so there is no brand to read and the
        // name has to come from the family.
        cpu.Set(0x80000000, 0x80000000, 0, 0, 0);
        std::string out = CpuReport(cpu, 1);
        EXPECT_NE(out.find("  CPU名称          : Pentium 4系\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  物理コア数       : 1\n  ハイパースレッド : 2\n  クロック数       : 0.00[MHz]\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("  対応機能         : MMX HT \n"), std::string::npos) << out;
    }
    {
        // AMD: cores from leaf 0x80000008, a brand of spaces only, L3 in 512 KB units.
        FakeCpu cpu;
        cpu.Vendor("AuthenticAMD", 1);
        cpu.Set(1, 0x00000F10, 0, 0, 0);
        cpu.Set(0x80000000, 0x80000008, 0, 0, 0);
        // Here bit 6 of ecx gives SSE4A, and bits 31 and 29 of edx give 3DNow and AA64. Bit 29 is
        // the one printed as Intel64 for the Intel processor above.
        cpu.Set(0x80000001, 0, 0, 1u << 6, (1u << 29) | (1u << 31));
        // Nothing is left of this once the spaces are cut, so the report falls back on its name
        // for an unknown AMD processor.
        cpu.Brand("                ");
        // L3 sits in edx from bit 18 up: 32 units of 512 KB make 16384 KB.
        cpu.Set(0x80000006, 0, 0, 512u << 16, 32u << 18);
        // The low bits of ecx hold the cores less one, so 7 is reported as 8.
        cpu.Set(0x80000008, 0, 0, 7, 0);
        std::string out = CpuReport(cpu);
        EXPECT_NE(out.find("  ベンダー         : AMD\n  CPU名称          : UnKnown AMD CPU\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  物理コア数       : 8\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  対応機能         : SSE4A 3DNow AA64 \n"), std::string::npos) << out;
        EXPECT_NE(out.find("  L2 cache         : 512 KB\n  L3 cache         : 16384 KB\n"), std::string::npos) << out;
    }
    {
        // A vendor outside the table prints as it calls itself; nothing is known of it.
        FakeCpu cpu;
        cpu.Vendor("HygonGenuine", 1);
        // Neither leaf 1 nor the extended leaves are set, so they read as zeros; the 3 cores
        // printed are the starting count.
        std::string out = CpuReport(cpu, 3);
        EXPECT_NE(out.find("  ベンダー         : HygonGenuine\n  CPU名称          : UnKnown\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("  物理コア数       : 3\n"), std::string::npos);
        EXPECT_NE(out.find("  対応機能         : \n"), std::string::npos);
    }
    {
        FakeCpu cpu;
        // Without CPUID one line stands in for vendor, name and architecture, yet the summary
        // lines are still printed, with the starting core count and zeros.
        cpu.hasCpuId = false;
        std::string out = CpuReport(cpu, 2);
        EXPECT_EQ(out,
                  "\n【 CPU 】\nCPUID未対応\n"
                  "  物理コア数       : 2\n"
                  "  ハイパースレッド : 0\n"
                  "  クロック数       : 0.00[MHz]\n"
                  "  対応機能         : \n");
    }
}

TEST(SystemReport, SmallFunctions)
{
    struct Os {
        int platform, major, minor, type;
    };
    // Platform, major and minor version go in and the type number comes out. Pairs outside the
    // known versions, such as 2 with 5.3 or 6.2, and platforms 0 and 3 must give 0.
    const Os kinds[] = {
        {1, 4, 0, 2},  {1, 4, 10, 3}, {1, 4, 90, 4}, {1, 4, 5, 5},  {2, 3, 51, 6}, {2, 4, 0, 7},
        {2, 5, 0, 8},  {2, 5, 1, 9},  {2, 5, 2, 10}, {2, 5, 3, 0},  {2, 6, 0, 11}, {2, 6, 1, 12},
        {2, 6, 2, 0},  {2, 10, 0, 1}, {0, 6, 1, 0},  {3, 5, 1, 0},
    };
    for (const Os& o : kinds) {
        EXPECT_EQ(Report::GetOsType(o.platform, o.major, o.minor), o.type) << o.platform << " " << o.major << "."
                                                                          << o.minor;
    }
    // 12 is the type the table above gives for version 6.1 on platform 2.
    EXPECT_STREQ(Report::GetOsName(12), "Windows 7");
    EXPECT_STREQ(Report::GetOsName(0), "Unknown");

    struct Mode {
        uint32_t w, h;
        const char* label;
    };
    // Every label is seven characters wide, so the columns after it line up in the mode list. The
    // match is not simply the nearest ratio: 2048x1080 is not exactly 17:9 and still gets that
    // label, while 1366x768, closer to 16:9, gets none. A size of 0 x 0 must also give the blank
    // label.
    const Mode modes[] = {
        {640, 480, "(4:3)  "},    {1280, 1024, "(5:4)  "}, {1280, 768, "(15:9) "}, {1920, 1080, "(16:9) "},
        {1920, 1200, "(16:10)"}, {2048, 1080, "(17:9) "}, {1600, 768, "(25:12)"}, {1600, 1024, "(25:16)"},
        {1366, 768, "(----) "},  {0, 0, "(----) "},
    };
    for (const Mode& m : modes) {
        EXPECT_STREQ(Report::GetAspectLabel(m.w, m.h), m.label) << m.w << "x" << m.h;
    }
    EXPECT_EQ(Report::GetOsBitType(), 3);
}

bool FakeVideo(QZL::SystemVideoFacts& v)
{
    snprintf(v.description, sizeof(v.description), "Test Renderer");
    snprintf(v.driver, sizeof(v.driver), "Mesa");
    v.driverVersion[0] = 22;
    v.driverVersion[1] = 3;
    v.driverVersion[2] = 6;
    snprintf(v.displayMemory, sizeof(v.displayMemory), "1024 MB");
    // The low two bytes carry the shader version, major then minor: 0x0300 prints as 3.0 and
    // 0x0104 below as 1.4.
    v.vertexShaderVersion = 0xFFFE0300;
    v.pixelShaderVersion = 0xFFFF0104;
    // Two bits, 0x80000 and 0x100000, for the two names expected on the FVFCaps line.
    v.fvfCaps = 0x180000;
    // Seven bits, given out of order: the report lists their names in its own alphabetical order.
    v.textureCaps = 0x4 | 0x80 | 0x800 | 0x20000 | 0x100 | 0x2 | 0x20;
    v.maxTextureWidth = 16384;
    v.maxTextureHeight = 8192;
    // Too large for a 32-bit integer; the report must print the largest int, 2147483647, in its
    // place.
    v.maxVertexW = 1e10f;
    v.currentFormat = QZL::SYSREPORT_FMT_X8R8G8B8;
    // The 75 Hz entry is there to be left out, which makes the printed IDs jump from 0 to 2, and
    // format 99 has no name, so it prints as unknown.
    const QZL::SystemVideoMode modes[] = {
        {640, 480, 60, QZL::SYSREPORT_FMT_X8R8G8B8},
        {640, 480, 75, QZL::SYSREPORT_FMT_X8R8G8B8},
        {1280, 1024, 60, QZL::SYSREPORT_FMT_X8R8G8B8},
        {2048, 1080, 60, QZL::SYSREPORT_FMT_A2B10G10R10},
        {800, 600, 60, 99},
    };
    for (const auto& m : modes) {
        v.modes[v.modeCount++] = m;
    }
    return true;
}

TEST(SystemReport, PcSpecFromTheFacts)
{
    TestLog::Open();
    QZL::System* system = QZL::System::getInstance() ? QZL::System::getInstance() : QZL::System::Create();
    // A wrong value on purpose: the report has to replace it with 0.
    system->mOsType = 5;
    FakeCpu cpu;
    cpu.hasCpuId = false;
    SystemCpuProbe probe = ProbeOf(cpu);
    Report::SetCpuProbe(&probe);
    Report::SetVideoFactsSource(FakeVideo);
    // Create, Initialize, then Read: without Initialize, Read leaves the texts empty, as
    // DiagnosticsReaderContainers shows.
    QZL::DirectXDialog* dialog = QZL::DirectXDialog::Create();
    ASSERT_TRUE(dialog->Initialize());
    dialog->Read();
    // rfind with position 0 tests for a prefix. The rest of the version depends on the installed
    // SDL.
    EXPECT_EQ(std::string(dialog->GetDirectXVersion()).rfind("SDL 2.", 0), 0u) << dialog->GetDirectXVersion();
    size_t mark = TestLog::Mark();
    Report::writePCSpec(*system);
    // The sources are taken back before the checks, so a failed one cannot leave the fakes in
    // place, and probe is a local that ends with this test.
    Report::SetVideoFactsSource(nullptr);
    Report::SetCpuProbe(nullptr);
    std::string out = TestLog::Since(mark);

    EXPECT_EQ(out.rfind("\n=========================================================\n\tPCスペック\n"
                        "=========================================================\n【 OS 】\n  Linux [64bit] ",
                        0),
              0u)
        << out;
    EXPECT_EQ(system->mOsType, 0);
    EXPECT_NE(out.find("  LCID:" + std::to_string(system->mLcid) + "("), std::string::npos);
    EXPECT_NE(out.find("\n【 DirectX 】\n  SDL 2."), std::string::npos);
    EXPECT_NE(out.find("\n【 Memory 】\n  物理メモリ : "), std::string::npos);
    EXPECT_NE(out.find("  仮想メモリ : "), std::string::npos);
    // Version 22, 3, 6 prints with its third number padded to four digits; FakeVideo leaves the
    // fourth number alone and it shows as 0.
    const char* vga =
        "\n【 VGA 】\n"
        "\n □ グラフィックスチップ\n"
        "  Test Renderer\n"
        "  Driver : Mesa  version[22.3.0006.0]\n"
        "\n □ 詳細スペック \n";
    EXPECT_NE(out.find(vga), std::string::npos) << out;
    EXPECT_NE(out.find("  Vertex Shader Version    : 3.0\n  Pixel Shader Version     : 1.4\n"
                       "  FVFCaps                 :  DONOTSTRIPELEMENTS PSIZE\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  TextureCaps              :  ALPHA ALPHAPALETTE CUBEMAP CUBEMAP_POW2 NONPOW2CONDITIONAL "
                       "POW2 SQUAREONLY\n  Max Texture Size         : 16384, 8192\n"),
              std::string::npos);
    EXPECT_NE(out.find("  MaxVertexW               : 2147483647\n"), std::string::npos);
    // Only 60 Hz modes, numbered by their place among all modes.
    EXPECT_NE(out.find("\n □ ディスプレイモード\n"
                       "  ID: 0,  640* 480 (4:3)  , RefreshRate:60, Format:X8R8G8B8\n"
                       "  ID: 2, 1280*1024 (5:4)  , RefreshRate:60, Format:X8R8G8B8\n"
                       "  ID: 3, 2048*1080 (17:9) , RefreshRate:60, Format:A2B10G10R10\n"
                       "  ID: 4,  800* 600 (4:3)  , RefreshRate:60, Format:unknown\n"),
              std::string::npos)
        << out;
    QZL::DirectXDialog::Destroy();
}

// These switches let one FakeSound play all the cases, since the source is a plain function
// without arguments of its own.
bool s_soundReady = true;
bool s_soundDetails = true;
bool s_soundThere = true;
bool FakeSound(QZL::SystemSoundFacts& s)
{
    s.xaudio2 = s_soundThere;
    s.ready = s_soundReady;
    s.deviceDetails = s_soundDetails;
    snprintf(s.deviceId, sizeof(s.deviceId), "default");
    s.channels = 2;
    s.sampleRate = 48000;
    s.bitsPerSample = 32;
    s.outputChannels = 6;
    // The speaker line follows this mask and not outputChannels: the six low bits and 0x20000 give
    // seven names beside a count of 6.
    s.channelMask = 0x3F | 0x20000;
    snprintf(s.waveOutName, sizeof(s.waveOutName), "Speakers");
    return true;
}

TEST(SystemReport, SoundSpecAndTheEndOfTheReader)
{
    TestLog::Open();
    QZL::System* system = QZL::System::getInstance() ? QZL::System::getInstance() : QZL::System::Create();
    Report::SetSoundFactsSource(FakeSound);
    struct Case {
        bool there, ready, details;
        const char* text;
    };
    const Case cases[] = {
        {true, true, true,
         "\n【 Sound 】\n  System       : XAudio2\n  DeviceID     : default\n  DisplayName  : Speakers\n"
         "  BasicFormat  : 2Channel, 48000Hz, 32bit\n  Output       : 6Channel\n"
         "  Speaker      : Left, Right, Center, LFE, Ls, Rs, TopBackRight,\n"},
        {true, false, true, "\n【 Sound 】\n  System       : XAudio2\n  Sound System Disable!\n"},
        {true, true, false, "\n【 Sound 】\n  System       : XAudio2\n"},
        {false, false, false, "\n【 Sound 】\n  System  : DirectSound\n  Sound System Disable!\n"},
    };
    for (const Case& c : cases) {
        s_soundThere = c.there;
        s_soundReady = c.ready;
        s_soundDetails = c.details;
        // Needed on every pass, because writeSoundSpec destroys the reader when it is done, which
        // the last check of the loop confirms.
        QZL::DirectXDialog::Create();
        size_t mark = TestLog::Mark();
        EXPECT_TRUE(Report::writeSoundSpec(*system));
        EXPECT_EQ(TestLog::Since(mark), c.text);
        EXPECT_EQ(QZL::DirectXDialog::getInstance(), nullptr);
    }
    Report::SetSoundFactsSource(nullptr);

    // Without a sound system the default source says so.
    QZL::SystemSoundFacts facts;
    // Reading succeeds even when there is no sound system; the absence is told through the fields.
    EXPECT_TRUE(Report::ReadSoundFacts(facts));
    EXPECT_FALSE(facts.xaudio2);
}

TEST(SystemReport, DiagnosticsReaderContainers)
{
    char path[] = "/tmp/dxdiag-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Laid out like Linux's /proc/cpuinfo, with tabs before the colon that must not end up in the
    // key or the value.
    const char text[] = "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\nflags\t\t: fpu\n";
    ASSERT_EQ(write(fd, text, sizeof(text) - 1), static_cast<ssize_t>(sizeof(text) - 1));
    close(fd);
    QZL::DirectXDialog* dialog = QZL::DirectXDialog::Create();
    char buffer[32];
    EXPECT_EQ(dialog->GetString(path, "model name", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "Test CPU @ 3.00GHz");
    // A short buffer is not an error: five bytes hold four characters and the terminator.
    EXPECT_EQ(dialog->GetString(path, "model name", buffer, 5), 0);
    EXPECT_STREQ(buffer, "Test");
    // The whole key has to match, so the beginning of "model name" finds nothing. A missing key
    // and a missing file give different errors.
    EXPECT_EQ(dialog->GetString(path, "model", buffer, sizeof(buffer)), E_INVALIDARG);
    EXPECT_EQ(dialog->GetString("/no/such/file", "model name", buffer, sizeof(buffer)), E_FAIL);
    // Texts stay empty until read, and reading needs the provider.
    EXPECT_STREQ(dialog->GetDirectXVersion(), "");
    dialog->Read();
    EXPECT_STREQ(dialog->GetDirectXVersion(), "");
    unlink(path);
    QZL::DirectXDialog::Destroy();
}

TEST(SystemReport, GraphicsFactsFromARealContext)
{
    // The 0 keeps a video driver that the caller's environment already names.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("facts", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // Window creation may have succeeded even though the context failed, so the window is released
    // separately before the test is skipped or failed.
    if (!context) {
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        QZL_SKIP_OR_FAIL_IN_CI("no OpenGL 3.3 context: " << SDL_GetError());
    }
    QZL::SystemVideoFacts* facts = new QZL::SystemVideoFacts();
    // SDL_GL_CreateContext has made the context current on this thread, which the GL queries need.
    EXPECT_TRUE(Report::ReadVideoFacts(*facts));
    EXPECT_GT(strlen(facts->description), 0u);
    EXPECT_GT(strlen(facts->driver), 0u);
    EXPECT_GE(facts->maxTextureWidth, 1024u);
    EXPECT_EQ(facts->vertexShaderVersion, 0xFFFE0300u);
    EXPECT_GE(facts->maxSimultaneousTextures, 8u);
    delete facts;
    // The context goes before the window it was made for, and the facts were read while it was
    // still current.
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
