// The settings of a new software instrument (`CNewVSTiDlg`, 2881): how the outputs of
// an instrument made for a track are laid out on tracks. Its flags: 1 new tracks,
// 2 mono tracks, 4 separate MIDI and audio tracks, 8 the new tracks' MIDI to the
// instrument, 0x10 the new tracks minimized.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

class CColoredFrame;

class CNewVSTiDlg : public plat::win::DialogWindow {
public:
    explicit CNewVSTiDlg(uint32_t flags, plat::win::HWND parent = nullptr);
    ~CNewVSTiDlg() override;
    uint32_t flags;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnOK() override;

private:
    void EnableTrackChoices(bool on);
    std::unique_ptr<CColoredFrame> frame_;
};

// Runs the dialog from `stored`: OK gives the chosen flags (and *ok true), Cancel 0.
uint32_t RunNewInstrumentDialog(uint32_t stored, bool* ok);
