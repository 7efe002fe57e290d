// Start-up and shut-down of plug-in hosting (see PluginWiring.h).
#include "app/wiring/mixer/PluginWiring.h"
#include "app/wiring/mixer/PluginUiWiring.h"

#include "app/options/SystemOptions.h"
#include "app/commands/FrameMenuCommands.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayServices.h"
#include "audio/render/ChannelEffects.h"
#include "AudioEffects/chains/EffectChains.h"
#include "mixer/effects/MixerEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderLatency.h"
#include "edit/objects/ObjectOps.h"
#include "fxdialogs/FxPresets.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "engine/projects/ObjectCopy.h"
#include "plugins/DxChainStore.h"
#include "plugins/DxPluginHost.h"
#include "plugins/PluginFiles.h"
#include "plugins/ReWireHost.h"
#include "plugins/SynthHost.h"
#include "plugins/SynthProjects.h"
#include "edit/wave/InsertWave.h"
#include "app/commands/PlayRecordCommands.h"
#include "audio/play/PlayControl.h"
#include "storage/AudioFileHooks.h"
#include "engine/base/AppServices.h"
#include "engine/base/Progress.h"
#include "platform/os/threads/Thread.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginLivePlay.h"
#include "plugins/NewVSTiDlg.h"
#include "view/arrangement/ViewState.h"
#include "audio/devices/AsioDriver.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "storage/project/SendLists.h"
#include "view/commands/OpenByType.h"
#include "view/editing/ClipCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorSlots.h"
#include "platform/win/frame/Menu.h"
#include "midi/MidiPlayback.h"
#include "audio/render/TrackRender.h"
#include "plugins/PluginList.h"
#include "storage/project/LoadSave.h"

namespace {
void (*g_loadedBefore)(ProjektInfo* pi, uint32_t flags) = nullptr;

// A message of the host: the program's message box.
void ShowHostMessage(const std::string& text) { ShowMessage(text, 0); }

void ProjectLoadedWithPlugins(ProjektInfo* pi, uint32_t flags) {
    ValidateInstrumentRouting(pi);
    // A loaded master chain plays its section's wrappers (volume, limiter, ...) on and
    // unbypassed; a chain still to be built gets them so anyway.
    BusRecord* master = pi ? pi->pi_MasterBus : nullptr;
    if (auto* slots = master ? static_cast<EffectSlotArray*>(master->bus_Channel.mc_EffectChain) : nullptr;
        slots && !slots->es_Pending)
        EnsureMasterWrappersOn(pi);
    if (g_loadedBefore) g_loadedBefore(pi, flags);
    ReportMissingPlugins();
    ReportKeptDxPlugins();
}

// The output layout of a new instrument, asked with the stored choices: OK stores
// and gives the new ones, Cancel gives 0.
uint32_t AskInstrumentLayout() {
    bool ok = false;
    const uint32_t flags = RunNewInstrumentDialog(GetSettings().NewVSTiFlags, &ok);
    if (!ok) return 0;
    GetSettings().NewVSTiFlags = flags;
    return flags;
}

// A new instrument for a track from the plug-in list's instrument k.
int32_t CreateTrackInstrument(ProjektInfo* pi, SampleInfo* track, int32_t k) {
    static const InstrumentTrackServices services{AskInstrumentLayout, InsertInstrumentOutputTracks};
    return AddTrackInstrument(pi, track, k, 0x40000, &services);
}

void InstallTrackMenuEntries() {
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.countScannedInstruments = [] { return CountVstPlugins(1, 1 | 8); };
    h.countVstEffects = [] { return CountVstEffects(1 | 4); };
    // The project's instruments, then the MIDI-capable effects of its tracks ("VSTx",
    // played through their track's effect list; their number is ~k).
    h.countProjectInstruments = CountProjectInstruments;
    h.projectInstrumentName = [](ProjektInfo* pi, int32_t k, bool* onTrack) {
        int32_t number = 0;
        VSTPlugin* p = FindInstrumentPlugin(pi, k, &number);
        if (onTrack) *onTrack = p && number < 0;
        return p ? std::string(p->GetName()) : std::string();
    };
    h.projectInstrumentSlot = [](ProjektInfo* pi, int32_t k) {
        int32_t number = 0;
        return FindInstrumentPlugin(pi, k, &number) ? number : 0;
    };
    h.instrumentName = TrackInstrumentName;
    h.createInstrument = CreateTrackInstrument;
    h.releaseInstrumentSlot = RemoveProjectInstrument;
    h.scannedInstrumentName = [](int32_t k) {
        char name[64] = {};
        return k >= 0 && GetInstrumentEntry(k, name, sizeof name) ? std::string(name) : std::string();
    };
    h.appendInstrumentInsertItems = [](plat::win::HMENU menu, int32_t firstId) {
        char name[64];
        for (int32_t i = 0; GetInstrumentEntry(i, name, sizeof name); ++i)
            plat::win::AppendMenu(menu, plat::win::MF_STRING, static_cast<uintptr_t>(firstId + i), name);
    };
    // The synthesizer file n of the program's "Synth" folder, inserted as an object at
    // the cursor (its synthesizer learns the object's file as the object is made).
    h.insertSynthObject = [](ProjektInfo* pi, int32_t n) {
        char name[260] = {};
        if (!pi || !AppendPresetFileMenu(nullptr, "syn", name, sizeof name, n, 0, "Synth")) return;
        int failure = 0;
        const std::string file = FxPresetProgramFolder() + "Synth\\" + name + ".syn";
        const plat::vst::UserOpensFiles user(file);  // the synthesizer the user chose
        OpenFileByType(file, 0, 1, pi, &failure, OPEN_INSERT);
    };
    h.countInstrumentSlots = [](ProjektInfo* pi) { return pi && pi->pi_Instruments ? pi->pi_Instruments->psl_Count : 0; };
    h.instrumentOutputPairs = [](ProjektInfo* pi, int32_t slot) {
        VSTPlugin* p = pi ? GetPluginSlot(pi->pi_Instruments, slot) : nullptr;
        return GetPluginNumOutputs(p) / 2;
    };
    h.instrumentOutputName = [](ProjektInfo* pi, int32_t slot, int32_t pair) {
        auto* p = dynamic_cast<VSTInstrument*>(pi ? GetPluginSlot(pi->pi_Instruments, slot) : nullptr);
        if (!p) return std::string();
        char text[128];
        p->GetOutputPairName(pair, text, slot);
        return std::string(text);
    };
    h.insertVstEffect = [](ProjektInfo* pi, SampleInfo* track, int32_t k) {
        if (track) {
            InsertTrackEffect(pi, track, k, false);
        } else if (pi && ProjektMasterBus(pi)) {
            if (VSTPlugin* p = CreateVstEffect(k)) {
                if (InsertPluginSlot(&ProjektMasterBus(pi)->bus_Plugins, p, -1))
                    ProjektMasterBus(pi)->bus_Channel.mc_Flags |= kBusPluginsOn;
                else
                    ReleasePlugin(p, 0);
            }
        }
    };
    h.resetInstruments = [](bool all) {
        if (GI && GI->gi_CurrentProject) StopProjectInstruments(GI->gi_CurrentProject, all ? 1 : 0);
    };
}

// An object's VST list from the object editor: new effects, their slots, their release.
void InstallObjectPluginEntries() {
    ObjectSlotHooks& os = GetObjectSlotHooks();
    os.createVstEffect = [](int32_t k, bool* heavy) -> void* {
        VSTPlugin* p = CreateVstEffect(k);
        if (heavy) *heavy = p && (p->flags & kPlugSpecial);
        return p;
    };
    os.addPluginToSlotList = [](PlayListEntry* o, void* plugin) {
        if (!o || !plugin) return false;
        if (InsertPluginSlot(&o->ple_Plugins, static_cast<VSTPlugin*>(plugin), -1)) return true;
        ReleasePlugin(static_cast<VSTPlugin*>(plugin), 0);
        return false;
    };
    os.removePluginSlots = [](PlayListEntry* o, int32_t flags) {
        if (o) RemovePluginSlots(&o->ple_Plugins, 0, static_cast<uint32_t>(flags));
    };
    GetObjectEditorHooks().objectPluginLatency = [](PlayListEntry* o) { return ObjectVstLatency(o, 0); };
}

void ReadHostOptions() {
    PluginHostSettings& s = GetPluginHostSettings();
    // Plug-ins get the render block in pieces of at most 4096 samples: libraries of
    // this platform (the LSP plug-ins) write past their buffers with longer blocks.
    s.renderBlock = std::min(GetEngineSettings().StudioBuffer, 4096);
    s.maxBufferSize = GetOptionValue(10);
    s.autoBufferSize = GetOptionValue(11);
    s.german = LoadResString(96, "E")[0] == 'D';
}
}  // namespace

void ApplyPluginFolderSettings() {
    PluginFolders& f = GetPluginFolders();
    const std::string settings = GetQor4App().SettingsFilePath();
    if (const size_t slash = settings.find_last_of('/'); slash != std::string::npos)
        f.cacheFile = plat::os::ToWindowsPath(settings.substr(0, slash + 1)) + "VstPlugins.ini";
    std::string user = GetSettings().VSTPluginsDirectory;
    // A folder given relative to the program (".\VstPlugins") lies in the program's folder.
    if (user.rfind(".\\", 0) == 0) user = plat::os::ProgramFolderWin() + user.substr(2);
    f.userFolder = user;
}

// DirectX chains: kept from project files, passed through by the render engine,
// released with their owners; the host's folder, log and messages.
static void InstallDxHosting() {
    DxHostSettings& d = GetDxHostSettings();
    const std::string settings = GetQor4App().SettingsFilePath();
    if (const size_t slash = settings.find_last_of('/'); slash != std::string::npos)
        d.settingsFolder = plat::os::ToWindowsPath(settings.substr(0, slash + 1));
    d.studioBuffer = GetEngineSettings().StudioBuffer;
    d.maxBufferSize = GetOptionValue(12);
    d.startBufferSize = GetOptionValue(13);
    SetDxLogging(GetQor4App().GetProfileInt("DirectX", "Logging", 0) == 1);
    SetImmObjectStart(GetQor4App().GetProfileInt("DirectX", "ImmObjectStart", 0) == 1);
    SetDxUndoFlags(static_cast<uint32_t>(GetQor4App().GetProfileInt("Setup", "UndoFlags", 0x20)));
    g_dxMessage = [](const std::string& text) { ShowMessage(text, 0); };
    g_dxAskFormatChange = [](const std::string&) { return TwoChoiceRequesterRes(376, 377, 378, nullptr, 0) == 1 ? 1 : 0; };
    GetFrameMenuHooks().virtualProjectsHoldPlugins = [] {
        bool any = false;
        for (ProjektInfo* pi = GI ? HeadOf<ProjektInfo>(&GI->gi_VirtualProjects) : nullptr; pi && !any; pi = NextOf(pi)) {
            any = CountProjectDxChains(pi) > 0 || CountPluginSlots(pi->pi_Instruments, 0) > 0 ||
                  (pi->pi_MasterBus && CountPluginSlots(pi->pi_MasterBus->bus_Plugins, 0) > 0);
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !any; t = NextOf(t))
                any = CountPluginSlots(t->si_Plugins, 0) > 0;
        }
        return any;
    };
    GetChannelEffectHooks().RunDxChain = [](void* chain, void* data, int32_t bytes) {
        ProcessDxChain(data, bytes, static_cast<FilterGraph*>(chain));
    };
    GetObjectReleaseHooks().releaseDxChain = [](PlayListEntry* o) {
        if (o) ReleaseDxChain(&o->ple_DxChain, 1);
    };
    GetObjectReleaseHooks().releaseTrackDxChains = ReleaseTrackDxChains;
    // Object copies (undo copies, range copies and their restore) keep the chain.
    GetObjectCopyHooks().copyPlugins = ShareObjectPlugins;
    GetObjectCopyHooks().copyDxChain = [](PlayListEntry* copy, PlayListEntry* source) {
        CopyObjectDxChain(nullptr, static_cast<FilterGraph*>(source->ple_DxChain), &copy->ple_DxChain, 0x1000);
    };
}

// ReWire: the host's messages, transport commands and the mixer project's tempo; the
// library is opened at start when the system options ask for it.
static void InstallReWire() {
    ReWireHostHooks& h = GetReWireHostHooks();
    h.showMessage = [](const std::string& text) { ShowMessage(text, 0); };
    h.postCommand = [](int32_t command) { PostMainFrameMessage(0x0111, static_cast<uintptr_t>(command), 0); };
    h.postReposition = [](int32_t samples) { PostMainFrameMessage(1175, static_cast<uintptr_t>(samples), 0); };
    h.isPlaying = [] { return PlaybackActive ? 1 : 0; };
    h.mixerTransport = [](int32_t* tempo, int32_t* numerator, int32_t* denominator, int32_t* rate) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi || pi->pi_Kind != 2) return;
        *tempo = static_cast<int32_t>(pi->pi_Tempo * 1000.0);
        *numerator = pi->pi_MeterNumerator;
        *denominator = pi->pi_MeterDenominator;
        *rate = pi->pi_SampleRate;
    };
    h.sleepMs = [](int32_t ms) { plat::os::Sleep(static_cast<uint32_t>(ms)); };
    GetSystemOptionsHooks().openReWireHost = [] { StartReWire(GetPluginHostSettings().renderBlock); };
    // Every 100 ms the plug-ins that asked for idle calls get one, and the ReWire idle
    // runs (the clients' transport requests arrive while stopped).
    GetMainTimerHooks().idlePlugins = [](uint32_t now) { IdleAllPlugins(now); };
    if (!GetOptionValue(57) && (GetSettings().Flags7 & 0x8u)) StartReWire(GetPluginHostSettings().renderBlock);
    InstallSynthesizerHosting();
    GetInsertWaveHooks().createObjectInstrument = CreateSynthObjectInstrument;
    SynthHostHooks& sh = GetSynthHostHooks();
    sh.stopPlayback = [] { StopPlay(0); };
    sh.redrawProject = [] {
        if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr; pi && GetAudioFileHooks().redrawProject)
            GetAudioFileHooks().redrawProject(pi, 0);
    };
    sh.setRangeToObject = [](void* object) {
        if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr; pi && object)
            SetRangeToObject(pi, static_cast<PlayListEntry*>(object), 0);
    };
    sh.isPlaying = [] { return PlaybackActive ? 1 : 0; };
    // Synthesizer objects: code 8 before playback (unless a library asked to skip it
    // once), code 10 after it.
    GetChannelEffectHooks().ResetSynthSources = [](int32_t code) {
        if (code == 8) {
            if (SynthPlayPrepareArmed()) BroadcastSynthesizerCode(8);
            ArmSynthPlayPrepare();
        } else {
            BroadcastSynthesizerCode(code);
        }
    };
}

void InstallPluginHosting() {
    ReadHostOptions();
    ApplyPluginFolderSettings();
    ClearScratchBuffers();
    g_pluginMessage = ShowHostMessage;
    InstallDxHosting();
    InstallReWire();

    ChannelEffectHooks& ch = GetChannelEffectHooks();
    ch.RunVstList = RunVstList;
    ch.PluginLatency = VstListLatency;
    ch.StopPlugins = SuspendProjectPlugins;
    RenderLatencyHooks& rl = GetRenderLatencyHooks();
    rl.pluginChainLatency = TrackPluginLatency;
    rl.masterLatency = MasterPluginLatency;
    ObjectRenderHooks& orh = GetObjectRenderHooks();
    orh.RunObjectPlugins = RunObjectVstList;
    orh.ObjectPluginLatency = ObjectVstLatency;
    // The stop after playback (StopRealtimeEffects, installed with the engine services)
    // suspends the plug-ins through the channel hooks' StopPlugins.
    PlayServiceHooks& ps = GetPlayServiceHooks();
    ps.preparePluginsForPlay = [](ProjektInfo* pi) {
        ReadHostOptions();
        ResumeProjectPlugins(pi);
    };
    InstallTrackMenuEntries();
    InstallPluginUserInterface();
    GetFrameMessageHooks().pluginIdle = [](void* plugin, int kind) {
        HandlePluginIdleMessage(static_cast<vst::Effect*>(plugin), kind);
    };
    InstallObjectPluginEntries();
    GetTrackRenderHooks().runInstruments = RunProjectInstruments;
    // Instruments played live render in the low-latency driver's switch.
    InstallLiveInstrumentHooks();
    GetMidiPlaybackHooks().trackPlaysInstrument = TrackPlaysInstrument;
    GetMidiPlaybackHooks().instrumentAllNotesOff = [](ProjektInfo* pi, SampleInfo* track) {
        const int32_t n = TrackInstrumentNumber(track);
        if (VSTPlugin* p = pi && n > 0 ? GetPluginSlot(pi->pi_Instruments, n - 1) : nullptr) p->RequestAllNotesOff();
    };
    GetObjectReleaseHooks().removePlugins = RemoveObjectPlugins;
    GetObjectOpsHooks().clonePlugins = CloneObjectPlugins;
    SystemOptionsHooks& so = GetSystemOptionsHooks();
    so.writeVstPluginCache = [] { FreePluginList(); };
    so.rescanVstPlugins = [] {
        ApplyPluginFolderSettings();
        GetVstPluginCount();
    };
    LoadSaveHooks& ls = GetLoadSaveHooks();
    if (ls.projectLoaded != ProjectLoadedWithPlugins) {
        g_loadedBefore = ls.projectLoaded;
        ls.projectLoaded = ProjectLoadedWithPlugins;
    }
}

void StopPluginHosting() {
    if (DxHostInitialised()) {
        GetQor4App().WriteProfileInt("DirectX", "Logging", GetDxLogging());
        GetQor4App().WriteProfileInt("DirectX", "ImmObjectStart", GetImmObjectStart());
    }
    StopPluginUserInterface();
    DxHostShutdown();
    StopReWire();
    FreePluginList();
    ClearScratchBuffers();
}

SampleInfo* InsertInstrumentOutputTracks(ProjektInfo* pi, SampleInfo* after, int32_t count, bool minimized) {
    if (!pi || !after || count <= 0) return nullptr;
    // New tracks go after the range's first track: that is the instrument's track here.
    const int32_t start = pi->pi_RangeInfo.ri_StartChannel, end = pi->pi_RangeInfo.ri_EndChannel;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != after; t = NextOf(t)) ++index;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = index;
    SampleInfo* first = InsertNewTracks(pi, 0, count, 0);
    pi->pi_RangeInfo.ri_StartChannel = start;
    pi->pi_RangeInfo.ri_EndChannel = end;
    for (SampleInfo* t = first; t && minimized && count-- > 0; t = NextOf(t))
        for (int32_t section = 0; section < 3; ++section) TrackHeightValue(t, section) = -2;
    return first;
}
