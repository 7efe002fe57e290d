// The stretch preview through the global engine on a "Monophonic Voice" set-up:
// the pitch marks are analysed 35000 frames ahead of the grain processes, a block
// whose look-ahead request is 0 reads no source for analysis, and a mono source
// writes each output value twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/stretch/StretchPreview.h"
#include "DSP/stretch/TSPSEngine.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"

TEST(StretchPreview, VoiceMarksAreAnalysedAheadAndOnlyAsFarAsAsked) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_EQ(CreateGlobalInfo(), 1);
    KeepRunning = 1;
    // Three seconds of a 165 Hz sawtooth (a low voice's pitch), 16-bit mono, in RAM.
    const std::string raw = dir.File("voice.raw");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 1 -b 16 -e signed -t raw '" + raw +
                             "' synth 3 sawtooth 165 vol 0.5 2>&1; echo $?"),
              "0\n");
    std::vector<int16_t> v;
    {
        std::ifstream f(raw, std::ios::binary);
        int16_t x;
        while (f.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
    }
    ASSERT_EQ(v.size(), 3u * 44100);
    SampleRequest r{};
    r.sr_Length = static_cast<int64_t>(v.size());
    r.sr_Bits = 16;
    r.sr_Flags = SF_RAM;
    SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
    ASSERT_NE(si, nullptr);
    VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
    for (int16_t x : v) WritePointerValue(vp, x);
    DeleteVPointer(vp);

    const int32_t saved = RealTimeBufferFrames();
    SetStretchEngineSizes(StudioBufferFrames(), 2048, 1.0);
    CreateGlobalEngine();
    InitGlobalEngine(nullptr, nullptr);
    SetupGlobalEngine(nullptr, nullptr, 1.0f, 1.0f, 4);  // "Monophonic Voice"
    TSPSEngine& e = GlobalEngine();
    ASSERT_EQ(e.analysisKind, 2);
    constexpr int32_t kStart = 4410, kEnd = 110250, kBlock = 2048;
    std::vector<int16_t> out(2 * kBlock);
    int32_t idleBlocks = 0, sounding = 0;
    for (int32_t block = 0; block < 40; ++block) {
        SCOPED_TRACE(block);
        const int32_t before = e.analysedTo, reached = MaxProcessSource(e);
        ASSERT_EQ(ProcessStretchBlock(si, nullptr, kStart, kEnd, static_cast<int32_t>(v.size()), 1, out.data(), kBlock),
                  1);
        const BlockProgress& b = e.progress;
        // The analyser has read exactly as far as the preview asked.
        EXPECT_EQ(e.analysedTo, b.analysedPosition);
        if (block == 0) {
            EXPECT_EQ(b.analysedPosition, kStart + kBlock + kPreviewLookAhead);
            ASSERT_NE(e.pitchMarks, nullptr);
            EXPECT_GT(e.pitchMarks->keptCount, 100);  // 35000 frames of a 165 Hz voice
        } else {
            EXPECT_EQ(b.lookAhead, std::max(0, kPreviewLookAhead - (before - reached)));
            EXPECT_EQ(e.analysedTo - before, b.lookAhead);
            // Still 35000 frames ahead of the grains: no source read for analysis.
            if (b.lookAhead == 0) {
                ++idleBlocks;
                EXPECT_EQ(e.analysedTo, before);
            }
        }
        // The grains never reach past what is analysed.
        EXPECT_GT(e.analysedTo - MaxProcessSource(e), kPreviewLookAhead / 2);
        // Once the analysis has gone 8000 frames further than asked, the next
        // blocks (each moving the grains about one block on) ask for nothing.
        if (block == 10) {
            RunCoreAnalysis(e, e.progress.analysedPosition, 8000);
            e.progress.analysedPosition += 8000;
            ASSERT_EQ(e.analysedTo, e.progress.analysedPosition);
        }
        // A mono source: each value twice.
        for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        for (int16_t x : out) sounding += std::abs(x) > 1000;
    }
    EXPECT_GE(idleBlocks, 2);
    EXPECT_GT(sounding, 20 * kBlock);  // the voice is heard
    FreeGlobalEngine();
    SetStretchEngineSizes(StudioBufferFrames(), saved, 1.0);
    DeleteSample(nullptr, si);
    FreeAllPages();
    FreeGlobalInfo();
}

// A float source beyond full scale: the preview's 16-bit values clip to 32767 and
// -32768 instead of wrapping.
TEST(StretchPreview, ValuesBeyondSixteenBitsClip) {
    qortest::CrashLogCapture log;
    ASSERT_EQ(CreateGlobalInfo(), 1);
    KeepRunning = 1;
    // A 441 Hz square wave at 1.5 x full scale, 32-bit float, stereo, in RAM.
    constexpr int32_t kFrames = 44100;
    SampleRequest r{};
    r.sr_Length = 2 * kFrames;
    r.sr_Bits = 32;
    r.sr_Flags = SF_RAM | SF_STEREO;
    SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
    ASSERT_NE(si, nullptr);
    VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
    for (int32_t i = 0; i < kFrames; ++i)
        for (int ch = 0; ch < 2; ++ch) WritePointerValue(vp, (i / 50) % 2 ? -1.5f : 1.5f);
    DeleteVPointer(vp);
    const int32_t saved = RealTimeBufferFrames();
    SetStretchEngineSizes(StudioBufferFrames(), 2048, 1.0);
    CreateGlobalEngine();
    InitGlobalEngine(nullptr, nullptr);
    SetupGlobalEngine(nullptr, nullptr, 1.0f, 1.0f, 1);
    std::vector<int16_t> out(2 * 2048);
    int32_t top = 0, bottom = 0, between = 0;
    for (int32_t block = 0; block < 10; ++block) {
        ASSERT_EQ(ProcessStretchBlock(si, nullptr, 0, kFrames, kFrames, 2, out.data(), 2048), 1);
        for (int16_t x : out) {
            top += x == 32767;
            bottom += x == -32768;
            between += x > -30000 && x < 30000 && x != 0;
        }
    }
    // Nearly every value sits on a rail; only the grain overlaps' first values and
    // the square's edges pass between.
    EXPECT_GT(top, 8 * 2048);
    EXPECT_GT(bottom, 8 * 2048);
    EXPECT_LT(between, 2 * 2048);
    FreeGlobalEngine();
    SetStretchEngineSizes(StudioBufferFrames(), saved, 1.0);
    DeleteSample(nullptr, si);
    FreeAllPages();
    FreeGlobalInfo();
}

namespace {
SampleInfo* PreviewTestMonoSample(int64_t frames) {
    SampleRequest r{};
    r.sr_Length = frames;
    r.sr_Bits = 16;
    r.sr_Flags = SF_RAM;
    return CreateSample(nullptr, &r, nullptr, 0);
}
}  // namespace

// Without an output block the whole marked range is stretched into the target
// sample at the output start; the analysed position advances only when the
// algorithm analyses ("Beat slicing" without a beat list analyses nothing).
TEST(StretchPreview, RenderWithoutOutputBlockWritesTheStretchedRangeIntoTheTarget) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_EQ(CreateGlobalInfo(), 1);
    KeepRunning = 1;
    const std::string raw = dir.File("sine.raw");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 1 -b 16 -e signed -t raw '" + raw +
                             "' synth 0.5 sine 441 vol 0.5 2>&1; echo $?"),
              "0\n");
    std::vector<int16_t> v;
    {
        std::ifstream f(raw, std::ios::binary);
        int16_t x;
        while (f.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
    }
    const int32_t n = static_cast<int32_t>(v.size());
    ASSERT_EQ(n, 22050);
    SampleInfo* si = PreviewTestMonoSample(n);
    ASSERT_NE(si, nullptr);
    VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
    for (int16_t x : v) WritePointerValue(vp, x);
    DeleteVPointer(vp);
    constexpr double kRatio = 1.25;
    constexpr int32_t kOutputStart = 1000;
    const int32_t stretched = static_cast<int32_t>(n * kRatio + 0.5);
    const int32_t targetFrames = kOutputStart + stretched + 5000;
    const struct {
        int32_t method;  // 1 "Standard" grains on detected beats, 3 "Beat slicing"
        bool analyses;
    } cases[] = {{1, true}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        SampleInfo* target = PreviewTestMonoSample(targetFrames);
        ASSERT_NE(target, nullptr);
        vp = CreateSamplePointer(target, 0, VP_WRITE, "T", 1, 0);
        for (int32_t i = 0; i < targetFrames; ++i) WritePointerValue(vp, static_cast<int16_t>(0));
        DeleteVPointer(vp);
        CreateGlobalEngine();
        InitGlobalEngine(nullptr, nullptr);
        SetupGlobalEngine(nullptr, nullptr, static_cast<float>(kRatio), 1.0f, c.method);
        TSPSEngine& e = GlobalEngine();
        // Standard's mode fields are the caller's, as the dialog sets them.
        if (c.method == 1) e.algorithm = 1, e.analysisKind = 1, e.detectorMode = 1, e.fadeShape = 0;
        ASSERT_EQ(ProcessStretchBlock(si, nullptr, target, nullptr, 0, n, kOutputStart, n, 1, nullptr, 0), 1);
        // Sub-blocks of half the FIFO until the stretched range (plus four blocks) is out.
        const int32_t block = e.fifoSize / 2;
        EXPECT_EQ(e.progress.framesPerSubBlock, block);
        EXPECT_EQ(e.progress.produced, (static_cast<int32_t>(n * kRatio / block) + 4) * block);
        if (c.analyses) EXPECT_GT(e.progress.analysedPosition, n);
        else EXPECT_EQ(e.progress.analysedPosition, 0);

        std::vector<float> t(static_cast<size_t>(targetFrames));
        vp = CreateSamplePointer(target, 0, VP_READ, "T", 1, 0);
        for (float& x : t) x = ReadPointerValue(vp);
        DeleteVPointer(vp);
        // Nothing before the output start nor past the stretched range's end.
        for (int32_t i = 0; i < kOutputStart; ++i) ASSERT_EQ(t[i], 0.0f) << i;
        for (int32_t i = kOutputStart + stretched; i < targetFrames; ++i) ASSERT_EQ(t[i], 0.0f) << i;
        // The written stretch keeps the sine's pitch: the periods between upward
        // zero crossings (those within a slice) against 441 Hz.
        double periods = 0.0, peak = 0.0;
        int32_t count = 0, last = -1;
        for (int32_t i = kOutputStart + 1; i < kOutputStart + stretched; ++i) {
            peak = std::max(peak, static_cast<double>(std::abs(t[i])));
            if (t[i - 1] < 0.0f && t[i] >= 0.0f) {
                if (last >= 0 && i - last < 150) periods += i - last, ++count;
                last = i;
            }
        }
        ASSERT_GT(count, 100);
        EXPECT_NEAR(44100.0 * count / periods, 441.0, 441.0 * 0.01);
        EXPECT_GT(peak, 0.3 * 16384);
        FreeGlobalEngine();
        DeleteSample(nullptr, target);
    }
    DeleteSample(nullptr, si);
    FreeAllPages();
    FreeGlobalInfo();
}
