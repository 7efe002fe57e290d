// The spectral graphs gallery: four graphs on one picture.
#include "ui/custom/SpectralGallery.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/fft/FftServices.h"
#include "DSP/restore/SpectralGraph.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"

namespace {

// The averaged magnitude spectrum of one second of noise and a 1 kHz sine, on the
// analysis' scale (100 / N of the 16-bit scale), N 2048.
std::vector<float> GalleryAnalysis(float* low, float* high) {
    const int32_t n = 2048;
    std::vector<float> sum(n / 2 + 1, 0.0f), frame(n + 2);
    uint32_t seed = 12345;
    int32_t frames = 0;
    for (int64_t at = 0; at + n <= 44100; at += n, ++frames) {
        for (int32_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (static_cast<float>(seed >> 9) / 8388608.0f - 0.5f) * 4000.0f;
            frame[i] = noise + 9000.0f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * (at + i) / 44100.0));
        }
        RealFft(frame.data(), n);
        for (int32_t k = 0; k <= n / 2; ++k) sum[k] += std::hypot(frame[2 * k], frame[2 * k + 1]);
    }
    *low = 1e30f, *high = 0.0f;
    for (int32_t k = 0; k <= n / 2; ++k) {
        sum[k] = std::max(sum[k], 1.0f) / frames / n * 100.0f;
        if (k >= 1 && k <= n / 2 - 3) *low = std::min(*low, sum[k]), *high = std::max(*high, sum[k]);
    }
    return sum;
}

}  // namespace

int RunSpectralGallery(const std::string& dir) {
    namespace pg = plat::gfx;
    const int32_t width = 1020, height = 700;
    pg::Surface picture(width, height, pg::GetSysColor(pg::COLOR_3DFACE));
    pg::DC dc(&picture, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, width, height}));
    FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    st = FftFilterSettings{};
    AllocFftFilterCurves();
    float low = 0.0f, high = 0.0f;
    const std::vector<float> spectrum = GalleryAnalysis(&low, &high);
    c.graphSize = 2048, c.spectrumMin = low, c.spectrumMax = high;
    for (FftCurveSet& s : c.sets) std::copy(spectrum.begin(), spectrum.end(), s.analysis.begin());
    for (int32_t k = 0; k <= 1024; ++k) c.sets[0].factor[k] = k * 44100.0 / 2048 > 4000.0 ? 0.1f : 1.0f;
    UpdateTargetCurves();
    // Bottom right, painted first (its margins reach to the left edge): the noise
    // graph on a linear axis, reference and analysis.
    st.Number_Figures = 3, st.Edit_Mode = 3, st.Freq_lin_vs_log = 1;
    CreateOfflineGraphPens(560, 380, 980, 600, 44100);
    std::vector<float> analysis = spectrum, reference(spectrum.size());
    for (size_t k = 0; k < reference.size(); ++k) reference[k] = spectrum[k] * 0.5f;
    NoiseGraphInput in;
    in.n = 2048, in.analysis = analysis.data(), in.reference = reference.data();
    in.spectrumMin = low, in.spectrumMax = high, in.ampFactor = 0.5f;
    DrawNoiseGraph(560, 980, &dc, in, 1);
    st = FftFilterSettings{};
    // Top left: Filter mode, analysis, target and filter, logarithmic axis.
    st.Number_Figures = 3, st.Edit_Mode = 2;
    CreateOfflineGraphPens(50, 40, 470, 300, 44100);
    bool ok = DrawOfflineFilterGraph(50, 470, &dc, 2048, 5000.0f, 1);
    // Top right: Direct/Match on a linear axis, the spectrum as bars.
    st.Edit_Mode = 3, st.Freq_lin_vs_log = 1, st.Drawmode = 2;
    CreateOfflineGraphPens(560, 40, 980, 300, 44100);
    ok = DrawOfflineFilterGraph(560, 980, &dc, 2048, 5000.0f, 1) && ok;
    // Bottom left: a freehand stroke in Filter mode becomes the filter curve.
    st = FftFilterSettings{};
    st.Number_Figures = 3, st.Notes_vs_kHz = 2;
    CreateOfflineGraphPens(50, 380, 470, 640, 44100);
    UpdateOfflineGraphScale();
    FreehandDrawing = 1;
    BeginFreehandDraw(false, 450, 150);
    for (int32_t x = 150; x <= 440; x += 10)
        FreehandDrawTo(false, 460 + static_cast<int32_t>(60 * std::sin((x - 150) / 60.0)), x);
    ApplyFreehandCurve();
    FreehandDrawing = 0;
    ClearFreehandColumns();
    ok = DrawOfflineFilterGraph(50, 470, &dc, 2048, 5000.0f, 1) && ok;
    FreeFftFilterCurves();
    if (!ok) {
        std::fprintf(stderr, "the spectral graphs did not paint\n");
        return 1;
    }
    if (dir.empty()) return 0;
    std::string error;
    const std::string path = dir + "/gallery-spectral.png";
    if (!pg::WritePng(path, picture, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
