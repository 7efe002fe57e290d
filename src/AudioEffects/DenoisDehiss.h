// CCompoundDenoisDehiss (effect id 203): the real-time noise tools as one
// processing effect with three faces. Its three shells, the denoiser, the
// dehisser and the FFT filter, carry the parameters, buffers and on/off states;
// the compound processes each block once for all three through a spectral bridge.
#pragma once

#include "AudioEffects/AudioEffChain.h"
#include "AudioEffects/VirtualEffect.h"

class DSPA_AECInterface;

// One shell of the compound (ids 200 denoiser, 201 dehisser, 202 FFT filter).
class CSpectralToolShell : public CVirtualAudioEffect {
public:
    CSpectralToolShell(CAudioEffect* compound, int32_t id);
    const char* GetName() override;
    int32_t GetEffectId(uint32_t = 0) override { return id_; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    bool IsActive() override { return IsOn() && !IsBypassed(); }
    int32_t OnParameterChanged(int32_t id) override;

private:
    int32_t id_;
};

class CCompoundDenoisDehiss : public CCompoundEffChain {
public:
    CCompoundDenoisDehiss();
    ~CCompoundDenoisDehiss() override;
    const char* GetName() override { return "Denoiser/Dehisser/FFT Filter"; }
    int32_t GetEffectId(uint32_t = 0) override { return 203; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    // Active unless all three shells are switched off.
    bool IsActive() override;
    int32_t OnGlobalPlayStart() override;
    int32_t OnLocalPlayStart() override;
    int32_t OnGlobalPlayStop() override;
    int32_t OnLocalPlayStop() override;
    int32_t GetLatency() override;
    int32_t ProcessInPlace(void* buffer, int32_t length) override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t OnParameterChanged(int32_t id) override;
    // Makes the bridge and links the shells to it; false when it cannot be made.
    bool EnsureEngine();
    DSPA_AECInterface* GetBridge() const { return m_Bridge; }

private:
    int32_t RunBridge(void* buffer, int32_t length, CAEChannelBuffers* channels, bool inputPresent);
    DSPA_AECInterface* m_Bridge = nullptr;
    bool m_WasOn[3] = {false, false, false};
};
