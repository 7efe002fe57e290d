// Send lists of channels and objects.
#include "storage/project/SendLists.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/Records.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "storage/project/ProjectChunks.h"

namespace {
// The level -32768 is the integer that SendEntryLevel reads as gain 0, and the target -1 is what
// the free search in FindSendEntry looks for. Writing this value over an entry is therefore the
// way to delete it without moving its neighbours.
constexpr SendEntry kFreeSendEntry{-1, 0, -32768};
}

SendEntry* SendEntryAt(SendList* list, int32_t index) {
    if (!list || !list->sl_Entries || index < 0 || index >= list->sl_Count) return nullptr;
    return &list->sl_Entries[index];
}

float SendEntryLevel(const SendEntry& e) { return static_cast<float>((e.se_Level + 32768) / 65535.0); }
// A send's gain reaches 2.0 (+6 dB, the knob's top); the integer holds it beyond 32767.
void SetSendEntryLevel(SendEntry& e, float level) {
    // Inverse of SendEntryLevel: gain 1.0 gives 65535 - 32768 = 32767 and gain 2.0 gives 98302, so
    // the field must stay wider than 16 bits.
    e.se_Level = static_cast<int32_t>(std::lround(std::clamp(level, 0.0f, 2.0f) * 65535.0 - 32768.0));
}

SendEntry* FindSendEntry(SendList** list, int32_t target, bool add, int32_t* index) {
    if (index) *index = -1;
    if (!list) return nullptr;
    // Both searches read *list anew, so the one after a resize sees the new array. A marked entry
    // still waiting for its destination has a negative target too; the flag test keeps it from
    // being handed out as free.
    auto find = [&](bool free) -> SendEntry* {
        SendList* l = *list;
        for (int32_t i = 0; l && l->sl_Entries && i < l->sl_Count; ++i) {
            SendEntry& e = l->sl_Entries[i];
            const bool hit = free ? e.se_Target < 0 && !(e.se_Flags & kSendEntryMarked)
                                  : (target == -2 ? (e.se_Flags & kSendEntryMarked) != 0 : e.se_Target == target);
            if (hit) {
                if (index) *index = i;
                return &e;
            }
        }
        return nullptr;
    };
    if (SendEntry* e = find(false)) return e;
    if (!add) return nullptr;
    SendEntry* e = find(true);
    if (!e) {
        const int32_t have = *list ? (*list)->sl_Count : 0;
        // Reached when the list is null or has no free entry. A full list of 4 asks for 5 and gets
        // 8; entry pointers taken before this call may then be stale.
        if (!ResizeSendList(list, have + 1)) return nullptr;
        e = find(true);
    }
    if (!e) return nullptr;
    // An entry added as the marked entry carries the target -2 until its caller gives
    // it a destination.
    *e = kFreeSendEntry;
    e->se_Flags = target == -2 ? kSendEntryMarked : 0u;
    e->se_Target = target;
    return e;
}

int HasActiveSends(const SendList* list, bool preOnly, int32_t which) {
    if (!list || !list->sl_Entries) return 0;
    for (int32_t i = 0; i < list->sl_Count; ++i) {
        const SendEntry& e = list->sl_Entries[i];
        // One integer step above silence is 1/65535, about 0.000015, which already passes this
        // limit, so what it rejects is the level -32768 or lower.
        if (e.se_Target < 0 || SendEntryLevel(e) <= 0.00001f || (e.se_Flags & kSendEntryOff)) continue;
        if (preOnly && !(e.se_Flags & kSendEntryPreFader)) continue;
        const bool marked = (e.se_Flags & kSendEntryMarked) != 0;
        if (which == -1 || (which == 0 && !marked) || (which == 1 && marked)) return 1;
    }
    return 0;
}

SendList* CombineTrackSends(const SampleInfo* track) {
    const SendList* outs = track ? TrackInstrumentSends(track) : nullptr;
    int32_t n = 0;
    for (int32_t i = 0; outs && outs->sl_Entries && i < outs->sl_Count; ++i) n += outs->sl_Entries[i].se_Target >= 0;
    // Null tells the caller that there are no instrument outputs to merge; a failed allocation
    // below gives the same result.
    if (n == 0) return nullptr;
    const SendList* sends = track->si_MixChannel.mc_Sends;
    const int32_t have = sends && sends->sl_Entries ? sends->sl_Count : 0;
    SendList* combined = nullptr;
    if (!ResizeSendList(&combined, have + n) || !combined) return nullptr;
    int32_t k = 0;
    // The sends are copied with their free entries, so they keep their positions and the outputs
    // follow behind them.
    for (int32_t i = 0; i < have; ++i) combined->sl_Entries[k++] = sends->sl_Entries[i];
    for (int32_t i = 0; i < outs->sl_Count; ++i)
        if (outs->sl_Entries[i].se_Target >= 0) {
            combined->sl_Entries[k] = outs->sl_Entries[i];
            combined->sl_Entries[k++].se_Flags |= kSendEntryInstrumentOutput;
        }
    return combined;
}

void SplitInstrumentSends(SampleInfo* track) {
    // The instrument output list may grow (and move): the render engine reads it under the play lock.
    PlayLock lock(1);
    if (lock.Failed()) return;
    SendList* sends = track ? track->si_MixChannel.mc_Sends : nullptr;
    for (int32_t i = 0; sends && sends->sl_Entries && i < sends->sl_Count; ++i) {
        SendEntry& e = sends->sl_Entries[i];
        if (!(e.se_Flags & kSendEntryInstrumentOutput)) continue;
        if (e.se_Target >= 0)
            if (SendEntry* to = FindSendEntry(MakeTrackInstrumentSends(track), e.se_Target, true, nullptr)) {
                *to = e;
                // The mark belongs to the stored form; left on, it would make the live output list
                // look like unsplit file data.
                to->se_Flags &= ~kSendEntryInstrumentOutput;
            }
        // The entry is blanked in place, so the list keeps its length and this loop's index stays
        // valid.
        e = kFreeSendEntry;
    }
}
