// Start-up of the mixer's run-time effect state and automation follow.
#include "app/wiring/mixer/MixerEffectsWiring.h"

#include <cstring>

#include "app/plugins/ChainEditor.h"
#include "plugins/DxChainStore.h"
#include "plugins/PluginSlots.h"
#include "fxdialogs/EffectOrders.h"
#include "app/plugins/PluginSlotMenu.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayServices.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderFlow.h"
#include "engine/projects/Projekt.h"
#include "mixer/strips/MixerAutomation.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/strips/MixerMeters.h"
#include "audio/play/PlayState.h"
#include "engine/projects/ChangeNotify.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/system/ShellTypes.h"
#include "platform/os/files/Path.h"
#include "ui/skin/Sctrl.h"
#include "mixer/MixerHooks.h"
#include "view/arrangement/RangeSetting.h"
#include "view/draw/ScaleGrid.h"
#include "mixer/routing/AuxRouting.h"
#include "engine/Lists.h"
#include "view/objecteditor/ObjectEditor.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "storage/project/LoadSave.h"
#include "mixer/MixerWindow.h"
#include "audio/play/PlaybackThread.h"
#include "mixer/TransportConsole.h"
#include "edit/markers/MarkerLists.h"
#include "app/options/PlayParameters.h"
#include "engine/memory/GlobalInfo.h"
#include <algorithm>
#include <cmath>
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/arrangement/ViewState.h"
#include "mixer/strips/MixerSnapshots.h"
#include "engine/base/Locks.h"
#include "ui/skin/SctrlWindows.h"
#include "platform/os/files/Path.h"
#include "storage/project/MixerImages.h"
#include "midi/TrackRoutines.h"
#include "app/commands/DocFileCommands.h"
#include "mixer/routing/MixerSetup.h"
#include "mixer/strips/MixerControlStates.h"
#include "mixer/effects/EffectRouting.h"
#include "fxdialogs/EffectOrders.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AsioMonitor.h"
#include "edit/destructive/OfflineProcessing.h"
#include "mixer/effects/EffectSlots.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "view/heads/HeadHooks.h"
#include "view/heads/HeadClicks.h"
#include "view/editing/MixDefaults.h"
#include "view/heads/TrackStateBits.h"
#include "plugins/PluginSlots.h"
#include "plugins/DxChainStore.h"
#include "view/editing/ClipCommands.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/TrackRender.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/ParaEq.h"
#include "fxdialogs/echo/EchoDialog.h"
#include "view/commands/EditCommandHooks.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadHooks.h"

// The storage layer's channel records of a multi-output track (ProjectChunks).
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {
// The offline Multi Band Dynamics runs the shared multiband instance; the limiter
// that follows its bands is the shared advanced dynamics instance, which the
// processing runs after it while it is on.
bool IsSharedOfflineMultiband(CAudioEffect* effect) {
    void** slot = effect ? GetOfflineEffect(37, 0, 0, nullptr) : nullptr;
    auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
    return chain && chain->FindFirst(234, kFindVisibleOnly | kFindNoCreate) == effect;
}
CAudioEffect* SharedOfflineLimiter(bool create) {
    static constexpr int32_t kIds[1] = {237};
    void** slot = GetOfflineEffect(76, create ? 1 : 0, 1, kIds);
    auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
    return chain ? chain->FindFirst(237, kFindVisibleOnly | kFindNoCreate) : nullptr;
}
int32_t OfflineLimiterPlays(CAudioEffect* limiter) { return limiter && limiter->IsOn() && !limiter->IsBypassed() ? 1 : 0; }
int32_t SwitchOfflineLimiter(int32_t on) {
    if (on != -2 && on != 0 && on != 1) return 0;
    CAudioEffect* limiter = SharedOfflineLimiter(on == 1);
    if (limiter && on == 1) {
        if (!limiter->IsOn()) limiter->SwitchOn(true, false, false);
        limiter->SetBypass(false, false, false);
    }
    if (limiter && on == 0) limiter->SwitchOn(false, false, false);
    return OfflineLimiterPlays(limiter);
}
int32_t EditOfflineLimiter() {
    CAudioEffect* limiter = SharedOfflineLimiter(true);
    if (!limiter) return 0;
    EffectEditorContext context;
    context.code = 4;
    context.project = GI ? GI->gi_CurrentProject : nullptr;
    RunEffectDialog(limiter, nullptr, false, context);
    return OfflineLimiterPlays(limiter);
}

constexpr uint32_t kMixerStripSlotFlags = kSlotInstrument | kSlotInsertChildren | kSlotDistDyn;
// A preset of the preset folder's list loaded from its menu: a track preset (".trk")
// into the track, a mixer preset (".mix") into the whole mixer without one.
void LoadPresetFromMenu(ProjektInfo* pi, int32_t index, SampleInfo* track) {
    const char* extension = track ? "trk" : "mix";
    char name[256] = "";
    if (!pi || pi->pi_Kind != 2 || !AppendPresetFileMenu(nullptr, extension, name, sizeof name, index, 0, nullptr)) return;
    std::string folder = FxPresetProgramFolder();
    GetFxPresetFolder(&folder, nullptr);
    const std::string path = folder + name + "." + extension;
    int32_t ok;
    {
        // The engine reads the mixing state while playing: the image goes in under the lock.
        PlayBufferLock lock(kLockNoGiveUp);
        ok = RecallMixerImage(pi, path, kSlotSetupFile, track);
        AsioUpdateMonitorMatrix(pi, 1);
    }
    if (!ok) {
        ShowWarningBox("The preset \"%s\" cannot be loaded: the file cannot be read or is not a mixer file.",
                       path.c_str());
        return;
    }
    if (!track) ApplyMixerImageMasterState(pi);
    FlagStartedOutputUnits(0);
    UpdateMixer(pi);
    UpdateProjectWindow(pi, 5);
    MarkProjectModified(pi, track);
}

int32_t MixerTrackIndex(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}
}  // namespace

void InstallMixerEffectHooks() {
    ChannelEffectHooks& h = GetChannelEffectHooks();
    // The echo engine's getter stays the source of the echoes the mixer's states carry.
    SetChannelEchoSource(h.GetChannelState);
    h.GetChannelState = GetMixerChannelState;
    h.GetMasterState = GetMixerMasterState;
    // The output buses other than the master play their equalizer over their output.
    h.ResetOutputBusEqs = ResetOutputBusEqs;
    GetRenderFlowHooks().runOutputBusEq = [](ProjektInfo* pi, int32_t output, void* data, int32_t frames, int is16) {
        RunOutputBusEq(pi, output, data, frames, is16 != 0);
    };
    // Every played buffer runs the position hook: the mixer's automation pass, then
    // the surround displays and panners of a virtual project.
    GetPlayServiceHooks().followMixerAutomation = [](ProjektInfo* pi, int32_t position) {
        PlayBufferPositionHook(pi, pi, position);
    };
    // The further channels of a multi-output track (a surround bus's speakers).
    h.GetFurtherChannelCount = [](ProjektInfo*, SampleInfo* track) { return track ? track->si_ChannelCount : 0; };
    h.GetFurtherChannel = [](ProjektInfo* pi, SampleInfo* track, int32_t channel) {
        return channel >= 1 ? GetTrackChannel(pi, track, channel) : nullptr;
    };
    // A track's meters are measured while the mixer shows its strip.
    GetTrackRenderHooks().trackMeterShown = [](ProjektInfo* pi, SampleInfo*, int32_t index) {
        return MixerShowsTrackMeter(pi, index) != 0;
    };
    // A deleted track's run-time effect state goes with it.
    GetEditCommandHooks().releaseChannelEffects = [](SampleInfo* track) {
        ReleaseMixerChannelState(track);
        ForgetStripControlStates(track);
    };
    // The snapshot buttons' menu (popup context 21: op 0 load, 1 save, 2 delete).
    GetTrackMenuHooks().mixerSnapshot = [](ProjektInfo* pi, int32_t kind, int32_t n, int32_t op) {
        if (kind == 22 && pi) {
            // A view slot button's menu: recall, store or clear the slot.
            StoreRecallViewSlot(pi, n, op == 0 ? 0 : op == 1 ? 1 : -1);
            return;
        }
        if (kind == 24 && pi) {
            // A console marker button's menu: get, store or delete numbered marker n.
            if (op == 0) GotoNumberedCursor(pi, n, 0);
            else if (op == 1) StoreCursor(pi, n, PlaybackActive ? 1 : 0, 0, -1);
            else if (MarkerListEntry* m = FindNumberedCursor(pi, n, 0)) DeleteCursorEntry(pi, m, 0);
            UpdateTransportMarkers();
            return;
        }
        if (kind == 25 && pi) {
            // "Remove Marker" of a punch button's menu: its punch-in (0) or punch-out (1) marker.
            // The punch markers may sit in either marker list.
            const uint32_t bit = n == 0 ? 0x2000u : 0x4000u;
            bool removed = false;
            for (int32_t list = 0; list < 2 && !removed; ++list)
                for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = NextOf(m))
                    if (m->mle_Flags & bit) {
                        DeleteCursorEntry(pi, m, list);
                        removed = true;
                        break;
                    }
            UpdateTransportMarkers();
            return;
        }
        if (kind != 21 || !pi) return;
        StoreRecallMixerSnapshot(pi, n, op == 0 ? kSnapshotRecall : op == 1 ? kSnapshotStore : kSnapshotDelete);
        UpdateMixer(pi);
    };
    // A track preset of the preset folder's list (".trk") loaded into the track.
    // Without a track: a mixer preset (".mix") into the whole mixer.
    GetTrackMenuHooks().loadTrackPreset = [](ProjektInfo* pi, SampleInfo* track, int32_t n) {
        LoadPresetFromMenu(pi, n, track);
    };
    // The working snapshot images go into the program's folder, or into the user's data
    // folder when the program's cannot be written (an installed program); failing both,
    // beside the user's settings.
    std::string images = WorkingImageFolderFor(plat::os::ProgramFolderWin(), plat::os::UserDataFolder());
    const std::string settings = GetQor4App().SettingsFilePath();
    if (const size_t slash = settings.find_last_of('/'); images.empty() && slash != std::string::npos && slash > 0)
        images = plat::os::ToWindowsPath(settings.substr(0, slash + 1));
    if (!images.empty()) SetMixerImageFolder(images);
    // The strips' and the master's peak meters: fed by the meter readings, falling
    // and drawn on the main timer, cleared with the engine's meter resets.
    AudioEngineHooks& a = GetAudioEngineHooks();
    a.feedMixerMeters = [](ProjektInfo* pi, int32_t code, int32_t left, int32_t right) {
        MixerMeterInput(pi, code, left, right, plat::os::GetTickCount());
    };
    a.decayMixerMeters = [](ProjektInfo* pi, uint32_t now) {
        MixerMeterTick(pi, now);
        RedrawFollowedControls(pi);
    };
    a.resetMixerMeters = ResetAllMeters;
    GetNotifyHooks().resetMeters = [](ProjektInfo* pi) { ResetAllMeters(pi, 1); };
    GetSctrlOwnerHooks().drawMeter = DrawMeterFull;
    // The track menu's effect slots of the current track: their editors and their checks.
    TrackMenuHooks& t = GetTrackMenuHooks();
    t.editTrackEffectSlot = [](ProjektInfo* pi, SampleInfo* track, int32_t kind) {
        EditTrackEffectSlot(pi, track, kind, 3, 0);
    };
    t.effectSlotState = [](ProjektInfo* pi, SampleInfo* track, int32_t kind) {
        return GetEffectSlotState(pi, track, kind, -2, 0);
    };
    MixerHooks& m = GetMixerHooks();
    m.openTrackPluginDialog = [](ProjektInfo* pi, SampleInfo* track, int32_t channel) {
        OpenTrackPluginWindow(pi, track, channel);
    };
    m.redrawTrackFxSlots = [](ProjektInfo* pi, SampleInfo*) { UpdateProjectWindow(pi, 5); };
    // The strip's plug-in chain switch asks whether the track has any plug-in.
    m.trackHasPlugins = [](ProjektInfo* pi, SampleInfo* track) {
        if (!track) return false;
        if (CountPluginSlots(track->si_Plugins, 0) > 0) return true;
        for (int32_t side : {1, 2})
            if (void** chain = TrackDxSlot(pi, track, 0, side, false); chain && *chain) return true;
        return false;
    };
    // The strip's monitoring switch: the track menu's "Force Monitoring".
    m.trackMonitoring = [](ProjektInfo* pi, SampleInfo* track, int32_t op) { return SwitchTrackMonitoring(pi, track, op); };
    // The strip's automation switch plays the track's curves, as the head's curve buttons switch them.
    // The strip's automation switch turned on shows the track's volume (and pan) curve.
    m.activateTrackCurves = [](ProjektInfo* pi, SampleInfo* track) {
        if (pi && track) ShowTrackAutomationCurves(pi, MixerTrackIndex(pi, track));
    };
    m.setTrackPanValue = [](ProjektInfo* pi, SampleInfo* track, int32_t pan, int32_t number) {
        SetTrackPanValue(pi, track, std::clamp(pan, -32768, 32767), number);
        AsioUpdateMonitorMatrix(pi, 1);
    };
    m.redrawTrackAndPartner = [](ProjektInfo* pi, SampleInfo* track) {
        if (pi && track) RedrawTrackAndPartner(pi, track, MixerTrackIndex(pi, track));
    };
    // The strips' effect-insert slots count as the track heads' slots do: the
    // instrument, the insert effects, distortion and dynamics, the plug-ins.
    m.trackPluginSlotName = [](ProjektInfo* pi, SampleInfo* track, int32_t slot, char* text, int32_t size) {
        return GetTrackPluginSlotName(pi, track, slot, text, size, kMixerStripSlotFlags | kSlotShortNames);
    };
    m.trackPluginSlotCommand = [](ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t op) {
        return TrackPluginSlotCommand(pi, track, slot, op, kMixerStripSlotFlags);
    };
    // The channel's plug-in switch is already off: the engine runs none of them.
    m.resetTrackPlugins = [](ProjektInfo*, SampleInfo* track) {
        ReleaseTrackDxChains(track);
        RemovePluginSlots(&track->si_Plugins, 0, 1 | 2 | 4 | 8);
    };
    m.showTrackFxInsertMenu = [](ProjektInfo* pi, SampleInfo* track, int32_t slot) {
        SetPopupContext(pi, 27, slot);
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        ShowTrackFxInsertMenu(pi, ProjectViewWindow(pi), p.x, p.y, track && track->si_ChannelCount ? 0x20001u : 0x4001u);
    };
    m.masterPluginSlotName = [](ProjektInfo* pi, int32_t slot, char* text, int32_t size) {
        return GetMasterPluginSlotName(pi, slot, text, size, kSlotShortNames);
    };
    m.masterPluginSlotCommand = [](ProjektInfo* pi, int32_t slot, int32_t op) { return MasterPluginSlotCommand(pi, slot, op); };
    m.showMasterFxInsertMenu = [](ProjektInfo* pi, int32_t slot) {
        SetPopupContext(pi, 28, slot);
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        ShowTrackFxInsertMenu(pi, ProjectViewWindow(pi), p.x, p.y, 0x4002u);
    };
    m.openMasterPluginDialog = OpenMasterChainEditor;
    // The mixer setup's tracks and buses: the kind's bits are those of a new track's
    // insertion (submix, AUX, surround), appended; a surround bus takes the surround
    // master's channels.
    m.insertTracks = [](ProjektInfo* pi, uint32_t kind) {
        int32_t channels = -1;
        if (kind & INT_SURROUND) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                if ((t->si_BusFlags & ROUTE_BUS) && t->si_ChannelCount) channels = t->si_ChannelCount;
            if (channels < 0) return false;
        }
        SampleInfo* t = InsertNewTracks(pi, (kind & (INT_SUBMIX | INT_AUX | INT_SURROUND)) | INT_APPEND, 1, channels);
        if (!t) return false;
        if (kind & INT_SUBMIX) t->si_BusFlags |= ROUTE_BUS;
        if (kind & INT_AUX) t->si_BusFlags |= ROUTE_AUX;
        if (channels > 0) SetTrackChannels(t, std::clamp(channels, 1, 6));
        return true;
    };
    m.insertSurroundBus = InsertSurroundBusTrack;
    m.refreshProjectWindow = [](ProjektInfo* pi) { UpdateProjectWindow(pi, 1); };
    m.projectSnap = [](ProjektInfo* pi) { return &ProjectSnap(pi); };
    m.projectGridSwitch = [](ProjektInfo* pi) { return &ProjectGridSwitch(pi); };
    GetTrackMenuHooks().applyMixerSetupPreset = [](int32_t n) {
        ProjektInfo* pi = GetMixerProject();
        if (!pi && GI) pi = GI->gi_CurrentProject;
        if (pi && pi->pi_Kind == 2) ApplyMixerSetupPreset(pi, n, 0);
    };
    // The limiter after a multiband dynamics in its chain, for the multiband editor:
    // the chains of the project the mixer shows (else the current one).
    GetRealtimeEditorHooks().switchChainLimiter = [](CAudioEffect* effect, int32_t on) {
        if (IsSharedOfflineMultiband(effect)) return SwitchOfflineLimiter(on);
        ProjektInfo* pi = GetMixerProject();
        int32_t r = SwitchLinkedAdvancedDynamics(pi, effect, on);
        if (!r && GI && GI->gi_CurrentProject && GI->gi_CurrentProject != pi)
            r = SwitchLinkedAdvancedDynamics(GI->gi_CurrentProject, effect, on);
        return r;
    };
    GetRealtimeEditorHooks().editChainLimiter = [](CAudioEffect* effect, const ChannelGroupLayout* grouping) {
        if (IsSharedOfflineMultiband(effect)) return EditOfflineLimiter();
        ProjektInfo* pi = GetMixerProject();
        if (!pi && GI) pi = GI->gi_CurrentProject;
        int32_t r = EditLinkedAdvancedDynamics(pi, effect, grouping);
        if (!r && GI && GI->gi_CurrentProject && GI->gi_CurrentProject != pi)
            r = EditLinkedAdvancedDynamics(GI->gi_CurrentProject, effect, grouping);
        return r;
    };
    // The master volumes for the low-latency monitoring of tracks on the master's output.
    GetAsioHooks().masterBusGains = [](ProjektInfo* pi, int32_t output, float* left, float* right) {
        BusRecord* bus = pi ? ProjektMasterBus(pi) : nullptr;
        if (!bus || bus->bus_Output != output) return false;
        *left = GetMasterVolume(pi, 0);
        *right = GetMasterVolume(pi, 1);
        return true;
    };
    // The monitored tracks of the low-latency driver run through their own effects.
    GetAsioHooks().processTrackBlock = ProcessTrackBlock;
    // "Effect Routing" of a track from the track head.
    GetHeadHooks().editTrackEffectOrder = [](ProjektInfo* pi, SampleInfo* track) { EditTrackEffectOrder(pi, track); };
    m.presetFolder = [] {
        std::string folder = FxPresetProgramFolder();
        GetFxPresetFolder(&folder, nullptr);
        return folder;
    };
    m.fillPresetCombo = [](plat::win::HWND dialog, int id, const char* extension) {
        FillPresetComboBox(dialog, id, extension, nullptr);
    };
    m.presetFileName = [](const char* extension, int32_t index, std::string* name) {
        char text[260] = "";
        if (!name || index < 0 || !AppendPresetFileMenu(nullptr, extension, text, sizeof text, index, 0, nullptr))
            return false;
        *name = text;
        return true;
    };
    // The master effect order files of the "Effect Routing" of the master.
    m.readMasterEffectOrderFile = [](const std::string& name, int32_t flags, uint8_t* list) {
        uint8_t read[20] = {};
        const int ok = ReadMasterEffectOrderFile(name, flags, read);
        std::memcpy(list, read, sizeof read);
        return ok;
    };
    m.writeMasterEffectOrderFile = [](ProjektInfo* pi, const std::string& path) { return WriteMasterEffectOrderFile(pi, path); };
    m.applyMasterEffectOrder = [](ProjektInfo* pi, const uint8_t* list) { return ApplyMasterEffectOrder(pi, list); };
    // The strip's dynamics and distortion dialogs: the track routines' editors over
    // the channel's dynamics block, in the mixer-track context with the strip's index.
    m.runTrackDynamicsEditor = [](ProjektInfo* pi, SampleInfo* track, DynamicsBlock* block, DynamicsBlock* partner) {
        return RunDynamicsEditor(pi, block, partner, 3, MixerTrackIndex(pi, track), nullptr);
    };
    m.runTrackDistortionEditor = [](ProjektInfo* pi, SampleInfo* track, DynamicsBlock* block) {
        return RunDistortionEditor(pi, block, 3, MixerTrackIndex(pi, track), nullptr);
    };
    // The strip's EQ and delay editors: the parametric EQ and the echo dialog on the
    // track's own channel or one of its extra channels, in the mixer-track context.
    m.openTrackEqDialog = [](ProjektInfo* pi, SampleInfo* track, int32_t strip, int32_t channel) {
        OpenChannelParaEq(pi, track, strip, channel);
    };
    m.openMasterEqDialog = [](ProjektInfo* pi) { OpenChannelParaEq(pi, nullptr, -1); };
    m.runMasterDistortionEditor = [](ProjektInfo* pi, DynamicsBlock* block) {
        return RunDistortionEditor(pi, block, 4, -1, nullptr);
    };
    m.defaultBusRecord = []() -> const BusRecord* { return &DefaultOutputBusTemplate(); };
    m.runTrackDelayDialog = [](ProjektInfo* pi, SampleInfo* track, int32_t strip, int32_t channel) {
        return RunChannelEchoDialog(pi, track, strip, channel);
    };
    // The play parameters' output volume is the master volume of the project worked
    // on (0xFFFF unity, left in the low word); its mixer button opens our mixer.
    PlayParametersModel& pp = GetPlayParametersModel();
    pp.getVolume = [](int, uint32_t* volume) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi || pi->pi_Kind != 2 || !pi->pi_MasterBus || !volume) return false;
        auto word = [pi](int32_t c) {
            return static_cast<uint32_t>(std::lround(std::clamp(GetMasterVolume(pi, c), 0.0f, 1.0f) * 65535.0));
        };
        *volume = word(0) | (word(1) << 16);
        return true;
    };
    pp.setVolume = [](int, uint32_t volume) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi || pi->pi_Kind != 2 || !pi->pi_MasterBus) return;
        SetMasterVolume(pi, 0, static_cast<float>((volume & 0xFFFF) / 65535.0));
        SetMasterVolume(pi, 1, static_cast<float>((volume >> 16) / 65535.0));
        UpdateMasterSection(pi);
    };
    pp.openWindowsMixer = [] {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (pi && !(IsMixerOpen() && GetMixerProject() == pi)) {
            if (IsMixerOpen()) ShowProjectInMixer(pi);
            else ToggleMixerWindow(pi);
        }
    };
    // "Master Effects": the mixer's project gets the master effects its chain lacks.
    GetFrameMenuHooks().ensureMasterEffectChain = [] {
        ProjektInfo* pi = GetMixerProject();
        if (!pi && GI) pi = GI->gi_CurrentProject;
        if (pi && pi->pi_Kind == 2) AddMissingProjectMasterEffects(pi);
    };
    // A loaded project's master settings go into the effects of its master chain
    // (parameter -1 switches the effect on or off).
    GetLoadSaveHooks().applyMasterChainSetting = [](ProjektInfo* pi, int32_t effectId, int32_t parameter, float value) {
        EffectSlotArray* slots = EnsureMasterEffectChain(pi);
        if (!slots || !slots->es_Slots || slots->es_Count <= 0 || !slots->es_Slots[0]) return;
        CAudioEffect* head = slots->es_Slots[0];
        CAudioEffect* e = head->GetEffectId() == effectId ? head : head->FindFirst(effectId, 0);
        if (!e) return;
        if (parameter == -1) e->SwitchOn(value != 0.0f, false, false);
        else e->SetParameterValue(parameter, value, false, true);
    };
    // "Load last Mixer" and the other snapshot recalls of the document's commands.
    GetDocCommandHooks().storeRecallMixerSnapshot = [](ProjektInfo* pi, int32_t slot) {
        StoreRecallMixerSnapshot(pi, slot, kSnapshotRecall);
    };
    // The master effect wrappers' editors: the slot switched on, then its editor.
    GetEffectHostHooks().OpenMasterSlotEditor = [](ProjektInfo* pi, int32_t kind) { ShowMasterSlotEditor(kind, pi); };
    GetMixerHooks().refreshObjectEditorSends = RefreshObjectEditorSends;
    // An object's AUX sends from the object editor: the routing dialog in object mode.
    GetObjectEditorHooks().runAuxRouting = [](ProjektInfo* pi, PlayListEntry* o) {
        if (!pi || !o) return;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* p = HeadOf<PlayListEntry>(&t->si_ObjectList); p; p = NextOf(p))
                if (p == o) {
                    RunAuxRouting(pi, t, o, 0);
                    return;
                }
    };
    static bool releaser = false;
    if (!releaser) {
        AddProjektReleaser(ReleaseMixerEffectStates);
        AddProjektReleaser(ReleaseMixerMeters);
    }
    releaser = true;
}
