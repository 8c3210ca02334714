/*
 * Builds the debug menu and owns the switches that its on/off items edit. DBGMENU_Create hangs two
 * submenus under the root and hands the on/off items addresses inside one static table. The query
 * functions read that table directly, so they give the defaults before the menu exists and the
 * last values after it is deleted. DBGMENU_Update handles opening and closing and then runs the
 * menu, and DBGMENU_Draw shows it; both do nothing while there is no menu.
 */
#include "Debug/DBGMenu.h"

#include "Debug/QZLDebugMenu.h"
#include "Graphics/QZLLight.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLPad.h"

namespace {

// The order is the index into s_switches, so a new entry needs its default at the same position
// there, and SW_COUNT has to stay last.
enum {
    SW_FPS,
    SW_PROCESS,
    SW_MEMORY,
    SW_SYSTEM,
    SW_FILE,
    SW_PAD,
    SW_MOUSE,
    SW_CAMERA,
    SW_SOUND,
    SW_CELL,
    SW_WIREFRAME,
    SW_BONE,
    SW_GLARE,
    SW_COUNT
};

QZL::DebugMenu* s_menu = nullptr;
// Static storage, because menu items are given addresses of these entries. Indices 9 and 12,
// SW_CELL and SW_GLARE, start switched on.
int32_t s_switches[SW_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1};

const uint32_t kKeyF2 = QZL::Pad::KEY_F1 << 1;
const uint32_t kCancel = 0x2000000;

QZL::DebugMenuItem* AddItem(QZL::DebugMenu* page, const char* label)
{
    return page->AddItem(new (QZL::Memory::AREA_TYPE_SYS) QZL::DebugMenuItem(label));
}

void AddOnOff(QZL::DebugMenu* page, const char* label, int which)
{
    AddItem(page, label)->SetValueOnOff(&s_switches[which]);
}

// A light's label line, then its two colours; a light that is off keeps only its label.
void AddLight(QZL::DebugMenu* page, int light, const char* label)
{
    // Looked up once, while the menu is built. The colour items receive pointers into this record,
    // so it must stay in place as long as the menu does.
    D3DLIGHT9* record = GLLIGHT_Get(light);
    AddItem(page, label);
    if (!record) {
        return;
    }
    AddItem(page, "Diffuse")->SetValueD3DCOLORVALUE(&record->Diffuse, 0.0f, 2.0f, 0.05f, true);
    AddItem(page, "Ambient")->SetValueD3DCOLORVALUE(&record->Ambient, 0.0f, 2.0f, 0.05f, true);
}

}  // namespace

void DBGMENU_Create()
{
    using QZL::DebugMenu;
    s_menu = new (QZL::Memory::AREA_TYPE_SYS) DebugMenu("デバッグメニュー");
    s_menu->SetOpen(false);
    s_menu->SetPosition(32, 32);

    DebugMenu* system = s_menu->AddSubMenu(new (QZL::Memory::AREA_TYPE_SYS) DebugMenu("システム"));
    AddOnOff(system, "FPS", SW_FPS);
    AddOnOff(system, "処理情報", SW_PROCESS);
    AddOnOff(system, "メモリ情報", SW_MEMORY);
    AddOnOff(system, "システム情報", SW_SYSTEM);
    AddOnOff(system, "ファイル情報", SW_FILE);
    AddOnOff(system, "パッド情報", SW_PAD);
    AddOnOff(system, "マウス情報", SW_MOUSE);
    AddOnOff(system, "カメラ情報", SW_CAMERA);
    AddOnOff(system, "サウンド情報", SW_SOUND);

    DebugMenu* drawing = s_menu->AddSubMenu(new (QZL::Memory::AREA_TYPE_SYS) DebugMenu("描画"));
    AddOnOff(drawing, "セル描画", SW_CELL);
    AddLight(drawing, 0, "ライト");
    AddLight(drawing, 1, "カメラライト");
    AddOnOff(drawing, "ワイヤーフレーム", SW_WIREFRAME);
    AddOnOff(drawing, "骨表示", SW_BONE);
    AddOnOff(drawing, "グレア", SW_GLARE);
    AddItem(drawing, "ハイライト")->SetValueFLOAT(DBGMENU_GetHighlight(), 0.0f, 5.0f, 0.1f, true);
}

void DBGMENU_Update()
{
    if (!s_menu) {
        return;
    }
    if (QZL::Pad* pad = QZL::Pad::GetInstance()) {
        const QZL::Pad::ButtonState& keys = pad->GetKeyboard();
        // F2 counts only on the press itself and with no modifier held, so combinations with F2
        // stay free for other uses.
        if ((keys.trigger & kKeyF2) && (keys.hold & QZL::Pad::KEY_MODIFIERS) == 0) {
            s_menu->SetOpen(!s_menu->IsOpen());
        }
        QZL::Pad::DeviceRecord* record = pad->GetPad(-1);
        // The pad button can only close the menu, and only while it is active; opening is left to
        // the keyboard.
        if (record && (record->buttons.trigger & kCancel) && s_menu->IsActive()) {
            s_menu->SetOpen(false);
        }
    }
    s_menu->Update();
}

void DBGMENU_Draw()
{
    if (s_menu) {
        s_menu->Draw();
    }
}

void DBGMENU_Delete()
{
    delete s_menu;
    // The null pointer is what turns later update, draw and open queries into no-ops.
    s_menu = nullptr;
}

QZL::DebugMenu* DBGMENU_Get()
{
    return s_menu;
}

bool DBGMENU_IsOpen()
{
    return s_menu && s_menu->IsOpen();
}

bool DBGMENU_IsFps() { return s_switches[SW_FPS] == 1; }
bool DBGMENU_IsProcessInfo() { return s_switches[SW_PROCESS] == 1; }
bool DBGMENU_IsMemoryInfo() { return s_switches[SW_MEMORY] == 1; }
bool DBGMENU_IsSystemInfo() { return s_switches[SW_SYSTEM] == 1; }
bool DBGMENU_IsFileInfo() { return s_switches[SW_FILE] == 1; }
bool DBGMENU_IsPadInfo() { return s_switches[SW_PAD] == 1; }
bool DBGMENU_IsMouseInfo() { return s_switches[SW_MOUSE] == 1; }
bool DBGMENU_IsCameraInfo() { return s_switches[SW_CAMERA] == 1; }
bool DBGMENU_IsSoundInfo() { return s_switches[SW_SOUND] == 1; }
bool DBGMENU_IsCellDraw() { return s_switches[SW_CELL] == 1; }
// Stores exactly 0 or 1, since the query compares with 1 and not with non-zero.
void DBGMENU_SetCellDraw(bool on) { s_switches[SW_CELL] = on ? 1 : 0; }
bool DBGMENU_IsWireframe() { return s_switches[SW_WIREFRAME] == 1; }
bool DBGMENU_IsBoneDraw() { return s_switches[SW_BONE] == 1; }
bool DBGMENU_IsGlare() { return s_switches[SW_GLARE] == 1; }

float* DBGMENU_GetHighlight()
{
    return &gHighlightParam;
}
