// Fill-context run state, fill source descriptors and named stream markers.
#include "AudioEffects/core/EffectRunState.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/Records.h"
#include "AudioEffects/core/AudioFXAutomation.h"


namespace {
// Sets up and clears the run state of a fill context and manages the markers queued on it.
// InitEffectRunState empties the marker list and attaches an automation record;
// ResetEffectRunState gives both back. Markers come from one pool behind a spin lock:
// AddStreamMarker queues them, FindStreamEndMarkers reads them, and DisposeStreamMarker returns
// them. Fill source descriptors can be copied with their data and released again.
constexpr int kDescriptorMemType = 27;

// Stream markers come from a pool shared by every fill context (markers move from
// context to context along a chain, and chains run on several threads): records
// are made in chunks when a run state is set up, so that the playing threads only
// take and return them. A chunk is added on the playing side only when every
// record is out at once.
constexpr int32_t kStreamMarkerChunk = 512;

// Free records are linked through their own node, while chunks owns the memory and only grows, so
// a record's address stays valid for the life of the pool.
struct StreamMarkerPool {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    EngineNode* free = nullptr;
    int32_t freeCount = 0;
    std::vector<std::unique_ptr<StreamMarker[]>> chunks;
};

StreamMarkerPool& MarkerPool() {
    static StreamMarkerPool pool;
    return pool;
}

struct MarkerPoolLock {
    StreamMarkerPool& p;
    explicit MarkerPoolLock(StreamMarkerPool& pool) : p(pool) {
        // The flag is not recursive: taking it twice on one thread would spin forever, which is
        // why GrowMarkerPool expects the lock to be held already.
        while (p.busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~MarkerPoolLock() { p.busy.clear(std::memory_order_release); }
    MarkerPoolLock(const MarkerPoolLock&) = delete;
    MarkerPoolLock& operator=(const MarkerPoolLock&) = delete;
};

// Adds a chunk to the pool (the lock held); false when memory runs out.
bool GrowMarkerPool(StreamMarkerPool& p) {
    std::unique_ptr<StreamMarker[]> chunk(new (std::nothrow) StreamMarker[kStreamMarkerChunk]);
    if (!chunk) return false;
    for (int32_t i = 0; i < kStreamMarkerChunk; ++i) {
        chunk[i].node.next = p.free;
        p.free = &chunk[i].node;
    }
    p.freeCount += kStreamMarkerChunk;
    p.chunks.push_back(std::move(chunk));
    return true;
}

StreamMarker* TakeStreamMarker() {
    StreamMarkerPool& p = MarkerPool();
    MarkerPoolLock held(p);
    if (!p.free && !GrowMarkerPool(p)) return nullptr;
    EngineNode* n = p.free;
    p.free = n->next;
    --p.freeCount;
    // The cast needs node to be the first member of StreamMarker. The assignment then wipes what
    // the previous user left in the record.
    auto* e = reinterpret_cast<StreamMarker*>(n);
    *e = StreamMarker{};
    return e;
}

}  // namespace

int32_t FreeStreamMarkerRecords() {
    StreamMarkerPool& p = MarkerPool();
    MarkerPoolLock held(p);
    return p.freeCount;
}

int32_t InitEffectRunState(EffectFillContext* ctx, bool /*allocateWorkBuffer*/) {
    if (!ctx) return 0;
    {
        StreamMarkerPool& p = MarkerPool();
        MarkerPoolLock held(p);
        // Grows below 256 free records: 200 free become 712.
        if (p.freeCount < kStreamMarkerChunk / 2) GrowMarkerPool(p);
    }
    // Empties the list without disposing of its entries, and the automation pointer is overwritten
    // next, so a context that was already in use must go through ResetEffectRunState first, as
    // RestartEffectRunState does.
    InitListUnlocked(&ctx->pendingMarkers, &ctx->pendingMarkerCount);
    // A fresh automation record with no lane bound (none when memory is short).
    ctx->automation = NewAutomationFeed();
    ctx->runFlags &= ~(0x1u | 0x2u | 0x4u);
    if (!ctx->isFloat) ctx->is16Bit = 1;
    ctx->engineReady = 0;
    ctx->counters[0] = ctx->counters[1] = 0;
    ctx->startFlag = ctx->holdSwitch ? 0 : 1;
    return 1;
}

void ResetEffectRunState(EffectFillContext* ctx) {
    if (!ctx) return;
    while (EngineNode* n = RemHead(&ctx->pendingMarkers, &ctx->pendingMarkerCount))
        DisposeStreamMarker(reinterpret_cast<StreamMarker*>(n));
    ctx->requestBuffer = nullptr;
    ctx->requestLength = 0;
    ctx->runFlags &= ~(0x1u | 0x2u);
    ReleaseFillSourceDescriptor(&ctx->sourceDescriptor);
    FreeAutomationFeed(static_cast<AutomationFeed*>(ctx->automation));
    ctx->automation = nullptr;
    ctx->engineReady = 0;
    // With pitch near 0 and tempo near 1 the stretch mode is cleared, except that mode 16 stays
    // while the formant is in use: 0.5 keeps it, 0.0005 does not.
    const bool neutral = std::fabs(ctx->pitchValue) < 1e-6f && std::fabs(ctx->tempoFactor - 1.0f) < 1e-6f &&
                         !(ctx->stretchMode == 16 && (ctx->formantValue < -0.001f || ctx->formantValue > 0.001f));
    if (neutral) ctx->stretchMode = 0;
}

void RestartEffectRunState(EffectFillContext* ctx) {
    ResetEffectRunState(ctx);
    InitEffectRunState(ctx, false);
}

EffectFillContext& GetGlobalEffectRunState() {
    static EffectFillContext state{};
    return state;
}

FillSourceDescriptor* CopyFillSourceDescriptor(const FillSourceDescriptor* d) {
    if (!d || !d->data || d->length <= 0) return nullptr;
    auto* copy = new (std::nothrow) FillSourceDescriptor(*d);
    if (!copy) return nullptr;
    // The struct copy still points at the source's data, so it gets a block of its own. Its length
    // must stay as allocated, because the release frees by that size.
    copy->data = MyGlobalAlloc(d->length, kDescriptorMemType);
    if (!copy->data) {
        delete copy;
        return nullptr;
    }
    std::memcpy(copy->data, d->data, static_cast<size_t>(d->length));
    copy->owned = 1;
    return copy;
}

void ReleaseFillSourceDescriptor(FillSourceDescriptor** holder) {
    if (!holder || !*holder) return;
    FillSourceDescriptor* d = *holder;
    // A borrowed descriptor is left alone and the holder keeps pointing at it.
    if (!d->owned) return;
    if (d->release) d->release(d->data);
    if (d->data) MyGlobalFree(d->data, d->length, kDescriptorMemType);
    delete d;
    *holder = nullptr;
}

StreamMarker* AddStreamMarker(EffectFillContext* ctx, int32_t position, const char* name, int32_t value) {
    if (!ctx) return nullptr;
    StreamMarker* e = TakeStreamMarker();
    if (!e) return nullptr;
    e->kind = 3;
    e->module = "EffectRunState";
    e->line = __LINE__;
    e->position = position;
    // A negative value falls back to the position: position 4800 with value -1 stores 4800.
    e->value = value >= 0 ? value : position;
    std::strncpy(e->name, name ? name : "Beat", sizeof(e->name) - 1);
    AddTail(&ctx->pendingMarkers, &e->node, &ctx->pendingMarkerCount);
    return e;
}

// The walk stops at the first "Data end", and the last "Loop end" before it wins: loop ends at 100
// and 900, then a data end at 1200, give 900 and 1200. Whatever is not found is reported as -1.
bool FindStreamEndMarkers(const EffectFillContext* ctx, int32_t* dataEnd, int32_t* loopEnd, int32_t* dataEndValue) {
    int32_t data = -1, loop = -1, value = -1;
    if (ctx) {
        int32_t walked = 0;
        for (const StreamMarker* m = HeadOf<StreamMarker>(&ctx->pendingMarkers); m && walked < ctx->pendingMarkerCount;
             m = NextOf(m), ++walked) {
            if (std::strcmp(m->name, "Data end") == 0) {
                data = m->position;
                value = m->value;
                break;
            }
            if (std::strcmp(m->name, "Loop end") == 0) loop = m->position;
        }
    }
    if (dataEnd) *dataEnd = data;
    if (loopEnd) *loopEnd = loop;
    if (dataEndValue) *dataEndValue = value;
    return data >= 0 || loop >= 0;
}

// The marker must already be off its list, because its link is overwritten here.
void DisposeStreamMarker(StreamMarker* e) {
    if (!e) return;
    StreamMarkerPool& p = MarkerPool();
    MarkerPoolLock held(p);
    e->node.next = p.free;
    p.free = &e->node;
    ++p.freeCount;
}

void ClearFillContextMarkers(EffectFillContext* ctx) {
    if (!ctx) return;
    while (EngineNode* n = RemHead(&ctx->pendingMarkers, &ctx->pendingMarkerCount))
        DisposeStreamMarker(reinterpret_cast<StreamMarker*>(n));
}

namespace {

bool CountsAsStreamBeat(const MarkerListEntry* m) {
    return (m->mle_Flags & kMarkerBeatTag) || (m->mle_Name && strcasecmp(m->mle_Name, "Beat") == 0);
}

}  // namespace

int32_t CopyBeatMarkersForStream(EffectFillContext* run, ProjektInfo* pi, int32_t from, int32_t length,
                                 int32_t offset, int32_t flags, double scale) {
    if (!run || !pi || length <= 0) return 0;
    // Negating the range test also sends NaN to 1.0.
    if (!(scale > 1e-6 && scale < 1e6)) scale = 1.0;
    const int list = (flags & 4) ? 0 : 1;
    const int64_t end = static_cast<int64_t>(from) + length;
    int32_t copied = 0, walked = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m && walked < pi->pi_MarkerCounts[list];
         m = NextOf(m), ++walked) {
        const int64_t at = scale == 1.0 ? static_cast<int64_t>(m->mle_Start)
                                        : static_cast<int64_t>(std::floor(m->mle_Start / scale));
        if (at < from) continue;
        if (at >= end) break;  // the lists keep position order
        if (!CountsAsStreamBeat(m)) continue;
        // Tags the project's own marker, so one matched by name still counts as a beat if its name
        // changes later.
        m->mle_Flags |= kMarkerBeatTag;
        // Start 96000 at scale 2 gives 48000; with from 40000 and offset 100 the marker lands at
        // 8100. The count leaves out markers for which no record was available.
        if (AddStreamMarker(run, static_cast<int32_t>(at + offset - from), "Beat", -1)) ++copied;
    }
    return copied;
}

// Looks at list 0 only and stops at limit, so a limit of 0 or less gives 0.
int32_t CountStreamBeatMarkers(ProjektInfo* pi, int32_t limit) {
    if (!pi) return 0;
    int32_t n = 0, walked = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m && n < limit && walked < pi->pi_MarkerCounts[0];
         m = NextOf(m), ++walked)
        if (CountsAsStreamBeat(m)) ++n;
    return n;
}
