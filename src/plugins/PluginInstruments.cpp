// Instruments of a project (see PluginInstruments.h).
#include "plugins/PluginInstruments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/render/TrackRender.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "audio/render/ChannelEffects.h"
#include "midi/MidiProject.h"
#include "plugins/PluginList.h"
#include "plugins/PluginLivePlay.h"
#include "plugins/PluginSlots.h"
#include "storage/project/SendLists.h"

namespace {
constexpr int kInstrumentSetting = 4;  // the track's MIDI word that names its instrument

VSTInstrument* InstrumentAt(ProjektInfo* pi, int32_t number) {
    VSTPlugin* p = pi ? GetPluginSlot(pi->pi_Instruments, number - 1) : nullptr;
    return p && (p->flags & kPlugInstrument) ? static_cast<VSTInstrument*>(p) : nullptr;
}

bool ObjectIsMidi(const PlayListEntry* o) {
    return o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI);
}

// Queues the events of a track's MIDI objects that fall into the stretch.
void QueueTrackEvents(VSTPlugin* p, SampleInfo* t, int32_t rate, int32_t position, int32_t frames) {
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
        if (!ObjectIsMidi(o) || o->ple_EndZeit <= position || o->ple_StartZeit >= position + frames) continue;
        const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
        const MidiEvent* ev = MidiEventsOf(o->ple_Source);
        const int32_t n = MidiEventCount(o->ple_Source);
        const double zero = static_cast<double>(o->ple_StartZeit) - o->ple_SourceStart;
        const double from = std::max<double>(position, o->ple_StartZeit);
        const double to = std::min<double>(position + frames, o->ple_EndZeit);
        for (int32_t i = FindEventAtSeconds(ev, n, (from - zero) * stretch / rate); i >= 0 && i < n; ++i) {
            const MidiEvent& e = ev[i];
            const double at = zero + e.me_Time * rate / stretch;
            if (at >= to) break;
            if (at < from || (e.me_Flags & 0x80) || e.me_Status == 0xFF || e.me_Status < 0x80) continue;
            const auto delta = static_cast<int32_t>(std::floor(at - position));
            QueueInstrumentMidiEvent(p, {e.me_Status, e.me_Data1, e.me_Data2}, std::clamp(delta, 0, frames - 1), 0);
        }
    }
}
}  // namespace

int32_t TrackInstrumentNumber(const SampleInfo* t) { return t ? t->si_MidiSettings[kInstrumentSetting] : 0; }

VSTPlugin* FindInstrumentPlugin(ProjektInfo* pi, int32_t n, int32_t* number) {
    if (!pi) return nullptr;
    if (n == -1 && number && *number > 0) return GetPluginSlot(pi->pi_Instruments, *number - 1);
    const int32_t used = CountPluginSlots(pi->pi_Instruments, 0);
    if (n >= 0 && n < used) {
        const int32_t i = GetUsedPluginSlot(pi->pi_Instruments, n);
        if (number) *number = i + 1;
        return GetPluginSlot(pi->pi_Instruments, i);
    }
    if (n < 0 && !(number && *number < 0)) return nullptr;
    int32_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const PluginSlotList* l = t->si_Plugins;
        for (int32_t s = 0; l && s < l->psl_Count; ++s) {
            VSTPlugin* p = l->psl_Slots[s];
            if (!p || !(p->flags & kPlugMidi)) continue;
            if (n >= 0 ? used + k == n : k == ~*number) {
                if (n >= 0 && number) *number = ~k;
                return p;
            }
            ++k;
        }
    }
    return nullptr;
}

int32_t CountProjectInstruments(ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t n = CountPluginSlots(pi->pi_Instruments, 0);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t s = 0; t->si_Plugins && s < t->si_Plugins->psl_Count; ++s)
            if (const VSTPlugin* p = t->si_Plugins->psl_Slots[s]; p && (p->flags & kPlugMidi)) ++n;
    return n;
}

bool TrackPlaysInstrument(SampleInfo* t) {
    ProjektInfo* pi = PluginMixerProject();
    int32_t number = TrackInstrumentNumber(t);
    if (number < 0) return FindInstrumentPlugin(pi, -1, &number) != nullptr;
    return number > 0 && InstrumentAt(pi, number) != nullptr;
}

void KeepTrackInstrumentNames(ProjektInfo* pi, int32_t number) {
    VSTPlugin* p = pi && number > 0 ? GetPluginSlot(pi->pi_Instruments, number - 1) : nullptr;
    if (!p) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (TrackInstrumentNumber(t) == number)
            std::snprintf(t->si_InstrumentName, sizeof t->si_InstrumentName, "%s", p->GetName());
}

std::string TrackInstrumentName(ProjektInfo* pi, const SampleInfo* track) {
    int32_t number = TrackInstrumentNumber(track);
    if (number == 0) return {};
    if (VSTPlugin* p = FindInstrumentPlugin(pi, -1, &number)) return p->GetName();
    return number > 0 ? std::string(track->si_InstrumentName) : std::string();
}

void RemoveProjectInstrument(ProjektInfo* pi, int32_t number) {
    if (!pi || number <= 0) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (TrackInstrumentNumber(t) == number) return;
    RemovePluginSlots(&pi->pi_Instruments, number - 1, 2);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (SendList* l = TrackInstrumentSends(t))
            for (int32_t i = 0; i < l->sl_Count; ++i)
                if (SendEntry& e = l->sl_Entries[i]; e.se_Target >= 0 && (e.se_Target & 0xFF) == number)
                    e.se_Target = -1;
}

VSTPlugin* TakeProjectInstrument(ProjektInfo* pi, int32_t number) {
    if (!pi || number <= 0) return nullptr;
    KeepTrackInstrumentNames(pi, number);
    // The render engine plays the list and the track numbers under the play lock.
    PlayLock lock(kLockNoGiveUp);
    VSTPlugin* p = RemovePluginSlots(&pi->pi_Instruments, number - 1, 1 | 0x40);
    // The slot of the removed instrument now holds the next one (or nothing).
    const bool refilled = GetPluginSlot(pi->pi_Instruments, number - 1) != nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        int32_t& n = t->si_MidiSettings[kInstrumentSetting];
        if (n > number) --n;
        else if (n == number && refilled) n = 0;  // its name stays in the track
        if (SendList* l = TrackInstrumentSends(t))
            for (int32_t i = 0; i < l->sl_Count; ++i) {
                int32_t& target = l->sl_Entries[i].se_Target;
                if (target < 0) continue;
                const int32_t slot = target & 0xFF;
                if (slot == number) target = -1;
                else if (slot > number) target = (target & ~0xFF) | (slot - 1);
            }
    }
    return p;
}

void ValidateInstrumentRouting(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (TrackInstrumentNumber(t) > 0 && !GetPluginSlot(pi->pi_Instruments, TrackInstrumentNumber(t) - 1))
            t->si_MidiSettings[kInstrumentSetting] = 0;
}

namespace {
constexpr uint32_t kLayoutNewTracks = 0x1, kLayoutMono = 0x2, kLayoutSeparateMidi = 0x4, kLayoutAssignMidi = 0x8,
                   kLayoutMinimized = 0x10;

// A track's channel mode taking one side of what it receives for both: 1 left, 2 right.
void SetTrackChannelSide(SampleInfo* t, int32_t side) {
    t->si_MixChannel.mc_ChannelMode = (t->si_MixChannel.mc_ChannelMode & ~3) | side;
}

// Lays the outputs of instrument `number` (plugin p, made for `track`) out on tracks.
void LayOutInstrumentOutputs(ProjektInfo* pi, SampleInfo* track, VSTPlugin* p, int32_t number, uint32_t layout,
                             const InstrumentTrackServices* services) {
    if (!(layout & kLayoutSeparateMidi)) AddInstrumentOutputEntry(track, number, 0);
    const int32_t outputs = GetPluginNumOutputs(p);
    if (outputs <= 0) return;
    const bool rewire = (p->flags & kPlugReWire) != 0;
    const int32_t pairs = (outputs + 1) / 2 - 1;
    auto newTracks = [&](int32_t count) -> SampleInfo* {
        if (!services || !services->insertTracks || count <= 0) return nullptr;
        return services->insertTracks(pi, track, count, (layout & kLayoutMinimized) != 0);
    };
    // A new output track: its name, and the instrument's MIDI only when asked.
    auto prepare = [&](SampleInfo* t) {
        std::snprintf(t->si_TrackName, sizeof t->si_TrackName, "%s", rewire ? "Rewire Out" : "VSTi Out");
        t->si_MidiSettings[kInstrumentSetting] = (layout & kLayoutAssignMidi) ? number : 0;
    };
    if (layout & kLayoutNewTracks) {
        const bool mono = (layout & kLayoutMono) != 0;
        const int32_t first = (layout & kLayoutSeparateMidi) ? 1 : 0;
        const int32_t count = (mono ? outputs - 1 : pairs) + first;
        if (mono) SetTrackChannelSide(track, 1);
        SampleInfo* t = newTracks(count);
        for (int32_t i = 1; t && i <= count; ++i, t = NextOf(t)) {
            const int32_t k = i - first;
            prepare(t);
            AddInstrumentOutputEntry(t, number, mono ? (k & ~1) : 2 * k);
            if (mono) SetTrackChannelSide(t, (k & 1) ? 2 : 1);
        }
        return;
    }
    // All pairs on one track: the instrument's own, or a new one beside a MIDI track.
    SampleInfo* target = track;
    int32_t from = 1;
    if (layout & kLayoutSeparateMidi) {
        from = 0;
        if (SampleInfo* t = newTracks(1)) {
            prepare(t);
            target = t;
        }
    }
    const int32_t last = rewire ? 0 : pairs;
    for (int32_t k = from; k <= last; ++k) AddInstrumentOutputEntry(target, number, 2 * k);
}
}  // namespace

void AddInstrumentOutputEntry(SampleInfo* track, int32_t number, int32_t channel) {
    if (!track || number <= 0 || channel < 0) return;
    const int32_t target = (number & 0xFF) | ((channel & 0xFF) << 16);
    // The list may grow (and move): the render engine reads it under the play lock.
    PlayLock lock(1);
    if (lock.Failed()) return;
    if (SendEntry* e = FindSendEntry(MakeTrackInstrumentSends(track), target, true, nullptr)) {
        e->se_Flags = 0;
        SetSendEntryLevel(*e, 1.0f);
    }
}

int32_t AddTrackInstrument(ProjektInfo* pi, SampleInfo* track, int32_t index, uint32_t flags,
                           const InstrumentTrackServices* services) {
    if (!pi || !track) return 0;
    if (const int32_t old = TrackInstrumentNumber(track); old > 0) {
        track->si_MidiSettings[kInstrumentSetting] = 0;
        RemoveProjectInstrument(pi, old);
    }
    VSTPlugin* p = CreateVstInstrument(index);
    if (!p) return 0;
    const int32_t slot = InsertPluginSlot(&pi->pi_Instruments, p, -1);
    if (!slot) {
        ReleasePlugin(p, 0);
        return 0;
    }
    track->si_MidiSettings[kInstrumentSetting] = slot;
    const uint32_t layout = services && services->askLayout ? services->askLayout() : (flags & 0x1F);
    LayOutInstrumentOutputs(pi, track, p, slot, layout, services);
    return slot;
}

namespace {
// The MIDI of the tracks that play a MIDI-capable effect, queued for this stretch in
// that effect's queue (emptied first, whether a track plays it or not); the track
// holding a played effect runs its effects in this block even on a silent input.
void QueueMidiEffectEvents(ProjektInfo* pi, int32_t rate, int32_t position, int32_t frames) {
    bool any = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) any |= TrackInstrumentNumber(t) < 0;
    int32_t k = 0;
    for (SampleInfo* holder = HeadOf<SampleInfo>(&pi->pi_TrackList); holder; holder = NextOf(holder)) {
        const PluginSlotList* l = holder->si_Plugins;
        for (int32_t s = 0; l && s < l->psl_Count; ++s) {
            VSTPlugin* p = l->psl_Slots[s];
            if (!p || !(p->flags & kPlugMidi)) continue;
            ClearMidiQueue(p, static_cast<uint32_t>(position));
            const int32_t number = ~k++;
            if (!any || (p->flags & (kPlugBypassed | kPlugUnavailable))) continue;
            bool played = false;
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                if (TrackInstrumentNumber(t) == number) {
                    QueueTrackEvents(p, t, rate, position, frames);
                    played = true;
                }
            if (played) MarkTrackPlaysMidi(holder);
        }
    }
}
}  // namespace

void RunProjectInstruments(ProjektInfo* pi, AudioOutUnit*, int32_t position, int32_t frames) {
    if (!pi || frames <= 0) return;
    // The driver's switch renders live-played instruments while the project is stopped.
    LockInstrumentRendering();
    struct Unlock {
        ~Unlock() { UnlockInstrumentRendering(); }
    } unlock;
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    QueueMidiEffectEvents(pi, rate, position, frames);
    PluginSlotList* list = pi->pi_Instruments;
    if (!list) return;
    SetTimeInfoBlock(position, frames, -1);
    for (int32_t s = 0; s < list->psl_Count; ++s) {
        VSTInstrument* p = InstrumentAt(pi, s + 1);
        if (!p || !p->effect) continue;
        ClearMidiQueue(p, static_cast<uint32_t>(position));
        // The project's MIDI plays as the objects hold it: the filter may still hold the
        // live settings of the last switch block (transpose, channels, key limit, output
        // channel), which belong to the live input only, and that input reaches the
        // ring already through them.
        p->filter = PluginRoutingFilter{};
        p->midiUsers = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (TrackInstrumentNumber(t) == s + 1) {
                p->midiUsers++;
                QueueTrackEvents(p, t, rate, position, frames);
            }
        // What was played into the input of an instrument played live.
        TakeLiveInput(p, frames);
        if ((p->flags & kPlugBypassed) || p->midiUsers == 0) {
            p->Suspend(1, 1);
            continue;
        }
        // Events sent to the instrument at once (the MIDI editor's previews) sound in
        // this block rather than waiting for the project to stop.
        TakeEventBlocks(p);
        p->SetBlockSize(GetVstBlockSize(), 1);
        // The instrument's parameters follow the lanes (target -1) of the tracks playing it.
        PluginAutomationRecord automation[4];
        int32_t tracks = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && tracks < 4; t = NextOf(t))
            if (TrackInstrumentNumber(t) == s + 1) automation[tracks++] = PluginAutomationRecord{pi, t, position, 0};
        bool scan = tracks > 0, automated = false;
        bool ok = true;
        for (int32_t off = 0; off < frames && ok;) {
            int32_t mine = 0;
            if (scan) {
                int32_t active = 0;
                for (int32_t k = 0; k < tracks; ++k) {
                    int32_t own = 0;
                    active += ApplyPluginAutomation(&automation[k], p, -2, off, &own);
                    mine += own;
                }
                scan = active > 0;
                automated = automated || mine > 0;
            }
            int32_t len = std::min(GetVstBlockSize(), frames - off);
            if (mine > 0) len = std::min(len, std::max(1, GetPluginHostSettings().autoBufferSize));
            SetTimeInfoBlock(-1, -1, off);
            p->DeliverMidiEvents(reinterpret_cast<vst::Events*>(&p->queue->mq_List), frames, len, off);
            ok = p->Render(frames, len, off, GetVstBlockSize()) != 0;
            off += len;
        }
        if (automated) p->flags |= kPlugAutomated;
        if (!ok) continue;
        // The latency of a resume is silenced as in an effect list.
        if (p->latencyCountdown > 0) {
            const int32_t n = std::min(p->latencyCountdown, frames);
            for (int32_t c = 0; c < p->GetNumOutputs(); ++c)
                if (float* o = const_cast<float*>(p->Output(c))) std::fill(o, o + n, 0.0f);
            p->latencyCountdown -= n;
        }
        // Each track takes the pairs its output entries name; an instrument no entry
        // names (projects from before they were kept) sounds its first pair on the
        // tracks that play it.
        const int32_t outputs = GetPluginNumOutputs(p);
        bool routed = false;
        // The output lists change (and move) only under the play lock.
        PlayLock lists(1);
        if (!lists.held) continue;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            const SendList* l = TrackInstrumentSends(t);
            for (int32_t i = 0; l && i < l->sl_Count; ++i) {
                const SendEntry& e = l->sl_Entries[i];
                if (e.se_Target < 0 || (e.se_Target & 0xFF) != s + 1) continue;
                routed = true;
                const int32_t c = (e.se_Target >> 16) & 0xFF;
                if (c < outputs && !(e.se_Flags & kSendEntryOff))
                    AddInstrumentOutput(t, p->Output(c), c + 1 < outputs ? p->Output(c + 1) : nullptr, frames);
            }
        }
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !routed; t = NextOf(t))
            if (TrackInstrumentNumber(t) == s + 1)
                AddInstrumentOutput(t, p->Output(0), outputs > 1 ? p->Output(1) : nullptr, frames);
    }
    EndTimeInfoBlock();
}

void StopProjectInstruments(ProjektInfo* pi, int32_t byNoteOff) {
    PluginSlotList* list = pi ? pi->pi_Instruments : nullptr;
    for (int32_t s = 0; list && s < list->psl_Count; ++s)
        if (VSTPlugin* p = list->psl_Slots[s]) p->flags |= byNoteOff ? kPlugNotesOffByKey : kPlugNotesOff;
}
