/*
 * Redraws the dialog model from scratch each frame and feeds the user's input back into it.
 * Win_PainterOpen makes the window, renderer and ImGui context and registers Filter, which takes
 * the window's SDL events between frames and keeps the mouse in s_painter. Win_PainterFrame hands
 * that mouse to ImGui and walks the top-level dialogs through DrawDialog and DrawControl, where a
 * used widget calls the model at once. Drawing, file drops and Win_PainterDialogOrigin all place
 * dialogs with DialogPosition, so they agree on where one lies. While the window is null, the
 * other entry points do nothing or return false or 0.
 */
#include "win/WinDialogPainter.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "win/WinDialog.h"
#include "win/WinGdi.h"
#include "win/WinKernel.h"
#include "win/WinUser.h"

namespace {

// A non-null window means open, and renderer, context and windowId are then set as well. A mouse
// coordinate of -1 stands for a mouse outside the window.
struct Painter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ImGuiContext* context = nullptr;
    uint32_t windowId = 0;
    // Subtracted from a dialog's rectangle to get its place in the painter.
    int originX = 0;
    int originY = 0;
    // The mouse as the window's own events report it (the backend of this version polls SDL's
    // global state, which events handed in by other means never change).
    float mouseX = -1.0f;
    float mouseY = -1.0f;
    bool mouseHeld = false;
    bool mousePressed = false;  // a press since the last frame, even when already released
};
Painter s_painter;

// Sizes of the stack arrays that take the model's handles; controls or dialogs beyond them are not
// drawn.
enum { CONTROL_MAX = 512, DIALOG_MAX = 64 };

// Each SDL event type keeps its window id in its own union member, so the type must be looked at
// before the id is read.
uint32_t EventWindow(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: return e.drop.windowID;
    // SDL gives no window the id 0, so events without a window never match an open painter.
    default: return 0;
    }
}

HWND DialogAt(float x, float y);

// Returns true for events of the painter's window and false for all others. Nothing is drawn here:
// the mouse is only noted for the next Win_PainterFrame.
bool Filter(const void* sdlEvent)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    Painter& p = s_painter;
    if (!p.window || EventWindow(e) != p.windowId) {
        return false;
    }
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) {
        // A file dropped on the painter goes to the dialog under the mouse as WM_DROPFILES.
        HWND target = e.type == SDL_DROPFILE ? DialogAt(p.mouseX, p.mouseY) : nullptr;
        if (target) {
            // The converted path must outlive the call below, because paths only points into it.
            const std::string path = Win_Utf8ToCp932(e.drop.file);
            const char* paths[] = {path.c_str()};
            Win_DropFiles(target, paths, 1);
        }
        // SDL leaves the string of a drop event to whoever receives it, so it is freed whether or
        // not a dialog took the file.
        SDL_free(e.drop.file);
        return true;
    }
    // The backend works on the current ImGui context. The painter's is switched in for this call
    // only, so another context in the same program stays undisturbed.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(p.context);
    ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui::SetCurrentContext(previous);
    if (e.type == SDL_MOUSEMOTION) {
        p.mouseX = static_cast<float>(e.motion.x);
        p.mouseY = static_cast<float>(e.motion.y);
    } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.button == SDL_BUTTON_LEFT) {
        p.mouseX = static_cast<float>(e.button.x);
        p.mouseY = static_cast<float>(e.button.y);
        p.mouseHeld = e.type == SDL_MOUSEBUTTONDOWN;
        // Only ever set here and cleared by the frame. A press and release that both arrive
        // between two frames leave mouseHeld false but mousePressed true, so the click is not
        // lost.
        p.mousePressed |= p.mouseHeld;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) {
        p.mouseX = p.mouseY = -1.0f;
    }
    return true;
}

std::string Text(HWND window)
{
    char text[512];
    const int n = GetWindowTextA(window, text, sizeof(text));
    // Ends the text whatever length was returned: -1 becomes 0 and gives an empty string, 600
    // becomes 511, the last place in the array.
    text[std::max(0, std::min(n, static_cast<int>(sizeof(text)) - 1))] = '\0';
    return Win_Cp932ToUtf8(text);
}

bool Visible(HWND window)
{
    return (static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE)) & WS_VISIBLE) != 0;
}

// The entries of a tree or tab control as a list; a choice goes to the model. Tabs stand in
// one row.
void ChooseList(HWND dialog, int id, HWND control, bool tabs)
{
    // Read once before the loop, so a choice made while drawing shows as selected from the next
    // frame on.
    const int selection = Win_DlgSelection(control);
    // The count is asked for again each round, since Win_DlgChoose below may act on the model in
    // between.
    for (int i = 0; i < Win_DlgItemCount(control); ++i) {
        // The index keeps entries with equal texts apart, as ImGui would otherwise derive the same
        // id for both.
        ImGui::PushID(i);
        if (tabs && i > 0) ImGui::SameLine();
        const std::string text = Win_Cp932ToUtf8(Win_DlgItemText(control, i));
        const bool chosen = tabs ? ImGui::RadioButton(text.c_str(), i == selection)
                                 : ImGui::Selectable(text.c_str(), i == selection);
        if (chosen) Win_DlgChoose(dialog, id, i);
        ImGui::PopID();
    }
}

// One control at its rectangle (base + the control's rectangle, window coordinates).
void DrawControl(HWND dialog, HWND control, float baseX, float baseY)
{
    RECT r = {};
    GetWindowRect(control, &r);
    const int id = GetDlgCtrlID(control);
    const float w = static_cast<float>(r.right - r.left);
    const float h = static_cast<float>(r.bottom - r.top);
    ImGui::SetCursorPos(ImVec2(baseX + static_cast<float>(r.left), baseY + static_cast<float>(r.top)));
    // Every control uses the same names below, such as ##control and ##edit; the handle as id
    // scope makes them distinct.
    ImGui::PushID(control);
    // Each control in a region of its own rectangle: a long label is cut there and never takes
    // the clicks of its neighbours.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // The region is at least one ImGui frame high, so a flat control still shows its widget whole:
    // with a frame height of 20, a control 12 high gets a region of 20.
    ImGui::BeginChild("##control", ImVec2(w, std::max(h, ImGui::GetFrameHeight())), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    const std::string label = Text(control);
    // A button's, check box's or radio button's caption is shown but is not its id: one without
    // a caption would otherwise have the empty id of the region it stands in.
    const std::string item = label + "##item";
    switch (Win_DlgKind(control)) {
    case WINCTL_LABEL:
        ImGui::TextUnformatted(label.c_str());
        // Text has no click result of its own; this asks about the item drawn last, which is the
        // label.
        if (ImGui::IsItemClicked()) Win_DlgClick(dialog, id);
        break;
    case WINCTL_BUTTON:
        if (ImGui::Button(item.c_str(), ImVec2(w, h))) Win_DlgClick(dialog, id);
        break;
    case WINCTL_CHECK: {
        // ImGui flips only this local copy. The click goes to the model, and the next frame shows
        // whatever state the model then has.
        bool checked = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
        if (ImGui::Checkbox(item.c_str(), &checked)) Win_DlgClick(dialog, id);
        break;
    }
    case WINCTL_RADIO:
        if (ImGui::RadioButton(item.c_str(), IsDlgButtonChecked(dialog, id) == BST_CHECKED)) Win_DlgClick(dialog, id);
        break;
    case WINCTL_EDIT: {
        char buffer[256];
        // The buffer is filled from the model every frame and holds at most 255 bytes of UTF-8
        // plus the terminator.
        snprintf(buffer, sizeof(buffer), "%s", label.c_str());
        ImGui::SetNextItemWidth(w);
        const ImGuiInputTextFlags flags = Win_DlgReadOnly(control) ? ImGuiInputTextFlags_ReadOnly : 0;
        // True only in a frame in which the text changed; the whole new text is then sent, not the
        // single key.
        if (ImGui::InputText("##edit", buffer, sizeof(buffer), flags)) {
            Win_DlgType(dialog, id, Win_Utf8ToCp932(buffer).c_str());
        }
        break;
    }
    case WINCTL_COMBO: {
        const int selection = Win_DlgSelection(control);
        const int count = Win_DlgItemCount(control);
        // A negative selection means that nothing is chosen, so no item text may be asked for.
        const std::string preview = selection >= 0 ? Win_Cp932ToUtf8(Win_DlgItemText(control, selection)) : "";
        ImGui::SetNextItemWidth(w);
        // EndCombo belongs inside this branch: ImGui wants it only when the list is open, unlike
        // EndChild, which must follow every BeginChild.
        if (ImGui::BeginCombo("##combo", preview.c_str())) {
            for (int i = 0; i < count; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(Win_Cp932ToUtf8(Win_DlgItemText(control, i)).c_str(), i == selection)) {
                    Win_DlgChoose(dialog, id, i);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case WINCTL_SLIDER: {
        int minimum = 0;
        int maximum = 0;
        int position = Win_DlgSliderPos(control, &minimum, &maximum);
        ImGui::SetNextItemWidth(w);
        if (ImGui::SliderInt("##slider", &position, minimum, maximum)) Win_DlgSlide(dialog, id, position);
        break;
    }
    case WINCTL_UPDOWN:
        if (ImGui::ArrowButton("##up", ImGuiDir_Up)) Win_DlgStep(dialog, id, 1);
        ImGui::SameLine();
        if (ImGui::ArrowButton("##down", ImGuiDir_Down)) Win_DlgStep(dialog, id, -1);
        break;
    case WINCTL_TREE:
        // The tree gets a bordered region of its own that scrolls when the entries are taller than
        // h; the outer region has scrolling switched off.
        if (ImGui::BeginChild("##tree", ImVec2(w, h), true)) ChooseList(dialog, id, control, false);
        ImGui::EndChild();
        break;
    case WINCTL_TAB: ChooseList(dialog, id, control, true); break;
    // Kinds without a widget here still show their caption, greyed and without any action.
    default: ImGui::TextDisabled("%s", label.c_str()); break;
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// A dialog's controls, then the visible dialogs placed inside it, at base.
void DrawDialog(HWND dialog, float baseX, float baseY, HWND* dialogs, int dialogCount)
{
    HWND controls[CONTROL_MAX];
    // The min keeps the loop inside the array should the returned count be larger than it.
    const int count = std::min(Win_DlgControls(dialog, controls, CONTROL_MAX), static_cast<int>(CONTROL_MAX));
    for (int i = 0; i < count; ++i) {
        if (Visible(controls[i])) DrawControl(dialog, controls[i], baseX, baseY);
    }
    for (int i = 0; i < dialogCount; ++i) {
        // The same list is searched at each level, so dialogs nested several deep are found by the
        // recursion; a hidden one hides everything inside it.
        if (GetParent(dialogs[i]) == dialog && Visible(dialogs[i])) {
            RECT r = {};
            GetWindowRect(dialogs[i], &r);
            // Offsets add up: with base (0, 20), an inner dialog at (10, 30) and its control at
            // (5, 5), the control is drawn at (15, 55).
            DrawDialog(dialogs[i], baseX + static_cast<float>(r.left), baseY + static_cast<float>(r.top), dialogs,
                       dialogCount);
        }
    }
}

// Where a top-level dialog's window lies in the painter: its rectangle relative to the origin,
// kept inside the painter (dialogs placed beyond its edges are shown at them).
ImVec2 DialogPosition(HWND dialog, float titleHeight)
{
    // Needs an open painter, since the window is asked for its size.
    const Painter& p = s_painter;
    RECT r = {};
    GetWindowRect(dialog, &r);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(p.window, &width, &height);
    const float w = static_cast<float>(r.right - r.left);
    const float h = static_cast<float>(r.bottom - r.top) + titleHeight;
    // For a painter 640 wide with originX 100, a dialog 200 wide at left 900 gives 800, which is
    // clamped to 440. The inner max keeps the upper bound from going below 0, which std::clamp
    // does not allow; a dialog wider than the painter thus starts at 0.
    const float x = std::clamp(static_cast<float>(r.left - p.originX), 0.0f, std::max(0.0f, width - w));
    const float y = std::clamp(static_cast<float>(r.top - p.originY), 0.0f, std::max(0.0f, height - h));
    return ImVec2(x, y);
}

// The visible top-level dialog under a point of the painter (the last drawn on top), else the
// first visible one (a drop carries no position and may come without mouse motion).
HWND DialogAt(float x, float y)
{
    HWND dialogs[DIALOG_MAX];
    const int count = std::min(Win_DlgDialogs(dialogs, DIALOG_MAX), static_cast<int>(DIALOG_MAX));
    // The frame height comes from the font and style of the current context, so the painter's must
    // be current to get the same title height as in drawing.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s_painter.context);
    const float titleHeight = ImGui::GetFrameHeight();
    ImGui::SetCurrentContext(previous);
    HWND first = nullptr;
    HWND under = nullptr;
    for (int i = 0; i < count; ++i) {
        HWND parent = GetParent(dialogs[i]);
        // A dialog whose parent is in the list is drawn inside that parent and is no candidate of
        // its own.
        const bool inside = parent && std::find(dialogs, dialogs + count, parent) != dialogs + count;
        if (inside || !Visible(dialogs[i])) {
            continue;
        }
        first = first ? first : dialogs[i];
        RECT r = {};
        GetWindowRect(dialogs[i], &r);
        const ImVec2 at = DialogPosition(dialogs[i], titleHeight);
        // The title bar counts as part of the dialog. With the mouse at -1 nothing matches, as
        // positions are never below 0, and the first visible dialog is returned.
        if (x >= at.x && y >= at.y && x < at.x + static_cast<float>(r.right - r.left) &&
            y < at.y + static_cast<float>(r.bottom - r.top) + titleHeight) {
            under = dialogs[i];
        }
    }
    return under ? under : first;
}

}  // namespace

bool Win_PainterOpen(int screenX, int screenY, int originX, int originY, int width, int height)
{
    Painter& p = s_painter;
    // A second call changes nothing: the window keeps its first position, size and origin.
    if (p.window) {
        return true;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        return false;  // no video (a program without windows)
    }
    p.window = SDL_CreateWindow("Dialogs", screenX, screenY, width, height, SDL_WINDOW_SHOWN);
    if (!p.window) {
        return false;
    }
    p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    // The window is taken down again and set to null, so that a non-null window keeps meaning
    // fully open.
    if (!p.renderer) {
        SDL_DestroyWindow(p.window);
        p.window = nullptr;
        return false;
    }
    p.windowId = SDL_GetWindowID(p.window);
    p.originX = originX;
    p.originY = originY;
    p.mouseX = p.mouseY = -1.0f;
    p.mouseHeld = p.mousePressed = false;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    p.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(p.context);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes a settings file.
    io.IniFilename = nullptr;
    // Captions are converted from CP932, so the Japanese glyphs have to be loaded. Without a font
    // path ImGui falls back to its built-in font.
    if (const char* font = Win_GothicFontPath()) {
        io.Fonts->AddFontFromFileTTF(font, 14.0f, nullptr, io.Fonts->GetGlyphRangesJapanese());
    }
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(p.window);
    ImGui_ImplSDLRenderer_Init(p.renderer);
    ImGui::SetCurrentContext(previous ? previous : p.context);
    // Registered last, as Filter needs the finished context and backend.
    Win_SetEventFilter(Filter);
    return true;
}

void Win_PainterClose()
{
    Painter& p = s_painter;
    if (!p.window) {
        return;
    }
    // Removed first, so no event can reach the context while it is being taken apart.
    Win_SetEventFilter(nullptr);
    ImGui::SetCurrentContext(p.context);
    // Both backends release what they hold through the context and the renderer, so they go before
    // either is destroyed.
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(p.context);
    SDL_DestroyRenderer(p.renderer);
    SDL_DestroyWindow(p.window);
    // Back to the defaults: window null and windowId 0, ready for another Win_PainterOpen.
    p = Painter();
}

bool Win_PainterIsOpen()
{
    return s_painter.window != nullptr;
}

uint32_t Win_PainterWindowId()
{
    return s_painter.windowId;
}

void Win_PainterFrame()
{
    Painter& p = s_painter;
    if (!p.window) {
        return;
    }
    ImGui::SetCurrentContext(p.context);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Must stand between the backend's new frame, which writes its own mouse state, and
    // ImGui::NewFrame, which reads it. -FLT_MAX is ImGui's sign for no mouse.
    io.MousePos = p.mouseX >= 0.0f ? ImVec2(p.mouseX, p.mouseY) : ImVec2(-FLT_MAX, -FLT_MAX);
    // A short click counts as held for this one frame; the next frame finds both flags false and
    // ImGui sees the release, which triggers the button.
    io.MouseDown[0] = p.mousePressed || p.mouseHeld;
    p.mousePressed = false;
    ImGui::NewFrame();

    HWND dialogs[DIALOG_MAX];
    const int count = std::min(Win_DlgDialogs(dialogs, DIALOG_MAX), static_cast<int>(DIALOG_MAX));
    const float titleHeight = ImGui::GetFrameHeight();
    for (int i = 0; i < count; ++i) {
        HWND parent = GetParent(dialogs[i]);
        const bool inside = parent && std::find(dialogs, dialogs + count, parent) != dialogs + count;
        if (inside || !Visible(dialogs[i])) {
            continue;
        }
        RECT r = {};
        GetWindowRect(dialogs[i], &r);
        // Set every frame, so the window follows the model's rectangle; the height grows by the
        // title bar, which the rectangle does not include.
        ImGui::SetNextWindowPos(DialogPosition(dialogs[i], titleHeight));
        ImGui::SetNextWindowSize(
            ImVec2(static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top) + titleHeight));
        char name[64];
        // ImGui does not show what follows ##, but it counts for the id: two dialogs with the same
        // caption remain two windows.
        snprintf(name, sizeof(name), "##dialog%p", static_cast<void*>(dialogs[i]));
        const std::string title = Text(dialogs[i]) + name;
        if (ImGui::Begin(title.c_str(), nullptr,
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings)) {
            // Cursor positions count from the window's top edge, so the controls start one title
            // bar lower.
            DrawDialog(dialogs[i], 0.0f, titleHeight, dialogs, count);
        }
        // ImGui requires End after every Begin, even when Begin returned false.
        ImGui::End();
    }

    ImGui::Render();
    SDL_SetRenderDrawColor(p.renderer, 0x20, 0x20, 0x20, 0xFF);
    SDL_RenderClear(p.renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(p.renderer);
}

bool Win_PainterReadPixels(std::vector<uint32_t>* pixels, int* width, int* height)
{
    Painter& p = s_painter;
    if (!p.window || SDL_GetRendererOutputSize(p.renderer, width, height) != 0) {
        return false;
    }
    // Rows are packed without gaps, hence the pitch of four bytes per pixel. A failed read returns
    // false with the size and the vector already set.
    pixels->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
    return SDL_RenderReadPixels(p.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(), *width * 4) == 0;
}

bool Win_PainterDialogOrigin(HWND dialog, int* x, int* y)
{
    if (!s_painter.window || !IsWindow(dialog)) {
        return false;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s_painter.context);
    const float titleHeight = ImGui::GetFrameHeight();
    // Uses the clamped position, so the result matches where the frame really draws the dialog,
    // not where its rectangle asks to be.
    const ImVec2 at = DialogPosition(dialog, titleHeight);
    ImGui::SetCurrentContext(previous);
    *x = static_cast<int>(at.x);
    *y = static_cast<int>(at.y + titleHeight);
    return true;
}
