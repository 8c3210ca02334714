/*
 * Provides two debug windows: a scrolling list of text rows and a viewer for a loaded texture. In
 * the list, Layout works out how many rows fit and how large the scroll thumb is. Dragging, the
 * wheel and clicks on the track move the thumb, and TopFromThumb derives the first shown row from
 * it; Select works the other way, choosing the first row and then placing the thumb. The viewer
 * stores only a texture name as its lasting reference and looks the texture up again for each
 * drawing.
 */
#include "Debug/GUI/QZLDebugListView.h"

#include <algorithm>
#include <cmath>

#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLMouse.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLTextureResource.h"

namespace QZL {
namespace DebugGUI {

namespace {

enum { PRIORITY = 2 };
// Track and thumb positions are measured from below the title, so drawing and mouse tests both add
// this height.
const float kTitle = 18.0f;
const float kRow = 14.0f;

}  // namespace

// ---- List view ----

Rect ListView::s_DefaultRect = {20.0f, 64.0f, 240.0f, 360.0f};

// The constructor fixes only the widths of track and thumb; Layout fills in their heights and
// positions. A hover of -1 means that no row is under the mouse.
ListView::ListView(const char* name, const Rect& rect, BaseControl* parent)
    : Window(name, rect, parent), mTop(0), mSelected(0), mHover(-1), mVisibleRows(0), mThumbGrabbed(false),
      mThumb{0.0f, 0.0f, 6.0f, 0.0f}, mBarShown(false), mScrollVelocity(0.0f), mTrack{0.0f, 0.0f, 10.0f, 0.0f},
      mpCallback(nullptr)
{
    Layout();
}

ListView::~ListView() {}

ListView* ListView::Create(const char* name, const Rect& rect)
{
    // The copy keeps the requested rectangle even when the caller passes s_DefaultRect itself, to
    // which StaggerDefault gets a pointer.
    const Rect given = rect;
    ListView* pCtrl = new (Memory::AREA_TYPE_SYS) ListView(name, given, nullptr);
    QZL_ASSERT(((pCtrl) != NULL));
    StaggerDefault(given, &s_DefaultRect);
    return pCtrl;
}

void ListView::AddRow(const char* text)
{
    mRows.push_back(text ? text : "");
    Relayout();
}

// Removes all rows equal to the text, not just the first one.
void ListView::RemoveRow(const char* text)
{
    // Copied before the erase because the caller may pass a pointer into a row, such as the result
    // of GetSelectedText, and moving the rows would change what it points to.
    const stl::sys::string key = text ? text : "";
    mRows.erase(std::remove(mRows.begin(), mRows.end(), key), mRows.end());
    // The selection stays on a row that exists.
    if (mRows.empty()) {
        mSelected = 0;
    } else if (mSelected >= mRows.size()) {
        // With three rows and the last one selected, removing one row moves the selection from
        // index 2 to index 1.
        mSelected = static_cast<uint32_t>(mRows.size() - 1);
    }
    Relayout();
}

void ListView::Layout()
{
    const int rows = static_cast<int>(mRows.size());
    // One row's height is given up for the title: a height of 360 holds 25 whole rows, so 24 are
    // shown, and 18 + 24 * 14 = 354 still fits.
    mVisibleRows = static_cast<int32_t>(mRect.height / kRow) - 1;
    mBarShown = rows > mVisibleRows && mMode != MODE_FOLDED;
    if (!mBarShown) {
        mThumbGrabbed = false;
    }
    mTrack.x = mRect.width - mTrack.width - 2.0f;
    mTrack.y = 0.0f;
    mTrack.height = mRect.height - kTitle - 10.0f - 2.0f;
    // A track not taller than a usable thumb shows no bar.
    if (mBarShown && mTrack.height <= 0.0f) {
        // This also protects the division by `rows` below. Under a height of 14 mVisibleRows is
        // -1, so even an empty list passes the row test, but its track height is negative and the
        // bar is dropped here.
        mBarShown = false;
        mThumbGrabbed = false;
    }
    if (mBarShown) {
        // The thumb covers the same share of the track as the shown rows do of the list: for a
        // height of 360 the track is 330, and 24 of 48 rows give a thumb of 165.
        mThumb.height = mTrack.height * static_cast<float>(std::max(mVisibleRows, 0)) / static_cast<float>(rows);
        mThumb.x = mTrack.x + 2.0f;
        if (mThumb.y + mThumb.height > mTrack.height) {
            mThumb.y = mTrack.height - mThumb.height;
        }
        if (mThumb.y < mTrack.y) {
            mThumb.y = mTrack.y;
        }
    }
    // The thumb position is what survives a new layout; the first row is recalculated from it and
    // can change when the number of rows does.
    TopFromThumb();
    mScrollVelocity = 0.0f;
    // After rows went away the first shown row is still a row.
    if (!mRows.empty() && mTop >= mRows.size()) {
        mTop = static_cast<uint32_t>(mRows.size() - 1);
    }
}

void ListView::TopFromThumb()
{
    const float span = mTrack.height - mThumb.height;
    // With no bar or no room to move, the list starts at row 0, and the division below is never
    // done with a zero span.
    if (!mBarShown || span <= 0.0f) {
        mTop = 0;
        return;
    }
    // The extra 1 lets the list scroll one row past the last full page. With 48 rows, 24 visible
    // and a span of 165, the factor is 25: a thumb at 82.5 gives row 12, and at the bottom row 25,
    // which leaves one empty line.
    const float rows = static_cast<float>(static_cast<int>(mRows.size()) - mVisibleRows + 1);
    const float top = std::trunc((mThumb.y - mTrack.y) / span * rows);
    mTop = top > 0.0f ? static_cast<uint32_t>(top) : 0u;
}

void ListView::ClampThumb()
{
    mThumb.y = std::max(mTrack.y, std::min(mThumb.y, mTrack.y + mTrack.height - mThumb.height));
}

// Scrolls only as far as needed to show the row: with 24 visible rows and row 0 on top, selecting
// row 30 makes row 7 the first. The index is not checked here, so callers pass one that exists.
void ListView::Select(uint32_t index)
{
    mSelected = index;
    if (index < mTop) {
        mTop = index;
    }
    if (mVisibleRows > 0 && index >= mTop + static_cast<uint32_t>(mVisibleRows)) {
        mTop = index + 1 - static_cast<uint32_t>(mVisibleRows);
    }
    if (mBarShown) {
        const float rows = static_cast<float>(static_cast<int>(mRows.size()) - mVisibleRows + 1);
        if (rows > 0.0f) {
            // The inverse of TopFromThumb. Without it the next scroll would start from the old
            // thumb position and jump away from the selection.
            mThumb.y = mTrack.y + (mTrack.height - mThumb.height) * static_cast<float>(mTop) / rows;
        }
        // Ends any remaining wheel glide, which would otherwise carry the list on past the
        // selected row.
        mScrollVelocity = 0.0f;
    }
}

void ListView::SelectNext()
{
    if (mRows.empty()) {
        return;
    }
    // Wraps from the last row to the first.
    Select((mSelected + 1) % static_cast<uint32_t>(mRows.size()));
}

void ListView::SelectPrevious()
{
    if (mRows.empty()) {
        return;
    }
    const uint32_t count = static_cast<uint32_t>(mRows.size());
    // Adding the count first keeps the unsigned subtraction from wrapping at row 0: with 5 rows,
    // (5 + 0 - 1) % 5 selects row 4.
    Select((count + mSelected % count - 1) % count);
}

// The pointer belongs to the row and holds only until the rows change. An empty list gives an
// empty string, not null.
const char* ListView::GetSelectedText() const
{
    return mSelected < mRows.size() ? mRows[mSelected].c_str() : "";
}

void ListView::OnKey(const Pad::DeviceRecord* pad)
{
    if (mRows.empty() || !pad) {
        return;
    }
    // Bit 0x2000 is tested first, so it wins when both bits are set.
    if (pad->buttons.repeat & 0x2000) {
        SelectNext();
    } else if (pad->buttons.repeat & 0x1000) {
        SelectPrevious();
    }
}

void ListView::OnMouse(const MouseEvent& event)
{
    Window::OnMouse(event);
    // The base class handles the event first and may take it as a request to close; the list then
    // ignores it, so the same click does not also select a row.
    if (mCloseRequested) {
        return;
    }
    // Both rectangles are fixed before the thumb moves, so the track test at the end still
    // compares with the thumb's place at the start of this event.
    const Rect thumb = {mThumb.x, mThumb.y + kTitle, mThumb.width, mThumb.height};
    const Rect track = {mTrack.x, mTrack.y + kTitle, mTrack.width, mTrack.height};
    if (mBarShown && (event.flags & IO::Mouse::PRESS_LEFT) && mMode != MODE_FOLDED && !mThumbGrabbed &&
        Inside(thumb, event.x, event.y)) {
        mThumbGrabbed = true;
        mScrollVelocity = 0.0f;
    }
    if (mThumbGrabbed) {
        // The grab lasts until the button is up, even when the mouse leaves the thumb. Row hover
        // and clicks are skipped meanwhile, so a drag cannot select rows.
        if (!(event.flags & IO::Mouse::HOLD_LEFT)) {
            mThumbGrabbed = false;
        } else {
            mThumb.y += event.moveY;
            ClampThumb();
            TopFromThumb();
        }
    }
    if (!mThumbGrabbed) {
        const Rect client = GetRect(nullptr);
        if (Inside(client, event.x, event.y) && !Inside(track, event.x, event.y) && client.height > 0.0f) {
            // The 1 taken off accounts for the title line. With a client height of 336, 24 visible
            // rows, row 7 on top and y at 50, the quotient is 3, so the row is 7 + 3 - 1 = 9. The
            // result may lie outside the list, hence the test that follows.
            mHover = static_cast<int32_t>(mTop) +
                     static_cast<int32_t>(event.y / client.height * static_cast<float>(mVisibleRows)) - 1;
            if (mHover >= 0 && mHover < static_cast<int32_t>(mRows.size())) {
                // The callback gets the list's own copy of the row.
                if (event.flags & IO::Mouse::PRESS_LEFT) {
                    Select(static_cast<uint32_t>(mHover));
                    if (mpCallback) {
                        mpCallback->OnClick(this, mRows[mHover].c_str());
                    }
                }
                // The row is checked against the size again because the click callback may have
                // removed rows.
                if ((event.flags & IO::Mouse::DOUBLE_LEFT) && mHover < static_cast<int32_t>(mRows.size())) {
                    Select(static_cast<uint32_t>(mHover));
                    if (mpCallback) {
                        mpCallback->OnDoubleClick(this, mRows[mHover].c_str());
                    }
                }
            }
        } else {
            mHover = -1;
        }
    }
    if (mBarShown && (event.flags & (IO::Mouse::WHEEL_AWAY | IO::Mouse::WHEEL_TOWARD))) {
        // Successive wheel events in one direction add up, so fast turning scrolls faster. The
        // thumb moves at once, and Update lets the remaining speed run out.
        mScrollVelocity += (event.flags & IO::Mouse::WHEEL_AWAY) ? -1.0f : 1.0f;
        mThumb.y += mScrollVelocity;
        ClampThumb();
        TopFromThumb();
    }
    if (mBarShown && (event.flags & IO::Mouse::HOLD_LEFT) && Inside(track, event.x, event.y) &&
        !Inside(thumb, event.x, event.y)) {
        // Moves the thumb 5 units towards the mouse per event. Since a held button keeps producing
        // events, holding it on the track goes on scrolling until the thumb is under the mouse.
        mThumb.y += event.y < thumb.y ? -5.0f : 5.0f;
        ClampThumb();
        mScrollVelocity = 0.0f;
        TopFromThumb();
    }
}

void ListView::Update(float seconds)
{
    Window::Update(seconds);
    if (!mVisible) {
        return;
    }
    // The speed loses a tenth per call and counts as stopped at 0.01. A single wheel step of 1
    // therefore moves the thumb just under 10 units in total, including the first move in OnMouse.
    mScrollVelocity *= 0.9f;
    if (std::fabs(mScrollVelocity) > 0.01f) {
        mThumb.y += mScrollVelocity;
        ClampThumb();
        TopFromThumb();
    }
}

void ListView::Draw()
{
    Window::Draw();
    if (!mVisible || mMode == MODE_FOLDED) {
        return;
    }
    const bool focus = IsFocus();
    const float x = mRect.x, y = mRect.y;
    if (mBarShown) {
        GLPRIM_2DRect(PRIORITY, x + mTrack.x, y + kTitle + mTrack.y, mTrack.width, mTrack.height,
                      focus ? 0xFF404080 : 0x20404080);
        GLPRIM_2DRect(PRIORITY, x + mThumb.x, y + kTitle + mThumb.y, mThumb.width, mThumb.height,
                      focus ? 0xFF808080 : 0x80808080);
    }
    // Seven units per character, with the track width left free: a width of 240 leaves 230 and so
    // 32 characters. The lower limit of 0 keeps a very narrow window from turning into a huge
    // length for substr.
    const int cells = std::max(0, static_cast<int>(std::trunc(mRect.width - mTrack.width) / 7.0f));
    const int shown = std::min(mVisibleRows, static_cast<int32_t>(mRows.size()));
    // The second test is needed because the list can scroll past the last full page, where fewer
    // rows remain than fit.
    for (int i = 0; i < shown && mTop + i < mRows.size(); ++i) {
        const uint32_t row = mTop + static_cast<uint32_t>(i);
        const float lineY = y + kTitle + kRow * static_cast<float>(i);
        if (static_cast<int32_t>(row) == mHover) {
            GLPRIM_2DRect(PRIORITY, x, lineY, mRect.width - mTrack.width - 2.0f, kRow,
                          focus ? 0x40FF0000 : 0x20FF0000);
        }
        const stl::sys::string text = mRows[row].substr(0, static_cast<size_t>(cells));
        uint32_t colour = focus ? 0xFFFFFFFF : 0x20FFFFFF;
        if (row == mSelected) {
            colour = focus ? 0xFFFF8080 : 0x20FF8080;
        }
        PrintAt(x + 2.0f, lineY, colour, "%s", text.c_str());
    }
}

// ---- Texture viewer ----

Rect TextureViewer::s_DefaultRect = {32.0f, 64.0f, 320.0f, 338.0f};

TextureViewer::TextureViewer(const char* name, const Rect& rect, BaseControl* parent)
    : Window(name, rect, parent), mShown{}, mpSurface{nullptr, nullptr}
{
}

TextureViewer::~TextureViewer() {}

TextureViewer* TextureViewer::Create(const char* name, const Rect& rect)
{
    const Rect given = rect;
    TextureViewer* pCtrl = new (Memory::AREA_TYPE_SYS) TextureViewer(name, given, nullptr);
    QZL_ASSERT(((pCtrl) != NULL));
    StaggerDefault(given, &s_DefaultRect);
    return pCtrl;
}

// Searches by file name without its directory, and fills `out` only on success. The type is
// checked before the cast, since the resource manager can return other kinds of resource under
// that name.
bool TextureViewer::FindTexture(_GL2DOBJ_T* out) const
{
    const stl::sys::string base = StripDirectory(mTextureName.c_str());
    IO::Resource::IResource* resource = IO::Resource::ResourceManager::GetResource(base.c_str());
    if (!resource || resource->GetType() != IO::Resource::RESOURCE_TYPE_TEXTURE) {
        return false;
    }
    const IO::Resource::TextureResource* texture = static_cast<IO::Resource::TextureResource*>(resource);
    if (!texture->mpTexture) {
        return false;
    }
    out->width = static_cast<float>(texture->mWidth);
    out->height = static_cast<float>(texture->mHeight);
    out->format = static_cast<D3DFORMAT>(texture->mFormat);
    out->texture = static_cast<IDirect3DTexture9*>(texture->mpTexture);
    return true;
}

void TextureViewer::SetTexture(const char* name)
{
    // The name is kept even when the lookup fails, so Draw goes on searching and shows the texture
    // once it is loaded.
    mTextureName = name ? name : "";
    _GL2DOBJ_T found = {};
    if (!FindTexture(&found)) {
        Logger::Print("リソースマネージャーからテクスチャが見つからなかったぞ[%s]\n", mTextureName.c_str());
        return;
    }
    // The image keeps the texture's aspect at the window's height.
    if (found.height > 0.0f) {
        mRect.width *= found.width / found.height;
    }
    Relayout();
}

// The plain numbers are D3DFORMAT values; the compressed formats use their four-character codes
// directly as the format value.
const char* TextureViewer::FormatName(uint32_t format)
{
    switch (format) {
    case 21:
        return "A8R8G8B8";
    case 41:
        return "P8";
    case 64:
        return "V16U16";
    case MAKEFOURCC('D', 'X', 'T', '1'):
        return "DXT1";
    case MAKEFOURCC('D', 'X', 'T', '2'):
        return "DXT2";
    case MAKEFOURCC('D', 'X', 'T', '3'):
        return "DXT3";
    case MAKEFOURCC('D', 'X', 'T', '4'):
        return "DXT4";
    case MAKEFOURCC('D', 'X', 'T', '5'):
        return "DXT5";
    default:
        return "unknown";
    }
}

void TextureViewer::Draw()
{
    Window::Draw();
    if (!mVisible || mMode == MODE_FOLDED) {
        return;
    }
    // Looked up every frame: a texture released since is no longer drawn (nor its object kept).
    _GL2DOBJ_T found = {};
    if (!mTextureName.empty() && FindTexture(&found)) {
        mShown.width = found.width;
        mShown.height = found.height;
        mShown.format = found.format;
        mShown.texture = found.texture;
    } else {
        // Clears the pointer from the previous frame, which may belong to a texture that has since
        // been released.
        mShown.texture = nullptr;
    }
    if (!mShown.texture) {
        return;
    }
    const Rect c = GetRect(nullptr);
    const float x = mRect.x, y = mRect.y;
    PrintAt(x + 7.0f, y + c.y, IsFocus() ? 0xFFFFFFFF : 0x40FFFFFF, "%d*%d [%s]", static_cast<int>(mShown.width),
            static_cast<int>(mShown.height), FormatName(static_cast<uint32_t>(mShown.format)));
    // The source covers the whole texture in texels, and the image is stretched to fill the client
    // area.
    const float source[4] = {0.0f, 0.0f, mShown.width, mShown.height};
    GLPRIM_2DRectTex(PRIORITY, x + c.x, y + c.y, c.width, c.height, &mShown, source, 0xFFFFFFFF);
    GLPRIM_2DRect(PRIORITY, x + c.x, y + c.y, c.width * 0.5f, 14.0f, 0x40000020);
}

}  // namespace DebugGUI
}  // namespace QZL
