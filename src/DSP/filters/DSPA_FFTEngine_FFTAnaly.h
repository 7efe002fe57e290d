// Crossover design of the multiband dynamics and the multiband stereo enhancer:
// transition edges from the crossover frequencies and the quality, tap counts from
// the length estimate, linear-phase low-pass taps and their complements.
#pragma once

#include <cstdint>

struct CrossoverRequest {
    int32_t quality;   // 1..4
    int32_t freq[3];   // Hz; 0 or less takes the default
    float slope;       // forced to 15 for quality 1..4
    int32_t bandMode;  // 2 three bands, 3 four bands
    bool useOldDesign; // "useoldfilterdesign" above 0.5: Remez for the first filter
};

template <int Filters, int Taps>
struct CrossoverFilters {
    static constexpr int kFilters = Filters;
    static constexpr int kTaps = Taps;
    int32_t order[Filters];
    float lower[Filters], upper[Filters];
    float taps[Filters][Taps];
    float complement[Filters][Taps];
    float lastLower[Filters], lastUpper[Filters];
    int32_t lastOrder[Filters];
    int32_t redesigned[Filters];
    float slope;
    int32_t fastConvolution;  // enhancer: the first filter is long
};
using MultibandCrossover = CrossoverFilters<3, 1024>;
using EnhancerCrossover = CrossoverFilters<2, 500>;

// Designs the multiband crossovers at `rate` Hz; with deferDesign only the tap
// counts are fixed and the redesigned flags set.
void DesignMultibandCrossover(MultibandCrossover* x, const CrossoverRequest& r, double rate, bool deferDesign);
// The tap counts alone that a multiband design at `rate` Hz gives.
void MultibandCrossoverOrders(const CrossoverRequest& r, double rate, int32_t order[3]);
// The enhancer's two crossovers ("freq1", "freq2"); crossoverWasOn: the enhancer
// split into bands before this design.
void DesignEnhancerCrossover(EnhancerCrossover* x, const CrossoverRequest& r, double rate, bool deferDesign,
                             bool crossoverWasOn);
// The display scale of the band responses: "SpektrMin" and "SpektrMax".
constexpr float kCrossoverSpectrumMin = 10000.0f;
constexpr float kCrossoverSpectrumMax = 920000.0f;
constexpr int32_t kCrossoverResponsePoints = 1024;

// What the crossover editors draw: the band responses (1024 points up to half the
// rate, each scaled so that its peak is kCrossoverSpectrumMax), the -3 dB crossing
// of each crossover in Hz, and the factors that scaled each band's peak.
struct CrossoverDisplay {
    int32_t bands = 0;
    float response[4][kCrossoverResponsePoints];
    float crossing[3];
    float factor[4];
};
// The responses of the multiband bands: band mode 1 two bands (LP1, HP1), 2 three
// bands (LP1, HP1 x LP2, HP2), 3 four bands (LP1, HP1 x LP2, HP1 x HP2 x LP3,
// HP1 x HP2 x HP3), any other mode one flat response.
void MultibandCrossoverDisplay(const MultibandCrossover* x, int32_t bandMode, double rate, CrossoverDisplay* d);
// The enhancer's three band responses; flat when the enhancer does not split.
void EnhancerCrossoverDisplay(const EnhancerCrossover* x, bool crossoverOn, double rate, CrossoverDisplay* d);

// The low-pass of the 2:1 paths of the room simulation and convolution engines.
void DesignHalfBandLowpass(float* taps, int32_t tapCount);
