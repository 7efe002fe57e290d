// The clipboard and track commands of a virtual project: copying a range or whole
// tracks into the clipboard project, cutting, clearing with or without closing the
// gap, pasting over or inserting, inserting the clipboard as new tracks, adding
// empty tracks and busses, and deleting tracks.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Flags of ClearRangeOrTracks and CutToClip.
constexpr uint32_t CLR_UNDO = 0x2, CLR_RIPPLE = 0x10, CLR_FADE_PRESET = 0x40, CLR_ALL_TRACKS = 0x80,
                   CLR_MARKER_MODE2 = 0x100, CLR_NO_UPDATE = 0x200, CLR_IGNORE_LOCKS = 0x1000,
                   CLR_SKIP_LOCKED_TRACKS = 0x4000;
// PasteClip flag: an inserting paste opens its gap without splitting the objects that
// cover the position (they keep their place and the pasted material lies over them).
constexpr uint32_t PASTE_NO_SPLIT = 0x8000;
// Flags of InsertNewTracks.
constexpr uint32_t INT_COPY_CONTENT = 0x1, INT_APPEND = 0x2, INT_FRONT = 0x4, INT_UNDO = 0x8, INT_REDRAW = 0x10,
                   INT_SUBMIX = 0x10000, INT_AUX = 0x20000, INT_SURROUND = 0x80000;

int CopyToClip(ProjektInfo* pi, int wholeTracks, ProjektInfo** outClip, int keepRouting);
int CutToClip(ProjektInfo* pi, int tracks, uint32_t flags);
int ClearRangeOrTracks(ProjektInfo* pi, int tracks, uint32_t flags);
int PasteClip(ProjektInfo* pi, int asTracks, uint32_t flags);
// Copies the window and track span of `range` (a start track below 0 counts as 0;
// whole: the whole project) into the virtual clipboard, for pasting as objects.
int CopyRangeSpanToClip(ProjektInfo* pi, const RangeInfo* range, int whole);
// Pastes the tracks of `source` (a virtual source: the virtual clipboard stands in)
// at where's left edge, pairing them with the target tracks from where's start
// track on. a: the length taken at the target; b: the length it becomes (stretch
// b / a, 0.5..2, with stretchToFit; otherwise a window of a is replaced by the paste,
// or a gap of a opened with insert). The objects get `name`; where's right edge
// becomes the end of the paste. 1 done.
int PasteClipAsObjects(ProjektInfo* target, ProjektInfo* source, RangeInfo* where, const RangeInfo* sourceRange,
                       int32_t a, int32_t b, int insert, int fadeSel, int stretchToFit, const char* name);
// Adds `count` tracks after track `index` (clamped to the last track), made from
// that track; the first section shows every track. 1 done, 0 when a track could
// not be made.
struct AddTracksRequest {
    ProjektInfo* project;
    int32_t index;
    int32_t count;
};
int AddTracksAt(const AddTracksRequest& request);
SampleInfo* InsertNewTracks(ProjektInfo* pi, uint32_t flags, int32_t count, int32_t surroundLink);
SampleInfo* DuplicateTrackRecord(ProjektInfo* pi, SampleInfo* model, int32_t index);
void UpdateTrackPairsAndSoloMute(ProjektInfo* pi);
// "Add several Tracks": asks the number (1..99) and adds that many.
int AddSeveralTracks(ProjektInfo* pi);
// The edit ripple mode of the project (2 and 4 ripple Cut and Paste, 16 none; a
// virtual project that shows one wave project is always in mode 4).
int32_t EditRippleMode(ProjektInfo* pi);

// Track-flag bits read here.
constexpr uint32_t TRK_SOLO = 0x4, TRK_MUTED_BY_SOLO = 0x10, TRK_LOCKED = 0x40;
constexpr uint32_t kSubmixBus = 0x10000, kAuxBus = 0x20000;
