// Peak building throughput: CalcPeaks over a RAM wave project, in values per
// second, beside a plain max/min loop over the same values (printed as a ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"

namespace {
// Both benchmarks build this before their timing loop, so creating and filling the project is not
// measured. values keeps a copy of what goes into the track, which lets the plain loop read the
// same numbers without the page cache.
struct PeakProject {
    ProjektInfo* pi = nullptr;
    SampleInfo* track = nullptr;
    std::vector<int16_t> values;
    explicit PeakProject(int64_t frames) {
        CreateGlobalInfo();
        ProjektRequest r{};
        r.pr_Sample.sr_Length = frames;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = "bench";
        r.pr_Sample.sr_Folder = "";
        r.pr_SampleRate = 44100;
        pi = CreateProjekt(&r);
        track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        VPointer* vp = CreateSamplePointer(track, 0, VP_WRITE, "bench", 0, 0);
        for (int64_t i = 0; i < track->si_Size; ++i) {
            // Wraps into the full 16-bit range: i = 0 gives -32768, i = 1 gives -24849, i = 9
            // gives 71271 % 65536 - 32768 = -27033. As 7919 is odd, all 65536 values occur before
            // the pattern repeats.
            const int16_t v = static_cast<int16_t>((i * 7919) % 65536 - 32768);
            values.push_back(v);
            WritePointerValue(vp, v);
        }
        DeleteVPointer(vp);
    }
    // Teardown runs against the order of construction, with the global info freed last.
    ~PeakProject() {
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();
    }
};
}  // namespace

static void BM_CalcPeaks(benchmark::State& state) {
    PeakProject p(state.range(0));
    for (auto _ : state) CalcPeaks(p.track, 0, p.track->si_Size, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * p.track->si_Size);
}
BENCHMARK(BM_CalcPeaks)->Arg(44100 * 60)->Unit(benchmark::kMillisecond);

static void BM_PlainMaxMin(benchmark::State& state) {
    PeakProject p(state.range(0));
    // Each block of 256 values yields four results, hence a 64th of the input size.
    std::vector<int16_t> out(p.values.size() / 64);
    for (auto _ : state) {
        // Only whole blocks are taken, which also keeps the four writes below inside out.
        for (size_t b = 0; b + 256 <= p.values.size(); b += 256) {
            // Starting from 0 means a maximum is never negative and a minimum never positive.
            int16_t mx[2] = {0, 0}, mn[2] = {0, 0};
            for (size_t i = 0; i < 256; ++i) {
                // Even positions are one channel and odd ones the other, 128 values each per
                // block.
                const int c = static_cast<int>(i & 1);
                mx[c] = std::max(mx[c], p.values[b + i]);
                mn[c] = std::min(mn[c], p.values[b + i]);
            }
            // The block at b = 256 writes out[4] to out[7].
            int16_t* o = &out[b / 64];
            o[0] = mx[0], o[1] = mn[0], o[2] = mx[1], o[3] = mn[1];
        }
        // Keeps the compiler from dropping the loop, as nothing else reads out.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.values.size()));
}
// Same length as BM_CalcPeaks, so the two rates can be compared.
BENCHMARK(BM_PlainMaxMin)->Arg(44100 * 60)->Unit(benchmark::kMillisecond);
