// The four-band real-time equalizer of tracks, objects and the master: the
// filter state record, the shelf, biquad and peaking kernels (float and
// 16-bit), the band chains and the equalizer wrappers.
#pragma once

#include <cstdint>

// One designed band (filter section): input gain, five coefficients and the
// state words. Words 0..5 by band type: peak (K, D, F, (F + 1) * D, m, 1 - m),
// shelf (K, a, G - 1, G * a, m, 1 - m), low/high-pass (b0, b1, b2, -, a1, a2).
// The kernels here and the equalizer design share this one record.
struct EqCoefRecord {
    float gain;
    float c1, c2, c3, c4, c5;
    float lx1, lx2, rx1, rx2, ly1, ly2, ry1, ry2;
    int32_t spare;  // the equalizer's flags word in its first record; copied through unchanged
};
static_assert(sizeof(EqCoefRecord) == 60, "EqCoefRecord is 60 bytes");
using EqFilter = EqCoefRecord;  // the render engine's name for the same record

// Band types: 0 peak, 1 low shelf, 2 high shelf, 3 symmetric peak, 4 low-pass, 5 high-pass.
enum EqBandType : int32_t { EqPeak = 0, EqLowShelf = 1, EqHighShelf = 2, EqPeakSymmetric = 3, EqLowPass = 4,
                            EqHighPass = 5 };
enum EqBandKind { kEqLowShelf = 1, kEqHighShelf = 2, kEqBiquadA = 4, kEqBiquadB = 5 };
// The parameters of one band.
struct EqBandParams {
    float gain;  // dB; a shelf or peaking band with gain exactly 0 is skipped
    float frequency;  // Hz
    float Q;
    int32_t type;  // EqBandType: 1 low shelf, 2 high shelf, 4/5 biquad, other peaking
};
static_assert(sizeof(EqBandParams) == 16, "EqBandParams is 16 bytes");
using EqBand = EqBandParams;  // the render engine's name for the same record
// Default bands 100, 1000, 10000 Hz, every further one 5000 Hz; the number set.
int32_t InitEqBands(EqBand* bands, int32_t count);

// Bit 0 of which: zero the left state words (else flush the tiny ones); bit 1 the right.
void ResetEqFilters(EqFilter* filters, int32_t count, int32_t which);
// 1 when a state word holds the invalid-operation pattern 0xFFC00000.
int32_t HasBrokenEqState(const EqFilter* filters, int32_t count);

// Kernels: channels 2 = interleaved stereo; otherwise one channel along the
// stride (2: one side of an interleaved pair, 1: a mono buffer) on the left states.
void EqLowShelfFloat(EqFilter* f, float* data, int32_t frames, int32_t channels, int32_t stride);
void EqHighShelfFloat(EqFilter* f, float* data, int32_t frames, int32_t channels, int32_t stride);
void EqBiquadFloat(EqFilter* f, float* data, int32_t frames, int32_t channels, int32_t stride);
void EqPeakingFloat(EqFilter* f, float* data, int32_t frames, int32_t channels, int32_t stride);
void EqLowShelf16(EqFilter* f, int16_t* data, int32_t frames, int32_t channels, int32_t stride);
void EqHighShelf16(EqFilter* f, int16_t* data, int32_t frames, int32_t channels, int32_t stride);
void EqBiquad16(EqFilter* f, int16_t* data, int32_t frames, int32_t channels, int32_t stride);
void EqPeaking16(EqFilter* f, int16_t* data, int32_t frames, int32_t channels, int32_t stride);

// Two peaking sections in one pass over stereo data (the same result as one after the other).
void ProcessPeakingPairFloat(EqFilter* first, EqFilter* second, float* data, int32_t frames);
void ProcessPeakingPair16(EqFilter* first, EqFilter* second, int16_t* data, int32_t frames);

void ApplyEqBandsFloat(EqFilter* filters, const EqBand* bands, int32_t bandCount, float* data, int32_t frames,
                       int32_t channels, float outGainDb, int32_t stride);
void ApplyEqBands16(EqFilter* filters, const EqBand* bands, int32_t bandCount, int16_t* data, int32_t frames,
                    int32_t channels, float outGainDb);

// Equalizer records.
enum : uint32_t { kEqFeedDisplay = 0x1, kEqRecompute = 0x20, kEqHasPrevious = 0x80 };
// One complete four-band equalizer: band i is designed into record i; the
// volume (output gain) is in dB. Mixer channels, buses and objects hold one.
struct EqualizerBlock {
    EqBandParams bands[4];
    EqCoefRecord filters[4];
    float outGain;  // the volume, dB
};
static_assert(sizeof(EqualizerBlock) == 308, "EqualizerBlock is 308 bytes");
struct TrackEqualizer : EqualizerBlock {
    uint32_t flags;
};
struct TrackEqPrevious {
    EqFilter filters[4];
    EqBand bands[4];
    float outGain = -131072.0f;  // -131072: no previous state
};
struct ObjectEqualizer : EqualizerBlock {
    uint8_t flags;
};
using MasterEqualizer = ObjectEqualizer;

// The coefficient design of a track equalizer (the equalizer dialogs install it).
using DesignEqualizerFn = void (*)(TrackEqualizer* eq);
void SetDesignEqualizer(DesignEqualizerFn fn);

void ProcessTrackEq16(TrackEqualizer* eq, int16_t* data, int32_t frames, int32_t channels);
void ProcessTrackEqFloat(TrackEqualizer* eq, float* data, int32_t frames, int32_t channels, int32_t stride,
                         TrackEqPrevious* previous);
void ProcessObjectEq16(ObjectEqualizer* eq, int16_t* data, int32_t frames, int32_t channels);
void ProcessObjectEqFloat(ObjectEqualizer* eq, float* data, int32_t frames, int32_t channels);
void ProcessMasterEq16(MasterEqualizer* eq, int16_t* data, int32_t frames, int32_t channels);
void ProcessMasterEqFloat(MasterEqualizer* eq, float* data, int32_t frames, int32_t channels);
