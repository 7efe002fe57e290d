// The strip's and the master's effect slots, knobs and faders, and the run-time
// effect state of every mixer channel and of the master that the render engine
// plays: the equalizers are designed from the bands the channel records hold,
// on the render thread when the bands changed, so the records stay the one truth.
#include "mixer/effects/MixerEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderEngine.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/filters/EqDesign.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/OutputDevices.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderEngine.h"
#include "engine/base/Locks.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "audio/devices/OutputDevices.h"
#include "storage/project/SendLists.h"
#include "mixer/routing/AuxRouting.h"
#include "mixer/effects/EffectRouting.h"
#include "mixer/effects/EffectSlots.h"
#include "mixer/MixerHooks.h"
#include "ui/skin/SkinFile.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLevels.h"
#include "mixer/surround/SurroundPanner.h"
#include "mixer/surround/SurroundChains.h"

namespace {

constexpr uint32_t kEqBypassed = 0x400000, kDelayOn = 0x800000, kDynamicsOn = 0x200000, kPluginsOn = 0x800,
                   kDistortionOn = 0x8000000;
constexpr uint32_t kMasterLinked = 0x1, kMasterFxMute = 0x20, kMasterMono = 0x10000000;

float WordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
uint32_t FloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The track's own channel (0) or its extra channel `channel` (1 up).
MixChannel* ChannelOf(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!track || channel < 0) return nullptr;
    return channel == 0 ? &track->si_MixChannel : GetTrackChannel(pi, track, channel);
}

// The new state of a slot after an operation; g the state now, active its content.
int32_t ApplyOperation(int32_t op, int32_t g, int32_t active) {
    switch (op) {
    case -3: return active;
    case -2: return g;
    case -1: return !g;
    case 0:
    case 128: return 0;
    case 1: return 1;
    case 2: return active ? g : 0;
    case 3: return active ? 1 : g;
    case 4: return active;
    default: return g;
    }
}

bool EqHasContent(const MixChannel& mc) {
    return HasActiveParameters(mc.mc_Eq, 4) != 0 || std::fabs(mc.mc_EqOutGain) > 0.0001f;
}

void SetFlag(uint32_t& flags, uint32_t bit, bool on) {
    if (on)
        flags |= bit;
    else
        flags &= ~bit;
}

// Effect-object kinds: the effect found in a chain by id, never created.
CAudioEffect* FindInSlots(void* effectChain, int32_t id, bool create = false, bool visibleOnly = false) {
    ChannelEffectSlots* s = ChannelSlots(effectChain);
    if (!s || !s->es_Slots) return nullptr;
    const uint32_t visible = visibleOnly ? kFindVisibleOnly : 0u;
    for (int32_t i = 0; i < s->es_Count; ++i) {
        auto* e = static_cast<CAudioEffect*>(s->es_Slots[i]);
        if (!e) continue;
        if (e->GetEffectId() == id) return e;
        // A track's chain keeps its effects inside channel groupers.
        // (with create, a compound makes the shell asked for).
        if (CAudioEffect* f = e->FindFirst(id, kFindIntoGroupers | visible | (create ? 0u : kFindNoCreate))) return f;
    }
    return nullptr;
}

// The slot state of an effect (none: an empty slot) after an operation.
int32_t EffectSlotOf(CAudioEffect* e, int32_t op) {
    const int32_t g = e && e->IsOn() && !e->IsBypassed();
    const int32_t state = ApplyOperation(op, g, e != nullptr);
    if (op <= -2 || state == g || !e) return op == -3 ? (e != nullptr) : (e ? state : g);
    if (state) {
        e->SwitchOn(true, false, false);
        e->SetBypass(false, false, false);
    } else {
        e->SwitchOn(false, false, false);
    }
    return state;
}

int32_t EffectSlot(void* effectChain, int32_t id, int32_t op) { return EffectSlotOf(FindInSlots(effectChain, id), op); }

// A master effect: found in the master's chain as the effect-slot functions see it,
// else inside the chain's channel groupers.
CAudioEffect* FindMasterEffect(ProjektInfo* pi, int32_t id) {
    BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    if (!bus) return nullptr;
    if (CAudioEffect* e = GetMasterEffect(pi, id)) return e;
    return FindInSlots(bus->bus_Channel.mc_EffectChain, id);
}

// --- run-time states

struct ChannelRecord {
    ProjektInfo* project;
    SampleInfo* track;
    int32_t channel = 0;  // 0 the track's own channel, k its extra channel k
    TrackEqualizer eq{};
    TrackEqPrevious previous{};
    EqBandWords designed[4]{};
    int32_t designedRate = 0;
    ChannelEffectState state;
};
struct MasterRecord {
    ProjektInfo* project;
    MasterEqualizer eq{};
    EqBandWords designed[4]{};
    int32_t designedRate = 0;
    MasterEffectState state;
};

// The playing equalizer of an output bus other than the master (found by its number).
struct OutputBusEqRecord {
    ProjektInfo* project;
    int32_t number;
    MasterEqualizer eq{};
    EqBandWords designed[4]{};
    int32_t designedRate = 0;
};

std::mutex g_stateLock;
std::vector<std::unique_ptr<ChannelRecord>> g_channels;
std::vector<std::unique_ptr<MasterRecord>> g_masters;
std::vector<std::unique_ptr<OutputBusEqRecord>> g_busEqs;
ChannelStateSource g_echoSource = nullptr;

EqBand BandOf(const EqBandWords& w) {
    return EqBand{WordFloat(w.eb_Words[0]), WordFloat(w.eb_Words[1]), WordFloat(w.eb_Words[2]),
                  static_cast<int32_t>(w.eb_Words[3])};
}

// Designs the equalizer again when the stored bands or the rate changed since.
template <class Eq>
void SyncEqualizer(Eq& eq, EqBandWords* designed, int32_t& designedRate, const EqBandWords* bands, int32_t rate,
                   float outGain) {
    if (designedRate == rate && eq.outGain == outGain && std::memcmp(designed, bands, sizeof(EqBandWords) * 4) == 0)
        return;
    for (int b = 0; b < 4; ++b) eq.bands[b] = BandOf(bands[b]);
    eq.outGain = outGain;
    DesignEqualizerBlock(&eq, rate > 0 ? rate : 44100, nullptr);
    std::memcpy(designed, bands, sizeof(EqBandWords) * 4);
    designedRate = rate;
}

ChannelRecord* FindChannel(ProjektInfo* pi, SampleInfo* track, int32_t channel = 0) {
    for (auto& c : g_channels)
        if (c->project == pi && c->track == track && c->channel == channel) return c.get();
    return nullptr;
}

OutputBusEqRecord* OutputBusEq(ProjektInfo* pi, const BusRecord* bus) {
    for (auto& r : g_busEqs)
        if (r->project == pi && r->number == bus->bus_Number) return r.get();
    auto r = std::make_unique<OutputBusEqRecord>();
    r->project = pi;
    r->number = bus->bus_Number;
    g_busEqs.push_back(std::move(r));
    return g_busEqs.back().get();
}

MasterRecord* Master(ProjektInfo* pi) {
    for (auto& m : g_masters)
        if (m->project == pi) return m.get();
    auto m = std::make_unique<MasterRecord>();
    m->project = pi;
    g_masters.push_back(std::move(m));
    return g_masters.back().get();
}

// A master volume word (dB, -100 and below silence) as a linear gain.
float MasterGainOfDb(float db) {
    return db <= -100.0f ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
}

// The master bus a change writes (made for a project that has none yet).
BusRecord* MasterBus(ProjektInfo* pi) { return pi ? ProjektMasterBus(pi) : nullptr; }

void Changed(ProjektInfo* pi, SampleInfo* track) {
    if (GetMixerProject() == pi || track) MarkProjectModified(pi, track);
}

}  // namespace

// ---------------------------------------------------------------------------
// Slots

int32_t EffectIdOfKind(int32_t kind) {
    switch (kind) {
    case 4: return 236;
    case 32: return 202;
    case 35: return 201;
    case 36: return 235;
    case 37: return 234;
    case 76: return 237;
    case 83: return 241;
    case 84: return 242;
    default: return 0;
    }
}

CAudioEffect* GetTrackEffect(ProjektInfo* pi, SampleInfo* track, int32_t effectId, bool create, EffectSlotArray** slot) {
    if (slot) *slot = nullptr;
    if (!track || !effectId) return nullptr;
    // A track without chain gets one that holds just this effect: the other inserts
    // stay absent until they are asked for.
    if (create && !ChannelSlots(track->si_MixChannel.mc_EffectChain)) SetTrackEffectChain(pi, track, &effectId, 1);
    EffectSlotArray* slots = GetTrackEffectSlots(track, false);
    if (!slots) return nullptr;
    auto* chain = slots->es_Slots && slots->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(slots->es_Slots[0]) : nullptr;
    // A track with further output channels groups the effects made later per channel,
    // once: a chain that is not grouped yet counts a single channel.
    if (chain && track->si_ChannelCount != 0 && chain->GetChannelCount() <= 1)
        chain->SetChannelCount(track->si_ChannelCount);
    if (slot) *slot = slots;
    // A compound's member that is not in use (hidden) counts as absent.
    if (CAudioEffect* e = FindInSlots(track->si_MixChannel.mc_EffectChain, effectId, false, true)) return e;
    if (!create || !chain) return nullptr;
    // The new effect takes its place in the FX insert order; the project has changed.
    CAudioEffect* made = EnsureEffectInChain(chain, effectId, 3);
    if (!made) return nullptr;
    if (pi) ++pi->pi_ChangeCount;
    if (CAudioEffect* e = FindInSlots(track->si_MixChannel.mc_EffectChain, effectId, false, true)) return e;
    return made;
}

CAudioEffect* GetTrackEffectOfKind(ProjektInfo* pi, SampleInfo* track, int32_t kind, bool create) {
    const int32_t id = EffectIdOfKind(kind);
    return pi && id ? GetTrackEffect(pi, track, id, create) : nullptr;
}

namespace {
int32_t StripNumber(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}
}  // namespace

int32_t EditTrackEffectSlot(ProjektInfo* pi, SampleInfo* track, int32_t kind, int32_t flags, int32_t channel) {
    if (!pi || !track || !ChannelOf(pi, track, channel)) return 0;
    if (flags & 1) GetEffectSlotState(pi, track, kind, 1, channel);
    MixerHooks& h = GetMixerHooks();
    switch (kind) {
    case kFxEqualizer:
        OpenTrackEqDialog(pi, track, channel);
        return 0;
    case kFxEchoReverb:
        // The delay dialog answers 1 without the refresh of the effect editors.
        RunTrackDelayDialog(pi, track, channel);
        if (flags & 2) GetEffectSlotState(pi, track, kind, 2, channel);
        return 1;
    case 38:
    case 70:
        if (h.openTrackPluginDialog) h.openTrackPluginDialog(pi, track, channel);
        return 0;
    case 73:
    case 74:
        RunAuxRouting(pi, track, nullptr, GetSkinMixerGeometry().visible_auxes);
        return 0;
    case 75:
        OpenSurroundPanner(pi, track, nullptr, false);
        return 0;
    case 200:
        return 0;
    default:
        break;
    }
    // The dynamics and the distortion live in the channel's dynamics block: their
    // dialogs edit it, the pair partner's block linked to the dynamics.
    if ((kind == kFxDynamics && track->si_ChannelCount == 0) || kind == kFxDistortion) {
        MixChannel* mc = ChannelOf(pi, track, channel);
        SampleInfo* partner = GetPartnerTrack(pi, track);
        if (kind == kFxDynamics) {
            if (h.runTrackDynamicsEditor)
                h.runTrackDynamicsEditor(pi, track, &mc->mc_Compressor, partner ? &partner->si_MixChannel.mc_Compressor : nullptr);
            if (flags & 2) GetEffectSlotState(pi, track, kind, 2, channel);
            UpdateStripEffects(pi, track);
            return 1;
        }
        if (h.runTrackDistortionEditor) h.runTrackDistortionEditor(pi, track, &mc->mc_Compressor);
        if (flags & 2) GetEffectSlotState(pi, track, kind, 2, channel);
        if (h.redrawTrackFxSlots) h.redrawTrackFxSlots(pi, track);
        UpdateStripEffects(pi, track);
        UpdateStripFxButton(pi, track);
        return 1;
    }
    // The effects that live as effect objects in the track's chain: found or made, their
    // editor run (for an extra channel on its channel group).
    if (!EffectIdOfKind(kind)) return 0;
    CAudioEffect* e = GetTrackEffectOfKind(pi, track, kind, true);
    if (!e) return 1;
    // The editor runs in the mixer-track context of the track's strip, so its caption
    // names the track as the strip's slots do.
    EffectEditorContext context;
    context.code = 3;
    context.index = StripNumber(pi, track);
    context.project = pi;
    context.channelGroup = channel - 1;
    RunEffectDialog(e, GetTrackEffectSlots(track, false), false, context);
    if (flags & 2) GetEffectSlotState(pi, track, kind, 2, channel);
    // The strip's FX indicator and the track head's effect slots show what the editor left.
    if (h.redrawTrackFxSlots) h.redrawTrackFxSlots(pi, track);
    UpdateStripEffects(pi, track);
    UpdateStripFxButton(pi, track);
    return 1;
}


void OpenTrackEqDialog(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!pi || !ChannelOf(pi, track, channel)) return;
    if (MixerHooks& h = GetMixerHooks(); h.openTrackEqDialog) h.openTrackEqDialog(pi, track, StripNumber(pi, track), channel);
}

namespace {
// The further channels of the track that share the link value of further channel
// `channel` in the track's surround channel table. The track's own channel links
// to none.
std::vector<int32_t> LinkedEqChannels(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    std::vector<int32_t> out;
    if (channel <= 0) return out;
    const ChannelGroupLayout* groups = GetTrackSurroundChannels(track, 0);
    if (!groups || channel > groups->count) return out;
    const int32_t group = groups->entries[channel - 1].group;
    for (int32_t k = 1; k <= std::min(groups->count, track->si_ChannelCount); ++k)
        if (k != channel && groups->entries[k - 1].group == group && ChannelOf(pi, track, k)) out.push_back(k);
    return out;
}

// Designs the run-time equalizer of a channel again from its stored bands, when
// the channel plays through one.
void RedesignChannelRecord(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    ChannelRecord* c = mc ? FindChannel(pi, track, channel) : nullptr;
    if (c && c->state.Equalizer)
        SyncEqualizer(c->eq, c->designed, c->designedRate, mc->mc_Eq, pi->pi_SampleRate, mc->mc_EqOutGain);
}
}  // namespace

void UpdateChannelEq(ProjektInfo* pi, SampleInfo* track, int32_t channel, bool window) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc) return;
    const std::vector<int32_t> linked = LinkedEqChannels(pi, track, channel);
    {
        // The render engine reads the stored bands and the designed records while it plays.
        PlayLock play;
        if (play.Failed()) return;
        for (int32_t k : linked) {
            MixChannel* other = ChannelOf(pi, track, k);
            if (!other) continue;
            for (int b = 0; b < 4; ++b) other->mc_Eq[b] = mc->mc_Eq[b];
            other->mc_EqOutGain = mc->mc_EqOutGain;
            other->mc_Flags = (other->mc_Flags & ~kEqBypassed) | (mc->mc_Flags & kEqBypassed);
        }
        std::lock_guard<std::mutex> lock(g_stateLock);
        RedesignChannelRecord(pi, track, channel);
        for (int32_t k : linked) RedesignChannelRecord(pi, track, k);
    }
    for (int32_t k : linked) {
        UpdateStripEq(pi, track, k);
        ShowStripEffectSwitch(pi, track, kFxEqualizer, !(mc->mc_Flags & kEqBypassed), k);
    }
    if (window) UpdateStripEq(pi, track, channel);
}

void UpdateBusEq(ProjektInfo* pi, int32_t bus, bool window) {
    // 0 and 0xFFFF name the master bus; any other number an output bus of the project.
    const bool master = bus == 0 || bus == 0xFFFF;
    BusRecord* record = !pi ? nullptr : master ? pi->pi_MasterBus : GetProjectBus(pi, bus);
    if (!record) return;
    {
        PlayLock play;
        if (play.Failed()) return;
        std::lock_guard<std::mutex> lock(g_stateLock);
        if (master) {
            MasterRecord* m = Master(pi);
            SyncEqualizer(m->eq, m->designed, m->designedRate, record->bus_Channel.mc_Eq, pi->pi_SampleRate,
                          record->bus_Channel.mc_EqOutGain);
        } else {
            OutputBusEqRecord* r = OutputBusEq(pi, record);
            SyncEqualizer(r->eq, r->designed, r->designedRate, record->bus_Channel.mc_Eq, pi->pi_SampleRate,
                          record->bus_Channel.mc_EqOutGain);
        }
    }
    if (window) UpdateMasterSection(pi);
}

void RunOutputBusEq(ProjektInfo* pi, int32_t output, void* data, int32_t frames, bool is16) {
    if (!pi || !data || frames <= 0) return;
    // The master's equalizer runs in the master chain; an output the master feeds has no other bus.
    if (MasterBusOf(pi).bus_Output == output) return;
    BusRecord* bus = nullptr;
    for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); !bus && b; b = NextOf(b))
        if (b != pi->pi_MasterBus && b->bus_Output == output) bus = b;
    if (!bus || (bus->bus_Channel.mc_Flags & (kBusEqOff | kBusEffectsOff)) || !EqHasContent(bus->bus_Channel)) return;
    if ((BounceMode || OfflineProcessing) && NoMasterEffects) return;
    std::lock_guard<std::mutex> lock(g_stateLock);
    OutputBusEqRecord* r = OutputBusEq(pi, bus);
    // The design follows the stored bands (a loaded project, a changed rate).
    SyncEqualizer(r->eq, r->designed, r->designedRate, bus->bus_Channel.mc_Eq, pi->pi_SampleRate,
                  bus->bus_Channel.mc_EqOutGain);
    if (is16) ProcessMasterEq16(&r->eq, static_cast<int16_t*>(data), frames, 2);
    else ProcessMasterEqFloat(&r->eq, static_cast<float*>(data), frames, 2);
}

void ResetOutputBusEqs(ProjektInfo* pi) {
    std::lock_guard<std::mutex> lock(g_stateLock);
    for (auto& r : g_busEqs)
        if (r->project == pi) ResetEqFilters(r->eq.filters, 4, 3);
}

void SetChannelEqBands(ProjektInfo* pi, SampleInfo* track, const EqBandParams* bands, float outGain, int32_t channel) {
    BusRecord* bus = !track ? MasterBus(pi) : nullptr;
    MixChannel* mc = track ? ChannelOf(pi, track, channel) : bus ? &bus->bus_Channel : nullptr;
    if (!pi || !mc || !bands) return;
    for (int b = 0; b < 4; ++b) {
        const EqBandParams& p = bands[b];
        mc->mc_Eq[b].eb_Words[0] = FloatWord(p.gain);
        mc->mc_Eq[b].eb_Words[1] = FloatWord(p.frequency);
        mc->mc_Eq[b].eb_Words[2] = FloatWord(p.Q);
        mc->mc_Eq[b].eb_Words[3] = static_cast<uint32_t>(p.type);
    }
    mc->mc_EqOutGain = outGain;
    Changed(pi, track);
    if (track) {
        UpdateChannelEq(pi, track, channel, true);
        UpdateStripEffects(pi, track);
    } else {
        UpdateBusEq(pi, 0, true);
    }
}

int32_t RunTrackDelayDialog(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!pi || !ChannelOf(pi, track, channel)) return 0;
    MixerHooks& h = GetMixerHooks();
    if (!h.runTrackDelayDialog) return 0;
    const int ok = h.runTrackDelayDialog(pi, track, StripNumber(pi, track), channel);
    // The strip's delay knob and switch show what the dialog left.
    if (ok) Changed(pi, track);
    UpdateStripEffects(pi, track);
    return ok;
}

int32_t EditMasterEffectSlot(ProjektInfo* pi, int32_t kind, int32_t flags) {
    if (!pi || !pi->pi_MasterBus) return 0;
    if (flags & 1) GetMasterEffectSlotState(pi, kind, 1);
    // The master EQ: the parametric EQ dialog, which writes the bands back itself.
    if (kind == kFxEqualizer) {
        if (MixerHooks& h = GetMixerHooks(); h.openMasterEqDialog) h.openMasterEqDialog(pi);
        return 0;
    }
    // The master's plug-in chains: their set-up dialog.
    if (kind == kFxDirectXPost || kind == kFxDirectXPre) {
        if (MixerHooks& h = GetMixerHooks(); h.openMasterPluginDialog) h.openMasterPluginDialog(pi);
        return 0;
    }
    // The master distortion: its dialog on the bus's distortion block.
    if (kind == kFxDistortion) {
        if (MixerHooks& h = GetMixerHooks(); h.runMasterDistortionEditor)
            h.runMasterDistortionEditor(pi, &pi->pi_MasterBus->bus_Channel.mc_Compressor);
        if (flags & 2) GetMasterEffectSlotState(pi, kind, 2);
        UpdateMasterSection(pi);
        return 1;
    }
    if (kind == 71) {
        if (flags & 2) GetMasterEffectSlotState(pi, kind, 2);
        return 1;
    }
    const int32_t id = EffectIdOfKind(kind);
    if (!id) return 0;
    EffectSlotArray* slots = GetMasterEffectSlots(pi, true);
    if (!slots) return 0;
    if (!slots->es_Slots || slots->es_Count <= 0 || !slots->es_Slots[0]) CreateMasterEffectChain(pi);
    CAudioEffect* head = slots->es_Slots && slots->es_Count > 0 ? slots->es_Slots[0] : nullptr;
    CAudioEffect* e = head ? (head->GetEffectId() == id ? head : head->FindFirst(id, kFindVisibleOnly)) : nullptr;
    if (e) {
        // Edited as the mixer's master (context 4) on a live copy.
        EffectEditorContext context;
        context.code = 4;
        context.index = -1;
        context.project = pi;
        RunEffectDialog(e, slots, true, context);
    }
    if (flags & 2) GetMasterEffectSlotState(pi, kind, 2);
    UpdateMasterSection(pi);
    return 1;
}

int32_t ShowMasterSlotEditor(int32_t kind, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return -2;
    EditMasterEffectSlot(pi, kind, 1);
    return 2;
}

int32_t HasActiveParameters(const EqBandWords* bands, int32_t count) {
    if (!bands) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const EqBand b = BandOf(bands[i]);
        if (b.gain != 0.0f || b.type == 4 || b.type == 5) return 1;
    }
    return 0;
}

int32_t GetEffectSlotState(ProjektInfo* pi, SampleInfo* track, int32_t kind, int32_t op, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc) return -1;
    const bool wantsActive = op == -3 || (op >= 2 && op <= 4);
    int32_t g = 0, active = 1;
    uint32_t bit = 0;
    bool inverse = false;
    switch (kind) {
    case kFxEqualizer:
        g = !(mc->mc_Flags & kEqBypassed);
        active = wantsActive ? EqHasContent(*mc) : 0;
        bit = kEqBypassed, inverse = true;
        break;
    case kFxDynamics:
        // A track with extra channels has its dynamics as an effect in its chain.
        if (track->si_ChannelCount > 0) return EffectSlot(track->si_MixChannel.mc_EffectChain, EffectIdOfKind(kind), op);
        if (op == 128) mc->mc_Compressor.flags &= ~0x40;
        g = (mc->mc_Flags & kDynamicsOn) != 0;
        active = op != 128;
        bit = kDynamicsOn;
        break;
    case kFxDirectXPost:
    case kFxDirectXPre: {
        g = (mc->mc_Flags & kPluginsOn) != 0;
        ChannelEffectState* st = wantsActive ? GetMixerChannelState(pi, track, channel) : nullptr;
        active = st && (st->DxChains[0] || st->DxChains[1] || st->VstList);
        // The track's own plug-in list is its VST slot list (the one the engine runs).
        if (wantsActive && !active && channel == 0 && track->si_Plugins) active = 1;
        bit = kPluginsOn;
        break;
    }
    case kFxEchoReverb:
        g = (mc->mc_Flags & kDelayOn) != 0;
        bit = kDelayOn;
        break;
    case kFxDistortion:
        if (op == 128) {
            mc->mc_Compressor.distortionAmount = 0;
            // The distortion's processor state goes with it (not while a block plays).
            if (mc->mc_Compressor.shapingTable) {
                PlayBufferLock playing(kLockNoGiveUp);
                ReleaseDistortionTable(mc->mc_Compressor.shapingTable);
                mc->mc_Compressor.shapingTable = nullptr;
            }
            mc->mc_Compressor.flags &= ~0x4;
        }
        g = (mc->mc_Flags & kDistortionOn) != 0;
        active = op != 128;
        bit = kDistortionOn;
        break;
    case kFxAuxSendPost:
    case kFxAuxSendPre: {
        g = 1;
        active = 0;
        // A send counts with a target and a level above 0.001 (gain integers).
        if (const SendList* s = mc->mc_Sends)
            for (int32_t i = 0; i < s->sl_Count && s->sl_Entries; ++i)
                if (s->sl_Entries[i].se_Target >= 0 && SendEntryLevel(s->sl_Entries[i]) > 0.001f) active = 1;
        // The sends are not switched here: the state stays on.
        return op == -3 ? active : g;
    }
    default: {
        // The effect objects live in the track's chain, whichever channel asks.
        const int32_t id = EffectIdOfKind(kind);
        if (!id) return -1;
        return EffectSlot(track->si_MixChannel.mc_EffectChain, id, op);
    }
    }
    const int32_t state = ApplyOperation(op, g, active);
    if (op == -3 || op == -2 || state == g) return state;
    SetFlag(mc->mc_Flags, bit, inverse ? !state : state);
    // The strip's switch of the slot shows the new state; with the skin's bypass switch an
    // equalizer that goes off for want of settings keeps its switch as it was.
    if (!(kind == kFxEqualizer && !state && !active && GetSkinMixerGeometry().eq_bypassswitch))
        ShowStripEffectSwitch(pi, track, kind, state, channel);
    // The equalizer switch of a further channel switches its linked channels' too.
    if (kind == kFxEqualizer && channel > 0) UpdateChannelEq(pi, track, channel, false);
    return state;
}

int32_t HasActiveInsertEffect(void* effectChain) {
    ChannelEffectSlots* s = ChannelSlots(effectChain);
    CAudioEffect* top = s && s->es_Slots && s->es_Count > 0 ? static_cast<CAudioEffect*>(s->es_Slots[0]) : nullptr;
    if (!top || !top->IsOn() || top->IsBypassed()) return 0;
    for (int32_t id : kFxInsertIds) {
        CAudioEffect* e = top->FindFirst(id, kFindVisibleOnly | kFindNoCreate | kFindIntoGroupers);
        if (e && e->IsOn() && !e->IsBypassed()) return 1;
    }
    return 0;
}

int32_t GetMasterEffectSlotState(ProjektInfo* pi, int32_t kind, int32_t op) {
    BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    if (!bus) return -1;
    MixChannel& mc = bus->bus_Channel;
    const bool wantsActive = op == -3 || (op >= 2 && op <= 4);
    int32_t g = 0, active = 1;
    uint32_t bit = 0;
    bool inverse = false;
    switch (kind) {
    case kFxEqualizer:
        g = !(mc.mc_Flags & kBusEqOff);
        active = wantsActive ? EqHasContent(mc) : 0;
        bit = kBusEqOff, inverse = true;
        break;
    case kFxDirectXPost:
    case kFxDirectXPre: {
        g = (mc.mc_Flags & kBusPluginsOn) != 0;
        MasterEffectState* ms = wantsActive ? GetMixerMasterState(pi) : nullptr;
        active = ms && (ms->DxChains[0] || ms->DxChains[1] || ms->VstList);
        // The plug-ins inserted on the master bus are its VST slot list too.
        if (wantsActive && !active && GetMixerHooks().masterPluginSlotName)
            active = GetMixerHooks().masterPluginSlotName(pi, 0, nullptr, 0) ? 1 : 0;
        bit = kBusPluginsOn;
        break;
    }
    case kFxDistortion:
        g = (mc.mc_Flags & kBusDistortionOn) != 0;
        bit = kBusDistortionOn;
        break;
    default: {
        const int32_t id = EffectIdOfKind(kind);
        if (!id) return -1;
        EnsureMasterChainBuilt(mc.mc_EffectChain);
        CAudioEffect* e = FindMasterEffect(pi, id);
        const int32_t was = e && e->IsOn() && !e->IsBypassed();
        const int32_t result = EffectSlotOf(e, op);
        // The slot's switch shows a change, also of a slot without its effect.
        if (op > -2) {
            const int32_t state = ApplyOperation(op, was, e != nullptr);
            if (state != was) ShowMasterEffectSwitch(pi, kind, state);
        }
        return result;
    }
    }
    const int32_t state = ApplyOperation(op, g, active);
    if (op == -3 || op == -2 || state == g) return state;
    SetFlag(mc.mc_Flags, bit, inverse ? !state : state);
    // With the skin's bypass switch an equalizer that goes off for want of settings keeps
    // its switch as it was.
    if (!(kind == kFxEqualizer && !state && !active && GetSkinMixerGeometry().eq_bypassswitch))
        ShowMasterEffectSwitch(pi, kind, state);
    return state;
}

// ---------------------------------------------------------------------------
// Master section knobs

namespace {
CAudioEffect* MasterEffectOfKind(ProjektInfo* pi, int32_t kind) {
    BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    const int32_t id = EffectIdOfKind(kind);
    if (!bus || !id) return nullptr;
    EnsureMasterChainBuilt(bus->bus_Channel.mc_EffectChain);
    return FindMasterEffect(pi, id);
}
}  // namespace

int32_t MasterLimiterKind(ProjektInfo* pi) {
    return pi && (pi->pi_Flags2 & 0x40000000u) ? 76 : 4;
}

int32_t SetMasterLimiterKnob(ProjektInfo* pi, double p) {
    const int32_t kind = MasterLimiterKind(pi);
    GetMasterEffectSlotState(pi, kind, 1);
    CAudioEffect* e = MasterEffectOfKind(pi, kind);
    if (!e) return 0;
    e->SetParameterValue(1, static_cast<float>(1.0 + 10.0 * p), true, true);
    return 1;
}

double MasterLimiterKnobPosition(ProjektInfo* pi) {
    CAudioEffect* e = MasterEffectOfKind(pi, MasterLimiterKind(pi));
    return e ? std::clamp((e->GetParameterValue(1) - 1.0) / 10.0, 0.0, 1.0) : 0.0;
}

float MasterLimiterParameter(ProjektInfo* pi) {
    CAudioEffect* e = MasterEffectOfKind(pi, MasterLimiterKind(pi));
    return e ? e->GetParameterValue(1) : 0.0f;
}

int32_t SetMasterEnhancerKnob(ProjektInfo* pi, double p) {
    GetMasterEffectSlotState(pi, 36, 1);
    CAudioEffect* e = MasterEffectOfKind(pi, 36);
    if (!e) return 0;
    e->SetParameterValue(13, static_cast<float>(200.0 * p), true, true);
    return 1;
}

double MasterEnhancerKnobPosition(ProjektInfo* pi) {
    CAudioEffect* e = MasterEffectOfKind(pi, 36);
    return e ? std::clamp(e->GetParameterValue(13) * 0.005, 0.0, 1.0) : 0.0;
}

void SetMasterEqGain(ProjektInfo* pi, int32_t band, double p) {
    BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    if (!bus || band < 0 || band > 3) return;
    MixChannel& mc = bus->bus_Channel;
    mc.mc_Eq[band].eb_Words[0] = FloatWord(static_cast<float>(EqKnobGain(p)));
    // A moved knob switches the equalizer on; back at the centre of a flat one, off.
    if (p != 0.5) GetMasterEffectSlotState(pi, kFxEqualizer, 1);
    else GetMasterEffectSlotState(pi, kFxEqualizer, 2);
    UpdateBusEq(pi, 0, false);
}

void SetMasterEqFrequency(ProjektInfo* pi, int32_t band, double p) {
    BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    if (!bus || band < 0 || band > 3) return;
    const double top = pi->pi_SampleRate / 2 - 1;
    bus->bus_Channel.mc_Eq[band].eb_Words[1] = FloatWord(static_cast<float>(std::clamp(EqKnobFrequency(p), 1.0, top)));
    GetMasterEffectSlotState(pi, kFxEqualizer, 3);
    UpdateBusEq(pi, 0, false);
}

// ---------------------------------------------------------------------------
// Knobs

double EqKnobGain(double p) { return (200.0 * p - 100.0) * 0.2; }
double EqKnobFrequency(double p) { return std::pow(10.0, 3.4 * p + 1.0); }
double EqFrequencyKnobPosition(double f) { return f >= 1.0 ? (std::log10(f) - 1.0) / 3.4 : 0.0; }

void FormatEqGainText(double p, int32_t band, char* out, int32_t size) {
    static const char* const kNames[4] = {"Lo", "ML", "Hi", "MH"};
    const double g = EqKnobGain(p);
    if (g == 0.0 && band >= 0 && band < 4)
        std::snprintf(out, static_cast<size_t>(size), "%s", kNames[band]);
    else
        std::snprintf(out, static_cast<size_t>(size), "%.1f", g);
}

void FormatEqFrequencyText(double p, char* out, int32_t size) {
    const double f = EqKnobFrequency(p);
    if (f >= 1000.0)
        std::snprintf(out, static_cast<size_t>(size), "%.1fk", f / 1000.0);
    else
        std::snprintf(out, static_cast<size_t>(size), "%.0f", f);
}

void SetStripEqGain(ProjektInfo* pi, SampleInfo* track, int32_t band, double p, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc || band < 0 || band > 3) return;
    mc->mc_Eq[band].eb_Words[0] = FloatWord(static_cast<float>(EqKnobGain(p)));
    GetEffectSlotState(pi, track, kFxEqualizer, p == 0.5 ? 2 : 1, channel);
    UpdateChannelEq(pi, track, channel, false);
    Changed(pi, track);
}

void SetStripEqFrequency(ProjektInfo* pi, SampleInfo* track, int32_t band, double p, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc || band < 0 || band > 3) return;
    const double top = pi->pi_SampleRate / 2 - 1;
    const double f = std::clamp(EqKnobFrequency(p), 1.0, top);
    mc->mc_Eq[band].eb_Words[1] = FloatWord(static_cast<float>(f));
    GetEffectSlotState(pi, track, kFxEqualizer, 3, channel);
    UpdateChannelEq(pi, track, channel, false);
    Changed(pi, track);
}

void FormatDelayText(double p, char* out, int32_t size) {
    if (p == 0.0)
        std::snprintf(out, static_cast<size_t>(size), "off");
    else if (p > 0.9995)
        std::snprintf(out, static_cast<size_t>(size), "100");
    else
        std::snprintf(out, static_cast<size_t>(size), "%.1f", 100.0 * p);
}

void SetStripDelay(ProjektInfo* pi, SampleInfo* track, double p, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc) return;
    // The knob is the echo's wet level; in stereo echo mode the dry level falls as it rises.
    DelayRecord& d = mc->mc_Delay;
    d.dr_Level1 = static_cast<int32_t>(32767.0 * p);
    if (d.dr_Option & 0x8) d.dr_Level2 = static_cast<int32_t>(32767.0 * (1.0 - p));
    if (p != 0.0) mc->mc_Flags |= kDelayOn;
    // The other extra channels of the channel's group take the same levels and on state.
    std::vector<int32_t> touched{channel};
    if (channel > 0) {
        if (const ChannelGroupLayout* groups = GetTrackSurroundChannels(track, 0); groups && channel <= groups->count) {
            const int32_t group = groups->entries[channel - 1].group;
            for (int32_t k = 1; k <= std::min(groups->count, track->si_ChannelCount); ++k) {
                MixChannel* other = k != channel && groups->entries[k - 1].group == group ? ChannelOf(pi, track, k)
                                                                                          : nullptr;
                if (!other) continue;
                other->mc_Delay.dr_Level1 = d.dr_Level1;
                other->mc_Delay.dr_Level2 = d.dr_Level2;
                other->mc_Flags = (other->mc_Flags & ~kDelayOn) | (mc->mc_Flags & kDelayOn);
                touched.push_back(k);
            }
        }
    }
    // A playing echo takes the new levels at once.
    {
        std::lock_guard<std::mutex> lock(g_stateLock);
        for (int32_t k : touched)
            if (ChannelRecord* c = FindChannel(pi, track, k); c && c->state.Echo) {
                c->state.Echo->wet = d.dr_Level1;
                c->state.Echo->dry = d.dr_Level2;
            }
    }
    if (touched.size() > 1) UpdateStripDelay(pi, track, -1);
    Changed(pi, track);
}

void FormatDynamicsText(double p, char* out, int32_t size) {
    const double ratio = 1.0 + 10.0 * p;
    if (ratio == 1.0) std::snprintf(out, static_cast<size_t>(size), "off");
    else std::snprintf(out, static_cast<size_t>(size), "%.1f", ratio);
}

void FormatDistortionText(double p, char* out, int32_t size) {
    const double amount = 200.0 * p - 100.0;
    if (amount == 0.0) std::snprintf(out, static_cast<size_t>(size), "off");
    else std::snprintf(out, static_cast<size_t>(size), "%.1f", amount);
}

void SetStripDynamics(ProjektInfo* pi, SampleInfo* track, double p, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc) return;
    mc->mc_Compressor.ratio = static_cast<float>(1.0 + 10.0 * p);
    PrepareDynamicsBlock(&mc->mc_Compressor);
    if (p != 0.0) mc->mc_Flags |= kDynamicsOn;
    Changed(pi, track);
}

void SetStripDistortion(ProjektInfo* pi, SampleInfo* track, double p, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc) return;
    mc->mc_Compressor.distortionAmount = static_cast<int32_t>(200.0 * p - 100.0);
    PrepareDynamicsBlock(&mc->mc_Compressor);
    if (p != 0.5 && !(mc->mc_Flags & kDistortionOn)) {
        mc->mc_Flags |= kDistortionOn;
        if (GetMixerHooks().redrawTrackFxSlots) GetMixerHooks().redrawTrackFxSlots(pi, track);
    }
    Changed(pi, track);
}

// ---------------------------------------------------------------------------
// Master

// The master bus keeps its volumes in dB (words 4 and 5, saved with the project);
// the run-time state the render engine reads takes the linear gains.
float GetMasterVolume(ProjektInfo* pi, int32_t channel) {
    if (!pi || channel < 0 || channel > 1) return 1.0f;
    return MasterGainOfDb(channel == 0 ? MasterBusOf(pi).bus_Float4 : MasterBusOf(pi).bus_Float5);
}

void SetMasterVolume(ProjektInfo* pi, int32_t channel, float gain) {
    BusRecord* bus = pi ? MasterBus(pi) : nullptr;
    if (!bus || channel < 0 || channel > 1) return;
    const float db = gain > 0.0f ? static_cast<float>(20.0 * std::log10(gain)) : -100.0f;
    (channel == 0 ? bus->bus_Float4 : bus->bus_Float5) = std::max(db, -100.0f);
    std::lock_guard<std::mutex> lock(g_stateLock);
    MasterRecord* m = Master(pi);
    (channel == 0 ? m->state.VolumeLeft : m->state.VolumeRight) = gain;
}

void SetMasterFaderDb(ProjektInfo* pi, int32_t instance, double db) {
    if (!pi) return;
    // One side; linked faders move the other through their link group.
    SetMasterVolume(pi, instance, static_cast<float>(std::pow(10.0, db / 20.0)));
    Changed(pi, nullptr);
}

int32_t NormalizeMasterVolume(ProjektInfo* pi, double leftPeakDb, double rightPeakDb) {
    if (!pi) return 0;
    if (leftPeakDb == -100.0 || rightPeakDb == -100.0) {
        ShowMessageRes(1051, 0);
        return 0;
    }
    if (MasterBusOf(pi).bus_Channel.mc_Flags & kMasterLinked) leftPeakDb = rightPeakDb = std::max(leftPeakDb, rightPeakDb);
    const double peaks[2] = {leftPeakDb, rightPeakDb};
    for (int32_t c = 0; c < 2; ++c)
        SetMasterVolume(pi, c,
                        static_cast<float>(GetMasterVolume(pi, c) * std::pow(10.0, -peaks[c] / 20.0) * 0.99));
    Changed(pi, nullptr);
    return 1;
}

void SetMasterFxMute(ProjektInfo* pi, int32_t on) {
    BusRecord* bus = MasterBus(pi);
    if (!bus) return;
    SetFlag(bus->bus_Channel.mc_Flags, kMasterFxMute, on != 0);
    EnsureMasterChainBuilt(bus->bus_Channel.mc_EffectChain);
    ChannelEffectSlots* s = ChannelSlots(bus->bus_Channel.mc_EffectChain);
    if (s && s->es_Slots)
        for (int32_t i = 0; i < s->es_Count; ++i) {
            auto* e = static_cast<CAudioEffect*>(s->es_Slots[i]);
            if (!e) continue;
            auto bypass = [on](CAudioEffect* x) {
                // The master section's own wrappers keep their state in the bus flags.
                const int32_t id = x->GetEffectId();
                if (id >= 302 && id <= 306) return;
                if (on)
                    x->SetBypass(true, true, true);
                else
                    x->RestoreBypass(true);
            };
            if (auto* chain = dynamic_cast<CAudioEffChain*>(e))
                for (int32_t k = 0; k < chain->GetChildCount(); ++k) {
                    if (CAudioEffect* x = chain->GetChildAt(k)) bypass(x);
                }
            else
                bypass(e);
        }
    Changed(pi, nullptr);
}

// ---------------------------------------------------------------------------
// Resets

namespace {
constexpr int32_t kResetQuestionText = 754, kCancelText = 21368;
// The resets ask first until the user clears the question's ask-again box.
bool g_askBeforeReset = true;

void ReleaseDynamics(DynamicsBlock* block) {
    if (!block || !block->shapingTable) return;
    ReleaseDistortionTable(block->shapingTable);
    block->shapingTable = nullptr;
}

// The initial bands, output gain 0.
void InitialEq(MixChannel& mc) {
    EqBand bands[4];
    InitEqBands(bands, 4);
    for (int32_t b = 0; b < 4; ++b)
        mc.mc_Eq[b] = EqBandWords{{FloatWord(bands[b].gain), FloatWord(bands[b].frequency), FloatWord(bands[b].Q),
                                   static_cast<uint32_t>(bands[b].type)}};
    mc.mc_EqOutGain = 0.0f;
}

// Every FX insert of a chain's slots (visible ones, inside groupers too) given to `f`.
template <class F>
void ForEachInsertEffect(void* effectChain, F f) {
    ChannelEffectSlots* s = ChannelSlots(effectChain);
    if (!s || !s->es_Slots) return;
    constexpr uint32_t kFlags = kFindVisibleOnly | kFindNoCreate | kFindIntoGroupers;
    for (int32_t i = 0; i < s->es_Count; ++i) {
        auto* top = static_cast<CAudioEffect*>(s->es_Slots[i]);
        if (!top) continue;
        for (int32_t id : kFxInsertIds)
            for (CAudioEffect* e = top->FindFirst(id, kFlags); e; e = top->FindNext(id, kFlags)) f(e);
    }
}

// Every effect of a chain's slots (one level into chains) given to `f`.
template <class F>
void ForEachSlotEffect(void* effectChain, F f) {
    ChannelEffectSlots* s = ChannelSlots(effectChain);
    if (!s || !s->es_Slots) return;
    for (int32_t i = 0; i < s->es_Count; ++i) {
        auto* e = static_cast<CAudioEffect*>(s->es_Slots[i]);
        if (!e) continue;
        if (auto* chain = dynamic_cast<CAudioEffChain*>(e)) {
            for (int32_t k = 0; k < chain->GetChildCount(); ++k)
                if (CAudioEffect* x = chain->GetChildAt(k)) f(x);
        } else {
            f(e);
        }
    }
}

bool IsMasterWrapper(int32_t id) { return id >= 302 && id <= 306; }
}  // namespace

int32_t AskMixerReset(int32_t titleId) {
    if (!g_askBeforeReset) return 1;
    int32_t askAgain = 1;
    // The question's title and its confirm button both name the reset.
    const int32_t answer = TwoChoiceRequesterResTitled(kResetQuestionText, titleId, titleId, kCancelText, &askAgain, 0);
    if (!askAgain) g_askBeforeReset = false;
    return answer == 1 ? 1 : 0;
}

void ResetChannelEffects(ProjektInfo* pi, SampleInfo* track) {
    MixChannel* mc = ChannelOf(pi, track, 0);
    if (!pi || !mc) return;
    // Off first, so that the render engine plays none of what is being reset.
    mc->mc_Flags &= ~(kPluginsOn | kDynamicsOn | kDelayOn | kDistortionOn);
    mc->mc_Flags |= kEqBypassed;
    {
        PlayBufferLock playing(kLockNoGiveUp);
        ReleaseDynamics(&mc->mc_Compressor);
        DynamicsBlock& d = mc->mc_Compressor;
        d.attack = 50.0f;
        d.release = 150.0f;
        d.threshold = -10.0f;
        d.ratio = 1.0f;
        d.gateThreshold = -100.0f;
        d.distortionAmount = 0;
        d.distortionLevel = -20;
        d.mode = 1;
        PrepareDynamicsBlock(&d);
        InitialEq(*mc);
    }
    ForEachInsertEffect(mc->mc_EffectChain, [](CAudioEffect* e) { ResetAndSwitchOffEffect(e); });
    // The channel's plug-ins go.
    if (GetMixerHooks().resetTrackPlugins) GetMixerHooks().resetTrackPlugins(pi, track);
    // The echo's initial settings (what a new echo starts with), stored and, for a
    // running echo, taken over with its buffers freed and prepared again silent.
    DelayRecord& dr = mc->mc_Delay;
    dr.dr_Delay = 250.0f;
    dr.dr_Word1 = 0;
    dr.dr_Word2 = 9830;
    dr.dr_Mode = 1;
    dr.dr_Word4 = dr.dr_Word5 = 0;
    dr.dr_Level1 = 0;
    dr.dr_Level2 = 32767;
    dr.dr_Option = 0;
    if (ChannelEffectState* st = g_echoSource ? g_echoSource(pi, track, 0) : nullptr; st && st->Echo) {
        {
            PlayBufferLock playing(kLockNoGiveUp);
            EchoSettings& e = *st->Echo;
            e.delay = dr.dr_Delay;
            e.level = dr.dr_Word2;
            e.mode = dr.dr_Mode;
            e.wet = dr.dr_Level1;
            e.dry = dr.dr_Level2;
            e.flags = 0;
            st->EchoLevel = e.level;
        }
        if (ChannelEffectHooks& h = GetChannelEffectHooks(); h.PrepareEcho) h.PrepareEcho(st);
    }
    Changed(pi, track);
}

void EnsureMasterWrappersOn(ProjektInfo* pi) {
    BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    if (!bus) return;
    EnsureMasterChainBuilt(bus->bus_Channel.mc_EffectChain);
    ForEachSlotEffect(bus->bus_Channel.mc_EffectChain, [](CAudioEffect* e) {
        if (!IsMasterWrapper(e->GetEffectId())) return;
        if (!e->IsOn()) e->SwitchOn(true, false, false);
        if (e->IsBypassed()) e->SetBypass(false, false, false);
    });
}

namespace {
// Every strip's delay and EQ knobs and its EQ, dynamics and delay switches at 0 on
// screen; the refresh that follows a reset shows the reset values.
void ZeroStripEffectControls(ProjektInfo* pi) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (int32_t k = 0; k <= t->si_ChannelCount; ++k) {
            const int32_t strip = k ? GetExtraStripNumber(pi, i, k) : i;
            for (int32_t id : {int32_t(kDelayKnob), int32_t(kDelayLenKnob), int32_t(kEqKnob)})
                for (int32_t column = 0; column < (id == kEqKnob ? 4 : 1); ++column)
                    if (SctrlControl* c = FindMixerControl(pi, id, strip, column); c && c->value != 0.0) {
                        SctrlSetControlValue(c, 0.0, 0);
                        SctrlInvalidateControl(c);
                    }
            for (int32_t id : {int32_t(kEqButton), int32_t(kDynButton), int32_t(kDelayButton)})
                if (SctrlControl* c = FindMixerControl(pi, id, strip, 0); c && c->stateValue != 0) {
                    c->stateValue = 0;
                    SctrlInvalidateControl(c);
                }
        }
}
}  // namespace

void ResetMixerEffects(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ResetChannelEffects(pi, t);
    ZeroStripEffectControls(pi);
    BusRecord* bus = pi->pi_MasterBus;
    if (!bus) return;
    MixChannel& mc = bus->bus_Channel;
    // Flag bits 11, 18 to 21, 27 and 28 off, the EQ bypassed.
    mc.mc_Flags &= ~((1u << 11) | (0xfu << 18) | (1u << 27) | (1u << 28));
    mc.mc_Flags |= kBusEqOff;
    {
        PlayBufferLock playing(kLockNoGiveUp);
        DynamicsBlock* blocks[6] = {&mc.mc_Compressor,     &bus->bus_Limiter,      &bus->bus_Multiband[0],
                                    &bus->bus_Multiband[1], &bus->bus_Multiband[2], &bus->bus_Multiband[3]};
        for (DynamicsBlock* d : blocks) ReleaseDynamics(d);
        // The default bus record lends the dynamics and the further parameter blocks.
        const MixerHooks& h = GetMixerHooks();
        if (const BusRecord* def = h.defaultBusRecord ? h.defaultBusRecord() : nullptr) {
            mc.mc_Compressor = def->bus_Channel.mc_Compressor;
            bus->bus_Limiter = def->bus_Limiter;
            std::memcpy(bus->bus_Multiband, def->bus_Multiband, sizeof bus->bus_Multiband);
            std::memcpy(bus->bus_MultibandWords, def->bus_MultibandWords, sizeof bus->bus_MultibandWords);
            std::memcpy(bus->bus_DehissWords, def->bus_DehissWords, sizeof bus->bus_DehissWords);
            std::memcpy(bus->bus_StereoWords, def->bus_StereoWords, sizeof bus->bus_StereoWords);
        }
        for (DynamicsBlock* d : blocks) {
            d->shapingTable = nullptr;
            PrepareDynamicsBlock(d);
        }
        std::fill(std::begin(bus->bus_GainTable), std::end(bus->bus_GainTable), 1.0f);
        InitialEq(mc);
    }
    // The engine takes the project's multi-output state again (and its monitor matrix).
    NoteMultiOutputProject(pi);
    AsioUpdateMonitorMatrix(pi, 1);
    if (SctrlControl* eq = FindMixerControl(pi, kMasterEqButton, 0xffff, 0); eq && eq->stateValue != 0) {
        eq->stateValue = 0;
        SctrlInvalidateControl(eq);
    }
    // The master's inserts reset and off; its own section's wrappers on.
    EnsureMasterChainBuilt(mc.mc_EffectChain);
    ForEachInsertEffect(mc.mc_EffectChain, [](CAudioEffect* e) { ResetAndSwitchOffEffect(e); });
    EnsureMasterWrappersOn(pi);
    Changed(pi, nullptr);
}

void ResetMixerEffectsAndRefresh(ProjektInfo* pi, int32_t levelDefaults) {
    if (!pi) return;
    if (levelDefaults) {
        int32_t n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++n) {
            SetTrackVolume(pi, t, n, 32767);
            SetTrackPan(pi, t, n, PanOfKnobPosition(0.5));
        }
        SetMasterVolume(pi, 0, 1.0f);
        SetMasterVolume(pi, 1, 1.0f);
    }
    ResetMixerEffects(pi);
    UpdateMixer(pi);
}

void ResetMixerEqs(ProjektInfo* pi) {
    if (!pi) return;
    {
        PlayBufferLock playing(kLockNoGiveUp);
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            InitialEq(t->si_MixChannel);
            t->si_MixChannel.mc_Flags |= kEqBypassed;
        }
        if (BusRecord* bus = pi->pi_MasterBus) {
            InitialEq(bus->bus_Channel);
            bus->bus_Channel.mc_Flags |= kBusEqOff;
        }
    }
    UpdateMixer(pi);
    Changed(pi, nullptr);
}

// ---------------------------------------------------------------------------
// Run-time states

void SetChannelEchoSource(ChannelStateSource source) {
    if (source != GetMixerChannelState) g_echoSource = source;
}

namespace {
// The state of a track's channel: its own (0), whose block the engine passes, or its
// extra channel k, whose EQ and echo run over that channel's own block of the track's
// render state (the engine runs it in the track's effect order). A channel with
// nothing to run renders as if it had no state.
ChannelEffectState* ChannelState(ProjektInfo* pi, SampleInfo* track, int32_t channel, const MixChannel& mc) {
    const bool eqOn = !(mc.mc_Flags & kEqBypassed) && EqHasContent(mc);
    ChannelEffectState* echo = (mc.mc_Flags & kDelayOn) && g_echoSource ? g_echoSource(pi, track, channel) : nullptr;
    float* buffer = nullptr;
    if (channel > 0) {
        TrackRenderState* rs = GetTrackRenderState(track, 0);
        buffer = rs && rs->tr_Channels && channel <= kMaxExtraChannels ? rs->tr_Channels[channel - 1].Buffer : nullptr;
    }
    std::lock_guard<std::mutex> lock(g_stateLock);
    ChannelRecord* c = FindChannel(pi, track, channel);
    if (!c) {
        if (!eqOn && !echo) return nullptr;
        auto made = std::make_unique<ChannelRecord>();
        made->project = pi;
        made->track = track;
        made->channel = channel;
        g_channels.push_back(std::move(made));
        c = g_channels.back().get();
    }
    if (eqOn) {
        SyncEqualizer(c->eq, c->designed, c->designedRate, mc.mc_Eq, pi->pi_SampleRate, mc.mc_EqOutGain);
        c->state.Equalizer = &c->eq;
        c->state.EqPrevious = &c->previous;
    } else {
        c->state.Equalizer = nullptr;
        c->state.EqPrevious = nullptr;
    }
    if (echo && echo != &c->state) {
        c->state.Echo = echo->Echo;
        c->state.Reverb = echo->Reverb;
        c->state.EchoLevel = echo->EchoLevel;
    } else if (!echo && channel > 0) {
        c->state.Echo = nullptr;
        c->state.Reverb = nullptr;
    }
    if (channel > 0) {
        c->state.Buffer = buffer;
        return (eqOn || echo) && buffer ? &c->state : nullptr;
    }
    return eqOn || echo ? &c->state : nullptr;
}
}  // namespace

ChannelEffectState* GetMixerChannelState(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    MixChannel* mc = ChannelOf(pi, track, channel);
    if (!pi || !mc) return nullptr;
    return ChannelState(pi, track, channel, *mc);
}

MasterEffectState* GetMixerMasterState(ProjektInfo* pi) {
    if (!pi) return nullptr;
    const BusRecord& bus = MasterBusOf(pi);
    std::lock_guard<std::mutex> lock(g_stateLock);
    MasterRecord* m = Master(pi);
    m->state.VolumeLeft = MasterGainOfDb(bus.bus_Float4);
    m->state.VolumeRight = MasterGainOfDb(bus.bus_Float5);
    if (!(bus.bus_Channel.mc_Flags & kBusEqOff) && EqHasContent(bus.bus_Channel)) {
        SyncEqualizer(m->eq, m->designed, m->designedRate, bus.bus_Channel.mc_Eq, pi->pi_SampleRate,
                      bus.bus_Channel.mc_EqOutGain);
        m->state.Equalizer = &m->eq;
    } else {
        m->state.Equalizer = nullptr;
    }
    return &m->state;
}

// ---------------------------------------------------------------------------
// The limiter that follows an effect in its chain

namespace {
constexpr int32_t kChainLimiterId = 237;

// The chain (directly) holding `effect` and the effect's place in it.
CAudioEffChain* ChainHolding(CAudioEffect* node, CAudioEffect* effect, int32_t* at) {
    auto* chain = dynamic_cast<CAudioEffChain*>(node);
    if (!chain) return nullptr;
    const int32_t n = chain->GetChildCount();
    for (int32_t i = 0; i < n; ++i) {
        CAudioEffect* c = chain->GetChildAt(i);
        if (c == effect) {
            *at = i;
            return chain;
        }
        if (CAudioEffChain* inner = ChainHolding(c, effect, at)) return inner;
    }
    return nullptr;
}

CAudioEffChain* ChainInSlots(EffectSlotArray* slots, CAudioEffect* effect, int32_t* at) {
    if (!slots || !slots->es_Slots) return nullptr;
    for (int32_t i = 0; i < slots->es_Count; ++i)
        if (CAudioEffChain* c = slots->es_Slots[i] ? ChainHolding(slots->es_Slots[i], effect, at) : nullptr) return c;
    return nullptr;
}

// The chain of a project's track, object or master chains that holds the effect.
CAudioEffChain* FindHoldingChain(ProjektInfo* pi, CAudioEffect* effect, int32_t* at) {
    if (!pi || !effect) return nullptr;
    if (CAudioEffChain* c = ChainInSlots(GetMasterEffectSlots(pi, false), effect, at)) return c;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (CAudioEffChain* c = ChainInSlots(GetTrackEffectSlots(t, false), effect, at)) return c;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (CAudioEffChain* c = ChainInSlots(GetObjectEffectSlots(o, false), effect, at)) return c;
    }
    return nullptr;
}

// The advanced dynamics right after the effect; made there with `create`.
CAudioEffect* FollowingLimiter(ProjektInfo* pi, CAudioEffect* effect, bool create, bool* found) {
    int32_t at = -1;
    CAudioEffChain* chain = FindHoldingChain(pi, effect, &at);
    *found = chain != nullptr;
    if (!chain) return nullptr;
    CAudioEffect* next = at + 1 < chain->GetChildCount() ? chain->GetChildAt(at + 1) : nullptr;
    if (next && next->GetEffectId() == kChainLimiterId) return next;
    if (!create) return nullptr;
    const bool locked = chain->Lock();
    chain->InsertNew(kChainLimiterId, effect, true);
    if (locked) chain->Unlock();
    next = at + 1 < chain->GetChildCount() ? chain->GetChildAt(at + 1) : nullptr;
    return next && next->GetEffectId() == kChainLimiterId ? next : nullptr;
}
}  // namespace

namespace {
bool InMasterChain(ProjektInfo* pi, CAudioEffect* effect) {
    int32_t at = -1;
    return pi && effect && ChainInSlots(GetMasterEffectSlots(pi, false), effect, &at) != nullptr;
}
}  // namespace

int32_t SwitchLinkedAdvancedDynamics(ProjektInfo* pi, CAudioEffect* effect, int32_t on) {
    if (on != -2 && on != 0 && on != 1) return 0;
    // The master's multiband dynamics is followed by the master's limiter slot.
    if (InMasterChain(pi, effect)) {
        const int32_t state = GetMasterEffectSlotState(pi, MasterLimiterKind(pi), on);
        if (on != -2) UpdateMasterSection(pi);
        return state > 0 ? 1 : 0;
    }
    bool found = false;
    CAudioEffect* limiter = nullptr;
    // A track's multiband dynamics: the track's own advanced dynamics.
    if (SampleInfo* track = effect ? FindTrackOfEffect(effect, pi) : nullptr) {
        found = true;
        limiter = GetTrackEffectOfKind(pi, track, 76 /* advanced dynamics */, on == 1);
    } else {
        limiter = FollowingLimiter(pi, effect, on == 1, &found);
    }
    if (!found) return 0;
    if (on == -2) return limiter && limiter->IsOn() && !limiter->IsBypassed() ? 1 : 0;
    if (!limiter) return 0;
    if (on == 1 && !limiter->IsOn()) limiter->SwitchOn(true, false, false);
    if (on == 1) limiter->SetBypass(false, false, false);
    if (on == 0) limiter->SwitchOn(false, false, false);
    // Whether the linked effect plays afterwards.
    return limiter->IsOn() && !limiter->IsBypassed() ? 1 : 0;
}

int32_t EditLinkedAdvancedDynamics(ProjektInfo* pi, CAudioEffect* effect, const ChannelGroupLayout* grouping) {
    if (InMasterChain(pi, effect)) {
        const int32_t kind = MasterLimiterKind(pi);
        GetMasterEffectSlotState(pi, kind, 1);
        EditMasterEffectSlot(pi, kind, 1);
        UpdateMixer(pi);
        return GetMasterEffectSlotState(pi, kind, -2) > 0 ? 1 : 0;
    }
    // A track's advanced dynamics in the track's chain, edited as the mixer master's
    // (context 4).
    if (SampleInfo* track = effect ? FindTrackOfEffect(effect, pi) : nullptr) {
        CAudioEffect* limiter = GetTrackEffectOfKind(pi, track, 76 /* advanced dynamics */, true);
        if (!limiter) return 0;
        // A track with extra channels runs it once per channel group: the editor's groups.
        if (grouping)
            if (CAEChannelGrouperChain* grouper = GetTrackGrouper(pi, track, kChainLimiterId, false))
                grouper->SetGroupLayout(grouping, false);
        EffectEditorContext context;
        context.code = 4;
        context.index = -1;
        context.project = pi;
        RunEffectDialog(limiter, GetTrackEffectSlots(track, false), false, context);
        return limiter->IsOn() && !limiter->IsBypassed() ? 1 : 0;
    }
    // Elsewhere (an object's chain, a shared chain) the effect that follows the
    // multiband stage.
    bool found = false;
    CAudioEffect* limiter = FollowingLimiter(pi, effect, true, &found);
    if (!limiter) return 0;
    EditorRequest request{-1, -1, 3, limiter, -1};
    limiter->OpenEditor(&request);
    return limiter->IsOn() && !limiter->IsBypassed() ? 1 : 0;
}

void ReleaseMixerChannelState(SampleInfo* track) {
    std::lock_guard<std::mutex> lock(g_stateLock);
    std::erase_if(g_channels, [track](const std::unique_ptr<ChannelRecord>& c) { return c->track == track; });
}

void ReleaseMixerEffectStates(ProjektInfo* pi) {
    std::lock_guard<std::mutex> lock(g_stateLock);
    std::erase_if(g_channels, [pi](const std::unique_ptr<ChannelRecord>& c) { return c->project == pi; });
    std::erase_if(g_masters, [pi](const std::unique_ptr<MasterRecord>& m) { return m->project == pi; });
    std::erase_if(g_busEqs, [pi](const std::unique_ptr<OutputBusEqRecord>& r) { return r->project == pi; });
}
