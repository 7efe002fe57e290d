// The resample effects: what the factory makes of ids 147, 149 and 156, the
// linear paths against a direct evaluation of the interpolation at
// (k + 1) x factor, the factor/pitch coupling, the choice of mode and the low
// cut, pulled through the effect framework as a chain pulls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/chains/EffectStorage.h"
#include "AudioEffects/effects/ResampleEff.h"
#include "DSP/resample/ResampleEffectEngine.h"
#include "TestSupport.h"
#include "platform/os/files/Mmio.h"

namespace {

// Input frame j is {v(j), -v(j) / 2} with v(j) = the source's own function.
struct Source {
    int64_t next = 0;
    double (*value)(int64_t) = nullptr;
};

double Ramp(int64_t j) { return static_cast<double>(j + 1); }         // 16-bit counts
double Wave(int64_t j) { return 0.5 * std::sin(0.0123 * j * j / 50.0 + 0.3 * j); }

int32_t Fill(EffectFillContext* ctx) {
    auto* s = static_cast<Source*>(ctx->sourceDescriptor->data);
    auto* out = static_cast<uint8_t*>(ctx->requestBuffer);
    const int32_t values = ctx->requestLength / (ctx->isFloat ? 4 : 2);
    for (int32_t i = 0; i < values; i += 2, ++s->next) {
        const double v = s->value(s->next);
        if (ctx->isFloat) {
            const float f[2] = {static_cast<float>(v), static_cast<float>(-v / 2)};
            std::memcpy(out + 4 * i, f, 8);
        } else {
            const int16_t h[2] = {static_cast<int16_t>(v), static_cast<int16_t>(-v / 2)};
            std::memcpy(out + 2 * i, h, 4);
        }
    }
    return 1;
}

using EffectPtr = std::unique_ptr<CAudioEffect, void (*)(CAudioEffect*)>;
EffectPtr Make(int32_t id) {
    return EffectPtr(CreateEffect(id, nullptr), [](CAudioEffect* e) {
        if (e) e->Release();
    });
}

// Plays `e` from `source` in blocks of the given frame counts (cycled) until
// `frames` frames are out; interleaved stereo as doubles.
std::vector<double> Play(CAudioEffect* e, Source* source, int32_t format, int32_t frames,
                         const std::vector<int32_t>& blocks) {
    FillSourceDescriptor d{0, source, 0, 0, nullptr};
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    if (!e->HasFlags(EFFECT_GLOBAL_PLAYING)) e->GlobalPlayStart(&info);
    const bool isFloat = format == kFmtFloatStereo;
    std::vector<double> out;
    for (size_t b = 0; static_cast<int32_t>(out.size() / 2) < frames; ++b) {
        const int32_t n = blocks[b % blocks.size()];
        std::vector<uint8_t> buf(static_cast<size_t>(n) * (isFloat ? 8 : 4));
        const int32_t r = e->ProcessFromFillSource(buf.data(), static_cast<int32_t>(buf.size()), &d, 0, format, format,
                                                   Fill);
        EXPECT_EQ(r, 0);
        if (r != 0) break;
        for (int32_t i = 0; i < 2 * n; ++i) {
            if (isFloat) {
                float f;
                std::memcpy(&f, buf.data() + 4 * i, 4);
                out.push_back(f);
            } else {
                int16_t h;
                std::memcpy(&h, buf.data() + 2 * i, 2);
                out.push_back(h);
            }
        }
    }
    return out;
}

class ResampleEffect : public ::testing::Test {
protected:
    void SetUp() override { InstallResampleEffectEngine(); }
};

TEST_F(ResampleEffect, TheFactoryMakesBothClassesSwitchedOff) {
    const struct {
        int32_t id, reports;
        uint32_t caps;
    } cases[] = {{147, 149, 0x89}, {149, 149, 0x89}, {156, 156, 0x89 | 0x2080}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        EffectPtr e = Make(k.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetEffectId(), k.reports);
        EXPECT_STREQ(e->GetName(), "Resample Effect");
        EXPECT_EQ(e->GetCapabilityFlags() & 0x20FFu, k.caps);
        EXPECT_FALSE(e->IsOn());
        EXPECT_NE(dynamic_cast<CResampleEff*>(e.get()), nullptr);
        EXPECT_EQ(k.id == 156, dynamic_cast<CInvResampleEffect*>(e.get()) != nullptr);
        EXPECT_STREQ(e->GetParameterName(kRsFactor), "resample factor");
        EXPECT_STREQ(e->GetParameterName(kRsLowCut), "low cut frequency");
        EXPECT_FALSE(e->ChangesSignal());
    }
}

// Output frame k is the input read at (k + 1) x factor, linearly between its
// neighbours, whatever the block lengths: float exactly as a direct evaluation
// in double (within float rounding), 16-bit as the 16.16 fixed point gives it.
TEST_F(ResampleEffect, LinearOutputReadsTheInputAtKPlusOneTimesTheFactor) {
    const struct {
        float factor;
        int32_t format;
    } cases[] = {{1.0f, kFmtFloatStereo}, {2.0f, kFmtFloatStereo}, {0.5f, kFmtFloatStereo},
                 {0.37f, kFmtFloatStereo}, {3.3f, kFmtFloatStereo}, {1.0f, kFmtShortStereo},
                 {2.0f, kFmtShortStereo}, {0.5f, kFmtShortStereo}, {0.75f, kFmtShortStereo}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.factor << " format " << k.format);
        EffectPtr e = Make(149);
        e->SwitchOn(true, false, false);
        e->SetParameterValue(kRsFactor, k.factor, true, true);
        // At factor 1 the effect changes the signal (and is run) only with its
        // automation flag on.
        e->SetParameterValue(kRsAutomation, k.factor == 1.0f ? 1.0f : 0.0f, true, true);
        const bool isFloat = k.format == kFmtFloatStereo;
        Source s{0, isFloat ? Wave : Ramp};
        const std::vector<double> got = Play(e.get(), &s, k.format, 600, {1, 64, 7, 255, 13});
        for (int32_t c = 0; c < 2; ++c) {
            const double sign = c == 0 ? 1.0 : -0.5;
            for (size_t i = 0; i < got.size() / 2; ++i) {
                const double at = (static_cast<double>(i) + 1) * k.factor;
                const int64_t j = static_cast<int64_t>(std::floor(at));
                const double f = at - static_cast<double>(j);
                const double a = sign * s.value(j), b = sign * s.value(j + 1);
                if (isFloat) {
                    // The float phase rounds each step by at most half an ulp below 2.
                    const double bound = 1e-6 + (static_cast<double>(i) + 1) * 1.2e-7 * std::fabs(b - a);
                    ASSERT_NEAR(got[2 * i + c], a + f * (b - a), bound) << i;
                } else {
                    // 16-bit: previous + (phase x difference) >> 16, truncated toward minus infinity.
                    const double ia = std::trunc(a), ib = std::trunc(b);
                    ASSERT_EQ(got[2 * i + c], ia + std::floor(f * (ib - ia))) << i;
                }
            }
        }
    }
}

TEST_F(ResampleEffect, FactorAndPitchFollowEachOtherAtTheNextReset) {
    EffectPtr e = Make(149);
    e->SwitchOn(true, false, false);
    e->SetParameterValue(kRsPitch, 12.0f, true, true);
    EXPECT_NEAR(e->GetParameterValue(kRsFactor), 2.0f, 1e-5);
    EXPECT_TRUE(e->ChangesSignal());
    e->SetParameterValue(kRsFactor, 0.5f, true, true);
    EXPECT_NEAR(e->GetParameterValue(kRsPitch), -12.0f, 1e-4);
    e->SetParameterValue(kRsFactor, 1.0f, true, true);
    EXPECT_NEAR(e->GetParameterValue(kRsPitch), 0.0f, 1e-5);
    EXPECT_FALSE(e->ChangesSignal());
    e->SetParameterValue(kRsAutomation, 1.0f, true, true);
    EXPECT_TRUE(e->ChangesSignal());
}

// "resample algorithm" 1 selects the high-quality engine for float only: a
// 16-bit working format stays linear; a float one plays a tone through the
// engine at the new pitch.
TEST_F(ResampleEffect, HighQualityIsForFloatOnly) {
    for (int32_t format : {kFmtShortStereo, kFmtFloatStereo}) {
        SCOPED_TRACE(format);
        EffectPtr e = Make(149);
        e->SwitchOn(true, false, false);
        e->SetParameterValue(kRsAlgorithm, 1.0f, true, true);
        e->SetParameterValue(kRsFactor, 2.0f, true, true);
        Source s{0, format == kFmtFloatStereo ? +[](int64_t j) { return 0.5 * std::sin(2 * M_PI * 1000.0 * j / 48000); }
                                                : Ramp};
        const std::vector<double> got = Play(e.get(), &s, format, 4800, {512, 100});
        auto* r = static_cast<CResampleEff*>(e.get());
        EXPECT_EQ(r->IsHighQuality(), format == kFmtFloatStereo);
        if (format == kFmtShortStereo) {
            EXPECT_EQ(got[0], 3.0);  // frame 2 of the ramp 1, 2, 3 ...
            continue;
        }
        // 2 kHz out: the best-fitting sine of that frequency leaves a residual
        // 40 dB below the tone, on both channels.
        for (int32_t c = 0; c < 2; ++c) {
            double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, yy = 0;
            const size_t from = 1000, n = got.size() / 2;
            for (size_t i = from; i < n; ++i) {
                const double w = 2 * M_PI * 2000.0 * i / 48000, y = got[2 * i + c];
                const double sw = std::sin(w), cw = std::cos(w);
                ss += sw * sw, cc += cw * cw, sc += sw * cw, ys += y * sw, yc += y * cw, yy += y * y;
            }
            const double det = ss * cc - sc * sc;
            const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
            const double fitted = A * ys + B * yc;  // energy the fit explains
            const double amplitude = std::hypot(A, B);
            EXPECT_NEAR(amplitude, c == 0 ? 0.5 : 0.25, 0.01) << c;
            EXPECT_LT((yy - fitted) / yy, 1e-4) << c;
        }
    }
}

// A low cut set while the effect plays waits for the next start; then a DC input
// dies away. The design is shared by every resample effect that starts afterwards.
TEST_F(ResampleEffect, ALowCutTakesEffectAtTheNextStart) {
    EffectPtr e = Make(149);
    e->SwitchOn(true, false, false);
    e->SetParameterValue(kRsFactor, 2.0f, true, true);
    Source s{0, [](int64_t) { return 0.5; }};
    Play(e.get(), &s, kFmtFloatStereo, 64, {64});
    auto* r = static_cast<CResampleEff*>(e.get());
    ASSERT_TRUE(e->HasFlags(EFFECT_LOCAL_PLAYING));
    e->SetParameterValue(kRsLowCut, 200.0f, true, true);
    EXPECT_FALSE(LowCutDesign().valid);
    std::vector<double> got = Play(e.get(), &s, kFmtFloatStereo, 64, {64});
    EXPECT_FALSE(r->HoldsLowCut());
    EXPECT_NEAR(got.back(), -0.25, 1e-6);
    e->LocalPlayStop();
    e->SetParameterValue(kRsLowCut, 200.0f, true, true);
    EXPECT_FALSE(LowCutDesign().valid);  // still playing globally
    e->GlobalPlayStop();
    e->SetParameterValue(kRsLowCut, 150.0f, true, true);
    ASSERT_TRUE(LowCutDesign().valid);
    got = Play(e.get(), &s, kFmtFloatStereo, 8000, {500});
    EXPECT_TRUE(r->HoldsLowCut());
    EXPECT_LT(std::fabs(got[2 * 7999]), 1e-3);
    EXPECT_LT(std::fabs(got[2 * 7999 + 1]), 1e-3);
    EXPECT_GT(std::fabs(got[0]), 0.1);
    e->LocalPlayStop();
    e->GlobalPlayStop();
    e->SetParameterValue(kRsLowCut, 0.0f, true, true);
    EXPECT_FALSE(LowCutDesign().valid);
}

// A project file whose stored resample parameters lie outside their ranges
// (a damaged file) loads them clamped: the factor within 0.00001..10, the pitch
// within its range; an effect holding a non-finite
// value is damaged and left out.
TEST_F(ResampleEffect, StoredParametersOutsideTheirRangesAreClamped) {
    namespace po = plat::os;
    qortest::ScratchDir dir;
    const std::string path = dir.File("fx.riff");
    auto save = [&](CAudioEffect* e) {
        int err = 0;
        po::MmioFile* h = po::MmioOpen(path, po::MMIO_CREATE | po::MMIO_READWRITE, &err);
        ASSERT_NE(h, nullptr);
        po::MmChunk riff{};
        riff.fccType = po::FourCC("TEST");
        po::MmioCreateChunk(h, &riff, po::MMIO_CREATERIFF);
        CAudioEffect* slots[1] = {e};
        EXPECT_TRUE(SaveEffectList(h, slots, 1));
        po::MmioAscend(h, &riff);
        po::MmioClose(h);
    };
    auto load = [&]() -> CAudioEffect* {
        int err = 0;
        po::MmioFile* h = po::MmioOpen(path, po::MMIO_READ, &err);
        if (!h) return nullptr;
        po::MmChunk riff{}, list{};
        riff.fccType = po::FourCC("TEST");
        list.fccType = kFourccAUFX;
        CAudioEffect* slots[1] = {};
        if (po::MmioDescend(h, &riff, nullptr, po::MMIO_FINDRIFF) == 0 &&
            po::MmioDescend(h, &list, &riff, po::MMIO_FINDLIST) == 0) {
            LoadEffectList(h, &list, slots, 1);
            po::MmioAscend(h, &list);
        }
        po::MmioClose(h);
        return slots[0];
    };
    const float kNan = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    const struct {
        int32_t id;
        float stored, loaded;  // loaded NaN: the effect is left out
    } cases[] = {{kRsFactor, 1e9f, 10.0f},     {kRsFactor, -3.0f, 0.00001f},    {kRsFactor, 0.0f, 0.00001f},
                 {kRsPitch, 1e9f, 39.863137f}, {kRsPitch, -1e9f, -199.315686f},
                 {kRsFactor, kInf, kNan},      {kRsFactor, kNan, kNan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " stored " << c.stored);
        EffectPtr e = Make(149);
        save(e.get());
        std::string bytes = qortest::ReadWholeFile(path);
        int patched = 0;
        for (size_t at = bytes.find("AFXP"); at != std::string::npos; at = bytes.find("AFXP", at + 4)) {
            int32_t id = 0;
            std::memcpy(&id, bytes.data() + at + 8, 4);
            if (id != c.id) continue;
            std::memcpy(&bytes[at + 8 + 36], &c.stored, 4);
            ++patched;
        }
        ASSERT_EQ(patched, 1);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<long>(bytes.size()));
        EffectPtr back(load(), [](CAudioEffect* x) {
            if (x) x->Release();
        });
        if (std::isnan(c.loaded)) {
            EXPECT_EQ(back, nullptr);
            continue;
        }
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetEffectId(), 149);
        EXPECT_NEAR(back->GetParameterValue(c.id), c.loaded, std::fabs(c.loaded) * 1e-5);
        const float factor = back->GetParameterValue(kRsFactor);
        EXPECT_TRUE(factor >= 0.00001f && factor <= 10.0f) << factor;
    }
}

}  // namespace

namespace {

// Processing needs the run state of a running chain: without one the effect has
// no input and answers -2. Going back to the defaults starts the run state over
// (its pending markers gone, marked to start) and the effect goes on reading the
// same source at the default factor.
TEST_F(ResampleEffect, ResetStartsTheRunStateOverAndProcessNeedsOne) {
    EffectPtr e = Make(149);
    ASSERT_NE(e, nullptr);
    e->SwitchOn(true, false, false);
    std::vector<uint8_t> block(64 * 8);
    // Refused before anything is done: the block's rate record stays as it was.
    e->SetParameterValue(kRsFactor, 2.0f, true, true);
    EffectRateRecord rate{};
    rate.rateFactor = -7.0f;
    EXPECT_EQ(e->Process(block.data(), static_cast<int32_t>(block.size()), &rate, nullptr), -2);
    EXPECT_FLOAT_EQ(rate.rateFactor, -7.0f);

    Source s{0, Wave};
    const std::vector<double> first = Play(e.get(), &s, kFmtFloatStereo, 64, {64});
    ASSERT_EQ(first.size(), 128u);
    EffectFillContext* ctx = e->GetFillContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(AddStreamMarker(ctx, 10, "Beat", -1), nullptr);
    ctx->startFlag = 0;
    const int64_t read = s.next;
    e->ResetToDefaults();
    EXPECT_EQ(ctx->pendingMarkerCount, 0);
    EXPECT_EQ(ctx->startFlag, 1);
    EXPECT_FLOAT_EQ(e->GetParameterValue(kRsFactor), 1.0f);
    // Factor 2 again: the output goes on from where the source stood.
    e->SetParameterValue(kRsFactor, 2.0f, true, true);
    const std::vector<double> more = Play(e.get(), &s, kFmtFloatStereo, 64, {64});
    ASSERT_EQ(more.size(), 128u);
    EXPECT_GT(s.next, read);
    double level = 0;
    for (double v : more) level += v * v;
    EXPECT_GT(level, 0.0);
}

}  // namespace
