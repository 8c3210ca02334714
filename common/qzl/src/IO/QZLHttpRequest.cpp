/*
 * Transfers data over HTTP and HTTPS through a WinINet-style session handle that is opened once
 * per object and shared by its requests. Downloads run through GetToMemory, which reads a body
 * into a heap block; the download methods then save that block in a folder opened beforehand, and
 * one of them also starts the saved program. Uploads build multipart bodies by hand and post them
 * through Send, which collects the reply as a string. Both directions use the same helpers to
 * accept nothing but status 200 and to cap the body size. Failures are logged where they occur and
 * come back as false, or as -1 for a folder.
 */
#include "IO/QZLHttpRequest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Debug/QZLDebugHelp.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"
#include "Utility/QZLMD5.h"
#include "Utility/QZLZipWriter.h"
#include "debughelp/LastError.h"
#include "net/WinShell.h"

namespace QZL {
namespace IO {

namespace {

constexpr DWORD kChunkSize = 4096;
constexpr DWORD kStatusTextSize = 4097;
constexpr size_t kUrlPartSize = 4096;

// The region a body is read into, released when it goes.
class BodyRegion {
public:
    // Reserves address space for the largest body allowed. With MAP_NORESERVE and an anonymous
    // mapping, pages take memory once they are written, so a small reply costs little. A failed
    // mapping leaves the base null, which ReadBody tests.
    BodyRegion()
    {
        void* p = mmap(nullptr, HttpRequest::BODY_CAPACITY, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        mBase = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~BodyRegion()
    {
        if (mBase) {
            munmap(mBase, HttpRequest::BODY_CAPACITY);
        }
    }
    uint8_t* Base() const { return mBase; }

private:
    // Copying is disabled because two owners of one mapping would unmap it twice.
    BodyRegion(const BodyRegion&) = delete;
    BodyRegion& operator=(const BodyRegion&) = delete;
    uint8_t* mBase;
};

// Reads the whole body. False (size 0) when it is too big or the transfer broke off.
bool ReadBody(HINTERNET handle, const char* url, BodyRegion& region, uint32_t* size)
{
    *size = 0;
    // The constructor cannot report a failed mapping, so it surfaces here. The last error is set
    // by hand so that the callers' LogLastError has a matching reason to print.
    if (!region.Base()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    uint8_t chunk[kChunkSize];
    uint32_t total = 0;
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(handle, chunk, kChunkSize, &read)) {
            return false;
        }
        // A successful read of zero bytes marks the end of the body; a failed read has already
        // returned false above, so the two are not confused.
        if (read == 0) {
            break;
        }
        // Written as a subtraction so that it cannot wrap: total stays at or below BODY_CAPACITY,
        // whereas total + read could overflow. With 100 bytes of room left, a chunk of 100 is
        // accepted and one of 101 ends the transfer. The test must come before the copy, which is
        // why data arrives in a stack chunk first.
        if (read > HttpRequest::BODY_CAPACITY - total) {
            Logger::Error("ダウンロードサイズオーバー [%s] size %.1f kb", url, total / 1024.0);
            return false;
        }
        memcpy(region.Base() + total, chunk, read);
        total += read;
    }
    *size = total;
    return true;
}

// Checks the status of a response; logs what is wrong. True for 200.
bool CheckStatus(HINTERNET handle)
{
    DWORD status = 0;
    DWORD length = sizeof(status);
    // The NUMBER flag makes the call store the status as a DWORD instead of text, so the buffer is
    // exactly one DWORD.
    if (!HttpQueryInfoA(handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr)) {
        Logger::Warning("HTTP要求に対応するステータスコードの取得に失敗");
        return false;
    }
    // Other success codes such as 204 or 206 are treated as errors too, since the callers want a
    // complete body.
    if (status == HTTP_STATUS_OK) {
        return true;
    }
    if (status == HTTP_STATUS_DENIED) {
        Logger::Warning("HttpStatus Error : HTTP ACCESS DENIED");
    } else if (status == HTTP_STATUS_PROXY_AUTH_REQ) {
        Logger::Warning("HttpStatus Error : HTTP PROXY AUTHORIZATION REQUIRED");
    } else {
        char text[kStatusTextSize];
        DWORD textLength = sizeof(text);
        if (HttpQueryInfoA(handle, HTTP_QUERY_STATUS_TEXT, text, &textLength, nullptr)) {
            Logger::Warning("HttpStatus Error : (%d)[%s]", static_cast<int>(status), text);
        } else {
            Logger::Warning("HttpStatus Error : (%d) HTTP要求に対応するステータス文字列の取得に失敗したけどとりあえずエラー",
                            static_cast<int>(status));
        }
    }
    return false;
}

// The name a download is saved under: the address's last part when it is a plain name in its
// folder (printable ASCII without '\\', which the program's paths take as a separator, not "." or
// "..", 1-255 bytes); empty, with a warning, otherwise.
std::string DownloadName(const char* url)
{
    const char* slash = url ? strrchr(url, '/') : nullptr;
    // Without a slash the whole address is the name, and a null address gives an empty one. An
    // address ending in "dir/patch.bin" gives "patch.bin"; one ending in "dir/" gives an empty
    // name and is refused. A query is not cut off: "patch.bin?v=2" is kept whole as the name.
    const std::string name = slash ? slash + 1 : url ? url : "";
    bool plain = !name.empty() && name.size() <= 255 && name != "." && name != "..";
    for (char c : name) {
        // Bytes of 0x80 and above fail this range whether char is signed (negative, below 0x20) or
        // unsigned (above 0x7E).
        plain = plain && c >= 0x20 && c <= 0x7E && c != '\\';
    }
    if (!plain) {
        Logger::Warning("ダウンロードファイルの名前が使えません [%s]", url ? url : "");
        return std::string();
    }
    return name;
}

// Saves bytes as a new file `name` of an open folder with permissions `mode`, made through the
// folder's descriptor: a file or link left under that name is replaced, never written through,
// and a folder moved or replaced since it was opened does not change where the file goes.
bool SaveIn(int folder, const std::string& name, const uint8_t* bytes, uint32_t size, unsigned mode)
{
    return File::WriteAllAndClose(File::CreateNewIn(folder, name.c_str(), mode), bytes, size);
}

// Opens the temporary folder of the user's own, as it was checked: a real folder of the user's
// that only the user may enter. -1 when there is none.
int OpenTemporaryFolder(std::string& path)
{
    path = Win_GetTempFolder();
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and
    // O_DIRECTORY if it is not a folder.
    const int folder = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // The checks use fstat on the open descriptor, so they describe the very folder that files
    // will be created in, even if the path is changed meanwhile. The mode must be exactly 0700; a
    // folder with 0750 is refused.
    if (folder >= 0 && (fstat(folder, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700)) {
        close(folder);
        return -1;
    }
    return folder;
}

// Whether the shell started what it was given; a failure is a fatal error.
bool Started(HINSTANCE result, const char* file)
{
    // ShellExecute-style results are not real handles: values up to 32 are error codes and larger
    // ones mean success.
    if (reinterpret_cast<intptr_t>(result) <= 32) {
        Logger::Error("ダウンロードファイル実行エラー [%s]", file ? file : "");
        return false;
    }
    return true;
}

}  // namespace

// A failed open leaves mInternet null and the object still usable: the request methods test the
// handle and return false. A null agent is stored as an empty string.
HttpRequest::HttpRequest(const char* agent) : mInternet(nullptr), mAgent(agent ? agent : "")
{
    mInternet = InternetOpenA(mAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!mInternet) {
        char code[32];
        snprintf(code, sizeof(code), "%u", GetLastError());
        Logger::Error("WININET初期化エラー[%s]", code);
        return;
    }
    static const DWORD kOptions[] = {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                                     INTERNET_OPTION_DATA_RECEIVE_TIMEOUT};
    // Set on the session handle, before any request exists, so that the connections and requests
    // opened from it later inherit the timeouts.
    for (DWORD option : kOptions) {
        DWORD timeout = TIMEOUT_MS;
        InternetSetOptionA(mInternet, option, &timeout, sizeof(timeout));
    }
    DWORD limit = TRANSFER_LIMIT_MS;
    InternetSetOptionA(mInternet, INET_OPTION_TRANSFER_LIMIT, &limit, sizeof(limit));
}

HttpRequest::~HttpRequest()
{
    if (mInternet) {
        InternetCloseHandle(mInternet);
    }
}

// Fetches a body into a new[] block that the caller must release with delete[]. *bytes is written
// on success alone, so a caller that may free it after a failure has to set it to null first. An
// empty body with status 200 also returns false, with *size 0 and *bytes untouched.
bool HttpRequest::GetToMemory(const char* url, uint8_t** bytes, uint32_t* size)
{
    if (!mInternet || !url || !bytes || !size) {
        return false;
    }
    HINTERNET handle = InternetOpenUrlA(mInternet, url, nullptr, 0, INTERNET_FLAG_RELOAD, 0);
    if (!handle) {
        Logger::Warning("URLオープンエラー [%s]", url);
        return false;
    }
    if (!CheckStatus(handle)) {
        InternetCloseHandle(handle);
        DebugHelp::LogLastError();
        Logger::Warning("HttpRequest Error");
        return false;
    }
    Logger::Log("HttpStatus OK : HTTP_STATUS_OK");
    BodyRegion region;
    uint32_t total = 0;
    const bool whole = ReadBody(handle, url, region, &total);
    if (!whole) {
        // A body that broke off is no document.
        InternetCloseHandle(handle);
        DebugHelp::LogLastError();
        Logger::Warning("HttpRequest Error");
        *size = 0;
        return false;
    }
    *size = total;
    // The body is copied out of the large region into a block of its exact size, because the
    // region is unmapped when this method returns.
    if (total != 0) {
        uint8_t* block = new uint8_t[total];
        memcpy(block, region.Base(), total);
        *bytes = block;
    }
    InternetCloseHandle(handle);
    return total != 0;
}

// Returns a descriptor that the caller must close, or -1 with *path unchanged. Files are created
// through the descriptor; *path, converted to CP932 and ending in a slash, is the text form used
// for logging and for starting the program.
int HttpRequest::OpenDownloadFolder(bool temporary, stl::sys::string* path) const
{
    std::string native;
    int folder = -1;
    if (temporary) {
        folder = OpenTemporaryFolder(native);
        if (folder < 0) {
            Logger::Warning("一時フォルダ取得失敗");
            return -1;
        }
    } else {
        // The agent's folder in the user folder (the user folder itself for an empty agent).
        folder = Win_OpenAppDataFolder(mAgent.c_str(), true, nullptr, &native);
        if (folder < 0) {
            Logger::Warning("ユーザーフォルダ取得失敗");
            return -1;
        }
    }
    *path = Win_Utf8ToCp932(native.c_str()).c_str();
    *path += "/";
    return folder;
}

// Sets *path on success alone. The folder stays open and the bytes stay with the caller in either
// case.
bool HttpRequest::Save(int folder, const stl::sys::string& folderPath, const std::string& name, const uint8_t* bytes,
                       uint32_t size, unsigned mode, stl::sys::string* path) const
{
    if (!SaveIn(folder, name, bytes, size, mode)) {
        // A download that could not be saved is no download.
        DebugHelp::LogLastError();
        return false;
    }
    *path = folderPath + name.c_str();
    Logger::Log("ダウンロード完了[%s] size %.1f kb", path->c_str(), size / 1024.0);
    return true;
}

// Fetches a file, keeps it in memory for the caller and saves it readable and writable by the user
// alone. The block in *bytes belongs to the caller even when the result is false because saving
// failed, so a caller should start with a null pointer and release it in both cases.
bool HttpRequest::Download(const char* url, uint8_t** bytes, uint32_t* size, bool temporary)
{
    // The name is settled before any folder is opened or byte transferred, so an unusable address
    // costs no request.
    const std::string name = DownloadName(url);
    if (!mInternet || name.empty()) {
        return false;
    }
    // The folder is checked and opened before the transfer; the file is made in that folder.
    stl::sys::string folderPath;
    const int folder = OpenDownloadFolder(temporary, &folderPath);
    if (folder < 0) {
        return false;
    }
    stl::sys::string path;
    // The order matters: Save reads *bytes and *size, which hold the body only once GetToMemory
    // has returned true.
    const bool saved = GetToMemory(url, bytes, size) && Save(folder, folderPath, name, *bytes, *size, 0600, &path);
    close(folder);
    return saved;
}

bool HttpRequest::DownloadAndExecute(const char* url, const char* parameters, bool temporary)
{
    // Starts as null because GetToMemory leaves it alone on failure, and delete[] on null does
    // nothing.
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    const std::string name = DownloadName(url);
    if (!mInternet || name.empty()) {
        return false;
    }
    stl::sys::string folderPath;
    const int folder = OpenDownloadFolder(temporary, &folderPath);
    if (folder < 0) {
        return false;
    }
    if (!GetToMemory(url, &bytes, &size)) {
        close(folder);
        delete[] bytes;
        return false;
    }
    // A program of this platform: an ELF image. Anything else is not even saved, so it replaces
    // no file of the name.
    const bool program = size >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
    if (!program) {
        close(folder);
        delete[] bytes;
        Logger::Error("実行ファイルじゃないファイルがDLされてしまいました。\nパッチファイルが存在しない可能性があります。[%s]",
                      url);
        return false;
    }
    // Runnable by the user alone.
    stl::sys::string path;
    const bool saved = Save(folder, folderPath, name, bytes, size, 0700, &path);
    close(folder);
    delete[] bytes;
    // The program is started after the descriptor is closed and the buffer freed, and not at all
    // if saving failed. The result tells whether it was started, not how it ended.
    return saved && Started(Win_RunProgram(path.c_str(), parameters, nullptr), path.c_str());
}

bool HttpRequest::ExecuteFile(const char* file, const char* parameters)
{
    return Started(ShellExecuteA(nullptr, "open", file, parameters, nullptr, 1), file);
}

// Sends one GET or POST and stores the reply body. For GET, data is query text of size bytes. For
// POST it is a finished multipart body, and one more readable byte must follow it, since size + 1
// bytes are sent. Unlike GetToMemory, an empty reply counts as success. The response is cleared
// first, so after a failure it is empty.
bool HttpRequest::Send(const stl::sys::string& url, bool get, const void* data, uint32_t size, const char* boundary,
                       stl::sys::string& response)
{
    response.clear();
    if (url.empty()) {
        Logger::Error("URLが不正");
        return false;
    }
    if (!mInternet) {
        return false;
    }
    // Three buffers of 4096 bytes are kept off the stack, one set per thread, so that concurrent
    // calls do not overwrite each other. Their contents last until the next call on the same
    // thread.
    static thread_local char host[kUrlPartSize];
    static thread_local char path[kUrlPartSize];
    static thread_local char extra[kUrlPartSize];
    URL_COMPONENTSA parts;
    memset(&parts, 0, sizeof(parts));
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = kUrlPartSize;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = kUrlPartSize;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = kUrlPartSize;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts)) {
        Logger::Error("URL解析に失敗");
        return false;
    }
    // With automatic redirects off, a 3xx answer reaches CheckStatus as it is and fails, so the
    // data is not sent on to another address.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
        // Certificates are checked in full: an upload must not go to a stand-in server.
        flags |= INTERNET_FLAG_SECURE;
    } else if (parts.nScheme != INTERNET_SCHEME_HTTP) {
        Logger::Error("HTTPでもHTTPSでもない");
        return false;
    }
    stl::sys::string object = path;
    object += extra;
    stl::sys::string headers;
    const char* verb = get ? "GET" : "POST";
    if (get) {
        if (size != 0 && data) {
            // Joins the data to a query that may already exist: extra "?a=1" with data "b=2" gives
            // "?a=1&b=2", while an empty extra gives "?b=2".
            object += strchr(extra, '?') ? "&" : "?";
            object.append(static_cast<const char*>(data), size);
        }
    } else {
        char line[512];
        snprintf(line, sizeof(line), "Content-Type: multipart/form-data; boundary=%s\n", boundary ? boundary : "");
        headers = line;
    }
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    // Shared exit for failures from here on. Handles still null are skipped, so it can be called
    // at any stage, and the request is closed before the connection it was opened from. A null
    // warning means the cause was already reported elsewhere.
    auto fail = [&](const char* warning) {
        if (warning) {
            Logger::Warning("%s", warning);
        }
        if (request) {
            InternetCloseHandle(request);
        }
        if (connection) {
            InternetCloseHandle(connection);
        }
        DebugHelp::LogLastError();
        Logger::Warning("HttpRequest Error");
        return false;
    };
    connection = InternetConnectA(mInternet, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) {
        return fail("HTTP接続に失敗");
    }
    request = HttpOpenRequestA(connection, verb, object.c_str(), nullptr, path, nullptr, flags, 0);
    if (!request) {
        return fail("HTTP接続を開くに失敗");
    }
    BOOL sent;
    if (get) {
        sent = HttpSendRequestA(request, nullptr, 0, nullptr, 0);
    } else {
        // The extra byte is the zero that both upload bodies carry after their closing boundary:
        // the string's terminator in one case, an explicitly written byte in the other. Without
        // data the length is 0.
        sent = HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()), data,
                                data ? size + 1 : 0);
    }
    if (!sent) {
        return fail("HTTP要求送信に失敗");
    }
    if (!CheckStatus(request)) {
        return fail(nullptr);
    }
    Logger::Log("HttpStatus OK : HTTP_STATUS_OK");
    BodyRegion region;
    uint32_t total = 0;
    if (!ReadBody(request, url.c_str(), region, &total)) {
        return fail(nullptr);
    }
    // Assigned with an explicit length, so zero bytes inside the reply are kept.
    response.assign(reinterpret_cast<const char*>(region.Base()), total);
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    return true;
}

// Derives the boundary from the MD5 of the path text, not of the file's contents, so the same path
// gives the same boundary each time.
stl::sys::string HttpRequest::MakeBoundary(const char* uploadPath)
{
    MD5_CONTEXT_T context;
    MD5_Reset(&context);
    MD5_Append(&context, uploadPath, strlen(uploadPath));
    uint8_t digest[16];
    MD5_GetDigest(&context, digest);
    stl::sys::string boundary;
    for (uint8_t byte : digest) {
        char hex[4];
        // No zero padding: byte 0x0A adds "a" and 0xC3 adds "c3". The result is therefore 16 to 32
        // characters long, which matters to anything that assumes a fixed width.
        snprintf(hex, sizeof(hex), "%x", byte);
        boundary += hex;
    }
    return boundary;
}

// Returns a pointer into uploadPath, not a copy, so it is valid as long as that string is alive
// and unchanged. A path without separators is returned whole.
const char* HttpRequest::UploadName(const char* uploadPath)
{
    // Whole characters: the trail byte of a double-byte character may be a backslash.
    const char* name = uploadPath;
    for (const char* p = uploadPath; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The two ranges are the lead bytes of CP932. In the pair 0x83 0x5C the second byte equals
        // a backslash, and skipping it keeps the name from being cut in the middle of a character.
        // The p[1] test stops a lone lead byte at the end from carrying the loop past the
        // terminator.
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1]) {
            ++p;
        } else if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

// Posts an optional information text and then the file, as two separate requests. A failed first
// request does not stop the second, but the result is true only if each request made succeeded.
bool HttpRequest::UploadFile(const char* url, const stl::sys::vector<stl::sys::string>& files, const char* information)
{
    if (files.empty() || !url) {
        return false;
    }
    stl::sys::string uploadPath = files[0];
    // Several files go up as one archive named after the first: "a.log" and "b.log" are sent as
    // "a.log.zip". It must be closed before it is opened for reading below.
    if (files.size() > 1) {
        uploadPath += ".zip";
        ZipWriter zip;
        zip.Open(uploadPath.c_str(), "", false);
        for (const stl::sys::string& file : files) {
            zip.AddFile(file.c_str(), "", false);
        }
        zip.Close();
    }
    const stl::sys::string boundary = MakeBoundary(uploadPath.c_str());
    // Points into uploadPath, which must not be modified from here on.
    const char* name = UploadName(uploadPath.c_str());
    bool ok = true;
    stl::sys::string response;

    // The text is sent under the upload's name with ".info" added, for example "a.log.info" beside
    // "a.log", and shares its boundary.
    if (information && *information) {
        stl::sys::string body;
        body += "--" + boundary + "\n";
        body += "Content-Disposition: form-data;";
        body += "name=\"upfile\";filename=\"";
        body += name;
        body += ".info\"\n";
        body += "Content-Type: text/plain\n";
        body += "\n";
        body += information;
        body += "\n--" + boundary + "--";
        if (!Send(url, false, body.c_str(), static_cast<uint32_t>(body.size()), boundary.c_str(), response)) {
            Logger::Log("アップロード失敗[%s.info]", uploadPath.c_str());
            ok = false;
        }
    }

    File::Handle handle = File::OpenRead(uploadPath.c_str(), true);
    if (handle == File::INVALID_HANDLE) {
        DebugHelp::LogLastError();
        Logger::Warning("ファイルが読み込めませんでした。%s", uploadPath.c_str());
        return false;
    }
    uint32_t fileSize = 0;
    void* bytes = File::ReadAllFromHandle(nullptr, handle, 0, &fileSize);
    if (!bytes) {
        DebugHelp::LogLastError();
        Logger::Warning("ファイルが読み込めませんでした。%s", uploadPath.c_str());
        return false;
    }
    char head[1024];
    const int headLength = snprintf(head, sizeof(head),
                                    "--%s\nContent-Disposition: form-data;name=\"upfile\";filename=\"%s\"\n"
                                    "Content-Type: application/octet-stream\n\n",
                                    boundary.c_str(), name);
    char tail[128];
    const int tailLength = snprintf(tail, sizeof(tail), "\n--%s--", boundary.c_str());
    // Excludes the final zero byte, which Send adds to the length itself. With a head of 150
    // bytes, a file of 1000 and a tail of 37, partSize is 1187, while 1188 bytes are allocated and
    // sent.
    const size_t partSize = static_cast<size_t>(headLength) + fileSize + static_cast<size_t>(tailLength);
    // The part and the zero byte sent after it.
    uint8_t* part = static_cast<uint8_t*>(Memory::Allocater::Malloc(partSize + 1, Memory::AREA_TYPE_SYS));
    if (!part) {
        Logger::Log("アップロード失敗[%s]", uploadPath.c_str());
        Memory::Allocater::Free(bytes, Memory::AREA_TYPE_SYS);
        return false;
    }
    memcpy(part, head, static_cast<size_t>(headLength));
    // An empty file is still uploaded, as a part with no content between head and tail.
    if (fileSize) {
        memcpy(part + headLength, bytes, fileSize);
    }
    memcpy(part + headLength + fileSize, tail, static_cast<size_t>(tailLength));
    part[partSize] = 0;
    if (!Send(url, false, part, static_cast<uint32_t>(partSize), boundary.c_str(), response)) {
        Logger::Log("アップロード失敗[%s]", uploadPath.c_str());
        ok = false;
    }
    Memory::Allocater::Free(part, Memory::AREA_TYPE_SYS);
    Memory::Allocater::Free(bytes, Memory::AREA_TYPE_SYS);
    return ok;
}

// Fetches a document and parses it into out. An empty reply fails in GetToMemory and does not
// reach the parser.
bool HttpRequest::GetJson(picojson::value& out, const char* url)
{
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!GetToMemory(url, &bytes, &size)) {
        return false;
    }
    std::string error;
    // The end is given by pointer because the block has no terminating zero. Success is judged by
    // the error text, which picojson leaves empty when parsing succeeds; it is a separate string,
    // so the block can be freed before the check.
    picojson::parse(out, bytes, bytes + size, &error);
    delete[] bytes;
    if (error.empty()) {
        return true;
    }
    Logger::Log("アップデート情報取得失敗 %s", error.c_str());
    return false;
}

}  // namespace IO
}  // namespace QZL
