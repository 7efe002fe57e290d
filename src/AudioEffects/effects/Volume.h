// CVolume (effect id 192): a stereo volume holder keeping left and right levels
// in dB, the equivalent linear gains and a balance/level pair consistent with
// each other; its processing leaves the signal unchanged.
#pragma once

#include "AudioEffects/core/AudioEffect.h"

class CVolume : public CAudioEffect {
public:
    CVolume(float leftGain, float rightGain);
    int32_t GetEffectId(uint32_t = 0) override { return 192; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t GetParameterRange(int32_t id, float* minimum, float* maximum, float* defaultValue, int32_t filter = 0,
                              int32_t ordinal = 0) override;
    float GetParameterValue(int32_t id, AutomationRequest* request = nullptr, int32_t filter = 0,
                            int32_t ordinal = 0) override;
    void SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t filter = 0,
                           int32_t ordinal = 0) override;
    void SetParameterValueAt(int32_t position, float value, bool notify, bool clamp, int32_t filter = 0,
                             int32_t ordinal = 0) override;
    int32_t ProcessInPlace(void*, int32_t) override { return 0; }

    float GetValue(int32_t id);
    void SyncFrom(int32_t changedId);
    void UpdateBalance();
    void ApplyBalance();

private:
    float m_LeftGain = 1.0f;
    float m_RightGain = 1.0f;
    float m_Balance = 0.0f;
    int32_t m_Level = 65535;
};
