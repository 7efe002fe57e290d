// The varispeed factor with per-unit speed entries, and the play-state hooks.
#include "audio/PlayState.h"

#include <mutex>

#include "audio/AudioUnits.h"

int32_t OfflineMixdownRunning = 0;
int32_t OneShotEnded = 0;
double LastVarispeedFactor = 1.0;

namespace {

struct SpeedEntry {
    double factor = 1.0;
    uint8_t directionChanged = 0;
};

struct PlaybackSpeed {
    std::mutex m;
    double factor = 1.0;
    // One entry for each output unit, at the unit's own place in the array from GetAudioOutUnits.
    SpeedEntry units[kMaxUnits];
};

PlaybackSpeed& Speed() {
    static PlaybackSpeed s;
    return s;
}

// The slot is the distance from the first output unit; null or a pointer outside the kMaxUnits
// units gives -1, which callers must test before indexing.
int UnitIndex(const AudioOutUnit* unit) {
    if (!unit) return -1;
    const AudioOutUnit* first = GetAudioOutUnits();
    const ptrdiff_t i = unit - first;
    return i >= 0 && i < kMaxUnits ? static_cast<int>(i) : -1;
}

}  // namespace

double GetPlaybackSpeed() {
    PlaybackSpeed& s = Speed();
    std::lock_guard<std::mutex> lk(s.m);
    return s.factor;
}

void SetPlaybackSpeed(double factor) {
    PlaybackSpeed& s = Speed();
    std::lock_guard<std::mutex> lk(s.m);
    for (SpeedEntry& e : s.units) {
        // Going from 1.0 to -1.0 the signs differ and the flag goes up. A factor of 0 raises no
        // flag, and once stored it counts as forward in the next comparison.
        if ((e.factor < 0) != (factor < 0) && factor != 0) e.directionChanged = 1;
        e.factor = factor;
    }
    s.factor = factor;
}

double GetUnitPlaybackSpeed(const AudioOutUnit* unit) {
    if (!unit) return 1.0;
    PlaybackSpeed& s = Speed();
    std::lock_guard<std::mutex> lk(s.m);
    const int i = UnitIndex(unit);
    // A unit outside the array gets the common factor, while null got 1.0 above.
    return i >= 0 ? s.units[i].factor : s.factor;
}

uint8_t UnitDirectionChanged(const AudioOutUnit* unit) {
    const int i = UnitIndex(unit);
    if (i < 0) return 0;
    PlaybackSpeed& s = Speed();
    std::lock_guard<std::mutex> lk(s.m);
    return s.units[i].directionChanged;
}

// The flag stays up over later speed changes until it is cleared here.
void ClearUnitDirectionChanged(const AudioOutUnit* unit) {
    const int i = UnitIndex(unit);
    if (i < 0) return;
    PlaybackSpeed& s = Speed();
    std::lock_guard<std::mutex> lk(s.m);
    s.units[i].directionChanged = 0;
}

AudioEngineHooks& GetAudioEngineHooks() {
    static AudioEngineHooks hooks;
    return hooks;
}

int32_t& PreRollMillis() {
    static int32_t ms = 2000;
    return ms;
}
