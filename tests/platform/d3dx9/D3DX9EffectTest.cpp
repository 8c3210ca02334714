// Effects on the device stand-in (offscreen video, real GL): reading effect files, parameter
// values, drawing through passes, what End puts back, compiling on the device's thread, loss.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "d3d9/D3D9.h"
#include "platform/d3d9/HiddenDevice.h"
#include "d3dx9/D3DX9Effect.h"
#include "d3dx9/D3DX9Math.h"
#include "d3dx9/D3DX9Tex.h"
#include "win/WinUser.h"

namespace {

// The members must stay in the order and size that D3DFVF_XYZRHW, D3DFVF_DIFFUSE and D3DFVF_TEX1
// describe: 16 bytes of position, 4 of colour and 8 of texture coordinates, 28 in all. Positions
// are in pixels, since rhw marks the vertices as already transformed.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

// Matches D3DFVF_XYZ with D3DFVF_DIFFUSE, 12 bytes of position and 4 of colour. These positions
// still go through the matrices.
struct SceneVertex {
    float x, y, z;
    D3DCOLOR colour;
};

// Colour from parameters, optionally times a texture; a second technique places world
// positions with MatrixWVP and sets render states of its own.
const char kEffect[] = R"FX(qzfx 1
// test effect
param float4 Tint = 1 1 1 1
param float Scale = 1.0
param float3 Offset
param float Weights[3] = 0.25 0.5 0.25
param float4x4 MatrixWVP
param float4x4 Palette[4]
param int Mode = 2
param bool Flag = true
param texture Tex filter=point address=clamp
param texture Other

glsl common
vec4 Shade(vec4 c) { return c * Tint * Scale; }
end

glsl vertex ScreenVS
out vec2 vUV;
void main() { gl_Position = fx_ScreenPosition(fx_Position); vUV = fx_TexCoord0.xy; }
end

glsl vertex WorldVS
void main() { gl_Position = d3d_ClipPosition(MatrixWVP * vec4(fx_Position.xyz, 1.0)); }
end

glsl fragment FlatPS
out vec4 colour;
void main() { colour = Shade(vec4(1.0)); if (!d3d_AlphaTest(colour.a)) discard; }
end

glsl fragment TexPS
in vec2 vUV;
out vec4 colour;
void main() { colour = Shade(texture(Tex, vUV)); }
end

technique Flat
pass P0 vertex=ScreenVS fragment=FlatPS
end

technique Textured
pass P0 vertex=ScreenVS fragment=TexPS
end

technique World
pass First vertex=WorldVS fragment=FlatPS
state ZENABLE FALSE
state CULLMODE NONE
state ALPHABLENDENABLE TRUE
state SRCBLEND ONE
state DESTBLEND ONE
pass Second vertex=WorldVS fragment=FlatPS
state ZWRITEENABLE 0
end
)FX";

// Gives each test a 32 by 32 device with a scene already open, and helpers to create effects, draw
// quads and read pixels. A test that stores its effect in the member leaves the release to
// TearDown; one that uses a local pointer must release it itself.
class D3DX9EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HiddenDevice screen;
        ASSERT_TRUE(screen.Create("D3DX9EffectTest", 32, 32, 32, 32));
        window = screen.window;
        d3d = screen.d3d;
        device = screen.device;
        // With lighting off the fixed pipeline takes its colour from the vertices, and with the
        // depth test off later draws cover earlier ones whatever their z.
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // The scene stays open for the whole test, so the tests draw and read back without opening
        // one of their own; TearDown closes it.
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        // The effect is released while its device still exists. It is null where creation failed
        // as expected or where the test never made one.
        if (effect) {
            effect->Release();
        }
        device->EndScene();
        device->Release();
        d3d->Release();
        DestroyWindow(window);
    }

    // A size of 0 stands for the text's own length, so an empty text needs an explicit size. The
    // error text is copied out before the buffer is released, and errors keeps its old content
    // when the call gives no buffer.
    HRESULT Create(const char* text, ID3DXEffect** out, std::string* errors = nullptr, size_t size = 0)
    {
        ID3DXBuffer* buffer = nullptr;
        HRESULT hr = D3DXCreateEffect(device, text, static_cast<UINT>(size ? size : strlen(text)), nullptr, nullptr,
                                      0, nullptr, out, &buffer);
        if (buffer) {
            if (errors) {
                *errors = static_cast<const char*>(buffer->GetBufferPointer());
            }
            buffer->Release();
        }
        return hr;
    }

    void Quad(float x0, float y0, float x1, float y1, D3DCOLOR colour = 0xFFFFFFFF)
    {
        // The corners run top left, top right, bottom left, bottom right, the order in which a
        // strip of two triangles covers the rectangle. Texture coordinates go from 0 to 1 across
        // it, so the whole texture is stretched over the quad.
        ScreenVertex v[4] = {{x0, y0, 0, 1, colour, 0, 0},
                             {x1, y0, 0, 1, colour, 1, 0},
                             {x0, y1, 0, 1, colour, 0, 1},
                             {x1, y1, 0, 1, colour, 1, 1}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    }

    // Draws every pass of the current technique with one quad.
    void DrawPasses(float x0, float y0, float x1, float y1)
    {
        UINT passes = 0;
        // A failed ASSERT inside a helper ends only the helper, and the calling test goes on. The
        // pixel checks after the call then show the missing draw.
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        for (UINT i = 0; i < passes; ++i) {
            ASSERT_EQ(effect->BeginPass(i), D3D_OK);
            Quad(x0, y0, x1, y1);
            effect->EndPass();
        }
        effect->End();
    }

    std::vector<uint32_t> Read()
    {
        IDirect3DSurface9* surface = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(32 * 32);
        for (int y = 0; y < 32; ++y) {
            // Rows are copied one at a time because the pitch may be larger than the 128 bytes of
            // a row. The result is packed, so a pixel is found at y * 32 + x.
            memcpy(&pixels[y * 32], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch, 32 * 4);
        }
        surface->UnlockRect();
        surface->Release();
        return pixels;
    }
    // The top byte of an X8R8G8B8 pixel carries no defined value, so it is masked off before
    // comparing.
    static uint32_t Rgb(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 32 + x] & 0xFFFFFF; }

    // Makes a texture with one level from packed ARGB rows. The caller owns the one reference
    // returned and must release it, even after handing the texture to an effect.
    IDirect3DTexture9* Texture(const uint32_t* argb, UINT width, UINT height)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < height; ++y) {
            memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, argb + y * width, width * 4);
        }
        texture->UnlockRect(0);
        return texture;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    ID3DXEffect* effect = nullptr;
};

TEST_F(D3DX9EffectTest, BadFilesAreRefusedWithTheLineAndReason)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "empty"},
        {"effect 1\n", "line 1: not an effect file"},
        {"qzfx 1\nparam float A\n", "no technique"},
        {"qzfx 1\nshader x\n", "line 2: unknown keyword \"shader\""},
        {"qzfx 1\nparam double A\n", "unknown parameter type"},
        {"qzfx 1\nparam float2 A = 1 2 3\n", "too many values"},
        {"qzfx 1\nparam float A[0]\n", "bad array length"},
        {"qzfx 1\nparam float A\nparam float4 A\n", "line 3: parameter \"A\" declared twice"},
        {"qzfx 1\nparam float fx_A\n", "bad parameter name"},
        {"qzfx 1\nparam texture T filter=cubic\n", "bad filter"},
        {"qzfx 1\nglsl vertex V\nvoid main() {}\n", "\"end\" missing"},
        {"qzfx 1\ntechnique T\npass P vertex=V fragment=F\nend\n", "no vertex stage \"V\""},
        {"qzfx 1\nglsl vertex V\nvoid main(){}\nend\nglsl fragment F\nvoid main(){}\nend\ntechnique T\n"
         "pass P vertex=V fragment=F\nstate FOO 1\nend\n",
         "line 10: unknown render state \"FOO\""},
        {"qzfx 1\nglsl vertex V\nvoid main(){}\nend\nglsl fragment F\nvoid main(){}\nend\ntechnique T\n"
         "pass P vertex=V fragment=F\nstate CULLMODE SIDEWAYS\nend\n",
         "bad value \"SIDEWAYS\" for CULLMODE"},
        {"qzfx 1\ntechnique T\nend\n", "has no pass"},
    };
    for (const Case& c : cases) {
        // Starts as a pointer that is not null, so the check below proves that a failed creation
        // writes null to it.
        ID3DXEffect* made = reinterpret_cast<ID3DXEffect*>(1);
        std::string errors;
        // Create reads a size of 0 as the text's own length, so the empty text is passed with size
        // 1 and the reader gets just its terminator.
        EXPECT_EQ(Create(c.text, &made, &errors, strlen(c.text) + (c.text[0] ? 0 : 1)), D3DXERR_INVALIDDATA)
            << c.text;
        EXPECT_EQ(made, nullptr);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    // The file's length counts, not a terminator: a cut copy is read up to the cut only.
    std::string cut(kEffect);
    cut.resize(cut.find("technique Flat"));
    ID3DXEffect* made = nullptr;
    std::string errors;
    // The pointer is to the full text, whose techniques do follow in memory, but the length ends
    // before them. Finding one would mean that the reader ran past its length.
    EXPECT_EQ(Create(kEffect, &made, &errors, cut.size()), D3DXERR_INVALIDDATA);
    EXPECT_NE(errors.find("no technique"), std::string::npos) << errors;
}

TEST_F(D3DX9EffectTest, GlslErrorsFailTheCreationWithTheCompilerLogAtTheFileLine)
{
    const char text[] = "qzfx 1\nglsl vertex V\nvoid main() {\n  gl_Position = undefinedThing;\n}\nend\n"
                        "glsl fragment F\nout vec4 c;\nvoid main() { c = vec4(1.0); }\nend\n"
                        "technique T\npass P vertex=V fragment=F\nend\n";
    std::string errors;
    // The effect is created on the device's thread here, so the stages are compiled at once and
    // the fault shows in the creation's result.
    EXPECT_EQ(Create(text, &effect, &errors), D3DXERR_INVALIDDATA);
    EXPECT_EQ(effect, nullptr);
    EXPECT_NE(errors.find("V: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("4"), std::string::npos) << errors;  // the file line of the fault
}

TEST_F(D3DX9EffectTest, ParametersTakeValuesByNameOrHandleAndRefuseWrongKinds)
{
    ASSERT_EQ(Create(kEffect, &effect), D3D_OK);
    D3DXEFFECT_DESC desc;
    ASSERT_EQ(effect->GetDesc(&desc), D3D_OK);
    // Parameters without a default in the file and both textures count as well, and an array
    // counts once.
    EXPECT_EQ(desc.Parameters, 10u);
    EXPECT_EQ(desc.Techniques, 3u);

    // Defaults from the file; matrices default to the identity.
    float scale = 0.0f;
    EXPECT_EQ(effect->GetFloat("Scale", &scale), D3D_OK);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    float weights[3];
    EXPECT_EQ(effect->GetFloatArray("Weights", weights, 3), D3D_OK);
    EXPECT_FLOAT_EQ(weights[1], 0.5f);
    D3DXMATRIX palette[4];
    EXPECT_EQ(effect->GetMatrixArray("Palette", palette, 4), D3D_OK);
    // The last element is checked to show that each matrix of the array starts as the identity,
    // not just the first.
    EXPECT_FLOAT_EQ(palette[3]._44, 1.0f);
    EXPECT_FLOAT_EQ(palette[3]._12, 0.0f);
    INT mode = 0;
    BOOL flag = 0;
    EXPECT_EQ(effect->GetInt("Mode", &mode), D3D_OK);
    EXPECT_EQ(effect->GetBool("Flag", &flag), D3D_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(flag, 1);

    // A handle is the parameter's own name pointer; a copy of the name finds it too.
    D3DXHANDLE offset = effect->GetParameterByName(nullptr, "Offset");
    ASSERT_NE(offset, nullptr);
    std::string copy = "Offset";
    EXPECT_EQ(effect->GetParameterByName(nullptr, copy.c_str()), offset);
    D3DXPARAMETER_DESC pd;
    ASSERT_EQ(effect->GetParameterDesc(offset, &pd), D3D_OK);
    EXPECT_EQ(pd.Class, D3DXPC_VECTOR);
    EXPECT_EQ(pd.Columns, 3u);
    // Three floats of 4 bytes. The size covers only the declared columns, with no padding up to
    // four.
    EXPECT_EQ(pd.Bytes, 12u);
    ASSERT_EQ(effect->GetParameterDesc("Palette", &pd), D3D_OK);
    EXPECT_EQ(pd.Class, D3DXPC_MATRIX_ROWS);
    EXPECT_EQ(pd.Elements, 4u);
    // Four matrices of 16 floats, 4 bytes each: 4 * 64 = 256.
    EXPECT_EQ(pd.Bytes, 256u);

    // A vector fills a float3's three columns; three floats fill it as well.
    D3DXVECTOR4 v(1, 2, 3, 4);
    EXPECT_EQ(effect->SetVector(offset, &v), D3D_OK);
    D3DXVECTOR4 back;
    EXPECT_EQ(effect->GetVector(offset, &back), D3D_OK);
    EXPECT_FLOAT_EQ(back.z, 3.0f);
    // The fourth component is dropped on the way in, so the 4 that was set comes back as 0.
    EXPECT_FLOAT_EQ(back.w, 0.0f);
    const float three[3] = {7, 8, 9};
    EXPECT_EQ(effect->SetValue("Offset", three, sizeof(three)), D3D_OK);
    EXPECT_EQ(effect->GetVector(offset, &back), D3D_OK);
    EXPECT_FLOAT_EQ(back.x, 7.0f);

    // Fewer matrices than the array holds change the first ones only.
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    EXPECT_EQ(effect->SetMatrixArray("Palette", &m, 1), D3D_OK);
    EXPECT_EQ(effect->GetMatrixArray("Palette", palette, 2), D3D_OK);
    // With row vectors a translation sits in the fourth row, so y = 2 is found in _42. The second
    // matrix still has the identity's 0 there.
    EXPECT_FLOAT_EQ(palette[0]._42, 2.0f);
    EXPECT_FLOAT_EQ(palette[1]._42, 0.0f);
    EXPECT_EQ(effect->SetMatrixTranspose("MatrixWVP", &m), D3D_OK);
    D3DXMATRIX t;
    EXPECT_EQ(effect->GetMatrix("MatrixWVP", &t), D3D_OK);
    // The transpose moves the same 2 from row 4, column 2 to row 2, column 4.
    EXPECT_FLOAT_EQ(t._24, 2.0f);

    // Wrong kinds, too many values and unknown names are refused and change nothing.
    D3DXMATRIX five[5];
    // Palette holds four matrices and Weights three floats. A count one too large is refused as a
    // whole and not cut down to what fits.
    EXPECT_EQ(effect->SetMatrixArray("Palette", five, 5), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetFloatArray("Weights", weights, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetFloat("Tex", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetMatrix("Tint", &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetTexture("Scale", nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetFloat("Missing", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetTechnique("Missing"), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->GetTechniqueByName("Missing"), nullptr);
    EXPECT_EQ(effect->GetFloat("Scale", &scale), D3D_OK);
    EXPECT_FLOAT_EQ(scale, 1.0f);

    // Textures are held while set.
    uint32_t white = 0xFFFFFFFF;
    IDirect3DTexture9* texture = Texture(&white, 1, 1);
    EXPECT_EQ(effect->SetTexture("Tex", texture), D3D_OK);
    // Creation gave one reference and the effect took a second, so this one is the third. It is
    // given back at once.
    EXPECT_EQ(texture->AddRef(), 3u);
    texture->Release();
    IDirect3DBaseTexture9* got = nullptr;
    EXPECT_EQ(effect->GetTexture("Tex", &got), D3D_OK);
    EXPECT_EQ(got, texture);
    // GetTexture adds a reference for the caller, which must be released or the final count would
    // not reach 0.
    got->Release();
    EXPECT_EQ(effect->SetTexture("Tex", nullptr), D3D_OK);
    // Setting null made the effect drop its reference, so this was the last one and the texture is
    // gone.
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(D3DX9EffectTest, PassesDrawWithTheParametersAndCommittedChanges)
{
    ASSERT_EQ(Create(kEffect, &effect), D3D_OK);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Flat")), D3D_OK);
    // FlatPS multiplies white by Tint and Scale, so with Scale still at its default of 1 the quad
    // takes the colour of Tint.
    D3DXVECTOR4 red(1, 0, 0, 1);
    effect->SetVector("Tint", &red);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    Quad(0, 0, 16, 16);
    // A change inside the pass reaches the program at the commit.
    D3DXVECTOR4 green(0, 1, 0, 1);
    effect->SetVector("Tint", &green);
    effect->SetFloat("Scale", 0.5f);
    // Without the commit the second quad would still be drawn with the values the pass began with.
    effect->CommitChanges();
    Quad(16, 0, 32, 16);
    effect->EndPass();
    effect->End();
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(Rgb(pixels, 4, 4), 0xFF0000u);
    uint32_t half = Rgb(pixels, 20, 4);
    // Half of 255 is 127.5, which may be rounded either way, so the check allows a difference of
    // 1.
    EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 128, 1);
    EXPECT_EQ(half & 0xFF00FF, 0u);
    // No quad covers this pixel, so it keeps the black of the clear in SetUp.
    EXPECT_EQ(Rgb(pixels, 4, 20), 0u);

    // The texture of a parameter, sampled with the effect's sampler states (point, clamp).
    const uint32_t checker[4] = {0xFF0000FF, 0xFFFFFF00, 0xFFFFFF00, 0xFF0000FF};
    IDirect3DTexture9* texture = Texture(checker, 2, 2);
    effect->SetTexture("Tex", texture);
    // The effect holds its own reference by now, so the test can give up its one before drawing.
    texture->Release();
    // Parameters belong to the effect and not to a technique, so the green and the half scale
    // would otherwise tint the texture.
    effect->SetFloat("Scale", 1.0f);
    D3DXVECTOR4 white(1, 1, 1, 1);
    effect->SetVector("Tint", &white);
    effect->SetTechnique("Textured");
    DrawPasses(0, 16, 16, 32);
    pixels = Read();
    // Each texel covers 8 by 8 pixels of the 16 by 16 quad. Pixel (3, 19) lies in the top left
    // texel, blue; (12, 19) in the top right and (3, 28) in the bottom left, both yellow. The
    // pixels lie away from the texel edges, and a flipped or blended texture would give other
    // colours.
    EXPECT_EQ(Rgb(pixels, 3, 19), 0x0000FFu);
    EXPECT_EQ(Rgb(pixels, 12, 19), 0xFFFF00u);
    EXPECT_EQ(Rgb(pixels, 3, 28), 0xFFFF00u);
}

TEST_F(D3DX9EffectTest, WorldMatricesFollowTheDeviceConventions)
{
    ASSERT_EQ(Create(kEffect, &effect), D3D_OK);
    // The same triangle through the fixed pipeline (world, view, projection) and through
    // the effect with their product: the same pixels.
    D3DXMATRIX world, view, projection;
    D3DXMatrixTranslation(&world, 0.5f, 0.0f, 0.0f);
    D3DXVECTOR3 eye(0, 0, -2), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 0.1f, 10.0f);
    SceneVertex tri[3] = {{-1, 1, 0, 0xFFFFFFFF}, {0, -1, 0, 0xFFFFFFFF}, {-1, -1, 0, 0xFFFFFFFF}};
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(SceneVertex));
    std::vector<uint32_t> fixed = Read();
    // The first image has to go, as the comparison would otherwise pass even if the effect drew
    // nothing. The pass also adds its colour to the target, so black is the background that leaves
    // it unchanged.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);

    // Direct3D multiplies row vectors from the left, so the world matrix comes first and the
    // projection last.
    D3DXMATRIX wvp = world * view * projection;
    effect->SetMatrix("MatrixWVP", &wvp);
    effect->SetTechnique("World");
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 2u);
    // Only the first of the two passes is drawn. It turns off culling and the depth test as the
    // fixed draw did, and Tint and Scale are at their defaults, so both triangles are white.
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(SceneVertex));
    effect->EndPass();
    effect->End();
    std::vector<uint32_t> shaded = Read();
    int lit = 0;
    for (size_t i = 0; i < fixed.size(); ++i) {
        EXPECT_EQ(fixed[i] & 0xFFFFFF, shaded[i] & 0xFFFFFF) << "pixel " << i;
        lit += (fixed[i] & 0xFFFFFF) ? 1 : 0;
    }
    // Guards against two equal but empty images. At distance 2 with a 90 degree view the 32 pixels
    // span 4 units, 8 pixels to a unit, so the triangle, 1 wide and 2 high, covers about 8 * 16 /
    // 2 = 64 pixels.
    EXPECT_GT(lit, 50);
}

TEST_F(D3DX9EffectTest, EndPutsBackEveryStateThePassesChanged)
{
    ASSERT_EQ(Create(kEffect, &effect), D3D_OK);
    uint32_t white = 0xFFFFFFFF;
    IDirect3DTexture9* mine = Texture(&white, 1, 1);
    IDirect3DTexture9* theirs = Texture(&white, 1, 1);
    effect->SetTexture("Tex", mine);
    device->SetTexture(0, theirs);
    // Each state is given a value other than the one the passes set. Were they equal, a state that
    // End failed to put back would go unnoticed.
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);

    effect->SetTechnique("World");
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    for (UINT i = 0; i < passes; ++i) {
        ASSERT_EQ(effect->BeginPass(i), D3D_OK);
        DWORD value = 0;
        // Each pass is checked by a state that it sets itself: culling in the first, depth writes
        // in the second.
        device->GetRenderState(i == 0 ? D3DRS_CULLMODE : D3DRS_ZWRITEENABLE, &value);
        EXPECT_EQ(value, i == 0 ? static_cast<DWORD>(D3DCULL_NONE) : 0u);
        IDirect3DBaseTexture9* bound = nullptr;
        device->GetTexture(0, &bound);
        // Neither stage of World samples Tex, yet its texture and sampler states are in place at
        // stage 0 during the pass. End therefore has to put these back too.
        EXPECT_EQ(bound, mine);
        if (bound) {
            // GetTexture added a reference, so each read of the binding is paired with a release.
            bound->Release();
        }
        device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
        EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
        effect->EndPass();
    }
    ASSERT_EQ(effect->End(), D3D_OK);

    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } expected[] = {{D3DRS_ZENABLE, 1}, {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_ALPHABLENDENABLE, 0},
                    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                    {D3DRS_ZWRITEENABLE, 1}};
    for (const auto& e : expected) {
        DWORD value = 0;
        device->GetRenderState(e.state, &value);
        EXPECT_EQ(value, e.value) << "state " << e.state;
    }
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, theirs);
    if (bound) {
        bound->Release();
    }
    DWORD value = 0;
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));

    // The fixed pipeline draws again after End: a plain coloured quad.
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    // The quad's corners run clockwise on the screen, so the D3DCULL_CW that End has just put back
    // would remove it.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Quad(0, 0, 8, 8, 0xFF00FF00);
    EXPECT_EQ(Rgb(Read(), 4, 4), 0x00FF00u);
    theirs->Release();
    mine->Release();

    // Pass calls out of order are refused.
    EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    // A refused call leaves the open Begin as it was, so the End below still succeeds. World has
    // passes 0 and 1, which makes 2 the first index out of range.
    EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->BeginPass(2), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->End(), D3D_OK);
}

TEST_F(D3DX9EffectTest, EffectsMadeOnAnotherThreadCompileAtTheirFirstPass)
{
    // On a thread without the context the GLSL is only read; a broken stage is found when
    // the first pass runs on the device's thread.
    const char broken[] = "qzfx 1\nglsl vertex V\nvoid main() { nonsense; }\nend\n"
                          "glsl fragment F\nout vec4 c;\nvoid main() { c = vec4(1.0); }\nend\n"
                          "technique T\npass P vertex=V fragment=F\nend\n";
    ID3DXEffect* bad = nullptr;
    // Both results start as failures, so D3D_OK can only come from the calls made on the thread.
    HRESULT goodResult = E_FAIL;
    HRESULT badResult = E_FAIL;
    std::thread loader([&] {
        goodResult = D3DXCreateEffect(device, kEffect, sizeof(kEffect) - 1, nullptr, nullptr, 0, nullptr, &effect,
                                      nullptr);
        badResult = D3DXCreateEffect(device, broken, sizeof(broken) - 1, nullptr, nullptr, 0, nullptr, &bad, nullptr);
    });
    // The join comes before any use of the results or effects, so the two threads never touch them
    // at the same time.
    loader.join();
    ASSERT_EQ(goodResult, D3D_OK);
    ASSERT_EQ(badResult, D3D_OK);

    D3DXVECTOR4 blue(0, 0, 1, 1);
    effect->SetVector("Tint", &blue);
    effect->SetTechnique("Flat");
    DrawPasses(0, 0, 8, 8);
    EXPECT_EQ(Rgb(Read(), 4, 4), 0x0000FFu);

    UINT passes = 0;
    ASSERT_EQ(bad->Begin(&passes, 0), D3D_OK);
    // The first pass is where the broken stage gets compiled. Its failure does not close the
    // Begin, so End is still called and succeeds, while EndPass is not, as no pass was opened.
    EXPECT_EQ(bad->BeginPass(0), E_FAIL);
    EXPECT_EQ(bad->End(), D3D_OK);
    // Validation reports the broken stage without a Begin, and it accepts World, whose passes have
    // not been drawn yet.
    EXPECT_EQ(bad->ValidateTechnique("T"), E_FAIL);
    EXPECT_EQ(effect->ValidateTechnique("World"), D3D_OK);

    // Released on another thread: its programs go at the next use of the context.
    std::thread releaser([&] { bad->Release(); });
    releaser.join();
    effect->SetTechnique("Textured");
    // This draw uses the context again after the release on the other thread. No pixels are
    // compared: the checks in DrawPasses show that the good effect still works.
    DrawPasses(8, 0, 16, 8);
}

TEST_F(D3DX9EffectTest, LostEffectsRefuseToBeginUntilReset)
{
    ASSERT_EQ(Create(kEffect, &effect), D3D_OK);
    effect->SetTechnique("Flat");
    DrawPasses(0, 0, 8, 8);
    EXPECT_EQ(effect->OnLostDevice(), D3D_OK);
    // Starts at a number that is no valid result here, so the 0 below shows that the refused Begin
    // wrote to it.
    UINT passes = 7;
    EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(passes, 0u);
    EXPECT_EQ(effect->OnResetDevice(), D3D_OK);
    // The draw before the loss left white pixels in this corner. After the clear, green can only
    // come from the draw that follows OnResetDevice.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    D3DXVECTOR4 green(0, 1, 0, 1);
    // A parameter set after the reset has to reach the program, which shows that the effect works
    // fully again and does not just accept Begin.
    effect->SetVector("Tint", &green);
    DrawPasses(0, 0, 8, 8);
    EXPECT_EQ(Rgb(Read(), 4, 4), 0x00FF00u);
}

TEST_F(D3DX9EffectTest, MacrosAndFilesFeedTheStages)
{
    const char text[] = "qzfx 1\nglsl vertex V\nvoid main() { gl_Position = fx_ScreenPosition(fx_Position); }\nend\n"
                        "glsl fragment F\nout vec4 c;\nvoid main() { c = vec4(COLOUR); }\nend\n"
                        "technique T\npass P vertex=V fragment=F\nstate ZENABLE FALSE\nend\n";
    // The macro replaces COLOUR inside vec4(...) with four numbers, red and blue at 1, which gives
    // 0xFF00FF. The pair of nulls ends the list.
    const D3DXMACRO macros[] = {{"COLOUR", "1.0, 0.0, 1.0, 1.0"}, {nullptr, nullptr}};
    ASSERT_EQ(D3DXCreateEffect(device, text, sizeof(text) - 1, macros, nullptr, 0, nullptr, &effect, nullptr), D3D_OK);
    // No technique was set, so this also shows that a new effect starts with a usable one, here
    // the only one in the file.
    DrawPasses(0, 0, 8, 8);
    EXPECT_EQ(Rgb(Read(), 4, 4), 0xFF00FFu);

    ID3DXEffect* missing = reinterpret_cast<ID3DXEffect*>(1);
    EXPECT_EQ(D3DXCreateEffectFromFileA(device, "/nonexistent/x.cfx", nullptr, nullptr, 0, nullptr, &missing, nullptr),
              D3DERR_NOTFOUND);
    // As with bad text, a file that cannot be found must leave null in the output and not the old
    // pointer.
    EXPECT_EQ(missing, nullptr);
}

}  // namespace
