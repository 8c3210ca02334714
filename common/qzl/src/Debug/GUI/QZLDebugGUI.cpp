/*
 * Runs a small set of debug windows made of nested controls. A control without a parent joins the
 * Manager's registry, while one with a parent joins that parent's child list; input, updates and
 * drawing enter at the registered controls and walk down their trees. Manager::Update sorts the
 * registry by z, offers the mouse for focus, delivers mouse and pad input, updates the trees and
 * finally deletes the controls that asked to close. Manager::Initialize has to come before the
 * first control is created, or that control is never managed.
 */
#include "Debug/GUI/QZLDebugGUI.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Debug/QZLDebugFont.h"
#include "Debug/QZLDebugMenu.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLMouse.h"

namespace QZL {
namespace DebugGUI {

namespace {

typedef stl::sys::vector<BaseControl*> Registry;

Registry* s_pInstance = nullptr;
HWND s_mainWindow = nullptr;
int32_t s_idCounter = 0;
float s_cursorTimer = 0.0f;

}  // namespace

// Turns the packed mouse state into an event, relative to `origin` when one is given. The origin
// is subtracted after scaling, so it is in 2D-space units: with a draw area at 100, a scale of 2
// and a mouse x of 300, x becomes 100, and an origin of 40 makes it 60.
MouseEvent MouseEvent::Build(const float* origin)
{
    const IO::Mouse& mouse = IO::Mouse::Get();
    MouseEvent event = {};
    event.flags = mouse.mFlags;
    // Each half of the word is a signed 16-bit coordinate. The int16_t cast keeps positions left
    // of or above the window negative: 0xFFFF becomes -1, not 65535.
    event.x = static_cast<float>(static_cast<int16_t>(mouse.mPosition & 0xFFFF));
    event.y = static_cast<float>(static_cast<int16_t>(mouse.mPosition >> 16));
    event.prevX = static_cast<float>(static_cast<int16_t>(mouse.mPrevious & 0xFFFF));
    event.prevY = static_cast<float>(static_cast<int16_t>(mouse.mPrevious >> 16));
    event.prevX2 = event.prevX;
    event.prevY2 = event.prevY;
    event.moveX = mouse.mMoveX;
    event.moveY = mouse.mMoveY;
    event.raw[0] = mouse.mFlags;
    event.raw[1] = mouse.mPosition;
    event.raw[2] = mouse.mPrevious;
    event.raw[3] = mouse.mNewest;
    // Copies the bit pattern of the float into the raw word; an assignment would convert the value
    // to an integer.
    std::memcpy(&event.raw[4], &mouse.mMoveX, sizeof(float));
    std::memcpy(&event.raw[5], &mouse.mMoveY, sizeof(float));
    // Window pixels into the 2D space: the draw area's corner off, then the screen scale.
    if (Renderer* renderer = Renderer::getInstance()) {
        event.x -= Renderer::DrawLeft();
        event.y -= Renderer::DrawTop();
        // Guards the division against a scale of zero; the position then stays in unscaled pixels.
        if (renderer->getScale() > 0.0f) {
            event.x /= renderer->getScale();
            event.y /= renderer->getScale();
        }
    }
    if (origin) {
        event.x -= origin[0];
        event.y -= origin[1];
        event.prevX -= origin[0];
        event.prevY -= origin[1];
        event.prevX2 -= origin[0];
        event.prevY2 -= origin[1];
    }
    return event;
}

// ---- Manager ----

void Manager::Initialize(HWND mainWindow)
{
    QZL_ASSERT(!s_pInstance && "すでに初期化済み");
    s_pInstance = new (Memory::AREA_TYPE_SYS) Registry();
    s_mainWindow = mainWindow;
}

void Manager::Finalize()
{
    if (!s_pInstance) {
        return;
    }
    // Each top-level destructor unregisters itself from the live registry.
    Registry copy = *s_pInstance;
    for (BaseControl* control : copy) {
        // Children are skipped because the destructor of their parent deletes them.
        if (!control->HasParent()) {
            delete control;
        }
    }
    s_pInstance->clear();
    delete s_pInstance;
    s_pInstance = nullptr;
}

void Manager::Update(float seconds)
{
    if (!s_pInstance) {
        return;
    }
    Registry& registry = *s_pInstance;
    // Lowest z comes first, so index 0 is the front control. The stable sort keeps controls with
    // equal z in their previous order, which stops them from swapping places between frames.
    std::stable_sort(registry.begin(), registry.end(),
                     [](const BaseControl* a, const BaseControl* b) { return a->GetZ() < b->GetZ(); });

    const IO::Mouse& mouse = IO::Mouse::Get();
    // Any flag counts as activity, so a button held without movement still produces events in each
    // update.
    const bool activity = (mouse.mNewest & 0xFFFF) != (mouse.mPrevious & 0xFFFF) ||
                          (mouse.mNewest >> 16) != (mouse.mPrevious >> 16) || mouse.mFlags != 0;

    // Hit pass on a copy: a control may change the focus order while it is asked.
    if (activity) {
        const MouseEvent event = MouseEvent::Build(nullptr);
        Registry order = registry;
        for (BaseControl* control : order) {
            // Asked from front to back; the first control that claims the hit hides the ones
            // behind it.
            if (control->OnMouseHit(event)) {
                break;
            }
        }
    }

    Pad* pad = Pad::GetInstance();
    const Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    const bool padChanged =
        record && (record->buttons.hold != record->buttons.previous || record->buttons.repeat != 0);
    bool handled = false;
    // Runs after the hit pass, so input goes to whichever control has just gained focus. An index
    // stays usable if a handler creates a control, whereas the push_back in Register could
    // invalidate an iterator.
    for (size_t i = 0; i < registry.size(); ++i) {
        BaseControl* control = registry[i];
        if (activity) {
            // A capturing control receives the mouse even without focus. The event is made
            // relative to the top-level control, and its children get that same event.
            if (control->IsFocus() || control->IsCapturing()) {
                const float origin[2] = {control->mRect.x, control->mRect.y};
                control->MouseTree(MouseEvent::Build(origin));
                handled = true;
            }
            s_cursorTimer = 1.0f;
        }
        if (padChanged && control->IsFocus()) {
            control->KeyTree(record);
            break;
        }
        if (handled) {
            break;
        }
    }

    // Deletion waits until the loop is over, because the destructor erases the control from the
    // registry and would shift the entries still to be visited.
    Registry closing;
    for (size_t i = 0; i < registry.size(); ++i) {
        BaseControl* control = registry[i];
        control->UpdateTree(seconds);
        if (control->IsCloseRequested()) {
            closing.push_back(control);
        }
    }
    for (BaseControl* control : closing) {
        delete control;
    }

    // Activity sets the timer to one second, so the cursor square stays for about that long after
    // the last mouse input. It is drawn only in full-screen mode.
    s_cursorTimer -= seconds;
    if (s_cursorTimer < 0.0f) {
        s_cursorTimer = 0.0f;
        return;
    }
    const D3DPRESENT_PARAMETERS* present = GLDX_GetPresentParam();
    if (present && !present->Windowed) {
        const MouseEvent event = MouseEvent::Build(nullptr);
        GLPRIM_2DRect(0, event.x, event.y, 5.0f, 5.0f, 0xFFFFFFFF);
    }
}

void Manager::Draw()
{
    if (!s_pInstance) {
        return;
    }
    // Goes from back to front so that the front control is painted last. The decrement inside the
    // test lets the unsigned index reach 0 without wrapping.
    for (size_t i = s_pInstance->size(); i-- > 0;) {
        (*s_pInstance)[i]->DrawTree();
    }
}

void Manager::Register(BaseControl* control)
{
    // A control made before Initialize (or after Finalize) has no registry to join: it stays
    // unmanaged, neither updated nor drawn, and its creator keeps it.
    if (!s_pInstance) {
        Logger::Print("DebugGUI::Manager::Register: WARNING 未初期化\n");
        return;
    }
    s_pInstance->push_back(control);
    // The counter is not reset by Finalize, so an id is not handed out again after the registry is
    // rebuilt.
    control->mId = s_idCounter++;
    // When this is reached from the BaseControl constructor, the derived part does not exist yet,
    // so the empty BaseControl versions of OnRegister and SetFocus run for the new control.
    control->OnRegister();
    SetFocus(control);
}

// Harmless for a control that is not in the registry, and does nothing once Finalize has dropped
// it.
void Manager::Unregister(BaseControl* control)
{
    if (!s_pInstance) {
        return;
    }
    Registry& registry = *s_pInstance;
    registry.erase(std::remove(registry.begin(), registry.end(), control), registry.end());
    control->OnUnregister();
}

// Gives focus to one control and numbers the others from 1 in registry order, which sorts them
// behind a control whose z is 0, as in a new one. A null pointer takes focus from all of them.
void Manager::SetFocus(BaseControl* control)
{
    if (!s_pInstance) {
        return;
    }
    int32_t n = 1;
    for (BaseControl* other : *s_pInstance) {
        if (other == control) {
            other->SetFocus(true);
        } else {
            other->SetFocus(false);
            other->SetZ(n++);
        }
    }
}

bool Manager::IsFocus()
{
    if (!s_pInstance) {
        return false;
    }
    for (BaseControl* control : *s_pInstance) {
        if (control->IsFocus()) {
            return true;
        }
    }
    return false;
}

// Searches registered controls only; a control with a parent is not found by its id.
bool Manager::Exists(int32_t id)
{
    if (!s_pInstance) {
        return false;
    }
    for (BaseControl* control : *s_pInstance) {
        if (control->GetId() == id) {
            return true;
        }
    }
    return false;
}

bool Manager::IsFocusById(int32_t id)
{
    if (!s_pInstance) {
        return false;
    }
    for (BaseControl* control : *s_pInstance) {
        if (control->GetId() == id) {
            return control->IsFocus();
        }
    }
    return false;
}

HWND Manager::GetWindowHandle()
{
    return s_mainWindow;
}

bool Manager::IsInitialized()
{
    return s_pInstance != nullptr;
}

int Manager::GetCount()
{
    return s_pInstance ? static_cast<int>(s_pInstance->size()) : 0;
}

// The index is a position in the registry, which the sort in Update and a close can change. Keep
// the id, not the index, to recognise a control later.
BaseControl* Manager::GetControl(int index)
{
    if (!s_pInstance || index < 0 || index >= static_cast<int>(s_pInstance->size())) {
        return nullptr;
    }
    return (*s_pInstance)[index];
}

float Manager::GetCursorTimer()
{
    return s_cursorTimer;
}

// ---- BaseControl ----

BaseControl::BaseControl(const char* name, const Rect& rect, BaseControl* parent)
    : mName(name ? name : ""), mRect(rect), mId(0), mZ(0), mpParent(parent), mUser(0)
{
    // Decides ownership: the parent deletes its children, and the Manager deletes what is
    // registered with it.
    if (parent) {
        parent->AddChild(this);
    } else {
        Manager::Register(this);
    }
}

BaseControl::~BaseControl()
{
    if (!mpParent) {
        Manager::Unregister(this);
    }
    // A child does not remove itself from the parent's list in its destructor, so the list stays
    // unchanged during this loop.
    for (BaseControl* child : mChildren) {
        delete child;
    }
    mChildren.clear();
}

// A plain control always reports focus, so Manager::IsFocus is true as long as one is registered.
bool BaseControl::IsFocus()
{
    return true;
}

void BaseControl::RequestFocus(bool) {}

bool BaseControl::IsCloseRequested()
{
    return false;
}

bool BaseControl::HitTest(float x, float y)
{
    // The borders do not count: with x 10 and width 20, both 10 and 30 miss while 10.5 hits.
    return mRect.x < x && x < mRect.x + mRect.width && mRect.y < y && y < mRect.y + mRect.height;
}

bool BaseControl::IsCapturing()
{
    return false;
}

void BaseControl::SetFocus(bool) {}
void BaseControl::OnShow(bool) {}

bool BaseControl::OnMouseHit(const MouseEvent&)
{
    // Does not look at the position: a plain top-level control claims every hit and ends the
    // Manager's hit pass.
    return mpParent ? mpParent->IsFocus() : true;
}

void BaseControl::OnRegister() {}
void BaseControl::OnUnregister() {}
void BaseControl::Update(float) {}
void BaseControl::DrawGDI(HDC) {}

void BaseControl::Draw()
{
    GLPRIM_2DRect(128, mRect.x, mRect.y, mRect.width, mRect.height, IsFocus() ? 0x800000FF : 0x8000003C);
}

void BaseControl::OnMouse(const MouseEvent&) {}
void BaseControl::OnKey(const Pad::DeviceRecord*) {}
void BaseControl::OnFocusChanged(bool) {}
void BaseControl::OnShowChanged(bool) {}

Rect BaseControl::GetRect(Rect* out)
{
    if (out) {
        *out = mRect;
    }
    return mRect;
}

// The new control has no parent and registers itself, so an initialised Manager owns it and the
// caller must not delete it.
BaseControl* BaseControl::Create(const char* name, const Rect& rect)
{
    BaseControl* pCtrl = new (Memory::AREA_TYPE_SYS) BaseControl(name, rect, nullptr);
    QZL_ASSERT(((pCtrl) != NULL));
    return pCtrl;
}

void BaseControl::AddChild(BaseControl* child)
{
    mChildren.push_back(child);
}

void BaseControl::UpdateTree(float seconds)
{
    Update(seconds);
    for (BaseControl* child : mChildren) {
        child->UpdateTree(seconds);
    }
}

// The parent draws before its children, which therefore appear on top of it.
void BaseControl::DrawTree()
{
    Draw();
    for (BaseControl* child : mChildren) {
        child->DrawTree();
    }
}

void BaseControl::DrawGDITree(HDC dc)
{
    DrawGDI(dc);
    for (BaseControl* child : mChildren) {
        child->DrawGDITree(dc);
    }
}

void BaseControl::MouseTree(const MouseEvent& event)
{
    OnMouse(event);
    for (BaseControl* child : mChildren) {
        child->MouseTree(event);
    }
}

void BaseControl::KeyTree(const Pad::DeviceRecord* pad)
{
    OnKey(pad);
    for (BaseControl* child : mChildren) {
        child->KeyTree(pad);
    }
}

// Pushes a print position that EndPrint pops, so the two calls have to be paired.
void BaseControl::BeginPrint(int32_t dx, int32_t dy)
{
    Rect client = GetRect(nullptr);
    DebugFont::PushLocate(static_cast<int>(mRect.x) + dx, static_cast<int>(client.y + mRect.y) + dy);
}

void BaseControl::Print(int32_t r, int32_t g, int32_t b, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Only the cells that fit in the control.
    const int cells = static_cast<int>((mRect.width - 5.0f) / 7.0f);
    if (cells >= 0 && cells < static_cast<int>(sizeof(text))) {
        text[cells] = '\0';
    }
    const uint32_t alpha = IsFocus() ? 0xFFu : 0x80u;
    // The components are shifted without a mask, so each must be 0 to 255 or it spills into its
    // neighbour. The finished text goes through \"%s\" so that a percent sign in it is not read as
    // a format again.
    DebugFont::PrintColor(alpha << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
                              static_cast<uint32_t>(b),
                          "%s\n", text);
}

void BaseControl::EndPrint()
{
    DebugFont::PopLocate();
}

void BaseControl::DrawRect(const Rect& rect, const RGBA& colour, int priority)
{
    // Packs alpha, red, green and blue from the top byte down: 128, 255, 0, 0 gives 0x80FF0000.
    const uint32_t argb = ((static_cast<uint32_t>(colour.a) << 8 | static_cast<uint32_t>(colour.r)) << 8 |
                           static_cast<uint32_t>(colour.g))
                              << 8 |
                          static_cast<uint32_t>(colour.b);
    GLPRIM_2DRect(priority, rect.x, rect.y, rect.width, rect.height, argb);
}

}  // namespace DebugGUI
}  // namespace QZL
