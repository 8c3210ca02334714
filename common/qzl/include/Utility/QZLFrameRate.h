// The frame-rate counter: a rate measured over groups of frames, shown in the window title
// with a running average; minimum, maximum and average go to the log at exit.
#pragma once

#include <cstdint>

namespace QZL {

class FrameRate {
public:
    enum { TITLE_SIZE = 256 };

    // Window title access; texts are CP932. The window is the caller's opaque handle.
    typedef void (*GetTitleFunc)(void* window, char* title, int size);
    typedef void (*SetTitleFunc)(void* window, const char* title);
    // Installs the title functions (null: the window is an HWND).
    static void SetTitleFunctions(GetTitleFunc getTitle, SetTitleFunc setTitle);

    // Clears the counters and takes the window's present title as the base title.
    static void Initialize(void* window);
    // Once per draw, presented or skipped.
    static void Update();
    // "<base> - fps<rate> ave:<average>" into the window title.
    static void ShowInTitle(void* window);
    // The report line with maximum, minimum and average.
    static void Finalize();

    static int GetRate();
    static float GetAverage();
    static float GetMinimum();
    static float GetMaximum();
    static const char* GetBaseTitle();
};

}  // namespace QZL
