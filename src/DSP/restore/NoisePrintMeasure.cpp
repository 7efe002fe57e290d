// The real-time denoiser's noise-print measurement and its span rules.
#include "DSP/restore/NoisePrintMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/restore/ProjectChannels.h"
#include "engine/Lists.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

namespace {


bool NpmValidN(int32_t n) { return n >= 256 && n <= 32768 && (n & (n - 1)) == 0; }

}  // namespace

NoiseEditorHooks& GetNoiseEditorHooks() {
    static NoiseEditorHooks hooks;
    return hooks;
}

void FoldNoisePrintBins(const float* in, int32_t half, float* out, int32_t outBins) {
    if (!in || !out || half <= 0 || outBins <= 0) return;
    for (int32_t i = 0; i < outBins; ++i) {
        const int64_t a = static_cast<int64_t>(i) * half / outBins;
        int64_t b = static_cast<int64_t>(i + 1) * half / outBins;
        if (b <= a) b = a + 1;
        double sum = 0.0;
        for (int64_t k = a; k < b && k < half; ++k) sum += in[k];
        out[i] = static_cast<float>(sum / static_cast<double>(b - a));
    }
}

void NoiseMeasureSpan(int64_t length, int64_t rangeRight, int64_t start, int64_t end, double seconds, int32_t kind,
                      int32_t mode, int32_t rate, int64_t* outStart, int64_t* outCount) {
    length = std::max<int64_t>(length, 0);
    int64_t count;
    if (start >= 0 && start < end && end <= length) {
        count = end - start;
    } else {
        start = 0;
        count = length;
    }
    if (kind == 1) count = std::min<int64_t>(count, 7938000);
    const double r = rate > 0 ? rate : 44100;
    if (mode == 1) {
        if (seconds != 0.0) count = std::min<int64_t>(count, static_cast<int64_t>(2.0 * seconds * r));
    } else if (mode == 2 || mode == 3) {
        if (seconds != 0.0) count = std::min<int64_t>(static_cast<int64_t>(seconds * r), count / 2);
        if (mode == 3) {
            // The span before the range end; a range that ends early would start the
            // span before the project, so the start is held within it.
            start = std::clamp<int64_t>(rangeRight - count, 0, std::max<int64_t>(length - count, 0));
        }
    }
    if (outStart) *outStart = start;
    if (outCount) *outCount = std::max<int64_t>(count, 0);
}

void UpdateNoisePrintBook(NoisePrintBook* book, int32_t resolution, int32_t precision) {
    if (!book) return;
    book->outdated = book->lastPrecision == precision && book->lastResolution == resolution &&
                             book->lastIndex == book->currentIndex
                         ? 0
                         : 1;
}

namespace {

// One channel pass of the print measurement: the whole channel (at most 20,000
// values of one longer than 100,000 frames) measured at length n and precision p,
// folded to the print's bins and brought to the level of a 2048-point transform.
bool RunNoiseAnalysis(const ProjectChannel& channel, int32_t n, int32_t p, std::vector<float>* print) {
    const int32_t half = n / 2;
    const int64_t frames = ProjectChannelFrames(channel);
    const int64_t len = frames > 100000 ? 20000 : frames;
    std::vector<float> data;
    if (!ReadProjectChannel(channel, 0, len, &data)) return false;
    std::vector<float> measured(static_cast<size_t>(half), 0.0f);
    if (!AnalyseNoisePrintValues([&](int64_t i) { return data[static_cast<size_t>(i)]; }, len, n, p, measured.data()))
        return false;
    print->assign(kNoisePrintBins, 0.0f);
    FoldNoisePrintBins(measured.data(), half, print->data());
    // The buffers stand for a 2048-point transform, whose bins the kernel gates: a
    // print's bin level falls with the square root of the length it was measured
    // at, so another length is brought to that level.
    const float level = std::sqrt(static_cast<float>(n) / (2.0f * kNoisePrintBins));
    for (float& v : *print) v *= level;
    return true;
}

// A mono noise sample's one print, measured into the averaged spectrum, stands for
// both channels.
void CopyNoiseToChannels(const std::vector<float>& averaged, std::vector<float> prints[2]) {
    prints[0] = averaged;
    prints[1] = averaged;
}

}  // namespace

void AverageNoiseChannels(const std::vector<float> prints[2], std::vector<float>* averaged) {
    const size_t n = std::min(prints[0].size(), prints[1].size());
    averaged->assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) (*averaged)[i] = (prints[0][i] + prints[1][i]) / 2.0f;
}

namespace {

// The channel measurement: one print per channel (the second channel only when
// the first succeeded), written into both print buffers; the book records the
// measurement and keeps the averaged spectrum of the two (a mono sample's one print).
bool AnalyseNoiseChannels(DSPA_ParamLink* link, const std::vector<ProjectChannel>& chans, int32_t n, int32_t p,
                          NoisePrintBook* book) {
    float* buffers[2] = {GetDenoiserBuffer(link, "NBQKanal1"), GetDenoiserBuffer(link, "NBQKanal2")};
    if (!buffers[0] || !buffers[1]) return true;
    std::vector<float> prints[2];
    std::vector<float> averaged;
    if (chans.size() == 1) {
        if (!RunNoiseAnalysis(chans[0], n, p, &averaged)) return false;
        CopyNoiseToChannels(averaged, prints);
    } else {
        for (size_t c = 0; c < 2; ++c)
            if (!RunNoiseAnalysis(chans[c], n, p, &prints[c])) return false;
        AverageNoiseChannels(prints, &averaged);
    }
    for (int c = 0; c < 2; ++c) std::copy(prints[c].begin(), prints[c].end(), buffers[c]);
    if (book) {
        book->averaged = std::move(averaged);
        book->lastResolution = n;
        book->lastPrecision = p;
        book->lastIndex = book->currentIndex;
        book->outdated = 0;
    }
    return true;
}

}  // namespace

bool MeasureNoisePrint(DSPA_ParamLink* link, ProjektInfo* noise, int64_t start, int64_t count, int32_t n, int32_t p,
                       NoisePrintBook* book, bool withPrints) {
    if (!link || !noise || !NpmValidN(n)) return false;
    const std::vector<ProjectChannel> chans = ProjectChannels(noise);
    if (chans.empty()) return false;
    const int32_t half = n / 2;
    if (book) UpdateNoisePrintBook(book, n, p);
    const bool measurePrints = withPrints && (!book || book->outdated || book->force);
    if (measurePrints && !AnalyseNoiseChannels(link, chans, n, p, book)) return false;
    // The shown spectrum over the span, both channels averaged.
    float* shown = GetDenoiserBuffer(link, "Analysebuffer");
    if (!shown) return true;
    std::vector<float> spectrum(static_cast<size_t>(half), 0.0f);
    float smin = 1e30f, smax = 0.0f;
    const int32_t passes = static_cast<int32_t>(std::min<size_t>(chans.size(), 2));
    for (int32_t c = 0; c < passes; ++c) {
        const int64_t frames = ProjectChannelFrames(chans[static_cast<size_t>(c)]);
        const int64_t from = std::clamp<int64_t>(start, 0, frames);
        const int64_t take = std::clamp<int64_t>(count, 0, frames - from);
        std::vector<float> data;
        if (!ReadProjectChannel(chans[static_cast<size_t>(c)], from, take, &data)) return false;
        NoiseSpectrumSettings s;
        s.n = n;
        s.channels = passes == 2 ? 3 : 1;
        s.firstPass = passes == 2 && c == 0;
        s.mode = c == 0 ? 1 : 0;
        bool isShort = false;
        AnalyseNoiseSpectrumValues([&](int64_t i) { return data[static_cast<size_t>(i)]; }, 0, take, take, s,
                                   spectrum.data(), &smin, &smax, &isShort);
    }
    FoldNoisePrintBins(spectrum.data(), half, shown);
    if (smax > 0.0f && smin < 1e29f) {
        SetDenoiserParameter(link, "SpektrMin", smin);
        SetDenoiserParameter(link, "SpektrMax", std::max(smax, smin * 2.0f));
    }
    return true;
}

int64_t AnalyseNoiseSampleSpan(DSPA_ParamLink* link, ProjektInfo* working, ProjektInfo* noise, double seconds,
                               int32_t kind, int64_t start, int64_t end, int32_t mode, int32_t n, int32_t p,
                               NoisePrintBook* book) {
    if (!working || !noise) return 0;
    int64_t from = 0, count = 0;
    const int32_t rate = noise->pi_SampleRate > 0 ? noise->pi_SampleRate : 44100;
    NoiseMeasureSpan(noise->pi_Length, working->pi_RangeInfo.ri_Right, start, end, seconds, kind, mode, rate, &from,
                     &count);
    if (count <= 0) return 0;
    if (!MeasureNoisePrint(link, noise, from, count, n, p, book, kind == 0 || kind == 3)) return 0;
    return count;
}
