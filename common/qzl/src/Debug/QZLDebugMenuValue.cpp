/*
 * Implements the values a menu item can edit, each working directly on a caller's variable through
 * a pointer, so that variable must outlive the value. The page calls GetText and DrawExtra to show
 * a value, Step to change it and SelectNext to move between components. Kinds with several
 * components keep the selected index in mComponent, which both the brackets in the text and Step
 * use. The item's SetValue functions at the end free the previous value before storing a new one.
 */
#include <cstdarg>

#include "Core/QZLString.h"
#include "Debug/QZLDebugMenu.h"
#include "Graphics/QZLPrimitive.h"

namespace QZL {

namespace {

// The pieces of a component text with the selected one between brackets.
stl::sys::string Bracketed(const stl::sys::string* pieces, int count, int selected)
{
    // Each gap between pieces is one character, which serves as closing bracket, opening bracket
    // or space. With x, y, z and y selected the result is " x[y]z"; with x selected it is "[x]y
    // z".
    stl::sys::string text = selected == 0 ? "[" : " ";
    for (int i = 0; i < count; ++i) {
        text += pieces[i];
        if (i + 1 < count) {
            text += i == selected ? "]" : (i + 1 == selected ? "[" : " ");
        } else if (i == selected) {
            text += "]";
        }
    }
    return text;
}

// `last` is the highest valid index, not the count. With last = 2, going forward from 2 gives 3
// and wraps to 0, and going back from 0 gives -1 and wraps to 2.
int32_t NextComponent(int32_t component, bool back, int32_t last)
{
    int32_t i = back ? component - 1 : component + 1;
    if (i < 0) {
        return last;
    }
    return i > last ? 0 : i;
}

int32_t Channel(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A float channel scaled to int, held inside the int range before the cut.
int32_t Scaled(float v, float scale)
{
    // The limits lie outside 0 to 255 on both sides, so Channel still makes the final cut: 1.5 *
    // 255 = 382.5 becomes 382 here and 255 when packed.
    float s = v * scale;
    return s < -1.0f ? -1 : (s > 1024.0f ? 1024 : static_cast<int32_t>(s));
}

// Each channel is held to a byte before packing, so no channel spills into its neighbour.
uint32_t PackSwatch(int32_t alpha, int32_t r, int32_t g, int32_t b)
{
    // Alpha ends up in the top byte, then red, green and blue: 254, 255, 0, 0 gives 0xFEFF0000. An
    // alpha of -1, which an RGBA alpha of 0 produces, is held to 0 instead of filling the upper
    // bits.
    return (((static_cast<uint32_t>(Channel(alpha)) << 8 | static_cast<uint32_t>(Channel(r))) << 8 |
             static_cast<uint32_t>(Channel(g)))
            << 8) |
           static_cast<uint32_t>(Channel(b));
}

void DrawSwatch(int32_t x, int32_t y, size_t textLength, uint32_t colour)
{
    // The two extra characters match the ": " that the page prints before the text; 8 characters
    // make a swatch of 70 pixels.
    GLPRIM_2DRect(1, static_cast<float>(x), static_cast<float>(y), static_cast<float>((textLength + 2) * 7), 14.0f,
                  colour);
}

}  // namespace

// ---- INT and FLOAT ----

stl::sys::string DebugMenuItemValueINT::GetText()
{
    *mpTarget = Clamped(*mpTarget);
    // The clamped number has been written back by now, so merely showing the item changes a
    // variable that was outside its bounds.
    return FormatString("%d", *mpTarget);
}

void DebugMenuItemValueINT::Step(bool minus)
{
    *mpTarget = Stepped(*mpTarget, minus);
}

stl::sys::string DebugMenuItemValueFLOAT::GetText()
{
    *mpTarget = Clamped(*mpTarget);
    return FormatString("%.2f", *mpTarget);
}

void DebugMenuItemValueFLOAT::Step(bool minus)
{
    *mpTarget = Stepped(*mpTarget, minus);
}

// ---- Vector ----

stl::sys::string DebugMenuItemValueVEC::GetText()
{
    // Unlike the single-number kinds, the components are shown as they are, with no clamping or
    // write-back.
    const stl::sys::string pieces[3] = {FormatString("x:%.2f", mpTarget->x), FormatString("y:%.2f", mpTarget->y),
                                        FormatString("z:%.2f", mpTarget->z)};
    return Bracketed(pieces, 3, mComponent);
}

void DebugMenuItemValueVEC::Step(bool minus)
{
    // The order must match the pieces in GetText, or the bracketed component would not be the one
    // that changes. SelectNext keeps the index within 0 to 2.
    float* components[3] = {&mpTarget->x, &mpTarget->y, &mpTarget->z};
    *components[mComponent] = Stepped(*components[mComponent], minus);
}

bool DebugMenuItemValueVEC::SelectNext(bool back)
{
    mComponent = NextComponent(mComponent, back, 2);
    return true;
}

// ---- RGBA ----

stl::sys::string DebugMenuItemValueRGBA::GetText()
{
    const stl::sys::string pieces[4] = {FormatString("r:%d", mpTarget->r), FormatString("g:%d", mpTarget->g),
                                        FormatString("b:%d", mpTarget->b), FormatString("a:%d", mpTarget->a)};
    return Bracketed(pieces, 4, mComponent);
}

void DebugMenuItemValueRGBA::Step(bool minus)
{
    // Same order as the text: r, g, b, a. A component added here also needs a piece in GetText and
    // a higher last index in SelectNext.
    int32_t* components[4] = {&mpTarget->r, &mpTarget->g, &mpTarget->b, &mpTarget->a};
    *components[mComponent] = Stepped(*components[mComponent], minus);
}

bool DebugMenuItemValueRGBA::SelectNext(bool back)
{
    mComponent = NextComponent(mComponent, back, 3);
    return true;
}

void DebugMenuItemValueRGBA::DrawExtra(int32_t x, int32_t y)
{
    // Alpha is packed as a - 1: 255 gives 0xFE.
    DrawSwatch(x, y, GetText().size(), PackSwatch(mpTarget->a - 1, mpTarget->r, mpTarget->g, mpTarget->b));
}

// ---- D3DCOLORVALUE ----

stl::sys::string DebugMenuItemValueD3DCOLORVALUE::GetText()
{
    const stl::sys::string pieces[4] = {FormatString("r:%.2f", mpTarget->r), FormatString("g:%.2f", mpTarget->g),
                                        FormatString("b:%.2f", mpTarget->b), FormatString("a:%.2f", mpTarget->a)};
    return Bracketed(pieces, 4, mComponent);
}

void DebugMenuItemValueD3DCOLORVALUE::Step(bool minus)
{
    float* components[4] = {&mpTarget->r, &mpTarget->g, &mpTarget->b, &mpTarget->a};
    *components[mComponent] = Stepped(*components[mComponent], minus);
}

bool DebugMenuItemValueD3DCOLORVALUE::SelectNext(bool back)
{
    mComponent = NextComponent(mComponent, back, 3);
    return true;
}

void DebugMenuItemValueD3DCOLORVALUE::DrawExtra(int32_t x, int32_t y)
{
    // Alpha scales by 254, so 1.0 gives 0xFE as the int swatch does.
    uint32_t colour = PackSwatch(Scaled(mpTarget->a, 254.0f), Scaled(mpTarget->r, 255.0f), Scaled(mpTarget->g, 255.0f),
                                 Scaled(mpTarget->b, 255.0f));
    // The text is built again just for its length, so the swatch follows the width of the current
    // numbers.
    DrawSwatch(x, y, GetText().size(), colour);
}

// ---- String ----

DebugMenuItemValueString::~DebugMenuItemValueString() {}

// The target holds an index into the choices, so the bounds run from 0 to the count minus one.
// With no choices mMax is -1, and the target is left untouched rather than clamped to an empty
// range. Clearing mBoundsOpen means that choices added later no longer move the bounds.
void DebugMenuItemValueString::Init()
{
    mMin = 0;
    mMax = static_cast<int32_t>(mChoices.size()) - 1;
    mStep = 1;
    mBoundsOpen = false;
    if (mpTarget && !mChoices.empty()) {
        *mpTarget = Clamped(*mpTarget);
    }
}

stl::sys::string DebugMenuItemValueString::GetText()
{
    int32_t index = Clamped(*mpTarget);
    // The index is written back only when there are choices, so a target bound before its list is
    // filled keeps its number and shows "error" until then.
    if (!mChoices.empty()) {
        *mpTarget = index;
    }
    if (index < 0 || static_cast<size_t>(index) >= mChoices.size()) {
        return "error";
    }
    return mChoices[static_cast<size_t>(index)];
}

void DebugMenuItemValueString::Step(bool minus)
{
    // With an empty list the bounds describe no valid index, so stepping must not touch the
    // target.
    if (mChoices.empty()) {
        return;
    }
    *mpTarget = Stepped(*mpTarget, minus);
}

void DebugMenuItemValueString::AddChoice(const char* text, int)
{
    if (!text) {
        return;
    }
    mChoices.push_back(text);
    // Added after an empty attach: the bounds follow the choices as Init sets them.
    if (mBoundsOpen) {
        // Recomputed for each added choice: after the third one mMax is 2.
        mMin = 0;
        mMax = static_cast<int32_t>(mChoices.size()) - 1;
        mStep = 1;
    }
}

// ---- Attach operations of the item ----

namespace {

// The bounds have their own type S because a target may be a structure while its limits are
// scalars, as with a D3DXVECTOR3 and float bounds. The caller must store the returned pointer in
// mpValue, which makes the item its owner.
template <typename V, typename T, typename S>
V* Attach(DebugMenuItem* item, T* target, S min, S max, S step, bool wrap)
{
    item->ReleaseValue();
    V* value = new (Memory::AREA_TYPE_SYS) V();
    value->Setup(target, min, max, step, wrap);
    return value;
}

}  // namespace

void DebugMenuItem::SetValueINT(int32_t* target, int32_t min, int32_t max, int32_t step, bool wrap)
{
    mpValue = Attach<DebugMenuItemValueINT>(this, target, min, max, step, wrap);
}

void DebugMenuItem::SetValueFLOAT(float* target, float min, float max, float step, bool wrap)
{
    mpValue = Attach<DebugMenuItemValueFLOAT>(this, target, min, max, step, wrap);
}

void DebugMenuItem::SetValueVEC(D3DXVECTOR3* target, float min, float max, float step, bool wrap)
{
    mpValue = Attach<DebugMenuItemValueVEC>(this, target, min, max, step, wrap);
}

void DebugMenuItem::SetValueRGBA(RGBA* target, int32_t min, int32_t max, int32_t step, bool wrap)
{
    mpValue = Attach<DebugMenuItemValueRGBA>(this, target, min, max, step, wrap);
}

void DebugMenuItem::SetValueD3DCOLORVALUE(D3DCOLORVALUE* target, float min, float max, float step, bool wrap)
{
    mpValue = Attach<DebugMenuItemValueD3DCOLORVALUE>(this, target, min, max, step, wrap);
}

// The choices end at a null pointer or an empty string. Every call must pass one of these, because
// va_arg has no other way to know where the list stops.
void DebugMenuItem::SetValueString(int32_t* target, ...)
{
    ReleaseValue();
    DebugMenuItemValueString* value = new (Memory::AREA_TYPE_SYS) DebugMenuItemValueString();
    va_list args;
    va_start(args, target);
    for (const char* text = va_arg(args, const char*); text && text[0] != '\0'; text = va_arg(args, const char*)) {
        value->AddChoice(text, 0);
    }
    va_end(args);
    mpValue = value;
    // Setup comes after the choices are in, since the bounds depend on their number.
    value->Setup(target, 0, 0, 1, false);
}

void DebugMenuItem::SetValueOnOff(int32_t* target)
{
    // Off is index 0 and On is index 1. The cast makes the terminator a real pointer, as a
    // variadic call requires for reading it as const char*.
    SetValueString(target, "Off", "On", static_cast<const char*>(nullptr));
}

// Attaches a list with no choices yet; they are added one by one through AddChoice.
void DebugMenuItem::SetValueStringEmpty(int32_t* target)
{
    ReleaseValue();
    DebugMenuItemValueString* value = new (Memory::AREA_TYPE_SYS) DebugMenuItemValueString();
    value->Bind(target);
    mpValue = value;
}

void DebugMenuItem::AddChoice(const char* text, int unused)
{
    // The cast gives null when the item has no value or one of another kind, and the text is then
    // ignored.
    if (DebugMenuItemValueString* value = dynamic_cast<DebugMenuItemValueString*>(mpValue)) {
        value->AddChoice(text, unused);
    }
}

}  // namespace QZL
