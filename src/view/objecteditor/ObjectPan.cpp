// The object pan model: mode bits, value conversions, texts and the neutral-state test.
#include "view/objecteditor/ObjectPan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/win/dialogs/Dialog.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/custom/SmallControls.h"

namespace pw = plat::win;

namespace {
// Converts an object's stored pan and width into texts, edit values and knob positions, and typed
// entries back into stored values. ObjectPanMode decides which scale the texts and entries use, so
// the mode bits must be stored before texts or knob defaults are derived. Pan is an integer around
// 0 with 32767 at its upper end, width a float from -1 to 1; both are shown on a scale of 0 to
// 200. The Store functions use relaxed atomic writes, because another thread reads the same
// fields.
uint32_t LoadWord(const uint32_t& w) { return std::atomic_ref<const uint32_t>(w).load(std::memory_order_relaxed); }

std::string Printf(const char* format, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// P and W: the stored values as 0..200 with 100 in the middle.
double DisplayPan(const PlayListEntry* o) { return (o->ple_Pan / 32767.0 + 1.0) * 100.0; }
// Widths of -1, 0 and 1 become 0, 100 and 200.
double DisplayWidth(const PlayListEntry* o) { return (static_cast<double>(o->ple_StereoWidth) + 1.0) * 100.0; }
}  // namespace

// The bits are tested in a fixed order: if several are set, two volumes wins over panorama, and
// panorama over -4.5 dB. No bit, or no object, means balance.
int ObjectPanMode(const PlayListEntry* o) {
    if (!o) return kPanBalance;
    const uint32_t f = LoadWord(o->ple_Flags), f2 = LoadWord(o->ple_Flags2);
    if (f2 & kPanBitTwoVolumes) return kPanTwoVolumes;
    if (f & kPanBitPanorama) return kPanPanorama;
    if (f & kPanBitMinus45) return kPanMinus45;
    return kPanBalance;
}

// Relaxed order keeps the value whole but does not order it against writes to the other fields.
void StoreObjectPan(PlayListEntry* o, int32_t pan) { std::atomic_ref<int32_t>(o->ple_Pan).store(pan, std::memory_order_relaxed); }
void StoreObjectWidth(PlayListEntry* o, float width) {
    std::atomic_ref<float>(o->ple_StereoWidth).store(width, std::memory_order_relaxed);
}
void StoreObjectFlags(PlayListEntry* o, uint32_t flags, uint32_t flags2) {
    std::atomic_ref<uint32_t>(o->ple_Flags).store(flags, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(o->ple_Flags2).store(flags2, std::memory_order_relaxed);
}

// Both words are built in locals and stored once, so a reader never meets a half-built word.
// Balance has no bit of its own: it is what remains when the three are clear, and an unknown mode
// ends there too.
void SetObjectPanModeBits(PlayListEntry* o, int mode) {
    if (!o) return;
    uint32_t f = LoadWord(o->ple_Flags) & ~(kPanBitMinus45 | kPanBitPanorama);
    uint32_t f2 = LoadWord(o->ple_Flags2) & ~kPanBitTwoVolumes;
    if (mode == kPanMinus45) f |= kPanBitMinus45;
    if (mode == kPanPanorama) f |= kPanBitPanorama;
    if (mode == kPanTwoVolumes) f2 |= kPanBitTwoVolumes;
    StoreObjectFlags(o, f, f2);
}

// Outside two volumes the text carries the level, while the sign of the pan value tells the side,
// negative for R and positive for L. In balance, P = 150 gives 20 x log10(0.5) = -6.0, so the text
// is "L -6.0" and the value 6.0. The ends are caught before the logarithm, which has no finite
// value at 0, and use 50, -50 or -90 instead.
ObjectPanTexts GetObjectPanTexts(const PlayListEntry* o) {
    ObjectPanTexts t;
    if (!o) return t;
    const int mode = ObjectPanMode(o);
    const double P = DisplayPan(o);
    static const char* const kDefault[4] = {"Balan.", "Pan", "Pan L", "Vol L"};
    std::string text = P == 100.0 ? "Pan" : kDefault[mode];
    double value = 0;
    switch (mode) {
        case kPanMinus45:
        case kPanPanorama:
            if (P < 0.0001) text = "R off", value = -50;
            else if (P < 99.9999) value = 20.0 * std::log10(P / 100.0) - 4.5, text = Printf("R %.1f", value);
            else if (P > 199.9999) text = "L off", value = 50;
            else if (P >= 100.0001) {
                // The middle already lies at -4.5 dB here, so P = 150 gives -6.0 - 4.5: text "L
                // -10.5", value 10.5.
                const double e = 20.0 * std::log10((200.0 - P) / 100.0) - 4.5;
                text = Printf("L %.1f", e), value = -e;
            } else value = -4.5;
            break;
        case kPanTwoVolumes:
            // One channel's volume, with no mirrored half: P = 50 gives -6.0 dB and P = 200 gives
            // 6.0 dB.
            if (std::fabs(P - 100.0) < 0.0001) text = "Vol L", value = 0;
            else if (P >= 0.0001) value = 20.0 * std::log10(P / 100.0), text = Printf("L %.1fdB", value);
            else text = "L off", value = -90;
            break;
        default:
            if (P < 0.0001) text = "R off", value = -50;
            else if (P < 99.9999) value = 20.0 * std::log10(P / 100.0), text = Printf("R %.1f", value);
            else if (P > 199.9999) text = "L off", value = 50;
            else if (P > 100.0001) {
                const double f = 20.0 * std::log10((200.0 - P) / 100.0);
                text = Printf("L %.1f", f), value = -f;
            } else value = 0;
            break;
    }
    t.pan = text;
    t.panValue = value;

    const double W = DisplayWidth(o);
    std::string wt = Printf("%.0f", W);
    double wv = W;
    if (W < 0.0001) wt = "Mono";
    else if (std::fabs(W - 100.0) < 0.0001) wt = "Stereo";
    else if (W > 199.9999) wt = "Enhan.";
    // In the other modes the width edit holds W itself, 0 to 200. In panorama and two volumes the
    // field carries the second channel's pan or volume, so the value moves to the decibel scale
    // used for pan above.
    if (mode == kPanPanorama) {
        wv = 0;
        if (W < 99.9999) {
            if (W < 0.0001) wt = "R off", wv = -50;
            else wv = 20.0 * std::log10(W / 100.0) - 4.5, wt = Printf("R %.1f", wv);
        } else if (W > 100.0001) {
            if (W > 199.9999) wt = "L off", wv = 50;
            else {
                const double e = 20.0 * std::log10((200.0 - W) / 100.0) - 4.5;
                wt = Printf("L %.1f", e), wv = -e;
            }
        }
    } else if (mode == kPanTwoVolumes) {
        if (std::fabs(W - 100.0) >= 0.0001) {
            if (W < 0.0001) wt = "R off", wv = -90;
            else wv = 20.0 * std::log10(W / 100.0), wt = Printf("R %.1fdB", wv);
        } else wt = "Vol R", wv = 0;
    }
    t.width = wt;
    t.widthValue = wv;
    return t;
}

// Each field is served separately, and one with neither an edit nor a window is skipped. Without
// an object the old texts stay.
void FormatObjectPanDisplay(HWND window, const PlayListEntry* o, CBK_Edit* panEdit, CBK_Edit* widthEdit) {
    if (!o) return;
    const ObjectPanTexts t = GetObjectPanTexts(o);
    if (panEdit) panEdit->SetValue(static_cast<float>(t.panValue), t.pan.c_str(), false);
    else if (window) pw::SetDlgItemText(window, kPanEditId, t.pan.c_str());
    if (widthEdit) widthEdit->SetValue(static_cast<float>(t.widthValue), t.width.c_str(), false);
    else if (window) pw::SetDlgItemText(window, kWidthEditId, t.width.c_str());
}

double ReadEntryNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Reverses the pan scale of GetObjectPanTexts. In balance, -6 gives 10^(-0.3) - 1 = -0.499 and 6
// gives 0.499. The -4.5 dB and panorama modes reach the same results from -10.5 and 10.5, and
// entries from -4.5 to 4.5 mean the middle.
double ParsePanEntry(const PlayListEntry* o, double x) {
    const int mode = ObjectPanMode(o);
    double p;
    if (mode == kPanMinus45 || mode == kPanPanorama) {
        if (x < -4.5) p = std::pow(10.0, (x + 4.5) / 20.0) - 1.0;
        else if (x > 49.9999) p = 1.0;
        else if (x > 4.5) p = 1.0 - std::pow(10.0, (4.5 - x) / 20.0);
        else p = 0.0;
    } else if (mode == kPanTwoVolumes || x < 0) {
        // Serves two volumes for either sign and the negative half of balance. In two volumes, 12
        // dB gives 2.98, which the final clamp cuts to 1, about 6 dB.
        p = std::pow(10.0, x / 20.0) - 1.0;
    } else {
        p = x > 49.9999 ? 1.0 : 1.0 - std::pow(10.0, -x / 20.0);
    }
    return std::clamp(p, -1.0, 1.0);
}

double ParseWidthEntry(const PlayListEntry* o, double x) {
    const int mode = ObjectPanMode(o);
    double w;
    if (mode == kPanPanorama) {
        if (x < -4.5) w = std::pow(10.0, (x + 4.5) / 20.0) - 1.0;
        else if (x > 50.0) w = 1.0;
        else if (x > 4.5) w = 1.0 - std::pow(10.0, (4.5 - x) / 20.0);
        else w = 0.0;
    } else if (mode == kPanTwoVolumes) {
        w = std::pow(10.0, x / 20.0) - 1.0;
    } else {
        // A percentage: 0 gives -1, 100 gives 0 and 150 gives 0.5; entries above 200 end at 1.
        w = x / 100.0 - 1.0;
    }
    return std::clamp(w, -1.0, 1.0);
}

// The cast drops the fraction: 0.5 becomes 16383.6 and is stored as 16383.
int32_t StoredPanValue(double p) { return static_cast<int32_t>(std::clamp(p, -1.0, 1.0) * 32767.0 + 0.1); }

int PanKnobPosition(const PlayListEntry* o) {
    // Stored values of -32768 and 32767 give 0 and 200; without an object the knob stands in the
    // middle.
    return o ? std::clamp(static_cast<int>(o->ple_Pan * 100.0 / 32767.0 + 100.0), 0, 200) : 100;
}
int WidthKnobPosition(const PlayListEntry* o) {
    return o ? std::clamp(static_cast<int>((o->ple_StereoWidth + 1.0) * 100.0), 0, 200) : 100;
}
// Panorama rests with its channels at opposite ends, matching the -32768 and 1.0 that
// SetObjectPanMode stores. A null object counts as balance and gives 100.
int PanKnobDefault(const PlayListEntry* o) { return ObjectPanMode(o) == kPanPanorama ? 0 : 100; }
int WidthKnobDefault(const PlayListEntry* o) { return ObjectPanMode(o) == kPanPanorama ? 200 : 100; }

bool SetObjectPanMode(HWND window, PlayListEntry* o, CVekKnob* panKnob, CVekKnob* widthKnob, int mode) {
    static const int kButtons[4] = {kBalanceButtonId, kMinus45ButtonId, kPanoramaButtonId, kTwoVolumesButtonId};
    if (!o || mode < 0 || mode > 3) return false;
    // Without a window, or in one that lacks this button, the mode is set directly. A button that
    // exists but is not ticked ends the call before anything is stored.
    if (window && pw::GetDlgItem(window, kButtons[mode]) && pw::IsDlgButtonChecked(window, kButtons[mode]) != 1)
        return false;
    SetObjectPanModeBits(o, mode);
    const bool panorama = mode == kPanPanorama;
    // -32768 lies just below 0 on the display scale, so the test for less than 0.0001 shows it as
    // "R off"; width 1.0 shows as "L off".
    StoreObjectPan(o, panorama ? -32768 : 0);
    StoreObjectWidth(o, panorama ? 1.0f : 0.0f);
    const int panPos = panorama ? 0 : 100, widthPos = panorama ? 200 : 100;
    if (panKnob && panKnob->Handle()) {
        panKnob->SetDefault(panPos);
        panKnob->SetPos(panPos);
    }
    if (widthKnob && widthKnob->Handle()) {
        widthKnob->SetDefault(widthPos);
        widthKnob->SetPos(widthPos);
    }
    // Needs the new mode bits, pan and width in place. The null edits send the texts straight to
    // the window's fields, so a caller with value edits must refresh those itself.
    FormatObjectPanDisplay(window, o, nullptr, nullptr);
    return true;
}

int GetObjectPanState(const PlayListEntry* o) {
    if (!o) return 0;
    const float w = std::atomic_ref<const float>(o->ple_StereoWidth).load(std::memory_order_relaxed);
    const int32_t pan = std::atomic_ref<const int32_t>(o->ple_Pan).load(std::memory_order_relaxed);
    // The float width needs a tolerance, while the integer pan is compared exactly.
    const bool widthUsed = std::fabs(w) > 0.00001f;
    switch (ObjectPanMode(o)) {
        case kPanPanorama:
            if (widthUsed && pan != 0) return (w > -0.99999f || pan < 32767) ? 1 : 0;
            return -1;
        case kPanTwoVolumes:
            return widthUsed || pan != 0 ? 1 : 0;
        default:
            // Tested first, because a width of -1 would otherwise count as a plain change. With
            // the pan off the middle the result is 1.
            if (w < -0.99999f && pan == 0) return -1;
            return widthUsed || pan != 0 ? 1 : 0;
    }
}
