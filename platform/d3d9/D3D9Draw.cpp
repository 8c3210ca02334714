// Drawing: the fixed-function program, vertex formats, render and sampler states in GL, and
// the draw calls.
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "D3D9Internal.h"

// Turns Direct3D 9 draw calls and render states into OpenGL 3.3 ones. The public draw methods take
// the context lock, check their arguments and fill a DrawCall for Draw, which binds the targets,
// picks the application's program or a generated fixed-function one, places vertices and indices,
// sends the states that changed and issues the GL draw. The D3D9_Pipeline attached to the device
// state owns the GL objects and remembers the values last sent. Its valid flag guards the
// remembered program, texture bindings, raster state and uniforms, so code that changes those in
// GL behind its back has to clear the flag. The pipeline must exist before the first draw.
#define DEVICE_LOCK std::lock_guard<std::recursive_mutex> guard(mState->context->lock)

namespace {

// Text that Compile puts ahead of both fixed-function shaders. d3d_ClipPosition flips y, because
// rows run top-down in the target, then moves the position by half a pixel: clip space is 2 wide,
// so for a width of 800 a pixel is 0.0025 and the shift 1/800 = 0.00125. Where z of d3d_PixelFix
// is 0, depth goes from 0..w to GL's -w..w. The alpha test rounds to whole steps of 255 first, so
// the equality cases compare exact integers: 0.5 becomes 128.
const char* const kPrelude = R"GLSL(
uniform vec4 d3d_PixelFix;
#ifdef D3D_FIXED_ALPHA_FUNC
const int d3d_AlphaFunc = D3D_FIXED_ALPHA_FUNC;
#else
uniform int d3d_AlphaFunc;
#endif
uniform float d3d_AlphaRef;

vec4 d3d_ClipPosition(vec4 c)
{
    c.y = -c.y;
    c.xy += d3d_PixelFix.xy * c.w;
    if (d3d_PixelFix.z == 0.0) {
        c.z = 2.0 * c.z - c.w;
    }
    return c;
}

bool d3d_AlphaTest(float alpha)
{
    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
    switch (d3d_AlphaFunc) {
    case 1: return false;
    case 2: return a < d3d_AlphaRef;
    case 3: return a == d3d_AlphaRef;
    case 4: return a <= d3d_AlphaRef;
    case 5: return a > d3d_AlphaRef;
    case 6: return a != d3d_AlphaRef;
    case 7: return a >= d3d_AlphaRef;
    }
    return true;
}
)GLSL";

// The attribute locations must agree with the slots SetAttributes fills. For pre-transformed
// vertices x = 0 in a viewport 640 wide gives 0.5 / 640 * 2 - 1, the centre of the leftmost pixel.
// That position is multiplied by w, the reciprocal of the incoming fourth component, so GL's
// divide cancels it while texture coordinates still interpolate in perspective. Otherwise lighting
// is worked out in world space for each vertex; type 3 has a direction alone, other types use
// position, range and attenuation.
const char* const kVertexShader = R"GLSL(
layout(location = 0) in vec4 aPosition;
layout(location = 3) in vec3 aNormal;
layout(location = 4) in vec4 aDiffuse;
layout(location = 5) in vec4 aSpecular;
layout(location = 6) in vec4 aTexCoord0;
layout(location = 7) in vec4 aTexCoord1;

uniform int uPretransformed;
uniform mat4 uWorld;
uniform mat4 uViewProj;
uniform vec4 uViewport;
uniform vec2 uDepthRange;
uniform int uLighting;
uniform int uNormalize;
uniform vec4 uGlobalAmbient;
uniform vec4 uMaterial[4];
uniform ivec3 uColourSource;
uniform int uLightCount;
uniform int uLightType[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightPosition[8];
uniform vec4 uLightDirection[8];
uniform vec4 uLightAttenuation[8];

out vec4 vDiffuse;
out vec2 vTexCoord0;
out vec2 vTexCoord1;
// The texel of a stage whose vertices have no coordinate for it, fetched here once for each
// vertex; a level of detail far below zero picks the level and filter a fragment's zero
// derivatives would.
#if D3D_TEXEL0 == 2
uniform sampler2D uTexture0;
flat out vec4 vTexel0;
#endif
#if D3D_TEXEL1 == 2
uniform sampler2D uTexture1;
flat out vec4 vTexel1;
#endif

vec4 Source(int source, vec4 material)
{
    if (source == 1) {
        return aDiffuse;
    }
    if (source == 2) {
        return aSpecular;
    }
    return material;
}

vec4 Light(vec3 position, vec3 normal)
{
    vec4 diffuse = Source(uColourSource.x, uMaterial[0]);
    vec4 ambient = Source(uColourSource.y, uMaterial[1]);
    vec4 emissive = Source(uColourSource.z, uMaterial[3]);
    vec3 colour = emissive.rgb + ambient.rgb * uGlobalAmbient.rgb;
    for (int i = 0; i < uLightCount; ++i) {
        vec3 toLight;
        float attenuation = 1.0;
        if (uLightType[i] == 3) {
            toLight = -normalize(uLightDirection[i].xyz);
        } else {
            vec3 d = uLightPosition[i].xyz - position;
            float distance = length(d);
            if (distance > uLightPosition[i].w) {
                continue;
            }
            toLight = distance > 0.0 ? d / distance : vec3(0.0);
            vec3 a = uLightAttenuation[i].xyz;
            float divisor = a.x + a.y * distance + a.z * distance * distance;
            attenuation = divisor > 0.0 ? 1.0 / divisor : 1.0;
        }
        colour += attenuation * (ambient.rgb * uLightAmbient[i].rgb +
                                 diffuse.rgb * uLightDiffuse[i].rgb * max(dot(normal, toLight), 0.0));
    }
    return vec4(clamp(colour, 0.0, 1.0), diffuse.a);
}

void main()
{
    // The variant for pre-transformed vertices holds that branch alone.
#if D3D_PRETRANSFORMED
    {
#else
    if (uPretransformed != 0) {
#endif
        // Pixels of the render target: an integer coordinate is a pixel centre.
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;
        float span = uDepthRange.y - uDepthRange.x;
        float z = span != 0.0 ? (aPosition.z - uDepthRange.x) / span : 0.0;
        if (d3d_PixelFix.z == 0.0) {
            z = z * 2.0 - 1.0;
        }
        gl_Position = vec4(ndc, z, 1.0) * w;
        vDiffuse = aDiffuse;
    }
#if !D3D_PRETRANSFORMED
    else {
        vec4 world = uWorld * vec4(aPosition.xyz, 1.0);
        gl_Position = d3d_ClipPosition(uViewProj * world);
        if (uLighting != 0) {
            vec3 normal = mat3(uWorld) * aNormal;
            if (uNormalize != 0 && dot(normal, normal) > 0.0) {
                normal = normalize(normal);
            }
            vDiffuse = Light(world.xyz, normal);
        } else {
            vDiffuse = aDiffuse;
        }
    }
#endif
    vTexCoord0 = aTexCoord0.xy;
    vTexCoord1 = aTexCoord1.xy;
#if D3D_TEXEL0 == 2
    vTexel0 = textureLod(uTexture0, vec2(0.0), -1000.0);
#endif
#if D3D_TEXEL1 == 2
    vTexel1 = textureLod(uTexture1, vec2(0.0), -1000.0);
#endif
}
)GLSL";

// The operation, argument and coordinate set names are constants that Link writes ahead of this
// text. In an argument the low four bits choose the source, 16 inverts it and 32 then spreads
// alpha over all channels: 18 is 2 + 16, one minus the texel. Operation 1 as a stage's colour
// operation ends the chain there; as an alpha operation it keeps the current alpha. Operations
// without a case of their own multiply the two arguments.
const char* const kFragmentShader = R"GLSL(
in vec4 vDiffuse;
in vec2 vTexCoord0;
in vec2 vTexCoord1;
out vec4 fragColour;

uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform vec4 uTextureFactor;

// A stage without a texture reads white; one whose coordinate is the same at every vertex
// reads the texel its vertices fetched; a texture fetch for each pixel otherwise.
#if D3D_TEXEL0 == 2
flat in vec4 vTexel0;
#endif
#if D3D_TEXEL1 == 2
flat in vec4 vTexel1;
#endif

vec4 Texel0()
{
#if D3D_TEXEL0 == 2
    return vTexel0;
#elif D3D_TEXEL0 == 1
    return texture(uTexture0, uTexCoordSet0 == 1 ? vTexCoord1 : vTexCoord0);
#else
    return vec4(1.0);
#endif
}

vec4 Texel1()
{
#if D3D_TEXEL1 == 2
    return vTexel1;
#elif D3D_TEXEL1 == 1
    return texture(uTexture1, uTexCoordSet1 == 1 ? vTexCoord1 : vTexCoord0);
#else
    return vec4(1.0);
#endif
}

vec4 Arg(int a, vec4 current, vec4 tex)
{
    int select = a & 15;
    vec4 v = vec4(0.0);
    if (select == 0) {
        v = vDiffuse;
    } else if (select == 1) {
        v = current;
    } else if (select == 2) {
        v = tex;
    } else if (select == 3) {
        v = uTextureFactor;
    }
    if ((a & 16) != 0) {
        v = 1.0 - v;
    }
    if ((a & 32) != 0) {
        v = vec4(v.a);
    }
    return v;
}

vec4 Combine(int op, vec4 a, vec4 b, vec4 current, vec4 tex)
{
    switch (op) {
    case 2: return a;
    case 3: return b;
    case 5: return a * b * 2.0;
    case 6: return a * b * 4.0;
    case 7: return a + b;
    case 8: return a + b - 0.5;
    case 9: return (a + b - 0.5) * 2.0;
    case 10: return a - b;
    case 11: return a + b - a * b;
    case 12: return mix(b, a, vDiffuse.a);
    case 13: return mix(b, a, tex.a);
    case 14: return mix(b, a, uTextureFactor.a);
    case 15: return a + b * (1.0 - tex.a);
    case 16: return mix(b, a, current.a);
    }
    return a * b;
}

vec4 Stage(ivec3 colourOp, ivec3 alphaOp, vec4 current, vec4 tex)
{
    vec4 c = Combine(colourOp.x, Arg(colourOp.y, current, tex), Arg(colourOp.z, current, tex), current, tex);
    float alpha = current.a;
    if (alphaOp.x != 1) {
        alpha = Combine(alphaOp.x, Arg(alphaOp.y, current, tex), Arg(alphaOp.z, current, tex), current, tex).a;
    }
    return clamp(vec4(c.rgb, alpha), 0.0, 1.0);
}

void main()
{
    vec4 current = vDiffuse;
    if (uColourOp0.x != 1) {
        current = Stage(uColourOp0, uAlphaOp0, current, Texel0());
        if (uColourOp1.x != 1) {
            current = Stage(uColourOp1, uAlphaOp1, current, Texel1());
        }
    }
    if (!d3d_AlphaTest(current.a)) {
        discard;
    }
    fragColour = current;
}
)GLSL";

// Fixed-function draws bind the first two units; a user program gets all eight.
const int kUnits = 8;

// How a fixed-function stage reads its texture.
enum { kTexelWhite = 0, kTexelPerPixel = 1, kTexelPerVertex = 2 };

// Uniform groups, uploaded when their values change.
struct TransformValues {
    // Each group is cleared, filled and then compared as raw bytes with the copy last sent, so
    // members have to be plain values.
    int pretransformed;
    float world[16];
    // View times projection, in Direct3D's row order.
    float viewProj[16];
    // X, Y, width and height in pixels.
    float viewport[4];
    // MinZ and MaxZ. The vertex shader uses them to bring the depth of pre-transformed vertices
    // back to 0..1 before GL applies its own depth range.
    float depthRange[2];
    // Reciprocal width and height of the viewport, then 1 when clip control is in use; the last
    // element stays 0.
    float pixelFix[4];
};

// Everything the vertex shader's Light function needs. While lighting is off the whole group stays
// zero, so changes to lights or the material cause no upload.
struct LightValues {
    int lighting;
    int normalize;
    float globalAmbient[4];
    // Four colours of four floats: diffuse, ambient, specular, emissive. The shader reads numbers
    // 0, 1 and 3.
    float material[16];
    // For diffuse, ambient and emissive in turn: 0 takes the material, 1 the vertex's diffuse
    // colour, 2 its specular colour.
    int colourSource[3];
    // Number of slots filled in the arrays below, at most 8; the slots in use are packed from 0.
    int count;
    int type[8];
    float diffuse[32];
    float ambient[32];
    // Position in the first three floats of a slot, the light's range in the fourth.
    float position[32];
    float direction[32];
    // Constant, linear and quadratic factor; the fourth float of a slot stays 0.
    float attenuation[32];
};

// The operations and coordinate sets take part in the comparison but are not uploaded, since the
// fixed-function program holds them as constants.
struct StageValues {
    // Indexed by stage, then operation, first argument, second argument.
    int colourOp[2][3];
    int alphaOp[2][3];
    int texCoordSet[2];
    float textureFactor[4];
    int alphaFunc;
    // On the 0 to 255 scale, the same one d3d_AlphaTest brings alpha to.
    float alphaRef;
};

// The render states already translated to GL's terms. ApplyRaster compares the group as a whole
// and sends all of it when one member differs.
struct RasterValues {
    bool blend;
    GLenum source;
    GLenum dest;
    GLenum sourceAlpha;
    GLenum destAlpha;
    GLenum equation;
    GLenum equationAlpha;
    float blendColour[4];
    bool depthTest;
    GLenum depthFunc;
    bool depthWrite;
    bool cull;
    GLenum cullFace;
    GLenum polygonMode;
    bool colourMask[4];
    bool scissor;
    // Left zero while the scissor test is off, so moving an unused rectangle resends nothing.
    RECT scissorRect;
    bool multisample;
};

// Uniforms declared by the prelude. GL reports -1 for a uniform that a program does not use and
// ignores a value sent to -1, so callers need no check.
struct Locations {
    GLint pixelFix = -1;
    GLint alphaFunc = -1;
    GLint alphaRef = -1;
};

// Vertices and indices drawn from user memory go to a streaming buffer. With
// GL_ARB_buffer_storage it is a ring mapped once for good: the ring is split into segments,
// a fence is placed as the writer leaves a segment and waited for before it writes there
// again, so no draw still queued has its data overwritten. Without it each write maps the
// range past everything queued, and a full store is replaced by a fresh one.
const int kRingSegments = 4;

// Used once for vertices and once for indices. A zeroed ring with only target and persistent set
// is a proper starting state: the first write creates the buffer.
struct StreamRing {
    GLenum target = 0;
    GLuint buffer = 0;
    // In bytes; 0 until the buffer has a store.
    GLsizeiptr capacity = 0;
    // First byte not yet written; the next write starts here after rounding up to its alignment.
    GLsizeiptr position = 0;
    bool persistent = false;    // mapped for good (else mapped for each write)
    uint8_t* mapped = nullptr;  // the persistent mapping
    int segment = 0;            // the segment being written
    // One for each segment, null until the writer has left that segment.
    GLsync fences[kRingSegments] = {};
};

}  // namespace

// Owned by the device state: D3D9_CreatePipeline allocates it and D3D9_DestroyPipeline deletes it
// together with its GL objects.
struct D3D9_Pipeline {
    // Name of the fixed variant in use. It is a copy; fixedVariants owns the program.
    GLuint program = 0;
    // The one vertex array all draws share. It also holds the index buffer binding, so it must be
    // bound before an index buffer is.
    GLuint vertexArray = 0;
    StreamRing vertexRing;
    StreamRing indexRing;
    // One sampler object for each unit, because Direct3D ties filtering and addressing to the
    // stage and not to the texture.
    GLuint samplers[kUnits] = {};
    // One white texel, bound where a stage has no texture.
    GLuint white = 0;
    // The vertex attribute setup last made (VAO state, kept across everything else).
    bool attributesValid = false;
    // Buffer, format, stride and byte offset that the attribute pointers were made from; a change
    // in one of them makes Draw set the pointers again.
    GLuint attributeBuffer = 0;
    DWORD attributeFvf = 0;
    UINT attributeStride = 0;
    GLintptr attributeBase = 0;

    struct FixedLocations {
        GLint pretransformed, world, viewProj, viewport, depthRange;
        GLint lighting, normalize, globalAmbient, material, colourSource, lightCount, lightType, lightDiffuse,
            lightAmbient, lightPosition, lightDirection, lightAttenuation;
        GLint textureFactor;
    };
    // The fixed-function program is built for each set of stage operations in use, with
    // the operations as constants, so the shader compiler drops every branch they rule
    // out (a rasteriser in software runs all branches of a uniform switch otherwise).
    struct FixedVariant {
        // 0 when the build failed. The entry stays in the map so the build is not tried again at
        // each draw.
        GLuint program = 0;
        FixedLocations u;
        Locations standard;
    };
    // Colour and alpha operation and arguments of two stages, the alpha test function, the
    // two stages' texture coordinate sets, how each stage reads its texture (kTexel*) and
    // whether the vertices are pre-transformed.
    typedef std::array<int, 18> StageKey;
    // A std::map leaves its elements in place when others are added, which is what lets
    // lastVariant point into it.
    std::map<StageKey, FixedVariant> fixedVariants;
    // The variant the last draw used, found again without a search while the stages stay.
    StageKey lastStages = {};
    // Null or an element of fixedVariants whose program built; it belongs to the key in
    // lastStages.
    const FixedVariant* lastVariant = nullptr;
    FixedLocations u;  // of the fixed variant in use
    Locations fixedLocations;
    // Looked up at a program's first draw and kept by GL name until D3D9_ForgetProgram drops the
    // entry.
    std::map<GLuint, Locations> userLocations;

    // What GL holds now; valid false forces everything to be sent again.
    bool valid = false;
    // The program of the last draw, fixed or user. A different one clears valid, as uniform values
    // belong to a program.
    GLuint currentProgram = 0;
    GLuint boundTextures[kUnits] = {};
    // Raw Direct3D sampler states last translated for each unit. They have their own flags, apart
    // from valid, because sampler objects keep their parameters whatever is bound.
    DWORD samplerApplied[kUnits][D3DSAMP_MAX] = {};
    bool samplerValid[kUnits] = {};
    RasterValues raster;
    TransformValues transform;
    LightValues light;
    StageValues stage;
    // The prelude uniforms last sent to a user program. One set serves all user programs, since
    // switching programs clears valid and forces a resend.
    float userPixelFix[4];
    int userAlphaFunc;
    float userAlphaRef;
};

namespace {

// Deletes a ring's fences and buffer (deleting a mapped buffer unmaps it).
void ReleaseRing(StreamRing* r)
{
    // The fences refer to draws from the buffer about to go, so they mean nothing for its
    // successor.
    for (GLsync& fence : r->fences) {
        if (fence) {
            GLF.glDeleteSync(fence);
            fence = nullptr;
        }
    }
    if (r->buffer) {
        GLF.glDeleteBuffers(1, &r->buffer);
    }
    // Back to the empty state, in which the next write makes a new buffer. The target and the
    // persistent flag are kept.
    r->buffer = 0;
    r->capacity = 0;
    r->position = 0;
    r->mapped = nullptr;
    r->segment = 0;
}

}  // namespace

// To be called after GL state was changed outside the draw path. The next draw then sends program,
// textures, raster state and uniforms again. Sampler parameters and the attribute setup are
// tracked apart and stay as remembered. Without a pipeline there is nothing to do.
void D3D9_InvalidateGLState(D3D9_DeviceState* s)
{
    if (s->pipeline) {
        s->pipeline->valid = false;
    }
}

// Set before D3D9_CreatePipeline to make both streaming buffers map for each write even where
// persistent mapping is available; a later change does not reach an existing pipeline.
bool gD3D9NoBufferStorage = false;

// The text has no #version line, so whoever compiles it must put one first. Unless
// D3D_FIXED_ALPHA_FUNC is defined ahead of it, the alpha function is a uniform, which UserUniforms
// sends.
const char* D3D9_GetShaderPrelude()
{
    return kPrelude;
}

namespace {

// Returns the shader, or 0 after printing GL's log. The five parts are read as one source and
// their order matters: #version must come first, the defines must precede the prelude that tests
// D3D_FIXED_ALPHA_FUNC, and the constants must precede the body that reads them.
GLuint Compile(GLenum kind, const char* body, const char* defines = "", const char* constants = "")
{
    const char* parts[5] = {"#version 330 core\n", defines, kPrelude, constants, body};
    GLuint shader = GLF.glCreateShader(kind);
    GLF.glShaderSource(shader, 5, parts, nullptr);
    GLF.glCompileShader(shader);
    GLint ok = 0;
    GLF.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        GLF.glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        fprintf(stderr, "d3d9: shader compile failed: %s\n", log);
        GLF.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Builds the program for one stage key, 0 on failure. Slots 12, 15, 16 and 17 become defines seen
// by both shaders; the remaining slots become constants of the fragment shader. With literal
// values there, the preprocessor and the GLSL compiler can remove the unused paths.
GLuint Link(const D3D9_Pipeline::StageKey& stages)
{
    char defines[160];
    snprintf(defines, sizeof(defines),
             "#define D3D_FIXED_ALPHA_FUNC %d\n#define D3D_TEXEL0 %d\n#define D3D_TEXEL1 %d\n#define D3D_PRETRANSFORMED %d\n",
             stages[12], stages[15], stages[16], stages[17]);
    // snprintf cuts text that does not fit, so adding constants to the format means checking this
    // size as well.
    char constants[320];
    snprintf(constants, sizeof(constants),
             "const ivec3 uColourOp0 = ivec3(%d, %d, %d);\nconst ivec3 uAlphaOp0 = ivec3(%d, %d, %d);\n"
             "const ivec3 uColourOp1 = ivec3(%d, %d, %d);\nconst ivec3 uAlphaOp1 = ivec3(%d, %d, %d);\n"
             "const int uTexCoordSet0 = %d;\nconst int uTexCoordSet1 = %d;\n",
             stages[0], stages[1], stages[2], stages[3], stages[4], stages[5], stages[6], stages[7], stages[8],
             stages[9], stages[10], stages[11], stages[13], stages[14]);
    GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader, defines);
    GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader, defines, constants);
    if (!vertex || !fragment) {
        return 0;
    }
    GLuint program = GLF.glCreateProgram();
    GLF.glAttachShader(program, vertex);
    GLF.glAttachShader(program, fragment);
    GLF.glLinkProgram(program);
    // GL only marks an attached shader for deletion; both go away with the program, so from here
    // on the program is the one thing to delete.
    GLF.glDeleteShader(vertex);
    GLF.glDeleteShader(fragment);
    GLint ok = 0;
    GLF.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        GLF.glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        fprintf(stderr, "d3d9: program link failed: %s\n", log);
        GLF.glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Works for fixed variants and user programs alike; in a fixed variant the alpha function is a
// constant, so its location comes back as -1.
Locations StandardLocations(GLuint program)
{
    Locations l;
    l.pixelFix = GLF.glGetUniformLocation(program, "d3d_PixelFix");
    l.alphaFunc = GLF.glGetUniformLocation(program, "d3d_AlphaFunc");
    l.alphaRef = GLF.glGetUniformLocation(program, "d3d_AlphaRef");
    return l;
}

}  // namespace

void D3D9_ForgetProgram(D3D9_DeviceState* s, unsigned program)
{
    // A GL name can come back for a new program: its uniform locations are looked up anew.
    if (s->pipeline) {
        s->pipeline->userLocations.erase(program);
        // Otherwise a new program under the same name would match currentProgram, and Draw would
        // skip glUseProgram and the uniforms.
        s->pipeline->valid = false;
    }
}

namespace {

// The fixed-function program for the stage operations, built on first use; null when it
// does not build.
const D3D9_Pipeline::FixedVariant* FixedProgram(D3D9_Pipeline* p, const D3D9_Pipeline::StageKey& stages)
{
    // The usual case when successive draws share their stage states: one comparison of 18 integers
    // instead of a map search.
    if (p->lastVariant && stages == p->lastStages) {
        return p->lastVariant;
    }
    auto found = p->fixedVariants.find(stages);
    if (found != p->fixedVariants.end()) {
        // This key failed to build earlier; answer at once without compiling again.
        if (!found->second.program) {
            return nullptr;
        }
        p->lastStages = stages;
        p->lastVariant = &found->second;
        return p->lastVariant;
    }
    // The entry is made before the build, so a failure leaves a program of 0 behind for the check
    // above.
    D3D9_Pipeline::FixedVariant& v = p->fixedVariants[stages];
    v.program = Link(stages);
    if (!v.program) {
        return nullptr;
    }
    GLuint g = v.program;
// A uniform that the variant's branches do not use is dropped by the GLSL compiler and gets -1. In
// the pre-transformed variant that happens to uWorld, for example.
#define LOC(field, name) v.u.field = GLF.glGetUniformLocation(g, name)
    LOC(pretransformed, "uPretransformed");
    LOC(world, "uWorld");
    LOC(viewProj, "uViewProj");
    LOC(viewport, "uViewport");
    LOC(depthRange, "uDepthRange");
    LOC(lighting, "uLighting");
    LOC(normalize, "uNormalize");
    LOC(globalAmbient, "uGlobalAmbient");
    LOC(material, "uMaterial");
    LOC(colourSource, "uColourSource");
    LOC(lightCount, "uLightCount");
    LOC(lightType, "uLightType");
    LOC(lightDiffuse, "uLightDiffuse");
    LOC(lightAmbient, "uLightAmbient");
    LOC(lightPosition, "uLightPosition");
    LOC(lightDirection, "uLightDirection");
    LOC(lightAttenuation, "uLightAttenuation");
    LOC(textureFactor, "uTextureFactor");
#undef LOC
    v.standard = StandardLocations(g);
    // glUniform works on the current program, so the new one is made current for a moment and the
    // former put back; Draw's record of the current program therefore stays true. The sampler
    // numbers are kept by the program and need setting once.
    GLint current = 0;
    GLF.glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    GLF.glUseProgram(g);
    GLF.glUniform1i(GLF.glGetUniformLocation(g, "uTexture0"), 0);
    GLF.glUniform1i(GLF.glGetUniformLocation(g, "uTexture1"), 1);
    GLF.glUseProgram(static_cast<GLuint>(current));
    return &v;
}

// The alpha test's function; 8 (always passes) while the test is off.
int AlphaFuncOf(const D3D9_DeviceState* s)
{
    // d3d_AlphaTest rejects fragments for the functions 1 to 7 and returns true for other values,
    // which is how 8 comes to pass all of them.
    return s->renderStates[D3DRS_ALPHATESTENABLE] ? static_cast<int>(s->renderStates[D3DRS_ALPHAFUNC]) : 8;
}

// The stage operations the device's texture stage states ask for.
D3D9_Pipeline::StageKey StageOperations(const D3D9_DeviceState* s)
{
    // The array starts uninitialised, so each of its 18 slots has to be written here. A slot left
    // out would hold a random value and make equal states look like different variants.
    D3D9_Pipeline::StageKey key;
    for (int stage = 0; stage < 2; ++stage) {
        const DWORD* ts = s->stageStates[stage];
        const D3DTEXTURESTAGESTATETYPE states[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                    D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
        for (int i = 0; i < 6; ++i) {
            // Stage 0 takes slots 0 to 5 and stage 1 slots 6 to 11; the second colour argument of
            // stage 1 lands in 1 * 6 + 2 = 8, where Link expects it.
            key[stage * 6 + i] = static_cast<int>(ts[states[i]]);
        }
        // The high half of the state holds flags, not a set number, and is masked off. The shaders
        // know sets 0 and 1; an index other than 1 reads set 0.
        key[13 + stage] = (ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF) == 1 ? 1 : 0;
        // Vertices without the stage's coordinate set all read the same texel at (0, 0).
        DWORD sets = (s->fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        // The number of sets must exceed the index wanted. With one set in the format, a stage
        // asking for set 1 gives 1 > 1, false, and so reads its texel per vertex.
        key[15 + stage] = !s->textures[stage]                                     ? kTexelWhite
                          : sets > static_cast<DWORD>(key[13 + stage]) ? kTexelPerPixel
                                                                                  : kTexelPerVertex;
    }
    // Part of the key because the function is compiled in; turning the alpha test on or off can
    // therefore select another variant. The reference value stays a uniform.
    key[12] = AlphaFuncOf(s);
    key[17] = (s->fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? 1 : 0;
    return key;
}

}  // namespace

// Needs a current GL context. On failure the half-made pipeline stays attached to the device
// state, where D3D9_DestroyPipeline can free it: GL ignores the names that are still 0.
bool D3D9_CreatePipeline(D3D9_DeviceState* s)
{
    D3D9_Pipeline* p = new D3D9_Pipeline();
    s->pipeline = p;
    // The program of the device's initial stage states proves the shaders build.
    const D3D9_Pipeline::FixedVariant* initial = FixedProgram(p, StageOperations(s));
    if (!initial) {
        return false;
    }
    p->program = initial->program;
    p->u = initial->u;
    p->fixedLocations = initial->standard;

    GLF.glGenVertexArrays(1, &p->vertexArray);
    // Core profile GL draws nothing without a bound vertex array, and index buffer bindings are
    // recorded in it.
    GLF.glBindVertexArray(p->vertexArray);
    p->vertexRing.target = GL_ARRAY_BUFFER;
    p->indexRing.target = GL_ELEMENT_ARRAY_BUFFER;
    // The entry point is null where the driver does not offer buffer storage. Stream may still
    // clear the flag later for one ring if GL refuses the mapping.
    p->vertexRing.persistent = p->indexRing.persistent = GLF.glBufferStorage && !gD3D9NoBufferStorage;
    GLF.glGenSamplers(kUnits, p->samplers);

    // An unbound stage samples white.
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    GLF.glGenTextures(1, &p->white);
    // Unit 15 lies beyond the eight units used for drawing, so this upload leaves their bindings
    // alone.
    GLF.glActiveTexture(GL_TEXTURE15);
    GLF.glBindTexture(GL_TEXTURE_2D, p->white);
    GLF.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // With the default maximum level a mipmapped filter would find the texture incomplete, as it
    // has a single level, and it would not sample as white.
    GLF.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    GLF.glBindTexture(GL_TEXTURE_2D, 0);
    GLF.glActiveTexture(GL_TEXTURE0);
    return true;
}

// The GL context must be current. A device without a pipeline is accepted, and so is a pipeline
// whose creation stopped halfway.
void D3D9_DestroyPipeline(D3D9_DeviceState* s)
{
    D3D9_Pipeline* p = s->pipeline;
    if (!p) {
        return;
    }
    // The map owns all the fixed programs, so p->program is not deleted separately. User programs
    // are not deleted here.
    for (auto& entry : p->fixedVariants) {
        if (entry.second.program) {
            GLF.glDeleteProgram(entry.second.program);
        }
    }
    if (p->vertexArray) {
        GLF.glBindVertexArray(0);
        GLF.glDeleteVertexArrays(1, &p->vertexArray);
    }
    ReleaseRing(&p->vertexRing);
    ReleaseRing(&p->indexRing);
    GLF.glDeleteSamplers(kUnits, p->samplers);
    GLF.glDeleteTextures(1, &p->white);
    delete p;
    // With the pointer null, D3D9_InvalidateGLState and D3D9_ForgetProgram do nothing.
    s->pipeline = nullptr;
}

namespace {

// ---- Vertex formats ----

struct Attribute {
    // False after LayoutOf's memset; SetAttributes then supplies a constant for this slot.
    bool present;
    // Number of components, or GL_BGRA for a packed colour, which GL accepts in the place of a
    // count.
    GLint size;
    GLenum type;
    GLboolean normalized;
    // Bytes from the start of the vertex.
    UINT offset;
};

// A vertex format decoded from its FVF code: where each attribute lies and what the vertex
// carries.
struct Layout {
    Attribute attributes[D3D9_ATTRIB_NUM];
    // Bytes in one vertex, including texture coordinate sets that no attribute reads. Draw takes
    // it as the stride when the stream source gives 0.
    UINT size;
    bool pretransformed;
    bool hasDiffuse;
    bool hasSpecular;
};

// Walks the fields in the order an FVF vertex stores them, so the order of the blocks below is the
// memory layout and must not change. For a position, a normal and one set of two floats: 12 + 12 +
// 8 = 32 bytes, with the coordinates at offset 24.
Layout LayoutOf(DWORD fvf)
{
    Layout l;
    memset(&l, 0, sizeof(l));
    UINT offset = 0;
    // Records an attribute at the running offset and moves the offset on. The byte count is passed
    // separately, as it can be larger than what the attribute reads.
    auto add = [&](int location, GLint size, GLenum type, GLboolean normalized, UINT bytes) {
        l.attributes[location] = Attribute{true, size, type, normalized, offset};
        offset += bytes;
    };
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) {
        add(D3D9_ATTRIB_POSITION, 4, GL_FLOAT, GL_FALSE, 16);
        l.pretransformed = true;
    } else if (position == D3DFVF_XYZW) {
        add(D3D9_ATTRIB_POSITION, 4, GL_FLOAT, GL_FALSE, 16);
    } else if (position >= D3DFVF_XYZ && position <= D3DFVF_XYZB5) {
        add(D3D9_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 12);
        // The codes for positions with blend weights go up in steps of two from 6: code 6 gives (6
        // - 4) / 2 = 1 weight and code 14 gives 5.
        int betas = position == D3DFVF_XYZ ? 0 : static_cast<int>((position - 4) / 2);
        // The last weight's four bytes then hold packed indices and not a float. Four betas become
        // three weights of 12 bytes together, followed by 4 bytes of indices.
        bool packedLast = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0 && betas > 0;
        int weights = packedLast ? betas - 1 : betas;
        if (weights > 0) {
            // An attribute has at most four components, but the offset must pass all the weights:
            // five take 20 bytes although four are read.
            add(D3D9_ATTRIB_BLENDWEIGHT, weights > 4 ? 4 : weights, GL_FLOAT, GL_FALSE, static_cast<UINT>(weights) * 4);
        }
        if (packedLast) {
            add(D3D9_ATTRIB_BLENDINDICES, 4, GL_UNSIGNED_BYTE, GL_FALSE, 4);
        }
    }
    if (fvf & D3DFVF_NORMAL) {
        add(D3D9_ATTRIB_NORMAL, 3, GL_FLOAT, GL_FALSE, 12);
    }
    if (fvf & D3DFVF_PSIZE) {
        add(D3D9_ATTRIB_PSIZE, 1, GL_FLOAT, GL_FALSE, 4);
    }
    if (fvf & D3DFVF_DIFFUSE) {
        // A packed colour lies in memory as blue, green, red, alpha. GL_BGRA puts the channels in
        // order for the shader and requires normalised unsigned bytes.
        add(D3D9_ATTRIB_DIFFUSE, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        l.hasDiffuse = true;
    }
    if (fvf & D3DFVF_SPECULAR) {
        add(D3D9_ATTRIB_SPECULAR, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        l.hasSpecular = true;
    }
    DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD i = 0; i < sets && i < 8; ++i) {
        // Each set has a two-bit code from bit 16 up, and the codes are not in order of size: 0
        // means two floats, 1 three, 2 four and 3 one.
        static const GLint kSizes[4] = {2, 3, 4, 1};
        GLint size = kSizes[(fvf >> (16 + 2 * i)) & 3];
        // The shader reads two sets. Further ones are only stepped over, so that the vertex size
        // comes out right.
        if (i < 2) {
            add(D3D9_ATTRIB_TEXCOORD0 + static_cast<int>(i), size, GL_FLOAT, GL_FALSE, static_cast<UINT>(size) * 4);
        } else {
            offset += static_cast<UINT>(size) * 4;
        }
    }
    l.size = offset;
    return l;
}

// The caller must have bound the vertex buffer to GL_ARRAY_BUFFER, because glVertexAttribPointer
// captures that binding, and the shared vertex array must be bound. base is a byte offset added to
// all the attributes.
void SetAttributes(const Layout& l, UINT stride, GLintptr base)
{
    // In slot order, what the shader sees for an attribute the vertices lack. The entry for
    // location 4, the diffuse colour, is opaque white, so uncoloured vertices leave a texture
    // unchanged when multiplied; texture coordinates become (0, 0).
    static const float kDefaults[D3D9_ATTRIB_NUM][4] = {
        {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1},
        {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1},
    };
    for (GLuint i = 0; i < D3D9_ATTRIB_NUM; ++i) {
        const Attribute& a = l.attributes[i];
        if (a.present) {
            GLF.glEnableVertexAttribArray(i);
            GLF.glVertexAttribPointer(i, a.size, a.type, a.normalized, static_cast<GLsizei>(stride),
                                      reinterpret_cast<const void*>(base + a.offset));
        } else {
            GLF.glDisableVertexAttribArray(i);
            GLF.glVertexAttrib4f(i, kDefaults[i][0], kDefaults[i][1], kDefaults[i][2], kDefaults[i][3]);
        }
    }
}

// 4 MiB, which gives segments of 1 MiB.
const GLsizeiptr kRingBytes = 4 << 20;

// A ring of at least bytes per segment, mapped for good; false when GL refuses it.
bool CreateRing(StreamRing* r, GLsizeiptr bytes)
{
    // The former buffer goes first. GL keeps its memory until draws already queued from it are
    // done, so there is nothing to wait for.
    ReleaseRing(r);
    GLsizeiptr capacity = kRingBytes;
    // A write must fit in one segment. For 3 MiB the capacity goes from 4 to 8 to 16 MiB, whose
    // quarter of 4 MiB is the first large enough.
    while (capacity / kRingSegments < bytes) {
        capacity *= 2;
    }
    // Persistent lets the GPU read while the buffer stays mapped; coherent makes the writes
    // visible to it without an explicit flush.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    GLF.glGenBuffers(1, &r->buffer);
    GLF.glBindBuffer(r->target, r->buffer);
    GLF.glBufferStorage(r->target, capacity, nullptr, flags);
    r->mapped = static_cast<uint8_t*>(GLF.glMapBufferRange(r->target, 0, capacity, flags));
    if (!r->mapped) {
        // Immutable storage cannot be given a new size, so the buffer is dropped and the mapping
        // path in Stream starts with a new one.
        ReleaseRing(r);
        return false;
    }
    r->capacity = capacity;
    return true;
}

// The writer moves into segment to: what was drawn from the one it leaves is fenced, and
// the GPU's reads of the one it enters are waited for.
void EnterSegment(StreamRing* r, int to)
{
    // A fence still held from an earlier round is replaced by one placed after the commands issued
    // so far.
    GLsync& left = r->fences[r->segment];
    if (left) {
        GLF.glDeleteSync(left);
    }
    left = GLF.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    GLsync& entered = r->fences[to];
    if (entered) {
        GLenum status = GL_TIMEOUT_EXPIRED;
        // Each wait lasts up to a second and is repeated on timeout; a signalled fence or an error
        // ends the loop. The flush bit sends the fence to the GPU, without which the wait might
        // not end.
        while (status == GL_TIMEOUT_EXPIRED) {
            status = GLF.glClientWaitSync(entered, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        }
        GLF.glDeleteSync(entered);
        entered = nullptr;
    }
    r->segment = to;
}

// Appends bytes to the persistent ring at a multiple of align: the offset they start at,
// or -1 when the ring cannot be had.
GLintptr RingWrite(StreamRing* r, const void* data, GLsizeiptr bytes, GLsizeiptr align)
{
    // Covers the first write as well as one larger than a segment, for which the ring is made anew
    // with bigger segments.
    if (!r->mapped || bytes > r->capacity / kRingSegments) {
        if (!CreateRing(r, bytes)) {
            return -1;
        }
    }
    GLsizeiptr segmentBytes = r->capacity / kRingSegments;
    // Rounds up by division because align is often a vertex stride and not a power of two:
    // position 50 with stride 20 gives 69 / 20 = 3, so the write starts at 60.
    GLsizeiptr start = (r->position + align - 1) / align * align;
    // A write is not split over the end of the ring; the bytes left there go unused for this
    // round.
    if (start + bytes > r->capacity) {
        EnterSegment(r, 0);
        start = 0;
    }
    int last = static_cast<int>((start + bytes - 1) / segmentBytes);
    while (r->segment < last) {
        EnterSegment(r, r->segment + 1);
    }
    memcpy(r->mapped + start, data, static_cast<size_t>(bytes));
    r->position = start + bytes;
    return start;
}

// Appends bytes to a streaming buffer at a multiple of align; the offset they start at.
GLintptr Stream(StreamRing* r, const void* data, GLsizeiptr bytes, GLsizeiptr align)
{
    // A persistent write can fail only by returning -1, and then this same call goes on below with
    // the other method, so the data is still placed.
    if (r->persistent) {
        GLintptr start = RingWrite(r, data, bytes, align);
        if (start >= 0) {
            // The vertex ring is bound with the attribute setup when that changes; the
            // index ring goes into the vertex array's state for each indexed draw.
            if (r->target == GL_ELEMENT_ARRAY_BUFFER) {
                GLF.glBindBuffer(r->target, r->buffer);
            }
            return start;
        }
        r->persistent = false;  // GL refused the storage: map for each write from now on
    }
    GLenum target = r->target;
    if (!r->buffer) {
        GLF.glGenBuffers(1, &r->buffer);
    }
    GLsizeiptr& capacity = r->capacity;
    GLsizeiptr& position = r->position;
    // For indices this changes the bound vertex array's state, so Draw binds its vertex array
    // before streaming.
    GLF.glBindBuffer(target, r->buffer);
    GLsizeiptr start = (position + align - 1) / align * align;
    if (capacity == 0 || start + bytes > capacity) {
        // A fresh store: draws queued on the old one keep their data.
        if (bytes > capacity) {
            // Small writes get a 4 MiB store to share; one above 1 MiB gets twice its size, so 3
            // MiB makes a store of 6 MiB. A store that is merely full is replaced at the same
            // capacity.
            capacity = bytes > (1 << 20) ? bytes * 2 : (4 << 20);
        }
        GLF.glBufferData(target, capacity, nullptr, GL_STREAM_DRAW);
        start = 0;
    }
    // Written past everything queued so far, so no draw in flight is waited for.
    void* mapped = GLF.glMapBufferRange(target, start, bytes,
                                        GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    // If the mapping is refused the data goes through glBufferSubData, at the same offset.
    if (mapped) {
        memcpy(mapped, data, static_cast<size_t>(bytes));
        // GL does not draw from a buffer that is mapped in the ordinary way, so the mapping ends
        // before returning.
        GLF.glUnmapBuffer(target);
    } else {
        GLF.glBufferSubData(target, start, bytes, data);
    }
    position = start + bytes;
    return start;
}

// Gives the GL mode and the number of vertices, or indices, that the primitives take: two
// triangles need 6 as a list and 4 as a strip or fan. An unknown type returns false and leaves
// both outputs untouched.
bool PrimitiveShape(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode, UINT* vertices)
{
    switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; *vertices = primitives; return true;
    case D3DPT_LINELIST: *mode = GL_LINES; *vertices = primitives * 2; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = primitives + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = primitives * 3; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = primitives + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = primitives + 2; return true;
    }
    return false;
}

// ---- States ----

GLenum BlendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// The two "both" factors set source and destination together.
void BlendPair(DWORD source, DWORD dest, GLenum* s, GLenum* d)
{
    // The dest argument is ignored in the two special cases.
    if (source == D3DBLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (source == D3DBLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
    } else {
        *s = BlendFactor(source);
        *d = BlendFactor(dest);
    }
}

// Addition is both the plain D3DBLENDOP_ADD and the answer to an unknown value.
GLenum BlendEquation(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// D3DCMP_ALWAYS has no case and falls through to GL_ALWAYS, as do unknown values.
GLenum CompareFunc(DWORD cmp)
{
    switch (cmp) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    }
    return GL_ALWAYS;
}

// Unpacks alpha, red, green and blue from the high byte down into floats in the order red, green,
// blue, alpha: 0x80FF0000 gives 1, 0, 0 and about 0.502.
void ColourOf(DWORD c, float* out)
{
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// Translates the render states into one RasterValues and sends the lot when it differs from the
// last or when GL's state is in doubt. The target must be chosen before, since depth testing and
// the alpha mask depend on it.
void ApplyRaster(D3D9_DeviceState* s, D3D9_Pipeline* p)
{
    const DWORD* rs = s->renderStates;
    RasterValues r;
    // The comparison below covers the padding between members too; uninitialised padding could
    // make equal states differ.
    memset(&r, 0, sizeof(r));
    r.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    BlendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &r.source, &r.dest);
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        BlendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &r.sourceAlpha, &r.destAlpha);
        r.equationAlpha = BlendEquation(rs[D3DRS_BLENDOPALPHA]);
    } else {
        // Without separate alpha blending, alpha follows the colour's factors and operation.
        r.sourceAlpha = r.source;
        r.destAlpha = r.dest;
        r.equationAlpha = BlendEquation(rs[D3DRS_BLENDOP]);
    }
    r.equation = BlendEquation(rs[D3DRS_BLENDOP]);
    ColourOf(rs[D3DRS_BLENDFACTOR], r.blendColour);
    // Without a depth buffer the test is turned off, and in GL that stops depth writes as well,
    // whatever the mask says.
    r.depthTest = rs[D3DRS_ZENABLE] != 0 && s->targetHasDepth;
    r.depthFunc = CompareFunc(rs[D3DRS_ZFUNC]);
    r.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0;
    r.cull = rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW;
    // Rows run top-down, so a triangle clockwise on screen has GL's counter-clockwise winding.
    r.cullFace = rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK;
    r.polygonMode = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                    : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                            : GL_FILL;
    DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    r.colourMask[0] = (mask & D3DCOLORWRITEENABLE_RED) != 0;
    r.colourMask[1] = (mask & D3DCOLORWRITEENABLE_GREEN) != 0;
    r.colourMask[2] = (mask & D3DCOLORWRITEENABLE_BLUE) != 0;
    // A target without alpha keeps alpha at one.
    r.colourMask[3] = (mask & D3DCOLORWRITEENABLE_ALPHA) != 0 && !D3D9_HasNoAlpha(s->targetFormat);
    r.scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
    r.scissorRect = r.scissor ? s->scissor : RECT{0, 0, 0, 0};
    r.multisample = rs[D3DRS_MULTISAMPLEANTIALIAS] != 0;
    // Equal values prove something only while valid holds; after an invalidation GL may have been
    // set otherwise.
    if (p->valid && memcmp(&r, &p->raster, sizeof(r)) == 0) {
        return;
    }
    r.blend ? GLF.glEnable(GL_BLEND) : GLF.glDisable(GL_BLEND);
    GLF.glBlendFuncSeparate(r.source, r.dest, r.sourceAlpha, r.destAlpha);
    GLF.glBlendEquationSeparate(r.equation, r.equationAlpha);
    GLF.glBlendColor(r.blendColour[0], r.blendColour[1], r.blendColour[2], r.blendColour[3]);
    r.depthTest ? GLF.glEnable(GL_DEPTH_TEST) : GLF.glDisable(GL_DEPTH_TEST);
    GLF.glDepthFunc(r.depthFunc);
    GLF.glDepthMask(r.depthWrite ? GL_TRUE : GL_FALSE);
    r.cull ? GLF.glEnable(GL_CULL_FACE) : GLF.glDisable(GL_CULL_FACE);
    GLF.glFrontFace(GL_CCW);
    GLF.glCullFace(r.cullFace);
    GLF.glPolygonMode(GL_FRONT_AND_BACK, r.polygonMode);
    GLF.glColorMask(r.colourMask[0], r.colourMask[1], r.colourMask[2], r.colourMask[3]);
    if (r.scissor) {
        GLF.glEnable(GL_SCISSOR_TEST);
        // Direct3D gives edges, GL wants a corner and a size. The top edge serves directly as GL's
        // y because rows run top-down in the target.
        GLF.glScissor(r.scissorRect.left, r.scissorRect.top, r.scissorRect.right - r.scissorRect.left,
                      r.scissorRect.bottom - r.scissorRect.top);
    } else {
        GLF.glDisable(GL_SCISSOR_TEST);
    }
    r.multisample ? GLF.glEnable(GL_MULTISAMPLE) : GLF.glDisable(GL_MULTISAMPLE);
    p->raster = r;
}

// Joins Direct3D's two settings into GL's one: linear with a point mip filter gives
// GL_LINEAR_MIPMAP_NEAREST. Anisotropic counts as linear, and with no mip filter only the base
// level is read.
GLint MinFilter(DWORD min, DWORD mip)
{
    bool linear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
    if (mip == D3DTEXF_POINT) {
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    }
    if (mip == D3DTEXF_LINEAR || mip == D3DTEXF_ANISOTROPIC) {
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    return linear ? GL_LINEAR : GL_NEAREST;
}

// Wrapping has no case of its own; it shares GL_REPEAT with unknown values.
GLint AddressMode(DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

// Brings a unit's sampler object in line with the device's sampler states, comparing the raw
// Direct3D values so that unchanged ones are not even translated.
void ApplySampler(D3D9_DeviceState* s, D3D9_Pipeline* p, int unit)
{
    const DWORD* ss = s->samplerStates[unit];
    if (p->samplerValid[unit] && memcmp(ss, p->samplerApplied[unit], sizeof(p->samplerApplied[unit])) == 0) {
        return;
    }
    GLuint sampler = p->samplers[unit];
    DWORD mag = ss[D3DSAMP_MAGFILTER];
    GLF.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]));
    GLF.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            mag == D3DTEXF_LINEAR || mag == D3DTEXF_ANISOTROPIC ? GL_LINEAR : GL_NEAREST);
    GLF.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
    GLF.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
    float border[4];
    ColourOf(ss[D3DSAMP_BORDERCOLOR], border);
    GLF.glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    float bias = 0.0f;
    // The state holds the bits of a float inside a DWORD; a plain cast would convert the integer's
    // value instead of reading those bits.
    memcpy(&bias, &ss[D3DSAMP_MIPMAPLODBIAS], sizeof(bias));
    GLF.glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, bias);
    // Direct3D's maximum level is the most detailed one allowed, which is GL's minimum level of
    // detail: 2 keeps levels 0 and 1 from being used.
    GLF.glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(ss[D3DSAMP_MAXMIPLEVEL]));
    memcpy(p->samplerApplied[unit], ss, sizeof(p->samplerApplied[unit]));
    p->samplerValid[unit] = true;
}

// Binds a texture and a sampler object to each of the first units. Unit numbers match the stages,
// and the values given to uTexture0 and uTexture1 rely on that.
void BindTextures(D3D9_DeviceState* s, D3D9_Pipeline* p, int units)
{
    bool switched = false;
    for (int unit = 0; unit < units; ++unit) {
        IDirect3DBaseTexture9* texture = s->textures[unit];
        // Asked for at each draw, before the comparison, because the name it returns decides
        // whether the unit has to be bound again.
        GLuint name = texture ? D3D9_PrepareTexture(texture->GetTextureData()) : p->white;
        if (!p->valid || p->boundTextures[unit] != name) {
            GLF.glActiveTexture(GL_TEXTURE0 + unit);
            GLF.glBindTexture(GL_TEXTURE_2D, name);
            // A bound sampler object takes the place of the texture's own filter and wrap
            // parameters.
            GLF.glBindSampler(static_cast<GLuint>(unit), p->samplers[unit]);
            p->boundTextures[unit] = name;
            switched = true;
        }
        ApplySampler(s, p, unit);
    }
    // Unit 0 is left active, as D3D9_CreatePipeline leaves it.
    if (switched) {
        GLF.glActiveTexture(GL_TEXTURE0);
    }
}

// A transform that was not set reads as the identity, without adding an entry to the map. The
// result refers to the map's element or to a shared static, so it must not be modified.
const D3DMATRIX& Transform(D3D9_DeviceState* s, DWORD which)
{
    static D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    auto found = s->transforms.find(which);
    return found != s->transforms.end() ? found->second : identity;
}

// Writes a times b in row order. With Direct3D's row vectors that applies a first and b second.
// out must not overlap either input.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, float* out)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r * 4 + c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
        }
    }
}

void CopyColour(const D3DCOLORVALUE& c, float* out)
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Values for the prelude's uniforms, shared by the fixed and the user path so that both place
// pixels and test alpha alike. The viewport's width and height are divisors here.
void StandardValues(D3D9_DeviceState* s, float* pixelFix, int* alphaFunc, float* alphaRef)
{
    pixelFix[0] = 1.0f / static_cast<float>(s->viewport.Width);
    pixelFix[1] = 1.0f / static_cast<float>(s->viewport.Height);
    pixelFix[2] = s->clipControl ? 1.0f : 0.0f;
    pixelFix[3] = 0.0f;
    *alphaFunc = AlphaFuncOf(s);
    *alphaRef = static_cast<float>(s->renderStates[D3DRS_ALPHAREF] & 0xFF);
}

// Builds the three uniform groups from the device state and uploads those that differ from the
// last ones sent. Draw must have made p->program current, as the locations in p->u belong to it.
void FixedUniforms(D3D9_DeviceState* s, D3D9_Pipeline* p, const Layout& layout)
{
    const DWORD* rs = s->renderStates;
    TransformValues t;
    memset(&t, 0, sizeof(t));
    t.pretransformed = layout.pretransformed ? 1 : 0;
    memcpy(t.world, &Transform(s, D3DTS_WORLD), sizeof(t.world));
    Multiply(Transform(s, D3DTS_VIEW), Transform(s, D3DTS_PROJECTION), t.viewProj);
    t.viewport[0] = static_cast<float>(s->viewport.X);
    t.viewport[1] = static_cast<float>(s->viewport.Y);
    t.viewport[2] = static_cast<float>(s->viewport.Width);
    t.viewport[3] = static_cast<float>(s->viewport.Height);
    t.depthRange[0] = s->viewport.MinZ;
    t.depthRange[1] = s->viewport.MaxZ;
    // One call yields values for two groups: the pixel correction goes with the transforms, the
    // alpha pair with the stage values further down.
    int alphaFunc = 8;
    float alphaRef = 0.0f;
    StandardValues(s, t.pixelFix, &alphaFunc, &alphaRef);
    if (!p->valid || memcmp(&t, &p->transform, sizeof(t)) != 0) {
        GLF.glUniform1i(p->u.pretransformed, t.pretransformed);
        // GL reads the row-ordered floats as columns, which amounts to a transpose. That turns
        // Direct3D's vector times matrix into the matrix times vector the shader writes, with no
        // transpose flag.
        GLF.glUniformMatrix4fv(p->u.world, 1, GL_FALSE, t.world);
        GLF.glUniformMatrix4fv(p->u.viewProj, 1, GL_FALSE, t.viewProj);
        GLF.glUniform4fv(p->u.viewport, 1, t.viewport);
        GLF.glUniform2f(p->u.depthRange, t.depthRange[0], t.depthRange[1]);
        GLF.glUniform4fv(p->fixedLocations.pixelFix, 1, t.pixelFix);
        p->transform = t;
    }

    LightValues l;
    memset(&l, 0, sizeof(l));
    // Pre-transformed vertices arrive with their final colours, so they are not lit whatever the
    // render state says.
    l.lighting = rs[D3DRS_LIGHTING] && !layout.pretransformed ? 1 : 0;
    if (l.lighting) {
        l.normalize = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
        ColourOf(rs[D3DRS_AMBIENT], l.globalAmbient);
        CopyColour(s->material.Diffuse, l.material);
        CopyColour(s->material.Ambient, l.material + 4);
        CopyColour(s->material.Specular, l.material + 8);
        CopyColour(s->material.Emissive, l.material + 12);
        const DWORD sources[3] = {rs[D3DRS_DIFFUSEMATERIALSOURCE], rs[D3DRS_AMBIENTMATERIALSOURCE],
                                  rs[D3DRS_EMISSIVEMATERIALSOURCE]};
        for (int i = 0; i < 3; ++i) {
            // A vertex colour counts only when the vertices carry it.
            bool fromDiffuse = rs[D3DRS_COLORVERTEX] && sources[i] == D3DMCS_COLOR1 && layout.hasDiffuse;
            bool fromSpecular = rs[D3DRS_COLORVERTEX] && sources[i] == D3DMCS_COLOR2 && layout.hasSpecular;
            // Anything that does not qualify as a vertex colour falls back to 0, the material.
            l.colourSource[i] = fromDiffuse ? 1 : fromSpecular ? 2 : 0;
        }
        for (const auto& entry : s->lightEnabled) {
            auto found = s->lights.find(entry.first);
            // Skips lights that are disabled, lights enabled but without an entry in s->lights,
            // and those past the eighth, which the shader's arrays could not hold.
            if (!entry.second || found == s->lights.end() || l.count == 8) {
                continue;
            }
            const D3DLIGHT9& light = found->second;
            // Slots are packed: if only lights 0 and 5 are enabled they take slots 0 and 1, and
            // the shader loops up to count.
            int i = l.count++;
            // The shader sets type 3 apart and treats other values as lights with a position.
            l.type[i] = static_cast<int>(light.Type);
            CopyColour(light.Diffuse, l.diffuse + i * 4);
            CopyColour(light.Ambient, l.ambient + i * 4);
            l.position[i * 4 + 0] = light.Position.x;
            l.position[i * 4 + 1] = light.Position.y;
            l.position[i * 4 + 2] = light.Position.z;
            // Beyond this distance the shader leaves the light out altogether.
            l.position[i * 4 + 3] = light.Range;
            l.direction[i * 4 + 0] = light.Direction.x;
            l.direction[i * 4 + 1] = light.Direction.y;
            l.direction[i * 4 + 2] = light.Direction.z;
            l.attenuation[i * 4 + 0] = light.Attenuation0;
            l.attenuation[i * 4 + 1] = light.Attenuation1;
            l.attenuation[i * 4 + 2] = light.Attenuation2;
        }
    }
    if (!p->valid || memcmp(&l, &p->light, sizeof(l)) != 0) {
        GLF.glUniform1i(p->u.lighting, l.lighting);
        GLF.glUniform1i(p->u.normalize, l.normalize);
        GLF.glUniform4fv(p->u.globalAmbient, 1, l.globalAmbient);
        GLF.glUniform4fv(p->u.material, 4, l.material);
        GLF.glUniform3iv(p->u.colourSource, 1, l.colourSource);
        GLF.glUniform1i(p->u.lightCount, l.count);
        // All eight slots are sent whatever the count is; the unused ones are zero from the
        // memset.
        GLF.glUniform1iv(p->u.lightType, 8, l.type);
        GLF.glUniform4fv(p->u.lightDiffuse, 8, l.diffuse);
        GLF.glUniform4fv(p->u.lightAmbient, 8, l.ambient);
        GLF.glUniform4fv(p->u.lightPosition, 8, l.position);
        GLF.glUniform4fv(p->u.lightDirection, 8, l.direction);
        GLF.glUniform4fv(p->u.lightAttenuation, 8, l.attenuation);
        p->light = l;
    }

    // Cleared and compared like the other two groups; only the texture factor and the alpha pair
    // are then sent.
    StageValues v;
    memset(&v, 0, sizeof(v));
    for (int stage = 0; stage < 2; ++stage) {
        const DWORD* ts = s->stageStates[stage];
        v.colourOp[stage][0] = static_cast<int>(ts[D3DTSS_COLOROP]);
        v.colourOp[stage][1] = static_cast<int>(ts[D3DTSS_COLORARG1]);
        v.colourOp[stage][2] = static_cast<int>(ts[D3DTSS_COLORARG2]);
        v.alphaOp[stage][0] = static_cast<int>(ts[D3DTSS_ALPHAOP]);
        v.alphaOp[stage][1] = static_cast<int>(ts[D3DTSS_ALPHAARG1]);
        v.alphaOp[stage][2] = static_cast<int>(ts[D3DTSS_ALPHAARG2]);
        v.texCoordSet[stage] = (ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF) == 1 ? 1 : 0;
    }
    ColourOf(rs[D3DRS_TEXTUREFACTOR], v.textureFactor);
    v.alphaFunc = alphaFunc;
    v.alphaRef = alphaRef;
    if (!p->valid || memcmp(&v, &p->stage, sizeof(v)) != 0) {
        GLF.glUniform4fv(p->u.textureFactor, 1, v.textureFactor);
        // The location is -1 in the fixed variants, where the function is compiled in, and GL
        // ignores the call.
        GLF.glUniform1i(p->fixedLocations.alphaFunc, v.alphaFunc);
        GLF.glUniform1f(p->fixedLocations.alphaRef, v.alphaRef);
        p->stage = v;
    }
}

// Sends a user program the three uniforms of the prelude and touches no others. The program must
// be current.
void UserUniforms(D3D9_DeviceState* s, D3D9_Pipeline* p, GLuint program)
{
    auto found = p->userLocations.find(program);
    if (found == p->userLocations.end()) {
        found = p->userLocations.emplace(program, StandardLocations(program)).first;
    }
    float pixelFix[4];
    int alphaFunc = 8;
    float alphaRef = 0.0f;
    StandardValues(s, pixelFix, &alphaFunc, &alphaRef);
    const Locations& l = found->second;
    // Draw clears valid when the program changes, so these remembered values can be trusted to
    // belong to the current program.
    if (!p->valid || memcmp(pixelFix, p->userPixelFix, sizeof(pixelFix)) != 0 || alphaFunc != p->userAlphaFunc ||
        alphaRef != p->userAlphaRef) {
        GLF.glUniform4fv(l.pixelFix, 1, pixelFix);
        GLF.glUniform1i(l.alphaFunc, alphaFunc);
        GLF.glUniform1f(l.alphaRef, alphaRef);
        memcpy(p->userPixelFix, pixelFix, sizeof(pixelFix));
        p->userAlphaFunc = alphaFunc;
        p->userAlphaRef = alphaRef;
    }
}

// What the four public draw methods pass to Draw. They zero it first, so members they leave out
// mean stream source, index buffer and no offset.
struct DrawCall {
    D3DPRIMITIVETYPE type;
    UINT primitives;
    // User memory, or the stream source when vertices is null.
    const void* vertices;
    // Bytes to copy from user memory; unused with a stream source.
    UINT vertexBytes;
    // Bytes from one vertex to the next. 0 is allowed with a stream source and means the size of
    // the vertex format; for user memory it must not be 0, as Draw divides by it.
    UINT stride;
    // Used by draws without indices from a stream source. For user memory Draw works out the first
    // vertex itself.
    UINT startVertex;
    bool indexed;
    const void* indices;  // user memory, or the index buffer when null
    D3DFORMAT indexFormat;
    // In indices, not bytes, and used with the index buffer only.
    UINT startIndex;
    INT baseVertex;
};

// The caller holds the context lock. The order matters: targets come before the raster state that
// depends on them, the program and vertex array before buffers and uniforms, and valid is set once
// everything has been sent. Nothing reaches GL before the argument and scene checks have passed.
HRESULT Draw(D3D9_DeviceState* s, const DrawCall& call)
{
    GLenum mode = 0;
    UINT count = 0;
    if (!PrimitiveShape(call.type, call.primitives, &mode, &count)) {
        return D3DERR_INVALIDCALL;
    }
    if (!s->inScene) {
        return D3DERR_INVALIDCALL;
    }
    // A lost device or an empty draw counts as success with nothing drawn. The checks above come
    // first, so a bad type or a call outside a scene fails even with no primitives.
    if (s->lost || call.primitives == 0) {
        return D3D_OK;
    }
    if (!s->context->MakeCurrent()) {
        return D3DERR_INVALIDCALL;
    }
    s->context->Flush();
    if (!D3D9_BindTargets(s)) {
        return D3DERR_INVALIDCALL;
    }
    D3D9_Pipeline* p = s->pipeline;
    Layout layout = LayoutOf(s->fvf);
    if (!s->userProgram) {
        const D3D9_Pipeline::FixedVariant* fixed = FixedProgram(p, StageOperations(s));
        if (!fixed) {
            return D3DERR_INVALIDCALL;
        }
        if (fixed->program != p->program) {
            // Another program: every uniform of the fixed path is sent to it again.
            p->program = fixed->program;
            p->u = fixed->u;
            p->fixedLocations = fixed->standard;
            p->valid = false;
        }
    }
    GLuint program = s->userProgram ? s->userProgram : p->program;
    // Also taken after an invalidation with the same program, when neither the program nor the
    // vertex array can be assumed to be bound.
    if (!p->valid || p->currentProgram != program) {
        GLF.glUseProgram(program);
        GLF.glBindVertexArray(p->vertexArray);
        p->currentProgram = program;
        // Makes the textures, raster state and uniforms below go out again; uniforms sent to the
        // former program do not carry over.
        p->valid = false;
    }

    // Vertices from user memory start at a whole vertex of the stream buffer, so the
    // attribute setup stays the same from draw to draw and only the first vertex moves.
    UINT stride = call.stride;
    GLintptr base = 0;
    GLuint buffer = 0;
    GLint first = static_cast<GLint>(call.startVertex);
    GLint baseVertex = call.baseVertex;
    if (call.vertices) {
        // Aligned to the stride, so the division below is exact: offset 60 with stride 20 is
        // vertex 3.
        GLintptr start = Stream(&p->vertexRing, call.vertices, call.vertexBytes, stride);
        buffer = p->vertexRing.buffer;
        first = static_cast<GLint>(start / stride);
        // Indices in user memory count from its first vertex; GL adds this number to each, so they
        // need no rewriting.
        baseVertex = first;
    } else {
        buffer = D3D9_PrepareBuffer(s->stream->GetBufferData(), GL_ARRAY_BUFFER);
        // The stream offset goes into the attribute pointers, as it need not be a multiple of the
        // stride.
        base = static_cast<GLintptr>(s->streamOffset);
        if (stride == 0) {
            stride = layout.size;
        }
    }
    if (!p->attributesValid || p->attributeBuffer != buffer || p->attributeFvf != s->fvf ||
        p->attributeStride != stride || p->attributeBase != base) {
        GLF.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        SetAttributes(layout, stride, base);
        p->attributesValid = true;
        p->attributeBuffer = buffer;
        p->attributeFvf = s->fvf;
        p->attributeStride = stride;
        p->attributeBase = base;
    }

    GLintptr indexBase = 0;
    // Formats other than D3DFMT_INDEX32 are read as 16-bit indices.
    GLenum indexType = call.indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    UINT indexSize = call.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    if (call.indexed) {
        if (call.indices) {
            // Returns a byte offset, which is what glDrawElementsBaseVertex takes. count is the
            // number of indices here.
            indexBase = Stream(&p->indexRing, call.indices, static_cast<GLsizeiptr>(count) * indexSize, indexSize);
        } else {
            // The draw reads whichever index buffer the vertex array has bound, and no other line
            // on this path binds one, so the call is needed though its result is not used.
            D3D9_PrepareBuffer(s->indices->GetBufferData(), GL_ELEMENT_ARRAY_BUFFER);
            indexBase = static_cast<GLintptr>(call.startIndex) * indexSize;
        }
    }

    // The fixed-function shaders sample two textures; for a user program all eight units are kept
    // ready.
    BindTextures(s, p, s->userProgram ? kUnits : 2);
    ApplyRaster(s, p);
    if (s->userProgram) {
        UserUniforms(s, p, program);
    } else {
        FixedUniforms(s, p, layout);
    }
    // Set this late because each step above tests it: set any earlier, it would let the remaining
    // steps skip states GL does not hold.
    p->valid = true;

    if (call.indexed) {
        GLF.glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count), indexType,
                                     reinterpret_cast<const void*>(indexBase), baseVertex);
    } else {
        GLF.glDrawArrays(mode, first, static_cast<GLsizei>(count));
    }
    ++s->drawCalls;
    return D3D_OK;
}

}  // namespace

// Only stream 0 exists here. Clearing another stream succeeds without effect, and giving one a
// buffer is an error. The device holds a reference to the buffer until it is replaced.
HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    DEVICE_LOCK;
    if (stream != 0) {
        return buffer ? D3DERR_INVALIDCALL : D3D_OK;
    }
    // The new reference is taken before the old one is dropped, so setting the buffer that is
    // already set cannot release it to nothing.
    if (buffer) {
        buffer->AddRef();
    }
    if (mState->stream) {
        mState->stream->Release();
    }
    mState->stream = buffer;
    mState->streamOffset = offset;
    mState->streamStride = stride;
    return D3D_OK;
}

// Holds a reference in the same way, and in the same order, as SetStreamSource; null removes the
// index buffer.
HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    DEVICE_LOCK;
    if (buffer) {
        buffer->AddRef();
    }
    if (mState->indices) {
        mState->indices->Release();
    }
    mState->indices = buffer;
    return D3D_OK;
}

// Draws from the stream source. call.vertices stays null, which is how Draw tells this from user
// memory.
HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    DEVICE_LOCK;
    if (!mState->stream) {
        return D3DERR_INVALIDCALL;
    }
    DrawCall call = {};
    call.type = type;
    call.primitives = primitiveCount;
    call.stride = mState->streamStride;
    call.startVertex = startVertex;
    return Draw(mState, call);
}

// The two unnamed parameters describe the range of vertices used; Draw has no need of it, because
// the vertices already lie in a buffer.
HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                               UINT primitiveCount)
{
    DEVICE_LOCK;
    if (!mState->stream || !mState->indices) {
        return D3DERR_INVALIDCALL;
    }
    DrawCall call = {};
    call.type = type;
    call.primitives = primitiveCount;
    call.stride = mState->streamStride;
    call.indexed = true;
    // The width of the indices is a property of the buffer, so it is read from there and not
    // passed by the caller.
    call.indexFormat = mState->indices->GetBufferData()->format;
    call.startIndex = startIndex;
    call.baseVertex = baseVertex;
    return Draw(mState, call);
}

// Draws from user memory, copied to the vertex ring inside Draw, so the caller may reuse the
// memory on return. Arguments refused at the top leave the stream source in place.
HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    // The lock must be recursive: SetStreamSource takes it again below while this method still
    // holds it.
    DEVICE_LOCK;
    GLenum mode = 0;
    UINT count = 0;
    if (!vertices || stride == 0 || !PrimitiveShape(type, primitiveCount, &mode, &count)) {
        return D3DERR_INVALIDCALL;
    }
    DrawCall call = {};
    call.type = type;
    call.primitives = primitiveCount;
    call.vertices = vertices;
    // The size comes from the shape, not from the caller: two listed triangles at stride 20 are 6
    // * 20 = 120 bytes.
    call.vertexBytes = count * stride;
    call.stride = stride;
    HRESULT hr = Draw(mState, call);
    // As Direct3D does, drawing from user memory leaves no stream source behind.
    SetStreamSource(0, nullptr, 0, 0);
    return hr;
}

// As DrawPrimitiveUP, with the indices copied to the index ring too. Both index formats are
// checked here, since Draw would read an unknown one as 16-bit.
HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                 UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                                 const void* vertices, UINT stride)
{
    DEVICE_LOCK;
    GLenum mode = 0;
    UINT count = 0;
    if (!vertices || !indices || stride == 0 || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) ||
        !PrimitiveShape(type, primitiveCount, &mode, &count)) {
        return D3DERR_INVALIDCALL;
    }
    DrawCall call = {};
    call.type = type;
    call.primitives = primitiveCount;
    call.vertices = vertices;
    // Indices count from the start of the memory, not from minIndex, so the copy includes the
    // vertices before it: minIndex 4 with 6 vertices of 20 bytes copies 200.
    call.vertexBytes = (minIndex + vertexCount) * stride;
    call.stride = stride;
    call.indexed = true;
    call.indices = indices;
    call.indexFormat = indexFormat;
    HRESULT hr = Draw(mState, call);
    // The stream source and the index buffer are removed even when Draw fails; hr was saved first,
    // so the caller still sees the failure.
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    return hr;
}
