// CConvolutionRT (effect id 240, "Room Simulation"): convolves the signal with an
// impulse response read from a file; the convolution runs in the DSP engine behind
// a convolution bridge, the filter curve behind a second ("FFTFilter") bridge.
#pragma once

#include <string>

#include "AudioEffects/core/AudioEffect.h"

class DSPA_AECInterface;

// The settings-file defaults of new room simulations ("RoomSim_DefaultLatencyParameter",
// "RoomSim_DefaultQualityParameter"); the program's start-up sets them.
void SetRoomSimulationDefaults(int32_t latencyParameter, int32_t qualityParameter);

class CConvolutionRT : public CAudioEffect {
public:
    CConvolutionRT();
    ~CConvolutionRT() override;
    const char* GetName() override { return "Room Simulation"; }
    int32_t GetEffectId(uint32_t = 0) override { return 240; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t OnGlobalPlayStart() override;
    int32_t OnLocalPlayStart() override { return OnGlobalPlayStart(); }
    int32_t OnGlobalPlayStop() override;
    int32_t OnLocalPlayStop() override { return OnGlobalPlayStop(); }
    int32_t GetLatency() override;
    int32_t ProcessInPlace(void* buffer, int32_t length) override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t ShowEditor(EditorRequest* request) override;
    int32_t OnParameterChanged(int32_t id) override;
    int32_t ResetEngine(uint32_t globalBits, uint32_t parameterBits) override;

    // Stores a new impulse-response path (taking the stored drive and folder when it
    // has none) and loads the response; the stored path goes to outCopy when given.
    bool SetImpulseFile(const char* path, std::string* outCopy, bool quiet);
    // Switches between low-latency and partition mode for a latency request; true
    // when the reload that a change needs failed.
    bool SetLatency(int32_t samples);
    bool ReloadImpulse(bool force);
    // The stored impulse-response path (buffer 17).
    std::string GetImpulsePath();

    DSPA_AECInterface* GetBridge() const { return m_Bridge; }
    DSPA_AECInterface* GetFilterBridge() const { return m_FilterBridge; }
    bool EnsureBridge();
    // The filter curve's bridge (an "FFTFilter"), made when missing; null without the DSP layer.
    DSPA_AECInterface* EnsureFilterBridge();

private:
    DSPA_AECInterface* m_Bridge = nullptr;
    DSPA_AECInterface* m_FilterBridge = nullptr;
};
