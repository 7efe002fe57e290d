// Instruments played live from the low-latency driver's buffer switch (see
// PluginLivePlay.h).
#include "plugins/PluginLivePlay.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "audio/devices/AsioDriver.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/midi/MidiInput.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiRecord.h"
#include "platform/os/threads/Clock.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"
#include "storage/project/SendLists.h"

namespace {

VSTInstrument* SlotInstrument(ProjektInfo* pi, int32_t slot) {
    VSTPlugin* p = pi ? GetPluginSlot(pi->pi_Instruments, slot) : nullptr;
    if (!p || !(p->flags & kPlugInstrument) || !p->effect || (p->flags & kPlugUnavailable)) return nullptr;
    return static_cast<VSTInstrument*>(p);
}

std::mutex g_instrumentRendering;

VSTInstrument* LiveInstrument(ProjektInfo* pi, int32_t slot) {
    VSTInstrument* p = SlotInstrument(pi, slot);
    return p && (p->flags & kPlugLive) ? p : nullptr;
}

// The thru buffer taken for the current switch and the timing of the last two
// switches (driver's thread only).
struct LiveInputSwitch {
    MidiEventSet* taken = nullptr;
    uint32_t previousTime = 0, currentTime = 0;
    double previousPosition = 0.0, currentPosition = 0.0;
    int32_t switches = 0;
};
LiveInputSwitch g_liveInput;

// The instrument's live settings as a routing filter.
PluginRoutingFilter LiveFilter(const VSTInstrument* p) {
    PluginRoutingFilter f;
    f.rf_ChannelMask = p->live.channelMask;
    f.rf_Transpose = p->live.transpose;
    f.rf_KeyLimit = p->live.keyLimit;
    f.rf_OutputChannel = p->live.outputChannel;
    return f;
}

// The entries of `device` in the taken buffer, each placed where its arrival falls in
// the last switch interval, so that the buffer keeps the spacing of the played notes
// one buffer later. They go through the live settings into the instrument's live input
// ring, stamped with their driver position: the queue belongs to whoever renders the
// instrument (this switch while the project is stopped, the playback thread while it
// plays), and that one takes them under the rendering lock.
void QueueLiveInput(VSTInstrument* p, MidiEventSet* set, int32_t device) {
    MidiInDevice* in = GetMidiInDevice(device);
    const int32_t size = GetAsioBufferSize();
    if (!set || !in || !p->queue || size <= 0) return;
    const LiveInputSwitch& sw = g_liveInput;
    // Samples per millisecond between the last two switches.
    const double ms = static_cast<double>(sw.currentTime - sw.previousTime);
    const double samples = sw.currentPosition - sw.previousPosition;
    const bool timed = sw.switches >= 2 && ms > 0.0 && samples > 0.0;
    const double perMs = timed ? samples / ms : 0.0;
    const PluginRoutingFilter filter = LiveFilter(p);
    const auto bufferStart = static_cast<int64_t>(sw.currentPosition);
    int32_t next = 0;
    LockMidiEvents();
    for (EngineNode* n = set->blocks.head; n && n->next; n = n->next) {
        const auto* b = FromNode<MidiEventBlock>(n);
        if (!(b->flags & MEB_COMPLETE)) continue;
        for (int32_t i = 0; i < b->count; ++i) {
            const MidiInEvent& e = b->events[i];
            const uint32_t status = e.message & 0xFF;
            if (e.device != static_cast<uint32_t>(device) || status < 0x80 || status >= 0xF0) continue;
            int32_t offset = next++;
            if (timed) {
                const auto sincePrevious = static_cast<int32_t>(in->startTime + e.time - sw.previousTime);
                offset = static_cast<int32_t>(perMs * sincePrevious);
            }
            offset = offset < 0 ? 0 : offset > size - 1 ? size - 1 : offset;
            QueuedMidi m{static_cast<uint8_t>(status), static_cast<uint8_t>((e.message >> 8) & 0x7F),
                         static_cast<uint8_t>((e.message >> 16) & 0x7F)};
            if (RouteMidiEvent(filter, m)) p->live.input.Push(bufferStart + offset, m);
        }
    }
    UnlockMidiEvents();
}

void CollectLiveMidiInput(ProjektInfo* pi, int32_t slot, uint32_t flags) {
    VSTInstrument* p = slot >= 0 ? LiveInstrument(pi, slot) : nullptr;
    GetInstrumentMidiInput(pi, p, p ? p->live.midiSource : -1, flags);
}

}  // namespace

MidiEventSet* GetInstrumentMidiInput(ProjektInfo*, VSTInstrument* p, int32_t device, uint32_t flags) {
    LiveInputSwitch& sw = g_liveInput;
    const MidiRecorder& recorder = GetMidiRecorder();
    if (flags & 1) {
        const AsioDriverState& d = GetAsioDriverState();
        sw.previousTime = sw.currentTime;
        sw.previousPosition = sw.currentPosition;
        sw.currentTime = d.ads_LastSwitchTime;
        sw.currentPosition = d.ads_SwitchPositionF;
        if (sw.switches < 2) ++sw.switches;
        // A recording building its takes owns the input buffers.
        if (!sw.taken && !recorder.finishing) sw.taken = TakeMidiEventSet(2);
    }
    MidiEventSet* set = sw.taken;
    if ((flags & 2) && p && set && !recorder.finishing) QueueLiveInput(p, set, device);
    if ((flags & 4) && set) {
        if (recorder.running) ParkMidiInput(set);
        LockMidiEvents();
        for (EngineNode* n = set->blocks.head; n && n->next; n = n->next)
            FromNode<MidiEventBlock>(n)->flags &= ~MEB_COMPLETE;
        UnlockMidiEvents();
        FreeMidiEventSet(2);
        sw.taken = nullptr;
    }
    return set;
}

int32_t LiveInstrumentSlots(ProjektInfo* pi) { return pi && pi->pi_Instruments ? pi->pi_Instruments->psl_Count : 0; }

int32_t LiveInstrumentOutputs(ProjektInfo* pi, int32_t slot) {
    VSTInstrument* p = LiveInstrument(pi, slot);
    const int32_t n = p ? p->GetNumOutputs() : 0;
    return n > 0 && n <= 256 ? n : 0;
}

void RenderLiveInstrument(ProjektInfo* pi, int32_t slot, int32_t frames, double samplePosition, uint32_t now,
                          int32_t clockElapsedMs) {
    VSTInstrument* p = LiveInstrument(pi, slot);
    if (!p || frames <= 0) return;
    p->live.rendered = false;
    // While the project plays, the playback thread renders its instruments.
    if (GetAsioPlayState().playRunning) return;
    std::unique_lock<std::mutex> rendering(g_instrumentRendering, std::try_to_lock);
    if (!rendering.owns_lock()) return;
    VSTInstrument::LivePlay& live = p->live;
    live.rendered = false;
    live.clockNow = now;
    // The instrument's own position runs on by the buffers it plays and follows the
    // driver's when the two drift far apart.
    const auto position = static_cast<int64_t>(samplePosition);
    if (live.sampleCountNow < 0 || std::llabs(live.sampleCountNow - position) > 20000) live.sampleCountNow = position;
    p->filter = LiveFilter(p);
    // The queue may still hold the playback render's last block.
    ClearMidiQueue(p, 0);
    // The live input of this switch, at its places in the buffer (anything left from
    // before, at its start).
    for (const LiveInputRing::Entry* e = live.input.Front(); e; e = live.input.Front()) {
        const int64_t delta = e->position - position;
        QueueInstrumentMidiEvent(p, e->event, static_cast<int32_t>(std::clamp<int64_t>(delta, 0, frames - 1)), 1);
        live.input.Drop();
    }
    live.inputCarry = -1;
    p->PlayEventBlocks(clockElapsedMs);
    const bool off = (p->flags & kPlugBypassed) != 0;
    if (off && !(p->flags & kPlugResumed)) {
        ClearMidiQueue(p, 0);
        return;
    }
    const int32_t rate = GetAsioSampleRate();
    if (rate > 0 && rate != p->sampleRate) p->SetFormat(frames, rate);
    else p->SetBlockSize(frames, 1);
    if (off) p->flags |= kPlugNotesOff;
    p->DeliverMidiEvents(reinterpret_cast<vst::Events*>(&p->queue->mq_List), -1, -1, 0);
    live.rendered = p->Render(frames, -1, 0, frames) != 0;
    ClearMidiQueue(p, 0);
    if (off) p->Suspend(0, 0);
    live.sampleCountNow += frames;
}

const float* LiveInstrumentOutput(ProjektInfo* pi, int32_t slot, int32_t output) {
    VSTInstrument* p = LiveInstrument(pi, slot);
    return p && p->live.rendered && output >= 0 && output < p->GetNumOutputs() ? p->Output(output) : nullptr;
}

bool SendLiveInstrumentEvent(ProjektInfo* pi, int32_t slot, uint8_t status, uint8_t data1, uint8_t data2) {
    VSTInstrument* p = SlotInstrument(pi, slot - 1);
    if (!p) return false;
    LiveMidiEvent e{};
    e.seconds = e.milliseconds = kLiveAnyTime;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return p->AddEventBlock(1, 0, &e) != nullptr;
}

bool RouteLiveInstrument(ProjektInfo* pi, SampleInfo* t) {
    const int32_t number = t ? t->si_MidiSettings[kTrackInstrumentSlot] : 0;
    VSTInstrument* p = number > 0 ? SlotInstrument(pi, number - 1) : nullptr;
    if (!p || (p->flags & kPlugLive)) return false;
    if (!IsAsioMode()) return true;  // live input reaches instruments only through the switch
    p->flags |= kPlugLive | kPlugNotesOff;
    VSTInstrument::LivePlay& live = p->live;
    live.midiSource = t->si_MidiSettings[kTrackMidiIn];
    const auto mask = static_cast<uint16_t>(t->si_MidiSettings[kTrackInputChannelMask] & 0xFFFF);
    live.channelMask = mask ? mask : 0xFFFF;
    live.transpose = t->si_MidiSettings[kTrackTranspose];
    live.keyLimit = t->si_MidiSettings[kTrackKeySplit];
    live.outputChannel = t->si_MidiSettings[kTrackMidiOutChannel] & 0xFF;
    live.routingTime = plat::os::GetTickCount();
    live.sampleCountAtRouting = GetAsioPosition64();
    live.sampleCountNow = -1;
    return true;
}

void ClearLiveInstruments(ProjektInfo* pi) {
    const PluginSlotList* l = pi ? pi->pi_Instruments : nullptr;
    for (int32_t s = 0; l && s < l->psl_Count; ++s)
        if (VSTPlugin* p = l->psl_Slots[s]) p->flags &= ~kPlugLive;
}

void TakeLiveInput(VSTInstrument* p, int32_t frames) {
    if (!p || frames <= 0) return;
    VSTInstrument::LivePlay& live = p->live;
    const LiveInputRing::Entry* e = live.input.Front();
    if (!e) {
        live.inputCarry = -1;
        return;
    }
    // Input left waiting by the last block goes on from where that block ended.
    const int64_t base = live.inputCarry >= 0 ? live.inputCarry : e->position;
    for (; e; e = live.input.Front()) {
        const int64_t delta = e->position - base;
        if (delta >= frames) break;
        QueueInstrumentMidiEvent(p, e->event, delta > 0 ? static_cast<int32_t>(delta) : 0, 1);
        live.input.Drop();
    }
    live.inputCarry = e ? base + frames : -1;
}

void TakeEventBlocks(VSTInstrument* p) {
    if (!p) return;
    // The driver's play clock when it runs; otherwise (no switch keeps it) the events
    // sent for "now", the editor's previews, still play at once.
    const AsioDriverState& d = GetAsioDriverState();
    const int32_t elapsed =
        d.ads_InstrumentClockRunning ? static_cast<int32_t>(d.ads_LastSwitchTime - d.ads_InstrumentClockStart) : 0;
    p->PlayEventBlocks(elapsed);
}

void LockInstrumentRendering() { g_instrumentRendering.lock(); }
void UnlockInstrumentRendering() { g_instrumentRendering.unlock(); }

void InstallLiveInstrumentHooks() {
    MidiPlaybackHooks& m = GetMidiPlaybackHooks();
    m.clearLiveInstruments = ClearLiveInstruments;
    m.routeLiveInstrument = RouteLiveInstrument;
    AsioHooks& h = GetAsioHooks();
    h.instrumentSlots = LiveInstrumentSlots;
    h.instrumentOutputs = LiveInstrumentOutputs;
    h.renderInstrument = RenderLiveInstrument;
    h.collectMidiEvents = CollectLiveMidiInput;
    h.instrumentOutput = LiveInstrumentOutput;
    h.midiTrackPlaysInstrument = [](SampleInfo* track) { return TrackPlaysInstrument(track); };
    // The monitoring matrix reads a track's instrument outputs as packed entries.
    h.trackInstrumentAssignments = [](SampleInfo* t, const uint32_t** entries) -> int32_t {
        thread_local std::vector<uint32_t> packed;
        packed.clear();
        if (const SendList* l = TrackInstrumentSends(t))
            for (int32_t i = 0; i < l->sl_Count; ++i)
                if (l->sl_Entries[i].se_Target >= 0 && !(l->sl_Entries[i].se_Flags & kSendEntryOff))
                    packed.push_back(static_cast<uint32_t>(l->sl_Entries[i].se_Target));
        if (entries) *entries = packed.data();
        return static_cast<int32_t>(packed.size());
    };
}
