// The effect chain: its list of children, the searches that create effects of the
// chain's effect order on demand, insertion, removal, replacement and swapping,
// copies and snapshots, switching and bypass over the children, parameters of
// children by filter, settings copies, and the compound chain.
#include "AudioEffects/core/AudioEffChain.h"

#include <cstring>
#include <new>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/core/EffectLock.h"

// Runs a list of child effects as one effect, and lets searches, switching, parameters and
// snapshots work through that list. A search leaves its place in the list cursor and in
// m_InsideCursor, which tells whether the last hit lay inside the current child; Lock and Unlock
// save and restore both, so nested walks do not disturb each other. The list owns one reference
// per child: Insert takes over the caller's and RemoveChild releases it or hands it back. Changes
// to the list stop the running local engine first, and Insert brings a new child into the current
// playing state. AsChain gives null for kinds that have no child list.
CAudioEffChain* AsChain(CAudioEffect* e) {
    if (!e) return nullptr;
    const int32_t k = e->GetKind();
    return (k == kKindChain || k == kKindCompound || k == kKindGrouper) ? static_cast<CAudioEffChain*>(e) : nullptr;
}

namespace {

// Holds a chain locked (effect lock and the list's critical section with the
// saved cursor) for a scope.
class ChainLock {
public:
    // A null chain is accepted and simply leaves nothing to unlock.
    explicit ChainLock(CAudioEffect* c) : c_(c), held_(c ? c->Lock() : false) {}
    ~ChainLock() {
        if (held_) c_->Unlock();
    }
    ChainLock(const ChainLock&) = delete;
    ChainLock& operator=(const ChainLock&) = delete;

private:
    CAudioEffect* c_;
    bool held_;
};

bool IdMatches(int32_t childId, int32_t id, uint32_t flags) {
    // Without the category flag the ids must be equal; with it, MatchEffectId decides.
    return (flags & kFindCategory) ? MatchEffectId(childId, id) : childId == id;
}

// True when the factory can make an effect of the id.
bool FactoryMakes(int32_t id) {
    // This builds a real instance and drops it at once, so the test costs a full creation.
    CAudioEffect* e = CreateEffect(id, nullptr);
    if (!e) return false;
    e->Release();
    return true;
}

// The effect that stands for a child in reference counting: a virtual effect's
// processing effect, else the child itself; one reference added.
CAudioEffect* HoldReference(CAudioEffect* e) {
    if (!e) return nullptr;
    // For a virtual effect the result differs from the argument, so callers must release the
    // returned pointer and not the one they passed in.
    if (e->GetKind() == kKindVirtual) return e->GetProcessingEffect(true);
    return e->AddReference();
}

constexpr int kMaxInsideDepth = 64;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CAudioEffChain::CAudioEffChain(uint16_t mode, uint32_t capabilities) : CAudioEffect(mode, capabilities) {
    // Reserved in full here, so that Lock can push without allocating while the effect lock is
    // held.
    m_InsideStack.reserve(kMaxInsideDepth);
    if (m_ChannelCount <= 0) m_ChannelCount = 1;
}

CAudioEffChain::~CAudioEffChain() {
    // A chain deleted without its last Release still gives its children back.
    m_Children.PushIterator();
    while (CAudioEffect* c = m_Children.GetFirst()) {
        // The child is unlinked before its reference is given back, so the list does not hold a
        // pointer to an effect that may be gone.
        m_Children.RemoveCurrent();
        c->Release();
    }
    m_Children.PopIterator();
    delete[] m_EffectOrder;
    m_EffectOrder = nullptr;
    if (m_ChannelBuffers) {
        // The buffer set has no destructor, so its scratch memory has to be freed before the
        // delete.
        m_ChannelBuffers->FreeScratch();
        delete m_ChannelBuffers;
        m_ChannelBuffers = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Lock, count, release

bool CAudioEffChain::Lock() {
    ::AcquireEffectLock(116, false);
    // The list cursor and m_InsideCursor describe one search position together, so they are saved
    // together. Unlock restores them in reverse order before the effect lock is given up.
    m_Children.PushIterator();
    if (m_InsideStack.size() < static_cast<size_t>(kMaxInsideDepth)) m_InsideStack.push_back(m_InsideCursor ? 1 : 0);
    return true;
}

void CAudioEffChain::Unlock() {
    if (!m_InsideStack.empty()) {
        m_InsideCursor = m_InsideStack.back() != 0;
        m_InsideStack.pop_back();
    }
    m_Children.PopIterator();
    ::ReleaseEffectLock(117);
}

int32_t CAudioEffChain::Release() {
    {
        EffectGuard lock(this, 101);
        // The last reference is about to go, so the children leave while the chain is still whole
        // and can stop its engines. The guard's scope ends before the base Release, which may
        // delete this object.
        if (GetRefCount() == 1) RemoveAllChildren();
    }
    return CAudioEffect::Release();
}

int32_t CAudioEffChain::GetChildCount() {
    EffectGuard lock(this, 0);
    return m_Children.Count();
}

CAudioEffect* CAudioEffChain::GetChildAt(int32_t n) {
    EffectGuard lock(this, 128);
    // No reference is added for the caller.
    return m_Children.PeekAt(n);
}

// ---------------------------------------------------------------------------
// Effect order

int32_t CAudioEffChain::SetEffectOrder(const int32_t* ids, int32_t count) {
    // The old order goes first, so a null or empty list serves to clear it, with -16 as the
    // result, and a failed allocation also leaves no order. The ids must not point into this
    // chain's own order, which is freed here.
    delete[] m_EffectOrder;
    m_EffectOrder = nullptr;
    m_EffectOrderLength = 0;
    if (!ids || count <= 0) return -16;
    m_EffectOrder = new (std::nothrow) int32_t[static_cast<size_t>(count)];
    if (!m_EffectOrder) return -2;
    std::memcpy(m_EffectOrder, ids, sizeof(int32_t) * static_cast<size_t>(count));
    m_EffectOrderLength = count;
    return 0;
}

int32_t CAudioEffChain::GetEffectOrder(int32_t* destination, int32_t room) {
    if (destination && room > 0 && m_EffectOrder) {
        const int32_t n = room < m_EffectOrderLength ? room : m_EffectOrderLength;
        std::memcpy(destination, m_EffectOrder, sizeof(int32_t) * static_cast<size_t>(n));
    }
    // The full length is returned even when the room was smaller, so a call with a null
    // destination tells the size needed.
    return m_EffectOrderLength;
}

int32_t CAudioEffChain::GetEffectOrderIndex(int32_t effectId) {
    if (!m_EffectOrder) return -1;
    for (int32_t i = 0; i < m_EffectOrderLength; ++i)
        if (MatchEffectId(effectId, m_EffectOrder[i])) return i;
    // Children outside the order get -1. CreateInOrder therefore does not take them for a later
    // neighbour.
    return -1;
}

int32_t CAudioEffChain::OrderIndexOf(CAudioEffect* child) {
    return child ? GetEffectOrderIndex(child->GetEffectId(0)) : -1;
}

// ---------------------------------------------------------------------------
// Search

bool CAudioEffChain::PassesFilters(CAudioEffect* e, uint32_t flags) {
    if (!e) return false;
    if ((flags & kFindVisibleOnly) && e->TestCapabilityFlags(kCapAutoInserted)) return false;
    if ((flags & kFindActiveOnly) && !e->IsActive()) return false;
    return true;
}

bool CAudioEffChain::ChildIsContainer(CAudioEffect* c, uint32_t flags) {
    const int32_t k = c->GetKind();
    // Groupers are searched inside only on request, unlike chains and compounds.
    return k == kKindChain || k == kKindCompound || (k == kKindGrouper && (flags & kFindIntoGroupers));
}

// Examines `c` and the children after it: a matching child is the answer itself;
// any other child is asked in turn, so the search runs depth-first.
CAudioEffect* CAudioEffChain::SearchFrom(CAudioEffect* c, int32_t id, uint32_t flags, bool) {
    for (; c; c = m_Children.GetNext()) {
        m_InsideCursor = false;
        // A child that matches but fails the filters is passed over as a whole; its own children
        // are not searched.
        if (IdMatches(c->GetEffectId(0), id, flags)) {
            if (PassesFilters(c, flags)) return c;
            continue;
        }
        CAudioEffect* r = c->FindFirst(id, flags);
        while (r && r != c && !PassesFilters(r, flags)) r = c->FindNext(id, flags);
        // The child answered with itself and was refused by the filters, so the search moves on to
        // the next one.
        if (r == c && !PassesFilters(r, flags)) r = nullptr;
        if (r) {
            // Tells FindNext whether to continue inside this child or to begin with it.
            m_InsideCursor = r != c;
            return r;
        }
    }
    return nullptr;
}

CAudioEffect* CAudioEffChain::CreateInOrder(int32_t id, uint32_t flags) {
    EffectCreateInfo info{0, 0, 0, 0, 0};
    const EffectCreateInfo* pinfo = nullptr;
    // A groupable chain asks the factory for an effect with channel grouping at its own sample
    // rate. A channel count outside 1 to 32 is not passed and stays 0.
    if (GetKind() == kKindChain && TestCapabilityFlags(kCapGroupable)) {
        info.flags = kCreateChannelGrouping;
        info.sampleRate = GetSampleRate();
        if (m_ChannelCount >= 1 && m_ChannelCount <= 32) info.channelCount = m_ChannelCount;
        pinfo = &info;
    }
    CAudioEffect* e = CreateEffect(id, pinfo);
    if (!e) return nullptr;
    // An automatically inserted effect would fail the caller's visible-only filter, so it is not
    // added to the chain.
    if ((flags & kFindVisibleOnly) && e->TestCapabilityFlags(kCapAutoInserted)) {
        e->Release();
        return nullptr;
    }
    const int32_t mine = GetEffectOrderIndex(id);
    CAudioEffect* before = nullptr;
    {
        ChainLock lock(this);
        // The first child with a later place in the order becomes the reference. With the order
        // 10, 20, 30 and children 10 and 30, a new 20 has index 1, child 30 has index 2, and the
        // effect goes between them. Without a later child it is appended.
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
            if (OrderIndexOf(c) > mine) {
                before = c;
                break;
            }
    }
    const int32_t r = before ? Insert(e, before, false) : Insert(e, nullptr, true);
    if (r != 0) return nullptr;  // Insert released it
    // Puts the cursor on the new effect, so that a following FindNext goes on behind it.
    m_Children.Seek(e);
    m_InsideCursor = false;
    return e;
}

CAudioEffect* CAudioEffChain::FindFirst(int32_t id, uint32_t flags) {
    // A plain guard is used here and in FindNext. A ChainLock would restore the old cursor on
    // return, and FindNext would lose the place this search found.
    EffectGuard lock(this, 112);
    m_InsideCursor = false;
    // Id 4 walks the direct children without filters and without going inside them.
    if (id == 4) return m_Children.GetFirst();
    int32_t order = -1;
    // Creation needs a search without the active-only and no-create flags, for an id in this
    // chain's order. Such an id is also matched by category, so an existing relative is found
    // before a new effect is made.
    if (!(flags & (kFindActiveOnly | kFindNoCreate))) {
        order = GetEffectOrderIndex(id);
        if (order >= 0) flags |= kFindCategory;
    }
    CAudioEffect* r = SearchFrom(m_Children.GetFirst(), id, flags, false);
    if (r || order < 0) return r;
    return CreateInOrder(id, flags);
}

// Goes on from the cursor. Unlike FindFirst it never creates: going on past an
// effect of the order would otherwise create one more instance at every call and
// a walk over the matches would never end.
CAudioEffect* CAudioEffChain::FindNext(int32_t id, uint32_t flags) {
    EffectGuard lock(this, 113);
    if (id == 4) {
        m_InsideCursor = false;
        return m_Children.GetNext();
    }
    // The same widening to category matching as in FindFirst, so that both calls of one walk agree
    // on what matches.
    if (!(flags & (kFindActiveOnly | kFindNoCreate)) && GetEffectOrderIndex(id) >= 0) flags |= kFindCategory;
    CAudioEffect* c = m_Children.GetCurrent();
    if (!c) return nullptr;
    // A container at the cursor may hold more matches, so its inside is finished before the next
    // sibling. Id 1 skips this and stays on the direct children.
    if (id != 1 && ChildIsContainer(c, flags)) {
        CAudioEffect* r = m_InsideCursor ? c->FindNext(id, flags) : c->FindFirst(id, flags);
        while (r && r != c && !PassesFilters(r, flags)) r = c->FindNext(id, flags);
        // The container itself was dealt with when the cursor reached it. Accepting it again would
        // report it twice.
        if (r == c) r = nullptr;
        if (r) {
            m_InsideCursor = true;
            return r;
        }
    }
    return SearchFrom(m_Children.GetNext(), id, flags, true);
}

// ---------------------------------------------------------------------------
// Insert

void CAudioEffChain::WireChildFillSource(CAudioEffect* child) {
    // Only a queued chain feeds its children through the callback. A negative fill start position
    // counts as 0.
    if (!IsQueued()) return;
    ChainSourcePair pair{this, child};
    FillSourceDescriptor d{5, &pair, static_cast<int32_t>(sizeof pair), 0, nullptr};
    child->SetFillSource(&d, m_FillStartPosition < 0 ? 0 : m_FillStartPosition, ChainFillCallback);
}

int32_t CAudioEffChain::StartJoiningChild(CAudioEffect* child, int32_t inputFormat, int32_t outputFormat,
                                          bool global) {
    // Virtual effects are left out of the global start. When no play information can be copied the
    // start is skipped without an error.
    if (global && HasFlags(EFFECT_GLOBAL_PLAYING) && child->GetKind() != kKindVirtual) {
        EffectPlayInfo info{};
        if (CopyPlayInfo(&info, nullptr) == 0) {
            const int32_t r = child->GlobalPlayStart(&info);
            if (r != 0) return r;
        }
    }
    if (HasFlags(EFFECT_LOCAL_PLAYING)) {
        // The formats and the fill source are set before the local start, so that the child starts
        // with them in place. A failure goes back to Insert, which unlinks the child again.
        child->SetProperty(4, inputFormat);
        child->SetProperty(5, outputFormat);
        WireChildFillSource(child);
        const int32_t r = child->LocalPlayStart(0);
        if (r != 0) return r;
    }
    return 0;
}

// The caller's reference passes to the chain, or is released when the insertion fails.
int32_t CAudioEffChain::Append(CAudioEffect* effect) { return Insert(effect, nullptr, true); }

int32_t CAudioEffChain::InsertNew(int32_t effectId, CAudioEffect* reference, bool after) {
    EffectCreateInfo info{0, 0, 0, 0, 0};
    const EffectCreateInfo* pinfo = nullptr;
    if (GetKind() == kKindChain && TestCapabilityFlags(kCapGroupable)) {
        info.flags = kCreateChannelGrouping;
        info.sampleRate = GetSampleRate();
        if (m_ChannelCount >= 1 && m_ChannelCount <= 32) info.channelCount = m_ChannelCount;
        pinfo = &info;
    }
    CAudioEffect* e = CreateEffect(effectId, pinfo);
    if (!e) return -2;
    return Insert(e, reference, after);
}

int32_t CAudioEffChain::Insert(CAudioEffect* effect, CAudioEffect* reference, bool after) {
    // On success the chain, or a compound inside it, holds the caller's reference. On failure that
    // reference is released here, so the caller must not use the effect afterwards unless it holds
    // another one. A result of -1 means refused for its channel support, -2 that it could not be
    // placed; other errors come from starting the child.
    if (!effect) return -2;
    // The reference is held for the length of the call (a virtual reference through
    // its processing effect, which then serves as the reference).
    CAudioEffect* held = nullptr;
    if (reference) {
        held = HoldReference(reference);
        reference = held;
    }
    int32_t result = 0;
    bool linked = false;
    {
        EffectGuard lock(this, 110);
        int32_t chainIn = 0, chainOut = 0;
        GetProperty(4, &chainIn);
        GetProperty(5, &chainOut);
        int32_t newIn = chainIn, newOut = chainOut;
        // The list must not change under a running local engine.
        if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();

        const int32_t K = GetKind();
        const int32_t k = effect->GetKind();
        // A chain with more than one channel takes plain and compound effects only when they can
        // handle several channels.
        if (K == kKindChain && (k == kKindPlain || k == kKindCompound) && m_ChannelCount > 1 &&
            !effect->TestCapabilityFlags(kCapMultiChannel)) {
            result = -1;
        } else if (K != kKindGrouper && m_Children.IndexOf(effect) >= 0) {
            // Inserting a child again moves it: the caller's reference keeps it alive.
            effect->AddReference();
            RemoveChild(effect, true);
            effect->Release();
        }

        if (result == 0) {
            ChainLock chainLock(this);
            CAudioEffect* anchor = nullptr;
            bool done = false;
            if (reference) {
                for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) {
                    // Follows the output format along the children passed, so that at the
                    // reference it is the format the new effect will receive.
                    if (after) c->GetProperty(5, &newIn);
                    if (c == reference) {
                        const int32_t rk = c->GetKind();
                        // Whether the reference may anchor the new effect depends on the kinds of
                        // this chain, the effect and the reference. If it does not serve, the walk
                        // goes on without an anchor, and the effect ends up at the front or the
                        // end of the list.
                        const bool serves = (K == kKindGrouper && k == kKindPlain) ||
                                            (rk == kKindVirtual && K == kKindCompound) ||
                                            (rk == kKindPlain && (K == kKindChain || k == kKindCompound)) ||
                                            (rk == kKindCompound && (k == kKindPlain || k == kKindChain)) ||
                                            (c->GetEffectId(0) == 150 && k == kKindPlain);
                        if (serves) {
                            anchor = c;
                            break;
                        }
                        continue;
                    }
                    if (c->GetKind() == kKindCompound && k == kKindVirtual) {
                        // A compound chain before the reference takes a virtual effect.
                        effect->AddReference();
                        // The nested Insert uses up one reference in either case, so an extra one
                        // was added before it. On success ours is surplus and is released; on
                        // failure ours is still there for the next try.
                        const int32_t r = static_cast<CAudioEffChain*>(c)->Insert(effect, reference, after);
                        if (r == 0) {
                            effect->Release();  // the compound holds it now
                            done = true;
                            linked = true;
                            break;
                        }
                        // The compound consumed the extra reference; ours goes on.
                    }
                }
                // Placing before a child is turned into placing after its predecessor. For
                // children A, B, C, inserting X before B anchors on A and gives A, X, B, C;
                // inserting before A leaves no anchor and takes the front of the list.
                if (anchor && !after) {
                    CAudioEffect* before = nullptr;
                    m_Children.Neighbours(anchor, &before, nullptr);
                    anchor = before;  // none when the anchor was the first child
                }
            }
            if (!done) {
                // `used` says whether the anchor counts for this pair of kinds, `accepted` whether
                // the effect may stand there. An anchor that counts but is not accepted fails with
                // -2; one that does not count falls back to the ends of the list.
                bool used = false, accepted = false;
                if (K == kKindChain) {
                    used = k != kKindVirtual;
                    accepted = k != kKindGrouper;
                } else if (K == kKindCompound) {
                    used = accepted = k == kKindVirtual;
                } else if (K == kKindGrouper) {
                    used = k == kKindPlain;
                    accepted = effect->TestCapabilityFlags(kCapMultiChannel);
                }
                if (anchor && used) {
                    if (!accepted) {
                        result = -2;
                    } else if (m_Children.Seek(anchor) && m_Children.InsertAfterCurrent(effect)) {
                        linked = true;
                        anchor->GetProperty(5, &newIn);
                    } else {
                        result = -2;
                    }
                } else {
                    if (!after) m_Children.SeekHead();
                    linked = after ? m_Children.Append(effect) : m_Children.InsertAfterCurrent(effect);
                    if (!linked) result = -2;
                }
                if (linked && K != kKindGrouper) {
                    CAudioEffect* before = nullptr;
                    CAudioEffect* next = nullptr;
                    m_Children.Neighbours(effect, &before, &next);
                    // Fits the effect between its neighbours: its output format (5) becomes the
                    // next child's input format (4), and its input becomes the output of the child
                    // before. Children of a grouper are not linked this way.
                    int32_t v = 0;
                    if (next && next->GetProperty(4, &v) == 0) effect->SetProperty(5, v);
                    if (before && before->GetProperty(5, &v) == 0) effect->SetProperty(4, v);
                }
            }
            if (done) {
                // Nothing of this chain changes.
            } else if (result == 0 && effect->GetKind() != kKindVirtual) {
                const int32_t r = StartJoiningChild(effect, newIn, newOut, true);
                if (r != 0) result = r;
            }
            // A child that could not be started is unlinked again, and clearing `linked` lets the
            // release below give up its reference.
            if (result != 0 && linked && !done) {
                if (m_Children.Seek(effect)) m_Children.RemoveCurrent();
                linked = false;
            }
        }
        if (result != 0 && !linked) effect->Release();
        SetFlags(EFFECT_MODIFIED);
    }
    if (held) held->Release();
    return result;
}

// ---------------------------------------------------------------------------
// Removal

int32_t CAudioEffChain::RemoveChild(CAudioEffect* effect, bool release) {
    if (!effect) return -16;
    EffectGuard lock(this, 111);
    bool found = false;
    {
        ChainLock chainLock(this);
        // Direct children are searched, not nested ones. An effect that is not here gives -7 and
        // keeps its reference.
        if (m_Children.GetCurrent() == effect || m_Children.Seek(effect)) {
            found = true;
            if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();
            if (HasFlags(EFFECT_ENGINE_GLOBAL)) StopGlobalEngine();
            // Stopping the engines may have moved the cursor, so the child is looked up again
            // before the node at the cursor is removed.
            m_Children.Seek(effect);
            m_Children.RemoveCurrent();
            m_InsideCursor = false;
            // The requester is a bare pointer and would otherwise outlive the child.
            if (m_Requester == effect) m_Requester = nullptr;
        }
    }
    if (!found) return -7;
    // Without release, the list's reference passes to the caller.
    if (release) effect->Release();
    SetFlags(EFFECT_MODIFIED);
    return 0;
}

int32_t CAudioEffChain::RemoveAllChildren() {
    EffectGuard lock(this, 114);
    // Stopped once up front; each RemoveChild then takes the child at the head until the list is
    // empty.
    if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();
    if (HasFlags(EFFECT_ENGINE_GLOBAL)) StopGlobalEngine();
    while (CAudioEffect* c = m_Children.PeekAt(0)) RemoveChild(c, true);
    SetFlags(EFFECT_MODIFIED);
    return 0;
}

// Collects the children to drop. unused = false: the id-list rules; true: the
// unused-effect rules. Dropped children go to `drop` (which holds them).
int32_t CAudioEffChain::CollectAndDrop(CAudioEffChain* drop, const int32_t* ids, int32_t count, bool unused) {
    std::vector<CAudioEffect*> dropped;
    {
        ChainLock lock(this);
        bool containerDropped = false;
        std::vector<CAudioEffect*> children;
        // The children are copied out first because the tests below can walk and change nested
        // lists. Removal from this list waits until the decisions are made.
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) children.push_back(c);
        for (CAudioEffect* c : children) {
            const int32_t k = c->GetKind();
            const int32_t cid = c->GetEffectId(0);
            bool keep = false;
            // Virtual effects and groupers are dropped under both sets of rules.
            if (k == kKindVirtual || k == kKindGrouper) {
                keep = false;
            } else if (k == kKindChain) {
                auto* sub = static_cast<CAudioEffChain*>(c);
                if (unused) {
                    // A nested chain is cleaned first and stays only if something is left in it.
                    sub->RemoveUnusedEffects();
                    keep = sub->GetChildCount() > 0;
                } else {
                    bool whole = false;
                    // Id 1 in the list keeps nested chains whole. Otherwise a nested chain is
                    // reduced by its own effect order when it has one, else by the list given
                    // here.
                    for (int32_t i = 0; i < count; ++i)
                        if (ids[i] == 1) whole = true;
                    if (whole) {
                        keep = true;
                    } else {
                        if (sub->m_EffectOrder)
                            sub->RemoveEffectsById(nullptr, 0);
                        else
                            sub->RemoveEffectsById(ids, count);
                        keep = sub->GetChildCount() > 0;
                    }
                }
                if (!keep && cid == 150) containerDropped = true;
            } else if (k == kKindCompound) {
                if (unused) {
                    auto* comp = static_cast<CAudioEffChain*>(c);
                    ChainLock inner(comp);
                    for (CAudioEffect* m = comp->m_Children.GetFirst(); m && !keep; m = comp->m_Children.GetNext()) {
                        // One member that is on, not reset or modified is enough to keep the whole
                        // compound.
                        if (m->IsOn(true) || !m->TestWasReset(true) || m->TestModified(true, true)) keep = true;
                    }
                } else {
                    for (int32_t i = 0; i < count; ++i)
                        if (ids[i] == cid) keep = true;
                }
            } else if (unused) {
                const bool off = !c->IsOn(true);
                const bool reset = c->TestWasReset(false);
                const bool modified = c->TestModified(false, true);
                // A plain effect is unused only if it is off, was reset and is unmodified at the
                // same time.
                keep = !(off && reset && !modified);
                // An effect with id 15 also goes when a nested chain with id 150 was dropped
                // earlier in the list.
                if (keep && cid == 15 && containerDropped) keep = false;
                if (keep) c->TestWasReset(true);
            } else {
                for (int32_t i = 0; i < count && !keep; ++i)
                    if (MatchEffectId(cid, ids[i])) keep = true;
                // A listed effect still goes when the factory cannot make its id.
                if (keep && !FactoryMakes(cid)) keep = false;
            }
            if (!keep) dropped.push_back(c);
        }
    }
    for (CAudioEffect* c : dropped) {
        if (RemoveChild(c, false) != 0) continue;
        // The child's reference moves to the collecting chain. Appending straight to its list
        // avoids Insert, so no formats are changed and nothing is started. Without a collecting
        // chain the child is released at once.
        if (!drop || drop->m_Children.Append(c) == false) c->Release();
    }
    return static_cast<int32_t>(dropped.size());
}

int32_t CAudioEffChain::RemoveEffectsById(const int32_t* ids, int32_t count) {
    // The ids name the effects that stay, not those that go: with 10 and 20 listed, a plain child
    // 30 is removed. Without a list the chain's own order is used, and without either nothing is
    // removed.
    if (!ids || count == 0) {
        ids = m_EffectOrder;
        count = m_EffectOrderLength;
    }
    if (!ids || count <= 0) return 0;
    // The dropped children are collected in a temporary chain, released at the end.
    auto* drop = new (std::nothrow) CAudioEffChain();
    const int32_t n = CollectAndDrop(drop, ids, count, false);
    if (drop) drop->Release();
    return n;
}

int32_t CAudioEffChain::RemoveUnusedEffects() {
    auto* drop = new (std::nothrow) CAudioEffChain();
    CollectAndDrop(drop, nullptr, 0, true);
    if (drop) drop->Release();
    // Returns how many children are left, whereas RemoveEffectsById returns how many were picked
    // for removal.
    return GetChildCount();
}

// ---------------------------------------------------------------------------
// Replace and swap

CAudioEffect* CAudioEffChain::ReplaceEffect(CAudioEffect* old, CAudioEffect* replacement, bool releaseOld) {
    if (!old || !replacement) return nullptr;
    EffectGuard lock(this, 129);
    ChainLock chainLock(this);
    if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) {
        if (c == old) {
            // The node keeps its place and takes over the caller's reference to the replacement.
            // When the old effect is not found the result is null and the caller still owns the
            // replacement.
            m_Children.SetCurrentData(replacement);
            if (m_Requester == old) m_Requester = nullptr;
            // The replacement is brought to the chain's playing state: the global start unless it
            // already runs, then the local start with the formats of the old effect. Errors from
            // these starts do not undo the replacement.
            if (HasFlags(EFFECT_GLOBAL_PLAYING) && replacement->GetKind() != kKindVirtual &&
                !replacement->HasFlags(EFFECT_GLOBAL_PLAYING)) {
                EffectPlayInfo info{};
                if (CopyPlayInfo(&info, nullptr) == 0) replacement->GlobalPlayStart(&info);
            }
            if (HasFlags(EFFECT_LOCAL_PLAYING)) {
                int32_t in = 0, out = 0;
                old->GetProperty(4, &in);
                old->GetProperty(5, &out);
                replacement->SetProperty(4, in);
                replacement->SetProperty(5, out);
                WireChildFillSource(replacement);
                replacement->LocalPlayStart(0);
            }
            if (releaseOld) {
                // The old effect may be held elsewhere and live on, so its local playing is
                // stopped before the list's reference goes. Without releaseOld that reference is
                // left to the caller.
                if (old->HasFlags(EFFECT_LOCAL_PLAYING)) old->LocalPlayStop();
                old->Release();
            }
            SetFlags(EFFECT_MODIFIED);
            return replacement;
        }
        if (c->GetKind() == kKindChain) {
            auto* sub = static_cast<CAudioEffChain*>(c);
            bool inside = false;
            {
                ChainLock subLock(sub);
                const int32_t id = old->GetEffectId(0);
                // The id only narrows the search; the pointer decides, since several effects can
                // share an id.
                for (CAudioEffect* e = sub->FindFirst(id, kFindNoCreate); e; e = sub->FindNext(id, kFindNoCreate))
                    if (e == old) {
                        inside = true;
                        break;
                    }
            }
            if (inside) {
                CAudioEffect* r = sub->ReplaceEffect(old, replacement, releaseOld);
                SetFlags(EFFECT_MODIFIED);
                return r;
            }
        }
    }
    SetFlags(EFFECT_MODIFIED);
    return nullptr;
}

CAudioEffect* CAudioEffChain::ReplaceEffectById(CAudioEffect* old, int32_t effectId, bool releaseOld) {
    if (!old) return nullptr;
    CAudioEffect* e = CreateEffect(effectId, nullptr);
    if (!e) return nullptr;
    CAudioEffect* r = ReplaceEffect(old, e, releaseOld);
    // The new effect found no place in the chain, so the reference from its creation is given back
    // here.
    if (!r) e->Release();
    return r;
}

CAudioEffect* CAudioEffChain::ReplaceAt(int32_t position, int32_t effectId, bool releaseOld) {
    CAudioEffect* old = GetChildAt(position);
    if (!old) return nullptr;
    return ReplaceEffectById(old, effectId, releaseOld);
}

int32_t CAudioEffChain::SwapEffects(CAudioEffect* a, CAudioEffect* b) {
    if (!a || !b) return -2;
    if (GetKind() == kKindCompound) return -1;
    CAudioEffect* ha = HoldReference(a);
    CAudioEffect* hb = HoldReference(b);
    CAudioEffect* first = nullptr;
    CAudioEffect* second = nullptr;
    {
        ChainLock lock(this);
        // Finds the two places in list order, whichever way round the caller named them. When a
        // and b are the same effect, its partner is the next plain or compound child.
        for (CAudioEffect* c = m_Children.GetFirst(); c && !second; c = m_Children.GetNext()) {
            const int32_t k = c->GetKind();
            if (k != kKindPlain && k != kKindCompound) continue;
            if (!first) {
                if (c == a || c == b) first = c;
            } else if (a == b || c == a || c == b) {
                second = c;
            }
        }
    }
    int32_t result = -2;
    {
        EffectGuard guard(this, 130);
        if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();
        if (first && second) {
            // The first place takes the second partner, then the second place the
            // first; the list holds the second partner twice in between.
            bool ok = false;
            {
                ChainLock lock(this);
                if (m_Children.Seek(first)) {
                    // For A, B, C and a swap of C with A, the list reads C, B, C after this step.
                    // The scan behind the first place then reaches the last node and puts A there,
                    // giving C, B, A. The reference counts stay right because each effect ends up
                    // in the list once.
                    m_Children.SetCurrentData(second);
                    // Find the second partner's original node: the first node holding it
                    // after the first place.
                    CAudioEffect* c = m_Children.GetNext();
                    for (; c; c = m_Children.GetNext())
                        if (c == second) {
                            m_Children.SetCurrentData(first);
                            ok = true;
                            break;
                        }
                }
            }
            SetFlags(EFFECT_MODIFIED);
            result = ok ? 0 : -2;
        }
    }
    // Released after the guard's scope, through the held pointers, since for a virtual effect
    // these differ from a and b.
    if (ha) ha->Release();
    if (hb) hb->Release();
    return result;
}

// ---------------------------------------------------------------------------
// Copies

CAudioEffect* CAudioEffChain::Duplicate(uint32_t flags) {
    EffectGuard lock(this, 102);
    CAudioEffect* copy = CAudioEffect::Duplicate(flags);
    if (!copy || copy == this) return copy;
    CAudioEffChain* target = AsChain(copy);
    if (!target) return copy;
    target->SetChannelCount(m_ChannelCount);
    // The order goes over before the children, so that searches in the copy can already use it.
    if (m_EffectOrder) target->SetEffectOrder(m_EffectOrder, m_EffectOrderLength);
    const int32_t kind = GetKind();
    ChainLock chainLock(this);
    // Each call into a child may walk this chain; the place is found again after it.
    std::vector<CAudioEffect*> children;
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) children.push_back(c);
    for (CAudioEffect* c : children) {
        if (kind == kKindCompound) {
            // A compound copy is searched for its own members; they receive values by parameter
            // position and the mode, and no child is duplicated.
            CAudioEffect* t = target->FindFirst(c->GetEffectId(0), 0);
            if (!t) continue;
            const int32_t n = c->GetParameterCount(0, 0);
            for (int32_t i = 0; i < n; ++i)
                t->SetParameterValueAt(i, c->GetParameterValueAt(i, nullptr), false, false);
            t->SetMode(c->GetMode(), true);
        } else if (kind == kKindGrouper) {
            CAudioEffect* d = c->Duplicate(flags);
            if (!d) continue;
            if (target->Append(d) == 0) d->SetMode(kModeInGrouper, true);
        } else {
            CAudioEffect* d = c->Duplicate(flags);
            if (!d) continue;
            CAudioEffect* existing = nullptr;
            // The copy may already contain an effect of this category, which is then replaced so
            // that it does not appear twice. Id 1 is exempt, so several children with that id are
            // each carried over.
            if (d->GetEffectId(0) != 1) existing = target->FindFirst(d->GetEffectId(0), kFindCategory | kFindNoCreate);
            if (existing && existing != d) {
                if (!target->ReplaceEffect(existing, d, true)) d->Release();
            } else {
                target->Append(d);
            }
        }
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Snapshots

const uint32_t* CAudioEffChain::GetSnapshot(int32_t filter, int32_t* outWordCount) {
    if (outWordCount) *outWordCount = 0;
    ChainLock lock(this);
    std::vector<std::vector<uint32_t>> blocks;
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) {
        int32_t n = 0;
        const uint32_t* b = c->GetSnapshot(filter, &n);
        if (!b) return nullptr;
        if (n <= 0) n = static_cast<int32_t>(b[0]);
        // A child without a usable block gets a placeholder of four words whose first word is its
        // length. SetSnapshot steps over it, because it applies blocks of at least five words.
        if (n <= 3)
            blocks.push_back({4, 0, 0, 0});
        else
            blocks.emplace_back(b, b + n);
    }
    uint64_t sum = 0;
    for (const auto& b : blocks) sum += b.size();
    // Five header words, then a position word and the block for each child. Two blocks of 6 and 4
    // words give 2 + 10 + 5 = 17.
    const uint64_t total = blocks.size() + sum + 5;
    delete[] m_Snapshot;
    m_Snapshot = nullptr;
    if (total > 0x7FFFFFFF) return nullptr;
    m_Snapshot = new (std::nothrow) uint32_t[static_cast<size_t>(total)]();
    if (!m_Snapshot) return nullptr;
    uint32_t* w = m_Snapshot;
    w[0] = static_cast<uint32_t>(total);
    w[1] = static_cast<uint32_t>(GetEffectId(0));
    w[2] = GetMode();
    w[3] = static_cast<uint32_t>(blocks.size());
    w[4] = static_cast<uint32_t>(sum);
    size_t at = 5;
    uint32_t position = 0;
    for (const auto& b : blocks) {
        w[at++] = position++;
        std::memcpy(&w[at], b.data(), b.size() * sizeof(uint32_t));
        at += b.size();
    }
    // The children's own blocks are freed now that they are copied.
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) c->FreeSnapshot();
    if (outWordCount) *outWordCount = static_cast<int32_t>(total);
    // The chain keeps ownership, and the next GetSnapshot frees this memory.
    return m_Snapshot;
}

int32_t CAudioEffChain::SetSnapshot(const uint32_t* w) {
    if (!w) return -3;
    const uint64_t n = w[0];
    // The first word gives the total length and bounds the reading below, so the caller must
    // supply that many words. A snapshot of another effect id is refused before anything is
    // changed.
    if (n < 4 || w[1] != static_cast<uint32_t>(GetEffectId(0))) return -2;
    SetMode(static_cast<uint16_t>(w[2]), true);
    // Four words are a header without room for children, valid only if it announces none.
    if (n < 5) return w[3] == 0 ? 0 : -2;
    const uint64_t count = w[3];
    uint64_t at = 5;
    for (uint64_t i = 0; i < count; ++i) {
        // Each child: its position word, then its block with its own length word.
        if (at + 2 > n) return -2;
        const uint32_t* block = &w[at + 1];
        const uint64_t len = block[0];
        // The block must end within the total. With 17 words and blocks of 6 and 4, `at` goes from
        // 5 to 12 to 17. A bad length ends the call with -2, but the mode and earlier children
        // stay applied.
        if (len < 1 || at + 1 + len > n) return -2;
        // A child block is applied only through a copy that cannot run past it.
        std::vector<uint32_t> copy(block, block + len);
        const int32_t id = len >= 2 ? static_cast<int32_t>(copy[1]) : 0;
        if (GetKind() == kKindCompound) {
            // A compound applies the block to the member it already has. Other chains create an
            // effect and append it behind the children present, so those are not replaced.
            CAudioEffect* c = FindFirst(id, kFindNoCreate);
            if (c && len >= 5) c->SetSnapshot(copy.data());
        } else if (len >= 5) {
            CAudioEffect* c = CreateEffect(id, nullptr);
            if (c) {
                c->SetSnapshot(copy.data());
                Append(c);
            }
        }
        at += 1 + len;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Switching, bypass and tests

uint16_t CAudioEffChain::SetMode(uint16_t mode, bool notify) {
    EffectGuard lock(this, 118);
    return CAudioEffect::SetMode(mode, notify);
}

bool CAudioEffChain::SwitchOn(bool on, bool selfOnly, bool remember) {
    EffectGuard lock(this, 119);
    if (selfOnly) {
        // Local playing is stopped while the chain still counts as on, before the switch changes.
        if (!on && CAudioEffect::IsOn() && HasFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
        CAudioEffect::SwitchOn(on, true, remember);
        return true;
    }
    ChainLock chainLock(this);
    bool all = true;
    // Here the children are switched and the chain's own switch stays as it is. The walk ends at
    // the first child that refuses, so later ones are left unchanged.
    for (CAudioEffect* c = m_Children.GetFirst(); c && all; c = m_Children.GetNext())
        all = c->SwitchOn(on, false, remember);
    return all;
}

bool CAudioEffChain::RestoreSwitch(bool) {
    EffectGuard lock(this, 126);
    // The chain restores its own switch only if one was remembered, while the children are asked
    // without that test.
    if (GetMode() & kModeSwitchRemembered) CAudioEffect::RestoreSwitch(false);
    {
        ChainLock chainLock(this);
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) c->RestoreSwitch(true);
    }
    return IsOn(true);
}

bool CAudioEffChain::IsOn(bool deep) {
    EffectGuard lock(this, 121);
    if (!CAudioEffect::IsOn(false)) return false;
    if (!deep) return true;
    ChainLock chainLock(this);
    // A deep test needs one child that is on, so an empty chain counts as off even when its own
    // switch is on.
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
        if (c->IsOn(true)) return true;
    return false;
}

bool CAudioEffChain::SetBypass(bool bypass, bool selfOnly, bool remember) {
    EffectGuard lock(this, 120);
    if (selfOnly) {
        CAudioEffect::SetBypass(bypass, true, remember);
        return true;
    }
    ChainLock chainLock(this);
    bool all = true;
    for (CAudioEffect* c = m_Children.GetFirst(); c && all; c = m_Children.GetNext())
        all = c->SetBypass(bypass, false, remember);
    return all;
}

bool CAudioEffChain::RestoreBypass(bool) {
    EffectGuard lock(this, 127);
    if (GetMode() & kModeBypassRemembered) CAudioEffect::RestoreBypass(false);
    {
        ChainLock chainLock(this);
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
            if (c->GetMode() & kModeBypassRemembered) c->RestoreBypass(true);
    }
    return IsBypassed(true);
}

bool CAudioEffChain::IsBypassed(bool deep) {
    EffectGuard lock(this, 122);
    if ((GetMode() & kModeBypass) && !TestCapabilityFlags(kCapNoBypass)) return true;
    if (!deep) return false;
    ChainLock chainLock(this);
    bool any = false;
    const bool compound = GetKind() == kKindCompound;
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) {
        // Automatically inserted members of a compound do not count. The others must each be
        // bypassed, and `any` keeps a chain without such children from counting as bypassed.
        if (compound && c->TestCapabilityFlags(kCapAutoInserted)) continue;
        any = true;
        if (!c->IsBypassed(true)) return false;
    }
    return any;
}

bool CAudioEffChain::TestModified(bool clear, bool deep) {
    EffectGuard lock(this, 123);
    bool modified = CAudioEffect::TestModified(clear, false);
    if (deep) {
        ChainLock chainLock(this);
        // The walk does not stop at the first modified child, since `clear` has to reach the
        // remaining ones too.
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
            if (c->TestModified(clear, true)) modified = true;
    }
    return modified;
}

bool CAudioEffChain::IsActive() {
    EffectGuard lock(this, 124);
    if (!CAudioEffect::IsActive()) return false;
    ChainLock chainLock(this);
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
        if (c->IsActive() || c->HoldsOutput()) return true;
    return false;
}

bool CAudioEffChain::ChangesSignal() {
    EffectGuard lock(this, 125);
    ChainLock chainLock(this);
    // Unlike IsActive, this does not look at the chain's own state, just at the children.
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
        if (c->ChangesSignal() || c->HoldsOutput()) return true;
    return false;
}

void CAudioEffChain::ResetToDefaults() {
    EffectGuard lock(this, 115);
    {
        ChainLock chainLock(this);
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) c->ResetToDefaults();
    }
    SetFlags(EFFECT_MODIFIED);
}

int32_t CAudioEffChain::GetProcessingCost() {
    ChainLock chainLock(this);
    int32_t sum = 0;
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
        if (c->IsOn(true)) sum += c->GetProcessingCost();
    return sum;
}

CAEChannelBuffers* CAudioEffChain::GetMarkerBuffer(bool make) {
    if (make) {
        if (!m_ChannelBuffers) {
            // The set has no constructor, so Init must follow at once. An existing set is merely
            // reset, which keeps its scratch memory for the next block. Without `make` the result
            // can be null.
            m_ChannelBuffers = new (std::nothrow) CAEChannelBuffers;
            if (m_ChannelBuffers) m_ChannelBuffers->Init();
        } else {
            m_ChannelBuffers->Reset();
        }
    }
    return m_ChannelBuffers;
}

// ---------------------------------------------------------------------------
// Parameters with a filter

CAudioEffect* CAudioEffChain::FilteredEffect(int32_t filter, int32_t ordinal) {
    if (filter == 0) return nullptr;
    int32_t n = 0;
    // Ordinals count matches from 0. The flags are 0, so a filter from the effect order can create
    // the effect when it is absent, even if the caller only wants to read a parameter. The walk
    // moves the cursor, which is why callers hold a ChainLock.
    for (CAudioEffect* e = FindFirst(filter, 0); e; e = FindNext(filter, 0))
        if (n++ == ordinal) return e;
    return nullptr;
}

int32_t CAudioEffChain::GetParameterCount(int32_t filter, int32_t ordinal) {
    if (!filter) return CAudioEffect::GetParameterCount();
    ChainLock lock(this);
    CAudioEffect* e = FilteredEffect(filter, ordinal);
    // The qualified call bypasses the override, so an effect that is itself a chain answers with
    // its own parameters. No match gives 0.
    return e ? e->CAudioEffect::GetParameterCount() : 0;
}

const char* CAudioEffChain::GetParameterName(int32_t id, int32_t filter, int32_t ordinal) {
    if (!filter) return CAudioEffect::GetParameterName(id);
    ChainLock lock(this);
    CAudioEffect* e = FilteredEffect(filter, ordinal);
    return e ? e->CAudioEffect::GetParameterName(id) : nullptr;
}

const char* CAudioEffChain::GetParameterNameAt(int32_t position, int32_t filter, int32_t ordinal) {
    if (!filter) return CAudioEffect::GetParameterNameAt(position);
    ChainLock lock(this);
    CAudioEffect* e = FilteredEffect(filter, ordinal);
    return e ? e->CAudioEffect::GetParameterNameAt(position) : nullptr;
}

int32_t CAudioEffChain::GetParameterRange(int32_t id, float* minimum, float* maximum, float* defaultValue,
                                          int32_t filter, int32_t ordinal) {
    if (!filter) return CAudioEffect::GetParameterRange(id, minimum, maximum, defaultValue);
    ChainLock lock(this);
    CAudioEffect* e = FilteredEffect(filter, ordinal);
    return e ? e->CAudioEffect::GetParameterRange(id, minimum, maximum, defaultValue) : 0;
}

int32_t CAudioEffChain::GetParameterRangeAt(int32_t position, float* minimum, float* maximum, float* defaultValue,
                                            int32_t filter, int32_t ordinal) {
    if (!filter) return CAudioEffect::GetParameterRangeAt(position, minimum, maximum, defaultValue);
    ChainLock lock(this);
    CAudioEffect* e = FilteredEffect(filter, ordinal);
    return e ? e->CAudioEffect::GetParameterRangeAt(position, minimum, maximum, defaultValue) : 0;
}

float CAudioEffChain::GetChildParameterValue(int32_t parameterId, int32_t filter, int32_t ordinal) {
    ChainLock lock(this);
    CAudioEffect* e = FilteredEffect(filter, ordinal);
    // A missing effect gives 0.0, which cannot be told from a real value of 0.
    return e ? e->CAudioEffect::GetParameterValue(parameterId) : 0.0f;
}

float CAudioEffChain::GetChildParameterValueAt(int32_t index, int32_t filter, int32_t ordinal) {
    ChainLock lock(this);
    CAudioEffect* e = FilteredEffect(filter, ordinal);
    return e ? e->CAudioEffect::GetParameterValueAt(index) : 0.0f;
}

float CAudioEffChain::GetParameterValue(int32_t id, AutomationRequest* request, int32_t filter, int32_t ordinal) {
    if (!filter) return CAudioEffect::GetParameterValue(id, request);
    return GetChildParameterValue(id, filter, ordinal);
}

float CAudioEffChain::GetParameterValueAt(int32_t position, AutomationRequest* request, int32_t filter,
                                          int32_t ordinal) {
    if (!filter) return CAudioEffect::GetParameterValueAt(position, request);
    return GetChildParameterValueAt(position, filter, ordinal);
}

void CAudioEffChain::SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t filter,
                                       int32_t ordinal) {
    if (!filter) return CAudioEffect::SetParameterValue(id, value, notify, clamp);
    ChainLock lock(this);
    // For a child the value is set without notification and with clamping, whatever the caller
    // passed for the two.
    if (CAudioEffect* e = FilteredEffect(filter, ordinal)) e->CAudioEffect::SetParameterValue(id, value, false, true);
}

void CAudioEffChain::SetParameterValueAt(int32_t position, float value, bool notify, bool clamp, int32_t filter,
                                         int32_t ordinal) {
    if (!filter) return CAudioEffect::SetParameterValueAt(position, value, notify, clamp);
    ChainLock lock(this);
    if (CAudioEffect* e = FilteredEffect(filter, ordinal))
        e->CAudioEffect::SetParameterValueAt(position, value, false, true);
}

// ---------------------------------------------------------------------------
// Settings copy

namespace {
// The effects a search with id 0 yields, depth-first (virtual effects by their
// processing effect).
std::vector<CAudioEffect*> AllEffects(CAudioEffect* chain) {
    std::vector<CAudioEffect*> out;
    // The walk uses the chain's search cursor and does not lock it, so callers hold the chain
    // locked. No effect is created during the walk.
    for (CAudioEffect* e = chain->FindFirst(0, kFindNoCreate); e; e = chain->FindNext(0, kFindNoCreate))
        out.push_back(e->GetKind() == kKindVirtual ? e->GetProcessingEffect(false) : e);
    return out;
}
bool HasId(const std::vector<CAudioEffect*>& list, int32_t id) {
    for (CAudioEffect* e : list)
        if (e->GetEffectId(0) == id) return true;
    return false;
}
CAudioEffect* FirstOfId(const std::vector<CAudioEffect*>& list, int32_t id) {
    for (CAudioEffect* e : list)
        if (e->GetEffectId(0) == id) return e;
    return nullptr;
}
// The chain directly holding `e` inside `root` (root itself included), or none.
CAudioEffChain* OwnerOf(CAudioEffChain* root, CAudioEffect* e) {
    const int32_t n = root->GetChildCount();
    for (int32_t i = 0; i < n; ++i) {
        CAudioEffect* c = root->GetChildAt(i);
        // Compares pointers, not ids, and reaches children by position, so the search cursor is
        // not needed for the recursion.
        if (c == e) return root;
        if (CAudioEffChain* sub = AsChain(c))
            if (CAudioEffChain* o = OwnerOf(sub, e)) return o;
    }
    return nullptr;
}
}  // namespace

int32_t CAudioEffChain::CopySettingsFrom(CAudioEffect* source, uint32_t flags) {
    if (!source) return -3;
    if (source == this) return 0;
    // Flag 2 wins over flag 1, so with both set unmodified effects of the source are taken over as
    // well.
    if ((flags & 2) && (flags & 1)) flags &= ~1u;
    if (source->GetKind() != kKindChain) return 0;
    // Copies just the chain's own parameters and leaves the children alone. The values are set
    // silently and followed by a single change call with -1.
    if (flags & 0x10) {
        const int32_t n = source->CAudioEffect::GetParameterCount();
        for (int32_t i = 0; i < n; ++i) {
            float mn, mx, df;
            if (!source->CAudioEffect::GetParameterRangeAt(i, &mn, &mx, &df)) continue;
            CAudioEffect::SetParameterValueAt(i, source->CAudioEffect::GetParameterValueAt(i), false, false);
        }
        OnParameterChanged(-1);
        return 0;
    }
    // The merge is done in a duplicate, so the source's own child list is not rearranged.
    CAudioEffChain* dup = AsChain(source->Duplicate(0x4));
    if (!dup) return -2;
    {
        ChainLock dupLock(dup);
        ChainLock myLock(this);
        const std::vector<CAudioEffect*> mine = AllEffects(this);
        // (2) Effects of the copy that this chain lacks, or that stay as they are here.
        for (CAudioEffect* c : AllEffects(dup)) {
            CAudioEffect* x = FirstOfId(mine, c->GetEffectId(0));
            const bool unmodified = !c->TestModified(false, true);
            CAudioEffChain* owner = OwnerOf(dup, c);
            if (!owner) continue;
            if (!x) {
                // An effect missing here is dropped from the copy with flag 8, or with flag 1 when
                // it is unmodified.
                if ((flags & 8) || ((flags & 1) && unmodified)) owner->RemoveChild(c, true);
            } else if ((flags & 1) && unmodified) {
                // With flag 1 an unmodified source effect must not overwrite ours, so our instance
                // takes its place in the copy. The added reference belongs to the copy and keeps
                // the effect alive when this chain is emptied below.
                x->AddReference();
                if (!owner->ReplaceEffect(c, x, true)) x->Release();
            }
        }
        // (3) Effects of this chain the copy lacks are inserted before the copy's
        // instance of the first later effect of this chain that the copy has.
        if (!(flags & 4)) {
            const EffectReplacement* pending = source->GetPendingReplacement();
            for (size_t i = 0; i < mine.size(); ++i) {
                CAudioEffect* x = mine[i];
                const int32_t id = x->GetEffectId(0);
                // Listed anew each time, because the previous pass may have inserted something.
                std::vector<CAudioEffect*> theirs = AllEffects(dup);
                if (HasId(theirs, id)) continue;
                if (TestModified(false, false) && pending && pending->replaced &&
                    pending->replaced->FindFirst(id, kFindNoCreate))
                    continue;
                CAudioEffect* before = nullptr;
                // With 10, 20, 30 here and 10, 30 in the copy, effect 20 finds the copy's 30 and
                // goes in before it. If the copy has none of the later effects, it goes to the
                // front.
                for (size_t j = i + 1; j < mine.size() && !before; ++j)
                    before = FirstOfId(theirs, mine[j]->GetEffectId(0));
                x->AddReference();
                CAudioEffChain* owner = before ? OwnerOf(dup, before) : dup;
                if (!owner) owner = dup;
                if (before)
                    owner->Insert(x, before, false);
                else
                    dup->Insert(x, nullptr, false);
            }
        }
    }
    // (4) The copy's direct children become this chain's children.
    RemoveAllChildren();
    std::vector<CAudioEffect*> direct;
    {
        ChainLock dupLock(dup);
        for (CAudioEffect* c = dup->m_Children.GetFirst(); c; c = dup->m_Children.GetNext()) direct.push_back(c);
    }
    // Append takes over the added reference, and the copy gives up its own when it is released, so
    // each child ends with this chain as holder.
    for (CAudioEffect* c : direct) Append(c->AddReference());
    dup->Release();
    return 0;
}

// ---------------------------------------------------------------------------
// Compound chain

CAudioEffect* CCompoundEffChain::FindFirst(int32_t id, uint32_t flags) {
    m_Reported = false;
    CAudioEffect* r = CAudioEffChain::FindFirst(id, flags);
    // With this flag a hit among the members stands for the compound, so the caller gets the
    // compound instead of the member. m_Reported records that this has happened. Id 4 is exempt,
    // so the members can still be walked directly.
    if (r && r != this && (flags & kFindCompoundItself) && id != 4) {
        m_Reported = true;
        return this;
    }
    return r;
}

CAudioEffect* CCompoundEffChain::FindNext(int32_t id, uint32_t flags) {
    CAudioEffect* r = CAudioEffChain::FindNext(id, flags);
    if ((flags & kFindCompoundItself) && id != 4) {
        // The compound is reported at most once per walk, however many members match. Without this
        // test a loop over the matches would return it again for each one.
        if (!r || m_Reported) return nullptr;
        m_Reported = true;
        return this;
    }
    return r;
}

int32_t CCompoundEffChain::InsertNew(int32_t effectId, CAudioEffect* reference, bool after) {
    // Unlike the base method, no creation information is passed, so a member gets neither channel
    // grouping nor a sample rate from here.
    CAudioEffect* e = CreateEffect(effectId, nullptr);
    if (!e) return -2;
    return Insert(e, reference, after);
}

int32_t CCompoundEffChain::GetProcessingCost() {
    const int32_t id = GetEffectId(0);
    // The cost is fixed by the compound's own id and does not depend on which members are on. Both
    // bounds are inclusive: id 45 lies in 41 to 58 and costs 5, while id 60 lies in no range and
    // costs 0.
    auto in = [id](int32_t lo, int32_t hi) { return id >= lo && id <= hi; };
    if (in(22, 38) || in(41, 58) || id == 237) return 5;
    if (in(61, 78) || in(81, 98) || in(101, 118) || in(121, 138) || in(171, 188)) return 3;
    if (id == 203) return 10;
    if (id == 210) return 4;
    if (id == 239) return 15;
    return 0;
}

int32_t CCompoundEffChain::CopySettingsFrom(CAudioEffect* source, uint32_t flags) {
    if (!source) return -3;
    if (source == this) return 0;
    ChainLock lock(this);
    std::vector<CAudioEffect*> children;
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) children.push_back(c);
    for (CAudioEffect* c : children) {
        // Members are matched by equal id with automatically inserted ones left out, and the
        // source is not made to create missing effects.
        CAudioEffect* s = source->FindFirst(c->GetEffectId(0), kFindVisibleOnly | kFindNoCreate);
        if (!s || s == c) continue;
        // Flag 2 copies each matching member, flag 1 just those modified in the source; with
        // neither nothing is copied. Members without a counterpart keep their settings.
        if ((flags & 2) || ((flags & 1) && s->TestModified(false, true))) c->CopySettingsFrom(s, flags);
    }
    return 0;
}
