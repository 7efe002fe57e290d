// The MIDI file import dialog (`CMidiImportDlg`, 362): shows what the file holds and
// asks how its MIDI project is laid out as objects of a virtual project.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

// Result bits of the dialog.
constexpr int32_t MIDI_IMPORT_WHOLE = 1, MIDI_IMPORT_CANCEL = 2, MIDI_IMPORT_SPLIT = 4, MIDI_IMPORT_TEMPO = 8;

class CMidiImportDlg : public plat::win::DialogWindow {
public:
    CMidiImportDlg(ProjektInfo* midi, ProjektInfo* arrangement, plat::win::HWND parent = nullptr);
    int32_t result = MIDI_IMPORT_CANCEL;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnCancel() override;

private:
    void ShowVipTempo();
    double ReadMidiTempo();
    void Leave(int32_t bits);
    ProjektInfo* midi_;
    ProjektInfo* arrangement_;
};

// Runs the dialog for a MIDI project about to enter an arrangement: 1 or 4 (whole
// or split), plus 8 when the MIDI tempo is taken over; 2 when cancelled.
int32_t RunMidiImportDialog(ProjektInfo* midi, ProjektInfo* arrangement);
