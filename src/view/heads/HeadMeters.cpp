// Level meters of the track heads.
#include "view/heads/HeadMeters.h"

#include <algorithm>

#include "audio/render/LevelMeters.h"
#include "audio/play/PlayState.h"
#include "audio/render/TrackRender.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {
// Turns level and peak-hold values into pixel widths and paints them as columns of skin images.
// PlaceHeadMeters must run first: it stores position, size, skin element and variant in the
// track's meter records, and PaintHeadMeter draws from those records alone, without working out
// the layout again. A record with zero size or no element counts as hidden and is skipped. The
// conversion functions share the step count of HeadMeterStep, so the lit part and the hold mark
// follow the same thresholds.
constexpr int32_t kUpperMeter = 29, kLowerMeter = 30, kMeterScale = 31;
constexpr uint32_t kTrackRecordArmed = 0x100;

bool TrackRecordsOrMonitors(const SampleInfo* t) {
    if (!(t->si_TrackFlags & kTrackRecordArmed)) return false;
    AudioEngineHooks& h = GetAudioEngineHooks();
    return (h.recordingActive && h.recordingActive()) || (h.inputMonitoring && h.inputMonitoring());
}

void Hide(LevelMeter& m) {
    m.lm_CustomDraw = 0;
    m.lm_Left = m.lm_Top = m.lm_Width = m.lm_Height = 0;
}
}  // namespace

int32_t HeadMeterStep(int32_t level) {
    if (level <= 0) return 0;
    // Counting stops at the first threshold above the level, so the thresholds have to rise from
    // step to step.
    int32_t step = 0;
    while (step < kMeterSegments && MeterThreshold(step) <= level) ++step;
    return step;
}

// One less than the count, since steps are numbered from 0; a positive hold below the first
// threshold also gives 0 - 1 = -1, no mark.
int32_t HeadMeterHoldStep(int32_t peakHold) { return peakHold > 0 ? HeadMeterStep(peakHold) - 1 : -1; }

int32_t HeadMeterLitWidth(int32_t level, int32_t width) {
    // With 48 segments, 24 steps on a width of 100 light 24 * 100 / 48 = 50 pixels. A negative
    // width gives 0.
    return std::clamp(HeadMeterStep(level) * width / kMeterSegments, 0, std::max(width, 0));
}

int32_t HeadMeterHoldX(int32_t peakHold, int32_t width) {
    const int32_t hold = HeadMeterHoldStep(peakHold);
    if (hold < 0 || width < 2) return -1;
    // Dividing by the last step number puts the highest mark flush right: step 47 at width 96
    // gives 96 - 2 = 94, covering pixels 94 and 95. Step 0 would give -2 and is clamped to 0.
    return std::clamp(hold * width / (kMeterSegments - 1) - 2, 0, width - 2);
}

void PlaceHeadMeters(ProjektInfo* pi, SampleInfo* track, int32_t top, int32_t bottom, bool visible) {
    if (!pi || !track) return;
    const bool wanted = visible && (DrawFlags(pi) & DM_PEAK_METERS) && GetSkinElement(kUpperMeter, 0);
    LevelMeter* m = GetTrackMeters(track, wanted ? 1 : 0);
    if (!m) return;
    // Both are hidden before the checks below, so each early return leaves no meter at an old
    // position.
    Hide(m[0]);
    Hide(m[1]);
    if (!wanted) return;
    // The meters only come when the track is as tall as the scale under them needs.
    const int32_t variant = VariantForHeight(bottom - top, kUpperMeter);
    if (const ArrangementSkinElement* s = GetSkinElement(kMeterScale, variant); s && top + s->bbox.bottom > bottom)
        return;
    for (int32_t k = 0; k < 2; ++k) {
        HeadControl c;
        PlaceHeadControl(&c, kUpperMeter + k, 0, top, bottom);
        if (c.height <= 0 || c.width <= 0) continue;
        LayoutLevelMeter(pi, &m[k], c.x, c.y, c.width, c.height, c.variant);
        m[k].lm_Left = c.x;
        m[k].lm_Top = c.y;
        m[k].lm_Width = c.width;
        m[k].lm_Height = c.height;
        // The value field carries the skin variant here; PaintHeadMeter reads it back together
        // with the element number.
        m[k].lm_Value = c.variant;
        m[k].lm_CustomDraw = c.element;
    }
}

void PaintHeadMeter(ProjektInfo*, SampleInfo* track, LevelMeter* m, pg::HDC dc, bool withLevel) {
    if (!m || !dc || m->lm_CustomDraw <= 0 || m->lm_Width <= 0 || m->lm_Height <= 0) return;
    const int32_t element = m->lm_CustomDraw, variant = m->lm_Value;
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    if (!e) return;
    const int32_t x = m->lm_Left, y = m->lm_Top, w = m->lm_Width, h = m->lm_Height;
    // Without the level, the lit and unlit parts already on the surface stay untouched and only
    // the mark and the scale are drawn.
    if (withLevel) {
        const int32_t lit = HeadMeterLitWidth(m->lm_Level, w);
        const bool greyed = track && (track->si_TrackFlags & kTrackSilentForOutput);
        DrawElementColumns(element, greyed ? 0 : 1, variant, dc, x, y, 0, lit);
        if (greyed && lit > 0) {
            const ArrangementSkinState& skin = GetArrangementSkin();
            const int32_t band = std::min(h, std::max(0, skin.greyedPeakHeight));
            // The upper meter's band sits on its bottom edge and the lower meter's on its top
            // edge. At height 10 and band 4, the upper band starts at y + 6.
            const int32_t by = element == kLowerMeter ? y : y + h - band;
            dc->FillSolidRect(x, by, lit, band, static_cast<pg::COLORREF>(skin.greyedPeak));
        }
        DrawElementColumns(element, 0, variant, dc, x, y, lit, w);
    }
    if (const int32_t hx = HeadMeterHoldX(m->lm_PeakHold, w); hx >= 0)
        DrawElementColumns(element, 1, variant, dc, x, y, hx, hx + 2);
    if (element == kLowerMeter) DrawElement(kMeterScale, 0, dc, 0, y - e->bbox.top, variant);
}

void PaintHeadMeters(ProjektInfo* pi, pg::HDC dc, int32_t first, int32_t end, bool onlyActive) {
    if (!pi || !dc || !(DrawFlags(pi) & DM_PEAK_METERS) || !SectionHasTrackHeads(pi, 0)) return;
    end = std::min(end, TrackCount(pi));
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        LevelMeter* m = t ? GetTrackMeters(t, 0) : nullptr;
        if (!m || (onlyActive && !TrackRecordsOrMonitors(t))) continue;
        PaintHeadMeter(pi, t, &m[0], dc, true);
        PaintHeadMeter(pi, t, &m[1], dc, true);
    }
}

void DrawHeadMeters(ProjektInfo* pi, SampleInfo* track, pg::HDC dc) {
    LevelMeter* m = track ? GetTrackMeters(track, 0) : nullptr;
    if (!m) return;
    PaintHeadMeter(pi, track, &m[0], dc, true);
    PaintHeadMeter(pi, track, &m[1], dc, true);
}
