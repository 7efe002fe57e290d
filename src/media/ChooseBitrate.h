// The MPEG audio exporter's "Format Settings" dialog (509): the bitrate from a table,
// the encoder's algorithm, the stereo mode and the emphasis, and the tag editor of
// the current project behind "ID3 Editor".
#pragma once

#include <cstdint>

#include "platform/win/dialogs/DialogClass.h"

struct ProjektInfo;

// The tag editor behind "ID3 Editor": the CD-TEXT and MP3 tag editor of a project on a
// page (0 the disc). Empty: the button is disabled.
struct FormatSettingsHooks {
    int (*runCdTextEditor)(ProjektInfo* pi, int page) = nullptr;
};
FormatSettingsHooks& GetFormatSettingsHooks();

// What the dialog edits. `stereoMode`: 0 stereo, 1 joint stereo, 3 mono; `emphasis`:
// the index in the emphasis list (none, 50/15 µs, CCITT J.17).
struct BitrateChoice {
    int32_t fast = 0;
    int32_t algorithm = 0;
    int32_t stereoMode = 0;
    int32_t emphasis = 0;
};

class CChooseBitrate : public plat::win::DialogWindow {
public:
    CChooseBitrate(const int32_t* bitrates, int32_t count, int32_t current, bool showAlgorithm, BitrateChoice* choice,
                   plat::win::HWND parent);
    int32_t chosen;  // the bitrate OK took (the current one until then)

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    const int32_t* bitrates_;
    int32_t count_;
    bool showAlgorithm_;
    BitrateChoice* choice_;
};

// Runs the dialog: the list shows every bitrate of the table as " %3d  kBit/s" with
// the current one selected (else the first); "Algorithm" and "Emphasis" show only
// with `showAlgorithm`; "ID3 Editor" opens the tag editor of the current project. OK
// stores the choices in *choice and answers the selected bitrate; Cancel answers
// `current` and leaves *choice alone. `helpValue` is the context of the help button
// the dialog has no help file for.
int32_t ChooseBitrate(const int32_t* bitrates, int32_t count, int32_t current, bool showAlgorithm, BitrateChoice* choice,
                      int32_t helpValue, plat::win::HWND parent = nullptr);
