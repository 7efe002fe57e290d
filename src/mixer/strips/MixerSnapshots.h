// The mixer's 32 snapshots of a virtual project and their undo images: storing,
// recalling and deleting them, the banks of the snapshot buttons, and the working
// image files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Actions of StoreRecallMixerSnapshot.
enum : int32_t { kSnapshotRecall = 0, kSnapshotStore = 1, kSnapshotDelete = -1, kSnapshotFreeImage = -2 };
constexpr int32_t kSnapshotUndo = -3;  // the index of the undo image ("Load last Mixer")

// Stores, recalls or deletes snapshot `index` (0..31; -3 the undo image, recall
// only). A recall swaps the mixer under the play buffer lock; an index outside the
// range, an empty slot or a failed write leave everything as it was. A given slot
// stands in for the index: one of the project's snapshots is that snapshot, any other
// slot can only be deleted or have its image freed. 1 done, 0 not.
int32_t StoreRecallMixerSnapshot(ProjektInfo* pi, int32_t index, int32_t action, MixerSnapshot* slot = nullptr);
// A snapshot button clicked: recall when the snapshot is stored and Shift is not
// held, else store.
int32_t ClickSnapshotButton(ProjektInfo* pi, int32_t index, bool shift);
// The last recalled snapshot (index + 1; 0 none) and the bank start of the buttons.
int32_t GetLastRecalledSnapshot(ProjektInfo* pi);
int32_t GetSnapshotBank(ProjektInfo* pi);
// "Next Bank" (+1) and "Previous Bank" (-1) by `visible` snapshots.
void SetSnapshotBank(ProjektInfo* pi, int32_t direction, int32_t visible = 8);
// The working image file: "snapshot.mix" (n 0) or "snapshot%d.mix" in the image folder.
std::string GetSnapshotFileName(int32_t n);

// Marks every started output unit (bit 0x10 of its flags, under the play buffer lock)
// so that playback picks up a recalled mixer state; with onlyIdle, not the units that
// follow a sync source.
void FlagStartedOutputUnits(int32_t onlyIdle);
// After a mixer image was loaded: the master section shown or hidden as it was stored.
void ApplyMixerImageMasterState(ProjektInfo* pi);
