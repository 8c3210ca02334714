/*
 * Turns a Windows search pattern into a list of matching names and hands them out one record at a
 * time. FindFirstFileA splits the converted path at its last '/', resolves the folder, reads the
 * whole listing and closes the directory before it returns. Its handle is a heap FIND_T that
 * FindNextFileA advances and FindClose deletes. Files added later are therefore not seen, while
 * files removed later are passed over, because each name is looked up with stat only when its turn
 * comes.
 */
#include "win/WinFind.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FIND_T {
    std::string folder;               // native, ends in '/'
    std::vector<std::string> names;   // native, matching, in listing order
    // Index of the first name not yet tried; it moves past skipped entries too and does not go
    // back.
    size_t next;
};

// Windows time: 100 ns steps since 1601.
FILETIME FileTime(const struct timespec& t)
{
    // 11644473600 is the number of seconds from 1601 to 1970. A time before 1970 wraps in the
    // unsigned cast and wraps back in the addition: -1 gives 11644473599.
    const uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                           static_cast<uint64_t>(t.tv_nsec) / 100u;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The folder as it exists on disk, each component found ignoring case when needed; empty
// when a component has no match.
std::string ResolveFolder(const std::string& folder)
{
    struct stat st;
    // A folder that exists as written keeps its spelling and costs no search. An empty one means
    // the current folder.
    if (folder.empty() || (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        return folder.empty() ? "./" : folder;
    }
    // "/Data/SAVE/" on a disk holding "/data/save" goes "/", then "/data/", then "/data/save/":
    // each step searches the folder found by the step before.
    std::string resolved = folder[0] == '/' ? "/" : "";
    size_t at = folder[0] == '/' ? 1 : 0;
    while (at < folder.size()) {
        size_t end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        const std::string base = resolved.empty() ? "./" : resolved;
        std::string found;
        // The exact spelling wins; the listing is read only without it, and then the first name
        // equal but for case is taken.
        if (stat((base + part).c_str(), &st) == 0) {
            found = part;
        } else if (DIR* dir = opendir(base.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (strcasecmp(entry->d_name, part.c_str()) == 0) {
                    found = entry->d_name;
                    break;
                }
            }
            closedir(dir);
        }
        if (found.empty()) {
            return "";
        }
        resolved += found + "/";
    }
    return resolved;
}

// The matching names of a folder in the order the Windows file system lists them: by their
// upper-cased form (readdir's own order differs from one file system to the next).
std::vector<std::string> Matches(DIR* dir, const std::string& pattern)
{
    std::vector<std::string> names;
    // A pattern ending in ".*" also takes names without an extension ("*.*" takes every name).
    const bool anyExtension = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0;
    // "save.*" leaves the stem "save", so "SAVE" matches as well as "save.dat".
    const std::string stem = anyExtension ? pattern.substr(0, pattern.size() - 2) : pattern;
    // Without FNM_PERIOD a '*' also matches a leading dot, so "*" lists "." and ".." too.
    while (dirent* entry = readdir(dir)) {
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) == 0 ||
            (anyExtension && fnmatch(stem.c_str(), entry->d_name, FNM_CASEFOLD) == 0)) {
            names.push_back(entry->d_name);
        }
    }
    const auto upper = [](std::string text) {
        for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return text;
    };
    // Upper-casing decides where '_' falls: it comes after 'Z' but before 'a', so "a_b" follows
    // "aab". Names equal but for case keep readdir's order.
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
    return names;
}

// The next matching entry that fits the record; false at the end.
bool Next(FIND_T* find, WIN32_FIND_DATAA* data)
{
    while (find->next < find->names.size()) {
        // The index moves before the checks below, so a skipped entry cannot be tried again.
        const std::string& native = find->names[find->next++];
        const std::string name = Win_Utf8ToCp932(native.c_str());
        // The terminating null must fit too: 259 bytes at most.
        if (name.size() >= sizeof(data->cFileName)) {
            continue;
        }
        struct stat st;
        // stat follows links, so a link to a folder is listed as a folder and a dangling link is
        // skipped.
        if (stat((find->folder + native).c_str(), &st) != 0) {
            continue;
        }
        memset(data, 0, sizeof(*data));
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        if (!(st.st_mode & S_IWUSR)) {
            data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
            // NORMAL is valid only alone: a read-only file gives 0x1, a read-only folder 0x11.
            data->dwFileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
        }
        data->ftCreationTime = FileTime(st.st_ctim);
        data->ftLastAccessTime = FileTime(st.st_atim);
        data->ftLastWriteTime = FileTime(st.st_mtim);
        const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        // A file of 5 GiB (0x140000000 bytes) gives high 1 and low 0x40000000.
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
        memcpy(data->cFileName, name.c_str(), name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data)
{
    if (!pattern || !data) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const std::string native = Win_NativePath(pattern);
    const size_t slash = native.rfind('/');
    // The slash stays with the folder, so "/x" searches "/" and not the current folder.
    const std::string folder = ResolveFolder(slash == std::string::npos ? "" : native.substr(0, slash + 1));
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    FIND_T* find = new FIND_T{folder, Matches(dir, slash == std::string::npos ? native : native.substr(slash + 1)), 0};
    closedir(dir);
    if (!Next(find, data)) {
        FindClose(find);
        // Set after FindClose, since freeing memory may change errno.
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    return find;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data)
{
    if (!handle || handle == INVALID_HANDLE_VALUE || !data) {
        errno = EINVAL;
        return 0;
    }
    // Reaching the end does not free the handle; the caller still owes FindClose, and further
    // calls keep failing the same way.
    if (!Next(static_cast<FIND_T*>(handle), data)) {
        errno = ENOENT;
        return 0;
    }
    return 1;
}

BOOL FindClose(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        errno = EINVAL;
        return 0;
    }
    delete static_cast<FIND_T*>(handle);
    return 1;
}

std::string Win_FindFolder(const char* path)
{
    if (!path || !*path) {
        return "";
    }
    std::string native = Win_NativePath(path);
    // ResolveFolder returns an existing folder as written, so the closing '/' has to be there
    // beforehand.
    if (native.back() != '/') {
        native += '/';
    }
    return ResolveFolder(native);
}
