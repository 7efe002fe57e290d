// CValveAmplifier (effect id 241): a guitar amplifier (tone stack, valve stages)
// followed by a speaker cabinet's impulse response; its sound is computed by the
// DSP engine behind the valve amplifier's bridge.
#pragma once

#include "AudioEffects/core/AudioEffect.h"

class DSPA_AECInterface;

class CValveAmplifier : public CAudioEffect {
public:
    CValveAmplifier();
    ~CValveAmplifier() override;
    const char* GetName() override { return "Valve Amplifier"; }
    int32_t GetEffectId(uint32_t = 0) override { return 241; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t OnGlobalPlayStart() override;
    int32_t OnLocalPlayStart() override { return OnGlobalPlayStart(); }
    int32_t OnGlobalPlayStop() override;
    int32_t OnLocalPlayStop() override { return OnGlobalPlayStop(); }
    int32_t GetLatency() override;
    int32_t ProcessInPlace(void* buffer, int32_t length) override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t ShowEditor(EditorRequest* request) override;
    // The amplifier editor's request: with flag bit 0 the cabinet response is
    // reloaded; then the engine reset with the flags.
    int32_t RequestCabinetReload(uint32_t flags);

    DSPA_AECInterface* GetBridge() const { return m_Bridge; }

private:
    bool EnsureBridge();
    DSPA_AECInterface* m_Bridge = nullptr;
};
