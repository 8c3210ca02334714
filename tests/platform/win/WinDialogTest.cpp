/*
 * Checks dialogs that are built from templates held in memory and driven by simulated clicks,
 * typing and drops. Each test starts with a fresh dialog made from a registered template; its
 * procedure writes the messages it handles into shared lists, and the test compares those lists
 * with what it did. Setup empties the message list again once the dialog is built, so a test
 * counts from zero. Messages have to arrive before the call that causes them returns, since
 * nothing here pumps a queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/WinDialog.h"

namespace {

enum { ID_NUMBER = 10, ID_TEXT, ID_CHECK, ID_RADIO_A, ID_RADIO_B, ID_RADIO_C, ID_COMBO, ID_SLIDER, ID_UPDOWN, ID_TREE,
       ID_TAB, ID_LINK, ID_LABEL, ID_BUTTON };

// Order matters for the radio buttons: WS_GROUP starts a new group, so A and B share one while C,
// with its own WS_GROUP, stands apart. SS_NOTIFY makes the link report clicks, which the plain
// label does not.
const WIN_DLGITEM_T kItems[] = {
    {ID_NUMBER, WINCTL_EDIT, "0", 0, 0, 40, 12, ES_NUMBER},
    {ID_TEXT, WINCTL_EDIT, "", 0, 14, 40, 12, 0},
    {ID_CHECK, WINCTL_CHECK, "check", 0, 28, 40, 12, 0},
    {ID_RADIO_A, WINCTL_RADIO, "A", 0, 42, 20, 12, WS_GROUP},
    {ID_RADIO_B, WINCTL_RADIO, "B", 20, 42, 20, 12, 0},
    {ID_RADIO_C, WINCTL_RADIO, "C", 40, 42, 20, 12, WS_GROUP},
    {ID_COMBO, WINCTL_COMBO, nullptr, 0, 56, 60, 80, 0},
    {ID_SLIDER, WINCTL_SLIDER, nullptr, 0, 70, 60, 12, 0},
    {ID_UPDOWN, WINCTL_UPDOWN, nullptr, 60, 70, 10, 12, 0},
    {ID_TREE, WINCTL_TREE, nullptr, 0, 84, 80, 60, 0},
    {ID_TAB, WINCTL_TAB, nullptr, 0, 150, 100, 50, 0},
    {ID_LINK, WINCTL_LABEL, "link", 0, 200, 30, 10, SS_NOTIFY},
    {ID_LABEL, WINCTL_LABEL, "label", 30, 200, 30, 10, 0},
    {ID_BUTTON, WINCTL_BUTTON, "go", 60, 200, 30, 10, 0},
};
// The position 10, 20 and the size 200 by 220 are expected back unscaled: the window's bottom edge
// is 20 + 220 = 240.
const WIN_DLGTEMPLATE_T kTemplate = {900, "test", 10, 20, 200, 220, kItems, static_cast<int>(std::size(kItems))};
const WIN_DLGITEM_T kPageItems[] = {{1, WINCTL_EDIT, "", 0, 0, 10, 10, 0}};
const WIN_DLGTEMPLATE_T kPage = {901, "page", 0, 0, 50, 50, kPageItems, 1};

// One handled message. For WM_HSCROLL code is the scroll code, otherwise the notification code;
// fields a message does not fill stay 0.
struct Seen {
    UINT message;
    int id;
    int code;
    int value;  // slider position, up-down delta, tree item's param (new) or WM_INITDIALOG's param
};
// Shared at file level because Proc is a plain callback that cannot reach the fixture.
std::vector<Seen> s_seen;
HWND s_dropTarget;
std::vector<std::string> s_dropped;

// Returns 1 for a message it records and 0 for the rest. The page uses it too, so its messages
// land in the same list.
INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: s_seen.push_back({message, 0, 0, static_cast<int>(lParam)}); return 1;
    case WM_COMMAND: s_seen.push_back({message, LOWORD(wParam), HIWORD(wParam), 0}); return 1;
    case WM_HSCROLL:
        // This message carries the control's window rather than its id, so the id is looked up
        // from the window.
        s_seen.push_back({message, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam), HIWORD(wParam)});
        return 1;
    case WM_NOTIFY: {
        // The larger notification structures begin with an NMHDR, so its code can be read first
        // and then tells which cast is valid.
        const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
        int value = 0;
        if (hdr->code == UDN_DELTAPOS) {
            value = reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta;
        } else if (hdr->code == TVN_SELCHANGEDA) {
            value = static_cast<int>(reinterpret_cast<const NMTREEVIEWA*>(lParam)->itemNew.lParam);
        }
        s_seen.push_back({message, static_cast<int>(hdr->idFrom), hdr->code, value});
        return 1;
    }
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        s_dropTarget = dialog;
        // The index 0xFFFFFFFF asks for the number of files instead of a path.
        UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // Eight bytes just hold the longest path dropped here, "b/c.eft", with its terminator;
            // a longer one would be cut.
            char path[8];
            DragQueryFileA(drop, i, path, sizeof(path));
            s_dropped.emplace_back(path);
        }
        // Releases the drop, so the paths must have been copied into strings by now.
        DragFinish(drop);
        return 1;
    }
    default: return 0;
    }
}

class WinDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Templates are found by number, so they have to be registered before a dialog 900 or 901
        // is created.
        Win_RegisterDialogTemplate(&kTemplate);
        Win_RegisterDialogTemplate(&kPage);
        s_seen.clear();
        s_dropped.clear();
        dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(900), nullptr, Proc, 77);
        ASSERT_NE(dialog, nullptr);
        // Drops the WM_INITDIALOG that creation has just sent with the value 77.
        s_seen.clear();
    }
    // The last test destroys the dialog itself, so this may be handed a window that is already
    // gone.
    void TearDown() override { DestroyWindow(dialog); }
    std::string Text(int id)
    {
        char text[64];
        GetDlgItemTextA(dialog, id, text, sizeof(text));
        return text;
    }
    HWND dialog = nullptr;
};

TEST_F(WinDialogTest, BuildsFromTheTemplateAndSendsInitDialog)
{
    HWND other = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(900), dialog, Proc, 5);
    // Stops the test here if the count is off, because the next lines index the list.
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].message, static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(s_seen[0].value, 5);
    EXPECT_EQ(GetParent(other), dialog);
    EXPECT_EQ(GetParent(GetDlgItem(other, ID_TEXT)), other);
    RECT r;
    ASSERT_TRUE(GetWindowRect(other, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 240);
    // SWP_NOSIZE makes the two zero sizes ignored: the width stays 200, so the right edge moves to
    // 300 + 200 = 500.
    SetWindowPos(other, nullptr, 300, 40, 0, 0, SWP_NOSIZE);
    GetWindowRect(other, &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(Text(ID_LINK), "link");
    EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
    // A number that was never registered gives no window at all.
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(12345), nullptr, Proc, 0), nullptr);
    DestroyWindow(other);
}

TEST_F(WinDialogTest, SettingAnEditsTextSendsEnChangeAndTypingHonoursItsStyles)
{
    // A text set by the program notifies just as typing does.
    SetDlgItemTextA(dialog, ID_TEXT, "1.5");
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(s_seen[0].id, ID_TEXT);
    EXPECT_EQ(s_seen[0].code, static_cast<int>(EN_CHANGE));
    EXPECT_EQ(Text(ID_TEXT), "1.5");

    // The minus sign makes the whole input refused, and the dialog hears nothing of it.
    EXPECT_FALSE(Win_DlgType(dialog, ID_NUMBER, "-1"));  // number-only
    EXPECT_TRUE(Win_DlgType(dialog, ID_NUMBER, "300"));
    EXPECT_EQ(Text(ID_NUMBER), "300");
    SendDlgItemMessageA(dialog, ID_TEXT, EM_SETREADONLY, 1, 0);
    EXPECT_TRUE(Win_DlgReadOnly(GetDlgItem(dialog, ID_TEXT)));
    EXPECT_FALSE(Win_DlgType(dialog, ID_TEXT, "2"));
    SetDlgItemTextA(dialog, ID_TEXT, "2");  // the program still writes it
    EXPECT_EQ(Text(ID_TEXT), "2");
    // Three changes were accepted: "1.5", "300" and "2". The two refused inputs added no message.
    EXPECT_EQ(s_seen.size(), 3u);

    char small[3];
    // Three bytes leave room for two characters and the terminator, so "300" is cut to "30" and 2
    // is returned.
    EXPECT_EQ(GetDlgItemTextA(dialog, ID_NUMBER, small, sizeof(small)), 2u);
    EXPECT_STREQ(small, "30");
    // Setting a label's text notifies nothing.
    SetDlgItemTextA(dialog, ID_LABEL, "x");
    EXPECT_EQ(s_seen.size(), 3u);
}

TEST_F(WinDialogTest, ClicksToggleChecksPickOneRadioOfItsGroupAndReachNotifyingLabels)
{
    EXPECT_TRUE(Win_DlgClick(dialog, ID_CHECK));
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_CHECK), static_cast<UINT>(BST_CHECKED));
    Win_DlgClick(dialog, ID_CHECK);
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_CHECK), static_cast<UINT>(BST_UNCHECKED));
    // Checking a button from the program sends no click: ID_RADIO_C is absent from the ids
    // compared at the end.
    CheckDlgButton(dialog, ID_RADIO_C, BST_CHECKED);
    Win_DlgClick(dialog, ID_RADIO_A);
    Win_DlgClick(dialog, ID_RADIO_B);
    EXPECT_FALSE(IsDlgButtonChecked(dialog, ID_RADIO_A));
    EXPECT_TRUE(IsDlgButtonChecked(dialog, ID_RADIO_B));
    EXPECT_TRUE(IsDlgButtonChecked(dialog, ID_RADIO_C));  // another group
    EXPECT_TRUE(Win_DlgClick(dialog, ID_LINK));
    EXPECT_FALSE(Win_DlgClick(dialog, ID_LABEL));
    EXPECT_TRUE(Win_DlgClick(dialog, ID_BUTTON));
    std::vector<int> ids;
    for (const Seen& s : s_seen) {
        EXPECT_EQ(s.code, static_cast<int>(BN_CLICKED));
        ids.push_back(s.id);
    }
    // The check box appears twice because clearing it notifies as well; the label without
    // SS_NOTIFY does not appear.
    EXPECT_EQ(ids, (std::vector<int>{ID_CHECK, ID_CHECK, ID_RADIO_A, ID_RADIO_B, ID_LINK, ID_BUTTON}));
}

TEST_F(WinDialogTest, CombosSlidersUpDownsTreesAndTabsNotifyTheirDialog)
{
    SendDlgItemMessageA(dialog, ID_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    SendDlgItemMessageA(dialog, ID_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));
    // Two strings have the indexes 0 and 1, so 2 is refused and leaves no message.
    EXPECT_FALSE(Win_DlgChoose(dialog, ID_COMBO, 2));
    EXPECT_TRUE(Win_DlgChoose(dialog, ID_COMBO, 1));
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_COMBO, CB_GETCURSEL, 0, 0), 1);

    SendDlgItemMessageA(dialog, ID_SLIDER, TBM_SETRANGE, 1, MAKELPARAM(-6, 70));
    // 100 lies beyond the range of -6 to 70, so the slider stops at 70 and reports that position.
    EXPECT_TRUE(Win_DlgSlide(dialog, ID_SLIDER, 100));
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_SLIDER, TBM_GETPOS, 0, 0), 70);
    int lo = 0, hi = 0;
    Win_DlgSliderPos(GetDlgItem(dialog, ID_SLIDER), &lo, &hi);
    EXPECT_EQ(lo, -6);
    EXPECT_EQ(hi, 70);

    EXPECT_TRUE(Win_DlgStep(dialog, ID_UPDOWN, -1));

    TVINSERTSTRUCTA insert = {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>("Root");
    insert.item.lParam = 42;
    // Root is kept by handle, since its index changes from 0 to 1 once another item goes in front
    // of it.
    HTREEITEM root = reinterpret_cast<HTREEITEM>(
        SendDlgItemMessageA(dialog, ID_TREE, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    insert.hInsertAfter = TVI_FIRST;
    insert.item.pszText = const_cast<char*>("Temporary");
    insert.item.lParam = 41;
    SendDlgItemMessageA(dialog, ID_TREE, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
    HWND tree = GetDlgItem(dialog, ID_TREE);
    EXPECT_STREQ(Win_DlgItemText(tree, 0), "Temporary");
    // Selecting by message notifies too: this is the entry with the value 42, and the choice of
    // index 0 below gives 41.
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
    EXPECT_EQ(Win_DlgSelection(tree), 1);
    EXPECT_TRUE(Win_DlgChoose(dialog, ID_TREE, 0));
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(root));
    EXPECT_EQ(Win_DlgItemCount(tree), 1);

    TCITEMA tab = {TCIF_TEXT, const_cast<char*>("Page1"), 0, 0};
    SendDlgItemMessageA(dialog, ID_TAB, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&tab));
    tab.pszText = const_cast<char*>("Page2");
    SendDlgItemMessageA(dialog, ID_TAB, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&tab));
    // The first tab inserted becomes the current one without a notification.
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_TAB, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(Win_DlgChoose(dialog, ID_TAB, 1));
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_TAB, TCM_GETCURSEL, 0, 0), 1);

    // One message each from the combo, the slider, the up-down and the tab, and two from the tree.
    // Deleting the unselected Root adds none.
    ASSERT_EQ(s_seen.size(), 6u);
    EXPECT_EQ(s_seen[0].code, static_cast<int>(CBN_SELCHANGE));
    EXPECT_EQ(s_seen[1].message, static_cast<UINT>(WM_HSCROLL));
    EXPECT_EQ(s_seen[1].value, 70);
    EXPECT_EQ(s_seen[2].code, UDN_DELTAPOS);
    EXPECT_EQ(s_seen[2].value, -1);
    EXPECT_EQ(s_seen[3].code, TVN_SELCHANGEDA);
    EXPECT_EQ(s_seen[3].value, 42);
    EXPECT_EQ(s_seen[4].value, 41);
    EXPECT_EQ(s_seen[5].code, TCN_SELCHANGE);
    EXPECT_EQ(s_seen[5].id, ID_TAB);
}

TEST_F(WinDialogTest, DroppedFilesReachTheWindowAndDestroyingADialogTakesItsControlsAndPages)
{
    const char* paths[] = {"a.eft", "b/c.eft"};
    Win_DropFiles(dialog, paths, 2);
    EXPECT_EQ(s_dropTarget, dialog);
    EXPECT_EQ(s_dropped, (std::vector<std::string>{"a.eft", "b/c.eft"}));

    HWND page = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(901), dialog, Proc, 0);
    HWND control = GetDlgItem(dialog, ID_TEXT);
    HWND pageEdit = GetDlgItem(page, 1);
    ASSERT_TRUE(IsWindow(control));
    ASSERT_TRUE(IsWindow(pageEdit));
    // Hiding clears the visible style but keeps the window, so the hidden page must still go when
    // its parent is destroyed.
    ShowWindow(page, SW_HIDE);
    EXPECT_FALSE(GetWindowLongA(page, GWL_STYLE) & WS_VISIBLE);
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_FALSE(IsWindow(page));
    EXPECT_FALSE(IsWindow(pageEdit));
    // A destroyed dialog is refused with 0.
    EXPECT_EQ(SetDlgItemTextA(dialog, ID_TEXT, "x"), 0);
}

}  // namespace
