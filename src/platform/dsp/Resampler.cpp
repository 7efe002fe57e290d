// Stream resampler on libsoxr.
#include "platform/dsp/Resampler.h"

#include "platform/dsp/SoxrApi.h"

#include <cmath>

namespace plat::dsp {

StreamResampler::~StreamResampler() { Close(); }

bool StreamResampler::Open(double inRate, double outRate, int channels, int quality) {
    Close();
    if (!(inRate > 0) || !(outRate > 0) || channels < 1 || channels > 32) return false;
    unsigned long recipe = SOXR_MQ;
    switch (quality) {
        case 32: recipe = SOXR_LQ; break;
        case 256: recipe = SOXR_HQ; break;
        case 1024: recipe = SOXR_VHQ; break;
        default: recipe = SOXR_MQ; break;
    }
    const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error, &io, &q, &rt);
    if (error || !s) {
        if (s) soxr_delete(s);
        return false;
    }
    handle_ = s;
    ratio_ = outRate / inRate;
    return true;
}

void StreamResampler::Close() {
    if (handle_) soxr_delete(static_cast<soxr_t>(handle_));
    handle_ = nullptr;
}

size_t StreamResampler::Process(const float* in, size_t frames, float* out, size_t capacity) {
    if (!handle_ || !out) return 0;
    size_t done = 0, used = 0;
    const soxr_error_t e = soxr_process(static_cast<soxr_t>(handle_), in, in ? frames : 0, &used, out, capacity, &done);
    return e ? 0 : done;
}

size_t StreamResampler::OutputCapacity(size_t frames) const {
    return static_cast<size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 64;
}

}  // namespace plat::dsp
