/*
 * Runs an interactive effect editor as a process. OnInit builds the emitter table, the kinds'
 * template blocks and the emitter dialog; OnUpdate turns keys, pad and an automatic timer into
 * emissions, and draws the helpers. mSelected is the hub: it points at a table record or at
 * mScratch, the dialog's controls read and write it, and Emit launches it. Dialog messages reach
 * the viewer through s_instance, and mBusy mutes them while the code itself changes controls or
 * the tree. Effect files are a short header followed by records, each with its parameter block.
 */
#include "Viewer/Effect/EffectViewer.h"

#include "Viewer/Effect/EffectEditorPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Application.h"
#include "CommonData/CommonData.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Debug/DevTool.h"
#include "Graphics/QZLPrimitive.h"
#include "Effect/Particle/EParticle.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "GameObject/QZLTask.h"
#include "IO/QZLFile.h"
#include "IO/QZLPad.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLMathFunction.h"
#include "win/WinDialogPainter.h"

EffectViewer* EffectViewer::s_instance = nullptr;

namespace {

using QZL::Memory::Allocater;
using QZL::Memory::AREA_TYPE_APP;
const int kPainterWidth = 720, kPainterHeight = 720;  // the dialog painter's window

// Target of the Save button, and of Overwrite as long as no file has been dropped on the dialog.
const char* const kDefaultSave = "data/effect/_.eft";

// Effect id of each kind (kind 0, the start menu, has none).
const int kKindEffect[EFFECTEDITOR_KIND_NUM] = {-1, EFT_ID_PARTICLE, EFT_ID_SHINE, EFT_ID_CIRCLE, EFT_ID_SPIRALG,
                                                EFT_ID_ELECT, EFT_ID_RIPPLE, EFT_ID_BLUR, EFT_ID_MIRAGE};

// Keyboard bits of the pad's keyboard block.
const uint32_t kKeySpace = 0x1;
// Right Alt with the directions turns the origin and right Control moves it. Either one held also
// freezes the start menu's cursor, because both use the same direction bits.
const uint32_t kKeyRightAlt = 0x20;
const uint32_t kKeyRightControl = 0x40;
const uint32_t kKeyDelete = 0x1000;
const uint32_t kKeyPageUp = 0x8000;
const uint32_t kKeyPageDown = 0x10000;
const float kPi = 3.14159265f;

// The buffer keeps at most 15 characters. Text that does not begin with a number reads as 0, so a
// field that is empty in the middle of typing gives 0.
float ReadFloat(HWND dialog, int id)
{
    char text[16];
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return static_cast<float>(atof(text));
}

// Same limits as ReadFloat; a fraction is cut off at the point, so "12.7" gives 12.
int ReadInt(HWND dialog, int id)
{
    char text[16];
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return atoi(text);
}

// Broadcasts message 0x100 to the tasks. Drop and the reorder spinner follow it with
// TSK_ExecAll(true), so the tasks run once before the table's blocks are freed.
void EndAllEffects()
{
    TSK_Broadcast(0x100, 0, nullptr);
}

}  // namespace

EffectViewer::EffectViewer()
    : QZL::Process("EffectViewer"), mKind(0), mCursor(0), mAutoClock(0.0f), mBackground(0), mGrid(1), mInfo(1), mAutoInterval(0),
      mEmitterDlg(nullptr), mCommonPage(nullptr), mPage(nullptr), mBusy(false), mPairing(true), mTemporary(nullptr), mRoot(nullptr),
      mTable(nullptr), mSelected(nullptr), mBgTexture(nullptr)
{
    // One viewer at a time: the dialog procedure finds its object through s_instance, so a second
    // one would take over the first one's messages.
    QZL_ASSERT(!s_instance);
    s_instance = this;
    memset(&mScratch, 0, sizeof(mScratch));
    mDropPath[0] = '\0';
    D3DXMatrixIdentity(&mOrigin);
    memset(mTemplates, 0, sizeof(mTemplates));
    memset(mTabPages, 0, sizeof(mTabPages));
}

EffectViewer::~EffectViewer()
{
    QZL_ASSERT(s_instance == this);
    s_instance = nullptr;
}

EffectViewer* EffectViewer::GetInstance()
{
    return s_instance;
}

// Inverse of EffectOfKind. The search starts at 1 because kind 0 has no effect; an id outside the
// table gives 0, the start menu.
int EffectViewer::KindOfEffect(int effectId)
{
    for (int kind = 1; kind < EFFECTEDITOR_KIND_NUM; ++kind) {
        if (kKindEffect[kind] == effectId) {
            return kind;
        }
    }
    return 0;
}

// Gives -1 for kind 0 and for a kind out of range; SelectEmitter relies on that to leave its
// scratch record empty.
int EffectViewer::EffectOfKind(int kind)
{
    return kind > 0 && kind < EFFECTEDITOR_KIND_NUM ? kKindEffect[kind] : -1;
}

void* EffectViewer::GetTemplate(int kind)
{
    return kind > 0 && kind < EFFECTEDITOR_KIND_NUM ? mTemplates[kind] : nullptr;
}

EFFECTEDITOR_ENTRY_T* EffectViewer::GetEntry(int index)
{
    return mTable && index >= 0 && index < EFFECTEDITOR_EMITTER_MAX ? &mTable[index] : nullptr;
}

// Finds the slot by address, so mScratch gives -1. An unused slot still gives its index, which is
// why ReorderEmitter also tests the used flag.
int EffectViewer::IndexOf(const _EFTEMIT_T* rec) const
{
    for (int i = 0; mTable && i < EFFECTEDITOR_EMITTER_MAX; ++i) {
        if (&mTable[i].rec == rec) {
            return i;
        }
    }
    return -1;
}

void EffectViewer::OnInit()
{
    QZL::Logger::Print("void __thiscall EffectViewer::OnInit(void)\n");
    mBgTexture = DEVTOOL_LoadBackground();
    mTable = static_cast<EFFECTEDITOR_ENTRY_T*>(
        Allocater::Malloc(sizeof(EFFECTEDITOR_ENTRY_T) * EFFECTEDITOR_EMITTER_MAX, AREA_TYPE_APP));
    // All zero means every slot is unused and holds no block or tree item, the state ClearEmitters
    // also restores.
    memset(mTable, 0, sizeof(EFFECTEDITOR_ENTRY_T) * EFFECTEDITOR_EMITTER_MAX);
    EFFECTEDITOR_RegisterTemplates();
    for (int kind = 1; kind < EFFECTEDITOR_KIND_NUM; ++kind) {
        // The templates need their defaults before a kind is selected, since SelectEmitter hands
        // the template itself to the scratch record.
        EFFECTEDITOR_Defaults(kind, GetTemplate(kind));
    }
    mEmitterDlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_EFFECTEDITOR_EMITTER), nullptr,
                                     EFFECTEDITOR_EmitterDlgProc, 0);
    // Dialog 104 sits one screen width to the right; the painter's window beside the game window
    // shows it at its right half and the pages to its left.
    RECT screen = {};
    if (QZL::Application* application = QZL::Application::GetInstance()) {
        application->GetMainWindowRect(&screen);
    }
    RECT at = {};
    GetWindowRect(mEmitterDlg, &at);
    SetWindowPos(mEmitterDlg, nullptr, at.left + (screen.right - screen.left), at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(mEmitterDlg, &at);
    Win_PainterOpen(screen.right, screen.top, at.left - kPainterWidth / 2, at.top, kPainterWidth, kPainterHeight);
    TVINSERTSTRUCTA insert = {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<char*>("Temporary");
    mTemporary = reinterpret_cast<HTREEITEM>(
        SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_TREE, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    insert.item.pszText = const_cast<char*>("Root");
    mRoot = reinterpret_cast<HTREEITEM>(
        SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_TREE, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    // Setting the controls raises the same notifications as user input. With mBusy up,
    // OnEmitterMessage drops them, so half-filled colour fields are not read back.
    mBusy = true;
    CheckDlgButton(mEmitterDlg, IDC_EMIT_BACKGROUND, mBackground ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(mEmitterDlg, IDC_EMIT_GRID, mGrid ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(mEmitterDlg, IDC_EMIT_INFO, mInfo ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(mEmitterDlg, IDC_EMIT_MARKERS, EPAR_GetEmitterDraw() ? BST_CHECKED : BST_UNCHECKED);
    char text[16];
    snprintf(text, sizeof(text), "%d", mAutoInterval);
    SetDlgItemTextA(mEmitterDlg, IDC_EMIT_AUTO, text);
    // 64 is 0x40, so the three fields and the grey slider agree with the clear colour 0xFF404040
    // set below.
    SetDlgItemTextA(mEmitterDlg, IDC_EMIT_BG_R, "64");
    SetDlgItemTextA(mEmitterDlg, IDC_EMIT_BG_G, "64");
    SetDlgItemTextA(mEmitterDlg, IDC_EMIT_BG_B, "64");
    SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_GREY, TBM_SETRANGE, 1, MAKELPARAM(0, 255));
    SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_GREY, TBM_SETPOS, 1, 64);
    mBusy = false;
    DEVTOOL_SetupScreen();  // clear colour 0xFF404040, camera 0 free
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        GLCAM_Init(renderer->getCamera(0));
        GLCAM_SetMode(renderer->getCamera(0), GLCAM_MODE_FREE, 1);
    }
}

void EffectViewer::OnTerm()
{
    if (mBgTexture) {
        mBgTexture->Release();
        mBgTexture = nullptr;
    }
    Win_PainterClose();
    DestroyPages();
    DestroyWindow(mEmitterDlg);
    mEmitterDlg = nullptr;
    // Must come before the table is freed: the entries own their parameter blocks, and the
    // pointers to them are in the table.
    ClearEmitters();
    Allocater::Free(mTable, AREA_TYPE_APP);
    mTable = nullptr;
    // The selection may still be mScratch, which ClearEmitters leaves alone, so it is cleared here
    // as well.
    mSelected = nullptr;
    EPAR_SetEmitterDraw(false);
    COMMONDATA_LoadEffectFiles();
    QZL::Logger::Print("void __thiscall EffectViewer::OnTerm(void)\n");
}

void EffectViewer::OnUpdate(float)
{
    QZL::Pad* pad = QZL::Pad::GetInstance();
    const QZL::Pad::ButtonState* keys = pad ? &pad->GetKeyboard() : nullptr;
    QZL::Pad::DeviceRecord* merged = pad ? pad->GetPad(-1) : nullptr;
    if (mInfo) {
        char title[96];
        snprintf(title, sizeof(title), "【エフェクトエディタ】    Emit:%2d, Par:%3d, Prim:%3d", EPAR_GetEmitterCount(),
                 EPAR_GetParticleCount(), EPAR_GetPrimCount());
        DEVTOOL_DrawTitle(title);
    }
    const uint32_t held = keys ? keys->hold : 0;
    const bool moving = (held & (kKeyRightAlt | kKeyRightControl)) != 0;
    // The cursor moves on the start page alone and wraps at both ends: up from entry 0 goes to the
    // last kind, down from the last kind goes to 0.
    if (merged && mKind == 0 && !moving) {
        if (merged->buttons.repeat & 0x1000) {
            mCursor = mCursor == 0 ? EFFECTEDITOR_KIND_NUM - 1 : mCursor - 1;
        }
        if (merged->buttons.repeat & 0x2000) {
            mCursor = mCursor == EFFECTEDITOR_KIND_NUM - 1 ? 0 : mCursor + 1;
        }
    }
    if (merged && (merged->buttons.trigger & 0x2000000)) {
        ShowKind(0);
    }
    if (keys && (keys->repeat & kKeySpace)) {
        Emit();
    }
    QZL::GameTime* gameTime = QZL::GameTime::GetInstance();
    if (keys && gameTime && (keys->repeat & (kKeyPageUp | kKeyPageDown))) {
        // Each repeat changes the speed by 0.1 and the result is held within 0.1 to 2.0: 0.15 with
        // Page Down would be 0.05 and becomes 0.1. Page Down wins if both keys repeat together.
        float speed = gameTime->GetSpeed() + ((keys->repeat & kKeyPageDown) ? -0.1f : 0.1f);
        gameTime->SetSpeed(0, speed < 0.1f ? 0.1f : (speed > 2.0f ? 2.0f : speed));
    }
    if (keys && (keys->trigger & kKeyDelete)) {
        EndAllEffects();
    }
    if (merged && moving) {
        MoveOrigin(merged->buttons.hold, (held & kKeyRightControl) != 0);
    }
    if (mKind == 0) {
        QZL::DebugFont::PrintColor(0xFFFFFFFF, "【初期ページ】\n\n");
        for (int i = 0; i < EFFECTEDITOR_KIND_NUM; ++i) {
            QZL::DebugFont::PrintColor(0xFFFFFFFF, "%s%s\n", i == mCursor ? "→ " : "　 ", EFFECTEDITOR_KindName(i));
        }
        if (merged && (merged->buttons.trigger & 0x1000000) && mCursor != 0) {
            // The choice is saved before the cursor goes back to 0, so the start page next opens
            // on its first entry. Entry 0 itself cannot be confirmed.
            int kind = mCursor;
            mCursor = 0;
            ShowKind(kind);
        }
    } else if (mInfo) {
        EFFECTEDITOR_PrintHeader(mKind);
    }
    QZL::System* system = QZL::System::getInstance();
    if (mInfo && system) {
        const int right = system->getWidth();
        GLPRIM_2DRect(static_cast<float>(right - 264), 8.0f, 240.0f, 22.0f, 0x800000A0);
        QZL::DebugFont::PushLocate(right - 256, 12);
        QZL::DebugFont::PrintColor(0xFFA0FFA0, "GameTime: %4.2f\n", gameTime ? gameTime->GetScaledFrames() : 0.0f);
        QZL::DebugFont::PopLocate();
    }
    if (mBackground) {
        if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
            renderer->addDrawList(0, 158, 15, 1, DrawBackground, this);
        }
    }
    if (mGrid) {
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        GLPRIM_Axis(0, 1, &world, 5.0f);
        GLPRIM_Grid(0, 1.0f, 10, 0x80FFFFFF);
        GLPRIM_AxisTri(0, 1, &mOrigin, 1.0f);
    }
    // Intervals below 10 switch automatic emission off, which also keeps 0 out of the divisions
    // below.
    if (mAutoInterval >= 10) {
        float before = mAutoClock;
        mAutoClock += gameTime ? gameTime->GetScaledFrames() : 1.0f;
        // Emits when the clock passes a multiple of the interval. With interval 30, going from
        // 29.5 to 30.5 changes the quotient from 0 to 1 and emits; a step over several multiples
        // still emits once.
        if (static_cast<int>(mAutoClock) / mAutoInterval != static_cast<int>(before) / mAutoInterval) {
            Emit();
        }
    }
    Win_PainterFrame();
    // Running effects are told to end before the process ends itself.
    if (IsEndRequested()) {
        EndAllEffects();
        End();
    }
}

void EffectViewer::DrawBackground(void* user)
{
    DEVTOOL_DrawBackgroundBox(static_cast<EffectViewer*>(user)->mBgTexture);
}

void EffectViewer::MoveOrigin(uint32_t directions, bool translate)
{
    const float frames = QZL::GameTime::GetInstance() ? QZL::GameTime::GetInstance()->GetScaledFrames() : 1.0f;
    // Opposite directions held together cancel out to 0, on this axis and on the next.
    const float x = (directions & 0x8000 ? 1.0f : 0.0f) - (directions & 0x4000 ? 1.0f : 0.0f);
    const float y = (directions & 0x1000 ? 1.0f : 0.0f) - (directions & 0x2000 ? 1.0f : 0.0f);
    if (translate) {
        // Screen directions turned into the world by camera 0's inverse view.
        D3DXVECTOR3 step(x * 0.05f * frames, y * 0.05f * frames, 0.0f);
        QZL::Renderer* renderer = QZL::Renderer::getInstance();
        if (renderer && renderer->getCamera(0)) {
            // Transformed as a normal, so the camera's rotation applies but its position does not.
            // The step is 0.05 units a frame, so 2 scaled frames to the right move the origin 0.1
            // along the camera's right axis.
            D3DXVec3TransformNormal(&step, &step, GLCAM_GetViewInverse(renderer->getCamera(0)));
        }
        mOrigin._41 += step.x;
        mOrigin._42 += step.y;
        mOrigin._43 += step.z;
        return;
    }
    // About the origin's own Z (up/down) and Y (left/right) axes, 5 degrees a frame.
    const float turnZ = y * 5.0f * kPi / 180.0f;
    const float turnY = x * 5.0f * kPi / 180.0f;
    D3DXMATRIX turn;
    // Skips the multiplication when no direction is held; one step is about 0.087 radians, far
    // above the threshold. The turn stands on the left of the product, which makes it act about
    // the origin's own axes and leaves the position row unchanged.
    if (turnZ * turnZ > 0.0001f * 0.0001f) {
        D3DXMatrixRotationZ(&turn, turnZ);
        D3DXMatrixMultiply(&mOrigin, &turn, &mOrigin);
    }
    if (turnY * turnY > 0.0001f * 0.0001f) {
        D3DXMatrixRotationY(&turn, turnY);
        D3DXMatrixMultiply(&mOrigin, &turn, &mOrigin);
    }
}

void EffectViewer::Emit()
{
    // An empty scratch record, or a zeroed slot selected after the table was emptied, has no block
    // to emit.
    if (!mSelected || !mSelected->param.Get()) {
        return;
    }
    // The origin's fourth row is its position and its first row its X axis; the emission angles
    // are derived from that axis.
    D3DXVECTOR3 pos(mOrigin._41, mOrigin._42, mOrigin._43);
    D3DXVECTOR3 axis(mOrigin._11, mOrigin._12, mOrigin._13);
    D3DXVECTOR3 angles;
    VEC3_ToAngles(&angles, &axis);
    bool solo = IsDlgButtonChecked(mEmitterDlg, IDC_EMIT_SOLO) == BST_CHECKED;
    QZL::Pad* pad = QZL::Pad::GetInstance();
    if (pad && (pad->GetKeyboard().hold & kKeyRightControl)) {
        // Following programs follow the origin while it moves.
        MTXROOT_T root;
        MTXROOT_SetMatrix(MTXROOT_Clear(&root), &mOrigin);
        EEMIT_Req(mSelected, 0, nullptr, &angles, nullptr, &root, solo, nullptr, nullptr, 0);
        return;
    }
    // Without right Control the request gets the position and matrix as they are now, in place of
    // a root.
    EEMIT_Req(mSelected, 0, &pos, &angles, &mOrigin, nullptr, solo, nullptr, nullptr, 0);
}

void EffectViewer::DestroyPages()
{
    DestroyWindow(mPage);  // its tab pages go with it
    DestroyWindow(mCommonPage);
    mPage = mCommonPage = nullptr;
    memset(mTabPages, 0, sizeof(mTabPages));
}

// The label is made from the index and the record's effect id, so the record must be initialised
// first. The returned handle is kept because selection changes and ClearEmitters identify the
// entry by it.
void EffectViewer::InsertTreeItem(int index)
{
    char text[64];
    snprintf(text, sizeof(text), "%02d_%s", index, EFT_GetName(mTable[index].rec.id));
    TVINSERTSTRUCTA insert = {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = text;
    insert.item.lParam = index;
    mTable[index].item = reinterpret_cast<HTREEITEM>(
        SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_TREE, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Copies the block into the first free slot and selects it. The copy lets the caller pass a
// template, a stack buffer or another entry's block. An unknown size or a full table leaves
// everything as it was.
void EffectViewer::AddEmitter(const void* block, int effectId)
{
    int size = EFT_GetParamSize(effectId);
    if (!mTable || !block || size <= 0) {
        return;
    }
    for (int i = 0; i < EFFECTEDITOR_EMITTER_MAX; ++i) {
        EFFECTEDITOR_ENTRY_T& entry = mTable[i];
        if (entry.used) {
            continue;
        }
        entry.used = 1;
        void* copy = Allocater::Malloc(static_cast<size_t>(size), AREA_TYPE_APP);
        memcpy(copy, block, static_cast<size_t>(size));
        // The record keeps the heap copy as its block, which ClearEmitters later frees through it.
        // It is also given the record of the slot before, so slots are to be filled in ascending
        // order.
        EEMIT_Init(&entry.rec, i > 0 ? &mTable[i - 1].rec : nullptr, static_cast<uint32_t>(effectId), copy);
        InsertTreeItem(i);
        SelectEmitter(i);
        return;
    }
}

// Frees each used entry's block, removes its tree item and zeroes the slot. A selection inside the
// table is dropped; a selected mScratch stays, as its block is a template and not from the heap.
void EffectViewer::ClearEmitters()
{
    for (int i = 0; mTable && i < EFFECTEDITOR_EMITTER_MAX; ++i) {
        EFFECTEDITOR_ENTRY_T& entry = mTable[i];
        if (!entry.used) {
            continue;
        }
        if (mSelected == &entry.rec) {
            mSelected = nullptr;
        }
        Allocater::Free(entry.rec.param.Get(), AREA_TYPE_APP);
        SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_TREE, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(entry.item));
        memset(&entry, 0, sizeof(entry));
    }
}

// Moves or deletes by saving the whole table, editing the saved list, then clearing and refilling
// the table through AddEmitter. Slots, tree labels and the link to the previous record are thus
// all made anew. The tree selection changes many times on the way, so callers hold mBusy and call
// ShowPage afterwards.
void EffectViewer::ReorderEmitter(_EFTEMIT_T* rec, int operation)
{
    int index = IndexOf(rec);
    // The scratch record ("Temporary") is not in the table: nothing to move or delete.
    if (index < 0 || !mTable[index].used) {
        return;
    }
    if ((operation == REORDER_UP && index == 0) || (operation == REORDER_DOWN && index == EFFECTEDITOR_EMITTER_MAX - 1)) {
        return;
    }
    // The block is saved by value because ClearEmitters frees the original; the block pointer
    // inside the saved rec is stale from then on and must not be used. The 620 bytes have to hold
    // the largest parameter block.
    struct Saved {
        uint8_t used;
        _EFTEMIT_T rec;
        uint8_t block[620];
    };
    Saved* saved = static_cast<Saved*>(Allocater::Malloc(sizeof(Saved) * EFFECTEDITOR_EMITTER_MAX, AREA_TYPE_APP));
    for (int i = 0; i < EFFECTEDITOR_EMITTER_MAX; ++i) {
        saved[i].used = mTable[i].used;
        saved[i].rec = mTable[i].rec;
        if (mTable[i].used) {
            memcpy(saved[i].block, mTable[i].rec.param.Get(), static_cast<size_t>(EFT_GetParamSize(mTable[i].rec.id)));
        }
    }
    // Counts in the saved list, while landed below counts in the rebuilt table. They differ when
    // an entry moves past the end: with 3 entries, moving number 2 down puts it in saved slot 3,
    // and the refill lands it in slot 2 again.
    int moved = index;
    if (operation == REORDER_UP || operation == REORDER_DOWN) {
        int other = operation == REORDER_UP ? index - 1 : index + 1;
        Saved swap = saved[index];
        saved[index] = saved[other];
        saved[other] = swap;
        moved = other;
    } else {
        // Deleting shifts the later entries down by one; the last slot is then marked unused, or
        // it would remain as a duplicate.
        for (int i = index; i + 1 < EFFECTEDITOR_EMITTER_MAX; ++i) {
            saved[i] = saved[i + 1];
        }
        saved[EFFECTEDITOR_EMITTER_MAX - 1].used = 0;
        moved = 0;
    }
    ClearEmitters();
    int landed = 0;
    for (int i = 0; i < EFFECTEDITOR_EMITTER_MAX; ++i) {
        if (!saved[i].used) {
            continue;
        }
        // AddEmitter selects the slot it fills, so mSelected tells where the entry went. It takes
        // just the block and the id, hence flags, position and rotation are put back afterwards.
        AddEmitter(saved[i].block, saved[i].rec.id);
        // Entries are re-added in order into the first free slot: an emptied slot closes up.
        int at = IndexOf(mSelected);
        if (at >= 0) {
            mTable[at].rec.flags = saved[i].rec.flags;
            mTable[at].rec.pos = saved[i].rec.pos;
            mTable[at].rec.rot = saved[i].rec.rot;
            if (i == moved) {
                landed = at;
            }
        }
    }
    Allocater::Free(saved, AREA_TYPE_APP);
    SelectEmitter(operation == REORDER_DELETE ? 0 : landed);
}

// A negative index selects the "Temporary" record. Unless mBusy is set, changing the tree
// selection can come back through OnEmitterMessage and rebuild the page.
void EffectViewer::SelectEmitter(int index)
{
    if (index < 0) {
        int effectId = EffectOfKind(mKind);
        memset(&mScratch, 0, sizeof(mScratch));
        // The scratch record uses the kind's template directly, without a copy. On the start page
        // there is no effect, so it stays zeroed and Emit does nothing.
        if (effectId >= 0) {
            EEMIT_Init(&mScratch, nullptr, static_cast<uint32_t>(effectId), GetTemplate(mKind));
        }
        mSelected = &mScratch;
        SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_TREE, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(mTemporary));
        return;
    }
    EFFECTEDITOR_ENTRY_T* entry = GetEntry(index);
    if (!entry) {
        return;
    }
    mSelected = &entry->rec;
    SendDlgItemMessageA(mEmitterDlg, IDC_EMIT_TREE, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(entry->item));
}

// Writes two 32-bit words, 0 and the emitter count, then for each emitter its raw record and its
// parameter block. An empty table is refused before the file is opened, so an existing file is not
// replaced by an empty one.
bool EffectViewer::Save(const char* path)
{
    if (!mTable || !mTable[0].used) {
        return false;
    }
    QZL::Logger::Print("Effect Emitter Save\n");
    // Counts up to the first unused slot, which covers the table because AddEmitter fills from the
    // front and deletion closes gaps.
    uint32_t count = 0;
    while (count < EFFECTEDITOR_EMITTER_MAX && mTable[count].used) {
        ++count;
    }
    QZL::IO::File::Handle file = QZL::IO::File::Open(path);
    if (file == QZL::IO::File::INVALID_HANDLE) {
        QZL::Logger::Print("EffectViewer::Save: WARNING ファイルが開けない %s\n", path);
        return false;
    }
    const uint32_t head[2] = {0, count};
    bool written = QZL::IO::File::Write(file, head, sizeof(head)) != 0;
    QZL::Logger::Print("  \"%s\", Version:%d, EmitNum:%d\n", path, 0, count);
    for (uint32_t i = 0; i < count; ++i) {
        const _EFTEMIT_T& rec = mTable[i].rec;
        int size = EFT_GetParamSize(rec.id);
        // The write stands before "&& written", so it is still carried out after an earlier
        // failure while the failure is remembered.
        written = QZL::IO::File::Write(file, &rec, sizeof(rec)) != 0 && written;
        written = QZL::IO::File::Write(file, rec.param.Get(), static_cast<uint32_t>(size)) != 0 && written;
        QZL::Logger::Print("  %2d: EftId:%d, size:%d\n", i, rec.id, static_cast<int>(sizeof(rec)) + size);
    }
    QZL::IO::File::Close(file);
    if (!written) {
        QZL::Logger::Print("EffectViewer::Save: WARNING 書き込み失敗 %s\n", path);
    }
    return written;
}

// Replaces the table with the file's emitters. An unreadable file leaves the table untouched; a
// damaged one keeps the entries before the first bad one. The result tells whether at least one
// emitter was loaded. The page is not refreshed here: the caller does that.
bool EffectViewer::Load(const char* path)
{
    uint32_t size = 0;
    uint8_t* image = static_cast<uint8_t*>(QZL::IO::File::ReadAll(nullptr, path, 0, &size));
    if (!image) {
        QZL::Logger::Print("EffectViewer::Load: WARNING ファイルが読めない %s\n", path);
        return false;
    }
    mBusy = true;
    ClearEmitters();
    int count = 0;
    if (size >= EFT_FILE_HEADER_SIZE) {
        int32_t stored;
        memcpy(&stored, image + 4, sizeof(stored));
        count = stored;
        if (stored < 0 || stored > EFFECTEDITOR_EMITTER_MAX) {
            QZL::Logger::Print("EffectViewer::Load: WARNING エミッター数が不正 %d (%s)\n", stored, path);
            count = stored < 0 ? 0 : EFFECTEDITOR_EMITTER_MAX;
        }
    } else {
        QZL::Logger::Print("EffectViewer::Load: WARNING ヘッダーが短い %s\n", path);
    }
    uint32_t at = EFT_FILE_HEADER_SIZE;
    for (int i = 0; i < count; ++i) {
        _EFTEMIT_T rec;
        // The offset never passes size: the loop does not run on a short header, and the offset
        // advances after both length checks. The unsigned subtractions therefore cannot wrap.
        if (size - at < sizeof(rec)) {
            QZL::Logger::Print("EffectViewer::Load: WARNING %d 番目のエミッターが切れている (%s)\n", i, path);
            break;
        }
        memcpy(&rec, image + at, sizeof(rec));
        // The id comes from the file, so its range is tested before it is used to look up a size.
        int blockSize = rec.id >= 0 && rec.id < EFT_ID_NUM ? EFT_GetParamSize(rec.id) : 0;
        if (blockSize <= 0) {
            QZL::Logger::Print("EffectViewer::Load: WARNING %d 番目のエフェクトIDが不正 %d (%s)\n", i, rec.id, path);
            break;
        }
        if (size - at - sizeof(rec) < static_cast<uint32_t>(blockSize)) {
            QZL::Logger::Print("EffectViewer::Load: WARNING %d 番目のブロックが切れている (%s)\n", i, path);
            break;
        }
        uint8_t block[620];
        memcpy(block, image + at + sizeof(rec), static_cast<size_t>(blockSize));
        // A file is data: its pointer words are cleared and its counts bounded before any request.
        EEMIT_SanitizeBlock(rec.id, block);
        // The table was just cleared and nothing is skipped, so emitter i lands in slot i and the
        // header fields below go to the right entry.
        AddEmitter(block, rec.id);
        EFFECTEDITOR_ENTRY_T& entry = mTable[i];
        entry.rec.flags = rec.flags;
        entry.rec.pos = rec.pos;
        entry.rec.rot = rec.rot;
        at += sizeof(rec) + static_cast<uint32_t>(blockSize);
    }
    Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
    SelectEmitter(0);
    mBusy = false;
    return mTable[0].used != 0;
}

// Takes the first dropped file, and that only if its name ends in .eft in either case. DragFinish
// releases the handle on every path.
void EffectViewer::Drop(HDROP drop)
{
    char path[260];
    if (DragQueryFileA(drop, 0, path, sizeof(path)) > 0) {
        size_t length = strlen(path);
        if (length >= 4 && strcasecmp(path + length - 4, ".eft") == 0) {
            EndAllEffects();
            TSK_ExecAll(true);
            // Remembered so that the Overwrite button writes back to this file.
            snprintf(mDropPath, sizeof(mDropPath), "%s", path);
            Load(path);
            ShowPage();
        }
    }
    DragFinish(drop);
}

// Reads position and rotation as three consecutive floats, so the X, Y and Z control ids must be
// consecutive too. Rotation is shown without its fraction: 45.9 appears as 45, and the stored
// value is unchanged.
void EffectViewer::FillEmitterControls()
{
    if (!mSelected) {
        return;
    }
    // The former value is restored at the end, so a caller that already holds mBusy is not unmuted
    // early.
    bool busy = mBusy;
    mBusy = true;
    char text[32];
    const float* pos = &mSelected->pos.x;
    const float* rot = &mSelected->rot.x;
    for (int i = 0; i < 3; ++i) {
        snprintf(text, sizeof(text), "%.2f", pos[i]);
        SetDlgItemTextA(mEmitterDlg, IDC_EMIT_POS_X + i, text);
        snprintf(text, sizeof(text), "%d", static_cast<int>(rot[i]));
        SetDlgItemTextA(mEmitterDlg, IDC_EMIT_ROT_X + i, text);
    }
    CheckDlgButton(mEmitterDlg, IDC_EMIT_RANDROT, (mSelected->flags & EEMIT_FLAG_RANDROT) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(mEmitterDlg, IDC_EMIT_IGNOREDIR,
                   (mSelected->flags & EEMIT_FLAG_IGNOREDIR) ? BST_CHECKED : BST_UNCHECKED);
    mBusy = busy;
}

// Stores the one field that changed; the offset from the X control's id picks the component. Other
// ids are ignored.
void EffectViewer::ReadEmitterControls(int id)
{
    if (!mSelected) {
        return;
    }
    float* pos = &mSelected->pos.x;
    float* rot = &mSelected->rot.x;
    if (id >= IDC_EMIT_POS_X && id <= IDC_EMIT_POS_Z) {
        pos[id - IDC_EMIT_POS_X] = ReadFloat(mEmitterDlg, id);
    } else if (id >= IDC_EMIT_ROT_X && id <= IDC_EMIT_ROT_Z) {
        rot[id - IDC_EMIT_ROT_X] = static_cast<float>(ReadInt(mEmitterDlg, id));
    }
}

INT_PTR EffectViewer::OnEmitterMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        return 1;
    }
    // Drops what the code's own changes to controls and tree send back. Without it, SelectEmitter
    // and the colour fields would re-enter this handler.
    if (mBusy) {
        return 0;
    }
    switch (message) {
    case WM_DROPFILES: Drop(reinterpret_cast<HDROP>(wParam)); return 1;
    case WM_NOTIFY: {
        const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->code == TVN_SELCHANGEDA) {
            HTREEITEM item = reinterpret_cast<const NMTREEVIEWA*>(lParam)->itemNew.hItem;
            // The "Root" heading is no emitter, so the selection and the page stay as they are.
            if (item == mRoot || !item) {
                return 1;
            }
            if (item == mTemporary) {
                mBusy = true;
                SelectEmitter(-1);
                mBusy = false;
            } else {
                // The tree already shows this item, so only mSelected has to follow; SelectEmitter
                // would select it a second time.
                for (int i = 0; i < EFFECTEDITOR_EMITTER_MAX; ++i) {
                    if (mTable[i].used && mTable[i].item == item) {
                        mSelected = &mTable[i].rec;
                    }
                }
            }
            ShowPage();
            return 1;
        }
        if (hdr->code == UDN_DELTAPOS) {
            int delta = reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta;
            EndAllEffects();
            TSK_ExecAll(true);
            mBusy = true;
            ReorderEmitter(mSelected, delta > 0 ? REORDER_DOWN : REORDER_UP);
            mBusy = false;
            ShowPage();
            return 1;
        }
        return 0;
    }
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_EMIT_GREY)) {
            int grey = static_cast<int>(SendDlgItemMessageA(dialog, IDC_EMIT_GREY, TBM_GETPOS, 0, 0));
            char text[16];
            snprintf(text, sizeof(text), "%d", grey);
            // Muted so that the three fields do not each set the clear colour from a mix of old
            // and new values; it is set once below.
            mBusy = true;
            SetDlgItemTextA(dialog, IDC_EMIT_BG_R, text);
            SetDlgItemTextA(dialog, IDC_EMIT_BG_G, text);
            SetDlgItemTextA(dialog, IDC_EMIT_BG_B, text);
            mBusy = false;
            // The multiplication repeats the grey value in red, green and blue: 64 gives 0x404040,
            // with alpha 0xFF on top.
            EFFECTEDITOR_SetClearColour(0xFF000000u | static_cast<uint32_t>(grey) * 0x010101u);
        }
        return 1;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        int code = HIWORD(wParam);
        if (code == EN_CHANGE) {
            if (id == IDC_EMIT_AUTO) {
                mAutoInterval = ReadInt(dialog, id);
            } else if (id == IDC_EMIT_BG_R || id == IDC_EMIT_BG_G || id == IDC_EMIT_BG_B) {
                // The mask keeps the low 8 bits of each channel, so it wraps and does not clamp:
                // 300 becomes 44.
                uint32_t r = static_cast<uint32_t>(ReadInt(dialog, IDC_EMIT_BG_R)) & 0xFF;
                uint32_t g = static_cast<uint32_t>(ReadInt(dialog, IDC_EMIT_BG_G)) & 0xFF;
                uint32_t b = static_cast<uint32_t>(ReadInt(dialog, IDC_EMIT_BG_B)) & 0xFF;
                EFFECTEDITOR_SetClearColour(0xFF000000u | (r << 16) | (g << 8) | b);
            } else {
                ReadEmitterControls(id);
            }
            return 1;
        }
        if (code != BN_CLICKED) {
            return 0;
        }
        bool checked = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
        switch (id) {
        case IDC_EMIT_RANDROT:
        case IDC_EMIT_IGNOREDIR:
            if (mSelected) {
                uint32_t bit = id == IDC_EMIT_RANDROT ? EEMIT_FLAG_RANDROT : EEMIT_FLAG_IGNOREDIR;
                mSelected->flags = checked ? (mSelected->flags | bit) : (mSelected->flags & ~bit);
            }
            break;
        case IDC_EMIT_ADD:
            if (mSelected && mSelected->param.Get()) {
                // Duplicates the selection, be it the scratch record or a table entry, into the
                // first free slot. Position, rotation and flags are not carried over.
                AddEmitter(mSelected->param.Get(), mSelected->id);
                ShowPage();
            }
            break;
        case IDC_EMIT_DELETE:
            mBusy = true;
            ReorderEmitter(mSelected, REORDER_DELETE);
            mBusy = false;
            ShowPage();
            break;
        case IDC_EMIT_SAVE: Save(kDefaultSave); break;
        case IDC_EMIT_OVERWRITE: Save(mDropPath[0] ? mDropPath : kDefaultSave); break;
        case IDC_EMIT_BACKGROUND: mBackground = checked; break;
        case IDC_EMIT_GRID: mGrid = checked; break;
        case IDC_EMIT_INFO: mInfo = checked; break;
        case IDC_EMIT_MARKERS: EPAR_SetEmitterDraw(checked); break;
        default: break;
        }
        return 1;
    }
    default: return 0;
    }
}

// Activation is handled ahead of the viewer, so mBusy cannot mute it. Messages that arrive when no
// viewer exists are left unhandled.
INT_PTR EFFECTEDITOR_EmitterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    EffectViewer* viewer = EffectViewer::GetInstance();
    if (message == WM_INITDIALOG) {
        return 1;
    }
    if (message == WM_ACTIVATE) {
        EFFECTEDITOR_KeepActive(wParam, lParam);
        return 0;
    }
    return viewer ? viewer->OnEmitterMessage(dialog, message, wParam, lParam) : 0;
}
