/*
 * Tests the WinInet-style client against an HTTP server on the loopback address. Route picks the
 * server's answer from the request target, so a test chooses a behaviour such as a redirect, a
 * delay or a hang-up by its URL. Session supplies the client handle and its time-outs, while
 * Status and ReadAll take an answer apart. Requests are opened either directly from a URL or
 * through a connection, request and send sequence, and failures are checked through GetLastError.
 * The certificate test runs openssl as its server instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "debughelp/LastError.h"
#include "fixtures/net/LoopbackHttpServer.h"
#include "net/WinInet.h"
#include "TestEnv.h"

namespace {

using TestNet::LoopbackHttpServer;
using TestNet::Request;
using TestNet::Response;

// A session with short time-outs, closed at the end of the test.
struct Session {
    // Applies one value in milliseconds to connecting, sending and receiving. Tests choose it
    // short to provoke a time-out or long to rule one out.
    explicit Session(DWORD timeout = 2000)
    {
        // The agent name given here is what the server sees in the User-Agent header; the first
        // test checks it.
        handle = InternetOpenA("LoopbackTest", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_SEND_TIMEOUT}) {
            InternetSetOptionA(handle, option, &timeout, sizeof(timeout));
        }
    }
    ~Session() { InternetCloseHandle(handle); }
    HINTERNET handle;
};

// The number flag makes the query write a DWORD in place of text, so the buffer is the integer
// itself.
DWORD Status(HINTERNET request)
{
    DWORD status = 0;
    DWORD length = sizeof(status);
    EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr));
    return status;
}

// Reads until the end of the body. If a read fails, the part received so far is still returned and
// ok is set to false, which lets a test tell a cut-off body from a complete one.
std::string ReadAll(HINTERNET request, bool* ok = nullptr)
{
    std::string body;
    char chunk[4096];
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request, chunk, sizeof(chunk), &read)) {
            if (ok) {
                *ok = false;
            }
            return body;
        }
        // A successful read of zero bytes is the end of the body; a failed read was handled above.
        if (read == 0) {
            break;
        }
        body.append(chunk, read);
    }
    if (ok) {
        *ok = true;
    }
    return body;
}

// Looks the name up as given, and the callers pass lower-case names. A missing header gives an
// empty string.
std::string Header(const Request& r, const char* name)
{
    auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string() : it->second;
}

// Dividing by 1000000 treats the counter as nanoseconds and yields milliseconds; the tests compare
// differences between two readings.
int64_t NowMs()
{
    int64_t now;
    QueryPerformanceCounter(&now);
    return now / 1000000;
}

// Maps a target to the answer for it. A target not listed here gets the default Response.
Response Route(const Request& r)
{
    Response out;
    if (r.target == "/hello") {
        out.body = "hello world";
    } else if (r.target == "/missing") {
        out.status = 404;
        out.reason = "Not Found";
        out.body = "nothing here";
    } else if (r.target == "/moved") {
        out.status = 302;
        out.reason = "Found";
        out.headers.push_back({"Location", "/hello"});
    } else if (r.target == "/big") {
        // 3 MiB and 17 bytes, so the body needs many 4096-byte reads and ends in a partly filled
        // one.
        out.generatedSize = 3 * 1024 * 1024 + 17;
    } else if (r.target == "/slow") {
        // Far longer than the 300 ms time-out of the test that asks for it.
        out.delayMs = 5000;
    } else if (r.target == "/trickle") {
        // Forty bytes at 200 ms apiece would take about 8 s, well over the one-second limit set by
        // the test that reads them.
        out.body = std::string(40, 't');
        out.trickleMs = 200;
    } else if (r.target == "/hangup") {
        out.hangUp = true;
    } else if (r.target == "/echo") {
        // Sends back the method, the content type and the body, separated by spaces, so a test can
        // see what arrived.
        out.body = r.method + " " + Header(r, "content-type") + " " + r.body;
    }
    return out;
}

TEST(WinInet, GetAnswersStatusTextAndBody)
{
    LoopbackHttpServer server(Route);
    Session session;
    HINTERNET request = InternetOpenUrlA(session.handle, server.Url("/hello").c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD, 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(Status(request), 200u);
    char text[64];
    // The length goes in as the size of the buffer and comes back as the length of the text, here
    // 2 for OK without its terminator.
    DWORD length = sizeof(text);
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, text, &length, nullptr));
    EXPECT_STREQ(text, "OK");
    EXPECT_EQ(length, 2u);
    // A buffer that is too small says how much is needed.
    char small[2];
    DWORD smallLength = sizeof(small);
    EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, small, &smallLength, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // On failure the length is the size needed, terminator included: 3 for OK, against 2 on
    // success.
    EXPECT_EQ(smallLength, 3u);
    EXPECT_EQ(ReadAll(request), "hello world");
    InternetCloseHandle(request);
    // The status, text and body queries must all be served by a single request.
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(Header(server.Requests()[0], "user-agent"), "LoopbackTest");

    // Not found is an answer, not a failure of the transfer.
    request = InternetOpenUrlA(session.handle, server.Url("/missing").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(Status(request), 404u);
    length = sizeof(text);
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, text, &length, nullptr));
    EXPECT_STREQ(text, "Not Found");
    InternetCloseHandle(request);
}

TEST(WinInet, BigBodiesStreamInPieces)
{
    LoopbackHttpServer server(Route);
    Session session;
    HINTERNET request = InternetOpenUrlA(session.handle, server.Url("/big").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);
    bool ok = false;
    std::string body = ReadAll(request, &ok);
    // The flag matters beside the size check, because ReadAll also returns what it has after a
    // failed read.
    EXPECT_TRUE(ok);
    EXPECT_EQ(body.size(), 3u * 1024 * 1024 + 17);
    // The server fills generated bodies with x, so another character would mean that data was
    // damaged on the way.
    EXPECT_EQ(body.find_first_not_of('x'), std::string::npos);
    InternetCloseHandle(request);
}

TEST(WinInet, RedirectsAreFollowedUnlessTheRequestSaysNot)
{
    LoopbackHttpServer server(Route);
    Session session;
    HINTERNET request = InternetOpenUrlA(session.handle, server.Url("/moved").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);
    // The status is that of the final answer from /hello; the 302 in between is not shown to the
    // caller.
    EXPECT_EQ(Status(request), 200u);
    EXPECT_EQ(ReadAll(request), "hello world");
    InternetCloseHandle(request);

    HINTERNET connection = InternetConnectA(session.handle, "127.0.0.1", static_cast<INTERNET_PORT>(server.Port()),
                                            nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(connection, nullptr);
    // The same target with automatic redirects turned off hands the 302 itself to the caller.
    request = HttpOpenRequestA(connection, "GET", "/moved", nullptr, nullptr, nullptr, INTERNET_FLAG_NO_AUTO_REDIRECT,
                               0);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Status(request), 302u);
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
}

TEST(WinInet, PostSendsHeadersAndBodyBytes)
{
    LoopbackHttpServer server(Route);
    Session session;
    HINTERNET connection = InternetConnectA(session.handle, "127.0.0.1", static_cast<INTERNET_PORT>(server.Port()),
                                            nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "POST", "/echo", nullptr, "/ref", nullptr, INTERNET_FLAG_RELOAD, 0);
    ASSERT_NE(request, nullptr);
    // The header line ends in a bare line feed and is sent without the array's terminator. The
    // echoed content type must come back without the line ending.
    const char headers[] = "Content-Type: multipart/form-data; boundary=abc\n";
    const char body[] = "a\0b";
    // The array holds a, a zero byte, b and the literal's terminator. Sending 4 bytes puts two
    // zeros in the body, so the length has to be used and not the end of a string.
    ASSERT_TRUE(HttpSendRequestA(request, headers, sizeof(headers) - 1, body, 4));
    EXPECT_EQ(Status(request), 200u);
    std::string expected = "POST multipart/form-data; boundary=abc ";
    // Appending with an explicit length keeps the zero bytes that a plain string append would stop
    // at.
    expected.append(body, 4);
    EXPECT_EQ(ReadAll(request), expected);
    // A request is sent once.
    EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    Request seen = server.Requests().at(0);
    // The referrer passed when the request was opened must arrive as a header.
    EXPECT_EQ(Header(seen, "referer"), "/ref");
    // Without an Expect header the server is not asked for an interim answer before the body.
    EXPECT_EQ(seen.headers.count("expect"), 0u);
}

TEST(WinInet, FailuresLeaveTheirErrorCodes)
{
    LoopbackHttpServer server(Route);
    Session session(300);
    const int64_t started = NowMs();
    EXPECT_EQ(InternetOpenUrlA(session.handle, server.Url("/slow").c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // The server waits 5000 ms before answering, so returning in under 4000 ms shows that the
    // client's own 300 ms time-out ended the call.
    EXPECT_LT(NowMs() - started, 4000);

    EXPECT_EQ(InternetOpenUrlA(session.handle, server.Url("/hangup").c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_RESET));

    // A port nobody listens on.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    EXPECT_EQ(InternetOpenUrlA(session.handle, closed.c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));

    // The scheme is refused when opening, although the address splitter tested further down does
    // understand ftp.
    EXPECT_EQ(InternetOpenUrlA(session.handle, "ftp://127.0.0.1/file", nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME));

    char text[256];
    // The system message lookup covers the internet error codes as well as ordinary numbers such
    // as 2.
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INTERNET_TIMEOUT, 0, text, sizeof(text),
                             nullptr),
              0u);
    EXPECT_STREQ(text, "The operation timed out");
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, text, sizeof(text), nullptr), 0u);
    EXPECT_STREQ(text, "No such file or directory");
}

// A server that trickles its answer, a byte now and then, never leaves the connection idle for
// long: the request's own limit ends it all the same.
TEST(WinInet, ARequestThatTricklesEndsAtItsLimit)
{
    LoopbackHttpServer server(Route);
    // The idle time-outs are 30 s, so they cannot be what ends this request.
    Session session(30000);
    DWORD limit = 1000;
    // Set on the session before the request is opened, so that the request starts out with the
    // limit.
    ASSERT_TRUE(InternetSetOptionA(session.handle, INET_OPTION_TRANSFER_LIMIT, &limit, sizeof(limit)));
    HINTERNET request = InternetOpenUrlA(session.handle, server.Url("/trickle").c_str(), nullptr, 0, 0, 0);
    // (A machine slow enough to spend the limit before the answer's head ends it there.)
    if (request) {
        // Starts as true, so the check below passes only if ReadAll really reports a failed read.
        bool whole = true;
        const std::string body = ReadAll(request, &whole);
        EXPECT_FALSE(whole) << body;
        EXPECT_LT(body.size(), 40u);
        InternetCloseHandle(request);
    }
    // Holds whether the open or a later read ran into the limit. In the second case the handle has
    // been closed in between, and that must leave the error code alone.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

TEST(WinInet, CrackUrlSplitsTheAddress)
{
    struct Case {
        const char* url;
        INTERNET_SCHEME scheme;
        const char* host;
        int port;
        const char* path;
        const char* extra;
    };
    // The cases cover default ports (80 for http, 21 for ftp), a scheme in capitals, a user and
    // password that must not end up in the host, and an address without a path.
    const Case cases[] = {
        {"http://example.org/a/b.php?x=1#f", INTERNET_SCHEME_HTTP, "example.org", 80, "/a/b.php", "?x=1#f"},
        {"HTTPS://user:pw@host.test:8443/", INTERNET_SCHEME_HTTPS, "host.test", 8443, "/", ""},
        {"http://127.0.0.1:81", INTERNET_SCHEME_HTTP, "127.0.0.1", 81, "", ""},
        {"ftp://files.test/pub", INTERNET_SCHEME_FTP, "files.test", 21, "/pub", ""},
    };
    for (const Case& c : cases) {
        // The caller provides the buffers and passes their sizes in the length fields; the parts
        // are copied out as terminated strings.
        char host[64], path[64], extra[64];
        URL_COMPONENTSA parts = {};
        parts.dwStructSize = sizeof(parts);
        parts.lpszHostName = host;
        parts.dwHostNameLength = sizeof(host);
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = sizeof(path);
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = sizeof(extra);
        ASSERT_TRUE(InternetCrackUrlA(c.url, 0, 0, &parts)) << c.url;
        EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_EQ(parts.nPort, c.port) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
        EXPECT_STREQ(extra, c.extra) << c.url;
    }
    // Without the extra part asked, it stays with the path.
    char path[64];
    URL_COMPONENTSA parts = {};
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof(path);
    // No extra buffer is given here, so the query is returned joined to the path.
    ASSERT_TRUE(InternetCrackUrlA("http://h/p?q", 0, 0, &parts));
    EXPECT_STREQ(path, "/p?q");

    // In turn: no scheme at all, an empty host, a port above 65535 and a port that is not a
    // number.
    for (const char* bad : {"no scheme", "http://", "http://h:99999/", "http://h:x/"}) {
        URL_COMPONENTSA p = {};
        EXPECT_FALSE(InternetCrackUrlA(bad, 0, 0, &p)) << bad;
    }
}

// A TLS server with a self-signed certificate: the client must refuse it.
TEST(WinInet, UnverifiedCertificatesAreRefused)
{
    // Asks the shell whether openssl can be found, since the test needs it both to make the
    // certificate and to act as the server.
    if (system("command -v openssl > /dev/null 2>&1") != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("openssl is not installed");
    }
    char folder[] = "/tmp/inet-tls-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + dir +
                       "/key.pem' -out '" + dir + "/cert.pem' > /dev/null 2>&1";
    ASSERT_EQ(system(make.c_str()), 0);
    // Finds a free port as in the failure test; the number is then passed to the openssl server.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    const int port = ntohs(address.sin_port);
    pid_t child = fork();
    if (child == 0) {
        std::string accept = std::to_string(port);
        std::string cert = dir + "/cert.pem";
        std::string key = dir + "/key.pem";
        // Sends the server's output to /dev/null so that it does not mix with the test's own.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key", key.c_str(),
               "-www", static_cast<char*>(nullptr));
        // Reached if openssl could not be started. Leaving with _exit keeps the child from running
        // the rest of the test as a second copy.
        _exit(127);
    }
    ASSERT_GT(child, 0);
    Session session;
    HINTERNET request = nullptr;
    DWORD error = 0;
    // Give the server a moment to listen; a refused connection means it is not up yet.
    for (int attempt = 0; attempt < 50; ++attempt) {
        request = InternetOpenUrlA(session.handle, ("https://127.0.0.1:" + std::to_string(port) + "/").c_str(),
                                   nullptr, 0, 0, 0);
        // Read straight after the call, before the clean-up calls below can replace it.
        error = GetLastError();
        // A refused connection is the one failure worth another try. Fifty tries 100 ms apart
        // allow the server about five seconds to start; another outcome is the answer under test.
        if (request || error != ERROR_INTERNET_CANNOT_CONNECT) {
            break;
        }
        usleep(100 * 1000);
    }
    // The server is stopped and the folder removed before the results are checked.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    EXPECT_EQ(request, nullptr);
    // Two codes count as a refusal: the signer is not accepted, or the secure channel could not be
    // set up.
    EXPECT_TRUE(error == ERROR_INTERNET_INVALID_CA || error == ERROR_INTERNET_SECURITY_CHANNEL_ERROR) << error;
    if (request) {
        InternetCloseHandle(request);
    }
}

}  // namespace
