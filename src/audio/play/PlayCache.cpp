// The read-ahead play cache and the disk thread. The disk thread walks the tracks of
// the cache project and reads the source data of the track whose cached data ends first
// in one unbuffered, sector-aligned read without ListAccess: straight into free segments
// when whole frames tile them, else into the read buffer, from which it is spread over
// free segments; the render engine copies from the segments under
// ListAccess. Segment lists, use counts and the free list are guarded by ListAccess;
// the unbuffered handles by their own mutex, which is taken before ListAccess.
#include "audio/play/PlayCache.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "audio/render/ObjectRender.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/TrackRender.h"
#include "engine/signal/LiveFields.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/base/GuardedCall.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Kernels.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "engine/files/WaveFile.h"
#include "engine/files/ReaderAccess.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/DirectFile.h"
#include "platform/os/system/MemoryBlock.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/system/System.h"
#include "platform/os/threads/Thread.h"
#include "storage/wave/StorageReaders.h"

namespace {

namespace po = plat::os;

constexpr uint32_t kTrackFlagAfterMiss = 0x10000000;  // second track-flag word
constexpr uint32_t kProjectNoCache = 0x4000000, kProjectNoChunkRead = 0x2000;
constexpr uint32_t kFlags2KeepNearSegments = 0x8000, kFlags2NoStopPreload = 0x10000, kFlags2ShowCache = 0x20000;
constexpr uint32_t kFlags6Deactivated = 0x10000000;
constexpr uint32_t kMissKeepsFileRead = 0x23FFFC3;  // play modes in which a miss reads the file
constexpr int32_t kTextPreload = 1016, kTextDisabled = 1028, kTextPreloaded = 1029;

PlayCacheHooks g_hooks;

// The unbuffered handles of one source sample: one per file part, with the sector size
// and when the source was last read through them.
struct UnbufferedFiles {
    po::DirectFile parts[kLargeWaveParts];
    int32_t sector[kLargeWaveParts] = {};
    uint64_t lastUse = 0;
};

// At most this many unbuffered handles are open at once: each source holds its own
// descriptor already, and a play of many tracks would otherwise take a second one for
// every source. The reads go from source to source, so the handle of the source read
// longest ago is closed for a new one.
constexpr int kMaxUnbufferedHandles = 8;

struct CacheState {
    ProjektInfo* project = nullptr;
    // Written by the render engine and read by the disk thread without ListAccess.
    std::atomic<int32_t> playPosition{-1}, lastWalk{0};
    int32_t preloadEnd = 0, span = 22050, halfSpan = 11025;
    std::atomic<int32_t> readChunk{0};
    int32_t readChunkMax = 0;
    // The read buffer.
    po::AlignedBuffer buffer;
    SampleInfo* readSource = nullptr;
    int64_t readFilePos = 0;  // byte position in the sample's data of the first whole frame
    int64_t skip = 0;
    std::atomic<int64_t> bytesHeld{0};
    // The segment pool; its generation counts the resets that took every segment back.
    po::MemoryBlock segMemory;  // in large pages, all made when it is reserved
    uint32_t segGeneration = 0;
    CacheSegment* segs = nullptr;
    int32_t poolSize = 0, poolCapacity = 0;
    EngineList freeList{};
    int32_t freeCount = 0;
    int32_t usedCount = 0, keptCount = 0, trackCount = 0, cachedTracks = 0, activeTracks = 0;
    int32_t largestFrame = 4, bytesPerSecond = 0;
    int32_t readCount = 0, fillCount = 0;
    std::atomic<int32_t> missCount{0};
    int32_t wokenMisses = 0;  // the miss count when the render last looked (render thread only)
    std::atomic<uint32_t> diskBusyMs{0};
    uint32_t windowStart = 0;
    int32_t lastDiskPercent = 0;
    std::atomic<bool> active{false};
    bool prefilling = false, noMemory = false, cdrom = false, network = false, reader = false;
    std::atomic<bool> stopPreload{false};
    std::atomic<bool> missSeen{false};
    // The output has no clock (the file device without pacing, "file:", writes each
    // block as soon as it is rendered); looked up when the play starts.
    std::atomic<bool> noClock{false};
    bool firstStatus = true;
    bool didSomething = false;  // the last distribution or read did something
    // The thread.
    std::unique_ptr<po::Event> wake, idle;
    std::unique_ptr<po::Thread> thread;
    std::atomic<bool> exit{false};
    std::atomic<uint32_t> threadId{0};
    double msPerTrack = -1.0, diskLoad = -1.0;
    std::atomic<int32_t> lastHintPosition{-1};  // the render engine's last followed position
    // A process that ends without EndDiskThread still ends the thread.
    ~CacheState() {
        exit = true;
        if (wake) wake->Set();
        if (thread) thread->Join();
    }
};

CacheState g;
int32_t g_memoryClass = 14;
std::mutex g_filesMutex;  // the unbuffered handles; taken before ListAccess
std::map<SampleInfo*, std::unique_ptr<UnbufferedFiles>> g_files;
int g_openHandles = 0;   // unbuffered handles open over all of g_files
uint64_t g_handleUses = 0;

bool Deactivated() { return (GetEngineSettings().Flags6 & kFlags6Deactivated) != 0; }
int32_t Option(int32_t slot) { return g_hooks.optionValue ? g_hooks.optionValue(slot) : 0; }
bool AsioOutput() {
    PlayServiceHooks& h = GetPlayServiceHooks();
    return h.isAsioOutputActive && h.isAsioOutputActive();
}
bool Recording() {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.recordingActive && h.recordingActive();
}
int32_t RateOf(const ProjektInfo* pi) { return pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100; }

bool IsOpenVirtualProject(ProjektInfo* pi) {
    if (!pi || !GI) return false;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (v == pi) return pi->pi_Kind == 2;
    return false;
}

// A track is walked unless it is muted and hidden from the cache (word A bits 0 and
// 31) or marked as not cached (word B bit 0x200000).
bool TrackPlayable(const SampleInfo* t) {
    if ((t->si_TrackFlags & 0x80000001u) == 0x80000001u) return false;
    return (t->si_TrackFlags2 & 0x200000u) == 0;
}

// The WAVE reader of a source whose packed 24-bit values the cache reads from the
// file itself (and converts when the render takes them), or null.
const PcmWaveReader* Packed24Reader(const SampleInfo* s) {
    if (!(s->si_Flags & SF_READER) || !(s->si_Flags & SF_PCM24READER) || !s->si_Extension) return nullptr;
    const auto* r = dynamic_cast<const PcmWaveReader*>(s->si_Extension->se_Reader);
    if (!r || r->Format().wf_Tag != 1 || r->Format().wf_Container != 3) return nullptr;
    return r;
}

// A source read through its reader (compressed or converted data): the cache holds
// the values the reader gives, in the sample's own value format.
bool ThroughReader(const SampleInfo* s) { return (s->si_Flags & SF_READER) && !Packed24Reader(s); }

int32_t ChannelsOf(const SampleInfo* s) { return s->si_Channels == 2 ? 2 : 1; }

// Bytes of one frame of a source as the cache holds it: three bytes a value for a
// 24-bit reader source (the file's own packed values).
int32_t FrameSizeOf(const SampleInfo* s) {
    if (Packed24Reader(s)) return ChannelsOf(s) * 3;
    return ChannelsOf(s) * std::max(1, s->si_ElementBytes);
}

// The object's end on the time line: the smaller of its two end fields (an unset
// second end does not count).
int32_t ObjectEnd(const PlayListEntry* o) {
    int32_t end = o->ple_EndZeit;
    if (o->ple_EndZeit2 > o->ple_StartZeit) end = std::min(end, o->ple_EndZeit2);
    return end;
}

void SetPriority(po::Priority p) {
    if (g.thread) g.thread->SetPriority(p);
}

void ZeroUseCounts() {
    for (int32_t i = 0; i < g.poolSize; ++i) g.segs[i].cs_UseCount = 0;
    g.usedCount = 0;
}

// Puts every descriptor on the free list with its slice of segment memory.
void ResetCacheSegments() {
    ListAccess la(1);
    if (la.Failed()) return;
    if (GI)
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
            for (SampleInfo* s = HeadOf<SampleInfo>(&w->pi_TrackList); s; s = NextOf(s))
                InitListUnlocked(&s->si_CacheList, &s->si_CacheCount);
    InitListUnlocked(&g.freeList, &g.freeCount);
    for (int32_t i = 0; i < g.poolSize; ++i) {
        CacheSegment& c = g.segs[i];
        c = CacheSegment{};
        c.cs_Data = g.segMemory.data() + static_cast<int64_t>(i) * kCacheSegmentBytes;
        AddTail(&g.freeList, &c.node, &g.freeCount);
    }
    ++g.segGeneration;
    g.usedCount = g.keptCount = 0;
    g.bytesHeld = 0;
}

void FreeCacheSegments() {
    ListAccess la(1);
    if (la.Failed()) return;
    if (GI)
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
            for (SampleInfo* s = HeadOf<SampleInfo>(&w->pi_TrackList); s; s = NextOf(s))
                InitListUnlocked(&s->si_CacheList, &s->si_CacheCount);
    if (g.segs) MyGlobalFree(g.segs, static_cast<int64_t>(g.poolCapacity) * sizeof(CacheSegment), 23);
    g.segs = nullptr;
    g.segMemory.Release();
    ++g.segGeneration;
    g.poolSize = g.poolCapacity = 0;
    InitListUnlocked(&g.freeList, &g.freeCount);
    g.usedCount = g.keptCount = 0;
}

}  // namespace

int64_t PlayCachePoolBytes(int32_t rate, int32_t cachingSeconds, int32_t tracks) {
    return static_cast<int64_t>(std::max(0, rate)) * std::max(1, cachingSeconds) *
           std::clamp(tracks, 0, kFullShareTracks) * 8;
}

namespace {
int AllocCacheSegments(int64_t bytes) {
    if (g.active || !g.thread || !g.idle) return 0;
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(bytes / kCacheSegmentBytes, INT32_MAX / 2));
    if (size <= 0) return 0;
    if (size == g.poolSize && g.segs) return 1;
    g.idle->Wait(1000);
    if (g.poolCapacity < size) {
        FreeCacheSegments();
        auto* d = static_cast<CacheSegment*>(MyGlobalAlloc(static_cast<int64_t>(size) * sizeof(CacheSegment), 23));
        if (!d) return 0;
        // The pool's pages are made now, in large pages where the system gives them: the
        // reads fill the whole pool within the first span of a play, and on a virtual
        // machine the first touch of each small page costs many times what making the
        // block's pages together does (32 tracks: 73 MB).
        if (!g.segMemory.ReserveLarge(static_cast<size_t>(size) * kCacheSegmentBytes)) {
            MyGlobalFree(d, static_cast<int64_t>(size) * sizeof(CacheSegment), 23);
            return 0;
        }
        g.segs = d;
        g.poolCapacity = size;
    }
    g.poolSize = size;
    ResetCacheSegments();
    return 1;
}

// The first segment of the source at or after `from` (then from the head) that covers frame.
CacheSegment* FindSegment(SampleInfo* src, int32_t frame, CacheSegment* from = nullptr);

// The segment each source last served from, by a hash of the source's address: the
// render reads a source block after block, so the next block lies in that segment or
// in the one after it, and a search from there does not walk the source's whole list.
// Guarded by ListAccess; an entry counts only while its segment still belongs to the
// source in the same pool.
struct SegmentHint {
    const SampleInfo* source = nullptr;
    int32_t index = -1;
    uint32_t generation = 0;
};
SegmentHint g_hints[256];

SegmentHint& HintSlot(const SampleInfo* src) {
    const auto a = reinterpret_cast<uintptr_t>(src);
    return g_hints[(a >> 4 ^ a >> 12) & 255];
}

CacheSegment* HintedSegment(const SampleInfo* src) {
    const SegmentHint& h = HintSlot(src);
    if (h.source != src || h.generation != g.segGeneration || h.index < 0 || h.index >= g.poolSize || !g.segs)
        return nullptr;
    CacheSegment* c = &g.segs[h.index];
    return c->cs_Owner == src ? c : nullptr;
}

void RememberSegment(const SampleInfo* src, const CacheSegment* c) {
    SegmentHint& h = HintSlot(src);
    h.source = src;
    h.index = static_cast<int32_t>(c - g.segs);
    h.generation = g.segGeneration;
}

// The segment of the source that covers frame, searched from the one it last served.
CacheSegment* FindSegmentNear(SampleInfo* src, int32_t frame) {
    CacheSegment* c = FindSegment(src, frame, HintedSegment(src));
    if (c) RememberSegment(src, c);
    return c;
}

CacheSegment* FindSegment(SampleInfo* src, int32_t frame, CacheSegment* from) {
    for (CacheSegment* c = from ? from : HeadOf<CacheSegment>(&src->si_CacheList); c; c = NextOf(c))
        if (c->cs_First <= frame && frame < c->cs_End) return c;
    if (from)
        for (CacheSegment* c = HeadOf<CacheSegment>(&src->si_CacheList); c && c != from; c = NextOf(c))
            if (c->cs_First <= frame && frame < c->cs_End) return c;
    return nullptr;
}

// The loop end (range end, or the project length for an empty range) and the range start.
int32_t GetPlayCacheLoopEnd(ProjektInfo* pi, int32_t* rangeStart) {
    const RangeInfo& r = pi->pi_RangeInfo;
    *rangeStart = r.ri_Left;
    return r.ri_Right > r.ri_Left ? r.ri_Right : pi->pi_Length;
}

bool PlainPlay(const ProjektInfo* pi) { return pi->pi_PlayModeWord == 0; }

// Start and source start of an object in the walks and reads.
void ObjectGeometry(const ProjektInfo* pi, const PlayListEntry* o, int32_t* start, int32_t* sourceStart,
                    int32_t* end) {
    *start = o->ple_StartZeit;
    *sourceStart = o->ple_SourceStart;
    if ((pi->pi_PlayModeWord & 0x180000u) && (LiveFlags(o) & 2u)) {
        *start = o->ple_StartZeit - o->ple_SourceStart;
        *sourceStart = 0;
    }
    *end = ObjectEnd(o);
    if ((pi->pi_PlayModeWord & 0x60000u) && (LiveFlags(o) & 1u) && o->ple_Source) *end = o->ple_Source->pi_Length;
    // Only the part that lies inside the source's data is cached (the render engine plays
    // the rest as silence): a track whose walk stopped outside it would stay the one
    // with the least data and starve every other track.
    if (*sourceStart < 0) {
        *start -= *sourceStart;
        *sourceStart = 0;
    }
    if (const SampleInfo* src = o->ple_Sample) {
        const int64_t dataEnd = static_cast<int64_t>(*start) - *sourceStart + src->si_Size / ChannelsOf(src);
        *end = static_cast<int32_t>(std::min<int64_t>(*end, dataEnd));
    }
    if (g.prefilling) *end = std::min(*end, g.preloadEnd);
}

void UpdateTrackFillPosition(ProjektInfo* pi, SampleInfo* t, int32_t position, bool keep) {
    if (position < t->si_CachePlayPosition && !keep) position = t->si_CachePlayPosition;
    int32_t minimum = INT32_MAX;
    const bool capped = g.prefilling || g.stopPreload;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT || !IsObjectCacheable(o)) continue;
        o->ple_CacheFillStamp = 0;
        int32_t start, sourceStart, end;
        ObjectGeometry(pi, o, &start, &sourceStart, &end);
        if (start > position) {
            if (start >= t->si_CacheFillPosition) break;
            position = start;
        }
        if (position >= end) continue;
        SampleInfo* src = o->ple_Sample;
        int32_t frame = sourceStart + position - start;
        const int32_t lastFrame = sourceStart + end - start;
        const int32_t limit = g.prefilling ? sourceStart + (g.playPosition + g.span) - start : INT32_MAX;
        CacheSegment* c = nullptr;
        while (frame < lastFrame) {
            CacheSegment* n = c ? FindSegment(src, frame, NextOf(c)) : FindSegment(src, frame, HintedSegment(src));
            if (!n || (g.prefilling && n->cs_End > limit && n->cs_First >= limit)) break;
            if (n->cs_UseCount <= 0) {
                n->cs_UseCount = 0;
                ++g.usedCount;
            }
            ++n->cs_UseCount;
            frame = n->cs_End;
            c = n;
        }
        int32_t fill = std::min(start + (frame - sourceStart), end);
        if (capped) fill = std::min(fill, g.preloadEnd);
        t->si_CacheFillPosition = fill;
        if (fill < minimum && fill < end) minimum = fill;
        o->ple_CacheFillStamp = fill;
        if (t->si_CacheFillPosition >= end) t->si_CacheFillPosition = pi->pi_Length;
    }
    t->si_CacheFillPosition = std::min(t->si_CacheFillPosition, minimum);
}

void UpdateFillPositions(ProjektInfo* pi, int32_t position, bool keep) {
    if (!keep) {
        for (int32_t i = 0; i < g.poolSize; ++i) g.segs[i].cs_UseCount = 0;
        g.usedCount = 0;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        t->si_CacheFillPosition = pi->pi_Length;
        if (TrackPlayable(t)) UpdateTrackFillPosition(pi, t, position, keep);
    }
    g.lastWalk = position;
}

// Frees up to n segments that no walk needs; with the keep-near switch those whose
// last read lies within half a span of the play position stay.
void ReleaseUnusedSegments(int32_t n) {
    if (n <= 0 || !GI) return;
    g.keptCount = 0;
    const bool keepNear = (GetEngineSettings().Flags2 & kFlags2KeepNearSegments) != 0;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        for (SampleInfo* s = HeadOf<SampleInfo>(&w->pi_TrackList); s; s = NextOf(s)) {
            CacheSegment* c = HeadOf<CacheSegment>(&s->si_CacheList);
            while (c) {
                CacheSegment* next = NextOf(c);
                if (c->cs_UseCount <= 0) {
                    if (keepNear && c->cs_Stamp >= g.playPosition - g.halfSpan &&
                        c->cs_Stamp < g.playPosition + g.halfSpan) {
                        ++g.keptCount;
                    } else if (n > 0) {
                        RemoveNode(&c->node, &s->si_CacheCount);
                        c->cs_Owner = nullptr;
                        AddHead(&g.freeList, &c->node, &g.freeCount);
                        if (--n == 0 && g.stopPreload) return;
                    }
                }
                c = next;
            }
        }
}

// The start of a segment's slice of the segment memory.
uint8_t* SegmentBase(const CacheSegment* c) {
    return g.segMemory.data() + static_cast<int64_t>(c - g.segs) * kCacheSegmentBytes;
}

// The source data of the read buffer go to segments; 1 when a new segment was filled.
int DistributeReadBuffer() {
    if (g.bytesHeld <= 0) return 0;
    if (static_cast<int64_t>(g.poolSize - g.usedCount) * kCacheSegmentBytes < g.bytesHeld && !g.stopPreload)
        return 0;
    ListAccess la(1);
    if (la.Failed()) return 0;
    const int32_t need = static_cast<int32_t>((g.bytesHeld + kCacheSegmentBytes - 1) / kCacheSegmentBytes);
    ReleaseUnusedSegments(need - g.freeCount);
    if (need > g.freeCount && (!g.stopPreload || g.freeCount == 0)) return 0;
    SampleInfo* src = g.readSource;
    if (!src || !src->si_Extension || (src->si_TrackFlags2 & TF2_DELETING)) {
        g.bytesHeld = 0;
        return 0;
    }
    const int32_t fs = FrameSizeOf(src);
    int64_t length = std::min<int64_t>(g.bytesHeld, g.buffer.Size());
    int64_t offset = g.skip;
    int64_t frame = g.readFilePos / fs;
    if (g.readFilePos < 0) {
        length += g.readFilePos;
        offset -= g.readFilePos;
        frame = 0;
    }
    // Bytes past the end of the sample's data are not audio.
    length = std::min<int64_t>(length, (src->si_Size / ChannelsOf(src) - frame) * fs);
    int filled = 0;
    while (length >= fs) {
        const int32_t count = src->si_CacheCount;
        CacheSegment* c = HeadOf<CacheSegment>(&src->si_CacheList);
        for (int32_t i = 0; i < count && c && length >= fs; ++i, c = NextOf(c)) {
            if (c->cs_First <= frame && frame < c->cs_End) {
                if (c->cs_UseCount < 0) c->cs_UseCount = 0;
                if (c->cs_UseCount == 0) ++g.usedCount;
                ++c->cs_UseCount;
                const int64_t covered = (c->cs_End - frame) * fs;
                frame = c->cs_End;
                offset += covered;
                length -= covered;
                ++g.fillCount;
            }
        }
        if (length < fs) break;
        CacheSegment* f = HeadOf<CacheSegment>(&g.freeList);
        if (!f) break;
        const int64_t bytes = std::min<int64_t>({length, kCacheSegmentBytes, g.buffer.Size() - offset});
        const int32_t frames = static_cast<int32_t>(bytes / fs);
        if (frames <= 0) break;
        RemoveNode(&f->node, &g.freeCount);
        f->cs_Owner = src;
        f->cs_First = static_cast<int32_t>(frame);
        f->cs_End = static_cast<int32_t>(frame + frames);
        f->cs_UseCount = 1;
        f->cs_Stamp = INT32_MAX;
        f->cs_Data = SegmentBase(f);
        FastMemMove(f->cs_Data, g.buffer.Data() + offset, static_cast<size_t>(frames) * fs);
        ++g.usedCount;
        AddTail(&src->si_CacheList, &f->node, &src->si_CacheCount);
        ++g.fillCount;
        filled = 1;
        frame += frames;
        offset += static_cast<int64_t>(frames) * fs;
        length -= static_cast<int64_t>(frames) * fs;
    }
    g.bytesHeld = 0;
    return filled;
}

constexpr int32_t kDirectBlocks = 256;

// One unbuffered read from the sector-aligned position `aligned` spread straight over
// free segments (16384 bytes each, whose whole frames tile them since the frame size
// divides the segment size): `first` is the read's offset of sourceFrame, `limit` the
// bytes of the read that may be kept. Each segment's data start after the bytes of
// frames before sourceFrame (or of the header) and after frames other segments
// already hold. -2 (nothing done, ListAccess still held) when the free segments are too
// few, -1 when the read does not suit the segments; else 1 when bytes were read,
// ListAccess released.
int ReadIntoSegments(po::DirectFile* h, SampleInfo* src, int32_t sourceFrame, int64_t aligned, int64_t first,
                     int64_t limit, int32_t fs, ListAccess& la) {
    const int64_t framesLeft = src->si_Size / ChannelsOf(src) - sourceFrame;
    limit = std::min(limit, first + framesLeft * fs);
    if (limit - first < fs) return -1;
    const int32_t count = static_cast<int32_t>((limit + kCacheSegmentBytes - 1) / kCacheSegmentBytes);
    if (count > kDirectBlocks) return -1;
    if (static_cast<int64_t>(g.poolSize - g.usedCount) < count && !g.stopPreload) return -2;
    if (g.freeCount < count) ReleaseUnusedSegments(count - g.freeCount);
    if (g.freeCount < count) return -2;
    CacheSegment* claimed[kDirectBlocks];
    uint8_t* blocks[kDirectBlocks];
    for (int32_t i = 0; i < count; ++i) {
        claimed[i] = FromNode<CacheSegment>(RemHead(&g.freeList, &g.freeCount));
        blocks[i] = SegmentBase(claimed[i]);
    }
    const uint32_t generation = g.segGeneration;
    g.readSource = src;
    g.bytesHeld = 0;
    la.Release();
    if (g_hooks.beforeDiskRead) g_hooks.beforeDiskRead();
    const int64_t got = h->ReadBlocksAt(aligned, blocks, count, kCacheSegmentBytes);
    ListAccess relock(1);
    if (relock.Failed()) return 0;
    // A reset took every segment back (the claimed ones are free again, or gone).
    if (generation != g.segGeneration) return 0;
    int64_t end = std::min(got, limit);
    if (g.readSource != src || (src->si_TrackFlags2 & TF2_DELETING)) end = 0;  // released meanwhile
    // Usually no segment holds any of the frames read: one walk says so, and the blocks
    // then skip their searches.
    bool held = false;
    if (end > first) {
        const int64_t lastFrame = sourceFrame + (end - first) / fs;
        for (CacheSegment* c = HeadOf<CacheSegment>(&src->si_CacheList); c && !held; c = NextOf(c))
            held = c->cs_First < lastFrame && c->cs_End > sourceFrame;
    }
    for (int32_t i = 0; i < count; ++i) {
        CacheSegment* f = claimed[i];
        const int64_t blockStart = static_cast<int64_t>(i) * kCacheSegmentBytes;
        const int64_t from = std::max(blockStart, first);
        const int64_t to = std::min(blockStart + kCacheSegmentBytes, end);
        int64_t frame = sourceFrame + (from - first) / fs;
        const int64_t last = sourceFrame + (to - first) / fs;
        // Frames other segments hold already stay theirs.
        while (held && frame < last) {
            CacheSegment* c = FindSegment(src, static_cast<int32_t>(frame));
            if (!c) break;
            if (c->cs_UseCount < 0) c->cs_UseCount = 0;
            if (c->cs_UseCount == 0) ++g.usedCount;
            ++c->cs_UseCount;
            ++g.fillCount;
            frame = c->cs_End;
        }
        if (frame >= last) {
            AddHead(&g.freeList, &f->node, &g.freeCount);
            continue;
        }
        f->cs_Owner = src;
        f->cs_First = static_cast<int32_t>(frame);
        f->cs_End = static_cast<int32_t>(last);
        f->cs_UseCount = 1;
        f->cs_Stamp = INT32_MAX;
        f->cs_Data = blocks[i] + (first + (frame - sourceFrame) * fs - blockStart);
        ++g.usedCount;
        AddTail(&src->si_CacheList, &f->node, &src->si_CacheCount);
        ++g.fillCount;
    }
    ++g.readCount;
    return end > first;
}

UnbufferedFiles* FilesOf(SampleInfo* s) {
    auto& slot = g_files[s];
    if (!slot) slot = std::make_unique<UnbufferedFiles>();
    return slot.get();
}

// With g_filesMutex held: the open handles of one source's entry.
int OpenHandles(const UnbufferedFiles& f) {
    int n = 0;
    for (const po::DirectFile& h : f.parts) n += h.IsOpen() ? 1 : 0;
    return n;
}

// With g_filesMutex held: closes the handles of the source read longest ago, other
// than `keep`.
void CloseLeastRecentHandles(const UnbufferedFiles* keep) {
    UnbufferedFiles* oldest = nullptr;
    for (auto& [si, f] : g_files)
        if (f.get() != keep && OpenHandles(*f) > 0 && (!oldest || f->lastUse < oldest->lastUse)) oldest = f.get();
    if (!oldest) return;
    for (po::DirectFile& h : oldest->parts)
        if (h.IsOpen()) {
            h.Close();
            --g_openHandles;
        }
}

// Opens the part's unbuffered handle when not yet open: read and write first, read
// only when that is refused. With g_filesMutex held, which the caller keeps over its
// use of the handle.
po::DirectFile* PartHandle(SampleInfo* s, int part, int32_t* sector) {
    SampleExtension* se = s->si_Extension;
    UnbufferedFiles* f = FilesOf(s);
    f->lastUse = ++g_handleUses;
    po::DirectFile& h = f->parts[part];
    if (!h.IsOpen()) {
        while (g_openHandles >= kMaxUnbufferedHandles) {
            const int before = g_openHandles;
            CloseLeastRecentHandles(f);
            if (g_openHandles == before) break;
        }
        std::string name = se->se_FileName;
        if (part > 0) name = ContinuationFileName(name, part);
        const std::string local = po::ToLocalPath(name);
        if (!h.Open(local, true) && !h.Open(local, false)) return nullptr;
        ++g_openHandles;
        if (f->sector[part] == 0) f->sector[part] = po::GetDriveFacts(local).sectorSize;
    }
    *sector = f->sector[part];
    return &h;
}

bool SourceCacheable(const SampleInfo* s) {
    if (!s || !s->si_Extension) return false;
    if ((s->si_Flags & (SF_RAM | SF_MIDI | SF_MEMBLOCK)) || !(s->si_Flags & SF_FILE)) return false;
    // Every reader of this program reads from any frame (random access): a reader
    // source is cached whenever it has its reader.
    if ((s->si_Flags & SF_READER) && !s->si_Extension->se_Reader) return false;
    if (s->si_TrackFlags2 & TF2_DELETING) return false;
    const int32_t w = s->si_ElementBytes;
    return w == 1 || w == 2 || w == 4;
}

// Reads the next chunk of the track whose cached data ends first into the read
// buffer; 1 when bytes were read.
int ReadNextCacheChunk(ProjektInfo* pi, int32_t position) {
    if (g.bytesHeld > 0 || !IsOpenVirtualProject(pi) || (pi->pi_Flags & kProjectNoChunkRead)) return 0;
    std::unique_lock<std::mutex> files(g_filesMutex);
    ListAccess la(1);
    if (la.Failed()) return 0;
    int32_t rangeStart = 0;
    const int32_t loopEnd = GetPlayCacheLoopEnd(pi, &rangeStart);
    if (position == -1) position = rangeStart;
    bool wrapped = false;
    SampleInfo* track = nullptr;
    for (;;) {
        UpdateFillPositions(pi, position, wrapped);
        track = nullptr;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (!track || t->si_CacheFillPosition < track->si_CacheFillPosition) track = t;
        if (!track || !TrackPlayable(track)) return 0;
        if (PlainPlay(pi) && track->si_CacheFillPosition >= loopEnd && !wrapped) {
            position = rangeStart;
            wrapped = true;
            continue;
        }
        break;
    }
    const int32_t fill = track->si_CacheFillPosition;
    PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
    int32_t start = 0, sourceStart = 0, end = 0;
    for (; o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT || !IsObjectCacheable(o)) continue;
        ObjectGeometry(pi, o, &start, &sourceStart, &end);
        if (start <= fill && fill < end && o->ple_CacheFillStamp == fill) break;
    }
    if (!o) return 0;
    SampleInfo* src = o->ple_Sample;
    const int32_t sourceFrame = sourceStart + fill - start;
    int32_t frames = std::min(g.readChunk.load(), end - fill);
    if (PlainPlay(pi)) frames = std::min(frames, loopEnd - fill);
    if ((g.prefilling || g.stopPreload) && fill >= g.preloadEnd) return 0;
    if (g.readChunk < g.readChunkMax && g.cachedTracks > 0 && g.readCount > g.cachedTracks && g.active) {
        g.readChunk += g.readChunk / g.cachedTracks / 8;
        g.readChunk = std::min(g.readChunk.load(), g.readChunkMax);
    }
    SampleExtension* se = src->si_Extension;
    if (!se) return 0;
    const int32_t fs = FrameSizeOf(src);
    int64_t bytes = static_cast<int64_t>(fs) * frames;
    if (bytes <= 0) return 0;
    int64_t bytePos = static_cast<int64_t>(sourceFrame) * fs;
    if (ThroughReader(src)) {
        // A compressed or converted source: at most 64 KB through its reader (the
        // object's own when it has one), which takes the position in frames and gives
        // the sample's values.
        AudioReader* reader = o->ple_Reader ? o->ple_Reader : se->se_Reader;
        if (!reader || !(g.active || g.prefilling || g.stopPreload)) return 0;
        g.readFilePos = bytePos;
        g.skip = 0;
        g.bytesHeld = 0;
        g.readSource = src;
        const int64_t want = std::min<int64_t>(65536, g.buffer.Size()) / fs * fs;
        la.Release();
        if (g_hooks.beforeDiskRead) g_hooks.beforeDiskRead();
        int64_t got = 0;
        {
            std::lock_guard<std::mutex> turn(ReaderAccess(reader));
            got = reader->ReadFrames(sourceFrame, g.buffer.Data(), want);
        }
        ListAccess relock(1);
        if (relock.Failed()) return 0;
        if (g.readSource != src) return 0;  // the source was released meanwhile
        g.bytesHeld = std::max<int64_t>(0, got);
        ++g.readCount;
        return g.bytesHeld > 0;
    }
    // A 24-bit reader source is read from its file as it stands, after the header the
    // reader found.
    const PcmWaveReader* packed = Packed24Reader(src);
    int part = 0;
    int64_t partPos = bytePos;
    if (se->LargeWaveCount > 0 && !packed) {
        part = LargeWaveIndexOf(src, &partPos, &bytes);
        if (part < 0 || part >= se->LargeWaveCount) return 0;
    }
    int32_t sector = 512;
    po::DirectFile* h = PartHandle(src, part, &sector);
    if (!h || !(g.active || g.prefilling || g.stopPreload)) return 0;
    const int64_t dataStart = packed        ? packed->Format().wf_DataOffset
                              : part == 0 ? se->se_DataOffset
                                          : se->se_LargeWave[part].lw_Chunks[2].dwDataOffset;
    int64_t S = sector;
    if (S < 32 || S > g.buffer.Size() / 4) S = 512;
    const int64_t fileOffset = dataStart + partPos;
    const int64_t aligned = fileOffset / S * S;
    const int64_t readLength = std::min<int64_t>(bytes / S * S + 2 * S, g.buffer.Size());
    // Bytes beyond the part belong to the next part or to what follows the data.
    int64_t keep = readLength;
    if (se->LargeWaveCount > 0 && !packed) {
        const LargeWaveEntry& e = se->se_LargeWave[part];
        keep = std::min(keep, (e.lw_End - e.lw_Start) + dataStart - aligned);
    }
    if (aligned < dataStart) {
        g.skip = 0;
        g.readFilePos = aligned - dataStart;
    } else {
        const int64_t into = (aligned - dataStart) % fs;
        g.skip = into == 0 ? 0 : fs - into;
        g.readFilePos = aligned + g.skip - dataStart;
    }
    if (part > 0) g.readFilePos += se->se_LargeWave[part].lw_Start;
    // Whole frames that tile the segments exactly are read straight into free segments.
    const int64_t first = fileOffset - aligned;  // the read's offset of sourceFrame
    if (kCacheSegmentBytes % fs == 0 && first % fs == 0 && kCacheSegmentBytes % S == 0) {
        const int result = ReadIntoSegments(h, src, sourceFrame, aligned, first, std::min(keep, readLength), fs, la);
        // Without free segments for it the read waits until the render has used some
        // (a read into the buffer would only be copied over later).
        if (result >= 0) return result;
        if (result == -2) return 0;
    }
    g.readSource = src;
    g.bytesHeld = 0;
    la.Release();
    if (g_hooks.beforeDiskRead) g_hooks.beforeDiskRead();
    const int64_t got = h->ReadAt(aligned, g.buffer.Data(), readLength);
    ListAccess relock(1);
    if (relock.Failed()) return 0;
    if (g.readSource != src) return 0;  // the source was released meanwhile
    g.bytesHeld = std::max<int64_t>(0, std::min(got, keep) - g.skip);
    ++g.readCount;
    return g.bytesHeld > 0;
}

void ClearStatusPane() { ShowPlayStatus(1, ""); }

void StopPreload() {
    g.stopPreload = false;
    if (g.idle) g.idle->Wait(1000);
}

// One pass of the disk thread: the reads while playing, the record flushes, the
// preload after a stop.
void DiskThreadPass() {
    bool ran = false;
    g.didSomething = true;
    while (!g.exit && g.active && PlaybackActive && g.didSomething && g.segs && GetPlaybackSpeed() > 0.0) {
        AudioEngineHooks& eh = GetAudioEngineHooks();
        if (eh.keyboardScrubActive && eh.keyboardScrubActive()) break;
        const uint32_t t0 = po::GetTickCount();
        const int d = DistributeReadBuffer();
        if (Recording() && g_hooks.flushLargestRecordCache) g_hooks.flushLargestRecordCache(0);
        const int r = ReadNextCacheChunk(g.project, g.playPosition);
        g.didSomething = d || r;
        g.diskBusyMs += po::GetTickCount() - t0;
        ran = true;
    }
    if (!ran && Recording() && g_hooks.flushLargestRecordCache) {
        const bool many = g_hooks.recordTrackCount && g_hooks.recordTrackCount() > 16;
        while (!g.exit && (!many || (g_hooks.recordCacheBytes && g_hooks.recordCacheBytes() > 2097152)) &&
               g_hooks.flushLargestRecordCache(0)) {
        }
    }
    if (g.stopPreload) {
        g.fillCount = 0;
        const uint32_t t0 = po::GetTickCount();
        int32_t rounds = 0;
        g.didSomething = true;
        while (!g.exit && g.stopPreload && !Recording() && g.didSomething && g.segs) {
            const int d = DistributeReadBuffer();
            const int r = ReadNextCacheChunk(g.project, -1);
            g.didSomething = d || r;
            if (++rounds > 2 * g.trackCount || !g.didSomething) {
                const char* text = LoadResString(kTextPreloaded, "      Cache Preloaded");
                if (GI && g.project == GI->gi_CurrentProject && text && *text) ShowPlayStatus(1, text);
                break;
            }
        }
        if (g.fillCount > g.poolSize - g.poolSize / 8 && g.cachedTracks > 0) {
            const double perTrack = static_cast<double>(po::GetTickCount() - t0) / g.cachedTracks;
            g.msPerTrack = g.msPerTrack < 0 ? perTrack : (g.msPerTrack + perTrack) / 2;
        }
    }
}

void DiskThread() {
    g.threadId = po::CurrentThreadId();
    SetDiskThreadForStrings(g.threadId);
    while (!g.exit) {
        // A crash in a pass is reported under the thread's name; the thread goes on.
        GuardedCall("Cache", [] { DiskThreadPass(); });
        if (g.exit) break;
        g.idle->Set();
        g.wake->Wait();
        g.idle->Reset();
    }
    g.idle->Set();
}

// Cached values into the engine's format. Packed 24-bit values become floats through
// the source's reader's own conversion (eight values a step where the processor has
// the vector unit for it), straight into the float engine's block; the 16-bit engine
// rounds those floats as it rounds the reader's. A block sounds the same whether the
// cache or the file served it.
void CopyCachedValues(uint8_t* out, const uint8_t* data, int32_t values, int32_t width, bool to16,
                      const PcmWaveReader* packed, int32_t channels) {
    if (!packed) {
        ConvertSourceSamples(out, data, values, width, 1, to16);
        return;
    }
    if (!to16) {
        packed->ConvertRaw(data, out, values / channels);
        return;
    }
    float piece[1024];
    for (int32_t done = 0; done < values;) {
        const int32_t k = std::min<int32_t>(1024, values - done);
        packed->ConvertRaw(data + static_cast<int64_t>(done) * 3, piece, k / channels);
        ConvertSourceSamples(out + static_cast<int64_t>(done) * 2, piece, k, 4, 1, to16);
        done += k;
    }
}

void Averaged(double* m, double v) { *m = *m < 0 ? v : (*m + v) * 0.5; }

// The fade of the first values after a miss: gain 0 rising to 0xFFFF.
void FadeIn(void* data, int32_t values, int32_t length, bool is16) {
    if (length <= 0) return;
    for (int32_t i = 0; i < values && i < length; ++i) {
        const int32_t gain = static_cast<int32_t>(static_cast<int64_t>(i) * 0xFFFF / length);
        if (is16) {
            int16_t* p = static_cast<int16_t*>(data) + i;
            *p = static_cast<int16_t>((static_cast<int32_t>(*p) * gain) >> 16);
        } else {
            float* p = static_cast<float*>(data) + i;
            *p = *p * static_cast<float>(gain) / 65535.0f;
        }
    }
}

}  // namespace

PlayCacheHooks& GetPlayCacheHooks() { return g_hooks; }

void SetDefaultCacheMemory() {
    static constexpr int32_t kLadder[15] = {2, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};
    const uint64_t phys = static_cast<uint64_t>(std::max<int64_t>(0, po::TotalPhysicalMemory()));
    const uint64_t m = (phys + phys / 128) >> 21;
    int32_t i = 14;
    for (int32_t k = 0; k < 14; ++k)
        if (static_cast<uint64_t>(kLadder[k]) >= m) {
            i = k;
            break;
        }
    g_memoryClass = i;
    EngineSettings& s = GetEngineSettings();
    s.CacheReadPageReserve = 40;
    s.CacheMem8Tracks = 1;
    s.CacheMem16Tracks = std::max(i - 6, 0);
    s.CacheMem32Tracks = std::max(i - 4, 0);
    s.CacheMem64Tracks = std::max(i - 2, 0);
}

int32_t GetDefaultCacheMemoryClass() { return g_memoryClass; }

void SetDiskThreadPriority(po::Priority p) { SetPriority(p); }
po::Priority GetDiskThreadPriority() { return g.thread ? g.thread->GetPriority() : po::Priority::Normal; }

namespace {
std::mutex g_threadMutex;  // the creation of the thread and its events

// The thread and its events when missing; false when the thread cannot be started.
bool StartDiskThread() {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    if (g.thread && g.wake && g.idle) return true;
    if (!g.wake) g.wake = std::make_unique<po::Event>(false, false);
    if (!g.idle) g.idle = std::make_unique<po::Event>(true, false);
    g.exit = false;
    auto t = std::make_unique<po::Thread>();
    if (!t->Start(DiskThread, "Cache")) return false;
    g.thread = std::move(t);
    g.thread->SetPriority(Option(49) ? po::Priority::Normal : po::Priority::Highest);
    // The record cache's list exists before the thread is first woken for it.
    if (g_hooks.ensureRecordCacheList) g_hooks.ensureRecordCacheList();
    return true;
}
}  // namespace

int CreateDiskThread(ProjektInfo* pi) {
    if (!StartDiskThread()) {
        g.project = nullptr;
        return 0;
    }
    SetPlayCacheProject(pi);
    return 1;
}

bool WakeDiskThread() {
    if (!StartDiskThread()) return false;
    g.wake->Set();
    return true;
}

bool OnDiskThread() { return g.threadId != 0 && g.threadId == po::CurrentThreadId(); }

void EndDiskThread() {
    if (g.thread) {
        g.active = false;
        g.stopPreload = false;
        g.exit = true;
        g.wake->Set();
        g.thread->Join();
        g.thread.reset();
    }
    {
        std::lock_guard<std::mutex> files(g_filesMutex);
        g_files.clear();
        g_openHandles = 0;
    }
    FreeCacheSegments();
    g.buffer.Free();
    g.project = nullptr;
    g.readSource = nullptr;
    g.bytesHeld = 0;
    g.playPosition = -1;
    g.threadId = 0;
    SetDiskThreadForStrings(0);
}

int32_t CountPlayCacheTracks(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int32_t count = 0, active = 0;
    g.cdrom = g.network = g.reader = false;
    g.largestFrame = 0;
    const int32_t rate = RateOf(pi);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        t->si_CachePlayPosition = t->si_CacheFillPosition = position;
        if (!TrackPlayable(t)) continue;
        bool any = false, isActive = false;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !o->ple_Sample) continue;
            SampleInfo* s = o->ple_Sample;
            const int32_t fs = FrameSizeOf(s);
            g.largestFrame = std::max(g.largestFrame, fs);
            g.bytesPerSecond = fs * std::max(1, s->si_Rate);
            if (s->si_Extension) {
                const std::string name = s->si_Extension->se_FileName;
                if (!name.empty() && name[0] == '\\') g.network = true;
                else if (po::GetDriveFacts(po::ToLocalPath(name)).kind == po::DriveKind::CdRom) g.cdrom = true;
            }
            if (s->si_Flags & SF_READER) g.reader = true;
            any = true;
            if (o->ple_StartZeit <= position + rate && position < o->ple_EndZeit) isActive = true;
        }
        if (any) {
            ++count;
            if (isActive) ++active;
        }
    }
    g.trackCount = g.cachedTracks = count;
    if (g.cdrom && !g.reader) g.cachedTracks = count + 8;
    g.activeTracks = active;
    return active;
}

void StartPlayCache(ProjektInfo* pi, int32_t position, int32_t noPrefill) {
    g.active = false;
    g.stopPreload = false;
    g.noMemory = false;
    if (!pi || pi->pi_Kind == 1 || (pi->pi_Flags & kProjectNoCache) || Deactivated()) return;
    if ((!g.thread || !g.wake) && !CreateDiskThread(pi)) return;
    if (!g.idle->Wait(30000)) return;
    EngineSettings& s = GetEngineSettings();
    const int32_t activeAtStart = CountPlayCacheTracks(pi, position);
    const int32_t n = g.cachedTracks;
    const int32_t memClass = n <= 8 ? s.CacheMem8Tracks : n <= 16 ? s.CacheMem16Tracks
                                                       : n <= 32 ? s.CacheMem32Tracks : s.CacheMem64Tracks;
    if (memClass == 0 && !g.network) {
        FreeCacheSegments();
        ReleaseAllSampleCaches();
        return;
    }
    const int32_t rate = RateOf(pi);
    if (!AllocCacheSegments(PlayCachePoolBytes(rate, s.CachingTime, n))) {
        g.noMemory = true;
        return;
    }
    if (pi != g.project) ResetCacheSegments();
    if (g.largestFrame <= 0) g.largestFrame = 4;
    g.span = g.trackCount > 0 && g.largestFrame > 0
                 ? static_cast<int32_t>(static_cast<int64_t>(kCacheSegmentBytes) * g.poolSize / g.trackCount /
                                        g.largestFrame)
                 : 22050;
    const int64_t want = (static_cast<int64_t>(g.span) * g.largestFrame + 4095) / 4096 * 4096;
    if (want != g.buffer.Size()) {
        g.buffer.Free();
        if (want <= 0) return;
        if (!g.buffer.Allocate(want)) {
            g.noMemory = true;
            return;
        }
    }
    const int32_t r = s.CacheReadPageReserve - ((g.network || g.cdrom) ? 10 : 0);
    g.readChunk = static_cast<int32_t>(static_cast<int64_t>(g.span) * r / 100);
    g.halfSpan = g.span / 2;
    g.bytesHeld = 0;
    g.lastWalk = g.playPosition = position;
    g.project = pi;
    g.lastHintPosition = -1;
    g.noClock = plat::audio::OutputBackendSpec().rfind("file:", 0) == 0;
    SetTracksPlayPosition(pi, position);

    // The prefill on this thread, before the output starts.
    g.prefilling = true;
    const uint32_t t0 = po::GetTickCount();
    g.fillCount = 0;
    const int32_t D = s.BufferNumber * s.StudioBuffer;
    g.readChunk = std::max(g.readChunk.load(), D);
    g.readChunkMax = g.readChunk;
    int32_t p = s.PreloadingTime, steps = 999;
    if (n > 16 && p == 0) {
        p = 50;
        steps = 8;
    }
    const int32_t B = static_cast<int32_t>(static_cast<int64_t>(g.span) * 98 / 100);
    int32_t C = std::max(2 * D, static_cast<int32_t>(static_cast<int64_t>(B) * p / 100));
    if (s.PreloadingTime == -1 || noPrefill) C = 0;
    C = std::min(C, B);
    g.readChunk = std::max(g.readChunk.load(), C);
    g.preloadEnd = g.playPosition + C;
    if (g.readChunk > 0 && C > 0) {
        // Every track is prefilled: with many tracks the progress steps are fewer than
        // the reads (a read count bounded by the steps would leave most tracks empty,
        // and their first blocks would be muted as misses).
        const int32_t total = std::max(1, std::min(n, steps));
        const int32_t most = 64 * std::max(1, n) + steps;
        int32_t reads = 0;
        StartProgress(0, total, kTextPreload, 0, 0);
        g.didSomething = true;
        while (g.didSomething && reads <= most) {
            const int d = DistributeReadBuffer();
            const int rd = ReadNextCacheChunk(g.project, g.playPosition);
            g.didSomething = d || rd;
            ++reads;
            SetProgress(std::min(total, static_cast<int32_t>(static_cast<int64_t>(reads) * total / std::max(1, n))), 0);
            ProgressHooks& ph = GetProgressHooks();
            if (ph.escapeDown && ph.escapeDown()) break;
        }
        // What the last read brought in goes to segments before the output starts.
        DistributeReadBuffer();
        EndProgress();
        ClearStatusPane();
    }
    g.prefilling = false;
    const uint32_t elapsed = po::GetTickCount() - t0;
    if ((g.fillCount > g.usedCount - g.usedCount / 8 || g.usedCount == 0) && n > 0)
        Averaged(&g.msPerTrack, static_cast<double>(elapsed) / n);
    const bool enoughActive = n > 16 ? activeAtStart > n / 2 : activeAtStart > 0;
    if (enoughActive && C > 0) {
        const double cMs = static_cast<double>(C) * 1000.0 / rate;
        Averaged(&g.diskLoad, std::nearbyint(elapsed * 100.0 / cMs * (static_cast<double>(n) / activeAtStart)));
    }
    UpdateReadChunk();
    const int32_t used = g.usedCount;
    if (used < g.poolCapacity / 2) g.readChunk = std::min(g.readChunk.load(), std::max(2 * D, C));
    g.readCount = 0;
    g.firstStatus = true;
    g.windowStart = po::GetTickCount();
    g.diskBusyMs = 0;
    g.missCount = 0;
    if (g.buffer.Data()) {
        g.active = true;
        if (Option(49)) SetPriority(AsioOutput() ? po::Priority::Lowest : po::Priority::Normal);
        else SetPriority(AsioOutput() ? po::Priority::Normal : po::Priority::Highest);
    }
    g.wake->Set();
}

void UpdateReadChunk() {
    const EngineSettings& s = GetEngineSettings();
    const int32_t r = s.CacheReadPageReserve - ((g.network || g.cdrom) ? 10 : 0);
    const int32_t base = g.span - ((s.Flags2 & kFlags2KeepNearSegments) ? g.halfSpan : 0);
    g.readChunk = static_cast<int32_t>(static_cast<int64_t>(base) * r / 120);
    g.readChunkMax = g.readChunk;
}

void StopPlayCache(ProjektInfo* pi, int32_t noPreload) {
    if (!pi || pi != g.project || !g.active) return;
    g.active = false;
    const EngineSettings& s = GetEngineSettings();
    if ((s.Flags2 & kFlags2ShowCache) && g_hooks.redrawProject) g_hooks.redrawProject(pi);
    if (s.Flags2 & kFlags2NoStopPreload) return;
    {
        ListAccess la(1);
        if (la.Failed()) return;
        g.bytesHeld = 0;
        g.playPosition = -1;
    }
    if (!noPreload) {
        g.stopPreload = true;
        SetPriority(AsioOutput() ? po::Priority::Idle : po::Priority::BelowNormal);
    }
    SeekPlayCache(pi, pi->pi_RangeInfo.ri_Left);
}

void SeekPlayCache(ProjektInfo* pi, int32_t position) {
    if (!pi || position == g.playPosition || pi != g.project || pi->pi_Kind != 2 || !g.stopPreload ||
        (GetEngineSettings().Flags2 & kFlags2NoStopPreload))
        return;
    ClearStatusPane();
    {
        ListAccess la(1);
        if (la.Failed()) return;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_CachePlayPosition = position;
        ZeroUseCounts();
        g.keptCount = 0;
        g.playPosition = position;
        g.preloadEnd = position + g.span;
    }
    if (g.wake) g.wake->Set();
}

namespace {
// Whether the free segments hold a read of the current chunk, or a block missed data
// since the last such check.
bool RoomForRead() {
    const int32_t misses = g.missCount;
    if (misses != g.wokenMisses) {
        g.wokenMisses = misses;
        return true;
    }
    ListAccess la(1);
    if (la.Failed()) return false;
    const int64_t bytes = static_cast<int64_t>(g.readChunk) * std::max(1, g.largestFrame);
    const int64_t need = std::min<int64_t>(bytes / kCacheSegmentBytes + 2, std::max(1, g.poolSize / 2));
    return g.poolSize - g.usedCount >= need;
}
}  // namespace

void AdvancePlayCache(ProjektInfo* pi, int32_t position) {
    if (!pi || pi != g.project || !g.active) return;
    int32_t rangeStart = 0;
    const int32_t loopEnd = GetPlayCacheLoopEnd(pi, &rangeStart);
    int32_t folded = position;
    if (PlainPlay(pi) && folded >= loopEnd) folded += rangeStart - loopEnd;
    g.playPosition = folded;
    if (g.bytesHeld <= 0) {
        // Reads go straight into free segments: the disk thread is woken when the render
        // has freed room for a read, or missed data, not for every block.
        if (RoomForRead() || Recording()) g.wake->Set();
        return;
    }
    const int32_t ahead = position - g.lastWalk;
    if (ahead >= 0 && ahead < 8000) return;
    {
        ListAccess la(1);
        if (la.Failed()) return;
        UpdateFillPositions(pi, position, false);
        if (PlainPlay(pi)) {
            SampleInfo* low = nullptr;
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                if (!low || t->si_CacheFillPosition < low->si_CacheFillPosition) low = t;
            if (low && low->si_CacheFillPosition >= loopEnd) UpdateFillPositions(pi, rangeStart, true);
        }
    }
    g.wake->Set();
}

void SetTracksPlayPosition(ProjektInfo* pi, int32_t position) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_CachePlayPosition = position;
    if (pi == g.project) g.lastHintPosition = -1;
}

void PlayCacheHint(ProjektInfo* pi, int32_t position) {
    if (!pi || pi != g.project) return;
    const int32_t last = g.lastHintPosition;
    if (last < 1 || last >= position || position - last >= 44100) {
        g.lastHintPosition = position;
        AdvancePlayCache(pi, position);
    }
}

bool IsObjectCacheable(PlayListEntry* o) {
    if (!o || o->ple_Kind != PLE_OBJECT || !SourceCacheable(o->ple_Sample)) return false;
    if (o->ple_Stretch != 1.0f || (LiveFlags(o) & PLE_LOOP)) return false;
    return true;
}

int ReadFromPlayCache(ProjektInfo* pi, SampleInfo* track, SampleInfo* source, PlayListEntry* o, int32_t sourceFrame,
                      int32_t values, void* destination, int32_t force16) {
    // (Bit 0x40000000 of the project flags marks every virtual project here; it does not
    // switch the cache off.)
    if (Deactivated() || !pi || pi != g.project || !g.active || !g.segs || !IsObjectCacheable(o) || !track ||
        !source || values <= 0)
        return 0;
    const int32_t ch = ChannelsOf(source);
    const PcmWaveReader* packed = Packed24Reader(source);
    const int32_t fs = packed ? ch * 3 : FrameSizeOf(source);
    const int32_t width = fs / ch;
    int32_t frames = values / ch;
    const bool to16 = force16 || EngineSampleFormat.load() == kEngineFormat16;
    const int32_t vb = to16 ? 2 : 4;
    uint8_t* out = static_cast<uint8_t*>(destination);
    ListAccess la(1);
    if (la.Failed()) return 0;
    const int32_t e = o->ple_StartZeit - o->ple_SourceStart + sourceFrame;
    track->si_CachePlayPosition = e;
    int32_t frame = sourceFrame, served = 0;
    CacheSegment* c = nullptr;
    while (frames > 0) {
        c = c ? FindSegment(source, frame, c) : FindSegmentNear(source, frame);
        if (!c) {
            ++g.missCount;
            // An offline render (bounce, offline processing) or a play to an output without
            // a clock (the file device taking blocks as fast as they come) has no deadline
            // to keep and runs ahead of the disk thread: it reads the block from the file,
            // never mutes.
            if (g.cachedTracks <= 4 || (pi->pi_PlayModeWord & kMissKeepsFileRead) || Option(48) || BounceMode ||
                OfflineProcessing || g.noClock) {
                track->si_TrackFlags2 &= ~kTrackFlagAfterMiss;
                // The caller reads the whole block itself: the track's read-ahead goes
                // on after it and never reads the block a second time.
                track->si_CachePlayPosition = o->ple_StartZeit - o->ple_SourceStart + sourceFrame + values / ch;
                return 0;
            }
            g.missSeen = true;
            if (g.cachedTracks > 15) g.readChunk = g.readChunkMax;
            std::memset(out, 0, static_cast<size_t>(frames) * ch * vb);
            track->si_TrackFlags2 |= kTrackFlagAfterMiss;
            return 1;
        }
        const int32_t h = std::min(frames, c->cs_End - frame);
        const int32_t n = h * ch;
        CopyCachedValues(out, c->cs_Data + static_cast<int64_t>(frame - c->cs_First) * fs, n, width, to16, packed,
                         ch);
        if (track->si_TrackFlags2 & kTrackFlagAfterMiss) {
            track->si_TrackFlags2 &= ~kTrackFlagAfterMiss;
            FadeIn(out, n, std::min(n, RateOf(pi) / 16), to16);
        }
        c->cs_Stamp = e;
        RememberSegment(source, c);
        frame += h;
        if (frame >= c->cs_End && c->cs_UseCount > 0) {
            --c->cs_UseCount;
            if (c->cs_UseCount == 0) --g.usedCount;
        }
        out += static_cast<int64_t>(n) * vb;
        frames -= h;
        served += h;
    }
    track->si_CachePlayPosition = e + served;
    return 1;
}

void AppendPlayCacheStatus(char* text, int capacity) {
    if (!text || capacity <= 0) return;
    char add[160] = "";
    if (g.active) {
        const uint32_t now = po::GetTickCount();
        const uint32_t window = now - g.windowStart;
        int32_t disk = window > 0 ? static_cast<int32_t>(static_cast<uint64_t>(g.diskBusyMs) * 100 / window) : 0;
        disk = std::min(disk, 100);
        g.lastDiskPercent = disk;
        if (g.missSeen.exchange(false)) {
            std::snprintf(add, sizeof add, "%s", g.firstStatus ? "   Disk: ---" : "   Disk: >100 %");
        } else {
            std::snprintf(add, sizeof add, "   Disk: %d %%", static_cast<int>(disk));
            g.firstStatus = false;
        }
        g.windowStart += window / 4;
        g.diskBusyMs = g.diskBusyMs * 3 / 4;
    } else if (PlaybackActive) {
        std::snprintf(add, 128, "  (%s%s)", LoadResString(kTextDisabled, "RoderAdodo disabled"),
                      g.noMemory ? " - No memory available" : "");
    }
    const size_t used = std::strlen(text);
    if (used + 1 < static_cast<size_t>(capacity))
        std::snprintf(text + used, static_cast<size_t>(capacity) - used, "%s", add);
}

void PostPlayCacheStatistics() {
    if (!(GetEngineSettings().Flags2 & kFlags2ShowCache)) return;
    char text[128];
    std::snprintf(text, sizeof text, "%dK  %d%%  %d misses",
                  static_cast<int>(static_cast<int64_t>(g.largestFrame) * g.readChunk / 1024),
                  g.poolCapacity > 0 ? static_cast<int>(static_cast<int64_t>(g.usedCount) * 100 / g.poolCapacity) : -1,
                  static_cast<int>(g.missCount));
    ShowPlayStatus(2, text);
}

bool ExchangeObjectReader(PlayListEntry* o, AudioReader* reader, AudioReader** previous) {
    // The read-ahead holds the files' lock while it reads through an object's reader.
    std::unique_lock<std::mutex> files(g_filesMutex, std::try_to_lock);
    if (!o || !files.owns_lock()) return false;
    if (previous) *previous = o->ple_Reader;
    o->ple_Reader = reader;
    return true;
}

void ReleaseSampleCache(SampleInfo* si) {
    if (!si) return;
    bool owns;
    {
        std::lock_guard<std::mutex> files(g_filesMutex);
        owns = si->si_CacheCount > 0 || g_files.count(si) > 0 || g.readSource == si;
    }
    // The record cache may hold the file for writing too; the disk thread, when it is
    // the caller, is in the middle of a write with that handle and keeps it.
    const bool diskThread = OnDiskThread();
    if (!owns) {
        if (!diskThread && g_hooks.releaseRecordCacheSample) g_hooks.releaseRecordCacheSample(si);
        return;
    }
    // The sample is on its way out: its segments leave it whatever another thread
    // holds, else the disk thread would fill a freed sample's segments. The wait has
    // no give-up; this side takes no other engine lock before it.
    {
        ListAccess la(kLockNoGiveUp);
        while (EngineNode* n = RemHead(&si->si_CacheList, &si->si_CacheCount)) {
            auto* c = FromNode<CacheSegment>(n);
            if (c->cs_UseCount > 0) --g.usedCount;
            c->cs_UseCount = 0;
            c->cs_Owner = nullptr;
            AddHead(&g.freeList, &c->node, &g.freeCount);
        }
    }
    g.stopPreload = false;
    if (g.active && PlaybackActive && !OnPlaybackThread()) StopPlay(1);
    // What waits in the record cache reaches the file before its handles close.
    if (!diskThread && g_hooks.flushRecordCache) g_hooks.flushRecordCache();
    if (!diskThread && g.idle) g.idle->Wait(1000);
    {
        std::lock_guard<std::mutex> files(g_filesMutex);
        ListAccess la(kLockNoGiveUp);
        if (g.readSource == si) {
            g.readSource = nullptr;
            g.bytesHeld = 0;
        }
        if (auto it = g_files.find(si); it != g_files.end()) {
            g_openHandles -= OpenHandles(*it->second);
            g_files.erase(it);
        }
    }
    if (!diskThread && g_hooks.releaseRecordCacheSample) g_hooks.releaseRecordCacheSample(si);
}

void ReleaseAllSampleCaches() {
    if (!GI) return;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        for (SampleInfo* s = HeadOf<SampleInfo>(&w->pi_TrackList); s; s = NextOf(s)) ReleaseSampleCache(s);
}

void ReleaseProjectCache(ProjektInfo* pi) {
    if (!pi) return;
    if (pi->pi_Kind == 1)
        for (SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList); s; s = NextOf(s)) ReleaseSampleCache(s);
    if (g_hooks.flushRecordCache) g_hooks.flushRecordCache();
}

void SuspendPlayCache() {
    if (!g.project) return;
    const bool preload = g.stopPreload;
    if (preload) {
        StopPreload();
        ClearStatusPane();
    }
    if (g.segs) ResetCacheSegments();
    if (GI)
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) WriteAllPagesForProjekt(w);
    if (preload) g.stopPreload = true;
}

void SetPlayCacheProject(ProjektInfo* pi) {
    if (pi == g.project) return;
    if (g.active && g.project) StopPlayCache(g.project, 0);
    StopPreload();
    ReleaseAllSampleCaches();
    g.project = pi;
    g.msPerTrack = g.diskLoad = -1.0;
    ClearStatusPane();
}

bool PlayCacheRunning() { return g.active; }
ProjektInfo* GetPlayCacheProject() { return g.project; }

PlayCacheStatistics GetPlayCacheStatistics() {
    ListAccess la(1);
    if (la.Failed()) return {};
    PlayCacheStatistics s;
    s.poolSize = g.poolSize;
    s.poolCapacity = g.poolCapacity;
    s.freeCount = g.freeCount;
    s.usedCount = g.usedCount;
    s.keptCount = g.keptCount;
    s.trackCount = g.trackCount;
    s.cachedTracks = g.cachedTracks;
    s.largestFrame = g.largestFrame;
    s.bytesPerSecond = g.bytesPerSecond;
    s.readCount = g.readCount;
    s.fillCount = g.fillCount;
    s.missCount = g.missCount;
    s.span = g.span;
    s.readChunk = g.readChunk;
    s.readChunkMax = g.readChunkMax;
    s.playPosition = g.playPosition;
    s.active = g.active;
    s.noMemory = g.noMemory;
    s.stopPreload = g.stopPreload;
    s.prefillMsPerTrack = g.msPerTrack;
    s.prefillDiskLoad = g.diskLoad;
    return s;
}

void ResetPlayCacheAverages() { g.msPerTrack = g.diskLoad = -1.0; }

void RestartStopPreload() {
    ListAccess la(1);
    if (la.Failed()) return;
    g.stopPreload = false;
    g.bytesHeld = 0;
    g.playPosition = -1;
}

bool WaitDiskThreadIdle(uint32_t ms) { return !g.idle || !g.thread || g.idle->Wait(ms); }
uint32_t GetDiskThreadId() { return g.threadId; }

std::string CacheContentLogPath() { return std::string(GetTempFolder()) + "CacheContent.log"; }

std::string PlayCacheContentText() {
    std::string out;
    char line[600];
    std::snprintf(line, sizeof line, "ActualPlayPosition %d\n", static_cast<int>(g.playPosition));
    out += line;
    ListAccess la(1);
    if (la.Failed()) return out;
    std::snprintf(line, sizeof line, "UsedSegments %d  FreeSegments %d  Sum %d  Allocated %d\n",
                  static_cast<int>(g.usedCount), static_cast<int>(g.freeCount),
                  static_cast<int>(g.usedCount + g.freeCount), static_cast<int>(g.poolCapacity));
    out += line;
    double total = 0.0;
    if (GI)
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
            for (SampleInfo* s = HeadOf<SampleInfo>(&w->pi_TrackList); s; s = NextOf(s)) {
                if (!s->si_Extension) continue;
                std::snprintf(line, sizeof line, "%d Segments for %s\n", static_cast<int>(s->si_CacheCount),
                              s->si_Extension->se_FileName);
                out += line;
                for (CacheSegment* c = HeadOf<CacheSegment>(&s->si_CacheList); c; c = NextOf(c)) {
                    const int64_t len =
                        static_cast<int64_t>(std::max(1, s->si_Bits) / 8) * ChannelsOf(s) * (c->cs_End - c->cs_First);
                    total += static_cast<double>(len);
                    std::snprintf(line, sizeof line, "Start %d  End %d  Len %d  User %d\n", static_cast<int>(c->cs_First),
                                  static_cast<int>(c->cs_End), static_cast<int>(len), static_cast<int>(c->cs_UseCount));
                    out += line;
                }
            }
    std::snprintf(line, sizeof line, "%.1f MB filled\n\n\n", total / 1048576.0);
    return out + line;
}

bool WriteCacheContentLog(const std::string& more) {
    const std::string text = PlayCacheContentText() + more;
    const std::string name = CacheContentLogPath();
    po::CreateFolderWin(GetTempFolder());
    MmioHandle h = OpenWaveFile(name, MMIO_CREATE | MMIO_WRITE, 0);
    if (!h) return false;
    const bool ok = WriteWaveFile(h, text.data(), static_cast<int64_t>(text.size()), name, 0) ==
                    static_cast<int64_t>(text.size());
    CloseWaveFile(h);
    return ok;
}

void InstallPlayCacheHooks() {
    GetEngineStartHooks().initDiskCache = SetDefaultCacheMemory;
    PlayServiceHooks& ps = GetPlayServiceHooks();
    ps.startPlayCache = [](ProjektInfo* pi, int32_t position, uint32_t flags) {
        StartPlayCache(pi, position, flags ? 1 : 0);
    };
    ps.stopPlayCache = [](ProjektInfo* pi, uint32_t flags) { StopPlayCache(pi, flags ? 1 : 0); };
    ps.playCacheRunning = PlayCacheRunning;
    ps.appendPlayCacheStatus = AppendPlayCacheStatus;
    TrackRenderHooks& tr = GetTrackRenderHooks();
    tr.playCacheHint = PlayCacheHint;
    tr.advancePlayCache = [](ProjektInfo* pi, int32_t position) {
        AdvancePlayCache(pi, position);
        PostPlayCacheStatistics();
    };
    GetRenderFlowHooks().setTracksPlayPosition = SetTracksPlayPosition;
    GetSampleCacheHooks().flushSampleCache = ReleaseSampleCache;
    NotifyHooks& nh = GetNotifyHooks();
    nh.readAheadSeek = SeekPlayCache;
    nh.readAheadReleaseProject = ReleaseProjectCache;
    nh.stopAndFlushCaches = SuspendPlayCache;
    AddProjektReleaser([](ProjektInfo* pi) {
        if (pi && pi == g.project) {
            g.active = false;
            StopPreload();
            // The project is freed next: the cache lets it go whatever the wait.
            ListAccess la(kLockNoGiveUp);
            g.project = nullptr;
            g.bytesHeld = 0;
        }
    });
}
