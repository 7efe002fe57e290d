// The wait window of long operations.
#include "app/dialogs/PleaseWait.h"

#include "engine/base/AppServices.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {
// Shows a modeless wait window and pumps messages in the constructor until it has painted, because
// the operation that follows may not return to the message loop. OnMessage records the first
// paint, which ends the pumping, and g_waitWindow lets Close and GetCurrentWaitWindow find the
// window. The destructor undoes it all.
CPleaseWait* g_waitWindow = nullptr;
constexpr int kTemplate = 651, kText = 288;
}  // namespace

CPleaseWait::CPleaseWait(const char* text) : DialogWindow(kTemplate, nullptr) {
    if (GetAppEngineState().silentMode) return;
    text_ = text ? text : "";
    painted_ = 0;
    if (!Create()) return;
    pw::SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_SHOWWINDOW);
    oldCursor_ = pw::SetCursor(pw::LoadCursor(pw::IDC_WAIT));
    waitCursor_ = true;
    g_waitWindow = this;
    // Until the window has painted once and nothing else waits.
    pw::UpdateWindow(Handle());
    pw::MSG m;
    // The limit keeps a steady stream of messages from holding up the operation for good.
    for (int guard = 0; guard < 10000; ++guard) {
        if (!pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE)) {
            if (painted_ || !Handle()) break;
            pw::UpdateWindow(Handle());
            if (!painted_) break;  // nothing left that could paint it
            continue;
        }
        if (m.message == pw::WM_QUIT) {
            // The quit message was taken off the queue here, so it is posted again for the outer
            // message loop.
            pw::PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        pw::TranslateMessage(&m);
        pw::DispatchMessage(&m);
    }
}

CPleaseWait::~CPleaseWait() {
    // A newer wait window may have taken over the pointer, which then must stay.
    if (g_waitWindow == this) g_waitWindow = nullptr;
    if (waitCursor_) pw::SetCursor(oldCursor_ ? oldCursor_ : pw::LoadCursor(pw::IDC_ARROW));
    DestroyWindow();
}

void CPleaseWait::Close() {
    if (g_waitWindow && IsMainThread()) g_waitWindow->DestroyWindow();
}

bool CPleaseWait::OnInitDialog() {
    if (!text_.empty()) pw::SetDlgItemText(Handle(), kText, text_.c_str());
    return true;
}

intptr_t CPleaseWait::OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM, bool* handled) {
    // This only notes the paint; the default handling still has to draw the window.
    if (msg == pw::WM_PAINT) painted_ = 1;
    *handled = false;
    return 0;
}

CPleaseWait* GetCurrentWaitWindow() { return g_waitWindow; }
