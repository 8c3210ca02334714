// The modal "Crash Report" window: a label, a multi-line text field in which the player may
// describe the situation, and the buttons to send the report or not. It is a tool window of
// its own, drawn in software with FreeType and the Japanese gothic font, so it works while
// the game's device is broken. Its texts follow the user's locale (Japanese for 1041).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/QZLMemory.h"
#include "win/WinToolWindow.h"
#include "win/WinUser.h"

namespace QZL {

// A child of the window (label, text field, button) in window coordinates.
struct CrashReportControl {
    int x;
    int y;
    int width;
    int height;
};

struct CrashReportLayout {
    enum { LABEL = 0, EDIT = 1, SEND = 2, CANCEL = 3, CONTROL_NUM = 4 };
    int width;
    int height;
    CrashReportControl controls[CONTROL_NUM];
};

// The children for a window of the given size.
CrashReportLayout MakeCrashReportLayout(int width, int height);
// Resizes the window to the new size and scales every child with it (rounded to the
// nearest pixel); the number of windows moved, the window itself included (0 when the
// window has no size to scale from).
int ScaleWindowLayout(CrashReportLayout& layout, int newWidth, int newHeight);

class CrashReportWindow {
public:
    enum { RESULT_SEND = 6, RESULT_CANCEL = 2, RESULT_CLOSED = -1 };
    // Longest comment taken from the text field, in CP932 bytes.
    enum { COMMENT_MAX = 1023 };

    CrashReportWindow();
    ~CrashReportWindow();

    // Shows the window centred on the screen over owner (which may be null) and runs its
    // own event loop until a button is pressed or the window is closed: RESULT_SEND (the
    // comment is then taken), RESULT_CANCEL (Escape too) or RESULT_CLOSED. Without a display
    // the window cannot be shown and the answer is RESULT_CLOSED.
    int DoModal(HWND owner, int width, int height);
    // The player's comment (CP932, lines ending "\r\n"); empty until the player sends.
    const char* GetComment() const { return mComment.c_str(); }
    // The system id of the window while it is shown, 0 otherwise (lets a test address events).
    uint32_t GetWindowId() const { return mWindow.GetId(); }
    // The window's pixels as last drawn (ARGB, width x height), kept after it closes; null
    // before the first frame.
    const uint32_t* GetLastFrame(int* width, int* height) const;

    // Test seam: when set, DoModal shows nothing and answers what the hook returns; the
    // hook may write a comment (CP932, terminated) into comment of capacity bytes.
    typedef int (*AnswerHook)(char* comment, size_t capacity);
    static void SetAnswerHook(AnswerHook hook);
    static bool HasAnswerHook();

    HWND mOwner;
    HINSTANCE mInstance;
    WinToolWindow mWindow;
    int32_t mResult;
    stl::sys::string mComment;

private:
    CrashReportWindow(const CrashReportWindow&) = delete;
    CrashReportWindow& operator=(const CrashReportWindow&) = delete;

    // One event of this window; the window procedure.
    void WndProc(const WinToolEvent& event);
    void OnKey(const WinToolEvent& event);
    void OnButton(int id);
    void Render();
    void TakeComment();
    void Insert(const std::string& utf8);
    void EraseBefore();
    void EraseAfter();

    CrashReportLayout mLayout;
    std::string mText;   // the text field's contents, UTF-8 with "\n" line ends
    size_t mCaret;       // byte position in mText
    int mFirstLine;      // first visual line shown
    int mFocus;          // control with the keyboard focus (EDIT, SEND or CANCEL)
    int mPressed;        // button held down by the mouse, -1 none
    bool mDirty;
    std::vector<uint32_t> mFrame;  // the last frame drawn, mFrameWidth x mFrameHeight
    int mFrameWidth;
    int mFrameHeight;
};

}  // namespace QZL
