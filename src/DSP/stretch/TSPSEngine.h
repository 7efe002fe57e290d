// The time-stretch / pitch-shift machine: one TSPSEngine per user (the global
// engine of the dialogs and analysis runs, and one per real-time tempo-pitch
// effect). The records, their settings and the entries of the block cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DSP/pitch/PitchMarks.h"

struct BeatDetectorState;

namespace plat::dsp {
class StreamResampler;
}
class CAudioEffect;
struct ProjektInfo;
struct EngineInputRing;

// "No position" in every position field.
constexpr int32_t kNoPosition = 800000000;
constexpr int32_t kMaxGrainSlots = 800;
// Slots whose stores are reserved when the engine's buffers are made.
constexpr int32_t kPooledGrainSlots = 48;
constexpr int32_t kProcessCount = 20;
constexpr int32_t kOnsetRingSize = 100;

// Settings handed to a set-up.
struct TSPSParams {
    float pitchSemitones = 0.0f;
    int32_t methodType = 1;  // 1 Standard, 2 Smooth, 3 slicing, 4 voice, 5 marker stretching, 6 analysis
    int32_t smoothing = 2;
    int32_t unused = 0;
    double requestedRatio = 1.0;  // output length / input length
    double secondFactor = 1.0;
    int32_t dialogIndex = 0;
    int32_t resampleKind = 0, resampleKind16 = 0;  // 0 or 8 linear, 24 sinc
    int32_t defaultOverlap = 1000;
    int32_t algorithmBits = 0;
    int32_t sampleRate = 0;  // 0 means 44100
    int32_t outputRate = 0;
};

// How the requested length ratio is split between stretcher and resampler.
struct StretchFactors {
    double requestedRatio = 1.0;
    double stretchRatio = 1.0;
    double segmentPitchFactor = 1.0;
    double effectiveFactor = 1.0;
    double ratioCopy = 1.0;
    double furtherRatio[2] = {1.0, 1.0};
    int32_t pvocSegments = 0;
    int32_t automated = 0;
    double formantRatio = 1.0;  // the voice grains' resampling in relative pitch
    double voiceOffset = 0.0;   // semitones added to a pitch curve's value
};

// The voice record of the monophonic-voice algorithm: the pitch curve, and the
// flags that choose how a grain's pitch factor is found.
struct PitchCurveSource {
    const float* curve = nullptr;
    int32_t count = 0;
    int32_t automationCleared = 0, rangeLength = 0, rangeStart = 0, origin = 0;
    int32_t sampleLength = 0, startSample = 0;
    int32_t formantFlag = 0, modeFlag = 0, accord = 0, voiceIndex = 0;
    float smoothing = 0.0f;
};

// One rendered segment waiting on the output timeline.
struct GrainSlot {
    int32_t outStart = 0, outEnd = 0, srcStart = 0, srcEnd = 0;
    int32_t renderLength = 0, srcLength = 0;
    // The segment as read, in floats or (from a 16-bit source) in 16-bit values;
    // the slot is free when both are null.
    float* samples = nullptr;
    int16_t* samples16 = nullptr;
    // After pitch resampling, in the format of the segment.
    float* resampled = nullptr;
    int16_t* resampled16 = nullptr;
    int32_t readIndex = 0;       // values of the delivered buffer already mixed
    double pitchFactor = 1.0, rate = 1.0;
    int32_t pvocFrame = 0, fadeOut = 0, fadeIn = 0;
    int32_t allocUnits = 0, resampledUnits = 0;
    int32_t index = -999;
    int32_t reachesEnd = 0;
    // Storage kept across uses so that a slot allocates only when a segment is
    // longer than any before it.
    std::vector<float> store, storeResampled;
    std::vector<int16_t> store16, storeResampled16;
    bool Used() const { return samples || samples16; }
};

// A grain process: one run of grains over a source range.
struct GrainProcess {
    int32_t sourceEnd = kNoPosition, sourceLimit = kNoPosition;
    int32_t start = 0, outputStart = 0;
    int32_t limitSource = 0, limitOutput = 0;
    int32_t outputEnd = kNoPosition;
    int32_t outputPosition = 0, sourcePosition = 0;
    int32_t overlap = 0, grainLength = 0, inputHop = 0;
    int32_t emitted = 0, continuing = 0;
    int32_t snap = 0, lag = 0, lastGrainLength = 0;
    int32_t firstGrain = 0, restart = 0, ended = 0, tailDone = 0, endFitted = 0, inUse = 0, passive = 0;
    int32_t kind = 0, index = 0, serial = 0, openEnded = 0, startKind = 0, sectionLength = 0;
    int32_t markersMet = 0, segmentsRendered = 0, lastOutput = 0;
    int32_t beatIndex = 0, nextBeatIndex = 0, openSection = 0, openPosition = 0;
    int32_t carry = 0;
    // The voice grains: marks used, the window of three marks around the grain,
    // the synthesis period and the source and output cursors.
    int32_t marksUsed = 0;
    int32_t markPrevious = 0, markCurrent = 0, markNext = 0;
    float strengthPrevious = 0.0f, strengthCurrent = 0.0f, strengthNext = 0.0f;
    double synthesisPeriod = 0.0, sourceCursor = 0.0, outputCursor = 0.0;
    int32_t grainSource = 0;
};

// Pitch automation: per-frame resample factors from an automated pitch.
struct PitchAutomation {
    // The automated pitch (semitones) at a position; `hasData` false when none.
    float (*readValue)(void* context, int32_t position, bool* hasData) = nullptr;
    void* context = nullptr;
    int32_t start = 0, on = 0;
    double sampleRatio = 1.0;
    float smoothed = 0.0f, smoothing = 0.0f;
    int32_t listMode = 1, preRoll = 0;
    std::vector<float> list;
    int32_t writeIndex = 0, readIndexList = 0, consumeIndex = 0;
    int32_t listSize = 0, wrapCount = 0;
    int32_t readIndex = 0, lastReadIndex = 0;
    int32_t direction = 0, noData = 0;
    int32_t computedFrames = 0, totalFrames = 0, drift = 0, requested = 0;
    double average = 1.0;
    int32_t holdFrom = 0, heldValue = 0, frozen = 0, pending = 0;
};

// Where the stretcher reads its source: a sample read through a callback
// (kind 0) or the engine input ring of a real-time effect (kind 1).
struct SourceDescription {
    int32_t mono = 0;
    int32_t sixteenBit = 0;  // the source delivers 16-bit samples (a ring in its 16-bit mode)
    int32_t sourceKind = 0;
    int32_t sourceLength = 0x7fffffff;
    // Kind 0: reads `frames` frames from `position` into interleaved floats
    // (zeros outside the source).
    void (*read)(void* context, float* dst, int32_t position, int32_t frames) = nullptr;
    void* readContext = nullptr;
    EngineInputRing* ring = nullptr;
    int32_t blockValues = 0;
    int32_t looped = 0;
    int32_t readOffset = 0;
    int32_t sixteenBitDestination = 0;
};

// The phase vocoder of algorithm 2 (one per engine): its size, hops and
// windows, and the per-channel working arrays kept from frame to frame.
struct PvocState {
    int32_t quality = 3;  // 0 .. 6, from the "smooth" setting
    int32_t fftSize = 1024, overlap = 6;
    int32_t windowLength = 0, halfWindow = 0;
    double outputHop = 0.0, inputHop = 0.0;
    int32_t outputHopInt = 0, inputHopInt = 0;
    double factor = 1.0;  // the length ratio the vocoder realises
    std::vector<float> analysisWindow, synthesisWindow;
    std::vector<float> fold[2], frame[2], analysisPhase[2], synthesisPhase[2];
    int32_t firstFrame = 0, lastFrame = 0;
    int32_t start = 0;  // the process's source start: folding is aligned to it
    // A 16-bit segment's frame in floats of the same scale.
    std::vector<float> scratch16;
    // The configuration of the last set-up.
    int32_t setWindowLength = -1, setFftSize = -1, setQuality = -1, setOutputHop = -1, setInputHop = -1;
};

// The linear resampler's state.
struct LinearResampler {
    double position = 0.0, inputIndex = 0.0;
    double current[2] = {}, previous[2] = {};
};

// The sinc resampler's set-up (the rate pair and its converter).
struct SincSetup {
    int32_t inputRate = 44100, outputRate = 44100;
    double ratio = 1.0;
    int32_t filterLength = 64, quality = 24;
    int32_t blockFrames = 0;
    int32_t dropDelay = 0;
    std::unique_ptr<plat::dsp::StreamResampler> converter;
    std::vector<float> output;
    std::vector<int16_t> output16;  // the 16-bit variant's output buffer
    SincSetup();
    ~SincSetup();
    SincSetup& operator=(SincSetup&&) noexcept;
};

// The preview's progress through the source: frames per sub-block, frames
// produced, the input frames of the current sub-block and in all, the analysis
// look-ahead asked for now and the source frame the analysis has reached.
struct BlockProgress {
    int32_t framesPerSubBlock = 0, produced = 0, inputFrames = 0, consumed = 0;
    int32_t lookAhead = 0, analysedPosition = 0;
};

struct TSPSEngine {
    TSPSEngine(int32_t sizeMultiplier = 1);
    ~TSPSEngine();
    TSPSEngine(const TSPSEngine&) = delete;
    TSPSEngine& operator=(const TSPSEngine&) = delete;
    // Takes over every field of another engine (InitGlobalEngine clears the global
    // engine by taking a newly made one's state).
    TSPSEngine& operator=(TSPSEngine&&) noexcept;

    // Block buffers and the output FIFO: floats, or in 16-bit mode (a tempo-pitch
    // effect in a chain of 16-bit samples) their 16-bit twins; only the ones of
    // the mode are allocated.
    std::vector<float> workBlock;
    std::vector<float> fifo;
    std::vector<int16_t> workBlock16;
    std::vector<int16_t> fifo16;
    int32_t fifoWrite = 0, fifoRead = 0;
    int32_t writtenValues = 0, readValues = 0;
    int32_t droppedValues = 0;  // counted in writtenValues but never written
    int32_t fifoSize = 0, fifoSizeAllocated = 0;

    int32_t blockCounter = 0, blockPosition = 0, sourcePosition = 0, blockEnd = 0, startPosition = 0;
    int32_t segmentFadeOut = 600, segmentFadeIn = 25;
    int32_t analysisKind = 0, algorithm = 1, fadeShape = 0, detectorMode = 1, endMode = 0;
    double nextCurvature = 0.0, currentCurvature = 0.0;
    int32_t lead = 5, resampleKind = 0, resampleKind16 = 0, lastResampleKind = 0;
    int32_t analysisHop = 900, defaultOverlap = 1000;
    int32_t shortOverlap44 = 1000, longOverlap44 = 1000, ShortOverlap = 1000, LongOverlap = 1000;
    int32_t resampleBypass = 0, endFlag = 0, beatListChoice = 0, voicePitchMode = 0, fixedOverlap = 0;
    int32_t endReached = 0;
    SourceDescription source;
    int32_t inputFrames = 0, sincLatency = 0, sampleRate = 44100;
    void* ownerContext = nullptr;
    // 1 after a set-up from the parameters; the preview and the analysis runs,
    // which work on floats, set it to 0 with sixteenBitMode.
    int32_t setUpValue = 0;
    int32_t sixteenBitMode = 0;
    int32_t streamMarkers = 0;
    // The analysis area's mode: 1 beat tracking, 3 the pitch-mark analysis of the
    // voice and Smooth methods, 0, 4 and 6 the beat-list methods.
    int32_t analysisAreaMode = 0;

    double resampleFactor = 1.0, requestedFactor = 1.0, lastFactor = 1.0;
    // The pitch ratio a dialog's prelisten wants (the resampling ratio of the
    // preview: 0.5 an octave up); 1.0 after every set-up of the global engine.
    double pitchRatio = 1.0;
    StretchFactors factors;
    int32_t pureResampling = 0;

    // The stretcher.
    std::vector<GrainSlot> slots;
    GrainSlot workSegment, correlation[2];
    int32_t slotCount = kMaxGrainSlots, activeSlots = 0;
    GrainProcess mainProcess;
    GrainProcess processes[kProcessCount];
    int32_t nextSerial = 0, pendingOutputEnd = kNoPosition, processTableDone = 0;
    int32_t grainExtension = 0;
    // Beat slicing.
    int32_t nextOutput = 0, sliceSource = 0, shift = 0, previousShift = 0, previousCorrection = 0;
    int32_t markerOutput = 0, endBeatSynthesized = 0, endBeatPosition = 0, restartRequest = 0, sliceEnd = 0;
    int32_t correctionsOff = 0;
    // Up to 100 beats, written as a ring in the slots of the detector's onset ring;
    // marker stretching walks a copy of it taken before each block.
    std::vector<int32_t> markerList, workingMarkers;
    // Correlation scratch made at reset.
    std::vector<float> correlationScratch;

    PvocState pvoc;
    // The monophonic voice: the pitch-mark analyser fed ahead of the grains, and
    // the source frame it has reached.
    std::unique_ptr<PitchMarkAnalyser> pitchMarks;
    PitchMarkLink markLink;
    int32_t analysedTo = 0;
    // The analyser was set up for this run before its first block (by the preview):
    // the first block keeps its marks instead of setting it up again.
    int32_t marksPrepared = 0;
    std::vector<float> analysisBlock;
    PitchCurveSource voice;
    PitchAutomation automation;
    LinearResampler linear;
    SincSetup sinc;

    // Beats.
    float beatThreshold = 5.0f;
    int32_t beatListCapacity = 15000;
    std::vector<int32_t> beatList;
    int32_t beatCount = 0;
    // The beats at the head of the list that do not come from the stream's markers
    // (the detector's onsets, a dialog's collected markers).
    int32_t fixedBeatCount = 0;
    int32_t onsetRing[kOnsetRingSize] = {};
    int32_t nextStreamPosition = 0;
    // The beat detector fed by RunCoreAnalysis while a beat algorithm plays (made
    // on its first block), and its read blocks (the current and the one before).
    std::unique_ptr<BeatDetectorState> beatDetector;
    std::vector<float> detectorBlock, detectorPrevious;

    TSPSParams params;
    BlockProgress progress;
    CAudioEffect* effect = nullptr;  // whose automation is read (null outside the effect)
    // The effect whose "PitchAnalyse" buffer a pitch-mark search fills (set by
    // its caller for the run).
    CAudioEffect* linkedEffect = nullptr;
};

// The engine's debug trace hook: the texts of the conditions the engine meets
// and handles itself. By default it discards them.
using EngineTraceHook = void (*)(const char* text);
EngineTraceHook& EngineTraceSink();
void EngineTrace(const char* text);

// The one-semitone base and the ratio of a pitch shift (output length per input
// length of the resampler): -12 gives exactly 2, 12 exactly 0.5.
constexpr double kSemitoneBase = 1.0594630943592953;
double SemitonesToRatio(double semitones);

// Set-up of a per-effect engine from its own settings.
void SetUpFromParams(TSPSEngine& e, TSPSParams& p);
// The ratio split and the overlaps.
void SetUpStretchFactors(TSPSEngine& e, TSPSParams& p, double ratio);
void ResetCoreState(TSPSEngine& e);
void AllocCoreBuffers(TSPSEngine& e);
void FreeCoreBuffers(TSPSEngine& e);
// Frees the beat list alone (the destructor's second step; FreeCoreBuffers frees it too).
void FreeBeatList(TSPSEngine& e);
// Clears the preview's block-progress record.
void ResetProgress(BlockProgress& b);
void ResetCorePositions(TSPSEngine& e);
// One block: `outputFrames` frames into `buffer` (interleaved stereo, or mono
// when the source is mono), which must hold max(outputFrames, inputFrames) frames.
int32_t ProcessCoreBlock(TSPSEngine& e, float* buffer, int32_t outputFrames, int32_t maxBlockFrames);
// The same block for a caller that exchanges 16-bit samples (sixteenBitMode):
// the result goes into buffer16 (full scale 32768); without the mode the float
// buffer takes it as above.
int32_t ProcessCoreBlock(TSPSEngine& e, float* buffer, int16_t* buffer16, int32_t outputFrames,
                         int32_t maxBlockFrames);
// The lead controller after a block, with h the sinc delay.
void AdjustLead(TSPSEngine& e, int32_t fill, int32_t h);

// The global engine of the dialogs and analysis runs (made at the first call when
// the start-up left it to its first use).
TSPSEngine& GlobalEngine();
TSPSParams& GlobalEngineParams();
// Sizes the engines from the settings file's "Factors" section (StudioBuffer,
// RealTimeBufferSize, ResaFaktor); answers the StudioBuffer taken.
int32_t StudioBufferFrames();
void SetStretchEngineSizes(int32_t studioBuffer, int32_t realTimeBuffer, double resaFactor);
int32_t RealTimeBufferFrames();
double ResaFactor();
// Makes the global engine (start-up) and frees it (exit).
void CreateGlobalEngine();
void FreeGlobalEngine();
void InitGlobalEngine(ProjektInfo* source, ProjektInfo* target);
void SetupGlobalEngine(ProjektInfo* source, ProjektInfo* target, float tempoFactor, float secondFactor,
                       int32_t methodType);
// Hands a run state's stretch mode (the tempo-pitch algorithm bits: 8 Standard,
// 512 Smooth, 4 slicing, 32 beat-marker stretching, 16 and 64 voice, 128 pure
// resampling) to the global engine: the engine takes that algorithm's method,
// analysis and detector and splits its ratio again. Other values change nothing;
// answers whether the mode was taken.
bool SetStretchEngineMode(int32_t mode);

// Resample stage.
// Linear resampling of a block by `factor` (output frames per input frame, or the
// automation's list when it is on) into at most `capacity` frames; under
// automation the frames produced against `requestedFrames` are counted in its
// drift (and, for floats, the frames asked for in its requested counter).
int32_t ResampleLinear(int32_t inputFrames, int32_t requestedFrames, const float* input, float* output,
                       int32_t capacity, int32_t mono, double factor, LinearResampler& st,
                       PitchAutomation* automation);
// The 16-bit twin: values truncated to 16 bits, stereo values then times 0.98.
int32_t ResampleLinear16(int32_t inputFrames, int32_t requestedFrames, const int16_t* input, int16_t* output,
                         int32_t capacity, int32_t mono, double factor, LinearResampler& st,
                         PitchAutomation* automation);
// The whole linear state back to 0.
void ResetLinearState(LinearResampler& st);
// The rate pair for a factor (nudged until it needs at most 1280 phases); answers
// the factor used.
double SetUpSincResampler(TSPSEngine& e, int32_t blockFrames, double factor, int32_t filterLength);
// The resampler's block size and factor, and its output buffer made anew for them.
void PrepareResampleBuffers(TSPSEngine& e, int32_t blockFrames, double factor, int32_t sixteenBit = 0);
int32_t ResampleStage(TSPSEngine& e, float* buffer, int32_t inputFrames, int32_t outputFrames, double factor,
                      int32_t mono);
// The 16-bit path of the stage: linear interpolation in 16 bits or the windowed
// sinc over the block at full scale 1, through the 16-bit FIFO.
int32_t ResampleStage(TSPSEngine& e, int16_t* buffer, int32_t inputFrames, int32_t outputFrames, double factor,
                      int32_t mono);
void ClearLinearState(LinearResampler& st);

// Grain slots and the stretch block.
// One block of `frames` frames on the output timeline into the float buffer, or
// (when buffer16 is given) into the 16-bit buffer.
int32_t StretchBlock(TSPSEngine& e, float* buffer, int16_t* buffer16, int32_t frames, int32_t firstBlock);
int32_t StretchBlock(TSPSEngine& e, float* buffer, int32_t frames, int32_t firstBlock);
int32_t RenderSegment(TSPSEngine& e, int32_t srcStart, int32_t outStart, int32_t length, GrainProcess& process,
                      int32_t callerCode, int32_t halveFadeIn, int32_t halveFadeOut);
void FadeSegment(TSPSEngine& e, float* samples, int32_t length, int32_t fadeIn, int32_t fadeOut, int32_t mono,
                 int32_t clearNextCurvature);
// The fades of a 16-bit segment: stereo linear gains in 16.16 fixed point, the
// raised cosine and the curvature (kept to 0 .. 1) in floating point, truncated;
// a mono segment always takes the fixed-point linear fades.
void FadeSegment16(TSPSEngine& e, int16_t* samples, int32_t length, int32_t fadeIn, int32_t fadeOut, int32_t mono,
                   int32_t clearNextCurvature);
void ReleaseSlot(GrainSlot& s);
// Mixes the due slots into a 16-bit block of blockEnd - blockStart frames on the
// output timeline (each value times gain when it is not 1, the sum kept to the
// 16-bit range when clip is set); slots that delivered all their frames, or ended
// before the block, are released.
void MixSlots16(TSPSEngine& e, int16_t* block, int32_t blockStart, int32_t blockEnd, int32_t mono, int32_t clip,
                float gain);
void ReleaseAllSlots(TSPSEngine& e);
// Makes a slot's sample store at least `need` values long. Stores grow to twice
// what they held, and the first slots get a size at the engine's set-up, so that
// playback after its first blocks no longer allocates.
void GrowSlotStore(std::vector<float>& store, size_t need);
void ResetStretcher(TSPSEngine& e);
// Reads `frames` frames of the engine's source from `position` into `dst`.
void ReadEngineSource(TSPSEngine& e, float* dst, int32_t position, int32_t frames);

// Grain processes.
int32_t RoundSaturate(double x);
void GrainGeometry(int32_t u, double f, int32_t grainExtension, int32_t* grainLength, int32_t* inputHop);
void InitProcessTable(TSPSEngine& e);
void StartProcess(TSPSEngine& e, int32_t n, const GrainProcess& tmpl);
int32_t GrainStretch(TSPSEngine& e, double blockStart, double blockEnd, int32_t first, GrainProcess& p);
// Marker stretching: the scanning process T walks the beats and starts a grain
// process for every section between two of them (its own source range and
// output end); answers the result of the last grain step.
int32_t MarkerProcesses(TSPSEngine& e, double blockStart, double blockEnd, int32_t first, GrainProcess& T);
int32_t CorrectionFromMarkers(const TSPSEngine& e, int32_t windowStart, int32_t windowEnd, int32_t u, int32_t G,
                              GrainProcess& p);
void FitLastGrain(TSPSEngine& e, GrainProcess& p, int32_t* s, int32_t* L);
int32_t MaxProcessSource(const TSPSEngine& e);
// The stream's data end: every process without a source limit ends there.
void SetOpenProcessEnds(TSPSEngine& e, int32_t position, double ratio);
void RetireProcesses(TSPSEngine& e);
// The first record not in use; -999 when all are.
int32_t FindFreeProcess(const TSPSEngine& e);
bool AnyProcessEnded(const TSPSEngine& e);
// restart: every record starts over (tail and end fit cleared, restart set);
// otherwise only the end flags are cleared.
void ResetProcessFlags(TSPSEngine& e, bool restart);
void ClearProcessTable(TSPSEngine& e);
// Every open-ended record takes the new source end and limit, and the output end
// they give at the ratio (the given output end when within 2 frames of it).
void UpdateProcessEnds(TSPSEngine& e, int32_t sourceEnd, int32_t sourceLimit, double ratio, int32_t outputEnd);
// The furthest output position of the records (0 at least).
int32_t MaxProcessOutput(const TSPSEngine& e);
int32_t PendingOutputEnd(const TSPSEngine& e);

// The phase vocoder: FFT size and overlap of a quality (0 .. 6; another value
// keeps the pair), the hops of a configuration, the window set-up, the frame
// loop over a process, and the frame processing of one slot's segment in place.
void PvocSizeOfQuality(int32_t quality, int32_t* fftSize, int32_t* overlap);
void PvocHops(PvocState& v);
void PvocSetUpWindows(PvocState& v);
int32_t PvocStretch(TSPSEngine& e, double blockStart, double blockEnd, int32_t firstBlock, GrainProcess& p);
void PvocFrame(PvocState& v, float* samples, int32_t length, int32_t mono, int32_t srcStart, int32_t outStart);
// The same frame on a 16-bit segment: each value clipped to -32767 .. 32767 and truncated.
void PvocFrame16(PvocState& v, int16_t* samples, int32_t length, int32_t mono, int32_t srcStart, int32_t outStart);

// The monophonic voice: voices of an accord value, the grains of one block for
// one voice, and one grain's pitch factor.
int32_t AccordVoiceCount(int32_t accord);
int32_t PitchSynchronousGrains(TSPSEngine& e, double start, double end, int32_t first, GrainProcess& p, int32_t mode);
// Mode 1 reads the effect's pitch automation (semitones) at the current mark,
// smoothed by its "automation smoothing time"; the smoothing state is the voice's.
float GrainPitchFactor(double* result, int32_t current, int32_t previous, int32_t rangeStart, int32_t mode,
                       PitchCurveSource& voice, float fixedFactor, float offset, float formantRatio,
                       CAudioEffect* effect = nullptr);
// Runs the analyser over the source up to frame `to`.
void AnalyseVoiceAhead(TSPSEngine& e, int32_t to);
// With the pitch-mark analysis (analysisKind 2): sets the analyser up for a run at
// the engine's rate (`rebuild` 1 also keeps the note tracking's search), its
// source position at the main process's start.
void PreparePitchAnalyser(TSPSEngine& e, int32_t rebuild);
// The analysis ahead of the stretcher over `frames` source frames from `position`:
// the beat detector with analysisKind 1 (`first` starts it afresh), the pitch marks
// with analysisKind 2; other kinds analyse nothing.
void RunCoreAnalysis(TSPSEngine& e, int32_t position, int32_t frames, int32_t first = 0);

// Beat slicing and the beat iterator.
struct BeatStep {
    int32_t current = 0, next = 0, kind = 0;
};
BeatStep NextBeat(const int32_t* detectorList, const int32_t* markerList, int32_t useMarkerList, GrainProcess& p,
                  int32_t openStep, int32_t position, int32_t restart);
int32_t BeatSlicing(TSPSEngine& e, int32_t blockStart, int32_t blockEnd, int32_t firstBlock);
// Reads `length` source frames from `start` into the work segment (nothing when it
// already holds frames; the caller releases it after use). 0 when it cannot.
int32_t ReadWorkSegment(TSPSEngine& e, int32_t start, int32_t length);
// The marker list's ring into the working list that marker stretching walks
// during a block.
void CopyMarkers(int32_t* working, const int32_t* markers);

// Pitch automation.
// Binds the automation to what reads the automated pitch; a start of 0 restarts
// the smoothing; positions are divided by `sampleRatio` before averaging.
void SetAutomationSource(PitchAutomation& a, float (*read)(void* context, int32_t position, bool* hasData),
                         void* context, int32_t start, int32_t on, double sampleRatio);
// The average resample factor of the list over a grain of `frames` frames that
// starts at `sourcePosition` (source frames), the list's end at `end`; the
// previous average when nothing of the grain lies before the end.
double AverageAutomatedFactor(PitchAutomation& a, int32_t frames, int32_t sourcePosition, int32_t end);
int32_t ComputeAutomatedFactors(PitchAutomation& a, int32_t count, int32_t* frames, double* ratio,
                                double* semitones, int32_t type, double step);
