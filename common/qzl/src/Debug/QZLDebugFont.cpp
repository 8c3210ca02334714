/*
 * Collects debug text and cursor moves in two fixed-size queues, one for normal running and one
 * for pause, and replays them on screen through a D3DX font and sprite. Printing stores an entry
 * under the lock and moves the queue's cursor, so GetLocate can answer before anything is drawn.
 * Draw walks both queues again from a reset cursor and leaves their entries in place; Clear is
 * what empties them. Initialize must have made both the font and the sprite, or Draw does nothing.
 */
#include "Debug/QZLDebugFont.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/QZLPath.h"
#include "Core/QZLSystem.h"
#include "Core/QZLThread.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "d3d9/DXErr.h"
#include "d3dx9/D3DX9Font.h"
#include "d3dx9/D3DX9Tex.h"

namespace QZL {

namespace {

DebugFont::QUEUE_T s_queues[2];  // normal, pause
ID3DXFont* s_font = nullptr;
ID3DXSprite* s_sprite = nullptr;
uint8_t s_pause = 0;

// Guards both queues; any thread may print.
Thread::MutexLock& QueueLock()
{
    static Thread::MutexLock lock;
    return lock;
}

// Any nonzero pause value selects the second queue. AddMove and AddText call this with the lock
// held, so the queue they pick and its count belong together.
DebugFont::QUEUE_T* PrintQueue()
{
    return &s_queues[s_pause ? 1 : 0];
}

// Corner of the draw area and the picture's scale (0, 0 and 1 without a renderer).
int DrawLeft()
{
    return static_cast<int>(Renderer::DrawLeft());
}

int DrawTop()
{
    return static_cast<int>(Renderer::DrawTop());
}

float DrawScale()
{
    Renderer* renderer = Renderer::getInstance();
    return renderer ? renderer->getScale() : 1.0f;
}

// Moves the cursor over the text as it will be drawn.
void Advance(DebugFont::QUEUE_T* queue, const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\n') {
            queue->cursorX = queue->lineStartX;
            queue->cursorY += DebugFont::LINE_HEIGHT;
        } else if (IsLeadByte(*p)) {
            queue->cursorX += DebugFont::WIDE_GLYPH_WIDTH;
            // Text cut at TEXT_MAX can end in half a character; stopping here keeps the pointer
            // from stepping over the terminator.
            if (!p[1]) {
                break;
            }
            ++p;
        } else {
            queue->cursorX += DebugFont::GLYPH_WIDTH;
        }
    }
}

// A text's position is base plus cursor, so moving the base also has to zero the cursor.
// lineStartX is left to the caller.
void SetBase(DebugFont::QUEUE_T* queue, int x, int y)
{
    queue->baseX = x;
    queue->baseY = y;
    queue->cursorX = 0;
    queue->cursorY = 0;
}

// There is one saved position, not a stack: a second push before a pop replaces the first.
void Save(DebugFont::QUEUE_T* queue)
{
    queue->savedBaseX = queue->baseX;
    queue->savedBaseY = queue->baseY;
    queue->savedCursorX = queue->cursorX;
    queue->savedCursorY = queue->cursorY;
}

void Restore(DebugFont::QUEUE_T* queue)
{
    queue->baseX = queue->savedBaseX;
    queue->baseY = queue->savedBaseY;
    queue->cursorX = queue->savedCursorX;
    queue->cursorY = queue->savedCursorY;
}

// Appends a cursor entry when the queue has room.
void AddMove(uint32_t kind, int x, int y)
{
    Thread::ScopedLock guard(QueueLock());
    DebugFont::QUEUE_T* queue = PrintQueue();
    if (queue->count >= DebugFont::ENTRY_MAX) {
        return;
    }
    DebugFont::ENTRY_T& entry = queue->entries[queue->count];
    entry.kind = kind;
    entry.flags = 0;
    entry.colour = 0;
    entry.x = x;
    entry.y = y;
    entry.text[0] = '\0';
    // Has to come before SetBase below, which would overwrite the position being saved.
    if (kind == DebugFont::KIND_PUSH_LOCATE) {
        Save(queue);
    }
    if (kind == DebugFont::KIND_POP_LOCATE) {
        Restore(queue);
    } else {
        SetBase(queue, x, y);
    }
    ++queue->count;
}

// Formats outside the lock, into a buffer of the same size as an entry's text; anything longer is
// cut to TEXT_MAX - 1 bytes.
void PrintV(uint32_t flags, uint32_t colour, const char* format, va_list args)
{
    char text[DebugFont::TEXT_MAX];
    vsnprintf(text, sizeof(text), format, args);
    DebugFont::AddText(flags, colour, text);
}

void DrawText(const char* text, int left, int top, DWORD format, uint32_t colour)
{
    System* system = System::getInstance();
    // The right edge matters for centred text, which is placed midway between left and right: with
    // left 100 and width 640 the centre is at 370. DT_NOCLIP in the format lets text run past the
    // rectangle.
    RECT rect = {left, top, system ? system->getWidth() : 640, system ? system->getHeight() : 480};
    s_font->DrawTextA(s_sprite, text, -1, &rect, format, colour);
}

}  // namespace

void DebugFont::Initialize()
{
    // Called just to construct the function's static lock at this point.
    QueueLock();
    D3DXFONT_DESCA desc;
    memset(&desc, 0, sizeof(desc));
    desc.Height = 14;
    desc.Width = 0;
    desc.Weight = 400;
    desc.MipLevels = D3DX_DEFAULT;
    desc.Italic = 0;
    desc.CharSet = DEFAULT_CHARSET;
    desc.OutputPrecision = 0;
    desc.Quality = 0;
    // Fixed pitch, because Advance counts every character as one of two fixed widths.
    desc.PitchAndFamily = FIXED_PITCH | FF_MODERN;
    strncpy(desc.FaceName, "ＭＳ ゴシック", sizeof(desc.FaceName) - 1);
    HRESULT hr = D3DXCreateFontIndirectA(GLDX_GetDevice(), &desc, &s_font);
    if (FAILED(hr)) {
        QZL_ASSERT_MSG(0, "DirectX Error : D3DXCreateFontIndirect is %s\n", DXGetErrorStringA(hr));
        s_font = nullptr;
        return;
    }
    hr = D3DXCreateSprite(GLDX_GetDevice(), &s_sprite);
    if (FAILED(hr)) {
        QZL_ASSERT_MSG(0, "DirectX Error : D3DXCreateSprite is %s\n", DXGetErrorStringA(hr));
        s_sprite = nullptr;
        return;
    }
    // Renders the common ASCII glyphs ahead of time rather than at their first use in a frame.
    s_font->PreloadTextA("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\\/.,<>?_]:;+*}[@{`^-|~=)('&%$#\"!",
                         95);
    // Both queues zeroed, their cursors too: the cursor reset comes with Clear and Draw.
    Thread::ScopedLock guard(QueueLock());
    memset(s_queues, 0, sizeof(s_queues));
}

// The pointers are nulled after release, so a later Draw returns early and a second call does
// nothing.
void DebugFont::Finalize()
{
    if (s_sprite) {
        s_sprite->Release();
        s_sprite = nullptr;
    }
    if (s_font) {
        s_font->Release();
        s_font = nullptr;
    }
}

// D3DX needs this before the device is reset, and OnResetDevice after it, because the font and
// sprite hold device resources that do not survive a reset.
void DebugFont::OnLostDevice()
{
    if (s_sprite) {
        s_sprite->OnLostDevice();
    }
    if (s_font) {
        s_font->OnLostDevice();
    }
}

void DebugFont::OnResetDevice()
{
    if (s_sprite) {
        s_sprite->OnResetDevice();
    }
    if (s_font) {
        s_font->OnResetDevice();
    }
}

void DebugFont::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(0, 0xFFFFFFFF, format, args);
    va_end(args);
}

void DebugFont::PrintColor(uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(0, colour, format, args);
    va_end(args);
}

void DebugFont::PrintFormat(uint32_t flags, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(flags, colour, format, args);
    va_end(args);
}

// Takes the text as it is, so percent signs are harmless here. When the queue is full the text is
// dropped and the cursor stays put; a null text still uses up an entry.
void DebugFont::AddText(uint32_t flags, uint32_t colour, const char* text)
{
    Thread::ScopedLock guard(QueueLock());
    QUEUE_T* queue = PrintQueue();
    if (queue->count >= ENTRY_MAX) {
        return;
    }
    ENTRY_T& entry = queue->entries[queue->count];
    entry.kind = KIND_TEXT;
    entry.flags = flags;
    entry.colour = colour;
    // Unused for text, whose place comes from the cursor when the queue is replayed.
    entry.x = 0;
    entry.y = 0;
    strncpy(entry.text, text ? text : "", TEXT_MAX - 1);
    entry.text[TEXT_MAX - 1] = '\0';
    Advance(queue, entry.text);
    ++queue->count;
}

void DebugFont::Locate(int x, int y)
{
    AddMove(KIND_LOCATE, x, y);
}

void DebugFont::PushLocate(int x, int y)
{
    AddMove(KIND_PUSH_LOCATE, x, y);
}

void DebugFont::PopLocate()
{
    // The zeros are placeholders: a pop takes its position from the saved one.
    AddMove(KIND_POP_LOCATE, 0, 0);
}

void DebugFont::GetLocate(int* x, int* y)
{
    const QUEUE_T* queue = PrintQueue();
    if (x) {
        *x = queue->baseX + queue->cursorX;
    }
    if (y) {
        *y = queue->baseY + queue->cursorY;
    }
}

void DebugFont::SetPause(uint8_t paused)
{
    s_pause = paused;
}

uint8_t DebugFont::IsPaused()
{
    return s_pause;
}

// With a nonzero argument the normal queue keeps its entries, so its text is drawn again while the
// pause text is renewed.
void DebugFont::Clear(uint8_t paused)
{
    Thread::ScopedLock guard(QueueLock());
    if (!paused) {
        s_queues[0].count = 0;
        ResetCursor(&s_queues[0]);
    }
    s_queues[1].count = 0;
    ResetCursor(&s_queues[1]);
}

void DebugFont::ResetCursor(QUEUE_T* queue)
{
    int t = DrawTop();
    queue->baseX = 0;
    queue->baseY = 0;
    queue->cursorX = MARGIN;
    queue->cursorY = t + MARGIN;
    queue->lineStartX = MARGIN;
    // The saved position starts out equal to the current one, so a pop without a push goes back to
    // the start.
    queue->savedBaseX = 0;
    queue->savedBaseY = 0;
    queue->savedCursorX = MARGIN;
    queue->savedCursorY = t + MARGIN;
}

void DebugFont::Draw()
{
    if (!s_font || !s_sprite) {
        return;
    }
    // Read under the lock: another thread may be printing.
    Thread::ScopedLock guard(QueueLock());
    if (s_queues[0].count == 0 && s_queues[1].count == 0) {
        return;
    }
    s_sprite->Begin(D3DXSPRITE_ALPHABLEND);
    DrawQueue(&s_queues[0]);
    DrawQueue(&s_queues[1]);
    s_sprite->End();
}

void DebugFont::DrawQueue(QUEUE_T* queue)
{
    float s = DrawScale();
    int l = DrawLeft();
    int t = DrawTop();
    ResetCursor(queue);
    // The walk runs in draw-area coordinates: the top of the draw area is added once, when
    // a text is placed.
    queue->cursorY -= t;
    queue->savedCursorY -= t;
    for (int i = 0; i < queue->count; ++i) {
        const ENTRY_T& entry = queue->entries[i];
        switch (entry.kind) {
        case KIND_TEXT: {
            DWORD format = DT_NOCLIP | ((entry.flags & FLAG_CENTER) ? static_cast<DWORD>(DT_CENTER) : 0u);
            int x = queue->baseX + queue->cursorX;
            int y = queue->baseY + queue->cursorY;
            // Drawn first, so the text covers it. The offset of 2 is added before scaling: at
            // scale 1.5 and x 10 the shadow starts at 18 and the text at 15, both plus the left
            // edge.
            if (entry.flags & FLAG_SHADOW) {
                DrawText(entry.text, static_cast<int>(static_cast<float>(x + 2) * s) + l,
                         static_cast<int>(static_cast<float>(y + 2) * s) + t, format, 0xFF000000);
            }
            DrawText(entry.text, static_cast<int>(static_cast<float>(x) * s) + l,
                     static_cast<int>(static_cast<float>(y) * s) + t, format, entry.colour);
            Advance(queue, entry.text);
            break;
        }
        case KIND_LOCATE:
            SetBase(queue, entry.x, entry.y);
            // The base now holds the given x, so a line break returns exactly there, without the
            // margin.
            queue->lineStartX = 0;
            break;
        case KIND_PUSH_LOCATE:
            Save(queue);
            SetBase(queue, entry.x, entry.y);
            queue->lineStartX = 0;
            break;
        case KIND_POP_LOCATE:
            Restore(queue);
            queue->lineStartX = MARGIN;
            break;
        default:
            break;
        }
    }
}

// Gives the live queue, not a copy, and null for any index but 0 and 1.
const DebugFont::QUEUE_T* DebugFont::GetQueue(int index)
{
    return index == 0 || index == 1 ? &s_queues[index] : nullptr;
}

ID3DXFont* DebugFont::GetFont()
{
    return s_font;
}

}  // namespace QZL
