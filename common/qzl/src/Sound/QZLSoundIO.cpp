// Sound files through the engine's whole-file helpers.
#include "Sound/QZLSoundIO.h"

#include <cstdarg>

#include "Core/QZLPath.h"
#include "IO/QZLFile.h"
#include "win/WinKernel.h"

namespace QZL {
namespace SoundIO {

// Wraps the engine's file calls for the sound code: it builds paths, measures, reads and frees
// whole files, and opens one for streaming. A block from ReadWholeFile goes back through
// FreeWholeFile, which accepts null.
stl::sys::string FormatPath(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    // A longer result is cut to 511 characters.
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return stl::sys::string(buffer);
}

uint32_t GetFileSize(const char* path)
{
    return IO::File::GetSize(Path(path));
}

void* ReadWholeFile(const char* path, uint32_t* size)
{
    *size = 0;
    if (GetFileSize(path) == 0) {
        return nullptr;
    }
    return IO::File::ReadAll(nullptr, path, 0, size);
}

void FreeWholeFile(void* bytes)
{
    if (bytes) {
        Memory::Allocater::Free(bytes, Memory::AREA_TYPE_SYS);
    }
}

FILE* OpenStreamFile(const char* path)
{
    stl::sys::string onDisk;
    // The name on disk may differ in case; without a match the given path is tried.
    if (FindPathNoCase(path, onDisk)) {
        return Win_OpenFile(onDisk.c_str(), "rb");
    }
    return Win_OpenFile(path, "rb");
}

}  // namespace SoundIO
}  // namespace QZL
