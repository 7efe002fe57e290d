// The look-ahead gain line against the plain walk over the whole look-ahead: the
// required gains of every advanced dynamics preset (compressors, limiter, levelers,
// expander, gates) on music-like and impulsive material made by sox, with a change
// of settings in the middle of the stream, give the same gains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/dynamics/DSPA_DynamicsKernels.h"
#include "DSP/dynamics/DynamicsCurve.h"
#include "DSP/DspBridgesFixture.h"
#include "EndToEndSupport.h"

namespace {

// The line as a ring of gains where every required gain below the base writes its
// ramp into all the frames ahead of it: O(look-ahead) a frame, plainly right.
class WalkingGainLine {
public:
    void Reset(int32_t delay, float base, float rise) {
        delay_ = std::max(0, delay);
        env_.assign(static_cast<size_t>(delay_) + 1, base);
        head_ = 0;
        base_ = base;
        rise_ = rise > 0.0f ? rise : base;
        gain_ = base;
    }
    void Retune(float base, float rise) {
        for (float& v : env_) v = v == base_ ? base : std::min(v, base);
        base_ = base;
        rise_ = rise > 0.0f ? rise : base;
    }
    void Push(float r) {
        const int32_t size = delay_ + 1;
        head_ = head_ + 1 == size ? 0 : head_ + 1;
        env_[static_cast<size_t>(head_)] = base_;
        if (!(r < base_)) return;
        const float span = static_cast<float>(size);
        float* env = env_.data();  // raw: cheap where tests are not optimised
        int32_t idx = head_;
        for (int32_t k = 0; k <= delay_; ++k) {
            const float v = r + (base_ - r) * (static_cast<float>(k) / span);
            if (v < env[idx]) env[idx] = v;
            idx = idx == 0 ? size - 1 : idx - 1;
        }
    }
    float Pop() {
        const int32_t oldest = head_ + 1 == delay_ + 1 ? 0 : head_ + 1;
        gain_ = std::min(env_[static_cast<size_t>(oldest)], gain_ + rise_);
        return gain_;
    }

private:
    std::vector<float> env_;
    int32_t delay_ = 0, head_ = 0;
    float base_ = 1.0f, rise_ = 1.0f, gain_ = 1.0f;
};

// The transfer curve, base gain, ceiling and rise step of the effect's settings,
// made as the advanced dynamics block makes them.
struct Settings {
    DynamicsCurveState curve{};
    float base = 1.0f, ceiling = 32767.0f, rise = 1.0f;
    int32_t delay = 0;
};

Settings SettingsOf(CAudioEffect* fx) {
    Settings s;
    auto p = [&](int32_t id) { return fx->GetParameterValue(id); };
    DynamicsCurveState& c = s.curve;
    c.center = p(0), c.ratio = p(1), c.threshold = p(2), c.attack = p(4), c.release = p(5);
    c.typ = static_cast<int32_t>(p(6)), c.limit_thres = p(10), c.comp_gain = p(11), c.expan_thres = p(12);
    c.expan_ratio = p(13), c.time_mode = static_cast<int16_t>(p(14)), c.soft = p(9);
    c.comp_mode = static_cast<int32_t>(p(15));
    if (c.ratio <= 0.0f) c.ratio = 1.0f;
    if (c.expan_ratio <= 0.0f) c.expan_ratio = 1.0f;
    BuildDynamicsCurve(&c);
    s.base = std::pow(10.0f, 0.05f * c.comp_gain);
    s.ceiling = std::pow(10.0f, 0.05f * std::min(c.limit_thres, 0.0f)) * 32767.0f;
    s.rise = s.base / std::max(1.0f, c.release * 0.001f * 44100.0f);
    static_cast<CDspBridgeEffect*>(fx)->GetLookahead(&s.delay, nullptr);
    return s;
}

// The gain each stereo frame requires (16-bit scale), as the block computes it.
float Required(const Settings& s, float left, float right) {
    const float peak = std::max(std::fabs(left), std::fabs(right)) * 32768.0f;
    if (peak <= 0.0f) return s.base;
    float req = s.curve.gainTable[DynamicsIndexOfDb(20.0 * std::log10(static_cast<double>(peak) / 32768.0))];
    if (peak * req > s.ceiling) req = s.ceiling / peak;
    return req;
}

class LookaheadGainLineTable : public DspBridgesFixture {};

TEST_F(LookaheadGainLineTable, EveryPresetOnMusicAndImpulsesGivesTheWalkingLinesGains) {
    qortest::ScratchDir dir;
    const std::string music = dir.File("music.wav"), clicks = dir.File("clicks.wav");
    // Plucked chords under a tremolo with a swell; noise bursts and clicks between silences.
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(music) +
                             " synth 0.6 pluck A2 pluck E3 pluck C4 tremolo 5 70 fade q 0.2 0.6 0.1"));
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(clicks) +
                             " synth 0.004 whitenoise vol 0.9 pad 0.02 0.05 repeat 7"));
    const qortest::WavData materials[] = {qortest::ReadWav(music), qortest::ReadWav(clicks)};
    for (const qortest::WavData& m : materials) ASSERT_GT(m.frames, 4000);

    CAudioEffect* fx = CreateEffect(237, nullptr);
    ASSERT_NE(fx, nullptr);
    const int32_t presets = fx->GetPresetCount();
    ASSERT_GE(presets, 15);
    for (int32_t i = 0; i < presets; ++i) {
        fx->ApplyPreset(i);
        const Settings s = SettingsOf(fx);
        // Halfway the output gain moves by 3 dB on the same look-ahead (a retune).
        Settings t = s;
        t.base = s.base * 1.4125375f;
        t.rise = s.rise * 1.4125375f;
        for (size_t k = 0; k < 2; ++k) {
            const qortest::WavData& m = materials[k];
            SCOPED_TRACE(std::string(fx->GetPresetName(i)) + (k ? " on clicks" : " on music"));
            LookaheadGainLine line;
            WalkingGainLine walk;
            line.Reset(s.delay, s.base, s.rise);
            walk.Reset(s.delay, s.base, s.rise);
            const int64_t frames = m.frames + s.delay;
            const int64_t retuneAt = m.frames / 2;
            float worst = 0.0f;
            int64_t below = 0;
            for (int64_t f = 0; f < frames; ++f) {
                const Settings& now = f < retuneAt ? s : t;
                if (f == retuneAt) {
                    line.Retune(t.base, t.rise);
                    walk.Retune(t.base, t.rise);
                }
                const float r = Required(now, m.At(f, 0), m.At(f, 1));
                line.Push(r);
                walk.Push(r);
                const float want = walk.Pop();
                worst = std::max(worst, std::fabs(line.Pop() - want));
                if (want < now.base) ++below;
            }
            EXPECT_LE(worst, 1e-6f);
            EXPECT_GT(below, 0) << "the material reaches the line's ramps";
        }
    }
    fx->Release();
}

}  // namespace
