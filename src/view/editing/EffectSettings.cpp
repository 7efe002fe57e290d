// The effect settings clipboard of tracks and the transfer of effect settings
// between tracks.
#include "view/editing/EffectSettings.h"

#include <utility>

#include "AudioEffects/chains/EffectChains.h"
#include "edit/objects/ObjectOps.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/MixerWindow.h"
#include "plugins/PluginSlots.h"
#include "view/editing/MixDefaults.h"

namespace {

// The bits of a channel's flags that switch its effects (plug-ins, EQ bypass,
// dynamics, delay, distortion); record, mute, solo and AUX bits stay the track's.
constexpr uint32_t kEsEffectSwitchBits = 0x800u | 0x200000u | 0x400000u | 0x800000u | 0x8000000u;

struct EsTrackClipboard {
    SampleInfo track{};
    bool holds = false;
};
EsTrackClipboard& EsTrackClip() {
    static EsTrackClipboard c;
    return c;
}

// The clipboard's channel without its effect chain and dynamics processor.
void EsReleaseTrackClip(EsTrackClipboard& c) {
    if (!c.holds) return;
    MixChannel& mc = c.track.si_MixChannel;
    ReleaseTrackDynamics(&mc.mc_Compressor);
    if (c.track.si_Plugins) RemovePluginSlots(&c.track.si_Plugins, 0, 2 | 4 | 8);
    if (auto* slots = static_cast<EffectSlotArray*>(mc.mc_EffectChain)) {
        if (slots->es_Count > 0) FreeSlotArray(slots);
        delete slots;
        mc.mc_EffectChain = nullptr;
    }
    c.holds = false;
}

// `from`'s effect settings onto `to`: the whole channel block with a copy of the
// effect chain and of the plug-ins, then everything that is not an effect setting
// put back.
void EsTakeEffectSettings(ProjektInfo* pi, SampleInfo* to, SampleInfo* from, bool prepare) {
    if (!to || !from || to == from) return;
    MixChannel& mc = to->si_MixChannel;
    const MixChannel kept = mc;
    ReleaseTrackDynamics(&mc.mc_Compressor);
    CopyChannelSettings(pi, to, from, 0x20000u | (prepare ? 0x40000u : 0u));
    // The plug-ins: the target's go, clones of the source's come.
    if (to->si_Plugins) RemovePluginSlots(&to->si_Plugins, 0, 2 | 4 | 8);
    if (from->si_Plugins) CopyPluginSlotList(&to->si_Plugins, from->si_Plugins, 0x200000u);
    mc.mc_Flags = (kept.mc_Flags & ~kEsEffectSwitchBits) | (mc.mc_Flags & kEsEffectSwitchBits);
    mc.mc_Volume = kept.mc_Volume;
    mc.mc_Gain = kept.mc_Gain;
    mc.mc_Pan = kept.mc_Pan;
    mc.mc_PanCentreAttenuation = kept.mc_PanCentreAttenuation;
    mc.mc_ChannelMode = kept.mc_ChannelMode;
    mc.mc_Width = kept.mc_Width;
    mc.mc_SurroundPan = kept.mc_SurroundPan;
    mc.mc_PlayState = kept.mc_PlayState;
    mc.mc_WordA = kept.mc_WordA, mc.mc_WordB = kept.mc_WordB, mc.mc_WordC = kept.mc_WordC;
    mc.mc_WordD = kept.mc_WordD, mc.mc_WordF = kept.mc_WordF, mc.mc_WordG = kept.mc_WordG;
    mc.mc_Float = kept.mc_Float;
    for (int i = 0; i < 4; ++i) mc.mc_Settings[i] = kept.mc_Settings[i];
}

}  // namespace

void CopyTrackEffectSettings(ProjektInfo* pi, SampleInfo* track) {
    if (!track) return;
    EsTrackClipboard& c = EsTrackClip();
    EsReleaseTrackClip(c);
    EsTakeEffectSettings(pi, &c.track, track, false);
    c.holds = true;
}

int PasteTrackEffectSettings(ProjektInfo* pi, SampleInfo* track) {
    EsTrackClipboard& c = EsTrackClip();
    if (!c.holds) return 0;
    if (!track) return 1;
    {
        // The render engine plays what is replaced here.
        PlayBufferLock playing(kLockNoGiveUp);
        EsTakeEffectSettings(pi, track, &c.track, true);
    }
    if (pi) ++pi->pi_ChangeCount;
    UpdateMixerStrip(pi, track);
    return 1;
}

void ResetTrackEffectSettings(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    ResetChannelEffects(pi, track);
    ++pi->pi_ChangeCount;
    UpdateMixerStrip(pi, track);
}

void CopyEffectSettingsToAllTracks(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    {
        PlayBufferLock playing(kLockNoGiveUp);
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (t != track && t->si_ChannelCount == 0) EsTakeEffectSettings(pi, t, track, true);
    }
    ++pi->pi_ChangeCount;
    UpdateMixer(pi);
}

namespace {

PlayListEntry*& EsObjectClip() {
    static PlayListEntry* clip = nullptr;
    return clip;
}

void EsReleaseObjectClip() {
    PlayListEntry*& clip = EsObjectClip();
    if (!clip) return;
    ClearPlayListEntry(clip, 0);
    FreePlayListEntry(clip);
    clip = nullptr;
}

// The processing switches of an object's second flag word (effects off,
// equalizer, distortion, dynamics).
constexpr uint32_t kEsObjectSwitchBits = 0x100u | 0x400u | 0x800u | 0x1000u;

}  // namespace

void CopyObjectEffectSettings(ProjektInfo* pi, PlayListEntry* object) {
    if (!object) return;
    EsReleaseObjectClip();
    PlayListEntry* clip = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
    if (!clip) return;
    if (!CopyObjectAttributes(pi, clip, object, 0, nullptr)) {
        FreePlayListEntry(clip);
        return;
    }
    // The clipboard outlives the project: it keeps no reference into it.
    clip->ple_Source = nullptr;
    clip->ple_Sample = nullptr;
    clip->ple_Instrument = nullptr;
    EsObjectClip() = clip;
}

int PasteObjectEffectSettings(ProjektInfo* pi, PlayListEntry* object) {
    PlayListEntry* clip = EsObjectClip();
    if (!clip) return 0;
    if (!object) return 1;
    // A fresh copy of the clipboard object lends its duplicated effect settings;
    // it takes the object's old ones with it when it is freed.
    PlayListEntry* lend = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
    if (!lend) return 0;
    if (!CopyObjectAttributes(pi, lend, clip, 0, nullptr)) {
        FreePlayListEntry(lend);
        return 0;
    }
    PlayBufferLock playing(kLockNoGiveUp);
    std::swap(object->ple_Plugins, lend->ple_Plugins);
    std::swap(object->ple_EffectChain, lend->ple_EffectChain);
    std::swap(object->ple_DxChain, lend->ple_DxChain);
    std::swap(object->ple_Equalizer, lend->ple_Equalizer);
    std::swap(object->ple_Dynamics, lend->ple_Dynamics);
    std::swap(object->ple_EffectOrder, lend->ple_EffectOrder);
    object->ple_Flags2 = (object->ple_Flags2 & ~kEsObjectSwitchBits) | (lend->ple_Flags2 & kEsObjectSwitchBits);
    // The panner state by value: an open panner keeps its window and meters.
    if (SurroundPanInfo* from = lend->ple_SurroundPan) {
        if (SurroundPanInfo* to = object->ple_SurroundPan) {
            SurroundPanInfo pan = *from;
            pan.WindowOpen = to->WindowOpen;
            pan.PannerWindow = to->PannerWindow;
            pan.Meters = to->Meters;
            *to = pan;
        } else {
            std::swap(object->ple_SurroundPan, lend->ple_SurroundPan);
        }
    }
    ClearPlayListEntry(lend, 0);
    FreePlayListEntry(lend);
    if (pi) ++pi->pi_ChangeCount;
    return 1;
}

void ReleaseEffectSettingsClipboards() {
    EsReleaseTrackClip(EsTrackClip());
    EsReleaseObjectClip();
}
