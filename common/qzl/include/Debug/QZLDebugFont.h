// The debug text overlay: printf-style lines queued during the frame (from any thread) at a
// text cursor, in colours, centred or shadowed, with cursor moves that can be saved and
// restored; drawn in one go after the renderer's passes and cleared after the present.
#pragma once

#include <cstdint>

class ID3DXFont;
class ID3DXSprite;

namespace QZL {

class DebugFont {
public:
    enum { ENTRY_MAX = 1024, TEXT_MAX = 256, LINE_HEIGHT = 14, GLYPH_WIDTH = 7, WIDE_GLYPH_WIDTH = 14, MARGIN = 16 };
    enum { KIND_TEXT = 0, KIND_LOCATE = 1, KIND_PUSH_LOCATE = 2, KIND_POP_LOCATE = 3 };
    enum { FLAG_CENTER = 0x1, FLAG_SHADOW = 0x2 };

    struct ENTRY_T {
        uint32_t kind;
        uint32_t flags;
        uint32_t colour;
        int32_t x;
        int32_t y;
        char text[TEXT_MAX];
    };
    static_assert(sizeof(ENTRY_T) == 276, "debug text entries are 276 bytes");

    struct QUEUE_T {
        int32_t baseX;
        int32_t baseY;
        int32_t cursorX;
        int32_t cursorY;
        int32_t lineStartX;
        int32_t savedBaseX;
        int32_t savedBaseY;
        int32_t savedCursorX;
        int32_t savedCursorY;
        int32_t count;
        ENTRY_T entries[ENTRY_MAX];
    };

    static void Initialize();
    static void Finalize();
    static void OnLostDevice();
    static void OnResetDevice();
    // White text, no flags.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void PrintColor(uint32_t colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void PrintFormat(uint32_t flags, uint32_t colour, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void AddText(uint32_t flags, uint32_t colour, const char* text);
    // The base moves there and the cursor goes back to it.
    static void Locate(int x, int y);
    // As Locate, after saving the base and cursor for PopLocate.
    static void PushLocate(int x, int y);
    static void PopLocate();
    // Base plus cursor of the queue that prints go to.
    static void GetLocate(int* x, int* y);
    static void SetPause(uint8_t paused);
    static uint8_t IsPaused();
    // End of frame: the pause queue empties, the normal queue too unless paused.
    static void Clear(uint8_t paused);
    static void Draw();
    static void DrawQueue(QUEUE_T* queue);
    static void ResetCursor(QUEUE_T* queue);

    // The queues (0 normal, 1 pause) and the font, for those who inspect them.
    static const QUEUE_T* GetQueue(int index);
    static ID3DXFont* GetFont();
};

}  // namespace QZL
