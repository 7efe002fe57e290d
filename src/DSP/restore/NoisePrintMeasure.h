// The real-time denoiser's noise prints: the span a measurement covers, the
// per-channel measurement of a noise project into the denoiser's print buffers
// ("NBQKanal1", "NBQKanal2"), the shown spectrum ("Analysebuffer") and its range
// ("SpektrMin", "SpektrMax"), and the noise-reduction bridge's measurement driver.
// The print buffers hold 1024 bins (a 2048-point transform); a print measured at
// a higher resolution is averaged down to them, a lower one spread over them, and
// either is brought to the level of a 2048-point print.
#pragma once

#include <cstdint>
#include <vector>

struct DSPA_Engine;
struct EditorRequest;
struct DSPA_ParamLink;
struct ProjektInfo;

constexpr int32_t kNoisePrintBins = 1024;

// Folds `half` bins into `outBins` bins: each output bin takes the mean of the
// input bins it covers (a lower resolution repeats the nearest input bin).
void FoldNoisePrintBins(const float* in, int32_t half, float* out, int32_t outBins = kNoisePrintBins);

// The span of a measurement. `length` is the measured project's length in frames,
// `rangeRight` the end of the working project's range; start / end the caller's
// span (taken when 0 <= start < end <= length). Kind 1 covers at most 7,938,000
// frames; then by `mode`: 1 at most 2 x seconds x rate, 2 at most seconds x rate
// and half the span, 3 as 2 but ending at rangeRight (the start held within the
// project). seconds 0 leaves the count.
void NoiseMeasureSpan(int64_t length, int64_t rangeRight, int64_t start, int64_t end, double seconds, int32_t kind,
                      int32_t mode, int32_t rate, int64_t* outStart, int64_t* outCount);

// What decides whether the prints must be measured again.
struct NoisePrintBook {
    int32_t lastResolution = -100, lastPrecision = -100, lastIndex = -100;
    int32_t currentIndex = 0;
    int32_t outdated = 1;
    int32_t force = 0;
    // The averaged noise spectrum of the last measurement: the mean of the two
    // channels' prints, or a mono sample's one print (kNoisePrintBins values).
    std::vector<float> averaged;
};
// averaged := (prints[0] + prints[1]) / 2, bin by bin (over the shorter of the two).
void AverageNoiseChannels(const std::vector<float> prints[2], std::vector<float>* averaged);
// outdated := 0 when resolution, precision and index equal the last measurement's.
void UpdateNoisePrintBook(NoisePrintBook* book, int32_t resolution, int32_t precision);

// Measures `noise` (one mono track, two mono tracks or one stereo track) into the
// denoiser's prints at FFT length n and precision code p: every channel over the
// whole project (at most 20,000 values a channel of a project longer than
// 100,000 frames), one mono channel copied into both prints, two averaged for the
// shown spectrum. The shown spectrum covers (start, count). With a book the
// prints are measured only when it says outdated (it records the measurement);
// without `withPrints` only the shown spectrum is measured. False when nothing
// could be read.
bool MeasureNoisePrint(DSPA_ParamLink* link, ProjektInfo* noise, int64_t start, int64_t count, int32_t n, int32_t p,
                       NoisePrintBook* book, bool withPrints = true);

// The measurement driver: nothing when either project is missing; the span by
// NoiseMeasureSpan with the working project's range end and the engine's edited
// mode; kinds 0 and 3 measure the prints, every kind the shown spectrum. Returns
// the frames the shown spectrum covered (0: nothing measured).
int64_t AnalyseNoiseSampleSpan(DSPA_ParamLink* link, ProjektInfo* working, ProjektInfo* noise, double seconds,
                               int32_t kind, int64_t start, int64_t end, int32_t mode, int32_t n, int32_t p,
                               NoisePrintBook* book);

// The real-time noise reduction's editor behind the compound bridge (the effect
// dialogs install it): runs it modally on the engine and answers 1 for OK, 2 for
// Cancel. Empty: nothing opens.
struct NoiseEditorHooks {
    int32_t (*openNoiseEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
};
NoiseEditorHooks& GetNoiseEditorHooks();
