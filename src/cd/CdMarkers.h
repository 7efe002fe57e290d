// The CD markers of a project's first marker list: their kinds and numbers, the CD
// frame grid, the spacing rule between tracks, renumbering, the ISRC check and the
// queries every CD function uses (track count, CD end, next track, track start).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// mle_Flags: the CD end marker and the track attributes.
constexpr uint32_t MLE_CDEND = 0x1000;
constexpr uint32_t MLE_CDKINDS = MLE_CDTRACK | MLE_CDINDEX | MLE_CDPAUSE | MLE_CDEND;
constexpr uint32_t MLE_COPYPROT = 0x800000, MLE_PREEMPHASIS = 0x1000000, MLE_COPYGEN = 0x40000000;
// pi_Flags: audio before the first track belongs to the CD ("bonus tracks"); the
// project carries CD-TEXT.
constexpr uint32_t PF_BONUSTRACKS = 0x4000, PF_CDTEXT = 0x400000;
// The CD editing options: pause indices on object ends, no indices on object
// crossfades, CD time measured from the first track.
constexpr uint32_t CDOPT_PAUSES_ON_ENDS = 0x20000000, CDOPT_NO_CROSSFADES = 0x1000, CDOPT_RELATIVE_TIME = 0x4000;
// Samples of 16-bit stereo audio in one CD frame (1/75 s at 44.1 kHz).
constexpr int32_t kCdFrameSamples = 588;

uint32_t& CdOptionFlags();

bool IsCdTrackMarker(const MarkerListEntry* m);
bool IsCdIndexMarker(const MarkerListEntry* m);
bool IsCdPauseMarker(const MarkerListEntry* m);
bool IsCdEndMarker(const MarkerListEntry* m);

// The ISRC field of a marker (20 bytes) as text; empty when none.
const char* MarkerIsrc(const MarkerListEntry* m);
void SetMarkerIsrc(MarkerListEntry* m, const char* isrc);
const char* MarkerNameOf(const MarkerListEntry* m);

// tracksOnly: the track markers; else every CD marker of the four kinds.
int32_t CountCdMarkers(const ProjektInfo* pi, int tracksOnly);
// Track markers up to and including the first CD end marker.
int32_t CountCdTracksToEnd(const ProjektInfo* pi);
int32_t GetFirstCdTrackPosition(const ProjektInfo* pi);
MarkerListEntry* FindCdEndMarker(const ProjektInfo* pi);
// The CD end marker's position; without one the end of the last audible object of a
// virtual project (not one showing a wave project), else the project length.
int32_t GetCdEnd(const ProjektInfo* pi);
// The first track marker (or track or pause marker) after pos; GetCdEnd without one.
// *marker: that marker, or the last one seen before.
int32_t NextCdTrackPosition(const ProjektInfo* pi, int32_t pos, int tracksOnly, MarkerListEntry** marker = nullptr);
// The last track marker at or before pos (0 without one).
int32_t CdTrackStartAt(const ProjektInfo* pi, int32_t pos, MarkerListEntry** marker = nullptr);
// The first marker of list 0 or 1 at pos (tolerant: also pos - 1 and pos + 1).
MarkerListEntry* FindMarkerAt(const ProjektInfo* pi, int32_t pos, int tolerant, int list);

// Snaps a position to the CD frame grid of the project's rate: down, or with up set
// to the next frame (always later than pos).
int32_t RoundToCdFrame(const ProjektInfo* pi, int64_t pos, int up);
int32_t RoundToCdFrameAt(int32_t rate, int64_t pos, int up);
// Whole CD frames of a sample count at a rate (floor), the disc times' unit.
int64_t SamplesToCdFrames(int32_t rate, int64_t samples);

// False when a track marker other than ignore lies within four seconds of pos
// (exactly four seconds counts); report shows the message.
bool CheckCdTrackSpacing(const ProjektInfo* pi, const MarkerListEntry* ignore, int32_t pos, int report);

// Sorts list 0 by position and numbers the track and index markers; with the CD
// relative time option the time display origin goes to the first track.
void RenumberCdMarkers(ProjektInfo* pi);

// Checks and normalises an ISRC in place (20-byte field): empty is valid, twelve
// blanks become empty, else 12 characters whose last seven are digits (the first five
// are upper-cased). True when valid.
bool CheckIsrc(char* isrc);
