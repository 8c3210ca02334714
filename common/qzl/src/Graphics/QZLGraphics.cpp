/*
 * Brings up the Direct3D 9 device, picks its display mode and antialiasing, and wraps the state
 * calls made on it. GLDX_Init fills the shared present parameters step by step, creates the device
 * from them and then sets default states. Later state and blend changes go through a small cache
 * that drops calls which would change nothing. GLDX_Release undoes the setup, after which the
 * state wrappers report an invalid call or just return.
 */
#include "Graphics/QZLGraphics.h"

#include "Graphics/Model/QZLModelData.h"

#include <cstring>
#include <vector>

#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLShader.h"
#include "Graphics/QZLTexture.h"
#include "IO/QZLFile.h"
#include "d3d9/DXErr.h"
#include "d3dx9/D3DX9Math.h"

namespace {

IDirect3D9* s_d3d = nullptr;
// Null until GLDX_Init succeeds and again after GLDX_Release; the functions below test it before
// they use the device.
IDirect3DDevice9* s_device = nullptr;
// Filled before the device is created and consulted afterwards as well: Multisampling reads it to
// decide whether antialiasing states matter.
D3DPRESENT_PARAMETERS s_present;
// Believed to match the device. A cached state written straight to the device elsewhere would
// leave this stale, and a later GLDX_SetRenderState could then be dropped by mistake.
DWORD s_stateBits = 0;
int s_blendMode = 0;

enum : DWORD {
    BIT_ZENABLE = 0x01,
    BIT_ZWRITE = 0x02,
    BIT_ALPHABLEND = 0x04,
    BIT_LIGHTING = 0x08,
    BIT_SPECULAR = 0x10,
    BIT_CLIPPING = 0x20,
    BIT_MULTISAMPLE = 0x40,
};

// In the order of the rows of kFactors in GLDX_SetBlendMode; the two must change together.
const char* const kBlendNames[] = {"HALF", "ADD", "SUB", "MUL", "NEGA", "LOGIC"};

// Direct3D numbers its texture operations from 1, so the name of op is at op - 1.
const char* const kTextureOpNames[] = {
    "Disable", "SelectArg1", "SelectArg2", "Modulate", "Modulate2x", "Modulate4x", "Add", "AddSigned", "AddSigned2x",
    "Subtract", "AddSmooth", "BlendDiffuseAlpha", "BlendTextureAlpha", "BlendFactorAlpha", "BlendTextureAlphaPM",
    "BlendCurrentAlpha", "PreModulate", "ModulateAlpha_AddColor", "ModulateColor_AddAlpha",
    "ModulateInvAlpha_AddColor", "ModulateInvColor_AddAlpha", "BumpEnvMap", "BumpEnvMapLuminance", "DotProduct3",
    "MultiplyAdd", "Lerp",
};

// From 2 upwards the type equals its sample count; 1 is the non-maskable kind, whose quality level
// selects the method.
const char* MultiSampleName(DWORD type)
{
    static const char* const kNames[] = {
        "D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_NONMASKABLE", "D3DMULTISAMPLE_2_SAMPLES", "D3DMULTISAMPLE_3_SAMPLES",
        "D3DMULTISAMPLE_4_SAMPLES", "D3DMULTISAMPLE_5_SAMPLES", "D3DMULTISAMPLE_6_SAMPLES", "D3DMULTISAMPLE_7_SAMPLES",
        "D3DMULTISAMPLE_8_SAMPLES", "D3DMULTISAMPLE_9_SAMPLES", "D3DMULTISAMPLE_10_SAMPLES", "D3DMULTISAMPLE_11_SAMPLES",
        "D3DMULTISAMPLE_12_SAMPLES", "D3DMULTISAMPLE_13_SAMPLES", "D3DMULTISAMPLE_14_SAMPLES", "D3DMULTISAMPLE_15_SAMPLES",
        "D3DMULTISAMPLE_16_SAMPLES",
    };
    return type <= 16 ? kNames[type] : "";
}

// The cache bit of a state, 0 when the state is not cached.
DWORD CacheBit(D3DRENDERSTATETYPE state)
{
    switch (state) {
    case D3DRS_ZENABLE: return BIT_ZENABLE;
    case D3DRS_ZWRITEENABLE: return BIT_ZWRITE;
    case D3DRS_ALPHABLENDENABLE: return BIT_ALPHABLEND;
    case D3DRS_LIGHTING: return BIT_LIGHTING;
    case D3DRS_SPECULARENABLE: return BIT_SPECULAR;
    case D3DRS_CLIPPING: return BIT_CLIPPING;
    case D3DRS_MULTISAMPLEANTIALIAS: return BIT_MULTISAMPLE;
    default: return 0;
    }
}

// Sampler states take a DWORD even where Direct3D expects a float, so the bits are passed
// unchanged: 1.0f becomes 0x3F800000, not 1.
DWORD FloatBits(float f)
{
    DWORD d;
    memcpy(&d, &f, sizeof(d));
    return d;
}

bool Multisampling()
{
    return s_present.MultiSampleType != D3DMULTISAMPLE_NONE;
}

// Screenshot read-back: the back buffer as RGBA rows, top row first.
bool ReadScreen(QZL::IO::File::ScreenShotImage& image)
{
    // The image handed back points into this buffer, so its pixels hold until the next call, which
    // overwrites or moves them.
    static std::vector<uint8_t> pixels;
    if (!s_device) {
        return false;
    }
    // GetBackBuffer adds a reference, released at the end whether or not the lock worked.
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(s_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
        return false;
    }
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    bool ok = SUCCEEDED(surface->GetDesc(&desc)) && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (ok) {
        pixels.resize(static_cast<size_t>(desc.Width) * desc.Height * 4);
        for (UINT y = 0; y < desc.Height; ++y) {
            // Source rows are stepped by Pitch, which can exceed four bytes times the width; the
            // destination rows are packed.
            const uint8_t* src = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            uint8_t* dst = &pixels[static_cast<size_t>(y) * desc.Width * 4];
            for (UINT x = 0; x < desc.Width; ++x) {
                // Swaps blue and red: source bytes 10, 20, 30 become 30, 20, 10, with alpha forced
                // to 255. This counts on a back buffer of four bytes a pixel in B, G, R order.
                dst[x * 4 + 0] = src[x * 4 + 2];
                dst[x * 4 + 1] = src[x * 4 + 1];
                dst[x * 4 + 2] = src[x * 4 + 0];
                dst[x * 4 + 3] = 0xFF;
            }
        }
        surface->UnlockRect();
        image.width = desc.Width;
        image.height = desc.Height;
        image.stride = desc.Width * 4;
        image.bottomUp = false;
        image.pixels = pixels.data();
    }
    surface->Release();
    return ok;
}

}  // namespace

// When no device can be created this returns false with s_d3d still held; GLDX_Release frees it.
bool GLDX_Init(HWND window)
{
    // First D3DX call: our D3DX lives in the program, so binding it cannot fail.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixInverse(&identity, nullptr, &identity);

    s_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!s_d3d) {
        QZL::Logger::Error("Direct3DCreate9 is Failed!!");
        return false;
    }
    QZL::System* system = QZL::System::getInstance();
    memset(&s_present, 0, sizeof(s_present));
    // Must be set before the setup calls below, which treat windowed and full-screen mode
    // differently.
    s_present.Windowed = system->testFlags(QZL::SYSFLAG_FULLSCREEN) ? 0 : 1;
    s_present.hDeviceWindow = window;
    s_present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    s_present.MultiSampleType = D3DMULTISAMPLE_NONE;
    s_present.MultiSampleQuality = 0;
    s_present.EnableAutoDepthStencil = 1;
    s_present.AutoDepthStencilFormat = D3DFMT_D16;

    // The order matters: the resolution step logs the interval chosen by the first and sets the
    // back buffer format that the antialias check asks about.
    GLDX_SetupVSync();
    GLDX_SetupResolution();
    GLDX_CheckAntialias(system->getAntialiasSamples());
    if (system->testFlags(QZL::SYSFLAG_FULLSCREEN | QZL::SYSFLAG_NO_COMPOSITION)) {
        GLDX_DisableAero();
    }

    D3DCAPS9 caps;
    memset(&caps, 0, sizeof(caps));
    s_d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    // Hardware with vertex shaders 1.1 or later gets mixed processing, which permits both hardware
    // and software vertex work; older hardware gets software alone.
    DWORD behaviour = caps.VertexShaderVersion >= D3DVS_VERSION(1, 1) ? D3DCREATE_MIXED_VERTEXPROCESSING
                                                                       : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Makes the runtime guard its calls with a lock, so that threads other than the creating one
    // may use the device.
    behaviour |= D3DCREATE_MULTITHREADED;
    HRESULT hr = s_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behaviour, &s_present, &s_device);
    if (FAILED(hr)) {
        QZL::Logger::Error("DirectX Error : CreateDevice is %s!!", DXGetErrorStringA(hr));
        QZL::Logger::Log("ソフトウェア T&Lで試してみます。");
        // The second attempt uses the reference rasterizer with the same present parameters. It
        // runs in software and is very slow.
        hr = s_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &s_present, &s_device);
        if (FAILED(hr)) {
            QZL::Logger::Error("DirectX Error : Direct3Dデバイスの生成に失敗しました。%s", DXGetErrorStringA(hr));
            s_device = nullptr;
            return false;
        }
    }
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    s_device->SetTransform(D3DTS_WORLD, &world);
    // Needs the device, and brings the state cache in line with it before anything else draws.
    GLDX_SetDefaultRenderState();
    QZL::IO::File::SetScreenShotSource(ReadScreen);
    GLTEX_Init();
    QZL::GLMODEL_Init();
    GLSHADER_Init();
    return true;
}

// The screenshot source goes first, so no capture can reach a device being released, and the
// device goes before the object that created it. Cleared pointers make a second call harmless.
void GLDX_Release()
{
    QZL::IO::File::SetScreenShotSource(nullptr);
    if (s_device) {
        s_device->Release();
        s_device = nullptr;
    }
    if (s_d3d) {
        s_d3d->Release();
        s_d3d = nullptr;
    }
}

IDirect3D9* GLDX_GetD3D()
{
    return s_d3d;
}

// Adds no reference: the caller must not release the pointer, nor keep it beyond GLDX_Release.
IDirect3DDevice9* GLDX_GetDevice()
{
    return s_device;
}

// Points at the live structure, so a change made through it also alters what this code later
// reads.
D3DPRESENT_PARAMETERS* GLDX_GetPresentParam()
{
    return &s_present;
}

void GLDX_SetupVSync()
{
    D3DDISPLAYMODE mode;
    memset(&mode, 0, sizeof(mode));
    if (s_d3d) {
        s_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    }
    QZL::System* system = QZL::System::getInstance();
    // Vertical sync in a window follows the desktop's rate, so it is accepted just at about 60 Hz:
    // a 144 Hz desktop gets immediate presentation. Full screen skips this test because the mode
    // search below considers 59 and 60 Hz modes alone. Without s_d3d the rate is 0 and the test
    // fails.
    bool rateOk = mode.RefreshRate == 59 || mode.RefreshRate == 60;
    if (system->testFlags(QZL::SYSFLAG_VSYNC) && (!s_present.Windowed || rateOk)) {
        s_present.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
        QZL::Logger::Log("VSYNC有効");
    } else {
        s_present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    // The frame timer paces the loop only without vertical sync.
    GLDX_SetTimerVSync(s_present.PresentationInterval == D3DPRESENT_INTERVAL_DEFAULT);
}

// A window takes the configured size as it is. Full screen needs a size the adapter offers, so it
// searches with the aspect ratio, then without it, and finally settles for 640x480.
void GLDX_SetupResolution()
{
    D3DDISPLAYMODE mode;
    memset(&mode, 0, sizeof(mode));
    if (s_d3d) {
        s_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    }
    // The desktop's format is used in both modes, and the mode search is limited to it.
    s_present.BackBufferFormat = mode.Format;
    s_present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    QZL::System* system = QZL::System::getInstance();
    int width = system->getWidth();
    int height = system->getHeight();
    if (s_present.Windowed) {
        s_present.BackBufferWidth = static_cast<UINT>(width);
        s_present.BackBufferHeight = static_cast<UINT>(height);
        QZL::Logger::Log("□ 設定解像度: [%dx%d] : Present[%d]", width, height,
                         static_cast<int>(s_present.PresentationInterval));
        return;
    }
    // -1 marks that no mode was found. GLDX_SearchDisplayMode writes the size just on success, so
    // the mark survives a failed search.
    s_present.BackBufferWidth = static_cast<UINT>(-1);
    s_present.BackBufferHeight = static_cast<UINT>(-1);
    UINT count = s_d3d ? s_d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, mode.Format) : 0;
    QZL::Logger::Log("使用可能解像度検索 : [%d]", static_cast<int>(count));
    GLDX_SearchDisplayMode(&mode, count, true);
    // Without a real aspect ratio the first search had no shape test, and a second would repeat
    // it.
    bool realAspect = system->getAspectWidth() > 0 && system->getAspectHeight() > 0;
    if (s_present.BackBufferWidth == static_cast<UINT>(-1) && realAspect) {
        QZL::Logger::Warning("  アスペクト比指定失敗。再設定");
        GLDX_SearchDisplayMode(&mode, count, false);
    }
    if (s_present.BackBufferWidth == static_cast<UINT>(-1)) {
        s_present.BackBufferWidth = 640;
        s_present.BackBufferHeight = 480;
        QZL::Logger::Warning("使用可能な解像度が見つからなかった  [%dx%d] → [%dx%d]", width, height, 640, 480);
        system->setResolution(1);
    } else {
        QZL::Logger::Log("使用可能な解像度設定 [%dx%d] → [%dx%d] : Present[%d]", width, height,
                         static_cast<int>(s_present.BackBufferWidth), static_cast<int>(s_present.BackBufferHeight),
                         static_cast<int>(s_present.PresentationInterval));
    }
}

namespace {

// The adapter's mode for a wanted size: among the modes at 59 or 60 Hz at least that large (and,
// with a real aspect w:h, of that shape), the first of the smallest width. Logs each choice
// when asked. False when no mode qualifies.
bool FindDisplayMode(D3DFORMAT format, UINT count, UINT wantW, UINT wantH, int aw, int ah, bool log, UINT* width,
                     UINT* height)
{
    // A zero or negative part switches the shape test off; callers pass -1 for that.
    const bool realAspect = aw > 0 && ah > 0;
    bool found = false;
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        if (!s_d3d || FAILED(s_d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, format, i, &mode))) {
            continue;
        }
        if (mode.RefreshRate != 59 && mode.RefreshRate != 60) {
            continue;
        }
        if (mode.Width < wantW || mode.Height < wantH) {
            continue;
        }
        // Divides before multiplying, in whole numbers. For 16:9, 1920x1080 passes since 1920 / 16
        // * 9 is 1080, while 1366x768 fails: 1366 / 16 is cut to 85, and 85 * 9 is 765.
        if (realAspect && static_cast<int>(mode.Height) != (static_cast<int>(mode.Width) / aw) * ah) {
            continue;
        }
        // Height does not break a tie. For a wanted 1280x720 without aspect, 1280x1024 listed
        // before 1280x720 is kept. The outputs are read only once a mode was found, so callers
        // need not set them.
        if (!found || mode.Width < *width) {
            found = true;
            *width = mode.Width;
            *height = mode.Height;
            if (log) {
                QZL::Logger::Log("\tID: %d [%d×%d]", static_cast<int>(i), static_cast<int>(mode.Width),
                                 static_cast<int>(mode.Height));
            }
        }
    }
    return found;
}

}  // namespace

// Leaves the present parameters untouched when no mode fits, which GLDX_SetupResolution relies on.
void GLDX_SearchDisplayMode(const D3DDISPLAYMODE* current, UINT count, bool aspect)
{
    QZL::System* system = QZL::System::getInstance();
    UINT width = 0;
    UINT height = 0;
    if (FindDisplayMode(current->Format, count, static_cast<UINT>(system->getWidth()),
                        static_cast<UINT>(system->getHeight()), aspect ? system->getAspectWidth() : -1,
                        aspect ? system->getAspectHeight() : -1, true, &width, &height)) {
        s_present.BackBufferWidth = width;
        s_present.BackBufferHeight = height;
    }
}

// Answers which size a resolution row would get in full screen, with the same two-stage search as
// GLDX_SetupResolution but without changing the present parameters. It has no 640x480 fallback:
// false means the row is unknown or nothing fits.
bool GLDX_GetFullScreenSize(int row, UINT* width, UINT* height)
{
    int wantW = 0;
    int wantH = 0;
    QZL::System* system = QZL::System::getInstance();
    D3DDISPLAYMODE desktop;
    if (!s_d3d || !system || !QZL::System::getResolutionSize(row, &wantW, &wantH) ||
        FAILED(s_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) {
        return false;
    }
    const UINT count = s_d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, desktop.Format);
    const UINT w = static_cast<UINT>(wantW);
    const UINT h = static_cast<UINT>(wantH);
    return FindDisplayMode(desktop.Format, count, w, h, system->getAspectWidth(), system->getAspectHeight(), false,
                           width, height) ||
           FindDisplayMode(desktop.Format, count, w, h, -1, -1, false, width, height);
}

// Looks for the highest usable sample type at or below the one asked for. It reads Windowed and
// both buffer formats from the present parameters, so those must be set first.
HRESULT GLDX_CheckAntialias(int samples)
{
    if (samples <= 0) {
        s_present.MultiSampleType = D3DMULTISAMPLE_NONE;
        s_present.MultiSampleQuality = 0;
        QZL::Logger::Print("□ MSAA OFF\n");
        return 0;
    }
    // Stays in force if the loop never runs for want of s_d3d, so that case ends as antialiasing
    // off.
    HRESULT hr = D3DERR_NOTAVAILABLE;
    int chosen = 0;
    DWORD quality = 0;
    for (int t = samples; t >= 1 && s_d3d; --t) {
        DWORD colourLevels = 0;
        DWORD depthLevels = 0;
        D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(t);
        hr = s_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, s_present.BackBufferFormat,
                                               s_present.Windowed, type, &colourLevels);
        if (SUCCEEDED(hr)) {
            // Colour and depth buffers must share one multisample type, so a type that just one of
            // them supports is passed over.
            hr = s_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, s_present.AutoDepthStencilFormat,
                                                   s_present.Windowed, type, &depthLevels);
        }
        if (SUCCEEDED(hr)) {
            chosen = t;
            // The device reports a number of levels while the quality is an index from 0, so 8
            // colour and 4 depth levels give quality 3, the highest both accept.
            quality = (colourLevels < depthLevels ? colourLevels : depthLevels) - 1;
            break;
        }
    }
    if (FAILED(hr)) {
        QZL::Logger::Print("□ MSAA NG [%s]\n", DXGetErrorStringA(hr));
        s_present.MultiSampleType = D3DMULTISAMPLE_NONE;
        s_present.MultiSampleQuality = 0;
        return hr;
    }
    s_present.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(chosen);
    s_present.MultiSampleQuality = quality;
    QZL::Logger::Print("□ MSAA USABLE [Type:%s Quality:%d]\n", MultiSampleName(static_cast<DWORD>(chosen)),
                       static_cast<int>(quality));
    if (chosen != 0) {
        // Direct3D does not allow a lockable back buffer together with multisampling.
        s_present.Flags &= ~static_cast<DWORD>(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    }
    return hr;
}

void GLDX_DisableAero()
{
    HMODULE library = LoadLibraryA("dwmapi.dll");
    if (!library) {
        return;
    }
    typedef HRESULT (*EnableComposition)(UINT);
    // Looked up at run time, so a system lacking the library or the function just carries on with
    // composition as it is.
    EnableComposition enable = reinterpret_cast<EnableComposition>(GetProcAddress(library, "DwmEnableComposition"));
    if (enable) {
        enable(0);
        QZL::Logger::Log("Windows Aeroを無効化");
    }
}

void GLDX_SetDefaultRenderState()
{
    // Has to agree with the calls below. They go straight to the device because
    // GLDX_SetRenderState would drop those the cache already shows as set, whatever the device
    // really holds.
    s_stateBits = BIT_ZENABLE | BIT_ZWRITE | BIT_LIGHTING | BIT_CLIPPING;
    s_blendMode = 0;
    IDirect3DDevice9* d = s_device;
    if (!d) {
        return;
    }
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_CLIPPING, 1);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    // Rejects pixels with an alpha below 1 of 255, so fully transparent ones write neither colour
    // nor depth.
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHAREF, 1);
    if (Multisampling()) {
        s_stateBits |= BIT_MULTISAMPLE;
        d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
    } else {
        d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
    }
    // At stage 0 the current colour is the diffuse one, so colour and alpha are the texture
    // multiplied by the lit or vertex colour.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    DWORD filter = static_cast<DWORD>(QZL::System::getInstance()->getTextureFilter());
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        // No mipmap filter: sampling stays on the largest level.
        d->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetSamplerState(sampler, D3DSAMP_MINFILTER, filter);
        d->SetSamplerState(sampler, D3DSAMP_MAGFILTER, filter);
        d->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        d->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, FloatBits(0.0f));
    }
    GLLIGHT_Init();
    GLFOG_Reset();
    D3DMATERIAL9 material;
    memset(&material, 0, sizeof(material));
    material.Diffuse = D3DCOLORVALUE{0.8f, 0.8f, 0.8f, 1.0f};
    material.Ambient = D3DCOLORVALUE{0.2f, 0.2f, 0.2f, 1.0f};
    material.Specular = D3DCOLORVALUE{0.2f, 0.2f, 0.2f, 1.0f};
    d->SetMaterial(&material);
    // These are the factors of blend preset 0. They must match s_blendMode as set above, since
    // GLDX_SetBlendMode(0) would otherwise skip setting them.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTexture(0, nullptr);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
}

HRESULT GLDX_SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state == D3DRS_FOGENABLE) {
        return D3D_OK;  // fog is the model shaders' work
    }
    // Without a multisampled back buffer the state has no effect, so the request counts as done
    // and the cache is left alone.
    if (state == D3DRS_MULTISAMPLEANTIALIAS && !Multisampling()) {
        return D3D_OK;
    }
    // Tested before the cache changes, so a call without a device does not mark a state as set.
    if (!s_device) {
        return D3DERR_INVALIDCALL;
    }
    DWORD bit = CacheBit(state);
    if (bit) {
        // The cache knows on and off alone: two different non-zero values count as equal, and the
        // second is not sent.
        bool on = value != 0;
        if (((s_stateBits & bit) != 0) == on) {
            return D3D_OK;
        }
        // The bit is known to differ here, so flipping it stores the new value. States without a
        // bit skip the cache and go to the device on each call.
        s_stateBits ^= bit;
    }
    return s_device->SetRenderState(state, value);
}

// Chooses the factors alone; blending itself is switched by D3DRS_ALPHABLENDENABLE.
void GLDX_SetBlendMode(int preset)
{
    if (preset == s_blendMode) {
        return;
    }
    // Recorded before the range test: an unknown preset leaves the factors as they were, and a
    // later change to a valid one still gets through.
    s_blendMode = preset;
    // Source and destination factors, whose products are added. Row 2 gives dst * (1 - src), which
    // darkens; row 3 gives dst * src. Row 4 gives src * (1 - dst), so a white source inverts the
    // picture. Row 5 gives src * (1 - dst) + dst * (1 - src), where white on white turns black.
    static const DWORD kFactors[6][2] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},     {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},    {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
    };
    // The cast turns a negative preset into a huge number, so one comparison covers both ends.
    if (static_cast<unsigned>(preset) >= 6u || !s_device) {
        return;
    }
    s_device->SetRenderState(D3DRS_SRCBLEND, kFactors[preset][0]);
    s_device->SetRenderState(D3DRS_DESTBLEND, kFactors[preset][1]);
}

// Not cached: the texture is passed on even if it is already bound.
HRESULT GLDX_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    return s_device ? s_device->SetTexture(stage, texture) : D3DERR_INVALIDCALL;
}

HRESULT GLDX_SetFVF(DWORD fvf)
{
    return s_device ? s_device->SetFVF(fvf) : D3DERR_INVALIDCALL;
}

const char* GLDX_GetBlendModeName(int preset)
{
    return static_cast<unsigned>(preset) < 6u ? kBlendNames[preset] : "";
}

// The range test comes before the shift by one, so 0 and values above 26 never index the table.
const char* GLDX_GetTextureOpName(int op)
{
    return op >= 1 && op <= 26 ? kTextureOpNames[op - 1] : "----";
}

bool GLDX_HookDebugRuntime()
{
    // The hooks patch the import table of "d3d9.dll"; this platform has none to patch.
    MessageBoxA(nullptr, "d3d9.dll のフックに失敗しました", "QZL", MB_OK | MB_ICONERROR);
    return false;
}

// Returns the cached BIT_ flags without asking the device.
DWORD GLDX_GetStateBits()
{
    return s_stateBits;
}

// The preset last asked for, which may be out of range and then does not describe the factors in
// force.
int GLDX_GetBlendMode()
{
    return s_blendMode;
}
