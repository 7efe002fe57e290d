// Objects of a virtual project drawn on their tracks: the box with its
// background, waveform, frame, fade outline and labels, the handle rectangles the
// mouse code reads, inverted selection and lock feedback, and the lookups that
// find an object's project, track or id.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "view/draw/WaveDraw.h"

// Track flags read here.
constexpr uint32_t TRK_SOURCE_EXTENSION = 0x800, TRK_FADE_HANDLES = 0x1000, TRK_OBJECT_VOLUME = 0x2000;

// Handle kinds: 0 volume (pitch), 1 fade-in, 2 fade-out, 3 left offset, 4 right
// offset, 5 crossfade-in point (the start trim handle), 6 crossfade-out point (the
// end trim handle), 7 lock button.
constexpr int kHandleKinds = 8;
// The handle rectangle of kind k in section s (all -1 when absent).
plat::gfx::RECT GetObjectHandleRect(const PlayListEntry* o, int32_t kind, int32_t section);
void ClearObjectHandleRect(PlayListEntry* o, int32_t kind, int32_t section);
// The draw index given by UpdateTrackAutoCrossfades (0 for the last object).
int32_t ObjectDrawIndex(const PlayListEntry* o);
void SetObjectDrawIndex(PlayListEntry* o, int32_t index);
// Room for the draw data of the objects of a track not drawn before, made at once
// (before a walk that gives every object of the track its draw index).
void ReserveTrackDrawRecords(SampleInfo* track);
// The same for every track of the project not drawn before, made at once when the
// first of them (track) is drawn: the index is not made again track after track.
void ReserveProjectDrawRecords(ProjektInfo* pi, SampleInfo* track);
// Handle sizes A and B of the project's draw mode.
void ObjectHandleSizes(const ProjektInfo* pi, int32_t* a, int32_t* b);

int32_t GetObjectVolumeLineY(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o);
void ComputeObjectHandles(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td,
                          int32_t section);
void RecomputeAllObjectHandles(ProjektInfo* pi);
void DrawObjectHandles(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td,
                       plat::gfx::HDC dc);
void DrawObjectEdgeMarkers(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td,
                           plat::gfx::HDC dc);
int DrawObjectLockButton(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td,
                         plat::gfx::HDC dc, bool redraw, int32_t labelEnd);
bool HitObjectLockButton(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td, int32_t x,
                         int32_t y, int32_t section);
void DrawObjectLockIndicator(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td,
                             plat::gfx::HDC dc);
void RedrawChangedObjectSelection(ProjektInfo* pi);
// Sets (select 1) or clears the object's selected bit, with withGroup the bit of every
// object of its group as well; redraws the changed selection and tells the editors and
// the managers (code 20).
void SelectObject(ProjektInfo* pi, PlayListEntry* o, int select, int withGroup);

// crossfadesCurrent: the track's auto crossfades were brought up to date just before
// (UpdateTrackAutoCrossfades with draw indexes) and nothing has changed them since.
void DrawTrackObjects(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, plat::gfx::HDC dc, int32_t gridFlags,
                      bool drawLabels, bool drawHandles, ObjectDrawContext* ctx, bool crossfadesCurrent = false);
void DrawObject(ProjektInfo* pi, SampleInfo* track, int32_t index, PlayListEntry* o, PlayListEntry* next,
                plat::gfx::HDC dc, TrackDisplay* td, bool drawLabels, bool drawHandles);

// The column spans [first, second), sorted and apart, over whose whole track
// height the objects of a track paint their own backgrounds when DrawTrackObjects
// draws them on this display (its auto crossfades brought up to date first); what
// lies under them need not be painted before.
std::vector<std::pair<int32_t, int32_t>> ObjectBackgroundColumns(ProjektInfo* pi, SampleInfo* track,
                                                                  const TrackDisplay* td);

// The label texts of an object, as DrawObject lays them out (for tests and the
// label layout): the group label's three forms and the properties text.
std::string GroupLabelFor(plat::gfx::HDC dc, int32_t group, int32_t freeWidth);
std::string ObjectPropertiesText(PlayListEntry* o);

// Frames and outlines.
void DrawObjectFrame(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o,
                     plat::gfx::HDC dc, int32_t start, int32_t end, int32_t mark, int32_t level);
void DrawObjectEnvelopeOutline(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o,
                               int rop, plat::gfx::HDC dc = nullptr);
void DrawFadeDragOutline(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o,
                         plat::gfx::HDC dc);
int DrawObjectDragOutline(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, plat::gfx::HDC dc,
                          int32_t ignored, PlayListEntry* o, bool asPartner, int rop);

// Lookups.
ProjektInfo* FindProjectOfObject(PlayListEntry* o);
SampleInfo* FindTrackOfObject(ProjektInfo* pi, PlayListEntry* o);
PlayListEntry* FindObjectById(ProjektInfo* pi, int32_t id, SampleInfo** track, int32_t* trackIndex);
