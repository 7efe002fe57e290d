/*
 * Keeps a ring of input blocks per unit in live mode and mixes no files into it: armed tracks are
 * rendered straight from these blocks. OpenLiveRing allocates the slots and WriteLiveRing fills
 * them in turn. AdvanceLiveMonitorBlocks then picks one filled slot per unit and has to run before
 * LiveInputBlock, which converts that slot into the track buffer. Equal read and write slots mean
 * that nothing new has come in. CloseLiveRing frees the slots and resets both positions.
 */
#include "audio/record/RecordLive.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "audio/devices/AudioUnits.h"
#include "audio/render/ObjectRender.h"
#include "audio/kernels/PanLaws.h"
#include "audio/record/RecordIo.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/TrackRender.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"

namespace {

constexpr int kRingMemType = 13;

bool LiveMode() { return (GetEngineSettings().Flags & 0x8u) != 0; }

// The two slot indices cross threads: the record writer (main thread) steps the
// write slot, the render (playback thread) the read slot.
int32_t Load(int32_t& v) { return std::atomic_ref<int32_t>(v).load(std::memory_order_acquire); }
void Store(int32_t& v, int32_t x) { std::atomic_ref<int32_t>(v).store(x, std::memory_order_release); }

bool Armed(const SampleInfo* t) { return (t->si_TrackFlags & kTrackArmed) != 0; }

// Each factor counts as at least 1, so the result can serve as a divisor in LiveInputBlock.
int32_t DeviceFrameBytes(const AudioInUnit* u) { return std::max(1, u->ru_BytesPerSample) * std::max(1, u->ru_Channels); }

// One device sample at p (16-bit, packed 24-bit or 32-bit) in the engine format.
float ToFloat(const uint8_t* p, int32_t width) {
    switch (width) {
        case 3: {
            // The three bytes go to the top of the word, which puts the sign in place and lets the
            // 32-bit scale serve here too: 00 00 40 becomes 0x40000000, or 0.5.
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                   static_cast<uint32_t>(p[2]) << 24);
            return static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        default: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v * (1.0f / 32768.0f);
        }
    }
}
int16_t To16(const uint8_t* p, int32_t width) {
    switch (width) {
        case 3: {
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[2]) << 8);
            return static_cast<int16_t>(v);
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            // Keeps the upper half without rounding: 0x12345678 gives 0x1234.
            return static_cast<int16_t>(v >> 16);
        }
        default: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
    }
}

// frames device frames at source into stereo engine frames at target; a mono
// input goes to both sides.
void ConvertToEngine(const AudioInUnit* u, const uint8_t* source, uint8_t* target, int32_t frames) {
    const int32_t width = std::clamp(u->ru_BytesPerSample, 2, 4);
    const int32_t channels = u->ru_Channels >= 2 ? 2 : 1;
    // The step covers all channels of the device, so of a frame with more than two channels the
    // first two are taken and the rest skipped.
    const int32_t step = DeviceFrameBytes(u);
    const bool isFloat = EngineSampleFormat.load() == kEngineFormatFloat;
    for (int32_t i = 0; i < frames; ++i) {
        const uint8_t* f = source + static_cast<int64_t>(i) * step;
        const uint8_t* right = channels == 2 ? f + width : f;
        if (isFloat) {
            float* t = reinterpret_cast<float*>(target) + 2LL * i;
            t[0] = ToFloat(f, width);
            t[1] = ToFloat(right, width);
        } else {
            int16_t* t = reinterpret_cast<int16_t*>(target) + 2LL * i;
            t[0] = To16(f, width);
            t[1] = To16(right, width);
        }
    }
}

}  // namespace

int OpenLiveRing(AudioInUnit* u) {
    if (!u) return 0;
    // An older ring goes first, so opening again does not leak its slots. Outside live mode the
    // slot count then stays 0, which the other functions take as no ring, and that is no failure.
    CloseLiveRing(u);
    if (!LiveMode()) return 1;
    const int32_t count = std::clamp(u->ru_BufferCount, 1, kMaxUnitBuffers);
    const int32_t bytes = u->ru_BufferBytes + 1000;
    for (int32_t i = 0; i < count; ++i) {
        u->ru_PreRoll[i] = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kRingMemType));
        if (!u->ru_PreRoll[i]) {
            // CloseLiveRing hands this size to MyGlobalFree, so it has to be set before the slots
            // allocated so far are released.
            u->ru_PreRollBytes = bytes;
            u->ru_PreRollCount = i;
            CloseLiveRing(u);
            return 0;
        }
        std::memset(u->ru_PreRoll[i], 0, static_cast<size_t>(bytes));
    }
    u->ru_PreRollBytes = bytes;
    // The count is published last: a thread that reads it as non-zero also sees the allocated and
    // zeroed slots.
    Store(u->ru_PreRollCount, count);
    return 1;
}

void CloseLiveRing(AudioInUnit* u) {
    if (!u) return;
    // A play block in progress may be reading a copy: the ring goes between blocks.
    PlayBufferLock lock(u->ru_PreRoll[0] ? kLockNoGiveUp : 0);
    // The count drops to 0 before any slot is freed, so a call that reads it from here on finds no
    // ring.
    Store(u->ru_PreRollCount, 0);
    u->ru_MonitorBlock = nullptr;
    for (uint8_t*& p : u->ru_PreRoll) {
        if (p) MyGlobalFree(p, u->ru_PreRollBytes, kRingMemType);
        p = nullptr;
    }
    u->ru_PreRollBytes = 0;
    Store(u->ru_PreRollIndex, 0);
    Store(u->ru_MonitorRead, 0);
    u->ru_MonitorUsed = 0;
}

void WriteLiveRing(AudioInUnit* u, const uint8_t* data, int32_t bytes) {
    const int32_t count = u ? Load(u->ru_PreRollCount) : 0;
    if (count <= 0 || !data) return;
    const int32_t w = std::clamp(Load(u->ru_PreRollIndex), 0, count - 1);
    uint8_t* slot = u->ru_PreRoll[w];
    if (slot) {
        // A longer block is cut to the buffer size. A shorter one is filled up with zeros, or the
        // rest of the slot would sound again from its previous use.
        const int32_t n = std::clamp(bytes, 0, u->ru_BufferBytes);
        std::memcpy(slot, data, static_cast<size_t>(n));
        if (n < u->ru_BufferBytes) std::memset(slot + n, 0, static_cast<size_t>(u->ru_BufferBytes - n));
    }
    // The write slot moves only after the copy, so a reader that sees the new index also sees the
    // data. With 4 slots, 3 is followed by 0.
    Store(u->ru_PreRollIndex, (w + 1) % count);
}

void AdvanceLiveMonitorBlocks(ProjektInfo* pi) {
    if (!pi || !LiveMode()) return;
    // A unit is entered at most once, so one place per unit is enough.
    AudioInUnit* done[kMaxUnits];
    int n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (!Armed(t)) continue;
        AudioInUnit* u = GetTrackInputUnit(t);
        // A unit steps once a block, however many armed tracks it feeds.
        if (std::find(done, done + n, u) != done + n) continue;
        done[n++] = u;
        // Cleared before the checks, so a unit with nothing new leaves no old block behind and its
        // tracks get silence.
        u->ru_MonitorBlock = nullptr;
        u->ru_MonitorUsed = 0;
        const int32_t count = Load(u->ru_PreRollCount);
        if (count <= 0) continue;
        // With 4 slots, read 1 and write 2, slot 1 is taken and read becomes 2; the next call
        // finds both equal and takes nothing.
        const int32_t r = Load(u->ru_MonitorRead);
        if (r == Load(u->ru_PreRollIndex)) continue;  // nothing new since the last block
        u->ru_MonitorBlock = u->ru_PreRoll[std::clamp(r, 0, count - 1)];
        Store(u->ru_MonitorRead, (r + 1) % count);
    }
}

int32_t LiveInputBlock(AudioOutUnit*, RenderPlayState* ps, SampleInfo* track, uint8_t* objectBuffer,
                       uint8_t* trackBuffer, int32_t frames, int32_t offset) {
    ProjektInfo* pi = ps ? ps->rps_Project : nullptr;
    if (!pi || !track || !Armed(track) || !LiveMode() || !trackBuffer || frames <= 0) return 0;
    AudioInUnit* u = GetTrackInputUnit(track);
    const bool isFloat = EngineSampleFormat.load() == kEngineFormatFloat;
    const int32_t fb = isFloat ? 8 : 4;
    uint8_t* out = trackBuffer + static_cast<int64_t>(offset) * fb;
    int32_t n = 0;
    if (const uint8_t* block = u->ru_MonitorBlock) {
        const int32_t blockFrames = u->ru_BufferBytes / DeviceFrameBytes(u);
        // Limits the copy to what the block still holds: with 512 frames, 384 of them used and 256
        // asked for, n is 128 and the other 128 are zeroed below.
        n = std::clamp(blockFrames - u->ru_MonitorUsed, 0, frames);
        const uint8_t* from = block + static_cast<int64_t>(u->ru_MonitorUsed) * DeviceFrameBytes(u);
        const int32_t headroom = isFloat ? 0 : std::max(0, pi->pi_Headroom);
        if (headroom > 0 && objectBuffer) {
            ConvertToEngine(u, from, objectBuffer, n);
            // The samples go through the object buffer so that the headroom can be applied on the
            // way. StaticPan gets its offset in single values, two per frame, and therefore the
            // start of the track buffer instead of out.
            StaticPan(trackBuffer, 2 * offset, objectBuffer, 0, 2 * n, 0, headroom, 1, 0);
        } else {
            ConvertToEngine(u, from, out, n);
        }
        u->ru_MonitorUsed += n;
    }
    // Without a block n is still 0, and the whole range becomes silence.
    if (n < frames) std::memset(out + static_cast<int64_t>(n) * fb, 0, static_cast<size_t>(frames - n) * fb);
    // 1 means the range was filled, if only with silence; 0 above means the track buffer was left
    // untouched.
    return 1;
}

// The renderer reaches LiveInputBlock through this hook, so it has to be set before live input can
// be heard.
void InstallRecordLiveHooks() { GetObjectRenderHooks().LiveInputBlock = LiveInputBlock; }
