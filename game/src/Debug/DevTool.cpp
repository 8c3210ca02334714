#include "Debug/DevTool.h"

#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLDebugFont.h"
#include "GameProcess.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Viewer/CollisionTest.h"
#include "Viewer/Effect/EffectViewer.h"
#include "Viewer/ShaderViewer.h"
#include "Viewer/SoundTest.h"
#include "Viewer/SoundViewer.h"
#include "Viewer/StageViewer.h"
#include "Viewer/SystemTest.h"
#include "Viewer/UITest.h"

namespace {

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
    {"model", "モデルビューア", nullptr},
    {"facial", "フェイシャルエディタ", nullptr},
    {"chr", "キャラクタービューア", nullptr},
    {"shader", "シェーダービューア", SHADERVIEWER_Create},
};

}  // namespace

void DEVTOOL_DrawTitle(const char* title)
{
    QZL::DebugFont::PrintColor(0xFFFFFF00, "%s\n\n", title);
    GLPRIM_2DRect(0, 10.0f, 16.0f, 8.0f, 14.0f, 0xFFFFFF00);
    float width = 0.0f;
    if (QZL::System* system = QZL::System::getInstance()) {
        width = static_cast<float>(system->getWidth() / 2);
    }
    GLPRIM_2DRect(0, 16.0f, 29.0f, width, 1.0f, 0xFFFFFF00);
}

void DEVTOOL_PrintRow(bool cursor, uint32_t colour, const char* text)
{
    QZL::DebugFont::PrintColor(colour, "%s%s\n", cursor ? "→ " : "　 ", text);
}

void DEVTOOL_SetupScreen()
{
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xFF404040);
        GLCAM_SetMode(renderer->getCamera(0), GLCAM_MODE_FREE, 1);
    }
}

const DEVTOOL_ENTRY_T* DEVTOOL_Get(int index)
{
    return index >= 0 && index < DEVTOOL_COUNT ? &s_tools[index] : nullptr;
}

int DEVTOOL_Find(const char* word)
{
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
        s_tools[index].create = create;
    }
}
