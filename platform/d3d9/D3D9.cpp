/*
 * Runs the Direct3D 9 interfaces on an OpenGL 3.3 core context made through SDL. CreateDevice
 * makes the context current, loads the GL functions, builds an off-screen back buffer and the
 * pipeline, then sets the default states; this order matters, since each step uses the one before.
 * State calls such as SetRenderState record values in the shared D3D9_DeviceState, and Present
 * resolves, scales and flips the back buffer onto the window. GL work belongs to the thread that
 * created the device, so objects released elsewhere are queued in D3D9_Context and deleted by
 * Flush. After a loss, TestCooperativeLevel and Reset bring the device back.
 */
#include "D3D9.h"

#include <cstring>
#include <string>

#include "D3D9Internal.h"

// One table serves the whole process rather than one device: every D3D9GL_Load call overwrites it.
D3D9GL_Functions gD3D9GL;

// Needs a current GL context, because function addresses are looked up for that context;
// CreateDevice makes it current first. The result is false if a function from the required list is
// missing. The optional ones looked up afterwards may stay null without failing the load.
bool D3D9GL_Load()
{
    bool ok = true;
// The lookup is a statement of its own, before the test, so the remaining entries are still filled
// in after a first miss.
#define D3D9GL_LOAD(type, name)                                                       \
    gD3D9GL.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));              \
    ok = ok && gD3D9GL.name != nullptr;
    D3D9GL_FUNCTIONS(D3D9GL_LOAD)
#undef D3D9GL_LOAD
    gD3D9GL.glClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
    // Cleared first because the table outlives a context: a pointer left from an earlier device
    // would otherwise survive into one whose context lacks the extension.
    gD3D9GL.glBufferStorage = nullptr;
    gD3D9GL.glFenceSync = reinterpret_cast<PFNGLFENCESYNCPROC>(SDL_GL_GetProcAddress("glFenceSync"));
    gD3D9GL.glClientWaitSync = reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(SDL_GL_GetProcAddress("glClientWaitSync"));
    gD3D9GL.glDeleteSync = reinterpret_cast<PFNGLDELETESYNCPROC>(SDL_GL_GetProcAddress("glDeleteSync"));
    // Buffer storage is offered only together with all three fence calls, so code that finds
    // glBufferStorage non-null can rely on the fences too. The extension is asked for by name
    // because an address lookup may answer non-null for a function the context does not support.
    if (SDL_GL_ExtensionSupported("GL_ARB_buffer_storage") && gD3D9GL.glFenceSync && gD3D9GL.glClientWaitSync &&
        gD3D9GL.glDeleteSync) {
        gD3D9GL.glBufferStorage = reinterpret_cast<PFNGLBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glBufferStorage"));
    }
    return ok;
}

namespace {

// Zero means CreateDevice runs normally; any other value is returned by it instead of a device.
HRESULT s_createFailure = 0;
// A desktop size standing in for the display's (0 x 0: the display's own).
int s_desktopWidth = 0;
int s_desktopHeight = 0;
// Sample counts of the last created device's context (GL 3.3 guarantees 4).
int s_maxSamples = 4;
// Caps asked for before the first device report this 8192; CreateDevice then replaces it with the
// context's own limit.
int s_maxTextureSize = 8192;
// Empty until a device has been created, and GetAdapterIdentifier uses substitutes while they are.
std::string s_renderer;
std::string s_version;

// Bounds the stage states. Textures are bounded by kSamplers instead, so SetTexture accepts slots
// 8 to 15, which have no stage states.
const int kTextureStages = 8;
const int kSamplers = 16;

}  // namespace

// Holds the context's lock to the end of the calling method. The mutex has to be recursive, since
// locked methods call others that lock again: Present, for example, calls Flush while holding it.
#define DEVICE_LOCK std::lock_guard<std::recursive_mutex> guard(mState->context->lock)

// ---------------------------------------------------------------------------------------
// The context holder.

void D3D9_Context::Release()
{
    // fetch_sub answers the count before the subtraction, so 1 means this call gave up the last
    // reference.
    if (references.fetch_sub(1) != 1) {
        return;
    }
    // Deleting the context frees every GL object still in it.
    if (SDL_GL_GetCurrentContext() == context) {
        // The context is detached from this thread before it is deleted, so it is not destroyed
        // while still current here.
        SDL_GL_MakeCurrent(sdl, nullptr);
    }
    SDL_GL_DeleteContext(context);
    // Balances the Win_RetainWindow in CreateDevice. It comes after the context is deleted because
    // the context was made for this window.
    Win_ReleaseWindow(window);
    delete this;
}

// Both tests are needed: the owner may have another context current. Unlike MakeCurrent, this
// changes nothing, so the Delete methods can use it to choose between deleting and queueing.
bool D3D9_Context::IsCurrent() const
{
    return std::this_thread::get_id() == owner && SDL_GL_GetCurrentContext() == context;
}

// Answers false on a thread other than the owner, without touching GL; such callers have to leave
// their GL work out or queue it. On the owner it switches contexts only when another one is
// current.
bool D3D9_Context::MakeCurrent()
{
    if (std::this_thread::get_id() != owner) {
        return false;
    }
    if (SDL_GL_GetCurrentContext() != context) {
        SDL_GL_MakeCurrent(sdl, context);
    }
    return true;
}

// Deletes at once when the context is current here, otherwise queues the name for the next Flush.
// That lets a texture's last reference be dropped on a loader thread. Name 0 means no object and
// is ignored.
void D3D9_Context::DeleteTexture(GLuint name)
{
    if (!name) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (IsCurrent()) {
        GLF.glDeleteTextures(1, &name);
    } else {
        deadTextures.push_back(name);
    }
}

// Follows the same rule with a queue of its own, because GL numbers each kind of object
// separately: name 5 may be a texture and a buffer at the same time.
void D3D9_Context::DeleteBuffer(GLuint name)
{
    if (!name) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (IsCurrent()) {
        GLF.glDeleteBuffers(1, &name);
    } else {
        deadBuffers.push_back(name);
    }
}

void D3D9_Context::DeleteRenderbuffer(GLuint name)
{
    if (!name) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (IsCurrent()) {
        GLF.glDeleteRenderbuffers(1, &name);
    } else {
        deadRenderbuffers.push_back(name);
    }
}

// The context must already be current on the calling thread, which is not tested here. Each queue
// is emptied after its delete call, since GL may hand the same name out again and a second delete
// would then destroy a new object.
void D3D9_Context::Flush()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!deadTextures.empty()) {
        GLF.glDeleteTextures(static_cast<GLsizei>(deadTextures.size()), deadTextures.data());
        deadTextures.clear();
    }
    if (!deadBuffers.empty()) {
        GLF.glDeleteBuffers(static_cast<GLsizei>(deadBuffers.size()), deadBuffers.data());
        deadBuffers.clear();
    }
    if (!deadRenderbuffers.empty()) {
        GLF.glDeleteRenderbuffers(static_cast<GLsizei>(deadRenderbuffers.size()), deadRenderbuffers.data());
        deadRenderbuffers.clear();
    }
}

namespace {

// GetTransform answers this for a transform that has not been set.
D3DMATRIX Identity()
{
    D3DMATRIX m;
    memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Direct3D 9 passes float render states as their raw bits in a DWORD: 1.0f becomes 0x3F800000, not
// 1. Copying the bytes keeps the bit pattern without breaking the aliasing rules.
DWORD FloatBits(float f)
{
    DWORD d;
    memcpy(&d, &f, sizeof(d));
    return d;
}

// Among these formats only D24S8 gets stencil bits, which BuildBackBuffer relies on when it picks
// the attachment point. Formats not listed fall back to 16-bit depth.
GLenum DepthFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D24S8: return GL_DEPTH24_STENCIL8;
    case D3DFMT_D24X8: return GL_DEPTH_COMPONENT24;
    case D3DFMT_D32: return GL_DEPTH_COMPONENT32F;
    default: return GL_DEPTH_COMPONENT16;
    }
}

// Each name is tested and then zeroed, so this works on a half-built back buffer and can be
// repeated. BuildBackBuffer uses it both to start afresh and to clean up after a failure.
void DeleteBackBuffer(D3D9_DeviceState* s)
{
    if (s->framebuffer) {
        GLF.glDeleteFramebuffers(1, &s->framebuffer);
    }
    if (s->resolveFramebuffer) {
        GLF.glDeleteFramebuffers(1, &s->resolveFramebuffer);
    }
    GLuint buffers[3] = {s->colour, s->depth, s->resolveColour};
    for (GLuint b : buffers) {
        if (b) {
            GLF.glDeleteRenderbuffers(1, &b);
        }
    }
    s->framebuffer = s->resolveFramebuffer = s->colour = s->depth = s->resolveColour = 0;
}

// Builds the off-screen target from the present parameters. With multisampling it adds a second,
// single-sampled framebuffer, because samples have to be resolved before they can be read back or
// scaled. On failure every name is deleted and zeroed and the answer is false; Reset then rebuilds
// with the previous parameters.
bool BuildBackBuffer(D3D9_DeviceState* s)
{
    DeleteBackBuffer(s);
    D3DPRESENT_PARAMETERS& pp = s->parameters;
    // The enum value is the sample count itself, so 4 gives four samples. Values below two become
    // 0, which means plain storage and no resolve framebuffer throughout this code.
    s->samples = pp.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES ? static_cast<int>(pp.MultiSampleType) : 0;
    GLsizei w = static_cast<GLsizei>(pp.BackBufferWidth);
    GLsizei h = static_cast<GLsizei>(pp.BackBufferHeight);
    GLF.glGenFramebuffers(1, &s->framebuffer);
    GLF.glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
    GLF.glGenRenderbuffers(1, &s->colour);
    GLF.glBindRenderbuffer(GL_RENDERBUFFER, s->colour);
    // Storage is RGBA8 whatever back buffer format was asked for, so a format without alpha still
    // has an alpha channel in GL. Clear takes care to keep that channel at one.
    if (s->samples) {
        GLF.glRenderbufferStorageMultisample(GL_RENDERBUFFER, s->samples, GL_RGBA8, w, h);
    } else {
        GLF.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    }
    GLF.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->colour);
    if (pp.EnableAutoDepthStencil) {
        GLenum format = DepthFormat(pp.AutoDepthStencilFormat);
        GLF.glGenRenderbuffers(1, &s->depth);
        GLF.glBindRenderbuffer(GL_RENDERBUFFER, s->depth);
        if (s->samples) {
            GLF.glRenderbufferStorageMultisample(GL_RENDERBUFFER, s->samples, format, w, h);
        } else {
            GLF.glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
        }
        // A stencil format has to go on the combined attachment point for its stencil bits to be
        // usable; a pure depth format must not, or the framebuffer would be incomplete.
        GLenum attachment = format == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        GLF.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, s->depth);
    }
    bool complete = GLF.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Only colour is resolved, so the second framebuffer has no depth buffer.
    if (complete && s->samples) {
        GLF.glGenFramebuffers(1, &s->resolveFramebuffer);
        GLF.glBindFramebuffer(GL_FRAMEBUFFER, s->resolveFramebuffer);
        GLF.glGenRenderbuffers(1, &s->resolveColour);
        GLF.glBindRenderbuffer(GL_RENDERBUFFER, s->resolveColour);
        GLF.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        GLF.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->resolveColour);
        complete = GLF.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    GLF.glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
    GLF.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!complete) {
        DeleteBackBuffer(s);
    }
    // The framebuffer names and bindings have just changed, so the target binding is marked stale
    // even when the build failed.
    s->targetsDirty = true;
    return complete;
}

// Drops the held render target, depth surface, stream and indices.
void ReleaseBindings(D3D9_DeviceState* s)
{
    // Each pointer is nulled once released, so a second call does nothing. That matters in Reset,
    // which calls this before rebuilding the back buffer and again through ResetStates.
    if (s->renderTarget) {
        s->renderTarget->Release();
        s->renderTarget = nullptr;
    }
    if (s->depthSurface) {
        s->depthSurface->Release();
        s->depthSurface = nullptr;
    }
    if (s->stream) {
        s->stream->Release();
        s->stream = nullptr;
    }
    if (s->indices) {
        s->indices->Release();
        s->indices = nullptr;
    }
    // The loop variable is a reference to the array slot; a plain copy would leave the released
    // pointer in the array.
    for (IDirect3DBaseTexture9*& texture : s->textures) {
        if (texture) {
            texture->Release();
            texture = nullptr;
        }
    }
}

// The device states after creation and after every reset, as Direct3D 9 defines them.
void ResetStates(D3D9_DeviceState* s)
{
    // Everything is zeroed first, so a state not named below starts as 0. Add a line here for any
    // state whose Direct3D default differs from zero.
    DWORD* rs = s->renderStates;
    memset(rs, 0, sizeof(s->renderStates));
    // Depth testing starts enabled only when the device was asked for an automatic depth buffer.
    rs[D3DRS_ZENABLE] = s->parameters.EnableAutoDepthStencil ? 1 : 0;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = 1;
    rs[D3DRS_STENCILZFAIL] = 1;
    rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (int stage = 0; stage < kTextureStages; ++stage) {
        DWORD* ts = s->stageStates[stage];
        memset(ts, 0, sizeof(s->stageStates[stage]));
        // Only stage 0 starts active: it multiplies the texture by the current colour and takes
        // its alpha from the texture. Since the later stages are disabled, a program has to enable
        // them itself.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the coordinate set of its own number, so stage 2 reads set 2.
        ts[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (int sampler = 0; sampler < kSamplers; ++sampler) {
        DWORD* ss = s->samplerStates[sampler];
        memset(ss, 0, sizeof(s->samplerStates[sampler]));
        ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // Emptying the maps is what restores the defaults: GetTransform answers identity for a missing
    // entry, and GetLight fails until the light is set again.
    s->transforms.clear();
    memset(&s->material, 0, sizeof(s->material));
    s->lights.clear();
    s->lightEnabled.clear();
    ReleaseBindings(s);
    s->fvf = 0;
    s->streamOffset = 0;
    s->streamStride = 0;
    // Render target 0 is the back buffer again, with the automatic depth buffer.
    s->depthKind = s->depth ? D3D9_DEPTH_AUTO : D3D9_DEPTH_NONE;
    s->targetsDirty = true;
    s->targetWidth = s->parameters.BackBufferWidth;
    s->targetHeight = s->parameters.BackBufferHeight;
    s->targetFormat = s->parameters.BackBufferFormat;
    // Taken from the buffer that really exists rather than from the parameters; Clear refuses
    // depth and stencil flags when this is false.
    s->targetHasDepth = s->depth != 0;
    s->viewport = D3DVIEWPORT9{0, 0, s->parameters.BackBufferWidth, s->parameters.BackBufferHeight, 0.0f, 1.0f};
    s->scissor = RECT{0, 0, static_cast<LONG>(s->parameters.BackBufferWidth),
                      static_cast<LONG>(s->parameters.BackBufferHeight)};
    GLF.glViewport(0, 0, static_cast<GLsizei>(s->parameters.BackBufferWidth),
                   static_cast<GLsizei>(s->parameters.BackBufferHeight));
    GLF.glDepthRange(0.0, 1.0);
    D3D9_InvalidateGLState(s);
}

// Fills the sizes Direct3D takes from the window when they are zero.
void CompleteParameters(D3DPRESENT_PARAMETERS* pp, SDL_Window* sdl)
{
    // Writes into the caller's record, so the program can read back the sizes used. A width of 0
    // with a height of 600 in a 1024 x 768 window becomes 1024 x 600. Full screen has no such
    // fallback: a zero stays and ValidParameters refuses it.
    if (pp->Windowed && (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0)) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        if (pp->BackBufferWidth == 0) {
            // A window reporting no width still gives one pixel, since a zero would be refused
            // later.
            pp->BackBufferWidth = static_cast<UINT>(w > 0 ? w : 1);
        }
        if (pp->BackBufferHeight == 0) {
            pp->BackBufferHeight = static_cast<UINT>(h > 0 ? h : 1);
        }
    }
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN) {
        pp->BackBufferFormat = D3DFMT_X8R8G8B8;
    }
}

// Has to run after CompleteParameters, otherwise a windowed size of zero would be refused instead
// of filled in.
bool ValidParameters(const D3DPRESENT_PARAMETERS* pp)
{
    if (!pp || pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0 || pp->BackBufferWidth > 16384 ||
        pp->BackBufferHeight > 16384) {
        return false;
    }
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) {
        // A sample count must be a power of two within the limit: 4 & 3 is 0 and passes, 6 & 5 is
        // 4 and fails. NONMASKABLE has the value 1 and would pass that test, so it is excluded by
        // name. The limit is that of the last created context, or 4 before there is one.
        if (pp->MultiSampleType == D3DMULTISAMPLE_NONMASKABLE || static_cast<int>(pp->MultiSampleType) > s_maxSamples ||
            (pp->MultiSampleType & (pp->MultiSampleType - 1)) != 0) {
            return false;
        }
    }
    return true;
}

// CreateDevice and Reset call this once the back buffer is complete, so refused parameters leave
// the window as it was.
void ApplyWindowMode(D3D9_DeviceState* s)
{
    const D3DPRESENT_PARAMETERS& pp = s->parameters;
    if (pp.Windowed) {
        SDL_SetWindowFullscreen(s->sdl, 0);
    } else {
        // The desktop keeps its mode; Present scales the back buffer onto it. The window covers
        // its display first: a window manager would make it do so, and without one only the
        // window itself can.
        SDL_Rect bounds;
        // A window already full screen is not moved again. If the display's bounds cannot be read,
        // the window keeps its place and full screen is still requested.
        if (!(SDL_GetWindowFlags(s->sdl) & SDL_WINDOW_FULLSCREEN) &&
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s->sdl), &bounds) == 0) {
            SDL_SetWindowPosition(s->sdl, bounds.x, bounds.y);
            SDL_SetWindowSize(s->sdl, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(s->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    // Immediate presentation turns the wait for vertical sync off; any other interval waits for
    // one refresh. SDL applies this to the current context, so the device's context must be
    // current here.
    SDL_GL_SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

// A view of the device's colour or depth buffer that owns no GL object. It looks up names and
// sizes in the device state at each call, so a surface kept across Reset describes the new
// buffers. GetBackBuffer makes a new one each time, so compare with D3D9_IsBackBufferSurface
// rather than by pointer.
class BackBufferSurface : public IDirect3DSurface9 {
public:
    BackBufferSurface(IDirect3DDevice9* device, D3D9_DeviceState* state, bool depth)
        : mDevice(device), mState(state), mDepth(depth)
    {
        // This reference keeps the device alive, and with it the state that mState points to.
        mDevice->AddRef();
    }
    ~BackBufferSurface() override { mDevice->Release(); }

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (!desc) {
            return D3DERR_INVALIDCALL;
        }
        const D3DPRESENT_PARAMETERS& pp = mState->parameters;
        desc->Format = mDepth ? pp.AutoDepthStencilFormat : pp.BackBufferFormat;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Usage = mDepth ? 2u : 1u;  // depth-stencil / render-target usage
        desc->Pool = D3DPOOL_DEFAULT;
        desc->MultiSampleType = pp.MultiSampleType;
        desc->MultiSampleQuality = pp.MultiSampleQuality;
        desc->Width = pp.BackBufferWidth;
        desc->Height = pp.BackBufferHeight;
        return D3D_OK;
    }

    // Gives the caller a copy of the pixels, read back from GL into mPixels. It fails for the
    // depth surface, for a second lock before UnlockRect, on a thread other than the owner, and
    // for a rectangle that is empty or reaches outside the back buffer. A null rectangle means the
    // whole surface.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override
    {
        // Only the drawing thread holds the GL context.
        if (mDepth || !locked || mLocked || std::this_thread::get_id() != mState->context->owner) {
            return D3DERR_INVALIDCALL;
        }
        std::lock_guard<std::recursive_mutex> guard(mState->context->lock);
        const D3DPRESENT_PARAMETERS& pp = mState->parameters;
        RECT area = rect ? *rect : RECT{0, 0, static_cast<LONG>(pp.BackBufferWidth), static_cast<LONG>(pp.BackBufferHeight)};
        if (area.left < 0 || area.top < 0 || area.right > static_cast<LONG>(pp.BackBufferWidth) ||
            area.bottom > static_cast<LONG>(pp.BackBufferHeight) || area.right <= area.left || area.bottom <= area.top) {
            return D3DERR_INVALIDCALL;
        }
        mDevice->MakeCurrent();
        GLsizei w = area.right - area.left;
        GLsizei h = area.bottom - area.top;
        GLuint source = mState->framebuffer;
        // glReadPixels cannot read a multisampled framebuffer, so the colour is first resolved
        // into the second one. The whole buffer is copied at equal size, since a multisample
        // resolve cannot scale.
        if (mState->samples) {
            GLsizei bw = static_cast<GLsizei>(pp.BackBufferWidth);
            GLsizei bh = static_cast<GLsizei>(pp.BackBufferHeight);
            GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, mState->framebuffer);
            GLF.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mState->resolveFramebuffer);
            GLF.glBlitFramebuffer(0, 0, bw, bh, 0, 0, bw, bh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            source = mState->resolveFramebuffer;
        }
        mPixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        GLF.glReadBuffer(GL_COLOR_ATTACHMENT0);
        // Pixels are four bytes wide, so with this alignment rows follow each other without
        // padding: three pixels take 12 bytes, the same as Pitch below.
        GLF.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // The top edge is passed as GL's bottom row without a flip, because the back buffer is
        // stored with its first Direct3D row at GL row 0.
        GLF.glReadPixels(area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, mPixels.data());
        // The read, and the draw binding when resolving, were changed above, so the next draw has
        // to bind its targets again.
        mState->targetsDirty = true;
        locked->Pitch = w * 4;
        locked->pBits = mPixels.data();
        mLocked = true;
        return D3D_OK;
    }

    // Ends the lock so that LockRect can be called again; without a lock it is an error. The pixel
    // storage is kept and refilled by the next lock.
    HRESULT UnlockRect() override
    {
        if (!mLocked) {
            return D3DERR_INVALIDCALL;
        }
        mLocked = false;
        return D3D_OK;
    }

    // Answers false when the buffer does not exist, as for a depth surface on a device without
    // automatic depth; the record is then left untouched. The stencil flag follows the same D24S8
    // rule as DepthFormat.
    bool GetAttachment(D3D9_Attachment* out) override
    {
        const D3DPRESENT_PARAMETERS& pp = mState->parameters;
        GLuint name = mDepth ? mState->depth : mState->colour;
        if (!out || !name) {
            return false;
        }
        *out = D3D9_Attachment();
        out->renderbuffer = name;
        out->width = pp.BackBufferWidth;
        out->height = pp.BackBufferHeight;
        out->samples = mState->samples;
        out->format = mDepth ? pp.AutoDepthStencilFormat : pp.BackBufferFormat;
        out->depth = mDepth;
        out->stencil = mDepth && pp.AutoDepthStencilFormat == D3DFMT_D24S8;
        return true;
    }

    bool IsDepth() const { return mDepth; }
    IDirect3DDevice9* GetDevice() const { return mDevice; }

private:
    IDirect3DDevice9* mDevice;
    D3D9_DeviceState* mState;
    bool mDepth;
    // There is a single pixel buffer per surface, so only one lock at a time can be given out.
    bool mLocked = false;
    std::vector<uint32_t> mPixels;
};

}  // namespace

GLenum D3D9_DepthFormat(D3DFORMAT format)
{
    return DepthFormat(format);
}

IDirect3DSurface9* D3D9_NewBackBufferSurface(IDirect3DDevice9* device, D3D9_DeviceState* state, bool depth)
{
    return new BackBufferSurface(device, state, depth);
}

// A null surface or one of another class gives false and leaves depth unwritten. Callers that only
// need the yes or no may pass a null depth.
bool D3D9_IsBackBufferSurface(IDirect3DSurface9* surface, bool* depth)
{
    BackBufferSurface* back = dynamic_cast<BackBufferSurface*>(surface);
    if (back && depth) {
        *depth = back->IsDepth();
    }
    return back != nullptr;
}

// ---------------------------------------------------------------------------------------
// The Direct3D object.

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    // A null result covers both a version mismatch and a video subsystem that would not start.
    if (sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    IDirect3D9* d3d = new IDirect3D9();
    // Tells the destructor to give back the SDL_InitSubSystem above. SDL counts these starts, so
    // each object has to return exactly its own.
    d3d->mVideoStarted = true;
    return d3d;
}

// The failure stays in force for each later CreateDevice call until it is set back to 0.
void D3D9_SetCreateDeviceFailure(HRESULT result)
{
    s_createFailure = result;
}

void D3D9_SetDesktopSize(UINT width, UINT height)
{
    s_desktopWidth = static_cast<int>(width);
    s_desktopHeight = static_cast<int>(height);
}

namespace {

// The adapter's desktop mode, or the size a test stands in for it; non-zero on failure.
int DesktopMode(UINT adapter, SDL_DisplayMode* desktop)
{
    const int result = SDL_GetDesktopDisplayMode(static_cast<int>(adapter), desktop);
    if (result == 0 && s_desktopWidth > 0 && s_desktopHeight > 0) {
        desktop->w = s_desktopWidth;
        desktop->h = s_desktopHeight;
    }
    return result;
}

}  // namespace

IDirect3D9::~IDirect3D9()
{
    if (mVideoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

UINT IDirect3D9::GetAdapterCount()
{
    int n = SDL_GetNumVideoDisplays();
    // SDL answers a negative number on error, which becomes no adapters here; the adapter checks
    // elsewhere then refuse every index.
    return n > 0 ? static_cast<UINT>(n) : 0;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    SDL_DisplayMode desktop;
    if (!mode || DesktopMode(adapter, &desktop) != 0) {
        return D3DERR_INVALIDCALL;
    }
    *mode = D3DDISPLAYMODE{static_cast<UINT>(desktop.w), static_cast<UINT>(desktop.h),
                           static_cast<UINT>(desktop.refresh_rate), D3DFMT_X8R8G8B8};
    return D3D_OK;
}

namespace {

// The modes a display driver commonly offers, by width, then height. Full screen shows the back
// buffer scaled onto the desktop's own mode, so every one of them that fits the desktop can be
// presented; the desktop's own size is offered too.
const struct {
    UINT width;
    UINT height;
} kStandardModes[] = {
    {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
    {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1440, 900},
    {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600},
    {3840, 2160},
};
const int kStandardModeCount = static_cast<int>(sizeof(kStandardModes) / sizeof(kStandardModes[0]));
// Every listed mode carries this rate, whatever the display runs at; GetAdapterDisplayMode reports
// the real one.
const UINT kOfferedRefreshRate = 60;

// The modes offered on an adapter, by width, then height: the standard modes no larger than the
// desktop, and the desktop's own size. Answers their number (0 without a desktop).
UINT OfferedModes(UINT adapter, D3DDISPLAYMODE (&modes)[kStandardModeCount + 1])
{
    SDL_DisplayMode desktop;
    if (DesktopMode(adapter, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
        return 0;
    }
    const UINT dw = static_cast<UINT>(desktop.w);
    const UINT dh = static_cast<UINT>(desktop.h);
    UINT n = 0;
    bool desktopListed = false;
    for (const auto& standard : kStandardModes) {
        // Both dimensions have to fit. On a 1920 x 1080 desktop, 1600 x 1200 is left out for its
        // height although its width fits, and 17 of the 22 standard modes remain.
        if (standard.width > dw || standard.height > dh) {
            continue;
        }
        desktopListed = desktopListed || (standard.width == dw && standard.height == dh);
        modes[n++] = D3DDISPLAYMODE{standard.width, standard.height, kOfferedRefreshRate, D3DFMT_X8R8G8B8};
    }
    // A desktop size missing from the table takes the one spare slot in the array. On 1512 x 982
    // it follows 1440 x 900, the last standard mode that fits.
    if (!desktopListed) {
        UINT at = n;
        while (at > 0 && (modes[at - 1].Width > dw || (modes[at - 1].Width == dw && modes[at - 1].Height > dh))) {
            modes[at] = modes[at - 1];
            --at;
        }
        modes[at] = D3DDISPLAYMODE{dw, dh, kOfferedRefreshRate, D3DFMT_X8R8G8B8};
        ++n;
    }
    return n;
}

}  // namespace

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    // Modes are listed for this one format; a program asking with another gets none.
    if (format != D3DFMT_X8R8G8B8) {
        return 0;
    }
    D3DDISPLAYMODE modes[kStandardModeCount + 1];
    return OfferedModes(adapter, modes);
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode)
{
    D3DDISPLAYMODE modes[kStandardModeCount + 1];
    // The list is built afresh at each call, so an index holds only while the desktop size is
    // unchanged. A wrong adapter yields no modes, which makes every index too large.
    if (!mode || format != D3DFMT_X8R8G8B8 || index >= OfferedModes(adapter, modes)) {
        return D3DERR_INVALIDCALL;
    }
    *mode = modes[index];
    return D3D_OK;
}

UINT D3D9_GetMaxTextureSize()
{
    return static_cast<UINT>(s_maxTextureSize);
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (!caps || adapter >= GetAdapterCount()) {
        return D3DERR_INVALIDCALL;
    }
    // Whatever is not filled in below is reported as zero, that is, as unsupported.
    memset(caps, 0, sizeof(*caps));
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->MaxTextureWidth = static_cast<DWORD>(s_maxTextureSize);
    caps->MaxTextureHeight = static_cast<DWORD>(s_maxTextureSize);
    caps->MaxAnisotropy = 16;
    caps->MaxActiveLights = 8;
    caps->MaxSimultaneousTextures = kTextureStages;
    caps->MaxStreams = 16;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
    caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps->NumSimultaneousRTs = 1;  // render target 0 only
    return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    if (!identifier || adapter >= GetAdapterCount()) {
        return D3DERR_INVALIDCALL;
    }
    memset(identifier, 0, sizeof(*identifier));
    // Before the first device there is no GL version string, and the answer is "OpenGL 3.3", the
    // version CreateDevice asks for.
    std::string driver = "OpenGL " + (s_version.empty() ? std::string("3.3") : s_version);
    std::string description = s_renderer.empty() ? std::string(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "")
                                                 : s_renderer;
    // snprintf cuts a long name to fit the fixed field and still ends it with a zero.
    snprintf(identifier->Driver, sizeof(identifier->Driver), "%s", driver.c_str());
    snprintf(identifier->Description, sizeof(identifier->Description), "%s", description.c_str());
    const char* display = SDL_GetDisplayName(static_cast<int>(adapter));
    snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "%s", display ? display : "");
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE samples,
                                               DWORD* qualityLevels)
{
    if (adapter >= GetAdapterCount()) {
        return D3DERR_INVALIDCALL;
    }
    // Applies the same tests as ValidParameters, so a count accepted here is not refused there
    // under the same limit. With a limit of 4, counts of 2 and 4 are available while 3 and 8 are
    // not. Keep both places in step.
    bool supported = samples == D3DMULTISAMPLE_NONE ||
                     (samples >= D3DMULTISAMPLE_2_SAMPLES && (samples & (samples - 1)) == 0 &&
                      static_cast<int>(samples) <= s_maxSamples);
    if (qualityLevels) {
        *qualityLevels = supported ? 1 : 0;
    }
    return supported ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    if (!device || !parameters) {
        return D3DERR_INVALIDCALL;
    }
    *device = nullptr;
    // Tested after the caller's pointer has been cleared, so a forced failure leaves no stale
    // device behind.
    if (s_createFailure != 0) {
        return s_createFailure;
    }
    // The window in the parameters takes precedence; the focus window serves only when that one is
    // null.
    HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    SDL_Window* sdl = Win_GetSDLWindow(window);
    if (!sdl && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        // A window the device draws in is an OpenGL one: one that could not be made may be a
        // display without OpenGL, which the player can mend.
        if (SDL_GL_LoadLibrary(nullptr) != 0) {
            Win_SayNoOpenGL(SDL_GetError());
        } else {
            // The library was loaded just to find out whether it can be. SDL counts loads, so this
            // one is given back.
            SDL_GL_UnloadLibrary();
        }
    }
    if (!sdl || adapter >= GetAdapterCount()) {
        return D3DERR_INVALIDCALL;
    }
    // The order matters: zero sizes and an unknown format are filled in first, then the completed
    // record is checked.
    CompleteParameters(parameters, sdl);
    if (!ValidParameters(parameters)) {
        return D3DERR_INVALIDCALL;
    }
    // SDL reads these attributes when it creates the context, so they have to be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // Without sharing, GL names belong to this context alone, which is why each resource has to be
    // deleted through its own D3D9_Context.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context) {
        return D3DERR_NOTAVAILABLE;
    }
    SDL_GL_MakeCurrent(sdl, context);
    // The holder does not exist yet, so a failed load has only the context to delete.
    if (!D3D9GL_Load()) {
        SDL_GL_DeleteContext(context);
        return D3DERR_NOTAVAILABLE;
    }
    GLint maxSamples = 4;
    GLF.glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // These limits are process-wide and apply from the next check on; the parameters of this
    // device were already compared with the earlier values.
    s_maxSamples = maxSamples > 4 ? maxSamples : 4;
    GLint maxTexture = 8192;
    GLF.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    s_maxTextureSize = maxTexture;
    const char* renderer = reinterpret_cast<const char*>(GLF.glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(GLF.glGetString(GL_VERSION));
    s_renderer = renderer ? renderer : "";
    s_version = version ? version : "";

    D3D9_Context* holder = new D3D9_Context();
    holder->sdl = sdl;
    holder->context = context;
    holder->window = window;
    // The creating thread becomes the one allowed to make GL calls; MakeCurrent refuses all
    // others.
    holder->owner = std::this_thread::get_id();
    Win_RetainWindow(window);

    IDirect3DDevice9* created = new IDirect3DDevice9();
    D3D9_DeviceState* s = new D3D9_DeviceState();
    // State, holder and references are attached before anything below can fail, so releasing the
    // device on the failure path lets its destructor undo the partial setup.
    created->mState = s;
    s->context = holder;
    s->d3d = this;
    // The device keeps the Direct3D object alive; its destructor gives this reference back.
    AddRef();
    s->window = window;
    s->sdl = sdl;
    s->parameters = *parameters;
    s->type = type;
    s->behaviour = behaviour;
    s->clipControl = GLF.glClipControl != nullptr;
    if (s->clipControl) {
        // Direct3D clip space has depth from 0 to 1 where GL's default is -1 to 1. Without this, a
        // vertex at clip depth 0 would land at 0.5 in the depth buffer. Where the call is missing,
        // clipControl stays false.
        GLF.glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    }
    if (!BuildBackBuffer(s) || !D3D9_CreatePipeline(s)) {
        created->Release();
        return D3DERR_NOTAVAILABLE;
    }
    ApplyWindowMode(s);
    // Comes after BuildBackBuffer because the defaults depend on whether a depth buffer was really
    // made.
    ResetStates(s);
    *device = created;
    Win_EndStart();  // the program's window draws: its start is over
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// The device.

IDirect3DDevice9::~IDirect3DDevice9()
{
    // A device that was given no state has nothing to tear down.
    if (!mState) {
        return;
    }
    D3D9_DeviceState* s = mState;
    // Off the owning thread the GL deletions below are left out, and those names go when the
    // context itself is deleted.
    bool current = s->context->MakeCurrent();
    // Bound objects are released while the context holder is still there, and before Flush, so
    // names they queue are deleted in this pass.
    ReleaseBindings(s);
    if (current) {
        D3D9_DestroyPipeline(s);
        GLuint framebuffers[3] = {s->targetFramebuffer, s->scratchFramebuffers[0], s->scratchFramebuffers[1]};
        for (GLuint f : framebuffers) {
            if (f) {
                GLF.glDeleteFramebuffers(1, &f);
            }
        }
        DeleteBackBuffer(s);
        s->context->Flush();
    }
    if (s->sdl) {
        SDL_SetWindowFullscreen(s->sdl, 0);
    }
    // Resources still alive keep the context; the last one deletes it.
    s->context->Release();
    // Comes after the last use of the window and context: if this is the final reference, the
    // Direct3D object shuts down SDL's video subsystem.
    s->d3d->Release();
    delete s;
    mState = nullptr;
}

void IDirect3DDevice9::MakeCurrent()
{
    mState->context->MakeCurrent();
}

HRESULT IDirect3DDevice9::TestCooperativeLevel()
{
    DEVICE_LOCK;
    if (!mState->lost) {
        return D3D_OK;
    }
    // Each call while lost uses up one of the set answers. With lostAnswers at 2, the program
    // hears DEVICELOST twice and then DEVICENOTRESET, which tells it that Reset may now be tried.
    if (mState->lostAnswers > 0) {
        --mState->lostAnswers;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    DEVICE_LOCK;
    if (!parameters) {
        return D3DERR_INVALIDCALL;
    }
    // Reset is refused until TestCooperativeLevel has counted the answers down to zero.
    if (mState->lost && mState->lostAnswers > 0) {
        return D3DERR_DEVICELOST;
    }
    // A requested failure uses up one count per call. The device stays lost with no answers left,
    // so TestCooperativeLevel reports DEVICENOTRESET and the program can try again at once.
    if (mState->resetFailures > 0) {
        --mState->resetFailures;
        mState->lost = true;
        mState->lostAnswers = 0;
        return D3DERR_INVALIDCALL;
    }
    CompleteParameters(parameters, mState->sdl);
    if (!ValidParameters(parameters)) {
        mState->lost = true;
        mState->lostAnswers = 0;
        return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    ReleaseBindings(mState);
    D3DPRESENT_PARAMETERS previous = mState->parameters;
    mState->parameters = *parameters;
    // If the new buffers cannot be made, the old parameters and their buffers are put back, so the
    // state still describes something real. The device nevertheless counts as lost until a Reset
    // succeeds.
    if (!BuildBackBuffer(mState)) {
        mState->parameters = previous;
        BuildBackBuffer(mState);
        mState->lost = true;
        mState->lostAnswers = 0;
        return D3DERR_NOTAVAILABLE;
    }
    ApplyWindowMode(mState);
    ResetStates(mState);
    // A scene left open before the reset is forgotten; otherwise the next BeginScene would be
    // refused.
    mState->inScene = false;
    mState->lost = false;
    return D3D_OK;
}

// The arguments are ignored: the whole back buffer goes to the device's own window. The order is
// resolve, letterbox, flip and swap, then the deletion of queued GL objects.
HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*)
{
    DEVICE_LOCK;
    if (mState->lost) {
        return D3DERR_DEVICELOST;
    }
    MakeCurrent();
    const D3DPRESENT_PARAMETERS& pp = mState->parameters;
    GLint w = static_cast<GLint>(pp.BackBufferWidth);
    GLint h = static_cast<GLint>(pp.BackBufferHeight);
    GLuint source = mState->framebuffer;
    // The scissor test also limits clears and framebuffer blits, so one left on by a draw would
    // cut the picture.
    GLF.glDisable(GL_SCISSOR_TEST);
    // A multisampled source cannot be scaled or flipped by a blit, so it is resolved at equal size
    // first.
    if (mState->samples) {
        GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, mState->framebuffer);
        GLF.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mState->resolveFramebuffer);
        GLF.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = mState->resolveFramebuffer;
    }
    int dw = 0;
    int dh = 0;
    // The drawable size is in pixels, which on a high-density display can exceed the window's size
    // in points.
    SDL_GL_GetDrawableSize(mState->sdl, &dw, &dh);
    GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    GLF.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The picture keeps its aspect: scaled to fill the window's width or height, centred, with
    // black bars on the other sides.
    GLint pw = dw;
    GLint ph = dh;
    // Compares the two aspect ratios by cross-multiplying in 64 bits, with no rounding or
    // overflow. For 640 x 480 in 1920 x 1080, 921600 exceeds 691200, so the picture is 1440 x 1080
    // with bars of 240 pixels left and right.
    if (static_cast<long long>(dw) * h > static_cast<long long>(dh) * w) {
        pw = static_cast<GLint>(static_cast<long long>(dh) * w / h);
    } else {
        ph = static_cast<GLint>(static_cast<long long>(dw) * h / w);
    }
    const GLint px = (dw - pw) / 2;
    const GLint py = (dh - ph) / 2;
    // The colour mask is opened first because glClear honours it; a mask left by a draw could keep
    // old pixels in the bars.
    if (pw != dw || ph != dh) {
        GLF.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GLF.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        GLF.glClear(GL_COLOR_BUFFER_BIT);
    }
    // Rows are stored top-down: flip them onto the window.
    GLenum filter = (pw == w && ph == h) ? GL_NEAREST : GL_LINEAR;
    // A window without drawable area gets no blit, but the swap and the bookkeeping still run.
    if (pw > 0 && ph > 0) {
        GLF.glBlitFramebuffer(0, 0, w, h, px, py + ph, px + pw, py, GL_COLOR_BUFFER_BIT, filter);
    }
    SDL_GL_SwapWindow(mState->sdl);
    mState->targetsDirty = true;
    D3D9_InvalidateGLState(mState);
    // The context is current once per frame here, which makes this the regular point for deleting
    // what other threads have queued.
    mState->context->Flush();
    ++mState->presents;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    DEVICE_LOCK;
    // Scenes do not nest: a second BeginScene before EndScene fails and leaves the first one open.
    if (mState->inScene) {
        return D3DERR_INVALIDCALL;
    }
    mState->inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    DEVICE_LOCK;
    if (!mState->inScene) {
        return D3DERR_INVALIDCALL;
    }
    mState->inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil)
{
    DEVICE_LOCK;
    // One unusable flag fails the whole call, so the colour is not cleared either. This is tested
    // before the loss check, and a lost device gives the same error.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !mState->targetHasDepth) {
        return D3DERR_INVALIDCALL;
    }
    // A lost device answers success without drawing, so a program's frame loop runs on until
    // Present reports the loss.
    if (mState->lost) {
        return D3D_OK;
    }
    if (!mState->context->MakeCurrent() || !D3D9_BindTargets(mState)) {
        return D3DERR_INVALIDCALL;
    }
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        bits |= GL_COLOR_BUFFER_BIT;
        // glClear honours the write masks while Direct3D's Clear ignores them, so each mask is
        // opened before its buffer is cleared.
        GLF.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // A target without alpha keeps alpha at one, which is what it reads as.
        float alpha = D3D9_HasNoAlpha(mState->targetFormat) ? 1.0f : ((colour >> 24) & 0xFF) / 255.0f;
        // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives
        // red 1.0, no green or blue, and alpha 128/255, about 0.5.
        GLF.glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                         alpha);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        bits |= GL_DEPTH_BUFFER_BIT;
        GLF.glDepthMask(GL_TRUE);
        GLF.glClearDepth(z);
    }
    if (flags & D3DCLEAR_STENCIL) {
        bits |= GL_STENCIL_BUFFER_BIT;
        GLF.glStencilMask(0xFF);
        GLF.glClearStencil(static_cast<GLint>(stencil));
    }
    if (bits == 0) {
        return D3D_OK;
    }
    const D3DVIEWPORT9& vp = mState->viewport;
    LONG vx1 = static_cast<LONG>(vp.X);
    LONG vy1 = static_cast<LONG>(vp.Y);
    LONG vx2 = vx1 + static_cast<LONG>(vp.Width);
    LONG vy2 = vy1 + static_cast<LONG>(vp.Height);
    D3DRECT whole = {vx1, vy1, vx2, vy2};
    // Without a rectangle list the viewport itself is the one rectangle, so a plain Clear does not
    // reach outside it.
    DWORD n = (count && rects) ? count : 1;
    const D3DRECT* list = (count && rects) ? rects : &whole;
    for (DWORD i = 0; i < n; ++i) {
        // Each rectangle is clipped to the viewport, as Direct3D does.
        LONG x1 = list[i].x1 > vx1 ? list[i].x1 : vx1;
        LONG y1 = list[i].y1 > vy1 ? list[i].y1 : vy1;
        LONG x2 = list[i].x2 < vx2 ? list[i].x2 : vx2;
        LONG y2 = list[i].y2 < vy2 ? list[i].y2 : vy2;
        // A rectangle wholly outside the viewport ends up inverted or empty after clipping and is
        // skipped; glScissor would reject a negative size.
        if (x2 <= x1 || y2 <= y1) {
            continue;
        }
        // A rectangle over the whole render target clears without a scissor: a depth
        // surface larger than the target is then cleared as one surface, not by drawing
        // a rectangle (GL leaves depth outside the target's area undefined either way).
        bool whole = x1 == 0 && y1 == 0 && x2 >= static_cast<LONG>(mState->targetWidth) &&
                     y2 >= static_cast<LONG>(mState->targetHeight);
        if (whole) {
            GLF.glDisable(GL_SCISSOR_TEST);
        } else {
            GLF.glEnable(GL_SCISSOR_TEST);
            // The top edge goes in unflipped because rows are stored top-down.
            GLF.glScissor(x1, y1, x2 - x1, y2 - y1);
        }
        GLF.glClear(bits);
    }
    // Masks, clear values and the scissor were changed directly in GL, so the state kept for
    // drawing no longer describes them.
    D3D9_InvalidateGLState(mState);
    return D3D_OK;
}

// Offsets and sizes are added in 64 bits: an X of 0xFFFFFFFF with a width of 2 would wrap to 1 in
// 32 bits and pass as inside the target.
HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    DEVICE_LOCK;
    // The viewport must lie inside render target 0.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 ||
        static_cast<uint64_t>(viewport->X) + viewport->Width > mState->targetWidth ||
        static_cast<uint64_t>(viewport->Y) + viewport->Height > mState->targetHeight || viewport->MinZ < 0.0f ||
        viewport->MaxZ > 1.0f || viewport->MinZ > viewport->MaxZ) {
        return D3DERR_INVALIDCALL;
    }
    mState->viewport = *viewport;
    // On another thread the viewport is only recorded and GL is left alone.
    if (mState->context->MakeCurrent()) {
        GLF.glViewport(static_cast<GLint>(viewport->X), static_cast<GLint>(viewport->Y),
                       static_cast<GLsizei>(viewport->Width), static_cast<GLsizei>(viewport->Height));
        GLF.glDepthRange(viewport->MinZ, viewport->MaxZ);
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport)
{
    DEVICE_LOCK;
    if (!viewport) {
        return D3DERR_INVALIDCALL;
    }
    *viewport = mState->viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    DEVICE_LOCK;
    if (state >= D3DRS_MAX) {
        return D3DERR_INVALIDCALL;
    }
    // The value is stored as given, without a check or a GL call. Float states have to arrive as
    // raw bits, as FloatBits produces them.
    mState->renderStates[state] = value;
    ++mState->renderStateCalls;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    DEVICE_LOCK;
    if (state >= D3DRS_MAX || !value) {
        return D3DERR_INVALIDCALL;
    }
    *value = mState->renderStates[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    DEVICE_LOCK;
    // Both numbers index a fixed array directly, so this test is what keeps the write inside it.
    if (stage >= kTextureStages || type >= D3DTSS_MAX) {
        return D3DERR_INVALIDCALL;
    }
    mState->stageStates[stage][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    DEVICE_LOCK;
    if (stage >= kTextureStages || type >= D3DTSS_MAX || !value) {
        return D3DERR_INVALIDCALL;
    }
    *value = mState->stageStates[stage][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    DEVICE_LOCK;
    if (sampler >= kSamplers || type >= D3DSAMP_MAX) {
        return D3DERR_INVALIDCALL;
    }
    mState->samplerStates[sampler][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    DEVICE_LOCK;
    if (sampler >= kSamplers || type >= D3DSAMP_MAX || !value) {
        return D3DERR_INVALIDCALL;
    }
    *value = mState->samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    DEVICE_LOCK;
    if (!matrix) {
        return D3DERR_INVALIDCALL;
    }
    mState->transforms[state] = *matrix;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    DEVICE_LOCK;
    if (!matrix) {
        return D3DERR_INVALIDCALL;
    }
    // Looks up without inserting, so reading an unset transform does not create an entry for it.
    auto found = mState->transforms.find(state);
    *matrix = found != mState->transforms.end() ? found->second : Identity();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    DEVICE_LOCK;
    if (!material) {
        return D3DERR_INVALIDCALL;
    }
    mState->material = *material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material)
{
    DEVICE_LOCK;
    if (!material) {
        return D3DERR_INVALIDCALL;
    }
    *material = mState->material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light)
{
    DEVICE_LOCK;
    if (!light) {
        return D3DERR_INVALIDCALL;
    }
    mState->lights[index] = *light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light)
{
    DEVICE_LOCK;
    auto found = mState->lights.find(index);
    if (!light || found == mState->lights.end()) {
        return D3DERR_INVALIDCALL;
    }
    *light = found->second;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable)
{
    DEVICE_LOCK;
    // A light that has been set keeps its values here; only the enabled flag changes.
    if (mState->lights.find(index) == mState->lights.end()) {
        // Direct3D gives an unset light the default directional light first.
        D3DLIGHT9 light;
        memset(&light, 0, sizeof(light));
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
        mState->lights[index] = light;
    }
    // Stored as exactly 1 or 0, whatever non-zero value the caller passed.
    mState->lightEnabled[index] = enable ? 1 : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable)
{
    DEVICE_LOCK;
    // A light that was set but not yet switched on has no flag; the map lookup below creates one
    // as 0, so it reads as disabled.
    if (!enable || mState->lights.find(index) == mState->lights.end()) {
        return D3DERR_INVALIDCALL;
    }
    *enable = mState->lightEnabled[index];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    DEVICE_LOCK;
    if (stage >= kSamplers) {
        return D3DERR_INVALIDCALL;
    }
    // The new texture gains its reference before the old one loses its own. In the other order,
    // setting the already bound texture again could destroy it when the slot held the last
    // reference.
    if (texture) {
        texture->AddRef();
    }
    if (mState->textures[stage]) {
        mState->textures[stage]->Release();
    }
    mState->textures[stage] = texture;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    DEVICE_LOCK;
    if (stage >= kSamplers || !texture) {
        return D3DERR_INVALIDCALL;
    }
    *texture = mState->textures[stage];
    // The reference added here is the caller's to release. An empty slot gives null and still
    // succeeds.
    if (*texture) {
        (*texture)->AddRef();
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    DEVICE_LOCK;
    mState->fvf = fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf)
{
    DEVICE_LOCK;
    if (!fvf) {
        return D3DERR_INVALIDCALL;
    }
    *fvf = mState->fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    DEVICE_LOCK;
    if (!surface || swapChain != 0 || index != 0) {
        return D3DERR_INVALIDCALL;
    }
    *surface = new BackBufferSurface(this, mState, false);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    DEVICE_LOCK;
    if (!surface) {
        return D3DERR_INVALIDCALL;
    }
    *surface = nullptr;
    // A depth surface set by the program is returned itself with an added reference. The automatic
    // one gets a new view object instead, and without either the answer is NOTFOUND with a null
    // pointer.
    if (mState->depthKind == D3D9_DEPTH_SURFACE) {
        mState->depthSurface->AddRef();
        *surface = mState->depthSurface;
        return D3D_OK;
    }
    if (mState->depthKind == D3D9_DEPTH_NONE || !mState->depth) {
        return D3DERR_NOTFOUND;
    }
    *surface = new BackBufferSurface(this, mState, true);
    return D3D_OK;
}

BOOL IDirect3DDevice9::ShowCursor(BOOL show)
{
    int previous = SDL_ShowCursor(SDL_QUERY);
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    // The visibility is queried before the change, so the answer is whether the cursor was shown
    // before this call.
    return previous == SDL_ENABLE ? 1 : 0;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    // Asks about the default adapter, whichever one the device was created on.
    return mState->d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, mState->type, caps);
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** direct3d)
{
    if (!direct3d) {
        return D3DERR_INVALIDCALL;
    }
    mState->d3d->AddRef();
    *direct3d = mState->d3d;
    return D3D_OK;
}

// Puts the device into the lost state by hand. With an argument of 2, the next two
// TestCooperativeLevel calls answer DEVICELOST; zero or less makes it ready for Reset at once.
void IDirect3DDevice9::InjectDeviceLoss(int lostAnswers)
{
    DEVICE_LOCK;
    mState->lost = true;
    mState->lostAnswers = lostAnswers > 0 ? lostAnswers : 0;
}

void IDirect3DDevice9::InjectResetFailures(int count)
{
    DEVICE_LOCK;
    // Each of the next count calls that get past the lost check in Reset fails; zero or a negative
    // count cancels this.
    mState->resetFailures = count > 0 ? count : 0;
}

uint32_t IDirect3DDevice9::GetRenderStateCallCount() const
{
    return mState->renderStateCalls;
}

uint32_t IDirect3DDevice9::GetPresentCount() const
{
    return mState->presents;
}

uint32_t IDirect3DDevice9::GetDrawCallCount() const
{
    return mState->drawCalls;
}

D3D9_Context* IDirect3DDevice9::GetContext() const
{
    return mState->context;
}

void IDirect3DDevice9::SetShaderProgram(unsigned program)
{
    DEVICE_LOCK;
    mState->userProgram = program;
}

void IDirect3DDevice9::ForgetShaderProgram(unsigned program)
{
    DEVICE_LOCK;
    D3D9_ForgetProgram(mState, program);
}

unsigned IDirect3DDevice9::GetBackBufferFramebuffer() const
{
    return mState->framebuffer;
}

bool IDirect3DDevice9::HasClipControl() const
{
    return mState->clipControl;
}

const D3DPRESENT_PARAMETERS& IDirect3DDevice9::GetCurrentParameters() const
{
    return mState->parameters;
}

namespace {
// One counter for the whole process, not tied to a device.
int s_perfDepth = 0;
}

int D3DPERF_BeginEvent(D3DCOLOR, const wchar_t*)
{
    // Answers the level before the increase, so the outermost event gets 0 and one nested inside
    // it gets 1.
    return s_perfDepth++;
}

int D3DPERF_EndEvent()
{
    // Answers the level after the decrease, so a matching pair returns the same number. An end
    // without a begin stays at 0 instead of going negative.
    if (s_perfDepth > 0) {
        --s_perfDepth;
    }
    return s_perfDepth;
}
