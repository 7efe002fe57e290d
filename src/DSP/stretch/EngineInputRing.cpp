// The engine input ring: pulls, wrap-around and reads by stream position.
#include "DSP/stretch/EngineInputRing.h"

#include <algorithm>

#include "DSP/stretch/TSPSEngine.h"

void CreateInputRing(EngineInputRing& r, int32_t multiplier, int32_t ringSize) {
    r.ringSize = ringSize;
    r.capacity = StudioBufferFrames() * multiplier + ringSize;
    AllocInputRing(r);
}

void AllocInputRing(EngineInputRing& r) {
    const size_t values = static_cast<size_t>(std::max(r.capacity, 0)) * 2 + 1000;
    if (r.data.size() < values) r.data.assign(values, 0.0f);
    ResetInputRing(r);
}

void ResetInputRing(EngineInputRing& r) {
    r.framesWritten = r.writeIndex = r.wrapped = r.lastBeat = 0;
    r.fresh = 1;
    r.capacity = std::min<int32_t>(StudioBufferFrames() + r.ringSize, static_cast<int32_t>((r.data.size() - 1000) / 2));
}

void ReleaseInputRing(EngineInputRing& r) {
    std::vector<float>().swap(r.data);
    r.framesWritten = r.writeIndex = r.wrapped = r.lastBeat = 0;
}

namespace {

// Appends the "Beat" markers of the block just pulled to the engine's beat list.
void CollectStreamBeats(EngineInputRing& r, TSPSEngine& e, int32_t streamPosition, int32_t frames) {
    e.nextStreamPosition = streamPosition + frames;
    if (!r.blockBeats || e.beatList.empty()) return;
    int32_t positions[64];
    const int32_t n = r.blockBeats(r.pullContext, positions, 64);
    for (int32_t i = 0; i < n && i < 64; ++i) {
        const int32_t p = positions[i] + streamPosition;
        if (p <= r.lastBeat) continue;
        if (e.beatCount >= e.beatListCapacity) break;  // "zu viele Marker"
        e.beatList[static_cast<size_t>(e.beatCount++)] = p;
        r.lastBeat = p;
    }
}

}  // namespace

void WrapRingCursorFloat(const float** cursor, const EngineInputRing& r) {
    if (!cursor || !*cursor || r.data.empty()) return;
    if (*cursor >= r.data.data() + 2 * static_cast<size_t>(std::max(r.capacity, 0))) *cursor = r.data.data();
}

bool PullIntoRingFloat(EngineInputRing& r, TSPSEngine* engine, int32_t frames, int32_t collectBeats) {
    if (frames <= 0 || frames >= r.capacity || !r.pull || r.data.empty()) return false;
    int32_t done = 0;
    while (done < frames) {
        const int32_t part = std::min(frames - done, r.capacity - r.writeIndex);
        if (part > 0) {
            float* dst = r.data.data() + static_cast<size_t>(r.writeIndex) * 2;
            if (r.pull(r.pullContext, dst, r.framesWritten + done, part) != 0) std::fill(dst, dst + 2 * part, 0.0f);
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

void ReadInputRing(EngineInputRing& r, TSPSEngine& engine, float* dst, int32_t position, int32_t frames,
                   int32_t collectBeats, int32_t noPull) {
    if (frames <= 0 || r.capacity <= 0) return;
    if (r.framesWritten < position + frames) {
        const int32_t need = position + frames - r.framesWritten;
        if (need >= r.capacity) return;  // more than the ring can hold: nothing is copied
        if (!noPull) PullIntoRingFloat(r, &engine, need, collectBeats);
    }
    const int32_t oldest = std::max(0, r.framesWritten - r.capacity);
    if (position < oldest) position = oldest;  // below the held range: the oldest frames held
    if (!dst) return;
    const float* cursor = r.data.data() + static_cast<size_t>(position % r.capacity) * 2;
    for (int32_t i = 0; i < frames; ++i) {
        // Frames not pulled (the request was refused) read as silence.
        const bool held = position + i < r.framesWritten;
        dst[2 * i] = held ? cursor[0] : 0.0f;
        dst[2 * i + 1] = held ? cursor[1] : 0.0f;
        cursor += 2;
        WrapRingCursorFloat(&cursor, r);
    }
}

void ReadRingFloat(TSPSEngine& e, float* dst, int32_t position, int32_t frames) {
    if (e.source.ring) ReadInputRing(*e.source.ring, e, dst, position, frames, 1, 0);
}
