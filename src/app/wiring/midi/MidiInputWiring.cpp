// Start-up wiring of the MIDI input side: recording into takes beside audio
// recording, controller curves while playing, the remote-control words of partners
// and of the control-surface panel library, remote feedback of the skinned
// controls, the panel library binding and its setup dialog.
#include "app/wiring/midi/MidiInputWiring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/bars/TimeDisplay.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/options/MidiOptions.h"
#include "app/record/RecordTakeObjects.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/res/Strings.h"
#include "app/record/RecordRunWindows.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/OutputDevices.h"
#include "audio/midi/MidiInput.h"
#include "midi/editor/window/MidiDialog.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayFollow.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordUnits.h"
#include "audio/record/RecordRun.h"
#include "audio/render/LevelMeters.h"
#include "audio/render/RenderFlow.h"
#include "audio/sync/MachineControl.h"
#include "audio/sync/PartnerLink.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/InsertWave.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DistortionDialog.h"
#include "edit/markers/MarkerLists.h"
#include "plugins/PluginAutomation.h"
#include "plugins/PluginSlots.h"
#include "edit/commands/TakeList.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiRecord.h"
#include "midi/PanelBinding.h"
#include "app/shell/Qor4App.h"
#include "platform/os/files/File.h"
#include "midi/RemoteControl.h"
#include "midi/TrackRoutines.h"
#include "mixer/strips/MixerAutomation.h"
#include "audio/kernels/DynamicsBlock.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/draw/ProjectDraw.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "platform/midi/Midi.h"
#include "platform/os/threads/Clock.h"
#include "ui/skin/Sctrl.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/TrackCommands.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "ui/RemoteTransport.h"
#include "midi/ControllerDialog.h"
#include "mixer/TransportConsole.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "view/commands/TrackMenuHooks.h"
#include "audio/record/RecordTakes.h"

namespace {

// Tick counts of the last controller poll and, below, of the last input-activity poll.
// TickMidiInput compares them by unsigned subtraction, so the wrap of the 32-bit tick count does
// no harm: a last value of 0xFFFFFFF0 and a present one of 0x60 give 0x70, that is 112 ms.
uint32_t g_lastControllerPoll = 0;
uint32_t g_lastActivity = 0;

// The input a record run opened for the MIDI editor's object (-1: the run records takes).
int32_t g_editorRecordInput = -1;
// The editor's run was ended by the editor's close; the record stop has nothing to do.
constexpr int32_t kEditorRecordEnded = -2;

// The MIDI editor edits an object of this virtual project and a MIDI input exists: a
// record run goes into it.
MidiEditorSession* EditorRecordTarget(ProjektInfo* pi) {
    MidiEditorSession* c = MidiEditorGetSession();
    // Each pointer is tested before the next one is followed, so the callers may use the object
    // and its source without tests of their own. A null project, another kind of project or an
    // editor open on a different project gives null, and the run then records takes.
    if (!pi || pi->pi_Kind != 2 || !c || c->project != pi || !c->object || !c->object->ple_Source) return nullptr;
    return MidiInDeviceCount() > 0 ? c : nullptr;
}

// Opens and starts the editor's input for recording: 1 started, 0 not started, -1 the
// input cannot be opened (said to the user).
int StartEditorRecordInput(MidiEditorSession* c) {
    const int32_t device = MidiEditorInputDevice();
    if (OpenMidiInDevice(device, nullptr, MIDIIN_RECORD, nullptr) != 0) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "Can't open MIDI device:   %s\n\nThe device is probably used by another application.",
                      plat::midi::InDeviceName(static_cast<uint32_t>(device)).c_str());
        ShowMessage(text, 0);
        return -1;
    }
    // Input recorded before this run is not part of it.
    MidiRecordList stale;
    // The waiting input is moved into a local list that nobody reads, which empties the shared
    // buffer before the recorder begins.
    TakeRecordBuffer(&stale);
    // The recorder begins before the device starts, so it is ready for the first event. If the
    // start fails, the steps are undone in reverse: the recorder is stopped without a target, then
    // the device is closed.
    MidiEditorBeginRecording(c);
    if (StartMidiInDevice(device, 0, 0x2) != 0) {
        StopEditorMidiRecording(nullptr, nullptr, 0, 0);
        CloseMidiInDevice(device, MIDIIN_RECORD);
        return 0;
    }
    // Set once everything has succeeded. From here on the finish and poll hooks take the editor's
    // path; after a failed start the variable keeps its old value.
    g_editorRecordInput = device;
    return 1;
}

// Ends the editor's recording: the notes still held end at the stop, the input is merged
// into the edited object (beside its events with "Overdub", else in their place) at the
// record start's place in the object, the object fits its events, and the editor's Undo
// takes the recording back.
void FinishEditorRecordInput(ProjektInfo* pi, int keep, int32_t position) {
    const int32_t device = g_editorRecordInput;
    // Cleared at the start, so the run counts as ended whichever branch follows. The device number
    // lives on in the local copy, which the stop, the merge and the close below still need.
    g_editorRecordInput = -1;
    StopMidiInDevice(device, 0x2);
    // The target is looked up again, not remembered from the start, because the editor may have
    // lost or changed its object during the run. Without a target the input is dropped, just as
    // when the user does not keep the recording.
    MidiEditorSession* c = EditorRecordTarget(pi);
    if (keep && c) {
        // Turns the project position of the record start into a sample position in the object's
        // source. With the record start at 96000, the object at 48000 and a source start of 1000,
        // the result is 49000, which is then converted to milliseconds for the recorder.
        const double from = static_cast<double>(position) - c->object->ple_StartZeit + c->object->ple_SourceStart;
        SetEditorMidiRecordingInput(device, static_cast<int32_t>(std::lround(EditorSamplesToMs(c, from))));
        // Length of the recording on the recorder's own clock, measured from its start time to
        // now.
        const uint32_t time = MidiRecorderNow() - GetMidiRecorder().startTime;
        // Bits 1 and 4 are set on every call and bit 2 is added for Overdub, so the value is 7
        // with Overdub and 5 without.
        const uint32_t flags = 1u | (MidiEditorGetOverdub() ? 2u : 0u) | 4u;
        // Remembered before the merge so that the pointer comparison below can tell whether a new
        // array was made. It is compared and not read through, since the merge may have replaced
        // the array.
        const uint8_t* events = c->object->ple_Source->pi_MidiEvents;
        // A merge makes a new event array; without input nothing changed.
        if (MidiEditorRecord(c, time, flags) == 1 && c->object->ple_Source->pi_MidiEvents != events) {
            MidiEditorDropBackup(c);
            MidiEditorPushSnapshot(c);
            MidiEditorRefresh();
        }
    } else {
        // With null and zero arguments the recorder is ended without handing its input to an
        // object, as after a failed device start.
        StopEditorMidiRecording(nullptr, nullptr, 0, 0);
    }
    CloseMidiInDevice(device, MIDIIN_RECORD);
    UpdateProjectWindow(pi, 3);
}

// The editor closes while it records: its input so far goes into the object now.
void FinishEditorRecordingOnClose() {
    // Both negative states leave here: -1 means that no editor input is open, -2 that an earlier
    // close has already taken it.
    if (g_editorRecordInput < 0) return;
    MidiEditorSession* c = MidiEditorGetSession();
    if (!c || !c->project) return;
    FinishEditorRecordInput(c->project, 1, MidiOnlyInputStart());
    // FinishEditorRecordInput has just set the variable to -1, which would read as a run that
    // records takes. The special value keeps PollMidiPunch out for the rest of the run and makes
    // the later finish hook skip the take path, then resets itself there.
    g_editorRecordInput = kEditorRecordEnded;
}

// The project the remote side works on: the mixer's project if there is one, else the current
// project. Null when neither exists, also before the global info is set up.
ProjektInfo* RemoteProject() {
    if (ProjektInfo* m = GetMixerProject()) return m;
    return GI ? GI->gi_CurrentProject : nullptr;
}

// Gives the MIDI recorder, the controller curves and the record run their links to the project,
// the view and the devices. The record hooks form one sequence: start opens the inputs, poll runs
// meanwhile, finish ends them. Each of them chooses between the editor's object and takes, with
// g_editorRecordInput as the shared state after the start.
void InstallRecorderHooks() {
    MidiRecordHooks& h = GetMidiRecordHooks();
    h.playbackSpeed = [] { return GetPlaybackSpeed(); };
    h.recordMode = [] { return GetSettings().MidiRecordMode; };
    h.insertObject = [](ProjektInfo* vip, ProjektInfo* take, int32_t position, int32_t track,
                        const char* name) -> PlayListEntry* {
        // InsertWaveObject is not given the take as an argument, so the take is made the current
        // project for the length of the call. The former project must be put back before
        // returning, since much of the other code here acts on gi_CurrentProject.
        ProjektInfo* keep = GI->gi_CurrentProject;
        GI->gi_CurrentProject = take;
        int32_t placed = 0;
        PlayListEntry* o = InsertWaveObject(vip, position, track, 0xC0C0C0, 0x804000, 0, name, 0, &placed, 1, 0);
        GI->gi_CurrentProject = keep;
        return o;
    };
    h.cutTrack = [](ProjektInfo* vip, int32_t track, int32_t from, int32_t to) {
        // The callee wants a start and a length, the hook gets two ends: from 1000 to 5000 clears
        // 4000 samples.
        ClearTrackRange(vip, track, 1, from, 0, to - from);
    };
    h.showError = [](const char* text) { ShowMessage(text, 0); };
    h.statusText = [](const char* text) { PostStatusText(text); };
    h.playPosition = [](ProjektInfo* pi) {
        // A negative answer means that there is no record position to report; the estimated play
        // position is used in its place.
        const int32_t r = GetRecordPlayPosition(pi);
        return r >= 0 ? r : static_cast<int32_t>(EstimatePlayPosition());
    };
    h.playRangeStart = [](ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left; };
    h.mixerProject = [] { return RemoteProject(); };
    h.notifyObjects = [](ProjektInfo* pi) { UpdateProjectWindow(pi, 0); };
    // MIDI input activity lights both record meters of an armed track.
    h.setTrackMeter = [](SampleInfo* t, int32_t value) {
        if (LevelMeter* m = GetTrackMeters(t, 1)) {
            const uint32_t now = plat::os::GetTickCount();
            RaiseMeterLevel(&m[0], value, now);
            RaiseMeterLevel(&m[1], value, now);
        }
    };
    h.redrawMeters = [](ProjektInfo* pi) {
        if (GetAudioEngineHooks().redrawTrackMeters) GetAudioEngineHooks().redrawTrackMeters(pi);
    };
    h.setTakeFields = [](PlayListEntry* o, int32_t track, int64_t stamp) {
        SetObjectTakeTrack(o, track);
        SetObjectRecordTime(o, static_cast<int32_t>(stamp));
    };
    h.addTakeRange = [](ProjektInfo* take, int64_t position, int32_t track, int64_t stamp) {
        // The lock first: without it no range is made (one made would join no list).
        ListAccess la(1);
        // The lock object lives to the end of the lambda, so creating the range, filling it and
        // appending it to the take's list all happen under the same lock.
        if (la.Failed()) return;
        MarkerListEntry* r = CreateMarkerListEntry(__FILE__, __LINE__);
        if (!r) return;
        r->ple_Kind = PLE_RANGE;
        // The range spans the whole take, from 0 to its length. Where the take lies in the project
        // is kept beside it, as the position in mle_Time and the track in the first word.
        r->mle_Start = 0;
        r->mle_End = take->pi_Length;
        r->mle_Flags |= 0x200;
        r->mle_Time = position;
        r->mle_Words[0] = track;
        SetTakeRecordTime(r, static_cast<int32_t>(stamp));
        SetMarkerName(r, "Take1");
        AddTail(&take->pi_RangeList, &r->node, &take->pi_RangeCount);
    };
    h.timeCodeOffset = [](const ProjektInfo* pi) { return SmpteOffsetSamples(pi); };

    ControllerCurveHooks& c = GetControllerCurveHooks();
    c.sendController = [](int32_t device, int32_t channel, int32_t controller, int32_t value, const uint8_t* sysex,
                          int32_t length) {
        // A controller curve may name a device that is not present, for instance a negative number
        // for none; nothing is sent then.
        if (device < 0 || device >= MidiOutDeviceCount()) return;
        // When a SysEx string is given it is sent in place of the controller message, and channel,
        // controller and value are not used.
        if (sysex) {
            plat::midi::MidiHeader h{};
            h.data = const_cast<uint8_t*>(sysex);
            h.bufferLength = h.bytesRecorded = static_cast<uint32_t>(length);
            ThruSysEx(&h, device, 0);
            return;
        }
        // Packs a control change into one word: status and channel in the low byte, then the
        // controller, then the value. Channel 2, controller 7 and value 100 give 0xB2 + 0x0700 +
        // 0x640000 = 0x6407B2. The masks keep an oversized number from spilling into the next
        // field.
        SendMidiShortMessage(0xB0u + static_cast<uint32_t>(channel & 15) + (static_cast<uint32_t>(controller & 127) << 8) +
                                 (static_cast<uint32_t>(value & 127) << 16),
                             device, 0);
    };
    c.redrawTrack = [](ProjektInfo* pi, SampleInfo*) { UpdateProjectWindow(pi, 0); };

    RecordMidiHooks& r = GetRecordMidiHooks();
    r.editorRecords = [](ProjektInfo* pi) {
        // Answers 0 when the run makes takes, 1 when it goes into the editor's object and 2 when
        // the editor also wants playback during the recording.
        if (!EditorRecordTarget(pi)) return 0;
        return MidiEditorGetPlayWhileRecording() ? 2 : 1;
    };
    r.start = [](ProjektInfo* pi, int sync) -> int {
        if (MidiEditorSession* c = EditorRecordTarget(pi)) return StartEditorRecordInput(c);
        // A synchronised start adds bit 0x2 to the open flags and bit 0x8 to the start flags. If
        // no input was opened, the zero or the negative error is passed on and nothing is started.
        const int32_t opened = OpenTrackMidiInputs(pi, sync ? 0x12 : 0x10);
        if (opened <= 0) return opened;
        return StartMidiRecordInputs(pi, sync ? 0x18 : 0x10);
    };
    r.finish = [](ProjektInfo* pi, int keep, int32_t position) {
        if (g_editorRecordInput >= 0) return FinishEditorRecordInput(pi, keep, position);
        if (g_editorRecordInput == kEditorRecordEnded) {
            // The editor closed during the run and took its input then.
            g_editorRecordInput = -1;
            UpdateProjectWindow(pi, 0);
            return;
        }
        // The inputs are stopped first so that the recording is complete when it is turned into
        // takes, and closed last.
        StopMidiRecordInputs(pi, 0);
        FinishMidiRecording(pi, keep, position);
        CloseMidiRecordInputs(pi);
        UpdateProjectWindow(pi, 0);
    };
    r.poll = [](ProjektInfo* pi) {
        // The punch windows make takes; the editor's recording keeps its input whole.
        if (g_editorRecordInput == -1) PollMidiPunch(pi);
        // One level byte for each input, at most 64; the count returned tells how many of them are
        // valid. This part runs for editor recordings too, so the meters react in both cases.
        uint8_t levels[64] = {};
        const int32_t n = ReadMidiInActivity(levels, 64);
        ShowMidiInputActivity(levels, n, pi);
    };

    GetSyncHooks().beginMidiRecording = [](ProjektInfo* pi) { BeginMidiRecording(pi, 1); };
    // A loop restart passes -1 where the regular poll in TickMidiInput passes the tick count.
    GetRenderFlowHooks().loopRestarted = [](ProjektInfo*) { PollControllerInput(-1); };
    GetTrackCurveHooks().GetControllerColour = GetControllerSlotColour;
}

// Connects the remote control's decoded keys and faders to the mixer, the transport, the markers
// and the view, and sends the state of the skinned controls back to the surface. Most hooks look
// up the project at the moment of the call, since it may be closed or changed between two key
// presses, and do nothing without one.
void InstallRemoteHooks() {
    RemoteHooks& h = GetRemoteHooks();
    h.transportWindowControl = [](const SctrlControl* c) {
        // True for the transport console's root control itself and for the controls below it. The
        // test for an existing root keeps a control whose own root is null from matching a missing
        // console.
        return c && GetTransportRoot() && (c == GetTransportRoot() || c->root == GetTransportRoot());
    };
    h.findControl = [](int32_t kind, int32_t channel, int32_t sub) -> SctrlControl* {
        ProjektInfo* m = GetMixerProject();
        return m ? FindMixerControl(m, kind, channel, sub) : nullptr;
    };
    h.firstChannel = [] { return GetMixerFirstVisible(GetMixerProject()); };
    h.setFirstChannel = [](int32_t first) {
        if (ProjektInfo* m = GetMixerProject()) ScrollMixerStrips(m, first, 0);
    };
    h.panelBound = [] { return IsControlPanelActive(); };
    h.sendPanel = [](uint32_t type, uint32_t value, uint32_t data) { return SendPanelMessage(type, value, data); };
    h.playing = [] { return PlaybackActive != 0; };
    // The transport keys light their buttons on the surface when the state changed.
    h.playStop = [] {
        if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) MySpace(pi, 0);
        // The state is read after the call, so the surface shows what the key brought about, not
        // what was asked for.
        if (IsRemoteFeedbackWanted()) SendRemoteButton(251, PlaybackActive ? 1 : 0);
    };
    h.stop = [] {
        // A running recording takes precedence. Otherwise the project being played is stopped,
        // which need not be the current one; with nothing running the key has no effect beyond the
        // feedback.
        if (Recording) StopRecord(nullptr, 1);
        else if (ProjektInfo* pi = PlaybackActive ? GetPlayProject() : nullptr) MySpace(pi, 0);
        if (IsRemoteFeedbackWanted()) SendRemoteButton(251, PlaybackActive ? 1 : 0);
    };
    h.record = [] {
        if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) StartRecord(pi, pi->pi_SampleRate, 1, 0, 0);
    };
    // 0x0111 is WM_COMMAND, so a remote key runs the same command as the menu. It is posted, not
    // sent, and the remote code returns before the command runs.
    h.postCommand = [](uint32_t command) { PostMainFrameMessage(0x0111, command, 0); };
    h.storeMarker = [](int32_t m) {
        if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) {
            StoreCursor(pi, m, 0, 0, -1);
            UpdateProjectWindow(pi, 0);
        }
    };
    h.gotoMarker = [](int32_t m) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        return pi && GotoNumberedCursor(pi, m, 0) != nullptr;
    };
    h.deleteMarker = [](int32_t m) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi) return;
        // The window is updated even if no marker has this number; the deletion itself needs a
        // found entry.
        if (MarkerListEntry* e = FindNumberedCursor(pi, m, 0)) DeleteCursorEntry(pi, e, 0);
        UpdateProjectWindow(pi, 0);
    };
    h.setSpeed = [](double speed) { SetPlaybackSpeed(speed); };
    h.getSpeed = [] { return GetPlaybackSpeed(); };
    // The remote's marker keys jump as during playback (the play option).
    h.markerStep = [](int32_t direction, bool extend) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi) return;
        if (direction > 0) MoveToMarkerRight(pi, extend ? 1 : 0, 1);
        else MoveToMarkerLeft(pi, extend ? 1 : 0, 1);
    };
    h.projectOpen = [] { return GI && GI->gi_CurrentProject; };
    h.recordWindowButton = [](bool ok) {
        // OK starts the recording through the transport's hook and reports whether that worked.
        // Cancel closes the record windows and reports whether one was open; this is determined
        // before the closing, because afterwards the answer would be false.
        if (ok) {
            const RemoteTransportHooks& rt = GetRemoteTransportHooks();
            return rt.startRecordFromDialog && rt.startRecordFromDialog();
        }
        const SyncHooks& sh = GetSyncHooks();
        CRecordMulti* multi = GetRecordMultiWindow();
        const bool open = (sh.recordDialogExists && sh.recordDialogExists()) || (multi && multi->Handle());
        if (open && GetMixerHooks().closeRecordWindows) GetMixerHooks().closeRecordWindows();
        return open;
    };
    h.machineControlPlay = [] {
        const EngineSettings& e = GetEngineSettings();
        // Machine control must be switched on as master and bit 0x4000 of Flags5 must be clear.
        // False tells the caller that no play command went out.
        if (!(e.Flags3 & OPT_FLAGS3_MMC_MASTER) || (e.Flags5 & 0x4000u)) return false;
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        return pi && SendMmcPlay(pi) != 0;
    };
    h.keyToActiveWindow = [](uint32_t key) {
        if (plat::win::HWND w = plat::win::GetActiveWindow()) plat::win::PostMessage(w, plat::win::WM_KEYDOWN, key, 0);
    };
    h.scrubbingMode = [] { return GetSettings().ScrubbingMode; };
    h.scrubbingSpeed = [] { return static_cast<double>(GetSettings().ScrubbingSpeed); };
    h.transportRefused = [] { return WaitingForSync != 0 || KeepDialogOpen != 0; };
    h.rangeToMarker = [](int32_t m) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        MarkerListEntry* e = pi ? FindNumberedCursor(pi, m, 0) : nullptr;
        if (!e) return;
        // The range start serves as the fixed end, and the old right end is given up. With a start
        // at 5000, a marker at 2000 gives 2000 to 5000 and one at 8000 gives 5000 to 8000, so left
        // never exceeds right.
        const int32_t start = pi->pi_RangeInfo.ri_Left;
        pi->pi_RangeInfo.ri_Left = std::min(start, e->mle_Start);
        pi->pi_RangeInfo.ri_Right = std::max(start, e->mle_Start);
        UpdateProjectWindow(pi, 0);
    };
    h.setCurrentTrack = [](int32_t channel) {
        if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) SetCurrentTrack(pi, channel, 0, 0);
    };
    h.currentTrack = [] { return GI && GI->gi_CurrentProject ? GetCurrentTrackIndex(GI->gi_CurrentProject) : 0; };
    h.toggleRecordReady = [](int32_t channel) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
        // Walks the track list from its head, so channel 0 is the first track. A channel beyond
        // the last track ends with null and nothing is switched.
        for (int32_t i = 0; t && i < channel; ++i) t = NextOf(t);
        if (t) SetTrackRecordReady(pi, channel, (t->si_TrackFlags & 0x100u) ? 0 : 1, -1, 1);
    };
    h.zoom = [](int32_t kind) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi) return;
        // Kinds 0 and 1 zoom the time axis out and in, 2 enlarges the current view of the tracks,
        // and any other value makes it smaller.
        if (kind == 0) ZoomOutHorizontal(pi, 0);
        else if (kind == 1) ZoomInHorizontal(pi, 0);
        else if (kind == 2) ZoomInTrack(pi);
        else ZoomOutTrack(pi);
    };
    h.scroll = [](int32_t direction) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi) return;
        if (direction < 0) ScrollHalfSectionLeft(pi);
        else ScrollHalfSectionRight(pi);
    };
    h.cursorStep = [](int32_t direction) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi) return;
        if (direction < 0) RemoteCursorLeft(pi);
        else RemoteCursorRight(pi);
    };
    h.moveCurrentTrack = [](int32_t delta) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi) return;
        if (delta < 0) ActivatePreviousTrack(pi);
        else ActivateNextTrack(pi);
    };
    h.statusText = [](const char* text) { PostStatusText(text); };

    PartnerHooks& p = GetPartnerHooks();
    p.decodeRemoteMessage = [](int32_t word) { DecodeRemoteMessage(static_cast<uint32_t>(word)); };
    p.setRemoteModel = [](int32_t model) { SetControllerModel(model); };

    SctrlFeedbackHooks& f = GetSctrlFeedbackHooks();
    f.sendSlider = SendControlFeedback;
    f.sendButton = SendButtonFeedback;
    // Strip feedback is deliberately empty: the hook is filled so that it can be called, but
    // nothing goes to the surface.
    f.sendStrip = [](SctrlControl*, int32_t) {};
    f.isActive = [] { return GetRemoteModel().feedbackMode != 0; };
    f.isWanted = IsRemoteFeedbackWanted;
    GetTimeDisplayHooks().counterText = SendCounterText;
}

// Carries the panel binding's settings from the program's settings record into the panel's own
// structure at start-up; the setup dialog's hook below copies them back. Between the two, the
// panel side works on its own copy. The remaining hooks lead panel messages to the remote decoder
// or the sync handler and give the panel its message box, folder and file playback.
void InstallPanelHooks() {
    PanelSettings& s = GetPanelSettings();
    const SettingsRecord& st = GetSettings();
    s.flags = st.ControlPanel_Flags;
    for (int n = 0; n < 4; ++n) {
        s.midiIn[n] = st.ControlPanel_MidiIn[n];
        s.midiOut[n] = st.ControlPanel_MidiOut[n];
        // The name is cut to the size of the fixed buffer if it is longer, and is terminated in
        // any case.
        std::snprintf(s.names[n], sizeof s.names[n], "%s", st.ControlPanel_SetupName[n].c_str());
    }
    PanelHooks& h = GetPanelHooks();
    // Tells whether the main window exists; the value is a mere 1 or 0, not a window handle.
    h.mainWindow = [] { return GetMainFrame() ? 1u : 0u; };
    h.messageBox = [](const char* text, const char*) { ShowMessage(text, 0); };
    h.playStartupFile = [](const std::string& path, int32_t output) {
        if (ProjektInfo* midi = ReadMidiFileProject(path, nullptr, nullptr)) PlayMidiProjectPreview(midi, 0, output);
    };
    h.remoteMessage = [](uint32_t type, uint32_t value) {
        // Type 213 carries a remote word and goes straight to the decoder; the other types take
        // the route of the sync messages.
        if (type == 213) DecodeRemoteMessage(value);
        else OnCmSyncMessage(static_cast<int32_t>(type), static_cast<int32_t>(value));
    };
    h.configFolder = [] {
        const std::string& settings = GetQor4App().SettingsFilePath();
        // Keeps the part up to and including the last slash, so a file name can be appended
        // directly: "a/b/settings.ini" gives "a/b/". A path without a slash falls back to the
        // program folder.
        const size_t slash = settings.rfind('/');
        return slash == std::string::npos ? plat::os::ProgramFolder() : settings.substr(0, slash + 1);
    };
    GetMidiLayerServices().forwardToPanel = ForwardMidiInToPanel;
    FrameMessageHooks& fm = GetFrameMessageHooks();
    fm.drainPanelQueue = [] { OnPanelHwMessage(); };
    fm.panelStateUpdate = [](int flag) { OnPanelApply(static_cast<uintptr_t>(flag)); };
    // With indirect MIDI thru the input's callback posts each thru message; it goes out here.
    fm.sendMidiShortMessage = [](plat::win::WPARAM message, plat::win::LPARAM device) {
        SendMidiShortMessage(static_cast<uint32_t>(message), static_cast<int32_t>(device), 0);
    };
    GetMidiOptionsHooks().hardwareControllerSetup = [](plat::win::HWND) {
        // The values are copied back after the dialog returns, whatever way it was closed; its
        // result is not looked at. All four setups are written, changed or not.
        ShowPanelSetupDialog();
        SettingsRecord& st2 = GetSettings();
        const PanelSettings& ps = GetPanelSettings();
        st2.ControlPanel_Flags = ps.flags;
        for (int n = 0; n < 4; ++n) {
            st2.ControlPanel_MidiIn[n] = ps.midiIn[n];
            st2.ControlPanel_MidiOut[n] = ps.midiOut[n];
            st2.ControlPanel_SetupName[n] = ps.names[n];
        }
    };
}

}  // namespace

// Called from the main timer. It drives the remote's key repeat on each tick and two slower polls,
// each with its own time stamp and interval. The recorder's kinds bits choose between them: bit 1
// with a running recorder polls punch and input meters, bit 2 polls the controller input.
void TickMidiInput() {
    RemoteRepeatTick();
    const uint32_t now = plat::os::GetTickCount();
    MidiRecorder& r = GetMidiRecorder();
    if (r.running && (r.kinds & 1) && now - g_lastActivity >= 100) {
        // The stamp is advanced even when there is no project or poll hook, so the next attempt
        // comes 100 ms later and not at the next tick.
        g_lastActivity = now;
        if (GetRecordMidiHooks().poll && GI && GI->gi_CurrentProject) GetRecordMidiHooks().poll(GI->gi_CurrentProject);
    }
    // This poll does not ask for a running recorder, so controller input is also read outside a
    // recording. Its interval is the display refresh time from the engine settings.
    if ((r.kinds & 2) && now - g_lastControllerPoll >= static_cast<uint32_t>(GetEngineSettings().VisualizerRefreshTimeMillis)) {
        g_lastControllerPoll = now;
        PollControllerInput(static_cast<int32_t>(now));
    }
}

// Links the track routines to drawing, the effect dialogs and the mixer automation. The dialog
// hooks return 1 for OK and 0 for anything else, and hand working values back on OK alone.
void InstallTrackRoutineHooks() {
    TrackRoutineHooks& t = GetTrackRoutineHooks();
    t.drawTrackInAllSections = [](ProjektInfo* pi, SampleInfo* track) { DrawTrackInAllSections(pi, track); };
    t.trackVisible = [](ProjektInfo* pi, int32_t y) { return pi && pi->pi_View && y >= 0; };
    t.drawPanCurve = [](ProjektInfo* pi, SampleInfo* track) {
        DrawTrackCurve(pi, track, kCurvePan, &track->si_Displays[0], 0);
    };
    t.updatePanDisplay = [](ProjektInfo* pi, SampleInfo*) { UpdateProjectWindow(pi, 0); };
    t.redrawPanKnob = [](ProjektInfo* pi, SampleInfo* track) { DrawTrackInAllSections(pi, track); };
    // The dynamics and distortion dialogs edit the block live; the routines take their
    // working values back from it after OK.
    t.runDynamicsDialog = [](ProjektInfo* pi, int32_t kind, DynamicsBlock* block, DynamicsBlock*, int32_t index, void*,
                             DynamicsWorkingValues* w) {
        const int r = RunDynamicsBlockEditor(pi, block, kind, index, nullptr) == 1 ? 1 : 0;
        // The working values are optional, and after a cancel they keep what the caller had in
        // them.
        if (r && w) {
            w->threshold = block->threshold, w->ratio = block->ratio, w->attack = block->attack;
            w->release = block->release, w->mode = block->mode, w->further = block->gateThreshold;
            // Rounded to a whole number first, then limited: an output gain of 123.6 becomes 124
            // and is stored as 100.
            w->gain = std::clamp(static_cast<int32_t>(std::lround(block->outputGain)), -100, 100);
        }
        return r;
    };
    t.runDistortionDialog = [](ProjektInfo* pi, int32_t kind, DynamicsBlock* block, DynamicsBlock*, int32_t index,
                               void*, DynamicsWorkingValues* w) {
        const int r = RunDistortionBlockEditor(pi, block, kind, index, nullptr) == 1 ? 1 : 0;
        if (r && w) w->distortionAmount = block->distortionAmount, w->distortionParameter = block->distortionLevel;
        return r;
    };
    t.prepareBlock = PrepareDynamicsBlock;
    // The played project's faders and pan knobs in automation mode follow or write their curves.
    t.mixerAutomation = [](void* context, int32_t position) {
        // The context is an untyped pointer that must hold a project or null. With null the
        // mixer's project is followed instead.
        ProjektInfo* played = static_cast<ProjektInfo*>(context);
        if (ProjektInfo* m = played ? played : GetMixerProject()) FollowMixerAutomation(m, position);
    };
    // The head's volume-curve control (and a stereo track's pan-curve control) is
    // switched on with the curve it shows.
    t.showCurveControls = [](ProjektInfo* pi, int32_t index) {
        SampleInfo* track = pi ? TrackAt(pi, index) : nullptr;
        if (!track) return;
        if (HeadControl* c = TrackHeadControls(track)) {
            // The flag is added with OR, so a control that is already on stays on, and nothing
            // here switches one off. The button state is updated afterwards, even for a track
            // without head controls.
            c[kHeadVolumeCurve].flags |= HC_ON;
            if (track->si_TrackFlags & TF_PANCURVE) c[kHeadPanCurve].flags |= HC_ON;
        }
        UpdateCurveButtonState(pi, track);
    };
}

// The entry point of this wiring. It fills the hook tables of the editor window, MIDI playback,
// recording, remote control, panel, timer and controller dialog. The hooks are plain function
// pointers without captured state, so what they need is fetched at the time of the call.
void InstallMidiInputHooks() {
    GetMidiEditorWindowServices().finishRecording = FinishEditorRecordingOnClose;
    GetMidiPlaybackHooks().instrumentMonitoring = [] {
        // Both bits must be set: one in the run flags, one in the engine settings.
        return (RunFlags & 0x10000000u) && (GetEngineSettings().Flags4 & 0x80000000u);
    };
    GetMidiPlaybackHooks().ensureLowLatencyDriver = [] {
        if (IsAsioMode()) AsioCheckOpen(0);
    };
    GetMidiPlaybackHooks().rebuildLowLatencyMonitoring = [](ProjektInfo* pi) -> int32_t {
        // The monitor matrix is rebuilt only under the same run flag that instrumentMonitoring
        // tests. The result is 0 either way.
        if (RunFlags & 0x10000000u) AsioBuildMonitorMatrix(pi, 1);
        return 0;
    };
    InstallTrackRoutineHooks();
    InstallRecorderHooks();
    InstallRemoteHooks();
    InstallPanelHooks();
    GetMainTimerHooks().tickMidiInput = TickMidiInput;
    GetTrackMenuHooks().openControllerAutomationDialog = [](ProjektInfo* pi, SampleInfo* track) {
        EditTrackControllers(pi, track);
    };
    ControllerDialogHooks& d = GetControllerDialogHooks();
    d.vstResolution = [] { return GetOptionValue(11); };
    d.setVstResolution = [](int32_t v) { SetOptionValue(11, v); };
    d.sendPartner = [](int32_t code, int32_t value) { SendPartnerMessage(code, value); };
    d.playing = [] { return PlaybackActive != 0; };
    d.askDeletePoints = [] {
        // 4 and 6 are the Win32 codes for a Yes/No box and the answer Yes, so closing the box in
        // another way deletes nothing.
        return ShowMessage(LoadResString(1716, "Delete all existing automation points for this curve?"), 4) == 6;
    };
    d.chooseColour = [](plat::win::HWND owner, COLORREF* colour) { return plat::win::ChooseColor(owner, colour); };
    d.pluginSlotCount = [](ProjektInfo*, SampleInfo* t) { return t && t->si_Plugins ? t->si_Plugins->psl_Count : 0; };
    d.pluginInfo = [](ProjektInfo* pi, SampleInfo* t, int32_t target, char* name, int size, int32_t* params) {
        VSTPlugin* plugin = GetTrackPlugin(pi, t, target);
        // Without a plug-in in this slot the name and the parameter count are left untouched, so
        // the caller must check the result before using them.
        if (!plugin) return false;
        std::snprintf(name, static_cast<size_t>(size), "%s", plugin->GetName() ? plugin->GetName() : "");
        *params = std::max(0, plugin->GetNumParams());
        return true;
    };
    d.pluginParamName = [](ProjektInfo* pi, SampleInfo* t, int32_t target, int32_t index, char* text, int size) {
        // Starts out empty, so a missing plug-in gives an empty text. A parameter that can be
        // automated gets a suffix, for example "Cutoff (A)".
        char name[256] = {};
        VSTPlugin* plugin = GetTrackPlugin(pi, t, target);
        if (plugin) plugin->GetParamName(index, name);
        std::snprintf(text, static_cast<size_t>(size), "%s%s", name, plugin && plugin->CanBeAutomated(index) ? " (A)" : "");
    };
}
