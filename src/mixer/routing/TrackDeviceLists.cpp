// The device lists of a track's dialogs (see TrackDeviceLists.h).
#include "mixer/routing/TrackDeviceLists.h"

#include <algorithm>
#include <cstdio>

#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "platform/res/Strings.h"
#include "platform/win/controls/Controls.h"
#include "ui/widgets/DialogUtils.h"

namespace pw = plat::win;

namespace {
// The index of the n-th submix bus after the track; -1 none.
int32_t NthBusAfter(ProjektInfo* pi, const SampleInfo* track, int32_t n) {
    // `i` counts all tracks while `seen` counts only buses past the track, so the result is a list
    // position: for A, bus B, C, bus D and track A, n = 0 gives 1 and n = 1 gives 3.
    int32_t i = 0, seen = 0;
    bool after = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        // Testing before `after` is set keeps a track that is itself a bus out of its own list.
        if (after && (t->si_BusFlags & ROUTE_BUS) && seen++ == n) return i;
        if (t == track) after = true;
    }
    return -1;
}
SampleInfo* TrackAtIndex(ProjektInfo* pi, int32_t index) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}
}  // namespace

// Entry order carries meaning here: devices come first, then buses, and the selection is computed
// as an index into that order.
void FillTrackOutputCombo(pw::HWND dialog, int combo, ProjektInfo* pi, SampleInfo* track) {
    const pw::HWND box = pw::GetDlgItem(dialog, combo);
    if (!box || !pi || !track) return;
    pw::SendMessage(box, pw::CB_RESETCONTENT, 0, 0);
    const int outputs = GetNumOutputDevices();
    for (int i = 0; i < outputs; ++i) {
        char name[200] = {};
        GetAudioOutDeviceName(i, name, sizeof name, 0);
        pw::SendMessage(box, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name));
    }
    const char* word = plat::res::FindString(1088);
    // The inner max keeps the upper bound at 0 when there are no devices, since std::clamp needs a
    // range that is not reversed.
    int selection = std::clamp(track->si_OutputDevice, 0, std::max(0, outputs - 1));
    // The bus count is not known beforehand; the loop ends at the first n for which NthBusAfter
    // finds nothing.
    for (int32_t n = 0;; ++n) {
        const int32_t bus = NthBusAfter(pi, track, n);
        if (bus < 0) break;
        // The index was just taken from the same list, so a track is found for it.
        SampleInfo* b = TrackAtIndex(pi, bus);
        char text[300];
        if (b->si_TrackName[0])
            std::snprintf(text, sizeof text, "Submix: %s (%s %2d)", b->si_TrackName, word ? word : "Track", bus + 1);
        else
            std::snprintf(text, sizeof text, "Submix (%s %2d)", word ? word : "Track", bus + 1);
        pw::SendMessage(box, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
        // Bus n sits behind all devices: with 2 outputs, the second bus (n = 1) is entry 3. This
        // needs a box that keeps insertion order. A target that is not among the listed buses
        // leaves the device selected.
        if ((track->si_BusFlags & ROUTE_TO_BUS) && track->si_OutputTarget == bus) selection = outputs + n;
    }
    pw::SendMessage(box, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(selection), 0);
    FitComboDropWidth(box);
}

void FillRecordInputCombo(pw::HWND dialog, int combo, int32_t mode, int32_t input) {
    const pw::HWND box = pw::GetDlgItem(dialog, combo);
    if (!box) return;
    pw::SendMessage(box, pw::CB_RESETCONTENT, 0, 0);
    const bool single = mode == 1 || mode == 2;
    const int inputs = GetNumRecordDevices();
    static constexpr uint32_t kSides[2] = {2, 4}, kWhole[1] = {0};
    for (int i = 0; i < inputs; ++i)
        for (int k = 0; k < (single ? 2 : 1); ++k) {
            char name[200] = {};
            GetAudioInDeviceName(i, name, sizeof name, single ? kSides[k] : kWhole[k]);
            pw::SendMessage(box, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name));
        }
    // Input 3 is entry 6 in mode 1, entry 7 in mode 2 and entry 3 in the other modes.
    const int32_t selection = single ? input * 2 + (mode == 2 ? 1 : 0) : input;
    pw::SendMessage(box, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(selection), 0);
    FitComboDropWidth(box);
}
