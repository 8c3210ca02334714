// Zip archive writer over minizip: packs files or memory blocks into one archive with
// deflate at the default level. Paths are the program's texts (CP932, '/' or '\\').
// Entry names use '/' between folders; names outside ASCII are stored as UTF-8 and marked so.
#pragma once

#include <cstdint>

#include "win/WinKernel.h"

namespace QZL {

class ZipWriter {
public:
    enum { PATH_MAX_LENGTH = 260 };

    ZipWriter();
    // Closes an open archive; the result is ignored.
    ~ZipWriter();

    // Opens the archive (made absolute against the current folder). baseFolder completes
    // relative file names: null takes the archive's own folder, "" none. With append, an
    // existing archive is added to (a missing one is created).
    bool Open(const char* path, const char* baseFolder, bool append);
    // Writes a new archive into an open file (a descriptor open for writing, at its start), so
    // that the archive fills the file that was made, whatever its name comes to lead to; the
    // descriptor stays the caller's. baseFolder as for Open ("" or null: none).
    bool OpenDescriptor(int fd, const char* baseFolder);
    // Adds a file under folder (null or "": at the top; a folder with ':' is refused).
    // With deleteSource the file is removed once its entry is complete; an entry that
    // failed (file unreadable, archive error) keeps its file.
    bool AddFile(const char* filePath, const char* folder, bool deleteSource);
    // Adds a memory block under name (stamped with the current UTC time).
    bool AddData(const void* bytes, uint32_t length, const char* name);
    // True when nothing was open or the archive closed cleanly.
    bool Close();

    int GetCount() const { return mCount; }
    uint64_t GetTotalSize() const { return mTotalSize; }

private:
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void* mpZip;
    char mBaseFolder[PATH_MAX_LENGTH + 1];
    int mCount;
    uint64_t mTotalSize;
};

// Removes trailing white space, then trailing separators.
void TrimPathEnd(char* text);
// TrimPathEnd, then leading white space and leading separators.
void TrimPath(char* text);
// Last modification time of a file as local time; the record is zeroed and false answered
// when the file is missing.
bool GetFileLocalTime(const char* path, SYSTEMTIME* out);
// A relative path becomes folder + '/' + path (path holds PATH_MAX_LENGTH + 1 bytes); an
// absolute path, or an empty folder, leaves it alone.
void MakeFullPath(char* path, const char* folder);

}  // namespace QZL
