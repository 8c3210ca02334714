// Particle emitters on the task ring without a device: emission rhythm, stopping, spawn
// shapes, the particle's colour, fall and bounce, pattern cells, counters, messages and the
// full pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Effect/Particle/EParticle.h"
#include "Utility/QZLMathFunction.h"
#include "common/Effect/EffectTestSupport.h"

namespace {

using namespace EffectTest;

// Baseline that each test alters field by field. Each minimum equals its maximum, so no value
// varies within a range and the tests can expect exact numbers. As it stands, one particle is
// emitted per step, with a life of 1000 steps that outlasts most tests.
_EPARPARAM_T* Block()
{
    _EPARPARAM_T zero;
    // Fields not set below stay zero, among them delay, trail, flags, gravity and speed, so a test
    // sets only what it is about.
    memset(&zero, 0, sizeof(zero));
    _EPARPARAM_T* b = Keep(zero);
    b->drawCount = 1;
    b->maxParticles = 32;
    b->emitCount = 1;
    b->interval = 1;
    b->life = -1;
    b->lifeMin = b->lifeMax = 1000;
    b->widthStartMin = b->widthStartMax = 1.0f;
    b->widthMidMin = b->widthMidMax = 1.0f;
    b->widthEndMin = b->widthEndMax = 1.0f;
    b->heightStartMin = b->heightStartMax = 1.0f;
    b->heightMidMin = b->heightMidMax = 1.0f;
    b->heightEndMin = b->heightEndMax = 1.0f;
    // Start, middle and end differ so that the colour test can tell which stage a particle has
    // reached.
    b->colourStartA = b->colourStartB = 0xFFFF0000;
    b->colourMidA = b->colourMidB = 0xFF00FF00;
    b->colourEndA = b->colourEndB = 0xFF0000FF;
    return b;
}

// particleCount is the number of slots the emitter holds, not the number of living particles, so
// every slot's flag has to be looked at.
int Alive(const _EPAREMIT_T* e)
{
    int n = 0;
    for (int i = 0; i < e->particleCount; ++i) {
        n += (e->particles[i].flags & EPARTICLE_ALIVE) ? 1 : 0;
    }
    return n;
}

class ParticleTest : public EffectFixture {};

TEST_F(ParticleTest, ALifeOfZeroIsOneBurstAfterTheDelay)
{
    _EPARPARAM_T* b = Block();
    b->life = 0;
    b->delay = 3;
    b->emitCount = 10;
    _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // Ages 0, 1 and 2 fall within the delay of 3; the fourth step, at age 3, gives the burst.
    Step(3);
    EXPECT_EQ(Alive(e), 0);
    Step();
    EXPECT_EQ(Alive(e), 10);
    EXPECT_EQ(EPAR_GetParticleCount(), 10);
    EXPECT_EQ(EPAR_GetEmitterCount(), 1);
    // The interval is 1, so an emitter that went on emitting would fill more of its 32 slots
    // during these steps.
    Step(50);
    EXPECT_EQ(Alive(e), 10);
}

TEST_F(ParticleTest, EmissionsFollowTheIntervalOverTheLifeThenTheEmitterEnds)
{
    _EPARPARAM_T* b = Block();
    b->delay = 30;
    b->life = 60;
    b->interval = 10;
    b->lifeMin = b->lifeMax = 100;
    _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    int emissions = 0;
    for (int frame = 0; frame < 100; ++frame) {
        Step();
        // The flag is sampled after every step, so the count is right only if it is cleared again
        // on the steps that emit nothing.
        emissions += (e->state & EPAREMIT_EMITTED) ? 1 : 0;
    }
    EXPECT_EQ(emissions, 7);  // at ages 30, 40, ..., 90
    // Emission ended at age 90, but living particles must keep the slot in use.
    EXPECT_TRUE(e->state & EPAREMIT_USED);
    Step(100);  // the last particle (spawned at 90) dies at 190
    EXPECT_FALSE(e->state & EPAREMIT_USED);
    EXPECT_EQ(EPAR_GetEmitterCount(), 0);
}

TEST_F(ParticleTest, ACallbacksFadeOutStopsEmissionAndTheEmitterEndsWithItsParticles)
{
    _EPARPARAM_T* b = Block();
    // A life of 20 keeps the first five particles alive through the count after the fade-out, yet
    // lets them all die within the 25 steps that follow.
    b->lifeMin = b->lifeMax = 20;
    _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, RecordCallback, nullptr);
    Step(5);
    EXPECT_EQ(Alive(e), 5);
    // The callback gives this answer during the next step, and the count must stay at 5, so the
    // answer already holds back the emission of that same step.
    TheRecorder().answer = EPRG_RESULT_FADEOUT;
    Step();
    EXPECT_EQ(Alive(e), 5);
    Step(25);
    EXPECT_FALSE(e->state & EPAREMIT_USED);
}

TEST_F(ParticleTest, ALineSpawnedOnItsOutsideStartsEveryParticleAtItsEnd)
{
    _EPARPARAM_T* b = Block();
    b->shape = EPAR_SHAPE_LINE;
    b->shapeA = 2.0f;
    b->parFlags = EPAR_FLAG_OUTSIDE;
    b->emitCount = 5;
    b->life = 0;
    const D3DXVECTOR3 pos(1.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 angles(0.0f, 0.0f, 90.0f);  // the emitter's X axis turned onto +Y
    _EPAREMIT_T* e = EPAREMIT_Req(b, &pos, &angles, nullptr, nullptr, nullptr);
    Step();
    for (int i = 0; i < 5; ++i) {
        const D3DXVECTOR3& p = e->particles[i].pos;
        // The line's end lies at (2, 0) in the emitter's own axes. Turned by 90 degrees it becomes
        // (0, 2), and added to the position (1, 1) it gives (1, 3). The tolerance covers rounding
        // in the rotation.
        EXPECT_NEAR(p.x, 1.0f, 1e-4f);
        EXPECT_NEAR(p.y, 3.0f, 1e-4f);
    }
}

TEST_F(ParticleTest, ColourLoopsReturnToTheStartEveryPeriod)
{
    _EPARPARAM_T* b = Block();
    b->parFlags = EPAR_FLAG_COLLOOP;
    // The period of 60 runs there and back: start at 0, middle at 15, end at 30, middle again at
    // 45 and start at 60.
    b->colourEase = 60;
    b->life = 0;
    _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    const _EPARTICLE_T* p = nullptr;
    struct Check {
        int age;
        uint32_t colour;
    } checks[] = {{15, 0xFF00FF00}, {30, 0xFF0000FF}, {45, 0xFF00FF00}, {60, 0xFFFF0000}, {120, 0xFFFF0000}};
    // Steps taken so far. Each check advances only by the difference, 16 steps for age 15 and then
    // 15 more for age 30, so the ages in the table must rise.
    int stepped = 0;
    for (const Check& c : checks) {
        // A particle's colour is computed from its age before the age moves on.
        Step(c.age + 1 - stepped);
        stepped = c.age + 1;
        p = &e->particles[0];
        EXPECT_EQ(p->colour, c.colour) << c.age;
    }
}

TEST_F(ParticleTest, GravityPullsAParticleDownAndTheFloorThrowsItBack)
{
    _EPARPARAM_T* b = Block();
    b->parFlags = EPAR_FLAG_BOUND;
    b->gravity = -0.1f;
    b->speedStartMin = b->speedStartMax = 0.1f;
    b->speedEndMin = b->speedEndMax = 0.1f;
    b->direction = EPAR_DIR_Y;
    b->life = 0;
    const D3DXVECTOR3 pos(0.0f, 2.0f, 0.0f);
    _EPAREMIT_T* e = EPAREMIT_Req(b, &pos, nullptr, nullptr, nullptr, nullptr);
    // The particle exists only after this first step, so its slot is read from here on.
    Step();
    const _EPARTICLE_T& p = e->particles[0];
    float lowest = p.pos.y;
    float fallSpeed = 0.0f;
    bool bounced = false;
    for (int frame = 0; frame < 40 && !bounced; ++frame) {
        // Kept from before the step because a bounce overwrites ySpeed.
        fallSpeed = p.ySpeed;
        Step();
        lowest = std::min(lowest, p.pos.y);
        // The spawn direction starts along +Y, so a negative y shows that the floor has turned it
        // over. The loop stops there, before another step changes the values checked below.
        bounced = p.spawnDir.y < 0.0f;
    }
    ASSERT_TRUE(bounced);
    EXPECT_FLOAT_EQ(p.pos.y, 0.0001f);
    // The step first adds gravity, then reverses and halves the speed: -0.5 before the step would
    // become -0.6 and leave as 0.3.
    EXPECT_NEAR(p.ySpeed, (fallSpeed - 0.1f) * -0.5f, 1e-5f);
    EXPECT_GT(p.ySpeed, 0.0f);
    EXPECT_LT(p.motionDir.y, 0.0f);  // it was still falling when it hit
}

TEST_F(ParticleTest, PatternCellsStepOnTheirIntervalLoopingOrStopping)
{
    for (int mode : {EPAR_ANIM_LOOP, EPAR_ANIM_ONCE}) {
        _EPARPARAM_T* b = Block();
        b->animMode = mode;
        b->patternStart = 2;
        b->patternEnd = 4;
        b->patternInterval = 2;
        b->life = 0;
        _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Each cell holds for two steps, and after the first step it is already one past
        // patternStart. Looping goes from 4 back to 2, while the other mode stays at 4.
        const int loop[] = {3, 3, 4, 4, 2, 2, 3};
        const int once[] = {3, 3, 4, 4, 4, 4, 4};
        for (int i = 0; i < 7; ++i) {
            Step();
            EXPECT_EQ(e->particles[0].cell, mode == EPAR_ANIM_LOOP ? loop[i] : once[i]) << mode << " " << i;
        }
        EPAR_FreeAll();
    }
}

TEST_F(ParticleTest, ParticlesWithoutSizeAreNotCounted)
{
    _EPARPARAM_T* b = Block();
    // The heights stay at 1, so a width of zero alone must be enough to keep a particle out of the
    // counts.
    b->widthStartMin = b->widthStartMax = 0.0f;
    b->widthMidMin = b->widthMidMax = 0.0f;
    b->widthEndMin = b->widthEndMax = 0.0f;
    b->emitCount = 3;
    _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    Step();
    EXPECT_EQ(Alive(e), 3);
    EXPECT_EQ(EPAR_GetParticleCount(), 0);
    EXPECT_EQ(e->quads, 0);
    // Once its emission is over and nothing shows, the emitter ends.
    b->life = 0;
    e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    Step();
    // It ends in the very step that emits, although its particles would have had nearly 1000 steps
    // left.
    EXPECT_FALSE(e->state & EPAREMIT_USED);
}

TEST_F(ParticleTest, TrailsCountAndFollowTheParticle)
{
    _EPARPARAM_T* b = Block();
    b->trail = 3;
    b->speedStartMin = b->speedStartMax = 1.0f;
    b->speedEndMin = b->speedEndMax = 1.0f;
    b->life = 0;
    _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    Step(3);
    // One quad for the particle itself and three for its trail.
    EXPECT_EQ(EPAR_GetPrimCount(), 4);
    const _EPARTICLE_T& p = e->particles[0];
    EXPECT_NEAR(p.pos.z, 3.0f, 1e-5f);
    // The trail holds the latest position first. At speed 1 the particle is at 3 after three
    // steps, and the oldest entry is the spawn point at 0.
    EXPECT_NEAR(p.trailPos[0].z, 2.0f, 1e-5f);
    EXPECT_NEAR(p.trailPos[1].z, 1.0f, 1e-5f);
    EXPECT_NEAR(p.trailPos[2].z, 0.0f, 1e-5f);
}

TEST_F(ParticleTest, ReleaseMessagesFreeEveryEmitter)
{
    _EPARPARAM_T* b = Block();
    EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    Step();
    // The same message with 3 must leave the emitters alone; only the one with 0 frees them.
    TSK_Broadcast(0x100, 3, nullptr);
    EXPECT_TRUE(EPAR_GetEmitter(1)->state & EPAREMIT_USED);
    TSK_Broadcast(0x100, 0, nullptr);
    EXPECT_FALSE(EPAR_GetEmitter(0)->state & EPAREMIT_USED);
    EXPECT_FALSE(EPAR_GetEmitter(1)->state & EPAREMIT_USED);
}

TEST_F(ParticleTest, TheSixtyFifthEmitterIsRefused)
{
    _EPARPARAM_T* b = Block();
    for (int i = 0; i < EPAR_EMITTER_NUM; ++i) {
        ASSERT_NE(EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    }
    // Only text logged after this mark is searched, so an earlier message cannot satisfy the
    // check.
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("EPAREMIT_Req: 空きが無い"), std::string::npos);
    // Counts from a block are held to what an emitter can draw: particles x (1 + trail) quads
    // at most 512, the trail shortened first.
    struct {
        int particles, trail;
        // For 16 particles, 512 / 16 leaves 32 quads each, one for the particle and 31 for its
        // trail. With 512 particles no trail is left, with none the trail needs no cut, and
        // negative counts become 0.
        int keptParticles, keptTrail;
    } const counts[] = {
        {100000, 100000, EPAR_PARTICLE_MAX, 0}, {512, 511, 512, 0}, {16, 100, 16, 31},
        {16, 3, 16, 3},   {1, 100000, 1, EPAR_TRAIL_MAX}, {0, 511, 0, 511}, {-4, -4, 0, 0},
    };
    for (const auto& c : counts) {
        // The pool is still full from the loop above, and without this the request would return
        // null, which is dereferenced below.
        EPAR_FreeAll();
        b->maxParticles = c.particles;
        b->trail = c.trail;
        _EPAREMIT_T* e = EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(e->particleCount, c.keptParticles) << c.particles << " x " << c.trail;
        EXPECT_EQ(e->trail, c.keptTrail) << c.particles << " x " << c.trail;
    }
    // Every slot with the largest counts a file can give fits the system area.
    EPAR_FreeAll();
    b->maxParticles = 512;
    b->trail = 511;
    for (int i = 0; i < EPAR_EMITTER_NUM; ++i) {
        ASSERT_NE(EPAREMIT_Req(b, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr) << i;
    }
    EPAR_FreeAll();
}

TEST_F(ParticleTest, AnEmitterFollowsItsReference)
{
    // The root refers to this matrix rather than to a snapshot, as the later change to _41 shows,
    // so it has to outlive the emitter.
    static D3DXMATRIX followed;
    MTX_Identity(&followed);
    followed._41 = 5.0f;
    MTXROOT_T* root = Keep(MTXROOT_T());
    MTXROOT_SetMatrix(root, &followed);
    _EPARPARAM_T* b = Block();
    const D3DXVECTOR3 pos(0.0f, 1.0f, 0.0f);
    _EPAREMIT_T* e = EPAREMIT_Req(b, &pos, nullptr, root, nullptr, nullptr);
    Step();
    // X comes from the followed matrix and Y from the emitter's own position, so the two are
    // combined.
    EXPECT_NEAR(e->particles[0].pos.x, 5.0f, 1e-5f);
    EXPECT_NEAR(e->particles[0].pos.y, 1.0f, 1e-5f);
    followed._41 = -2.0f;
    Step();
    // The first particle still lives in slot 0, so the second emission lands in slot 1 and starts
    // from the moved matrix.
    EXPECT_NEAR(e->particles[1].pos.x, -2.0f, 1e-5f);
}

}  // namespace
