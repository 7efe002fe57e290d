// The surround setup's answers to the program's windows and commands.
#include "app/wiring/mixer/SurroundWiring.h"

#include <algorithm>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/Qor4App.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/EffectOrders.h"
#include "fxdialogs/FxPresets.h"
#include "midi/TrackRoutines.h"
#include "mixer/effects/EffectRouting.h"
#include "mixer/effects/EffectSlots.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/surround/SpeakerSetupDialog.h"
#include "mixer/surround/SurroundChains.h"
#include "mixer/surround/SurroundFiles.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/Sctrl.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/editing/ClipCommands.h"
#include "view/editing/EffectSettings.h"
#include "view/editing/MixDefaults.h"
#include "view/heads/HeadHooks.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace {

// The further channels of a multi-output track (a surround bus has one per
// speaker): a new one starts as a new track's mix channel does (unity volume
// and gain, the default effect order and panner); a project being loaded then
// overwrites it with what the file holds.
int SetTrackChannelCount(SampleInfo* track, int32_t count) {
    if (!track) return 0;
    count = std::clamp(count, 0, kMaxTrackChannels);
    ListAccess la(1);
    if (la.Failed()) return 0;
    while (track->si_ChannelCount > count) {
        auto* c = FromNode<TrackChannel>(RemTail(&track->si_ChannelList, &track->si_ChannelCount));
        if (!c) break;
        FreeSendList(&c->tch_Channel.mc_Sends);
        FreeRecord(c, 8);
    }
    while (track->si_ChannelCount < count) {
        auto* c = AllocRecord<TrackChannel>(8);
        if (!c) return 0;
        c->tch_Index = track->si_ChannelCount + 1;
        InitMixChannelDefaults(&c->tch_Channel);
        c->tch_Channel.mc_WordD = 32767;
        AddTail(&track->si_ChannelList, &c->node, &track->si_ChannelCount);
    }
    return 1;
}

// The n-th record of a track's list of further channels (n from 0).
MixChannel* FurtherChannel(SampleInfo* track, int32_t n) { return GetTrackChannel(nullptr, track, n + 1); }

// The speaker words of a project's setup: each speaker's place code (low byte x,
// second byte y in signed hundredths, bit 24 the low-frequency speaker).
bool ProjectSpeakers(ProjektInfo* pi, SpeakerInfoTable* out) {
    SurroundSetup* s = pi ? GetSurroundSetup(pi) : nullptr;
    const int32_t n = GetSpeakerCount(s);
    if (!out || n <= 0) return false;
    *out = SpeakerInfoTable{};
    out->count = std::min(n, kMaxChannelBuffers);
    for (int32_t i = 0; i < out->count; ++i) out->info[i] = static_cast<uint32_t>(s->SpeakerPlace[i]);
    return true;
}

// Older files: the six-channel surround master track, a bus with a channel per
// speaker, appended.
SampleInfo* InsertSurroundMasterTrack(ProjektInfo* pi) {
    SampleInfo* t = InsertNewTracks(pi, INT_APPEND | INT_SUBMIX | INT_SURROUND, 1, 6);
    if (!t) return nullptr;
    t->si_BusFlags |= ROUTE_BUS;
    SetTrackChannelCount(t, 6);
    return t;
}

// Files before version 5600: the two AUX buses their tracks' second sends name
// (targets at the old track count and one after), appended.
int InsertAuxBusTracks(ProjektInfo* pi) {
    SampleInfo* first = InsertNewTracks(pi, INT_APPEND | INT_AUX, 2, -1);
    SampleInfo* t = first;
    for (int k = 0; t && k < 2; ++k, t = NextOf(t)) t->si_BusFlags |= ROUTE_AUX;
    return first ? 1 : 0;
}

void (*g_decayMixerMeters)(ProjektInfo*, uint32_t) = nullptr;
void DecayMetersAndSurroundDisplays(ProjektInfo* pi, uint32_t now) {
    if (g_decayMixerMeters) g_decayMixerMeters(pi, now);
    // A source held in an open panner writes its position while the project plays.
    WritePannerAutomationAtPlay(pi);
    ShowPlayedPanners(pi);
    RedrawSurroundDisplays(pi);
}

}  // namespace

void InstallSurroundHooks() {
    // "Effect Routing" of tracks and objects: their order files and the track
    // effect settings clipboard.
    MixerHooks& routing = GetMixerHooks();
    routing.readEffectOrderFile = ReadEffectOrderFile;
    routing.writeEffectOrderFile = WriteEffectOrderFile;
    routing.copyTrackEffectSettings = CopyTrackEffectSettings;
    routing.pasteTrackEffectSettings = PasteTrackEffectSettings;
    routing.resetTrackEffectSettings = ResetTrackEffectSettings;
    routing.effectSettingsToAllTracks = CopyEffectSettingsToAllTracks;
    routing.copyObjectEffectSettings = CopyObjectEffectSettings;
    routing.pasteObjectEffectSettings = PasteObjectEffectSettings;
    GetDocCommandHooks().getSpeakerCount = [](ProjektInfo* pi) { return GetSpeakerCount(GetSurroundSetup(pi)); };
    SctrlOwnerHooks& sk = GetSctrlOwnerHooks();
    sk.speakerChannel = [](ProjektInfo* pi, int32_t n) { return GetSpeakerChannel(GetSurroundSetup(pi), n); };
    sk.speakerIndex = [](ProjektInfo* pi, int32_t speaker) {
        SurroundSetup* s = GetSurroundSetup(pi);
        return s ? FindSpeakerIndex(s, speaker) : speaker;
    };
    // An object's open panner is cancelled before the object's pan info goes.
    GetObjectReleaseHooks().freeSurroundPan = [](PlayListEntry* o) {
        if (o) CancelObjectPanner(o);
        FreeObjectSurroundPan(o);
    };
    GetLoadSaveHooks().setTrackChannelCount = SetTrackChannelCount;
    // "Pan/Surround Editor..." and the track's mouse action open the track's panner;
    // from the AUX send's menu it is the surround panner whatever the track's routing.
    GetTrackMenuHooks().openSurroundPanner = [](ProjektInfo* pi, SampleInfo* track, bool force) {
        OpenSurroundPanner(pi, track, nullptr, force);
    };
    GetObjectSlotHooks().openSurroundPanner = [](ProjektInfo* pi, PlayListEntry* o) {
        if (o) OpenSurroundPanner(pi, nullptr, o, false);
    };
    // The main frame's message names the track by its number in the current project.
    GetFrameMessageHooks().openSurroundPanner = [](int number) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi || pi->pi_Kind != 2) return;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
            if (i == number) OpenSurroundPanner(pi, t, nullptr, false);
    };
    // The channel records of a multi-output track are its further channels (one per
    // speaker on a surround bus); a grouper's solo layout reaches their solo flags.
    EffectHostHooks& eh = GetEffectHostHooks();
    eh.GetTrackChannelCount = [](SampleInfo* track) { return track ? track->si_ChannelCount : 0; };
    eh.ChannelRecordFlags = [](SampleInfo* track, int32_t n) -> uint32_t {
        const MixChannel* c = FurtherChannel(track, n);
        return c ? c->mc_Flags : 0;
    };
    // The switch pair of each extra channel filled in (the layout's count must be the
    // track's): the solo bit from the channel's solo (mask 4), the effect-off bit from
    // its EQ bypass (0x400000) or from its delay being off (0x800000: bit 23 of the
    // mask turns the sense round).
    eh.GetTrackChannelFlags = [](ProjektInfo*, SampleInfo* track, ChannelGroupLayout* layout, uint32_t mask) {
        if (!track || !layout) return false;
        const uint32_t bit = mask & (0x4u | 0x400000u | 0x800000u);
        if (bit != 0x4u && bit != 0x400000u && bit != 0x800000u) return false;
        if (layout->count != track->si_ChannelCount) return false;
        const uint32_t entryBit = bit == 0x4u ? kGroupSolo : kGroupBypass;
        const bool inverted = (bit & 0x800000u) != 0;
        for (int32_t i = 0; i < std::min(layout->count, kMaxChannelBuffers); ++i)
            if (const MixChannel* c = FurtherChannel(track, i)) {
                const bool on = ((c->mc_Flags & bit) != 0) != inverted;
                uint32_t& entry = layout->entries[i].flags;
                entry = on ? (entry | entryBit) : (entry & ~entryBit);
            }
        return true;
    };
    // The switch pair of each extra channel written back (the layout's count must be the
    // track's): solo (mask 4) from the entry's solo bit, the EQ bypass (0x400000) from its effect-off bit, the delay
    // (0x800000) from that bit inverted; the mixer shows what changed.
    eh.SetTrackChannelFlags = [](ProjektInfo* pi, SampleInfo* track, const ChannelGroupLayout* layout, uint32_t mask) {
        if (!track || !layout) return;
        const uint32_t bit = mask & (0x4u | 0x400000u | 0x800000u);
        if (bit != 0x4u && bit != 0x400000u && bit != 0x800000u) return;
        // A layout made for another number of channels is not this track's.
        if (layout->count != track->si_ChannelCount) return;
        const int32_t n = std::min(layout->count, kMaxChannelBuffers);
        bool changed = false;
        for (int32_t i = 0; i < n; ++i)
            if (MixChannel* c = FurtherChannel(track, i)) {
                const uint32_t entry = layout->entries[i].flags;
                bool on = bit == 0x4u ? (entry & kGroupSolo) != 0 : (entry & kGroupBypass) != 0;
                if (bit == 0x800000u) on = !on;
                const uint32_t flags = on ? (c->mc_Flags | bit) : (c->mc_Flags & ~bit);
                changed = changed || flags != c->mc_Flags;
                c->mc_Flags = flags;
            }
        ProjektInfo* mixer = pi ? pi : GetMixerProject();
        if (!changed || !mixer) return;
        if (bit == 0x4u) UpdateMixerButtons(mixer);
        else if (bit == 0x400000u) UpdateStripEq(mixer, track, -1);
        else UpdateStripDelay(mixer, track, -1);
    };
    eh.GetProjectSpeakers = ProjectSpeakers;
    sk.isSurroundTrack = [](ProjektInfo* pi, SampleInfo* t) { return IsSurroundTrack(pi, t, 0) != 0; };
    // The track head's pan knob moves a surround-panned track's source left and right.
    HeadHooks& hh = GetHeadHooks();
    hh.isSurroundPanned = [](ProjektInfo* pi, SampleInfo* t) { return IsSurroundTrack(pi, t, 0) != 0; };
    hh.setSurroundPosition = SetTrackSurroundPosition;
    hh.refreshSurroundPanner = [](ProjektInfo*, SampleInfo* t) {
        if (CPANSUR* w = t ? PannerOf(GetTrackSurroundPan(t)) : nullptr) w->RepaintPanner();
    };
    // Played positions move the displays' points (playback thread); the meter tick
    // of the user-interface thread draws them.
    GetTrackRoutineHooks().surroundDisplays = [](ProjektInfo* pi, int32_t position) {
        UpdateStripSurroundDisplays(pi, position, false);
    };
    GetTrackRoutineHooks().surroundPanners = FollowPannersAtPlay;
    AudioEngineHooks& ae = GetAudioEngineHooks();
    if (ae.decayMixerMeters != DecayMetersAndSurroundDisplays) {
        g_decayMixerMeters = ae.decayMixerMeters;
        ae.decayMixerMeters = DecayMetersAndSurroundDisplays;
    }
    TrackMenuHooks& tm = GetTrackMenuHooks();
    tm.refreshSurroundDisplays = RefreshSurroundDisplays;
    tm.setTwoChannelSurround = SetTwoChannelSurround;
    ae.pannersAtPosition = [](ProjektInfo* pi, int32_t position) { UpdatePannersAtPosition(position, pi); };
    // A panner preset of the preset folder's list (".sur") into the current track's panner.
    tm.loadSurroundPreset = [](ProjektInfo* pi, SampleInfo* track, int32_t n) {
        char name[256] = "";
        if (!pi || !track || !AppendPresetFileMenu(nullptr, "sur", name, sizeof name, n, 0, nullptr)) return;
        std::string folder = FxPresetProgramFolder();
        GetFxPresetFolder(&folder, nullptr);
        LoadSurroundPreset(pi, track, plat::os::ToLocalPath(folder + name + ".sur"));
    };
    GetMixerHooks().appendPresetMenu = [](plat::win::HMENU menu, const char* extension) {
        AppendPresetFileMenu(menu, extension, nullptr, 0, -1, 0, nullptr);
    };
    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.insertSurroundMasterTrack = InsertSurroundMasterTrack;
    ls.insertAuxBusTracks = InsertAuxBusTracks;
    // A loaded surround master takes its LFE filter curve and its older channel compressors.
    ls.setSurroundChainCurve = [](ProjektInfo* pi, const float* curve, int32_t count, float value, int compressorsRead) {
        SampleInfo* bus = FindSurroundAuxBus(pi);
        if (!bus) return;
        if (curve && count > 0) SetGroupedFilterCurve(pi, bus, curve, count, value, kFilterCurveSelectOnly);
        if (compressorsRead) MigrateChannelDynamics(pi, bus);
    };
    // An object's effects by id (made on first use) and their editors on a live copy.
    ObjectSlotHooks& os = GetObjectSlotHooks();
    os.getObjectEffect = [](ProjektInfo*, PlayListEntry* o, int32_t id, bool create) -> void* {
        return GetObjectEffect(o, id, create);
    };
    os.runEffectDialog = [](ProjektInfo* pi, PlayListEntry* o, void* effect) {
        EffectSlotArray* slot = GetObjectEffectSlots(o, false);
        EffectEditorContext context;
        context.code = 2;
        context.project = pi;
        return RunEffectDialog(static_cast<CAudioEffect*>(effect), slot, true, context) == 1;
    };
    os.getObjectFxInsertEffect = [](PlayListEntry* o, int32_t n) -> void* {
        return GetObjectEffect(o, GetNthInsertEffectId(o, n), false);
    };
    os.insertEffectIntoChain = [](PlayListEntry* o, void* effect) {
        InsertEffectIntoChain(o, static_cast<CAudioEffect*>(effect));
    };
    GetObjectEditorFieldHooks().switchObjectEffectSlot = [](PlayListEntry* o, int kind, bool on) {
        SwitchObjectEffectSlot(o, kind, on ? 1 : 0);
    };
    // The speaker setup dialog: from the surround bus's output button (command 39930).
    GetDocCommandHooks().surroundSetupDialog = [](ProjektInfo* pi) { RunSpeakerSetupDialog(pi, nullptr); };
    // A project's setup made anew with the user asked: the same dialog.
    SetSpeakerSetupAsker([](ProjektInfo* pi) { RunSpeakerSetupDialog(pi, nullptr); });
    SetSpeakerDeviceSettingsFile([] { return GetQor4App().SettingsFilePath(); });
    // "FX / Routing ..." of the object editor: the object's effect order and FX inserts;
    // its fixed slots open their editors as the object editor's buttons do.
    GetObjectEditorHooks().runEffectRouting = [](ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex) {
        SampleInfo* track = nullptr;
        int32_t i = 0;
        for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t), ++i)
            if (i == trackIndex) track = t;
        EditObjectEffectOrder(pi, track, o, [pi, o, trackIndex](int32_t kind) {
            return static_cast<int32_t>(EditObjectEffectSlot(pi, trackIndex, o, kind, 1));
        });
    };
    // A project that goes cancels its panners first.
    AddProjektReleaser([](ProjektInfo* pi) { CloseAllPanners(pi, 1); });
}
