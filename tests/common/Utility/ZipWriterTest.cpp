/*
 * Packs files into real archives with the zip writer and reads them back through minizip's reader,
 * so names, contents and checksums are not judged by the writer itself. Each fixture test works in
 * a temporary folder of its own, made before the body and removed after it. An archive has to be
 * closed before it is read, because a zip file's directory is written at its end. The last test
 * needs no folder and covers path trimming, completion of relative paths and file times.
 */
#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "Utility/QZLZipWriter.h"
#include "win/WinKernel.h"

namespace {

// A u8 literal has type char8_t in C++20 and does not convert to const char*. The cast views the
// same bytes, so the result lives only as long as the text passed in.
const char* U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

class ZipWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's in place, so the template has to be a writable array, and mDir
        // is taken from it after the call.
        char folder[] = "/tmp/zip-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mDir = folder;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + mDir + "'").c_str()), 0); }

    // Creates a file in the temporary folder and returns its full path. Binary mode keeps the
    // bytes exactly as given, which the size and content checks rely on.
    std::string Write(const std::string& name, const std::string& content)
    {
        std::string path = mDir + "/" + name;
        FILE* f = Win_OpenFile(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        return path;
    }

    // Entry names (as stored) and contents, read back with minizip's reader.
    std::map<std::string, std::string> Read(const std::string& archive)
    {
        std::map<std::string, std::string> entries;
        unzFile zip = unzOpen64(Win_NativePath(archive.c_str()).c_str());
        EXPECT_NE(zip, nullptr);
        // EXPECT_NE does not leave the function, and the ASSERT forms cannot be used where a value
        // is returned, so a failed open has to return the empty map by hand.
        if (!zip) {
            return entries;
        }
        for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
            char name[512];
            unz_file_info64 info;
            unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
            // Method 8 is deflate; even entries of a few bytes have to be stored that way.
            EXPECT_EQ(info.compression_method, 8u) << name;
            EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
            std::string content;
            char buffer[4096];
            int n;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0) {
                content.append(buffer, static_cast<size_t>(n));
            }
            // The read returns 0 at the end of the entry and a negative code on error. Both end
            // the loop, so this tells a full read from a broken one.
            EXPECT_EQ(n, 0);
            // Closing checks the CRC of what was read.
            EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;
            // Entries that share a name would overwrite each other here, so the map's size counts
            // distinct names.
            entries[name] = content;
        }
        unzClose(zip);
        return entries;
    }

    // Has no trailing slash; users add the separator themselves.
    std::string mDir;
};

TEST_F(ZipWriterTest, PacksFilesUnderTheirNamesAndFolders)
{
    // Larger than the 4096-byte buffer in Read, so this entry takes 25 reads to come back whole.
    const std::string big(100000, 'q');
    std::string a = Write("a.dmp", "dump bytes");
    std::string b = Write("b.log", big);
    std::string c = Write("表.txt", "text");
    std::string archive = mDir + "/out.zip";
    QZL::ZipWriter zip;
    ASSERT_TRUE(zip.Open(archive.c_str(), nullptr, false));
    // The last argument asks for the source to be removed once packed: a is gone at the end, while
    // b, passed with false, remains.
    EXPECT_TRUE(zip.AddFile(a.c_str(), "", true));
    // A relative name is found in the base folder (the archive's own folder by default).
    EXPECT_TRUE(zip.AddFile("b.log", "dump\\sub", false));
    EXPECT_TRUE(zip.AddFile(c.c_str(), nullptr, false));
    // The entry name is trimmed at both ends and its backslashes become slashes, giving
    // mem/note.txt.
    EXPECT_TRUE(zip.AddData("in memory", 9, "\\mem\\note.txt  "));
    EXPECT_FALSE(zip.AddFile(a.c_str(), "C:\\dump", false));
    EXPECT_FALSE(zip.AddFile((mDir + "/missing.bin").c_str(), "", true));
    // The two failed calls add nothing: four entries remain, and the total counts unpacked bytes,
    // 10 + 100000 + 4 + 9 = 100023.
    EXPECT_EQ(zip.GetCount(), 4);
    EXPECT_EQ(zip.GetTotalSize(), 10u + big.size() + 4u + 9u);
    EXPECT_TRUE(zip.Close());
    // A second Close has nothing left to do and still reports success, but adding a file after it
    // fails.
    EXPECT_TRUE(zip.Close());
    EXPECT_FALSE(zip.AddFile(b.c_str(), "", false));

    EXPECT_FALSE(Win_FileExists(a.c_str()));
    EXPECT_TRUE(Win_FileExists(b.c_str()));
    std::map<std::string, std::string> entries = Read(archive);
    const std::map<std::string, std::string> expected = {
        {"a.dmp", "dump bytes"},
        {"dump/sub/b.log", big},
        {U8(u8"表.txt"), "text"},
        {"mem/note.txt", "in memory"},
    };
    EXPECT_EQ(entries.size(), expected.size());
    for (const auto& e : expected) {
        ASSERT_TRUE(entries.count(e.first)) << e.first;
        // Comparing inside EXPECT_TRUE keeps the 100000-byte content out of a failure message.
        EXPECT_TRUE(entries[e.first] == e.second) << e.first;
    }

    // Python's reader agrees (names, CRCs, the UTF-8 name).
    if (system("command -v python3 > /dev/null 2>&1") == 0) {
        // testzip returns None when no entry fails its CRC. The Japanese name is given as an
        // escape, so the Python code stays plain ASCII on its way through the shell.
        std::string check = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                            "assert z.testzip() is None; "
                            "assert sorted(z.namelist())==sorted(['a.dmp','dump/sub/b.log','mem/note.txt','"
                            "\\u8868.txt']), z.namelist()\" '" +
                            Win_NativePath(archive.c_str()) + "'";
        EXPECT_EQ(system(check.c_str()), 0);
    }
}

TEST_F(ZipWriterTest, AppendsToAnExistingArchiveAndCreatesAMissingOne)
{
    std::string archive = mDir + "/grow.zip";
    std::string a = Write("one.txt", "1");
    std::string b = Write("two.txt", "2");
    QZL::ZipWriter zip;
    ASSERT_TRUE(zip.Open(archive.c_str(), "", true));
    EXPECT_TRUE(zip.AddFile(a.c_str(), "", false));
    // Opening again without a Close still keeps the first entry, as the final contents show. The
    // count covers only what was added since the latest Open, so it restarts at 0.
    ASSERT_TRUE(zip.Open(archive.c_str(), "", true));
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_TRUE(zip.AddFile(b.c_str(), "", false));
    EXPECT_TRUE(zip.Close());
    std::map<std::string, std::string> expected = {{"one.txt", "1"}, {"two.txt", "2"}};
    EXPECT_EQ(Read(archive), expected);

    EXPECT_FALSE(zip.Open("", nullptr, false));
    EXPECT_FALSE(zip.Open(nullptr, nullptr, false));
    // Missing parent folders are not created, so Open fails.
    EXPECT_FALSE(zip.Open((mDir + "/no/such/folder/x.zip").c_str(), nullptr, false));
}

TEST_F(ZipWriterTest, AnUnreadableFileFailsItsEntry)
{
    // A file whose read fails part-way: the entry fails (the archive must not pass off a
    // cut file as whole).
    QZL::ZipWriter zip;
    ASSERT_TRUE(zip.Open((mDir + "/bad.zip").c_str(), "", false));
    // Linux lets a process open its own memory file, but reading at offset 0 fails because nothing
    // is mapped there. This gives a read error after a successful open.
    EXPECT_FALSE(zip.AddFile("/proc/self/mem", "", true));
    EXPECT_TRUE(zip.Close());
}

TEST(ZipPath, TrimAndComplete)
{
    struct Case {
        const char* in;
        const char* end;
        const char* both;
    };
    // Trailing blanks go first and then separators, in one pass: a lone backslash and blank vanish
    // entirely, but in the "a" case the blank uncovered by the removed separator stays. TrimPath
    // also clears the start.
    const Case cases[] = {
        {"", "", ""},
        {"  a\\b\\  ", "  a\\b", "a\\b"},
        {"\\\\dir/x/", "\\\\dir/x", "dir/x"},
        {"name \t", "name", "name"},
        {"\\ ", "", ""},
        {"a \\", "a ", "a "},
        // The trail byte of 表 is a backslash: it is part of the character, not a separator.
        {"dir\\表", "dir\\表", "dir\\表"},
    };
    for (const Case& c : cases) {
        // Both functions edit their argument in place, so each gets its own writable copy.
        char end[64];
        char both[64];
        snprintf(end, sizeof(end), "%s", c.in);
        snprintf(both, sizeof(both), "%s", c.in);
        QZL::TrimPathEnd(end);
        QZL::TrimPath(both);
        EXPECT_STREQ(end, c.end) << '"' << c.in << '"';
        EXPECT_STREQ(both, c.both) << '"' << c.in << '"';
    }

    // MakeFullPath lengthens the text in place, so the buffer needs room for the longest path and
    // its terminator.
    char path[QZL::ZipWriter::PATH_MAX_LENGTH + 1];
    snprintf(path, sizeof(path), "x.dmp");
    QZL::MakeFullPath(path, "/tmp/QZLLog");
    EXPECT_STREQ(path, "/tmp/QZLLog/x.dmp");
    // A path that starts with a slash or a drive letter is already complete and is left alone, as
    // is a relative one when the base is empty.
    QZL::MakeFullPath(path, "/elsewhere");
    EXPECT_STREQ(path, "/tmp/QZLLog/x.dmp");
    snprintf(path, sizeof(path), "C:\\x.dmp");
    QZL::MakeFullPath(path, "/tmp");
    EXPECT_STREQ(path, "C:\\x.dmp");
    snprintf(path, sizeof(path), "y.log");
    QZL::MakeFullPath(path, "");
    EXPECT_STREQ(path, "y.log");

    // Nothing is set here before the call, so the 0 in wYear has to be written even when the file
    // is missing.
    SYSTEMTIME time;
    EXPECT_FALSE(QZL::GetFileLocalTime("/no/such/file", &time));
    EXPECT_EQ(time.wYear, 0);
    EXPECT_TRUE(QZL::GetFileLocalTime("/proc/self/exe", &time));
    EXPECT_GE(time.wYear, 2000);
}

}  // namespace
