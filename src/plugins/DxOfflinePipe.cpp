// The offline path of a DirectX chain as one direct pipe (see DxOfflinePipe.h).
#include "plugins/DxOfflinePipe.h"

#include <algorithm>
#include <cmath>

// Moves one block per call: it reads at the source's position, converts to 16-bit or float as the
// chain asks, and scales the samples around the offline VST list. The result goes to the preview
// buffer or the target. Positions and the block counter live in the passed objects, so repeated
// calls walk through the range until 1 comes back.
int32_t PullDxOfflineBlock(FilterGraph* chain, DxOfflineState& state, DxOfflineSource& source, DxOfflineTarget* target) {
    if (!chain || !source.read) return 1;
    const bool preview = chain->mode == kDxModePreview;
    if (!preview) {
        // With maxBlocks 2, two calls deliver and the third returns 1. The counter is back at 0
        // then, so a further pass can start.
        if (++state.blockCounter > state.maxBlocks) {
            state.blockCounter = 0;
            return 1;  // end of the stream
        }
    }
    const int64_t end = preview ? state.previewEnd : source.end;
    const int64_t left = end - source.readPosition;
    // Past the end `left` is negative and the block becomes 0 frames; offline, the counter ends
    // the stream, not the range.
    const int32_t block = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(left, source.blockFrames), 0, 1 << 24));
    std::vector<float> frames(2 * static_cast<size_t>(block), 0.0f);
    // A source that cannot be read ends the pass: nothing of the block is delivered.
    if (block > 0 && source.read(frames.data(), block, source.readPosition) < block) {
        state.errorAbort = true;
        return 1;
    }
    source.readPosition += block;
    if (preview) {
        // `left` was taken before the read, so the short last block is still delivered: with 1000
        // frames left and previewBlock 4096, those 1000 go out and the next call reads from the
        // loop start.
        if (left < state.previewBlock) {
            source.readPosition = state.previewLoopStart;
            state.previewPosition = state.previewLoopStart;
        } else {
            state.previewPosition += block;
        }
    }
    // The source side: the block in the chain's format.
    const bool pcm = chain->formatTag == 1;
    const bool mono = (chain->flags & kDxMono) != 0;
    std::vector<int16_t> pcmFrames;
    if (pcm) {
        pcmFrames.resize(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const float v = chain->scaleFlag ? frames[i] * 32768.0f : frames[i];
            pcmFrames[i] = static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
        }
        if (mono)
            for (int32_t f = 0; f < block; ++f) {
                // Halving before adding keeps the sum within 16 bits: 32767 twice gives 16383 +
                // 16383 = 32766.
                const int16_t m = static_cast<int16_t>((pcmFrames[2 * f] >> 1) + (pcmFrames[2 * f + 1] >> 1));
                pcmFrames[2 * f] = pcmFrames[2 * f + 1] = m;
            }
    } else {
        for (float& v : frames)
            if (chain->scaleFlag) v *= 1.0f / 32768.0f;
        if (mono)
            for (int32_t f = 0; f < block; ++f) frames[2 * f] = frames[2 * f + 1] = frames[2 * f] * 0.5f + frames[2 * f + 1] * 0.5f;
    }
    // No plug-in between: the sink receives the block as the source delivered it.
    if (preview && !state.previewRunning) return 0;
    if (pcm)
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = pcmFrames[i];
    // The VST list needs +-1.0. Scaled 16-bit blocks stay there afterwards, unscaled ones return
    // to +-32768, and scaled float blocks are raised to it.
    float pre = 1.0f, post = 1.0f;
    if (pcm) {
        if (chain->scaleFlag) {
            pre = 1.0f / 32768.0f;
        } else if (state.offlineVst) {
            pre = 1.0f / 32768.0f;
            post = 32768.0f;
        }
    } else if (chain->scaleFlag) {
        post = 32768.0f;
    }
    if (pre < 0.9f)
        for (float& v : frames) v *= pre;
    if (state.offlineVst && block > 0) state.offlineVst(frames.data(), block, pcm ? 0x180u : 0x80u);
    if (post > 1.1f)
        for (float& v : frames) v *= post;
    if (preview) {
        std::lock_guard<std::mutex> lock(state.previewLock);
        state.previewOut.insert(state.previewOut.end(), frames.begin(), frames.end());
        return 0;
    }
    if (!target) return 0;
    // Length 10000, position 8192 and a block of 4096 ask for 12288 frames. Growth comes before
    // the write, so a refusal leaves the target untouched.
    if (target->mayGrow && target->writePosition + block > target->length) {
        const int64_t newLength = target->writePosition + block;
        if (!target->grow || !target->grow(newLength)) {
            state.errorAbort = true;
            return 1;
        }
        target->length = newLength;
    }
    if (target->write && block > 0) target->write(frames.data(), block, target->writePosition);
    target->writePosition += block;
    return 0;
}
