/*
 * Keeps modeless dialogs and their controls as plain windows plus records in two maps keyed by
 * window handle. CreateDialogParamA finds a registered template, makes the dialog window and one
 * window per template row, then calls the program's procedure with WM_INITDIALOG. Messages to a
 * control end in ControlProc, which reads or changes its record; messages to a dialog pass through
 * DialogWindowProc to the program's procedure. The user actions change a record first and then
 * notify the dialog, so a handler sees the new state. The maps have no lock, so everything here
 * has to run on one thread.
 */
#include "win/WinDialog.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The address of an item is its HTREEITEM. `parent` is null for an item at the root.
struct Win_TreeItem {
    HTREEITEM parent;
    std::string text;
    LPARAM param;
};

// Made by Win_DropFiles and passed on as an HDROP; the receiver owns it until DragFinish.
struct Win_Drop {
    std::vector<std::string> paths;
};

namespace {

// One record serves all control kinds; `kind` decides which of the fields mean anything.
struct Control {
    HWND dialog = nullptr;
    int id = 0;
    int kind = 0;
    DWORD style = 0;
    std::string text;
    bool checked = false;
    std::vector<std::string> entries;  // combo entries, tab titles
    // An index into `entries`, -1 for none. A tree uses `selected` instead.
    int selection = -1;
    int minimum = 0, maximum = 100, position = 0;
    // A flat list in insertion order, whatever the parents. Items are held by pointer so that
    // their handles stay valid when the vector grows or shifts.
    std::vector<std::unique_ptr<Win_TreeItem>> tree;
    HTREEITEM selected = nullptr;
};

struct Dialog {
    DLGPROC proc;
    HWND parent;
    // In template order, which GetDlgItem and the radio groups in Win_DlgClick rely on.
    std::vector<HWND> controls;
};

// A static inside the function is built on first use, so a template can be registered even while
// other globals are still being initialised.
std::map<int, const WIN_DLGTEMPLATE_T*>& Templates()
{
    static std::map<int, const WIN_DLGTEMPLATE_T*> templates;
    return templates;
}
// Map nodes do not move, so a Control or Dialog reference survives the adding of other windows and
// ends only when its own entry is erased.
std::map<HWND, Control> s_controls;
std::map<HWND, Dialog> s_dialogs;

// Null for a handle without a record or whose window is gone. The pointer is good until WM_DESTROY
// erases the record.
Control* ControlOf(HWND window)
{
    auto found = s_controls.find(window);
    return found != s_controls.end() && IsWindow(window) ? &found->second : nullptr;
}

// Packs the id into the low word and the code into the high word: id 5 with EN_CHANGE (0x0300)
// gives 0x03000005. The dialog's procedure runs before this returns and may destroy the dialog,
// and the control's record with it, so callers do not touch the record afterwards.
void Command(const Control& c, HWND control, UINT code)
{
    SendMessageA(c.dialog, WM_COMMAND, MAKEWPARAM(c.id, static_cast<int>(code)), reinterpret_cast<LPARAM>(control));
}

// `header` is the first member of the larger notification records, so the receiver can cast lParam
// back to the full type. The same rule as for Command holds: the record may be gone on return.
LRESULT Notify(const Control& c, HWND control, NMHDR* header, int code)
{
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(c.id);
    header->code = code;
    return SendMessageA(c.dialog, WM_NOTIFY, static_cast<WPARAM>(c.id), reinterpret_cast<LPARAM>(header));
}

// Compares addresses without reading through `item`, so a handle from outside can be checked here
// before it is used. Null gives -1.
int TreeIndex(const Control& c, HTREEITEM item)
{
    for (size_t i = 0; i < c.tree.size(); ++i) {
        if (c.tree[i].get() == item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A tree selection that changes sends TVN_SELCHANGEDA with the old and new items.
void SelectTreeItem(Control& c, HWND control, HTREEITEM item)
{
    // Null is let through and clears the selection; a handle that is not in this tree is ignored.
    if (item && TreeIndex(c, item) < 0) {
        return;
    }
    NMTREEVIEWA nm = {};
    // The old item's values are taken before the selection is replaced.
    nm.itemOld.hItem = c.selected;
    nm.itemOld.lParam = c.selected ? c.selected->param : 0;
    // Stored before the notification, so a handler asking for TVGN_CARET already gets the new
    // item. Choosing the item that is already selected notifies as well.
    c.selected = item;
    nm.itemNew.hItem = item;
    nm.itemNew.lParam = item ? item->param : 0;
    Notify(c, control, &nm.hdr, TVN_SELCHANGEDA);
}

LRESULT TreeMessage(Control& c, HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TVM_INSERTITEMA: {
        const TVINSERTSTRUCTA* insert = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
        if (!insert) {
            return 0;
        }
        // Root items are stored with a null parent, not with the TVI_ROOT marker.
        HTREEITEM parent = insert->hParent == TVI_ROOT ? nullptr : insert->hParent;
        auto item = std::make_unique<Win_TreeItem>(
            Win_TreeItem{parent, insert->item.pszText ? insert->item.pszText : "", insert->item.lParam});
        // Taken before the move below, which leaves `item` empty.
        HTREEITEM handle = item.get();
        // TVI_FIRST puts the item at the front of the flat list; other values of hInsertAfter
        // append it.
        if (insert->hInsertAfter == TVI_FIRST) {
            c.tree.insert(c.tree.begin(), std::move(item));
        } else {
            c.tree.push_back(std::move(item));
        }
        return reinterpret_cast<LRESULT>(handle);
    }
    case TVM_DELETEITEM: {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        int index = TreeIndex(c, item);
        if (index < 0) {
            return 0;
        }
        // Has to come before the erase frees the item: SelectTreeItem reads the old selection's
        // param and would otherwise read freed memory. No notification is sent for this.
        if (c.selected == item) {
            c.selected = nullptr;
        }
        c.tree.erase(c.tree.begin() + index);
        return 1;
    }
    case TVM_SELECTITEM:
        if (wParam == TVGN_CARET) {
            SelectTreeItem(c, control, reinterpret_cast<HTREEITEM>(lParam));
            return 1;
        }
        return 0;
    // TVGN_ROOT gives the first item of the flat list and TVGN_NEXT the one after the given item,
    // so repeating TVGN_NEXT until 0 visits every item, whatever its parent.
    case TVM_GETNEXTITEM:
        if (wParam == TVGN_CARET) {
            return reinterpret_cast<LRESULT>(c.selected);
        }
        if (wParam == TVGN_ROOT) {
            return c.tree.empty() ? 0 : reinterpret_cast<LRESULT>(c.tree.front().get());
        }
        if (wParam == TVGN_NEXT) {
            int index = TreeIndex(c, reinterpret_cast<HTREEITEM>(lParam));
            return index >= 0 && index + 1 < static_cast<int>(c.tree.size())
                       ? reinterpret_cast<LRESULT>(c.tree[index + 1].get())
                       : 0;
        }
        return 0;
    case TVM_GETITEMA: {
        TVITEMA* item = reinterpret_cast<TVITEMA*>(lParam);
        // hItem comes from the caller, so it is looked up before it is read through.
        if (!item || TreeIndex(c, item->hItem) < 0) {
            return 0;
        }
        // snprintf cuts the text to cchTextMax - 1 bytes and terminates it.
        if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            snprintf(item->pszText, static_cast<size_t>(item->cchTextMax), "%s", item->hItem->text.c_str());
        }
        item->lParam = item->hItem->param;
        return 1;
    }
    default: return 0;
    }
}

LRESULT ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Dropping the record also frees a tree's items, so their handles end here.
    if (message == WM_DESTROY) {
        s_controls.erase(control);
        return 0;
    }
    // A message that arrives before CreateDialogParamA has stored the record is answered with 0.
    Control* found = ControlOf(control);
    if (!found) {
        return 0;
    }
    Control& c = *found;
    switch (message) {
    case WM_SETTEXT:
        c.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        // The program's own text changes notify too, not only typing. A handler that sets the text
        // of the same edit comes back in here.
        if (c.kind == WINCTL_EDIT) {
            Command(c, control, EN_CHANGE);
        }
        return 1;
    case WM_GETTEXT: {
        char* out = reinterpret_cast<char*>(lParam);
        if (!out || wParam == 0) {
            return 0;
        }
        // wParam counts the terminator: "hello" with wParam 4 copies "hel" and returns 3. Zero was
        // refused above because wParam - 1 would wrap to a huge size.
        size_t n = std::min(c.text.size(), static_cast<size_t>(wParam - 1));
        memcpy(out, c.text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(c.text.size());
    case BM_GETCHECK: return c.checked ? BST_CHECKED : BST_UNCHECKED;
    // Sends no BN_CLICKED; that comes only from Win_DlgClick.
    case BM_SETCHECK: c.checked = wParam == BST_CHECKED; return 0;
    case EM_SETREADONLY:
        // Only Win_DlgType and Win_DlgReadOnly look at this bit; WM_SETTEXT still works on a
        // read-only edit.
        c.style = wParam ? (c.style | ES_READONLY) : (c.style & ~static_cast<DWORD>(ES_READONLY));
        return 1;
    case CB_ADDSTRING:
        c.entries.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return static_cast<LRESULT>(c.entries.size() - 1);
    case CB_GETCOUNT:
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(c.entries.size());
    case CB_RESETCONTENT: c.entries.clear(); c.selection = -1; return 0;
    case CB_GETLBTEXT: {
        if (wParam >= c.entries.size() || !lParam) {
            // CB_ERR is unsigned; going through int makes it -1 in a wider LRESULT instead of
            // 4294967295.
            return static_cast<LRESULT>(static_cast<int>(CB_ERR));
        }
        strcpy(reinterpret_cast<char*>(lParam), c.entries[wParam].c_str());
        return static_cast<LRESULT>(c.entries[wParam].size());
    }
    case CB_GETCURSEL:
    case TCM_GETCURSEL: return c.selection;
    case CB_SETCURSEL:
    case TCM_SETCURSEL: {
        // An index out of range, -1 included, clears the selection: with 3 entries, 5 stores -1. A
        // tab control answers with the previous index, a combo box with the new one or CB_ERR.
        // Neither notifies the dialog; Win_DlgChoose does that.
        int previous = c.selection;
        int index = static_cast<int>(wParam);
        c.selection = index >= 0 && index < static_cast<int>(c.entries.size()) ? index : -1;
        return message == TCM_SETCURSEL ? previous : (c.selection < 0 ? static_cast<int>(CB_ERR) : c.selection);
    }
    case TCM_INSERTITEMA: {
        const TCITEMA* item = reinterpret_cast<const TCITEMA*>(lParam);
        // A position past the end appends: with 2 tabs, 9 becomes 2.
        size_t at = std::min(static_cast<size_t>(wParam), c.entries.size());
        c.entries.insert(c.entries.begin() + static_cast<long>(at), item && item->pszText ? item->pszText : "");
        // The first tab added becomes the current one.
        if (c.selection < 0) {
            c.selection = 0;
        }
        return static_cast<LRESULT>(at);
    }
    case TCM_ADJUSTRECT: {
        // The display area: the tab strip's 24 pixels off the top, 4 off the other sides.
        RECT* r = reinterpret_cast<RECT*>(lParam);
        // For example, 0, 0, 200, 100 becomes 4, 24, 196, 96.
        if (r && !wParam) {
            r->left += 4;
            r->top += 24;
            r->right -= 4;
            r->bottom -= 4;
        }
        return 0;
    }
    case TBM_GETPOS: return c.position;
    case TBM_GETRANGEMIN: return c.minimum;
    case TBM_GETRANGEMAX: return c.maximum;
    // std::clamp needs its low bound not above its high one. The std::max covers an inverted
    // range: with minimum 10 and maximum 5 the position becomes 10.
    case TBM_SETPOS: c.position = std::clamp(static_cast<int>(lParam), c.minimum, std::max(c.minimum, c.maximum)); return 0;
    case TBM_SETRANGE:
        // Each half is a signed 16-bit number, so a low word of 0xFFF6 means -10. The cast to
        // int16_t keeps the sign.
        c.minimum = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        c.maximum = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
        c.position = std::clamp(c.position, c.minimum, std::max(c.minimum, c.maximum));
        return 0;
    // With the ends set one at a time the range can be inverted in between, such as minimum 200
    // while the maximum is still 100. The position is left alone here.
    case TBM_SETRANGEMIN: c.minimum = static_cast<int>(lParam); return 0;
    case TBM_SETRANGEMAX: c.maximum = static_cast<int>(lParam); return 0;
    case UDM_SETRANGE32: c.minimum = static_cast<int>(wParam); c.maximum = static_cast<int>(lParam); return 0;
    default:
        // The cases above go by message number alone; tree messages are passed on only for a tree.
        if (c.kind == WINCTL_TREE) {
            return TreeMessage(c, control, message, wParam, lParam);
        }
        return 0;
    }
}

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto found = s_dialogs.find(dialog);
    if (found == s_dialogs.end()) {
        return 0;
    }
    DLGPROC proc = found->second.proc;
    // The procedure gets WM_DESTROY while the dialog's record still exists; the clean-up follows.
    LRESULT result = proc(dialog, message, wParam, lParam);
    if (message == WM_DESTROY) {
        // The list is moved out because erasing the record would destroy it before the loop has
        // used it.
        std::vector<HWND> controls = std::move(found->second.controls);
        s_dialogs.erase(found);
        for (HWND control : controls) {
            DestroyWindow(control);
        }
        // Dialogs placed inside this one (tab pages) go with it.
        std::vector<HWND> children;
        // Handles are collected first: each DestroyWindow comes back into this function and erases
        // from s_dialogs, which would break a loop still running over it.
        for (const auto& [window, record] : s_dialogs) {
            if (record.parent == dialog) {
                children.push_back(window);
            }
        }
        for (HWND child : children) {
            DestroyWindow(child);
        }
    }
    return result;
}

// Gives both the record and, through `control`, the handle that notifications need. When the id is
// not found the handle is set to null too.
Control* ItemOf(HWND dialog, int id, HWND* control)
{
    *control = GetDlgItem(dialog, id);
    return ControlOf(*control);
}

// Empty text passes, so a number-only edit can be cleared; a minus sign does not.
bool IsDigits(const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Only the pointer is kept, so the template and its item table have to live as long as dialogs may
// be created from them.
void Win_RegisterDialogTemplate(const WIN_DLGTEMPLATE_T* dialogTemplate)
{
    if (dialogTemplate) {
        Templates()[dialogTemplate->id] = dialogTemplate;
    }
}

HWND CreateDialogParamA(HINSTANCE, const char* templateName, HWND parent, DLGPROC proc, LPARAM param)
{
    // The name is a number in pointer form (MAKEINTRESOURCEA) and is never read as a string.
    auto found = Templates().find(static_cast<int>(reinterpret_cast<uintptr_t>(templateName)));
    if (found == Templates().end() || !proc) {
        return nullptr;
    }
    const WIN_DLGTEMPLATE_T& t = *found->second;
    // A template gives position and size, RECT wants corners: x 10 with w 200 gives right 210.
    HWND dialog = Win_CreateModelWindow(DialogWindowProc, t.title, WS_VISIBLE, RECT{t.x, t.y, t.x + t.w, t.y + t.h});
    if (!dialog) {
        return nullptr;
    }
    Dialog& record = s_dialogs[dialog];
    record.proc = proc;
    record.parent = parent;
    for (int i = 0; i < t.count; ++i) {
        const WIN_DLGITEM_T& item = t.items[i];
        HWND control = Win_CreateModelWindow(ControlProc, item.label, static_cast<DWORD>(WS_CHILD) | WS_VISIBLE,
                                             RECT{item.x, item.y, item.x + item.w, item.y + item.h});
        Control c;
        c.dialog = dialog;
        c.id = item.id;
        c.kind = item.kind;
        c.style = item.style;
        // Combo boxes, trees and tab controls get their contents by messages, so their label is
        // not stored as text.
        if (item.kind != WINCTL_COMBO && item.kind != WINCTL_TREE && item.kind != WINCTL_TAB && item.label) {
            c.text = item.label;
        }
        s_controls.emplace(control, std::move(c));
        record.controls.push_back(control);
    }
    // Called once all controls are recorded, so the handler can find and fill them. Its result is
    // not used.
    proc(dialog, WM_INITDIALOG, 0, param);
    return dialog;
}

// When controls share an id, the first in template order is found. Controls of dialogs placed
// inside this one are not searched.
HWND GetDlgItem(HWND dialog, int id)
{
    auto found = s_dialogs.find(dialog);
    if (found == s_dialogs.end() || !IsWindow(dialog)) {
        return nullptr;
    }
    for (HWND control : found->second.controls) {
        auto c = s_controls.find(control);
        if (c != s_controls.end() && c->second.id == id) {
            return control;
        }
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control)
{
    const Control* c = ControlOf(control);
    return c ? c->id : 0;
}

// A control answers with its dialog, a dialog with the parent given at creation, which may be
// null.
HWND GetParent(HWND window)
{
    if (const Control* c = ControlOf(window)) {
        return c->dialog;
    }
    auto found = s_dialogs.find(window);
    return found != s_dialogs.end() ? found->second.parent : nullptr;
}

// Returns the 1 with which ControlProc answers WM_SETTEXT, or 0 without such a control. Null text
// empties the control.
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<BOOL>(SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* text, int size)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // The caller's buffer holds a valid empty string even when there is no such control.
        if (text && size > 0) {
            text[0] = '\0';
        }
        return 0;
    }
    return static_cast<UINT>(SendMessageA(control, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    // BM_SETCHECK itself answers 0, so the comma expression turns success into 1.
    return control ? (SendMessageA(control, BM_SETCHECK, check, 0), 1) : 0;
}

// A missing control gives 0, the same as BST_UNCHECKED.
UINT IsDlgButtonChecked(HWND dialog, int id)
{
    return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

HWND SetFocus(HWND window)
{
    return window;
}

UINT DragQueryFileA(HDROP drop, UINT index, char* path, UINT size)
{
    if (!drop) {
        return 0;
    }
    // This index asks for the number of files instead of a path.
    if (index == 0xFFFFFFFFu) {
        return static_cast<UINT>(drop->paths.size());
    }
    if (index >= drop->paths.size()) {
        return 0;
    }
    const std::string& p = drop->paths[index];
    // Without a buffer the length is returned, not counting the terminator, so the buffer to
    // allocate is one larger.
    if (!path || size == 0) {
        return static_cast<UINT>(p.size());
    }
    // `size` includes the terminator: "a.txt" with size 5 copies "a.tx" and returns 4.
    size_t n = std::min(p.size(), static_cast<size_t>(size - 1));
    memcpy(path, p.data(), n);
    path[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop)
{
    delete drop;
}

bool Win_DlgType(HWND dialog, int id, const char* text)
{
    HWND control;
    Control* c = ItemOf(dialog, id, &control);
    // These refusals bind only the user; the program's SetDlgItemTextA does not pass through them.
    if (!c || c->kind != WINCTL_EDIT || (c->style & ES_READONLY) || !text || ((c->style & ES_NUMBER) && !IsDigits(text))) {
        return false;
    }
    // Replaces the whole text, and going through WM_SETTEXT sends EN_CHANGE.
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return true;
}

bool Win_DlgClick(HWND dialog, int id)
{
    HWND control;
    Control* c = ItemOf(dialog, id, &control);
    if (!c) {
        return false;
    }
    switch (c->kind) {
    // STN_CLICKED and BN_CLICKED are both 0, so the Command at the end serves labels as well.
    case WINCTL_LABEL:
        if (!(c->style & SS_NOTIFY)) {
            return false;
        }
        break;
    case WINCTL_BUTTON: break;
    case WINCTL_CHECK: c->checked = !c->checked; break;
    case WINCTL_RADIO: {
        // The group: the radio buttons next to this one in template order, up to a WS_GROUP start.
        const std::vector<HWND>& all = s_dialogs[dialog].controls;
        auto at = std::find(all.begin(), all.end(), control);
        auto first = at;
        // Steps back to the group's first button: one that has WS_GROUP itself or has no radio
        // button before it. With A (WS_GROUP), B, C (WS_GROUP), D, a click on D stops at C, and
        // one on B stops at A.
        while (first != all.begin() && !(s_controls[*first].style & WS_GROUP) &&
               s_controls[*(first - 1)].kind == WINCTL_RADIO) {
            --first;
        }
        for (auto it = first; it != all.end() && s_controls[*it].kind == WINCTL_RADIO; ++it) {
            // The first button may carry WS_GROUP itself; on a later one it starts the next group.
            // A click on B above therefore clears A and B and leaves C and D alone.
            if (it != first && (s_controls[*it].style & WS_GROUP)) {
                break;
            }
            s_controls[*it].checked = false;
        }
        // Set after the loop, which clears the clicked button too.
        c->checked = true;
        break;
    }
    default: return false;
    }
    Command(*c, control, BN_CLICKED);
    return true;
}

bool Win_DlgChoose(HWND dialog, int id, int index)
{
    HWND control;
    Control* c = ItemOf(dialog, id, &control);
    if (!c) {
        return false;
    }
    // Trees are accepted as well; `index` then counts through the flat list, as in
    // Win_DlgItemText.
    if (c->kind == WINCTL_TREE) {
        if (index < 0 || index >= static_cast<int>(c->tree.size())) {
            return false;
        }
        SelectTreeItem(*c, control, c->tree[static_cast<size_t>(index)].get());
        return true;
    }
    if ((c->kind != WINCTL_COMBO && c->kind != WINCTL_TAB) || index < 0 || index >= static_cast<int>(c->entries.size())) {
        return false;
    }
    // Stored first so that the handler reads the new choice. Choosing the current entry again
    // still notifies.
    c->selection = index;
    if (c->kind == WINCTL_COMBO) {
        Command(*c, control, CBN_SELCHANGE);
    } else {
        NMHDR header = {};
        Notify(*c, control, &header, TCN_SELCHANGE);
    }
    return true;
}

bool Win_DlgSlide(HWND dialog, int id, int position)
{
    HWND control;
    Control* c = ItemOf(dialog, id, &control);
    if (!c || c->kind != WINCTL_SLIDER) {
        return false;
    }
    c->position = std::clamp(position, c->minimum, std::max(c->minimum, c->maximum));
    // The message carries only the low 16 bits of the position, so -10 arrives as 0xFFF6 in the
    // high word. TBM_GETPOS gives the full value.
    SendMessageA(c->dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, c->position), reinterpret_cast<LPARAM>(control));
    return true;
}

bool Win_DlgStep(HWND dialog, int id, int delta)
{
    HWND control;
    Control* c = ItemOf(dialog, id, &control);
    if (!c || c->kind != WINCTL_UPDOWN) {
        return false;
    }
    // The step is only announced: the stored position stays as it is, and applying the delta is up
    // to the dialog's handler.
    NMUPDOWN nm = {};
    nm.iPos = c->position;
    nm.iDelta = delta;
    Notify(*c, control, &nm.hdr, UDN_DELTAPOS);
    return true;
}

void Win_DropFiles(HWND window, const char* const* paths, int count)
{
    Win_Drop* drop = new Win_Drop;
    for (int i = 0; i < count; ++i) {
        drop->paths.emplace_back(paths[i] ? paths[i] : "");
    }
    // With no window to receive the drop it is freed here; otherwise ownership goes with the
    // message.
    if (!IsWindow(window)) {
        delete drop;
        return;
    }
    SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

int Win_DlgKind(HWND control)
{
    const Control* c = ControlOf(control);
    // -1 marks a window that is no control, since 0 is WINCTL_LABEL.
    return c ? c->kind : -1;
}

bool Win_DlgReadOnly(HWND control)
{
    const Control* c = ControlOf(control);
    return c && (c->style & ES_READONLY);
}

int Win_DlgItemCount(HWND control)
{
    const Control* c = ControlOf(control);
    if (!c) {
        return 0;
    }
    return static_cast<int>(c->kind == WINCTL_TREE ? c->tree.size() : c->entries.size());
}

// The pointer leads into the control's record: it may dangle once entries or items are added or
// removed, or the control is destroyed, so copy the text to keep it.
const char* Win_DlgItemText(HWND control, int index)
{
    const Control* c = ControlOf(control);
    if (!c || index < 0) {
        return nullptr;
    }
    if (c->kind == WINCTL_TREE) {
        return index < static_cast<int>(c->tree.size()) ? c->tree[static_cast<size_t>(index)]->text.c_str() : nullptr;
    }
    return index < static_cast<int>(c->entries.size()) ? c->entries[static_cast<size_t>(index)].c_str() : nullptr;
}

int Win_DlgSelection(HWND control)
{
    const Control* c = ControlOf(control);
    if (!c) {
        return -1;
    }
    // A tree without a selection gives -1 too, because TreeIndex does not find null.
    return c->kind == WINCTL_TREE ? TreeIndex(*c, c->selected) : c->selection;
}

int Win_DlgSliderPos(HWND control, int* minimum, int* maximum)
{
    const Control* c = ControlOf(control);
    // Here `minimum` and `maximum` stay unwritten, so callers should set them beforehand.
    if (!c) {
        return 0;
    }
    if (minimum) {
        *minimum = c->minimum;
    }
    if (maximum) {
        *maximum = c->maximum;
    }
    return c->position;
}

int Win_DlgControls(HWND dialog, HWND* controls, int capacity)
{
    auto found = s_dialogs.find(dialog);
    if (found == s_dialogs.end()) {
        return 0;
    }
    // The full count is returned even when `capacity` is smaller, so a call with capacity 0 tells
    // how large the array must be.
    int count = static_cast<int>(found->second.controls.size());
    for (int i = 0; i < count && i < capacity; ++i) {
        controls[i] = found->second.controls[static_cast<size_t>(i)];
    }
    return count;
}

int Win_DlgDialogs(HWND* dialogs, int capacity)
{
    int count = 0;
    // Runs in the map's handle order, which need not be the order of creation.
    for (const auto& entry : s_dialogs) {
        if (!IsWindow(entry.first)) {
            continue;
        }
        if (count < capacity) {
            dialogs[count] = entry.first;
        }
        // Counts past `capacity` as well, so a result above it means that some dialogs were not
        // written.
        ++count;
    }
    return count;
}
