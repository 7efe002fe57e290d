// The pitch-mark analyser: follows the fundamental of a monophonic voice and
// sets one mark per period (whole input frame, fraction, voicing strength and
// the period's amplitude), optionally tracking the note it hears.
#pragma once

#include <cstdint>
#include <vector>

struct PitchMark {
    int32_t position = 0;  // whole input frame, block offset added
    float fraction = 0.0f;
    float strength = 0.0f;   // 0, 0.5 or 1
    float amplitude = 0.0f;  // (|largest| + |smallest|) / 2 since the previous mark, full scale 1
};

constexpr int32_t kPitchMarkRingSize = 4000;

// Where the readers of the marks start, and their read state.
struct PitchMarkLink {
    PitchMark* ringStart = nullptr;
    int32_t state[7] = {};
};

struct EngineInputRing;

struct PitchMarkAnalyser {
    // Sizes: input samples per frame, decimated samples per frame, input samples
    // per decimated sample, hop in decimated samples.
    int32_t M = 0, N = 0, halfN = 0, halfM = 0, D = 0, H = 0;
    int32_t trackingValue = 0, tracking = 0;
    float sampleRate = 44100.0f;

    std::vector<float> frame, specA, specB, bandWidth, decimated, filtered, carry, power, votes, window;
    // Scratch of the spectrum scan and of a frame's transforms, sized at the set-up.
    std::vector<double> binPower;
    std::vector<float> transform;
    std::vector<float> conversion;  // a block read through a ring cursor, as floats
    int32_t carryCount = 0;
    int64_t decimatedWritten = 0, decimatedRead = 0, filteredRead = 0;
    std::vector<float> history;  // the left channel of the recent input, indexed by frame mod size
    int64_t historyFrames = 0;   // frames entered since the set-up
    int32_t scanPosition = 0;

    // Detector state.
    int32_t period = 0, stability = 0;
    float magnitude = 0.0f;

    // Mark state.
    double exact = 0.0, interval = 0.0;
    int32_t lastWhole = 0;
    float previousValue = 0.0f;
    int32_t running = 0, countdown = -1, pending = 0;
    int64_t totalFramed = 0;
    int32_t blockFrame = 0;

    // Voicing.
    int32_t voteWindow[8] = {}, voteWrite = 0, voteSum = 0;
    float lastKeptStrength = 0.0f;

    // Note tracking.
    std::vector<float> intervals;
    int32_t intervalWrite = 0, callCounter = 0;
    double movingAverage = 0.0, averageInUse = 0.0;
    float frequency = 0.0f;
    int16_t octave = 0, note = 0, cents = 0;

    // Results.
    PitchMark ring[kPitchMarkRingSize];
    int32_t fill = 0, lastKept = -1;
    int32_t keptCount = 0;
};

// Sizes from the sample rate (w = floor(0.5 - log2(44100 / rate)), at least
// -4): M = 2^(w+12); N = 2^(w+10) and H = 2^(w+5), or N = M and H = 2^(w+7)
// with note tracking (flag set and tracking value not 0). Buffers grow to the
// sizes asked; the marks and the mark state are cleared.
void SetUpPitchAnalyser(PitchMarkAnalyser& a, PitchMarkLink& link, int32_t flag, int32_t trackingValue,
                        int32_t sampleRate);
void FreePitchAnalyser(PitchMarkAnalyser& a);
// One block of `frames` frames of interleaved samples on the 16-bit scale
// (stereo, or mono when `mono` is set); only the left channel is analysed.
// `blockOffset` is added to every mark position.
void AnalysePitchBlock(PitchMarkAnalyser& a, const float* samples, int32_t frames, int32_t mono, int32_t blockOffset);
// The same block given as samples or read through a cursor of the engine's input
// ring: float samples when given; else the float cursor's values times 32768; else
// the 16-bit cursor's values. A cursor advances over the block's values and wraps
// at the ring's end.
void AnalysePitchBlock(PitchMarkAnalyser& a, const float* samples, const int16_t** source16, const float** sourceFloat,
                       int32_t frames, int32_t mono, int32_t blockOffset, const EngineInputRing* ring);
// The packed-position peak refinement of the detector.
int32_t RefinePeak(const float* power, int32_t N, int32_t x, float spread, float limitDb);
// The marks kept so far, oldest first (once the ring has wrapped, the newest
// ring size - 1: the entry being filled takes the oldest one's place).
std::vector<PitchMark> KeptPitchMarks(const PitchMarkAnalyser& a);
