/*
 * Checks how a pack file turns into separately registered files and resources, and how they go
 * away again. The fixture registers three callbacks with the file manager; packs are then written
 * to a scratch folder and loaded, or built in memory and handed to RegistFromMemory. Loading
 * registers the entries under their own names, and releasing the pack's handle gives its
 * references back. Results are read through FileManager by path and through ResourceManager by
 * file name without folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "IO/FileReadCallback/QZLPackFormat.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLPackResource.h"
#include "IO/Resource/QZLQZSResource.h"
#include "IOTestSupport.h"
#include "QZPackWriter.h"

using QZL::Path;
using QZL::IO::FileManager;
using QZL::IO::Resource::PackResource;
using QZL::IO::Resource::QZSResource;
using QZL::IO::Resource::ResourceManager;

namespace {

// Claims the texture and "txt" extensions and records the order of attachment.
std::mutex s_orderMutex;
// Written and cleared under s_orderMutex; the test compares it without the lock once WaitIdle has
// returned true.
std::vector<std::string> s_order;
class OrderCallback : public QZL::IO::IFileReadCallback {
public:
    bool IsTarget(const char* extension) override
    {
        // Neither qzs nor bin is claimed, so p/c.qzs and p/raw.bin stay out of s_order.
        return QZL::IO::TextureReadCallback::IsTextureExtension(extension) || QZL::CompareNoCase(extension, "txt") == 0;
    }
    void OnAttach(const char* name, const uint8_t*, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(s_orderMutex);
        s_order.push_back(name);
    }
    void OnDetach(const char*) override {}
};

// Scripts are stored with each byte inverted: 's' is 0x73 and becomes 0x8C. QZSResource::GetCode
// is expected to hand back the text.
std::vector<uint8_t> Complement(const std::string& text)
{
    std::vector<uint8_t> out(text.begin(), text.end());
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(~b);
    }
    return out;
}

class PackFileTest : public IOTest::ManagerTest {
protected:
    void SetUp() override
    {
        // The base comes first: it creates the file manager that Regist adds callbacks to.
        IOTest::ManagerTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(s_orderMutex);
            s_order.clear();
        }
        Regist<OrderCallback>();
        Regist<QZL::IO::QZSReadCallback>();
        Regist<QZL::IO::PackFileReadCallback>();
    }

    // Table order: text, texture, script, texture, raw bytes.
    std::vector<QZPack::Entry> SampleEntries()
    {
        return {
            {"p/b.txt", {'t', 'x', 't'}},
            {"p/t1.dds", {'D', 'D', 'S'}},
            {"p/c.qzs", Complement("script code")},
            {"p/t2.PNG", {0x89, 'P'}},
            {"p/raw.bin", IOTest::Pattern(1000, 7)},
        };
    }
    // Returns the full path of the written pack. The folder is made first because name may carry
    // one, as in a/same.qzp. A failed write is reported but does not stop the test.
    std::string WritePack(const std::string& name, const std::vector<QZPack::Entry>& entries, bool scramble)
    {
        std::string path = mFolder / name;
        IOTest::MakeFolderOf(path);
        std::string error;
        EXPECT_TRUE(QZPack::WriteFile(path, entries, scramble, &error)) << error;
        return path;
    }
    static std::vector<uint8_t> Image(const std::vector<QZPack::Entry>& entries, bool scramble)
    {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(QZPack::Build(entries, scramble, image, &error)) << error;
        return image;
    }
};

TEST_F(PackFileTest, EntriesBecomeFilesAndResourcesPlainOrScrambledAtOnceOrQueued)
{
    const std::vector<QZPack::Entry> entries = SampleEntries();
    for (bool scramble : {false, true}) {
        for (bool synchronous : {true, false}) {
            SCOPED_TRACE(std::string(scramble ? "scrambled" : "plain") + (synchronous ? " sync" : " async"));
            {
                std::lock_guard<std::mutex> lock(s_orderMutex);
                s_order.clear();
            }
            Path pack(WritePack("Pack0.qzp", entries, scramble).c_str());
            uint32_t handle = FileManager::Load(pack, synchronous);
            ASSERT_NE(handle, 0u);
            // A queued load may have returned just a handle so far; the order and the resources
            // are settled once the manager is idle.
            ASSERT_TRUE(IOTest::WaitIdle());

            // Textures first, each pass in table order.
            std::vector<std::string> expectedOrder = {"p/t1.dds", "p/t2.PNG", "p/b.txt"};
            EXPECT_EQ(s_order, expectedOrder);
            auto* resource = static_cast<PackResource*>(ResourceManager::GetResource("Pack0.qzp"));
            ASSERT_NE(resource, nullptr);
            EXPECT_EQ(resource->GetType(), QZL::IO::Resource::RESOURCE_TYPE_PACK);
            EXPECT_EQ(resource->GetSize(), FileManager::GetSize(handle));
            std::vector<std::string> listed(resource->GetEntries().begin(), resource->GetEntries().end());
            // The list holds unclaimed entries too: both textures, then the other three in table
            // order.
            std::vector<std::string> expectedList = {"p/t1.dds", "p/t2.PNG", "p/b.txt", "p/c.qzs", "p/raw.bin"};
            EXPECT_EQ(listed, expectedList);

            // Unclaimed entries keep their plain bytes in the file manager.
            const std::vector<uint8_t>& raw = entries[4].bytes;
            // Upper case and a backslash find p/raw.bin all the same.
            ASSERT_EQ(FileManager::GetSizeByName(Path("P\\RAW.BIN")), raw.size());
            EXPECT_EQ(memcmp(FileManager::GetAdressByName(Path("p/raw.bin")), raw.data(), raw.size()), 0);
            auto* script = static_cast<QZSResource*>(ResourceManager::GetResource("c.qzs"));
            ASSERT_NE(script, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(script->GetCode()), script->GetSize()), "script code");

            // The pack's release releases its entries and their resources.
            FileManager::Release(handle);
            EXPECT_FALSE(ResourceManager::IsExist("Pack0.qzp"));
            EXPECT_FALSE(ResourceManager::IsExist("c.qzs"));
            for (const QZPack::Entry& entry : entries) {
                EXPECT_FALSE(FileManager::IsExist(Path(entry.name.c_str()))) << entry.name;
            }
            EXPECT_FALSE(FileManager::IsExist(pack));
        }
    }
}

TEST_F(PackFileTest, TheScrambleIsAByteWiseXor)
{
    // These bytes tell XOR from adding or inverting: with 0xE7 they become 0xE7, 0x00, 0x18 and
    // 0xFF.
    std::vector<QZPack::Entry> entries = {{"x.bin", {0x00, 0xE7, 0xFF, 0x18}}};
    std::vector<uint8_t> plain = Image(entries, false);
    std::vector<uint8_t> scrambled = Image(entries, true);
    ASSERT_EQ(plain.size(), scrambled.size());
    QZL::IO::QZP_ENTRY_T entry;
    // The first table entry lies right behind the header. Copying it out avoids reading through a
    // pointer that may be misaligned.
    memcpy(&entry, plain.data() + sizeof(QZL::IO::QZP_HEADER_T), sizeof(entry));
    // Byte 8 of the header says whether the entry data is scrambled.
    EXPECT_EQ(scrambled[8], 1u);
    EXPECT_EQ(plain[8], 0u);
    for (uint32_t i = 0; i < entry.size; ++i) {
        EXPECT_EQ(scrambled[entry.offset + i], plain[entry.offset + i] ^ 0xE7);
    }
    // Header and table are never scrambled.
    EXPECT_EQ(memcmp(plain.data() + 12, scrambled.data() + 12, entry.offset - 12), 0);
}

TEST_F(PackFileTest, MalformedPacksAreRefusedWithoutRegisteringAnything)
{
    const std::vector<QZPack::Entry> entries = {{"m/a.qzs", Complement("a")}, {"m/b.bin", {1, 2, 3, 4}}};
    const std::vector<uint8_t> good = Image(entries, false);
    const size_t table = sizeof(QZL::IO::QZP_HEADER_T);
    const size_t second = table + sizeof(QZL::IO::QZP_ENTRY_T);
    // Overwrites one 32-bit field. The offsets used below are version at 4 and entry count at 12
    // in the header, and offset at 96 and size at 104 within an entry.
    auto put32 = [](std::vector<uint8_t>& image, size_t at, uint32_t value) { memcpy(image.data() + at, &value, 4); };

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        const char* message;
    };
    // Each case holds its own copy of the good image, damaged after it is added. The expected text
    // pins down which check refused it.
    std::vector<Case> cases;
    cases.push_back({"wrong magic", good, "ファイル識別ヘッダがおかしい[bad.qzp]"});
    cases.back().image[3] = '1';
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 10),
                     "ファイル識別ヘッダがおかしい[bad.qzp]"});
    cases.push_back({"version", good, "バージョンが最新じゃないです 2 -> 1 [bad.qzp]"});
    put32(cases.back().image, 4, 2);
    cases.push_back({"table past the end", good, "パックのエントリテーブルがファイルに収まっていません[bad.qzp]"});
    put32(cases.back().image, 12, 40);
    cases.push_back({"huge count", good, "パックのエントリテーブルがファイルに収まっていません[bad.qzp]"});
    // So many entries need a table size beyond 32 bits, which must not wrap round to something
    // that fits.
    put32(cases.back().image, 12, 0xFFFFFFFFu);
    cases.push_back({"entry past the end", good, "パックのエントリがファイルの範囲外です[bad.qzp] m/b.bin"});
    // The entry is 4 bytes long and starts 2 before the end, so it reaches 2 bytes too far.
    put32(cases.back().image, second + 96, static_cast<uint32_t>(good.size() - 2));
    cases.push_back({"offset and size wrap", good, "パックのエントリがファイルの範囲外です[bad.qzp] m/b.bin"});
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, a sum that looks well inside the file, so a range
    // check on the wrapped sum would let it pass.
    put32(cases.back().image, second + 96, 0xFFFFFFF0u);
    put32(cases.back().image, second + 104, 0x20u);
    cases.push_back({"name without terminator", good, "パックのエントリ名が不正です[bad.qzp] #1"});
    // Fills the whole 96-byte name field, leaving no room for the terminator. The log counts
    // entries from zero, so #1 is the second.
    memset(cases.back().image.data() + second, 'n', 96);
    cases.push_back({"empty name", good, "パックのエントリ名が不正です[bad.qzp] #0"});
    cases.back().image[table] = '\0';

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOTest::AssertCount().store(0);
        IOTest::DataFaults().clear();
        size_t mark = TestLog::Mark();
        uint32_t handle = FileManager::RegistFromMemory(Path("bad.qzp"), c.image.data(),
                                                        static_cast<uint32_t>(c.image.size()));
        // The file itself still gets a handle; what is refused is its content as a pack.
        ASSERT_NE(handle, 0u);
        // The player is told the pack is damaged (the program ends there); the log says why.
        EXPECT_EQ(IOTest::AssertCount().load(), 0);
        EXPECT_EQ(IOTest::DataFaults(), std::vector<std::string>{"bad.qzp"});
        EXPECT_NE(TestLog::Since(mark).find(c.message), std::string::npos) << TestLog::Since(mark);
        EXPECT_FALSE(ResourceManager::IsExist("bad.qzp"));
        EXPECT_FALSE(ResourceManager::IsExist("a.qzs"));
        // Where just entry 1 is damaged, entry 0 is sound, yet it must be missing as well.
        EXPECT_FALSE(FileManager::IsExist(Path("m/a.qzs")));
        EXPECT_FALSE(FileManager::IsExist(Path("m/b.bin")));
        // The next case uses the same name and needs it free.
        FileManager::Release(handle);
    }

    // A pack without entries registers only itself.
    std::vector<uint8_t> empty = Image({}, false);
    ASSERT_EQ(empty.size(), 16u);
    uint32_t handle = FileManager::RegistFromMemory(Path("empty.qzp"), empty.data(), 16);
    auto* pack = static_cast<PackResource*>(ResourceManager::GetResource("empty.qzp"));
    ASSERT_NE(pack, nullptr);
    EXPECT_TRUE(pack->GetEntries().empty());
    FileManager::Release(handle);
    EXPECT_FALSE(ResourceManager::IsExist("empty.qzp"));
}

// Entries read their bytes inside the pack's own block, restored once in place where
// entries share bytes (with each other or with the header), and keep the block alive past
// the pack's release while one of them is held.
TEST_F(PackFileTest, EntriesShareThePacksBlockRestoredOnceAndOutliveThePack)
{
    const std::vector<uint8_t> bytes = IOTest::Pattern(64, 3);
    // b and h get one dummy byte each just to have table slots; their offset and size are
    // rewritten below.
    std::vector<uint8_t> image =
        Image({{"o/a.bin", bytes}, {"o/b.bin", {0}}, {"o/h.bin", {0}}}, true);
    const size_t table = sizeof(QZL::IO::QZP_HEADER_T);
    QZL::IO::QZP_ENTRY_T entry[3];
    memcpy(entry, image.data() + table, sizeof(entry));
    const std::vector<uint8_t> header(image.begin(), image.begin() + 16);
    entry[1].offset = entry[0].offset + 10;  // b: bytes 10-29 of a
    entry[1].size = 20;
    entry[2].offset = 0;  // h: the header
    entry[2].size = 16;
    memcpy(image.data() + table, entry, sizeof(entry));

    uint32_t handle = FileManager::RegistFromMemory(Path("o.qzp"), image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(handle, 0u);
    const uint8_t* a = FileManager::GetAdressByName(Path("o/a.bin"));
    const uint8_t* b = FileManager::GetAdressByName(Path("o/b.bin"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Equal addresses show that b is a view into a's bytes and not a copy.
    EXPECT_EQ(b, a + 10);
    // Bytes 10 to 29 belong to a and b alike. A second XOR would scramble them again, so this also
    // shows they were restored once.
    EXPECT_EQ(std::vector<uint8_t>(a, a + 64), bytes);
    std::vector<uint8_t> h(FileManager::GetAdressByName(Path("o/h.bin")), FileManager::GetAdressByName(Path("o/h.bin")) + 16);
    for (size_t i = 0; i < 16; ++i) {
        // The header was not scrambled, yet h is restored like the other entries, so its bytes
        // come out XORed with the key.
        EXPECT_EQ(h[i], header[i] ^ QZL::IO::QZP_SCRAMBLE_KEY) << i;
    }

    uint32_t held = FileManager::Load(Path("o/b.bin"), true);
    // One reference is the pack's, the other belongs to held.
    EXPECT_EQ(FileManager::GetRefCount(Path("o/b.bin")), 2);
    FileManager::Release(handle);
    EXPECT_FALSE(FileManager::IsExist(Path("o/a.bin")));
    ASSERT_TRUE(FileManager::IsExist(Path("o/b.bin")));
    EXPECT_EQ(std::vector<uint8_t>(FileManager::GetAdressByName(Path("o/b.bin")),
                                   FileManager::GetAdressByName(Path("o/b.bin")) + 20),
              std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 30));
    FileManager::Release(held);
    EXPECT_FALSE(FileManager::IsExist(Path("o/b.bin")));
}

TEST_F(PackFileTest, AnEntryLoadedElsewhereOnlyLendsAReference)
{
    std::vector<uint8_t> code = Complement("shared");
    // Registered before the pack and with other content than the pack's own p/c.qzs, so the text
    // read below tells which one is in use.
    uint32_t own = FileManager::RegistFromMemory(Path("p/c.qzs"), code.data(), static_cast<uint32_t>(code.size()));
    Path pack(WritePack("p.qzp", SampleEntries(), false).c_str());
    uint32_t handle = FileManager::Load(pack, true);
    EXPECT_EQ(FileManager::GetRefCount(Path("p/c.qzs")), 2);
    FileManager::Release(handle);
    EXPECT_EQ(FileManager::GetRefCount(Path("p/c.qzs")), 1);
    auto* script = static_cast<QZSResource*>(ResourceManager::GetResource("c.qzs"));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(script->GetCode()), script->GetSize()), "shared");
    FileManager::Release(own);
    EXPECT_FALSE(ResourceManager::IsExist("c.qzs"));
}

TEST_F(PackFileTest, ASecondPackOfTheSameNameGivesItsEntriesBack)
{
    // The folders differ, but resources go by file name, so both packs ask for same.qzp.
    Path first(WritePack("a/same.qzp", {{"one.bin", {1}}}, false).c_str());
    Path second(WritePack("b/same.qzp", {{"two.bin", {2}}}, false).c_str());
    uint32_t h1 = FileManager::Load(first, true);
    size_t mark = TestLog::Mark();
    uint32_t h2 = FileManager::Load(second, true);
    EXPECT_NE(TestLog::Since(mark).find("すでに同名のリソースが登録されています [same.qzp]"), std::string::npos);
    EXPECT_TRUE(FileManager::IsExist(Path("one.bin")));
    // The second pack finds its name taken and gives up the entries it brought, while its file
    // keeps handle h2.
    EXPECT_FALSE(FileManager::IsExist(Path("two.bin")));
    // The second pack file's release leaves the first pack alone.
    FileManager::Release(h2);
    EXPECT_TRUE(ResourceManager::IsExist("same.qzp"));
    EXPECT_TRUE(FileManager::IsExist(Path("one.bin")));
    FileManager::Release(h1);
    EXPECT_FALSE(FileManager::IsExist(Path("one.bin")));
}

}  // namespace
