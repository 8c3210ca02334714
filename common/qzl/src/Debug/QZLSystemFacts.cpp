// Facts the report reads from the running machine: the processor probe, the graphics chip
// through the current OpenGL context and the display modes, the sound device.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Debug/QZLSystemReport.h"
#include "Sound/QZLSound.h"
#include "audio/XAudio2.h"
#include "win/WinSystemInfo.h"

namespace QZL {
namespace SystemReport {

namespace {

// Cuts the text to the field and always terminates it; null becomes an empty text.
void CopyText(char* out, size_t size, const char* text)
{
    snprintf(out, size, "%s", text ? text : "");
}

// Returns the counter by value, the form in which MachineCpuProbe hands out its clock.
int64_t MachineNow()
{
    int64_t now;
    QueryPerformanceCounter(&now);
    return now;
}

// OpenGL entry points of the context current on the calling thread.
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
    // Four values, because the ATI memory query writes four integers; only the first is used.
    int values[4] = {fallback, 0, 0, 0};
    // Errors left by earlier calls are cleared first, otherwise the check below would blame this
    // query for them.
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
        // A group starts at the beginning of the text or after a space, and the last one wins. In
        // the example above the 4 is taken first and then replaced by the 22 after "Mesa ", which
        // gives 22, 3, 6, 0.
        if (*p >= '0' && *p <= '9' && (p == text || p[-1] == ' ')) {
            best = p;
        }
    }
    if (!best) {
        return;
    }
    int parts[4] = {0, 0, 0, 0};
    // Parts that are not there keep their zero, so a two-part version still fills all four fields.
    sscanf(best, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint16_t>(parts[i] < 0 ? 0 : parts[i]);
    }
}

// Appends at modeCount, so the facts must have been cleared before; ReadVideoFacts does that. Each
// mode is given the current format.
void ReadDisplayModes(SystemVideoFacts& facts)
{
    WinDisplayMode modes[SystemVideoFacts::MODE_MAX];
    const int count = Win_GetDisplayModes(modes, SystemVideoFacts::MODE_MAX, &facts.currentFormat);
    for (int i = 0; i < count; ++i) {
        SystemVideoMode& m = facts.modes[facts.modeCount++];
        m.width = modes[i].width;
        m.height = modes[i].height;
        m.refreshRate = modes[i].refreshRate;
        m.format = facts.currentFormat;
    }
}

}  // namespace

bool IsNative64BitArchitecture()
{
    return Win_IsNative64Bit();
}

bool IsWow64()
{
    // A 32-bit program on a 64-bit system.
    return sizeof(void*) == 4 && IsNative64BitArchitecture();
}

// A 64-bit program gives 3 without asking the system. A 32-bit one gives 1 unless IsWow64 holds.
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

// Asks for subleaf 0 of the leaf. All four pointers are written without a check, so none may be
// null.
void GetCpuId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx)
{
    uint32_t regs[4];
    Win_CpuId(leaf, 0, regs);
    *eax = regs[0];
    *ebx = regs[1];
    *ecx = regs[2];
    *edx = regs[3];
}

// Bundles the machine's own functions into one table, so that code given the probe need not call
// them directly. It is built on the first call and shared by later ones; the architecture is
// therefore read just once.
const SystemCpuProbe& MachineCpuProbe()
{
    static const SystemCpuProbe probe = {Win_HasCpuId, Win_CpuId, Win_ReadTimeStamp,
                                         MachineNow,   Sleep,     Win_MachineArchitecture()};
    return probe;
}

// Needs an OpenGL context current on the calling thread. Returns false when one of the four entry
// points is missing; the display modes are read before that check and stay filled in.
bool ReadVideoFacts(SystemVideoFacts& facts)
{
    memset(&facts, 0, sizeof(facts));
    ReadDisplayModes(facts);
    GetStringFn getString = reinterpret_cast<GetStringFn>(Win_GetGLProcAddress("glGetString"));
    GetIntegervFn getIntegerv = reinterpret_cast<GetIntegervFn>(Win_GetGLProcAddress("glGetIntegerv"));
    GetFloatvFn getFloatv = reinterpret_cast<GetFloatvFn>(Win_GetGLProcAddress("glGetFloatv"));
    GetErrorFn getError = reinterpret_cast<GetErrorFn>(Win_GetGLProcAddress("glGetError"));
    if (!getString || !getIntegerv || !getFloatv || !getError) {
        return false;
    }
    // The driver may return null for a name; an empty text then keeps the copying and parsing
    // below working.
    auto text = [getString](unsigned name) {
        const unsigned char* s = getString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    CopyText(facts.description, sizeof(facts.description), text(GL_RENDERER));
    CopyText(facts.driver, sizeof(facts.driver), text(GL_VENDOR));
    const char* version = text(GL_VERSION);
    ParseDriverVersion(version, facts.driverVersion);
    // Reads the digits at the start of the text: "4.5 (Core Profile)" gives 4. A text that starts
    // otherwise gives 0 and so the lower shader versions below.
    const int major = atoi(version);

    // Both vendor queries answer in kilobytes, so 8388608 is shown as "8192 MB". Dedicated memory
    // is preferred; the other figure is only what is free for textures. When neither is supported
    // the text stays empty.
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
    facts.fvfCaps = 0x100000 | 8;     // point size, eight texture coordinate sets
    facts.textureCaps = 0x4 | 0x800;  // alpha, cube maps; any size of texture
    // These limits are fixed values, not asked of the driver.
    facts.maxVShaderInstructionsExecuted = 65535;
    facts.maxPShaderInstructionsExecuted = 65535;
    facts.maxPrimitiveCount = 0xFFFFFF;
    facts.maxVertexIndex = 0xFFFFFF;
    facts.maxStreams = static_cast<uint32_t>(QueryInt(getIntegerv, getError, GL_MAX_VERTEX_ATTRIBS, 16));
    // OpenGL has this query only from version 4.4 on; older contexts report 2048.
    facts.maxStreamStride = static_cast<uint32_t>(QueryInt(getIntegerv, getError, GL_MAX_VERTEX_ATTRIB_STRIDE, 2048));
    facts.maxVertexBlendMatrices = 0;  // no fixed-function blending: skinning runs in the shaders
    facts.maxVertexBlendMatrixIndex = 0;
    // OpenGL gives one limit for the texture's side, and it stands for width, height, aspect ratio
    // and repeat alike. It is 0 when the query fails.
    const int textureSize = QueryInt(getIntegerv, getError, GL_MAX_TEXTURE_SIZE, 0);
    facts.maxTextureWidth = static_cast<uint32_t>(textureSize);
    facts.maxTextureHeight = static_cast<uint32_t>(textureSize);
    facts.maxTextureAspectRatio = static_cast<uint32_t>(textureSize);
    facts.maxTextureRepeat = static_cast<uint32_t>(textureSize);
    float anisotropy = 1.0f;
    // The same clearing and checking as in QueryInt, written out because this value is a float. A
    // driver without anisotropic filtering reports 1.
    while (getError() != 0) {
    }
    getFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &anisotropy);
    if (getError() != 0) {
        anisotropy = 1.0f;
    }
    facts.maxAnisotropy = static_cast<uint32_t>(anisotropy);
    facts.maxVertexW = 1e10f;
    const int units = QueryInt(getIntegerv, getError, GL_MAX_TEXTURE_IMAGE_UNITS, 8);
    // Stages are capped at eight while the texture count is not: 32 units give 8 stages and 32
    // textures.
    facts.maxTextureBlendStages = static_cast<uint32_t>(units < 8 ? units : 8);
    facts.maxSimultaneousTextures = static_cast<uint32_t>(units);
    return true;
}

// Returns true on every path. How far the reading came is told by the flags xaudio2, ready and
// deviceDetails; fields beyond that point stay zero.
bool ReadSoundFacts(SystemSoundFacts& facts)
{
    memset(&facts, 0, sizeof(facts));
    // Read before the sound object is asked for, so the device name is reported even when there is
    // none.
    Win_GetAudioDeviceName(facts.waveOutName, sizeof(facts.waveOutName));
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
        // Stops at the terminator or after 256 units, so a name that fills its array is not read
        // past the end.
        for (size_t i = 0; i < 256 && wide[i]; ++i) {
            uint32_t cp = wide[i];
            // Joins a surrogate pair into one code point: 0xD83D and 0xDE00 give 0x10000 + 0xF400
            // + 0x200 = 0x1F600. The second unit is then skipped, or it would be encoded again on
            // its own.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < 256 && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
                ++i;
            }
            // Encodes the code point as one to four UTF-8 bytes, six bits in each following byte:
            // 0xE9 becomes C3 A9, and 0x3042 becomes E3 81 82.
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

}  // namespace SystemReport
}  // namespace QZL
