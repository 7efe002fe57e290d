// The record dialog's runs: the Record button (through input unit 0 into a wave
// project, or the multitrack start of a virtual project), the Stop button and the
// stops at a limit, the dialog's own input monitoring, markers placed while
// recording, and the start-up wiring that opens the dialog.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/record/RecordDialog.h"
#include "app/record/InputMonitoring.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/bars/TimeDisplay.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordMonitor.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "edit/bounce/Exporters.h"
#include "edit/markers/MarkerLists.h"
#include "midi/Metronome.h"
#include "engine/base/AppServices.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "platform/os/files/Path.h"
#include "ui/RemoteTransport.h"
#include "view/arrangement/Qor4Doc.h"

namespace pw = plat::win;

namespace {

// Ids of the dialog controls this code touches. kRecord, kPause and kMonitor are check buttons, so
// their pressed look is set by hand from the real state after an action.
constexpr int kRecord = 3, kStop = 4, kPause = 5, kMonitor = 324, kFormat = 483;
constexpr uintptr_t kInfoTimer = 2102;
// Bits of RunFlags. The monitor bit is the project's wish to hear its input: OnMonitor flips it
// and StartDialogMonitoring obeys it. The timed bit makes a recording begin paused until the info
// timer reaches the start time.
[[maybe_unused]] constexpr uint32_t kRunMonitorWanted = 0x4u, kRunTimedArmed = 0x80000u, kRunNoKeepQuestion = 0x800000u;
constexpr uint32_t kCmdRecordOptions = 32903;

EngineSettings& E() { return GetEngineSettings(); }
AudioInUnit* Unit0() { return &GetAudioInUnits()[0]; }
// The first test looks at the project's own fields alone, the two below also ask IsKnownProjekt. A
// virtual project with bit 0x4000000 is not plain and so takes the unit 0 path for monitoring and
// recording targets.
bool IsPlainVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && !(pi->pi_Flags & 0x4000000u); }
bool IsKnownVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && IsKnownProjekt(pi, 2); }
bool IsWaveProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == 1 && IsKnownProjekt(pi, 1); }

pw::HWND MainWindow() {
    CMainFrame* f = GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// The unit's channel parameters of a channel mode: unit channel mode, open bits,
// and whether the left / the right side is recorded.
struct UnitChannels {
    int32_t unitMode;
    uint32_t bits;
    int left, right;
};
// Modes 1 and 2 share the default row, so callers that must tell them apart test channelMode
// themselves. Mode 4 is the one that records the right side: it gives unit mode 2, bits 0x240,
// left 0 and right 1.
UnitChannels ChannelsOf(int32_t channelMode) {
    switch (channelMode) {
        case 0: return {1, 0x240u, 1, 0};
        case 3: return {2, 0x240u, 1, 0};
        case 4: return {2, 0x240u, 0, 1};
        default: return {1, 0x80u, 1, 0};
    }
}

// Gives the name without its extension. A single dot that is left at the end is dropped too, so
// the result can serve as a default file name to which a new extension is added.
std::string Stem(const std::string& name) {
    std::string s = name;
    SetFileExtension(&s, "", 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Opens, preloads and starts unit 0 for monitoring; MonitorRunning says whether it runs.
void OpenMonitorUnit(int32_t rate, uint32_t bits, int32_t unitMode, int reportErrors) {
    AudioInUnit* u = Unit0();
    // Neither side records while monitoring, so the unit can run without a wave project behind it.
    u->ru_Record[0] = u->ru_Record[1] = 0;
    // Raised only around the open call, so code that runs inside it can tell a monitoring open
    // from a recording one. It has to drop again whether or not the open worked.
    MonitorOpening = 1;
    const int opened = OpenAIU(u, rate, 16, bits, unitMode, E().RecordDevice, MainWindow(), 4096, 2, reportErrors);
    MonitorOpening = 0;
    // The input is heard on the play device: its blocks go there as they arrive.
    if (opened && PreLoadAIU(u, 1) && (OpenMonitorOutput(u, E().PlayDevice), StartAIU(u, 0))) {
        MonitorRunning = 1;
        return;
    }
    // Whichever step failed ends here. The unit is closed only if it holds a device handle,
    // because the open itself may have been what failed. Callers need no result: they read
    // MonitorRunning.
    CloseMonitorOutput();
    if (u->ru_DeviceHandle) CloseAIU(u);
    MonitorRunning = 0;
}

// Monitoring ends before the unit stops: while it runs, every buffer that comes back
// is handed to the device again, also those the stop hands back, which the stopped
// device would then keep for good.
// Without playback the audio metronome of a recording plays alone: output unit 0 plays
// its clicks on the beats of `beats` from the record position on, while the input records.
void StartRecordClicks(ProjektInfo* beats, int32_t position) {
    const EngineSettings& s = E();
    // The clicks need a project to take the beats from, bit 0x8000000 of Flags2 set and bit 0x4 of
    // Flags6 clear. Otherwise the recording simply runs without them.
    if (!beats || !(s.Flags2 & 0x8000000u) || (s.Flags6 & 0x4u)) return;
    // The clicks are read here: the playback thread reads no files.
    ClearMetronomeClick();
    std::string problem;
    // A load problem is shown in the status line but does not stop the start.
    if (!LoadClickSamples(&problem) && !problem.empty()) PostStatusText(problem);
    MidiPreRollFrames = 0;
    CountInStartPosition = std::max(0, position);
    if (StartRealTimePlayback(beats, nullptr, kCountInSourceKind, 2, 0)) {
        // Set only once the output really runs, since StopRecordClicks takes this flag as proof
        // that there is something to stop. PlaybackActive goes back to 0 so that the clicks do not
        // count as playback of a project.
        CountingIn = 1;
        PlaybackActive = 0;
        RealtimePreview = 0;
    }
}

// The clicks of a recording without playback end with it.
void StopRecordClicks() {
    // Both tests are needed: the outputs are closed only when unit 0 plays the click source, so a
    // project that plays along is left to StopPlay.
    if (!CountingIn || GetAudioOutUnits()[0].pu_SourceKind != kCountInSourceKind) return;
    StopAudioOutput(nullptr, 0);
    CloseAllAudioOutUnits();
}

// The order is fixed: the running flag first, then the output, then stop and close.
// MonitoringWanted is not touched, so a caller that wants monitoring to come back later sets it to
// 1 itself.
void CloseMonitorUnit() {
    AudioInUnit* u = Unit0();
    MonitorRunning = 0;
    CloseMonitorOutput();
    StopAIU(u);
    CloseAIU(u);
}

}  // namespace

// ---- Recording ----

int Rec::AbortRecordStart() {
    // Returns the dialog to idle after a failed start and also after a normal stop. It neither
    // closes the unit nor clears Recording; the caller must have done both before. The window test
    // allows a call when no window exists.
    WaitingForSync = 0;
    if (Handle()) {
        pw::CheckDlgButton(Handle(), kRecord, 0);
        UpdateRecordControls();
    }
    return 0;
}

bool Rec::RecordFolderUsable() {
    const std::string folder = RecordFolder();
    const std::string local = plat::os::ToLocalPath(folder);
    // The folder is looked up again after it was created, because a reported success alone does
    // not prove that a directory is there now.
    if (!plat::os::IsDirectory(folder) && (!plat::os::CreateFolderWin(folder) || !plat::os::IsDirectory(folder))) {
        ShowMessage("The record folder '" + local + "' does not exist and cannot be created.\n" + std::strerror(errno) +
                        "\n\nChoose another folder for recording.",
                    0);
        return false;
    }
    if (::access(local.c_str(), W_OK) != 0) {
        ShowMessage("The record folder '" + local + "' is read-only (" + std::strerror(errno) +
                        ").\n\nChoose another folder for recording.",
                    0);
        return false;
    }
    // Refreshes capacityMs_, which the next line reads. Only an exact 0 refuses the folder; the
    // initial -1, where no capacity has been worked out, lets the recording go on.
    UpdateRecordInfo();
    if (capacityMs_ == 0) {
        ShowMessage("The disk of the record folder '" + local + "' is full.\n\nChoose another folder for recording.", 0);
        return false;
    }
    return true;
}

// Runs one of three starts: the multitrack start of a virtual project, a wait for external sync,
// or a direct start of unit 0. The direct start opens the unit, prepares the targets, preloads,
// and only then starts the device. Each failure undoes the steps before it and ends in
// AbortRecordStart.
void Rec::OnRecordButton() {
    pw::HWND h = Handle();
    EngineSettings& s = E();
    pw::CheckDlgButton(h, kRecord, 1);
    // A second press stops the run only when the top bit of Flags5 is set. Otherwise the press
    // just has its visual effect undone: the button is set from Recording, so it shows unpressed
    // during a wait for sync.
    if (Recording || WaitingForSync) {
        if (s.Flags5 & 0x80000000u) OnStop();
        pw::CheckDlgButton(h, kRecord, Recording ? 1 : 0);
        return;
    }
    // A timed recording starts now but paused. The info timer in OnMessage lifts the pause when
    // the clock reaches the start time.
    if (RunFlags & kRunTimedArmed) {
        RecordPaused = 1;
        pw::CheckDlgButton(h, kPause, 1);
    }
    if (!caption.empty()) pw::SetWindowText(h, caption.c_str());
    ApplySampleRate(sampleRate, true);
    // Bits 0x4 and 0x8 are cleared before either start path is chosen. Bit 0x200 is left alone and
    // can still ask for playback during the recording further down.
    s.Flags &= ~0xCu;
    // A virtual project with "Create VIP Object": the multitrack record start.
    if (project && project->pi_Kind == 2 && (s.Flags & 0x400u) && !IsExternalSyncActive()) {
        // More than one armed track cannot go into an export format here, so the format falls back
        // to wave before the start.
        if (RecordFormatKind != 0 && currentTrack && CountArmedTracks(project) > 1) {
            RecordFormatKind = 0;
            pw::SendDlgItemMessage(h, kFormat, pw::CB_SETCURSEL, 0, 0);
            // Setting a combo box selection by message sends no change notice, so the handler is
            // called by hand. Without it the controls that depend on the format would keep their
            // old state.
            OnCommand(kFormat, pw::CBN_SELCHANGE, pw::GetDlgItem(h, kFormat));
        }
        StartRecord(project, sampleRate, 0, 1, 0);
        UpdateRecordControls();
        // The result of the start is read from Recording, so a start that failed leaves the button
        // unpressed.
        pw::CheckDlgButton(h, kRecord, Recording ? 1 : 0);
        return;
    }
    // Into a wave project through input unit 0.
    RecordProject = nullptr;
    RecordTargetVip = project;
    StopPlay(1);
    if (RecordFormatKind != 0) {
        ShowMessage(std::string("Recording directly into the format \"") + GetExportKindName(RecordFormatKind) +
                        "\" is not available.\nRecord as \"Wave\" and convert the take afterwards.",
                    0);
        AbortRecordStart();
        return;
    }
    // Only destination 1, RAM, skips the folder check. The initial value -1 is checked like a disk
    // recording.
    if (destination != 1 && !RecordFolderUsable()) {
        AbortRecordStart();
        return;
    }
    std::string name = RecordFileName();
    // The extension follows the destination: "Kick.wav" becomes "Kick.HDP" for disk and "Kick.RAP"
    // for RAM. Stem takes it off again when the default record name is set below.
    SetFileExtension(&name, destination == 1 ? ".RAP" : ".HDP", 1);
    RecordFileName() = name;
    if (IsExternalSyncActive()) {
        // The sync start opens the unit later.
        WaitingForSync = 1;
        // The global flag is what the button and timer code here test, the member is the dialog's
        // own copy. AbortRecordStart clears the global one; the member is cleared by the stop
        // methods.
        waitingForSync = 1;
        PostStatusText("Waiting for Sync...");
        EnableStopButton(true);
        UpdateRecordControls();
        UpdateRecordTimeText();
        return;
    }
    AudioInUnit* u = Unit0();
    // Monitoring occupies the same unit 0, so it must be closed before the unit is opened for
    // recording. The wish is set again so that OnStop can bring the monitoring back.
    if (MonitorRunning) {
        CloseMonitorUnit();
        MonitoringWanted = 1;
    }
    u->ru_Track[0] = u->ru_Track[1] = project && project->pi_Kind == 2 ? FirstArmedAudioTrackIndex(project) : 0;
    const UnitChannels c = ChannelsOf(channelMode);
    // For example a disk recording in mode 3 with waveFormat set gives 0x2 | 0x240 | 0x20 = 0x262,
    // and a RAM recording in mode 2 without it gives 0x1 | 0x80 = 0x81.
    uint32_t flags = (destination == 1 ? 0x1u : 0x2u) | c.bits;
    if (waveFormat) flags |= 0x20u;
    u->ru_Primary = 1;
    u->ru_VirtualProject = nullptr;
    ActivateInputAnalysis(1);
    ClearRecordedWaveProjectMarks();
    ResetInputUnitChannels(nullptr);
    // The stored settings are forced into a usable range: 2 to 10 buffers, and a transfer buffer
    // of at least 1024. A stored 0 thus opens with two buffers of 1024.
    const int32_t buffers = std::clamp(s.RecordBufferNumber, 2, 10);
    if (!OpenAIU(u, sampleRate, 16, flags, c.unitMode, s.RecordDevice, MainWindow(), std::max(1024, s.RecordTransferBuffer),
                 buffers, 1)) {
        AbortRecordStart();
        return;
    }
    u->ru_Record[0] = c.left;
    u->ru_Record[1] = c.right;
    for (int k = 0; k < 2; ++k) {
        // The target was remembered from an earlier run and may have been closed since, so it is
        // used only while it is still a known wave project. Otherwise the side starts without one.
        ProjektInfo* t = RecordTargets().targetProject[k];
        u->ru_Wave[k] = t && IsKnownProjekt(t, 1) ? t : nullptr;
    }
    DefaultRecordFileName() = Stem(RecordFileName());
    ProjektInfo* targetOf = IsPlainVip(project) ? nullptr : project;
    // A plain virtual project is passed as none, because the audio goes into a wave project of its
    // own. On failure the takes are ended before the unit is closed.
    if (!PrepareRecordTargets(u, 0, targetOf, -1)) {
        FinishRecordTakes(u, 0, 0, 0, nullptr, nullptr, -1);
        CloseAIU(u);
        AbortRecordStart();
        return;
    }
    const int side = c.right ? 1 : 0;
    // Stays 0 for a side without sample data. Otherwise it is frames times bytes per element plus
    // the data offset: 44100 frames of 2 bytes after a header of 44 bytes give 88244. The cast
    // comes first so that long files do not overflow 32 bits.
    existingFileBytes = 0;
    if (SampleInfo* si = u->ru_SI[side]; si && si->si_Extension)
        existingFileBytes = static_cast<int64_t>(std::max(1, si->si_FileElementBytes)) * si->si_Size + si->si_Extension->se_DataOffset;
    // The wave project that was actually prepared decides the name shown, which may differ from
    // the one typed.
    if (ProjektInfo* w = u->ru_Wave[side])
        RecordFileName() = w->pi_Name, SetFileExtension(&RecordFileName(), destination == 1 ? ".RAP" : ".HDP", 1);
    ShowRecordFileName();
    // Playback while recording: the project plays once, from its cursor to its end,
    // while unit 0 records (play mode 0x8). The plain play mode would loop the span
    // from the cursor to the end for as long as the recording runs.
    ProjektInfo* playProject = (s.Flags & 0x20Cu) && project && (IsKnownVip(project) || IsWaveProject(project))
                                   ? project
                                   : nullptr;
    // Undoes everything from the preload on. Recording is cleared first because the playback
    // branch raises it before the device runs, and the outputs are reset only if this start used
    // them.
    auto failStart = [&] {
        Recording = 0;
        if (playProject) {
            ResetAllAudioOutUnits(nullptr);
            CloseAllAudioOutUnits();
        }
        FinishRecordTakes(u, 0, 0, 0, nullptr, nullptr, -1);
        if (u->ru_DeviceHandle) CloseAIU(u);
        AbortRecordStart();
    };
    if (!PreLoadAIU(u, 2)) {
        failStart();
        return;
    }
    // The blocks the play renders ahead already belong to the recording: the metronome
    // of a recording clicks in them from the first beat on.
    if (playProject) {
        Recording = 1;
        if (!PreLoadPlay(playProject, 1.0, 0x8)) {
            failStart();
            return;
        }
    }
    // A second run in the same dialog begins where the takes so far end, so takes line up one
    // after another instead of on top of each other.
    if (FinishedRecordRuns > 0) u->ru_StartOffset = u->ru_TakesEnd;
    // The counters and flags from here to Recording are set before StartAIU, because buffers can
    // arrive as soon as the device runs.
    ResetRecordCacheTotals();
    RecordTrackCount = 1;
    RecordAbortRequest = 0;
    RecordAborted = 0;
    StoppedDiskFull = 0;
    Recording = 1;
    // The input starts before the playback, and playback is not tried if the input failed.
    if (!StartAIU(u, 0) || (playProject && !StartPlay(playProject, 0))) {
        failStart();
        return;
    }
    // With playback the metronome already clicks in the rendered blocks, so the separate clicks
    // are for the silent case only. The beats come from the wave project recorded into, or from
    // the dialog's project if that side has none.
    if (!playProject) StartRecordClicks(u->ru_Wave[side] ? u->ru_Wave[side] : project, u->ru_StartOffset);
    recordTimeMs = 0;
    UpdateRecordControls();
    pw::CheckDlgButton(h, kRecord, 1);
}

// The stop must come first: StartDialogMonitoring does nothing while Recording is set, and unit 0
// is only free for monitoring once the take is finished.
void Rec::OnStop() {
    StopRecordingFromDialog();
    RecordPaused = 0;
    pw::CheckDlgButton(Handle(), kPause, 0);
    waitingForSync = 0;
    StartDialogMonitoring(0);
    UpdateRecordInfo();
    ActivateInputAnalysis(1);
}

void Rec::StopRecordingFromDialog() {
    EngineSettings& s = E();
    // Multitrack recordings are ended by StopRecord for the project as a whole. The other branch
    // ends a unit 0 run and also cancels a wait for sync in which nothing was recorded yet.
    if (project && project->pi_Kind == 2 && (s.Flags & 0x400u)) {
        if (Recording) StopRecord(project, 1);
        if (IsKnownVip(project)) AbortRecordStart();
    } else if (Recording || WaitingForSync) {
        StopRecordClicks();
        StopPlay(1);
        WaitingForSync = 0;
        waitingForSync = 0;
        if (Recording) {
            AudioInUnit* u = Unit0();
            // The device stops and hands back what it holds; then the take is kept or not.
            if (u->ru_DeviceHandle && u->ru_State == AOU_STARTED) StopAIU(u);
            // The sample counts compared below are read only after this wait, so the buffers
            // handed back by the stop are part of them.
            WaitForRecordBuffers();
            // A take counts only if a recorded side has grown beyond its starting count. When
            // appending to a wave of 44100 samples, a count still at 44100 means that nothing came
            // in.
            bool recorded = false;
            for (int k = 0; k < 2; ++k)
                if (u->ru_Record[k] && static_cast<int64_t>(u->ru_Samples[k]) > u->ru_StartSamples[k]) recorded = true;
            // The stop asks whether to keep the take (the keep-take dialog).
            StopRecord(nullptr, 1);
            ++FinishedRecordRuns;
            // The waves just recorded become the targets of the next run, which therefore
            // continues in them. The take name moves on only if something was recorded.
            for (int k = 0; k < 2; ++k) RecordTargets().targetProject[k] = LastRecordedWaveProject(k);
            if (recorded) ShowTakeName(TakeNumber() + 1);
        }
        AbortRecordStart();
    }
    // A project that is no longer known is dropped, so the calls after this one see a dialog
    // without a project.
    if (project && !IsKnownVip(project) && !IsWaveProject(project)) project = nullptr;
    PostStatusText("");
    ShowRecordFileName();
    recordTimeMs = 0;
    UpdateRecordTimeText();
    UpdateRecordControls();
}

// ---- Monitoring ----

void Rec::StartDialogMonitoring(int reportErrors) {
    // Needs a known project and does nothing while a recording or monitoring already runs, so it
    // may be called repeatedly. The wish that counts is the RunFlags bit for a plain virtual
    // project and MonitoringWanted for the rest.
    if (!MonitorRunning && !Recording && (IsKnownVip(project) || IsWaveProject(project))) {
        // A virtual project monitors through its tracks (input monitoring of the project).
        if (IsPlainVip(project)) {
            if (RunFlags & kRunMonitorWanted) StartInputMonitoring(project, project->pi_SampleRate);
        } else if (MonitoringWanted) {
            const UnitChannels c = ChannelsOf(channelMode);
            // Bit 0x1 is set in either case. Mode 3 gives 0x241 with unit mode 2, while mode 1
            // passes 0x1 alone.
            const uint32_t bits = channelMode == 1 ? 1u : (c.bits | 0x1u);
            OpenMonitorUnit(sampleRate, bits, c.unitMode, reportErrors);
        }
    }
    // The button shows what really runs, so it stays up when the device could not be opened.
    SetMonitorButton(MonitorRunning != 0);
}

// Pauses monitoring rather than forgetting it: if unit 0 was running, MonitoringWanted stays 1 and
// the next StartDialogMonitoring resumes. Called when nothing runs, it drops the wish, so two
// calls in a row switch monitoring off for good.
void Rec::StopDialogMonitoring() {
    if (MonitorRunning && IsPlainVip(project)) {
        StopInputMonitoring(project);
        MonitorRunning = 0;
    } else if (MonitorRunning) {
        ActivateInputAnalysis(0);
        CloseMonitorUnit();
        MonitoringWanted = 1;
    } else {
        MonitoringWanted = 0;
    }
    SetMonitorButton(false);
}

void Rec::OnMonitor() {
    // Unit 0 is busy while recording, so a press changes nothing and the check mark is put back.
    if (Recording) {
        SetMonitorButton(MonitorRunning != 0);
        return;
    }
    if (IsPlainVip(project)) {
        // The project's monitoring wish, kept for the next open.
        RunFlags ^= kRunMonitorWanted;
        if (RunFlags & kRunMonitorWanted) {
            // Bit 0x2 of Flags3 follows the wish in the stored settings, while RunFlags holds it
            // for the current run.
            E().Flags3 |= 0x2u;
            StartDialogMonitoring(1);
        } else {
            StopDialogMonitoring();
            ActivateInputAnalysis(0);
            E().Flags3 &= ~0x2u;
        }
    } else if (MonitorRunning) {
        // Here the user switched monitoring off, so the wish goes too; otherwise the next OnStop
        // would start it again.
        MonitoringWanted = 0;
        CloseMonitorUnit();
        ActivateInputAnalysis(0);
    } else {
        ActivateInputAnalysis(1);
        OpenMonitorUnit(sampleRate, 1, 2, 1);
        // The wish is set only after a successful open, so a device that failed is not tried again
        // by later calls.
        if (MonitorRunning) MonitoringWanted = 1;
    }
    SetMonitorButton(MonitorRunning != 0);
}

// This and the next two setters accept a missing window or control, so they can be called when the
// dialog has no such button.
void Rec::SetMonitorButton(bool on) {
    if (Handle() && Item(kMonitor)) pw::CheckDlgButton(Handle(), kMonitor, on ? 1 : 0);
}
void Rec::EnableMonitorButton(bool on) {
    if (Handle() && Item(kMonitor)) pw::EnableWindow(Item(kMonitor), on);
}
void Rec::EnableStopButton(bool on) {
    if (Handle() && Item(kStop)) pw::EnableWindow(Item(kStop), on);
}

// ---- Synchronised start ----

int Rec::OpenInputsForSyncStart() {
    // Prepares unit 0 up to the preload but neither starts it nor sets Recording; that is left to
    // the sync start. If recording already runs there is nothing to open.
    if (Recording) return 1;
    AudioInUnit* u = Unit0();
    if (MonitorRunning) {
        CloseMonitorUnit();
        MonitoringWanted = 1;
    }
    RecordProject = nullptr;
    RecordTargets().firstAudioTrack = project && project->pi_Kind == 2 ? FirstArmedAudioTrackIndex(project) : 0;
    EngineSettings& s = E();
    // Without a chosen destination (-1) no storage bit is set and the buffer size is 0, which the
    // open call below raises to 1024.
    uint32_t bits = destination == 1 ? 0x1u : destination == 0 ? 0x2u : 0u;
    const int32_t bufferBytes = destination < 0 ? 0 : std::max(1024, s.RecordTransferBuffer);
    const UnitChannels c = ChannelsOf(channelMode);
    // Mode 1 adds no channel bits and opens with the channel mode the unit already has; the other
    // modes take both from ChannelsOf.
    if (channelMode != 1) bits |= c.bits;
    if (waveFormat) bits |= 0x20u;
    UpdateRecordInfo();
    u->ru_Primary = 1;
    u->ru_VirtualProject = nullptr;
    ClearRecordedWaveProjectMarks();
    ResetInputUnitChannels(nullptr);
    const int32_t buffers = std::clamp(s.RecordBufferNumber, 2, 10);
    // A device that cannot be opened was reported; the start goes on without input.
    if (!OpenAIU(u, sampleRate, 16, bits, channelMode == 1 ? u->ru_ChannelMode : c.unitMode, s.RecordDevice,
                 MainWindow(), std::max(1024, bufferBytes), buffers, 1))
        return 1;
    u->ru_Record[0] = c.left;
    u->ru_Record[1] = c.right;
    for (int k = 0; k < 2; ++k) {
        ProjektInfo* t = RecordTargets().targetProject[k];
        u->ru_Wave[k] = t && IsKnownProjekt(t, 1) ? t : nullptr;
    }
    DefaultRecordFileName() = Stem(RecordFileName());
    if (!PrepareRecordTargets(u, 0, IsPlainVip(project) ? nullptr : project, -1)) {
        FinishRecordTakes(u, 0, 0, 0, nullptr, nullptr, -1);
        CloseAIU(u);
        return 0;
    }
    existingFileBytes = 0;
    // The side is found by which one has sample data, not by the channel mode. The size is worked
    // out as in OnRecordButton.
    const int side = u->ru_SI[0] ? 0 : 1;
    if (SampleInfo* si = u->ru_SI[side]; si && si->si_Extension)
        existingFileBytes = static_cast<int64_t>(std::max(1, si->si_FileElementBytes)) * si->si_Size + si->si_Extension->se_DataOffset;
    // A failed preload returns 0 and so halts the synchronised start, unlike a device that could
    // not be opened. The takes are ended first, then the unit is stopped and closed.
    if (!PreLoadAIU(u, 2)) {
        FinishRecordTakes(u, 0, 0, 0, nullptr, nullptr, -1);
        StopAIU(u);
        CloseAIU(u);
        return 0;
    }
    ResetRecordCacheTotals();
    RecordTrackCount = 1;
    ShowRecordFileName();
    return 1;
}

// ---- The input analysis windows ----

namespace {

constexpr int32_t kMaxAnalysisWindows = 16, kVisualizerKind = 9;
constexpr pw::UINT kMsgDockCheck = 1153;  // WM_USER + 129: the dialog was moved by its user

// The count is clamped because callers index fixed arrays of 16 with it. Only the entries below
// the returned count are filled, and without a hook it is 0.
int32_t InputAnalysisWindows(pw::HWND* windows, int32_t* kinds) {
    const RecordDialogHooks& h = GetRecordDialogHooks();
    return h.inputAnalysisWindows ? std::clamp(h.inputAnalysisWindows(windows, kinds, kMaxAnalysisWindows), 0, kMaxAnalysisWindows)
                                  : 0;
}

}  // namespace

void ActivateInputAnalysis(int on) {
    pw::HWND windows[kMaxAnalysisWindows];
    int32_t kinds[kMaxAnalysisWindows];
    const int32_t n = InputAnalysisWindows(windows, kinds);
    const RecordDialogHooks& h = GetRecordDialogHooks();
    for (int32_t i = 0; i < n; ++i) {
        if (h.setAnalysisWindowActive) h.setAnalysisWindowActive(windows[i], on);
        pw::InvalidateRect(windows[i], nullptr, false);
    }
}

bool InputAnalysisOpen() {
    pw::HWND windows[kMaxAnalysisWindows];
    int32_t kinds[kMaxAnalysisWindows];
    return InputAnalysisWindows(windows, kinds) > 0;
}

void Rec::OnVisualizer() {
    const RecordDialogHooks& h = GetRecordDialogHooks();
    if (!h.toggleInputAnalysis) return;
    // Stored as the wish to keep the windows hidden. It becomes 1 only when open windows are
    // closed here; an attempt that opened none still stores 0.
    int hide = 0;
    if (InputAnalysisOpen()) {
        h.toggleInputAnalysis(0);
        hide = 1;
    } else if (h.toggleInputAnalysis(1) > 0) {
        ActivateInputAnalysis(1);
        DockRecordVisualizer(1);
        StartDialogMonitoring(1);
    }
    GetQor4App().WriteProfileInt("Setup", "HideRecordVisualizer", hide);
    UpdateVisualizerButton();
}

void Rec::OnRecordTuner() {
    const RecordDialogHooks& h = GetRecordDialogHooks();
    if (!h.toggleRecordTuner) return;
    if (GetRecordVisualizer()) {
        h.toggleRecordTuner(0, Handle(), sampleRate);
    } else {
        // Must be read before the tuner opens, since afterwards a window is always open if the
        // call worked. When other analysis windows were already there, peaks and monitoring are
        // left alone.
        const bool first = !InputAnalysisOpen();
        if (h.toggleRecordTuner(1, Handle(), sampleRate) > 0 && first) {
            // The first input window: the peaks start afresh and the input is monitored.
            ActivateInputAnalysis(1);
            StartDialogMonitoring(1);
        }
    }
    UpdateVisualizerButton();
}

// keep spares only the general analysis windows. The tuner check comes second and looks again,
// because the first call may already have closed the window of kind 9.
void Rec::CloseRecordVisualizer(bool keep) {
    const RecordDialogHooks& h = GetRecordDialogHooks();
    if (!keep && h.toggleInputAnalysis && InputAnalysisOpen()) h.toggleInputAnalysis(0);
    // The dialog's tuner closes with it in any case.
    if (h.toggleRecordTuner && GetRecordVisualizer()) h.toggleRecordTuner(0, Handle(), sampleRate);
    if (Handle()) UpdateVisualizerButton();
}

void Rec::UpdateVisualizerButton() {
    const bool open = InputAnalysisOpen();
    pw::CheckDlgButton(Handle(), 235, open ? 1 : 0);
    // Control 236 is usable only while an analysis window is open, as there is nothing for it to
    // act on otherwise.
    pw::EnableWindow(pw::GetDlgItem(Handle(), 236), open);
    if (pw::HWND tuner = pw::GetDlgItem(Handle(), 237)) {
        pw::EnableWindow(tuner, GetRecordDialogHooks().toggleRecordTuner != nullptr);
        pw::ShowWindow(tuner, pw::SW_SHOW);
        pw::CheckDlgButton(Handle(), 237, GetRecordVisualizer() ? 1 : 0);
    }
}

pw::HWND GetRecordVisualizer() {
    pw::HWND windows[kMaxAnalysisWindows];
    int32_t kinds[kMaxAnalysisWindows];
    const int32_t n = InputAnalysisWindows(windows, kinds);
    for (int32_t i = 0; i < n; ++i)
        if (kinds[i] == kVisualizerKind && windows[i]) return windows[i];
    return nullptr;
}

void Rec::ResetInputPeaks() { ActivateInputAnalysis(1); }

void Rec::DockRecordVisualizer(int initial) {
    pw::HWND v = GetRecordVisualizer();
    pw::HWND h = Handle();
    if (!v || !h) return;
    pw::RECT dialog{}, vis{};
    if (!pw::GetWindowRect(h, &dialog) || !pw::GetWindowRect(v, &vis)) return;
    if (initial) {
        visualizerDocked_ = 1;
        // A left of -1 means that no dialog position is stored yet, so the next dock check only
        // records one and does not undock.
        dockedRect_.left = -1;
    } else if (!visualizerDocked_) {
        // An undocked visualizer snaps in when both distances are at most 10. With the dialog's
        // corner at 600, 100, a window at 608, 95 docks and is moved to 600, 100; one at 611, 95
        // stays free.
        visualizerDocked_ = std::abs(vis.left - dialog.right) <= 10 && std::abs(vis.top - dialog.top) <= 10;
    }
    if (!visualizerDocked_) return;
    // Behind the dialog, its top-left corner at the dialog's top-right corner, its size kept.
    pw::SetWindowPos(v, h, dialog.right, dialog.top, vis.right - vis.left, vis.bottom - vis.top, pw::SWP_NOACTIVATE);
    if (initial) pw::InvalidateRect(v, nullptr, true);
}

intptr_t Rec::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM, bool* handled) {
    if (msg == pw::WM_MOVE) {
        DockRecordVisualizer(0);
        return 0;
    }
    // The values 1 and 2 in the low word mean activated, by other means or by a click. The
    // visualizer is then placed right behind the dialog, without being moved or taking the focus.
    if (msg == pw::WM_ACTIVATE && ((w & 0xFFFF) == 1 || (w & 0xFFFF) == 2)) {
        if (pw::HWND v = GetRecordVisualizer())
            pw::SetWindowPos(v, Handle(), 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
        return 0;
    }
    if (msg == 0x480 || msg == 0x492 || msg == 0x493) {
        // An analysis window opened or closed: the buttons show what is open now.
        *handled = true;
        UpdateVisualizerButton();
        return 0;
    }
    if (msg == kMsgDockCheck) {
        // A move by the user (not by docking) undocks the visualizer.
        *handled = true;
        // dockedRect_ holds the dialog's own rectangle from the last check, not the visualizer's.
        // Any changed edge since then ends the docking, and the new rectangle becomes the one to
        // compare with.
        pw::RECT r{};
        pw::GetWindowRect(Handle(), &r);
        if (dockedRect_.left != -1 && (r.left != dockedRect_.left || r.top != dockedRect_.top ||
                                       r.right != dockedRect_.right || r.bottom != dockedRect_.bottom))
            visualizerDocked_ = 0;
        dockedRect_ = r;
        return 0;
    }
    if (msg != pw::WM_TIMER || w != kInfoTimer) return 0;
    *handled = true;
    // Tracks a take asked for are added between takes.
    InsertPendingTracks();
    // A run that ended by itself (a write error, the sample limit) leaves the dialog idle.
    if (!Recording && !WaitingForSync && pw::IsDlgButtonChecked(Handle(), kRecord) == 1) {
        ++FinishedRecordRuns;
        for (int k = 0; k < 2; ++k) RecordTargets().targetProject[k] = LastRecordedWaveProject(k);
        recordTimeMs = 0;
        AbortRecordStart();
    }
    // Timer recording: the pause ends in the minute of the start time.
    if (Recording && RecordPaused && (RunFlags & kRunTimedArmed)) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Local time as seconds since midnight, the unit of RecordStartTime. A start at 20:00 is
        // 72000, and the pause ends at the first timer tick from 72000 to 72059; a recording armed
        // later waits for the next day.
        const int32_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        if (seconds >= E().RecordStartTime && seconds <= E().RecordStartTime + 59) {
            RecordPaused = 0;
            pw::CheckDlgButton(Handle(), kPause, 0);
        }
    }
    UpdateRecordInfo();
    return 0;
}

// ---- Markers ----

void Rec::SetRecordMarker(AudioInUnit* u, int editId) {
    if (!Recording || !u) return;
    pw::HWND h = Handle();
    std::string text = pw::GetDlgItemString(h, editId);
    if (text.size() > 24) text.resize(24);
    std::string name = text;
    // A number at the end of the text takes over the counter: "Marker 7" sets it to 7, and after
    // the marker is placed the field offers "Marker 8".
    const int number = SetNumberSuffix(&name, -1);
    if (number >= 0) {
        markerCounter_ = number;
        SetNumberSuffix(&name, -2);
    } else {
        // Text without a number gets the counter: "Chorus" with counter 3 becomes "Chorus 3", and
        // an empty field becomes "3 R".
        char buf[64];
        if (text.empty()) std::snprintf(buf, sizeof buf, "%d R", markerCounter_);
        else std::snprintf(buf, sizeof buf, "%s %d", text.c_str(), markerCounter_);
        name = buf;
    }
    MarkerListEntry* last = nullptr;
    for (int k = 0; k < 2; ++k) {
        ProjektInfo* wave = u->ru_Wave[k];
        if (!u->ru_Record[k] || !wave || !IsKnownProjekt(wave, 1)) continue;
        RangeRequest r;
        // The wave's marker sits at the current sample count of its side, with no conversion, as
        // the wave has the recording's own positions.
        r.rr_Start = r.rr_End = static_cast<int32_t>(u->ru_Samples[k]);
        r.rr_Name = name.c_str();
        r.rr_Mode = 1;
        if (MarkerListEntry* m = NewCursorEntry(wave, r, 0)) {
            m->mle_Flags |= 0x40u;  // a marker of this run: it goes when the take is not kept
            NotifyMarkerChanged(wave, m, 1);
            last = m;
        }
    }
    if (ProjektInfo* vip = u->ru_Projekt; vip && IsKnownProjekt(vip, 2)) {
        const int k = u->ru_Record[0] ? 0 : 1;
        // In the virtual project the position is the start offset plus the part recorded in this
        // run, scaled to the project's rate. With offset 1000, 48000 new samples at 48000 Hz and a
        // project at 96000 Hz the marker lands at 97000.
        double recorded = static_cast<double>(u->ru_Samples[k]) - u->ru_StartSamples[k];
        int32_t unitRate = u->ru_Rate;
        // With this bit the recording is resampled to 44100, so the count is first divided by the
        // factor and then treated as 44100 Hz. The max with 1 below prevents a division by zero.
        if (E().Flags & 0x800000u) {
            if (RecordResampleFactor > 0) recorded /= RecordResampleFactor;
            unitRate = 44100;
        }
        RangeRequest r;
        r.rr_Start = r.rr_End =
            u->ru_StartOffset + static_cast<int32_t>(static_cast<double>(vip->pi_SampleRate) / std::max(1, unitRate) * recorded);
        r.rr_Name = name.c_str();
        r.rr_Mode = 1;
        if (MarkerListEntry* m = NewCursorEntry(vip, r, 0)) {
            NotifyMarkerChanged(vip, m, 1);
            last = m;
        }
    }
    // The virtual project's marker wins over those in the waves. If no marker could be placed, the
    // previous one stays current.
    if (last) CurrentRecordMarker = last;
    pw::SetFocus(Item(editId));
    ++markerCounter_;
    pw::SetDlgItemText(h, editId, ("Marker " + std::to_string(markerCounter_)).c_str());
    // Cleared last, because setting the field's text may itself be reported as an edit, and the
    // default name must not rename the marker just placed.
    markerNameTyped_ = false;
}

void Rec::RenameRecordMarker(AudioInUnit* u, int editId) {
    // Leaving the field renames the last marker only when the user typed a name: the
    // next marker's default text is no name for it.
    if (!CurrentRecordMarker || !u || !markerNameTyped_) return;
    std::string text = pw::GetDlgItemString(Handle(), editId);
    if (text.size() > 28) text.resize(28);
    // A copy is needed, because renaming the first marker can change the name the others are still
    // searched by. Markers from one press share that name, which is how the loop finds them in
    // each project.
    const std::string old = CurrentRecordMarker->mle_Name ? CurrentRecordMarker->mle_Name : "";
    std::vector<ProjektInfo*> projects;
    if (u->ru_Projekt && IsKnownProjekt(u->ru_Projekt, 2)) projects.push_back(u->ru_Projekt);
    for (ProjektInfo* w : u->ru_Wave)
        if (w && IsKnownProjekt(w, 1)) projects.push_back(w);
    for (ProjektInfo* p : projects)
        if (MarkerListEntry* m = FindCursorByName(p, old.c_str())) {
            SetMarkerName(m, text.c_str());
            NotifyMarkerChanged(p, m, 1);
        }
    // The rename is done once per marker; leaving the field again does nothing until a new marker
    // is set.
    CurrentRecordMarker = nullptr;
}

// ---- Start-up ----

namespace {

ProjektInfo* ActiveProject() {
    CQor4Doc* doc = ActiveProjectDocument();
    return doc ? doc->Project() : nullptr;
}

}  // namespace

void InstallRecordDialogHooks() {
    // "Record Options..." opens the dialog for the active project.
    MainFrameHooks& mf = GetMainFrameHooks();
    // The handler installed before is copied into the new one and gets the commands not meant for
    // the dialog. Without this step other project commands would be lost.
    auto projectCommand = mf.projectCommand;
    mf.projectCommand = [projectCommand](UINT id, int code, pw::CmdUI* ui) {
        if (id == kCmdRecordOptions) {
            // The same handler answers the request for the menu state: the entry is disabled while
            // the dialog is open, so a second one cannot be started from it.
            if (code == pw::CN_UPDATE_COMMAND_UI) {
                if (ui) ui->Enable(RecordDialog == nullptr);
                return true;
            }
            ShowRecordDialog(ActiveProject());
            return true;
        }
        return projectCommand && projectCommand(id, code, ui);
    };
    RemoteTransportHooks& rt = GetRemoteTransportHooks();
    rt.showRecordDialog = [] { ShowRecordDialog(ActiveProject()); };
    rt.startRecordFromDialog = [] {
        // False tells the transport that no dialog took the command. True means only that the
        // button handler ran, not that a recording started.
        if (!RecordDialog) return false;
        RecordDialog->OnRecordButton();
        return true;
    };
    SyncHooks& sh = GetSyncHooks();
    sh.recordDialogExists = [] { return RecordDialog != nullptr; };
    sh.stopRecordingFromDialog = [] {
        if (RecordDialog) RecordDialog->StopRecordingFromDialog();
    };
    // Returns 0 when no dialog is open, so the time display can tell that there is no dialog rate
    // to use.
    GetTimeDisplayHooks().recordDialogRate = [] { return RecordDialog ? RecordDialog->sampleRate : 0; };
}
