/*
 * Maps a project's record-ready tracks to audio input units and takes those units through open,
 * preload, start and stop. The tracks are walked in list order, and the first ready one on an
 * input stands for its unit. Opening settles channel conflicts first and then marks the first unit
 * as primary; GetInputUnit and the meter update rely on that mark. The other functions answer
 * questions about tracks, buffers and disk space, drop closed projects from the units, and pass
 * input levels on to the track meters.
 */
#include "audio/record/RecordIo.h"

#include <algorithm>
#include <vector>

#include "audio/devices/IO_Interface.h"
#include "audio/render/LevelMeters.h"
#include "platform/os/threads/Clock.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "audio/devices/InputDevices.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordTakes.h"

namespace {

bool Ready(const SampleInfo* t) { return (t->si_TrackFlags & kTrackRecordReady) != 0; }

SampleInfo* FirstTrack(const ProjektInfo* pi) {
    return pi ? HeadOf<SampleInfo>(const_cast<EngineList*>(&pi->pi_TrackList)) : nullptr;
}

bool Virtual(const ProjektInfo* pi) { return pi && (pi->pi_Flags & PF_VIRTUAL); }

// The counted tracks: record-ready and the first on their input, so each unit is handled once.
template <class F>
void ForCountedTracks(ProjektInfo* pi, F f) {
    // The callback returns false to end the walk, as opening and preloading do after a failure.
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t))
        if (Ready(t) && IsFirstTrackOfInput(pi, t))
            if (!f(t)) return;
}

}  // namespace

int32_t GetTrackInputDevice(const SampleInfo* t) {
    if (!t) return 0;
    // Negative numbers fall back to 0 as well, so the result can index the unit array even for a
    // null track.
    return t->si_InputDevice < 0 || t->si_InputDevice >= kMaxUnits ? 0 : t->si_InputDevice;
}

AudioInUnit* GetTrackInputUnit(const SampleInfo* t) { return &GetAudioInUnits()[GetTrackInputDevice(t)]; }

int GetTrackInputSide(const SampleInfo* t) { return t && t->si_InputMode == 2 ? 1 : 0; }

// The asked track's own ready flag is not tested; only ready tracks ahead of it count. With two
// ready tracks on input 3, the earlier gets 1 and the later 0, even if they use different sides.
int IsFirstTrackOfInput(const ProjektInfo* pi, const SampleInfo* track) {
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) {
        if (t == track) return 1;
        if (Ready(t) && GetTrackInputDevice(t) == GetTrackInputDevice(track)) return 0;
    }
    return 1;
}

int IsFirstTrackOfInputOrWide(const ProjektInfo* pi, const SampleInfo* track) {
    // Modes 4 and 8 claim both channels, so once ResolveInputChannelConflicts has run no other
    // ready track shares the input with such a ready track, and the walk is not needed.
    if (track && (track->si_InputMode == 4 || track->si_InputMode == 8)) return 1;
    return IsFirstTrackOfInput(pi, track);
}

int IsLastTrackOfInput(const ProjektInfo* pi, const SampleInfo* track) {
    if (!track) return 1;
    if (track->si_InputMode == 4 || track->si_InputMode == 8) return 1;
    // Only ready tracks behind the asked one can make it not the last. A track that is not in the
    // list never sets this and gets 1.
    bool after = false;
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) {
        if (t == track) {
            after = true;
            continue;
        }
        if (after && Ready(t) && GetTrackInputDevice(t) == GetTrackInputDevice(track)) return 0;
    }
    return 1;
}

int CountArmedTracks(const ProjektInfo* pi) {
    int n = 0;
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) n += Ready(t) ? 1 : 0;
    return n;
}

int32_t FirstArmedTrack(const ProjektInfo* pi, SampleInfo** track) {
    // The index counts every track of the list, not just the armed ones, so it is a track
    // position.
    int32_t i = 0;
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t), ++i)
        if (Ready(t)) {
            if (track) *track = t;
            return i;
        }
    if (track) *track = nullptr;
    return -1;
}

int GetRecordTrackState(const ProjektInfo* pi, int32_t* audioCount, int32_t* midiCount) {
    int32_t audio = 0, midi = 0;
    int state = 0;
    // A project that is not virtual counts as one audio source without a look at its tracks.
    if (pi && !Virtual(pi)) {
        audio = 1;
        state = 1;
    } else if (pi) {
        for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) {
            // The MIDI flag is tested first and needs no ready flag, so a track carrying both
            // counts as MIDI only.
            if (t->si_TrackFlags & kTrackMidiRecord) ++midi;
            else if (Ready(t)) ++audio;
        }
        // Audio wins over MIDI: no audio and two MIDI tracks give 2, one audio and two MIDI tracks
        // give 1.
        state = audio == 0 && midi == 0 ? 0 : (audio == 0 ? 2 : 1);
    }
    if (audioCount) *audioCount = audio;
    if (midiCount) *midiCount = midi;
    return state;
}

int GetRecordChannelLayout(const ProjektInfo* pi, const SampleInfo* track) {
    if (Virtual(pi)) {
        if (track) return track->si_InputMode == 4 ? 2 : 0;
        // Without a given track, the first ready track in mode 4 or 8 decides; ready tracks in
        // other modes are passed over.
        for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) {
            if (!Ready(t)) continue;
            if (t->si_InputMode == 8) return 0;
            if (t->si_InputMode == 4) return 2;
        }
        return 0;
    }
    if (pi) {
        SampleInfo* first = FirstTrack(pi);
        return first && (first->si_Flags & SF_STEREO) ? 2 : 0;
    }
    return 0;
}

AudioInUnit* GetInputUnit(const ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (!Virtual(pi)) return &GetAudioInUnits()[0];
    // Tracks need not be ready here. The result is null when no track's unit carries the primary
    // mark.
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) {
        AudioInUnit* u = GetTrackInputUnit(t);
        if (u->ru_Primary) return u;
    }
    return nullptr;
}

int ResolveInputChannelConflicts(ProjektInfo* pi) {
    // One mask per input: bit 1 is the left channel, bit 2 the right. Earlier tracks win. Tracks
    // in modes 1 and 2 on one input claim 1 and 2 and both stay; a later mode 4 track wants 3,
    // overlaps and loses its ready flag.
    uint32_t claimed[kMaxUnits] = {};
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) {
        if (!Ready(t)) continue;
        const int32_t device = GetTrackInputDevice(t);
        uint32_t want = 0;
        switch (t->si_InputMode) {
            case 1: want = 1; break;
            case 2: want = 2; break;
            case 4:
            case 8: want = 3; break;
            default: want = 1; break;
        }
        if (claimed[device] & want) {
            t->si_TrackFlags &= ~kTrackRecordReady;  // the record button goes off with it
            // A track that loses claims nothing: after modes 1 and 4 on one input, a following
            // mode 2 track still gets the right channel.
            continue;
        }
        claimed[device] |= want;
    }
    return 1;
}

int OpenRecordInputUnits(ProjektInfo* pi, void* window, int32_t sampleRate, int32_t bufferFrames, int32_t bufferCount,
                         int showErrors) {
    // This has to come first, because it can clear ready flags and so change which tracks the walk
    // below visits.
    ResolveInputChannelConflicts(pi);
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        // Every unit loses the mark before one is set, so a unit used by an earlier run cannot
        // stay primary beside the new one.
        units[i].ru_Primary = 0;
        if (!units[i].ru_DeviceHandle) units[i].ru_Flags &= ~0x3e00u;
    }
    bool first = true;
    int ok = 1;
    ForCountedTracks(pi, [&](SampleInfo* t) {
        AudioInUnit* u = GetTrackInputUnit(t);
        // The first ready track of an input decides the settings for the whole unit, including
        // whether the target is memory (1) or not (2).
        const uint32_t target = (t->si_TrackFlags & kTrackRamRecord) ? 1u : 2u;
        int32_t channelMode = 2;
        uint32_t flags = 0x20u | 0x240u | target;
        if (t->si_InputMode == 4) {
            channelMode = 1;
            flags = 0x20u | 0x80u | target;
        } else if (t->si_InputMode == 8) {
            channelMode = 1;
        }
        u->ru_Primary = first ? 1 : 0;
        first = false;
        u->ru_VirtualProject = pi;
        if (!OpenAIU(u, sampleRate, 16, flags, channelMode, GetTrackInputDevice(t), window, bufferFrames, bufferCount,
                     showErrors)) {
            // The walk ends at the first failure. Units opened before it stay open; they are not
            // closed here.
            ok = 0;
            return false;
        }
        return true;
    });
    return ok;
}

int PreloadRecordInputUnits(ProjektInfo* pi, int32_t mode) {
    int ok = 1;
    ForCountedTracks(pi, [&](SampleInfo* t) {
        AudioInUnit* u = GetTrackInputUnit(t);
        // In other modes the unit keeps the project it was given when it was opened.
        if (mode == 1) u->ru_VirtualProject = pi;
        if (!PreLoadAIU(u, mode)) {
            ok = 0;
            return false;
        }
        return true;
    });
    return ok;
}

int StartRecordInputUnits(ProjektInfo* pi, int startFlag, uint32_t startFlags) {
    int ok = 1;
    ForCountedTracks(pi, [&](SampleInfo* t) {
        // Unlike opening and preloading, a failed start does not end the walk: the remaining units
        // are still started, AsioStartRecord still runs, and the 0 reports the failure.
        if (!StartAIU(GetTrackInputUnit(t), startFlag)) ok = 0;
        return true;
    });
    AsioStartRecord(pi, startFlags);
    return ok;
}

void StopRecordInputUnits(ProjektInfo* pi) {
    // Two passes: every counted unit with an open device gets DLLwaveInStop before the first
    // StopAIU, so the time one StopAIU takes does not delay the device stop of the next unit.
    ForCountedTracks(pi, [&](SampleInfo* t) {
        AudioInUnit* u = GetTrackInputUnit(t);
        if (u->ru_DeviceHandle) {
            u->ru_VirtualProject = pi;
            DLLwaveInStop(u);
        }
        return true;
    });
    ForCountedTracks(pi, [&](SampleInfo* t) {
        StopAIU(GetTrackInputUnit(t));
        return true;
    });
    AudioInUnit* units = GetAudioInUnits();
    // The walks above go by the current ready flags and would miss a unit whose track was disarmed
    // meanwhile. This sweep catches every open unit that is still in another state than 0 or
    // stopped.
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioInUnit& u = units[i];
        if (!u.ru_DeviceHandle || u.ru_State == 0 || u.ru_State == AOU_STOPPED) continue;
        if (pi) u.ru_VirtualProject = pi;
        StopAIU(&u);
    }
}

void KeepInputUnitsForMonitoring(ProjektInfo* pi) {
    if (CountArmedTracks(pi) == 0) return;
    Recording = 0;
    // IsInputMonitoringActive wants both flags, so they are set together.
    MonitorRunning = 1;
    MonitorOpening = 1;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        units[i].ru_LevelMax = 0;
        // The largest 32-bit value is the start for a minimum: any first level is at or below it.
        units[i].ru_LevelMin = 0x7FFFFFFF;
        units[i].ru_Level[0] = units[i].ru_Level[1] = 0;
    }
}

void CloseAllInputUnits() {
    if (AudioInUnitsUntouched()) return;  // none is open
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceHandle || units[i].ru_BuffersOwned) CloseAIU(&units[i]);
}

void ResetInputUnitChannels(const AudioInUnit* except) {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        // With null nothing matches, and every unit is cleared.
        if (&units[i] == except) continue;
        units[i].ru_Record[0] = units[i].ru_Record[1] = 0;
        units[i].ru_Flags &= ~0x4u;
    }
}

int32_t GetRecordBufferCount() {
    const EngineSettings& s = GetEngineSettings();
    const int32_t n = (s.Flags & 0x8u) ? s.BufferNumber : s.RecordBufferNumber;
    // The cap holds for both settings: a configured 16 gives 10.
    return std::min(n, 10);
}

int IsInputMonitoringActive() { return MonitorOpening && MonitorRunning ? 1 : 0; }

int32_t GetRecordBufferSize(const ProjektInfo* pi) {
    const EngineSettings& s = GetEngineSettings();
    if (s.Flags & 0x8u) return s.StudioBuffer;
    if (s.Flags & 0x204u) {
        const int32_t tracks = pi ? pi->pi_Mode : 0;
        // With a limit of 8, a project of 8 tracks still gets the studio buffer and one of 9 the
        // transfer buffer. Without a project it is the studio buffer.
        return !pi || tracks <= s.VIPTracksForBufferUse ? s.StudioBuffer : s.RecordTransferBuffer;
    }
    return s.RecordTransferBuffer;
}

// The result is a bit mask, not 0 or 1: a setting of 8 gives 8, while 4 gives 0. Test it for
// non-zero.
uint32_t UseRateConverter() { return static_cast<uint32_t>(GetEngineSettings().Resampling_HighQualityFlags) & 9u; }

int32_t FirstArmedAudioTrackIndex(const ProjektInfo* pi) {
    int32_t i = 0;
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t), ++i)
        if (Ready(t) && !(t->si_TrackFlags & kTrackMidiRecord)) return i;
    // No match also gives 0, the same as a match on the first track; FirstArmedTrack is the one
    // that reports -1.
    return 0;
}

ProjektInfo* GetUnitWaveProject(const AudioInUnit* u) {
    if (!u) return nullptr;
    if (u->ru_Record[0]) return u->ru_Wave[0];
    if (u->ru_Record[1]) return u->ru_Wave[1];
    return nullptr;
}

int64_t GetRecordFreeFrames(const ProjektInfo* pi) {
    int32_t disk = 0, ram = 0, unit = 0;
    GetRecordDataRates(pi, &disk, &ram, &unit);
    // Keeps the division below from dividing by zero when no data rate is known.
    if (disk <= 0) disk = 2;
    RecordTakeHooks& h = GetRecordTakeHooks();
    const std::string folder = h.recordFolder ? h.recordFolder() : std::string(GetAudioFolder());
    const int64_t free = plat::os::DiskFreeBytes(plat::os::ToLocalPath(folder));
    // With 1000000000 bytes free and 4 bytes a frame this gives 250000000 - 1048576 = 248951424
    // frames.
    return std::max<int64_t>(0, free / disk - 1048576);
}

void ValidateRecordTargetProjects() {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioInUnit& u = units[i];
        // The loop variable is a reference to the pointer, so the null lands in the unit itself.
        for (ProjektInfo*& w : u.ru_Wave)
            if (w && !IsKnownProjekt(w, 1)) w = nullptr;
        if (u.ru_VirtualProject && !IsKnownProjekt(u.ru_VirtualProject, 2)) u.ru_VirtualProject = nullptr;
    }
}

namespace {
// Input levels per track of the project being recorded, two channels each; kept
// between the units' calls so the first unit's update shows every unit's tracks.
std::vector<int32_t> TrackInputLevels;
}  // namespace

int SetArmedTrackInputLevels(AudioInUnit* u, int32_t left, int32_t right) {
    if (!u) return 0;
    ProjektInfo* pi = u->ru_Projekt;
    if (!pi || !IsVirtualProjekt(pi)) return 0;
    int32_t tracks = 0;
    for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t)) ++tracks;
    // Resizing keeps what the other units stored in earlier calls; added tracks start at 0.
    TrackInputLevels.resize(2 * static_cast<size_t>(tracks), 0);
    const auto set = [&](int32_t index, int32_t l, int32_t r) {
        // The unit's stored track number may lie outside the present track list; such a level is
        // dropped.
        if (index < 0 || index >= tracks) return;
        TrackInputLevels[2 * static_cast<size_t>(index)] = l;
        TrackInputLevels[2 * static_cast<size_t>(index) + 1] = r;
    };
    const auto modeOf = [&](int32_t index) {
        int32_t i = 0;
        for (SampleInfo* t = FirstTrack(pi); t; t = NextOf(t), ++i)
            if (i == index) return t->si_InputMode;
        return 0;
    };
    if (u->ru_Record[0]) {
        switch (modeOf(u->ru_Track[0])) {
            case 4: set(u->ru_Track[0], left, right); break;
            // Mode 8 shows the louder side on both channels: 1000 and 3000 give 3000 and 3000.
            case 8: set(u->ru_Track[0], std::max(left, right), std::max(left, right)); break;
            case 1: set(u->ru_Track[0], left, 0); break;
            default: break;
        }
    }
    if (u->ru_Record[1] && modeOf(u->ru_Track[1]) == 2) set(u->ru_Track[1], 0, right);
    // Only the primary unit updates the meters, once for all tracks; the other units just leave
    // their levels in the array.
    if (u->ru_Primary)
        UpdateRecordingMeters(pi, reinterpret_cast<const int32_t(*)[2]>(TrackInputLevels.data()), tracks,
                              plat::os::GetTickCount());
    return 1;
}

// This is the same test as in RefreshInputLevels, so it is true exactly when that function has a
// unit to handle.
bool InputLevelsLive() {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceHandle && units[i].ru_State == 768) return true;
    return false;
}

void RefreshInputLevels() {
    AudioInUnit* units = GetAudioInUnits();
    // Units go by index, so the levels of a unit behind the primary one reach the meters one
    // update later.
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceHandle && units[i].ru_State == 768)
            SetArmedTrackInputLevels(&units[i], units[i].ru_Level[0], units[i].ru_Level[1]);
}
