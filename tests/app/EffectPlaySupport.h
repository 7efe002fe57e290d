// Shared steps of the effect play tests: an edit list imported as a virtual project,
// a track's first effect chain, and the samples of a WAV file read through sox.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffChain.h"
#include "AudioEffects/EffectChains.h"
#include "TestSupport.h"
#include "engine/WaveFile.h"
#include "platform/os/Path.h"
#include "storage/EdlImport.h"

namespace qortest {

// The edit list at `edl` (a local path) as a new virtual project named `name`; null
// when it cannot be read.
inline ProjektInfo* ImportEdlProject(const std::string& edl, const char* name) {
    MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(edl), MMIO_READ, 0);
    if (!h) return nullptr;
    EdlImportResult imported;
    ReadEdlFile(h, name, &imported);
    CloseWaveFile(h);
    return imported.project;
}

// The first effect chain of a track, null without one.
inline CAudioEffChain* TrackChain(SampleInfo* track) {
    EffectSlotArray* s = GetTrackEffectSlots(track, false);
    return s && s->es_Count > 0 ? static_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
}

// Interleaved samples of a WAV file as floats in -1..1 (through sox, via `raw`).
inline std::vector<float> ReadSamples(const std::string& wav, const std::string& raw) {
    Shell("sox '" + wav + "' -t f32 '" + raw + "' 2>&1");
    std::ifstream f(raw, std::ios::binary);
    std::vector<float> v;
    float x;
    while (f.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
    return v;
}

}  // namespace qortest
