// Whole frames of the renderer on the device stand-in (offscreen video, real GL) at 1280 x
// 720 with the glare post filter and the static-model effect: an empty frame, and a frame of
// 1,000 small screen quads in the scene list. Each runs interleaved with the same work in
// raw GL in the same context (ratio = renderer frame / raw frame, both finished): the bare
// frame clears a framebuffer of the same size and blits it to the window; the quad frame
// also draws the same 1,000 quads, one draw each. The "same passes" peers also draw the
// glare's passes as the renderer does (screen copy, highlight and four low-pass passes with
// the effect file's own stages, full-screen add): the renderer's cost over the GL work it
// issues.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLNumFunction.h"
#include "win/WinUser.h"

#include <GL/glcorearb.h>
#include <SDL.h>

#include "BenchRatio.h"
#include "BenchScreen.h"

namespace {

// The field order is a contract with two readers: the D3DFVF_XYZRHW | D3DFVF_DIFFUSE format in
// DrawQuad and the attribute pointers in RawGL::Init. Four floats and a 32-bit colour make 20
// bytes.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Corners go in strip order: top left, top right, bottom left, bottom right. Quads lie back to
// back in a vector, so the raw peer can upload them as one buffer in which quad i starts at vertex
// 4 * i.
struct Quad {
    Vertex v[4];
};

// Callback given to the renderer's draw list; user is a pointer to one element of Screen::quads,
// and its vertices are read only when the callback runs.
void DrawQuad(void* user)
{
    Quad* q = static_cast<Quad*>(user);
    // Opaque untextured quads set up as the game's screen rectangles are: blending off
    // (the post pass leaves it on) and no texture.
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    GLDX_SetTexture(0, nullptr);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // A strip of 2 triangles takes 4 vertices, the whole of q->v.
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q->v, sizeof(Vertex));
}

// The raw GL peer: its own framebuffer, program and buffers in the device's context.
struct RawGL {
// Each GL function is listed once with its pointer type. The list is expanded twice, as members
// here and as loads in Init, so a new function needs one new entry. Inside the struct, a call such
// as glClear finds the member first.
#define RAWGL_FUNCTIONS(X)                                                             \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                     \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                     \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                   \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                   \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                             \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                     \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                     \
    X(PFNGLVIEWPORTPROC, glViewport)                                                   \
    X(PFNGLDISABLEPROC, glDisable)                                                     \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                 \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                 \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                               \
    X(PFNGLCLEARPROC, glClear)                                                         \
    X(PFNGLFINISHPROC, glFinish)                                                       \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                           \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                         \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                         \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                           \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                               \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                     \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                     \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                               \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                               \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                             \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                     \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                               \
    X(PFNGLENABLEPROC, glEnable)                                                       \
    X(PFNGLBLENDFUNCPROC, glBlendFunc)                                                 \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                             \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                             \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                               \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                         \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                           \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                               \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                 \
    X(PFNGLUNIFORM4FPROC, glUniform4f)
#define RAWGL_MEMBER(type, name) type name = nullptr;
    RAWGL_FUNCTIONS(RAWGL_MEMBER)
#undef RAWGL_MEMBER

    GLuint framebuffer = 0, colour = 0, depth = 0, program = 0, vao = 0, vbo = 0;
    // The glare's passes: the screen copy, two 128 x 128 buffers, their programs.
    GLuint copyTexture = 0, copyFramebuffer = 0, glareTexture[2] = {}, glareFramebuffer[2] = {};
    GLuint highlightProgram = 0, lowpassProgram = 0, addProgram = 0, screenVao = 0;
    // Becomes true only at the end of a complete Init. It stays false when the screen has no
    // renderer and Init is never called, and Frames tests it before it draws.
    bool ok = false;

    // Compile status is not read, because a stage that did not compile makes the link fail. Any
    // such failure comes back as program 0, which the callers test.
    GLuint Program(const char* vs, const char* fs)
    {
        GLuint v = glCreateShader(GL_VERTEX_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glCompileShader(v);
        GLuint f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(f);
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glLinkProgram(p);
        GLint linked = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &linked);
        return linked ? p : 0;
    }

    // The null data pointer only reserves storage; the contents are undefined until a pass or a
    // blit writes them. With the level limit at 0 and a filter without mipmaps, the single level
    // makes the texture complete. The new texture is left bound.
    GLuint Texture(GLsizei width, GLsizei height)
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        return t;
    }

    // Colour only: the passes that draw here run with the depth test off. The new framebuffer
    // stays bound, so InitGlare binds 0 again when it is done.
    GLuint TextureFramebuffer(GLuint texture)
    {
        GLuint f = 0;
        glGenFramebuffers(1, &f);
        glBindFramebuffer(GL_FRAMEBUFFER, f);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        return f;
    }

    // A fragment stage of the glare's effect file as a program of its own, behind a vertex
    // stage that covers the target with the texture rectangle "rect".
    GLuint GlareProgram(const std::string& effect, const char* stage)
    {
        // No vertex buffer is needed: vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1),
        // (1,1), stretched to clip space from -1 to 1. In rect, xy is the texture origin and zw
        // the size, not the far corner.
        static const char* const kScreen =
            "#version 330 core\n"
            "uniform vec4 rect;\n"
            "out vec2 vUV;\n"
            "out vec4 vColour;\n"
            "void main() {\n"
            "  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
            "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
            "  vUV = rect.xy + corner * rect.zw;\n"
            "  vColour = vec4(1.0);\n"
            "}\n";
        const std::string begin = std::string("glsl fragment ") + stage + "\n";
        const size_t from = effect.find(begin);
        // The body ends at a line holding just "end". A missing heading passes npos on to the
        // second result, so one test covers both cases.
        const size_t to = from == std::string::npos ? from : effect.find("\nend\n", from);
        if (to == std::string::npos) {
            return 0;
        }
        // The #version line has to come first, and the two uniforms are declared here ahead of the
        // stage's body. The length keeps the newline before "end" and leaves out the heading.
        const std::string source =
            "#version 330 core\nuniform sampler2D PostFilterTexture;\nuniform float HighlightParam;\n" +
            effect.substr(from + begin.size(), to + 1 - from - begin.size());
        return Program(kScreen, source.c_str());
    }

    // The glare as the renderer draws it, with the effect file's own highlight and low-pass
    // stages: the highlight from the screen copy, four low-pass passes, the full-screen add.
    bool InitGlare()
    {
        // A file that cannot be opened gives an empty string; then no stage is found, GlareProgram
        // returns 0 and the setup fails below.
        std::ifstream file(BenchScreen::DataPath("shader/static_model.cfx"));
        const std::string effect((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Written in the effect file's layout, heading and "end" included, so that GlareProgram
        // can cut it out in the same way.
        const std::string add =
            "glsl fragment AddPS\n"
            "in vec2 vUV;\n"
            "in vec4 vColour;\n"
            "out vec4 fragColour;\n"
            "void main() { fragColour = texture(PostFilterTexture, vUV) * vColour; }\n"
            "end\n";
        highlightProgram = GlareProgram(effect, "HighlightPS");
        lowpassProgram = GlareProgram(effect, "LowpassPS");
        addProgram = GlareProgram(add, "AddPS");
        if (!highlightProgram || !lowpassProgram || !addProgram) {
            return false;
        }
        // glUniform sets values in the program in use, so each program is bound before its own
        // values. They stay with the program, so Glare need not set them again. PostFilterTexture
        // keeps its initial 0, which is the texture unit Glare makes active.
        glUseProgram(highlightProgram);
        // Only the part of the copy that the blit fills is sampled: 1280 / 2048 = 0.625 across and
        // 720 / 2048 = 0.3515625 up.
        glUniform4f(glGetUniformLocation(highlightProgram, "rect"), 0.0f, 0.0f, kWidth / 2048.0f, kHeight / 2048.0f);
        glUniform1f(glGetUniformLocation(highlightProgram, "HighlightParam"), 3.0f);
        glUseProgram(lowpassProgram);
        // The origin 0.00390625 is 1/256, half a texel of a 128-texel buffer. At the far edge the
        // coordinates go past 1, where clamping to the edge repeats the last texel.
        glUniform4f(glGetUniformLocation(lowpassProgram, "rect"), 0.00390625f, 0.00390625f, 1.00390625f, 1.00390625f);
        glUseProgram(addProgram);
        glUniform4f(glGetUniformLocation(addProgram, "rect"), 0.0f, 0.0f, 1.0f, 1.0f);
        glUseProgram(0);
        copyTexture = Texture(2048, 2048);
        copyFramebuffer = TextureFramebuffer(copyTexture);
        // Two buffers, because a pass must not read the texture it is drawing into.
        for (int i = 0; i < 2; ++i) {
            glareTexture[i] = Texture(128, 128);
            glareFramebuffer[i] = TextureFramebuffer(glareTexture[i]);
        }
        // Has no attributes, but a core profile context draws nothing without a vertex array
        // bound.
        glGenVertexArrays(1, &screenVao);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }

    // The one size serves as width and height, so targets are square. The caller must have bound
    // screenVao, made texture unit 0 active and turned blending off.
    void DrawScreen(GLuint target, GLsizei size, GLuint programId, GLuint source)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, size, size);
        glUseProgram(programId);
        glBindTexture(GL_TEXTURE_2D, source);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Works on the frame already drawn in framebuffer and adds the blurred highlights back to it,
    // so it must run after the quads and before the blit to the window.
    void Glare()
    {
        // Source and target rectangles are equal, so this is a pixel for pixel copy into the
        // corner of the 2048 x 2048 texture. The copy is needed because framebuffer is backed by
        // renderbuffers, which a shader cannot sample.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFramebuffer);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(screenVao);
        DrawScreen(glareFramebuffer[0], 128, highlightProgram, copyTexture);
        // The buffers swap roles: pass 0 reads texture 0 and writes 1, pass 1 reads 1 and writes
        // 0, and so on. After an even number of passes the result is in texture 0, which the add
        // below reads; an odd number would leave it in texture 1.
        for (int pass = 0; pass < 4; ++pass) {
            DrawScreen(glareFramebuffer[(pass + 1) & 1], 128, lowpassProgram, glareTexture[pass & 1]);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_BLEND);
        // Source and target are summed with full weight, and the 8-bit target clamps each channel
        // at its maximum.
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(addProgram);
        glBindTexture(GL_TEXTURE_2D, glareTexture[0]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindVertexArray(0);
        glUseProgram(0);
    }

    // Needs the device's GL context to be current, since both the function lookup and the object
    // creation depend on it. Screen calls it once, after its base has set up the renderer.
    bool Init()
    {
// #name turns the entry into the string to look up, so the member name must be the exact GL
// function name.
#define RAWGL_LOAD(type, name) name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));
        RAWGL_FUNCTIONS(RAWGL_LOAD)
#undef RAWGL_LOAD
        if (!glGenFramebuffers || !glDrawArrays) {
            return false;
        }
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        // Pre-transformed vertices: pixel x, y to clip space; the colour as it is.
        const char* vs =
            "#version 330 core\n"
            "layout(location = 0) in vec4 p;\n"
            "layout(location = 1) in vec4 c;\n"
            "out vec4 colour;\n"
            "void main() {\n"
            "  gl_Position = vec4(p.x / 640.0 - 1.0, 1.0 - p.y / 360.0, p.z, 1.0);\n"
            "  colour = c;\n"
            "}\n";
        const char* fs =
            "#version 330 core\n"
            "in vec4 colour;\n"
            "out vec4 result;\n"
            "void main() { result = colour; }\n";
        // The vertex stage divides by 640 and 360, half of kWidth and kHeight, and must change
        // with them. Pixel x = 0 maps to -1 and 1280 to 1; pixel y = 0 maps to 1 and 720 to -1.
        program = Program(vs, fs);
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        // With a buffer bound, the last argument is an offset into it, here 0. The vertex array
        // remembers vbo, so Frame may give the buffer new storage without setting the pointers
        // again.
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        // A D3DCOLOR is 0xAARRGGBB, which lies in memory as blue, green, red, alpha. GL_BGRA as
        // the component count puts the channels back in order for the shader, and is allowed only
        // with normalized values.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, colour)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The glare is set up only once the quad program has linked, and the peer counts as ready
        // only when both succeed.
        ok = program != 0 && InitGlare();
        return ok;
    }

    // Clear, the quads (one draw each), the glare's passes when asked and the blit to the
    // window, finished.
    void Frame(const std::vector<Quad>& quads, size_t count, bool glare = false)
    {
        // All state the frame relies on is set again here, because the renderer's frames run in
        // between in the same context and leave their own.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        // Scissor and write masks also limit glClear, so they are reset before it.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // A count of 0 leaves the bare frame: clear, optional glare and blit.
        if (count) {
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            glUseProgram(program);
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            // Specifying the whole buffer anew lets the driver hand out fresh storage instead of
            // waiting for draws that still use the old one.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Quad)), quads.data(), GL_STREAM_DRAW);
            for (size_t i = 0; i < count; ++i) {
                // One call per quad matches the one DrawPrimitiveUP per quad on the renderer's
                // side; a single batched draw would compare different work. Quad 3 starts at
                // vertex 12.
                glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(i * 4), 4);
            }
            glBindVertexArray(0);
            glUseProgram(0);
        }
        if (glare) {
            Glare();
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Waits until the GL work is complete, so the measured time covers the drawing and not
        // just the issuing of commands.
        glFinish();
    }

    static constexpr GLsizei kWidth = 1280;
    static constexpr GLsizei kHeight = 720;
};

// The engine's screen with the static-model effect, the quads and the raw GL peer.
struct Screen : BenchScreen {
    // The base constructor runs first and leaves renderer null when there is no device. Then quads
    // stays empty and raw.ok false, and Frames skips the benchmark.
    Screen() : BenchScreen("BenchRenderer")
    {
        if (!renderer) {
            return;
        }
        // The effect is registered before the renderer is told to load it.
        RegisterShader("static_model.cfx");
        renderer->loadStaticModelShader();
        raw.Init();
        // Sized once and not resized later: the draw list receives pointers to the elements, which
        // a reallocation would leave dangling.
        quads.resize(1000);
        for (size_t i = 0; i < quads.size(); ++i) {
            // The remainders keep each 40-pixel quad on the 1280 x 720 screen: x is at most 1239
            // and y at most 679. Quad 100 lands at x = 3700 % 1240 = 1220 and y = 5300 % 680 =
            // 540.
            float x = static_cast<float>((i * 37) % 1240);
            float y = static_cast<float>((i * 53) % 680);
            // The multiplication scatters the index over the low 24 bits, and the top byte FF
            // makes the colour opaque. Index 1 gives 0xFF3779B1.
            D3DCOLOR c = 0xFF000000u | static_cast<D3DCOLOR>(i * 2654435761u & 0xFFFFFF);
            quads[i] = Quad{{{x, y, 0, 1, c}, {x + 40, y, 0, 1, c}, {x, y + 40, 0, 1, c}, {x + 40, y + 40, 0, 1, c}}};
        }
    }

    // One frame in the application's order.
    void Frame(size_t count)
    {
        renderer->update();
        for (size_t i = 0; i < count; ++i) {
            // The second argument cycles through 0 to 6, so neighbouring quads are not added with
            // the same value.
            renderer->addDrawList(0, static_cast<int>(i % 7), -1, 0x01, DrawQuad, &quads[i]);
        }
        Draw();
    }

    std::vector<Quad> quads;
    RawGL raw;
};

Screen& TheScreen()
{
    // Built when the first benchmark asks for it and then shared, so device, shaders and raw peer
    // are set up once for the whole program.
    static Screen screen;
    return screen;
}

// Renderer frames against the raw frame: a bare one, or one drawing the glare's passes too.
void Frames(benchmark::State& state, size_t count, bool samePasses = false)
{
    Screen& screen = TheScreen();
    // Has to come before any drawing: without a renderer there is nothing to call, and without
    // raw.ok the peer's functions or programs may be null.
    if (!screen.renderer || !screen.raw.ok) {
        state.SkipWithError("no device");
        return;
    }
    if (!screen.renderer->getStaticModelShader()) {
        state.SkipWithError("static_model.cfx not loaded: the glare would run without its effect");
        return;
    }
    // Steady state: the programs the frame needs are built by the first frames.
    for (int i = 0; i < 3; ++i) {
        // Both sides are warmed up with the same count and passes that the timed part uses.
        screen.Frame(count);
        screen.raw.Frame(screen.quads, count, samePasses);
    }
    bench::Interleaved(
        state,
        [&] {
            // Without the glFinish, unfinished work of this frame would run on into the peer's
            // turn and be charged to it. Raw frames end with their own.
            screen.Frame(count);
            screen.raw.glFinish();
        },
        [&] { screen.raw.Frame(screen.quads, count, samePasses); });
    // The library divides this iteration count by the run's measured time.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RendererEmptyFrameVsRawGL(benchmark::State& state)
{
    Frames(state, 0);
}
// Manual time is used because both sides run within the benchmark's loop, and the library's own
// clock would count the peer's frame as well.
BENCHMARK(BM_RendererEmptyFrameVsRawGL)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RendererFrameWith1000QuadsVsRawGL(benchmark::State& state)
{
    Frames(state, 1000);
}
// With 1,000 quads on both sides, the fixed cost of a frame weighs less and the cost per draw
// shows.
BENCHMARK(BM_RendererFrameWith1000QuadsVsRawGL)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same frames against raw GL drawing the same passes: the screen copy, the highlight, four
// low-pass passes and the full-screen add.
void BM_RendererEmptyFrameVsSamePassesRawGL(benchmark::State& state)
{
    Frames(state, 0, true);
}
// The peer now also draws the glare, so the ratio against the bare peer above can be split into
// the passes themselves and the renderer's overhead.
BENCHMARK(BM_RendererEmptyFrameVsSamePassesRawGL)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RendererFrameWith1000QuadsVsSamePassesRawGL(benchmark::State& state)
{
    Frames(state, 1000, true);
}
BENCHMARK(BM_RendererFrameWith1000QuadsVsSamePassesRawGL)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
