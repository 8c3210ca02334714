// The effect system and the program head every kind shares, run on the task ring without a
// device: kinds and names, the life phases and their alpha, the requester's callback, task
// messages, the time scale, full pools and refused markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Effect/Program/EPRGBlur.h"
#include "Effect/QZLEffect.h"
#include "Effect/QZLEffectEmitter.h"
#include "common/Effect/EffectTestSupport.h"

namespace {

using namespace EffectTest;

// Each test requests programs, steps the task ring and reads the program's head to see what
// changed. The fixture restarts the task ring and the effect system for each test and makes one
// pass last one frame, so a Step count equals elapsed frames at time scale 1. Tests go on reading
// a program's pointer after it has ended, so they rely on its pool slot staying readable and on no
// other request taking it in between. The recorder's answer is shared state that persists until a
// test changes it.
class EffectSystemTest : public EffectFixture {
protected:
    // Zeroes the whole block before filling it in, so every parameter outside the head and the
    // colour has a known value.
    _EPRGBLUR_T* Blur(const _EPRGPARAM_T& head)
    {
        _EPRGBLURPARAM_T block;
        memset(&block, 0, sizeof(block));
        block.head = head;
        block.colour = 0xFF000000;
        return EPRGBLUR_Req(&block);
    }
};

// Ids on both sides of the valid range, -1 and 11, must give size 0 rather than read past a table.
TEST_F(EffectSystemTest, KindsHaveTheirBlockSizesNamesAndFlagNames)
{
    struct Kind {
        int id;
        int size;
        const char* name;
    };
    const Kind kinds[] = {{0, 188, "SHINE"}, {1, 344, "CIRCLE"},   {2, 272, "ZANPLU"}, {3, 144, "ZANBBD"},
                          {4, 252, "SPIRAL"}, {5, 300, "SPIRALG"}, {6, 68, "BLUR"},     {7, 620, "PARTICLE"},
                          {8, 100, "MIRAGE"}, {9, 204, "ELECT"},   {10, 184, "RIPPLE"}, {11, 0, ""},
                          {-1, 0, ""}};
    for (const Kind& k : kinds) {
        EXPECT_EQ(EFT_GetParamSize(k.id), k.size) << k.id;
        EXPECT_STREQ(EFT_GetName(k.id), k.name) << k.id;
    }
    EXPECT_STREQ(EPRG_GetFlagName(0), "ZTEST");
    EXPECT_STREQ(EPRG_GetFlagName(1), "NOZWRITE");
    EXPECT_STREQ(EPRG_GetFlagName(5), "W_FLOAT");
    // A bit without a name comes back as its number padded to two digits, so bit 6 reads "06".
    EXPECT_STREQ(EPRG_GetFlagName(6), "06");
    EXPECT_STREQ(EPRG_GetFlagName(31), "31");
    EXPECT_STREQ(EPRGBLUR_GetFlagName(3), "03");
}

TEST_F(EffectSystemTest, DelayHoldAndEndFollowTheFrameSteps)
{
    const int tasks = TSK_Count();
    _EPRGBLUR_T* blur = Blur(Head(5, 0, 10, 0));
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_DELAY);
    // The life total leaves out the delay: 0 + 10 + 0 frames here, although the program occupies
    // its slot for longer.
    EXPECT_EQ(blur->head.lifeTotal, 10);
    // The task joins the ring at the request, not when the delay ends.
    EXPECT_EQ(TSK_Count(), tasks + 1);
    Step(4);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_DELAY);
    EXPECT_EQ(blur->head.frameCount, 0);
    Step();  // the delay runs out; this step already counts
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_HOLD);
    EXPECT_FLOAT_EQ(blur->head.phaseTime, 1.0f);
    EXPECT_FLOAT_EQ(blur->head.alpha, 1.0f);
    Step(8);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_HOLD);
    Step();  // phase time 10: dead, out of the ring and free in the same step
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FREE);
    EXPECT_EQ(TSK_Count(), tasks);
}

TEST_F(EffectSystemTest, FadesRiseAndFallWithThePhaseTime)
{
    _EPRGBLUR_T* blur = Blur(Head(0, 10, 0, 10));
    ASSERT_NE(blur, nullptr);
    Step(5);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FADEIN);
    EXPECT_FLOAT_EQ(blur->head.alpha, 0.5f);
    // Fifteen frames in all: ten complete the fade-in, the zero-length hold is passed over, and
    // five of the ten fade-out frames leave alpha at 0.5.
    Step(10);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FADEOUT);
    EXPECT_FLOAT_EQ(blur->head.alpha, 0.5f);
    Step(5);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FREE);
}

TEST_F(EffectSystemTest, AnEndlessHoldWaitsForTheFadeOutItsCallbackAsksFor)
{
    _EPRGBLUR_T* blur = Blur(Head(0, 4, -1, 10));
    ASSERT_NE(blur, nullptr);
    EPRG_SetCallback(&blur->head, RecordCallback, nullptr);
    Step(100);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_HOLD);
    EXPECT_FLOAT_EQ(blur->head.alpha, 1.0f);
    EXPECT_FLOAT_EQ(blur->head.phaseTime, 4.0f);  // the clock stops in an endless hold
    // One call per pass, so the callback keeps running while the phase clock stands still.
    EXPECT_EQ(TheRecorder().calls, 100);

    TheRecorder().answer = EPRG_RESULT_FADEOUT;
    Step();
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FADEOUT);
    EXPECT_FLOAT_EQ(blur->head.alpha, 0.9f);  // from full strength, one frame of ten
    // Withdraws the request so that the remaining nine frames run on the fade-out timer alone.
    TheRecorder().answer = 0;
    Step(8);
    EXPECT_NEAR(blur->head.alpha, 0.1f, 1e-5f);
    Step();
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FREE);
}

TEST_F(EffectSystemTest, CallbackResultsHoldTheTimersOrEndTheProgram)
{
    _EPRGBLUR_T* blur = Blur(Head(0, 10, 10, 10));
    ASSERT_NE(blur, nullptr);
    EPRG_SetCallback(&blur->head, RecordCallback, nullptr);
    Step(3);
    const float time = blur->head.phaseTime;
    TheRecorder().answer = EPRG_RESULT_HOLD | EPRG_RESULT_NODRAW;
    // Long enough to prove the hold: unheld, 3 + 20 frames would have run past both the fade-in
    // and the hold phase.
    Step(20);
    EXPECT_FLOAT_EQ(blur->head.phaseTime, time);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FADEIN);
    TheRecorder().answer = EPRG_RESULT_END;
    Step();
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_FREE);
    // A null program is tolerated and hands back null.
    EXPECT_EQ(EPRG_SetCallback(nullptr, RecordCallback, nullptr), nullptr);
}

TEST_F(EffectSystemTest, HeldDuringItsDelayAProgramWaitsUndrawn)
{
    _EPRGBLUR_T* blur = Blur(Head(3, 0, 5, 0));
    ASSERT_NE(blur, nullptr);
    EPRG_SetCallback(&blur->head, RecordCallback, nullptr);
    TheRecorder().answer = EPRG_RESULT_HOLD;
    // The callback is already consulted during the delay, so its hold freezes the delay timer at
    // the full 3 frames.
    Step(10);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_DELAY);
    EXPECT_FLOAT_EQ(blur->head.delayTimer, 3.0f);
    TheRecorder().answer = 0;
    Step(3);
    EXPECT_EQ(blur->head.phase, EPRG_PHASE_HOLD);
}

TEST_F(EffectSystemTest, ReleaseMessagesEndProgramsOnlyWithCodeZero)
{
    _EPRGBLUR_T* a = Blur(Head(0, 0, -1, 0));
    _EPRGBLUR_T* b = Blur(Head(0, 0, -1, 0));
    ASSERT_TRUE(a && b);
    Step();
    TSK_Broadcast(0x100, 7, nullptr);
    // Replies count the tasks that answered, not those that ended: code 7 gets three replies, yet
    // both programs live on.
    EXPECT_EQ(TSK_GetReplyCount(), 3);  // both programs and the particle task
    Step();
    EXPECT_EQ(a->head.phase, EPRG_PHASE_HOLD);
    EXPECT_EQ(TSK_Broadcast(0x100, 0, nullptr), 1);
    EXPECT_EQ(a->head.phase, EPRG_PHASE_DEAD);  // freed at the next frame step
    Step();
    EXPECT_EQ(a->head.phase, EPRG_PHASE_FREE);
    EXPECT_EQ(b->head.phase, EPRG_PHASE_FREE);

    a = Blur(Head(0, 0, -1, 0));
    ASSERT_NE(a, nullptr);
    TSK_Broadcast(0x1, 5, nullptr);  // a removal ends it whatever the code
    // Only one program is left, because b was freed above.
    EXPECT_EQ(TSK_GetReplyCount(), 2);  // the program and the particle task
    Step();
    EXPECT_EQ(a->head.phase, EPRG_PHASE_FREE);
}

TEST_F(EffectSystemTest, TheTimeScaleDrivesEveryTimer)
{
    _EPRGBLUR_T* late = Blur(Head(2, 0, -1, 0));
    ASSERT_NE(late, nullptr);
    EFT_SetTimeScale(0.0f);
    EXPECT_FLOAT_EQ(EFT_GetFrameStep(), 0.0f);
    Step(10);
    EXPECT_EQ(late->head.phase, EPRG_PHASE_DELAY);  // the delay never runs out
    EFT_SetTimeScale(2.0f);
    EXPECT_FLOAT_EQ(EFT_GetFrameStep(), 2.0f);
    // One pass now advances two frames, which uses up the whole delay of 2 at once and gives an
    // age of 2.
    Step();
    EXPECT_EQ(late->head.phase, EPRG_PHASE_HOLD);
    EXPECT_FLOAT_EQ(late->head.age, 2.0f);
    // A restart must reset the scale to 1. The system is left running again for the fixture's
    // teardown to finalize.
    EFT_Finalize();
    EFT_Initialize(24);
    EXPECT_FLOAT_EQ(EFT_GetTimeScale(), 1.0f);
}

TEST_F(EffectSystemTest, FullPoolsWarnAndStartNothing)
{
    struct Pool {
        int id;
        int slots;
        const char* warning;
    };
    const Pool pools[] = {
        {EFT_ID_SHINE, 32, "EPRGSHINE_Req: WARNING 空きが無い\n"},
        {EFT_ID_CIRCLE, 64, "EPRGCIRCLE_Req: WARNING 空きが無い\n"},
        {EFT_ID_ZANPLU, 32, "EPRGZANPLU_Req: WARNING 空きが無い\n"},
        {EFT_ID_ZANBBD, 32, "EPRGZANBBD_Req: WARNING 空きが無い\n"},
        {EFT_ID_SPIRAL, 32, "EPRGSPIRAL_Req: WARNING 空きが無い\n"},
        {EFT_ID_SPIRALG, 16, "EPRGSPIRALG_Req: WARNING 空きが無い\n"},
        {EFT_ID_BLUR, 4, "EPRGBLUR_Req: WARNING 空きが無い\n"},
        {EFT_ID_MIRAGE, 4, "EPRGMIRAGE_Req: WARNING 空きが無い\n"},
        {EFT_ID_ELECT, 16, "EPRGELECT_Req: WARNING 空きが無い\n"},
    };
    for (const Pool& pool : pools) {
        std::vector<uint8_t> block(EFT_GetParamSize(pool.id), 0);
        _EPRGPARAM_T head = Head(0, 0, -1, 0);
        // Works for every kind in the table because each parameter block begins with the common
        // head; the rest stays zero.
        memcpy(block.data(), &head, sizeof(head));
        _EFTEMIT_T emitter;
        EEMIT_Init(&emitter, nullptr, static_cast<uint32_t>(pool.id), block.data());
        const int tasks = TSK_Count();
        for (int i = 0; i < pool.slots; ++i) {
            EEMIT_Req(&emitter, 0, nullptr, nullptr, nullptr, nullptr, true, nullptr, nullptr, 0);
        }
        EXPECT_EQ(TSK_Count(), tasks + pool.slots) << pool.warning;
        // Marked after the pool is full, so the log text compared below comes from the one surplus
        // request alone. For blur, that is the fifth request against 4 slots.
        const size_t mark = TestLog::Mark();
        EEMIT_Req(&emitter, 0, nullptr, nullptr, nullptr, nullptr, true, nullptr, nullptr, 0);
        EXPECT_EQ(TSK_Count(), tasks + pool.slots) << pool.warning;
        EXPECT_EQ(TestLog::Since(mark), pool.warning);
        // Empties the pool and returns the task count to its starting value, so no kind affects
        // the next one's counts.
        EPRG_ClearAll();
        EXPECT_EQ(TSK_Count(), tasks) << pool.warning;
    }
}

TEST_F(EffectSystemTest, AMarkerOutsideTheRingIsRefusedAndTheSlotStaysFree)
{
    for (int marker : {30, -1}) {
        const size_t mark = TestLog::Mark();
        EXPECT_EQ(Blur(Head(0, 0, -1, 0, marker)), nullptr) << marker;
        EXPECT_NE(TestLog::Since(mark).find("EPRG_Link"), std::string::npos);
    }
    // Fills the entire pool: had either refused request kept its slot, one of these would return
    // null.
    for (int i = 0; i < EPRGBLUR_POOL_NUM; ++i) {
        EXPECT_NE(Blur(Head(0, 0, -1, 0)), nullptr);
    }
}

}  // namespace
