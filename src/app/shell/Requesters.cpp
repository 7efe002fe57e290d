// The requesters of the application and the engine's message-box hooks.
#include "app/shell/Requesters.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/dialogs/FileDialogs.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Unattended.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/NeutralAnswer.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// These ids join the templates to the code that fills them in. kIgnoreId also leaves
// CThreeReq::DoModal as the result for the middle button, so callers see that number.
constexpr int kTextId = 288, kLineId = 693, kCheckId = 590, kIgnoreId = 5, kIconButtonId = 316;
// Owner of the boxes and target of posted messages. While it is null the boxes open without an
// owner and postToMainWindow returns false.
pw::HWND g_mainWindow = nullptr;
// Held while another thread posts to the main window and while the window is set or
// cleared: once it is cleared no post is still on its way, so what the window drains
// from its queue as it goes is all that was posted to it.
std::mutex g_mainWindowPost;

pw::DialogItem Item(const char* cls, const char* text, int id, uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    return pw::DialogItem{cls, text, id, style, x, y, cx, cy};
}

// Dialog templates 2104 (two choices) and 2120 (with the check box).
pw::DialogTemplate TwoChoiceTemplate(bool checkBox) {
    pw::DialogTemplate t;
    t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::DS_MODALFRAME | pw::DS_CENTER;
    t.cx = 217;
    t.cy = checkBox ? 101 : 95;
    t.caption = "Note";
    // The check box takes rows 65 to 75, so with it the buttons start at 82 instead of 72 and the
    // dialog is 6 units taller.
    int16_t by = checkBox ? 82 : 72;
    t.items.push_back(Item("Button", "&OK", pw::IDOK, pw::BS_DEFPUSHBUTTON | pw::WS_TABSTOP | pw::WS_GROUP, 15, by, 83, 14));
    t.items.push_back(Item("Button", "&Cancel", pw::IDCANCEL, pw::BS_PUSHBUTTON | pw::WS_TABSTOP, 115, by, 85, 14));
    t.items.push_back(Item("Static", "", kTextId, pw::SS_CENTER, 5, 5, 205, 55));
    if (checkBox)
        t.items.push_back(Item("Button", "Don't show this message again", kCheckId, pw::BS_AUTOCHECKBOX | pw::WS_TABSTOP,
                               15, 65, 175, 10));
    t.items.push_back(Item("Static", "", kLineId, pw::SS_ETCHEDHORZ, 5, 60, 205, 1));
    return t;
}

// Dialog template 1541 (three choices).
pw::DialogTemplate ThreeChoiceTemplate() {
    pw::DialogTemplate t;
    t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::DS_MODALFRAME | pw::DS_CENTER;
    t.cx = 272;
    t.cy = 90;
    t.caption = "Note";
    t.items.push_back(Item("Button", "&OK", pw::IDOK, pw::BS_DEFPUSHBUTTON | pw::WS_TABSTOP | pw::WS_GROUP, 6, 70, 80, 14));
    t.items.push_back(Item("Button", "&Ignore", kIgnoreId, pw::BS_PUSHBUTTON | pw::WS_TABSTOP, 91, 70, 90, 14));
    t.items.push_back(Item("Button", "&Cancel", pw::IDCANCEL, pw::BS_PUSHBUTTON | pw::WS_TABSTOP, 186, 70, 80, 14));
    t.items.push_back(Item("Static", "Text", kTextId, pw::SS_CENTER, 10, 15, 250, 45));
    // The frame runs from 6 to 266 across, which lines it up with the outer edges of the first and
    // last button. It is never looked up, hence the id -1.
    t.items.push_back(Item("Button", "", -1, pw::BS_GROUPBOX, 6, 2, 260, 60));
    return t;
}

// An empty product string leaves the template's own caption, "Note", in place.
void SetTitleFromProduct(pw::HWND h) {
    std::string title = LoadResString(47);
    if (!title.empty()) pw::SetWindowText(h, title.c_str());
}

// More than a test: when nobody can answer, the text goes to the error stream here. The hooks
// check silentMode first, and the short-circuit keeps silent mode from printing anything.
bool NobodyToAsk(const std::string& text) {
    if (pw::CanInteract()) return false;
    std::fprintf(stderr, "%s\n", plat::os::ShownText(text).c_str());
    return true;
}
}  // namespace

// Cuts the text at each break and measures the pieces one by one. "ab cd\nef" gives the pieces
// "ab", "cd" and "ef" and a line count of 2. A null DC or an empty text gives width 0 and 0 lines.
int GetWidestWordWidth(pg::HDC dc, const char* text, int* lines) {
    if (lines) *lines = 0;
    if (!dc || !text || !*text) return 0;
    int widest = 0, count = 0;
    size_t n = std::strlen(text);
    size_t start = 0;
    // Starts at 1 so that text[i - 1] exists, and runs up to n so that the terminating zero closes
    // the last piece.
    for (size_t i = 1; i <= n; ++i) {
        char c = text[i];
        // A blank straight after a newline is indentation and stays with its word: "a\n b" is
        // measured as "a" and " b".
        bool isBreak = c == '\n' || c == 0 || (c == ' ' && text[i - 1] != '\n');
        if (!isBreak) continue;
        pg::SIZE sz{};
        dc->GetTextExtentPoint32(text + start, static_cast<int>(i - start), &sz);
        widest = std::max(widest, static_cast<int>(sz.cx));
        // A blank ends a piece but not a line, so it leaves the count alone.
        if (c == '\n' || c == 0) ++count;
        start = i + 1;
    }
    if (lines) *lines = count;
    return widest;
}

// An id the dialog lacks is passed over quietly. CTwoReq::OnInitDialog relies on this when it
// moves the check box, which the plain template does not have.
void MoveDlgItemBy(pw::HWND dialog, int id, int dx, int dwidth, int dy, int dheight) {
    pw::HWND item = pw::GetDlgItem(dialog, id);
    if (!item) return;
    pw::RECT r;
    pw::GetWindowRect(item, &r);
    pw::POINT tl{r.left, r.top};
    // GetWindowRect answers in screen coordinates while a child is moved in its parent's client
    // coordinates. The corner needs converting; width and height are differences and do not.
    pw::ScreenToClient(dialog, &tl);
    pw::MoveWindow(item, tl.x + dx, tl.y + dy, r.right - r.left + dwidth, r.bottom - r.top + dheight, true);
}

// ---- CTwoReq ----

CTwoReq::CTwoReq(const std::string& text, const std::string& first, const std::string& second, uint32_t flags,
                 pw::HWND parent)
    : flags(flags), text_(text), first_(first), second_(second), parent_(parent) {}

// Blocks until OnOK or OnCancel ends the dialog. Afterwards the outcome is in the return value and
// in showAgain, and Window() is null again.
int CTwoReq::DoModal() {
    // The icon variant's template is not among the program's resources: the
    // plain template is chosen by the check-box flag.
    pw::DialogTemplate t = TwoChoiceTemplate((flags & kTwoReqCheckBox) != 0);
    intptr_t r = pw::DialogBoxIndirectParam(t, parent_, &CTwoReq::Proc, reinterpret_cast<pw::LPARAM>(this));
    hwnd_ = nullptr;
    // A negative result means the dialog did not run to an answer; it counts as the second button,
    // so callers see no third value.
    return r < 0 ? pw::IDCANCEL : static_cast<int>(r);
}

// The object's address arrives as the parameter of WM_INITDIALOG and is kept in the DWLP_USER
// slot, where later messages pick it up. A command that comes before that finds null and is
// ignored.
intptr_t CTwoReq::Proc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* self = reinterpret_cast<CTwoReq*>(pw::GetWindowLongPtr(h, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            // Stored before OnInitDialog runs, because the calls made there can send messages back
            // into this procedure.
            pw::SetWindowLongPtr(h, pw::DWLP_USER, l);
            self = reinterpret_cast<CTwoReq*>(l);
            self->hwnd_ = h;
            self->OnInitDialog();
            return 1;
        case pw::WM_COMMAND:
            if (!self) return 0;
            if (pw::LOWORD(w) == pw::IDOK) self->OnOK();
            else if (pw::LOWORD(w) == pw::IDCANCEL) self->OnCancel();
            return 1;
        default: return 0;
    }
}

// Works in two passes: the text is measured first to find w, the growth on each side, and hh, the
// growth in height (negative shrinks), and then the items and the window are moved by these
// amounts.
void CTwoReq::OnInitDialog() {
    pw::HWND h = hwnd_;
    // A question of its own title shows it; the others carry the product name.
    if (const std::string& title = GetAppEngineState().twoChoiceTitle; !title.empty())
        pw::SetWindowText(h, title.c_str());
    else
        SetTitleFromProduct(h);
    int w = 0, hh = 0;
    if (pw::HWND text = pw::GetDlgItem(h, kTextId)) {
        if (flags & kTwoReqLeftText) {
            uint32_t style = static_cast<uint32_t>(pw::GetWindowLongPtr(text, pw::GWL_STYLE));
            // The low two bits carry the centring of the template's SS_CENTER; clearing them
            // leaves the text left-aligned.
            pw::SetWindowLongPtr(text, pw::GWL_STYLE, static_cast<intptr_t>(style & ~3u));
        }
        pg::HDC dc = pw::GetDC(text);
        // The previous font is kept and selected again before the DC is released, so the stock
        // font does not stay behind in it.
        pg::HFONT old = dc->SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::ANSI_VAR_FONT)));
        int lines = 0;
        int widest = GetWidestWordWidth(dc, text_.c_str(), &lines);
        pw::RECT c;
        pw::GetClientRect(text, &c);
        int avail = c.right - c.left;
        if (widest > avail) {
            // Half the missing width goes to each side, and the 1 makes up for the rounding. With
            // a widest piece of 301 and 250 available, w is 26 and the text gains 52 pixels where
            // 51 are needed.
            w = (widest - avail) / 2 + 1;
            // An overwide piece counts as one more line, so a text of six lines then passes the
            // limit of six below and gets the extra height.
            ++lines;
        } else if (flags & kTwoReqWide) {
            w = 40;
        }
        if (lines > 6) hh = 25;
        dc->SelectObject(old);
        pw::ReleaseDC(text, dc);
    }
    pw::SetDlgItemText(h, kTextId, text_.c_str());
    pw::SetDlgItemText(h, pw::IDOK, first_.c_str());
    pw::SetDlgItemText(h, pw::IDCANCEL, second_.c_str());
    if (flags & kTwoReqCheckBox) pw::CheckDlgButton(h, kCheckId, pw::BST_UNCHECKED);
    if (flags & kTwoReqIcon) pw::SendDlgItemMessage(h, kIconButtonId, pw::BM_SETIMAGE, 1, 701);
    size_t len = text_.size();
    // A text under 80 characters gives up 25 pixels of height, unless its many lines have already
    // asked for more.
    if (len < 80 && hh == 0) hh = -25;
    // A longer text that fits needs no change, and the dialog stays where the template put it.
    if (len < 80 || w != 0 || hh != 0) {
        // The dialog grows by 2 * w, so each half grows by w. The first button moves w / 2 to keep
        // its place in the left half, the second w + w / 2 for the right half: with w = 40 they
        // move by 20 and 60.
        MoveDlgItemBy(h, pw::IDOK, w / 2, 0, hh, 0);
        MoveDlgItemBy(h, pw::IDCANCEL, (3 * w) / 2, 0, hh, 0);
        MoveDlgItemBy(h, kCheckId, w / 2, 0, hh, 0);
        MoveDlgItemBy(h, kLineId, 0, 2 * w, hh, 0);
        // The text grows by hh where the items below it move by hh, which keeps the gaps between
        // them.
        MoveDlgItemBy(h, kTextId, 0, 2 * w, 0, hh);
        pw::RECT r;
        pw::GetWindowRect(h, &r);
        r.left -= w;
        r.right += w;
        r.bottom += hh;
        int32_t nw = r.right - r.left, nh = r.bottom - r.top;
        int32_t sw = pw::GetSystemMetrics(pw::SM_CXSCREEN), sh = pw::GetSystemMetrics(pw::SM_CYSCREEN);
        // Only the new size is taken from the rectangle; the position is worked out afresh to
        // centre the dialog on the screen.
        pw::MoveWindow(h, sw / 2 - nw / 2, sh / 2 - nh / 2, nw, nh, true);
    }
    // The high bit means that the key is down now. An Escape still held from an earlier action
    // must not answer this question, so OnCancel drops the next cancel.
    if (pw::GetAsyncKeyState(pw::VK_ESCAPE) & 0x8000) ignoreCancel = 1;
}

void CTwoReq::OnOK() {
    // The value is the reverse of the tick: ticked gives 0, unticked 1. Without the check box flag
    // showAgain keeps its 0.
    if (flags & kTwoReqCheckBox) showAgain = pw::IsDlgButtonChecked(hwnd_, kCheckId) ? 0 : 1;
    pw::EndDialog(hwnd_, pw::IDOK);
}

// Swallows one cancel when Escape was down at opening, and any that comes while the dialog is not
// visible. The flag is cleared on the way, so the next cancel closes the dialog. The check box is
// recorded here as well, since the second button is a full answer.
void CTwoReq::OnCancel() {
    if (ignoreCancel || !pw::IsWindowVisible(hwnd_)) {
        ignoreCancel = 0;
        return;
    }
    if (flags & kTwoReqCheckBox) showAgain = pw::IsDlgButtonChecked(hwnd_, kCheckId) ? 0 : 1;
    pw::EndDialog(hwnd_, pw::IDCANCEL);
}

// ---- CThreeReq ----

CThreeReq::CThreeReq(const std::string& text, const std::string& first, const std::string& second,
                     const std::string& third, pw::HWND parent)
    : text_(text), first_(first), second_(second), third_(third), parent_(parent) {}

int CThreeReq::DoModal() {
    intptr_t r = pw::DialogBoxIndirectParam(ThreeChoiceTemplate(), parent_, &CThreeReq::Proc,
                                            reinterpret_cast<pw::LPARAM>(this));
    hwnd_ = nullptr;
    return r < 0 ? pw::IDCANCEL : static_cast<int>(r);
}

// Same scheme as CTwoReq::Proc, but the button's id is itself the result, so nothing has to be
// stored on closing.
intptr_t CThreeReq::Proc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* self = reinterpret_cast<CThreeReq*>(pw::GetWindowLongPtr(h, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            pw::SetWindowLongPtr(h, pw::DWLP_USER, l);
            self = reinterpret_cast<CThreeReq*>(l);
            self->hwnd_ = h;
            SetTitleFromProduct(h);
            pw::SetDlgItemText(h, kTextId, self->text_.c_str());
            pw::SetDlgItemText(h, pw::IDOK, self->first_.c_str());
            // The captions do not follow the buttons from left to right: the second goes to the
            // right button and the third to the middle one.
            pw::SetDlgItemText(h, pw::IDCANCEL, self->second_.c_str());
            pw::SetDlgItemText(h, kIgnoreId, self->third_.c_str());
            return 1;
        case pw::WM_COMMAND: {
            int id = pw::LOWORD(w);
            if (id == pw::IDOK || id == pw::IDCANCEL || id == kIgnoreId) pw::EndDialog(h, id);
            return 1;
        }
        default: return 0;
    }
}

// ---- Hooks ----

void SetRequesterMainWindow(pw::HWND mainWindow) {
    std::lock_guard<std::mutex> lock(g_mainWindowPost);
    g_mainWindow = mainWindow;
}

// The hook table is copied, changed and installed again as a whole. The functions capture nothing
// and read g_mainWindow when called, so a later SetRequesterMainWindow takes effect without
// installing them again.
void InstallRequesterHooks(pw::HWND mainWindow) {
    SetRequesterMainWindow(mainWindow);
    AppHooks hooks = GetAppHooks();
    hooks.showMessageBox = [](const std::string& text, uint32_t type, uint32_t) -> int {
        if (GetAppEngineState().silentMode || NobodyToAsk(text)) return pw::NeutralBoxAnswer(type);
        const AppEngineState& st = GetAppEngineState();
        // boxTitled decides, not whether the title is empty, so a box can ask for an empty title.
        std::string title = st.boxTitled ? st.boxTitle : std::string(LoadResString(47));
        return pw::MessageBox(g_mainWindow, text.c_str(), title.c_str(), type);
    };
    hooks.runTwoChoice = [](const std::string& text, const std::string& first, const std::string& second,
                            uint32_t flags, int* option) -> int {
        // Nobody to answer: the caller takes the question's neutral answer.
        if (GetAppEngineState().silentMode || NobodyToAsk(text)) return kUnanswered;
        CTwoReq req(text, first, second, flags, g_mainWindow);
        int r = req.DoModal();
        // The caller's option is written only when the check box was there to be seen; otherwise,
        // and for an unanswered question, it keeps its value.
        if (option && (flags & kTwoReqCheckBox)) *option = req.showAgain;
        return r;
    };
    hooks.runThreeChoice = [](const std::string& text, const std::string& c1, const std::string& c2,
                              const std::string& c3) -> int {
        if (GetAppEngineState().silentMode || NobodyToAsk(text)) return kUnanswered;
        CThreeReq req(text, c1, c2, c3, g_mainWindow);
        return req.DoModal();
    };
    hooks.browseFolder = [](const std::string& title, std::string* folder) -> bool {
        if (GetAppEngineState().silentMode || NobodyToAsk(title)) return false;
        return pw::BrowseForFolder(g_mainWindow, title, folder);
    };
    hooks.selectFile = [](int titleId, std::string* folder, std::string* name, int filterId) -> bool {
        // A file dialog has no message text, so its title is what the error stream gets.
        if (GetAppEngineState().silentMode || NobodyToAsk(LoadResString(titleId, ""))) return false;
        return SelectFile(titleId, folder, name, static_cast<uintptr_t>(filterId), 0, nullptr) == 1;
    };
    hooks.selectFileWithFilter = [](int titleId, std::string* folder, std::string* name,
                                    const std::string& filter) -> bool {
        if (GetAppEngineState().silentMode || NobodyToAsk(LoadResString(titleId, ""))) return false;
        return SelectFileSimple(titleId, folder, name, filter) == 1;
    };
    hooks.postToMainWindow = [](uint32_t msg, uintptr_t w, intptr_t l) -> bool {
        std::lock_guard<std::mutex> lock(g_mainWindowPost);
        // The test and the post share one lock, so the window cannot be cleared between them.
        return g_mainWindow && pw::PostMessage(g_mainWindow, msg, w, l);
    };
    hooks.hasMainWindow = []() { return g_mainWindow && pw::IsWindow(g_mainWindow); };
    hooks.releaseCapture = []() { pw::ReleaseCapture(); };
    // Runs the commands still waiting for the thread's windows, so that none arrives later, but
    // throws away a waiting cancel, which could otherwise close whatever opens next.
    hooks.flushCommandMessages = []() {
        pw::MSG m;
        while (pw::PeekMessage(&m, nullptr, pw::WM_COMMAND, pw::WM_COMMAND, pw::PM_REMOVE))
            if (pw::LOWORD(m.wParam) != pw::IDCANCEL) pw::DispatchMessage(&m);
    };
    hooks.waitWhileEscapeDown = []() {
        // Only a person can let go of the key; the wait is bounded all the same.
        if (!pw::GetBackend()->Interactive()) return;
        // Events are pumped in each round while the key is down, for at most 250 rounds.
        for (int i = 0; i < 250 && (pw::GetAsyncKeyState(pw::VK_ESCAPE) & 0x8000); ++i) pw::GetBackend()->PumpEvents(20);
    };
    InstallAppHooks(std::move(hooks));
}
