// How a chain starts and stops for playback and how a block flows through its
// children: the chain pulls from its last child, each child through the fill
// callback from the child before it, and the first child from the chain's input.
#include <algorithm>
#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/EffectFactory.h"

namespace {

// Starts, stops and runs a chain of effects. Starting hands each child its formats and, for queued
// playback, wires its fill source. Process pulls from the last child, and ChainFillCallback takes
// a child's request for input to FillFromPredecessor, which pulls from the child before or from
// the chain's input. The chain's own fill context carries position and stream markers between the
// children's contexts, and m_Requester names the child whose marker request is running. Where both
// locks are taken, EffectGuard comes before ChainLock, and GetData pulls run after ChainLock is
// released.
class ChainLock {
public:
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

// Bypasses `e` for one pull when the chain is bypassed and `e` may be bypassed;
// the mode word (and with it the modified flag) is put back afterwards.
class PullBypass {
public:
    PullBypass(CAudioEffect* chain, CAudioEffect* e) : e_(e) {
        // The qualified call asks the base class's own state and not an override. An effect
        // already bypassed is left alone, so the destructor does not touch its mode.
        if (e_ && chain->CAudioEffect::IsBypassed(false) && !e_->TestCapabilityFlags(kCapNoBypass) &&
            !(e_->GetMode() & kModeBypass)) {
            saved_ = e_->GetMode();
            e_->SetMode(static_cast<uint16_t>(saved_ | kModeBypass), false);
            active_ = true;
        }
    }
    ~PullBypass() {
        if (active_) e_->SetMode(saved_, false);
    }
    PullBypass(const PullBypass&) = delete;
    PullBypass& operator=(const PullBypass&) = delete;

private:
    CAudioEffect* e_;
    uint16_t saved_ = 0;
    bool active_ = false;
};

void DeleteMarkers(EffectFillContext* ctx) {
    if (!ctx) return;
    while (EngineNode* n = RemHead(&ctx->pendingMarkers, &ctx->pendingMarkerCount))
        DisposeStreamMarker(reinterpret_cast<StreamMarker*>(n));
}

// Moves ownership node by node from the head, so the order stays and both counts follow.
void MoveMarkers(EffectFillContext* from, EffectFillContext* to) {
    while (EngineNode* n = RemHead(&from->pendingMarkers, &from->pendingMarkerCount))
        AddTail(&to->pendingMarkers, n, &to->pendingMarkerCount);
}

}  // namespace

bool CAudioEffChain::IsQueued() {
    // A chain with an asynchronous fill function counts as queued as soon as it pulls; otherwise
    // the two bits 0xC0 decide.
    const int32_t f = m_PlayInfo.flags;
    if (HasFlags(EFFECT_HAS_ASYNCH_FILL_FUNC) && (f & kPlayPull)) return true;
    return (f & 0xC0) == kPlayQueuedPulled || (f & 0xC0) == kPlayQueuedDelayed;
}

int32_t CAudioEffChain::CopyPlayInfo(EffectPlayInfo* destination, const EffectPlayInfo* source) {
    if (!destination) return -16;
    *destination = source ? *source : m_PlayInfo;
    destination->flags &= ~(0x02 | 0x04 | 0x08);
    if (GetKind() == kKindGrouper) return 0;
    // The copy trades the queued bits for kPlayPull, so children of a queued chain are started as
    // pulled; pull or in-place next to the queued bits is refused. A grouper has returned above
    // with its queued bits kept.
    if (destination->flags & (kPlayQueuedPulled | kPlayQueuedDelayed)) {
        if (destination->flags & (kPlayPull | kPlayInPlace)) return -14;
        destination->flags = (destination->flags & ~(kPlayQueuedPulled | kPlayQueuedDelayed)) | kPlayPull;
    }
    return 0;
}

int32_t CAudioEffChain::GlobalPlayStart(EffectPlayInfo* info) {
    EffectGuard lock(this, 103);
    ChainLock chainLock(this);
    EffectPlayInfo copy{};
    int32_t result = 0;
    if (info) result = CopyPlayInfo(&copy, info);
    if (result == 0) {
        // GetFirst and GetNext share a cursor inside the list, so the loop body must not walk
        // m_Children itself.
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) {
            result = c->GlobalPlayStart(info ? &copy : nullptr);
            if (result != 0) break;
        }
    }
    if (result == 0) result = CAudioEffect::GlobalPlayStart(info);
    if (result != 0) {
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
            if (c->HasFlags(EFFECT_GLOBAL_PLAYING)) c->GlobalPlayStop();
        CAudioEffect::GlobalPlayStop();
    }
    return result;
}

int32_t CAudioEffChain::GlobalPlayStop() {
    EffectGuard lock(this, 104);
    ChainLock chainLock(this);
    int32_t first = 0;
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
        if (c->HasFlags(EFFECT_GLOBAL_PLAYING)) {
            // A failing child does not end the loop; the first error is kept and reported before
            // the chain's own.
            const int32_t r = c->GlobalPlayStop();
            if (r != 0 && first == 0) first = r;
        }
    const int32_t own = CAudioEffect::GlobalPlayStop();
    return first != 0 ? first : own;
}

int32_t CAudioEffChain::LocalPlayStart(uint32_t flags) {
    int32_t result = CAudioEffect::LocalPlayStart(flags);
    if (result != 0) return result;
    EffectGuard lock(this, 105);
    ChainLock chainLock(this);
    const bool queued = IsQueued();
    int32_t format = 0, chainOut = 0;
    GetProperty(4, &format);
    GetProperty(5, &chainOut);
    std::vector<CAudioEffect*> started;
    const int32_t n = m_Children.Count();
    int32_t i = 0;
    // The format runs along the chain: each child's output is the next one's input. In a queued
    // chain of three, the first two choose their working format and the third must deliver the
    // chain's output format; otherwise all stay at the chain's input format.
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext(), ++i) {
        int32_t out = format;
        if (queued) out = (i == n - 1) ? chainOut : c->GetWorkingFormatFor(format);
        c->SetProperty(4, format);
        c->SetProperty(5, out);
        if (queued) WireChildFillSource(c);
        result = c->LocalPlayStart(flags);
        if (result != 0) break;
        started.push_back(c);
        format = out;
    }
    if (result != 0) {
        // The failed child is not in `started`, so it is not stopped here; the others stop in
        // reverse order.
        for (auto it = started.rbegin(); it != started.rend(); ++it) (*it)->LocalPlayStop();
        CAudioEffect::LocalPlayStop();
    }
    return result;
}

int32_t CAudioEffChain::LocalPlayStop() {
    EffectGuard lock(this, 106);
    int32_t first = 0;
    {
        ChainLock chainLock(this);
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
            if (c->HasFlags(EFFECT_LOCAL_PLAYING)) {
                const int32_t r = c->LocalPlayStop();
                if (r != 0 && first == 0) first = r;
            }
    }
    // After a failed child the chain's own stop is left out and m_Requester stays set.
    if (first != 0) return first;
    m_Requester = nullptr;
    return CAudioEffect::LocalPlayStop();
}

int32_t CCompoundEffChain::LocalPlayStop() {
    EffectGuard lock(this, 7);
    if (!HasFlags(EFFECT_LOCAL_PLAYING)) return 0;
    // Goes straight to the base class and past CAudioEffChain::LocalPlayStop, so the children are
    // not stopped here.
    return CAudioEffect::LocalPlayStop();
}

int32_t CAudioEffChain::ProcessInPlace(void* buffer, int32_t length) {
    EffectGuard lock(this, 107);
    ChainLock chainLock(this);
    // The children work one after another on the same buffer, each on the result of the one
    // before. Bypassed or switched-off children are skipped, and what PutData answers is not
    // checked.
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
        if (!(c->GetMode() & (kModeBypass | kModeOff))) c->PutData(buffer, length, -1, nullptr, nullptr);
    return 0;
}

int32_t CAudioEffChain::Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) {
    const int32_t check = CheckProcessArgs(buffer, length, channels);
    if (check < 0) return check;
    CAudioEffect* last = nullptr;
    {
        ChainLock chainLock(this);
        EffectRateRecord r{1.0f, 0};
        // The factors multiply: effects with 1.5 and 0.5 give 0.75. One without a range for
        // parameter 0 is passed over, its parameter 17 included.
        for (CAudioEffect* e = FindFirst(140, kFindActiveOnly); e; e = FindNext(140, kFindActiveOnly)) {
            float mn, mx, df;
            if (!e->GetParameterRange(0, &mn, &mx, &df)) continue;
            r.rateFactor *= e->GetParameterValue(0);
            if (e->GetParameterValue(17) > 0.5f) r.endFlag = 1;
        }
        if (rate) *rate = r;
        last = m_Children.GetLast();
    }
    int32_t in = 0, out = 0;
    GetProperty(4, &in);
    GetProperty(5, &out);
    if (last && CAudioEffect::IsOn(false)) {
        PullBypass bypass(this, last);
        int32_t lastOut = 0;
        last->GetProperty(5, &lastOut);
        if (lastOut == out) return last->GetData(buffer, length, m_FillSource, channels);
        // The child delivers n units in its own format, and the conversion in place then makes
        // `length` units of the chain's output format; the buffer must hold the larger of the two.
        const int32_t n = ConvertLength(length, lastOut, out);
        if (n < 1) return -2;
        const int32_t r = last->GetData(buffer, n, m_FillSource, channels);
        if (r == 0) {
            const int32_t c = channels ? ConvertFormatMulti(channels, length, lastOut, out)
                                       : ConvertFormatInPlace(buffer, length, lastOut, out);
            if (c < 0) return c;
        }
        return r;
    }
    // Without children, or with the chain off, the input passes straight through, changed in
    // format at most.
    const int32_t n = ConvertLength(length, in, out);
    if (n < 1) return -2;
    const int32_t r = FetchInput(buffer, n, channels);
    if (r < 0) return r;
    if (in != out) {
        const int32_t c = channels ? ConvertFormatMulti(channels, length, in, out)
                                   : ConvertFormatInPlace(buffer, length, in, out);
        if (c < 0) return c;
    }
    return r;
}

int32_t ChainFillCallback(EffectFillContext* ctx) {
    if (!ctx || !ctx->sourceDescriptor) return -3;
    // The descriptor is checked before its data is cast: kind 5 promises a ChainSourcePair, and a
    // shorter block is refused.
    if (ctx->sourceDescriptor->kind != 5) return -16;
    const auto* pair = static_cast<const ChainSourcePair*>(ctx->sourceDescriptor->data);
    if (!pair || ctx->sourceDescriptor->length < static_cast<int32_t>(sizeof(ChainSourcePair))) return -7;
    CAudioEffChain* chain = AsChain(pair->chain);
    if (!chain) return -7;
    return chain->FillFromPredecessor(ctx);
}

int32_t CAudioEffChain::FillFromPredecessor(EffectFillContext* ctx) {
    if (!ctx || !ctx->sourceDescriptor || !ctx->sourceDescriptor->data) return -3;
    CAudioEffect* c = static_cast<const ChainSourcePair*>(ctx->sourceDescriptor->data)->child;
    EffectFillContext* own = m_FillContext;
    if (own) {
        own->position = ctx->position;
        own->contextFlags = (own->contextFlags & ~kFillAtStreamPosition) | (ctx->contextFlags & kFillAtStreamPosition);
    }
    int32_t result = 0;
    if (ctx->requestBuffer && ctx->requestLength > 0) {
        CAudioEffect* p = nullptr;
        {
            ChainLock chainLock(this);
            // The lock covers just the lookup and is released before the pull, which can re-enter
            // this method for the predecessor.
            m_Children.Neighbours(c, &p, nullptr);
        }
        if (own) {
            // The first child to ask for markers becomes the requester. When the pull below comes
            // back here for earlier children, m_Requester is set, so they leave the chain's marker
            // flag alone until the requester clears it at the end.
            if (!m_Requester && (ctx->contextFlags & kFillWantsMarkers)) {
                m_Requester = c;
                own->contextFlags |= kFillWantsMarkers;
            } else if (!m_Requester) {
                own->contextFlags &= ~kFillWantsMarkers;
            }
        }
        const bool markers = own && (own->contextFlags & kFillWantsMarkers);
        if (p) {
            PullBypass bypass(this, p);
            if (markers && p->GetFillContext()) p->GetFillContext()->position = own->position;
            // A positioned request goes on to the predecessor with its position.
            if (own && (own->contextFlags & kFillAtStreamPosition) && p->GetFillContext()) {
                p->GetFillContext()->position = own->position;
                p->GetFillContext()->contextFlags |= kFillAtStreamPosition;
            }
            result = p->GetData(ctx->requestBuffer, ctx->requestLength, m_FillSource, nullptr);
            // The flag holds for this one pull; left set, it would mark the next request as
            // positioned too.
            if (p->GetFillContext()) p->GetFillContext()->contextFlags &= ~kFillAtStreamPosition;
            if (markers) p->CopyFillMarkers(own);
        } else {
            result = FetchInput(ctx->requestBuffer, ctx->requestLength, nullptr);
        }
    } else if (ctx->requestBuffer) {
        result = -16;
    } else if (ctx->requestLength == 0 && own && own->fillCallback) {
        // A request with neither buffer nor length is passed on to the chain's own source in the
        // same form, and the callback's result is not used.
        GetProperty(4, &own->inputFormat);
        own->requestBuffer = nullptr;
        own->requestLength = 0;
        if (ctx->contextFlags & kFillWantsMarkers) own->contextFlags |= kFillWantsMarkers;
        own->fillCallback(own);
        result = 0;
    } else {
        result = -16;
    }
    // Markers from an earlier pull go first, so the child receives only those of this one.
    DeleteMarkers(ctx);
    if (own) {
        if (own->contextFlags & kFillWantsMarkers) {
            ctx->markerPosition = own->markerPosition;
            MoveMarkers(own, ctx);
        } else {
            DeleteMarkers(own);
        }
    }
    if (c == m_Requester) {
        m_Requester = nullptr;
        if (own) own->contextFlags &= ~kFillWantsMarkers;
    }
    return result;
}

int32_t TempoPitchFillInput(EffectFillContext* ctx, int32_t position, float rate) {
    if (!ctx) return 0;
    const FillSourceDescriptor* d = ctx->sourceDescriptor;
    CAudioEffect* child = nullptr;
    if (d && d->kind == 5 && d->data && d->length >= static_cast<int32_t>(sizeof(ChainSourcePair)))
        child = static_cast<const ChainSourcePair*>(d->data)->child;
    if (child && child->GetEffectId(0) == kTempoPitchEffectId) {
        DeleteMarkers(ctx);
        const int32_t amount = (ctx->requestBuffer || (ctx->contextFlags & kFillWithoutBuffer)) ? ctx->requestLength
                                                                                               : ctx->defaultRequest;
        if (amount > 0) {
            const uint8_t* block = child->FetchQueued(amount, false, nullptr);
            if (block) {
                // With a request buffer, `amount` equals requestLength and the whole block is
                // copied. Without one, `wanted` is 0 and the whole block goes to
                // ReturnReadToFifos.
                const int32_t wanted = ctx->requestBuffer ? std::min(ctx->requestLength, amount) : 0;
                if (wanted > 0) std::memcpy(ctx->requestBuffer, block, static_cast<size_t>(wanted));
                if (amount > wanted) child->ReturnReadToFifos(block + wanted, amount - wanted);
            }
        }
    }
    const EffectHostHooks& hooks = GetEffectHostHooks();
    int32_t dataEnd = -1, loopEnd = -1, dataEndValue = -1;
    if (position >= 0 && hooks.SetTempoPitchDataEnd && FindStreamEndMarkers(ctx, &dataEnd, &loopEnd, &dataEndValue) &&
        dataEnd > 0) {
        // The marker's end position when it carries one, else the given position
        // plus the marker's distance.
        const int64_t end = dataEndValue >= 0 ? dataEndValue : static_cast<int64_t>(position) + dataEnd;
        // With position 1000 and a distance of 200 the end is 1200; a marker that carries 5000
        // gives 5000 instead.
        hooks.SetTempoPitchDataEnd(ctx, end, rate);
    }
    return 0;
}
