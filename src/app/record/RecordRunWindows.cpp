/*
 * Runs the windows that accompany a recording and connects them, through tables of function hooks,
 * to the record engine, the play transport and the synchronisation. A run opens the modeless
 * record window, whose refresh recomputes time and capacity and ends the run itself when a limit
 * is reached. After the run the keep question decides between keeping and discarding the take and
 * may move its position. The paths meet in shared globals: g_window names the open window,
 * KeepDialogOpen blocks a second stop while the question is up, and StoppedDiskFull carries the
 * reason of the stop into the question's warning. Stopping can delete the record window, so code
 * after a stop may only compare its pointer.
 */
#include "app/record/RecordRunWindows.h"

#include "app/record/RecordDialog.h"

#include "app/record/RecordPunchPoints.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "app/shell/DocTemplate.h"
#include "app/record/InputMonitoring.h"
#include "app/shell/MainFrame.h"
#include "app/commands/PlayRecordCommands.h"
#include "app/shell/Qor4App.h"
#include "app/record/RecordPunchPoints.h"
#include "app/settings/Settings.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/sync/SyncState.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/record/RecordIo.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/os/system/System.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Backend.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/ViewState.h"
#include "view/arrangement/SectionZoom.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

enum : int {
    kPause = 5, kMarker = 144, kTakePlus = 145, kTime = 146, kRemaining = 147, kTakeName = 155, kCapacity = 225,
    kMarkerName = 248, kDiskLabel = 544, kRamLabel = 545, kLengthActive = 546, kLength = 715
};
enum : int { kWarning = 288, kSamples = 205, kMs = 206, kSmpte = 207, kBars = 689, kMidiNormal = 201 };

// The one registered record window, or null. It does not own the window: a modeless one deletes
// itself in PostNcDestroy, and the exits that destroy it clear this pointer so that hooks and
// refreshes never reach a dead object.
CRecordMulti* g_window = nullptr;

// A control that the dialog lacks is skipped silently, so callers need not test for it.
void SetText(pw::HWND dlg, int id, const std::string& text) {
    if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::SetWindowText(c, text.c_str());
}

std::string Smpte(int32_t rate, int32_t samples) {
    char out[TIME_TEXT_SIZE];
    FormatSmpteAtRate(rate, samples, out, 0);
    return out;
}

pw::HWND MainWindow() {
    CMainFrame* f = GetMainFrame();
    return f ? f->Handle() : nullptr;
}

bool IsVirtual(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2; }

}  // namespace

// ---- CRecordMulti ----

CRecordMulti::CRecordMulti(ProjektInfo* p, pw::HWND parent) : DialogWindow(257, parent), project(p) {
    CQor4App& app = GetQor4App();
    // -1 stands for "no stored position"; OnInitDialog then leaves the window where it was
    // created.
    windowX = app.GetProfileInt("RecordDisplay", "WindowX", -1);
    windowY = app.GetProfileInt("RecordDisplay", "WindowY", -1);
}

// Writes the coordinates last taken by SavePosition, since the handle may be gone by now. g_window
// is cleared only when it is this object, so deleting an unregistered window does not drop a
// registered one.
CRecordMulti::~CRecordMulti() {
    CQor4App& app = GetQor4App();
    app.WriteProfileInt("RecordDisplay", "WindowX", windowX);
    app.WriteProfileInt("RecordDisplay", "WindowY", windowY);
    if (g_window == this) g_window = nullptr;
    RecordDisplayActive = 0;
}

// Without a handle the earlier coordinates stay, which makes a late call harmless to the stored
// position.
void CRecordMulti::SavePosition() {
    if (!Handle()) return;
    pw::RECT r;
    pw::GetWindowRect(Handle(), &r);
    windowX = r.left;
    windowY = r.top;
}

bool CRecordMulti::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const EngineSettings& s = GetEngineSettings();
    if (lengthEdit_.AttachDlgItem(Handle(), kLength)) {
        // Milliseconds: the edit works at 1000 per second.
        lengthEdit_.SetRate(1000);
        // RecordLengthTime is in milliseconds, so at 1000 units per second the edit's value and
        // the setting are the same number.
        lengthEdit_.Init(project, s.RecordLengthTime, SEF_LENGTH, nullptr);
    }
    recordTime = 0;
    pw::CheckDlgButton(Handle(), kLengthActive, (RunFlags & RUN_RECORD_LENGTH_ACTIVE) ? 1 : 0);
    ShowTakeName(0);
    RecordDisplayActive = 1;
    int32_t audio = 0, midi = 0;
    GetRecordTrackState(project, &audio, &midi);
    const int32_t n = audio + midi;
    char caption[256];
    std::snprintf(caption, sizeof caption, "Record");
    char part[64];
    // Only n == 1 takes the singular text; 0 tracks uses the plural. Both texts serve as the
    // format string, so a translated resource must keep exactly one %d.
    std::snprintf(part, sizeof part, n == 1 ? LoadResString(1603, " - %d track active") : LoadResString(1604, " - %d tracks active"),
                  static_cast<int>(n));
    std::string text = std::string(caption) + part;
    if (externSync) text += LoadResString(1605, " - Extern Sync");
    if ((s.Flags & 0x4u) && IsVirtual(project)) text += LoadResString(1606, " - Punch In mode");
    pw::SetWindowText(Handle(), text.c_str());
    pw::CheckDlgButton(Handle(), kPause, RecordPaused ? 1 : 0);
    UpdateRecordDisplay();
    // A stored position is kept inside the screens.
    if (!modal && windowX != -1 && windowY != -1) {
        // Reached only with modal cleared, which OpenRecordMultiWindow does before Create, and
        // only when both coordinates were stored.
        pw::RECT r;
        pw::GetWindowRect(Handle(), &r);
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        const int32_t sw = pw::GetSystemMetrics(pw::SM_CXSCREEN), sh = pw::GetSystemMetrics(pw::SM_CYSCREEN);
        int32_t x = windowX, y = windowY;
        // The inner max keeps the upper bound from falling below 0, because std::clamp requires
        // low <= high. At least 40 pixels of the window's top stay on the screen.
        y = std::clamp(y, 0, std::max(0, sh - 40));
        // Keeps 60 pixels of the right part reachable: with w = 300 and a stored x of -280 only 20
        // pixels would show, so x becomes -240. The next test keeps 40 pixels at the other edge.
        if (x + w < 60) x = 60 - w;
        if (x > sw - 40) x = sw - 40;
        pw::MoveWindow(Handle(), x, y, w, h, true);
    }
    return true;
}

// Sums the bytes that one frame costs, separately for tracks recording to disk and to RAM. With
// 3-byte samples, one track of input mode 4 to disk and one other track to RAM give disk 6, ram 3
// and factor 2. Without a project or a ready track the result is 0, 0 and 1, so callers must test
// before dividing. Each result pointer may be null.
void CRecordMulti::GetRecordRates(int32_t* disk, int32_t* ram, int32_t* factor) const {
    const EngineSettings& s = GetEngineSettings();
    // Bytes per sample; the 4-byte flag wins when both flags are set.
    const int32_t b = (s.Flags & 0x1000000u) ? 4 : (s.Flags4 & 0x40u) ? 3 : 2;
    int32_t d = 0, r = 0, f = 1;
    if (project)
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
            // MIDI tracks are left out because they use no sample storage; tracks that are not
            // record-ready do not take part in the run.
            if (!(t->si_TrackFlags & kTrackRecordReady) || (t->si_TrackFlags & kTrackMidiRecord)) continue;
            const int32_t bytes = t->si_InputMode == 4 ? 2 * b : b;
            if (t->si_InputMode == 4) f = 2;
            if (t->si_TrackFlags & kTrackRamRecord) r += bytes;
            else d += bytes;
        }
    if (disk) *disk = d;
    if (ram) *ram = r;
    if (factor) *factor = f;
}

void CRecordMulti::UpdateRecordDisplay() {
    // stopRequested keeps a refresh that arrives while the run is being stopped from stopping it a
    // second time.
    if (!project || stopRequested || !Handle()) return;
    const EngineSettings& s = GetEngineSettings();
    int32_t rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    if (s.Flags & 0x800000u) rate = 44100;
    SetText(Handle(), kTime, waitingForSync ? "Waiting for Sync" : Smpte(rate, recordTime));
    const bool lengthActive = (RunFlags & RUN_RECORD_LENGTH_ACTIVE) != 0;
    // Computed in 64 bits: ten minutes are 600000 ms, and 600000 * 44100 is about 26.5 billion,
    // far beyond int32_t.
    const int64_t limit = static_cast<int64_t>(s.RecordLengthTime) * rate / 1000;
    // Both start at 1 so that the stop test at the end sees "something left" when no capacity can
    // be computed; then only the record length can end the run. remaining counts storage and the
    // sample limit, left additionally the record length.
    int64_t remaining = 1, left = 1;
    const std::string folder = RecordFolderPath();
    int64_t free = plat::os::DiskFreeBytes(plat::os::ToLocalPath(folder));
    int32_t disk = 0, ram = 0, factor = 1;
    GetRecordRates(&disk, &ram, &factor);
    // A negative value means that the free space is unknown: the capacity fields keep their text
    // and storage cannot stop the run.
    if (free >= 0) {
        // One megabyte of the disk is held back, so the run ends before the disk is really full.
        free = std::max<int64_t>(0, free - 1048576);
        int64_t capacity = -1;
        // Disk tracks decide alone when there are any; RAM tracks count only in a run without disk
        // tracks. With neither, the free space is shown in MB, since there is no byte rate to turn
        // it into time.
        if (disk > 0) {
            capacity = free / disk;
        } else if (ram == 0) {
            char text[64];
            const char drive = folder.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
            std::snprintf(text, sizeof text, "%c: %d MB", drive, static_cast<int>(free / 1048576));
            SetText(Handle(), kCapacity, text);
            SetText(Handle(), kRemaining, lengthActive ? Smpte(rate, static_cast<int32_t>(limit - recordTime)) : "");
        } else {
            pw::ShowWindow(pw::GetDlgItem(Handle(), kDiskLabel), pw::SW_HIDE);
            pw::ShowWindow(pw::GetDlgItem(Handle(), kRamLabel), pw::SW_SHOW);
            capacity = std::max<int64_t>(0, plat::os::FreeVirtualMemory() / ram - 1048576);
        }
        if (capacity >= 0) {
            // Takes off the frames that the record buffers can still hold, as these have to be
            // stored after a stop as well.
            capacity -= static_cast<int64_t>(s.RecordBufferNumber) * s.RecordTransferBuffer;
            const int64_t ms = std::max<int64_t>(0, capacity) * 1000 / rate;
            const int32_t fps = std::max(1, FrameRateOfFormat(0));
            char text[64];
            // Hours, minutes, seconds and frames: 594430 ms at 25 frames per second gives
            // 00:09:54:10, the last part being 430 * 25 / 1000 rounded down.
            std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", static_cast<long>(ms / 3600000),
                          static_cast<long>(ms / 60000 % 60), static_cast<long>(ms / 1000 % 60),
                          static_cast<long>(ms % 1000 * fps / 1000));
            SetText(Handle(), kCapacity, text);
            // Whichever ends first counts: the largest sample count of a recording, less what is
            // already recorded, or the storage.
            remaining = std::min<int64_t>(static_cast<int64_t>(kRecordSampleLimit) - recordTime, capacity);
            left = remaining;
            if (lengthActive && limit - recordTime < left) left = limit - recordTime;
            left = std::max<int64_t>(0, left);
            // Limited before the cast, because a large disk can hold more frames than int32_t can
            // count.
            SetText(Handle(), kRemaining, Smpte(rate, static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX))));
        }
    }
    // While the start waits for sync the fields are kept up to date, but no limit may end a run
    // that has not begun.
    if (waitingForSync) return;
    if ((lengthActive && recordTime >= limit) || left <= 0) {
        // Set before OnOK stops the run, so that the keep question can give the reason. A stop
        // caused only by the record length leaves remaining above 0 and the flag untouched.
        if (remaining <= 0) StoppedDiskFull = 1;
        // Must stay the last step: the stop can delete this window.
        OnOK();
    }
}

// The mode goes on to UpdateTakeName, which sets the shared take name shown here. Without the name
// field in the dialog the name is not updated either.
void CRecordMulti::ShowTakeName(int mode) {
    if (!pw::GetDlgItem(Handle(), kTakeName)) return;
    UpdateTakeName(project, mode);
    SetText(Handle(), kTakeName, TakeName());
}

// Refuses with 0 while the keep question is open, since that question belongs to a stop already
// under way. The position is saved first because StopRecord can close the window through the
// closeRecordWindow hook and thereby delete this object; no member may be used after that call.
int CRecordMulti::Stop() {
    if (KeepDialogOpen) return 0;
    SavePosition();
    stopRequested = 1;
    ProjektInfo* pi = project;
    StopRecord(pi, 1);
    return 1;
}

void CRecordMulti::OnOK() {
    if (KeepDialogOpen) return;
    // Read before Stop, since the object may no longer exist afterwards. The test of g_window
    // below compares the pointer without following it.
    const bool wasModal = IsModal();
    Stop();
    // StopRecord closed a modeless window already.
    if (g_window == this) {
        if (wasModal) EndDialog(pw::IDOK);
        else DestroyWindow();
    }
}

// Modal and modeless windows differ here: cancelling a modal one also stops the run, because the
// window cannot go while the run stays.
void CRecordMulti::OnCancel() {
    SavePosition();
    if (IsModal()) {
        stopRequested = 1;
        StopRecord(project, 1);
        if (g_window == this) EndDialog(pw::IDCANCEL);
        return;
    }
    // The window closes; the recording goes on.
    if (g_window == this) DestroyWindow();
}

// The handle is still valid here, so this catches the final position for the destructor to write,
// whichever way the window was closed.
void CRecordMulti::OnDestroy() { SavePosition(); }

void CRecordMulti::PostNcDestroy() {
    if (g_window == this) g_window = nullptr;
    // A modeless window was made with new and owns itself, so nothing may use the pointer after
    // DestroyWindow. A modal one belongs to the code that called DoModal.
    if (!IsModal()) delete this;
}

bool CRecordMulti::OnCommand(int id, int code, pw::HWND) {
    switch (id) {
        case kPause:
            if (code == pw::BN_CLICKED) SetRecordPause(pw::IsDlgButtonChecked(Handle(), kPause) ? 1 : 0);
            return true;
        case kLengthActive:
            if (code != pw::BN_CLICKED) return true;
            // The bit is read again at each refresh, so ticking the box during a run can end it at
            // once when the recorded time is already past the length.
            if (pw::IsDlgButtonChecked(Handle(), kLengthActive)) RunFlags |= RUN_RECORD_LENGTH_ACTIVE;
            else RunFlags &= ~RUN_RECORD_LENGTH_ACTIVE;
            return true;
        case kLength:
            // Taken over when the field loses the focus, not at each keystroke: on the way to a
            // long time the edit passes through short ones, and the next refresh would stop the
            // run at such a value.
            if (code == pw::EN_KILLFOCUS)
                GetEngineSettings().RecordLengthTime = static_cast<int32_t>(std::max<int64_t>(0, lengthEdit_.GetTime()));
            return true;
        case kTakePlus:
            // Asks for the number after the project's take counter, or after the current take
            // number when there is no project.
            if (code == pw::BN_CLICKED) ShowTakeName(project ? project->pi_TakeCounter + 1 : TakeNumber() + 1);
            return true;
        case kTakeName:
            if (code == pw::EN_CHANGE) {
                std::string text = pw::GetDlgItemString(Handle(), kTakeName);
                // The shared name is limited to 128 bytes; the field itself keeps what was typed.
                if (text.size() > 128) text.resize(128);
                TakeName() = text;
            }
            return true;
        default: return false;
    }
}

CRecordMulti* GetRecordMultiWindow() { return g_window; }

// A second call while a window is open does nothing, so the first run's window stays. The two
// flags start equal but part later: waitingForSync follows the run at each refresh, while
// externSync keeps the state of the start for the caption.
void OpenRecordMultiWindow(ProjektInfo* project, int waitingForSync) {
    if (g_window) return;
    auto* w = new CRecordMulti(project, MainWindow());
    w->modal = 0;
    w->waitingForSync = waitingForSync;
    w->externSync = waitingForSync;
    // Registered before Create, because OnInitDialog runs inside it and already refreshes the
    // display, and OnOK recognises its window by this pointer. A failed Create takes the
    // registration back.
    g_window = w;
    if (!w->Create()) {
        g_window = nullptr;
        delete w;
        return;
    }
    pw::ShowWindow(w->Handle(), pw::SW_SHOW);
}

// The waiting state and the time are set first, as UpdateRecordDisplay decides from them whether
// to stop. That call can delete the window, so g_window is not used after it.
void RefreshRecordMultiWindow() {
    if (!g_window || !Recording) return;
    g_window->waitingForSync = WaitingForSync;
    g_window->recordTime = CurrentRecordTime(g_window->project);
    g_window->UpdateRecordDisplay();
}

// ---- CKeepTrack ----

CKeepTrack::CKeepTrack(ProjektInfo* p, int showMidi, int32_t pos, pw::HWND parent)
    : DialogWindow(198, parent), project(p), position(pos), showMidiModes(showMidi),
      midiRecordMode(GetSettings().MidiRecordMode) {}

// 44100 stands in for a missing project or rate, which keeps the time conversions from working
// with a rate of zero.
int32_t CKeepTrack::Rate() const { return project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100; }

bool CKeepTrack::OnInitDialog() {
    DialogWindow::OnInitDialog();
    int32_t errors = 0;
    AudioInUnit* units = GetAudioInUnits();
    // Adds up the errors of the units that recorded, and of unit 0 in any case. Negative counts
    // are raised to 0 so that they cannot cancel another unit's errors.
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_Record[0] || units[i].ru_Record[1] || i == 0) errors += std::max(0, units[i].ru_ErrorCount);
    std::string text;
    // A run that a full disk ended says so, also when the failed write aborted it.
    if (StoppedDiskFull) {
        text = LoadResString(1189, "Your harddisc is full !\n\nRecording will be stopped.");
    } else if (RecordAbortRequest || RecordAborted) {
        text = LoadResString(385, "CPU Overload !\nRecord aborted. Continue ?");
    } else if (errors > 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, LoadResString(1122, "%d Record Errors occurred. \nContinue ?"), static_cast<int>(errors));
        text = buf;
    }
    if (!text.empty()) {
        // Also switches on the red text in OnMessage.
        warning = 1;
        SetText(Handle(), kWarning, text);
    }
    for (int id : {static_cast<int>(kMidiNormal), 1379, 1380, 3})
        pw::ShowWindow(pw::GetDlgItem(Handle(), id), showMidiModes ? pw::SW_SHOW : pw::SW_HIDE);
    // With apply 0 the fields are filled without counting as a change, so keeping the take
    // untouched leaves its position alone.
    ShowRecordPosition(position, 0);
    return true;
}

// Works on the dialog's own copy; AskKeepTake stores it in the settings only when the take is
// kept.
void CKeepTrack::DoDataExchange(pw::DataExchange& dx) { dx.Radio(kMidiNormal, midiRecordMode); }

// All four fields are formatted from the one sample position, so an entry in one unit brings the
// others into step. With apply set, a virtual project also gets the position as its input unit's
// start offset and as an empty range, left equal to right.
void CKeepTrack::ShowRecordPosition(int32_t pos, int apply) {
    position = pos;
    char out[64];
    FormatSamples(pos, out, sizeof out);
    SetText(Handle(), kSamples, out);
    FormatMillisecondsAtRate(Rate(), pos, out, 0, sizeof out);
    SetText(Handle(), kMs, out);
    SetText(Handle(), kSmpte, Smpte(Rate(), pos));
    FormatBarsBeats(project, pos, out, 0, Rate(), nullptr, 0, sizeof out);
    SetText(Handle(), kBars, out);
    if (apply) {
        positionChanged = 1;
        if (IsVirtual(project)) {
            if (AudioInUnit* u = GetInputUnit(project)) u->ru_StartOffset = pos;
            project->pi_RangeInfo.ri_Left = project->pi_RangeInfo.ri_Right = pos;
        }
    }
    // Cleared last, because filling the field that has the focus sends EN_CHANGE and would
    // otherwise count as typing.
    edited = 0;
}

// Nothing is parsed unless the user typed. The milliseconds and SMPTE texts are coarser than
// samples, so reading them back after a mere tab through the fields could shift the take.
void CKeepTrack::LeaveField(int id) {
    if (!edited) return;
    std::string text = pw::GetDlgItemString(Handle(), id);
    if (text.size() > 20) text.resize(20);
    int64_t v = position;
    switch (id) {
        case kSamples: v = ParseInt64(text.c_str()); break;
        case kMs: v = ParseMillisecondsAtRate(Rate(), text.c_str()); break;
        case kSmpte: v = ParseSmpteAtRate(Rate(), text.c_str(), 0); break;
        case kBars: v = ParseBarsBeats(project, text.c_str(), 0, Rate(), nullptr); break;
        default: return;
    }
    // A negative entry becomes 0 and a too large one INT32_MAX before the value is narrowed.
    ShowRecordPosition(static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)), 1);
}

bool CKeepTrack::OnCommand(int id, int code, pw::HWND) {
    if (id != kSamples && id != kMs && id != kSmpte && id != kBars) return false;
    // The focus test tells typing from the texts that ShowRecordPosition writes into the other
    // fields.
    if (code == pw::EN_CHANGE && pw::GetFocus() == pw::GetDlgItem(Handle(), id)) edited = 1;
    if (code == pw::EN_KILLFOCUS) LeaveField(id);
    return true;
}

intptr_t CKeepTrack::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg == pw::WM_CTLCOLORSTATIC && warning && reinterpret_cast<pw::HWND>(l) == pw::GetDlgItem(Handle(), kWarning)) {
        auto dc = reinterpret_cast<pg::HDC>(w);
        dc->SetTextColor(pg::RGB(255, 0, 0));
        dc->SetBkMode(pg::TRANSPARENT);
        *handled = true;
        // The brush belongs to the system and must not be deleted; it fills the background behind
        // the transparent red text.
        return reinterpret_cast<intptr_t>(pg::GetSysColorBrush(pg::COLOR_BTNFACE));
    }
    return 0;
}

// Returns 1 to keep and 0 to discard. OK keeps the take, Cancel leads to a second question, and
// declining that one shows the dialog again. The same dialog object is reused, so a position
// entered earlier survives the round.
int AskKeepTake(ProjektInfo* project, int askMidi) {
    const EngineSettings& s = GetEngineSettings();
    // Takes that are no longer intact are kept without a question, as they are when the option bit
    // is set that box 4125 of the extended options controls.
    if (!RecordTakesIntact || (s.Flags7 & 0x4u)) return 1;
    // Nobody to ask (a run without display): the take stays.
    if (!pw::CanInteract()) return 1;
    int32_t position = 0;
    if (IsVirtual(project)) {
        const AudioInUnit* u = GetInputUnit(project);
        // A MIDI-only run takes its position from RecordStartPos; an audio run from the input
        // unit, or 0 without one.
        position = MidiOnlyRecording ? RecordStartPos : (u ? u->ru_StartOffset : 0);
    }
    CKeepTrack dlg(project, askMidi, position, MainWindow());
    // While this is set the record window refuses to stop or close through OnOK. It is dropped for
    // the second question, set again before the dialog returns, and clear on every way out.
    KeepDialogOpen = 1;
    for (;;) {
        if (dlg.DoModal() == pw::IDOK) break;
        KeepDialogOpen = 0;
        EngineSettings& es = GetEngineSettings();
        // This bit means that the second question was switched off earlier: Cancel then discards
        // at once.
        if (es.Flags3 & 0x4u) return 0;
        int again = 1;
        const int answer = TwoChoiceRequester(
            LoadResString(1042, "Would you like to delete the recorded audio material ?"), 1041, 21368, &again, 0);
        // Remembered whatever the answer was, so later runs skip the question.
        if (!again) es.Flags3 |= 0x4u;
        if (answer == 1) return 0;
        KeepDialogOpen = 1;
    }
    KeepDialogOpen = 0;
    if (dlg.positionChanged && IsVirtual(project)) {
        if (AudioInUnit* u = GetInputUnit(project)) u->ru_StartOffset = dlg.position;
        // Kept in step with the input unit, since a MIDI-only run reads its position from here.
        RecordStartPos = dlg.position;
    }
    GetSettings().MidiRecordMode = dlg.midiRecordMode;
    return 1;
}

// ---- CExtendedRecordOptions ----

namespace {
// One check box tied to one bit of an engine flag word, with the word named by a member pointer so
// that loading and storing share a single table. tickedWhenSet is false for boxes that show the
// opposite of their bit.
struct OptionBox {
    int id;
    uint32_t EngineSettings::*word;
    uint32_t bit;
    bool tickedWhenSet;
};
const OptionBox kOptionBoxes[] = {
    {3992, &EngineSettings::Flags5, 0x10000000u, true}, {3991, &EngineSettings::Flags4, 0x10000000u, true},
    {3993, &EngineSettings::Flags5, 0x80000000u, true}, {4123, &EngineSettings::Flags5, 0x20000u, false},
    {4124, &EngineSettings::Flags5, 0x40000u, false},   {4125, &EngineSettings::Flags7, 0x4u, false},
};
}  // namespace

bool CExtendedRecordOptions::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const EngineSettings& s = GetEngineSettings();
    for (const OptionBox& b : kOptionBoxes) {
        const bool set = (s.*b.word & b.bit) != 0;
        // Box 4125 shows the inverse: with its bit clear, set is false and equals tickedWhenSet,
        // so the box is ticked.
        pw::CheckDlgButton(Handle(), b.id, set == b.tickedWhenSet ? 1 : 0);
    }
    return true;
}

void CExtendedRecordOptions::OnOK() {
    EngineSettings& s = GetEngineSettings();
    for (const OptionBox& b : kOptionBoxes) {
        const bool ticked = pw::IsDlgButtonChecked(Handle(), b.id) != 0;
        // The reverse of the test in OnInitDialog: ticking box 4125 clears its bit, unticking it
        // sets the bit. Other bits of the word are left alone.
        if (ticked == b.tickedWhenSet) s.*b.word |= b.bit;
        else s.*b.word &= ~b.bit;
    }
    // The settings file keeps what the engine now works with.
    SettingsRecord& saved = GetSettings();
    // Whole words are copied, so other engine changes in these three words reach the settings as
    // well. A flag word newly used in the table needs its own line here.
    saved.Flags4 = s.Flags4;
    saved.Flags5 = s.Flags5;
    saved.Flags7 = s.Flags7;
    DialogWindow::OnOK();
}

bool CExtendedRecordOptions::OnCommand(int id, int, pw::HWND) {
    // The conversion quality settings belong to the program options.
    return id == 4129;
}

void ShowExtendedRecordOptions() {
    CExtendedRecordOptions dlg(MainWindow());
    dlg.DoModal();
}

// ---- commands ----

bool RecordTransportCommand(unsigned id, int code, pw::CmdUI* ui) {
    // False leaves other commands to further handlers. The same entry serves both the menu state
    // query and the execution, told apart by the code.
    if (id != kRecordCommand && id != kRecordPauseCommand) return false;
    CQor4Doc* doc = ActiveProjectDocument();
    ProjektInfo* pi = doc ? doc->Project() : nullptr;
    const bool recording = Recording || WaitingForSync;
    (void)recording;
    if (code == pw::CN_UPDATE_COMMAND_UI) {
        if (!ui) return false;
        if (id == kRecordCommand) UpdateRecordCommand(pi, ui);
        else ui->SetCheck(RecordPaused ? 1 : 0);
        return true;
    }
    if (id == kRecordPauseCommand) {
        SetRecordPause(RecordPaused ? 0 : 1);
        return true;
    }
    RecordCommand(pi);
    return true;
}

// ---- start-up ----

void InstallRecordRunHooks() {
    RecordRunHooks& h = GetRecordRunHooks();
    h.runFlags = [] { return RunFlags.load(); };
    h.changeRunFlags = [](uint32_t set, uint32_t clear) {
        // Set comes before clear, so a bit given in both ends up cleared.
        RunFlags |= set;
        RunFlags &= ~clear;
    };
    h.askKeepTake = AskKeepTake;
    h.openRecordWindow = OpenRecordMultiWindow;
    h.closeRecordWindow = [] {
        CRecordMulti* w = g_window;
        if (!w) return;
        if (w->IsModal()) {
            // Posted rather than sent, so the modal loop closes the window after the current call
            // has returned; the message ends in OnCancel.
            pw::PostMessage(w->Handle(), pw::WM_COMMAND, pw::IDCANCEL, 0);
            return;
        }
        // Cleared before the window is destroyed: an OnOK that is still waiting for Stop to return
        // then sees that its window is gone and does not close it again.
        g_window = nullptr;
        RecordDisplayActive = 0;
        w->DestroyWindow();
    };
    h.recordWindowStop = [] {
        if (!g_window) return 0;
        g_window->stopRequested = 0;
        // Sent, not posted, so OnOK has finished when this returns and the window may be deleted.
        // The result 1 says only that a window was asked: OnOK ignores the request while the keep
        // question is open.
        pw::SendMessage(g_window->Handle(), pw::WM_COMMAND, pw::IDOK, 0);
        return 1;
    };
    h.setPauseCheck = [](int on) {
        if (g_window) pw::CheckDlgButton(g_window->Handle(), kPause, on ? 1 : 0);
    };
    h.startInputMonitoring = StartInputMonitoring;
    h.stopInputMonitoring = StopInputMonitoring;
    h.statusText = [](int pane, const char* text) {
        if (CMainFrame* f = GetMainFrame()) f->SetStatusMessage(text, pane, 0);
    };
    h.setCursor = [](ProjektInfo* pi, int32_t position, int centre) {
        SetCursorPosition(pi, position, 3, 0);
        if (centre) CenterViewOnPosition(pi, nullptr, position, 1, 0);
    };
    h.currentTrack = [](const ProjektInfo* pi) { return GetCurrentTrackIndex(pi); };
    h.redrawProject = [](ProjektInfo* pi) { UpdateProjectWindow(pi, 1); };
    InstallInputMonitoringHooks();
    // The play transport's record start (space key in punch or live mode) and stop.
    PlayServiceHooks& ps = GetPlayServiceHooks();
    // With the space punch armed, a punch run started by the space bar waits for a
    // punch-in by the key and ignores the punch markers until then.
    ps.startRecord = [](ProjektInfo* pi, int32_t rate) {
        // Set before StartRecord so that the run begins in the waiting state; a refused start puts
        // it back to 0.
        if (IsSpacePunchArmed()) PunchState = 1;
        const int r = StartRecord(pi, rate, 1, 0, 0);
        if (!r) PunchState = 0;
        return r;
    };
    ps.stopRecord = [] {
        StopRecord(nullptr, 1);
        // Does nothing when the stop has ended the recording or closed the window.
        RefreshRecordMultiWindow();
    };
    // The synchronisation's view of the record transport.
    SyncHooks& sh = GetSyncHooks();
    sh.recordDisplayActive = [] { return RecordDisplayActive != 0; };
    sh.waitingForSync = [] { return WaitingForSync != 0; };
    sh.recording = [] { return Recording != 0; };
    sh.monitorRunning = [] { return MonitorRunning != 0; };
    sh.keepDialogOpen = [] { return KeepDialogOpen != 0; };
    sh.closeRecordWindow = [] { CloseRecordWindow(); };
    // The record dialog recording into a wave project (or into none) opens its own input
    // at the synchronised start; any other waiting start is the record run's.
    sh.resumeRecordAfterSync = [] {
        ProjektInfo* p = RecordDialog ? RecordDialog->project : nullptr;
        // The dialog's own path needs an open dialog with either no project or a known one of kind
        // 1. Each other case goes to the record run.
        if (!RecordDialog || (p && !(p->pi_Kind == 1 && IsKnownProjekt(p, 1))))
            return ResumeRecordAfterSync() == 1;
        // Opened before any state changes, so a failure leaves the start waiting as before.
        if (!RecordDialog->OpenInputsForSyncStart()) return false;
        AudioInUnit* u = &GetAudioInUnits()[0];
        Recording = 1;
        WaitingForSync = 0;
        RecordDialog->waitingForSync = 0;
        // Only a unit that has a device and is preloaded is started.
        if (u->ru_DeviceHandle && u->ru_State == AOU_PRELOADED) StartAIU(u, 0);
        RecordDialog->UpdateRecordControls();
        return true;
    };
    sh.stopRecord = [](ProjektInfo* pi) { StopRecord(pi, 1); };
    sh.setRecordPause = [](bool on) { SetRecordPause(on ? 1 : 0); };
    sh.recordPaused = [] { return RecordPaused != 0; };
}
