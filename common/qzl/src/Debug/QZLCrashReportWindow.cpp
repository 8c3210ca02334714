/*
 * Asks the user for a few words about a crash in a self-drawn modal window, or takes the answer
 * from an installed hook and opens no window. DoModal runs the loop: it polls window events,
 * passes them to WndProc, and calls Render when mDirty is set, until mResult is no longer 0. Key
 * and mouse handlers edit mText around mCaret, a byte offset that has to stay on a UTF-8 character
 * boundary. Render lays out mText afresh each time and draws into mFrame through the shared
 * s_painter, which has to be opened first and pointed at the current frame. Choosing send turns
 * mText into a length-limited CP932 mComment.
 */
#include "Debug/QZLCrashReportWindow.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace QZL {

namespace {

// Atomic, so the hook can be set on one thread while DoModal reads it on another. Null means that
// the real window is shown.
std::atomic<CrashReportWindow::AnswerHook> s_answerHook{nullptr};

// The Japanese gothic font of the system, first one found.
const char* const kFontPaths[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
};
constexpr int kFontPixels = 14;

// The colours are 0xAARRGGBB. Blend relies on this layout when it mixes the three low bytes and
// forces the top one to 0xFF.
constexpr uint32_t kBackground = 0xFFC0C0C0;  // light grey
constexpr uint32_t kText = 0xFF000000;
constexpr uint32_t kEditBack = 0xFFFFFFFF;
constexpr uint32_t kFrameDark = 0xFF404040;
constexpr uint32_t kFrameLight = 0xFFFFFFFF;
constexpr uint32_t kButtonFace = 0xFFE0E0E0;
constexpr uint32_t kButtonDown = 0xFFB0B0B0;
constexpr uint32_t kFocus = 0xFF0050C0;

// The pointers refer to string literals, so nothing here is owned or freed.
struct Texts {
    const char* label;
    const char* send;
    const char* cancel;
};

// UTF-8 texts of the window (the screen takes UTF-8).
Texts TextsForLocale()
{
    if (GetUserDefaultLCID() == 1041) {
        // The casts are needed where u8 literals have the type char8_t (C++20 on), which does not
        // convert to const char*. The line break at the end of the label is not drawn, because
        // Painter::Text skips CR and LF.
        return {reinterpret_cast<const char*>(u8"不具合発生時の状況やご連絡先などをお書きください。\r\n"),
                reinterpret_cast<const char*>(u8"不具合情報送信"), reinterpret_cast<const char*>(u8"キャンセル")};
    }
    return {"Please describe the situation in which the trouble occurred.\r\n", "Send to Server", "Cancel"};
}

// Next code point of a UTF-8 text; advances at.
uint32_t NextCodePoint(const std::string& text, size_t& at)
{
    // The lead byte gives the number of continuation bytes and the first bits; each continuation
    // byte adds six more. For E3 81 82, extra is 2 and cp goes 0x3, 0xC1, 0x3042. The caller must
    // pass at < text.size(). At least one byte is consumed even for malformed input, so loops over
    // a text come to an end, and a sequence cut short stops before the byte that does not belong
    // to it.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    ++at;
    while (extra-- > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
        ++at;
    }
    return cp;
}

// Steps back one byte, then over continuation bytes (10xxxxxx) until a lead byte or the start of
// the text. After a three-byte character at offsets 0 to 2, at = 3 gives 0. An offset of 0 stays
// 0.
size_t PreviousBoundary(const std::string& text, size_t at)
{
    if (at == 0) {
        return 0;
    }
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        --at;
    }
    return at;
}

struct Rect {
    int x;
    int y;
    int w;
    int h;
};

// A 32-bit ARGB picture of the window.
struct Canvas {
    // Not owned. Render points it into mFrame, so it holds only as long as that vector is not
    // reallocated.
    uint32_t* pixels;
    int w;
    int h;  // the pitch is w pixels
};

// Software drawing on a 32-bit ARGB canvas.
class Painter {
public:
    // Tries the font paths in order and keeps the first face that loads. If none loads, the
    // library stays initialised until Close and mFace stays null; the measuring methods then
    // return fixed fallback sizes.
    bool Open()
    {
        if (FT_Init_FreeType(&mLibrary) != 0) {
            mLibrary = nullptr;
            return false;
        }
        for (const char* path : kFontPaths) {
            if (FT_New_Face(mLibrary, path, 0, &mFace) == 0) {
                // A width of 0 tells FreeType to use the same value as the height.
                FT_Set_Pixel_Sizes(mFace, 0, kFontPixels);
                return true;
            }
        }
        mFace = nullptr;
        return false;
    }
    void Close()
    {
        // The face has to go before the library, since FT_Done_FreeType also destroys the faces
        // that belong to it. Resetting both pointers lets Close run twice and Open run again.
        if (mFace) {
            FT_Done_Face(mFace);
            mFace = nullptr;
        }
        if (mLibrary) {
            FT_Done_FreeType(mLibrary);
            mLibrary = nullptr;
        }
    }

    // Has to be called again for each frame, because Render may have moved or resized the pixel
    // buffer.
    void Begin(const Canvas& canvas) { mCanvas = canvas; }

    // A rectangle of one colour, clipped to the canvas.
    void Fill(int x, int y, int w, int h, uint32_t colour)
    {
        const int left = std::max(x, 0);
        const int top = std::max(y, 0);
        const int right = std::min(x + w, mCanvas.w);
        const int bottom = std::min(y + h, mCanvas.h);
        for (int row = top; row < bottom; ++row) {
            std::fill(mCanvas.pixels + row * mCanvas.w + left, mCanvas.pixels + row * mCanvas.w + right, colour);
        }
    }
    // The bottom and right edges are drawn last, so they own the corners they share with the top
    // and left edges. Light over dark looks raised, dark over light looks sunken.
    void Frame(int x, int y, int w, int h, uint32_t topLeft, uint32_t bottomRight)
    {
        Fill(x, y, w, 1, topLeft);
        Fill(x, y, 1, h, topLeft);
        Fill(x, y + h - 1, w, 1, bottomRight);
        Fill(x + w - 1, y, 1, h, bottomRight);
    }

    // FreeType gives these metrics in 1/64 pixel, so the shift by 6 yields whole pixels: 1024
    // becomes 16. Without a face the line height is 14 + 2 = 16.
    int LineHeight() const { return mFace ? static_cast<int>(mFace->size->metrics.height >> 6) : kFontPixels + 2; }
    int Ascender() const { return mFace ? static_cast<int>(mFace->size->metrics.ascender >> 6) : kFontPixels; }

    // Loads the glyph into the slot of the face and so overwrites the one loaded before. The
    // fallback of half the font size has to match the one in Text, or wrapping and caret would
    // drift from what is drawn.
    int Advance(uint32_t cp)
    {
        if (!mFace || FT_Load_Char(mFace, cp, FT_LOAD_DEFAULT) != 0) {
            return kFontPixels / 2;
        }
        return static_cast<int>(mFace->glyph->advance.x >> 6);
    }

    int Width(const std::string& text)
    {
        int w = 0;
        for (size_t at = 0; at < text.size();) {
            uint32_t cp = NextCodePoint(text, at);
            // Skips the same characters as Text, so that the sum equals the distance Text moves
            // its pen.
            if (cp != '\r' && cp != '\n') {
                w += Advance(cp);
            }
        }
        return w;
    }

    // Draws one line of text with its top at y, clipped to the clip rectangle.
    int Text(const std::string& text, int x, int y, uint32_t colour, const Rect& clip)
    {
        // Glyphs are placed from the baseline, not from the top of the line. With y = 30 and an
        // ascender of 12 the baseline is 42, and a glyph with bitmap_top 10 starts at row 32.
        const int baseline = y + Ascender();
        for (size_t at = 0; at < text.size();) {
            uint32_t cp = NextCodePoint(text, at);
            if (cp == '\r' || cp == '\n') {
                continue;
            }
            if (!mFace || FT_Load_Char(mFace, cp, FT_LOAD_RENDER) != 0) {
                x += kFontPixels / 2;
                continue;
            }
            // The slot belongs to the face and is reused by the next FT_Load_Char, so the glyph
            // must be blended before the loop goes on.
            const FT_GlyphSlot g = mFace->glyph;
            Blend(g->bitmap, x + g->bitmap_left, baseline - g->bitmap_top, colour, clip);
            x += static_cast<int>(g->advance.x >> 6);
        }
        return x;
    }

private:
    void Blend(const FT_Bitmap& bitmap, int left, int top, uint32_t colour, const Rect& clip)
    {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            // Tests both the clip rectangle and the canvas, because a scaled control can reach
            // beyond the current window.
            if (y < clip.y || y >= clip.y + clip.h || y < 0 || y >= mCanvas.h) {
                continue;
            }
            uint32_t* line = mCanvas.pixels + y * mCanvas.w;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = left + static_cast<int>(col);
                if (x < clip.x || x >= clip.x + clip.w || x < 0 || x >= mCanvas.w) {
                    continue;
                }
                // Coverage of this pixel by the glyph: 0 leaves the background as it is, 255 gives
                // the full text colour.
                const unsigned a = bitmap.buffer[row * bitmap.pitch + col];
                if (a == 0) {
                    continue;
                }
                const uint32_t d = line[x];
                uint32_t out = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8) {
                    const unsigned s = (colour >> shift) & 0xFF;
                    const unsigned b = (d >> shift) & 0xFF;
                    // Weighted mean per colour channel. Black text on white with a = 128 gives (0
                    // * 128 + 255 * 127) / 255 = 127.
                    out |= ((s * a + b * (255 - a)) / 255) << shift;
                }
                line[x] = out;
            }
        }
    }

    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
    Canvas mCanvas = {nullptr, 0, 0};
};

// WrapLines, Render and DoModal share this one painter, so lines are broken with the same glyph
// advances that are later used to draw them.
Painter s_painter;

// Visual lines of the text field: byte ranges of mText, broken at line ends and width.
struct VisualLine {
    size_t start;
    // One past the last byte. A line end is not part of the range, so after a '\n' the next start
    // is end + 1, while after a break for width it equals end. CaretLine tells the two cases apart
    // by this.
    size_t end;
};

// Returns at least one line, also for an empty text, and a text ending in '\n' gets an empty last
// line for the caret to stand on. With width 14 and advances of 7, "abc" gives the ranges 0-2 and
// 2-3.
std::vector<VisualLine> WrapLines(const std::string& text, int width)
{
    std::vector<VisualLine> lines;
    size_t start = 0;
    int w = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t here = at;
        uint32_t cp = NextCodePoint(text, at);
        if (cp == '\n') {
            lines.push_back({start, here});
            start = at;
            w = 0;
            continue;
        }
        const int advance = s_painter.Advance(cp);
        // The test here > start keeps at least one character on each line; without it, a character
        // wider than the field would put an empty line in front of itself.
        if (w + advance > width && here > start) {
            lines.push_back({start, here});
            start = here;
            w = 0;
        }
        w += advance;
    }
    lines.push_back({start, text.size()});
    return lines;
}

// Text from the current position of the caret's visual line.
int CaretLine(const std::vector<VisualLine>& lines, size_t caret)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (caret >= lines[i].start && caret <= lines[i].end &&
            (caret < lines[i].end || i + 1 == lines.size() || lines[i + 1].start != lines[i].end)) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(lines.size()) - 1;
}

bool Inside(const CrashReportControl& c, int x, int y)
{
    // The right and bottom edges are outside: a control with x = 80 and width 120 takes x from 80
    // to 199.
    return x >= c.x && y >= c.y && x < c.x + c.width && y < c.y + c.height;
}

}  // namespace

// The rectangles are x, y, width, height. For 480 x 320 the text field is {5, 30, 460, 210} and
// ends at y = 240; the buttons are at y = 250, send from x = 80 and cancel from x = 280.
CrashReportLayout MakeCrashReportLayout(int w, int h)
{
    CrashReportLayout layout;
    layout.width = w;
    layout.height = h;
    layout.controls[CrashReportLayout::LABEL] = {5, 10, w - 20, 20};
    layout.controls[CrashReportLayout::EDIT] = {5, 30, w - 20, h - 110};
    layout.controls[CrashReportLayout::SEND] = {w / 3 - 80, h - 70, 120, 32};
    layout.controls[CrashReportLayout::CANCEL] = {2 * (w / 3) - 40, h - 70, 120, 32};
    return layout;
}

int ScaleWindowLayout(CrashReportLayout& layout, int newWidth, int newHeight)
{
    // The old size is the divisor below. A layout made for 0 x 0, as in the constructor, is left
    // alone and reported with 0.
    if (layout.width <= 0 || layout.height <= 0) {
        return 0;
    }
    // Both factors must be computed before the stored size is replaced. Going from width 480 to
    // 600 gives 1.25, so a button 120 wide becomes 150. The 0.5 added below rounds to the nearest
    // pixel.
    const double fx = static_cast<double>(newWidth) / layout.width;
    const double fy = static_cast<double>(newHeight) / layout.height;
    layout.width = newWidth;
    layout.height = newHeight;
    // Starts at 1 for the window itself, so success returns one more than the number of controls
    // and differs from the 0 of a refused call.
    int moved = 1;
    for (CrashReportControl& c : layout.controls) {
        c = {static_cast<int>(c.x * fx + 0.5), static_cast<int>(c.y * fy + 0.5), static_cast<int>(c.width * fx + 0.5),
             static_cast<int>(c.height * fy + 0.5)};
        ++moved;
    }
    return moved;
}

void CrashReportWindow::SetAnswerHook(AnswerHook hook)
{
    s_answerHook.store(hook);
}

bool CrashReportWindow::HasAnswerHook()
{
    return s_answerHook.load() != nullptr;
}

CrashReportWindow::CrashReportWindow()
    : mOwner(nullptr),
      mInstance(nullptr),
      mResult(RESULT_CLOSED),
      mLayout(MakeCrashReportLayout(0, 0)),
      mCaret(0),
      mFirstLine(0),
      mFocus(CrashReportLayout::EDIT),
      mPressed(-1),
      mDirty(true),
      mFrameWidth(0),
      mFrameHeight(0)
{
}

CrashReportWindow::~CrashReportWindow() = default;

const uint32_t* CrashReportWindow::GetLastFrame(int* width, int* height) const
{
    *width = mFrameWidth;
    *height = mFrameHeight;
    // The pointer leads into mFrame and can go stale with the next Render. The frame is kept after
    // the window closes, so it can still be read once DoModal has returned.
    return mFrame.empty() ? nullptr : mFrame.data();
}

int CrashReportWindow::DoModal(HWND owner, int width, int height)
{
    mOwner = owner;
    mInstance = owner ? Win_GetWindowInstance(owner) : nullptr;
    // Loaded once into a local, so the hook that was tested is the one that is called, even if
    // another thread replaces it meanwhile.
    if (AnswerHook hook = s_answerHook.load()) {
        char comment[COMMENT_MAX + 1] = "";
        mResult = hook(comment, sizeof(comment));
        // Ends the text whatever the hook wrote, because the assignment to mComment below reads up
        // to the terminator.
        comment[COMMENT_MAX] = '\0';
        if (mResult == RESULT_SEND) {
            mComment = comment;
        }
        return mResult;
    }

    // 0 stands for "no answer yet" and keeps the loop below running, so no RESULT_ value that
    // should end the dialog may be 0.
    mResult = 0;
    mText.clear();
    mCaret = 0;
    mFirstLine = 0;
    mFocus = CrashReportLayout::EDIT;
    mPressed = -1;
    mLayout = MakeCrashReportLayout(width, height);
    if (!mWindow.Open("Crash Report", width, height)) {
        mResult = RESULT_CLOSED;
        return mResult;
    }
    // A missing font does not stop the dialog: boxes, keys and buttons still work, the text is
    // just not drawn.
    const bool fontReady = s_painter.Open();
    (void)fontReady;
    const CrashReportControl& edit = mLayout.controls[CrashReportLayout::EDIT];
    mWindow.StartTextInput(edit.x, edit.y, edit.width, edit.height);
    // UpdateWindow: the window shows its contents before it takes input.
    Render();

    // The owner takes no input meanwhile: events of other windows are left alone.
    while (mResult == 0) {
        for (const WinToolEvent& e : mWindow.TakeEvents()) {
            // Once an answer is there, the rest of the batch is dropped, so a later event cannot
            // change the result.
            if (mResult == 0) {
                WndProc(e);
            }
        }
        if (mResult == 0 && mDirty) {
            Render();
        }
        if (mResult == 0) {
            // Events are polled, so this pause keeps an idle dialog from using a whole processor
            // core.
            Sleep(10);
        }
    }
    // WM_DESTROY: a window closed without a button answers RESULT_CLOSED.
    mWindow.Close();
    s_painter.Close();
    if (owner) {
        SetForegroundWindow(owner);
    }
    return mResult;
}

void CrashReportWindow::WndProc(const WinToolEvent& event)
{
    switch (event.type) {
    case WinToolEvent::CLOSE:
        mResult = RESULT_CLOSED;
        break;
    case WinToolEvent::SIZE:
        // For this event type, x and y carry the new client size. Render asks the window itself
        // for the size of its canvas.
        ScaleWindowLayout(mLayout, event.x, event.y);
        mDirty = true;
        break;
    case WinToolEvent::EXPOSE:
        mDirty = true;
        break;
    case WinToolEvent::TEXT:
        if (mFocus == CrashReportLayout::EDIT) {
            Insert(event.text);
        }
        break;
    case WinToolEvent::KEY_DOWN:
        OnKey(event);
        break;
    case WinToolEvent::BUTTON_DOWN:
        if (event.left) {
            // -1 means that no button is held. A press outside both buttons leaves it so, and the
            // release that follows does nothing.
            mPressed = -1;
            if (Inside(mLayout.controls[CrashReportLayout::SEND], event.x, event.y)) {
                mPressed = CrashReportLayout::SEND;
            } else if (Inside(mLayout.controls[CrashReportLayout::CANCEL], event.x, event.y)) {
                mPressed = CrashReportLayout::CANCEL;
            } else if (Inside(mLayout.controls[CrashReportLayout::EDIT], event.x, event.y)) {
                mFocus = CrashReportLayout::EDIT;
            }
            if (mPressed >= 0) {
                mFocus = mPressed;
            }
            mDirty = true;
        }
        break;
    case WinToolEvent::BUTTON_UP:
        if (event.left && mPressed >= 0) {
            const int pressed = mPressed;
            mPressed = -1;
            mDirty = true;
            // A button fires on release, and only if the pointer is still over the button that was
            // pressed; dragging away before letting go takes the click back.
            if (Inside(mLayout.controls[pressed], event.x, event.y)) {
                OnButton(pressed == CrashReportLayout::SEND ? RESULT_SEND : RESULT_CANCEL);
            }
        }
        break;
    }
}

void CrashReportWindow::OnKey(const WinToolEvent& event)
{
    const UINT key = event.key;
    if (key == VK_ESCAPE) {
        // As the Cancel button, wherever the keyboard is: the way out a dialog offers.
        OnButton(RESULT_CANCEL);
    } else if (key == VK_TAB) {
        static const int kOrder[] = {CrashReportLayout::EDIT, CrashReportLayout::SEND, CrashReportLayout::CANCEL};
        int i = 0;
        while (i < 3 && kOrder[i] != mFocus) {
            ++i;
        }
        // Adding 2 modulo 3 is one step back. From the cancel button (i = 2), Tab gives 3 % 3 = 0,
        // the text field; from the text field, Shift+Tab gives 2, the cancel button.
        mFocus = kOrder[(i + (event.shift ? 2 : 1)) % 3];
        // From here on the order of the branches matters: a focused button takes all remaining
        // keys, so the editing keys further down need no focus test of their own.
        mDirty = true;
    } else if (mFocus != CrashReportLayout::EDIT) {
        if (key == VK_RETURN || key == VK_SPACE) {
            OnButton(mFocus == CrashReportLayout::SEND ? RESULT_SEND : RESULT_CANCEL);
        }
    } else if (key == VK_RETURN) {
        // mText holds a bare '\n' for a line break; TakeComment adds the CR.
        Insert("\n");
    } else if (key == VK_BACK) {
        EraseBefore();
    } else if (key == VK_DELETE) {
        EraseAfter();
    } else if (key == VK_LEFT) {
        mCaret = PreviousBoundary(mText, mCaret);
        mDirty = true;
    } else if (key == VK_RIGHT) {
        if (mCaret < mText.size()) {
            // Called just to move mCaret, which is passed by reference; the code point is ignored.
            NextCodePoint(mText, mCaret);
        }
        mDirty = true;
    } else if (key == VK_HOME) {
        // Home and End go to the '\n' around the caret, not to the ends of the wrapped line on
        // screen. Stepping by bytes is enough, as '\n' never occurs inside a multi-byte UTF-8
        // character.
        while (mCaret > 0 && mText[mCaret - 1] != '\n') {
            --mCaret;
        }
        mDirty = true;
    } else if (key == VK_END) {
        while (mCaret < mText.size() && mText[mCaret] != '\n') {
            ++mCaret;
        }
        mDirty = true;
    } else if (event.control && key == 'V') {
        std::string text = WinToolWindow::GetClipboardText();
        if (!text.empty()) {
            // WrapLines and TakeComment expect bare '\n'; a CR left in would come out as CR CR LF
            // in the comment.
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
            Insert(text);
        }
    }
}

void CrashReportWindow::OnButton(int id)
{
    if (id == RESULT_SEND) {
        TakeComment();
        mResult = RESULT_SEND;
    } else if (id == RESULT_CANCEL) {
        mResult = RESULT_CANCEL;
    }
}

void CrashReportWindow::TakeComment()
{
    std::string withBreaks;
    for (char c : mText) {
        if (c == '\n') {
            withBreaks += "\r\n";
        } else {
            withBreaks += c;
        }
    }
    // The limit applies to CP932 bytes, so the cut has to come after the conversion and after the
    // line breaks have grown to two bytes.
    std::string cp932 = Win_Utf8ToCp932(withBreaks.c_str());
    // At most COMMENT_MAX bytes, never half a double-byte character.
    size_t n = 0;
    while (n < cp932.size()) {
        const unsigned char c = static_cast<unsigned char>(cp932[n]);
        // These ranges are the CP932 lead bytes, which take a second byte with them. If the limit
        // were 10 and n = 9, a double-byte character would need 11, so the text would end at 9.
        const size_t step = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
        if (n + step > COMMENT_MAX) {
            break;
        }
        n += step;
    }
    // A lone lead byte at the very end makes n one larger than the size, hence the smaller of the
    // two.
    mComment.assign(cp932.c_str(), n < cp932.size() ? n : cp932.size());
}

void CrashReportWindow::Insert(const std::string& utf8)
{
    // The caret ends up behind the new text, so utf8 has to consist of whole characters to keep it
    // on a boundary.
    mText.insert(mCaret, utf8);
    mCaret += utf8.size();
    mDirty = true;
}

void CrashReportWindow::EraseBefore()
{
    if (mCaret == 0) {
        return;
    }
    const size_t start = PreviousBoundary(mText, mCaret);
    mText.erase(start, mCaret - start);
    mCaret = start;
    mDirty = true;
}

void CrashReportWindow::EraseAfter()
{
    if (mCaret >= mText.size()) {
        return;
    }
    // A copy is advanced, since the caret itself stays in place when the character after it goes.
    size_t end = mCaret;
    NextCodePoint(mText, end);
    mText.erase(mCaret, end - mCaret);
    mDirty = true;
}

void CrashReportWindow::Render()
{
    mDirty = false;
    int width = 0;
    int height = 0;
    mWindow.GetClientSize(&width, &height);
    // A window without area keeps the previous frame, and mDirty is already cleared; a later size
    // or expose event asks for drawing again.
    if (width <= 0 || height <= 0) {
        return;
    }
    // This may reallocate, so canvas is built afterwards, and mFrame must not change size before
    // Present has read it.
    mFrame.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    mFrameWidth = width;
    mFrameHeight = height;
    const Canvas canvas = {mFrame.data(), width, height};
    const Texts texts = TextsForLocale();
    Painter& p = s_painter;
    p.Begin(canvas);
    p.Fill(0, 0, canvas.w, canvas.h, kBackground);

    const CrashReportControl& label = mLayout.controls[CrashReportLayout::LABEL];
    const Rect labelClip = {label.x, label.y, label.width, label.height};
    p.Text(texts.label, label.x, label.y + (label.height - p.LineHeight()) / 2, kText, labelClip);

    // The text field with its scroll position following the caret.
    const CrashReportControl& edit = mLayout.controls[CrashReportLayout::EDIT];
    p.Fill(edit.x, edit.y, edit.width, edit.height, kEditBack);
    p.Frame(edit.x, edit.y, edit.width, edit.height, kFrameDark, kFrameLight);
    const int pad = 3;
    const int lineHeight = p.LineHeight();
    const int inner = edit.width - 2 * pad;
    // A field 210 high with lines of 16 shows 204 / 16 = 12 rows. At least one row is kept, so
    // that the scrolling below still has a line for the caret.
    const int rows = std::max(1, (edit.height - 2 * pad) / lineHeight);
    std::vector<VisualLine> lines = WrapLines(mText, inner > 8 ? inner : 8);
    const int caretLine = CaretLine(lines, mCaret);
    if (caretLine < mFirstLine) {
        mFirstLine = caretLine;
    }
    if (caretLine >= mFirstLine + rows) {
        mFirstLine = caretLine - rows + 1;
    }
    // One pixel smaller on each side, so that glyphs do not paint over the frame.
    const Rect editClip = {edit.x + 1, edit.y + 1, edit.width - 2, edit.height - 2};
    for (int row = 0; row < rows && mFirstLine + row < static_cast<int>(lines.size()); ++row) {
        const VisualLine& line = lines[static_cast<size_t>(mFirstLine + row)];
        const int y = edit.y + pad + row * lineHeight;
        p.Text(mText.substr(line.start, line.end - line.start), edit.x + pad, y, kText, editClip);
        if (mFirstLine + row == caretLine && mFocus == CrashReportLayout::EDIT) {
            // CaretLine chose this line, so mCaret is not before line.start and the subtraction
            // cannot wrap around.
            const int cx = edit.x + pad + p.Width(mText.substr(line.start, mCaret - line.start));
            p.Fill(cx, y + 1, 1, lineHeight - 2, kText);
        }
    }

    const struct {
        int id;
        const char* text;
    } buttons[] = {{CrashReportLayout::SEND, texts.send}, {CrashReportLayout::CANCEL, texts.cancel}};
    for (const auto& b : buttons) {
        const CrashReportControl& c = mLayout.controls[b.id];
        const bool down = mPressed == b.id;
        p.Fill(c.x, c.y, c.width, c.height, down ? kButtonDown : kButtonFace);
        // A held button swaps the two edge colours and so looks pushed in.
        p.Frame(c.x, c.y, c.width, c.height, down ? kFrameDark : kFrameLight, down ? kFrameLight : kFrameDark);
        // The default button (cancel) carries an extra outline.
        if (b.id == CrashReportLayout::CANCEL) {
            // Drawn one pixel outside the button. It is a mark only: OnKey lets Return act on the
            // button that has the focus.
            p.Frame(c.x - 1, c.y - 1, c.width + 2, c.height + 2, kText, kText);
        }
        if (mFocus == b.id) {
            p.Frame(c.x + 3, c.y + 3, c.width - 6, c.height - 6, kFocus, kFocus);
        }
        const int tw = p.Width(b.text);
        const Rect clip = {c.x + 1, c.y + 1, c.width - 2, c.height - 2};
        // Centres the caption: with a width of 120 and tw = 40 it starts 40 pixels in. A caption
        // wider than the button gets a negative offset and is cut at both sides by clip.
        p.Text(b.text, c.x + (c.width - tw) / 2, c.y + (c.height - lineHeight) / 2, kText, clip);
    }
    mWindow.Present(canvas.pixels, canvas.w, canvas.h, canvas.w);
}

}  // namespace QZL
