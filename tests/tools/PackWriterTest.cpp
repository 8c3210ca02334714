/*
 * Tests the pack builder by two routes: in process, by handing entry lists to QZPack::Build, and
 * from outside, by running the QZPACK_PROGRAM executable through the shell on files in a temporary
 * folder. Both routes lead to Parse, which copies the header and entry table out of the raw bytes
 * so that names, sizes, offsets and data can be compared. Parse sizes its reads by the count in
 * the image, so it must be given a complete pack. The program runs with the temporary folder as
 * its working directory, so its relative paths and those of Write and Read mean the same place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "IO/FileReadCallback/QZLPackFormat.h"
#include "QZPackWriter.h"

using QZL::IO::QZP_ENTRY_T;
using QZL::IO::QZP_HEADER_T;

namespace {

struct Parsed {
    QZP_HEADER_T header;
    std::vector<QZP_ENTRY_T> entries;
};

Parsed Parse(const std::vector<uint8_t>& image)
{
    Parsed out{};
    memcpy(&out.header, image.data(), sizeof(out.header));
    out.entries.resize(out.header.count);
    memcpy(out.entries.data(), image.data() + sizeof(QZP_HEADER_T), out.header.count * sizeof(QZP_ENTRY_T));
    return out;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(PackWriter, LaysOutHeaderTableAndEntries)
{
    std::vector<QZPack::Entry> entries = {{"data/a.qzs", Bytes("alpha")}, {"data/texture/b.dds", Bytes("be")}};
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(QZPack::Build(entries, false, image, &error)) << error;
    Parsed pack = Parse(image);
    EXPECT_EQ(memcmp(pack.header.magic, "QZP0", 4), 0);
    EXPECT_EQ(pack.header.version, 1u);
    EXPECT_EQ(pack.header.scramble, 0u);
    // The loop indexes the parsed table by the input's length, so the counts must agree before it
    // runs.
    ASSERT_EQ(pack.header.count, 2u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const QZP_ENTRY_T& e = pack.entries[i];
        EXPECT_STREQ(e.name, entries[i].name.c_str());
        EXPECT_EQ(e.size, entries[i].bytes.size());
        EXPECT_GE(e.offset, sizeof(QZP_HEADER_T) + 2 * sizeof(QZP_ENTRY_T));
        // The cast makes the sum run in size_t instead of the fields' own type; the assert keeps
        // the memcmp below inside the image.
        ASSERT_LE(static_cast<size_t>(e.offset) + e.size, image.size());
        EXPECT_EQ(memcmp(image.data() + e.offset, entries[i].bytes.data(), e.size), 0);
    }
    // Data follows the order of the input without overlapping; a gap between entries is allowed.
    EXPECT_GE(pack.entries[1].offset, pack.entries[0].offset + pack.entries[0].size);

    ASSERT_TRUE(QZPack::Build(entries, true, image, &error));
    pack = Parse(image);
    EXPECT_EQ(pack.header.scramble, 1u);
    // Scrambled data starts with 'a' (0x61) ^ 0xE7 = 0x86, while the table is still read as
    // before.
    EXPECT_EQ(image[pack.entries[0].offset], static_cast<uint8_t>('a' ^ 0xE7));
}

TEST(PackWriter, RefusesNamesThePackCannotHold)
{
    std::vector<uint8_t> image;
    std::string error;
    // 95 characters are the longest name accepted; the next line's 96 are refused.
    const std::string longest(95, 'n');
    EXPECT_TRUE(QZPack::Build({{longest, Bytes("x")}}, false, image, &error));
    EXPECT_FALSE(QZPack::Build({{longest + "n", Bytes("x")}}, false, image, &error));
    EXPECT_FALSE(QZPack::Build({{"", Bytes("x")}}, false, image, &error));
    // Names that differ only in case count as the same entry.
    EXPECT_FALSE(QZPack::Build({{"a/X.dds", Bytes("x")}, {"A/x.DDS", Bytes("y")}}, false, image, &error));
    EXPECT_NE(error.find("twice"), std::string::npos);
    // Without entries the pack is its header.
    EXPECT_TRUE(QZPack::Build({}, false, image, &error));
    EXPECT_EQ(image.size(), 16u);
}

class PackWriterProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/lumivale-qzpack-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        mFolder = name;
    }
    void TearDown() override
    {
        // A folder that cannot be removed does not fail the test.
        if (system(("rm -rf '" + mFolder + "'").c_str()) != 0) {
        }
    }
    void Write(const std::string& relative, const std::string& text)
    {
        std::string path = mFolder + "/" + relative;
        ASSERT_EQ(system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the program reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Gives the exit code, or -1 when the shell did not exit normally. A failed cd keeps the
    // program from running elsewhere.
    int Run(const std::string& arguments)
    {
        std::string command = "cd '" + mFolder + "' && '" QZPACK_PROGRAM "' " + arguments + " > /dev/null 2>&1";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A missing file gives an empty vector, so callers check the size before parsing.
    std::vector<uint8_t> Read(const std::string& relative)
    {
        std::ifstream in(mFolder + "/" + relative, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string mFolder;
};

TEST_F(PackWriterProgram, PacksAFolderUnderItsPrefixInCp932)
{
    Write("src/texture/A.dds", "tex");
    // The name on disk is UTF-8; in the pack it is the program's CP932.
    Write(std::string("src/script/") + reinterpret_cast<const char*>(u8"日本.qzs"), "code");
    // -C strips the root and -p puts the prefix in front: src/texture/A.dds becomes
    // data/texture/A.dds.
    ASSERT_EQ(Run("-s -o out.qzp -C src -p data/ src"), 0);
    std::vector<uint8_t> image = Read("out.qzp");
    ASSERT_GE(image.size(), 16u);
    Parsed pack = Parse(image);
    EXPECT_EQ(pack.header.scramble, 1u);
    ASSERT_EQ(pack.header.count, 2u);
    // This plain literal must be compiled to CP932 to match, unlike the u8 one above. The script
    // entry comes first although it was written to disk second.
    EXPECT_STREQ(pack.entries[0].name, "data/script/日本.qzs");
    EXPECT_STREQ(pack.entries[1].name, "data/texture/A.dds");
    ASSERT_EQ(pack.entries[1].size, 3u);
    EXPECT_EQ(image[pack.entries[1].offset], static_cast<uint8_t>('t' ^ 0xE7));
}

TEST_F(PackWriterProgram, ReportsBadUse)
{
    Write("src/a.bin", "a");
    Write("other/b.bin", "b");
    // Exit code 2 stands for a wrong command line, 1 for inputs that cannot be packed.
    EXPECT_EQ(Run("src"), 2);                          // no output named
    EXPECT_EQ(Run("-o out.qzp"), 2);                   // nothing to pack
    EXPECT_EQ(Run("-x -o out.qzp src"), 2);            // unknown option
    EXPECT_EQ(Run("-o out.qzp -C src other"), 1);      // outside the root
    EXPECT_EQ(Run("-o out.qzp missing"), 1);
    EXPECT_EQ(Run("-o out.qzp src/a.bin"), 0);
    Parsed pack = Parse(Read("out.qzp"));
    ASSERT_EQ(pack.header.count, 1u);
    // Without -C and -p the entry keeps the path as it was given.
    EXPECT_STREQ(pack.entries[0].name, "src/a.bin");
}

}  // namespace
