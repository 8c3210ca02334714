// How the sound system reaches its files: whole files for databases, resident sounds and loop
// points, and an open file for streaming. One place, so that the reading can move to the file
// manager without touching the sound code.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Core/QZLMemory.h"

namespace QZL {
namespace SoundIO {

stl::sys::string FormatPath(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Byte size of a file; 0 when it is missing or empty.
uint32_t GetFileSize(const char* path);
// The whole file in a block of the system area; null when it is missing or empty.
void* ReadWholeFile(const char* path, uint32_t* size);
void FreeWholeFile(void* bytes);
// An open file for the decoder's file callbacks (closed by them); null when it cannot open.
FILE* OpenStreamFile(const char* path);

}  // namespace SoundIO
}  // namespace QZL
