// Bus buffers, aux sends, surround bus channels and the output-unit rings.
#include "audio/render/BusRouting.h"

#include <algorithm>
#include <cstring>

#include "audio/kernels/MixKernels.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/RenderGlobals.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"

namespace {

// Collects rendered audio in two kinds of store: the bus buffers of tracks and the segment ring of
// each output unit. A fill count marks the valid frames: a write adds to what lies below it, and
// zeroes or overwrites what lies beyond. Routes and sends derive a delay from the compensation
// values, clamp it to the project latency, prepare a bus whose fill is zero and then place their
// frames; ConsumeBusFrames moves the delayed rest down for the next block. For a ring,
// AdvanceUnitRings picks the write segment of a stretch, OpenUnitRingSegment makes it valid,
// WriteUnitRing adds audio and TakeFromUnitRing copies it out.
constexpr int kBusMem = 13;

SurroundRenderHooks g_surround;

// Read anew at every call, and byte offsets, capacities and sample casts all follow from it, so
// the format has to stay the same while buffers hold audio.
bool Engine16() { return EngineSampleFormat.load() == kEngineFormat16; }

// Clears the half-open range [from, to); an empty or reversed range does nothing, so callers need
// not test for it.
void ZeroStereo(uint8_t* base, int32_t from, int32_t to) {
    if (to <= from) return;
    const int32_t fb = EngineFrameBytes();
    std::memset(base + static_cast<size_t>(from) * fb, 0, static_cast<size_t>(to - from) * fb);
}

// Places `frames` stereo frames of source at frame `at` of a buffer of `capacity`
// frames whose first *fill frames are valid: the gap between the fill and `at`
// is zeroed, the part that overlaps the fill is added at unity, the rest copied
// (zeroed without a source); the fill grows to the end of the placement. What
// would pass the capacity is dropped.
void Place(uint8_t* base, int32_t capacity, int32_t* fill, const uint8_t* source, int32_t frames, int32_t at) {
    // A capacity of 0 (no buffer memory) also ends here, since `at` can't be below it.
    if (!base || frames <= 0 || at < 0 || at >= capacity) return;
    // With capacity 1000, at 900, frames 200 and fill 950, 100 frames remain: the first 50 are
    // added, the next 50 copied, and the fill becomes 1000.
    frames = std::min(frames, capacity - at);
    const int32_t fb = EngineFrameBytes();
    // Resetting a fill doesn't clear the memory, so without this the gap would play audio of an
    // earlier block.
    if (*fill < at) ZeroStereo(base, *fill, at);
    const int32_t overlap = std::clamp(*fill - at, 0, frames);
    uint8_t* t = base + static_cast<size_t>(at) * fb;
    // Without a source the overlap stays as it is, because adding silence changes nothing.
    if (source && overlap > 0) MixBuffer(t, source, 0, overlap, 0, 0, 0xFFFF);
    if (overlap < frames) {
        if (source)
            MixBuffer(t + static_cast<size_t>(overlap) * fb, source + static_cast<size_t>(overlap) * fb, 0,
                      frames - overlap, 0, kMixCopy, 0xFFFF);
        else
            ZeroStereo(base, at + overlap, at + frames);
    }
    *fill = std::max(*fill, at + frames);
}

// Each limited value counts once in the clip counter of its side.
int16_t Saturate16(int32_t v, std::atomic<int32_t>& clips) {
    if (v > 32767) {
        ++clips;
        return 32767;
    }
    if (v < -32768) {
        ++clips;
        return -32768;
    }
    return static_cast<int16_t>(v);
}

// Adds a send at frame `at` with a level: the frames from the fill on are
// zeroed first. sides: bit 0 left, bit 1 right (a mono track sends its side).
void PlaceScaled(uint8_t* base, int32_t capacity, int32_t* fill, const uint8_t* source, int32_t frames, int32_t at,
                 float level, uint32_t sides) {
    // Unlike Place, a missing source places nothing at all and leaves the fill alone.
    if (!base || !source || frames <= 0 || at < 0 || at >= capacity) return;
    frames = std::min(frames, capacity - at);
    if (at + frames > *fill) {
        // Clearing both the gap and the new frames lets the code below add everywhere, and leaves
        // the side that is not sent silent.
        ZeroStereo(base, *fill, at + frames);
        *fill = at + frames;
    }
    if (Engine16()) {
        // The level becomes a 15-bit fraction: 0.5 gives 16383, and a sample of 10000 then adds
        // (16383 * 10000) >> 15 = 4999. Up to level 1.0 the product stays within 32 bits.
        const int32_t gain = static_cast<int32_t>(level * 32767.0f);
        int16_t* t = reinterpret_cast<int16_t*>(base) + 2 * at;
        const int16_t* s = reinterpret_cast<const int16_t*>(source);
        // Both sides together are one run of 2 * frames interleaved values, so the block kernel
        // can take them.
        if (sides == 3) {
            AddScaledSaturate16(t, s, 2 * frames, gain);
            return;
        }
        // One side alone needs a stride of two, hence the plain loop with the counter of that
        // side.
        ClipCounters& cc = GetClipCounters();
        for (int32_t c = 0; c < 2; ++c) {
            if (!(sides & (1u << c))) continue;
            for (int32_t i = 0; i < frames; ++i) {
                const int32_t v = t[2 * i + c] + ((gain * s[2 * i + c]) >> 15);
                t[2 * i + c] = Saturate16(v, c ? cc.right : cc.left);
            }
        }
        return;
    }
    // Float sums are not limited here; values above full scale stay in the bus.
    float* t = reinterpret_cast<float*>(base) + 2 * at;
    const float* s = reinterpret_cast<const float*>(source);
    for (int32_t i = 0; i < frames; ++i) {
        if (sides & 1u) t[2 * i] += level * s[2 * i];
        if (sides & 2u) t[2 * i + 1] += level * s[2 * i + 1];
    }
}

// Counts stereo frames, and gives 0 before the buffer is allocated, so the capacity must be asked
// for after PrepareTrackBusBuffers.
int32_t BusCapacity(const TrackRenderState* rs) {
    return rs && rs->tr_BusBuffer ? rs->tr_BusBufferBytes / EngineFrameBytes() : 0;
}

// The ring memory in frames; 0 when the unit has none.
int32_t RingFrames(const AudioOutUnit* u) {
    return u && u->pu_WorkBuffer ? u->pu_WorkBufferBytes / EngineFrameBytes() : 0;
}

// Sets the ring up when its memory is new to it.
bool RingReady(AudioOutUnit* u) {
    if (!u || !u->pu_WorkBuffer || u->pu_WorkBufferBytes <= 0) return false;
    // The segments hold pointers into the work buffer; after a change of buffer they would point
    // into the old memory, so the ring starts over.
    if (u->pu_RingMemory != u->pu_WorkBuffer) ResetUnitRing(u);
    return true;
}

// Does no range check; ring callers compare the result with the end of the ring memory themselves.
uint8_t* FrameAt(uint8_t* p, int32_t frames) { return p + static_cast<ptrdiff_t>(frames) * EngineFrameBytes(); }

// Where the data of the segment after `cur` starts: behind cur's frames, or at
// the ring's start when `need` frames would pass the end.
uint8_t* NextSegmentData(AudioOutUnit* u, const UnitRingSegment& cur, int32_t need) {
    uint8_t* start = u->pu_WorkBuffer;
    uint8_t* d = cur.rs_Data ? FrameAt(cur.rs_Data, cur.rs_Count) : start;
    // In a ring of 10000 frames, a segment of 1000 frames at 7000 with a need of 3000 would end at
    // 11000, so the next one starts at frame 0. A stretch is never split across the end.
    if (d < start || FrameAt(d, need) > FrameAt(start, RingFrames(u))) d = start;
    return d;
}

}  // namespace

SurroundRenderHooks& GetSurroundRenderHooks() { return g_surround; }

int32_t EngineFrameBytes() { return Engine16() ? 4 : 8; }

// Walks the list from its head, so each lookup costs time in proportion to the index. An index
// past the end gives null, which the senders skip.
SampleInfo* TrackAtIndex(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return nullptr;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}

// -32768 gives 0.0, 32767 gives 1.0 and 0 gives just over 0.5.
float SendLevel(const SendEntry& se) { return static_cast<float>((se.se_Level + 32768) / 65535.0); }

int32_t ProjectLatency(const ProjektInfo* pi) { return pi ? std::max(0, pi->pi_PluginLatency) : 0; }

// ---------------------------------------------------------------------------
// The ring

void ResetUnitRing(AudioOutUnit* u) {
    if (!u) return;
    // Leaves every segment without data pointer, flags and fill. The audio memory itself is not
    // cleared; fills of zero keep its old content from being used.
    std::memset(u->pu_Ring, 0, sizeof u->pu_Ring);
    u->pu_RingWrite = 0;
    u->pu_RingRead = 0;
    // -1 stands for no latency segment; any other value is an index into the ring.
    u->pu_RingLatency = -1;
    u->pu_RingMemory = u->pu_WorkBuffer;
}

bool UnitRingsIdle() {
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioOutUnit& u = units[i];
        // A unit without its ring's memory is passed by (and its ring made afresh) by both.
        if (!u.pu_WorkBuffer || u.pu_WorkBufferBytes <= 0 || u.pu_RingMemory != u.pu_WorkBuffer) continue;
        // A latency segment counts even when it is not valid yet, because AdvanceUnitRings would
        // still turn it into the write segment.
        if (u.pu_RingLatency >= 0) return false;
        for (const UnitRingSegment& s : u.pu_Ring)
            if (s.rs_Flags & kRingValid) return false;
    }
    return true;
}

// Copies queued audio into the target and moves target, position and frame count past it. Returns
// 1 when the ring covered the whole request, and 0 when it ran out or met an end segment, so that
// the caller has to render what `frames` still says.
int TakeFromUnitRing(AudioOutUnit* u, uint8_t** target, int32_t* position, int32_t* frames, int32_t offset) {
    if (!target || !position || !frames || !RingReady(u)) return 0;
    const int32_t fb = EngineFrameBytes();
    int32_t index = u->pu_RingRead;
    while (*frames > 0) {
        UnitRingSegment& s = u->pu_Ring[index];
        if (!s.rs_Data || !(s.rs_Flags & kRingValid)) return 0;
        // A segment opened with kRingNoCount offers no frames: it is released below and the loop
        // goes on to the next one.
        const int32_t available = (s.rs_Flags & kRingNoCount) ? 0 : std::max(0, s.rs_Count);
        const int32_t b = std::min(*frames, available);
        // Only frames up to the fill are copied, while the target still moves by the whole taken
        // count: with count 512 and fill 300, 300 are copied and the target moves 512.
        const int32_t c = std::min(std::max(0, s.rs_Fill), b);
        if (c > 0) MixBuffer(*target + static_cast<size_t>(offset) * fb, s.rs_Data, 0, c, 0, kMixCopy, 0xFFFF);
        // Noted before the flags are cleared below.
        const bool end = (s.rs_Flags & kRingEnd) != 0;
        if (b >= available) {
            // Data pointer and count stay, since NextSegmentData needs them to find where the next
            // stretch begins.
            s.rs_Flags &= ~(kRingValid | kRingInUse | kRingEnd);
            s.rs_Fill = 0;
            index = (index + 1) % kRingSegments;
            if (u->pu_Ring[index].rs_Flags & kRingValid) u->pu_RingRead = index;
        } else {
            // Pointer and count move by the same amount, so the segment's end stays put and a
            // latency segment right behind it still adjoins. Taking 200 of count 512 and fill 300
            // leaves 312 and 100.
            s.rs_Data = FrameAt(s.rs_Data, b);
            s.rs_Position += b;
            s.rs_Count -= b;
            s.rs_Fill = std::max(0, s.rs_Fill - b);
        }
        // Leaves before the caller's values move: the tail taken from an end segment lies in the
        // target, but its frames still count as not rendered.
        if (end) return 0;
        *target += static_cast<size_t>(b) * fb;
        *position += b;
        *frames -= b;
    }
    return 1;
}

void OpenUnitRingSegment(AudioOutUnit* u, int32_t position, int32_t frames, int32_t firstPass) {
    if (!RingReady(u)) return;
    UnitRingSegment& s = u->pu_Ring[u->pu_RingWrite];
    // After a reset the first segment starts at the beginning of the ring memory.
    if (!s.rs_Data) s.rs_Data = u->pu_WorkBuffer;
    // Both marks belong to one pass and are set afresh at each opening.
    s.rs_Flags &= ~(kRingNoCount | kRingEnd);
    if (firstPass) s.rs_Flags |= kRingNoCount;
    // A segment that is valid already, from an earlier opening or from AdvanceUnitRings, keeps its
    // position, count and fill, so its audio isn't lost.
    if (!(s.rs_Flags & kRingValid)) {
        s.rs_Flags = (s.rs_Flags | kRingValid) & ~kRingInUse;
        s.rs_Position = position;
        s.rs_Count = frames;
        s.rs_Fill = 0;
    }
    const int32_t latency = ProjectLatency(u->pu_Project);
    if (latency <= 0) return;
    if (u->pu_RingLatency < 0) {
        // The first stretch: the latency segment lies right behind it.
        u->pu_RingLatency = (u->pu_RingWrite + 1) % kRingSegments;
        UnitRingSegment& l = u->pu_Ring[u->pu_RingLatency];
        l = UnitRingSegment{};
        l.rs_Data = FrameAt(s.rs_Data, s.rs_Count);
        // The tail doesn't fit behind the stretch. With the index back at -1, WriteUnitRing drops
        // writes meant for the latency segment.
        if (FrameAt(l.rs_Data, latency) > FrameAt(u->pu_WorkBuffer, RingFrames(u))) {
            u->pu_RingLatency = -1;
            return;
        }
    }
    UnitRingSegment& l = u->pu_Ring[u->pu_RingLatency];
    // Also marks a tail carried over by AdvanceUnitRings, so that TakeFromUnitRing stops behind it
    // and rendering goes on from there.
    l.rs_Flags |= kRingEnd;
    if (!(l.rs_Flags & kRingValid)) {
        l.rs_Flags |= kRingValid | kRingEnd;
        l.rs_Position = position + frames;
        l.rs_Count = latency;
        l.rs_Fill = 0;
    }
}

// Moves the rings of the project's units on to a new stretch of `frames` frames. The rendering
// unit is treated differently, because TakeFromUnitRing has already given it the start of its
// tail; a null rendering unit is passed over by RingReady.
void AdvanceUnitRings(ProjektInfo* pi, int32_t position, int32_t frames, AudioOutUnit* rendering) {
    const int32_t latency = ProjectLatency(pi);
    AudioOutUnit* units = GetAudioOutUnits();
    auto advance = [&](AudioOutUnit* u) {
        if (!RingReady(u)) return;
        UnitRingSegment& cur = u->pu_Ring[u->pu_RingWrite];
        // Nothing was opened and no tail is waiting, so the write index stays where it is.
        if (!(cur.rs_Flags & kRingValid) && u->pu_RingLatency < 0) return;
        const int32_t next = (u->pu_RingWrite + 1) % kRingSegments;
        UnitRingSegment& n = u->pu_Ring[next];
        // Asking for stretch and latency together keeps the tail directly behind the stretch,
        // which the spill in WriteUnitRing depends on.
        uint8_t* data = NextSegmentData(u, cur, frames + latency);
        int32_t kept = 0;
        if (next == u->pu_RingLatency) {
            // The latency segment becomes the write segment of the stretch.
            const int32_t k = (n.rs_Flags & kRingValid) ? std::max(0, n.rs_Fill) : 0;
            const int32_t fb = EngineFrameBytes();
            if (u == rendering) {
                // The renderer took the start already: what is left goes behind
                // the stretch, where the next latency segment starts.
                if (k > 0 && n.rs_Data) std::memmove(FrameAt(data, frames), n.rs_Data, static_cast<size_t>(k) * fb);
                // The stretch starts empty. With 512 frames and a tail of 700, the renderer has
                // taken 512; the other 188 now lie at frame 512 and are passed on as `kept`.
                n.rs_Fill = 0;
                kept = k;
            } else {
                // The tail usually lies at `data` already; it moves when the ring wraps to its
                // start. The ranges may overlap, hence memmove.
                if (k > 0 && n.rs_Data && n.rs_Data != data)
                    std::memmove(data, n.rs_Data, static_cast<size_t>(k) * fb);
                n.rs_Fill = k;
                // With a tail of 700 and 512 frames, 188 frames reach past the stretch. They lie
                // where the next latency segment begins, so only the number is passed on.
                kept = std::max(k - frames, 0);
            }
            if (k > 0 || u != rendering) {
                // Being valid, the segment keeps the moved audio when OpenUnitRingSegment opens it
                // for this stretch.
                n.rs_Flags = kRingValid | kRingInUse;
            } else {
                n.rs_Flags = 0;
            }
            n.rs_Data = data;
            n.rs_Position = position;
            n.rs_Count = frames;
        } else {
            // Whatever an old valid segment still held is dropped when the ring comes round to it.
            if (n.rs_Flags & kRingValid) n = UnitRingSegment{};
            n.rs_Data = data;
        }
        u->pu_RingWrite = next;
        if (latency > 0) {
            u->pu_RingLatency = (next + 1) % kRingSegments;
            UnitRingSegment& l = u->pu_Ring[u->pu_RingLatency];
            l = UnitRingSegment{};
            l.rs_Data = FrameAt(n.rs_Data, frames);
            l.rs_Fill = kept;
            // An empty latency segment stays invalid until OpenUnitRingSegment gives it its
            // position and count.
            if (kept) {
                l.rs_Flags = kRingValid;
                l.rs_Position = position + frames;
                l.rs_Count = latency;
            }
        } else {
            u->pu_RingLatency = -1;
        }
    };
    for (int i = 0; i < kMaxUnits; ++i)
        if (&units[i] != rendering && units[i].pu_Project == pi) advance(&units[i]);
    advance(rendering);
}

// Adds a block at `delay` frames into the write segment, or into the latency segment when the flag
// asks for it. A null source counts as silence and still raises the fill.
void WriteUnitRing(AudioOutUnit* u, const uint8_t* source, int32_t sourceOffset, int32_t frames, int32_t delay,
                   uint32_t flags) {
    if (!RingReady(u) || frames <= 0 || delay < 0) return;
    const bool toLatency = (flags & kRingToLatencySegment) != 0;
    if (toLatency && u->pu_RingLatency < 0) return;
    UnitRingSegment& s = u->pu_Ring[toLatency ? u->pu_RingLatency : u->pu_RingWrite];
    if (!s.rs_Data) return;
    // A write that would pass the end of the ring memory is dropped.
    if (FrameAt(s.rs_Data, delay + frames) > FrameAt(u->pu_WorkBuffer, RingFrames(u))) return;
    const uint8_t* src = source ? FrameAt(const_cast<uint8_t*>(source), sourceOffset) : nullptr;
    UnitRingSegment* l = (!toLatency && u->pu_RingLatency >= 0) ? &u->pu_Ring[u->pu_RingLatency] : nullptr;
    // The split needs one unbroken run of memory over both segments; a kRingNoCount segment takes
    // the whole write itself.
    const bool spills = l && l->rs_Data == FrameAt(s.rs_Data, s.rs_Count) && !(s.rs_Flags & kRingNoCount);
    if (!spills) {
        int32_t fill = s.rs_Fill;
        // The end of the write serves as the capacity here, since the ring's end was checked
        // above.
        Place(s.rs_Data, delay + frames, &fill, src, frames, delay);
        s.rs_Fill = fill;
        return;
    }
    // What passes the write segment's count lies in the latency segment right
    // behind it; each part is placed against its own segment's fill.
    const int32_t inside = std::clamp(s.rs_Count - delay, 0, frames);
    if (inside > 0) {
        // A tail moved in by AdvanceUnitRings can make the fill larger than the count. It is cut
        // for this placement, and the larger value is kept afterwards.
        int32_t fill = std::min(s.rs_Fill, s.rs_Count);
        Place(s.rs_Data, s.rs_Count, &fill, src, inside, delay);
        s.rs_Fill = std::max(s.rs_Fill, fill);
    }
    if (inside < frames) {
        const int32_t at = std::max(0, delay - s.rs_Count);
        int32_t fill = l->rs_Fill;
        Place(l->rs_Data, at + frames - inside, &fill, src ? FrameAt(const_cast<uint8_t*>(src), inside) : nullptr,
              frames - inside, at);
        l->rs_Fill = fill;
        if (s.rs_Count < delay) ZeroStereo(s.rs_Data, std::max(s.rs_Fill, 0), s.rs_Count);
        s.rs_Fill = std::max(s.rs_Fill, s.rs_Count);
    }
}

// ---------------------------------------------------------------------------
// Bus buffers

void PrepareTrackBusBuffers(SampleInfo* track, int32_t frames, int32_t offset) {
    (void)frames;
    (void)offset;
    // Makes missing buffers and sets the fills to zero. The senders call it when tr_BusFill is 0,
    // so the first one of a block does this work and later ones add to its audio.
    TrackRenderState* rs = GetTrackRenderState(track, 0);
    if (!rs) return;
    if (!rs->tr_BusBuffer && rs->tr_BusBufferBytes > 0) {
        rs->tr_BusBuffer = static_cast<uint8_t*>(MyGlobalAlloc(rs->tr_BusBufferBytes, kBusMem));
        // A size of 0 after a failed allocation prevents another try and gives a capacity of 0, so
        // placements are dropped.
        if (!rs->tr_BusBuffer) rs->tr_BusBufferBytes = 0;
    }
    rs->tr_BusFill = 0;
    const int32_t channels = track->si_ChannelCount > 0 && MakeTrackExtraChannels(rs)
                                 ? std::min<int32_t>(track->si_ChannelCount, kMaxExtraChannels) : 0;
    for (int32_t k = 0; k < channels; ++k) {
        TrackRenderState::Channel& c = rs->tr_Channels[k];
        if (!c.Buffer && rs->tr_BusBufferBytes > 0) {
            // One float per frame is half of a float stereo frame, plus 8 spare bytes: a bus of
            // 8192 bytes holds 1024 frames, and each channel gets 4104 bytes.
            c.Bytes = rs->tr_BusBufferBytes / 2 + 8;
            c.Buffer = static_cast<float*>(MyGlobalAlloc(c.Bytes, kBusMem));
            if (!c.Buffer) c.Bytes = 0;
        }
        c.Fill = 0;
    }
}

void ConsumeBusFrames(TrackRenderState* rs, int32_t frames) {
    if (!rs || frames <= 0) return;
    // A fill of zero makes the next sender prepare the bus again.
    if (rs->tr_BusFill <= frames) {
        rs->tr_BusFill = 0;
        return;
    }
    const int32_t fb = EngineFrameBytes();
    // What remains is delayed audio of the next block: fill 700 less 512 frames leaves 188 at the
    // start. The ranges can overlap, hence memmove.
    std::memmove(rs->tr_BusBuffer, rs->tr_BusBuffer + static_cast<size_t>(frames) * fb,
                 static_cast<size_t>(rs->tr_BusFill - frames) * fb);
    rs->tr_BusFill -= frames;
}

void RouteTrackToBus(ProjektInfo* pi, SampleInfo* track, int32_t busIndex, uint8_t* buffer, int32_t offset,
                     int32_t frames, TrackStageRequest* request) {
    SampleInfo* bus = TrackAtIndex(pi, busIndex);
    if (!bus || !track || !buffer || frames <= 0) return;
    if (!(bus->si_BusFlags & kRouteBus) || (bus->si_BusFlags & kRouteBusDisabled)) return;
    TrackRenderState* rs = GetTrackRenderState(bus, 0);
    if (!rs) return;
    // The track waits for what the bus compensates beyond the track's own share: 1000 - 200 - 300
    // gives 500 frames. A negative difference becomes 0.
    const int32_t delay = std::clamp(bus->si_DelayCompensation - track->si_PluginLatency - track->si_DelayCompensation,
                                     0, ProjectLatency(pi));
    if (bus->si_ChannelCount > 0) {
        // Works on a copy, so the unity gain set next doesn't reach the caller's request.
        TrackStageRequest rq = request ? *request : TrackStageRequest{};
        rq.SendGain = 0xFFFF;
        SendToSurroundBus(pi, track, bus, &rq, offset, frames, delay, nullptr);
        return;
    }
    // Has to come before BusCapacity is read below, as it may allocate the buffer.
    if (rs->tr_BusFill == 0) PrepareTrackBusBuffers(bus, frames, offset);
    Place(rs->tr_BusBuffer, BusCapacity(rs), &rs->tr_BusFill, FrameAt(buffer, offset), frames, delay);
}

// Sends an object or a whole track to the targets in its send list. Each call handles either the
// pre-fader or the post-fader entries, so a block with both kinds needs two calls at their points
// in the chain.
void SendToAuxBuses(ProjektInfo* pi, SampleInfo* track, int32_t trackIndex, TrackStageRequest* rq, int32_t preFader) {
    if (!pi || !track || !rq) return;
    PlayListEntry* object = rq->Object;
    SendList* list = object ? object->ple_Sends : track->si_MixChannel.mc_Sends;
    if (!list || !list->sl_Entries || list->sl_Count <= 0) return;
    TrackRenderState* sender = GetTrackRenderState(track, 0);
    const int32_t latency = ProjectLatency(pi);
    const uint8_t* source;
    int32_t frames, at0;
    if (object) {
        source = static_cast<const uint8_t*>(rq->ObjectBuffer);
        if (source) source = FrameAt(const_cast<uint8_t*>(source), rq->ObjectOffset);
        frames = rq->ObjectFrames;
        // An object can begin inside the block, so its sends start at that frame; a track's sends
        // start at frame 0 of the bus.
        at0 = rq->ObjectFirstFrame;
    } else {
        source = static_cast<const uint8_t*>(rq->Buffer);
        if (source) source = FrameAt(const_cast<uint8_t*>(source), rq->Offset);
        frames = rq->Frames;
        at0 = 0;
    }
    if (!source || frames <= 0) return;
    // A mono track rendered into one side of the shared buffer sends that side.
    const uint32_t sides = (!object && rq->Channels == 1) ? (1u << MonoTrackSide(track)) : 3u;
    for (int32_t i = 0; i < list->sl_Count; ++i) {
        const SendEntry& se = list->sl_Entries[i];
        if (((se.se_Flags & kSendPreFader) != 0) != (preFader != 0)) continue;
        if (se.se_Flags & kSendOff) continue;
        if (!(se.se_Target > trackIndex || (se.se_Target == trackIndex && (se.se_Flags & kSendSameIndex)))) continue;
        const float level = SendLevel(se);
        // Skips levels whose 15-bit gain is zero: -32766 still gives 0, -32765 is the first to
        // give 1.
        if (static_cast<int32_t>(level * 32767.0f) == 0) continue;
        SampleInfo* target = TrackAtIndex(pi, se.se_Target);
        if (!target || target == track) continue;
        const uint32_t rf = target->si_BusFlags;
        const bool aux = (rf & kRouteAux) != 0;
        const bool surroundBus = (se.se_Flags & kSendSameIndex) && (rf & kRouteBus) && target->si_ChannelCount > 0;
        if ((!aux && !surroundBus) || (rf & kRouteBusDisabled)) continue;
        TrackRenderState* rs = GetTrackRenderState(target, 0);
        if (!rs) continue;
        int32_t delay = target->si_DelayCompensation - track->si_DelayCompensation;
        // With target 1000, track 300 and send latencies 200 and 100, an object is delayed by 700,
        // a pre-fader track send by 500 and a post-fader one by 400.
        if (!object && sender) {
            delay -= sender->tr_SendLatency;
            if (!preFader) delay -= sender->tr_SendLatency2;
        }
        delay = std::clamp(delay, 0, latency);
        if (target->si_ChannelCount > 0) {
            TrackStageRequest srq = *rq;
            // Scales to the surround gain's unit of 1/65535; full level gives 65534, one step
            // below the 0xFFFF used for routing.
            srq.SendGain = static_cast<int32_t>(level * 32767.0f * 2.0f);
            SendToSurroundBus(pi, track, target, &srq, object ? rq->ObjectFirstFrame : 0, frames, delay,
                              object ? rq : nullptr);
            continue;
        }
        if (rs->tr_BusFill == 0) PrepareTrackBusBuffers(target, frames, 0);
        PlaceScaled(rs->tr_BusBuffer, BusCapacity(rs), &rs->tr_BusFill, source, frames, at0 + delay, level, sides);
    }
}

// Sends one extra channel of a track, as mono float data, to the aux buses of a send list, with
// the same level and delay rules as the track's own sends.
void SendChannelToAuxBuses(ProjektInfo* pi, SampleInfo* track, int32_t trackIndex, const SendList* list,
                           int32_t channel, const float* source, int32_t frames, int32_t preFader) {
    if (!pi || !track || !list || !list->sl_Entries || list->sl_Count <= 0 || !source || frames <= 0 || channel < 0)
        return;
    if (Engine16()) return;  // extra channels only exist in the float engine
    TrackRenderState* sender = GetTrackRenderState(track, 0);
    const int32_t latency = ProjectLatency(pi);
    for (int32_t i = 0; i < list->sl_Count; ++i) {
        const SendEntry& se = list->sl_Entries[i];
        if (((se.se_Flags & kSendPreFader) != 0) != (preFader != 0)) continue;
        if (se.se_Flags & kSendOff) continue;
        if (se.se_Target <= trackIndex) continue;  // a channel only feeds buses after its track
        const float level = SendLevel(se);
        if (static_cast<int32_t>(level * 32767.0f) == 0) continue;
        SampleInfo* target = TrackAtIndex(pi, se.se_Target);
        if (!target || target == track) continue;
        const uint32_t rf = target->si_BusFlags;
        if (!(rf & kRouteAux) || (rf & kRouteBusDisabled)) continue;
        TrackRenderState* rs = GetTrackRenderState(target, 0);
        if (!rs) continue;
        int32_t delay = target->si_DelayCompensation - track->si_DelayCompensation;
        if (sender) {
            delay -= sender->tr_SendLatency;
            if (!preFader) delay -= sender->tr_SendLatency2;
        }
        delay = std::clamp(delay, 0, latency);
        if (rs->tr_BusFill == 0) PrepareTrackBusBuffers(target, frames, 0);
        if (target->si_ChannelCount > 0) {
            // A bus with extra channels of its own: the channel feeds the bus channel of the same number.
            if (!rs->tr_Channels || channel >= std::min<int32_t>(target->si_ChannelCount, kMaxExtraChannels)) continue;
            TrackRenderState::Channel& to = rs->tr_Channels[channel];
            const int32_t capacity = rs->tr_BusBufferBytes / 8;
            // Zero or negative when the delay reaches the end of the buffer; the entry is then
            // skipped.
            const int32_t n = std::min(frames, capacity - delay);
            if (!to.Buffer || n <= 0) continue;
            if (to.Fill < delay + n) {
                std::memset(to.Buffer + std::max(0, to.Fill), 0,
                            sizeof(float) * static_cast<size_t>(delay + n - std::max(0, to.Fill)));
                to.Fill = delay + n;
            }
            // With a fill above zero the next sender doesn't call PrepareTrackBusBuffers, which
            // would set the channel fills back to 0 and lose this audio.
            rs->tr_BusFill = std::max(rs->tr_BusFill, delay + n);
            for (int32_t k = 0; k < n; ++k) to.Buffer[delay + k] += level * source[k];
            continue;
        }
        // A stereo bus: the channel is heard on both of its sides.
        const int32_t capacity = BusCapacity(rs);
        const int32_t n = std::min(frames, capacity - delay);
        if (!rs->tr_BusBuffer || n <= 0) continue;
        // New frames are cleared first, so the loop below can add whether or not another sender
        // wrote there.
        if (delay + n > rs->tr_BusFill) {
            ZeroStereo(rs->tr_BusBuffer, rs->tr_BusFill, delay + n);
            rs->tr_BusFill = delay + n;
        }
        float* t = reinterpret_cast<float*>(rs->tr_BusBuffer) + 2 * static_cast<size_t>(delay);
        for (int32_t k = 0; k < n; ++k) {
            t[2 * k] += level * source[k];
            t[2 * k + 1] += level * source[k];
        }
    }
}

// Feeds a surround bus in one of two ways: objects and tracks without extra channels go through
// the panner hook, tracks with extra channels are added channel by channel.
void SendToSurroundBus(ProjektInfo* pi, SampleInfo* track, SampleInfo* bus, TrackStageRequest* rq, int32_t offset,
                       int32_t frames, int32_t delay, TrackStageRequest* objectRequest) {
    if (!pi || !track || !bus || !rq || frames <= 0) return;
    TrackRenderState* b = GetTrackRenderState(bus, 0);
    if (!b) return;
    if (b->tr_BusFill == 0) PrepareTrackBusBuffers(bus, frames, offset);
    const int32_t channels = b->tr_Channels ? std::min<int32_t>(bus->si_ChannelCount, kMaxExtraChannels) : 0;
    const int32_t capacity = b->tr_BusBufferBytes / 8;  // floats per channel buffer, half the stereo size
    const int32_t end = std::min(offset + frames + delay, capacity);
    // Kept from before the raise, to know which frames are new to the bus.
    const int32_t oldFill = b->tr_BusFill;
    b->tr_BusFill = std::max(b->tr_BusFill, end);
    const int32_t gain = rq->SendGain;
    TrackRenderState* s = GetTrackRenderState(track, 0);
    if (objectRequest || track->si_ChannelCount == 0) {
        for (int32_t k = 0; k < channels; ++k) {
            TrackRenderState::Channel& c = b->tr_Channels[k];
            if (!c.Buffer) continue;
            if (oldFill < b->tr_BusFill)
                std::memset(c.Buffer + oldFill, 0, sizeof(float) * static_cast<size_t>(b->tr_BusFill - oldFill));
            c.Fill = b->tr_BusFill;
        }
        // Without a panner the bus has still grown by these frames, so its length stays right.
        if (!g_surround.panToChannels) return;
        const uint8_t* source = objectRequest
                                    ? static_cast<const uint8_t*>(objectRequest->ObjectBuffer)
                                    : static_cast<const uint8_t*>(rq->Buffer);
        if (!source) return;
        source = FrameAt(const_cast<uint8_t*>(source), objectRequest ? objectRequest->ObjectOffset : rq->Offset);
        // Cut to the space left in the channel buffers, so the panner isn't asked to write past
        // them.
        const int32_t n = std::min(frames, capacity - (offset + delay));
        if (n > 0)
            g_surround.panToChannels(pi, track, objectRequest ? objectRequest->Object : nullptr, source, n, b,
                                     offset + delay, gain, rq->Position + (objectRequest ? 0 : rq->Offset));
        return;
    }
    // A sender with extra channels of its own (float engine): channel k into channel k.
    if (Engine16() || !s) return;
    const float g = static_cast<float>(gain) / 65535.0f;
    // Sender channels beyond the bus's own number are not sent.
    const int32_t senderChannels = s->tr_Channels ? std::min<int32_t>(track->si_ChannelCount, channels) : 0;
    for (int32_t k = 0; k < senderChannels; ++k) {
        TrackRenderState::Channel& from = s->tr_Channels[k];
        TrackRenderState::Channel& to = b->tr_Channels[k];
        // A channel with fewer valid frames than the block is left out as a whole rather than sent
        // in part.
        if (!from.Buffer || !to.Buffer || from.Fill < frames) continue;
        const int32_t at = offset + delay;
        const int32_t n = std::min(frames, capacity - at);
        if (n <= 0) continue;
        if (to.Fill < at + n) {
            std::memset(to.Buffer + std::max(0, to.Fill), 0, sizeof(float) * static_cast<size_t>(at + n - std::max(0, to.Fill)));
            to.Fill = at + n;
        }
        for (int32_t i = 0; i < n; ++i) to.Buffer[at + i] += g * from.Buffer[offset + i];
    }
}
