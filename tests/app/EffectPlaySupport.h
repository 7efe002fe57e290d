// Shared steps of the effect play tests: an edit list imported as a virtual project,
// a track's first effect chain, the samples of a WAV file read through sox, and the
// sample-by-sample comparison of what the program played.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"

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

// The virtual project "fx" of one track named `name` that plays in.wav of `dir`
// (`frames` long) through the edit list in.edl; the list's hard-disk wave project,
// which keeps its data in the WAV file itself, is saved beside it as in.HDP. Null
// when the list cannot be read or the wave project not saved.
inline ProjektInfo* EdlTrackProject(const ScratchDir& dir, const std::string& name, int64_t frames) {
    WriteTextFile(dir.File("in.edl"), "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" +
                                          plat::os::ToWindowsPath(dir.File("in.wav")) + "\"\nTrack 1 \"" + name +
                                          "\"\n1 1 0 " + std::to_string(frames) + " 0 " + std::to_string(frames) +
                                          " 0\n");
    ProjektInfo* pi = ImportEdlProject(dir.File("in.edl"), "fx");
    SampleInfo* track = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!track) return nullptr;
    ProjektInfo* wave = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) wave = o->ple_Source;
    if (!wave || !SaveProjektFile(wave, plat::os::ToWindowsPath(dir.Path()) + "in.HDP", 1, 0)) return nullptr;
    return pi;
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

// Compares the played values `got` with `in` value by value: in[i] against
// got[i + shift] for i in [from, to). More than one 16-bit step apart is a mismatch;
// the first five are reported, prefixed with `what`. Returns how many there were.
inline int32_t CountMismatches(const std::vector<float>& in, const std::vector<float>& got, size_t from, size_t to,
                               size_t shift, const std::string& what = "") {
    int32_t mismatches = 0;
    for (size_t i = from; i < to; ++i)
        if (std::fabs(got[i + shift] - in[i]) > 1.0f / 32768.0f && mismatches++ < 5)
            ADD_FAILURE() << what << "value " << i << ": " << got[i + shift] << " vs " << in[i];
    return mismatches;
}

// The program could not open the audio file the played project references (its
// output then cannot be compared).
inline bool ProgramMissedTheAudioFile(const ProgramRun& run) {
    return run.log.find("can't be opened") != std::string::npos;
}

}  // namespace qortest
