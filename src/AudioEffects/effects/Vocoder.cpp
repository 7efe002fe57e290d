// The vocoder effect: its parameters and buffers, play hooks, commands and the
// processing frame that hands each block to the vocoder bridge.
#include "AudioEffects/effects/Vocoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "AudioEffects/effects/DspBridge.h"

CVocoder::CVocoder() : CAudioEffect(kModeOff, 0x5) {
    struct P {
        int32_t id;
        const char* name;
        float mn, mx, df;
    };
    static const P kParams[] = {
        {7, "vol2", -40, 20, 0},          {9, "vol2old", -20, 20, 1},       {17, "scrolly", 0, 1000, 0},
        {18, "scrollyfilter", 0, 1000, 714}, {16, "scrollx", 0, 10000, 0}, {19, "zoomx", 0, 1000, 0},
        {20, "histo", 1, 2, 1},           {21, "hznote", 1, 2, 1},          {22, "scalex", 1, 2, 2},
        {23, "scaley", 1, 2, 2},          {15, "modefftfilter", 1, 3, 2},   {1201, "SmoothTime", 0, 100, 10},
        {1202, "SampleDB", -100, 0, -10}, {1203, "NoiseDB", -100, 0, -100}, {1204, "AmpSmooth", 0, 100, 0},
        {1205, "Formant", -12, 12, 0},    {1209, "ShiftFilter", -50, 50, 0}, {1206, "GlaettungFilter", 0, 100, 75},
        {1207, "StereoZuTraeger", 0, 1, 0}, {1208, "TauscheTraeger", 0, 1, 0}, {1210, "SideChainID", -1, 256, -1},
        {1211, "FlagUseSideChain", 0, 1, 0}, {1212, "MixModulator", -50, 0, -50}, {1213, "MixCarrier", -50, 0, -50},
        {1214, "MixVocoder", -50, 6, 0},
    };
    for (const P& p : kParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
    static const char kEmptyText[260] = {};
    AddByteBuffer(17, "convrt_vocoderfilepath", 260, kEmptyText, 0);
    const std::vector<float> ones(2048, 1.0f);
    AddFloatBuffer(10, "bufferfilter", 2048, ones.data(), 0);
    AddFloatBuffer(13, "buffer_analyse_temp", 2048, nullptr, kParamNotStored);
    AddFloatBuffer(30, "buffer_draw_temp", 2048, nullptr, kParamNotStored);
    AddByteBuffer(18, "presetname", 260, kEmptyText, 0);
    // The spectral kernel's frame pipeline delays the output by the latency reported.
    m_DelaysOwnOutput = true;
}

CVocoder::~CVocoder() { delete m_Bridge; }

bool CVocoder::EnsureBridge() {
    if (!m_Bridge) {
        m_Bridge = CreateDspBridge(242);
        if (m_Bridge) m_Bridge->LinkEffect(this);
    }
    return m_Bridge != nullptr;
}

int32_t CVocoder::OnGlobalPlayStart() {
    // The carrier sample is loaded here, on the thread that starts the play, never
    // by the processing path.
    if (m_Bridge) {
        m_Bridge->PrepareCarrier();
        m_Bridge->RequestReinit();
    } else if (IsOn()) {
        // The bridge is made with the first block; its carrier is read here already.
        if (DSPA_AECInterface* probe = CreateDspBridge(242)) {
            probe->LinkEffect(this);
            probe->PrepareCarrier();
            delete probe;
        }
    }
    return 0;
}
int32_t CVocoder::OnLocalPlayStart() { return OnGlobalPlayStart(); }
int32_t CVocoder::OnGlobalPlayStop() {
    if (m_Bridge) m_Bridge->StopKernel(false);
    return 0;
}
int32_t CVocoder::OnLocalPlayStop() { return OnGlobalPlayStop(); }

int32_t CVocoder::GetLatency() {
    // What the kernel delays: the running frame pipeline's delay, or before the first
    // block the delay of the pipeline the next start sets up. The bridge is made here
    // when missing, so a bounce that measures the latencies before the first block
    // compensates the real delay.
    if (!EnsureBridge()) return 0;
    return std::max(0, m_Bridge->GetKernelLatency(static_cast<int32_t>(GetParameterValue(15))));
}

int32_t CVocoder::Control(int32_t code, int32_t value, void* data) {
    (void)value;
    if (code < 1 || code > 9) return -1;
    if (!data) return -3;
    if (!EnsureBridge()) return -2;
    switch (code) {
        case 1:
            *static_cast<DSPA_AECInterface**>(data) = m_Bridge;
            return -2;
        case 4: {
            CAudioParameterBuffer* b = GetParameterBuffer(17);
            if (!b) return -2;
            const char* text = static_cast<const char*>(data);
            char path[260] = {};
            std::strncpy(path, text, sizeof(path) - 1);
            b->Write(path, sizeof(path), 0, 1, false);
            b->Unlock();
            m_Bridge->MarkResponseChanged();
            SetFlags(EFFECT_MODIFIED);
            return 0;
        }
        case 2:
        case 3: return m_Bridge->RunEffectCommand(code, data);
        case 6: return -1;
        case 7:
            m_Bridge->SetEngineStateWord(27, *static_cast<int32_t*>(data));
            return 0;
        case 8: return m_Bridge->MarkResponseChanged() ? 0 : -2;
        case 9:
            *static_cast<int32_t*>(data) = m_Bridge->GetFftLength();
            return -1;
        case 5: return m_Bridge->RunEffectCommand(code, data);
        default: return -2;
    }
}

int32_t CVocoder::RunBridge(void* buffer, int32_t length, CAEChannelBuffers* channels, bool inputPresent) {
    int32_t type = 0, chans = 0;
    GetProperty(3, &type);
    GetProperty(2, &chans);
    if (type != kBridgeShort && type != kBridgeFloat) return -2;
    const int32_t format = 4 + 2 * (chans == 2 ? 1 : 0) + (type == kBridgeFloat ? 1 : 0);
    if (!EnsureBridge()) return -2;
    BridgeBlock block{buffer, length, this, type, format, channels, inputPresent};
    return m_Bridge->Process(&block) == 1 ? 0 : -2;
}

int32_t CVocoder::ProcessInPlace(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    return RunBridge(buffer, length, nullptr, true);
}

int32_t CVocoder::Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) {
    const int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    return RunBridge(buffer, length, channels, false);
}

int32_t CVocoder::ShowEditor(EditorRequest* request) {
    if (!EnsureBridge()) return -2;
    // The dialog answers 1 for OK and 2 for Cancel; the effect slots take 2 as
    // confirmed and 3 as cancelled, so a cancelled live copy gives the effect back.
    return m_Bridge->OpenEditor(request) == 2 ? 3 : 2;
}

int32_t CVocoder::OnParameterChanged(int32_t) { return m_Bridge ? 1 : 0; }
