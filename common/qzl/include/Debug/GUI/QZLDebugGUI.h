// The debug GUI: controls with a name and a screen rectangle, kept in one registry that orders
// them front to back, gives the focus to one of them, routes mouse and pad input, and updates,
// draws and deletes them. Windows, list views and the texture viewer derive from BaseControl.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "IO/QZLPad.h"
#include "win/WinUser.h"

namespace QZL {

struct RGBA;

namespace DebugGUI {

namespace TYPES {
struct _rect_tag {
    float x, y, width, height;
};
}  // namespace TYPES
typedef TYPES::_rect_tag Rect;

// The mouse as one control sees it: positions in the renderer's 2D space, relative to an
// origin when one is given.
struct MouseEvent {
    uint32_t flags;
    float x, y;
    float prevX, prevY;
    float prevX2, prevY2;
    float moveX, moveY;
    uint32_t raw[6];

    // From the mouse state of this frame; origin (x, y) or null.
    static MouseEvent Build(const float* origin);
};

class BaseControl;

class Manager {
public:
    static void Initialize(HWND mainWindow);
    static void Finalize();
    static void Update(float seconds);
    static void Draw();
    static void Register(BaseControl* control);
    static void Unregister(BaseControl* control);
    static void SetFocus(BaseControl* control);
    static bool IsFocus();
    static bool Exists(int32_t id);
    static bool IsFocusById(int32_t id);
    static HWND GetWindowHandle();
    // Whether the registry exists (between Initialize and Finalize).
    static bool IsInitialized();
    // The registered controls in their current order (front first after an Update).
    static int GetCount();
    static BaseControl* GetControl(int index);
    // Seconds left of the pointer square.
    static float GetCursorTimer();
};

class BaseControl {
public:
    BaseControl(const char* name, const Rect& rect, BaseControl* parent);
    virtual ~BaseControl();
    virtual bool IsFocus();
    virtual void RequestFocus(bool want);
    virtual bool IsCloseRequested();
    virtual bool HitTest(float x, float y);
    virtual bool IsCapturing();
    virtual void SetFocus(bool focus);
    virtual void OnShow(bool show);
    virtual bool OnMouseHit(const MouseEvent& event);
    virtual void OnRegister();
    virtual void OnUnregister();
    virtual void Update(float seconds);
    virtual void DrawGDI(HDC dc);
    virtual void Draw();
    virtual void OnMouse(const MouseEvent& event);
    virtual void OnKey(const Pad::DeviceRecord* pad);
    virtual void OnFocusChanged(bool focus);
    virtual void OnShowChanged(bool show);
    virtual Rect GetRect(Rect* out);

    static BaseControl* Create(const char* name, const Rect& rect);

    void AddChild(BaseControl* child);
    void UpdateTree(float seconds);
    void DrawTree();
    void DrawGDITree(HDC dc);
    void MouseTree(const MouseEvent& event);
    void KeyTree(const Pad::DeviceRecord* pad);

    void BeginPrint(int32_t dx, int32_t dy);
    void Print(int32_t r, int32_t g, int32_t b, const char* format, ...) __attribute__((format(printf, 5, 6)));
    void EndPrint();
    static void DrawRect(const Rect& rect, const RGBA& colour, int priority);

    int32_t GetZ() const { return mZ; }
    void SetZ(int32_t z) { mZ = z; }
    bool HasParent() const { return mpParent != nullptr; }
    int32_t GetId() const { return mId; }
    const char* GetNameText() const { return mName.c_str(); }
    const Rect& Bounds() const { return mRect; }
    void SetBounds(const Rect& rect) { mRect = rect; }
    int GetChildCount() const { return static_cast<int>(mChildren.size()); }
    BaseControl* GetChild(int index) const { return mChildren[index]; }

protected:
    friend class Manager;
    stl::sys::string mName;
    Rect mRect;
    int32_t mId;
    int32_t mZ;
    stl::sys::vector<BaseControl*> mChildren;
    BaseControl* mpParent;
    int32_t mUser;
};

}  // namespace DebugGUI
}  // namespace QZL
