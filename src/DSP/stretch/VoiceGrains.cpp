// The monophonic voice: grains of two source periods around each pitch mark,
// laid out at the synthesis period (the pitch) while the source advances at the
// synthesis period over the time ratio (the tempo).
#include <algorithm>
#include <cmath>

#include "DSP/stretch/beat/BeatDetector.h"
#include "DSP/pitch/PitchCurveReading.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/EngineInputRing.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/TempoPitchEff.h"

int32_t AccordVoiceCount(int32_t accord) {
    if (accord >= 1 && accord <= 6) return 3;
    if (accord == 7 || accord == 8) return 4;
    return 1;
}

float GrainPitchFactor(double* result, int32_t current, int32_t previous, int32_t rangeStart, int32_t mode,
                       PitchCurveSource& voice, float fixedFactor, float offset, float formantRatio,
                       CAudioEffect* effect) {
    switch (mode) {
        case 1: {
            double h = 0.0;
            if (effect) {
                float value = 0.0f;
                AutomationRequest q{};
                q.start = current;
                q.values = &value;
                q.valueCount = 1;
                q.min = -64.0f;
                q.max = 64.0f;
                q.parameterId = 4;
                value = effect->GetAutomatedValue(&q);
                const double t = effect->GetParameterValue(kTpSmoothingTime);
                // The smoothing follows the mark distance: a period takes g of the
                // way from the state to the automated value.
                const double g = std::fabs(t) < 0.000001
                                     ? 1.0
                                     : std::clamp(2.2 * (current - previous) / (std::log(t + 1.0) * 44100.0), 0.0, 1.0);
                h = (q.flags & 0x20) ? (1.0 - g) * voice.smoothing : (1.0 - g) * voice.smoothing + g * value;
                voice.smoothing = static_cast<float>(h);
                while (h > 24.0) h -= 12.0;
                while (h < -24.0) h += 12.0;
            }
            const float f = static_cast<float>(1.0 / std::pow(2.0, h / 12.0));
            if (result && voice.formantFlag == 1) *result = f;
            return f;
        }
        case 0:
            if (result) *result = voice.formantFlag == 1 ? fixedFactor : formantRatio;
            return fixedFactor;
        case 2: {
            float p = 0.0f;
            if (current >= rangeStart && voice.curve && voice.count > 0) {
                // The curve spans its sample length; the value at the mark's place.
                const int32_t span = voice.sampleLength > 0 ? voice.sampleLength : voice.count;
                if (!SamplePitchCurve(voice.curve, voice.count, &p, span, current - voice.startSample) ||
                    IsPitchMarker(p))
                    p = 0.0f;
            }
            const float f = static_cast<float>(1.0 / std::pow(2.0, (p + offset) / 12.0));
            if (result) *result = voice.formantFlag == 1 ? f : 1.0;
            return f;
        }
        default:
            return 1.0f;
    }
}

void AnalyseVoiceAhead(TSPSEngine& e, int32_t to) {
    if (!e.pitchMarks) return;
    const int32_t ch = e.source.mono ? 1 : 2;
    constexpr int32_t kChunk = 4096;
    if (e.analysisBlock.size() < static_cast<size_t>(kChunk * 2)) e.analysisBlock.resize(kChunk * 2);
    while (e.analysedTo < to) {
        const int32_t n = std::min(kChunk, to - e.analysedTo);
        // From the input ring the analyser reads through a cursor at the frames'
        // slot, once they are pulled and still held.
        if (e.source.sourceKind == 1 && e.source.ring && !e.source.mono) {
            EngineInputRing& r = *e.source.ring;
            ReadInputRing(r, e, nullptr, e.analysedTo, n, 1, 0);
            const int32_t oldest = std::max(0, r.framesWritten - r.capacity);
            const bool data = r.holds16Bit ? !r.data16.empty() : !r.data.empty();
            if (data && r.capacity > 0 && e.analysedTo >= oldest && e.analysedTo + n <= r.framesWritten) {
                const size_t at = static_cast<size_t>(e.analysedTo % r.capacity) * 2;
                const int16_t* cursor16 = r.holds16Bit ? r.data16.data() + at : nullptr;
                const float* cursor = r.holds16Bit ? nullptr : r.data.data() + at;
                AnalysePitchBlock(*e.pitchMarks, nullptr, &cursor16, &cursor, n, 0, e.mainProcess.start, &r);
                e.analysedTo += n;
                continue;
            }
        }
        ReadEngineSource(e, e.analysisBlock.data(), e.analysedTo, n);
        // The analyser works on the 16-bit scale.
        for (int32_t i = 0; i < n * ch; ++i) e.analysisBlock[static_cast<size_t>(i)] *= 32768.0f;
        AnalysePitchBlock(*e.pitchMarks, e.analysisBlock.data(), n, e.source.mono, e.mainProcess.start);
        e.analysedTo += n;
    }
}

void PreparePitchAnalyser(TSPSEngine& e, int32_t rebuild) {
    if (e.analysisKind != 2) return;
    if (!e.pitchMarks) e.pitchMarks = std::make_unique<PitchMarkAnalyser>();
    SetUpPitchAnalyser(*e.pitchMarks, e.markLink, 1, rebuild, e.sampleRate);
    e.analysedTo = e.mainProcess.start;
    e.marksPrepared = 1;
}

namespace {

// The beat detector over `frames` source frames from `position`, in pieces of the
// analysis block; its onsets go to the onset ring and, in the modes that list
// beats, to the engine's beat list.
void AnalyseBeatsAhead(TSPSEngine& e, int32_t position, int32_t frames, int32_t first) {
    constexpr int32_t kPiece = 4096;
    if (!e.beatDetector) {
        e.beatDetector = std::make_unique<BeatDetectorState>();
        ResetBeatDetector(*e.beatDetector, e.detectorMode);
        first = 1;
    }
    BeatDetectorState& d = *e.beatDetector;
    if (first) ResetBeatDetector(d, e.detectorMode);
    d.beatThreshold = e.beatThreshold;
    d.beatList = e.beatList.empty() ? nullptr : e.beatList.data();
    d.beatListCapacity = std::min<int32_t>(e.beatListCapacity, static_cast<int32_t>(e.beatList.size()) - 1);
    d.beatCount = e.beatCount;
    const int32_t ch = e.source.mono ? 1 : 2;
    if (e.detectorBlock.size() < static_cast<size_t>(kPiece * 2)) e.detectorBlock.assign(kPiece * 2, 0.0f);
    if (e.detectorPrevious.size() < static_cast<size_t>(kPiece * 2)) e.detectorPrevious.assign(kPiece * 2, 0.0f);
    static const DetectorSource kOpenRange{kNoPosition, 0, nullptr};
    EngineInputRing* ring = e.source.sourceKind == 1 ? e.source.ring : nullptr;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(kPiece, frames - done);
        DetectorBlockArgs a;
        // From the engine input ring the detector reads the ring itself, through a
        // read pointer at the piece's first frame.
        const float* cursor = nullptr;
        const int16_t* cursor16 = nullptr;
        if (ring && ring->capacity > 0) {
            ReadInputRing(*ring, e, nullptr, nullptr, position + done, n, ring->holds16Bit, 1, 0);
            const size_t at = static_cast<size_t>((position + done) % ring->capacity) * 2;
            if (!ring->data16.empty()) cursor16 = ring->data16.data() + at, a.ring16 = &cursor16;
            else if (!ring->data.empty()) cursor = ring->data.data() + at, a.ringFloat = &cursor;
            a.ring = ring;
        } else {
            float* block = e.detectorBlock.data();
            ReadEngineSource(e, block, position + done, n);
            // The detector measures on the 16-bit scale of the sample reader, whose
            // values are clipped to it.
            for (int32_t i = 0; i < n * ch; ++i) block[i] = std::clamp(block[i] * 32768.0f, -32768.0f, 32767.0f);
            a.block = block;
        }
        a.previous = e.detectorPrevious.data();
        a.onsetRing = e.onsetRing;
        a.frames = n;
        a.blockStart = position + done;
        a.mono = e.source.mono;
        a.source = &kOpenRange;
        a.firstBlock = first && done == 0 ? 1 : 0;
        a.startOffset = 100;
        const int32_t from = d.writeIndex;
        DetectBeatsInBlock(d, a);
        // The marker list takes the onsets in the ring slots they were written to, so
        // that the beat iterator walks it as the ring it is.
        if (e.markerList.size() >= static_cast<size_t>(kOnsetRingSize))
            for (int32_t s = from; s != d.writeIndex; s = (s + 1) % kOnsetRingSize)
                e.markerList[static_cast<size_t>(s)] = e.onsetRing[s];
        done += n;
    }
    e.beatCount = e.fixedBeatCount = d.beatCount;
}

}  // namespace

void RunCoreAnalysis(TSPSEngine& e, int32_t position, int32_t frames, int32_t first) {
    if (frames <= 0) return;
    if (e.analysisKind == 1) {
        AnalyseBeatsAhead(e, position, frames, first);
        return;
    }
    if (e.analysisKind != 2 || !e.pitchMarks) return;
    // The analyser reads on from where it stopped; a request behind it reads nothing.
    if (position > e.analysedTo) e.analysedTo = position;
    AnalyseVoiceAhead(e, position + frames);
}

namespace {

struct MarkAt {
    int32_t position;
    float strength;
};

MarkAt KeptMark(const TSPSEngine& e, int32_t n) {
    if (n < 0) return {0, 0.0f};
    const PitchMark& m = e.pitchMarks->ring[n % kPitchMarkRingSize];
    return {m.position, m.strength};
}

bool SlideOn(const TSPSEngine& e, GrainProcess& p) {
    if (p.marksUsed >= e.pitchMarks->keptCount) return false;
    p.markPrevious = p.markCurrent, p.strengthPrevious = p.strengthCurrent;
    p.markCurrent = p.markNext, p.strengthCurrent = p.strengthNext;
    const MarkAt m = KeptMark(e, p.marksUsed++);
    p.markNext = m.position, p.strengthNext = m.strength;
    return true;
}

bool SlideBack(const TSPSEngine& e, GrainProcess& p) {
    if (p.marksUsed <= 3) return false;
    --p.marksUsed;
    p.markNext = p.markCurrent, p.strengthNext = p.strengthCurrent;
    p.markCurrent = p.markPrevious, p.strengthCurrent = p.strengthPrevious;
    const MarkAt m = KeptMark(e, p.marksUsed - 3);
    p.markPrevious = m.position, p.strengthPrevious = m.strength;
    return true;
}

}  // namespace

int32_t PitchSynchronousGrains(TSPSEngine& e, double start, double end, int32_t first, GrainProcess& p, int32_t mode) {
    StretchFactors& f = e.factors;
    if (f.requestedRatio == 0.0) f.requestedRatio = 1.0;
    const double k = 1.0 / f.requestedRatio;
    PitchCurveSource& voice = e.voice;
    if (mode == 1 && first) {
        voice.automationCleared = 0;
        voice.rangeLength = static_cast<int32_t>(end - start);
        voice.rangeStart = static_cast<int32_t>(start);
        voice.origin = p.start;
        voice.smoothing = 0.0f;
    }
    const int32_t s0 = static_cast<int32_t>(start);
    e.segmentFadeOut = 600, e.segmentFadeIn = 25;
    if (!e.pitchMarks || e.pitchMarks->keptCount == 0) return 0;
    const int32_t kept = e.pitchMarks->keptCount;
    bool skipAlignment = false;
    if (first || (p.restart && e.endMode == 2) || p.marksUsed < 2) {
        while (p.markPrevious < 1 && p.marksUsed < kept) SlideOn(e, p);
        if (first || p.restart) {
            p.outputPosition = p.grainSource = p.markPrevious = p.start;
            p.restart = 0;
        }
        p.synthesisPeriod = p.markCurrent - p.markPrevious;
        p.sourceCursor = std::max(p.markPrevious, 0);
        p.outputCursor = p.start;
        skipAlignment = true;
    }
    int32_t result = 1;
    while (p.outputPosition >= s0 && p.outputPosition <= end && p.marksUsed < e.pitchMarks->keptCount) {
        p.sourceCursor += p.synthesisPeriod * k;
        if (!skipAlignment) {
            if (p.sourceCursor > p.markCurrent) {
                while (p.markCurrent < p.sourceCursor && SlideOn(e, p)) {
                }
            } else if (p.sourceCursor < p.markCurrent) {
                while (p.markCurrent > p.sourceCursor && SlideBack(e, p)) {
                }
                SlideOn(e, p);
            }
        }
        skipAlignment = false;
        if (p.markNext < p.markPrevious) p.markNext = p.markPrevious;
        const int32_t L = std::clamp(p.markNext - p.markPrevious, 1, 3000);
        const int32_t d = p.markCurrent - p.markPrevious;
        const double s = p.strengthCurrent;
        double T;
        const float fixed = static_cast<float>(e.resampleFactor);
        // An effect whose pitch is automated gives every later grain its automation.
        if (e.effect && e.effect->GetParameterValue(kTpAutomation) > 0.5f) mode = 1;
        if (voice.modeFlag) {
            // Absolute pitch: the voiced share of the mark takes the asked period
            // (100.2273 frames is 440 Hz at 44100 Hz), the rest keeps its own.
            const float g = s > 0.0 ? GrainPitchFactor(nullptr, p.markCurrent, p.markPrevious, voice.rangeStart, mode,
                                                       voice, fixed, static_cast<float>(f.voiceOffset),
                                                       static_cast<float>(f.formantRatio), e.effect)
                                    : 0.0f;
            if (s <= 0.0 || g <= 0.0f) {
                T = d;
                f.segmentPitchFactor = 1.0;
            } else {
                T = s * g * 100.2273 + (1.0 - s) * d;
                f.segmentPitchFactor = voice.formantFlag ? 1.0 : d > 0 ? std::clamp(T / d, 0.0, 2.0) : 1.0;
            }
        } else {
            f.segmentPitchFactor = f.formantRatio;
            const float g = GrainPitchFactor(&f.segmentPitchFactor, p.markCurrent, p.markPrevious, voice.rangeStart,
                                             mode, voice, fixed, static_cast<float>(f.voiceOffset),
                                             static_cast<float>(f.formantRatio), e.effect);
            T = (g == 0.0f || g == 1.0f) ? d : (g * s + 1.0 - s) * d;
        }
        // The period keeps its fraction: the output cursor carries it from grain to
        // grain and only the grain's start is cut to a whole frame. A period rounded
        // to whole frames would move the pitch by the rounding (a 1 kHz tone, marks
        // 44 or 45 frames apart, a fifth up came out at 1510 Hz instead of 1498 Hz).
        T = std::clamp(T, 1.0, 3000.0);
        p.synthesisPeriod = T;
        p.outputCursor += T;
        p.outputPosition = static_cast<int32_t>(p.outputCursor - d);
        p.grainSource = p.markPrevious;
        e.segmentFadeIn = std::clamp(d, 1, 30000);
        e.segmentFadeOut = std::clamp(p.markNext - p.markCurrent, 1, 30000);
        if (first) e.segmentFadeIn = 0, first = 0;
        p.outputPosition = std::max({p.outputPosition, s0, p.start});
        p.sourcePosition = p.markNext;
        result = RenderSegment(e, p.markPrevious, p.outputPosition, L, p, 4, 0, 0);
        if (e.source.readOffset + L >= p.sourceLimit && p.markPrevious + L >= p.sourceLimit && e.endMode == 2)
            p.ended = 1, e.endReached = 1;
    }
    return result;
}
