// The storage's hooks record and their installation into the engine's sample-file
// hooks.
#include "storage/AudioFileHooks.h"

#include "engine/Projekt.h"
#include "engine/SampleStorage.h"
#include "storage/Broadcast.h"
#include "storage/WaveMarkers.h"

namespace {
AudioFileHooks g_hooks;
void (*g_previousRelease)(ProjektInfo*) = nullptr;

void WriteMarkers(SampleInfo* si, ProjektInfo* pi, MmioHandle h) {
    (void)si;
    if (pi) WriteWaveMarkers(pi, h, nullptr, 1);
}
void WriteBext(SampleInfo* si, MmioHandle h) { WriteBextChunk(nullptr, si, h, 0, 0); }
void FillBext(SampleInfo* si, ProjektInfo* pi) { InitBextForTrack(pi, si); }
void ReleaseProject(ProjektInfo* pi) {
    FreeWaveChunkData(pi);
    FreeBwfInfo(pi);
    if (g_previousRelease) g_previousRelease(pi);
}
}  // namespace

AudioFileHooks& GetAudioFileHooks() { return g_hooks; }

void InstallAudioFileHooks() {
    SampleFileHooks& f = GetSampleFileHooks();
    f.writeMarkerChunks = WriteMarkers;
    f.writeBextChunk = WriteBext;
    f.fillBextInfo = FillBext;
    ProjektHooks& p = GetProjektHooks();
    if (p.releaseProjectEngineState != ReleaseProject) {
        g_previousRelease = p.releaseProjectEngineState;
        p.releaseProjectEngineState = ReleaseProject;
    }
}
