// The GLSL of an effect's stage: what the device's conventions and the effect's parameters
// put around the stage's own source.
#include <string>

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9EffectData.h"

namespace D3DX9Fx {

namespace {

const char* const kVertexInputs = R"GLSL(
layout(location = 0) in vec4 fx_Position;
layout(location = 1) in vec4 fx_BlendWeight;
layout(location = 2) in vec4 fx_BlendIndices;
layout(location = 3) in vec3 fx_Normal;
layout(location = 4) in vec4 fx_Diffuse;
layout(location = 5) in vec4 fx_Specular;
layout(location = 6) in vec4 fx_TexCoord0;
layout(location = 7) in vec4 fx_TexCoord1;
layout(location = 8) in float fx_PSize;
)GLSL";

// Multiplying the whole result by w undoes the later perspective divide, so the vertex lands at
// ndc while its attributes interpolate with perspective. With a viewport of 0, 0, 800, 600, x =
// 399.5 gives (399.5 + 0.5) / 800 * 2 - 1 = 0, the centre. A zero rhw or an empty depth range
// takes a fixed value instead of dividing by zero.
const char* const kHelpers = R"GLSL(
uniform vec4 fx_Viewport;
uniform vec2 fx_DepthRange;

// A pre-transformed vertex (pixels of the render target, z, rhw) in the viewport: integer
// coordinates are pixel centres, z is not scaled by the depth range, as the device does.
vec4 fx_ScreenPosition(vec4 p)
{
    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;
    vec2 ndc = (p.xy + 0.5 - fx_Viewport.xy) / fx_Viewport.zw * 2.0 - 1.0;
    float span = fx_DepthRange.y - fx_DepthRange.x;
    float z = span != 0.0 ? (p.z - fx_DepthRange.x) / span : 0.0;
    if (d3d_PixelFix.z == 0.0) {
        z = z * 2.0 - 1.0;
    }
    return vec4(ndc, z, 1.0) * w;
}
)GLSL";

std::string Uniforms(const EffectData& data)
{
    std::string text;
    for (const Param& p : data.params) {
        const char* type = "float";
        // The matrix test has to come before the column tests, since a matrix also has four
        // columns and would otherwise be declared as vec4.
        if (p.kind == KIND_TEXTURE) {
            type = "sampler2D";
        } else if (p.kind == KIND_INT) {
            type = "int";
        } else if (p.kind == KIND_BOOL) {
            type = "bool";
        } else if (p.IsMatrix()) {
            type = "mat4";
        } else if (p.columns == 2) {
            type = "vec2";
        } else if (p.columns == 3) {
            type = "vec3";
        } else if (p.columns == 4) {
            type = "vec4";
        }
        text += "uniform ";
        text += type;
        text += ' ';
        text += p.name;
        if (p.elements) {
            text += '[' + std::to_string(p.elements) + ']';
        }
        text += ";\n";
    }
    return text;
}

}  // namespace

std::string StageSource(const EffectData& data, const Stage& stage, const std::string& defines)
{
    std::string text = "#version 330 core\n";
    text += defines;
    text += D3D9_GetShaderPrelude();
    if (stage.kind == STAGE_VERTEX) {
        text += kVertexInputs;
    }
    text += Uniforms(data);
    text += kHelpers;
    // Without a common block commonLine stays 0 and there is nothing to number.
    if (!data.common.empty()) {
        text += "#line " + std::to_string(data.commonLine) + "\n";
        text += data.common;
    }
    text += "#line " + std::to_string(stage.line) + "\n";
    text += stage.source;
    return text;
}

}  // namespace D3DX9Fx
