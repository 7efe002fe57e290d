// The snapshots of a virtual project's window: view snapshots (zoom and scroll state
// of the display sections) and mix snapshots (the view part plus the mute, solo,
// record, lock and height state of every track), each behind four project-bar
// buttons, with a fifth internal slot, and the load options that choose what a load restores.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Load option bits: mute and solo, record, lock, horizontal zoom and position,
// vertical zoom (mix snapshots: with the track heights) and position.
constexpr uint32_t SNAP_MUTESOLO = 0x1, SNAP_RECORD = 0x20, SNAP_LOCK = 0x40, SNAP_HZOOM = 0x1000,
                   SNAP_HPOS = 0x2000, SNAP_VZOOM = 0x4000, SNAP_VPOS = 0x8000;
// The two global load option words ([Factors] "StatusStoreFlags" and "ZoomStatusStoreFlags").
uint32_t& MixSnapshotLoadOptions();
uint32_t& ViewSnapshotLoadOptions();

// Per-track state bits of a mix snapshot.
constexpr uint32_t MS_MUTE = 0x1, MS_SOLO = 0x2, MS_MINIMIZED = 0x10, MS_RECORD = 0x20, MS_LOCK = 0x40;

struct ViewSnapshot {
    int32_t values[3][4] = {};  // per section: first and second vertical value, visible start and end
    int32_t stored = 0;
    int32_t sections = 1;
};
struct MixTrackState {
    uint32_t state = 0;
    int32_t height = 0;
};

// Slots 0..4 (4 internal); null for a slot outside them or without project.
ViewSnapshot* GetViewSnapshot(ProjektInfo* pi, int32_t slot);
ViewSnapshot* GetMixSnapshotView(ProjektInfo* pi, int32_t slot);
// The stored state of track `index` in mix slot 0..6 (5 and 6: the kept mute and solo states).
MixTrackState* GetMixTrackState(ProjektInfo* pi, int32_t slot, int32_t index);

void StoreViewSnapshot(ProjektInfo* pi, int32_t slot);
void LoadViewSnapshot(ProjektInfo* pi, int32_t slot, bool redraw);
void StoreMixSnapshot(ProjektInfo* pi, int32_t slot);
// flags 0: the mix load options with the view part; 2 mute only, 4 solo only.
void LoadMixSnapshot(ProjektInfo* pi, int32_t slot, int32_t flags);
// The project bar's snapshot commands: button 0..3, operation 1 save, 0 load, -1 delete.
void MixSnapshotCommand(ProjektInfo* pi, int32_t button, int32_t operation);
void ViewSnapshotCommand(ProjektInfo* pi, int32_t button, int32_t operation);
// The same for the menu commands of a snapshot button: op 0 load, 1 save, 2 delete.
void ProjectBarSnapshot(ProjektInfo* pi, bool view, int32_t button, int32_t op);
// Every slot back to the whole project with one section, nothing stored.
void ResetProjectSnapshots(ProjektInfo* pi);
void ForgetProjectSnapshots(const ProjektInfo* pi);
