// The layout of a project window: display sections, the track rectangles of every
// section and the head column, from the client rectangle and the skin.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

struct ViewLayoutResult {
    plat::gfx::RECT sections[3] = {};
    int32_t sectionCount = 1;
    int32_t rulerHeight = 0;
    int32_t headWidth = 0;  // 0 without a head column
    int32_t bottomBar = 0;  // height of the bar under each section's tracks (0 without one)
    // The video track of a virtual project that shows its video: the picture strip and
    // the two frame boxes (empty when not shown).
    plat::gfx::RECT videoStrip = {}, videoBoxA = {}, videoBoxB = {};
};

// Lays the project out in the client rectangle: section rectangles, and for every
// track and section the display rectangle (td_Left, td_Top, td_Width, td_Height).
// False without tracks or when the layout stops early.
bool LayoutProject(ProjektInfo* pi, const plat::gfx::RECT& client, ViewLayoutResult* out);
// The project bar of a view with heads: the snapshot buttons in the corner under
// the head column, the other bar buttons in the corner above it.
void PlaceProjectBar(ProjektInfo* pi, const ViewLayoutResult& layout, bool heads);
// The head controls of every visible track of section 0, in the head column from
// the track's top down to its bottom (a control that does not fit is hidden).
void PlaceTrackHeadControls(ProjektInfo* pi, const ViewLayoutResult& layout);
// The header controls of every section (zoom buttons and menus, the bypass buttons
// of wave projects) and its scroll bars (pi_TrackDisplays[3 + s] horizontal in the
// bottom bar, pi_TrackDisplays[s] vertical right of the tracks).
void PlaceSectionControls(ProjektInfo* pi, const ViewLayoutResult& layout);
// The drawn height of a track allotted `a` pixels.
int32_t GetTrackDrawHeight(ProjektInfo* pi, int32_t a);
