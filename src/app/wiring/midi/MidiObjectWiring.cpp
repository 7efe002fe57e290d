// Start-up wiring of the tempo map and of the MIDI object commands.
#include "app/wiring/midi/MidiWiring.h"

#include "app/options/MidiOptions.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayState.h"
#include "audio/sync/MidiSync.h"
#include "audio/play/PlayControl.h"
#include "edit/destructive/ChannelConvert.h"
#include "edit/objects/ObjectOps.h"
#include "edit/markers/TempoMapUpdate.h"
#include "edit/markers/TempoMarkers.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/projects/VipUndo.h"
#include "storage/project/LoadSave.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiPlayback.h"
#include "midi/RemoteControl.h"
#include "ui/RemoteTransport.h"
#include "ui/time/TimeFormat.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/draw/ScaleGrid.h"
#include "view/editing/MidiGlue.h"
#include "view/editing/ObjectDocCommands.h"
#include "view/heads/HeadHooks.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"

namespace {

// The level each surface channel was last sent (-1: not yet): a meter at rest is
// not sent again every tick.
int32_t g_mowSurfaceLevels[128];
bool g_mowSurfaceLevelsReset = false;

// The project the Play Parameter window speaks of: the playing one, else the current one.
ProjektInfo* MowPlayParameterProject() {
    if (PlaybackActive && GetPlayProject()) return GetPlayProject();
    return GI ? GI->gi_CurrentProject : nullptr;
}

void MowUpdateTempoMap(ProjektInfo* pi) { UpdateTempoMap(pi, 0, nullptr); }

// A read MIDI file's tempo and time-signature changes as the project's tempo markers.
// A change of both at one place is a tempo marker with a meter of its own, so that
// neither the new tempo nor the new meter is lost. The markers join the tempo map at
// the end, which needs the list lock: it is asked for before the first marker, and
// without it none is placed and the project keeps the file's first tempo alone.
void MowPlaceMidiFileTempoMarks(ProjektInfo* pi, const std::vector<MidiFileTempoMark>& marks) {
    if (!ListAccessCanBeHad()) return;
    constexpr uint32_t kOwnMeter = 0x400;
    for (const MidiFileTempoMark& mark : marks) {
        const bool meter = mark.numerator > 0 && mark.denominator > 0;
        MarkerListEntry* m = mark.tempo > 0.0
                                 ? InsertTempoMarker(pi, mark.position, 0, static_cast<float>(mark.tempo))
                                 : InsertTempoMarker(pi, mark.position, TMK_TIME_SIGNATURE, 0.0f);
        if (!m || !meter) continue;
        m->mle_Value1 = mark.numerator;
        m->mle_Value2 = mark.denominator;
        if (mark.tempo > 0.0) m->mle_State = (m->mle_State & ~MLE_STATE_METER) | kOwnMeter;
    }
    UpdateTempoMap(pi, 0, nullptr);
}

}  // namespace

void InstallMidiTempoAndObjectHooks() {
    TempoMapHooks& tm = GetTempoMapHooks();
    tm.SamplesToBeats = [](ProjektInfo* pi, double samples, void*, int32_t flags) {
        return SamplesToBeats(pi, samples, nullptr, static_cast<uint32_t>(flags));
    };
    tm.BeatsToSamples = [](ProjektInfo* pi, double beats, void*, int32_t flags) {
        return BeatsToSamples(pi, beats, nullptr, static_cast<uint32_t>(flags));
    };
    GetObjectOpsHooks().updateTempoMap = MowUpdateTempoMap;
    GetObjectOpsHooks().storeMusicalPositions = [](ProjektInfo* pi, PlayListEntry* o, int, int) {
        StoreMusicalPositions(pi, o);
    };
    GetObjectOpsHooks().applyMusicalPositions = [](ProjektInfo* pi, SampleInfo* track, PlayListEntry* o,
                                                   uint32_t flags) { ApplyMusicalPositions(pi, track, o, flags); };
    GetUndoRestoreHooks().updateTempoMap = MowUpdateTempoMap;
    GetLoadSaveHooks().updateTempoMap = MowUpdateTempoMap;
    GetMidiFileImportHooks().placeTempoMarks = MowPlaceMidiFileTempoMarks;

    // The Play Parameter window: with the grid shown in bars, a new rate keeps one grid
    // step per beat of the project's tempo.
    PlayParametersModel& pp = GetPlayParametersModel();
    pp.projectTempo = [] {
        ProjektInfo* pi = MowPlayParameterProject();
        return pi ? pi->pi_Tempo : 0.0;
    };
    pp.gridInBars = [] {
        ProjektInfo* pi = MowPlayParameterProject();
        if (!pi || !ProjectGridSwitch(pi)) return false;
        const SnapSettings& s = ProjectSnap(pi);
        return s.mode == 3 || s.mode == 4;
    };
    pp.setGridStep = [](int32_t samples) {
        ProjektInfo* pi = MowPlayParameterProject();
        if (!pi || samples <= 0) return;
        ProjectSnap(pi).step = samples;
        UpdateProjectWindow(pi, 0);
    };

    ObjectDocHooks& od = GetObjectDocHooks();
    od.glueMidiObjects = [](ProjektInfo* pi) {
        BounceSelectedMidiObjects(pi);
        UpdateProjectWindow(pi, 3);
    };
    od.trimMidiObject = [](ProjektInfo* pi, SampleInfo* track, PlayListEntry* o) { BounceMidiObject(pi, track, o); };

    // After the arrangement's displays were drawn again, the surface learns the scroll
    // position.
    GetViewHooks().scrollFeedback = [](ProjektInfo*) { SendScrollFeedback(17, false); };

    // The track meters on the control surface: parameter 418 of the track's surface
    // channel (counted from the mixer's first visible channel), level 0..4095.
    GetAudioEngineHooks().controlSurfaceLevel = [](ProjektInfo* pi, int32_t track, int32_t level) {
        if (!g_mowSurfaceLevelsReset) {
            for (int32_t& v : g_mowSurfaceLevels) v = -1;
            g_mowSurfaceLevelsReset = true;
        }
        if (!IsRemoteFeedbackWanted()) return;
        const int32_t channel = GetRemoteMeterIndex(pi, track);
        if (channel < 0 || channel >= 128 || g_mowSurfaceLevels[channel] == level) return;
        g_mowSurfaceLevels[channel] = level;
        SendRemoteParameter(418, level, 5, channel);
    };

    // Keyboard and wheel scrubbing step through the controller scrub engine; each step
    // keeps the idle stop away. After the idle ticks the scrub speed falls to 0 (scrub
    // speed mode 1 keeps the speed it had).
    GetHeadHooks().scrubEngineStep = [](ProjektInfo*, int32_t direction, uint32_t time, int32_t kind) {
        RemoteScrub(direction, static_cast<int32_t>(time), kind);
        RestartScrubIdle();
    };
    GetRemoteTransportHooks().scrubIdleStop = [](int32_t) {
        const double speed = GetPlaybackSpeed();
        if (speed != 0.0) SetPlaybackSpeed(GetSettings().ScrubbingMode == 1 ? speed : 0.0);
    };

    // "Reload MIDI File": the file the object's MIDI project was read from, read again
    // into it; a file that cannot be read leaves the project as it was.
    GetObjectEditorFieldHooks().reloadMidiFile = [](ProjektInfo* source) {
        if (!source) return;
        std::string path, problem;
        JoinPath(source->pi_Folder, source->pi_Name, &path);
        if (!ReadMidiFileProject(path, nullptr, source, &problem)) ShowMessage(problem, 0);
    };

    GetChannelConvertHooks().isMidiProject = [](ProjektInfo* pi) {
        return pi && (pi->pi_SampleFlags & SF_MIDI) ? 1 : 0;
    };
    // "no MIDI Volume (CC7) change": the track's CC7 curve stays, inactive.
    GetTrackMenuHooks().deactivateMidiVolumeCurve = [](ProjektInfo*, SampleInfo* track) {
        const int32_t slot = GetTrackVolumeCurve(track, 0);
        if (slot >= 0) track->si_Curves[slot].tc_Flags &= ~TC_ACTIVE;
    };
    // An output switched off in the MIDI options is never opened.
    GetTrackMenuHooks().isMidiOutUnavailable = [](int32_t device) { return IsMidiOutDeviceOff(device); };
    // "Use sample exact reference clock from audio device": the sync takes the positions
    // of the audio blocks, else it adds up their lengths (as the loaded settings do).
    GetMidiOptionsHooks().setReferenceClock = [](bool sampleExact) { SetSyncPositionSource(sampleExact ? 1 : 0); };
}
