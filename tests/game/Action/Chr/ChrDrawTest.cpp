// One character drawn on the device through the task ring and the renderer: its skinned model
// and the darker shadow disc under it, and a facial event that swaps its eye texture at its
// frame; read back by pixel probes.
#include <cmath>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "ChrDeviceFixture.h"
#include "FacialWriter.h"
#include "GameObject/QZLTask.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLSkelton.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "TexImage.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

const uint32_t kClear = 0xFF808080;

// The heroine plays facial animation 0 and steps it every frame.
// Characters without behaviour of their own stand still.
const char kIdle[] = R"(
.header 1, 4, 16
loop:
    wait 1
    jmp loop
)";

const char kHeroine[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    chrmdl.facial r7, #0
loop:
    chrmdl.facialstep r7
    wait 1
    jmp loop
)";

std::vector<uint8_t> Dds(int width, int height, TexGen::Colour colour)
{
    TexGen::Image image(width, height);
    for (TexGen::Colour& c : image.pixels) c = colour;
    return TexGen::EncodeDDS(image, false);
}

TSK_T s_moveTask;
TSK_T s_postTask;

class ChrDrawTest : public ChrTest::ChrDeviceFixture {
protected:
    void SetUp() override
    {
        ChrDeviceFixture::SetUp();
        const TexGen::Colour white{1.0f, 1.0f, 1.0f, 1.0f};
        const std::vector<FacialWriter::Event> events = {{0, 255, -1, -1}, {10, 255, 1, -1}, {30, 255, -1, -1}};
        RegisterPack({
            {"data/models/Nivella/Nivella.mdl", ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()))},
            {"data/models/Nivella/Nivella_eye01.dds", Dds(4, 4, {1.0f, 0.0f, 0.0f, 1.0f})},
            {"data/models/Nivella/facial/Nivella_anm00.fan", FacialWriter::Anm(0, 0, 0, events)},
            {"data/texture/shade.dds", Dds(4, 1, white)},
            {"data/texture/halftone.dds", Dds(4, 4, white)},
            {"data/script/chr/Nivella/Nivella.qzs", ChrPack::Script(kHeroine)},
            {"data/models/Enemy03/Enemy03.mdl", ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()))},
            {"data/models/Enemy03/Enemy03_Ring.dds", Dds(4, 4, white)},
            {"data/script/chr/Enemy03/Enemy03.qzs", ChrPack::Script(kIdle)},
        });
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        renderer->setClearColor(kClear);
        TSK_InsertAfter(TSK_GetMarker(4), &s_moveTask, CHR_MoveTask);
        TSK_InsertAfter(TSK_GetMarker(6), &s_postTask, CHR_PostTask);
    }

    void TearDown() override
    {
        TSK_Unlink(&s_moveTask);
        TSK_Unlink(&s_postTask);
        renderer->purgeDrawLists(0);
        QZL::Renderer::Destroy();
        ChrDeviceFixture::TearDown();
    }

    void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = eye;
        camera->target = target;
    }

    // One frame in the application's order: the task ring, the renderer's update, the draw.
    std::vector<uint32_t> Frame()
    {
        IDirect3DDevice9* device = GLDX_GetDevice();
        TSK_ExecAll(true);
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        device->GetTransform(D3DTS_VIEW, &mView);
        device->GetTransform(D3DTS_PROJECTION, &mProjection);
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
        std::vector<uint32_t> pixels = ReadSurface(device, nullptr, &mWidth);
        renderer->purgeDrawLists(0);
        return pixels;
    }

    // The colour (0xRRGGBB) at the pixel a world point falls on in the last frame.
    uint32_t At(const std::vector<uint32_t>& pixels, float x, float y, float z) const
    {
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &mView, &mProjection);
        const D3DXVECTOR3 world(x, y, z);
        D3DXVECTOR3 clip;
        D3DXVec3TransformCoord(&clip, &world, &viewProjection);
        const int px = static_cast<int>((clip.x + 1.0f) * 0.5f * static_cast<float>(mWidth));
        const int py = static_cast<int>((1.0f - clip.y) * 0.5f * static_cast<float>(pixels.size() / mWidth));
        return pixels[static_cast<size_t>(py) * mWidth + px] & 0xFFFFFF;
    }

    QZL::Renderer* renderer = nullptr;
    D3DXMATRIX mView;
    D3DXMATRIX mProjection;
    UINT mWidth = 0;
};

TEST_F(ChrDrawTest, ModelShadowDiscAndAFacialEyeSwap)
{
    _CHR_T* heroine = Create(1, 0, 0);
    ASSERT_NE(heroine, nullptr);
    ASSERT_NE(heroine->pModel.Get(), nullptr);
    heroine->rot[1] = 0.0f;  // facing the camera
    const uint32_t clear = kClear & 0xFFFFFF;

    // The whole figure from above and in front.
    Look(D3DXVECTOR3(0.0f, 2.0f, 4.0f), D3DXVECTOR3(0.0f, 0.6f, 0.0f));
    std::vector<uint32_t> pixels = Frame();
    const uint32_t body = At(pixels, 0.0f, 1.0f, 0.0f);
    EXPECT_NE(body, clear) << std::hex << body;
    EXPECT_EQ(body, 0xFFFFFFu) << std::hex << body;  // untextured: white through the white ramp
    // The hip's disc on the floor in front of the feet: the grey floor darkened, fading out.
    const uint32_t disc = At(pixels, 0.0f, 0.0f, 0.15f);
    EXPECT_LT(disc & 0xFF, 0x70u) << std::hex << disc;
    EXPECT_GT(disc & 0xFF, 0x30u) << std::hex << disc;
    EXPECT_EQ(At(pixels, 1.5f, 0.0f, 0.5f), clear);
    EXPECT_EQ(At(pixels, 0.0f, 0.0f, 0.9f), clear);  // beyond the radius

    // Without its disc only the floor stays.
    heroine->controlFlags |= CHR_CTL_NO_SHADOW;
    pixels = Frame();
    EXPECT_EQ(At(pixels, 0.0f, 0.0f, 0.15f), clear);
    heroine->controlFlags &= ~CHR_CTL_NO_SHADOW;

    // Close up on the eyes: the event of frame 10 shows the red eye texture from the step that
    // applies animation time 10 on.
    Look(D3DXVECTOR3(0.0f, 1.475f, 0.6f), D3DXVECTOR3(0.0f, 1.475f, 0.0f));
    QZL::Model* model = heroine->pModel.Get();
    int swapped = 0;
    for (int frame = 3; frame <= 14; ++frame) {
        SCOPED_TRACE(frame);
        pixels = Frame();
        const float applied = heroine->facial.time - heroine->timeScale;
        const uint32_t eye = At(pixels, 0.0f, 1.475f, 0.01f);
        if (applied < 10.0f) {
            EXPECT_EQ(heroine->facial.eyeTex, -1);
            EXPECT_EQ(eye, 0xFFFFFFu) << std::hex << eye;  // the node's own (no) texture
        } else {
            EXPECT_EQ(heroine->facial.eyeTex, 1);
            EXPECT_EQ(model->FindNode("me", nullptr)->textureName, "Nivella_eye01.dds");
            EXPECT_EQ(eye, 0xFF0000u) << std::hex << eye;
            swapped += 1;
        }
    }
    EXPECT_GE(swapped, 3);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(ChrDrawTest, TheFlyingGolemTurnsItsRingBelowTheHipAndTheHeadEasesToItsOverride)
{
    _CHR_T* heroine = Create(1, 0, 0);
    ASSERT_NE(heroine, nullptr);
    heroine->statusFlags |= CHR_ST_HIDDEN;  // not drawn
    _CHR_T* golem = Create(10, 1);
    ASSERT_NE(golem, nullptr);
    ASSERT_NE(golem->pModel.Get(), nullptr);
    EXPECT_NE(golem->pExtraDraw, 0u);
    golem->rot[1] = 0.0f;
    golem->headYawOverride = 30.0f;
    Look(D3DXVECTOR3(0.0f, 1.0f, 4.0f), D3DXVECTOR3(0.0f, 0.75f, 0.0f));
    std::vector<uint32_t> pixels;
    for (int frame = 0; frame < 60; ++frame) pixels = Frame();
    // The model is drawn 1.25 times its size: the ring 0.25 below the hip at 1.0, its radii
    // 0.25 and 0.44, yellow added to the grey floor beside the body.
    const uint32_t ring = At(pixels, 0.37f, 0.75f, 0.0f);
    EXPECT_EQ(ring >> 8, 0xFFFFu) << std::hex << ring;
    EXPECT_EQ(ring & 0xFF, 0x80u) << std::hex << ring;
    EXPECT_EQ(At(pixels, 0.6f, 0.75f, 0.0f), kClear & 0xFFFFFF);  // outside the ring
    EXPECT_NEAR(golem->headLook[2], 30.0f, 0.1f);
    QZL::SkeltonBone* head = golem->pModel->GetSkelton()->FindBone("head");
    ASSERT_NE(head, nullptr);
    EXPECT_FLOAT_EQ(head->mAngles.z, golem->headLook[2]);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

// The push-apart pass looks each character's spheres up once and skips pairs too far apart to
// touch; a crowd on bone-bound spheres ends where pushing pair by pair in the same order does.
TEST_F(ChrDrawTest, ACrowdIsPushedApartAsPairByPair)
{
    std::vector<_CHR_T*> crowd;
    for (int i = 0; i < 8; ++i) {
        _CHR_T* c = Create(i == 0 ? 1 : 10, i == 0 ? 0 : 1, i == 0 ? 0 : -1);
        ASSERT_NE(c, nullptr);
        c->timeScale = 1.0f;
        for (int k = 0; k < 4; ++k) {
            const float offset[3] = {0.05f * static_cast<float>(k), 0.2f * static_cast<float>(k) - 0.6f, 0.0f};
            CHRBODY_SetPushPrim(c, "hip", offset, 0.25f, 0x100);
        }
        crowd.push_back(c);
    }
    crowd[3]->controlFlags |= CHR_CTL_HEAVY;
    auto place = [&crowd]() {
        for (size_t i = 0; i < crowd.size(); ++i) {
            _CHR_T* c = crowd[i];
            c->pos[0] = i < 6 ? 0.3f * static_cast<float>(i) : 10.0f + static_cast<float>(i);  // two far away
            c->prevPos[0] = c->pos[0] - (i % 2 ? 0.02f : 0.0f);
            c->moveFlags = 0;
            CHR_UpdateModel(c);
        }
    };
    place();
    CHRBODY_PushAll();
    std::vector<float> passed;
    for (_CHR_T* c : crowd) passed.push_back(c->pos[0]);
    place();
    for (int g = 0; g < CHR_GROUP_NUM; ++g) {
        for (_CHR_T* a = CHR_GetGroupTop(g); a; a = CHR_GetNext(a)) {
            for (int h = 0; h < CHR_GROUP_NUM; ++h) {
                for (_CHR_T* b = CHR_GetGroupTop(h); b; b = CHR_GetNext(b)) CHRBODY_PushPair(a, b, 0, 0x100);
            }
        }
    }
    int moved = 0;
    for (size_t i = 0; i < crowd.size(); ++i) {
        EXPECT_FLOAT_EQ(crowd[i]->pos[0], passed[i]) << i;
        moved += std::fabs(passed[i] - (i < 6 ? 0.3f * static_cast<float>(i) : 10.0f + static_cast<float>(i))) > 1e-4f;
    }
    EXPECT_GE(moved, 5);
    EXPECT_FLOAT_EQ(passed[6], 16.0f);
    EXPECT_FLOAT_EQ(passed[7], 17.0f);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST(ChrShadowTest, DiscsByKind)
{
    const struct {
        int kind, count;
        const char* firstBone;
        float firstRadius;
        uint32_t colour;
    } kRows[] = {{0, 0, nullptr, 0.0f, 0u},          {1, 7, "hip", 0.6f, 0x60000000u}, {2, 1, nullptr, 0.7f, 0xA0000000u},
                 {5, 1, nullptr, 0.7f, 0xA0000000u}, {6, 1, nullptr, 1.2f, 0xA0000000u}, {9, 1, nullptr, 1.2f, 0xA0000000u},
                 {11, 1, nullptr, 0.7f, 0xA0000000u}, {12, 9, "hip", 2.5f, 0x80000000u}, {13, 7, "hip", 1.4f, 0x80000000u},
                 {14, 0, nullptr, 0.0f, 0u},          {15, 0, nullptr, 0.0f, 0u},         {20, 7, "hip", 0.6f, 0x60000000u}};
    for (const auto& row : kRows) {
        const char* bones[CHR_SHADOW_DISC_MAX] = {};
        float radii[CHR_SHADOW_DISC_MAX] = {};
        uint32_t colour = 1;
        EXPECT_EQ(CHR_GetShadowDiscs(row.kind, bones, radii, &colour), row.count) << row.kind;
        if (row.count == 0) continue;
        EXPECT_EQ(colour, row.colour) << row.kind;
        EXPECT_FLOAT_EQ(radii[0], row.firstRadius) << row.kind;
        if (row.firstBone) {
            EXPECT_STREQ(bones[0], row.firstBone) << row.kind;
        } else {
            EXPECT_EQ(bones[0], nullptr) << row.kind;
        }
    }
}

}  // namespace
