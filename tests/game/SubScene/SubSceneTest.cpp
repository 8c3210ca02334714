// The sub-scene environment: its words and flags, and the background slots that request and
// release their packs through the file manager.
#include <gtest/gtest.h>

#include "GameObject/QZLTask.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZS/QZS.h"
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


// A scene's script that ended by itself freed its task; a task started later in the same record
// is another script's, and the scene's release must leave it running.
TEST(SubSceneScriptTest, ReleaseLeavesATaskThatTookTheRecordOfOneThatEnded)
{
    TSK_Init();
    // One thread, no work area, a small stack; the code is never run.
    static unsigned int image[] = {1, 0, 16, 0, 0};
    SUBSCENE_SCRIPT_T scene = {QZS_ReqStartNext(image, 0, 0), 0};
    ASSERT_NE(scene.task, nullptr);
    scene.serial = QZS_GetSerial(scene.task);
    EXPECT_NE(scene.serial, 0u);

    // The script ends: marked, then deleted (unlinked and freed) at its next step.
    scene.task->status = QZS_STATUS_DELETE;
    TSK_Exec(&scene.task->tsk);
    QZSTSK_T* other = QZS_ReqStartNext(image, 0, 0);
#if defined(__SANITIZE_ADDRESS__)
    if (other != scene.task) {
        GTEST_SKIP() << "the address build holds freed blocks back: the record is not taken again at once";
    }
#endif
    ASSERT_EQ(other, scene.task) << "the record was not taken again: the case is not shown";
    EXPECT_NE(QZS_GetSerial(other), scene.serial);

    SUBSCENE_ReleaseScriptTask(&scene);
    EXPECT_EQ(scene.task, nullptr);
    EXPECT_EQ(TSK_GetMarker(0)->next.Get(), &other->tsk);
    EXPECT_NE(other->qzs.pReg.Get(), nullptr);

    // The task still the one started is released.
    SUBSCENE_SCRIPT_T mine = {other, QZS_GetSerial(other)};
    SUBSCENE_ReleaseScriptTask(&mine);
    EXPECT_EQ(mine.task, nullptr);
    EXPECT_EQ(TSK_GetMarker(0)->next.Get(), TSK_GetMarker(1));
}

}  // namespace
