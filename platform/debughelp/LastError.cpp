/*
 * Keeps the last error in errno, so a failed C library call and SetLastError write the same slot,
 * and turns a code into text. Codes from INTERNET_ERROR_BASE to INTERNET_ERROR_LAST go to
 * Inet_ErrorText and other nonzero ones to strerror_r.
 */
#include "LastError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/WinInet.h"

DWORD GetLastError()
{
    return static_cast<DWORD>(errno);
}

void SetLastError(DWORD code)
{
    errno = static_cast<int>(code);
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size, void*)
{
    if (!buffer || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        return 0;
    }
    const char* text = nullptr;
    char scratch[256];
    if (messageId >= INTERNET_ERROR_BASE && messageId <= INTERNET_ERROR_LAST) {
        text = Inet_ErrorText(messageId);
    } else if (messageId != 0) {
        // GNU strerror_r answers a pointer that may or may not be the scratch buffer.
        text = strerror_r(static_cast<int>(messageId), scratch, sizeof(scratch));
    } else {
        text = "The operation completed successfully.";
    }
    if (!text || !*text) {
        return 0;
    }
    int n = snprintf(buffer, size, "%s", text);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf answers the length the whole text would have had, so a cut text counts as size - 1:
    // 40 characters into 16 bytes give 15.
    return static_cast<DWORD>(static_cast<size_t>(n) < size ? n : size - 1);
}
