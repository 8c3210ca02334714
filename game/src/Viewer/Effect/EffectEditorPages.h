// The effect editor's pages: the dialog templates, the common page that edits a block's
// 44-byte head, the kinds' pages driven by tables of controls by block offset, and the
// kinds' template defaults.
#pragma once

#include <cstdint>

#include "win/WinDialog.h"

class EffectViewer;

enum {
    IDD_EFFECTEDITOR_COMMON = 103,
    IDD_EFFECTEDITOR_SHINE = 101,
    IDD_EFFECTEDITOR_PARTICLE = 102,
    IDD_EFFECTEDITOR_CIRCLE = 105,
    IDD_EFFECTEDITOR_SPIRAL = 106,
    IDD_EFFECTEDITOR_BLUR = 107,
    IDD_EFFECTEDITOR_MIRAGE = 1166,
    IDD_EFFECTEDITOR_ELECT = 1167,
    IDD_EFFECTEDITOR_RIPPLE = 1168,
    IDC_COMMON_DELAY = 1027,
    IDC_COMMON_FADEIN = 1028,
    IDC_COMMON_LIFE = 1029,
    IDC_COMMON_FADEOUT = 1030,
    IDC_COMMON_BLEND = 1031,
    IDC_COMMON_TEXTURE = 1032,
    IDC_COMMON_TASKPRI = 1033,
    IDC_COMMON_TASKBAND = 1034,
    IDC_COMMON_DRAWPRI = 1035,
    IDC_COMMON_ZTEST = 1036,
    IDC_COMMON_DRAWCOUNT = 1037,
    IDC_COMMON_ZWRITE = 1038,
};

// Makes the editor's dialog templates known to the dialog model.
void EFFECTEDITOR_RegisterTemplates();
// Fills a kind's template block (1..8) with its defaults.
void EFFECTEDITOR_Defaults(int kind, void* block);
// The start menu's name of a kind (0..8), and the header a kind page prints.
const char* EFFECTEDITOR_KindName(int kind);
void EFFECTEDITOR_PrintHeader(int kind);
void EFFECTEDITOR_SetClearColour(uint32_t colour);
// WM_ACTIVATE of every editor dialog: the game keeps running while a dialog has the focus.
void EFFECTEDITOR_KeepActive(WPARAM wParam, LPARAM lParam);
// The ease slider's range: -6 to duration / 2 (-6 to 10 when the duration is not above 0),
// the stored ease type clamped into it.
void EFFECTEDITOR_SetupEaseSlider(HWND dialog, int sliderId, int labelId, float duration, int32_t* ease);
// Builds (if needed) and fills the page of a kind from the selected block; false for a kind
// without a page.
bool EFFECTEDITOR_FillPage(EffectViewer* viewer, int kind);

INT_PTR EFFECTEDITOR_CommonDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
