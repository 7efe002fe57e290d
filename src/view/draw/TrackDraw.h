// The two painters of a track display: DrawTrackDisplay (device context,
// off-screen buffer, stereo halves, overlays) and PaintTrackDisplay (background,
// then the waveform, the objects of a virtual-project track, or a notice), with
// the span redraws editing code uses.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "view/draw/WaveDraw.h"

int DrawTrackDisplay(ProjektInfo* pi, SampleInfo* si, TrackDisplay* td, int32_t gridFlags, plat::gfx::COLORREF wave,
                     plat::gfx::COLORREF bg, float verticalScale, plat::gfx::HDC dc, bool buffered,
                     ObjectDrawContext* ctx);
int PaintTrackDisplay(ProjektInfo* pi, SampleInfo* si, TrackDisplay* td, plat::gfx::HDC dc, int32_t gridFlags,
                      plat::gfx::COLORREF wave, plat::gfx::COLORREF bg, float verticalScale, bool secondChannel,
                      SampleInfo* objectsTrack, ObjectDrawContext* ctx);
void RedrawTrackSpan(ProjektInfo* pi, SampleInfo* track, int32_t section, TrackDisplay* td, int32_t from, int32_t to);
int32_t RedrawProjectSpan(ProjektInfo* pi, int32_t from, int32_t to);

// A vertical gradient painted row by row between two colours; the rows of the
// band [from, to) of a taller band whose first row is at fraction f0 and that
// advances by `step` per row.
void PaintGradient(plat::gfx::HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   plat::gfx::COLORREF c0, plat::gfx::COLORREF c1, double f0, double step);
// The gradient colours of an object: its own colour C gives C - 32 to C + 32 per
// channel; none uses the object colours, selected the selection colours.
void ObjectGradientColours(const PlayListEntry* o, plat::gfx::COLORREF* top, plat::gfx::COLORREF* bottom);
// The object's background over its own part and its crossfade with the next one.
void PaintObjectBackground(ProjektInfo* pi, PlayListEntry* o, PlayListEntry* next, const TrackDisplay* td,
                           const ObjectDrawContext* ctx, plat::gfx::HDC dc);

// The same background recorded in ctx as gradient bands for the waveform's one-pass
// fill instead of painted; false (nothing recorded) where it is not two gradients.
bool DeferObjectBackground(ProjektInfo* pi, PlayListEntry* o, PlayListEntry* next, const TrackDisplay* td,
                           ObjectDrawContext* ctx);
// Fills the bands recorded in ctx, if any, and forgets them.
void FillPendingBackground(ObjectDrawContext* ctx, plat::gfx::HDC dc);

// The project window's drawing context (none without a view window).
plat::gfx::HDC ViewDC(ProjektInfo* pi);
void ReleaseViewDC(ProjektInfo* pi, plat::gfx::HDC dc);
