// The room simulation effect: its parameters and buffers, play hooks, latency,
// the impulse-response path and the block hand-over to the convolution bridge.
#include "AudioEffects/effects/RoomSimulation.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "AudioEffects/effects/DspBridge.h"
#include "AudioEffects/EffectHostHooks.h"

namespace {
int32_t g_latencyDefault = 0, g_qualityDefault = 0;
}

// The values are copied into parameter defaults when an effect is constructed, so they must be set
// before that. Effects that already exist keep what they have.
void SetRoomSimulationDefaults(int32_t latencyParameter, int32_t qualityParameter) {
    g_latencyDefault = latencyParameter;
    g_qualityDefault = qualityParameter;
}

CConvolutionRT::CConvolutionRT() : CAudioEffect(kModeOff, 0x30005) {
    SetSampleRate(0, 44100);
    const int32_t d = g_latencyDefault, q = g_qualityDefault;
    // One setting picks the mode by its size. 512 gives L = 1, M = 512 and P = 32768, 16384 gives
    // L = 0, M = 128 and P = 16384, and 0 leaves L = 0, M = 128 and P = 32768.
    const bool low = d >= 64 && d <= 4096;
    const float L = low ? 1.0f : 0.0f, M = low ? static_cast<float>(d) : 128.0f;
    const float P = d > 4096 ? static_cast<float>(d) : 32768.0f, Q = q == 1 ? 2.0f : 1.0f;
    struct Row {
        int32_t id;
        const char* name;
        float mn, mx, df;
        uint32_t flags;
    };
    // Each row is id, name, minimum, maximum, default and flags. L, M, P and Q are the defaults of
    // 1017 to 1020, and SetLatency reads those of 1018 and 1019 back through GetParameterRange.
    const Row kParams[] = {
        {7, "vol2", -40, 20, 0, 0},          {9, "vol2old", -20, 20, 1, 0},        {17, "scrolly", 0, 1000, 0, 0},
        {18, "scrollyfilter", 0, 1000, 714, 0}, {16, "scrollx", 0, 10000, 0, 0},   {19, "zoomx", 0, 1000, 0, 0},
        {20, "histo", 1, 2, 1, 0},           {21, "hznote", 1, 2, 1, 0},           {22, "scalex", 1, 2, 2, 0},
        {23, "scaley", 1, 2, 2, 0},          {1, "mix", 0, 40, 20, 0},             {30, "mixold", 0, 40, 20, 0},
        {1000, "convrt_flagbypass", 0, 1, 0, 0}, {1001, "convrt_dblinlog", 1, 2, 1, 0},
        {1002, "convrt_zoomx", 0, 10, 0, 0},  {1003, "convrt_scrollx", 0, 100, 0, 0},
        {1004, "convrt_quality", 1, 2, 2, 0}, {1005, "convrt_earlyrefl", 0, 100, 100, 0},
        {1006, "convrt_laterev", 0, 100, 100, 0}, {1007, "convrt_length", 5, 100, 100, 0},
        {1008, "convrt_lowfreqdump", 0, 100, 100, 0}, {1009, "convrt_highfreqdump", 0, 100, 100, 0},
        {1010, "convrt_dry", -120, 0, -6, 0}, {1011, "convrt_wet", -120, 0, -3, 0},
        {1021, "convrt_ident", -1, 100000, -1, 0}, {1012, "convrt_volout", -40, 20, 0, 0},
        {1013, "convrt_posi", 0, 100, 0, 0},  {1014, "convrt_flagfft", 0, 1, 0, 0},
        {1015, "convrt_envtime", 0, 1000, 50, 0}, {1016, "convrt_flagsurround", -1, 1, -1, 0},
        {1017, "convrt_flaglatency", 0, 1, L, 0}, {1018, "convrt_latencyminmode", 64, 4096, M, 0},
        {1019, "convrt_irpartlength", 8192, 1048576, P, 0}, {1020, "convrt_optqualityresamp", 1, 3, Q, 0},
        {1022, "convrt_samplelen", 0, 33554428, 100000, 0}, {1023, "convrt_N", 1, 1048576, 8, 0},
        {1024, "convrt_issurround", 0, 1, 0, 1}, {1025, "convrt_fronthall", 0, 1, 1, 1},
        {1026, "convrt_flagirmono", 0, 1, 0, 0}, {1027, "convrt_flagforcemono", 0, 1, 0, 4},
        {1028, "convrt_flagtruestereo", 0, 1, 0, 0},
    };
    for (const Row& p : kParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, p.flags);
    const std::vector<float> ones(2048, 1.0f);
    // Shared initial content of the text buffers, so it must be at least as long as the largest of
    // them, 260 bytes.
    static const char kEmpty[260] = {};
    AddFloatBuffer(10, "bufferfilter", 2048, ones.data(), 0);
    AddByteBuffer(17, "convrt_iafilepath", 260, kEmpty, 0);
    AddByteBuffer(22, "convrt_freehandenvcompressed", 10, nullptr, 0);
    AddByteBuffer(18, "convrt_namebank", 256, kEmpty, 0);
    AddByteBuffer(19, "convrt_namepreset", 128, kEmpty, 0);
    AddByteBuffer(20, "convrt_namepresetpara", 128, kEmpty, 0);
    ResetToDefaults();
    // The convolution driver delays the dry and the wet signal by the latency reported.
    m_DelaysOwnOutput = true;
}

CConvolutionRT::~CConvolutionRT() {
    // The effect owns both bridges. They are linked to it, so they go here, while the effect
    // itself still exists.
    delete m_FilterBridge;
    delete m_Bridge;
}

bool CConvolutionRT::EnsureBridge() {
    // A failed creation is not remembered, so each later call tries again. Once made, the bridge
    // stays until the destructor.
    if (!m_Bridge) {
        m_Bridge = CreateDspBridge(240);
        if (m_Bridge) m_Bridge->LinkEffect(this);
    }
    return m_Bridge != nullptr;
}

int32_t CConvolutionRT::OnGlobalPlayStart() {
    // Play start creates no bridge, it only marks existing ones for a new initialisation. A
    // missing one is made by the first active block in Process.
    if (m_Bridge) m_Bridge->RequestReinit();
    if (m_FilterBridge) m_FilterBridge->RequestReinit();
    return 0;
}

int32_t CConvolutionRT::OnGlobalPlayStop() {
    // Only the kernels stop. The bridge objects survive, so the next start can reuse them.
    if (m_Bridge) m_Bridge->StopKernel(false);
    if (m_FilterBridge) m_FilterBridge->StopKernel(false);
    return 0;
}

int32_t CConvolutionRT::GetLatency() {
    const EffectHostHooks& h = GetEffectHostHooks();
    if (!h.ConvolutionLatency) return 0;
    auto p = [&](int32_t id) { return static_cast<int32_t>(GetParameterValue(id)); };
    // The hook's answer is doubled: 1024 from it is reported as 2048. Without the hook the latency
    // is 0.
    return 2 * h.ConvolutionLatency(p(1014), p(1004), p(1020), p(1017), p(1018), p(1019), p(1023));
}

int32_t CConvolutionRT::ProcessInPlace(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    // An active effect declines in-place work with -2 because its convolution runs through
    // Process. An inactive one succeeds and leaves the buffer as it is.
    return IsActive() ? -2 : 0;
}

int32_t CConvolutionRT::Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) {
    // Arguments are checked before the activity test, so bad ones are reported even by an inactive
    // effect. With good ones an inactive effect returns 0 without touching the block or creating a
    // bridge.
    const int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    if (!IsActive()) return 0;
    int32_t type = 0, chans = 0;
    GetProperty(3, &type);
    GetProperty(2, &chans);
    if (type != kBridgeShort && type != kBridgeFloat) return -2;
    // 4 is the base, 2 is added for two channels and 1 for float: 16-bit with one channel gives 4,
    // float stereo gives 7.
    const int32_t format = 4 + 2 * (chans == 2 ? 1 : 0) + (type == kBridgeFloat ? 1 : 0);
    if (!EnsureBridge()) return -2;
    // The filter curve's bridge; without the compound engine the curve is not applied.
    EnsureFilterBridge();
    BridgeBlock block{buffer, length, this, type, format, channels, false};
    // The bridge reports success as 1, and any other answer becomes -2.
    return m_Bridge->Process(&block) == 1 ? 0 : -2;
}

DSPA_AECInterface* CConvolutionRT::EnsureFilterBridge() {
    if (!m_FilterBridge) {
        m_FilterBridge = CreateDspBridge(203);
        if (m_FilterBridge) m_FilterBridge->LinkEffectAs(this, "FFTFilter");
    }
    return m_FilterBridge;
}

int32_t CConvolutionRT::ShowEditor(EditorRequest* request) {
    if (!EnsureBridge()) return -2;
    return m_Bridge->OpenEditor(request) == 2 ? 3 : 2;
}

int32_t CConvolutionRT::OnParameterChanged(int32_t id) {
    // Of all the parameters, only the forced mono switch asks for a restart here.
    if (id == 1027) SetFlags(EFFECT_RESTART_REQUESTED);
    return 1;
}

int32_t CConvolutionRT::ResetEngine(uint32_t globalBits, uint32_t parameterBits) {
    // Either bit forces a reload and creates the bridge if needed. Bit 8 also makes the load not
    // quiet, even when bit 1 is set too.
    if ((globalBits & 1) || (globalBits & 8)) {
        if (EnsureBridge()) m_Bridge->LoadImpulseResponse(true, (globalBits & 8) == 0);
    }
    // Runs after a possible reload and, unlike it, never creates a bridge.
    if ((parameterBits & 1) && m_Bridge) m_Bridge->ParameterReset();
    return 0;
}

std::string CConvolutionRT::GetImpulsePath() {
    // The extra byte keeps the text terminated even when all 260 stored bytes are used.
    char path[261] = {};
    if (CAudioParameterBuffer* b = GetParameterBuffer(17)) {
        b->Read(path, 260, 0, 1);
        b->Unlock();
    }
    return std::string(path, strnlen(path, 260));
}

bool CConvolutionRT::SetImpulseFile(const char* newPath, std::string* outCopy, bool quiet) {
    if (!EnsureBridge()) return false;
    const std::string stored = GetImpulsePath();
    bool changed = false;
    // Copied before anything is stored, so the caller gets the previous path, also when newPath is
    // null.
    if (outCopy) *outCopy = stored;
    if (newPath) {
        std::string path = newPath;
        const auto folderEnd = [](const std::string& s) { return s.find_last_of("\\/"); };
        const bool hasDrive = path.size() > 1 && path[1] == ':';
        const bool hasFolder = folderEnd(path) != std::string::npos;
        const bool storedFull = stored.size() > 1 && stored[1] == ':' && folderEnd(stored) != std::string::npos;
        // With "C:\IR\hall.wav" stored, both "room.wav" and "sub/room.wav" become
        // "C:\IR\room.wav": a folder without a drive is dropped. A path with drive and folder is
        // kept.
        if ((!hasDrive || !hasFolder) && storedFull) {
            const std::string name = hasFolder ? path.substr(folderEnd(path) + 1) : path;
            path = stored.substr(0, folderEnd(stored) + 1) + name;
        }
        // The limit leaves room for the terminator in the 260-byte buffer. A longer path, or one
        // differing only in case, leaves the stored path alone.
        if (path.size() < 260 && strcasecmp(path.c_str(), stored.c_str()) != 0) {
            char bytes[260] = {};
            std::memcpy(bytes, path.data(), path.size());
            if (CAudioParameterBuffer* b = GetParameterBuffer(17)) {
                // All 260 bytes are written, so no tail of a longer old path remains.
                b->Write(bytes, 260, 0, 1, false);
                b->Unlock();
            }
            SetFlags(EFFECT_MODIFIED);
            changed = true;
        }
    }
    // Reached without a new path as well; the load is then requested with changed false.
    return m_Bridge->LoadImpulseResponse(changed, quiet);
}

bool CConvolutionRT::SetLatency(int32_t s) {
    float d1 = 0, d2 = 0, mn = 0, mx = 0;
    GetParameterRange(1019, &mn, &mx, &d1);
    GetParameterRange(1018, &mn, &mx, &d2);
    const float old1017 = GetParameterValue(1017), old1018 = GetParameterValue(1018),
                old1019 = GetParameterValue(1019);
    // A request below 64 means the default partition length, which lies above 4096 and so leads to
    // partition mode.
    if (s < 64) s = static_cast<int32_t>(d1);
    bool changed = false;
    if (s <= 4096) {
        if (!(GetParameterValue(1017) > 0.5f)) {
            SetParameterValue(1017, 1.0f, false, true);
            changed = true;
        }
        // The other mode's size returns to its default: a request of 512 ends with 1017 = 1, 1018
        // = 512 and 1019 at its default.
        SetParameterValue(1019, d1, false, true);
        if (GetParameterValue(1019) > static_cast<float>(s)) SetParameterValue(1018, static_cast<float>(s), false, true);
    } else {
        if (GetParameterValue(1017) > 0.5f) {
            SetParameterValue(1017, 0.0f, false, true);
            changed = true;
        }
        // Mirror case: 16384 ends with 1017 = 0, 1018 at its default and 1019 = 16384.
        SetParameterValue(1018, d2, false, true);
        if (GetParameterValue(1018) < static_cast<float>(s)) SetParameterValue(1019, static_cast<float>(s), false, true);
    }
    (void)old1017;
    // A request that alters none of the three values skips the reload.
    if (!changed && GetParameterValue(1018) == old1018 && GetParameterValue(1019) == old1019) return false;
    // Inverted because true reports failure here, so false covers both a good reload and nothing
    // to do.
    return !ReloadImpulse(false);
}

bool CConvolutionRT::ReloadImpulse(bool force) {
    if (!EnsureBridge()) return false;
    return m_Bridge->LoadImpulseResponse(force, true);
}
