// The effect-slot functions of objects: effects of a chain by id, made in their
// FX-insert order, the compound's hidden members, the editor on a live copy and the
// fixed slot switches.
#include "mixer/effects/EffectSlots.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EqFilters.h"
#include "mixer/effects/EffectRouting.h"
#include "platform/res/Strings.h"

namespace {
constexpr int32_t kCompoundId = 203;
constexpr int32_t kValveAmpId = 241, kRoomSimId = 240;
constexpr int32_t kLatencyParameter = 1017, kSurroundParameter = 1016;
// The first of these is inverted: kSlotDxOff set means the slot is off, while the other three bits
// mean on when set.
constexpr uint32_t kSlotDxOff = 0x100, kSlotEqOn = 0x400, kSlotDistortionOn = 0x800, kSlotDynamicsOn = 0x1000;

// Looks at slot 0 alone. An empty array and a first entry that is not a chain both give null,
// which callers treat as an object without a chain.
CAudioEffChain* ChainOfSlots(EffectSlotArray* s) {
    if (!s || !s->es_Slots || s->es_Count <= 0 || !s->es_Slots[0]) return nullptr;
    CAudioEffect* e = s->es_Slots[0];
    return e->GetKind() == kKindChain ? static_cast<CAudioEffChain*>(e) : nullptr;
}

// The first visible child of a chain (what a lookup of id 0 gives).
CAudioEffect* FirstVisible(CAudioEffChain* chain) {
    const bool held = chain->Lock();
    CAudioEffect* r = nullptr;
    for (int32_t i = 0; i < chain->GetChildCount() && !r; ++i) {
        CAudioEffect* c = chain->GetChildAt(i);
        // An effect with kCapAutoInserted counts as absent here, so a chain holding nothing but
        // such effects gives null.
        if (c && !c->TestCapabilityFlags(kCapAutoInserted)) r = c;
    }
    if (held) chain->Unlock();
    return r;
}

// A null chain is accepted, so the result of ChainOfSlots can be passed unchecked. Id 0 asks for
// the first visible effect, and kFindNoCreate keeps a lookup from making anything.
CAudioEffect* FindVisible(CAudioEffChain* chain, int32_t id) {
    if (!chain) return nullptr;
    if (id == 0) return FirstVisible(chain);
    return chain->FindFirst(id, kFindVisibleOnly | kFindNoCreate);
}

// Gives 0 to 6 for an FX insert and 7 for any other id; the backward searches for a reference
// effect turn that 7 into a lookup of id 0.
int32_t InsertPosition(int32_t id) {
    for (int32_t p = 0; p < 7; ++p)
        if (kFxInsertIds[p] == id) return p;
    return 7;
}

uint32_t ObjectFlags2(const PlayListEntry* o) {
    return std::atomic_ref<const uint32_t>(o->ple_Flags2).load(std::memory_order_relaxed);
}
// The clear mask is applied before the set mask, so a bit named in both ends up set.
void WriteObjectFlags2(PlayListEntry* o, uint32_t set, uint32_t clear) {
    std::atomic_ref<uint32_t>(o->ple_Flags2).store((ObjectFlags2(o) & ~clear) | set, std::memory_order_relaxed);
}

// A band of type 4 or 5 counts even at gain 0. With four flat bands of other types the output gain
// decides, and it must differ from 0 by more than 0.0001.
bool EqualizerHasContent(const PlayListEntry* o) {
    const auto* eq = static_cast<const ObjectEqualizer*>(o->ple_Equalizer);
    if (!eq) return false;
    for (const EqBandParams& b : eq->bands)
        if (b.gain != 0.0f || b.type == 4 || b.type == 5) return true;
    return std::fabs(eq->outGain) > 0.0001f;
}
}  // namespace

int32_t GetCompoundEffectId(int32_t id) { return id == 200 || id == 201 || id == 202 ? kCompoundId : 0; }

void HideOtherCompoundMembers(CAudioEffChain* chain, int32_t id) {
    if (!chain) return;
    CAudioEffect* compound = chain->FindFirst(kCompoundId, kFindVisibleOnly | kFindNoCreate);
    if (!compound) return;
    // Accepts null and effects of another kind without doing anything, so the search inside a
    // channel group can hand over its result unchecked.
    auto visit = [id](CAudioEffect* c) {
        if (!c || c->GetKind() != kKindCompound) return;
        auto* members = static_cast<CAudioEffChain*>(c);
        for (int32_t i = 0; i < members->GetChildCount(); ++i) {
            CAudioEffect* m = members->GetChildAt(i);
            if (!m || m->TestCapabilityFlags(kCapAutoInserted)) continue;
            if (m->GetEffectId(0) == id) m->ClearCapabilityFlags(kCapAutoInserted);
            else m->SetCapabilityFlags(kCapAutoInserted);
        }
    };
    if (compound->GetKind() == kKindGrouper) {
        // Every channel group holds its own compound.
        const bool held = compound->Lock();
        auto* groups = static_cast<CAudioEffChain*>(compound);
        for (int32_t i = 0; i < groups->GetChildCount(); ++i) {
            CAudioEffect* g = groups->GetChildAt(i);
            // A group may be the compound itself or a chain that contains it; both forms end in
            // the same visit.
            if (g && g->GetKind() == kKindCompound) visit(g);
            else if (g && g->GetKind() == kKindChain)
                visit(static_cast<CAudioEffChain*>(g)->FindFirst(kCompoundId, kFindNoCreate));
        }
        if (held) compound->Unlock();
    } else {
        visit(compound);
    }
}

// Gives null for a null chain, id 0 or a failed insertion. A member of the compound takes one of
// two ways: one that exists is unhidden and returned at once, otherwise the whole compound is made
// and its other members hidden.
CAudioEffect* EnsureEffectInChain(CAudioEffChain* chain, int32_t id, int32_t context) {
    if (!chain || !id) return nullptr;
    int32_t make = id;
    if (GetCompoundEffectId(id)) {
        // A track's compound stands inside a channel grouper.
        if (CAudioEffect* member = chain->FindFirst(id, kFindNoCreate | kFindIntoGroupers)) {
            member->ClearCapabilityFlags(kCapAutoInserted);
            return member;
        }
        make = kCompoundId;
    }
    // The nearest present predecessor in the FX insert order is the reference; an id
    // outside the order follows the chain's first visible effect.
    CAudioEffect* reference = nullptr;
    // The walk starts at the id's own place and goes back: an id at place 3 tries places 3, 2, 1
    // and 0 and stops at the first one present. An id outside the order starts at 7, the first
    // visible effect.
    for (int32_t p = InsertPosition(id); p >= 0 && !reference; --p)
        reference = FindVisible(chain, p < 7 ? kFxInsertIds[p] : 0);
    if (chain->InsertNew(make, reference, reference != nullptr) != 0) return nullptr;
    CAudioEffect* result = nullptr;
    if (make == kCompoundId) {
        HideOtherCompoundMembers(chain, id);
        CAudioEffect* compound = chain->FindFirst(kCompoundId, kFindVisibleOnly | kFindNoCreate | kFindCompoundItself);
        // When the new compound sits in a channel grouper, the grouper itself is returned instead
        // of the member, so the result's id need not be the id asked for.
        result = compound && compound->GetKind() == kKindGrouper ? compound : FindVisible(chain, id);
    } else {
        result = FindVisible(chain, id);
    }
    // These two presets reach newly made effects alone. GetObjectEffect passes context 0, so an
    // object's effects get neither.
    if (result && context == 3 && id == kValveAmpId) result->SetParameterValue(kLatencyParameter, 1.0f, false, true);
    // A surround value of -1, for example, becomes 0, while 0 or 1 stays as it is.
    if (result && context == -1 && id == kRoomSimId && result->GetParameterValue(kSurroundParameter) < -0.5f)
        result->SetParameterValue(kSurroundParameter, 0.0f, false, true);
    return result;
}

// *slot is written at the end alone: the early null returns leave it untouched, so the caller must
// initialise it. Once a chain exists it is filled even when the effect was not found.
CAudioEffect* GetObjectEffect(PlayListEntry* o, int32_t id, bool create, EffectSlotArray** slot) {
    if (!o || !id) return nullptr;
    CAudioEffChain* chain = ChainOfSlots(GetObjectEffectSlots(o, false));
    if (!chain) {
        if (!create) return nullptr;
        // A new chain is made from a list of one id. For 201 that id is 203, and the members other
        // than 201 are hidden afterwards.
        const int32_t list = GetCompoundEffectId(id) ? kCompoundId : id;
        SetObjectEffectChain(o, &list, 1);
        chain = ChainOfSlots(GetObjectEffectSlots(o, false));
        if (!chain) return nullptr;
        // Set after the new chain has been confirmed, so a failed creation does not mark the
        // object as having effects.
        o->ple_Flags |= kObjectHasEffects;
        if (list == kCompoundId) HideOtherCompoundMembers(chain, id);
    }
    CAudioEffect* e = FindVisible(chain, id);
    if (!e && create) {
        EnsureEffectInChain(chain, id, 0);
        EnsureShortFloatConverter(chain, o);
        e = FindVisible(chain, id);
    }
    // Fetched again because the array may have been made or changed by the creation above.
    if (slot) *slot = GetObjectEffectSlots(o, false);
    return e;
}

void RemoveEffectFromChain(CAudioEffChain* chain, CAudioEffect* effect) {
    if (!chain || !effect) return;
    CAudioEffect* out = effect;
    if (GetCompoundEffectId(effect->GetEffectId(0))) {
        // Hidden before the members are counted, so the loop below sees what is left without this
        // one. With 200 and 201 visible, removing 201 keeps the compound; removing 200 after that
        // takes the compound out too.
        effect->SetCapabilityFlags(kCapAutoInserted);
        CAudioEffect* compound = chain->FindFirst(kCompoundId, kFindVisibleOnly | kFindNoCreate | kFindCompoundItself);
        if (!compound) return;
        if (compound->GetKind() == kKindCompound) {
            auto* members = static_cast<CAudioEffChain*>(compound);
            for (int32_t i = 0; i < members->GetChildCount(); ++i) {
                CAudioEffect* m = members->GetChildAt(i);
                if (m && !m->TestCapabilityFlags(kCapAutoInserted)) return;  // the compound stays
            }
        }
        out = compound;
    }
    chain->RemoveChild(out, true);
}

CAudioEffect* GetMasterEffect(ProjektInfo* pi, int32_t id, EffectSlotArray** slot) {
    if (!pi) return nullptr;
    EffectSlotArray* s = GetMasterEffectSlots(pi, false);
    CAudioEffChain* chain = ChainOfSlots(s);
    if (!chain) return nullptr;
    if (slot) *slot = s;
    return FindVisible(chain, id);
}

// An id that is not present gives a null effect, which RemoveEffectFromChain ignores.
void RemoveEffectById(CAudioEffChain* chain, int32_t id) { RemoveEffectFromChain(chain, FindVisible(chain, id)); }

void RemoveTrackEffect(SampleInfo* track, int32_t id) { FreeTrackEffects(track, id); }

// Hidden leftovers do not keep a chain alive. A slot array whose first entry is no chain is
// released as well.
void FreeObjectChainIfEmpty(PlayListEntry* o) {
    if (!o) return;
    EffectSlotArray* s = GetObjectEffectSlots(o, false);
    if (!s || !s->es_Slots) return;
    CAudioEffChain* chain = ChainOfSlots(s);
    if (chain && FirstVisible(chain)) return;
    FreeObjectEffectChain(o);
}

int32_t GetNthInsertEffectId(PlayListEntry* o, int32_t n) {
    CAudioEffChain* chain = o ? ChainOfSlots(GetObjectEffectSlots(o, false)) : nullptr;
    if (!chain || n < 0) return 0;
    // n is counted down for present inserts alone, as the test stops early for absent ones. With
    // places 0 and 4 present, n = 1 passes place 0, reaches 0 and returns the id at place 4.
    for (int32_t id : kFxInsertIds)
        if (FindVisible(chain, id) && n-- == 0) return id;
    return 0;
}

void InsertEffectIntoChain(PlayListEntry* o, CAudioEffect* effect) {
    if (!o) return;
    CAudioEffChain* chain = ChainOfSlots(GetObjectEffectSlots(o, false));
    // The test compares pointers, so a different effect of the same id does not stop the
    // insertion; the new one then takes that effect as its reference. A null effect leaves just
    // the clean-up at the end.
    if (chain && effect && FindVisible(chain, effect->GetEffectId(0)) != effect) {
        CAudioEffect* reference = nullptr;
        for (int32_t p = InsertPosition(effect->GetEffectId(0)); p >= 0 && !reference; --p)
            reference = FindVisible(chain, p < 7 ? kFxInsertIds[p] : 0);
        // The chain's reference is taken before the insertion and given back if that fails, which
        // keeps the count balanced either way.
        effect->AddReference();
        if (chain->Insert(effect, reference, reference != nullptr) != 0) effect->Release();
    }
    FreeObjectChainIfEmpty(o);
}

int32_t RunEffectDialog(CAudioEffect* effect, EffectSlotArray* slot, bool liveCopy, const EffectEditorContext& context) {
    if (!effect) return 0;
    CAudioEffect* work = effect;
    bool copied = false;
    if (slot && liveCopy) {
        if (CAudioEffChain* chain = ChainOfSlots(slot)) {
            // If no copy can be made, the editor works on the effect itself, as it does without
            // liveCopy.
            if (CAudioEffect* copy = effect->ScheduleReplacementFrom(chain, false)) {
                work = copy;
                copied = true;
            }
        }
    }
    // Both states are noted before the editor changes them, because the comparison after OK needs
    // the values from before.
    const bool wasOn = work->IsOn();
    if (!wasOn) work->SwitchOn(true, false, false);
    const bool wasBypassed = effect->IsBypassed();
    if (wasBypassed) work->SetBypass(false, false, false);
    EditorRequest request{context.code, context.index, 0, work, context.channelGroup};
    const int32_t result = work->OpenEditor(&request);
    // Without a copy nothing is rolled back: what was edited and switched on stays, and the result
    // just tells whether the editor was confirmed.
    if (!copied) return result == 2 ? 1 : 0;
    if (result == 2) {
        // An effect that was off was switched on for the editor. If it is still on at OK, it
        // differs from wasOn, so the copy is kept even with no parameter touched.
        const bool unchanged = !work->TestModified(false) && !work->TestWasReset(false) && work->IsOn() == wasOn &&
                               work->IsBypassed() == wasBypassed;
        if (unchanged) work->RevertReplacement(nullptr);  // the replaced effect comes back
        else work->CommitReplacement();                   // the copy stays
        return 1;
    }
    // For these results the copy stays in the chain although the caller gets 0; the results left
    // over bring the old effect back.
    if (result == 1 || result < 0) {
        work->CommitReplacement();
        return 0;
    }
    work->RevertReplacement(nullptr);
    return 0;
}

int32_t SwitchObjectEffectSlot(PlayListEntry* o, int32_t kind, int32_t operation) {
    if (!o) return -1;
    uint32_t bit = 0;
    switch (kind) {
        case 2: bit = kSlotEqOn; break;
        case 4: bit = kSlotDynamicsOn; break;
        case 69: bit = kSlotDistortionOn; break;
        case 38: case 70: bit = kSlotDxOff; break;
        default: return -1;
    }
    const bool inverted = bit == kSlotDxOff;
    // The comparison with inverted turns either kind of bit into 1 for on: 0x400 set gives 1, and
    // 0x100 clear gives 1 too.
    const int32_t current = ((ObjectFlags2(o) & bit) != 0) != inverted ? 1 : 0;
    // Dynamics and distortion keep this true, so for them operation 2 leaves the state alone and 3
    // and 4 switch on.
    bool content = true;
    if (kind == 2) content = EqualizerHasContent(o);
    else if (inverted) content = o->ple_DxChain || o->ple_Plugins;
    // Runs before the state is compared, so the settings are reset even when the slot is already
    // off. The equalizer and the plug-in chain have nothing reset here.
    if (operation == 128 && o->ple_Dynamics) {
        DynamicsBlock* d = o->ple_Dynamics;
        if (kind == 4) {
            d->flags &= ~0x40;
        } else if (kind == 69) {
            d->distortionAmount = 0;
            if (d->shapingTable) ReleaseDistortionTable(d->shapingTable);
            // Cleared after the release so that the block does not keep a pointer to a table it
            // gave up.
            d->shapingTable = nullptr;
            d->flags &= ~0x4;
        }
    }
    int32_t next;
    switch (operation) {
        case -1: next = current ? 0 : 1; break;
        case 0: case 128: next = 0; break;
        case 1: next = 1; break;
        case 2: next = content ? current : 0; break;
        case 3: next = content ? 1 : current; break;
        case 4: next = content ? 1 : 0; break;
        // Operation -2 ends here, as does any unknown one: the state is reported and nothing is
        // written.
        default: return current;
    }
    if (next == current) return current;
    // Switching on sets a normal bit but clears the inverted one; switching off does the reverse.
    if ((next == 1) != inverted) WriteObjectFlags2(o, bit, 0);
    else WriteObjectFlags2(o, 0, bit);
    return next;
}

void SetEffectDialogCaption(plat::win::HWND dialog, int32_t code, int32_t index) {
    if (!dialog) return;
    int id = 0;
    switch (code) {
        case 1: id = 875; break;
        case 2: id = 876; break;
        case 3: id = 877; break;
        case 4: id = 878; break;
        case 5: id = 879; break;
        case 6: id = 1152; break;
        case 8: id = 1206; break;
        default: return;
    }
    const char* found = plat::res::FindString(id);
    std::string text = found ? found : "";
    // A text missing from the string table leaves the caption as it was.
    if (text.empty()) return;
    if (code == 3 && index >= 0) {
        char n[16];
        // The index counts from 0 and the caption from 1: index 4 shows as 5.
        std::snprintf(n, sizeof n, " %d", static_cast<int>(index + 1));
        text += n;
    }
    if (code == 6) {
        plat::win::SetWindowText(dialog, text.c_str());
        return;
    }
    // The text is added to whatever the caption holds now, so a second call on the same dialog
    // would append it again. The old caption is first cut to 256 characters.
    std::string caption = plat::win::GetWindowString(dialog);
    if (caption.size() > 256) caption.resize(256);
    plat::win::SetWindowText(dialog, (caption + " - " + text).c_str());
}
