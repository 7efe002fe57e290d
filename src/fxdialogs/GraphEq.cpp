// The graphic equalizer dialog.
#include "fxdialogs/GraphEq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DSP/filters/EqProcessor.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/EqResponsePicture.h"
#include "fxdialogs/FxPresets.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"

namespace pw = plat::win;

// Runs a dialog for an equalizer of five peak bands and a volume. Fields and scroll bars change
// the member values through OnFieldDone and OnScroll, and ShowValues writes the values back to the
// controls. Design then turns the values into EqSharedDesign, from which the picture is drawn.
// Presets are profile files: choosing a list entry or a file leads to ReadSetupFile, which also
// records what was loaded. The globals here carry the last accepted values, the loaded preset and
// the list position from one opening of the dialog to the next.
EqParamSet GraphEqUnsavedParams{}, GraphEqLoadedParams{};
// Position in the preset list. 0 is the entry for the unsaved values, which FillPresetList adds
// first.
int32_t GraphEqPresetIndex = 0;
// Set by OnOK when the accepted values differ from the loaded preset, and used up by the next
// OnInitDialog.
int32_t GraphEqUnsavedFlag = 1;
int32_t GraphEqFirstOpen = 1;
const float GraphEqDefaultFrequencies[5] = {100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f};

namespace {

// Per band: gain edit, gain bar, frequency edit, Q edit.
constexpr int kGeqGainEdit[5] = {1011, 1000, 1001, 1002, 1005};
// Entry b of these arrays belongs to the same band as gain[b], frequency[b] and Q[b], so their
// order must stay matched.
constexpr int kGeqGainBar[5] = {254, 255, 256, 257, 258};
constexpr int kGeqFreqEdit[5] = {302, 303, 304, 305, 306};
constexpr int kGeqQEdit[5] = {1012, 1013, 1018, 1020, 1022};
constexpr int kGeqVolumeEdit = 1010, kGeqVolumeBar = 253, kGeqCreateCopy = 308;
constexpr int kGeqTest = 189, kGeqFilter = 1009, kGeqBypass = 301, kGeqResetMeters = 236, kGeqLoad = 190, kGeqSave = 191;
constexpr int kGeqPresetList = 503, kGeqDeletePreset = 194, kGeqPicture = 4025, kGeqMeters = 4271, kGeqScale = 2417;
constexpr int kGeqOtherFolderText = 149, kGeqUnsavedText = 222;
constexpr int kGeqGraphEqPreview = 5;
constexpr uint32_t kGeqCreateCopyBit = 0x4;
constexpr const char* kGeqSection = "Graf-EQ";
constexpr const char* kGeqFilterText = "Preset for Graphic Equalizer(*.geq)|*.geq|All Files (*.*)|*.*||";

// The folders Load and Save last chose.
std::string g_geqloadFolder, g_geqsaveFolder;

std::string GeqFormat(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

const char* GeqRes(int id) {
    const char* t = plat::res::FindString(id);
    return t ? t : "";
}

// The buffer starts zeroed, so an entry that cannot be fetched comes back as an empty string.
std::string GeqComboText(pw::HWND combo, int index) {
    char buf[300] = {};
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}

EqParamSet GeqDefaultParams() {
    EqParamSet s{};
    for (int b = 0; b < 5; ++b) {
        s.frequency[b] = static_cast<uint16_t>(GraphEqDefaultFrequencies[b]);
        s.Q[b] = 1.0f;
        s.gain[b] = 0.0f;
    }
    s.volume = 0;
    return s;
}

// A scroll bar of range 0..40 whose top stands for +20: position 20 - value.
void GeqSetBar(pw::HWND bar, int value) {
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_ALL;
    si.nMin = 0, si.nMax = 40, si.nPage = 10;
    si.nPos = 20 - value;
    pw::SetScrollInfo(bar, pw::SB_CTL, &si, true);
}

}  // namespace

CGraphEQ::CGraphEQ(ProjektInfo* pi, ProjektInfo* w) : DialogWindow(kGraphEqTemplate, nullptr), project(pi), wave(w) {
    for (int b = 0; b < 5; ++b) frequency[b] = GraphEqDefaultFrequencies[b], Q[b] = 1.0f;
}

float CGraphEQ::FrequencyLimit() const {
    // Half the rate, as the parametric equalizer keeps it: a band above it would
    // be designed past the Nyquist frequency.
    return project && project->pi_SampleRate > 0 ? static_cast<float>(project->pi_SampleRate / 2) : 22050.0f;
}

bool CGraphEQ::OnInitDialog() {
    SetEffectDialogCaption(Handle(), 1, -1);  // " - destructive"
    SetupEqMeters(Handle());
    // Has to come before FillPresetList, which may take GraphEqUnsavedParams into the dialog;
    // still zeroed, they would give frequencies and Q values of 0.
    if (GraphEqFirstOpen) {
        GraphEqUnsavedParams = GeqDefaultParams();
        GraphEqFirstOpen = 0;
    }
    pw::CheckDlgButton(Handle(), kGeqCreateCopy, createCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), kGeqBypass, EqBypass ? 1 : 0);
    // The analyzer windows behind "FFT" and "FFT-3D" do not belong to this dialog:
    // the two buttons are shown greyed rather than doing nothing.
    pw::EnableWindow(Item(1016), false);
    pw::EnableWindow(Item(1017), false);
    // The window is at least 462 pixels high.
    pw::RECT r{};
    pw::GetWindowRect(Handle(), &r);
    if (r.bottom - r.top < 462) pw::MoveWindow(Handle(), r.left, r.top, r.right - r.left, 462, false);
    FillPresetList();
    if (GraphEqUnsavedFlag) {
        pw::SendMessage(Item(kGeqPresetList), pw::CB_SETCURSEL, 0, 0);
        pw::EnableWindow(Item(kGeqDeletePreset), false);
    }
    GraphEqUnsavedFlag = 0;
    // Needed even after FillPresetList: with no preset file there, nothing has been loaded, and
    // the values set by the constructor are not yet in the fields.
    ShowValues();
    EqMetersOn = 1;
    EqMeterWindow = Handle();
    return true;
}

void CGraphEQ::SetBars() {
    // The bars work in whole dB: a gain of 3.7 is cut to 3 and shown at position 17, while gain[b]
    // keeps its fraction.
    for (int b = 0; b < 5; ++b) GeqSetBar(Item(kGeqGainBar[b]), static_cast<int>(gain[b]));
    GeqSetBar(Item(kGeqVolumeBar), volume);
}

// The fields and bars from the values, then the design.
void CGraphEQ::ShowValues() {
    // While this is set OnFieldDone returns at once. Otherwise a field could be read back during
    // the filling and its rounded text, such as 3.1 for 3.14, would replace the exact value.
    filling_ = true;
    SetBars();
    for (int b = 0; b < 5; ++b) {
        pw::SetWindowText(Item(kGeqGainEdit[b]), GeqFormat("%.1f", gain[b]).c_str());
        pw::SetWindowText(Item(kGeqFreqEdit[b]), GeqFormat("%.1f", frequency[b]).c_str());
        pw::SetWindowText(Item(kGeqQEdit[b]), GeqFormat("%.2f", Q[b]).c_str());
    }
    pw::SetWindowText(Item(kGeqVolumeEdit), std::to_string(volume).c_str());
    filling_ = false;
    Design();
    // The handle is tested because InvalidateRect without a window would repaint far more than the
    // picture.
    if (pw::HWND picture = Item(kGeqPicture)) pw::InvalidateRect(picture, nullptr, false);
}

// Rebuilds the shared block from the member values. The lock is held to the end, so the block is
// not released half-filled, with count and entries out of step.
void CGraphEQ::Design() {
    PlayLock lock;
    EqDesignBlock& d = EqSharedDesign;
    d.count = 0;
    for (int b = 0; b < 5; ++b) {
        // Bands at 0 dB are left out and the rest move together: gains of 0, 6, 0, -3, 0 give a
        // count of 2, with the second band in entry 0 and the fourth in entry 1.
        if (gain[b] == 0.0f) continue;
        const int i = d.count++;
        d.types[i] = EqPeak;
        d.designs[i].frequency = frequency[b];
        d.designs[i].gain = gain[b];
        d.designs[i].bandwidth = EqBandwidth(EqBandParams{gain[b], frequency[b], Q[b], EqPeak});
    }
    // Decibels to an amplitude factor: 20 dB gives 10, 0 gives 1 and -20 gives 0.1.
    d.outputGain = static_cast<float>(std::pow(10.0, volume * 0.05));
    d.volume = static_cast<float>(volume);
    // The 4096-point measurement the drawn curve also uses.
    float curve[2049];
    // The points in curve are dropped on return; the picture has its own computed from a copy of
    // the block.
    DrawEqCurve(&d, project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100, curve);
}

// Takes over one edit field when it loses the focus or OK is pressed. An id that is no value field
// matches nothing below and has no effect.
void CGraphEQ::OnFieldDone(int id) {
    if (filling_) return;
    const std::string text = pw::GetWindowString(Item(id)).substr(0, 10);
    // Text that is no number reads as 0, which the limits then treat like typed input: a gain
    // becomes 0, a frequency 10 and a Q 0.1.
    const double v = std::atof(text.c_str());
    // Rewrites the field only when the value had to be changed: 25 typed as a gain is kept as 20
    // and shown as "20.0", while 7.25 stays as typed.
    auto limit = [&](double lo, double hi, const char* fmt) {
        const double l = std::clamp(v, lo, hi);
        if (l != v) {
            filling_ = true;
            pw::SetWindowText(Item(id), GeqFormat(fmt, l).c_str());
            filling_ = false;
            pw::InvalidateRect(Handle(), nullptr, true);
        }
        return l;
    };
    if (id == kGeqVolumeEdit) {
        // The volume is a whole number of dB; "3.7" is taken as 3.
        const int32_t whole = static_cast<int32_t>(std::atol(text.c_str()));
        volume = std::clamp(whole, -20, 20);
        if (volume != whole) {
            filling_ = true;
            pw::SetWindowText(Item(id), std::to_string(volume).c_str());
            filling_ = false;
        }
        GeqSetBar(Item(kGeqVolumeBar), volume);
        Design();
        pw::InvalidateRect(Item(kGeqPicture), nullptr, false);
        return;
    }
    for (int b = 0; b < 5; ++b) {
        if (id == kGeqGainEdit[b]) {
            gain[b] = static_cast<float>(limit(-20.0, 20.0, "%.1f"));
            GeqSetBar(Item(kGeqGainBar[b]), static_cast<int>(gain[b]));
        } else if (id == kGeqFreqEdit[b]) {
            frequency[b] = static_cast<float>(limit(10.0, FrequencyLimit(), "%.1f"));
        } else if (id == kGeqQEdit[b]) {
            Q[b] = static_cast<float>(limit(0.1, 10.0, "%.2f"));
        } else {
            continue;
        }
        Design();
        pw::InvalidateRect(Item(kGeqPicture), nullptr, false);
        return;
    }
}

// Turns one scroll action into a new position, then into a value, its field and a new design. A
// bar that is neither a gain bar nor the volume bar is ignored.
void CGraphEQ::OnScroll(pw::HWND bar, int code, int thumb) {
    int which = -1;
    for (int b = 0; b < 5; ++b)
        if (bar == Item(kGeqGainBar[b])) which = b;
    if (which < 0 && bar != Item(kGeqVolumeBar)) return;
    int pos = pw::GetScrollPos(bar, pw::SB_CTL);
    switch (code) {
        case pw::SB_LINEUP: pos -= 1; break;
        case pw::SB_LINEDOWN: pos += 1; break;
        case pw::SB_PAGEUP: pos -= 10; break;
        case pw::SB_PAGEDOWN: pos += 10; break;
        case pw::SB_TOP: pos = 0; break;
        case pw::SB_BOTTOM: pos = 40; break;
        case pw::SB_THUMBPOSITION: case pw::SB_THUMBTRACK: pos = thumb; break;
        // Other codes, such as the one sent when scrolling ends, move nothing and so need no new
        // design.
        default: return;
    }
    pos = std::clamp(pos, 0, 40);
    pw::SetScrollPos(bar, pw::SB_CTL, pos, true);
    filling_ = true;
    if (which >= 0) {
        // The top of the bar is the loudest: position 14 gives +6 dB and position 40 gives -20.
        // Moving the bar replaces a typed fraction with a whole number.
        gain[which] = static_cast<float>(20 - pos);
        pw::SetWindowText(Item(kGeqGainEdit[which]), GeqFormat("%.1f", gain[which]).c_str());
    } else {
        volume = 20 - pos;
        pw::SetWindowText(Item(kGeqVolumeEdit), std::to_string(volume).c_str());
    }
    filling_ = false;
    Design();
    pw::InvalidateRect(Item(kGeqPicture), nullptr, false);
}

intptr_t CGraphEQ::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    namespace pg = plat::gfx;
    if (msg == pw::WM_VSCROLL) {
        // The low word holds the scroll code and the high word the thumb position; l is the bar's
        // handle.
        OnScroll(reinterpret_cast<pw::HWND>(l), pw::LOWORD(w), static_cast<int16_t>(pw::HIWORD(w)));
        *handled = true;
        return 0;
    }
    if (msg != pw::WM_DRAWITEM) return 0;
    const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
    const pw::RECT& r = di->rcItem;
    if (w == kGeqPicture) {
        // Drawing designs the block it is handed, so it works on a copy and a repaint leaves the
        // shared block alone.
        EqDesignBlock d = EqSharedDesign;
        DrawEqResponse(di->hDC, r, &d, project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100,
                              static_cast<float>(volume), false);
    } else if (w == kGeqMeters) {
        // The input and output level bars: the dialog shows no levels, so they stay empty.
        pg::HBRUSH back = pg::CreateSolidBrush(pg::RGB(10, 12, 16)), frame = pg::CreateSolidBrush(pg::RGB(65, 92, 137));
        di->hDC->FillRect(&r, back);
        // The 12 pixels are three gaps of 4, left, between and right: a control 52 wide gets two
        // bars of 20, at 4 and 28.
        const int width = (r.right - r.left - 12) / 2;
        for (int i = 0; i < 2; ++i) {
            const int x = r.left + 4 + i * (width + 4);
            const pw::RECT bar{x, r.top + 4, x + width, r.bottom - 4};
            di->hDC->FrameRect(&bar, frame);
        }
        pg::DeleteObject(back);
        pg::DeleteObject(frame);
    } else if (w == kGeqScale) {
        // The dB scale beside the bars: a tick every 5 dB, longer at 0 and the ends.
        di->hDC->FillRect(&r, pg::GetSysColorBrush(pg::COLOR_BTNFACE));
        pg::HPEN pen = pg::CreatePen(0, 1, pg::RGB(0, 0, 0));
        pg::HGDIOBJ old = di->hDC->SelectObject(pen);
        for (int db = 20; db >= -20; db -= 5) {
            // The 4 pixels at top and bottom match the inset of the level bars, so ticks and bars
            // line up if both controls have the same top and height. At a height of 88, +5 dB lies
            // 4 + 80 * 15 / 40 = 34 down.
            const int y = r.top + 4 + (r.bottom - r.top - 8) * (20 - db) / 40;
            const int len = db % 20 == 0 ? r.right - r.left - 4 : (r.right - r.left) / 2;
            di->hDC->MoveToEx(r.left + 2, y, nullptr);
            di->hDC->LineTo(r.left + 2 + len, y);
        }
        di->hDC->SelectObject(old);
        pg::DeleteObject(pen);
    } else {
        return 0;
    }
    *handled = true;
    return 1;
}

// True means the command is dealt with. Focus loss is tested before the id, so it reaches
// OnFieldDone whichever control sent it.
bool CGraphEQ::OnCommand(int id, int code, pw::HWND control) {
    if (code == pw::EN_KILLFOCUS) {
        OnFieldDone(id);
        return true;
    }
    if (id == kGeqPresetList && code == pw::CBN_SELCHANGE) {
        OnPresetSelChange();
        return true;
    }
    if (code != pw::BN_CLICKED) return false;
    (void)control;
    switch (id) {
        case kGeqTest:
            // The button works as a switch: it stops a running playback, or else starts one.
            // Design runs first so that the preview begins with the values now shown.
            if (PlaybackActive) {
                AbortPlay(0);
            } else if (ProjektInfo* w = wave ? wave : project) {
                Design();
                SampleInfo* si = HeadOf<SampleInfo>(&w->pi_TrackList);
                // Without a track the preview takes two channels, and a track reporting fewer than
                // one counts as one.
                StartRealTimePlayback(w, Handle(), kGeqGraphEqPreview, si ? std::max(1, si->si_Channels) : 2, 0);
            }
            return true;
        case kGeqFilter:
            Design();
            pw::InvalidateRect(Item(kGeqPicture), nullptr, false);
            return true;
        case kGeqBypass: EqBypass = pw::IsDlgButtonChecked(Handle(), kGeqBypass) == 1 ? 1 : 0; return true;
        case kGeqResetMeters:
            EqMeters[0].level = EqMeters[1].level = -100.0f;
            pw::InvalidateRect(Item(kGeqMeters), nullptr, false);
            return true;
        case kGeqLoad: LoadSetup(); return true;
        case kGeqSave: SaveSetup(); return true;
        case kGeqDeletePreset:
            OnDeletePreset();
            return true;
        case kGeqCreateCopy: createCopy = pw::IsDlgButtonChecked(Handle(), kGeqCreateCopy) == 1 ? 1 : 0; return true;
        case 1016: case 1017: return true;  // FFT views: nothing here
        case 57670: return false;  // the dialog manager shows the program's help
        default: return false;
    }
}

// Compares exactly, against what ReadSetupFile last recorded. The record holds whole Hz, so a
// frequency of 440.5 counts as a difference.
int CGraphEQ::DiffersFromLoadedPreset() const {
    const EqParamSet& s = GraphEqLoadedParams;
    if (static_cast<int32_t>(s.volume) != volume) return 1;
    for (int b = 0; b < 5; ++b)
        if (static_cast<float>(s.frequency[b]) != frequency[b] || s.Q[b] != Q[b] || s.gain[b] != gain[b]) return 1;
    return 0;
}

void CGraphEQ::OnOK() {
    // A field still being typed in counts.
    const pw::HWND focus = pw::GetFocus();
    for (int b = 0; b < 5; ++b)
        for (int id : {kGeqGainEdit[b], kGeqFreqEdit[b], kGeqQEdit[b]})
            if (focus && focus == Item(id)) OnFieldDone(id);
    if (focus && focus == Item(kGeqVolumeEdit)) OnFieldDone(kGeqVolumeEdit);
    EqMetersOn = 0;
    AbortPlay(0);
    GraphEqUnsavedFlag = DiffersFromLoadedPreset();
    for (int b = 0; b < 5; ++b) {
        // The values are stored before the test for a flat setting, so a flat one is remembered
        // too. Frequencies lose their fraction: 440.5 is kept as 440.
        GraphEqUnsavedParams.frequency[b] = static_cast<uint16_t>(frequency[b]);
        GraphEqUnsavedParams.Q[b] = Q[b];
        GraphEqUnsavedParams.gain[b] = gain[b];
    }
    GraphEqUnsavedParams.volume = static_cast<int16_t>(volume);
    createCopy = pw::IsDlgButtonChecked(Handle(), kGeqCreateCopy) == 1 ? 1 : 0;
    bool flat = true;
    // One band other than 0 is enough to make this false; frequency and Q do not matter, since
    // Design leaves out a band without gain.
    for (float g : gain) flat = flat && g == 0.0f;
    if (flat && volume == 0) {
        // No band and no volume change: nothing to do to the audio, the dialog is
        // cancelled. A volume change alone is applied.
        EndDialog(pw::IDCANCEL);
        return;
    }
    // Brings the shared block up to date before the dialog closes, so that after IDOK it holds the
    // accepted values.
    Design();
    EndDialog(pw::IDOK);
}

// Stops the preview and leaves GraphEqUnsavedParams as they were, so the edits are not kept for
// the next opening. The shared block is not put back either.
void CGraphEQ::OnCancel() {
    EqMetersOn = 0;
    AbortPlay(0);
    EndDialog(pw::IDCANCEL);
}

// Can be used before the window exists: the values are then just stored, and OnInitDialog shows
// them later.
void CGraphEQ::TakeParams(const EqParamSet& s) {
    for (int b = 0; b < 5; ++b) {
        frequency[b] = static_cast<float>(s.frequency[b]);
        Q[b] = s.Q[b];
        gain[b] = s.gain[b];
    }
    volume = s.volume;
    if (Handle()) {
        ShowValues();
        pw::InvalidateRect(Handle(), nullptr, true);
    }
}

void CGraphEQ::FillPresetList() {
    pw::HWND list = Item(kGeqPresetList);
    if (!list) return;
    std::string folder;
    BuildFxPresetPath(&folder, nullptr, ".geq");
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    // Added before the files, so that this entry takes position 0, where GraphEqPresetIndex
    // expects it.
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(GeqRes(kGeqUnsavedText)));
    pw::EnableWindow(Item(kGeqDeletePreset), false);
    if (FillPresetComboBox(Handle(), kGeqPresetList, "geq", nullptr)) {
        const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
        // Files may have gone since the index was remembered: with 3 entries left, an index of 6
        // becomes 2. At least one file was added here, so n - 1 is not negative.
        GraphEqPresetIndex = std::clamp(GraphEqPresetIndex, 0, n - 1);
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(GraphEqPresetIndex), 0);
        // Setting the selection from code sends no CBN_SELCHANGE, so the preset has to be loaded
        // explicitly.
        LoadSelectedPreset();
    } else {
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    }
    const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    pw::EnableWindow(Item(kGeqDeletePreset), n > 0 && GraphEqPresetIndex > 0);
}

void CGraphEQ::OnPresetSelChange() {
    LoadSelectedPreset();
    pw::InvalidateRect(Handle(), nullptr, true);
}

void CGraphEQ::OnDeletePreset() {
    // The entry selected afterwards is loaded so that values and list agree. This also happens
    // when the question was declined, which reads the current entry again.
    DeleteSelectedPreset();
    LoadSelectedPreset();
    pw::InvalidateRect(Handle(), nullptr, true);
}

// The entry's text decides the source: the other-folder entry reads the remembered path, the
// unsaved entry takes GraphEqUnsavedParams, and another text names a file in the preset folder.
// Without a selection nothing changes.
void CGraphEQ::LoadSelectedPreset() {
    pw::HWND list = Item(kGeqPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    // Remembered for the next opening; the two special entries below set it back to 0, since they
    // stand for no file of the preset folder.
    GraphEqPresetIndex = sel;
    const std::string text = GeqComboText(list, sel);
    if (text == " ") return;
    std::string path;
    BuildFxPresetPath(&path, nullptr, ".geq");
    path += text + ".geq";
    if (text == GeqRes(kGeqOtherFolderText)) {
        // With no path remembered the present values stay.
        if (!OtherFolderPresetPath.empty()) ReadSetupFile(plat::os::ToLocalPath(OtherFolderPresetPath));
        pw::EnableWindow(Item(kGeqDeletePreset), false);
        GraphEqPresetIndex = 0;
        return;
    }
    if (text == GeqRes(kGeqUnsavedText)) {
        pw::EnableWindow(Item(kGeqDeletePreset), false);
        GraphEqPresetIndex = 0;
        TakeParams(GraphEqUnsavedParams);
        return;
    }
    // If the file has vanished, its keys read as missing and the dialog shows the defaults.
    ReadSetupFile(plat::os::ToLocalPath(path));
    pw::EnableWindow(Item(kGeqDeletePreset), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
}

void CGraphEQ::DeleteSelectedPreset() {
    pw::HWND list = Item(kGeqPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const std::string text = GeqComboText(list, sel);
    if (text == " ") return;
    std::string path;
    BuildFxPresetPath(&path, nullptr, ".geq");
    path += text + ".geq";
    // Only the answer 1 goes on to delete; file and entry stay together otherwise.
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // The entry above takes over the selection: after deleting entry 3, entry 2 is selected.
    // Loading it is left to OnDeletePreset.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel > 0 ? sel - 1 : 0), 0);
    if (pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) <= 0) pw::EnableWindow(Item(kGeqDeletePreset), false);
}

void CGraphEQ::AddAndSelectPresetEntry(const std::string& text) { SelectPresetEntry(text, true); }

// Appends the text when `add` and no entry equals it, then selects the entry that
// equals it as the remembered index.
void CGraphEQ::SelectPresetEntry(const std::string& text, bool add) {
    pw::HWND list = Item(kGeqPresetList);
    // The search starts at -1 to cover the whole list. A hit is reused, so saving twice under one
    // name leaves a single entry.
    int at = static_cast<int>(
        pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1), reinterpret_cast<pw::LPARAM>(text.c_str())));
    if (at < 0 && add)
        at = static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str())));
    if (at >= 0) {
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
        GraphEqPresetIndex = at;
    }
    pw::EnableWindow(Item(kGeqDeletePreset), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
}

// A file of the preset folder is named by its list entry; one from elsewhere by
// the other-folder entry.
void CGraphEQ::LoadSetup() {
    EffectSetupChoice c;
    if (!ChooseEffectSetupFile(Handle(), false, "geq", nullptr, kGeqFilterText, &g_geqloadFolder, &c)) return;
    // Selecting the entry loads nothing by itself; the chosen file is read right after it, and
    // ReadSetupFile refreshes the fields.
    ShowChosenSetup(c);
    ReadSetupFile(plat::os::ToLocalPath(c.path));
}

void CGraphEQ::SaveSetup() {
    EffectSetupChoice c;
    if (!ChooseEffectSetupFile(Handle(), true, "geq", nullptr, kGeqFilterText, &g_geqsaveFolder, &c)) return;
    // Written before the list is touched, so a failed save adds no entry and leaves the selection
    // alone.
    if (!WriteSetupFile(plat::os::ToLocalPath(c.path))) {
        ShowMessage("Cannot write the preset file " + c.path, 0);
        return;
    }
    ShowChosenSetup(c);
}

void CGraphEQ::ShowChosenSetup(const EffectSetupChoice& c) {
    if (c.inPresetFolder) {
        AddAndSelectPresetEntry(c.name);
    } else {
        // LoadSelectedPreset reads this path when the other-folder entry is chosen again, as that
        // entry's text names no file.
        OtherFolderPresetPath = c.path;
        AddAndSelectPresetEntry(GeqRes(kGeqOtherFolderText));
    }
}

// Fills the member values and GraphEqLoadedParams in one pass, so that DiffersFromLoadedPreset
// measures later edits against this file. Returns 1 even if the file is missing, as the defaults
// then stand in.
int CGraphEQ::ReadSetupFile(const std::string& path) {
    static const char* kFreqDefaults[5] = {"100", "300", "1000", "3000", "10000"};
    // A missing key or one that is no number gives the default.
    auto read = [&](const char* key, const char* def) {
        std::string out;
        plat::os::GetPrivateProfileString(kGeqSection, key, def, out, 64, path);
        char* end = nullptr;
        const double v = std::strtod(out.c_str(), &end);
        // strtod leaves end at the start when it finds no number. Text after a number is ignored:
        // "12abc" gives 12.
        return end == out.c_str() ? std::atof(def) : v;
    };
    char key[32];
    EqParamSet& loaded = GraphEqLoadedParams;
    for (int b = 0; b < 5; ++b) {
        std::snprintf(key, sizeof key, "Freq_%d", b + 1);
        // The upper limit follows the project: 30000 in a file becomes 22050 at 44100 Hz. The
        // record below takes the limited value, not the file's.
        frequency[b] = static_cast<float>(std::clamp(read(key, kFreqDefaults[b]), 10.0, double(FrequencyLimit())));
        std::snprintf(key, sizeof key, "Q_%d", b + 1);
        Q[b] = static_cast<float>(std::clamp(read(key, "1.0"), 0.1, 10.0));
        std::snprintf(key, sizeof key, "Level_%d", b + 1);
        gain[b] = static_cast<float>(std::clamp(read(key, "0.0"), -20.0, 20.0));
        loaded.frequency[b] = static_cast<uint16_t>(frequency[b]);
        loaded.Q[b] = Q[b];
        loaded.gain[b] = gain[b];
    }
    // The fraction is cut toward zero, so "-3.7" gives -3.
    volume = static_cast<int32_t>(std::clamp(read("Volume", "0"), -20.0, 20.0));
    loaded.volume = static_cast<int16_t>(volume);
    if (Handle()) {
        ShowValues();
        pw::InvalidateRect(Handle(), nullptr, true);
    }
    return 1;
}

// Section and key names, numbered from 1, must match those in ReadSetupFile, where a key not found
// silently gives a default.
int CGraphEQ::WriteSetupFile(const std::string& path) const {
    char key[32];
    bool ok = true;
    for (int b = 0; b < 5; ++b) {
        std::snprintf(key, sizeof key, "Freq_%d", b + 1);
        // The &= does not short-circuit: the remaining keys are still written after a failure, and
        // the result is 0 if one of them failed. "%f" keeps six decimals, more than the fields
        // show.
        ok &= plat::os::WritePrivateProfileString(kGeqSection, key, GeqFormat("%f", frequency[b]).c_str(), path);
        std::snprintf(key, sizeof key, "Q_%d", b + 1);
        ok &= plat::os::WritePrivateProfileString(kGeqSection, key, GeqFormat("%f", Q[b]).c_str(), path);
        std::snprintf(key, sizeof key, "Level_%d", b + 1);
        ok &= plat::os::WritePrivateProfileString(kGeqSection, key, GeqFormat("%lf", gain[b]).c_str(), path);
    }
    ok &= plat::os::WritePrivateProfileString(kGeqSection, "Volume", std::to_string(volume).c_str(), path);
    return ok ? 1 : 0;
}

// Returns 1 when the dialog ended with something to apply. A flat setting ends it as cancelled and
// gives 0, like Cancel.
int RunGraphEqDialog(ProjektInfo* project, ProjektInfo* wave) {
    EngineSettings& s = GetEngineSettings();
    CGraphEQ dlg(project, wave);
    dlg.createCopy = (static_cast<uint32_t>(s.UndoFunctionFlags) & kGeqCreateCopyBit) ? 1 : 0;
    // Cleared before DoModal because OnInitDialog sets the check box from it; a bypass does not
    // carry over to the next opening.
    EqBypass = 0;
    if (dlg.DoModal() != pw::IDOK) return 0;
    // Stored on OK alone, and by this one bit, so the other undo flags keep their state.
    if (dlg.createCopy) s.UndoFunctionFlags |= static_cast<int32_t>(kGeqCreateCopyBit);
    else s.UndoFunctionFlags &= ~static_cast<int32_t>(kGeqCreateCopyBit);
    return 1;
}
