// The generated stage pack of the first battle (index 1, the spring forest) loaded as the battle
// scene loads it: its model, scene block and water block are the recipe's, and a frame from the
// battle camera's place shows the stage (many colours, nothing left at the clear colour). The
// stage shader's light terms, taken per vertex, shade the frame as the same light taken per
// pixel does.
#include "game/Action/Stage/StageTestSupport.h"

#include <algorithm>
#include <set>

#include "Graphics/QZLLight.h"

#include "GenJson.h"

namespace {

using StageTest::Stage;

class StagePack : public StageTest::StageFixture {};

TEST_F(StagePack, SpringForestLoadsItsModelSceneAndWaterBlocks)
{
    const std::string path = std::string(QZL_RUN_DIR) + "/data/0100.qzp";
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(path.c_str()), true), QZL::IO::FileManager::INVALID_HANDLE);
    Wait();
    STAGE_Init(&Stage());
    ctrl->mStage = &Stage();
    STAGE_Load(&Stage(), 1);
    ASSERT_NE(Stage().pModel, nullptr);

    picojson::value recipe;
    std::string error;
    ASSERT_TRUE(GenJson::Load(QZL_SOURCE_DIR "/data/stage/Stage02_a.json", recipe, &error)) << error;
    const picojson::value& stage = GenJson::Arr(recipe, "stages")->at(0);
    const picojson::value& scn = GenJson::Get(stage, "scn");
    const picojson::value& wat = GenJson::Get(stage, "wat");
    EXPECT_EQ(STAGE_GetMinX(), GenJson::Num(scn, "minX", 0.0));
    EXPECT_EQ(STAGE_GetMaxX(), GenJson::Num(scn, "maxX", 0.0));
    EXPECT_EQ(STAGE_GetMaxY(), GenJson::Num(scn, "maxY", 0.0));
    EXPECT_EQ(Stage().scn.flags, 3u);  // water and the upper filter
    EXPECT_EQ(STGWATER_GetInfo()->originX, GenJson::Num(wat, "originX", 0.0));
    EXPECT_EQ(STGWATER_GetInfo()->depth, GenJson::Num(wat, "depth", 0.0));

    _GLCAM_T* camera = renderer->getCamera(0);
    camera->eye = D3DXVECTOR3(1.0f, 1.6f, 8.0f);
    camera->target = D3DXVECTOR3(1.0f, 1.45f, 0.0f);
    std::vector<uint32_t> pixels = Frame();
    pixels = Frame();
    std::set<uint32_t> colours;
    int clear = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        colours.insert(pixels[i] & 0xFFFFFF);
        clear += (pixels[i] & 0xFFFFFF) == (StageTest::kClear & 0xFFFFFF) ? 1 : 0;
    }
    EXPECT_GE(colours.size(), 32u);
    EXPECT_EQ(clear, 0);
}

// The stage models' shading with everything per pixel: the unit normal of each pixel, its
// cosines toward the light and the viewer, the rim's power.
const char kPerPixelShader[] = R"(qzfx 1
param float4x4 MatrixW
param float4x4 MatrixWVP
param float4x4 MatrixUV
param float3 LightDirection = 0 0 1
param float4 LightDiffuseColor = 0 0 0 1
param float4 LightAmbientColor = 0 0 0 0
param float3 LightDirection2 = 0 0 1
param float4 LightDiffuseColor2 = 0 0 0 0
param float4 LightAmbientColor2 = 0 0 0 0
param float3 EyeDirection = 0 0 1
param float2 FogCoord = 1 0
param float4 FogColor = 1 1 1 1
param texture MeshTexture

glsl vertex StaticVS
out vec3 vNormal;
out vec2 vUV;
out vec4 vColour;
out float vFog;
void main()
{
    vec4 clip = MatrixWVP * vec4(fx_Position.xyz, 1.0);
    gl_Position = d3d_ClipPosition(clip);
    vNormal = mat3(MatrixW) * fx_Normal;
    vUV = (MatrixUV * vec4(fx_TexCoord0.xy, 0.0, 1.0)).xy;
    vColour = fx_Diffuse;
    vFog = clamp(FogCoord.x + FogCoord.y * clip.w, 0.0, 1.0);
}
end

glsl fragment ModelPS
in vec3 vNormal;
in vec2 vUV;
in vec4 vColour;
in float vFog;
out vec4 fragColour;
void main()
{
    vec4 base = texture(MeshTexture, vUV) * vColour;
    vec3 normal = dot(vNormal, vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    float lambert = dot(normal, -normalize(LightDirection)) * 0.5 + 0.5;
    float shadow = clamp(LightAmbientColor.r, 0.0, 1.0);
    vec3 colour = base.rgb * (1.0 - shadow * (1.0 - lambert)) + LightDiffuseColor.rgb * (lambert * 0.4);
    float facing = max(dot(normal, -normalize(EyeDirection)), 0.0);
    colour += LightDiffuseColor2.rgb * pow(1.0 - facing, 3.0) * LightDiffuseColor2.a;
    colour = mix(FogColor.rgb, colour, vFog);
    if (!d3d_AlphaTest(base.a)) {
        discard;
    }
    fragColour = vec4(clamp(colour, 0.0, 1.0), base.a);
}
end

technique StaticShader
pass P0 vertex=StaticVS fragment=ModelPS
end
)";

TEST_F(StagePack, SpringForestShadesAsWithTheLightTakenPerPixel)
{
    const std::string path = std::string(QZL_RUN_DIR) + "/data/0100.qzp";
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(path.c_str()), true), QZL::IO::FileManager::INVALID_HANDLE);
    Wait();
    _GLCAM_T* camera = renderer->getCamera(0);
    camera->eye = D3DXVECTOR3(-2.0f, 3.0f, 9.0f);
    camera->target = D3DXVECTOR3(1.0f, 2.0f, -4.0f);
    // The stage with lights that use every term: a deep shadow side, a coloured lit side and a
    // coloured rim; two frames, the second one read.
    auto frame = [&] {
        STAGE_Init(&Stage());
        ctrl->mStage = &Stage();
        STAGE_Load(&Stage(), 1);
        EXPECT_NE(Stage().pModel, nullptr);
        GLLIGHT_SetDirectionXYZ(0, 0.5f, -0.6f, -0.62f);
        GLLIGHT_SetAmbient(0, 0x00B00000);
        GLLIGHT_SetDiffuse(0, 0xFF302818);
        GLLIGHT_SetDiffuse(1, 0xC08060FF);
        Frame();
        std::vector<uint32_t> pixels = Frame();
        STAGE_Unload(&Stage());
        return pixels;
    };
    const std::vector<uint32_t> perVertex = frame();

    const std::string shader = std::string(QZL_SOURCE_DIR) + "/data/shader/static_model.cfx";
    QZL::IO::FileManager::ReleaseByName(QZL::Path(shader.c_str()));
    ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(shader.c_str()), kPerPixelShader,
                                                      sizeof(kPerPixelShader) - 1),
              QZL::IO::FileManager::INVALID_HANDLE);
    Wait();
    const std::vector<uint32_t> perPixel = frame();

    ASSERT_EQ(perVertex.size(), perPixel.size());
    int worst = 0;
    int differing = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i < perPixel.size(); ++i) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>((perVertex[i] >> shift) & 0xFF);
            const int b = static_cast<int>((perPixel[i] >> shift) & 0xFF);
            most = std::max(most, std::abs(a - b));
        }
        worst = std::max(worst, most);
        differing += most > 0 ? 1 : 0;
        colours.insert(perPixel[i] & 0xFFFFFF);
    }
    EXPECT_GE(colours.size(), 32u);  // a shaded stage, not an empty frame
    EXPECT_LE(worst, 1);
    EXPECT_LE(differing, static_cast<int>(perPixel.size() / 1000));
}

}  // namespace
