// The stretch preview through the global engine, one device buffer a call.
#include "DSP/stretch/StretchPreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/DSPA_Blockfun_OldOffline.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatDetector.h"
#include "audio/devices/AudioUnits.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Records.h"

namespace {

// What the global engine reads during a preview.
struct PreviewSource {
    SampleInfo* first = nullptr;
    SampleInfo* second = nullptr;
    int32_t length = 0;  // frames
    int32_t mono = 0;
};
PreviewSource g_Source;

void ReadPreviewSource(void* context, float* dst, int32_t position, int32_t frames) {
    const auto* s = static_cast<const PreviewSource*>(context);
    ReadBlockFromSample(dst, s->first, s->second, s->length, nullptr, 0, 0, 0, frames, position, s->mono, 1);
}

// "Resampling", the progress text of a render into the target samples.
constexpr int32_t kStretchRenderProgressText = 21302;

int16_t Clip16(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

int32_t ProcessStretchBlock(SampleInfo* source, SampleInfo* second, int32_t rangeStart, int32_t rangeEnd,
                            int32_t length, int32_t outputChannels, int16_t* output, int32_t blockFrames) {
    return ProcessStretchBlock(source, second, nullptr, nullptr, rangeStart, rangeEnd, 0, length, outputChannels,
                               output, blockFrames);
}

int32_t ProcessStretchBlock(SampleInfo* source, SampleInfo* second, SampleInfo* target, SampleInfo* targetSecond,
                            int32_t rangeStart, int32_t rangeEnd, int32_t outputStart, int32_t length,
                            int32_t outputChannels, int16_t* output, int32_t blockFrames) {
    TSPSEngine& e = GlobalEngine();
    TSPSParams& p = GlobalEngineParams();
    StretchFactors& f = e.factors;
    e.params.smoothing = p.smoothing;
    e.pvoc.quality = p.smoothing;
    const double pitchRatio = e.pitchRatio > 0.0 ? e.pitchRatio : 1.0;  // the dialog's, 1.0 after a set-up
    switch (e.algorithm) {
        case 0: f.segmentPitchFactor = pitchRatio; break;
        case 1: case 2: case 3: case 4: case 6:
            e.resampleFactor = pitchRatio;
            f.segmentPitchFactor = 1.0;
            break;
        default: break;
    }
    SetUpStretchFactors(e, p, p.requestedRatio);
    const bool monoDuplicate = source && source->si_Channels == 1 && !second && outputChannels == 1;
    // With an output block one device buffer is rendered; without one the whole
    // range is rendered into the target samples in sub-blocks of half the FIFO.
    int32_t subBlocks = 1;
    if (!output) {
        blockFrames = e.fifoSize / 2 > 0 ? e.fifoSize / 2 : blockFrames;
        blockFrames = std::max(1, blockFrames);
        subBlocks = std::max(1, static_cast<int32_t>(std::trunc((rangeEnd - rangeStart) * p.requestedRatio /
                                                                blockFrames)) + 4);
    }
    blockFrames = std::max(1, blockFrames);

    g_Source.first = source;
    g_Source.second = second;
    g_Source.length = length;
    g_Source.mono = monoDuplicate ? 1 : 0;
    e.source.sourceKind = 0;
    e.source.read = ReadPreviewSource;
    e.source.readContext = &g_Source;
    e.source.mono = monoDuplicate ? 1 : 0;
    e.source.sourceLength = length;
    e.sixteenBitMode = 0;
    e.mainProcess.start = e.mainProcess.outputStart = rangeStart;
    e.mainProcess.sourceEnd = rangeEnd;
    e.mainProcess.outputEnd =
        static_cast<int32_t>(std::trunc(rangeStart + (rangeEnd - rangeStart) * f.stretchRatio + 0.5));
    e.inputFrames = blockFrames;
    e.sincLatency = 0;
    e.analysisHop = static_cast<int32_t>(e.sampleRate * 0.020408163265306124);

    const size_t need = static_cast<size_t>(2) * (static_cast<size_t>(blockFrames) * 8 + 10) + 1000;
    if (e.workBlock.size() < need) e.workBlock.assign(need, 0.0f);
    BlockProgress& b = e.progress;
    const int32_t input = static_cast<int32_t>(blockFrames / f.stretchRatio);
    // The end of what the target takes: the range at the whole length ratio from
    // the output start. The stretcher's own ratio leaves out the resampler's part,
    // which lengthens the result when the pitch goes down.
    const int32_t writeEnd = static_cast<int32_t>(std::min<int64_t>(
        0x7FFFFFFF, static_cast<int64_t>(outputStart) +
                        static_cast<int64_t>(std::trunc((rangeEnd - rangeStart) * p.requestedRatio + 0.5))));
    if (!output) StartProgress(0, subBlocks, kStretchRenderProgressText, 0, 0);
    for (int32_t sub = 0; sub < subBlocks && KeepRunning; ++sub) {
        if (!output) SetProgress(sub, 1);
        else std::fill(output, output + blockFrames, int16_t{0});
        const int32_t firstBlock = e.blockCounter == 0 ? 1 : 0;
        if (e.blockCounter == 0) {
            e.endReached = 0;
            if (e.beatDetector) ResetBeatDetector(*e.beatDetector, e.detectorMode);
            ResetProgress(b);
            std::fill(e.onsetRing, e.onsetRing + kOnsetRingSize, 0);
            std::fill(e.markerList.begin(), e.markerList.end(), 0);
            b.inputFrames = input;
            b.lookAhead = input + kPreviewLookAhead;
            b.framesPerSubBlock = blockFrames;
            b.analysedPosition = rangeStart;
            e.startPosition = rangeStart;
            if (e.analysisAreaMode == 3) PreparePitchAnalyser(e, 0);
        } else {
            // The analysis stays 35000 frames ahead of the furthest source frame any
            // grain process has reached.
            b.lookAhead = std::max(0, kPreviewLookAhead - (b.analysedPosition - MaxProcessSource(e)));
        }
        // The pitch marks (and the beats of the algorithms that use the detector)
        // are analysed ahead here, so that the grains always find theirs; a request
        // of 0 reads no source, and without analysis the analysed position stays.
        const bool beats = e.analysisKind == 1 &&
                           (e.algorithm == 1 ||
                            (e.beatListChoice == 1 && (e.algorithm == 0 || e.algorithm == 4 || e.algorithm == 6)));
        if (b.lookAhead > 0 && (e.analysisKind == 2 || beats)) {
            RunCoreAnalysis(e, b.analysedPosition, b.lookAhead, firstBlock);
            b.analysedPosition += b.lookAhead;
        }
        b.framesPerSubBlock = blockFrames;
        b.inputFrames = input;
        std::fill(e.workBlock.begin(), e.workBlock.end(), 0.0f);
        ProcessCoreBlock(e, e.workBlock.data(), blockFrames, blockFrames * 8 + 10);
        b.produced += blockFrames;
        b.consumed += input;
        const float* w = e.workBlock.data();
        if (output) {
            if (monoDuplicate) {
                for (int32_t i = 0; i < blockFrames && KeepRunning; ++i)
                    output[2 * i] = output[2 * i + 1] = Clip16(w[i]);
            } else {
                for (int32_t i = 0; i < 2 * blockFrames && KeepRunning; ++i) output[i] = Clip16(w[i]);
            }
        } else if (target) {
            // Into the target at the output start, at unity gain; nothing past the
            // stretched range's end.
            WriteBlockToSample(w, target, targetSecond, writeEnd, outputStart, nullptr, 0, 0, 0, blockFrames,
                               outputStart, 0, monoDuplicate ? 1 : 0, 0.0f, 1, 1.0f);
            outputStart += blockFrames;
        }
    }
    if (!output) EndProgress();
    return 1;
}

int StretchPlaybackBlock(AudioOutUnit* u) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    // The unit's project is what the global engine (and its analysis) reads.
    GlobalAnalysis().source = pi;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    // The preview engine works on floats.
    GlobalEngine().setUpValue = 0;
    GlobalEngine().sixteenBitMode = 0;
    // Like every preview source, the project takes over the playing project's
    // value (0 when nothing plays).
    pi->pi_PlayingProjectValue = PlaybackActive && GI ? GI->gi_PlayingProjectValue : 0;
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!si || si->si_ElementBytes == 1) return 0;
    SetUpStretchFactors(GlobalEngine(), GlobalEngineParams(), ResaFactor());
    int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    int32_t z = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t length = static_cast<int32_t>(si->si_Channels == 2 ? si->si_Size / 2 : si->si_Size);
    if (a == z) a = 0, z = length;  // nothing marked: the whole project
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    // The unit's buffer holds 16-bit stereo frames.
    const int32_t frames = std::min(u->pu_Frames, u->pu_BufferBytes / 4);
    SampleInfo* second = nullptr;
    int32_t channels = 1;
    if (si->si_Channels == 2) {
        channels = 2;
    } else if (SampleInfo* next = NextOf<SampleInfo>(si); next && next->si_Channels == 1) {
        second = next;
        channels = 2;
    }
    const int32_t r = ProcessStretchBlock(si, second, a, z, length, channels, out, frames);
    u->pu_RenderPosition += u->pu_Frames;
    return r;
}
