// Display sections of a project's arrangement: which section, track or marker lies
// under a screen point, the active section, and copying one section's view to all
// tracks.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/Types.h"

constexpr int32_t kTrackHitTolerance = 3, kMarkerHitTolerance = 5, kSectionHitAbove = 23;

int32_t MarkActiveDisplay(ProjektInfo* pi);
int32_t SetActiveDisplay(ProjektInfo* pi, int32_t index);
TrackDisplay* TrackDisplayFromPoint(ProjektInfo* pi, int32_t x, int32_t y, SampleInfo** track);
int32_t TrackFromPoint(ProjektInfo* pi, int32_t x, int32_t y);
int32_t DisplayFromPoint(ProjektInfo* pi, int32_t x, int32_t y);
// 0 outside every marker bar, 1 its upper half, 2 its lower half.
int32_t MarkerBarFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t* position, TrackDisplay** display);
TrackDisplay* MarkerFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t flags, int noSelect,
                              MarkerListEntry** marker, int32_t* section, int32_t* onCursor, TrackDisplay* display);
// Section + 1 when the point lies on a marker (MarkerFromPoint) or on the upper half
// of a section's marker bar; else 0. A free-standing display (flag 0x1000) given as
// display is the only one tested.
int32_t HitMarkerBar(ProjektInfo* pi, int32_t x, int32_t y, int32_t flags, int noSelect, TrackDisplay* display);
// Section + 1 when the point lies on the strip just above a section's first visible
// track (the lower half of the marker bar height); else 0.
int32_t HitTrackTopBar(ProjektInfo* pi, int32_t x, int32_t y, int32_t, int32_t, TrackDisplay* display);
int32_t RangeHitFromPixel(ProjektInfo* pi, TrackDisplay* display, int32_t x);
void ApplyDisplayView(ProjektInfo* pi, int32_t section, int32_t flags, int32_t shift);
// Sets a display's visible range to `width` samples (at least 2): ending at `end` when
// it is given (-1 none) and leaves room for the width; else around `position` (-1 none)
// keeping its relative place when it is in view; else centred on the cursor or range
// start in view, or on the window's centre. Kept inside 0..project length. Nothing is
// copied to other tracks or redrawn.
void ZoomDisplay(ProjektInfo* pi, TrackDisplay* display, int32_t width, int32_t position, int32_t end);
// The height of the marker bar above the first visible track of each section: the
// height of the arrangement skin's ruler (the view sets it when it loads a skin).
int32_t& MarkerBarHeight();
// The marker bar of a section: above its first visible track, as wide as its display.
plat::gfx::RECT* GetMarkerBarRect(plat::gfx::RECT* out, ProjektInfo* pi, int32_t section);
