// Debug windows with content: a scrolling list of text rows with a selection, a hover
// highlight and a gliding scroll bar that reports clicks to a callback; and a viewer of one
// texture of the resource manager with its size and format.
#pragma once

#include "Debug/GUI/QZLDebugWindow.h"

namespace QZL {
namespace DebugGUI {

class ListView : public Window {
public:
    enum { ROW_HEIGHT = 14 };

    class ListViewCallback {
    public:
        virtual ~ListViewCallback() {}
        virtual void OnClick(ListView*, const char*) {}
        virtual void OnDoubleClick(ListView*, const char*) {}
    };

    ListView(const char* name, const Rect& rect, BaseControl* parent);
    ~ListView() override;

    void Update(float seconds) override;
    void DrawGDI(HDC dc) override;
    void Draw() override;
    void OnMouse(const MouseEvent& event) override;
    void OnKey(const Pad::DeviceRecord* pad) override;
    void Layout() override;

    static ListView* Create(const char* name, const Rect& rect);
    void SetCallback(ListViewCallback* callback) { mpCallback = callback; }
    void AddRow(const char* text);
    void RemoveRow(const char* text);
    void Select(uint32_t index);
    void SelectNext();
    void SelectPrevious();
    uint32_t GetSelected() const { return mSelected; }
    const char* GetSelectedText() const;

    int GetRowCount() const { return static_cast<int>(mRows.size()); }
    uint32_t GetTop() const { return mTop; }
    int32_t GetHover() const { return mHover; }
    int32_t GetVisibleRows() const { return mVisibleRows; }
    bool IsBarShown() const { return mBarShown; }
    const Rect& GetThumb() const { return mThumb; }
    const Rect& GetTrack() const { return mTrack; }
    float GetScrollVelocity() const { return mScrollVelocity; }

    static Rect s_DefaultRect;

private:
    void ClampThumb();
    void TopFromThumb();

    stl::sys::vector<stl::sys::string> mRows;
    uint32_t mTop;
    uint32_t mSelected;
    int32_t mHover;
    int32_t mVisibleRows;
    bool mThumbGrabbed;
    Rect mThumb;
    bool mBarShown;
    float mScrollVelocity;
    Rect mTrack;
    ListViewCallback* mpCallback;
};

class TextureViewer : public Window {
public:
    TextureViewer(const char* name, const Rect& rect, BaseControl* parent);
    ~TextureViewer() override;

    void DrawGDI(HDC dc) override;
    void Draw() override;
    void OnKey(const Pad::DeviceRecord*) override {}
    void Layout() override {}

    static TextureViewer* Create(const char* name, const Rect& rect);
    void SetTexture(const char* name);
    const _GL2DOBJ_T& GetShownTexture() const { return mShown; }
    // "A8R8G8B8", "DXT1"... or "unknown".
    static const char* FormatName(uint32_t format);

    static Rect s_DefaultRect;

private:
    // The named texture's resource fields into out; false when not found.
    bool FindTexture(_GL2DOBJ_T* out) const;

    stl::sys::string mTextureName;
    _GL2DOBJ_T mShown;
    void* mpSurface[2];
};

}  // namespace DebugGUI
}  // namespace QZL
