// The gain computer of the advanced dynamics effect: coefficients from the
// parameters, the 256-point transfer curve (compressor, expander, gate,
// limiter, soft knee), the conversion of old curve types by a least-squares
// fit, the side-chain high-pass and the linear-domain gain laws.
#pragma once

#include <cstdint>

struct DynamicsCurveState {
    float attack, release;
    float center, expan_thres, ratio, expan_ratio, threshold, limit_thres;
    float gainTable[256];  // entry i: linear gain at input -0.4 i dB
    float hardTable[256];  // the gain table before the soft-knee pass
    float points[5][2];    // (input dB, output dB) corners for the curve display
    float soft;
    int32_t typ;
    int32_t comp_mode;
    int16_t time_mode;
    float attackCoef, releaseCoef;
    float limiterFall, limiterRise;
    float levelV;  // centre level in sample units
    float gateLevel;
    float belowKneeGain, normLevel, kneeLevel, slopeA, offsetB;
    float runningPeak, previousPeak, earlierPeak;
    float probeLevel;
    float type5Factor;
    float limiterPeak[32];
    float currentGain, gainStep;
    int32_t holdLength, holdCounter;
    float volband;
    float comp_gain;
    float gainRise, gainFall;
    int32_t lookupPeriod, lookupCounter;
    float g, envelope;
    float limiterStep[32];
    float smoothedGain;
    float limiterSmoothed[32];
    float lastTableValue;
    float limiterTarget[32];
    float* limiterRingStart[32];
    float* limiterRingWrite[32];
    float limiterHold[32];
    uint8_t limiterFlag[32];
    float displayValue;
    float hysteresis;
    float scB0, scB1, scB2, scA1, scA2, scW1, scW2, scY1, scY2, scY;
};

// The older dynamics effect's record as OldDynamicsGain reads it.
struct OldDynamicsRecord {
    float gateThreshold;  // dB
    float gateDetector;   // the separate gate detector level
    float gateLevel;
    float detectorLevel;
    float kneeLevel;
    int32_t typ;
    float slopeA, offsetB;
    float ratio;
    float belowKneeGain;
    float type5Factor;
};

// idx of a level in dB: truncate(-2.5 l) clamped to 0..255.
int32_t DynamicsIndexOfDb(double db);

void PrepareDynamics(DynamicsCurveState* state, int32_t channels);
void BuildDynamicsCurve(DynamicsCurveState* state);
void ConvertDynamicsType(DynamicsCurveState* state, float scale);
float FitDynamicsCurve(DynamicsCurveState* state, float kneeDb, int32_t kind);
float LinearDynamicsGain(DynamicsCurveState* state);
float OldDynamicsGain(const OldDynamicsRecord* record);
float LevelToDb(float a, float offset);
void ResetDynamics(DynamicsCurveState* state);
void DesignSideChainHighpass(DynamicsCurveState* state, float cutoff, int32_t c, float rate);
float SideChainHighpass(DynamicsCurveState* state, float x);
