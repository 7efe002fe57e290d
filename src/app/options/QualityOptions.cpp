// The resampling quality and destructive effect calculation dialogs.
#include "app/options/QualityOptions.h"

#include <cstdio>
#include <cstdlib>

#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "app/options/SystemOptions.h"
#include "engine/EngineSettings.h"
#include "ui/widgets/ColorButton.h"
#include "ui/controls/input/BK_Edit.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
constexpr int kRecord = 4116, kPlayback = 484, kObject = 485, kFileHandling = 4143, kFloat32 = 4145, kLongName = 4166,
              kCrossfade = 149;

// Owner window for both dialogs; null while there is no main frame.
pw::HWND MainWindow() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// Items are appended in call order, so an item's index is the entry number the rest of the code
// works with.
void Add(pw::HWND h, int id, const char* text) {
    pw::SendDlgItemMessage(h, id, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
}
// With nothing selected the combo answers CB_ERR (-1), which callers have to expect.
int Selection(pw::HWND h, int id) { return static_cast<int>(pw::SendDlgItemMessage(h, id, pw::CB_GETCURSEL, 0, 0)); }
}  // namespace

// ---- Resampling quality ----

CQualityDlg::CQualityDlg(pw::HWND parent) : DialogWindow(2201, parent) {}
// Defaulted here and not in the header, where CColorButton is only forward declared; unique_ptr
// needs the complete type to delete it.
CQualityDlg::~CQualityDlg() = default;

// Fills the three combos and turns the flag bits into entry numbers. The entries are the working
// copy that OnCommand changes and OnOK turns back into bits.
bool CQualityDlg::OnInitDialog() {
    const pw::HWND h = Handle();
    for (int id : {pw::IDOK, pw::IDCANCEL}) {
        auto b = std::make_unique<CColorButton>();
        // A button that could not be created is dropped here, so buttons_ holds only those that
        // work.
        if (b->Create(id, h, pg::RGB(0xD8, 0xD0, 0xC4), pg::RGB(0, 0, 0), 0, 2, 0, 0)) buttons_.push_back(std::move(b));
    }
    for (const char* t : {"Normal", "High", "Very high"}) Add(h, kRecord, t);
    for (int id : {kPlayback, kObject})
        for (const char* t : {"Normal", "High"}) Add(h, id, t);
    const int32_t f = GetSettings().Resampling_HighQualityFlags;
    // Recording uses two bits: 0x1 for high and 0x8 on top of it for very high. Flags 0x9 give
    // entry 2, 0x1 gives 1, and 0x8 without 0x1 counts as normal (0).
    recordEntry = !(f & 0x1) ? 0 : (f & 0x8) ? 2 : 1;
    playbackEntry = (f & 0x2) ? 1 : 0;
    objectEntry = (f & 0x4) ? 1 : 0;
    pw::SendDlgItemMessage(h, kRecord, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(recordEntry), 0);
    pw::SendDlgItemMessage(h, kPlayback, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(playbackEntry), 0);
    pw::SendDlgItemMessage(h, kObject, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(objectEntry), 0);
    return true;
}

// Each range check matches the number of items in that combo and also drops the -1 of an empty
// selection, so the entries stay valid for OnOK.
bool CQualityDlg::OnCommand(int id, int code, pw::HWND) {
    if (code != pw::CBN_SELCHANGE) return false;
    const int v = Selection(Handle(), id);
    if (id == kRecord && v >= 0 && v <= 2) recordEntry = v;
    else if (id == kPlayback && v >= 0 && v <= 1) playbackEntry = v;
    else if (id == kObject && v >= 0 && v <= 1) objectEntry = v;
    return true;
}

intptr_t CQualityDlg::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    static const int kCaption[] = {4115, 0};
    intptr_t brush = 0;
    if (OptionsDialogColour(msg, w, l, kCaption, &brush)) {
        *handled = true;
        // For the colour messages the brush itself is the message result, so it has to be returned
        // together with handled set.
        return brush;
    }
    return 0;
}

// Clears the four quality bits first, so lowering a quality takes effect, and keeps the other bits
// of the word. Record 2, playback 0 and object 1 give 0x1 | 0x8 | 0x4 = 0xD.
void CQualityDlg::OnOK() {
    int32_t f = GetSettings().Resampling_HighQualityFlags & ~(0x1 | 0x8 | 0x2 | 0x4);
    if (recordEntry >= 1) f |= 0x1;
    if (recordEntry == 2) f |= 0x8;
    if (playbackEntry == 1) f |= 0x2;
    if (objectEntry == 1) f |= 0x4;
    // The stored settings and the engine's running copy must change together, or the choice would
    // differ between them.
    GetSettings().Resampling_HighQualityFlags = GetEngineSettings().Resampling_HighQualityFlags = f;
    EndDialog(pw::IDOK);
}

void ShowResampleQuality() {
    CQualityDlg dlg(MainWindow());
    dlg.DoModal();
}

// ---- Destructive effect calculation ----

CDestructEffectOptions::CDestructEffectOptions(pw::HWND parent) : DialogWindow(707, parent) {}
CDestructEffectOptions::~CDestructEffectOptions() = default;

int CDestructEffectOptions::Entry() const { return Selection(Handle(), kFileHandling); }

// Entry 0 disables and clears both boxes, entry 1 allows only kFloat32, and entry 2 allows both.
// The ticks come from the stored flags each time, so a tick not yet saved by OK is replaced when
// the entry changes.
void CDestructEffectOptions::UpdateDependentBoxes() {
    const pw::HWND h = Handle();
    const int entry = Entry();
    const uint32_t f5 = GetSettings().Flags5;
    pw::EnableWindow(Item(kFloat32), entry != 0);
    pw::CheckDlgButton(h, kFloat32, (f5 & 0x400000u) && entry != 0 ? 1 : 0);
    pw::EnableWindow(Item(kLongName), entry == 2);
    pw::CheckDlgButton(h, kLongName, (f5 & 0x4000000u) && entry == 2 ? 1 : 0);
}

bool CDestructEffectOptions::OnInitDialog() {
    const pw::HWND h = Handle();
    crossfade_ = std::make_unique<CBK_Edit>();
    if (crossfade_->SubclassDlgItem(kCrossfade, h)) {
        crossfade_->Init(10.0f, 10000.0f, 1.0f, 0x400, nullptr, 0);
        crossfade_->SetFormat("%.0f");
    }
    char b[24];
    std::snprintf(b, sizeof b, "%d", static_cast<int>(GetSettings().EffectCrossfadeLen));
    pw::SetDlgItemText(h, kCrossfade, b);
    for (const char* t : {"Append effect to original file", "Write effect to a FX file (..._FX.wav)",
                          "Generate a new FX file for each effect"})
        Add(h, kFileHandling, t);
    const uint32_t f5 = GetSettings().Flags5;
    // If both mode bits were set, 0x100000 would win; neither bit means entry 0.
    const int entry = (f5 & 0x100000u) ? 1 : (f5 & 0x200000u) ? 2 : 0;
    pw::SendDlgItemMessage(h, kFileHandling, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
    pw::CheckDlgButton(h, kFloat32, (f5 & 0x400000u) ? 1 : 0);
    pw::CheckDlgButton(h, kLongName, (f5 & 0x4000000u) ? 1 : 0);
    // Has to follow CB_SETCURSEL, because it reads the entry back from the combo.
    UpdateDependentBoxes();
    return true;
}

bool CDestructEffectOptions::OnCommand(int id, int code, pw::HWND) {
    if (id == kFileHandling && code == pw::CBN_SELCHANGE) {
        UpdateDependentBoxes();
        return true;
    }
    return false;
}

void CDestructEffectOptions::OnOK() {
    const pw::HWND h = Handle();
    GetSettings().EffectCrossfadeLen = static_cast<int32_t>(std::strtol(pw::GetDlgItemString(h, kCrossfade).c_str(), nullptr, 10));
    const int entry = Entry();
    const bool float32 = pw::IsDlgButtonChecked(h, kFloat32) != 0, longName = pw::IsDlgButtonChecked(h, kLongName) != 0;
    // Clears all four bits before setting the chosen ones, so the two mode bits cannot both
    // remain. Entry 2 with both boxes ticked sets 0x200000 | 0x400000 | 0x4000000 = 0x4600000.
    SetOptionFlag(5, 0x100000u | 0x200000u | 0x400000u | 0x4000000u, false);
    if (entry == 1) SetOptionFlag(5, 0x100000u, true);
    if (entry == 2) SetOptionFlag(5, 0x200000u, true);
    if (float32) SetOptionFlag(5, 0x400000u, true);
    if (longName) SetOptionFlag(5, 0x4000000u, true);
    EndDialog(pw::IDOK);
}

// The edit object is a member and outlives the window, so it lets go of the control here.
void CDestructEffectOptions::OnDestroy() {
    if (crossfade_) crossfade_->Detach();
}

void RunDestructEffectOptions() {
    CDestructEffectOptions dlg(MainWindow());
    dlg.DoModal();
}
