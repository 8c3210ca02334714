// The find calls over a scratch folder tree: patterns with both separators, the directory
// attribute and sizes, case-insensitive folders, CP932 names, and the errors at the ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "win/WinFind.h"

namespace {

class WinFindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/winfind-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        ASSERT_EQ(mkdir((root + "/Models").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/Models/Hero").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/Models/.hidden").c_str(), 0755), 0);
        Write("/Models/Hero/walk.anm", 10);
        Write("/Models/Hero/RUN.ANM", 3);
        Write("/Models/Hero/hero.qzm", 7);
        Write("/Models/Hero/\xe8\xa1\xa8.anm", 1);  // "表" in UTF-8
    }
    void TearDown() override
    {
        if (::system(("rm -rf '" + root + "'").c_str()) != 0) {
        }
    }
    void Write(const std::string& path, int bytes)
    {
        FILE* file = fopen((root + path).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < bytes; ++i) fputc('x', file);
        fclose(file);
    }
    // Every match of a pattern: name to attributes and size.
    std::map<std::string, std::pair<DWORD, DWORD>> List(const std::string& pattern)
    {
        std::map<std::string, std::pair<DWORD, DWORD>> out;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(errno, ENOENT);
            return out;
        }
        do {
            out[data.cFileName] = {data.dwFileAttributes, data.nFileSizeLow};
        } while (FindNextFileA(find, &data));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_TRUE(FindClose(find));
        return out;
    }
    std::string root;
};

TEST_F(WinFindTest, PatternsListMatchesWithAttributesAndSizes)
{
    auto anm = List(root + "\\Models\\Hero\\*.anm");
    ASSERT_EQ(anm.size(), 3u);
    EXPECT_EQ(anm["walk.anm"], std::make_pair(DWORD(FILE_ATTRIBUTE_NORMAL), DWORD(10)));
    EXPECT_EQ(anm["RUN.ANM"].second, 3u);
    EXPECT_EQ(anm.count("\x95\x5c.anm"), 1u);  // the name comes back in CP932
    // Listed by upper-cased name, whatever order the folder keeps.
    std::vector<std::string> order;
    WIN32_FIND_DATAA entry;
    HANDLE all = FindFirstFileA((root + "/Models/Hero/*.*").c_str(), &entry);
    ASSERT_NE(all, INVALID_HANDLE_VALUE);
    do {
        order.push_back(entry.cFileName);
    } while (FindNextFileA(all, &entry));
    FindClose(all);
    EXPECT_EQ(order, (std::vector<std::string>{".", "..", "hero.qzm", "RUN.ANM", "walk.anm", "\x95\x5c.anm"}));

    // "*.*" takes names without a dot too, as on Windows.
    EXPECT_EQ(List(root + "\\Models\\*.*").count("Hero"), 1u);
    EXPECT_EQ(List(root + "/Models/Hero/hero.*").size(), 1u);
    auto folders = List(root + "/Models/*");
    EXPECT_EQ(folders["Hero"].first, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(folders.count(".hidden"), 1u);
    EXPECT_EQ(folders.count("."), 1u);
    EXPECT_EQ(folders.count(".."), 1u);

    // Folders written in another case are found; a pattern without match and a missing
    // folder are errors.
    EXPECT_EQ(List(root + "\\MODELS\\hero\\h?ro.QZM").size(), 1u);
    EXPECT_TRUE(List(root + "/Models/Hero/*.vmd").empty());
    EXPECT_TRUE(List(root + "/Nothing/*").empty());
    WIN32_FIND_DATAA data;
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

}  // namespace
