// The effect editor: a chain of up to 32 emitters, each with its effect kind and its own
// parameter block, edited in modeless dialogs (the emitter dialog, the common page and the
// kind's page), played in the scene on request, saved as an effect file (".eft") and
// loaded back from a file dropped on the emitter dialog.
#pragma once

#include <cstdint>

#include "Effect/QZLEffectEmitter.h"
#include "GameObject/QZLProcess.h"
#include "win/WinDialog.h"

enum {
    EFFECTEDITOR_EMITTER_MAX = 32,
    EFFECTEDITOR_KIND_NUM = 9,  // 0 = the start menu ("----"), then the eight kinds
    EFFECTEDITOR_TAB_MAX = 9,   // tab pages of one kind page
};

// Resource ids of the emitter dialog and its controls.
enum {
    IDD_EFFECTEDITOR_EMITTER = 104,
    IDC_EMIT_TREE = 1039,
    IDC_EMIT_POS_X = 1040,
    IDC_EMIT_POS_Y = 1041,
    IDC_EMIT_POS_Z = 1042,
    IDC_EMIT_ROT_X = 1043,
    IDC_EMIT_ROT_Y = 1044,
    IDC_EMIT_ROT_Z = 1045,
    IDC_EMIT_RANDROT = 1046,
    IDC_EMIT_MOVE = 1047,
    IDC_EMIT_SAVE = 1048,
    IDC_EMIT_IGNOREDIR = 1049,
    IDC_EMIT_DELETE = 1050,
    IDC_EMIT_ADD = 1051,
    IDC_EMIT_SOLO = 1052,
    IDC_EMIT_BG_R = 1053,
    IDC_EMIT_BACKGROUND = 1054,
    IDC_EMIT_OVERWRITE = 1055,
    IDC_EMIT_BG_G = 1056,
    IDC_EMIT_BG_B = 1057,
    IDC_EMIT_MARKERS = 1058,
    IDC_EMIT_GRID = 1059,
    IDC_EMIT_INFO = 1060,
    IDC_EMIT_AUTO = 1061,
    IDC_EMIT_GREY = 1068,
};

// One entry of the emitter table (not a file layout: the file holds only the record).
struct EFFECTEDITOR_ENTRY_T {
    uint8_t used;
    _EFTEMIT_T rec;
    HTREEITEM item;
};

class IDirect3DTexture9;

class EffectViewer : public QZL::Process {
public:
    EffectViewer();
    virtual ~EffectViewer();
    static EffectViewer* GetInstance();

    virtual void Init() override { OnInit(); }
    virtual void Release() override { OnTerm(); }
    virtual void Update(float elapsed) override { OnUpdate(elapsed); }
    virtual void Draw() override { OnDraw(); }

    void OnInit();
    void OnTerm();
    void OnUpdate(float elapsed);
    void OnDraw() {}

    // Emitter list operations.
    void AddEmitter(const void* block, int effectId);
    void ClearEmitters();
    enum { REORDER_UP = 0, REORDER_DOWN = 1, REORDER_DELETE = 2 };
    void ReorderEmitter(_EFTEMIT_T* rec, int operation);
    // Selects entry `index`, or the scratch record ("Temporary") with -1.
    void SelectEmitter(int index);
    // Right Control: moves the preview origin by the held directions in screen space; right
    // Alt: turns it about its own axes.
    void MoveOrigin(uint32_t directions, bool translate);
    // Plays the selected emitter (and, unless "Solo", the rest of its chain) at the origin.
    void Emit();
    // Writes the chain up to the first free entry; false (warning, nothing written) when
    // entry 0 is free or the file cannot be opened.
    bool Save(const char* path);
    // Rebuilds the chain from an effect file; false when nothing could be read. A bad
    // count, effect id or short entry stops the reading with a warning, keeping what was read.
    bool Load(const char* path);
    // A file dropped on the emitter dialog: only the first, only an ".eft".
    void Drop(HDROP drop);

    HWND GetEmitterDialog() const { return mEmitterDlg; }
    HWND GetCommonPage() const { return mCommonPage; }
    HWND GetPage() const { return mPage; }
    HWND GetTabPage(int tab) const { return tab >= 0 && tab < EFFECTEDITOR_TAB_MAX ? mTabPages[tab] : nullptr; }
    bool IsBusy() const { return mBusy; }
    // "ランダムパラメータを使用しない": every minimum/maximum pair of the particle pages kept equal.
    bool GetPairing() const { return mPairing; }
    void SetPairing(bool on) { mPairing = on; }
    void SetBusy(bool busy) { mBusy = busy; }
    _EFTEMIT_T* GetSelected() const { return mSelected; }
    bool IsTemporarySelected() const { return mSelected == &mScratch; }
    EFFECTEDITOR_ENTRY_T* GetEntry(int index);
    int IndexOf(const _EFTEMIT_T* rec) const;
    int GetKind() const { return mKind; }
    uint8_t GetBackground() const { return mBackground; }
    uint8_t GetGrid() const { return mGrid; }
    uint8_t GetInfo() const { return mInfo; }
    int GetAutoInterval() const { return mAutoInterval; }
    const char* GetDropPath() const { return mDropPath; }
    const D3DXMATRIX& GetOrigin() const { return mOrigin; }
    HTREEITEM GetTemporaryItem() const { return mTemporary; }
    HTREEITEM GetRootItem() const { return mRoot; }

    // The kind of an effect id (0: none), and the effect id and template block of a kind.
    static int KindOfEffect(int effectId);
    static int EffectOfKind(int kind);
    void* GetTemplate(int kind);

    // Opens a kind's page with "Temporary" selected (0: back to the start menu).
    void ShowKind(int kind);
    // The page of the selected record's kind: built, or destroyed when the kind changed.
    void ShowPage();
    // Creates the common page (when withCommon) and the kind page if they do not exist and
    // fills the emitter dialog's controls from the selected record.
    void ShowCommonPage(int dialogId, DLGPROC procedure, bool withCommon);

    // Emitter dialog messages (its procedure forwards here).
    INT_PTR OnEmitterMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Draw-list entry of the background box.
    static void DrawBackground(void* user);
    // Destroys the kind page (with its tab pages) and the common page.
    void DestroyPages();
    void InsertTreeItem(int index);
    void FillEmitterControls();
    void ReadEmitterControls(int id);

    int mKind;
    int mCursor;
    float mAutoClock;
    uint8_t mBackground;
    uint8_t mGrid;
    uint8_t mInfo;
    int mAutoInterval;
    HWND mEmitterDlg;
    HWND mCommonPage;
    HWND mPage;
    bool mBusy;
    bool mPairing;
    HTREEITEM mTemporary;
    HTREEITEM mRoot;
    EFFECTEDITOR_ENTRY_T* mTable;
    _EFTEMIT_T* mSelected;
    _EFTEMIT_T mScratch;
    char mDropPath[260];
    D3DXMATRIX mOrigin;
    IDirect3DTexture9* mBgTexture;  // the background box's texture (null when missing)
    uint8_t mTemplates[EFFECTEDITOR_KIND_NUM][620];
    HWND mTabPages[EFFECTEDITOR_TAB_MAX];

    static EffectViewer* s_instance;
};

INT_PTR EFFECTEDITOR_EmitterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
