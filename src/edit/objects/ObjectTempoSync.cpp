// Object tempo factor and pitch automation, and the audible test of an object.
#include "edit/objects/ObjectTempoSync.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/render/TrackRender.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/signal/RubbBandObject.h"

// One shared set for the whole program, returned by reference so that the time-stretch side can
// fill in its functions.
ObjectTempoHooks& GetObjectTempoHooks() {
    static ObjectTempoHooks hooks;
    return hooks;
}

// The points must be in ascending position order, since the first and last list entries are taken
// as the ends of the curve. Values are limited at the points, before interpolation.
double GetCurveMean(const RubberBand* curve, int32_t from, int32_t to, float lo, float hi) {
    if (!curve || to <= from) return 0;
    std::vector<std::pair<double, double>> pts;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(const_cast<EngineList*>(&curve->rb_Points)); p; p = NextOf(p))
        pts.emplace_back(p->rle_Position, std::clamp(static_cast<double>(p->rle_Value), static_cast<double>(lo),
                                                     static_cast<double>(hi)));
    if (pts.empty()) return 0;
    // The curve as a function of the position: flat outside the points, linear between.
    auto valueAt = [&](double x) {
        if (x <= pts.front().first) return pts.front().second;
        if (x >= pts.back().first) return pts.back().second;
        for (size_t i = 1; i < pts.size(); ++i)
            if (x <= pts[i].first) {
                const double x0 = pts[i - 1].first, x1 = pts[i].first;
                if (x1 <= x0) return pts[i].second;
                return pts[i - 1].second + (pts[i].second - pts[i - 1].second) * (x - x0) / (x1 - x0);
            }
        return pts.back().second;
    };
    // Integrate piece by piece between the breakpoints that fall inside the span.
    std::vector<double> xs{static_cast<double>(from)};
    for (auto& p : pts)
        if (p.first > from && p.first < to) xs.push_back(p.first);
    xs.push_back(to);
    double area = 0;
    // The trapezoid rule is exact here because the curve is linear between neighbouring
    // breakpoints. Points (0, 0) and (100, 12) over 0..200 give areas 600 and 1200, so the mean is
    // 1800 / 200 = 9.
    for (size_t i = 1; i < xs.size(); ++i) area += (valueAt(xs[i - 1]) + valueAt(xs[i])) * 0.5 * (xs[i] - xs[i - 1]);
    return area / (static_cast<double>(to) - from);
}

bool SyncObjectTempoFactor(PlayListEntry* o, uint8_t wasOn, uint8_t isOn, uint8_t wasOther, uint8_t isOther) {
    const ObjectTempoHooks& h = GetObjectTempoHooks();
    float saved = 1.0f;
    if (!o || !h.getSavedTempoFactor || !h.getSavedTempoFactor(o, &saved)) return false;
    // With the main switch unchanged, there is work only if it is on and the other option has just
    // changed.
    if (wasOn == isOn) {
        if (!isOn) return false;
        if (wasOther == isOther) return false;
    }
    const double current = h.getObjectTempoFactor ? h.getObjectTempoFactor(o) : 1.0;
    auto set = [&](double factor) {
        // A factor that is practically the current one is not written again, and the caller is
        // told that nothing changed.
        if (std::fabs(factor - current) < 1e-6) return false;
        if (auto f = GetObjectEditHooks().setObjectTempoFactor) f(o, static_cast<float>(factor), 8192);
        return true;
    };
    if (!isOn || (wasOn == isOn && !isOther)) return set(saved);
    // Must happen before set() replaces the factor, otherwise switching off later could not bring
    // the old one back. It also happens when no pitch curve is found.
    if (h.setSavedTempoFactor) h.setSavedTempoFactor(o, static_cast<float>(current));
    RubberBand* curve = FindObjectCurve(o, kPitchCurveId, 0);
    if (!curve) return false;
    const double m = GetCurveMean(curve, o->ple_SourceStart, o->ple_SourceEnd, -66.0f, 58.0f);
    // A mean of 12 gives factor 2 and -12 gives 0.5; a mean of 36 would give 8 and is held at 4.
    return set(std::clamp(std::pow(2.0, m / 12.0), 0.25, 4.0));
}

bool IsObjectAudibleNow(PlayListEntry* o, ProjektInfo* pi, int32_t trackIndex) {
    if (!PlaybackActive || !pi || GetPlayProject() != pi) return false;
    if (!o || (o->ple_Flags & (0x100u | 0x4000u))) return false;
    // Either bit of the previous test silences the object by itself, while these two do so only
    // together.
    if ((o->ple_Flags & 0x80u) && (o->ple_Flags & 0x200000u)) return false;
    const int32_t pos = GetPlayPosition(pi);
    if (pos < o->ple_StartZeit || pos >= o->ple_EndZeit) return false;
    PlayListEntry* next = NextOf(o);
    while (next && next->ple_Kind != PLE_OBJECT) next = NextOf(next);
    // The following object takes over once its fade-in is complete. If it starts at 1000 with a
    // fade-in of 200, this one stops counting at 1200 even if it ends later.
    if (next && pos >= next->ple_StartZeit + next->ple_FadeIn) return false;
    SampleInfo* track = GetTrackByIndex(pi, trackIndex);
    // A track index that finds no track counts as not muted.
    return !track || !IsTrackMuted(track);
}
