// Debug windows: a translucent panel with a title bar that can be dragged (gliding on after
// release and bouncing off the screen edges), a resize grip, fold, full-screen and close
// buttons; list views and the texture viewer derive from it.
#pragma once

#include "Debug/GUI/QZLDebugGUI.h"
#include "Graphics/QZLTexture.h"

namespace QZL {
namespace DebugGUI {

class Window : public BaseControl {
public:
    enum WINDOW_MODE { MODE_NORMAL = 0, MODE_FOLDED = 1, MODE_FULLSCREEN = 2 };
    enum { TITLE_HEIGHT = 18, MIN_WIDTH = 64, FOLDED_WIDTH = 128 };

    Window(const char* name, const Rect& rect, BaseControl* parent);
    ~Window() override;

    bool IsFocus() override;
    void RequestFocus(bool want) override;
    bool IsCloseRequested() override;
    bool IsCapturing() override;
    void SetFocus(bool focus) override;
    void OnShow(bool show) override;
    bool OnMouseHit(const MouseEvent& event) override;
    void Update(float seconds) override;
    void DrawGDI(HDC dc) override;
    void Draw() override;
    void OnMouse(const MouseEvent& event) override;
    Rect GetRect(Rect* out) override;

    virtual bool IsVisible();
    virtual void SetVisible(bool visible);
    virtual void EnableClose(bool enable);
    virtual bool CanCloseNow();
    virtual void Relayout();
    virtual void Layout();
    virtual bool CanClose();

    static Window* Create(const char* name, const Rect& rect);
    void SetWindowMode(int mode);
    int GetWindowMode() const { return mMode; }
    stl::sys::string GetName() const { return mName; }
    bool IsDragging() const { return mDragging; }
    bool IsResizing() const { return mResizing; }
    float GetVelocityX() const { return mVelocity[0]; }
    float GetVelocityY() const { return mVelocity[1]; }

    static Rect s_DefaultRect;

protected:
    // Moves a class's default rect on when a window was created from it.
    static void StaggerDefault(const Rect& given, Rect* classDefault);
    static bool Inside(const Rect& local, float x, float y);
    // Debug text at a screen position, leaving the text cursor as it was.
    static void PrintAt(float x, float y, uint32_t colour, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    HWND mPopup;
    bool mFocused;
    bool mCloseRequested;
    bool mCloseEnabled;
    bool mVisible;
    bool mDragging;
    Rect mTitleBar;
    bool mResizing;
    Rect mGrip;
    Rect mFoldButton;
    Rect mFullButton;
    Rect mCloseButton;
    Rect mSaved;
    int32_t mMode;
    float mVelocity[2];
};

}  // namespace DebugGUI
}  // namespace QZL
