// The band graphs at the stereo enhancer's template size: one enhancer paint (three
// band layers) and one four-band multiband paint; and the layers' constant-alpha
// blend of a full graph copy beside pixman's OVER with a constant mask.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "engine/base/Locks.h"
#include "fxdialogs/dynamics/BandGraph.h"
#include "fxdialogs/dynamics/MultibandDynamicsEditor.h"
#include "platform/gfx/DC.h"
#include "platform/win/backend/Harness.h"
#include "ui/controls/BKDCLayer.h"

#ifdef QOR_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {
namespace pg = plat::gfx;
namespace pw = plat::win;

// Paints band graphs into an off-screen bitmap, and times the blending of layers on its own.
// BgBenchScene supplies the host window, its child controls, the bitmap and four made-up spectra.
// The paint benchmarks set up the graph records once, paint repeatedly into the scene's DC and
// free the graph resources at the end. The crossover drag takes its curves from a real multiband
// engine instead of the made-up spectra. The two blend benchmarks use the same surface size,
// colours and alpha, so their times can be set side by side.
constexpr int kW = 330, kH = 180;

// Makes 1025 bins with a slow ripple of 30 %: about 647,000 to 1,193,000 inside the band and
// 22,740 to 33,660 outside, so neighbouring curves overlap but stay distinct.
std::vector<float> BgBenchBand(int from, int to) {
    std::vector<float> v(1025);
    for (int b = 0; b < 1025; ++b) {
        const double inside = b >= from && b < to ? 1.0 : 0.0;
        v[b] = static_cast<float>(10000.0 + 910000.0 * (0.02 + 0.98 * inside) * (1.0 - 0.3 * std::sin(b * 0.01)));
    }
    return v;
}

struct BgBenchScene {
    pw::Harness h;
    pw::HWND host;
    pg::HDC dc;
    pg::HBITMAP bitmap;
    EnhancerEditorRecords r;
    // The ranges exclude their upper end and adjoin: bin 20 belongs to the second band only, and
    // bin 0 to none.
    std::vector<float> bands[4] = {BgBenchBand(1, 20), BgBenchBand(20, 200), BgBenchBand(200, 600),
                                   BgBenchBand(600, 1025)};
    BgBenchScene() {
        host = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, kW + 20, kH + 20, nullptr, 0);
        pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, kW, kH, host, 4435);
        pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, kW, kH, host, 507);
        dc = pg::CreateCompatibleDC(nullptr);
        bitmap = pg::CreateCompatibleBitmap(dc, kW, kH);
        dc->SelectObject(bitmap);
    }
};

void BM_EnhancerPaint(benchmark::State& state) {
    BgBenchScene s;
    s.r.live.scalex = 2, s.r.live.scaley = 1;
    SetupEnhancerDisplay(&s.r, s.host);
    for (auto _ : state) PaintEnhancerBands(&s.r, s.host, s.bands[0].data(), s.bands[1].data(), s.bands[2].data(), s.dc);
    FreeGraphResources(&s.r);
}
BENCHMARK(BM_EnhancerPaint)->Unit(benchmark::kMillisecond);

void BM_MultibandPaint(benchmark::State& state) {
    BgBenchScene s;
    SetupMultibandGraph(&s.r, s.host, 4);
    s.r.scale.freqMode = 2, s.r.scale.levelMode = 1;
    // These point into the scene's vectors, which must stay unchanged in size while the loop runs.
    const float* bands[4] = {s.bands[0].data(), s.bands[1].data(), s.bands[2].data(), s.bands[3].data()};
    for (auto _ : state) PaintMultibandBands(&s.r, s.host, bands, 0, 0, s.dc);
    FreeGraphResources(&s.r);
}
BENCHMARK(BM_MultibandPaint)->Unit(benchmark::kMillisecond);

// One step of a crossover drag on four bands at 44.1 kHz: the handle's move with its
// neighbours, the filter redesign and analysis under the DSP lock, then the paint of
// the four bands from the new responses after the lock is released.
void BM_MultibandCrossoverDrag(benchmark::State& state) {
    BgBenchScene s;
    InstallDspBridges();
    CMultibandDynamics fx;
    fx.EnsureBridge();
    DSPA_Engine* e = dynamic_cast<DSPA_BridgeBase*>(fx.GetBridge())->GetEngine();
    SetMultibandFilterParameter(e->Link(), "FilterType", 3.0f, false);
    SetupMultibandGraph(&s.r, s.host, 4);
    s.r.scale.freqMode = 2, s.r.scale.levelMode = 1;
    int step = 0;
    for (auto _ : state) {
        // The requested value goes from 400 to 890 in steps of 10, then wraps, so each iteration
        // has a changed crossover to redesign.
        MbMoveCrossover(e, 0, 400.0 + 10.0 * (step++ % 50));
        CrossoverDisplay copy;
        {
            DSPLock lock(1, "bench", __LINE__);
            DesignMultibandCrossover(e, 44100.0, false, 2);
            // The display is copied while the lock is held; copy is declared outside the block so
            // that it outlives the lock.
            copy = *MultibandDisplay(e);
        }
        // The curves point into the local copy, not the engine, so the paint can read them without
        // the lock.
        const float* bands[4] = {copy.response[0], copy.response[1], copy.response[2], copy.response[3]};
        PaintMultibandBands(&s.r, s.host, bands, 0, 0, s.dc);
    }
    FreeGraphResources(&s.r);
}
BENCHMARK(BM_MultibandCrossoverDrag)->Unit(benchmark::kMillisecond);

// One blend of a full band layer over the base layer at alpha 120.
void BM_LayerBlend(benchmark::State& state) {
    BgBenchScene s;
    s.dc->FillSolidRect(0, 0, kW, kH, pg::RGB(21, 29, 50));
    CBKDCLayer base(s.dc, pg::RECT{0, 0, kW, kH}), band(s.dc, pg::RECT{0, 0, kW, kH});
    // Only a 200 x 100 part of the band is coloured here, but the blend is given the whole layer.
    band.memoryDC->FillSolidRect(40, 40, 200, 100, pg::RGB(0, 147, 14));
    band.alpha = 120;
    for (auto _ : state) benchmark::DoNotOptimize(base.BlendLayer(band));
}
BENCHMARK(BM_LayerBlend)->Unit(benchmark::kMicrosecond);

#ifdef QOR_HAVE_PIXMAN
void BM_PixmanOverConstantMask(benchmark::State& state) {
    // The same two colours as in BM_LayerBlend: 0x151D32 is (21, 29, 50) and 0x00930E is (0, 147,
    // 14).
    std::vector<uint32_t> dst(kW * kH, 0xFF151D32u), src(kW * kH, 0xFF00930Eu);
    // pixman draws directly in the vectors' memory and does not own it, so they must outlive the
    // images; the stride is in bytes, 330 * 4 = 1320.
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst.data(), kW * 4);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, src.data(), kW * 4);
    // pixman colours have 16 bits a channel; multiplying by 257 maps 255 to 65535, so alpha 120
    // becomes 30840.
    const pixman_color_t a{0, 0, 0, static_cast<uint16_t>(120 * 257)};
    pixman_image_t* m = pixman_image_create_solid_fill(&a);
    for (auto _ : state) pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_unref(m);
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_PixmanOverConstantMask)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
