// Watching a folder for changes with the meaning of the Windows calls: CreateFileA opens a
// directory (backup semantics), ReadDirectoryChangesW reads its change records
// (FILE_NOTIFY_INFORMATION with UTF-16 names) synchronously or overlapped, GetOverlappedResult
// and CancelIo finish a pending read, and CloseHandle (WinEvent.h) closes the directory. Backed
// by inotify: one watch per handle, read by a small thread of the handle that completes the
// pending read and sets its event. Errors are the C library's errno values (GetLastError).
//
// Actions by filter: FILE_NAME / DIR_NAME report creation (1), deletion (2) and renames (4, 5);
// LAST_WRITE and SIZE report writes and closes after writing (3); LAST_WRITE and ATTRIBUTES
// report a changed time stamp or mode (3); LAST_WRITE also reports renames (4, 5), since a
// file replaced by a rename has new contents under its name. Equal records in a row are one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/WinKernel.h"

typedef void* HANDLE;
typedef uint16_t WCHAR;
#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#endif

enum : DWORD {
    GENERIC_READ = 0x80000000,
    FILE_LIST_DIRECTORY = 0x1,
    FILE_SHARE_READ = 0x1,
    FILE_SHARE_WRITE = 0x2,
    FILE_SHARE_DELETE = 0x4,
    OPEN_EXISTING = 3,
    FILE_FLAG_BACKUP_SEMANTICS = 0x02000000,
    FILE_FLAG_OVERLAPPED = 0x40000000,

    FILE_NOTIFY_CHANGE_FILE_NAME = 0x1,
    FILE_NOTIFY_CHANGE_DIR_NAME = 0x2,
    FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4,
    FILE_NOTIFY_CHANGE_SIZE = 0x8,
    FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10,

    FILE_ACTION_ADDED = 1,
    FILE_ACTION_REMOVED = 2,
    FILE_ACTION_MODIFIED = 3,
    FILE_ACTION_RENAMED_OLD_NAME = 4,
    FILE_ACTION_RENAMED_NEW_NAME = 5,

    // The status word of a read still running.
    STATUS_PENDING = 0x103,
};

struct OVERLAPPED {
    uintptr_t Internal;      // status: 0 done, STATUS_PENDING, or the errno of a failed read
    uintptr_t InternalHigh;  // bytes written into the buffer
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;  // set when the read completes (an event of WinEvent.h), or null
};

struct FILE_NOTIFY_INFORMATION {
    DWORD NextEntryOffset;  // bytes to the next record, 0 for the last
    DWORD Action;
    DWORD FileNameLength;  // bytes, without a terminator
    WCHAR FileName[1];
};
static_assert(offsetof(FILE_NOTIFY_INFORMATION, FileName) == 12, "change record name offset");

// Opens a directory (needs FILE_FLAG_BACKUP_SEMANTICS and OPEN_EXISTING; CP932 path with either
// separator, folders found ignoring case). Other files are not served: INVALID_HANDLE_VALUE
// with EINVAL; a missing folder gives ENOENT, a file ENOTDIR.
HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                   HANDLE templateFile);
// Reads change records into buffer (DWORD aligned). With an overlapped record the read is
// issued and TRUE returned at once; it completes, setting the record's event, when a change
// arrives (a change that came since the last read completes it at once). Without one the
// call waits for a change and gives the byte count. Records that do not fit wait for the next
// read; 0 bytes mean the system lost changes (the folder should be listed again). Subfolders
// are never watched. FALSE with EBUSY when a read is already pending, EBADF for a handle that
// is not an open directory, EINVAL for a missing buffer or a completion routine.
BOOL ReadDirectoryChangesW(HANDLE directory, void* buffer, DWORD length, BOOL watchSubtree, DWORD filter,
                           DWORD* bytesReturned, OVERLAPPED* overlapped, void* completionRoutine);
// The result of an overlapped read: TRUE with the byte count when it succeeded; FALSE with
// EINPROGRESS while it runs (wait FALSE), else with its error (ECANCELED after CancelIo).
// With wait TRUE the call waits for the read to end.
BOOL GetOverlappedResult(HANDLE directory, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait);
// Ends the pending read of the handle (status ECANCELED, event set); the buffer is not touched
// after the call returns.
BOOL CancelIo(HANDLE directory);
// Closes a directory handle, cancelling its read; false for a handle that is not one.
// CloseHandle calls it for handles that are not events.
bool Win_CloseDirectoryHandle(HANDLE directory);

enum : DWORD { CP_ACP = 0, CP_SHIFT_JIS = 932, CP_UTF8 = 65001 };
// UTF-16 text (count units, -1: up to and with the terminator) into code page 932 or UTF-8.
// Returns the bytes written (with the terminator when it was counted), or the bytes needed
// when size is 0; 0 with ENOSPC when the buffer is too small, EINVAL for another code page.
int WideCharToMultiByte(DWORD codePage, DWORD flags, const WCHAR* text, int count, char* buffer, int size,
                        const char* defaultChar, BOOL* usedDefault);
