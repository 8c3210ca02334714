/*
 * Times named sections of a frame with the GLDX counter. Begin and End add up ticks per name,
 * GetMilliseconds and GetSection read them, and NextFrame discards them, so results must be read
 * before it is called. Nothing is measured until NextFrame has run ten times since the start or
 * the last Reset.
 */
#include "Debug/QZLProfiler.h"

#include <functional>

#include "Core/QZLMemory.h"
#include "Graphics/GLDXTimer.h"

namespace QZL {

namespace {

// Sections are measured from this counted frame on.
constexpr int kFirstMeasuredFrame = 10;

typedef stl::dbg::map<stl::dbg::string, Profiler::Section, std::less<>> SectionMap;

// Empty at load and after every measured frame, so it holds no memory at exit.
SectionMap s_sections;
int s_frames = 0;
int32_t s_depth = 0;
uint32_t s_sequence = 0;

bool IsMeasuring()
{
    return s_frames >= kFirstMeasuredFrame;
}

}  // namespace

void Profiler::Begin(const char* name, uint32_t colour)
{
    if (!IsMeasuring()) {
        return;
    }
    auto it = s_sections.find(name);
    if (it == s_sections.end()) {
        // A name begun again in the same frame keeps its accumulated ticks; start, colour, depth
        // and sequence are taken from the latest call.
        it = s_sections.emplace(stl::dbg::string(name), Section{0, 0, 0, 0, 0}).first;
    }
    Section& section = it->second;
    section.start = GLDX_ReadCounter();
    section.colour = colour;
    section.depth = s_depth++;
    section.sequence = s_sequence++;
}

void Profiler::End(const char* name)
{
    if (!IsMeasuring()) {
        return;
    }
    auto it = s_sections.find(name);
    if (it == s_sections.end()) {
        return;  // begun before the sections were last removed
    }
    it->second.accumulated += GLDX_ReadCounter() - it->second.start;
    --s_depth;
}

void Profiler::NextFrame()
{
    if (s_frames < kFirstMeasuredFrame) {
        ++s_frames;
    }
    if (IsMeasuring()) {
        s_sections.clear();
    }
}

int64_t Profiler::GetMilliseconds(const char* name)
{
    const Section* section = GetSection(name);
    const int64_t frequency = GLDX_ReadFrequency();
    if (!section || frequency <= 0) {
        return 0;
    }
    // Multiplied first to keep precision: 25000 ticks at 10000000 per second give 2 ms, the
    // fraction dropped.
    return section->accumulated * 1000 / frequency;
}

// The pointer holds only until NextFrame or Reset clears the sections.
const Profiler::Section* Profiler::GetSection(const char* name)
{
    auto it = s_sections.find(name);
    return (it == s_sections.end()) ? nullptr : &it->second;
}

void Profiler::Reset()
{
    s_sections.clear();
    s_frames = 0;
    s_depth = 0;
    s_sequence = 0;
}

}  // namespace QZL
