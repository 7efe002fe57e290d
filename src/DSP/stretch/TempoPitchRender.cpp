// The real-time tempo-pitch render of a tempo-pitch effect.
#include "DSP/stretch/TempoPitchRender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "AudioEffects/effects/AdvPitchShifter.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/core/EffectRunState.h"
#include "engine/base/Messages.h"

float ClampTempo(float tempo, int32_t bits) {
    if (tempo == 0.0f) return 1.0f;
    return (bits & 128) ? std::clamp(tempo, 0.1f, 10.0f) : std::clamp(tempo, 0.25f, 4.0f);
}

namespace {
bool InClassA(float t) { return (t > 4.0f && t <= 10.0f) || (t >= 0.1f && t < 0.25f); }
bool InClassB(float t) { return (t > 2.0f && t <= 4.0f) || (t >= 0.25f && t < 0.5f); }
bool InClassC(float t) { return t >= 0.5f && t <= 2.0f; }
}  // namespace

int32_t TempoClassMultiplier(float t, float prev) {
    // A change of class rebuilds the engine with the multiplier of the new tempo's
    // class (A 5, B 2, C 1).
    if (InClassA(t) == InClassA(prev) && InClassB(t) == InClassB(prev) && InClassC(t) == InClassC(prev)) return 0;
    return InClassA(t) ? 5 : InClassB(t) ? 2 : 1;
}

int32_t RingSizeForBits(int32_t bits, uint32_t options, int32_t streamMarkers) {
    const bool patched = (options & 1) && streamMarkers > 1;
    int32_t size = 90000;
    if (bits & 16) size = 40000;
    if (bits & 2) size = 90000;
    if (bits & 512) size = 30000;
    if (bits & 4) size = patched ? 30000 : 90000;
    if (bits & (32 | 8)) size = patched ? 28000 : 70000;
    if (bits & 128) size = 40000;
    return size;
}

float TempoRatio(float tempo, float pitch) {
    float ratio = 1.0f / std::fabs(tempo);
    // A ratio within a hair of 1 keeps the stretcher out of its plain-copy path.
    if (!(ratio == 1.0f && pitch != 1.0f)) {
        if (ratio >= 1.0f && ratio <= 1.00001f) ratio = 1.00001f;
        else if (ratio >= 0.999999f && ratio < 1.00001f) ratio = 0.999999f;
    }
    return ratio;
}

void ResetRunStateRing(TempoPitchRun& run) {
    if (!run.ring.data.empty() || !run.ring.data16.empty()) ResetInputRing(run.ring);
}

void ReleaseTempoPitchEngine(TempoPitchRun& run) {
    ReleaseInputRing(run.ring);
    run.engine.reset();
    run.engineBuilt = 0;
}

namespace {

void CreateTempoPitchEngine(TempoPitchRun& run, int32_t multiplier) {
    ReleaseTempoPitchEngine(run);
    run.ring.pull = run.pull;
    run.ring.blockBeats = run.blockBeats;
    run.ring.pull16 = run.pull16;
    run.ring.pullContext = run.pullContext;
    CreateInputRing(run.ring, 1, run.ringSize, run.sixteenBit && run.pull16 ? 1 : 0);
    run.engine = std::make_unique<TSPSEngine>(multiplier);
    run.engineBuilt = 1;
}

void FactorsByPitch(TSPSEngine& e, float pitch) {
    if (pitch == 0.0f) {
        e.resampleFactor = e.factors.segmentPitchFactor = e.requestedFactor = 1.0;
    } else {
        e.resampleFactor = SemitonesToRatio(pitch);
        e.factors.segmentPitchFactor = e.requestedFactor = e.resampleFactor;
    }
}

void KindsByQuality(TSPSEngine& e, TSPSParams& p, int32_t quality) {
    if (quality == 24) p.resampleKind = p.resampleKind16 = e.factors.automated ? 0 : 24;
    else if (quality == 0) p.resampleKind = p.resampleKind16 = 0;
}

// The automated pitch at an automation position: the run's reader at the stream
// position the automation counts from plus the position.
float ReadRunAutomation(void* context, int32_t position, bool* hasData) {
    auto* run = static_cast<TempoPitchRun*>(context);
    if (!run || !run->automatedPitch) {
        if (hasData) *hasData = false;
        return 0.0f;
    }
    return run->automatedPitch(run->automationContext, run->automationBase + position, hasData);
}

void ApplyParams(TSPSEngine& e) {
    e.factors.requestedRatio = e.params.requestedRatio;
    SetUpStretchFactors(e, e.params, e.params.requestedRatio);
    // A resample kind outside 0 .. 24 is told to the trace; the resampler treats
    // it as it treats any kind but the sinc's.
    auto outside = [](int32_t k) { return k < 0 || k > 24; };
    if (outside(e.resampleKind) || outside(e.resampleKind16) || outside(e.params.resampleKind) ||
        outside(e.params.resampleKind16))
        EngineTrace("Parameter ResamQuality ungültig");
}

// The pitch-curve voice's source from the advanced pitch shifter: its curve
// buffer (a float a value) and the curve's span, start and flags.
void PitchCurveFromEffect(TSPSEngine& e, CAudioEffect* effect, int32_t bits) {
    PitchCurveSource& v = e.voice;
    v.curve = nullptr;
    v.count = 0;
    if (!effect) return;
    if (CAudioParameterBuffer* b = effect->GetParameterBuffer(kApsPitchCurveBuffer)) {
        // The count is what the buffer's bytes hold, never more.
        v.curve = reinterpret_cast<const float*>(b->GetData());
        v.count = v.curve ? b->GetByteSize() / 4 : 0;
        b->Unlock();
    }
    double length = effect->GetParameterValue(kApsSampleLength);
    const float factor = effect->GetParameterValue(kApsTimeFactor);
    if (factor != 1.0f) length /= ClampTempo(factor, bits);
    v.sampleLength = static_cast<int32_t>(std::min(length, 2147483647.0));
    v.startSample = static_cast<int32_t>(std::min(effect->GetParameterValue(kApsStartSample), 2147483647.0f));
    v.formantFlag = effect->GetParameterValue(kApsFlagFormant) > 0.5f ? 1 : 0;
    v.modeFlag = effect->GetParameterValue(kApsFlagMode) > 0.5f ? 1 : 0;
    v.accord = static_cast<int32_t>(effect->GetParameterValue(kApsAccord));
}

}  // namespace

int32_t RenderTempoPitch(TempoPitchRun& run, const TempoPitchBlock& b, float* buffer, int32_t samples) {
    return RenderTempoPitch(run, b, buffer, nullptr, samples);
}

int32_t RenderTempoPitch(TempoPitchRun& run, const TempoPitchBlock& b, float* buffer, int16_t* buffer16,
                         int32_t samples) {
    const int32_t sixteen = run.sixteenBit && run.pull16 ? 1 : 0;
    if ((sixteen ? !buffer16 : !buffer) || samples <= 0) return 0;
    const int32_t rate = b.sampleRate > 0 ? b.sampleRate : 44100;
    int32_t bits = b.algorithmBits;
    float tempo = ClampTempo(b.tempo, bits);
    float pitch = std::clamp(b.pitch, -12.0f, 12.0f);

    run.ringSize = RingSizeForBits(bits, b.options, b.streamMarkers);
    if (!run.engineBuilt) {
        CreateTempoPitchEngine(run, 1);
        run.previousTempo = 1.0f;
        run.sizeMultiplier = 1;
        run.builtRingSize = run.ringSize;
        run.engine->params.defaultOverlap = 1000;
    }
    // A ring of the other sample format is made anew, as a new ring size is.
    if (run.ringSize != run.builtRingSize || run.ring.holds16Bit != sixteen) {
        CreateTempoPitchEngine(run, 1);
        run.builtRingSize = run.ringSize;
    }
    if (bits != 0) {
        const int32_t m = TempoClassMultiplier(tempo, run.previousTempo);
        if (m) {
            run.sizeMultiplier = m;
            CreateTempoPitchEngine(run, m);
            run.previousTempo = tempo;
            run.builtRingSize = run.ringSize;
        }
    }
    // A ring without its data leaves the block as it is.
    if (!run.engine || (sixteen ? run.ring.data16.empty() : run.ring.data.empty())) return 0;
    TSPSEngine& e = *run.engine;
    TSPSParams& p = e.params;
    p.algorithmBits = bits;
    e.effect = run.effect;
    e.sixteenBitMode = run.ring.holds16Bit;
    e.source.sixteenBit = run.ring.holds16Bit;
    e.streamMarkers = b.streamMarkers;
    e.source.sourceKind = 1;
    e.source.ring = &run.ring;
    e.source.mono = 0;
    const bool fresh = run.ring.fresh != 0;

    const float ratio = TempoRatio(tempo, pitch);
    if (bits & 128) tempo = pitch = 1.0f;  // pure resampling: the ratio does both
    e.factors.automated = 0;
    // Pitch automation: the automated pitch, read frame by frame, becomes a ring of
    // per-frame resample factors; the block's pitch is their mean, and the frames
    // the block needs follow from their sum. The pitch-curve voice (64) takes the
    // block's pitch and frames from them too, while its grains read the automation
    // at their marks; the monophonic voice (16) stays out. Pure resampling keeps
    // one factor per input frame.
    double automatedValues = 0.0;
    if ((b.options & 4) && b.automatedPitch && !(bits & 16)) {
        PitchAutomation& a = e.automation;
        e.factors.automated = 1;
        // An automated pitch runs the engine on blocks of twice the studio size.
        run.sizeMultiplier = 2;
        a.listMode = (bits & 128) ? 0 : 1;
        a.direction = 0;
        const int32_t listSize = static_cast<int32_t>(
            (4.0 * StudioBufferFrames() + 80000) * ((bits & 4) ? 1.0 : tempo));
        const bool restart = fresh || a.listSize != listSize || a.list.empty();
        if (restart) {
            a.listSize = listSize;
            a.list.assign(static_cast<size_t>(listSize) + 1000, 1.0f);
            a.writeIndex = a.readIndexList = a.consumeIndex = a.wrapCount = 0;
            a.readIndex = a.lastReadIndex = 0;
            a.computedFrames = a.totalFrames = a.drift = a.requested = 0;
            a.average = 1.0;
            a.holdFrom = a.heldValue = a.frozen = a.pending = 0;
            a.preRoll = (bits & 512) ? static_cast<int32_t>(30000 * tempo)
                        : (bits & 4) ? 70000
                        : (bits & 8) ? static_cast<int32_t>(70000 * tempo)
                                     : 10000;
            run.automatedPitch = b.automatedPitch;
            run.automationContext = b.automationContext;
            run.automationBase = b.streamPosition;
            SetAutomationSource(a, ReadRunAutomation, &run, 0, 1, tempo);
        }
        // Otherwise the source stays bound as the last block left it, at the
        // stream position it reached: the smoothing goes on.
        run.automatedPitch = b.automatedPitch;
        run.automationContext = b.automationContext;
        // The one-pole smoothing of the automated pitch: 2.2 / (rate x ln(T + 1)).
        const double T = b.smoothingTime;
        a.smoothing = T > 0.0 ? static_cast<float>(std::clamp(2.2 / (rate * std::log(T + 1.0)), 0.0, 1.0)) : 0.0f;
        if (!(bits & 4)) {
            int32_t frames = 0;
            double r = 1.0, semitones = 0.0;
            ComputeAutomatedFactors(a, samples / 2, &frames, &r, &semitones, 0, tempo);
            pitch = static_cast<float>(std::clamp(semitones, -24.0, 24.0));
            if ((bits & 8) && std::fabs(pitch) <= 0.05f) pitch = 0.0f;
            automatedValues = std::trunc(frames * static_cast<double>(tempo) * 2.0);
        } else {
            pitch = 0.0f;
        }
    }
    p.requestedRatio = ratio;
    p.pitchSemitones = pitch;
    p.methodType = 1;
    e.pureResampling = 0;
    e.detectorMode = 1;
    if (fresh) run.pulled = 0;

    // The configuration rows, in this order; bit 2 without stream markers becomes 8.
    double needed = 0.0;
    const int32_t frames = samples / 2;
    run.failed = 0;
    e.nextCurvature = 0.0;
    e.automation.direction = 0;
    auto bypassRule = [&] {
        if (e.resampleFactor == 1.0 && !e.factors.automated) e.resampleBypass = 1;
    };
    if ((bits & 2) && !(bits & 64) && b.streamMarkers < 2) bits = 8, p.algorithmBits = 8;
    if (bits & 64) {
        // The pitch-curve voice: pitch-synchronous grains whose pitch follows the
        // effect's automation (or its curve); the grains carry the pitch.
        p.methodType = 4;
        e.algorithm = 3, e.analysisKind = 2, e.detectorMode = 3, e.slotCount = 800;
        e.resampleBypass = 1;
        PitchCurveFromEffect(e, run.effect, bits);
        e.factors.segmentPitchFactor = b.formant;
        e.resampleFactor = e.requestedFactor = SemitonesToRatio(pitch);
        e.fadeShape = 0;
        e.voicePitchMode = 1;
        e.factors.formantRatio = 1.0;
        ApplyParams(e);
        needed = samples / ratio;
    } else if (bits & 2) {
        // Multiband marker stretching: sections between the stream's beats, the
        // pitch carried by the segments.
        p.methodType = 5;
        e.algorithm = 4, e.analysisKind = 1, e.detectorMode = 4, e.slotCount = 800;
        bypassRule();
        e.pureResampling = 0;
        e.beatListChoice = 0;
        p.resampleKind = p.resampleKind16 = 0;
        e.fadeShape = 0;
        e.beatThreshold = 15.0f;
        e.resampleFactor = 1.0;
        e.factors.segmentPitchFactor = e.requestedFactor = pitch == 0.0f ? 1.0 : SemitonesToRatio(pitch);
        ApplyParams(e);
        needed = samples / e.factors.stretchRatio;
    } else if (bits & 512) {
        // "Smooth": the phase vocoder, its size from the "smooth" setting.
        p.methodType = 2;
        e.algorithm = 2, e.analysisKind = 0, e.detectorMode = 2, e.slotCount = 500;
        bypassRule();
        p.smoothing = b.smooth;
        e.pvoc.quality = b.smooth;
        KindsByQuality(e, p, b.quality);
        e.beatListChoice = 0;
        e.fadeShape = 0;
        FactorsByPitch(e, pitch);
        ApplyParams(e);
        needed = samples / e.factors.stretchRatio;
    } else if (bits & 32) {
        // "Beat Marker Stretching": a grain process for every section between
        // beats, so that the attacks at the beats stay as they are.
        p.methodType = 5;
        e.algorithm = 4, e.analysisKind = 1, e.detectorMode = 1, e.slotCount = 250;
        bypassRule();
        e.fixedOverlap = b.longTransition ? 0 : 1;
        KindsByQuality(e, p, b.quality);
        e.beatListChoice = ((b.options & 1) && b.streamMarkers > 1) ? 0 : 1;
        e.beatThreshold = 5.0f;
        e.fadeShape = 0;
        FactorsByPitch(e, pitch);
        ApplyParams(e);
        needed = std::nearbyint(samples / e.factors.stretchRatio);
    } else if (bits & 4) {
        p.methodType = 3;
        e.algorithm = 0, e.analysisKind = 1, e.detectorMode = 0;
        e.automation.direction = 1;
        e.resampleBypass = 1;
        // A source patched with beats slices at the stream's beats; otherwise at
        // the onsets the detector finds.
        e.beatListChoice = ((b.options & 1) && b.streamMarkers > 1) ? 0 : 1;
        e.beatThreshold = 5.0f;
        p.resampleKind = p.resampleKind16 = 0;
        e.fadeShape = 0;
        FactorsByPitch(e, pitch);
        ApplyParams(e);
        needed = samples / e.factors.stretchRatio;
    } else if (bits & 8) {
        p.methodType = 1;
        e.algorithm = 1, e.analysisKind = 1, e.detectorMode = 1, e.slotCount = 100;
        bypassRule();
        KindsByQuality(e, p, b.quality);
        e.beatThreshold = 5.0f;
        e.fadeShape = 0;
        FactorsByPitch(e, pitch);
        ApplyParams(e);
        needed = std::nearbyint(samples / e.factors.stretchRatio);
    } else if (bits & 128) {
        p.methodType = 1;
        e.algorithm = 1, e.analysisKind = 0, e.detectorMode = 1, e.slotCount = 100;
        e.pureResampling = 1;
        if (!e.factors.automated) {
            e.resampleFactor = e.factors.segmentPitchFactor = e.requestedFactor = ratio;
            p.resampleKind = p.resampleKind16 = 24;
            p.requestedRatio = ratio;
        } else {
            // The automated pitch sets the rate: the resampler follows the factors
            // frame by frame, the block's ratio is their mean.
            p.resampleKind = p.resampleKind16 = 0;
            const float r = static_cast<float>(1.0 / std::pow(kSemitoneBase, static_cast<double>(pitch)));
            p.requestedRatio = r;
            e.resampleFactor = e.factors.segmentPitchFactor = e.requestedFactor = r;
        }
        e.fadeShape = 0;
        ApplyParams(e);
        needed = samples / p.requestedRatio;
    } else if (bits & 16) {
        // "Monophonic Voice": pitch-synchronous grains on the pitch marks; the
        // grains carry the pitch, so the resampler stays out.
        p.methodType = 4;
        e.algorithm = 3, e.analysisKind = 2, e.detectorMode = 3, e.slotCount = 800;
        e.resampleBypass = 1;
        e.resampleFactor = e.requestedFactor = SemitonesToRatio(pitch);
        e.fadeShape = 0;
        e.voicePitchMode = 0;
        p.resampleKind = p.resampleKind16 = 0;
        e.voice.formantFlag = (b.options & 2) ? 0 : 1;
        e.voice.modeFlag = 0;
        e.factors.formantRatio = 1.0 / std::pow(kSemitoneBase, static_cast<double>(b.formant));
        ApplyParams(e);
        needed = samples / ratio;
    } else {
        run.failed = 1;
        return 0;
    }
    // The automated frames stand for the block's need where the resampler or the
    // grains follow the automation's factors: pure resampling and the pitch-curve
    // voice; the stretching rows keep their own.
    if (e.factors.automated && automatedValues > 0.0 && (bits & (64 | 128))) needed = automatedValues;
    needed = std::trunc(needed);

    const int32_t blockSize = static_cast<int32_t>(static_cast<uint32_t>(StudioBufferFrames() * run.sizeMultiplier * 2) &
                                                   0x7fffffffu);
    int32_t pullAmount;
    if (!fresh) {
        pullAmount = run.ringSize - run.pulled + 2 * MaxProcessSource(e) + static_cast<int32_t>(needed);
        if ((bits & (16 | 64)) && pullAmount < 0) pullAmount = 2 * static_cast<int32_t>(needed);
    } else {
        run.ring.fresh = 0;
        p.sampleRate = p.outputRate = rate;
        e.fifoSize = blockSize;
        // The set-up restarts the automation's reading; the automation of this
        // block has already read ahead and goes on from there.
        const int32_t automationRead = e.automation.readIndex;
        SetUpFromParams(e, p);
        if (e.factors.automated) e.automation.readIndex = automationRead;
        ApplyParams(e);
        InitProcessTable(e);
        run.pulled = 0;
        pullAmount = static_cast<int32_t>(0.9 * run.ringSize + needed);
    }
    // The stream's "Beat" markers go into the beat list as the ring is filled; the
    // algorithms that find their own beats run the detector over what came in (the
    // voice grains feed their pitch-mark analyser themselves, as far as they read).
    if (pullAmount > 0) {
        ReadInputRing(run.ring, e, nullptr, 0, (run.pulled + pullAmount) / 2, 1, 0);
        const bool analyse = !(bits & 128) &&
                             ((e.algorithm == 3 && e.analysisKind == 2) ||
                              (e.analysisKind == 1 &&
                               ((e.algorithm == 1 && b.streamMarkers < 4) ||
                                ((e.algorithm == 0 || e.algorithm == 4 || e.algorithm == 6) &&
                                 (e.beatListChoice == 1 || b.streamMarkers < 2)))));
        if (analyse) RunCoreAnalysis(e, run.pulled / 2, pullAmount / 2, fresh ? 1 : 0);
        run.pulled += pullAmount;
    }
    if (needed < 1 || samples < 1) return 0;
    ApplyParams(e);
    // The work block of the engine's format holds the block's frames before and
    // after the resampler.
    const size_t least = static_cast<size_t>(
        std::max(2.0 * std::max(frames, e.inputFrames) + 1000, 2 * (frames / std::min(e.resampleFactor, 1.0) + 4 * blockSize)));
    const size_t grown = static_cast<size_t>(2 * (frames / std::min(e.resampleFactor, 1.0) + 4 * blockSize) + 1000);
    if (sixteen) {
        if (e.workBlock16.size() < least) e.workBlock16.resize(std::max(least, grown));
        ProcessCoreBlock(e, nullptr, e.workBlock16.data(), frames, blockSize * 4 + 10);
        std::memcpy(buffer16, e.workBlock16.data(), static_cast<size_t>(samples) * sizeof(int16_t));
    } else {
        if (e.workBlock.size() < least) e.workBlock.resize(std::max(least, grown));
        ProcessCoreBlock(e, e.workBlock.data(), frames, blockSize * 4 + 10);
        std::memcpy(buffer, e.workBlock.data(), static_cast<size_t>(samples) * sizeof(float));
    }
    run.totalSamples += samples;
    run.totalNeeded += static_cast<int64_t>(needed);
    // The automation source follows the stream: the next block reads on from the
    // input frames taken so far (a start of 0 would restart the smoothing), at
    // this block's tempo.
    if (e.factors.automated)
        SetAutomationSource(e.automation, ReadRunAutomation, &run,
                            static_cast<int32_t>(std::clamp<int64_t>(run.totalNeeded / 2, 1, INT32_MAX)), 1, tempo);
    return samples;
}

// ---------------------------------------------------------------------------
// The engine of the tempo-pitch effects

int32_t StreamBlockBeats(const EffectFillContext* ctx, int32_t* positions, int32_t capacity) {
    if (!ctx || !positions || capacity <= 0) return 0;
    int32_t n = 0;
    int32_t walked = 0;
    for (const StreamMarker* m = HeadOf<StreamMarker>(&ctx->pendingMarkers);
         m && n < capacity && walked < ctx->pendingMarkerCount; m = NextOf(m), ++walked)
        if (strcasecmp(m->name, "Beat") == 0) positions[n++] = m->position;
    // A looped stream ends its last section at its end: an entry at the later of
    // the data end and the loop end.
    int32_t dataEnd = -1, loopEnd = -1;
    if (FindStreamEndMarkers(ctx, &dataEnd, &loopEnd, nullptr) && loopEnd >= 0 && n < capacity)
        positions[n++] = std::max(dataEnd, loopEnd);
    return n;
}

namespace {

struct EffectStretchState {
    TempoPitchRun run;
    CAudioEffect* effect = nullptr;
    int32_t isFloat = 1;
    std::vector<uint8_t> pullBuffer;
    int32_t reported = 0;
};

// While it lives, the effect's fill context asks for the stream at `position`, with its
// markers: the engine reads its stream at its own pace, so a request names the frame.
class StreamPositionPull {
public:
    StreamPositionPull(CAudioEffect* effect, int32_t position) : ctx_(effect->GetFillContext()) {
        if (!ctx_) return;
        ctx_->position = position;
        ctx_->contextFlags |= kFillAtStreamPosition | kFillWantsMarkers;
    }
    ~StreamPositionPull() {
        if (ctx_) ctx_->contextFlags &= ~kFillAtStreamPosition;
    }
    StreamPositionPull(const StreamPositionPull&) = delete;
    StreamPositionPull& operator=(const StreamPositionPull&) = delete;

private:
    EffectFillContext* ctx_;
};

// The effect's input, pulled through its fill source, as stereo floats.
int32_t PullEffectInput(void* context, float* dst, int32_t position, int32_t frames) {
    auto* st = static_cast<EffectStretchState*>(context);
    if (!st || !st->effect) return -1;
    const StreamPositionPull pull(st->effect, position);
    const int32_t bytes = frames * (st->isFloat ? 8 : 4);
    if (st->isFloat) return st->effect->FetchInput(dst, bytes, nullptr) < 0 ? -1 : 0;
    if (st->pullBuffer.size() < static_cast<size_t>(bytes)) st->pullBuffer.resize(static_cast<size_t>(bytes));
    if (st->effect->FetchInput(st->pullBuffer.data(), bytes, nullptr) < 0) return -1;
    const auto* s = reinterpret_cast<const int16_t*>(st->pullBuffer.data());
    for (int32_t i = 0; i < 2 * frames; ++i) dst[i] = s[i] * (1.0f / 32768.0f);
    return 0;
}

// The input of a 16-bit chain, straight into the 16-bit ring.
int32_t PullEffectInput16(void* context, int16_t* dst, int32_t position, int32_t frames) {
    auto* st = static_cast<EffectStretchState*>(context);
    if (!st || !st->effect) return -1;
    const StreamPositionPull pull(st->effect, position);
    return st->effect->FetchInput(dst, frames * 4, nullptr) < 0 ? -1 : 0;
}

// The "Beat" markers that came with the effect's last pull, as frames of that pull.
int32_t EffectBlockBeats(void* context, int32_t* positions, int32_t capacity) {
    auto* st = static_cast<EffectStretchState*>(context);
    return StreamBlockBeats(st && st->effect ? st->effect->GetFillContext() : nullptr, positions, capacity);
}

// The run states by the fill context of their effect (for the stream's data end).
std::vector<std::pair<const EffectFillContext*, EffectStretchState*>> g_ByContext;

int32_t RenderForEffect(CAudioEffect* effect, void** state, void* buffer, int32_t bytes, int32_t isFloat,
                        const TempoPitchBlock* block) {
    if (!effect || !state || !buffer || !block || bytes <= 0) return 0;
    auto* st = static_cast<EffectStretchState*>(*state);
    if (!st) {
        st = new EffectStretchState;
        st->run.pull = PullEffectInput;
        st->run.pull16 = PullEffectInput16;
        st->run.blockBeats = EffectBlockBeats;
        st->run.pullContext = st;
        *state = st;
    }
    if (const EffectFillContext* ctx = effect->GetFillContext()) {
        bool known = false;
        for (auto& entry : g_ByContext)
            if (entry.second == st) entry.first = ctx, known = true;
        if (!known) g_ByContext.emplace_back(ctx, st);
    }
    st->effect = effect;
    st->run.effect = effect;
    st->isFloat = isFloat;
    st->run.sixteenBit = isFloat ? 0 : 1;
    const int32_t samples = bytes / (isFloat ? 4 : 2);
    // A 16-bit chain's engine exchanges 16-bit samples with it.
    const int32_t n = isFloat ? RenderTempoPitch(st->run, *block, static_cast<float*>(buffer), samples)
                              : RenderTempoPitch(st->run, *block, nullptr, static_cast<int16_t*>(buffer), samples);
    if (st->run.failed && !st->reported) {
        st->reported = 1;
        InternalFailure("tempo-pitch: the chosen algorithm is not available", __FILE__, __LINE__, 0);
    }
    return n;
}

void ResetRingForEffect(void* state) {
    if (auto* st = static_cast<EffectStretchState*>(state)) ResetRunStateRing(st->run);
}

void ReleaseForEffect(void** state) {
    if (!state || !*state) return;
    auto* st = static_cast<EffectStretchState*>(*state);
    for (size_t i = 0; i < g_ByContext.size(); ++i)
        if (g_ByContext[i].second == st) {
            g_ByContext.erase(g_ByContext.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    ReleaseTempoPitchEngine(st->run);
    delete st;
    *state = nullptr;
}

// Where the stream of an effect's input ends: the engine's open processes end there.
void ApplyStreamEnd(EffectFillContext* ctx, int64_t position, float ratio) {
    if (!ctx || position < 0 || std::fabs(ratio) < 0.000001f) return;
    for (auto& entry : g_ByContext)
        if (entry.first == ctx && entry.second->run.engine)
            SetOpenProcessEnds(*entry.second->run.engine, static_cast<int32_t>(std::min<int64_t>(position, 0x7fffffff)),
                               ratio);
}

}  // namespace

void InstallTempoPitchEngine() {
    EffectHostHooks& h = GetEffectHostHooks();
    h.SetTempoPitchDataEnd = ApplyStreamEnd;
    h.RenderTempoPitch = RenderForEffect;
    h.ReleaseTempoPitch = ReleaseForEffect;
    h.ResetTempoPitchRing = ResetRingForEffect;
}
