// Group 31 fires from the heroine's script on the real shot pool: the definition's rows are
// resolved against her script image, her bones are bound, a follow-up row cut off by the end
// of the image refuses the shot, and a full pool lets the script go on.
#include "Action/Shot/Shot.h"
#include "Chr/ChrDeviceFixture.h"

namespace {

// One firing a frame; the rows follow the code and a cut-off follow-up ends the image.
const char kFiring[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    wait 1
    shot.fire r7, "hip", "head", defF, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0
    wait 1
    shot.fire2 r7, [@vec1], [@vec2], "head", def
    wait 1
    shot.fire r7, "hip", "head", defCut, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0
    wait 1
    shot.firer r7, [@vec1], [@vec2], "hip", "hip", def
    mov [r7+CHR_scriptWork+4], #1
loop:
    wait 1
    jmp loop
def:
    .word 0, 100, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, -1, -1, motion, attack, 0
defF:
    .word 0, 100, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, -1, -1, motion, attack, spawn
spawn:
    .word 0, 1, 0.0, 0, 0.0, 0, -1, child
child:
    .word 0, 100, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, -1, -1, motion2, attack2, 0
motion:
    .word 0.0, 0.0, 0.0, 0.0, -1, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0
motion2:
    .word 0.0, 0.0, 0.0, 0.0, -1, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0
attack:
    .word 1, -1, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 1.0, 0.2, -1, 31, 34, 22, 25, 31, 34
attack2:
    .word 1, -1, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 1.0, 0.2, -1, 31, 34, 22, 25, 31, 34
vec1:
    .float 0.0, 0.0, 1.0
vec2:
    .float 0.0, 0.0, -1.0
defCut:
    .word 0, 100, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, -1, -1, motion, attack, spawnCut
spawnCut:
    .word 0, 1, 0.0, 0, 0.0, 0, -1, childCut
childCut:
    .word 0, 100
)";

class ShotScriptTest : public ChrTest::ChrDeviceFixture {
protected:
    void SetUp() override
    {
        ChrDeviceFixture::SetUp();
        SHOT_Clear();
        const std::string figure = ModelWriter::WriteQzlModel(ChrPack::Figure());
        RegisterPack({{"data/models/Nivella/Nivella.mdl", ChrPack::Bytes(figure)}});
        RegisterScript("data/script/chr/Nivella/Nivella.qzs", kFiring);
    }
    void TearDown() override
    {
        ChrDeviceFixture::TearDown();
        SHOT_Clear();
    }

    // The live shots in pool order.
    static std::vector<_SHOT_T*> Live()
    {
        std::vector<_SHOT_T*> out;
        for (int i = 0; i < SHOT_NUM; ++i) {
            if (SHOT_Get(i)->state != SHOT_FREE) out.push_back(SHOT_Get(i));
        }
        return out;
    }
    uint32_t At(const char* label) const { return QZL::AddrOf(Image("Nivella.qzs")) + Label(label); }
};

TEST_F(ShotScriptTest, FiresFromTheScriptImageWithTheOwnersBones)
{
    _CHR_T* c = Create(1, 0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->pModel.Get(), nullptr);
    ASSERT_TRUE(Live().empty());

    // The definition with a follow-up: all six rows, both bones, both offsets.
    TSK_ExecAll(0);
    std::vector<_SHOT_T*> live = Live();
    ASSERT_EQ(live.size(), 1u);
    const _SHOT_T* s = live[0];
    EXPECT_EQ(QZL::AddrOf(s->pDef), At("defF"));
    EXPECT_EQ(s->pOwner, c);
    const uint32_t rows[6] = {At("motion"), At("attack"), At("spawn"), At("child"), At("motion2"), At("attack2")};
    const uint32_t got[6] = {s->pMotion.value,   s->pAttack.value,      s->pSpawn.value,
                             s->pChildDef.value, s->pChildMotion.value, s->pChildAttack.value};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], rows[i]) << i;
    EXPECT_EQ(s->startRoot.model.Get(), c->pModel.Get());
    EXPECT_STREQ(s->startRoot.bone, "hip");
    EXPECT_STREQ(s->dirRoot.bone, "head");
    EXPECT_FLOAT_EQ(s->startOfs.y, 2.0f);
    EXPECT_FLOAT_EQ(s->dirRot.z, 6.0f);

    // Offsets from vectors, no first bone, no follow-up.
    TSK_ExecAll(0);
    live = Live();
    ASSERT_EQ(live.size(), 2u);
    s = live[1];
    EXPECT_EQ(QZL::AddrOf(s->pDef), At("def"));
    EXPECT_EQ(s->pSpawn.value, 0u);
    EXPECT_EQ(s->startRoot.model.Get(), nullptr);
    EXPECT_EQ(s->dirRoot.model.Get(), c->pModel.Get());
    EXPECT_FLOAT_EQ(s->startOfs.z, 1.0f);
    EXPECT_FLOAT_EQ(s->dirRot.z, -1.0f);

    // The follow-up's definition runs past the end of the image: refused.
    TSK_ExecAll(0);
    EXPECT_EQ(Live().size(), 2u);

    // A full pool: nothing fires and the script goes on.
    std::vector<_SHOT_T*> filled;
    for (int i = 0; i < SHOT_NUM; ++i) {
        if (SHOT_Get(i)->state == SHOT_FREE) {
            SHOT_Get(i)->state = SHOT_ENDING;
            filled.push_back(SHOT_Get(i));
        }
    }
    TSK_ExecAll(0);
    for (_SHOT_T* f : filled) EXPECT_EQ(f->pDef, nullptr);
    for (_SHOT_T* f : filled) f->state = SHOT_FREE;
    EXPECT_EQ(c->scriptWork[1], 1u);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

// The rows are read inside whichever loaded script image holds the code base, the
// owner's own or any other; owner word 0 fires a shot of nobody, a word that names no
// live character fires none.
TEST_F(ShotScriptTest, OwnersAndScriptImages)
{
    _CHR_T* c = Create(1, 0, 0);
    ASSERT_NE(c, nullptr);
    RegisterScript("data/script/common/Shared.qzs", kFiring);
    const uint32_t own = QZL::AddrOf(Image("Nivella.qzs"));
    const uint32_t shared = QZL::AddrOf(Image("Shared.qzs"));
    ASSERT_NE(shared, 0u);
    const D3DXVECTOR3 zero(0, 0, 0);

    static _CHR_T stranger;
    EXPECT_EQ(SHOT_ReqFromScript(own, Label("def"), QZL::AddrOf(&stranger), "", "", zero, zero), nullptr);
    EXPECT_TRUE(Live().empty());

    _SHOT_T* s = SHOT_ReqFromScript(own, Label("def"), QZL::AddrOf(c), "", "", zero, zero);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pOwner, c);

    s = SHOT_ReqFromScript(shared, Label("defF"), QZL::AddrOf(c), "hip", "", zero, zero);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pOwner, c);
    EXPECT_EQ(s->pChildAttack.value, shared + Label("attack2"));
    EXPECT_EQ(s->startRoot.model.Get(), c->pModel.Get());

    s = SHOT_ReqFromScript(shared, Label("def"), 0, "hip", "head", zero, zero);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pOwner, nullptr);
    EXPECT_EQ(s->ownerSerial, -1);
    EXPECT_EQ(s->pAttack.value, shared + Label("attack"));
    EXPECT_EQ(s->startRoot.model.Get(), nullptr);  // no owner, no bones
    EXPECT_EQ(Live().size(), 3u);

    // Still refused: rows past the end of the image, or a code base in no script image.
    EXPECT_EQ(SHOT_ReqFromScript(shared, Label("defCut"), 0, "", "", zero, zero), nullptr);
    static uint32_t loose[32];
    EXPECT_EQ(SHOT_ReqFromScript(QZL::AddrOf(loose), 0, 0, "", "", zero, zero), nullptr);
    EXPECT_EQ(Live().size(), 3u);
    TSK_ExecAll(0);  // the shots without an owner fly like the others
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
