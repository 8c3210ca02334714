// Headless: from a generated pack, the heroine (pad 0) and a CPU enemy run 120 frames on the
// task ring through their assembled character and CPU scripts.
#include <cmath>

#include "Action/Chr/ChrStatus.h"
#include "ChrDeviceFixture.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "IO/QZLPad.h"

namespace {

// The heroine: installs her status and voice tables, walks right while the pad holds right
// (run speed from a motion-parameter record, group 27), starts her walk motion once, jumps on
// button 1 (air slide and vertical speed from another record) and stops when nothing is held.
const char kHeroine[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @status
    mov [r7+CHR_pStatusData], r8
    p.lea r8, @voice
    mov [r7+CHR_pVoiceTable], r8
    p.lea r9, @walk
    p.lea r10, @jump
    chract.setmotion r7, #1, "Nivella_walk.anm"
    mov r11, #0
    wait 1
loop:
    chr.think r7
    chr.flagtest r7, #CHR_MV_AIRBORNE, 2
    jnz moved
    chr.input r7, #CHR_IN_B1, 1
    jnz jumping
    chr.input r7, #CHR_IN_RIGHT, 0
    jz stand
    chrmove.rot r7, #0.0, #90.0, #0.0
    chrmove.prma r7, r9, #1.0
    i.jnz r11, moved
    chract.play r7, #1, #1
    mov r11, #1
    jmp moved
stand:
    chrmove.clra r7
    jmp moved
jumping:
    chrmove.prmc r7, r10, #1.0
moved:
    chr.move r7
    wait 1
    jmp loop
status:
    .word 0, 500.0, 100.0, 10, 11, 12, 13, 1.0, 1.0, 1.0, 0.0, 0
    .word -1, 500.0, 100.0, 10, 11, 12, 13, 1.0, 1.0, 1.0, 0.0, 0
voice:
    .word 2, 0.0, 0.1, 0.0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111
walk:
    .word 1, 0, 0, 0, 0, 0, 0, 0.05, 0.0
jump:
    .word 1, 0, 0, 0, 0, 90.0, 0, 0.03, 0.15
)";

// The enemy thinks and moves; its CPU script holds left every frame.
const char kEnemy[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @status
    mov [r7+CHR_pStatusData], r8
    wait 1
loop:
    chr.think r7
    chr.move r7
    wait 1
    jmp loop
status:
    .word -1, 80.0, 0.0, 5, 5, 5, 5, 1.0, 1.0, 1.0, 3.0, 2
)";
const char kEnemyCpu[] = R"(
.include "chr.inc"
.header 1, 4, 16
    mov r7, msgdata
loop:
    mov [r7+CHR_cpuInput], #CHR_IN_LEFT
    wait 1
    jmp loop
)";

class ChrSceneTest : public ChrTest::ChrDeviceFixture {
protected:
    void SetUp() override
    {
        ChrDeviceFixture::SetUp();
        RegisterPack({
            {"data/models/Nivella/Nivella.mdl", ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()))},
            {"data/models/Nivella/Nivella_walk.anm", ChrPack::Bytes(ModelWriter::WriteQzlMotion(ChrPack::Walk()))},
            {"data/models/Enemy00/Enemy00.mdl", ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()))},
            {"data/script/chr/Nivella/Nivella.qzs", ChrPack::Script(kHeroine)},
            {"data/script/chr/Enemy00/Enemy00.qzs", ChrPack::Script(kEnemy)},
            {"data/script/cpu/Enemy00/Enemy00Cpu.qzs", ChrPack::Script(kEnemyCpu)},
        });
        StartRing();
    }
};

TEST_F(ChrSceneTest, HeroineWalksAndJumpsWhileTheEnemyTakesItsCpuInput)
{
    ActionCtrl::GetInstance()->mState = 4;
    _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    const _SAVEDATA_T saved = *save;
    save->maxHp = 300;
    _CHR_T* heroine = Create(1, 0, 0);
    _CHR_T* enemy = Create(2, 1, -1, false, 1);
    ASSERT_NE(heroine, nullptr);
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(heroine->pModel.Get(), nullptr);
    EXPECT_FALSE(heroine->pModel->IsNodeVisible("Lhand01"));  // the heroine's hand nodes are hidden
    EXPECT_TRUE(enemy->pModel->IsNodeVisible("Lhand01"));
    ASSERT_NE(enemy->pCpuTask.Get(), nullptr);
    EXPECT_EQ(heroine->pCpuTask.Get(), nullptr);  // no "NivellaCpu.qzs"
    EXPECT_FLOAT_EQ(heroine->status.hp, 300.0f);  // the player's values come from her progress
    *save = saved;
    EXPECT_FLOAT_EQ(enemy->status.hp, 80.0f);      // the enemy's from its script's row
    ASSERT_NE(heroine->pVoiceTable.Get(), nullptr);
    EXPECT_EQ(heroine->pVoiceTable->voice[3][0], 109);

    float walkedTo = 0.0f;
    float lastMotionFrame = -1.0f;
    float peak = 0.0f;
    int landedAt = 0;
    for (int frame = 1; frame <= 120; ++frame) {
        ChrTest::PadWord() = frame <= 40 ? QZL::Pad::LSTICK_RIGHT : (frame == 50 ? QZL::Pad::ACTION_0 : 0u);
        TSK_ExecAll(true);
        SCOPED_TRACE(frame);
        EXPECT_FLOAT_EQ(heroine->floor.height, 0.0f);
        EXPECT_NEAR(std::fmod(heroine->rot[1] + 360.0f, 360.0f), 90.0f, 1e-3f);
        if (frame <= 40) {
            EXPECT_NEAR(heroine->pos[0], 0.05f * frame, 1e-3f);
            EXPECT_FLOAT_EQ(heroine->pos[1], 0.0f);
            EXPECT_EQ(heroine->pAnmCtrl->GetMotionId(), 1);
            EXPECT_GT(heroine->pAnmCtrl->GetFrame(), lastMotionFrame);
            lastMotionFrame = heroine->pAnmCtrl->GetFrame();
            walkedTo = heroine->pos[0];
        } else if (frame < 50) {
            EXPECT_NEAR(heroine->pos[0], walkedTo, 1e-4f);  // stopped
        } else if (frame == 50) {
            EXPECT_NEAR(heroine->pos[1], 0.15f, 1e-4f);
            EXPECT_TRUE(heroine->moveFlags & CHR_MV_AIRBORNE);
        } else if (!landedAt) {
            peak = std::max(peak, heroine->pos[1]);
            if (!(heroine->moveFlags & CHR_MV_AIRBORNE)) {
                landedAt = frame;
                EXPECT_TRUE(heroine->moveFlags & CHR_MV_LANDED);
                EXPECT_LT(heroine->pos[1], 0.1f);
                EXPECT_GE(heroine->pos[1], -0.01f);
                EXPECT_FLOAT_EQ(heroine->motion.vSpeed, 0.0f);
            } else {
                EXPECT_GT(heroine->pos[0], walkedTo);  // sliding through the air along her yaw
            }
        } else {
            EXPECT_FLOAT_EQ(heroine->motion.vSpeed, 0.0f);
        }
        // The enemy's CPU word arrives from the frame after its script first ran.
        EXPECT_EQ(enemy->input, frame >= 2 ? CHR_IN_LEFT : 0u);
        EXPECT_EQ(enemy->rawInput, frame >= 2 ? CHR_IN_LEFT : 0u);
    }
    EXPECT_GT(peak, 1.0f);
    EXPECT_GT(landedAt, 70);
    EXPECT_LT(landedAt, 100);
    EXPECT_NEAR(heroine->localTime, 120.0f, 1e-3f);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
