// The whole project window painted: rulers with their markers, every visible
// track of every section, and the inverting overlays (range, cursor and drag
// lines) that drawing twice removes. Also the play-time drawing the playback
// engine asks for (cursor line, paging).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "view/draw/RangeOverlay.h"

int32_t DrawProjectView(ProjektInfo* pi, plat::gfx::HDC dc, int tracksOnly);
int32_t DrawProjectViewFull(ProjektInfo* pi, plat::gfx::HDC dc);
int32_t DrawTrackInAllSections(ProjektInfo* pi, SampleInfo* track);
bool IsTrackVisibleInSection(const ProjektInfo* pi, int32_t track, int32_t section);

// The ruler strip of a section: left, top, right, bottom.
plat::gfx::RECT SectionRulerRect(ProjektInfo* pi, int32_t section);
void DrawTimeRulers(ProjektInfo* pi);
void DrawSectionRuler(ProjektInfo* pi, const TrackDisplay* display, int32_t section, plat::gfx::HDC dc);
// The ruler of a display (marker strip, time scale with its labels, markers) in a
// rectangle of its own, the display's top being the rectangle's bottom.
void DrawRulerIn(ProjektInfo* pi, const TrackDisplay* display, int32_t section, plat::gfx::HDC dc,
                 const plat::gfx::RECT& r);
// The label of a tempo-map marker: bar:beat of a bar-position marker, else the
// tempo (">" when it ramps), the meter it carries, then its name.
std::string TempoMarkerLabel(const MarkerListEntry* m, bool fallback);
void DrawMarkerLabel(ProjektInfo* pi, plat::gfx::HDC dc, MarkerListEntry* m, int32_t x, int32_t end, int32_t y,
                     plat::gfx::COLORREF colour, bool fallback);
MarkerListEntry* NextShownMarker(ProjektInfo* pi, MarkerListEntry* m, int32_t section);

// Marker kinds (mle_Flags) and the tempo map's flags of a tempo marker (mle_Flags2).
constexpr uint32_t kTempoMarker = 0x100, kCdTrackMarker = 0x200, kCdIndexMarker = 0x400, kCdPauseMarker = 0x800,
                   kCdEndMarker = 0x1000, kPunchInMarker = 0x2000, kPunchOutMarker = 0x4000,
                   kPunchMarkers = kPunchInMarker | kPunchOutMarker,
                   kCdMarkers = kCdTrackMarker | kCdIndexMarker | kCdPauseMarker | kCdEndMarker;
constexpr uint32_t kTempoHighlight = 0x1, kTempoBarPosition = 0x10, kTempoPureMeter = 0x40, kTempoInvalid = 0x80;
// The ruler glyph of a marker: skin element (36 flag, 37 CD pause, 63 CD track or
// end, 64 CD index, 38/39 punch-in/out, 110 tempo, 111 meter, 112 bar position),
// its state (1: an invalid tempo marker), the label colour, and whether the flag
// stands in for a glyph the skin lacks.
struct MarkerGlyph {
    int32_t element = 36;
    int32_t state = 0;
    plat::gfx::COLORREF colour = 0;
    bool fallback = false;
};
MarkerGlyph GetMarkerGlyph(const MarkerListEntry* m);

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
