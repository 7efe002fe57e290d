// The tempo wizard's waveform view: the wave project's tracks drawn with the
// wizard's colours and, on top, the bar and beat overlay (the tracker's ticks
// with bar:beat labels, the grid-marker dots, the play-position triangle and
// the taps).
#pragma once

#include <cstdint>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

struct ProjektInfo;
struct TrackDisplay;

// One tick of the tracker: position (samples from the analysis start), type
// (0 none, 1 first beat of a bar, 2 other beat), accent and bar number (> 0 labelled).
struct WizardTick {
    int32_t position = 0, type = 0, accent = 0, bar = 0;
};
constexpr int32_t kWizardTicks = 100;
// The tracker's latest ticks (at most 100), oldest first.
int32_t CollectWizardTicks(WizardTick* out);

void OverlayFrameRect(plat::win::RECT* out, ProjektInfo* wave, const TrackDisplay& display);
void DrawBeatOverlay(plat::gfx::HDC dc, ProjektInfo* wave, const TrackDisplay& display);
// Paints the wave's tracks into the view area (client rectangle of `view`, in
// that window's own coordinates): per track a display rectangle 15 pixels below
// the area's top, the background, the waveform and the overlay.
void PaintWizardWaveform(plat::gfx::HDC dc, ProjektInfo* wave, const plat::win::RECT& area);
