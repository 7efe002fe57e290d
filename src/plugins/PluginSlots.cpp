// Plug-in slot lists and effect-list processing (see PluginSlots.h).
#include "plugins/PluginSlots.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <new>

#include "audio/render/ChannelEffects.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/ControllerCurves.h"
#include "platform/vst/PluginLibrary.h"
#include "engine/Lists.h"
#include "plugins/ReWireHost.h"

namespace {
// Keeps plug-ins in growable arrays of slots that may have gaps, and runs one fader group of such
// a list over an audio block. Lists hold counted references: copying may share a plug-in by
// raising its count, and ReleasePlugin deletes it with the last one. Processing converts the
// caller's block into per-thread scratch buffers, passes it from plug-in to plug-in by swapping
// input and output, and writes it back at the end. Automation is applied between sub-blocks, so
// parameters can move within a block.
PluginSlotList* NewSlotList(int32_t count) {
    auto* l = new (std::nothrow) PluginSlotList;
    if (!l) return nullptr;
    l->psl_Slots = new (std::nothrow) VSTPlugin*[static_cast<size_t>(count)]();
    if (!l->psl_Slots) {
        delete l;
        return nullptr;
    }
    l->psl_Count = count;
    return l;
}
// Frees the array and the list but not the plug-ins in it. Callers must have released them or
// moved their pointers elsewhere first, as the growth step of InsertPluginSlot does.
void FreeSlotList(PluginSlotList* l) {
    if (!l) return;
    delete[] l->psl_Slots;
    delete l;
}
bool PreFader(const VSTPlugin* p) { return p && (p->flags & kPlugPreFader); }
}  // namespace

int32_t InsertPluginSlot(PluginSlotList** listRef, VSTPlugin* plugin, int32_t index) {
    if (!listRef || !plugin) return 0;
    if (!*listRef) {
        *listRef = NewSlotList(16);
        if (!*listRef) return 0;
    }
    PluginSlotList* l = *listRef;
    int32_t slot = -1;
    // A requested index that is taken or out of range is no error: the first free slot is used
    // instead, and in a full list the plug-in goes behind the last one. The caller has to use the
    // returned number, not the one it asked for.
    if (index >= 0 && index < l->psl_Count && !l->psl_Slots[index]) slot = index;
    for (int32_t i = 0; slot < 0 && i < l->psl_Count; ++i)
        if (!l->psl_Slots[i]) slot = i;
    if (slot < 0) {
        PluginSlotList* grown = NewSlotList(l->psl_Count + 4);
        if (!grown) return 0;
        // The list is full here, so the new plug-in goes in front of the first post-fader one to
        // keep the pre-fader group together. With 16 slots of which 0 to 2 are pre-fader, at is 3,
        // old slots 3 to 15 land in 4 to 16, and slot 3 stays free. If all are pre-fader, at is 16
        // and nothing shifts.
        if (index == -2) {
            int32_t at = l->psl_Count;
            for (int32_t i = 0; i < l->psl_Count; ++i)
                if (l->psl_Slots[i] && !PreFader(l->psl_Slots[i])) {
                    at = i;
                    break;
                }
            for (int32_t i = 0, o = 0; i < l->psl_Count; ++i, ++o) {
                if (i == at) ++o;
                grown->psl_Slots[o] = l->psl_Slots[i];
            }
            slot = at;
        } else {
            std::copy(l->psl_Slots, l->psl_Slots + l->psl_Count, grown->psl_Slots);
            slot = l->psl_Count;
        }
        FreeSlotList(l);
        *listRef = l = grown;
    } else if (index == -2) {
        // Post-fader plug-ins and gaps below the free slot move up until a pre-fader one.
        while (slot > 0 && !PreFader(l->psl_Slots[slot - 1])) {
            // With pre-fader plug-ins in slots 0 and 1 and the first gap at 5, slots 4, 3 and 2
            // move up by one and slot ends at 2. The old pointer left there is overwritten below.
            l->psl_Slots[slot] = l->psl_Slots[slot - 1];
            --slot;
        }
    }
    l->psl_Slots[slot] = plugin;
    if (index == -2) plugin->flags |= kPlugPreFader;
    return slot + 1;
}

void ReleasePlugin(VSTPlugin* p, uint32_t mode) {
    if (!p) return;
    // Other holders remain, so the plug-in survives and only the count drops. Mode 0x40000 leaves
    // it running for them; without it the plug-in is suspended even though it is still shared.
    if (p->refCount != 1) {
        if (!(mode & 0x40000)) p->Suspend(0, 0);
        p->refCount--;
        return;
    }
    plat::vst::GuardedPluginCall([&] {
        if (p->effect) p->Suspend(0, 0);
    });
    delete p;
}

VSTPlugin* RemovePluginSlots(PluginSlotList** listRef, int32_t index, uint32_t flags) {
    if (!listRef || !*listRef) return nullptr;
    PluginSlotList* l = *listRef;
    VSTPlugin* taken = nullptr;
    const int32_t from = (flags & 4) ? 0 : index, to = (flags & 4) ? l->psl_Count : index + 1;
    // Runs from the highest index down because flag 1 shifts the later slots left. Going upwards,
    // the plug-in moved into slot i would be skipped.
    for (int32_t i = to - 1; i >= from; --i) {
        if (i < 0 || i >= l->psl_Count) continue;
        VSTPlugin* p = l->psl_Slots[i];
        // The slot is emptied before the release, so the list never points to a plug-in that
        // ReleasePlugin has deleted. Without flag 2 the reference is not dropped but passes to the
        // caller with the return value.
        l->psl_Slots[i] = nullptr;
        if (flags & 1) {
            std::copy(l->psl_Slots + i + 1, l->psl_Slots + l->psl_Count, l->psl_Slots + i);
            l->psl_Slots[l->psl_Count - 1] = nullptr;
        }
        if (!p) continue;
        if (flags & 2) ReleasePlugin(p, flags & 0x40000);
        else taken = p;
    }
    if ((flags & 8) || ((flags & 0x40) && CountPluginSlots(l, 0) == 0)) {
        FreeSlotList(l);
        *listRef = nullptr;
    }
    return taken;
}

// Mode 0x10000 counts only pre-fader plug-ins and 0x20000 only the others; 0 counts both. Gaps are
// not counted, so the result is no upper bound for slot indexes.
int32_t CountPluginSlots(const PluginSlotList* l, uint32_t mode) {
    if (!l) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < l->psl_Count; ++i) {
        const VSTPlugin* p = l->psl_Slots[i];
        if (!p) continue;
        if ((mode & 0x10000) && !PreFader(p)) continue;
        if ((mode & 0x20000) && PreFader(p)) continue;
        ++n;
    }
    return n;
}

VSTPlugin* GetPluginSlot(const PluginSlotList* l, int32_t index) {
    return l && index >= 0 && index < l->psl_Count ? l->psl_Slots[index] : nullptr;
}

int32_t FindPluginSlotById(const PluginSlotList* l, uint32_t number) {
    for (int32_t i = 0; l && i < l->psl_Count; ++i)
        if (l->psl_Slots[i] && l->psl_Slots[i]->runningNumber == number) return i;
    return -1;
}

// Turns the n-th plug-in, counted from 0 without gaps, into its slot index: with slots A, empty,
// B, n = 1 gives 2. A negative n or one past the last plug-in gives -1.
int32_t GetUsedPluginSlot(const PluginSlotList* l, int32_t n) {
    for (int32_t i = 0; l && i < l->psl_Count; ++i)
        if (l->psl_Slots[i] && n-- == 0) return i;
    return -1;
}

VSTPlugin* FindPluginByEffect(const PluginSlotList* l, const vst::Effect* effect, int32_t* index) {
    for (int32_t i = 0; l && effect && i < l->psl_Count; ++i)
        if (l->psl_Slots[i] && l->psl_Slots[i]->effect == effect) {
            if (index) *index = i;
            return l->psl_Slots[i];
        }
    return nullptr;
}

VSTPlugin* CloneVstPlugin(VSTPlugin* plugin, int32_t openNow);

// The copy is packed: plug-ins in slots 0 and 3 land in 0 and 1, so slot numbers can differ from
// the source. An existing target is refused with 0. A result of 1 does not promise a list, as
// *target stays null when nothing was stored or memory ran out.
int32_t CopyPluginSlotList(PluginSlotList** target, PluginSlotList* source, uint32_t mode) {
    if (!target || !source || *target) return 0;
    PluginSlotList* l = NewSlotList(source->psl_Count);
    if (!l) return 1;
    int32_t stored = 0;
    for (int32_t i = 0; i < source->psl_Count; ++i) {
        VSTPlugin* p = source->psl_Slots[i];
        if (!p) continue;
        VSTPlugin* q = nullptr;
        // In these modes both lists hold the same object, and the raised count pays for the second
        // reference. Otherwise each plug-in is cloned, opened at once only with 0x200000, and
        // those flagged kPlugSpecial are left out unless 0x4000000 is set.
        if (mode & (0x1000 | 0x2000 | 0x2000000)) {
            p->refCount++;
            q = p;
        } else if ((mode & 0x4000000) || !(p->flags & kPlugSpecial)) {
            q = CloneVstPlugin(p, (mode & 0x200000) ? 1 : 0);
        }
        if (q) l->psl_Slots[stored++] = q;
    }
    if (stored > 0) *target = l;
    else FreeSlotList(l);
    return 1;
}

// ---------------------------------------------------------------------------
// Scratch buffers

namespace {
struct ScratchEntry {
    std::unique_ptr<float[]> data;
    int32_t capacity = 0;
};
// Every thread that runs plug-in lists has blocks of its own: an offline mix runs lists
// on its render thread and its helper threads at the same time, and a block shared
// between two of them would carry one list's samples into another's output.
thread_local ScratchEntry g_scratch[2][3][256];
thread_local int32_t t_threadKind = 0;
}  // namespace

void SetPluginThreadKind(int32_t kind) { t_threadKind = kind; }

// The blocks belong to the thread and are reused: a second call with the same kind and set returns
// the same memory with its old contents unless clear is given. Buffers needed at the same time
// must therefore come from different sets.
int32_t GetScratchBuffers(float** out, int32_t frames, int32_t clear, int32_t set, int32_t count, int32_t kind) {
    if (count < 1 || count > 255 || set < 0 || set > 2 || frames < 0) return 0;
    if (kind == -1) kind = t_threadKind;
    if (kind < 0 || kind > 1) kind = 0;
    for (int32_t i = 0; i < count; ++i) {
        ScratchEntry& e = g_scratch[kind][set][i];
        // A larger request replaces the block, so pointers from earlier calls for this kind and
        // set become invalid and the samples are lost. Smaller requests keep the larger block.
        if (e.data && e.capacity < frames) e.data.reset();
        if (!e.data) {
            e.data.reset(new (std::nothrow) float[static_cast<size_t>(std::max(frames, 1))]);
            if (!e.data) return 0;
            e.capacity = std::max(frames, 1);
        }
        out[i] = e.data.get();
        if (clear) std::fill(e.data.get(), e.data.get() + frames, 0.0f);
    }
    return 1;
}

void ClearScratchBuffers() {
    for (auto& kind : g_scratch)
        for (auto& set : kind)
            for (auto& e : set) {
                e.data.reset();
                e.capacity = 0;
            }
}

// ---------------------------------------------------------------------------
// Processing

int32_t ApplyPluginAutomation(const PluginAutomationRecord* a, VSTPlugin* p, int32_t slot, int32_t offset,
                              int32_t* mine) {
    if (mine) *mine = 0;
    if (!a || a->disabled || !a->project || !a->track || !p) return 0;
    int32_t active = 0, own = 0;
    for (int32_t lane = 0; lane < 16; ++lane) {
        // The sixteen controller lanes start at curve index 2. Targets are 1-based slot numbers
        // with 0 for none, hence the comparison with slot + 1 below.
        const TrackCurve& c = a->track->si_Curves[lane + 2];
        const int32_t target = SlotPluginTarget(c);
        if (target == 0 || !(c.tc_Flags & TC_ACTIVE)) continue;
        ++active;
        if (target != slot + 1) continue;
        ++own;
        // The lane's curve value (-32768..32767) as a 7-bit step of the parameter.
        const int32_t value =
            std::clamp((GetCurveValueAt(a->project, a->track, a->position + offset, lane + 2) + 32768) / 512, 0, 127);
        // Only a changed step reaches the plug-in. A curve value of 0 gives 32768 / 512 = 64, sent
        // as about 0.504, and 32767 gives 127, sent as about 1.0.
        if (value != p->laneSent[lane]) {
            p->SetParameterValue(SlotParameter(c), static_cast<float>(value) * 0.007874016f);
            p->laneSent[lane] = static_cast<int16_t>(value);
        }
    }
    if (mine) *mine = own;
    return active;
}

void ProcessPluginSlots(PluginSlotList* list, void* buffer, int32_t frames, uint32_t mode,
                        const PluginAutomationRecord* automation) {
    if (!list || !buffer || frames <= 0) return;
    float* in[2];
    float* out[2];
    if (!GetScratchBuffers(in, frames, 0, 0, 2, -1) || !GetScratchBuffers(out, frames, 0, 1, 2, -1)) return;
    const bool pre = (mode & kSlotsPreFader) != 0;
    int32_t channels = 0;  // 0 until the first plug-in converted the block
    bool ran = false;
    for (int32_t s = 0; s < list->psl_Count; ++s) {
        VSTPlugin* p = list->psl_Slots[s];
        if (!p) continue;
        // Tested before the fader group, so a bypassed or unavailable plug-in is suspended by the
        // pass of either group.
        if (p->flags & (kPlugBypassed | kPlugUnavailable)) {
            p->Suspend(1, 0);
            continue;
        }
        if (PreFader(p) != pre || !p->effect) continue;
        p->SetBlockSize(GetVstBlockSize(), 1);
        // The block is converted only when the first plug-in really runs. If none does, the
        // function returns without touching the buffer, and 16-bit samples are spared a round trip
        // through float.
        if (!ran) {
            if (mode & kSlots16Bit) {
                const auto* d = static_cast<const int16_t*>(buffer);
                for (int32_t i = 0; i < frames; ++i) {
                    in[0][i] = d[2 * i] * (1.0f / 32768.0f);
                    in[1][i] = d[2 * i + 1] * (1.0f / 32768.0f);
                }
                channels = 2;
            } else if (mode & kSlotsMonoFloat) {
                std::memcpy(in[0], buffer, sizeof(float) * static_cast<size_t>(frames));
                channels = 1;
            } else {
                const auto* d = static_cast<const float*>(buffer);
                for (int32_t i = 0; i < frames; ++i) {
                    in[0][i] = d[2 * i];
                    in[1][i] = d[2 * i + 1];
                }
                channels = 2;
            }
            ran = true;
        }
        const int32_t ins = p->GetNumInputs(), outs = p->GetNumOutputs();
        // Fits the signal to the plug-in's inputs: two channels are averaged for a single input,
        // and one channel is doubled for any other input count. The second buffer may hold stale
        // samples after a one-output plug-in, so the doubling must come before the call.
        if (ins == 1 && channels == 2)
            for (int32_t i = 0; i < frames; ++i) in[0][i] = (in[0][i] + in[1][i]) * 0.5f;
        else if (ins != 1 && channels == 1)
            std::memcpy(in[1], in[0], sizeof(float) * static_cast<size_t>(frames));
        // Process adds its output to what the buffer holds, so the buffer has to start silent;
        // scratch blocks keep samples from earlier use.
        std::fill(out[0], out[0] + frames, 0.0f);
        if (outs > 1) std::fill(out[1], out[1] + frames, 0.0f);
        const bool replacing = (p->effect->flags & vst::kFlagCanReplacing) != 0;
        // The lanes are scanned before every sub-block while the first scan found any.
        bool scan = automation && !automation->disabled;
        int32_t mine = 0;
        bool automated = false;
        for (int32_t offset = 0; offset < frames;) {
            if (scan) {
                scan = ApplyPluginAutomation(automation, p, s, offset, &mine) > 0;
                automated = automated || mine > 0;
            }
            int32_t len = std::min(GetVstBlockSize(), frames - offset);
            // Lanes that drive this plug-in shorten the sub-blocks so that its parameters follow
            // the curve more finely. With 1024 frames, a block size of 512 and a setting of 64,
            // there are 16 calls instead of 2. The lower bound of 1 keeps a setting of 0 from
            // stalling the loop.
            if (mine > 0) len = std::min(len, std::max(1, GetPluginHostSettings().autoBufferSize));
            SetTimeInfoBlock(-1, -1, offset);
            if (!(mode & kSlotsNoMidi) && p->queue && p->queue->mq_List.numEvents > 0)
                p->DeliverMidiEvents(reinterpret_cast<vst::Events*>(&p->queue->mq_List), frames, len, offset);
            float* i2[2] = {in[0] + offset, in[1] + offset};
            float* o2[2] = {out[0] + offset, out[1] + offset};
            if (replacing) p->ProcessReplacing(i2, o2, len);
            else p->Process(i2, o2, len);
            offset += len;
        }
        p->automationLanes = automated ? mine : 0;
        if (automated) p->flags |= kPlugAutomated;
        // The first latencyCountdown frames of output are silenced, across blocks if needed. A
        // countdown of 300 with blocks of 256 mutes one whole block and 44 frames of the next.
        if (p->latencyCountdown > 0) {
            const int32_t n = std::min(p->latencyCountdown, frames);
            std::fill(out[0], out[0] + n, 0.0f);
            if (outs > 1) std::fill(out[1], out[1] + n, 0.0f);
            p->latencyCountdown -= n;
        }
        channels = outs > 1 ? 2 : 1;
        // Only the pointers change places: this plug-in's output becomes the next one's input
        // without copying.
        std::swap(in[0], out[0]);
        std::swap(in[1], out[1]);
    }
    if (!ran) return;
    // The result is in the input buffers after the last swap.
    if (channels == 1 && !(mode & kSlotsMonoFloat)) std::memcpy(in[1], in[0], sizeof(float) * static_cast<size_t>(frames));
    if (mode & kSlots16Bit) {
        auto* d = static_cast<int16_t*>(buffer);
        for (int32_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) {
                // The limit of 32767 on both sides leaves room for the rounding: the cast cuts
                // towards zero, so adding or subtracting 0.5 first rounds to the nearest step, and
                // 32767.5 still becomes 32767.
                const float v = std::clamp(in[c][i] * 32768.0f, -32767.0f, 32767.0f);
                d[2 * i + c] = static_cast<int16_t>(v < 0 ? v - 0.5f : v + 0.5f);
            }
    } else if (mode & kSlotsMonoFloat) {
        std::memcpy(buffer, in[0], sizeof(float) * static_cast<size_t>(frames));
    } else {
        auto* d = static_cast<float*>(buffer);
        for (int32_t i = 0; i < frames; ++i) {
            d[2 * i] = in[0][i];
            d[2 * i + 1] = in[1][i];
        }
    }
}

int32_t ResumePluginSlots(PluginSlotList* list, int32_t blockSize, int32_t rate) {
    if (blockSize <= 0) blockSize = GetVstBlockSize();
    for (int32_t i = 0; list && i < list->psl_Count; ++i)
        if (VSTPlugin* p = list->psl_Slots[i]; p && !(p->flags & kPlugLive) && p->effect) p->SetFormat(blockSize, rate);
    return 1;
}

int32_t SuspendPluginSlots(PluginSlotList* list, int32_t onlyIfResumed, int32_t flushNotes) {
    for (int32_t i = 0; list && i < list->psl_Count; ++i) {
        VSTPlugin* p = list->psl_Slots[i];
        if (!p) continue;
        // A live plug-in is not suspended here but only marked with two flags; ResumePluginSlots
        // passes over live ones as well.
        if (p->flags & kPlugLive) p->flags |= kPlugNotesOff | kPlugDiscardBlocks;
        else p->Suspend(onlyIfResumed, flushNotes);
    }
    return 1;
}

int32_t GetPluginSlotLatency(PluginSlotList* list, uint32_t mode, int32_t rate) {
    int32_t total = 0;
    const bool pre = (mode & kSlotsPreFader) != 0;
    for (int32_t i = 0; list && i < list->psl_Count; ++i) {
        VSTPlugin* p = list->psl_Slots[i];
        if (!p || (p->flags & (kPlugBypassed | kPlugUnavailable)) || PreFader(p) != pre) continue;
        // Block size and rate are set before the question because a plug-in's latency can depend
        // on them. A rate of 0 or less asks with the current settings.
        if (rate > 0) {
            p->SetBlockSize(GetVstBlockSize(), 2);
            p->SetSampleRate(rate);
        }
        total += p->GetLatency();
        // Leaves out the part still being silenced: a latency of 1000 with a countdown of 300 adds
        // 700.
        if (mode & kSlotsLatencyOnly) total -= p->latencyCountdown;
    }
    return total;
}

bool IdlePluginSlots(PluginSlotList* list) {
    if (!list) return true;
    for (int32_t i = 0; i < list->psl_Count; ++i) {
        VSTPlugin* p = list->psl_Slots[i];
        if (!p || !p->loaded || !(p->flags & kPlugWantsIdle)) continue;
        try {
            p->Dispatch(vst::effIdle);
        } catch (...) {
            return false;
        }
    }
    return true;
}

void IdleAllPlugins(uint32_t now) {
    static uint32_t last = 0;
    static bool ran = false;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x54 is 100, so
    // the round runs. The ran flag lets the first call through even when the clock is still below
    // 100.
    if (ran && now - last < 100) return;
    ran = true;
    last = now;
    if (LivePluginCount() > 0) {
        if (ProjektInfo* pi = PluginMixerProject()) {
            // The results are ignored on purpose of the walk: a plug-in that throws ends the round
            // for its own list only, and the other lists still get theirs.
            IdlePluginSlots(pi->pi_Instruments);
            if (BusRecord* master = ProjektMasterBus(pi)) IdlePluginSlots(master->bus_Plugins);
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
                IdlePluginSlots(t->si_Plugins);
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Plugins) IdlePluginSlots(o->ple_Plugins);
            }
        }
    }
    IdleReWire();
}
