// Start-up wiring of the subsystems' hooks.
#include "app/wiring/EngineWiring.h"
#include "mixer/MixerWindow.h"

#include "app/cd/CdCommands.h"
#include "DSP/resample/StreamConverter.h"
#include "DSP/resample/ResampleEffectEngine.h"
#include "app/wiring/mixer/MixerWiring.h"
#include "app/wiring/effects/StretchWiring.h"
#include "app/manager/Manager.h"
#include "app/offline/OfflineCommands.h"
#include "view/editing/MixDefaults.h"
#include "app/commands/SessionFile.h"
#include "app/wiring/view/HoverWiring.h"
#include "app/wiring/view/PlayViewWiring.h"
#include "app/wiring/shell/ViewShellWiring.h"
#include "app/wiring/effects/SpectrumCaptureWiring.h"
#include "app/housekeeping/OptionDialogs.h"
#include "ui/FileBrowserMessage.h"

#include "app/shell/DocTemplate.h"
#include "app/shell/AppShell.h"

#include "app/options/CacheDialog.h"
#include "app/commands/InfoCommands.h"
#include "app/shell/CrashGuard.h"
#include "app/shell/DisplaySetup.h"
#include "app/dialogs/FileDialogs.h"
#include "app/wiring/transport/PlayCacheInstall.h"
#include "app/wiring/project/BounceWiring.h"
#include "app/wiring/project/BatchWiring.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordRun.h"
#include "app/wiring/transport/RecordingWiring.h"
#include "app/wiring/edit/CrossfadeWiring.h"
#include "app/wiring/edit/EditingWiring.h"
#include "app/wiring/view/TrackMenusWiring.h"
#include "app/wiring/view/ProjectDialogsWiring.h"
#include "app/wiring/edit/WaveEditWiring.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "media/ACMReader.h"
#include "media/DitherDialog.h"
#include "app/commands/SpectrumCacheChunks.h"
#include "app/settings/SettingsTempFolder.h"
#include "app/wiring/shell/SettingsWiring.h"
#include "app/wiring/shell/ShellServicesWiring.h"
#include "app/wiring/effects/DynamicsWiring.h"
#include "app/wiring/effects/ElasticWiring.h"
#include "app/wiring/effects/TempoWizardWiring.h"
#include "app/wiring/effects/EqualizerWiring.h"
#include "app/wiring/effects/NoiseEditorWiring.h"
#include "app/wiring/effects/NoiseReductionWiring.h"
#include "app/wiring/effects/ReverbWiring.h"
#include "app/record/RecordDialog.h"
#include "app/options/SyncDialog.h"
#include "app/wiring/transport/SyncFrame.h"
#include "app/wiring/shell/SkinFrameworkWiring.h"
#include "app/wiring/mixer/SurroundWiring.h"
#include "app/bars/TimeDisplay.h"
#include "app/wiring/effects/VisualWiring.h"

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/EffectStorage.h"
#include "AudioEffects/chains/RenderEffectHooks.h"
#include "app/commands/AudioFileOpen.h"
#include "app/wiring/midi/MidiInputWiring.h"
#include "app/wiring/midi/MidiWiring.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "media/CompressedFiles.h"
#include "media/MediaStreamImport.h"
#include "media/DitherDialog.h"
#include "app/commands/FrameMenuCommands.h"
#include "fxdialogs/ChangeSampleRate.h"
#include "audio/devices/AsioDriver.h"
#include "audio/play/PlayRange.h"
#include "app/bars/MenuConfig.h"
#include "app/options/MidiOptions.h"
#include "app/shell/PreTranslate.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/IO_Interface.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/SurroundRender.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlaybackThread.h"
#include "audio/play/PlayControl.h"
#include "audio/midi/MidiInput.h"
#include "audio/play/PeakThread.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderGlobals.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/EffectStorage.h"
#include "AudioEffects/chains/RenderEffectHooks.h"
#include "edit/EditInstall.h"
#include "fxdialogs/echo/EchoEngine.h"
#include "fxdialogs/stretch/TimeStretchDialog.h"
#include "app/wiring/transport/RecordFrame.h"
#include "app/options/SystemOptions.h"
#include "app/wiring/view/HeadScaleWiring.h"
#include "app/wiring/view/HeadMeterWiring.h"
#include "app/wiring/transport/RecordFileWiring.h"
#include "edit/wave/CompleteSave.h"
#include "audio/play/PlaybackThread.h"
#include "audio/record/RecordNames.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "edit/wave/InsertWave.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/ProjectRename.h"
#include "edit/wave/UndoHist.h"
#include "engine/EngineSettings.h"
#include "audio/record/RecordUnits.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "engine/files/WaveFile.h"
#include "app/wiring/view/ArrangementWiring.h"
#include "app/wiring/view/ViewServicesWiring.h"
#include "app/wiring/edit/ObjectEditorEndWiring.h"
#include "app/wiring/edit/ObjectEditorWiring.h"
#include "app/wiring/project/DocCommandsWiring.h"
#include "app/wiring/edit/ObjectEditorFieldsWiring.h"
#include "app/wiring/edit/ObjectOpsWiring.h"
#include "app/wiring/edit/ObjectMouseWiring.h"
#include "view/mouse/ArrangementMouse.h"
#include "app/wiring/project/NewProjectWiring.h"
#include "app/wiring/edit/ObjectCmdsWiring.h"
#include "app/wiring/view/HeadsWiring.h"
#include "app/wiring/mixer/PluginWiring.h"
#include "plugins/PluginHosting.h"
#include "midi/TrackMidiThru.h"
#include "midi/editor/DrumMap.h"
#include "app/wiring/midi/MidiEditorWiring.h"
#include "storage/project/ProjectFile.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/WaveMarkers.h"
#include "storage/project/WaveProjektHeader.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "ui/custom/OlderGallery.h"
#include "view/commands/DocEditCommands.h"

// storage/wave/WavWrite.h: its file-type codes clash with LoadSave.h's in one unit.
int SaveWaveProjekt(ProjektInfo* pi);

// The engine's noise table (engine/samples/DitherNoise.h shares its table's name with
// the converters' header): only the retake is declared here.
void RetakeDitherNoiseSettings();
namespace {
const uint32_t kList = plat::os::FourCC("LIST"), kAufx = plat::os::FourCC("AUFX");

// The effect slots a project-file chunk owner holds, or none.
EffectSlotArray* SlotsOf(const ChunkOwner& o, bool create) {
    switch (o.place) {
        // A master chain still to be built is built for the save, which stores it.
        case ChunkPlace::Master:
            return !o.project ? nullptr : create ? GetMasterEffectSlots(o.project, true) : EnsureMasterEffectChain(o.project);
        case ChunkPlace::TrackChannel: return o.track && o.channel == 0 ? GetTrackEffectSlots(o.track, create) : nullptr;
        case ChunkPlace::Object: return o.object ? GetObjectEffectSlots(o.object, create) : nullptr;
        default: return nullptr;
    }
}

// Effect lists (LIST "AUFX") of the master, the track channels and the objects.
// A stored mixer view ("mix1": the slot index and the 72-byte view). Slots beyond the
// five are skipped; a snapshot or preset load takes only the master state of slot 0.
int ReadMixerViewChunk(ProjectLoad* ld, ProjektInfo* pi, const RiffChunk& ck) {
    uint8_t data[4 + kMixerViewSlotBytes] = {};
    if (ck.cksize < sizeof data) return 1;
    plat::os::MmioSeek(ld->h, ck.dwDataOffset, 0);
    if (plat::os::MmioRead(ld->h, data, sizeof data) != static_cast<int64_t>(sizeof data)) return 1;
    const int32_t index = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
    MixerViewSlot* slot = GetMixerViewSlot(pi, index);
    if (!slot) return 1;
    const MixerViewSlot read = DecodeMixerViewSlot(data + 4);
    if (ld->flags & (LF_PRESET | LF_SNAPSHOT)) {
        if (index == 0) slot->masterPlusOne = read.masterPlusOne;
        return 1;
    }
    *slot = read;
    if (index == 0 && pi == GetMixerProject()) RecallMixerView(pi, 0);
    return 1;
}

// The five views of a project that has a mixer, the live one stored first.
int WriteMixerViewChunks(ProjectWriter* w, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || !HasMixerViews(pi)) return 1;
    if (GetMixerWindow(pi)) StoreMixerView(pi, 0);
    for (int32_t i = 0; i < kMixerViewSlots; ++i) {
        uint8_t data[4 + kMixerViewSlotBytes] = {static_cast<uint8_t>(i)};
        EncodeMixerViewSlot(*GetMixerViewSlot(pi, i), data + 4);
        RiffChunk ck{};
        if (!CreatePlainChunk(*w, &ck, plat::os::FourCC("mix1"), 0) || !WriteChunkBytes(*w, data, sizeof data) ||
            !AscendChunk(*w, &ck))
            return 0;
    }
    return 1;
}

int ReadEffectListChunk(ProjectLoad* ld, const ChunkOwner& owner, const RiffChunk& ck) {
    if (ck.ckid == plat::os::FourCC("mix1")) return ReadMixerViewChunk(ld, owner.project ? owner.project : ld->pi, ck);
    if (ck.ckid == plat::os::FourCC("mp3t")) {
        // The seek table of a compressed source; a chunk that does not fit is dropped
        // and the reader scans its file again.
        ProjektInfo* pi = owner.project ? owner.project : ld->pi;
        std::vector<uint8_t> data;
        if (ck.cksize <= (1u << 28) && static_cast<int64_t>(ck.dwDataOffset) + ck.cksize <= ld->h->file.Size()) {
            data.resize(ck.cksize);
            plat::os::MmioSeek(ld->h, ck.dwDataOffset, 0);
            if (plat::os::MmioRead(ld->h, data.data(), ck.cksize) != static_cast<int64_t>(ck.cksize)) data.clear();
        }
        ReadSeekTableChunk(pi, data.empty() ? nullptr : data.data(), static_cast<int64_t>(data.size()), ld->path.c_str());
        return 1;
    }
    if (const int r = ReadPluginChunk(ld, owner, ck); r >= 0) return r;
    if (ck.ckid == kList && ck.fccType == plat::os::FourCC("spnl"))
        return ReadSpectrumCacheList(ld, owner.project ? owner.project : ld->pi, ck);
    if (ck.ckid == kList && ck.fccType == plat::os::FourCC("mdrl"))
        return ReadDrumMapList(ld, owner.project ? owner.project : ld->pi, ck);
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
    if (!WritePluginChunks(w, owner, point)) return 0;
    if (point == WritePoint::ProjectExtras)
        return WriteSpectrumCacheList(w, owner.project ? owner.project : w->pi) &&
               WriteDrumMapList(w, owner.project ? owner.project : w->pi);
    if (point == WritePoint::WaveSource) return WriteSeekTableChunk(owner.project ? owner.project : w->pi, w);
    if (point == WritePoint::MixerLayout) return WriteMixerViewChunks(w, owner.project ? owner.project : w->pi);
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

// A project file the audio-file code asks for: the header of a wave project is read
// into a wave project; anything else goes through the project loader.
ProjektInfo* LoadProjectForAudioFiles(const char* path, int kind, ProjektInfo* fill) {
    (void)kind;
    (void)fill;
    MmioHandle h = path ? OpenWaveFile(path, MMIO_READ, 0) : nullptr;
    const int type = h ? GetProjectFileType(h) : 0;
    if (type == FT_SHDP || type == FT_SRAP) {
        // Loaded over the handle that told its kind; a header that does not load
        // goes the other ways of opening an audio file.
        ProjektInfo* pi = LoadWaveProjektFrom(path, h);
        CloseWaveFile(h);
        return pi ? pi : OpenAudioFileByType(path);
    }
    if (h) CloseWaveFile(h);
    return LoadProjektFile(path, 0, 0, 1, 0);
}

int SaveProjectForAudioFiles(ProjektInfo* pi, const char* path) {
    return SaveProjektFile(pi, path, 1, 0) ? 1 : 0;
}

// Saving a project by its kind: a wave project through the wave-project writer, a
// virtual project as its ".VIP" file under its folder and name. (The document's
// caption, recent-file list and write-back questions come with the document view.)
int SaveProjectByKind(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Kind == 1) return SaveWaveProjekt(pi);
    if (pi->pi_Kind != 2) return 0;
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    const size_t dot = path.rfind('.'), slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".VIP";
    return SaveProjektFile(pi, path, 1, 0) ? 1 : 0;
}

int IsPlaying() { return PlaybackActive != 0; }

// Closes the open wave project of a file; true when it is still open afterwards
// (a virtual project still uses it).
bool CloseWaveProjectByPath(const std::string& path) {
    ProjektInfo* pi = FindProjekt(nullptr, 1, 0, path.c_str());
    if (!pi) return false;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (ProjektUsesProjekt(v, pi)) return true;
    DeleteProjekt(pi);
    return false;
}

// A restart that an object's chain asked for (after a tempo change) is carried out
// before the render engine reads the object's next block: the chain stops its local
// play and starts again with the new settings.
void RestartObjectChainIfRequested(PlayListEntry* o) {
    EffectSlotArray* slots = o ? GetObjectEffectSlots(o, false) : nullptr;
    CAudioEffect* chain = slots && slots->es_Count > 0 ? slots->es_Slots[0] : nullptr;
    if (!chain || !chain->HasFlags(EFFECT_RESTART_REQUESTED)) return;
    chain->ClearFlags(EFFECT_RESTART_REQUESTED);
    if (chain->HasFlags(EFFECT_LOCAL_PLAYING)) chain->LocalPlayStop();
}

std::vector<ProjektInfo*> OpenVirtualProjects() {
    std::vector<ProjektInfo*> list;
    if (GI)
        for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) list.push_back(v);
    return list;
}

// The services whose providers are built: saving, deleting and identifying project
// files, the play state, the effect chains of new projects.
void InstallBuiltProviders() {
    ProjektHooks& pj = GetProjektHooks();
    pj.saveProject = SaveProjectByKind;
    pj.deleteWaveFiles = [](const char* path) { DeleteWaveFiles(path); };
    // A new virtual project gives its tracks and master the mix defaults (the
    // template project's, unless the request asks for none); its master effect chain
    // is built when it first plays, saves or has its master effects edited. Its mix
    // state is released before it is deleted.
    InitMixChannelTemplate();
    InitOutputBusTemplates();
    pj.setupNewVirtualProject = [](ProjektInfo* pi, ProjektRequest* req) {
        ApplyTemplateMixSettings(pi, req && (req->pr_Options & 0x20) ? 0 : 1);
        DeferMasterEffectChain(pi);
    };
    AddProjektReleaser(ReleaseProjectMixState);

    AudioFileHooks& af = GetAudioFileHooks();
    af.readWaveProjektHeader = ReadWaveProjektHeader;

    RegistryHooks& rg = GetRegistryHooks();
    rg.stopPlay = [](int flags) { return StopPlay(flags); };
    rg.saveProject = SaveProjectByKind;
    rg.isClipProjekt = IsClipProjekt;

    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.isPlaying = IsPlaying;
    ls.stopPlay = [](int mode) { StopPlay(mode); };
    // A virtual project's INFO texts (the project information page) are saved and
    // loaded with it, as a wave file's are.
    ls.getInfoText = [](ProjektInfo* pi, int32_t index) { return GetInfoString(pi, index); };
    ls.setInfoText = [](ProjektInfo* pi, int32_t index, const char* text) { SetInfoString(pi, index, text); };

    CompleteSaveHooks& cs = GetCompleteSaveHooks();
    cs.isPlaying = IsPlaying;
    cs.stopPlay = [] { StopPlay(0); };
    cs.saveWaveProject = SaveWaveProjekt;
    cs.saveVirtualProject = SaveProjectByKind;
    GetInsertWaveHooks().isPlaying = IsPlaying;
    GetOneTrackViewHooks().saveVirtualProject = SaveProjectByKind;
    GetRenameHooks().saveVirtualProject = SaveProjectByKind;

    FileDialogHooks& fd = GetFileDialogHooks();
    fd.stopPlaybackAndCloseUnits = [] {
        StopPlay(0);
        CloseAllAudioOutUnits();
    };
    fd.closeWaveProjectByPath = CloseWaveProjectByPath;
    fd.deleteWaveFiles = [](const std::string& path) { DeleteWaveFiles(path.c_str()); };

    CacheDialogModel& cd = GetCacheDialogModel();
    cd.isPlaying = [] { return IsPlaying() != 0; };
    cd.asioPreferredBufferSize = [] { return GetAsioBufferSize(); };
    cd.asioRunning = [] { return GetAsioDriverState().ads_Open != 0; };
    cd.presetFolder = [] {
        std::string folder = GetEngineSettings().ProgramFolder;
        if (folder.empty()) folder = plat::os::ProgramFolderWin();
        if (folder.back() != '\\') folder += '\\';
        return folder + "fx-preset\\";
    };

    GetObjectRenderHooks().RestartObjectChainIfRequested = RestartObjectChainIfRequested;

    GetCurveViewHooks().openVirtualProjects = OpenVirtualProjects;

    // The settings file limits the stored device numbers to the devices there are.
    SettingsServices& sv = GetSettingsServices();
    sv.waveOutDeviceCount = [] {
        int32_t in = 0, out = 0;
        CountAudioDevices(&in, &out);
        return out;
    };
    sv.waveInDeviceCount = [] {
        int32_t in = 0, out = 0;
        CountAudioDevices(&in, &out);
        return in;
    };

    // The main timer watches the ASIO-style driver's rate while it plays; the options
    // re-check the projects' outputs against the devices there are now; a key released
    // restarts the playback a held key deferred; the MIDI options rebuild the menus.
    MainTimerHooks& mt = GetMainTimerHooks();
    mt.asioDriverRunning = [] { return GetAsioDriverState().ads_Open != 0; };
    mt.asioDriverSampleRate = [] { return ReadAsioDriverRate(); };
    mt.asioEngineSampleRate = [] { return GetAsioSampleRate(); };
    GetSystemOptionsHooks().recheckOutputAssignments = [] { SetPlaybackDevice(-1, nullptr, nullptr); };
    GetPreTranslateHooks().startPendingPlayback = [] { RestartPendingRelocation(); };
    GetMidiOptionsHooks().reloadProjectMenus = &ReloadProjectMenus;

    // The dynamics kernels ask whether the engine plays and at which rate.
    SetEnginePlayingQuery([] { return PlaybackActive != 0; });
    SetProjectRateQuery([] {
        ProjektInfo* pi = GetPlayProject();
        if (!pi && GI) pi = GI->gi_CurrentProject;
        return pi ? pi->pi_SampleRate : 0;
    });
}
}  // namespace

void InstallEngineServices() {
    InstallAudioEngineHooks();
    InstallSurroundRender();
    InstallAsioDeviceHooks();
    InstallRecordUnitHooks();
    // The driver's buffer switch wakes the playback thread; play start starts the driver.
    GetAsioHooks().setPlaybackWorkEvent = SetPlaybackWorkEvent;
    PlayServiceHooks& ps = GetPlayServiceHooks();
    ps.asioStartUnits = AsioStartPlay;
    ps.asioBuildMonitorMatrix = AsioBuildMonitorMatrix;
    ps.asioSampleDepth = GetAsioOutputBits;
    // The master mix hands virtual projects to the render engine, which the play start prepares.
    GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
    ps.prepareRender = PrepareRender;
    // Effect state is reset before every play start and stopped after it.
    ps.resetRealtimeEffects = [](ProjektInfo* pi) {
        EnsureMasterEffectChain(pi);
        ResetRealtimeEffects(pi, 0);
    };
    ps.stopRealtimeEffects = StopRealtimeEffects;
    InstallAudioFileHooks();
    InstallCompressedFileHooks();
    InstallMediaStreamHooks();
    GetFrameMenuHooks().ditheringDialog = [] {
        if (!ShowDitherDialog(GetMainFrame() ? GetMainFrame()->Handle() : nullptr)) return;
        // "16 Bit internal resolution" is the Options menu's integer processing format too.
        SettingsRecord& r = GetSettings();
        const bool internal16 = (GetEngineSettings().Flags & 0x40u) != 0;
        r.ProcessingFormat = internal16 ? 1 : 2;
        r.Flags = internal16 ? (r.Flags | 0x40u) : (r.Flags & ~0x40u);
    };
    InstallEffectChainHooks();
    InstallRenderEffectHooks();
    // The mixdown, the recorder and the impulse-response copies convert rates
    // through the program's polyphase converter.
    InstallPolyphaseStreamConverter();
    // The resample effects' high-quality engine and low-cut design.
    InstallResampleEffectEngine();
    // Change Sample Rate from a window's own command opens its new project in a window.
    GetOneTrackViewHooks().conversionSwitch = SampleRateConversionOwnWindow;
    InstallEchoEngine();
    // Offline types 15 to 17: the time stretch dialog and its processing.
    InstallTimeStretchDialog();
    InstallDspBridges();
    InstallWaveUndoHooks();
    GetProjektHooks().buildRecordFileName = BuildRecordFileName;
    InstallInsertWaveHooks();
    InstallOneTrackViewHooks();
    InstallObjectEditing();
    AddProjektReleaser(ReleaseProjectEffects);
    // Plug-in lists come with the project chunks read here: the project's release frees them.
    AddProjektReleaser(ReleaseProjectPlugins);
    AddProjektReleaser(ForgetPlayProject);
    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.readForeignChunk = ReadEffectListChunk;
    ls.writeForeignChunks = WriteEffectListChunks;
    AudioFileHooks& af = GetAudioFileHooks();
    af.loadProjektFile = LoadProjectForAudioFiles;
    af.saveProjektFile = SaveProjectForAudioFiles;
    // The audio files of edit lists and of the objects of loaded projects.
    af.openFileByType = [](const char* path, uint32_t) { return OpenAudioFileByType(path); };
    ls.openFileByType = [](const std::string& path, int*) { return OpenAudioFileByType(path.c_str()); };
    InstallSyncServices();
    InstallPeakThread();
    InstallPlayCache();
    InstallBuiltProviders();
}

namespace {
bool g_runWithoutWindows = false;
}  // namespace

void SetRunWithoutWindows(bool on) { g_runWithoutWindows = on; }
bool RunWithoutWindows() { return g_runWithoutWindows; }

bool StartProgram(const std::string& display, std::string* backend, const std::string& settingsFile) {
    const std::string name = SetupDisplay(display);
    if (backend) *backend = name;
    InstallEngineServices();
    InstallCrashGuardHooks();
    // Before the engine starts: it reads the skin's colour file through them.
    InstallViewServiceHooks();
    if (!InitEngine()) return false;
    // The settings file after the engine: its folders and colours go into the engine's records.
    InstallShellSettingsServices();
    const uint32_t scannedFlags4 = GetEngineSettings().Flags4;
    StartSettings(settingsFile);
    // The stored dither mode and depth reach the output converters and the engine's
    // noise table from the start, not only after the Dithering Options dialog's OK.
    BuildDitherNoiseTable();
    RetakeDitherNoiseSettings();
    SetIgnoreDataChunkSizeOption([] { return GetOptionValue(52) != 0; });
    // The device layer was scanned before the settings were read: the driver system
    // they choose (the multichannel one lists the further channel pairs of
    // multichannel cards as outputs and inputs of their own) reaches it now.
    if ((scannedFlags4 ^ GetEngineSettings().Flags4) & 0x4000u) {
        ScanMultiChannelOutDevices();
        ScanMultiChannelInDevices();
        BuildOutputDeviceList();
    }
    // The program's audio folder is made only when something is to be written into it
    // (GetAudioFolder creates it then): a start leaves nothing beside the program.
    SetRoomSimulationDefaults(GetSettings().RoomSim_DefaultLatencyParameter, GetSettings().RoomSim_DefaultQualityParameter);
    StartSyncFrame();
    StartRecordFrame();
    SyncSettingsLoaded();
    InstallMixerHooks();
    StartSkinFramework();
    InstallShellHooks();
    InstallTimeDisplayHooks();
    InstallInfoShellHooks();
    InstallProjectWindowHooks();
    InstallHeadScaleDrawing();
    InstallRecordDialogHooks();
    StartArrangementDrawing();
    InstallObjectOpsHooks();
    StartOlderControls();
    RegisterFileBrowserMessage();
    InstallOptionsHooks();
    InstallSpectrumCaptureHooks();
    InstallSurroundHooks();
    InstallWaveEditHooks();
    InstallEditCommandHooks();
    InstallHeadMeterHooks();
    InstallRecordFileHooks();
    InstallBounceHooks();
    InstallBatchHooks();
    InstallRecordingHooks();
    InstallCrossfadeHooks();
    InstallEditingHooks();
    InstallTrackMenusHooks();
    InstallProjectDialogHooks();
    InstallObjectMouseHooks();
    InstallObjectCmdsHooks();
    InstallHeadsHooks();
    InstallObjectEditorHooks();
    InstallDocCommandHooks();
    InstallOfflineProcessingHooks();
    InstallObjectEditorFieldHooks();
    InstallObjectEditorEndHooks();
    InstallArrangementMouseHooks();
    InstallSessionHooks();
    InstallHoverHooks();
    InstallPlayViewHooks();
    InstallViewShellHooks();
    InstallManagerHooks();
    InstallHousekeepingHooks();
    InstallShellServiceHooks();
    InstallEqualizerHooks();
    InstallDynamicsDialogs();
    InstallElasticEditorHooks();
    InstallTempoWizardHooks();
    InstallReverbDialogHooks();
    InstallNoiseReductionHooks();
    InstallNoiseEditorHooks();
    InstallNewProjectHooks();
    InstallMidiFileHooks();
    InstallMidiEngineHooks();
    InstallMidiEditorHooks();
    InstallMidiInputHooks();
    InstallPluginHosting();
    InstallTimeStretch();
    InstallTempoPitchEditorWiring();
    InstallVisualisationHooks();
    InstallCdCommands();
    return true;
}

void StopProgram() {
    // A record run still going ends while its projects are there to take the takes.
    if (Recording.load() || WaitingForSync) StopRecord(nullptr, 0);
    StopDocCommandHooks();
    StopOfflineProcessing();
    StopObjectEditorHooks();
    ReleaseProjectWindows();
    StopWaveEditHooks();
    SyncSettingsToRecord();
    StopHeadsHooks();
    EndSettings();
    StopMidiEditorHooks();
    StopSyncFrame();
    StopRecordFrame();
    EndPeakThread();
    EndDiskThread();
    StopSkinFramework();
    StopTimeStretch();
    StopPluginHosting();
    // The MIDI ports the engine and the input layer opened are closed at the end (the
    // tracks' thru routes with them).
    CloseAllTrackMidiThru(nullptr);
    ShutdownMidiDeviceLayer();
    ExitEngine();
    ReleaseTemporaryFolder();
}
