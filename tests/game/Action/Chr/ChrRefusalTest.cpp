// A character whose script cannot be used (cut to its header) is not made: an enemy is
// refused with a log line and never counts as one to beat; the heroine is damaged data.
#include "ChrTestSupport.h"

#include <string>
#include <vector>

#include "DataFaultStandIn.h"
#include "Debug/QZLDataFault.h"
#include "TestLog.h"

namespace {

std::vector<std::string> s_faults;

void KeepFault(const char* path, const char*)
{
    s_faults.push_back(path);
}

class ChrRefusalTest : public ChrTest::ChrFixture {
protected:
    ChrRefusalTest() { mDefaultScripts = false; }
    void SetUp() override
    {
        TestLog::Open();
        ChrFixture::SetUp();
        s_faults.clear();
        QZL::SetDataFaultHook(KeepFault);
    }
    void TearDown() override
    {
        QZL::SetDataFaultHook(TestLog::DataFaultGoesOn);
        ChrFixture::TearDown();
    }
    // The script cut after its header, as the file holds it.
    void RegisterCut(const std::string& path)
    {
        qzsasm::Result result = ChrPack::Assemble(ChrTest::kIdleScript);
        ASSERT_TRUE(result.ok) << result.ErrorText();
        std::vector<uint8_t> bytes = qzsasm::Complement(result.code);
        bytes.resize(QZS_HEADER_WORDS * 4);
        ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(path.c_str()), bytes.data(),
                                                          static_cast<uint32_t>(bytes.size())),
                  0u);
    }
};

TEST_F(ChrRefusalTest, AnEnemyWithoutAUsableScriptIsNotMadeAndNotWaitedFor)
{
    RegisterScript("data/script/chr/Nivella/Nivella.qzs", ChrTest::kIdleScript);
    RegisterCut("data/script/chr/Enemy00/Enemy00.qzs");
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(Create(2, 1, 1), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("CHR_Create: WARNING data/script/chr/Enemy00/Enemy00.qzs が使えないため、キャラを作らない (kind 2)"),
              std::string::npos)
        << TestLog::Since(mark);
    EXPECT_EQ(CHR_CountEnemies(true), 0);
    EXPECT_TRUE(s_faults.empty());
    // The heroine with a sound script is made as ever.
    EXPECT_NE(Create(1, 0, 0), nullptr);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(ChrRefusalTest, TheHeroineWithoutAUsableScriptIsDamagedData)
{
    RegisterCut("data/script/chr/Nivella/Nivella.qzs");
    EXPECT_EQ(Create(1, 0, 0), nullptr);
    EXPECT_EQ(s_faults, std::vector<std::string>{"data/script/chr/Nivella/Nivella.qzs"});
    EXPECT_EQ(CHR_GetBySlot(0), nullptr);
}

}  // namespace
