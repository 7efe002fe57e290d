// The "Import Format" dialog (`CImportFormat`, 156): how to read a file that is not a
// wave file: sample format, channels, storage, rate and the header bytes to skip. Also
// the "Save in new Format" dialog (147) of a wave project.
#pragma once

#include <cstdint>

struct ProjektInfo;

#include "platform/win/dialogs/DialogClass.h"

// The import format word kept for the running program: bits 0..13 the format code
// (0..7), 0x8000 stereo, 0x4000 RAM project.
uint32_t& ImportFormatWord();

// Runs the dialog: the word (and *rate on OK), or -1 when cancelled. A rate below
// 8000 or above 1000000 becomes 44100; a negative header offset becomes 0.
int32_t RunImportFormatDialog(int32_t* rate);

class CImportFormat : public plat::win::DialogWindow {
public:
    explicit CImportFormat(plat::win::HWND parent);
    int32_t format = 0, channels = 0, storage = 0, rate = 44100, offset = 44;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// "Save in new Format" (147): the form a wave project is saved in (mono, two linked
// mono tracks, stereo, two separate mono projects) and its storage. The form and
// the storage the project has are disabled; two separate mono projects only come
// from a project whose first track holds two channels.
constexpr int kSnfMono = 4020, kSnfLinked = 4021, kSnfStereo = 4022, kSnfSeparate = 4023, kSnfHd = 4024,
              kSnfRam = 4025;

class CSaveNewFormat : public plat::win::DialogWindow {
public:
    CSaveNewFormat(ProjektInfo* project, plat::win::HWND parent);

protected:
    bool OnInitDialog() override;

private:
    ProjektInfo* project_;
};
