// The advanced pitch shifter: its parameters, the algorithm choice and the
// editor request.
#include "AudioEffects/effects/AdvPitchShifter.h"

#include <limits>

#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/core/EffectRunState.h"

// Registers the parameters of a tempo-pitch effect and turns its "AlgorithmType" value into the
// mode bits a fill context carries. The constructor sets up the parameters and the analysis
// buffer. SetAlgorithmMode later reads one of those parameters, maps it through
// AdvPitchAlgorithmBits and stores the result in the context, where 0 from the table means that no
// choice was made here. Editing goes to the host through a hook.
int32_t AdvPitchAlgorithmBits(int32_t algorithmType) {
    switch (algorithmType) {
        case 0: return 128;
        case 1: return 64;
        case 2: return 8;
        case 3: return 512;
        default: return 0;
    }
}

CAdvPitchShifterEff::CAdvPitchShifterEff() {
    const float big = std::numeric_limits<float>::max();
    // The numbers in a row stand in the order minimum, maximum, default, so {116, "PitchKey", -1,
    // 11, -1, 0} ranges from -1 to 11 and starts at -1.
    struct P {
        int32_t id;
        const char* name;
        float mn, mx, df;
        uint32_t flags;
    };
    static const P kFirst[] = {
        {kApsAccord, "PitchAccord", 0, 8, 0, 0},
        {kApsFlagMode, "PitchFlagMode", 0, 3, 0, 0},
        {kApsFlagFormant, "PitchFlagFormant", 0, 1, 0, 0},
        {kApsSampleLength, "PitchSampleLength", 0, big, 44100, 0},
        {kApsStartSample, "PitchStartSample", 0, big, 0, 0},
        {105, "PitchEndSample", 0, big, 44100, 0},
        {115, "WhichSemiTonesAreEnabled", 0, 4294967296.0f, 4294967296.0f, 0},
        {116, "PitchKey", -1, 11, -1, 0},
        {117, "PitchScale", -1, 4, 4, 0},
        {118, "PitchEasyScaleNum", 0, 6, 0, 0},
        {119, "PitchKeysArePressed", 0, 1, 0, 0},
    };
    for (const P& p : kFirst) AddParameter(p.id, p.name, p.mn, p.mx, p.df, p.flags);
    AddByteBuffer(kApsAnalysisBuffer, "PitchAnalyse", 12000, nullptr, kParamNotStored);
    static const P kRest[] = {
        {107, "PitchNumAnalyseEntries", 0, 1000000, 0, 1},
        {108, "PitchMiddleFrequency", 0, 20000, 0, 1},
        {109, "PitchMiddleHalfTone", 0, 20000, 0, 1},
        {110, "PitchStartZeit", 0, big, 0, 1},
        {111, "PitchEndZeit", 0, big, 44100, 1},
        {kApsTimeFactor, "PitchTimeFactor", 0.1f, 10, 1, 1},
        {113, "PitchTimeOffset", 0, big, 0, 1},
        {120, "PitchTimeBPM", 0, 20000, 0, 1},
        {kApsAlgorithmType, "AlgorithmType", -1, 4, -1, 0},
        {125, "SynSmooth", 0, 2, 0.05f, 0},
        {124, "TuneTime", 0, 0.1f, 0.01f, 0},
        {123, "OldTimeFactor", 0.1f, 10, 1, 1},
        {126, "AdvPSDirectMode", 0, 65535, 0, 0},
        {127, "AdvPSZoomYMinRelativ", -66, 58, -4, 0},
        {128, "AdvPSZoomYMaxRelativ", -66, 58, 4, 0},
        {129, "AdvPSZoomYMinDirect", -66, 58, -12, 0},
        {130, "AdvPSZoomYMaxDirect", -66, 58, 12, 0},
    };
    for (const P& p : kRest) AddParameter(p.id, p.name, p.mn, p.mx, p.df, p.flags);
}

void CAdvPitchShifterEff::BeforeFill() {
    if (IsOn() && !IsBypassed()) BindAutomatedParameters(4, true);
}

// The hook is optional: without it no editor opens, yet the answer is still 1.
int32_t CAdvPitchShifterEff::ShowEditor(EditorRequest*) {
    if (EffectHostHooks& h = GetEffectHostHooks(); h.OpenElasticEditor) h.OpenElasticEditor(this);
    return 1;
}

// The parameter starts at -1, which the table maps to 0, so a new effect takes the fallback below
// until a value from 0 to 3 is set. The permitted maximum 4 takes the same path.
int32_t CAdvPitchShifterEff::SetAlgorithmMode(EffectFillContext* ctx) {
    if (!ctx) return -2;
    if (const int32_t bits = AdvPitchAlgorithmBits(static_cast<int32_t>(GetParameterValue(kApsAlgorithmType)))) {
        // The bits replace the whole mode rather than being added to it: with value 2, a context
        // at 64 goes to 8, not 72.
        ctx->stretchMode = bits;
        return 0;
    }
    // Another value keeps the context's bits. A context that no algorithm chose
    // yet (a fresh play start) takes the tempo-pitch effect's own choice, or the
    // engine would run without any.
    if (ctx->stretchMode == 0) CTempoPitchEff::SetAlgorithmMode(ctx);
    return 0;
}
