// CTempoPitchEff (effect id 148): tempo and pitch changed in real time by the
// time-stretch engine, which the effect drives through the host hooks; and
// CTempoPitchResampleEffContainer (id 150), the chain that holds one tempo-pitch
// effect and one resample effect (149) and switches between them.
#pragma once

#include <cstdint>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"

// The settings of one block of the tempo-pitch render.
struct TempoPitchBlock {
    int32_t algorithmBits = 8;
    float tempo = 1.0f;    // the "tempo factor" (speed)
    float pitch = 0.0f;    // semitones
    float formant = 0.0f;  // semitones
    uint32_t options = 0;  // 1 auto or patched, 2 formant correction, 4 automation, 8 slice resampling, 16 hq grains
    int32_t streamMarkers = 0;
    int32_t sampleRate = 44100;
    int32_t quality = 0;  // the "quality" parameter (0 or 24)
    int32_t smooth = 3;
    int32_t longTransition = 0;
    // With option 4: the automated pitch (semitones) at a stream position, read
    // frame by frame by the engine's pitch automation; `hasData` false where the
    // automation has no value. `streamPosition` is the block's stream position.
    float (*automatedPitch)(void* context, int32_t position, bool* hasData) = nullptr;
    void* automationContext = nullptr;
    int32_t streamPosition = 0;
    float smoothingTime = 0.0f;  // the "automation smoothing time" (seconds, 0 .. 3)
};

// Parameter ids of the tempo-pitch effect.
enum : int32_t {
    kTpTempo = 0, kTpPitch = 1, kTpAlgorithm = 3, kTpCutEqualBeat = 4, kTpAutoOrPatched = 6, kTpFormant = 8,
    kTpFormantCorrection = 9, kTpByAutoPatcher = 13, kTpLongTransition = 14, kTpQuality = 15, kTpSmooth = 16,
    kTpAutomation = 17, kTpSliceResampling = 18, kTpSmoothingTime = 19, kTpFindBeatMarkers = 20,
    kTpSensitivity = 21, kTpHqGrains = 22,
};
constexpr int32_t kTempoPitchContainerId = 150, kTempoPitchSelection = 5;

// The engine's mode bits of an "algorithm" value; 0 for the invalid ones (6).
int32_t TempoPitchAlgorithmBits(int32_t algorithm);
// The latency all tempo-pitch effects report (it only grows).
int32_t GetTempoPitchLatency();

class CTempoPitchEff : public CAudioEffect {
public:
    CTempoPitchEff();
    ~CTempoPitchEff() override;
    const char* GetName() override { return "Tempo-Pitch effect"; }
    int32_t GetEffectId(uint32_t = 0) override { return 148; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    bool ChangesSignal() override;
    int32_t OnLocalPlayStart() override;
    int32_t OnLocalPlayStop() override;
    int32_t GetLatency() override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t ShowEditor(EditorRequest*) override { return 4; }
    int32_t OnParameterChanged(int32_t parameterId) override;
    int32_t ResetEngine(uint32_t globalBits, uint32_t parameterBits) override;
    // With "flag automation" the object's pitch curve (lane 4) is bound.
    void BeforeFill() override;
    // Writes the mode bits of "algorithm" into the fill context: -2 without a
    // context or for an invalid algorithm, else 0.
    virtual int32_t SetAlgorithmMode(EffectFillContext* ctx);
    // The engine's reader of the automated pitch (the object's pitch curve) at a
    // stream position; `context` is the effect.
    static float ReadAutomatedPitch(void* context, int32_t position, bool* hasData);

private:
    void* m_Stretch = nullptr;  // the render's run state (engine and input ring)
    bool m_LaneBound = false;   // lane 4 bound by "flag automation"
    float m_AutomatedPitch = 0.0f;  // the automated pitch of the last block that had one
};

class CTempoPitchResampleEffContainer : public CAudioEffChain {
public:
    CTempoPitchResampleEffContainer();
    const char* GetName() override { return "Tempo-Pitch/Resample effect"; }
    int32_t GetEffectId(uint32_t = 0) override { return 150; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t Initialize() override;
    int32_t ShowEditor(EditorRequest* request) override;
    int32_t OnParameterChanged(int32_t parameterId) override;
    int32_t ResetEngine(uint32_t globalBits, uint32_t parameterBits) override;
    int32_t RemoveUnusedEffects() override;
    // The container holds one child of each id: an appended child (a restored
    // one) takes the place of the one made on demand before it (when the restored
    // selection switched the children).
    int32_t Append(CAudioEffect* effect) override;
    // Its rate-conversion child reads the object's stream at its own pace.
    int32_t Insert(CAudioEffect* effect, CAudioEffect* reference, bool after) override;
    // Moves the factor, the on state and the bypass from the child switched away
    // from to the child "effect selection" chooses.
    void SwitchChildren();
};
