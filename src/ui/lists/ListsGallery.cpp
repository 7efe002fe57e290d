/*
 * Shows the list classes and several widgets with sample data in one dialog, either modally, with
 * optional PNG snapshots, or modeless for a caller that drives it. Both ways allocate a page and
 * pass its address to the dialog procedure, which keeps it in the window's user data and builds
 * the controls during WM_INITDIALOG. The manager page joins a tree view with its list window and
 * is the list's owner, so edit and drop requests come back to it and are counted. A modal run ends
 * itself from an idle hook, while a modeless page stays until it is closed explicitly.
 */
#include "ui/lists/ListsGallery.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <cmath>

#include "platform/gfx/Image.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/widgets/BitButton.h"
#include "ui/widgets/EtchedFrame.h"
#include "ui/widgets/PeakMeterDraw.h"
#include "ui/widgets/PointValueCtrl.h"
#include "ui/time/TimeText.h"
#include "ui/lists/VXListCtrl.h"
#include "ui/controls/display/BK_SurfaceWindow.h"

namespace pw = plat::win;
using pw::HDC;
using pw::HWND;
using pw::LPARAM;
using pw::RECT;

namespace {

constexpr int kTemplate = 7920, kPointArea = 7914, kFrame = 7916, kLatchedButton = 7917, kPlainButton = 7918,
              kButtonIcon = 7921, kManagerList = 7922, kCheckedIcon = 7924, kUncheckedIcon = 7925,
              kCollapsedIcon = 7926, kExpandedIcon = 7927, kEditList = 7928;

}  // namespace

// Holds the control objects of one dialog. The window keeps a raw pointer to it, so the page must
// stay at its address and outlive the window.
struct ListsGalleryPage {
    CMBProperty frame;
    CPointValueCtrl points;
    CBK_SurfaceWindow tip;
    CBitButton latchedButton, plainButton;
    ui::MeterBox low, high;
    CListsManagerPage manager;
    CVXListCtrl editList;
    HWND dialog = nullptr;
    bool modeless = false;
};

// ---- The manager list ----

CGalleryListItem::CGalleryListItem(const std::string& name, const std::string& len, const std::string& pos, bool grp)
    : length(len), position(pos), group(grp) {
    text = name;
}

// Returns 0 and leaves the output rectangle alone when nothing is drawn, as for group rows.
int CGalleryListItem::DrawIcon(HDC dc, int x, int y, int, int bottom, int, RECT* out) {
    if (group) return 0;
    // Loaded once on the first take drawn and shared by all rows. A failed load is remembered too
    // and not tried again.
    static pw::HICON icon = pw::LoadImage(kButtonIcon, pw::IMAGE_ICON, 14, 14, pw::LR_DEFAULTCOLOR);
    if (!icon) return 0;
    // Centres the 14 pixel icon in the row: y = 20 and bottom = 40 give top = 23, so the icon
    // covers 23 to 37.
    const int top = (y + bottom - 14) / 2;
    pw::DrawState(dc, nullptr, nullptr, reinterpret_cast<pw::LPARAM>(icon), 0, x, top, 0, 0, pw::DST_ICON);
    if (out) *out = RECT{x, top, x + 14, top + 14};
    return 1;
}

// Has to agree with DrawIcon: no space for groups, 14 x 14 for takes.
void CGalleryListItem::GetIconSize(pw::SIZE* out) {
    if (out) *out = group ? pw::SIZE{0, 0} : pw::SIZE{14, 14};
}

std::string CGalleryListItem::GetColumnText(int key) {
    // The group is the first word of the take's name, so "Drums Take 1" gives "Drums". Without a
    // space, find returns npos and the whole text is used.
    if (key == kListKeyGroup) return group ? std::string() : text.substr(0, text.find(' '));
    if (key == kListKeyLength) return length;
    if (key == kListKeyPosition) return position;
    return std::string();
}

unsigned CGalleryListItem::GetColumnFormat(int key) {
    return plat::gfx::DT_SINGLELINE | plat::gfx::DT_END_ELLIPSIS | (key == kListKeyLength ? plat::gfx::DT_RIGHT : 0);
}

// Each call builds a new menu whose command ids are the column keys themselves.
pw::HMENU CGalleryListBox::GetColumnMenu() {
    pw::HMENU menu = pw::CreatePopupMenu();
    pw::AppendMenu(menu, pw::MF_STRING, kListKeyLength, "Length");
    pw::AppendMenu(menu, pw::MF_STRING, kListKeyPosition, "Position");
    pw::AppendMenu(menu, pw::MF_STRING, kListKeyGroup, "Group");
    return menu;
}

// The list keeps a pointer back to this object, so the page must not be copied or moved to another
// address.
CListsManagerPage::CListsManagerPage() { list.owner = this; }
CListsManagerPage::~CListsManagerPage() {
    // The list window goes first, so it is no longer there to receive notifications while the
    // items are deleted. It has no handle if Create never attached it.
    if (list.Handle()) pw::DestroyWindow(list.Handle());
    view.DeleteAllItems();
}

bool CListsManagerPage::Create(HWND dialog, int placeholder) {
    HWND place = pw::GetDlgItem(dialog, placeholder);
    RECT r{};
    pw::GetWindowRect(place, &r);
    // The rectangle is converted from screen to dialog coordinates as two points, its corners. It
    // must be measured before the placeholder is destroyed; the placeholder's id then passes to
    // the list.
    pw::MapWindowPoints(nullptr, dialog, reinterpret_cast<pw::POINT*>(&r), 2);
    pw::DestroyWindow(place);
    // The view reports success with 0, the reverse of this function's bool.
    if (view.Create(dialog, r.left, r.top, r.right, r.bottom) != 0) return false;
    list.Attach(&view, placeholder, dialog);
    view.SetViewMode(2);
    // The three strings run in parallel as keys, widths and captions, so a new column needs an
    // entry in each. Key 0 has width 0 and an empty caption.
    view.SetColumns("0,1,2,3", "0,150,76,96", "\"\",\"Name\",\"Length\",\"Position\"");
    plat::gfx::LOGFONT lf{};
    // A dialog without a font of its own answers null, and the zeroed LOGFONT is then used.
    if (auto font = reinterpret_cast<plat::gfx::HFONT>(pw::SendMessage(dialog, pw::WM_GETFONT, 0, 0))) lf = font->lf;
    view.SetFont(&lf);
    view.SetHeaderFont(&lf);
    view.SetActive(1);
    checkImages.AddResourceIcon(kCheckedIcon, 13, 13);
    checkImages.AddResourceIcon(kUncheckedIcon, 13, 13);
    expandImages.AddResourceIcon(kCollapsedIcon, 9, 9);
    expandImages.AddResourceIcon(kExpandedIcon, 9, 9);
    view.SetExpandIcons(1, &expandImages);
    view.SetCheckIcons(1, &checkImages, 2, 0, 0, 1);

    // Twenty items on two levels: four groups of four takes each.
    static const char* const kGroups[] = {"Drums", "Bass", "Keys", "Vocals"};
    static const char* const kTakes[] = {"Take 1", "Take 2", "Take 3", "Take 4"};
    int second = 0;
    for (int g = 0; g < 4; ++g) {
        auto* group = new CGalleryListItem(kGroups[g], "", "", true);
        list.AddRootItem(group);
        for (int t = 0; t < 4; ++t) {
            char len[32], pos[32];
            // With g * 4 + t running from 0 to 15, lengths go from 4 to 49 seconds, so the fixed
            // "0:" minute is right. Group 1, take 2 gets 4 + 6 * 3 = 22 seconds and 137 + 142 =
            // 279 thousandths, shown as "0:22.279".
            const int seconds = 4 + (g * 4 + t) * 3;
            std::snprintf(len, sizeof len, "0:%02d.%03d", seconds % 60, (g * 137 + t * 71) % 1000);
            std::snprintf(pos, sizeof pos, "%d:%02d.000", second / 60, second % 60);
            // Start positions add up whole seconds only, without the thousandths. The six takes
            // before group 1, take 2 sum to 69 seconds, so it starts at "1:09.000".
            second += seconds;
            auto* take = new CGalleryListItem(std::string(kGroups[g]) + " " + kTakes[t], len, pos, false);
            list.InsertItemBefore(take, group, nullptr);
            view.SetChecked(take, (g + t) % 3 == 0);
        }
    }
    // Counted from the top, row 0 is Drums, 1 to 4 are its takes, 5 is Bass and 8 is Bass Take 3.
    // Changing the number of takes shifts these indexes.
    view.ExpandItem(view.GetItemByIndex(0), 1, 0);
    view.ExpandItem(view.GetItemByIndex(5), 1, 0);
    view.SelectItem(view.GetItemByIndex(8), 1, 0);
    return true;
}

// Only the name column of a gallery row can be edited. The call blocks until the popup closes and
// returns 1 even after a cancel, since the edit did take place.
int CListsManagerPage::OnListBeginEdit(CBKTLCViewItem* item, pw::POINT, int key, const RECT& cell) {
    auto* row = dynamic_cast<CGalleryListItem*>(item);
    if (!row || key != kListKeyName) return 0;
    char buffer[64];
    // Names are limited to 63 bytes by this buffer, both going into the editor and coming back.
    std::snprintf(buffer, sizeof buffer, "%s", row->text.c_str());
    ++edits;
    lastEditExit = EditText(cell, buffer, sizeof buffer, editArrowExits);
    // Exit code 0 means cancel and keeps the old name; any other code, arrows and Tab included,
    // stores the text.
    if (lastEditExit) {
        row->text = buffer;
        view.RedrawItem(row);
    }
    return 1;
}

int CListsManagerPage::OnListQueryDrop(CDropContainer* c) {
    ++queryDrops;
    // The conditional covers the whole test: a null or empty container gives 0, anything else the
    // arrow cursor's id.
    return c && c->First() ? pw::IDC_ARROW : 0;
}

// Only counts the drop; the items stay where they are.
void CListsManagerPage::OnListDrop(CDropContainer*) { ++drops; }

namespace {

using Page = ListsGalleryPage;

// The editable list: a note number (0-127), a plain name and a time column.
void FillEditList(HWND dlg, CVXListCtrl* list) {
    if (!list->SubclassDlgItem(kEditList, dlg)) return;
    static const char* const kCaptions[] = {"Note", "Name", "Position {Smpl}"};
    static const int kWidths[] = {60, 150, 170};
    for (int c = 0; c < 3; ++c) {
        pw::LVCOLUMN col;
        col.text = kCaptions[c];
        col.cx = kWidths[c];
        col.fmt = pw::LVCFMT_LEFT;
        pw::SendMessage(list->Handle(), pw::LVM_INSERTCOLUMN, static_cast<pw::WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    // The middle column sets no flags here and keeps the defaults of VXColumn.
    VXColumn cols[3];
    cols[0].flags = VXC_EDIT;
    cols[0].maximum = 127.0f;
    // The number format is copied through "%s" so that its own percent sign is taken as text.
    std::snprintf(cols[0].format, sizeof cols[0].format, "%s", "%.0f");
    cols[2].flags = VXC_TIME;
    list->SetColumns(cols, 3);
    list->SetOptions(VXO_TAB_COMMITS);
    static const char* const kNames[] = {"Kick", "Snare", "Closed hat", "Crash"};
    // The last position exceeds the 32-bit range, so the cast to LPARAM below keeps it only where
    // LPARAM is 64 bits wide.
    static const int64_t kPositions[] = {0, 22050, 44100, 3000000000LL};
    for (int r = 0; r < 4; ++r) {
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT | pw::LVIF_PARAM;
        it.iItem = r;
        it.text = std::to_string(36 + r * 2);
        // The item's lParam carries the raw position; the third column's text is only its
        // formatted form. The notes come out as 36, 38, 40 and 42.
        it.lParam = static_cast<LPARAM>(kPositions[r]);
        pw::SendMessage(list->Handle(), pw::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
        // The row has to be inserted before its other cells can be set, as LVM_SETITEMTEXT
        // addresses an existing row.
        pw::LVITEM cell;
        cell.iSubItem = 1;
        cell.text = kNames[r];
        pw::SendMessage(list->Handle(), pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(r), reinterpret_cast<LPARAM>(&cell));
        char pos[64] = "";
        FormatPositionAs(1, nullptr, kPositions[r], pos, 0, 0, 44100, sizeof pos);
        cell.iSubItem = 2;
        cell.text = pos;
        pw::SendMessage(list->Handle(), pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(r), reinterpret_cast<LPARAM>(&cell));
    }
}

void PaintMeters(HWND dlg, Page* page) {
    // -6 dB and +1 dB with the red zone above 0 dB.
    ui::DrawPeakMeter(dlg, &page->low, -6.0f, ui::kMeterClampZero, false);
    ui::DrawPeakMeter(dlg, &page->high, 1.0f, ui::kMeterClampZero, false);
}

intptr_t Proc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    // Null until WM_INITDIALOG has stored the page; some messages arrive earlier, which is why the
    // cases below test it.
    auto* page = reinterpret_cast<Page*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            page = reinterpret_cast<Page*>(l);
            page->dialog = dlg;
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            RECT area{};
            pw::GetWindowRect(pw::GetDlgItem(dlg, kPointArea), &area);
            POINT tl{area.left, area.top};
            pw::ScreenToClient(dlg, &tl);
            pw::DestroyWindow(pw::GetDlgItem(dlg, kPointArea));
            // The placeholder only marks the place: its screen rectangle is moved to dialog
            // coordinates with the size kept, and the real control takes over its id.
            const RECT pr{tl.x, tl.y, tl.x + area.right - area.left, tl.y + area.bottom - area.top};
            page->points.Create(pr, dlg, kPointArea);
            page->manager.Create(dlg, kManagerList);
            FillEditList(dlg, &page->editList);
            page->points.SetRanges(-60.0f, 0.0f, -60.0f, 0.0f);
            // Relative to the control itself, leaving a margin of 6 on every side.
            page->points.SetPlotRect(RECT{6, 6, pr.right - pr.left - 6, pr.bottom - pr.top - 6});
            page->points.SetPointCount(3);
            page->points.SetPoint(0, {-50.0f, -50.0f});
            page->points.SetPoint(1, {-24.0f, -18.0f});
            page->points.SetPoint(2, {-6.0f, -4.0f});
            page->points.EnablePopup(true);
            page->points.SetCaptions("INPUT:", "OUTPUT:", "[dB]", "[dB]");
            page->frame.Create(kFrame, dlg, 0);
            page->latchedButton.Create(kLatchedButton, kButtonIcon, dlg, 16, 16, 4, 0);
            page->latchedButton.latched = 1;
            page->plainButton.Create(kPlainButton, kButtonIcon, dlg, 16, 16, 4, 1);
            page->low = ui::MeterBox{};
            page->low.right = 42, page->low.bottom = 140, page->low.width = 14, page->low.height = 100;
            // The second meter copies the first and moves its right edge from 42 to 92, so a
            // change to the size above applies to both.
            page->high = page->low;
            page->high.right = 92;
            if (page->tip.CreateTipWindow(dlg, 6211, "TipDefault")) {
                page->tip.SetTipText(
                    "</TT_STYLE INI=\"TipWithHeader\">Level meters\n"
                    "Green to -10 dB, yellow to 0 dB, red above.\nRead <TL INI=\"LinkMore\">more</TL> about meters",
                    0, nullptr);
                RECT dr{};
                pw::GetWindowRect(dlg, &dr);
                // Screen coordinates: 8 to the right of the dialog and 40 below its top edge.
                POINT at{dr.right + 8, dr.top + 40};
                page->tip.ShowTip(0, &at, 0);
            }
            return 1;
        }
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            // The BeginPaint and EndPaint pair validates the window; without it WM_PAINT would
            // keep coming. The meters are drawn afterwards because they take the window, not this
            // paint DC.
            pw::BeginPaint(dlg, &ps);
            pw::EndPaint(dlg, &ps);
            if (page) PaintMeters(dlg, page);
            return 1;
        }
        case pw::WM_KEYDOWN:
            if (page) page->manager.list.HandleKey(static_cast<pw::UINT>(w));
            return 1;
        case pw::WM_COMMAND:
            if (pw::LOWORD(w) == pw::IDOK || pw::LOWORD(w) == pw::IDCANCEL) {
                // EndDialog is meant for modal dialogs and would only hide a modeless one, so OK
                // and Cancel are swallowed here and CloseListsGalleryPage does the closing.
                if (page && page->modeless) return 1;
                pw::EndDialog(dlg, pw::LOWORD(w));
                return 1;
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

// Returns 0 on success and 1 on failure, like a process exit code. With an empty dir no pictures
// are made and written starts out true.
int RunListsGallery(const std::string& dir) {
    pw::DialogTemplate t;
    if (!plat::res::LoadDialogResource(kTemplate, &t)) return 1;
    auto page = std::make_unique<Page>();
    bool done = false, written = dir.empty();
    pw::SetModalIdleHook([&](HWND dlg) {
        // The idle hook can run many times and for other modal dialogs; only the first call for
        // this page's dialog does the work.
        if (done || dlg != page->dialog) return;
        done = true;
        if (!dir.empty()) {
            std::string error;
            // The second picture is skipped when the first fails, so error describes the one that
            // went wrong.
            written = plat::gfx::WritePng(dir + "/gallery-lists.png", pw::SnapshotWindow(dlg, false), &error) &&
                      plat::gfx::WritePng(dir + "/gallery-lists-tip.png", pw::SnapshotWindow(page->tip.Handle(), false),
                                          &error);
            if (!written) std::fprintf(stderr, "gallery-lists: %s\n", error.c_str());
        }
        // Ends the dialog even if writing failed; the failure then shows in the return value.
        pw::EndDialog(dlg, pw::IDOK);
    });
    const intptr_t result = pw::DialogBoxIndirectParam(t, nullptr, &Proc, reinterpret_cast<LPARAM>(page.get()));
    // The hook refers to locals of this function and must be removed before they go out of scope.
    pw::SetModalIdleHook(nullptr);
    return result == pw::IDOK && written ? 0 : 1;
}

// The caller owns the returned page and must give it back to CloseListsGalleryPage. On failure the
// unique_ptr frees it and null is returned.
ListsGalleryPage* OpenListsGalleryPage(HWND owner) {
    pw::DialogTemplate t;
    if (!plat::res::LoadDialogResource(kTemplate, &t)) return nullptr;
    auto page = std::make_unique<Page>();
    page->modeless = true;
    HWND dlg = pw::CreateDialogIndirectParam(t, owner, &Proc, reinterpret_cast<LPARAM>(page.get()));
    if (!dlg) return nullptr;
    pw::ShowWindow(dlg, pw::SW_SHOW);
    return page.release();
}

void CloseListsGalleryPage(ListsGalleryPage* page) {
    if (!page) return;
    // The window must go before the page, since its procedure and controls still use the page's
    // memory. It is tested first because it may already have been destroyed, for example with its
    // owner.
    if (pw::IsWindow(page->dialog)) pw::DestroyWindow(page->dialog);
    delete page;
}

// The three accessors accept null and return pointers into the page, valid only until it is
// closed.
HWND ListsGalleryWindow(ListsGalleryPage* page) { return page ? page->dialog : nullptr; }
CVXListCtrl* ListsGalleryEditList(ListsGalleryPage* page) { return page ? &page->editList : nullptr; }
CListsManagerPage* ListsGalleryManager(ListsGalleryPage* page) { return page ? &page->manager : nullptr; }
