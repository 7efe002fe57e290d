// Preview ring operations.
#include "DSP/DSPA_MultibandEngines.h"

#include "engine/Locks.h"

namespace {

// Moves values through per-channel rings with separate write and read positions, and combines band
// signals into one output. A push steps the write position once per value and stores the value
// `delay` frames behind it; a pop copies from the read position, which moves on its own. Positions
// count values while the written and read counts are in frames, so a stereo frame takes two
// positions. A restart resets just the side that asks for it. SumBands and MixTwoSignals work on
// plain buffers and touch no ring.
void Push(int32_t frames, const float* values, int32_t delay, int32_t offset, bool restart, bool oneValuePerFrame,
          PreviewRingSet* ring, int32_t ch) {
    if (!ring || ch < 0 || ch >= kDspChannels || ring->length <= 0) return;
    float* base = ring->channel[ch].data;
    if (restart) {
        ring->write[ch] = 0;
        ring->written[ch] = 0;
    }
    const int32_t len = ring->length;
    const int32_t n = oneValuePerFrame ? frames : 2 * frames;
    const int32_t d = oneValuePerFrame ? delay : 2 * delay;
    int32_t stored = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A target before the ring start wraps to its end: with write 0, a stereo delay of 100
        // frames (d = 200) and length 1000, the first value lands at 800. The loop also copes with
        // a delay longer than the ring.
        int32_t target = ring->write[ch] - d;
        while (target < 0) target += len;
        if (offset) {
            target += offset;
            while (target >= len) target -= len;
        }
        if (base && values) {
            base[target] = values[i];
            ++stored;
        }
        // The position moves on even without ring memory or input values, so the timing holds
        // although nothing counts as stored.
        if (++ring->write[ch] >= len) ring->write[ch] = 0;
    }
    ring->written[ch] += oneValuePerFrame ? stored : stored / 2;
}

}  // namespace

void PushPreview(int32_t frames, const float* values, int32_t delay, bool restart, bool oneValuePerFrame,
                 PreviewRingSet* ring, int32_t ch) {
    Push(frames, values, delay, 0, restart, oneValuePerFrame, ring, ch);
}

void PushPreviewAt(int32_t frames, const float* values, int32_t delay, int32_t offset, bool restart,
                   bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch) {
    Push(frames, values, delay, offset, restart, oneValuePerFrame, ring, ch);
}

void PopPreview(int32_t frames, float* values, bool restart, bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch) {
    if (!ring || ch < 0 || ch >= kDspChannels || ring->length <= 0) return;
    DSPLock lock(1, "DSPA_MultibandEngines", __LINE__);
    if (restart) {
        ring->read[ch] = ring->blockRead[ch] = 0;
        ring->readCount[ch] = ring->blockReadCount[ch] = 0;
    }
    // Taken before the copy loop moves the position, so blockRead and blockReadCount describe the
    // first value of this block.
    ring->blockReadCount[ch] = ring->readCount[ch];
    ring->blockRead[ch] = ring->read[ch];
    const float* base = ring->channel[ch].data;
    const int32_t n = oneValuePerFrame ? frames : 2 * frames;
    for (int32_t i = 0; i < n; ++i) {
        if (base && values) values[i] = base[ring->read[ch]];
        if (++ring->read[ch] >= ring->length) ring->read[ch] = 0;
    }
    ring->readCount[ch] += frames;
}

void ResetPreviewChannel(PreviewRingSet* ring, int32_t ch) {
    if (!ring || ch < 0 || ch >= kDspChannels) return;
    ring->write[ch] = ring->read[ch] = ring->blockRead[ch] = 0;
    ring->written[ch] = ring->readCount[ch] = ring->blockReadCount[ch] = 0;
}

void SumBands(float* out, const float* const* bands, int32_t bandCount, int32_t frames, bool oneValuePerFrame,
              int32_t muteFlag, int32_t soloBand) {
    if (!out || !bands || bandCount < 2 || bandCount > 4 || frames <= 0) return;
    const int32_t n = oneValuePerFrame ? frames : 2 * frames;
    if (muteFlag == 1) {
        // Solo numbers count from the lowest band (1) to the highest (4).
        int32_t index = -1;
        // With two bands, solo 1 gives index 0 and solo 4 gives index 1, while 2 and 3 give -1 and
        // leave `out` as it was.
        switch (soloBand) {
            case 1: index = 0; break;
            case 2: index = bandCount >= 3 ? 1 : -1; break;
            case 3: index = bandCount == 4 ? 2 : -1; break;
            case 4: index = bandCount - 1; break;
            default: break;
        }
        if (index < 0 || !bands[index]) return;
        for (int32_t i = 0; i < n; ++i) out[i] = bands[index][i];
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        float s = 0.0f;
        // A missing band counts as silence in the sum.
        for (int32_t k = 0; k < bandCount; ++k) s += bands[k] ? bands[k][i] : 0.0f;
        out[i] = s;
    }
}

void MixTwoSignals(float* out, const float* a, const float* b, float gainA, float gainB, float master, int32_t first,
                   int32_t end, bool oneValuePerFrame) {
    if (!out || !a || !b) return;
    const int32_t v = oneValuePerFrame ? 1 : 2;
    for (int32_t i = first * v; i < end * v; ++i) out[i] = master * (gainB * b[i] + gainA * a[i]);
}
