// Interface cells: the pool, the parameter operations and the per-frame step as plain records
// on a fresh task ring; then cells drawn through the renderer on the device (offscreen video,
// real GL) and read back: a textured cell on its timed path, rotation and scale about the
// anchor, text, gauges, mirroring and the English texture.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLGameTime.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

NUM_INTERPF_T RunOf(float from, float to, float duration, int ease = NUM_EASE_LINEAR, uint32_t flags = 0)
{
    NUM_INTERPF_T r = {};
    r.flags = flags;
    r.from = from;
    r.to = to;
    r.duration = duration;
    r.ease = ease;
    return r;
}

// ---- Records ----

class InterfaceCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        system = QZL::System::getInstance();
        savedResolution = system->mResolution;
        ASSERT_EQ(QZL::Renderer::getInstance(), nullptr);
        TSK_Init();
        QZLIF_Init();
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per step
        QZL::GameTime::GetInstance()->ResetSpeed();
    }
    void TearDown() override
    {
        QZLIF_Finalize();
        GLDX_SetTimerVSync(savedVSync);
        system->setResolution(savedResolution);
        QZLIF_UpdateScreenOffset();
    }
    static void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            TSK_ExecAll(true);
        }
    }
    static bool Alive(const _QZLIF_CELL_T* cell) { return (cell->flags & QZLIF_FLAG_USE) != 0; }

    QZL::System* system = nullptr;
    int savedResolution = 0;
    bool savedVSync = false;
};

TEST_F(InterfaceCellTest, ThePoolHolds256CellsAndReusesTheLowestFreeSlot)
{
    _QZLIF_CELL_T* pool = QZLIF_GetPool();
    for (int i = 0; i < QZLIF_CELL_MAX; ++i) {
        ASSERT_EQ(QZLIF_Cell(i % TSK_MARKER_NUM), &pool[i]);
    }
    EXPECT_EQ(QZLIF_GetCount(), 256);
    EXPECT_EQ(TSK_Count(), 256);
    size_t mark = TestLog::Mark();
    EXPECT_EQ(QZLIF_Cell(0), nullptr);
    EXPECT_EQ(TestLog::Since(mark), "QZLIF_Cell: WARNING 空きが無い\n");

    QZLIF_Delete(&pool[200]);
    QZLIF_Delete(&pool[7]);
    QZLIF_Delete(nullptr);
    EXPECT_EQ(QZLIF_GetCount(), 254);
    EXPECT_EQ(QZLIF_Cell(4), &pool[7]);
    EXPECT_EQ(QZLIF_Cell(4), &pool[200]);
    QZLIF_DeleteAll();
    EXPECT_EQ(QZLIF_GetCount(), 0);
    EXPECT_EQ(TSK_Count(), 0);
}

TEST_F(InterfaceCellTest, ANewCellIsAWhiteSquareAtTheBaseScreensCentre)
{
    _QZLIF_CELL_T* cell = QZLIF_Cell(12);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(TSK_GetMarker(12)->next.Get(), &cell->tsk);
    EXPECT_EQ(cell->tsk.group, 12);
    EXPECT_EQ(cell->flags, QZLIF_FLAG_USE);
    EXPECT_EQ(cell->blend, 0);
    EXPECT_EQ(cell->priority, 128);
    EXPECT_EQ(cell->layer, 1);
    EXPECT_EQ(cell->pos[0].current, 480.0f);
    EXPECT_EQ(cell->pos[1].current, 360.0f);
    EXPECT_EQ(cell->scale[2].current, 1.0f);
    EXPECT_EQ(cell->size[0].current, 128.0f);
    EXPECT_EQ(cell->size[1].current, 128.0f);
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(cell->colour[channel][0].current, 255.0f);
        EXPECT_EQ(cell->colour[channel][3].current, 0.0f);
    }
    EXPECT_EQ(cell->text, nullptr);
    EXPECT_EQ(cell->texture, nullptr);
    Step(3);
    EXPECT_FLOAT_EQ(cell->elapsed, 3.0f);
}

TEST_F(InterfaceCellTest, EndConditionsDeleteTheCellInItsOwnStep)
{
    struct Case {
        const char* name;
        uint32_t flags;
        void (*setup)(_QZLIF_CELL_T*);
        int framesAlive;  // steps after which the cell still lives
    };
    const Case cases[] = {
        {"position, idle", QZLIF_FLAG_END_POS, [](_QZLIF_CELL_T*) {}, 0},
        {"position, moving", QZLIF_FLAG_END_POS,
         [](_QZLIF_CELL_T* c) {
             const NUM_INTERPF_T r = RunOf(0, 10, 3);
             QZLIF_MovePosY(c, &r);
         },
         3},
        {"scale, moving", QZLIF_FLAG_END_SCALE,
         [](_QZLIF_CELL_T* c) {
             const NUM_INTERPF_T r = RunOf(1, 0, 2);
             QZLIF_MoveScaleZ(c, &r);
         },
         2},
        {"alpha, whole cell", QZLIF_FLAG_END_ALPHA,
         [](_QZLIF_CELL_T* c) {
             const NUM_INTERPF_T r = RunOf(255, 0, 4);
             QZLIF_MoveColorA(c, &r);
         },
         4},
        {"alpha, one corner still running", QZLIF_FLAG_END_ALPHA,
         [](_QZLIF_CELL_T* c) {
             const NUM_INTERPF_T quick = RunOf(255, 0, 1);
             const NUM_INTERPF_T slow = RunOf(255, 0, 5);
             QZLIF_MoveVertexA(c, 0, &quick);
             QZLIF_MoveVertexA(c, 3, &slow);
         },
         5},
        // A cell too small to draw keeps stepping and still ends.
        {"scaled to nothing", QZLIF_FLAG_END_POS,
         [](_QZLIF_CELL_T* c) {
             QZLIF_SetScaleX(c, 0.0f);
             const NUM_INTERPF_T r = RunOf(0, 10, 2);
             QZLIF_MovePosX(c, &r);
         },
         2},
    };
    for (const Case& c : cases) {
        _QZLIF_CELL_T* cell = QZLIF_Cell(0);
        cell->flags |= c.flags;
        c.setup(cell);
        Step(c.framesAlive);
        EXPECT_TRUE(Alive(cell)) << c.name;
        Step(1);
        EXPECT_FALSE(Alive(cell)) << c.name;
        EXPECT_EQ(TSK_Count(), 0) << c.name;
    }
}

TEST_F(InterfaceCellTest, ColourSettersAndRunsChooseTheColourMode)
{
    _QZLIF_CELL_T* cell = QZLIF_Cell(0);
    QZLIF_SetColor(cell, 0x80402010);
    EXPECT_EQ(cell->colour[QZLIF_R][0].current, 0x40);
    EXPECT_EQ(cell->colour[QZLIF_G][0].current, 0x20);
    EXPECT_EQ(cell->colour[QZLIF_B][0].current, 0x10);
    EXPECT_EQ(cell->colour[QZLIF_A][0].current, 0x80);
    EXPECT_FALSE(cell->flags & QZLIF_FLAG_VERTEX_COLOR);

    QZLIF_SetVertexColor(cell, 3, 0xFF0000FF);
    EXPECT_TRUE(cell->flags & QZLIF_FLAG_VERTEX_COLOR);
    EXPECT_EQ(cell->colour[QZLIF_B][3].current, 255.0f);
    // In per-corner mode the whole-cell setters colour every corner and keep the mode.
    QZLIF_SetColorG(cell, 7);
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(cell->colour[QZLIF_G][corner].current, 7.0f) << corner;
    }
    EXPECT_TRUE(cell->flags & QZLIF_FLAG_VERTEX_COLOR);
    // Every corner steps in per-corner mode; a whole-cell run turns the mode off.
    const NUM_INTERPF_T fade = RunOf(0, 100, 10);
    QZLIF_MoveVertexR(cell, 2, &fade);
    Step(3);
    EXPECT_FLOAT_EQ(cell->colour[QZLIF_R][2].current, 20.0f);
    QZLIF_MoveColorR(cell, &fade);
    EXPECT_FALSE(cell->flags & QZLIF_FLAG_VERTEX_COLOR);
    Step(3);
    EXPECT_FLOAT_EQ(cell->colour[QZLIF_R][0].current, 20.0f);
    EXPECT_FLOAT_EQ(cell->colour[QZLIF_R][2].current, 20.0f);  // no longer stepped

    // Equal ends leave a run idle at its start; setting a value drops a running loop.
    const NUM_INTERPF_T still = RunOf(30, 30.00001f, 10);
    QZLIF_MovePosX(cell, &still);
    EXPECT_EQ(cell->pos[0].flags, 0u);
    EXPECT_EQ(cell->pos[0].current, 30.0f);
    const NUM_INTERPF_T loop = RunOf(0, 5, 4, NUM_EASE_LINEAR, NUM_INTERP_LOOP);
    QZLIF_MoveRotZ(cell, &loop);
    EXPECT_EQ(cell->rot[2].flags, static_cast<uint32_t>(NUM_INTERP_ACTIVE | NUM_INTERP_LOOP));
    QZLIF_SetRotZ(cell, 45.0f);
    EXPECT_EQ(cell->rot[2].flags, 0u);
    EXPECT_EQ(cell->rot[2].current, 45.0f);

    // Texture ranges: equal ends still run.
    QZLIF_SetU(cell, 16, 32);
    QZLIF_SetV(cell, 8, 4);
    const float u[4] = {16, 16, 48, 48}, v[4] = {8, 12, 8, 12};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cell->u.current[i], u[i]);
        EXPECT_EQ(cell->v.current[i], v[i]);
    }
    NUM_INTERPV4_T same = {};
    same.duration = 5;
    QZLIF_MoveU(cell, &same);
    EXPECT_TRUE(NUM_InterpIsActiveV4(&cell->u));
}

TEST_F(InterfaceCellTest, DigitsComeFromTheGlyphGrid)
{
    // Grid: left 100, glyphs 10 wide, top 50, 20 high, four glyphs a row.
    const float grid[4] = {100, 10, 50, 20};
    const struct {
        int value, place;
        bool hide;
        bool hidden;
        int digit;
    } cases[] = {
        {7, 2, true, true, -1}, {7, 2, false, false, 0}, {1234, 3, false, false, 2},
        {0, 1, true, false, 0}, {1234, 1, true, false, 4}, {96, 2, true, false, 9},
    };
    _QZLIF_CELL_T* cell = QZLIF_Cell(0);
    for (const auto& c : cases) {
        QZLIF_SetU(cell, -1, 0);
        QZLIF_SetNumber(cell, c.value, c.place, 4, grid, c.hide);
        EXPECT_EQ((cell->flags & QZLIF_FLAG_HIDE) != 0, c.hidden) << c.value << " " << c.place;
        if (c.hidden) {
            EXPECT_EQ(cell->u.current[0], -1.0f);  // range untouched
            continue;
        }
        const float u = 100.0f + static_cast<float>(c.digit % 4) * 10.0f;
        const float v = 50.0f + static_cast<float>(c.digit / 4) * 20.0f;
        EXPECT_EQ(cell->u.current[0], u) << c.value << " " << c.place;
        EXPECT_EQ(cell->u.current[2], u + 10.0f);
        EXPECT_EQ(cell->v.current[0], v) << c.value << " " << c.place;
        EXPECT_EQ(cell->v.current[1], v + 20.0f);
    }
}

TEST_F(InterfaceCellTest, TextsRevealOverFramesAndLongOnesAreCutOnACharacter)
{
    _QZLIF_CELL_T* cell = QZLIF_Cell(0);
    QZLIF_SetText(cell, "A■B", 0.5f);
    ASSERT_NE(cell->text, nullptr);
    EXPECT_STREQ(cell->text, "A■B");
    EXPECT_EQ(cell->textLength, 3);
    EXPECT_EQ(cell->reveal, 0.0f);
    Step(4);
    EXPECT_FLOAT_EQ(cell->reveal, 2.0f);
    char* buffer = cell->text;
    QZLIF_SetText(cell, "XY", -1.0f);  // shown whole at once, in the same buffer
    EXPECT_EQ(cell->text, buffer);
    EXPECT_EQ(cell->reveal, -1.0f);
    QZLIF_SetText(cell, "XY", 0.0f);   // whole from the next step
    EXPECT_EQ(cell->reveal, 0.0f);
    Step(1);
    EXPECT_EQ(cell->reveal, -1.0f);

    // 510 single bytes then double-byte characters: the cut falls before the one that would
    // not fit with the terminator.
    std::string text(510, 'a');
    for (int i = 0; i < 10; ++i) text += "■";
    size_t mark = TestLog::Mark();
    QZLIF_SetText(cell, text.c_str(), 1.0f);
    EXPECT_EQ(TestLog::Since(mark), "QZLIF_SetText: WARNING 文字数オーバー\n");
    EXPECT_EQ(std::string(cell->text), std::string(510, 'a'));
    EXPECT_EQ(cell->textLength, 510);
    text = std::string(509, 'a') + "■■";
    QZLIF_SetText(cell, text.c_str(), 1.0f);
    EXPECT_EQ(strlen(cell->text), 511u);
    EXPECT_EQ(cell->textLength, 510);
    QZLIF_Delete(cell);
    EXPECT_EQ(cell->text, nullptr);
}

TEST_F(InterfaceCellTest, WideResolutionsCentreTheBaseScreen)
{
    const struct {
        int row;
        float offset;
    } cases[] = {{6, 80}, {7, 104}, {8, 160}, {9, 240}, {1, 0}, {3, 0}};
    for (const auto& c : cases) {
        system->setResolution(c.row);
        QZLIF_UpdateScreenOffset();
        EXPECT_EQ(QZLIF_GetScreenOffset(), c.offset) << c.row;
    }
    // 1280 x 720: a cell at X 0 lies 160 pixels in; raw coordinates are taken as they are;
    // the screen offset is scaled like the position (rate 1 here).
    system->setResolution(8);
    QZLIF_UpdateScreenOffset();
    _QZLIF_CELL_T* cell = QZLIF_Cell(0);
    QZLIF_SetPosX(cell, 0.0f);
    QZLIF_SetPosY(cell, 10.0f);
    QZLIF_SetOffset(cell, 5.0f, 6.0f);
    D3DXVECTOR3 p;
    QZLIF_GetScreenPos(cell, &p);
    EXPECT_EQ(p.x, 165.0f);
    EXPECT_EQ(p.y, 16.0f);
    cell->flags |= QZLIF_FLAG_RAW_POS;
    QZLIF_GetScreenPos(cell, &p);
    EXPECT_EQ(p.x, 5.0f);
    // 640 x 480 for the 960 x 720 base: rate 2/3 on both axes.
    system->setResolution(1);
    QZLIF_UpdateScreenOffset();
    cell->flags &= ~QZLIF_FLAG_RAW_POS;
    QZLIF_SetPosX(cell, 300.0f);
    QZLIF_GetScreenPos(cell, &p);
    EXPECT_FLOAT_EQ(p.x, 300.0f * 2.0f / 3.0f + 5.0f * 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(p.y, 16.0f * 2.0f / 3.0f);
}

// ---- On the device ----

// Writes a texture of vertical colour bands, each band's width and colour in turn.
IDirect3DTexture9* Bands(IDirect3DDevice9* device, int width, int height, const std::vector<std::pair<int, uint32_t>>& bands,
                         bool quadrants = false)
{
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        int x = 0;
        for (const auto& band : bands) {
            for (int i = 0; i < band.first; ++i, ++x) row[x] = band.second;
        }
        if (quadrants && y >= height / 2) {
            for (int i = 0; i < width; ++i) row[i] = row[i] == 0xFFFF0000 ? 0xFF0000FF : 0xFFFFFF00;
        }
    }
    texture->UnlockRect(0);
    return texture;
}

class InterfaceDrawTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->EndScene();
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);
        QZL::GameTime::GetInstance()->ResetSpeed();
        savedLanguage = system->mLanguage;
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        UseBase(320, 240);  // base screen = the 320 x 240 back buffer: rate 1
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        TSK_Init();
        QZLIF_Init();
    }
    void TearDown() override
    {
        QZLIF_Finalize();
        for (IDirect3DTexture9* t : textures) t->Release();
        renderer->purgeDrawLists(0);
        QZL::Renderer::Destroy();
        UseBase(960, 720);
        system->mLanguage = savedLanguage;
        GLDX_SetTimerVSync(savedVSync);
        GLTEX_FontClear();
        device->BeginScene();
        DeviceFixture::TearDown();
    }
    void UseBase(unsigned width, unsigned height)
    {
        system->setBaseSize(width, height);
        system->updateRates();
    }
    _GL2DOBJ_T* Texture(int width, int height, const std::vector<std::pair<int, uint32_t>>& bands,
                        bool quadrants = false)
    {
        IDirect3DTexture9* t = Bands(device, width, height, bands, quadrants);
        textures.push_back(t);
        handles.push_back(_GL2DOBJ_T{static_cast<float>(width), static_cast<float>(height), D3DFMT_A8R8G8B8, t, -1});
        return &handles.back();
    }
    // Steps the cells, draws the frame as the application does and reads it back.
    std::vector<uint32_t> Frame()
    {
        TSK_ExecAll(true);
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        std::vector<uint32_t> pixels = Read();
        EXPECT_EQ(renderer->present(), D3D_OK);
        renderer->purgeDrawLists(0);
        return pixels;
    }
    // The first covered column of a row, scanning from x0.
    int FirstLit(const std::vector<uint32_t>& pixels, int y, int x0 = 0) const
    {
        for (int x = x0; x < 320; ++x) {
            if (At(pixels, x, y) != 0) return x;
        }
        return -1;
    }

    QZL::Renderer* renderer = nullptr;
    bool savedVSync = false;
    int savedLanguage = 0;
    std::vector<IDirect3DTexture9*> textures;
    std::deque<_GL2DOBJ_T> handles;  // cells keep their addresses
};

TEST_F(InterfaceDrawTest, ANewCellDrawsAWhiteSquareInTheOverlay)
{
    UseBase(960, 720);  // rate 1/3: 128 base pixels are 42.7 screen pixels
    _QZLIF_CELL_T* cell = QZLIF_Cell(9);
    TSK_ExecAll(true);
    ASSERT_EQ(renderer->getDrawList(1)->getCount(), 1);
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 0);
    const QZL::DrawList::ENTRY_T& entry = renderer->getDrawList(1)->getEntry(0);
    EXPECT_EQ(entry.priority, 128);
    EXPECT_EQ(entry.owner, 9);
    EXPECT_EQ(entry.flags & 0xFF, 1u);
    EXPECT_EQ(entry.user, cell);
    renderer->purgeDrawLists(0);

    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 160, 120), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 139, 99), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 181, 141), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 137, 120), 0u);
    EXPECT_EQ(At(pixels, 183, 120), 0u);
    EXPECT_EQ(At(pixels, 160, 97), 0u);
}

// Full screen on a 480 x 270 mode the 320 x 240 picture is scaled by the height (1.125) between
// 60-column side bars: the cell keeps its place on the picture, the bars' width right.
TEST_F(InterfaceDrawTest, AFullScreenPictureBetweenSideBarsKeepsTheCellsOnIt)
{
    UseBase(960, 720);
    FullScreenScope fullScreen(480, 270);
    ASSERT_TRUE(fullScreen.ok);
    QZLIF_Cell(9);
    std::vector<uint32_t> pixels = Frame();
    // 42.7 x 1.125 = 48 pixels square around (60 + 160 x 1.125, 120 x 1.125).
    EXPECT_EQ(At(pixels, 240, 135), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 218, 113), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 262, 157), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 214, 135), 0u);
    EXPECT_EQ(At(pixels, 266, 135), 0u);
}

TEST_F(InterfaceDrawTest, EntriesFollowTheFlagsTheHookAndTheDrawSwitch)
{
    struct Case {
        const char* name;
        void (*setup)(_QZLIF_CELL_T*);
        int list;  // -1: no entry
    };
    const Case cases[] = {
        {"overlay", [](_QZLIF_CELL_T*) {}, 1},
        {"scene", [](_QZLIF_CELL_T* c) { c->flags |= QZLIF_FLAG_SCENE; }, 0},
        {"hidden", [](_QZLIF_CELL_T* c) { c->flags |= QZLIF_FLAG_HIDE; }, -1},
        {"no width", [](_QZLIF_CELL_T* c) { QZLIF_SetScaleX(c, 0.00009f); }, -1},
        {"no height", [](_QZLIF_CELL_T* c) { QZLIF_SetScaleY(c, -1.0f); }, -1},
        {"hooked", [](_QZLIF_CELL_T*) { QZLIF_SetHook([](_QZLIF_CELL_T*) { return 3; }); }, -1},
        {"hook bit 1 only", [](_QZLIF_CELL_T*) { QZLIF_SetHook([](_QZLIF_CELL_T*) { return 2; }); }, 1},
        {"drawing off", [](_QZLIF_CELL_T*) { QZLIF_SetDrawEnable(false); }, -1},
    };
    for (const Case& c : cases) {
        _QZLIF_CELL_T* cell = QZLIF_Cell(2);
        cell->priority = 77;
        cell->layer = 6;
        c.setup(cell);
        TSK_ExecAll(true);
        for (int list = 0; list < 2; ++list) {
            const QZL::DrawList* l = renderer->getDrawList(list);
            ASSERT_EQ(l->getCount(), list == c.list ? 1 : 0) << c.name << " list " << list;
            if (list == c.list) {
                EXPECT_EQ(l->getEntry(0).priority, 77) << c.name;
                EXPECT_EQ(l->getEntry(0).flags & 0xFF, 6u) << c.name;
            }
        }
        renderer->purgeDrawLists(0);
        QZLIF_Delete(cell);
        QZLIF_SetHook(nullptr);
        QZLIF_SetDrawEnable(true);
    }
    EXPECT_TRUE(QZLIF_IsDrawEnable());
}

TEST_F(InterfaceDrawTest, ATexturedCellLandsOnThePixelsItsCurveGives)
{
    // 32 x 32: red and green halves on top, blue and yellow below.
    _GL2DOBJ_T* texture = Texture(32, 32, {{16, 0xFFFF0000}, {16, 0xFF00FF00}}, true);
    _QZLIF_CELL_T* cell = QZLIF_Cell(0);
    QZLIF_SetTexture(cell, texture, nullptr);
    QZLIF_SetSize(cell, 32, 32);
    cell->flags |= QZLIF_FLAG_LEFT | QZLIF_FLAG_TOP | QZLIF_FLAG_PIXEL_EXACT;
    QZLIF_SetPosY(cell, 100);
    const NUM_INTERPF_T linear = RunOf(40, 100, 30);
    QZLIF_MovePosX(cell, &linear);
    // A step shows the run's value before it advances: frame k is at 40 + 2 (k - 1).
    for (int frame = 1; frame <= 31; ++frame) {
        std::vector<uint32_t> pixels = Frame();
        if (frame == 1 || frame == 16 || frame == 30 || frame == 31) {
            const int x = frame == 31 ? 100 : 40 + 2 * (frame - 1);
            EXPECT_EQ(FirstLit(pixels, 104), x) << frame;
            EXPECT_EQ(At(pixels, x + 4, 104), 0xFF0000u) << frame;
            EXPECT_EQ(At(pixels, x + 20, 104), 0x00FF00u) << frame;
            EXPECT_EQ(At(pixels, x + 4, 120), 0x0000FFu) << frame;
            EXPECT_EQ(At(pixels, x + 31, 131), 0xFFFF00u) << frame;
            EXPECT_EQ(At(pixels, x + 32, 131), 0u) << frame;
        }
    }
    EXPECT_FALSE(NUM_InterpIsActiveF(&cell->pos[0]));
    // The point filter of the exact cell was handed back to the settings' filter.
    DWORD filter = 0;
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(system->getTextureFilter()));

    // An eased run back: the left edge covers the first pixel at or after the curve's value.
    const NUM_INTERPF_T eased = RunOf(100, 20, 20, NUM_EASE_OUT2);
    QZLIF_MovePosX(cell, &eased);
    for (int frame = 1; frame <= 12; ++frame) {
        std::vector<uint32_t> pixels = Frame();
        const float x = NUM_Ease(100, 20, static_cast<float>(frame - 1), 20, NUM_EASE_OUT2);
        const float fraction = x - std::floor(x);
        if (fraction < 0.05f || fraction > 0.95f) continue;
        EXPECT_EQ(FirstLit(pixels, 104), static_cast<int>(std::ceil(x))) << frame << " " << x;
    }
}

TEST_F(InterfaceDrawTest, RotationAndScalePivotOnTheAnchor)
{
    // Centred 60 x 20 bar turned a quarter: 20 wide, 60 high about (160, 120).
    _QZLIF_CELL_T* bar = QZLIF_Cell(0);
    QZLIF_SetSize(bar, 60, 20);
    QZLIF_SetPosX(bar, 160);
    QZLIF_SetPosY(bar, 120);
    QZLIF_SetColor(bar, 0xFFFF0000);
    QZLIF_SetRotZ(bar, 90.0f);
    // Left-top anchored 40 x 10 turned a quarter about its corner: it hangs down and to the left.
    _QZLIF_CELL_T* flag = QZLIF_Cell(0);
    QZLIF_SetSize(flag, 40, 10);
    const D3DXVECTOR3 corner(260, 20, 0);
    QZLIF_SetPos(flag, &corner);
    QZLIF_SetColor(flag, 0xFF00FF00);
    flag->flags |= QZLIF_FLAG_LEFT | QZLIF_FLAG_TOP;
    QZLIF_SetRotZ(flag, 90.0f);
    // Left-anchored 20 x 10 scaled twice as wide grows to the right only; with both
    // horizontal anchors set the left one wins.
    _QZLIF_CELL_T* wide = QZLIF_Cell(0);
    QZLIF_SetSize(wide, 20, 10);
    QZLIF_SetPosX(wide, 30);
    QZLIF_SetPosY(wide, 200);
    QZLIF_SetColor(wide, 0xFF0000FF);
    wide->flags |= QZLIF_FLAG_LEFT | QZLIF_FLAG_RIGHT;
    QZLIF_SetScaleX(wide, 2.0f);
    // Right- and bottom-anchored, scaled to half: 15 x 5 up and left of (300, 230).
    _QZLIF_CELL_T* half = QZLIF_Cell(0);
    QZLIF_SetSize(half, 30, 10);
    QZLIF_SetPosX(half, 300);
    QZLIF_SetPosY(half, 230);
    half->flags |= QZLIF_FLAG_RIGHT | QZLIF_FLAG_BOTTOM;
    const D3DXVECTOR3 halfScale(0.5f, 0.5f, 1.0f);
    QZLIF_SetScale(half, &halfScale);
    // Under a pixel: still one pixel.
    _QZLIF_CELL_T* thin = QZLIF_Cell(0);
    QZLIF_SetSize(thin, 0.2f, 10);
    QZLIF_SetPosX(thin, 120);
    QZLIF_SetPosY(thin, 30);
    thin->flags |= QZLIF_FLAG_LEFT | QZLIF_FLAG_TOP;

    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 160, 95), 0xFF0000u);
    EXPECT_EQ(At(pixels, 160, 145), 0xFF0000u);
    EXPECT_EQ(At(pixels, 135, 120), 0u);
    EXPECT_EQ(At(pixels, 185, 120), 0u);
    EXPECT_EQ(At(pixels, 255, 50), 0x00FF00u);
    EXPECT_EQ(At(pixels, 265, 50), 0u);
    EXPECT_EQ(At(pixels, 255, 65), 0u);
    EXPECT_EQ(At(pixels, 30, 203), 0x0000FFu);
    EXPECT_EQ(At(pixels, 69, 203), 0x0000FFu);
    EXPECT_EQ(At(pixels, 71, 203), 0u);
    EXPECT_EQ(At(pixels, 29, 203), 0u);
    EXPECT_EQ(At(pixels, 286, 226), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 299, 229), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 284, 226), 0u);
    EXPECT_EQ(At(pixels, 290, 224), 0u);
    EXPECT_EQ(At(pixels, 120, 35), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 121, 35), 0u);
}

TEST_F(InterfaceDrawTest, GaugesMirrorsAndTheEnglishTexture)
{
    // 128 x 16: blue 0-31, red 32-63, green 64-127.
    _GL2DOBJ_T* bands = Texture(128, 16, {{32, 0xFF0000FF}, {32, 0xFFFF0000}, {64, 0xFF00FF00}});
    _GL2DOBJ_T* english = Texture(16, 16, {{16, 0xFFFFFF00}});
    // A right-anchored gauge over the green range at half scale shows the red half that ends
    // where the range starts.
    _QZLIF_CELL_T* gauge = QZLIF_Cell(0);
    QZLIF_SetTextureRect(gauge, bands, 64, 0, 64, 16, nullptr);
    QZLIF_SetSize(gauge, 64, 16);
    QZLIF_SetPosX(gauge, 100);
    QZLIF_SetPosY(gauge, 30);
    QZLIF_SetScaleX(gauge, 0.5f);
    gauge->flags |= QZLIF_FLAG_RIGHT | QZLIF_FLAG_SCALE_UV;
    // The same without the gauge flag squeezes the whole green range.
    _QZLIF_CELL_T* squeezed = QZLIF_Cell(0);
    QZLIF_SetTextureRect(squeezed, bands, 64, 0, 64, 16, nullptr);
    QZLIF_SetSize(squeezed, 64, 16);
    QZLIF_SetPosX(squeezed, 100);
    QZLIF_SetPosY(squeezed, 60);
    QZLIF_SetScaleX(squeezed, 0.5f);
    squeezed->flags |= QZLIF_FLAG_RIGHT;
    // Mirrored: the green end comes first.
    _QZLIF_CELL_T* mirrored = QZLIF_Cell(0);
    QZLIF_SetTexture(mirrored, bands, nullptr);
    QZLIF_SetSize(mirrored, 128, 16);
    QZLIF_SetPosX(mirrored, 150);
    QZLIF_SetPosY(mirrored, 100);
    mirrored->flags |= QZLIF_FLAG_LEFT | QZLIF_FLAG_MIRROR_U;
    // The English texture while the language is English.
    _QZLIF_CELL_T* sign = QZLIF_Cell(0);
    QZLIF_SetTexture(sign, bands, english);
    QZLIF_SetSize(sign, 16, 16);
    QZLIF_SetPosX(sign, 40);
    QZLIF_SetPosY(sign, 200);
    sign->flags |= QZLIF_FLAG_LEFT;

    system->mLanguage = 1;
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 75, 30), 0xFF0000u);
    EXPECT_EQ(At(pixels, 95, 30), 0xFF0000u);
    EXPECT_EQ(At(pixels, 101, 30), 0u);
    EXPECT_EQ(At(pixels, 67, 30), 0u);
    EXPECT_EQ(At(pixels, 80, 60), 0x00FF00u);
    EXPECT_EQ(At(pixels, 155, 100), 0x00FF00u);
    EXPECT_EQ(At(pixels, 272, 100), 0x0000FFu);
    EXPECT_EQ(At(pixels, 50, 200), 0xFFFF00u);
    system->mLanguage = 0;
    pixels = Frame();
    EXPECT_EQ(At(pixels, 50, 200), 0x00FF00u);  // the whole band texture, squeezed
}

TEST_F(InterfaceDrawTest, TextCellsShowTheirGlyphs)
{
    // Font atlas of 32 x 32 cells, two a row: red "A", white "B".
    _GL2DOBJ_T* atlas = Texture(64, 64, {{32, 0xFFFF0000}, {32, 0xFFFFFFFF}});
    const char list[] = "02xxxxAB";
    GLTEX_FontSetup(atlas, reinterpret_cast<const uint8_t*>(list), sizeof(list) - 1);

    // Left-aligned at (50, 50), glyph scale 1: "A" at 50..73, "B" from 64.
    _QZLIF_CELL_T* left = QZLIF_Cell(0);
    QZLIF_SetPosX(left, 50);
    QZLIF_SetPosY(left, 50);
    left->flags |= QZLIF_FLAG_LEFT;
    QZLIF_SetText(left, "AB", -1.0f);
    // Right-aligned at 250 with a blue tint on every corner: starts 28 to the left, the last
    // glyph box reaching 10 past the end.
    _QZLIF_CELL_T* right = QZLIF_Cell(0);
    QZLIF_SetPosX(right, 250);
    QZLIF_SetPosY(right, 150);
    right->flags |= QZLIF_FLAG_RIGHT;
    for (int corner = 0; corner < 4; ++corner) QZLIF_SetVertexColor(right, corner, 0xFF0000FF);
    QZLIF_SetText(right, "BB", -1.0f);
    // Not revealed yet at rate 1/60: nothing shows at its first frame but a faint glyph.
    _QZLIF_CELL_T* slow = QZLIF_Cell(0);
    QZLIF_SetPosX(slow, 150);
    QZLIF_SetPosY(slow, 100);
    QZLIF_SetText(slow, "A", 1.0f / 60.0f);

    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 55, 60), 0xFF0000u);
    EXPECT_EQ(At(pixels, 80, 60), 0xFFFFFFu);
    EXPECT_EQ(At(pixels, 45, 60), 0u);
    EXPECT_EQ(At(pixels, 90, 60), 0u);
    EXPECT_EQ(At(pixels, 245, 160), 0x0000FFu);
    EXPECT_EQ(At(pixels, 262, 160), 0u);
    EXPECT_EQ(At(pixels, 215, 160), 0u);
    EXPECT_LT(At(pixels, 150, 110) >> 16, 0x08u);

    // A reveal position of 0 draws nothing at all.
    QZLIF_SetText(left, "AB", 1.0f);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    QZLIF_DrawCallback(left);
    device->EndScene();
    pixels = Read();
    EXPECT_EQ(At(pixels, 55, 60), 0u);
}

TEST_F(InterfaceDrawTest, CellsFollowingTheCameraShiftWithItsMotion)
{
    _GLCAM_T* camera = renderer->getCamera(0);
    camera->target = D3DXVECTOR3(0.01f, 0.02f, 0);
    camera->prevEye = D3DXVECTOR3(0, 0, 0.5f);
    camera->eye = D3DXVECTOR3(0.01f, 0.02f, 0.5f);  // moved, half a unit from the target
    _QZLIF_CELL_T* cell = QZLIF_Cell(0);
    cell->flags |= QZLIF_FLAG_FOLLOW_CAMERA;
    const NUM_INTERPF_T run = RunOf(100, 200, 10);
    QZLIF_MovePosX(cell, &run);
    TSK_ExecAll(true);
    // k = 0.5 x 20 x rate 1: X against the motion, Y with it, the whole run shifted.
    EXPECT_FLOAT_EQ(cell->pos[0].current, 100.0f - 0.1f);
    EXPECT_FLOAT_EQ(cell->pos[0].to, 200.0f - 0.1f);
    EXPECT_FLOAT_EQ(cell->pos[1].current, 120.0f + 0.2f);
    renderer->purgeDrawLists(0);
}

}  // namespace
