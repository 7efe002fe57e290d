// The document's bounce command: the bounce options dialog filled from the option
// words and written back to them, then a mixdown of the project or its range into
// one file, one file per track, or the freeze or glue of the selected objects.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

class CBouncing;

// Set while RunTrackBounce runs.
extern int32_t BounceDialogActive;

// The dialog's choices from the option words (and the project's range and rate), and back.
void FillBounceDialog(CBouncing* dialog, ProjektInfo* project, bool saveInNewFormat);
void StoreBounceDialog(const CBouncing& dialog, ProjektInfo* project);
// The engine options of one mixdown with the dialog's choices.
int32_t TrackBounceOptions(const CBouncing& dialog, bool saveInNewFormat, bool perTrack);
// One mixdown with the dialog's settings (perTrack: one track's file of a multitrack bounce).
ProjektInfo* RunTrackBounce(ProjektInfo* project, std::string* path, CBouncing* dialog, bool saveInNewFormat,
                            bool perTrack, int32_t track);
// One file per track of first..last that has objects and is not a bus: folder +
// base name + "01", "02", ... + extension, in track order. The number written.
int32_t MultitrackBounce(ProjektInfo* project, CBouncing* dialog, const std::string& folder, const std::string& base,
                         int32_t first, int32_t last);
// The command: runs the dialog and the chosen job; the result or none.
ProjektInfo* TrackBouncingCommand(ProjektInfo* project, bool saveInNewFormat);

// Whether an object of any track overlapping from..to plays a 32-bit (float) source.
bool HasFloatObjectsInRange(ProjektInfo* project, int32_t from, int32_t to);
// "Range Bouncing": the marked range (the whole project without one) mixed down into a
// new wave project of 16 bits (kind 0) or 32-bit floats (kind 1) after the float
// questions; the track (current one for -1) is marked as the bounce's track unless
// option 0x1000; the range is put back and, unless option 0x800, the view redrawn.
ProjektInfo* RangeBouncing(ProjektInfo* project, int32_t kind, int32_t track, uint32_t options);
