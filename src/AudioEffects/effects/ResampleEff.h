// CResampleEff (effect ids 147 and 149) plays its input at another speed,
// tape-style: "resample factor" input frames are consumed per output frame. A
// linear interpolator (float or 16-bit) or, for float, the high-quality engine
// (anti-alias filters and oversampled interpolators, installed by start-up);
// an optional low cut after it. CInvResampleEffect (156) is the same effect as
// the inverse resampler of an object's chain.
#pragma once

#include <cstdint>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "audio/kernels/EqFilters.h"

// Parameter ids.
constexpr int32_t kRsFactor = 0, kRsPitch = 1, kRsAlgorithm = 3, kRsLowCut = 7, kRsAutomation = 17;

// The high-quality mode's engine: per channel a pre-filter, an interpolator and
// a post-filter, and the output FIFOs kept across blocks.
class ResampleHighQuality {
public:
    // Reads `frames` interleaved stereo float frames of input into `destination`;
    // negative when there is none.
    using PullFn = int32_t (*)(void* context, float* destination, int32_t frames);
    virtual ~ResampleHighQuality() = default;
    // Builds the filters and interpolators afresh; false when memory ran out.
    virtual bool Start() = 0;
    // Frees the filters and interpolators and empties the FIFOs.
    virtual void Stop() = 0;
    // Fills `frames` stereo frames of `out` at `ratio`; 0 or the error.
    virtual int32_t Process(float* out, int32_t frames, float ratio, PullFn pull, void* context) = 0;
};

// The low-cut design all resample effects share: the last design wins for every
// effect that starts afterwards.
struct LowCutDesignRecord {
    EqBandParams bands[2] = {};
    EqCoefRecord* coefficients = nullptr;  // two records, allocated on the first design
    bool valid = false;
};
LowCutDesignRecord& LowCutDesign();

class CResampleEff : public CAudioEffect {
public:
    CResampleEff();
    ~CResampleEff() override;
    int32_t GetEffectId(uint32_t = 0) override { return 149; }
    const char* GetName() override { return "Resample Effect"; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    bool ChangesSignal() override;
    int32_t OnLocalPlayStart() override;
    int32_t OnLocalPlayStop() override;
    void OnReset() override;
    void BeforeFill() override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t ShowEditor(EditorRequest*) override { return 3; }
    int32_t OnParameterChanged(int32_t parameterId) override;
    int32_t ResetEngine(uint32_t globalBits, uint32_t parameterBits) override;
    // Pulls its input as a stream that it reads at its own pace (the rate
    // conversion of a tempo-pitch/resample container playing an object): each
    // request names the stream frame it starts at.
    void ReadAsStream(bool on) { m_ReadsStream = on; }
    bool IsHighQuality() const { return m_HighQuality; }
    bool HoldsLowCut() const { return m_LowCut != nullptr; }

protected:
    int32_t ResampleLinearFloat(float* out, int32_t frames, float r);
    int32_t ResampleLinear16Stream(int16_t* out, int32_t frames, float r);
    int32_t InitLinearResampleState();
    void ClearLinearResampleState();
    int32_t ResampleHighQuality(float* out, int32_t frames, float r);
    int32_t StartHighQuality();
    void StopHighQuality();
    void StartLowCut();
    void StopLowCut();
    int32_t StartMode();

private:
    // Reads `frames` frames of the working format (frameBytes each) from the input.
    int32_t Pull(void* destination, int32_t frames, int32_t frameBytes);
    static int32_t PullFloat(void* context, float* destination, int32_t frames);

    // Low cut: the effect's own copy of the two bands and their filter state.
    EqBandParams m_LowCutBands[2] = {};
    EqCoefRecord* m_LowCut = nullptr;
    bool m_HighQuality = false;
    class ResampleHighQuality* m_Engine = nullptr;
    // Linear state: the phase (16.16 fixed point in the 16-bit format), the
    // previous frame and the frame at the input position when it has been read.
    float m_Phase = 1.0f;
    int32_t m_Phase16 = 0x10000;
    float m_Prev[2] = {};
    float m_Current[2] = {};
    int16_t m_Prev16[2] = {};
    int16_t m_Current16[2] = {};
    bool m_HoldsCurrent = false;
    std::vector<uint8_t> m_Input;  // input of one block (grows, never shrinks)
    bool m_ReadsStream = false;
    int32_t m_Pulled = 0;          // stream frames pulled since the start
    bool m_LaneBound = false;      // automation lane 4 bound by "flag automation"
};

class CInvResampleEffect : public CResampleEff {
public:
    CInvResampleEffect();
    int32_t GetEffectId(uint32_t = 0) override { return 156; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t OnLocalPlayStart() override;
};
