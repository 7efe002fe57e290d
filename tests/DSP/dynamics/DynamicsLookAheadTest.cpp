// The dynamics effect's block path: the restart pull sizes, the preview rings,
// the block export, the transfer gain, the look-ahead kernel against hand-worked
// gain ramps, and whole blocks through the dynamics bridge from a pulled source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DSP/DspBridgesFixture.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/EffectRunState.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/dynamics/DSPA_AllComps_AEC.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "TestSupport.h"
#include "audio/kernels/DynamicsBlock.h"
#include "engine/memory/GlobalInfo.h"

namespace {

// A preview longer than the block is pulled remainder first, so the later pieces are full blocks:
// 1000 mod 256 gives 232, then four times 256. A preview no longer than the block comes after it
// as one piece: 100 gives 256, 100. With no preview the second piece is still listed, with length
// 0. In both orders the pieces must add up to P + c, or the preview line would start too short or
// too long.
TEST(DynamicsPreview, RestartPullsThePreviewAndTheBlockInPieces) {
    struct Case {
        int32_t P, c;
        std::vector<int32_t> pieces;
    } cases[] = {
        {1000, 256, {232, 256, 256, 256, 256}},
        {300, 256, {44, 256, 256}},
        {384, 256, {128, 256, 256}},
        {100, 256, {256, 100}},
        {256, 256, {256, 256}},
        {0, 256, {256, 0}},
    };
    for (const Case& k : cases) {
        int32_t p[64];
        const int32_t n = RestartPieces(k.P, k.c, p, 64);
        EXPECT_EQ(std::vector<int32_t>(p, p + n), k.pieces) << k.P << "/" << k.c;
        int32_t total = 0;
        for (int32_t i = 0; i < n; ++i) total += p[i];
        EXPECT_EQ(total, k.P + k.c);
    }
}

// Lends a vector's memory to channel 0 of a ring set, with the capacity in bytes in one field and
// in values in another. The vector keeps ownership: the destructor clears the pointer before the
// members go, so the set is deleted without a pointer to memory it does not own.
struct Ring {
    explicit Ring(int32_t values) : mem(values, 0.0f), set(new PreviewRingSet{}) {
        set->channel[0].data = mem.data();
        set->channel[0].bytes = values * 4;
        set->length = values;
    }
    ~Ring() { set->channel[0].data = nullptr; }
    std::vector<float> mem;
    std::unique_ptr<PreviewRingSet> set;
};

TEST(DynamicsPreview, RingsWrapDelayAndRememberTheBlockStart) {
    Ring r(8);
    const float a[] = {1, 2, 3, 4, 5, 6};
    PushPreview(3, a, 0, true, false, r.set.get(), 0);  // three stereo frames
    // The frame counts and the ring positions use different units: three stereo frames count as 3
    // here, but move the write position by 6 values.
    EXPECT_EQ(r.set->written[0], 3);
    float out[4];
    PopPreview(2, out, true, false, r.set.get(), 0);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(r.set->blockRead[0], 0);
    const float b[] = {7, 8, 9, 10};
    // The write position is 6, so 7 and 8 fill indexes 6 and 7, while 9 and 10 land on 0 and 1,
    // over values already popped. The unread 5 and 6 at indexes 4 and 5 must survive, which the
    // next pop shows.
    PushPreview(2, b, 0, false, false, r.set.get(), 0);  // wraps past the end
    PopPreview(2, out, false, false, r.set.get(), 0);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{5, 6, 7, 8}));
    // The block start is kept both as a ring index in values (4) and as a frame count from before
    // the pop (2), while readCount has already moved on to 4. The kernel needs the start of the
    // popped block to look ahead from it.
    EXPECT_EQ(r.set->blockRead[0], 4);
    EXPECT_EQ(r.set->blockReadCount[0], 2);
    EXPECT_EQ(r.set->readCount[0], 4);
    // A block written one frame behind lands on the last frame written.
    const float c[] = {-1, -2};
    // After the wrap the write position is 2. One stereo frame behind is two values back, so the
    // pair lands on indexes 0 and 1.
    PushPreview(1, c, 1, false, false, r.set.get(), 0);
    EXPECT_EQ(r.mem[0], -1.0f);
    EXPECT_EQ(r.mem[1], -2.0f);
    ResetPreviewChannel(r.set.get(), 0);
    EXPECT_EQ(r.set->write[0], 0);
    EXPECT_EQ(r.set->readCount[0], 0);
}

// Builds a limiter whose gain starts at unity, so a test sees just the ramp it asks for. The knee
// is a linear share of full scale, the output gain is in dB (0 leaves the level alone), and
// interval, attack and release count single values, not frames. The countdown starts at a full
// interval, so the detector first aims after that many values. A spareState of 0 means primed; the
// tests set it to -1 for an unprimed detector.
DynamicsBlock Limiter(float knee, int32_t interval, float attack, float release) {
    DynamicsBlock d{};
    d.mode = 3;
    d.knee = knee;
    d.lowGain = 1.0f;
    d.ratio = 1.0f;
    d.gateThreshold = -100.0f;
    d.interval = interval;
    d.countdown = interval;
    d.attackSamples = attack;
    d.releaseSamples = release;
    d.gain = 1.0f;
    d.outputGain = 0.0f;
    d.spareState = 0.0f;  // primed
    return d;
}

// Level and knee are shares of full scale, while peak and gateLevel are on the 16-bit scale. Above
// the knee, limiting gives knee / level: 0.4 / 0.8 = 0.5, times make-up 2 is 1. The line gives
// (0.5 * 0.8 + 0.5) / 0.8 = 1.125. Below the knee the result is lowGain, unless the gate shuts:
// -20 dB is 3276.7, so a peak of 3000 gives 0 and a peak of 4000 gives lowGain.
TEST(DynamicsKernel, TransferGainByMode) {
    struct Case {
        int32_t mode;
        float level, knee, ratio, slope, offset, lowGain, makeup, gateDb, peak, gateLevel, want;
    } cases[] = {
        {3, 1.0f, 0.5f, 1, 0, 0, 1, 1, -100, 32767, 0, 0.5f},             // limit to the threshold
        {5, 0.8f, 0.4f, 1, 0, 0, 1, 2.0f, -100, 30000, 0, 1.0f},          // limit, then make-up
        {1, 0.8f, 0.5f, 2, 0.5f, 0.5f, 1, 1, -100, 30000, 0, 0.9f / 0.8f},  // line of slope and offset
        {7, 0.75f, 0.5f, 2, 0, 0, 1, 1, -100, 30000, 0, (0.5f + 0.25f / 1.0f) / 0.75f},
        {1, 0.2f, 0.5f, 2, 0.5f, 0.5f, 2.0f, 1, -100, 6000, 0, 2.0f},     // below the threshold
        {1, 0.2f, 0.5f, 2, 0.5f, 0.5f, 2.0f, 1, -20, 3000, 3276.7f, 0.0f},  // gate closed
        {1, 0.2f, 0.5f, 2, 0.5f, 0.5f, 2.0f, 1, -20, 4000, 3276.7f, 2.0f},  // gate open
    };
    for (const Case& k : cases) {
        DynamicsBlock d{};
        d.mode = k.mode;
        d.level = k.level;
        d.knee = k.knee;
        d.ratio = k.ratio;
        d.slope = k.slope;
        d.offset = k.offset;
        d.lowGain = k.lowGain;
        d.makeup = k.makeup;
        d.gateThreshold = k.gateDb;
        d.peak = k.peak;
        d.gateLevel = k.gateLevel;
        EXPECT_NEAR(CompressorTransferGain(&d), k.want, 1e-6) << "mode " << k.mode << " level " << k.level;
    }
}

// Runs the kernel on 8 values of a stream whose values from index 6 on are full
// scale, with the given look-ahead; the output gains of the 8 values.
std::vector<float> Gains(int32_t preview, DynamicsBlock d, int32_t previewLength = 4) {
    std::vector<float> stream(16, 0.0f);
    for (size_t j = 6; j < stream.size(); ++j) stream[j] = 32767.0f;
    Ring r(16);
    r.set->previewLength = previewLength;
    // Eight stereo frames fill the 16-value ring exactly. Popping four of them leaves the other
    // eight values in the ring as the material the kernel can look ahead into.
    PushPreview(8, stream.data(), 0, true, false, r.set.get(), 0);
    std::vector<float> block(8);
    PopPreview(4, block.data(), true, false, r.set.get(), 0);
    float* ch[1] = {block.data()};
    DynamicsLookAheadKernel(&d, ch, 4, false, 1.0f, preview, r.set.get(), 1);
    std::vector<float> g(8);
    // A silent input has no measurable gain, so 0 stands for silence that stayed silent and -1 for
    // silence the kernel changed. The other values are divided by full scale.
    for (int i = 0; i < 8; ++i) g[i] = stream[i] == 0.0f ? (block[i] == 0.0f ? 0.0f : -1.0f) : block[i] / 32767.0f;
    return g;
}

// The six leading zeros in the expected lists are silent input, not a gain of zero, so the ramp
// shows only at its end. Aimed at value 3, the gain is 1 - 3/8 = 0.625 at value 6 and 1 - 4/8 =
// 0.5 at value 7.
TEST(DynamicsKernel, LookAheadLowersTheGainBeforeTheTransient) {
    // Detector blocks of 4 values, attack 4, release 8, limit at half scale. With 4
    // values of look-ahead the louder block is seen at value 3 and the gain falls
    // by 1/8 a value from there: the transient at value 6 gets 0.625.
    EXPECT_EQ(Gains(4, Limiter(0.5f, 4, 4, 8)), (std::vector<float>{0, 0, 0, 0, 0, 0, 0.625f, 0.5f}));
    // Without look-ahead the detector first sees the transient at value 6 and
    // re-aims at value 7: both values pass at unity.
    EXPECT_EQ(Gains(0, Limiter(0.5f, 4, 4, 8)), (std::vector<float>{0, 0, 0, 0, 0, 0, 1.0f, 1.0f}));
    // The look-ahead is also bounded by the ring's preview length.
    EXPECT_EQ(Gains(4, Limiter(0.5f, 4, 4, 8), 0), (std::vector<float>{0, 0, 0, 0, 0, 0, 1.0f, 1.0f}));
    // An unprimed detector first runs over the look-ahead values: the same ramp here.
    DynamicsBlock fresh = Limiter(0.5f, 4, 4, 8);
    fresh.spareState = -1.0f;
    EXPECT_EQ(Gains(4, fresh), (std::vector<float>{0, 0, 0, 0, 0, 0, 0.625f, 0.5f}));
}

TEST(DynamicsKernel, SteadyLoudSignalRampsWithTheAttackAndCarriesTheOutputGain) {
    Ring r(16);
    std::vector<float> loud(16, 32767.0f);
    PushPreview(8, loud.data(), 0, true, false, r.set.get(), 0);
    std::vector<float> block(8);
    PopPreview(4, block.data(), true, false, r.set.get(), 0);
    DynamicsBlock d = Limiter(0.5f, 4, 4, 8);
    // The output gain is given in dB, about -6.02 here, and halves the samples on top of the
    // limiter's own ramp. It is not folded into the carried gain, which therefore ends at 0.5 and
    // not at 0.25.
    d.outputGain = 20.0f * std::log10(0.5f);
    float* ch[1] = {block.data()};
    DynamicsLookAheadKernel(&d, ch, 4, false, 1.0f, 0, r.set.get(), 1);
    // The first four values pass at unity while the detector counts its interval. It then aims at
    // 0.5 over an attack of 4, a step of (1 - 0.5) / 4 = 0.125 a value.
    const float want[] = {1, 1, 1, 1, 0.875f, 0.75f, 0.625f, 0.5f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(block[i], 32767.0f * want[i] * 0.5f, 0.02f) << i;
    EXPECT_FLOAT_EQ(d.gain, 0.5f);
    // At the last value the detector runs again, finds the target reached, sets the step to 0 and
    // reloads the countdown. The next block continues from this state.
    EXPECT_FLOAT_EQ(d.gainStep, 0.0f);
    EXPECT_EQ(d.countdown, 4);
    EXPECT_FLOAT_EQ(d.previousPeak, 32767.0f);
}

// --- whole blocks through the dynamics bridge ---

struct Counter {
    // Counting starts at 1, so output value i must be i + 1, and a sample left at zero can't pass
    // for part of the stream.
    int16_t next = 1;
    int32_t bytes = 0;
};

int32_t CountingSource(EffectFillContext* ctx) {
    auto* s = static_cast<Counter*>(ctx->sourceDescriptor->data);
    // The total of requested bytes shows how far ahead the effect pulled, which the samples alone
    // don't tell.
    s->bytes += ctx->requestLength;
    if (ctx->isFloat) {
        auto* out = static_cast<float*>(ctx->requestBuffer);
        // Dividing by a power of two is exact for these small counts, so the float test can
        // compare for equality.
        for (int32_t i = 0; i < ctx->requestLength / 4; ++i) out[i] = s->next++ / 32768.0f;
    } else {
        auto* out = static_cast<int16_t*>(ctx->requestBuffer);
        for (int32_t i = 0; i < ctx->requestLength / 2; ++i) out[i] = s->next++;
    }
    return 1;
}

// The smallest effect that drives the dynamics bridge: it answers with id 236, the same id its
// bridge is created for, and hands each block on with the sample format chosen at construction.
// The bridge is a member, so it is destroyed before the CAudioEffect base it is given a pointer
// to.
class DynEffect : public CAudioEffect {
public:
    explicit DynEffect(bool isFloat = false)
        : CAudioEffect(0, kCapGetData | kCapInPlace | (isFloat ? kCapFloat : 0)), isFloat_(isFloat) {}
    int32_t GetEffectId(uint32_t = 0) override { return 236; }
    int32_t Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) override {
        BridgeBlock b{buffer, length, this, isFloat_ ? kBridgeFloat : kBridgeShort, isFloat_ ? 7 : 6, channels, false};
        // The bridge answers 1 for a processed block, but the effect's caller expects 0, so the
        // result is translated and anything else becomes -2.
        return bridge->Process(&b) == 1 ? 0 : -2;
    }
    std::unique_ptr<DSPA_AECInterface> bridge{CreateDspBridgeForEffect(236)};

private:
    bool isFloat_;
};

class DynamicsBridge : public DspBridgesFixture {
protected:
    // Plays `blocks` blocks of `frames` 16-bit stereo frames through the effect.
    std::vector<int16_t> Play(DynEffect& fx, Counter& src, int blocks, int32_t frames, bool bypass) {
        // The order matters: play starts first, then the formats are set, then the restart is
        // requested, and bypass is written last, before the first block is processed.
        EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
        EXPECT_EQ(fx.GlobalPlayStart(&info), 0);
        fx.SetProperty(4, kFmtShortStereo);
        fx.SetProperty(5, kFmtShortStereo);
        auto* bridge = static_cast<DSPA_DynamicsInterface*>(fx.bridge.get());
        DSPA_Engine* e = bridge->GetEngine();
        bridge->RequestReinit();  // as at play start
        if (auto* s = e->Block<DynamicsSettings>(kSlotDynamicsSettings)) s->bypass = bypass ? 1 : 0;
        FillSourceDescriptor d{0, &src, 0, 0, nullptr};
        std::vector<int16_t> out;
        for (int b = 0; b < blocks; ++b) {
            // Each block starts as silence, so samples that were never written would break the
            // counted sequence. The vector counts values, two a frame, while the call takes bytes,
            // four a frame.
            std::vector<int16_t> buf(2 * frames, 0);
            EXPECT_EQ(fx.ProcessFromFillSource(buf.data(), 4 * frames, &d, 0, kFmtShortStereo, kFmtShortStereo,
                                               CountingSource),
                      0);
            out.insert(out.end(), buf.begin(), buf.end());
        }
        return out;
    }
    qortest::CrashLogCapture log;
};

TEST_F(DynamicsBridge, TheInstalledKernelRunsThePreviewLineAndKeepsTheStreamInOrder) {
    ASSERT_NE(GetDspKernelHooks().dynamicsProcess, nullptr);
    // Bypassed or not, the signal takes the same preview line, so both runs must pull the same
    // number of bytes and give the same samples.
    for (bool bypass : {true, false}) {
        DynEffect fx;
        Counter src;
        const std::vector<int16_t> out = Play(fx, src, 5, 256, bypass);
        auto* bridge = static_cast<DSPA_DynamicsInterface*>(fx.bridge.get());
        const int32_t P = bridge->GetEngine()->Block<ChannelWork>(kSlotCrossover)->previewFrames;
        ASSERT_GT(P, 0);
        // The first block pulled the preview ahead; the later ones one block each.
        EXPECT_EQ(src.bytes, 4 * (P + 256) + 4 * 4 * 256) << bypass;
        // An unprepared dynamics block holds unity gain: the output is the input stream.
        ASSERT_EQ(out.size(), 5u * 512u);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(i + 1)) << i << " " << bypass;
        EXPECT_EQ(bridge->SkippedBlocks(), 0);
    }
}

TEST_F(DynamicsBridge, FloatBlocksComeBackOnTheirOwnScale) {
    DynEffect fx(true);
    Counter src;
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(fx.GlobalPlayStart(&info), 0);
    fx.SetProperty(4, kFmtFloatStereo);
    fx.SetProperty(5, kFmtFloatStereo);
    fx.bridge->RequestReinit();
    FillSourceDescriptor d{0, &src, 0, 0, nullptr};
    std::vector<float> out;
    for (int b = 0; b < 3; ++b) {
        std::vector<float> buf(2 * 300, 0.0f);
        ASSERT_EQ(fx.ProcessFromFillSource(buf.data(), 8 * 300, &d, 0, kFmtFloatStereo, kFmtFloatStereo, CountingSource),
                  0);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    // Equality holds only if the way to the 16-bit working scale and back uses the same power of
    // two, 32768. A factor of 32767 on one side would shift the values.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<float>(i + 1) / 32768.0f) << i;
}

int32_t StepSource(EffectFillContext* ctx) {
    auto* s = static_cast<Counter*>(ctx->sourceDescriptor->data);
    auto* out = static_cast<int16_t*>(ctx->requestBuffer);
    // The bytes field serves here as a running count of values, not bytes, so the step keeps its
    // place across blocks and restart pieces. Value 1000 is the left sample of frame 500.
    for (int32_t i = 0; i < ctx->requestLength / 2; ++i, ++s->bytes) out[i] = s->bytes < 1000 ? 1000 : 30000;
    return 1;
}

// A quiet stream turning loud at value 1000, through the bridge with the kernel's
// look-ahead on and off: the gain falls before the transient only with look-ahead.
std::vector<int16_t> PlayStep(bool preview) {
    DynEffect fx;
    Counter src;
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    EXPECT_EQ(fx.GlobalPlayStart(&info), 0);
    fx.SetProperty(4, kFmtShortStereo);
    fx.SetProperty(5, kFmtShortStereo);
    DSPA_Engine* e = static_cast<DSPA_DynamicsInterface*>(fx.bridge.get())->GetEngine();
    fx.bridge->RequestReinit();
    auto* s = e->Block<DynamicsSettings>(kSlotDynamicsSettings);
    auto* d = e->Block<DynamicsBlock>(104);
    // An empty result stands for a missing settings or kernel block; the caller's size checks turn
    // it into a failure.
    if (!s || !d) return {};
    s->PrevLen = 100;
    // The flag works in reverse: 1 turns the look-ahead off while PrevLen keeps its value. These
    // fields and the limiter are written after the restart request and before the first block, and
    // the test relies on that first block leaving them in place.
    s->DisPrevFlag = preview ? 0 : 1;
    *d = Limiter(0.5f, 64, 64, 128);
    FillSourceDescriptor fd{0, &src, 0, 0, nullptr};
    std::vector<int16_t> out;
    for (int b = 0; b < 4; ++b) {
        std::vector<int16_t> buf(512, 0);
        EXPECT_EQ(fx.ProcessFromFillSource(buf.data(), 1024, &fd, 0, kFmtShortStereo, kFmtShortStereo, StepSource), 0);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
}

TEST_F(DynamicsBridge, LookAheadCompressorLowersTheGainBeforeTheTransient) {
    const std::vector<int16_t> ahead = PlayStep(true);
    const std::vector<int16_t> plain = PlayStep(false);
    ASSERT_EQ(ahead.size(), 2048u);
    ASSERT_EQ(plain.size(), 2048u);
    for (int i = 0; i < 880; ++i) ASSERT_EQ(ahead[i], 1000) << i;  // unity until the loud block is seen
    EXPECT_LT(ahead[990], 1000);
    EXPECT_LT(ahead[1000], 30000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(plain[i], 1000) << i;  // without look-ahead nothing moves early
    // The detector aims every 64 values, at 959 and next at 1023. Without look-ahead the step at
    // 1000 falls between the two, so its first value passes at full level.
    EXPECT_EQ(plain[1000], 30000);
    // Both settle on the limiter's gain for the loud part.
    EXPECT_NEAR(ahead[2000], 0.5f * 32767.0f, 2.0f);
    // The loud level is 30000 / 32767 = 0.916, so the gain settles at 0.5 / 0.916 = 0.546 and the
    // output at about 16384, whatever the look-ahead.
    EXPECT_NEAR(plain[2000], 0.5f * 32767.0f, 2.0f);
}

TEST(DynamicsExport, FloatScalesAndSixteenBitTruncatesAndClips) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    {
        // The inner scope destroys the bridge before FreeGlobalInfo runs, so the engine never
        // outlives the global info it was created under.
        std::unique_ptr<DSPA_BridgeBase> b(static_cast<DSPA_BridgeBase*>(CreateDspBridgeForEffect(236)));
        DSPA_Engine* e = b->GetEngine();
        auto* io = e->Block<EffectIo>(kSlotChannelIo);
        ASSERT_NE(io, nullptr);
        float f[2] = {};
        int16_t s[4] = {};
        io->floatPtr[0] = f;
        io->shortPtr[0] = s;
        const float in[] = {32768.0f, -16384.0f, -40000.0f, 40000.0f};
        ExportEffectBlock(e, in, 2, true, true, 0);
        EXPECT_FLOAT_EQ(f[0], 1.0f);
        EXPECT_FLOAT_EQ(f[1], -0.5f);
        // Conversion to 16 bits cuts towards zero, so -1.9 becomes -1 and 2.9 becomes 2. Clipping
        // is symmetric: the lowest value is -32767, not -32768.
        const float in16[] = {-40000.0f, 40000.0f, -1.9f, 2.9f};
        ExportEffectBlock(e, in16, 2, false, false, 0);
        EXPECT_EQ(std::vector<int16_t>(s, s + 4), (std::vector<int16_t>{-32767, 32767, -1, 2}));
        // The two pointers lead to arrays on the stack, so they are cleared before the engine is
        // torn down.
        io->floatPtr[0] = io->shortPtr[0] = nullptr;
    }
    FreeGlobalInfo();
}

}  // namespace

namespace {

// Powers of ten give each band its own digit in the sum, so a missing or doubled band shows at
// once. In solo, number 4 means the top band at any band count: with three bands 4 picks the 100,
// while 3 names no band and leaves the output untouched.
TEST(MultibandSum, BandsAddUpAndSoloPicksByNumberFromTheLowest) {
    const float b1[] = {1, 1}, b2[] = {10, 10}, b3[] = {100, 100}, b4[] = {1000, 1000};
    const float* bands[] = {b1, b2, b3, b4};
    struct Case {
        int32_t count, mute, solo;
        float want;  // -1: nothing written
    } cases[] = {
        {2, 0, 0, 11}, {3, 0, 0, 111}, {4, 0, 0, 1111},
        {4, 1, 1, 1}, {4, 1, 2, 10}, {4, 1, 3, 100}, {4, 1, 4, 1000},
        {3, 1, 4, 100}, {2, 1, 4, 10}, {3, 1, 3, -1}, {2, 1, 2, -1}, {2, 1, 1, 1},
    };
    for (const Case& c : cases) {
        float out[2] = {-1, -1};
        SumBands(out, bands, c.count, 1, false, c.mute, c.solo);
        EXPECT_EQ(out[0], c.want) << c.count << " bands, mute " << c.mute << " solo " << c.solo;
        EXPECT_EQ(out[1], c.want);
    }
    float mix[4] = {};
    const float a[] = {1, 2, 3, 4}, b[] = {10, 20, 30, 40};
    // Only the second frame is mixed, so the first stays zero. Its left value is 0.5 * (2 * 30 +
    // 0.5 * 3) = 30.75: each signal has its own gain, and the last factor scales the sum.
    MixTwoSignals(mix, a, b, 0.5f, 2.0f, 0.5f, 1, 2, false);
    EXPECT_EQ(std::vector<float>(mix, mix + 4), (std::vector<float>{0, 0, 0.5f * (60 + 1.5f), 0.5f * (80 + 2)}));
}

}  // namespace

namespace {
// The dynamics effect's settings reach its running processing between blocks
// (DSPA_Engine::SyncDynamicsBlock, as the editor calls it after each change).

struct SineSource {
    // The frame count runs on across calls, so the sine has no phase jump at block borders that
    // could raise a peak.
    int64_t n = 0;
};

int32_t SineFill(EffectFillContext* ctx) {
    auto* s = static_cast<SineSource*>(ctx->sourceDescriptor->data);
    auto* out = static_cast<int16_t*>(ctx->requestBuffer);
    for (int32_t i = 0; i < ctx->requestLength / 4; ++i, ++s->n) {
        const auto v = static_cast<int16_t>(std::lround(23197.0 * std::sin(2.0 * M_PI * 1000.0 * s->n / 44100.0)));
        out[2 * i] = out[2 * i + 1] = v;  // -3 dBFS
    }
    return 1;
}

double PeakDb(const std::vector<int16_t>& v) {
    int p = 0;
    for (int16_t x : v) p = std::max(p, std::abs(int{x}));
    // The floor of 1 keeps silence out of the logarithm: an all-zero block reads about -90.3 dB.
    return 20.0 * std::log10(std::max(p, 1) / 32767.0);
}

using DynamicsEditorSync = DspBridgesFixture;

}  // namespace

TEST_F(DynamicsEditorSync, ALoweredThresholdHoldsTheLaterBlocks) {
    auto* fx = static_cast<CQorOldDynamics*>(CreateEffect(236, nullptr));
    ASSERT_NE(fx, nullptr);
    const std::pair<int, float> settings[] = {{6, 3}, {0, -6}, {1, 10}, {4, 2}, {5, 6}, {16, 1}};
    for (auto [id, v] : settings) fx->SetParameterValue(id, v, false, false);
    fx->SwitchOn(true, true, false);
    ASSERT_TRUE(fx->EnsureBridge());
    // The engine pointer is taken before play starts and used again in the middle of the stream,
    // so the bridge has to keep the same engine through the start.
    DSPA_Engine* e = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
    EffectPlayInfo info = kDefaultPlayInfo;
    info.sampleRate = 44100;
    ASSERT_EQ(fx->GlobalPlayStart(&info), 0);
    fx->SetProperty(4, kFmtShortStereo);
    fx->SetProperty(5, kFmtShortStereo);
    SineSource src;
    FillSourceDescriptor d{0, &src, 0, 0, nullptr};
    fx->SetFillSource(&d, 0, SineFill);
    fx->LocalPlayStart(0);
    std::vector<double> peaks;
    for (int b = 0; b < 40; ++b) {
        if (b == 20) {
            // Changing the parameter alone only updates the linked settings; the sync carries the
            // new threshold to the running block. Both happen between two GetData calls, so no
            // block is processed with half a change.
            SetDynamicsParameter(e->Link(), "center", -20.0f, false);
            e->SyncDynamicsBlock();
        }
        std::vector<int16_t> block(2 * 1024);
        ASSERT_GE(fx->GetData(block.data(), 4 * 1024, &d, nullptr), 0);
        peaks.push_back(PeakDb(block));
    }
    fx->LocalPlayStop();
    fx->GlobalPlayStop();
    // The sine peaks near -3 dB, above both thresholds, so the measured peak is the threshold
    // itself. The first ten blocks after the start and after the change are left out to let the
    // envelope settle.
    for (int b = 10; b < 20; ++b) EXPECT_NEAR(peaks[b], -6.0, 0.5) << b;
    for (int b = 30; b < 40; ++b) EXPECT_NEAR(peaks[b], -20.0, 0.5) << b;
    // No restart: the step down follows the release-free attack of the running envelope.
    EXPECT_GT(peaks[20], -20.5);
    fx->Release();
}
