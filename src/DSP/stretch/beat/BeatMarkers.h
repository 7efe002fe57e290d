// Beat, bar and quarter markers of a project: naming, adding, counting, finding and
// deleting them. Beats live in marker list 0 under the name "Beat"; bars and
// quarters in list 1 with their kind bits (1 bar, 2 quarter, 4 beat, 8 pitch).
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct ProjektInfo;
struct MarkerListEntry;

constexpr uint32_t kMarkerKindFlag = 0x8000;

// True when the marker is named "Beat" (any case).
bool IsBeatMarker(const MarkerListEntry* m);
// Writes the kind's name into `name` (30 characters); kinds 5..7 leave it unwritten.
void MarkerNameOfKind(int32_t kind, char* name);
// A marker of the kind at the position (bit 4: "Beat" in list 0); 1 on success.
int AddBeatKindMarker(ProjektInfo* pi, int32_t position, int32_t kind);
// As AddBeatKindMarker with a given name.
int AddMarkerOfKind(ProjektInfo* pi, int32_t position, const char* name, int32_t kind);
// The beat detector's marker: a beat-kind marker with the given name.
int AddNamedBeatMarker(int32_t position, const char* name, ProjektInfo* pi);
// "Beat" markers with from <= position <= to of list 0 (selector 0 or 2) or list 1;
// from >= to means up to the project's length.
int32_t CountBeatMarkers(ProjektInfo* pi, int32_t selector, int32_t from, int32_t to);
// True when at least n such markers are met. (The insert-wave test of three beat
// markers in either list is HasBeatMarkers(wave) of edit/wave/InsertWave.h.)
bool HasBeatMarkers(ProjektInfo* pi, int32_t n, int32_t selector, int32_t from, int32_t to);
int32_t CountQuarterMarkers(ProjektInfo* pi);
bool HasQuarterMarkers(ProjektInfo* pi, int32_t n);
// The first (next) marker of the kind mask in [from, to]: its position, or -1.
int32_t FindFirstKindMarker(ProjektInfo* pi, MarkerListEntry** current, int32_t* out, int32_t mask, int32_t from,
                            int32_t to);
int32_t FindNextKindMarker(ProjektInfo* pi, MarkerListEntry** current, int32_t unused, int32_t mask, int32_t from,
                           int32_t to);
// Deletes markers of the kind mask in [from, to]; beats only with `allow`.
int DeleteKindMarkers(ProjektInfo* pi, int32_t from, int32_t to, int32_t allow, int32_t mask);
// Sets the beat tag on a marker named "Beat" that has none yet.
void TagBeatMarker(MarkerListEntry* m);
// The flags of a wave project's first sample (the project's own without one).
uint32_t GetProjectSampleFlags(ProjektInfo* pi);
