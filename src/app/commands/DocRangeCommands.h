// The View, Range, CD/DVD and Window commands of a project window's document:
// definable zoom levels, range lengths in beats, numbered ranges, CD markers, marker
// copies between objects and their sources, and the mixer and console switches.
#pragma once

#include <cstdint>

#include "app/cd/CdCommands.h"
#include "cd/CdMarkers.h"
#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

// Zoom slot 0..3: zooms to the stored length; with Shift the length is asked for
// and stored instead.
void DefinableZoomLevel(ProjektInfo* pi, int32_t slot, bool shift);
// Stores a zoom slot's length from a length in samples (clamped to 10..0x78000000).
double StoreZoomLevel(ProjektInfo* pi, int32_t slot, int64_t samples);
// The range end moves to start + beats at the project's tempo (at most the project end).
void SetRangeLengthInBeats(ProjektInfo* pi, int32_t beats);
// Makes the stored range "F<n>" the current range; false when there is none.
bool RecallNumberedRange(ProjektInfo* pi, int32_t n);
// Removes the CD marker at the current marker when it lies at the range start; 1 done.
int RemoveCdIndexAtMarker(ProjektInfo* pi);
// Copies the markers of the object's window between the arrangement and its source
// (toSource 1: arrangement into source), scaled by the stretch factor.
int CopyObjectMarkers(ProjektInfo* pi, PlayListEntry* object, int toSource);
int CopyMarkersOfSelectedObjects(ProjektInfo* pi, int toSource);
// View > Fix vertically of a project (a new project takes it from its option word).
bool IsProjectFixedVertically(const ProjektInfo* pi);
void SetProjectFixedVertically(ProjektInfo* pi, bool on);
bool MixerWindowShown();
bool TransportConsoleShown();
// The editing option bits of the CD/DVD menu (0x1000 no indices on crossfades, 0x4000,
// 0x20000000 pause indices on object ends).
uint32_t& CdEditingOptions();

// Runs or updates one command of these menus; true when the id is one of them.
bool DocRangeCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);
