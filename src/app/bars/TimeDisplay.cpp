// The time display window and the row texts it shows.
#include "app/bars/TimeDisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/shell/MainFrame.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "mixer/TransportConsole.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/base/AppServices.h"
#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "ui/RemoteTransport.h"
#include "ui/widgets/ToolTip.h"
#include "ui/skin/Sctrl.h"
#include "view/heads/HeadDraw.h"

using namespace plat::win;
namespace pg = plat::gfx;

// Shows a project's position, length, end and related times in a small window of text rows. The
// settings choose how many rows there are and which kind of value each one shows. Callers format a
// value and pass it to DrawField, which compares it with a per-row character cache and draws only
// the cells that changed; Paint rebuilds the window from that cache alone. A double click opens an
// in-place edit whose value goes back through SetDisplayFieldValue into the project's range. The
// window pointer, font and caches are shared file state, and InstallTimeDisplayHooks has to run
// first because it fills the labels.
TimeDisplayHooks& GetTimeDisplayHooks() {
    static TimeDisplayHooks h;
    return h;
}

// Row under the last right click. The popup's commands arrive later through the main frame, so
// TimeDisplayCommand reads the row from here and clamps it before using it as an index.
int32_t TimeDisplayMenuRow = 0;

namespace {

TimeDisplayHooks& H() { return GetTimeDisplayHooks(); }

// Posted to the window to close its in-place edit (wParam: apply the value).
constexpr UINT kCloseEditMessage = WM_USER + 0x310;

// Kinds run from 0 to 22. Numbers without an entry in kKindTexts, such as 11 to 16, keep empty
// labels.
constexpr int kKinds = 23;
char g_longLabel[kKinds][10];
char g_shortLabel[kKinds][5];

struct KindText {
    int kind;
    const char* longLabel;
    const char* shortLabel;
};
constexpr KindText kKindTexts[] = {
    {0, "Pos", "St."},      {1, "Len", "Len"},     {2, "End", "End"},       {3, "Mouse", "Act"},
    {4, "SrcIn", "SI"},     {5, "SrcOut", "SO"},   {6, "DstIn", "DI"},      {7, "DstOut", "DO"},
    {8, "Mixer", "Mix"},    {9, "SrcPos", "SP"},   {10, "DstPos", "DP"},    {17, "RecSpace", "RSp"},
    {18, "CD Pos", "CDS"},  {19, "CD End", "CDE"}, {20, "CD Trk", "CDT"},   {21, "TrkEnd", "TrE"},
    {22, "RecPos", "Rec"},
};

// The window and its drawing state.
CTimeDisplay* g_window = nullptr;
// Characters on screen, by row and column. 0 means an empty cell; spaces are stored as 0 too, and
// the label's letters are entered as well.
char g_cache[kTimeDisplayRows][kTimeDisplayColumns];
// Number of empty cells before the right-aligned text when the row was last drawn. Clearing it to
// 0 makes the next shorter text count as a change that needs a full repaint.
int g_blanks[kTimeDisplayRows];
// Left edge of each cell in client pixels, set by UpdateLayout. Drawing before the first layout
// would put all cells at 0.
int32_t g_columnX[kTimeDisplayRows][kTimeDisplayColumns];
pg::HFONT g_font = nullptr;
// Height, width and face name are overwritten by ApplyFont at each layout; the other attributes
// last from one opening of the window to the next.
pg::LOGFONT g_logFont{};
// Set once the stored rectangle has been applied, so that later openings skip it unless
// OpenTimeDisplay is asked to reset the placement.
bool g_placementApplied = false;
// The window was open when the main frame went (the settings writer keeps it open for the next start).
bool g_openAtExit = false;

// Cuts the text to the cell size with its terminator and turns a null text into an empty one.
void CopyCell(char* cell, size_t size, const char* text) {
    std::snprintf(cell, size, "%s", text ? text : "");
}

// The count comes from the settings and bounds loops over the fixed row arrays, so it is clamped
// here. It can be 0, and callers that divide by it must guard against that.
int Rows() {
    const int r = GetSettings().TimeDisplayRows[kTimeDisplayContext];
    return std::clamp(r, 0, kTimeDisplayRows);
}
int RowKind(int row) { return GetSettings().TimeEditMap[kTimeDisplayContext][row]; }

void ClearCaches() {
    std::memset(g_cache, 0, sizeof g_cache);
    std::memset(g_blanks, 0, sizeof g_blanks);
}

ProjektInfo* CurrentProject() { return GI ? GI->gi_CurrentProject : nullptr; }
bool IsPlaying(ProjektInfo* pi) { return PlaybackActive && pi && GetPlayProject() == pi; }
// The two ends of a range may be stored in either order, so code here reads them through LowBound
// and HighBound instead of taking ri_Left as the start.
int32_t LowBound(ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
int32_t HighBound(ProjektInfo* pi) { return std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
bool EmptyRange(ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right; }
// While this project plays, the position is the moving play position; otherwise it is the start of
// the range, which is the cursor when the range is empty.
int32_t PositionOf(ProjektInfo* pi) { return IsPlaying(pi) ? GetPlayPosition(pi) : LowBound(pi); }

// A position or length of a kind as the counters show it (empty for negative values).
void CounterText(ProjektInfo* pi, int64_t value, int32_t kind, char* out, size_t size) {
    if (value < 0) {
        if (size) out[0] = 0;
        return;
    }
    // Values above the 32-bit range are shown as INT32_MAX. Kind 1 is a length rather than a
    // position and tells the formatter so.
    FormatPosition(pi, static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)), out, kind == 1 ? 1 : 0, 1, 0, size);
    const size_t n = std::strlen(out);
    // Drops the unit to save columns: "1500 ms" becomes "1500".
    if (n >= 3 && std::strcmp(out + n - 3, " ms") == 0) out[n - 3] = 0;
}

void SetRange(ProjektInfo* pi, int32_t a, int32_t b) {
    pi->pi_RangeInfo.ri_Left = a;
    pi->pi_RangeInfo.ri_Right = b;
}

void SetCursor(ProjektInfo* pi, int32_t p, bool scroll) {
    SetRange(pi, p, p);
    // The view is not scrolled while this project plays, even though the range has changed.
    if (scroll && !IsPlaying(pi) && H().scrollViewToCursor) H().scrollViewToCursor(pi);
}

// To be called after a range change: the hook hears of it first, then the rows are redrawn from
// the new values. Flag 2 without 8 leaves the caches in place, so only changed characters are
// drawn.
void Refreshed(ProjektInfo* pi) {
    if (H().rangeChanged) H().rangeChanged(pi);
    UpdateTimeDisplays(pi, 2);
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void ApplyFont(HWND hwnd, int32_t height, int32_t width) {
    g_logFont.lfHeight = height;
    g_logFont.lfWidth = width;
    std::snprintf(g_logFont.lfFaceName, sizeof g_logFont.lfFaceName, "%s", GetSettings().TimeWindowFontName.c_str());
    pg::HFONT f = pg::CreateFontIndirect(&g_logFont);
    // If no font can be made, the previous one stays in use. Otherwise the window gets the new
    // font before the old one is deleted, so it never holds a deleted handle.
    if (!f) return;
    SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), 0);
    if (g_font) pg::DeleteObject(g_font);
    g_font = f;
}

}  // namespace

void InitTimeDisplayLabels() {
    for (int k = 0; k < kKinds; ++k) {
        g_longLabel[k][0] = 0;
        g_shortLabel[k][0] = 0;
    }
    for (const KindText& t : kKindTexts) {
        CopyCell(g_longLabel[t.kind], sizeof g_longLabel[t.kind], t.longLabel);
        CopyCell(g_shortLabel[t.kind], sizeof g_shortLabel[t.kind], t.shortLabel);
    }
    // These three labels come from the string resources and replace the table's texts; the second
    // argument is the fallback. They must follow the loop, which would overwrite them.
    CopyCell(g_longLabel[1], sizeof g_longLabel[1], LoadResString(44, "Len"));
    CopyCell(g_longLabel[2], sizeof g_longLabel[2], LoadResString(45, "End"));
    CopyCell(g_shortLabel[0], sizeof g_shortLabel[0], LoadResString(46, "St."));
}

// Returns an empty string rather than null for an unknown kind, since callers pass the result
// straight to strlen.
const char* GetDisplayFieldLabel(int32_t kind) { return kind >= 0 && kind < kKinds ? g_longLabel[kind] : ""; }
const char* GetDisplayFieldShortLabel(int32_t kind) { return kind >= 0 && kind < kKinds ? g_shortLabel[kind] : ""; }

CTimeDisplay* GetTimeDisplay() { return g_window; }

// ---- The window ----

CTimeDisplay::CTimeDisplay(HWND parent) : DialogWindow(kTimeDisplayDialog, parent) {}

CTimeDisplay::~CTimeDisplay() {
    delete edit_;
    edit_ = nullptr;
}

bool CTimeDisplay::OnInitDialog() {
    DialogWindow::OnInitDialog();
    ClearCaches();
    // Only the first opening starts from a blank font description. Later ones find a face name and
    // keep the weight and style chosen in the font dialog.
    if (!g_logFont.lfFaceName[0]) {
        g_logFont = pg::LOGFONT{};
        g_logFont.lfWeight = 400;
    }
    UpdateLayout(false);
    return false;
}

// Returns -1 when no row is hit. The integer division leaves spare pixels at the bottom: with a
// height of 65 and 2 rows each row has 32 pixels, so y = 64 gives row 2 and is rejected.
int CTimeDisplay::RowAt(int32_t y) const {
    const int rows = Rows();
    if (rows <= 0) return -1;
    RECT r;
    GetClientRect(Handle(), &r);
    const int32_t h = (r.bottom - r.top) / rows;
    if (h <= 0) return -1;
    const int row = y / h;
    return row >= 0 && row < rows ? row : -1;
}

// Forgets one row and repaints the window at once. UpdateWindow runs Paint before returning, so
// the other rows come back from their caches, and this one shows only its label until DrawField
// goes on to fill it.
void CTimeDisplay::RepaintAll(int row) {
    std::memset(g_cache[row], 0, sizeof g_cache[row]);
    g_blanks[row] = 0;
    ++fullRepaints;
    InvalidateRect(Handle(), nullptr, true);
    UpdateWindow(Handle());
}

void CTimeDisplay::DrawField(const char* text, int32_t kind, bool force) {
    HWND hwnd = Handle();
    if (!hwnd) return;
    int row = -1;
    // Only the first row set to this kind is drawn. A kind without a row ends the call, so callers
    // may offer values without checking the row setup.
    for (int r = 0; r < Rows(); ++r)
        if (RowKind(r) == kind) {
            row = r;
            break;
        }
    // The row under the open edit is left alone, otherwise a running position would be drawn over
    // what the user types.
    if (row < 0 || (edit_ && editRow_ == row)) return;
    std::string t = text ? text : "";
    // A text that is too long loses its beginning, because the last characters are the ones that
    // change fastest. n is then the number of empty cells to its left.
    if (t.size() > kTimeDisplayColumns) t = t.substr(t.size() - kTimeDisplayColumns);
    const int n = kTimeDisplayColumns - static_cast<int>(t.size());
    const char* shortLabel = GetDisplayFieldShortLabel(kind);
    if (!force) {
        // Leftovers to the left of a shorter text call for a full repaint: going from 11 to 8
        // characters raises n by 3, which exceeds the stored count. The other two tests look for
        // old characters in cells that now belong to the blank part. Forced calls skip this, as
        // they refill every cell themselves.
        const bool shorter = g_blanks[row] < n;
        const bool colonText = n >= 6 && g_cache[row][5] == ':';
        const bool overLabel = n >= 2 && static_cast<int>(std::strlen(shortLabel)) < n && g_cache[row][n - 1] != 0;
        if (shorter || colonText || overLabel) RepaintAll(row);
    }
    // Read after the possible RepaintAll, which resets the count to 0. Once an empty text has been
    // drawn the count equals the column number, so repeated empty texts do not fill the band
    // again.
    const bool heldLonger = g_blanks[row] < kTimeDisplayColumns;
    HDC dc = GetDC(hwnd);
    if (!dc) return;
    pg::HFONT oldFont = g_font ? dc->SelectObject(g_font) : nullptr;
    const SettingsRecord& s = GetSettings();
    dc->SetTextColor(s.Colours.TimeWindowFont);
    dc->SetBkMode(pg::TRANSPARENT);
    RECT client;
    GetClientRect(hwnd, &client);
    const int32_t h = g_logFont.lfHeight > 0 ? g_logFont.lfHeight : -g_logFont.lfHeight;
    // The factor 0.8333 undoes the 1.2 by which UpdateLayout enlarges the font, so rows are spaced
    // by their share of the window. With a height of 64 and 2 rows, h is 38 and row 1 runs from 27
    // to 59. The tenth of h moves the text up a little.
    const int32_t top = static_cast<int32_t>(row * h * 0.8333333333333334 - h / 10.0);
    const int32_t bottom = static_cast<int32_t>((row + 1) * h * 0.8333333333333334 - h / 10.0);
    pg::HBRUSH back = pg::CreateSolidBrush(s.Colours.TimeWindowBack);
    auto cell = [&](int c) {
        // The last cell reaches to the window edge and so takes the pixels left over from dividing
        // the width by the column count.
        const int32_t right = c + 1 < kTimeDisplayColumns ? g_columnX[row][c + 1] : client.right;
        return RECT{g_columnX[row][c], top, right, bottom};
    };
    if (kind == 8 || (t.empty() && heldLonger)) {
        RECT band{g_columnX[row][0], top, client.right, bottom};
        dc->FillRect(&band, back);
        std::memset(g_cache[row], 0, sizeof g_cache[row]);
    } else {
        for (int c = 0; c < n; ++c)
            if (g_cache[row][c] != 0 || force) {
                RECT r = cell(c);
                dc->FillRect(&r, back);
                g_cache[row][c] = 0;
            }
    }
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        const int c = n + i;
        const char ch = t[i] == ' ' ? 0 : t[i];
        // Unchanged cells are skipped: going from "00:00:01:00" to "00:00:01:01" fills and draws a
        // single character. This is what keeps a running counter from flickering.
        if (ch == g_cache[row][c] && !force) continue;
        RECT r = cell(c);
        dc->FillRect(&r, back);
        if (ch) dc->TextOut(g_columnX[row][c], top, &t[i], 1);
        g_cache[row][c] = ch;
        ++charsDrawn;
    }
    // The label at the row's first column.
    const int labelLen = static_cast<int>(std::strlen(shortLabel));
    dc->TextOut(g_columnX[row][0], top, shortLabel, labelLen);
    // The label is entered in the cache so that the next call clears and redraws its cells. It
    // stops at n, where the value's own characters begin.
    for (int c = 0; c < labelLen && c < n; ++c) g_cache[row][c] = shortLabel[c];
    g_blanks[row] = n;
    pg::DeleteObject(back);
    if (oldFont) dc->SelectObject(oldFont);
    ReleaseDC(hwnd, dc);
}

// Draws from the caches and the settings without asking the project for values, so it can run at
// any time, including inside DrawField by way of RepaintAll.
void CTimeDisplay::Paint() {
    HWND hwnd = Handle();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    const SettingsRecord& s = GetSettings();
    RECT client;
    GetClientRect(hwnd, &client);
    pg::HBRUSH back = pg::CreateSolidBrush(s.Colours.TimeWindowBack);
    dc->FillRect(&client, back);
    pg::DeleteObject(back);
    pg::HFONT oldFont = g_font ? dc->SelectObject(g_font) : nullptr;
    dc->SetTextColor(s.Colours.TimeWindowFont);
    dc->SetBkMode(pg::TRANSPARENT);
    const int32_t h = g_logFont.lfHeight > 0 ? g_logFont.lfHeight : -g_logFont.lfHeight;
    for (int row = 0; row < Rows(); ++row) {
        const int32_t top = static_cast<int32_t>(h * row * 0.8333333333333334 - h / 10.0);
        const char* label = GetDisplayFieldShortLabel(RowKind(row));
        const int len = static_cast<int>(std::strlen(label));
        dc->TextOut(g_columnX[row][0], top, label, len);
        // Starts behind the label, whose letters are also in the cache and have just been drawn.
        for (int c = len; c < kTimeDisplayColumns; ++c)
            if (g_cache[row][c]) dc->TextOut(g_columnX[row][c], top, &g_cache[row][c], 1);
    }
    if (oldFont) dc->SelectObject(oldFont);
    EndPaint(hwnd, &ps);
}

void CTimeDisplay::UpdateLayout(bool afterFontDialog) {
    HWND hwnd = Handle();
    if (!hwnd) return;
    // The edit was placed and given its font for the old layout, so it is discarded without
    // applying its value.
    if (edit_) CloseEdit(false);
    RECT r;
    GetClientRect(hwnd, &r);
    const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
    for (int row = 0; row < kTimeDisplayRows; ++row)
        for (int c = 0; c < kTimeDisplayColumns; ++c) g_columnX[row][c] = c * (w / kTimeDisplayColumns);
    const int rows = std::max(1, Rows());
    // The font height follows from the window height and the number of rows, so this must run
    // again whenever either changes. With a height of 64 and 2 rows it is 38, or 44 after the font
    // dialog.
    ApplyFont(hwnd, static_cast<int32_t>(hgt * (afterFontDialog ? 1.4 : 1.2) / rows),
              static_cast<int32_t>(w * 0.052083333333333336));
    // Otherwise the caches are kept, and the repaint below shows the same texts at the new column
    // positions.
    if (afterFontDialog) ClearCaches();
    InvalidateRect(hwnd, nullptr, true);
}

bool CTimeDisplay::ChooseDisplayFont() {
    // The dialog works on a copy, so cancelling changes nothing. The chosen size is not kept,
    // because UpdateLayout derives it from the window; weight and style are. The face name travels
    // through the settings, from where ApplyFont reads it.
    pg::LOGFONT lf = g_logFont;
    if (!ChooseFont(Handle(), &lf)) return false;
    g_logFont = lf;
    GetSettings().TimeWindowFontName = std::string(lf.lfFaceName).substr(0, 29);
    UpdateLayout(true);
    return true;
}

void CTimeDisplay::ShowTextInCaption(bool flag) {
    HWND hwnd = Handle();
    if (!hwnd) return;
    // The original caption is saved on the first call only; a later call would otherwise save the
    // substituted text as the original.
    if (!captionSaved_) {
        savedCaption_ = GetWindowString(hwnd);
        captionSaved_ = true;
    }
    if (flag) SetWindowText(hwnd, GetDlgItemString(hwnd, 571).c_str());
    else SetWindowText(hwnd, savedCaption_.c_str());
}

void CTimeDisplay::OpenEdit(int32_t y) {
    // The rows show the current project; its values are the ones edited.
    ProjektInfo* pi = CurrentProject();
    if (!pi) return;
    const int row = RowAt(y);
    if (row < 0) return;
    const int32_t kind = RowKind(row);
    const int64_t value = GetDisplayFieldValue(pi, kind);
    // A negative value marks kinds that cannot be edited, such as 3, 8 and 17.
    if (value < 0) return;
    if (edit_) CloseEdit(false);
    RECT r;
    GetClientRect(Handle(), &r);
    const int rows = std::max(1, Rows());
    const int32_t height = (r.bottom - r.top) / rows;
    const int32_t w = r.right - r.left;
    // The edit begins a fifth of a row above its row and three sixteenths in from the left, which
    // leaves room for the label. With a height of 64 and 2 rows, row 1 gives top 25 and an edit
    // height of 39.
    const int32_t top = static_cast<int32_t>(row * height - height * 0.2);
    HWND e = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_RIGHT | ES_MULTILINE,
                            w * 3 / 16, top, w - w * 3 / 16, (row + 1) * height - top, Handle(), kTimeDisplayEditId);
    if (!e) return;
    edit_ = new CSmpteEdit();
    edit_->Attach(e);
    editRow_ = row;
    const uint32_t flags = kind == 0 ? 0x13A : kind == 1 ? 0x3B : 0x3A;
    edit_->Init(pi, value, flags, g_font);
    SetFocus(e);
}

void CTimeDisplay::CloseEdit(bool apply) {
    if (!edit_) return;
    CSmpteEdit* e = edit_;
    const int row = editRow_;
    edit_ = nullptr;  // first: the focus change below must not close it again
    editRow_ = -1;
    HWND eh = e->Handle();
    if (apply) {
        ProjektInfo* pi = CurrentProject();
        const int64_t v = e->GetTime();
        // Must come after edit_ has been cleared: setting the value redraws the rows, and
        // DrawField would still skip the edited one. It must also come before the delete, since
        // the value is read from the object.
        if (pi && row >= 0) SetDisplayFieldValue(pi, RowKind(row), v);
    }
    delete e;
    if (IsWindow(eh)) plat::win::DestroyWindow(eh);
    InvalidateRect(Handle(), nullptr, true);
    // Destroying the edit can leave no window with the focus; the main frame then takes it, so
    // that keys keep working.
    if (GetMainFrame() && GetFocus() == nullptr) SetFocus(GetMainFrame()->Handle());
}

bool CTimeDisplay::OnCommand(int id, int code, HWND control) {
    (void)control;
    if (id != kTimeDisplayEditId || !edit_) return false;
    // The edit is closed after its own message handling has returned.
    if (code == EN_CHANGE) {
        // Enter and Escape show up as flags during a change notification. wParam 1 applies the
        // value, 0 discards it.
        if (edit_->Flags() & SEF_ENTER_PRESSED) PostMessage(Handle(), kCloseEditMessage, 1, 0);
        else if (edit_->Flags() & SEF_ESCAPE_PRESSED) PostMessage(Handle(), kCloseEditMessage, 0, 0);
        return true;
    }
    // Leaving the edit applies its value. After Escape this does no harm, because CloseEdit has
    // cleared edit_ before the window goes and the test above then returns false. A second posted
    // close finds no edit and does nothing.
    if (code == EN_KILLFOCUS) {
        PostMessage(Handle(), kCloseEditMessage, 1, 0);
        return true;
    }
    return false;
}

intptr_t CTimeDisplay::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    HWND hwnd = Handle();
    switch (msg) {
        case WM_PAINT:
            Paint();
            *handled = true;
            return 0;
        // Paint fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND:
            *handled = true;
            return 1;
        case WM_SIZE:
            UpdateLayout(false);
            return 0;
        case WM_LBUTTONDBLCLK:
            OpenEdit(GET_Y_LPARAM(l));
            *handled = true;
            return 0;
        case WM_LBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
            if (edit_) CloseEdit(true);
            return 0;
        case WM_RBUTTONDOWN: {
            if (edit_) CloseEdit(false);
            const int row = RowAt(GET_Y_LPARAM(l));
            // A click outside the rows selects row 0, so that the popup's field commands still
            // have a target.
            TimeDisplayMenuRow = row < 0 ? 0 : row;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ClientToScreen(hwnd, &p);
            HMENU menu = plat::res::LoadMenuResource(kPopupTimeDisplay);
            if (menu && GetMainFrame()) {
                HMENU popup = GetSubMenu(menu, 0);
                // The main frame is the menu's owner and receives its commands, which then reach
                // TimeDisplayCommand. The menu wants screen coordinates, hence the conversion
                // above.
                TrackPopupMenu(popup ? popup : menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x - 10, p.y - 22,
                               GetMainFrame()->Handle());
            }
            if (menu) DestroyMenu(menu);
            *handled = true;
            return 0;
        }
        case kCloseEditMessage:
            CloseEdit(w != 0);
            *handled = true;
            return 0;
        case WM_KILLFOCUS:
            // wParam is the window gaining the focus. When that is the edit itself, it has just
            // been opened and must stay.
            if (edit_ && reinterpret_cast<HWND>(w) && reinterpret_cast<HWND>(w) != edit_->Handle()) CloseEdit(true);
            return 0;
        case WM_CLOSE:
            // The order matters: saving the placement needs g_window, and g_window must be null
            // before the window is destroyed, or OnDestroy would take this for a program exit and
            // mark the window as open for the next start.
            SaveTimeDisplayPlacement(true);
            g_openAtExit = false;
            g_window = nullptr;
            DestroyWindow();
            *handled = true;
            return 0;
        default: return 0;
    }
}

bool CTimeDisplay::PreTranslateMessage(MSG* msg) {
    // Keys for the edit are left alone, so that typing a time does not trigger shortcuts or move
    // the view.
    if (edit_ && msg->hwnd == edit_->Handle()) return false;
    if (msg->hwnd != Handle()) return false;
    const UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_CHAR && m != WM_SYSKEYDOWN) return false;
    // The main frame's shortcuts work while the window has the focus: the key goes
    // through the pre-translation as if it were the frame's.
    if ((m == WM_KEYDOWN || m == WM_SYSKEYDOWN) && GetMainFrame()) {
        MSG copy = *msg;
        copy.hwnd = GetMainFrame()->Handle();
        if (plat::win::PreTranslateMessage(&copy)) return true;
    }
    ProjektInfo* pi = CurrentProject();
    if (m == WM_CHAR) {
        // The space bar reaches the view here and is left out of the WM_KEYDOWN case below, so one
        // press is not delivered twice.
        if (msg->wParam == ' ' && pi && H().viewKeyDown) H().viewKeyDown(pi, VK_SPACE, 0);
        return true;
    }
    if (m == WM_KEYDOWN && msg->wParam != VK_SPACE && pi && H().viewKeyDown)
        H().viewKeyDown(pi, static_cast<uint32_t>(msg->wParam), static_cast<uint32_t>(msg->lParam));
    if (m == WM_KEYUP && pi && H().viewKeyUp)
        H().viewKeyUp(pi, static_cast<uint32_t>(msg->wParam), static_cast<uint32_t>(msg->lParam));
    return false;
}

void CTimeDisplay::OnDestroy() {
    // Destroyed with its owner: the placement and the open state are kept for the settings.
    if (g_window == this) {
        SaveTimeDisplayPlacement(true);
        g_openAtExit = true;
        g_window = nullptr;
    }
}

void CTimeDisplay::PostNcDestroy() {
    if (g_window == this) g_window = nullptr;
    // The object owns itself once its window exists, so no pointer to it may be used after the
    // window has been destroyed.
    delete this;
}

// ---- Functions ----

void OpenTimeDisplay(bool resetPlacement) {
    if (g_window) return;
    g_openAtExit = false;
    if (resetPlacement) g_placementApplied = false;
    HWND frame = GetMainFrame() ? GetMainFrame()->Handle() : nullptr;
    auto* w = new CTimeDisplay(frame);
    g_window = w;
    if (!w->Create()) {
        g_window = nullptr;
        delete w;
        return;
    }
    HWND hwnd = w->Handle();
    if (!g_placementApplied) {
        g_placementApplied = true;
        SettingsRecord& s = GetSettings();
        RECT r{s.TimeWindowLeft, s.TimeWindowTop, s.TimeWindowRight, s.TimeWindowBottom};
        const int32_t dw = GetSystemMetrics(SM_CXSCREEN), dh = GetSystemMetrics(SM_CYSCREEN);
        // An empty or reversed stored rectangle is replaced by one of 210 by 64 pixels at the top
        // right: on a screen 1920 wide, from 1700 to 1910.
        if (r.right <= r.left || r.bottom <= r.top) r = RECT{dw - 220, 22, dw - 10, 86};
        // A window reaching past the bottom or right edge is moved, not shrunk. With a screen
        // height of 1080, a span of 1036 to 1100 becomes 1016 to 1080.
        if (r.bottom > dh) {
            const int32_t d = r.bottom - dh;
            r.top -= d;
            r.bottom -= d;
        }
        if (r.right > dw) {
            const int32_t d = r.right - dw;
            r.left -= d;
            r.right -= d;
        }
        WINDOWPLACEMENT wp;
        GetWindowPlacement(hwnd, &wp);
        wp.rcNormalPosition = r;
        wp.showCmd = SW_SHOWNOACTIVATE;
        SetWindowPlacement(hwnd, &wp);
    }
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    w->UpdateLayout(false);
    w->DrawField("00:00:00:00", 0, false);
    // The window is a display, so the keyboard focus goes back to the main frame after opening.
    if (frame) SetFocus(frame);
}

void CloseTimeDisplay() {
    // Goes through WM_CLOSE instead of destroying directly, because that handler saves the
    // placement and clears g_window.
    if (g_window) SendMessage(g_window->Handle(), WM_CLOSE, 0, 0);
}

// Returns whether the window is open. With save false it is a pure query, which is how the toggle
// command uses it. The normal rectangle is stored, so a minimised window still saves its restored
// place.
bool SaveTimeDisplayPlacement(bool save) {
    if (!g_window) return false;
    if (save) {
        WINDOWPLACEMENT wp;
        if (GetWindowPlacement(g_window->Handle(), &wp)) {
            SettingsRecord& s = GetSettings();
            s.TimeWindowLeft = wp.rcNormalPosition.left;
            s.TimeWindowTop = wp.rcNormalPosition.top;
            s.TimeWindowRight = wp.rcNormalPosition.right;
            s.TimeWindowBottom = wp.rcNormalPosition.bottom;
        }
    }
    return true;
}

void ChooseTimeDisplayFont() {
    if (!g_window) OpenTimeDisplay(false);
    if (g_window) g_window->ChooseDisplayFont();
}

void UpdateTimeDisplayLayout() {
    if (g_window) g_window->UpdateLayout(false);
}

void UpdateTimeDisplays(ProjektInfo* pi, uint32_t flags) {
    if (!g_window || !pi || pi != CurrentProject()) return;
    // No flags, or 2 together with 8, asks for a redraw from nothing. The caches are emptied
    // before the immediate repaint, so Paint shows just the labels and the calls below fill in the
    // values.
    if (flags == 0 || ((flags & 2) && (flags & 8))) {
        ClearCaches();
        ++g_window->fullRepaints;
        InvalidateRect(g_window->Handle(), nullptr, true);
        UpdateWindow(g_window->Handle());
    }
    char buf[64];
    CounterText(pi, PositionOf(pi), 0, buf, sizeof buf);
    g_window->DrawField(buf, 0, false);
    // An empty range is a cursor, so length and end are shown blank rather than as zero and the
    // cursor position.
    if (EmptyRange(pi)) {
        g_window->DrawField("", 1, false);
        g_window->DrawField("", 2, false);
    } else {
        CounterText(pi, HighBound(pi), 2, buf, sizeof buf);
        g_window->DrawField(buf, 2, false);
        CounterText(pi, static_cast<int64_t>(HighBound(pi)) - LowBound(pi), 1, buf, sizeof buf);
        g_window->DrawField(buf, 1, false);
    }
    // Kinds 4 to 7, 9 and 10 carry what their owners show; a refresh leaves them.
    g_window->DrawField("", 3, false);
    g_window->DrawField("", 8, false);
    for (int32_t kind = 17; kind <= 21; ++kind) {
        FormatDisplayField(pi, kind, buf, sizeof buf);
        g_window->DrawField(buf, kind, false);
    }
}

void ShowPositionField(ProjektInfo* pi, int64_t value, int32_t kind) {
    if (!pi || pi != CurrentProject()) return;
    char buf[64] = "";
    if (value >= 0) CounterText(pi, value, kind, buf, sizeof buf);
    if (g_window) g_window->DrawField(buf, kind, false);
    // The hook gets the position text only while the window is open, even if no row shows kind 0.
    if (kind == 0 && g_window && H().counterText) H().counterText(buf);
}

int ShowPositionInTimeDisplays(ProjektInfo* pi, int32_t position, int32_t field, uint32_t flags) {
    if (!pi) return 0;
    char text[64];
    // Field 17 updates its own row and that of kind 22, then carries on as field 22. The flags
    // become 66, which contains 2 but neither 8 nor 16: all rows are refreshed without a full
    // repaint, and the transport displays are left alone.
    if (field == 17) {
        FormatDisplayField(pi, 17, text, sizeof text);
        ShowTimeDisplayText(pi, text, 17);
        UpdateTimeFields(pi, position, 17, 66);
        FormatDisplayField(pi, 22, text, sizeof text);
        ShowTimeDisplayText(pi, text, 22);
        field = 22;
        flags = 66;
    }
    if (flags & 2) UpdateTimeDisplays(pi, flags);
    else ShowPositionField(pi, position, field);
    // Kinds 18 to 21 are measured from the current position, so they change whenever the position
    // does.
    if (field == 0 && g_window)
        for (int32_t k = 18; k <= 21; ++k) {
            FormatDisplayField(pi, k, text, sizeof text);
            ShowTimeDisplayText(pi, text, k);
        }
    // The transport console's displays show the same position, or the range anew.
    if (!(flags & 2)) ShowTransportPosition(pi, position, field);
    else if (flags & (8 | 16)) UpdateTransportDisplays();
    UpdateTimeFields(pi, position, field, static_cast<int32_t>(flags));
    return 1;
}

// Joins the non-empty cells, so the label comes first and spaces are lost: the label "Len" with
// the text "1 234" gives "Len1234" when the row has room for both.
std::string GetTimeDisplayRowText(int row) {
    if (!g_window || row < 0 || row >= kTimeDisplayRows) return {};
    std::string text;
    for (char c : g_cache[row])
        if (c) text += c;
    return text;
}

void ShowTimeDisplayText(ProjektInfo* pi, const char* text, int32_t kind) {
    if (!pi || pi != CurrentProject()) return;
    // Forced drawing refills the row's cells even if the cache says they are unchanged, and avoids
    // repainting the whole window.
    if (g_window) g_window->DrawField(text, kind, true);
}

void FormatDisplayField(ProjektInfo* pi, int32_t kind, char* out, size_t outSize) {
    if (!outSize) return;
    out[0] = 0;
    if (!pi) return;
    // -1 stands for "nothing to show" and becomes an empty text in CounterText. A missing hook or
    // a position before the start ends the same way: position 0 with a start at 44100 gives -44100
    // and a blank row.
    int64_t v = -1;
    const int32_t p = PositionOf(pi);
    switch (kind) {
        case 0: v = p; break;
        case 1: v = EmptyRange(pi) ? -1 : static_cast<int64_t>(HighBound(pi)) - LowBound(pi); break;
        case 2: v = EmptyRange(pi) ? -1 : HighBound(pi); break;
        case 17: {
            int64_t left = H().remainingRecordSamples ? H().remainingRecordSamples(pi) : 0;
            if (left < 0) left = 0;
            // The rate turns the sample count into a time. The project's own rate comes first,
            // then the record dialog's, and 44100 only if the settings flag is set.
            int32_t rate = pi->pi_SampleRate;
            if (rate <= 0 && H().recordDialogRate) rate = H().recordDialogRate();
            if (rate <= 0 && (GetSettings().Flags & 0x800000u)) rate = 44100;
            FormatSmpteF(nullptr, static_cast<double>(left), out, 1, pi->pi_TimeFormat, rate, outSize);
            return;
        }
        case 18: v = H().cdStartPosition ? static_cast<int64_t>(p) - H().cdStartPosition(pi) : -1; break;
        case 19: v = H().cdEndPosition ? static_cast<int64_t>(H().cdEndPosition(pi)) - p : -1; break;
        case 20: v = H().cdTrackStart ? static_cast<int64_t>(p) - H().cdTrackStart(pi, p) : -1; break;
        case 21: v = H().cdTrackEnd ? static_cast<int64_t>(H().cdTrackEnd(pi, p)) - p : -1; break;
        case 22: {
            const int32_t r = H().recordPosition ? H().recordPosition(pi) : -1;
            v = r >= 0 ? r : LowBound(pi);
            break;
        }
        default: return;
    }
    CounterText(pi, v, kind, out, outSize);
}

// The value an edit starts from. Unlike FormatDisplayField it uses the start of the range even
// during playback, because the range is what an edit changes. -1 means not editable.
int64_t GetDisplayFieldValue(ProjektInfo* pi, int32_t kind) {
    if (!pi) return -1;
    const int32_t s = LowBound(pi);
    int64_t v = -1;
    switch (kind) {
        case 0: return s;
        case 1: return static_cast<int64_t>(HighBound(pi)) - s;
        case 2: return HighBound(pi);
        case 18: v = H().cdStartPosition ? static_cast<int64_t>(s) - H().cdStartPosition(pi) : -1; break;
        case 19: v = H().cdEndPosition ? static_cast<int64_t>(H().cdEndPosition(pi)) - s : -1; break;
        case 20: v = H().cdTrackStart ? static_cast<int64_t>(s) - H().cdTrackStart(pi, s) : -1; break;
        case 21: v = H().cdTrackEnd ? static_cast<int64_t>(H().cdTrackEnd(pi, s)) - s : -1; break;
        case 22: {
            const int32_t r = H().recordPosition ? H().recordPosition(pi) : -1;
            return r >= 0 ? r : s;
        }
        default: return -1;
    }
    // Kinds 18 to 21 are raised to at least 0, so a row that shows blank because its value is
    // negative can still be edited, starting from 0.
    return std::max<int64_t>(v, 0);
}

void SetDisplayFieldValue(ProjektInfo* pi, int32_t kind, int64_t value) {
    if (!pi) return;
    // Both bounds are taken before anything is written, since SetRange overwrites the fields they
    // come from.
    const int32_t s = LowBound(pi), e = HighBound(pi);
    const bool alt = GetKeyState(VK_MENU) < 0;
    const int32_t v = Clamp32(value);
    switch (kind) {
        case 0:
            // With a range of 100 to 500, entering 200 gives 200 to 500, or 200 to 600 with Alt,
            // which moves the range and keeps its length. Entering 600 passes the end and gives
            // 500 to 600. A negative value leaves a cursor at 500.
            if (value < 0) SetCursor(pi, e, false);
            else if (EmptyRange(pi)) SetCursor(pi, v, true);
            else if (alt) SetRange(pi, v, Clamp32(static_cast<int64_t>(e) + v - s));
            else SetRange(pi, std::min(v, e), std::max(v, e));
            Refreshed(pi);
            return;
        case 1:
            // With 100 to 500, entering 50 gives 100 to 150. With Alt, or when entering -50, the
            // end stays fixed and the result is 450 to 500.
            if (value < 0) SetRange(pi, Clamp32(static_cast<int64_t>(e) + v), e);
            else if (alt) SetRange(pi, Clamp32(static_cast<int64_t>(e) - v), e);
            else SetRange(pi, s, Clamp32(static_cast<int64_t>(s) + v));
            Refreshed(pi);
            return;
        case 2:
            // With 100 to 500, entering 300 gives 100 to 300, and 50 gives 50 to 100. With Alt,
            // 700 moves the range to 300 to 700. A negative value leaves a cursor at 100.
            if (value < 0) SetCursor(pi, s, false);
            else if (alt) SetRange(pi, Clamp32(static_cast<int64_t>(s) + v - e), v);
            else SetRange(pi, std::min(v, s), std::max(v, s));
            Refreshed(pi);
            return;
        case 18: case 19: case 20: case 21: {
            // Kinds 18 to 21 are turned into an absolute position, which is then applied as kind 0
            // with the same Alt rule. For kind 19 with an end at 1000, a value of 200 gives
            // position 800.
            int64_t p = 0;
            if (kind == 18) p = value + (H().cdStartPosition ? H().cdStartPosition(pi) : 0);
            else if (kind == 19) {
                const int32_t end = H().cdEndPosition ? H().cdEndPosition(pi) : -1;
                p = (end >= 0 ? end : pi->pi_Length) - value;
            } else if (kind == 20) p = value + (H().cdTrackStart ? H().cdTrackStart(pi, s) : 0);
            else p = (H().cdTrackEnd ? H().cdTrackEnd(pi, s) : pi->pi_Length) - value;
            SetDisplayFieldValue(pi, 0, p);
            return;
        }
        case 22:
            // The cursor is not moved while recording; the rows are still refreshed and so show
            // the true value again.
            if (!(H().isRecording && H().isRecording())) SetCursor(pi, v, true);
            Refreshed(pi);
            return;
        default: return;
    }
}

// ---- Commands ----

namespace {

// The index plus one is the number of rows the command selects: 33356 stands for 3 rows.
constexpr UINT kRowCommands[] = {33354, 33355, 33356, 33357, 33793};
struct FieldCommand {
    UINT id;
    int32_t kind;
};
constexpr FieldCommand kFieldCommands[] = {{33785, 0}, {33786, 1},  {33787, 2},  {33788, 3},  {33789, 4},  {33790, 5},
                                           {33791, 6}, {33792, 7},  {33794, 8},  {33810, 9},  {33811, 10}, {33967, 17},
                                           {33983, 18}, {33986, 19}, {33987, 20}, {33988, 21}, {33990, 22}};

// Without a current project there are no values to format, so the window is only repainted from
// its caches.
void RefreshCurrent(uint32_t flags) {
    if (ProjektInfo* pi = CurrentProject()) UpdateTimeDisplays(pi, flags);
    else if (g_window) InvalidateRect(g_window->Handle(), nullptr, true);
}

}  // namespace

// Returns whether the command was handled here. With the update code it only sets menu check marks
// and changes nothing; cmdUI may be null then.
bool TimeDisplayCommand(unsigned id, int code, void* cmdUI) {
    auto* ui = static_cast<CmdUI*>(cmdUI);
    SettingsRecord& s = GetSettings();
    if (id == 33140) {
        if (code == CN_UPDATE_COMMAND_UI) {
            if (ui) ui->SetCheck(g_window ? 1 : 0);
            return true;
        }
        if (SaveTimeDisplayPlacement(false)) CloseTimeDisplay();
        else OpenTimeDisplay(false);
        return true;
    }
    if (code == CN_UPDATE_COMMAND_UI) {
        for (int i = 0; i < 5; ++i)
            if (kRowCommands[i] == id) {
                if (ui) ui->SetCheck(s.TimeDisplayRows[kTimeDisplayContext] == i + 1);
                return true;
            }
        for (const FieldCommand& f : kFieldCommands)
            if (f.id == id) {
                const int row = std::clamp(TimeDisplayMenuRow, 0, kTimeDisplayRows - 1);
                if (ui) ui->SetCheck(s.TimeEditMap[kTimeDisplayContext][row] == f.kind);
                return true;
            }
        return false;
    }
    switch (id) {
        case 33141:
            ChooseTimeDisplayFont();
            RefreshCurrent(0);
            return true;
        case 33142:
        case 33143: {
            pg::COLORREF& c = id == 33143 ? s.Colours.TimeWindowFont : s.Colours.TimeWindowBack;
            // The dialog gets a copy, so the setting changes only when a colour is confirmed.
            pg::COLORREF chosen = c;
            if (ChooseColor(GetMainFrame() ? GetMainFrame()->Handle() : nullptr, &chosen)) {
                c = chosen;
                RefreshCurrent(0);
            }
            return true;
        }
        default: break;
    }
    for (int i = 0; i < 5; ++i)
        if (kRowCommands[i] == id) {
            s.TimeDisplayRows[kTimeDisplayContext] = i + 1;
            if (g_window) {
                // The font height depends on the row count, so the layout is computed again; the
                // caches go first because their texts belong to the old arrangement.
                ClearCaches();
                g_window->UpdateLayout(false);
            }
            RefreshCurrent(0);
            return true;
        }
    for (const FieldCommand& f : kFieldCommands)
        if (f.id == id) {
            const int row = std::clamp(TimeDisplayMenuRow, 0, kTimeDisplayRows - 1);
            s.TimeEditMap[kTimeDisplayContext][row] = f.kind;
            // Flag 0 empties the caches, as the row's old characters belong to the kind it showed
            // before.
            RefreshCurrent(0);
            return true;
        }
    return false;
}

// ---- Start-up ----

void InstallTimeDisplayHooks() {
    InitTimeDisplayLabels();
    g_placementApplied = false;
    g_openAtExit = false;
    SettingsServices& sv = GetSettingsServices();
    // Also true after the window went down with its owner, so that settings written during exit
    // still record it as open.
    sv.isTimeDisplayOpen = [] { return g_window != nullptr || g_openAtExit; };
    sv.saveTimeDisplayPlacement = [] { SaveTimeDisplayPlacement(true); };
    SctrlOwnerHooks& sh = GetSctrlOwnerHooks();
    // The mixer's value text shows in the mixer row.
    sh.showValueText = [](ProjektInfo* pi, const char* text) { ShowTimeDisplayText(pi, text, 8); };
    // Creates the time editor for a control's edit window and hands it over as an untyped pointer.
    // The receiver owns it and must return it through releaseTimeEdit; null means that attaching
    // failed.
    sh.attachTimeEdit = [](SctrlControl* c, HWND edit, int64_t start, uint32_t initFlags) -> void* {
        auto* e = new CSmpteEdit();
        if (!e->Attach(edit)) {
            delete e;
            return nullptr;
        }
        e->Init(GetSctrlWindowProject(c->root), start, initFlags, nullptr);
        return e;
    };
    sh.timeEditMessage = [](void* obj, uint32_t msg, uintptr_t w, intptr_t l) -> bool {
        auto* e = static_cast<CSmpteEdit*>(obj);
        (void)l;
        if (msg == WM_KEYDOWN) return e->OnKey(static_cast<UINT>(w));
        if (msg == WM_COMMAND) return e->OnUnitsCommand(LOWORD(w));
        // WM_CHAR carries 8 for Backspace, the same number as VK_BACK. It is reported as handled
        // without being passed to OnChar.
        if (msg == WM_CHAR) return w == VK_BACK ? true : e->OnChar(static_cast<uint32_t>(w));
        return false;
    };
    sh.timeEditValue = [](void* obj) { return static_cast<CSmpteEdit*>(obj)->GetTime(); };
    sh.releaseTimeEdit = [](void* obj) { delete static_cast<CSmpteEdit*>(obj); };
    // The tooltips read the settings' switches.
    ToolTipSwitches& tt = GetToolTipSwitches();
    tt.flags2 = [] { return GetSettings().Flags2; };
    tt.flags3 = [] { return GetSettings().Flags3; };
    // The remote transport's main-frame services and option values.
    RemoteTransportHooks& rt = GetRemoteTransportHooks();
    // Runs timer 1 of the main frame every 10 milliseconds while on. Without a main frame there is
    // no window to own the timer, so nothing happens.
    rt.shuttleTimer = [](bool on) {
        if (!GetMainFrame()) return;
        if (on) SetTimer(GetMainFrame()->Handle(), 1, 10, nullptr);
        else KillTimer(GetMainFrame()->Handle(), 1);
    };
    rt.postFrameCommand = [](uint32_t id) { PostMainFrameMessage(WM_COMMAND, id, 0); };
    rt.optionValue = [](int32_t slot) { return GetOptionValue(slot); };
}
