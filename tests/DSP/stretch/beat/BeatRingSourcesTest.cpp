// The beat detector's sources other than the float block: the engine input ring
// (floats of full scale 1.0 or 16-bit frames) that the real-time stretch reads,
// and 16-bit blocks; levels, the zero-crossing walks and the onset measurement
// checked against their definitions computed here on generated bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DSP/stretch/EngineInputRing.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/BeatDetector.h"

namespace {

constexpr int32_t kFrames = 40000;
constexpr int32_t kBursts[] = {5300, 20300};
constexpr int32_t kBurstFrames = 2205;  // 50 ms of 1 kHz

constexpr int32_t kQuietFrames = 800;  // a soft tone leading into the second burst

// Interleaved stereo 16-bit values: 1 kHz bursts, the right channel at 0.8 of the
// left, after silence; with `softLead` the second follows a soft 1 kHz tone that
// ends where it begins.
std::vector<int16_t> Bursts(bool softLead = false) {
    std::vector<int16_t> v(2 * kFrames, 0);
    auto tone = [&](int32_t from, int32_t frames, double level) {
        for (int32_t i = 0; i < frames; ++i) {
            const double x = std::sin(2 * M_PI * 1000.0 * i / 44100.0);
            v[2 * static_cast<size_t>(from + i)] = static_cast<int16_t>(std::lround(level * x));
            v[2 * static_cast<size_t>(from + i) + 1] = static_cast<int16_t>(std::lround(0.8 * level * x));
        }
    };
    if (softLead) tone(kBursts[1] - kQuietFrames, kQuietFrames, 400);
    for (int32_t b : kBursts) tone(b, kBurstFrames, 16384);
    return v;
}

struct Expected {
    int32_t onset, amplitude, cls;
};

// Amplitude and class of `n` frames from `from`: trunc(trunc(sum(|L| + |R|) / 2 / n) /
// 1000), zero crossings of the left channel taken to 600 frames.
void PartMeasure(const std::vector<int16_t>& v, int32_t from, int32_t n, Expected* e) {
    int64_t sum = 0;
    int32_t z = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t l = v[2 * static_cast<size_t>(from + k)], r = v[2 * static_cast<size_t>(from + k) + 1];
        sum += std::abs(l) + std::abs(r);
        const int32_t before = k > 0 ? v[2 * static_cast<size_t>(from + k - 1)] : 0;
        if (k > 0 && (l == 0 || (l < 0) != (before < 0))) ++z;
    }
    if (n < 600) z = z * 600 / n;
    e->amplitude = static_cast<int32_t>(std::trunc(sum * 0.5 / n)) / 1000;
    e->cls = z < 30 ? 3 : z < 80 ? 2 : z < 20000 ? 1 : 0;
}

// The ring walk back from the attack frame: value = left of a frame + right of the
// frame before; a frame whose value is 0 or has the other sign than the frame after
// it is a crossing, and puts the onset there. The 16-bit walk ends at the first
// crossing, the float walk at a crossing whose value exceeds 50, after at most 450
// frames.
int32_t PartRingWalk(const std::vector<int16_t>& v, int32_t attack, bool firstEnds) {
    auto value = [&](int32_t f) { return v[2 * static_cast<size_t>(f)] + v[2 * static_cast<size_t>(f - 1) + 1]; };
    int32_t onset = attack, later = value(attack);
    for (int32_t w = 1; w <= 450; ++w) {
        const int32_t x = value(attack - w);
        if (x == 0 || (x < 0) != (later < 0)) {
            onset = attack - w;
            if (firstEnds || x > 50) break;
        }
        later = x;
    }
    return onset;
}

struct Found {
    std::vector<int32_t> onsets, amplitudes, classes;
};

Found Collect(const int32_t* ring, const BeatDetectorState& d) {
    Found f;
    for (int32_t k = 0; k < kOnsetRingSize; ++k)
        if (ring[k] != 0) {
            f.onsets.push_back(ring[k]);
            f.amplitudes.push_back(d.onsetAmplitude[k]);
            f.classes.push_back(d.onsetClass[k]);
        }
    return f;
}

// Each burst starts in sub-block 3 of its window: the attack lies 50 frames before
// it. The ring walks start at the attack, however far the read pointer has gone on
// (to the window's end); the ring measure reads the 600 frames after the pointer.
Found ExpectedFound(const std::vector<int16_t>& v, bool ring, bool sixteenBitRing) {
    Found f;
    for (int32_t b : kBursts) {
        const int32_t attack = b - 50, windowEnd = (b / 1000 + 1) * 1000;
        Expected e{attack, 0, 0};
        if (ring) {
            e.onset = PartRingWalk(v, attack, sixteenBitRing);
            PartMeasure(v, windowEnd, 600, &e);
        } else {
            // A 16-bit block keeps the attack; the float block's walk meets only the
            // silence before the burst, which keeps it too.
            PartMeasure(v, attack + 300, 600, &e);
        }
        f.onsets.push_back(e.onset);
        f.amplitudes.push_back(e.amplitude);
        f.classes.push_back(e.cls);
    }
    return f;
}

struct Pull16 {
    const std::vector<int16_t>* v;
    static int32_t Floats(void* c, float* dst, int32_t position, int32_t frames) {
        const auto& v = *static_cast<Pull16*>(c)->v;
        for (int32_t i = 0; i < 2 * frames; ++i) {
            const size_t at = 2 * static_cast<size_t>(position) + static_cast<size_t>(i);
            dst[i] = at < v.size() ? v[at] / 32768.0f : 0.0f;
        }
        return 0;
    }
    static int32_t Shorts(void* c, int16_t* dst, int32_t position, int32_t frames) {
        const auto& v = *static_cast<Pull16*>(c)->v;
        for (int32_t i = 0; i < 2 * frames; ++i) {
            const size_t at = 2 * static_cast<size_t>(position) + static_cast<size_t>(i);
            dst[i] = at < v.size() ? v[at] : 0;
        }
        return 0;
    }
};

void ExpectFound(const Found& got, const Found& want) {
    EXPECT_EQ(got.onsets, want.onsets);
    EXPECT_EQ(got.amplitudes, want.amplitudes);
    EXPECT_EQ(got.classes, want.classes);
}

}  // namespace

// The real-time stretch's beat analysis reads its engine input ring itself, float or
// 16-bit: the onsets are walked back from the attack through the ring and measured
// over the 600 frames after the ring's read pointer. After silence the float walk
// goes its whole 450 frames and the 16-bit walk stops one frame back; in the soft
// tone both stop at its crossings.
TEST(BeatRingSources, TheRealTimeAnalysisReadsTheEngineRing) {
    const std::vector<int16_t> v = Bursts(true);
    const int32_t saved = StudioBufferFrames();
    SetStretchEngineSizes(100, 8000, 1.0);
    for (int sixteen : {0, 1}) {
        SCOPED_TRACE(sixteen);
        Pull16 p{&v};
        EngineInputRing r;
        r.pull = Pull16::Floats;
        r.pull16 = Pull16::Shorts;
        r.pullContext = &p;
        CreateInputRing(r, 1, 50000, sixteen);
        TSPSEngine e(1);
        e.analysisKind = 1;
        e.source.sourceKind = 1;
        e.source.ring = &r;
        RunCoreAnalysis(e, 0, kFrames, 1);
        ASSERT_NE(e.beatDetector, nullptr);
        ExpectFound(Collect(e.onsetRing, *e.beatDetector), ExpectedFound(v, true, sixteen == 1));
        ReleaseInputRing(r);
    }
    SetStretchEngineSizes(saved, 8000, 1.0);
}

// A 16-bit block gives the same windows as the float block of the same values, keeps
// the attack as the onset and measures the 600 frames from attack + 300 (fewer at the
// block's end, scaled to 600).
TEST(BeatRingSources, SixteenBitBlocksAreReadLikeFloatBlocks) {
    const std::vector<int16_t> v = Bursts();
    std::vector<float> floats(v.begin(), v.end()), previous(v.size(), 0.0f);
    for (int s16 : {0, 1}) {
        SCOPED_TRACE(s16);
        BeatDetectorState d;
        ResetBeatDetector(d, 1);
        int32_t ring[kOnsetRingSize] = {};
        DetectorSource src{kFrames, 0, nullptr};
        DetectorBlockArgs a;
        if (s16) a.block16 = v.data();
        else a.block = floats.data(), a.previous = previous.data();
        a.onsetRing = ring;
        a.frames = kFrames;
        a.source = &src;
        a.startOffset = 100;
        DetectBeatsInBlock(d, a);
        ExpectFound(Collect(ring, d), ExpectedFound(v, false, false));
    }
    // A 16-bit block ending 550 frames after the measuring window's start (just after
    // the onset's window): 550 frames measured, their crossings scaled to 600.
    const int32_t end = kBursts[0] - 50 + 300 + 550;
    BeatDetectorState d;
    ResetBeatDetector(d, 1);
    int32_t ring[kOnsetRingSize] = {};
    DetectorSource src{kFrames, 0, nullptr};
    DetectorBlockArgs a;
    a.block16 = v.data();
    a.onsetRing = ring;
    a.frames = end;
    a.source = &src;
    a.startOffset = 100;
    DetectBeatsInBlock(d, a);
    Expected e{};
    PartMeasure(v, kBursts[0] - 50 + 300, 550, &e);
    ASSERT_EQ(ring[0], kBursts[0] - 50);
    EXPECT_EQ(d.onsetAmplitude[0], e.amplitude);
    EXPECT_EQ(d.onsetClass[0], e.cls);
}
