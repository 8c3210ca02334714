// The calling thread's last system error and its message text, with the meaning of their
// Windows namesakes. The last error is the C library's errno (so failed file calls leave
// theirs behind); the network stand-in stores its WinINet-style codes (12000 and up) there.
#pragma once

#include "win/WinKernel.h"

DWORD GetLastError();
void SetLastError(DWORD code);

enum : DWORD {
    FORMAT_MESSAGE_IGNORE_INSERTS = 0x200,
    FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
};

// Writes the system's message text for a code into buffer (size bytes, always terminated);
// only FORMAT_MESSAGE_FROM_SYSTEM is served. Returns the text's length, 0 when there is no
// text for the code.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* arguments);
