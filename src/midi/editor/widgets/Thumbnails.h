// Waveform thumbnails: a wave project's channels drawn strip by strip into a
// rectangle of a dialog (the tempo wizard's waveform view), from the reduced peak
// levels when the view holds more than 128 samples a pixel. The waveform itself is
// the arrangement's painter, lent through ThumbnailServices at start-up.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

struct ThumbnailServices {
    // The arrangement's waveform painter: one channel over the display, or with
    // `secondChannel` the second of two interleaved channels; `background` none is -1.
    void (*paintWaveform)(ProjektInfo* pi, SampleInfo* channel, const TrackDisplay& display, plat::gfx::HDC dc,
                          plat::gfx::COLORREF colour, plat::gfx::COLORREF background, float scale,
                          bool secondChannel) = nullptr;
    // Whether the project's waveform options draw interleaved stereo as two halves.
    bool (*separateStereo)(ProjektInfo* pi) = nullptr;
    // The tempo wizard's bar and beat markers over a strip; it draws nothing while no
    // wizard is open.
    void (*drawWizardOverlay)(plat::gfx::HDC dc, ProjektInfo* pi, TrackDisplay* display, bool first,
                              int32_t flags) = nullptr;
};
ThumbnailServices& GetThumbnailServices();

// The strip background and the waveform colour; the wizard's pages set both before
// they repaint their waveform view.
struct ThumbnailColourPair {
    plat::gfx::COLORREF background = 0x000000, waveform = 0x00C000;
};
ThumbnailColourPair& ThumbnailColours();

// The dialog control the thumbnail fills when none is named.
constexpr int kThumbnailControlId = 728;
constexpr plat::gfx::COLORREF kThumbnailNoColour = 0xFFFFFFFFu;

// Draws the project's visible channels of its first display section into the control's
// rectangle of the dialog (control none: the dialog's control 728). 0 when nothing was
// drawn: no project, a window that is no dialog, no control, or no drawing surface.
int32_t DrawProjectThumbnail(ProjektInfo* pi, plat::win::HWND dialog, plat::win::HWND control = nullptr);
// One channel's strip: background, waveform, the wizard's markers; the display is
// remembered as drawn. 0 without a project.
int32_t DrawThumbnailStrip(plat::gfx::HDC dc, ProjektInfo* pi, SampleInfo* channel, TrackDisplay* display, bool first);
// What DrawThumbnailWaveform drew: the level (the channel or one of its peak levels),
// the sample span on that level and the background handed to the painter.
struct ThumbnailDrawn {
    SampleInfo* level = nullptr;
    int32_t start = 0, end = 0;
    plat::gfx::COLORREF background = kThumbnailNoColour;
};
// The channel at full resolution (background 0) while the display shows at most 128
// samples a pixel, else its peak level (or the level below that one) with no
// background; a peak level is not drawn with the colour none.
ThumbnailDrawn DrawThumbnailWaveform(plat::gfx::HDC dc, ProjektInfo* pi, SampleInfo* channel,
                                     const TrackDisplay& display, plat::gfx::COLORREF colour);
// One channel through the painter: an interleaved stereo channel of a wave project
// whose options separate stereo (and options bit 0 clear) as two halves, the first
// channel on top; anything else over the whole display.
void DrawChannelWaveform(plat::gfx::HDC dc, ProjektInfo* pi, SampleInfo* channel, const TrackDisplay& display,
                         plat::gfx::COLORREF colour, plat::gfx::COLORREF background, uint32_t options);
// Fills without an outline: the display extended by 2 pixels right and 1 down, or a rectangle.
void FillThumbnailBackground(plat::gfx::HDC dc, ProjektInfo* pi, const TrackDisplay& display, plat::gfx::COLORREF colour);
void FillRectNoBorder(plat::gfx::HDC dc, ProjektInfo* pi, const plat::gfx::RECT& r, plat::gfx::COLORREF colour);
