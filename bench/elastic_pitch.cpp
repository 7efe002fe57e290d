// The elastic editor's heavy loops: the contour tuner over a minute of values
// per sample at 48 kHz, the write-back of a ten-minute object's curve, and pen
// strokes that must not allocate once the node pools have their blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/signal/RubbBandObject.h"
#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/PS_Freehand.h"

namespace {

void BM_TunePitchCurve(benchmark::State& state) {
    const int32_t n = 48000 * 60;
    std::vector<float> in(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) in[static_cast<size_t>(i)] = static_cast<float>(3.0 * std::sin(i / 9000.0) + 0.3);
    ScaleSetting s;
    for (auto _ : state) {
        std::vector<float> v(in), u(in);
        TunePitchCurve(v.data(), u.data(), n, 48000, &s, 0.01f);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TunePitchCurve)->Unit(benchmark::kMillisecond);

// A ten-minute object whose edit curve holds a point every 100 samples.
void BM_WriteBackTenMinutes(benchmark::State& state) {
    CreateGlobalInfo();
    PitchEditTree tree;
    PitchNode* entry = tree.AddChildTail(tree.AddChildTail(tree.Root()));
    entry->map.sourceEnd = entry->map.arrangeEnd = 44100 * 600;
    PitchNode* curve = tree.AddChildTail(entry);
    curve->kind = kCurveEdit;
    PitchNode* seg = tree.AddChildTail(curve);
    seg->segFlags = 0;
    for (int32_t x = 0; x <= 44100 * 600; x += 100) tree.AppendPoint(seg, x, static_cast<float>(std::sin(x / 1e5)), 0);
    PlayListEntry o{};
    InitListUnlocked(&o.ple_CurveList, &o.ple_Curves);
    for (auto _ : state) WriteCurveToObject(entry, curve, &o, kShiftCurveId);
    state.SetItemsProcessed(state.iterations() * seg->childCount);
    CreateRubberBand(&o, kShiftCurveId);  // the points go back to their pool
}
BENCHMARK(BM_WriteBackTenMinutes)->Unit(benchmark::kMillisecond);

// Strokes over a relative segment: after the first the pools hold their blocks.
void BM_StrokeWithoutAllocation(benchmark::State& state) {
    PS_Freehand c;
    ElasticEditor ed;
    ed.control = &c;
    c.plotRect = RECT{0, 0, 1000, 200};
    c.columns = 1000;
    c.view[0] = 0, c.view[1] = -12, c.view[2] = 100000, c.view[3] = 12;
    PitchNode* entry = c.tree.AddChildTail(c.tree.AddChildTail(c.tree.Root()));
    entry->displayCurve = 0;
    PitchNode* curve = c.tree.AddChildTail(entry);
    curve->kind = kCurveEdit;
    PitchNode* seg = c.tree.AddChildTail(curve);
    seg->segFlags = 0;
    c.tree.AppendPoint(seg, 0, 0.0f, kPfFirst);
    c.tree.AppendPoint(seg, 100000, 0.0f, kPfLast);
    c.tree.RecomputeExtents(true);
    ed.currentGroup = 0;
    c.curves[0].columns = std::make_unique<FreehandColumn[]>(1000);
    c.editMinX = 10, c.editMaxX = 990;
    int32_t k = 0, blocks = -1;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            c.curves[0].columns[i].y = static_cast<float>(100 + 60 * std::sin((i + k) / 30.0));
        ++k;
        c.SyncCurve(ed, 0, 1, nullptr, 0);
        if (blocks < 0) blocks = c.tree.BlockCount(kLvPoint);
    }
    state.counters["point_blocks_after_first"] = blocks;
    state.counters["point_blocks_at_end"] = c.tree.BlockCount(kLvPoint);
}
BENCHMARK(BM_StrokeWithoutAllocation)->Unit(benchmark::kMicrosecond);

}  // namespace
