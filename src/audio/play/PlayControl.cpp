// Play control: preload, start, stop, the space bar, previews and streams.
#include "audio/play/PlayControl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/devices/IO_Interface.h"
#include "audio/render/LevelMeters.h"
#include "audio/midi/MidiInput.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayFollow.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/RenderGlobals.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "audio/render/RenderMeters.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

// Decides what the next space bar press does. PreLoadAOU raises 0 to 1 with its first buffer, and
// at 1 MySpace stops the play; at 2 MySpace only puts it back to 0 and starts nothing.
int32_t SpaceBarState = 0;
int32_t BackgroundSpaceBar = 0;
// 0 after StopPlay, 1 once PreLoadAOU has handed buffers over, 2 when StartPlay has started the
// units.
int32_t PreloadState = 0;
// The maximum over the successful PreLoadPlay calls; a failed one returns before it is counted.
uint32_t LongestPreparationMs = 0;
int32_t NoControlSpacePlaySelected = 0;
// MySpace starts no play within 200 ms of this tick.
uint32_t LastSyncCommandTick = 0;
uint32_t EngineTraceFlags = 0;

namespace {

// Set by PreLoadPlay and kept after a stop, so the next preload can still stop the units of the
// previous project. Only ForgetPlayProject takes it back to null.
ProjektInfo* g_playProject = nullptr;
// Each start resets it before its units are opened, so the end of a very short play is not wiped
// out by a late reset.
plat::os::Event g_playEnd{true, false};
// Remembered so that asking for the same file again while it plays ends it (see PlayAudioFile).
std::string g_lastAudioFile;

// Hooks can be empty, so callers test one before the call; where it is missing, that step is
// skipped.
PlayServiceHooks& H() { return GetPlayServiceHooks(); }

bool AsioActive() { return H().isAsioOutputActive && H().isAsioOutputActive(); }

void Trace(const char* text) {
    if (EngineTraceFlags & 0x100u) WriteCrashLog(text, false);
}

void StopCache(ProjektInfo* pi) {
    if (pi && H().stopPlayCache) H().stopPlayCache(pi, 0);
}

bool Recording() {
    AudioEngineHooks& eh = GetAudioEngineHooks();
    return eh.recordingActive && eh.recordingActive();
}

// Whether a track is muted for this run (mute flag, or others soloed).
bool TrackMuted(ProjektInfo* pi, SampleInfo* t) {
    bool solo = false;
    for (SampleInfo* o = HeadOf<SampleInfo>(&pi->pi_TrackList); o; o = NextOf(o))
        if (o->si_MixChannel.mc_Flags & 0x4u) solo = true;
    // The track's own mute bit is tested before solo, so a track with both bits (0x6) stays
    // silent. With one track soloed (0x4), a track with neither bit is muted too.
    if (t->si_MixChannel.mc_Flags & 0x2u) return true;
    return solo && !(t->si_MixChannel.mc_Flags & 0x4u);
}

}  // namespace

ProjektInfo* GetPlayProject() { return g_playProject; }

void NotePlayEnd() { g_playEnd.Set(); }

// Signals the end only when nothing plays or counts in and no unit has a buffer in flight. Nothing
// is remembered when a buffer is still out, so the call has to be repeated after the last one has
// come back.
void NotePlayEndIfSilent() {
    if (PlaybackActive || CountingIn) return;
    const AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_BuffersInFlight > 0) return;
    g_playEnd.Set();
}

bool WaitForPlayEnd(uint32_t ms) { return g_playEnd.Wait(ms); }

// Hands the queued position and meter entries back to their pool while holding the list lock. When
// the lock is not obtained it returns early and the queues and the stop position stay as they
// were.
void ClearPlayEvents() {
    if (GI) {
        ListAccess la(1);
        if (la.Failed()) return;
        while (EngineNode* n = RemHead(&GI->gi_PositionQueue, &GI->gi_PositionQueueCount))
            FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(n));
        while (EngineNode* n = RemHead(&GI->gi_MeterList, &GI->gi_MeterCount))
            FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(n));
    }
    GetPlayClock().pc_StopPosition = -1;
}

// Clears bits 0x4 and 0x8 on the objects of all virtual projects, not just of the one about to
// play, so no mark of an earlier play of another project is left.
void ClearObjectPlayFlags() {
    if (!GI) return;
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); pi; pi = NextOf(pi))
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                o->ple_Flags &= ~0xCu;
}

// The mask covers bits 6 to 21 and bit 25 of the state; the other bits are kept.
void ClearProjectPlayFlags(ProjektInfo* pi) {
    if (pi) pi->pi_State &= ~(0x003FFFC0u | 0x02000000u);
}

void ShowPreloadDialog() {
    if (H().showPreloadDialog) H().showPreloadDialog();
}

// With a negative slot the unit is set up and all its buffers are sent in one call. With slot 0,
// 1, 2 and so on, one buffer is sent per call, which lets PreLoadAllAOUs alternate between units;
// the setup then runs with slot 0 only. Returns 0 when a buffer could not be sent.
int PreLoadAOU(AudioOutUnit* u, int32_t slot, uint32_t flags) {
    if (!u) return 0;
    ProjektInfo* pi = u->pu_Project;
    if (slot <= 0) {
        if (u->pu_Primary && pi && H().preparePluginsForPlay) H().preparePluginsForPlay(pi);
        StopRequested = 0;
        u->pu_BuffersInFlight = 0;
        u->pu_StartPosition = 0;
        u->pu_RenderPosition = 0;
        if (H().escapePressed) H().escapePressed();  // drop a press made before the start
        BackgroundSpaceBar = 0;
        // Only 0 is raised; a state of 2 set before the preload survives it.
        if (SpaceBarState == 0) SpaceBarState = 1;
        u->pu_NextSlot = GetBufferNumber() - 1;
        if (pi && u->pu_SourceKind == 1) {
            if (flags & (PRELOAD_KEEP_CURSOR | PRELOAD_CURSOR_FORWARD))
                u->pu_StartPosition = u->pu_RenderPosition = pi->pi_RangeInfo.ri_Left;
            int changed = 0;
            UpdatePlaybackRange(u, &changed);
            // Without flags, a forward play begins at the range start and a backward one at the
            // range end. PRELOAD_CURSOR_FORWARD keeps the cursor only for forward play: with the
            // cursor at 2000 and a range of 1000 to 5000, backward play still begins at 5000.
            // PRELOAD_KEEP_CURSOR keeps it in both directions.
            const bool backwards = (pi->pi_PlayModeWord & 0x10) != 0;
            if (backwards && !(flags & PRELOAD_KEEP_CURSOR)) u->pu_RenderPosition = u->pu_RangeEnd;
            if (!backwards && !(flags & (PRELOAD_KEEP_CURSOR | PRELOAD_CURSOR_FORWARD)))
                u->pu_RenderPosition = u->pu_RangeStart;
            u->pu_ReadPosition = u->pu_RenderPosition;
            u->pu_StartPosition = u->pu_RenderPosition;
            // Sync output and MIDI are told the start only now that it is final, and only by the
            // primary unit, so a play on several devices tells them once.
            if (u->pu_Primary) {
                if (H().startSyncOutput) H().startSyncOutput(pi, u->pu_StartPosition, 1);
                if (H().setMidiStartPosition) H().setMidiStartPosition(pi, u->pu_StartPosition);
            }
        }
    }
    // The device is paused before the first buffer goes out, so the buffers queue up silently
    // until StartAOU restarts it.
    if (u->pu_DeviceHandle) DLLwaveOutPause(u);
    // Slot -1 of a unit with 8 buffers gives 0 to 8, slot 3 gives 3 to 4. A slot at or past the
    // buffer count gives an empty loop.
    const int32_t from = slot < 0 ? 0 : slot;
    const int32_t to = slot < 0 ? u->pu_BufferCount : std::min(slot + 1, u->pu_BufferCount);
    for (int32_t i = from; i < to; ++i) {
        if (!u->pu_Headers[i]) continue;
        if (!SendOneBuffer(u->pu_Headers[i], i == 0)) {
            // The unit is closed and the space bar state dropped to 0, so that the next press
            // tries a new start instead of stopping a play that never began.
            ResetAOU(u);
            CloseAOU(u);
            SpaceBarState = 0;
            return 0;
        }
    }
    // The state changes with the last buffer only: of 4 buffers, slots 0 to 2 leave the unit
    // opened and slot 3 makes it preloaded. StartAOU refuses a unit that has not got this far.
    if (slot < 0 || slot + 1 >= u->pu_BufferCount) u->pu_State = AOU_PRELOADED;
    PreloadState = 1;
    return 1;
}

namespace {
// Whether the output device is a pair of a split multichannel card, or the card itself
// with one of its pairs used by the project (positions are the ordered output list).
bool SharesCardOfUsedPair(ProjektInfo* pi, int32_t device) {
    const AudioDeviceInfo* e = GetOutputDeviceInfo(device);
    if (!e || e->adi_ExtraPairs < 1) return false;
    // A pair counts as shared whether or not the project uses a sibling pair; only the card itself
    // is checked against the outputs in use below.
    if (e->adi_Split & ADI_PAIR) return true;
    if (!(e->adi_Split & ADI_MULTICHANNEL)) return false;
    const int n = std::min(GetNumAudioOutDevices(), kMaxUnits);
    for (int p = 0; p < n; ++p) {
        const int32_t other = MapOutputDevice(p);
        // The card's pairs lie in one run of device numbers: with adi_Linked 5 and 3 extra pairs,
        // devices 5, 6 and 7 belong to it.
        if (other >= e->adi_Linked && other < e->adi_Linked + e->adi_ExtraPairs && IsOutputUsed(pi, p, 0)) return true;
    }
    return false;
}
}  // namespace

// Works in passes over the used outputs: mark the shared ones and pick the primary unit, open
// them, then fill their buffers. The first used output becomes primary. On a failure it returns 0
// at once and leaves the units already opened for PreLoadPlay to close.
int PreLoadAllAOUs(ProjektInfo* pi, uint32_t flags) {
    AudioOutUnit* units = GetAudioOutUnits();
    const int n = std::min(GetNumAudioOutDevices(), kMaxUnits);
    bool first = true;
    for (int d = 0; d < n; ++d) {
        AudioOutUnit& u = units[d];
        u.pu_Flags &= ~AOU_SHARED_OPEN;
        if (!IsOutputUsed(pi, d, 0)) continue;
        // A unit that will share a multichannel card is marked before the master choice
        // (the open sets the mark again when it succeeds): a pair of a split card, or the
        // card itself when the project uses one of its pairs.
        if (!IsAsioMode() && SharesCardOfUsedPair(pi, MapOutputDevice(d))) u.pu_Flags |= AOU_SHARED_OPEN;
        u.pu_Primary = first ? 1 : 0;
        u.pu_StampFlag = first ? 1 : 0;
        first = false;
    }
    // Needs the shared marks of all units, so it runs after the whole loop, yet before the first
    // unit is opened.
    if (!IsAsioMode()) ChooseSharedOutputMasters();
    for (int d = 0; d < n; ++d) {
        if (!IsOutputUsed(pi, d, 0)) continue;
        units[d].pu_PlayFlags = flags;
        if (!OpenAOU(&units[d], pi, d, nullptr)) return 0;
    }
    // Buffers are filled slot by slot across the units, so slot 0 of all of them is rendered
    // before slot 1 of any. With units of 4 and 6 buffers there are 6 rounds, and the first unit
    // drops out after slot 3.
    int32_t slots = 0;
    for (int d = 0; d < n; ++d)
        if (units[d].pu_State == AOU_OPENED) slots = std::max(slots, units[d].pu_BufferCount);
    for (int32_t s = 0; s < slots; ++s)
        for (int d = 0; d < n; ++d)
            if (units[d].pu_State == AOU_OPENED && s < units[d].pu_BufferCount && !PreLoadAOU(&units[d], s, flags))
                return 0;
    if (!IsAsioMode()) WriteAllSharedBuffers();
    return 1;
}

// Stops the previous play, opens the output and fills its buffers, leaving it paused for
// StartPlay. Returns pi, or null when the rate is refused or a unit cannot be opened or filled.
// The second argument is ignored.
ProjektInfo* PreLoadPlay(ProjektInfo* pi, double, uint32_t flags) {
    if (!pi) return nullptr;
    const uint32_t start = plat::os::GetTickCount();
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // Comes before anything is stopped, so a refused sample rate leaves a running play untouched.
    if (H().asioSetSampleRate && H().asioSetSampleRate(rate, 1) != rate) return nullptr;
    if (AsioActive() && H().asioCheckLoop) H().asioCheckLoop();
    AudioEngineHooks& eh = GetAudioEngineHooks();
    if (pi->pi_Kind == 2 && eh.inputMonitoring && eh.inputMonitoring() && eh.setInputMonitoring)
        eh.setInputMonitoring(false);
    RealtimePreview = 0;
    EngineContinueFlag = 1;
    StartPlaybackThread();
    // Uses the previous project, so it has to run before g_playProject is replaced below.
    StopAllAOUs(g_playProject);
    ResetAllAudioOutUnits(nullptr);
    CloseAllAudioOutUnits();
    // Mute and solo are worked out once per start and stored in bit 0x20000. The bit is also
    // cleared on audible tracks, or one muted in an earlier run would stay silent.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        t->si_TrackFlags &= ~0x200000u;
        if (TrackMuted(pi, t)) t->si_TrackFlags |= 0x20000u;
        else t->si_TrackFlags &= ~0x20000u;
    }
    ClearPlayEvents();
    // The position stamps and meter entries queued while playing, each list at its
    // cap: the pool holds them all before the render thread asks for one.
    ReservePeakPositionEntries(kMaxPeakPositions + kMaxPositionStamps + 2);
    PrepareStatusText();
    // A project deleted after its playback leaves no pointer behind for a later stop.
    AddProjektReleaser(ForgetPlayProject);
    g_playProject = pi;
    if (GI) GI->gi_PlayingProjectValue = pi ? static_cast<int32_t>(pi->pi_PlayModeWord) : 0;
    g_playEnd.Reset();
    StopRequested = 0;
    AudioOutUnit* units = GetAudioOutUnits();
    // Cleared on every unit, so that only the units chosen below count as primary for this play.
    for (int i = 0; i < kMaxUnits; ++i) {
        units[i].pu_Primary = 0;
        units[i].pu_StampFlag = 0;
    }
    bool ok;
    // The device from the settings is the default; a track output shared by the whole project
    // replaces it, and a negative answer keeps the default.
    int32_t device = GetEngineSettings().PlayDevice;
    if (pi->pi_Kind == 2) {
        // Tracks that all play to one device open unit 0 on it.
        const int32_t common = H().commonTrackOutput ? H().commonTrackOutput(pi) : -1;
        if (common >= 0) device = common;
        // A surround mix plays its speakers on the channel pairs of the common device:
        // each pair a speaker sits on needs its unit, so the project plays to several
        // outputs even where it was set to one (one stereo unit would carry none of them).
        if (SurroundOf(pi).SurroundOn == 1 && pi->pi_OutputMode == 1 && SurroundOf(pi).SpeakerCount > 0)
            pi->pi_OutputMode = 2;
    }
    // One unit is enough for a project of another kind or with output mode 1. A surround mix just
    // raised to mode 2 takes the other branch, with one unit per used output.
    if (pi->pi_Kind != 2 || pi->pi_OutputMode == 1) {
        if (pi->pi_Kind == 2) {
            if (H().startPlayCache) {
                // The cache starts at the position the sync output answers with, which may differ
                // from the cursor, and before the first buffers are rendered, because rendering
                // already takes source audio.
                int32_t position = pi->pi_RangeInfo.ri_Left;
                if (H().startSyncOutput) position = H().startSyncOutput(pi, position, 0);
                H().startPlayCache(pi, position, flags & PRELOAD_CACHE_FLAG);
            }
            // Stays set while the first buffers are rendered; StartPlay clears it, or the failure
            // path below.
            PreparingPlay = 1;
            if (H().prepareRender) H().prepareRender(pi);
        }
        MultiDeviceMode = 0;
        AudioOutUnit* u = &units[0];
        u->pu_Primary = 1;
        u->pu_StampFlag = 1;
        u->pu_PlayFlags = flags;
        u->pu_ResyncFlags = 0;
        ClearUnitDirectionChanged(u);
        AudioDeviceInfo* e = GetOutputDeviceInfo(MapOutputDevice(device));
        // Set or cleared explicitly, as unit 0 may still carry the mark from an earlier play on
        // another device.
        if (e && (e->adi_Split & ADI_MULTICHANNEL) && !IsAsioMode()) u->pu_Flags |= AOU_SHARED_MASTER;
        else u->pu_Flags &= ~AOU_SHARED_MASTER;
        ok = OpenAOU(u, pi, device, nullptr) != 0;
        if (ok) {
            if (pi->pi_Kind == 1 && (flags & PRELOAD_UNIT_FLAG_100)) u->pu_Flags |= AOU_PRELOAD_1000;
            ok = PreLoadAOU(u, -1, flags) != 0;
            if (ok && !IsAsioMode()) WriteAllSharedBuffers();
        }
    } else {
        if (H().startPlayCache) {
            int32_t position = pi->pi_RangeInfo.ri_Left;
            if (H().startSyncOutput) position = H().startSyncOutput(pi, position, 0);
            H().startPlayCache(pi, position, flags & PRELOAD_CACHE_FLAG);
        }
        PreparingPlay = 1;
        if (H().prepareRender) H().prepareRender(pi);
        MultiDeviceMode = 1;
        ok = PreLoadAllAOUs(pi, flags) != 0;
    }
    // Undoes what was begun: the cache stops, the preparing mark is dropped and all units are
    // closed, including those that did open.
    if (!ok) {
        StopCache(pi);
        PreparingPlay = 0;
        CloseAllAudioOutUnits();
        return nullptr;
    }
    LongestPreparationMs = std::max(LongestPreparationMs, plat::os::GetTickCount() - start);
    return pi;
}

// Returns 1 even when the unit is not preloaded and only a status text is shown, so a caller that
// needs to know must check the state first, as StartPlay does.
int StartAOU(AudioOutUnit* u) {
    if (!u) return 1;
    if (u->pu_State != AOU_PRELOADED) {
        ShowPlayStatus(1, "StartAOU: Unit is not PreLoaded");
        return 1;
    }
    PlaybackActive = 1;
    // The play clock is shared by all units, so only the primary one sets it back; a second unit
    // doing so would restart the time of a play already running.
    if (u->pu_Primary) {
        PlayClock& c = GetPlayClock();
        c.pc_StartTime = plat::os::GetTickCount();
        c.pc_DevicePosition = c.pc_PrevDevicePosition = 0;
        if (GI) GI->gi_DeviceFrameCounter = 0;
        c.pc_Rate = u->pu_Project && u->pu_Project->pi_SampleRate > 0 ? u->pu_Project->pi_SampleRate : u->pu_Rate;
    }
    u->pu_State = AOU_STARTED;
    // Restarted last, so that the clock and the unit state are in place before the device starts
    // to return buffers.
    if (u->pu_DeviceHandle) DLLwaveOutRestart(u);
    return 1;
}

// Skips units that are not preloaded or belong to another project. The ASIO side is started once,
// after the loop.
void StartAllAOUs(ProjektInfo* pi, uint32_t flags) {
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_State == AOU_PRELOADED && units[i].pu_Project == pi) StartAOU(&units[i]);
    if (H().asioStartUnits) H().asioStartUnits(pi, flags);
}

// Needs a successful PreLoadPlay of the same project. In single-device mode it returns 0 when unit
// 0 is not preloaded for pi; the caller then has to clean up, as PlayProjektOnce does.
int StartPlay(ProjektInfo* pi, uint32_t flags) {
    if (!pi) return 0;
    SmoothedDspLoad = -1;
    AudioEngineHooks& eh = GetAudioEngineHooks();
    if (pi->pi_Kind == 2 && eh.inputMonitoring && eh.inputMonitoring() && eh.setInputMonitoring)
        eh.setInputMonitoring(false);
    ClearObjectPlayFlags();
    if (H().notifyPlaybackState) H().notifyPlaybackState(pi, 6);
    ResetPlayFollower();
    if (!Recording() && (pi->pi_LinkFlags & 1u) && H().playLinkedVideo) {
        const int32_t cursor = pi->pi_RangeInfo.ri_Left;
        const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
        // With the cursor at 88200, ratio 1, offset 44100 and 44100 Hz, the video starts at 132300
        // * 1000 / 44100 = 3000 ms. A cursor past the project's end gives 0. A negative time, from
        // a negative offset, starts no video.
        const int32_t ms = cursor > pi->pi_Length
                               ? 0
                               : static_cast<int32_t>((cursor * pi->pi_LinkRatio + pi->pi_LinkOffset) * 1000.0 / rate);
        if (ms >= 0) H().playLinkedVideo(pi, ms);
    }
    if ((pi->pi_Flags & 0x200000u) && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right && eh.drawRangeOverlay)
        eh.drawRangeOverlay(pi, 0);
    if (MultiDeviceMode) {
        StartAllAOUs(pi, flags);
    } else {
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        if (u->pu_Project != pi || u->pu_State != AOU_PRELOADED) return 0;
        StartAOU(u);
        if (H().asioStartUnits) H().asioStartUnits(pi, flags);
    }
    PreparingPlay = 0;
    PreloadState = 2;
    if (H().asioBuildMonitorMatrix) H().asioBuildMonitorMatrix(pi, 2);
    // While scrubbing by keyboard the cursor is shown at the start position at once, without
    // waiting for playback to report one.
    if (eh.keyboardScrubActive && eh.keyboardScrubActive()) {
        AudioOutUnit* u = GetOutputUnit(pi);
        if (u) {
            u->pu_PlayPosition = pi->pi_RangeInfo.ri_Left;
            UpdatePlayCursor(u);
        }
    }
    return 1;
}

namespace {
// The time of the last stop of running playback (none before the first).
bool g_HaveStopped = false;
// Valid only while g_HaveStopped is true, as 0 is itself a possible tick.
uint32_t g_LastStopTick = 0;
}  // namespace

void ForgetLastPlayStop() { g_HaveStopped = false; }

// The unsigned difference stays right when the tick counter wraps: a stop at 0xFFFFFF00 asked
// about at 0x00000100 is 512 ms ago.
bool PlayStoppedWithin(uint32_t ms) { return g_HaveStopped && plat::os::GetTickCount() - g_LastStopTick < ms; }

// Can be called when nothing plays: the part for a running play is skipped, but the output is
// still stopped and the states reset. Always returns 1.
int StopPlay(int32_t flags) {
    if (flags & STOP_CLEAR_SPACE_START) SpaceBarState = 0;
    ProjektInfo* pi = g_playProject;
    if (H().endKeyboardScrub) H().endKeyboardScrub();
    int32_t p = -1;
    if (PlaybackActive || CountingIn) {
        g_HaveStopped = true, g_LastStopTick = plat::os::GetTickCount();
        // Read before the units are touched, as the code below sets their play position to -1. It
        // stays -1 when nothing was playing, which also prevents a cursor move.
        p = GetPlayPosition(pi);
        StopRequested = 1;
        if (GetAudioEngineHooks().reportAudibleBuffer) GetAudioEngineHooks().reportAudibleBuffer(-2, 0);
        if (pi && pi->pi_Kind == 2 && (GetEngineSettings().Flags & 0x20Cu) && Recording() && H().stopRecord)
            H().stopRecord();
        if (SyncSpeedActive) {
            SyncSpeedActive = 0;
            SetPlaybackSpeed(1.0);
        }
        if (!MultiDeviceMode) {
            AudioOutUnit* u = &GetAudioOutUnits()[0];
            u->pu_PlayPosition = -1;
            UpdatePlayCursor(u);
        } else {
            // The primary unit's play cursor leaves the views as in single-device mode.
            AudioOutUnit* units = GetAudioOutUnits();
            for (int i = 0; i < kMaxUnits; ++i)
                if (units[i].pu_Primary && units[i].pu_Project == pi) {
                    units[i].pu_PlayPosition = -1;
                    UpdatePlayCursor(&units[i]);
                }
            StopAllAOUs(pi);
        }
        AudioEngineHooks& eh = GetAudioEngineHooks();
        if (pi && (pi->pi_Flags & 0x200000u) && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right &&
            eh.drawRangeOverlay)
            eh.drawRangeOverlay(pi, 0);
    }
    StopAudioOutput(pi, static_cast<uint32_t>(flags));
    // Nothing plays any more: preview sources take over 0.
    if (GI) GI->gi_PlayingProjectValue = 0;
    if (pi && H().stopLinkedVideo) H().stopLinkedVideo(pi);
    // The cursor moves to the stop position only after a running play and with no range marked.
    // Stopped at 48000, both range edges become 48000; a range of 1000 to 5000 stays.
    // STOP_KEEP_CURSOR overrides both move flags.
    const bool moveOption = (GetEngineSettings().Flags5 & 0x1u) != 0;
    const bool move = (flags & STOP_MOVE_CURSOR) || ((flags & STOP_MOVE_CURSOR_OPTION) && moveOption);
    if (pi && move && p >= 0 && !(flags & STOP_KEEP_CURSOR) && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) {
        if (H().moveCursor) H().moveCursor(pi, p);
        else pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = p;
    }
    // After the possible move, so the displays show the new cursor.
    if (pi && H().showPositionInTimeDisplays) H().showPositionInTimeDisplays(pi, pi->pi_RangeInfo.ri_Left);
    if (flags & STOP_CLEAR_SPACE_END) SpaceBarState = 0;
    RealtimePreview = 0;
    PreloadState = 0;
    return 1;
}

// Returns 1 only when it ended a recording, which MySpace takes as the key press being used up.
int StopRecordingWithoutPlayback() {
    if (PlaybackActive || CountingIn || !Recording() || !H().stopRecord) return 0;
    H().stopRecord();
    return 1;
}

// Leaves the play alone when the started unit belongs to another project.
void StopPlayIfPlaying(ProjektInfo* pi) {
    AudioOutUnit* u = GetOutputUnit(pi);
    if (u && u->pu_Project == pi && u->pu_State == AOU_STARTED && PlaybackActive) StopPlay(10);
}

// A shorter way out than StopPlay: it moves no cursor, stops no recording and does not count for
// PlayStoppedWithin. Bits 1 and 2 both clear the space bar state, after and before the teardown;
// bit 4 sends the notification.
void AbortPlay(int32_t flags) {
    if (flags & 2) SpaceBarState = 0;
    RealtimePreview = 0;
    if (PlaybackActive) {
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        u->pu_PlayPosition = -1;
        StopAOU(u);
        PlaybackActive = 0;
        if (GI) GI->gi_PlayingProjectValue = 0;
        PreparingPlay = 0;
        // The playback thread gets time to finish its current work before the units it uses are
        // closed.
        WaitPlaybackIdle(1000);
        CloseAllAudioOutUnits();
    }
    if ((flags & 4) && H().notifyPlaybackState) H().notifyPlaybackState(g_playProject, 7);
    if (flags & 1) SpaceBarState = 0;
}

// -1 means recording does not apply and MySpace goes on with a normal play; any value from 0 up is
// returned as the result of the key press.
int StartRecordWithPlay(ProjektInfo* pi) {
    const bool syncTypes =
        (GetMidiLayerServices().SyncFlags & 0x3u) && !(GetEngineSettings().Flags5 & 0x4000u);
    if (!pi || pi->pi_Kind != 2 || !(GetEngineSettings().Flags & 0xCu) || syncTypes || !H().startRecord) return -1;
    return H().startRecord(pi, pi->pi_SampleRate);
}

// The tests run in a fixed order and the first that applies ends the call: the record hook, a
// recording without playback, a stop, the sync pause, the range of the selected object, a
// recording start, and last a plain play.
int MySpace(ProjektInfo* pi, int waitForOk) {
    if (EngineTraceFlags & 0x100u) {
        char text[128];
        std::snprintf(text, sizeof text, "MySpace:  ftil %d  Playing %d  PI %08x", static_cast<int>(SpaceBarState),
                      static_cast<int>(PlaybackActive), static_cast<unsigned>(reinterpret_cast<uintptr_t>(pi)));
        WriteCrashLog(text, false);
    }
    if (H().recordSpaceBarHook)
        if (const int r = H().recordSpaceBarHook(pi)) return r;
    // A record run without playback: the space bar ends it instead of starting a play.
    if (StopRecordingWithoutPlayback()) return 1;
    if (SpaceBarState == 1) return StopPlay(17);
    if (SpaceBarState == 2) {
        SpaceBarState = 0;
        return 0;
    }
    // Reached with state 0: a play started without the space bar is stopped here, and without a
    // project there is nothing to start.
    if (PlaybackActive || !pi) return StopPlay(16);
    ClearProjectPlayFlags(pi);
    if (plat::os::GetTickCount() - LastSyncCommandTick < 200) {
        Trace("MySpace:  sync exit");
        return 0;
    }
    const bool control = H().modifierDown && H().modifierDown(2);
    if (control && pi->pi_Kind == 2 && !NoControlSpacePlaySelected && H().setRangeToSelectedObject)
        return H().setRangeToSelectedObject(pi);
    if (const int r = StartRecordWithPlay(pi); r >= 0) return r;
    pi->pi_Flags &= ~0x400000u;
    // The space bar plays from the cursor (or the marked range) on, not from the
    // project's start: the cursor where the user put it is where the play begins.
    if (!PreLoadPlay(pi, 1.0, PRELOAD_INTERACTIVE | PRELOAD_CURSOR_FORWARD)) {
        Trace("MySpace:  PreLoadPlay failed");
        return 0;
    }
    if (waitForOk) ShowPreloadDialog();
    return StartPlay(pi, 0);
}

// With hold the unit stays preloaded and paused, ready for a later StartAOU. Returns 0 when the
// unit cannot be opened or filled.
int StartRealTimePlayback(ProjektInfo* pi, void* window, int32_t sourceKind, int32_t channels, int hold) {
    StartPlaybackThread();
    CloseAllAudioOutUnits();
    ClearPlayEvents();
    g_playEnd.Reset();
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    const EngineSettings& s = GetEngineSettings();
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    if (!OpenAOURealTime(u, s.PlayDevice, window, channels, GetBufferNumber(), s.RealTimeBufferSize, rate, sourceKind, pi))
        return 0;
    const int r = PreLoadAOU(u, -1, 0);
    if (!r) return 0;
    if (!IsAsioMode()) WriteAllSharedBuffers();
    if (!hold) {
        StartAOU(u);
        if (H().asioStartUnits) H().asioStartUnits(pi, 0);
    }
    RealtimePreview = (sourceKind == 39 || sourceKind == 102) ? 0 : 1;
    return r;
}

// Plays `bytes` bytes of an open file that already stands on its first sample; PlayAudioFile
// leaves it there after reading the header.
int PlayFileStream(ProjektInfo* pi, void* window, int32_t sourceKind, int32_t channels, int32_t bits,
                   void* streamFile, int32_t rate, int64_t bytes) {
    StartPlaybackThread();
    CloseAllAudioOutUnits();
    g_playEnd.Reset();
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    const EngineSettings& s = GetEngineSettings();
    if (!OpenAOUStream(u, s.PlayDevice, window, channels, GetBufferNumber(), s.RealTimeBufferSize, rate, sourceKind, pi,
                       bits, streamFile, bytes))
        return 0;
    if (!PreLoadAOU(u, -1, 0)) return 0;
    if (!IsAsioMode()) WriteAllSharedBuffers();
    StartAOU(u);
    if (H().asioStartUnits) H().asioStartUnits(pi, 0);
    return 1;
}

// Returns 0 only while a project plays, which a preview must not interrupt. In other cases it
// returns 1, also for a file that cannot be opened or played.
int PlayAudioFile(const std::string& windowsPath) {
    int32_t channels = 1, bits = 8, rate = 22050;
    AudioOutUnit* u0 = &GetAudioOutUnits()[0];
    if (PlaybackActive && u0->pu_SourceKind == 1) return 0;
    // Taken before AbortPlay, which sets PlaybackActive to 0. The same path asked for again during
    // its play then only stops it, and a third call plays it anew.
    const bool wasPlaying = PlaybackActive != 0;
    if (SpaceBarState == 1) AbortPlay(1);
    if (SpaceBarState == 2) SpaceBarState = 0;
    AbortPlay(0);
    if (wasPlaying && windowsPath == g_lastAudioFile) {
        g_lastAudioFile.clear();
        return 1;
    }
    g_lastAudioFile = windowsPath;
    // On the heap because the stream goes on reading it after this function has returned.
    auto* file = new plat::os::File();
    if (!file->Open(plat::os::ToLocalPath(windowsPath), plat::os::OpenMode::Read)) {
        delete file;
        return 1;
    }
    // A RIFF WAVE file: its format chunk and the start of its data chunk.
    uint8_t head[12];
    bool wave = file->Read(head, 12) == 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4);
    int64_t dataBytes = -1;
    int32_t tag = 0;
    // Walks the chunks up to the data chunk. A format chunk has to come first: without one the tag
    // stays 0 and the file is refused below.
    while (wave) {
        uint8_t ck[8];
        if (file->Read(ck, 8) != 8) break;
        const uint32_t size = ck[4] | (ck[5] << 8) | (ck[6] << 16) | (static_cast<uint32_t>(ck[7]) << 24);
        if (!std::memcmp(ck, "fmt ", 4)) {
            uint8_t f[16];
            if (size < 16 || file->Read(f, 16) != 16) break;
            tag = f[0] | (f[1] << 8);
            channels = f[2] | (f[3] << 8);
            rate = static_cast<int32_t>(f[4] | (f[5] << 8) | (f[6] << 16) | (static_cast<uint32_t>(f[7]) << 24));
            bits = f[14] | (f[15] << 8);
            // Skips the rest of the chunk and its pad byte, as chunks begin at even offsets: size
            // 18 skips 2 bytes, size 17 skips 1 + 1.
            file->Seek(static_cast<int64_t>(size - 16 + (size & 1)), plat::os::SeekOrigin::Current);
        } else if (!std::memcmp(ck, "data", 4)) {
            // Limited to what the file really holds: a header size of 0xFFFFFFFF with 1000 bytes
            // left gives 1000.
            dataBytes = std::min<int64_t>(size, file->Size() - file->Tell());
            break;
        } else {
            file->Seek(static_cast<int64_t>(size + (size & 1)), plat::os::SeekOrigin::Current);
        }
    }
    // Accepts PCM (1), float (3) and the extensible tag (0xFFFE), mono or stereo. With no data
    // chunk dataBytes is still -1 and fails here.
    const bool playable = wave && dataBytes > 0 && (tag == 1 || tag == 3 || tag == 0xFFFE) && channels >= 1 &&
                          channels <= 2 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!playable) {
        delete file;
        return 1;
    }
    // Rates within 10 Hz of a common one are rounded to it, so 44099 becomes 44100; others, such
    // as 32000, pass unchanged.
    if (rate >= 44090 && rate <= 44110) rate = 44100;
    else if (rate >= 47990 && rate <= 48010) rate = 48000;
    else if (rate >= 22040 && rate <= 22060) rate = 22050;
    else if (rate >= 23990 && rate <= 24010) rate = 24000;
    if (!PlayFileStream(nullptr, nullptr, 100, channels, bits, file, rate, dataBytes)) return 1;
    char text[400];
    std::snprintf(text, sizeof text, "Playing file: %s", windowsPath.c_str());
    ShowPlayStatus(0, text);
    return 1;
}

// Blocks until the play is over. Returns 1 only when the end was signalled and all units had
// reached their end, so a timeout or a stalled output gives 0.
int PlayProjektOnce(ProjektInfo* pi) {
    if (!pi) return 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Left;  // a bare cursor plays to the end
    if (!PreLoadPlay(pi, 1.0, 0x8)) return 0;
    if (!StartPlay(pi, 0)) {
        StopPlay(1);
        CloseAllAudioOutUnits();
        return 0;
    }
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // The play's length plus 10 seconds: 441000 frames at 44100 Hz give 20000 ms. The product
    // needs 64 bits, as 26460000 frames (10 minutes) times 1000 exceeds 32.
    const uint32_t ms = static_cast<uint32_t>(static_cast<int64_t>(pi->pi_Length) * 1000 / rate) + 10000;
    // The play ends at its end, or when its output has stood still for a few seconds
    // (a source cut while it was read leaves the output nothing more to play): the
    // wait is never longer than the output.
    constexpr uint32_t kSliceMs = 250, kStillMs = 3000;
    bool ended = false;
    uint32_t waited = 0, still = 0;
    int64_t last = std::atomic_ref<int64_t>(GetPlayClock().pc_DevicePosition).load(std::memory_order_relaxed);
    while (!(ended = WaitForPlayEnd(kSliceMs)) && waited < ms) {
        waited += kSliceMs;
        const int64_t now = std::atomic_ref<int64_t>(GetPlayClock().pc_DevicePosition).load(std::memory_order_relaxed);
        // Any movement of the device position starts the count again; 12 slices of 250 ms without
        // movement reach the 3000 ms limit.
        still = now == last ? still + kSliceMs : 0;
        last = now;
        if (still >= kStillMs) break;
    }
    // Asked before StopPlay, which changes the state of the units.
    const bool atEnd = AllAOUsAtEnd(pi) != 0;
    StopPlay(17);
    CloseAllAudioOutUnits();
    return ended && atEnd ? 1 : 0;
}

// Ignores null and projects other than the remembered one, so deleting another project does not
// disturb the current play.
void ForgetPlayProject(ProjektInfo* pi) {
    if (pi && g_playProject == pi) g_playProject = nullptr;
}
