// The multiband stereo enhancer driver (engine type 6, effect 235): the input in
// blocks of 2048 stereo frames, two crossovers into three band rings kept in line
// with the input, per band the stereo width and pan and a gain, the bands summed
// (or one soloed); without the split the middle band's settings on the whole signal.
#pragma once

#include <cstdint>

#include "DSP/bridge/DSPA_Engine.h"

struct CrossoverDisplay;

// One effect block of `frames` interleaved stereo frames (16-bit or float) in the
// buffer the bridge bound to channel 0.
void ProcessStereoEnhancer(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames);
void StopStereoEnhancer(DSPA_Engine* e, bool force);
// Takes the effect's next `frames` stereo frames into `destination` as floats on the
// 16-bit scale (float samples x 32768); no input leaves the destination unchanged.
void ReadEnhancerBlock(DSPA_Engine* e, float* destination, int32_t frames, bool isFloat, bool restart);
// Writes `frames` stereo frames to the effect's output: floats x 2^-15, or 16-bit
// values truncated and clamped to -32767 .. 32767.
void WriteEnhancerBlock(DSPA_Engine* e, const float* values, int32_t frames, bool isFloat);
// 1 when the crossover settings ("filtertype", "freq1", "freq2", "quality", "scalex",
// "scaley", "twochannel") differ from those of the last design (or nothing is
// designed yet), else 0.
int32_t EnhancerFilterChanged(DSPA_Engine* e);
// Designs the two crossovers from "quality", "freq1", "freq2" and "flankensteil" at
// `rate` Hz when "twochannel" asks for bands (taps to the coefficient buffers "kof1",
// "kof2"), computes the display responses and prepares the FIR states; with
// deferDesign only the tap counts are fixed.
void DesignEnhancerCrossover(DSPA_Engine* e, double rate, bool deferDesign);
// Prepares the two crossover FIR states (two lanes each) with cleared histories.
void PrepareEnhancerFirStates(DSPA_Engine* e);
// Prepares the buffers, designs the crossovers and records the settings as applied.
void UpdateEnhancerCrossover(DSPA_Engine* e, double rate);
// The buffer set of the present mode: the band buffers and rings only while the
// enhancer splits; nothing to do while it is ready for that mode.
void PrepareEnhancerBuffers(DSPA_Engine* e);
// Frees the buffer set (with onlyWhenReady, only a set that is ready).
void FreeEnhancerBuffers(DSPA_Engine* e, bool onlyWhenReady);
// The band responses of the last enhancer design (null before one).
const CrossoverDisplay* EnhancerDisplay(DSPA_Engine* e);
