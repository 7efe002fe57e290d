// The longitudinal time-code signal of the SMPTE generator: 80-bit time-code
// frames, biphase-mark coded as a square wave at 24, 25, 29.97 or 30 frames per
// second (with drop-frame counting), written into a wave project's first sample.
#pragma once

#include <cstdint>

#include "engine/Records.h"

class LtcEncoder {
public:
    // Rate types: 0 24 fps, 1 25, 2 30, 3 30 drop, 4 29.97, 5 29.97 drop. The
    // levels are signed 8-bit values given as bytes.
    LtcEncoder(int32_t rateType, uint32_t sampleRate, int32_t frames, int32_t seconds, int32_t minutes,
               int32_t hours, uint8_t levelA, uint8_t levelB);
    // Fills `count` levels; a continue flag of 0 restarts the encoder first.
    void RenderBlock(int continueFlag, int8_t* out, uint32_t count);
    int8_t NextSample();
    void NextHalfBit();
    void NextFrame();
    void BuildFrameBits();

    int32_t rateType;
    uint32_t sampleRate;
    int8_t levelA, levelB;
    int32_t frames, seconds, minutes, hours;
    uint8_t frameBits[10] = {};
    uint32_t sampleCount = 0;
    uint32_t halfBitCount = 0;
    uint32_t halfBitRate = 4000;
    uint32_t clockRate = 0;
    int8_t level = 0;
};

// The rate type of a dialog frame-rate code (24, 25, 28, 29, 30, 31); 1 otherwise.
int32_t LtcRateType(int32_t frameRateCode);
// Writes `length` samples of time code from the start time into the project's
// first sample (levels -16384 and +16384), one second at a time; stops when the
// abort flag says so.
void GenerateLtc(ProjektInfo* pi, uint32_t length, int32_t frameRateCode, uint32_t sampleRate, int32_t frames,
                 int32_t seconds, int32_t minutes, int32_t hours);
