/*
 * Edits the engine's dither settings in a modal dialog. OnInitDialog copies the settings into the
 * controls, OnCommand keeps the greying and the depth text in step with the input, and OnOK alone
 * writes back, then refills two noise tables, the converters' and the engine's.
 * BuildDitherNoiseTable without arguments reads those same settings, so they must be stored before
 * it runs.
 */
#include "media/DitherDialog.h"

#include <cstdio>
#include <cstdlib>

#include "audio/kernels/Dither.h"
#include "engine/EngineSettings.h"

namespace pw = plat::win;

// The engine's own noise table (engine/samples/DitherNoise.h, whose table name the converters'
// header also uses: the fill alone is declared here).
void FillDitherNoise();

namespace {
// The position gives the mode: button i stands for mode i + 1, so 324 is mode 1 and 3999 is mode
// 6. Reordering the array changes what OnOK stores.
constexpr int kDitherModeButtons[6] = {324, 325, 327, 3997, 3998, 3999};
constexpr int kDitherDepth = 102, kDitherDepthLabel = 4261, kInternal16 = 365, kForce16 = 4579;
constexpr uint32_t kInternal16Bit = 0x40u, kForce16Bit = 0x80000000u;

std::string ItemText(pw::HWND dialog, int id) {
    char text[64] = {};
    pw::GetWindowText(pw::GetDlgItem(dialog, id), text, sizeof text);
    return text;
}
}  // namespace

float DitherDepthFromText(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it finds no number. Text after a number is ignored, so
    // "12 bits" gives 12, while "20" is cut to 16.
    if (end == text.c_str()) return 0.0f;
    return static_cast<float>(v > 16.0 ? 16.0 : v < 0.0 ? 0.0 : v);
}

std::string DitherDepthText(float depth) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(depth));
    return text;
}

CDither::CDither(pw::HWND parent) : DialogWindow(1675, parent) {}

bool CDither::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const EngineSettings& s = GetEngineSettings();
    const pw::HWND h = Handle();
    pw::CheckDlgButton(h, kInternal16, (s.Flags & kInternal16Bit) ? 1 : 0);
    pw::SetDlgItemText(h, kDitherDepth, DitherDepthText(s.DitherBits).c_str());
    // A stored mode outside 1..6 is shown as mode 3; the setting itself stays as it is until OK.
    const int mode = s.DitherFlags >= 1 && s.DitherFlags <= 6 ? s.DitherFlags : 3;
    for (int i = 0; i < 6; ++i) pw::CheckDlgButton(h, kDitherModeButtons[i], i + 1 == mode ? 1 : 0);
    pw::ShowWindow(Item(kForce16), pw::SW_HIDE);
    pw::CheckDlgButton(h, kForce16, (s.Flags6 & kForce16Bit) ? 1 : 0);
    ApplyEnableRule();
    return true;
}

void CDither::ApplyEnableRule() {
    const bool on = !pw::IsDlgButtonChecked(Handle(), kInternal16);
    for (int id : kDitherModeButtons) pw::EnableWindow(Item(id), on);
    for (int id : {kDitherDepth, kDitherDepthLabel, kForce16}) pw::EnableWindow(Item(id), on);
}

bool CDither::OnCommand(int id, int code, pw::HWND control) {
    if (id == kInternal16) {
        ApplyEnableRule();
        return true;
    }
    // Leaving the field rewrites it as the value OnOK would take: "20" becomes "16.00" and text
    // without a number becomes "0.00".
    if (id == kDitherDepth && code == pw::EN_KILLFOCUS) {
        pw::SetDlgItemText(Handle(), kDitherDepth, DitherDepthText(DitherDepthFromText(ItemText(Handle(), id))).c_str());
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

void CDither::OnOK() {
    EngineSettings& s = GetEngineSettings();
    const pw::HWND h = Handle();
    s.DitherBits = DitherDepthFromText(ItemText(h, kDitherDepth));
    for (int i = 0; i < 6; ++i)
        if (pw::IsDlgButtonChecked(h, kDitherModeButtons[i])) s.DitherFlags = i + 1;
    if (pw::IsDlgButtonChecked(h, kInternal16))
        s.Flags |= kInternal16Bit;
    else
        s.Flags &= ~kInternal16Bit;
    if (pw::IsDlgButtonChecked(h, kForce16))
        s.Flags6 |= kForce16Bit;
    else
        s.Flags6 &= ~kForce16Bit;
    // Has to follow the assignments above, because it passes on the stored mode and depth.
    BuildDitherNoiseTable();
    FillDitherNoise();  // the engine's own table
    DialogWindow::OnOK();
}

void BuildDitherNoiseTable() {
    const EngineSettings& s = GetEngineSettings();
    DitherMode.store(s.DitherFlags);
    BuildDitherNoiseTable(s.DitherFlags, s.DitherBits);
}

bool ShowDitherDialog(pw::HWND parent) {
    CDither dialog(parent);
    return dialog.DoModal() == pw::IDOK;
}
