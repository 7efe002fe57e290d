// The identity and routing labels of a mixer strip: the name and number (with the look
// of a submix or AUX bus), the output button (a bus, the master's output "StMast" or a
// device), and the input button (the record input with its channel, or the MIDI input)
// with the record-arm state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Records.h"
#include "ui/skin/Sctrl.h"

enum : int32_t { kTrackOutputButton = 270 };

// The output button's text: the bus's name (7 characters) or "  %2d" of its number,
// "StMast" for the master's output device, else "  %2d" of the device number. look
// gets 1 for a bus, 2 for a device other than the master's, 0 for the master's;
// inactive is set for an inactive bus.
void FormatStripOutputLabel(ProjektInfo* pi, SampleInfo* track, char* out, size_t size, int32_t* look, bool* inactive);
// The input button's text: "MIDI %2d" for a MIDI track, else "  %2d" of the input
// device with " l", " r" or " m" for the left, right or mono-mix input.
// The output label of a track's extra channel n (1 up): its speaker's device output
// as "  %2d" with "-L" or "-R", or "StMast" on the master's device.
void FormatExtraChannelOutputLabel(ProjektInfo* pi, int32_t n, char* out, size_t size, int32_t* look);
void FormatStripInputLabel(const SampleInfo* track, char* out, size_t size);

void UpdateStripInfoLabels(ProjektInfo* pi, SampleInfo* track);
// Without a track, the master section's output label.
void UpdateStripOutputLabels(ProjektInfo* pi, SampleInfo* track);
// The master's output label: "???" for output -1, "-------" below it (inactive),
// else "  %2d" of the device number; written on the master's output button.
void FormatMasterOutputLabel(int32_t output, char* out, size_t size);
void UpdateMasterOutputLabel(ProjektInfo* pi, int32_t);
void UpdateStripInputLabel(ProjektInfo* pi, SampleInfo* track, int32_t state);

// The output button (menu of outputs) and the input button's right click (input menu).
void OnStripOutput(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value);
void OnStripInputMenu(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value);
