// Dialog stand-ins: modeless dialogs built from dialog templates written as C++ tables, and
// the common controls they hold (edits, buttons, check boxes, radio buttons, labels, combo
// boxes, sliders, up-downs, tree views, tabs), with the messages and notifications of their
// Windows namesakes. Dialogs and controls are windows without drawing (Win_CreateModelWindow);
// a painter reads their state and acts through the user actions at the end of this file, as
// the tests do. Procedures run on the thread that sends the messages (the main thread).
#pragma once

#include <cstdint>

#include "win/WinUser.h"

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
typedef struct Win_TreeItem* HTREEITEM;
typedef struct Win_Drop* HDROP;

inline const char* MAKEINTRESOURCEA(int id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }
inline WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16))); }

enum : UINT {
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_NOTIFY = 0x004E,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_DROPFILES = 0x0233,
    WM_USER = 0x0400,
};

// Control notifications (WM_COMMAND's high word) and messages.
enum : UINT {
    BN_CLICKED = 0,
    STN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    EN_CHANGE = 0x0300,
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BST_UNCHECKED = 0,
    BST_CHECKED = 1,
    EM_LIMITTEXT = 0x00C5,
    EM_SETREADONLY = 0x00CF,
    CB_ADDSTRING = 0x0143,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148,
    CB_RESETCONTENT = 0x014B,
    CB_SETCURSEL = 0x014E,
    CB_ERR = static_cast<UINT>(-1),
    TBM_GETPOS = WM_USER,
    TBM_GETRANGEMIN = WM_USER + 1,
    TBM_GETRANGEMAX = WM_USER + 2,
    TBM_SETPOS = WM_USER + 5,
    TBM_SETRANGE = WM_USER + 6,
    TBM_SETRANGEMIN = WM_USER + 7,
    TBM_SETRANGEMAX = WM_USER + 8,
    TB_THUMBPOSITION = 4,
    UDM_SETRANGE32 = WM_USER + 111,
    TVM_INSERTITEMA = 0x1100,
    TVM_DELETEITEM = 0x1101,
    TVM_GETNEXTITEM = 0x110A,
    TVM_SELECTITEM = 0x110B,
    TVM_GETITEMA = 0x110C,
    TVGN_ROOT = 0x0,
    TVGN_NEXT = 0x1,
    TVGN_CARET = 0x9,
    TCM_GETCURSEL = 0x130B,
    TCM_SETCURSEL = 0x130C,
    TCM_INSERTITEMA = 0x1307,
    TCM_GETITEMCOUNT = 0x1304,
    TCM_ADJUSTRECT = 0x1328,
};

// WM_NOTIFY codes.
enum : int {
    UDN_DELTAPOS = -722,
    TVN_SELCHANGEDA = -402,
    TCN_SELCHANGE = -551,
};

// Control kinds of a template row, and styles.
enum WIN_CONTROL_KIND {
    WINCTL_LABEL,    // static text; with SS_NOTIFY a click sends STN_CLICKED
    WINCTL_BUTTON,   // push button: BN_CLICKED
    WINCTL_CHECK,    // auto check box: toggles, then BN_CLICKED
    WINCTL_RADIO,    // auto radio button: ticks itself, clears the rest of its group, BN_CLICKED
    WINCTL_EDIT,     // edit: EN_CHANGE whenever its text is set
    WINCTL_COMBO,    // drop-down list: CBN_SELCHANGE on a choice
    WINCTL_SLIDER,   // track bar: WM_HSCROLL on a slide
    WINCTL_UPDOWN,   // up-down: WM_NOTIFY UDN_DELTAPOS on a step
    WINCTL_TREE,     // tree view: WM_NOTIFY TVN_SELCHANGEDA on a selection
    WINCTL_TAB,      // tab control: WM_NOTIFY TCN_SELCHANGE on a choice
    WINCTL_GROUP,    // group box (a frame with a title)
};
enum : DWORD {
    ES_READONLY = 0x0800,
    ES_NUMBER = 0x2000,
    SS_NOTIFY = 0x0100,
    WS_GROUP = 0x00020000u,
    WS_CHILD = 0x40000000u,
};

// One control of a template: its id, kind, label, rectangle in dialog pixels and styles.
struct WIN_DLGITEM_T {
    int id;
    int kind;  // WIN_CONTROL_KIND
    const char* label;  // UTF-8 in the sources; CP932 at run time is the caller's (text is passed as given)
    int x, y, w, h;
    DWORD style;
};

// One dialog template: its resource id, title, rectangle and controls.
struct WIN_DLGTEMPLATE_T {
    int id;
    const char* title;
    int x, y, w, h;
    const WIN_DLGITEM_T* items;
    int count;
};

// Makes a template known to CreateDialogParamA under its id (a later one replaces it).
void Win_RegisterDialogTemplate(const WIN_DLGTEMPLATE_T* dialogTemplate);

// Builds the modeless dialog of MAKEINTRESOURCEA(id) over `parent`, shown, sends
// WM_INITDIALOG with `param` and returns it; null for an unknown template or no procedure.
// Destroying the dialog destroys its controls.
HWND CreateDialogParamA(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc, LPARAM param);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
HWND GetParent(HWND window);
// Sets a control's text; an edit then sends EN_CHANGE to its dialog, as Windows does.
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* text, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
HWND SetFocus(HWND window);

// Tree view records.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE)))
enum : UINT { TVIF_TEXT = 0x1, TVIF_PARAM = 0x4 };
struct TVITEMA {
    UINT mask;
    HTREEITEM hItem;
    char* pszText;
    int cchTextMax;
    LPARAM lParam;
};
struct TVINSERTSTRUCTA {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMA item;
};
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
};
struct NMTREEVIEWA {
    NMHDR hdr;
    UINT action;
    TVITEMA itemOld;
    TVITEMA itemNew;
};
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
enum : UINT { TCIF_TEXT = 0x1 };
struct TCITEMA {
    UINT mask;
    char* pszText;
    int cchTextMax;
    LPARAM lParam;
};

// Dropped files.
UINT DragQueryFileA(HDROP drop, UINT index, char* path, UINT size);
void DragFinish(HDROP drop);

// User actions, as a person at the dialog does them (the painter and the tests).
// Types `text` into an edit: refused (false) when it is read-only, or holds a character other
// than a digit while the edit is number-only.
bool Win_DlgType(HWND dialog, int id, const char* text);
// Clicks a button, check box, radio button or notifying label.
bool Win_DlgClick(HWND dialog, int id);
// Chooses entry `index` of a combo box or tab control.
bool Win_DlgChoose(HWND dialog, int id, int index);
// Drags a slider to `position` (kept inside its range).
bool Win_DlgSlide(HWND dialog, int id, int position);
// Clicks an up-down's arrow: delta +1 or -1.
bool Win_DlgStep(HWND dialog, int id, int delta);
// Drops files on a window (WM_DROPFILES); the receiver finishes the drop with DragFinish.
void Win_DropFiles(HWND window, const char* const* paths, int count);

// What a painter reads of a control.
int Win_DlgKind(HWND control);
bool Win_DlgReadOnly(HWND control);
int Win_DlgItemCount(HWND control);  // combo entries, tabs, tree items
const char* Win_DlgItemText(HWND control, int index);
int Win_DlgSelection(HWND control);  // combo or tab index; tree: the index of the selected item, -1 none
int Win_DlgSliderPos(HWND control, int* minimum, int* maximum);
// The dialog's controls in template order (count returned; up to `capacity` written).
int Win_DlgControls(HWND dialog, HWND* controls, int capacity);
// Every live dialog (count returned; up to `capacity` written). A dialog whose GetParent is a
// dialog sits inside it (tab pages): its rectangle is in its parent's coordinates.
int Win_DlgDialogs(HWND* dialogs, int capacity);
