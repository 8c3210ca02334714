// Scripts started by file name: through the resource of a pack loaded on the load thread,
// from a folder-less name, and a missing file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZPackWriter.h"
#include "QZSScriptFixture.h"
#include "common/IO/IOTestSupport.h"

namespace {

using QZL::Path;
using QZL::IO::FileManager;
using QZL::IO::Resource::ResourceManager;

std::vector<std::string> g_asserts;
std::vector<std::string> g_dataFaults;
void KeepDataFault(const char* path, const char*)
{
    g_dataFaults.push_back(path);
}
bool KeepAssert(const char* expression, const char*, unsigned)
{
    g_asserts.push_back(expression);
    return true;
}

class QZSLoadTest : public QzsTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        g_asserts.clear();
        QZL::SetAssertHook(KeepAssert);
        g_dataFaults.clear();
        QZL::SetDataFaultHook(KeepDataFault);
        FileManager::Create();
        ResourceManager::Create();
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::PackFileReadCallback());
    }
    void TearDown() override
    {
        ScriptFixture::TearDown();
        FileManager::Destroy();
        ResourceManager::Destroy();
        QZL::SetAssertHook(nullptr);
        QZL::SetDataFaultHook(TestLog::DataFaultGoesOn);
    }

    // The file form of an assembled script.
    std::vector<uint8_t> ScriptFile(const std::string& source)
    {
        qzsasm::Result result = qzsasm::Assemble(source);
        EXPECT_TRUE(result.ok) << result.ErrorText();
        return qzsasm::Complement(result.code);
    }

    IOTest::ScratchFolder mFolder;
};

// Two threads count frames; the first also starts a second script file of the pack. When
// the last thread ends the task is marked, and the next frame frees it.
TEST_F(QZSLoadTest, ScriptFromAScrambledPackRunsToItsEndAndFreesItself)
{
    const std::string mainScript = ".header 2, 4, 32\n"
                                   "    print \"開始\"\n"
                                   "    tsk.load #6, \"data/script/child.qzs\"\n"
                                   "    mov [work+4], cc\n"
                                   "    start 2, counter\n"
                                   "    join 2\n"
                                   "    i.print [work]\n"
                                   "    end\n"
                                   "counter: i.inc [work]\n"
                                   "    wait 1\n"
                                   "    i.cmp [work], #3\n"
                                   "    jlt counter\n"
                                   "    end\n";
    const std::string childScript = ".header 1, 4, 16\n"
                                    "    print \"child\"\n"
                                    "    end\n";
    std::vector<QZPack::Entry> entries = {
        {"data/script/main.qzs", ScriptFile(mainScript)},
        {"data/script/child.qzs", ScriptFile(childScript)},
    };
    const std::string packPath = mFolder / "data/0000.qzp";
    IOTest::MakeFolderOf(packPath);
    std::string error;
    ASSERT_TRUE(QZPack::WriteFile(packPath, entries, true, &error)) << error;
    ASSERT_NE(FileManager::Load(Path(packPath.c_str()), false), 0u);  // on the load thread
    ASSERT_TRUE(IOTest::WaitIdle());
    ASSERT_TRUE(ResourceManager::IsExist("main.qzs"));

    const size_t mark = TestLog::Mark();
    QZSTSK_T* task = QZS_ReqLoadNext("data/script/main.qzs", 5);
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->qzs.name, "data/script/main.qzs");
    EXPECT_EQ(task->tsk.group, 5);
    int frames = 0;
    while (InRing(task) && frames < 100) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 6);  // counts in frames 1-3, thread 2 ends in 4, thread 1 in 5, freed in 6
    const std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("Script[data/script/main.qzs] : 開始"), std::string::npos) << log;
    EXPECT_NE(log.find("Script[data/script/child.qzs] : child"), std::string::npos) << log;
    EXPECT_NE(log.find("Script[data/script/main.qzs] : 0x3(3) "), std::string::npos) << log;
    EXPECT_TRUE(g_asserts.empty());
    EXPECT_EQ(TSK_Count(), 0);  // the child ended and went too
}

TEST_F(QZSLoadTest, NamesWithoutAFolderAndMissingFiles)
{
    const std::vector<uint8_t> bytes = ScriptFile(".header 1, 4, 16\n    halt\n");
    ASSERT_NE(FileManager::RegistFromMemory(Path("b.qzs"), bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
    QZSTSK_T* task = QZS_ReqLoadPrev("b.qzs", 4);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->tsk.group, 3);  // before marker 4: the end of group 3
    EXPECT_TRUE(g_asserts.empty());

    // A script of the data set that is not there is damaged data, as a damaged one is.
    QZSTSK_T* missing = QZS_ReqLoadNext("data/script/none.qzs", 0);
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(g_asserts.empty());
    EXPECT_EQ(g_dataFaults, std::vector<std::string>{"data/script/none.qzs"});
    EXPECT_EQ(TSK_Count(), 1);  // nothing left behind
}

// A script file replaced by other bytes or cut before its code is damaged data: the player
// is told which file to rebuild (the program ends there), and no task is left.
TEST_F(QZSLoadTest, DamagedScriptFilesAreDataFaults)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"random.qzs", {0x3A, 0x91, 0x07, 0xEE, 0x52, 0x18, 0xC4, 0x7D, 0x90, 0x01, 0xAB, 0x66, 0x2F, 0xD3, 0x45, 0x88,
                        0x12, 0x34, 0x56, 0x78}},
        {"cut.qzs", {0xFE, 0xFF, 0xFF, 0xFF, 0xFB}},
        // A header and nothing to run after it (1 thread, 4 work words, 16 stack words).
        {"header.qzs", {0xFE, 0xFF, 0xFF, 0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_dataFaults.clear();
        ASSERT_NE(FileManager::RegistFromMemory(Path(c.name), c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0u);
        EXPECT_EQ(QZS_ReqLoadNext(c.name, 0), nullptr);
        EXPECT_EQ(g_dataFaults, std::vector<std::string>{c.name});
        EXPECT_TRUE(g_asserts.empty());
        EXPECT_EQ(TSK_Count(), 0);
    }
}

}  // namespace
