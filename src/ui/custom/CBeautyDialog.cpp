// The older dialog base and the stacked pages.
#include "ui/custom/CBeautyDialog.h"

#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// The style word is fixed here and only read afterwards. kBeautyStyle, 0x1C000, contains 0x4000
// (wheel forwarding) and 0x8000 (focus on click) but not 0x8, so such dialogs keep their normal
// non-client paint.
CBeautyDialog::CBeautyDialog(int templateId, HWND parent, uint32_t style)
    : pw::DialogWindow(templateId, parent), style_(style) {}

bool CBeautyDialog::OnInitDialog() { return pw::DialogWindow::OnInitDialog(); }

// The shared brush is made on first use. The DC's background colour is set to match, so that text
// is not drawn on boxes of another colour. Callers must not delete the brush, as later requests
// return the same one.
pg::HBRUSH CBeautyDialog::OnCtlColor(pg::HDC dc, HWND, int) {
    if (!DialogFaceBrush) SetDialogColours();
    if (dc) dc->SetBkColor(DialogFaceColor);
    return DialogFaceBrush;
}

// Offers the notification to the control that sent it. Menu and accelerator commands carry no
// control window, and they, like controls without the hook, end in false.
bool CBeautyDialog::OnCommand(int id, int code, HWND control) {
    (void)id;
    if (control)
        if (auto* r = pw::FindWindowHook<CReflectedControl>(control))
            if (r->OnReflectedCommand(code)) return true;
    return false;
}

// The flag is only ever set to true here, never cleared, so the caller must pass it in as false. A
// result counts only when the flag is set.
intptr_t CBeautyDialog::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    switch (msg) {
        case pw::WM_NCPAINT:
            if (style_ & 0x8) *handled = true;
            return 0;
        case pw::WM_LBUTTONUP:
            // The flag stays unset, so the click still gets its usual handling after the focus has
            // moved.
            if (style_ & 0x8000) pw::SetFocus(Handle());
            return 0;
        case pw::WM_MOUSEWHEEL: {
            if (!(style_ & 0x4000)) return 0;
            POINT p{};
            pw::GetCursorPos(&p);
            // The delta sits in the high word as a signed 16-bit number. One notch back arrives as
            // 65416, and the int16_t cast turns it into -120 before widening. Since the forwarded
            // message has its own number, another dialog of this class under the cursor does not
            // forward it again.
            if (HWND target = pw::WindowFromPoint(p))
                pw::SendMessage(target, kMsgForwardedWheel,
                                static_cast<WPARAM>(static_cast<intptr_t>(static_cast<int16_t>(pw::HIWORD(w)))), 0);
            *handled = true;
            // The wheel counts as handled even when no window lies under the cursor.
            return 1;
        }
        case pw::WM_DRAWITEM: {
            auto* item = reinterpret_cast<pw::DRAWITEMSTRUCT*>(l);
            if (item && item->hwndItem)
                if (auto* r = pw::FindWindowHook<CReflectedControl>(item->hwndItem))
                    if (r->OnReflectedDrawItem(item)) {
                        *handled = true;
                        return 1;
                    }
            return 0;
        }
        case pw::WM_CTLCOLOREDIT:
        case pw::WM_CTLCOLORSTATIC:
        case pw::WM_CTLCOLORDLG: {
            HWND control = reinterpret_cast<HWND>(l);
            auto dc = reinterpret_cast<pg::HDC>(w);
            // The control's own brush wins; a null answer or a missing hook falls back to the
            // dialog colours, so these three requests are always handled.
            if (control)
                if (auto* r = pw::FindWindowHook<CReflectedControl>(control))
                    if (pg::HBRUSH b = r->OnReflectedCtlColor(dc)) {
                        *handled = true;
                        return reinterpret_cast<intptr_t>(b);
                    }
            *handled = true;
            return reinterpret_cast<intptr_t>(OnCtlColor(dc, control, 0));
        }
        default:
            return 0;
    }
}

TStackedPageBeauty::TStackedPageBeauty(int templateId, HWND parent) : CBeautyDialog(templateId, parent, kBeautyStyle) {}

bool TStackedPageBeauty::OnInitDialog() {
    CBeautyDialog::OnInitDialog();
    return true;
}

bool TStackedPageBeauty::PreTranslateMessage(pw::MSG* msg) {
    if (msg->message != pw::WM_KEYDOWN || (msg->wParam != pw::VK_RETURN && msg->wParam != pw::VK_ESCAPE)) return false;
    // Keys for windows outside this page pass through. IsChild also covers nested children, so
    // Enter in a multi-line edit box on the page is taken too.
    if (msg->hwnd != Handle() && !pw::IsChild(Handle(), msg->hwnd)) return false;
    if (msg->wParam == pw::VK_RETURN) OnOK();
    else OnCancel();
    return true;
}

// Leaves the entry's shown flag alone, so ShowPage will not see a page made visible this way as
// the active one.
void StackedPageEntry::PlaceAfter(HWND window) {
    if (page && page->Handle() && window)
        pw::SetWindowPos(page->Handle(), window, 0, 0, 0, 0, pw::SWP_SHOWWINDOW | pw::SWP_NOMOVE | pw::SWP_NOSIZE);
}

void StackedPageEntry::Update(int flag) {
    if (page) page->UpdatePage(flag);
}

TStackedDialogBeauty::TStackedDialogBeauty(int placeholderId, int templateId, HWND parent)
    : CBeautyDialog(templateId, parent, kBeautyStyle), placeholderId_(placeholderId) {}

// After OnDestroy the list is already empty; this covers a frame deleted without that call.
TStackedDialogBeauty::~TStackedDialogBeauty() {
    for (auto& e : pages_) DestroyPage(e);
}

bool TStackedDialogBeauty::OnInitDialog() {
    CBeautyDialog::OnInitDialog();
    const intptr_t ex = pw::GetWindowLongPtr(Handle(), pw::GWL_EXSTYLE);
    // The control-parent style lets Tab move into the controls of the child pages; the existing
    // bits are kept.
    pw::SetWindowLongPtr(Handle(), pw::GWL_EXSTYLE, ex | pw::WS_EX_CONTROLPARENT);
    return true;
}

// Never returns null. If the page cannot be made, its entry still stays in the list with created
// at 0 and counts in GetPageCount. The list keeps entry addresses stable until removal. Duplicate
// ids are accepted, but lookups find the first.
StackedPageEntry* TStackedDialogBeauty::AddPage(int pageId, int user1, int user2, int user3) {
    pages_.emplace_back();
    StackedPageEntry& e = pages_.back();
    e.pageId = pageId;
    e.user1 = user1, e.user2 = user2, e.user3 = user3;
    e.owner = this;
    // The entry takes ownership, so CreatePage must return a new heap object or null.
    e.page.reset(CreatePage(pageId));
    if (!e.page || !e.page->Create()) return &e;
    RECT r{};
    // Only the placeholder's top left corner is used; the page keeps its own size. With the
    // frame's client area starting at screen (280, 150), a placeholder at (300, 200) puts the page
    // at (20, 50).
    if (HWND ph = pw::GetDlgItem(Handle(), placeholderId_)) {
        pw::GetWindowRect(ph, &r);
        POINT p{r.left, r.top};
        pw::ScreenToClient(Handle(), &p);
        pw::SetWindowPos(e.page->Handle(), nullptr, p.x, p.y, 0, 0,
                         pw::SWP_NOZORDER | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
    }
    pw::EnableWindow(e.page->Handle(), true);
    e.page->OnPageCreated();
    e.created = 1;
    return &e;
}

// The page is painted at once, before OnPageShown runs, and the shown flag is set only after that
// hook. An entry without a window is still marked and reported as shown.
void TStackedDialogBeauty::Activate(StackedPageEntry& e) {
    if (e.page && e.page->Handle()) {
        pw::ShowWindow(e.page->Handle(), pw::SW_SHOW);
        pw::InvalidateRect(e.page->Handle(), nullptr, true);
        pw::UpdateWindow(e.page->Handle());
        e.page->OnPageShown();
    }
    e.shown = 1;
    OnPageVisibilityChanged(e.pageId, 1);
}

void TStackedDialogBeauty::Deactivate(StackedPageEntry& e) {
    if (e.page) {
        e.page->OnPageHidden();
        if (e.page->Handle()) pw::ShowWindow(e.page->Handle(), pw::SW_HIDE);
    }
    e.shown = 0;
    OnPageVisibilityChanged(e.pageId, 0);
}

// The old page is hidden before the new one appears. An unknown id therefore leaves no page shown,
// and asking for the active page hides it and shows it again.
void TStackedDialogBeauty::ShowPage(int pageId) {
    StackedPageEntry *match = nullptr, *shown = nullptr;
    for (auto& e : pages_) {
        if (!match && e.pageId == pageId) match = &e;
        if (!shown && e.shown) shown = &e;
    }
    if (shown) Deactivate(*shown);
    if (match) Activate(*match);
}

void TStackedDialogBeauty::ShowFirstPage() {
    if (!pages_.empty()) ShowPage(pages_.front().pageId);
}

void TStackedDialogBeauty::ShowLastPage() {
    if (!pages_.empty()) ShowPage(pages_.back().pageId);
}

void TStackedDialogBeauty::ShowPreviousPage() {
    if (pages_.empty()) return;
    auto it = pages_.begin();
    while (it != pages_.end() && !it->shown) ++it;
    // With no page shown, or the first one, this shows the first page. For pages 10, 20, 30, going
    // back from 20 gives 10, and from 10 gives 10 again.
    if (it == pages_.end() || it == pages_.begin()) return ShowPage(pages_.front().pageId);
    ShowPage(std::prev(it)->pageId);
}

void TStackedDialogBeauty::ShowNextPage() {
    if (pages_.empty()) return;
    auto it = pages_.begin();
    while (it != pages_.end() && !it->shown) ++it;
    // There is no wrap-around: the last page stays. With no page shown, this goes to the last
    // page, not the first.
    if (it == pages_.end() || std::next(it) == pages_.end()) return ShowPage(pages_.back().pageId);
    ShowPage(std::next(it)->pageId);
}

void TStackedDialogBeauty::HideActivePage() {
    for (auto& e : pages_)
        if (e.shown) return Deactivate(e);
}

StackedPageEntry* TStackedDialogBeauty::GetActivePage() {
    for (auto& e : pages_)
        if (e.shown) return &e;
    return nullptr;
}

StackedPageEntry* TStackedDialogBeauty::FindPage(int pageId) {
    for (auto& e : pages_)
        if (e.pageId == pageId) return &e;
    return nullptr;
}

// Counts from 1, with 0 for no active page: if the second of three pages is shown, the result is
// 2.
int TStackedDialogBeauty::GetActivePageIndex() const {
    int i = 1;
    for (const auto& e : pages_) {
        if (e.shown) return i;
        ++i;
    }
    return 0;
}

void TStackedDialogBeauty::DestroyPage(StackedPageEntry& e) {
    if (!e.created) return;
    // Cleared before the hooks run, so a repeated or nested call does nothing. The hooks still
    // find a live window; the object is freed last. OnPageHidden runs even for a page that was not
    // showing.
    e.created = 0;
    if (e.page) {
        e.page->OnPageHidden();
        e.page->OnPageDestroying();
        e.page->DestroyWindow();
        e.page.reset();
    }
}

// Compares addresses, so null matches nothing. The caller's pointer is dead after the erase, and
// the loop must stop there because its iterator is dead too.
void TStackedDialogBeauty::RemovePage(StackedPageEntry* entry) {
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (&*it == entry) {
            DestroyPage(*it);
            pages_.erase(it);
            return;
        }
}

// Pages go before the base class handles the frame's destruction, so their hooks can still rely on
// the list entries.
void TStackedDialogBeauty::OnDestroy() {
    for (auto& e : pages_) DestroyPage(e);
    pages_.clear();
    CBeautyDialog::OnDestroy();
}

// Only type 1 gets the window colours. Type 2 and the rest end with the same dialog face colour
// and brush.
pg::HBRUSH TStackedDialogBeauty::OnStackedCtlColor(pg::HDC dc, HWND window, int type) {
    if (!DialogFaceBrush) SetDialogColours();
    if (type == 2) return OnCtlColor(dc, window, type);
    if (type == 1) {
        if (dc) dc->SetBkColor(WindowColor);
        return WindowBrush;
    }
    if (dc) dc->SetBkColor(DialogFaceColor);
    return DialogFaceBrush;
}
