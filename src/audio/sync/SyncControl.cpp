// Synchronised starts and the following of MIDI clock and MIDI time code. The sync
// engine of the device layer posts its events to the main frame; the handlers here
// run on the user-interface thread and start, preload and stop the transport.
#include "audio/sync/SyncControl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <strings.h>

#include <utility>

#include "audio/devices/AudioUnits.h"
#include "audio/sync/MachineControl.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/PartnerLink.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "platform/os/threads/Clock.h"

uint8_t SyncStartGuard = 0;
// Holds the speed farthest from 1.0 since the last reset, not the distance itself.
double MaxSpeedDeviation = 1.0;
double ChaseSpeedInverse = 1.0;
int32_t ShuttleSpeedMark = 0;
// Counts the time-code notices since the last stop or jump; arming waits until it reaches
// preRollFrames.
int32_t NoticeRunCount = 0;
bool JumpPending = false;
int64_t ExternalPosition = 0;

namespace {

void* g_midiHandOver = nullptr;

SyncHooks& H() { return GetSyncHooks(); }
// An empty hook answers false here and does nothing in Call, so callers need no test of their own.
bool Ask(const std::function<bool()>& f) { return f && f(); }
template <class F, class... A>
void Call(const F& f, A... a) {
    if (f) f(a...);
}

int32_t Trunc32(double x) {
    if (std::isnan(x) || x >= 2147483647.0 || x <= -2147483648.0) return 0;
    return static_cast<int32_t>(x);
}

std::string Format(const char* f, long a, long b = 0, long c = 0, long d = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

bool HasLinkedVideo(const ProjektInfo* pi) {
    if (!pi || !pi->pi_LinkFile[0]) return false;
    const char* dot = std::strrchr(pi->pi_LinkFile, '.');
    // A link without an extension counts as video; ".bkv" in upper or lower case does not.
    return !(dot && strcasecmp(dot, ".bkv") == 0);
}

// Gives 400 ms, or 1400 ms when a video has to be started too.
int32_t PlayPreloadMs(const ProjektInfo* pi) { return 200 + (HasLinkedVideo(pi) ? 1000 : 0) + 200; }

bool IsPunchOrLiveRecord(const ProjektInfo* pi) {
    return IsVirtualProject(pi) && (GetEngineSettings().Flags & OPT_FLAGS_RECORD_MODE);
}

void StopRecordingBySync() {
    if (!Ask(H().recording)) return;
    if (Ask(H().recordDialogExists)) Call(H().stopRecordingFromDialog);
    // Asked a second time because the dialog may already have ended the recording.
    if (Ask(H().recording)) Call(H().closeRecordWindow);
}

// What runs beside the units at a clock or time-code start.
void StartCompanions(ProjektInfo* pi, uint32_t startTick) {
    const EngineSettings& es = GetEngineSettings();
    if (pi && IsVirtualProject(pi) && !Ask(H().recording)) Call(H().beginMidiRecording, pi);
    Call(H().startMidiTimerSync, pi);
    if ((es.Flags2 & OPT_FLAGS2_METRONOME) && (es.Flags6 & 0x4)) Call(H().startMetronome, pi);
    SendPartnerStart();
    // A recording that waits for this start keeps the linked video still, unless playing along
    // with the recording is switched on.
    const bool recordStart = Ask(H().recordDisplayActive) && Ask(H().waitingForSync);
    if (!recordStart || (es.Flags & OPT_FLAGS_SYNC_PLAY_WITH_RECORD)) {
        if (pi && HasLinkedVideo(pi)) Call(H().playLinkedVideo, pi);
    }
    if (!IsPunchOrLiveRecord(pi)) Call(H().setPlaybackStartTime, startTick);
}

void ResetSpeedToNominal() {
    SetPlaybackSpeed(1.0);
    MaxSpeedDeviation = 1.0;
    ChaseSpeedInverse = 1.0;
}

void StopBySync() { StopPlay(2); }

}  // namespace

// The flag is already 1 after a preload, before the sync point has been reached.
bool SyncTransportPlaying() { return PlaybackActive != 0; }

void SetSyncPlayingFlag(bool on) { PlaybackActive = on ? 1 : 0; }

int32_t SyncPlayPosition() {
    // The first started unit with an open device speaks for all. Without one the result is -1,
    // which callers have to test.
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_DeviceHandle && units[i].pu_State == AOU_STARTED) return units[i].pu_PositionCopy;
    return -1;
}

void SetSyncRangeStart(ProjektInfo* pi, int32_t position, int forceEnd) {
    if (!pi || pi->pi_Length == 0) return;
    // The change is made on a copy, so the setMarkedRange hook still finds the old range in the
    // project. A range of 1000 .. 5000 set to 3000 becomes 3000 .. 5000, and set to 6000 it
    // becomes 6000 .. 6000. An empty range, or forceEnd, moves both ends.
    RangeInfo r = pi->pi_RangeInfo;
    const bool empty = r.ri_Left == r.ri_Right;
    r.ri_Left = position;
    if (forceEnd || empty || r.ri_Right < position) r.ri_Right = position;
    if (auto set = GetAudioEngineHooks().setMarkedRange)
        set(pi, &r);
    else
        pi->pi_RangeInfo = r;
}

void StartTransportAtPosition(int32_t position) {
    if (SyncTransportPlaying()) return;
    // Marks that a synchronised start is being prepared. Each exit below has to clear it again;
    // the return above comes before it is set.
    SyncStartGuard = 1;
    ProjektInfo* pi = SyncCurrentProject();
    const bool rda = Ask(H().recordDisplayActive), wfs = Ask(H().waitingForSync);
    if (!pi || pi->pi_Length == 0) {
        if (rda && wfs && Ask(H().recordDialogExists)) Ask(H().resumeRecordAfterSync);
        SyncStartGuard = 0;
        return;
    }
    AudioEngineHooks& ae = GetAudioEngineHooks();
    if (IsVirtualProject(pi) && ae.inputMonitoring && ae.inputMonitoring() && ae.setInputMonitoring)
        ae.setInputMonitoring(false);
    pi->pi_PlayModeWord = 8;
    const int32_t rate = SyncRate(pi);
    // A virtual project gets at least 600 s of room behind the start, 26460000 samples at 44100.
    // The sum is formed in 64 bits and capped, since a late position would overflow int32_t.
    if (IsVirtualProject(pi) && static_cast<int64_t>(position) + 600LL * rate >= pi->pi_Length)
        Call(H().resizeProject, pi, static_cast<int32_t>(std::min<int64_t>(position + 600LL * rate, INT32_MAX)));
    SetSyncRangeStart(pi, position, 0);
    Call(H().centerViewOnPosition, pi, position);
    const uint32_t flags = GetEngineSettings().Flags;
    // branchP prepares playback and branchQ resumes a recording that waits for sync. Without the
    // record display both are set. A waiting recording sets branchQ, and branchP only with the
    // play-along option; a record display that does not wait sets neither.
    bool branchP = false, branchQ = false;
    if (!rda) {
        branchP = branchQ = true;
    } else if (wfs) {
        branchP = (flags & OPT_FLAGS_SYNC_PLAY_WITH_RECORD) != 0;
        branchQ = true;
    }
    PlayServiceHooks& ps = GetPlayServiceHooks();
    if (branchP && position < pi->pi_Length && IsPunchOrLiveRecord(pi)) {
        if (H().startSyncRecord && H().startSyncRecord(pi)) {
            PlaybackActive = 1;
            if (ps.notifyPlaybackState) ps.notifyPlaybackState(pi, 6);
        }
    } else if (branchP && position < pi->pi_Length) {
        pi->pi_PlayModeWord &= ~0x400000u;
        // If the preload fails, the transport is stopped and a waiting recording is not resumed
        // either.
        if (!PreLoadPlay(pi, 1.0, 0x10001)) {
            StopPlay(1);
            branchQ = false;
        } else {
            PlaybackActive = 1;
            if (ps.notifyPlaybackState) ps.notifyPlaybackState(pi, 6);
        }
    }
    if (branchQ && wfs) Ask(H().resumeRecordAfterSync);
    if (ps.asioBuildMonitorMatrix) ps.asioBuildMonitorMatrix(pi, 2);
    SyncStartGuard = 0;
}

// Snaps the start to a position that time code or a song position can express and, with send, also
// starts the sync output there. Time code takes precedence over the clock; with neither in use the
// position comes back unchanged.
int32_t StartSyncOutput(ProjektInfo* pi, int32_t position, int send) {
    SyncState& s = Sync();
    if (Ask(H().keyboardScrubbing) || Ask(H().windButtonsHeld)) {
        // Mode 0 switches sending and following off while the user scrubs or winds.
        SetMidiSyncParams(0, 44100, EffectiveBpm(s.outputBpm), s.frameRateType, 0, 0, 0);
        return position;
    }
    if (!pi) return position;
    const int32_t rate = SyncRate(pi);
    const double fx = EffectiveFx(s.fx);
    const int32_t chase = (s.flags & SYF_CHASE) ? s.syncVelocity : 0;
    if ((s.flags & (SYF_MTC_OUT | SYF_TC_OUT_A | SYF_TC_OUT_B)) && !IsSyncSuspended()) {
        s.syncProject = pi;
        const double t = static_cast<double>(position) / rate * fx * 1000.0 + s.offsetMs;
        SmpteTime tc;
        ConvertToSmpteTime(&tc, t, s.frameRateType, 1);
        // Going to time code and back puts the time on a whole frame. The offset is added before
        // and removed after, so rel counts from the project start again.
        const double rel = SmpteTimeToMs(tc, s.frameRateType) - s.offsetMs;
        int32_t result = 0;
        // With one of these mode bits set the range is left alone and the result is 0.
        if (!(pi->pi_PlayModeWord & 0x23fffc3u)) {
            int32_t p = Trunc32(rate * rel * 0.001 / fx);
            if (p < 0) p = 0;
            SetSyncRangeStart(pi, p, 0);
            result = p;
        }
        if (send) {
            uint32_t mode = 0;
            if (s.flags & SYF_MTC_OUT) mode = MSYNC_SEND_MTC;
            if (s.flags & SYF_TC_OUT_A) mode |= 0x800;
            if (s.flags & SYF_TC_OUT_B) mode |= 0x1000;
            SetMidiSyncParams(mode, rate, EffectiveBpm(s.outputBpm), s.frameRateType, s.offsetMs + rel, chase, 0);
        }
        return result;
    }
    if ((s.flags & SYF_MC_OUT) && !IsSyncSuspended()) {
        s.syncProject = pi;
        // A song position counts sixteenth notes of 15000 / bpm ms, 125 ms at 120 bpm. Sample
        // 44100 at rate 44100 gives 8; the half sample added keeps rounding errors from truncating
        // an exact step to 7.
        const int32_t spp = Trunc32((position + 0.5) * 1000.0 / rate * s.outputBpm / 15000.0);
        if (send) {
            const uint32_t msg = 0xF2u | static_cast<uint32_t>(spp & 0x7F) << 8 | static_cast<uint32_t>((spp >> 7) & 0x7F) << 16;
            SendSyncMessage(msg, 0);
            SendSyncMessage(msg, 0);
            // Start always begins at the top, so other positions use Continue, which takes up the
            // song position sent just before it.
            SendSyncMessage(spp == 0 ? 0xFA : 0xFB, 0);
        }
        // A tempo of 0 has given song position 0 above; it must be replaced before the division
        // below.
        if (s.outputBpm == 0) s.outputBpm = 120;
        int32_t p = Trunc32(spp * 15000.0 / s.outputBpm * rate * 0.001 + 0.5);
        p = Trunc32(p * fx);
        if (p < 0) p = 0;
        SetSyncRangeStart(pi, p, 0);
        if (send) SetMidiSyncParams(MSYNC_SEND_CLOCK, rate, s.outputBpm, s.frameRateType, 0.0, chase, 0);
        return p;
    }
    return position;
}

void SendMidiClockStop() {
    if ((Sync().flags & SYF_MC_OUT) && !IsSyncSuspended()) SendSyncMessage(0xFC, 0);
}

// ---- MIDI clock following and speed reports ----

namespace {

int OnClockStart(bool isStart) {
    SyncState& s = Sync();
    if (!(s.flags & (SYF_MC_RUNNING | SYF_MC_PRELOAD))) {
        // Only outside a running or waiting start: a start goes to the top, a continue keeps the
        // position the last 0xF2 stored.
        s.clockCount = 0;
        if (isStart) s.chaseStartMs = 0.0;
    }
    if (Ask(H().recordDisplayActive) && !Ask(H().waitingForSync)) return 0;
    ProjektInfo* pi = SyncCurrentProject();
    if (!pi) return 1;
    const int32_t bpm = EffectiveBpm(s.inputBpm);
    const int32_t rate = SyncRate(pi);
    const double songMs = s.chaseStartMs;
    s.preloadMs = PlayPreloadMs(pi);
    // MIDI clock runs at 24 per quarter note, so one clock lasts 2500 / bpm ms. At 120 bpm a lead
    // of 400 ms gives 19 whole clocks, and chaseStartMs moves 19 * 2500 / 120 = 395.8 ms ahead,
    // the time the transport is preloaded for.
    s.preloadClocks = bpm * s.preloadMs / 2500;
    s.chaseStartMs = songMs + s.preloadClocks * 2500.0 / bpm;
    if (s.chaseStartMs < 0) {
        // A start before 0 gets a longer lead: the missing time plus one clock is added, and both
        // values are worked out again.
        s.preloadMs = Trunc32(2500.0 / bpm - songMs + s.preloadMs);
        s.preloadClocks = bpm * s.preloadMs / 2500;
        s.chaseStartMs = songMs + s.preloadClocks * 2500.0 / bpm;
    }
    s.startPositionSamples = Trunc32(rate * s.chaseStartMs * 0.001);
    if (!Ask(H().waitingForSync) && s.startPositionSamples > pi->pi_Length) {
        s.startTimeCode = 0;
        return 0;
    }
    s.startPositionSamples = Trunc32(s.startPositionSamples * EffectiveFx(s.fx));
    // OnClockTick compares before it counts, so 19 + 1 = 20 is met by the 21st clock after this
    // reset.
    s.preloadClocks += 1;
    s.flags = (s.flags & ~SYF_MC_RUNNING) | SYF_MC_PRELOAD;
    s.clockCount = 0;
    SyncStatus(0, Format("MC-Start %ld ms  ", static_cast<long>(Trunc32(s.chaseStartMs))));
    // For the clock the start offset is given in clocks; Arm passes it in milliseconds.
    SetMidiSyncParams(MSYNC_FOLLOW_CLOCK, rate, bpm, s.frameRateType, s.preloadClocks, -1, 0);
    // Done before the preload, so that a speed left by an earlier chase does not carry over.
    ResetSpeedToNominal();
    StartTransportAtPosition(s.startPositionSamples);
    return 1;
}

int OnClockTick() {
    SyncState& s = Sync();
    // The units are already preloaded; this tick only starts what runs beside them. It returns
    // without counting, as the count has no further use once the start has happened.
    if ((s.flags & SYF_MC_PRELOAD) && s.clockCount == s.preloadClocks) {
        s.flags = (s.flags & ~SYF_MC_PRELOAD) | SYF_MC_RUNNING;
        StartCompanions(SyncCurrentProject(), plat::os::GetTickCount());
        SyncStatus(0, "MIDI-Clock Start");
        return 1;
    }
    if ((s.flags & SYF_MC_PRELOAD) && s.clockCount > s.preloadClocks) {
        s.flags &= ~SYF_MC_PRELOAD;
        SyncStatus(0, "Not enough Preload-time!");
    }
    ++s.clockCount;
    return 1;
}

int OnClockStop() {
    SyncState& s = Sync();
    s.clockCount = 0;
    s.startPositionSamples = 0;
    // A stop without a waiting or running clock start leaves the transport alone, so playback
    // begun by hand goes on.
    if (!(s.flags & (SYF_MC_RUNNING | SYF_MC_PRELOAD))) return 1;
    s.flags &= ~(SYF_MC_RUNNING | SYF_MC_PRELOAD);
    StopBySync();
    StopRecordingBySync();
    if (s.flags & SYF_CHASE) {
        SetPlaybackSpeed(1.0);
        ChaseSpeedInverse = 1.0;
    }
    return 1;
}

int OnSpeedReport(double speed) {
    SyncState& s = Sync();
    if (Ask(H().monitorRunning)) return 1;
    const char* text;
    // With hardware pitch the device changes the speed, as a 16.16 fixed-point factor for output
    // (1.01 becomes 66191), and the software speed stays at 1.0 so the change is not applied
    // twice. If the device refuses, nothing is updated.
    if (s.flags & SYF_HW_PITCH) {
        bool done = Ask(H().recording) ? (H().setInputSpeedFactor && H().setInputSpeedFactor(speed))
                                       : (H().setOutputPitch && H().setOutputPitch(Trunc32(speed * 65536.0)));
        if (!done) return 1;
        SetPlaybackSpeed(1.0);
        ChaseSpeedInverse = 1.0;
        text = "Pitch: %ld Max: %ld ";
    } else {
        SetPlaybackSpeed(speed);
        if (speed != 0) ChaseSpeedInverse = 1.0 / speed;
        text = "Cent: %ld Max: %ld ";
    }
    // Compares distances from 1.0 but stores the speed, so the display can show whether the
    // largest deviation was up or down.
    if (std::fabs(speed - 1.0) > std::fabs(MaxSpeedDeviation - 1.0)) MaxSpeedDeviation = speed;
    SyncStatus(2, Format(text, static_cast<long>(Trunc32((speed - 1.0) * 1681.0)),
                         static_cast<long>(Trunc32((MaxSpeedDeviation - 1.0) * 1681.0))),
               0x40002);
    return 1;
}

void Shuttle(double s) {
    // A speed of 0 has no inverse, so the previous one is kept.
    if (s != 0) ChaseSpeedInverse = 1.0 / s;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Speed: %g   ", s);
    SyncStatus(2, buf, 0x40002);
    SetPlaybackSpeed(s);
}

}  // namespace

int OnMidiSyncEvent(uint32_t kind, intptr_t lParam) {
    SyncState& s = Sync();
    const double* engineSpeed = &GetMidiSyncState().speed;
    switch (kind) {
    case 0:
        // Only the sync engine's own speed variable is read.
        if (reinterpret_cast<const double*>(lParam) != engineSpeed) return 1;
        return OnSpeedReport(*engineSpeed);
    case 1:
        if (reinterpret_cast<const double*>(lParam) == engineSpeed) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "BS: %g   ", *engineSpeed);
            SyncStatus(1, buf);
        }
        return 1;
    case 2: return 1;
    case 96: g_midiHandOver = reinterpret_cast<void*>(lParam); return 1;
    case 0xF2: {
        const int32_t d1 = static_cast<int32_t>((lParam >> 8) & 0x7F), d2 = static_cast<int32_t>((lParam >> 16) & 0x7F);
        // The two 7-bit halves form a count of sixteenth notes: d2 = 1 and d1 = 0 at 120 bpm is
        // 128 * 125 = 16000 ms. A following 0xFB starts from there.
        s.chaseStartMs = (d2 * 128 + d1) * 15000.0 / EffectiveBpm(s.inputBpm);
        return 1;
    }
    case 0xF8: return OnClockTick();
    case 0xFA: return OnClockStart(true);
    case 0xFB: return OnClockStart(false);
    case 0xFC: return OnClockStop();
    default: break;
    }
    if (kind >= 16 && kind <= 32) {
        const int32_t b = static_cast<int32_t>(lParam) + 1;
        if (kind <= 29) {
            Call(H().remoteTransportKey, static_cast<int32_t>(kind), (kind & 1) == 0);
            return 1;
        }
        if (kind == 30 && b < 1000 && b != 0) {
            // A small b means a fast turn: b = 3 gives 3.33, limited to 2; b = 12 gives 0.83,
            // which snaps to 1.0; b = 20 stays at 0.5. Kind 31 mirrors this for reverse.
            double v = 10.0 / b;
            if (v > 2) v = 2;
            else if (v > 0.7 && v < 2) v = 1.0;
            Shuttle(v);
        } else if (kind == 31 && b < 1000 && b != 0) {
            double v = -10.0 / b;
            if (v < -2) v = -2;
            else if (v > -2 && v < -0.7) v = -1.0;
            Shuttle(v);
        }
        ShuttleSpeedMark = 1;
    }
    return 1;
}

// ---- MIDI time code following ----

namespace {

bool InRing(const MtcTimeEntry* e) {
    const MtcTimeEntry* ring = GetMidiSyncState().ring;
    // The pointer arrives as a plain message value, so it must point to the start of a ring entry
    // before it is read.
    if (e < ring || e >= ring + 64) return false;
    return (reinterpret_cast<const char*>(e) - reinterpret_cast<const char*>(ring)) % sizeof(MtcTimeEntry) == 0;
}

// Computes the start with its lead time and preloads the transport; 0 when the
// start lies beyond the end of the project.
int Arm(int32_t type, double ms) {
    SyncState& s = Sync();
    ProjektInfo* pi = SyncCurrentProject();
    const uint32_t flags = GetEngineSettings().Flags;
    const bool wfs = Ask(H().waitingForSync);
    const bool playWanted = !Ask(H().recordDisplayActive) || (wfs && (flags & OPT_FLAGS_SYNC_PLAY_WITH_RECORD));
    // Playback needs its full lead of 400 or 1400 ms; a recording alone, or no project, gets 500
    // ms.
    s.preloadMs = (pi && playWanted) ? PlayPreloadMs(pi) : 500;
    SmpteTime tc;
    ConvertToSmpteTime(&tc, s.preloadMs + ms, type, 1);
    // Computed back from the rounded time code, so that the time the units are prepared for and
    // the packed code that triggers them name the same frame.
    s.chaseStartMs = SmpteTimeToMs(tc, type);
    s.startTimeCode = PackTimeCode(tc);
    s.flags &= ~(SYF_ASIO_RECORD | SYF_ASIO_PLAY);
    const int32_t rate = SyncRate(pi);
    if (pi) {
        s.startPositionSamples = Trunc32((s.chaseStartMs - s.offsetMs) * 0.001 * rate);
        if (!wfs && !IsVirtualProject(pi) && s.startPositionSamples > pi->pi_Length) {
            s.startTimeCode = 0;
            return 0;
        }
        // The code still runs before the project's start: wait for the offset itself and begin at
        // sample 0. With an offset of 3600000 ms and a start at 3590400, the trigger moves to
        // 3600000.
        if (s.startPositionSamples < 0) {
            s.chaseStartMs = s.offsetMs;
            s.startPositionSamples = 0;
            SmpteTime o;
            ConvertToSmpteTime(&o, s.offsetMs, type, 1);
            s.startTimeCode = PackTimeCode(o);
        }
    }
    s.flags |= SYF_TC_ARMED;
    // The factor is applied only after the comparison with the project length, which uses the
    // unscaled position.
    s.startPositionSamples = Trunc32(s.startPositionSamples * EffectiveFx(s.fx));
    PublishSyncFlags();
    SetMidiSyncParams(MSYNC_FOLLOW_MTC, rate, EffectiveBpm(s.inputBpm), s.frameRateType, s.chaseStartMs - s.offsetMs,
                      -1, s.offsetMs);
    ResetSpeedToNominal();
    StartTransportAtPosition(s.startPositionSamples);
    return 1;
}

}  // namespace

int OnTimeCodeNotice(int32_t type, MtcTimeEntry* notice) {
    if (!notice || !InRing(notice) || notice->size != 32) return 0;
    // Copied before the in-use bit is cleared, because the entry may be filled again from then on.
    const MtcTimeEntry n = *notice;
    notice->flags &= ~1u;
    SyncState& s = Sync();
    SmpteTime tc = UnpackTimeCode(n.packed);
    if (tc.hours >= 24) tc.hours = static_cast<uint8_t>(tc.hours % 24);
    double ms = SmpteTimeToMs(tc, type);
    // More than 11 hours before the offset is taken as the next day. With an offset of 23:00, code
    // 00:30 becomes 88200000 ms, 1.5 hours behind the offset instead of 22.5 before it.
    if (ms - s.offsetMs < -39600000.0) ms += 86400000.0;
    const int32_t pos = Trunc32(ms);
    ProjektInfo* pi = SyncCurrentProject();
    if (pi) {
        SyncStatus(1, Format("SMPTE %02ld:%02ld:%02ld:%02ld ", tc.hours, tc.minutes, tc.seconds, tc.frames), 0x50001);
        if (GetEngineSettings().Flags3 & OPT_FLAGS3_MMC_SLAVE) {
            const double ext = (ms - s.offsetMs) * 0.001 * SyncRate(pi);
            ExternalPosition = (ext >= -2147483648.0 && ext <= 2147483647.0) ? static_cast<int64_t>(ext) : 0;
            Call(H().drawPositionMarkers, pi);
        }
    }
    // Type 30 is accepted for the 30 and the 29.97 non-drop setting; with other settings the
    // notice is turned away.
    if (type == SMPTE_TYPE_30 && s.frameRateType != SMPTE_TYPE_30 && s.frameRateType != SMPTE_TYPE_2997_NON_DROP) {
        SyncStatus(0, "Wrong SMPTE-Format!");
        return 0;
    }
    // The signed difference stays right when the 32-bit stamp wraps; a notice older than the last
    // one is dropped.
    if (static_cast<int32_t>(n.timeStamp - static_cast<uint32_t>(s.lastNoticeStamp)) < 0) return 0;
    if (IsSyncSuspended()) return 1;
    const int32_t delta = static_cast<int32_t>(n.timeStamp - static_cast<uint32_t>(s.lastNoticeStamp));
    s.lastNoticeStamp = static_cast<int32_t>(n.timeStamp);
    // Local arrival time, which SyncTimerStep watches for silence. The event stamp above serves
    // only to compare notices with each other.
    s.lastNoticeTime = plat::os::GetTickCount();
    const bool rda = Ask(H().recordDisplayActive), wfs = Ask(H().waitingForSync);
    // The packed form has hours in the top byte and frames in the lowest, so comparing the numbers
    // compares the times. Using >= still starts when the exact frame was missed.
    if ((s.flags & SYF_TC_ARMED) && n.packed >= s.startTimeCode && (!rda || wfs)) {
        s.flags = (s.flags & ~SYF_TC_ARMED) | SYF_TC_RUNNING;
        PublishSyncFlags();
        StartCompanions(pi, s.lastNoticeTime);
        SyncStatus(0, "SMPTE started");
        return 0;
    }
    // Reached only when an open record display that does not wait for sync blocked the start
    // above; two frames later the armed start is given up.
    if ((s.flags & SYF_TC_ARMED) && n.packed > s.startTimeCode + 2) {
        s.flags &= ~SYF_TC_ARMED;
        SyncStatus(0, "Not enough Preload Time!");
        NoticeRunCount = 0;
        s.startTimeCode = 0;
        return 0;
    }
    if (s.lastTimeCodeMs != 0 && (pos < s.lastTimeCodeMs || pos > s.lastTimeCodeMs + 4000)) {
        // The first notice out of line is dropped without moving lastTimeCodeMs, so a single
        // misread code does not stop the transport. The next one out of line counts as a jump.
        if (!JumpPending) {
            JumpPending = true;
            return 0;
        }
        JumpPending = false;
        // Read before the stops below, which end the very states it asks for.
        const bool wasPlaying = SyncTransportPlaying() && !Ask(H().recording);
        StopBySync();
        StopRecordingBySync();
        if (wasPlaying) {
            s.flags &= ~(SYF_TC_RUNNING | SYF_TC_ARMED);
            s.lastTimeCodeMs = 0;
            s.startTimeCode = 0;
            SyncStatus(0, "SMPTE jumped");
        }
        NoticeRunCount = 0;
    }
    const int32_t step = pos - s.lastTimeCodeMs;
    ++NoticeRunCount;
    s.lastTimeCodeMs = pos;
    if (NoticeRunCount < s.preRollFrames) return 0;
    // Arms only when the code advances about as fast as the clock: the larger step must be less
    // than twice the smaller. Steps of 80 and 75 ms pass, since 5 < 75; 80 and 30 fail, since 50
    // is not below 30. A step of zero or less fails too.
    if (s.startTimeCode == 0 && std::abs(step - delta) < std::min(step, delta)) {
        if (!Arm(type, ms)) return 0;
    }
    return 1;
}

int OnTimeCodeStopped() {
    SyncState& s = Sync();
    StopBySync();
    if (Ask(H().recording) && Ask(H().recordDialogExists) && !Ask(H().keepDialogOpen))
        Call(H().stopRecordingFromDialog);
    else if (Ask(H().recording))
        Call(H().closeRecordWindow);
    if (s.flags & SYF_CHASE) {
        SetPlaybackSpeed(1.0);
        ChaseSpeedInverse = 1.0;
    }
    // Clearing the start code along with the flags lets the next steady run of notices arm again.
    s.flags &= ~(SYF_TC_RUNNING | SYF_TC_ARMED | SYF_ASIO_PLAY);
    s.lastTimeCodeMs = 0;
    s.startTimeCode = 0;
    PublishSyncFlags();
    SyncStatus(0, "SMPTE stopped");
    NoticeRunCount = 0;
    return 1;
}

namespace {
std::function<void()> g_syncMessageListener;
}  // namespace

void SetSyncMessageListener(std::function<void()> listener) { g_syncMessageListener = std::move(listener); }

// Tells whether SyncTimerStep has work: a deferred play, or time code that could fall silent.
bool SyncTimerWatching() {
    return DeferredPlayTime != 0 || (Sync().flags & (SYF_TC_RUNNING | SYF_TC_ARMED)) != 0;
}

bool HandleSyncFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    intptr_t r = 0;
    switch (msg) {
    // The low 16 bits of wParam carry the event kind; the rest is dropped.
    case MM_MIM_DATA: r = OnMidiSyncEvent(static_cast<uint32_t>(wParam & 0xFFFF), lParam); break;
    case WM_MTC_TIME_CODE: r = OnTimeCodeNotice(static_cast<int32_t>(wParam), reinterpret_cast<MtcTimeEntry*>(lParam)); break;
    case WM_SYNC_LOST: r = OnTimeCodeStopped(); break;
    case WM_MMC_SYSEX: r = OnMmcMessage(reinterpret_cast<MidiSysExCopy*>(lParam)); break;
    case WM_PARTNER_FRAME: r = HandlePartnerFrame(lParam); break;
    default: return false;
    }
    if (result) *result = r;
    // Runs after the handler has finished and only for messages handled here; others leave *result
    // untouched.
    if (g_syncMessageListener) g_syncMessageListener();
    return true;
}

void* MidiInputHandOver() { return g_midiHandOver; }

void SyncTimerStep(uint32_t now) {
    // Comes before the time-code test, since a deferred play has to be served without time code as
    // well.
    CheckMmcDeferredPlay(now);
    // Time code that stopped arriving: an armed start, or a recording under time code
    // after 200 ms, is ended through the engine's "sync lost" message; a running state
    // with nothing playing or recording is simply dropped.
    SyncState& s = Sync();
    if (!(s.flags & (SYF_TC_RUNNING | SYF_TC_ARMED))) return;
    // The unsigned difference stays right when the tick count wraps.
    const uint32_t since = now - s.lastNoticeTime;
    const bool recording = Ask(H().recording);
    if ((s.flags & SYF_TC_RUNNING) && recording && since > 200) {
        ResetSyncInput();
    } else if (since > 500) {
        if (s.flags & SYF_TC_ARMED) {
            ResetSyncInput();
        } else if (!SyncTransportPlaying() && !recording) {
            s.flags &= ~(SYF_TC_RUNNING | SYF_TC_ARMED);
            s.startTimeCode = 0;
            PublishSyncFlags();
        }
    }
}

// Resets only the variables of this unit; the shared state of Sync(), the hooks and the message
// listener stay as they are.
void ResetSyncControl() {
    SyncStartGuard = 0;
    MaxSpeedDeviation = ChaseSpeedInverse = 1.0;
    ShuttleSpeedMark = 0;
    NoticeRunCount = 0;
    JumpPending = false;
    ExternalPosition = 0;
    g_midiHandOver = nullptr;
}
