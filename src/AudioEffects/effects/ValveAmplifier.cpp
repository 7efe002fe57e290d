// The valve amplifier effect: its parameters, buffers and presets, play hooks,
// latency and the block hand-over to the valve amplifier's bridge.
#include "AudioEffects/effects/ValveAmplifier.h"

#include "AudioEffects/effects/DspBridge.h"
#include "AudioEffects/EffectHostHooks.h"

// Registers the parameters, buffers and presets, then passes each audio block to a DSP bridge that
// computes the sound. The bridge is the one piece of state the methods share: it is made on the
// first block or editor request, and the destructor deletes it. Play hooks act on an existing
// bridge and do nothing without one. Latency is worked out from the parameters alone, so it can be
// asked for before a bridge exists.
CValveAmplifier::CValveAmplifier() : CAudioEffect(kModeOff, 0x5) {
    SetSampleRate(0, 44100);
    struct Row {
        int32_t id;
        const char* name;
        float mn, mx, df;
        uint32_t flags;
    };
    static const Row kFirst[] = {
        {1000, "convrt_flagbypass", 0, 1, 1, 0},        {1001, "convrt_dblinlog", 1, 2, 1, 0},
        {1002, "convrt_zoomx", 0, 10, 0, 0},             {1003, "convrt_scrollx", 0, 100, 0, 0},
        {1004, "convrt_quality", 1, 2, 2, 0},            {1005, "convrt_earlyrefl", 0, 100, 100, 0},
        {1006, "convrt_laterev", 0, 100, 100, 0},        {1007, "convrt_length", 5, 100, 100, 0},
        {1008, "convrt_lowfreqdump", 0, 100, 100, 0},    {1009, "convrt_highfreqdump", 0, 100, 100, 0},
        {1010, "convrt_dry", -40, 0, -40, 0},            {1011, "convrt_wet", -40, 0, 0, 0},
        {1021, "convrt_ident", -1, 100000, -1, 0},       {1012, "convrt_volout", -40, 20, 0, 0},
        {1013, "convrt_posi", 0, 100, 0, 0},             {1014, "convrt_flagfft", 0, 1, 0, 0},
        {1015, "convrt_envtime", 0, 1000, 50, 0},        {1016, "convrt_flagsurround", -1, 1, -1, 0},
        {1017, "convrt_flaglatency", 0, 1, 0, 0},        {1018, "convrt_latencyminmode", 64, 2048, 64, 0},
        {1019, "convrt_irpartlength", 1024, 1048576, 32768, 0}, {1020, "convrt_optqualityresamp", 1, 3, 1, 0},
        {1022, "convrt_samplelen", 0, 33554428, 100000, 0},
    };
    static const Row kValve[] = {
        {1100, "valveamp_flagbypass", 0, 1, 0, 0},      {1101, "valveamp_low", 0, 100, 50, 0},
        {1102, "valveamp_mid", 0, 100, 50, 0},           {1103, "valveamp_high", 0, 100, 50, 0},
        {1104, "valveamp_distortion", 0, 100, 50, 0},    {1105, "valveamp_volume", 0, 100, 90, 0},
        {1106, "valveamp_amplifier", -1, 10, 0, 0},      {1108, "valveamp_flagimpedance", 0, 1, 1, 0},
        {1109, "valveamp_gain_input", -20, 20, 0, 0},    {1110, "valveamp_gain_output", -20, 20, 0, 0},
        {1111, "valveamp_mix", 0, 100, 100, 0},          {1026, "convrt_flagirmono", 0, 1, 0, 0},
        {1027, "convrt_flagforcemono", 0, 1, 0, 4},      {1028, "convrt_flagtruestereo", 0, 1, 0, 0},
    };
    for (const Row& p : kFirst) AddParameter(p.id, p.name, p.mn, p.mx, p.df, p.flags);
    // The initializer fills the rest of the array with zeros, so the 260 bytes registered below
    // are all defined.
    char path[260] = "va_Closed 1x12.wav";
    AddByteBuffer(17, "convrt_iafilepath", 260, path, 0);
    AddByteBuffer(22, "convrt_freehandenvcompressed", 10, nullptr, 0);
    AddParameter(1023, "convrt_N", 1, 1048576, 8, 0);
    for (const Row& p : kValve) AddParameter(p.id, p.name, p.mn, p.mx, p.df, p.flags);
    // Built-in presets: amplifier, low, mid, high, distortion, volume, impedance, cabinet bypass.
    static const int32_t kIds[8] = {1106, 1101, 1102, 1103, 1104, 1105, 1108, 1000};
    // The values stand in the order of kIds, so moving an id there changes the meaning of every
    // preset row.
    struct Preset {
        const char* name;
        float v[8];
    };
    // "American Tweed" sets 1106 to 1, 1101 to 40, 1102 to 60, 1103 to 85, 1104 to 25, 1105 to 80,
    // 1108 to 1 and 1000 to 0, which leaves the cabinet on. "None" is the one row with 1000 at 1,
    // the cabinet bypassed.
    static const Preset kPresets[] = {
        {"None", {0, 75, 50, 80, 82, 75, 1, 1}},           {"British Stack", {0, 75, 50, 80, 82, 90, 1, 0}},
        {"American Tweed", {1, 40, 60, 85, 25, 80, 1, 0}}, {"American Lead", {2, 80, 40, 90, 80, 90, 1, 0}},
        {"British Class A", {3, 80, 50, 85, 80, 70, 1, 0}}, {"Solid State Jazz", {4, 50, 75, 75, 50, 70, 1, 0}},
    };
    for (const Preset& p : kPresets) AddPreset(p.name, p.v, kIds, 8);
    ResetToDefaults();
    // The cabinet runs in the room simulation's convolution driver, which delays the
    // dry and the wet signal by the latency reported.
    m_DelaysOwnOutput = true;
}

CValveAmplifier::~CValveAmplifier() { delete m_Bridge; }

// Makes the bridge on first need and links it to this effect. A failed creation leaves the pointer
// null, so the next call tries again.
bool CValveAmplifier::EnsureBridge() {
    if (!m_Bridge) {
        m_Bridge = CreateDspBridge(241);
        if (m_Bridge) m_Bridge->LinkEffect(this);
    }
    return m_Bridge != nullptr;
}

// A bridge from an earlier play is told to set itself up again; without one there is nothing stale
// to renew.
int32_t CValveAmplifier::OnGlobalPlayStart() {
    if (m_Bridge) m_Bridge->RequestReinit();
    return 0;
}

int32_t CValveAmplifier::OnGlobalPlayStop() {
    if (m_Bridge) m_Bridge->ReleaseKernel();
    return 0;
}

int32_t CValveAmplifier::GetLatency() {
    const EffectHostHooks& h = GetEffectHostHooks();
    if (!h.ConvolutionLatency) return 0;
    // With its cabinet off the amplifier works in place on each block: no delay.
    if (GetParameterValue(1000) > 0.5f) return 0;
    // Parameters are stored as floats; the cast drops the fraction, so 2.9 would count as 2.
    auto p = [&](int32_t id) { return static_cast<int32_t>(GetParameterValue(id)); };
    return 2 * h.ConvolutionLatency(p(1014), p(1004), p(1020), p(1017), p(1018), p(1019), p(1023));
}

// Does no audio work: an active effect answers -2, an inactive one 0, and a null buffer or zero
// length -3.
int32_t CValveAmplifier::ProcessInPlace(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    return IsActive() ? -2 : 0;
}

int32_t CValveAmplifier::Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) {
    const int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    // An inactive effect leaves the buffer as it is and reports success before any bridge is made.
    if (!IsActive()) return 0;
    int32_t type = 0, chans = 0;
    GetProperty(3, &type);
    GetProperty(2, &chans);
    if (type != kBridgeShort && type != kBridgeFloat) return -2;
    // Gives 4 for short, 5 for float, 6 for stereo short and 7 for stereo float; a channel count
    // other than 2 is coded like mono.
    const int32_t format = 4 + 2 * (chans == 2 ? 1 : 0) + (type == kBridgeFloat ? 1 : 0);
    if (!EnsureBridge()) return -2;
    BridgeBlock block{buffer, length, this, type, format, channels, false};
    // The bridge reports success as 1, which becomes 0 here; any other answer becomes -2.
    return m_Bridge->Process(&block) == 1 ? 0 : -2;
}

int32_t CValveAmplifier::ShowEditor(EditorRequest* request) {
    if (!EnsureBridge()) return -2;
    // The dialog's 2 means cancelled and is returned as 3; every other answer is returned as 2,
    // confirmed.
    return m_Bridge->OpenEditor(request) == 2 ? 3 : 2;
}

int32_t CValveAmplifier::RequestCabinetReload(uint32_t flags) {
    // Without a bridge the reload is skipped, but the reset below is still requested with all
    // flags, bit 0 included.
    if ((flags & 1) && m_Bridge) m_Bridge->LoadImpulseResponse(true, true);
    return RequestEngineReset(flags);
}
