// Block pitch/time: a granular overlap-add stretch of one channel of a sample by
// time-aliased frames. Each analysis frame of t values around its centre is
// windowed by a sinc-Hamming kernel and folded into C bins; the folded frame is
// unfolded with a second kernel around the output centre. Frames advance by E on
// the input and F = D x E on the output, D the length factor.
#pragma once

#include <cstdint>

struct SampleInfo;

// The block geometry of one run.
struct BlockPitchTimeLayout {
    int32_t outputLength = 0;  // B = (int)(length x factor + 0.5)
    double stretch = 1.0;      // D = B / length
    int32_t blockSize = 0;     // C
    int32_t divisor = 0;       // v
    int32_t kernelLength = 0;  // t
    int32_t centre = 0;        // V = (t - 1) / 2
    int32_t inputHop = 0;      // E
    int32_t outputHop = 0;     // F
    int32_t firstFrame = 0;    // the first frame centre
    int32_t firstOutput = 0;   // the first output centre
};
// Quality 1..5 picks the block size (256, 512, 1024, 2048, 4096, halved below
// 30000 Hz) and its divisor.
BlockPitchTimeLayout MakeBlockPitchTimeLayout(int32_t length, double factor, int32_t rate, int32_t quality);

// Stretches the values offset + k x stride, k from readStart on, of `source`
// (length values) by `factor` into `destination` from writeStart on (same
// stride and offset). Length mode 0 is the only one. 1 done, 0 when a sample
// pointer could not be made.
int BlockPitchTime(SampleInfo* source, SampleInfo* destination, int32_t part, int32_t parts, int32_t length,
                   int32_t readStart, int32_t writeStart, double factor, int32_t rate, int32_t lengthMode,
                   int32_t quality, int32_t stride, int32_t offset);
