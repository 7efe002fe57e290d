// Replacement of a playing effect by a working copy (in its chain or its effect
// slot), and the commit or revert that ends it.
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/EffectChainHooks.h"

namespace {

// Swaps a playing effect for a duplicate, then keeps the duplicate or puts the old effect back.
// ScheduleReplacement (slot) and ScheduleReplacementFrom (chain) build a record for
// PrepareReplacement, which makes the copy, installs it and hangs the record on it. That record
// references the replaced effect until CommitReplacement or RevertReplacement, called on the copy,
// ends it through DropReplacement. Chain swaps need the ReplaceEffect hook to be set beforehand.
EffectChainHooks g_hooks{};
bool g_hooksSet = false;

// Takes an effect's lock and releases it only when it was obtained.

bool FifosHoldData(CZLList<CAEDataBuffer>* list) {
    if (!list) return false;
    bool any = false;
    // The list keeps its own cursor, so the walk sits between PushIterator and PopIterator; a
    // return inside the loop would skip the pop.
    list->PushIterator();
    for (CAEDataBuffer* f = list->GetFirst(); f; f = list->GetNext())
        if (f->GetHeldBytes() > 0) any = true;
    list->PopIterator();
    return any;
}

void RewindAll(CZLList<CAEDataBuffer>* list) {
    if (!list) return;
    list->PushIterator();
    for (CAEDataBuffer* f = list->GetFirst(); f; f = list->GetNext()) f->Rewind();
    list->PopIterator();
}

// Puts `incoming` into an effect slot. The effect leaving the slot hands its global
// play over; with releaseOld the slot's reference to it is released.
bool ExchangeSlotEffect(CAudioEffect** slot, CAudioEffect* incoming, bool releaseOld) {
    if (!slot || !incoming) return false;
    CAudioEffect* old = *slot;
    if (old && old != incoming && old->HasFlags(EFFECT_GLOBAL_PLAYING) && !incoming->HasFlags(EFFECT_GLOBAL_PLAYING)) {
        EffectPlayInfo info = old->GetPlayInfo();
        incoming->GlobalPlayStart(&info);
    }
    *slot = incoming;
    if (releaseOld && old && old != incoming) old->Release();
    return true;
}

}  // namespace

void SetEffectChainHooks(const EffectChainHooks* hooks) {
    if (hooks) {
        g_hooks = *hooks;
        g_hooksSet = true;
    } else {
        g_hooks = EffectChainHooks{};
        g_hooksSet = false;
    }
}

const EffectChainHooks* GetEffectChainHooks() { return g_hooksSet ? &g_hooks : nullptr; }

bool CAudioEffect::HasPendingReplacement() { return m_Replacement && m_Replacement->replaced; }

// Returns the installed copy, which then owns the record. On null nothing was installed and the
// caller still has to delete the record.
CAudioEffect* CAudioEffect::PrepareReplacement(EffectReplacement* record) {
    const uint32_t state = GetState();
    if (state == EFFECT_CALC || state == EFFECT_CALC_ASYNCH) return nullptr;
    CAudioEffect* chain = record->chain;
    const EffectChainHooks* hooks = GetEffectChainHooks();
    if (chain && !(hooks && hooks->ReplaceEffect)) return nullptr;

    EffectGuard chainLock(chain, 10);
    EffectGuard selfLock(this, 11);

    // Input this effect has taken in but not yet processed goes on in the copy.
    CZLList<CAEDataBuffer>* taken = nullptr;
    if (HasFlags(EFFECT_ENGINE_LOCAL) && FifosHoldData(m_InputFifos)) {
        taken = m_InputFifos;
        m_InputFifos = nullptr;
        RewindAll(taken);
    }
    CAudioEffect* copy = Duplicate(0x4);
    if (!copy) {
        DeleteFifoList(taken);
        return nullptr;
    }
    // Taken before the exchange, because the slot gives up its own reference there and the effect
    // must survive for a revert.
    AddReference();  // the record's reference on this effect
    record->replaced = this;

    uint32_t carried = 0;
    if (chain) {
        if (!hooks->ReplaceEffect(chain, this, copy, true)) {
            // Not in the chain after all: nothing changes.
            record->replaced = nullptr;
            Release();
            copy->Release();
            if (taken) {
                DeleteFifoList(m_InputFifos);
                m_InputFifos = taken;
            }
            return nullptr;
        }
        chain->TestModified(true);
    } else {
        // Unsigned subtraction read as signed stays right when the counters wrap: input 5000 and
        // output 3000 carry 2000, while input behind output carries 0.
        const int32_t d = static_cast<int32_t>(m_InputPosition - static_cast<uint32_t>(m_OutputPosition));
        carried = d > 0 ? static_cast<uint32_t>(d) : 0;
        if (HasFlags(EFFECT_GLOBAL_PLAYING)) {
            EffectPlayInfo info = m_PlayInfo;
            copy->GlobalPlayStart(&info);
        }
        if (HasFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
        if (HasFlags(EFFECT_GLOBAL_PLAYING)) GlobalPlayStop();
        ExchangeSlotEffect(record->slot, copy, true);
    }
    copy->m_Replacement = record;
    if (taken) {
        DeleteFifoList(copy->m_InputFifos);
        copy->m_InputFifos = taken;
        // Only the distance between the positions survives in a slot: 5000 and 3000 become 2000
        // and 0. In a chain both restart at 0.
        copy->m_InputPosition = chain ? 0 : carried;
        copy->m_OutputPosition = 0;
    }
    return copy;
}

CAudioEffect* CAudioEffect::ScheduleReplacement(CAudioEffect** slot, bool keep) {
    if (!slot) return nullptr;
    auto* record = new (std::nothrow) EffectReplacement{nullptr, nullptr, slot, static_cast<uint8_t>(keep ? 1 : 0)};
    if (!record) return nullptr;
    CAudioEffect* copy = PrepareReplacement(record);
    if (!copy) delete record;
    return copy;
}

CAudioEffect* CAudioEffect::ScheduleReplacementFrom(CAudioEffect* chain, bool keep) {
    if (!chain || chain->GetKind() != 2) return nullptr;
    bool found = false;
    {
        EffectGuard outer(chain, 0);
        const bool held = chain->Lock();
        const int32_t id = GetEffectId(0);
        // Matches by pointer, since an id alone does not prove that this very effect is in the
        // chain.
        for (CAudioEffect* e = chain->FindFirst(id, 0x40); e && !found; e = chain->FindNext(id, 0x40))
            found = (e == this);
        if (held) chain->Unlock();
    }
    if (!found) return nullptr;
    auto* record = new (std::nothrow) EffectReplacement{nullptr, chain, nullptr, static_cast<uint8_t>(keep ? 1 : 0)};
    if (!record) return nullptr;
    // Balanced by chain->Release(), below on failure and in DropReplacement on success.
    chain->Duplicate(0);
    CAudioEffect* copy = PrepareReplacement(record);
    if (!copy) {
        chain->Release();
        delete record;
    }
    return copy;
}

// A null record means the one in m_Replacement; RevertReplacement passes one it has already
// detached. Nested replacements end one level at a time: if B replaced A and C replaced B,
// committing C releases B and leaves C with the record that points to A.
int32_t CAudioEffect::DropReplacement(EffectReplacement* record) {
    if (!record) {
        EffectGuard lock(this, 13);
        record = m_Replacement;
        m_Replacement = nullptr;
    }
    if (!record) return 0;
    EffectReplacement* inner = nullptr;
    if (CAudioEffect* r = record->replaced) {
        EffectGuard lock(r, 14);
        inner = r->m_Replacement;
        r->m_Replacement = nullptr;
    }
    if (record->replaced) record->replaced->Release();
    if (record->chain) record->chain->Release();
    delete record;
    EffectGuard lock(this, 15);
    m_Replacement = inner;
    return 0;
}

// The copy is already installed, so a commit only drops the record. Returns -2 when there is none,
// otherwise 0.
int32_t CAudioEffect::CommitReplacement() {
    if (!m_Replacement) return -2;
    return DropReplacement(nullptr);
}

// With a slot the old effect goes back there, without one into the record's chain, and with
// neither the caller just gets it with a new reference. Null means nothing was pending or the
// chain refused.
CAudioEffect* CAudioEffect::RevertReplacement(CAudioEffect** slot) {
    if (!m_Replacement || !m_Replacement->replaced) return nullptr;
    EffectReplacement* record;
    {
        EffectGuard lock(this, 16);
        record = m_Replacement;
        m_Replacement = nullptr;
    }
    CAudioEffect* answer = nullptr;
    {
        EffectGuard chainLock(record->chain, 10);
        EffectGuard selfLock(this, slot ? 17 : 18);
        CAudioEffect* replaced = record->replaced;
        if (slot) {
            // This reference is for the slot. The exchange does not release the outgoing copy,
            // because the Release at the end does.
            replaced->AddReference();
            if (ExchangeSlotEffect(slot, replaced, false)) {
                answer = replaced;
                if (HasFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
                if (HasFlags(EFFECT_GLOBAL_PLAYING)) GlobalPlayStop();
            } else {
                replaced->Release();
            }
        } else if (record->chain) {
            const EffectChainHooks* hooks = GetEffectChainHooks();
            CZLList<CAEDataBuffer>* taken = nullptr;
            if (HasFlags(EFFECT_ENGINE_LOCAL)) {
                taken = m_InputFifos;
                m_InputFifos = nullptr;
                RewindAll(taken);
            }
            replaced->AddReference();
            CAudioEffect* res =
                hooks && hooks->ReplaceEffect ? hooks->ReplaceEffect(record->chain, this, replaced, false) : nullptr;
            if (!res) {
                replaced->Release();
                if (taken) {
                    DeleteFifoList(m_InputFifos);
                    m_InputFifos = taken;
                }
            } else {
                // Only a locally playing effect takes over the input, and the positions go with
                // the FIFOs they describe. Otherwise the list is freed here, as the copy has
                // already let go of it.
                if (replaced->HasFlags(EFFECT_LOCAL_PLAYING) && taken) {
                    DeleteFifoList(replaced->m_InputFifos);
                    replaced->m_InputFifos = taken;
                    replaced->m_InputPosition = m_InputPosition;
                    replaced->m_OutputPosition = m_OutputPosition;
                } else {
                    DeleteFifoList(taken);
                }
                record->chain->TestModified(true);
            }
            answer = res;
        } else {
            answer = replaced->AddReference();
        }
        DropReplacement(record);
    }
    // Runs after both guards are gone, since it may destroy the copy. With a null answer the copy
    // stays in use and keeps its reference.
    if (answer) Release();
    return answer;
}
