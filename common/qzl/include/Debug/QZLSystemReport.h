// The system and hardware report written into the log at every start: operating system,
// locale, graphics stack, processor, memory, graphics chip with its capabilities, the 60 Hz
// display modes and the sound device. It is part of every crash report's log copy.
//
// Wiring at start-up (the application), in this order:
//   - before the device is created:  QZL::DirectXDialog::Create(); then on the instance
//                                     Initialize() and Read();
//   - once the device exists:        QZL::SystemReport::writePCSpec(*QZL::System::getInstance());
//   - once the sound system exists:  QZL::SystemReport::writeSoundSpec(*QZL::System::getInstance())
//                                     (which also deletes the DirectXDialog).
// Facts of the device and of the sound system come through the two sources below. Without
// a source set, the graphics facts are read from the OpenGL context current on the calling
// thread and from the display's modes, and the sound facts from QZL::Sound and its engine's
// device 0; the device or sound side may install a source of its own instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/QZLSystem.h"
#include "win/WinError.h"
#include "win/WinKernel.h"

namespace QZL {

// Reader of the texts the diagnostics provider offers: the graphics stack's version, the
// processor name (from /proc) and the display memory (from the kernel's display devices).
class DirectXDialog {
public:
    static DirectXDialog* Create();
    static void Destroy();
    static DirectXDialog* getInstance() { return mpInstance; }

    DirectXDialog();
    ~DirectXDialog();

    // Opens the provider; false (with a warning) when it is not there.
    bool Initialize();
    // Fills the three texts; nothing unless initialised.
    void Read();
    // Reads the value of "name : value" from the container (a text file of such lines) into
    // buffer (at most length - 1 bytes and a zero): 0, E_FAIL when the container cannot be
    // read, E_INVALIDARG when it has no such name.
    HRESULT GetString(const char* container, const char* name, char* buffer, size_t length);
    void Release();

    const char* GetDirectXVersion() const { return m_szDirectXVersion; }
    const char* GetDisplayMemory() const { return m_szDisplayMemory; }

    const char* m_pDxDiagProvider;  // the processor-information container, null until opened
    const char* m_pDxDiagRoot;      // the root of the provider's containers, null until opened
    bool m_bReady;
    char m_szDisplayMemory[128];
    char m_szDirectXVersion[128];
    char m_szProcessor[128];

private:
    DirectXDialog(const DirectXDialog&) = delete;
    DirectXDialog& operator=(const DirectXDialog&) = delete;

    static DirectXDialog* mpInstance;
};

// Direct3D formats the report names.
enum : int32_t {
    SYSREPORT_FMT_UNKNOWN = 0,
    SYSREPORT_FMT_R8G8B8 = 20,
    SYSREPORT_FMT_A8R8G8B8 = 21,
    SYSREPORT_FMT_X8R8G8B8 = 22,
    SYSREPORT_FMT_R5G6B5 = 23,
    SYSREPORT_FMT_X1R5G5B5 = 24,
    SYSREPORT_FMT_A1R5G5B5 = 25,
    SYSREPORT_FMT_A2B10G10R10 = 31,
};

struct SystemVideoMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    int32_t format;
};

// The graphics chip: identity, Direct3D-style capabilities and display modes.
struct SystemVideoFacts {
    enum { MODE_MAX = 512 };
    char description[512];
    char driver[512];
    uint16_t driverVersion[4];  // most significant part first
    char displayMemory[128];    // used when the diagnostics reader has none
    uint32_t vertexShaderVersion;  // 0xFFFE0300 = 3.0
    uint32_t pixelShaderVersion;   // 0xFFFF0300 = 3.0
    uint32_t fvfCaps;
    uint32_t textureCaps;
    uint32_t maxVShaderInstructionsExecuted;
    uint32_t maxPShaderInstructionsExecuted;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint32_t maxStreams;
    uint32_t maxStreamStride;
    uint32_t maxVertexBlendMatrices;
    uint32_t maxVertexBlendMatrixIndex;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxTextureAspectRatio;
    uint32_t maxTextureRepeat;
    uint32_t maxAnisotropy;
    float maxVertexW;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    int32_t currentFormat;  // format of the current display mode
    uint32_t modeCount;     // the adapter's modes of that format, in its order
    SystemVideoMode modes[MODE_MAX];
};

// The sound device.
struct SystemSoundFacts {
    bool xaudio2;        // the sound system exists
    bool ready;          // it finished its construction
    bool deviceDetails;  // device 0's details could be read
    char deviceId[256];
    char displayName[256];  // empty: the first output device's name is printed instead
    uint32_t channels;
    uint32_t sampleRate;
    uint32_t bitsPerSample;
    uint32_t outputChannels;
    uint32_t channelMask;
    bool directSound;       // the sound-test tool's DirectSound system runs
    char waveOutName[32];   // name of the first output device
};

// Where the processor part reads the machine (tests inject their own).
struct SystemCpuProbe {
    bool (*hasCpuId)();
    // EAX, EBX, ECX, EDX of a CPUID leaf and sub-leaf.
    void (*cpuid)(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]);
    uint64_t (*readCounter)();  // the time-stamp counter
    int64_t (*nowNs)();         // a steady clock, nanoseconds
    void (*wait)(DWORD milliseconds);
    int architecture;           // processor architecture code (9 x64, 0 x86, ...)
};

namespace SystemReport {

// The three parts of the report (members of the settings object in spirit).
void writePCSpec(System& system);
void writeCpuSpec(System& system);
void writeCpuSpec(System& system, const SystemCpuProbe& probe);
bool writeSoundSpec(System& system);

typedef bool (*VideoFactsSource)(SystemVideoFacts& facts);
typedef bool (*SoundFactsSource)(SystemSoundFacts& facts);
void SetVideoFactsSource(VideoFactsSource source);
void SetSoundFactsSource(SoundFactsSource source);
// The processor probe writePCSpec uses (null: the running machine).
void SetCpuProbe(const SystemCpuProbe* probe);

// The default sources.
bool ReadVideoFacts(SystemVideoFacts& facts);
bool ReadSoundFacts(SystemSoundFacts& facts);
const SystemCpuProbe& MachineCpuProbe();

// Small functions of the report.
// Operating-system kind by the Windows version rules (platform 1 = 9x, 2 = NT; any other
// platform, such as this one, is 0).
int GetOsType(int platform, int major, int minor);
// Name of a kind ("Unknown", "Windows", ..., "Windows 7").
const char* GetOsName(int type);
// 1 on a 32-bit system, 3 on a native 64-bit one.
int GetOsBitType();
bool IsNative64BitArchitecture();
bool IsWow64();
void GetCpuId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
// Aspect label of a display mode: "(4:3)  ", "(16:9) ", ..., "(----) ".
const char* GetAspectLabel(uint32_t width, uint32_t height);

}  // namespace SystemReport
}  // namespace QZL
