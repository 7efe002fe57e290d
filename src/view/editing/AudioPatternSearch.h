// The similar audio pattern search: the places of a wave project whose colour
// waveform resembles the clip's, shown as "Match" markers while the sensitivity
// slider moves and kept as numbered ranges F20, F21, ... on OK.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

// The sensitivity, 0 .. 3200 (shown / 32 as a percentage), kept for the run.
int32_t& AudioSearchSensitivity();
// Match markers carry bit 0 of their flag word.
constexpr uint32_t kMatchMarkerFlag = 0x1;

// Deletes every match marker of the target (an undo copy "Remove Marker" when any went).
void RemoveMatchMarkers(ProjektInfo* target);
// Compares the clip's first-track colours with the target's at every block
// position 0 .. t - c - 1 and marks those whose mean squared colour distance lies
// below the sensitivity; returns the number of matches.
int32_t SearchAudioPattern(ProjektInfo* target, ProjektInfo* clip, int32_t sensitivity);
// The command: the clip (or the project's range copied into a temporary one), the
// dialog, then ranges on OK or no markers on Cancel. Returns the dialog's answer
// (0 when the command ended before it).
int RunAudioPatternSearch(ProjektInfo* pi, plat::win::HWND owner);
