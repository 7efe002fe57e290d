// The note-selection keyboard lane of the freehand curve editor: the MIDI
// editor's note lane with its own click rule (toggle, Shift extends to the
// nearer selected note, Ctrl toggles the note in every octave).
#pragma once

#include "ui/tracks/MatrixTrackCtrl.h"

class CZNKeybCtrl : public MatrixTrackCtrl {
public:
    CZNKeybCtrl();
    void OnKeyClick(int note, int mouseFlags) override;
};
