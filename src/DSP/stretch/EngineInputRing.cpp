// The engine input ring: pulls, wrap-around and reads by stream position.
#include "DSP/stretch/EngineInputRing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "DSP/stretch/TSPSEngine.h"

// Stream frames are pulled in order through callbacks into a circular store and read back by
// absolute position. A read first pulls whatever lies between the frames already written and the
// end of its range, then copies from slot position % capacity. That mapping holds because a reset
// starts both the frame count and the write slot at 0 and each accepted pull moves them on
// together. Creation sets mode and size before allocating, and allocation ends in a reset. On
// request, a pull also adds the stream's beats to the engine's list.
void CreateInputRing(EngineInputRing& r, int32_t multiplier, int32_t ringSize, int32_t sixteenBit) {
    r.holds16Bit = sixteenBit ? 1 : 0;
    r.ringSize = ringSize;
    r.capacity = StudioBufferFrames() * multiplier + ringSize;
    AllocInputRing(r);
}

void AllocInputRing(EngineInputRing& r) {
    // Two values a frame and 1000 values to spare, of the ring's mode only.
    const size_t values = static_cast<size_t>(std::max(r.capacity, 0)) * 2 + 1000;
    if (r.holds16Bit) {
        // Swapping with an empty vector frees the memory. The unused store must be empty, because
        // ReadInputRing tells the mode by whether data16 holds anything.
        std::vector<float>().swap(r.data);
        if (r.data16.size() < values) r.data16.assign(values, 0);
    } else {
        std::vector<int16_t>().swap(r.data16);
        // A store that is already large enough keeps its old samples. They are not read after a
        // reset, since reads count only frames below framesWritten as held.
        if (r.data.size() < values) r.data.assign(values, 0.0f);
    }
    ResetInputRing(r);
}

void ResetInputRing(EngineInputRing& r) {
    r.framesWritten = r.writeIndex = r.wrapped = r.lastBeat = 0;
    r.fresh = 1;
    const size_t held = r.holds16Bit ? r.data16.size() : r.data.size();
    // The working capacity leaves out the multiplier and is capped by what the store can hold.
    // With a studio buffer of 512, multiplier 4 and ringSize 1000, 3048 frames are allocated (7096
    // values) but 1512 are used.
    r.capacity = std::min<int32_t>(StudioBufferFrames() + r.ringSize,
                                   static_cast<int32_t>((std::max<size_t>(held, 1000) - 1000) / 2));
}

void ReleaseInputRing(EngineInputRing& r) {
    std::vector<float>().swap(r.data);
    std::vector<int16_t>().swap(r.data16);
    r.framesWritten = r.writeIndex = r.wrapped = r.lastBeat = 0;
}

namespace {

// Appends the "Beat" markers of the block just pulled to the engine's beat list.
void CollectStreamBeats(EngineInputRing& r, TSPSEngine& e, int32_t streamPosition, int32_t frames) {
    if (streamPosition != e.nextStreamPosition) EngineTrace("Markersaugfunktion Startpos Diskontuninität");
    e.nextStreamPosition = streamPosition + frames;
    if (!r.blockBeats || e.beatList.empty()) return;
    int32_t positions[64];
    const int32_t n = r.blockBeats(r.pullContext, positions, 64);
    // A stream without markers keeps only the list's own beats.
    if (n <= 0) {
        if (e.streamMarkers == 0) e.beatCount = e.fixedBeatCount;
        return;
    }
    // The callback may answer more than 64, but only 64 positions fit the array.
    for (int32_t i = 0; i < n && i < 64; ++i) {
        const int32_t p = positions[i] + streamPosition;
        // Keeps the appended beats strictly ascending, which the engine's searches through the
        // list rely on. A block at 900 with a marker at 50 gives 950, dropped if lastBeat is
        // already 950. As lastBeat starts at 0, a marker on stream frame 0 is dropped too.
        if (p <= r.lastBeat) continue;
        if (e.beatCount >= e.beatListCapacity) {
            EngineTrace("zu viele Marker ");
            break;
        }
        e.beatList[static_cast<size_t>(e.beatCount++)] = p;
        r.lastBeat = p;
    }
}

}  // namespace

namespace {

template <typename T>
void WrapCursorForward(const T** cursor, const T* start, int32_t capacity) {
    if (!cursor || !*cursor || !start) return;
    // The cursor returns to the start itself, not by its excess, so callers must wrap after every
    // single frame.
    if (*cursor >= start + 2 * static_cast<size_t>(std::max(capacity, 0))) *cursor = start;
}

template <typename T>
void WrapCursorBack(const T** cursor, const T* start, int32_t capacity) {
    if (!cursor || !*cursor || !start || capacity <= 0) return;
    const size_t span = 2 * static_cast<size_t>(capacity);
    // A cursor before the start would read outside the ring's data: it takes the
    // slot as far from the end as it stepped before the start.
    if (*cursor == start) {
        *cursor = start + span;
    } else if (*cursor < start) {
        EngineTrace("RB Pointer au");
        *cursor += span;
    }
}

// Pulls frames into the ring's data of one mode, in two parts across its end.
template <typename T>
bool PullIntoRingData(EngineInputRing& r, TSPSEngine* engine, int32_t frames, int32_t collectBeats,
                      std::vector<T>& data, int32_t (*pull)(void*, T*, int32_t, int32_t)) {
    if (frames <= 0) EngineTrace(std::is_same_v<T, int16_t> ? "RB Anforderung L" : "RB Anforderung < 0");
    else if (frames >= r.capacity) EngineTrace("RB Anforderung > RBSize");
    // A refused request leaves the ring unchanged. One of exactly the capacity is refused too.
    if (frames <= 0 || frames >= r.capacity || !pull || data.empty()) return false;
    int32_t done = 0;
    while (done < frames) {
        // A part stops at the ring's end. With capacity 1000 and writeIndex 900, 300 frames go as
        // 100 into slots 900 to 999, then 200 into slots 0 to 199.
        const int32_t part = std::min(frames - done, r.capacity - r.writeIndex);
        if (part > 0) {
            T* dst = data.data() + static_cast<size_t>(r.writeIndex) * 2;
            // A failed pull becomes silence but still counts as written, so later frames keep
            // their slots.
            if (pull(r.pullContext, dst, r.framesWritten + done, part) != 0) std::fill(dst, dst + 2 * part, T{});
            // Beats are fetched after each part, before the next pull replaces the block they are
            // relative to.
            if (collectBeats && engine) CollectStreamBeats(r, *engine, r.framesWritten + done, part);
        }
        done += part;
        r.writeIndex += part;
        if (r.writeIndex >= r.capacity) {
            r.writeIndex = 0;
            r.wrapped = 1;
        }
    }
    r.framesWritten += frames;
    return true;
}

int16_t FloatToRing16(float v) {
    const double x = std::trunc(static_cast<double>(v) * 32768.0);
    // Clamping comes before the cast because 1.0 scales to 32768, one above the 16-bit range; it
    // becomes 32767.
    return static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
}

}  // namespace

void WrapRingCursorFloat(const float** cursor, const EngineInputRing& r) {
    WrapCursorForward(cursor, r.data.empty() ? nullptr : r.data.data(), r.capacity);
}

void WrapRingCursor16(const int16_t** cursor, const EngineInputRing& r) {
    WrapCursorForward(cursor, r.data16.empty() ? nullptr : r.data16.data(), r.capacity);
}

void WrapRingCursorBackFloat(const float** cursor, const EngineInputRing& r) {
    WrapCursorBack(cursor, r.data.empty() ? nullptr : r.data.data(), r.capacity);
}

void WrapRingCursorBack16(const int16_t** cursor, const EngineInputRing& r) {
    WrapCursorBack(cursor, r.data16.empty() ? nullptr : r.data16.data(), r.capacity);
}

bool PullIntoRingFloat(EngineInputRing& r, TSPSEngine* engine, int32_t frames, int32_t collectBeats) {
    return PullIntoRingData(r, engine, frames, collectBeats, r.data, r.pull);
}

bool PullIntoRing16(EngineInputRing& r, TSPSEngine* engine, int32_t frames, int32_t collectBeats) {
    return PullIntoRingData(r, engine, frames, collectBeats, r.data16, r.pull16);
}

void ReadInputRing(EngineInputRing& r, TSPSEngine& engine, float* dst, int32_t position, int32_t frames,
                   int32_t collectBeats, int32_t noPull) {
    ReadInputRing(r, engine, dst, nullptr, position, frames, 0, collectBeats, noPull);
}

void ReadInputRing(EngineInputRing& r, TSPSEngine& engine, float* dst, int16_t* dst16, int32_t position,
                   int32_t frames, int32_t kind, int32_t collectBeats, int32_t noPull) {
    if (frames <= 0 || r.capacity <= 0) return;
    const bool sixteen = !r.data16.empty();
    if (r.framesWritten < position + frames) {
        // Any gap before position is pulled as well, since the ring fills only in order. With 1000
        // written, reading 300 frames from 900 needs 200 more.
        const int32_t need = position + frames - r.framesWritten;
        if (need >= r.capacity) {
            // More than the ring can hold: nothing is copied.
            EngineTrace("Man will mehr lesen als Ringbuffer da ist");
            return;
        }
        if (!noPull) {
            if (sixteen) PullIntoRing16(r, &engine, need, collectBeats);
            else PullIntoRingFloat(r, &engine, need, collectBeats);
        }
        if (r.framesWritten < position + frames) EngineTrace("Ringbuffermaterial zu wenig am Ende");
    }
    // Taken after the pull, which may have overwritten the start of the requested range. With 2500
    // written and capacity 1000, the oldest frame is 1500, in slot 500.
    const int32_t oldest = std::max(0, r.framesWritten - r.capacity);
    if (position < oldest) {
        // Below the held range: the oldest frames held.
        EngineTrace("Ringbuffermaterial zu wenig am Anfang");
        position = oldest;
    }
    // Without a destination the call still pulls, so it can fill the ring ahead.
    if (kind == 0 ? !dst : !dst16) return;
    if (sixteen ? r.data16.empty() : r.data.empty()) return;
    const size_t start = static_cast<size_t>(position % r.capacity) * 2;
    const float* cursor = sixteen ? nullptr : r.data.data() + start;
    const int16_t* cursor16 = sixteen ? r.data16.data() + start : nullptr;
    for (int32_t i = 0; i < frames; ++i) {
        // Frames not pulled (the request was refused) read as silence.
        const bool held = position + i < r.framesWritten;
        for (int32_t c = 0; c < 2; ++c) {
            const size_t v = 2 * static_cast<size_t>(i) + static_cast<size_t>(c);
            if (sixteen) {
                const int16_t x = held ? cursor16[c] : 0;
                if (kind == 0) dst[v] = x * (1.0f / 32768.0f);
                else dst16[v] = x;
            } else {
                const float x = held ? cursor[c] : 0.0f;
                if (kind == 0) dst[v] = x;
                else dst16[v] = FloatToRing16(x);
            }
        }
        if (sixteen) {
            cursor16 += 2;
            WrapRingCursor16(&cursor16, r);
        } else {
            cursor += 2;
            WrapRingCursorFloat(&cursor, r);
        }
    }
}

void ReadRingFloat(TSPSEngine& e, float* dst, int32_t position, int32_t frames) {
    // Pulls and beat collection are both on. Without a ring, dst is left as it was.
    if (e.source.ring) ReadInputRing(*e.source.ring, e, dst, nullptr, position, frames, 0, 1, 0);
}

void ReadRing16(TSPSEngine& e, int16_t* dst, int32_t position, int32_t frames) {
    // Kind 1 selects the 16-bit destination, so the float one may be null.
    if (e.source.ring) ReadInputRing(*e.source.ring, e, nullptr, dst, position, frames, 1, 1, 0);
}
