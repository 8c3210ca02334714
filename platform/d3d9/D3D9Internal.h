// Shared inside the device stand-in: the GL context holder, resource data and device state.
#pragma once

#include <SDL.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "D3D9.h"
#include "D3D9GL.h"

#define GLF gD3D9GL

// The GL context and the window it draws to. The device and every resource it made hold a
// reference, so the context outlives whatever holds GL objects. GL objects whose owner dies
// on another thread are deleted on the context's thread at its next draw or present.
struct D3D9_Context {
    std::atomic<int> references{1};
    SDL_Window* sdl = nullptr;
    SDL_GLContext context = nullptr;
    HWND window = nullptr;
    std::thread::id owner;        // the thread the context is current on
    std::recursive_mutex lock;    // serialises device calls, as a multithreaded device does
    std::vector<GLuint> deadTextures;
    std::vector<GLuint> deadBuffers;
    std::vector<GLuint> deadRenderbuffers;

    void AddRef() { references.fetch_add(1); }
    void Release();
    // True when the context is current on the calling thread.
    bool IsCurrent() const;
    // Makes the context current on its own thread; false on any other thread.
    bool MakeCurrent();
    // Deletes now when the context is current here, else at the next Flush.
    void DeleteTexture(GLuint name);
    void DeleteBuffer(GLuint name);
    void DeleteRenderbuffer(GLuint name);
    // Deletes the waiting objects (context current).
    void Flush();
};

// A surface as one attachment of a framebuffer.
struct D3D9_Attachment {
    GLuint texture = 0;       // a texture level, or
    GLint level = 0;
    GLuint renderbuffer = 0;  // a renderbuffer
    UINT width = 0;
    UINT height = 0;
    int samples = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool depth = false;
    bool stencil = false;
};

// Pixel formats (more in D3D9.h).
bool D3D9_IsTextureFormat(D3DFORMAT format);
bool D3D9_IsRenderTargetFormat(D3DFORMAT format);
bool D3D9_IsDepthFormat(D3DFORMAT format);
// Formats without alpha: sampled with alpha 1, drawn into without touching alpha.
bool D3D9_HasNoAlpha(D3DFORMAT format);
// GL renderbuffer format of a depth format.
GLenum D3D9_DepthFormat(D3DFORMAT format);

struct D3D9_TextureData {
    D3D9_Context* context = nullptr;
    UINT width = 0;
    UINT height = 0;
    UINT levels = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    std::vector<std::vector<uint8_t>> pixels;  // per level; none for render targets
    uint32_t lockedLevels = 0;
    bool dirty = true;
    GLuint texture = 0;
    std::mutex mutex;  // pixels, lock state and the dirty flag

    bool IsRenderTarget() const { return (usage & D3DUSAGE_RENDERTARGET) != 0; }
    UINT LevelWidth(UINT level) const { return (width >> level) ? (width >> level) : 1; }
    UINT LevelHeight(UINT level) const { return (height >> level) ? (height >> level) : 1; }
};

// The texture's GL name, made or refreshed from its pixels (device thread, context current).
GLuint D3D9_PrepareTexture(D3D9_TextureData* data);

struct D3D9_BufferData {
    D3D9_Context* context = nullptr;
    UINT size = 0;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD fvf = 0;                      // vertex buffers
    D3DFORMAT format = D3DFMT_UNKNOWN;  // index buffers
    std::vector<uint8_t> bytes;
    bool locked = false;
    bool dirty = true;
    GLuint buffer = 0;
    std::mutex mutex;
};

// The buffer's GL name, made or refreshed from its bytes (device thread, context current).
GLuint D3D9_PrepareBuffer(D3D9_BufferData* data, GLenum target);

struct D3D9_Pipeline;

enum D3D9_Depth { D3D9_DEPTH_AUTO = 0, D3D9_DEPTH_SURFACE = 1, D3D9_DEPTH_NONE = 2 };

struct D3D9_DeviceState {
    D3D9_Context* context;
    IDirect3D9* d3d;
    HWND window;
    SDL_Window* sdl;
    D3DPRESENT_PARAMETERS parameters;
    D3DDEVTYPE type;
    DWORD behaviour;
    GLuint framebuffer;
    GLuint colour;
    GLuint depth;
    GLuint resolveFramebuffer;
    GLuint resolveColour;
    int samples;
    DWORD renderStates[D3DRS_MAX];
    DWORD stageStates[8][D3DTSS_MAX];
    DWORD samplerStates[16][D3DSAMP_MAX];
    std::map<DWORD, D3DMATRIX> transforms;
    D3DMATERIAL9 material;
    std::map<DWORD, D3DLIGHT9> lights;
    std::map<DWORD, BOOL> lightEnabled;
    IDirect3DBaseTexture9* textures[16];
    DWORD fvf;
    D3DVIEWPORT9 viewport;
    RECT scissor;
    bool inScene;
    bool lost;
    int lostAnswers;
    int resetFailures;
    uint32_t renderStateCalls;
    uint32_t presents;
    uint32_t drawCalls;
    bool clipControl;
    // Render target 0 (null: the back buffer) and the depth-stencil surface; both held.
    IDirect3DSurface9* renderTarget;
    D3D9_Depth depthKind;
    IDirect3DSurface9* depthSurface;
    bool targetsDirty;       // the framebuffer binding must be rebuilt before drawing
    bool targetsBound;       // the last rebuild gave a complete framebuffer
    GLuint targetFramebuffer;
    GLuint scratchFramebuffers[2];
    UINT targetWidth;        // size and format of render target 0
    UINT targetHeight;
    D3DFORMAT targetFormat;
    bool targetHasDepth;
    IDirect3DVertexBuffer9* stream;
    UINT streamOffset;
    UINT streamStride;
    IDirect3DIndexBuffer9* indices;
    unsigned userProgram;
    D3D9_Pipeline* pipeline;
};

// Binds the framebuffer of the current render target and depth surface (device thread).
// False when that combination cannot be drawn into.
bool D3D9_BindTargets(D3D9_DeviceState* s);
void D3D9_ForgetProgram(D3D9_DeviceState* s, unsigned program);
// The colour attachment of the current render target.
bool D3D9_CurrentColour(D3D9_DeviceState* s, D3D9_Attachment* out);
// Forgets the GL state the draw path remembers (after clears, blits and presents).
void D3D9_InvalidateGLState(D3D9_DeviceState* s);
// Builds and frees the draw pipeline (context current).
bool D3D9_CreatePipeline(D3D9_DeviceState* s);
void D3D9_DestroyPipeline(D3D9_DeviceState* s);

// The device's own back buffer and depth buffer as surfaces.
IDirect3DSurface9* D3D9_NewBackBufferSurface(IDirect3DDevice9* device, D3D9_DeviceState* state, bool depth);
bool D3D9_IsBackBufferSurface(IDirect3DSurface9* surface, bool* depth);

// True makes the streaming of user-memory draws map each write as contexts without
// GL_ARB_buffer_storage do (tests set it to run that path on any context).
extern bool gD3D9NoBufferStorage;
