// CAdvPitchShifterEff (effect id 157): a tempo-pitch effect whose pitch and time
// curves are edited in the elastic audio editor, and whose "AlgorithmType" picks
// the time-stretch algorithm of its engine.
#pragma once

#include "AudioEffects/effects/TempoPitchEff.h"

// Parameter ids the advanced pitch shifter adds to the tempo-pitch effect's.
enum : int32_t {
    kApsSampleLength = 100, kApsAccord = 101, kApsFlagMode = 102, kApsFlagFormant = 103, kApsStartSample = 104,
    kApsTimeFactor = 112, kApsAlgorithmType = 122,
};
// The byte buffer of the pitch analysis ("PitchAnalyse") and the pitch curve.
constexpr int32_t kApsAnalysisBuffer = 27, kApsPitchCurveBuffer = 23;

// The engine's mode bits of an "AlgorithmType" value (0 pure resampling, 1 the
// pitch-curve voice, 2 Standard, 3 Smooth); 0 for the values that keep the bits.
int32_t AdvPitchAlgorithmBits(int32_t algorithmType);

class CAdvPitchShifterEff : public CTempoPitchEff {
public:
    CAdvPitchShifterEff();
    const char* GetName() override { return "advanced pitch shifter"; }
    int32_t GetEffectId(uint32_t = 0) override { return 157; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t OnGlobalPlayStart() override { return 0; }
    int32_t OnGlobalPlayStop() override { return 0; }
    // While the effect plays unbypassed its pitch automation (id 4) is bound.
    void BeforeFill() override;
    void AfterFill() override {}
    int32_t GetLatency() override { return 0; }
    // Opens the elastic audio editor on this effect (replacing one that is open);
    // answers 1.
    int32_t ShowEditor(EditorRequest* request) override;
    int32_t OnParameterChanged(int32_t) override { return 1; }
    // "AlgorithmType" 0..3 sets the mode bits of its table; any other value keeps
    // the context's bits (a context without any takes the choice of "algorithm").
    int32_t SetAlgorithmMode(EffectFillContext* ctx) override;
};
