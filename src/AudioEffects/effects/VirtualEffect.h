// CVirtualAudioEffect: an effect shell with its own parameters, presets, mode and
// storage whose sound comes from a separate processing effect; everything about
// the running engine is refused or forwarded to that effect.
#pragma once

#include "AudioEffects/core/AudioEffect.h"

class CVirtualAudioEffect : public CAudioEffect {
public:
    CVirtualAudioEffect(CAudioEffect* processor, uint32_t capabilities)
        : CAudioEffect(kModeOff, capabilities), m_pProcessor(processor) {}

    int32_t GetKind() override { return 1; }
    int32_t OnGlobalPlayStart() override { return -2; }
    int32_t OnGlobalPlayStop() override { return -2; }
    int32_t OnLocalPlayStart() override { return -2; }
    int32_t OnLocalPlayStop() override { return -2; }
    CAudioEffect* GetProcessingEffect(bool addReference) override;
    int32_t Process(void*, int32_t, EffectRateRecord*, CAEChannelBuffers*) override { return -2; }
    CAudioEffect* ScheduleReplacementFrom(CAudioEffect* chain, bool keep) override;
    CAudioEffect* ScheduleReplacement(CAudioEffect**, bool) override { return nullptr; }
    int32_t CommitReplacement() override;
    CAudioEffect* RevertReplacement(CAudioEffect** slot) override;
    bool HasPendingReplacement() override;
    bool AcquireEffectLock(int32_t reason, bool refuseNeverEnding) override;
    void ReleaseEffectLock(int32_t reason) override;

protected:
    CAudioEffect* const m_pProcessor;
};
