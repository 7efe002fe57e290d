// The edit states of the mixer's controls (link groups and the sliders' reference
// values) kept aside while strips or the whole mixer record are torn down and built
// again: 100 records per strip of a track, 300 for the master and global controls.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"

struct SctrlControl;

// One kept control (32 bytes): its row in the list, control id (0 a free entry, -1
// the end of the list), sub-index (the column; bits 12 to 15 the strip kind of an
// extra channel), link group and mode, a spare word and the slider's reference value.
struct ControlStateRecord {
    int32_t row = 0, id = 0, sub = 0, group = 0, mode = 0, spare = 0;
    double reference = 0;
};
static_assert(sizeof(ControlStateRecord) == 32, "a control-state record is 32 bytes");
constexpr int32_t kStripControlStates = 100, kMixerControlStates = 300;

// Writes one record per control of the tree (controls with an id), stopping when
// `capacity` records are written; the last written record has id -1 (the list's end).
void CollectControlStates(SctrlControl* tree, std::vector<ControlStateRecord>* out, int32_t capacity,
                          bool skipStrips);
// Puts each record's link group and mode (and, for sliders, its reference value) back
// on the control of the same id, column and channel; records without a control, free
// entries and everything after the end are skipped.
void ApplyControlStates(SctrlControl* tree, const std::vector<ControlStateRecord>& records, int32_t channel);

// The strip of a track (its own strip: 100 records) and the master and global
// controls of a project's mixer (300 records).
void SaveStripControlStates(ProjektInfo* pi, SampleInfo* track);
void RestoreStripControlStates(ProjektInfo* pi, SampleInfo* track);
void SaveMixerControlStates(ProjektInfo* pi);
void RestoreMixerControlStates(ProjektInfo* pi);
// The kept records of a track or of a project (tests), and forgetting them.
const std::vector<ControlStateRecord>* GetStripControlStates(const SampleInfo* track);
const std::vector<ControlStateRecord>* GetMixerControlStates(const ProjektInfo* pi);
void ForgetStripControlStates(const SampleInfo* track);
void ForgetMixerControlStates(const ProjektInfo* pi);
