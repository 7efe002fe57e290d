// The draw mode page and its runner.
#include "app/options/DrawModePage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "engine/EngineSettings.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "storage/project/WaveColors.h"
#include "view/arrangement/DrawModes.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace pw = plat::win;

namespace {

constexpr int kDmHelp = 57670;
constexpr int kDmModeCombo = 2000, kDmActivate = 2001, kDmDrawSamples = 2010, kDmSegment = 2028, kDmButtons = 2040,
              kDmPeakMeters = 2041, kDmThreshold = 2053, kDmTransparent = 2022, kDmDefaultColours = 2024,
              kDmRedBlue = 2025, kDmComparisonics = 2026, kDmPageDrawmode = 662;
constexpr int kDmCaptions[] = {2100, 2101, 2102, 2103, 2104, 0};
// The switches that only mean something while the waveform is drawn.
constexpr int kDmWaveSwitches[] = {2011, 2012, 2013, 2014, 2015, 2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027};
// The masks join the non-zero bits of kDrawModeStyles and of kDrawModeColours. StoreControls
// clears a whole mask before it sets the ticked choice, so a bit added to one of those tables has
// to be added here too, or the old choice would stay set beside the new one.
constexpr uint32_t kDmStyleBits = 0x100000u | 0x200000u | 0x1000000u, kDmColourBits = 0x400000u | 0x10000000u | 0x2000000u;

// Reads the leading number of the field and rounds it to the nearest integer: "12.6" gives 13,
// while an empty field or "abc" gives the fallback. No range is applied here; the callers clamp
// the result.
int32_t DmReadNumber(pw::HWND edit, int32_t fallback) {
    char text[64] = {};
    pw::GetWindowText(edit, text, sizeof text);
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end == text ? fallback : static_cast<int32_t>(std::lround(v));
}

}  // namespace

// The same bit value can stand in both words: 2014 is 0x2 of word B, 2030 is 0x2 of word A. None
// of the word A bits here lies in the style or colour masks, so StoreControls can write the
// switches and the radio groups one after the other without either undoing the other.
const DrawModeSwitch kDrawModeSwitches[] = {
    {2010, 0, 0x1, false},        {2011, 0, 0x20, false},         {2012, 0, 0x2000, false},
    {2013, 0, 0x800000, true},    {2014, 1, 0x2, false},          {2015, 1, 0x4, false},
    {2016, 0, 0x4000000, false},  {2030, 0, 0x2, false},          {2031, 0, 0x4, false},
    {2032, 0, 0x8, false},        {2033, 0, 0x10, false},         {2034, 0, 0x20000, false},
    {2035, 0, 0x80000, false},    {2036, 0, 0x4000, true},        {2040, 0, 0x40, false},
    {2041, 0, 0x200, false},      {2042, 0, 0x1000, false},       {2043, 0, 0x8000, true},
    {2044, 0, 0x40000000, true},  {2045, 0, 0x20000000, false},   {2050, 0, 0x400, false},
    {2051, 0, 0x800, false},      {2052, 0, 0x40000, false},      {2054, 0, 0x80000000u, true},
};
const int kDrawModeSwitchCount = static_cast<int>(sizeof kDrawModeSwitches / sizeof kDrawModeSwitches[0]);
const DrawModeRadio kDrawModeStyles[4] = {{2020, 0}, {2021, 0x200000}, {2022, 0x100000}, {2023, 0x1000000}};
const DrawModeRadio kDrawModeColours[4] = {{2024, 0}, {2025, 0x400000}, {2026, 0x10000000}, {2027, 0x2000000}};

// Returns a reference into the engine settings, so assigning to it changes the value in use. The
// copy in the settings record is separate, and ShowDrawModePage writes it itself.
int32_t& ComparisonicsSegmentMs() { return GetEngineSettings().ComparisonicsSegmentMillis; }

void RebuildColorWaveforms(bool changed) {
    if (!GI) return;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) {
        if (changed) ComputeWaveColors(w, nullptr);
        else EnsureProjectWaveColors(w);
    }
}

CDrawMode::CDrawMode(ProjektInfo* pi, pw::HWND parent) : DialogWindow(122, parent), project(pi) {}
CDrawMode::~CDrawMode() = default;

// Shows the mode numbered by edited, taking everything from the page's own copies and nothing from
// the program's settings. UpdateEnabled comes last because it reads the ticks set here.
void CDrawMode::LoadControls() {
    const pw::HWND h = Handle();
    const uint32_t words[2] = {wordA[edited], wordB[edited]};
    for (int i = 0; i < kDrawModeSwitchCount; ++i) {
        const DrawModeSwitch& s = kDrawModeSwitches[i];
        const bool set = (words[s.word] & s.bit) != 0;
        // Ticked means set differs from inverted. For 2013 (0x800000, inverted) a clear bit gives
        // false != true, so the box is ticked; for 2010 (0x1, plain) a clear bit leaves it empty.
        pw::CheckDlgButton(h, s.control, set != s.inverted ? 1 : 0);
    }
    auto radios = [&](const DrawModeRadio* group, uint32_t mask) {
        // The first set bit of the group decides; none: the group's first choice.
        int chosen = 0;
        // Entry 0 has no bit to test, so the search starts at 1. Table order settles a word with
        // several bits of one group: with 0x200000 and 0x100000 both set, 2021 wins over 2022.
        for (int k = 1; k < 4; ++k)
            if (words[0] & mask & group[k].bit) {
                chosen = k;
                break;
            }
        for (int k = 0; k < 4; ++k) pw::CheckDlgButton(h, group[k].control, k == chosen ? 1 : 0);
    };
    radios(kDrawModeStyles, kDmStyleBits);
    radios(kDrawModeColours, kDmColourBits);
    thresholdEdit_.SetValue(static_cast<float>(threshold[edited]), nullptr, false);
    pw::SendDlgItemMessage(h, kDmModeCombo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(edited), 0);
    pw::CheckDlgButton(h, kDmActivate, edited == active ? 1 : 0);
    UpdateEnabled();
}

// Writes the controls back into the copies of the mode numbered by edited. It starts from the old
// words, so bits that have no control on the page keep their value.
void CDrawMode::StoreControls() {
    const pw::HWND h = Handle();
    uint32_t words[2] = {wordA[edited], wordB[edited]};
    auto group = [&](const DrawModeRadio* g, uint32_t mask) {
        // With the group cleared first, a tick on the first choice needs no action: no bit set is
        // how that choice is stored.
        words[0] &= ~mask;
        for (int k = 1; k < 4; ++k)
            if (pw::IsDlgButtonChecked(h, g[k].control)) words[0] |= g[k].bit;
    };
    group(kDrawModeStyles, kDmStyleBits);
    group(kDrawModeColours, kDmColourBits);
    for (int i = 0; i < kDrawModeSwitchCount; ++i) {
        const DrawModeSwitch& s = kDrawModeSwitches[i];
        const bool ticked = pw::IsDlgButtonChecked(h, s.control) != 0;
        // The same comparison as in LoadControls, solved for the bit: an inverted box that is
        // ticked clears its bit.
        const bool set = ticked != s.inverted;
        words[s.word] = set ? (words[s.word] | s.bit) : (words[s.word] & ~s.bit);
    }
    // This has to follow the loop, since UpdateEnabled greys the 2041 box without unticking it,
    // and the loop would store its tick.
    if (!(words[0] & 0x40u)) words[0] &= ~0x200u;  // no peak meters without the head controls
    wordA[edited] = words[0];
    wordB[edited] = words[1];
    // A field without a number keeps the former threshold; a number outside the limits moves to
    // the nearer one, so 5 becomes 10.
    threshold[edited] = std::clamp(DmReadNumber(Item(kDmThreshold), threshold[edited]), 10, 10000);
}

void CDrawMode::UpdateEnabled() {
    const pw::HWND h = Handle();
    pw::EnableWindow(Item(kDmPeakMeters), pw::IsDlgButtonChecked(h, kDmButtons) != 0);
    const bool samples = pw::IsDlgButtonChecked(h, kDmDrawSamples) != 0;
    for (int id : kDmWaveSwitches) pw::EnableWindow(Item(id), samples);
    pw::EnableWindow(Item(kDmActivate), project != nullptr);
}

// The order matters: the combo box needs its two entries and the edits their subclassing before
// LoadControls selects a mode and sets the threshold. The segment size belongs to neither mode, so
// it is filled in once here and not on a change of mode.
bool CDrawMode::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    RestoreWindowPlacement(h, "System", false, false);
    pageBar_.Setup(h);
    pageBar_.SetCheck(kDmPageDrawmode, 1);
    for (const char* item : {"Drawmode 1", "Drawmode 2"})
        pw::SendDlgItemMessage(h, kDmModeCombo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(item));
    for (auto [edit, id] : {std::pair{&segmentEdit_, kDmSegment}, std::pair{&thresholdEdit_, kDmThreshold}}) {
        if (!edit->SubclassDlgItem(static_cast<pw::UINT>(id), h)) continue;
        edit->Init(1.0f, 10000.0f, 10.0f, 0x400, nullptr, 0);
        edit->SetFormat("%.0f");
    }
    segmentEdit_.SetValue(static_cast<float>(segmentMs), nullptr, false);
    LoadControls();
    return true;
}

// Only the mode on display has to be stored here, because the other one was stored when the combo
// box left it. Leaving for another page also ends here, so changes are kept then as well.
void CDrawMode::OnOK() {
    StoreControls();
    segmentMs = std::clamp(DmReadNumber(Item(kDmSegment), segmentMs), 10, 10000);
    DialogWindow::OnOK();
}

bool CDrawMode::OnCommand(int id, int code, pw::HWND) {
    const pw::HWND h = Handle();
    const bool clicked = code == pw::BN_CLICKED;
    if (pageBar_.IsPageButton(id)) {
        if (!clicked) return true;
        // A non-zero result is the command of the page to open next. It is kept in nextCommand,
        // and ShowDrawModePage posts it once this page has closed.
        if (const int next = pageBar_.Leave(id, id == kDmPageDrawmode)) {
            nextCommand = next;
            OnOK();
        }
        return true;
    }
    switch (id) {
        case kDmHelp:  // the program's help, as the main window's Help shows it; the page stays
            if (clicked) PostMainFrameMessage(pw::WM_COMMAND, kDmHelp, 0);
            return true;
        case kDmModeCombo:
            if (code == pw::CBN_SELCHANGE) {
                const int sel = static_cast<int>(pw::SendDlgItemMessage(h, kDmModeCombo, pw::CB_GETCURSEL, 0, 0));
                // The selection indexes arrays of two, and a combo box without a selection reports
                // -1.
                if (sel != 0 && sel != 1) return true;
                // StoreControls writes to the mode in edited, so it must run before edited
                // changes; afterwards the ticks of one mode would land in the other.
                StoreControls();
                edited = sel;
                LoadControls();
            }
            return true;
        case kDmActivate:
            if (clicked) {
                // One of the two modes is active at any time, so a click swaps them. Unticking the
                // box while mode 2 is shown and active makes mode 1 active.
                active = active == 0 ? 1 : 0;
                pw::CheckDlgButton(h, kDmActivate, edited == active ? 1 : 0);
            }
            return true;
        case kDmDrawSamples:
        case kDmButtons:
            if (clicked) UpdateEnabled();
            return true;
        case kDmTransparent:
            if (clicked) {
                pw::CheckDlgButton(h, kDmDefaultColours, 0);
                pw::CheckDlgButton(h, kDmComparisonics, 0);
                pw::CheckDlgButton(h, kDmRedBlue, 1);
            }
            return true;
        default: return false;
    }
}

intptr_t CDrawMode::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    intptr_t brush = 0;
    if (OptionsDialogColour(msg, w, l, kDmCaptions, &brush)) {
        *handled = true;
        return brush;
    }
    return 0;
}

// The page works on copies of both modes, so Cancel needs no undoing. After OK the values go to
// both settings objects, the slots are recomputed from them, and the windows are redrawn last.
void ShowDrawModePage(ProjektInfo* pi) {
    DrawModeSlot* slots = DrawModeTable();
    CDrawMode page(pi, GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    // Values from 2 up are brought down by 2, so 3 counts as mode index 1; the clamp catches what
    // still lies outside 0 and 1. Without a project -1 matches neither mode, and the activate box
    // stays empty.
    page.active = pi ? (pi->pi_DrawMode >= 2 ? pi->pi_DrawMode - 2 : pi->pi_DrawMode) : -1;
    page.active = pi ? std::clamp(page.active, 0, 1) : -1;
    for (int i = 0; i < 2; ++i) {
        page.wordA[i] = slots[i].flags1;
        page.wordB[i] = slots[i].flags2;
        page.threshold[i] = slots[i].clickDelayMs;
    }
    page.edited = page.active == 0 ? 0 : 1;
    page.segmentMs = ComparisonicsSegmentMs();
    // Taken now because RecomputeObjectMetrics refreshes this same table, and the later test
    // compares the new bits with these.
    const uint32_t zoomBefore[2] = {slots[0].flags2 & 0x8u, slots[1].flags2 & 0x8u};
    if (page.DoModal() == pw::IDOK) {
        SettingsRecord& s = GetSettings();
        EngineSettings& e = GetEngineSettings();
        s.ObjectDef1 = page.wordA[0], s.ObjectDef2 = page.wordA[1];
        s.DrawModeDef2_1 = page.wordB[0], s.DrawModeDef2_2 = page.wordB[1];
        s.MoveThresholdMillis1 = page.threshold[0], s.MoveThresholdMillis2 = page.threshold[1];
        e.ObjectDef1 = static_cast<int32_t>(page.wordA[0]), e.ObjectDef2 = static_cast<int32_t>(page.wordA[1]);
        e.DrawModeDef2_1 = static_cast<int32_t>(page.wordB[0]), e.DrawModeDef2_2 = static_cast<int32_t>(page.wordB[1]);
        e.MoveThresholdMillis1 = page.threshold[0], e.MoveThresholdMillis2 = page.threshold[1];
        RecomputeObjectMetrics(s);  // the slots, the derived slots and the handle sizes
        if (pi) SetProjectDrawMode(pi, page.active);
        // Compared before the next line overwrites the old size; the result decides between
        // computing all colours again and filling in the gaps.
        const bool segmentChanged = ComparisonicsSegmentMs() != page.segmentMs;
        ComparisonicsSegmentMs() = page.segmentMs;
        s.ComparisonicsSegmentMillis = page.segmentMs;
        if (IsWaveColorMode(pi)) RebuildColorWaveforms(segmentChanged);
        const bool zoomChanged = zoomBefore[0] != (slots[0].flags2 & 0x8u) || zoomBefore[1] != (slots[1].flags2 & 0x8u);
        if (GI) {
            for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) {
                if (zoomChanged) ResetVerticalZoomUnlessAutoZoom(v);
                UpdateProjectWindow(v, 0);
            }
            for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) UpdateProjectWindow(w, 0);
        }
    }
    // Posted, not sent, so the next page opens from the message loop after this function has
    // returned and its page object is gone.
    if (page.nextCommand && GetMainFrame())
        pw::PostMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(page.nextCommand), 0);
}
