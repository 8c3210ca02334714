// The outside Ogg Vorbis decoder library, loaded at run time: the module named "wuvorbis.dll"
// is libvorbisfile, its "wu_ov_" entry points bound to libvorbisfile's "ov_" ones, and its few
// extra entry points ("Query_sizeof_OggVorbis_File", "wu_SetCPUType", "wu_DetectCPU",
// "wu_ScaleOutput") our own. Any other name is loaded as a shared library.
#pragma once

#include "win/WinKernel.h"

// A loaded decoder module; null when the name does not load.
HMODULE WuVorbis_LoadLibrary(const char* name);
// An entry point of the module; null when it has none of that name.
void* WuVorbis_GetProcAddress(HMODULE module, const char* name);
BOOL WuVorbis_FreeLibrary(HMODULE module);

// Test seam: makes a name load as a module whose entry points a lookup function answers.
// A null lookup removes the name again.
typedef void* (*WuVorbis_Lookup)(const char* name);
void WuVorbis_RegisterModule(const char* name, WuVorbis_Lookup lookup);
