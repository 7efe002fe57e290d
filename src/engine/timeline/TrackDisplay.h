// The mapping of one track in one display section: screen x to sample position
// (linear, or through the tempo map in measures) and screen y to value.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Musical-scale flag of td_Flags: positions map linearly in measures.
constexpr int32_t TD_MUSICAL = 2;

// The tempo map the musical scale goes through. The MIDI side installs its own
// conversions; without them a project maps linearly at its tempo and meter. The
// cache argument is always none and the flags are 4 when the display calls them.
struct TempoMapHooks {
    double (*SamplesToBeats)(ProjektInfo* pi, double samples, void* cache, int32_t flags) = nullptr;
    double (*BeatsToSamples)(ProjektInfo* pi, double beats, void* cache, int32_t flags) = nullptr;
};
TempoMapHooks& GetTempoMapHooks();

// The linear tempo map: measures at the project's tempo (120 when unset), sample
// rate and meter (4/4 when unset). A project without a rate maps 1:1.
double LinearSamplesToMeasures(const ProjektInfo* pi, double samples);
double LinearMeasuresToSamples(const ProjektInfo* pi, double measures);

// Conversions; all take the display by address and never change it. They neither
// allocate nor lock. A degenerate window (width, height or visible length 0)
// gives the section's edge or 0 instead of dividing by zero.
int32_t PixelToSample(const TrackDisplay* td, int32_t x);
inline int32_t SampleToPixel(const TrackDisplay* td, int32_t s);
// Whether the display maps positions through the project's tempo map (its musical
// scale) rather than linearly.
inline bool IsMusicalDisplay(const TrackDisplay* td) { return (td->td_Flags & TD_MUSICAL) && td->td_Project; }
int32_t SampleToPixelUnclipped(const TrackDisplay* td, int32_t s);
int32_t SampleToPixelWithMargin(const TrackDisplay* td, int32_t s, int32_t margin);
double PixelToValue(const TrackDisplay* td, int32_t y);
int32_t ValueToPixel(const TrackDisplay* td, int32_t value);
int32_t TrackDisplayPixelsToLength(const TrackDisplay* td, int32_t pixels);
int32_t LengthToPixels(const TrackDisplay* td, int32_t samples);
double LengthToPixelsExact(const TrackDisplay* td, int32_t samples);
int32_t ValueSpanToPixels(const TrackDisplay* td, double valueDifference);

// SampleToPixel is inline: a paint maps the columns of every object of a track.
// The musical scale goes through the tempo map out of line.
namespace track_display_detail {
// Toward zero, saturated to the int32 range (NaN gives 0).
inline int32_t Trunc(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// SampleToPixel of a musical display for start < s <= end.
int32_t MusicalSampleToPixel(const TrackDisplay* td, int32_t s);
}  // namespace track_display_detail

inline int32_t SampleToPixel(const TrackDisplay* td, int32_t s) {
    using track_display_detail::Trunc;
    if (!td) return 0;
    const int32_t start = td->td_VisibleStart, end = td->td_VisibleEnd;
    if (s <= start) return td->td_Left;
    if (s > end) return Trunc(static_cast<double>(td->td_Left) + td->td_Width);
    if (IsMusicalDisplay(td)) return track_display_detail::MusicalSampleToPixel(td, s);
    // start < s <= end, so the visible length is above 0 here.
    return Trunc((static_cast<double>(s) - start) * td->td_Width /
                     (static_cast<double>(end) - static_cast<double>(start)) +
                 td->td_Left + 0.5);
}
