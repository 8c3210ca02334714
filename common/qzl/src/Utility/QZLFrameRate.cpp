/*
 * Turns differences between timer readings into a frame rate and shows it behind the window's own
 * title. Everything works on one file-wide state, so there is a single measurement per program.
 * Initialize must run first, because it stores the counter frequency, the first reading and the
 * base title. Update then runs once per frame, and ShowInTitle and Finalize report what it has
 * gathered.
 */
#include "Utility/QZLFrameRate.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Debug/QZLLogger.h"
#include "Graphics/GLDXTimer.h"
#include "win/WinKernel.h"
#include "win/WinUser.h"

namespace QZL {

namespace {

// A rate is computed once more than this many frames were counted.
constexpr int kFramesPerRate = 10;

struct State {
    int64_t lastReading = 0;
    int64_t frequency = 0;
    double accumulated = 0.0;  // milliseconds
    int32_t frames = 0;
    int32_t rate = 0;
    char baseTitle[FrameRate::TITLE_SIZE] = "";
    // These seeds take part in the results: average blends with 60, minimum can only fall from it
    // and maximum can only rise.
    float average = 60.0f;
    float minimum = 60.0f;
    float maximum = 60.0f;
};

State s_state;

bool IsCp932Lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Copies a CP932 text into size bytes without cutting a double-byte character in two.
void CopyCp932(char* out, int size, const char* text)
{
    int i = 0;
    while (text[i] != '\0') {
        const bool lead = IsCp932Lead(static_cast<unsigned char>(text[i]));
        if (lead && text[i + 1] == '\0') {
            break;  // a lead byte without its trail byte
        }
        const int width = lead ? 2 : 1;
        // Keeps room for the terminator, so size must be at least 1. With size 4, "AB" and a
        // double-byte character stop at 2 + 2 >= 4 and give "AB".
        if (i + width >= size) {
            break;
        }
        for (int k = 0; k < width; ++k) {
            out[i + k] = text[i + k];
        }
        i += width;
    }
    out[i] = '\0';
}

void WindowGetTitle(void* window, char* title, int size)
{
    if (size <= 0) {
        return;
    }
    title[0] = '\0';
    if (window) {
        // The larger buffer leaves the shortening to CopyCp932, which knows the character widths.
        char full[1024] = "";
        GetWindowTextA(static_cast<HWND>(window), full, sizeof(full));
        CopyCp932(title, size, full);
    }
}

void WindowSetTitle(void* window, const char* title)
{
    if (window) {
        SetWindowTextA(static_cast<HWND>(window), title);
    }
}

FrameRate::GetTitleFunc s_getTitle = WindowGetTitle;
FrameRate::SetTitleFunc s_setTitle = WindowSetTitle;

}  // namespace

// Null brings back the window function. A getter must be set before Initialize to supply the base
// title.
void FrameRate::SetTitleFunctions(GetTitleFunc getTitle, SetTitleFunc setTitle)
{
    s_getTitle = getTitle ? getTitle : WindowGetTitle;
    s_setTitle = setTitle ? setTitle : WindowSetTitle;
}

void FrameRate::Initialize(void* window)
{
    s_state = State();
    s_state.frequency = GLDX_ReadFrequency();
    s_state.lastReading = GLDX_ReadCounter();
    char title[TITLE_SIZE] = "";
    s_getTitle(window, title, TITLE_SIZE);
    CopyCp932(s_state.baseTitle, TITLE_SIZE, title);
}

void FrameRate::Update()
{
    State& s = s_state;
    const int64_t now = GLDX_ReadCounter();
    const double elapsed =
        (s.frequency > 0) ? static_cast<double>(now - s.lastReading) * 1000.0 / static_cast<double>(s.frequency) : 0.0;
    // A zero frequency or two equal readings give rate 0 and leave the sum and the frame count as
    // they are.
    if (elapsed == 0.0) {
        s.rate = 0;
    } else {
        ++s.frames;
        if (s.frames > kFramesPerRate) {
            // Eleven frames with a sum of 176 ms take 16 ms each, and 62.5 is cut to 62.
            s.rate = static_cast<int32_t>(1000.0 / (s.accumulated / s.frames));
            s.accumulated = 0.0;
            s.frames = 0;
            const float rate = static_cast<float>(s.rate);
            // The newest rate weighs one half: from 60, a rate of 30 gives 45 and a second one
            // 37.5.
            s.average = (s.average + rate) * 0.5f;
            if (rate > s.maximum) {
                s.maximum = rate;
            }
            // A rate below one frame per second is cut to 0 and must not become the minimum.
            if (rate > 0.0f && rate < s.minimum) {
                s.minimum = rate;
            }
        }
        // The frame that computed a rate starts the next accumulation.
        s.accumulated += elapsed;
    }
    s.lastReading = now;
}

void FrameRate::ShowInTitle(void* window)
{
    char title[TITLE_SIZE + 64];
    // Starts from the stored base title, not the current one, so the suffix does not pile up.
    snprintf(title, sizeof(title), "%s - fps%3d ave:%.1f", s_state.baseTitle, s_state.rate,
             static_cast<double>(s_state.average));
    s_setTitle(window, title);
}

void FrameRate::Finalize()
{
    Logger::Print("\n FPS : Max[%.1f] Min[%.1f] Ave[%.1f]\n", static_cast<double>(s_state.maximum),
                  static_cast<double>(s_state.minimum), static_cast<double>(s_state.average));
}

int FrameRate::GetRate()
{
    return s_state.rate;
}

float FrameRate::GetAverage()
{
    return s_state.average;
}

float FrameRate::GetMinimum()
{
    return s_state.minimum;
}

float FrameRate::GetMaximum()
{
    return s_state.maximum;
}

const char* FrameRate::GetBaseTitle()
{
    return s_state.baseTitle;
}

}  // namespace QZL
