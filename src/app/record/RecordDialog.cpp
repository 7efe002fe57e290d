// The record dialog: its settings, format selection and record information.
#include "app/record/RecordDialog.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/shell/BusyScope.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/record/WaveInCaps.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "edit/bounce/Exporters.h"
#include "engine/projects/MediaLinkSettings.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "mixer/routing/TrackDeviceLists.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/Qor4Doc.h"

namespace pw = plat::win;

// Non-null just while ShowRecordDialog runs the modal dialog. It points to an object on that
// function's stack, so it must not be kept beyond the call.
Rec* RecordDialog = nullptr;
// The wish for monitoring, kept apart from MonitorRunning, which tells whether it runs.
// UpdateRecordInfo uses it to bring monitoring back after an automatic stop.
int32_t MonitoringWanted = 0;
int32_t FinishedRecordRuns = 0;
int32_t RecordFormatKind = 0;
int32_t RecordEncoderKind = 0;
MarkerListEntry* CurrentRecordMarker = nullptr;
ProjektInfo* RecordTargetVip = nullptr;

// Shared by the dialog runs, so a name survives closing the dialog. OnInitDialog puts the default
// back when a target wave project has been closed meanwhile.
std::string& RecordFileName() {
    static std::string name = "NEW1.HDP";
    return name;
}
std::string& RecordVipName() {
    static std::string name = "NEW.VIP";
    return name;
}
RecordTargetBlock& RecordTargets() {
    static RecordTargetBlock block;
    return block;
}
// The dialog tests a hook before using it: without toggleInputAnalysis the visualizer button is
// disabled, and without freeBytes the free space comes from plat::os::DiskFreeBytes.
RecordDialogHooks& GetRecordDialogHooks() {
    static RecordDialogHooks h;
    return h;
}

int GetDefaultRecordDestination(ProjektInfo* project) {
    // Despite its name, a non-zero HD setting selects 1, the RAM destination; closing the dialog
    // stores destination in the same field.
    if (!project) return GetSettings().HD ? 1 : 0;
    if (project->pi_Kind == 2) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
            if (t->si_TrackFlags & kTrackRecordReady) return (t->si_TrackFlags & kTrackRamRecord) ? 1 : 0;
        return 0;
    }
    if (project->pi_Kind == 1) {
        const SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList);
        return si && (si->si_Flags & SF_RAM) ? 1 : 0;
    }
    return 0;
}

// Copies the current record file name into the track, cut to the field size and terminated.
// Without a track the first one armed for audio or MIDI is taken. Returns the stored length, or 0
// when the project is not virtual or no track is armed.
int32_t StoreRecordFileNameInTrack(ProjektInfo* project, SampleInfo* track) {
    if (!project || project->pi_Kind != 2) return 0;
    if (!track)
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t && !track; t = NextOf(t))
            if (t->si_TrackFlags & (kTrackRecordReady | kTrackMidiRecord)) track = t;
    if (!track) return 0;
    std::snprintf(track->si_RecordFileName, sizeof track->si_RecordFileName, "%s", RecordFileName().c_str());
    return static_cast<int32_t>(std::strlen(track->si_RecordFileName));
}

namespace {

// Controls of the dialog.
[[maybe_unused]] constexpr int kRecord = 3, kStop = 4, kPause = 5, kHelp = 57670, kFormat = 483, kFormatOptions = 659, kFormatInfo = 678,
              kBits16 = 325, kBits24 = 327, kBits32 = 328, kStereo = 118, kMonoMix = 108, kMono = 964, kRight = 965,
              kStereoPair = 251, kInput = 159, kRate = 4054, kResample = 319, kHd = 120, kRam = 117, kPreload = 126,
              kPlayback = 227, kVipObject = 228, kWaveFormat = 125, kUpdateObject = 127, kReadDat = 551,
              kEachTake = 3991, kStartTime = 549, kStartActive = 550, kLengthTime = 547, kLengthActive = 546,
              kOffset = 247, kFileName = 232, kFileButton = 233, kVipName = 229, kVipButton = 230, kTake = 155,
              kTakePlus = 145, kMarkerName = 248, kMarker = 144, kMonitorMode = 4073, kMonitor = 324, kInfo = 208,
              kExtended = 700, kVisualizer = 235, kResetPeaks = 236, kRecordTuner = 237, kTrackText = 1006, kPrevTrack = 657,
              kNextTrack = 630, kRecordTime = 146, kRemaining = 147, kCapacity = 225, kSpaceLabel = 544,
              kRamLabel = 545, kDiskLabel = 548;
constexpr uintptr_t kInfoTimer = 2102;
[[maybe_unused]] constexpr uint32_t kRunMonitorWanted = 0x4u, kRunLengthActive = 0x40000u, kRunTimedArmed = 0x80000u,
                   kRunNoKeepQuestion = 0x800000u;
// Frames held back from the free space, so the capacity shown reaches 0 before the medium is
// really full.
constexpr int64_t kReserveFrames = 1048576;

const char* const kFormatNames[8] = {"Wave", "MP3", "MPG", "WMA", "Real Audio", "AIFF", "Ogg Vorbis", "RAM Wave"};
// Runs parallel to kFormatNames and to the entries of the format list, so the orders must match.
// Entry 7, RAM Wave, has kind 0 like entry 0; the two differ just by destination 1. The kinds are
// not consecutive: entry 6 has kind 7.
const int32_t kFormatKinds[8] = {0, 1, 2, 3, 4, 5, 7, 0};
const char* const kHighRates[3] = {"192000", "96000", "88200"};
const char* const kLowRates[4] = {"48000", "44100", "32000", "22050"};

int g_openCount = 0;
// A negative x means that no position is stored yet; OnOK and OnCancel fill it in.
pw::POINT g_lastPosition{-1, -1};

EngineSettings& E() { return GetEngineSettings(); }

// Zero-based position in the track list, or -1 for a track that is not in it. Callers that need a
// valid index clamp the result to 0.
int32_t TrackIndex(ProjektInfo* pi, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

// Looks just at the project's own fields, so the pointer must still be valid; IsWaveProject also
// asks IsKnownProjekt.
bool IsPlainVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && !(pi->pi_Flags & 0x4000000u); }
bool IsWaveProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == 1 && IsKnownProjekt(pi, 1); }
[[maybe_unused]] bool IsKnownVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && IsKnownProjekt(pi, 2); }
bool Busy() { return Recording || WaitingForSync; }
bool Compressed() { return RecordFormatKind != 0; }

int FormatIndexOfKind(int32_t kind) {
    // Stops before entry 7, so kind 0 gives Wave and not RAM Wave. Callers choose 7 themselves
    // when destination is 1. An unknown kind also gives 0.
    for (int i = 0; i < 7; ++i)
        if (kFormatKinds[i] == kind) return i;
    return 0;
}

int32_t BitsOfSettings() {
    // Two flags in different words hold the bit depth: 24 wins if both are set, and neither means
    // 16. Code that changes the depth clears both first.
    if (E().Flags4 & 0x40u) return 24;
    return (E().Flags & 0x1000000u) ? 32 : 16;
}

void SetText(pw::HWND dlg, int id, const std::string& text) {
    if (pw::GetDlgItem(dlg, id)) pw::SetDlgItemText(dlg, id, text.c_str());
}
// Leaves unchanged text alone, which spares repeated updates the redraw and the change
// notification.
void SetTextIfChanged(pw::HWND dlg, int id, const std::string& text) {
    if (pw::GetDlgItem(dlg, id) && pw::GetDlgItemString(dlg, id) != text) pw::SetDlgItemText(dlg, id, text.c_str());
}
void Enable(pw::HWND dlg, int id, bool on) {
    if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::EnableWindow(c, on);
}
void Check(pw::HWND dlg, int id, bool on) {
    if (pw::GetDlgItem(dlg, id)) pw::CheckDlgButton(dlg, id, on ? 1 : 0);
}
bool Checked(pw::HWND dlg, int id) { return pw::IsDlgButtonChecked(dlg, id) == 1; }
void CheckBits(pw::HWND dlg, int id) {
    for (int b : {kBits16, kBits24, kBits32}) Check(dlg, b, b == id);
}

// The frames per second of the time format the displays use.
int32_t DisplayFramesPerSecond() {
    switch (E().SyncSMPTEType) {
        case 0: return 24;
        case 1: return 25;
        // Types 2 and 3 both count as 30 frames; an unknown type falls back to 25.
        default: return E().SyncSMPTEType >= 2 && E().SyncSMPTEType <= 3 ? 30 : 25;
    }
}

std::string MsText(int64_t ms) {
    char buf[TIME_TEXT_SIZE];
    // Clamped before narrowing to 32 bits, so a negative time shows as zero and a very long one as
    // the largest time instead of wrapping.
    FormatSmpteAtRate(1000, static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX)), buf, 1);
    return buf;
}

std::string WithExtension(std::string name, const char* ext) {
    SetFileExtension(&name, ext, 1);
    return name;
}

std::string Stem(const std::string& name) {
    std::string s = name;
    SetFileExtension(&s, "", 1);
    // Removes a dot that may remain after the empty extension is set, so that a new extension can
    // be appended cleanly.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

pw::HWND MainWindow() {
    CMainFrame* f = GetMainFrame();
    return f ? f->Handle() : nullptr;
}

}  // namespace

// Translates the dialog's channel mode into a track's input mode: 0 to 8, 3 to 1, 4 to 2, and the
// rest, including stereo mode 2, to 4. ShowTrackInput translates in the other direction, so both
// must change together.
int32_t ChannelModeToInputMode(int32_t mode) {
    switch (mode) {
        case 0: return 8;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
    }
}

// Formats hours, minutes, seconds and frames; the fraction of a second is rounded down to whole
// frames. For 3661500 ms at 25 frames, 3661 seconds give 01:01:01 and 500 * 25 / 1000 gives 12, so
// the text is 01:01:01:12. Hours do not wrap and may take more than two digits.
std::string FormatRecordCapacity(int64_t ms, int32_t fps) {
    if (ms < 0) ms = 0;
    const int64_t seconds = ms / 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld:%02ld", static_cast<long>(seconds / 3600),
                  static_cast<long>(seconds / 60 % 60), static_cast<long>(seconds % 60),
                  static_cast<long>(ms % 1000 * fps / 1000));
    return buf;
}

Rec::Rec(pw::HWND parent) : DialogWindow(2102, parent) {
    const EngineSettings& s = E();
    sampleRate = s.RecordSampleRate > 0 ? s.RecordSampleRate : 44100;
    waveFormat = (s.Flags & 0x800u) ? 1 : 0;
    channelMode = GetSettings().Mono;
    // A stored mode outside 0 to 4 falls back to stereo.
    if (channelMode < 0 || channelMode > 4) channelMode = 2;
    resampleTo441 = (s.Flags & 0x800000u) ? 1 : 0;
    waitingForSync = IsExternalSyncActive() && WaitingForSync && !Recording ? 1 : 0;
    FinishedRecordRuns = 0;
}

Rec::~Rec() { RecordDisplayActive = 0; }

// These four members are exchanged with their controls here; the other controls are read and
// written by hand in OnInitDialog and OnCommand.
void Rec::DoDataExchange(pw::DataExchange& dx) {
    dx.Check(kWaveFormat, waveFormat);
    dx.Radio(kHd, destination);
    dx.Check(kPreload, preload);
    dx.Check(kResample, resampleTo441);
}

std::string Rec::RecordFolder() const {
    std::string folder = GetFileKindFolder(43, nullptr, nullptr);
    // Ends in a backslash so that callers can append a file name directly. An empty folder stays
    // empty, which keeps the name relative.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

void Rec::SetMainPosition() {
    pw::HWND h = Handle();
    pw::RECT r{};
    pw::GetWindowRect(h, &r);
    const int w = r.right - r.left, ht = r.bottom - r.top;
    // The first opening, or a stored x below 0, places the dialog near the lower right corner.
    // With a 1920 pixel wide area and a 400 pixel wide dialog, x becomes 1920 - 163 - 400 = 1357.
    // The max with 0 keeps the top left corner visible on small screens.
    if (g_openCount++ == 0 || g_lastPosition.x < 0) {
        const int right = pw::GetSystemMetrics(pw::SM_CXFULLSCREEN) - 163;
        const int bottom = pw::GetSystemMetrics(pw::SM_CYFULLSCREEN) - 30;
        pw::SetWindowPos(h, nullptr, std::max(0, right - w), std::max(0, bottom - ht), 0, 0,
                         pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    } else {
        pw::SetWindowPos(h, nullptr, g_lastPosition.x, g_lastPosition.y, 0, 0,
                         pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
}

// Fills the controls from the settings and the project. The order matters: the destination is set
// before file names and extensions are built, the project's rate is taken before ApplySampleRate,
// and the input list is filled before ShowTrackInput(0) selects an entry in it.
bool Rec::OnInitDialog() {
    pw::HWND h = Handle();
    EngineSettings& s = E();
    SettingsRecord& set = GetSettings();
    // The track the dialog shows: the project's current track when it is armed, else the first armed one.
    if (IsPlainVip(project)) {
        SampleInfo* first = nullptr;
        FirstArmedTrack(project, &first);
        currentTrack = first;
    } else {
        for (int id : {kTrackText, kPrevTrack, kNextTrack})
            if (project) pw::ShowWindow(Item(id), pw::SW_HIDE);
    }
    RecordDisplayActive = 1;
    SetMainPosition();
    Check(h, kReadDat, set.ReadDATMarker != 0);
    // Added in table order, because OnFormatCombo uses the list index directly as an index into
    // kFormatKinds.
    for (int i = 0; i < 8; ++i) pw::SendDlgItemMessage(h, kFormat, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(kFormatNames[i]));
    FillRateCombo();
    // Monitoring: a virtual project follows its monitoring wish, other projects the stored switch.
    if (IsPlainVip(project) && (RunFlags & kRunMonitorWanted)) {
        MonitoringWanted = 1;
        StartDialogMonitoring(0);
    } else {
        MonitoringWanted = (s.Flags3 & 0x2u) ? 1 : 0;
        if (MonitoringWanted) StartDialogMonitoring(0);
    }
    SetMonitorButton(MonitorRunning != 0);
    SetText(h, kLengthTime, MsText(std::max(1000, s.RecordLengthTime)));
    char tod[32];
    // Seconds since midnight, limited to 23:59:59; 3661 shows as 01:01:01.
    const int32_t st = std::clamp(s.RecordStartTime, 0, 86399);
    std::snprintf(tod, sizeof tod, "%02d:%02d:%02d", st / 3600, st / 60 % 60, st % 60);
    SetText(h, kStartTime, tod);
    Check(h, kLengthActive, (RunFlags & kRunLengthActive) != 0);
    Check(h, kStartActive, (RunFlags & kRunTimedArmed) != 0);
    // The flag is inverted: set means that the box is off.
    Check(h, kUpdateObject, !(s.Flags3 & 0x10000000u));
    Check(h, kEachTake, (s.Flags4 & 0x10000000u) != 0);
    // The monitoring modes and the analysis windows come with the mixer and the visualizers.
    Enable(h, kMonitorMode, false);
    Enable(h, kVisualizer, GetRecordDialogHooks().toggleInputAnalysis != nullptr);
    // The visualizer comes back when it was open at the last close of the dialog.
    if (GetRecordDialogHooks().toggleInputAnalysis && GetQor4App().GetProfileInt("Setup", "HideRecordVisualizer", 1) == 0 &&
        !InputAnalysisOpen())
        OnVisualizer();
    UpdateVisualizerButton();
    DockRecordVisualizer(1);
    Enable(h, kExtended, false);
    recordTimeMs = 0;
    Check(h, kRecord, Busy());
    destination = GetDefaultRecordDestination(project);
    Check(h, kHd, destination == 0);
    Check(h, kRam, destination == 1);
    // Mode 2 just fills the input list. Selecting waits until channelMode has its final value
    // further down.
    ShowTrackInput(2);
    // Bit depth: the settings, or for a wave project the project's own.
    if (IsWaveProject(project)) {
        const SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList);
        const int bits = si ? si->si_Bits : 16;
        // The dialog works on the global bit depth, so the project's depth replaces it. Clearing
        // both flags first keeps 24 and 32 from being set together; a wave project without a track
        // counts as 16.
        s.Flags4 &= ~0x40u;
        s.Flags &= ~0x1000000u;
        if (bits == 24) s.Flags4 |= 0x40u;
        else if (bits == 32) s.Flags |= 0x1000000u;
    }
    const int32_t bits = BitsOfSettings();
    CheckBits(h, bits == 24 ? kBits24 : bits == 32 ? kBits32 : kBits16);
    preload = (s.Flags & 0x4000u) ? 1 : 0;
    if (!Recording) {
        // A virtual project turns the VIP object option on; otherwise both that option (0x400) and
        // playback while recording (0x200) are turned off. A running recording keeps its flags.
        if (IsPlainVip(project)) s.Flags |= 0x400u;
        else s.Flags &= ~0x600u;
    }
    Check(h, kVipObject, (s.Flags & 0x400u) != 0);
    Check(h, kWaveFormat, (s.Flags & 0x800u) != 0);
    // Targets of projects closed since the last run are dropped.
    RecordTargetBlock& t = RecordTargets();
    // Taken by reference so that the stored pointer itself is cleared. IsKnownProjekt must come
    // before anything reads the project, because the pointer may outlive it.
    for (ProjektInfo*& p : t.targetProject)
        if (p && !IsKnownProjekt(p, 1)) {
            p = nullptr;
            RecordFileName() = "NEW1.HDP";
        }
    if (RecordTargetVip && !IsKnownProjekt(RecordTargetVip, 2)) {
        RecordTargetVip = nullptr;
        RecordVipName() = "NEW.VIP";
    }
    ShowTakeName(0);
    if (IsWaveProject(project)) {
        const SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList);
        // A wave project is its own target, so its channels, name and rate replace the dialog's;
        // UpdateRecordControls later locks those controls.
        channelMode = si && (si->si_Flags & SF_STEREO) ? 2 : 0;
        t.targetProject[0] = project;
        t.targetProject[1] = nullptr;
        RecordFileName() = project->pi_Name;
        TakeRateFromProject(project);
    } else if (IsPlainVip(project)) {
        // Provisional: ShowTrackInput(0) below replaces it with the mode of the current track, if
        // there is one.
        channelMode = 2;
        TakeRateFromProject(project);
        RecordTargetVip = project;
        RecordVipName() = project->pi_Name;
        if (!Recording && currentTrack) {
            std::string name;
            const int32_t index = TrackIndex(project, currentTrack);
            BuildTrackRecordFileName(project, &name, std::max(0, index), destination == 1 ? 1u : 2u,
                                     currentTrack->si_InputMode == 4, 0);
            // An empty result keeps the former name instead of clearing it.
            if (!name.empty()) RecordFileName() = name;
        }
    } else {
        // Without a project nothing plays while recording.
        s.Flags &= ~0x200u;
        Check(h, kPlayback, false);
        Enable(h, kPlayback, false);
    }
    if (!IsWaveProject(project) && !IsPlainVip(project)) {
        // Wave recordings are numbered until the name is free.
        DefaultRecordFileName() = Stem(RecordFileName());
        NextFreeRecordFileName(0);
        RecordFileName() = DefaultRecordFileName();
    }
    // The extension is set last, because the steps above may leave a bare stem or a name from the
    // other destination.
    RecordFileName() = WithExtension(RecordFileName(), destination == 1 ? ".RAP" : ".HDP");
    ShowRecordFileName();
    SetText(h, kVipName, RecordVipName());
    SetText(h, kOffset, std::to_string(set.RecordWhilePlayOffset));
    Check(h, kPlayback, (s.Flags & 0x200u) != 0);
    Check(h, kPreload, preload != 0);
    Check(h, kResample, resampleTo441 != 0);
    SetText(h, kMarkerName, "Marker " + std::to_string(markerCounter_));
    pw::SendDlgItemMessage(h, kFormat, pw::CB_SETCURSEL, destination == 1 ? 7 : FormatIndexOfKind(RecordFormatKind), 0);
    ApplySampleRate(0, false);
    UpdateRecordInfo();
    ShowTrackInput(0);
    UpdateRecordControls();
    ShowFormatInfo(0);
    // Caption: the armed tracks, or the external sync.
    std::string text = " Record Parameter";
    if (project) {
        // A project that is not virtual counts as one track; a virtual one counts its tracks armed
        // for audio and for MIDI together.
        int n = 1;
        if (project->pi_Kind == 2) {
            int32_t audio = 0, midi = 0;
            GetRecordTrackState(project, &audio, &midi);
            n = audio + midi;
        }
        char suffix[64];
        if (IsExternalSyncActive()) std::snprintf(suffix, sizeof suffix, " - Extern Sync");
        else std::snprintf(suffix, sizeof suffix, n == 1 ? " - %d track active" : " - %d tracks active", n);
        text += suffix;
    }
    pw::SetWindowText(h, text.c_str());
    caption = text;
    // Fires every 100 ms until OnOK or OnCancel kills it.
    pw::SetTimer(h, kInfoTimer, 100, nullptr);
    return true;
}

void Rec::FillRateCombo() {
    pw::HWND h = Handle();
    pw::SendDlgItemMessage(h, kRate, pw::CB_RESETCONTENT, 0, 0);
    // A wave project gets no entries, since its rate is fixed. Compressed formats miss the high
    // rates, because UpdateRecordControls lowers anything above 48000 for them.
    const bool high = !Compressed() && !IsWaveProject(project);
    const bool low = !IsWaveProject(project);
    if (high)
        for (const char* r : kHighRates) pw::SendDlgItemMessage(h, kRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
    if (low)
        for (const char* r : kLowRates) pw::SendDlgItemMessage(h, kRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
    SetText(h, kRate, std::to_string(sampleRate));
}

void Rec::TakeRateFromProject(ProjektInfo* pi) {
    if (!pi) return;
    if (IsPlainVip(pi)) {
        // A virtual project gives its rate once; the flag marks that, so that a rate chosen later
        // in the dialog is not overwritten at the next opening.
        if (pi->pi_Flags & 0x40000u) return;
        pi->pi_Flags |= 0x40000u;
    }
    if (pi->pi_SampleRate <= 0) return;
    sampleRate = pi->pi_SampleRate;
    E().RecordSampleRate = sampleRate;
    GetSettings().RecordSampleRate = sampleRate;
    SetText(Handle(), kRate, std::to_string(sampleRate));
}

void Rec::ApplySampleRate(int32_t previous, bool validate) {
    // Unreadable text becomes 0 through atoi: with validation and a previous rate of 48000 the
    // rate returns to 48000. A positive but too low entry such as 4000 is raised to 8000 instead.
    if (validate && sampleRate <= 0 && previous > 0) sampleRate = previous;
    if (sampleRate < 8000) sampleRate = 8000;
    pw::HWND h = Handle();
    UpdateRecordInfo();
    SetText(h, kRate, std::to_string(sampleRate));
    // Resampling goes to 44100, so it is not offered at that rate, nor below 22050. The flag is
    // cleared too, because rate displays and time calculations test it rather than the box.
    const bool resampleable = sampleRate >= 22050 && sampleRate != 44100;
    Enable(h, kResample, resampleable);
    if (!resampleable) {
        Check(h, kResample, false);
        E().Flags &= ~0x800000u;
        resampleTo441 = 0;
    }
    ShowFormatInfo(0);
}

void Rec::OnRateChosen(const std::string& text) {
    const int32_t previous = sampleRate;
    // Empty text means 44100; other text goes through atoi and is corrected by ApplySampleRate.
    sampleRate = std::atoi(text.empty() ? "44100" : text.c_str());
    ApplySampleRate(previous, true);
}

// Creates an encoder for the current format just to ask for its description, and frees it on
// return. The encoder gets the channels, rate and bit depth that the settings would produce, so
// call this after changing one of them.
void Rec::ShowFormatInfo(int) {
    pw::HWND h = Handle();
    if (!Item(kFormatInfo)) return;
    const int32_t kind = RecordFormatKind;
    std::unique_ptr<AudioExporter> encoder(CreateBounceExporter(kind));
    std::string name = GetExportKindName(kind);
    if (encoder) {
        ExportFormat f;
        f.channels = channelMode == 2 ? 2 : 1;
        // The rate of the finished file: 44100 when resampling is on, whatever the input rate is.
        f.rate = (E().Flags & 0x800000u) ? 44100 : sampleRate;
        f.bits = BitsOfSettings();
        // Wave format tags: 3 is floating point, used for 32 bits, and 1 is integer PCM.
        f.tag = f.bits == 32 ? 3 : 1;
        encoder->Configure(&f);
        const std::string d = encoder->Description();
        if (!d.empty()) name = d;
    } else if (kind == 0) {
        name = "Wave";
    }
    // RAM recording replaces the name found above, because it shares kind 0 with Wave.
    if (destination == 1) name = "RAM Wave";
    char line[40];
    std::snprintf(line, sizeof line, ", %d Hz", (E().Flags & 0x800000u) ? 44100 : sampleRate);
    name += line;
    std::string text = name + "\n" + (HasAudioReader(kind) ? "(editable)" : "(not editable)");
    if (text.size() > 128) text.resize(128);
    SetTextIfChanged(h, kFormatInfo, text);
}

// Brings the controls in line with the run state, the format and the project. It also corrects
// settings that the chosen format cannot use, so it changes the bit depth flags, the rate and the
// timed start, not just the display. Call it after a change to one of these.
void Rec::UpdateRecordControls() {
    pw::HWND h = Handle();
    EngineSettings& s = E();
    const bool busy = Busy(), idle = !busy;
    const bool wave = IsWaveProject(project);
    const bool ramWave = destination == 1 && !Compressed();
    if (Compressed()) {
        Enable(h, kEachTake, false);
        // Just the box is forced on; the stored flag stays as it is, so the other branch can show
        // the user's own choice again once the format is uncompressed. The update-object box below
        // works the same way.
        Check(h, kEachTake, true);
        Enable(h, kUpdateObject, false);
        Check(h, kUpdateObject, false);
        // AIFF keeps the chosen bit depth; the other compressed kinds are set to 16 bits.
        if (RecordFormatKind != EXPORT_AIFF) {
            s.Flags4 &= ~0x40u;
            s.Flags &= ~0x1000000u;
            CheckBits(h, kBits16);
        }
        // For example, 96000 becomes 44100, not the nearest allowed rate.
        if (sampleRate > 48000) {
            sampleRate = 44100;
            ApplySampleRate(0, false);
        }
    } else {
        Enable(h, kEachTake, true);
        Check(h, kEachTake, (s.Flags4 & 0x10000000u) != 0);
    }
    // These two formats take just the four rates named here, so 16000, which passes the limit
    // above, becomes 44100.
    if ((RecordFormatKind == EXPORT_MP3 || RecordFormatKind == EXPORT_MPEG) && sampleRate != 22050 &&
        sampleRate != 32000 && sampleRate != 44100 && sampleRate != 48000) {
        sampleRate = 44100;
        ApplySampleRate(0, false);
    }
    // A RAM wave cannot have 24 bits. With that flag gone, the other one decides between 32 and
    // 16.
    if (ramWave && (s.Flags4 & 0x40u)) {
        s.Flags4 &= ~0x40u;
        CheckBits(h, (s.Flags & 0x1000000u) ? kBits32 : kBits16);
    }
    if (wave) {
        Enable(h, pw::IDOK, idle);
        Enable(h, pw::IDCANCEL, idle);
    }
    // External sync determines the start, so an armed timed start is cancelled and its flag
    // removed.
    if (IsExternalSyncActive()) {
        Enable(h, kStartActive, false);
        Check(h, kStartActive, false);
        RunFlags &= ~kRunTimedArmed;
    }
    // A run through unit 0 has no window of its own: the dialog stays while it lasts.
    if (!IsPlainVip(project) || !(s.Flags & 0x400u)) Enable(h, pw::IDOK, idle);
    Enable(h, kStop, busy);
    for (int id : {kMonitor, kFormat, kFileButton, kVipButton, kInput}) Enable(h, id, idle);
    Enable(h, kFormatOptions, idle && !ramWave);
    // The bit depth can be changed when nothing runs, the format is uncompressed or AIFF, and the
    // project does not dictate the depth.
    const bool bitsFree = idle && (!Compressed() || RecordFormatKind == EXPORT_AIFF) && !wave;
    Enable(h, kBits16, bitsFree);
    Enable(h, kBits32, bitsFree);
    Enable(h, kBits24, bitsFree && !ramWave);
    for (int id : {kMonoMix, kStereo, kMono, kRight}) Enable(h, id, idle && !wave);
    const bool readable = HasAudioReader(RecordFormatKind) != 0;
    Enable(h, kVipObject, idle && readable);
    Check(h, kVipObject, readable && (s.Flags & 0x400u));
    Enable(h, kUpdateObject, IsPlainVip(project) && !Compressed());
    if (!Compressed()) Check(h, kUpdateObject, !(s.Flags3 & 0x10000000u));
    Enable(h, kPause, busy);
    if (busy) Check(h, kPause, RecordPaused != 0);
    else {
        Check(h, kPause, false);
        // A pause left over from the last run would otherwise carry into the next one.
        RecordPaused = 0;
    }
    bool prev = false, next = false;
    if (currentTrack && IsPlainVip(project)) {
        // Looks in both directions for a track armed for audio and not for MIDI, the same
        // condition StepTrack uses, so an enabled arrow has a track to go to.
        for (SampleInfo* t = PrevOf(currentTrack); t && !prev; t = PrevOf(t))
            prev = (t->si_TrackFlags & kTrackRecordReady) && !(t->si_TrackFlags & kTrackMidiRecord);
        for (SampleInfo* t = NextOf(currentTrack); t && !next; t = NextOf(t))
            next = (t->si_TrackFlags & kTrackRecordReady) && !(t->si_TrackFlags & kTrackMidiRecord);
    }
    Enable(h, kPrevTrack, prev);
    Enable(h, kNextTrack, next);
    Enable(h, kReadDat, true);
    // The rate list: high rates only while the bit depth is free, the others while the channels are.
    const int count = static_cast<int>(pw::SendDlgItemMessage(h, kRate, pw::CB_GETCOUNT, 0, 0));
    // The number of entries tells which list is shown: 7 for an idle plain Wave recording (3 high,
    // 4 low), 4 for MP3, 0 for a wave project. Comparing counts avoids rebuilding the list on each
    // call.
    const int want = (bitsFree || (idle && !Compressed() && !wave) ? 3 : 0) + (wave ? 0 : 4);
    if (count != want && idle) {
        pw::SendDlgItemMessage(h, kRate, pw::CB_RESETCONTENT, 0, 0);
        if (want == 7)
            for (const char* r : kHighRates) pw::SendDlgItemMessage(h, kRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
        if (!wave)
            for (const char* r : kLowRates) pw::SendDlgItemMessage(h, kRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
        SetText(h, kRate, std::to_string(sampleRate));
    }
    Enable(h, kRate, idle && !wave);
}

// Shows the input of the current track, or the global one without a track. With refill 2 it fills
// the list and returns. Other values select the entry and set channelMode and the radio buttons
// from the input mode.
void Rec::ShowTrackInput(int refill) {
    pw::HWND h = Handle();
    const int32_t c = currentTrack ? currentTrack->si_InputMode : ChannelModeToInputMode(channelMode);
    const bool mono = c == 1 || c == 2;
    const int32_t device = currentTrack ? GetTrackInputDevice(currentTrack) : std::max(0, E().RecordDevice & 0x7F);
    // One-sided inputs have two entries per device and the others one, so a change between the two
    // kinds needs a new list.
    if (refill == 2 || mono != inputListIsMono) {
        // The inputs as the track's properties list them (the selection follows below).
        FillRecordInputCombo(h, kInput, c, device);
        inputListIsMono = mono;
        if (refill == 2) return;
    }
    if (currentTrack && IsPlainVip(project)) {
        const int32_t index = TrackIndex(project, currentTrack);
        SetText(h, kTrackText, "Track " + std::to_string(index + 1));
    }
    int entry = device;
    switch (c) {
        // In the one-sided list device 3 has entries 6 and 7: mode 1 selects 6, mode 2 selects 7.
        // OnInputCombo reverses this with i / 2 and i & 1.
        case 1: channelMode = 3, entry = device * 2; break;
        case 2: channelMode = 4, rightSideSelected = true, entry = device * 2 + 1; break;
        case 8: channelMode = 0; break;
        default: channelMode = 2; break;
    }
    pw::SendDlgItemMessage(h, kInput, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
    Check(h, kStereo, channelMode == 2);
    Check(h, kMonoMix, channelMode == 0);
    Check(h, kMono, channelMode == 3 || channelMode == 4);
    ShowRecordFileName();
}

// With a current track the name is built from the project and the track. Otherwise the present
// name is numbered until it is free and gets the extension of the destination.
void Rec::UpdateTrackFileName() {
    if (IsPlainVip(project) && currentTrack) {
        std::string name;
        const int32_t index = TrackIndex(project, currentTrack);
        BuildTrackRecordFileName(project, &name, std::max(0, index), destination == 1 ? 1u : 2u,
                                 currentTrack->si_InputMode == 4, 0);
        if (!name.empty()) RecordFileName() = name;
        return;
    }
    DefaultRecordFileName() = Stem(RecordFileName());
    NextFreeRecordFileName(0);
    RecordFileName() = WithExtension(DefaultRecordFileName(), destination == 1 ? ".RAP" : ".HDP");
}

void Rec::ShowRecordFileName() {
    if (!Item(kFileName)) return;
    std::string name = Stem(RecordFileName());
    // A name stored in the track wins over the global one. This affects the display and leaves
    // RecordFileName alone.
    if (currentTrack && currentTrack->si_RecordFileName[0]) name = Stem(currentTrack->si_RecordFileName);
    std::string path = RecordFolder() + name + (destination == 1 ? ".RAP" : GetExportKindExtension(RecordFormatKind));
    SetTextIfChanged(Handle(), kFileName, path);
}

void Rec::ShowTakeName(int32_t mode) {
    UpdateTakeName(project && IsKnownProjekt(project, 3) ? project : nullptr, mode);
    // Mode -2 comes from typing in the take field itself; writing the text back then would disturb
    // the edit.
    if (mode != -2) SetText(Handle(), kTake, TakeName());
}

void Rec::UpdateRecordTimeText() {
    const std::string text = waitingForSync ? std::string("Waiting for Sync") : MsText(recordTimeMs);
    SetTextIfChanged(Handle(), kRecordTime, text);
}

// Recalculates elapsed time, capacity and remaining time. It is more than a display update: during
// a recording it also ends the run when the length or the space is used up. It needs the dialog
// window and returns without one.
void Rec::UpdateRecordInfo() {
    pw::HWND h = Handle();
    if (!h) return;
    EngineSettings& s = E();
    int32_t disk = 0, ram = 0, unit = 0;
    GetRecordDataRates(project, &disk, &ram, &unit);
    // These serve as bytes per frame in the divisions below, so they must not be 0; 2 stands for
    // one 16-bit channel.
    if (disk <= 0) disk = 2;
    if (ram <= 0) ram = 2;
    if (unit <= 0) unit = 2;
    // The elapsed time of the run: what unit 0 wrote since the start.
    AudioInUnit* u = &GetAudioInUnits()[0];
    if (Recording && (u->ru_Flags & 0x2u) && u->ru_Rate > 0) {
        // If the first channel is not recording, the second one's counter is used.
        const int k = u->ru_Record[0] ? 0 : 1;
        // The counter does not start at 0 for a run, so the start value is subtracted. 88200
        // samples at 44100 give 2000 ms.
        const int64_t done = static_cast<int64_t>(u->ru_Samples[k]) - u->ru_StartSamples[k];
        const int32_t rate = (s.Flags & 0x800000u) ? 44100 : u->ru_Rate;
        recordTimeMs = static_cast<int32_t>(std::max<int64_t>(0, done) * 1000 / rate);
    }
    int64_t freeBytes = -1;
    std::string prefix;
    if (destination == 1) {
        SetTextIfChanged(h, kSpaceLabel, pw::GetDlgItemString(h, kRamLabel));
        const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        // Half of the available memory counts as usable. The factor disk / ram cancels the later
        // division by disk: with 400000000 usable bytes, disk 4 and ram 8, this gives 200000000,
        // and dividing by 4 leaves 50000000 frames, the same as 400000000 / 8.
        if (pages > 0 && pageSize > 0) freeBytes = static_cast<int64_t>(pages) * pageSize / 2 * disk / ram;
        prefix = "    ";
    } else {
        SetTextIfChanged(h, kSpaceLabel, pw::GetDlgItemString(h, kDiskLabel));
        const std::string folder = RecordFolder();
        const std::string local = plat::os::ToLocalPath(folder);
        freeBytes = GetRecordDialogHooks().freeBytes ? GetRecordDialogHooks().freeBytes(local) : plat::os::DiskFreeBytes(local);
        // Shows the drive letter in front of the capacity; a folder without a drive gets no
        // prefix.
        if (folder.size() >= 2 && folder[1] == ':') prefix = std::string(1, static_cast<char>(std::toupper(folder[0]))) + ": ";
    }
    const int32_t rate = (s.Flags & 0x800000u) ? 44100 : std::max(1, sampleRate);
    // A negative value means that the space could not be found out; the last capacity and
    // remaining time then stay.
    if (freeBytes >= 0) {
        // With 4 bytes per frame, 44194304 free bytes are 11048576 frames; less the reserve this
        // leaves 10000000, or 226757 ms at 44100.
        const int64_t frames = std::max<int64_t>(0, freeBytes / disk - kReserveFrames);
        capacityMs_ = frames * 1000 / rate;
        SetTextIfChanged(h, kCapacity, prefix + FormatRecordCapacity(capacityMs_, DisplayFramesPerSecond()));
        const int64_t inFile = existingFileBytes / unit;
        // The remaining time is the smallest of three limits: the sample limit of a file less what
        // it already holds, the free space, and the set length if active. Elapsed time is not
        // subtracted from the capacity, because free space is measured anew on each call. Dividing
        // before multiplying gives whole seconds for the file limit.
        int64_t remaining = (static_cast<int64_t>(kRecordSampleLimit) - inFile) / rate * 1000 - recordTimeMs;
        remaining = std::min(remaining, capacityMs_);
        if (RunFlags & kRunLengthActive) remaining = std::min<int64_t>(remaining, s.RecordLengthTime - recordTimeMs);
        remaining = std::max<int64_t>(0, remaining);
        SetTextIfChanged(h, kRemaining, MsText(remaining));
        remainingMs_ = remaining;
    }
    const bool resampleable = sampleRate >= 22050 && sampleRate != 44100;
    Enable(h, kResample, resampleable && !Busy());
    if (!resampleable) {
        Check(h, kResample, false);
        s.Flags &= ~0x800000u;
    }
    UpdateRecordTimeText();
    if (Recording) {
        const bool lengthReached = recordTimeMs >= s.RecordLengthTime && Checked(h, kLengthActive);
        if (lengthReached || (capacityMs_ >= 0 && remainingMs_ <= 0)) {
            // Noted before the stop, to tell a full medium from a length or file limit that was
            // reached.
            StoppedDiskFull = capacityMs_ <= 0 ? 1 : 0;
            // Read before the stop, which may change it. Monitoring is started again just when it
            // was not running but is wanted.
            const bool monitoring = MonitorRunning != 0;
            StopRecordingFromDialog();
            if (!monitoring && MonitoringWanted) {
                MonitoringWanted = 1;
                StartDialogMonitoring(0);
            }
        }
    } else if (!WaitingForSync) {
        // A negative capacity, meaning not measured, leaves the button enabled; just 0 disables
        // it.
        Enable(h, kRecord, capacityMs_ != 0);
    }
}

void Rec::StoreLengthEdit() {
    int64_t ms = ParseSmpteAtRate(1000, pw::GetDlgItemString(Handle(), kLengthTime).c_str(), 1);
    // Less than one second, which includes text that parses as 0, becomes 1000 ms, and the field
    // is rewritten to show it.
    if (ms < 1000) {
        ms = 1000;
        SetText(Handle(), kLengthTime, MsText(ms));
    }
    E().RecordLengthTime = static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
    UpdateRecordInfo();
}

void Rec::OnFormatCombo() {
    pw::HWND h = Handle();
    const int index = static_cast<int>(pw::SendDlgItemMessage(h, kFormat, pw::CB_GETCURSEL, 0, 0));
    // The format cannot change during a run, so the list is set back to the format in use.
    if (Recording) {
        pw::SendDlgItemMessage(h, kFormat, pw::CB_SETCURSEL, destination == 1 ? 7 : FormatIndexOfKind(RecordFormatKind), 0);
        return;
    }
    const int i = index < 0 || index > 7 ? 0 : index;
    RecordFormatKind = kFormatKinds[i];
    // Comes before the name is updated, because the extension and the track's file name depend on
    // the destination.
    OnDestination(i == 7 ? 1 : 0);
    // Just a message: the chosen format stays in effect.
    if (Compressed() && currentTrack && CountArmedTracks(project) > 1)
        ShowMessage("Recording of compressed Audio is available for only one track.", 0);
    ShowFormatInfo(0);
    UpdateTrackFileName();
    ShowRecordFileName();
    UpdateRecordControls();
}

void Rec::OnDestination(int dest) {
    destination = dest;
    Check(Handle(), kHd, dest == 0);
    Check(Handle(), kRam, dest == 1);
    if (currentTrack) {
        // The choice is also kept in the track, where GetDefaultRecordDestination reads it when
        // the dialog opens again.
        if (dest == 1) currentTrack->si_TrackFlags |= kTrackRamRecord;
        else currentTrack->si_TrackFlags &= ~kTrackRamRecord;
    }
    RecordFileName() = WithExtension(RecordFileName(), dest == 1 ? ".RAP" : ".HDP");
    ShowRecordFileName();
    UpdateRecordInfo();
}

void Rec::OnBitDepth(int id) {
    EngineSettings& s = E();
    s.Flags4 &= ~0x40u;
    s.Flags &= ~0x1000000u;
    if (id == kBits24) s.Flags4 |= 0x40u;
    if (id == kBits32) s.Flags |= 0x1000000u;
    UpdateRecordInfo();
    ShowFormatInfo(0);
}

void Rec::OnChannelRadio(int id) {
    // Monitoring stops before the input mode changes and starts again afterwards, because the
    // channel assignment is made from the input mode when the units open.
    StopDialogMonitoring();
    if (id == kStereo) {
        channelMode = 2;
        if (currentTrack) currentTrack->si_InputMode = 4;
    } else if (id == kMonoMix) {
        channelMode = 0;
        if (currentTrack) currentTrack->si_InputMode = 8;
    } else {
        const int32_t c = currentTrack ? currentTrack->si_InputMode : ChannelModeToInputMode(channelMode);
        // A track that already uses one side keeps it. Otherwise the side used last is taken, as
        // remembered in rightSideSelected.
        if (c != 1 && c != 2) {
            channelMode = rightSideSelected ? 4 : 3;
            if (currentTrack) currentTrack->si_InputMode = rightSideSelected ? 2 : 1;
        }
    }
    E().RecordMono = channelMode;
    ShowTrackInput(1);
    StartDialogMonitoring(0);
    UpdateRecordInfo();
    ShowFormatInfo(1);
}

void Rec::OnInputCombo() {
    pw::HWND h = Handle();
    const int i = static_cast<int>(pw::SendDlgItemMessage(h, kInput, pw::CB_GETCURSEL, 0, 0));
    if (i < 0) return;
    // A run cannot go on with another input, so it ends before the device changes.
    if (Recording) StopRecordingFromDialog();
    StopDialogMonitoring();
    if (currentTrack) {
        if (inputListIsMono) {
            // Two entries per device: entry 7 is device 3 with the second side, entry 6 the same
            // device with the first.
            currentTrack->si_InputDevice = i / 2;
            currentTrack->si_InputMode = (i & 1) ? 2 : 1;
            channelMode = (i & 1) ? 4 : 3;
            rightSideSelected = (i & 1) != 0;
        } else {
            currentTrack->si_InputDevice = i;
        }
        // With several armed tracks the global device stays, since one track's choice does not
        // speak for the others.
        if (CountArmedTracks(project) <= 1) E().RecordDevice = currentTrack->si_InputDevice;
    } else if (inputListIsMono) {
        E().RecordDevice = i / 2;
        channelMode = (i & 1) ? 4 : 3;
        rightSideSelected = (i & 1) != 0;
    } else {
        E().RecordDevice = i;
    }
    StartDialogMonitoring(0);
    UpdateRecordControls();
}

// Goes to the next track armed for audio and not for MIDI, backwards for a negative direction.
// When there is none, the current track stays.
void Rec::StepTrack(int direction) {
    if (!currentTrack || !IsPlainVip(project)) return;
    SampleInfo* t = direction < 0 ? PrevOf(currentTrack) : NextOf(currentTrack);
    while (t && !((t->si_TrackFlags & kTrackRecordReady) && !(t->si_TrackFlags & kTrackMidiRecord)))
        t = direction < 0 ? PrevOf(t) : NextOf(t);
    if (!t) return;
    currentTrack = t;
    // Reset for the new track; ShowTrackInput sets it again if that track uses the second side.
    rightSideSelected = false;
    ShowTrackInput(0);
    UpdateRecordControls();
}

void Rec::SelectRecordFile() {
    // Monitoring pauses while the file dialog is open and starts again at the end, whether or not
    // a file was chosen.
    StopDialogMonitoring();
    pw::FileDialogRequest req;
    req.save = true;
    req.owner = Handle();
    req.title = "Name for recording project...";
    req.folder = RecordFolder();
    req.fileName = Stem(RecordFileName());
    if (destination == 1) {
        req.filter = "RAM-Wave-Projects (*.rap)|*.rap|All Files (*.*)|*.*||";
    } else {
        const std::string ext = GetExportKindExtension(RecordFormatKind);
        req.filter = std::string(GetExportKindName(RecordFormatKind)) + " (*" + ext + ")|*" + ext + "|All Files (*.*)|*.*||";
        req.fileName += ext;
    }
    req.flags = pw::OFN_HIDEREADONLY | pw::OFN_PATHMUSTEXIST;
    if (pw::RunFileDialog(req)) {
        std::string folder = req.path, name = req.path;
        const size_t slash = req.path.find_last_of('\\');
        if (slash != std::string::npos) {
            // The folder keeps its trailing backslash; the rest of the path is the file name.
            folder = req.path.substr(0, slash + 1);
            name = req.path.substr(slash + 1);
        }
        SetFileKindFolder(43, nullptr, folder.c_str());
        RecordFileName() = WithExtension(Stem(name), destination == 1 ? ".RAP" : ".HDP");
        StoreRecordFileNameInTrack(project, currentTrack);
        ShowRecordFileName();
        // A new name means a new file, so the former target projects are let go. A wave project is
        // also detached from the dialog, which releases its rate and channels for editing.
        RecordTargets().targetProject[0] = RecordTargets().targetProject[1] = nullptr;
        if (IsWaveProject(project)) project = nullptr;
        UpdateRecordInfo();
        UpdateRecordControls();
    }
    StartDialogMonitoring(1);
}

// Returns 1 just when the project differs in bit 0x20 and AskNewRecordProject gave a negative
// answer. An answer of 0 or more settles the matter with 0, and 1 first lets the user choose
// another file.
int Rec::ConfirmRecordModeChange(ProjektInfo* target, uint32_t modeBits) {
    if (!target) return 0;
    // The exclusive or leaves the bits that differ: 0x60 against 0x40 gives 0x20.
    const uint32_t d = modeBits ^ target->pi_SampleFlags;
    if (const int answer = AskNewRecordProject(target, d, 0x2C0u); answer >= 0) {
        if (answer == 1) SelectRecordFile();
        return 0;
    }
    if (d & 0x20u) {
        ShowMessage("Warnung Modus ge\xe4ndert, anderes Wave", pw::MB_OK);
        return 1;
    }
    if (d) ShowMessage("Modus ge\xe4ndert, unbekannt", pw::MB_OK);
    return 0;
}

// Handles button clicks, list selections and edit fields leaving focus. Most options are written
// to the settings at once, so cancelling the dialog does not take them back. False means that the
// message was not handled.
bool Rec::OnCommand(int id, int code, pw::HWND) {
    pw::HWND h = Handle();
    EngineSettings& s = E();
    if (code == pw::BN_CLICKED) {
        switch (id) {
            case kRecord: OnRecordButton(); return true;
            case kStop: OnStop(); return true;
            case kMonitor: OnMonitor(); return true;
            case kResetPeaks: ResetInputPeaks(); return true;
            case kVisualizer: OnVisualizer(); return true;
            case kRecordTuner: OnRecordTuner(); return true;
            case kPause:
                // Outside a run the pause stays off even if the box is checked.
                RecordPaused = Busy() && Checked(h, kPause) ? 1 : 0;
                return true;
            case kBits16:
            case kBits24:
            case kBits32: OnBitDepth(id); return true;
            case kStereo:
            case kMonoMix:
            case kMono: OnChannelRadio(id); return true;
            case kResample:
                if (Checked(h, kResample)) s.Flags |= 0x800000u;
                else s.Flags &= ~0x800000u;
                UpdateRecordInfo();
                return true;
            case kHd: OnDestination(0); return true;
            case kRam: OnDestination(1); return true;
            case kPreload:
                if (Checked(h, kPreload)) s.Flags |= 0x4000u;
                else s.Flags &= ~0x4000u;
                return true;
            case kPlayback:
                if (Checked(h, kPlayback)) s.Flags |= 0x200u;
                else s.Flags &= ~0x200u;
                return true;
            case kVipObject:
                if (Checked(h, kVipObject)) s.Flags |= 0x400u;
                else s.Flags &= ~0x400u;
                Enable(h, kVipName, Checked(h, kVipObject));
                Enable(h, kVipButton, Checked(h, kVipObject));
                return true;
            case kWaveFormat:
                if (Checked(h, kWaveFormat)) s.Flags |= 0x800u;
                else s.Flags &= ~0x800u;
                return true;
            case kUpdateObject:
                // Inverted flag: checking the box clears it, matching OnInitDialog.
                if (Checked(h, kUpdateObject)) s.Flags3 &= ~0x10000000u;
                else s.Flags3 |= 0x10000000u;
                return true;
            case kEachTake:
                if (Checked(h, kEachTake)) s.Flags4 |= 0x10000000u;
                else s.Flags4 &= ~0x10000000u;
                return true;
            case kReadDat: GetSettings().ReadDATMarker = Checked(h, kReadDat) ? 1 : 0; return true;
            case kLengthActive:
                if (Checked(h, kLengthActive)) RunFlags |= kRunLengthActive;
                else RunFlags &= ~kRunLengthActive;
                UpdateRecordInfo();
                return true;
            case kStartActive:
                if (Checked(h, kStartActive)) {
                    // Set before OnRecordButton is called, so that the start can see that it is a
                    // timed one. During a run just the flag changes.
                    RunFlags |= kRunTimedArmed;
                    if (!Busy()) {
                        Check(h, kRecord, true);
                        OnRecordButton();
                    }
                } else {
                    RunFlags &= ~kRunTimedArmed;
                }
                return true;
            case kFileButton: SelectRecordFile(); return true;
            case kTakePlus: ShowTakeName(TakeNumber() + 1); return true;
            case kMarker: SetRecordMarker(&GetAudioInUnits()[currentTrack ? GetTrackInputDevice(currentTrack) : 0], kMarkerName); return true;
            case kInfo:
                ShowWaveInCaps(currentTrack ? GetTrackInputDevice(currentTrack) : -1);
                UpdateRecordControls();
                return true;
            case kPrevTrack: StepTrack(-1); return true;
            case kNextTrack: StepTrack(1); return true;
            default: break;
        }
    }
    if (id == kFormat && code == pw::CBN_SELCHANGE) {
        OnFormatCombo();
        return true;
    }
    if (id == kInput && code == pw::CBN_SELCHANGE) {
        OnInputCombo();
        return true;
    }
    if (id == kRate && code == pw::CBN_SELCHANGE) {
        const int sel = static_cast<int>(pw::SendDlgItemMessage(h, kRate, pw::CB_GETCURSEL, 0, 0));
        char text[32] = "";
        // At this notification the edit part still holds the old text, so the new rate is read
        // from the list. Without a selection the text stays empty, which OnRateChosen takes as
        // 44100.
        if (sel >= 0) pw::SendDlgItemMessage(h, kRate, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(text));
        OnRateChosen(text);
        return true;
    }
    if (id == kRate && code == pw::CBN_KILLFOCUS) {
        const std::string text = pw::GetDlgItemString(h, kRate);
        // Leaving the field without a change does not apply the rate again.
        if (std::atoi(text.c_str()) != sampleRate) OnRateChosen(text);
        return true;
    }
    if (code == pw::EN_KILLFOCUS) {
        switch (id) {
            case kLengthTime: StoreLengthEdit(); return true;
            case kStartTime: {
                int hh = 0, mm = 0, ss = 0;
                // Missing parts count as 0: "12" gives 12:00:00, or 43200 seconds. "25:00:00" is
                // 90000 and is limited to 86399. Text without a leading number leaves the setting
                // as it was.
                if (std::sscanf(pw::GetDlgItemString(h, kStartTime).c_str(), "%d:%d:%d", &hh, &mm, &ss) >= 1)
                    s.RecordStartTime = std::clamp(hh * 3600 + mm * 60 + ss, 0, 86399);
                return true;
            }
            case kOffset: {
                const std::string t = pw::GetDlgItemString(h, kOffset);
                int64_t v = 0;
                bool negative = false, digit = false;
                for (char c : t) {
                    // A minus counts just before the first digit, and other characters are
                    // skipped: "-12 ms" gives -12, "1-2" gives 12, and text without digits gives
                    // 0.
                    if (c == '-' && !digit) negative = true;
                    if (c >= '0' && c <= '9') {
                        digit = true;
                        v = v * 10 + (c - '0');
                    }
                }
                GetSettings().RecordWhilePlayOffset = static_cast<int32_t>(negative ? -v : v);
                return true;
            }
            case kMarkerName: RenameRecordMarker(&GetAudioInUnits()[0], kMarkerName); return true;
            default: break;
        }
    }
    if (id == kMarkerName && code == pw::EN_CHANGE) {
        markerNameTyped_ = true;
        return true;
    }
    if (id == kTake && code == pw::EN_CHANGE) {
        std::string t = pw::GetDlgItemString(h, kTake);
        if (t.size() > 128) t.resize(128);
        // Setting the field from code also sends this notification; the comparison stops such a
        // change from being handled as typing.
        if (t != TakeName()) {
            TakeName() = t;
            ShowTakeName(-2);
        }
        return true;
    }
    return false;
}

void Rec::OnOK() {
    // The run ends before monitoring and the window go. A virtual project keeps its monitoring
    // after the dialog closes; for others it stops here.
    if (Busy()) StopRecordingFromDialog();
    if (!IsPlainVip(project)) StopDialogMonitoring();
    CurrentRecordMarker = nullptr;
    ActivateInputAnalysis(0);
    pw::HWND h = Handle();
    // Holding Alt while closing passes true to the visualizer's close function.
    CloseRecordVisualizer(pw::GetKeyState(pw::VK_MENU) < 0);
    // Choosing a single side matches none of these three buttons, so the stored mode then stays.
    if (Checked(h, kStereoPair)) GetSettings().Mono = 1;
    if (Checked(h, kStereo)) GetSettings().Mono = 2;
    if (Checked(h, kMonoMix)) GetSettings().Mono = 0;
    pw::RECT r{};
    // The position and the buttons are read before the base class ends the dialog.
    pw::GetWindowRect(h, &r);
    g_lastPosition = {r.left, r.top};
    pw::KillTimer(h, kInfoTimer);
    DialogWindow::OnOK();
    // A negative destination, as left by a radio group with nothing selected, is stored as 0.
    GetSettings().HD = destination < 0 ? 0 : destination;
    GetSettings().RecordSampleRate = E().RecordSampleRate = sampleRate;
}

// Cancel also ends a run and keeps the window position, the destination and the sample rate.
// Unlike OnOK it does not store the channel mode or clear CurrentRecordMarker.
void Rec::OnCancel() {
    if (Busy()) StopRecordingFromDialog();
    if (!IsPlainVip(project)) StopDialogMonitoring();
    CloseRecordVisualizer(false);
    pw::RECT r{};
    pw::GetWindowRect(Handle(), &r);
    g_lastPosition = {r.left, r.top};
    pw::KillTimer(Handle(), kInfoTimer);
    DialogWindow::OnCancel();
    GetSettings().HD = destination < 0 ? 0 : destination;
    GetSettings().RecordSampleRate = E().RecordSampleRate = sampleRate;
}

void ShowRecordDialog(ProjektInfo* project) {
    EngineSettings& s = E();
    // Two mode flags are remembered and set again at the end, in case they are cleared while the
    // dialog is open. They are just added back, so flags set meanwhile stay.
    const uint32_t noted = s.Flags & 0xCu;
    if (!RecordDialog) {
        // A project with a minimised window is treated as if there were none.
        if (project && project->pi_Window && pw::IsIconic(static_cast<pw::HWND>(project->pi_Window))) project = nullptr;
        // While another project records, no dialog opens for this one.
        if (Recording && RecordProject && RecordProject != project) return;
        Rec dialog(MainWindow());
        dialog.project = project;
        if (project && project->pi_Kind == 2) {
            SampleInfo* first = nullptr;
            FirstArmedTrack(project, &first);
            dialog.currentTrack = first;
            // The takes carry the project's Media Link (copied back into them at the record start).
            CopyMediaLinkFromProject(project);
        }
        {
            CBusyScope busy(1);
            // Cleared right after DoModal, because the object dies at the end of this block. A
            // call while the dialog is open skips the block, so no second one appears.
            RecordDialog = &dialog;
            dialog.DoModal();
            RecordDialog = nullptr;
            RecordDisplayActive = 0;
        }
    }
    if (!Recording) s.Flags |= noted;
}
