// The time stretch patcher window and the patching of a sound file.
#include "app/offline/TimeStretchPatcher.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/StretchSettings.h"
#include "app/shell/AppShell.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/files/Paths.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/stretch/TimeStretchDialog.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/wave/WavWrite.h"
#include "storage/wave/WaveMarkers.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/OpenByType.h"

namespace pw = plat::win;

namespace {

constexpr int kPtWaveBpm = 179, kPtReopen = 468, kPtAllProjects = 469, kPtNoCorrection = 580, kPtFindBeats = 573;
constexpr int kPtOldBpm = 177, kPtNewBpm = 178, kPtCrossfade = 4112, kPtCrossfadeText = 4110;
constexpr int kPtSmoothText = 4056, kPtSmooth = 464, kPtResampling = 172, kPtPitchShifting = 173;
constexpr int kPtTimeStretching = 174, kPtPlay = 189;
constexpr int kPtAlgorithmRadios[5][2] = {{462, 1}, {463, 2}, {512, 3}, {513, 4}, {514, 5}};

class CPatcher;
CPatcher* g_patcher = nullptr;
ProjektInfo* g_patcherProject = nullptr;
bool g_busyOpening = false, g_busyFollowing = false, g_patching = false, g_reopenAfterPatch = true;
bool g_unwrapOnClose = false;
// The file the patcher last left (its project is closed and reopened by the
// patch, so the file names it) and when.
std::string g_lastLeftFile;
uint32_t g_lastLeftTime = 0;
int32_t g_savedBufferSize = 0;
int32_t g_windowLeft = 0, g_windowTop = 0;

uint32_t PtPatchWord(ProjektInfo* pi) {
    const VrekRecord* r = GetVrekRecord(pi, 0);
    if (!r) return 0;
    const uint8_t* b = r->vr_Bytes + 124;
    return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

void PtSetPatchWord(ProjektInfo* pi, uint32_t word) {
    VrekRecord* r = GetVrekRecord(pi, 1);
    if (!r) return;
    for (int i = 0; i < 4; ++i) r->vr_Bytes[124 + i] = static_cast<uint8_t>(word >> (8 * i));
}

// The sound file of a wave project: its one data file (the WAV it was opened
// from), resolved to the file's own spelling on disk.
std::string PtSoundFile(ProjektInfo* pi) {
    int32_t tracks = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++tracks;
    std::string path;
    BuildTrackFileName(pi->pi_Folder, pi->pi_Name, 0, &path, pi->pi_SampleFlags, tracks, nullptr, nullptr);
    return plat::os::ReplaceTargetWin(path);
}

// "Beat" markers of list 0, in order.
std::vector<int32_t> PtBeatPositions(ProjektInfo* pi) {
    std::vector<int32_t> v;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsBeatMarker(m)) v.push_back(m->mle_Start);
    std::sort(v.begin(), v.end());
    return v;
}

class CPatcher : public CResam {
public:
    explicit CPatcher(ProjektInfo* pi) : CResam(pi, 0, pi->pi_Length, GetMainFrame() ? GetMainFrame()->Handle() : nullptr, 2197) {}
    bool waveHasTempo = false;

protected:
    bool OnInitDialog() override {
        CResam::OnInitDialog();
        // A file with a tempo hands it to the beat detection, which may then set
        // 1/8 markers from it.
        if (waveHasTempo) {
            StretchBeatTempo = oldBpm;
            StretchEighthMarkers = true;
        }
        char caption[400];
        std::snprintf(caption, sizeof caption, "Timestretch / Pitchshift Patcher [%s]", project->pi_Name);
        pw::SetWindowText(Handle(), caption);
        WholeFileRange();
        for (int id : {kPtResampling, kPtPitchShifting, kPtSmoothText, kPtSmooth, kPtOldBpm, kPtNewBpm})
            pw::EnableWindow(Item(id), false);
        for (int id : {kPtAllProjects, kPtCrossfade, kPtCrossfadeText}) pw::ShowWindow(Item(id), pw::SW_HIDE);
        pw::SetDlgItemText(Handle(), pw::IDOK, "&Patch");
        SetText(kPtOldBpm, FormatBpm(oldBpm));
        SetText(kPtWaveBpm, waveHasTempo ? FormatBpm(oldBpm) : "---");
        pw::ShowWindow(Item(kPtNoCorrection), pw::SW_HIDE);
        pw::EnableWindow(Item(kPtNoCorrection), false);
        pw::ShowWindow(Item(kPtFindBeats), pw::SW_SHOW);
        pw::EnableWindow(Item(kPtFindBeats), false);
        pw::CheckDlgButton(Handle(), kPtFindBeats, 0);
        pw::CheckDlgButton(Handle(), kPtReopen, g_reopenAfterPatch ? 1 : 0);
        // The algorithm of the file's patch word; code 6 keeps the one chosen.
        const uint32_t word = PtPatchWord(project);
        const int32_t a = StretchAlgorithmOfPatchCode(static_cast<int32_t>(word & 0xFF));
        if (a >= 0) StretchDialogSettings.algorithm = a;
        pw::CheckDlgButton(Handle(), kPtNoCorrection, (word & 0x100) ? 1 : 0);
        StretchNoCutCorrection = (word & 0x100) != 0;
        if (GetVrekRecord(project, 0)) PtSetPatchWord(project, word & ~0x400u);
        mode = 3;
        StretchDialogSettings.mode = 3;
        ShowAlgorithm();
        return true;
    }
    bool OnCommand(int id, int code, HWND control) override {
        if (!filling_) {
            for (const auto& r : kPtAlgorithmRadios)
                if (id == r[0] && code == pw::BN_CLICKED) {
                    StretchDialogSettings.algorithm = r[1];
                    if (r[1] == 1) mode = 3;
                    ShowAlgorithm();
                    ApplySettingsToEngine();
                    return true;
                }
            if (id == kPtWaveBpm && code == pw::EN_CHANGE) {
                const double v = std::strtod(pw::GetWindowString(Item(kPtWaveBpm)).c_str(), nullptr);
                if (v > 0.001) {
                    oldBpm = v;
                    SetText(kPtOldBpm, FormatBpm(v));
                    // The old tempo's own change: the new tempo follows the factor.
                    newBpm = oldBpm / (timeFactor != 0.0 ? timeFactor : 1.0);
                    SetText(kPtNewBpm, FormatBpm(newBpm));
                }
                return true;
            }
            if (id == kPtReopen) {
                g_reopenAfterPatch = pw::IsDlgButtonChecked(Handle(), kPtReopen) == 1;
                return true;
            }
            if (id == kPtPlay && code == pw::BN_CLICKED) {
                // "Play / Stop" plays the whole file in its window; a project that
                // was closed meanwhile plays nothing.
                if (!ProjectOpen()) return true;
                ActivateProjectWindow(project);
                WholeFileRange();
            }
        }
        return CResam::OnCommand(id, code, control);
    }
    void OnOK() override;
    void OnCancel() override {
        RememberPosition();
        // A running prelisten stops first (its buffers go with it); "Standard" and
        // "Beat Marker Slicing" keep the window while the playback still ends.
        if (PlaybackActive && ProjectOpen()) CResam::OnCommand(kPtPlay, pw::BN_CLICKED, Item(kPtPlay));
        const int32_t a = StretchDialogSettings.algorithm;
        StoreSettings();
        if (PlaybackActive && (a == 1 || a == 3)) return;
        ClosePatcher(true);
    }
    void PostNcDestroy() override {
        if (g_patcher == this) g_patcher = nullptr;
        delete this;
    }

private:
    static std::string FormatBpm(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
    bool ProjectOpen() const { return project && IsProjektValid(project); }
    // The range becomes the whole file; the views show the change.
    void WholeFileRange() {
        RangeInfo& r = project->pi_RangeInfo;
        if (r.ri_Left == 0 && r.ri_Right == project->pi_Length) return;
        r.ri_Left = 0;
        r.ri_Right = project->pi_Length;
        PostMainFrameMessage(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(project));
    }
    void RememberPosition() {
        RECT r{};
        if (pw::GetWindowRect(Handle(), &r)) g_windowLeft = r.left, g_windowTop = r.top;
    }
    // The radio of the algorithm, OK only with one chosen; the time stretching
    // radio's caption follows "Standard".
    void ShowAlgorithm() {
        const int32_t a = StretchDialogSettings.algorithm;
        for (const auto& r : kPtAlgorithmRadios) pw::CheckDlgButton(Handle(), r[0], r[1] == a ? 1 : 0);
        pw::ShowWindow(Item(kPtPitchShifting), a == 1 ? pw::SW_HIDE : pw::SW_SHOW);
        pw::SetDlgItemText(Handle(), kPtTimeStretching,
                           a == 1 ? "Time Stretching / Pitch Shifting" : "Time Stretching: Changes length, no pitch changing");
        pw::CheckDlgButton(Handle(), kPtTimeStretching, 1);
        UpdateControls();
        // The patcher keeps the file's tempo fields and the modes it does not offer off.
        for (int id : {kPtResampling, kPtPitchShifting, kPtOldBpm, kPtNewBpm, kPtSmoothText, kPtSmooth})
            pw::EnableWindow(Item(id), false);
        static constexpr int kEntryOfAlgorithm[6] = {-1, 1, 2, 3, 5, 4};
        pw::SendMessage(Item(4073), pw::CB_SETCURSEL,
                        static_cast<pw::WPARAM>(a >= 0 && a <= 5 ? kEntryOfAlgorithm[a] : -1), 0);
    }
    // "&Patch" needs a writable file and a chosen algorithm; the beat-marker
    // algorithms also need three "Beat" markers in the file (found or reset here
    // while the window is open).
    bool OkAllowed() override {
        const int32_t a = StretchDialogSettings.algorithm;
        return a != 0 && ProjectOpen() && CheckPatchableFile(project, false, false) &&
               ((a != 3 && a != 5) || HasBeatMarkers(project, 3, 0, 0, 0));
    }
};

void CPatcher::OnOK() {
    RememberPosition();
    if (!ProjectOpen()) {
        // The project was closed meanwhile: the window closes, nothing is written.
        project = nullptr;
        ClosePatcher(false);
        return;
    }
    const int32_t a = StretchDialogSettings.algorithm;
    if (a == 0) {
        ShowMessage("No algorithm was selected!", pw::MB_ICONWARNING);
        return;
    }
    if (a == 3 || a == 5) {
        // The beat markers of the file: at least one, no two more than 400000 apart.
        const std::vector<int32_t> beats = PtBeatPositions(project);
        if (beats.empty()) {
            ShowMessage("No Beat Markers in Range found. Please use the Beat Detection Function or use the other "
                        "algorithms.",
                        0);
            return;
        }
        for (size_t i = 1; i < beats.size(); ++i)
            if (beats[i] - beats[i - 1] > 400000) {
                ShowMessage("Not enough Beat Markers in Range found. Please use the Beat Detection Function or use "
                            "the other algorithms.",
                            0);
                return;
            }
    } else {
        DeleteKindMarkers(project, 0, project->pi_Length, 1, 4);
    }
    // Stored as the dialog's OK stores them: the factor typed last counts (Enter
    // leaves no entry), a running prelisten ends, the factor keeps the method's
    // limits.
    ApplyTimeFactor();
    if (PlaybackActive) CResam::OnCommand(kPtPlay, pw::BN_CLICKED, Item(kPtPlay));
    timeFactor = ClampFactor(timeFactor, true);
    if (crossfadeMs == 0) crossfadeMs = 900;
    StoreSettings();
    // "Wave BPM:" as typed ("---" and other text count as 0), 0 .. 240.
    double bpm = std::strtod(pw::GetWindowString(Item(kPtWaveBpm)).substr(0, 10).c_str(), nullptr);
    bpm = std::clamp(bpm, 0.0, 240.0);
    g_patching = true;
    ProjektInfo* pi = project;
    if (VrekRecord* rec = GetVrekRecord(pi, 1)) {
        SetTempoValue(rec, bpm, false);
        PtSetPatchWord(pi, static_cast<uint32_t>(StretchPatchCode(a)) |
                               (pw::IsDlgButtonChecked(Handle(), kPtNoCorrection) == 1 ? 0x100u : 0u));
    }
    const std::string path = PtSoundFile(pi);
    std::string temp = path;
    const size_t dot = temp.find_last_of('.');
    temp = (dot == std::string::npos ? temp : temp.substr(0, dot)) + ".WAV_";
    bool done = WriteWavFile(temp.c_str(), pi) != 0;
    if (!done) ShowMessage("The file " + temp + " could not be written.", 0);
    if (done) {
        // The project file and the peak files beside the sound file are made again
        // from the patched file when it is reopened.
        std::string projectFile, peakFile;
        JoinPath(pi->pi_Folder, pi->pi_Name, &projectFile);
        BuildPeakFileName(pi->pi_Folder, pi->pi_Name, 0, &peakFile, pi->pi_SampleFlags);
        const std::string name = pi->pi_Name, folder = pi->pi_Folder;
        // The reopened file's window comes back where this one was.
        pw::WINDOWPLACEMENT placement{};
        const bool placed = pi->pi_Window && pw::GetWindowPlacement(static_cast<HWND>(pi->pi_Window), &placement);
        pi->pi_Changed = 0;
        g_patcherProject = nullptr;
        project = nullptr;
        // Closing the window leaves a hard-disk wave project loaded (virtual
        // projects may use it): it is closed once more, so that the patched file
        // is read anew, with its tempo record, when it opens again.
        CloseProjekt(pi, 0);
        if (FindProjekt(name.c_str(), 1, 0, folder.c_str()) == pi) CloseProjekt(pi, 0);
        if (plat::os::ToLocalPath(projectFile) != plat::os::ToLocalPath(path)) plat::os::DeleteFileWin(projectFile);
        plat::os::DeleteFileWin(peakFile);
        plat::os::DeleteFileWin(peakFile + ".chk");
        if (plat::os::RenameWin(temp, path, true)) {
            ProjektInfo* again = g_reopenAfterPatch ? OpenFileInWindow(plat::os::ToLocalPath(path)) : nullptr;
            if (again && again->pi_Window && placed &&
                placement.rcNormalPosition.left < placement.rcNormalPosition.right)
                pw::SetWindowPlacement(static_cast<HWND>(again->pi_Window), &placement);
        } else {
            ShowMessage("The file " + path + " could not be replaced; the patched file is " + temp + ".", 0);
        }
    }
    g_patching = false;
    ClosePatcher(false);
}

}  // namespace

bool IsReadOnlyMedium(const std::string& folder) {
    struct statfs s {};
    if (statfs(folder.c_str(), &s) == 0) {
        constexpr long kIso9660 = 0x9660, kUdf = 0x15013346;
        if (s.f_type == kIso9660 || s.f_type == kUdf) return true;
    }
    return access(folder.c_str(), W_OK) != 0;
}

bool CheckPatchableFile(ProjektInfo* pi, bool checkInUse, bool ask) {
    if (!pi) return false;
    bool inUse = false;
    if (checkInUse)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (t->si_Users > 0) inUse = true;
    const bool readOnly = IsReadOnlyMedium(plat::os::ToLocalPath(pi->pi_Folder));
    if (!inUse && !readOnly) return true;
    if (!ask) return false;
    return ShowMessageRes(readOnly ? 61226 : 61225, pw::MB_YESNO | pw::MB_ICONQUESTION) == pw::IDYES;
}

bool OpenPatcher(ProjektInfo* pi) {
    ClosePatcher(false);
    if (g_busyOpening) return false;
    g_busyOpening = true;
    // The guard is cleared on every return, so that a refused file leaves the
    // patcher usable.
    struct Clear {
        ~Clear() { g_busyOpening = false; }
    } clear;
    if (pi && IsWaveView(pi)) {
        // A wave project shown in its one-track view is patched in its plain view.
        ProjektInfo* shown = nullptr;
        if (!ToggleWaveVirtualView(pi, 0, &shown, 0) || !shown) return false;
        if (!shown->pi_Window) OpenProjectWindowFor(shown);
        pi = shown;
        g_unwrapOnClose = true;
    }
    if (!pi || !IsWaveProject(pi)) return false;
    if (!CheckPatchableFile(pi, true, true)) return false;
    auto* dlg = new CPatcher(pi);
    const VrekRecord* rec = GetVrekRecord(pi, 0);
    const double tempo = rec ? GetTempoValue(rec, 0) : 0.0;
    // The record's tempo is the file's own when it is a valid tempo (2 to 240 BPM);
    // anything else shows "---" and leaves the old tempo at 120.
    dlg->waveHasTempo = IsValidTempo(tempo);
    dlg->oldBpm = dlg->waveHasTempo ? tempo : 120.0;
    g_patcherProject = pi;
    EngineSettings& es = GetEngineSettings();
    g_savedBufferSize = 0;
    if (es.RealTimeBufferSize > 16000) {
        g_savedBufferSize = es.RealTimeBufferSize;
        es.RealTimeBufferSize = 16000;
    }
    g_patcher = dlg;
    if (!dlg->Create()) {
        g_patcher = nullptr;
        g_patcherProject = nullptr;
        delete dlg;
        return false;
    }
    if (g_windowLeft && g_windowTop) {
        pw::SetWindowPos(dlg->Handle(), nullptr, g_windowLeft, g_windowTop, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    } else if (GetMainFrame()) {
        // No place of its own yet: over the middle of the main frame.
        RECT frame{}, own{};
        if (pw::GetWindowRect(GetMainFrame()->Handle(), &frame) && pw::GetWindowRect(dlg->Handle(), &own)) {
            const int32_t x = frame.left + ((frame.right - frame.left) - (own.right - own.left)) / 2;
            const int32_t y = frame.top + ((frame.bottom - frame.top) - (own.bottom - own.top)) / 2;
            pw::SetWindowPos(dlg->Handle(), nullptr, x, y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
        }
    }
    pw::ShowWindow(dlg->Handle(), pw::SW_SHOW);
    return true;
}

void ForgetPatcherPlace() { g_windowLeft = g_windowTop = 0; }

bool ClosePatcher(bool) {
    if (!g_patcher) return false;
    const bool visible = pw::IsWindowVisible(g_patcher->Handle());
    // A project that was shown in its one-track view goes back to that view.
    ProjektInfo* pi = g_patcherProject;
    if (g_unwrapOnClose && pi && IsProjektValid(pi) && !IsWaveView(pi)) {
        ProjektInfo* shown = nullptr;
        if (ToggleWaveVirtualView(pi, 1, &shown, 0) && shown && !shown->pi_Window) OpenProjectWindowFor(shown);
    }
    g_unwrapOnClose = false;
    if (g_savedBufferSize) GetEngineSettings().RealTimeBufferSize = g_savedBufferSize;
    g_savedBufferSize = 0;
    CPatcher* p = g_patcher;
    g_patcher = nullptr;
    g_patcherProject = nullptr;
    p->DestroyWindow();
    return visible;
}

bool IsPatcherOpen() { return g_patcher && pw::IsWindowVisible(g_patcher->Handle()); }
ProjektInfo* GetPatcherProject() { return IsPatcherOpen() ? g_patcherProject : nullptr; }
plat::win::HWND GetPatcherWindow() { return g_patcher ? g_patcher->Handle() : nullptr; }

bool CommitPatcher() {
    if (!IsPatcherOpen() || g_patching) return false;
    pw::SendMessage(g_patcher->Handle(), pw::WM_COMMAND, pw::IDOK, 0);
    return !IsPatcherOpen();
}

ProjektInfo* PatcherFollowFocus(ProjektInfo* pi) {
    if (g_busyFollowing) return nullptr;
    g_busyFollowing = true;
    struct Clear {
        ~Clear() { g_busyFollowing = false; }
    } clear;
    ProjektInfo* patched = GetPatcherProject();
    if (!patched || !pi || pi == patched || !(IsWaveProject(pi) || IsWaveView(pi))) return nullptr;
    // The project left a moment ago does not pull the patcher straight back.
    const uint32_t now = pw::ClockNow();
    ProjektInfo* wave = IsWaveView(pi) && pi->pi_ShownWave ? pi->pi_ShownWave : pi;
    if (!g_lastLeftFile.empty() && PtSoundFile(wave) == g_lastLeftFile && now - g_lastLeftTime <= 1000) return nullptr;
    const std::string left = PtSoundFile(patched);
    if (CommitPatcher() && OpenPatcher(pi)) {
        g_lastLeftFile = left;
        g_lastLeftTime = now;
        return nullptr;
    }
    // The patched file could not be committed (or the new one not opened): the
    // patcher's project stays the current one, when it is still open.
    ProjektInfo* back = GetPatcherProject();
    return back ? back : (IsProjektValid(patched) ? patched : nullptr);
}

bool RouteCommandToPatcher(uint32_t id, int code) {
    // The commands the patcher's own buttons carry: a menu or key command of the
    // same id reaches the patcher first while it is open. (Its Help goes to the
    // main frame, so Help is the frame's own.)
    static constexpr uint32_t kPatcherCommands[] = {1,   2,   3,   114, 115, 171, 172, 173, 174, 175, 189, 462,
                                                    463, 465, 466, 467, 468, 512, 513, 514, 573, 578, 579, 580, 4109};
    if (!IsPatcherOpen() || code != 0) return false;
    if (std::find(std::begin(kPatcherCommands), std::end(kPatcherCommands), id) == std::end(kPatcherCommands))
        return false;
    pw::SendMessage(g_patcher->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED), 0);
    return true;
}
