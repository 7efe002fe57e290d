// The varispeed controller: speeds, the ramp of pending changes and the unit table.
#include "audio/play/PlaybackSpeed.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayState.h"
#include "engine/memory/Memory.h"
#include "platform/os/threads/Sync.h"

// Holds the varispeed factor and makes several output units take a new one at the same played
// frame, although each steps at its own time. SetPlaybackSpeed stores a target; with units
// attached, it waits until StepUnit runs for the unit furthest ahead, which makes it current and
// files it as a ramp node. The others apply the node when their own frame count reaches it, and
// nodes behind the slowest unit fold into the base speed. Units without an entry follow the
// current factor directly. One static object behind a critical section carries this state.
int32_t SyncSpeedActive = 0;

namespace {

constexpr int kMaxRampNodes = 11;     // at most 10 kept pending, then one appended
constexpr int kFirstTableSize = 128;
constexpr int kSpeedMemType = 14;     // unit bookkeeping of the play path

struct SpeedUnitEntry {
    AudioOutUnit* se_Unit;
    int32_t se_Played;     // frames played since registration
    double se_Applied;     // speed now applied to the unit
    // A speed of 0 keeps the previous direction, so going from 1.0 through 0 to -1.0 flips once,
    // at the last step.
    int32_t se_Direction;  // +1 or -1
    // Describes the latest step only and is rewritten by the next; directionChanged keeps the
    // event until it is cleared.
    uint8_t se_Flip;
    uint8_t se_Changed;
};

// The speed holds from this played frame on, until the next node. Nodes must lie in ascending
// position, because the lookup stops at the first one beyond the position asked for.
struct SpeedRampNode {
    int32_t rn_Position;
    double rn_Speed;
};

struct PlaybackSpeedState {
    plat::os::CriticalSection cs;
    // Atomic so that GetPlaybackSpeed can read it without taking the lock; writers hold cs.
    std::atomic<double> current{1.0};
    double target = 1.0;
    // Speed in force before the first ramp node.
    double base = 1.0;
    SpeedRampNode ramp[kMaxRampNodes];
    int32_t rampCount = 0;
    // Slots may be null after a detach, so loops run over tableSize and test each one; used counts
    // the filled slots.
    SpeedUnitEntry** table = nullptr;
    int32_t tableSize = 0;
    int32_t used = 0;
    // Direction changes not yet handled by the unit's range update, by unit index.
    uint8_t directionChanged[kMaxUnits] = {};
};

PlaybackSpeedState& S() {
    static PlaybackSpeedState s;
    return s;
}

int UnitIndex(const AudioOutUnit* unit) {
    if (!unit) return -1;
    const ptrdiff_t i = unit - GetAudioOutUnits();
    return i >= 0 && i < kMaxUnits ? static_cast<int>(i) : -1;
}

SpeedUnitEntry* FindEntry(PlaybackSpeedState& s, const AudioOutUnit* unit) {
    for (int32_t i = 0; i < s.tableSize; ++i)
        if (s.table[i] && s.table[i]->se_Unit == unit) return s.table[i];
    return nullptr;
}

bool Registered(PlaybackSpeedState& s, int index) {
    return index >= 0 && FindEntry(s, &GetAudioOutUnits()[index]) != nullptr;
}

// The current speed changed from `from` to `to` for units that follow it directly.
void MarkDirectionForUnregistered(PlaybackSpeedState& s, double from, double to) {
    // A change from 1.0 to -1.0 marks the units without an entry; attached ones are marked in
    // StepUnit when they reach the change themselves.
    if (to == 0 || (from < 0) == (to < 0)) return;
    for (int i = 0; i < kMaxUnits; ++i)
        if (!Registered(s, i)) s.directionChanged[i] = 1;
}

// Needs at least one node, otherwise the byte count would wrap around.
void DropRampFront(PlaybackSpeedState& s) {
    std::memmove(s.ramp, s.ramp + 1, sizeof(SpeedRampNode) * static_cast<size_t>(s.rampCount - 1));
    --s.rampCount;
}

void FreeTable(PlaybackSpeedState& s) {
    for (int32_t i = 0; i < s.tableSize; ++i)
        if (s.table[i]) FreeRecord(s.table[i], kSpeedMemType);
    // The size handed back is computed from tableSize, so this must come before the fields are
    // zeroed.
    if (s.table) MyGlobalFree(s.table, static_cast<int64_t>(sizeof(SpeedUnitEntry*)) * s.tableSize, kSpeedMemType);
    s.table = nullptr;
    s.tableSize = 0;
    s.used = 0;
    // Ramp positions count frames since the units registered; with no unit left
    // they would be applied at the wrong place of the next run.
    s.rampCount = 0;
    // A target still waiting for a step takes effect here. The table is already gone, so every
    // unit counts as unregistered and is marked if the sign changes.
    const double from = s.current.load();
    s.current = s.target;
    s.base = s.target;
    MarkDirectionForUnregistered(s, from, s.target);
}

void PushRampLocked(PlaybackSpeedState& s, double speed, int32_t position) {
    while (s.rampCount > kMaxRampNodes - 1) {
        s.base = s.ramp[0].rn_Speed;
        DropRampFront(s);
    }
    s.ramp[s.rampCount++] = SpeedRampNode{position, speed};
}

// Walks the nodes up to the position and returns the last speed met, or the base speed if none is
// reached. A dropBefore of 0 or more also removes passed nodes lying before it; a negative one
// leaves the ramp untouched.
double SpeedAtLocked(PlaybackSpeedState& s, int32_t position, int32_t dropBefore) {
    double result = s.base;
    int32_t i = 0;
    while (i < s.rampCount) {
        const SpeedRampNode n = s.ramp[i];
        if (n.rn_Position > position) break;
        result = n.rn_Speed;
        if (dropBefore >= 0 && n.rn_Position < dropBefore) {
            s.base = n.rn_Speed;
            std::memmove(s.ramp + i, s.ramp + i + 1, sizeof(SpeedRampNode) * static_cast<size_t>(s.rampCount - i - 1));
            --s.rampCount;
            // The next node has moved into slot i, so the index must stay.
            continue;
        }
        ++i;
    }
    return result;
}

}  // namespace

double GetPlaybackSpeed() { return S().current.load(std::memory_order_relaxed); }

void SetPlaybackSpeed(double factor) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    s.target = factor;
    if (s.used == 0) {
        const double from = s.current.load();
        s.current = factor;
        s.base = factor;
        MarkDirectionForUnregistered(s, from, factor);
    }
}

double GetTargetSpeed() {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    return s.target;
}

// Negates the speed in force, not a waiting target: with current 1.0 and target 0.5, the new
// target is -1.0.
void ReverseSpeed() { SetPlaybackSpeed(-GetPlaybackSpeed()); }

// Returns 1 also for a unit already attached, whose frame count then stays as it was, and 0 for
// null or when memory runs out.
int AttachUnit(AudioOutUnit* unit) {
    if (!unit) return 0;
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    if (!s.table) {
        s.table = static_cast<SpeedUnitEntry**>(
            MyGlobalAlloc(static_cast<int64_t>(sizeof(SpeedUnitEntry*)) * kFirstTableSize, kSpeedMemType));
        if (!s.table) return 0;
        std::memset(s.table, 0, sizeof(SpeedUnitEntry*) * kFirstTableSize);
        s.tableSize = kFirstTableSize;
    }
    if (FindEntry(s, unit)) return 1;
    int32_t slot = -1;
    for (int32_t i = 0; i < s.tableSize && slot < 0; ++i)
        if (!s.table[i]) slot = i;
    if (slot < 0) {
        const int64_t oldBytes = static_cast<int64_t>(sizeof(SpeedUnitEntry*)) * s.tableSize;
        // Grows by a single slot. The entries are separate records, so only pointers are copied,
        // and the old table stays valid if this allocation fails.
        auto** grown = static_cast<SpeedUnitEntry**>(MyGlobalAlloc(oldBytes + static_cast<int64_t>(sizeof(SpeedUnitEntry*)), kSpeedMemType));
        if (!grown) return 0;
        std::memcpy(grown, s.table, static_cast<size_t>(oldBytes));
        grown[s.tableSize] = nullptr;
        MyGlobalFree(s.table, oldBytes, kSpeedMemType);
        s.table = grown;
        slot = s.tableSize++;
    }
    auto* e = AllocRecord<SpeedUnitEntry>(kSpeedMemType);
    if (!e) return 0;
    const double now = s.current.load();
    *e = SpeedUnitEntry{unit, 0, now, now < 0 ? -1 : 1, 0, 0};
    s.table[slot] = e;
    ++s.used;
    return 1;
}

int DetachUnit(AudioOutUnit* unit) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    for (int32_t i = 0; i < s.tableSize; ++i) {
        if (!s.table[i] || s.table[i]->se_Unit != unit) continue;
        FreeRecord(s.table[i], kSpeedMemType);
        s.table[i] = nullptr;
        // Freeing the table ends the search, so the loop must not continue after this.
        if (--s.used == 0) FreeTable(s);
        return 1;
    }
    return 0;
}

int ResetUnits() {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    if (!s.table) return 0;
    FreeTable(s);
    return 1;
}

// Fixes the speed for the block starting at se_Played, then advances the count by the block's
// frames.
void StepUnit(AudioOutUnit* unit) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    if (!s.table) {
        const double from = s.current.load();
        s.current = s.target;
        MarkDirectionForUnregistered(s, from, s.target);
        return;
    }
    SpeedUnitEntry* e = nullptr;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t i = 0; i < s.tableSize; ++i) {
        SpeedUnitEntry* t = s.table[i];
        if (!t) continue;
        if (t->se_Unit == unit) e = t;
        lo = std::min(lo, t->se_Played);
        hi = std::max(hi, t->se_Played);
    }
    if (!e) return;
    // Only a unit at the highest count may take the target; a node placed further back would
    // change frames the leader has already played.
    if (e->se_Played == hi && s.current.load() != s.target) {
        const double from = s.current.load();
        s.current = s.target;
        if (s.used > 1) PushRampLocked(s, s.target, hi);
        else s.base = s.target;
        MarkDirectionForUnregistered(s, from, s.target);
    }
    // Example with 512-frame blocks: A at 1024 files 0.5 there, B at 512 still gets the base 1.0
    // and applies 0.5 at its next step. Once both stand at 1536, the node is older than lo and
    // folds into the base.
    const double x = SpeedAtLocked(s, e->se_Played, lo);
    const bool changed = x != e->se_Applied;
    e->se_Changed = changed ? 1 : 0;
    if (x < 0 && e->se_Direction >= 0) {
        e->se_Direction = -1;
        e->se_Flip = 1;
    } else if (x > 0 && e->se_Direction < 0) {
        e->se_Direction = 1;
        e->se_Flip = 1;
    } else {
        e->se_Flip = 0;
    }
    // Going from 1.0 to 0 sets 0x10, and from 0 back to 1.0 sets 0x04; starting backwards from
    // that standstill sets both.
    if (e->se_Flip || (changed && std::fabs(x) < 0.001)) unit->pu_FadeFlags |= 0x10;
    if (changed && std::fabs(e->se_Applied) < 0.001) unit->pu_FadeFlags |= 0x04;
    if (e->se_Flip) {
        const int i = UnitIndex(unit);
        if (i >= 0) s.directionChanged[i] = 1;
    }
    // Stored only now, since the tests above compare against the previous step's speed.
    e->se_Applied = x;
    // Played frames count device frames: every unit plays its blocks at the
    // same rate, so equal counts mean the same place of the music.
    e->se_Played += unit->pu_Frames;
}

double GetUnitSpeed(const AudioOutUnit* unit) {
    if (!unit) return 1.0;
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    const SpeedUnitEntry* e = FindEntry(s, unit);
    return e ? e->se_Applied : s.current.load();
}

int GetUnitFlip(const AudioOutUnit* unit) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    const SpeedUnitEntry* e = FindEntry(s, unit);
    return e ? e->se_Flip : 0;
}

int GetUnitChanged(const AudioOutUnit* unit) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    const SpeedUnitEntry* e = FindEntry(s, unit);
    return e ? e->se_Changed : 0;
}

// Returns -1 for a unit without an entry, as 0 is the valid count of one just attached.
int32_t GetUnitPlayedFrames(const AudioOutUnit* unit) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    const SpeedUnitEntry* e = FindEntry(s, unit);
    return e ? e->se_Played : -1;
}

void PushRamp(double speed, int32_t position) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    PushRampLocked(s, speed, position);
}

// Not a pure query: a dropBefore of 0 or more can remove nodes and move the base speed.
double SpeedAt(int32_t position, int32_t dropBefore) {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    return SpeedAtLocked(s, position, dropBefore);
}

int32_t PendingRampCount() {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    return s.rampCount;
}

double GetBaseSpeed() {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    return s.base;
}

void ResetPlaybackSpeed() {
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    // Set before FreeTable, which copies the target into the current and base speeds.
    s.target = 1.0;
    if (s.table) FreeTable(s);
    s.current = 1.0;
    s.base = 1.0;
    s.rampCount = 0;
    // Must follow FreeTable, which may itself mark direction changes.
    std::memset(s.directionChanged, 0, sizeof s.directionChanged);
    SyncSpeedActive = 0;
}

// The view of the older per-unit speed calls.
double GetUnitPlaybackSpeed(const AudioOutUnit* unit) { return GetUnitSpeed(unit); }

uint8_t UnitDirectionChanged(const AudioOutUnit* unit) {
    const int i = UnitIndex(unit);
    if (i < 0) return 0;
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    return s.directionChanged[i];
}

void ClearUnitDirectionChanged(const AudioOutUnit* unit) {
    const int i = UnitIndex(unit);
    if (i < 0) return;
    PlaybackSpeedState& s = S();
    plat::os::CsLock lk(s.cs);
    s.directionChanged[i] = 0;
}
