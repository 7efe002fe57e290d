/*
 * Runs the audio input units without recording, so that levels can be metered, and decides when an
 * input counts as monitored. InstallInputMonitoringHooks plugs the code into the main timer, the
 * view, the audio engine and the playback notification. Start and refresh both go through
 * OpenMonitoringUnits, which opens, assigns, preloads and starts the units and closes them again
 * on failure. When playback ends, a posted window message leads to HandleMonitoringRestartMessage.
 * MonitorOpening, MonitorRunning and RunFlags hold the shared state.
 */
#include "app/record/InputMonitoring.h"

#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/wiring/transport/RecordFrame.h"
#include "app/settings/Settings.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordNames.h"
#include "engine/base/Progress.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

constexpr int32_t kMonitorFrames = 4096, kMonitorBuffers = 2;

// Dereferences pi, so callers test for null first.
bool NeverMonitors(const ProjektInfo* pi) { return pi->pi_Kind == 1 || (pi->pi_Flags & 0x4000000u); }

void ResetMeters() {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        units[i].ru_LevelMax = 0;
        // The largest int32_t is the neutral start for a minimum, just as 0 is for the maximum
        // above.
        units[i].ru_LevelMin = 0x7FFFFFFF;
        units[i].ru_Level[0] = units[i].ru_Level[1] = 0;
    }
}

// Opens, assigns, preloads and starts the monitoring units: 1 running.
int OpenMonitoringUnits(ProjektInfo* pi, int32_t rate) {
    if (OpenRecordInputUnits(pi, nullptr, rate, kMonitorFrames, kMonitorBuffers, 0)) {
        AssignMonitoringChannels(pi);
        // The && order matters: units start only after a successful preload. A failure in any step
        // falls through to the cleanup below.
        if (PreloadRecordInputUnits(pi, 1) && StartRecordInputUnits(pi, 0, 0)) {
            MonitorRunning = 1;
            RunFlags &= ~RUN_MONITOR_FAILED;
            return 1;
        }
    }
    StopRecordInputUnits(pi);
    CloseAllInputUnits();
    RunFlags |= RUN_MONITOR_FAILED;
    ResetMeters();
    return 0;
}

bool Playing() { return PlaybackActive != 0; }

// Posted when playback ended: monitoring restarts on the user-interface thread once
// the stop is through.
uint32_t RestartMessage() {
    // Registered on the first call and kept. Windows returns the same id for the same string, so
    // sender and handler agree.
    static const uint32_t id = pw::RegisterWindowMessage("QorRestartInputMonitoring");
    return id;
}
// The notification handler that was installed before OnPlaybackState; it keeps being called first.
void (*g_chainedPlaybackState)(ProjektInfo*, int32_t) = nullptr;

void OnPlaybackState(ProjektInfo* pi, int32_t code) {
    if (g_chainedPlaybackState) g_chainedPlaybackState(pi, code);
    if (code == 7 && (RunFlags & RUN_MONITOR_WANTED) && RecordFrameWindow())
        pw::PostMessage(RecordFrameWindow(), RestartMessage(), 0, 0);
}

}  // namespace

ProjektInfo* MonitoringProject() {
    ProjektInfo* p = GetPlayProject();
    // A play project of another kind gives way to the current project, which must then pass the
    // same kind and IsKnownProjekt tests.
    if ((!p || p->pi_Kind != 2) && GI) p = GI->gi_CurrentProject;
    return p && p->pi_Kind == 2 && IsKnownProjekt(p, 2) ? p : nullptr;
}

void AssignMonitoringChannels(ProjektInfo* pi) {
    AudioInUnit* units = GetAudioInUnits();
    // Old assignments are cleared before the null test, so a null project leaves no unit channel
    // marked for recording.
    for (int i = 0; i < kMaxUnits; ++i) units[i].ru_Record[0] = units[i].ru_Record[1] = 0;
    if (!pi) return;
    int32_t index = 0;
    // index counts tracks that are not record-ready too, so ru_Track holds the position in the
    // whole list. With an unarmed first track and an armed second one in input mode 2, the second
    // track's unit gets ru_Record[1] = 1 and ru_Track[1] = 1.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (!(t->si_TrackFlags & kTrackRecordReady)) continue;
        const int channel = t->si_InputMode == 2 ? 1 : 0;
        AudioInUnit* u = GetTrackInputUnit(t);
        u->ru_Record[channel] = 1;
        u->ru_Track[channel] = index;
    }
}

int StartInputMonitoring(ProjektInfo* pi, int32_t sampleRate) {
    if (!pi) return 0;
    if (NeverMonitors(pi)) return pi->pi_Kind;
    if (RecordWaitingForBuffers || (RunFlags & RUN_RECORD_STARTING)) return RecordWaitingForBuffers;
    // Noted before the remaining checks, so an attempt that finds no armed track still counts as
    // one.
    LastMonitoringAttempt = pw::ClockNow();
    if (GetRecordTrackState(pi, nullptr, nullptr) == 0) return 0;
    // Monitoring that runs already stays as it is, and stays known as open, so that
    // its stop closes the units.
    if (MonitorRunning && AnyInputUnitOpen()) {
        MonitorOpening = 1;
        return 1;
    }
    // Returns 1 without opening units while a recording or playback runs, so callers comparing
    // with 1 do not treat this as a failure.
    if (Recording || Playing()) {
        MonitorOpening = 0;
        return 1;
    }
    MonitorOpening = 1;
    StopRecordInputUnits(pi);
    CloseAllInputUnits();
    const int r = OpenMonitoringUnits(pi, sampleRate > 0 ? sampleRate : pi->pi_SampleRate);
    // OpenMonitoringUnits has already closed the units and set the failed flag; just the opening
    // mark is left to clear.
    if (!r) MonitorOpening = 0;
    return r;
}

int StopInputMonitoring(ProjektInfo* pi) {
    if (!pi || NeverMonitors(pi) || RecordWaitingForBuffers) return 0;
    RunFlags &= ~RUN_MONITOR_FAILED;
    // During a recording MonitorRunning alone does not close the units; MonitorOpening does, which
    // is why StartInputMonitoring sets it even when monitoring already runs.
    if (MonitorOpening || (MonitorRunning && !Recording)) {
        MonitorOpening = MonitorRunning = 0;
        StopRecordInputUnits(pi);
        CloseAllInputUnits();
    }
    MonitorRunning = 0;
    ResetMeters();
    return 1;
}

int RefreshInputMonitoring(ProjektInfo* pi) {
    if (!pi) return 0;
    if (NeverMonitors(pi)) return pi->pi_Kind;
    if (RecordWaitingForBuffers) return RecordWaitingForBuffers;
    if (!(RunFlags & RUN_MONITOR_WANTED)) return 0;
    if (Playing() || Recording) return 1;
    if (GetRecordTrackState(pi, nullptr, nullptr) == 0) return StopInputMonitoring(pi);
    // Unlike StartInputMonitoring, this reopens units that already run, so changed track inputs
    // reach AssignMonitoringChannels.
    MonitorRunning = 0;
    MonitorOpening = 1;
    StopRecordInputUnits(pi);
    CloseAllInputUnits();
    return OpenMonitoringUnits(pi, pi->pi_SampleRate);
}

int IsRecordInputAudible() {
    if (!Playing() || !Recording) return 0;
    const EngineSettings& s = GetEngineSettings();
    // Flag 0x8 takes precedence over 0x4, and both over 0x200. With 0x8 and 0x4 set and PunchState
    // 0x8, the result is 0, because just bit 0x20 is looked at.
    if (s.Flags & 0x8u) return (PunchState & 0x20u) ? 1 : 0;
    if (s.Flags & 0x4u) return (PunchState & 0x8u) ? 1 : 0;
    return (s.Flags & 0x200u) ? 1 : 0;
}

int IsMonitoringPhase() {
    const EngineSettings& s = GetEngineSettings();
    if (s.Flags5 & 0x10000u) return 0;
    if (!Recording) return Playing() ? 0 : 1;
    // Here 0x4 is tested before 0x8, the reverse of IsRecordInputAudible, so with both set
    // PunchState decides.
    if (s.Flags & 0x4u) return (PunchState & 0x40u) ? 1 : 0;
    if (s.Flags & 0x8u) return 0;
    return 1;
}

int IsTrackInputMonitored(const SampleInfo* track) {
    const EngineSettings& s = GetEngineSettings();
    if (!(RunFlags & 0x10000000u) || !(s.Flags4 & 0x80000000u) || (s.Flags & 0x8u)) return 0;
    if (!track) return 1;
    if (MultiDeviceMode) return 0;
    // This track flag counts as monitored without the record-ready and phase tests below.
    if (track->si_TrackFlags & 0x800u) return 1;
    // Instrument tracks armed for MIDI have no instrument here: only record-ready tracks.
    if (!(track->si_TrackFlags & kTrackRecordReady)) return 0;
    if (!IsMonitoringPhase()) return 0;
    // Playback gets this far just during a recording, since IsMonitoringPhase returns 0 for
    // playback alone.
    return !Playing() || (s.Flags & 0x4u) ||
                   ((s.Flags & 0x200u) && (Recording || (RunFlags & RUN_RECORD_STARTING)))
               ? 1
               : 0;
}

int IsLowLatencyMonitored(const SampleInfo* track) { return track && IsAsioMode() && IsTrackInputMonitored(track) ? 1 : 0; }

int IsMonitorMixOff() { return MultiDeviceMode || !(GetEngineSettings().Flags3 & 0x2u) ? 1 : 0; }

int GetRecordWhilePlayOffset() { return GetSettings().RecordWhilePlayOffset; }

void InstallInputMonitoringHooks() {
    MainTimerHooks& t = GetMainTimerHooks();
    t.isMonitoringStartPending = [] { return (RunFlags & RUN_RECORD_STARTING) != 0; };
    t.monitoringStartAllowed = [] {
        ProjektInfo* p = MonitoringProject();
        return p && !Recording && !WaitingForSync && !KeepDialogOpen && !RecordWaitingForBuffers &&
               GetRecordTrackState(p, nullptr, nullptr) != 0;
    };
    t.startInputMonitoring = [] {
        ProjektInfo* p = MonitoringProject();
        // The comparison with 1 is deliberate in effect: StartInputMonitoring can return pi_Kind,
        // for example 2, without having started anything.
        return p && StartInputMonitoring(p, p->pi_SampleRate) == 1;
    };
    GetViewHooks().stopInputMonitoring = [](ProjektInfo* pi) { StopInputMonitoring(pi); };
    AudioEngineHooks& ae = GetAudioEngineHooks();
    ae.inputMonitoring = [] { return IsInputMonitoringActive() != 0; };
    ae.setInputMonitoring = [](bool on) {
        ProjektInfo* p = MonitoringProject();
        if (!p) return;
        if (on) StartInputMonitoring(p, p->pi_SampleRate);
        else StopInputMonitoring(p);
    };
    GetRecordRunHooks().recordWhilePlayOffset = [] { return static_cast<int32_t>(GetRecordWhilePlayOffset()); };
    PlayServiceHooks& ps = GetPlayServiceHooks();
    // Without this test a second installation would store OnPlaybackState as its own predecessor,
    // and the next notification would recurse endlessly.
    if (ps.notifyPlaybackState != OnPlaybackState) {
        g_chainedPlaybackState = ps.notifyPlaybackState;
        ps.notifyPlaybackState = OnPlaybackState;
    }
    RestartMessage();
}

bool HandleMonitoringRestartMessage(uint32_t msg) {
    // False means the message is not ours; true means it is consumed, even when nothing restarts.
    if (msg != RestartMessage()) return false;
    ProjektInfo* p = MonitoringProject();
    if (!p || Playing() || Recording || !(RunFlags & RUN_MONITOR_WANTED)) return true;
    // Punch and live mode wait for the timer's retry; otherwise monitoring restarts at once.
    if (GetEngineSettings().Flags & 0xCu) {
        // Backdating makes the last attempt look old to code that compares times;
        // StartInputMonitoring writes the same variable on an attempt.
        LastMonitoringAttempt = pw::ClockNow() - 5000;
        RunFlags |= RUN_MONITOR_FAILED;
        return true;
    }
    if (StartInputMonitoring(p, p->pi_SampleRate) != 1) RunFlags |= RUN_MONITOR_FAILED;
    return true;
}
