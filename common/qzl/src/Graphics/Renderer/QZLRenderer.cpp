/*
 * Turns queued callbacks into a finished picture, owning the cameras, two draw lists and the
 * screen-sized buffers this takes. Per frame, addDrawList queues entries, update advances cameras
 * and fades, draw sorts both lists and runs list 0, drawPostPass adds cross-fade, glare, list 1
 * and colour fade, and present shows the result. The order matters: list 1 is sorted in draw, and
 * a snapshot reads the screen copy left by the frame before. The buffers of createScreenResources
 * hang on the device and have to go through releaseScreenResources before a device reset.
 */
#include "Graphics/Renderer/QZLRenderer.h"

#include <cmath>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/DBGMenu.h"
#include "Debug/QZLLogger.h"
#include "Debug/QZLProfiler.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLRenderTarget.h"
#include "Graphics/QZLShader.h"
#include "Graphics/QZLTexture.h"
#include "Utility/QZLGameTime.h"
#include "d3d9/DXErr.h"

// Handed to the effect whenever buildGlare runs with one, so a new value shows in the next glare.
float gHighlightParam = 3.0f;

namespace QZL {

namespace {

const uint32_t kColourSort = 0xA0B40000;
const uint32_t kColourExec = 0xA0320000;
// Low-pass reads offset by half a texel of the 128 x 128 highlight buffers.
const float kLowpassUV[4] = {0.00390625f, 0.00390625f, 1.00390625f, 1.00390625f};
// kLowpassUV is worked out from this size (0.5 / 128 = 0.00390625) and has to change with it.
const int kHighlightSize = 128;

// Has to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE field by field, as its size is passed as the vertex
// stride.
struct ColourVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

DWORD SettingsFilter()
{
    System* system = System::getInstance();
    return system ? static_cast<DWORD>(system->getTextureFilter()) : D3DTEXF_LINEAR;
}

bool PostFilterSetting()
{
    System* system = System::getInstance();
    return system && system->testFlags(SYSFLAG_POST_FILTER);
}

void IdentityWorld(IDirect3DDevice9* device)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
}

// Resolution-table size (the virtual screen), or the back buffer without settings.
void VirtualSize(int* width, int* height)
{
    System* system = System::getInstance();
    const D3DPRESENT_PARAMETERS* pp = GLDX_GetPresentParam();
    *width = system ? system->getWidth() : static_cast<int>(pp->BackBufferWidth);
    *height = system ? system->getHeight() : static_cast<int>(pp->BackBufferHeight);
}

}  // namespace

Renderer* Renderer::mpInstance = nullptr;

// Keeps a window's picture at its own size in the corner. In full screen it is enlarged to a wider
// back buffer, refitted if it sticks out, and centred: 640 x 480 on 1920 x 1080 first becomes 1920
// x 1440, then takes the ratio 2.25 and ends as 1440 x 1080 with left at 240.
Renderer::DrawArea Renderer::FitDrawArea(int width, int height, UINT backWidth, UINT backHeight, bool windowed)
{
    DrawArea area = {1.0f, width, height, 0.0f, 0.0f};
    if (windowed || width <= 0 || height <= 0) {
        return area;
    }
    const int bw = static_cast<int>(backWidth);
    const int bh = static_cast<int>(backHeight);
    auto scaleBy = [&](float scale) {
        area.scale = scale;
        area.width = static_cast<int>(static_cast<float>(width) * scale);
        area.height = static_cast<int>(static_cast<float>(height) * scale);
    };
    // Extra height alone does not enlarge the picture: 1280 x 720 on 1280 x 1024 stays unscaled,
    // with 152 rows free above it.
    if (bw > width) {
        scaleBy(static_cast<float>(bw) / static_cast<float>(width));
    }
    // Reached as well when the back buffer is too small: 1280 x 720 on 1024 x 768 takes the ratio
    // 0.8 and becomes 1024 x 576.
    if (area.width > bw || area.height > bh) {
        // Scaled to the width it would reach past the back buffer's top and bottom (848 x 480
        // on 1280 x 720 is 724 rows): the smaller of the two ratios keeps it inside.
        const float byWidth = static_cast<float>(bw) / static_cast<float>(width);
        const float byHeight = static_cast<float>(bh) / static_cast<float>(height);
        scaleBy(byWidth < byHeight ? byWidth : byHeight);
        // Float rounding could still carry a side past the edge, so both are clamped.
        area.width = area.width < bw ? area.width : bw;
        area.height = area.height < bh ? area.height : bh;
    }
    // Ends in .5 when the number of spare pixels is odd; code that needs whole pixels has to cut
    // it.
    area.left = (static_cast<float>(bw) - static_cast<float>(area.width)) * 0.5f;
    area.top = (static_cast<float>(bh) - static_cast<float>(area.height)) * 0.5f;
    return area;
}

Renderer* Renderer::Create()
{
    return new (Memory::AREA_TYPE_SYS) Renderer();
}

void Renderer::Destroy()
{
    // The destructor sets mpInstance to null, so a second call finds nothing to delete.
    if (mpInstance) {
        delete mpInstance;
    }
}

Renderer::Renderer()
    : mClearColor(0), mClearViewport(), mDrawViewport(), mDrawRect(), mScreenCopySize(1024), mSourceRect(),
      mVirtualViewport(), mFadeRect(), mSnapshotSource(), mNoScaling(0), mSameArea(0), mScale(1.0f), mPause(0),
      mpCameras(), mColourFade(), mSnapshotRequest(0), mCrossFade(), mWorkCopyRequest(0), mRenderTargets(),
      mpScreenCopy(nullptr), mpScreenCopySurface(nullptr), mpSnapshot(nullptr), mpSnapshotSurface(nullptr),
      mSnapshotViewport(), mpWorkCopy(nullptr), mpWorkCopySurface(nullptr), mWorkViewport(), mpBackBuffer(nullptr),
      mpDeviceDepth(nullptr), mpSceneDepth(nullptr), mpPostFilter(nullptr), mpStaticEffect(nullptr),
      mpHighlight(), mpScreenCopyTarget(nullptr), mGlareFromScreenCopy(0), mpStereo(), mStereoCalls(0), mFrustum()
{
    for (DrawList& list : mDrawLists) {
        // Both lists watch mPause: entries added while it is set are marked temporary, and
        // purgeDrawLists can drop them apart from the rest.
        list.setPauseSwitch(&mPause);
    }
    // White means no colour fade and 0 an invisible snapshot, so the picture starts out unchanged.
    mColourFade.Set(0xFFFFFFFF);
    mCrossFade.Set(0.0f);
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    GLDX_SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
    // Takes slot 0, as the camera array is still empty.
    createCamera(GLCAM_FLAG_MAIN | GLCAM_FLAG_SFACECLEAR | GLCAM_FLAG_ZCLEAR, nullptr);
    createScreenResources();
}

Renderer::~Renderer()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    // Cleared first, so that a ForgetDrawEntries call during the teardown returns at once and does
    // not reach an object half destroyed.
    mpInstance = nullptr;
    for (int i = CAMERA_NUM - 1; i >= 0; --i) {
        GLCAM_Delete(mpCameras[i]);
        mpCameras[i] = nullptr;
    }
    releaseScreenResources();
}

// ---------------------------------------------------------------------------------------
// Screen resources.

void Renderer::createScreenResources()
{
    // Overwrites the members without releasing what they held, so it may run only on a new object
    // or after releaseScreenResources. Without a device the rectangles and viewports are still
    // worked out, which needs the present parameters.
    IDirect3DDevice9* device = GLDX_GetDevice();
    const D3DPRESENT_PARAMETERS* pp = GLDX_GetPresentParam();
    int W = 0;
    int H = 0;
    VirtualSize(&W, &H);
    memset(mRenderTargets, 0, sizeof(mRenderTargets));
    if (device) {
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer);
        if (mpBackBuffer) {
            device->ColorFill(mpBackBuffer, nullptr, 0);
        }
        // This call and GetBackBuffer each add a reference, which releaseScreenResources gives
        // back.
        device->GetDepthStencilSurface(&mpDeviceDepth);
    }

    // The scene depth covers the square screen textures and the whole back buffer (a
    // full-screen back buffer may be larger than the square).
    mScreenCopySize = W > 1024 ? 2048 : 1024;
    // Virtual screens up to 1024 wide use a square of 1024; a wider one, such as 1280 x 720, gets
    // 2048.
    UINT edge = static_cast<UINT>(mScreenCopySize);
    if (device) {
        UINT depthWidth = pp->BackBufferWidth > edge ? pp->BackBufferWidth : edge;
        UINT depthHeight = pp->BackBufferHeight > edge ? pp->BackBufferHeight : edge;
        // Direct3D needs a depth surface at least as large as the render target and with the same
        // multisampling, hence the larger edges and the back buffer's settings.
        HRESULT hr = device->CreateDepthStencilSurface(depthWidth, depthHeight, D3DFMT_D16, pp->MultiSampleType,
                                                       pp->MultiSampleQuality, 1, &mpSceneDepth, nullptr);
        if (FAILED(hr)) {
            Logger::Warning("CreateDepthStencilSurface : %s", DXGetErrorStringA(hr));
        }
        float size = static_cast<float>(edge);
        mpScreenCopy = GLTEX_Create(size, size, D3DFMT_X8R8G8B8);
        if (mpScreenCopy) {
            mpScreenCopy->texture->GetSurfaceLevel(0, &mpScreenCopySurface);
        }
        // The snapshot is square whatever the screen's shape: copyToTexture squeezes the picture
        // into it and drawCrossFade stretches it back.
        float snapshot = H > 600 ? 1024.0f : 512.0f;
        mpSnapshot = GLTEX_Create(snapshot, snapshot, D3DFMT_A8R8G8B8);
        if (mpSnapshot) {
            mpSnapshot->texture->GetSurfaceLevel(0, &mpSnapshotSurface);
        }
        mpWorkCopy = GLTEX_Create(512.0f, 512.0f, D3DFMT_A8R8G8B8);
        if (mpWorkCopy) {
            mpWorkCopy->texture->GetSurfaceLevel(0, &mpWorkCopySurface);
        }
        // The glare buffers are made only if the setting is on at this moment. Switched on later,
        // it has no effect until the resources are made again, because buildGlare and addGlare
        // return without mpPostFilter.
        if (PostFilterSetting()) {
            mpPostFilter = new (Memory::AREA_TYPE_SYS) RenderTarget("ポストフィルタ用バッファ");
            mpPostFilter->CreateColorTarget(pp->BackBufferWidth, pp->BackBufferHeight, D3DFMT_A8R8G8B8);
            mpHighlight[0] = new (Memory::AREA_TYPE_SYS) RenderTarget("ハイライト用バッファ1");
            mpHighlight[0]->CreateColorTarget(kHighlightSize, kHighlightSize, D3DFMT_A8R8G8B8);
            mpHighlight[1] = new (Memory::AREA_TYPE_SYS) RenderTarget("ハイライト用バッファ2");
            mpHighlight[1]->CreateColorTarget(kHighlightSize, kHighlightSize, D3DFMT_A8R8G8B8);
            if (mpScreenCopy) {
                mpScreenCopyTarget = new (Memory::AREA_TYPE_SYS) RenderTarget("画面コピー");
                mpScreenCopyTarget->attachExternalTexture(mpScreenCopy->texture, edge, edge, D3DFMT_X8R8G8B8);
            }
        }
    }

    // The draw area: the virtual screen, scaled up in full screen, and centred there.
    const DrawArea area = FitDrawArea(W, H, pp->BackBufferWidth, pp->BackBufferHeight, pp->Windowed != 0);
    const int w = area.width;
    const int h = area.height;
    mScale = area.scale;
    if (mScale != 1.0f) {
        Logger::Log("描画領域補正 %dx%d %.2f", W, H, static_cast<double>(mScale));
    }
    // The clear viewport is the whole back buffer, the draw viewport the picture inside it, and
    // mSourceRect the unscaled virtual screen. mDrawRect holds left, top, right and bottom edges,
    // so code that wants a width or height has to subtract.
    mClearViewport = D3DVIEWPORT9{0, 0, pp->BackBufferWidth, pp->BackBufferHeight, 0.0f, 1.0f};
    mDrawViewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
    mDrawRect[0] = 0.0f;
    mDrawRect[1] = 0.0f;
    mDrawRect[2] = static_cast<float>(w);
    mDrawRect[3] = static_cast<float>(h);
    mSourceRect[0] = 0.0f;
    mSourceRect[1] = 0.0f;
    mSourceRect[2] = static_cast<float>(W);
    mSourceRect[3] = static_cast<float>(H);
    Logger::Log("Width %d/%d, Height %d/%d", w, W, h, H);
    if (!pp->Windowed) {
        mDrawRect[0] = area.left;
        mDrawRect[1] = area.top;
        mDrawRect[2] = area.left + static_cast<float>(w);
        mDrawRect[3] = area.top + static_cast<float>(h);
        // A viewport takes whole pixels, so a left edge of 0.5 becomes an X of 0.
        mDrawViewport.X = static_cast<DWORD>(static_cast<int>(area.left));
        mDrawViewport.Y = static_cast<DWORD>(static_cast<int>(area.top));
    }
    // Compares sizes with the back buffer, while mNoScaling compares them with the virtual screen:
    // 1280 x 720 centred on 1280 x 1024 is unscaled but not the same area, so it still needs its
    // bars cleared.
    mSameArea = mClearViewport.Width == mDrawViewport.Width && mClearViewport.Height == mDrawViewport.Height;
    if (!mSameArea) {
        Logger::Log("クリア領域と描画領域が一致しないのでスケーリング");
    }
    Logger::Log("描画矩形   %0.0f, %0.0f, %0.0f, %0.0f", static_cast<double>(mDrawRect[0]),
                static_cast<double>(mDrawRect[1]), static_cast<double>(mDrawRect[2]),
                static_cast<double>(mDrawRect[3]));
    Logger::Log("描画領域   %d, %d, %d, %d", static_cast<int>(mDrawViewport.X), static_cast<int>(mDrawViewport.Y),
                static_cast<int>(mDrawViewport.Width), static_cast<int>(mDrawViewport.Height));
    Logger::Log("クリア領域 %d, %d, %d, %d", static_cast<int>(mClearViewport.X), static_cast<int>(mClearViewport.Y),
                static_cast<int>(mClearViewport.Width), static_cast<int>(mClearViewport.Height));
    mVirtualViewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(W), static_cast<DWORD>(H), 0.0f, 1.0f};
    // An edge of 0 is not used for drawing, as copyToTexture returns when there is no snapshot
    // texture.
    DWORD snapshotEdge = mpSnapshot ? static_cast<DWORD>(mpSnapshot->width) : 0;
    mSnapshotViewport = D3DVIEWPORT9{0, 0, snapshotEdge, snapshotEdge, 0.0f, 1.0f};
    mWorkViewport = D3DVIEWPORT9{0, 0, 512, 512, 0.0f, 1.0f};
    for (float* rect : {mFadeRect, mSnapshotSource}) {
        rect[0] = 0.0f;
        rect[1] = 0.0f;
        rect[2] = static_cast<float>(W);
        rect[3] = static_cast<float>(H);
    }
    mNoScaling = std::fabs(static_cast<float>(w - W)) < 0.0001f && std::fabs(static_cast<float>(h - H)) < 0.0001f;
}

void Renderer::releaseTexture(_GL2DOBJ_T** texture, IDirect3DSurface9** surface)
{
    // The surface holds a reference of its own to level 0, so releasing the texture alone would
    // keep the memory alive.
    if (*surface) {
        (*surface)->Release();
        *surface = nullptr;
    }
    GLTEX_Release(texture);
    *texture = nullptr;
}

void Renderer::releaseScreenResources()
{
    GLDX_SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
    // mpScreenCopyTarget is attached to the texture of mpScreenCopy, so it is deleted before that
    // texture is released.
    RenderTarget** targets[4] = {&mpPostFilter, &mpHighlight[0], &mpHighlight[1], &mpScreenCopyTarget};
    for (RenderTarget** target : targets) {
        if (*target) {
            delete *target;
            *target = nullptr;
        }
    }
    releaseTexture(&mpScreenCopy, &mpScreenCopySurface);
    releaseTexture(&mpSnapshot, &mpSnapshotSurface);
    releaseTexture(&mpWorkCopy, &mpWorkCopySurface);
    IDirect3DSurface9** surfaces[3] = {&mpBackBuffer, &mpDeviceDepth, &mpSceneDepth};
    for (IDirect3DSurface9** surface : surfaces) {
        if (*surface) {
            (*surface)->Release();
            *surface = nullptr;
        }
    }
    // Slots handed out by createRenderTarget are emptied too, so their users have to ask for a new
    // one after the resources are rebuilt.
    for (GLRT_T& slot : mRenderTargets) {
        releaseTexture(&slot.texture, &slot.surface);
        slot.used = 0;
    }
}

// ---------------------------------------------------------------------------------------
// Frame.

void Renderer::update()
{
    // The array has no gaps, since createCamera fills the first free slot and deleteCamera closes
    // the hole it makes. The first null therefore ends the list, here and in the other camera
    // loops.
    for (_GLCAM_T* camera : mpCameras) {
        if (!camera) {
            break;
        }
        GLCAM_Update(camera);
    }
    // Fades move by the scaled frame count and not by 1 per call, so their lengths are in those
    // units.
    float step = GameTime::GetInstance()->GetScaledFrames();
    mColourFade.Update(step);
    mCrossFade.Update(step);
}

void Renderer::runList(int list)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    for (_GLCAM_T* camera : mpCameras) {
        if (!camera) {
            break;
        }
        // The world matrix is reset for each camera, since a callback run for the camera before
        // may have left its own. exec calls the entries that share a layer bit with the camera's
        // flags, so one entry can be drawn once per camera.
        GLCAM_Apply(camera);
        IdentityWorld(device);
        mDrawLists[list].exec(camera->flags);
    }
}

void Renderer::draw()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    if (!device) {
        return;
    }
    Profiler::Begin("DrawListSort", kColourSort);
    mDrawLists[0].sort();
    // List 1 is sorted here although drawPostPass runs it, and that function does not sort.
    mDrawLists[1].sort();
    Profiler::End("DrawListSort");
    if (!mSameArea) {
        // The letterbox bars.
        device->SetViewport(&mClearViewport);
        // Clear stays inside the viewport: this one blackens the whole back buffer, and the next
        // fills just the picture with mClearColor.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    device->SetViewport(&mDrawViewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, mClearColor, 1.0f, 0);
    Profiler::Begin("DrawListExec", kColourExec);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    runList(0);
    Profiler::End("DrawListExec");
}

void Renderer::setScreenSampler(DWORD filter)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
}

bool Renderer::glareOn() const
{
    return PostFilterSetting() && DBGMENU_IsGlare();
}

// The effect's glare passes write every texel of their target opaque (white vertex alpha
// under the half blend), so the buffers' earlier content is never read and the glare's
// alpha is 255 everywhere. Without them the fixed program draws with the texture's alpha.
bool Renderer::glareByEffect() const
{
    // Both techniques have to exist. With one missing, part of the glare would come from the fixed
    // program and need not be opaque, so buildGlare has to clear its buffers first.
    return mpStaticEffect && mpStaticEffect->GetTechniqueByName("HighlightShader") &&
           mpStaticEffect->GetTechniqueByName("LowpassShader");
}

// The screen copy of step 6 holds the picture the post filter would copy when it is the
// whole back buffer, unscaled, and no cross-fade is drawn over the back buffer before it is
// taken: the glare then reads it there and the post filter's full-size copy is left out.
bool Renderer::glareFromScreenCopy() const
{
    // The same condition as in step 3 of drawPostPass. It has to be read before step 4 clears
    // mSnapshotRequest, so drawPostPass stores the answer in mGlareFromScreenCopy for buildGlare.
    bool crossFadeDrawn = mCrossFade.IsRunning() && !mSnapshotRequest;
    return mpScreenCopyTarget && mpScreenCopySurface && mSameArea && mNoScaling && mDrawRect[0] == 0.0f &&
           mDrawRect[1] == 0.0f && !crossFadeDrawn;
}

void Renderer::drawPostPass()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    if (!device || !mpBackBuffer) {
        return;
    }
    // 1. The picture for the glare; a target that cannot take it is dropped until the
    // next reset.
    mGlareFromScreenCopy = glareFromScreenCopy() ? 1 : 0;
    // The copy is made only when the screen copy cannot serve. A null mpPostFilter also makes
    // buildGlare and addGlare return, so after a failure the frame goes on without glare.
    if (glareOn() && mpPostFilter && !mGlareFromScreenCopy && FAILED(mpPostFilter->copyBackBuffer())) {
        delete mpPostFilter;
        mpPostFilter = nullptr;
    }
    // 2. Screen-space drawing: exact pixels unless the picture is scaled.
    DWORD screenFilter = mNoScaling ? static_cast<DWORD>(D3DTEXF_POINT) : SettingsFilter();
    setScreenSampler(screenFilter);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // 3. The snapshot of an earlier frame over this one while the cross-fade runs.
    if (mCrossFade.IsRunning() && !mSnapshotRequest) {
        // Left out in the frame that asks for a snapshot, because mpSnapshot still holds an older
        // picture then.
        drawCrossFade(screenFilter);
    }
    // 4. A new snapshot (of the previous frame's screen copy).
    if (mSnapshotRequest) {
        mSnapshotRequest = 0;
        // Has to stay ahead of step 6: after it, the snapshot would hold this frame's scene, and a
        // fade between two scenes would start from the new one.
        copyToTexture(mpSnapshot, mpSnapshotSurface, mSnapshotViewport, screenFilter);
    }
    // 5. The work copy.
    if (mWorkCopyRequest) {
        mWorkCopyRequest = 0;
        copyToTexture(mpWorkCopy, mpWorkCopySurface, mWorkViewport, screenFilter);
    }
    // 6. The screen copy of this frame's scene.
    copyScreen();
    // 7. The glare from the copied picture.
    buildGlare();
    // 8. Back to the screen.
    device->SetRenderTarget(0, mpBackBuffer);
    // Steps 4, 5 and 7 may leave other surfaces bound. SetRenderTarget also resets the viewport to
    // the full target, so the viewport is set last.
    device->SetDepthStencilSurface(mpSceneDepth);
    device->SetViewport(&mDrawViewport);
    // 9. The glare added.
    addGlare();
    // 10. The overlay pass.
    Profiler::Begin("DrawListExec", kColourExec);
    setScreenSampler(SettingsFilter());
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // Gives the overlay callbacks ordinary alpha blending, whatever factors the steps before them
    // used.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    runList(1);
    Profiler::End("DrawListExec");
    // 11. The colour fade.
    drawColourFade();
    // 12.
    setScreenSampler(SettingsFilter());
}

void Renderer::drawCrossFade(DWORD filter)
{
    if (!mpSnapshot) {
        return;
    }
    // Over the whole drawn picture, so that a scaled picture is covered too.
    float rect[4] = {mDrawRect[0], static_cast<float>(static_cast<int>(mDrawRect[1])), mDrawRect[2] - mDrawRect[0],
                     mDrawRect[3] - mDrawRect[1]};
    float source[4] = {0.0f, 0.0f, mpSnapshot->width, mpSnapshot->height};
    // The fade value becomes the snapshot's alpha: 0.5 gives 127, so the old picture is drawn with
    // 0x7FFFFFFF over the new one. Both ends are clamped, because the result has to fit into 8
    // bits.
    float opacity = mCrossFade.GetCurrent();
    if (opacity < 0.0f) {
        opacity = 0.0f;
    }
    uint32_t alpha = static_cast<uint32_t>(opacity * 255.0f);
    if (alpha > 255) {
        alpha = 255;
    }
    setScreenSampler(SettingsFilter());
    GLTEX_Draw(mpSnapshot, rect, source, (alpha << 24) | 0xFFFFFF);
    // Puts back the caller's filter, which the following steps expect.
    setScreenSampler(filter);
}

void Renderer::copyToTexture(_GL2DOBJ_T* texture, IDirect3DSurface9* surface, const D3DVIEWPORT9& viewport,
                             DWORD filter)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    // The request flag is cleared before the call, so a copy that cannot be made is dropped and
    // not tried again in the next frame.
    if (!texture || !surface || !mpScreenCopy) {
        return;
    }
    device->SetRenderTarget(0, surface);
    device->SetDepthStencilSurface(mpSceneDepth);
    device->SetViewport(&viewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    setScreenSampler(SettingsFilter());
    float rect[4] = {0.0f, 0.0f, texture->width, texture->height};
    // mSnapshotSource is the virtual screen's corner of the larger square, so just the used part
    // is stretched over the target: 848 x 480 out of 1024 x 1024 fills all of 512 x 512.
    GLTEX_Draw(mpScreenCopy, rect, mSnapshotSource, 0xFFFFFFFF);
    device->SetViewport(&mVirtualViewport);
    setScreenSampler(filter);
}

void Renderer::copyScreen()
{
    if (!mpScreenCopySurface) {
        return;
    }
    // The drawn rectangle of the back buffer from its whole-pixel corner (where the picture is
    // drawn, between bars too), brought to the virtual-screen size when the picture is scaled.
    const LONG left = static_cast<LONG>(DrawLeft());
    const LONG top = static_cast<LONG>(DrawTop());
    RECT source = {left, top, left + static_cast<LONG>(mDrawRect[2] - mDrawRect[0]),
                   top + static_cast<LONG>(mDrawRect[3] - mDrawRect[1])};
    RECT dest = {static_cast<LONG>(mSourceRect[0]), static_cast<LONG>(mSourceRect[1]), static_cast<LONG>(mSourceRect[2]),
                 static_cast<LONG>(mSourceRect[3])};
    // An unscaled picture has source and destination of equal size and is copied pixel for pixel.
    // A scaled one is resampled, such as 1440 x 1080 brought back to 640 x 480.
    D3DTEXTUREFILTERTYPE filter = mNoScaling ? D3DTEXF_NONE : D3DTEXF_LINEAR;
    HRESULT hr = GLDX_GetDevice()->StretchRect(mpBackBuffer, &source, mpScreenCopySurface, &dest, filter);
    if (FAILED(hr)) {
        Logger::Error("DirectX Error : StretchRect is %s\n", DXGetErrorStringA(hr));
    }
}

void Renderer::buildGlare()
{
    // mpPostFilter is needed even when the screen copy is the source, since its size is read
    // below.
    if (!glareOn() || !mpPostFilter || !mpHighlight[0] || !mpHighlight[1]) {
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    // Drawn by the effect, every texel is written before it is read.
    if (!glareByEffect()) {
        mpHighlight[0]->clear();
        mpHighlight[1]->clear();
    }
    mpHighlight[0]->bind(0);
    device->SetViewport(&mpHighlight[0]->getViewport());
    // Texture times vertex colour, for colour and alpha alike: with white vertices the fixed
    // program passes the picture on unchanged when there is no effect.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);

    // The bright part of the picture into A, from the part of the texture that holds it: the
    // screen copy's corner of the virtual-screen size, or the draw area of the back buffer's
    // copy (the bars left out).
    RenderTarget* picture = mpPostFilter;
    float part[4] = {DrawLeft(), DrawTop(), mDrawRect[2] - mDrawRect[0], mDrawRect[3] - mDrawRect[1]};
    float texWidth = static_cast<float>(mpPostFilter->getWidth());
    float texHeight = static_cast<float>(mpPostFilter->getHeight());
    if (mGlareFromScreenCopy) {
        picture = mpScreenCopyTarget;
        // Divided by the texture size below, an 848 x 480 screen in the 1024 square ends at
        // 848/1024 = 0.828125 across and 480/1024 = 0.46875 down, so the unused rest of the square
        // is not read.
        memcpy(part, mSourceRect, sizeof(part));
        texWidth = static_cast<float>(mScreenCopySize);
        texHeight = texWidth;
    }
    part[0] /= texWidth;
    part[2] /= texWidth;
    part[1] /= texHeight;
    part[3] /= texHeight;
    picture->mpEffect = mpStaticEffect;
    picture->mTechnique = "HighlightShader";
    if (mpStaticEffect) {
        mpStaticEffect->SetFloat("HighlightParam", gHighlightParam);
    }
    const float whole[4] = {0.0f, 0.0f, static_cast<float>(kHighlightSize), static_cast<float>(kHighlightSize)};
    picture->draw(whole, 0xFFFFFFFF, part);

    // Blurred back and forth between the buffers, ending in A.
    for (int pass = 0; pass < GLARE_LOWPASS_NUM; ++pass) {
        // Pass 0 reads buffer 0 and writes buffer 1, and pass 1 goes the other way, so no buffer
        // is read while it is the render target. GLARE_LOWPASS_NUM has to be even, because
        // addGlare draws buffer 0.
        RenderTarget* source = mpHighlight[pass & 1];
        RenderTarget* dest = mpHighlight[(pass + 1) & 1];
        dest->bind(0);
        device->SetViewport(&dest->getViewport());
        source->mpEffect = mpStaticEffect;
        source->mTechnique = "LowpassShader";
        float rect[4];
        source->getRect(rect);
        source->draw(rect, 0xFFFFFFFF, kLowpassUV);
    }
}

void Renderer::addGlare()
{
    if (!glareOn() || !mpPostFilter || !mpHighlight[0]) {
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    GLDX_SetBlendMode(-1);
    // One plus one: the glare brightens what is there, and black adds nothing. These factors go
    // straight to the device, so a GLDX blend mode is chosen again at the end.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Built by the effect, the glare is opaque in every texel: an alpha test that alpha
    // 255 passes is left out of this full-screen pass.
    DWORD alphaTest = 0;
    DWORD func = D3DCMP_ALWAYS;
    DWORD ref = 0;
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
    device->GetRenderState(D3DRS_ALPHAFUNC, &func);
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    ref &= 0xFF;
    // True if alpha 255 passes the current test: GREATER with a reference of 128 lets it through,
    // with 255 it does not. LESS and NEVER reject 255 whatever the reference, so they are not
    // listed and the test stays on.
    bool opaquePasses = func == D3DCMP_ALWAYS || func == D3DCMP_GREATEREQUAL ||
                        ((func == D3DCMP_GREATER || func == D3DCMP_NOTEQUAL) && ref < 255) ||
                        ((func == D3DCMP_EQUAL || func == D3DCMP_LESSEQUAL) && ref == 255);
    bool dropTest = alphaTest && opaquePasses && glareByEffect();
    if (dropTest) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
    // Buffer 0 may still carry the effect from serving as a low-pass source; without this the
    // glare would be blurred once more on its way to the screen.
    mpHighlight[0]->mpEffect = nullptr;
    mpHighlight[0]->drawToScreen(mFadeRect, 0xFFFFFFFF, nullptr);
    if (dropTest) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
    }
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
}

void Renderer::drawColourFade()
{
    uint32_t c = mColourFade.GetCurrent();
    // The fade is a black quad whose alpha is 255 less the mean of red, green and blue. White
    // draws nothing, 0x808080 gives an alpha of 127, and black covers the picture. The hue plays
    // no part: 0xFF0000 and 0x555555 both have a mean of 85 and give 170.
    float m = static_cast<float>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3.0f;
    if (!(m < 254.9999f)) {
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    uint32_t alpha = static_cast<uint32_t>(255.0f - m);
    D3DCOLOR colour = alpha << 24;
    IdentityWorld(device);
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
    GLDX_SetTexture(0, nullptr);
    ColourVertex v[4] = {{mDrawRect[0], mDrawRect[1], 0.0f, 1.0f, colour},
                         {mDrawRect[2], mDrawRect[1], 0.0f, 1.0f, colour},
                         {mDrawRect[0], mDrawRect[3], 0.0f, 1.0f, colour},
                         {mDrawRect[2], mDrawRect[3], 0.0f, 1.0f, colour}};
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
}

HRESULT Renderer::present()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    if (!device) {
        return D3DERR_INVALIDCALL;
    }
    // Null rectangles show the whole back buffer. The result is passed on unread, so noticing a
    // lost device is left to the caller.
    return device->Present(nullptr, nullptr, GLDX_GetPresentParam()->hDeviceWindow, nullptr);
}

bool Renderer::addDrawList(int list, int priority, int owner, uint32_t flags, DrawList::CALLBACK callback, void* user)
{
    if (list < 0 || list >= DRAWLIST_NUM) {
        return false;
    }
    // The list keeps the user pointer, so whoever frees that object has to call ForgetDrawEntries
    // first, or exec would hand a dangling pointer to the callback.
    return mDrawLists[list].addList(priority, owner, flags, callback, user);
}

void Renderer::purgeDrawLists(uint8_t paused)
{
    for (DrawList& list : mDrawLists) {
        // When paused, just the temporary entries go, so what was queued before the pause is drawn
        // again. Otherwise purge empties the list, except for lasting entries whose task is
        // paused.
        if (paused) {
            list.purgeTemporary();
        } else {
            list.purge();
        }
    }
    // Entries added from here on are lasting again until mPause is set.
    mPause = 0;
}

void Renderer::ForgetDrawEntries(const void* user, DrawList::CALLBACK callback)
{
    // An object may outlive the renderer and still call this. A null callback removes all entries
    // of user, otherwise just those with that callback.
    if (!mpInstance) {
        return;
    }
    for (DrawList& list : mpInstance->mDrawLists) {
        list.forget(user, callback);
    }
}

// ---------------------------------------------------------------------------------------
// Fades and the static-model effect.

void Renderer::fadeColor(int frames, uint32_t from, uint32_t to)
{
    // White is the unfaded picture and black the fully covered one, so a fade-out runs from
    // 0xFFFFFFFF to 0xFF000000 and a fade-in the other way.
    mColourFade.Start(TransValue::END_STOP, static_cast<float>(frames), TransValue::CURVE_LINEAR, 0, from, to, 0);
}

void Renderer::fadeColorTo(int frames, uint32_t to)
{
    // Starting from the current colour keeps the picture from jumping when a running fade is cut
    // short.
    fadeColor(frames, mColourFade.GetCurrent(), to);
}

void Renderer::startCrossFade(int frames)
{
    // The next drawPostPass takes the snapshot, and the frame after it is the first to show it
    // over the new picture. Another call during a fade takes a fresh snapshot and starts again at
    // 1.
    mSnapshotRequest = 1;
    mCrossFade.Start(TransValue::END_STOP, static_cast<float>(frames), TransValue::CURVE_LINEAR, 0, 1.0f, 0.0f, 0);
}

void Renderer::loadStaticModelShader()
{
    ID3DXEffect* effect = GLSHADER_GetEffect("static_model.cfx");
    // A failed lookup leaves the earlier effect in use. The pointer is borrowed from the shader
    // resource, so the renderer does not release it; while it is null the glare is drawn by the
    // fixed program.
    if (effect) {
        mpStaticEffect = effect;
    }
}

// ---------------------------------------------------------------------------------------
// Cameras and render-target slots.

_GLCAM_T* Renderer::createCamera(uint32_t flags, GLRT_T* renderTarget)
{
    for (_GLCAM_T*& camera : mpCameras) {
        if (!camera) {
            // camera is a reference to the slot, so this assignment fills the array as well.
            camera = GLCAM_Create(flags, renderTarget);
            return camera;
        }
    }
    QZL_ASSERT_MSG(0, "Renderer::createCamera: 空き領域が無い\n");
    return nullptr;
}

void Renderer::deleteCamera(int index)
{
    if (index < 0 || index >= CAMERA_NUM || !mpCameras[index]) {
        return;
    }
    GLCAM_Delete(mpCameras[index]);
    // The later cameras move down to close the gap, so their indexes change: once camera 1 is
    // deleted, the former camera 2 answers to getCamera(1).
    for (int i = index; i + 1 < CAMERA_NUM; ++i) {
        mpCameras[i] = mpCameras[i + 1];
    }
    mpCameras[CAMERA_NUM - 1] = nullptr;
}

_GLCAM_T* Renderer::getCamera(int index)
{
    return index >= 0 && index < CAMERA_NUM ? mpCameras[index] : nullptr;
}

Renderer::GLRT_T* Renderer::createRenderTarget()
{
    for (GLRT_T& slot : mRenderTargets) {
        if (slot.used) {
            continue;
        }
        // With the edge of the screen copy, the target is covered by the scene depth surface.
        float size = static_cast<float>(mScreenCopySize);
        slot.texture = GLTEX_Create(size, size, D3DFMT_A8R8G8B8);
        if (slot.texture) {
            slot.texture->texture->GetSurfaceLevel(0, &slot.surface);
        }
        // The slot is taken even if no texture could be made, so the caller has to check texture
        // before drawing. Slots become free again in releaseScreenResources.
        slot.used = 1;
        return &slot;
    }
    QZL_ASSERT_MSG(0, "Renderer::createRenderTarget: 空き領域が無い\n");
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Filters, the two-eye pass and the frustum (developer tools).

void Renderer::setMipFilter(uint8_t point)
{
    GLDX_GetDevice()->SetSamplerState(0, D3DSAMP_MIPFILTER, point ? D3DTEXF_POINT : D3DTEXF_NONE);
}

void Renderer::setScreenFilter(uint8_t force, uint8_t pointWanted)
{
    // force wins over pointWanted. With neither set, point filtering is used just for an unscaled
    // picture.
    bool settings = force || (!pointWanted && !mNoScaling);
    setScreenSampler(settings ? SettingsFilter() : static_cast<DWORD>(D3DTEXF_POINT));
}

void Renderer::drawStereoPass()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    // Calls alternate between the eyes: odd ones draw into mpStereo[0] with the eye moved to one
    // side, even ones into mpStereo[1] with it moved to the other. The count goes up even when the
    // pass then returns for want of a target.
    ++mStereoCalls;
    bool odd = (mStereoCalls & 1) != 0;
    RenderTarget* target = mpStereo[odd ? 0 : 1];
    D3DCOLOR colour = odd ? 0xFF00FFFF : 0xFFFF0000;
    if (!device || !target) {
        return;
    }
    Profiler::Begin("DrawListExec", kColourExec);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    GLDX_SetDefaultRenderState();
    device->SetDepthStencilSurface(mpSceneDepth);
    target->bind(0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    target->clear();
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (_GLCAM_T* camera : mpCameras) {
        if (!camera) {
            break;
        }
        D3DXVECTOR3 eye = camera->eye;
        D3DXVECTOR3 at = camera->target;
        D3DXVECTOR3 eyeOffset(0.04f, 0.0f, 0.0f);
        // Turns the sideways offset from camera space into world space as a direction, so the
        // camera's position does not enter into it.
        D3DXVec3TransformNormal(&eyeOffset, &eyeOffset, &camera->viewInverse);
        D3DXVECTOR3 toTarget = at - eye;
        float distance = D3DXVec3Length(&toTarget);
        D3DXVECTOR3 direction;
        D3DXVec3Normalize(&direction, &toTarget);
        // Both eyes are aimed at one point 5 units in front of the real camera. The new target
        // lies on that line at the old distance, so the length of the view stays the same.
        D3DXVECTOR3 convergence = eye + direction * 5.0f;
        camera->eye = odd ? eye - eyeOffset : eye + eyeOffset;
        D3DXVECTOR3 toConvergence = convergence - camera->eye;
        D3DXVec3Normalize(&toConvergence, &toConvergence);
        camera->target = camera->eye + toConvergence * distance;
        GLCAM_UpdateMatrix(camera);
        GLCAM_Apply(camera);
        IdentityWorld(device);
        mDrawLists[0].exec(camera->flags);
        // Puts the real camera back, so that the offsets do not add up from call to call.
        camera->eye = eye;
        camera->target = at;
    }
    UINT width = target->getWidth();
    UINT height = target->getHeight();
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    GLDX_SetTexture(0, nullptr);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Added to the picture, 0xFF00FFFF drives green and blue to full and leaves red to carry the
    // image; the even call's 0xFFFF0000 does the opposite.
    ColourVertex v[4] = {{0.0f, 0.0f, 0.0f, 1.0f, colour},
                         {static_cast<float>(width), 0.0f, 0.0f, 1.0f, colour},
                         {0.0f, static_cast<float>(height), 0.0f, 1.0f, colour},
                         {static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f, colour}};
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Profiler::End("DrawListExec");
}

void Renderer::updateFrustum(const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    // With row vectors b is applied first, then a. If the product cannot be inverted, the planes
    // of the last call stay in place.
    D3DXMATRIX product = *b * *a;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &product)) {
        return;
    }
    D3DXVECTOR3 corners[8];
    D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: bit 0 is right, bit 1 top and bit 2 far, with depth from
        // 0 to 1 as in Direct3D. Corner 5 is therefore right, bottom and far.
        D3DXVECTOR4 clip((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f, 1.0f);
        D3DXVECTOR4 world;
        D3DXVec4Transform(&world, &clip, &inverse);
        // The inverse projection leaves a w other than 1, and the corner is in world units only
        // after this division; a w of 0 is replaced by 1.
        float w = world.w != 0.0f ? world.w : 1.0f;
        corners[i] = D3DXVECTOR3(world.x / w, world.y / w, world.z / w);
        centre += corners[i] * 0.125f;
    }
    // Near, far, left, right, bottom, top: three corners of each face.
    static const int kFaces[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 2, 4}, {1, 5, 3}, {0, 4, 1}, {2, 3, 6}};
    for (int f = 0; f < 6; ++f) {
        D3DXPLANE plane;
        D3DXPlaneFromPoints(&plane, &corners[kFaces[f][0]], &corners[kFaces[f][1]], &corners[kFaces[f][2]]);
        D3DXPlaneNormalize(&plane, &plane);
        // Normals face out of the frustum.
        if (D3DXPlaneDotCoord(&plane, &centre) > 0.0f) {
            // Which way a plane faces depends on the order of its points and the handedness of the
            // matrices. The centre lies inside, so a positive distance to it means the normal
            // points inward and has to be turned.
            plane = D3DXPLANE(-plane.a, -plane.b, -plane.c, -plane.d);
        }
        mFrustum[f] = plane;
    }
}

bool Renderer::isOutsideFrustum(const D3DXVECTOR3* point) const
{
    for (const D3DXPLANE& plane : mFrustum) {
        // Distances are positive outside, and one plane is enough to reject a point. Up to 0.5
        // units beyond a plane it still counts as inside.
        if (D3DXPlaneDotCoord(&plane, point) > 0.5f) {
            return true;
        }
    }
    return false;
}

}  // namespace QZL
