/*
 * Drives HttpRequest against a small HTTP server on the loopback address, whose answers Route
 * picks by the request's target. The fixture swaps two process-wide hooks: program starts and page
 * opens are recorded in s_shellCall instead of being carried out, and a failed assertion goes on,
 * so that the call under test can return its failure. Every test starts its own server, whose list
 * of requests shows the exact bytes uploaded, or that a refused call sent none. The download tests
 * look at the saved file's contents, mode and place, and at what became of links and files planted
 * around it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "IO/QZLHttpRequest.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "Utility/QZLMD5.h"
#include "fixtures/net/LoopbackHttpServer.h"
#include "net/WinShell.h"

namespace {

using TestNet::LoopbackHttpServer;
using TestNet::Request;
using TestNet::Response;

bool ContinueAfterAssert(const char*, const char*, unsigned)
{
    return true;
}

// The last shell call as "verb|file|parameters", for example "open|/page.html|". Empty means that
// no call came since it was cleared, which is how tests show that nothing was run.
std::string s_shellCall;
// Result handed back by RecordShell. The tests use 42 for success and 2 for a failed start; as
// with ShellExecute, values above 32 mean success.
int s_shellAnswer = 42;
int RecordShell(const char* verb, const char* file, const char* parameters)
{
    // The texts are joined as C strings, so none of the three may be null here.
    s_shellCall = std::string(verb) + "|" + file + "|" + parameters;
    return s_shellAnswer;
}

// A folder the server moves away while it answers, putting a link to s_swapTo in its place.
std::string s_swapFolder;
std::string s_swapTo;

// Anything not listed gets a 404. A target that only has to start with a given text is tested by
// rfind with position 0, which can match nowhere else: "/query?a=1" passes, "/x/query" does not.
Response Route(const Request& r)
{
    Response out;
    if (r.target.rfind("/swap/", 0) == 0) {
        // Runs while the client waits for its answer, that is after its request and before the
        // body arrives. If either step fails, the 500 fails the download, so the test cannot pass
        // without the swap having taken place.
        if (rename(s_swapFolder.c_str(), (s_swapFolder + "-moved").c_str()) != 0 ||
            symlink(s_swapTo.c_str(), s_swapFolder.c_str()) != 0) {
            out.status = 500;
        }
        out.body = "document";
    } else if (r.target == "/doc.txt") {
        out.body = "document";
    } else if (r.target == "/denied") {
        out.status = 401;
        out.reason = "Unauthorized";
    } else if (r.target == "/missing") {
        out.status = 404;
        out.reason = "Not Found";
    } else if (r.target == "/empty") {
        out.body = "";
    } else if (r.target == "/huge") {
        out.generatedSize = QZL::IO::HttpRequest::BODY_CAPACITY + 1;
    } else if (r.target == "/update.json") {
        out.body = "{\"UpdateInfo\":[{\"Version\":\"112\"}]}";
    } else if (r.target == "/broken.json") {
        // Cut off inside the array: the transfer succeeds and only the parsing fails.
        out.body = "{\"UpdateInfo\":[";
    } else if (r.target == "/patch.bin") {
        // A page under a program-like name with a status of success, so only a look at the
        // contents can turn it down.
        out.body = "<html>no patch here</html>";
    } else if (r.target == "/tool" || r.target.rfind("/names/", 0) == 0) {
        // The bytes of a real program, which pass the check for something runnable. The hook in
        // the fixture keeps it from being started.
        out.body = TestFiles::ReadText("/bin/true");
    } else if (r.target.rfind("/upload", 0) == 0 || r.target.rfind("/query", 0) == 0) {
        out.body = "thanks";
    } else if (r.target == "/refuse") {
        out.status = 500;
        out.reason = "Internal Server Error";
    } else {
        out.status = 404;
        out.reason = "Not Found";
    }
    return out;
}

class HttpRequestTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        mTmp = std::make_unique<TestEnv::ScopedTmpDir>("http-test");
        mDir = mTmp->Path();
        ASSERT_FALSE(mDir.empty());
        QZL::SetAssertHook(ContinueAfterAssert);
        Win_SetShellExecuteHook(RecordShell);
        s_shellCall.clear();
        s_shellAnswer = 42;
    }
    void TearDown() override
    {
        Win_SetShellExecuteHook(nullptr);
        QZL::SetAssertHook(nullptr);
        mTmp.reset();
    }

    std::unique_ptr<TestEnv::ScopedTmpDir> mTmp;
    std::string mDir;
};

TEST_F(HttpRequestTest, GetToMemoryTakesOnlyWholeNonEmptyDocuments)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    size_t mark = TestLog::Mark();
    ASSERT_TRUE(http.GetToMemory(server.Url("/doc.txt").c_str(), &bytes, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "document");
    // GetToMemory hands the array over to the caller, who frees it with delete[].
    delete[] bytes;
    EXPECT_NE(TestLog::Since(mark).find("HttpStatus OK : HTTP_STATUS_OK"), std::string::npos);

    struct Case {
        const char* path;
        const char* logged;
    };
    // The last case answers with success and no body. It is logged as OK and still returns false,
    // as an empty document is not handed out, so the two error lines below are asked only of the
    // others.
    const Case failures[] = {
        {"/denied", "HttpStatus Error : HTTP ACCESS DENIED"},
        {"/missing", "HttpStatus Error : (404)[Not Found]"},
        {"/empty", "HttpStatus OK : HTTP_STATUS_OK"},
    };
    for (const Case& c : failures) {
        // Reset for every case: the first call's array is freed by now, and the checks below need
        // to see that a failure leaves null and 0.
        bytes = nullptr;
        size = 0;
        mark = TestLog::Mark();
        EXPECT_FALSE(http.GetToMemory(server.Url(c.path).c_str(), &bytes, &size)) << c.path;
        EXPECT_EQ(bytes, nullptr) << c.path;
        EXPECT_EQ(size, 0u) << c.path;
        std::string log = TestLog::Since(mark);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (std::string(c.path) != "/empty") {
            EXPECT_NE(log.find("LastError : (0x"), std::string::npos) << log;
            EXPECT_NE(log.find("HttpRequest Error"), std::string::npos) << log;
        }
    }

    // A server that is not there.
    mark = TestLog::Mark();
    EXPECT_FALSE(http.GetToMemory("http://127.0.0.1:1/x", &bytes, &size));
    EXPECT_NE(TestLog::Since(mark).find("URLオープンエラー [http://127.0.0.1:1/x]"), std::string::npos);
}

TEST_F(HttpRequestTest, BodyOverTheCapIsAnErrorAndYieldsNothing)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    size_t mark = TestLog::Mark();
    const std::string url = server.Url("/huge");
    EXPECT_FALSE(http.GetToMemory(url.c_str(), &bytes, &size));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(TestLog::Since(mark).find("ダウンロードサイズオーバー [" + url + "] size "), std::string::npos);
}

TEST_F(HttpRequestTest, JsonDocuments)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    picojson::value value;
    ASSERT_TRUE(http.GetJson(value, server.Url("/update.json").c_str()));
    ASSERT_TRUE(value.is<picojson::object>());
    EXPECT_EQ(value.get("UpdateInfo").get(0).get("Version").to_str(), "112");
    size_t mark = TestLog::Mark();
    EXPECT_FALSE(http.GetJson(value, server.Url("/broken.json").c_str()));
    EXPECT_NE(TestLog::Since(mark).find("アップデート情報取得失敗 "), std::string::npos);
    EXPECT_FALSE(http.GetJson(value, server.Url("/missing").c_str()));
}

// Works out the multipart boundary apart from the code under test: the MD5 of the path, byte by
// byte in hex. "%x" writes no leading zero, so 0x0a gives "a" and 0xff "ff", and the 16 bytes make
// 16 to 32 characters.
std::string Boundary(const std::string& path)
{
    MD5_CONTEXT_T context;
    MD5_Reset(&context);
    MD5_Append(&context, path.data(), path.size());
    uint8_t digest[16];
    MD5_GetDigest(&context, digest);
    std::string out;
    for (uint8_t b : digest) {
        char hex[4];
        snprintf(hex, sizeof(hex), "%x", b);
        out += hex;
    }
    return out;
}

TEST_F(HttpRequestTest, UploadPostsTheInformationThenTheFile)
{
    LoopbackHttpServer server(Route);
    const std::string path = mDir + "/20240102_030405_LumivaleRe.zip";
    {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite("PK\x03\x04zz", 1, 6, f);
        fclose(f);
    }
    QZL::IO::HttpRequest http("");
    stl::sys::vector<stl::sys::string> files;
    files.push_back(path.c_str());
    // The text is not empty, so two requests go out, first the text under the file's name with
    // ".info" added, then the file.
    ASSERT_TRUE(http.UploadFile(server.Url("/upload").c_str(), files, "止まった\r\nwhen jumping"));

    const std::string boundary = Boundary(path);
    EXPECT_EQ(boundary, QZL::IO::HttpRequest::MakeBoundary(path.c_str()).c_str());
    EXPECT_GE(boundary.size(), 16u);
    EXPECT_LE(boundary.size(), 32u);
    std::vector<Request> seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const Request& r : seen) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/upload");
        EXPECT_EQ(r.headers.at("content-type"), "multipart/form-data; boundary=" + boundary);
    }
    // The part's own lines end in a bare line feed, while the carriage return and line feed inside
    // the user's text are sent as they stand.
    std::string info = "--" + boundary +
                       "\nContent-Disposition: form-data;name=\"upfile\";filename=\"20240102_030405_LumivaleRe.zip.info\"\n"
                       "Content-Type: text/plain\n\n止まった\r\nwhen jumping\n--" +
                       boundary + "--";
    // The body ends with a zero byte, which is sent as well. It is added as a character because
    // appending it as a C string would add nothing.
    info += '\0';
    EXPECT_EQ(seen[0].body, info);
    std::string file = "--" + boundary +
                       "\nContent-Disposition: form-data;name=\"upfile\";filename=\"20240102_030405_LumivaleRe.zip\"\n"
                       "Content-Type: application/octet-stream\n\nPK\x03\x04zz\n--" +
                       boundary + "--";
    file += '\0';
    EXPECT_EQ(seen[1].body, file);
}

TEST_F(HttpRequestTest, UploadOfSeveralFilesSendsTheirArchive)
{
    LoopbackHttpServer server(Route);
    const std::string first = mDir + "/first.log";
    const std::string second = mDir + "/second.png";
    for (const std::string& p : {first, second}) {
        FILE* f = fopen(p.c_str(), "wb");
        fputs(p.c_str(), f);
        fclose(f);
    }
    QZL::IO::HttpRequest http("");
    stl::sys::vector<stl::sys::string> files;
    files.push_back(first.c_str());
    files.push_back(second.c_str());
    ASSERT_TRUE(http.UploadFile(server.Url("/upload").c_str(), files, ""));
    std::vector<Request> seen = server.Requests();
    // No information text: only the file part.
    ASSERT_EQ(seen.size(), 1u);
    // The archive is named after the first file, with ".zip" added, and its path, not that of a
    // source, gives the boundary.
    EXPECT_NE(seen[0].body.find("filename=\"first.log.zip\"\n"), std::string::npos);
    EXPECT_NE(seen[0].headers.at("content-type").find(Boundary(first + ".zip")), std::string::npos);
    // The sources stay; the archive holds both.
    EXPECT_TRUE(Win_FileExists(first.c_str()));
    unzFile zip = unzOpen64((first + ".zip").c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(unzLocateFile(zip, "first.log", 1), UNZ_OK);
    EXPECT_EQ(unzLocateFile(zip, "second.png", 1), UNZ_OK);
    unzClose(zip);
}

TEST_F(HttpRequestTest, FailedUploadsReportFailure)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    const std::string path = mDir + "/crash.zip";
    {
        FILE* f = fopen(path.c_str(), "wb");
        fputs("zip", f);
        fclose(f);
    }
    stl::sys::vector<stl::sys::string> files;
    files.push_back(path.c_str());
    size_t mark = TestLog::Mark();
    // The server refuses both requests. Both failures are expected in the log, so the file is
    // still sent after its information was turned down.
    EXPECT_FALSE(http.UploadFile(server.Url("/refuse").c_str(), files, "comment"));
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("アップロード失敗[" + path + ".info]"), std::string::npos) << log;
    EXPECT_NE(log.find("アップロード失敗[" + path + "]"), std::string::npos) << log;
    EXPECT_NE(log.find("HttpStatus Error : (500)[Internal Server Error]"), std::string::npos) << log;

    files[0] = (mDir + "/gone.zip").c_str();
    mark = TestLog::Mark();
    EXPECT_FALSE(http.UploadFile(server.Url("/upload").c_str(), files, ""));
    EXPECT_NE(TestLog::Since(mark).find("ファイルが読み込めませんでした。" + mDir + "/gone.zip"), std::string::npos);
}

TEST_F(HttpRequestTest, AnUploadWithoutRoomForItsPartFailsBeforeSending)
{
    // A file of more than half the system area is read, and its part (head, file, tail) finds
    // no room beside it (the failure answered to go on by the fixture).
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    const std::string path = mDir + "/big.dmp";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 72 << 20 is 75,497,472 bytes. Stretching an empty file takes next to no disk space. Read in,
    // it leaves less than the same amount free in the system area, so a part with the file inside
    // cannot fit.
    ASSERT_EQ(ftruncate(fileno(f), 72 << 20), 0);
    fclose(f);
    stl::sys::vector<stl::sys::string> files;
    files.push_back(path.c_str());
    const size_t mark = TestLog::Mark();
    EXPECT_FALSE(http.UploadFile(server.Url("/upload").c_str(), files, ""));
    EXPECT_NE(TestLog::Since(mark).find("アップロード失敗[" + path + "]"), std::string::npos);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpRequestTest, SendRefusesBadAddressesBeforeConnecting)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    stl::sys::string response;
    struct Case {
        std::string url;
        const char* logged;
    };
    // The ftp address names the port of the running server, so that a wrong attempt to send there
    // would show in its request count.
    const Case cases[] = {
        {"", "URLが不正"},
        {"ftp://127.0.0.1:" + std::to_string(server.Port()) + "/upload", "HTTPでもHTTPSでもない"},
        {"not an address", "URL解析に失敗"},
    };
    for (const Case& c : cases) {
        size_t mark = TestLog::Mark();
        EXPECT_FALSE(http.Send(c.url.c_str(), true, nullptr, 0, "", response)) << c.url;
        EXPECT_NE(TestLog::Since(mark).find(c.logged), std::string::npos) << c.url;
    }
    EXPECT_EQ(server.RequestCount(), 0u);

    // A GET with data asks it as the query.
    ASSERT_TRUE(http.Send(server.Url("/query").c_str(), true, "a=1&b=2", 7, "", response));
    EXPECT_EQ(response, "thanks");
    EXPECT_EQ(server.Requests().at(0).target, "/query?a=1&b=2");
}

TEST_F(HttpRequestTest, DownloadsAreSavedAndOnlyProgramsRun)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    size_t mark = TestLog::Mark();
    // The last argument chooses the place: true for the temporary folder, false for the folder
    // under the user's data named in the constructor. The bytes are handed out besides being
    // saved, and are freed by the caller.
    ASSERT_TRUE(http.Download(server.Url("/doc.txt").c_str(), &bytes, &size, true));
    delete[] bytes;
    const std::string temp = Win_GetTempFolder();
    EXPECT_EQ(TestFiles::ReadText(temp + "/doc.txt"), "document");
    struct stat st;
    ASSERT_EQ(stat((temp + "/doc.txt").c_str(), &st), 0);
    // Readable and writable by the user alone, and not runnable; the mode 0700 checked further
    // down comes with DownloadAndExecute.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(TestLog::Since(mark).find("ダウンロード完了[" + temp + "/doc.txt] size 0.0 kb"), std::string::npos);

    // The user-folder download lands in the agent's folder.
    QZL::IO::HttpRequest agent("AgentFolder");
    bytes = nullptr;
    ASSERT_TRUE(agent.Download(server.Url("/doc.txt").c_str(), &bytes, &size, false));
    delete[] bytes;
    std::string appData;
    ASSERT_TRUE(Win_GetAppDataFolder(appData));
    EXPECT_EQ(TestFiles::ReadText(appData + "/AgentFolder/doc.txt"), "document");

    mark = TestLog::Mark();
    EXPECT_FALSE(http.DownloadAndExecute(server.Url("/patch.bin").c_str(), "/f", true));
    EXPECT_NE(TestLog::Since(mark).find("実行ファイルじゃないファイルがDLされてしまいました。"), std::string::npos);
    EXPECT_EQ(s_shellCall, "");
    EXPECT_FALSE(TestFiles::Exists(temp + "/patch.bin")) << "what is not run is not saved either";

    // Runnable whatever the umask.
    const mode_t umaskBefore = umask(0177);
    const bool ran = http.DownloadAndExecute(server.Url("/tool").c_str(), "\"/a/games\" /f", true);
    // Put back before the result is checked, since a failed ASSERT_TRUE returns at once and would
    // leave the odd umask to later tests.
    umask(umaskBefore);
    ASSERT_TRUE(ran);
    EXPECT_EQ(s_shellCall, "run|" + temp + "/tool|\"/a/games\" /f");
    ASSERT_EQ(stat((temp + "/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A page is opened, never run.
    EXPECT_TRUE(http.ExecuteFile("http://lumivale-re.example/news.html", nullptr));
    // The null parameters arrive at the hook as an empty text.
    EXPECT_EQ(s_shellCall, "open|http://lumivale-re.example/news.html|");

    s_shellAnswer = 2;
    mark = TestLog::Mark();
    EXPECT_FALSE(http.ExecuteFile("/no/such/page.html", nullptr));
    EXPECT_NE(TestLog::Since(mark).find("ダウンロードファイル実行エラー [/no/such/page.html]"), std::string::npos);
}

// A link and a file planted under the program's name, in the shared TMPDIR and in the user's
// own temporary folder: the download writes through no link, leaves the shared folder alone and
// runs only the file it made.
TEST_F(HttpRequestTest, DownloadsWriteThroughNoPlantedLinkAndRunNoPlantedFile)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    const std::string temp = Win_GetTempFolder();
    ASSERT_FALSE(temp.empty());
    const std::string victim = mDir + "/victim";
    struct Case {
        const char* what;
        std::string folder;
        bool link;
    };
    const Case cases[] = {
        {"a link in the shared folder", mDir, true},
        {"a file in the shared folder", mDir, false},
        {"a link in the user's own folder", temp, true},
        {"a file in the user's own folder", temp, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TestFiles::WriteText(victim, "kept"));
        const std::string planted = c.folder + "/tool";
        // What an earlier round left under this name has to go, or symlink fails because the name
        // exists. On a link, unlink removes the link and leaves the victim.
        unlink(planted.c_str());
        if (c.link) {
            ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0) << c.what;
        } else {
            ASSERT_TRUE(TestFiles::WriteText(planted, "#!/bin/sh\necho planted\n"));
            // Made runnable for everybody, so its mode would not stop it from being run.
            chmod(planted.c_str(), 0777);
        }
        // Held open, the planted file keeps its inode whatever becomes of its name.
        const int held = c.link ? -1 : open(planted.c_str(), O_RDONLY);
        ASSERT_TRUE(c.link || held >= 0);

        s_shellCall.clear();
        ASSERT_TRUE(http.DownloadAndExecute(server.Url("/tool").c_str(), "/f", true)) << c.what;
        EXPECT_EQ(s_shellCall, "run|" + temp + "/tool|/f") << c.what;
        // The cut keeps a whole program out of the failure message. Anything longer than "kept"
        // still compares as different.
        EXPECT_EQ(TestFiles::ReadText(victim).substr(0, 16), "kept") << c.what;
        struct stat run;
        ASSERT_EQ(lstat((temp + "/tool").c_str(), &run), 0);
        EXPECT_TRUE(S_ISREG(run.st_mode)) << c.what;
        EXPECT_EQ(run.st_mode & 0777, 0700u) << c.what;
        EXPECT_EQ(TestFiles::ReadText(temp + "/tool"), TestFiles::ReadText("/bin/true")) << c.what;
        struct stat heldFile = {};
        if (held >= 0) {
            char words[64] = "";
            EXPECT_GT(pread(held, words, sizeof(words) - 1, 0), 0);
            EXPECT_STREQ(words, "#!/bin/sh\necho planted\n") << c.what << ": the planted file was written";
            ASSERT_EQ(fstat(held, &heldFile), 0);
            close(held);
            // While the planted file was held open its inode number could not be given to a new
            // file, so equal numbers would mean that the planted file was reused.
            EXPECT_NE(run.st_ino, heldFile.st_ino) << c.what << ": the planted file is the one run";
        }
        if (c.folder == mDir) {
            // The shared folder is left as it was.
            struct stat after;
            ASSERT_EQ(lstat(planted.c_str(), &after), 0) << c.what;
            if (c.link) {
                char target[4096] = "";
                EXPECT_TRUE(S_ISLNK(after.st_mode)) << c.what;
                EXPECT_GT(readlink(planted.c_str(), target, sizeof(target) - 1), 0);
                EXPECT_EQ(target, victim) << c.what;
            } else {
                // The same inode shows that the planted file was neither replaced nor moved away.
                EXPECT_EQ(after.st_ino, heldFile.st_ino) << c.what;
            }
        }
    }
}

// The address's last part names the download only when it is a plain name of the download
// folder: with '\\' (a separator to the program's paths), "." or "..", empty or over 255 bytes it
// is refused, and nothing is written or run, in that folder or outside it.
TEST_F(HttpRequestTest, ADownloadIsNamedOnlyInsideItsFolder)
{
    LoopbackHttpServer server(Route);
    QZL::IO::HttpRequest http("");
    const std::string temp = Win_GetTempFolder();
    ASSERT_FALSE(temp.empty());
    // Two folders above the temporary folder: where "..\\..\\" would lead.
    const std::string escaped = "escaped-" + std::to_string(getpid());
    const std::string above = mDir.substr(0, mDir.rfind('/'));
    struct Case {
        std::string name;
        bool taken;
    };
    const Case cases[] = {
        {"..\\..\\" + escaped, false},
        {"sub\\" + escaped, false},
        {"", false},
        {".", false},
        {"..", false},
        {std::string(256, 'a'), false},
        {std::string(255, 'a'), true},
    };
    for (const Case& c : cases) {
        const std::string shown = c.name.substr(0, 24);
        s_shellCall.clear();
        size_t mark = TestLog::Mark();
        EXPECT_EQ(http.DownloadAndExecute(server.Url("/names/" + c.name).c_str(), "/f", true), c.taken) << shown;
        if (c.taken) {
            EXPECT_EQ(s_shellCall, "run|" + temp + "/" + c.name + "|/f") << shown;
            unlink((temp + "/" + c.name).c_str());
        } else {
            EXPECT_NE(TestLog::Since(mark).find("ダウンロードファイルの名前が使えません"), std::string::npos) << shown;
            EXPECT_EQ(s_shellCall, "") << shown;
        }
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(http.Download(server.Url("/names/" + c.name).c_str(), &bytes, &size, true), c.taken) << shown;
        delete[] bytes;
        unlink((temp + "/" + c.name).c_str());
        // Nothing is left anywhere a name could lead.
        for (const std::string& folder : {temp, mDir, above}) {
            std::vector<std::string> names;
            // On Linux '\\' is an ordinary character, so a bad name could turn up as one odd file
            // name, or, taken as a separator, as the escaped name in another folder. Both are
            // looked for.
            for (const std::string& name : {escaped, "sub\\" + escaped, c.name}) {
                // Empty, "." and ".." lead to folders that exist anyway and would be false finds.
                if (!name.empty() && name != "." && name != ".." && TestFiles::Exists(folder + "/" + name)) {
                    names.push_back(folder + "/" + name);
                }
            }
            // names.front() is evaluated only when the check fails, and then there is an entry to
            // show.
            EXPECT_TRUE(names.empty()) << shown << ": " << names.front();
        }
    }
}

// A download goes into the folder that was checked and opened before its transfer: moved away
// meanwhile, and a link to another place put in its place, the folder still gets the file and the
// other place nothing.
TEST_F(HttpRequestTest, ADownloadGoesIntoTheFolderCheckedBeforeItsTransfer)
{
    LoopbackHttpServer server(Route);
    s_swapTo = mDir + "/elsewhere";
    ASSERT_EQ(mkdir(s_swapTo.c_str(), 0700), 0);
    std::string appData;
    ASSERT_TRUE(Win_GetAppDataFolder(appData));
    for (const bool temporary : {true, false}) {
        SCOPED_TRACE(temporary ? "the temporary folder" : "the download folder");
        QZL::IO::HttpRequest http(temporary ? "" : "Downloads");
        // Route reads this global during the transfer, so it has to be set before Download is
        // called.
        s_swapFolder = temporary ? Win_GetTempFolder() : appData + "/Downloads";
        ASSERT_FALSE(s_swapFolder.empty());
        ASSERT_EQ(system(("mkdir -p '" + s_swapFolder + "'").c_str()), 0);
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        // Route moves the folder during this call. By the time the body is saved, the path leads
        // through the link to s_swapTo, and only a folder opened beforehand still leads to the
        // moved one.
        EXPECT_TRUE(http.Download(server.Url("/swap/doc.txt").c_str(), &bytes, &size, temporary));
        delete[] bytes;
        EXPECT_EQ(TestFiles::ReadText(s_swapFolder + "-moved/doc.txt"), "document");
        EXPECT_FALSE(TestFiles::Exists(s_swapTo + "/doc.txt"));
        // The folder back in its place.
        unlink(s_swapFolder.c_str());
        // The link has to be gone first, as a folder cannot be renamed over one.
        ASSERT_EQ(rename((s_swapFolder + "-moved").c_str(), s_swapFolder.c_str()), 0);
    }
}

}  // namespace
