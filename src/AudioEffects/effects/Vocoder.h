// CVocoder (effect id 242): imposes the spectrum of a modulator on a carrier taken
// from a file or a side chain; its sound is computed by the DSP engine behind a
// vocoder bridge, made on the first process call or editor request.
#pragma once

#include "AudioEffects/core/AudioEffect.h"

class DSPA_AECInterface;

class CVocoder : public CAudioEffect {
public:
    CVocoder();
    ~CVocoder() override;
    const char* GetName() override { return "Vocoder"; }
    int32_t GetEffectId(uint32_t = 0) override { return 242; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    bool IsActive() override { return CAudioEffect::IsActive(); }
    int32_t OnGlobalPlayStart() override;
    int32_t OnLocalPlayStart() override;
    int32_t OnGlobalPlayStop() override;
    int32_t OnLocalPlayStop() override;
    void OnReset() override {}
    int32_t GetLatency() override;
    int32_t Control(int32_t code, int32_t value, void* data) override;
    int32_t ProcessInPlace(void* buffer, int32_t length) override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t ShowEditor(EditorRequest* request) override;
    int32_t OnParameterChanged(int32_t parameterId) override;

    DSPA_AECInterface* GetBridge() const { return m_Bridge; }

private:
    // Makes and links the bridge when missing; false when it cannot be made.
    bool EnsureBridge();
    int32_t RunBridge(void* buffer, int32_t length, CAEChannelBuffers* channels, bool inputPresent);

    DSPA_AECInterface* m_Bridge = nullptr;
};
