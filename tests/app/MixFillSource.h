// A stereo mix handed to an effect as its fill source: the effect pulls float stereo
// frames from it, silence once the mix is used up.
#pragma once

#include <cstdint>
#include <vector>

#include "AudioEffects/core/EffectRunState.h"

namespace qortest {

struct MixFillSource {
    const std::vector<float>* frames;  // interleaved float stereo
    int64_t at = 0;                    // the next frame handed out
};

inline int32_t FillFromMixSource(EffectFillContext* ctx) {
    auto* m = static_cast<MixFillSource*>(ctx->sourceDescriptor->data);
    auto* out = static_cast<float*>(ctx->requestBuffer);
    const int64_t n = ctx->requestLength / 8, total = static_cast<int64_t>(m->frames->size() / 2);
    for (int64_t i = 0; i < n; ++i, ++m->at)
        for (int ch = 0; ch < 2; ++ch)
            out[2 * i + ch] = m->at < total ? (*m->frames)[static_cast<size_t>(2 * m->at + ch)] : 0.0f;
    return 1;
}

}  // namespace qortest
