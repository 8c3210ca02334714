// Directory listing with the meaning of the Windows find calls: a CP932 path with '\' or '/'
// separators whose last component is a pattern ('*' and '?', case-insensitive), read with
// opendir and listed in the Windows file system's order (by upper-cased name). A folder that
// does not exist as written is looked up again component by component ignoring case, as the
// Windows file system would find it.
#pragma once

#include <cstdint>
#include <string>

#include "win/WinKernel.h"

typedef void* HANDLE;
#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#endif

enum : DWORD {
    FILE_ATTRIBUTE_READONLY = 0x1,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
};

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

enum { WIN_MAX_PATH = 260 };

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[WIN_MAX_PATH];  // CP932
    char cAlternateFileName[14];
};

// The first entry matching the pattern, or INVALID_HANDLE_VALUE with the last error set
// (ENOENT when the folder or every match is missing). Entries whose CP932 name does not fit
// cFileName are passed over: a cut name would name another file.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// The next match; FALSE with the last error ENOENT (no more files) at the end.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// The native path of a folder (CP932, either separator) as it exists on disk, each component
// matched ignoring case when needed, ending in '/'; empty when there is no such folder.
std::string Win_FindFolder(const char* path);
