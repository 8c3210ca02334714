// Blend presets, render targets and the renderer's cameras and draw lists, on the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Graphics/QZLRenderTarget.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

// Draws an untextured rectangle in screen pixels: XYZRHW vertices are already transformed, so no
// camera matrix affects them. The corners go top left, top right, bottom left, bottom right, which
// is the order a two-triangle strip needs. The vertex struct has to match the FVF set here: four
// position floats, a packed colour and one texture coordinate pair.
void Quad(float x, float y, float w, float h, D3DCOLOR colour)
{
    GLTEX_VERTEX_T v[4] = {{x, y, 0, 1, colour, 0, 0},
                           {x + w, y, 0, 1, colour, 0, 0},
                           {x, y + h, 0, 1, colour, 0, 0},
                           {x + w, y + h, 0, 1, colour, 0, 0}};
    GLDX_SetTexture(0, nullptr);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GLTEX_VERTEX_T));
}

class GraphicsDrawTest : public DeviceFixture {};

TEST_F(GraphicsDrawTest, EachBlendPresetGivesItsColourOverAKnownBackground)
{
    // Background (0x40, 0x80, 0xC0); source (0xC0, 0x80, 0x20) at alpha 0x80.
    const int dst[3] = {0x40, 0x80, 0xC0};
    const int src[3] = {0xC0, 0x80, 0x20};
    const float a = 128.0f / 255.0f;
    // Works out one channel of a preset on the CPU, in the range 0 to 1. For red under HALF, 192 *
    // 128/255 + 64 * 127/255 is about 128.3, so 128 is expected; under SUB, 64 * (1 - 192/255) is
    // about 15.8, giving 16.
    auto expect = [&](int preset, int c) {
        float s = src[c] / 255.0f;
        float d = dst[c] / 255.0f;
        float out = 0.0f;
        switch (preset) {
        case GLDX_BLEND_HALF: out = s * a + d * (1 - a); break;
        case GLDX_BLEND_ADD: out = s * a + d; break;
        case GLDX_BLEND_SUB: out = d * (1 - s); break;
        case GLDX_BLEND_MUL: out = d * s; break;
        case GLDX_BLEND_NEGA: out = s * (1 - d); break;
        case GLDX_BLEND_LOGIC: out = s * (1 - d) + d * (1 - s); break;
        }
        // Clamps as the render target would, then adds 0.5 so the cast rounds to nearest.
        return static_cast<int>(std::min(out, 1.0f) * 255.0f + 0.5f);
    };
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080C0, 1.0f, 0);
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    for (int preset = 0; preset < 6; ++preset) {
        GLDX_SetBlendMode(preset);
        // The squares are 10 pixels wide and start 20 apart, so no preset blends over another's
        // result; the samples below are taken 5 pixels in, at the middle.
        Quad(10.0f + preset * 20, 10, 10, 10, 0x80C08020);
    }
    std::vector<uint32_t> pixels = Read();
    for (int preset = 0; preset < 6; ++preset) {
        uint32_t p = At(pixels, 15 + preset * 20, 15);
        for (int c = 0; c < 3; ++c) {
            // Channels 0, 1 and 2 use shifts of 16, 8 and 0, matching the red, green, blue order
            // of the src and dst arrays.
            int got = static_cast<int>((p >> (16 - 8 * c)) & 0xFF);
            EXPECT_NEAR(got, expect(preset, c), 1) << GLDX_GetBlendModeName(preset) << " channel " << c;
        }
    }
}

// Records what a target asks of its effect; the passes draw through the device.
class RecordingEffect : public ID3DXEffect {
public:
    // Hands the name itself back as the handle, so no lookup table is needed; SetTexture likewise
    // logs its handle as text.
    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        calls += std::string("technique:") + name + ";";
        return name;
    }
    HRESULT SetTechnique(D3DXHANDLE) override { return D3D_OK; }
    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9* texture) override
    {
        calls += std::string("texture:") + name + ";";
        // Binds the texture on the device as well, so that the quads drawn in the passes have it
        // to sample.
        GLDX_SetTexture(0, texture);
        return D3D_OK;
    }
    HRESULT SetFloat(D3DXHANDLE, float) override { return D3D_OK; }
    HRESULT CommitChanges() override { return D3D_OK; }
    // Reports two passes, so that drawing once per pass can be told from drawing once in all.
    HRESULT Begin(UINT* passes, DWORD) override
    {
        *passes = 2;
        return D3D_OK;
    }
    HRESULT BeginPass(UINT pass) override
    {
        calls += "pass" + std::to_string(pass) + ";";
        return D3D_OK;
    }
    HRESULT EndPass() override { return D3D_OK; }
    HRESULT End() override
    {
        calls += "end;";
        return D3D_OK;
    }
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

    std::string calls;
};

TEST_F(GraphicsDrawTest, RenderTargetsTakeDrawingAndDrawThemselves)
{
    QZL::RenderTarget* target = new (QZL::Memory::AREA_TYPE_SYS) QZL::RenderTarget("ポストフィルタ用バッファ");
    float rect[4];
    target->getRect(rect);
    EXPECT_FLOAT_EQ(rect[2], 32.0f);
    ASSERT_EQ(target->CreateColorTarget(16, 16, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_FLOAT_EQ(target->getTextureRecord()->width, 16.0f);
    EXPECT_EQ(target->getTextureRecord()->id, -1);
    EXPECT_EQ(target->getViewport().Width, 16u);

    // Drawn into: a red left half.
    IDirect3DSurface9* backBuffer = nullptr;
    // This call adds a reference, which the Release near the end of the test gives back. The
    // surface is kept because bind replaces the device's target.
    device->GetRenderTarget(0, &backBuffer);
    target->bind(0);
    device->SetViewport(&target->getViewport());
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Quad(0, 0, 8, 16, 0xFFFF0000);
    // The target must stop being the output before its own texture is drawn from.
    device->SetRenderTarget(0, backBuffer);

    // Drawn without a texture rectangle: the whole texture once, 2 x 2 pixels a texel.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    system->mTextureFilter = kPointRow;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // The half-pixel shift lines texels up with Direct3D 9 pixel centres. Texel n then covers
    // pixels 2n and 2n + 1, so the last red texel, 7, ends at pixel 15 and the empty texel 8
    // starts at 16.
    const float screen[4] = {-0.5f, -0.5f, 32.0f, 32.0f};
    target->draw(screen, 0xFFFFFFFF, nullptr);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(At(pixels, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(pixels, 15, 31), 0xFF0000u);
    // The cleared half has alpha 0: the default alpha test lets the background show.
    EXPECT_EQ(At(pixels, 16, 0), 0x0000FFu);
    EXPECT_EQ(At(pixels, 31, 31), 0x0000FFu);

    // Through an effect: its texture parameter, the technique, one quad per pass; the
    // settings filter during the draw, POINT after it.
    RecordingEffect effect;
    target->setShader(&effect, "HighlightShader");
    system->mTextureFilter = kLinearRow;
    uint32_t draws = device->GetDrawCallCount();
    target->draw(screen, 0xFFFFFFFF, nullptr);
    DWORD filter = 0;
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(effect.calls, "texture:PostFilterTexture;technique:HighlightShader;pass0;pass1;end;");
    EXPECT_EQ(device->GetDrawCallCount(), draws + 2);
    target->setShader(nullptr, "");

    // clear fills with 0; copyBackBuffer takes the whole back buffer.
    target->clear();
    EXPECT_EQ(Read(target->getSurface())[0], 0u);
    QZL::RenderTarget* copy = new (QZL::Memory::AREA_TYPE_SYS) QZL::RenderTarget("copy");
    ASSERT_EQ(copy->CreateColorTarget(320, 240, D3DFMT_A8R8G8B8), D3D_OK);
    ASSERT_EQ(copy->copyBackBuffer(), D3D_OK);
    // Read also stores the surface's width, which At uses for indexing, so At only suits pixels as
    // wide as the surface read last. Here both surfaces are 320 x 240 and one index names the same
    // pixel in each.
    std::vector<uint32_t> copied = Read(copy->getSurface());
    pixels = Read();
    for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(copied[i] & 0xFFFFFF, pixels[i] & 0xFFFFFF) << i;
    }
    // An attached texture does not set the size: the record and the viewport keep the
    // target's stored one, 32 x 32 on a new target.
    QZL::RenderTarget* borrower = new (QZL::Memory::AREA_TYPE_SYS) QZL::RenderTarget("borrower");
    borrower->attachExternalTexture(copy->getTexture(), 320, 240, D3DFMT_X8R8G8B8);
    EXPECT_EQ(borrower->getTexture(), copy->getTexture());
    EXPECT_EQ(borrower->getWidth(), 32u);
    EXPECT_FLOAT_EQ(borrower->getTextureRecord()->width, 32.0f);
    EXPECT_FLOAT_EQ(borrower->getTextureRecord()->height, 32.0f);
    EXPECT_EQ(borrower->getTextureRecord()->format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(borrower->getViewport().Width, 32u);
    EXPECT_EQ(borrower->getViewport().Height, 32u);
    delete borrower;  // the texture is borrowed: it stays with copy
    // Querying the texture after the borrower is gone relies on the borrower not having released
    // it.
    EXPECT_EQ(copy->getTexture()->GetLevelCount(), 1u);
    backBuffer->Release();
    delete copy;
    delete target;
}

// ---- The renderer's cameras and draw lists ----

std::string* s_trace = nullptr;

// The user pointer is a C string that is only read, which is why the tests can cast the const away
// from literals.
void Trace(void* user)
{
    *s_trace += static_cast<const char*>(user);
}

class RendererTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        // The device has to exist before the renderer is made; TearDown goes the other way and
        // destroys the renderer while the device is still there.
        DeviceFixture::SetUp();
        s_trace = &trace;
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
    }
    void TearDown() override
    {
        QZL::Renderer::Destroy();
        s_trace = nullptr;
        DeviceFixture::TearDown();
    }

    QZL::Renderer* renderer = nullptr;
    std::string trace;
};

int s_asserts = 0;
// Counts assertions so a test can provoke one on purpose; the base fixture's TearDown removes the
// hook.
bool CountAssert(const char*, const char*, unsigned)
{
    ++s_asserts;
    return true;
}

TEST_F(RendererTest, CamerasFillTheSlotsWithoutGaps)
{
    _GLCAM_T* camera0 = renderer->getCamera(0);
    ASSERT_NE(camera0, nullptr);
    EXPECT_EQ(camera0->flags, 7u);
    _GLCAM_T* cameras[8] = {camera0};
    for (int i = 1; i < 8; ++i) {
        cameras[i] = renderer->createCamera(static_cast<uint32_t>(1 << i), nullptr);
        ASSERT_NE(cameras[i], nullptr);
    }
    s_asserts = 0;
    QZL::SetAssertHook(CountAssert);
    size_t mark = TestLog::Mark();
    EXPECT_EQ(renderer->createCamera(1, nullptr), nullptr);  // a ninth
    EXPECT_EQ(s_asserts, 1);
    EXPECT_NE(TestLog::Since(mark).find("Renderer::createCamera: 空き領域が無い"), std::string::npos);
    // Deleting slot 1 shifts the later cameras down by one: the camera from slot 2 is now in 1,
    // the one from 7 in 6, and 7 is empty. The camera pointers stay valid, but an index held
    // across a deletion may name another camera.
    renderer->deleteCamera(1);
    EXPECT_EQ(renderer->getCamera(1), cameras[2]);
    EXPECT_EQ(renderer->getCamera(6), cameras[7]);
    EXPECT_EQ(renderer->getCamera(7), nullptr);
}

TEST_F(RendererTest, ListsRunSortedOncePerCameraWithItsLayerMask)
{
    _GLCAM_T* second = renderer->createCamera(0x02, nullptr);
    ASSERT_NE(second, nullptr);
    renderer->addDrawList(0, 1, -1, 0x01, Trace, const_cast<char*>("a"));
    renderer->addDrawList(0, 5, -1, 0x03, Trace, const_cast<char*>("b"));
    renderer->addDrawList(1, 0, -1, 0x02, Trace, const_cast<char*>("o"));
    // Only lists 0 and 1 exist, so index 2 is refused and "x" never reaches the trace.
    EXPECT_FALSE(renderer->addDrawList(2, 0, -1, 0x01, Trace, const_cast<char*>("x")));
    renderer->update();
    renderer->draw();
    // Camera 0 (flags 7) runs both scene entries, the second camera only "b".
    EXPECT_EQ(trace, "bab");
    trace.clear();
    renderer->drawPostPass();
    // Mask 0x02 matches both cameras' flags, so the single entry of list 1 runs once for each.
    EXPECT_EQ(trace, "oo");
    // The camera's matrices reached the device.
    D3DMATRIX view;
    device->GetTransform(D3DTS_VIEW, &view);
    // The device holds the second camera's view because that camera was the last to be applied.
    EXPECT_EQ(memcmp(&view, &second->view, sizeof(view)), 0);

    // Entries added under the pause switch last one frame; the rest go with an unpaused purge.
    renderer->setPause(1);
    renderer->addDrawList(0, 0, 3, 0x01, Trace, const_cast<char*>("t"));
    // Index 2 because the list has not been sorted since the entry was appended behind "a" and
    // "b".
    EXPECT_TRUE(renderer->getDrawList(0)->getEntry(2).flags & QZL::DrawList::FLAG_TEMPORARY);
    // Drops just the temporary entry and also turns the pause switch off again, as the next check
    // shows.
    renderer->purgeDrawLists(1);
    EXPECT_EQ(renderer->isPaused(), 0);
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 2);
    renderer->purgeDrawLists(0);
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 0);
    EXPECT_EQ(renderer->getDrawList(1)->getCount(), 0);
}

TEST_F(RendererTest, ACameraWithATargetSlotDrawsIntoIt)
{
    QZL::Renderer::GLRT_T* slot = renderer->createRenderTarget();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->used, 1);
    EXPECT_FLOAT_EQ(slot->texture->width, 1024.0f);
    _GLCAM_T* camera = renderer->createCamera(GLCAM_FLAG_SFACECLEAR | 0x10, slot);
    renderer->setClearColor(0xFF00FF00);
    GLCAM_Apply(camera);  // clears its viewport of the target with the clear colour
    std::vector<uint32_t> texels = Read(slot->surface);
    EXPECT_EQ(texels[0] & 0xFFFFFF, 0x00FF00u);
    // The last pixel of the cleared area, row 239 and column 319. Rows are 1024 words apart
    // because the slot's texture is that wide, although the viewport keeps the 320 x 240 screen
    // size.
    EXPECT_EQ(texels[239 * 1024 + 319] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(texels[500 * 1024 + 500], 0u);  // outside the 320 x 240 viewport
    IDirect3DSurface9* depth = nullptr;
    // Adds a reference too, so the Release below is needed even though the renderer owns the
    // surface.
    device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, renderer->getDepthSurface());
    depth->Release();
}

}  // namespace
