#include "audio/record/RecordRun.h"
#include "audio/record/RecordWriter.h"

#include <algorithm>
#include <string>

#include "audio/devices/AudioUnits.h"
#include "audio/midi/MidiInput.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackThread.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/threads/Clock.h"
#include "storage/open/OpenProjects.h"

int32_t WaitingForSync = 0;
int32_t RecordDisplayActive = 0;
int32_t KeepDialogOpen = 0;
int32_t PartnerStopping = 0;
int32_t MidiOnlyRecording = 0;
int32_t RecordStartPos = 0;
int32_t CountInOffset = 0;
std::vector<uint32_t> PauseTimes;
ProjektInfo* RecordProject = nullptr;

RecordRunHooks& GetRecordRunHooks() {
    static RecordRunHooks h;
    return h;
}

namespace {

bool g_stopping = false;
bool MidiRecordRunning = false;  // the MIDI side of the run records
// The range a count-in moved to its start (restored when the run stops).
struct CountInRange {
    ProjektInfo* project = nullptr;
    int32_t left = 0, right = 0;
} g_countInRange;
ProjektInfo* g_lastRecorded[2] = {nullptr, nullptr};

RecordRunHooks& H() { return GetRecordRunHooks(); }
uint32_t Run() { return H().runFlags ? H().runFlags() : 0; }
void ChangeRun(uint32_t set, uint32_t clear) {
    if (H().changeRunFlags) H().changeRunFlags(set, clear);
}
bool MonitorWanted() { return (Run() & RUN_MONITOR_WANTED) != 0; }
void Status(int pane, const char* text) {
    if (H().statusText) H().statusText(pane, text);
}
void StopMonitoringIfWanted(ProjektInfo* project) {
    if (MonitorWanted() && H().stopInputMonitoring) H().stopInputMonitoring(project);
}
void RestartMonitoringIfWanted(ProjektInfo* project) {
    if (MonitorWanted() && H().startInputMonitoring && project) H().startInputMonitoring(project, project->pi_SampleRate);
}

bool ExternalSync() {
    return (GetMidiLayerServices().SyncFlags.load() & 0x3u) && !(GetEngineSettings().Flags5 & 0x4000u);
}

bool IsOpenVirtualProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && IsKnownProjekt(pi, 2); }

// The program's media link plays along with a recording from the media time of the
// record start (the playback of a project's own link stays off while recording).
void StartLinkedMediaWithRecording(const ProjektInfo* project) {
    if (H().playLinkedMediaGlobal) H().playLinkedMediaGlobal(project->pi_SampleRate, RecordStartPos);
}

void ResetPauseTimes() {
    PauseTimes.clear();
    if (RecordPaused) PauseTimes.push_back(0);
}

// The wave projects the run made or continued go back to plain wave projects, and
// the units of the run forget the run.
void DiscardPreparedTakes() {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_Flags & 0x2u) FinishRecordTakes(&units[i], 0, 0, 0, nullptr, nullptr, -1);
    // A target made for a unit whose preparation failed half way is empty: it goes too.
    for (int i = 0; i < kMaxUnits; ++i)
        for (ProjektInfo*& w : units[i].ru_Wave) {
            if (!w || !IsKnownProjekt(w, 1) || !(w->pi_Flags & PF_RECORDTARGET) || w->pi_Length != 0) continue;
            std::string path;
            JoinPath(w->pi_Folder, w->pi_Name, &path);
            DeleteProjekt(w);
            DeleteWaveFiles(path.c_str());
            w = nullptr;
        }
    ClearRecordedWaveProjectMarks();
}

// Everything a start that did not start leaves behind goes: the units, the prepared
// files, the run's project.
int FailStart(ProjektInfo* project, bool restartMonitoring) {
    Recording = 0;
    PunchState = 0;
    if (g_countInRange.project == project && project) {
        project->pi_RangeInfo.ri_Left = g_countInRange.left;
        project->pi_RangeInfo.ri_Right = g_countInRange.right;
    }
    g_countInRange = {};
    CountInOffset = 0;
    StopRecordInputUnits(project);
    DiscardPreparedTakes();
    CloseAllInputUnits();
    RecordProject = nullptr;
    RecordDisplayActive = 0;
    WaitingForSync = 0;
    ChangeRun(0, RUN_RECORD_STARTING);
    if (restartMonitoring) RestartMonitoringIfWanted(project);
    return 0;
}

// Opens, prepares and preloads the units of the record-ready tracks: 1 ready.
int PrepareUnits(ProjektInfo* project, int32_t sampleRate) {
    if (!OpenRecordInputUnits(project, nullptr, sampleRate, GetRecordBufferSize(project),
                              std::max(2, GetRecordBufferCount()), 1))
        return 0;
    if (!PrepareTrackRecordFiles(project)) return 0;
    return 1;
}

void OpenRecordWindow(ProjektInfo* project, int fromTransport, int waiting) {
    const EngineSettings& s = GetEngineSettings();
    if (s.Flags5 & 0x20000u) return;
    if (fromTransport && (s.Flags5 & 0x40000u)) return;
    if (waiting ? (PunchState & 0x1u) : PunchState == 1) return;
    if (H().openRecordWindow) H().openRecordWindow(project, waiting);
}

// The common take length of the run: the first channel's, replaced by a later one
// only when that is shorter by less than a second.
int32_t CommonTakeLength() {
    const EngineSettings& s = GetEngineSettings();
    const int32_t offset = (s.Flags & 0x20Cu) && H().recordWhilePlayOffset ? H().recordWhilePlayOffset() : 0;
    int32_t length = -1;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioInUnit& u = units[i];
        if (!(u.ru_Flags & 0x2u)) continue;
        for (int k = 0; k < 2; ++k) {
            if (!u.ru_Record[k] || !u.ru_Wave[k]) continue;
            const int32_t n =
                static_cast<int32_t>(u.ru_Samples[k]) - u.ru_StartSamples[k] - offset - u.ru_TakeOffset;
            if (length < 0 || (n < length && length - n < u.ru_Wave[k]->pi_SampleRate)) length = n;
        }
    }
    return length;
}

}  // namespace

int IsPunchOrLiveRecordProject(const ProjektInfo* pi) {
    return pi && pi->pi_Kind == 2 && !(pi->pi_Flags & 0x4000000u) && (GetEngineSettings().Flags & 0xCu) ? 1 : 0;
}

int32_t CurrentRecordTime(const ProjektInfo* project) {
    const AudioInUnit* u = project ? GetInputUnit(project) : &GetAudioInUnits()[0];
    if (!u) u = &GetAudioInUnits()[0];
    return std::max(0, u->ru_Frames);
}

// The marked record-start copy and the project it belongs to.
ProjektInfo* g_recordUndoCopy = nullptr;
ProjektInfo* g_recordUndoOwner = nullptr;

void MarkRecordUndoCopy(ProjektInfo* vip) {
    g_recordUndoCopy = g_recordUndoOwner = nullptr;
    // The run's punch-out copy must not replace a copy of an earlier run.
    LastUndoOperationId() = 0;
    if (!vip || vip->pi_Kind != 2) return;
    ProjektInfo* newest = HeadOf<ProjektInfo>(&vip->pi_UndoList);
    if (!newest) newest = CreateUndoProjekt(vip, 563, 1, 0);
    if (!newest) return;
    g_recordUndoCopy = newest;
    g_recordUndoOwner = vip;
}

int UndoRecording(ProjektInfo* vip) {
    if (!vip || vip != g_recordUndoOwner || !g_recordUndoCopy) return 0;
    bool found = false;
    for (ProjektInfo* c = HeadOf<ProjektInfo>(&vip->pi_UndoList); c; c = NextOf(c))
        if (c == g_recordUndoCopy) found = true;
    if (!found) return g_recordUndoCopy = g_recordUndoOwner = nullptr, 0;
    while (HeadOf<ProjektInfo>(&vip->pi_UndoList) != g_recordUndoCopy)
        DeleteUndoProjekt(HeadOf<ProjektInfo>(&vip->pi_UndoList), vip, 0);
    vip->pi_UndoPosition = 0;
    const int r = RestoreUndoProjekt(vip);
    vip->pi_UndoPosition = 0;
    g_recordUndoCopy = g_recordUndoOwner = nullptr;
    if (H().redrawProject) H().redrawProject(vip);
    return r;
}

void RemoveStaleTakeRanges() {
    if (!GI) return;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) {
        bool removed = false;
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&w->pi_RangeList); r;) {
            MarkerListEntry* next = NextOf(r);
            if ((r->mle_Flags & 0x10000u) && (r->mle_Start >= w->pi_Length || r->mle_End > w->pi_Length)) {
                if (RemoveNode(&r->node, &w->pi_RangeCount)) {
                    if (w->pi_CurrentRange == r) w->pi_CurrentRange = nullptr;
                    FreeMarkerListEntry(r);
                    removed = true;
                }
            }
            r = next;
        }
        if (removed) w->pi_RangeInfo.ri_Right = w->pi_RangeInfo.ri_Left;
    }
}

// The play mode of a run that plays along: the project is extended while the
// recording goes on at its end.
constexpr uint32_t kPlayExtendWhileRecording = 0x400000u;

RecordMidiHooks& GetRecordMidiHooks() {
    static RecordMidiHooks hooks;
    return hooks;
}

// A MIDI-only run into the MIDI editor's object plays the project along.
static bool g_midiOnlyPlays = false;
// Where the project stands at the MIDI input's time 0 in a MIDI-only run: the record
// start, or with a count-in the count-in's start (before a padded pre-roll).
static int32_t g_midiOnlyInputStart = 0;

// The metronome's count-in of a run that plays along from `start`: its length in frames
// (0 without one). The play starts the count-in's bars before the record start: the
// range (or cursor) moves back to where they begin, kept to be put back at the stop;
// *preRoll takes the silence played before the first bar when the count-in reaches
// back past the project's start (else 0).
static int32_t StartCountIn(ProjektInfo* project, int32_t start, int32_t* preRoll) {
    *preRoll = 0;
    if (!GetRecordMidiHooks().computeCountIn) return 0;
    int32_t padded = 0, from = start;
    const int32_t length = GetRecordMidiHooks().computeCountIn(project, start, &padded, &from);
    if (length <= 0 || from < 0 || from > start || length < start - from) return 0;
    if (from < start) {
        RangeInfo& r = project->pi_RangeInfo;
        g_countInRange = {project, r.ri_Left, r.ri_Right};
        if (r.ri_Left == r.ri_Right) r.ri_Left = r.ri_Right = from;
        else if (r.ri_Left <= r.ri_Right) r.ri_Left = from;
        else r.ri_Right = from;
    }
    if (padded) *preRoll = length - (start - from);
    return length;
}

static int EditorRecordMode(ProjektInfo* project) {
    return GetRecordMidiHooks().editorRecords ? GetRecordMidiHooks().editorRecords(project) : 0;
}

// A run with MIDI tracks armed (or the MIDI editor recording) and no audio track: only
// the MIDI inputs record.
static int StartMidiOnlyRecord(ProjektInfo* project, int fromTransport, int fromRecordDialog) {
    if (!GetRecordMidiHooks().start) return 0;
    StopPlayIfPlaying(project);
    RecordStartPos = std::max(0, std::min(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right));
    ResetPauseTimes();
    RecordProject = project;
    if (GetRecordMidiHooks().start(project, ExternalSync() ? 1 : 0) <= 0) {
        RecordProject = nullptr;
        return 0;
    }
    // The project plays from the record start while the editor records (started before
    // the run counts as recording: the play's start closes the input units, which would
    // end a run that had begun). A count-in of whole bars plays first, as in every run
    // that plays along: the playback starts that much before the record start (the range
    // moves there until the run stops), after a pre-roll of silence when it would start
    // before the project start; the input's time 0 lies at the count-in's start.
    g_midiOnlyInputStart = RecordStartPos;
    const bool plays = EditorRecordMode(project) == 2;
    if (plays) {
        const int32_t start = RecordStartPos;
        int32_t preRoll = 0;
        if (const int32_t length = StartCountIn(project, start, &preRoll); length > 0) {
            CountInOffset = length;
            MidiPreRollFrames = preRoll;
            g_midiOnlyInputStart = start - length;
        }
    }
    // The run is MIDI-only from here on, so that the blocks the play renders first (the
    // count-in's first beats) already take the metronome of a recording.
    MidiOnlyRecording = 1;
    g_midiOnlyPlays = plays && PreLoadPlay(project, 1.0, PRELOAD_CURSOR_FORWARD) && StartPlay(project, 0);
    // Without playback the count-in is the audio metronome's own output, as in an audio
    // run that does not play along: the count-in unit plays the clicks from the
    // count-in's start while the input records; the start stays where it is.
    const EngineSettings& es = GetEngineSettings();
    if (!plays && (es.Flags2 & 0x8000000u) && GetRecordMidiHooks().computeCountIn) {
        const int32_t start = RecordStartPos;
        int32_t padded = 0, from = start;
        const int32_t length = GetRecordMidiHooks().computeCountIn(project, start, &padded, &from);
        if (length > 0 && from >= 0 && from <= start && length >= start - from) {
            CountInOffset = length;
            MidiPreRollFrames = padded ? length - (start - from) : 0;
            CountInStartPosition = from;
            g_midiOnlyInputStart = start - length;
            if (!(es.Flags6 & 0x4u)) {
                if (StartRealTimePlayback(project, nullptr, kCountInSourceKind, 2, 0)) {
                    CountingIn = 1;
                    PlaybackActive = 0;
                    RealtimePreview = 0;
                } else {
                    MidiPreRollFrames = 0;
                }
            }
        }
    }
    MidiOnlyRecording = 1;
    MidiRecordRunning = true;
    Recording = 1;
    RecordDisplayActive = 1;
    if (!fromRecordDialog) OpenRecordWindow(project, fromTransport, 0);
    return 1;
}

int32_t MidiOnlyInputStart() { return MidiOnlyRecording ? g_midiOnlyInputStart : RecordStartPos; }

static int StopMidiOnlyRecord(ProjektInfo* project) {
    g_stopping = true;
    if (g_midiOnlyPlays) StopPlayIfPlaying(project);
    g_midiOnlyPlays = false;
    // The count-in unit of a run without playback.
    if (CountingIn && GetAudioOutUnits()[0].pu_SourceKind == kCountInSourceKind) {
        StopAudioOutput(nullptr, 0);
        CloseAllAudioOutUnits();
    }
    Recording = 0;
    // The range a count-in moved goes back to the cursor it had.
    if (g_countInRange.project == project && project) {
        project->pi_RangeInfo.ri_Left = g_countInRange.left;
        project->pi_RangeInfo.ri_Right = g_countInRange.right;
    }
    g_countInRange = {};
    CountInOffset = 0;
    MidiPreRollFrames = 0;
    if (GetRecordMidiHooks().finish) GetRecordMidiHooks().finish(project, 1, g_midiOnlyInputStart);
    MidiRecordRunning = false;
    if (H().closeRecordWindow) H().closeRecordWindow();
    if (IsOpenVirtualProject(project)) {
        CreateUndoProjekt(project, 563, 0, 0);
        project->pi_Changed = 1;
    }
    RecordProject = nullptr;
    MidiOnlyRecording = 0;
    RecordDisplayActive = 0;
    g_stopping = false;
    if (IsOpenVirtualProject(project) && H().redrawProject) H().redrawProject(project);
    return 1;
}

int StartRecord(ProjektInfo* project, int32_t sampleRate, int fromTransport, int fromRecordDialog, int) {
    if (Recording || WaitingForSync || !project || project->pi_Kind != 2) return 0;
    EngineSettings& s = GetEngineSettings();
    int32_t audio = 0, midi = 0;
    const bool intoEditor = EditorRecordMode(project) != 0;
    if (GetRecordTrackState(project, &audio, &midi) == 0 && !intoEditor) {
        if (!(s.Flags4 & 0x80u)) {
            int again = 1;
            if (!TwoChoiceRequester(LoadResString(324, "No Record Track selected.\nPlease select the \"R\" button in "
                                                       "the VIP track\nor disable Punch In or Live Input mode!\n\nTo "
                                                       "arm the active track for recording click \"Continue\"."),
                                    21247, 21368, &again, 0))
                return 0;
            if (!again) s.Flags4 |= 0x80u;
        }
        // The current track is armed.
        const int32_t count = std::max<int32_t>(1, project->pi_Mode);
        const int32_t want = std::clamp<int32_t>(H().currentTrack ? H().currentTrack(project) : 0, 0, count - 1);
        SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList);
        for (int32_t i = 0; t && i < want && NextOf(t); ++i) t = NextOf(t);
        if (!t) return 0;
        t->si_TrackFlags |= kTrackRecordReady;
        audio = 1;
    }
    if (intoEditor) midi = std::max<int32_t>(midi, 1);
    ArmedAudioTracks = audio;
    if (audio == 0) return midi > 0 ? StartMidiOnlyRecord(project, fromTransport, fromRecordDialog) : 0;
    s.Flags |= 0x400u;
    // The cursor to the end of the last object: the next recording starts there.
    if ((s.Flags5 & 0x10000000u) && !(s.Flags & 0x204u)) {
        int32_t end = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT) end = std::max(end, o->ple_EndZeit);
        if (IsPunchInMode(project)) end += s.CDPauseInSamples;
        if (H().setCursor) H().setCursor(project, end, 1);
        else project->pi_RangeInfo.ri_Left = project->pi_RangeInfo.ri_Right = end;
    }
    MidiOnlyRecording = 0;
    RecordStartPos = std::max(0, std::min(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right));
    if ((s.Flags & 0x8u)) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
            if ((t->si_TrackFlags & kTrackRecordReady) && t->si_InputMode != 4) {
                ShowMessage(LoadResString(33399, "The realtime input works with stereo mode for the record tracks only! "), 0);
                return 0;
            }
    }
    StopPlayIfPlaying(project);
    RecordProject = project;
    RecordDisplayActive = 1;
    Status(1, "");
    ResetPauseTimes();
    // External synchronisation: the files are prepared, the units wait closed, and the
    // sync source's start continues the run (ResumeRecordAfterSync).
    if (ExternalSync()) {
        StopMonitoringIfWanted(project);
        AudioInUnit* units = GetAudioInUnits();
        for (int i = 0; i < kMaxUnits; ++i) units[i].ru_Frames = 0;
        WaitingForSync = 1;
        Status(0, "Waiting for Sync...");
        StopRecordInputUnits(project);
        CloseAllInputUnits();
        ValidateRecordTargetProjects();
        // The MIDI inputs start with the sync signal too.
        if (midi > 0 && GetRecordMidiHooks().start) MidiRecordRunning = GetRecordMidiHooks().start(project, 1) > 0;
        if (!fromRecordDialog) OpenRecordWindow(project, fromTransport, 1);
        return 1;
    }
    ChangeRun(RUN_RECORD_STARTING, 0);
    StopMonitoringIfWanted(project);
    if (!IsOpenVirtualProject(project)) return FailStart(project, false);
    StopRecordInputUnits(project);
    CloseAllInputUnits();
    if (!PrepareUnits(project, sampleRate)) return FailStart(project, true);
    ResetRecordCacheTotals();
    RecordTrackCount = audio;
    g_recordUndoCopy = g_recordUndoOwner = nullptr;
    const int32_t start = RecordStartPos;
    AudioInUnit* units = GetAudioInUnits();
    // Punch, live and record-while-playing runs play the project along from the range
    // start; the project grows while the recording goes on past its end.
    const bool playAlong = (s.Flags & 0x20Cu) != 0;
    // A count-in of whole bars: the playback starts that much before the cursor (the
    // range moves there until the run stops) and the takes leave the count-in out. A
    // count-in that would start before the project start plays from the project start
    // after a pre-roll of silence that holds the clicks before it.
    int32_t countIn = 0;
    MidiPreRollFrames = 0;
    if (playAlong) countIn = StartCountIn(project, start, &MidiPreRollFrames);
    CountInOffset = countIn;
    for (int i = 0; i < kMaxUnits; ++i) units[i].ru_TakeOffset = countIn;
    if (AudioInUnit* input = GetInputUnit(project)) {
        if (!(s.Flags & 0x4u)) input->ru_StartOffset = start;
        input->ru_Position = start;
    }
    MonitorRunning = 0;
    RecordAbortRequest = RecordAborted = StoppedDiskFull = 0;
    if (!PreloadRecordInputUnits(project, 2)) return FailStart(project, true);
    Recording = 1;
    if (playAlong && !PreLoadPlay(project, 1.0, kPlayExtendWhileRecording)) {
        ResetAllAudioOutUnits(nullptr);
        CloseAllAudioOutUnits();
        return FailStart(project, true);
    }
    // Without playback the count-in is the audio metronome's own output: unit 0 plays
    // the clicks from the count-in's start (after a pre-roll padded before the project
    // start) while the input units record; the takes leave the count-in out.
    bool clickSource = false;
    if (!playAlong && (s.Flags2 & 0x8000000u) && GetRecordMidiHooks().computeCountIn) {
        int32_t padded = 0, from = start;
        const int32_t length = GetRecordMidiHooks().computeCountIn(project, start, &padded, &from);
        if (length > 0 && from >= 0 && from <= start && length >= start - from) {
            CountInOffset = length;
            for (int i = 0; i < kMaxUnits; ++i) units[i].ru_TakeOffset = length;
            MidiPreRollFrames = padded ? length - (start - from) : 0;
            CountInStartPosition = from;
            clickSource = !(s.Flags6 & 0x4u);
        }
    }
    const uint32_t startFlags = playAlong ? 0x110u : 0x10u;
    if (!StartRecordInputUnits(project, 0, startFlags) || (playAlong && !StartPlay(project, startFlags))) {
        if (playAlong) {
            StopPlay(1);
            CloseAllAudioOutUnits();
        }
        MidiPreRollFrames = 0;
        return FailStart(project, true);
    }
    if (clickSource) {
        if (StartRealTimePlayback(project, nullptr, kCountInSourceKind, 2, 0)) {
            // The count-in unit plays while the record engine runs alone.
            CountingIn = 1;
            PlaybackActive = 0;
            RealtimePreview = 0;
        } else {
            MidiPreRollFrames = 0;
        }
    }
    ChangeRun(0, RUN_RECORD_STARTING);
    StartLinkedMediaWithRecording(project);
    if (midi > 0 && GetRecordMidiHooks().start) MidiRecordRunning = GetRecordMidiHooks().start(project, 0) > 0;
    if (!fromRecordDialog) OpenRecordWindow(project, fromTransport, 0);
    return 1;
}

int ResumeRecordAfterSync() {
    ProjektInfo* project = RecordProject;
    if (!project || !WaitingForSync) return 0;
    if (!IsOpenVirtualProject(project)) return FailStart(project, false);
    ResetPauseTimes();
    StopRecordInputUnits(project);
    CloseAllInputUnits();
    ValidateRecordTargetProjects();
    if (!PrepareUnits(project, project->pi_SampleRate)) return FailStart(project, true);
    ResetRecordCacheTotals();
    RecordTrackCount = ArmedAudioTracks;
    PunchState = 0;
    if (AudioInUnit* input = GetInputUnit(project)) {
        if (!(GetEngineSettings().Flags & 0x4u)) input->ru_StartOffset = RecordStartPos;
        input->ru_Position = RecordStartPos;
    }
    WaitingForSync = 0;
    MonitorRunning = 0;
    RecordAbortRequest = RecordAborted = StoppedDiskFull = 0;
    Recording = 1;
    if (!PreloadRecordInputUnits(project, 2) || !StartRecordInputUnits(project, 0, 0x10)) return FailStart(project, true);
    StartLinkedMediaWithRecording(project);
    Status(0, "");
    return 1;
}

int FinishRecording(ProjektInfo* project, int midiResultFlag) {
    const EngineSettings& s = GetEngineSettings();
    const bool vip = IsOpenVirtualProject(project);
    AudioInUnit* input = vip ? GetInputUnit(project) : &GetAudioInUnits()[0];
    int recorded = 1;
    if (s.Flags & 0xCu) {
        recorded = 0;
        AudioInUnit* units = GetAudioInUnits();
        for (int i = 0; i < kMaxUnits; ++i) {
            const AudioInUnit& u = units[i];
            if (!(u.ru_Flags & 0x2u)) continue;
            for (int k = 0; k < 2; ++k)
                if (u.ru_Record[k] && u.ru_Wave[k] && static_cast<int32_t>(u.ru_Samples[k]) > u.ru_StartSamples[k])
                    ++recorded;
        }
    }
    int keep = 0;
    if ((!input || input->ru_Frames != 0) && recorded > 0) {
        if (PartnerStopping || !RecordTakesIntact || (Run() & RUN_NO_KEEP_QUESTION) || !H().askKeepTake) keep = 1;
        else keep = H().askKeepTake(project, 0);
    }
    (void)midiResultFlag;
    const int32_t length = vip ? CommonTakeLength() : -1;
    // A discarded punch run: the project goes back to the copy marked at its first
    // punch-in (before the take files are cut back, while its objects still name them).
    bool punchedIn = false;
    for (int i = 0; i < kMaxUnits; ++i)
        if ((GetAudioInUnits()[i].ru_Flags & 0x2u) && GetAudioInUnits()[i].ru_PunchCount > 0) punchedIn = true;
    const bool undoPunch = vip && !(keep & 1) && (s.Flags & 0x4u) && punchedIn;
    if (undoPunch) UndoRecording(project);
    PlayListEntry* anchor = nullptr;
    bool kept = false;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioInUnit& u = units[i];
        if (!(u.ru_Flags & 0x2u)) continue;
        if (u.ru_Primary || !vip) {
            g_lastRecorded[0] = u.ru_Wave[0];
            g_lastRecorded[1] = u.ru_Wave[1];
        }
        PlayListEntry* made[2] = {nullptr, nullptr};
        FinishRecordTakes(&u, keep & 1, 0, 0, &made[0], &made[1], length);
        for (PlayListEntry* o : made) {
            if (!o) continue;
            kept = true;
            // More than one armed track: the objects of the run form one group.
            if (!vip || ArmedAudioTracks <= 1 || (project->pi_Flags & 0x2000000u)) continue;
            if (!anchor) {
                anchor = o;
                continue;
            }
            if (RecordGroupId == 0) {
                int32_t top = 0;
                for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
                    for (PlayListEntry* p = HeadOf<PlayListEntry>(&t->si_ObjectList); p; p = NextOf(p))
                        if (p->ple_Kind == PLE_OBJECT) top = std::max<int32_t>(top, p->ple_Group);
                RecordGroupId = top + 1;
                anchor->ple_Group = static_cast<uint16_t>(RecordGroupId);
            }
            o->ple_Group = static_cast<uint16_t>(RecordGroupId);
        }
    }
    if (undoPunch) RemoveStaleTakeRanges();
    if (vip && (keep & 1) && kept) UpdateTakeName(project, 1);
    return keep;
}

int StopRecord(ProjektInfo* project, int restartMonitoring) {
    if (g_stopping || KeepDialogOpen) return 0;
    if (!project) project = RecordProject;
    if (project && RecordProject && project != RecordProject) return 0;
    if (MidiOnlyRecording && Recording) return StopMidiOnlyRecord(project);
    // A start that still waits for sync made no take: its prepared files go.
    if (WaitingForSync) {
        WaitingForSync = 0;
        Status(0, "");
        DiscardPreparedTakes();
        CloseAllInputUnits();
        if (H().closeRecordWindow) H().closeRecordWindow();
        RecordProject = nullptr;
        RecordDisplayActive = 0;
        if (restartMonitoring) RestartMonitoringIfWanted(project);
        return 1;
    }
    if (!Recording) return 0;
    g_stopping = true;
    if (H().stopLinkedMediaGlobal) H().stopLinkedMediaGlobal();
    AudioInUnit* units = GetAudioInUnits();
    const EngineSettings& s = GetEngineSettings();
    if (project && project->pi_Kind == 2 && (s.Flags & 0x20Cu)) StopPlayIfPlaying(project);
    // The count-in unit of a run without playback.
    if (CountingIn && GetAudioOutUnits()[0].pu_SourceKind == kCountInSourceKind) {
        StopAudioOutput(nullptr, 0);
        CloseAllAudioOutUnits();
    }
    // The range a count-in moved goes back to the cursor it had.
    if (g_countInRange.project == project && project) {
        project->pi_RangeInfo.ri_Left = g_countInRange.left;
        project->pi_RangeInfo.ri_Right = g_countInRange.right;
    }
    g_countInRange = {};
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceHandle && units[i].ru_State == AOU_STARTED) StopAIU(&units[i]);
    // The last buffers come back from the stop and are written, then what the rate
    // converters still hold.
    WaitForRecordBuffers();
    FlushRecordConverters();
    Recording = 0;
    FlushRecordCache();
    const bool vip = IsOpenVirtualProject(project);
    RecordTakeHooks& takes = GetRecordTakeHooks();
    if (vip && !(s.Flags3 & 0x10000000u) && takes.refreshLiveTakes) takes.refreshLiveTakes(project);
    const int keep = FinishRecording(project, 0);
    if (MidiRecordRunning && GetRecordMidiHooks().finish) GetRecordMidiHooks().finish(project, keep & 1, RecordStartPos);
    MidiRecordRunning = false;
    MonitorRunning = MonitorOpening = 0;
    RecordPaused = 0;
    // The record window goes before the units close.
    if (H().closeRecordWindow) H().closeRecordWindow();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceHandle || units[i].ru_BuffersOwned) CloseAIU(&units[i]);
    FlushRecordCache();
    // A kept run is one undo step ("Record"); the cursor goes to the end of the takes
    // when the next recording is to start there.
    if (vip && (keep & 3) == 1) {
        // The copy of the last punch-out is replaced: the run stays one step.
        const bool punchOut = LastUndoOperationId() == kPunchOutUndoOperation;
        CreateUndoProjekt(project, 563, 0, punchOut ? kPunchOutUndoOperation : 0);
        LastUndoOperationId() = 0;
        AudioInUnit* input = GetInputUnit(project);
        if (!input) input = &units[0];
        const int32_t target = input->ru_TakesEnd;
        if (target >= 0 && ((Run() & RUN_NO_KEEP_QUESTION) || (s.Flags5 & 0x10000000u))) {
            const int32_t at = target + (IsPunchInMode(project) ? s.CDPauseInSamples : 0);
            if (H().setCursor) H().setCursor(project, at, 0);
            else project->pi_RangeInfo.ri_Left = project->pi_RangeInfo.ri_Right = at;
        }
    }
    ClearRecordedWaveProjectMarks();
    RecordTrackCount = 0;
    RecordProject = nullptr;
    PunchState = 0;
    MidiOnlyRecording = 0;
    if (s.Flags & 0x800000u) SetPlaybackSpeed(1.0);
    g_stopping = false;
    if (vip && H().redrawProject) H().redrawProject(project);
    RecordDisplayActive = 0;
    if (restartMonitoring && vip) RestartMonitoringIfWanted(project);
    return 1;
}

void SetRecordPause(int on) {
    on = on ? 1 : 0;
    if (on == RecordPaused) return;
    if (Recording) {
        const bool odd = PauseTimes.size() % 2 == 1;
        if (on == odd) PauseTimes.push_back(0);
        PauseTimes.push_back(plat::os::GetTickCount());
    }
    RecordPaused = on;
    if (H().setPauseCheck) H().setPauseCheck(on);
}

int CloseRecordWindow() {
    if (!H().recordWindowStop) return 0;
    WaitingForSync = 0;
    return H().recordWindowStop();
}

ProjektInfo* LastRecordedWaveProject(int channel) {
    ProjektInfo* pi = g_lastRecorded[channel & 1];
    if (!pi || !GI) return nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p == pi) return pi;
    return nullptr;
}
