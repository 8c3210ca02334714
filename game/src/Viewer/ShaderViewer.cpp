/*
 * Shows an effect file on a quad and lets the pad edit the values fed to it. Update runs one of
 * two pages: page 0 waits for the file manager and picks up the effect, page 1 runs the menu and
 * queues the quad. Drawing happens in static callbacks handed to the renderer with the viewer as
 * user pointer, so they read the viewer's state when they run and Draw itself stays empty. The
 * chosen shader and the loaded one are kept apart, so browsing the menu changes nothing until the
 * choice is confirmed with a new load.
 */
#include "Viewer/ShaderViewer.h"

#include <cmath>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLShader.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Tex.h"

namespace {

const char* const kShaderFiles[ShaderViewer::SHADER_NUM] = {"data/shader/test.cfx", "data/shader/eft_ripple.cfx"};

// Logical pad bits.
const uint32_t kUp = 0x1000;
const uint32_t kDown = 0x2000;
const uint32_t kLeft = 0x4000;
const uint32_t kRight = 0x8000;
const uint32_t kDecide = 0x1000000;

const uint32_t kResetMessage = 256;
const uint32_t kGreen = 0xFF00FF00;
// Row 0 picks the shader, rows 1 to 8 edit the eight parameters, and rows 9 and 10 are the two
// switches. A change to PARAM_NUM has to move the later rows and ROW_NUM as well.
const int kRowParamFirst = 1;
const int kRowGrid = 9;
const int kRowFrameBuffer = 10;

}  // namespace

ShaderViewer::Param::Param() : value{0.0f, 0.0f, 0.0f, 0.0f}, step(0.01f), min(0.0f), max(1.0f), speed{0.0f, 0.0f, 0.0f, 0.0f}
{
}

ShaderViewer::Param::~Param() {}

// Clears the speeds too, so an animated parameter must be given its speed after this call.
void ShaderViewer::Param::Set(float x, float y, float z, float w, float stepValue, float minValue, float maxValue)
{
    value[0] = x;
    value[1] = y;
    value[2] = z;
    value[3] = w;
    step = stepValue;
    min = minValue;
    max = maxValue;
    for (float& s : speed) {
        s = 0.0f;
    }
}

// The overloads differ only in their number of floats: four arguments set one component, five set
// two and seven set all four. Components not given become 0.
void ShaderViewer::Param::Set(float x, float stepValue, float minValue, float maxValue)
{
    Set(x, 0.0f, 0.0f, 0.0f, stepValue, minValue, maxValue);
}

void ShaderViewer::Param::Set(float x, float y, float stepValue, float minValue, float maxValue)
{
    Set(x, y, 0.0f, 0.0f, stepValue, minValue, maxValue);
}

void ShaderViewer::Param::Update(float frames)
{
    for (int i = 0; i < 4; ++i) {
        value[i] += speed[i] * frames;
    }
}

ShaderViewer::ShaderViewer()
    : QZL::Process(""),
      mTime(0.0f),
      mPage(0),
      mRow(0),
      mSubCursor(0),
      mGrid(true),
      mFrameBuffer(false),
      mpBackground(nullptr),
      mpEffect(nullptr),
      mLoaded(0),
      mChosen(0),
      mQuadUV{}
{
}

ShaderViewer::~ShaderViewer() {}

// Answers null for an index outside the table.
const char* ShaderViewer::GetShaderFile(int index)
{
    return index >= 0 && index < SHADER_NUM ? kShaderFiles[index] : nullptr;
}

void ShaderViewer::Init()
{
    QZL::Logger::Log("%s", "void __thiscall ShaderViewer::OnInit(void)");
    mTime = 0.0f;
    mPage = 0;
    mRow = 0;
    mSubCursor = 0;
    mGrid = true;
    mFrameBuffer = false;
    mpEffect = nullptr;
    mLoaded = 0;
    mChosen = 0;
    // An empty path tells LoadShader that there is no earlier file to release.
    mPath = QZL::Path();
    LoadShader();
    mpBackground = DEVTOOL_LoadBackground();
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xFF404040);
        _GLCAM_T* camera = renderer->getCamera(0);
        GLCAM_ResetPosition(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_FREE, 1);
    }
}

void ShaderViewer::Release()
{
    QZL::Logger::Log("%s", "void __thiscall ShaderViewer::OnTerm(void)");
    if (!mPath.IsEmpty()) {
        QZL::IO::FileManager::ReleaseByName(mPath);
    }
    // The viewer holds a reference to the background texture, which may be null if it was not
    // loaded.
    if (mpBackground) {
        mpBackground->Release();
        mpBackground = nullptr;
    }
    QZL::IO::FileManager::CancelAll();
}

void ShaderViewer::Draw() {}

// Starts loading the chosen file and resets all or some of the parameters to suit it. It does not
// fetch the effect: the page must be 0 afterwards so that stepLoad does so once the file has
// arrived.
void ShaderViewer::LoadShader()
{
    if (!mPath.IsEmpty()) {
        QZL::IO::FileManager::ReleaseByName(mPath);
    }
    mLoaded = mChosen;
    mPath = QZL::Path(kShaderFiles[mLoaded]);
    QZL::IO::FileManager::Load(mPath, false);
    // The first effect gets neutral parameters, all at 0 within 0 to 1.
    if (mLoaded == 0) {
        for (Param& param : mParams) {
            param.Set(0.0f, 0.01f, 0.0f, 1.0f);
        }
        return;
    }
    mParams[0].Set(0.1f, 0.01f, 0.0f, 1.0f);
    mParams[1].Set(50.0f, 1.0f, 0.0f, 200.0f);
    mParams[2].Set(0.0f, 1.0f, -100.0f, 100.0f);
    // Animates the third parameter, later sent as the phase: at -0.05 per frame it moves by -3 in
    // 60 frames. The limits bind only menu edits, so the animation can run past -100.
    mParams[2].speed[0] = -0.05f;
    // The five-argument overload: both components start at 0.5, with step 0.01 and range 0 to 1.
    mParams[3].Set(0.5f, 0.5f, 0.01f, 0.0f, 1.0f);
}

void ShaderViewer::Update(float)
{
    if (IsEndRequested()) {
        End();
    }
    if (mPage == 0) {
        stepLoad();
    } else {
        stepViewer();
    }
    // Time is counted in scaled frames, not seconds, and the elapsed argument is ignored. The
    // clock and the animations also run while a file loads, and the menu has already printed its
    // values by now, so it shows them as they were before this frame's movement.
    const float frames = QZL::GameTime::GetInstance()->GetScaledFrames();
    for (Param& param : mParams) {
        param.Update(frames);
    }
    mTime += frames;

    QZL::Pad* pad = QZL::Pad::GetInstance();
    // The grid disappears only while F3 is held; its switch keeps its state.
    const bool hidden = pad && (pad->GetKeyboard().hold & QZL::Pad::KEY_F3);
    if (mGrid && !hidden) {
        DEVTOOL_DrawAxisGrid();
    }
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->addDrawList(0, 158, 15, 1, DrawBackground, this);
    }
}

void ShaderViewer::stepLoad()
{
    DEVTOOL_DrawTitle("【シェーダービュワー ≪ロード中≫】");
    // Waits for the file manager as a whole to go idle, not for this one file.
    if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
        return;
    }
    // A missing resource leaves the effect as it was.
    if (ID3DXEffect* effect = GLSHADER_GetEffect(mPath.GetFileName().c_str())) {
        mpEffect = effect;
    }
    // The viewer page opens even when no effect was found; the menu still works and only the quad
    // is left out.
    mPage = 1;
}

// Handles input, prints the menu, then queues the quad. Without a pad the button bits are 0 and
// nothing moves; with the text hidden by F3 the input still counts.
void ShaderViewer::stepViewer()
{
    using QZL::DebugFont;
    QZL::Pad* pad = QZL::Pad::GetInstance();
    QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    const uint32_t trigger = record ? record->buttons.trigger : 0;
    const uint32_t repeat = record ? record->buttons.repeat : 0;
    const uint32_t keysHeld = pad ? pad->GetKeyboard().hold : 0;
    const uint32_t keysPressed = pad ? pad->GetKeyboard().trigger : 0;
    const bool hidden = (keysHeld & QZL::Pad::KEY_F3) != 0;

    if (!hidden) {
        DEVTOOL_DrawTitle("【シェーダービュワー ≪ビュワー≫】");
        DebugFont::PrintColor(kGreen, "F3  :デバッグ表示消す\n");
        DebugFont::PrintColor(kGreen, "Back:リセット\n");
    }
    if (repeat & kUp) {
        mRow = NUM_StepWrap(mRow, -1, 0, ROW_NUM - 1);
        mSubCursor = 0;
    }
    if (repeat & kDown) {
        mRow = NUM_StepWrap(mRow, 1, 0, ROW_NUM - 1);
        mSubCursor = 0;
    }
    const bool reset = (keysPressed & QZL::Pad::KEY_BACK) != 0;
    if (reset) {
        TSK_Broadcast(kResetMessage, 0, nullptr);
    }

    if (mRow == 0) {
        if (repeat & (kLeft | kRight)) {
            // With two shaders, left and right both come down to flipping between 0 and 1; a third
            // file would need real stepping here.
            mChosen ^= 1;
        }
        if (trigger & kDecide) {
            LoadShader();
            // Going back to the loading page also keeps the quad from being queued below in the
            // frame that released the old file.
            mPage = 0;
        }
    } else if (mRow < kRowGrid) {
        Param& param = mParams[mRow - kRowParamFirst];
        if (repeat & kLeft) {
            param.value[0] = NUM_AddWrap(param.value[0], -param.step, param.min, param.max);
        }
        if (repeat & kRight) {
            param.value[0] = NUM_AddWrap(param.value[0], param.step, param.min, param.max);
        }
        if (trigger & kDecide) {
            // Toggles between 0 and 1: a value within 0.0001 of 0 becomes 1, anything else becomes
            // 0, so 0.37 goes to 0 first and to 1 on the next press.
            param.value[0] = std::fabs(param.value[0]) < 0.0001f ? 1.0f : 0.0f;
        }
    } else if (trigger & (kLeft | kRight | kDecide)) {
        bool& flag = mRow == kRowGrid ? mGrid : mFrameBuffer;
        flag = !flag;
    }

    if (!hidden) {
        char text[128];
        snprintf(text, sizeof(text), "ロード         : %d/%d \"%s\"", mChosen, 1, kShaderFiles[mChosen]);
        DEVTOOL_PrintRow(mRow == 0, 0xFFFFFFFF, text);
        for (int i = 0; i < PARAM_NUM; ++i) {
            snprintf(text, sizeof(text), "パラメータ%2d   : %0.2f", i, static_cast<double>(mParams[i].value[0]));
            DEVTOOL_PrintRow(mRow == i + kRowParamFirst, 0xFFFFFFFF, text);
        }
        DEVTOOL_PrintRow(mRow == kRowGrid, 0xFFFFFFFF, mGrid ? "グリッド       : ON" : "グリッド       : OFF");
        DEVTOOL_PrintRow(mRow == kRowFrameBuffer, 0xFFFFFFFF,
                         mFrameBuffer ? "フレームバッファ : ON" : "フレームバッファ : OFF");
    }

    // Reloads the file already loaded, not the one highlighted in the menu. LoadShader is
    // bypassed, so the edited parameters survive the reload.
    if (reset) {
        QZL::IO::FileManager::ReleaseByName(mPath);
        QZL::IO::FileManager::Load(mPath, false);
        mPage = 0;
    }
    // Without an effect there is nothing to draw the quad with.
    if (mPage == 1 && mpEffect) {
        if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
            renderer->addDrawList(1, 128, 20, 1, DrawQuad, this);
        }
    }
}

// Renderer callback that draws the quad once per pass of the effect.
void ShaderViewer::DrawQuad(void* user)
{
    ShaderViewer* viewer = static_cast<ShaderViewer*>(user);
    ID3DXEffect* effect = viewer->mpEffect;
    if (!effect) {
        return;
    }
    DEVTOOL_SetFlatStates(true);
    D3DXMATRIX viewProjection;
    MTX_Identity(&viewProjection);
    if (_GLCAM_T* camera = EFT_GetCamera0()) {
        // The corners are already in world space, so view times projection is the whole transform.
        // Without a camera the identity stays in place.
        MTX_Multiply(&viewProjection, &camera->view, &camera->projection);
    }

    // Corners in triangle strip order: top left, bottom left, top right, bottom right. The two
    // triangles share the edge between the second and third corners.
    EFT_VTX_CT quad[4] = {
        {-2.0f, 2.0f, 0.0f, 0xFFFF0000, 0.0f, 0.0f},
        {-2.0f, -2.0f, 0.0f, 0x8000FF00, 0.0f, 1.0f},
        {2.0f, 2.0f, 0.0f, 0x000000FF, 1.0f, 0.0f},
        {2.0f, -2.0f, 0.0f, 0xFFFFFFFF, 1.0f, 1.0f},
    };
    IDirect3DBaseTexture9* texture = viewer->mpBackground;
    if (viewer->mFrameBuffer) {
        _GL2DOBJ_T* copy = GLTEX_GetById(1);
        texture = copy ? copy->texture : nullptr;
        // With the screen copy, each corner takes the texture coordinate of its own place on
        // screen and turns opaque white, dropping the test colours.
        for (EFT_VTX_CT& v : quad) {
            const D3DXVECTOR3 p(v.x, v.y, v.z);
            v.colour = 0xFFFFFFFF;
            EFT_ScreenUV(&v.u, &v.v, &p);
        }
        // The centre of the quad: the midpoint of its two diagonals' midpoints.
        const D3DXVECTOR3 centre((quad[0].x + quad[3].x + quad[1].x + quad[2].x) * 0.25f,
                                 (quad[0].y + quad[3].y + quad[1].y + quad[2].y) * 0.25f,
                                 (quad[0].z + quad[3].z + quad[1].z + quad[2].z) * 0.25f);
        // Overwrites the fourth parameter at each draw, so menu edits to it do not last while the
        // screen copy is on. The corners average to (0, 0, 0), the point projected here.
        EFT_ScreenUV(&viewer->mParams[3].value[0], &viewer->mParams[3].value[1], &centre);
    }
    // Kept for GetQuadUV, and stored before Begin so that it is filled even if the effect refuses
    // to start.
    for (int i = 0; i < 4; ++i) {
        viewer->mQuadUV[i][0] = quad[i].u;
        viewer->mQuadUV[i][1] = quad[i].v;
    }

    UINT passes = 0;
    if (effect->Begin(&passes, 0) != D3D_OK) {
        return;
    }
    for (UINT pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        effect->SetMatrix("MatrixWVP", &viewProjection);
        // Tests the loaded shader, since the menu may already point at the other one. The first
        // effect takes only the time, the second the first four parameters.
        if (viewer->mLoaded == 0) {
            effect->SetFloat("Time", viewer->mTime);
        } else {
            effect->SetFloat("Amplitude", viewer->mParams[0].value[0]);
            effect->SetFloat("Frequency", viewer->mParams[1].value[0]);
            effect->SetFloat("Phase", viewer->mParams[2].value[0]);
            effect->SetFloatArray("Center", viewer->mParams[3].value, 2);
        }
        effect->SetTexture("MeshTexture", texture);
        // D3DX needs this for values set after BeginPass; without it the draw would use the
        // earlier ones.
        effect->CommitChanges();
        GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(EFT_VTX_CT));
        effect->EndPass();
    }
    effect->End();
}

void ShaderViewer::DrawBackground(void* user)
{
    DEVTOOL_DrawBackgroundBox(static_cast<ShaderViewer*>(user)->mpBackground);
}

QZL::IProcess* SHADERVIEWER_Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) ShaderViewer();
}
