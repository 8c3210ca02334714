/*
 * Gives the tools their shared text, pad, screen and background helpers, and keeps s_tools, the
 * table that ties a command word and a label to a function building the process. The launcher
 * walks the table by index through DEVTOOL_Get, while main turns the first command-line word into
 * an index with DEVTOOL_Find. DEVTOOL_SetMaker writes into the same table, so a pointer obtained
 * earlier sees the new maker. The background box sets its own render states before drawing and
 * leaves them set afterwards.
 */
#include "Debug/DevTool.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLDebugFont.h"
#include "GameProcess.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLPad.h"
#include "Utility/QZLMathFunction.h"
#include "d3dx9/D3DX9Tex.h"
#include "Viewer/CollisionTest.h"
#include "Viewer/CharacterViewer.h"
#include "Viewer/Effect/EffectViewer.h"
#include "Viewer/FacialViewer.h"
#include "Viewer/ModelViewer.h"
#include "Viewer/ShaderViewer.h"
#include "Viewer/SoundTest.h"
#include "Viewer/SoundViewer.h"
#include "Viewer/StageViewer.h"
#include "Viewer/SystemTest.h"
#include "Viewer/UITest.h"

namespace {

// Wraps the constructor in the argument-free form that DEVTOOL_ENTRY_T::create needs; each call
// builds a new process.
QZL::IProcess* CreateGame()
{
    return new (QZL::Memory::AREA_TYPE_APP) GameProcess();
}

QZL::IProcess* CreateCollisionTest()
{
    return new (QZL::Memory::AREA_TYPE_APP) CollisionTest();
}

QZL::IProcess* CreateEffectEditor()
{
    return new (QZL::Memory::AREA_TYPE_APP) EffectViewer();
}

// In the order of the tools' own descriptions; a null maker is a tool still to come.
DEVTOOL_ENTRY_T s_tools[DEVTOOL_COUNT] = {
    {"game", "ゲーム", CreateGame},
    {"systemtest", "システムテスト", SYSTEMTEST_Create},
    {"collision", "当たり判定テスト", CreateCollisionTest},
    {"soundtest", "サウンドテスト", SOUNDTEST_Create},
    {"stage", "ステージビューア", STAGEVIEWER_Create},
    {"uitest", "UIテスト", UITEST_Create},
    {"soundviewer", "サウンドビューア", SOUNDVIEWER_Create},
    {"effect", "エフェクトエディタ", CreateEffectEditor},
    {"model", "モデルビューア", MODELVIEWER_Create},
    {"facial", "フェイシャルエディタ", FACIALVIEWER_Create},
    {"chr", "キャラクタービューア", CHARACTERVIEWER_Create},
    {"shader", "シェーダービューア", SHADERVIEWER_Create},
};

}  // namespace

void DEVTOOL_DrawTitle(const char* title)
{
    QZL::DebugFont::PrintColor(0xFFFFFF00, "%s\n\n", title);
    DEVTOOL_DrawTitleMarks();
}

void DEVTOOL_DrawAxisGrid()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GLPRIM_Axis(128, 1, &identity, 5.0f);
    GLPRIM_Grid(128, 1.0f, 10, 0x80FFFFFF);
}

void DEVTOOL_DrawTitleMarks()
{
    GLPRIM_2DRect(0, 10.0f, 16.0f, 8.0f, 14.0f, 0xFFFFFF00);
    float width = 0.0f;
    if (QZL::System* system = QZL::System::getInstance()) {
        // Integer halving drops an odd pixel: a width of 1281 gives 640. Without a System the
        // width stays 0.
        width = static_cast<float>(system->getWidth() / 2);
    }
    GLPRIM_2DRect(0, 16.0f, 29.0f, width, 1.0f, 0xFFFFFF00);
}

void DEVTOOL_PrintRow(bool cursor, uint32_t colour, const char* text)
{
    // The full-width space takes the arrow's place, so the text keeps its position when the cursor
    // moves. The text is passed as an argument, so a percent sign in it is printed as it is.
    QZL::DebugFont::PrintColor(colour, "%s%s\n", cursor ? "→ " : "　 ", text);
}

void DEVTOOL_Row(int cursor, int row, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // At most 255 bytes and the terminator fit. Longer text is cut, and a newline at its end goes
    // with the tail.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    QZL::DebugFont::PrintColor(0xFFFFFFFF, "%s%s", cursor == row ? "→ " : "　 ", text);
}

int DEVTOOL_LeftRight(uint32_t word)
{
    // Opposite bits cancel: 0x8000 gives 1, 0x4000 gives -1, and both together (0xC000) give 0.
    return ((word & DEVTOOL_RIGHT) ? 1 : 0) - ((word & DEVTOOL_LEFT) ? 1 : 0);
}

DEVTOOL_PAD_T DEVTOOL_ReadPad()
{
    // Zeroed first, so a missing pad returns all zeros. If only the merged record is missing, the
    // keyboard words are still filled in.
    DEVTOOL_PAD_T out = {};
    QZL::Pad* pad = QZL::Pad::GetInstance();
    if (!pad) {
        return out;
    }
    if (const QZL::Pad::DeviceRecord* record = pad->GetPad(-1)) {
        out.hold = record->buttons.hold;
        out.repeat = record->buttons.repeat;
        out.trigger = record->buttons.trigger;
    }
    out.keys = pad->GetKeyboard().trigger;
    out.keysHeld = pad->GetKeyboard().hold;
    return out;
}

int DEVTOOL_UpDown(uint32_t word)
{
    // Down is positive because row numbers grow down the page: 0x2000 gives 1 and 0x1000 gives -1.
    return ((word & DEVTOOL_DOWN) ? 1 : 0) - ((word & DEVTOOL_UP) ? 1 : 0);
}

void DEVTOOL_SetupScreen()
{
    // DevLauncher calls this from Init and again when its page resumes, which overwrites the clear
    // colour and camera mode a child may have left.
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xFF404040);
        GLCAM_SetMode(renderer->getCamera(0), GLCAM_MODE_FREE, 1);
    }
}

IDirect3DTexture9* DEVTOOL_LoadBackground()
{
    IDirect3DTexture9* texture = nullptr;
    // The device is tested first, so the loader is not called without one. A texture in the
    // managed pool survives a device reset, and the caller owns the returned reference.
    if (!GLDX_GetDevice() || D3DXCreateTextureFromFileExA(GLDX_GetDevice(), "data/test/testbg00.dds", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                     D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_POINT, 0, nullptr,
                                     nullptr, &texture) != D3D_OK) {
        return nullptr;
    }
    return texture;
}

void DEVTOOL_SetFlatStates(bool blend)
{
    D3DXMATRIX identity;
    MTX_Identity(&identity);
    // The identity world matrix makes vertex positions count as world coordinates. The device is
    // used untested, so it must exist before this call.
    GLDX_GetDevice()->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(0);
    // The vertex format has to match EFT_VTX_CT, the layout the box passes to DrawPrimitiveUP.
    GLDX_SetFVF(EFT_FVF_CT);
}

void DEVTOOL_DrawBackgroundBox(IDirect3DTexture9* texture)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (!renderer) {
        return;
    }
    DEVTOOL_SetFlatStates(false);
    GLDX_SetTexture(0, texture);
    const uint32_t colour = renderer->getRenderMode() == 2 ? 0xFF000000 : renderer->getClearColor();
    const float s = 50.0f;
    // Corners of each face in strip order: z = -50, x = 50, z = 50, x = -50, y = 50, y = -50.
    const float faces[6][4][3] = {
        {{-s, s, -s}, {-s, -s, -s}, {s, s, -s}, {s, -s, -s}},
        {{s, s, -s}, {s, -s, -s}, {s, s, s}, {s, -s, s}},
        {{s, s, s}, {s, -s, s}, {-s, s, s}, {-s, -s, s}},
        {{-s, s, s}, {-s, -s, s}, {-s, s, -s}, {-s, -s, -s}},
        {{-s, s, s}, {-s, s, -s}, {s, s, s}, {s, s, -s}},
        {{-s, -s, -s}, {-s, -s, s}, {s, -s, -s}, {s, -s, s}},
    };
    // Entry i belongs to corner i of every face. On the first face, corner 0 at (-50, 50, -50)
    // gets (0, 0) and corner 3 at (50, -50, -50) gets (1, 1).
    const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (const auto& face : faces) {
        EFT_VTX_CT strip[4];
        for (int i = 0; i < 4; ++i) {
            strip[i] = {face[i][0], face[i][1], face[i][2], colour, uv[i][0], uv[i][1]};
        }
        // Four strip vertices make two triangles sharing the edge between corners 1 and 2. The
        // data is read during the call, so the local array may go out of scope afterwards. With
        // culling off, the faces also show from inside the box.
        GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(EFT_VTX_CT));
    }
    // Unbinds the texture so that later drawing does not pick it up and the device keeps no
    // reference to it.
    GLDX_SetTexture(0, nullptr);
}

const DEVTOOL_ENTRY_T* DEVTOOL_Get(int index)
{
    // Points into the live table rather than at a copy; an index outside 0 to 11 gives null.
    return index >= 0 && index < DEVTOOL_COUNT ? &s_tools[index] : nullptr;
}

int DEVTOOL_Find(const char* word)
{
    // A null word stops the loop before its first comparison and gives -1. The match is exact,
    // including case: "stage" gives 4, "Stage" gives -1.
    for (int i = 0; word && i < DEVTOOL_COUNT; ++i) {
        if (strcmp(s_tools[i].word, word) == 0) {
            return i;
        }
    }
    return -1;
}

void DEVTOOL_SetMaker(int index, QZL::IProcess* (*create)())
{
    if (index >= 0 && index < DEVTOOL_COUNT) {
        // Null is accepted and marks the row as having no tool, which DevLauncher::Start refuses.
        // An index out of range changes nothing.
        s_tools[index].create = create;
    }
}
