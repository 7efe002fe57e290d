// The plug-in host's cost: 32 tracks, each with DPF's 3BandEQ in its effect list,
// 256 frames at 48 kHz through ProcessPluginSlots, beside the same plug-ins called
// directly (split, processReplacing, join). Printed: the host's time over the direct
// calls' ("host_ratio", expected at most 1.10). A second benchmark queues 4096 MIDI
// events from 16 tracks into one instrument queue in track order and prints the time
// as a share of a 1024-frame block ("share", expected below 0.05).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/os/files/Path.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"

namespace {
constexpr int kTracks = 32, kFrames = 256;
const char* const kEq = "/usr/lib/vst/3BandEQ-vst.so";

struct Chains {
    std::vector<PluginSlotList*> lists;
    std::vector<VSTPlugin*> plugins;
    std::vector<std::vector<float>> blocks;
    bool ok = true;
    Chains() {
        for (int t = 0; t < kTracks && ok; ++t) {
            auto* p = new VSTFX;
            ok = p->Open(plat::os::ToWindowsPath(kEq)) == 0;
            if (!ok) {
                delete p;
                break;
            }
            p->Reset();
            p->SetFormat(kFrames, 48000);
            plugins.push_back(p);
            PluginSlotList* l = nullptr;
            InsertPluginSlot(&l, p, -1);
            lists.push_back(l);
            std::vector<float> b(2 * kFrames);
            for (int i = 0; i < 2 * kFrames; ++i) b[i] = 0.3f * std::sin(0.01f * (i + t));
            blocks.push_back(std::move(b));
        }
    }
    ~Chains() {
        for (PluginSlotList*& l : lists) RemovePluginSlots(&l, 0, 14);
    }
};

void BM_ProcessPluginSlots(benchmark::State& state) {
    GetPluginHostSettings().renderBlock = kFrames;
    Chains c;
    if (!c.ok) {
        state.SkipWithError("dpf-plugins-vst is not installed");
        return;
    }
    double host = 0, direct = 0;
    std::vector<float> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        for (int t = 0; t < kTracks; ++t) ProcessPluginSlots(c.lists[t], c.blocks[t].data(), kFrames, 0, nullptr);
        auto b = std::chrono::steady_clock::now();
        for (int t = 0; t < kTracks; ++t) {
            float* d = c.blocks[t].data();
            for (int i = 0; i < kFrames; ++i) l[i] = d[2 * i], r[i] = d[2 * i + 1];
            float* ins[2] = {l.data(), r.data()};
            float* outs[2] = {ol.data(), orr.data()};
            vst::Effect* e = c.plugins[t]->effect;
            e->processReplacing(e, ins, outs, kFrames);
            for (int i = 0; i < kFrames; ++i) d[2 * i] = ol[i], d[2 * i + 1] = orr[i];
        }
        auto z = std::chrono::steady_clock::now();
        host += std::chrono::duration<double>(b - a).count();
        direct += std::chrono::duration<double>(z - b).count();
    }
    state.counters["host_ratio"] = direct > 0 ? host / direct : 0;
}
BENCHMARK(BM_ProcessPluginSlots)->Unit(benchmark::kMicrosecond);

void BM_QueueEvents(benchmark::State& state) {
    VSTInstrument p;
    double spent = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        ClearMidiQueue(&p, 0);
        for (int t = 0; t < 16; ++t)
            for (int i = 0; i < 256; ++i)
                QueueInstrumentMidiEvent(&p, {static_cast<uint8_t>(0x90 | (t & 15)), static_cast<uint8_t>(i & 127), 64},
                                         (i * 4 + t) % 1024, 0);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        ++blocks;
    }
    state.counters["share"] = blocks ? spent / blocks / (1024.0 / 48000.0) : 0;
}
BENCHMARK(BM_QueueEvents)->Unit(benchmark::kMicrosecond);
}  // namespace
