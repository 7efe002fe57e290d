// Pools of small records: each pool is a list of chunks (never returned) and a
// free list; records are taken from the head of the free list and put back there.
#include "engine/memory/Pools.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/samples/Samples.h"
#include "engine/signal/Surround.h"
#include "platform/os/system/MemoryBlock.h"

namespace {

// Hands out and takes back small engine records and releases what hangs on them. A PoolDesc names
// one pool's lists and counters in GlobalInfo by member pointer, so MakeChunk, Take and Give serve
// all six pools. Take prefers returned records, then unused ones from the chunks, and makes a
// chunk when the free count is used up. The Create functions build on Take; the Free functions
// release what a record owns and end in Give. GI must exist, and Take runs under a ListAccess
// hold.
struct PoolDesc {
    EngineList GlobalInfo::*chunks;
    int32_t GlobalInfo::*chunkCount;
    EngineList GlobalInfo::*free;
    int32_t GlobalInfo::*freeCount;
    // The plain size of the record; Stride rounds it up to the spacing used within a chunk.
    size_t recordSize;
    int chunkCategory;
    int infoCategory;
    const char* noInfo;
    const char* noMemory;
    const char* poolError;  // reported when the chunk could not be made (none for blocks)
};

const PoolDesc kBlockPool{&GlobalInfo::gi_BlockPools, &GlobalInfo::gi_BlockPoolCount, &GlobalInfo::gi_FreeBlocks,
                          &GlobalInfo::gi_FreeBlockCount, sizeof(BlockEntry), 3, 4, "No memory for poolinfo",
                          "No memory for poolmemory", nullptr};
const PoolDesc kObjectPool{&GlobalInfo::gi_ObjectPools, &GlobalInfo::gi_ObjectPoolCount, &GlobalInfo::gi_FreeObjects,
                           &GlobalInfo::gi_FreeObjectCount, sizeof(PlayListEntry), 1, 2, "No memory for PLPoolInfo ",
                           "No memory for PLPoolMemory ", "Error in CreatePLPool"};
const PoolDesc kProxyPool{&GlobalInfo::gi_ProxyPools, &GlobalInfo::gi_ProxyPoolCount, &GlobalInfo::gi_FreeProxies,
                          &GlobalInfo::gi_FreeProxyCount, sizeof(UndoPlayListEntry), 1, 2, "No memory for UPLPoolInfo ",
                          "No memory for UPLPoolMemory ", "Error in CreatePLPool"};
const PoolDesc kMarkerPool{&GlobalInfo::gi_MarkerPools, &GlobalInfo::gi_MarkerPoolCount, &GlobalInfo::gi_FreeMarkers,
                           &GlobalInfo::gi_FreeMarkerCount, sizeof(MarkerListEntry), 1, 2, "No memory for MLPoolInfo ",
                           "No memory for MLPoolMemory ", "Error in CreateMLPool"};
const PoolDesc kPointPool{&GlobalInfo::gi_PointPools, &GlobalInfo::gi_PointPoolCount, &GlobalInfo::gi_FreePoints,
                          &GlobalInfo::gi_FreePointCount, sizeof(RubberListEntry), 19, 20, "No memory for RLPoolInfo ",
                          "No memory for RLPoolMemory ", "Error in CreateRLPool"};
const PoolDesc kPositionPool{&GlobalInfo::gi_PositionPools, &GlobalInfo::gi_PositionPoolCount,
                             &GlobalInfo::gi_FreePositions, &GlobalInfo::gi_FreePositionCount,
                             sizeof(PeakPositionListEntry), 29, 28, "No memory for PPPoolInfo ",
                             "No memory for PPPoolMemory ", "Error in CreatePPPool"};

// The id given out last; NextObjectId steps it on before use.
int32_t g_objectId = 0;

// Records are laid out at their own size; keep pointers aligned.
size_t Stride(const PoolDesc& d) { return (d.recordSize + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

// A chunk's records are handed out in address order straight from the chunk, after
// the records given back (the free list). The free count covers both. Records are
// not threaded onto the free list when their chunk is made: a reservation of a
// million records would otherwise write every one of them once more, far apart.
// Each chunk's record in the pool's chunk list keeps how far its records went out.
struct PoolChunk {
    // Has to stay the first member: the chunk list links PoolInfo nodes, and their address is cast
    // back to the whole PoolChunk.
    PoolInfo info;
    uint8_t* next;  // the first record never handed out (the chunk's end when all were)
};

// Adds one chunk and counts its records as free without touching them. Returns 1 as well when no
// entries are asked for, and 0 with nothing left allocated when memory runs out. The callers here
// hold a ListAccess.
int MakeChunk(const PoolDesc& d, int entries = kPoolChunkEntries) {
    if (entries <= 0) return 1;
    auto* chunk = AllocRecord<PoolChunk>(d.infoCategory);
    PoolInfo* info = chunk ? &chunk->info : nullptr;
    if (!info) {
        InternalFailure(d.noInfo, "PRIM", __LINE__, 0);
        return 0;
    }
    const int64_t bytes = static_cast<int64_t>(Stride(d)) * entries;
    auto* mem = static_cast<uint8_t*>(MyGlobalAlloc(bytes, d.chunkCategory));
    if (!mem) {
        InternalFailure(d.noMemory, "PRIM", __LINE__, 0);
        FreeRecord(chunk, d.infoCategory);
        return 0;
    }
    // A chunk of many records (a reservation) has its pages made in one go.
    plat::os::PrepareBulkBlock(mem, static_cast<size_t>(bytes));
    info->pool_Memory = mem;
    info->pool_End = mem + bytes;
    chunk->next = mem;
    // Appending at the tail keeps the chunks in the order they were made, which the search in
    // TakeUnused relies on.
    AddTail(&(GI->*d.chunks), &info->node, &(GI->*d.chunkCount));
    __atomic_add_fetch(&(GI->*d.freeCount), entries, __ATOMIC_SEQ_CST);
    return 1;
}

PoolChunk* ChunkOf(PoolInfo* info) { return reinterpret_cast<PoolChunk*>(info); }  // the info comes first
bool HasUnused(PoolInfo* info, const PoolDesc& d) {
    const PoolChunk* c = ChunkOf(info);
    // A whole record must still fit. With a stride of 64 and three records, next at 128 passes
    // (192 <= 192) and next at 192 does not.
    return c->next && c->next + Stride(d) <= info->pool_End;
}

// The next record no one has had yet: chunks are used up in the order they were
// made, so the unused ones are the last few; the first of them is found from the tail.
EngineNode* TakeUnused(const PoolDesc& d) {
    PoolInfo* last = nullptr;
    // Walks back from the newest chunk as long as chunks have unused records. With A used up, B
    // half used and C fresh, it visits C and B, stops at A and takes from B.
    for (PoolInfo* c = TailOf<PoolInfo>(&(GI->*d.chunks)); c && HasUnused(c, d); c = PrevOf(c)) last = c;
    if (!last) return nullptr;
    PoolChunk* first = ChunkOf(last);
    auto* n = reinterpret_cast<EngineNode*>(first->next);
    first->next += Stride(d);
    // This memory may never have been written, so the links are cleared here; a record from the
    // free list was linked before.
    n->next = n->prev = nullptr;
    __atomic_sub_fetch(&(GI->*d.freeCount), 1, __ATOMIC_SEQ_CST);
    return n;
}

// Takes the first free record, making a chunk first when none is left.
EngineNode* Take(const PoolDesc& d, const char* listError, const char* file, int32_t line, bool counters) {
    if (!GI) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    // The count covers returned and unused records together, so 0 means that neither source has
    // one.
    if (GI->*d.freeCount <= 0) {
        if (!MakeChunk(d)) {
            if (d.poolError) InternalFailure(d.poolError, file ? file : "PRIM", line, 0);
            return nullptr;
        }
    }
    // Returned records go out first. Both branches lower the free count themselves, so it must not
    // be lowered again here.
    EngineNode* n = IsListEmpty(&(GI->*d.free)) ? TakeUnused(d) : RemHead(&(GI->*d.free), &(GI->*d.freeCount));
    if (!n && IsListEmpty(&(GI->*d.free))) {
        // The count said some were left, yet none is: a new chunk.
        if (!MakeChunk(d)) {
            if (d.poolError) InternalFailure(d.poolError, file ? file : "PRIM", line, 0);
            return nullptr;
        }
        n = TakeUnused(d);
    }
    if (!n) {
        InternalFailure(listError, counters ? (file ? file : "PRIM") : nullptr, line, counters);
        if (&d == &kPositionPool) InitList(&(GI->*d.free), &(GI->*d.freeCount));
    }
    return n;
}

// Puts the record at the head of the free list, so the one freed last is the next one taken. Its
// contents stay as they are apart from the links, which is why what it owns must be released
// before and why the Create functions set their start values anew.
void Give(const PoolDesc& d, EngineNode* n) {
    if (!GI || !n) return;
    AddHead(&(GI->*d.free), n, &(GI->*d.freeCount));
}

ObjectReleaseHooks g_hooks;

// Stores up to 29 characters in the record's own buffer and a longer name in a block of
// kLongNameBytes, with the first 29 characters still in the buffer. The name pointer leads to
// whichever holds the full name. Returns the stored name, or none when there is no text, and then
// nothing changes.
const char* SetName(char** namePtr, char* inlineBuf, const char* text) {
    if (!namePtr || !text) return nullptr;
    const size_t len = std::strlen(text);
    // A name pointer that is not the inline buffer marks a block the record owns. A further long
    // name reuses it; a short one gives it back.
    char* block = (*namePtr && *namePtr != inlineBuf) ? *namePtr : nullptr;
    if (len <= 29) {
        if (block) MyGlobalFree(block, kLongNameBytes, 1);
        std::memcpy(inlineBuf, text, len + 1);
        *namePtr = inlineBuf;
        return *namePtr;
    }
    if (!block) block = static_cast<char*>(MyGlobalAlloc(kLongNameBytes, 1));
    std::memcpy(inlineBuf, text, 29);
    inlineBuf[29] = 0;
    // Without memory for a block the name lives on, cut to 29 characters.
    if (!block) {
        *namePtr = inlineBuf;
        return *namePtr;
    }
    // A long name is cut to 127 characters and the terminator: of 200 characters the first 127 are
    // kept.
    const size_t n = len < 127 ? len : 127;
    std::memcpy(block, text, n);
    block[n] = 0;
    *namePtr = block;
    return *namePtr;
}

}  // namespace

ObjectReleaseHooks& GetObjectReleaseHooks() { return g_hooks; }

// Releases the memory of all six pools at once, so pointers to their records are dead afterwards.
// Blocks hanging on a record, such as a long name or a comment, are not followed here and have to
// be released before.
void FreePoolChunks() {
    if (!GI) return;
    for (const PoolDesc* d : {&kBlockPool, &kObjectPool, &kProxyPool, &kMarkerPool, &kPointPool, &kPositionPool}) {
        ListAccess la(1);
        if (la.Failed()) return;
        while (EngineNode* n = RemHead(&(GI->*d->chunks), &(GI->*d->chunkCount))) {
            // Cast back to PoolChunk so that FreeRecord repeats the size MakeChunk allocated, not
            // the smaller PoolInfo.
            auto* chunk = reinterpret_cast<PoolChunk*>(FromNode<PoolInfo>(n));
            MyGlobalFree(chunk->info.pool_Memory, chunk->info.pool_End - chunk->info.pool_Memory, d->chunkCategory);
            FreeRecord(chunk, d->infoCategory);
        }
        // The free records lay inside the chunks just released, so the free list and its count
        // start over too.
        InitList(&(GI->*d->free), &(GI->*d->freeCount));
    }
}

int32_t NextObjectId() {
    // Counts in unsigned arithmetic, since signed overflow is undefined. After 2147483647 comes
    // -2147483648, and after -1 comes 1, because 0 is never given out.
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(g_objectId) + 1u);
    if (next == 0) next = 1;
    g_objectId = next;
    return next;
}
// The next object gets value + 1, or 1 when that would be 0.
void SetObjectIdCounter(int32_t value) { g_objectId = value; }

// --- blocks -----------------------------------------------------------------

BlockEntry* CreateBlockEntry() {
    // The record is not cleared: one that was used before still holds its old contents, so the
    // caller fills in the fields.
    return FromNode<BlockEntry>(Take(kBlockPool, "List error CreateBlockEntry", "PRIM", __LINE__, true));
}

void FreeBlockEntry(BlockEntry* be) {
    if (!be) {
        InternalFailure("No BlockEntry in FreeBlockEntry", "PRIM", __LINE__, 0);
        return;
    }
    Give(kBlockPool, &be->node);
}

void FreeBlockEntries(EngineList* list, int32_t* counter) {
    ListAccess la(1);
    if (la.Failed()) return;
    while (EngineNode* n = RemHead(list, counter)) FreeBlockEntry(FromNode<BlockEntry>(n));
}

// --- markers ------------------------------------------------------------------

MarkerListEntry* CreateMarkerListEntry(const char* file, int32_t line) {
    EngineNode* n = Take(kMarkerPool, "List error in CreateMarkerListEntry", file, line, false);
    if (!n) return nullptr;
    auto* m = FromNode<MarkerListEntry>(n);
    // A reused record still holds its last marker, and marker chunks are not zero-filled, so the
    // whole record is cleared before the name pointer is set.
    std::memset(m, 0, sizeof *m);
    m->mle_Name = m->mle_NameBuffer;
    return m;
}

void FreeMarkerListEntry(MarkerListEntry* m) {
    if (!m) {
        InternalFailure("No MarkerListEntry in FreeMarkerListEntry", "PRIM", __LINE__, 0);
        return;
    }
    if (m->mle_CdText) MyGlobalFree(m->mle_CdText, kCdTextBytes, 1);
    m->mle_CdText = nullptr;
    if (m->mle_Comment) MyGlobalFree(m->mle_Comment, kCommentBytes, 1);
    m->mle_Comment = nullptr;
    // An empty name fits the inline buffer, so setting it gives back a long-name block.
    SetMarkerName(m, "");
    Give(kMarkerPool, &m->node);
}

void DisposeMarkerListEntry(MarkerListEntry* m) { FreeMarkerListEntry(m); }

const char* SetMarkerName(MarkerListEntry* m, const char* text) {
    if (!m) return nullptr;
    if (!m->mle_Name) m->mle_Name = m->mle_NameBuffer;
    return SetName(&m->mle_Name, m->mle_NameBuffer, text);
}

// --- curve points -------------------------------------------------------------

RubberListEntry* CreateRubberListEntry(const char* file, int32_t line) {
    EngineNode* n = Take(kPointPool, "List error in CreateRubberListEntry", file, line, true);
    if (!n) return nullptr;
    auto* r = FromNode<RubberListEntry>(n);
    // Only value and shape get start values; other fields hold whatever was in the memory and are
    // the caller's to set.
    r->rle_Value = 30000.0f;
    r->rle_Shape = 0;
    return r;
}

void FreeRubberListEntry(RubberListEntry* r) {
    if (!r) {
        InternalFailure("No RubberListEntry in FreeRubberListEntry", "PRIM", __LINE__, 0);
        return;
    }
    Give(kPointPool, &r->node);
}

void FreeCurvePoints(EngineList* points, int32_t* counter) {
    // An empty list (or one never made) has nothing to free: the lock is not taken.
    if (!points || !points->head || !points->head->next) return;
    // The points come off the head under this one hold of the lock.
    ListAccess la(1);
    if (la.Failed()) return;
    // A node without a next is the list's end mark, where the loop stops. The head is read again
    // each time because freeing n links it into the free list, after which its next no longer
    // leads through this curve.
    for (EngineNode* n = points->head; n && n->next; n = points->head) {
        RemoveNode(n, counter);
        FreeRubberListEntry(FromNode<RubberListEntry>(n));
    }
}

void FreeRubberBandPoints(TrackCurve* curve) {
    if (!curve) return;
    if (curve->tc_Points.head) FreeCurvePoints(&curve->tc_Points, &curve->tc_PointCount);
    // Both cursors may point at a point that has just gone back to the pool, so they are dropped
    // with the points.
    curve->tc_Cursor = nullptr;
    curve->tc_Cursor2 = nullptr;
}

void FreeTrackCurves(SampleInfo* track) {
    if (!track) return;
    for (TrackCurve& c : track->si_Curves) FreeRubberBandPoints(&c);
}

// --- position stamps ----------------------------------------------------------

PeakPositionListEntry* CreatePeakPositionListEntry(const char* file, int32_t line) {
    EngineNode* n = Take(kPositionPool, "List error in PeakPositionListEntry", file, line, true);
    if (!n) return nullptr;
    auto* p = FromNode<PeakPositionListEntry>(n);
    // Words 6 to 10 start at 0, words 12 and 13 at -1. The others, 11 among them, keep whatever
    // the memory held.
    for (int i = 6; i <= 10; ++i) p->pp_Words[i] = 0;
    p->pp_Words[12] = -1;
    p->pp_Words[13] = -1;
    return p;
}

void FreePeakPositionListEntry(PeakPositionListEntry* p) {
    if (!p) {
        InternalFailure("No PeakPositionListEntry in FreePeakPositionListEntry", "PRIM", __LINE__, 0);
        return;
    }
    Give(kPositionPool, &p->node);
}

void ReservePeakPositionEntries(int32_t count) {
    if (!GI) return;
    ListAccess la(1);
    // MakeChunk would take a count of 0 or below as nothing to do, but the test below already
    // rules that out: with 300 free and 1000 wanted it asks for 700, with 1000 or more free for
    // none.
    if (la.Failed()) return;
    // One chunk for all that is missing: a single allocation however many.
    if (GI->gi_FreePositionCount < count) MakeChunk(kPositionPool, count - GI->gi_FreePositionCount);
}

// --- objects and undo proxies ---------------------------------------------------

void ReserveObjectRecords(int64_t count) {
    if (!GI || count <= 0) return;
    ListAccess la(1);
    if (la.Failed()) return;
    // The request is capped first and then reduced by the records already free, so repeated
    // reservations do not add up.
    const int64_t missing = std::min<int64_t>(count, kMaxReservedObjects) - GI->gi_FreeObjectCount;
    // Small needs are met by the usual chunks as the records are taken.
    if (missing > kPoolChunkEntries) MakeChunk(kObjectPool, static_cast<int>(missing));
}

PlayListEntry* CreatePlayListEntry(const char* file, int32_t line, int kind) {
    // Markers and ranges live in marker records. The kind stored here is what FreePlayListEntry
    // reads later to send the record back to the marker pool.
    if (kind == PLE_MARKER || kind == PLE_RANGE) {
        MarkerListEntry* m = CreateMarkerListEntry(file, line);
        if (m) m->ple_Kind = static_cast<uint8_t>(kind);
        return reinterpret_cast<PlayListEntry*>(m);
    }
    // Other kinds get none; undo proxies come from CreateUndoPlayListEntry.
    if (kind != PLE_OBJECT) return nullptr;
    EngineNode* n = Take(kObjectPool, "List error in CreatePlayListEntry", file, line, true);
    if (!n) return nullptr;
    auto* p = FromNode<PlayListEntry>(n);
    std::memset(p, 0, sizeof *p);
    p->ple_Kind = PLE_OBJECT;
    p->ple_Id = NextObjectId();
    // The caller holds this first reference; FreePlayListEntry releases the object when the last
    // one is given up.
    p->ple_RefCount = 1;
    p->ple_Name = p->ple_NameBuffer;
    p->ple_ValueMin = -30000;
    p->ple_ValueMax = 30000;
    p->ple_Colour = 0xFFFFFF;
    p->ple_Word3 = 0xFFFF;
    p->ple_Word4 = 0xFFFF;
    p->ple_Word6 = -1;
    p->ple_Stretch = 1.0f;
    static const uint8_t kOrder[9] = {72, 200, 75, 4, 69, 2, 70, 71, 73};
    std::memcpy(p->ple_EffectOrder, kOrder, sizeof kOrder);
    p->ple_Flags3 = 24;
    InitListUnlocked(&p->ple_CurveList, &p->ple_Curves);
    return p;
}

PlayListEntry* TakePlayListEntryRecord(const char* file, int32_t line) {
    // Unlike CreatePlayListEntry, this sets no start values. The caller has to fill the whole
    // record, with kind, reference count and the owned pointers, before it may go to
    // FreePlayListEntry.
    return FromNode<PlayListEntry>(Take(kObjectPool, "List error in CreatePlayListEntry", file, line, true));
}

UndoPlayListEntry* CreateUndoPlayListEntry() {
    EngineNode* n = Take(kProxyPool, "List error in CreatePlayListEntry", "PRIM", __LINE__, true);
    if (!n) return nullptr;
    auto* u = FromNode<UndoPlayListEntry>(n);
    std::memset(u, 0, sizeof *u);
    return u;
}

void FreeUndoPlayListEntry(UndoPlayListEntry* u) {
    if (!u) {
        InternalFailure("No UndoPlayListEntry in FreeUndoPlayListEntry", "PRIM", __LINE__, 0);
        return;
    }
    Give(kProxyPool, &u->node);
}

void FreeSendList(SendList** list) {
    if (!list || !*list) return;
    SendList* l = *list;
    // The size is worked out from sl_Count, so the count must still be the one the entries were
    // allocated with.
    if (l->sl_Entries && l->sl_Count > 0)
        MyGlobalFree(l->sl_Entries, static_cast<int64_t>(sizeof(SendEntry)) * l->sl_Count, 1);
    FreeRecord(l, 1);
    *list = nullptr;
}

// Makes a copy with its own entries, so either list can be freed without the other. Returns none
// only for no list or when the list record itself cannot be allocated.
SendList* CopySendList(const SendList* list) {
    if (!list) return nullptr;
    auto* copy = AllocRecord<SendList>(1);
    if (!copy) return nullptr;
    *copy = SendList{};
    const int32_t n = list->sl_Count;
    if (n > 0 && list->sl_Entries) {
        copy->sl_Entries = static_cast<SendEntry*>(MyGlobalAlloc(static_cast<int64_t>(sizeof(SendEntry)) * n, 1));
        if (copy->sl_Entries) {
            std::memcpy(copy->sl_Entries, list->sl_Entries, sizeof(SendEntry) * n);
            // Set only once the entries are there: if their allocation fails, the caller gets a
            // list without entries, not a count with nothing behind it.
            copy->sl_Count = n;
        }
    }
    return copy;
}

void FreeObjectSurroundPan(PlayListEntry* p) {
    if (!p || !p->ple_SurroundPan) return;
    // Has to run while the pan record still exists.
    FreeSurroundPanMeters(p->ple_SurroundPan);
    FreeRecord(p->ple_SurroundPan, 1);
    p->ple_SurroundPan = nullptr;
}

void FreeObjectCurves(PlayListEntry* p) {
    if (!p) return;
    // Dropped without being freed, and before the early return, so it is cleared even when the
    // object has no curve list.
    p->ple_PendingFades = nullptr;
    if (!p->ple_CurveList.head) return;
    ListAccess la(1);
    if (la.Failed()) return;
    while (EngineNode* n = RemHead(&p->ple_CurveList, &p->ple_Curves)) {
        auto* rb = FromNode<RubberBand>(n);
        // The points are reached through the curve record, so they go back to their pool before it
        // is freed.
        FreeCurvePoints(&rb->rb_Points, &rb->rb_PointCount);
        FreeRecord(rb, 44);
    }
}

ObjectExtInfo* GetObjectExtInfo(PlayListEntry* p, int create) {
    if (!p) return nullptr;
    // Made on first demand when create is set and then kept by the object until FreeObjectExtInfo;
    // without create, none means the object has no such record.
    if (!p->ple_ExtInfo && create) {
        auto* e = AllocRecord<ObjectExtInfo>(1);
        if (!e) return nullptr;
        std::memset(e, 0, sizeof *e);
        e->oe_Words[101] = -1;
        p->ple_ExtInfo = e;
    }
    return p->ple_ExtInfo;
}

void FreeObjectExtInfo(PlayListEntry* p) {
    if (!p || !p->ple_ExtInfo) return;
    ObjectExtInfo* e = p->ple_ExtInfo;
    if (e->oe_Curves) {
        // A curve whose list was never set up has no head and is passed over.
        for (int i = 0; i < kObjectExtCurves; ++i)
            if (e->oe_Curves[i].rb_Points.head) FreeCurvePoints(&e->oe_Curves[i].rb_Points, &e->oe_Curves[i].rb_PointCount);
        MyGlobalFree(e->oe_Curves, static_cast<int64_t>(sizeof(RubberBand)) * kObjectExtCurves, 12);
    }
    FreeRecord(e, 1);
    p->ple_ExtInfo = nullptr;
}

ObjectChannelMap* GetObjectChannelMap(PlayListEntry* p, int create) {
    if (!p) return nullptr;
    if (!p->ple_ChannelMap && create) {
        auto* m = AllocRecord<ObjectChannelMap>(1);
        if (!m) return nullptr;
        std::memset(m, 0, sizeof *m);
        // The first map starts as the identity, entry 5 holding 5; the other two are filled with
        // bytes of 255.
        for (int i = 0; i < 16; ++i) m->ocm_Map[i] = static_cast<uint8_t>(i);
        std::memset(m->ocm_Map2, 255, sizeof m->ocm_Map2);
        std::memset(m->ocm_Map3, 255, sizeof m->ocm_Map3);
        m->ocm_Halves[0] = m->ocm_Halves[1] = -1;
        p->ple_ChannelMap = m;
    }
    return p->ple_ChannelMap;
}

void FreeObjectChannelMap(PlayListEntry* p) {
    if (!p || !p->ple_ChannelMap) return;
    FreeRecord(p->ple_ChannelMap, 1);
    p->ple_ChannelMap = nullptr;
}

const char* SetObjectName(PlayListEntry* p, const char* text) {
    if (!p) return nullptr;
    // ClearPlayListEntry wipes the name pointer with the rest of the record; this leads it back to
    // the inline buffer.
    if (!p->ple_Name) p->ple_Name = p->ple_NameBuffer;
    return SetName(&p->ple_Name, p->ple_NameBuffer, text);
}

// Releases what an object owns. With 0x8000 in flags, the instrument, curves, extra info, channel
// map, reader, name and the record's fields stay, while plugins, chains, sends, surround pan,
// equalizer and dynamics go. Without it the record ends up zeroed except for its id, and 0x4000
// then also keeps the list links, which an object still in a list needs.
void ClearPlayListEntry(PlayListEntry* p, uint32_t flags) {
    if (!p) return;
    const bool keep = flags & 0x8000;
    // The 0x8000 tested in si_Flags belongs to the sample and is unrelated to the one in flags.
    // The hook runs only while the sample is still found in a project.
    if (!keep && p->ple_Instrument && p->ple_Source && p->ple_Sample && (p->ple_Sample->si_Flags & 0x8000) &&
        FindProjektOfSample(p->ple_Sample) && g_hooks.releaseInstrument)
        g_hooks.releaseInstrument(p);
    // Hooks may be unset, so each is tested before its call.
    if (p->ple_Plugins && g_hooks.removePlugins) g_hooks.removePlugins(p);
    if (p->ple_EffectChain && g_hooks.releaseEffectChain) g_hooks.releaseEffectChain(p);
    if (p->ple_DxChain && g_hooks.releaseDxChain) g_hooks.releaseDxChain(p);
    if (!keep) FreeObjectCurves(p);
    FreeSendList(&p->ple_Sends);
    if (!keep) {
        FreeObjectExtInfo(p);
        FreeObjectChannelMap(p);
    }
    FreeObjectSurroundPan(p);
    if (!keep && p->ple_Reader) {
        AudioReader* r = p->ple_Reader;
        // Cleared before the hook runs, so the object no longer points at a reader that is being
        // deleted.
        p->ple_Reader = nullptr;
        if (g_hooks.deleteReader) g_hooks.deleteReader(r);
    }
    if (p->ple_Equalizer) {
        // The hook only gets the contents; the block itself is freed here, with or without a hook.
        if (g_hooks.releaseEqualizer) g_hooks.releaseEqualizer(p->ple_Equalizer);
        MyGlobalFree(p->ple_Equalizer, kObjectEqualizerBytes, 1);
        p->ple_Equalizer = nullptr;
    }
    if (p->ple_Dynamics) {
        if (g_hooks.releaseDynamics) g_hooks.releaseDynamics(p->ple_Dynamics);
        FreeRecord(p->ple_Dynamics, 1);
        p->ple_Dynamics = nullptr;
    }
    if (keep) return;
    // Gives back a long-name block while the pointer to it still exists; the memset below would
    // lose it.
    SetObjectName(p, "");
    const int32_t id = p->ple_Id;
    const EngineNode links = p->node;
    std::memset(p, 0, sizeof *p);
    p->ple_Id = id;
    if (flags & 0x4000) p->node = links;
}

void FreePlayListEntry(PlayListEntry* p) {
    if (!p) {
        InternalFailure("No PlayListEntry in FreePlayListEntry", "PRIM", __LINE__, 0);
        return;
    }
    // The kind is read before the record's type is known, so ple_Kind must lie at the same place
    // in objects, markers and undo proxies.
    switch (p->ple_Kind) {
        case PLE_UNDOPROXY: {
            auto* u = reinterpret_cast<UndoPlayListEntry*>(p);
            // Read before the proxy goes back to its pool, where it may be handed out again. The
            // object behind it then gives up one reference like any other.
            PlayListEntry* real = u->upl_Entry;
            FreeUndoPlayListEntry(u);
            if (real) FreePlayListEntry(real);
            return;
        }
        case PLE_MARKER:
        case PLE_RANGE: FreeMarkerListEntry(reinterpret_cast<MarkerListEntry*>(p)); return;
        default: break;
    }
    // A count of 3 drops to 2 and the object stays; 1 drops to 0 and it is released.
    const int32_t before = p->ple_RefCount;
    p->ple_RefCount = before - 1;
    if (before > 1) return;
    // Flags of 0 wipe the list links too, so the object must already be out of its list; Give
    // links it anew.
    ClearPlayListEntry(p, 0);
    Give(kObjectPool, &p->node);
}

void FreePlayListEntries(EngineList* list, int32_t* counter) {
    if (!list || !list->head) return;
    ListAccess la(1);
    if (la.Failed()) return;
    while (EngineNode* n = RemHead(list, counter)) {
        auto* p = FromNode<PlayListEntry>(n);
        // Has to come before FreePlayListEntry, which may clear ple_Sample. Samples no longer
        // found in a project are left alone.
        if (p->ple_Kind == PLE_OBJECT && p->ple_Sample && FindProjektOfSample(p->ple_Sample))
            UnLockSample(p->ple_Sample);
        FreePlayListEntry(p);
    }
    // Settles the count at 0 even if it did not match the list.
    if (counter) __atomic_store_n(counter, 0, __ATOMIC_SEQ_CST);
}
