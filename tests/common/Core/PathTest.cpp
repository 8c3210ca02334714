/*
 * Checks how Path brings a text into one form and splits it into folder, file name and extension,
 * and how paths compare. Tables of input and expected output drive the plain cases, while refused
 * paths are also looked up in the log, read from a mark taken just before the call. The last test
 * writes real files into a scratch folder, because the search without case has to find entries on
 * disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "../IO/IOTestSupport.h"
#include "Core/QZLPath.h"
#include "TestLog.h"

using QZL::Path;

namespace {

struct NormalCase {
    const char* text;
    const char* full;
    const char* folder;
    const char* file;
};

TEST(Path, NormalisesSeparatorsDotsAndParents)
{
    const NormalCase cases[] = {
        {"data\\model\\a.qzm", "data/model/a.qzm", "data/model/", "a.qzm"},
        {"C:\\Games\\x\\game.exe", "C:/Games/x/game.exe", "C:/Games/x/", "game.exe"},
        {"a.qzs", "a.qzs", "", "a.qzs"},
        {"data//b.qzp", "data/b.qzp", "data/", "b.qzp"},
        {"data/x/../b.qzp", "data/b.qzp", "data/", "b.qzp"},
        {"data/texture/", "data/texture", "data/", "texture"},
        {"a/./b", "a/b", "a/", "b"},
        {"", "", "", ""},
        // The file system's root is kept.
        {"/data//b.qzp", "/data/b.qzp", "/data/", "b.qzp"},
        {"/b.qzp", "/b.qzp", "/", "b.qzp"},
        {"\\tmp\\x", "/tmp/x", "/tmp/", "x"},
        // 表 and ソ end in the byte 0x5C, which is not a separator inside them.
        {"data\\表示\\ソ.dds", "data/表示/ソ.dds", "data/表示/", "ソ.dds"},
    };
    for (const NormalCase& c : cases) {
        Path path(c.text);
        EXPECT_STREQ(path.GetCString(), c.full) << c.text;
        EXPECT_EQ(path.GetDirectory(), c.folder) << c.text;
        EXPECT_EQ(path.GetFileName(), c.file) << c.text;
        // The folder is empty or ends in its slash, so joining the parts needs no separator:
        // "data/" + "b.qzp" gives "data/b.qzp".
        EXPECT_EQ(path.GetDirectory() + path.GetFileName(), path.GetFullPath()) << c.text;
    }
}

TEST(Path, RefusesToClimbAboveTheRoot)
{
    TestLog::Open();
    // In a/../../b the first .. removes a and the second has nothing left to remove, so the whole
    // path becomes empty instead of being cut to b.
    for (const char* text : {"../b.qzp", "a/../../b", "/.."}) {
        size_t mark = TestLog::Mark();
        Path path(text);
        EXPECT_TRUE(path.IsEmpty()) << text;
        EXPECT_EQ(path.GetFileName(), "") << text;
        EXPECT_NE(TestLog::Since(mark).find(std::string("ルートフォルダより上のパスは定義できません。[") + text + "]"),
                  std::string::npos)
            << text;
    }
}

TEST(Path, ExtensionsAndTheirList)
{
    EXPECT_EQ(Path("a.tar.gz").GetExtension(), "gz");
    EXPECT_EQ(Path("data/noext").GetExtension(), "");
    // A dot in a folder name does not start an extension.
    EXPECT_EQ(Path("data.d/noext").GetExtension(), "");
    const char* list = "qzanm;qzm;mdl;anm;pmd;vmd";
    EXPECT_TRUE(Path("m/X.QZM").CheckExtension(list));
    EXPECT_TRUE(Path("m/x.vmd").CheckExtension(list));
    EXPECT_FALSE(Path("m/x.png").CheckExtension(list));
    // An entry has to match as a whole: qz is only the beginning of qzanm and qzm.
    EXPECT_FALSE(Path("m/x.qz").CheckExtension(list));
}

TEST(Path, ComparesWithoutCaseAndTextsAsGiven)
{
    EXPECT_TRUE(Path("data\\Texture\\a.dds") == Path("data/texture/./A.DDS"));
    EXPECT_TRUE(Path("data/a.dds") != Path("data/b.dds"));
    // Letter case stays in the stored parts.
    EXPECT_STREQ(Path("Data/A.dds").GetCString(), "Data/A.dds");
    // A text is compared as given, not normalised.
    Path script("data\\a.qzs");
    EXPECT_FALSE(script == "data\\a.qzs");
    EXPECT_TRUE(script == "DATA/A.QZS");
    // Double-byte characters are compared exactly: the second byte of ア (0x83 0x41) is 'A'.
    EXPECT_FALSE(Path("アa") == Path("ｱa"));
    EXPECT_TRUE(Path("dir/アb") == Path("DIR/アB"));
    // The literals are split because a hex escape takes in all hex digits that follow, and a and A
    // are hex digits.
    EXPECT_NE(QZL::CompareNoCase("\x83" "a", "\x83" "A"), 0);
}

TEST(Path, StripDirectoryKeepsTheLastComponent)
{
    EXPECT_EQ(QZL::StripDirectory("data\\sub\\x.dds"), "x.dds");
    EXPECT_EQ(QZL::StripDirectory("x.dds"), "x.dds");
    // A closing slash leaves nothing here, whereas Path drops it and takes texture as the file
    // name of data/texture/.
    EXPECT_EQ(QZL::StripDirectory("data/"), "");
    EXPECT_EQ(QZL::StripDirectory("data/../Up.DDS"), "Up.DDS");
    EXPECT_EQ(QZL::StripDirectory("data\\表.dds"), "表.dds");
    EXPECT_EQ(QZL::StripDirectory("ソ\\ソ.dds"), "ソ.dds");
}

TEST(Path, FindsTheSpellingOnDiskWithoutCase)
{
    IOTest::ScratchFolder folder;
    IOTest::WriteText(folder / "Data/Texture/A.dds", "x");
    IOTest::WriteText(folder / "Data/表/b.txt", "x");
    stl::sys::string found;
    ASSERT_TRUE(QZL::FindPathNoCase((folder.Get() + "/data/texture/a.DDS").c_str(), found));
    EXPECT_EQ(found, (folder.Get() + "/Data/Texture/A.dds").c_str());
    ASSERT_TRUE(QZL::FindPathNoCase((folder.Get() + "\\DATA\\表\\B.TXT").c_str(), found));
    EXPECT_EQ(found, (folder.Get() + "/Data/表/b.txt").c_str());
    EXPECT_FALSE(QZL::FindPathNoCase((folder.Get() + "/data/texture/missing.dds").c_str(), found));
    EXPECT_FALSE(QZL::FindPathNoCase((folder.Get() + "/nofolder/a.dds").c_str(), found));
    // With the last argument true a missing final name is accepted: the folders take their
    // spelling from the disk and new.png stays as given.
    ASSERT_TRUE(QZL::FindPathNoCase((folder.Get() + "/data/TEXTURE/new.png").c_str(), found, true));
    EXPECT_EQ(found, (folder.Get() + "/Data/Texture/new.png").c_str());
}

}  // namespace
