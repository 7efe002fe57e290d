// The record dialog `Rec` (" Record Parameter", 2102): the record settings the
// record start reads (destination, file, format, bit depth, rate, channel mode,
// input), the record information (free space as time, remaining time, elapsed
// time), its own input monitoring, the Record and Stop buttons that record through
// input unit 0 into a wave project, and markers placed while recording.
// ShowRecordDialog is the one entry that opens it.
#pragma once

#include <cstdint>
#include <string>

#include "audio/record/RecordRun.h"  // RecordDisplayActive, WaitingForSync
#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

struct AudioInUnit;

// The record dialog state shared with the record engine and other windows.
class Rec;
extern Rec* RecordDialog;               // the open record dialog, or none
extern int32_t MonitoringWanted;        // the dialog's monitor switch
extern int32_t FinishedRecordRuns;      // record runs finished since the dialog opened
extern int32_t RecordFormatKind;        // 0 wave, else the export kind recorded into
extern int32_t RecordEncoderKind;       // the kind RecordEncoder was made for
extern MarkerListEntry* CurrentRecordMarker;
std::string& RecordFileName();          // name of the wave record file (no folder)
std::string& RecordVipName();           // the virtual project that receives the objects
// The record parameter block: the wave project each side records into, or none.
struct RecordTargetBlock {
    ProjektInfo* targetProject[2] = {nullptr, nullptr};
    int32_t recordLeft = 1, recordRight = 0, firstAudioTrack = 0;
};
RecordTargetBlock& RecordTargets();
extern ProjektInfo* RecordTargetVip;

// What the dialog needs of the system around it; each may be left empty.
struct RecordDialogHooks {
    // Free bytes of the file system that holds the path (test seam; empty: the system's).
    int64_t (*freeBytes)(const std::string& localPath) = nullptr;
    // The visual analysis windows of the input feed: their windows and kinds (at most
    // max; the number written), and one switched active or not with a redraw.
    int32_t (*inputAnalysisWindows)(plat::win::HWND* windows, int32_t* kinds, int32_t max) = nullptr;
    void (*setAnalysisWindowActive)(plat::win::HWND window, int on) = nullptr;
    // Opens the input analysis windows of the stored input slots (open; the number open),
    // or stores their settings and closes them (0; 0).
    int32_t (*toggleInputAnalysis)(int open) = nullptr;
    // Opens (open 1) the tuner of the input feed for the dialog at the rate, or closes
    // every tuner (open 0); the tuners open afterwards.
    int32_t (*toggleRecordTuner)(int open, plat::win::HWND owner, int32_t rate) = nullptr;
};
RecordDialogHooks& GetRecordDialogHooks();

// Every analysis window of the input feed is switched active (on) or not and redrawn.
void ActivateInputAnalysis(int on);
// Whether any analysis window of the input feed is open.
bool InputAnalysisOpen();
// The input feed's analysis window of kind 9 (the record visualizer), or none.
plat::win::HWND GetRecordVisualizer();

// Where a record run into the project goes by default: 0 disk, 1 RAM. Without a
// project the [Record] HD setting; a virtual project: the RAM bit of its first
// record-ready track (disk without one); a wave project: whether its first track is a
// memory sample.
int GetDefaultRecordDestination(ProjektInfo* project);
// Copies RecordFileName into the record file name of the track of a virtual project
// (without a track: its first armed audio or MIDI track); the length stored, 0 when
// nothing was stored.
int32_t StoreRecordFileNameInTrack(ProjektInfo* project, SampleInfo* track);

class Rec : public plat::win::DialogWindow {
public:
    explicit Rec(plat::win::HWND parent = nullptr);
    ~Rec() override;

    int32_t sampleRate;
    int waveFormat;
    int32_t channelMode;   // 0 mono mix, 1 stereo of a pair, 2 stereo, 3 mono left, 4 mono right
    int destination = -1;  // 0 disk, 1 RAM
    int preload = 0;
    int resampleTo441;
    ProjektInfo* project = nullptr;
    SampleInfo* currentTrack = nullptr;
    int waitingForSync;
    std::string caption;
    int32_t recordTimeMs = 0;
    int64_t existingFileBytes = 0;
    bool rightSideSelected = false;
    bool inputListIsMono = false;

    // Record information (the main timer and the record data path call it).
    void UpdateRecordInfo();
    void UpdateRecordTimeText();
    // Enabling rules of the controls by format, destination and record state.
    void UpdateRecordControls();
    void ShowFormatInfo(int reconfigure);
    void ApplySampleRate(int32_t previousRate, bool validate);
    void TakeRateFromProject(ProjektInfo* pi);
    void ShowTrackInput(int refill);
    void UpdateTrackFileName();
    void ShowRecordFileName();
    void ShowTakeName(int32_t mode);

    // Recording and monitoring.
    void OnRecordButton();
    int AbortRecordStart();
    void StartDialogMonitoring(int reportErrors);
    void StopDialogMonitoring();
    void OnMonitor();
    void OnStop();
    void StopRecordingFromDialog();
    void SetMonitorButton(bool on);
    void EnableMonitorButton(bool on);
    void EnableStopButton(bool on);
    // A synchronised start: opens and preloads input unit 0 for the dialog's settings;
    // non-zero when the start may go on (also when the device could not be opened).
    int OpenInputsForSyncStart();
    // "Reset Pk.": the input analysis windows start afresh.
    void ResetInputPeaks();
    // Button "Visualizer": opens or closes the input analysis windows.
    void OnVisualizer();
    // The tuner button (237, where the template has it): the input tuner on or off.
    void OnRecordTuner();
    // The input analysis windows close with the dialog unless they are kept.
    void CloseRecordVisualizer(bool keep);
    void UpdateVisualizerButton();
    // Keeps the record visualizer at the dialog's top-right corner once it was placed
    // there (initial: docking switched on).
    void DockRecordVisualizer(int initial);

    // Markers while recording and the record file choice.
    void SetRecordMarker(AudioInUnit* unit, int editId);
    void RenameRecordMarker(AudioInUnit* unit, int editId);
    void SelectRecordFile();
    // A target project whose mode bits differ from the record settings: a mono/stereo
    // or RAM/disk change offers a new record file ("New Project" runs the file choice);
    // returns 1 when recording into the project may go on, else 0.
    int ConfirmRecordModeChange(ProjektInfo* target, uint32_t modeBits);
    // The capacity of the last refresh in ms (0 when nothing more fits).
    int64_t CapacityMs() const { return capacityMs_; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    void OnFormatCombo();
    void OnBitDepth(int id);
    void OnChannelRadio(int id);
    void OnInputCombo();
    void OnRateChosen(const std::string& text);
    void OnDestination(int dest);
    void StepTrack(int direction);
    void FillRateCombo();
    void StoreLengthEdit();
    void SetMainPosition();
    std::string RecordFolder() const;
    bool RecordFolderUsable();
    int64_t capacityMs_ = -1;
    int64_t remainingMs_ = -1;
    int32_t markerCounter_ = 1;
    bool markerNameTyped_ = false;  // the marker field was edited since the last marker
    int visualizerDocked_ = 0;
    plat::win::RECT dockedRect_{-1, 0, 0, 0};
};

// Opens the record dialog for a project (none allowed) and runs it modally.
void ShowRecordDialog(ProjektInfo* project);
// The channel mode's track input mode: 0 → 8, 3 → 1, 4 → 2, else 4.
int32_t ChannelModeToInputMode(int32_t mode);
// The text of a time in ms as the record information shows free space ("%02ld:%02ld:%02ld:%02ld").
std::string FormatRecordCapacity(int64_t ms, int32_t framesPerSecond);
// Start-up: the menu command, the remote transport and the sync code reach the dialog.
void InstallRecordDialogHooks();
