// The CD track and index manager dialog.
#include "edit/objects/ObjectEditHooks.h"
#include "app/cd/CursorMan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <cmath>

#include "app/cd/CdArrange.h"
#include "app/cd/CdCommands.h"
#include "app/cd/CdTextEditor.h"
#include "cd/CdMarkers.h"
#include "app/manager/ReportFiles.h"
#include "app/settings/Settings.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/markers/TempoMapUpdate.h"
#include "edit/markers/TempoMarkers.h"
#include "engine/EngineSettings.h"
#include "engine/timeline/TempoMap.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "edit/objects/ProjectLength.h"
#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ProjectDraw.h"

namespace pw = plat::win;

namespace {
constexpr int kCmList = 112, kCmName = 101, kCmPosition = 102, kCmIsrc = 104, kCmPreemphasis = 485, kCmCopyProt = 484,
              kCmCopyGen = 486, kCmNewTrack = 170, kCmNewIndex = 171, kCmNewPause = 172, kCmDeleteOne = 166, kCmDeleteAll = 167,
              kCmShowToc = 3, kCmApply = 169, kCmCdText = 175, kCmTrackUp = 688, kCmTrackDown = 114,
              kCmListInput = 620;
constexpr int kCmStrCreateMarker = 574, kCmStrRemoveMarker = 573, kCmStrDeleteAll = 1052, kCmStrDelete = 501,
              kCmStrCancel = 21368, kCmStrIllegalIsrc = 402, kCmStrMoveMarkers = 586;
// The tempo dialog's controls.
constexpr int kCmNewMarker = 168, kTmPlainKind = 3902, kTmMeterKind = 3903, kTmBarKind = 3901, kTmSlide = 3904,
              kTmBypass = 3905, kTmTempo = 201, kTmNumerator = 179, kTmDenominator = 106, kTmBar = 140,
              kTmIgnoreAll = 3906, kTmHideAll = 3907, kTmKeepMidi = 4248, kTmKeepAudio = 4249, kTmKeepMarkers = 4250,
              kTmKeepTempo = 4251, kTmKeepLocked = 4252;
constexpr uint32_t kTmOwnMeter = 0x400;             // a tempo marker's meter that differs from the one before
constexpr uint32_t kTmHideFlag = 0x2;                // project flag: tempo markers hidden in the views
// The first bit selects the tempo dialog. The second asks for the focus on a tempo field and is
// used up by the first OnInitDialog.
constexpr uint32_t kCmModeTempo = 32, kCmModeFocusTempo = 0x10000;
constexpr int kCmPlayMarker = 173, kCmPlayLoop = 174, kCmStop = 92, kCmTextFile = 685;
// Set while a manager is open, so that RunCursorManager does not open a second one.
bool cmG_open = false;

// The CD manager lists every marker but the tempo markers, the tempo dialog the
// tempo markers alone.
bool cmListed(const MarkerListEntry* m, bool tempo) { return tempo == ((m->mle_Flags & MLE_TEMPO) != 0); }

// Samples of one bar at 120 BPM and 44100 Hz in a meter: the scale of the bar
// position field.
double TmBarSamples(const MarkerListEntry* m) {
    // A missing marker or a meter part of 0 or less counts as 4. 4/4 gives 10584000 * 4 / 480 =
    // 88200 samples, two seconds; 3/4 and 6/8 both give 66150.
    const double n = m && m->mle_Value1 > 0 ? m->mle_Value1 : 4, d = m && m->mle_Value2 > 0 ? m->mle_Value2 : 4;
    return 44100.0 * 60.0 * 4.0 * n / (120.0 * d);
}

std::string g_listInputPrefix;  // the prefix of generated names, kept between uses

// "Marker List Input" (479): named markers typed in one after the other by time. A
// marker is made at the play cursor when an entry starts and takes the typed time
// and name when the entry is accepted; Cancel removes the one still pending.
class CMarkerListInput : public pw::DialogWindow {
public:
    // `told` is called with the marker when one is created or accepted and with null when it is
    // removed, so the owner can rebuild its list while this dialog is open.
    CMarkerListInput(ProjektInfo* pi, std::function<void(MarkerListEntry*)> told)
        : DialogWindow(479), pi_(pi), told_(std::move(told)) {}
    ~CMarkerListInput() override {
        // The time field draws with this font, so it is kept for the life of the dialog object.
        if (font_) plat::gfx::DeleteObject(font_);
    }

protected:
    bool OnInitDialog() override {
        font_ = plat::gfx::CreateFont(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        if (font_) pw::SendMessage(Item(kLiTime), pw::WM_SETFONT, reinterpret_cast<pw::WPARAM>(font_), 0);
        pw::CheckDlgButton(Handle(), kLiGenerate, 1);
        // Setting the text raises EN_CHANGE, which would run GenerateName; quiet_ holds that back.
        quiet_ = true;
        pw::SetDlgItemText(Handle(), kLiPrefix, g_listInputPrefix.c_str());
        quiet_ = false;
        NextEntry();
        return false;  // the focus is on the time field
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        switch (id) {
            case kLiNext:
                if (code == pw::BN_CLICKED) {
                    // A refused time leaves the marker where it was. The field then shows that
                    // place again and gets the focus for another try.
                    if (Accept()) NextEntry();
                    else {
                        ShowPending();
                        pw::SetFocus(Item(kLiTime));
                    }
                }
                return true;
            case kLiTime: case kLiName:
                // Leaving a field already moves and names the marker, but it stays pending. Cancel
                // can therefore still remove it after the focus has moved to the Cancel button.
                if (code == pw::EN_KILLFOCUS && pending_) Accept();
                return true;
            case kLiPrefix: case kLiNumber:
                if (code == pw::EN_CHANGE && !quiet_) GenerateName();
                return true;
            case kLiGenerate:
                GenerateName();
                return true;
            default:
                return DialogWindow::OnCommand(id, code, control);
        }
    }
    // A refused time keeps the dialog open. pending_ is cleared before the dialog ends, so a focus
    // change while it closes finds nothing to accept. The prefix is remembered only on OK.
    void OnOK() override {
        if (pending_ && !Accept()) {
            ShowPending();
            pw::SetFocus(Item(kLiTime));
            return;
        }
        pending_ = nullptr;
        g_listInputPrefix = pw::GetDlgItemString(Handle(), kLiPrefix);
        EndDialog(pw::IDOK);
    }
    // Removes the pending marker alone; entries accepted before it stay. pi_CurrentMarker is
    // cleared when it pointed there, and told_ comes last so that the owner's list is rebuilt
    // without the marker.
    void OnCancel() override {
        if (pending_) {
            DeleteCursorEntry(pi_, pending_, 0);
            if (pi_->pi_CurrentMarker == pending_) pi_->pi_CurrentMarker = nullptr;
            pending_ = nullptr;
            NotifyMarkerChanged(pi_, nullptr, 2);
            if (told_) told_(nullptr);
        }
        EndDialog(pw::IDCANCEL);
    }

private:
    static constexpr int kLiTime = 302, kLiName = 252, kLiGenerate = 637, kLiPrefix = 288, kLiNumber = 305, kLiNext = 621;

    // A new pending marker at the play cursor with the next number's name; the time
    // field shows 0, focused and selected.
    void NextEntry() {
        // An empty number field reads as 0, so the first entry gets number 1.
        const int number = std::atoi(pw::GetDlgItemString(Handle(), kLiNumber).c_str()) + 1;
        quiet_ = true;
        pw::SetDlgItemText(Handle(), kLiNumber, std::to_string(number).c_str());
        quiet_ = false;
        // With "generate" off this changes nothing, and the new marker starts with the name
        // already in the field.
        GenerateName();
        RangeRequest rq;
        const std::string name = pw::GetDlgItemString(Handle(), kLiName);
        rq.rr_Start = rq.rr_End = pi_->pi_RangeInfo.ri_Left;
        // rr_Name points into the local string, which has to live until NewCursorEntry returns.
        rq.rr_Name = name.c_str();
        rq.rr_Mode = 1;
        // May be null. Accept() then has nothing to do and reports success, so the dialog can go
        // on.
        pending_ = NewCursorEntry(pi_, rq, 0);
        if (pending_) NotifyMarkerChanged(pi_, pending_, 1);
        char zero[TIME_TEXT_SIZE] = "";
        FormatPosition(pi_, 0, zero, 0, 0, 0);
        pw::SetDlgItemText(Handle(), kLiTime, zero);
        pw::SetFocus(Item(kLiTime));
        pw::SendMessage(Item(kLiTime), pw::EM_SETSEL, 0, -1);
        if (told_) told_(pending_);
    }
    // Prefix "Take " with number 3 gives "Take 03"; without a prefix the name is just "3". Nothing
    // happens while the box is off, so a typed name stays.
    void GenerateName() {
        if (!pw::IsDlgButtonChecked(Handle(), kLiGenerate)) return;
        const std::string prefix = pw::GetDlgItemString(Handle(), kLiPrefix);
        const int number = std::atoi(pw::GetDlgItemString(Handle(), kLiNumber).c_str());
        char name[160];
        if (!prefix.empty()) std::snprintf(name, sizeof name, "%s%02d", prefix.c_str(), number);
        else std::snprintf(name, sizeof name, "%d", number);
        pw::SetDlgItemText(Handle(), kLiName, name);
    }
    void ShowPending() {
        if (!pending_) return;
        char pos[TIME_TEXT_SIZE] = "";
        FormatPosition(pi_, pending_->mle_Start, pos, 0, 0, 0);
        pw::SetDlgItemText(Handle(), kLiTime, pos);
    }
    // The pending marker takes the typed time and the name; false when the time lies
    // beyond a wave project (the marker then keeps its place).
    bool Accept() {
        if (!pending_) return true;
        // Times before the start count as 0.
        int64_t t = std::max<int64_t>(0, ParsePosition(pi_, pw::GetDlgItemString(Handle(), kLiTime).c_str(), 0));
        const bool isVirtual = pi_->pi_Kind == 2;
        const int32_t rate = pi_->pi_SampleRate > 0 ? pi_->pi_SampleRate : 44100;
        // A virtual project grows to one second past the typed time: at 44100 Hz a marker at
        // 1000000 asks for a length of 1044100.
        if (t > pi_->pi_Length && isVirtual) ResizeProject(pi_, t + rate);
        bool refused = false;
        // Reached by a wave project, which does not grow, or by a virtual one that is still too
        // short. The virtual one takes its end as the time; the wave project refuses.
        if (t > pi_->pi_Length) {
            t = pi_->pi_Length;
            if (!isVirtual) {
                pw::MessageBeep(0);
                ShowMessage("Number larger than project", pw::MB_ICONEXCLAMATION);
                refused = true;
            }
        }
        if (refused) return false;
        pending_->mle_Start = pending_->mle_End = static_cast<int32_t>(t);
        std::string name = pw::GetDlgItemString(Handle(), kLiName);
        if (name.size() > 127) name.resize(127);
        SetMarkerName(pending_, name.c_str());
        // The new time can change the order of the markers, and the CD numbers depend on it.
        RenumberCdMarkers(pi_);
        if (isVirtual && !(pi_->pi_Flags & PF_ONEWAVEVIEW)) ++pi_->pi_Changed, CountProjectChange(pi_);
        DrawTimeRulers(pi_);
        if (told_) told_(pending_);
        return true;
    }

    ProjektInfo* pi_;
    std::function<void(MarkerListEntry*)> told_;
    MarkerListEntry* pending_ = nullptr;
    plat::gfx::HFONT font_ = nullptr;
    bool quiet_ = false;
};

// One class for two dialogs: the CD manager and the tempo dialog, told apart by tempo_. Each list
// line carries a pointer to a marker owned by the project. Edits go straight into that marker, and
// Refill() then rebuilds the list and, through ShowSelected(), the fields.
class CCursorMan : public pw::DialogWindow {
public:
    CCursorMan(ProjektInfo* pi, uint32_t mode)
        : DialogWindow((mode & kCmModeTempo) ? 2181 : 131), pi_(pi), mode_(mode & (kCmModeTempo | kCmModeFocusTempo)),
          tempo_((mode & kCmModeTempo) != 0) {}

protected:
    bool OnInitDialog() override {
        // Line() joins type, position and name with tabs; these stops line them up in columns.
        const int stops[2] = {40, 90};
        pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_SETTABSTOPS, 2, reinterpret_cast<pw::LPARAM>(stops));
        // Comes before Refill(), which ends in ShowTempoFields() and fills the bar field created
        // here.
        if (tempo_) InitTempoControls();
        Refill(nullptr);
        if (tempo_ && (mode_ & kCmModeFocusTempo)) {
            // Once: the focus goes to the first tempo field that can be edited.
            mode_ &= ~kCmModeFocusTempo;
            // Which field is enabled depends on the marker: the tempo for a plain change, the
            // numerator for a time signature, the bar for a bar position. Returning false keeps
            // the focus set here.
            for (int id : {kTmTempo, kTmNumerator, kTmBar})
                if (Item(id) && pw::IsWindowEnabled(Item(id))) {
                    pw::SetFocus(Item(id));
                    pw::SendMessage(Item(id), pw::EM_SETSEL, 0, -1);
                    return false;
                }
        }
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        // The tempo dialog's own controls are tried first. For the ids both dialogs share it
        // returns false and the switch below takes over.
        if (tempo_ && TempoCommand(id, code)) return true;
        switch (id) {
            case kCmList:
                if (code == pw::LBN_SELCHANGE || code == pw::LBN_DBLCLK) ShowSelected();
                return true;
            case kCmName:
                if (code == pw::EN_CHANGE && !quiet_) Rename();
                return true;
            case kCmPosition:
                if (code == pw::EN_KILLFOCUS) Move();
                return true;
            case kCmIsrc:
                if (code == pw::EN_KILLFOCUS) StoreIsrc();
                return true;
            case kCmPreemphasis: case kCmCopyProt: case kCmCopyGen: {
                MarkerListEntry* m = Selected();
                const uint32_t bit = id == kCmPreemphasis ? MLE_PREEMPHASIS : id == kCmCopyProt ? MLE_COPYPROT : MLE_COPYGEN;
                // Only the bit of the clicked box changes; the marker's other flags stay.
                if (m) m->mle_Flags = pw::IsDlgButtonChecked(Handle(), id) ? m->mle_Flags | bit : m->mle_Flags & ~bit;
                Modified();
                return true;
            }
            case kCmApply: {
                // The popup of "Apply to all" under the button.
                pw::HMENU menu = pw::CreatePopupMenu();
                const std::pair<unsigned, const char*> items[] = {
                    {39766, "Automatically increment ISRC by 1"}, {39773, "Automatically increment ISRC by 10"},
                    {39774, "Automatically increment ISRC by 100"}, {39775, "Automatically increment ISRC by 1000"},
                    {39767, "Copy ISRC"}, {39768, "Copy \"Preemphasis\""}, {39769, "Copy \"Copy Protection\""},
                    {39770, "Copy \"Sec. Gen. Prot.\""}, {5, "Copy all three properties"}};
                for (const auto& [cmd, text] : items) pw::AppendMenu(menu, pw::MF_STRING, cmd, text);
                pw::RECT r{};
                pw::GetWindowRect(Item(kCmApply), &r);
                // TPM_RETURNCMD returns the chosen id directly instead of sending a command.
                // Closing the popup gives 0, which matches no command in ApplyToAll.
                const int chosen = pw::TrackPopupMenu(menu, pw::TPM_RETURNCMD, r.left, r.bottom, Handle());
                pw::DestroyMenu(menu);
                ApplyToAll(chosen);
                return true;
            }
            case kCmNewTrack: case kCmNewIndex: case kCmNewPause: {
                // The lower edge of the range, whichever way it was drawn.
                const int32_t start = std::min(pi_->pi_RangeInfo.ri_Left, pi_->pi_RangeInfo.ri_Right);
                const int32_t rate = pi_->pi_SampleRate > 0 ? pi_->pi_SampleRate : 44100;
                // A track goes to a place with enough spacing. Index and pause go rate / 25 behind
                // the start: 1764 samples at 44100 Hz, three CD frames of 588, then onto the frame
                // grid.
                MarkerListEntry* m =
                    id == kCmNewTrack ? NewCdMarker(pi_, 0, "", FreeCdTrackPosition(pi_, start))
                    : id == kCmNewIndex ? NewCdMarker(pi_, 1, "", RoundToCdFrame(pi_, static_cast<int64_t>(start) + rate / 25, 0))
                                      : NewCdMarker(pi_, 2, "", RoundToCdFrame(pi_, static_cast<int64_t>(start) + rate / 25, 1));
                // Without a new marker there is no undo step, and the list is only rebuilt.
                if (m) {
                    CreateUndoProjekt(pi_, kCmStrCreateMarker, 0, 0);
                    Modified();
                }
                Refill(m);
                return true;
            }
            case kCmDeleteOne: {
                MarkerListEntry* m = Selected();
                if (!m) return true;
                // The line to select afterwards is found before the deletion, while m can still be
                // followed to its neighbour.
                MarkerListEntry* next = NextOf(m);
                while (next && !cmListed(next, tempo_)) next = NextOf(next);
                // The project must not keep a pointer to the deleted marker.
                if (pi_->pi_CurrentMarker == m) pi_->pi_CurrentMarker = nullptr;
                // Read now, because m cannot be used after the deletion.
                const bool wasTempo = (m->mle_Flags & MLE_TEMPO) != 0;
                DeleteCursorEntry(pi_, m, 0);
                RenumberCdMarkers(pi_);
                if (wasTempo) RetimeAfterTempoChange(nullptr);
                DrawTimeRulers(pi_);
                Modified();
                Refill(next);
                return true;
            }
            case kCmDeleteAll: {
                // Asked unless the question was switched off (here or in the view menu).
                if (AskBeforeDeletingAllMarkers()) {
                    int option = 1;
                    const int yes = TwoChoiceRequester(LoadResString(kCmStrDeleteAll, ""), kCmStrDelete, kCmStrCancel, &option, 0);
                    // Switching the question off is kept even when this deletion is then declined.
                    if (!option) AskBeforeDeletingAllMarkers() = false;
                    if (yes != 1) return true;
                }
                if (tempo_) {
                    // The tempo markers alone; the map falls back to the project's tempo.
                    DeleteCursorEntries(pi_, INT32_MIN, INT32_MAX, nullptr, MLE_TEMPO, 0, 0, 0);
                    RetimeAfterTempoChange(nullptr);
                } else {
                    // Every marker of the project but the tempo markers.
                    DeleteCursorEntries(pi_, INT32_MIN, INT32_MAX, nullptr, -1, 0, 0, MLE_TEMPO);
                }
                pi_->pi_CurrentMarker = nullptr;
                CreateUndoProjekt(pi_, kCmStrRemoveMarker, 0, 0);
                Refill(nullptr);
                return true;
            }
            case kCmShowToc:
                ShowTocDisplay(pi_);
                return true;
            case kCmPlayMarker: case kCmPlayLoop:
                if (code == pw::BN_CLICKED) PlayMarker(id == kCmPlayLoop);
                return true;
            case kCmStop:
                if (code == pw::BN_CLICKED && CmPlaying()) StopCommand(pi_, false);
                return true;
            case kCmTextFile:
                if (code == pw::BN_CLICKED) WriteTextFile();
                return true;
            case kCmListInput: {
                // The list is rebuilt at each entry, so the markers appear behind the open input
                // dialog.
                CMarkerListInput input(pi_, [this](MarkerListEntry* m) { Refill(m); });
                input.DoModal();
                Refill(Selected());
                return true;
            }
            case kCmTrackUp: case kCmTrackDown:
                if (code == pw::BN_CLICKED) ExchangeTrack(id == kCmTrackUp);
                return true;
            case kCmCdText: {
                // The editor on the page of the selected marker's track (the disc
                // without a selection, or before the first track).
                MarkerListEntry* m = Selected();
                int page = 0;
                // Counts track markers up to and including the selected one. With track 1, an
                // index and track 2 in the list, the index gives page 1 and track 2 gives page 2.
                // Without a selection the loop does not run and the page stays 0.
                for (MarkerListEntry* e = HeadOf<MarkerListEntry>(&pi_->pi_MarkerLists[0]); m && e; e = NextOf(e)) {
                    if (IsCdTrackMarker(e)) ++page;
                    if (e == m) break;
                }
                RunCdTextEditor(pi_, page);
                // Track titles are marker names, so the editor may have changed the lines.
                Refill(m);
                return true;
            }
            default:
                return DialogWindow::OnCommand(id, code, control);
        }
    }

private:
    // The pointer in the list line is compared with the project's markers before it is used. A
    // marker deleted meanwhile gives null instead of being read through a stale pointer.
    MarkerListEntry* Selected() {
        const auto i = pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_GETCURSEL, 0, 0);
        if (i < 0) return nullptr;
        auto* m = reinterpret_cast<MarkerListEntry*>(pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0));
        for (MarkerListEntry* e = HeadOf<MarkerListEntry>(&pi_->pi_MarkerLists[0]); e; e = NextOf(e))
            if (e == m) return m;
        return nullptr;
    }
    // Moves the selected line's CD track in front of the line above or behind the
    // line below (virtual projects); the moved track stays selected.
    void ExchangeTrack(bool up) {
        MarkerListEntry* m = Selected();
        if (!m || !IsCdTrackMarker(m) || pi_->pi_Kind != 2) return;
        // Tempo markers between the tracks are not in this list and are stepped over.
        MarkerListEntry* other = up ? PrevOf(m) : NextOf(m);
        while (other && !cmListed(other, tempo_)) other = up ? PrevOf(other) : NextOf(other);
        if (!other) return;
        // Moving a track behind the next one is moving the next one in front of it.
        MarkerListEntry* mover = up ? m : other;
        // With tracks 1 and 2 and track 1 moved down, track 2 is the mover and goes to the start
        // of track 1.
        const int32_t target = up ? other->mle_Start : m->mle_Start;
        int32_t start = 0, end = 0;
        // Moving down needs a track on the next line. When an index or a pause stands there,
        // nothing moves.
        if (!IsCdTrackMarker(mover) || !CdTrackWindow(pi_, mover->mle_Start, &start, &end)) return;
        // The end is held to the last sample of the project.
        if (!MoveCdTrack(pi_, start, std::min(end, pi_->pi_Length - 1), target, 1)) return;
        DrawTimeRulers(pi_);
        Refill(m);
    }
    // Type, position and name with one tab between each. WriteTextFile() splits the line at the
    // first two tabs, so keep this order when changing it.
    std::string Line(MarkerListEntry* m) {
        char pos[TIME_TEXT_SIZE] = "";
        FormatPosition(pi_, m->mle_Start, pos, 0, 0, 0);
        char type[64] = "";
        if (tempo_) TempoMarkerTypeText(m, type, sizeof type);
        return (tempo_ ? std::string(type) : CdMarkerTypeText(m)) + "\t" + pos + "\t" + MarkerNameOf(m);
    }
    // Rebuilds the list from the project's markers and selects `select`, or the project's current
    // marker when it is null. The line is found by counting listed markers, so the list has to
    // keep the order of insertion. When neither is listed, -1 clears the selection.
    void Refill(MarkerListEntry* select) {
        pw::HWND h = Handle();
        pw::SendDlgItemMessage(h, kCmList, pw::LB_RESETCONTENT, 0, 0);
        int index = 0, chosen = -1;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi_->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (!cmListed(m, tempo_)) continue;
            const std::string line = Line(m);
            const auto at = pw::SendDlgItemMessage(h, kCmList, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(line.c_str()));
            pw::SendDlgItemMessage(h, kCmList, pw::LB_SETITEMDATA, static_cast<pw::WPARAM>(at), reinterpret_cast<pw::LPARAM>(m));
            if (m == select || (!select && m == pi_->pi_CurrentMarker)) chosen = index;
            ++index;
        }
        pw::SendDlgItemMessage(h, kCmList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(chosen), 0);
        // LB_SETCURSEL sends no LBN_SELCHANGE, so the fields have to be updated by hand.
        ShowSelected();
    }
    void ShowSelected() {
        pw::HWND h = Handle();
        MarkerListEntry* m = Selected();
        // Filling the name field raises EN_CHANGE, which would be taken for typing and run
        // Rename().
        quiet_ = true;
        pw::SetDlgItemText(h, kCmName, m ? MarkerNameOf(m) : "");
        char pos[TIME_TEXT_SIZE] = "";
        if (m) FormatPosition(pi_, m->mle_Start, pos, 0, 0, 0);
        pw::SetDlgItemText(h, kCmPosition, pos);
        // Only track markers carry an ISRC, so one left on a marker of another kind is removed
        // when the marker is shown.
        if (m && !IsCdTrackMarker(m)) SetMarkerIsrc(m, "");
        pw::SetDlgItemText(h, kCmIsrc, m ? MarkerIsrc(m) : "");
        pw::EnableWindow(Item(kCmIsrc), IsCdTrackMarker(m));
        pw::CheckDlgButton(h, kCmPreemphasis, m && (m->mle_Flags & MLE_PREEMPHASIS) ? 1 : 0);
        pw::CheckDlgButton(h, kCmCopyProt, m && (m->mle_Flags & MLE_COPYPROT) ? 1 : 0);
        pw::CheckDlgButton(h, kCmCopyGen, m && (m->mle_Flags & MLE_COPYGEN) ? 1 : 0);
        if (tempo_) ShowTempoFields(m);
        // Kept when the selection is lost later, so "Play Marker" still has a place to go to.
        if (m) lastPosition_ = m->mle_Start;
        quiet_ = false;
    }
    // Runs at each change of the name field. The line is exchanged in place and not through
    // Refill(), which would write the name field again while the user is typing in it.
    void Rename() {
        MarkerListEntry* m = Selected();
        if (!m) return;
        std::string name = pw::GetDlgItemString(Handle(), kCmName);
        if (name.size() > 126) name.resize(126);
        SetMarkerName(m, name.c_str());
        Modified();
        const auto i = pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_GETCURSEL, 0, 0);
        const std::string line = Line(m);
        pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_DELETESTRING, static_cast<pw::WPARAM>(i), 0);
        pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_INSERTSTRING, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(line.c_str()));
        pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_SETITEMDATA, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(m));
        // Deleting the line dropped the selection, so it is set again.
        pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
    }
    void Move() {
        MarkerListEntry* m = Selected();
        if (!m) return;
        const int64_t p = ParsePosition(pi_, pw::GetDlgItemString(Handle(), kCmPosition).c_str(), 0);
        // The dialog's own undo copy at its end covers its moves.
        if (!MoveMarkerWithinProject(pi_, m, std::max<int64_t>(0, p))) {
            // The move was refused or changes nothing; the field shows the real position again.
            ShowSelected();
            return;
        }
        // MoveMarkerWithinProject() has already raised pi_Changed. Calling Modified() here would
        // raise it twice.
        if (pi_->pi_Kind == 2 && !(pi_->pi_Flags & PF_ONEWAVEVIEW)) CountProjectChange(pi_);
        // The marker may have a new place in the order, so the whole list is rebuilt.
        Refill(m);
    }
    void StoreIsrc() {
        MarkerListEntry* m = Selected();
        if (!IsCdTrackMarker(m)) return;
        char isrc[20] = {};
        // Keeps at most 15 characters and the terminating zero, the same limit as in ApplyToAll.
        std::snprintf(isrc, 16, "%s", pw::GetDlgItemString(Handle(), kCmIsrc).c_str());
        if (!CheckIsrc(isrc)) {
            char text[400];
            std::snprintf(text, sizeof text, LoadResString(kCmStrIllegalIsrc, ""), "");
            ShowMessage(text, pw::MB_ICONEXCLAMATION);
        }
        // Leaving the field without an edit ends here and counts no change.
        if (std::strncmp(isrc, MarkerIsrc(m), 20) == 0) return;
        SetMarkerIsrc(m, isrc);
        pw::SetDlgItemText(Handle(), kCmIsrc, isrc);
        Modified();
        NotifyMarkerChanged(pi_, m, 14);
    }

    // Keys: Up and Down in the name or ISRC field step through the CD tracks (the ISRC
    // stored first); Delete outside the name, ISRC and position fields deletes the
    // selected marker; the blank key outside the name and ISRC fields starts or stops
    // playback.
    bool PreTranslateMessage(pw::MSG* msg) override {
        // Returning false passes the key on to normal handling; true means it is used up.
        if (msg->message != pw::WM_KEYDOWN) return false;
        const pw::HWND focus = pw::GetFocus();
        const bool inText = focus && (focus == Item(kCmName) || focus == Item(kCmIsrc));
        switch (msg->wParam) {
            case pw::VK_UP: case pw::VK_DOWN:
                if (!inText) return false;
                // The focus stays in the field while stepping, so no EN_KILLFOCUS stores the ISRC.
                // It has to happen before the selection changes.
                StoreIsrc();
                StepCdTrack(msg->wParam == pw::VK_DOWN);
                return true;
            case pw::VK_DELETE:
                if (inText || focus == Item(kCmPosition)) return false;
                // Takes the same path as the Delete button, so both also rebuild the tempo map
                // when needed.
                OnCommand(kCmDeleteOne, pw::BN_CLICKED, nullptr);
                return true;
            case pw::VK_SPACE:
                if (inText) return false;
                if (CmPlaying()) StopCommand(pi_, false);
                else StartProjectPlayback(pi_, 0);
                return true;
            default:
                return false;
        }
    }
    // Selects the CD track marker line before or after the selected line.
    void StepCdTrack(bool down) {
        const int n = static_cast<int>(pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_GETCOUNT, 0, 0));
        int i = static_cast<int>(pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_GETCURSEL, 0, 0));
        // Stops at either end without wrapping round. Without a selection i is -1, so Down starts
        // at the first line and Up finds nothing.
        for (i += down ? 1 : -1; i >= 0 && i < n; i += down ? 1 : -1) {
            auto* m = reinterpret_cast<MarkerListEntry*>(
                pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0));
            if (!IsCdTrackMarker(m)) continue;
            pw::SendDlgItemMessage(Handle(), kCmList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
            ShowSelected();
            return;
        }
    }
    // "Text file...": the listed markers as the project's report file.
    void WriteTextFile() {
        std::string name;
        // The handle and the name set here both go to FinishReportFile() at the end.
        MmioHandle h = OpenReportFile(pi_, &name, 0);
        if (!h) return;
        std::string path;
        JoinPath(pi_->pi_Folder, pi_->pi_Name, &path);
        char line[1400];
        std::snprintf(line, sizeof line, "%s - Marker List   \t\t\t%s\r\nProject: \"%s\"\r\n\r\n", LoadResString(47, ""),
                      FormatReportDate(std::time(nullptr)).c_str(), path.c_str());
        std::string text = line;
        const std::string stars(57, '*');
        text += stars + "\r\nType\tStart Time\tName\r\n" + stars + "\r\n\r\n";
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi_->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (!cmListed(m, tempo_)) continue;
            const std::string l = Line(m);  // type, position and name between tabs
            // Only the first two tabs separate columns; whatever follows them is the name, even if
            // it holds a tab itself.
            const size_t a = l.find('\t'), b = l.find('\t', a + 1);
            text += l.substr(0, a) + " \t" + l.substr(a + 1, b - a - 1) + " \t" + l.substr(b + 1) + "\r\n";
        }
        FinishReportFile(h, name, text);
    }
    // Without an installed hook the answer is "not playing".
    static bool CmPlaying() { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); }
    // "&Play Marker" / "Play &Loop": the cursor on the last selected marker (for the
    // loop, the range around it by the pre-roll and post-roll times); playback stops
    // when it runs, else starts there.
    void PlayMarker(bool loop) {
        // No marker has been selected since the dialog opened.
        if (lastPosition_ < 0) return;
        const int64_t rate = pi_->pi_SampleRate > 0 ? pi_->pi_SampleRate : 44100;
        int64_t from = lastPosition_, to = lastPosition_;
        if (loop) {
            // Milliseconds to samples: 2000 ms at 44100 Hz are 88200. rate is 64 bits wide, so the
            // product does not overflow.
            from -= GetSettings().PreRollMillis * rate / 1000;
            to += GetSettings().PostRollMillis * rate / 1000;
        }
        // Holds both ends inside the project, so a loop round a marker at 0 starts at 0. max()
        // keeps the upper limit from falling below the lower one.
        pi_->pi_RangeInfo.ri_Left = static_cast<int32_t>(std::clamp<int64_t>(from, 0, std::max(0, pi_->pi_Length)));
        pi_->pi_RangeInfo.ri_Right = static_cast<int32_t>(std::clamp<int64_t>(to, 0, std::max(0, pi_->pi_Length)));
        UpdateProjectWindow(pi_, 0);
        if (CmPlaying()) StopCommand(pi_, false);
        else StartProjectPlayback(pi_, 0);
    }

    // ---- The tempo dialog ----

    void InitTempoControls() {
        barEdit_ = std::make_unique<CSmpteEdit>();
        // Without the control, or when attaching fails, barEdit_ stays null; the later uses test
        // for that.
        if (!Item(kTmBar) || !barEdit_->AttachDlgItem(Handle(), kTmBar)) barEdit_.reset();
        else {
            barEdit_->Init(pi_, 0, SEF_NO_ICON | SEF_OWN_TEMPO, nullptr);
            // Fixed at 44100 whatever the project's rate, because TmBarSamples() works on that
            // scale.
            barEdit_->SetRate(44100);
            barEdit_->SetTimeFormat(TF_BARS_BEATS, 4, 4);
        }
        ShowTempoOptions();
    }
    // Three of the five options are stored the other way round: MIDI, tempo and locked are checked
    // while their bit is clear. The SetOption() calls in TempoCommand() have to match this.
    void ShowTempoOptions() {
        pw::HWND h = Handle();
        const uint32_t f6 = GetSettings().Flags6;
        pw::CheckDlgButton(h, kTmIgnoreAll, (pi_->pi_Flags2 & PI_FLAGS2_TEMPO_MAP_OFF) ? 1 : 0);
        pw::CheckDlgButton(h, kTmHideAll, (pi_->pi_Flags2 & kTmHideFlag) ? 1 : 0);
        pw::CheckDlgButton(h, kTmKeepMidi, (f6 & 0x80000) ? 0 : 1);
        pw::CheckDlgButton(h, kTmKeepAudio, (f6 & 0x100000) ? 1 : 0);
        pw::CheckDlgButton(h, kTmKeepMarkers, (f6 & 0x400000) ? 1 : 0);
        pw::CheckDlgButton(h, kTmKeepTempo, (f6 & 0x800000) ? 0 : 1);
        pw::CheckDlgButton(h, kTmKeepLocked, (f6 & 0x1000000) ? 0 : 1);
    }
    // Without a tempo marker the fields are emptied and locked, and "plain" is shown as the kind.
    void ShowTempoFields(MarkerListEntry* m) {
        pw::HWND h = Handle();
        const bool on = m && (m->mle_Flags & MLE_TEMPO);
        const uint32_t st = on ? m->mle_State : 0;
        const bool bar = (st & MLE_STATE_BAR_POSITION) != 0, meter = (st & MLE_STATE_METER) != 0;
        pw::CheckDlgButton(h, kTmPlainKind, !on || (!bar && !meter) ? 1 : 0);
        pw::CheckDlgButton(h, kTmMeterKind, meter ? 1 : 0);
        pw::CheckDlgButton(h, kTmBarKind, bar ? 1 : 0);
        pw::CheckDlgButton(h, kTmSlide, (st & MLE_STATE_RAMP) ? 1 : 0);
        pw::CheckDlgButton(h, kTmBypass, (st & MLE_STATE_INVALID) ? 1 : 0);
        char text[64] = "";
        // Fifteen digits show a typed decimal as it was typed: 120.1 appears as 120.1 and not as
        // 120.09999999999999.
        if (on) std::snprintf(text, sizeof text, "%.15g", m->mle_Tempo);
        pw::SetDlgItemText(h, kTmTempo, text);
        pw::SetDlgItemText(h, kTmNumerator, on ? std::to_string(m->mle_Value1).c_str() : "");
        pw::SetDlgItemText(h, kTmDenominator, on ? std::to_string(m->mle_Value2).c_str() : "");
        if (barEdit_) {
            barEdit_->SetTimeFormat(TF_BARS_BEATS, on && m->mle_Value1 > 0 ? m->mle_Value1 : 4,
                                    on && m->mle_Value2 > 0 ? m->mle_Value2 : 4);
            // The bar position as a time on the 120 BPM scale: measure 2.5 in 4/4 is 2.5 * 88200 =
            // 220500 samples. StoreTempoField() divides by the same bar length to get back.
            barEdit_->SetTime(on ? static_cast<int64_t>(std::llround(m->mle_Measure * TmBarSamples(m))) : 0);
        }
        // The tempo is typed for a plain change, the meter for a plain change or a
        // time signature, the bar for a bar-position marker.
        for (int id : {kTmPlainKind, kTmMeterKind, kTmBarKind, kTmSlide, kTmBypass}) pw::EnableWindow(Item(id), on);
        pw::EnableWindow(Item(kTmTempo), on && !bar && !meter);
        pw::EnableWindow(Item(kTmNumerator), on && !bar);
        pw::EnableWindow(Item(kTmDenominator), on && !bar);
        pw::EnableWindow(Item(kTmBar), on && bar);
    }
    // After a tempo marker changed: the map again, what keeps its musical position
    // back to it, the views and the list.
    void RetimeAfterTempoChange(MarkerListEntry* changed) {
        // The musical positions applied here were stored earlier: by RunCursorManager() before the
        // dialog opened, or when "ignore all" was switched.
        if (UpdateTempoMap(pi_, 1, changed)) ApplyMusicalPositions(pi_, nullptr, nullptr, 0);
        UpdateProjectWindow(pi_, 0);
    }
    void TempoChanged(MarkerListEntry* m) {
        RetimeAfterTempoChange(m);
        Modified();
        // A marker that has just lost its tempo flag is no longer listed, so the selection falls
        // back to the project's current marker.
        Refill(m && (m->mle_Flags & MLE_TEMPO) ? m : nullptr);
    }
    void SetOption(uint32_t bit, bool set) {
        // The bit is kept in two places, the application's and the engine's settings, and both
        // have to agree.
        for (uint32_t* f : {&GetSettings().Flags6, &GetEngineSettings().Flags6}) *f = set ? (*f | bit) : (*f & ~bit);
    }
    // True means the id belongs to the tempo dialog, even when the notification needs no action.
    // False hands it back to OnCommand().
    bool TempoCommand(int id, int code) {
        pw::HWND h = Handle();
        const bool checked = pw::IsDlgButtonChecked(h, id) != 0;
        MarkerListEntry* m = Selected();
        const bool tempoMarker = m && (m->mle_Flags & MLE_TEMPO);
        switch (id) {
            case kCmNewMarker: {
                if (code != pw::BN_CLICKED) return true;
                // The new marker takes the kind that the buttons show now; when neither the bar
                // nor the time signature button is on, it becomes a plain tempo change.
                const uint32_t kind = pw::IsDlgButtonChecked(h, kTmBarKind) ? TMK_BAR_POSITION
                                      : pw::IsDlgButtonChecked(h, kTmMeterKind) ? TMK_TIME_SIGNATURE : 0;
                MarkerListEntry* made = InsertTempoMarker(pi_, -2, kind | TMK_STORE_POSITIONS | TMK_RECOMPUTE, 0);
                UpdateProjectWindow(pi_, 0);
                Refill(made);
                return true;
            }
            case kTmPlainKind: case kTmMeterKind: case kTmBarKind: case kTmSlide: case kTmBypass:
                // Does nothing when the selected line is not a tempo marker.
                if (code != pw::BN_CLICKED || !tempoMarker) return true;
                if (id == kTmPlainKind) {
                    if (checked) InitTempoMarker(pi_, m, 0);
                    else {
                        // The marker stays in the project but leaves this list; from then on the
                        // CD manager lists it.
                        m->mle_Flags &= ~MLE_TEMPO;  // a plain marker from now on
                        m->mle_State = 0;
                    }
                } else if (id == kTmMeterKind || id == kTmBarKind) {
                    const uint32_t bit = id == kTmMeterKind ? MLE_STATE_METER : MLE_STATE_BAR_POSITION;
                    if (checked) InitTempoMarker(pi_, m, id == kTmMeterKind ? TMK_TIME_SIGNATURE : TMK_BAR_POSITION);
                    else m->mle_State &= ~bit;
                } else {
                    const uint32_t bit = id == kTmSlide ? MLE_STATE_RAMP : MLE_STATE_INVALID;
                    m->mle_State = checked ? (m->mle_State | bit) : (m->mle_State & ~bit);
                }
                TempoChanged(m);
                return true;
            case kTmTempo: case kTmNumerator: case kTmDenominator: case kTmBar:
                // Values are taken when the focus leaves a field, but not while ShowSelected() is
                // filling the fields.
                if (code != pw::EN_KILLFOCUS || quiet_ || !tempoMarker) return true;
                StoreTempoField(m, id);
                return true;
            case kTmIgnoreAll: case kTmHideAll:
                if (code != pw::BN_CLICKED) return true;
                if (id == kTmIgnoreAll) {
                    // The positions are stored while the old map still holds. After the switch
                    // they would be measured against the new one, and TempoChanged() could not
                    // bring the objects back to their bars.
                    StoreMusicalPositions(pi_, nullptr);
                    pi_->pi_Flags2 = checked ? (pi_->pi_Flags2 | PI_FLAGS2_TEMPO_MAP_OFF) : (pi_->pi_Flags2 & ~PI_FLAGS2_TEMPO_MAP_OFF);
                    TempoChanged(m);
                } else {
                    pi_->pi_Flags2 = checked ? (pi_->pi_Flags2 | kTmHideFlag) : (pi_->pi_Flags2 & ~kTmHideFlag);
                    // Hiding affects only the drawing, so the map is not rebuilt.
                    Modified();
                    UpdateProjectWindow(pi_, 0);
                }
                return true;
            // Stored the other way round: a checked box clears the bit, as ShowTempoOptions()
            // reads it.
            case kTmKeepMidi: SetOption(0x80000, !checked); return true;
            case kTmKeepAudio: SetOption(0x100000, checked); return true;
            case kTmKeepMarkers: SetOption(0x400000, checked); return true;
            case kTmKeepTempo: SetOption(0x800000, !checked); return true;
            case kTmKeepLocked: SetOption(0x1000000, !checked); return true;
            default: return false;
        }
    }
    // One of the typed tempo fields into the selected tempo marker.
    void StoreTempoField(MarkerListEntry* m, int id) {
        const std::string text = pw::GetDlgItemString(Handle(), id);
        if (id == kTmTempo) {
            char* end = nullptr;
            double t = std::strtod(text.c_str(), &end);
            // Text without a number, zero, negative, infinite and NaN values all become 120. !(t >
            // 0) also catches NaN, which t <= 0 would let through.
            if (end == text.c_str() || !(t > 0) || !std::isfinite(t)) t = 120.0;
            if (t == m->mle_Tempo) return;
            m->mle_Tempo = t;
        } else if (id == kTmNumerator || id == kTmDenominator) {
            int v = std::atoi(text.c_str());
            // Text without a number, zero and negative values become 4; large values stop at
            // 100000.
            if (v <= 0) v = 4;
            v = std::min(v, 100000);
            int32_t& field = id == kTmNumerator ? m->mle_Value1 : m->mle_Value2;
            if (field == v) return;
            field = v;
            // A plain tempo marker with a meter other than the one before keeps it.
            if (!(m->mle_State & MLE_STATE_METER)) {
                // After a 4/4 marker, changing this one to 3/4 sets the bit and going back to 4/4
                // clears it. The first tempo marker has none before it, so its bit is cleared.
                const MarkerListEntry* before = FindTempoMarker(pi_, m->mle_Start);
                const bool differs = before && (before->mle_Value1 != m->mle_Value1 || before->mle_Value2 != m->mle_Value2);
                m->mle_State = differs ? (m->mle_State | kTmOwnMeter) : (m->mle_State & ~kTmOwnMeter);
            }
        } else {
            if (!barEdit_) return;
            // The way back from ShowTempoFields(): 220500 samples in 4/4 are 220500 / 88200 = 2.5
            // measures.
            const double measures = static_cast<double>(barEdit_->GetTime()) / TmBarSamples(m);
            if (measures == m->mle_Measure) return;
            m->mle_Measure = measures;
        }
        TempoChanged(m);
    }
public:
    // One command of the "Apply to all" popup over every marker of list 0.
    void ApplyToAll(int command) {
        // Stores what is still in the ISRC field first, so that the text read on the next line is
        // the checked one for a track marker.
        StoreIsrc();
        const std::string isrc = pw::GetDlgItemString(Handle(), kCmIsrc);
        const int steps[] = {1, 10, 100, 1000};
        const int cmds[] = {39766, 39773, 39774, 39775};
        bool touched = false;
        // The two arrays run in parallel: command 39773 is at index 1 and uses the step 10.
        for (int i = 0; i < 4; ++i)
            if (command == cmds[i]) touched = IncrementIsrcOverTracks(pi_, isrc, steps[i]);
        // `bits` names the properties to copy and `set` the values the check boxes show. Command 5
        // chooses all three.
        uint32_t bits = 0;
        if (command == 39768 || command == 5) bits |= MLE_PREEMPHASIS;
        if (command == 39769 || command == 5) bits |= MLE_COPYPROT;
        if (command == 39770 || command == 5) bits |= MLE_COPYGEN;
        uint32_t set = 0;
        if (pw::IsDlgButtonChecked(Handle(), kCmPreemphasis)) set |= MLE_PREEMPHASIS;
        if (pw::IsDlgButtonChecked(Handle(), kCmCopyProt)) set |= MLE_COPYPROT;
        if (pw::IsDlgButtonChecked(Handle(), kCmCopyGen)) set |= MLE_COPYGEN;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi_->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (command == 39767 && IsCdTrackMarker(m)) {
                // Holds the text to the same 15 characters as StoreIsrc().
                SetMarkerIsrc(m, isrc.substr(0, 15).c_str());
                touched = true;
            }
            if (bits) {
                // Replaces only the chosen bits. With "Preemphasis" copied and its box off, that
                // bit is cleared everywhere while both protection bits stay.
                m->mle_Flags = (m->mle_Flags & ~bits) | (set & bits);
                touched = touched || IsCdTrackMarker(m);
            }
        }
        if (touched || bits) Modified();
        if (touched) NotifyMarkerChanged(pi_, nullptr, 14);
        Refill(Selected());
    }

private:
    // Counts a change only for virtual projects that are not a one-wave view. The comma puts both
    // steps under the one condition.
    void Modified() {
        if (pi_->pi_Kind == 2 && !(pi_->pi_Flags & PF_ONEWAVEVIEW)) ++pi_->pi_Changed, CountProjectChange(pi_);
    }
    ProjektInfo* pi_;
    uint32_t mode_;
    bool tempo_;
    // True while ShowSelected() fills the fields, so that the resulting messages are not taken for
    // user input.
    bool quiet_ = false;
    int32_t lastPosition_ = -1;  // the last selected marker's position, for playing
    // Null in the CD manager, and in the tempo dialog when the bar field could not be attached.
    std::unique_ptr<CSmpteEdit> barEdit_;
};
}  // namespace

// Track 3 reads "T: 3". An index shows its track and its own number, stored from 0 and shown from
// 1, so a stored 1 in track 3 reads "S: 3  2". Other markers give an empty text.
std::string CdMarkerTypeText(const MarkerListEntry* m) {
    char text[32] = "";
    if (IsCdTrackMarker(m)) std::snprintf(text, sizeof text, "T:%2ld", static_cast<long>(m->mle_Value1));
    else if (IsCdIndexMarker(m))
        std::snprintf(text, sizeof text, "S:%2ld %2ld", static_cast<long>(m->mle_Value1), static_cast<long>(m->mle_Value2 + 1));
    else if (IsCdPauseMarker(m)) std::snprintf(text, sizeof text, "P:");
    else if (IsCdEndMarker(m)) std::snprintf(text, sizeof text, "E:");
    return text;
}

bool IncrementIsrcOverTracks(ProjektInfo* pi, const std::string& given, int32_t step) {
    char isrc[20] = {};
    std::snprintf(isrc, 16, "%s", given.c_str());
    // The text is tested for content again after CheckIsrc(), which works on the buffer itself.
    if (!*isrc || !CheckIsrc(isrc) || !*isrc) return false;
    // The first five characters stay fixed and the seven digits behind them are counted as one
    // number. "DEABC2400001" with step 10 continues as DEABC2400011, then DEABC2400021.
    const int32_t base = std::atoi(isrc + 5);
    int32_t n = 0;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!IsCdTrackMarker(m)) continue;
        // n rises only for track markers, so the first track gets the given number itself. Past
        // seven digits the count wraps: 9999999 plus 1 becomes 0000000.
        int64_t v = base + static_cast<int64_t>(step) * n++;
        while (v > 9999999) v -= 10000000;
        char text[20];
        std::snprintf(text, sizeof text, "%.5s%07d", isrc, static_cast<int>(v));
        SetMarkerIsrc(m, text);
    }
    if (n) NotifyMarkerChanged(pi, nullptr, 14);
    // True says that the ISRC was usable, even when the project has no track to give it to.
    return true;
}

// Tries the start of the range and then moves on in steps of four seconds, the shortest track a CD
// allows, beginning again at 0 past the end. After 19 steps the last place is returned without a
// test, so the result can still be too close to another track.
int32_t FreeCdTrackPosition(ProjektInfo* pi, int32_t rangeStart) {
    int32_t p = RoundToCdFrame(pi, rangeStart, 0);
    const int32_t four = (pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100) * 4;
    for (int i = 0; i < 19 && !CheckCdTrackSpacing(pi, nullptr, p, 0); ++i) {
        p += four;
        if (p >= pi->pi_Length) p = 0;
    }
    return p;
}

// Checks and adjusts the position, moves the marker and then updates everything that depends on
// it: list order, CD numbers, tempo map and views. False means that the marker has not moved.
bool MoveMarkerWithinProject(ProjektInfo* pi, MarkerListEntry* m, int64_t position) {
    if (!pi || !m) return false;
    // Positions above this limit become 0, so that adding a second below still fits a 32-bit
    // length.
    int64_t p = position > 0x77FFFFFF ? 0 : std::max<int64_t>(0, position);
    // Past the end a virtual project grows to one second beyond the marker.
    if (p >= pi->pi_Length && pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW))
        ResizeProject(pi, p + std::max(1, pi->pi_SampleRate));
    // Reached in a wave project, or when growing did not give enough room: the marker goes to the
    // last sample, or to 0 in an empty project.
    if (p >= pi->pi_Length) p = std::max(0, pi->pi_Length - 1);
    // CD markers keep to the frame grid; other markers stay where they are typed.
    if (m->mle_Flags & MLE_CDKINDS) p = RoundToCdFrame(pi, p, (IsCdPauseMarker(m) || IsCdEndMarker(m)) ? 1 : 0);
    // Tested after the rounding, because the spacing has to hold for the final position.
    if (IsCdTrackMarker(m) && !CheckCdTrackSpacing(pi, m, static_cast<int32_t>(p), 1)) return false;
    // Staying in place counts as not moved, so the caller makes no undo step for it.
    if (p == m->mle_Start) return false;
    // Kept so that a failed re-sort can put the marker back.
    const int32_t was = m->mle_Start;
    m->mle_Start = m->mle_End = static_cast<int32_t>(p);
    // Back to its sorted place in the list; without the list lock it stays where it was.
    if (!ResortCursor(pi, m, 0)) {
        m->mle_Start = m->mle_End = was;
        return false;
    }
    // The caller counts the change (the manager's edit, the dialog's move).
    if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW)) ++pi->pi_Changed;
    // Comes after the re-sort, because CD numbers follow the order of the list.
    RenumberCdMarkers(pi);
    if ((m->mle_Flags & MLE_TEMPO) && UpdateTempoMap(pi, 1, m)) ApplyMusicalPositions(pi, nullptr, nullptr, 0);
    DrawTimeRulers(pi);
    UpdateProjectWindow(pi, 0);
    GotoCursorEntry(pi, m);
    CenterViewOnPosition(pi, nullptr, m->mle_Start, 1, 1);
    return true;
}

// The move with its own undo step, for use outside the dialog; the manager calls
// MoveMarkerWithinProject() directly and makes one undo copy when it closes.
bool MoveMarkerTo(ProjektInfo* pi, MarkerListEntry* m, int64_t position) {
    if (!MoveMarkerWithinProject(pi, m, position)) return false;
    if (pi->pi_Kind == 2) CreateUndoProjekt(pi, kCmStrMoveMarkers, 0, 0);
    return true;
}

// Runs one manager at a time; a second call while it is open returns at once. The result of the
// dialog is not looked at, because its edits take effect as they are made.
void RunCursorManager(ProjektInfo* pi, uint32_t mode) {
    if (cmG_open || !pi) return;
    cmG_open = true;
    // Has to come before any tempo edit: the dialog uses these positions to put objects back on
    // their bars after the map has changed.
    StoreMusicalPositions(pi, nullptr);
    CCursorMan dlg(pi, mode);
    dlg.DoModal();
    cmG_open = false;
    // One undo copy for the whole session, made however the dialog was ended.
    CreateUndoProjekt(pi, 0, 0, 0);
    UpdateProjectWindow(pi, 0);
}

// Either opens the tempo dialog as it is or first inserts a marker of the kind the command names.
// Unknown commands do nothing.
void TempoMarkerCommand(ProjektInfo* pi, uint32_t command) {
    if (!pi) return;
    uint32_t kind = 0;
    switch (command) {
        case 33952: RunCursorManager(pi, kCmModeTempo); return;
        case 39836: kind = TMK_STORE_POSITIONS | TMK_RECOMPUTE; break;
        case 39830: kind = TMK_STORE_POSITIONS | TMK_RECOMPUTE | TMK_TIME_SIGNATURE; break;
        case 39831: kind = TMK_STORE_POSITIONS | TMK_RECOMPUTE | TMK_BAR_POSITION; break;
        default: return;
    }
    MarkerListEntry* m = InsertTempoMarker(pi, -2, kind, 0);
    UpdateProjectWindow(pi, 0);
    // Without a new marker there is nothing to edit, so the dialog stays closed.
    if (!m) return;
    pi->pi_CurrentMarker = m;  // the dialog opens on the new marker
    // The focus bit puts the cursor into the new marker's first editable field, so its value can
    // be typed at once.
    RunCursorManager(pi, kCmModeTempo | kCmModeFocusTempo);
}
