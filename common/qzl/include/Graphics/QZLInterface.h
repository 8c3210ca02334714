// Interface cells: the 2D elements of the game's screens (flat quads, textured quads, lines of
// text) placed on the settings' base screen. Every cell is a task of the task ring that steps
// its timed parameters each frame and adds one draw-list entry; cells live in a fixed pool of
// 256 records and a cell's handle is the address of its record.
#pragma once

#include <cstdint>

#include "GameObject/QZLTask.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Math.h"

struct _GL2DOBJ_T;

enum {
    QZLIF_CELL_MAX = 256,
    QZLIF_TEXT_SIZE = 512,
    QZLIF_PRIORITY_DEFAULT = 128,
};

// Bits of a cell's flags word.
enum : uint32_t {
    QZLIF_FLAG_USE = 0x1,               // the pool slot is taken
    QZLIF_FLAG_VERTEX_COLOR = 0x2,      // each corner has its own colour runs
    QZLIF_FLAG_SCENE = 0x4,             // draw list 0 (scene) instead of 1 (overlay)
    QZLIF_FLAG_HIDE = 0x8,              // no draw entry
    QZLIF_FLAG_RAW_POS = 0x10,          // position in screen pixels: no rate, no 16:9 offset
    QZLIF_FLAG_ZTEST = 0x20,            // depth test while drawn
    QZLIF_FLAG_INVISIBLE = 0x40,        // entry and states, but nothing drawn
    QZLIF_FLAG_LEFT = 0x80,             // anchor on the left edge (text left-aligned)
    QZLIF_FLAG_RIGHT = 0x100,           // anchor on the right edge (text right-aligned)
    QZLIF_FLAG_TOP = 0x200,             // anchor on the top edge
    QZLIF_FLAG_BOTTOM = 0x400,          // anchor on the bottom edge
    QZLIF_FLAG_END_POS = 0x800,         // deleted once no position run is active
    QZLIF_FLAG_END_SCALE = 0x1000,      // deleted once no scale run is active
    QZLIF_FLAG_END_ALPHA = 0x2000,      // deleted once the alpha run(s) end
    QZLIF_FLAG_MIRROR_U = 0x4000,       // left and right texture coordinates swapped
    QZLIF_FLAG_MIRROR_V = 0x8000,       // top and bottom texture coordinates swapped
    QZLIF_FLAG_SCALE_UV = 0x10000,      // the drawn part of the texture range follows the scale (gauges)
    QZLIF_FLAG_FOLLOW_CAMERA = 0x20000, // shifted against camera 0's motion
    QZLIF_FLAG_LOCAL_ROT = 0x40000,     // textured cells turn about the quad's own axes
    QZLIF_FLAG_CLAMP = 0x80000,         // sampler 0 clamps while drawn
    QZLIF_FLAG_PIXEL_EXACT = 0x100000,  // point filtering when the range equals the on-screen size
};

// Colour channels of the colour runs.
enum { QZLIF_R = 0, QZLIF_G = 1, QZLIF_B = 2, QZLIF_A = 3 };

struct _QZLIF_CELL_T {
    TSK_T tsk;                  // group: the owner task group of the draw entries
    uint32_t flags;
    // Free for the game; scripts set bits with ui.uflagon. Bit 31 is taken: the achievement
    // notice marks its own cells with it, and a script must not set it.
    uint32_t userFlags;
    int32_t blend;              // blend preset 0..5
    _GL2DOBJ_T* texture;        // null: flat or text
    _GL2DOBJ_T* altTexture;     // drawn while the language is English
    int32_t priority;
    int32_t layer;              // layer flags of the draw entry
    float elapsed;              // scaled frames since creation
    char* text;                 // 512-byte buffer from the SYS area; null: no text
    int32_t textLength;         // characters, a double-byte character once
    float reveal;               // characters shown; -1 the whole text
    float revealRate;           // characters per scaled frame; 0 or less: all at once
    NUM_INTERPF_T pos[3];       // base-screen pixels (X right, Y down) and depth
    NUM_INTERPF_T rot[3];       // degrees about the anchor point
    NUM_INTERPF_T scale[3];
    NUM_INTERPF_T size[2];      // width, height in base-screen pixels
    NUM_INTERPF_T colour[4][4]; // [channel][corner], values 0..255
    NUM_INTERPV4_T u;           // texel coordinate of corners 0..3
    NUM_INTERPV4_T v;
    float offsetX, offsetY;     // extra displacement, never animated
};

// Before each draw entry: bit 0 of the result keeps the cell out of the draw lists.
typedef int (*QZLIF_HOOK)(_QZLIF_CELL_T* cell);

// ---- Module ----

// Zeroes the pool, clears the hook, turns drawing on and computes the 16:9 offset.
void QZLIF_Init();
// Deletes every cell in use.
void QZLIF_Finalize();
// The 16:9 offset again (after a device reset): the 4:3 layout centred on a wide screen.
void QZLIF_UpdateScreenOffset();
float QZLIF_GetScreenOffset();
_QZLIF_CELL_T* QZLIF_GetPool();
void QZLIF_SetDrawEnable(bool enable);
bool QZLIF_IsDrawEnable();
void QZLIF_SetHook(QZLIF_HOOK hook);
// A new cell after the marker of the task group: white 128 x 128 square at the base screen's
// centre. Null (with a warning) when all 256 slots are taken.
_QZLIF_CELL_T* QZLIF_Cell(int group);
// Unlinks the task and releases the text; null is ignored.
void QZLIF_Delete(_QZLIF_CELL_T* cell);
void QZLIF_DeleteAll();
int QZLIF_GetCount();

// The step and the draw-list callback of every cell.
int32_t QZLIF_TaskCallback(TSK_T* task, uint32_t message);
void QZLIF_DrawCallback(void* cell);
// Screen position before the renderer's scale: x, y in screen pixels, z the depth.
void QZLIF_GetScreenPos(const _QZLIF_CELL_T* cell, D3DXVECTOR3* out);

// ---- Parameters ----
// "Set" puts the value now and makes the run idle; "Move" starts a run from a run record
// (equal ends leave it idle at from). Vector records start one float run per component.

void QZLIF_SetPosX(_QZLIF_CELL_T* cell, float x);
void QZLIF_SetPosY(_QZLIF_CELL_T* cell, float y);
void QZLIF_SetPosZ(_QZLIF_CELL_T* cell, float z);
void QZLIF_SetPos(_QZLIF_CELL_T* cell, const D3DXVECTOR3* pos);
void QZLIF_MovePosX(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MovePosY(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MovePosZ(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MovePos(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run);
void QZLIF_SetOffsetX(_QZLIF_CELL_T* cell, float x);
void QZLIF_SetOffsetY(_QZLIF_CELL_T* cell, float y);
void QZLIF_SetOffset(_QZLIF_CELL_T* cell, float x, float y);

void QZLIF_SetRotX(_QZLIF_CELL_T* cell, float degrees);
void QZLIF_SetRotY(_QZLIF_CELL_T* cell, float degrees);
void QZLIF_SetRotZ(_QZLIF_CELL_T* cell, float degrees);
void QZLIF_SetRot(_QZLIF_CELL_T* cell, const D3DXVECTOR3* degrees);
void QZLIF_MoveRotX(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveRotY(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveRotZ(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveRot(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run);

void QZLIF_SetScaleX(_QZLIF_CELL_T* cell, float x);
void QZLIF_SetScaleY(_QZLIF_CELL_T* cell, float y);
void QZLIF_SetScaleZ(_QZLIF_CELL_T* cell, float z);
void QZLIF_SetScale(_QZLIF_CELL_T* cell, const D3DXVECTOR3* scale);
void QZLIF_MoveScaleX(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveScaleY(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveScaleZ(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveScale(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run);

void QZLIF_SetSizeW(_QZLIF_CELL_T* cell, float width);
void QZLIF_SetSizeH(_QZLIF_CELL_T* cell, float height);
void QZLIF_SetSize(_QZLIF_CELL_T* cell, float width, float height);
void QZLIF_MoveSizeW(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveSizeH(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
// Width from component x, height from y.
void QZLIF_MoveSize(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run);

// Channels 0..255. The whole-cell setters colour all four corners in per-corner mode.
void QZLIF_SetColorR(_QZLIF_CELL_T* cell, int value);
void QZLIF_SetColorG(_QZLIF_CELL_T* cell, int value);
void QZLIF_SetColorB(_QZLIF_CELL_T* cell, int value);
void QZLIF_SetColorA(_QZLIF_CELL_T* cell, int value);
void QZLIF_SetColor(_QZLIF_CELL_T* cell, uint32_t argb);
// Corner setters and runs switch per-corner mode on; whole-cell runs switch it off.
void QZLIF_SetVertexR(_QZLIF_CELL_T* cell, int corner, int value);
void QZLIF_SetVertexG(_QZLIF_CELL_T* cell, int corner, int value);
void QZLIF_SetVertexB(_QZLIF_CELL_T* cell, int corner, int value);
void QZLIF_SetVertexA(_QZLIF_CELL_T* cell, int corner, int value);
void QZLIF_SetVertexColor(_QZLIF_CELL_T* cell, int corner, uint32_t argb);
void QZLIF_MoveColorR(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveColorG(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveColorB(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveColorA(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run);
void QZLIF_MoveVertexR(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run);
void QZLIF_MoveVertexG(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run);
void QZLIF_MoveVertexB(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run);
void QZLIF_MoveVertexA(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run);
// Components red, green, blue, alpha.
void QZLIF_MoveColor(_QZLIF_CELL_T* cell, const NUM_INTERPV4_T* run);
void QZLIF_MoveVertexColor(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPV4_T* run);

// Texture ranges in texels: U (start, start, start + size, start + size), V (start,
// start + size, start, start + size).
void QZLIF_SetU(_QZLIF_CELL_T* cell, float start, float size);
void QZLIF_SetV(_QZLIF_CELL_T* cell, float start, float size);
// The record is copied into the range run, active from `from` (equal ends are not idle).
void QZLIF_MoveU(_QZLIF_CELL_T* cell, const NUM_INTERPV4_T* run);
void QZLIF_MoveV(_QZLIF_CELL_T* cell, const NUM_INTERPV4_T* run);
// The whole texture; the alternative texture (or null) is drawn while the language is English.
void QZLIF_SetTexture(_QZLIF_CELL_T* cell, _GL2DOBJ_T* texture, _GL2DOBJ_T* altTexture);
void QZLIF_SetTextureRect(_QZLIF_CELL_T* cell, _GL2DOBJ_T* texture, float u, float v, float width, float height,
                          _GL2DOBJ_T* altTexture);
// One decimal digit (place 1 the ones) from a glyph grid: left, glyph width, top, glyph
// height. With hide, a leading zero hides the cell.
void QZLIF_SetNumber(_QZLIF_CELL_T* cell, int value, int place, int perRow, const float* grid, bool hide);
// Makes the cell a text cell revealed at the rate (characters per frame; 0 or less: at once).
// A text longer than the buffer is cut at a character boundary with a warning.
void QZLIF_SetText(_QZLIF_CELL_T* cell, const char* text, float rate);
