// The twelve built-in track layouts a new virtual project is made from: how many
// tracks, stereo tracks or mono pairs, and what its master output and mixdown files
// look like; and the per-track sample kind and pan of a layout.
#pragma once

#include <cstdint>

struct TrackTemplate {
    int32_t tt_Tracks;          // tracks a new project of the layout gets
    int32_t tt_Stereo;          // 1 stereo tracks, 0 mono pairs (or none)
    int32_t tt_MasterChannels;  // channels of the master output
    int32_t tt_MixdownFiles;    // files a mixdown writes
    uint32_t tt_MixdownFlags;   // sample kind flags of those files
};
constexpr int kTrackTemplates = 12;

// Sets up the table (engine start-up); 1.
int InitTrackTemplates();
// The layout's entry; none outside 0..11.
const TrackTemplate* GetTrackTemplate(int32_t index);
// Sample kind flags of a track of the layout: 0 above 10; 0x81 for the stereo layouts;
// 0x801 (left) for an even and 0x1001 (right) for an odd track of a mono-pair layout.
uint32_t GetTemplateTrackFlags(int32_t index, int32_t track);
// The initial pan of a track: hard left (-32768) for an even and hard right (32767) for
// an odd track of a mono-pair layout, else centre (0).
int32_t GetTemplateChannelWord(int32_t index, int32_t track);
