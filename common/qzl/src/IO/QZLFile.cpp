/*
 * Reads, writes and examines files through POSIX descriptors, and saves screenshots as PNG. Most
 * paths are first matched to the spelling on disk without regard to case, then passed through
 * Win_NativePath before they reach the system. Opening functions answer INVALID_HANDLE on failure;
 * ReadAll and WriteAll open a file and leave the rest to the variants that take a handle, which
 * also close it. A screenshot runs from the registered source through CaptureScreen and WritePng
 * to WriteFully, the same loop the plain writes use.
 */
#include "IO/QZLFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <stb/stb_image_write.h>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"

namespace QZL {
namespace IO {
namespace File {

namespace {

// Atomic, so the source can be set on one thread while another takes a screenshot. Null means that
// there is nothing to capture.
std::atomic<ScreenShotSource> s_screenShotSource{nullptr};

// Seconds between 1601-01-01 and 1970-01-01, in 100-nanosecond units.
constexpr uint64_t kEpochDifference = 116444736000000000ull;

// Converts a Unix time to 100-nanosecond units counted from 1601 and splits it into two 32-bit
// halves. 1970-01-01 gives exactly kEpochDifference, and one second later gives 10000000 more. A
// null target is skipped, so a caller asks only for the times it wants.
void ToFileTime(const struct statx_timestamp& t, FILETIME* out)
{
    if (!out) {
        return;
    }
    uint64_t value = static_cast<uint64_t>(t.tv_sec) * 10000000ull + t.tv_nsec / 100 + kEpochDifference;
    out->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

// Writes every byte, going on after partial writes; false when the file refuses some.
bool WriteFully(Handle handle, const void* bytes, size_t size)
{
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(handle, p, size);
        if (n < 0) {
            // A signal came before anything was written: the same piece is tried again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Taken as a refusal; going on would repeat the same write without end.
        if (n == 0) {
            return false;
        }
        // With 10 bytes to write and 4 taken, the next write starts at the fifth byte with 6 left.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Covers the first size bytes of the file; to fcntl a length of 0 means up to the end of the file.
// F_SETLK returns at once instead of waiting for another holder.
void LockRange(Handle handle, uint32_t size, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = size;
    // Advisory and best effort, as the read goes on whatever the lock says.
    (void)fcntl(handle, F_SETLK, &lock);
}

}  // namespace

Handle OpenRead(const char* fileName, bool sequential)
{
    stl::sys::string onDisk;
    if (!fileName || !FindPathNoCase(fileName, onDisk)) {
        return INVALID_HANDLE;
    }
    Handle handle = open(Win_NativePath(onDisk.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        return INVALID_HANDLE;
    }
    struct stat st;
    // A folder can be opened for reading too, so the type is tested on the descriptor itself,
    // where the name can no longer come to mean something else.
    if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(handle);
        // Set after close, which may change errno itself; callers log the last error.
        errno = EISDIR;
        return INVALID_HANDLE;
    }
    if (sequential) {
        // Only a hint to the system, so its result is not looked at. The two zeros mean the whole
        // file.
        posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return handle;
}

bool GetHandleSize(Handle handle, uint32_t* size)
{
    struct stat st;
    // Sizes are kept in 32 bits: a file of 0x100000000 bytes is refused, as its size would be cut
    // to 0. On failure *size is left as it was.
    if (handle < 0 || fstat(handle, &st) != 0 || st.st_size < 0 || st.st_size > 0xFFFFFFFFll) {
        return false;
    }
    *size = static_cast<uint32_t>(st.st_size);
    return true;
}

// Reads on from the handle's current position and returns the bytes obtained. The end of the file
// and a read error both give a short count, so callers compare it with the size they wanted.
uint32_t ReadHandle(Handle handle, void* buffer, uint32_t size)
{
    char* p = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = read(handle, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

// Opens for writing from an empty file: earlier content is gone as soon as this succeeds, before
// any byte is written.
Handle Open(const char* fileName)
{
    if (!fileName) {
        return INVALID_HANDLE;
    }
    stl::sys::string onDisk;
    // Without a match on disk the name is used as given, which is how a new file comes about.
    if (!FindPathNoCase(fileName, onDisk, true)) {
        onDisk = fileName;
    }
    Handle handle = open(Win_NativePath(onDisk.c_str()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return handle < 0 ? INVALID_HANDLE : handle;
}

// Makes a file only where nothing has the name yet: with O_EXCL an existing file or link makes the
// call fail. The name is taken as spelled, without the search that ignores case, and the umask
// still applies to mode.
Handle CreateNew(const char* fileName, unsigned mode)
{
    if (!fileName) {
        errno = EINVAL;
        return INVALID_HANDLE;
    }
    Handle handle = open(Win_NativePath(fileName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    return handle < 0 ? INVALID_HANDLE : handle;
}

Handle CreateNewIn(Handle folder, const char* name, unsigned mode)
{
    // The name must be a single path component, so that the file lands in the folder given and not
    // below or beside it.
    if (folder == INVALID_HANDLE || !name || !*name || strchr(name, '/')) {
        errno = EINVAL;
        return INVALID_HANDLE;
    }
    // O_EXCL refuses a name in use, so an old file goes first; none being there is fine. A link is
    // removed itself and its target stays, while a subfolder makes the call fail.
    if (unlinkat(folder, name, 0) != 0 && errno != ENOENT) {
        return INVALID_HANDLE;
    }
    Handle handle = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // The umask would take bits away (an execute bit the caller asked for among them).
    if (handle >= 0 && fchmod(handle, mode) != 0) {
        // close and unlinkat may overwrite errno, and the caller should see why fchmod failed.
        const int error = errno;
        close(handle);
        unlinkat(folder, name, 0);
        errno = error;
        return INVALID_HANDLE;
    }
    return handle < 0 ? INVALID_HANDLE : handle;
}

// Takes over the handle: it is closed whether or not the write succeeds, so the caller must not
// use it again.
bool WriteAllAndClose(Handle handle, const void* bytes, uint32_t size)
{
    if (handle == INVALID_HANDLE) {
        return false;
    }
    // Zero bytes count as written, even with a null pointer; otherwise null bytes are a failure.
    bool written = size == 0 || (bytes && WriteFully(handle, bytes, size));
    // Some file systems report a failed write only at close, so its result counts as well.
    if (close(handle) != 0) {
        written = false;
    }
    return written;
}

bool WriteAll(const char* fileName, const void* bytes, uint32_t size)
{
    return WriteAllAndClose(Open(fileName), bytes, size);
}

// A length of 0 means that bytes is null-terminated text: Write(handle, "abc", 0) writes 3 bytes.
// The result is 1 or 0, not a byte count.
int Write(Handle handle, const void* bytes, uint32_t length)
{
    if (handle == INVALID_HANDLE || !bytes) {
        return 0;
    }
    size_t size = length ? length : strlen(static_cast<const char*>(bytes));
    return WriteFully(handle, bytes, size) ? 1 : 0;
}

void WriteText(Handle handle, const char* text)
{
    if (handle == INVALID_HANDLE || !text) {
        return;
    }
    WriteFully(handle, text, strlen(text));
}

void Close(Handle handle)
{
    if (handle != INVALID_HANDLE) {
        close(handle);
    }
}

// Gives 0 for a missing file, an empty one and one too large for 32 bits alike, so 0 does not tell
// whether the file exists.
uint32_t GetSize(const Path& path)
{
    Handle handle = OpenRead(path.GetCString());
    uint32_t size = 0;
    if (handle != INVALID_HANDLE) {
        if (!GetHandleSize(handle, &size)) {
            size = 0;
        }
        close(handle);
    }
    return size;
}

// Without a buffer one is allocated from AREA_TYPE_SYS, bufferSize is ignored and the caller has
// to free the result to the same area.
void* ReadAll(void* buffer, const char* fileName, uint32_t bufferSize, uint32_t* readSize)
{
    Handle handle = OpenRead(fileName);
    if (handle == INVALID_HANDLE) {
        return nullptr;
    }
    return ReadAllFromHandle(buffer, handle, bufferSize, readSize);
}

// Closes the handle on every path, also when it fails.
void* ReadAllFromHandle(void* buffer, Handle handle, uint32_t bufferSize, uint32_t* readSize)
{
    if (handle == INVALID_HANDLE) {
        return nullptr;
    }
    uint32_t size = 0;
    // A file larger than the caller's buffer is refused, not cut: 100 bytes into a buffer of 64
    // gives nullptr.
    if (!GetHandleSize(handle, &size) || (buffer && size > bufferSize)) {
        close(handle);
        return nullptr;
    }
    void* target = buffer ? buffer : Memory::Allocater::Malloc(size, Memory::AREA_TYPE_SYS);
    if (!target) {
        close(handle);
        return nullptr;
    }
    LockRange(handle, size, F_RDLCK);
    uint32_t done = ReadHandle(handle, target, size);
    LockRange(handle, size, F_UNLCK);
    close(handle);
    // The file may have become shorter since its size was taken. Only a block allocated here is
    // freed; the caller's buffer stays with the caller and may hold part of the data.
    if (done != size) {
        if (!buffer) {
            Memory::Allocater::Free(target, Memory::AREA_TYPE_SYS);
        }
        return nullptr;
    }
    if (readSize) {
        *readSize = done;
    }
    return target;
}

bool GetFileTimes(const char* fileName, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    stl::sys::string onDisk;
    if (!fileName || !FindPathNoCase(fileName, onDisk)) {
        return false;
    }
    struct statx st;
    // The targets are written only after this test, so a false result leaves them as they were.
    if (statx(AT_FDCWD, Win_NativePath(onDisk.c_str()).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 ||
        !S_ISREG(st.stx_mode)) {
        return false;
    }
    // Without a birth time the last status change stands in for the creation time.
    ToFileTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime, creation);
    ToFileTime(st.stx_atime, lastAccess);
    ToFileTime(st.stx_mtime, lastWrite);
    return true;
}

// Reads the fields as local time. tm counts months from 0 and years from 1900, so March 2024
// becomes 2 and 124. mktime works out the weekday and the day of the year itself and gives -1 for
// a time it cannot represent.
int64_t SystemTimeToTime(const SYSTEMTIME& time)
{
    struct tm t = {};
    t.tm_sec = time.wSecond;
    t.tm_min = time.wMinute;
    t.tm_hour = time.wHour;
    t.tm_mday = time.wDay;
    t.tm_mon = time.wMonth - 1;
    t.tm_year = time.wYear - 1900;
    t.tm_wday = time.wDayOfWeek;
    t.tm_yday = 0;
    t.tm_isdst = 0;
    return static_cast<int64_t>(mktime(&t));
}

void SetScreenShotSource(ScreenShotSource source)
{
    s_screenShotSource.store(source);
}

namespace {

// Carries the target file and the outcome through the encoder's callback, which has no result of
// its own.
struct PngSink {
    Handle file;
    bool written;
};

void WritePngBytes(void* context, void* data, int size)
{
    PngSink* sink = static_cast<PngSink*>(context);
    // Once a piece has failed, written stays false and later pieces are skipped, so nothing is put
    // after a gap.
    sink->written = sink->written && size >= 0 && WriteFully(sink->file, data, static_cast<size_t>(size));
}

// The first free screenshot name of the day in an open folder: a name that is not there, or an
// empty file's (made new in its place). A name that cannot be looked at, a link (also one that
// leads nowhere), a folder are taken. Empty when every counter is taken.
std::string FreeScreenShotName(Handle folder, const SYSTEMTIME& now)
{
    for (int counter = 0; counter <= 9999; ++counter) {
        char name[64];
        // On 5 March 2024 counter 7 gives "240305_0007.png".
        snprintf(name, sizeof(name), "%02d%02d%02d_%04d.png", now.wYear % 100, now.wMonth, now.wDay, counter);
        struct stat st;
        // An empty regular file counts as free, so a save that failed before its first byte does
        // not use up a number.
        if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? S_ISREG(st.st_mode) && st.st_size == 0
                                                                 : errno == ENOENT) {
            return name;
        }
    }
    return std::string();
}

// Encodes the image as PNG into an open file; false when not every byte was written.
bool WritePng(Handle file, const ScreenShotImage& image)
{
    if (file == INVALID_HANDLE) {
        return false;
    }
    // The back buffer's alpha means nothing on screen: the file holds RGB, top row first.
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    uint8_t* rgb = static_cast<uint8_t*>(
        Memory::Allocater::Malloc(rowBytes * image.height, Memory::AREA_TYPE_SYS));
    if (!rgb) {
        return false;
    }
    for (uint32_t y = 0; y < image.height; ++y) {
        // For a bottom-up image of 4 rows, output row 0 is taken from source row 3. The stride may
        // be larger than width * 4, so rows are found by it and not by the width.
        uint32_t sourceRow = image.bottomUp ? image.height - 1 - y : y;
        const uint8_t* from = image.pixels + static_cast<size_t>(sourceRow) * image.stride;
        uint8_t* to = rgb + rowBytes * y;
        for (uint32_t x = 0; x < image.width; ++x) {
            to[x * 3 + 0] = from[x * 4 + 0];
            to[x * 3 + 1] = from[x * 4 + 1];
            to[x * 3 + 2] = from[x * 4 + 2];
        }
    }
    PngSink sink = {file, true};
    const int encoded = stbi_write_png_to_func(WritePngBytes, &sink, static_cast<int>(image.width),
                                               static_cast<int>(image.height), 3, rgb, static_cast<int>(rowBytes));
    Memory::Allocater::Free(rgb, Memory::AREA_TYPE_SYS);
    // The encoder's result does not cover the file writes, so both have to be good. The file stays
    // open for the caller to close.
    return encoded && sink.written;
}

// The render target as it is now; false (after a warning where there was a source) when there is
// nothing to capture.
bool CaptureScreen(ScreenShotImage& image)
{
    // Loaded once, so that the pointer tested is also the pointer called if the source is replaced
    // meanwhile.
    ScreenShotSource source = s_screenShotSource.load();
    if (!source) {
        return false;
    }
    // The source fills the image before its fields are tested. A stride below width * 4 would let
    // the copy in WritePng read beyond a row.
    if (!source(image) || !image.pixels || image.width == 0 || image.height == 0 || image.stride < image.width * 4) {
        Logger::Warning("サーフェス取得失敗");
        return false;
    }
    return true;
}

}  // namespace

void SaveScreenShot(const char* fileName, const char* folderName)
{
    // Captured before any file is opened, so a failed capture neither empties an existing file nor
    // leaves a new one.
    ScreenShotImage image = {};
    if (!CaptureScreen(image)) {
        return;
    }

    stl::sys::string target;
    Handle file = INVALID_HANDLE;
    if (fileName) {
        // The name given: that file, or a new one, never one reached through a link at its name.
        target = fileName;
        stl::sys::string onDisk;
        if (!FindPathNoCase(fileName, onDisk, true)) {
            onDisk = fileName;
        }
        // O_NONBLOCK keeps the open from waiting when the name belongs to a pipe without a reader.
        file = open(Win_NativePath(onDisk.c_str()).c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } else {
        // The "screenshot" folder of the user folder, checked and opened on the way (or of the
        // current folder): the file is named and made in the folder opened.
        Handle folder = INVALID_HANDLE;
        stl::sys::string shown;
        if (folderName) {
            std::string native;
            folder = Win_OpenAppDataFolder((std::string(folderName) + "/screenshot").c_str(), true, nullptr, &native);
            if (folder < 0) {
                // Nothing is written elsewhere in its place.
                Logger::Warning("ユーザーフォルダ取得失敗");
                return;
            }
            // This path is only for the messages; the file itself is made through the open folder.
            shown = Win_Utf8ToCp932(native.c_str()).c_str();
            shown += "/";
        } else {
            // This folder is not created here: when it is missing, the name stays empty and the
            // save ends in the warning below.
            folder = open("screenshot", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            shown = "screenshot/";
        }
        SYSTEMTIME now;
        GetLocalTime(&now);
        const std::string name = folder < 0 ? std::string() : FreeScreenShotName(folder, now);
        target = shown + name.c_str();
        file = name.empty() ? INVALID_HANDLE : CreateNewIn(folder, name.c_str(), 0644);
        Close(folder);
    }
    const bool saved = WritePng(file, image);
    // close stands before saved in the test, so the file is closed even when the encoding failed.
    if (file != INVALID_HANDLE && close(file) == 0 && saved) {
        Logger::Log("スクリーンショットを保存しました。[%s]", target.c_str());
    } else {
        Logger::Warning("スクリーンショットの保存に失敗しました。[%s]", target.c_str());
    }
}

// Writes into a file the caller has opened and still has to close. The name is used only in the
// messages, and a failed capture writes nothing.
bool SaveScreenShotInto(Handle handle, const char* fileName)
{
    ScreenShotImage image = {};
    if (handle == INVALID_HANDLE || !CaptureScreen(image)) {
        return false;
    }
    const bool saved = WritePng(handle, image);
    if (saved) {
        Logger::Log("スクリーンショットを保存しました。[%s]", fileName ? fileName : "");
    } else {
        Logger::Warning("スクリーンショットの保存に失敗しました。[%s]", fileName ? fileName : "");
    }
    return saved;
}

}  // namespace File
}  // namespace IO
}  // namespace QZL
