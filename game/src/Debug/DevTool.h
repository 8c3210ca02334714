// What the developer tools share: the page title with its two marks, the menu rows, the
// common start-up of a tool page, and the table of tools the developer executable starts.
#pragma once

#include <cstdint>

namespace QZL {
class IProcess;
}

// The page title in yellow, then a blank line; a yellow 8 x 14 mark at (10, 16) and a
// line at (16, 29) half the screen wide.
void DEVTOOL_DrawTitle(const char* title);
// The two yellow marks alone (pages whose title line is printed otherwise).
void DEVTOOL_DrawTitleMarks();
// The tools' floor: the world axes and a 10 x 10 grid of 1-unit squares at the origin.
void DEVTOOL_DrawAxisGrid();
// One menu row: "→ " on the cursor row, "　 " on the others.
void DEVTOOL_PrintRow(bool cursor, uint32_t colour, const char* text);
// A menu row from a format, as DEVTOOL_PrintRow in white; the text brings its own newline.
void DEVTOOL_Row(int cursor, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Pad words of the tools: -1, +1 or 0 for the left/right or up/down bits of a word.
enum : uint32_t {
    DEVTOOL_UP = 0x1000,
    DEVTOOL_DOWN = 0x2000,
    DEVTOOL_LEFT = 0x4000,
    DEVTOOL_RIGHT = 0x8000,
    DEVTOOL_DECIDE = 0x1000000,
    DEVTOOL_CANCEL = 0x2000000,
};
int DEVTOOL_LeftRight(uint32_t word);
// This frame's words of the pad's merged record and of the keyboard block (all 0 without a pad).
struct DEVTOOL_PAD_T {
    uint32_t hold;
    uint32_t repeat;
    uint32_t trigger;
    uint32_t keys;      // keyboard block, newly pressed
    uint32_t keysHeld;  // keyboard block, held
};
DEVTOOL_PAD_T DEVTOOL_ReadPad();
int DEVTOOL_UpDown(uint32_t word);
// What every tool's Init does: clear colour 0xFF404040 and camera 0 in the free mode.
void DEVTOOL_SetupScreen();

// The tools' background box: the texture "data/test/testbg00.dds" (point filtered, one level;
// null when missing), states for flat drawing (world identity, depth test and writes, no fog,
// lighting or culling; blending on request) and the box itself, a cube from -50 to 50 whose
// faces show the texture in the renderer's clear colour (opaque black in render mode 2).
class IDirect3DTexture9;
IDirect3DTexture9* DEVTOOL_LoadBackground();
void DEVTOOL_SetFlatStates(bool blend);
void DEVTOOL_DrawBackgroundBox(IDirect3DTexture9* texture);

// One tool: the first word that names it, its row text, and its maker (null while the tool
// does not exist yet).
struct DEVTOOL_ENTRY_T {
    const char* word;
    const char* label;
    QZL::IProcess* (*create)();
};

enum { DEVTOOL_COUNT = 12 };  // the game, then the eleven tools
const DEVTOOL_ENTRY_T* DEVTOOL_Get(int index);
// The row of a first word, -1 when no row has it.
int DEVTOOL_Find(const char* word);
// Replaces a row's maker (tools register here; tests use it too).
void DEVTOOL_SetMaker(int index, QZL::IProcess* (*create)());
