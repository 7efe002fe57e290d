#include "app/wiring/SpectrumCaptureWiring.h"

#include <algorithm>

#include "edit/SampleCopy.h"
#include "engine/Records.h"
#include "ui/SpectrumCapture.h"

int CopyWaveProjectFrames(ProjektInfo* source, ProjektInfo* target, int32_t first, int32_t length,
                          int32_t targetOffset, int32_t) {
    if (!source || !target || first < 0 || length <= 0 || targetOffset < 0) return 0;
    SampleInfo* s = HeadOf<SampleInfo>(&source->pi_TrackList);
    SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList);
    if (!s || !t) return 0;
    for (; s && t; s = NextOf(s), t = NextOf(t)) {
        const int64_t ch = std::max(1, s->si_Channels);
        if (std::max(1, t->si_Channels) != ch) return 0;
        if (!CopySampleData(s, t, first * ch, targetOffset * ch, length * ch, 0, 0)) return 0;
    }
    return 1;
}

void InstallSpectrumCaptureHooks() { GetSpectrumCaptureHooks().copyWaveData = &CopyWaveProjectFrames; }
