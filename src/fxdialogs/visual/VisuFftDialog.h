// The FFT parameters dialog of the spectrum windows: FFT size, overlap and window
// function of a settings record; "Test" shows them on the current window at once.
#pragma once

#include "fxdialogs/visual/VisuWindow.h"

constexpr int kFftParamsDialog = 2182;

class CVisuDlgFftParams : public plat::win::DialogWindow {
public:
    CVisuDlgFftParams(plat::win::HWND parent, const VisuSettings& settings, VisuDisplay* current);
    VisuSettings working, backup;
    bool tested = false;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    bool ReadControls();
    void ShowOnCurrent(const VisuSettings& s);
    VisuDisplay* current_;
};

// Runs the dialog on a copy of the settings; on OK copies it back and returns true.
bool RunFftParamsDialog(VisuSettings* settings, VisuDisplay* current, plat::win::HWND parent);
