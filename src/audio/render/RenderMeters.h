// Render metering: each rendered block is measured in short pieces whose peaks
// (and energies) go with the position at which they will be heard into the
// peak-position list; per device-buffer slot the largest peaks of the master,
// overloads marked 33000, and the loudest master level in dB with its position.
#pragma once

#include <cstdint>

#include "audio/render/RenderEngine.h"

constexpr int32_t kPeakOverload = 33000;
constexpr int32_t kMaxPeakPositions = 15000;  // more entries than this drop the oldest
constexpr int32_t kMaxPositionStamps = 1000;  // the same for the play position stamps

// The master bus's values of one buffer slot.
struct MasterSlotMeters {
    int32_t ms_PeakLeft;
    int32_t ms_PeakRight;
    int32_t ms_Words[4];
};
MasterSlotMeters* GetMasterSlotMeters();  // kMaxUnitBuffers entries
void ClearMasterSlot(int32_t slot);

// Raised by the master processing when a side overloaded in the current block;
// the meters read and clear them.
extern int32_t MasterOverload[2];
// The loudest master level in dB per side and the position where it occurred.
extern double MasterMaxDb[2];
extern int32_t MasterMaxPosition[2];
void ResetMasterMaximum();
// The output meter mode asks for energies (sums of squares) beside the peaks.
extern int32_t MeterEnergyMode;

// The fields of a peak-position list entry.
int64_t PeakEntryPosition(const PeakPositionListEntry* e);
int32_t PeakEntryChannel(const PeakPositionListEntry* e);
int32_t PeakEntryLeft(const PeakPositionListEntry* e);
int32_t PeakEntryRight(const PeakPositionListEntry* e);
double PeakEntryEnergyLeft(const PeakPositionListEntry* e);
double PeakEntryEnergyRight(const PeakPositionListEntry* e);
int32_t PeakEntryLength(const PeakPositionListEntry* e);

// Energies of stereo frames on the 16-bit scale.
void SumSquaresShort(const int16_t* data, int32_t frames, double* left, double* right);
void SumSquaresFloat(const float* data, int32_t frames, double* left, double* right);
// The piece length MeterRenderedBlock measures a block of `frames` in.
int32_t MeterPieceLength(int32_t frames);
// The master level in dB of a 16-bit-scale peak.
double PeakToDb(int32_t peak);
