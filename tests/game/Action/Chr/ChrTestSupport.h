// Characters in tests: a task ring, the file and resource managers with the script reader,
// the game and gameplay states, the character pool, and scripts registered by name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "ChrPack.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLQZSResource.h"
#include "Utility/QZLNumFunction.h"
#include "common/QZS/QZSScriptFixture.h"

namespace ChrTest {

// Error reports counted; the run goes on (the fatal path's seam).
inline int& Errors()
{
    static int n = 0;
    return n;
}
inline bool CountError(const char*, const char*, unsigned)
{
    ++Errors();
    return true;
}

// A script that stands still: the character script of kinds without their own.
constexpr const char* kIdleScript = ".header 1, 4, 16\nloop:\n    wait 1\n    jmp loop\n";
// The enemy's script stands still too and carries status tables: rows keyed 1, 10, 20 and
// the end row, and at the very end of the image a table without its end row.
constexpr const char* kEnemyScript = R"(.header 1, 4, 16
loop:
    wait 1
    jmp loop
rows:
    .word 1, 100.0, 50.0, 10, 11, 12, 13, 1.0, 1.0, 1.0, 5.0, 7
    .word 10, 200.0, 60.0, 20, 21, 22, 23, 1.0, 1.0, 1.0, 5.0, 7
    .word 20, 300.0, 70.0, 30, 31, 32, 33, 1.0, 2.0, 1.0, 5.0, 7
    .word -1, 400.0, 80.0, 40, 41, 42, 43, 1.0, 1.0, 1.0, 5.0, 7
open:
    .word 1, 100.0, 50.0, 10, 11, 12, 13, 1.0, 1.0, 1.0, 5.0, 7
)";

class ChrFixture : public QzsTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        NUM_InitTables();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            mOwnGCtrl = true;
        }
        GCtrl::GetInstance()->Init();
        if (!ActionCtrl::GetInstance()) {
            ActionCtrl::Create();
            mOwnAction = true;
        }
        ActionCtrl::GetInstance()->Reset();
        CHR_TableInit();
        CHRRESOURCE_Init();
        Errors() = 0;
        QZL::SetAssertHook(CountError);
        if (mDefaultScripts) {
            RegisterScript("data/script/chr/Nivella/Nivella.qzs", kIdleScript);
            RegisterScript("data/script/chr/Enemy00/Enemy00.qzs", kEnemyScript);
        }
    }

    void TearDown() override
    {
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            while (_CHR_T* c = CHR_GetGroupTop(g)) {
                CHR_Delete(c, true);
            }
        }
        CHR_TableTerm();
        QZL::SetAssertHook(nullptr);
        ActionCtrl::GetInstance()->Reset();
        if (mOwnAction) ActionCtrl::Destroy();
        if (mOwnGCtrl) GCtrl::Destroy();
        ScriptFixture::TearDown();
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
    }

    // Assembles a script (which may include "chr.inc") and registers it under its path (the
    // resource takes the file name).
    void RegisterScript(const std::string& path, const std::string& source)
    {
        qzsasm::Result result = ChrPack::Assemble(source);
        ASSERT_TRUE(result.ok) << result.ErrorText();
        mLabels = result.labels;
        const std::vector<uint8_t> bytes = qzsasm::Complement(result.code);
        ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(path.c_str()), bytes.data(),
                                                          static_cast<uint32_t>(bytes.size())),
                  0u);
    }

    // Start of a registered script's image.
    static const uint8_t* Image(const char* name)
    {
        auto* res = static_cast<QZL::IO::Resource::QZSResource*>(QZL::IO::Resource::ResourceManager::GetResource(name));
        return res ? res->GetCode() : nullptr;
    }

    _CHR_T* Create(int kind, int group, int padNo = -1, bool part = false, int cpu = 0)
    {
        ActSetupChr setup;
        setup.mKind = kind;
        setup.mGroup = group;
        setup.mValue = cpu;
        setup.mLinkPart = part ? 1 : 0;
        _CHR_T* c = CHR_Create(padNo, &setup);
        if (c) CHR_Init(c);
        return c;
    }

    bool mDefaultScripts = true;  // idle scripts for kinds 1 and 2
    bool mOwnGCtrl = false;
    bool mOwnAction = false;
};

}  // namespace ChrTest
