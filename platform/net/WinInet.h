// Internet client stand-in: the WinINet calls the engine's HTTP component makes, with the
// meaning of their Windows namesakes, over libcurl. Transfers stream: a request returns once
// the response headers are in, and InternetReadFile pulls the body as it arrives, so a body
// is never held whole by this layer. Certificates are always verified.
// Failures answer null or FALSE and leave a WinINet error code (12000 and up) or a system
// error code as the thread's last error (debughelp/LastError.h).
#pragma once

#include <cstdint>

#include "win/WinKernel.h"

typedef void* HINTERNET;
typedef uint16_t INTERNET_PORT;

enum : DWORD {
    INTERNET_OPEN_TYPE_PRECONFIG = 0,
    INTERNET_OPEN_TYPE_DIRECT = 1,
};

// Options (all take a DWORD of milliseconds).
enum : DWORD {
    INTERNET_OPTION_CONNECT_TIMEOUT = 2,
    INTERNET_OPTION_SEND_TIMEOUT = 5,
    INTERNET_OPTION_RECEIVE_TIMEOUT = 6,
    INTERNET_OPTION_DATA_SEND_TIMEOUT = 7,
    INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8,
    // The stand-in's own (WinINet has none): the longest a request may take as a whole, from its
    // start to the last byte of its body, whatever trickles in; 0 (the default) sets no bound.
    INET_OPTION_TRANSFER_LIMIT = 0x10000,
};

// Request flags.
enum : DWORD {
    INTERNET_FLAG_RELOAD = 0x80000000u,
    INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u,
    INTERNET_FLAG_SECURE = 0x00800000u,
    INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000u,
    // Accepted for the original's sake; verification is never weakened here.
    INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000u,
    INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000u,
};

enum : DWORD { INTERNET_SERVICE_HTTP = 3 };
enum : INTERNET_PORT {
    INTERNET_DEFAULT_HTTP_PORT = 80,
    INTERNET_DEFAULT_HTTPS_PORT = 443,
};

// Query levels of HttpQueryInfoA.
enum : DWORD {
    HTTP_QUERY_STATUS_CODE = 19,
    HTTP_QUERY_STATUS_TEXT = 20,
    HTTP_QUERY_FLAG_NUMBER = 0x20000000u,
};

enum : DWORD {
    HTTP_STATUS_OK = 200,
    HTTP_STATUS_DENIED = 401,
    HTTP_STATUS_NOT_FOUND = 404,
    HTTP_STATUS_PROXY_AUTH_REQ = 407,
};

enum INTERNET_SCHEME {
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
};

// Parts of an address. For each part: a buffer with its size in characters receives a
// copy; a null pointer with a non-zero length receives a pointer into the address; a
// length of 0 asks nothing. When the extra information (query and fragment) is not asked,
// it stays part of the path.
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    char* lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    char* lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    char* lpszUserName;
    DWORD dwUserNameLength;
    char* lpszPassword;
    DWORD dwPasswordLength;
    char* lpszUrlPath;
    DWORD dwUrlPathLength;
    char* lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

// Error codes left as the last error.
enum : DWORD {
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    INTERNET_ERROR_BASE = 12000,
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_INTERNAL_ERROR = 12004,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_INTERNET_CONNECTION_RESET = 12031,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_INVALID_CA = 12045,
    ERROR_HTTP_HEADER_NOT_FOUND = 12150,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
    ERROR_HTTP_REDIRECT_FAILED = 12156,
    ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157,
    INTERNET_ERROR_LAST = 12199,
};

// Session: the agent text is sent as the user agent when not empty.
HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* proxyBypass, DWORD flags);
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD length);
// Closes any handle; closing a session or connection that still has requests is allowed
// (the requests stay usable until closed). Keeps the last error.
BOOL InternetCloseHandle(HINTERNET handle);

// GET of a whole address (http or https); redirects are followed unless
// INTERNET_FLAG_NO_AUTO_REDIRECT. Returns once the response headers are in.
HINTERNET InternetOpenUrlA(HINTERNET session, const char* url, const char* headers, DWORD headersLength, DWORD flags,
                           uintptr_t context);
BOOL InternetCrackUrlA(const char* url, DWORD urlLength, DWORD flags, URL_COMPONENTSA* components);

// Connection, request and sending. Headers are lines ending in "\r\n" or "\n"; the body
// (optional) is sent as given.
HINTERNET InternetConnectA(HINTERNET session, const char* server, INTERNET_PORT port, const char* user,
                           const char* password, DWORD service, DWORD flags, uintptr_t context);
HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName, const char* version,
                           const char* referrer, const char** acceptTypes, DWORD flags, uintptr_t context);
BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength);

// The status code (as a DWORD with HTTP_QUERY_FLAG_NUMBER, else as text) or the status text.
// bufferLength: in the buffer's size in bytes, out the length written (without the
// terminator), or the size needed with ERROR_INSUFFICIENT_BUFFER.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index);
// Reads up to toRead bytes of the body; TRUE with 0 bytes read at its end.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read);

// Message text of a WinINet error code (for FormatMessageA), or null.
const char* Inet_ErrorText(DWORD code);
