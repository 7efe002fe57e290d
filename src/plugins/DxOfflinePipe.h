// The offline path of a DirectX chain without DirectX: the chain's source and sink are
// one direct pipe. A block is pulled from the source range, brought to the chain's
// format and handed straight to the sink, which scales it, runs the offline VST list
// over it and writes it into the target project or appends it to the preview buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "plugins/DxChain.h"

// The offline state the pipe shares with the offline driver.
struct DxOfflineState {
    int32_t maxBlocks = 0x7FFFFFFF;  // blocks before the stream ends
    int32_t blockCounter = 0;
    // Preview: the range end, where it loops to, the current position and the block
    // length below which the reading starts over; the running flag.
    int64_t previewEnd = 0, previewLoopStart = 0, previewPosition = 0;
    int32_t previewBlock = 0;
    bool previewRunning = true;
    // The offline VST list: runs over interleaved stereo floats at +-1.0 (flags
    // 0x180 for the 16-bit format, 0x80 for float). Empty: no list.
    std::function<void(float* frames, int32_t count, uint32_t flags)> offlineVst;
    // The preview's output: interleaved stereo floats, guarded by its lock.
    std::mutex previewLock;
    std::vector<float> previewOut;
    bool errorAbort = false;  // the sink could not make the project long enough
};

// Where blocks come from: interleaved stereo floats at the source's scale (16-bit
// sources +-32768, float sources +-1.0); `read` returns the frames it read.
struct DxOfflineSource {
    std::function<int32_t(float* frames, int32_t count, int64_t position)> read;
    int64_t end = 0;
    int32_t blockFrames = 4096;
    int64_t readPosition = 0;
};
// Where blocks go: the target project's writer, its length and its growth.
struct DxOfflineTarget {
    std::function<int32_t(const float* frames, int32_t count, int64_t position)> write;
    std::function<bool(int64_t length)> grow;  // false when the project cannot grow
    bool mayGrow = true;
    int64_t length = 0;
    int64_t writePosition = 0;
};

// Pulls the next block through the pipe (offline mode writes the target, preview mode
// fills the preview buffer): 0, or 1 at the end of the stream or on an error abort
// (a source that reads short, a target that cannot grow).
int32_t PullDxOfflineBlock(FilterGraph* chain, DxOfflineState& state, DxOfflineSource& source, DxOfflineTarget* target);
