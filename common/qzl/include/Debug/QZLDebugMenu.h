// The debug menu: an on-screen tree of pages of labelled items, steered with the pad. Up and
// down move the cursor, left and right step the value an item edits, decide opens an item's
// page, cancel goes back to the parent page. Drawn with the debug text and screen rectangles.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {

// Four int channels in the order r, g, b, a.
struct RGBA {
    int32_t r, g, b, a;
};

// ---- Values: what an item edits ----

class IDebugMenuItemValue {
public:
    virtual ~IDebugMenuItemValue() {}
    virtual void Init() = 0;
    virtual stl::sys::string GetText() = 0;
    virtual void Step(bool minus) = 0;
    // Moves the selected component backward (true) or forward; true always.
    virtual bool SelectNext(bool back) = 0;
    virtual void DrawExtra(int32_t, int32_t) {}
};

template <typename T, typename S>
class DebugMenuItemValueBase : public IDebugMenuItemValue {
public:
    DebugMenuItemValueBase() : mpTarget(nullptr), mMin(), mMax(), mStep(), mWrap(false) {}
    void Setup(T* target, S min, S max, S step, bool wrap)
    {
        mpTarget = target;
        mMin = min;
        mMax = max;
        mStep = step;
        mWrap = wrap;
        Init();
    }
    void Init() override {}
    bool SelectNext(bool) override { return true; }

protected:
    // One step of v by the common rule: clamp, or jump to the other bound when wrapping.
    S Stepped(S v, bool minus) const
    {
        v = minus ? static_cast<S>(v - mStep) : static_cast<S>(v + mStep);
        if (!mWrap) {
            if (v < mMin) {
                v = mMin;
            }
            if (v > mMax) {
                v = mMax;
            }
        } else {
            if (v < mMin) {
                v = mMax;
            }
            if (v > mMax) {
                v = mMin;
            }
        }
        return v;
    }
    S Clamped(S v) const { return v < mMin ? mMin : (v > mMax ? mMax : v); }

    T* mpTarget;
    S mMin;
    S mMax;
    S mStep;
    bool mWrap;
};

class DebugMenuItemValueINT : public DebugMenuItemValueBase<int32_t, int32_t> {
public:
    stl::sys::string GetText() override;
    void Step(bool minus) override;
};

class DebugMenuItemValueFLOAT : public DebugMenuItemValueBase<float, float> {
public:
    stl::sys::string GetText() override;
    void Step(bool minus) override;
};

class DebugMenuItemValueVEC : public DebugMenuItemValueBase<D3DXVECTOR3, float> {
public:
    DebugMenuItemValueVEC() : mComponent(0) {}
    void Init() override { mComponent = 0; }
    stl::sys::string GetText() override;
    void Step(bool minus) override;
    bool SelectNext(bool back) override;

private:
    int32_t mComponent;
};

class DebugMenuItemValueRGBA : public DebugMenuItemValueBase<RGBA, int32_t> {
public:
    DebugMenuItemValueRGBA() : mComponent(0) {}
    void Init() override { mComponent = 0; }
    stl::sys::string GetText() override;
    void Step(bool minus) override;
    bool SelectNext(bool back) override;
    void DrawExtra(int32_t x, int32_t y) override;

private:
    int32_t mComponent;
};

class DebugMenuItemValueString : public DebugMenuItemValueBase<int32_t, int32_t> {
public:
    ~DebugMenuItemValueString() override;
    // Bounds from the choices, then the target pulled inside them.
    void Init() override;
    stl::sys::string GetText() override;
    void Step(bool minus) override;
    // Stores the target with no choices and no Init (an empty attach): the bounds stay open.
    void Bind(int32_t* target)
    {
        mpTarget = target;
        mMin = 0;
        mMax = -1;
        mStep = 1;
        mBoundsOpen = true;
    }
    // Appends a copy of the text (null is ignored). The bounds follow the choice count only
    // while they are open; after Init a later choice is shown but not reached by stepping.
    void AddChoice(const char* text, int);
    size_t GetChoiceCount() const { return mChoices.size(); }

private:
    stl::sys::vector<stl::sys::string> mChoices;
    bool mBoundsOpen = false;
};

class DebugMenuItemValueD3DCOLORVALUE : public DebugMenuItemValueBase<D3DCOLORVALUE, float> {
public:
    DebugMenuItemValueD3DCOLORVALUE() : mComponent(0) {}
    void Init() override { mComponent = 0; }
    stl::sys::string GetText() override;
    void Step(bool minus) override;
    bool SelectNext(bool back) override;
    void DrawExtra(int32_t x, int32_t y) override;

private:
    int32_t mComponent;
};

// ---- Pages, items and the cursor ----

class MenuCursor {
public:
    MenuCursor() : mIndex(0), mCount(0) {}
    explicit MenuCursor(int32_t count) : mIndex(0), mCount(count) {}
    virtual ~MenuCursor() {}
    void Reset(int32_t count)
    {
        mCount = count;
        mIndex = 0;
    }
    // Up and down from the merged pad's repeat word, wrapping within the items.
    void Update();
    int32_t GetIndex() const { return mIndex; }

private:
    int32_t mIndex;
    int32_t mCount;
};

class DebugMenu;

class DebugMenuItem {
public:
    explicit DebugMenuItem(const char* label);
    virtual ~DebugMenuItem();
    virtual void DrawExtra(int32_t x, int32_t y);

    void Step(bool minus);
    // Opens the sub-page (true), else moves the value's selected component.
    bool Enter(bool back);
    stl::sys::string GetText();
    void ReleaseValue();
    void SetSubMenu(DebugMenu* page);
    bool HasSubMenu() const { return mpSubMenu != nullptr; }
    stl::sys::string GetLabel() const { return mLabel; }
    IDebugMenuItemValue* GetValue() const { return mpValue; }

    void SetValueINT(int32_t* target, int32_t min, int32_t max, int32_t step, bool wrap);
    void SetValueFLOAT(float* target, float min, float max, float step, bool wrap);
    void SetValueVEC(D3DXVECTOR3* target, float min, float max, float step, bool wrap);
    void SetValueRGBA(RGBA* target, int32_t min, int32_t max, int32_t step, bool wrap);
    void SetValueD3DCOLORVALUE(D3DCOLORVALUE* target, float min, float max, float step, bool wrap);
    // Choice texts end at a null text or at "".
    void SetValueString(int32_t* target, ...);
    void SetValueOnOff(int32_t* target);
    void SetValueStringEmpty(int32_t* target);
    void AddChoice(const char* text, int unused);

private:
    DebugMenuItem(const DebugMenuItem&) = delete;
    DebugMenuItem& operator=(const DebugMenuItem&) = delete;

    stl::sys::string mLabel;
    IDebugMenuItemValue* mpValue;
    DebugMenu* mpSubMenu;
};

class DebugMenu {
public:
    explicit DebugMenu(const char* title);
    virtual ~DebugMenu();
    virtual void Reserved0() {}
    virtual void Reserved1() {}
    virtual void Reserved2(int) {}
    virtual void Reserved3() {}
    virtual void Update();
    virtual void Draw();

    DebugMenuItem* AddItem(DebugMenuItem* item);
    DebugMenu* AddSubMenu(DebugMenu* page);
    void SetOpen(bool open);
    bool IsOpen() const { return mOpen; }
    void SetPosition(int32_t x, int32_t y)
    {
        mX = x;
        mY = y;
    }
    void SetActive(bool active) { mActive = active; }
    bool IsActive() const { return mActive; }
    stl::sys::string GetTitle() const { return mTitle; }
    DebugMenu* GetParent() const { return mpParent; }
    void SetParent(DebugMenu* parent) { mpParent = parent; }
    int32_t GetCursorIndex() const { return mpCursor->GetIndex(); }
    size_t GetItemCount() const { return mItems.size(); }
    DebugMenuItem* GetItem(size_t index) const { return index < mItems.size() ? mItems[index] : nullptr; }
    int32_t GetX() const { return mX; }
    int32_t GetY() const { return mY; }

private:
    DebugMenu(const DebugMenu&) = delete;
    DebugMenu& operator=(const DebugMenu&) = delete;
    void DeactivateAll();

    stl::sys::string mTitle;
    bool mActive;
    bool mOpen;
    int32_t mX;
    int32_t mY;
    MenuCursor* mpCursor;
    DebugMenu* mpParent;
    stl::sys::vector<DebugMenu*> mSubMenus;
    stl::sys::vector<DebugMenuItem*> mItems;
};

}  // namespace QZL
