// The renderer: turns one frame's draw entries into the picture and presents it. It owns the
// cameras, their render-target slots, the two draw lists (0 scene, 1 overlay), the screen
// textures others may sample (screen copy "FBF", cross-fade snapshot, work copy "SBF"), the
// scene depth surface, the glare post filter, a colour fade and a cross-fade.
#pragma once

#include <cstdint>

#include "Graphics/Renderer/QZLDrawList.h"
#include "Utility/QZLTransValue.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Effect.h"
#include "d3dx9/D3DX9Math.h"

struct _GLCAM_T;
struct _GL2DOBJ_T;

// Strength of the glare's highlight (the effect's "HighlightParam"): 3.0 at start; stages
// and scenes set their own.
extern float gHighlightParam;

namespace QZL {

class RenderTarget;

class Renderer {
public:
    enum { CAMERA_NUM = 8, RENDER_TARGET_NUM = 8, DRAWLIST_NUM = 2, GLARE_LOWPASS_NUM = 4 };

    // A render-target slot a camera may draw into.
    struct GLRT_T {
        uint8_t used;
        _GL2DOBJ_T* texture;          // square A8R8G8B8 texture of the screen-copy size
        IDirect3DSurface9* surface;   // its level 0
    };

    // Where the virtual screen (width x height) is drawn on a back buffer: scaled and placed in
    // full screen, as it is in a window.
    struct DrawArea {
        float scale;         // 1.0 in a window
        int width, height;   // the drawn size
        float left, top;     // its corner on the back buffer
    };
    // In full screen a back buffer wider than the virtual screen takes it scaled to its width;
    // where that picture would be taller than the back buffer (a shape narrower than the back
    // buffer's), to its height instead. Centred either way; the drawn area always lies inside a
    // back buffer at least the virtual screen's size, in the virtual screen's shape.
    static DrawArea FitDrawArea(int width, int height, UINT backWidth, UINT backHeight, bool windowed);

    static Renderer* Create();
    static void Destroy();
    static Renderer* getInstance() { return mpInstance; }

    Renderer();
    virtual ~Renderer();
    // Per frame after the game update: cameras, then the fades by the scaled frame step.
    virtual void update();
    // Sorts the lists, clears the bars and the draw area, runs the scene pass.
    virtual void draw();

    // Everything after the scene pass: glare copy, cross-fade, snapshot, work copy, screen
    // copy, glare, overlay pass and the colour fade.
    void drawPostPass();
    HRESULT present();
    // Appends to list 0 (scene) or 1 (overlay); false when that list is full.
    bool addDrawList(int list, int priority, int owner, uint32_t flags, DrawList::CALLBACK callback, void* user);
    void purgeDrawLists(uint8_t paused);
    // Drops the entries of both lists that draw an object going away (DrawList::forget);
    // nothing to do while no renderer exists.
    static void ForgetDrawEntries(const void* user, DrawList::CALLBACK callback = nullptr);
    void setPause(uint8_t paused) { mPause = paused; }
    uint8_t isPaused() const { return mPause; }
    DrawList* getDrawList(int list) { return list >= 0 && list < DRAWLIST_NUM ? &mDrawLists[list] : nullptr; }
    void createScreenResources();
    void releaseScreenResources();

    // Cameras fill the slots from 0 without gaps; camera 0 always exists.
    _GLCAM_T* createCamera(uint32_t flags, GLRT_T* renderTarget);
    void deleteCamera(int index);
    _GLCAM_T* getCamera(int index);
    GLRT_T* createRenderTarget();

    // Fades in game-time frames; colours are ARGB, only the brightness of a fade colour counts.
    void fadeColor(int frames, uint32_t from, uint32_t to);
    void fadeColorTo(int frames, uint32_t to);
    uint32_t getFadeColor() const { return mColourFade.GetCurrent(); }
    // The colour the last fade aims at (0xffffffff before any fade).
    uint32_t getFadeTarget() const { return mColourFade.GetTo(); }
    bool isColorFading() const { return mColourFade.IsRunning(); }
    // Takes a snapshot at the next post pass, then fades it out over the frames.
    void startCrossFade(int frames);
    bool isCrossFading() const { return mSnapshotRequest || mCrossFade.IsRunning(); }
    float getCrossFade() const { return mCrossFade.GetCurrent(); }
    void requestWorkCopy() { mWorkCopyRequest = 1; }
    void loadStaticModelShader();
    ID3DXEffect* getStaticModelShader() const { return mpStaticEffect; }
    float getHighlightParam() const { return gHighlightParam; }

    void setMipFilter(uint8_t point);
    void setScreenFilter(uint8_t force, uint8_t pointWanted);
    void drawStereoPass();
    void updateFrustum(const D3DXMATRIX* a, const D3DXMATRIX* b);
    bool isOutsideFrustum(const D3DXVECTOR3* point) const;
    const D3DXPLANE* getFrustum() const { return mFrustum; }

    D3DCOLOR getClearColor() const { return mClearColor; }
    void setClearColor(D3DCOLOR colour) { mClearColor = colour; }
    int getRenderMode() const { return 0; }
    IDirect3DSurface9* getDepthSurface() const { return mpSceneDepth; }
    _GL2DOBJ_T* getScreenCopyTexture() const { return mpScreenCopy; }
    _GL2DOBJ_T* getSnapshotTexture() const { return mpSnapshot; }
    _GL2DOBJ_T* getWorkTexture() const { return mpWorkCopy; }
    RenderTarget* getPostFilter() const { return mpPostFilter; }
    RenderTarget* getHighlight(int index) const { return index == 0 || index == 1 ? mpHighlight[index] : nullptr; }
    int getScreenCopySize() const { return mScreenCopySize; }
    float getScale() const { return mScale; }
    // Left, top, right, bottom of the draw area in back-buffer pixels.
    const float* getDrawRect() const { return mDrawRect; }
    // The draw area's corner in whole back-buffer pixels, where drawing in the virtual screen's
    // coordinates starts (0, 0 without a renderer).
    static float DrawLeft()
    {
        return mpInstance ? static_cast<float>(static_cast<int>(mpInstance->mDrawRect[0])) : 0.0f;
    }
    static float DrawTop()
    {
        return mpInstance ? static_cast<float>(static_cast<int>(mpInstance->mDrawRect[1])) : 0.0f;
    }
    const D3DVIEWPORT9& getDrawViewport() const { return mDrawViewport; }
    const D3DVIEWPORT9& getClearViewport() const { return mClearViewport; }
    const D3DVIEWPORT9& getVirtualViewport() const { return mVirtualViewport; }
    bool isNoScaling() const { return mNoScaling != 0; }
    bool isSameArea() const { return mSameArea != 0; }

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void runList(int list);
    void setScreenSampler(DWORD filter);
    void drawCrossFade(DWORD filter);
    void copyToTexture(_GL2DOBJ_T* texture, IDirect3DSurface9* surface, const D3DVIEWPORT9& viewport, DWORD filter);
    void copyScreen();
    bool glareOn() const;
    bool glareByEffect() const;
    bool glareFromScreenCopy() const;
    void buildGlare();
    void addGlare();
    void drawColourFade();
    static void releaseTexture(_GL2DOBJ_T** texture, IDirect3DSurface9** surface);

    D3DCOLOR mClearColor;
    D3DVIEWPORT9 mClearViewport;
    D3DVIEWPORT9 mDrawViewport;
    float mDrawRect[4];
    int mScreenCopySize;
    float mSourceRect[4];
    D3DVIEWPORT9 mVirtualViewport;
    float mFadeRect[4];
    float mSnapshotSource[4];
    uint8_t mNoScaling;
    uint8_t mSameArea;
    float mScale;
    DrawList mDrawLists[DRAWLIST_NUM];
    uint8_t mPause;
    _GLCAM_T* mpCameras[CAMERA_NUM];
    TransRgba mColourFade;
    uint8_t mSnapshotRequest;
    TransFloat mCrossFade;
    uint8_t mWorkCopyRequest;
    GLRT_T mRenderTargets[RENDER_TARGET_NUM];
    _GL2DOBJ_T* mpScreenCopy;
    IDirect3DSurface9* mpScreenCopySurface;
    _GL2DOBJ_T* mpSnapshot;
    IDirect3DSurface9* mpSnapshotSurface;
    D3DVIEWPORT9 mSnapshotViewport;
    _GL2DOBJ_T* mpWorkCopy;
    IDirect3DSurface9* mpWorkCopySurface;
    D3DVIEWPORT9 mWorkViewport;
    IDirect3DSurface9* mpBackBuffer;
    IDirect3DSurface9* mpDeviceDepth;
    IDirect3DSurface9* mpSceneDepth;
    RenderTarget* mpPostFilter;
    ID3DXEffect* mpStaticEffect;
    RenderTarget* mpHighlight[2];
    RenderTarget* mpScreenCopyTarget;  // the screen copy's texture, borrowed, for the glare to read
    uint8_t mGlareFromScreenCopy;      // this frame's glare reads the screen copy
    RenderTarget* mpStereo[2];
    uint32_t mStereoCalls;
    D3DXPLANE mFrustum[6];

    static Renderer* mpInstance;
};

}  // namespace QZL

// Cameras refer to the render-target slots: their header comes after the class.
#include "Camera/QZLCamera.h"
