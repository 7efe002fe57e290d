// One object edit step over a large arrangement: 10,000 objects on 16 tracks, 100 of
// them selected, moved right by one sample (Move) or trimmed at their end (Trim)
// through the step engine (limit pass, apply pass, parking and reinsertion in start
// order). Target: under 16 ms a step.
#include <benchmark/benchmark.h>

#include "edit/steps/ObjectDrag.h"
#include "edit/steps/StepEdit.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"

namespace {

struct Arrangement {
    ProjektInfo* vip = nullptr;
    Arrangement() {
        CreateGlobalInfo();
        ProjektRequest r{};
        r.pr_Sample.sr_Length = 0x70000000;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Tracks = 16;
        r.pr_Sample.sr_Kind = 2;
        r.pr_Sample.sr_Name = "bench.VIP";
        r.pr_Sample.sr_Folder = "";
        r.pr_SampleRate = 44100;
        vip = CreateProjekt(&r);
        int n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
            for (int i = 0; i < 625; ++i, ++n) {
                PlayListEntry* o = CreatePlayListEntry("bench", 1, PLE_OBJECT);
                o->ple_StartZeit = i * 50000;
                o->ple_EndZeit = o->ple_EndZeit2 = o->ple_StartZeit + 40000;
                o->ple_SourceStart = 0;
                o->ple_SourceEnd = 40000;
                o->ple_Stretch = 1.0f;
                o->ple_Flags2 |= 0x40;  // looped: no source bound
                o->ple_Words5[0] = 0;
                o->ple_Words5[1] = 40000;
                if (n % 100 == 0) o->ple_Flags |= 0x1;
                AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
            }
    }
    ~Arrangement() {
        DeleteProjekt(vip);
        FreeAllPages();
        FreeGlobalInfo();
    }
};

void Step(benchmark::State& state, uint32_t kind) {
    Arrangement a;
    int32_t sign = 1;
    for (auto _ : state) {
        GetObjectDragState().ds_Kinds = kind;
        benchmark::DoNotOptimize(ApplyObjectStep(a.vip, sign, 1.0, 33913, 0, 0));
        sign = -sign;
    }
}

void Move(benchmark::State& state) { Step(state, DK_MOVE); }
void Trim(benchmark::State& state) { Step(state, DK_TRIM_END); }
BENCHMARK(Move)->Unit(benchmark::kMillisecond);
BENCHMARK(Trim)->Unit(benchmark::kMillisecond);

}  // namespace
