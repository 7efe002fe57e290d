// Start-up wiring of the subsystems' hooks.
#include "app/EngineWiring.h"

#include "AudioEffects/AudioEffChain.h"
#include "AudioEffects/EffectChains.h"
#include "AudioEffects/EffectStorage.h"
#include "AudioEffects/RenderEffectHooks.h"
#include "DSP/DSPA_AEC_Interface.h"
#include "audio/AsioDriver.h"
#include "audio/AsioMonitor.h"
#include "audio/AudioEngine.h"
#include "audio/PlayControl.h"
#include "audio/PlayServices.h"
#include "audio/PlayState.h"
#include "audio/RenderFlow.h"
#include "audio/PlaybackThread.h"
#include "edit/InsertWave.h"
#include "edit/OneTrackView.h"
#include "edit/UndoHist.h"
#include "engine/Projekt.h"
#include "storage/AudioFileHooks.h"
#include "storage/LoadSave.h"

namespace {
const uint32_t kList = plat::os::FourCC("LIST"), kAufx = plat::os::FourCC("AUFX");

// The effect slots a project-file chunk owner holds, or none.
EffectSlotArray* SlotsOf(const ChunkOwner& o, bool create) {
    switch (o.place) {
        case ChunkPlace::Master: return o.project ? GetMasterEffectSlots(o.project, create) : nullptr;
        case ChunkPlace::TrackChannel: return o.track && o.channel == 0 ? GetTrackEffectSlots(o.track, create) : nullptr;
        case ChunkPlace::Object: return o.object ? GetObjectEffectSlots(o.object, create) : nullptr;
        default: return nullptr;
    }
}

// Effect lists (LIST "AUFX") of the master, the track channels and the objects.
int ReadEffectListChunk(ProjectLoad* ld, const ChunkOwner& owner, const RiffChunk& ck) {
    if (ck.ckid != kList || ck.fccType != kAufx) return -1;
    EffectSlotArray* slots = SlotsOf(owner, true);
    if (!slots || !EnsureSlotArray(slots, 1)) return -1;
    RiffChunk list = ck;
    plat::os::MmioSeek(ld->h, static_cast<int64_t>(ck.dwDataOffset) + 4, 0);
    // A damaged list leaves the slots empty; the rest of the project still loads.
    if (LoadEffectList(ld->h, &list, slots->es_Slots, slots->es_Count) && owner.place == ChunkPlace::Object)
        owner.object->ple_Flags |= kObjectHasEffects;
    return 1;
}

int WriteEffectListChunks(ProjectWriter* w, const ChunkOwner& owner, WritePoint point) {
    if (point != WritePoint::MasterEffectList && point != WritePoint::ChannelEffectList &&
        point != WritePoint::ObjectEffects)
        return 1;
    EffectSlotArray* slots = SlotsOf(owner, false);
    if (!slots || slots->es_Count <= 0) return 1;
    return SaveEffectList(w->h, slots->es_Slots, slots->es_Count) ? 1 : 0;
}

// A project's master and track effect chains go with the project.
void ReleaseProjectEffects(ProjektInfo* pi) {
    FreeProjectMasterEffects(pi);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (auto* slots = GetTrackEffectSlots(t, false)) {
            FreeSlotArray(slots);
            delete slots;
            t->si_MixChannel.mc_EffectChain = nullptr;
        }
    }
}

ProjektInfo* LoadProjectForAudioFiles(const char* path, int kind, ProjektInfo* fill) {
    (void)kind;
    (void)fill;
    return LoadProjektFile(path, 0, 0, 1, 0);
}

int SaveProjectForAudioFiles(ProjektInfo* pi, const char* path) {
    return SaveProjektFile(pi, path, 1, 0) ? 1 : 0;
}
}  // namespace

void InstallEngineServices() {
    InstallAudioEngineHooks();
    InstallAsioDeviceHooks();
    // The driver's buffer switch wakes the playback thread; play start starts the driver.
    GetAsioHooks().setPlaybackWorkEvent = SetPlaybackWorkEvent;
    PlayServiceHooks& ps = GetPlayServiceHooks();
    ps.asioStartUnits = AsioStartPlay;
    ps.asioBuildMonitorMatrix = AsioBuildMonitorMatrix;
    ps.asioSampleDepth = GetAsioOutputBits;
    // The master mix hands virtual projects to the render engine, which the play start prepares.
    GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
    ps.prepareRender = PrepareRender;
    InstallAudioFileHooks();
    InstallEffectChainHooks();
    InstallRenderEffectHooks();
    InstallDspBridges();
    InstallWaveUndoHooks();
    InstallInsertWaveHooks();
    InstallOneTrackViewHooks();
    AddProjektReleaser(ReleaseProjectEffects);
    AddProjektReleaser(ForgetPlayProject);
    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.readForeignChunk = ReadEffectListChunk;
    ls.writeForeignChunks = WriteEffectListChunks;
    AudioFileHooks& af = GetAudioFileHooks();
    af.loadProjektFile = LoadProjectForAudioFiles;
    af.saveProjektFile = SaveProjectForAudioFiles;
}
