// Named, coloured timing sections whose performance-counter time is summed per frame.
// Nothing is measured before the tenth counted frame.
#pragma once

#include <cstdint>

namespace QZL {

class Profiler {
public:
    struct Section {
        int64_t start;        // counter reading at the last Begin
        int64_t accumulated;  // ticks summed since the section was created
        uint32_t colour;      // ARGB
        int32_t depth;        // nesting depth at the last Begin
        uint32_t sequence;    // order of the last Begin
    };

    static void Begin(const char* name, uint32_t colour);
    static void End(const char* name);
    // Counts a frame; from the tenth on, removes every section.
    static void NextFrame();
    // The section's summed time in whole milliseconds; 0 for an unknown section.
    static int64_t GetMilliseconds(const char* name);
    // The section's record, or null.
    static const Section* GetSection(const char* name);
    // Back to the state at load (no frames counted, no sections).
    static void Reset();
};

}  // namespace QZL
