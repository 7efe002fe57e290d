// Start-up wiring of MIDI files and MIDI objects.
#include "app/wiring/midi/MidiWiring.h"

#include <algorithm>


#include "app/shell/FrameColours.h"
#include "edit/wave/CompleteSave.h"
#include "edit/commands/ObjectCommandHooks.h"
#include "edit/objects/ObjectOps.h"
#include "audio/devices/AsioDriver.h"
#include "audio/midi/MidiOutLibrary.h"
#include "audio/play/PlayServices.h"
#include "audio/record/RecordRun.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/TrackRender.h"
#include "audio/sync/SyncState.h"
#include "app/options/MidiOptions.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiDraw.h"
#include "midi/MidiRecord.h"
#include "midi/MidiJobs.h"
#include "midi/MidiPlayback.h"
#include "midi/Metronome.h"
#include "midi/TrackMidiThru.h"
#include "midi/ControllerDialog.h"
#include "app/commands/DocCommandHooks.h"
#include "app/commands/PlayRecordCommands.h"
#include "app/wiring/midi/TrackMidiRecords.h"
#include "engine/memory/GlobalInfo.h"
#include "view/heads/HeadHooks.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderFlow.h"
#include "platform/midi/Midi.h"
#include "view/commands/TrackMenuHooks.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "view/editing/MidiObjects.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"

namespace {
// The unit and the position of the block whose MIDI is being generated (playback thread).
AudioOutUnit* g_midiMeterUnit = nullptr;
int64_t g_midiMeterBlock = 0;
}  // namespace

void InstallMidiFileHooks() {
    SetMidiVelocityColours(VelocityColours().data());
    GetAudioFileHooks().importMidiFile = [](const char* path, ProjektInfo* target) {
        return ImportMidiFile(path ? path : "", target);
    };
    GetLoadSaveHooks().exportMidi = [](ProjektInfo* pi, const std::string& path) { return ExportMidi(path, pi, 0.0); };
    GetCompleteSaveHooks().exportMidi = [](ProjektInfo* pi, const std::string& path) {
        return ExportMidi(path, pi, 0.0);
    };
    GetObjectOpsHooks().relinkMidiObject = [](ProjektInfo* pi, PlayListEntry* o, ProjektInfo*) {
        RelinkObjectMidiProject(pi, o);
    };
    GetObjectEditorFieldHooks().extractMidiControllerCurves = [](ProjektInfo* pi, PlayListEntry* o) {
        ConvertControllersToCurves(pi, o, 0);
    };
    GetObjectCommandHooks().relinkMidiObjects = [](ProjektInfo* to, ProjektInfo* from) { RelinkMidiObjects(to, from); };
    InstallMidiTempoAndObjectHooks();
}

namespace {
// The project whose play began a MIDI recording (controllers of the tracks that record them).
ProjektInfo* g_midiRecordingPlayProject = nullptr;

int32_t g_panicStep = 0;

// The audio metronome's clicks are read before playback starts (the playback thread
// reads no files); a click that cannot be read is a status-bar note and gives no click.
void PrepareAudioMetronome(ProjektInfo* pi) {
    ClearMetronomeClick();
    const EngineSettings& es = GetEngineSettings();
    if ((es.Flags6 & 0x4) || !(es.Flags2 & 0x18000000u)) return;
    std::string problem;
    if (!LoadClickSamples(&problem) && !problem.empty()) PostStatusText(problem);
    (void)pi;
}

// The metronome's click block at the project's cursor.
void MetronomeAtCursor(ProjektInfo* pi) { SetMetronomeParams(pi, pi ? pi->pi_RangeInfo.ri_Left : -1, 0); }

}  // namespace

void InstallMidiEngineHooks() {
    MidiPlaybackHooks& mh = GetMidiPlaybackHooks();
    // A MIDI track's velocity reading joins the unit's meter readings, due when the
    // output reaches the position it plays at (the block being made starts at the
    // unit's rendered frames).
    mh.trackVelocityMeter = [](ProjektInfo* pi, SampleInfo* track, int64_t position, int32_t value) {
        AudioOutUnit* u = g_midiMeterUnit;
        if (!u || !pi) return;
        int32_t index = 0;
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        while (t && t != track) t = NextOf(t), ++index;
        if (!t) return;
        const int64_t at = u->pu_FramesRendered + std::max<int64_t>(0, position - g_midiMeterBlock);
        AddPeakPosition(u, at, value, value, index, 0.0, 0.0, 0);
    };
    mh.showError = [](const std::string& text) { ShowMessage(text, 0); };
    mh.statusText = [](const std::string& text) { PostStatusText(text); };
    // The box is handed to the main window when the job was sent from the playback
    // thread; while a box is already up the refusal is only counted, so boxes never pile
    // up over one another.
    mh.reportOverload = [](int32_t) {
        if (!GetAppEngineState().boxShowing) ShowMessageTitled("MidiEngine overload !\nToo much MidiJobs.", 0, "");
    };
    mh.progressBegin = [](const std::string&, int32_t steps) {
        g_panicStep = 0;
        StartProgress(0, steps, 368, 0, 0);
    };
    mh.progressStep = [] { SetProgress(++g_panicStep, 1); };
    mh.escapePressed = [] { return EscapePressed() != 0; };
    mh.progressEnd = [] {
        EndProgress();
        return 0;
    };
    InitMidi();

    PlayServiceHooks& ps = GetPlayServiceHooks();
    // Playback also records the controllers of tracks that record them and sends the
    // controller curves; the curves' write marks start afresh.
    ps.prepareMidiPlayback = [](ProjektInfo* pi, int hasDevice) {
        PrepareAudioMetronome(pi);
        PrepareMidiPlayback(pi, hasDevice ? 0 : 1);
        ResetCurveRecording(pi);
        PrepareControllerOutput(pi);
        if (pi && pi->pi_Kind == 2) {
            BeginMidiRecording(pi, 1);
            g_midiRecordingPlayProject = pi;
        }
    };
    ps.stopMidiPlayback = [](ProjektInfo* pi) {
        StopMidiPlayback(pi);
        // A play that ran to its end has let go of its project before it stops: the
        // controller recording it began ends with it all the same, or the controller
        // input would go on being taken (and the controller dialog could learn nothing).
        ProjektInfo* recorded = pi ? pi : g_midiRecordingPlayProject;
        g_midiRecordingPlayProject = nullptr;
        if (!(GetMidiRecorder().kinds & 2)) return;
        const PlayServiceHooks& h = GetPlayServiceHooks();
        const bool open = recorded && (h.projectIsOpen ? h.projectIsOpen(recorded) : IsProjektValid(recorded) != 0);
        if (open && recorded->pi_Kind == 2) EndMidiRecording(recorded);
        else if (!open) StopMidiRecordInputs(nullptr, 0);
    };
    // The primary unit's start position: MIDI starts there, its clock with the unit.
    ps.setMidiStartPosition = [](ProjektInfo* pi, int32_t position) {
        SetMidiPlayStart(pi, position);
        const EngineSettings& es = GetEngineSettings();
        if (GetMidiPlaybackState().midiPlaying && !StartMidiClock(pi)) {
            StopMidiPlayback(pi);
            PostStatusText("MidiTimer is not available !");
        }
        // The MIDI metronome of the mode in force: a recording that plays along clicks
        // with the while-recording option (from its count-in on).
        if ((es.Flags6 & 0x4) && IsMetronomeOnForMode(pi)) {
            SetMetronomeParams(pi, position, 0);
            StartMetronome(pi);
        }
    };
    GetTrackRenderHooks().playMidi = [](ProjektInfo* pi, AudioOutUnit* unit, int32_t position, int32_t frames) {
        g_midiMeterUnit = unit;
        g_midiMeterBlock = position;
        PlayMidiBuffer(pi, position, frames);
        g_midiMeterUnit = nullptr;
        if (pi && pi->pi_Kind == 2) SendControllerCurves(pi, position);
    };
    GetRenderFlowHooks().mixMetronome = [](ProjektInfo* pi, void* buffer, int32_t frames, int32_t position,
                                           int is16, double speed) {
        MixMetronomeClicks(pi, buffer, frames, position, is16 != 0, speed);
    };
    GetChannelEffectHooks().ClearMetronomeClick = [] { ClearMetronomeClick(); };
    // A recording that plays along starts with the metronome's count-in.
    GetRecordMidiHooks().computeCountIn = [](ProjektInfo* pi, int32_t cursor, int32_t* padded, int32_t* start) {
        return ComputeCountIn(pi, cursor, padded, start);
    };
    AsioHooks& ah = GetAsioHooks();
    ah.projectUsesMidi = [](ProjektInfo*) { return GetMidiPlaybackState().midiPlaying; };
    ah.startMidiTimer = [](ProjektInfo* pi) { return StartMidiClock(pi) == 1; };
    ah.stopMidiPart = [](ProjektInfo* pi) { StopMidiPlayback(pi); };

    SyncHooks& sh = GetSyncHooks();
    sh.startMidiTimerSync = [](ProjektInfo* pi) { StartMidiClock(pi); };
    sh.startMetronome = [](ProjektInfo* pi) {
        MetronomeAtCursor(pi);
        StartMetronome(pi);
    };

    MidiOptionsHooks& oh = GetMidiOptionsHooks();
    oh.deactivateMidiEngine = [] {
        stopMidi();
        GetMidiPlaybackState().engineInactive = true;
    };
    oh.activateMidiEngine = [] {
        StartMidiEngine();
        GetMidiPlaybackState().engineInactive = false;
    };
    oh.resetMidiSynch = [] { resetMidiSynch(); };
    oh.setMetronomeParams = [](ProjektInfo* pi) { MetronomeAtCursor(pi); };
    oh.startMetronome = [](ProjektInfo* pi) { StartMetronome(pi); };
    oh.stopMetronome = [] { StopMetronome(!GetMidiPlaybackState().midiPlaying); };

    GetTrackMenuHooks().midiPanic = [] { MidiPanic(0, -1, 0); };

    // Track MIDI thru routes, rebuilt after every change of the tracks' MIDI settings;
    // what the heads changed in their routing records reaches the tracks' words first.
    TrackMenuHooks& tm = GetTrackMenuHooks();
    tm.updateTrackMidiRouting = [](ProjektInfo* pi, int32_t flag) {
        CommitTrackMidiRecords(pi);
        UpdateTrackMidiRouting(pi, flag);
    };
    tm.sendTrackProgramChange = [](ProjektInfo* pi, SampleInfo* t) {
        CommitTrackMidiRecords(pi);
        SendTrackProgramChange(pi, t);
    };
    // A changed channel or transposition reaches the track's open route at once.
    tm.sendTrackMidiOutputMessage = [](ProjektInfo* pi, SampleInfo* t) {
        CommitTrackMidiRecords(pi);
        ReapplyTrackMidiThru(pi, t);
    };
    tm.silenceTrackMidiOutput = [](ProjektInfo*, SampleInfo* t) {
        if (t && GetMidiPlaybackState().midiPlaying)
            ReleaseHangingNotes(t, MidiEngineTime() / 1000 + 8, t->si_MidiSettings[kTrackMidiOut], 0xFFFF);
    };
    GetDocCommandHooks().updateTrackMidiRouting = [](int all) {
        if (!GI) return;
        CommitTrackMidiRecords(nullptr);
        for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
            UpdateTrackMidiRouting(v, all);
    };
    GetControllerDialogHooks().updateRouting = [](ProjektInfo* pi) {
        CommitTrackMidiRecords(pi);
        UpdateTrackMidiRouting(pi, 0);
    };
    HeadHooks& hh = GetHeadHooks();
    hh.midiRouting = [](ProjektInfo* pi, SampleInfo* t) { return TrackMidiRecord(pi, t); };
    hh.midiOptionFlags = [] { return AutomaticMidiThruOff() ? 0x10 : 0; };
    hh.sendVolumeCc = [](ProjektInfo* pi, SampleInfo* t) {
        CommitTrackMidiRecords(pi);
        SendTrackVolumeController(pi, t);
    };
    GetLoadSaveHooks().numMidiInputs = [] { return static_cast<int32_t>(plat::midi::InDeviceCount()); };
    GetLoadSaveHooks().numMidiOutputs = [] { return static_cast<int32_t>(plat::midi::OutDeviceCount()); };
}
