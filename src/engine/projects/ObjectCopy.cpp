// Object, marker and range copies for undo copies and their restore.
#include "engine/projects/ObjectCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/samples/Samples.h"
#include "platform/os/system/MemoryBlock.h"

namespace {
ObjectCopyHooks g_copyHooks;

template <class T>
T* CopyBlock(const T* src, int category) {
    if (!src) return nullptr;
    T* b = AllocRecord<T>(category);
    if (b) std::memcpy(static_cast<void*>(b), src, sizeof(T));
    return b;
}

void CopyCurveList(const EngineList* from, EngineList* to, int32_t* toCount) {
    for (RubberListEntry* r = HeadOf<RubberListEntry>(from); r; r = NextOf(r)) {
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
    for (const auto& [copy, chain] : chains) copy->ple_EffectChain = g_copyHooks.duplicateEffectChain(chain);
}

// The chains collected for the DeferredChainCopies the calling thread keeps, if any.
thread_local DeferredChains* t_deferredChains = nullptr;

PlayListEntry* DuplicateObjectImpl(PlayListEntry* src, DeferredChains* deferred, bool ownInstrument = false);
int CopyTrackObjectsForUndoLocked(SampleInfo* from, SampleInfo* to, SampleInfo* previous, int32_t start, int32_t end,
                                  DeferredChains* chains);
}  // namespace

struct DeferredChainCopies::Pending {
    DeferredChains chains;
};

DeferredChainCopies::DeferredChainCopies() {
    if (t_deferredChains) {
        mark_ = t_deferredChains->size();
        return;
    }
    pending_ = new Pending;
    t_deferredChains = &pending_->chains;
}

DeferredChainCopies::~DeferredChainCopies() { Duplicate(); }

void DeferredChainCopies::Duplicate() {
    if (!pending_) return;
    t_deferredChains = nullptr;
    DuplicateDeferredChains(pending_->chains);
    delete pending_;
    pending_ = nullptr;
}

void DeferredChainCopies::Discard() {
    // Only the chains collected since this one began (an outer one keeps the rest).
    if (t_deferredChains && t_deferredChains->size() > mark_) t_deferredChains->resize(mark_);
}

PlayListEntry* DuplicateObject(PlayListEntry* src) { return DuplicateObjectImpl(src, nullptr); }

namespace {
PlayListEntry* DuplicateObjectImpl(PlayListEntry* src, DeferredChains* deferred, bool ownInstrument) {
    src = ResolveObject(src);
    if (!src || src->ple_Kind != PLE_OBJECT) return nullptr;
    PlayListEntry* p = CreatePlayListEntry("ObjectCopy", __LINE__, PLE_OBJECT);
    if (!p) return nullptr;
    const EngineNode links = p->node;
    std::memcpy(static_cast<void*>(p), src, sizeof *p);
    p->node = links;
    p->ple_RefCount = 1;
    p->ple_Name = p->ple_NameBuffer;
    SetObjectName(p, src->ple_Name ? src->ple_Name : "");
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
    p->ple_Reader = nullptr;
    p->ple_Plugins = nullptr;
    if (src->ple_Plugins && g_copyHooks.copyPlugins) g_copyHooks.copyPlugins(p, src);
    p->ple_DxChain = nullptr;
    if (src->ple_DxChain && g_copyHooks.copyDxChain) g_copyHooks.copyDxChain(p, src);
    p->ple_Instrument = nullptr;
    if (src->ple_Instrument && ownInstrument) {
        if (g_copyHooks.copyInstrument) g_copyHooks.copyInstrument(p, src);
    } else if (src->ple_Instrument && g_copyHooks.shareInstrument) {
        g_copyHooks.shareInstrument(p, src);
    }
    p->ple_EffectChain = nullptr;
    if (src->ple_EffectChain && g_copyHooks.duplicateEffectChain) {
        if (deferred)
            deferred->emplace_back(p, src->ple_EffectChain);
        else
            p->ple_EffectChain = g_copyHooks.duplicateEffectChain(src->ple_EffectChain);
    }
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
    const int done =
        CopyTrackObjectsForUndoLocked(from, to, previous, start, end, t_deferredChains ? t_deferredChains : &chains);
    DuplicateDeferredChains(chains);
    return done;
}

namespace {
int CopyTrackObjectsForUndoLocked(SampleInfo* from, SampleInfo* to, SampleInfo* previous, int32_t start, int32_t end,
                                  DeferredChains* chains) {
    ListAccess la(1);
    if (la.Failed()) return 0;
    // The previous copy holds the track's objects in the same order, most of them
    // unchanged: the search for each one starts after the last one found there and
    // goes round the list once, so an unchanged track costs one step an object.
    PlayListEntry* cursor = previous ? HeadOf<PlayListEntry>(&previous->si_ObjectList) : nullptr;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&from->si_ObjectList); e; e = NextOf(e)) {
        PlayListEntry* obj = ResolveObject(e);
        if (!obj || obj->ple_Kind != PLE_OBJECT || obj->ple_EndZeit <= start || obj->ple_StartZeit >= end) continue;
        PlayListEntry* shared = nullptr;
        if (cursor) {
            std::string mine;
            PlayListEntry* q = cursor;
            do {
                PlayListEntry* r = ResolveObject(q);
                if (r && r->ple_Id == obj->ple_Id) {
                    if (mine.empty()) mine = DumpObject(obj);
                    if (DumpObject(r) == mine) {
                        shared = r;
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
// of the 64-bit words that differ from the record of its kind before it (a curve:
// the one at its place in the object before), then those words. Pointers that the copy would not keep (links, the inline name, lists) are
// cleared before a record is compared.
struct PackedUndoObjects {
    // The words of a track's packed objects. They grow by reallocation and are never
    // cleared: each word is written before it is read, and the pages of the room not
    // yet written are never made.
    class Words {
    public:
        Words() = default;
        Words(Words&& o) noexcept
            : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), room_(std::exchange(o.room_, 0)) {}
        Words& operator=(Words&& o) noexcept {
            std::swap(data_, o.data_);
            std::swap(size_, o.size_);
            std::swap(room_, o.room_);
            return *this;
        }
        ~Words() { std::free(data_); }
        const uint64_t* data() const { return data_; }
        uint64_t* data() { return data_; }
        size_t size() const { return size_; }
        size_t room() const { return room_; }
        uint64_t* end() { return data_ + size_; }
        void SetSize(size_t size) { size_ = size; }
        // Room for at least `words` words in all; false when there is no memory for it.
        bool Reserve(size_t words) {
            if (words <= room_) return true;
            void* grown = std::realloc(data_, words * sizeof(uint64_t));
            if (!grown) return false;
            data_ = static_cast<uint64_t*>(grown);
            room_ = words;
            return true;
        }

    private:
        uint64_t* data_ = nullptr;
        size_t size_ = 0;
        size_t room_ = 0;
    };
    struct Track {
        int32_t index = 0;
        int64_t count = 0;
        Words words;
    };
    std::vector<Track> tracks;
    std::vector<std::pair<SampleInfo*, int64_t>> users;  // user counts held on source samples
};

namespace {
enum PackedKind { kPackedObject, kPackedExt, kPackedPoint, kPackedBand, kPackedKinds };
// A record is compared with the record before it in its stream: one stream a kind,
// but the curves of an object each with the curve at its place in the object before
// (an object's fade curves differ from each other, not from the next object's).
constexpr int kBandSlots = 4;
constexpr int kPackedStreams = kPackedBand + kBandSlots;
constexpr int BandStream(int32_t band) { return kPackedBand + (band < kBandSlots ? band : kBandSlots - 1); }
// The records are whole words (their last bytes need no padding of their own).
static_assert(sizeof(PlayListEntry) % 8 == 0 && sizeof(ObjectExtInfo) % 8 == 0 && sizeof(RubberBand) % 8 == 0 &&
              sizeof(RubberListEntry) % 8 == 0);
constexpr size_t kPackedWords[kPackedKinds] = {sizeof(PlayListEntry) / 8, sizeof(ObjectExtInfo) / 8,
                                               sizeof(RubberListEntry) / 8, sizeof(RubberBand) / 8};
constexpr size_t kMaxPackedWords = 64;
// Words are compared four at a time: a record's words up to the next multiple of 4
// (the words past the record stay 0 in both buffers, so they never differ).
constexpr size_t CompareWords(PackedKind kind) { return (kPackedWords[kind] + 3) / 4 * 4; }
static_assert(CompareWords(kPackedObject) <= kMaxPackedWords && CompareWords(kPackedExt) <= kMaxPackedWords &&
              CompareWords(kPackedBand) <= kMaxPackedWords && CompareWords(kPackedPoint) <= kMaxPackedWords);

// A bit for each of the first N words of `a` that differs from the same word of
// `b` (both 16-byte aligned, N a multiple of 4), without a branch a word.
template <size_t N>
inline uint64_t DifferingWords(const uint64_t* a, const uint64_t* b) {
    static_assert(N % 4 == 0 && N <= 64);
    uint64_t mask = 0;
#if defined(__SSE2__)
#pragma GCC unroll 16
    for (size_t i = 0; i < N; i += 4) {
        const __m128i e0 = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(a + i)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(b + i)));
        const __m128i e1 = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(a + i + 2)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(b + i + 2)));
        // A word is equal when both its halves are: the low halves of the four
        // words side by side, and their high halves.
        const __m128 lo = _mm_shuffle_ps(_mm_castsi128_ps(e0), _mm_castsi128_ps(e1), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 hi = _mm_shuffle_ps(_mm_castsi128_ps(e0), _mm_castsi128_ps(e1), _MM_SHUFFLE(3, 1, 3, 1));
        const auto equal = static_cast<uint64_t>(_mm_movemask_ps(_mm_and_ps(lo, hi)));
        mask |= (equal ^ 0xF) << i;
    }
#else
    for (size_t i = 0; i < N; ++i) mask |= uint64_t{a[i] != b[i]} << i;
#endif
    return mask;
}

template <class T>
void SetField(uint64_t* words, size_t offset, T value) {
    std::memcpy(reinterpret_cast<char*>(words) + offset, &value, sizeof value);
}
template <class T>
T FieldOf(const uint64_t* words, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(words) + offset, sizeof value);
    return value;
}

class PackWriter {
public:
    explicit PackWriter(PackedUndoObjects::Words* out) : out_(out), at_(out->end()), end_(out->data() + out->room()) {
        for (int k = 0; k < kPackedStreams; ++k) {
            cur_[k] = buffers_[0][k];
            prev_[k] = buffers_[1][k];
        }
    }
    ~PackWriter() {
        if (!failed_) out_->SetSize(static_cast<size_t>(at_ - out_->data()));
    }
    bool Failed() const { return failed_; }
    // The buffer the next record of `kind` is laid out in, word by word (the words
    // the record covers are all set before Emit stores it).
    template <PackedKind K>
    uint64_t* Next(int stream = K) {
        return cur_[stream];
    }
    // Stores the record laid out in Next<K>() after the one of its kind before.
    template <PackedKind K>
    void Emit(int stream = K) {
        if (!Room(kPackedWords[K] + 1)) return;
        uint64_t* cur = cur_[stream];
        uint64_t mask = DifferingWords<CompareWords(K)>(cur, prev_[stream]);
        uint64_t* at = at_;
        *at++ = mask;
        for (; mask; mask &= mask - 1) *at++ = cur[__builtin_ctzll(mask)];
        at_ = at;
        // The record just stored is the one the next is compared with.
        cur_[stream] = prev_[stream];
        prev_[stream] = cur;
    }
    // Stores a record that is kept as it lies: one like the record before (the usual
    // case for extension records) is found by one compare, without a copy.
    template <PackedKind K>
    void PutAsItLies(const void* record) {
        if (std::memcmp(record, prev_[K], kPackedWords[K] * 8) == 0) {
            if (Room(1)) *at_++ = 0;
            return;
        }
        std::memcpy(cur_[K], record, kPackedWords[K] * 8);
        Emit<K>();
    }

    // Stores a record as unchanged when its bytes from `from` on are those of the
    // record before and the bytes before `from` are ones the copy sets for itself (the
    // same in every record of its kind): compared where it lies, without a copy.
    template <PackedKind K>
    bool PutIfUnchanged(const void* record, size_t from, int stream = K) {
        if (std::memcmp(static_cast<const char*>(record) + from, reinterpret_cast<const char*>(prev_[stream]) + from,
                        kPackedWords[K] * 8 - from) != 0)
            return false;
        if (Room(1)) *at_++ = 0;
        return true;
    }

private:
    bool Room(size_t words) {
        if (static_cast<size_t>(end_ - at_) >= words) return true;
        if (failed_) return false;
        const size_t used = static_cast<size_t>(at_ - out_->data());
        if (!out_->Reserve(std::max<size_t>({used + words, out_->room() * 2, 4096}))) {
            failed_ = true;
            return false;
        }
        at_ = out_->data() + used;
        end_ = out_->data() + out_->room();
        return true;
    }

    PackedUndoObjects::Words* out_;
    uint64_t* at_;
    uint64_t* end_;
    bool failed_ = false;
    uint64_t* cur_[kPackedStreams];
    uint64_t* prev_[kPackedStreams];
    alignas(16) uint64_t buffers_[2][kPackedStreams][kMaxPackedWords] = {};
};

class PackReader {
public:
    explicit PackReader(const uint64_t* in) : at_(in) {}
    // The next record of `kind` as its words, valid until the next record of its kind.
    const uint64_t* Get(int stream) {
        uint64_t* cur = cur_[stream];
        for (uint64_t mask = *at_++; mask; mask &= mask - 1) cur[__builtin_ctzll(mask)] = *at_++;
        return cur;
    }

private:
    const uint64_t* at_;
    uint64_t cur_[kPackedStreams][kMaxPackedWords] = {};
};

bool InWindow(const PlayListEntry* e, int32_t start, int32_t end) {
    return e->ple_Kind != PLE_OBJECT || (e->ple_EndZeit > start && e->ple_StartZeit < end);
}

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
    int32_t bands = 0;
    for (RubberBand* rb = HeadOf<RubberBand>(&e->ple_CurveList); rb; rb = NextOf(rb)) ++bands;
    uint64_t* rec = w.Next<kPackedObject>();
    std::memcpy(rec, e, sizeof *e);
    SetField(rec, offsetof(PlayListEntry, node), EngineNode{});
    SetField(rec, offsetof(PlayListEntry, ple_Name), static_cast<char*>(nullptr));
    SetField(rec, offsetof(PlayListEntry, ple_RefCount), int32_t{1});
    SetField(rec, offsetof(PlayListEntry, ple_Reader), static_cast<AudioReader*>(nullptr));
    SetField(rec, offsetof(PlayListEntry, ple_Plugins), static_cast<PluginSlotList*>(nullptr));
    SetField(rec, offsetof(PlayListEntry, ple_Instrument), static_cast<void*>(nullptr));
    SetField(rec, offsetof(PlayListEntry, ple_CurveList), EngineList{});
    SetField(rec, offsetof(PlayListEntry, ple_Curves), bands);
    SetField(rec, offsetof(PlayListEntry, ple_ExtInfo),
             e->ple_ExtInfo ? reinterpret_cast<ObjectExtInfo*>(uintptr_t{1}) : nullptr);
    w.Emit<kPackedObject>();
    if (e->ple_ExtInfo) w.PutAsItLies<kPackedExt>(e->ple_ExtInfo);
    int32_t b = 0;
    for (RubberBand* rb = HeadOf<RubberBand>(&e->ple_CurveList); rb; rb = NextOf(rb), ++b) {
        const int stream = BandStream(b);
        int32_t points = 0;
        for (RubberListEntry* r = HeadOf<RubberListEntry>(&rb->rb_Points); r; r = NextOf(r)) ++points;
        // A curve like the one before (an object's fade curves usually are) is found
        // where it lies: the copy clears its links and its list, which come before
        // its point count.
        static_assert(offsetof(RubberBand, rb_PointCount) == sizeof(EngineNode) + sizeof(EngineList));
        if (points != rb->rb_PointCount || !w.PutIfUnchanged<kPackedBand>(rb, offsetof(RubberBand, rb_PointCount), stream)) {
            uint64_t* band = w.Next<kPackedBand>(stream);
            std::memcpy(band, rb, sizeof *rb);
            SetField(band, offsetof(RubberBand, node), EngineNode{});
            SetField(band, offsetof(RubberBand, rb_Points), EngineList{});
            SetField(band, offsetof(RubberBand, rb_PointCount), points);
            w.Emit<kPackedBand>(stream);
        }
        for (RubberListEntry* r = HeadOf<RubberListEntry>(&rb->rb_Points); r; r = NextOf(r)) {
            uint64_t* point = w.Next<kPackedPoint>();
            std::memcpy(point, r, sizeof *r);
            SetField(point, offsetof(RubberListEntry, node), EngineNode{});
            w.Emit<kPackedPoint>();
        }
    }
}

// One packed object back as a record with its extension record and curves; none
// when the pool has no record left (the object's user count is then given back).
PlayListEntry* UnpackObject(PackReader& rd) {
    const uint64_t* rec = rd.Get(kPackedObject);
    const auto bands = FieldOf<int32_t>(rec, offsetof(PlayListEntry, ple_Curves));
    const uint64_t* ext =
        FieldOf<ObjectExtInfo*>(rec, offsetof(PlayListEntry, ple_ExtInfo)) ? rd.Get(kPackedExt) : nullptr;
    PlayListEntry* p = TakePlayListEntryRecord("ObjectCopy", __LINE__);
    if (p) {
        std::memcpy(static_cast<void*>(p), rec, sizeof *p);
        p->ple_Name = p->ple_NameBuffer;
        InitListUnlocked(&p->ple_CurveList, &p->ple_Curves);
        p->ple_ExtInfo = nullptr;
        if (ext) {
            p->ple_ExtInfo = AllocRecord<ObjectExtInfo>(1);
            if (p->ple_ExtInfo) std::memcpy(static_cast<void*>(p->ple_ExtInfo), ext, sizeof(ObjectExtInfo));
        }
    } else {
        SampleInfo* sample = FieldOf<SampleInfo*>(rec, offsetof(PlayListEntry, ple_Sample));
        if (sample && FindProjektOfSample(sample)) UnLockSample(sample);
    }
    for (int32_t b = 0; b < bands; ++b) {
        const uint64_t* band = rd.Get(BandStream(b));
        const auto points = FieldOf<int32_t>(band, offsetof(RubberBand, rb_PointCount));
        RubberBand* n = p ? AllocRecord<RubberBand>(44) : nullptr;
        if (n) {
            std::memcpy(static_cast<void*>(n), band, sizeof *n);
            InitListUnlocked(&n->rb_Points, &n->rb_PointCount);
            AddTail(&p->ple_CurveList, &n->node, &p->ple_Curves);
        }
        for (int32_t k = 0; k < points; ++k) {
            const uint64_t* point = rd.Get(kPackedPoint);
            if (!n) continue;
            RubberListEntry* r = CreateRubberListEntry("ObjectCopy", __LINE__);
            if (!r) continue;
            const EngineNode links = r->node;
            std::memcpy(static_cast<void*>(r), point, sizeof *r);
            r->node = links;
            AddTail(&n->rb_Points, &r->node, &n->rb_PointCount);
        }
    }
    return p;
}
}  // namespace

int PackTrackObjectsForUndo(ProjektInfo* copy, SampleInfo* from, int32_t trackIndex, int32_t start, int32_t end) {
    if (!copy || !from) return 0;
    if (!copy->pi_PackedObjects) copy->pi_PackedObjects = new PackedUndoObjects;
    PackedUndoObjects& packed = *copy->pi_PackedObjects;
    ListAccess la(1);
    if (la.Failed()) return 0;
    packed.tracks.emplace_back();
    PackedUndoObjects::Track& track = packed.tracks.back();
    track.index = trackIndex;
    // Room for the changed words of an object (an object placed after another of the
    // same kind takes about 9: its masks and the positions that differ), so that the
    // words are not moved as they grow; the pages not written are never made.
    bool ok = track.words.Reserve(static_cast<size_t>(std::max(0, from->si_Objects)) * 16);
    SampleInfo* lastSample = nullptr;
    bool lastCounts = false;
    // A record copy would have taken the next id and a user count on its sample; the
    // ids are taken and the counts added once the whole track is packed, the counts
    // a run of objects of one sample at a time.
    const size_t firstRun = packed.users.size();
    if (ok) {
        PackWriter w(&track.words);
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&from->si_ObjectList); e; e = NextOf(e)) {
            if (!InWindow(e, start, end)) continue;
            if (!Packable(e)) {
                ok = false;
                break;
            }
            PackObject(w, e);
            ++track.count;
            if (e->ple_Sample != lastSample) {
                lastSample = e->ple_Sample;
                lastCounts = lastSample && FindProjektOfSample(lastSample);
                if (lastCounts) packed.users.emplace_back(lastSample, 0);
            }
            if (lastCounts) ++packed.users.back().second;
        }
        ok = ok && !w.Failed();
    }
    if (!ok) {
        // The track keeps its objects as records: nothing of it stays packed.
        packed.tracks.pop_back();
        packed.users.resize(firstRun);
        if (packed.tracks.empty()) {
            delete copy->pi_PackedObjects;
            copy->pi_PackedObjects = nullptr;
        }
        return 0;
    }
    for (int64_t k = 0; k < track.count; ++k) NextObjectId();
    for (size_t k = firstRun; k < packed.users.size(); ++k)
        packed.users[k].first->si_Users += static_cast<int32_t>(packed.users[k].second);
    return 1;
}

void UnpackUndoObjects(ProjektInfo* copy) {
    if (!copy || !copy->pi_PackedObjects) return;
    PackedUndoObjects* packed = copy->pi_PackedObjects;
    copy->pi_PackedObjects = nullptr;
    ListAccess la(1);
    if (la.Failed()) {
        copy->pi_PackedObjects = packed;
        return;
    }
    for (const PackedUndoObjects::Track& track : packed->tracks) {
        SampleInfo* to = HeadOf<SampleInfo>(&copy->pi_TrackList);
        for (int32_t i = 0; to && i < track.index; ++i) to = NextOf(to);
        PackReader rd(track.words.data());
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
    delete packed;
}

void FreePackedUndoObjects(ProjektInfo* copy) {
    if (!copy || !copy->pi_PackedObjects) return;
    PackedUndoObjects* packed = copy->pi_PackedObjects;
    copy->pi_PackedObjects = nullptr;
    {
        ListAccess la(1);
        if (la.Failed()) {
            copy->pi_PackedObjects = packed;
            return;
        }
        // A run's counts go back at once, the last through UnLockSample (which reports
        // a count that falls below zero).
        for (const auto& [sample, count] : packed->users)
            if (count > 0 && FindProjektOfSample(sample)) {
                sample->si_Users -= static_cast<int32_t>(count - 1);
                UnLockSample(sample);
            }
    }
    delete packed;
}

int CopyTrackObjectsInRange(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t start, int32_t end,
                            uint32_t mode) {
    (void)pi;
    if (!from || !to) return 0;
    // Mode bit 0x1: each copy gets instrument data of its own (the clipboard's copies
    // go into another project); without it the copies share the originals' records.
    const bool ownInstrument = (mode & 0x1) != 0;
    DeferredChains local;
    DeferredChains& chains = t_deferredChains ? *t_deferredChains : local;
    const int done = [&] {
        ListAccess la(1);
        if (la.Failed()) return 0;
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&from->si_ObjectList); e; e = NextOf(e)) {
            PlayListEntry* obj = ResolveObject(e);
            if (!obj || obj->ple_Kind != PLE_OBJECT || obj->ple_EndZeit <= start || obj->ple_StartZeit >= end) continue;
            PlayListEntry* p = DuplicateObjectImpl(obj, &chains, ownInstrument);
            if (!p) return 0;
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
    DuplicateDeferredChains(local);
    return done;
}

namespace {
MarkerListEntry* CopyMarker(const MarkerListEntry* m) {
    MarkerListEntry* n = CreateMarkerListEntry("ObjectCopy", __LINE__);
    if (!n) return nullptr;
    const EngineNode links = n->node;
    std::memcpy(static_cast<void*>(n), m, sizeof *n);
    n->node = links;
    n->mle_Name = n->mle_NameBuffer;
    SetMarkerName(n, m->mle_Name ? m->mle_Name : "");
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
    if (la.Failed()) return 0;
    return CopyMarkerList(&from->pi_RangeList, &to->pi_RangeList, &to->pi_RangeCount, start, end, 0);
}

int CopyCursorEntries(ProjektInfo* from, ProjektInfo* to, int32_t start, int32_t end, int32_t shift, int scale,
                      double ratio) {
    (void)scale;
    (void)ratio;
    if (!from || !to) return 0;
    ListAccess la(1);
    if (la.Failed()) return 0;
    for (int k = 0; k < 2; ++k)
        if (!CopyMarkerList(&from->pi_MarkerLists[k], &to->pi_MarkerLists[k], &to->pi_MarkerCounts[k], start, end, shift))
            return 0;
    return 1;
}

void FreeProjektMarkers(ProjektInfo* pi) {
    if (!pi) return;
    ListAccess la(1);
    if (la.Failed()) return;
    if (pi->pi_RangeList.head) FreePlayListEntries(&pi->pi_RangeList, &pi->pi_RangeCount);
    for (int k = 0; k < 2; ++k)
        if (pi->pi_MarkerLists[k].head) FreePlayListEntries(&pi->pi_MarkerLists[k], &pi->pi_MarkerCounts[k]);
    pi->pi_CurrentRange = nullptr;
    pi->pi_CurrentMarker = nullptr;
}

void CopyTrackCurvePoints(SampleInfo* from, SampleInfo* to) {
    if (!from || !to) return;
    ListAccess la(1);
    if (la.Failed()) return;
    for (int s = 0; s < kTrackCurveSlots; ++s) {
        TrackCurve& src = from->si_Curves[s];
        TrackCurve& dst = to->si_Curves[s];
        const EngineList keepList = dst.tc_Points;
        const int32_t keepCount = dst.tc_PointCount;
        std::memcpy(static_cast<void*>(&dst), &src, sizeof dst);
        dst.tc_Points = keepList;
        dst.tc_PointCount = keepCount;
        dst.tc_Cursor = dst.tc_Cursor2 = nullptr;
        CopyCurveList(&src.tc_Points, &dst.tc_Points, &dst.tc_PointCount);
    }
}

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
    o << " src=" << static_cast<const void*>(p->ple_Sample) << " order=";
    for (uint8_t b : p->ple_EffectOrder) o << int(b) << ',';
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
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            o << "  " << DumpObject(e) << '\n';
        for (int s = 0; s < kTrackCurveSlots; ++s) {
            const TrackCurve& c = t->si_Curves[s];
            if (!c.tc_PointCount && !c.tc_Flags) continue;
            o << "  curve " << s << " flags=" << c.tc_Flags << ':';
            for (RubberListEntry* r = HeadOf<RubberListEntry>(&c.tc_Points); r; r = NextOf(r))
                o << r->rle_Position << '/' << r->rle_Value << ';';
            o << '\n';
        }
    }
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
