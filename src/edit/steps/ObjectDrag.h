// The state of the object edit in progress (mouse drag or step edit), the drag
// snapshot of every object, and the per-track parking of objects whose position a
// step changes, with their reinsertion in start order.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Drag kind flags.
constexpr uint32_t DK_MOVE = 0x1, DK_BODY_CLICK = 0x2, DK_TRIM_START = 0x4, DK_TRIM_END = 0x8,
                   DK_RIPPLE_END = 0x80, DK_FADE_IN = 0x10, DK_FADE_OUT = 0x20, DK_FADE_IN_OFFSET = 0x40,
                   DK_FADE_OUT_OFFSET = 0x100, DK_VOLUME = 0x200, DK_CONTENT_MOVE = 0x400;

struct ObjectDragState {
    uint32_t ds_Kinds = 0;
    int32_t ds_Active = 0;
    PlayListEntry* ds_Grabbed = nullptr;
    ProjektInfo* ds_Source = nullptr;
    ProjektInfo* ds_Target = nullptr;
    int32_t ds_Track = -1;
    int32_t ds_DragPosition = 0;
    int32_t ds_LastMouseSample = 0;
    TrackDisplay ds_Display{};
    int32_t ds_Changed = 0, ds_VolumeChanged = 0, ds_CopyMade = 0, ds_VerticalOnly = 0;
    int32_t ds_Refused = 0;
    int32_t ds_FirstTrack = -1, ds_LastTrack = -1;  // the selected-track range
    int32_t ds_StereoRefused = 0;
    int32_t ds_LastX = 0, ds_LastY = 0;
    uint32_t ds_DownTime = 0;
    PlayListEntry* ds_DownObject = nullptr;
    int32_t ds_ScrubOffset = 0, ds_ScrubFollow = 0;
};
ObjectDragState& GetObjectDragState();

void ResetDragKinds();
// Brings each track's automatic crossfades up to date and saves every object's start,
// effective end, track index and volume in its ObjectExtInfo.
void SnapshotObjectsForDrag(ProjektInfo* pi);

int TakesPartInStartTrim(PlayListEntry* o, PlayListEntry* grabbed, int mode);
int TakesPartInEndTrim(PlayListEntry* o, PlayListEntry* grabbed, int mode, int stretchOptions);

// Parking: an object whose position changes leaves its track's list for the track's
// park list and is put back in start order by ReinsertMovedObjects.
void ClearParkList(SampleInfo* track);
void ParkObject(SampleInfo* track, PlayListEntry* o);
void ReinsertMovedObjects(ProjektInfo* pi, int selectedRangeOnly);
void ApplyOverlapCrossfades(ProjektInfo* pi, int selectedRangeOnly);
// The first and last track that hold selected or marked objects (-1 when none).
void UpdateSelectedTrackRange(ProjektInfo* pi);
