// The CD/DAT subcode of a digital input: the Q channel in the user bits of 32-bit
// stereo samples (the status byte of each sample) decoded block by block into track
// and index numbers, and a simpler start signal; the status bits are cleared.
#pragma once

#include <cstdint>

// result: start signal present, Q valid, start marker, track changed, index changed,
// frame of the find, track, index, minutes, seconds. 0 without a result record.
int DecodeSubcodeBlock(uint8_t* block, int32_t bytes, int32_t* result, int suppressStart);
void ResetSubcodeDecoder();
