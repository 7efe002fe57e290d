// The quantization options dialog (701): edits strength, swing, capture window,
// offset and tuplet divisor of a quantize record in place; every change is told to
// the parent (1537), a cancel too (1536).
#pragma once

#include <string>

#include "midi/editor/QuantizeGrid.h"
#include "platform/win/dialogs/DialogClass.h"

constexpr unsigned WM_QUANT_OPTIONS_CHANGED = 1537;
constexpr unsigned WM_QUANT_OPTIONS_CANCELLED = 1536;

class CQuantOptionsDlg : public plat::win::DialogWindow {
public:
    CQuantOptionsDlg(QuantizeSettings* settings, const std::string& title, plat::win::HWND parent = nullptr);

    // Fills every control from the record.
    void UpdateControls();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnCancel() override;

private:
    void Notify();
    void SyncTuplet(bool withText);
    void EnableSwing();
    void SetEditNumber(int id, int value);
    QuantizeSettings* settings_;
    std::string title_;
    int tupletIndex_ = 1;
    bool filling_ = false;  // edits changed by the dialog itself are not taken as typing
};
