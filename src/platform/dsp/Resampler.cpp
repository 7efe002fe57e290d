// Stream resampler: the interface over the converter the program installs.
#include "platform/dsp/Resampler.h"

#include <cmath>

namespace plat::dsp {

// Wraps the converter found in one process-wide hooks table, which must be filled before Open;
// Open makes the handle, Process feeds it and Close releases it.
StreamResamplerHooks& GetStreamResamplerHooks() {
    static StreamResamplerHooks hooks;
    return hooks;
}

StreamResampler::~StreamResampler() { Close(); }

bool StreamResampler::Open(double inRate, double outRate, int channels, int quality) {
    Close();
    // Written as !(rate > 0) so that NaN is refused too.
    if (!(inRate > 0) || !(outRate > 0) || channels < 1 || channels > 32) return false;
    const StreamResamplerHooks& h = GetStreamResamplerHooks();
    if (!h.open) return false;
    handle_ = h.open(inRate, outRate, channels, quality);
    if (!handle_) return false;
    ratio_ = outRate / inRate;
    return true;
}

void StreamResampler::Close() {
    if (handle_ && GetStreamResamplerHooks().close) GetStreamResamplerHooks().close(handle_);
    handle_ = nullptr;
}

size_t StreamResampler::Process(const float* in, size_t frames, float* out, size_t capacity) {
    if (!handle_ || !out || !GetStreamResamplerHooks().process) return 0;
    // A null in forces the frame count to 0, which makes the call a drain.
    return GetStreamResamplerHooks().process(handle_, in, in ? frames : 0, out, capacity);
}

size_t StreamResampler::OutputCapacity(size_t frames) const {
    // At a ratio of 2, 100 input frames give 200 + 64 = 264.
    return static_cast<size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 64;
}

}  // namespace plat::dsp
