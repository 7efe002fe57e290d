// The surround panner's gain computation: the four gain laws that turn a source
// position into per-speaker gains for the left and the right input, the field
// geometry they share, and the panner's display conversions.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Flags of a computation: take the played position of the meter block (and stop
// before the LFE feed); fold the result to the ten stereo-downmix gains.
constexpr int kSurroundGainsPlayedPosition = 4, kSurroundGainsFold = 8;

// Writes a gain pair per speaker into out (room for 32 pairs: out[2 i], out[2 i + 1];
// null: a program-wide scratch array) and the pan info's GainDb.
void ComputeSurroundGains(ProjektInfo* pi, SurroundPanInfo* sp, int curve, int flags, float* out);
void SoundFieldGains(SurroundPanInfo* sp, ProjektInfo* pi, float x, float y, float* gains, int curve);
void PanLawGains(SurroundPanInfo* sp, ProjektInfo* pi, float x, float y, float* gains, int curve);
void AngleGains(SurroundPanInfo* sp, ProjektInfo* pi, float x, float y, float* gains, int curve);
double FieldCurveExponent(double curveCharacter);
double FieldLevelAt175(double fadeLength);
double SoundFieldRadius(SurroundPanInfo* sp, ProjektInfo* pi);
void SecondSourcePosition(const SurroundPanInfo* sp, float* x, float* y);
void SpreadCenterSpeaker(const SurroundSetup* s, float centreLevel, float* pairs);
float* FoldSurroundGains(const SurroundSetup* s, float* pairs);
double FieldAngle(int32_t dx, int32_t dy);
double FieldDistance(int32_t dx, int32_t dy);
void PolarToField(double angle, double radius, int32_t* dx, int32_t* dy);
double PannerValueToDisplay(int selector, double value, int pannerMode, double sampleRate);
double PannerValueFromDisplay(int selector, double value, int pannerMode, double sampleRate);
// The 4000-value curve table the sound-field and angle laws fill on request.
const float* SurroundCurveTable();
