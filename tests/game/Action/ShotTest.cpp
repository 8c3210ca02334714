// Shots: a homing shot fired by the heroine's script, a growing beam cut at a body, repeated
// stage-contact effects, the full pool, rows outside the script image and leaving owners; a
// body's hit test against the test of every primitive pair on its own.
#include "Chr/ChrTestSupport.h"

#include "Action/AtkCtrl.h"
#include "Action/Shot/Shot.h"
#include "Chr/ChrPack.h"
#include "Graphics/QZLGraphics.h"

namespace {

using ChrTest::ChrFixture;

// Fires a homing shot from (0, 1, 0) once; the rows follow the code.
const char kHeroine[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    shot.fire r7, "", "", def, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0
loop:
    wait 1
    jmp loop
def:
    .word 0, 1, 120, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, -1, -1, motion, attack, 0
motion:
    .word 0.1, 0.0, 0.0, 0.0, -1, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 180.0, 0.0, 0, 0, 0, 1000
attack:
    .word 1, -1, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 1.0, 0.2, -1, 31, 34, 22, 25, 31, 34
)";

// The same, with its attack row cut off by the end of the image.
const char kCutOff[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    shot.fire r7, "", "", def, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0
loop:
    wait 1
    jmp loop
def:
    .word 0, 1, 120, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, -1, -1, motion, attack, 0
motion:
    .word 0.1, 0.0, 0.0, 0.0, -1, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 180.0, 0.0, 0, 0, 0, 1000
attack:
    .word 1, -1, 0
)";

D3DXMATRIX g_body;
D3DXMATRIX g_dir;
_SHOTDEF_T g_def;
_SHOTMOTION_T g_motion;
_SHOTATTACK_T g_attack;

class ShotTest : public ChrFixture {
protected:
    ShotTest() { mDefaultScripts = false; }

    void SetUp() override
    {
        ChrFixture::SetUp();
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per step
        SHOT_Clear();
        memset(&g_def, 0, sizeof(g_def));
        memset(&g_motion, 0, sizeof(g_motion));
        memset(&g_attack, 0, sizeof(g_attack));
        g_def.lifeMin = 200;
        g_def.endEffect = g_def.endSe = -1;
        g_motion.se = -1;
        g_motion.radius = 0.05f;
        g_attack.word[1] = static_cast<uint32_t>(-1);
        const float power = 1.0f;
        memcpy(&g_attack.word[11], &power, 4);
        for (int i = 14; i < 20; ++i) g_attack.word[i] = static_cast<uint32_t>(-1);
    }
    void TearDown() override
    {
        ChrFixture::TearDown();
        SHOT_Clear();
    }

    // Every live shot removes itself at its next step.
    static void ClearShots()
    {
        for (int i = 0; i < SHOT_NUM; ++i) {
            if (SHOT_Get(i)->state != SHOT_FREE) SHOT_Get(i)->state = SHOT_REMOVING;
        }
        TSK_ExecAll(0);
    }

    static void Register(const char* path, const char* source)
    {
        const std::vector<uint8_t> bytes = ChrPack::Script(source);
        ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(path), bytes.data(),
                                                          static_cast<uint32_t>(bytes.size())),
                  0u);
    }

    // An enemy with a damage sphere of radius 0.3 at (x, 1, z).
    _CHR_T* Enemy(float x, float z)
    {
        Register("data/script/chr/Enemy00/Enemy00.qzs", ChrTest::kIdleScript);
        _CHR_T* e = Create(2, 1);
        e->pos[0] = x;
        e->pos[1] = 1.0f;
        e->pos[2] = z;
        e->status.hp = e->status.maxHp = 1000.0f;
        D3DXMatrixTranslation(&g_body, x, 1.0f, z);
        MTXROOT_T ref;
        MTXROOT_SetMatrix(&ref, &g_body);
        GLCOL_SetSphere(&e->dmgPrim[0], &ref, nullptr, 0.3f);
        return e;
    }

    // A shot of the test's rows from (0, 1, 0) flying along a direction matrix.
    static _SHOT_T* Fire(_CHR_T* owner, float yawDegrees)
    {
        _SHOT_T* s = SHOT_Req(&g_def, owner);
        if (!s) return nullptr;
        s->pMotion = &g_motion;
        s->pAttack = &g_attack;
        D3DXMatrixRotationY(&g_dir, yawDegrees * 0.0174533f);
        MTXROOT_SetMatrix(&s->dirRoot, &g_dir);
        s->startOfs = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        SHOT_Start(s);
        return s;
    }
};

TEST_F(ShotTest, HomingShotFromTheScriptHitsTheEnemyAndEnds)
{
    _CHR_T* enemy = Enemy(3.0f, 0.0f);
    Register("data/script/chr/Nivella/Nivella.qzs", kHeroine);
    _CHR_T* hero = Create(1, 0, 0);
    ASSERT_TRUE(hero && enemy);
    hero->status.attack = 100;
    TSK_ExecAll(0);
    _SHOT_T* s = SHOT_Get(0);
    ASSERT_EQ(s->state, SHOT_FLYING);
    EXPECT_EQ(s->pOwner, hero);
    int frames = 0;
    while (enemy->status.hp >= 1000.0f && frames < 120) {
        TSK_ExecAll(0);

        ++frames;
    }
    EXPECT_LT(enemy->status.hp, 1000.0f);
    EXPECT_EQ(s->pTarget, enemy);
    EXPECT_EQ(enemy->attacker.Get(), hero);
    EXPECT_TRUE(s->endReason & SHOT_END_CHR);
    for (int i = 0; i < 3; ++i) TSK_ExecAll(0);
    EXPECT_EQ(s->state, SHOT_FREE);
}

TEST_F(ShotTest, RowsOutsideTheScriptImageAreRefused)
{
    Register("data/script/chr/Nivella/Nivella.qzs", kCutOff);
    ASSERT_NE(Create(1, 0, 0), nullptr);
    TSK_ExecAll(0);
    EXPECT_EQ(SHOT_Get(0)->state, SHOT_FREE);
}

TEST_F(ShotTest, GrowingBeamStopsAtItsLengthAndIsCutAtABody)
{
    g_def.motion = 2;
    g_motion.speed = 0.5f;
    g_motion.maxLength = 5.0f;
    _SHOT_T* s = Fire(nullptr, 90.0f);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 30; ++i) TSK_ExecAll(0);
    D3DXVECTOR3 len = D3DXVECTOR3(s->head._41, s->head._42, s->head._43) -
                      D3DXVECTOR3(s->tail._41, s->tail._42, s->tail._43);
    EXPECT_NEAR(D3DXVec3Length(&len), 5.0f, 1e-3f);
    EXPECT_NEAR(s->head._41, 15.0f, 0.6f);

    // A body in the way: the head stays at the body, less the radius.
    ClearShots();
    _CHR_T* enemy = Enemy(3.0f, 0.0f);
    g_attack.word[1] = 30;  // a victim may be hit again after 30 frames
    s = Fire(nullptr, 90.0f);
    for (int i = 0; i < 30; ++i) TSK_ExecAll(0);
    EXPECT_LT(s->head._41, 3.0f);
    EXPECT_GT(s->head._41, 2.5f);
    EXPECT_LT(enemy->status.hp, 1000.0f);
}

TEST_F(ShotTest, HeldBeamReachesFromTheHandWhileTheShotFliesOn)
{
    // A beam held at a hand that starts at the origin: the start offset (0, 1, 0) from it.
    static D3DXMATRIX hand;
    D3DXMatrixIdentity(&hand);
    g_def.motion = 3;
    g_motion.speed = 0.5f;
    g_motion.maxLength = 2.0f;
    _SHOT_T* s = SHOT_Req(&g_def, nullptr);
    ASSERT_NE(s, nullptr);
    s->pMotion = &g_motion;
    s->pAttack = &g_attack;
    D3DXMatrixRotationY(&g_dir, 90.0f * 0.0174533f);
    MTXROOT_SetMatrix(&s->dirRoot, &g_dir);
    MTXROOT_SetMatrix(&s->startRoot, &hand);
    s->startOfs = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    SHOT_Start(s);
    for (int i = 0; i < 10; ++i) TSK_ExecAll(0);
    // The beam is cut at its largest length; the shot itself flew on.
    EXPECT_NEAR(s->tail._41, 0.0f, 1e-4f);
    EXPECT_NEAR(s->head._41, 2.0f, 1e-3f);
    EXPECT_NEAR(s->mtx._41, 5.0f, 0.6f);
    // The hand rises: the beam goes with it, the shot keeps its own height.
    D3DXMatrixTranslation(&hand, 0.0f, 2.0f, 0.0f);
    TSK_ExecAll(0);
    EXPECT_NEAR(s->tail._42, 3.0f, 1e-4f);
    EXPECT_NEAR(s->head._42, 3.0f, 1e-4f);
    EXPECT_NEAR(s->mtx._42, 1.0f, 1e-4f);
}

TEST_F(ShotTest, StageContactRepeatsItsEffectEveryInterval)
{
    const struct {
        uint32_t flags;
        int32_t every;
        std::vector<int32_t> marks;
    } cases[] = {
        {0x2, 10, {0, 10, 20}},
        {0x2 | 0x10, 10, {}},
        {0x2, 0, {0}},
    };
    for (const auto& c : cases) {
        ClearShots();
        // A beam held from (0, 1, 0) straight down grows into the ground and stays on it.
        g_def.defFlags = c.flags;
        g_def.motion = 3;
        g_motion.speed = 0.1f;
        g_attack.word[2] = static_cast<uint32_t>(c.every);
        _SHOT_T* s = SHOT_Req(&g_def, nullptr);
        s->pMotion = &g_motion;
        s->pAttack = &g_attack;
        D3DXMatrixRotationX(&g_dir, 90.0f * 0.0174533f);  // forward straight down
        MTXROOT_SetMatrix(&s->dirRoot, &g_dir);
        s->startOfs = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        SHOT_Start(s);
        std::vector<int32_t> marks;
        for (int i = 0; i < 30; ++i) {
            TSK_ExecAll(0);

            if (s->lastContactFx >= 0 && (marks.empty() || marks.back() != s->lastContactFx)) {
                marks.push_back(s->lastContactFx);
            }
        }
        EXPECT_EQ(marks, c.marks) << std::hex << c.flags << " every " << c.every;
        EXPECT_GE(s->head._42, -0.2f);
    }
}

TEST_F(ShotTest, AfterimageTrailFollowsTheShotAndFadesWhenItEnds)
{
    const int tasks = TSK_Count();
    g_def.look = 1;
    g_def.lifeMin = 5;
    g_motion.speed = 0.1f;
    _SHOT_T* s = Fire(nullptr, 90.0f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TSK_Count(), tasks + 2);  // the shot and its trail
    for (int i = 0; i < 60 && TSK_Count() > tasks; ++i) TSK_ExecAll(0);
    EXPECT_EQ(s->state, SHOT_FREE);
    EXPECT_EQ(TSK_Count(), tasks);  // the trail faded out and went too
}

TEST_F(ShotTest, FullPoolWarnsAndLeavingOwnersTakeTheirShots)
{
    Register("data/script/chr/Nivella/Nivella.qzs", ChrTest::kIdleScript);
    _CHR_T* hero = Create(1, 0, 0);
    _CHR_T* enemy = Enemy(3.0f, 0.0f);
    // A script word that names no character gives no target; a live one does.
    hero->scriptWork[0] = 0x12345678;
    EXPECT_EQ(Fire(hero, 0.0f)->pTarget, nullptr);
    hero->scriptWork[0] = QZL::AddrOf(enemy);
    EXPECT_EQ(Fire(hero, 0.0f)->pTarget, enemy);
    for (int i = 2; i < SHOT_NUM; ++i) ASSERT_NE(Fire(nullptr, 0.0f), nullptr) << i;
    TestLog::Open();
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(SHOT_Req(&g_def, nullptr), nullptr);
    EXPECT_EQ(TestLog::Since(mark), "SHOT_Req: WARNING 空きが無い\n");  // the bare line

    CHR_Delete(hero, true);
    EXPECT_EQ(SHOT_Get(0)->state, SHOT_REMOVING);
    EXPECT_EQ(SHOT_Get(0)->pOwner, nullptr);
    TSK_ExecAll(0);
    EXPECT_EQ(SHOT_Get(0)->state, SHOT_FREE);
}

// ---- A body's hit test against the plain per-primitive test ----

// Everything the blocks and the body point to lies in low static memory.
_CHR_T g_target;
_ATKCTRL_T g_blocks[2];
_GLCOL_T g_lines[2][3];
float g_linePos[2][3][3];
D3DXMATRIX g_bones[CHR_PRIM_NUM];
D3DXMATRIX g_lineEnds[2][3][2];

// What the hit test gave before each primitive was placed once: every damage primitive tested
// with the block's per-primitive test, once for the hits and again for the cut.
_SHOTBODYHIT_T PerPrimitive(const _ATKCTRL_T* atk, const _CHR_T* body, bool hits, bool cut)
{
    _SHOTBODYHIT_T out{0, {0.0f, 0.0f, 0.0f}, D3DXVECTOR3(0.0f, 0.0f, 1.0f), -1.0f, D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
    for (int j = 0; hits && j < CHR_PRIM_NUM; ++j) {
        _GLCOLRES_T r;
        if (ATKCTRL_TestPrim(&r, atk, &body->dmgPrim[j], 0)) {
            out.sum[0] += r.point.x;
            out.sum[1] += r.point.y;
            out.sum[2] += r.point.z;
            out.lastDir = r.vector;
            ++out.hits;
        }
    }
    for (int j = 0; cut && j < CHR_PRIM_NUM; ++j) {
        _GLCOLRES_T r;
        if (ATKCTRL_TestPrim(&r, atk, &body->dmgPrim[j], 0) && r.depth > out.deepest) {
            out.deepest = r.depth;
            out.deepestAt = r.point;
        }
    }
    return out;
}

// A body of spheres up a column at x (two of equal size side by side, one switched off, one
// disabled), a capsule arm and a box; a block of one line (as a shot's) and one of three
// (the second crossing what the first crosses, or the third never bound).
void BuildBody(float x)
{
    memset(&g_target, 0, sizeof(g_target));
    for (int j = 0; j < 10; ++j) {
        D3DXMatrixTranslation(&g_bones[j], x + 0.05f * static_cast<float>(j % 3), 0.3f * static_cast<float>(j), 0.0f);
        MTXROOT_T ref;
        MTXROOT_SetMatrix(&ref, &g_bones[j]);
        const D3DXVECTOR3 offset(0.0f, 0.1f, 0.0f);
        const bool twin = j == 4 || j == 5;
        GLCOL_SetSphere(&g_target.dmgPrim[j], &ref, &offset, twin ? 0.25f : 0.2f + 0.02f * static_cast<float>(j));
    }
    // Twin spheres side by side: a level bolt meets both equally deep, and the first keeps
    // the deepest contact.
    D3DXMatrixTranslation(&g_bones[5], g_bones[4]._41 + 0.3f, g_bones[4]._42, 0.0f);
    GLCOL_DeactivatePrim(&g_target.dmgPrim[6]);
    GLCOL_DisablePrim(&g_target.dmgPrim[7]);
    MTXROOT_T arm;
    MTXROOT_SetMatrix(&arm, &g_bones[10]);
    D3DXMatrixTranslation(&g_bones[10], x, 1.2f, 0.0f);
    const D3DXVECTOR3 hand(0.6f, 0.0f, 0.0f);
    GLCOL_SetLine(&g_target.dmgPrim[10], &arm, nullptr, &arm, &hand, 0.15f);
    const D3DXVECTOR3 a(x - 0.3f, 2.0f, -0.3f), b(x + 0.3f, 2.6f, 0.3f);
    GLCOL_SetBox(&g_target.dmgPrim[11], nullptr, &a, &b, 0);
}

// A block of count lines, the first `lines` of them bound from `from` to `to`.
void BuildBlock(int n, int count, int lines, const D3DXVECTOR3 (&from)[3], const D3DXVECTOR3 (&to)[3])
{
    memset(g_lines[n], 0, sizeof(g_lines[n]));
    ATKCTRL_InitLine(&g_blocks[n], 1, n, g_lines[n], &g_linePos[n][0][0], count);
    ATKCTRL_Begin(&g_blocks[n], 0, 0.0f, 0.0f, -1.0f);
    ATKCTRL_Update(&g_blocks[n], 1.0f);
    for (int i = 0; i < lines; ++i) {
        D3DXMatrixTranslation(&g_lineEnds[n][i][0], from[i].x, from[i].y, from[i].z);
        D3DXMatrixTranslation(&g_lineEnds[n][i][1], to[i].x, to[i].y, to[i].z);
        MTXROOT_T r1, r2;
        MTXROOT_SetMatrix(&r1, &g_lineEnds[n][i][0]);
        MTXROOT_SetMatrix(&r2, &g_lineEnds[n][i][1]);
        ATKCTRL_SetPrimLine(&g_blocks[n], &r1, nullptr, &r2, nullptr, 0.05f + 0.05f * static_cast<float>(i));
    }
}

TEST(ShotBodyTest, EachPrimitivePlacedOnceGivesThePerPrimitiveHitsInTheirOrder)
{
    const struct {
        const char* name;
        float bodyX;
        D3DXVECTOR3 from[3], to[3];
        int count, lines;
    } cases[] = {
        {"a beam up the whole column", 0.0f, {{0.1f, -1.0f, 0.0f}}, {{0.0f, 4.0f, 0.05f}}, 1, 1},
        {"a level bolt across the twin spheres", 0.0f, {{-2.0f, 1.3f, 0.0f}}, {{2.0f, 1.3f, 0.0f}}, 1, 1},
        {"a bolt along the arm", 0.0f, {{-1.0f, 1.2f, 0.1f}}, {{1.5f, 1.2f, 0.1f}}, 1, 1},
        {"a bolt through the box", 0.0f, {{-1.0f, 2.3f, 0.0f}}, {{1.0f, 2.3f, 0.0f}}, 1, 1},
        {"a bolt past the body", 3.0f, {{-2.0f, 1.0f, 0.0f}}, {{2.0f, 1.0f, 0.0f}}, 1, 1},
        {"three lines, the first and second crossing alike", 0.0f,
         {{-2.0f, 0.7f, 0.0f}, {-2.0f, 0.0f, 0.0f}, {-2.0f, 2.3f, 0.0f}},
         {{2.0f, 0.8f, 0.0f}, {2.0f, 2.5f, 0.0f}, {2.0f, 2.4f, 0.0f}}, 3, 3},
        {"two lines and an unbound one", 0.0f,
         {{0.3f, 3.0f, 0.0f}, {-2.0f, 0.4f, 0.1f}, {}},
         {{-0.3f, -0.5f, 0.0f}, {2.0f, 0.6f, -0.1f}, {}}, 3, 2},
    };
    int touched = 0;
    for (const auto& c : cases) {
        BuildBody(c.bodyX);
        BuildBlock(0, c.count, c.lines, c.from, c.to);
        for (const bool hits : {true, false}) {
            for (const bool cut : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << (hits ? " hits" : "") << (cut ? " cut" : ""));
                const _SHOTBODYHIT_T want = PerPrimitive(&g_blocks[0], &g_target, hits, cut);
                _SHOTBODYHIT_T got;
                SHOT_TestBody(&got, &g_blocks[0], &g_target, hits, cut);
                // The same operations in the same order: the same bits.
                EXPECT_EQ(got.hits, want.hits);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(got.sum[k], want.sum[k]) << k;
                EXPECT_EQ(got.lastDir, want.lastDir);
                EXPECT_EQ(got.deepest, want.deepest);
                EXPECT_EQ(got.deepestAt, want.deepestAt);
                touched += want.hits;
            }
        }
    }
    EXPECT_GE(touched, 12);  // the cases do touch: most of them several primitives

    // A block that is off, or of no primitives, touches nothing.
    BuildBody(0.0f);
    BuildBlock(1, 1, 1, cases[0].from, cases[0].to);
    _SHOTBODYHIT_T got;
    g_blocks[1].primType = ATKCTRL_PRIM_NONE;
    SHOT_TestBody(&got, &g_blocks[1], &g_target, true, true);
    EXPECT_EQ(got.hits, 0);
    EXPECT_EQ(got.deepest, -1.0f);
    g_blocks[1].primType = ATKCTRL_PRIM_LINE;
    _ATKCTRL_PrimDisable(&g_blocks[1]);
    SHOT_TestBody(&got, &g_blocks[1], &g_target, true, true);
    EXPECT_EQ(got.hits, 0);
}

}  // namespace
