// The draw mode page of the options window (`CDrawMode`, command 32948): the switches
// of draw modes 1 and 2, the move threshold, the Comparisonics segment size, and
// which mode the active project uses.
#pragma once

#include <cstdint>

#include "app/options/SystemOptions.h"
#include "engine/Records.h"
#include "ui/controls/input/BK_Edit.h"

// The program-wide Comparisonics segment size in milliseconds (10 to 10000).
int32_t& ComparisonicsSegmentMs();
// Colours of the open wave projects after a new segment size: all computed again when
// it changed, else only the missing or short ones.
void RebuildColorWaveforms(bool changed);

// A draw mode's switches as the page shows them, keyed by control id: the control is
// ticked when its bit is set (inverted switches when it is clear).
struct DrawModeSwitch {
    int control;
    int word;  // 0 word A, 1 word B
    uint32_t bit;
    bool inverted;
};
extern const DrawModeSwitch kDrawModeSwitches[];
extern const int kDrawModeSwitchCount;
// The page's radio groups of word A: waveform style and waveform colours.
struct DrawModeRadio {
    int control;
    uint32_t bit;  // 0: the group's first choice (no bit)
};
extern const DrawModeRadio kDrawModeStyles[4], kDrawModeColours[4];

// Runs the page for a project (null: none).
void ShowDrawModePage(ProjektInfo* pi);

class CDrawMode : public plat::win::DialogWindow {
public:
    CDrawMode(ProjektInfo* project, plat::win::HWND parent);
    ~CDrawMode() override;

    ProjektInfo* project;
    int32_t edited = 1, active = -1;
    uint32_t wordA[2] = {}, wordB[2] = {};
    int32_t threshold[2] = {};
    int32_t segmentMs = 50;
    int nextCommand = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    void LoadControls();
    void StoreControls();
    void UpdateEnabled();
    PageBar pageBar_;
    // The two millisecond fields: numeric edits of 10 to 10000 shown "%.0f".
    CBK_Edit segmentEdit_, thresholdEdit_;
};
