// Shader resources from the project's effect files: every shipped file builds and offers what
// the renderer and the models ask of it; broken files are reported; files loaded on the load
// thread draw on the main one; device loss reaches the effects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Graphics/QZLShader.h"
#include "Graphics/QZLTexture.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "TestFiles.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

// Checks effect resources by two roads that share one fixture. Two tests read bytes and hand them
// straight to a ShaderResource on the stack; the third queues a real load through the file
// manager, waits for it, and looks the effect up by name before drawing with it. The assert hook
// and its counter tie them together: shipped files must leave the count at zero, a broken one must
// raise it. The fixture brings up the device, the shader table and the resource manager before any
// test body runs.
int s_asserts = 0;
// Counting in the hook lets the broken-file test carry on past the assert and examine what Create
// left behind.
bool CountAssert(const char*, const char*, unsigned)
{
    ++s_asserts;
    return true;
}

std::string ShaderPath(const char* name)
{
    return std::string(QZL_SOURCE_DIR) + "/data/shader/" + name;
}

class ShaderResourceTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        GLSHADER_Init();
        // The counter outlives a single test, so a count left by the broken file would otherwise
        // fail the zero check on the shipped ones.
        s_asserts = 0;
        QZL::SetAssertHook(CountAssert);
        QZL::IO::Resource::ResourceManager::Create();
    }
    void TearDown() override
    {
        // Only the load-thread test creates a file manager. It goes down before the resource
        // manager that holds what it loaded, and this also covers a test that stopped early at an
        // ASSERT.
        if (QZL::IO::FileManager::GetInstance()) {
            QZL::IO::FileManager::Destroy();
        }
        QZL::IO::Resource::ResourceManager::Destroy();
        DeviceFixture::TearDown();
    }
};

TEST_F(ShaderResourceTest, ShippedEffectFilesOfferTheirTechniquesAndParameters)
{
    // What the renderer's glare and the model drawing set on these effects.
    const char* const kModelParameters[] = {
        "MatrixW", "MatrixWVP", "PreMatrixWVP", "MatrixUV", "LightDirection", "LightDiffuseColor",
        "LightAmbientColor", "LightDirection2", "LightDiffuseColor2", "LightAmbientColor2", "EyeDirection",
        "HighlightParam", "MaterialAmbientColor", "MaterialDiffuseColor", "MaterialSpecularColor", "FogCoord",
        "FogColor", "MeshTexture",
    };
    struct File {
        const char* name;
        std::vector<const char*> techniques;
        std::vector<const char*> extra;
    };
    const File files[] = {
        {"static_model.cfx", {"StaticShader", "SkiningShader", "HighlightShader", "LowpassShader"},
         {"PostFilterTexture"}},
        {"skin_model.cfx", {"StaticShader", "SkiningShader"}, {"ShadeTexture", "HalftoneTexture"}},
    };
    for (const File& file : files) {
        std::string path = ShaderPath(file.name);
        std::vector<uint8_t> bytes = TestFiles::ReadBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        QZL::IO::Resource::ShaderResource resource;
        ASSERT_TRUE(resource.Create(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()))) << file.name;
        // Created from a full path, but known by the bare file name, which is also what
        // GLSHADER_GetEffect is asked for below.
        EXPECT_EQ(resource.GetName(), file.name);
        EXPECT_EQ(resource.GetType(), QZL::IO::Resource::RESOURCE_TYPE_SHADER);
        auto* effect = static_cast<ID3DXEffect*>(resource.mpEffect);
        ASSERT_NE(effect, nullptr);
        for (const char* technique : file.techniques) {
            EXPECT_EQ(effect->ValidateTechnique(technique), D3D_OK) << file.name << " " << technique;
        }
        // The shared list plus the file's own: 18 + 1 names for static_model.cfx, 18 + 2 for
        // skin_model.cfx.
        std::vector<const char*> parameters(std::begin(kModelParameters), std::end(kModelParameters));
        parameters.insert(parameters.end(), file.extra.begin(), file.extra.end());
        for (const char* name : parameters) {
            EXPECT_NE(effect->GetParameterByName(nullptr, name), nullptr) << file.name << " " << name;
        }
        // The bone palette of the skinned meshes.
        D3DXPARAMETER_DESC desc;
        ASSERT_EQ(effect->GetParameterDesc("MatrixOffset", &desc), D3D_OK);
        // Elements counts array entries, so this is 64 whole matrices, not rows or floats.
        EXPECT_EQ(desc.Elements, 64u);
        EXPECT_EQ(desc.Class, D3DXPC_MATRIX_ROWS);
    }
    EXPECT_EQ(s_asserts, 0);
}

TEST_F(ShaderResourceTest, ABrokenEffectFileIsAnError)
{
    size_t mark = TestLog::Mark();
    const char text[] = "qzfx 1\nparam float4 A = 1 2 3 4 5\n";
    QZL::IO::Resource::ShaderResource resource;
    // The size leaves out the literal's terminating null, so the parser is given the text alone.
    EXPECT_FALSE(resource.Create("data/shader/broken.cfx", reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1));
    EXPECT_EQ(resource.mpEffect, nullptr);
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("シェーダー生成失敗[data/shader/broken.cfx] D3DXERR_INVALIDDATA"), std::string::npos) << log;
    EXPECT_NE(log.find("line 2: too many values"), std::string::npos) << log;
    EXPECT_GE(s_asserts, 1);  // the error is fatal
}

TEST_F(ShaderResourceTest, EffectsLoadedOnTheLoadThreadDrawAndFollowDeviceLoss)
{
    using QZL::IO::FileManager;
    FileManager::Create();
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::ShaderReadCallback());
    std::string path = ShaderPath("static_model.cfx");
    ASSERT_NE(FileManager::Load(QZL::Path(path.c_str()), false), 0u);
    // Loading is asynchronous: poll every millisecond, for roughly ten seconds at most, so a stuck
    // load cannot hang the run.
    for (int i = 0; i < 10000 && FileManager::GetState() != FileManager::STATE_IDLE; ++i) {
        usleep(1000);
    }
    // Borrowed from the loaded resource; the test never releases it.
    ID3DXEffect* effect = GLSHADER_GetEffect("static_model.cfx");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(GLSHADER_GetEffect("Static_Model.cfx"), nullptr);  // names are exact

    // Compiled here, at the first pass: the highlight of a white texture with any power.
    IDirect3DTexture9* white = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    white->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 4; ++y) {
        // Pitch is in bytes and may exceed the 16 bytes of four texels, so the row is found by
        // byte address before the cast.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 4; ++x) {
            row[x] = 0xFFFFFFFF;
        }
    }
    white->UnlockRect(0);
    auto draw = [&]() {
        effect->SetTexture("PostFilterTexture", white);
        effect->SetFloat("HighlightParam", 3.0f);
        effect->SetTechnique("HighlightShader");
        UINT passes = 0;
        // Leaving here draws nothing, so the target stays black and the caller's pixel check
        // fails.
        if (FAILED(effect->Begin(&passes, 0))) {
            return;
        }
        for (UINT i = 0; i < passes; ++i) {
            EXPECT_EQ(effect->BeginPass(i), D3D_OK);
            // A square from 10 to 30 on both axes in strip order; the pixel read at (20, 20) lies
            // at its centre.
            GLTEX_VERTEX_T v[4] = {{10, 10, 0, 1, 0xFFFFFFFF, 0, 0},
                                   {30, 10, 0, 1, 0xFFFFFFFF, 1, 0},
                                   {10, 30, 0, 1, 0xFFFFFFFF, 0, 1},
                                   {30, 30, 0, 1, 0xFFFFFFFF, 1, 1}};
            GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GLTEX_VERTEX_T));
            effect->EndPass();
        }
        effect->End();
    };
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    draw();
    EXPECT_EQ(At(Read(), 20, 20), 0xFFFFFFu);

    // Device loss: the effects refuse to begin until the reset.
    QZL::IO::Resource::ResourceManager::OnLostDevice();
    UINT passes = 5;
    // Only the resource manager was told of a loss; the device itself was not reset, so the white
    // texture is still good for the second draw.
    EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    QZL::IO::Resource::ResourceManager::OnResetDevice();
    // Wipes the first draw's white, which would otherwise satisfy the check even if the second
    // drew nothing.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    draw();
    EXPECT_EQ(At(Read(), 20, 20), 0xFFFFFFu);
    // The effect outlives this test body, so it lets go of the texture before the test drops its
    // own reference.
    effect->SetTexture("PostFilterTexture", nullptr);
    white->Release();
}

}  // namespace
