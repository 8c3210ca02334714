// The painter of the dialog model (WinDialog.h): one SDL window of its own, drawn by Dear ImGui
// through the software SDL renderer (so it never touches the device's GL context), that shows
// every visible dialog at its rectangle with its controls and turns what the user does there
// into the model's user actions (type, click, choose, slide, step). Texts cross from CP932 to
// UTF-8 here and back. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "win/WinUser.h"

// Opens the window at (screenX, screenY) on screen, width x height; dialog rectangles are
// shown relative to (originX, originY). False (and nothing open) when no window can be made.
bool Win_PainterOpen(int screenX, int screenY, int originX, int originY, int width, int height);
void Win_PainterClose();
bool Win_PainterIsOpen();
// One frame: the dialogs drawn, the user's actions sent to them.
void Win_PainterFrame();
// The SDL id of the painter's window (0 when closed): its events belong to the painter.
uint32_t Win_PainterWindowId();
// The last frame's pixels (0xAARRGGBB, rows from the top); false when closed.
bool Win_PainterReadPixels(std::vector<uint32_t>* pixels, int* width, int* height);
// Where a top-level dialog's client area (the origin of its controls' rectangles) lies in the
// painter's window; false when closed or no such dialog.
bool Win_PainterDialogOrigin(HWND dialog, int* x, int* y);
