// The engine's small HTTP client: fetch a document into memory, save a download, run a
// downloaded program or open an address, and post files as multipart form data. Every call
// is synchronous and bounded by 2-second network time-outs, and each request as a whole by
// TRANSFER_LIMIT_MS, however slowly its bytes come. Callers pass whole addresses (http or https;
// certificates are verified).
#pragma once

#include <picojson.h>

#include <cstdint>
#include <string>

#include "Core/QZLMemory.h"
#include "net/WinInet.h"

namespace QZL {
namespace IO {

class HttpRequest {
public:
    // Largest body a request takes (bigger ones are a fatal error and yield nothing).
    static constexpr uint32_t BODY_CAPACITY = 64u * 1024u * 1024u;
    // Time-out of every network step, in milliseconds.
    static constexpr DWORD TIMEOUT_MS = 2000;
    // Longest time of one request, from its start to the last byte of its body, in milliseconds:
    // a server that sends a byte now and then cannot hold the caller for longer.
    static constexpr DWORD TRANSFER_LIMIT_MS = 5 * 60 * 1000;

    // agent: the user-agent text, and the name of the download folder in the user's
    // application-data folder (every caller passes "").
    explicit HttpRequest(const char* agent);
    ~HttpRequest();

    // GET of a whole document. On success bytes receives a new block of the global
    // allocation (the caller deletes it with delete[]) and size its length; an empty
    // document answers false and no block.
    bool GetToMemory(const char* url, uint8_t** bytes, uint32_t* size);
    // GET, then save the bytes in the temporary folder (temporary: the user's own) or the
    // download folder, as a new file of the user's alone (0600) named after the address's last
    // part (a file or link of that name is replaced, never written through). A last part that
    // is no plain name of that folder (empty, "." or "..", with '\\' or a byte outside printable
    // ASCII, over 255 bytes) is refused with a warning before anything is fetched. The bytes
    // stay with the caller. False when the document could not be had or the file could not be
    // written.
    bool Download(const char* url, uint8_t** bytes, uint32_t* size, bool temporary);
    // Downloads a program (an ELF executable), saves it as Download does, runnable by the user
    // alone (0700), and runs it with the parameters; anything else is a fatal error and is
    // neither saved nor run.
    bool DownloadAndExecute(const char* url, const char* parameters, bool temporary);
    // Opens a document or address with the shell (a document is opened, never run); a failure
    // is a fatal error.
    bool ExecuteFile(const char* file, const char* parameters);
    // One GET (data appended to the address as its query when size is not 0) or one
    // multipart POST of data (size bytes and the zero byte after them). response receives
    // the body of a 200 answer.
    bool Send(const stl::sys::string& url, bool get, const void* data, uint32_t size, const char* boundary,
              stl::sys::string& response);
    // Posts the first file (several files: packed first into "<first>.zip") as the form
    // field "upfile", after a text part "<name>.info" with the information text when that is
    // not empty. False when a file could not be read or a part could not be sent.
    bool UploadFile(const char* url, const stl::sys::vector<stl::sys::string>& files, const char* information);
    // GET and parse as one JSON document.
    bool GetJson(picojson::value& out, const char* url);

    // The multipart boundary of an upload path: its MD5 digest, each byte as "%x".
    static stl::sys::string MakeBoundary(const char* uploadPath);
    // The name an upload path is posted under: the part after its last separator.
    static const char* UploadName(const char* uploadPath);

private:
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Opens the folder a download is saved in, checked as a folder of the user's; `path` gets its
    // path ending with '/'. -1, with a warning, when there is none.
    int OpenDownloadFolder(bool temporary, stl::sys::string* path) const;
    // Saves a download as `name` (see Download) in the open folder with permissions `mode`; `path`
    // gets its file.
    bool Save(int folder, const stl::sys::string& folderPath, const std::string& name, const uint8_t* bytes,
              uint32_t size, unsigned mode, stl::sys::string* path) const;

    HINTERNET mInternet;
    stl::sys::string mAgent;
};

}  // namespace IO
}  // namespace QZL
