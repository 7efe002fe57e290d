// The whole project window painted: rulers with their markers, every visible
// track of every section, and the inverting overlays (range, cursor and drag
// lines) that drawing twice removes. Also the play-time drawing the playback
// engine asks for (cursor line, paging).
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "view/RangeOverlay.h"

int32_t DrawProjectView(ProjektInfo* pi, plat::gfx::HDC dc, int tracksOnly);
int32_t DrawProjectViewFull(ProjektInfo* pi, plat::gfx::HDC dc);
int32_t DrawTrackInAllSections(ProjektInfo* pi, SampleInfo* track);
bool IsTrackVisibleInSection(const ProjektInfo* pi, int32_t track, int32_t section);

// The ruler strip of a section: left, top, right, bottom.
plat::gfx::RECT SectionRulerRect(ProjektInfo* pi, int32_t section);
void DrawTimeRulers(ProjektInfo* pi);
void DrawSectionRuler(ProjektInfo* pi, const TrackDisplay* display, int32_t section, plat::gfx::HDC dc);
void DrawMarkerLabel(ProjektInfo* pi, plat::gfx::HDC dc, MarkerListEntry* m, int32_t x, int32_t end, int32_t y,
                     plat::gfx::COLORREF colour, bool fallback);
MarkerListEntry* NextShownMarker(ProjektInfo* pi, MarkerListEntry* m, int32_t section);

// The three ruler position marks (cursor, play, sync) of a section (-1: every
// section), moved to where they belong now; a mark whose x did not change is left
// standing unless force is set (force 2 also shows the play mark when not playing).
// position is the play position to show (-1: the playing unit's).
void DrawRulerPositionMarks(ProjektInfo* pi, plat::gfx::HDC dc, int32_t section, int32_t position, int force);
void DrawRulerPositionMarksAll(ProjektInfo* pi, plat::gfx::HDC dc, int32_t section);
void DrawRulerPositionMarksAt(ProjektInfo* pi, plat::gfx::HDC dc, int32_t section, int32_t position);

// Inverting overlays.
void InvertVerticalLine(ProjektInfo* pi, const TrackDisplay* td, int32_t position, plat::gfx::HDC dc);
void InvertRangeEdgeLines(ProjektInfo* pi, int32_t a, int32_t b);
void InvertRulerTicks(ProjektInfo* pi, int32_t a, int32_t b);
// InvertRectChange in the project window's own device context (rectangles inclusive).
void InvertRectChange(ProjektInfo* pi, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                      int32_t h);

// Tracks marked for a redraw are drawn together (curve edits mark them).
void MarkTrackForRedraw(ProjektInfo* pi, SampleInfo* track);
void RedrawPendingTracks(ProjektInfo* pi);

// Installs the arrangement drawing into the hooks of playback and editing.
void InstallArrangementDrawing();
