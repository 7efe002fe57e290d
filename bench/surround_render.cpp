// The surround render of 32 panned tracks into the six speaker channels of a 5.1
// setup, a second of 44.1 kHz audio in blocks of 1024 frames; half the tracks follow
// position automation (gains recomputed every 4410 samples and ramped). Its peer is
// the same channels made by plain multiply-adds of fixed gains per track and speaker,
// the work `sox -M t1.wav ... t32.wav out.wav remix ...` does for a 5.1 file of
// unmoving sources, measured in the same process on the same data.
// The counter "ratio" is the panned render's time over the plain mix's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "app/wiring/EngineWiring.h"
#include "audio/render/SurroundRender.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"

namespace {

constexpr int kTracks = 32, kSpeakers = 6, kBlock = 1024, kRate = 44100;

struct SurroundBench {
    ProjektInfo* pi = nullptr;
    std::vector<SampleInfo*> tracks;
    std::vector<float> source;  // stereo, one second
    std::vector<std::vector<float>> out;
    float* channels[kSpeakers] = {};

    SurroundBench() {
        CreateGlobalInfo();
        InstallEngineServices();
        ProjektRequest r = VirtualProjektRequest("surround.VIP", kTracks, kRate * 2, kRate, "");
        pi = CreateProjekt(&r);
        if (!pi) return;
        InitSurroundSetup(pi, 0, nullptr);
        source.resize(2 * kRate);
        for (int i = 0; i < kRate; ++i) {
            source[2 * i] = 0.3f * static_cast<float>(std::sin(i * 0.0627));
            source[2 * i + 1] = 0.3f * static_cast<float>(std::sin(i * 0.0941));
        }
        int k = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++k) {
            tracks.push_back(t);
            SurroundPanInfo* sp = GetTrackSurroundPan(t);
            InitSurroundPanInfo(sp);
            sp->PosX[0] = 100 + 25 * k;
            sp->PosY[0] = 100 + 15 * k;
            if (k % 2) {
                // Automated: from the left front to the right rear over the second.
                t->si_TrackFlags |= kTrackSurroundAutomation;
                AddCurvePoint(&t->si_Curves[kCurvePan], 0, 26214.0f, 0);
                AddCurvePoint(&t->si_Curves[kCurvePan], kRate, -26214.0f, 0);
                AddCurvePoint(&t->si_Curves[kCurveSurroundDepth], 0, 16384.0f, 0);
                AddCurvePoint(&t->si_Curves[kCurveSurroundDepth], kRate, -16384.0f, 0);
            }
        }
        out.assign(kSpeakers, std::vector<float>(kRate, 0.0f));
        for (int c = 0; c < kSpeakers; ++c) channels[c] = out[c].data();
    }
    ~SurroundBench() {
        for (SampleInfo* t : tracks) FreeTrackSurroundPanMeters(t);
        if (pi) DeleteProjekt(pi);
    }
};

void BM_Surround32TracksTo51(benchmark::State& state) {
    SurroundBench b;
    if (!b.pi) {
        state.SkipWithError("no project");
        return;
    }
    // The peer's fixed gains: each track's gains at its place.
    std::vector<float> gains(static_cast<size_t>(kTracks) * 2 * kSpeakers);
    for (int k = 0; k < kTracks; ++k) {
        float g[64] = {};
        ComputeSurroundGains(b.pi, GetTrackSurroundPan(b.tracks[k]), 0, 1, g);
        for (int j = 0; j < 2 * kSpeakers; ++j) gains[static_cast<size_t>(k) * 2 * kSpeakers + j] = g[j];
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int at = 0; at < kRate; at += kBlock) {
            const int n = std::min(kBlock, kRate - at);
            for (int k = 0; k < kTracks; ++k) {
                SampleInfo* t = b.tracks[k];
                if (k % 2)
                    SurroundRenderAutomated(b.pi, t, b.source.data(), nullptr, at, at, n, 0xFFFF, 0, b.channels,
                                            kSpeakers, at);
                else
                    SurroundPanToChannels(b.pi, GetTrackSurroundPan(t), b.source.data(), at, n, at, b.channels,
                                          kSpeakers, 0xFFFF);
            }
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int k = 0; k < kTracks; ++k) {
            const float* g = &gains[static_cast<size_t>(k) * 2 * kSpeakers];
            for (int c = 0; c < kSpeakers; ++c) {
                float* o = b.out[c].data();
                const float gl = g[2 * c], gr = g[2 * c + 1];
                for (int i = 0; i < kRate; ++i) o[i] += gl * b.source[2 * i] + gr * b.source[2 * i + 1];
            }
        }
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(b.out[0].data());
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["realtime_factor"] = state.iterations() / std::max(ours, 1e-9);
    state.counters["ratio"] = ours / std::max(peer, 1e-9);
}
BENCHMARK(BM_Surround32TracksTo51)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
