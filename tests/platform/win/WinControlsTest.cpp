// The standard controls driven through the harness: notifications, key
// handling, selection and item data of edit, list box, combo box, list view,
// scroll bar, trackbar, progress bar and tooltip.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

// A notification as it reached the host dialog: the message, the control's id, and the
// notification code or, for scroll messages, the request such as SB_LINEDOWN. Tests compare these
// records by count or by order of arrival.
struct Event {
    UINT msg;
    int id;
    int code;
};

// Points at the running test's event list, because HostProc is a plain function and has no other
// way to reach the fixture. While it is null, HostProc records nothing.
std::vector<Event>* g_events = nullptr;
// A test's own handler, asked before anything is recorded. A non-zero result is returned at once
// and the message is not recorded, so a handler that answers a message must add the event itself
// if the test wants to count it.
std::function<intptr_t(HWND, UINT, WPARAM, LPARAM)> g_extra;

// The dialog procedure of the test windows that Host creates. It lets g_extra answer first, then
// turns command, notify and scroll messages into Event records.
intptr_t HostProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (g_extra) {
        intptr_t r = g_extra(h, msg, w, l);
        if (r) return r;
    }
    if (!g_events) return 0;
    // WM_COMMAND carries the control id in the low word and the notification code in the high
    // word.
    if (msg == WM_COMMAND) g_events->push_back({msg, LOWORD(w), HIWORD(w)});
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        g_events->push_back({msg, static_cast<int>(hdr->idFrom), hdr->code});
    }
    // Scroll messages carry the control's handle instead of its id, so the id is looked up. The
    // high word, which can hold a thumb position, is dropped.
    if (msg == WM_HSCROLL || msg == WM_VSCROLL) g_events->push_back({msg, GetDlgCtrlID(reinterpret_cast<HWND>(l)), LOWORD(w)});
    // Answering WM_INITDIALOG with 1 leaves the initial focus to the dialog code; 0 for the rest
    // asks for the default handling.
    return msg == WM_INITDIALOG ? 1 : 0;
}

// Connects the globals to the test's own event list for the length of a test. Each test builds its
// window with Host, sends input through the harness, and then checks control state by message and
// notifications by Count or Codes.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events = &events;
        g_extra = nullptr;
    }
    // Clears the globals before the members are destroyed. Handlers capture locals of the test
    // body by reference, and those are already gone here, so a message sent during the harness's
    // destruction must not reach them.
    void TearDown() override {
        g_events = nullptr;
        g_extra = nullptr;
    }
    // A visible modeless dialog (pixel units) holding the given controls.
    HWND Host(std::vector<DialogItem> items, int w = 300, int h = 200) {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        // With pixel units the item rectangles can be compared directly with mouse offsets and
        // window sizes.
        t.pixelUnits = true;
        t.x = 50;
        t.y = 50;
        t.cx = static_cast<int16_t>(w);
        t.cy = static_cast<int16_t>(h);
        t.caption = "Host";
        t.items = std::move(items);
        HWND d = CreateDialogIndirectParam(t, nullptr, &HostProc, 0);
        // Handles what is still queued from the creation, so that the test's input meets a settled
        // window.
        harness.Pump();
        return d;
    }
    // Counts exact matches of message, id and code over everything recorded since the start of the
    // test or the last events.clear().
    int Count(UINT msg, int id, int code) const {
        int n = 0;
        for (auto& e : events)
            if (e.msg == msg && e.id == id && e.code == code) ++n;
        return n;
    }
    // Keeps the order of arrival, so a test can check a whole sequence and also notice a
    // notification that should not be there.
    std::vector<int> Codes(UINT msg, int id) const {
        std::vector<int> out;
        for (auto& e : events)
            if (e.msg == msg && e.id == id) out.push_back(e.code);
        return out;
    }
    // Declared before events and therefore destroyed after it. That order relies on TearDown
    // having set g_events to null.
    Harness harness;
    std::vector<Event> events;
};

std::string Text(HWND h) { return GetWindowString(h); }

// Moves the text to the end of the arguments so that it can be left out for controls that start
// empty.
DialogItem Item(const char* cls, int id, uint32_t style, int x, int y, int w, int h, const char* text = "") {
    return MakeDialogItem(cls, id, text, style, x, y, w, h);
}

}  // namespace

TEST_F(ControlsTest, EditTypingDeletionCaretAndNotifications) {
    HWND d = Host({Item(WC_EDIT, 10, WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 200, 22)});
    HWND e = GetDlgItem(d, 10);
    harness.Click(harness.At(e, 5, 10));
    ASSERT_EQ(GetFocus(), e);
    EXPECT_EQ(Count(WM_COMMAND, 10, EN_SETFOCUS), 1);
    harness.Text("hello");
    EXPECT_EQ(Text(e), "hello");
    // One EN_CHANGE per typed character, five for "hello".
    EXPECT_EQ(Count(WM_COMMAND, 10, EN_CHANGE), 5);
    harness.Key(VK_HOME);
    // Home puts the caret before the "h", so Delete removes that letter; End and Backspace then
    // take the "o" from the other side.
    harness.Key(VK_DELETE);
    EXPECT_EQ(Text(e), "ello");
    harness.Key(VK_END);
    harness.Key(VK_BACK);
    EXPECT_EQ(Text(e), "ell");
    // Shift+Left twice selects "ll"; typing replaces the selection.
    harness.Key(VK_LEFT, Harness::kShift);
    harness.Key(VK_LEFT, Harness::kShift);
    uint32_t a = 0, b = 0;
    // EM_GETSEL writes through both pointers. The caret moved left from 3 to 1, yet the smaller
    // position is reported as the start.
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 3u);
    harness.Text("X");
    EXPECT_EQ(Text(e), "eX");
    // Clipboard keys: select all, copy, move to the end, paste.
    SendMessage(e, EM_SETSEL, 0, -1);
    harness.Key('C', Harness::kCtrl);
    // End drops the selection. Without it the paste would replace the selected "eX" with itself
    // and the text would not grow.
    harness.Key(VK_END);
    harness.Key('V', Harness::kCtrl);
    EXPECT_EQ(Text(e), "eXeX");
    harness.Key('Z', Harness::kCtrl);  // one level of undo
    // The paste is undone as a whole, not letter by letter.
    EXPECT_EQ(Text(e), "eX");
    // Leaving the field notifies the kill of the focus.
    HWND other = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE, 10, 50, 100, 22, d, 11);
    // The second edit was created after the dialog with id 11, so the EN_KILLFOCUS counted for id
    // 10 can come from the first edit alone.
    harness.Click(harness.At(other, 5, 5));
    EXPECT_EQ(Count(WM_COMMAND, 10, EN_KILLFOCUS), 1);
}

// Covers the styles that refuse input, then selection by mouse. The three edits share a dialog,
// and a click moves the focus to the one under test.
TEST_F(ControlsTest, EditStylesReadOnlyNumberLimitAndMouseSelection) {
    HWND d = Host({Item(WC_EDIT, 1, ES_READONLY, 10, 10, 200, 22, "fixed"),
                   Item(WC_EDIT, 2, ES_NUMBER, 10, 40, 200, 22),
                   Item(WC_EDIT, 3, 0, 10, 70, 200, 22, "abcdef")});
    HWND ro = GetDlgItem(d, 1), num = GetDlgItem(d, 2), ed = GetDlgItem(d, 3);
    harness.Click(harness.Centre(ro));
    harness.Text("zz");
    harness.Key(VK_BACK);
    EXPECT_EQ(Text(ro), "fixed");
    harness.Click(harness.Centre(num));
    harness.Text("1a2b3");
    // ES_NUMBER drops the letters one by one and keeps the digits typed between them.
    EXPECT_EQ(Text(num), "123");
    // The field already holds "123", so a limit of 4 leaves room for the "4" of "456"; the "5" and
    // "6" are refused and cause EN_MAXTEXT.
    SendMessage(num, EM_LIMITTEXT, 4, 0);
    events.clear();
    harness.Text("456");
    EXPECT_EQ(Text(num), "1234");
    EXPECT_GE(Count(WM_COMMAND, 2, EN_MAXTEXT), 1);
    // Dragging from the start to past the end selects everything.
    POINT from = harness.At(ed, 2, 11), to = harness.At(ed, 190, 11);
    harness.MouseDown(from);
    harness.MouseMove(to);
    harness.MouseUp(to);
    // Starting both at 9 makes sure that the 0 expected for the start was really written by the
    // control.
    uint32_t a = 9, b = 9;
    SendMessage(ed, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 6u);
    harness.Key(VK_DELETE);
    EXPECT_EQ(Text(ed), "");
}

// Compares drawn pixels, because the alignment does not show in the text or in the selection
// messages.
TEST_F(ControlsTest, EditRightAlignedTextEndsAtTheRightEdge) {
    HWND d = Host({Item(WC_EDIT, 1, ES_RIGHT, 10, 10, 200, 22, "88"), Item(WC_EDIT, 2, 0, 10, 40, 200, 22, "88")});
    harness.Paint();
    // Finds the first and last pixel column holding a dark pixel, here one with a red value under
    // 100. Columns are walked from left to right, so the first hit sets the left end and the
    // latest hit the right end. Both stay -1 if nothing dark is drawn.
    auto inkColumns = [&](HWND e) {
        plat::gfx::Surface s = harness.Snapshot(e);
        int first = -1, last = -1;
        for (int x = 0; x < s.Width(); ++x)
            for (int y = 0; y < s.Height(); ++y)
                if (plat::gfx::GetRValue(s.GetColor(x, y)) < 100) {
                    if (first < 0) first = x;
                    last = x;
                }
        return std::make_pair(first, last);
    };
    auto right = inkColumns(GetDlgItem(d, 1)), left = inkColumns(GetDlgItem(d, 2));
    // A blank edit gives -1, which would pass the "less than 10" check below, so ink has to be
    // proved first.
    ASSERT_GE(left.first, 0);
    ASSERT_GE(right.first, 0);
    EXPECT_LT(left.first, 10);
    // The edit is 200 pixels wide, so its last ink must lie within the rightmost 20 or so.
    EXPECT_GT(right.second, 180);
}

TEST_F(ControlsTest, MultiLineEditKeepsLinesAndMovesByLine) {
    // ES_WANTRETURN makes Return insert a line break in the edit instead of pressing the dialog's
    // default button.
    HWND d = Host({Item(WC_EDIT, 1, ES_MULTILINE | ES_WANTRETURN, 10, 10, 200, 100)});
    HWND e = GetDlgItem(d, 1);
    harness.Click(harness.Centre(e));
    harness.Text("one");
    harness.Key(VK_RETURN);
    harness.Text("two");
    EXPECT_EQ(Text(e), "one\r\ntwo");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 2);
    // Up goes from the second line to the first and Home to that line's start, so ">" lands before
    // "one" and not before "two".
    harness.Key(VK_UP);
    harness.Key(VK_HOME);
    harness.Text(">");
    EXPECT_EQ(Text(e), ">one\r\ntwo");
    // Ctrl+End goes to the end of the whole text. Three Backspaces remove "two" and the fourth
    // removes the break.
    harness.Key(VK_END, Harness::kCtrl);
    harness.Key(VK_BACK);
    harness.Key(VK_BACK);
    harness.Key(VK_BACK);
    harness.Key(VK_BACK);  // removes the line break as one character
    EXPECT_EQ(Text(e), ">one");
    // EM_LINEINDEX gives -1 for a line that does not exist, so the text is back to a single line.
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 1, 0), -1);
}

// Sorting puts the strings in the order alpha, bravo, charlie, delta, echo, foxtrot, golf, and the
// indices 0 to 6 used below refer to that order.
TEST_F(ControlsTest, ListBoxSelectionDataKeysAndNotifications) {
    HWND d = Host({Item(WC_LISTBOX, 5, LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_TABSTOP, 10, 10, 150, 60)});
    HWND lb = GetDlgItem(d, 5);
    for (const char* s : {"delta", "alpha", "charlie", "bravo", "echo", "foxtrot", "golf"})
        SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    char buf[32];
    SendMessage(lb, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "alpha");
    SendMessage(lb, LB_SETITEMDATA, 2, 4242);
    EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 2, 0), 4242);
    // A click selects and notifies; selecting by message does not.
    RECT r{};
    // The list is asked for the row's rectangle, so the test does not depend on the row height.
    SendMessage(lb, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    harness.Click(harness.At(lb, r.left + 5, r.top + 3));
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Count(WM_COMMAND, 5, LBN_SELCHANGE), 1);
    SendMessage(lb, LB_SETCURSEL, 3, 0);
    EXPECT_EQ(Count(WM_COMMAND, 5, LBN_SELCHANGE), 1);
    // Down continues from index 3, which was set by message, so it reaches 4 and notifies.
    harness.Key(VK_DOWN);
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 4);
    harness.Text("g");  // first letter
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 6);
    EXPECT_GE(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 1);  // scrolled to show it
    // Three changes by the user: the click, the Down key and the letter "g". LB_SETCURSEL added
    // none.
    EXPECT_EQ(Count(WM_COMMAND, 5, LBN_SELCHANGE), 3);
    harness.Key(VK_HOME);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 0);
    // The rectangle is fetched again because the list has scrolled since the last query.
    SendMessage(lb, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    harness.DoubleClick(harness.At(lb, r.left + 5, r.top + 3));
    EXPECT_EQ(Count(WM_COMMAND, 5, LBN_DBLCLK), 1);
    // A start index of -1 searches from the top. "ECHO" finds "echo", so exact means the whole
    // string, with case ignored.
    EXPECT_EQ(SendMessage(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ECHO")), 4);
}

TEST_F(ControlsTest, ListBoxExtendedSelectionWithShiftAndCtrl) {
    HWND d = Host({Item(WC_LISTBOX, 5, LBS_NOTIFY | LBS_EXTENDEDSEL, 10, 10, 150, 150)});
    HWND lb = GetDlgItem(d, 5);
    // The temporary string lives until the end of the statement, which is long enough because
    // SendMessage returns after the list has handled the message.
    for (int i = 0; i < 6; ++i) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("item " + std::to_string(i)).c_str()));
    auto at = [&](int i) {
        RECT r{};
        SendMessage(lb, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return harness.At(lb, r.left + 5, r.top + 3);
    };
    harness.Click(at(1));
    // Shift extends the range from the row clicked before, giving 1 to 3. Ctrl then adds row 5 and
    // keeps that range.
    harness.Click(at(3), 0, Harness::kShift);
    harness.Click(at(5), 0, Harness::kCtrl);
    int sel[8] = {};
    // The 8 tells the list how many entries the array can take.
    int n = static_cast<int>(SendMessage(lb, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(sel)));
    // Stops here on any other count, since an error value would make sel + n an invalid end for
    // the vector below.
    ASSERT_EQ(n, 4);
    EXPECT_EQ((std::vector<int>(sel, sel + n)), (std::vector<int>{1, 2, 3, 5}));
    // Ctrl on a selected row removes that row alone, leaving 1, 3 and 5.
    harness.Click(at(2), 0, Harness::kCtrl);  // toggles one off
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(lb, LB_GETSEL, 2, 0), 0);
}

TEST_F(ControlsTest, OwnerDrawListBoxMeasuresAndDrawsItsItems) {
    std::vector<UINT> drawn;
    int measured = 0;
    // The handler must be in place before strings are added, because the list asks for a row's
    // height as the row is inserted.
    g_extra = [&](HWND, UINT msg, WPARAM, LPARAM l) -> intptr_t {
        if (msg == WM_MEASUREITEM) {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
            // Gives every row its own height: 20, 25 and 30 for the indices 0 to 2. A list that
            // used one height for all rows would fail the check on index 2.
            mi->itemHeight = 20 + mi->itemID * 5;
            ++measured;
            return 1;
        }
        if (msg == WM_DRAWITEM) {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            // The list has no LBS_HASSTRINGS style, so the value passed to LB_ADDSTRING is the
            // item data itself and identifies the row drawn.
            if (di->CtlType == ODT_LISTBOX) drawn.push_back(static_cast<UINT>(di->itemData));
            return 1;
        }
        return 0;
    };
    HWND d = Host({Item(WC_LISTBOX, 7, LBS_OWNERDRAWVARIABLE, 10, 10, 150, 150)});
    HWND lb = GetDlgItem(d, 7);
    for (uintptr_t v : {100u, 200u, 300u}) SendMessage(lb, LB_ADDSTRING, 0, static_cast<LPARAM>(v));
    EXPECT_EQ(measured, 3);
    EXPECT_EQ(SendMessage(lb, LB_GETITEMHEIGHT, 2, 0), 30);
    // Forgets earlier drawing, so that the list afterwards holds just the repaint forced by the
    // next two lines.
    drawn.clear();
    InvalidateRect(lb, nullptr, true);
    harness.Paint();
    // The three rows take 20 + 25 + 30 = 75 pixels and fit into the 150 of the control, so all are
    // drawn, from top to bottom.
    EXPECT_EQ(drawn, (std::vector<UINT>{100, 200, 300}));
}

TEST_F(ControlsTest, DropListComboSelectsWithMouseKeysAndFirstLetter) {
    HWND d = Host({Item(WC_COMBOBOX, 8, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 10, 10, 150, 120)});
    HWND cb = GetDlgItem(d, 8);
    for (const char* s : {"44100", "48000", "96000", "Mono", "Stereo"})
        SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessage(cb, CB_SETITEMDATA, 3, 1);
    SendMessage(cb, CB_SETITEMDATA, 4, 2);
    RECT wr{};
    GetWindowRect(cb, &wr);
    EXPECT_LT(wr.bottom - wr.top, 40);  // the closed height, not the template's
    harness.Click(harness.Centre(cb));
    ASSERT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), 1);
    // The click first brings the focus and then drops the list, and the parent hears of both in
    // that order.
    EXPECT_EQ(Codes(WM_COMMAND, 8), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN}));
    // Click the second entry of the dropped list.
    HWND list = nullptr;
    // The dropped list is a top-level window of its own and not a child of the dialog, so it is
    // searched for by class name. The visibility check passes over the list of a closed combo box.
    for (HWND t : GetTopLevelWindows()) {
        char cls[32];
        GetClassName(t, cls, sizeof cls);
        if (std::string(cls) == WC_COMBOLBOX && IsWindowVisible(t)) list = t;
    }
    ASSERT_NE(list, nullptr);
    RECT ir{};
    SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&ir));
    harness.Click(harness.At(list, ir.left + 5, ir.top + 3));
    EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Text(cb), "48000");
    // The whole sequence is compared: the selection change is reported before the choice is
    // confirmed, and the closing comes last.
    EXPECT_EQ(Codes(WM_COMMAND, 8), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    // Starts the counts afresh, so that the mouse selection above is not among the key selections
    // counted below.
    events.clear();
    // With the list closed, the arrow key changes the selection directly, from 1 to 2.
    harness.Key(VK_DOWN);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 2);
    harness.Text("s");
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 4);
    EXPECT_EQ(SendMessage(cb, CB_GETITEMDATA, 4, 0), 2);
    // One change for the Down key and one for the letter "s", which finds "Stereo" regardless of
    // case.
    EXPECT_EQ(Count(WM_COMMAND, 8, CBN_SELCHANGE), 2);
    // Escape closes a dropped list without ending the dialog; a click outside too.
    harness.Key(VK_F4);
    EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), 1);
    harness.Key(VK_ESCAPE);
    EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
    // Escape is reported as a cancelled choice, unlike the CBN_SELENDOK of the click.
    EXPECT_EQ(Count(WM_COMMAND, 8, CBN_SELENDCANCEL), 1);
    EXPECT_TRUE(IsWindow(d));
}

TEST_F(ControlsTest, DropDownComboEditsItsText) {
    HWND d = Host({Item(WC_COMBOBOX, 9, CBS_DROPDOWN | WS_TABSTOP, 10, 10, 150, 120)});
    HWND cb = GetDlgItem(d, 9);
    for (const char* s : {"22050", "44100", "48000"}) SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessage(cb, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(Text(cb), "44100");
    // Setting the selection by message fills the edit field but does not count as editing by the
    // user.
    EXPECT_EQ(Count(WM_COMMAND, 9, CBN_EDITCHANGE), 0);
    // The edit field is a child of the combo box, so it is looked up there and not in the dialog.
    HWND edit = GetDlgItem(cb, kComboEditId);
    ASSERT_NE(edit, nullptr);
    harness.Click(harness.At(edit, 3, 3));
    // Selects "44100" so that the first typed digit replaces it.
    SendMessage(edit, EM_SETSEL, 0, -1);
    harness.Text("32000");
    EXPECT_EQ(Text(cb), "32000");
    // Five typed characters give five notifications; the first one, which also removes the
    // selected text, counts once.
    EXPECT_EQ(Count(WM_COMMAND, 9, CBN_EDITCHANGE), 5);
    // Typing leaves the list without a selected entry, so the Down key that follows starts at
    // index 0.
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), CB_ERR);
    harness.Key(VK_DOWN);  // arrows in the field walk the list
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(cb), "22050");
}

namespace {
// Sort callback for LVM_SORTITEMS. It receives the lParam values of two rows, and the message's
// wParam as the direction. The difference has to fit into an int, as it does for the values 10 to
// 30 used here.
int CompareData(LPARAM a, LPARAM b, LPARAM descending) { return descending ? static_cast<int>(b - a) : static_cast<int>(a - b); }
}  // namespace

// Check boxes: new rows are unchecked; a click on a row's box turns it (and tells the
// parent), a click beside it selects the row and leaves the box.
TEST_F(ControlsTest, ListViewCheckBoxesTurnOnAClickOnTheBoxOnly) {
    HWND d = Host({Item(WC_LISTVIEW, 21, LVS_REPORT | WS_TABSTOP, 10, 10, 260, 150)});
    HWND lv = GetDlgItem(d, 21);
    // The first value is the mask of the styles to change and the second their new state, so the
    // flag has to be given in both.
    SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LVCOLUMN c;
    c.text = "File";
    c.cx = 200;
    SendMessage(lv, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&c));
    for (int i = 0; i < 2; ++i) {
        LVITEM it;
        it.iItem = i;
        it.text = i ? "b.wav" : "a.wav";
        // Row 1 is inserted already checked, while row 0 is left to the default, which must be
        // unchecked. The mask tells the list to take the state image bits from the item.
        if (i) {
            it.state = INDEXTOSTATEIMAGEMASK(2);
            it.stateMask = LVIS_STATEIMAGEMASK;
        }
        SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
    // The state image number sits in the bits from 12 upwards: 1 is an empty box, 2 a checked one.
    // A checked row gives 0x2000, and shifted by 12 that is 2.
    auto box = [&](int i) { return SendMessage(lv, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) >> 12; };
    EXPECT_EQ(box(0), 1);
    EXPECT_EQ(box(1), 2);
    RECT r0{}, r1{};
    SendMessage(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0));
    SendMessage(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
    // Taken as a base, because filling the list may already have sent such notifications.
    const int changes = Count(WM_NOTIFY, 21, LVN_ITEMCHANGED);
    harness.Click(harness.At(lv, 8, (r0.top + r0.bottom) / 2));
    EXPECT_EQ(box(0), 2);
    EXPECT_EQ(Count(WM_NOTIFY, 21, LVN_ITEMCHANGED), changes + 1);
    // Searching from -1 covers the whole list, and the result -1 means no row is selected: the
    // click on the box changed the box alone.
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    harness.Click(harness.At(lv, 8, (r1.top + r1.bottom) / 2));
    EXPECT_EQ(box(1), 1);
    // At x = 100 the click is beside the box but still inside the 200 pixels of the column.
    harness.Click(harness.At(lv, 100, (r1.top + r1.bottom) / 2));
    EXPECT_EQ(box(1), 1);
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
}

TEST_F(ControlsTest, ListViewColumnsSelectionSortingHitTestAndLabelEdit) {
    bool acceptEdit = true;
    std::string edited;
    // Plays the parent's part at the end of a label edit. It records the event itself, since its
    // non-zero result keeps HostProc from doing so.
    g_extra = [&](HWND h, UINT msg, WPARAM, LPARAM l) -> intptr_t {
        if (msg != WM_NOTIFY) return 0;
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr->code == LVN_ENDLABELEDIT) {
            auto* di = reinterpret_cast<NMLVDISPINFO*>(l);
            if (di->hasText) edited = di->item.text;
            g_events->push_back({msg, static_cast<int>(hdr->idFrom), hdr->code});
            // A dialog procedure's return value just says the message was handled; the answer to
            // the notification travels in DWLP_MSGRESULT. acceptEdit is captured by reference, so
            // changing it later changes the answer.
            SetWindowLongPtr(h, DWLP_MSGRESULT, acceptEdit ? 1 : 0);
            return 1;
        }
        return 0;
    };
    HWND d = Host({Item(WC_LISTVIEW, 20, LVS_REPORT | LVS_EDITLABELS | WS_TABSTOP, 10, 10, 260, 150)});
    HWND lv = GetDlgItem(d, 20);
    LVCOLUMN c0;
    c0.text = "Name";
    c0.cx = 100;
    SendMessage(lv, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&c0));
    LVCOLUMN c1;
    c1.text = "Directory";
    c1.cx = 140;
    SendMessage(lv, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&c1));
    const char* names[] = {"b.wav", "a.wav", "c.wav"};
    for (int i = 0; i < 3; ++i) {
        LVITEM it;
        it.iItem = i;
        it.text = names[i];
        // The rows b, a, c get the values 10, 20 and 30, which CompareData sorts by, independent
        // of their text.
        it.lParam = 10 * (i + 1);
        SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
        // Inserting a row fills the first column; the text of the second column needs a message of
        // its own.
        LVITEM sub;
        sub.iSubItem = 1;
        sub.text = "C:\\Audio";
        SendMessage(lv, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
    }
    EXPECT_EQ(SendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    RECT rr{};
    SendMessage(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rr));
    harness.Click(harness.At(lv, 20, rr.top + 3));
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_GE(Count(WM_NOTIFY, 20, LVN_ITEMCHANGED), 1);
    EXPECT_EQ(Count(WM_NOTIFY, 20, NM_CLICK), 1);
    LVHITTESTINFO hi;
    // The first column is 100 wide and the second 140, so x = 150 falls into the second, which is
    // sub-item 1.
    hi.pt = POINT{150, rr.top + 3};
    SendMessage(lv, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(hi.iItem, 1);
    EXPECT_EQ(hi.iSubItem, 1);
    // A click on the header asks the parent to sort.
    HWND header = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETHEADER, 0, 0));
    // The header is a window of its own, so the point is relative to the header and not to the
    // list.
    harness.Click(harness.At(header, 30, 5));
    EXPECT_EQ(Count(WM_NOTIFY, 20, LVN_COLUMNCLICK), 1);
    // The 1 reaches CompareData as descending, so 30 comes first and "c.wav" moves to the top.
    SendMessage(lv, LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(&CompareData));
    LVITEM got;
    SendMessage(lv, LVM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.text, "c.wav");
    // F2 edits the focused item's label; Enter ends the edit and the parent accepts.
    harness.Click(harness.At(lv, 20, rr.top + 3));
    harness.Key(VK_F2);
    HWND edit = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(edit, nullptr);
    // The label becomes exactly "renamed", so typing replaces the old name and is not added to it.
    harness.Text("renamed");
    harness.Key(VK_RETURN);
    EXPECT_EQ(edited, "renamed");
    // Asks for the focused row instead of assuming its index; the same index is used again after
    // the refused edit.
    int focused = static_cast<int>(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    got = LVITEM{};
    SendMessage(lv, LVM_GETITEMTEXT, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.text, "renamed");
    // The edit control lives no longer than the edit, so the list returns null again.
    EXPECT_EQ(SendMessage(lv, LVM_GETEDITCONTROL, 0, 0), 0);
    EXPECT_TRUE(IsWindow(d));  // Enter went to the edit, not to the dialog
    // A refused edit keeps the old text.
    acceptEdit = false;
    harness.Key(VK_F2);
    harness.Text("other");
    harness.Key(VK_RETURN);
    got = LVITEM{};
    SendMessage(lv, LVM_GETITEMTEXT, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.text, "renamed");
}

TEST_F(ControlsTest, ScrollBarReportsAndTrackbarMovesItself) {
    HWND d = Host({Item(WC_SCROLLBAR, 30, SBS_VERT, 10, 10, 16, 120), Item(WC_TRACKBAR, 31, WS_TABSTOP | TBS_AUTOTICKS, 40, 10, 200, 30),
                   Item(WC_PROGRESS, 32, 0, 40, 60, 200, 16)});
    HWND sb = GetDlgItem(d, 30), tb = GetDlgItem(d, 31), pb = GetDlgItem(d, 32);
    // With a range of 0 to 99 and a page of 10, the highest position is 99 - 10 + 1 = 90.
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 0;
    SetScrollInfo(sb, SB_CTL, &si, true);
    harness.Click(harness.At(sb, 8, 115));  // the down arrow
    // One click on the arrow sends the request and then the end of scrolling.
    EXPECT_EQ(Codes(WM_VSCROLL, 30), (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 0);  // the parent moves the thumb
    // SetScrollPos returns the position before the call, here 0, and not the clamped new one.
    EXPECT_EQ(SetScrollPos(sb, SB_CTL, 500, true), 0);
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 90);  // clamped to max - page + 1
    // The range is packed into one value, minimum in the low word and maximum in the high word.
    SendMessage(tb, TBM_SETRANGE, 1, MAKELPARAM(0, 10));
    SendMessage(tb, TBM_SETPAGESIZE, 0, 5);
    harness.Click(harness.Centre(tb));
    harness.Key(VK_RIGHT);
    // The click has left the thumb at 5 and Right adds one. Unlike the scroll bar, the trackbar
    // moves without help from the parent.
    EXPECT_EQ(SendMessage(tb, TBM_GETPOS, 0, 0), 6);
    harness.Key(VK_END);
    EXPECT_EQ(SendMessage(tb, TBM_GETPOS, 0, 0), 10);
    // Page Up goes back by the page size set above, from 10 to 5.
    harness.Key(VK_PRIOR);
    EXPECT_EQ(SendMessage(tb, TBM_GETPOS, 0, 0), 5);
    EXPECT_GE(Count(WM_HSCROLL, 31, TB_ENDTRACK), 3);
    SendMessage(pb, PBM_SETRANGE32, 0, 1000);
    SendMessage(pb, PBM_SETPOS, 250, 0);
    EXPECT_EQ(SendMessage(pb, PBM_GETPOS, 0, 0), 250);
    // PBM_SETPOS returns the previous position, so 250 comes back while 5000 is cut to the maximum
    // of 1000.
    EXPECT_EQ(SendMessage(pb, PBM_SETPOS, 5000, 0), 250);
    EXPECT_EQ(SendMessage(pb, PBM_GETPOS, 0, 0), 1000);
}

TEST_F(ControlsTest, TooltipShowsAfterTheDelayAndHidesOnClick) {
    HWND d = Host({Item("Button", 40, BS_PUSHBUTTON, 10, 10, 80, 24, "Play")});
    HWND button = GetDlgItem(d, 40);
    HWND tip = CreateWindowEx(WS_EX_TOPMOST, WC_TOOLTIPS, "", WS_POPUP, 0, 0, 0, 0, d, 0);
    TOOLINFO ti;
    // TTF_IDISHWND says that uId holds a window handle. TTF_SUBCLASS lets the tip watch that
    // window's mouse messages itself, so the test need not relay them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = d;
    ti.uId = reinterpret_cast<uintptr_t>(button);
    ti.text = "Start playback";
    SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    harness.MouseMove(harness.Centre(button));
    // After 300 ms the tip must still be hidden, and after 600 ms in total it must be up, so the
    // delay is tested from both sides.
    harness.Advance(300);
    EXPECT_EQ(GetShownTooltip(tip), nullptr);
    harness.Advance(300);
    ASSERT_EQ(GetShownTooltip(tip), tip);
    EXPECT_EQ(Text(tip), "Start playback");
    EXPECT_TRUE(IsWindowVisible(tip));
    // The click on the tool takes the tip down although the pointer stays where it was.
    harness.Click(harness.Centre(button));
    EXPECT_EQ(GetShownTooltip(tip), nullptr);
}

// A tip with a width limit breaks its text into lines no wider than the limit
// (with the frame's four pixels each side); without one it is a single line.
TEST_F(ControlsTest, TooltipWithAWidthLimitBreaksItsTextIntoLines) {
    HWND d = Host({Item("Button", 40, BS_PUSHBUTTON, 10, 10, 80, 24, "Play")});
    HWND button = GetDlgItem(d, 40);
    std::vector<RECT> shown;
    // The first pass has no limit and supplies the height of one line; the second is measured
    // against it.
    for (int32_t limit : {-1, 200}) {
        SCOPED_TRACE(limit);
        HWND tip = CreateWindowEx(WS_EX_TOPMOST, WC_TOOLTIPS, "", WS_POPUP, 0, 0, 0, 0, d, 0);
        // The message returns the previous limit, and -1 on a new tip means that none was set.
        EXPECT_EQ(SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, limit), -1);
        TOOLINFO ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = d;
        ti.uId = reinterpret_cast<uintptr_t>(button);
        ti.text = "Starts the playback at the cursor and stops it again when it is pressed a second time";
        SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        // Takes the pointer off the button first. In the second pass it would otherwise still rest
        // there from the first, and the new tip would not see it arrive.
        harness.MouseMove(harness.At(d, 200, 200));
        harness.Advance(100);
        harness.MouseMove(harness.Centre(button));
        harness.Advance(600);
        ASSERT_EQ(GetShownTooltip(tip), tip);
        RECT r{};
        GetWindowRect(tip, &r);
        shown.push_back(r);
        // Leaves a single tip for the button in the next pass.
        DestroyWindow(tip);
    }
    // Makes sure both measurements exist before they are indexed.
    ASSERT_EQ(shown.size(), 2u);
    const int32_t oneLine = shown[0].bottom - shown[0].top;
    // 208 is the limit of 200 plus four pixels of frame on either side. The unlimited tip must
    // exceed it, or the text would be too short to test breaking.
    EXPECT_GT(shown[0].right - shown[0].left, 208);
    EXPECT_LE(shown[1].right - shown[1].left, 208);
    // Two lines share one frame, so the height expected is a little under twice that of the
    // single-line tip.
    EXPECT_GE(shown[1].bottom - shown[1].top, 2 * oneLine - 4);
}

// A modal dialog that opens while the pointer rests on a tool: the tip shown and the
// one pending go, none comes while the dialog runs (for a tool of the disabled owner
// or of a window beside the dialog), and the dialog stays the active window.
TEST_F(ControlsTest, AModalLoopTakesTheTipDownAndNoneShowsWhileItRuns) {
    // The rests of 300 and 700 ms lie on either side of the tip's delay, so the dialog opens once
    // with the tip pending and once with it shown. The last case leaves the host enabled.
    const struct {
        const char* what;
        uint32_t restMs;  // the pointer's rest before the dialog opens
        bool ownedByHost;  // the dialog disables the tool's window
    } cases[] = {
        {"tip pending, owner disabled", 300, true},
        {"tip shown, owner disabled", 700, true},
        {"tip pending, dialog without owner", 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND d = Host({Item("Button", 40, BS_PUSHBUTTON, 10, 10, 80, 24, "Play")});
        HWND button = GetDlgItem(d, 40);
        HWND tip = CreateWindowEx(0, WC_TOOLTIPS, "", WS_POPUP, 0, 0, 0, 0, d, 0);
        // The tip was created without WS_EX_TOPMOST here, so the control has to add the style
        // itself.
        EXPECT_TRUE(GetWindowLongPtr(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
        TOOLINFO ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = d;
        ti.uId = reinterpret_cast<uintptr_t>(button);
        ti.text = "Start playback";
        SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        harness.MouseMove(harness.Centre(button));
        harness.Advance(c.restMs);
        // Proves that the case starts as its name says: no tip after 300 ms, one after 700 ms.
        EXPECT_EQ(GetShownTooltip(tip) != nullptr, c.restMs > 500);
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        t.caption = "Modal";
        t.x = 400;
        t.y = 300;
        t.cx = 100;
        t.cy = 60;
        t.items = {MakeDialogItem("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 25, 40, 50, 14)};
        // Both start with the failing value, so the checks after the dialog also fail if the
        // callback never runs.
        bool shownInLoop = true, dialogActive = false;
        // Has to be set before the dialog is opened, because DialogBoxIndirectParam does not
        // return until EndDialog is called, and this callback makes that call.
        harness.AnswerModalWith([&](HWND dlg) {
            harness.MouseMove(harness.Centre(button));
            // Far longer than the delay, so a tip that was still allowed would have come up by
            // now.
            harness.Advance(2000);
            shownInLoop = GetShownTooltip(tip) != nullptr;
            dialogActive = GetActiveWindow() == dlg;
            EndDialog(dlg, IDOK);
        });
        const DLGPROC proc = [](HWND, UINT msg, WPARAM, LPARAM) -> intptr_t { return msg == WM_INITDIALOG; };
        // Without an owner the host stays enabled and its button can still get mouse messages,
        // which makes the third case differ from the first.
        EXPECT_EQ(DialogBoxIndirectParam(t, c.ownedByHost ? d : nullptr, proc, 0), IDOK);
        EXPECT_FALSE(shownInLoop);
        EXPECT_TRUE(dialogActive);
        // Back in the host, the tool shows its tip again.
        harness.MouseMove(harness.At(d, 200, 150));
        // Leaving the button and coming back starts a new rest on the tool.
        harness.MouseMove(harness.Centre(button));
        harness.Advance(700);
        EXPECT_EQ(GetShownTooltip(tip), tip);
        // Removes both windows, as the next case builds its own host and tip.
        DestroyWindow(tip);
        DestroyWindow(d);
    }
}

TEST_F(ControlsTest, TabClicksAskTheParentThenSelectAndTheDisplayAreaLiesBelowTheTabs) {
    HWND d = Host({Item(WC_TABCONTROL, 30, 0, 0, 0, 300, 200)});
    HWND tab = GetDlgItem(d, 30);
    for (const char* text : {"One", "Two", "Three"}) {
        TCITEM item;
        item.text = text;
        // Uses the current count as the index, which appends the tab behind the ones already
        // there.
        SendMessage(tab, TCM_INSERTITEM, static_cast<WPARAM>(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0)),
                    reinterpret_cast<LPARAM>(&item));
    }
    ASSERT_EQ(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    // The first tab inserted becomes the selected one without being asked for.
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);
    std::string text;
    SendMessage(tab, TCM_GETITEMTEXT, 2, reinterpret_cast<LPARAM>(&text));
    EXPECT_EQ(text, "Three");
    // Clicks the centre of a tab at the rectangle the control reports. A failed assertion here
    // leaves the lambda but not the test around it.
    auto clickTab = [&](int i) {
        RECT r{};
        ASSERT_TRUE(SendMessage(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
        harness.Click(harness.At(tab, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    clickTab(2);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 2);
    // The parent is asked with TCN_SELCHANGING while it can still refuse, and told with
    // TCN_SELCHANGE afterwards.
    EXPECT_EQ(Codes(WM_NOTIFY, 30), (std::vector<int>{TCN_SELCHANGING, TCN_SELCHANGE}));
    // A parent that answers TCN_SELCHANGING with non-zero keeps the tab.
    g_extra = [](HWND dlg, UINT msg, WPARAM, LPARAM l) -> intptr_t {
        if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != TCN_SELCHANGING) return 0;
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, 1);
        return 1;
    };
    clickTab(1);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 2);
    // Without the handler, HostProc records again, which the check for an empty event list below
    // depends on.
    g_extra = nullptr;
    // TCM_SETCURSEL selects without notifying; the display area lies below the tab row.
    events.clear();
    // Returns the tab selected before, 2, which also confirms that the refused click changed
    // nothing.
    EXPECT_EQ(SendMessage(tab, TCM_SETCURSEL, 1, 0), 2);
    EXPECT_TRUE(events.empty());
    RECT area{0, 0, 300, 200}, tabRect{};
    // A wParam of 0 turns the control's rectangle into the area for the page; 1, used below, goes
    // the other way.
    SendMessage(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&area));
    SendMessage(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tabRect));
    EXPECT_GT(area.top, tabRect.bottom);
    EXPECT_TRUE(area.left > 0 && area.right < 300 && area.bottom < 200);
    RECT back = area;
    SendMessage(tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&back));
    // Converting back must give the outer rectangle again, here its top of 0 and right edge of
    // 300.
    EXPECT_EQ(back.top, 0);
    EXPECT_EQ(back.right, 300);
}

namespace {

// Adds an item behind its siblings and returns its handle. The mask names the text as the one
// field the tree should read.
HTREEITEM TreeInsert(HWND tree, HTREEITEM parent, const std::string& text) {
    TVINSERTSTRUCT ins;
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.text = text;
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ins)));
}
// Follows one relation of an item, chosen by the TVGN value. The root and the caret belong to the
// tree as a whole, so callers pass null as the item for those.
HTREEITEM TreeNext(HWND tree, HTREEITEM item, UINT how) {
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}
// Reads the state bits of an item; callers test single flags such as TVIS_EXPANDED in the result.
UINT TreeState(HWND tree, HTREEITEM item) {
    TVITEM t;
    t.mask = TVIF_STATE;
    t.hItem = item;
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t));
    return t.state;
}
// Gives the point to click for an item: the middle of its label, or its button box. The item must
// not be inside a closed folder, since the tree has no rectangle for it then.
POINT TreeLabel(Harness& harness, HWND tree, HTREEITEM item, bool button = false) {
    RECT r{};
    *reinterpret_cast<HTREEITEM*>(&r) = item;
    // The rectangle carries the item's handle in and the position out. The 1 asks for the label
    // alone rather than the full row, which the offset to the button box relies on.
    SendMessage(tree, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    // The button box is centred half an indent left of the label.
    return harness.At(tree, button ? r.left - 10 : (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

}  // namespace

TEST_F(ControlsTest, TreeOpensAfterAskingTheParentAndMovesTheSelectionByMouseAndKeys) {
    HWND d = Host({Item(WC_TREEVIEW, 40, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0, 0, 300, 200)});
    HWND tree = GetDlgItem(d, 40);
    HTREEITEM a = TreeInsert(tree, TVI_ROOT, "a");
    HTREEITEM a1 = TreeInsert(tree, a, "a1");
    HTREEITEM b = TreeInsert(tree, TVI_ROOT, "b");
    TreeInsert(tree, b, "b1");
    // Items in closed folders count too: a, a1, b and b1.
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(TreeNext(tree, nullptr, TVGN_ROOT), a);
    EXPECT_EQ(TreeNext(tree, a, TVGN_NEXT), b);
    EXPECT_EQ(TreeNext(tree, a1, TVGN_PARENT), a);
    EXPECT_EQ(TreeNext(tree, a, TVGN_CHILD), a1);
    // The parent fills the folder when asked; a refusal keeps it closed.
    HTREEITEM filled = nullptr;
    // Captured by reference, so the same handler first refuses and later allows the opening.
    bool refuse = true;
    g_extra = [&](HWND dlg, UINT msg, WPARAM, LPARAM l) -> intptr_t {
        if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != TVN_ITEMEXPANDING) return 0;
        auto* nm = reinterpret_cast<NMTREEVIEW*>(l);
        // Adds the child while the folder is still about to open. The check on filled keeps a
        // repeated request from adding it twice.
        if (nm->action == TVE_EXPAND && !refuse && !filled) filled = TreeInsert(tree, nm->itemNew.hItem, "new");
        // A non-zero answer forbids the expansion.
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, refuse ? 1 : 0);
        return 1;
    };
    harness.Click(TreeLabel(harness, tree, b, true));
    EXPECT_FALSE(TreeState(tree, b) & TVIS_EXPANDED);
    refuse = false;
    harness.Click(TreeLabel(harness, tree, b, true));
    EXPECT_TRUE(TreeState(tree, b) & TVIS_EXPANDED);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(TreeNext(tree, filled, TVGN_PARENT), b);
    g_extra = nullptr;
    // A click selects; the arrow keys walk the open items, right opens, left closes.
    harness.Click(TreeLabel(harness, tree, a));
    EXPECT_EQ(TreeNext(tree, nullptr, TVGN_CARET), a);
    EXPECT_TRUE(TreeState(tree, a) & TVIS_SELECTED);
    harness.Key(VK_RIGHT);
    EXPECT_TRUE(TreeState(tree, a) & TVIS_EXPANDED);
    // Since a is open now, the next visible item is its child a1 and not b.
    harness.Key(VK_DOWN);
    EXPECT_EQ(TreeNext(tree, nullptr, TVGN_CARET), a1);
    harness.Key(VK_DOWN);
    EXPECT_EQ(TreeNext(tree, nullptr, TVGN_CARET), b);
    // Goes back from b to a1, so that Left is tried on an item that has nothing to close.
    harness.Key(VK_UP);
    harness.Key(VK_LEFT);  // a1 has no children: to its parent
    EXPECT_EQ(TreeNext(tree, nullptr, TVGN_CARET), a);
    // Closing a folder whose child is selected moves the selection to the folder.
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1));
    SendMessage(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(TreeNext(tree, nullptr, TVGN_CARET), a);
    // A double click the parent leaves alone opens the item; one it answers does not.
    harness.DoubleClick(TreeLabel(harness, tree, a));
    // The folder was closed just before, so the double click had to open it.
    EXPECT_TRUE(TreeState(tree, a) & TVIS_EXPANDED);
    g_extra = [](HWND dlg, UINT msg, WPARAM, LPARAM l) -> intptr_t {
        if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != NM_DBLCLK) return 0;
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, 1);
        return 1;
    };
    harness.DoubleClick(TreeLabel(harness, tree, a));
    // The tree's own handling would have closed the open folder; it stays open because the parent
    // answered the notification.
    EXPECT_TRUE(TreeState(tree, a) & TVIS_EXPANDED);
    g_extra = nullptr;
    // Bold; deleting an item takes its children; deleting the root clears the tree.
    TVITEM bold;
    bold.mask = TVIF_STATE;
    bold.hItem = a1;
    // The mask limits the change to the bold bit, so the item's other state bits stay as they are.
    bold.state = bold.stateMask = TVIS_BOLD;
    SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&bold));
    EXPECT_TRUE(TreeState(tree, a1) & TVIS_BOLD);
    SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(b));
    // The handler's "new" had raised the count from 4 to 5. Deleting b also removes b1 and "new",
    // leaving a and a1.
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 2);
    SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 0);
    // With no items left there is no selected item either.
    EXPECT_EQ(TreeNext(tree, nullptr, TVGN_CARET), nullptr);
    DestroyWindow(d);
}
