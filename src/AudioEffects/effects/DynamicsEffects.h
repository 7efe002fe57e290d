// The dynamics and multiband effects: multiband dynamics (234), the multiband
// stereo enhancer (235), the dynamics (236) and the advanced dynamics (237). Each
// keeps its parameters and hands its blocks to a DSP bridge made on first use; the
// dynamics effects delay the signal by a look-ahead computed here.
#pragma once

#include "AudioEffects/core/AudioEffect.h"

class DSPA_AECInterface;

// The look-ahead rule shared by the dynamics effects. Fills the look-ahead and the
// latency the effect reports (both in samples of one channel).
void ComputeLookahead(bool enabled, float t1, float t2, int32_t rate, int32_t channels, int32_t limit, bool force,
                      bool perChannel, int32_t* lookahead, int32_t* reported);
// The effect's next queued input block of `bytes` bytes (its queued-input FIFO read,
// from the start of the block when `rewind`); null for a byte count of 0.
uint8_t* FetchQueuedInput(CAudioEffect* effect, int32_t bytes, bool rewind);

// The common frame of the four effects: the bridge, made on the first process
// call or editor request, and the block hand-over.
class CDspBridgeEffect : public CAudioEffect {
public:
    CDspBridgeEffect(int32_t effectId, uint32_t capabilities);
    ~CDspBridgeEffect() override;
    int32_t GetEffectId(uint32_t = 0) override { return m_Id; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    int32_t OnGlobalPlayStart() override;
    int32_t OnLocalPlayStart() override { return OnGlobalPlayStart(); }
    int32_t OnGlobalPlayStop() override;
    int32_t OnLocalPlayStop() override { return OnGlobalPlayStop(); }
    int32_t ProcessInPlace(void* buffer, int32_t length) override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t ShowEditor(EditorRequest* request) override;
    int32_t ResetEngine(uint32_t globalBits, uint32_t parameterBits) override;

    DSPA_AECInterface* GetBridge() const { return m_Bridge; }
    // Makes and links the bridge when missing; false when it cannot be made.
    bool EnsureBridge();
    // The look-ahead and the reported latency (0 and 0 for effects without look-ahead).
    virtual void GetLookahead(int32_t* lookahead, int32_t* reported) {
        *lookahead = 0;
        *reported = 0;
    }
    // Engine state word of the bridge's engine (0 without bridge).
    int32_t EngineWord(int32_t word);

protected:
    // 0, or -2 for an unsupported sample type, or the no-bridge answer; the bridge's own answer goes to bridgeAnswer.
    int32_t RunBridge(void* buffer, int32_t length, CAEChannelBuffers* channels, int32_t* bridgeAnswer);
    int32_t RefusedInPlace(void* buffer, int32_t length);
    // Answer of Process when the bridge cannot be made.
    int32_t m_NoBridgeAnswer = -4;
    bool m_ForcedStop = false;

private:
    int32_t m_Id;
    DSPA_AECInterface* m_Bridge = nullptr;
};

class CMultibandDynamics : public CDspBridgeEffect {
public:
    CMultibandDynamics();
    const char* GetName() override { return "Multiband Dynamics"; }
    int32_t GetLatency() override;
    int32_t ProcessInPlace(void* buffer, int32_t length) override { return RefusedInPlace(buffer, length); }
    int32_t OnParameterChanged(int32_t id) override;
    void GetLookahead(int32_t* lookahead, int32_t* reported) override;
    // The largest min(attack, release) over the bands the filter type uses (ms).
    int32_t BandTime();
};

class CMultibandEnhancer : public CDspBridgeEffect {
public:
    CMultibandEnhancer();
    const char* GetName() override { return "MB Stereo Enhancer"; }
    int32_t GetLatency() override { return 6144; }
    int32_t ProcessInPlace(void* buffer, int32_t length) override { return RefusedInPlace(buffer, length); }
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    int32_t OnParameterChanged(int32_t id) override;
    int32_t ResetEngine(uint32_t, uint32_t) override { return 0; }
};

class CQorOldDynamics : public CDspBridgeEffect {
public:
    CQorOldDynamics();
    const char* GetName() override { return "Dynamics"; }
    int32_t GetLatency() override;
    int32_t OnParameterChanged(int32_t id) override;
    void GetLookahead(int32_t* lookahead, int32_t* reported) override;
    // The "Dynamics" ini section (with "_G%02d" for a group of 0 or more): 0, -11
    // without file, -2 for a group of 100 or more.
    int32_t LoadSetup(const char* file, int32_t group);
    int32_t SaveSetup(const char* file, int32_t group);
};

class CQorDynamics : public CDspBridgeEffect {
public:
    CQorDynamics();
    const char* GetName() override { return "Advanced Dynamics"; }
    // Control 0 drives "KnobRatioOld", control 1 "KnobThreshOld": the control value
    // (0..240) is spread over the parameter's range; other controls do nothing.
    int32_t* SetExternalControl(int32_t index, int32_t value) override;
    // The control's position of its parameter's present value.
    float GetExternalControl(int32_t index) override;
    int32_t GetLatency() override;
    int32_t ProcessInPlace(void* buffer, int32_t length) override { return RefusedInPlace(buffer, length); }
    int32_t Control(int32_t code, int32_t value, void* data) override;
    int32_t OnParameterChanged(int32_t id) override;
    void GetLookahead(int32_t* lookahead, int32_t* reported) override;
    void ApplyOldKnobs(float threshold, float ratio, float gain);
    void ReconcileGain();

private:
    int32_t m_ControlValue[2] = {0, 0};
};
