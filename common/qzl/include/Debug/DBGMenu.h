// The engine's own debug menu: a "システム" page of display switches and a "描画" page of
// drawing switches, light colours and the glare's highlight, toggled with F2; and the
// switch accessors other modules ask. Without DBGMENU_Create the menu is absent: closed,
// with every switch at its initial value.
#pragma once

namespace QZL {
class DebugMenu;
}

void DBGMENU_Create();
// F2 toggles, cancel on the root page closes, then the menu's own update.
void DBGMENU_Update();
void DBGMENU_Draw();
void DBGMENU_Delete();
QZL::DebugMenu* DBGMENU_Get();
bool DBGMENU_IsOpen();

bool DBGMENU_IsFps();
bool DBGMENU_IsProcessInfo();
bool DBGMENU_IsMemoryInfo();
bool DBGMENU_IsSystemInfo();
bool DBGMENU_IsFileInfo();
bool DBGMENU_IsPadInfo();
bool DBGMENU_IsMouseInfo();
bool DBGMENU_IsCameraInfo();
bool DBGMENU_IsSoundInfo();
bool DBGMENU_IsCellDraw();
void DBGMENU_SetCellDraw(bool on);
bool DBGMENU_IsWireframe();
bool DBGMENU_IsBoneDraw();
bool DBGMENU_IsGlare();
// The renderer's highlight strength that the "ハイライト" item edits.
float* DBGMENU_GetHighlight();
