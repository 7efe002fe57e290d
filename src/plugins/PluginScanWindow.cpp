// The plug-in scan's progress window (see PluginScanWindow.h).
#include "plugins/PluginScanWindow.h"

#include <cstdio>

#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

namespace {
// Links a scan to its dialog through two functions handed in by the owner. A posted news message
// goes through OnMessage to news_, which answers with Show, and the first Cancel goes to cancel_.
// Nothing here closes the window: after a cancel it stays up with its button disabled.
constexpr int kScanWhat = 7931, kScanBar = 7932, kScanCount = 7933;
constexpr int kScanWindowTemplate = 7930;
}  // namespace

PluginScanWindow::PluginScanWindow(pw::HWND owner, std::function<void()> cancel, std::function<void()> news)
    : DialogWindow(kScanWindowTemplate, owner), cancel_(std::move(cancel)), news_(std::move(news)) {}

bool PluginScanWindow::OnInitDialog() {
    pw::SendDlgItemMessage(Handle(), kScanBar, pw::PBM_SETRANGE32, 0, 1000);
    return true;
}

void PluginScanWindow::Show(const std::string& what, int32_t done, int32_t total) {
    if (!Handle()) return;
    if (pw::GetDlgItemString(Handle(), kScanWhat) != what) pw::SetDlgItemText(Handle(), kScanWhat, what.c_str());
    // The bar runs from 0 to 1000 as set in OnInitDialog, so 3 of 8 gives 375. The product is
    // formed in 64 bits because done * 1000 overflows 32 bits above about 2.1 million.
    const int32_t pos = total > 0 ? static_cast<int32_t>(static_cast<int64_t>(done) * 1000 / total) : 0;
    pw::SendDlgItemMessage(Handle(), kScanBar, pw::PBM_SETPOS, static_cast<pw::WPARAM>(pos), 0);
    char count[32] = "";
    if (total > 0) std::snprintf(count, sizeof count, "%d of %d", done, total);
    if (pw::GetDlgItemString(Handle(), kScanCount) != count) pw::SetDlgItemText(Handle(), kScanCount, count);
}

void PluginScanWindow::OnCancel() {
    // The scan ends after the library under test; the window goes when it has.
    if (cancelled_) return;
    cancelled_ = true;
    if (pw::HWND button = Item(pw::IDCANCEL)) pw::EnableWindow(button, false);
    if (cancel_) cancel_();
}

intptr_t PluginScanWindow::OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM, bool* handled) {
    if (msg != kPluginScanNewsMessage) return 0;
    *handled = true;
    if (news_) news_();
    return 0;
}
