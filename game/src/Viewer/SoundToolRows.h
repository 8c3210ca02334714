// What the two sound tools share: ramp rows (a start and an end value and a ramp time in frames,
// one part under a part cursor) and the page sections drawn over a green bar beside a debug page.
#pragma once

#include <cstdint>

// The pad words the sound tools read: repeat bits, trigger bits and keyboard hold bits.
enum : uint32_t {
    SNDTOOL_UP = 0x1000,
    SNDTOOL_DOWN = 0x2000,
    SNDTOOL_LEFT = 0x4000,
    SNDTOOL_RIGHT = 0x8000,
    SNDTOOL_PART_BACK = 0x40,
    SNDTOOL_PART_FORWARD = 0x80,
    SNDTOOL_PLAY = 0x1,
    SNDTOOL_STOP = 0x2,
    SNDTOOL_KEY_SHIFT = 0x2 | 0x10,
    SNDTOOL_KEY_CTRL = 0x8 | 0x40,
};

struct SNDTOOL_RAMP_T {
    float start;
    float end;
    int32_t time;
};

// "→ " on the cursor row, the full-width blank elsewhere.
const char* SNDTOOL_Mark(bool cursor);
// Steps the part under the cursor: 0 start and 1 end by step x size, wrapping within lo..hi;
// 2 the time by step, within 0..999.
void SNDTOOL_EditRamp(SNDTOOL_RAMP_T* ramp, int part, int step, float size, float lo, float hi);
// "label start, end, time"; on the cursor row the part under the part cursor is highlighted.
void SNDTOOL_PrintRamp(bool cursor, int part, const char* label, const SNDTOOL_RAMP_T& ramp);
// A section heading in green on its dark-green bar; answers the line at which the section's
// debug page is drawn beside it (at x 384).
int SNDTOOL_Section(const char* title);
