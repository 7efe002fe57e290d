// CCompoundDenoisDehiss (effect id 203): the real-time noise tools as one
// processing effect with three faces. Its three shells, the denoiser, the
// dehisser and the FFT filter, carry the parameters, buffers and on/off states;
// the compound processes each block once for all three through a spectral bridge.
#pragma once

#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/effects/VirtualEffect.h"

class DSPA_AECInterface;
class CCompoundDenoisDehiss;

// The default noise print names; the process-wide default index is 6
// ("Buzz_50Hz_Bright_1"), 12 ("Buzz_60Hz_Bright_1") after UseSixtyHertzNoisePrints.
const char* GetDefaultNoisePrintName(int32_t index);
// A zero-filled spectrum block (1025 values: 1024 bins and the Nyquist bin) that
// the denoiser's noise prints and shown spectrum start from.
const float* ZeroSpectrumBlock();
int32_t GetDefaultNoisePrintIndex();
// Makes the 60 Hz noise prints the default (the settings' mains frequency is 60).
void UseSixtyHertzNoisePrints();
// Back to the 50 Hz default (tests).
void UseFiftyHertzNoisePrints();

// One shell of the compound (ids 200 denoiser, 201 dehisser, 202 FFT filter).
class CSpectralToolShell : public CVirtualAudioEffect {
public:
    CSpectralToolShell(CAudioEffect* compound, int32_t id);
    const char* GetName() override;
    int32_t GetEffectId(uint32_t = 0) override { return id_; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    bool IsActive() override { return IsOn() && !IsBypassed(); }
    int32_t OnParameterChanged(int32_t id) override;
    // Switching on needs the compound's engine (the dehisser and the FFT filter
    // also take a mode change while they are on); switching off always works.
    uint16_t SetMode(uint16_t mode, bool notify) override;
    void OnReset() override;
    // The FFT filter changes nothing while its curve is flat.
    bool ChangesSignal() override;
    int32_t ShowEditor(EditorRequest* request) override;
    // Denoiser commands: 1 set the noise print name, 2 copy it out, 3 the bridge,
    // 6 / 7 mark the noise-print list ready / not ready.
    int32_t Control(int32_t code, int32_t value, void* data) override;
    // Denoiser private data: 0 the noise print name, 1 .. 3 the first 1024 values
    // of buffers 11 .. 13 (only when changed from the defaults or switched on).
    void* GetPrivateData(int32_t* outSize, int32_t part) override;
    int32_t SetPrivateData(const void* data, int32_t size, int32_t part) override;
    const char* GetFirstPresetName() override;
    const char* GetPresetName(int32_t position) override;
    const char* GetCurrentPresetName(int32_t* outPosition) override;
    // Denoiser: the editor's noise prints in list order; choosing one lets the
    // editor load it (position 0 also marks the denoiser reset and unmodified).
    const char* GetNextPresetName() override;
    void ApplyPresetAt(int32_t position, int32_t ignored) override;
    const std::string& NoisePrintName() const { return m_NoisePrintName; }
    // Denoiser: the noise-reduction editor's noise-print list is prepared once, the
    // compound's engine made first; the current project's window is then activated again.
    void EnsureNoisePrints();
    // Denoiser: the editor's selected noise print counted from 1; -1 without the editor.
    int32_t GetCurrentNoiseIndex();

private:
    CCompoundDenoisDehiss* Compound() const;
    int32_t id_;
    std::string m_NoisePrintName;
    bool m_bNoisePrintsReady = false;
    std::vector<uint8_t> m_PrivateScratch;
    int32_t m_PresetWalk = 0;
    const char* EditorPresetName(int32_t position);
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
    // Each shell opens its own editor.
    int32_t ShowEditor(EditorRequest*) override { return -2; }
    // One block for all three tools: total words, 203, mode, 4, the sections'
    // size, then the denoiser's, dehisser's, FFT filter's and the compound's own
    // snapshot, each after its index.
    const uint32_t* GetSnapshot(int32_t filter, int32_t* outWordCount) override;
    int32_t SetSnapshot(const uint32_t* block) override;
    // A copy with every tool's parameters, buffers, default state, capability
    // flags and mode, and the denoiser's noise print name.
    CAudioEffect* Duplicate(uint32_t flags) override;
    // Makes the bridge and links the shells to it; false when it cannot be made
    // (a closed effect, or the DSP layer is missing).
    bool EnsureEngine();
    DSPA_AECInterface* GetBridge() const { return m_Bridge; }
    // The editors of the tools, through the bridge: 2 done, 3 cancelled, -2 no
    // shell or no engine.
    int32_t OpenToolEditor(int32_t id, EditorRequest* request);
    // Set when the noise data changed; the bridge reads the prints afresh.
    void MarkRestart() { m_Restart = true; }
    // Set when a noise print was chosen through the denoiser's presets.
    void MarkEngineMade() { m_EngineMade = true; }

private:
    int32_t RunBridge(void* buffer, int32_t length, CAEChannelBuffers* channels, bool inputPresent);
    DSPA_AECInterface* m_Bridge = nullptr;
    bool m_WasOn[3] = {false, false, false};
    bool m_EngineMade = false;
    bool m_Restart = false;
};
