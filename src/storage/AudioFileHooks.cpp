// The storage's hooks record and their installation into the engine's sample-file
// hooks.
#include "storage/AudioFileHooks.h"

#include "engine/Projekt.h"
#include "engine/SampleStorage.h"
#include "storage/Broadcast.h"
#include "storage/WaveMarkers.h"

namespace {
AudioFileHooks g_hooks;

// The sample-file finish writes the marker chunks and then "bext" of the same
// track; the project named with the markers is the one of the "bext" (the track may
// already be out of its project's list while the project is deleted).
SampleInfo* g_lastTrack = nullptr;
ProjektInfo* g_lastProject = nullptr;

void WriteMarkers(SampleInfo* si, ProjektInfo* pi, MmioHandle h) {
    g_lastTrack = si;
    g_lastProject = pi;
    if (pi) WriteWaveMarkers(pi, h, nullptr, 1);
}
void WriteBext(SampleInfo* si, MmioHandle h) {
    GiveUpLeadingBext(h);
    WriteBextChunk(si == g_lastTrack ? g_lastProject : nullptr, si, h, 0, 0);
    g_lastTrack = nullptr;
    g_lastProject = nullptr;
}
void FillBext(SampleInfo* si, ProjektInfo* pi) { InitBextForTrack(pi, si); }
void ReleaseProject(ProjektInfo* pi) {
    FreeWaveChunkData(pi);
    FreeBwfInfo(pi);
}
}  // namespace

AudioFileHooks& GetAudioFileHooks() { return g_hooks; }

void InstallAudioFileHooks() {
    SampleFileHooks& f = GetSampleFileHooks();
    f.writeMarkerChunks = WriteMarkers;
    f.writeBextChunk = WriteBext;
    f.fillBextInfo = FillBext;
    AddProjektReleaser(ReleaseProject);
}
