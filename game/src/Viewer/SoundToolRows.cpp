/*
 * Edits and prints the ramp rows and section headings of a debug page. The caller keeps the row
 * and part cursors and passes them in, so nothing here holds state between calls. A page calls the
 * section function first, since it moves the text position, and then prints its rows below.
 */
#include "Viewer/SoundToolRows.h"

#include "Core/QZLSystem.h"
#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "Utility/QZLNumFunction.h"

namespace {
const uint32_t kWhite = 0xFFFFFFFF;
const uint32_t kGreen = 0xFFA0FFA0;
const uint32_t kChosen = 0xFFFFA0A0;
const int kMaxTime = 999;
}  // namespace

const char* SNDTOOL_Mark(bool cursor)
{
    return cursor ? "→ " : "　 ";
}

void SNDTOOL_EditRamp(SNDTOOL_RAMP_T* ramp, int part, int step, float size, float lo, float hi)
{
    if (part == 2) {
        ramp->time += step;
        NUM_Clamp(&ramp->time, 0, kMaxTime);
    } else {
        // Only the time is clamped: a step of -1 at time 0 leaves 0, while start and end wrap past
        // lo or hi.
        float* value = part == 0 ? &ramp->start : &ramp->end;
        *value = NUM_StepWrapF(*value, size * static_cast<float>(step), lo, hi);
    }
}

void SNDTOOL_PrintRamp(bool cursor, int part, const char* label, const SNDTOOL_RAMP_T& ramp)
{
    using QZL::DebugFont;
    if (cursor) {
        // Printed in pieces so that each part takes its own colour; the widths match the single
        // print below, which keeps the columns in line.
        DebugFont::PrintColor(kWhite, "%s%s", SNDTOOL_Mark(true), label);
        DebugFont::PrintColor(part == 0 ? kChosen : kWhite, "%5.2f,", static_cast<double>(ramp.start));
        DebugFont::PrintColor(part == 1 ? kChosen : kWhite, "%5.2f,", static_cast<double>(ramp.end));
        DebugFont::PrintColor(part == 2 ? kChosen : kWhite, " %d", ramp.time);
        DebugFont::Print("\n");
    } else {
        DebugFont::PrintColor(kWhite, "%s%s%5.2f,%5.2f, %d\n", SNDTOOL_Mark(false), label,
                              static_cast<double>(ramp.start), static_cast<double>(ramp.end), ramp.time);
    }
}

int SNDTOOL_Section(const char* title)
{
    QZL::DebugFont::Print("\n\n");
    QZL::DebugFont::PrintColor(kGreen, "%s", title);
    int x = 0;
    int y = 0;
    // Read after the title is printed, so a title ending in a newline leaves y just below it. With
    // y at 100 the bar starts at 91 and the answer is 108.
    QZL::DebugFont::GetLocate(&x, &y);
    float width = 0.0f;
    if (QZL::System* system = QZL::System::getInstance()) {
        width = static_cast<float>(system->getWidth() / 2);
    }
    GLPRIM_2DRect(0, 16.0f, static_cast<float>(y - 9), width, 8.0f, 0xFF205020);
    return y + 8;
}
