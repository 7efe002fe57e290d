/*
 * Runs the manager windows: tabbed dialogs whose five pages list files, markers, ranges, tracks
 * and objects. CreateManager puts a CManager into g_managers, registers its notify receiver and
 * opens its dialog; ShowPage then builds a page the first time its tab is needed. Project events
 * reach the receiver and are handed on to the pages that have a list, while one keyboard hook,
 * shared by the managers, routes keys and the wheel to the current page. Closing runs through
 * WM_DESTROY, where Destroyed saves the state and deletes the manager, so a CManager pointer is
 * dead once Close has done its work.
 */
#include "app/manager/Manager.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/manager/ClipManager.h"
#include "app/manager/FileExplorer.h"
#include "app/manager/MarkerManager.h"
#include "app/manager/RangeManager.h"
#include "app/manager/TrackManager.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "platform/gfx/Objects.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Messages.h"
#include "ui/FileBrowserMessage.h"
#include "platform/os/files/Path.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;
using pw::HWND;
using pw::LPARAM;
using pw::RECT;
using pw::UINT;
using pw::WPARAM;

namespace {

constexpr UINT kDeferredRefreshMessage = pw::WM_USER + 152;  // wParam: the page
// Both arrays are indexed by page number, and the tabs are inserted in the same order. Page
// number, tab index, text and template must therefore stay in step.
constexpr int kTabText[5] = {1577, 1573, 1574, 1575, 1576};
constexpr int kPageTemplate[5] = {740, 2229, 2864, 2228, 2227};
constexpr int32_t kMaxManagers = 32;
constexpr int STR_ONLY_VIRTUAL = 21255;

// Kept in order of creation, so back() is the newest manager. The manager's destructor takes its
// entry out.
std::vector<CManager*> g_managers;
// The one hook serves all managers; -1 means that none is installed.
int g_keyHook = -1;

// Accepts the manager's own window or one nested inside it, so a message aimed at a list or a
// search field still finds its manager.
CManager* ManagerOf(HWND hwnd) {
    for (CManager* m : g_managers)
        if (m->hwnd && (m->hwnd == hwnd || pw::IsChild(m->hwnd, hwnd))) return m;
    return nullptr;
}

CManager* FromReceiver(NotifyReceiver* r) { return static_cast<CManager*>(r->nr_Context); }

// Pages are created lazily, so empty slots are normal here. Pages whose list could not be created
// are skipped too, which spares the handlers a test of their own.
template <class F>
void ForPages(NotifyReceiver* r, F f) {
    CManager* m = FromReceiver(r);
    for (auto& p : m->pages)
        if (p && p->hasList) f(p.get());
}

CProjectPage* NewPage(CManager* m, int page) {
    switch (page) {
        case kPageMarkers: return new CMarkerManager(m);
        case kPageRanges: return new CRangeManager(m);
        case kPageTracks: return new CTrackManager(m);
        case kPageObjects: return new CClipManager(m);
        case kPageFileBrowser: return new CFileExplorer(m);
        default: return nullptr;
    }
}

bool HasDocumentWindow(ProjektInfo* pi) { return pi && pi->pi_Window; }

// ---- Page dialogs ----

intptr_t PageProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    // The user data is null until WM_INITDIALOG stores the page, and again after Destroyed has
    // cleared it, so the other messages must cope with a null page.
    auto* page = reinterpret_cast<CProjectPage*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            page = reinterpret_cast<CProjectPage*>(l);
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            // The handle has to be stored before Create and OnInit run, because page methods such
            // as AddTip look up their controls through it.
            page->dialog = dlg;
            page->Create(dlg);
            page->OnInit();
            return 1;
        case pw::WM_SIZE:
            if (page) page->Layout();
            return 0;
        case pw::WM_COMMAND:
            if (!page) return 0;
            if (pw::LOWORD(w) == kPageSearchButton) {
                page->Search();
                return 1;
            }
            // Return and Escape arrive as these two ids. They are answered here, so they neither
            // reach the page's OnCommand nor close the page inside its tab.
            if (pw::LOWORD(w) == pw::IDOK || pw::LOWORD(w) == pw::IDCANCEL) return 1;
            if (pw::LOWORD(w) == kPageSearchEdit) return 0;
            return page->OnCommand(pw::LOWORD(w), pw::HIWORD(w)) ? 1 : 0;
        case pw::WM_DESTROY:
            // Destroyed saves a page itself and clears the user data before it destroys the
            // dialog, so the page is not saved a second time here.
            if (page) page->SaveSettings();
            return 0;
        default:
            // The message number comes from a function and cannot be a case label. Only the file
            // browser acts on it; the cast gives null for the other pages and for a null page.
            if (msg != 0 && msg == FileBrowserListMessage())
                if (auto* explorer = dynamic_cast<CFileExplorer*>(page)) {
                    explorer->OnScanFinished();
                    return 1;
                }
            return 0;
    }
}

// ---- Keyboard routing of the managers ----

void TogglePlayback(CManager* m) {
    // The project that is playing goes first, even when the manager is bound to another one, so
    // that Space stops what is heard. The key is handed to the project as if typed in its window.
    ProjektInfo* pi = GetPlayProject();
    if (!pi) pi = m->project;
    if (pi) DoKeyDown(pi, pw::VK_SPACE, 0, 0);
}

// The wheel aimed at any other window of the page (its search field, buttons,
// favourites) scrolls the page's list.
pw::PreTranslate ManagerWheel(pw::MSG* msg) {
    CManager* m = ManagerOf(msg->hwnd);
    CProjectPage* page = m ? m->CurrentPage() : nullptr;
    if (!page || !page->hasList || !page->view.Control() || !page->dialog) return pw::PreTranslate::Continue;
    HWND listWindow = page->view.Control()->Handle();
    // The list handles its own wheel messages. Forwarding is only for its neighbours in the page
    // dialog; the tab strip and the manager's frame are left out by the next test.
    if (msg->hwnd == listWindow || pw::IsChild(listWindow, msg->hwnd)) return pw::PreTranslate::Continue;
    if (msg->hwnd != page->dialog && !pw::IsChild(page->dialog, msg->hwnd)) return pw::PreTranslate::Continue;
    pw::SendMessage(listWindow, pw::WM_MOUSEWHEEL, msg->wParam, msg->lParam);
    return pw::PreTranslate::Consumed;
}

// The order decides who gets a key: an open edit field, the search field, the page's list, Space
// for playback and last the accelerators of the main frame. Consumed stops the message; Continue
// lets it go on to its own window.
pw::PreTranslate ManagerKeys(pw::MSG* msg) {
    if (msg->message == pw::WM_MOUSEWHEEL && !GetEditFieldWindow()) return ManagerWheel(msg);
    if (msg->message != pw::WM_KEYDOWN || GetEditFieldWindow()) return pw::PreTranslate::Continue;
    CManager* m = ManagerOf(msg->hwnd);
    if (!m) return pw::PreTranslate::Continue;
    CProjectPage* page = m->CurrentPage();
    const UINT vk = static_cast<UINT>(msg->wParam);
    HWND search = page ? pw::GetDlgItem(page->dialog, kPageSearchEdit) : nullptr;
    const bool inSearch = page && search && msg->hwnd == search;
    if (inSearch) {
        if (vk == pw::VK_RETURN) {
            page->Search();
            return pw::PreTranslate::Consumed;
        }
        // The keys that move through the list reach it from the search field on the
        // pages that pass them; every other key is the field's.
        if (!page->SearchFieldPassesKey(vk)) return pw::PreTranslate::Continue;
    }
    if (page && page->hasList) {
        // From the search field, Delete gets this far only if the page's SearchFieldPassesKey lets
        // it through. The file browser passes just the arrow and page keys, so there Delete edits
        // the text and removes no files.
        if (vk == pw::VK_DELETE) {
            page->OnCommand(kPageDeleteCommand, 0);
            return pw::PreTranslate::Consumed;
        }
        if (page->list.HandleKey(vk)) return pw::PreTranslate::Consumed;
    }
    // A key that the search field let through but the list did not take goes back to the field,
    // before Space or an accelerator could claim it.
    if (inSearch) return pw::PreTranslate::Continue;
    if (vk == pw::VK_SPACE) {
        TogglePlayback(m);
        return pw::PreTranslate::Consumed;
    }
    // Everything else reaches the main frame, so that its keys work in a manager.
    if (CMainFrame* frame = GetMainFrame()) {
        // The accelerators need the frame as target window. The change is made on a copy, since
        // the original message still goes to its own window when no accelerator fits.
        pw::MSG copy = *msg;
        copy.hwnd = frame->Handle();
        if (pw::TranslateAccelerator(frame->Handle(), frame->Accelerators(), &copy)) return pw::PreTranslate::Consumed;
    }
    return pw::PreTranslate::Continue;
}

// ---- The manager window ----

RECT DefaultRect() {
    // On a screen 1080 pixels high this gives top 740 and bottom 1040, which leaves 40 pixels free
    // below the window.
    const int32_t top = pw::GetSystemMetrics(pw::SM_CYSCREEN) - 340;
    return RECT{200, top, 750, top + 300};
}

// Whether the title strip of the rectangle lies outside the desktop.
bool IsWindowRectOffScreen(const RECT& r) {
    const RECT area{0, 0, pw::GetSystemMetrics(pw::SM_CXSCREEN), pw::GetSystemMetrics(pw::SM_CYSCREEN)};
    // Only the caption strip counts, because a window is dragged by it. With a caption of 20
    // pixels, a top of -20 gives strip 0 and counts as outside, while -19 still counts as inside.
    const int32_t strip = r.top + pw::GetSystemMetrics(pw::SM_CYCAPTION);
    return r.right <= area.left || r.left >= area.right || strip <= area.top || r.top >= area.bottom;
}

// The default position is set first, so that returning early leaves the window there. The stored
// placement is applied only if its caption would be on the desktop; the bottom of top + 20 merely
// fills the rectangle, as the test does not read it.
void PlaceManager(CManager* m) {
    const RECT d = DefaultRect();
    pw::MoveWindow(m->hwnd, d.left, d.top, d.right - d.left, d.bottom - d.top, false);
    const std::string prefix = m->Section();
    CQor4App& app = GetQor4App();
    const int32_t left = app.GetProfileInt("Windows", (prefix + "LeftEdge").c_str(), d.left);
    const int32_t top = app.GetProfileInt("Windows", (prefix + "TopEdge").c_str(), d.top);
    const int32_t right = app.GetProfileInt("Windows", (prefix + "RightEdge").c_str(), d.right);
    if (IsWindowRectOffScreen(RECT{left, top, right, top + 20})) return;
    RestoreWindowPlacement(m->hwnd, prefix.c_str(), true, false);
}

intptr_t ManagerProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    auto* m = reinterpret_cast<CManager*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            m = reinterpret_cast<CManager*>(l);
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            m->hwnd = dlg;
            m->tab = pw::GetDlgItem(dlg, kManagerTab);
            PlaceManager(m);
            ManagerImages();
            for (int i = 0; i < 5; ++i) {
                pw::TCITEM item;
                item.text = LoadResString(kTabText[i]);
                pw::SendMessage(m->tab, pw::TCM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            }
            // A stored number outside 0 to 4 falls back to the first tab, since it is used as an
            // index into the page arrays.
            int page = ReadManagerNumber(m->Section().c_str(), "SelTab", 0);
            if (page < 0 || page > 4) page = 0;
            // The tab control gets its size before the first page dialog is created inside it;
            // ShowPage calls Fit again to place that dialog.
            m->Fit();
            m->ShowPage(page);
            m->tooltip.Create(dlg);
            return 1;
        }
        case pw::WM_NOTIFY: {
            auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
            if (m && hdr && hdr->hwndFrom == m->tab && hdr->code == pw::TCN_SELCHANGE)
                m->ShowPage(static_cast<int>(pw::SendMessage(m->tab, pw::TCM_GETCURSEL, 0, 0)));
            return 0;
        }
        case pw::WM_SIZE:
            if (m) m->Fit();
            return 0;
        case pw::WM_SETFOCUS:
            if (m && m->CurrentPage()) pw::SetFocus(m->CurrentPage()->dialog);
            return 0;
        case kDeferredRefreshMessage:
            // The message was posted, so the page may be gone by the time it arrives; hence the
            // lookup by number instead of a pointer in wParam.
            if (CProjectPage* p = m ? m->Page(static_cast<int>(w)) : nullptr) p->HandleDeferredRefresh();
            return 1;
        case pw::WM_COMMAND:
            if (m && (pw::LOWORD(w) == pw::IDCANCEL || pw::LOWORD(w) == pw::IDOK)) {
                m->Close();
                return 1;
            }
            return 0;
        case pw::WM_CLOSE:
            if (m) m->Close();
            return 1;
        case pw::WM_DESTROY:
            // Destroyed deletes the manager, so nothing after this call may touch m.
            if (m) m->Destroyed();
            return 0;
        default: return 0;
    }
}

// Closed managers leave gaps that are filled first: with 0 and 2 in use the result is 1.
// CreateManager calls this before it adds the new manager, whose own number must not count as
// used.
int LowestFreeNumber() {
    for (int n = 0;; ++n) {
        bool used = false;
        for (CManager* m : g_managers) used = used || m->number == n;
        if (!used) return n;
    }
}

}  // namespace

// ---- CManager ----

CManager::CManager() {
    // The callbacks get only the receiver, and nr_Context is their way back to this manager.
    receiver.nr_Context = this;
    receiver.bind = [](NotifyReceiver* r, ProjektInfo* pi) { FromReceiver(r)->Bind(pi, 1); };
    receiver.refresh = [](NotifyReceiver* r) {
        ForPages(r, [](CProjectPage* p) { p->Refresh(); });
    };
    receiver.projectEvent = [](NotifyReceiver* r, ProjektInfo* pi, int code) {
        ForPages(r, [&](CProjectPage* p) { p->OnProjectEvent(pi, code); });
    };
    receiver.objectChanged = [](NotifyReceiver* r, PlayListEntry* o, int code) {
        ForPages(r, [&](CProjectPage* p) { p->OnObjectChanged(o, code); });
    };
    receiver.markerChanged = [](NotifyReceiver* r, MarkerListEntry* e, int code) {
        ForPages(r, [&](CProjectPage* p) { p->OnMarkerChanged(e, code); });
    };
    receiver.trackChanged = [](NotifyReceiver* r, SampleInfo* t, int code) {
        ForPages(r, [&](CProjectPage* p) { p->OnTrackChanged(t, code); });
    };
    receiver.rangeChanged = [](NotifyReceiver* r, int code) {
        ForPages(r, [&](CProjectPage* p) { p->OnRangeChanged(code); });
    };
}

CManager::~CManager() {
    // The pages go first, while the manager they point to is still whole. Unregistering then ends
    // the notifications before the memory is released.
    for (auto& p : pages) p.reset();
    UnregisterNotifyReceiver(&receiver);
    g_managers.erase(std::remove(g_managers.begin(), g_managers.end(), this), g_managers.end());
    // The keys go back to the frame alone with the last manager: a window system
    // started anew gets the hook again with its first manager.
    if (g_managers.empty() && g_keyHook >= 0) {
        pw::RemovePreTranslateHook(g_keyHook);
        g_keyHook = -1;
    }
}

int CManager::PageNumber(const CProjectPage* p) const {
    for (int i = 0; i < 5; ++i)
        if (p && pages[i].get() == p) return i;
    return -1;
}

void CManager::Fit() {
    if (!tab) return;
    RECT c{};
    pw::GetClientRect(hwnd, &c);
    pw::MoveWindow(tab, 0, 0, c.right, c.bottom, true);
    CProjectPage* p = CurrentPage();
    if (!p || !p->dialog) return;
    RECT area{0, 0, c.right, c.bottom};
    // With wParam 0 the tab control shrinks its window rectangle to the area below the tabs. The
    // page dialog is a child of the tab, which sits at 0,0, so the result can be used unchanged.
    pw::SendMessage(tab, pw::TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&area));
    pw::MoveWindow(p->dialog, area.left, area.top, area.right - area.left, area.bottom - area.top, true);
}

void CManager::ShowPage(int page) {
    if (page < 0 || page > 4) return;
    if (!pages[page]) {
        if (CProjectPage* p = NewPage(this, page)) {
            // The slot is filled before the dialog exists, because WM_INITDIALOG runs inside
            // CreateDialogParam and PageNumber must already find the page. If the dialog cannot be
            // created, the slot is emptied and a later ShowPage tries again.
            pages[page].reset(p);
            if (!plat::res::CreateDialogParam(kPageTemplate[page], tab, &PageProc, reinterpret_cast<LPARAM>(p))) {
                pages[page].reset();
            }
        }
    }
    currentPage = page;
    for (int i = 0; i < 5; ++i)
        if (pages[i] && pages[i]->dialog) pw::ShowWindow(pages[i]->dialog, i == page ? pw::SW_SHOW : pw::SW_HIDE);
    Fit();
    GetQor4App().WriteProfileInt(Section().c_str(), "SelTab", page);
    // Setting the selection by message sends no TCN_SELCHANGE, so this does not call ShowPage
    // again. It is needed when the page was changed by a command and not by a click on its tab.
    pw::SendMessage(tab, pw::TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
    UpdateCaption();
    if (CProjectPage* p = CurrentPage()) {
        pw::SetFocus(p->view.Control() ? p->view.Control()->Handle() : p->dialog);
    }
}

// The file browser shows its current folder and the other pages the bound project's title, in
// quotes after two spaces. Without a name the tab text stands alone.
void CManager::UpdateCaption() {
    std::string caption = LoadResString(kTabText[currentPage >= 0 && currentPage < 5 ? currentPage : 0]);
    std::string name;
    if (currentPage == kPageFileBrowser) {
        if (auto* explorer = dynamic_cast<CFileExplorer*>(CurrentPage())) name = plat::os::ShownPath(explorer->currentPath);
    } else if (project) {
        const char* title = GetProjektTitle(project);
        name = title ? title : "";
    }
    if (!name.empty()) caption += "  \"" + name + "\"";
    pw::SetWindowText(hwnd, caption.c_str());
}

void CManager::Bind(ProjektInfo* pi, int) {
    project = pi;
    // The receiver keeps its own copy of the project, which has to change together with the
    // manager's.
    receiver.nr_Project = pi;
    for (auto& p : pages)
        if (p && p->hasList) p->Bind();
    UpdateCaption();
}

void CManager::Close() {
    // The flag stops a second Close that arrives while DestroyWindow is still at work, which would
    // otherwise start the teardown again.
    if (closing || !hwnd) return;
    closing = true;
    pw::DestroyWindow(hwnd);  // WM_DESTROY saves and deletes the manager
}

void CManager::Destroyed() {
    SaveWindowPlacement(hwnd, Section().c_str());
    GetQor4App().WriteProfileInt(Section().c_str(), "SelTab", currentPage < 0 ? 0 : currentPage);
    // The pages save and go before the manager's record: their windows first.
    for (auto& p : pages) {
        if (!p || !p->dialog) continue;
        p->SaveSettings();
        // Clearing the pointer cuts the page off from its window: messages sent during
        // DestroyWindow find no page and do nothing.
        pw::SetWindowLongPtr(p->dialog, pw::DWLP_USER, 0);
        if (pw::IsWindow(p->dialog)) pw::DestroyWindow(p->dialog);
        p->dialog = nullptr;
    }
    pw::SetWindowLongPtr(hwnd, pw::DWLP_USER, 0);
    // With hwnd cleared, ManagerOf and IsPointOverManager pass over this manager until the
    // destructor has removed it from the list.
    hwnd = nullptr;
    delete this;
}

bool AddCyanImages(CImageList* list, int id, int w, int h) {
    plat::gfx::HBITMAP strip = plat::res::LoadResBitmap(id);
    if (!strip || w <= 0 || h <= 0) return false;
    // The icons stand side by side and an incomplete last one is dropped: a strip 40 pixels wide
    // with w = 13 gives 3.
    const int32_t n = strip->surface.Width() / w;
    for (int32_t i = 0; i < n; ++i) {
        plat::gfx::HBITMAP icon = plat::gfx::CreateBitmap(w, h, 1, 32, nullptr);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const plat::gfx::COLORREF c = strip->surface.GetColor(i * w + x, y);
                // A COLORREF is stored as 0x00BBGGRR, so this value is full blue and green without
                // red: cyan, the strip's background, which becomes transparent.
                icon->surface.SetColor(x, y, c == 0x00FFFF00 ? pw::kIconTransparent : c);
            }
        list->Add(icon);
    }
    return true;
}

CImageList& ManagerImages() {
    static CImageList images;
    // The list is filled on first use and shared by all managers. As the test looks at the count,
    // a load that failed is tried again at the next call.
    if (images.GetImageCount() == 0) AddCyanImages(&images, 751, 13, 13);
    return images;
}

// ---- Free functions ----

const std::vector<CManager*>& GetManagers() { return g_managers; }

// Takes screen coordinates and, on a hit, also sets the drop cursor. Right and bottom edges are
// exclusive: a window from 200 to 750 is hit at 749 but not at 750.
int IsPointOverManager(ProjektInfo*, int32_t x, int32_t y) {
    for (CManager* m : g_managers) {
        if (!m || !m->hwnd || !pw::IsWindow(m->hwnd)) continue;
        pw::RECT r{};
        pw::GetWindowRect(m->hwnd, &r);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            pw::SetCursor(pw::LoadCursor(kManagerDropCursor));
            return 1;
        }
    }
    return 0;
}
int GetManagerCount() { return static_cast<int>(g_managers.size()); }

// Searches from the newest manager to the oldest; -1 asks for the newest whatever page it shows.
CManager* FindManagerOnPage(int page) {
    if (g_managers.empty()) return nullptr;
    if (page == -1) return g_managers.back();
    for (auto it = g_managers.rbegin(); it != g_managers.rend(); ++it)
        if ((*it)->currentPage == page) return *it;
    return nullptr;
}

void CreateManager(int page) {
    CMainFrame* frame = GetMainFrame();
    if (!frame) return;
    auto* m = new CManager();
    m->number = LowestFreeNumber();
    // The project that playback runs on, when it has a window; else none until the
    // user activates a project window.
    ProjektInfo* pi = GetPlayProject();
    m->project = HasDocumentWindow(pi) ? pi : nullptr;
    m->receiver.nr_Project = m->project;
    g_managers.push_back(m);
    RegisterNotifyReceiver(&m->receiver);
    if (g_keyHook < 0) g_keyHook = pw::AddPreTranslateHook(&ManagerKeys);
    // The manager is already listed and registered here, because WM_INITDIALOG works with it
    // during this call. On failure the delete is enough, since the destructor takes it out of the
    // list, the notifications and, if it was the last, the hook.
    if (!plat::res::CreateDialogParam(kManagerTemplate, frame->Handle(), &ManagerProc, reinterpret_cast<LPARAM>(m))) {
        delete m;
        return;
    }
    // A negative page keeps the tab that WM_INITDIALOG restored from the settings.
    if (page >= 0) m->ShowPage(page);
    pw::ShowWindow(m->hwnd, pw::SW_SHOW);
}

// Prefers a manager that already shows the page, then the one holding the active window, then the
// newest, and creates one only when there is none. The result is 0 if that creation fails.
int ShowManagerPage(int page) {
    CManager* m = FindManagerOnPage(page);
    if (!m) m = ManagerOf(pw::GetActiveWindow());
    if (!m && !g_managers.empty()) m = g_managers.back();
    if (!m) {
        CreateManager(page);
        m = g_managers.empty() ? nullptr : g_managers.back();
        if (!m) return 0;
    }
    m->ShowPage(page);
    pw::SetFocus(m->hwnd);
    return 1;
}

void OpenManagers() {
    int32_t count = ReadManagerNumber("ManagerConfig", "Count", 0);
    // A missing or zero count still opens one manager, so the command has a visible effect; the
    // upper limit keeps a bad setting from opening windows without end.
    if (count <= 0) count = 1;
    count = std::min(count, kMaxManagers);
    for (int32_t i = 0; i < count; ++i) CreateManager(-1);
}

void CloseAllManagers() {
    if (g_managers.empty()) return;
    // The count is written before the loop, which shrinks the list as each Close deletes its
    // manager. With no manager open the function has already returned, so the stored count is not
    // replaced by 0.
    GetQor4App().WriteProfileInt("ManagerConfig", "Count", GetManagerCount());
    while (!g_managers.empty()) g_managers.back()->Close();
}

int SplitListString(const char* text, std::vector<std::string>* out) {
    out->clear();
    const std::string s = std::string(text ? text : "").substr(0, 255);
    size_t start = 0;
    // The loop runs one step past the last character to store the final piece. Empty pieces are
    // kept: "a,,b" gives 3 and an empty text gives 1. Text beyond 255 characters is cut off
    // beforehand.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ',' || s[i] == ';') {
            out->push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return static_cast<int>(out->size());
}

// Reads the setting as text, so that anything but digits with an optional leading minus gives def:
// "12" gives 12 and "-3" gives -3, while "", "-" and "1a" give def.
int32_t ReadManagerNumber(const char* section, const char* key, int32_t def) {
    const std::string text = GetQor4App().GetProfileString(section, key, "", nullptr);
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (i >= text.size() || text.size() > 10 || text.find_first_not_of("0123456789", i) != std::string::npos) return def;
    return static_cast<int32_t>(std::stol(text));
}

std::string PagePosition(ProjektInfo* pi, int64_t samples, bool length) {
    char out[TIME_TEXT_SIZE] = "";
    if (!pi) return out;
    FormatPositionAs(ResolveTimeFormat(pi->pi_TimeFormat), pi, samples, out, length ? TFF_LENGTH : 0, 0, 0, sizeof out);
    // A project without a format of its own shows its SMPTE time.
    if (!*out) FormatSmpte(pi, static_cast<int32_t>(samples), out, length ? TFF_LENGTH : 0, 0, sizeof out);
    return out;
}

// ---- CProjectPage ----

CProjectPage::~CProjectPage() {
    // The window goes before the rows, so none is left showing items that are being deleted. It
    // may already have gone with its dialog, hence the IsWindow test.
    if (list.Handle() && pw::IsWindow(list.Handle())) pw::DestroyWindow(list.Handle());
    view.DeleteAllItems();
}

ProjektInfo* CProjectPage::Project() const { return manager ? manager->project : nullptr; }

// One more than the commas: the file browser's "0,1,2,3,4" gives 5.
int CProjectPage::ColumnCount() const {
    int n = 1;
    for (const char* p = DefaultColData(); *p; ++p) n += *p == ',';
    return n;
}

// Replaces the template's placeholder control with the real list, at the same place and under the
// same id. A failure leaves hasList false, and the manager then passes the page over.
bool CProjectPage::Create(HWND dlg) {
    HWND place = pw::GetDlgItem(dlg, kPageListPlace);
    if (!place) return false;
    RECT r{};
    pw::GetWindowRect(place, &r);
    pw::MapWindowPoints(nullptr, dlg, reinterpret_cast<pw::POINT*>(&r), 2);
    listOrigin = pw::POINT{r.left, r.top};
    pw::DestroyWindow(place);
    // Columns: the stored order and widths when they have the page's column count.
    const int count = ColumnCount();
    CQor4App& app = GetQor4App();
    const std::string section = manager->Section();
    std::vector<std::string> pieces;
    std::string data = DefaultColData(), widths = DefaultColWidths();
    const std::string storedWidths =
        app.GetProfileString(section.c_str(), (std::string(Prefix()) + "_ColWidths").c_str(), "", nullptr);
    const std::string storedData =
        app.GetProfileString(section.c_str(), (std::string(Prefix()) + "_ColData").c_str(), "", nullptr);
    // Accepts a stored string only if it has exactly count pieces, all plain numbers of at most 5
    // digits, which std::stoi can hold. A column order must also stay below count: with 5 columns
    // "0,1,2,3,5" is refused. Widths and order are judged separately, so one can fall back to its
    // default alone.
    auto valid = [&](const std::string& s, bool order) {
        if (SplitListString(s.c_str(), &pieces) != count) return false;
        for (const std::string& p : pieces) {
            if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
            if (order && std::stoi(p) >= count) return false;
        }
        return true;
    };
    if (valid(storedWidths, false)) widths = storedWidths;
    if (valid(storedData, true)) data = storedData;
    std::vector<std::string> headings;
    SplitListString(pw::GetDlgItemString(dlg, kPageHeadings).c_str(), &headings);
    std::string names = "\"\"";
    // Reads the order as single digits with one separator between them and puts the headings in
    // the same order. Column 0 has the empty name already in the string, and digit n takes heading
    // n - 1: "0,2,1" gives the empty name, the second heading, then the first.
    for (size_t i = 0; i < data.size(); i += 2) {
        const char c = data[i];
        if (c < '1' || c > '9') continue;
        const size_t k = static_cast<size_t>(c - '1');
        names += ",\"" + (k < headings.size() ? headings[k] : std::string()) + "\"";
    }
    if (view.Create(dlg, r.left, r.top, r.right, r.bottom) != 0) return false;
    list.Attach(&view, kPageListPlace, dlg);
    view.SetViewMode(2);
    view.SetColumns(data.c_str(), widths.c_str(), names.c_str());
    plat::gfx::LOGFONT lf{};
    if (auto font = reinterpret_cast<plat::gfx::HFONT>(pw::SendMessage(dlg, pw::WM_GETFONT, 0, 0))) lf = font->lf;
    view.SetFont(&lf);
    view.SetHeaderFont(&lf);
    view.SetActive(1);
    hasList = true;
    return true;
}

// The page's tooltip window is created with the first tip and then reused. TTF_IDISHWND makes uId
// a window handle, and TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself.
void CProjectPage::AddTip(int controlId, int stringId) {
    if (!tooltip) tooltip = pw::CreateWindowEx(0, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, dialog, 0);
    HWND control = pw::GetDlgItem(dialog, controlId);
    if (!tooltip || !control) return;
    pw::TOOLINFO ti;
    ti.uFlags = pw::TTF_IDISHWND | pw::TTF_SUBCLASS;
    ti.hwnd = dialog;
    ti.uId = reinterpret_cast<uintptr_t>(control);
    ti.text = LoadResString(stringId);
    pw::SendMessage(tooltip, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&ti));
}

void CProjectPage::Layout() {
    if (!hasList || !view.Control()) return;
    RECT c{};
    pw::GetClientRect(dialog, &c);
    // SWP_NOMOVE keeps the origin taken from the placeholder, so only the size changes. A client
    // height of 300 with the list starting at 40 gives 259; a dialog smaller than the origin gives
    // 0 and not a negative height.
    pw::SetWindowPos(view.Control()->Handle(), nullptr, listOrigin.x, listOrigin.y, c.right,
                     std::max(0, c.bottom - listOrigin.y - 1), pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOREDRAW);
    view.RecalcLayout();
}

void CProjectPage::SaveSettings() {
    if (!hasList) return;
    view.SaveColumns(GetQor4App().SettingsFilePath().c_str(), manager->Section().c_str(), Prefix());
}

std::vector<CBKTLCViewItem*> CProjectPage::Rows() {
    std::vector<CBKTLCViewItem*> out;
    for (CBKTLCViewItem* i = list.GetChildItem(nullptr); i; i = list.GetNextItem(i, 1)) out.push_back(i);
    return out;
}

std::vector<CBKTLCViewItem*> CProjectPage::SelectedRows() {
    std::vector<CBKTLCViewItem*> out;
    for (CBKTLCViewItem* i = list.GetFirstSelectedItem(); i; i = list.GetNextSelectedItem(i)) out.push_back(i);
    return out;
}

void CProjectPage::SelectRowAt(int index) {
    const int n = list.GetCount();
    if (n <= 0) return;
    // An index past the end selects the last row: with 6 rows left, index 6 becomes 5, which keeps
    // a selection after the last row was deleted.
    CBKTLCViewItem* item = list.GetItemByIndex(std::min(index, n - 1));
    list.SelectAll(0);
    list.SelectItem(item, 1, 0);
    list.EnsureItemVisible(item);
}

void CProjectPage::RebuildKeepingScroll() {
    // The position is remembered by index, because Rebuild may replace the items themselves. With
    // row 10 on top and 5 visible, row 14 is brought into view first and row 10 after it, which
    // restores the old view; in a shorter list both are limited to its last row.
    CBKTLCViewItem* firstVisible = list.GetFirstVisibleItem();
    const int first = firstVisible ? list.GetItemIndex(firstVisible) : 0;
    const int visible = view.GetVisibleCount();
    Rebuild(false);
    const int n = list.GetCount();
    if (n <= 0) return;
    if (CBKTLCViewItem* last = list.GetItemByIndex(std::max(0, std::min(first + visible, n) - 1)))
        list.EnsureItemVisible(last);
    if (CBKTLCViewItem* top = list.GetItemByIndex(std::min(std::max(first, 0), n - 1))) list.EnsureItemVisible(top);
}

void CProjectPage::RequestRefresh() {
    // While a refresh is on its way further requests are dropped, so a burst of changes leads to
    // one rebuild. A page not yet held by a manager with a window cannot be reached by message and
    // refreshes at once.
    if (busy || refreshPosted) return;
    const int page = manager ? manager->PageNumber(this) : -1;
    if (page < 0 || !manager->hwnd) {
        Refresh();
        return;
    }
    refreshPosted = 1;
    pw::PostMessage(manager->hwnd, kDeferredRefreshMessage, static_cast<WPARAM>(page), 0);
}

void CProjectPage::HandleDeferredRefresh() {
    // Cleared before Refresh, so that a change reported during the refresh can post another one.
    refreshPosted = 0;
    ++refreshCount;
    Refresh();
}

// At either end of the list it returns null and leaves the selection as it was.
CBKTLCViewItem* CProjectPage::StepRow(CBKTLCViewItem* item, bool up) {
    CBKTLCViewItem* next = up ? list.GetPrevItem(item, 1) : list.GetNextItem(item, 1);
    if (!next) return nullptr;
    list.SelectAll(0);
    list.SelectItem(next, 1, 0);
    list.EnsureItemVisible(next);
    return next;
}

// Returns bit 1 if there is a row above and bit 2 if there is one below: 3 in the middle, 2 on the
// first of several rows, 0 on a lone row.
unsigned CProjectPage::ArrowExits(CBKTLCViewItem* item) {
    unsigned a = 0;
    if (list.GetPrevItem(item, 1)) a |= 1;
    if (list.GetNextItem(item, 1)) a |= 2;
    return a;
}

void CProjectPage::Search() {
    HWND field = pw::GetDlgItem(dialog, kPageSearchEdit);
    const std::string text = pw::GetDlgItemString(dialog, kPageSearchEdit);
    if (text.empty()) {
        pw::SetFocus(field);
        return;
    }
    // A new text starts again at the first match; repeating the same text goes on from the stored
    // counter, which counts from 1.
    if (text != lastSearch) matchCounter = 1;
    lastSearch = text;
    list.SelectAll(0);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<CBKTLCViewItem*> matches;
    for (CBKTLCViewItem* row : Rows()) {
        std::string cell = row->GetColumnText(SearchColumn());
        // Rows without a text in column 1 are searched by their own text instead.
        if (SearchColumn() == 1 && cell.empty()) cell = row->text;
        for (char& c : cell) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (cell.find(lower) == std::string::npos) continue;
        list.SelectItem(row, 1, 1);
        matches.push_back(row);
    }
    if (matches.empty()) return;
    // The list may have shrunk since the last search: with the counter at 4 and only 2 matches
    // left, the second is shown. After the last match the counter returns to 1, so three matches
    // are visited as 1, 2, 3, 1.
    const int shown = std::min(matchCounter, static_cast<int>(matches.size()));
    list.EnsureItemVisible(matches[static_cast<size_t>(shown - 1)]);
    view.SetFocusItem(matches[static_cast<size_t>(shown - 1)]);
    lastShown = matches[static_cast<size_t>(shown - 1)];
    matchCounter = shown >= static_cast<int>(matches.size()) ? 1 : shown + 1;
}

void CProjectPage::EditCell(CBKTLCViewItem* item, int column) {
    // An item that is no longer in the list has no index and cannot be edited; a cell without a
    // rectangle ends the call in the same way.
    if (!item || list.GetItemIndex(item) < 0) return;
    pw::RECT cell{};
    if (!list.GetCellRect(item, &cell, column)) return;
    OnListBeginEdit(item, pw::POINT{cell.left, cell.top}, column, cell);
}

void CProjectPage::OnListContextMenu(CBKTLCViewItem* item, void* screenPoint) {
    if (!item) return;
    menuItem = item;
    // The list's notification record carries the screen point of the click.
    pw::POINT at{};
    // A null or different record carries no usable point, so the menu then opens at the mouse
    // cursor.
    if (auto* m = static_cast<TLMouseRecord*>(screenPoint); m && m->kind == 28) at = m->pt;
    else pw::GetCursorPos(&at);
    ShowItemMenu(item, at);
}

// ---- Commands and hooks ----

bool ManagerDocCommand(ProjektInfo* pi, unsigned id, int code, pw::CmdUI* ui) {
    int page = -1;
    switch (id) {
        case 32923: case 33950: page = kPageMarkers; break;
        case 32924: page = kPageRanges; break;
        case 32981: page = kPageObjects; break;
        default: return false;
    }
    if (code == pw::CN_UPDATE_COMMAND_UI) {
        // The object manager keeps the project window's own rule.
        if (!ui || page == kPageObjects) return false;
        ui->Enable(true);
        return true;
    }
    // Only a project of kind 2 may open the object page. Otherwise, also without a project, the
    // message appears and the command still counts as handled.
    if (page == kPageObjects && !(pi && pi->pi_Kind == 2)) {
        ShowMessageRes(STR_ONLY_VIRTUAL, 0);
        return true;
    }
    ShowManagerPage(page);
    return true;
}

bool ManagerRecordingRuns(ProjektInfo* pi) { return GetViewHooks().isRecording && GetViewHooks().isRecording(pi); }

ManagerHooks& GetManagerHooks() {
    static ManagerHooks h;
    return h;
}

// The menus, the view and the audio engine call into the managers through these hook tables, so
// this has to run before their commands can have an effect.
void InstallManagerHooks() {
    FrameMenuHooks& f = GetFrameMenuHooks();
    f.toggleManagers = [] {
        if (GetManagerCount() > 0) CloseAllManagers();
        else OpenManagers();
    };
    f.managersOpen = [] { return GetManagerCount() > 0; };
    f.showManagerPage = [](int page) { ShowManagerPage(page); };
    // This hook opens a further manager at each call, whereas showManagerPage above reuses an open
    // one where it can.
    GetDocCommandHooks().openManagerWindow = [](int32_t page) { CreateManager(page); };
    GetAudioEngineHooks().notifyRangeListChanged = [](ProjektInfo* pi) { NotifyRangeListChanged(pi); };
    GetViewHooks().notifyRangeListChanged = [](ProjektInfo* pi) { NotifyRangeListChanged(pi); };
    GetAudioEngineHooks().notifyPlaybackStarted = [](ProjektInfo* pi) { NotifyPlaybackState(pi, 6); };
}
