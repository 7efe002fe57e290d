// Base processing: pulled input through the fill callback, format widening, the
// pass-through of an inactive effect, the queued modes with their delay line, the
// in-place mode, latency, fill sources and stream markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/TestEffects.h"

namespace {

// A source of consecutive 16-bit values 1, 2, 3, ... (as floats v / 32768 when the
// effect asks for floats). Every request is counted.
struct Source {
    int16_t next = 1;
    int pulls = 0;
    int32_t bytes = 0;
    int32_t markerFrame = -1;  // a "Beat" delivered with every block when >= 0
    bool fail = false;
};

int32_t SourceCallback(EffectFillContext* ctx) {
    auto* s = static_cast<Source*>(ctx->sourceDescriptor->data);
    if (s->fail) return 0;
    ++s->pulls;
    s->bytes += ctx->requestLength;
    auto* out = static_cast<uint8_t*>(ctx->requestBuffer);
    if (ctx->isFloat) {
        for (int32_t i = 0; i < ctx->requestLength / 4; ++i) {
            const float v = s->next++ / 32768.0f;
            std::memcpy(out + 4 * i, &v, 4);
        }
    } else {
        for (int32_t i = 0; i < ctx->requestLength / 2; ++i) {
            const int16_t v = s->next++;
            std::memcpy(out + 2 * i, &v, 2);
        }
    }
    if (s->markerFrame >= 0) AddStreamMarker(ctx, s->markerFrame, "Beat", -1);
    return 1;
}

FillSourceDescriptor Describe(Source* s) { return FillSourceDescriptor{0, s, 0, 0, nullptr}; }

std::vector<int16_t> Shorts(const std::vector<uint8_t>& b) {
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

void StartPlay(CAudioEffect& e, int32_t flags, int32_t in, int32_t out) {
    EffectPlayInfo info{flags, -1, -1, 0, 0};
    ASSERT_EQ(e.GlobalPlayStart(&info), 0);
    e.SetProperty(4, in);
    e.SetProperty(5, out);
}

// Reads its input through the queued path even in pull mode, as the tempo and
// resampling effects do.
class QueuedReader : public TestEffect {
public:
    int32_t Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers*) override {
        uint8_t* p = FetchQueued(length, false, nullptr);
        if (!p) return -2;
        std::memcpy(buffer, p, static_cast<size_t>(length));
        return 0;
    }
};

// Reads its input two blocks ahead: every other block is made from input taken
// before, as the look-ahead engines do.
class AheadReader : public TestEffect {
public:
    int32_t Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers*) override {
        if (held.empty()) {
            held.resize(2 * static_cast<size_t>(length));
            if (FetchInput(held.data(), 2 * length, nullptr) < 0) return -2;
        }
        std::memcpy(buffer, held.data(), static_cast<size_t>(length));
        held.erase(held.begin(), held.begin() + length);
        return 0;
    }
    std::vector<uint8_t> held;
};

}  // namespace

TEST(Formats, LengthsAndWideningConversions) {
    EXPECT_EQ(CAudioEffect::ConvertLength(100, 7, 4), 400);
    EXPECT_EQ(CAudioEffect::ConvertLength(400, 4, 7), 100);
    EXPECT_EQ(CAudioEffect::ConvertLength(100, 3, 4), 0);
    EXPECT_EQ(CAudioEffect::ConvertLength(0, 5, 6), 0);
    EXPECT_EQ(CAudioEffect::ConvertLength(64, 5, 5), 64);

    const int16_t in[] = {16384, -32768, 1, -2};
    struct Case {
        int32_t src, dst, bytes;
        std::vector<float> floats;     // expected float values (float targets)
        std::vector<int16_t> shorts;   // expected 16-bit values (16-bit targets)
    };
    const Case cases[] = {
        {4, 5, 16, {0.5f, -1.0f, 1 / 32768.0f, -2 / 32768.0f}, {}},
        {4, 6, 16, {}, {16384, 16384, -32768, -32768, 1, 1, -2, -2}},
        {4, 7, 32, {0.5f, 0.5f, -1.0f, -1.0f, 1 / 32768.0f, 1 / 32768.0f, -2 / 32768.0f, -2 / 32768.0f}, {}},
        {6, 7, 16, {0.5f, -1.0f, 1 / 32768.0f, -2 / 32768.0f}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(64, 0xEE);
        std::memcpy(buf.data(), in, sizeof in);
        ASSERT_EQ(CAudioEffect::ConvertFormatInPlace(buf.data(), c.bytes, c.src, c.dst), 0) << c.src << c.dst;
        for (size_t i = 0; i < c.floats.size(); ++i) {
            float f;
            std::memcpy(&f, buf.data() + 4 * i, 4);
            EXPECT_FLOAT_EQ(f, c.floats[i]) << c.src << "->" << c.dst << " #" << i;
        }
        for (size_t i = 0; i < c.shorts.size(); ++i) {
            int16_t s;
            std::memcpy(&s, buf.data() + 2 * i, 2);
            EXPECT_EQ(s, c.shorts[i]) << c.src << "->" << c.dst << " #" << i;
        }
        EXPECT_EQ(buf[static_cast<size_t>(c.bytes)], 0xEE);  // nothing beyond the block
    }
    // 5 -> 7 duplicates mono floats.
    float mono[4] = {0.25f, -0.5f};
    ASSERT_EQ(CAudioEffect::ConvertFormatInPlace(mono, 16, 5, 7), 0);
    EXPECT_FLOAT_EQ(mono[3], -0.5f);
    uint8_t b[32] = {};
    EXPECT_EQ(CAudioEffect::ConvertFormatInPlace(b, 32, 7, 6), -1);
    EXPECT_EQ(CAudioEffect::ConvertFormatInPlace(b, 32, 5, 6), -1);
    EXPECT_EQ(CAudioEffect::ConvertFormatInPlace(b, 32, 6, 8), -8);
    EXPECT_EQ(CAudioEffect::ConvertFormatInPlace(b, 32, 9, 7), -8);
    EXPECT_EQ(CAudioEffect::ConvertFormatInPlace(b, 32, 6, 6), 0);
}

TEST(Processing, GetDataRefusesWhatItCannotServe) {
    TestEffect e;
    Source src;
    FillSourceDescriptor d = Describe(&src);
    std::vector<uint8_t> buf(64, 0x55);
    EXPECT_EQ(e.GetData(buf.data(), 0, &d, nullptr), 1);
    EXPECT_EQ(e.GetData(buf.data(), 2, &d, nullptr), -3);
    EXPECT_EQ(e.GetData(buf.data(), 64, &d, nullptr), -4);  // not playing locally
    EXPECT_EQ(buf[0], 0x55);
    TestEffect noOutput(kTestEffectId, 0, kCapInPlace);
    EXPECT_EQ(noOutput.GetData(buf.data(), 64, &d, nullptr), -1);
    EXPECT_EQ(e.SetFillSource(nullptr, 0, SourceCallback), -3);
    FillSourceDescriptor six{6, &src, 0, 0, nullptr};
    EXPECT_EQ(e.SetFillSource(&six, 0, SourceCallback), -16);
    EXPECT_FALSE(e.HasFlags(EFFECT_HAS_ASYNCH_FILL_FUNC));
    EXPECT_EQ(e.GetFillContext(), nullptr);
    EXPECT_EQ(e.SetFillSource(&d, -1, SourceCallback), -3);
    EXPECT_EQ(e.GetSourcePosition(), -1);
}

// A pulled effect takes exactly one block from its source per block it delivers.
TEST(Processing, PulledBlocksAreProcessedAndTheSourceIsReadOnce) {
    TestEffect e;
    StartPlay(e, kPlayPull, kFmtShortStereo, kFmtShortStereo);
    Source src;
    FillSourceDescriptor d = Describe(&src);
    std::vector<int16_t> out;
    for (int block = 0; block < 3; ++block) {
        std::vector<uint8_t> buf(64);
        ASSERT_EQ(e.ProcessFromFillSource(buf.data(), 64, &d, 1000, kFmtShortStereo, kFmtShortStereo, SourceCallback), 0);
        auto v = Shorts(buf);
        out.insert(out.end(), v.begin(), v.end());
    }
    ASSERT_EQ(out.size(), 96u);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], -static_cast<int16_t>(i + 1)) << i;
    EXPECT_EQ(src.pulls, 3);
    EXPECT_EQ(src.bytes, 192);
    EXPECT_EQ(e.processed, 3);
    EXPECT_EQ(e.stateDuringProcess, EFFECT_CALC);
    EXPECT_EQ(e.GetState(), EFFECT_OPENED);
    EXPECT_EQ(e.GetSourcePosition(), 1000 + 48);
    EXPECT_EQ(e.GetOutputPosition(), 192);
}

// An effect that made a block from input it took ahead keeps its source in step:
// no block of the source is pulled and dropped.
TEST(Processing, AnEffectReadingAheadLosesNoInput) {
    AheadReader e;
    StartPlay(e, kPlayPull, kFmtShortStereo, kFmtShortStereo);
    Source src;
    FillSourceDescriptor d = Describe(&src);
    std::vector<int16_t> out;
    for (int block = 0; block < 6; ++block) {
        std::vector<uint8_t> buf(64);
        ASSERT_EQ(e.ProcessFromFillSource(buf.data(), 64, &d, 0, kFmtShortStereo, kFmtShortStereo, SourceCallback), 0);
        auto v = Shorts(buf);
        out.insert(out.end(), v.begin(), v.end());
    }
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(i + 1)) << i;
    EXPECT_EQ(src.bytes, 6 * 64);
}

TEST(Processing, FloatEffectWidensSixteenBitInputAndRefusesNarrowOutput) {
    TestEffect e(kTestEffectId, 0, kCapGetData | kCapInPlace | kCapFloat);
    StartPlay(e, kPlayPull, kFmtShortStereo, kFmtFloatStereo);
    Source src;
    FillSourceDescriptor d = Describe(&src);
    std::vector<float> out(8);
    ASSERT_EQ(e.ProcessFromFillSource(out.data(), 32, &d, 0, kFmtShortStereo, kFmtFloatStereo, SourceCallback), 0);
    EXPECT_EQ(src.bytes, 16);  // asked for 16-bit stereo
    ASSERT_NE(e.GetFillContext(), nullptr);
    EXPECT_EQ(e.GetFillContext()->is16Bit, 1);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], 2.0f * (i + 1) / 32768.0f) << i;

    // With a 16-bit output the float block would not fit: refused, nothing written.
    TestEffect n(kTestEffectId, 0, kCapGetData | kCapInPlace | kCapFloat);
    StartPlay(n, kPlayPull, kFmtShortStereo, kFmtShortStereo);
    std::vector<uint8_t> buf(32, 0x77);
    EXPECT_EQ(n.ProcessFromFillSource(buf.data(), 32, &d, 0, kFmtShortStereo, kFmtShortStereo, SourceCallback), -1);
    for (uint8_t b : buf) EXPECT_EQ(b, 0x77);
}

TEST(Processing, InactiveEffectPassesItsInputThroughWidened) {
    TestEffect e(kTestEffectId, kModeOff);
    StartPlay(e, kPlayPull, kFmtShortMono, kFmtShortStereo);
    Source src;
    FillSourceDescriptor d = Describe(&src);
    std::vector<uint8_t> buf(16);
    ASSERT_EQ(e.ProcessFromFillSource(buf.data(), 16, &d, 0, kFmtShortMono, kFmtShortStereo, SourceCallback), 0);
    EXPECT_EQ(e.processed, 0);
    EXPECT_EQ(Shorts(buf), (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(src.bytes, 8);
}

TEST(Processing, AFailingSourceGivesSilence) {
    TestEffect e;
    StartPlay(e, kPlayPull, kFmtShortStereo, kFmtShortStereo);
    Source src;
    src.fail = true;
    FillSourceDescriptor d = Describe(&src);
    std::vector<uint8_t> buf(32, 0x33);
    EXPECT_EQ(e.ProcessFromFillSource(buf.data(), 32, &d, 0, kFmtShortStereo, kFmtShortStereo, SourceCallback), -2);
    for (uint8_t b : buf) EXPECT_EQ(b, 0);
}

TEST(Processing, PositionJumpRestartsOnlyEffectsThatAskForIt) {
    for (bool restart : {false, true}) {
        TestEffect e(kTestEffectId, 0, kCapGetData | kCapInPlace | (restart ? kCapRestartOnJump : 0));
        StartPlay(e, kPlayPull, kFmtShortStereo, kFmtShortStereo);
        Source src;
        FillSourceDescriptor d = Describe(&src);
        std::vector<uint8_t> buf(32);
        e.ProcessFromFillSource(buf.data(), 32, &d, 0, kFmtShortStereo, kFmtShortStereo, SourceCallback);
        EXPECT_EQ(e.GetSourcePosition(), 8);
        e.ProcessFromFillSource(buf.data(), 32, &d, 500, kFmtShortStereo, kFmtShortStereo, SourceCallback);
        EXPECT_EQ(e.localStarts, restart ? 2 : 1);
        EXPECT_EQ(e.GetSourcePosition(), restart ? 508 : 16);
    }
}

// Delayed queued mode: the caller's buffer comes back processed and delayed by the
// latency; the very first bytes out are exactly the latency in zeros.
TEST(Processing, QueuedDelayedModeStartsWithTheLatencyInZeros) {
    struct Case {
        int32_t latencyFrames, block, blocks;
    };
    for (const Case& c : {Case{16, 256, 4}, Case{0, 64, 3}, Case{40, 64, 6}, Case{3, 100, 5}}) {
        TestEffect e;
        e.latency = c.latencyFrames;
        StartPlay(e, kPlayQueuedDelayed, kFmtShortStereo, kFmtShortStereo);
        Source unused;
        FillSourceDescriptor d = Describe(&unused);
        std::vector<int16_t> in, out;
        int16_t next = 1;
        for (int b = 0; b < c.blocks; ++b) {
            std::vector<int16_t> buf(static_cast<size_t>(c.block / 2));
            for (auto& v : buf) v = next++;
            in.insert(in.end(), buf.begin(), buf.end());
            ASSERT_EQ(e.PutData(buf.data(), c.block, -1, &d, nullptr), c.block) << c.latencyFrames;
            out.insert(out.end(), buf.begin(), buf.end());
        }
        const size_t delay = static_cast<size_t>(c.latencyFrames) * 2;  // 16-bit values of the delay
        EXPECT_EQ(e.GetDelayBytes(true), c.latencyFrames * 4);
        for (size_t i = 0; i < out.size(); ++i) {
            const int16_t want = i < delay ? 0 : static_cast<int16_t>(-in[i - delay]);
            ASSERT_EQ(out[i], want) << "latency " << c.latencyFrames << " value " << i;
        }
    }
}

// An effect whose own processing delays by its latency (a look-ahead line inside
// it): the queued, delayed mode holds nothing back for it, so its output is the
// input delayed by the latency once; an extra delay (a grouper aligning its groups)
// is still held back.
TEST(Processing, QueuedDelayedModeDelaysAnEffectThatDelaysItselfOnce) {
    struct SelfDelaying : TestEffect {
        SelfDelaying() { m_DelaysOwnOutput = true; }
        std::vector<int16_t> line;
        int32_t ProcessInPlace(void* buffer, int32_t length) override {
            auto* v = static_cast<int16_t*>(buffer);
            for (int32_t i = 0; i < length / 2; ++i) {
                line.push_back(v[i]);
                const size_t back = static_cast<size_t>(latency) * 2;
                v[i] = line.size() > back ? line[line.size() - 1 - back] : 0;
            }
            return 0;
        }
    };
    struct Case {
        int32_t latencyFrames, extraFrames, block, blocks;
    };
    for (const Case& c : {Case{16, 0, 256, 4}, Case{40, 0, 64, 6}, Case{3, 0, 100, 5}, Case{16, 8, 256, 4}}) {
        SelfDelaying e;
        e.latency = c.latencyFrames;
        StartPlay(e, kPlayQueuedDelayed, kFmtShortStereo, kFmtShortStereo);
        e.RecomputeLatency();
        e.SetExtraDelay(c.extraFrames * 4);
        EXPECT_EQ(e.GetQueuedDelayBytes(), c.extraFrames * 4);
        Source unused;
        FillSourceDescriptor d = Describe(&unused);
        std::vector<int16_t> in, out;
        int16_t next = 1;
        for (int b = 0; b < c.blocks; ++b) {
            std::vector<int16_t> buf(static_cast<size_t>(c.block / 2));
            for (auto& v : buf) v = next++;
            in.insert(in.end(), buf.begin(), buf.end());
            ASSERT_EQ(e.PutData(buf.data(), c.block, -1, &d, nullptr), c.block) << c.latencyFrames;
            out.insert(out.end(), buf.begin(), buf.end());
        }
        const size_t delay = static_cast<size_t>(c.latencyFrames + c.extraFrames) * 2;
        for (size_t i = 0; i < out.size(); ++i) {
            const int16_t want = i < delay ? 0 : in[i - delay];
            ASSERT_EQ(out[i], want) << "latency " << c.latencyFrames << " extra " << c.extraFrames << " value " << i;
        }
    }
}

TEST(Processing, QueuedDelayedUnderrunPrimesTheDelayAgain) {
    TestEffect e;
    e.latency = 16;  // 64 bytes
    StartPlay(e, kPlayQueuedDelayed, kFmtShortStereo, kFmtShortStereo);
    Source unused;
    FillSourceDescriptor d = Describe(&unused);
    std::vector<int16_t> buf(128);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<int16_t>(i + 1);
    ASSERT_EQ(e.PutData(buf.data(), 256, -1, &d, nullptr), 256);
    // Only 64 new bytes for a 256-byte block: the FIFO runs dry.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<int16_t>(1000 + i);
    EXPECT_EQ(e.PutData(buf.data(), 256, 64, &d, nullptr), -15);
    // The FIFO now holds exactly the delay: the newest 64 bytes it had.
    EXPECT_EQ(e.GetInputFifoFill(0), 64);
    EXPECT_FALSE(e.HasFlags(EFFECT_ENGINE_LOCAL));
}

TEST(Processing, QueuedPulledAndInPlaceModes) {
    TestEffect q;
    StartPlay(q, kPlayQueuedPulled, kFmtShortStereo, kFmtShortStereo);
    Source unused;
    FillSourceDescriptor d = Describe(&unused);
    std::vector<int16_t> buf(32, 5);
    EXPECT_EQ(q.PutData(buf.data(), 64, -1, &d, nullptr), 0);  // queued; GetData pulls it later
    EXPECT_EQ(q.GetInputFifoFill(0), 64);
    EXPECT_EQ(q.GetInputFifoFrames(), 16);
    std::vector<int16_t> out(16);
    ASSERT_EQ(q.GetData(out.data(), 32, &d, nullptr), 0);
    EXPECT_EQ(out[0], -5);
    EXPECT_EQ(q.GetInputFifoFill(0), 32);
    EXPECT_FALSE(q.InputFifosDiffer());
    EXPECT_EQ(q.PutData(buf.data(), 2, -1, &d, nullptr), -3);

    TestEffect p;
    StartPlay(p, kPlayInPlace, kFmtShortStereo, kFmtShortStereo);
    std::vector<int16_t> ip = {1, 2, 3, 4};
    EXPECT_EQ(p.PutData(ip.data(), 8, 4, nullptr, nullptr), 4);
    EXPECT_EQ(ip, (std::vector<int16_t>{-1, -2, 3, 4}));
    EXPECT_EQ(p.PutData(ip.data(), 8, 0, nullptr, nullptr), -3);
    p.SwitchOn(false, false, false);
    EXPECT_EQ(p.PutData(ip.data(), 8, -1, nullptr, nullptr), 0);
    TestEffect noInPlace(kTestEffectId, 0, kCapGetData);
    StartPlay(noInPlace, kPlayInPlace, kFmtShortStereo, kFmtShortStereo);
    EXPECT_EQ(noInPlace.PutData(ip.data(), 8, -1, nullptr, nullptr), -1);

    TestEffect notPlaying;
    EXPECT_EQ(notPlaying.PutData(ip.data(), 8, -1, nullptr, nullptr), -4);
}

// The kernels' queued-input fetch: nothing for no bytes, else the next queued block.
TEST(Processing, QueuedInputFetchOfTheKernels) {
    TestEffect q;
    StartPlay(q, kPlayQueuedPulled, kFmtShortStereo, kFmtShortStereo);
    Source unused;
    FillSourceDescriptor d = Describe(&unused);
    std::vector<int16_t> buf(32);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<int16_t>(100 + i);
    ASSERT_EQ(q.PutData(buf.data(), 64, -1, &d, nullptr), 0);
    EXPECT_EQ(FetchQueuedInput(&q, 0, false), nullptr);
    EXPECT_EQ(FetchQueuedInput(nullptr, 32, false), nullptr);
    const uint8_t* p = FetchQueuedInput(&q, 32, false);
    ASSERT_NE(p, nullptr);
    std::vector<int16_t> got(16);
    std::memcpy(got.data(), p, 32);
    EXPECT_EQ(got, std::vector<int16_t>(buf.begin(), buf.begin() + 16));
}

TEST(Processing, LatencyInSamplesAndBytes) {
    TestEffect e;
    e.latency = 10;
    EXPECT_EQ(e.RecomputeLatency(), 10);
    EXPECT_EQ(e.GetLatencyBytes(), -4);  // output format unset
    e.SetProperty(5, kFmtFloatStereo);
    e.SetExtraDelay(12);
    e.RecomputeLatency();
    EXPECT_EQ(e.GetLatencyBytes(), 80);
    EXPECT_EQ(e.GetExtraDelay(), -4);  // the latency changed
    e.SetExtraDelay(12);
    e.RecomputeLatency();
    EXPECT_EQ(e.GetExtraDelay(), 12);  // unchanged latency keeps it
    EXPECT_EQ(e.GetDelayBytes(true), 80);
    EXPECT_EQ(e.GetDelayBytes(false), 92);
    e.latency = -1;
    EXPECT_EQ(e.RecomputeLatency(), -4);
    EXPECT_EQ(e.GetCurrentLatency(false), 0);
    e.latency = 10;
    e.changes = false;  // no signal change: no latency
    EXPECT_EQ(e.RecomputeLatency(), 0);
}

TEST(Processing, StreamMarkersTravelThroughTheFifo) {
    QueuedReader e;
    StartPlay(e, kPlayPull, kFmtShortStereo, kFmtShortStereo);
    Source src;
    src.markerFrame = 2;
    FillSourceDescriptor d = Describe(&src);
    std::vector<int16_t> out(16);
    ASSERT_EQ(e.ProcessFromFillSource(out.data(), 32, &d, 0, kFmtShortStereo, kFmtShortStereo, SourceCallback), 0);
    EXPECT_EQ(out[0], 1);  // read through the FIFO without processing in place
    EXPECT_EQ(src.pulls, 1);
    EffectFillContext* ctx = e.GetFillContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->pendingMarkerCount, 1);
    auto* m = HeadOf<StreamMarker>(&ctx->pendingMarkers);
    EXPECT_EQ(m->position, 2);
    EXPECT_STREQ(m->name, "Beat");

    EffectFillContext target{};
    InitEffectRunState(&target, false);
    EXPECT_EQ(e.CopyFillMarkers(&target), 1);
    EXPECT_EQ(target.pendingMarkerCount, 1);
    ResetEffectRunState(&target);
}

TEST(Processing, FifosByCountAndReadsIntoChannels) {
    TestEffect e;
    EXPECT_EQ(e.SetFifoCount(3, 16), 3);
    EXPECT_EQ(e.SetFifoCount(1, 16), 1);
    EXPECT_EQ(e.SetFifoCount(0, 16), 1);
    e.SetFifoCount(2, 0);
    std::vector<uint8_t> a(8, 1), b(8, 2);
    int i = 0;
    for (CAEDataBuffer* f = e.GetInputFifos()->GetFirst(); f; f = e.GetInputFifos()->GetNext())
        f->Write(i++ == 0 ? a.data() : b.data(), 8);
    CAEChannelBuffers ch;
    ch.Init();
    std::vector<uint8_t> c0(8), c1(8);
    ch.AddChannel(0, c0.data(), 8);
    ch.AddChannel(1, c1.data(), 8);
    EXPECT_EQ(e.ReadFromFifos(nullptr, 8, &ch), 0);
    EXPECT_EQ(c0, a);
    EXPECT_EQ(c1, b);
    EXPECT_EQ(e.ReadFromFifos(nullptr, 8, &ch), -15);
    EXPECT_EQ(e.ReadFromFifos(nullptr, 0, &ch), -3);
    EXPECT_EQ(e.CheckProcessArgs(nullptr, 8, &ch), -1);  // a plain effect without multichannel support
    EXPECT_EQ(e.CheckProcessArgs(nullptr, 16, &ch), -3);
    e.FreeFifos();
    EXPECT_EQ(e.ReadFromFifos(c0.data(), 8, nullptr), -4);
    ch.FreeScratch();
}

// The stream markers a source hands along with its blocks ("Beat", "Data end")
// come from a pool made when a run state is set up: a playing thread that adds and
// frees them block after block takes the same records again and makes none.
TEST(StreamMarkerPool, MarkersOfEveryBlockComeFromThePool) {
    EffectFillContext ctx{};
    ASSERT_EQ(InitEffectRunState(&ctx, false), 1);
    const int32_t ready = FreeStreamMarkerRecords();
    EXPECT_GE(ready, 256);
    std::vector<const StreamMarker*> first;
    for (int32_t block = 0; block < 50; ++block) {
        ClearFillContextMarkers(&ctx);  // the last block's markers go back
        for (int32_t k = 0; k < 4; ++k) ASSERT_NE(AddStreamMarker(&ctx, 1000 * k + block, nullptr, -1), nullptr);
        ASSERT_NE(AddStreamMarker(&ctx, 4999, "Data end", 7), nullptr);
        EXPECT_EQ(ctx.pendingMarkerCount, 5);
        EXPECT_EQ(FreeStreamMarkerRecords(), ready - 5);
        std::vector<const StreamMarker*> now;
        for (const StreamMarker* m = HeadOf<StreamMarker>(&ctx.pendingMarkers); m; m = NextOf(m)) now.push_back(m);
        std::sort(now.begin(), now.end());
        if (block == 0) first = now;
        EXPECT_EQ(now, first) << "block " << block;  // the same five records every block
    }
    // Each record is handed out clean: kind, name, position and value as given.
    const StreamMarker* m = HeadOf<StreamMarker>(&ctx.pendingMarkers);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, 3);
    EXPECT_STREQ(m->name, "Beat");
    EXPECT_EQ(m->position, 49);
    EXPECT_EQ(m->value, 49);
    const StreamMarker* last = NextOf(NextOf(NextOf(NextOf(m))));
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "Data end");
    EXPECT_EQ(last->value, 7);
    ResetEffectRunState(&ctx);
    EXPECT_EQ(FreeStreamMarkerRecords(), ready);
}

// The end markers of a stream: the first "Data end" with its value ends the walk,
// a "Loop end" before it is reported; none of either gives -1 and false.
TEST(StreamMarkerPool, EndMarkersAreFoundInTheStream) {
    EffectFillContext ctx{};
    ASSERT_EQ(InitEffectRunState(&ctx, false), 1);
    int32_t dataEnd = 0, loopEnd = 0, value = 0;
    EXPECT_FALSE(FindStreamEndMarkers(&ctx, &dataEnd, &loopEnd, &value));
    EXPECT_EQ(dataEnd, -1);
    EXPECT_EQ(loopEnd, -1);
    EXPECT_EQ(value, -1);
    const struct {
        int32_t position;
        const char* name;
        int32_t value;
    } markers[] = {{100, nullptr, -1}, {200, "Loop end", -1}, {300, "Data end", 9000}, {400, "Loop end", -1},
                   {500, "Data end", 1}};
    for (const auto& m : markers) ASSERT_NE(AddStreamMarker(&ctx, m.position, m.name, m.value), nullptr);
    EXPECT_TRUE(FindStreamEndMarkers(&ctx, &dataEnd, &loopEnd, &value));
    EXPECT_EQ(dataEnd, 300);
    EXPECT_EQ(loopEnd, 200);
    EXPECT_EQ(value, 9000);
    EXPECT_FALSE(FindStreamEndMarkers(nullptr, &dataEnd, &loopEnd, &value));
    EXPECT_EQ(dataEnd, -1);
    ResetEffectRunState(&ctx);
}
