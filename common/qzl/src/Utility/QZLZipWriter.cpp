/*
 * Builds zip archives through minizip, from files on disk and from blocks of memory. An archive is
 * opened on a path or on a descriptor; AddFile and AddData then each write one whole entry, and
 * Close finishes the archive. Both adds trim the name, convert it from CP932 for the archive,
 * stamp a date and pass the data on in small blocks. Opening closes any archive still in hand and
 * resets the counters and the base folder, which completes relative source paths. Adding without
 * an open archive returns false.
 */
#include "Utility/QZLZipWriter.h"

#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace QZL {

namespace {

constexpr size_t kBlockSize = 2048;
// Bit 11 of a zip entry's flags, which tells readers that the name is UTF-8.
constexpr uLong kUtf8NameFlag = 0x800;
// Attribute words of the archive's own (DOS) kind.
constexpr uLong kAttributeReadOnly = 0x01;
constexpr uLong kAttributeArchive = 0x20;
constexpr uLong kAttributeNormal = 0x80;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Lead byte of a CP932 double-byte character (its trail byte may be a backslash).
bool IsLeadByte(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
}

// Length of the character at p (1 or 2 bytes).
size_t CharLength(const char* p)
{
    // A lead byte right before the terminator counts as one byte, so a walk over the text cannot
    // step past its end.
    return (IsLeadByte(*p) && p[1] != '\0') ? 2 : 1;
}

// The part after the last separator.
const char* NamePart(const char* path)
{
    const char* name = path;
    // Moves by whole characters so that a backslash as the trail byte of a CP932 character is not
    // taken for a separator. A path ending in a separator gives an empty name.
    for (const char* p = path; *p; p += CharLength(p)) {
        if (IsSeparator(*p)) {
            name = p + 1;
        }
    }
    return name;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Absolute in either convention: a leading separator or a drive colon.
bool IsAbsolute(const char* path)
{
    // A colon anywhere in the path counts, not just after a drive letter.
    return IsSeparator(path[0]) || strchr(path, ':') != nullptr;
}

void CopyText(char* out, const char* in)
{
    // Text longer than PATH_MAX_LENGTH is cut, and null becomes an empty string. out must have
    // room for PATH_MAX_LENGTH + 1 bytes.
    snprintf(out, ZipWriter::PATH_MAX_LENGTH + 1, "%s", in ? in : "");
}

bool IsAscii(const char* text)
{
    for (; *text; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Entry name for the archive: '/' between folders, UTF-8 when outside ASCII.
std::string EntryName(const char* name, uLong* flags)
{
    std::string text = name;
    *flags = 0;
    if (!IsAscii(name)) {
        // Conversion comes before the backslash replacement below, which would otherwise damage
        // trail bytes.
        text = Win_Cp932ToUtf8(name);
        *flags = kUtf8NameFlag;
    }
    // The name is UTF-8 here when it was not ASCII, so a backslash is a separator.
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return text;
}

void FillDate(zip_fileinfo& info, const SYSTEMTIME& time)
{
    // Zeroing leaves the ready-made DOS date at 0, which makes minizip build the date from the
    // tmz_date fields.
    memset(&info, 0, sizeof(info));
    info.tmz_date.tm_sec = time.wSecond;
    info.tmz_date.tm_min = time.wMinute;
    info.tmz_date.tm_hour = time.wHour;
    info.tmz_date.tm_mday = time.wDay;
    // SYSTEMTIME counts months from 1 and minizip from 0; a month of 0 stays 0 and does not wrap
    // below zero.
    info.tmz_date.tm_mon = time.wMonth > 0 ? time.wMonth - 1u : 0u;
    info.tmz_date.tm_year = time.wYear;
}

int OpenEntry(zipFile zip, const std::string& name, const zip_fileinfo& info, uLong flags, bool large)
{
    // Negative window bits ask zlib for raw deflate data without its own header, as zip entries
    // require. The last argument turns on zip64 sizes.
    return zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                   0, 0, flags, large ? 1 : 0);
}

}  // namespace

void TrimPathEnd(char* text)
{
    // Walks whole characters: the end of the last one that is not white space, then the end
    // of the last one before it that is not a separator.
    size_t endOfText = 0;
    for (size_t at = 0; text[at];) {
        const size_t n = CharLength(text + at);
        if (!(n == 1 && IsSpace(text[at]))) {
            endOfText = at + n;
        }
        at += n;
    }
    size_t keep = 0;
    for (size_t at = 0; at < endOfText;) {
        const size_t n = CharLength(text + at);
        if (!(n == 1 && IsSeparator(text[at]))) {
            keep = at + n;
        }
        at += n;
    }
    // Cuts in place: "a/b// " becomes "a/b", and a path made only of separators becomes empty.
    text[keep] = '\0';
}

void TrimPath(char* text)
{
    TrimPathEnd(text);
    size_t start = 0;
    // White space goes first and then separators, so "  /a" becomes "a" while "/ a" keeps its
    // space.
    while (text[start] && IsSpace(text[start])) {
        ++start;
    }
    while (text[start] && IsSeparator(text[start])) {
        ++start;
    }
    if (start > 0) {
        // The ranges overlap, hence memmove; the extra byte carries the terminator along.
        memmove(text, text + start, strlen(text + start) + 1);
    }
}

bool GetFileLocalTime(const char* path, SYSTEMTIME* out)
{
    return Win_GetFileLocalTime(path, out) != 0;
}

void MakeFullPath(char* path, const char* folder)
{
    // An absolute path or a missing folder leaves path unchanged. Otherwise path is rewritten and
    // needs a buffer of PATH_MAX_LENGTH + 1 bytes.
    if (IsAbsolute(path) || !folder || !*folder) {
        return;
    }
    // A separate buffer is needed because path is both a source and the destination.
    char joined[ZipWriter::PATH_MAX_LENGTH + 1];
    const size_t n = strlen(folder);
    snprintf(joined, sizeof(joined), "%s%s%s", folder, IsSeparator(folder[n - 1]) ? "" : "/", path);
    CopyText(path, joined);
}

ZipWriter::ZipWriter() : mpZip(nullptr), mCount(0), mTotalSize(0)
{
    mBaseFolder[0] = '\0';
}

ZipWriter::~ZipWriter()
{
    // The result is lost here, so a caller that must know whether the archive was finished has to
    // call Close itself.
    Close();
}

bool ZipWriter::Open(const char* path, const char* baseFolder, bool append)
{
    Close();
    mBaseFolder[0] = '\0';
    mCount = 0;
    mTotalSize = 0;
    if (!path || !*path) {
        return false;
    }
    std::string full = path;
    if (!IsSeparator(path[0])) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd))) {
            return false;
        }
        // The working directory is converted so that the joined path is CP932 throughout.
        full = Win_Utf8ToCp932(cwd) + "/" + full;
    }
    if (full.size() > PATH_MAX_LENGTH) {
        return false;
    }
    if (append && !Win_FileExists(full.c_str())) {
        // Appending needs an existing archive, so a missing file is created instead.
        append = false;
    }
    mpZip = zipOpen64(Win_NativePath(full.c_str()).c_str(), append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if (!mpZip) {
        return false;
    }
    // Null takes the archive's own folder, "/data/a.zip" giving "/data". An empty string means no
    // folder, and relative paths are then used as given.
    if (!baseFolder) {
        const size_t cut = static_cast<size_t>(NamePart(full.c_str()) - full.c_str());
        CopyText(mBaseFolder, full.substr(0, cut).c_str());
    } else {
        CopyText(mBaseFolder, baseFolder);
    }
    TrimPathEnd(mBaseFolder);
    return true;
}

namespace {

// minizip's file functions on a copy of the caller's descriptor: the name it is handed means nothing.
voidpf OpenDescriptorCopy(voidpf opaque, const void*, int)
{
    // minizip closes what it opened, so it gets a duplicate and the caller keeps ownership of the
    // original descriptor.
    const int fd = fcntl(*static_cast<const int*>(opaque), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // A failed fdopen does not close the descriptor, so the duplicate is released here.
        close(fd);
    }
    return file;
}

}  // namespace

bool ZipWriter::OpenDescriptor(int fd, const char* baseFolder)
{
    Close();
    mBaseFolder[0] = '\0';
    mCount = 0;
    mTotalSize = 0;
    if (fd < 0) {
        return false;
    }
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenDescriptorCopy;
    // Points at the parameter itself, which is enough because OpenDescriptorCopy reads it while
    // zipOpen2_64 is running.
    functions.opaque = &fd;
    mpZip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!mpZip) {
        return false;
    }
    CopyText(mBaseFolder, baseFolder ? baseFolder : "");
    TrimPathEnd(mBaseFolder);
    return true;
}

bool ZipWriter::AddFile(const char* filePath, const char* folder, bool deleteSource)
{
    if (!mpZip || !filePath || (folder && strchr(folder, ':'))) {
        return false;
    }
    char path[PATH_MAX_LENGTH + 1];
    CopyText(path, filePath);
    MakeFullPath(path, mBaseFolder);

    SYSTEMTIME time;
    GetFileLocalTime(path, &time);
    zip_fileinfo info;
    FillDate(info, time);
    struct stat st;
    const std::string native = Win_NativePath(path);
    // Anything but a regular file, such as a folder, is refused before an entry is begun.
    if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // The owner's write permission decides the read-only bit: a file with mode 0444 gets 0x21.
    info.external_fa = kAttributeArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttributeReadOnly);

    // Opened before the entry, so an unreadable file leaves nothing in the archive.
    FILE* file = fopen(native.c_str(), "rb");
    if (!file) {
        return false;
    }

    // Only the file name is kept from the source path: "/data/log/a.txt" with folder "x" is stored
    // as "x/a.txt".
    const char* base = NamePart(path);
    char name[PATH_MAX_LENGTH * 2 + 2];
    if (folder && *folder) {
        snprintf(name, sizeof(name), "%s/%s", folder, base);
    } else {
        snprintf(name, sizeof(name), "%s", base);
    }
    TrimPath(name);
    uLong flags;
    const std::string entry = EntryName(name, &flags);

    // Sizes that do not fit the 32-bit fields of a plain entry ask for zip64, which has to be
    // decided before any data is written.
    bool ok = OpenEntry(static_cast<zipFile>(mpZip), entry, info, flags, st.st_size >= 0xFFFFFFFFLL) == ZIP_OK;
    bool complete = ok;
    if (ok) {
        ++mCount;
        char block[kBlockSize];
        for (;;) {
            size_t n = fread(block, 1, sizeof(block), file);
            if (n > 0) {
                mTotalSize += n;
                if (zipWriteInFileInZip(static_cast<zipFile>(mpZip), block, static_cast<unsigned>(n)) != ZIP_OK) {
                    ok = false;
                    break;
                }
            }
            // A short read means the end or an error. A file of exactly 4096 bytes takes a third
            // read, which returns 0.
            if (n < sizeof(block)) {
                // A read error fails the entry: the archive must not pass off a cut file.
                if (ferror(file)) {
                    ok = false;
                }
                break;
            }
        }
        // Closed even after a failed write, as the entry has to be finished before another can
        // begin.
        if (zipCloseFileInZip(static_cast<zipFile>(mpZip)) != ZIP_OK) {
            ok = false;
        }
        complete = ok;
    }
    fclose(file);
    // The source is removed only when reading, writing and closing the entry all succeeded.
    if (deleteSource && complete) {
        Win_DeleteFile(path);
    }
    return ok;
}

bool ZipWriter::AddData(const void* bytes, uint32_t length, const char* name)
{
    // Null bytes are accepted with a length of 0, which makes an empty entry.
    if (!mpZip || !name || strchr(name, ':') || (!bytes && length > 0)) {
        return false;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    // The stamp is UTC, whereas AddFile asks for the file's local time.
    gmtime_r(&ts.tv_sec, &t);
    SYSTEMTIME now = {};
    now.wYear = static_cast<WORD>(t.tm_year + 1900);
    now.wMonth = static_cast<WORD>(t.tm_mon + 1);
    now.wDay = static_cast<WORD>(t.tm_mday);
    now.wHour = static_cast<WORD>(t.tm_hour);
    now.wMinute = static_cast<WORD>(t.tm_min);
    now.wSecond = static_cast<WORD>(t.tm_sec);
    zip_fileinfo info;
    FillDate(info, now);
    info.external_fa = kAttributeNormal;

    char trimmed[PATH_MAX_LENGTH + 1];
    CopyText(trimmed, name);
    TrimPath(trimmed);
    uLong flags;
    const std::string entry = EntryName(trimmed, &flags);
    if (OpenEntry(static_cast<zipFile>(mpZip), entry, info, flags, false) != ZIP_OK) {
        return false;
    }
    bool ok = true;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (uint32_t done = 0; done < length;) {
        // A length of 5000 goes out as 2048, 2048 and 904 bytes.
        uint32_t n = length - done < kBlockSize ? length - done : static_cast<uint32_t>(kBlockSize);
        if (zipWriteInFileInZip(static_cast<zipFile>(mpZip), in + done, n) != ZIP_OK) {
            ok = false;
            break;
        }
        done += n;
    }
    // Both counters move once the entry is open, even if a write failed.
    ++mCount;
    mTotalSize += length;
    if (zipCloseFileInZip(static_cast<zipFile>(mpZip)) != ZIP_OK) {
        ok = false;
    }
    return ok;
}

bool ZipWriter::Close()
{
    bool ok = true;
    if (mpZip) {
        // zipClose writes the archive's central directory and frees the handle, so the handle is
        // cleared below even on failure. A second Close then does nothing and returns true. The
        // counters keep their values until the next open.
        ok = zipClose(static_cast<zipFile>(mpZip), nullptr) == ZIP_OK;
    }
    mpZip = nullptr;
    mBaseFolder[0] = '\0';
    return ok;
}

}  // namespace QZL
