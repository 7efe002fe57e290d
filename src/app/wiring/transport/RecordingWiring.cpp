// Start-up wiring of the record state, machine control and the effect hosts' windows.
#include "app/wiring/transport/RecordingWiring.h"

#include <algorithm>
#include <string>

#include "AudioEffects/EffectHostHooks.h"
#include "app/bars/TimeDisplay.h"
#include "app/options/SystemOptions.h"
#include "app/record/InputMonitoring.h"
#include "app/record/RecordDialog.h"
#include "app/record/RecordRunWindows.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnitState.h"
#include "audio/record/RecordUnits.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/TrackRender.h"
#include "audio/sync/MachineControl.h"
#include "audio/sync/MidiSync.h"
#include "audio/sync/PartnerLink.h"
#include "audio/sync/SyncState.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ProjectLength.h"
#include "edit/wave/ProjectRename.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/audio/WaveDevice.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "ui/RemoteTransport.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/SectionZoom.h"
#include "view/heads/HeadHooks.h"
#include "view/heads/TrackStateBits.h"

namespace pw = plat::win;

// The folder kind of the files that record a unit's output.
constexpr int kOutputRecordFolderKind = 44;

namespace {

bool RecordingNow() { return Recording.load() != 0; }

// A record start is under way: it waits for external sync or is being started.
bool RecordPending() {
    const RecordRunHooks& h = GetRecordRunHooks();
    return WaitingForSync != 0 || (h.runFlags && (h.runFlags() & RUN_RECORD_STARTING));
}

// The track of a 1-based number, or none.
SampleInfo* TrackByNumber(ProjektInfo* pi, int32_t number) {
    int32_t n = 1;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t), ++n)
        if (n == number) return t;
    return nullptr;
}

int32_t TrackCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t)) ++n;
    return n;
}

// The space bar drives an external machine: the transport window is its remote
// control, the space key starts remote playback, the machine-control output is open
// and synchronisation is not switched off.
bool RemoteSpace(ProjektInfo* pi) {
    const EngineSettings& s = GetEngineSettings();
    if (!(s.Flags3 & OPT_FLAGS3_MMC_REMOTE) || !(s.Flags5 & 0x200u) || !(SyncRunFlags() & RUN_MMC_OUT_OPEN) ||
        IsSyncSuspended())
        return false;
    if (MmcPlaySent) SendMmcStop(pi);
    else SendMmcPlay(pi);
    return true;
}

void ShowRecordErrorCount() {
    const std::string text = RecordErrorCountText(RecordErrorUnit());
    if (text.empty()) return;
    if (RecordDialog && RecordDialog->Handle()) pw::SetWindowText(RecordDialog->Handle(), text.c_str());
    if (CRecordMulti* w = GetRecordMultiWindow(); w && w->Handle()) pw::SetWindowText(w->Handle(), text.c_str());
}

void InstallEffectWindowHooks() {
    EffectHostHooks& e = GetEffectHostHooks();
    e.WindowExists = [](void* w) { return w && pw::IsWindow(static_cast<pw::HWND>(w)); };
    e.SendWindowMessage = [](void* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
        if (w && pw::IsWindow(static_cast<pw::HWND>(w))) pw::SendMessage(static_cast<pw::HWND>(w), msg, wp, lp);
    };
    e.GetWindowRect = [](void* w, int32_t rect[4]) {
        pw::RECT r{};
        if (!w || !pw::GetWindowRect(static_cast<pw::HWND>(w), &r)) return false;
        rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
        return true;
    };
    e.MoveWindowTo = [](void* w, int32_t left, int32_t top) {
        auto h = static_cast<pw::HWND>(w);
        pw::RECT r{};
        if (!h || !pw::GetWindowRect(h, &r)) return;
        pw::POINT p{left, top};
        const bool child = (static_cast<uint32_t>(pw::GetWindowLongPtr(h, pw::GWL_STYLE)) & pw::WS_CHILD) != 0;
        if (child && pw::GetParent(h)) pw::ScreenToClient(pw::GetParent(h), &p);
        pw::MoveWindow(h, p.x, p.y, r.right - r.left, r.bottom - r.top, true);
    };
}

// The device layer tells the MIDI clock and time-code engine about unit starts and
// finished blocks; the synchronised start starts the preloaded input units.
void InstallSyncUnitHooks() {
    DeviceLayerHooks& d = GetDeviceLayerHooks();
    d.onSyncOutputUnitStart = [](AudioOutUnit* u) { OnSyncOutputUnitStart(u && u->pu_DeviceHandle != 0); };
    d.syncOutputBlockDone = [](AudioOutUnit* u, uint32_t position, uint32_t frames) {
        if (u) SyncOutputBlockDone(u->pu_Flags, static_cast<int32_t>(position), static_cast<int32_t>(frames));
    };
    d.onSyncInputUnitStart = [](AudioInUnit* u, int flag) { OnSyncInputUnitStart(u && u->ru_DeviceHandle != 0, flag); };
    d.syncInputBlockDone = [](AudioInUnit* u, uint32_t position) {
        if (u) SyncInputBlockDone(u->ru_Flags, static_cast<int32_t>(position));
    };
    d.syncModeSet = [] {
        return (GetMidiSyncState().flags & (MSYNC_SEND_CLOCK | MSYNC_SEND_MTC | MSYNC_FOLLOW_CLOCK | MSYNC_FOLLOW_MTC)) != 0;
    };
    SyncUnitHooks& su = GetSyncUnitHooks();
    su.inputUnitState = [](int32_t unit) {
        if (unit < 0 || unit >= 128) return 0;
        const AudioInUnit& u = GetAudioInUnits()[unit];
        return u.ru_DeviceHandle ? u.ru_State : 0;
    };
    su.startInputUnit = [](int32_t unit) {
        if (unit >= 0 && unit < 128) StartAIU(&GetAudioInUnits()[unit], 0);
    };
}

// Recording a unit's output while it plays: a new wave project takes the mix block by
// block (appended to its file) and gets its peaks, views and header when the run ends.
ProjektInfo* CreateOutputRecordTarget(ProjektInfo* play, const char* name) {
    if (!play || !name) return nullptr;
    const std::string folder = GetFileKindFolder(kOutputRecordFolderKind, play, nullptr);
    ProjektRequest q{};
    q.pr_Sample.sr_Length = 0;
    q.pr_Sample.sr_Bits = EngineSampleFormat.load() == kEngineFormat16 ? 16 : 32;
    q.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | SF_STEREO;
    q.pr_Sample.sr_Tracks = 1;
    q.pr_Sample.sr_Kind = 1;
    q.pr_Sample.sr_Name = name;
    q.pr_Sample.sr_Folder = folder.c_str();
    q.pr_SampleRate = play->pi_SampleRate;
    q.pr_Tempo = play->pi_Tempo;
    q.pr_Resolution = play->pi_Resolution;
    ProjektInfo* target = OpenRequestedProject(&q);
    if (!target) return nullptr;
    target->pi_TimeFormat = play->pi_TimeFormat;
    target->pi_SampleRate = play->pi_SampleRate;
    ActivateProjekt(play, 0);
    return target;
}

int WriteRecordedBlock(ProjektInfo* target, const void* data, int32_t bytes, int32_t frames) {
    SampleInfo* si = target ? HeadOf<SampleInfo>(&target->pi_TrackList) : nullptr;
    if (!si || !data || bytes <= 0) return 0;
    const int32_t width = std::max(1, si->si_ElementBytes);
    const int64_t end = si->si_Size + bytes / width;
    if (WriteSampleData(si, data, si->si_Size * width, bytes, 0) != bytes) return 0;
    if (si->si_Size < end && !SetSampleSizeAdd(si, end, 1)) return 0;
    target->pi_Length += frames;
    target->pi_Changed = 1;
    return 1;
}

void FinishOutputRecordTarget(ProjektInfo* play, ProjektInfo* target) {
    if (!target) return;
    // The file's header takes the length written; the peaks follow from the file.
    if (SampleInfo* si = HeadOf<SampleInfo>(&target->pi_TrackList)) FinishSampleFile(si, target, -1, 0);
    CalcAllPeaks(target, 0, target->pi_Length);
    ResetProjectViews(target);
    if (play) ActivateProjekt(play, 0);
    SaveWaveProjectIfModified(target);
}

// Error markers where the device lost data: set unless, in punch mode, the unit records
// neither to disk nor through the second destination bit (a monitoring or RAM unit).
bool ErrorMarkerCondition(AudioInUnit* u) {
    if (!u) return false;
    return !(GetEngineSettings().Flags & 0x4u) || (u->ru_Format & 0x6u) != 0;
}

void AddErrorMarker(ProjektInfo* pi, int32_t position, const char* name, uint32_t flags) {
    if (!pi || !IsProjektValid(pi)) return;
    RangeRequest r;
    r.rr_Start = r.rr_End = position;
    r.rr_Name = name;
    r.rr_Mode = 1;
    if (MarkerListEntry* m = NewCursorEntry(pi, r, 0)) m->mle_Flags |= flags;
}

// The recording time of the project's first time-stamped (take) range plus the
// project's time offset (ms, in samples at the project's rate); 0 without such a range.
int64_t RecordingTimeReferenceOf(ProjektInfo* pi) {
    for (auto* r = pi ? HeadOf<MarkerListEntry>(&pi->pi_RangeList) : nullptr; r; r = NextOf(r))
        if (r->mle_Flags & 0x200)
            return r->mle_Time + static_cast<int64_t>(pi->pi_DisplayTimeOffset) * std::max(1, pi->pi_SampleRate) / 1000;
    return 0;
}

// The hardware pitch of the unit that plays the sync project (16.16 fixed point);
// false without an open unit or when its device does not pitch.
bool SetOutputPitch(int32_t pitch) {
    AudioOutUnit* u = GetOutputUnit(SyncCurrentProject());
    if (!u || !u->pu_DeviceHandle) return false;
    return DLLwaveOutSetPitch(u, static_cast<uint32_t>(pitch)) == plat::audio::MMSYSERR_NOERROR;
}

}  // namespace

void InstallRecordingHooks() {
    TimeDisplayHooks& td = GetTimeDisplayHooks();
    td.remainingRecordSamples = [](ProjektInfo* pi) { return GetRecordFreeFrames(pi); };
    td.recordPosition = [](ProjektInfo* pi) { return GetRecordPosition(pi); };
    td.isRecording = RecordingNow;

    RemoteTransportHooks& rt = GetRemoteTransportHooks();
    rt.isRecording = RecordingNow;
    rt.recordPending = RecordPending;
    rt.recordingProject = [] { return RecordProject; };
    rt.mmcMaster = [] { return (GetEngineSettings().Flags3 & OPT_FLAGS3_MMC_MASTER) != 0; };
    rt.sendMmcRewind = [] { SendMmcRewind(SyncCurrentProject()); };
    rt.sendMmcPlay = [] { SendMmcPlay(SyncCurrentProject()); };

    GetRenameHooks().isRecording = [] { return RecordingNow() ? 1 : 0; };

    TrackRenderHooks& tr = GetTrackRenderHooks();
    tr.recordingRuns = [] { return RecordingNow() || RecordPending(); };
    tr.punchState = [] { return PunchState; };
    tr.punchWindow = RecordPunchWindow;
    GetObjectRenderHooks().LimitToPunchIn = LimitToPunchIn;
    // The record modes (Flags 0x4 punch-in, 0x8 live input, 0x200 playback while recording).
    GetAudioEngineHooks().recordPlayOptions = [] { return GetEngineSettings().Flags; };
    GetRenameHooks().buildRecordFileName = [](const std::string& path, int32_t number, uint32_t flags, int stereo,
                                              std::string* out) { BuildRecordFileName(path, out, number, flags, stereo); };

    NotifyHooks& n = GetNotifyHooks();
    n.sendMmcLocate = [](ProjektInfo* pi, int32_t position, int mode) { SendMmcLocate(pi, position, mode); };
    n.sendMmcStopIfEnabled = [](ProjektInfo* pi) { SendMmcStopOnPlaybackEnd(pi); };

    SyncHooks& sh = GetSyncHooks();
    // Machine control in slave mode: Rewind and Fast Forward move the cursor as the
    // remote transport's keys do; Record Strobe is the remote record action.
    sh.remoteCursorLeft = [](ProjektInfo* pi) { RemoteCursorLeft(pi); };
    sh.remoteCursorRight = [](ProjektInfo* pi) { RemoteCursorRight(pi); };
    sh.recordStrobe = [] { RemoteRecord(SyncCurrentProject()); };
    // A chase or a locate beyond the project's end lengthens it.
    sh.resizeProject = [](ProjektInfo* pi, int32_t length) { ResizeProject(pi, length); };
    sh.postOkToForeground = [] {
        if (pw::HWND w = pw::GetForegroundWindow()) pw::PostMessage(w, pw::WM_COMMAND, pw::IDOK, 0);
    };
    sh.trackCount = TrackCount;
    sh.trackRecordFlag = [](ProjektInfo* pi, int32_t track, bool recordingState) {
        SampleInfo* t = TrackByNumber(pi, track);
        if (!t || !(t->si_TrackFlags & kTrackRecordReady)) return false;
        if (!recordingState) return true;
        const int32_t device = GetTrackInputDevice(t);
        if (!RecordingNow() || device < 0 || device >= 128) return false;
        return GetAudioInUnits()[device].ru_Record[GetTrackInputSide(t) ? 1 : 0] != 0;
    };
    sh.setTrackRecordReady = [](ProjektInfo* pi, int32_t track, bool ready) {
        SampleInfo* t = TrackByNumber(pi, track);
        if (!t || (t->si_TrackFlags & kTrackMidiRecord)) return;
        t->si_TrackFlags = ready ? (t->si_TrackFlags | kTrackRecordReady) : (t->si_TrackFlags & ~kTrackRecordReady);
        if (IsInputMonitoringActive()) RefreshInputMonitoring(pi);
    };
    // A synchronised start of a virtual project in record mode.
    sh.startSyncRecord = [](ProjektInfo* pi) {
        PunchState = PunchState == 4 ? 2 : 1;
        return StartRecord(pi, pi->pi_SampleRate, 0, 0, 1) != 0;
    };

    GetMainFrameHooks().showRecordErrorCount = ShowRecordErrorCount;

    SystemOptionsHooks& so = GetSystemOptionsHooks();
    so.stopInputMonitoring = [](ProjektInfo* pi) { StopInputMonitoring(pi); };
    so.startInputMonitoring = [](ProjektInfo* pi) { StartInputMonitoring(pi, pi ? pi->pi_SampleRate : 0); };

    ObjectOpsHooks& oo = GetObjectOpsHooks();
    oo.moveRecordingUnit = [](PlayListEntry* from, PlayListEntry* to) { ReplaceLiveObjectId(nullptr, to, from); };
    oo.forgetRecordingUnit = DetachLiveObject;

    HeadHooks& hh = GetHeadHooks();
    hh.remoteSpace = RemoteSpace;
    hh.toggleDirectMonitoring = [](ProjektInfo* pi, SampleInfo* track) {
        const int32_t device = GetTrackInputDevice(track);
        if (!pi || device < 0 || device >= 128) return false;
        const bool on = !(track->si_TrackFlags & TS_HWMONITOR);
        return SetUnitDirectMonitoring(&GetAudioInUnits()[device], on ? 1 : 0) != 0 && on;
    };

    // The low-latency driver's monitor: the input monitoring switches (the project's
    // monitoring wish and the monitor mix), the phase in which inputs are heard, and
    // the tracks whose input is heard.
    AsioHooks& ah = GetAsioHooks();
    ah.recordPaused = [] { return RecordPaused != 0; };
    ah.trackMonitoringActive = [](SampleInfo* t) { return IsTrackInputMonitored(t) != 0; };
    ah.instrumentMonitoringOff = [] { return IsMonitorMixOff() != 0; };
    ah.monitoringSwitch = [] { return (RunFlags.load() & RUN_MONITOR_WANTED) != 0; };
    ah.monitoringSecondSwitch = [] { return (GetEngineSettings().Flags3 & 0x2u) != 0; };
    ah.inputMonitoringNow = [] { return IsMonitoringPhase() != 0; };

    PlayServiceHooks& ps = GetPlayServiceHooks();
    ps.createRecordTarget = CreateOutputRecordTarget;
    ps.finishRecordTarget = FinishOutputRecordTarget;
    RenderFlowHooks& rf = GetRenderFlowHooks();
    rf.writeRecordedBlock = WriteRecordedBlock;
    rf.projectIsOpen = [](ProjektInfo* pi) { return IsProjektValid(pi); };

    // The device layer's error markers where it lost data while recording.
    DeviceLayerHooks& dl = GetDeviceLayerHooks();
    dl.errorMarkerWanted = ErrorMarkerCondition;
    dl.addErrorMarker = AddErrorMarker;
    // A track heard through the low-latency driver's monitor is not rendered again.
    tr.monitoredDirectly = [](ProjektInfo*, SampleInfo* track) { return IsLowLatencyMonitored(track) != 0; };
    GetAudioFileHooks().recordingTimeReference = RecordingTimeReferenceOf;
    // Hardware pitching for the sync chase: the output unit, or while recording the
    // project's input unit.
    sh.setOutputPitch = SetOutputPitch;
    sh.setInputSpeedFactor = [](double speed) {
        AudioInUnit* u = GetInputUnit(SyncCurrentProject());
        return u && SetInputSpeedFactor(u, speed) != 0;
    };
    // Partner code 110: a record start of the virtual project at its (synchronised) cursor.
    GetPartnerHooks().startRecord = [](ProjektInfo* pi) {
        if (pi && !RecordingNow() && !RecordPending()) StartRecord(pi, pi->pi_SampleRate, 1, 0, 0);
    };
    // The sync block of a project file: a new block starts from the current settings, a
    // loaded one becomes the project's.
    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.getSyncSettings = SyncSettingsToWords;
    ls.applySyncSettings = ApplyProjectSyncSettings;
    // While recording runs with playback the cursor stays where it is.
    hh.cursorStays = [](ProjektInfo*) { return RecordingNow() && PlaybackActive != 0; };

    InstallSyncUnitHooks();
    InstallEffectWindowHooks();
}
