/*
 * Runs one small SDL window beside whatever else uses SDL, and hands its input to the owner as
 * plain records. Open registers EventWatch, which SDL calls for events as they are queued; it
 * keeps those carrying this window's id, translates them and appends them to mQueue under
 * mQueueLock. TakeEvents pumps SDL and swaps that list out, and Present copies a finished frame to
 * the window's surface. mId is atomic because the watch may run on another thread, and it is
 * nonzero only between a successful Open and Close.
 */
#include "win/WinToolWindow.h"

#include <SDL.h>

#include <cstring>

namespace {

// The virtual key of an SDL key code, for the keys a tool window handles.
UINT VirtualKey(SDL_Keycode key)
{
    // SDL's letter codes run consecutively from SDLK_a, so SDLK_c gives 'A' + 2, which is 'C'.
    // They follow the keyboard layout, not the key's position.
    if (key >= SDLK_a && key <= SDLK_z) {
        return 'A' + static_cast<UINT>(key - SDLK_a);
    }
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_DELETE:
        return VK_DELETE;
    default:
        // Digits and punctuation end here too. Their KEY_DOWN is still delivered with key 0, while
        // the typed characters come separately as TEXT.
        return 0;
    }
}

// The tool event of an SDL event of the window; false for events a tool window ignores.
bool Translate(const SDL_Event& e, WinToolEvent& out)
{
    // Cleared first, so fields that a type doesn't use read as zero or false instead of holding
    // leftovers.
    out = {};
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            out.type = WinToolEvent::CLOSE;
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            out.type = WinToolEvent::SIZE;
            out.x = e.window.data1;
            out.y = e.window.data2;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            out.type = WinToolEvent::EXPOSE;
        } else {
            return false;
        }
        return true;
    case SDL_TEXTINPUT:
        out.type = WinToolEvent::TEXT;
        static_assert(sizeof(out.text) == sizeof(e.text.text), "one text event fits");
        memcpy(out.text, e.text.text, sizeof(out.text));
        out.text[sizeof(out.text) - 1] = '\0';
        return true;
    case SDL_KEYDOWN:
        out.type = WinToolEvent::KEY_DOWN;
        out.key = VirtualKey(e.key.keysym.sym);
        out.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        out.control = (e.key.keysym.mod & KMOD_CTRL) != 0;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? WinToolEvent::BUTTON_DOWN : WinToolEvent::BUTTON_UP;
        out.x = e.button.x;
        out.y = e.button.y;
        out.left = e.button.button == SDL_BUTTON_LEFT;
        return true;
    default:
        return false;
    }
}

// The window an event concerns, 0 for events of no window.
uint32_t TargetWindow(const SDL_Event& e)
{
    // Includes types that Translate ignores. Events not listed, such as the mouse wheel, give 0,
    // which EventWatch can't match because it requires a nonzero id.
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    default:
        return 0;
    }
}

}  // namespace

WinToolWindow::WinToolWindow() : mWindow(nullptr), mStartedVideo(false), mId(0)
{
}

WinToolWindow::~WinToolWindow()
{
    Close();
}

bool WinToolWindow::Open(const char* utf8Title, int width, int height)
{
    Close();
    // Remembered so that Close gives back only a video start made here, and leaves SDL running for
    // a program that had it up already.
    mStartedVideo = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (mStartedVideo && !Win_StartVideoOnADisplay()) {
        mStartedVideo = false;
        return false;
    }
    // Preset to the requested size: if the bounds query fails and leaves it alone, the centring
    // below yields 0, 0. On a 1920 x 1080 display at the origin, a 640 x 480 window lands at 640,
    // 300.
    SDL_Rect screen = {0, 0, width, height};
    SDL_GetDisplayBounds(0, &screen);
    // Events are copied as they arrive (from any thread), so a caller pumping the queue
    // for other windows takes nothing of ours.
    SDL_AddEventWatch(EventWatch, this);
    mWindow = SDL_CreateWindow(utf8Title, screen.x + (screen.w - width) / 2, screen.y + (screen.h - height) / 2, width,
                               height,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_UTILITY);
    if (!mWindow) {
        SDL_DelEventWatch(EventWatch, this);
        if (mStartedVideo) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            mStartedVideo = false;
        }
        return false;
    }
    // Set last: until now EventWatch saw id 0 and dropped everything, including events raised
    // during creation.
    mId.store(SDL_GetWindowID(mWindow));
    return true;
}

void WinToolWindow::Close()
{
    if (!mWindow) {
        return;
    }
    SDL_StopTextInput();
    // The watch goes before the window does, so destroying it queues nothing more. SDL finds the
    // entry by function and user pointer together, which must match those given in Open.
    SDL_DelEventWatch(EventWatch, this);
    mId.store(0);
    SDL_DestroyWindow(mWindow);
    mWindow = nullptr;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mQueue.clear();
    }
    if (mStartedVideo) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        mStartedVideo = false;
    }
}

std::vector<WinToolEvent> WinToolWindow::TakeEvents()
{
    // Must come before the lock: pumping runs EventWatch on this thread, which takes the same
    // non-recursive mutex and would deadlock.
    SDL_PumpEvents();
    std::vector<WinToolEvent> events;
    std::lock_guard<std::mutex> lock(mQueueLock);
    events.swap(mQueue);
    return events;
}

int WinToolWindow::EventWatch(void* user, SDL_Event* event)
{
    WinToolWindow* self = static_cast<WinToolWindow*>(user);
    const uint32_t id = self->mId.load();
    WinToolEvent translated;
    if (id != 0 && TargetWindow(*event) == id && Translate(*event, translated)) {
        std::lock_guard<std::mutex> lock(self->mQueueLock);
        self->mQueue.push_back(translated);
    }
    // SDL ignores the result of an event watch, so the event reaches the ordinary queue either
    // way.
    return 0;
}

void WinToolWindow::Present(const uint32_t* argb, int width, int height, int pitch)
{
    // Fetched for each frame, since a resize makes the previous window surface invalid.
    SDL_Surface* target = mWindow ? SDL_GetWindowSurface(mWindow) : nullptr;
    if (!target) {
        return;
    }
    // Wraps the caller's pixels without copying them, so argb must stay valid until the blit is
    // done, and freeing the surface leaves it alone. The pitch becomes bytes: 640 pixels make
    // 2560. Because the format has alpha, SDL blends by default, so a pixel needs alpha 255 to
    // replace what was there.
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32, pitch * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
    if (!frame) {
        return;
    }
    SDL_BlitSurface(frame, nullptr, target, nullptr);
    SDL_FreeSurface(frame);
    SDL_UpdateWindowSurface(mWindow);
}

void WinToolWindow::GetClientSize(int* width, int* height) const
{
    *width = 0;
    *height = 0;
    if (SDL_Surface* surface = mWindow ? SDL_GetWindowSurface(mWindow) : nullptr) {
        *width = surface->w;
        *height = surface->h;
    }
}

void WinToolWindow::StartTextInput(int x, int y, int width, int height)
{
    SDL_StartTextInput();
    SDL_Rect input = {x, y, width, height};
    SDL_SetTextInputRect(&input);
}

std::string WinToolWindow::GetClipboardText()
{
    std::string text;
    // SDL returns an allocated copy that must go back through SDL_free, hence the copy into a
    // string first.
    if (char* clip = SDL_GetClipboardText()) {
        text = clip;
        SDL_free(clip);
    }
    return text;
}
