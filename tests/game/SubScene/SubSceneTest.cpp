// The sub-scene environment: its words and flags, and the background slots that request and
// release their packs through the file manager.
#include <gtest/gtest.h>

#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "SubScene/SubScene.h"
#include "TestLog.h"

namespace {

class SubSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        // Packs already in memory: a request adds a reference, a release takes one.
        for (const char* pack : {"bg/a.qzp", "bg/b.qzp"}) {
            QZL::IO::FileManager::RegistFromMemory(QZL::Path(pack), "pack", 4);
        }
    }
    void TearDown() override
    {
        SUBSCENE_Destroy();
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
    }
    static int Refs(const char* pack) { return QZL::IO::FileManager::GetRefCount(QZL::Path(pack)); }
};

TEST_F(SubSceneTest, WordsAndFlagsAndTheSelectionThatSurvivesAClear)
{
    EXPECT_FALSE(SUBSCENE_IsRunning());
    EXPECT_EQ(SUBSCENE_TakeSelection(), 0);
    SUBSCENE_SetState(1);  // nothing to set
    SUBSCENE_Create();
    EXPECT_TRUE(SUBSCENE_IsRunning());
    SUBSCENE_SetState(1);
    EXPECT_FALSE(SUBSCENE_IsRunning());

    SUBSCENE_SetSelection(3);
    SUBSCENE_SetSignal(0x101);
    SUBSCENE_SetFloorEnable(1);
    SUBSCENE_SetSoundGroup(5);
    SUBSCENE_Clear();
    EXPECT_TRUE(SUBSCENE_IsRunning());
    EXPECT_EQ(SUBSCENE_TakeSignal(), 0);
    EXPECT_EQ(SUBSCENE_GetFloorEnable(), 0);
    EXPECT_EQ(SUBSCENE_Get()->soundGroup, 0);
    EXPECT_EQ(SUBSCENE_Get()->characterId, -1);
    EXPECT_EQ(SUBSCENE_TakeSelection(), 3);
    EXPECT_EQ(SUBSCENE_TakeSelection(), 0);
    SUBSCENE_SetSignal(0x101);
    EXPECT_EQ(SUBSCENE_TakeSignal(), 1);  // the low byte
    EXPECT_EQ(SUBSCENE_TakeSignal(), 0);

    // A second create keeps the record and clears the selection too.
    SUBSCENE_ENV_T* env = SUBSCENE_Get();
    SUBSCENE_SetSelection(9);
    SUBSCENE_Create();
    EXPECT_EQ(SUBSCENE_Get(), env);
    EXPECT_EQ(SUBSCENE_TakeSelection(), 0);
}

TEST_F(SubSceneTest, BackgroundSlotsRequestAndReleaseTheirPacks)
{
    SUBSCENE_Create();
    SUBSCENE_SetBackground1("bg/a.qzp", "texture/a1.png");
    EXPECT_EQ(Refs("bg/a.qzp"), 2);
    // The same pack with another picture keeps the pack and takes the new name.
    SUBSCENE_SetBackground1("bg/a.qzp", "texture/a2.png");
    EXPECT_EQ(Refs("bg/a.qzp"), 2);
    EXPECT_EQ(SUBSCENE_Get()->background1Texture, "texture/a2.png");
    SUBSCENE_SetBackground1("bg/b.qzp", "texture/b1.png");
    EXPECT_EQ(Refs("bg/a.qzp"), 1);
    EXPECT_EQ(Refs("bg/b.qzp"), 2);

    // Slot 2 with the same pack and another texture keeps the pack.
    SUBSCENE_SetBackground2("bg/a.qzp", "texture/a1.png");
    SUBSCENE_SetBackground2("bg/a.qzp", "texture/a2.png");
    EXPECT_EQ(Refs("bg/a.qzp"), 2);
    EXPECT_EQ(SUBSCENE_Get()->background2Texture, "texture/a2.png");

    // Released slots forget their packs: a second release takes nothing more.
    SUBSCENE_ReleaseBackgrounds();
    EXPECT_EQ(Refs("bg/a.qzp"), 1);
    EXPECT_EQ(Refs("bg/b.qzp"), 1);
    SUBSCENE_ReleaseBackgrounds();
    EXPECT_EQ(Refs("bg/a.qzp"), 1);
    EXPECT_EQ(Refs("bg/b.qzp"), 1);
    // And the same pack set again is requested again.
    SUBSCENE_SetBackground1("bg/b.qzp", "texture/b1.png");
    EXPECT_EQ(Refs("bg/b.qzp"), 2);
    SUBSCENE_SetBackground1("", "");
    EXPECT_EQ(Refs("bg/b.qzp"), 1);

    // What a script leaves behind goes with the next scene's clear.
    SUBSCENE_SetBackground1("bg/a.qzp", "texture/a1.png");
    SUBSCENE_SetBackground2("bg/b.qzp", "texture/b1.png");
    SUBSCENE_Clear();
    EXPECT_EQ(Refs("bg/a.qzp"), 1);
    EXPECT_EQ(Refs("bg/b.qzp"), 1);
    EXPECT_EQ(SUBSCENE_Get()->background1Pack, "");
}

}  // namespace
