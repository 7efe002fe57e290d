// The offline noise reduction's processing: settings, buffers, analyses, the
// spectral-subtraction kernel and the range and preview drivers.
#include "DSP/restore/OfflineNoiseReduction.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/fft/FftServices.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/restore/ProjectChannels.h"
#include "DSP/fft/SpectralFrames.h"
#include "DSP/fft/SpectralKernels.h"
#include "DSP/spectral/SpectralServices.h"
#include "audio/devices/AudioUnits.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

// Measures the magnitude spectrum of a noise sample and removes it from audio by spectral
// subtraction, either in place over a range or block by block for playback. EnsureNoiseSpectra
// fills the left, right and mean spectra first; both drivers then set up the shared FFT filter run
// and start the engine, which comes back through ReduceNoiseEngineFrame into ReduceNoiseFrame. The
// graph curves form a separate path that the kernel does not read. Settings, spectra, curves and
// gain history are globals in this namespace, so the drivers hold NoiseReductionLock while they
// run the engine.
int32_t NoiseKernelProcessed = 0;
float OfflineFilterVol = 0.0f;
ProjektInfo* NoisePreviewSample = nullptr;
int32_t StreamState = 2, StreamingPreview = 0, StreamBlockCount = 0, ChannelMode = 2, StreamChannelPick = 0,
        TestListening = 0, StreamLength = 0;

namespace {

NoiseReductionSettings g_settings;
NoiseReductionSmoothing g_smoothing;
SpectralFilterParams g_params{};
float g_spektrMin = 0.0f, g_spektrMax = 0.0f;

// The working buffers: left, right and mean noise spectra, then the kernel's.
enum : int {
    kBufLeft = 0, kBufRight, kBufMean, kBufScratchSpectrum, kBufMagnitudes, kBufResidual, kBufGains,
    kBufPreviousLeft, kBufPreviousRight, kBufMagnitudeCopy, kBufSpare1, kBufSpare2, kBufSpare3, kBufCount
};
float* g_buffers[kBufCount] = {};
// True only while every buffer exists. It says nothing about their content: g_spectraN tells
// whether spectra have been measured.
bool g_buffersReady = false;

std::vector<float> g_spectrumCurve, g_resultCurve, g_filterCurve;

// The last-processing record the dialog's Preview compares.
struct ProcessingRecord {
    // The starting values lie outside the settings' ranges (level is 1 to 3, for example), so a
    // fresh record cannot match and the first comparison reports a change.
    int32_t level = -100, precision = -100, fine = -100, resolution = -100, n = -100, processed = -100, sample = -100;
    int32_t attack = -100, release = -100, staticSmooth = -100, mix = -110;
} g_last;


// A power of two has a single set bit, so clearing its lowest bit leaves 0: 4096 & 4095 is 0,
// while 3000 & 2999 is not. The n > 0 test is needed because 0 would pass the bit test.
bool PowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The raw parameters are validated at each use, so the stored values may be out of range without
// reaching a buffer size or a transform.
int32_t CurrentN() { return ValidNoiseResolution(g_params.Resolution); }
int32_t CurrentPrecision() { return ValidNoisePrecision(g_params.Filter_Precision); }

void EnsureCurves(int32_t n) {
    const size_t half = static_cast<size_t>(n / 2);
    // The three curves change length together, so testing one is enough. A new length discards the
    // measured curve and leaves 1.0 in each bin until the next analysis.
    if (g_spectrumCurve.size() != half) {
        g_spectrumCurve.assign(half, 1.0f);
        g_resultCurve.assign(half, 1.0f);
        g_filterCurve.assign(half, 1.0f);
    }
}

// The noise spectra that the kernel subtracts: the three working buffers when
// they exist (N/2 values, measured at `n`).
int32_t g_spectraN = 0;

}  // namespace

NoiseReductionSettings& GetNoiseReductionSettings() { return g_settings; }
NoiseReductionSmoothing& GetNoiseReductionSmoothing() { return g_smoothing; }
SpectralFilterParams& OfflineFilterParams() { return g_params; }
float& SpektrMin() { return g_spektrMin; }
float& SpektrMax() { return g_spektrMax; }
std::recursive_mutex& NoiseReductionLock() {
    // Recursive because holders call functions that lock again: UpdateNoiseAbsorption calls
    // UpdateAdjustedNoiseSpectrum, and ResetNoiseReductionForOpening calls
    // AllocNoiseReductionBuffers. A plain mutex must not be locked twice by one thread.
    static std::recursive_mutex m;
    return m;
}
// The references stay valid for the whole run, but a pointer taken from data() may not survive a
// change of resolution, since EnsureCurves reassigns the vectors.
std::vector<float>& NoiseSpectrumCurve() { return g_spectrumCurve; }
std::vector<float>& NoiseResultCurve() { return g_resultCurve; }
std::vector<float>& NoiseFilterCurve() { return g_filterCurve; }

namespace {
std::vector<float> g_otherCurves[2][3];  // modes 2, 3: spectrum, filter, result
}
// Modes 2 and 3 map to rows 0 and 1 of g_otherCurves; any other mode gives the noise reduction's
// own curve. The column order (spectrum, filter, result) must agree across these three accessors.
std::vector<float>& SpectrumCurve(int32_t mode) { return mode == 2 || mode == 3 ? g_otherCurves[mode - 2][0] : g_spectrumCurve; }
std::vector<float>& FilterCurve(int32_t mode) { return mode == 2 || mode == 3 ? g_otherCurves[mode - 2][1] : g_filterCurve; }
std::vector<float>& ResultCurve(int32_t mode) { return mode == 2 || mode == 3 ? g_otherCurves[mode - 2][2] : g_resultCurve; }

// ---- buffers ----

bool AllocNoiseReductionBuffers() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    if (g_buffersReady) return true;
    bool ok = true;
    for (float*& b : g_buffers) {
        // A buffer kept from an earlier incomplete attempt is reused, so a repeated call requests
        // only what is still absent.
        if (b) continue;
        // The trailing parentheses zero the floats, so the gain history and the spectra start at
        // 0. The nothrow form returns null, which is reported through the result instead of an
        // exception.
        b = new (std::nothrow) float[kNoiseBufferFloats]();
        if (!b) ok = false;
    }
    g_buffersReady = ok;
    g_settings.left = g_buffers[kBufLeft];
    g_settings.right = g_buffers[kBufRight];
    g_settings.mean = g_buffers[kBufMean];
    return ok;
}

void FreeNoiseReductionBuffers() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    if (!g_buffersReady) return;
    for (float*& b : g_buffers) {
        delete[] b;
        b = nullptr;
    }
    g_settings.left = g_settings.right = g_settings.mean = nullptr;
    g_buffersReady = false;
    // The measured spectra went with the buffers. A length of 0 makes ReduceNoiseEngineFrame pass
    // frames through and makes the next CheckNoiseAnalysisCurrent ask for a measurement.
    g_spectraN = 0;
}

bool NoiseReductionBuffersReady() { return g_buffersReady; }

// ---- settings ----

int32_t ValidNoiseResolution(int32_t n) { return PowerOfTwo(n) && n >= 256 && n <= 8192 ? n : 4096; }

int32_t ValidNoisePrecision(int32_t p) {
    switch (p) {
        case 2: case 3: case 4: case 7: case 8: case 10: return p;
        default: return 3;
    }
}

float NoiseAbsorptionFactor(int32_t strength, int32_t fine) {
    // The fine steps are wider upwards than downwards: strength 4 with fine 10 gives about 5.50,
    // and with fine -10 about 3.19. The two factors are the reciprocals of 6.66 and 12.33 in
    // NoiseFineFromAbsorption and must change with them.
    return fine >= 0 ? strength + fine * 0.15015015f : strength + fine * 0.081103005f;
}

int32_t NoiseFineFromAbsorption(float alpha, int32_t strength) {
    const float d = alpha - static_cast<float>(strength);
    // The cast truncates toward zero: alpha 5 at strength 4 gives 6.66, so 6, and alpha 3 gives
    // -12.33, so -12.
    return static_cast<int32_t>(alpha >= strength ? d * 6.66f : d * 12.33f);
}

void UpdateNoiseAbsorption() {
    // Held over both steps, so that another holder of the lock never sees a new factor beside an
    // adjusted curve made with the old one.
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    g_settings.absorption = NoiseAbsorptionFactor(g_settings.strength, g_settings.fine);
    UpdateAdjustedNoiseSpectrum();
}

float NoiseTonalThreshold(int32_t n, int32_t s, int32_t base) {
    // This value lies below the -999 limit in SuppressTonalPeaks, so short transforms skip that
    // pass altogether. With base -65 and s 5, length 4096 gives -75 dB and 8192 gives -60 dB.
    if (n <= 2048) return -1000.0f;
    if (n == 4096) return static_cast<float>(base + s - 15);
    return static_cast<float>(base + s);
}

// ---- smoothing ----

void SmoothBlockMeans(float* v, int32_t n, int32_t width) {
    const int32_t half = n / 2;
    if (!v || width <= 1) return;
    for (int32_t s = 0; s < half; s += width) {
        // The last block may be shorter and is divided by its own size: n = 16 and width 3 give
        // bins 0-2, 3-5 and 6-7.
        const int32_t e = std::min(half, s + width);
        double sum = 0.0;
        for (int32_t i = s; i < e; ++i) sum += v[i];
        const float m = static_cast<float>(sum / (e - s));
        for (int32_t i = s; i < e; ++i) v[i] = m;
    }
}

void SuppressTonalPeaks(float* gains, const float* residuals, int32_t n, float threshold) {
    const int32_t half = n / 2;
    if (!gains || !residuals || threshold <= -999.0f) return;
    // Full scale: a sine of amplitude 32768 gives a bin of n/2 x 32768.
    const float fullScale = 0.5f * static_cast<float>(n) * 32768.0f;
    // The first and last bins are left alone because each lacks a neighbour. Working in place is
    // order-independent: a cleared bin already had both neighbours at 0, so clearing it cannot
    // make another bin isolated.
    for (int32_t k = 1; k + 1 < half; ++k) {
        if (gains[k] <= 0.0f || gains[k - 1] > 0.0f || gains[k + 1] > 0.0f) continue;
        // At n = 4096 full scale is 67108864, so a residual of about 6711 is -80 dB and is cleared
        // at a threshold of -75. The floor of 1e-12 keeps the logarithm finite for a zero
        // residual.
        const float level = 20.0f * std::log10(std::max(residuals[k], 1e-12f) / fullScale);
        if (level < threshold) gains[k] = 0.0f;
    }
}

void SmoothAttackRelease(float* gains, float* previous, int32_t n, int32_t attack, int32_t release) {
    // Attack is divided by 102, so 100 still lets a gain rise slowly (ka about 0.98). Release is
    // divided by 100, so 100 gives kr = 1 and the gain holds instead of falling.
    const float ka = attack * 0.009803922f, kr = release * 0.01f;
    for (int32_t k = 0; k < n / 2; ++k) {
        const float g = gains[k], p = previous[k];
        // With attack 51 a gain going from 0.2 to 0.8 yields 0.5. The smoothed value, not the raw
        // one, becomes the history, so the approach is exponential over the frames.
        const float q = g >= p ? p * ka + g * (1.0f - ka) : p * kr + g * (1.0f - kr);
        gains[k] = previous[k] = q;
    }
}

void SmoothBlocksInterpolated(float* v, int32_t n, int32_t width) {
    if (!v || width <= 1) return;
    SmoothSpectrumBands(v, v, n, width);
}

// ---- the noise-print analysis ----

int32_t AnalyseNoiseSample(ProjektInfo* noise, float seconds, bool limits) {
    // The curves are the dialog's (user-interface thread); the playback thread never
    // reads them, so the measurement, which pumps messages, holds no lock.
    const int32_t n = CurrentN();
    const int32_t half = n / 2;
    EnsureCurves(n);
    const std::vector<ProjectChannel> chans = ProjectChannels(noise);
    // No channels means nothing to measure; EnsureCurves may already have reset the curves if the
    // resolution changed.
    if (chans.empty()) return 0;
    const int64_t total = ProjectChannelFrames(chans[0]);
    const int32_t rate = noise->pi_SampleRate > 0 ? noise->pi_SampleRate : 44100;
    int64_t len = total;
    if (seconds > 0.0f) len = std::min<int64_t>(total, static_cast<int64_t>(2.0 * seconds * rate));
    if (total < n) ShowMessageRes(n == 2048 ? 201 : 200, 0);
    int64_t hop, whole;
    bool partial;
    // Smaller hops overlap the frames. With len 10000 and n 4096 the default takes 2 whole frames
    // plus the 1808 left over, case 1 takes 4 at hop 2048 with no extra one, and case 2 takes 19
    // at hop 512 plus one for the remaining 272.
    switch (g_params.Analyse_Precision) {
        case 1: hop = n / 2, whole = 2 * len / n, partial = whole < 3; break;
        case 2: hop = n / 8, whole = 8 * len / n, partial = true; break;
        default: hop = n, whole = len / n, partial = whole < 6; break;
    }
    const int64_t rest = len - whole * hop;
    const int64_t frames = whole + (partial && rest > 0 ? 1 : 0);
    if (frames <= 0) return 0;  // nothing to measure: the old print stays
    std::vector<double> sum(static_cast<size_t>(half), 0.0);
    // Two floats more than n, because the transform of n real values returns n/2 + 1 complex bins
    // in the same array.
    std::vector<float> frame(static_cast<size_t>(n + 2)), data;
    StartProgress(0, static_cast<int32_t>(frames * static_cast<int64_t>(chans.size())), 312, 0, 0);
    int32_t step = 0;
    for (const ProjectChannel& c : chans) {
        if (!ReadProjectChannel(c, 0, len, &data)) break;
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t p = f * hop;
            std::fill(frame.begin(), frame.end(), 0.0f);
            // Overlapping frames near the end can run past len even when counted as whole: at n
            // 4096, hop 2048 and len 10000 the fourth starts at 6144 and has 3856 values.
            const int64_t have = std::min<int64_t>(n, len - p);
            for (int64_t i = 0; i < have; ++i) frame[i] = data[static_cast<size_t>(p + i)];
            // A short tail repeats until the frame is full.
            if (have > 0 && have < n)
                for (int64_t i = have; i < n; ++i) frame[i] = frame[i % have];
            // A Hann window, falling to 0 at both ends. It comes after the tail has been repeated,
            // so a short frame is tapered over its full length as well.
            if (g_params.Analyse_Accuracy == 2)
                for (int32_t k = 0; k < n; ++k)
                    frame[k] *= 0.5f * (1.0f - std::cos(6.2831853f * k / static_cast<float>(n - 1)));
            RealFft(frame.data(), n);
            for (int32_t k = 0; k < half; ++k)
                sum[k] += std::sqrt(frame[2 * k] * frame[2 * k] + frame[2 * k + 1] * frame[2 * k + 1]);
            SetProgress(++step, 1);
        }
    }
    StopProgress();
    // Divided by the frames summed per channel (the partial one included); both
    // channels of a two-channel sample count when "Channels" is both.
    const double divisor = static_cast<double>(frames) * (chans.size() == 2 && g_params.Channels == 3 ? 2 : 1);
    std::vector<float>& o = g_spectrumCurve;
    for (int32_t k = 0; k < half; ++k) {
        // The floor of 1 keeps the curve above 0 even for digital silence, so the ratio in
        // UpdateAdjustedNoiseSpectrum has a usable divisor. Ten mono frames of silence at n = 4096
        // give 0.1 x 100 / 4096, about 0.0024.
        const double v = std::max(sum[k], 1.0) / divisor;
        o[k] = static_cast<float>(v * 100.0 / n);
    }
    if (limits) {
        float mx = 0.0f;
        // The five lowest bins are left out of the display limits, though they stay in the curve.
        // The minimum starts from the maximum just found, so it needs no artificial large value.
        for (int32_t k = 5; k < half; ++k) mx = std::max(mx, o[k]);
        float mn = mx;
        for (int32_t k = 5; k < half; ++k) mn = std::min(mn, o[k]);
        g_spektrMax = mx, g_spektrMin = mn;
    }
    // The adjusted and ratio curves derive from the measured one and would otherwise still
    // describe the previous print.
    UpdateAdjustedNoiseSpectrum();
    return static_cast<int32_t>(frames);
}

void UpdateAdjustedNoiseSpectrum() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    EnsureCurves(CurrentN());
    const size_t half = g_spectrumCurve.size();
    // Always restarts from the measured curve, so repeated calls do not pile up gain or smoothing.
    for (size_t k = 0; k < half; ++k) g_resultCurve[k] = g_spectrumCurve[k] * g_settings.absorption;
    // SmoothBlockMeans takes an FFT length and halves it, hence 2 * half.
    if (g_smoothing.staticSmooth > 0) SmoothBlockMeans(g_resultCurve.data(), static_cast<int32_t>(2 * half), g_smoothing.staticSmooth);
    // Without smoothing the ratio is simply the absorption factor. With it, measured values 2 and
    // 4 at factor 3 become 6 and 12, then 9 and 9 in a block of two, giving ratios 4.5 and 2.25.
    for (size_t k = 0; k < half; ++k)
        g_filterCurve[k] = g_spectrumCurve[k] != 0.0f ? g_resultCurve[k] / g_spectrumCurve[k] : 1.0f;
}

// ---- the per-channel noise spectra ----

void CheckNoiseAnalysisCurrent() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    // The flag is recomputed from scratch on each call, so setting reanalyse alone does not force
    // a measurement; one of the recorded values must differ. g_spectraN is tested too because
    // freeing the buffers leaves analysedN unchanged.
    g_settings.reanalyse = (g_settings.analysedPrecision == CurrentPrecision() && g_settings.analysedN == CurrentN() &&
                            g_settings.analysedSample == g_settings.selectedSample && g_spectraN == CurrentN())
                               ? 0
                               : 1;
}

bool EnsureNoiseSpectra(ProjektInfo* noise) {
    CheckNoiseAnalysisCurrent();
    const int32_t n = CurrentN(), precision = CurrentPrecision();
    // With current spectra `noise` is not touched at all.
    if (!g_settings.reanalyse) return true;
    if (!g_buffersReady && !AllocNoiseReductionBuffers()) return false;
    const std::vector<ProjectChannel> chans = ProjectChannels(noise);
    if (chans.empty()) return false;
    // Measured outside the lock, handed over finished.
    constexpr int64_t kMaxNoiseValues = 1000000;
    std::vector<std::vector<float>> spectra;
    bool ok = true;
    for (size_t c = 0; c < chans.size() && ok; ++c) {
        // At most the first million values of each channel are measured, which bounds both memory
        // and time for long noise samples.
        const int64_t len = std::min(ProjectChannelFrames(chans[c]), kMaxNoiseValues);
        std::vector<float> data;
        if (!ReadProjectChannel(chans[c], 0, len, &data)) {
            ok = false;
            break;
        }
        std::vector<float> out(static_cast<size_t>(n / 2), 0.0f);
        StartProgress(0, static_cast<int32_t>(len / std::max(n, 1)) + 8, 205, static_cast<int32_t>(c) + 1,
                      static_cast<int32_t>(chans.size()));
        AnalyseNoisePrintValues([&](int64_t i) { return data[static_cast<size_t>(i)]; }, len, n, precision, out.data());
        StopProgress();
        spectra.push_back(std::move(out));
    }
    // A failed read returns before anything is overwritten: the old spectra stay usable and the
    // reanalyse flag stays 1, so the next call tries again.
    if (!ok) return false;
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    const int32_t half = n / 2;
    float* l = g_buffers[kBufLeft];
    float* r = g_buffers[kBufRight];
    float* m = g_buffers[kBufMean];
    // A mono print fills all three buffers, so whichever channel ReduceNoiseEngineFrame is asked
    // for finds a valid spectrum.
    if (spectra.size() == 1) {
        std::copy(spectra[0].begin(), spectra[0].end(), m);
        std::copy(m, m + half, l);
        std::copy(m, m + half, r);
    } else {
        std::copy(spectra[0].begin(), spectra[0].end(), l);
        std::copy(spectra[1].begin(), spectra[1].end(), r);
        for (int32_t k = 0; k < half; ++k) m[k] = 0.5f * (l[k] + r[k]);
    }
    // The key is stored only after the spectra are in place and under the same lock. These are the
    // values CheckNoiseAnalysisCurrent compares, and g_spectraN is the length the kernel accepts.
    g_spectraN = n;
    g_settings.analysedN = n;
    g_settings.analysedPrecision = g_settings.analysedPrecisionCopy = static_cast<int16_t>(precision);
    g_settings.analysedSample = g_settings.selectedSample;
    g_settings.reanalyse = 0;
    return true;
}

// ---- the kernel ----

void ReduceNoiseFrame(float* frame, float* x0, int32_t n, float* mag, float* scratch, float* gains,
                      const float* noise, float* previous) {
    const int32_t half = n / 2;
    const NoiseReductionSmoothing& sm = g_smoothing;
    const int32_t a = sm.attack, r = sm.release, s = sm.staticSmooth, mix = sm.mix;
    const bool smoothing = a > 0 || r > 0 || s > 0;
    // The factor acts on power, so magnitudes are scaled by its root: absorption 4 subtracts twice
    // the noise, and a bin of 500 over noise 100 gets gain 1 - 200 / 500 = 0.6. The graph's
    // adjusted curve uses the factor itself, so it is not the amount subtracted here.
    const float root = std::sqrt(std::max(g_settings.absorption, 0.0f));
    RealFftUnlocked(frame, n);
    // The loops cover bins 0 to n/2 - 1. The Nyquist bin at frame[n] and frame[n + 1] gets no gain
    // and enters the inverse transform as it came.
    for (int32_t k = 0; k < half; ++k) {
        float& re = frame[2 * k];
        float& im = frame[2 * k + 1];
        // An exact zero counts as 0.0001 in the magnitude only: written back into
        // the spectrum it would add a component the input never had (a quiet
        // float input would come back with a tone at the Nyquist frequency).
        const float mr = re == 0.0f ? 0.0001f : re, mi = im == 0.0f ? 0.0001f : im;
        mag[k] = std::sqrt(mr * mr + mi * mi);
        // The untouched spectrum must be saved before a removed bin is overwritten below, because
        // the mix adds it back.
        x0[2 * k] = re, x0[2 * k + 1] = im;
        const float sub = root * noise[k];
        if (!smoothing) {
            gains[k] = std::max(0.0f, 1.0f - sub / mag[k]);
            continue;
        }
        // The squares of very small components can underflow to 0 even though zero components were
        // replaced above, so the divisor needs its own guard.
        const float m = mag[k] == 0.0f ? 1e-12f : mag[k];
        float g = 1.0f - sub / m;
        // What is left of the bin after subtraction, used as the level in SuppressTonalPeaks. It
        // has to be taken before mag[k] is replaced.
        if (s > 0) scratch[k] = std::max(mag[k] - sub, 0.0f);
        if (g <= 0.0f) {
            g = 0.0f;
            // re and im are references into the frame. Smoothing can raise the gain of a removed
            // bin above 0 again, through release or from neighbouring bins; with 0.01 in place
            // almost nothing comes through, where the original value would bring the noise back.
            re = im = 0.01f;
            if (a > 0 || r > 0) mag[k] = 0.01f;
        }
        gains[k] = g;
    }
    // Runs before the time smoothing, so that an isolated peak is gone before it can enter the
    // gain history and ring on over later frames.
    if (s > 0) SuppressTonalPeaks(gains, scratch, n, NoiseTonalThreshold(n, s, sm.tonalBase));
    if (a > 0 || r > 0) {
        // A one-shot request: the history becomes the current gains, so this frame passes the
        // smoothing unchanged instead of fading from old values. The flag is then cleared.
        if (g_smoothing.reset == 1) {
            std::copy(gains, gains + half, previous);
            g_smoothing.reset = 0;
        }
        SmoothAttackRelease(gains, previous, n, a, r);
    }
    // Static smoothing 1 therefore runs only the tonal pass; 2 is also without effect here, as a
    // width of 1 is ignored. It follows the time smoothing, so the stored history stays free of
    // the spreading across bins.
    if (s > 1) SmoothBlocksInterpolated(gains, n, s - 1);
    if (mix >= 40) {
        for (int32_t k = 0; k < half; ++k) frame[2 * k] *= gains[k], frame[2 * k + 1] *= gains[k];
    } else {
        // Mix is the level of the original in dB below full: 20 gives d = 0.1, so 90 % reduced and
        // 10 % original, and 0 gives the original alone. From 40 upwards the original is left out
        // completely.
        const float d = std::pow(10.0f, -static_cast<float>(mix) / 20.0f);
        for (int32_t k = 0; k < half; ++k) {
            frame[2 * k] = (1.0f - d) * frame[2 * k] * gains[k] + d * x0[2 * k];
            frame[2 * k + 1] = (1.0f - d) * frame[2 * k + 1] * gains[k] + d * x0[2 * k + 1];
        }
    }
    CcsFft(frame, n);
    NoiseKernelProcessed = 1;
    OfflineFilterVol = 100.0f;
}

// ---- the drivers ----

void ReduceNoiseEngineFrame(float* frame, int32_t n, int32_t channel) {
    // Spectra measured at another length (or none) leave the frame as it is.
    if (!g_buffersReady || g_spectraN != n || !frame) return;
    const float* noise = channel == 1 ? g_buffers[kBufRight] : channel == 2 ? g_buffers[kBufMean] : g_buffers[kBufLeft];
    // Channel 2 shares the left history, so the mean and the left channel must not alternate
    // within one run. The scratch buffers are shared by all channels, which makes frames strictly
    // sequential.
    float* previous = channel == 1 ? g_buffers[kBufPreviousRight] : g_buffers[kBufPreviousLeft];
    ReduceNoiseFrame(frame, g_buffers[kBufScratchSpectrum], n, g_buffers[kBufMagnitudes], g_buffers[kBufResidual],
                     g_buffers[kBufGains], noise, previous);
}

namespace {

void ClearPreviousGains() {
    if (!g_buffers[kBufPreviousLeft] || !g_buffers[kBufPreviousRight]) return;
    // After clearing, gains climb from 0 at the attack rate unless a reset is pending: at attack
    // 51 a steady gain of 1 gives 0.5 in the first frame and 0.75 in the second.
    std::fill(g_buffers[kBufPreviousLeft], g_buffers[kBufPreviousLeft] + kNoiseBufferFloats, 0.0f);
    std::fill(g_buffers[kBufPreviousRight], g_buffers[kBufPreviousRight] + kNoiseBufferFloats, 0.0f);
}

// Values per frame of the project's layout: 2 for one two-channel sample or a
// left / right pair, else 1.
int32_t LayoutChannels(ProjektInfo* pi) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return 0;
    // Must follow the same choice as RunNoiseThroughEngine, since ReducePreviewBlock sizes its
    // block from this count.
    return first->si_Channels == 2 || (pi->pi_Mode == 2 && NextOf(first)) ? 2 : 1;
}

// One call of the offline spectral engine as its noise-reduction user, at the
// length and precision the noise spectra were measured with, over [start, start +
// length) of the project by its channel layout: one interleaved two-channel
// sample, a left / right pair, or one mono sample. The run record says whether
// it filters in place or fills the next preview block.
void RunNoiseThroughEngine(ProjektInfo* pi, int64_t start, int64_t length) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return;
    FftFilterSettings& s = GetFftFilterSettings();
    {
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        // Taken from the measured spectra and not from the dialog's current choice:
        // ReduceNoiseEngineFrame passes frames of any other length through unreduced.
        s.Resolution = g_spectraN;
        s.Filter_Precision = ValidNoisePrecision(g_settings.analysedPrecision);
    }
    GetFftFilterRun().effectType = 3;
    // si_Size counts values over all channels, so it is divided down to frames; the lower bound of
    // 1 avoids a division by zero.
    const int64_t frames = first->si_Size / std::max<int32_t>(1, first->si_Channels);
    SampleInfo* second = NextOf(first);
    if (first->si_Channels == 2)
        RunFftFilterEngine(1, first, first, start, length, length, frames, 0, 2, 2, 2, 0, 0, 0);
    else if (pi->pi_Mode == 2 && second)
        RunFftFilterEngine(1, first, second, start, length, length, frames, 0, 2, 1, 1, 0, 0, 0);
    else
        RunFftFilterEngine(1, first, nullptr, start, length, length, frames, 0, 1, 1, 1, 0, 0, 0);
}

}  // namespace

int32_t PrepareNoisePreviewBlock(ProjektInfo* pi, ProjektInfo* noise, int32_t start, int32_t end) {
    if (!pi || end <= start || !HeadOf<SampleInfo>(&pi->pi_TrackList)) return 0;
    // Called before the lock is taken, because the measurement can be long and drives the progress
    // display. A null `noise` means the spectra already in the buffers are used.
    if (noise && !EnsureNoiseSpectra(noise)) return 0;
    // Held for the whole run, so a preview block asked for meanwhile waits and cannot disturb the
    // shared scratch buffers or run record.
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    if (!g_buffersReady || g_spectraN <= 0) return 0;
    ClearPreviousGains();
    FftFilterRun& run = GetFftFilterRun();
    run.preview = 0, run.runState = 2, run.readOffset = 0, run.sourceMode = 2, run.singleStream = 0;
    // Escape during the run asks whether to stop; stopping leaves the rest of the
    // range as it was.
    KeepRunning = 1;
    AbortPolling = 1;
    RunNoiseThroughEngine(pi, start, end - start);
    AbortPolling = 0;
    // Read before the flag is set back to 1; a run that was stopped would otherwise be reported as
    // complete.
    const int32_t done = KeepRunning ? 1 : 0;
    KeepRunning = 1;
    return done;
}

bool ReducePreviewBlock(ProjektInfo* pi, int64_t position, int32_t frames, float* out, bool restart) {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    if (!pi || !out || frames <= 0) return false;
    const int32_t count = LayoutChannels(pi);
    if (!count) return false;
    const int32_t values = frames * count;
    // Cleared first, so each later failure, and any part the engine does not fill, is heard as
    // silence and not as old buffer content.
    std::fill(out, out + values, 0.0f);
    // Without spectra the block stays silent.
    if (!g_buffersReady || g_spectraN <= 0 || values > static_cast<int32_t>(131072)) return false;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const int64_t total = first->si_Size / std::max<int32_t>(1, first->si_Channels);
    // The marks may stand in either order. An empty range means the whole sample.
    int64_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    int64_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (b <= a) a = 0, b = total;
    const int64_t span = b - a;
    if (span <= 0) return false;
    FftFilterRun& run = GetFftFilterRun();
    // Only a restart resets the history and the read offset; later blocks continue from the state
    // the engine kept, which is what joins them without a break.
    if (restart) {
        ClearPreviousGains();
        run.runState = 1;
        // The second modulo keeps the offset non-negative for a position before the range: with a
        // = 1000 and span = 400, position 900 gives 300 and 1900 gives 100.
        run.readOffset = ((position - a) % span + span) % span;
        GetFftFilterCurves().frameNumber = 1.0f;
    }
    run.preview = 1, run.blockLength = values, run.playPosition = position;
    run.sourceMode = 2, run.previewChannel = 0;
    RunNoiseThroughEngine(pi, a, span);
    // The run record is shared with the in-place filter, so the preview mark is removed as soon as
    // the block is done.
    run.preview = 0;
    const std::vector<float>& block = FftPreviewBlock();
    const int32_t have = std::min<int32_t>(values, static_cast<int32_t>(block.size()));
    std::copy(block.begin(), block.begin() + have, out);
    return true;
}

void RecordNoiseProcessing() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    // ProcessingRecord, this function and NoiseProcessingUnchanged must list the same values: a
    // setting added to only some of them goes unnoticed or always counts as changed.
    g_last.level = g_settings.level, g_last.precision = g_params.Filter_Precision, g_last.fine = g_settings.fine;
    g_last.resolution = g_settings.resolution, g_last.n = g_params.Resolution, g_last.processed = NoiseKernelProcessed;
    g_last.sample = g_settings.selectedSample;
    g_last.attack = g_smoothing.attack, g_last.release = g_smoothing.release;
    g_last.staticSmooth = g_smoothing.staticSmooth, g_last.mix = g_smoothing.mix;
    g_smoothing.lastAttack = g_smoothing.attack, g_smoothing.lastRelease = g_smoothing.release;
    g_smoothing.lastStatic = g_smoothing.staticSmooth, g_smoothing.lastMix = g_smoothing.mix;
    g_settings.processedSample = g_settings.selectedCopy;
}

bool NoiseProcessingUnchanged() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    return g_last.level == g_settings.level && g_last.precision == g_params.Filter_Precision &&
           g_last.fine == g_settings.fine && g_last.resolution == g_settings.resolution &&
           g_last.n == g_params.Resolution && g_last.processed == NoiseKernelProcessed &&
           g_last.sample == g_settings.selectedSample && g_last.attack == g_smoothing.attack &&
           g_last.release == g_smoothing.release && g_last.staticSmooth == g_smoothing.staticSmooth &&
           g_last.mix == g_smoothing.mix;
}

void ResetNoiseReductionForOpening() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    // No valid length or precision equals -100, so CheckNoiseAnalysisCurrent keeps asking for a
    // measurement until EnsureNoiseSpectra has stored new values.
    g_settings.analysedN = -100;
    g_settings.analysedPrecision = g_settings.analysedPrecisionCopy = -100;
    g_smoothing.lastAttack = g_smoothing.lastStatic = -100;
    g_smoothing.lastMix = -110;
    g_last = ProcessingRecord{};
    g_settings.reanalyse = 1;
    // The result can be ignored here because EnsureNoiseSpectra tries again when the buffers are
    // not ready.
    AllocNoiseReductionBuffers();
}

void EndSpectralPreview() { StreamState = -1; }

namespace {

// Fills the unit's next buffer from `block` (frames of the project's channels):
// each float truncated toward zero, held within the 16-bit range.
int FillPreviewUnit(AudioOutUnit* u, bool (*block)(ProjektInfo*, int64_t, int32_t, float*, bool)) {
    if (!u || !u->pu_Project) return 0;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    // The buffer just before pu_NextSlot, wrapping round: with 4 buffers and next slot 0 this is
    // slot 3. Adding count first keeps the modulo from going negative.
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    // The float block the engine fills: at most 131072 values.
    static std::vector<float> values(131072), frames(131072);
    const int32_t total = std::min<int32_t>(u->pu_BufferBytes / 2, static_cast<int32_t>(values.size()));
    StreamLength = total;
    const int32_t n = u->pu_Frames;
    // The unit's channel count follows from its buffer size: 8192 bytes hold 4096 values, which at
    // 2048 frames makes 2 channels.
    const int32_t channels = n > 0 ? std::max(1, total / n) : 1;
    if (out) {
        std::fill(out, out + total, int16_t{0});
        const bool restart = StreamBlockCount == 0;
        // 65536 frames of two channels are exactly the 131072 floats available. If the block
        // fails, the zeros written above are played.
        if (n > 0 && n <= 65536 && block(u->pu_Project, u->pu_RenderPosition, n, frames.data(), restart)) {
            const int32_t have = static_cast<int32_t>(ProjectChannels(u->pu_Project).size());
            for (int32_t i = 0; i < n; ++i)
                for (int32_t c = 0; c < channels; ++c) {
                    const float* f = &frames[static_cast<size_t>(i) * have];
                    float v;
                    // Mode and channel pick matter only when a two-channel project plays on a mono
                    // unit: the mean in mode 1, one chosen side in mode 0. Otherwise channels map
                    // one to one, and a mono project is repeated on each output channel.
                    if (channels == 1 && have == 2 && ChannelMode == 1) v = 0.5f * (f[0] + f[1]);
                    else if (channels == 1 && have == 2 && ChannelMode == 0) v = f[std::clamp(StreamChannelPick, 0, 1)];
                    else v = f[std::min(c, have - 1)];
                    values[static_cast<size_t>(i) * channels + c] = v;
                }
            for (int32_t i = 0; i < total; ++i)
                out[i] = static_cast<int16_t>(std::clamp(std::trunc(values[i]), -32768.0f, 32767.0f));
        }
        ++StreamBlockCount;
    }
    // Advances after a silent block too, so the position keeps pace with what the unit plays. It
    // is not wrapped here; ReducePreviewBlock folds it into the range on a restart.
    u->pu_RenderPosition += n;
    return 1;
}

}  // namespace

int PreviewNoiseReductionBlock(AudioOutUnit* u) { return FillPreviewUnit(u, ReducePreviewBlock); }
