// Streams interleaved stereo material through an effect made by the factory, the
// way the play chain pulls it: blocks of a fixed length from a fill source.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"

namespace bandtest {

struct Source {
    const std::vector<float>* values = nullptr;  // -1..1, interleaved stereo
    size_t pos = 0;
};

inline int32_t Fill(EffectFillContext* ctx) {
    auto* s = static_cast<Source*>(ctx->sourceDescriptor->data);
    const int32_t n = ctx->requestLength / (ctx->isFloat ? 4 : 2);
    for (int32_t i = 0; i < n; ++i, ++s->pos) {
        const float v = s->pos < s->values->size() ? (*s->values)[s->pos] : 0.0f;
        if (ctx->isFloat)
            static_cast<float*>(ctx->requestBuffer)[i] = v;
        else
            static_cast<int16_t*>(ctx->requestBuffer)[i] =
                static_cast<int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
    }
    return 1;
}

// Plays `in` (stereo, -1..1) through the effect in blocks of `frames` frames; the
// output on the -1..1 scale (16-bit values / 32768).
inline std::vector<float> Play(CAudioEffect* fx, const std::vector<float>& in, int32_t frames, bool isFloat,
                               size_t extraFrames = 0) {
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    EXPECT_EQ(fx->GlobalPlayStart(&info), 0);
    const int32_t fmt = isFloat ? kFmtFloatStereo : kFmtShortStereo;
    fx->SetProperty(4, fmt);
    fx->SetProperty(5, fmt);
    fx->SwitchOn(true, false, false);
    Source src{&in, 0};
    FillSourceDescriptor d{0, &src, 0, 0, nullptr};
    std::vector<float> out;
    const size_t total = in.size() / 2 + extraFrames;
    for (size_t done = 0; done < total; done += static_cast<size_t>(frames)) {
        if (isFloat) {
            std::vector<float> buf(2 * static_cast<size_t>(frames), 0.0f);
            EXPECT_EQ(fx->ProcessFromFillSource(buf.data(), 8 * frames, &d, 0, fmt, fmt, Fill), 0);
            out.insert(out.end(), buf.begin(), buf.end());
        } else {
            std::vector<int16_t> buf(2 * static_cast<size_t>(frames), 0);
            EXPECT_EQ(fx->ProcessFromFillSource(buf.data(), 4 * frames, &d, 0, fmt, fmt, Fill), 0);
            for (int16_t v : buf) out.push_back(v / 32768.0f);
        }
    }
    fx->GlobalPlayStop();
    return out;
}

// Plays `in` (stereo, -1..1) through the effect in float blocks of `frames` frames
// until `out` holds at least `values` values, the way a change while playing meets
// the effect: `before(block)` runs before block `block` is processed, `after(block)`
// once it is. A failed start or block fails the test and ends the run there.
inline void PlayFloatBlocks(CAudioEffect* fx, const std::vector<float>& in, int32_t frames, size_t values,
                            std::vector<float>* out, const std::function<void(int32_t)>& before,
                            const std::function<void(int32_t)>& after = nullptr) {
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(fx->GlobalPlayStart(&info), 0);
    fx->SetProperty(4, kFmtFloatStereo);
    fx->SetProperty(5, kFmtFloatStereo);
    fx->SwitchOn(true, false, false);
    Source src{&in, 0};
    FillSourceDescriptor d{0, &src, 0, 0, nullptr};
    for (int32_t block = 0; out->size() < values; ++block) {
        if (before) before(block);
        std::vector<float> buf(2 * static_cast<size_t>(frames), 0.0f);
        ASSERT_EQ(fx->ProcessFromFillSource(buf.data(), 8 * frames, &d, 0, kFmtFloatStereo, kFmtFloatStereo, Fill), 0);
        out->insert(out->end(), buf.begin(), buf.end());
        if (after) after(block);
    }
    fx->GlobalPlayStop();
}

// Quantises to the 16-bit grid the way the source does.
inline float Q16(float v) { return static_cast<float>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)) / 32768.0f; }

}  // namespace bandtest
