// Whole-file reading and writing without bookkeeping, and the screenshot writer.
// Names are the program's path texts ('/' or '\\'); a component that does not exist as
// given is matched on disk without regard to letter case.
#pragma once

#include <cstdint>

#include "Core/QZLPath.h"
#include "win/WinKernel.h"

namespace QZL {
namespace IO {
namespace File {

// An open file (a descriptor of the operating system).
typedef int Handle;
constexpr Handle INVALID_HANDLE = -1;

// 100-nanosecond intervals since 1601-01-01 (UTC), split in two words.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Creates or truncates the file and writes the bytes; false when the file cannot be
// created or not every byte was written.
bool WriteAll(const char* fileName, const void* bytes, uint32_t size);
// Creates or truncates the file for writing; INVALID_HANDLE when it cannot.
Handle Open(const char* fileName);
// Makes a new file for writing with permissions `mode`, never over a name that is taken nor
// through a link; INVALID_HANDLE when it cannot (errno says why).
Handle CreateNew(const char* fileName, unsigned mode);
// Makes a new file `name` (one component, native) for writing in an open folder, with exactly
// the permissions `mode`: a file or link left under that name is removed first, and the new
// file is never made through a link. INVALID_HANDLE when it cannot (errno says why).
Handle CreateNewIn(Handle folder, const char* name, unsigned mode);
// Writes the bytes and closes the file; false when the handle is invalid or not every byte was
// written.
bool WriteAllAndClose(Handle handle, const void* bytes, uint32_t size);
// Writes length bytes (length 0: the bytes as a NUL-terminated text). Non-zero only when
// every byte was written; 0 for an invalid handle.
int Write(Handle handle, const void* bytes, uint32_t length);
// Writes the text without its terminator.
void WriteText(Handle handle, const char* text);
void Close(Handle handle);
// The file's byte size; 0 when it cannot be opened.
uint32_t GetSize(const Path& path);
// Reads the whole file. With a null buffer into a new block of the system area (the caller
// frees it there); else into the caller's buffer of bufferSize bytes, which is left
// untouched when the file does not fit. Null when the file cannot be opened, does not fit,
// or delivers fewer bytes than its size. readSize (optional) receives the byte count.
void* ReadAll(void* buffer, const char* fileName, uint32_t bufferSize = 0, uint32_t* readSize = nullptr);
// As ReadAll for an open file; closes the handle.
void* ReadAllFromHandle(void* buffer, Handle handle, uint32_t bufferSize = 0, uint32_t* readSize = nullptr);
// False when the file cannot be opened. Any out-parameter may be null.
bool GetFileTimes(const char* fileName, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// Local calendar time of the record's fields (daylight saving off) as seconds since the epoch.
int64_t SystemTimeToTime(const SYSTEMTIME& time);

// Opens an existing regular file for reading (sequential: the whole file is read front to
// back). INVALID_HANDLE when it cannot.
Handle OpenRead(const char* fileName, bool sequential = false);
// Byte size of an open file; false when it cannot be taken or is 4 GiB or more.
bool GetHandleSize(Handle handle, uint32_t* size);
// Reads up to size bytes, as many as the file delivers; the count read.
uint32_t ReadHandle(Handle handle, void* buffer, uint32_t size);

// Pixels of the current render target for a screenshot: RGBA, 8 bits a channel, rows
// stride bytes apart, the top row first unless bottomUp.
struct ScreenShotImage {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    bool bottomUp;
    const uint8_t* pixels;
};
// Reads back the render target into image (the pixels stay valid until the next call);
// false when there is no surface to read.
typedef bool (*ScreenShotSource)(ScreenShotImage& image);
// The device installs its read-back here; without one there is nothing to capture.
void SetScreenShotSource(ScreenShotSource source);

// Saves the render target as PNG under fileName (never through a link at that name), or, without
// one, in the "screenshot" folder of the user folder named folderName (or of the current folder
// without one) as "%02d%02d%02d_%04d.png" with the date and the first free counter: a name that
// is not there, or an empty file's. The file is made new (0644) in the folder opened, never
// through a name planted there; without a user folder nothing is saved.
void SaveScreenShot(const char* fileName, const char* folderName);
// Saves the render target as PNG into an open file (the handle stays the caller's), so that the
// picture fills the file that was made, whatever its name comes to lead to; fileName names it in
// the log. False when there was nothing to capture or not every byte was written.
bool SaveScreenShotInto(Handle handle, const char* fileName);

}  // namespace File
}  // namespace IO
}  // namespace QZL
