/*
 * Exercises several engine systems together: a debug menu, file loading, model and effect lookup,
 * random numbers and rendering to a texture. Init builds the menu and device resources and
 * requests three files; Update waits for loading to go idle, then creates the model and fetches
 * the effect. Draw queues the render test only once that effect exists. The test draws cubes and
 * the model off screen, restores the screen's surfaces, draws them again there and shows the
 * texture as a quad. The menu, its values and the device objects are file statics, so two
 * instances would share them.
 */
#include "Viewer/SystemTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLDebugMenu.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLShader.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Tex.h"

namespace {

using QZL::Memory::AREA_TYPE_APP;

// The member order must match kCubeFvf, position then diffuse colour, because the device reads the
// raw bytes with this stride.
struct CUBE_VTX_T {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(CUBE_VTX_T) == 16, "cube vertex stride");

// Position with rhw is already in screen space and skips the transforms. The order must match
// kQuadFvf: 16 bytes of position, 4 of colour and 8 of texture coordinates make 28.
struct QUAD_VTX_T {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(QUAD_VTX_T) == 28, "screen quad stride");

const DWORD kCubeFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
const DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Least width and height of the off-screen depth surface; a larger screen raises it.
const UINT kDepthSize = 1024;

// Six faces of four corners, each a strip of two triangles.
const CUBE_VTX_T kCube[24] = {
    {-1, 1, 1, 0xFFFF0000},   {1, 1, 1, 0xFFFF0000},   {-1, -1, 1, 0xFFFF0000},  {1, -1, 1, 0xFFFF0000},
    {1, 1, 1, 0xFF00FF00},    {1, 1, -1, 0xFF00FF00},  {1, -1, 1, 0xFF00FF00},   {1, -1, -1, 0xFF00FF00},
    {-1, -1, 1, 0xFF0000FF},  {1, -1, 1, 0xFF0000FF},  {-1, -1, -1, 0xFF0000FF}, {1, -1, -1, 0xFF0000FF},
    {-1, -1, 1, 0xFFFFFF00},  {-1, -1, -1, 0xFFFFFF00}, {-1, 1, 1, 0xFFFFFF00},  {-1, 1, -1, 0xFFFFFF00},
    {-1, -1, -1, 0xFFFF00FF}, {1, -1, -1, 0xFFFF00FF}, {-1, 1, -1, 0xFFFF00FF},  {1, 1, -1, 0xFFFF00FF},
    {1, 1, 1, 0xFF8080FF},    {-1, 1, 1, 0xFF8080FF},  {1, 1, -1, 0xFF8080FF},   {-1, 1, -1, 0xFF8080FF},
};

const char* const kLoads[3] = {"data/0100.qzp", "./data/models/nivella_static/nivella_static.qzm",
                               "./data/shader/shade.dds"};

// The menu items are given the addresses of the values below, which as statics outlive the menu.
QZL::DebugMenu* s_menu;
QZL::RGBA s_colour;
float s_float;
int32_t s_int;
int32_t s_choice[2];
D3DXVECTOR3 s_vector;
IDirect3DTexture9* s_target;
IDirect3DSurface9* s_depth;
// The saved surfaces hold references only while the render test runs; it takes them at its start
// and releases them after restoring.
IDirect3DSurface9* s_savedTarget;
IDirect3DSurface9* s_savedDepth;
IDirect3DVertexBuffer9* s_cube;
// Borrowed from the shader system: this code never releases it and only clears the pointer.
ID3DXEffect* s_effect;
float s_timer;

QZL::DebugMenuItem* Item(QZL::DebugMenu* page, const char* label)
{
    return page->AddItem(new (AREA_TYPE_APP) QZL::DebugMenuItem(label));
}

QZL::DebugMenu* Page(QZL::DebugMenu* parent, const char* title)
{
    return parent->AddSubMenu(new (AREA_TYPE_APP) QZL::DebugMenu(title));
}

// Builds the tree from the root down, handing every item and page to its parent; Release deletes
// just the root. Some values are bound to more than one item on purpose of depth, such as the
// vector, which appears on the root and on the deepest page.
void BuildMenu()
{
    s_menu = new (AREA_TYPE_APP) QZL::DebugMenu("ルート");
    Item(s_menu, "色")->SetValueRGBA(&s_colour, 0, 255, 1, true);
    Item(s_menu, "testtesttest")->SetValueFLOAT(&s_float, 0.11f, 5.0f, 0.01f, true);
    Item(s_menu, "test1")->SetValueINT(&s_int, 3, 25, 2, true);
    QZL::DebugMenuItem* test2 = Item(s_menu, "test2");
    // The list of choices has no count, so the closing nullptr marks its end.
    test2->SetValueString(&s_choice[0], "あいう", "かきく", "さしす", nullptr);
    test2->AddChoice("たちつ", 0);
    Item(s_menu, "test3")->SetValueString(&s_choice[1], "ABC", "DEF", "GHI", nullptr);
    Item(s_menu, "座標")->SetValueVEC(&s_vector, 0.0f, 1.0f, 0.01f, true);
    QZL::DebugMenu* sub = Page(s_menu, "サブ");
    Item(sub, "テスト")->SetValueString(&s_choice[0], "いち", "に", "さん", nullptr);
    // The innermost call runs first, so each page becomes the parent of the next and the fifth
    // level is what comes back.
    QZL::DebugMenu* fifth = Page(Page(Page(sub, "3階層"), "4階層"), "5階層");
    Item(fifth, "test")->SetValueString(&s_choice[0], "テスト", "テスト2", "テスト3", nullptr);
    Item(fifth, "座標")->SetValueVEC(&s_vector, 0.0f, 1.0f, 0.01f, true);
}

// Each resource is made on its own, and a failed one leaves its pointer null. The render test
// checks all of them before it touches the device.
void CreateRenderResources()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    QZL::System* system = QZL::System::getInstance();
    if (!device || !system) {
        return;
    }
    const UINT width = static_cast<UINT>(system->getWidth());
    const UINT height = static_cast<UINT>(system->getHeight());
    // One level: only level 0 is ever drawn into, and the quad shows it smaller than its size
    // on large screens, where further levels would be sampled unwritten.
    if (D3DXCreateTexture(device, width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                          &s_target) != D3D_OK) {
        s_target = nullptr;
    }
    // Asking for the current depth surface adds a reference, so it is released as soon as its
    // description is copied. The new surface takes over its format and multisample settings.
    IDirect3DSurface9* current = nullptr;
    if (device->GetDepthStencilSurface(&current) == D3D_OK && current) {
        D3DSURFACE_DESC desc;
        current->GetDesc(&desc);
        current->Release();
        // A depth surface smaller than the target cannot serve it: at least the target's size.
        if (device->CreateDepthStencilSurface(std::max(kDepthSize, width), std::max(kDepthSize, height), desc.Format,
                                              desc.MultiSampleType, desc.MultiSampleQuality, 0, &s_depth,
                                              nullptr) != D3D_OK) {
            s_depth = nullptr;
        }
    }
    // Holds 24 vertices of 16 bytes, 384 bytes in all, filled once and not changed afterwards.
    if (device->CreateVertexBuffer(sizeof(kCube), 0, kCubeFvf, D3DPOOL_DEFAULT, &s_cube, nullptr) == D3D_OK) {
        void* bytes = nullptr;
        if (s_cube->Lock(0, 0, &bytes, 0) == D3D_OK) {
            memcpy(bytes, kCube, sizeof(kCube));
            s_cube->Unlock();
        }
    } else {
        s_cube = nullptr;
    }
}

void DrawCube(IDirect3DDevice9* device)
{
    device->SetStreamSource(0, s_cube, 0, sizeof(CUBE_VTX_T));
    GLDX_SetFVF(kCubeFvf);
    for (UINT face = 0; face < 6; ++face) {
        // Each face starts four vertices after the last, at 0, 4, 8 and so on to 20, and four
        // strip vertices make two triangles.
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, face * 4, 2);
    }
}

void CubeWorld(D3DXMATRIX* world, int i, int j)
{
    // Centres the 5 by 5 grid on the origin: indices 0 to 4 give -6, -3, 0, 3 and 6. The cubes are
    // 2 wide, which leaves a gap of 1 between neighbours.
    D3DXMatrixTranslation(world, static_cast<float>(3 * i - 6), 0.0f, static_cast<float>(3 * j - 6));
}

// Takes the pointer's address so that it can be cleared, which makes a second call do nothing.
void ReleaseUnknown(IDirect3DSurface9** surface)
{
    if (*surface) {
        (*surface)->Release();
        *surface = nullptr;
    }
}

}  // namespace

SystemTest::SystemTest() : QZL::Process(""), mpModel(nullptr), mpSlot{nullptr, nullptr}, mLoadPhase(0) {}

SystemTest::~SystemTest() {}

void SystemTest::Init()
{
    QZL::Logger::Log("%s", "void __thiscall SystemTest::OnInit(void)");
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        _GLCAM_T* camera = renderer->getCamera(0);
        GLCAM_Init(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_FREE, 1);
    }
    BuildMenu();
    mLoadPhase = 0;
    // A null effect keeps Draw from queueing the render test until Update has fetched one.
    s_effect = nullptr;
    s_timer = 0.0f;
    CreateRenderResources();

    // Logs 32 integers and then 128 floats, so the output can be compared with the ranges asked
    // for.
    for (int i = 0; i < 32; ++i) {
        QZL::Logger::Print("%i ", NUM_RandInt(-64, 64));
    }
    QZL::Logger::Print("\n");
    for (int i = 0; i < 128; ++i) {
        QZL::Logger::Print("%f ", static_cast<double>(NUM_RandFloat(-2.5f, 10.5f)));
    }
    QZL::Logger::Print("\n");
    for (const char* file : kLoads) {
        QZL::IO::FileManager::Load(QZL::Path(file), false);
    }
}

void SystemTest::Release()
{
    QZL::IO::FileManager::CancelAll();
    QZL::IO::FileManager::ReleaseAll();
    QZL::IO::Resource::ResourceManager::ReleaseAll();
    delete mpModel;
    mpModel = nullptr;
    ReleaseUnknown(&s_depth);
    if (s_target) {
        s_target->Release();
        s_target = nullptr;
    }
    delete s_menu;
    s_menu = nullptr;
    if (s_cube) {
        s_cube->Release();
        s_cube = nullptr;
    }
    // Only forgotten, not released, since the effect was looked up and not created here.
    s_effect = nullptr;
    QZL::Logger::Log("%s", "void __thiscall SystemTest::OnTerm(void)");
}

void SystemTest::Update(float)
{
    if (s_menu) {
        s_menu->Update();
        s_menu->Draw();
    }
    // Runs once: phase 0 waits for the file manager to go idle, phase 1 shows the message and
    // phase 2 does nothing more.
    if (mLoadPhase == 0 && QZL::IO::FileManager::GetState() == QZL::IO::FileManager::STATE_IDLE) {
        mLoadPhase = 1;
        s_timer = 0.0f;
        using QZL::IO::Resource::IResource;
        IResource* found = QZL::IO::Resource::ResourceManager::GetResource("nivella_static.qzm");
        // Without the model the tool runs on without one.
        if (found && found->GetType() == QZL::IO::Resource::RESOURCE_TYPE_MODEL) {
            // The cast is unchecked, so the type test before it is what makes it valid.
            QZL::ModelData* data = static_cast<QZL::IO::Resource::ModelResource*>(found)->GetModelData();
            if (data) {
                mpModel = new (AREA_TYPE_APP) QZL::Model(data, nullptr);
                mpModel->BindTextures();
            }
        }
        // May yield no effect; Draw then queues nothing and the rest of the tool carries on.
        s_effect = GLSHADER_GetEffect("zprepass.cfx");
    } else if (mLoadPhase == 1) {
        // Counts a fixed sixtieth per update and ignores the elapsed time, so the message lasts
        // about 30 updates.
        s_timer += 1.0f / 60.0f;
        // Falls from 255 as the timer rises: 0.25 gives 191. The same value serves as alpha below,
        // so the text fades as it darkens.
        const uint32_t grey = static_cast<uint32_t>(255.0f - std::fmod(s_timer, 1.0f) * 255.0f);
        QZL::DebugFont::PushLocate(500, 460);
        QZL::DebugFont::PrintColor(grey << 24 | grey << 16 | grey << 8 | grey, "Complete!!");
        QZL::DebugFont::PopLocate();
        if (s_timer > 0.5f) {
            mLoadPhase = 2;
        }
    }

    const D3DLIGHT9* light = GLLIGHT_Get(0);
    if (light) {
        const D3DXVECTOR3 d(light->Direction.x, light->Direction.y, light->Direction.z);
        // Places the line on the side the light comes from, with the cross at its far end: a
        // direction of (0, -1, 0) runs it from (0, 3, 0) to (0, 2, 0).
        const D3DXVECTOR3 from = d * -3.0f;
        const D3DXVECTOR3 to = d * -2.0f;
        GLPRIM_Line(0, 1, &from, &to, 0xFFFFFFFF, 0xFF00FFFF);
        GLPRIM_Cross(0, 1, &from, 0.5f, 0xFFFFFFFF);
    }
    DEVTOOL_DrawTitle("【システムテスト】");
    DEVTOOL_DrawAxisGrid();
    D3DXMATRIX identity;
    MTX_Identity(&identity);
    if (mpModel) {
        mpModel->SetWorldMatrix(&identity);
    }
    if (IsEndRequested()) {
        End();
    }
}

// The application clears the screen when the renderer draws, after the processes' draws: the
// render test runs from draw list 0 so that its on-screen cubes and quad stay.
void SystemTest::Draw()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (s_effect && renderer) {
        // The list keeps this pointer as user data, so the tool must still exist when the renderer
        // runs the entry.
        renderer->addDrawList(0, 128, 0, 1, RenderTest, this);
    }
}

void SystemTest::RenderTest(void* user)
{
    SystemTest* tool = static_cast<SystemTest*>(user);
    QZL::Model* model = tool->mpModel;
    IDirect3DDevice9* device = GLDX_GetDevice();
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // One missing resource skips the whole test, the on-screen cubes included.
    if (!s_effect || !device || !renderer || !s_target || !s_depth || !s_cube) {
        return;
    }
    _GLCAM_T* camera = renderer->getCamera(0);
    D3DVIEWPORT9 viewport;
    // Setting a render target resets the viewport to the whole target, so the current one is kept
    // for the restore.
    device->GetViewport(&viewport);
    // These getters each add a reference, as does GetSurfaceLevel below; all three are released
    // after the restore.
    device->GetRenderTarget(0, &s_savedTarget);
    device->GetDepthStencilSurface(&s_savedDepth);
    IDirect3DSurface9* level = nullptr;
    s_target->GetSurfaceLevel(0, &level);
    device->SetRenderTarget(0, level);
    device->SetDepthStencilSurface(s_depth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);

    s_effect->SetTechnique(s_effect->GetTechniqueByName("ZPrepass"));
    const D3DLIGHT9* light = GLLIGHT_Get(0);
    // Without a light the shader gets a direction straight down.
    const float lightDirection[3] = {light ? light->Direction.x : 0.0f, light ? light->Direction.y : -1.0f,
                                     light ? light->Direction.z : 0.0f};
    s_effect->SetFloatArray("LightDirection", lightDirection, 3);
    D3DXVECTOR3 eye;
    GLCAM_GetDirection(&eye, camera);
    s_effect->SetFloatArray("EyeDirection", &eye.x, 3);
    D3DXMATRIX lightView;
    const D3DXVECTOR3 lightEye(5.0f, 5.0f, 5.0f), origin(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    // The light's view looks from a fixed point to the origin, independent of the direction passed
    // above.
    D3DXMatrixLookAtRH(&lightView, &lightEye, &origin, &up);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);

    UINT passes = 0;
    if (s_effect->Begin(&passes, 0) == D3D_OK) {
        for (UINT pass = 0; pass < passes; ++pass) {
            s_effect->BeginPass(pass);
            for (int i = 0; i < 5; ++i) {
                for (int j = 0; j < 5; ++j) {
                    D3DXMATRIX world, lvp, wvp;
                    CubeWorld(&world, i, j);
                    // Row-vector order: world, then view, then projection. The result is also an
                    // input of the second multiply, so MTX_Multiply has to allow that.
                    MTX_Multiply(&lvp, &world, &lightView);
                    MTX_Multiply(&lvp, &lvp, &camera->projection);
                    MTX_Multiply(&wvp, &world, &camera->view);
                    MTX_Multiply(&wvp, &wvp, &camera->projection);
                    s_effect->SetMatrix("MatrixLVP", &lvp);
                    s_effect->SetMatrix("MatrixW", &world);
                    s_effect->SetMatrix("MatrixWVP", &wvp);
                    // Parameters changed between BeginPass and EndPass reach the device only
                    // through this call; without it a cube would be drawn with stale matrices.
                    s_effect->CommitChanges();
                    DrawCube(device);
                }
            }
            if (model) {
                model->DrawMeshes(s_effect, true);
            }
            s_effect->EndPass();
        }
        s_effect->End();
    }

    device->SetRenderTarget(0, s_savedTarget);
    device->SetDepthStencilSurface(s_savedDepth);
    // Must follow SetRenderTarget, which would otherwise overwrite the viewport again.
    device->SetViewport(&viewport);
    ReleaseUnknown(&level);
    ReleaseUnknown(&s_savedTarget);
    ReleaseUnknown(&s_savedDepth);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    if (model) {
        model->Draw();
    }

    // The fixed pipeline draws the same grid of cubes on screen in their vertex colours.
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    // With culling off each face is drawn whichever way its strip winds.
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetTexture(0, nullptr);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            D3DXMATRIX world;
            CubeWorld(&world, i, j);
            // Only the world matrix is set here; view and projection are whatever the device
            // already holds.
            device->SetTransform(D3DTS_WORLD, &world);
            DrawCube(device);
        }
    }
    // A 256 by 256 square with its corner at (10, 50), so the texture is squeezed to a square
    // whatever the screen's proportions.
    const QUAD_VTX_T quad[4] = {
        {10.0f, 50.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
        {266.0f, 50.0f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f},
        {10.0f, 306.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
        {266.0f, 306.0f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},
    };
    // The target can be sampled now because the screen's surface has taken its place as render
    // target.
    GLDX_SetTexture(0, s_target);
    GLDX_SetFVF(kQuadFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QUAD_VTX_T));
    // Unbinds the texture so that it is not still set for sampling when the next run renders into
    // it.
    GLDX_SetTexture(0, nullptr);
}

// Null before Init and after Release.
QZL::DebugMenu* SystemTest::GetMenu()
{
    return s_menu;
}

ID3DXEffect* SystemTest::GetPrepassEffect()
{
    return s_effect;
}

int32_t SystemTest::GetInt()
{
    return s_int;
}

float SystemTest::GetFloat()
{
    return s_float;
}

// This value is shared by three menu items on different pages, so a change in one of them shows up
// here too.
int32_t SystemTest::GetChoice()
{
    return s_choice[0];
}

const D3DXVECTOR3& SystemTest::GetVector()
{
    return s_vector;
}

QZL::IProcess* SYSTEMTEST_Create()
{
    return new (AREA_TYPE_APP) SystemTest();
}
