// Surround position automation: curve conversions, the drawn path and its writing.
#include "mixer/surround/SurroundAutomation.h"

#include <algorithm>
#include <cmath>

#include "engine/signal/RUBBBAND.h"
#include "mixer/surround/SurroundPanner.h"

// Turns positions in the panner's field into automation curve values and back, and replaces a
// stretch of a track's curves with a drawn path. A recording begins with Start, takes positions
// through Record, and is then mapped by WriteSurroundPath from pixels to field units to curve
// values. Both axes run against the curve: field 0 is 32768, the middle is 0 and the far edge is
// -32768.
int32_t SurroundXToCurve(double x) { return static_cast<int32_t>(-(x * 0.001 * 65536.0 - 32768.0)); }
int32_t SurroundYToCurve(double y) { return static_cast<int32_t>((y - 666.0) / 666.0 * -65536.0 - 32768.0); }
double SurroundCurveToX(int32_t v) { return std::clamp((-v + 32768.0) / 65536.0 * 1000.0, 0.0, 1000.0); }
double SurroundCurveToY(int32_t v) { return std::clamp(666.0 - 666.0 * (v + 32768.0) / 65536.0, 0.0, 666.0); }

void SurroundPath::Start(int32_t fieldZoom) {
    Free();
    zoom = fieldZoom;
    x.assign(kSurroundPathLimit, 0);
    y.assign(kSurroundPathLimit, 0);
}

void SurroundPath::Free() {
    // Swapping with an empty vector gives the memory back, which clear() need not do, and the
    // empty x makes Recording() false.
    std::vector<int16_t>().swap(x);
    std::vector<int16_t>().swap(y);
    count = 0;
}

bool SurroundPath::Record(int32_t px, int32_t py) {
    if (!Recording() || count >= kSurroundPathLimit) return false;
    x[static_cast<size_t>(count)] = static_cast<int16_t>(std::clamp(px, -32768, 32767));
    y[static_cast<size_t>(count)] = static_cast<int16_t>(std::clamp(py, -32768, 32767));
    ++count;
    return true;
}

bool WriteSurroundPath(ProjektInfo* pi, SampleInfo* track, const SurroundPath& path, const PannerField& f,
                       int32_t s, int32_t e) {
    if (!pi || !track || path.count < 3 || e <= s) return false;
    // Anchors: the curves keep their values 500 samples before and after the range.
    const int32_t a = std::max(s - 500, 0), b = std::min(e + 500, std::max(pi->pi_Length, e));
    // The four anchor values are read before the first point is set, since new points could change
    // what the curve gives here.
    const int32_t xa = GetCurveValueAt(pi, track, a, kSurroundXSlot), ya = GetCurveValueAt(pi, track, a, kSurroundYSlot);
    const int32_t xb = GetCurveValueAt(pi, track, b, kSurroundXSlot), yb = GetCurveValueAt(pi, track, b, kSurroundYSlot);
    SetCurvePoint(track, std::max(a - 2, 0), xa, 0, kSurroundXSlot, 1);
    SetCurvePoint(track, std::max(a - 2, 0), ya, 0, kSurroundYSlot, 1);
    SetCurvePoint(track, b, xb, 0, kSurroundXSlot, 1);
    SetCurvePoint(track, b + 1, yb, 0, kSurroundYSlot, 1);
    // The old points go before the path is written, or the path's own points would be deleted with
    // them.
    DeleteCurvePoints(pi, track, s, e, kSurroundXSlot, 0);
    DeleteCurvePoints(pi, track, s, e, kSurroundYSlot, 0);
    int32_t position = s, xv = 0, yv = 0;
    for (int32_t i = 0; i < path.count; ++i) {
        // With s 1000, e 2000 and 4 positions the points fall on 1000, 1250, 1500 and 1750. The
        // product is taken in 64 bits because a long path over a long range overflows 32.
        position = std::min(static_cast<int32_t>(s + static_cast<int64_t>(i) * (e - s) / path.count), e - 1);
        xv = SurroundXToCurve(f.PixelToFieldX(path.x[static_cast<size_t>(i)]));
        yv = SurroundYToCurve(f.PixelToFieldY(path.y[static_cast<size_t>(i)]));
        SetCurvePoint(track, position, xv, 0, kSurroundXSlot, 1);
        SetCurvePoint(track, position, yv, 0, kSurroundYSlot, 1);
    }
    // In that example the last value is set again at 1999, so the path's end value reaches the end
    // of the range.
    if (position != e - 1) {
        SetCurvePoint(track, e - 1, xv, 0, kSurroundXSlot, 1);
        SetCurvePoint(track, e - 1, yv, 0, kSurroundYSlot, 1);
    }
    return true;
}

void ReadSurroundAutomation(ProjektInfo* pi, SampleInfo* track, int32_t position, double* x, double* y) {
    *x = SurroundCurveToX(GetCurveValueAt(pi, track, position, kSurroundXSlot));
    *y = SurroundCurveToY(GetCurveValueAt(pi, track, position, kSurroundYSlot));
}
