// Mixer snapshots: the images themselves are written and read by the storage's
// mixer images; this keeps the slots' flags and names, the recall mark, the
// banks, and takes the play buffer lock around a recall, because the render
// engine reads the mixing fields while playing.
#include "mixer/strips/MixerSnapshots.h"

#include <cstdio>

#include "audio/devices/AsioMonitor.h"
#include "audio/devices/AudioUnits.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "mixer/MixerWindow.h"
#include "storage/project/MixerImages.h"

namespace {

void FreeSnapshotImage(MixerSnapshot& s) {
    if (s.ms_Image) MyGlobalFree(s.ms_Image, s.ms_CompressedSize, 18);
    s.ms_Image = nullptr;
    s.ms_CompressedSize = 0;
    s.ms_ExpandedSize = 0;
}

}  // namespace

std::string GetSnapshotFileName(int32_t n) {
    char name[32];
    if (n > 0)
        std::snprintf(name, sizeof name, "snapshot%d.mix", static_cast<int>(n));
    else
        std::snprintf(name, sizeof name, "snapshot.mix");
    return GetMixerImageFolder() + name;
}

void FlagStartedOutputUnits(int32_t onlyIdle) {
    PlayBufferLock lock(kLockNoGiveUp);
    AudioOutUnit* units = GetAudioOutUnits();
    if (!units) return;
    for (int32_t i = 0; i < 128; ++i) {
        AudioOutUnit& u = units[i];
        if (u.pu_State != 768) continue;
        // With onlyIdle, a unit that is syncing to a source is left alone.
        if (onlyIdle && u.pu_SyncSource != 0) continue;
        u.pu_Flags |= 0x10u;
    }
}

namespace {
// The image brings the master section's state into the live view: the section is
// shown or hidden as it was when the image was stored.
void ApplyRecalledMasterState(ProjektInfo* pi) {
    const MixerViewSlot* live = GetMixerViewSlot(pi, 0);
    if (!live || live->masterPlusOne == 0) return;
    SetMasterSectionHidden(pi, live->masterPlusOne == 1 ? 1 : 0);
}

// A recall of a snapshot or the undo image, the same for both: the mixer swapped
// under the play buffer lock, every started output unit told to take over the new
// state, the master section as stored, the project marked changed, and every
// control on screen (faders, knobs, switches, the snapshot buttons) from the mixer
// brought back.
int32_t RecallSnapshotSlot(ProjektInfo* pi, int32_t slot) {
    int32_t ok;
    {
        PlayBufferLock lock(kLockNoGiveUp);
        ok = RecallMixerImage(pi, GetSnapshotFileName(0), slot, nullptr);
        AsioUpdateMonitorMatrix(pi, 1);
        if (ok) FlagStartedOutputUnits(0);
    }
    if (!ok) return 0;
    ApplyRecalledMasterState(pi);
    MarkProjectModified(pi, nullptr);
    UpdateMixer(pi);
    return 1;
}
}  // namespace

int32_t StoreRecallMixerSnapshot(ProjektInfo* pi, int32_t index, int32_t action, MixerSnapshot* slot) {
    if (!pi || pi->pi_Kind != 2) return 0;
    if (slot) {
        // A slot of the project's own: its snapshot's index; the images of other
        // slots (an undo image, a slot being replaced) can only be freed here.
        const ptrdiff_t at = slot - pi->pi_Snapshots;
        if (at >= 0 && at < kMixerSnapshots) index = static_cast<int32_t>(at);
        else if (action < 0) {
            FreeSnapshotImage(*slot);
            slot->ms_Flags &= ~1u;
            if (action == kSnapshotDelete) slot->ms_Name[0] = 0;
            return 1;
        } else {
            return 0;
        }
    }
    if (index == kSnapshotUndo) {
        if (action != kSnapshotRecall) return 0;
        const int32_t last = pi->pi_SnapshotUndoCounter - 1;
        if (last < 0 || last > 1 || !(pi->pi_UndoSnapshots[last].ms_Flags & 1)) return 0;
        return RecallSnapshotSlot(pi, kSnapshotUndo);
    }
    if (index < 0 || index >= kMixerSnapshots) return 0;
    MixerSnapshot& s = pi->pi_Snapshots[index];
    if (action < 0) {
        FreeSnapshotImage(s);
        s.ms_Flags &= ~1u;
        if (action == kSnapshotDelete) {
            s.ms_Name[0] = 0;
            UpdateSnapshotButtons(pi);
        }
        return 1;
    }
    pi->pi_LastRecalledSnapshot = index + 1;
    if (action == kSnapshotRecall) {
        if (!(s.ms_Flags & 1)) return 0;
        return RecallSnapshotSlot(pi, index);
    }
    if (!StoreMixerImage(pi, GetSnapshotFileName(0), index, nullptr) || !s.ms_Image) return 0;
    s.ms_Flags |= 1;
    if (!s.ms_Name[0]) std::snprintf(s.ms_Name, sizeof s.ms_Name, "Snap %d", static_cast<int>(index + 1));
    MarkProjectModified(pi, nullptr);
    UpdateSnapshotButtons(pi);
    return 1;
}

void ApplyMixerImageMasterState(ProjektInfo* pi) { ApplyRecalledMasterState(pi); }

int32_t ClickSnapshotButton(ProjektInfo* pi, int32_t index, bool shift) {
    if (!pi || index < 0 || index >= kMixerSnapshots) return 0;
    const bool stored = pi->pi_Snapshots[index].ms_Flags & 1;
    return StoreRecallMixerSnapshot(pi, index, stored && !shift ? kSnapshotRecall : kSnapshotStore);
}

int32_t GetLastRecalledSnapshot(ProjektInfo* pi) { return pi ? pi->pi_LastRecalledSnapshot : 0; }

int32_t GetSnapshotBank(ProjektInfo* pi) { return pi ? pi->pi_SnapshotBank : 0; }

void SetSnapshotBank(ProjektInfo* pi, int32_t direction, int32_t visible) {
    if (!pi || visible <= 0) return;
    int32_t& bank = pi->pi_SnapshotBank;
    if (direction < 0) {
        bank -= visible;
        if (bank < 0) bank = 0;
    } else {
        bank += visible;
        if (bank >= kMixerSnapshots) bank = 0;
    }
}
