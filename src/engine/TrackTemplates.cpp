// The built-in track layouts (see TrackTemplates.h).
#include "engine/TrackTemplates.h"

namespace {
// Holds the layout table and answers questions about single tracks of a layout. The table is
// filled at start-up or by the first lookup, while the flag and pan functions go by the index
// alone.
TrackTemplate g_templates[kTrackTemplates];

bool MonoPairs(int32_t index) {
    return index == 0 || index == 1 || index == 2 || index == 3 || index == 8 || index == 10;
}
}  // namespace

int InitTrackTemplates() {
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
    // A filled entry 0 has one track, so a count of 0 means the table is still blank.
    if (g_templates[0].tt_Tracks == 0) InitTrackTemplates();
    return &g_templates[index];
}

uint32_t GetTemplateTrackFlags(int32_t index, int32_t track) {
    if (index < 0 || index > 10) return 0;
    if (!MonoPairs(index)) return 0x81;
    return (track % 2 == 0) ? 0x801 : 0x1001;
}

int32_t GetTemplateChannelWord(int32_t index, int32_t track) {
    // MonoPairs is false for an index above 10, so no upper bound is tested.
    if (index < 0 || !MonoPairs(index)) return 0;
    return (track % 2 == 0) ? -32768 : 32767;
}
