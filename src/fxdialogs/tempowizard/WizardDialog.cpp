// The tempo wizard's frame, pages and entry (see WizardDialog.h).
#include "fxdialogs/tempowizard/WizardDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/TempoEstimation.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/tempowizard/WizardActions.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "fxdialogs/tempowizard/WizardView.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/wave/WaveMarkers.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Stays empty until SetTempoWizardSettingsFile runs. The constructor hands it to the profile
// reader as it is, but ShowHints writes nothing while it is empty.
std::string g_wizardSettingsFile;
// Bit of pi_Flags. WdWaveKind treats a project carrying it like a bare wave, and
// RunTempoWizardCommand takes the head object of its first track instead of the user's selection.
constexpr uint32_t kWdOneWaveFlag = 1u << 26;
// The order matters because buttons[] is created from this table and then addressed by index: 0 to
// 2 are the three actions, 5 is Play (700), 6 the metronome mute (1043) and 11 the hint toggle
// (1093). Reordering it without changing those indices latches the wrong button.
constexpr int kWdButtonIds[12] = {1024, 1025, 1023, 1022, 3188, 700, 1043, 3187, 3186, 3185, 57670, 1093};
// Runs parallel to kWdActionBits and to the first three entries of kWdButtonIds. Index 2 is the
// save action, the one that stays enabled when the run has no object to cut or align.
constexpr int kWdActionIds[3] = {1024, 1025, 1023};
// A run on a wave project alone (no arrangement, or the arrangement is a wave
// project or shows one): there is no object to cut or align, only the file's
// tempo and bars to save.
bool WdWaveKind(const ProjektInfo* arrangement) {
    return !arrangement || arrangement->pi_Kind == 1 || (arrangement->pi_Flags & kWdOneWaveFlag);
}
constexpr uint32_t kWdActionBits[3] = {WO_ActionRemix, WO_ActionAlign, WO_ActionSave};

// Pairs a check box or radio button of the last page with its wizard option bit.
struct WdOptionControl {
    int id;
    uint32_t bit;
};
// This table drives the last page three times: OnPageCreated loads the controls from the bits,
// OnCommand recognises a click by it, and Update writes the check states back. An entry therefore
// needs its control in the page template, because the bit follows that control's check state at
// every Update.
constexpr WdOptionControl kWdOptionControls[] = {
    {2261, WO_Quantize},       {2263, WO_ResampleSmall},
    {2264, WO_LoopPieces},     {2265, WO_TempoToArrangement},
    {2275, WO_GroupPieces},    {2276, WO_Crossfades},
    {2266, WO_ObjectTempoToArrangement}, {2267, WO_ArrangementTempoToObject},
    {2268, WO_FitStretch},     {2269, WO_FitResample},
    {2270, WO_FitQuantize},    {4342, WO_GlobalTempo},
    {4343, WO_TempoMap},       {2277, WO_MapWholeBars},
    {2278, WO_MapQuarters},    {2273, WO_SaveTempoInfo},
    {4345, WO_BarMarkers},     {4346, WO_QuarterMarkers},
};

// Indexed by page position minus 1, like the fallback, hint and tip tables below, so the four
// tables must stay in page order.
const int kWdTitleIds[4] = {1992, 1995, 1996, 1997};
const char* const kWdTitleFallbacks[4] = {"Phase 1 - Automatic analysis", "Phase 1 - Tempo & off beat correction",
                                          "Phase 2 - Set bar start", "Phase 3 - Manipulations"};
const std::vector<int> kWdHints[4] = {{3374}, {3376, 3377}, {3380, 3381}, {3382}};
const std::vector<int> kWdTips[4] = {{3164, 3165}, {3168, 3169, 3170, 3171}, {3176, 3177, 3178},
                                     {3180, 3181, 3182, 3183}};

// Joins the texts with a line break after each, the last included. Ids whose string is missing or
// empty are skipped, so they leave no blank line.
std::string WdJoin(const std::vector<int>& ids) {
    std::string out;
    for (int id : ids) {
        const char* t = LoadResString(id, "");
        if (!t || !*t) continue;
        out += t;
        out += "\n";
    }
    return out;
}

// Compares with 1, so the indeterminate state of a three-state box (2) counts as not checked.
bool WdChecked(pw::HWND dlg, int id) { return pw::IsDlgButtonChecked(dlg, id) == 1; }

// StartBpmWizard registers the dialog just around DoModal, so the callbacks below may run while
// there is no frame. That is why each use tests the pointer or falls back to a default.
CDlgBPMWizzard* WdFrame() { return GetCurrentWizard(); }

// The keys of the frame and its pages; true when consumed.
bool WdHandleKey(pw::MSG* m, int32_t page, bool onPage) {
    // Esc is taken here just while something plays, where it stops playback. Otherwise it returns
    // false and goes on to the dialog, which may close on it.
    if (m->message == pw::WM_KEYDOWN) {
        const bool playing = GetWizardPreviewIo().isPlaying && GetWizardPreviewIo().isPlaying();
        if (m->wParam == pw::VK_SPACE || (m->wParam == pw::VK_ESCAPE && playing)) {
            OnPlayStop();
            return true;
        }
        return false;
    }
    // Letters and the space character are swallowed on every page, whether or not they tap, so the
    // dialog's own key handling does not see them. Digits, punctuation and control characters such
    // as Enter pass through.
    if (m->message != pw::WM_CHAR) return false;
    const int c = static_cast<int>(m->wParam);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
    if (!letter) return false;
    if (c == 'T' || c == 't') {
        const bool noTap = Wizard().tapPositions.empty();
        // Page 2 taps at any time, while page 3 taps just as long as no tap positions exist. The
        // frame's rule adds page 4 under the same condition. So T on page 3 after earlier taps
        // does nothing, yet the key is still consumed below.
        if (onPage ? (page == 2 || (page == 3 && noTap)) : (page == 2 || ((page == 3 || page == 4) && noTap)))
            TapBeat();
    }
    return true;
}

// What the dialog hands the preview: its timers, its Play button, its view and status line.
void WdSetTimer(uint32_t id, uint32_t ms) {
    // With no timer procedure given, the ticks arrive as WM_TIMER at the frame, whose OnMessage
    // passes the id on to OnWizardTimer.
    if (CDlgBPMWizzard* f = WdFrame()) pw::SetTimer(f->Handle(), id, ms, nullptr);
}
void WdKillTimer(uint32_t id) {
    if (CDlgBPMWizzard* f = WdFrame()) pw::KillTimer(f->Handle(), id);
}
void WdShowPlaying(bool on) {
    if (CDlgBPMWizzard* f = WdFrame()) f->SetPlayPressed(on);
}
void WdRepaint() {
    if (CDlgBPMWizzard* f = WdFrame()) f->RepaintView();
}
void WdRefresh() {
    // The display is updated with false so that it does not update the page as well; the page then
    // gets its own Update(true). On page 2 that true stops Update from calling UpdateTempoDisplay
    // a second time.
    if (CDlgBPMWizzard* f = WdFrame()) {
        f->UpdateTempoDisplay(false);
        if (CDBWPage* p = f->Page(f->CurrentPage())) p->Update(true);
        f->RepaintView();
    }
}
void WdStatusRange(int32_t a, int32_t b) {
    if (CDlgBPMWizzard* f = WdFrame()) f->status.SetRange(a, b);
}
void WdStatusPos(int32_t p) {
    if (CDlgBPMWizzard* f = WdFrame()) f->status.SetPos(p);
}
void WdStatusText(const char* t) {
    if (CDlgBPMWizzard* f = WdFrame()) f->status.SetText(t);
}
// GetAsyncKeyState sets the top bit of its short result while the key is down, which makes the
// value negative.
bool WdEscapeDown() { return pw::GetAsyncKeyState(pw::VK_ESCAPE) < 0; }
int32_t WdPage() {
    CDlgBPMWizzard* f = WdFrame();
    return f ? f->CurrentPage() : 1;
}
void WdShowMuted(bool pressed) {
    if (CDlgBPMWizzard* f = WdFrame()) {
        f->buttons[6].latched = pressed ? 1 : 0;
        pw::InvalidateRect(pw::GetDlgItem(f->Handle(), 1043), nullptr, true);
    }
}
int32_t WdFader() {
    CDlgBPMWizzard* f = WdFrame();
    return f ? f->fader.GetPos() : 100;
}

// Counts objects on all tracks whose stored tempo is valid; a null project gives 0. StartBpmWizard
// uses the number to preselect which side's tempo the other one follows.
int32_t WdCountTempoTagged(ProjektInfo* pi) {
    int32_t n = 0;
    if (!pi) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && IsValidTempo(ObjectStoredTempo(o))) ++n;
    return n;
}

// Looks through marker list 0 for an exact, case-sensitive name and returns the first match.
// Unnamed markers are skipped.
MarkerListEntry* WdFindMarker(ProjektInfo* pi, const char* name) {
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Name && std::strcmp(m->mle_Name, name) == 0) return m;
    return nullptr;
}

// The longest section the wizard analyses, in seconds.
constexpr int32_t kWdLongestSection = 600;

// Checks the wave's current range, so callers must set pi_RangeInfo first. withObject decides just
// whether a refusal shows a message; without an object the run is refused silently.
bool WdLengthAccepted(ProjektInfo* wave, bool withObject) {
    const int32_t rate = std::max(1, wave->pi_SampleRate);
    // The division drops the fraction: at 44100 Hz, 661499 samples count as 14 s and are refused,
    // while 661500 give 15 s and pass. In the same way a range just under 601 s still counts as
    // 600 and passes.
    const int32_t secs = (wave->pi_RangeInfo.ri_Right - wave->pi_RangeInfo.ri_Left) / rate;
    if (secs >= 15 && secs <= kWdLongestSection) return true;
    if (withObject) {
        char text[256];
        std::snprintf(text, sizeof text,
                      LoadResString(2000, "File length is out of handled range of %d seconds to %d minutes."), 15, 10);
        ShowMessage(text, pw::MB_OK);
    }
    return false;
}

}  // namespace

// ---- the waveform view ----

pw::LRESULT CWizardWaveView::WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    if (msg == pw::WM_PAINT) {
        pw::PAINTSTRUCT ps;
        pg::HDC dc = pw::BeginPaint(Handle(), &ps);
        pw::RECT r{};
        pw::GetClientRect(Handle(), &r);
        if (dc) PaintWizardWaveform(dc, wave, r);
        pw::EndPaint(Handle(), &ps);
        return 0;
    }
    // Reporting the background as erased suppresses the default fill before each paint and so
    // avoids flicker. PaintWizardWaveform must therefore cover the whole client rectangle itself.
    if (msg == pw::WM_ERASEBKGND) return 1;
    return Default(msg, w, l);
}

// ---- pages ----

CDBWPage::CDBWPage(int templateId, int pos, pw::HWND parent) : TStackedPageBeauty(templateId, parent), position(pos) {}

void CDBWPage::OnPageShown() {
    WizardState& s = Wizard();
    CDlgBPMWizzard* f = WdFrame();
    // The first three pages draw the wave in the default colours. On the last page its Update
    // picks the colours, because they depend on the chosen action.
    if (position <= 3) {
        s.waveformInUse = s.defaultWaveform;
        s.backgroundInUse = s.defaultBackground;
        if (f) f->RepaintView();
    }
    // The lists must be filled before Update, which looks for the current tempo among their
    // entries and selects it. The cast relies on position 2 being held by CDBWPhase2 alone.
    if (position == 2) static_cast<CDBWPhase2*>(this)->FillLists();
    Update(false);
    // Posted rather than sent, so the page finishes showing before the Play/Stop command runs. A
    // wParam of 700 carries notification code 0, which the frame's OnCommand accepts like a click.
    if (position == 1 && !s.analysed && f) pw::PostMessage(f->Handle(), pw::WM_COMMAND, 700, 0);
    if (position == 4) pw::InvalidateRect(Handle(), nullptr, true);
}

bool CDBWPage::PreTranslateMessage(pw::MSG* m) {
    // The page sees its keys before the frame: Space and Esc while playing run
    // Play/Stop on every page; pages 2 and 3 tap by their own rules, the others by
    // the frame's.
    if ((m->hwnd == Handle() || pw::IsChild(Handle(), m->hwnd)) &&
        WdHandleKey(m, position, position == 2 || position == 3))
        return true;
    // A press or double click inside the tap button taps at once: the beat is where
    // the finger comes down.
    if ((m->message == pw::WM_LBUTTONDOWN || m->message == pw::WM_LBUTTONDBLCLK) &&
        m->hwnd == pw::GetDlgItem(Handle(), 699) && (position == 2 || (position == 3 && Wizard().tapPositions.empty())))
        TapBeat();
    // The tap does not consume the mouse message, so the button still shows its press. The click
    // that follows on release is swallowed by OnCommand, which keeps one press from counting as
    // two beats.
    return TStackedPageBeauty::PreTranslateMessage(m);
}

intptr_t CDBWPage::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    // Control 1042 exists on this page and on the frame. Here it shows the tracker status,
    // coloured by the lock alone; the frame's own 1042 shows the tempo and follows a different
    // colour rule.
    if (msg == pw::WM_CTLCOLORSTATIC && position == 2 &&
        reinterpret_cast<pw::HWND>(l) == pw::GetDlgItem(Handle(), 1042)) {
        auto* dc = reinterpret_cast<pg::HDC>(w);
        const bool locked = TestWizardOption(WO_TempoLocked);
        dc->SetBkColor(locked ? 0x00FF00 : 0x0000FF);
        *handled = true;
        // Created once and kept for the life of the program. The system uses the returned brush
        // after this call, so it must not be deleted here.
        static pg::HBRUSH green = pg::CreateSolidBrush(0x00FF00), red = pg::CreateSolidBrush(0x0000FF);
        return reinterpret_cast<intptr_t>(locked ? green : red);
    }
    return TStackedPageBeauty::OnMessage(msg, w, l, handled);
}

bool CDBWPage::OnCommand(int id, int code, pw::HWND control) {
    CDlgBPMWizzard* f = WdFrame();
    pw::HWND dlg = Handle();
    // The tap buttons tap on the press (PreTranslateMessage), not on the release.
    if (id == 699) return true;
    if (position == 2) {
        auto* self = static_cast<CDBWPhase2*>(this);
        // The chosen entry is matched to a candidate by its text, since the list shows three
        // decimals: 120.0004 is listed as 120.000 and differs by 0.0004, within the 0.001 allowed.
        // The first match wins. The alternatives are then refilled for the newly chosen tempo.
        if (id == 2272 && code == pw::CBN_SELCHANGE) {
            char text[64] = {};
            const intptr_t sel = pw::SendMessage(pw::GetDlgItem(dlg, 2272), pw::CB_GETCURSEL, 0, 0);
            pw::SendMessage(pw::GetDlgItem(dlg, 2272), pw::CB_GETLBTEXT, sel, reinterpret_cast<pw::LPARAM>(text));
            const double t = std::atof(text);
            for (int32_t i = 0; i < Wizard().result.candidateCount; ++i)
                if (std::fabs(Wizard().candidates[i].tempo - t) < 0.001) {
                    SelectTempoCandidate(i);
                    break;
                }
            self->FillAlternatives();
            Update(false);
            return true;
        }
        if ((id == 836 || id == 835) && code == pw::BN_CLICKED) {
            // With true the tempo is changed, and the result says whether that worked. Update
            // passes false to ask whether the change is possible, which decides if the button is
            // enabled.
            if (id == 836 ? DoubleTempo(true) : HalveTempo(true)) {
                self->FillAlternatives();
                Update(false);
            }
            return true;
        }
        if (id == 2274 && code == pw::CBN_SELCHANGE) {
            // Entry 0 of the list is "None", so the combo index is already the alternative's
            // number and needs no offset.
            SelectPhaseAlternative(static_cast<int32_t>(pw::SendMessage(pw::GetDlgItem(dlg, 2274), pw::CB_GETCURSEL, 0, 0)));
            Update(false);
            return true;
        }
        if (id == 1051 && code == pw::BN_CLICKED) {
            const bool playing = GetWizardPreviewIo().isPlaying && GetWizardPreviewIo().isPlaying();
            // OnPlayStop toggles, so playback is stopped before the result is replaced and the
            // second call starts it again. The tracker gets the restored choice in between, before
            // anything plays. FillLists follows because the candidate count may have changed with
            // the result.
            if (playing) OnPlayStop();
            Wizard().result = Wizard().savedResult;
            HandChoiceToTracker();
            if (playing) OnPlayStop();
            self->FillLists();
            Update(false);
            return true;
        }
    }
    // The four buttons stand for bar shifts 0 to 3, so 2229 sets shift 2. Four beats per bar are
    // assumed while none are set.
    if (position == 3 && id >= 2227 && id <= 2230 && code == pw::BN_CLICKED) {
        SetBarShift(id - 2227, Wizard().beatsPerBar > 0 ? Wizard().beatsPerBar : 4);
        Update(false);
        return true;
    }
    if (position == 4) {
        if (id == 2271 && code == pw::BN_CLICKED) {
            // The chosen colour is what the dialog starts from and what the last page returns to;
            // the one in use is what the view draws now. Both change together, and cancelling the
            // colour dialog leaves both as they were.
            pg::COLORREF c = Wizard().chosenWaveform;
            if (pw::ChooseColor(dlg, &c)) {
                Wizard().chosenWaveform = Wizard().waveformInUse = c;
                if (f) f->RepaintView();
            }
            return true;
        }
        if (id == 2260 && code == pw::BN_CLICKED) {
            pg::COLORREF c = Wizard().chosenBackground;
            if (pw::ChooseColor(dlg, &c)) {
                Wizard().chosenBackground = Wizard().backgroundInUse = c;
                if (f) f->RepaintView();
            }
            return true;
        }
        // No bit is set here: Update reads every option control back into its bit, so a click just
        // has to trigger it.
        for (const WdOptionControl& oc : kWdOptionControls)
            if (oc.id == id && code == pw::BN_CLICKED) {
                Update(false);
                return true;
            }
    }
    return TStackedPageBeauty::OnCommand(id, code, control);
}

void CDBWPhase2::FillLists() {
    pw::HWND list = pw::GetDlgItem(Handle(), 2272);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    const WizardState& s = Wizard();
    for (int32_t i = 0; i < s.result.candidateCount; ++i) {
        char text[32];
        // This text is parsed back with atof, both in OnCommand and in Update, to find the
        // candidate again. The padding blanks do no harm, but fewer decimals would break the 0.001
        // comparison.
        std::snprintf(text, sizeof text, "%7.3f", s.candidates[i].tempo);
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
    }
    pw::EnableWindow(list, s.result.candidateCount > 0);
    FillAlternatives();
}

void CDBWPhase2::FillAlternatives() {
    pw::HWND list = pw::GetDlgItem(Handle(), 2274);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    int32_t pos = 0, count = 0;
    // With two alternatives the list gets three entries, "None", "Alternative 1" and "Alternative
    // 2", at indices 0 to 2. Without any it stays empty and is disabled.
    if (GetCurrentAlternative(&pos, &count) && count > 0) {
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(LoadResString(3601, "None")));
        for (int32_t k = 1; k <= count; ++k) {
            char text[32];
            std::snprintf(text, sizeof text, "Alternative %d", k);
            pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
        }
    }
    pw::EnableWindow(list, count > 0);
}

void CDBWPhase2::Update(bool fromTimer) {
    CDlgBPMWizzard* f = WdFrame();
    // A refresh that comes from the frame passes true and skips this call, since the frame updates
    // its tempo display itself. The false argument keeps the frame from updating this page in
    // turn.
    if (!fromTimer && f) f->UpdateTempoDisplay(false);
    pw::HWND dlg = Handle();
    const bool any = Wizard().result.candidateCount > 0;
    pw::EnableWindow(pw::GetDlgItem(dlg, 836), any && DoubleTempo(false));
    pw::EnableWindow(pw::GetDlgItem(dlg, 835), any && HalveTempo(false));
    pw::SetDlgItemText(dlg, 1042, Wizard().trackerStatus.c_str());
    pw::InvalidateRect(pw::GetDlgItem(dlg, 1042), nullptr, true);
    pw::HWND list = pw::GetDlgItem(dlg, 2272);
    // An open list is left alone, so a refresh during playback does not move the selection while
    // the user is choosing. The alternatives below follow the same rule.
    if (!pw::SendMessage(list, pw::CB_GETDROPPEDSTATE, 0, 0)) {
        int32_t index = -1, i = 0;
        if (GetCurrentCandidate(&i, nullptr)) {
            const intptr_t n = pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0);
            for (intptr_t k = 0; k < n; ++k) {
                char text[64] = {};
                pw::SendMessage(list, pw::CB_GETLBTEXT, k, reinterpret_cast<pw::LPARAM>(text));
                if (std::fabs(std::atof(text) - Wizard().candidates[i].tempo) < 0.001) {
                    index = static_cast<int32_t>(k);
                    break;
                }
            }
        }
        // An index of -1 clears the selection, which is what happens when no candidate is current
        // or none of the listed texts matches its tempo.
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
    }
    pw::HWND alt = pw::GetDlgItem(dlg, 2274);
    if (!pw::SendMessage(alt, pw::CB_GETDROPPEDSTATE, 0, 0)) {
        int32_t pos = 0, count = 0;
        // The position may equal count, because "None" takes index 0 and the alternatives run from
        // 1 to count.
        const bool valid = GetCurrentAlternative(&pos, &count) && count > 0 && pos >= 0 && pos <= count;
        pw::SendMessage(alt, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(valid ? pos : -1), 0);
    }
}

void CDBWPhase4::Update(bool) {
    // A shift outside 0 to 3 leaves all four buttons unchecked.
    const int32_t b = GetBarShift();
    for (int id = 2227; id <= 2230; ++id) pw::CheckDlgButton(Handle(), id, id - 2227 == b ? 1 : 0);
}

void CDBWPhase5::OnPageCreated() {
    pw::HWND dlg = Handle();
    for (const WdOptionControl& oc : kWdOptionControls) pw::CheckDlgButton(dlg, oc.id, TestWizardOption(oc.bit) ? 1 : 0);
    for (int id : {2261, 2263, 2264, 2265, 2275, 2276})
        if (pw::IsDlgButtonChecked(dlg, id)) pw::CheckDlgButton(dlg, id, 1);
    // The three fits start on stretching whatever the stored bits say. The bits themselves follow
    // at the next Update, which copies the check states back.
    pw::CheckDlgButton(dlg, 2268, 1);
    pw::CheckDlgButton(dlg, 2269, 0);
    pw::CheckDlgButton(dlg, 2270, 0);
}

// Rebuilds the page from the chosen action: which controls show, the heading, the view's colours
// and which controls can be used. At the end it writes the check states back to the option bits.
// Hiding or disabling a control does not uncheck it, so its setting survives a change of action.
void CDBWPhase5::Update(bool) {
    pw::HWND dlg = Handle();
    WizardState& s = Wizard();
    const bool remix = TestWizardOption(WO_ActionRemix), align = TestWizardOption(WO_ActionAlign),
               save = TestWizardOption(WO_ActionSave);
    // Lists the controls that come and go with the action. A new one has to be added here as well
    // as to the matching shown list, otherwise it is never switched on or off.
    static const int kAll[] = {2261, 2263, 2264, 2265, 2275, 2276, 2271, 2267, 2268, 2269, 2270,
                               2266, 4342, 4343, 2277, 2278, 4345, 4346};
    std::vector<int> shown;
    const char* heading = "";
    if (remix) {
        heading = LoadResString(3386, "Split object");
        shown = {2261, 2263, 2264, 2265, 2275, 2276, 2271};
        // Just the split action previews the user's colours in the view; the other actions go back
        // to the defaults below.
        s.waveformInUse = s.chosenWaveform;
        s.backgroundInUse = s.chosenBackground;
    } else {
        if (align) {
            heading = LoadResString(3387, "Adapt speed");
            shown = {2267, 2268, 2269, 2270, 2266, 4342, 4343, 2277, 2278, 4345, 4346};
        } else {
            heading = save ? LoadResString(3388, "Only apply file information.") : "";
            shown = {4345, 4346};
        }
        s.waveformInUse = s.defaultWaveform;
        s.backgroundInUse = s.defaultBackground;
    }
    pw::SetDlgItemText(dlg, 2259, heading);
    for (int id : kAll) {
        const bool on = std::find(shown.begin(), shown.end(), id) != shown.end();
        pw::ShowWindow(pw::GetDlgItem(dlg, id), on ? pw::SW_SHOW : pw::SW_HIDE);
    }
    // Hidden for every action, yet its check state still feeds WO_SaveTempoInfo below.
    // StartBpmWizard turns that bit on and OnPageCreated loads it into the control.
    pw::ShowWindow(pw::GetDlgItem(dlg, 2273), pw::SW_HIDE);
    pw::ShowWindow(pw::GetDlgItem(dlg, 2260), pw::SW_HIDE);
    if (remix) {
        pw::EnableWindow(pw::GetDlgItem(dlg, 2263), WdChecked(dlg, 2261));
        for (int id : {2261, 2264, 2265, 2275, 2276}) pw::EnableWindow(pw::GetDlgItem(dlg, id), true);
    }
    if (align) {
        // The controls depend on each other in two steps: the three fits need 2267, the choice
        // between global tempo and tempo map needs 2266, and the two map resolutions need both
        // 2266 and a checked 4343.
        const bool toObject = WdChecked(dlg, 2267), toArrangement = WdChecked(dlg, 2266);
        for (int id : {2268, 2269, 2270}) pw::EnableWindow(pw::GetDlgItem(dlg, id), toObject);
        for (int id : {4342, 4343}) pw::EnableWindow(pw::GetDlgItem(dlg, id), toArrangement);
        for (int id : {2277, 2278}) pw::EnableWindow(pw::GetDlgItem(dlg, id), toArrangement && WdChecked(dlg, 4343));
    }
    // Every option control hands its state to its bit, shown or not.
    for (const WdOptionControl& oc : kWdOptionControls) SetWizardOption(oc.bit, WdChecked(dlg, oc.id));
    if (CDlgBPMWizzard* f = WdFrame()) f->RepaintView();
}

// ---- the frame ----

CDlgBPMWizzard::CDlgBPMWizzard(ProjektInfo* w, SampleInfo* t, pw::HWND parent)
    : TStackedDialogBeauty(2224, kWizardFrameTemplate, parent), wave(w), track(t) {
    WizardState& s = Wizard();
    // The track's first display opens on seven seconds from the section start, 308700 samples at
    // 44100 Hz. The sum is formed in 64 bits and capped at INT32_MAX, because a late start could
    // overflow 32 bits. The wizard's own view spans one second, or the whole range when that is
    // shorter.
    if (t && w) {
        const int32_t r = std::max(1, w->pi_SampleRate);
        const int32_t a = SectionStart();
        t->si_Displays[0].td_VisibleStart = a;
        t->si_Displays[0].td_VisibleEnd = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, a + 7LL * r));
        s.viewSpan = std::min(r, w->pi_RangeInfo.ri_Right - w->pi_RangeInfo.ri_Left);
    }
    s.firstTickPosition = kNoFirstTick;
    // Bit 0 of FlagsDsp hides the hints. The default of 160 has that bit clear, so hints show when
    // nothing has been stored.
    hideHints = (plat::os::GetPrivateProfileInt("Factors", "FlagsDsp", 160, g_wizardSettingsFile) & 1) ? 1 : 0;
}

CDlgBPMWizzard::~CDlgBPMWizzard() = default;

// From the third page on, the class numbers run one ahead of the positions: 2861 creates
// CDBWPhase4 for position 3 and 2862 creates CDBWPhase5 for position 4. Code that tests a position
// must not go by the class name.
TStackedPageBeauty* CDlgBPMWizzard::CreatePage(int pageId) {
    switch (pageId) {
        case 2858: return new CDBWPhase1(Handle());
        case 2859: return new CDBWPhase2(Handle());
        case 2861: return new CDBWPhase4(Handle());
        case 2862: return new CDBWPhase5(Handle());
        default: return nullptr;
    }
}

// Positions count from 1. The result is null for a position out of range and for a page that was
// not added or has already been removed, so callers must test it.
CDBWPage* CDlgBPMWizzard::Page(int32_t position) {
    if (position < 1 || position > 4) return nullptr;
    StackedPageEntry* e = FindPage(kWizardPageTemplates[position - 1]);
    return e ? static_cast<CDBWPage*>(e->page.get()) : nullptr;
}

void CDlgBPMWizzard::ShowPagePosition(int32_t position) {
    // An invalid position leads to the last page instead of being ignored.
    if (position < 1 || position > 4) position = 4;
    ShowPage(kWizardPageTemplates[position - 1]);
}

void CDlgBPMWizzard::OnPageVisibilityChanged(int, int shown) {
    // The call that reports a page being hidden is ignored; everything below belongs to the page
    // that has just come up.
    if (!shown) return;
    const int32_t p = CurrentPage();
    highestPage = std::max(highestPage, p);
    // Bars are told apart from the third page on, where the user sets the bar start; before that,
    // beats are treated alike.
    SetBarsDistinguished(p > 2);
    if (StackedPageEntry* e = GetActivePage()) e->PlaceAfter(pw::GetDlgItem(Handle(), 700));
    // Without SWP_NOZORDER a null insert-after handle means the top of the z-order. The page was
    // just placed behind the Play button, and this raises the button above the rest.
    pw::SetWindowPos(pw::GetDlgItem(Handle(), 700), nullptr, 0, 0, 0, 0,
                     pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
    UpdateWizardFrame();
}

bool CDlgBPMWizzard::OnInitDialog() {
    TStackedDialogBeauty::OnInitDialog();
    pw::HWND dlg = Handle();
    WizardState& s = Wizard();
    s.brushesMade = true;
    // Makes the first page post the Play/Stop command as soon as it is shown.
    s.analysed = false;
    s.result.playEnded = 0;
    // Resuming needs both the option and quarter markers already in the wave. The value must be
    // set before any page is shown, because the tempo display and the Apply button depend on it.
    resume = TestWizardOption(WO_Resume) && HasQuarterMarkers(wave, 1);
    status.AttachDlgItem(dlg, 403);
    status.SetText("");
    for (int k = 0; k < 12; ++k) buttons[k].Create(kWdButtonIds[k], dlg, 0xE0E0E0, 0, 0, 2, 0, 0);
    frames[0].Create(2225, dlg, 1);
    frames[1].Create(4337, dlg, 2);
    frames[2].Create(736, dlg, 1);
    fader.AttachDlgItem(dlg, 707);
    fader.Create(707, 100, 100, pg::RGB(60, 120, 200), 100, dlg, 0, 0, 0, 0x1 | 0x20 | 0x40, 0, pg::RGB(120, 160, 120));
    pw::SetDlgItemText(dlg, 707, "");
    view.wave = wave;
    view.AttachDlgItem(dlg, 728);
    PlaceActionButtons();
    // All four pages are added before one is shown, since GetPageCount tells the buttons which
    // page is the last and therefore carries Apply.
    for (int id : kWizardPageTemplates) AddPage(id);
    UpdateData(false);
    // Forced, so that the frame is measured, sized and centred even when the requested state
    // equals the current one.
    ShowHints(!hideHints, true);
    if (resume) {
        // A resumed run opens on the last page. With previousPage at 1, Back leads to the first
        // page rather than to page 3.
        ShowLastPage();
        previousPage = 1;
    } else {
        ShowFirstPage();
    }
    return true;
}

void CDlgBPMWizzard::PlaceActionButtons() {
    pw::HWND dlg = Handle(), area = pw::GetDlgItem(dlg, 2226);
    pw::RECT r{};
    pw::GetWindowRect(area, &r);
    // GetWindowRect gives screen coordinates, while child windows are placed in client
    // coordinates, so both corners are converted first.
    pw::POINT tl{r.left, r.top}, br{r.right, r.bottom};
    pw::ScreenToClient(dlg, &tl);
    pw::ScreenToClient(dlg, &br);
    if (br.y <= tl.y) return;
    const int32_t y = br.y - 25;
    auto place = [&](int id, int32_t x, int32_t w) {
        pw::SetWindowPos(pw::GetDlgItem(dlg, id), nullptr, x, y, w, 23, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    };
    // The three action buttons sit at the left, centre and right of the area with a margin of 8.
    // For an area from x = 10 to 610 they start at 18, 220 and 422.
    place(1024, tl.x + 8, 180);
    place(1025, tl.x + (br.x - tl.x - 180) / 2, 180);
    place(1023, br.x - 188, 180);
    pw::RECT nr{}, yr{};
    pw::GetWindowRect(pw::GetDlgItem(dlg, 3188), &nr);
    pw::GetWindowRect(pw::GetDlgItem(dlg, 1022), &yr);
    const int32_t nw = nr.right - nr.left, yw = yr.right - yr.left;
    // These two share the same strip and can overlap the action buttons, since the first page
    // shows one set and the last page the other. They keep their template widths and are lined up
    // from the right edge with gaps of 2.
    place(3188, br.x - 2 - nw, nw);
    place(1022, br.x - 2 - nw - 2 - yw, yw);
}

void CDlgBPMWizzard::DoDataExchange(pw::DataExchange& dx) { dx.Check(1069, hideHints); }

void CDlgBPMWizzard::SetPlayPressed(bool pressed) {
    buttons[5].latched = pressed ? 1 : 0;
    pw::InvalidateRect(pw::GetDlgItem(Handle(), 700), nullptr, true);
}

void CDlgBPMWizzard::RepaintView() {
    // UpdateWindow paints at once instead of waiting for the message queue, which keeps the view
    // in step during playback. Pages may ask for a repaint before the view is attached, hence the
    // test.
    if (view.Handle()) {
        pw::InvalidateRect(view.Handle(), nullptr, false);
        pw::UpdateWindow(view.Handle());
    }
}

// A lock set without an analysis in this run does not count, so a bit left over from before cannot
// turn the display green.
bool CDlgBPMWizzard::TempoShownLocked() const { return Wizard().analysed && TestWizardOption(WO_TempoLocked); }

void CDlgBPMWizzard::UpdateTempoDisplay(bool refreshPage) {
    const double t = GetWizardTempo();
    char text[48] = "";
    const int32_t p = CurrentPage();
    if (t > 0) std::snprintf(text, sizeof text, "%7.3f BPM", t);
    // On the last page of a resumed run there may be no analysis yet. The display then shows the
    // tempo stored in the wave's record, until an analysis has produced one.
    if (!TempoShownLocked() && p == 4 && resume) {
        const double shown = Wizard().analysed && t > 0
                                 ? t
                                 : GetTempoValue(static_cast<const VrekRecord*>(wave->pi_VrekRecord), 0);
        std::snprintf(text, sizeof text, "%7.3f BPM", shown);
    }
    pw::SetDlgItemText(Handle(), 1042, text);
    // Repainting this control also sends WM_CTLCOLORSTATIC, which picks its colour and runs
    // RecheckButtonsAtPaint.
    pw::InvalidateRect(pw::GetDlgItem(Handle(), 1042), nullptr, true);
    if (refreshPage)
        if (CDBWPage* page = Page(p)) page->Update(true);
    UpdateWizardButtons();
}

void CDlgBPMWizzard::UpdateWizardButtons() {
    pw::HWND dlg = Handle();
    const WizardState& s = Wizard();
    const int32_t p = CurrentPage(), n = GetPageCount();
    const bool locked = TestWizardOption(WO_TempoLocked);
    const bool waveKind = WdWaveKind(s.arrangement);
    for (int k = 0; k < 3; ++k) {
        pw::HWND b = pw::GetDlgItem(dlg, kWdActionIds[k]);
        pw::ShowWindow(b, p == 4 ? pw::SW_SHOW : pw::SW_HIDE);
        // The actions can be used on the last page only. A run without an object to cut or align
        // leaves just the save action, index 2, enabled.
        pw::EnableWindow(b, p == 4 && (k == 2 || !waveKind));
        buttons[k].latched = p == 4 && TestWizardOption(kWdActionBits[k]) ? 1 : 0;
        pw::InvalidateRect(b, nullptr, true);
    }
    pw::ShowWindow(pw::GetDlgItem(dlg, 1022), p == 1 ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(pw::GetDlgItem(dlg, 3188), p == 1 ? pw::SW_SHOW : pw::SW_HIDE);
    // "Yes" skips the tempo page and so needs a locked tempo. The button next to it leads to that
    // page and needs just a finished analysis.
    pw::EnableWindow(pw::GetDlgItem(dlg, 1022), p == 1 && s.analysed && locked);
    pw::EnableWindow(pw::GetDlgItem(dlg, 3188), s.analysed);
    pw::EnableWindow(pw::GetDlgItem(dlg, 3187), p > 1);
    pw::SetDlgItemText(dlg, 3187, (std::string("<< ") + LoadResString(1618, "Back")).c_str());
    const bool anyAction = TestWizardOption(WO_ActionRemix) || TestWizardOption(WO_ActionAlign) ||
                           TestWizardOption(WO_ActionSave);
    if (p == n) {
        pw::SetDlgItemText(dlg, 3186, LoadResString(1620, "Apply"));
        // Apply needs a chosen action plus a tempo to work with: either one locked in this run or
        // the markers a resumed run starts from.
        pw::EnableWindow(pw::GetDlgItem(dlg, 3186), anyAction && ((s.analysed && locked) || resume));
    } else {
        pw::SetDlgItemText(dlg, 3186, (std::string(LoadResString(1619, "Next")) + " >>").c_str());
        pw::EnableWindow(pw::GetDlgItem(dlg, 3186), s.analysed);
    }
    pw::SetDlgItemText(dlg, 3185, LoadResString(21248, "Cancel"));
}

// Each paint of the tempo display checks the buttons again: with the tempo
// locked "Next" is offered and "Yes" on the first page only; without it "Next" is
// offered on the first page and on the last one of a resumed run, and the actions
// on the last page.
void CDlgBPMWizzard::RecheckButtonsAtPaint() {
    pw::HWND dlg = Handle();
    const int32_t p = CurrentPage();
    // Switches a button just when its state really differs. This runs while a control is being
    // painted, and repeating EnableWindow at every paint would cause needless work and redraws.
    auto set = [&](int id, bool on) {
        pw::HWND b = pw::GetDlgItem(dlg, id);
        if (b && (pw::IsWindowEnabled(b) != 0) != on) pw::EnableWindow(b, on);
    };
    if (TempoShownLocked()) {
        set(3186, p != GetPageCount() || TestWizardOption(WO_ActionRemix) || TestWizardOption(WO_ActionAlign) ||
                      TestWizardOption(WO_ActionSave));
        set(1022, p == 1);
        return;
    }
    set(3186, p == 1 || (p == 4 && resume));
    const bool waveKind = WdWaveKind(Wizard().arrangement);
    for (int k = 0; k < 3; ++k) set(kWdActionIds[k], p == 4 && (k == 2 || !waveKind));
}

void CDlgBPMWizzard::RepaintHintButtons() {
    // The hint area lies under the five buttons placed on it and the tip text over
    // its area: those are drawn again after them.
    for (int id : {1022, 3188, 1024, 1025, 1023, 1067}) {
        pw::HWND b = pw::GetDlgItem(Handle(), id);
        pw::SetWindowPos(b, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
        pw::InvalidateRect(b, nullptr, true);
    }
}

void CDlgBPMWizzard::UpdateWizardFrame() {
    pw::HWND dlg = Handle();
    const int32_t p = CurrentPage();
    if (p >= 1 && p <= 4) {
        pw::SetDlgItemText(dlg, 4338, LoadResString(kWdTitleIds[p - 1], kWdTitleFallbacks[p - 1]));
        pw::SetDlgItemText(dlg, 2226, WdJoin(kWdHints[p - 1]).c_str());
        // The tips are filled in just while they are visible; ShowHints sets the current page's
        // tips when they are opened later.
        if (hintsShown) pw::SetDlgItemText(dlg, 1067, WdJoin(kWdTips[p - 1]).c_str());
    }
    UpdateTempoDisplay(false);
    RepaintHintButtons();
}

void CDlgBPMWizzard::ShowHints(bool show, bool force) {
    pw::HWND dlg = Handle();
    pw::RECT wr{};
    pw::GetWindowRect(dlg, &wr);
    // Measured at the first call, while the frame still has its full template height; after a
    // resize the numbers would be wrong. With the frame from y = 100 to 700 and control 1068 at
    // 520, the full height is 600 and the compact one 420.
    if (!hintsMeasured) {
        hintsMeasured = true;
        fullHeight = wr.bottom - wr.top;
        pw::RECT tr{};
        pw::GetWindowRect(pw::GetDlgItem(dlg, 1068), &tr);
        compactHeight = tr.top - wr.top;
    }
    if (hintsShown == show && !force) return;
    hintsShown = show;
    // hideHints is the check box's variable and the inverse of hintsShown. Both must change
    // together, as the box and the ">>" button work the same setting.
    hideHints = show ? 0 : 1;
    pw::CheckDlgButton(dlg, 1069, hideHints);
    // The frame keeps its width and is centred on the screen again at its new height.
    const int32_t width = wr.right - wr.left, height = show ? fullHeight : compactHeight;
    const int32_t screenW = pw::GetSystemMetrics(pw::SM_CXSCREEN), screenH = pw::GetSystemMetrics(pw::SM_CYSCREEN);
    const int32_t x = screenW > 0 ? (screenW - width) / 2 : wr.left, y = screenH > 0 ? (screenH - height) / 2 : wr.top;
    pw::SetWindowPos(dlg, nullptr, x, y, width, height, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    if (show) {
        const int32_t p = CurrentPage();
        if (p >= 1 && p <= 4) pw::SetDlgItemText(dlg, 1067, WdJoin(kWdTips[p - 1]).c_str());
    }
    pw::SetDlgItemText(dlg, 1093, show ? "<<" : ">>");
    buttons[11].latched = show ? 1 : 0;
    // Reads the stored value again and changes bit 0 alone, so the other flags kept in the same
    // entry survive. Hiding turns 160 into 161, and showing turns it back.
    if (!g_wizardSettingsFile.empty()) {
        int32_t flags = plat::os::GetPrivateProfileInt("Factors", "FlagsDsp", 160, g_wizardSettingsFile);
        flags = show ? (flags & ~1) : (flags | 1);
        plat::os::WritePrivateProfileString("Factors", "FlagsDsp", std::to_string(flags).c_str(), g_wizardSettingsFile);
    }
}

bool CDlgBPMWizzard::OnCommand(int id, int code, pw::HWND control) {
    // Code 0 comes from commands posted without a notification, such as the first page's Play. Any
    // other notification goes to the base class.
    if (code != pw::BN_CLICKED && code != 0) return TStackedDialogBeauty::OnCommand(id, code, control);
    const int32_t p = CurrentPage();
    switch (id) {
        case 700: OnPlayStop(); return true;
        // "Yes, the tempo is right": jumps straight to the bar start page, position 3.
        // previousPage remembers the jump for Back.
        case 1022:
            if (p == 1) {
                previousPage = 1;
                ShowPage(2861);
            }
            return true;
        case 3188:
            if (p == 1) {
                previousPage = 1;
                ShowNextPage();
            }
            return true;
        case 3186:
            if (p == GetPageCount()) {
                ConfirmWizard();
            } else {
                previousPage = p;
                ShowNextPage();
                // Arriving on the last page ends the preview. Next from page 3 is the usual way
                // there.
                if (CurrentPage() == 4) StopWizardPlay();
            }
            return true;
        case 3187: {
            // Back returns to where the user came from when that lies more than one page behind.
            // After "Yes" on page 1 the values are a = 1 and p = 3, so 1 < 2 leads back to page 1.
            // After Next from page 2, a = 2 is not below 2, and the ordinary previous page is
            // shown.
            const int32_t a = previousPage;
            previousPage = p;
            if (a < p - 1) ShowPagePosition(a);
            else ShowPreviousPage();
            return true;
        }
        case 3185:
            // OnCancel refuses to close while this option is set. Cancel clears it first and so
            // works even when Esc is blocked; WM_CLOSE does the same.
            ClearWizardOption(WO_NoEscClose);
            OnCancel();
            return true;
        case 1043:
            SetMetronomeMute(!IsMetronomeMuted());
            buttons[6].latched = IsMetronomeMuted() ? 1 : 0;
            pw::InvalidateRect(pw::GetDlgItem(Handle(), 1043), nullptr, true);
            return true;
        case 1093: ShowHints(!hintsShown, false); return true;
        case 1069:
            // Copies the check box into hideHints first, since ShowHints is told the wanted state
            // from that variable.
            UpdateData(true);
            ShowHints(!hideHints, false);
            return true;
        case 1024: case 1025: case 1023: {
            if (p != 4) return true;
            // The three actions behave like radio buttons: the clicked one gets its bit and the
            // other two lose theirs. The update that follows passes true so that the last page
            // rebuilds itself for the new action.
            for (int k = 0; k < 3; ++k) SetWizardOption(kWdActionBits[k], kWdActionIds[k] == id);
            UpdateTempoDisplay(true);
            return true;
        }
        case 57670:
            if (GetTempoWizardAppHooks().openHelp) GetTempoWizardAppHooks().openHelp();
            return true;
        default: break;
    }
    return TStackedDialogBeauty::OnCommand(id, code, control);
}

intptr_t CDlgBPMWizzard::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg == pw::WM_TIMER) {
        OnWizardTimer(static_cast<uint32_t>(w));
        *handled = true;
        return 0;
    }
    // Moving the fader also lifts the mute, so the new volume can be heard at once.
    if (msg == pw::WM_HSCROLL && reinterpret_cast<pw::HWND>(l) == fader.Handle()) {
        SetMetronomeVolume(fader.GetPos());
        SetMetronomeMute(false);
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_CTLCOLORSTATIC && reinterpret_cast<pw::HWND>(l) == pw::GetDlgItem(Handle(), 1042)) {
        auto* dc = reinterpret_cast<pg::HDC>(w);
        static pg::HBRUSH green = pg::CreateSolidBrush(0x00FF00), red = pg::CreateSolidBrush(0x0000FF);
        // The last page of a resumed run shows green without a lock, because its tempo comes from
        // the markers already stored in the wave.
        const bool onGreen = TempoShownLocked() || (CurrentPage() == 4 && resume);
        dc->SetBkColor(onGreen ? 0x00FF00 : 0x0000FF);
        RecheckButtonsAtPaint();
        *handled = true;
        return reinterpret_cast<intptr_t>(onGreen ? green : red);
    }
    if (msg == pw::WM_CTLCOLORSTATIC) {
        // The hint and tip areas read black on white.
        const int id = pw::GetDlgCtrlID(reinterpret_cast<pw::HWND>(l));
        if (id == 4338) {
            // The page title in the program's title colours.
            auto* dc = reinterpret_cast<pg::HDC>(w);
            dc->SetBkColor(TitleBackColor);
            dc->SetTextColor(TitleTextColor);
            *handled = true;
            return reinterpret_cast<intptr_t>(TitleBrush());
        }
        if (id == 2226 || id == 1067 || id == 1068) {
            auto* dc = reinterpret_cast<pg::HDC>(w);
            static pg::HBRUSH white = pg::CreateSolidBrush(0xFFFFFF);
            dc->SetBkMode(pg::TRANSPARENT);
            dc->SetBkColor(0xFFFFFF);
            dc->SetTextColor(0x000000);
            *handled = true;
            return reinterpret_cast<intptr_t>(white);
        }
    }
    if (msg == pw::WM_CLOSE) {
        ClearWizardOption(WO_NoEscClose);
        WizardState& s = Wizard();
        // The lock is released before OnCancel, which enters it again on its own.
        s.lock.Enter();
        StopWizardPlay();
        s.playModeIndicator = 0;
        s.lock.Leave();
        OnCancel();
        *handled = true;
        return 0;
    }
    return TStackedDialogBeauty::OnMessage(msg, w, l, handled);
}

bool CDlgBPMWizzard::PreTranslateMessage(pw::MSG* m) {
    if (m->hwnd == Handle() || pw::IsChild(Handle(), m->hwnd))
        if (WdHandleKey(m, CurrentPage(), false)) return true;
    return TStackedDialogBeauty::PreTranslateMessage(m);
}

void CDlgBPMWizzard::ConfirmWizard() {
    // ConfirmWizardActions reports through both values: keepOpen leaves the dialog up for another
    // try, and ok decides whether StartBpmWizard sees the run as confirmed.
    bool keepOpen = false, ok = true;
    ConfirmWizardActions(&keepOpen, &ok);
    if (keepOpen) return;
    WizardState& s = Wizard();
    s.lock.Enter();
    EndDialog(ok ? pw::IDOK : pw::IDCANCEL);
    s.lock.Leave();
}

void CDlgBPMWizzard::OnOK() {
    // Enter confirms only through the last page's Apply.
    if (CurrentPage() == GetPageCount() && pw::IsWindowEnabled(pw::GetDlgItem(Handle(), 3186))) ConfirmWizard();
}

void CDlgBPMWizzard::OnCancel() {
    // This is what keeps Esc from closing the wizard while the option is set.
    if (TestWizardOption(WO_NoEscClose)) return;
    ClearWizardOption(WO_ActionRemix | WO_ActionAlign);
    WizardState& s = Wizard();
    s.lock.Enter();
    StopWizardPlay();
    s.playModeIndicator = 0;
    EndDialog(pw::IDCANCEL);
    s.lock.Leave();
}

void CDlgBPMWizzard::OnDestroy() {
    pw::KillTimer(Handle(), kTimerFollow);
    HideActivePage();
    // Removes the pages one by one, trying the first template and then the others. The break ends
    // the loop when pages remain but none has a known template, which would otherwise spin
    // forever.
    while (GetPageCount() > 0) {
        StackedPageEntry* e = FindPage(kWizardPageTemplates[0]);
        for (int id : kWizardPageTemplates)
            if (!e) e = FindPage(id);
        if (!e) break;
        RemovePage(e);
    }
    TStackedDialogBeauty::OnDestroy();
}

// ---- entry ----

float StartBpmWizard(ProjektInfo* wave, ProjektInfo* arrangement, bool resumeRun) {
    // The function returns the tempo in BPM after a confirmed run and 0 in every other case,
    // whether refused, cancelled or without a usable wave. Just the mono refusal in this opening
    // part shows a message.
    if (!wave || wave->pi_SampleRate <= 0) return 0.0f;
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    if (!first) return 0.0f;
    if (first->si_Channels < 2) {
        ShowMessage(LoadResString(1991, "This function is not available for mono audio material."), pw::MB_OK);
        return 0.0f;
    }
    WizardState& s = Wizard();
    PlayListEntry* object = arrangement ? GetFirstSelectedObject(arrangement) : nullptr;
    ResetWizardRun();
    s.arrangement = arrangement;
    s.analysedObject = object;
    // Both options describe the run being started, so what an earlier run left is cleared before
    // the new values are set.
    ClearWizardOption(WO_Resume | WO_WaveOnly);
    int32_t a = 0;
    bool counted = false;
    if (arrangement) {
        SetWizardOption(WO_Resume, resumeRun);
        a = WdCountTempoTagged(arrangement);
        counted = true;
    } else {
        SetWizardOption(WO_WaveOnly, true);
        if (GetWizardPreviewIo().mixerProject)
            if (ProjektInfo* m = GetWizardPreviewIo().mixerProject()) a = WdCountTempoTagged(m), counted = true;
    }
    (void)counted;
    // With at most one object carrying a tempo, there is no arrangement tempo worth keeping, so
    // the object's tempo is offered to the arrangement. With two or more tagged objects this
    // default is off.
    SetWizardOption(WO_TempoToArrangement | WO_ObjectTempoToArrangement, a <= 1);
    // The two directions exclude each other, so equal bits, both set or both clear, are settled in
    // favour of fitting the object. With three tagged objects and neither bit set, the second one
    // is turned on here.
    if (TestWizardOption(WO_ObjectTempoToArrangement) == TestWizardOption(WO_ArrangementTempoToObject)) {
        ClearWizardOption(WO_ObjectTempoToArrangement);
        SetWizardOption(WO_ArrangementTempoToObject, true);
    }
    SetWizardOption(WO_LoopPieces | WO_Quantize | WO_SaveTempoInfo, true);
    // Global tempo and tempo map are exclusive too; when both or neither are set, global tempo
    // wins.
    if (TestWizardOption(WO_TempoMap) == TestWizardOption(WO_GlobalTempo)) {
        SetWizardOption(WO_GlobalTempo, true);
        ClearWizardOption(WO_TempoMap);
    }
    ClearWizardOption(WO_ActionRemix | WO_ActionAlign | WO_ActionSave);
    const bool waveKind = WdWaveKind(arrangement);
    // One action is preselected: saving for a run on a wave alone, splitting otherwise. The last
    // page therefore opens with Apply having something to do.
    SetWizardOption(waveKind ? WO_ActionSave : WO_ActionRemix, true);
    if (PlaybackActive) StopPlay(1);
    // The wave's range serves as the analysed section during the run. The user's own range is kept
    // here and handed to FinishWizardRun.
    const int32_t keptLeft = wave->pi_RangeInfo.ri_Left, keptRight = wave->pi_RangeInfo.ri_Right;
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    wave->pi_TimeFormat = 6;
    // The wave's views show it for the wizard: their view flag on, bit 0 of the
    // view flag word off and the value after it cleared.
    wave->pi_ViewWords[kWdViewsFlagWord] = 1;
    wave->pi_ViewWords[kWdViewFlagsWord] &= ~1;
    wave->pi_ViewWords[kWdViewValueWord] = 0;
    if (object) {
        wave->pi_RangeInfo.ri_Left = object->ple_SourceStart;
        wave->pi_RangeInfo.ri_Right = object->ple_SourceEnd;
    }
    bool addedS = false, addedE = false;
    // From here on each way out must call this, because the wave's range has been changed and more
    // follows. The capture is by reference, so addedS and addedE have their values at the time of
    // the call rather than the false they start with.
    auto finish = [&](bool confirmed) {
        FinishWizardRun(wave, arrangement, confirmed, keptLeft, keptRight, addedS, addedE);
    };
    if (!WdLengthAccepted(wave, object != nullptr)) {
        finish(false);
        return 0.0f;
    }
    s.savedTempoFactor = 1.0f;
    if (object) {
        s.savedTempoFactor = GetObjectTempoFactor(object, 512);
        // The object runs at factor 1 during the wizard, because the code below converts
        // arrangement positions to source positions one to one. The option records that the saved
        // factor has to be put back.
        if (std::fabs(s.savedTempoFactor - 1.0f) >= 1e-6f) {
            SetObjectTempoFactor(object, 1.0f, 512);
            SetWizardOption(WO_RestoreTempoFactor, true);
            if (auto f = GetTempoWizardAppHooks().redrawProject) f(arrangement);
        }
    }
    ClearAnalysisResult();
    s.result.analysisStart = 0;
    s.result.analysisEnd = wave->pi_Length;
    // Existing "S" and "E" markers are reused. The flags note just those this run made, so that
    // its end can tell them from the user's own.
    if (!WdFindMarker(wave, "S")) addedS = AddProjektMarker(wave, wave->pi_RangeInfo.ri_Left, "S") != nullptr;
    if (!WdFindMarker(wave, "E")) addedE = AddProjektMarker(wave, wave->pi_RangeInfo.ri_Right, "E") != nullptr;
    s.wave = wave;
    RefreshSectionMarkers();
    s.windowStart = 0;
    s.windowEnd = wave->pi_Length;
    if (object) {
        wave->pi_RangeInfo.ri_Left = object->ple_SourceStart;
        wave->pi_RangeInfo.ri_Right = object->ple_SourceEnd;
        s.windowStart = object->ple_SourceStart;
        s.windowEnd = object->ple_SourceEnd;
        int32_t analysisStart = object->ple_SourceStart;
        const int32_t r = arrangement->pi_RangeInfo.ri_Left, e = arrangement->pi_RangeInfo.ri_Right;
        // The arrangement's range start counts just when it lies strictly inside the object; at
        // its edges or outside there is nothing to ask.
        if (r > object->ple_StartZeit && r < object->ple_EndZeit) {
            // Converts the arrangement position to a source position. For an object at 100000
            // whose source starts at 20000, a range start of 150000 gives 150000 - 100000 + 20000
            // = 70000. The window starts there whatever the answer is; the analysis follows just
            // when the user agrees.
            s.windowStart = r - object->ple_StartZeit + object->ple_SourceStart;
            const int answer = ThreeChoiceRequester(
                LoadResString(2001, "Do you want to use the start marker as start for analysing?"), 1156, 21368, 1157);
            if (answer == 2) {
                s.wave = nullptr;
                finish(false);
                return 0.0f;
            }
            if (answer == 1) analysisStart = s.windowStart;
        }
        // A range end inside the object shortens the window by the part behind it: with the object
        // ending at 600000 and the range at 550000, 50000 samples come off. The analysed section
        // still runs to the object's source end.
        if (e > object->ple_StartZeit && e < object->ple_EndZeit) s.windowEnd -= object->ple_EndZeit - e;
        if (s.startMarker) s.startMarker->mle_Start = s.startMarker->mle_End = analysisStart;
        if (s.endMarker) s.endMarker->mle_Start = s.endMarker->mle_End = object->ple_SourceEnd;
        wave->pi_RangeInfo.ri_Left = s.result.analysisStart = analysisStart;
        wave->pi_RangeInfo.ri_Right = s.result.analysisEnd = object->ple_SourceEnd;
        // The length is checked again because a later start shortens the section: a 20 s object
        // started 8 s in leaves 12 s and is refused, this time with the message.
        if (!WdLengthAccepted(wave, true)) {
            s.wave = nullptr;
            finish(false);
            return 0.0f;
        }
    }
    float result = 0.0f;
    bool confirmed = false;
    {
        CDlgBPMWizzard dlg(wave, first, nullptr);
        // Registered just while the dialog runs, so that preview callbacks find a live frame. It
        // is cleared before the dialog object goes out of scope.
        s.wizard = &dlg;
        const intptr_t r = dlg.DoModal();
        s.wizard = nullptr;
        confirmed = r == pw::IDOK;
        if (confirmed) {
            // The tempo has to be read before ReleaseWizardResources below, while the run's
            // results are still held.
            result = static_cast<float>(GetWizardTempo());
            s.wizardTempo = result;
            // A wave flagged for beat-marker stretching gets its "Beat" markers when
            // it is no longer than the longest section the wizard takes (10 minutes).
            AutoDetectBeats(wave, kWdLongestSection);
        }
        ReleaseWizardResources();
    }
    // Playback the wizard started never outlives it.
    if (GetWizardPreviewIo().isPlaying && GetWizardPreviewIo().isPlaying() && GetWizardPreviewIo().stopPlay)
        GetWizardPreviewIo().stopPlay();
    finish(confirmed);
    s.wave = nullptr;
    return result;
}

// Sorts out what the command was given: a wave project (kind 1) runs alone, an arrangement (kind
// 2) runs on its selected object, and anything else is ignored.
void RunTempoWizardCommand(ProjektInfo* pi) {
    // A wave window: the wizard works on the wave project alone.
    if (pi && pi->pi_Kind == 1) {
        StartBpmWizard(pi, nullptr, false);
        return;
    }
    if (!pi || pi->pi_Kind != 2) return;
    PlayListEntry* o = nullptr;
    // Such a project is still passed on as the arrangement, but WdWaveKind recognises the flag, so
    // the run is limited to saving the file's tempo and bars.
    if (pi->pi_Flags & kWdOneWaveFlag) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
        if (o) {
            // The wizard analyses the first selected object: the view's only object.
            for (SampleInfo* k = t; k; k = NextOf(k))
                for (PlayListEntry* e = HeadOf<PlayListEntry>(&k->si_ObjectList); e; e = NextOf(e)) e->ple_Flags &= ~PLE_SELECTED;
            o->ple_Flags |= PLE_SELECTED;
        }
    } else {
        o = GetFirstSelectedObject(pi);
    }
    if (!o || !o->ple_Source) return;
    StartBpmWizard(o->ple_Source, pi, false);
}

void SetTempoWizardSettingsFile(const std::string& path) { g_wizardSettingsFile = path; }

void InstallTempoWizard() {
    // Runs before the assignments below, so that the dialog's own callbacks are the ones that stay
    // in place. They are plain functions that look up the frame when called, which lets one
    // installation serve every later run.
    UseProgramPreviewIo();
    WizardPreviewIo& io = GetWizardPreviewIo();
    io.setTimer = WdSetTimer;
    io.killTimer = WdKillTimer;
    io.showPlaying = WdShowPlaying;
    io.repaintView = WdRepaint;
    io.refresh = WdRefresh;
    io.statusRange = WdStatusRange;
    io.statusPos = WdStatusPos;
    io.statusText = WdStatusText;
    io.escapeDown = WdEscapeDown;
    io.currentPage = WdPage;
    io.faderPosition = WdFader;
    io.showMuted = WdShowMuted;
    TempoWizardHooks& h = GetTempoWizardHooks();
    h.setStatusText = SetTrackerStatus;
    h.prepareDisplay = [] { TakeAnalysisCandidates(); };
    h.rankHypotheses = [](const float* table) {
        // The table is a flat run of 360 floats, three for each of 120 hypotheses, and the caller
        // must supply them all. Hypothesis 5, for example, takes elements 15, 16 and 17. The copy
        // lives just for the ranking call.
        std::vector<AnalysisHypothesis> t(120);
        for (size_t i = 0; i < t.size(); ++i) t[i] = {table[3 * i], table[3 * i + 1], table[3 * i + 2]};
        RankAnalysisHypotheses(t.data());
    };
    h.setAnalysisStart = SetAnalysisStart;
}
