// Display formats of positions (TimeFormat ids) and every numeric conversion
// between sample counts and milliseconds, frames, measures, quarter notes,
// film frames and CD frames. The texts themselves are in ui/time/TimeText.h.
#pragma once

#include <cstdint>

#include "engine/timeline/SmpteTimeCode.h"
#include "engine/timeline/TempoMap.h"

// TimeFormat ids.
constexpr int32_t TF_SAMPLES = 1;
constexpr int32_t TF_MILLISECONDS = 2;
constexpr int32_t TF_SMPTE = 3;            // a choice only, resolved to 12 to 16
constexpr int32_t TF_BARS_BEATS = 6;
constexpr int32_t TF_CD_MSF = 7;
constexpr int32_t TF_NONE = 8;
constexpr int32_t TF_SMPTE_MS = 9;         // SMPTE with 1000 frames (milliseconds) per second
constexpr int32_t TF_FEET_FRAMES_16MM = 10;
constexpr int32_t TF_FEET_FRAMES_35MM = 11;
constexpr int32_t TF_SMPTE_24 = 12;
constexpr int32_t TF_SMPTE_25 = 13;
constexpr int32_t TF_SMPTE_2997_DROP = 14;
constexpr int32_t TF_SMPTE_2997_NON_DROP = 15;
constexpr int32_t TF_SMPTE_30 = 16;
constexpr int32_t TF_HMS = 17;
constexpr int32_t TF_HM = 18;
constexpr int32_t TF_METRES = 19;          // sonic distance, 337 m/s

// Flag of SamplesToBeats / BeatsToSamples: quarter notes instead of measures.
constexpr uint32_t BEATS_QUARTERS = 4;

constexpr int32_t DEFAULT_SAMPLE_RATE = 44100;

// Truncation toward zero that stays defined for any double (NaN gives 0, values
// out of range give the nearest representable integer).
int64_t TruncateToInt64(double x);
int32_t TruncateToInt32(double x);

// The rate rule of the functions that take a project and a rate: the rate when
// not 0, else the project's rate, else 44100 (a rate below 1 never reaches a division).
int32_t EffectiveSampleRate(const ProjektInfo* project, int32_t rate);

// Frames per second of a format: 9 gives 1000, 12 gives 24, 13 gives 25, 14 to 16
// give 30, every other id the global SMPTE frame rate.
int32_t FrameRateOfFormat(int32_t format);

// The format a project shows for a chosen id: 3, 4 and 5 become 12 to 16 by the
// SMPTE frame-rate type (setting the global frame rate to 24, 25 or 30); 9 sets
// the global frame rate to 1000; every other id stays as it is.
int32_t ResolveTimeFormat(int32_t format);

// The synchronisation dialog's OK: sets the frame-rate type and the global frame
// rate for it, unless the project it was opened for shows format 9.
void SetSmpteFrameRateType(int32_t type, int32_t shownFormat);

// rate x frames / frame rate of the project's format, truncated.
int64_t FramesToSamples(const ProjektInfo* project, int64_t frames);

// Milliseconds to samples: rate x ms x 0.001 truncated; 0 without a project.
int64_t MsToSamples(const ProjektInfo* project, int32_t ms);
int64_t MsToSamplesF(const ProjektInfo* project, double ms);
double MsToSamplesReal(const ProjektInfo* project, double ms);
// At a given rate; a rate of 0 gives 1.
int64_t MsToSamplesAtRate(int32_t rate, int32_t ms);
int64_t MsToSamplesAtRateF(int32_t rate, double ms);

// Samples to milliseconds: samples x 1000 / rate + 0.5, truncated (the project is required).
int64_t SamplesToMs(const ProjektInfo* project, int64_t samples);
int64_t SamplesFToMs(const ProjektInfo* project, double samples);
int64_t SamplesToMsAtRate(int32_t rate, int64_t samples);
// Unrounded: samples x 1000 / rate.
double SamplesToMsAtRateReal(int32_t rate, double samples);
double SamplesToMsF(const ProjektInfo* project, double samples);

// Samples of a number of measures at a constant tempo (quarter notes per minute).
// Numerator or denominator of 0 or less count as 4, tempo below 1 as 120, rate of
// 0 or less as 44100.
double MeasuresToSamplesConst(double measures, double tempo, int32_t rate, int32_t numerator, int32_t denominator);
double ProjectMeasuresToSamples(const ProjektInfo* project, int32_t measures);
double SamplesToMeasuresConst(double samples, double tempo, int32_t rate, int32_t numerator, int32_t denominator);

// Position to measures (or quarter notes with BEATS_QUARTERS) through the tempo
// map. cache, when given, passes in the marker to use and receives the marker
// used (null when the constant tempo was used).
double SamplesToBeats(ProjektInfo* project, double samples, MarkerListEntry** cache, uint32_t flags);
// Measures (or quarter notes with BEATS_QUARTERS) to a position through the tempo map.
double BeatsToSamples(ProjektInfo* project, double beats, MarkerListEntry** cache, uint32_t flags);

// Bar, beat and tick of a position at the tempo and meter in force there; with
// measurePosition >= 0 the bar is taken from that measure position instead.
// Bar and beat count from 1 unless zeroBased.
void ComputeBarsBeats(int64_t samples, int32_t rate, double tempo, int32_t* bar, int32_t* beat, int32_t* tick,
                      int32_t zeroBased, int32_t resolution, int32_t numerator, int32_t denominator,
                      double measurePosition);

// Film frames (15 per second) of a sample count: samples x 1000 / rate x 0.015.
double SamplesToFilmFrames(const ProjektInfo* project, int64_t samples, int32_t rate);
