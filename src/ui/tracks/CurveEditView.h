// A window that shows the curves of one track of a virtual project over its
// display and edits them with the mouse as the arrangement does: a click on a
// curve sets a point, a click on a point deletes it (the -4..+3 pixel box), a
// press on a point selects it and a drag moves the selection, Delete removes the
// selected points of the volume curve. It owns a TrackDisplay of its client area.
#pragma once

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

constexpr const char* kCurveEditViewClass = "QorCurveEditView";

struct CurveEditViewParams {
    ProjektInfo* project;
    SampleInfo* track;
    int32_t visibleStart, visibleEnd;
};

// Creates the view as a child (or pop-up) window; lpCreateParams is a CurveEditViewParams.
plat::win::HWND CreateCurveEditView(plat::win::HWND parent, int32_t x, int32_t y, int32_t w, int32_t h,
                                    const CurveEditViewParams& params, uint32_t style);
// The view's display record (its client area).
TrackDisplay* CurveEditViewDisplay(plat::win::HWND view);
