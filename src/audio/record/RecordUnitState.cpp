// Punch and live-object queries of the input units, direct monitoring, error count.
#include "audio/record/RecordUnitState.h"

#include <cstdio>

#include "audio/devices/AsioMonitor.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayFollow.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"

#include <algorithm>

// Answers questions about the input units during a record run by scanning the shared unit table,
// and switches direct monitoring as playback passes the punch markers. RecordPunchWindow turns the
// markers into positions, and LimitToPunchIn uses those to cut what an armed track plays.
// DirectMonitoringOn is one flag for all units, so switching a single unit changes the state that
// the next punch update reads.
int32_t DirectMonitoringOn = 0;

namespace {

// Bounds the loops that index the unit table directly, so it must not exceed the table's length.
constexpr int kUnits = 128;
constexpr int32_t kLiveBits = 0xC0, kLiveBit = 0x40, kDetachedBit = 0x80;

bool Open(const AudioInUnit& u) { return u.ru_DeviceHandle != 0; }

}  // namespace

int32_t AnyArmedTrackPunchedIn(ProjektInfo* pi) {
    if (!pi) return 0;
    AudioInUnit* units = GetAudioInUnits();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (!(t->si_TrackFlags & kTrackRecordReady)) continue;
        const int32_t device = GetTrackInputDevice(t);
        // The device number becomes a table index below, so a track without a valid one is passed
        // over.
        if (device < 0 || device >= kUnits) continue;
        if (units[device].ru_Punch[GetTrackInputSide(t) ? 1 : 0].rp_State & 0x2) return 1;
    }
    return 0;
}

// Yields 0 or 8, not 0 or 1: test it for nonzero.
uint32_t IsPunchedIn() { return PunchState & 0x8u; }

void ReplaceLiveObjectId(ProjektInfo*, PlayListEntry* newObject, PlayListEntry* oldObject) {
    if (!newObject || !oldObject) return;
    AudioInUnit* units = GetAudioInUnits();
    const int n = std::min(GetNumAudioInDevices(), kUnits);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            AudioInUnit& u = units[i];
            // The id counts only while the channel is recording; an idle channel may still hold an
            // old one.
            if (!u.ru_Record[ch] || u.ru_LiveId[ch] != oldObject->ple_Id) continue;
            u.ru_LiveId[ch] = newObject->ple_Id;
            // The new object gets both bits, while the old one loses just 0x40 and keeps 0x80 if
            // it had it.
            newObject->ple_Word2 |= kLiveBits;
            oldObject->ple_Word2 &= ~kLiveBit;
            oldObject->ple_Flags &= ~0x4u;
            RecordTakesIntact = 0;
            return;
        }
}

void DetachLiveObject(PlayListEntry* object) {
    if (!object) return;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kUnits; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            AudioInUnit& u = units[i];
            if (!u.ru_Record[ch] || u.ru_LiveId[ch] != object->ple_Id) continue;
            // With id 0 the channel no longer refers to the object, but ru_Record stays set, so
            // recording goes on.
            u.ru_LiveId[ch] = 0;
            object->ple_Word2 |= kDetachedBit;
            return;
        }
}

int SetUnitDirectMonitoring(AudioInUnit* unit, int on) {
    if (!unit) return 0;
    if (IsAsioMode()) {
        if (unit->ru_Primary && unit->ru_Projekt) AsioUpdateMonitorMatrix(unit->ru_Projekt, 1);
        DirectMonitoringOn = on ? 1 : 0;
        return on;
    }
    if (!(GetEngineSettings().Flags2 & 0x4u)) return 0;
    if (!Open(*unit) || unit->ru_DeviceHandle == 1) return 0;
    DirectMonitoringOn = on ? 1 : 0;
    return 0;
}

int SetDirectMonitoring(int on) {
    int result = 0;
    AudioInUnit* units = GetAudioInUnits();
    // The results are combined with |=, which does not short-circuit, so each unit is switched
    // even after one has answered nonzero.
    for (int i = 0; i < kUnits; ++i) result |= SetUnitDirectMonitoring(&units[i], on);
    return result;
}

int SetInputSpeedFactor(AudioInUnit* unit, double factor) {
    if (!unit || !Open(*unit) || IsAsioMode() || unit->ru_DeviceHandle == 1 || factor <= 0.0) return 0;
    return 0;
}

void UpdatePunchMonitoring(ProjektInfo* pi) {
    if (!pi || !(GetEngineSettings().Flags & 0x4u) || !Recording || !PlaybackActive) return;
    const int32_t position = GetRecordPlayPosition(pi);
    const MarkerListEntry* mi = FindMarkerWithFlags(pi, kPunchInFlag);
    const MarkerListEntry* mo = FindMarkerWithFlags(pi, kPunchOutFlag);
    // -1 stands for a missing marker, which leaves position 0 usable as a real punch point.
    const int32_t in = mi ? mi->mle_Start : -1, out = mo ? mo->mle_Start : -1;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kUnits; ++i) {
        AudioInUnit& u = units[i];
        if (!Open(u)) continue;
        // The window includes punch-in and excludes punch-out: with 1000 and 5000, position 4999
        // still switches on and 5000 switches off. Without a punch-out marker it stays open.
        if (in >= 0 && in <= position && (out < 0 || position < out) && !(PunchState & 0x1u) && !DirectMonitoringOn) {
            PunchState |= 0x40u;
            SetUnitDirectMonitoring(&u, 1);
            // Set here as well because SetUnitDirectMonitoring can return before storing the
            // state; otherwise the switch would be repeated on the next update.
            DirectMonitoringOn = 1;
        } else if (out >= 0 && position >= out && in < position && DirectMonitoringOn) {
            PunchState &= ~0x40u;
            SetUnitDirectMonitoring(&u, 0);
            DirectMonitoringOn = 0;
        }
    }
}

bool RecordPunchWindow(ProjektInfo* pi, SampleInfo*, int32_t* punchIn, int32_t* punchOut) {
    const AudioInUnit* u = pi ? GetInputUnit(pi) : nullptr;
    // The outputs are left untouched on failure, so callers should preset them.
    if (!u) return false;
    const MarkerListEntry* mi = FindMarkerWithFlags(pi, kPunchInFlag);
    const MarkerListEntry* mo = FindMarkerWithFlags(pi, kPunchOutFlag);
    *punchIn = mi ? mi->mle_Start : -1;
    *punchOut = mo ? mo->mle_Start : u->ru_StartOffset + u->ru_Frames;
    return true;
}

int32_t LimitToPunchIn(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t* frames) {
    if (!track || !(track->si_TrackFlags & kTrackRecordReady) || !(GetEngineSettings().Flags & 0x4u)) return 1;
    int32_t in = -1, out = -1;
    if (!RecordPunchWindow(pi, track, &in, &out) || in < 0 || (PunchState & 0x1u)) return 1;
    const int32_t n = frames ? *frames : 0;
    if (position < in) {
        // Cuts the stretch to end at the punch-in: position 9000 with 4096 frames and punch-in
        // 10000 leaves 1000 frames.
        if (frames && position + n > in) *frames = in - position;
        return 1;
    }
    // From the punch-in on, the track is silent until the punch-out: with 10000 and 20000,
    // position 12000 gives 0 and 20000 gives 1.
    return out >= 0 && position >= out ? 1 : 0;
}

AudioInUnit* RecordErrorUnit() {
    AudioInUnit* units = GetAudioInUnits();
    // A primary unit or one with errors is preferred; the second pass settles for the first open
    // unit.
    for (int i = 0; i < kUnits; ++i)
        if (Open(units[i]) && (units[i].ru_Primary || units[i].ru_ErrorCount > 0)) return &units[i];
    for (int i = 0; i < kUnits; ++i)
        if (Open(units[i])) return &units[i];
    return nullptr;
}

std::string RecordErrorCountText(const AudioInUnit* unit) {
    if (!unit || RecordPaused) return "";
    char text[120];
    // The format reads a long, hence the cast; text beyond 119 characters is cut off.
    std::snprintf(text, sizeof text, LoadResString(1602, "%ld Record Errors!"), static_cast<long>(unit->ru_ErrorCount));
    return text;
}
