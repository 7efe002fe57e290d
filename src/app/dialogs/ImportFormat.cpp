// The raw import format dialog.
#include "app/dialogs/ImportFormat.h"

#include <cstdio>
#include <cstdlib>

#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "engine/Lists.h"
#include "engine/Records.h"

namespace pw = plat::win;

namespace {
// Asks how a raw file is to be read and keeps the answer packed in one word, and prepares the form
// choice for saving a wave project. RunImportFormatDialog unpacks the word into the dialog's
// fields, OnInitDialog shows them, OnOK reads and corrects them, and the word is packed again. The
// header offset travels the same way but lives in the settings, while the rate belongs to the
// caller. The save dialog only greys choices.
constexpr int kIfFirstFormat = 4000, kIfMono = 4010, kIfStereo = 4011, kIfHd = 4012, kIfRam = 4013, kIfRate = 4014,
              kIfOffset = 4015;

// Text without a leading number gives 0, so in OnOK an emptied rate field ends as 44100 and an
// emptied offset field as 0.
int32_t ReadInt(pw::HWND edit) {
    char text[64] = {};
    pw::GetWindowText(edit, text, sizeof text);
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}
}  // namespace

uint32_t& ImportFormatWord() {
    static uint32_t word = 0;
    return word;
}

CImportFormat::CImportFormat(pw::HWND parent) : DialogWindow(156, parent) {}

bool CImportFormat::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    char text[32];
    std::snprintf(text, sizeof text, "%d", rate);
    pw::SetDlgItemText(h, kIfRate, text);
    std::snprintf(text, sizeof text, "%d", offset);
    pw::SetDlgItemText(h, kIfOffset, text);
    for (int k = 0; k < 8; ++k) pw::CheckDlgButton(h, kIfFirstFormat + k, k == format ? 1 : 0);
    pw::CheckDlgButton(h, channels ? kIfStereo : kIfMono, 1);
    pw::CheckDlgButton(h, storage ? kIfRam : kIfHd, 1);
    return true;
}

void CImportFormat::OnOK() {
    const pw::HWND h = Handle();
    rate = ReadInt(Item(kIfRate));
    if (rate < 8000 || rate > 1000000) rate = 44100;
    offset = ReadInt(Item(kIfOffset));
    if (offset < 0) offset = 0;
    // If none of the eight buttons is checked, the format keeps the value it had on entry.
    for (int k = 0; k < 8; ++k)
        if (pw::IsDlgButtonChecked(h, kIfFirstFormat + k)) format = k;
    channels = pw::IsDlgButtonChecked(h, kIfStereo) ? 1 : 0;
    storage = pw::IsDlgButtonChecked(h, kIfRam) ? 1 : 0;
    DialogWindow::OnOK();
}

int32_t RunImportFormatDialog(int32_t* rate) {
    CImportFormat dlg(GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    const uint32_t word = ImportFormatWord();
    if (rate) dlg.rate = *rate;
    // A code above 7 has no button, so it falls back to 0. The word 0x8003, for example, opens the
    // dialog with format 3, stereo and hard disk storage.
    dlg.format = static_cast<int32_t>(word & 0x3FFF) <= 7 ? static_cast<int32_t>(word & 0x3FFF) : 0;
    dlg.channels = (word & 0x8000) ? 1 : 0;
    dlg.storage = (word & 0x4000) ? 1 : 0;
    dlg.offset = GetSettings().ImportFileOffset;
    // Leaving here on cancel keeps the word, the offset setting and *rate as they were. The word
    // is at most 0xC007, so a valid result is never negative and cannot be mistaken for -1.
    if (dlg.DoModal() != pw::IDOK) return -1;
    GetSettings().ImportFileOffset = dlg.offset;
    ImportFormatWord() = static_cast<uint32_t>(dlg.format) | (dlg.channels ? 0x8000u : 0) | (dlg.storage ? 0x4000u : 0);
    if (rate) *rate = dlg.rate;
    return static_cast<int32_t>(ImportFormatWord());
}

CSaveNewFormat::CSaveNewFormat(ProjektInfo* project, pw::HWND parent) : DialogWindow(147, parent), project_(project) {}

bool CSaveNewFormat::OnInitDialog() {
    DialogWindow::OnInitDialog();
    if (!project_) return true;
    // An empty track list counts as not two-channel, and pi_Mode then decides between linked and
    // mono.
    const SampleInfo* first = HeadOf<SampleInfo>(&project_->pi_TrackList);
    const bool twoChannels = first && first->si_Channels == 2;
    // The form it has: one two-channel track, two linked mono tracks, or one mono track.
    const int current = twoChannels ? kSnfStereo : project_->pi_Mode >= 2 ? kSnfLinked : kSnfMono;
    pw::EnableWindow(Item(current), false);
    pw::EnableWindow(Item((project_->pi_SampleFlags & SF_RAM) ? kSnfRam : kSnfHd), false);
    if (project_->pi_Kind == 1 && !twoChannels) pw::EnableWindow(Item(kSnfSeparate), false);
    return true;
}
