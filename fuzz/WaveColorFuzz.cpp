// The "cson" chunk reader as a libFuzzer target. The first byte picks the track
// rate (44100, 8000, 59 or 19 Hz, the last two giving blocks of fewer than three
// values and of none); the rest is the chunk's data with its size taken from the
// input. A chunk is dropped or read within its bytes, never past them; the colours
// it leaves are then looked up across the track and its peak levels.
#include <cstdint>
#include <cstdio>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "storage/project/WaveColors.h"

namespace {
ProjektInfo* NewWave(int32_t rate) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 30000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 2;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "c.RAP";
    r.pr_SampleRate = rate;
    r.pr_VisibleTracks = 2;
    ProjektInfo* p = CreateProjekt(&r);
    if (p)
        for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t)) t->si_Rate = rate;
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (!GI && CreateGlobalInfo() != 1) return 0;
    GetAppEngineState().silentMode = true;
    InstallWaveColorHooks();
    static const int32_t rates[4] = {44100, 8000, 59, 19};
    ProjektInfo* p = NewWave(rates[data[0] & 3]);
    if (!p) return 0;
    ReadWaveColorChunk(p, data + 1, static_cast<uint32_t>(size - 1));
    uint32_t sum = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t))
        for (int64_t pos : {int64_t{0}, int64_t{1000}, int64_t{29999}, int64_t{40000}, int64_t{1} << 40})
            for (int32_t scale : {1, 128, 16384}) {
                uint32_t c = 0;
                if (WaveColorAt(t, pos, scale, &c)) sum += c;
            }
    (void)sum;
    DeleteProjekt(p);
    return 0;
}
