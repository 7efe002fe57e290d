// The progress window of a plug-in scan that runs on its worker thread: the folder or
// library being looked at, a bar over the libraries to test, and Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

// Posted by the scan's worker to the window when there is news; the window asks for it
// through its `news` function (one post stands for any number of changes).
constexpr plat::win::UINT kPluginScanNewsMessage = plat::win::WM_APP + 0x40;

class PluginScanWindow : public plat::win::DialogWindow {
public:
    // Opened over `owner`; `cancel` runs on the window thread when the user presses
    // Cancel (or Escape); `news` runs there for each news message and calls Show.
    PluginScanWindow(plat::win::HWND owner, std::function<void()> cancel, std::function<void()> news);
    // Shows `what` and, with a total, `done` of `total` on the bar.
    void Show(const std::string& what, int32_t done, int32_t total);

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    std::function<void()> cancel_, news_;
    bool cancelled_ = false;
};
