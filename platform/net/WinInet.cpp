/*
 * Answers WinINet calls with libcurl, giving each request its own easy and multi handle. A request
 * starts either in one step through InternetOpenUrlA or through InternetConnectA, HttpOpenRequestA
 * and HttpSendRequestA. Both ways end in Start, which runs Pump until the final response headers
 * are in; InternetReadFile then pumps whenever its buffer is empty. There is no background thread,
 * so a transfer advances only inside those calls. The curl callbacks record status, body and
 * activity in the Request, and failures are reported through the last error.
 */
#include "WinInet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "debughelp/LastError.h"

namespace {

// Tags that As and InternetCloseHandle compare before they cast an opaque handle to its real type.
enum HandleKind : uint32_t {
    KIND_SESSION = 0x53455353u,
    KIND_CONNECTION = 0x434F4E4Eu,
    KIND_REQUEST = 0x52455155u,
    KIND_CLOSED = 0xDEADDEADu,
};

// Base of the handle types. Handles travel as void pointers and are read back as InetHandle, so
// this base must sit at the very start of each derived object; a virtual function or another base
// placed ahead of it would break that. It has no virtual destructor, so a handle must be deleted
// as its concrete type.
struct InetHandle {
    uint32_t kind;
};

// Settings copied into connections and requests. Times are in milliseconds, and a transferLimit of
// 0 means that the whole transfer has no bound.
struct Session : InetHandle {
    std::string agent;
    DWORD connectTimeout = 60000;
    DWORD sendTimeout = 30000;
    DWORD receiveTimeout = 30000;
    DWORD transferLimit = 0;
};

struct Connection : InetHandle {
    // Copies of the session's settings: a connection outlives a closed session.
    Session settings;
    std::string host;
    // 0 leaves the choice to HttpOpenRequestA, which takes the default port of the scheme.
    INTERNET_PORT port = 0;
};

// Bytes waiting to be read are capped: beyond this the transfer pauses until the reader
// takes some, so memory stays bounded whatever the body's size.
constexpr size_t kPendingCap = 256 * 1024;

// Owns the two curl handles and the header list, which FreeRequest releases. The curl callbacks
// receive a pointer to this object, so it must stay at its address until the easy handle is gone.
struct Request : InetHandle {
    Session settings;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    std::string url;
    std::string verb;
    std::string referrer;
    DWORD flags = 0;
    // Set once the transfer has been handed to curl. Queries and reads are refused before that,
    // and a second send after it.
    bool started = false;

    // Response.
    long status = 0;
    std::string statusText;
    bool sawLocation = false;
    // Means that the final response has begun; interim answers and followed redirects do not set
    // it.
    bool headersComplete = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Set by OnBody when the buffer is full and cleared by Pump when the reader comes back for
    // more.
    bool paused = false;
    bool timedOut = false;
    std::string pending;
    // Bytes before this position have been read already, so the unread amount is pending.size() -
    // pendingPos.
    size_t pendingPos = 0;
    int64_t lastActivity = 0;
    int64_t startedAt = 0;
    // Starts at -1 so that the first report, even one of 0 bytes, counts as a change.
    curl_off_t progressReceived = -1;
    curl_off_t progressSent = -1;
};

// Divides the counter by 1,000,000, which turns nanoseconds into the milliseconds that the
// time-outs are given in. Its results serve only for differences.
int64_t NowMs()
{
    int64_t now;
    QueryPerformanceCounter(&now);
    return now / 1000000;
}

// curl's global set-up has to come before its other calls and run once, even when two threads open
// their first session together. InternetOpenA is the place for it, since a request cannot exist
// without a session.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Turns a handle into its type, or gives null for a null handle or one of another kind; the
// callers report that as ERROR_INVALID_HANDLE.
template <typename T>
T* As(HINTERNET handle, HandleKind kind)
{
    InetHandle* h = static_cast<InetHandle*>(handle);
    if (!h || h->kind != kind) {
        return nullptr;
    }
    return static_cast<T*>(h);
}

// Folds curl's finer results into WinINet codes. A failed send, a failed receive, an empty reply
// and a body cut short all become a connection reset, and codes without a case become an internal
// error.
DWORD ErrorOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// curl calls this once per header line for each response in a redirect chain. With "HTTP/1.1 302
// Found", a Location line and a blank line, the status is 302 but the headers stay incomplete, as
// curl goes on to the next address; a following "HTTP/1.1 200 OK" and its blank line then complete
// them. A return value other than n would make curl abort.
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    Request* r = static_cast<Request*>(user);
    size_t n = size * count;
    r->lastActivity = NowMs();
    // The data is not null-terminated, so it is copied by length before the string functions see
    // it.
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new status line: an interim answer or a redirect starts over.
        r->sawLocation = false;
        r->statusText.clear();
        size_t a = line.find(' ');
        if (a != std::string::npos) {
            r->status = strtol(line.c_str() + a + 1, nullptr, 10);
            size_t b = line.find(' ', a + 1);
            if (b != std::string::npos) {
                r->statusText = line.substr(b + 1);
            }
        }
    } else if (line.empty()) {
        // True when curl will follow this response by itself. With INTERNET_FLAG_NO_AUTO_REDIRECT
        // set, or without a Location, the redirect is the caller's final answer.
        const bool redirect = (r->status == 301 || r->status == 302 || r->status == 303 || r->status == 307 ||
                               r->status == 308) &&
                              r->sawLocation && !(r->flags & INTERNET_FLAG_NO_AUTO_REDIRECT);
        // The lower bound keeps interim answers such as 100 from ending the wait.
        if (r->status >= 200 && !redirect) {
            r->headersComplete = true;
        }
    } else if (line.size() > 9 && strncasecmp(line.c_str(), "location:", 9) == 0) {
        // Header names ignore case, hence the comparison above; the size test asks for at least
        // one character after the nine of "location:".
        r->sawLocation = true;
    }
    return n;
}

// Stores body bytes for InternetReadFile. The cap is tested before the append, so the unread part
// may pass it by up to one chunk. On a pause curl keeps the refused chunk and delivers it again
// after the resume, so nothing is lost.
size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    Request* r = static_cast<Request*>(user);
    size_t n = size * count;
    if (r->pending.size() - r->pendingPos >= kPendingCap) {
        r->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Bytes already read are dropped here rather than on each read, so InternetReadFile merely
    // advances the position.
    if (r->pendingPos > 0) {
        r->pending.erase(0, r->pendingPos);
        r->pendingPos = 0;
    }
    r->pending.append(data, n);
    // Body data means that the headers are over, whatever OnHeader concluded.
    r->headersComplete = true;
    r->lastActivity = NowMs();
    return n;
}

// curl calls this regularly even when nothing moves, so only a changed count is taken as activity.
// It is what keeps a long upload from looking idle, since no header or body arrives meanwhile.
// Returning nonzero would abort the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t sent)
{
    Request* r = static_cast<Request*>(user);
    if (now != r->progressReceived || sent != r->progressSent) {
        r->progressReceived = now;
        r->progressSent = sent;
        r->lastActivity = NowMs();
    }
    return 0;
}

// Runs the transfer a little; false when it has ended.
bool Pump(Request* r)
{
    if (r->done) {
        return false;
    }
    if (r->paused) {
        // Cleared before the resume because curl_easy_pause may call OnBody at once, and that may
        // set it again. The activity time is renewed so that the time the reader stayed away does
        // not count as silence.
        r->paused = false;
        r->lastActivity = NowMs();
        curl_easy_pause(r->easy, CURLPAUSE_CONT);
    }
    int running = 0;
    curl_multi_perform(r->multi, &running);
    int left = 0;
    // The end of a transfer is announced by a message, not by the result of curl_multi_perform, so
    // the queue is drained here.
    while (CURLMsg* msg = curl_multi_info_read(r->multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == r->easy) {
            r->done = true;
            r->result = msg->data.result;
        }
    }
    if (r->done) {
        return false;
    }
    // No byte in either direction for the longest time-out ends the transfer; before the
    // connection stands, the connect time-out runs first (and libcurl enforces it).
    int64_t limit = std::max(r->settings.receiveTimeout, r->settings.sendTimeout);
    curl_off_t connected = 0;
    curl_easy_getinfo(r->easy, CURLINFO_CONNECT_TIME_T, &connected);
    // No connect time yet means that no connection stands. With the default settings the silence
    // limit is then 30,000 + 60,000 = 90,000 ms, and 30,000 ms afterwards.
    if (connected == 0) {
        limit += r->settings.connectTimeout;
    }
    // However the bytes trickle in, the whole request has its bound.
    const int64_t now = NowMs();
    const bool overdue = r->settings.transferLimit != 0 && now - r->startedAt > r->settings.transferLimit;
    // A paused transfer is silent by design and cannot run into the silence limit, but the bound
    // on the whole request still applies to it.
    if (overdue || (!r->paused && now - r->lastActivity > limit)) {
        r->done = true;
        r->timedOut = true;
        // Stored as curl's own time-out code, so that ErrorOf reports both kinds as
        // ERROR_INTERNET_TIMEOUT.
        r->result = CURLE_OPERATION_TIMEDOUT;
        return false;
    }
    // Waits up to 20 ms for socket activity, which keeps the loops in Start and InternetReadFile
    // from spinning. A paused transfer skips the wait, since the reader already has data to take.
    if (!r->paused) {
        int fds = 0;
        curl_multi_poll(r->multi, nullptr, 0, 20, &fds);
    }
    return true;
}

// Also accepts a request whose handles were only partly created. The easy handle leaves the multi
// handle before either is cleaned up, and the header list goes after the easy handle because curl
// uses the list without copying it.
void FreeRequest(Request* r)
{
    if (r->multi && r->easy) {
        curl_multi_remove_handle(r->multi, r->easy);
    }
    if (r->easy) {
        curl_easy_cleanup(r->easy);
    }
    if (r->multi) {
        curl_multi_cleanup(r->multi);
    }
    if (r->headerList) {
        curl_slist_free_all(r->headerList);
    }
    r->kind = KIND_CLOSED;
    delete r;
}

// Splits a block of headers into single lines for curl. A length of 0 or -1 means null-terminated
// text. "A: 1\r\nB: 2\r\n" yields "A: 1" and "B: 2"; blank lines are dropped.
void AddHeaderLines(Request* r, const char* headers, DWORD length)
{
    if (!headers) {
        return;
    }
    std::string text = (length == static_cast<DWORD>(-1) || length == 0) ? std::string(headers)
                                                                          : std::string(headers, length);
    size_t start = 0;
    // After a trailing newline start equals the size; substr then gives an empty line and the loop
    // ends at the missing newline.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (!line.empty()) {
            // curl copies the text into the list, so the local string may go away.
            r->headerList = curl_slist_append(r->headerList, line.c_str());
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

// Copies the settings, so later changes to the session or closing it do not reach this request. On
// failure the error is set after the clean-up, so that the clean-up cannot overwrite it.
Request* NewRequest(const Session& settings, const std::string& url, DWORD flags)
{
    Request* r = new Request();
    r->kind = KIND_REQUEST;
    r->settings = settings;
    r->url = url;
    r->flags = flags;
    r->easy = curl_easy_init();
    r->multi = curl_multi_init();
    if (!r->easy || !r->multi) {
        FreeRequest(r);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return r;
}

// Starts the transfer and waits for the response headers. False (last error set) when
// the transfer ended without a response.
bool Start(Request* r, const void* body, DWORD bodyLength)
{
    CURL* e = r->easy;
    curl_easy_setopt(e, CURLOPT_URL, r->url.c_str());
    // Keeps curl from using signals for time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Applies the same limit to redirects, so a server cannot send the transfer on to another kind
    // of address such as file.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r->settings.connectTimeout));
    if (!r->settings.agent.empty()) {
        curl_easy_setopt(e, CURLOPT_USERAGENT, r->settings.agent.c_str());
    }
    // An eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS, which ErrorOf turns
    // into ERROR_HTTP_REDIRECT_FAILED.
    if (!(r->flags & INTERNET_FLAG_NO_AUTO_REDIRECT)) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    }
    if (!r->referrer.empty()) {
        curl_easy_setopt(e, CURLOPT_REFERER, r->referrer.c_str());
    }
    // The original client never asks the server to confirm a body first.
    r->headerList = curl_slist_append(r->headerList, "Expect:");
    // Set after the last append. curl keeps the pointer, so the list must live as long as the
    // transfer; FreeRequest releases it.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);
    if (r->verb.empty() || r->verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        if (r->verb == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
        } else {
            // Replaces just the method word; the post fields set below still make curl send a body
            // as it does for POST.
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
        }
        // The size must be set before CURLOPT_COPYPOSTFIELDS, which copies that many bytes at
        // once. Without it curl would measure the body as a string and cut it at the first zero
        // byte. The copy also frees the caller from keeping the body alive.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? bodyLength : 0));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body ? static_cast<const char*>(body) : "");
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, r);
    // curl calls the progress function only when this is turned off.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (curl_multi_add_handle(r->multi, e) != CURLM_OK) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return false;
    }
    r->started = true;
    // Both clocks start here, so time between opening and sending a request does not count against
    // its limits.
    r->lastActivity = NowMs();
    r->startedAt = r->lastActivity;
    // Blocks the caller until the final headers are in or Pump reports the end of the transfer.
    while (!r->headersComplete && Pump(r)) {
    }
    // An error after the headers is not reported here: the caller gets the response, and
    // InternetReadFile reports the error once the stored bytes are used up.
    if (r->done && r->result != CURLE_OK && !r->headersComplete) {
        SetLastError(ErrorOf(r->result));
        return false;
    }
    if (!r->headersComplete && r->status == 0) {
        SetLastError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        return false;
    }
    return true;
}

// Copies a part into the caller's buffer, or points into the address.
bool PutPart(const char* url, size_t start, size_t length, char** out, DWORD* outLength)
{
    // A zero length with a null pointer marks a part the caller does not want.
    if (*outLength == 0 && !*out) {
        return true;
    }
    // A null pointer with a nonzero length asks for a pointer into the caller's own address. Such
    // a part is not null-terminated, so its length must be used, and it lives only as long as that
    // address.
    if (!*out) {
        *out = const_cast<char*>(url + start);
        *outLength = static_cast<DWORD>(length);
        return true;
    }
    // The copy needs room for the terminator: an 11-character host needs 12 bytes, and a buffer of
    // 11 fails with the length set to 12. On success the length leaves out the terminator, here
    // 11.
    if (length + 1 > *outLength) {
        *outLength = static_cast<DWORD>(length + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    memcpy(*out, url + start, length);
    (*out)[length] = '\0';
    *outLength = static_cast<DWORD>(length);
    return true;
}

}  // namespace

// Only the agent is used. A null agent becomes empty, and Start then sets no user agent.
HINTERNET InternetOpenA(const char* agent, DWORD, const char*, const char*, DWORD)
{
    GlobalInit();
    Session* s = new Session();
    s->kind = KIND_SESSION;
    s->agent = agent ? agent : "";
    return s;
}

// Works on session handles alone. Connections and requests hold copies of the settings, so a
// change affects only those created from the session later.
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD length)
{
    Session* s = As<Session>(handle, KIND_SESSION);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer || length < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD value;
    // Copied because an untyped buffer need not be aligned for a DWORD.
    memcpy(&value, buffer, sizeof(value));
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        s->connectTimeout = value;
        return 1;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
        s->sendTimeout = value;
        return 1;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
        s->receiveTimeout = value;
        return 1;
    case INET_OPTION_TRANSFER_LIMIT:
        s->transferLimit = value;
        return 1;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    // errno serves as the last error here. A successful close puts it back, so a caller can clean
    // up first and still read why an earlier call failed.
    const int saved = errno;
    InetHandle* h = static_cast<InetHandle*>(handle);
    BOOL ok = 1;
    if (!h) {
        ok = 0;
    } else if (h->kind == KIND_SESSION) {
        h->kind = KIND_CLOSED;
        // Each branch deletes through the concrete type, as the base has no virtual destructor to
        // find the strings that need freeing.
        delete static_cast<Session*>(h);
    } else if (h->kind == KIND_CONNECTION) {
        h->kind = KIND_CLOSED;
        delete static_cast<Connection*>(h);
    } else if (h->kind == KIND_REQUEST) {
        FreeRequest(static_cast<Request*>(h));
    } else {
        ok = 0;
    }
    errno = ok ? saved : static_cast<int>(ERROR_INVALID_HANDLE);
    return ok;
}

// Opens and sends a GET in one call and returns once the response headers are in. An HTTP status
// such as 404 still gives a handle; null means a bad argument or no response.
HINTERNET InternetOpenUrlA(HINTERNET session, const char* url, const char* headers, DWORD headersLength, DWORD flags,
                           uintptr_t)
{
    Session* s = As<Session>(session, KIND_SESSION);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!url || !*url) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof(parts);
    // A length of 1 with a null pointer asks for the scheme as a pointer into url; the zeroed
    // parts are skipped. A refused address leaves its error as InternetCrackUrlA set it.
    parts.dwSchemeLength = 1;
    if (!InternetCrackUrlA(url, 0, 0, &parts)) {
        return nullptr;
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return nullptr;
    }
    Request* r = NewRequest(*s, url, flags);
    if (!r) {
        return nullptr;
    }
    r->verb = "GET";
    AddHeaderLines(r, headers, headersLength);
    if (!Start(r, nullptr, 0)) {
        // Kept across FreeRequest, whose clean-up calls may change errno.
        const int error = errno;
        FreeRequest(r);
        errno = error;
        return nullptr;
    }
    return r;
}

BOOL InternetCrackUrlA(const char* url, DWORD urlLength, DWORD, URL_COMPONENTSA* c)
{
    if (!url || !c) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text = urlLength ? std::string(url, urlLength) : std::string(url);
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return 0;
    }
    std::string scheme = text.substr(0, colon);
    // Lowercased for the comparison only; the scheme handed back keeps the caller's spelling. The
    // unsigned char matters because tolower is undefined for negative values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char ch) { return tolower(ch); });
    INTERNET_PORT defaultPort = 0;
    if (scheme == "http") {
        c->nScheme = INTERNET_SCHEME_HTTP;
        defaultPort = INTERNET_DEFAULT_HTTP_PORT;
    } else if (scheme == "https") {
        c->nScheme = INTERNET_SCHEME_HTTPS;
        defaultPort = INTERNET_DEFAULT_HTTPS_PORT;
    } else if (scheme == "ftp") {
        c->nScheme = INTERNET_SCHEME_FTP;
        defaultPort = 21;
    } else if (scheme == "file") {
        c->nScheme = INTERNET_SCHEME_FILE;
    } else {
        c->nScheme = INTERNET_SCHEME_UNKNOWN;
    }
    const size_t authority = colon + 3;
    size_t pathStart = text.find_first_of("/?#", authority);
    if (pathStart == std::string::npos) {
        pathStart = text.size();
    }
    std::string auth = text.substr(authority, pathStart - authority);
    // The last '@' divides user information from host, so an earlier one stays in the user
    // information; the first colon there divides name from password, which may itself contain
    // colons.
    size_t at = auth.rfind('@');
    size_t hostStart = authority;
    size_t userStart = authority, userLength = 0, passStart = authority, passLength = 0;
    if (at != std::string::npos) {
        std::string userInfo = auth.substr(0, at);
        size_t sep = userInfo.find(':');
        userLength = sep == std::string::npos ? userInfo.size() : sep;
        if (sep != std::string::npos) {
            passStart = authority + sep + 1;
            passLength = userInfo.size() - sep - 1;
        }
        hostStart = authority + at + 1;
    }
    std::string hostPort = text.substr(hostStart, pathStart - hostStart);
    size_t hostLength = hostPort.size();
    c->nPort = defaultPort;
    size_t portSep = hostPort.rfind(':');
    // A colon with ']' after it belongs to a bracketed IPv6 address: "[::1]" has no port, while
    // "[::1]:80" has port 80.
    if (portSep != std::string::npos && hostPort.find(']', portSep) == std::string::npos) {
        std::string digits = hostPort.substr(portSep + 1);
        // At most five digits keeps atoi within range before the check against 65535. A colon with
        // nothing after it is refused.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5 ||
            atoi(digits.c_str()) > 65535) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return 0;
        }
        c->nPort = static_cast<INTERNET_PORT>(atoi(digits.c_str()));
        hostLength = portSep;
    }
    if (hostLength == 0 && c->nScheme != INTERNET_SCHEME_FILE) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return 0;
    }
    size_t extraStart = text.find_first_of("?#", pathStart);
    if (extraStart == std::string::npos) {
        extraStart = text.size();
    }
    // When the caller does not ask for the extra part, the path keeps it: "/a?b" comes back whole
    // instead of as "/a" and "?b".
    const bool wantExtra = c->dwExtraInfoLength != 0 || c->lpszExtraInfo;
    const size_t pathLength = (wantExtra ? extraStart : text.size()) - pathStart;
    // Stops at the first buffer that is too small, so earlier parts are already written when this
    // fails, and later lengths are untouched.
    return PutPart(url, 0, colon, &c->lpszScheme, &c->dwSchemeLength) &&
           PutPart(url, hostStart, hostLength, &c->lpszHostName, &c->dwHostNameLength) &&
           PutPart(url, userStart, userLength, &c->lpszUserName, &c->dwUserNameLength) &&
           PutPart(url, passStart, passLength, &c->lpszPassword, &c->dwPasswordLength) &&
           PutPart(url, pathStart, pathLength, &c->lpszUrlPath, &c->dwUrlPathLength) &&
           (!wantExtra || PutPart(url, extraStart, text.size() - extraStart, &c->lpszExtraInfo, &c->dwExtraInfoLength));
}

// Contacts no server; it records host, port and a copy of the settings for HttpOpenRequestA.
HINTERNET InternetConnectA(HINTERNET session, const char* server, INTERNET_PORT port, const char*, const char*,
                           DWORD service, DWORD, uintptr_t)
{
    Session* s = As<Session>(session, KIND_SESSION);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!server || !*server || service != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Connection* c = new Connection();
    c->kind = KIND_CONNECTION;
    c->settings = *s;
    c->host = server;
    c->port = port;
    return c;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName, const char*,
                           const char* referrer, const char**, DWORD flags, uintptr_t)
{
    Connection* c = As<Connection>(connection, KIND_CONNECTION);
    if (!c) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
    INTERNET_PORT port = c->port;
    if (port == 0) {
        port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    }
    std::string object = (objectName && *objectName) ? objectName : "/";
    if (object[0] != '/') {
        object = "/" + object;
    }
    // A bare IPv6 address needs brackets, or its colons would run into the port.
    const bool ipv6 = c->host.find(':') != std::string::npos && c->host[0] != '[';
    std::string url = std::string(secure ? "https" : "http") + "://" + (ipv6 ? "[" + c->host + "]" : c->host) + ":" +
                      std::to_string(port) + object;
    Request* r = NewRequest(c->settings, url, flags);
    if (!r) {
        return nullptr;
    }
    r->verb = (verb && *verb) ? verb : "GET";
    r->referrer = referrer ? referrer : "";
    return r;
}

// Blocks until the response headers arrive. Success means that there was a response, whatever its
// status, so callers have to query the status code themselves.
BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength)
{
    Request* r = As<Request>(request, KIND_REQUEST);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (r->started) {
        // One send per request handle.
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return 0;
    }
    AddHeaderLines(r, headers, headersLength);
    return Start(r, optional, optional ? optionalLength : 0) ? 1 : 0;
}

// Answers the status code and the status text; other levels report ERROR_HTTP_HEADER_NOT_FOUND.
// The low 16 bits of infoLevel choose the item and the higher bits carry flags.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD*)
{
    Request* r = As<Request>(request, KIND_REQUEST);
    if (!r || !r->started) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer || !bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD level = infoLevel & 0xFFFF;
    const bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    std::string text;
    if (level == HTTP_QUERY_STATUS_CODE) {
        if (r->status == 0) {
            SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
            return 0;
        }
        // The numeric form writes a DWORD rather than text, so the buffer must hold at least its
        // size.
        if (number) {
            if (*bufferLength < sizeof(DWORD)) {
                *bufferLength = sizeof(DWORD);
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            DWORD value = static_cast<DWORD>(r->status);
            memcpy(buffer, &value, sizeof(value));
            *bufferLength = sizeof(DWORD);
            return 1;
        }
        text = std::to_string(r->status);
    } else if (level == HTTP_QUERY_STATUS_TEXT) {
        if (number) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        text = r->statusText;
    } else {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return 0;
    }
    // Room for the terminator is required but not reported on success: "200" needs 4 bytes and
    // returns length 3, while a buffer of 3 fails with the length set to 4.
    if (text.size() + 1 > *bufferLength) {
        *bufferLength = static_cast<DWORD>(text.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    *bufferLength = static_cast<DWORD>(text.size());
    return 1;
}

// Waits until some bytes are there and may return fewer than asked for, so callers loop. Success
// with a count of 0 marks the end of the body when toRead is above zero.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read)
{
    Request* r = As<Request>(request, KIND_REQUEST);
    if (!r || !r->started || !read) {
        SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    *read = 0;
    while (r->pendingPos == r->pending.size() && Pump(r)) {
    }
    // Stored bytes go out even when the transfer has already failed; the error comes with the
    // first read that finds the buffer empty.
    const size_t available = r->pending.size() - r->pendingPos;
    if (available > 0) {
        const size_t n = std::min<size_t>(available, toRead);
        if (n > 0) {
            memcpy(buffer, r->pending.data() + r->pendingPos, n);
        }
        r->pendingPos += n;
        *read = static_cast<DWORD>(n);
        return 1;
    }
    if (r->result != CURLE_OK) {
        SetLastError(ErrorOf(r->result));
        return 0;
    }
    return 1;
}

// Returns constant strings that the caller must not free, and null for codes without a text here,
// such as ERROR_INVALID_HANDLE, so callers need a fallback.
const char* Inet_ErrorText(DWORD code)
{
    switch (code) {
    case ERROR_INTERNET_TIMEOUT:
        return "The operation timed out";
    case ERROR_INTERNET_INTERNAL_ERROR:
        return "An internal error occurred in the network client";
    case ERROR_INTERNET_INVALID_URL:
        return "The URL is invalid";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
        return "The URL does not use a recognized protocol";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return "The server name or address could not be resolved";
    case ERROR_INTERNET_INCORRECT_HANDLE_TYPE:
        return "The type of handle supplied is incorrect for this operation";
    case ERROR_INTERNET_CANNOT_CONNECT:
        return "A connection with the server could not be established";
    case ERROR_INTERNET_CONNECTION_ABORTED:
        return "The connection with the server was terminated abnormally";
    case ERROR_INTERNET_CONNECTION_RESET:
        return "The connection with the server was reset";
    case ERROR_INTERNET_INVALID_CA:
        return "The server's certificate could not be verified";
    case ERROR_HTTP_HEADER_NOT_FOUND:
        return "The requested header could not be located";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        return "The server response could not be parsed";
    case ERROR_HTTP_REDIRECT_FAILED:
        return "The redirection failed";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return "A secure channel could not be established";
    default:
        return nullptr;
    }
}
