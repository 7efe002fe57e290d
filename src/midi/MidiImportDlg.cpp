// The MIDI file import dialog.
#include "midi/MidiImportDlg.h"

#include <cstdio>
#include <cstdlib>

#include "midi/MidiProject.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

namespace {
constexpr int kName = 523, kFormat = 524, kNotes = 525, kMidiBpm = 526, kVipBpm = 527, kTracks = 528, kLength = 529,
              kUseMidiBpm = 530, kAllChannelsText = 531, kEachChannelText = 532, kEach = 522;

// `integer` has to agree with the format, %d with true and a floating-point format with false,
// because snprintf cannot check the argument's type.
void SetText(pw::HWND dlg, int id, const char* format, double value, bool integer) {
    char text[64];
    if (integer) std::snprintf(text, sizeof text, format, static_cast<int>(value));
    else std::snprintf(text, sizeof text, format, value);
    pw::SetDlgItemText(dlg, id, text);
}
}  // namespace

// Both projects are borrowed for the dialog's lifetime. `midi` must not be null, while a null
// `arrangement` is allowed and shows 120 BPM.
CMidiImportDlg::CMidiImportDlg(ProjektInfo* midi, ProjektInfo* arrangement, pw::HWND parent)
    : DialogWindow(362, parent), midi_(midi), arrangement_(arrangement) {}

bool CMidiImportDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    pw::SetDlgItemText(h, kName, midi_->pi_Name);
    const int32_t rate = midi_->pi_SampleRate > 0 ? midi_->pi_SampleRate : 44100;
    // The product is formed in 64 bits, as length * 1000 soon exceeds 32. 220,500 samples at
    // 44,100 Hz give 5000 ms, shown as 5 s.
    SetText(h, kLength, "%d s", static_cast<double>(static_cast<int64_t>(midi_->pi_Length) * 1000 / rate / 1000), true);
    // Derived from the number of tracks, not from the format stored in the file.
    pw::SetDlgItemText(h, kFormat, midi_->pi_MidiFileTracks > 1 ? "1" : "0");
    SetText(h, kNotes, "%d", midi_->pi_MidiNoteCount, true);
    SetText(h, kTracks, "%d", midi_->pi_MidiTracksUsed > 1 ? midi_->pi_MidiTracksUsed : 1, true);
    SetText(h, kMidiBpm, "%.3f", midi_->pi_Tempo, false);
    SetText(h, kVipBpm, "%.3f", arrangement_ ? arrangement_->pi_Tempo : 120.0, false);
    // With at most one track, both import buttons take their captions from two other controls of
    // the dialog.
    if (midi_->pi_MidiFileTracks <= 1) {
        char text[128] = {};
        pw::GetWindowText(Item(kAllChannelsText), text, sizeof text);
        pw::SetWindowText(Item(pw::IDOK), text);
        pw::GetWindowText(Item(kEachChannelText), text, sizeof text);
        pw::SetWindowText(Item(kEach), text);
    }
    if (arrangement_) {
        pw::CheckDlgButton(h, kUseMidiBpm, 1);
        ShowVipTempo();
    }
    return true;
}

// Empty or unreadable text converts to 0, which is replaced by 120.
double CMidiImportDlg::ReadMidiTempo() {
    char text[64] = {};
    pw::GetWindowText(Item(kMidiBpm), text, sizeof text);
    const double v = std::strtod(text, nullptr);
    return v == 0.0 ? 120.0 : v;
}

void CMidiImportDlg::ShowVipTempo() {
    const pw::HWND h = Handle();
    if (pw::IsDlgButtonChecked(h, kUseMidiBpm)) SetText(h, kVipBpm, "%.4f", ReadMidiTempo(), false);
    else SetText(h, kVipBpm, "%.4f", arrangement_ ? arrangement_->pi_Tempo : 120.0, false);
}

// Both import buttons end here. The edited tempo is written to the MIDI project only when the box
// is ticked, and the flag added to `bits` tells the caller so; otherwise pi_Tempo stays as read.
void CMidiImportDlg::Leave(int32_t bits) {
    if (pw::IsDlgButtonChecked(Handle(), kUseMidiBpm)) {
        midi_->pi_Tempo = ReadMidiTempo();
        bits |= MIDI_IMPORT_TEMPO;
    }
    result = bits;
    EndDialog(pw::IDOK);
}

bool CMidiImportDlg::OnCommand(int id, int code, pw::HWND control) {
    if (id == kUseMidiBpm && code == pw::BN_CLICKED) {
        ShowVipTempo();
        return true;
    }
    // Leaving the field shows the value as it will be used: "96" becomes "96.0000" and "abc"
    // becomes "120.0000". The arrangement's tempo follows only while the box is ticked.
    if (id == kMidiBpm && code == pw::EN_KILLFOCUS) {
        SetText(Handle(), kMidiBpm, "%.4f", ReadMidiTempo(), false);
        if (pw::IsDlgButtonChecked(Handle(), kUseMidiBpm)) ShowVipTempo();
        return true;
    }
    if (id == pw::IDOK && code == pw::BN_CLICKED) {
        Leave(MIDI_IMPORT_WHOLE);
        return true;
    }
    if (id == kEach && code == pw::BN_CLICKED) {
        Leave(MIDI_IMPORT_SPLIT);
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

void CMidiImportDlg::OnCancel() {
    // Set before the base class ends the dialog, so the caller never sees an earlier result.
    result = MIDI_IMPORT_CANCEL;
    DialogWindow::OnCancel();
}

int32_t RunMidiImportDialog(ProjektInfo* midi, ProjektInfo* arrangement) {
    if (!midi) return MIDI_IMPORT_CANCEL;
    CMidiImportDlg dlg(midi, arrangement);
    // A negative value means that the dialog could not be run, which counts as a cancel.
    if (dlg.DoModal() < 0) return MIDI_IMPORT_CANCEL;
    return dlg.result;
}
