// Drawing through the device stand-in on real GL (offscreen video, llvmpipe), read back.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "d3d9/D3D9.h"
#include "platform/d3d9/HiddenDevice.h"
#include "d3d9/D3D9GL.h"
#include "d3d9/D3D9Internal.h"
#include "win/WinUser.h"

namespace {

// Draws small shapes with a Direct3D 9 device and compares the pixels read back with values worked
// out by hand. The vertex structs are sent as raw bytes, so each has to agree with the FVF word
// set before the draw. The fixture creates a device and opens its scene; a test then sets states,
// draws from user memory or buffers, and copies the back buffer or another surface into a vector
// of ARGB words. Device state lasts from one draw to the next within a test, and the drawing
// helpers replace the current FVF. A derived fixture repeats one long streaming test in two upload
// modes.
struct ColourVertex {  // 0x44: pre-transformed position and colour
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// The fields stand in the order the fixed-function pipeline reads them: position, diffuse colour,
// then texture coordinates. The size is 28 bytes, and the buffer test uses that number literally
// as the offset of its second vertex.
struct TexturedVertex {  // 0x144
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

struct SceneVertex {  // 0x42
    float x, y, z;
    D3DCOLOR colour;
};

// Each word describes one struct above and has to change together with it. The strides are 20, 28
// and 16 bytes. The XYZRHW formats bypass the transforms and give target pixels directly, while
// the XYZ format goes through world, view and projection.
const DWORD kFvfColour = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
const DWORD kFvfTextured = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const DWORD kFvfScene = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Every test gets its own window and device, so states set by one test cannot reach the next. The
// helpers keep using whatever texture, sampler and render states the test has set.
class D3D9DrawTest : public ::testing::Test {
protected:
    // Leaves an open scene over a black target with depth 1.0. Draws are refused outside a scene,
    // so a test that ends it, for example to reset the device, has to begin it again before
    // drawing.
    void SetUp() override
    {
        HiddenDevice screen;
        ASSERT_TRUE(screen.Create("D3D9DrawTest", 64, 64, 32, 32));
        // The handles are copied out of the local helper because the tests and TearDown use them
        // after it has gone out of scope. TearDown gives them back.
        window = screen.window;
        d3d = screen.d3d;
        device = screen.device;
        pp = screen.pp;
        // Unlit drawing without depth or culling unless a test asks.
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }
    // Takes things down in the reverse order of their making: the scene is closed, then the device
    // goes before the Direct3D object it came from, and the window goes last.
    void TearDown() override
    {
        if (device) {
            device->EndScene();
            device->Release();
        }
        d3d->Release();
        DestroyWindow(window);
    }

    // A surface's pixels as 0xAARRGGBB words, rows top-down.
    static std::vector<uint32_t> ReadSurface(IDirect3DSurface9* surface)
    {
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        // EXPECT is used here because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are copied one at a time because the pitch is a byte distance that may be
            // larger than Width * 4. The copy assumes four bytes a pixel, so this helper does not
            // suit 16-bit or block-compressed surfaces.
            memcpy(&pixels[y * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        }
        surface->UnlockRect();
        return pixels;
    }
    // Returns the whole back buffer as it stands, and can be called several times in one test
    // while the scene is open. GetBackBuffer adds a reference, which is released here so that it
    // does not outlive the device.
    std::vector<uint32_t> Read()
    {
        IDirect3DSurface9* surface = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        std::vector<uint32_t> pixels = ReadSurface(surface);
        surface->Release();
        return pixels;
    }
    // Drops the alpha byte, so tests that care about alpha index the vector themselves. The
    // default width is that of the 32-pixel back buffer; with another width and no argument the
    // index would land in the wrong row.
    static uint32_t Rgb(const std::vector<uint32_t>& pixels, int x, int y, int width = 32)
    {
        return pixels[y * width + x] & 0xFFFFFF;
    }
    // A pre-transformed rectangle as a two-triangle strip.
    HRESULT Rect(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.0f)
    {
        // The corners go top left, top right, bottom left, bottom right, which a strip turns into
        // two triangles sharing a diagonal. The right and bottom edges are exclusive: x0 = 4 and
        // x1 = 8 light columns 4 to 7. No texture coordinates are sent, so a bound texture
        // contributes only its texel at the origin.
        ColourVertex v[4] = {{x0, y0, z, 1, colour}, {x1, y0, z, 1, colour}, {x0, y1, z, 1, colour}, {x1, y1, z, 1, colour}};
        device->SetFVF(kFvfColour);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
    }
    // Makes a texture with a single level and fills it row by row, respecting the pitch. The
    // vector needs width * height words and the format four bytes a pixel. The caller owns the
    // result and releases it.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<uint32_t>& argb,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y) {
            memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &argb[y * width], width * 4);
        }
        texture->UnlockRect(0);
        return texture;
    }
    // The stage-0 texture over pixels 0-3 each way.
    HRESULT TexturedSquare()
    {
        // Pixel centres lie on integers, so pixel x reads u = x / 4. In a texture four texels wide
        // that is exactly a texel edge, so this helper suits evenly coloured textures; tests that
        // need exact texels move their quad by half a pixel instead.
        TexturedVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                  {4, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                  {0, 4, 0, 1, 0xFFFFFFFF, 0, 1},
                                  {4, 4, 0, 1, 0xFFFFFFFF, 1, 1}};
        device->SetFVF(kFvfTextured);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex));
    }
    // Sets both filters because either may apply, depending on whether the quad shrinks or
    // enlarges the texture. It concerns stage 0 only and lasts until a test sets another filter.
    void PointSampling()
    {
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Kept after creation so that a test can change one parameter and pass the rest unchanged to
    // Reset.
    D3DPRESENT_PARAMETERS pp;
};

TEST_F(D3D9DrawTest, PreTransformedRectanglesCoverExactPixelsInEveryTopology)
{
    // Integer coordinates are pixel centres: a rectangle from 2 to 6 covers pixels 2 to 5.
    const D3DCOLOR colour = 0xFF336699;  // D3DCOLOR: the word is ARGB whatever the byte order
    ColourVertex strip[4] = {{2, 3, 0, 1, colour}, {6, 3, 0, 1, colour}, {2, 7, 0, 1, colour}, {6, 7, 0, 1, colour}};
    // Both triangles are spelled out as the strip forms them: 0, 1, 2 and then 2, 1, 3. The two
    // share the diagonal from corner 1 to corner 2.
    ColourVertex list[6] = {strip[0], strip[1], strip[2], strip[2], strip[1], strip[3]};
    // A fan joins every triangle to its first vertex, so the corners have to run round the
    // outline. The last two are therefore swapped, giving 0, 1, 3 and 0, 3, 2; in strip order the
    // triangles would overlap and leave a gap.
    ColourVertex fan[4] = {strip[0], strip[1], strip[3], strip[2]};
    const struct {
        D3DPRIMITIVETYPE type;
        const ColourVertex* vertices;
    } cases[] = {{D3DPT_TRIANGLESTRIP, strip}, {D3DPT_TRIANGLELIST, list}, {D3DPT_TRIANGLEFAN, fan}};
    device->SetFVF(kFvfColour);
    for (const auto& c : cases) {
        // Wipes the previous topology's rectangle, which has the same place and colour and would
        // otherwise hide a draw that produced nothing.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(c.type, 2, c.vertices, sizeof(ColourVertex)), D3D_OK);
        std::vector<uint32_t> pixels = Read();
        int lit = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // The rectangle spans x 2 to 6 and y 3 to 7 with the far edges excluded, so
                // columns 2 to 5 and rows 3 to 6 are lit: 4 x 4 = 16 pixels. Every other pixel has
                // to stay black, which catches an edge that is off by one.
                bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
                EXPECT_EQ(Rgb(pixels, x, y), inside ? 0x336699u : 0u) << c.type << " at " << x << "," << y;
                lit += inside;
            }
        }
        EXPECT_EQ(lit, 16);
    }
}

TEST_F(D3D9DrawTest, DrawingOutsideASceneOrWithBadArgumentsIsRefused)
{
    ColourVertex v[3] = {};
    device->SetFVF(kFvfColour);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(ColourVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(9), 1, v, sizeof(ColourVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream source
    // The same valid vertices are now drawn with the scene closed, so the refusal can only come
    // from the missing scene.
    device->EndScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColourVertex)), D3DERR_INVALIDCALL);
    // The scene is opened again for the last check, in which a draw of zero primitives counts as a
    // success and not as a bad argument, and for the EndScene in TearDown.
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, sizeof(ColourVertex)), D3D_OK);
}

TEST_F(D3D9DrawTest, PointSampledTexturesReproduceTheirTexelsAndModulateTheVertexColour)
{
    std::vector<uint32_t> texels(16);
    for (int i = 0; i < 16; ++i) {
        // Red rises by 16 a texel while green falls and blue rises by 5, so all sixteen texels
        // differ and a flipped or shifted image cannot pass. Texel 1, for example, is 0xFF10EF05.
        texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 16) << 16 | static_cast<uint32_t>(255 - i * 16) << 8 |
                    static_cast<uint32_t>(i * 5);
    }
    IDirect3DTexture9* texture = MakeTexture(4, 4, texels);
    device->SetTexture(0, texture);
    PointSampling();
    device->SetFVF(kFvfTextured);
    // Texel centres: the quad's edges sit half a pixel outside pixels 0 and 7, two pixels a texel.
    TexturedVertex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                           {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                           {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                           {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
    // With the half-pixel offset, pixel x reads u = (x + 0.5) / 8, which stays clear of texel
    // edges. Pixel 3 gives 0.4375, or 1.75 texels, and so reads texel 1, the x / 2 used in the
    // check below.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexturedVertex)), D3D_OK);
    // The same quad with a grey vertex colour modulates (stage 0: texture x diffuse).
    for (TexturedVertex& vertex : v) {
        // The three quads land in separate places: the plain one at (0, 0), the grey one at (16,
        // 0), and the untextured one at (16, 16), because the later loop moves y while x keeps
        // this shift.
        vertex.x += 16;
        vertex.colour = 0xFF808080;
    }
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexturedVertex)), D3D_OK);
    // Without a texture the stage samples white: the vertex colour shows as it is.
    device->SetTexture(0, nullptr);
    v[0].colour = v[1].colour = v[2].colour = v[3].colour = 0xFF123456;
    for (TexturedVertex& vertex : v) {
        vertex.y += 16;
    }
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexturedVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t texel = texels[(y / 2) * 4 + x / 2] & 0xFFFFFF;
            ASSERT_EQ(Rgb(pixels, x, y), texel) << x << "," << y;
            uint32_t modulated = Rgb(pixels, x + 16, y);
            for (int shift : {0, 8, 16}) {
                // A grey of 0x80 scales each channel by 128 / 255: a texel channel of 240 becomes
                // 120. The tolerance of one allows for rounding that differs from this integer
                // division.
                int expected = static_cast<int>(((texel >> shift) & 0xFF) * 128 / 255);
                EXPECT_NEAR(static_cast<int>((modulated >> shift) & 0xFF), expected, 1) << x << "," << y;
            }
            EXPECT_EQ(Rgb(pixels, x + 16, y + 16), 0x123456u);
        }
    }
    texture->Release();
}

TEST_F(D3D9DrawTest, AddressModesWrapOrClampAndLinearFilteringBlends)
{
    IDirect3DTexture9* texture = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
    device->SetTexture(0, texture);
    PointSampling();
    device->SetFVF(kFvfTextured);
    // u runs 0..2 over 8 pixels: wrapping repeats the two texels, clamping holds the last.
    auto strip = [&](float y, DWORD mode) {
        // Only the U mode changes between strips. Each strip is one pixel row high, so the four
        // settings can be compared side by side in rows 0 to 3 of the same read-back.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
        TexturedVertex v[4] = {{-0.5f, y - 0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                               {7.5f, y - 0.5f, 0, 1, 0xFFFFFFFF, 2, 0},
                               {-0.5f, y + 0.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                               {7.5f, y + 0.5f, 0, 1, 0xFFFFFFFF, 2, 1}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexturedVertex));
    };
    strip(0, D3DTADDRESS_WRAP);
    strip(1, D3DTADDRESS_CLAMP);
    strip(2, D3DTADDRESS_MIRROR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    strip(3, D3DTADDRESS_CLAMP);
    std::vector<uint32_t> pixels = Read();
    const uint32_t r = 0xFF0000;
    const uint32_t b = 0x0000FF;
    // Pixel x reads u = (x + 0.5) / 4. Pixel 4 has u = 1.125: wrapping gives 0.125 and red,
    // clamping holds blue, and mirroring gives 0.875 and blue. Pixel 6 has u = 1.625, which
    // mirrors to 0.375 and so returns to red.
    const uint32_t wrap[8] = {r, r, b, b, r, r, b, b};
    const uint32_t clamp[8] = {r, r, b, b, b, b, b, b};
    const uint32_t mirror[8] = {r, r, b, b, b, b, r, r};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(Rgb(pixels, x, 0), wrap[x]) << x;
        EXPECT_EQ(Rgb(pixels, x, 1), clamp[x]) << x;
        EXPECT_EQ(Rgb(pixels, x, 2), mirror[x]) << x;
    }
    // Linear: halfway between the texel centres both colours mix.
    uint32_t mixed = Rgb(pixels, 2, 3);
    // Pixel 2 has u = 0.625, or 1.25 texels, which lies between the centres at 0.5 and 1.5. The
    // blend is a quarter red and three quarters blue, about 0x40 and 0xBF, so both pass the loose
    // limit of 0x20, whereas point sampling would leave red at zero.
    EXPECT_GT(mixed >> 16, 0x20u);
    EXPECT_GT(mixed & 0xFF, 0x20u);
    texture->Release();
}

TEST_F(D3D9DrawTest, VerticesWithoutCoordinatesReadTheTexelAtTheOriginAndNoTextureReadsWhite)
{
    // The device fetches that texel once for each vertex; it must match what a fragment
    // with the coordinate (0, 0) reads, for every filter and address mode.
    IDirect3DTexture9* texture = MakeTexture(2, 2, {0xFF204060, 0xFFA0C0E0, 0xFF102030, 0xFF8090F0});
    device->SetTexture(0, texture);
    const struct {
        DWORD filter;
        DWORD address;
    } cases[] = {{D3DTEXF_POINT, D3DTADDRESS_CLAMP}, {D3DTEXF_POINT, D3DTADDRESS_WRAP},
                 {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP}, {D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
                 {D3DTEXF_LINEAR, D3DTADDRESS_MIRROR}};
    // Each setting gets a band two rows high: on the left a rectangle without coordinates, on the
    // right one whose coordinates are all (0, 0). The settings matter at that corner: linear
    // filtering with wrapping mixes all four texels of this 2 x 2 texture, while clamping keeps
    // the first one.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        device->SetSamplerState(0, D3DSAMP_MINFILTER, cases[i].filter);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, cases[i].filter);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, cases[i].address);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, cases[i].address);
        float y = static_cast<float>(i * 2);
        ASSERT_EQ(Rect(0, y, 4, y + 2, 0xFF808080), D3D_OK);
        TexturedVertex v[4] = {{4, y, 0, 1, 0xFF808080, 0, 0},
                               {8, y, 0, 1, 0xFF808080, 0, 0},
                               {4, y + 2, 0, 1, 0xFF808080, 0, 0},
                               {8, y + 2, 0, 1, 0xFF808080, 0, 0}};
        // Rect has just set the format without coordinates, so it has to be changed back before
        // each textured quad.
        device->SetFVF(kFvfTextured);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexturedVertex)), D3D_OK);
    }
    device->SetTexture(0, nullptr);
    ASSERT_EQ(Rect(0, 12, 4, 14, 0xFF123456), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    for (int i = 0; i < 5; ++i) {
        for (int x = 0; x < 4; ++x) {
            // The two halves are compared with each other and not with a fixed colour, so the
            // check holds whatever weights the filter uses.
            EXPECT_EQ(Rgb(pixels, x, i * 2 + 1), Rgb(pixels, x + 4, i * 2 + 1)) << i << " " << x;
        }
    }
    // Point sampling with clamping: the first texel, modulated by the vertex colour.
    EXPECT_EQ(Rgb(pixels, 1, 1), 0x102030u);
    EXPECT_EQ(Rgb(pixels, 1, 13), 0x123456u);
    texture->Release();
}

TEST_F(D3D9DrawTest, AlphaTestRunsInTheShaderWithTheDeviceReference)
{
    // The engine's stage 0 modulates alpha too (the device default selects the texture's).
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // The two alphas lie on either side of the limit: 0x7F fails against the reference 0x80, and
    // 0x80 passes because the comparison includes equality. The third rectangle has alpha 0 and
    // still shows, since the test is off by then and nothing blends.
    Rect(0, 0, 4, 4, 0x7FFF0000);
    Rect(4, 0, 8, 4, 0x80FF0000);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    Rect(8, 0, 12, 4, 0x00FF0000);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 1, 1), 0u);
    EXPECT_EQ(Rgb(pixels, 5, 1), 0xFF0000u);
    EXPECT_EQ(Rgb(pixels, 9, 1), 0xFF0000u);
}

TEST_F(D3D9DrawTest, DepthTestAndCullingFollowTheDirect3DRules)
{
    device->SetRenderState(D3DRS_ZENABLE, 1);
    // SetUp cleared the depth to 1.0, so the first rectangle passes everywhere. Red at 0.25 keeps
    // pixel (5, 5) against green at 0.75, and blue at 0.5 takes pixel (9, 9) from the green. Pixel
    // (10, 5) belongs to the green alone.
    Rect(0, 0, 8, 8, 0xFFFF0000, 0.25f);
    Rect(4, 4, 12, 12, 0xFF00FF00, 0.75f);  // behind: hidden where they overlap
    Rect(8, 8, 16, 16, 0xFF0000FF, 0.5f);   // in front of the green
    // With writing off the white rectangle at 0.1 leaves the stored depth at 1.0. Had it been
    // written, the cyan one at 0.2 would fail the depth test and pixel (21, 1) would stay white.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    Rect(20, 0, 24, 4, 0xFFFFFFFF, 0.1f);
    Rect(20, 0, 24, 4, 0xFF00FFFF, 0.2f);  // no depth was written: this one shows
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 5, 5), 0xFF0000u);
    EXPECT_EQ(Rgb(pixels, 9, 9), 0x0000FFu);
    EXPECT_EQ(Rgb(pixels, 10, 5), 0x00FF00u);
    EXPECT_EQ(Rgb(pixels, 21, 1), 0x00FFFFu);

    // A triangle clockwise on screen survives the default counter-clockwise culling.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ColourVertex clockwise[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {16, 0, 0, 1, 0xFFFFFFFF}, {0, 16, 0, 1, 0xFFFFFFFF}};
    // This one runs down and then up to the right, which is counter-clockwise with y pointing
    // down; the first runs right and then down to the left. They occupy different quarters, so one
    // pixel in each tells which of the two was drawn.
    ColourVertex counter[3] = {{16, 16, 0, 1, 0xFFFFFFFF}, {16, 32, 0, 1, 0xFFFFFFFF}, {32, 16, 0, 1, 0xFFFFFFFF}};
    const struct {
        DWORD cull;
        bool clockwiseShown;
        bool counterShown;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    device->SetFVF(kFvfColour);
    for (const auto& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ColourVertex));
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(ColourVertex));
        pixels = Read();
        EXPECT_EQ(Rgb(pixels, 2, 2) != 0, c.clockwiseShown) << c.cull;
        EXPECT_EQ(Rgb(pixels, 18, 18) != 0, c.counterShown) << c.cull;
    }
}

TEST_F(D3D9DrawTest, TransformedVerticesGoThroughWorldViewAndProjectionAsRowVectors)
{
    // World moves x by 0.5; view and projection are identities: clip x -1..1 spans the target.
    D3DMATRIX world = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1}}};
    // The offset stands in the fourth row because positions are row vectors multiplied from the
    // left. The quad's x of -1.5 and -0.5 become -1 and 0; a transposed matrix would leave x
    // unmoved and push the left part of the quad off the target.
    device->SetTransform(D3DTS_WORLD, &world);
    SceneVertex quad[4] = {{-1.5f, 1, 0.5f, 0xFF00FF00}, {-0.5f, 1, 0.5f, 0xFF00FF00},
                           {-1.5f, 0, 0.5f, 0xFF00FF00}, {-0.5f, 0, 0.5f, 0xFF00FF00}};
    device->SetFVF(kFvfScene);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SceneVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    // x -1..0 and y 1..0 after the world move: the top-left quarter, 16 x 16 pixels.
    EXPECT_EQ(Rgb(pixels, 0, 0), 0x00FF00u);
    EXPECT_EQ(Rgb(pixels, 15, 15), 0x00FF00u);
    EXPECT_EQ(Rgb(pixels, 16, 15), 0u);
    EXPECT_EQ(Rgb(pixels, 15, 16), 0u);

    // Lighting with no light leaves emissive + ambient: black; a directional light along -z
    // lights a face whose normal is +z with the vertex colour as diffuse material.
    struct LitVertex {
        float x, y, z, nx, ny, nz;
        D3DCOLOR colour;
    } lit[4] = {{-1.5f, 0, 0.5f, 0, 0, 1, 0xFF8040C0}, {-0.5f, 0, 0.5f, 0, 0, 1, 0xFF8040C0},
                {-1.5f, -1, 0.5f, 0, 0, 1, 0xFF8040C0}, {-0.5f, -1, 0.5f, 0, 0, 1, 0xFF8040C0}};
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    // Drawn before any light is set, into the lower-left quarter, which is expected to stay black
    // although the vertices carry a colour.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, lit, sizeof(LitVertex));
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    // The light travels along -z, straight against the +z normals, so the cosine factor is 1. With
    // white light the result is the vertex colour itself, 0x8040C0, within a rounding error of
    // one.
    light.Direction = D3DVECTOR{0, 0, -1};
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    for (LitVertex& v : lit) {
        // Moving x by 1 puts the lit copy in the lower-right quarter, beside the unlit one, so
        // both can be checked in one read-back.
        v.x += 1;
    }
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, lit, sizeof(LitVertex));
    pixels = Read();
    EXPECT_EQ(Rgb(pixels, 4, 20), 0u);
    uint32_t shaded = Rgb(pixels, 20, 20);
    EXPECT_NEAR(static_cast<int>(shaded >> 16), 0x80, 1);
    EXPECT_NEAR(static_cast<int>((shaded >> 8) & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>(shaded & 0xFF), 0xC0, 1);
}

TEST_F(D3D9DrawTest, ManagedBuffersDrawListsAndIndexedLines)
{
    TexturedVertex corners[4] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0},
                                 {8, 0, 0, 1, 0xFFFF0000, 0, 0},
                                 {0, 8, 0, 1, 0xFFFF0000, 0, 0},
                                 {8, 8, 0, 1, 0xFFFF0000, 0, 0}};
    IDirect3DVertexBuffer9* vb = nullptr;
    // Room for five vertices, 140 bytes. The first is never filled or drawn: the draws below have
    // to skip it through their base or start vertex, which shows that those arguments are
    // respected.
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(corners) + 28, 0, kFvfTextured, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(28, 0, &data, 0), D3D_OK);  // one spare vertex in front
    memcpy(data, corners, sizeof(corners));
    vb->Unlock();
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    D3DVERTEXBUFFER_DESC desc;
    vb->GetDesc(&desc);
    EXPECT_EQ(desc.FVF, kFvfTextured);
    // A lock of 200 bytes reaches past the 140 of the buffer and is refused.
    EXPECT_EQ(vb->Lock(0, 200, &data, 0), D3DERR_INVALIDCALL);

    device->SetFVF(kFvfTextured);
    device->SetStreamSource(0, vb, 0, sizeof(TexturedVertex));
    device->SetIndices(ib);
    // The indices count from 0, and the base vertex of 1 is added to each, so index 0 fetches the
    // vertex at byte 28.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3D_OK);
    // The buffer changes after a draw: the next draw sees the new bytes.
    ASSERT_EQ(vb->Lock(28, sizeof(corners), &data, 0), D3D_OK);
    // The corners move 16 pixels right and turn blue. The red square has to remain where it was
    // drawn, so rewriting the buffer must not affect the earlier draw.
    for (TexturedVertex& v : corners) {
        v.x += 16;
        v.colour = 0xFF0000FF;
    }
    memcpy(data, corners, sizeof(corners));
    vb->Unlock();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3D_OK);

    // A line list and an indexed line strip from user memory, one pixel row each.
    ColourVertex line[2] = {{2, 20, 0, 1, 0xFF00FF00}, {12, 20, 0, 1, 0xFF00FF00}};
    device->SetFVF(kFvfColour);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(ColourVertex)), D3D_OK);
    ColourVertex strip[3] = {{2, 26, 0, 1, 0xFFFFFF00}, {8, 26, 0, 1, 0xFFFFFF00}, {14, 26, 0, 1, 0xFFFFFF00}};
    const uint16_t order[3] = {0, 1, 2};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_LINESTRIP, 0, 3, 2, order, D3DFMT_INDEX16, strip,
                                             sizeof(ColourVertex)),
              D3D_OK);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 0, 0), 0xFF0000u);
    EXPECT_EQ(Rgb(pixels, 7, 7), 0xFF0000u);
    EXPECT_EQ(Rgb(pixels, 8, 8), 0u);
    EXPECT_EQ(Rgb(pixels, 16, 0), 0x0000FFu);
    EXPECT_EQ(Rgb(pixels, 6, 20), 0x00FF00u);
    // The rows above and below have to stay black: a line at the integer height 20 runs through
    // pixel centres and is one pixel thick.
    EXPECT_EQ(Rgb(pixels, 6, 19), 0u);
    EXPECT_EQ(Rgb(pixels, 6, 21), 0u);
    EXPECT_EQ(Rgb(pixels, 11, 26), 0xFFFF00u);
    // One indexed and one plain draw from buffers, then two from user memory. The clear in SetUp
    // and the read-back are not counted.
    EXPECT_EQ(device->GetDrawCallCount(), 4u);
    vb->Release();
    ib->Release();
}

// The streaming of user-memory draws, as a persistent ring (when the context has
// GL_ARB_buffer_storage) and mapped for each write: far more bytes than the ring holds,
// in draws of every size up to more than a quarter of it, each cell last drawn by the
// draw whose colour it must show.
class D3D9StreamTest : public D3D9DrawTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The flag is set before the base SetUp so that it already holds when the device is
        // created.
        gD3D9NoBufferStorage = GetParam();
        D3D9DrawTest::SetUp();
    }
    void TearDown() override
    {
        D3D9DrawTest::TearDown();
        // The flag is global and outlives the device, so it is put back for the tests that follow,
        // after the device is gone.
        gD3D9NoBufferStorage = false;
    }
};

TEST_P(D3D9StreamTest, DrawsFromUserMemoryKeepTheirDataAcrossManyWrapsOfTheStream)
{
    device->SetFVF(kFvfColour);
    const int kCells = 16;  // 8 x 8 pixels each
    std::vector<ColourVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t expected[kCells] = {};
    for (int i = 0; i < 600; ++i) {
        // Since 7 and 16 share no factor, any 16 draws in a row visit every cell once: 0, 7, 14, 5
        // and so on. The last 16 draws therefore decide what the whole target shows.
        int cell = (i * 7) % kCells;
        float x = static_cast<float>(cell % 4 * 8);
        float y = static_cast<float>(cell / 4 * 8);
        // The multiplier is odd, so the low 24 bits differ for every one of the 600 draws. A cell
        // that shows data from another draw is thus always noticed.
        D3DCOLOR colour = 0xFF000000u | ((static_cast<uint32_t>(i) * 2654435761u) & 0xFFFFFF);
        expected[cell] = colour & 0xFFFFFF;
        // The cell's rectangle, then degenerate triangles padding the draw to its size:
        // mostly tens of KiB, every 97th draw over 1 MiB of vertices.
        size_t padding = i % 97 == 96 ? 60000 : static_cast<size_t>(i % 13) * 300;
        // Refilled right after the previous draw returned, so a draw that still read the caller's
        // memory later would show wrong colours. The large size is 60006 vertices of 20 bytes,
        // about 1.2 million bytes, and the count stays below 65536, within reach of 16-bit
        // indices. The padding vertices share one point and cover no pixel.
        vertices.assign(6 + padding, ColourVertex{x, y, 0, 1, colour});
        const ColourVertex corners[6] = {{x, y, 0, 1, colour},     {x + 8, y, 0, 1, colour}, {x, y + 8, 0, 1, colour},
                                         {x, y + 8, 0, 1, colour}, {x + 8, y, 0, 1, colour}, {x + 8, y + 8, 0, 1, colour}};
        std::copy(corners, corners + 6, vertices.begin());
        UINT triangles = static_cast<UINT>(vertices.size() / 3);
        // The large draws come at i = 96, 193, 290 and so on, alternately even and odd, so both
        // the plain and the indexed path get them.
        if (i % 2 == 0) {
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, vertices.data(), sizeof(ColourVertex)),
                      D3D_OK);
        } else {
            // Indexed: the rectangle's six indices in front of many more degenerate ones.
            indices.assign(static_cast<size_t>(triangles) * 3 + static_cast<size_t>(i % 11) * 3000, 0);
            // The remaining indices are all 0 and form triangles of no area. The total stays a
            // multiple of three because the vertex count is one and the extra comes in steps of
            // 3000.
            for (uint16_t k = 0; k < 6; ++k) {
                indices[k] = k;
            }
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                                     static_cast<UINT>(indices.size() / 3),
                                                     indices.data(), D3DFMT_INDEX16, vertices.data(),
                                                     sizeof(ColourVertex)),
                      D3D_OK);
        }
    }
    std::vector<uint32_t> pixels = Read();
    for (int cell = 0; cell < kCells; ++cell) {
        int x = cell % 4 * 8;
        int y = cell / 4 * 8;
        // Opposite corners are read because the cell consists of two triangles: the first pixel
        // lies in one and the second in the other.
        EXPECT_EQ(Rgb(pixels, x, y), expected[cell]) << "cell " << cell;
        EXPECT_EQ(Rgb(pixels, x + 7, y + 7), expected[cell]) << "cell " << cell;
    }
}

INSTANTIATE_TEST_SUITE_P(Streaming, D3D9StreamTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MappedForEachWrite" : "PersistentRing";
                         });

TEST_F(D3D9DrawTest, SkinnedVerticesKeepTheirFiftyTwoByteLayout)
{
    // 0x111E: position, four weights, four byte indices, normal, one texture coordinate.
    struct SkinVertex {
        float x, y, z;
        float weights[4];
        uint8_t indices[4];
        float nx, ny, nz;
        float u, v;
    };
    // The stride handed to the draw is this size, so padding added by the compiler would shift
    // every vertex after the first. The parts are 12 + 16 + 4 + 12 + 8 bytes.
    static_assert(sizeof(SkinVertex) == 52);
    IDirect3DTexture9* texture = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
    device->SetTexture(0, texture);
    PointSampling();
    SkinVertex v[4] = {{-1, 1, 0.5f, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1, 0.75f, 0.5f},
                       {1, 1, 0.5f, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1, 0.75f, 0.5f},
                       {-1, -1, 0.5f, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1, 0.75f, 0.5f},
                       {1, -1, 0.5f, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1, 0.75f, 0.5f}};
    // The word combines a position with five blend values, the last of them four packed byte
    // indices, with a normal and one coordinate set. The texture coordinate comes last, so its
    // offset is right only if all the earlier sizes are; a wrong one would read other fields as u
    // and most likely miss the blue texel.
    device->SetFVF(0x111E);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SkinVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 0, 0), 0x0000FFu);  // u 0.75: the second texel, white diffuse
    EXPECT_EQ(Rgb(pixels, 31, 31), 0x0000FFu);
    texture->Release();
}

TEST_F(D3D9DrawTest, RenderTargetTexturesDepthSurfacesStretchRectAndColorFill)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 1, &depth, nullptr), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* autoDepth = nullptr;
    // Both getters add a reference. The two surfaces are kept so that the test can switch back to
    // them later, and are released at the end.
    device->GetRenderTarget(0, &backBuffer);
    device->GetDepthStencilSurface(&autoDepth);
    // Managed textures and depth surfaces are no render targets.
    EXPECT_EQ(device->SetRenderTarget(0, depth), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ColorFill(depth, nullptr, 0), D3DERR_INVALIDCALL);

    ASSERT_EQ(device->ColorFill(surface, nullptr, 0xFF0000FF), D3D_OK);
    RECT corner = {0, 0, 4, 4};
    // The right and bottom edges of the rectangle are exclusive, so texels 0 to 3 each way turn
    // red. The alpha of 0x80 has to be stored as given, not blended, as the check on texel 0
    // shows.
    ASSERT_EQ(device->ColorFill(surface, &corner, 0x80FF0000), D3D_OK);
    // Drawing into the texture with a larger depth surface of its own.
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 16u);  // the viewport follows the new target
    D3DVIEWPORT9 tooLarge = {0, 0, 32, 32, 0, 1};
    EXPECT_EQ(device->SetViewport(&tooLarge), D3DERR_INVALIDCALL);
    // Only the depth is cleared: the new surface needs 1.0 for the test below, and clearing the
    // colour would wipe the two fills that are checked afterwards.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    Rect(8, 8, 16, 16, 0xFF00FF00, 0.5f);
    Rect(8, 8, 16, 16, 0xFFFFFFFF, 0.9f);  // behind the green
    std::vector<uint32_t> texels = ReadSurface(surface);
    EXPECT_EQ(texels[0], 0x80FF0000u);
    EXPECT_EQ(texels[5 * 16 + 5], 0xFF0000FFu);
    EXPECT_EQ(texels[12 * 16 + 12], 0xFF00FF00u);

    // Back to the back buffer: draw the texture there, then copy a part back with StretchRect.
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(autoDepth), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(0, target);
    PointSampling();
    device->SetFVF(kFvfTextured);
    TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                              {15.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                              {-0.5f, 15.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                              {15.5f, 15.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    device->SetTexture(0, nullptr);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 12, 12), 0x00FF00u);
    EXPECT_EQ(Rgb(pixels, 5, 5), 0x0000FFu);
    RECT from = {8, 8, 16, 16};
    RECT to = {0, 0, 16, 16};
    // The source is the 8 x 8 green square just drawn at pixels 8 to 15. Stretched to 16 x 16 it
    // covers the old red corner and the blue, so the first and last texels are enough to see it.
    ASSERT_EQ(device->StretchRect(backBuffer, &from, surface, &to, D3DTEXF_NONE), D3D_OK);
    texels = ReadSurface(surface);
    EXPECT_EQ(texels[0] & 0xFFFFFF, 0x00FF00u);   // every texel now green, doubled in size
    EXPECT_EQ(texels[255] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(device->StretchRect(depth, nullptr, autoDepth, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);  // sizes

    surface->Release();
    target->Release();
    depth->Release();
    backBuffer->Release();
    autoDepth->Release();
}

TEST_F(D3D9DrawTest, TexturesFilledOnAnotherThreadAreCompleteWhenDrawn)
{
    IDirect3DTexture9* texture = nullptr;
    std::thread loader([&] {
        // The load thread has no GL context: creating and filling a texture needs none.
        ASSERT_EQ(device->CreateTexture(2, 2, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        // Zero levels at creation asks for the full chain, which for 2 x 2 is two levels, 2 x 2
        // and 1 x 1. Each one is filled through its own lock, with its own pitch and size.
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            D3DSURFACE_DESC desc;
            texture->GetLevelDesc(level, &desc);
            for (UINT y = 0; y < desc.Height; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < desc.Width; ++x) {
                    row[x] = 0x00ABCDEF;  // no alpha in the format: samples as opaque
                }
            }
            texture->UnlockRect(level);
        }
    });
    // Joining first makes the pointer and the pixel writes of the loader visible to this thread.
    loader.join();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    // The alpha test now passes only fully opaque pixels, and the stored alpha byte is 0. The
    // square shows only if the format's missing alpha reads as 0xFF.
    device->SetRenderState(D3DRS_ALPHAREF, 0xFF);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    ASSERT_EQ(TexturedSquare(), D3D_OK);
    // Released on another thread, the texture's GL name waits for the device's thread.
    device->SetTexture(0, nullptr);
    std::thread([&] { texture->Release(); }).join();
    // Read after the release on purpose: the square drawn from the texture has to be complete
    // although the caller no longer holds it.
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 1, 1), 0xABCDEFu);
}

// A loader's decoded levels become the texture's own and draw; levels of the wrong count or size,
// or a render target, are refused and left with the caller.
TEST_F(D3D9DrawTest, TexturesTakeDecodedLevelsOnlyOfTheirOwnLayout)
{
    // The full chain of a 2 x 2 texture with four bytes a pixel: 16 bytes, then 4. The two fill
    // values differ, so a mix-up of the levels would show.
    const std::vector<std::vector<uint8_t>> good = {std::vector<uint8_t>(2 * 2 * 4, 0x40), std::vector<uint8_t>(4, 0x80)};
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> levels;
        DWORD usage;
        D3DPOOL pool;
    } refused[] = {
        {"a level short", {good[0], std::vector<uint8_t>(3)}, 0, D3DPOOL_MANAGED},
        {"more levels than the chain", {good[0], good[1], good[1]}, 0, D3DPOOL_MANAGED},
        {"no levels", {}, 0, D3DPOOL_MANAGED},
        {"a render target", good, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT},
    };
    for (Case& c : refused) {
        // The pointer starts out as something other than null, so that the check below proves the
        // failing call cleared it.
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
        // A copy to compare with, since a refused call has to leave the caller's levels untouched
        // for another use.
        const std::vector<std::vector<uint8_t>> before = c.levels;
        EXPECT_EQ(device->CreateTextureFromLevels(2, 2, c.usage, D3DFMT_A8R8G8B8, c.pool, &c.levels, &texture),
                  D3DERR_INVALIDCALL)
            << c.what;
        EXPECT_EQ(texture, nullptr) << c.what;
        EXPECT_EQ(c.levels, before) << c.what;
    }

    // Works on a copy because a successful call may take the data out of the vector.
    std::vector<std::vector<uint8_t>> levels = good;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTextureFromLevels(2, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &levels, &texture), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The lock returns the bytes as they were given, including the unused fourth byte. Level 1
    // holds 0x80, while the draw below uses level 0 and shows 0x40.
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.pBits), 0x80808080u);
    texture->UnlockRect(1);
    device->SetTexture(0, texture);
    PointSampling();
    ASSERT_EQ(TexturedSquare(), D3D_OK);
    device->SetTexture(0, nullptr);
    texture->Release();
    EXPECT_EQ(Rgb(Read(), 1, 1), 0x404040u);
}

TEST_F(D3D9DrawTest, BlockCompressedLevelsDecode)
{
    // DXT1 with c0 <= c1: three colours and transparent black.
    const uint8_t dxt1[8] = {0x00, 0x00, 0xFF, 0xFF, 0b11100100, 0, 0, 0};
    uint8_t bgra[16 * 4];
    D3D9_DecodeCompressed(D3DFMT_DXT1, dxt1, 4, 4, bgra);
    // The end colours are black and white and the index byte names entries 0, 1, 2, 3 from its
    // lowest bits upwards. Entry 2 is the mean, (0 + 255) / 2 = 127, and entry 3 is black with
    // alpha 0. The bytes come out as blue, green, red, alpha.
    const uint8_t expected[4][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {127, 127, 127, 255}, {0, 0, 0, 0}};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(memcmp(bgra + p * 4, expected[p], 4), 0) << p;
    }
    // DXT5: interpolated alpha (0xFF, 0x00, eight steps) over a red colour block.
    const uint8_t dxt5[16] = {0xFF, 0x00, 0b00001000, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    // The alpha indices have three bits each, starting at the lowest. The first byte 0b00001000
    // gives pixel 0 index 0, pixel 1 index 1 and pixel 2 index 0 again. The colour ends are
    // 0xF800, pure red in 5-6-5 bits.
    D3D9_DecodeCompressed(D3DFMT_DXT5, dxt5, 4, 4, bgra);
    EXPECT_EQ(bgra[2], 255);  // red
    EXPECT_EQ(bgra[3], 255);  // index 0: alpha 0xFF
    EXPECT_EQ(bgra[7], 0);    // index 1: alpha 0x00
    EXPECT_EQ(bgra[11], 255);

    // Drawn: a 4x4 DXT3 texture of explicit alpha 0x88 over red.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT3, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // For compressed formats the pitch is counted over a row of blocks, not of pixels: one 16-byte
    // block covers the full width of 4.
    EXPECT_EQ(locked.Pitch, 16);
    uint8_t block[16] = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    memcpy(locked.pBits, block, 16);
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ASSERT_EQ(TexturedSquare(), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    // Each 4-bit alpha of 8 widens to 8 * 17 = 0x88. Blended over black, red becomes 255 * 0x88 /
    // 255 = 0x88, so the red channel shows the decoded alpha.
    EXPECT_NEAR(static_cast<int>(Rgb(pixels, 2, 2) >> 16), 0x88, 1);
    texture->Release();
}

TEST_F(D3D9DrawTest, MultisampledBackBuffersResolveIntoTexturesAndSurviveAReset)
{
    IDirect3DTexture9* kept = MakeTexture(1, 1, {0xFF00FFFF});
    // The reset is made outside a scene, and a new one is begun afterwards for the draws below.
    device->EndScene();
    pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // A reset returns the render states to their defaults, so lighting and culling from SetUp have
    // to be switched off again.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    IDirect3DSurface9* depth = nullptr;
    // The depth surface has the same sample count as the new back buffer, since the two are used
    // together. Both are cleared before drawing because their contents are not defined yet.
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_4_SAMPLES, 0, 1, &depth, nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    // A texture made before the reset draws after it.
    device->SetTexture(0, kept);
    device->SetFVF(kFvfTextured);
    TexturedVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                              {16, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                              {0, 16, 0, 1, 0xFFFFFFFF, 0, 1},
                              {16, 16, 0, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    device->SetTexture(0, nullptr);

    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    IDirect3DTexture9* copy = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &copy, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    copy->GetSurfaceLevel(0, &surface);
    ASSERT_EQ(device->StretchRect(backBuffer, nullptr, surface, nullptr, D3DTEXF_NONE), D3D_OK);
    std::vector<uint32_t> texels = ReadSurface(surface);
    EXPECT_EQ(texels[5 * 32 + 5], 0xFF00FFFFu);  // no alpha in the format: read as opaque
    EXPECT_EQ(texels[20 * 32 + 20], 0xFF000000u);
    // Stretched: resolved first, then scaled.
    RECT half = {0, 0, 16, 16};
    // The source is the 16 x 16 cyan square, enlarged to the whole 32 x 32 copy. The last texel
    // was black after the first copy and is cyan now.
    ASSERT_EQ(device->StretchRect(backBuffer, &half, surface, nullptr, D3DTEXF_LINEAR), D3D_OK);
    texels = ReadSurface(surface);
    EXPECT_EQ(texels[31 * 32 + 31], 0xFF00FFFFu);
    surface->Release();
    copy->Release();
    backBuffer->Release();
    depth->Release();
    kept->Release();
}

TEST_F(D3D9DrawTest, ProgramsOfTheCallerFollowTheDeviceConventions)
{
    // A program written against the prelude: Direct3D clip space in, the alpha test applied.
    const char* vertex = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 4) in vec4 aDiffuse;
out vec4 vColour;
void main() { vColour = aDiffuse; gl_Position = d3d_ClipPosition(vec4(aPosition.xyz, 1.0)); }
)";
    const char* fragment = R"(
in vec4 vColour;
out vec4 colour;
void main() { if (!d3d_AlphaTest(vColour.a)) discard; colour = vColour.bgra; }
)";
    auto compile = [](GLenum kind, const char* body) {
        // The version line has to come first in GLSL, so it is a part of its own in front of the
        // prelude. The bodies call d3d_ClipPosition and d3d_AlphaTest without declaring them and
        // therefore need the prelude before them.
        const char* parts[3] = {"#version 330 core\n", D3D9_GetShaderPrelude(), body};
        GLuint shader = gD3D9GL.glCreateShader(kind);
        gD3D9GL.glShaderSource(shader, 3, parts, nullptr);
        gD3D9GL.glCompileShader(shader);
        GLint ok = 0;
        gD3D9GL.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        EXPECT_TRUE(ok);
        return shader;
    };
    GLuint program = gD3D9GL.glCreateProgram();
    gD3D9GL.glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    gD3D9GL.glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    gD3D9GL.glLinkProgram(program);
    // From here the draws use this program, which reads the vertex position and colour from the
    // attribute locations named in its source and does not apply the world, view or projection
    // matrices.
    device->SetShaderProgram(program);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x10);
    // Clip x and y -1..0 is the top-left quarter of the target (y up in clip space).
    SceneVertex shown[4] = {{-1, 1, 0.5f, 0xFFFF0000}, {0, 1, 0.5f, 0xFFFF0000}, {-1, 0, 0.5f, 0xFFFF0000},
                            {0, 0, 0.5f, 0xFFFF0000}};
    // The alpha of 0x10 equals the reference, and the comparison is strictly greater, so all of
    // this lower-right quad is discarded.
    SceneVertex rejected[4] = {{0, 0, 0.5f, 0x10FFFFFF}, {1, 0, 0.5f, 0x10FFFFFF}, {0, -1, 0.5f, 0x10FFFFFF},
                               {1, -1, 0.5f, 0x10FFFFFF}};
    device->SetFVF(kFvfScene);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, shown, sizeof(SceneVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, rejected, sizeof(SceneVertex)), D3D_OK);
    // Passing 0 unbinds the program before it is deleted below.
    device->SetShaderProgram(0);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 0, 0), 0x0000FFu);  // the program swapped red and blue
    EXPECT_EQ(Rgb(pixels, 15, 15), 0x0000FFu);
    EXPECT_EQ(Rgb(pixels, 16, 16), 0u);
    EXPECT_EQ(Rgb(pixels, 20, 20), 0u);
    gD3D9GL.glDeleteProgram(program);
}

}  // namespace
