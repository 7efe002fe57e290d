// The advanced dynamics with its editor: one 1024-frame stereo block through the
// kernel with and without an open editor's level dots (the difference is the time
// the dots add), and one step of a handle drag (the handle rules, the parameter sync
// with the two curve tables, and the graph's repaint).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/core/EffectRunState.h"
#include "DSP/dynamics/AdvancedDynamicsSync.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "fxdialogs/dynamics/AdvancedDynamicsEditor.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"

namespace {
namespace pw = plat::win;

// Runs a synthetic sine through a real dynamics effect and times its audio path and its editor
// separately. AdBenchEffect creates the effect, its bridge and its engine, then starts playback
// with AdBenchFill as the source. The kernel benchmark pulls blocks through GetData, while the
// drag benchmark works on the same engine's parameters and pulls no audio. AdBenchSine carries the
// frame count from one fill to the next, so the tone has no phase jump at block edges.
struct AdBenchSine {
    int64_t n = 0;
};

// The request length is in bytes and a stereo 16-bit frame takes 4, so a request of 4096 writes
// 1024 frames.
int32_t AdBenchFill(EffectFillContext* ctx) {
    auto* s = static_cast<AdBenchSine*>(ctx->sourceDescriptor->data);
    auto* out = static_cast<int16_t*>(ctx->requestBuffer);
    for (int32_t i = 0; i < ctx->requestLength / 4; ++i, ++s->n) {
        const auto v = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 440.0 * s->n / 44100.0)));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return 1;
}

struct AdBenchEffect {
    CQorDynamics* fx = nullptr;
    DSPA_Engine* engine = nullptr;
    AdBenchSine src;
    // Points at this object's own src, so a copied AdBenchEffect would still advance the
    // original's counter.
    FillSourceDescriptor fd{0, &src, 0, 0, nullptr};
    AdBenchEffect() {
        InstallDspBridges();
        fx = static_cast<CQorDynamics*>(CreateEffect(237, nullptr));
        fx->EnsureBridge();
        engine = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
        fx->SwitchOn(true, true, false);
        EffectPlayInfo info = kDefaultPlayInfo;
        info.sampleRate = 44100;
        fx->GlobalPlayStart(&info);
        fx->SetProperty(4, kFmtShortStereo);
        fx->SetProperty(5, kFmtShortStereo);
        fx->SetFillSource(&fd, 0, AdBenchFill);
        fx->LocalPlayStart(0);
    }
    ~AdBenchEffect() {
        fx->LocalPlayStop();
        fx->GlobalPlayStop();
        fx->Release();
    }
};

void BM_AdvancedKernelBlock(benchmark::State& state) {
    AdBenchEffect b;
    DynamicsMonitorRecord record;
    record.left = 18, record.top = 15, record.right = 256, record.bottom = 253;
    record.open.store(1);
    if (state.range(0)) SetAdvancedDynamicsMonitor(b.engine, &record);
    std::vector<int16_t> block(2 * 1024);
    for (auto _ : state) b.fx->GetData(block.data(), 4 * 1024, &b.fd, nullptr);
    // The record is a local declared after b and so destroyed before it; detaching it here keeps
    // the engine from holding a dead pointer during b's shutdown.
    SetAdvancedDynamicsMonitor(b.engine, nullptr);
}
BENCHMARK(BM_AdvancedKernelBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AdvancedHandleDrag(benchmark::State& state) {
    pw::Harness h;
    AdBenchEffect b;
    pw::HWND host = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 300, 300, nullptr, 0);
    CPunktFeldTemp field(host, b.engine);
    field.Create("", pw::WS_CHILD | pw::WS_VISIBLE, pw::RECT{0, 0, 268, 264}, host, 768);
    pw::RECT a{};
    pw::GetWindowRect(field.Handle(), &a);
    // The area is given in screen coordinates, hence the window's corner is added; it is 238 x
    // 238, the same size as the record in the kernel benchmark.
    field.AttachToRect(a.left + 18, a.top + 15, a.left + 256, a.top + 253, 1, 0x22, 254);
    field.SetXRange(-80, 0, 1, false);
    field.SetYRange(-80, 0, 1, false);
    const PointFieldValue zero{0, 0};
    for (int i = 0; i < 5; ++i) field.AddPoint(1, &zero, 1, 666.0f);
    DynamicsCurveState curve{};
    const bool enabled[5] = {true, true, true, true, true};
    SyncAdvancedDynamicsParameters(b.engine, &curve);
    field.Load(curve, enabled);
    field.UpdatePoints();
    int step = 0;
    for (auto _ : state) {
        // The requested x runs from -40 to -21 and wraps after 20 steps while y stays at -30, so
        // no iteration asks for the position of the one before.
        PointFieldValue v{-40.0 + (step++ % 20), -30.0};
        field.ApplyHandleMove(1, &v);
        SyncAdvancedDynamicsParameters(b.engine, &curve);
        field.Load(curve, enabled);
        field.UpdatePoints();
        pw::InvalidateRect(field.Handle(), nullptr, true);
        h.Paint();
    }
    pw::DestroyWindow(host);
}
BENCHMARK(BM_AdvancedHandleDrag)->Unit(benchmark::kMillisecond);

}  // namespace
