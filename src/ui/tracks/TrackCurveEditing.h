// Drawing and mouse editing of the automation curves of a virtual project's
// tracks: curves, point boxes and handles (handles and rubber-band feedback in
// inverting mode), hit tests, setting and deleting points by click, point
// selection, moving selected points, deleting them, and the curve colours.
// Every function works on virtual projects only (kind 2).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// What the arrangement view provides; every hook may be left empty.
struct CurveViewHooks {
    // The project view's device context (released again with releaseViewDC).
    plat::gfx::HDC (*getViewDC)(ProjektInfo* pi) = nullptr;
    void (*releaseViewDC)(ProjektInfo* pi, plat::gfx::HDC dc) = nullptr;
    // The track's display in every display section in which it is visible.
    std::vector<TrackDisplay*> (*trackDisplays)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The handle size of the project's draw mode (default 7 x 7).
    void (*handleSize)(ProjektInfo* pi, int32_t* w, int32_t* h) = nullptr;
    void (*refreshWindow)(ProjektInfo* pi, int mode) = nullptr;
    void (*clearPendingRedraws)(ProjektInfo* pi) = nullptr;
    void (*markTrackForRedraw)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*redrawPendingTracks)(ProjektInfo* pi) = nullptr;
    void (*redrawTrackContent)(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td) = nullptr;
    void (*drawRangeOverlay)(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td) = nullptr;
    void (*resizeProject)(ProjektInfo* pi, int32_t length) = nullptr;
    // The open virtual projects (ChooseCurveColour redraws them).
    std::vector<ProjektInfo*> (*openVirtualProjects)() = nullptr;
};
CurveViewHooks& GetCurveViewHooks();

// Mouse flags of the view: the keys (MK_SHIFT 4, MK_CONTROL 8) and two extra bits.
constexpr uint32_t kMouseRememberSelection = 0x8000, kMouseUseRemembered = 0x4000;

double CurveValueToPixel(const TrackDisplay* td, double value, int32_t slot);
double CurvePixelToValue(const TrackDisplay* td, double y, int32_t slot);

void PaintTrackCurves(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, plat::gfx::HDC dc);
void DrawCurveSegment(TrackDisplay* td, plat::gfx::HDC dc, int32_t p, double a, int32_t q, double b, ProjektInfo* pi,
                      int32_t slot);
void DrawPointHandle(ProjektInfo* pi, RubberListEntry* point, TrackDisplay* td, int32_t slot, plat::gfx::HDC dc);
void DrawTrackCurve(ProjektInfo* pi, SampleInfo* track, int32_t slot, TrackDisplay* td, int selectedOnly);
void RedrawTrackCurves(ProjektInfo* pi, SampleInfo* track);
void RedrawAllCurves(ProjektInfo* pi);
void UpdatePointSelectionMarks(ProjektInfo* pi);

RubberListEntry* FindPointAt(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y, int32_t* slot);
int HitTestCurves(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y, int testOnly);
int HitCurveSegment(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t p, double a, int32_t q, double b,
                    int32_t x, int32_t y, int32_t slot, int testOnly);
void ClickCurve(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y, int32_t slot);
int32_t FindNearestCurve(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y);

RubberListEntry* SelectPointAt(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y,
                               uint32_t mouseFlags);
void MarkPointsInRange(SampleInfo* track, int32_t from, int32_t to);
void ClearPointSelection(ProjektInfo* pi);
int DeleteSelectedPoints(ProjektInfo* pi, int32_t slot);
void MoveSelectedPoints(ProjektInfo* pi, int32_t dp, double dv, RubberListEntry* singlePoint, int redraw, int closeUp);
// Slot 0 (volume) or 1 (pan): the colour chooser with the current colour; true when changed.
bool ChooseCurveColour(int32_t slot, plat::win::HWND owner = nullptr);
