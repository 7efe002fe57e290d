// The stretch core's block cycle: the ratio split between stretcher and
// resampler, the overlap table, the output FIFO with its adaptive lead, and the
// engine's construction, set-up and the global engine.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/stretch/beat/BeatDetector.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "engine/Records.h"
#include "platform/dsp/Resampler.h"

namespace {

int32_t g_StudioBuffer = 4000;
int32_t g_RealTimeBuffer = 8000;
double g_ResaFactor = 1.0;
TSPSEngine* g_Global = nullptr;
TSPSParams g_GlobalParams;

// The overlap table: (bound, long, short) at 44100 Hz.
struct OverlapRow {
    double bound;
    int32_t longOverlap, shortOverlap;
};
constexpr OverlapRow kAbove[] = {
    {1.99, 900, 900},    {1.851, 1200, 1000}, {1.751, 1500, 1000}, {1.651, 1800, 1100}, {1.51, 2400, 1250},
    {1.451, 2900, 1325}, {1.4, 3300, 1400},   {1.351, 3700, 1400}, {1.1251, 3900, 1450}, {1.08, 3300, 1300},
    {1.04, 3200, 1200},  {1.02, 3200, 1200},  {1.015, 2900, 1100}, {1.006, 1600, 1000}, {1.002, 1400, 1000},
};
constexpr OverlapRow kBelow[] = {
    {0.25, 900, 900},   {0.61, 1200, 1000}, {0.65, 1700, 1100}, {0.71, 2200, 1200}, {0.81, 2300, 1300},
    {0.85, 2600, 1200}, {0.951, 2800, 1200}, {0.965, 2600, 1100}, {0.975, 2400, 1100}, {0.99, 1900, 1000},
    {0.995, 1400, 1000},
};

void ApplyOverlapTable(TSPSEngine& e, double ratio) {
    if (ratio > 1.0) {
        // The row with the smallest bound the ratio is below.
        const OverlapRow* best = nullptr;
        for (const OverlapRow& r : kAbove)
            if (ratio < r.bound && (!best || r.bound < best->bound)) best = &r;
        if (best) e.longOverlap44 = best->longOverlap, e.shortOverlap44 = best->shortOverlap;
    } else if (ratio < 1.0) {
        const OverlapRow* best = nullptr;
        for (const OverlapRow& r : kBelow)
            if (ratio > r.bound && (!best || r.bound > best->bound)) best = &r;
        if (best) e.longOverlap44 = best->longOverlap, e.shortOverlap44 = best->shortOverlap;
    }
}

}  // namespace

namespace {
void DiscardTrace(const char*) {}
}  // namespace

EngineTraceHook& EngineTraceSink() {
    static EngineTraceHook sink = DiscardTrace;
    return sink;
}

void EngineTrace(const char* text) {
    if (EngineTraceHook h = EngineTraceSink()) h(text);
}

SincSetup::SincSetup() = default;
SincSetup::~SincSetup() = default;
SincSetup& SincSetup::operator=(SincSetup&&) noexcept = default;
TSPSEngine& TSPSEngine::operator=(TSPSEngine&&) noexcept = default;

double SemitonesToRatio(double s) {
    if (s == -12.0) return 2.0;
    if (s == 12.0) return 0.5;
    return 1.0 / std::pow(kSemitoneBase, s);
}

int32_t StudioBufferFrames() { return g_StudioBuffer; }
int32_t RealTimeBufferFrames() { return g_RealTimeBuffer; }
double ResaFactor() { return g_ResaFactor; }
void SetStretchEngineSizes(int32_t studioBuffer, int32_t realTimeBuffer, double resaFactor) {
    g_StudioBuffer = studioBuffer;
    g_RealTimeBuffer = realTimeBuffer;
    g_ResaFactor = resaFactor;
}

TSPSEngine::TSPSEngine(int32_t sizeMultiplier) {
    slots.resize(kMaxGrainSlots);
    ResetStretcher(*this);
    beatListCapacity = 15000;
    sampleRate = 44100;
    beatThreshold = 5.0f;
    automation.start = 0;
    fifoSize = static_cast<int32_t>(static_cast<uint32_t>(g_StudioBuffer * sizeMultiplier * 2) & 0x7fffffffu);
}

TSPSEngine::~TSPSEngine() {
    FreeCoreBuffers(*this);
    FreeBeatList(*this);
}

void FreeBeatList(TSPSEngine& e) { std::vector<int32_t>().swap(e.beatList); }

void ResetProgress(BlockProgress& b) { b = BlockProgress{}; }

void SetUpStretchFactors(TSPSEngine& e, TSPSParams& p, double ratio) {
    StretchFactors& f = e.factors;
    e.resampleKind = p.resampleKind;
    e.resampleKind16 = p.resampleKind16;
    switch (e.algorithm) {
        case 1: case 2: case 4:
            f.requestedRatio = ratio;
            f.segmentPitchFactor = 1.0;
            f.furtherRatio[0] = f.furtherRatio[1] = 1.0;
            f.pvocSegments = e.algorithm == 2 ? 1 : 0;
            f.stretchRatio = f.requestedRatio / e.resampleFactor;
            f.ratioCopy = f.requestedRatio;
            break;
        case 0:
            e.resampleFactor = 1.0;
            f.requestedRatio = f.stretchRatio = f.ratioCopy = ratio;
            f.pvocSegments = 0;
            break;
        case 3:
            if (e.resampleFactor == 0.0) e.resampleFactor = 1.0;
            if (f.segmentPitchFactor == 0.0) f.segmentPitchFactor = 1.0;
            f.requestedRatio = f.stretchRatio = f.ratioCopy = ratio;
            f.furtherRatio[0] = e.resampleFactor;
            f.pvocSegments = 0;
            break;
        default:
            break;
    }
    if (e.pureResampling) {
        f.requestedRatio = f.ratioCopy = e.resampleFactor;
        f.stretchRatio = f.segmentPitchFactor = 1.0;
        f.furtherRatio[0] = f.furtherRatio[1] = 1.0;
        f.pvocSegments = 0;
    }
    if (f.segmentPitchFactor == 0.0) f.segmentPitchFactor = 1.0;
    if (f.stretchRatio > 1.99 || f.stretchRatio < 0.61) p.defaultOverlap = 900;
    e.shortOverlap44 = e.longOverlap44 = p.defaultOverlap;
    if (e.algorithm == 1 || e.algorithm == 4 || e.algorithm == 6) ApplyOverlapTable(e, f.stretchRatio);
    if (e.fixedOverlap) {
        e.ShortOverlap = e.LongOverlap = static_cast<int32_t>(e.sampleRate * 0.021541950113378686);
    } else {
        e.ShortOverlap = static_cast<int32_t>(static_cast<double>(e.sampleRate * e.shortOverlap44) * (1.0 / 44100));
        e.LongOverlap = static_cast<int32_t>(static_cast<double>(e.sampleRate * e.longOverlap44) * (1.0 / 44100));
    }
    if (e.ShortOverlap < 200) e.ShortOverlap = 900;
    if (e.LongOverlap < 200) e.LongOverlap = 900;
    if (!f.automated) f.effectiveFactor = f.stretchRatio;
}

void AllocCoreBuffers(TSPSEngine& e) {
    if (e.fifoSize < 0) return;
    // The work block holds fifoSize x 2 stereo frames plus a margin; the FIFO wraps
    // after 4 x fifoSize values.
    const size_t work = static_cast<size_t>(e.fifoSize) * 2 + 1000;
    if (e.sixteenBitMode) {
        // 16-bit mode: the scratch of fifoSize x 4 + 2000 bytes and a ring of
        // 4 x fifoSize + 1000 values.
        if (e.workBlock16.size() < work) e.workBlock16.assign(work, 0);
        const size_t ring16 = static_cast<size_t>(4) * e.fifoSize + 1000;
        if (e.fifo16.size() < ring16) e.fifo16.assign(ring16, 0);
    } else {
        if (e.workBlock.size() < work) e.workBlock.assign(work, 0.0f);
        const size_t ring = static_cast<size_t>(4) * (e.fifoSize + 250);
        if (e.fifo.size() < ring) e.fifo.assign(ring, 0.0f);
    }
    e.fifoSizeAllocated = e.fifoSize;
    if (e.beatList.size() < static_cast<size_t>(e.beatListCapacity) + 1)
        e.beatList.assign(static_cast<size_t>(e.beatListCapacity) + 1, 0);
    if (e.markerList.size() < 101) e.markerList.assign(101, 0);
    if (e.workingMarkers.size() < 101) e.workingMarkers.assign(101, 0);
    if (e.correlationScratch.empty()) e.correlationScratch.reserve(2 * (65536 * 2 + 2));
    // The segments' stores: the slots in use at once (the phase vocoder's overlapping
    // frames take the most) and the correlation and work segments hold up to a work
    // block each; reserved here, they are not allocated while playing.
    const size_t segment = work;
    for (size_t i = 0; i < e.slots.size() && i < static_cast<size_t>(kPooledGrainSlots); ++i) {
        if (e.sixteenBitMode) {
            for (std::vector<int16_t>* v : {&e.slots[i].store16, &e.slots[i].storeResampled16})
                if (v->capacity() < segment) v->reserve(segment);
        } else {
            for (std::vector<float>* v : {&e.slots[i].store, &e.slots[i].storeResampled})
                if (v->capacity() < segment) v->reserve(segment);
        }
    }
    for (GrainSlot* s : {&e.workSegment, &e.correlation[0], &e.correlation[1]})
        if (s->store.capacity() < segment) s->store.reserve(segment);
}

void FreeCoreBuffers(TSPSEngine& e) {
    std::vector<float>().swap(e.workBlock);
    std::vector<float>().swap(e.fifo);
    std::vector<int16_t>().swap(e.workBlock16);
    std::vector<int16_t>().swap(e.fifo16);
    FreeBeatList(e);
    ReleaseAllSlots(e);
    for (GrainSlot& s : e.slots) {
        std::vector<float>().swap(s.store);
        std::vector<float>().swap(s.storeResampled);
        std::vector<int16_t>().swap(s.store16);
        std::vector<int16_t>().swap(s.storeResampled16);
    }
    std::vector<float>().swap(e.pvoc.scratch16);
    e.sinc.converter.reset();
    std::vector<float>().swap(e.sinc.output);
    std::vector<float>().swap(e.automation.list);
}

void ResetCorePositions(TSPSEngine& e) {
    e.blockPosition = e.sourcePosition = e.startPosition;
    e.writtenValues = e.readValues = e.droppedValues = 0;
    e.fifoWrite = e.fifoRead = 0;
}

void ResetCoreState(TSPSEngine& e) {
    e.blockCounter = 0;
    e.endReached = 0;
    ReleaseAllSlots(e);
    ResetStretcher(e);
    e.beatListCapacity = 15000;
    if (e.beatDetector) ResetBeatDetector(*e.beatDetector, e.detectorMode);
    const bool plain = e.factors.segmentPitchFactor == 1.0;
    e.segmentFadeOut = plain ? 0 : 600;
    e.segmentFadeIn = plain ? 0 : 25;
    ResetProgress(e.progress);
    AllocCoreBuffers(e);
}

void AdjustLead(TSPSEngine& e, int32_t fill, int32_t h) {
    if (fill < 2 * h + 10) e.lead += 3;
    if (fill > 2 * h + 12) e.lead -= 1;
    if (fill > 2 * h + 1000) e.lead -= 100;
    if (fill > 2 * h + 2000) e.lead -= 1000;
    if (fill > 2 * h + 3000) e.lead -= 2000;
    if (fill > 2 * h + 4000) e.lead -= 3000;
    if (fill > 2 * h + 5000) e.lead -= 4000;
    e.lead = std::max(e.lead, -2);
}

namespace {
int32_t ActiveKind(const TSPSEngine& e) { return e.source.sixteenBitDestination ? e.resampleKind16 : e.resampleKind; }
int32_t SincDelay(const TSPSEngine& e) {
    return static_cast<int32_t>(2.0 * (64 * 0.5) * e.sinc.outputRate / e.sinc.inputRate);
}
}  // namespace

namespace {

// The part of a block before the stretcher runs: the first block's set-ups, the
// sinc switches and the input frames the block takes. Answers the active kind.
int32_t PrepareCoreBlock(TSPSEngine& e, int32_t outputFrames, int32_t maxBlockFrames) {
    const int32_t kind = ActiveKind(e);
    if (e.blockCounter == 0) {
        e.lead = 5;
        ClearLinearState(e.linear);
        ResetCorePositions(e);
        if (kind == 24) e.resampleFactor = SetUpSincResampler(e, maxBlockFrames, e.resampleFactor, 64);
        else if (kind == 0 || kind == 8) PrepareResampleBuffers(e, maxBlockFrames, e.resampleFactor, e.sixteenBitMode);
        e.sincLatency = kind == 24 ? SincDelay(e) : 0;
        e.sinc.dropDelay = 1;
    } else {
        e.sincLatency = 0;
        if ((e.requestedFactor != e.lastFactor || e.resampleKind16 != e.lastResampleKind) && e.resampleKind16 == 24)
            e.resampleFactor = SetUpSincResampler(e, maxBlockFrames, e.resampleFactor, 64);
        const bool into = e.resampleKind16 == 24 && e.lastResampleKind != 24;
        const bool outOf = e.lastResampleKind == 24 && e.resampleKind16 == 0;
        if (into || outOf) e.sinc.dropDelay = 1;
        if (outOf) ClearLinearState(e.linear);
    }
    e.lastFactor = e.requestedFactor;
    e.lastResampleKind = e.resampleKind16;

    // Under automation slicing keeps the previous block's frames (its slices take
    // their pitch themselves); a run that starts automated has no previous block
    // and would ask the slicer for nothing at all, block after block, so it takes
    // the frames of a block without automation.
    if (!e.factors.automated || (e.algorithm == 0 && e.inputFrames <= 0)) {
        if (e.resampleFactor == 1.0 || e.algorithm == 3)
            e.inputFrames = outputFrames;
        else
            e.inputFrames = static_cast<int32_t>(outputFrames / e.resampleFactor + 2 * e.sincLatency + e.lead);
    } else if (e.algorithm != 0) {
        e.inputFrames = e.automation.computedFrames;
    }
    e.inputFrames = std::max(e.inputFrames, 0);
    if (e.pureResampling) e.factors.stretchRatio = 1.0;
    return kind;
}

bool SkipsResampling(const TSPSEngine& e) {
    return e.algorithm == 3 ||
           (e.resampleFactor == 1.0 && e.resampleBypass && (!e.factors.automated || e.algorithm == 0));
}

}  // namespace

int32_t ProcessCoreBlock(TSPSEngine& e, float* buffer, int32_t outputFrames, int32_t maxBlockFrames) {
    if (!buffer || outputFrames <= 0) return 0;
    const int32_t kind = PrepareCoreBlock(e, outputFrames, maxBlockFrames);
    StretchBlock(e, buffer, e.inputFrames, e.blockCounter == 0);
    ++e.blockCounter;

    int32_t produced = outputFrames;
    if (!SkipsResampling(e)) produced = ResampleStage(e, buffer, e.inputFrames, outputFrames, e.resampleFactor, e.source.mono);
    const int32_t h = kind == 24 ? SincDelay(e) : 0;
    AdjustLead(e, e.writtenValues - e.readValues, h);
    return produced;
}

int32_t ProcessCoreBlock(TSPSEngine& e, float* buffer, int16_t* buffer16, int32_t outputFrames,
                         int32_t maxBlockFrames) {
    if (!e.sixteenBitMode) return ProcessCoreBlock(e, buffer, outputFrames, maxBlockFrames);
    if (!buffer16 || outputFrames <= 0) return 0;
    const int32_t kind = PrepareCoreBlock(e, outputFrames, maxBlockFrames);
    // The slots are mixed straight into the caller's 16-bit buffer, from which the
    // resampler and the 16-bit FIFO go on.
    StretchBlock(e, nullptr, buffer16, e.inputFrames, e.blockCounter == 0);
    ++e.blockCounter;

    int32_t produced = outputFrames;
    if (!SkipsResampling(e))
        produced = ResampleStage(e, buffer16, e.inputFrames, outputFrames, e.resampleFactor, e.source.mono);
    const int32_t h = kind == 24 ? SincDelay(e) : 0;
    AdjustLead(e, e.writtenValues - e.readValues, h);
    (void)buffer;
    return produced;
}

// --- set-ups -----------------------------------------------------------------

void SetUpFromParams(TSPSEngine& e, TSPSParams& p) {
    p.defaultOverlap = 1000;
    e.setUpValue = 1;
    auto detector = [&] {
        if (p.methodType == 1) e.detectorMode = 1;
        else if (p.methodType == 3) e.detectorMode = 0;
        else if (p.methodType == 2) e.detectorMode = 2;
    };
    detector();
    e.sinc.inputRate = e.sinc.outputRate = 44100;
    e.sinc.ratio = e.lastFactor = e.resampleFactor;
    for (GrainProcess& g : e.processes) g = GrainProcess{};
    e.sinc.quality = 24;
    e.beatThreshold = 5.0f;
    e.endMode = 0;
    e.shortOverlap44 = p.defaultOverlap;
    SetUpStretchFactors(e, p, p.requestedRatio);
    e.sampleRate = p.sampleRate > 0 ? p.sampleRate : 44100;
    SetUpStretchFactors(e, p, p.requestedRatio);
    detector();
    e.blockCounter = 0;
    e.factors.requestedRatio = p.requestedRatio;
    ResetCoreState(e);
    std::fill(e.onsetRing, e.onsetRing + 50, 0);
    std::fill(e.beatList.begin(), e.beatList.end(), 0);
    // No beat of an earlier run is sliced at.
    std::fill(e.markerList.begin(), e.markerList.end(), 0);
    e.beatCount = e.fixedBeatCount = 0;
    SetUpStretchFactors(e, p, p.requestedRatio);
    // The engine delivers into its effect's 16-bit or float chain through its own
    // work block: the destination counts as 16-bit, so that the resampler takes
    // the 16-bit kind of the settings.
    e.source.sixteenBitDestination = 1;
    e.mainProcess.start = e.mainProcess.outputStart = 0;
    e.mainProcess.sourceEnd = e.mainProcess.outputEnd = kNoPosition;
    e.automation.readIndex = 0;
    e.beatListCapacity = 15000;
    e.analysisHop = 900;
    e.sincLatency = 0;
    e.beatThreshold = 5.0f;
    e.nextStreamPosition = 0;
    // The pitch-mark analysis starts with the run, so that the ring's analysis of
    // the first block already finds marks; the voice grains' first block keeps them.
    if (e.analysisKind == 2) {
        if (!e.pitchMarks) e.pitchMarks = std::make_unique<PitchMarkAnalyser>();
        SetUpPitchAnalyser(*e.pitchMarks, e.markLink, 0, 0, 44100);
        e.analysedTo = e.mainProcess.start;
        e.marksPrepared = 1;
    }
}

// Made at its first use (a run that stretches nothing never makes its grain slots).
TSPSEngine& GlobalEngine() {
    if (!g_Global) CreateGlobalEngine();
    return *g_Global;
}
TSPSParams& GlobalEngineParams() { return g_GlobalParams; }

void CreateGlobalEngine() {
    if (!g_Global) g_Global = new TSPSEngine(1);
    g_Global->fifoSize = 16000;
}

void FreeGlobalEngine() {
    delete g_Global;
    g_Global = nullptr;
}

void InitGlobalEngine(ProjektInfo* source, ProjektInfo* target) {
    if (!g_Global) CreateGlobalEngine();
    TSPSEngine& e = *g_Global;
    // The whole state goes: the engine takes a newly made engine's fields (its
    // buffers are freed with the old ones), the mode fields are cleared, and the
    // analysis area starts afresh; nothing of an earlier run is left.
    FreeCoreBuffers(e);
    e = TSPSEngine(1);
    e.algorithm = e.detectorMode = e.analysisKind = e.fadeShape = 0;
    e.segmentFadeOut = e.segmentFadeIn = 0;
    e.lead = 0;
    GlobalAnalysis() = BeatAnalysisArea{};
    SetGlobalAnalysisProjects(source, target);
    GlobalAnalysis().detector.beatThreshold = 50.0f;
    e.endMode = 1;
    e.analysisHop = 900;
    e.beatListCapacity = 15000;
    e.beatThreshold = 50.0f;
    e.fifoSize = 16000;
    e.analysisAreaMode = 0;
}

void SetupGlobalEngine(ProjektInfo* source, ProjektInfo* target, float tempoFactor, float secondFactor,
                       int32_t methodType) {
    if (!g_Global) CreateGlobalEngine();
    TSPSEngine& e = *g_Global;
    SetGlobalAnalysisProjects(source, target);
    GlobalAnalysis().detector.beatThreshold = 50.0f;
    if (source) e.sampleRate = source->pi_SampleRate;
    TSPSParams& p = g_GlobalParams;
    p.requestedRatio = tempoFactor;
    p.secondFactor = secondFactor;
    p.pitchSemitones = 0.0f;
    p.methodType = methodType;
    p.smoothing = 2;
    p.dialogIndex = 3;
    p.resampleKind = p.resampleKind16 = 0;
    p.defaultOverlap = 900;
    e.endMode = 1;
    // Type 1 (Standard) leaves the mode fields as they are: its caller sets them
    // from the method it chose.
    struct Mode {
        int32_t type, detector, kind, algorithm, fade, area;
    };
    static constexpr Mode kModes[] = {
        {2, 3, 2, 2, 1, 3}, {3, 0, 1, 0, 0, 0}, {4, 3, 2, 3, 1, 3}, {5, 4, 1, 4, 0, 4}, {6, 6, 1, 6, 0, 6}};
    for (const Mode& m : kModes)
        if (m.type == methodType) e.detectorMode = m.detector, e.analysisKind = m.kind, e.algorithm = m.algorithm,
                                  e.fadeShape = m.fade, e.analysisAreaMode = m.area;
    e.sinc.inputRate = e.sinc.outputRate = 44100;
    e.ShortOverlap = e.LongOverlap = 900;
    e.beatThreshold = 50.0f;
    GlobalAnalysis().collectedCount = 0;
    e.sinc.quality = 24;
    e.sinc.ratio = e.lastFactor = e.resampleFactor = e.factors.segmentPitchFactor = e.requestedFactor = 1.0;
    e.pitchRatio = 1.0;
    e.resampleKind16 = 0;
    // The dialogs' engine stretches by the tempo factor: a pure-resampling flag
    // here would force the stretch ratio to 1 and the preview would only resample.
    e.pureResampling = 0;
    e.sincLatency = 0;
    e.blockCounter = 0;
    e.fifoSize = 16000;
    ResetCoreState(e);
    SetUpStretchFactors(e, p, tempoFactor);
    AllocCoreBuffers(e);
    ResetStretcher(e);
    if (e.analysisAreaMode == 3) PreparePitchAnalyser(e, 0);
}

bool SetStretchEngineMode(int32_t mode) {
    struct Row {
        int32_t bit, method, algorithm, kind, detector, voicePitch;
    };
    // In the order the tempo-pitch render tests its rows.
    static constexpr Row kRows[] = {{64, 4, 3, 2, 3, 1}, {2, 5, 4, 1, 4, 0},  {512, 2, 2, 0, 2, 0}, {32, 5, 4, 1, 1, 0},
                                    {4, 3, 0, 1, 0, 0},  {8, 1, 1, 1, 1, 0},  {128, 1, 1, 0, 1, 0}, {16, 4, 3, 2, 3, 0}};
    if (!g_Global) CreateGlobalEngine();
    for (const Row& r : kRows) {
        if (!(mode & r.bit)) continue;
        TSPSEngine& e = *g_Global;
        TSPSParams& p = g_GlobalParams;
        p.methodType = r.method;
        e.algorithm = r.algorithm, e.analysisKind = r.kind, e.detectorMode = r.detector;
        e.voicePitchMode = r.voicePitch;
        e.fadeShape = 0;
        e.pureResampling = r.bit == 128 ? 1 : 0;
        SetUpStretchFactors(e, p, p.requestedRatio);
        return true;
    }
    return false;
}
