// The device lists of a track's dialogs: its playback output (output devices, then the
// submix buses after it) and its record input (whole inputs, or each input's left and
// right channel for the mono modes). The track properties, the effect order and the
// record dialogs fill their lists here.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

// Fills the combo box with the output devices and one entry per submix bus after the
// track ("Submix: name (Track nn)", or "Submix (Track nn)" without a name), selects the
// bus the track outputs to, else its output device clamped to the list, and widens the
// drop-down to the longest entry.
void FillTrackOutputCombo(plat::win::HWND dialog, int combo, ProjektInfo* pi, SampleInfo* track);
// Fills the combo box with the record inputs for record mode `mode` (1 and 2: every
// input as its left and its right channel) and selects `input` (its channel of the mode
// in the mono modes); the drop-down is widened.
void FillRecordInputCombo(plat::win::HWND dialog, int combo, int32_t mode, int32_t input);
