// Command group 23 run by assembled scripts: stage objects placed, queried and cleared (the
// ninth refused without a broadcast, a freed record reused, indices out of range), a fallen
// object ending the battle, the obstacles cleared and laid out, and nothing at all without a
// current stage; the objects' nearest and field limits, defence table and effect marks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Stage/Stage.h"
#include "Action/Stage/StageObject.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "QZSCmd/Id/QZSCmdId_Stage.h"
#include "common/Effect/EffectTestSupport.h"
#include "common/QZS/QZSScriptFixture.h"

namespace {

using namespace EffectTest;

_STAGE_T gStage;
TSK_T gListener;
std::vector<std::pair<uint32_t, uint32_t>> gBroadcasts;  // code, first argument

// Keeps the first two payload words of messages that are exactly 0x80000 and ignores the rest. The
// tests compare the list in order of arrival.
int32_t Listen(TSK_T* task, uint32_t message)
{
    if (message == 0x80000) {
        gBroadcasts.push_back({task->payload[0], task->payload[1]});
    }
    return 0;
}

// Static, because Common hands out a pointer into it long after SetUp has returned; a vector local
// to SetUp would leave that pointer dangling.
std::vector<uint8_t>& MarkFile()
{
    static std::vector<uint8_t> file;
    return file;
}

// Effects 209-211 are one lasting shine each.
const void* Common(int index, uint32_t* size)
{
    // Other indices have no file: the result is null and *size is left unwritten.
    if (index < 209 || index > 211) {
        return nullptr;
    }
    *size = static_cast<uint32_t>(MarkFile().size());
    return MarkFile().data();
}

class QZSCmdStageTest : public QzsTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        NUM_InitTables();
        EFT_Initialize(24);
        _EPRGSHINEPARAM_T block;
        memset(&block, 0, sizeof(block));
        block.head = Head(0, 0, -1, 0);
        EftEntry shine;
        shine.id = EFT_ID_SHINE;
        shine.block = Bytes(block);
        MarkFile() = WriteEft({shine});
        // Set once MarkFile is filled and before an object is placed, because placing an object
        // starts its mark effects from these files.
        EFT_SetCommonFileSource(Common);
        ctrl = ActionCtrl::Create();
        gctrl = GCtrl::Create();
        STAGE_Init(&gStage);
        gStage.index = 2;
        STAGE_SetObstacles(&gStage, 0);
        // The commands find their stage through this pointer; with null they do nothing, as the
        // second test shows.
        ctrl->mStage = &gStage;
        STGOBJ_Init();
        // The listener is static and was linked into the ring by the preceding test, so its old
        // contents are wiped before it is inserted again.
        memset(&gListener, 0, sizeof(gListener));
        TSK_InsertAfter(TSK_GetMarker(3), &gListener, Listen);
        gBroadcasts.clear();
    }
    void TearDown() override
    {
        // Roughly the reverse of SetUp: the static listener leaves the ring, then the objects go
        // while the controllers and the effect system still exist, and the file source is dropped
        // once the effects are finalized.
        TSK_Unlink(&gListener);
        STGOBJ_ClearAll();
        STGOBJ_Term();
        GCtrl::Destroy();
        ActionCtrl::Destroy();
        EFT_Finalize();
        EFT_SetCommonFileSource(nullptr);
        ScriptFixture::TearDown();
    }
    // Executes the script directly instead of through a frame, so its commands have taken effect
    // on return and the objects' task has not yet run over them. A body must therefore reach its
    // end without waiting.
    QZSTSK_T* Run(const std::string& body)
    {
        QZSTSK_T* task = Start(".header 1, 64, 32\n" + body + "\n end\n");
        if (task) {
            QZS_Exec(&task->qzs);
        }
        return task;
    }
    static int Used()
    {
        int n = 0;
        for (uint32_t i = 0; i < STGOBJ_NUM; ++i) {
            n += (STGOBJ_Get(i)->flags & STGOBJ_FLAG_USE) ? 1 : 0;
        }
        return n;
    }
    ActionCtrl* ctrl = nullptr;
    GCtrl* gctrl = nullptr;
};

TEST_F(QZSCmdStageTest, ScriptsPlaceQueryAndClearObjectsAndObstacles)
{
    // [work+4] is Work(task, 1), four bytes to a word. The answers to objisuse are read from r3 in
    // some lines and r6 in others, so both registers are covered. Valid indices are 0 to 7; 8 and
    // -1 must read as not in use.
    QZSTSK_T* task = Run(R"(
        stage.objreq 0.0, 0.0, 0.0, 100
        stage.objreq 1.0, 0.0, 0.0, 100
        stage.objreq 2.0, 0.0, 0.0, 100
        stage.objreq 3.0, 0.0, 0.0, 100
        stage.objreq 4.0, 0.0, 0.0, 100
        stage.objreq 5.0, 0.0, 0.0, 100
        stage.objreq 6.0, 0.0, 0.0, 100
        stage.objreq 7.0, 2.0, 0.0, 80
        stage.objreq 9.0, 0.0, 0.0, 100     ; a ninth: refused
        stage.objisuse #7
        mov [work], r3
        stage.objisuse #8
        mov [work+4], r6
        stage.objisuse #-1
        mov [work+8], r6
        stage.objlife #7
        mov [work+12], r6
        stage.objclear #0
        stage.objclear #12                  ; no such object: ignored
        stage.objisuse #0
        mov [work+16], r3
        stage.objreq -3.0, 1.0, 0.5, 40     ; takes the freed record 0
        stage.objishit #1
        mov [work+20], r3
        stage.clearobs #1
        stage.model
        mov [work+24], r3
)");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Work(task, 0), 1u);
    EXPECT_EQ(Work(task, 1), 0u);
    EXPECT_EQ(Work(task, 2), 0u);
    // Life is reported as a share of the maximum: object 7 has 80 of 80, so 1.0 and not 80.
    EXPECT_EQ(WorkF(task, 3), 1.0f);
    EXPECT_EQ(Work(task, 4), 0u);
    EXPECT_EQ(Work(task, 5), 0u);
    EXPECT_EQ(Work(task, 6), 0u);  // no stage model
    // Eight placed, one cleared, one placed again in the freed record.
    EXPECT_EQ(Used(), 8);
    const _STGOBJ_T* reused = STGOBJ_Get(0);
    // The position lies in the fourth row of the matrix: _41 is x, _42 is y, _43 is z.
    EXPECT_EQ(reused->mtx._41, -3.0f);
    EXPECT_EQ(reused->mtx._43, 0.5f);
    EXPECT_EQ(reused->maxLife, 40);
    EXPECT_EQ(reused->prim.flags & (GLCOL_FLAG_ENABLE | GLCOL_FLAG_ACTIVE | STGOBJ_PRIM_MARK), 0x13u);
    EXPECT_EQ(reused->prim.sphere.radius, 0.5f);
    EXPECT_EQ(STGOBJ_Get(7)->mtx._42, 2.0f);
    // One broadcast per object placed, with its index; none for the ninth.
    ASSERT_EQ(gBroadcasts.size(), 9u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(gBroadcasts[i], std::make_pair(6u, i));
    }
    // This ninth entry comes from the reuse of record 0, not from the refused request.
    EXPECT_EQ(gBroadcasts[8], std::make_pair(6u, 0u));
    EXPECT_FALSE(gStage.obstacle[1].prim.flags & GLCOL_FLAG_ENABLE);
    EXPECT_TRUE(gStage.obstacle[0].prim.flags & GLCOL_FLAG_ENABLE);

    // Hits, life and the end of the battle.
    STGOBJ_Get(1)->flags |= STGOBJ_FLAG_HIT;
    // Set directly, without a hit: 25 of a maximum of 100 gives the 0.25 expected below.
    STGOBJ_Get(2)->life = 25.0f;
    task = Run(R"(
        stage.objishit #1
        mov [work], r3
        stage.objlife #2
        mov [work+4], r6
)");
    EXPECT_EQ(Work(task, 0), 1u);
    EXPECT_EQ(WorkF(task, 1), 0.25f);
    Frame();  // the objects' task clears the hit marks
    EXPECT_FALSE(STGOBJ_Get(1)->flags & STGOBJ_FLAG_HIT);
    EXPECT_FALSE(ctrl->IsGameOver());
    // Object 2 at a quarter of its life did not end the battle in the last frame; a life of 0
    // does, once the next frame has run.
    STGOBJ_Get(3)->life = 0.0f;
    Frame();
    EXPECT_TRUE(ctrl->IsGameOver());  // a fallen object stays in use
    // Obstacles are laid out first so that the clear has something to remove. Index -1 stands for
    // all of them, in clearobs as in objclear.
    Run(R"(
        stage.setobs #1
        stage.clearobs #-1
        stage.objclear #-1
)");
    EXPECT_EQ(Used(), 0);
    // The end of the battle is not latched: with the fallen object cleared, it no longer holds.
    EXPECT_FALSE(ctrl->IsGameOver());
    for (const _STGOBSTACLE_T& o : gStage.obstacle) {
        EXPECT_FALSE(o.prim.flags & GLCOL_FLAG_ENABLE);
    }
}

TEST_F(QZSCmdStageTest, WithoutACurrentStageEveryCommandDoesNothing)
{
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    // Placed directly and marked as hit, so queries that ignored the missing stage would give a
    // non-zero answer. The broadcast it causes is cleared before the script runs.
    ASSERT_NE(STGOBJ_Req(&at, 10), nullptr);
    STGOBJ_Get(0)->flags |= STGOBJ_FLAG_HIT;
    ctrl->mStage = nullptr;
    gBroadcasts.clear();
    // Both registers start at 5, so a 0 in the first work word shows that the query wrote an
    // answer instead of leaving the register alone.
    QZSTSK_T* task = Run(R"(
        mov r3, #5
        mov r6, #5
        stage.clearobs #-1
        stage.setobs #2
        stage.objreq 1.0, 0.0, 0.0, 10
        stage.objisuse #0
        mov [work], r3
        stage.objlife #0
        mov [work+4], r6
        stage.objishit #0
        mov [work+8], r3
        stage.model
        mov [work+12], r6
        stage.objclear #-1
)");
    ASSERT_NE(task, nullptr);
    for (int word = 0; word < 4; ++word) {
        EXPECT_EQ(Work(task, word), 0u) << word;
    }
    // Still the one object: the request added none and objclear #-1 removed none.
    EXPECT_EQ(Used(), 1);
    EXPECT_TRUE(gBroadcasts.empty());
    int enabled = 0;
    for (const _STGOBSTACLE_T& o : gStage.obstacle) {
        enabled += (o.prim.flags & GLCOL_FLAG_ENABLE) ? 1 : 0;
    }
    // The three obstacles enabled by SetUp's layout 0 are still there after clearobs and setobs.
    EXPECT_EQ(enabled, 3);
    ctrl->mStage = &gStage;
}

TEST_F(QZSCmdStageTest, NearestObjectFieldAndDefence)
{
    const D3DXVECTOR3 a(0.0f, 0.0f, 0.0f), b(4.0f, 0.0f, 0.0f);
    ASSERT_NE(STGOBJ_Req(&a, 10), nullptr);
    ASSERT_NE(STGOBJ_Req(&b, 10), nullptr);
    struct Case {
        D3DXVECTOR3 point;
        int nearest;  // -1 none
        bool field;
    };
    // Objects stand at x = 0 and x = 4. Both limits are strict: 6.99 is 2.99 from the second and
    // inside, 7 is not; 103.9 is 99.9 away and found, 104 is not. The point at 3 is exactly 3 from
    // the first object but 1 from the second, so it counts as in the field.
    const Case cases[] = {
        {{2.0f, 0.0f, 0.0f}, 0, true},      // equal distances: the lower index
        {{3.0f, 0.0f, 0.0f}, 1, true},
        {{7.0f, 0.0f, 0.0f}, 1, false},     // exactly 3 from the field's centre: outside
        {{6.99f, 0.0f, 0.0f}, 1, true},
        {{104.0f, 0.0f, 0.0f}, -1, false},  // exactly 100 away: not chosen
        {{103.9f, 0.0f, 0.0f}, 1, false},
    };
    for (const Case& c : cases) {
        _STGOBJ_T* found = STGOBJ_FindNearest(&c.point);
        EXPECT_EQ(found, c.nearest < 0 ? nullptr : STGOBJ_Get(static_cast<uint32_t>(c.nearest))) << c.point.x;
        EXPECT_EQ(STGOBJ_IsInField(&c.point), c.field) << c.point.x;
    }
    EXPECT_EQ(STGOBJ_GetHealFrames(), 1800.0f);
    EXPECT_EQ(STGOBJ_Get(8), nullptr);

    struct Defence {
        int32_t mode, difficulty, stageNumber;
        float value;
    };
    // Mode 2 expects the same 50 as the story row with difficulty 1 and stage number 12.
    const Defence table[] = {
        {GCTRL_MODE_GUARDIAN, 0, 75, 160.0f}, {GCTRL_MODE_GUARDIAN, 3, 99, 200.0f},
        {GCTRL_MODE_GUARDIAN, 1, 0, 30.0f},   {GCTRL_MODE_STORY, 1, 12, 50.0f},
        {GCTRL_MODE_STORY, 0, 30, 110.0f},    {GCTRL_MODE_STORY, 3, 1, 90.0f},
        {2, 1, 12, 50.0f},
    };
    for (const Defence& d : table) {
        // The defence is worked out from state held in both controllers, so all three values are
        // written before each call.
        gctrl->mMode = d.mode;
        gctrl->mDifficulty = d.difficulty;
        ctrl->mStageNumber = d.stageNumber;
        EXPECT_EQ(STGOBJ_GetDefence(), d.value) << d.mode << " " << d.difficulty << " " << d.stageNumber;
    }
}

TEST_F(QZSCmdStageTest, MarksHoldWhileTimeStandsAndFadeOnceTheirObjectGoes)
{
    const D3DXVECTOR3 at(1.0f, 0.0f, 0.0f);
    ASSERT_NE(STGOBJ_Req(&at, 10), nullptr);
    std::vector<_EPRG_T*> first = Programs(EPRGSHINE_Task);
    ASSERT_EQ(first.size(), 3u);  // 209, 211 (no callback), 210
    // Asks a program's callback what to do: 0 carries on, 1 holds while the time scale is 0, 4
    // fades out. A program without a callback counts as 0.
    auto result = [](_EPRG_T* p) { return p->callback ? p->callback.Get()(p) : 0u; };
    EXPECT_EQ(result(first[0]), 0u);
    EXPECT_EQ(result(first[2]), 0u);
    ctrl->mTimeScale = 0.0f;
    EXPECT_EQ(result(first[0]), 1u);
    ctrl->mTimeScale = 1.0f;

    // Cleared and placed again within one frame: the old marks still fade out.
    STGOBJ_Clear(0);
    // The new object gets the same record, so the old marks cannot tell that theirs is gone just
    // by seeing record 0 in use.
    ASSERT_EQ(STGOBJ_Req(&at, 10), STGOBJ_Get(0));
    std::vector<_EPRG_T*> all = Programs(EPRGSHINE_Task);
    // The old three come first, then the new three. Entries 1 and 4 are the ones without a
    // callback and are not asked.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(result(all[0]), 4u);
    EXPECT_EQ(result(all[2]), 4u);
    EXPECT_EQ(result(all[3]), 0u);
    EXPECT_EQ(result(all[5]), 0u);
    STGOBJ_ClearAll();
    EXPECT_EQ(result(all[3]), 4u);
}

}  // namespace
