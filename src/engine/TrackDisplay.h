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
int32_t SampleToPixel(const TrackDisplay* td, int32_t s);
int32_t SampleToPixelUnclipped(const TrackDisplay* td, int32_t s);
int32_t SampleToPixelWithMargin(const TrackDisplay* td, int32_t s, int32_t margin);
double PixelToValue(const TrackDisplay* td, int32_t y);
int32_t ValueToPixel(const TrackDisplay* td, int32_t value);
int32_t TrackDisplayPixelsToLength(const TrackDisplay* td, int32_t pixels);
int32_t LengthToPixels(const TrackDisplay* td, int32_t samples);
double LengthToPixelsExact(const TrackDisplay* td, int32_t samples);
int32_t ValueSpanToPixels(const TrackDisplay* td, double valueDifference);
