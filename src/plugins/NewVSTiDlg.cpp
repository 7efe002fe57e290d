// The settings of a new software instrument (see NewVSTiDlg.h).
#include "plugins/NewVSTiDlg.h"

#include "platform/win/controls/Controls.h"
#include "ui/widgets/ColorButton.h"

namespace pw = plat::win;

namespace {
// Turns a set of flag bits into ticked buttons and back. The constructor takes the bits,
// OnInitDialog ticks the controls from them, OnCommand keeps the two track choices exclusive, and
// OnOK rebuilds the bits for RunNewInstrumentDialog to return.
constexpr int kOneTrack = 4560, kNewTracks = 4561, kMono = 4562, kStereo = 4563, kSeparate = 4564, kAssign = 4565,
              kHide = 4566, kFrame = 4568;
}  // namespace

CNewVSTiDlg::CNewVSTiDlg(uint32_t f, pw::HWND parent) : DialogWindow(2881, parent), flags(f) {}
CNewVSTiDlg::~CNewVSTiDlg() = default;

void CNewVSTiDlg::EnableTrackChoices(bool on) {
    // kSeparate is left out, so it can be changed with either track choice.
    for (int id : {kMono, kStereo, kHide, kAssign}) pw::EnableWindow(Item(id), on);
}

bool CNewVSTiDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    // Everything is cleared first so that only the stored choice of each pair ends up ticked:
    // flags 0x13 tick new tracks, mono and hide.
    for (int id : {kOneTrack, kNewTracks, kMono, kStereo, kSeparate, kAssign, kHide}) pw::CheckDlgButton(h, id, 0);
    const bool newTracks = (flags & 1) != 0;
    pw::CheckDlgButton(h, newTracks ? kNewTracks : kOneTrack, 1);
    EnableTrackChoices(newTracks);
    pw::CheckDlgButton(h, (flags & 2) ? kMono : kStereo, 1);
    pw::CheckDlgButton(h, kSeparate, (flags & 4) ? 1 : 0);
    pw::CheckDlgButton(h, kAssign, (flags & 8) ? 1 : 0);
    pw::CheckDlgButton(h, kHide, (flags & 0x10) ? 1 : 0);
    frame_ = std::make_unique<CColoredFrame>();
    // The frame is optional: if it cannot be created, the dialog opens without it.
    if (!frame_->Create(kFrame, h, 1)) frame_.reset();
    return true;
}

bool CNewVSTiDlg::OnCommand(int id, int code, pw::HWND control) {
    if ((id == kOneTrack || id == kNewTracks) && code == pw::BN_CLICKED) {
        pw::CheckDlgButton(Handle(), kOneTrack, id == kOneTrack ? 1 : 0);
        pw::CheckDlgButton(Handle(), kNewTracks, id == kNewTracks ? 1 : 0);
        EnableTrackChoices(id == kNewTracks);
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

void CNewVSTiDlg::OnOK() {
    const pw::HWND h = Handle();
    uint32_t f = 0;
    // Greyed boxes are read too, so their ticks survive in the flags while one track is chosen.
    if (!pw::IsDlgButtonChecked(h, kOneTrack)) f |= 1;
    if (pw::IsDlgButtonChecked(h, kMono)) f |= 2;
    if (pw::IsDlgButtonChecked(h, kSeparate)) f |= 4;
    if (pw::IsDlgButtonChecked(h, kAssign)) f |= 8;
    if (pw::IsDlgButtonChecked(h, kHide)) f |= 0x10;
    flags = f;
    DialogWindow::OnOK();
}

uint32_t RunNewInstrumentDialog(uint32_t stored, bool* ok) {
    CNewVSTiDlg dlg(stored);
    const bool chosen = dlg.DoModal() == pw::IDOK;
    if (ok) *ok = chosen;
    // 0 is also a valid choice (one track, stereo, nothing else), so only `ok` tells it from a
    // cancel.
    return chosen ? dlg.flags : 0;
}
