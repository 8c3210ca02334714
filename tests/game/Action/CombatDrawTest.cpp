// Drops and shots on screen: pixel probes find a drop's quad drawn from the interface texture,
// a beam's quad from "Sphere2" and the golem laser's light across its width.
#include <stb/stb_image_write.h>

#include <algorithm>

#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Graphics/QZLTexture.h"
#include "Stage/StageTestSupport.h"

namespace {

using StageTest::StageFixture;
using StageTest::kClear;

std::vector<uint8_t> WhitePng(int size, uint8_t level = 0xFF)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4), level);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
    std::vector<uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int n) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
        },
        &file, size, size, 4, rgba.data(), size * 4);
    return file;
}

class CombatDrawTest : public StageFixture {
protected:
    void SetUp() override
    {
        StageFixture::SetUp();
        using namespace QZL::IO;
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) TextureReadCallback());
        const std::vector<uint8_t> png = WhitePng(64);
        const char* names[2] = {"IF00_JP", "Sphere2"};
        for (int i = 0; i < 2; ++i) {
            const std::string path = folder + "/" + names[i] + ".png";
            FILE* file = fopen(path.c_str(), "wb");
            fwrite(png.data(), 1, png.size(), file);
            fclose(file);
            table[i] = GLTEX_Load(path.c_str());
            ASSERT_NE(table[i], nullptr);
        }
        GLTEX_SetTable(table, 2);
        SHOT_Clear();
        JUWEL_Init();
    }
    void TearDown() override
    {
        JUWEL_Term();
        GLTEX_SetTable(nullptr, 0);
        StageFixture::TearDown();
    }

    _GL2DOBJ_T* table[2] = {};
};

TEST_F(CombatDrawTest, ADropIsAQuadAtItsPlace)
{
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 160, 120), kClear & 0xFFFFFF);

    const float at[3] = {0.0f, 4.0f, 0.0f};
    JUWEL_Spawn(1, at, 3);
    _JUWEL_T* j = JUWEL_Get(0);
    j->vx = j->vy = 0.0f;  // it stays where it is
    pixels = Frame();
    EXPECT_NE(At(pixels, 160, 120), kClear & 0xFFFFFF);
    EXPECT_EQ(At(pixels, 20, 20), kClear & 0xFFFFFF);

    // Without the interface texture each of the two passes says so and draws nothing.
    GLTEX_SetTable(table + 1, 1);
    const size_t mark = TestLog::Mark();
    pixels = Frame();
    EXPECT_EQ(At(pixels, 160, 120), kClear & 0xFFFFFF);
    EXPECT_EQ(TestLog::Since(mark), "_JUWEL_Draw: テクスチャ取得失敗\n_JUWEL_Draw: テクスチャ取得失敗\n");
}

// A growing beam from (-2, 4, 0) along +X, 3 long: its quad covers the middle of the view.
_SHOTDEF_T g_def;
_SHOTMOTION_T g_motion;
_SHOTATTACK_T g_attack;
D3DXMATRIX g_dir;

TEST_F(CombatDrawTest, ABeamIsAQuadFromTailToHead)
{
    memset(&g_def, 0, sizeof(g_def));
    memset(&g_motion, 0, sizeof(g_motion));
    memset(&g_attack, 0, sizeof(g_attack));
    g_def.motion = 2;
    g_def.look = 2;
    g_def.drawKind = 2;
    g_def.lifeMin = 100;
    g_def.endEffect = g_def.endSe = -1;
    g_motion.speed = 0.5f;
    g_motion.maxLength = 3.0f;
    g_motion.radius = 0.2f;
    g_motion.se = -1;
    for (int i = 14; i < 20; ++i) g_attack.word[i] = static_cast<uint32_t>(-1);
    _SHOT_T* s = SHOT_Req(&g_def, nullptr);
    ASSERT_NE(s, nullptr);
    s->pMotion = &g_motion;
    s->pAttack = &g_attack;
    D3DXMatrixRotationY(&g_dir, 90.0f * 0.0174533f);
    MTXROOT_SetMatrix(&s->dirRoot, &g_dir);
    s->startOfs = D3DXVECTOR3(-2.0f, 4.0f, 0.0f);
    SHOT_Start(s);
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 6; ++i) pixels = Frame();  // the head at x 1, the tail at x -2
    EXPECT_NE(At(pixels, 160, 120), kClear & 0xFFFFFF);
    EXPECT_EQ(At(pixels, 160, 20), kClear & 0xFFFFFF);
    s->state = SHOT_REMOVING;
    Frame();
}

TEST_F(CombatDrawTest, TheGolemLaserIsBrightestAtItsAxisAndFadesToBothEdges)
{
    // A dim grey texture, so that the added light of the two halves does not saturate.
    const std::vector<uint8_t> png = WhitePng(64, 0x60);
    const std::string path = folder + "/Laser.png";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(png.data(), 1, png.size(), file);
    fclose(file);
    _GL2DOBJ_T* laser = GLTEX_Load(path.c_str());
    ASSERT_NE(laser, nullptr);
    // Look 7 draws the golem laser whatever its drawKind (here a texture id) holds.
    memset(&g_def, 0, sizeof(g_def));
    memset(&g_motion, 0, sizeof(g_motion));
    memset(&g_attack, 0, sizeof(g_attack));
    g_def.motion = 2;
    g_def.look = 7;
    g_def.drawKind = 40;
    g_def.lookA = -1;
    g_def.lifeMin = 100;
    g_def.endEffect = g_def.endSe = -1;
    g_motion.speed = 0.5f;
    g_motion.maxLength = 3.0f;
    g_motion.radius = 0.8f;
    g_motion.se = -1;
    for (int i = 14; i < 20; ++i) g_attack.word[i] = static_cast<uint32_t>(-1);
    _SHOT_T* s = SHOT_Req(&g_def, nullptr);
    ASSERT_NE(s, nullptr);
    s->pMotion = &g_motion;
    s->pAttack = &g_attack;
    D3DXMatrixRotationY(&g_dir, 90.0f * 0.0174533f);
    MTXROOT_SetMatrix(&s->dirRoot, &g_dir);
    s->startOfs = D3DXVECTOR3(-2.0f, 4.0f, 0.0f);
    SHOT_Start(s);
    s->pTexture = laser;
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 6; ++i) pixels = Frame();
    // Red across the beam down the middle column: the lit rows and their light above the clear.
    const int clear = static_cast<int>((kClear >> 16) & 0xFF);
    std::vector<int> light;
    int top = -1;
    for (int y = 0; y < 240; ++y) {
        const int red = static_cast<int>((At(pixels, 160, y) >> 16) & 0xFF) - clear;
        if (red > 2) {
            if (top < 0) top = y;
            light.push_back(red);
        } else if (top >= 0) {
            break;
        }
    }
    ASSERT_GE(light.size(), 16u);
    const size_t n = light.size();
    const int middle = std::max(light[n / 2 - 1], light[n / 2]);
    EXPECT_GT(middle, 0x40);
    EXPECT_LT(light[n / 8], middle / 2);
    EXPECT_LT(light[n - 1 - n / 8], middle / 2);
    s->state = SHOT_REMOVING;
    Frame();
    GLTEX_Release(&laser);
}

}  // namespace
