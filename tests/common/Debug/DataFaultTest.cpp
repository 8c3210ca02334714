// A data file of the game that cannot be used ends the program with one message in the
// game's language, on standard error (and in a box), with its own exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "DataFaultStandIn.h"
#include "Debug/QZLDataFault.h"
#include "IO/Resource/QZLPackResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "win/WinKernel.h"

namespace {

std::vector<std::string> s_faults;

void RecordFault(const char* path, const char* message)
{
    s_faults.push_back(std::string(path) + "|" + Win_Cp932ToUtf8(message));
}

class DataFaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            mOwnSystem = true;
        }
        mLanguage = QZL::System::getInstance()->mLanguage;
        s_faults.clear();
        QZL::SetDataFaultHook(nullptr);
    }
    void TearDown() override
    {
        QZL::SetDataFaultHook(TestLog::DataFaultGoesOn);
        QZL::System::getInstance()->mLanguage = mLanguage;
        if (mOwnSystem) {
            QZL::System::Destroy();
        }
    }
    bool mOwnSystem = false;
    int mLanguage = 0;
};

TEST_F(DataFaultTest, ThePlayerIsToldWhichFileAndWhatToDoInTheirLanguageAndTheProgramEnds)
{
    const struct {
        int language;
        const char* expected;
    } cases[] = {
        {1, "The game's data file \"data/0000.qzp\" is damaged or missing.\nRebuild the game data with the run "
            "command (scripts/run.sh), then start the game again."},
        {0, "ゲームのデータファイル「data/0000.qzp」が壊れているか、見つかりません。\n起動コマンド（scripts/run.sh）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QZL::System::getInstance()->mLanguage = c.language;
        // Standard error carries UTF-8; the texts here are CP932.
        EXPECT_EXIT(QZL::DataFault("data/0000.qzp"), testing::ExitedWithCode(QZL::DATA_FAULT_EXIT_CODE),
                    testing::HasSubstr(Win_Cp932ToUtf8(c.expected)));
    }
}

TEST_F(DataFaultTest, TheHookStandsInForTheEndAndTheLogSaysWhichFile)
{
    QZL::System::getInstance()->mLanguage = 1;
    QZL::SetDataFaultHook(RecordFault);
    const size_t mark = TestLog::Mark();
    QZL::DataFault("data/0100.qzp");
    ASSERT_EQ(s_faults.size(), 1u);
    EXPECT_EQ(s_faults[0].find("data/0100.qzp|The game's data file \"data/0100.qzp\""), 0u) << s_faults[0];
    EXPECT_NE(TestLog::Since(mark).find("データファイルが使えません [data/0100.qzp]"), std::string::npos);
}

// A file that came out of a pack is named with its folders and its pack, whether the fault
// names it by its path or by its file name alone; a file of no pack as it is named.
TEST_F(DataFaultTest, AFileOfAPackIsNamedWithItsFoldersAndItsPack)
{
    using namespace QZL::IO::Resource;
    const bool ownManager = !ResourceManager::GetInstance();
    if (ownManager) {
        ResourceManager::Create();
    }
    PackResource* pack = new (QZL::Memory::AREA_TYPE_SYS) PackResource();
    pack->Create("data/0010.qzp", nullptr, 0);
    pack->AddEntry("data/models/Enemy00/Enemy00.mdl");
    pack->AddEntry("data/script/chr/Nivella/Nivella.qzs");
    ASSERT_TRUE(ResourceManager::Register(pack));
    const struct {
        int language;
        const char* path;
        const char* expected;
    } cases[] = {
        {1, "Nivella.qzs",
         "The game's data file \"data/script/chr/Nivella/Nivella.qzs\" in \"data/0010.qzp\" is damaged or missing.\n"},
        {1, "data/models/Enemy00/Enemy00.mdl",
         "The game's data file \"data/models/Enemy00/Enemy00.mdl\" in \"data/0010.qzp\" is damaged or missing.\n"},
        {0, "Nivella.qzs",
         "ゲームのデータファイル「data/0010.qzp」の「data/script/chr/Nivella/Nivella.qzs」が壊れているか、見つかりません。\n"},
        {1, "data/script/chr/Other/Other.qzs", "The game's data file \"data/script/chr/Other/Other.qzs\" is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QZL::System::getInstance()->mLanguage = c.language;
        char text[768];
        QZL::FormatDataFault(text, sizeof(text), c.path);
        EXPECT_EQ(Win_Cp932ToUtf8(text).find(Win_Cp932ToUtf8(c.expected)), 0u) << Win_Cp932ToUtf8(text);
    }
    ResourceManager::Release("0010.qzp");
    if (ownManager) {
        ResourceManager::Destroy();
    }
}

// The check that a folder takes a block writes a file of its own: a link planted under the
// probe's name is never written through, and the answer is the folder's.
TEST(FolderTakesABlock, WritesThroughNoPlantedLink)
{
    TestEnv::ScopedTmpDir tmp("qzl-probe-block");
    const std::string victim = tmp.Path() + "/victim";
    ASSERT_TRUE(TestFiles::WriteText(victim, "kept"));
    ASSERT_EQ(symlink(victim.c_str(), (tmp.Path() + "/write.probe").c_str()), 0);
    const int folder = open(tmp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_TRUE(QZL::FolderTakesABlock(folder));
    close(folder);
    EXPECT_EQ(TestFiles::ReadText(victim), "kept");
    EXPECT_FALSE(TestFiles::Exists(tmp.Path() + "/write.probe"));
}

}  // namespace
