/*
 * Runs a tree of debug pages from the merged pad and draws them as text with tinted bars. Update
 * and Draw are both called on the root: an open page that is not active passes the call to its
 * sub-pages, so it travels down to the active one. Entering an item activates its sub-page and the
 * current page then drops its own flag; cancel hands the flag back to the parent. Pages own their
 * items, and items own their value or sub-page, so deleting the root frees the whole tree.
 */
#include "Debug/QZLDebugMenu.h"

#include <algorithm>

#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLPad.h"
#include "Utility/QZLNumFunction.h"

namespace QZL {

namespace {

// The directions are tested in the repeat word, decide and cancel in the trigger word.
const uint32_t kUp = 0x1000;
const uint32_t kDown = 0x2000;
const uint32_t kLeft = 0x4000;
const uint32_t kRight = 0x8000;
const uint32_t kDecide = 0x1000000;
const uint32_t kCancel = 0x2000000;

// The merged pad's repeat and trigger words; none without a pad.
void PadWords(uint32_t* repeat, uint32_t* trigger)
{
    *repeat = 0;
    *trigger = 0;
    if (Pad* pad = Pad::GetInstance()) {
        if (Pad::DeviceRecord* record = pad->GetPad(-1)) {
            *repeat = record->buttons.repeat;
            *trigger = record->buttons.trigger;
        }
    }
}

}  // namespace

// ---- Cursor ----

void MenuCursor::Update()
{
    uint32_t repeat = 0;
    uint32_t trigger = 0;
    PadWords(&repeat, &trigger);
    // Without items the range would be 0 to -1, so the index is left alone.
    if (mCount <= 0) {
        return;
    }
    if (repeat & kUp) {
        mIndex = NUM_StepWrap(mIndex, -1, 0, mCount - 1);
    }
    if (repeat & kDown) {
        mIndex = NUM_StepWrap(mIndex, 1, 0, mCount - 1);
    }
}

// ---- Item ----

DebugMenuItem::DebugMenuItem(const char* label) : mLabel(label ? label : ""), mpValue(nullptr), mpSubMenu(nullptr) {}

// The sub-page is freed here, and its own destructor goes on down the tree.
DebugMenuItem::~DebugMenuItem()
{
    delete mpValue;
    mpValue = nullptr;
    delete mpSubMenu;
    mpSubMenu = nullptr;
}

void DebugMenuItem::DrawExtra(int32_t x, int32_t y)
{
    if (mpValue) {
        mpValue->DrawExtra(x, y);
    }
}

void DebugMenuItem::Step(bool minus)
{
    if (mpValue) {
        mpValue->Step(minus);
    }
}

// True means a sub-page has taken over, and the calling page must then clear its active flag.
// Selecting another component of a value returns false, so the page stays active.
bool DebugMenuItem::Enter(bool back)
{
    if (mpSubMenu) {
        mpSubMenu->SetActive(true);
        return true;
    }
    if (mpValue) {
        mpValue->SelectNext(back);
    }
    return false;
}

stl::sys::string DebugMenuItem::GetText()
{
    return mpValue ? mpValue->GetText() : stl::sys::string();
}

void DebugMenuItem::ReleaseValue()
{
    delete mpValue;
    mpValue = nullptr;
}

// The item takes ownership of the page. Any value goes first, because Enter looks at the sub-page
// before the value.
void DebugMenuItem::SetSubMenu(DebugMenu* page)
{
    ReleaseValue();
    mpSubMenu = page;
}

// ---- Page ----

DebugMenu::DebugMenu(const char* title)
    : mTitle(title ? title : ""), mActive(true), mOpen(true), mX(200), mY(100),
      mpCursor(new (Memory::AREA_TYPE_SYS) MenuCursor()), mpParent(nullptr)
{
}

// Sub-pages die with the items that lead to them. mSubMenus holds the same pointers, so deleting
// those too would free each page twice.
DebugMenu::~DebugMenu()
{
    for (DebugMenuItem* item : mItems) {
        delete item;
    }
    mItems.clear();
    delete mpCursor;
    mpCursor = nullptr;
}

DebugMenuItem* DebugMenu::AddItem(DebugMenuItem* item)
{
    mItems.push_back(item);
    mpCursor->Reset(static_cast<int32_t>(mItems.size()));
    return item;
}

// The page gets an item labelled with its title, and that item owns it. It takes this page's
// position as it stands at this call, so place the parent before adding.
DebugMenu* DebugMenu::AddSubMenu(DebugMenu* page)
{
    DebugMenuItem* item = new (Memory::AREA_TYPE_SYS) DebugMenuItem(page->GetTitle().c_str());
    AddItem(item);
    item->SetSubMenu(page);
    page->SetParent(this);
    // Pages are constructed active. Left so, this one would also react whenever a sibling was
    // entered, since an inactive parent updates all its sub-pages.
    page->SetActive(false);
    page->SetPosition(mX, mY);
    mSubMenus.push_back(page);
    return page;
}

void DebugMenu::DeactivateAll()
{
    for (DebugMenu* page : mSubMenus) {
        page->SetActive(false);
        page->DeactivateAll();
    }
}

// Closing clears the flags at every depth below and makes this page active, so the next opening
// starts here and not in a sub-page left open.
void DebugMenu::SetOpen(bool open)
{
    mOpen = open;
    if (!open) {
        DeactivateAll();
        mActive = true;
    }
}

void DebugMenu::Update()
{
    if (!mOpen) {
        return;
    }
    if (!mActive) {
        for (DebugMenu* page : mSubMenus) {
            page->Update();
        }
        return;
    }
    // The cursor moves first, so a left or right in the same update applies to the newly selected
    // item.
    mpCursor->Update();
    uint32_t repeat = 0;
    uint32_t trigger = 0;
    PadWords(&repeat, &trigger);
    if (!mItems.empty()) {
        int32_t index = mpCursor->GetIndex();
        if (index >= 0 && static_cast<size_t>(index) < mItems.size()) {
            DebugMenuItem* item = mItems[static_cast<size_t>(index)];
            if (repeat & kLeft) {
                item->Step(true);
            }
            if (repeat & kRight) {
                item->Step(false);
            }
            if ((trigger & kDecide) && item->Enter(false)) {
                mActive = false;
            }
        }
    }
    // A root page has no parent and ignores cancel. When called from the parent's Update, the
    // parent is already in its inactive branch, so it does not react to the same press.
    if ((trigger & kCancel) && mpParent) {
        mActive = false;
        mpParent->SetActive(true);
    }
}

void DebugMenu::Draw()
{
    if (!mOpen) {
        return;
    }
    if (!mActive) {
        for (DebugMenu* page : mSubMenus) {
            page->Draw();
        }
        return;
    }
    DebugFont::PushLocate(mX, mY - 14);

    // Title line: this page, then each ancestor up to the root.
    DebugFont::PrintColor(0xFFFFFFFF, "【 %s", mTitle.c_str());
    // Widths are counted in bytes at 7 pixels each. A 4-byte title under a 6-byte parent gives 4 +
    // 5 + 6 + 3 = 18 cells, and a bar of (18 + 2) * 7 = 140 pixels.
    size_t cells = mTitle.size() + 5;
    for (DebugMenu* page = mpParent; page; page = page->GetParent()) {
        stl::sys::string title = page->GetTitle();
        DebugFont::PrintColor(0xFFFFFFFF, " < %s", title.c_str());
        cells += title.size() + 3;
    }
    DebugFont::PrintColor(0xFFFFFFFF, " 】\n");
    float barWidth = static_cast<float>((cells + 2) * 7);
    GLPRIM_2DRect(128, static_cast<float>(mX + 2), static_cast<float>(mY - 12), barWidth, 14.0f, 0x80000050);
    GLPRIM_2DRect(120, static_cast<float>(mX), static_cast<float>(mY - 14), barWidth, 14.0f, 0x80000000);

    size_t width = 20;
    int32_t cursor = mpCursor->GetIndex();
    for (size_t i = 0; i < mItems.size(); ++i) {
        DebugMenuItem* item = mItems[i];
        uint32_t colour = static_cast<int32_t>(i) == cursor ? 0xFFFFC0C0 : 0xFFFFFFFF;
        stl::sys::string label = item->GetLabel();
        DebugFont::PrintFormat(DebugFont::FLAG_SHADOW, colour, item->HasSubMenu() ? "%10s\t >" : "%10s\t",
                               label.c_str());
        // The position is read after the label is printed, so the extra drawing starts 15 pixels
        // to the right of the label's end.
        int x = 0;
        int y = 0;
        DebugFont::GetLocate(&x, &y);
        item->DrawExtra(x + 15, y);
        stl::sys::string text = item->GetText();
        if (!text.empty()) {
            DebugFont::PrintColor(0xFFC8C8C8, ": %s", text.c_str());
        }
        DebugFont::PrintColor(0xFFC8C8C8, "\n");
        width = std::max(width, label.size() + text.size());
    }
    DebugFont::PopLocate();

    // The panel comes after the rows because its width depends on the longest one. Three short
    // items give 20 * 7 + 75 = 215 by 3 * 14 + 5 = 47 pixels.
    if (!mItems.empty()) {
        float panelWidth = static_cast<float>(width * 7 + 75);
        float panelHeight = static_cast<float>(mItems.size() * 14 + 5);
        GLPRIM_2DRect(128, static_cast<float>(mX + 2), static_cast<float>(mY + 2), panelWidth, panelHeight, 0x80000000);
        GLPRIM_2DRect(120, static_cast<float>(mX - 2), static_cast<float>(mY - 2), panelWidth, panelHeight, 0x800000A0);
    }
}

}  // namespace QZL
