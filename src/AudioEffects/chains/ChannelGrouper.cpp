// The channel-grouping chain: instances per channel, group layout, processing of
// a multichannel block group by group with solo, bypass and aligned latencies,
// the editor side of the channel sub-form, and grouped presets.
#include "AudioEffects/chains/ChannelGrouper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/core/EffectLock.h"
#include "engine/base/Messages.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"

using plat::os::GetPrivateProfileString;
using plat::os::WritePrivateProfileString;

namespace {

// Pairs Lock with Unlock over a scope. held_ keeps the answer of Lock, so the destructor gives
// back a lock only if one was obtained. SetGroupCount holds a guard while OnReset takes another on
// the same effect, so the lock behind it has to be re-entrant.
class GrouperLock {
public:
    explicit GrouperLock(CAudioEffect* c) : c_(c), held_(c->Lock()) {}
    ~GrouperLock() {
        if (held_) c_->Unlock();
    }
    GrouperLock(const GrouperLock&) = delete;
    GrouperLock& operator=(const GrouperLock&) = delete;

private:
    CAudioEffect* c_;
    bool held_;
};

// Keeps loops over a layout inside its entries array, even when the count in it is negative or too
// large.
int32_t Looked(const ChannelGroupLayout* l) { return std::clamp(l->count, 0, kMaxChannelBuffers); }

// Without the host's hook a window counts as gone, so callers drop their pointer or skip the
// message.
bool WindowExists(void* w) {
    const EffectHostHooks& h = GetEffectHostHooks();
    return w && h.WindowExists && h.WindowExists(w);
}

// A speaker word holds two signed bytes, x in the lowest and y in the next. 0x1EE2 reads as x =
// -30 (0xE2) and y = 30 (0x1E).
int8_t SpeakerX(uint32_t w) { return static_cast<int8_t>(w & 0xFF); }
int8_t SpeakerY(uint32_t w) { return static_cast<int8_t>((w >> 8) & 0xFF); }

// The speaker-group test: 0x0F x > 0, 0xF0 x < 0, 0xFF x = 0, 0x0F00 y < 0,
// 0xF000 y > 0, 0xFF00 y = 0, bit 24 the low-frequency speaker.
bool TestSpeakerGroup(uint32_t w, uint32_t selector) {
    switch (selector) {
        case 0x0F: return SpeakerX(w) > 0;
        case 0xF0: return SpeakerX(w) < 0;
        case 0xFF: return SpeakerX(w) == 0;
        case 0x0F00: return SpeakerY(w) < 0;
        case 0xF000: return SpeakerY(w) > 0;
        case 0xFF00: return SpeakerY(w) == 0;
        case kSpeakerLowFrequency: return (w & kSpeakerLowFrequency) != 0;
        default: return false;
    }
}

// The side and depth class of a speaker word; false for a word without class.
bool SpeakerClass(uint32_t w, uint32_t* horizontal, uint32_t* depth) {
    // The low-frequency bit is tested first, so the coordinates of such a word play no part in its
    // class.
    if (w & kSpeakerLowFrequency) {
        *horizontal = kSpeakerLowFrequency;
        *depth = 0;
        return true;
    }
    *horizontal = 0;
    // The first selector that fits is the class. For x = -30 and y = 30 the results are 0xF0 for
    // the side and 0xF000 for the depth, the pair that InClass later compares stored words with.
    for (uint32_t s : {0x0Fu, 0xF0u, 0xFFu})
        if (TestSpeakerGroup(w, s)) {
            *horizontal = s;
            break;
        }
    *depth = 0;
    for (uint32_t s : {0x0F00u, 0xFF00u, 0xF000u})
        if (TestSpeakerGroup(w, s)) {
            *depth = s;
            break;
        }
    return *horizontal != 0 && *depth != 0;
}

bool InClass(uint32_t w, uint32_t horizontal, uint32_t depth) {
    // Word 0 has x = 0 and y = 0 and would pass as a centre speaker, so it is turned away before
    // the coordinate tests.
    if (w == 0) return false;
    if (horizontal == kSpeakerLowFrequency) return TestSpeakerGroup(w, kSpeakerLowFrequency);
    // A low-frequency speaker may carry coordinates too; this keeps it from matching a positional
    // class.
    if (w & kSpeakerLowFrequency) return false;
    return TestSpeakerGroup(w, horizontal) && TestSpeakerGroup(w, depth);
}

// The peak stays in the units of the samples: up to 32768 for 16-bit data, unscaled for float.
// With no values the result is 0.
float PeakOf(const uint8_t* p, int32_t values, bool isFloat) {
    float peak = 0.0f;
    for (int32_t i = 0; i < values; ++i) {
        float v;
        if (isFloat) {
            std::memcpy(&v, p + 4 * i, 4);
        } else {
            int16_t s;
            std::memcpy(&s, p + 2 * i, 2);
            v = s;
        }
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and identity

CAEChannelGrouperChain::CAEChannelGrouperChain(int32_t groupedEffectId)
    : CAudioEffChain(0, kCapInPlace), m_GroupedEffectId(groupedEffectId) {
    // These two buffers are the stored form of m_Layout. UpdateParameterBuffers moves the layout
    // into them before saving or duplicating and back out afterwards.
    AddFloatBuffer(kGrouperFlagsBuffer, "channel flags", 32, nullptr, 0);
    AddFloatBuffer(kGrouperGroupsBuffer, "channel grouping info", 32, nullptr, 0);
    AddFloatBuffer(kGrouperMatrixIn, "matrix in", 1024, nullptr, 0);
    AddFloatBuffer(kGrouperMatrixOut, "matrix out", 1024, nullptr, 0);
    SetCapabilityFlags(kCapIsGrouper);
    m_GroupBuffers.Init();
    // The table is a member that PutData refills for each active group, so the instance finds the
    // speakers of its own channels through the buffers it is handed.
    m_GroupBuffers.speakerSetup = &m_SpeakerSetup;
}

CAEChannelGrouperChain::~CAEChannelGrouperChain() { m_GroupBuffers.FreeScratch(); }

// Answers with the grouped id when that is above 10, unless bit 0 of flags asks for the effect at
// work. Then the first instance decides, or the first tool inside it when it is a compound. For a
// grouper of 203, flags 0 gives 203 and flags 1 gives the id of that tool.
int32_t CAEChannelGrouperChain::GetEffectId(uint32_t flags) {
    if (m_GroupedEffectId > 10 && !(flags & 1)) return m_GroupedEffectId;
    CAudioEffect* first = m_Children.PeekAt(0);
    if (first && first->GetKind() == kKindCompound) {
        if (CAudioEffect* sub = static_cast<CAudioEffChain*>(first)->GetChildAt(0)) first = sub;
    }
    return first ? first->GetEffectId(0) : m_GroupedEffectId;
}

// Bit 0 makes the name that of the tool inside a compound, not of the compound.
const char* CAEChannelGrouperChain::GetName() { return GetEffectIdName(GetEffectId(1)); }

// Ids 200 to 202 stand for the compound 203 here. A search for 201 in a grouper of 203 therefore
// finds the grouper itself, unless the flags ask to look into groupers and not for the compound
// itself.
CAudioEffect* CAEChannelGrouperChain::FindFirst(int32_t id, uint32_t flags) {
    const int32_t compound = (id >= 200 && id <= 202) ? 203 : 0;
    if (compound == m_GroupedEffectId) {
        if ((flags & kFindIntoGroupers) && !(flags & kFindCompoundItself)) return CAudioEffChain::FindFirst(id, flags);
        return this;
    }
    if (flags & kFindIntoGroupers) return CAudioEffChain::FindFirst(id, flags);
    return CAudioEffect::FindFirst(id, flags);
}

CAudioEffect* CAEChannelGrouperChain::FindNext(int32_t id, uint32_t flags) {
    if (m_GroupedEffectId == 203 && (flags & kFindCompoundItself)) return this;
    // A grouper of 203 passes the search on to its instances for ids other than 203, even without
    // the flag for looking into groupers.
    if ((flags & kFindIntoGroupers) || (m_GroupedEffectId == 203 && id != 203))
        return CAudioEffChain::FindNext(id, flags);
    return nullptr;
}

bool CAEChannelGrouperChain::SwitchOn(bool on, bool, bool remember) {
    return CAudioEffChain::SwitchOn(on, true, remember);
}

// The layout travels to the copy through the parameter buffers: it is written to them before the
// base class duplicates, and the copy reads it back. Without the first step the copy would get
// whatever layout was stored last.
CAudioEffect* CAEChannelGrouperChain::Duplicate(uint32_t flags) {
    UpdateParameterBuffers(1);
    CAudioEffect* copy = CAudioEffChain::Duplicate(flags);
    if (copy && copy != this) copy->UpdateParameterBuffers(0);
    return copy;
}

// An index without an instance falls back to the first one, so null comes back only when that is
// absent too. EditedInstance has no such fallback.
CAudioEffect* CAEChannelGrouperChain::GetChild(int32_t n) {
    CAudioEffect* c = m_Children.PeekAt(n);
    return c ? c : m_Children.PeekAt(0);
}

// For a compound this is its first tool, the effect whose settings are edited and stored; a
// compound without tools is returned itself.
CAudioEffect* CAEChannelGrouperChain::EditedInstance(int32_t n) {
    CAudioEffect* c = m_Children.PeekAt(n);
    if (c && c->GetKind() == kKindCompound)
        if (CAudioEffect* sub = static_cast<CAudioEffChain*>(c)->GetChildAt(0)) return sub;
    return c;
}

// A group is numbered by the channel that leads it. With groups {0, 0, 2, 2}, channels 0 and 2
// lead and their instances process the channels of 1 and 3 as well. The layout's count is not
// looked at, so callers limit the channel themselves.
bool CAEChannelGrouperChain::IsLeader(int32_t channel) const {
    return channel >= 0 && channel < kMaxChannelBuffers && m_Layout.entries[channel].group == channel;
}

// ---------------------------------------------------------------------------
// Instances and layout

void CAEChannelGrouperChain::SetGroupCount(int32_t count, int32_t presetIndex) {
    GrouperLock lock(this);
    if (count >= 0 && count <= kMaxChannelBuffers) m_Layout.count = count;
    if (presetIndex >= 0) m_PresetIndex = presetIndex;
    OnReset();
}

// Brings the number of instances to m_Layout.count, resets them and puts every channel in a group
// of its own. The count therefore has to be set before the call.
void CAEChannelGrouperChain::OnReset() {
    GrouperLock lock(this);
    while (m_Children.Count() > m_Layout.count) {
        CAudioEffect* last = m_Children.PeekAt(m_Children.Count() - 1);
        // A removal that fails ends the loop, since the count would not fall and the loop would
        // not finish.
        if (!last || RemoveChild(last, true) != 0) break;
    }
    // Defaults come first and the preset is laid over them. An index beyond the effect's own
    // presets leaves the plain defaults.
    auto prepare = [this](CAudioEffect* c) {
        c->ResetToDefaults();
        if (m_PresetIndex >= 0 && m_PresetIndex < c->GetPresetCount() && c->GetPreset(m_PresetIndex))
            c->ApplyPreset(m_PresetIndex);
        c->TestModified(true, true);
    };
    for (int32_t i = 0; i < m_Children.Count(); ++i)
        if (CAudioEffect* c = m_Children.PeekAt(i)) prepare(c);
    // For grouped id 3 no instances are made here; those already present are still reset above.
    if (m_GroupedEffectId != 3) {
        // The grouper already runs the effect: a room simulation, made on request
        // only, is made again for every further channel.
        constexpr int32_t kRoomSimulationId = 240;
        const EffectCreateInfo further{kCreateAllowRoomSimulation, 0, 0, 0, 0};
        const EffectCreateInfo* info = m_GroupedEffectId == kRoomSimulationId ? &further : nullptr;
        while (m_Children.Count() < m_Layout.count) {
            CAudioEffect* c = CreateEffect(m_GroupedEffectId, info);
            if (!c) break;
            prepare(c);
            if (Append(c) != 0) break;
        }
    }
    // All entries are rewritten, also those past the count, so solo, bypass and level from an
    // earlier layout are gone when the count grows again.
    for (int32_t i = 0; i < kMaxChannelBuffers; ++i) m_Layout.entries[i] = ChannelGroupEntry{0, i, 0.0f};
    m_Layout.entries[0].flags = kGroupSelected;
    if (CAudioEffect* first = m_Children.PeekAt(0))
        if (first->TestCapabilityFlags(kCapFromGrouped)) SetCapabilityFlags(kCapFromGrouped);
}

// The instances hold the current bypass state, so the flags in m_Layout are refreshed from them
// before the copy. An entry without an instance keeps the flag it had.
bool CAEChannelGrouperChain::GetGroupLayout(ChannelGroupLayout* destination) {
    if (!destination) return false;
    GrouperLock lock(this);
    const int32_t n = Looked(&m_Layout);
    for (int32_t i = 0; i < n; ++i) {
        CAudioEffect* c = m_Children.PeekAt(i);
        if (!c) continue;
        if (c->IsBypassed(false))
            m_Layout.entries[i].flags |= kGroupBypass;
        else
            m_Layout.entries[i].flags &= ~kGroupBypass;
    }
    *destination = m_Layout;
    return true;
}

bool CAEChannelGrouperChain::SetGroupLayout(const ChannelGroupLayout* layout, bool restart) {
    // A layout for another number of channels is refused because the instances were made for
    // m_Layout.count; changing that number is the work of SetGroupCount.
    if (!layout || layout->count != m_Layout.count) return false;
    {
        // The inner scope gives up this lock before the restart below.
        GrouperLock lock(this);
        m_Layout = *layout;
    }
    if (restart) RestartChildren(nullptr, 0);
    return true;
}

// Without a layout the chain's own is searched. The result is the lowest soloed channel, or -1
// when there is none, which PutData takes as no solo at all.
int32_t CAEChannelGrouperChain::FindSoloChannel(const ChannelGroupLayout* layout) {
    const ChannelGroupLayout* l = layout ? layout : &m_Layout;
    for (int32_t i = 0; i < Looked(l); ++i)
        if (l->entries[i].flags & kGroupSolo) return i;
    return -1;
}

int32_t CAEChannelGrouperChain::CountGroupChannels(int32_t group, const ChannelGroupLayout* layout) {
    const ChannelGroupLayout* l = layout ? layout : &m_Layout;
    int32_t n = 0;
    for (int32_t i = 0; i < Looked(l); ++i)
        if (l->entries[i].group == group) ++n;
    return n;
}

// Carries the bypass flags from the layout to the instances, the opposite way to GetGroupLayout.
void CAEChannelGrouperChain::ApplyBypassFlags() {
    GrouperLock lock(this);
    for (int32_t i = 0; i < Looked(&m_Layout); ++i)
        if (CAudioEffect* c = m_Children.PeekAt(i)) c->SetBypass((m_Layout.entries[i].flags & kGroupBypass) != 0, false, false);
}

// Restarts one instance, or all when none is given. A stopped instance has its engine reset and
// stays stopped. A failed stop returns at once and leaves the later instances untouched; otherwise
// the result is that of the last instance handled.
int32_t CAEChannelGrouperChain::RestartChildren(CAudioEffect* instance, uint32_t resetFlags) {
    int32_t in = 0, out = 0;
    GetProperty(4, &in);
    GetProperty(5, &out);
    std::vector<CAudioEffect*> list;
    if (instance) {
        list.push_back(instance);
    } else {
        for (int32_t i = 0; i < m_Children.Count(); ++i)
            if (CAudioEffect* c = m_Children.PeekAt(i)) list.push_back(c);
    }
    int32_t r = 0;
    for (CAudioEffect* c : list) {
        if (!c->HasFlags(EFFECT_LOCAL_PLAYING)) {
            r = c->ResetEngine(resetFlags, 0);
            continue;
        }
        r = c->LocalPlayStop();
        if (r != 0) return r;
        // The formats are set between stop and start, so the instance starts with the chain's
        // current ones.
        c->SetProperty(4, in);
        c->SetProperty(5, out);
        c->ResetEngine(resetFlags, 0);
        r = c->LocalPlayStart(1);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Latency

int32_t CAEChannelGrouperChain::GetLatency() {
    int32_t maxLatency = 0;
    for (int32_t i = 0; i < std::min(Looked(&m_Layout), m_Children.Count()); ++i) {
        if (!IsLeader(i)) continue;
        if (CAudioEffect* c = m_Children.PeekAt(i)) maxLatency = std::max(maxLatency, c->GetCurrentLatency(true));
    }
    m_GroupLatency = maxLatency;
    return maxLatency;
}

// Gives the longest delay of the leaders in bytes, for AlignGroupLatencies. A leader that is not
// playing is given the chain's formats before its latency is worked out, provided both are known.
int32_t CAEChannelGrouperChain::GetMaxGroupLatency() {
    int32_t in = 0, out = 0;
    GetProperty(4, &in);
    GetProperty(5, &out);
    int32_t bytes = 0;
    for (int32_t i = 0; i < std::min(Looked(&m_Layout), m_Children.Count()); ++i) {
        if (!IsLeader(i)) continue;
        CAudioEffect* c = m_Children.PeekAt(i);
        if (!c) continue;
        if (!c->HasFlags(EFFECT_LOCAL_PLAYING) && in && out) {
            c->SetProperty(4, in);
            c->SetProperty(5, out);
        }
        c->RecomputeLatency();
        bytes = std::max(bytes, c->GetDelayBytes(true));
    }
    return bytes;
}

// Delays the faster groups until they match the slowest. Leaders with 4096 and 1024 delay bytes
// get 0 and 3072 extra, and instances that lead no group get 0.
void CAEChannelGrouperChain::AlignGroupLatencies() {
    const int32_t l = GetMaxGroupLatency();
    for (int32_t i = 0; i < m_Children.Count(); ++i) {
        CAudioEffect* c = m_Children.PeekAt(i);
        if (!c) continue;
        c->SetExtraDelay(IsLeader(i) && i < Looked(&m_Layout) ? std::max(l - c->GetDelayBytes(true), 0) : 0);
    }
}

// A negative extra delay marks a leader that has not been aligned. AlignGroupLatencies sets values
// from 0 up, which settles the question until an instance asks again.
bool CAEChannelGrouperChain::NeedsLatencyAlignment() {
    for (int32_t i = 0; i < std::min(Looked(&m_Layout), m_Children.Count()); ++i)
        if (IsLeader(i))
            if (CAudioEffect* c = m_Children.PeekAt(i))
                if (c->GetExtraDelay() < 0) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Play and processing

int32_t CAEChannelGrouperChain::LocalPlayStart(uint32_t flags) {
    int32_t r = CAudioEffect::LocalPlayStart(flags);
    if (r != 0) return r;
    // The effect lock is taken before the chain's own lock; code that needs both has to keep this
    // order, or two threads can wait for each other.
    EffectLockScope lock(105);
    GrouperLock chainLock(this);
    int32_t in = 0, out = 0;
    GetProperty(4, &in);
    GetProperty(5, &out);
    std::vector<CAudioEffect*> started;
    for (int32_t i = 0; i < m_Children.Count(); ++i) {
        CAudioEffect* c = m_Children.PeekAt(i);
        if (!c) continue;
        c->SetProperty(4, in);
        c->SetProperty(5, out);
        r = c->LocalPlayStart(flags);
        if (r != 0) break;
        started.push_back(c);
    }
    // Starting is all or nothing: after a failure the instances already started are stopped in
    // reverse order and the chain after them. The one that failed is not in the list.
    if (r != 0) {
        for (auto it = started.rbegin(); it != started.rend(); ++it) (*it)->LocalPlayStop();
        CAudioEffect::LocalPlayStop();
    }
    return r;
}

// Runs a block through the chain, one group after another, with the leader's instance working on
// all channels of its group. When the chain is off or bypassed, the buffers are left as they came.
int32_t CAEChannelGrouperChain::PutData(void* buffer, int32_t length, int32_t take, FillSourceDescriptor* source,
                                       CAEChannelBuffers* channels) {
    const int32_t blockLength = channels ? channels->length : length;
    const int32_t channelCount = channels ? channels->count : (buffer ? 1 : 0);
    if (!CAudioEffect::IsOn(false) || CAudioEffect::IsBypassed(false)) return 0;
    int32_t in = 0, out = 0;
    GetProperty(4, &in);
    GetProperty(5, &out);
    GrouperLock lock(this);
    // The old value has to be read first, because GetLatency overwrites m_GroupLatency; read
    // afterwards, the two would be equal every time.
    const int32_t stored = m_GroupLatency;
    if (stored != GetLatency() || NeedsLatencyAlignment()) {
        AlignGroupLatencies();
        RestartChildren(nullptr, 0);
    }
    // Without separate channel buffers there is nothing to group, and the first instance takes the
    // whole block.
    if (!channels) {
        CAudioEffect* first = m_Children.PeekAt(0);
        return first ? first->PutData(buffer, length, take, source, nullptr) : 0;
    }
    // The merge is given m_Layout, which FindSoloChannel reads next, so it has to come first.
    channels->MergeSoloFlags(&m_Layout);
    const bool soloActive = FindSoloChannel() >= 0;
    const int32_t n = std::min({m_Layout.count, kMaxChannelBuffers, channelCount});
    // When a block has fewer channels than the chain has instances, the chain shrinks to n.
    // SetGroupCount resets the settings and the grouping along with it.
    if (m_Children.Count() != n) SetGroupCount(n, -1);
    const bool floatOut = (out & 1) != 0;
    int32_t result = 0;
    int32_t seen = -1;
    for (int32_t ch = 0; ch < n; ++ch) {
        const int32_t g = m_Layout.entries[ch].group;
        // Groups come up in rising order because each is numbered by its lowest channel. With {0,
        // 1, 0, 1}, channels 0 and 1 handle groups 0 and 1 with all their members, and channels 2
        // and 3 are skipped because their numbers are not above seen.
        if (g <= seen) continue;
        seen = g;
        CAudioEffect* inst = m_Children.PeekAt(ch);
        if (!inst) continue;
        std::vector<int32_t> members;
        for (int32_t k = ch; k < n; ++k)
            if (m_Layout.entries[k].group == g) members.push_back(k);
        int32_t soloInGroup = 0;
        for (int32_t k = ch; k < n && m_Layout.entries[k].group == g; ++k)
            if (m_Layout.entries[k].flags & kGroupSolo) ++soloInGroup;
        // A group falls silent when there is a solo somewhere but none was counted for it. With
        // groups {0, 0, 2, 2} and solo on channel 3, group 2 plays and group 0 does not.
        const bool active = !(soloActive && soloInGroup == 0);
        if (inst->GetKind() == kKindCompound) {
            // A compound's tools keep the switches the user gave them: solo switches
            // the compound itself, so a tool that was off is not switched on.
            if (active != inst->CAudioEffect::IsOn(false)) inst->SwitchOn(active, true, false);
        } else if (active != inst->IsOn(true)) {
            if (active) {
                // An instance whose settings change nothing is left off, and the question is asked
                // again with the next block.
                if (inst->ChangesSignal()) inst->SwitchOn(true, false, false);
            } else {
                inst->SwitchOn(false, false, false);
            }
        }
        // The leader's flag decides for the whole group; bypass flags on the other members have no
        // effect here.
        const bool bypass = (m_Layout.entries[ch].flags & kGroupBypass) != 0;
        if (bypass != inst->IsBypassed(false)) inst->SetBypass(bypass, false, false);
        if (active) {
            // Stopping lets the test below start the instance again with the current formats.
            if (inst->InputFifosDiffer()) inst->LocalPlayStop();
            if (!inst->HasFlags(EFFECT_LOCAL_PLAYING)) {
                inst->SetProperty(4, in);
                inst->SetProperty(5, out);
                inst->LocalPlayStart(0);
            }
            m_GroupBuffers.Reset();
            m_SpeakerSetup = SpeakerInfoTable{};
            // Members move up into consecutive slots: channels 1 and 3 of a group become slots 0
            // and 1, and their speaker words move with them. Samples and speakers must stay in the
            // same order.
            int32_t slot = 0;
            for (int32_t k : members) {
                m_GroupBuffers.AddChannel(slot, channels->channel[k], blockLength);
                if (channels->speakerSetup && k < channels->speakerSetup->count)
                    m_SpeakerSetup.info[slot] = channels->speakerSetup->info[k];
                ++slot;
            }
            m_SpeakerSetup.count = slot;
            // Each active group overwrites the result, so the caller gets that of the last one.
            result = inst->PutData(buffer, blockLength, take, source, &m_GroupBuffers);
            const int32_t sample = floatOut ? 4 : 2;
            // Lengths are in bytes: 4096 bytes are 1024 float or 2048 16-bit values. The smaller
            // length is used because the instance may have changed that of the group's buffers.
            const int32_t values = std::min(m_GroupBuffers.length, blockLength) / sample;
            slot = 0;
            for (int32_t k : members) {
                const uint8_t* p = m_GroupBuffers.GetChannel(slot++, 0);
                // The level is measured after processing and waits in the layout until the editor
                // polls for it.
                m_Layout.entries[k].level = p ? PeakOf(p, values, floatOut) : 0.0f;
            }
        } else {
            if (inst->HasFlags(EFFECT_LOCAL_PLAYING)) inst->LocalPlayStop();
            // The channels of a silent group are cleared, as the input left in them would
            // otherwise be heard unprocessed.
            for (int32_t k : members) channels->ZeroChannel(k);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Storage

int32_t CAEChannelGrouperChain::UpdateParameterBuffers(int32_t direction) {
    CAudioParameterBuffer* flags = GetParameterBuffer(kGrouperFlagsBuffer);
    CAudioParameterBuffer* groups = GetParameterBuffer(kGrouperGroupsBuffer);
    if (flags && groups) {
        const int32_t n = std::min({kMaxChannelBuffers, flags->GetElementCount(), groups->GetElementCount()});
        for (int32_t i = 0; i < n; ++i) {
            if (direction == 1) {
                const float f = static_cast<float>(m_Layout.entries[i].flags);
                const float g = static_cast<float>(m_Layout.entries[i].group);
                flags->Write(&f, 4, i, 4, false);
                groups->Write(&g, 4, i, 4, false);
            } else {
                const float f = flags->GetFloat(i), g = groups->GetFloat(i);
                // Stored floats become integers; values outside a layout's range are
                // taken as 0 (flags) or the channel itself (group).
                m_Layout.entries[i].flags = (f >= 0.0f && f < 256.0f) ? static_cast<uint32_t>(f) : 0;
                // A group number above the channel's own index cannot be right, since the lowest
                // channel names the group: 5 stored for channel 3 becomes 3. A NaN fails both
                // comparisons and ends up as the channel itself, so the cast sees only values in
                // range.
                const int32_t gi = (g >= 0.0f && g <= static_cast<float>(i)) ? static_cast<int32_t>(g) : i;
                m_Layout.entries[i].group = gi;
            }
        }
        // The count is not stored; it follows from the instances, which must therefore be in place
        // before the layout is read.
        if (direction != 1) m_Layout.count = std::min(m_Children.Count(), kMaxChannelBuffers);
    }
    if (flags) flags->Unlock();
    if (groups) groups->Unlock();
    return 1;
}

bool CAEChannelGrouperChain::LoadRiff(plat::os::MmioFile* h, plat::os::MmChunk* list, const uint32_t* header) {
    const bool ok = CAudioEffChain::LoadRiff(h, list, header);
    // Comes after the base class has loaded, as the layout is read from the loaded buffers and its
    // count from the loaded instances.
    UpdateParameterBuffers(0);
    return ok;
}

bool CAEChannelGrouperChain::SaveRiff(plat::os::MmioFile* h) {
    // The buffers may hold an older layout, so they are brought up to date before the base class
    // writes them.
    UpdateParameterBuffers(1);
    return CAudioEffChain::SaveRiff(h);
}

bool CAEChannelGrouperChain::SaveIni(const char* file, int32_t index, const SpeakerInfoTable* speakers) {
    if (!file || !*file) return false;
    const int32_t speakerCount = speakers ? std::clamp(speakers->count, 0, kMaxChannelBuffers) : 0;
    // Each instance is stored with the speaker word at its own index, so both numbers have to
    // agree. Without a speaker table only a chain without instances gets past this.
    if (m_Children.Count() != speakerCount) {
        ShowMessage("inconsistent channel numbers", 0);
        return false;
    }
    std::string path(file);
    const size_t cut = path.find("??");
    if (cut != std::string::npos) path.erase(cut);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(m_Children.Count()));
    path += digits;
    // The group's thousands of keys (the instances' values and curves) reach the file
    // in one replacement, when the batch ends, instead of one each.
    plat::os::ProfileBatch batch;
    char text[64];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(m_Children.Count()));
    bool ok = WritePrivateProfileString("Grouper", "channels", text, path);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(GetEffectId(0)));
    ok = ok && WritePrivateProfileString("Grouper", "eid", text, path);
    ok = ok && WritePrivateProfileString("Grouper", "name", GetEffectIdName(GetEffectId(0)), path);
    ok = ok && SaveIniSection(path.c_str(), "Grouper");
    // A negative index writes just the chain's own section, without the instances.
    if (ok && index >= 0) {
        for (int32_t i = 0; i < m_Children.Count() && ok; ++i) {
            CAudioEffect* inst = EditedInstance(i);
            if (!inst) continue;
            ok = inst->SaveIni(path.c_str(), i);
            char section[260];
            if (!ok || !inst->GetIniSection(section, sizeof section, i)) break;
            if (speakerCount > 0) {
                // Written as hexadecimal because LoadIni parses the word with base 16.
                std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(speakers->info[i]));
                ok = WritePrivateProfileString(section, "SpeakerInfo", text, path);
            }
            std::snprintf(text, sizeof text, "%02d", static_cast<int>(m_Layout.entries[i].group));
            ok = ok && WritePrivateProfileString(section, "GroupInfo", text, path);
        }
    }
    return ok;
}

// Fits a stored preset to the speakers at hand: every speaker takes the settings of the nearest
// stored channel of its class, so the number and order of channels may differ from those in the
// file.
bool CAEChannelGrouperChain::LoadIni(const char* file, int32_t index, const SpeakerInfoTable* speakers) {
    if (!file || !*file) return false;
    std::string path(file);
    const size_t cut = path.find("??");
    if (cut != std::string::npos) path.erase(cut);
    if (!plat::os::FileExists(path)) {
        char text[600];
        std::snprintf(text, sizeof text, LoadResString(19408, "The file:\n%s\ndoesn't exist."), path.c_str());
        ShowMessage(text, 0);
        return false;
    }
    plat::os::ProfileBatch batch;  // the file is read once for all its keys
    const int32_t stored = std::clamp(plat::os::GetPrivateProfileInt("Grouper", "channels", 0, path), 0, 32);
    // A missing key reads as -1 and is refused like the id of another effect.
    if (plat::os::GetPrivateProfileInt("Grouper", "eid", -1, path) != GetEffectId(0)) {
        ShowMessage("wrong effect id", 0);
        return false;
    }
    // A negative index asks only whether the file exists and belongs to this effect.
    if (index < 0) return true;
    uint32_t storedWords[kMaxChannelBuffers] = {};
    int32_t storedGroups[kMaxChannelBuffers] = {};
    CAudioEffect* first = EditedInstance(0);
    if (!first) return false;
    for (int32_t j = 0; j < stored; ++j) {
        char section[260];
        if (!first->GetIniSection(section, sizeof section, j)) continue;
        std::string v;
        GetPrivateProfileString(section, "SpeakerInfo", "", v, 32, path);
        // Text that does not start with a number gives 0, a word that InClass rejects, so such a
        // stored channel is not matched to any speaker.
        storedWords[j] = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 16));
        storedGroups[j] = std::clamp(plat::os::GetPrivateProfileInt(section, "GroupInfo", j, path), 0, 31);
    }
    const int32_t speakerCount = speakers ? std::clamp(speakers->count, 0, kMaxChannelBuffers) : 0;
    if (speakerCount == 0) return false;
    int32_t matched[kMaxChannelBuffers];
    for (int32_t& m : matched) m = -1;
    // Among the stored channels of the same class the smallest distance wins, and the lower index
    // on a tie. For a speaker at x = 30, y = 0, stored ones at x = 50 and x = 110 with y = 0 are
    // 0.2 and 0.8 away, so the first is taken. Several speakers may share one stored channel.
    for (int32_t s = 0; s < speakerCount; ++s) {
        const uint32_t w = speakers->info[s];
        uint32_t horizontal, depth;
        if (w == 0 || !SpeakerClass(w, &horizontal, &depth)) continue;
        double best = 10000.0;
        for (int32_t j = 0; j < stored; ++j) {
            if (!InClass(storedWords[j], horizontal, depth)) continue;
            const double dx = (SpeakerX(storedWords[j]) - SpeakerX(w)) * 0.01;
            const double dy = (SpeakerY(storedWords[j]) - SpeakerY(w)) * 0.01;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                matched[s] = j;
            }
        }
    }
    GrouperLock lock(this);
    bool ok = true;
    for (int32_t i = 0; i < m_Children.Count() && i < kMaxChannelBuffers && ok; ++i) {
        // An instance without a match keeps its present settings.
        if (matched[i] < 0) continue;
        CAudioEffect* inst = EditedInstance(i);
        if (inst) ok = inst->LoadIni(path.c_str(), matched[i]);
    }
    // The layout has not been touched yet at this point, but instances loaded before the failure
    // keep their new values.
    if (!ok) return false;
    const int32_t n = std::min(m_Layout.count, kMaxChannelBuffers);
    for (int32_t i = 0; i < n; ++i) {
        // Adding 1000 marks a number as one from the file, so that the next loop can tell it from
        // a finished leader index.
        m_Layout.entries[i].group = (matched[i] >= 0 ? storedGroups[matched[i]] : i) + 1000;
        m_Layout.entries[i].flags &= ~kGroupSelected;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t g = m_Layout.entries[i].group;
        if (g <= 999) continue;
        // The first channel that still has a marked number becomes leader and renames the whole
        // group. If channels 0 and 1 took stored channels 2 and 3 of group 2, both hold 1002 and
        // both become 0.
        for (int32_t k = i; k < n; ++k)
            if (m_Layout.entries[k].group == g) m_Layout.entries[k].group = i;
    }
    // The selection goes to the group of channel 0, with the flag on each of its members.
    for (int32_t i = 0; i < n; ++i)
        if (m_Layout.entries[i].group == 0) m_Layout.entries[i].flags |= kGroupSelected;
    return true;
}

// ---------------------------------------------------------------------------
// The track's solo and the editor

void CAEChannelGrouperChain::UpdateSoloFlags(SampleInfo* track) {
    if (!track) return;
    {
        GrouperLock lock(this);
        const int32_t n = std::min(GetTrackChannelRecordCount(track), kMaxChannelBuffers);
        for (int32_t i = 0; i < n; ++i) {
            if (GetTrackChannelRecordFlags(track, i) & 0x4)
                m_Layout.entries[i].flags |= kGroupSolo;
            else
                m_Layout.entries[i].flags &= ~kGroupSolo;
        }
    }
    // The message is sent after the lock's scope has ended, as the window may react by calling
    // back into the chain.
    if (WindowExists(m_pEditor)) {
        if (GetEffectHostHooks().SendWindowMessage)
            GetEffectHostHooks().SendWindowMessage(m_pEditor, kSurroundFormMessage, reinterpret_cast<uintptr_t>(this),
                                                   kFormSoloChanged);
    } else {
        m_pEditor = nullptr;
    }
}

void CAEChannelGrouperChain::AttachEditor(void* editor, void* subForm) {
    m_pEditor = editor;
    const EffectHostHooks& h = GetEffectHostHooks();
    // A saved rectangle is used once: OnSurroundFormMessage stores it before the editor reopens,
    // and here it is cleared again. Four zeros mean that nothing was saved.
    if (m_EditorRect[0] || m_EditorRect[1] || m_EditorRect[2] || m_EditorRect[3]) {
        if (editor && h.MoveWindowTo) h.MoveWindowTo(editor, m_EditorRect[0], m_EditorRect[1]);
        std::memset(m_EditorRect, 0, sizeof m_EditorRect);
    }
    if (WindowExists(subForm) && !m_PresetName.empty()) {
        if (h.SendWindowMessage)
            h.SendWindowMessage(subForm, kSurroundFormMessage, reinterpret_cast<uintptr_t>(m_PresetName.c_str()),
                                kFormPresetChosen);
        // The message carries a pointer into m_PresetName, so the name may be cleared only after
        // the send has returned.
        m_PresetName.clear();
    }
}

// Opens the editor of the selected group's instance and opens it again as long as form messages
// report a changed layout, because the selection may then point to another instance.
int32_t CAEChannelGrouperChain::ShowEditor(EditorRequest* request) {
    EditorRequest local{-1, -1, 0, nullptr, -1};
    EditorRequest* r = request ? request : &local;
    r->effect = this;
    if (r->channel >= 0) {
        // The group number is used as the selection: all channels of that group are marked, the
        // others unmarked.
        const int32_t g = GetChannelGroup(&m_Layout, r->channel);
        if (g >= 0 && g != GetSelectedChannel(&m_Layout)) {
            GrouperLock lock(this);
            for (int32_t i = 0; i < Looked(&m_Layout); ++i) {
                if (m_Layout.entries[i].group == g)
                    m_Layout.entries[i].flags |= kGroupSelected;
                else
                    m_Layout.entries[i].flags &= ~kGroupSelected;
            }
        }
    }
    int32_t result = -1;
    do {
        const int32_t sel = GetSelectedChannel(&m_Layout);
        CAudioEffect* parent = m_Children.PeekAt(sel < 0 ? 0 : sel);
        CAudioEffect* inst = EditedInstance(sel < 0 ? 0 : sel);
        if (!inst) break;
        // Cleared before each opening, so the loop repeats only for a change made while this
        // editor was open.
        m_bLayoutChanged = 0;
        if (!(inst->GetMode() & kModeEditorConfirmed)) {
            inst->SwitchOn(true, true, false);
            inst->SetBypass(false, true, false);
            // For a compound the tool and the compound around it both have to be on, or the edited
            // tool would not be heard.
            if (parent && parent != inst) {
                parent->SwitchOn(true, true, false);
                parent->SetBypass(false, true, false);
            }
        }
        result = inst->OpenEditor(r);
        m_pEditor = nullptr;
    } while (m_bLayoutChanged);
    return result;
}

// Handles what the channel form reports while the editor is open. The answer is true after a
// bypass change and whenever m_bLayoutChanged is set, which also makes ShowEditor open the editor
// anew.
bool CAEChannelGrouperChain::OnSurroundFormMessage(void* editor, void*, ChannelGroupLayout* editorLayout,
                                                   const GroupedPresetContext* presets, uintptr_t wparam,
                                                   int32_t code) {
    m_bLayoutChanged = 0;
    if (WindowExists(editor)) m_pEditor = editor;
    const int32_t n = Looked(&m_Layout);
    bool answer = false;
    switch (code) {
        case kFormPollLevels:
            if (editorLayout)
                for (int32_t i = 0; i < n; ++i) editorLayout->entries[i].level = m_Layout.entries[i].level;
            break;
        case kFormBypassChanged:
            if (editorLayout) {
                {
                    GrouperLock lock(this);
                    m_Layout = *editorLayout;
                }
                ApplyBypassFlags();
            }
            answer = true;
            break;
        case kFormSoloChanged:
            // wparam is the channel the user touched and indexes the layouts below, so it is
            // checked against the count first.
            if (editorLayout && wparam < static_cast<uintptr_t>(n)) {
                GrouperLock lock(this);
                SampleInfo* track = FindTrackOfEffect(this, nullptr);
                if (track && GetEffectHostHooks().SetTrackChannelFlags)
                    GetEffectHostHooks().SetTrackChannelFlags(nullptr, track, editorLayout, 4);
                m_Layout = *editorLayout;
            }
            break;
        case kFormGroupingChanged:
            if (editorLayout && wparam < static_cast<uintptr_t>(n)) {
                GrouperLock lock(this);
                // Until the assignment further down, m_Layout holds the state before the change
                // and editorLayout the one after it. The comparisons and copies in between depend
                // on that order.
                const int32_t w = static_cast<int32_t>(wparam);
                const int32_t oldSel = GetSelectedChannel(&m_Layout);
                const int32_t newSel = GetSelectedChannel(editorLayout);
                m_bLayoutChanged = oldSel != newSel;
                const int32_t d = m_Layout.entries[w].group, g = editorLayout->entries[w].group;
                // Comparing sizes as well catches a change in which channel w keeps its number but
                // its group gains or loses members.
                const bool changed = d != g || CountGroupChannels(d, &m_Layout) != CountGroupChannels(g, editorLayout);
                if (changed) {
                    const bool selected = (editorLayout->entries[w].flags & kGroupSelected) != 0;
                    CAudioEffect* mine = m_Children.PeekAt(w);
                    if (selected && g != w) {
                        // Channel w joins another group. It takes the settings of that group's
                        // leader, or those of the formerly selected instance when the selection
                        // has moved to that group.
                        CAudioEffect* from = (g == newSel && m_bLayoutChanged) ? m_Children.PeekAt(oldSel)
                                                                               : m_Children.PeekAt(g);
                        if (mine && from && from != mine) mine->CopySettingsFrom(from, 2);
                    } else if (!selected && g == w) {
                        // Channel w leaves a group and goes on with the settings it had there.
                        // When channel 1 leaves group 0, d is 0 and g is 1, and instance 1 copies
                        // from instance 0.
                        if (d != w) {
                            CAudioEffect* from = m_Children.PeekAt(d);
                            if (mine && from) mine->CopySettingsFrom(from, 2);
                        } else if (m_bLayoutChanged) {
                            // Channel w led its group before and still does, but the selection has
                            // moved, so the newly selected instance takes over the settings edited
                            // so far.
                            CAudioEffect* to = m_Children.PeekAt(newSel);
                            CAudioEffect* from = m_Children.PeekAt(oldSel);
                            if (to && from && to != from) to->CopySettingsFrom(from, 2);
                        }
                    }
                    if (CAudioEffect* s = m_Children.PeekAt(newSel)) RestartChildren(s, 0);
                }
                m_Layout = *editorLayout;
                for (int32_t i = 0; i < m_Children.Count(); ++i) {
                    CAudioEffect* c = m_Children.PeekAt(i);
                    if (!c) continue;
                    // The flag marks instances that follow a leader; it is set anew for all of
                    // them because a single change can move several channels.
                    if (IsLeader(i))
                        c->ClearCapabilityFlags(kCapAutoInserted);
                    else
                        c->SetCapabilityFlags(kCapAutoInserted);
                }
            }
            break;
        case kFormPresetChosen:
            if (presets && presets->chosenText && *presets->chosenText && std::strcmp(presets->chosenText, "Save...") &&
                std::strcmp(presets->chosenText, "Load...")) {
                // A named preset of the folder; the dialogs of "Save..." and "Load..."
                // belong to the editor windows.
                std::string name(presets->chosenText);
                // A name without a dot gets the extension of the preset list.
                if (name.find('.') == std::string::npos && presets->extensionPattern)
                    name += std::string(".") + presets->extensionPattern;
                std::string path = presets->folder ? std::string(presets->folder) : std::string();
                if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
                path += name;
                // The folder is kept in the program's Windows form; the files are read
                // at their local place.
                path = plat::os::ToLocalPath(path);
                // Play stops before the preset replaces the instances' settings.
                if (GetEffectHostHooks().StopPlay) GetEffectHostHooks().StopPlay();
                SpeakerInfoTable speakers{};
                ProjektInfo* project = GI ? GI->gi_CurrentProject : nullptr;
                const bool haveSpeakers = GetEffectHostHooks().GetProjectSpeakers &&
                                          GetEffectHostHooks().GetProjectSpeakers(project, &speakers);
                if (LoadGroupedPreset(path, haveSpeakers ? &speakers : nullptr)) {
                    // Makes ShowEditor open the editor again with the loaded settings. The file
                    // name is kept so that AttachEditor can show it in the new form.
                    m_bLayoutChanged = 1;
                    const size_t slash = path.find_last_of('/');
                    m_PresetName = slash == std::string::npos ? path : path.substr(slash + 1);
                }
            }
            break;
        default: break;
    }
    if (m_bLayoutChanged) {
        answer = true;
        // The position is saved while the window still exists, so the reopened editor can appear
        // at the same place.
        if (WindowExists(editor) && GetEffectHostHooks().GetWindowRect)
            GetEffectHostHooks().GetWindowRect(editor, m_EditorRect);
    }
    return answer;
}

// Index 0 makes LoadIni load the instances and not merely check the file. After a failed load
// nothing is restarted.
bool CAEChannelGrouperChain::LoadGroupedPreset(const std::string& path, const SpeakerInfoTable* speakers) {
    if (!LoadIni(path.c_str(), 0, speakers)) return false;
    RestartChildren(nullptr, 8);
    return true;
}

// ---------------------------------------------------------------------------
// Free functions

bool SetGrouperLayout(CAudioEffect* effect, const ChannelGroupLayout* layout) {
    // The kind is checked before the cast, because static_cast itself would accept any effect.
    if (!effect || effect->GetKind() != kKindGrouper) return false;
    return static_cast<CAEChannelGrouperChain*>(effect)->SetGroupLayout(layout, true);
}

// Returns the lowest selected channel, and 0 when none is marked; -1 is kept for a missing layout.
int32_t GetSelectedChannel(const ChannelGroupLayout* layout) {
    if (!layout) return -1;
    for (int32_t i = 0; i < Looked(layout); ++i)
        if (layout->entries[i].flags & kGroupSelected) return i;
    return 0;
}

// Looks at the first six channels at most. When none of them is selected it marks channel 0 in the
// caller's table, so this call can change the layout, unlike GetSelectedChannel.
int32_t GetFirstSelectedChannel(ChannelGroupLayout* table) {
    if (!table) return 0;
    const int32_t n = std::clamp(table->count, 0, 6);
    for (int32_t i = 0; i < n; ++i)
        if (table->entries[i].flags & kGroupSelected) return i;
    table->entries[0].flags |= kGroupSelected;
    return 0;
}

int32_t IsChannelSelected(const ChannelGroupLayout* table, int32_t index) {
    if (!table || index < 0 || index >= kMaxChannelBuffers) return 0;
    return (table->entries[index].flags & kGroupSelected) ? 1 : 0;
}

int32_t GetChannelGroup(const ChannelGroupLayout* layout, int32_t channel) {
    if (!layout) return -1;
    if (channel < 0 || channel >= Looked(layout)) return 0;
    int32_t g = 0;
    // Takes the highest group number up to the channel and not the channel's own entry. Where
    // members lie side by side, both agree: with {0, 0, 2, 2}, channel 3 gives 2.
    for (int32_t i = 0; i <= channel; ++i) g = std::max(g, layout->entries[i].group);
    return g;
}

CAudioEffect* GetGrouperChild(CAudioEffect* effect, int32_t n) {
    if (!effect || effect->GetKind() != kKindGrouper) return nullptr;
    return static_cast<CAEChannelGrouperChain*>(effect)->GetChild(n);
}

// The caller goes on with the returned pointer: the new grouper on success, the effect it passed
// in when wrapping fails.
CAudioEffect* WrapEffectInGrouper(CAudioEffect* effect, int32_t channels, int32_t preset, int32_t sampleRate) {
    if (!effect) return nullptr;
    auto* g = new (std::nothrow) CAEChannelGrouperChain(effect->GetEffectId(0));
    if (!g) return effect;
    // The extra reference keeps the effect alive while the grouper takes it in.
    effect->AddReference();
    const int32_t r = g->Append(effect);
    if (r == 0 && g->GetEffectId(0) == effect->GetEffectId(0)) {
        effect->Release();  // the grouper holds it now
        // Creates the remaining instances. The wrapped effect is reset as well, so it goes on with
        // the defaults or the preset and not with its earlier settings.
        g->SetGroupCount(channels > 0 ? channels : 1, preset);
        if (sampleRate > 0) g->SetProperty(1, sampleRate);
        return g;
    }
    if (r == 0) g->RemoveChild(effect, true);
    g->Release();
    return effect;
}
