// Object, marker and range copies for undo copies and their restore.
#include "engine/ObjectCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/GlobalInfo.h"
#include "engine/Locks.h"
#include "engine/Memory.h"
#include "engine/Pools.h"
#include "engine/RubbBandObject.h"
#include "engine/Samples.h"
#include "platform/os/MemoryBlock.h"

namespace {
// Copies objects, markers, ranges and track curves for undo copies and range copies, and writes
// objects and projects as text. An undo copy of a track either gets records, where an unchanged
// object is shared with the previous copy through a counted proxy, or a packed word stream that
// UnpackUndoObjects turns back into records. Copied objects count as users of their source
// samples; packed ones hold these counts in bulk, and unpacking passes them on to the records
// while FreePackedUndoObjects gives them back. Track copies run under ListAccess, and the effect
// chains they gather are duplicated after its release.
ObjectCopyHooks g_copyHooks;

template <class T>
T* CopyBlock(const T* src, int category) {
    // Copies bytes only: a pointer inside the block still leads to the source's data, so the
    // caller has to replace it or count the new holder. No source and a failed allocation both
    // give null.
    if (!src) return nullptr;
    T* b = AllocRecord<T>(category);
    if (b) std::memcpy(static_cast<void*>(b), src, sizeof(T));
    return b;
}

void CopyCurveList(const EngineList* from, EngineList* to, int32_t* toCount) {
    for (RubberListEntry* r = HeadOf<RubberListEntry>(from); r; r = NextOf(r)) {
        // Fields are copied one by one so that the new entry's links are left to AddTail. When no
        // entry can be had, the target keeps the points copied so far.
        RubberListEntry* n = CreateRubberListEntry("ObjectCopy", __LINE__);
        if (!n) return;
        n->rle_Position = r->rle_Position;
        n->rle_Value = r->rle_Value;
        n->rle_Shape = r->rle_Shape;
        n->rle_Word = r->rle_Word;
        n->rle_Absolute = r->rle_Absolute;
        AddTail(to, &n->node, toCount);
    }
}

void Fmt(std::ostringstream& o, const char* key, double v) { o << ' ' << key << '=' << v; }
}  // namespace

ObjectCopyHooks& GetObjectCopyHooks() { return g_copyHooks; }

PlayListEntry* ResolveObject(PlayListEntry* e) {
    // One step is enough: CopyTrackObjectsForUndoLocked stores an already resolved object in
    // upl_Entry, so a proxy does not lead to another proxy.
    if (e && e->ple_Kind == PLE_UNDOPROXY) return reinterpret_cast<UndoPlayListEntry*>(e)->upl_Entry;
    return e;
}

namespace {
// Chains of copied objects still to be duplicated: the copies below are made under the
// list lock, and a chain's duplication takes the effect lock, which the playback
// thread holds while it takes the list lock. The chains are duplicated after the
// list lock is given up, so the two locks are never waited for in the other order.
using DeferredChains = std::vector<std::pair<PlayListEntry*, void*>>;

void DuplicateDeferredChains(const DeferredChains& chains) {
    // The hook needs no test here, because a pair is queued only when the hook was set.
    for (const auto& [copy, chain] : chains) copy->ple_EffectChain = g_copyHooks.duplicateEffectChain(chain);
}

PlayListEntry* DuplicateObjectImpl(PlayListEntry* src, DeferredChains* deferred);
int CopyTrackObjectsForUndoLocked(SampleInfo* from, SampleInfo* to, SampleInfo* previous, int32_t start, int32_t end,
                                  DeferredChains* chains);
}  // namespace

// Without a deferral list the effect chain is duplicated inside the call, so this entry is meant
// for callers that do not hold the list lock.
PlayListEntry* DuplicateObject(PlayListEntry* src) { return DuplicateObjectImpl(src, nullptr); }

namespace {
// Makes a byte copy of the record and then replaces what the copy must own itself. Null comes back
// only when the source is not an object or no record can be had; a curve or block that cannot be
// allocated is just missing from the copy.
PlayListEntry* DuplicateObjectImpl(PlayListEntry* src, DeferredChains* deferred) {
    src = ResolveObject(src);
    if (!src || src->ple_Kind != PLE_OBJECT) return nullptr;
    PlayListEntry* p = CreatePlayListEntry("ObjectCopy", __LINE__, PLE_OBJECT);
    if (!p) return nullptr;
    // The byte copy overwrites the links too, so the new record's own are saved and put back. The
    // id comes over with the bytes, which lets a later undo copy recognise the same object by
    // ple_Id.
    const EngineNode links = p->node;
    std::memcpy(static_cast<void*>(p), src, sizeof *p);
    p->node = links;
    // The source's count may include proxies of undo copies; the new record has a single holder.
    p->ple_RefCount = 1;
    // The copied pointer still leads to the source's name, so it is aimed at the copy's own buffer
    // before the name is set.
    p->ple_Name = p->ple_NameBuffer;
    SetObjectName(p, src->ple_Name ? src->ple_Name : "");
    // The copied header and count describe the source's nodes. Both start empty again, and AddTail
    // counts the bands as they are added.
    InitListUnlocked(&p->ple_CurveList, &p->ple_Curves);
    for (RubberBand* rb = HeadOf<RubberBand>(&src->ple_CurveList); rb; rb = NextOf(rb)) {
        auto* n = AllocRecord<RubberBand>(44);
        if (!n) break;
        std::memcpy(static_cast<void*>(n), rb, sizeof *n);
        InitListUnlocked(&n->rb_Points, &n->rb_PointCount);
        CopyCurveList(&rb->rb_Points, &n->rb_Points, &n->rb_PointCount);
        AddTail(&p->ple_CurveList, &n->node, &p->ple_Curves);
    }
    p->ple_ExtInfo = nullptr;
    if (src->ple_ExtInfo) {
        p->ple_ExtInfo = CopyBlock(src->ple_ExtInfo, 1);
        if (p->ple_ExtInfo && src->ple_ExtInfo->oe_Curves) {
            // These curves are one block of kObjectExtCurves bands, not a list, so they are copied
            // by index and only their point lists are rebuilt. The result is stored even when it
            // is null, so that the copy does not keep the source's block.
            auto* curves = static_cast<RubberBand*>(
                MyGlobalAlloc(static_cast<int64_t>(sizeof(RubberBand)) * kObjectExtCurves, 12));
            p->ple_ExtInfo->oe_Curves = curves;
            if (curves) {
                for (int i = 0; i < kObjectExtCurves; ++i) {
                    curves[i] = src->ple_ExtInfo->oe_Curves[i];
                    InitListUnlocked(&curves[i].rb_Points, &curves[i].rb_PointCount);
                    CopyCurveList(&src->ple_ExtInfo->oe_Curves[i].rb_Points, &curves[i].rb_Points,
                                  &curves[i].rb_PointCount);
                }
            }
        }
    }
    p->ple_ChannelMap = CopyBlock(src->ple_ChannelMap, 1);
    p->ple_SurroundPan = CopyBlock(src->ple_SurroundPan, 1);
    if (p->ple_SurroundPan) {  // the run-time links stay with the original
        p->ple_SurroundPan->Meters = nullptr;
        p->ple_SurroundPan->PannerWindow = nullptr;
        p->ple_SurroundPan->WindowOpen = 0;
    }
    p->ple_Dynamics = CopyBlock(src->ple_Dynamics, 1);
    // The copy holds the distortion table too (each holder gives it up when freed).
    if (p->ple_Dynamics && p->ple_Dynamics->shapingTable) p->ple_Dynamics->shapingTable->refCount++;
    p->ple_Equalizer = nullptr;
    if (src->ple_Equalizer) {
        p->ple_Equalizer = MyGlobalAlloc(kObjectEqualizerBytes, 1);
        if (p->ple_Equalizer) std::memcpy(p->ple_Equalizer, src->ple_Equalizer, kObjectEqualizerBytes);
    }
    p->ple_Sends = CopySendList(src->ple_Sends);
    // The reader, the plugins and the instrument stay with the source. The two chains are cleared
    // as well before their hooks are asked, so without a hook the copy has no chain instead of
    // sharing the source's.
    p->ple_Reader = nullptr;
    p->ple_Plugins = nullptr;
    p->ple_DxChain = nullptr;
    if (src->ple_DxChain && g_copyHooks.copyDxChain) g_copyHooks.copyDxChain(p, src);
    p->ple_Instrument = nullptr;
    p->ple_EffectChain = nullptr;
    if (src->ple_EffectChain && g_copyHooks.duplicateEffectChain) {
        // With a deferral list only the pair is noted, and the copy's chain stays null until
        // DuplicateDeferredChains runs.
        if (deferred)
            deferred->emplace_back(p, src->ple_EffectChain);
        else
            p->ple_EffectChain = g_copyHooks.duplicateEffectChain(src->ple_EffectChain);
    }
    // The copy is one more user of the sample. The count is taken only for a sample that a project
    // still holds, the same test that stands before the UnLockSample calls in this file.
    if (p->ple_Sample && FindProjektOfSample(p->ple_Sample)) LockSample(p->ple_Sample);
    return p;
}
}  // namespace

int CopyTrackObjectsForUndo(ProjektInfo* copy, SampleInfo* from, SampleInfo* to, SampleInfo* previous, int32_t start,
                            int32_t end, uint32_t mode) {
    (void)copy;
    (void)mode;
    if (!from || !to) return 0;
    DeferredChains chains;
    const int done = CopyTrackObjectsForUndoLocked(from, to, previous, start, end, &chains);
    // This runs after a failure too: objects added before it are already in the target track and
    // still need their chains.
    DuplicateDeferredChains(chains);
    return done;
}

namespace {
// Adds to the target a proxy or a new record for each object in the window. When a record cannot
// be had it returns 0, and the target keeps what was added until then.
int CopyTrackObjectsForUndoLocked(SampleInfo* from, SampleInfo* to, SampleInfo* previous, int32_t start, int32_t end,
                                  DeferredChains* chains) {
    ListAccess la(1);
    // The previous copy holds the track's objects in the same order, most of them
    // unchanged: the search for each one starts after the last one found there and
    // goes round the list once, so an unchanged track costs one step an object.
    PlayListEntry* cursor = previous ? HeadOf<PlayListEntry>(&previous->si_ObjectList) : nullptr;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&from->si_ObjectList); e; e = NextOf(e)) {
        PlayListEntry* obj = ResolveObject(e);
        // The window is half open. For 100 to 200, an object from 50 to 100 is left out and one
        // from 199 to 300 is taken.
        if (!obj || obj->ple_Kind != PLE_OBJECT || obj->ple_EndZeit <= start || obj->ple_StartZeit >= end) continue;
        PlayListEntry* shared = nullptr;
        if (cursor) {
            std::string mine;
            PlayListEntry* q = cursor;
            do {
                PlayListEntry* r = ResolveObject(q);
                // An edited object keeps its id, so an equal id only picks the candidate; the
                // dumps must be equal as well before the old record is shared. The dump of the
                // current object is made at the first id match and then reused.
                if (r && r->ple_Id == obj->ple_Id) {
                    if (mine.empty()) mine = DumpObject(obj);
                    if (DumpObject(r) == mine) {
                        shared = r;
                        // The next search starts behind the match, at the head again after the
                        // last entry. Example: the previous copy holds A, B, C and B was deleted
                        // since. After A the cursor stands on B, C is found in the second step,
                        // and the cursor returns to A. An object without a match leaves the cursor
                        // where it was.
                        cursor = NextOf(q) ? NextOf(q) : HeadOf<PlayListEntry>(&previous->si_ObjectList);
                        break;
                    }
                }
                q = NextOf(q) ? NextOf(q) : HeadOf<PlayListEntry>(&previous->si_ObjectList);
            } while (q != cursor);
        }
        if (shared) {
            UndoPlayListEntry* u = CreateUndoPlayListEntry();
            if (!u) return 0;
            u->ple_Kind = PLE_UNDOPROXY;
            u->upl_Entry = shared;
            // The proxy is one more holder of the record, which must last as long as either undo
            // copy uses it.
            shared->ple_RefCount++;
            AddTail(&to->si_ObjectList, &u->node, &to->si_Objects);
        } else {
            PlayListEntry* p = DuplicateObjectImpl(obj, chains);
            if (!p) return 0;
            AddTail(&to->si_ObjectList, &p->node, &to->si_Objects);
            plat::os::AdviseHeapGrowth();
        }
    }
    return 1;
}
}  // namespace

// --- packed objects of an undo copy ----------------------------------------------

// The records of one kind follow each other in the stream: each is kept as a mask
// of the 64-bit words that differ from the record of its kind before it, then those
// words. Pointers that the copy would not keep (links, the inline name, lists) are
// cleared before a record is compared.
struct PackedUndoObjects {
    // One packed track: index is its position in the copy's track list, and count tells the reader
    // how many objects to take, since the words carry no end mark.
    struct Track {
        int32_t index = 0;
        int64_t count = 0;
        std::vector<uint64_t> words;
    };
    std::vector<Track> tracks;
    std::vector<std::pair<SampleInfo*, int64_t>> users;  // user counts held on source samples
};

namespace {
// Each kind has its own previous record, so bands and points written between two objects do not
// disturb the comparison of the objects.
enum PackedKind { kPackedObject, kPackedExt, kPackedBand, kPackedPoint, kPackedKinds };
// Sizes are rounded up to whole words: a record of 100 bytes takes 13.
constexpr size_t kPackedWords[kPackedKinds] = {(sizeof(PlayListEntry) + 7) / 8, (sizeof(ObjectExtInfo) + 7) / 8,
                                               (sizeof(RubberBand) + 7) / 8, (sizeof(RubberListEntry) + 7) / 8};
// The mask has one bit for each word of a record, so a record may have at most 64 words, which is
// 512 bytes.
static_assert(kPackedWords[kPackedObject] <= 64 && kPackedWords[kPackedExt] <= 64 && kPackedWords[kPackedBand] <= 64 &&
              kPackedWords[kPackedPoint] <= 64);
constexpr size_t kMaxPackedWords = 64;

// Writer and reader both start from all-zero previous records. The stream names neither kinds nor
// sizes, so PackReader must ask for the same kinds, in the same order and with the same sizes, as
// they were put.
class PackWriter {
public:
    explicit PackWriter(std::vector<uint64_t>* out) : out_(out) {}
    void Put(PackedKind kind, const void* record, size_t bytes) {
        // The record's words, the last one's bytes past the record zero (only the
        // words the record covers are set: the others are never read).
        const size_t n = kPackedWords[kind];
        uint64_t cur[kMaxPackedWords];
        cur[n - 1] = 0;
        std::memcpy(cur, record, bytes);
        uint64_t* prev = prev_[kind];
        // The mask's place is kept as an index because the pushes below may move the vector's
        // storage. A record equal to the one before leaves just this zero mask.
        const size_t maskAt = out_->size();
        out_->push_back(0);
        // Records like the one before (the usual case for extension records and
        // curves) are found at once, without the word-by-word walk.
        if (std::memcmp(cur, prev, n * sizeof cur[0]) == 0) return;
        // Example: when only words 2 and 5 differ, the mask is 0x24 and two words follow it, word
        // 2 first.
        uint64_t mask = 0;
        for (size_t i = 0; i < n; ++i) {
            if (cur[i] == prev[i]) continue;
            mask |= uint64_t{1} << i;
            out_->push_back(cur[i]);
            prev[i] = cur[i];
        }
        (*out_)[maskAt] = mask;
    }

private:
    std::vector<uint64_t>* out_;
    uint64_t prev_[kPackedKinds][kMaxPackedWords] = {};
};

// Rebuilds the records by applying each mask to the last record of the same kind. It refers to the
// words without copying them, so the track must outlive the reader.
class PackReader {
public:
    explicit PackReader(const std::vector<uint64_t>& in) : in_(in) {}
    void Get(PackedKind kind, void* record, size_t bytes) {
        uint64_t* cur = cur_[kind];
        // Set bits are taken from the lowest up, the order in which Put wrote the words, and mask
        // - 1 clears the bit just handled. For 0x24 the next two words go to places 2 and 5; the
        // other places keep the previous record's values.
        for (uint64_t mask = in_[at_++]; mask; mask &= mask - 1) cur[__builtin_ctzll(mask)] = in_[at_++];
        std::memcpy(record, cur, bytes);
    }

private:
    const std::vector<uint64_t>& in_;
    size_t at_ = 0;
    uint64_t cur_[kPackedKinds][kMaxPackedWords] = {};
};

// Entries that are not objects count as inside, so that CanPackTrackObjects hands them to
// Packable, which refuses them. The packing loop skips such entries before it asks.
bool InWindow(const PlayListEntry* e, int32_t start, int32_t end) {
    return e->ple_Kind != PLE_OBJECT || (e->ple_EndZeit > start && e->ple_StartZeit < end);
}

// The stream has room for the object, its extension record, its curves and their points. An object
// that owns another block, or whose name lies outside the inline buffer, has to be copied as a
// record.
bool Packable(const PlayListEntry* e) {
    if (e->ple_Kind != PLE_OBJECT || e->ple_Name != e->ple_NameBuffer) return false;
    if (e->ple_ChannelMap || e->ple_SurroundPan || e->ple_Dynamics || e->ple_Equalizer || e->ple_Sends ||
        e->ple_DxChain || e->ple_EffectChain)
        return false;
    if (e->ple_ExtInfo && e->ple_ExtInfo->oe_Curves) return false;
    return true;
}

void PackObject(PackWriter& w, const PlayListEntry* e) {
    // The record as DuplicateObject makes it, its own pointers left out.
    PlayListEntry rec;
    std::memcpy(static_cast<void*>(&rec), e, sizeof rec);
    rec.node = EngineNode{};
    rec.ple_Name = nullptr;
    rec.ple_RefCount = 1;
    rec.ple_Reader = nullptr;
    rec.ple_Plugins = nullptr;
    rec.ple_Instrument = nullptr;
    rec.ple_CurveList = EngineList{};
    // The bands are counted by walking the list, because UnpackObject reads exactly this many from
    // the stream; a count that differed from the bands written would shift all that follows. The
    // points of each band are counted for the same reason.
    int32_t bands = 0;
    for (RubberBand* rb = HeadOf<RubberBand>(&e->ple_CurveList); rb; rb = NextOf(rb)) ++bands;
    rec.ple_Curves = bands;
    // Only the presence of an extension record is kept, as the value 1, so that differing
    // addresses do not show up as changes. The reader tests the pointer for null and does not
    // follow it.
    rec.ple_ExtInfo = e->ple_ExtInfo ? reinterpret_cast<ObjectExtInfo*>(uintptr_t{1}) : nullptr;
    w.Put(kPackedObject, &rec, sizeof rec);
    if (e->ple_ExtInfo) w.Put(kPackedExt, e->ple_ExtInfo, sizeof *e->ple_ExtInfo);
    for (RubberBand* rb = HeadOf<RubberBand>(&e->ple_CurveList); rb; rb = NextOf(rb)) {
        RubberBand band;
        std::memcpy(static_cast<void*>(&band), rb, sizeof band);
        band.node = EngineNode{};
        band.rb_Points = EngineList{};
        int32_t points = 0;
        for (RubberListEntry* r = HeadOf<RubberListEntry>(&rb->rb_Points); r; r = NextOf(r)) ++points;
        band.rb_PointCount = points;
        w.Put(kPackedBand, &band, sizeof band);
        for (RubberListEntry* r = HeadOf<RubberListEntry>(&rb->rb_Points); r; r = NextOf(r)) {
            RubberListEntry point;
            std::memcpy(static_cast<void*>(&point), r, sizeof point);
            point.node = EngineNode{};
            w.Put(kPackedPoint, &point, sizeof point);
        }
    }
}

// One packed object back as a record with its extension record and curves; none
// when the pool has no record left (the object's user count is then given back).
PlayListEntry* UnpackObject(PackReader& rd) {
    PlayListEntry rec;
    rd.Get(kPackedObject, &rec, sizeof rec);
    ObjectExtInfo ext;
    const bool hasExt = rec.ple_ExtInfo != nullptr;
    if (hasExt) rd.Get(kPackedExt, &ext, sizeof ext);
    // The packed record supplies the fields, so a bare pool record will do. Its links are null
    // after the copy, until the caller adds it to a track.
    PlayListEntry* p = TakePlayListEntryRecord("ObjectCopy", __LINE__);
    if (p) {
        std::memcpy(static_cast<void*>(p), &rec, sizeof rec);
        p->ple_Name = p->ple_NameBuffer;
        // This sets the new record's curve count to zero, which is why the loop below takes its
        // limit from rec; AddTail counts up again.
        InitListUnlocked(&p->ple_CurveList, &p->ple_Curves);
        p->ple_ExtInfo = hasExt ? CopyBlock(&ext, 1) : nullptr;
    } else if (rec.ple_Sample && FindProjektOfSample(rec.ple_Sample)) {
        UnLockSample(rec.ple_Sample);
    }
    // Bands and points are read even when there is no record to put them in, because the next
    // object's words start only behind them.
    for (int32_t b = 0; b < rec.ple_Curves; ++b) {
        RubberBand band;
        rd.Get(kPackedBand, &band, sizeof band);
        RubberBand* n = p ? AllocRecord<RubberBand>(44) : nullptr;
        if (n) {
            std::memcpy(static_cast<void*>(n), &band, sizeof band);
            InitListUnlocked(&n->rb_Points, &n->rb_PointCount);
            AddTail(&p->ple_CurveList, &n->node, &p->ple_Curves);
        }
        for (int32_t k = 0; k < band.rb_PointCount; ++k) {
            RubberListEntry point;
            rd.Get(kPackedPoint, &point, sizeof point);
            if (!n) continue;
            RubberListEntry* r = CreateRubberListEntry("ObjectCopy", __LINE__);
            if (!r) continue;
            const EngineNode links = r->node;
            std::memcpy(static_cast<void*>(r), &point, sizeof point);
            r->node = links;
            AddTail(&n->rb_Points, &r->node, &n->rb_PointCount);
        }
    }
    return p;
}
}  // namespace

// An empty track, or one with only packable objects in the window, answers 1. The answer holds
// only while the track stays unchanged, so PackTrackObjectsForUndo tests each object again under
// its own lock.
int CanPackTrackObjects(SampleInfo* from, int32_t start, int32_t end) {
    if (!from) return 0;
    ListAccess la(1);
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&from->si_ObjectList); e; e = NextOf(e))
        if (InWindow(e, start, end) && !Packable(e)) return 0;
    return 1;
}

// Adds one packed track to the copy and creates the packed store at the first call. When an object
// cannot be packed the answer is 0, yet the objects before it stay in the stream and their user
// counts are held, so the copy still has to be unpacked or freed.
int PackTrackObjectsForUndo(ProjektInfo* copy, SampleInfo* from, int32_t trackIndex, int32_t start, int32_t end) {
    if (!copy || !from) return 0;
    if (!copy->pi_PackedObjects) copy->pi_PackedObjects = new PackedUndoObjects;
    PackedUndoObjects& packed = *copy->pi_PackedObjects;
    ListAccess la(1);
    packed.tracks.emplace_back();
    PackedUndoObjects::Track& track = packed.tracks.back();
    track.index = trackIndex;
    // Room for the changed words of an object (an object placed after another of the
    // same kind takes about 13: its masks and the positions that differ), so that the
    // words are not moved as they grow; the pages not written are never made.
    track.words.reserve(static_cast<size_t>(std::max(0, from->si_Objects)) * 16);
    // Each track gets a new writer, as it gets a new reader in UnpackUndoObjects, so comparison
    // starts from zero records on both sides.
    PackWriter w(&track.words);
    SampleInfo* lastSample = nullptr;
    bool lastCounts = false;
    // A record copy would have taken the next id and a user count on its sample; the
    // counts are added a run of objects of one sample at a time.
    const size_t firstRun = packed.users.size();
    int ok = 1;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&from->si_ObjectList); e; e = NextOf(e)) {
        if (e->ple_Kind != PLE_OBJECT || !InWindow(e, start, end)) continue;
        if (!Packable(e)) {
            ok = 0;
            break;
        }
        PackObject(w, e);
        ++track.count;
        NextObjectId();
        // Runs are kept, not totals: objects playing samples S, S, T, S give three entries with
        // the counts 2, 1 and 1. The project lookup is made once a run, and a sample without a
        // project gets no entry.
        if (e->ple_Sample != lastSample) {
            lastSample = e->ple_Sample;
            lastCounts = lastSample && FindProjektOfSample(lastSample);
            if (lastCounts) packed.users.emplace_back(lastSample, 0);
        }
        if (lastCounts) ++packed.users.back().second;
    }
    // Entries before firstRun belong to tracks packed earlier, whose counts are already on their
    // samples; adding them again would keep those samples in use for good.
    for (size_t k = firstRun; k < packed.users.size(); ++k)
        packed.users[k].first->si_Users += static_cast<int32_t>(packed.users[k].second);
    return ok;
}

void UnpackUndoObjects(ProjektInfo* copy) {
    if (!copy || !copy->pi_PackedObjects) return;
    PackedUndoObjects* packed = copy->pi_PackedObjects;
    // The store is taken off the copy first, so a second call finds nothing and no object is built
    // twice.
    copy->pi_PackedObjects = nullptr;
    ListAccess la(1);
    for (const PackedUndoObjects::Track& track : packed->tracks) {
        SampleInfo* to = HeadOf<SampleInfo>(&copy->pi_TrackList);
        // Tracks are found by position, so the copy's track list must be complete before this
        // runs. Without a track at that place the objects are still built from the stream, then
        // freed with their user counts given back.
        for (int32_t i = 0; to && i < track.index; ++i) to = NextOf(to);
        PackReader rd(track.words);
        for (int64_t k = 0; k < track.count; ++k) {
            PlayListEntry* p = UnpackObject(rd);
            if (!p) continue;
            if (to)
                AddTail(&to->si_ObjectList, &p->node, &to->si_Objects);
            else {
                if (p->ple_Sample && FindProjektOfSample(p->ple_Sample)) UnLockSample(p->ple_Sample);
                FreePlayListEntry(p);
            }
        }
    }
    // The user counts listed in the store are not given back here: each unpacked record has taken
    // over one of them.
    delete packed;
}

// For a copy that is dropped while still packed. No records exist that could give back the user
// counts, so they are returned from the list of runs.
void FreePackedUndoObjects(ProjektInfo* copy) {
    if (!copy || !copy->pi_PackedObjects) return;
    PackedUndoObjects* packed = copy->pi_PackedObjects;
    copy->pi_PackedObjects = nullptr;
    {
        ListAccess la(1);
        // A run of 200 objects takes 200 UnLockSample calls. A sample that no project holds any
        // more is passed over.
        for (const auto& [sample, count] : packed->users)
            if (FindProjektOfSample(sample))
                for (int64_t k = 0; k < count; ++k) UnLockSample(sample);
    }
    delete packed;
}

int CopyTrackObjectsInRange(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t start, int32_t end,
                            uint32_t mode) {
    (void)pi;
    (void)mode;
    if (!from || !to) return 0;
    DeferredChains chains;
    // The lambda limits the lock: ListAccess is given up on each way out of it, before the effect
    // chains are duplicated below.
    const int done = [&] {
        ListAccess la(1);
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&from->si_ObjectList); e; e = NextOf(e)) {
            PlayListEntry* obj = ResolveObject(e);
            if (!obj || obj->ple_Kind != PLE_OBJECT || obj->ple_EndZeit <= start || obj->ple_StartZeit >= end) continue;
            // Every object becomes a record of its own here, without proxies, because its position
            // is changed next and a shared record would change for its other holders too.
            PlayListEntry* p = DuplicateObjectImpl(obj, &chains);
            if (!p) return 0;
            // The range's start becomes position 0. For a range from 1000 to 3000, an object from
            // 500 to 2500 moves to -500 to 1500 in a window of 2000; its negative start then sends
            // it to fitCopyToWindow. With a start of 0 or below nothing is moved, and the window
            // is measured from 0.
            if (start > 0) {
                p->ple_StartZeit -= start;
                p->ple_EndZeit -= start;
            }
            const int64_t window = static_cast<int64_t>(end) - std::max(start, 0);
            if (g_copyHooks.fitCopyToWindow && (p->ple_StartZeit < 0 || p->ple_EndZeit > window))
                g_copyHooks.fitCopyToWindow(p, static_cast<int32_t>(std::min<int64_t>(window, INT32_MAX)), mode);
            AddTail(&to->si_ObjectList, &p->node, &to->si_Objects);
        }
        return 1;
    }();
    DuplicateDeferredChains(chains);
    return done;
}

namespace {
MarkerListEntry* CopyMarker(const MarkerListEntry* m) {
    MarkerListEntry* n = CreateMarkerListEntry("ObjectCopy", __LINE__);
    if (!n) return nullptr;
    // As with objects, the byte copy is followed by restoring the links and aiming the name at the
    // copy's own buffer.
    const EngineNode links = n->node;
    std::memcpy(static_cast<void*>(n), m, sizeof *n);
    n->node = links;
    n->mle_Name = n->mle_NameBuffer;
    SetMarkerName(n, m->mle_Name ? m->mle_Name : "");
    // Cleared before the allocation, so that the copy does not keep the source's block; when
    // memory runs out the marker is copied without its CD text. The comment is handled in the same
    // way.
    n->mle_CdText = nullptr;
    if (m->mle_CdText) {
        n->mle_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
        if (n->mle_CdText) std::memcpy(n->mle_CdText, m->mle_CdText, kCdTextBytes);
    }
    n->mle_Comment = nullptr;
    if (m->mle_Comment) {
        n->mle_Comment = static_cast<char*>(MyGlobalAlloc(kCommentBytes, 1));
        if (n->mle_Comment) std::memcpy(n->mle_Comment, m->mle_Comment, kCommentBytes);
    }
    return n;
}

int CopyMarkerList(const EngineList* from, EngineList* to, int32_t* count, int32_t start, int32_t end, int32_t shift) {
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(from); m; m = NextOf(m)) {
        // Only the start decides, and the end of the window is included, unlike the test for
        // objects: for 100 to 200, a marker at 200 is copied while a range from 50 to 150 is not.
        if (m->mle_Start < start || m->mle_Start > end) continue;
        MarkerListEntry* n = CopyMarker(m);
        if (!n) return 0;
        n->mle_Start += shift;
        n->mle_End += shift;
        AddTail(to, &n->node, count);
    }
    return 1;
}
}  // namespace

int CopyRangeEntries(ProjektInfo* from, ProjektInfo* to, int32_t start, int32_t end) {
    if (!from || !to) return 0;
    ListAccess la(1);
    return CopyMarkerList(&from->pi_RangeList, &to->pi_RangeList, &to->pi_RangeCount, start, end, 0);
}

int CopyCursorEntries(ProjektInfo* from, ProjektInfo* to, int32_t start, int32_t end, int32_t shift, int scale,
                      double ratio) {
    (void)scale;
    (void)ratio;
    if (!from || !to) return 0;
    ListAccess la(1);
    // Both lists, which DumpProjekt writes as marker and beat, get the same window and shift.
    // After a failure the target keeps the entries copied so far.
    for (int k = 0; k < 2; ++k)
        if (!CopyMarkerList(&from->pi_MarkerLists[k], &to->pi_MarkerLists[k], &to->pi_MarkerCounts[k], start, end, shift))
            return 0;
    return 1;
}

void FreeProjektMarkers(ProjektInfo* pi) {
    if (!pi) return;
    ListAccess la(1);
    // A null head means that the list was not set up, since an initialised empty list has its head
    // on the tail sentinel. Such a list is passed over.
    if (pi->pi_RangeList.head) FreePlayListEntries(&pi->pi_RangeList, &pi->pi_RangeCount);
    for (int k = 0; k < 2; ++k)
        if (pi->pi_MarkerLists[k].head) FreePlayListEntries(&pi->pi_MarkerLists[k], &pi->pi_MarkerCounts[k]);
    // Both may point at entries that have just been freed.
    pi->pi_CurrentRange = nullptr;
    pi->pi_CurrentMarker = nullptr;
}

void CopyTrackCurvePoints(SampleInfo* from, SampleInfo* to) {
    if (!from || !to) return;
    ListAccess la(1);
    for (int s = 0; s < kTrackCurveSlots; ++s) {
        TrackCurve& src = from->si_Curves[s];
        TrackCurve& dst = to->si_Curves[s];
        // The byte copy would replace the target's list header with one that leads to the source's
        // points, so header and count are saved around it. The points are then added behind those
        // the target already has, so its lists must be initialised, and empty if the curves are to
        // be equal.
        const EngineList keepList = dst.tc_Points;
        const int32_t keepCount = dst.tc_PointCount;
        std::memcpy(static_cast<void*>(&dst), &src, sizeof dst);
        dst.tc_Points = keepList;
        dst.tc_PointCount = keepCount;
        // The copied cursors would still refer to the source's points.
        dst.tc_Cursor = dst.tc_Cursor2 = nullptr;
        CopyCurveList(&src.tc_Points, &dst.tc_Points, &dst.tc_PointCount);
    }
}

// Writes the object as text, and this text also decides whether an undo copy may share a record
// with the previous one. A change to an object must therefore show here to be told apart, and a
// field added to the record needs a place in the dump if edits can alter it.
std::string DumpObject(PlayListEntry* p) {
    std::ostringstream o;
    p = ResolveObject(p);
    if (!p) return "none";
    o << "obj id=" << p->ple_Id << " name=\"" << (p->ple_Name ? p->ple_Name : "") << "\"";
    const int32_t ints[] = {p->ple_SourceStart, p->ple_SourceEnd, p->ple_StartZeit, p->ple_EndZeit, p->ple_EndZeit2,
                            p->ple_FadeIn2,    p->ple_FadeOut2,   p->ple_ValueMin,   p->ple_ValueMax, p->ple_Word2,
                            static_cast<int32_t>(p->ple_ColourWord), static_cast<int32_t>(p->ple_Colour),
                            static_cast<int32_t>(p->ple_Flags), static_cast<int32_t>(p->ple_Flags2), p->ple_Group,
                            p->ple_Half2, p->ple_FadeIn, p->ple_FadeOut, p->ple_Word3, p->ple_Word4, p->ple_Word6,
                            p->ple_Gain, p->ple_FadeInEndSource, p->ple_FadeOutStartSource, p->ple_EdgeStart,
                            p->ple_EdgeEnd, p->ple_EdgeSourceStart, p->ple_EdgeSourceEnd,
                            static_cast<int32_t>(p->ple_Flags3)};
    for (int32_t v : ints) o << ' ' << v;
    o << " words=" << p->ple_Word1 << ',' << p->ple_Words5[0] << ',' << p->ple_Words5[1] << ',' << p->ple_Words5[2]
      << ',' << p->ple_Halves[0] << ',' << p->ple_Halves[1] << ',' << p->ple_Words8[0] << ',' << p->ple_Words8[1] << ','
      << p->ple_Words8[2];
    Fmt(o, "in", p->ple_FadeInShape);
    Fmt(o, "out", p->ple_FadeOutShape);
    Fmt(o, "stretch", p->ple_Stretch);
    // The source is written as an address, so dumps can be compared within one run of the program
    // but not between runs.
    o << " src=" << static_cast<const void*>(p->ple_Sample) << " order=";
    for (uint8_t b : p->ple_EffectOrder) o << int(b) << ',';
    // Called before the walk, so that curves it adds to the list are written as well.
    MakePendingFadeCurves(p);
    for (RubberBand* rb = HeadOf<RubberBand>(&p->ple_CurveList); rb; rb = NextOf(rb)) {
        o << " curve(" << rb->rb_ParamId << ',' << rb->rb_Flags << ',' << rb->rb_Name << ':';
        for (RubberListEntry* r = HeadOf<RubberListEntry>(&rb->rb_Points); r; r = NextOf(r))
            o << r->rle_Position << '/' << r->rle_Value << '/' << r->rle_Shape << ';';
        o << ')';
    }
    if (p->ple_ExtInfo)
        for (int32_t w : p->ple_ExtInfo->oe_Words) o << ' ' << w;
    if (p->ple_ChannelMap) o << " map=" << std::string(reinterpret_cast<char*>(p->ple_ChannelMap->ocm_Map), 16).size();
    if (p->ple_Sends)
        for (int i = 0; i < p->ple_Sends->sl_Count; ++i)
            o << " send(" << p->ple_Sends->sl_Entries[i].se_Target << ',' << p->ple_Sends->sl_Entries[i].se_Level << ')';
    return o.str();
}

// Takes no ListAccess itself, so a caller that dumps a project other threads may change has to
// hold it.
std::string DumpProjekt(ProjektInfo* pi) {
    std::ostringstream o;
    if (!pi) return "none";
    o << "project kind=" << pi->pi_Kind << " tracks=" << pi->pi_Mode << " length=" << pi->pi_Length
      << " rate=" << pi->pi_SampleRate << " meter=" << pi->pi_MeterNumerator << '/' << pi->pi_MeterDenominator
      << " tempo=" << pi->pi_Tempo << " res=" << pi->pi_Resolution << " changes=" << pi->pi_ChangeCount << '\n';
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        o << " track " << t->si_TrackNumber << " \"" << t->si_TrackName << "\" flags=" << t->si_TrackFlags
          << " objects=" << t->si_Objects << " mix=" << t->si_MixChannel.mc_Flags << '/' << t->si_MixChannel.mc_Volume
          << '/' << (t->si_MixChannel.mc_Sends ? t->si_MixChannel.mc_Sends->sl_Count : 0) << " channels="
          << t->si_ChannelCount << " bus=" << t->si_BusFlags << '\n';
        // DumpObject resolves proxies, so a track with shared objects reads the same as one with
        // records of its own.
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            o << "  " << DumpObject(e) << '\n';
        for (int s = 0; s < kTrackCurveSlots; ++s) {
            const TrackCurve& c = t->si_Curves[s];
            // Slots with neither points nor flags are left out; the slot number in each line tells
            // which curve it is.
            if (!c.tc_PointCount && !c.tc_Flags) continue;
            o << "  curve " << s << " flags=" << c.tc_Flags << ':';
            for (RubberListEntry* r = HeadOf<RubberListEntry>(&c.tc_Points); r; r = NextOf(r))
                o << r->rle_Position << '/' << r->rle_Value << ';';
            o << '\n';
        }
    }
    // Ranges, markers and beats are the same kind of record, so one walk serves the three lists.
    // Of the comment and the CD text only the presence is written, not the content.
    auto markers = [&](const char* what, const EngineList& l) {
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&l); m; m = NextOf(m))
            o << ' ' << what << ' ' << int(m->ple_Kind) << ' ' << m->mle_Start << '-' << m->mle_End << " \""
              << (m->mle_Name ? m->mle_Name : "") << "\" " << m->mle_Flags << ' ' << m->mle_Flags2 << ' '
              << m->mle_Top << ' ' << m->mle_Bottom << ' ' << m->mle_Words[0] << ' ' << m->mle_Words[1]
              << (m->mle_Comment ? " comment" : "") << (m->mle_CdText ? " cdtext" : "") << '\n';
    };
    markers("range", pi->pi_RangeList);
    markers("marker", pi->pi_MarkerLists[0]);
    markers("beat", pi->pi_MarkerLists[1]);
    return o.str();
}
