// The progress window and the engine's progress hooks.
#include "app/dialogs/AbortWindow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/dialogs/FileDialogs.h"
#include "app/shell/Qor4App.h"
#include "audio/render/RenderGlobals.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/base/Unattended.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

// Keeps a long blocking operation visible and stoppable. InstallProgressWindowHooks stores
// functions in the engine's ProgressHooks; a window opened through them becomes g_current, which
// FollowProgress moves, and sets g_lastHandle, which decides whether PumpForProgress takes general
// messages off the queue or just wave and paint ones. OnAbort stops nothing itself: it sets flags
// that the running operation has to read. SetProgressMainFrame has to come before a window is
// constructed for its frame to serve as the default parent.
int32_t AbortRequested = 0;

namespace {

// Not an owning pointer: whoever created the window deletes it, and the destructor clears this.
CAbortWindow* g_current = nullptr;
pw::HWND g_lastHandle = nullptr;
pw::HWND g_mainFrame = nullptr;
// Set both by the pump and by the pre-translate hook, and held until escapePressedSince reads and
// clears it.
bool g_escapeSeen = false;
int g_escapeHook = 0;

constexpr int kText = 288, kBar = 3878, kPercent = 4049, kAbort = 4043;
constexpr uint32_t kWaveInData = 960, kWaveOutDone = 957;

}  // namespace

CAbortWindow::CAbortWindow(const char* text, bool makeCurrent, pw::HWND parent)
    : DialogWindow(690, parent ? parent : g_mainFrame) {
    // On these early returns the object exists without a handle and never becomes current.
    // SetText, SetProgress and OnAbort therefore test Handle() before touching controls.
    if (GetAppEngineState().silentMode || g_current) return;
    // Stored before Create because OnInitDialog fills the text field from it.
    text_ = text ? text : "";
    if (!Create()) return;
    pw::HWND h = Handle();
    pw::RECT r{};
    pw::GetWindowRect(h, &r);
    int32_t w = r.right - r.left, ht = r.bottom - r.top;
    int32_t x = (pw::GetSystemMetrics(pw::SM_CXSCREEN) - w) / 2, y = (pw::GetSystemMetrics(pw::SM_CYSCREEN) - ht) / 2;
    pw::SetWindowPos(h, nullptr, x, y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::SetWindowPos(h, nullptr, 0, 0, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_SHOWWINDOW);
    g_lastHandle = h;
    if (makeCurrent) {
        g_current = this;
        current_ = true;
    }
}

CAbortWindow::~CAbortWindow() {
    if (!GetAppEngineState().silentMode) {
        // A window that was not made current must leave another window's registration alone. Both
        // comparisons come before DestroyWindow, while Handle() still identifies this window.
        if (current_ && g_current == this) g_current = nullptr;
        if (Handle() && g_lastHandle == Handle()) g_lastHandle = nullptr;
    }
    DestroyWindow();
}

bool CAbortWindow::OnInitDialog() {
    if (!text_.empty()) pw::SetDlgItemText(Handle(), kText, text_.c_str());
    pw::SendDlgItemMessage(Handle(), kBar, pw::PBM_SETRANGE32, 0, 1000);
    return true;
}

void CAbortWindow::SetText(const char* text) {
    if (!text) return;
    // Takes at most 259 bytes. text_ keeps this copy as it is, while t is passed on to be fitted
    // to the field's width.
    std::string t(text, strnlen(text, 259));
    text_ = t;
    if (!Handle()) return;
    pw::HWND field = Item(kText);
    FitPathToWindow(field, &t);
    pw::SetWindowText(field, t.c_str());
}

void CAbortWindow::SetProgress(double fraction) {
    if (!Handle()) return;
    // NaN is the one value unequal to itself; converting it to an integer below would be
    // undefined.
    if (!(fraction == fraction)) fraction = 0;  // not a number
    pw::SendDlgItemMessage(Handle(), kBar, pw::PBM_SETRANGE32, 0, 1000);
    // The bar counts thousandths and the label whole percent, both truncated: 0.375 gives position
    // 375 and "37 %".
    pw::SendDlgItemMessage(Handle(), kBar, pw::PBM_SETPOS, static_cast<pw::WPARAM>(static_cast<int32_t>(fraction * 1000)), 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %%", static_cast<int>(fraction * 100));
    // The label is rewritten when its text differs, so calls within the same percent do not redraw
    // it.
    std::string shown = pw::GetDlgItemString(Handle(), kPercent);
    if (std::strncmp(shown.c_str(), buf, 64) != 0) pw::SetDlgItemText(Handle(), kPercent, buf);
}

void CAbortWindow::OnAbort() {
    if (RunFlags2.load() & 0x40) {
        if (TwoChoiceRequesterRes(1628, 21247, 21248, nullptr, 0, 1) == 1) return;  // Continue
    }
    if (Handle()) pw::SetDlgItemText(Handle(), kText, LoadResString(283, "Action was aborted by the user !"));
    AbortRequested = 1;
    KeepRunning = 0;
    EngineContinueFlag = 0;
}

bool CAbortWindow::OnCommand(int id, int code, pw::HWND) {
    if (id == kAbort && code == pw::BN_CLICKED) {
        OnAbort();
        return true;
    }
    return false;
}

bool CAbortWindow::PreTranslateMessage(pw::MSG* m) {
    if (m->message == pw::WM_KEYDOWN || m->message == pw::WM_SYSKEYDOWN)
        return m->wParam == pw::VK_RETURN || m->wParam == pw::VK_ESCAPE || m->wParam == pw::VK_SPACE;
    return false;
}

CAbortWindow* GetCurrentProgressWindow() { return g_current; }
pw::HWND GetProgressWindowHandle() { return g_lastHandle && pw::IsWindow(g_lastHandle) ? g_lastHandle : nullptr; }
void SetProgressMainFrame(pw::HWND frame) { g_mainFrame = frame; }

namespace {

int DispatchForProgress();

// The display is pumped at most this often during a long operation: the windows
// drawn, exposed areas and closed windows taken in, at a small cost per block.
constexpr uint32_t kDisplayPumpMs = 25;

int PumpForProgress() {
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 5 is 21 ms,
    // still under the 25 ms limit.
    static uint32_t displayPumped = 0;
    const uint32_t now = pw::ClockNow();
    const bool display = now - displayPumped >= kDisplayPumpMs;
    if (display) {
        displayPumped = now;
        pw::PumpDisplay();
    }
    const int key = DispatchForProgress();
    // What was just painted (the progress bar, the areas a closed dialog left) is shown.
    if (display) pw::PumpDisplay();
    return key;
}

int DispatchForProgress() {
    pw::MSG m;
    // Wave messages are fetched by their own ids first, so they are served even when no progress
    // window is open and ahead of everything else queued.
    for (uint32_t id : {kWaveInData, kWaveOutDone})
        while (pw::PeekMessage(&m, nullptr, id, id, pw::PM_REMOVE)) pw::DispatchMessage(&m);
    while (pw::PeekMessage(&m, nullptr, pw::WM_PAINT, pw::WM_PAINT, pw::PM_REMOVE)) pw::DispatchMessage(&m);
    pw::HWND pwnd = GetProgressWindowHandle();
    if (!pwnd) return 0;
    // The progress window's messages are handled; input for other windows waits
    // until the operation is over.
    std::vector<pw::MSG> later;
    int key = 0;
    while (pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE)) {
        // Peeking removed the quit message, so it is posted again for the outer loop. Without the
        // break this loop would fetch it again endlessly.
        if (m.message == pw::WM_QUIT) {
            pw::PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        bool ours = m.hwnd == pwnd || pw::IsChild(pwnd, m.hwnd);
        bool input = (m.message >= pw::WM_KEYFIRST && m.message <= pw::WM_KEYLAST) ||
                     (m.message >= pw::WM_MOUSEFIRST && m.message <= pw::WM_MOUSELAST);
        bool keyDown = m.message == pw::WM_KEYDOWN || m.message == pw::WM_SYSKEYDOWN;
        // Tested before ownership, so these keys end the pass whichever window they were meant
        // for. The key is returned, not dispatched, and messages still queued wait for the next
        // call.
        if (keyDown && (m.wParam == pw::VK_RETURN || m.wParam == pw::VK_ESCAPE || m.wParam == pw::VK_SPACE)) {
            if (m.wParam == pw::VK_ESCAPE) g_escapeSeen = true;
            key = static_cast<int>(m.wParam);
            break;
        }
        if (!ours && input) {
            later.push_back(m);
            continue;
        }
        pw::TranslateMessage(&m);
        pw::DispatchMessage(&m);
    }
    // Reposted in arrival order, and after the loop, since reposting inside it would make the loop
    // fetch the same messages forever.
    for (const pw::MSG& d : later) pw::PostMessage(d.hwnd, d.message, d.wParam, d.lParam);
    return key;
}

void FollowProgress(int32_t value, const ProgressPart* part) {
    if (!g_current || !part) return;
    double span = static_cast<double>(part->to) - part->from;
    // With from 200 and to 600, a value of 300 gives 0.25. A descending range works too, as both
    // differences are negative; an empty one gives 0.
    double f = span != 0 ? (static_cast<double>(value) - part->from) / span : 0.0;
    if (!(f == f)) f = 0;
    f = std::fmin(1.0, std::fmax(0.0, f));
    g_current->SetProgress(f);
}

}  // namespace

void InstallProgressWindowHooks() {
    ProgressHooks& h = GetProgressHooks();
    h.pumpMessages = &PumpForProgress;
    h.progressWindowOpen = [] { return GetProgressWindowHandle() != nullptr; };
    h.escapeDown = [] { return pw::GetAsyncKeyState(pw::VK_ESCAPE) < 0; };
    h.escapePressedSince = [] {
        bool seen = g_escapeSeen;
        g_escapeSeen = false;
        return seen;
    };
    h.altDown = [] { return pw::GetAsyncKeyState(pw::VK_MENU) < 0; };
    h.isForeground = [] { return pw::GetActiveWindow() != nullptr; };
    h.setStatusProgress = &FollowProgress;
    // The result must go back to closeProgressWindow even if the window did not open, because the
    // object is allocated either way.
    h.openProgressWindow = [](const char* text) -> void* { return new CAbortWindow(text, true); };
    h.closeProgressWindow = [](void* w) { delete static_cast<CAbortWindow*>(w); };
    // Removing the earlier hook first keeps a repeated install from registering it twice.
    if (g_escapeHook) pw::RemovePreTranslateHook(g_escapeHook);
    g_escapeHook = pw::AddPreTranslateHook([](pw::MSG* m) {
        if (m->message == pw::WM_KEYDOWN && m->wParam == pw::VK_ESCAPE) g_escapeSeen = true;
        return pw::PreTranslate::Continue;
    });
}
