// System facts for the diagnostics report: the stand-in for the DirectX diagnostics provider
// and the Windows system queries, read from uname, /proc, /sys, /etc/os-release, the process
// locale, CPUID and SDL (display modes, the GL context, the audio device).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/WinError.h"
#include "win/WinKernel.h"

// The facts file the diagnostics provider reads ("name : value" lines).
extern const char kWinCpuInfoPath[];
// The root of the process table the provider lists.
extern const char kWinProcessTablePath[];
// The three checks of the provider's start-up: its facts file opens, the kernel answers its
// name, the process table can be listed.
bool Win_CanReadCpuInfo();
bool Win_CanNameKernel();
bool Win_CanListProcesses();
// The value of the first "name : value" line of a facts file, cut to length bytes:
// 0, E_FAIL when the file does not open, E_INVALIDARG when no line has the name.
HRESULT Win_ReadFactsField(const char* path, const char* name, char* buffer, size_t length);

// "SDL <major>.<minor>.<patch> (<video driver>)", the driver left out when none runs.
void Win_GraphicsStackName(char* out, size_t size);
// "<n> MB" of the last display device whose video memory is known; out is left as it is
// when none is.
void Win_DisplayDeviceMemory(char* out, size_t size);

// Processor architecture code of the machine (9 x64, 0 x86, 6 IA64, 1 MIPS, 2 Alpha,
// 3 PowerPC, 12 other; -1 when the kernel does not answer).
int Win_MachineArchitecture();
// The machine runs a 64-bit kernel.
bool Win_IsNative64Bit();
bool Win_HasCpuId();
// EAX, EBX, ECX, EDX of a CPUID leaf and sub-leaf (zeros without CPUID).
void Win_CpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]);
// The time-stamp counter, serialised (0 without one).
uint64_t Win_ReadTimeStamp();

struct WinMemoryStatus {
    uint64_t total;
    uint64_t available;
    uint64_t commitLimit;
    uint64_t committed;
};
// Physical memory and the commit charge, bytes (zeros where unknown).
WinMemoryStatus Win_GetMemoryStatus();
// The process's virtual size, bytes (0 where unknown).
uint64_t Win_GetProcessVirtualSize();

struct WinOsVersion {
    char name[65];
    char servicePack[256];  // the distribution's name and the kernel release
    int major;
    int minor;
    int build;
};
WinOsVersion Win_GetOsVersion();
// English name of the locale's country, or its territory code; empty when unknown.
void Win_GetCountryName(char* out, size_t size);

struct WinDisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
};
// The modes of the first display in the current mode's format, in the display's order, at most
// max; the count, -1 without video. currentFormat takes the D3DFMT code of the current mode's
// format (0 for a format without one).
int Win_GetDisplayModes(WinDisplayMode* modes, int max, int32_t* currentFormat);
// An OpenGL entry point of the current context; null when no context is current.
void* Win_GetGLProcAddress(const char* name);
// The first audio output device's name (UTF-8), empty when audio does not run.
void Win_GetAudioDeviceName(char* out, size_t size);
