// The twelve built-in track layouts a new virtual project is made from: how many
// tracks, stereo tracks or mono pairs, and what its master output and mixdown files
// look like; the per-track sample kind and pan of a layout; the limits on tracks and
// busses; and the template project new projects copy their settings from.
#pragma once

#include <cstdint>

struct ProjektInfo;

struct TrackTemplate {
    int32_t tt_Tracks;          // tracks a new project of the layout gets
    int32_t tt_Stereo;          // 1 stereo tracks, 0 mono pairs (or none)
    int32_t tt_MasterChannels;  // channels of the master output
    int32_t tt_MixdownFiles;    // files a mixdown writes
    uint32_t tt_MixdownFlags;   // sample kind flags of those files
};
constexpr int kTrackTemplates = 12;

// Sets up the table (engine start-up); 1.
int InitTrackLayouts();
// The layout's entry; none outside 0..11.
const TrackTemplate* GetTrackTemplate(int32_t index);
// Sample kind flags of a track of the layout: 0 above 10; 0x81 for the stereo layouts;
// 0x801 (left) for an even and 0x1001 (right) for an odd track of a mono-pair layout.
uint32_t GetLayoutTrackKind(int32_t layout, int32_t track);
// The initial pan of a track: hard left (-32768) for an even and hard right (32767) for
// an odd track of a mono-pair layout, else centre (0).
int32_t GetLayoutTrackPan(int32_t layout, int32_t track);
// The layout of a track-count choice of the new-project dialog: 1, 2, 4, 8 stereo
// tracks or the custom count (layouts 4, 5, 6, 7, 9); any other choice gives layout 0.
int32_t TrackChoiceToLayout(int32_t choice);

// 1 when a project may have `count` tracks; else message 625 names the maximum (999)
// and the answer is 0.
int CheckTrackLimit(int32_t count);
// 1 unless `count` busses exceed 999 for AUX busses (kind bit 4, message 907) or
// submix busses (kind bit 2, message 906); a count above 999 of neither kind passes.
int CheckBusLimit(int32_t count, uint32_t kind);

// The hidden template project new virtual projects copy their settings from, once the
// program made it; none before. Deleting the project forgets it.
ProjektInfo* TemplateProjekt();
void SetTemplateProjekt(ProjektInfo* pi);
