// The storage's hooks record and their installation into the engine's sample-file
// hooks.
#include "storage/AudioFileHooks.h"

#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/samples/SampleStorage.h"
#include "storage/wave/Broadcast.h"
#include "storage/FileIdentify.h"
#include "storage/wave/StorageReaders.h"
#include "storage/wave/WaveMarkers.h"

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
int MarkersChanged(ProjektInfo* pi) { return WaveMarkersChangedSinceRead(pi) ? 1 : 0; }
void MarkersStored(ProjektInfo* pi) { RememberWaveMarkersAsWritten(pi); }
void WriteBext(SampleInfo* si, ProjektInfo* pi, MmioHandle h) {
    GiveUpLeadingBext(h);
    WriteBextChunk(si == g_lastTrack ? g_lastProject : pi, si, h, 0, 0);
    g_lastTrack = nullptr;
    g_lastProject = nullptr;
}
void FillBext(SampleInfo* si, ProjektInfo* pi) { InitBextForTrack(pi, si); }
int AttachReader(ProjektInfo* pi, SampleInfo* si, const char* fileName) {
    return AttachSampleReader(pi, si, fileName, 0);
}
void ReleaseProject(ProjektInfo* pi) {
    FreeWaveChunkData(pi);
    FreeBwfInfo(pi);
}
}  // namespace

AudioFileHooks& GetAudioFileHooks() { return g_hooks; }

int AttachSampleReader(ProjektInfo* pi, SampleInfo* si, const char* fileName, int adjust) {
    if (!si || !si->si_Extension || !fileName) return 0;
    AudioReader* reader = nullptr;
    int32_t kind = 0;
    // The probe fills DetectedFileFormat; the caller's last identification is kept.
    const DetectedFileFormat saved = GetDetectedFileFormat();
    // The reader of a wave project's own track writes back, as the one it was opened
    // with did; a project that was only read, and every other holder, only reads.
    ProjektInfo* holder = pi ? pi : FindProjektOfSample(si);
    const bool owner = holder && holder->pi_Kind == 1 && HeadOf<SampleInfo>(&holder->pi_TrackList) == si &&
                       !(holder->pi_Flags & PF_READONLY) && !WaveProjectsReadOnly();
    const bool opened = OpenDecodedSource(fileName, &reader, &kind, owner);
    const DetectedFileFormat found = GetDetectedFileFormat();
    GetDetectedFileFormat() = saved;
    if (!opened || !reader) {
        if (si->si_Extension->se_Reader) {
            delete si->si_Extension->se_Reader;
            si->si_Extension->se_Reader = nullptr;
        }
        return 0;
    }
    KeepSampleReader(pi, si, reader, kind);
    if (adjust && pi && found.df_Length > 0 && pi->pi_Length != found.df_Length)
        pi->pi_Length = static_cast<int32_t>(found.df_Length);
    return 1;
}

void InstallAudioFileHooks() {
    SampleFileHooks& f = GetSampleFileHooks();
    f.writeMarkerChunks = WriteMarkers;
    f.markerChunksChanged = MarkersChanged;
    f.markerChunksStored = MarkersStored;
    f.writeBextChunk = WriteBext;
    f.fillBextInfo = FillBext;
    f.attachSampleReader = AttachReader;
    AddProjektReleaser(ReleaseProject);
}
