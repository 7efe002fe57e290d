// CResampleEff (effect id 149): the varispeed resampler. It pulls |speed| input
// frames per output frame from its source and interpolates linearly between
// neighbouring frames; parameter 0 is the speed factor, 3 the quality option.
#pragma once

#include <vector>

#include "AudioEffects/AudioEffect.h"

class CResampleEff : public CAudioEffect {
public:
    CResampleEff();
    int32_t GetEffectId(uint32_t = 0) override { return 149; }
    const char* GetName() override { return "resample"; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t OnLocalPlayStart() override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    // Pulls its input as a stream that it reads at its own pace (the rate
    // conversion of a tempo-pitch/resample container playing an object): each
    // request names the stream frame it starts at.
    void ReadAsStream(bool on) { m_ReadsStream = on; }

private:
    double m_Phase = 0.0;          // position of the next output frame after m_Carry[0]
    bool m_Primed = false;         // m_Carry holds the first two input frames
    float m_Carry[2][2] = {};      // the two input frames the next block starts between
    std::vector<uint8_t> m_Input;  // input of one block (grows, never shrinks)
    bool m_ReadsStream = false;
    int32_t m_Pulled = 0;          // stream frames pulled since the start
    int32_t Pull(void* destination, int32_t frames, int32_t frameBytes);
};
