// The four-band real-time equalizer of tracks, objects and the master: the
// filter state record, the shelf, biquad and peaking kernels (float and
// 16-bit), the band chains and the equalizer wrappers.
#pragma once

#include <cstdint>

// One filter section: input gain, five coefficients and the state words.
struct EqFilter {
    float gain;
    float c1, c2, c3, c4, c5;
    float lx1, lx2, rx1, rx2, ly1, ly2, ry1, ry2;
    int32_t spare;  // copied through unchanged
};
static_assert(sizeof(EqFilter) == 60, "EqFilter is 60 bytes");

enum EqBandKind { kEqLowShelf = 1, kEqHighShelf = 2, kEqBiquadA = 4, kEqBiquadB = 5 };
struct EqBand {
    float gain;  // dB; a shelf or peaking band with gain exactly 0 is skipped
    float frequency;  // Hz (the band designs of the equalizer dialogs read it)
    float width;
    int32_t kind;  // 1 low shelf, 2 high shelf, 4/5 biquad, other peaking
};
static_assert(sizeof(EqBand) == 16, "EqBand is 16 bytes");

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
struct TrackEqualizer {
    EqBand bands[4];
    EqFilter filters[4];
    float outGain;  // dB
    uint32_t flags;
};
struct TrackEqPrevious {
    EqFilter filters[4];
    EqBand bands[4];
    float outGain = -131072.0f;  // -131072: no previous state
};
struct ObjectEqualizer {
    EqBand bands[4];
    EqFilter filters[4];
    float outGain;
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
