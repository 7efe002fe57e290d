// The built-in track layouts and the track and bus limits (see TrackTemplates.h).
#include "engine/projects/TrackTemplates.h"

#include <cstdio>

#include "engine/base/Messages.h"
#include "engine/Records.h"

namespace {
TrackTemplate g_templates[kTrackTemplates];
ProjektInfo* g_templateProject = nullptr;

constexpr int32_t kMaxBusses = 999;

bool MonoPairs(int32_t index) {
    // Must agree with the tt_Stereo column of the table: these are its entries with 0, except
    // entry 11, which has no tracks.
    return index == 0 || index == 1 || index == 2 || index == 3 || index == 8 || index == 10;
}

// Returns 0 in every case, so a limit check can show the message and refuse in one statement.
int LimitMessage(int id, const char* fallback, int32_t limit) {
    char text[256];
    std::snprintf(text, sizeof text, LoadResString(id, fallback), static_cast<int>(limit));
    ShowMessage(text, 0);
    return 0;
}
}  // namespace

int InitTrackLayouts() {
    const TrackTemplate table[kTrackTemplates] = {
        {1, 0, 1, 1, 0x222}, {2, 0, 2, 2, 0x22}, {4, 0, 2, 2, 0x22},  {8, 0, 2, 2, 0x22},
        {1, 1, 2, 1, 0xA2},  {2, 1, 2, 1, 0xA2}, {4, 1, 2, 1, 0xA2},  {8, 1, 2, 1, 0xA2},
        {16, 0, 2, 2, 0x22}, {8, 1, 2, 1, 0xA2}, {16, 0, 2, 2, 0x22}, {0, 0, 2, 0, 0},
    };
    for (int i = 0; i < kTrackTemplates; ++i) g_templates[i] = table[i];
    return 1;
}

const TrackTemplate* GetTrackTemplate(int32_t index) {
    if (index < 0 || index >= kTrackTemplates) return nullptr;
    // Entry 0 has one track once the table is filled, so a 0 there means it is not set up yet.
    // Entry 11 could not serve for this test, as its count stays 0.
    if (g_templates[0].tt_Tracks == 0) InitTrackLayouts();
    return &g_templates[index];
}

uint32_t GetLayoutTrackKind(int32_t layout, int32_t track) {
    if (layout < 0 || layout > 10) return 0;
    // Reached for layouts 0 to 10 only; the stereo ones ignore the track number.
    if (!MonoPairs(layout)) return 0x81;
    return (track % 2 == 0) ? 0x801 : 0x1001;
}

int32_t GetLayoutTrackPan(int32_t layout, int32_t track) {
    // No upper bound is needed, since MonoPairs is false for an index it does not list.
    if (layout < 0 || !MonoPairs(layout)) return 0;
    return (track % 2 == 0) ? -32768 : 32767;
}

int32_t TrackChoiceToLayout(int32_t choice) {
    static constexpr int32_t kLayouts[] = {4, 5, 6, 7, 9};
    // The custom count, choice 4, gives layout 9; a choice outside 0..4 falls back to the
    // one-track layout 0.
    return choice >= 0 && choice < 5 ? kLayouts[choice] : 0;
}

int CheckTrackLimit(int32_t count) {
    if (count < kMaxTracks + 1) return 1;
    return LimitMessage(625, "%v supports a maximum of %d tracks!", kMaxTracks);
}

int CheckBusLimit(int32_t count, uint32_t kind) {
    if (count <= kMaxBusses) return 1;
    // The AUX bit is tested first, so a kind with both bits set gets the AUX message.
    if (kind & 4u)
        return LimitMessage(907, "This version of %v allows only a maximal number of %d AUX Busses.", kMaxBusses);
    if (kind & 2u)
        return LimitMessage(906, "This version of %v allows only a maximal number of %d Submix Busses.", kMaxBusses);
    return 1;
}

ProjektInfo* TemplateProjekt() { return g_templateProject; }
void SetTemplateProjekt(ProjektInfo* pi) { g_templateProject = pi; }
