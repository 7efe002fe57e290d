// The compound denoiser / dehisser / FFT filter and its three shells.
#include "AudioEffects/DenoisDehiss.h"

#include <new>
#include <vector>

#include "AudioEffects/DspBridge.h"

namespace {
// Gives three parameter shells one compound effect and sends each audio block through a single
// bridge object, so the shells hold settings and do no processing here. Both process calls end in
// RunBridge, which has EnsureEngine make the bridge if needed and link the shells to it; the
// compound keeps it until its destructor. A shell passes parameter changes on to its processor.
// The compound compares the shells' on states with those it saw last to decide when the bridge
// must start afresh.
struct ShellParam {
    int32_t id;
    const char* name;
    float mn, mx, df;
};
// Each row is id, name, minimum, maximum and default: strenghtdehiss runs from 0 to 100 and starts
// at 50. Code addresses parameters by id, not by row, and an id has its own range and default in
// each table: 17 starts at 500 for the dehisser and at 0 for the filter.
const ShellParam kDenoiserParams[] = {
    {0, "strenghtdehiss", 0, 100, 50}, {1, "mix", 0, 40, 12},          {2, "SubBassFilterFlag", 0, 1, 0},
    {3, "Length", 500, 25000, 2500},   {4, "AutoLengthFlag", 0, 1, 1}, {50, "SpektrMin", 1, 100000, 8},
    {51, "SpektrMax", 1, 100000, 1600}, {12, "RemovedNoiseFlag", 0, 1, 0}, {24, "SpektrMinBackup", 1, 100000, 8},
    {25, "SpektrMaxBackup", 1, 100000, 1600},
};
const ShellParam kDehisserParams[] = {
    {0, "strenghtdehiss", 0, 100, 35}, {1, "mix", 0, 30, 6},     {6, "bypdehissflag", 0, 1, 0},
    {11, "removedhissflag", 0, 1, 0},  {15, "modefftfilter", 1, 2, 1}, {20, "histo", 1, 2, 1},
    {21, "hznote", 1, 2, 1},           {22, "scalex", 1, 2, 2},  {23, "scaley", 1, 2, 2},
    {17, "scrolly", 0, 1000, 500},
};
const ShellParam kFilterParams[] = {
    {7, "vol2", -40, 20, 0},  {9, "vol2old", -40, 20, 0},   {17, "scrolly", 0, 1000, 0}, {18, "scrollyfilter", 0, 1000, 714},
    {16, "scrollx", 0, 10000, 0}, {19, "zoomx", 0, 1000, 0}, {20, "histo", 1, 2, 1},     {21, "hznote", 1, 2, 1},
    {22, "scalex", 1, 2, 2},  {23, "scaley", 1, 2, 2},      {29, "specsimflag", 0, 1, 0}, {1, "mix", 0, 40, 20},
    {30, "mixold", 0, 40, 20},
};
}  // namespace

CSpectralToolShell::CSpectralToolShell(CAudioEffect* compound, int32_t id)
    : CVirtualAudioEffect(compound, id == 200 ? 4u : id == 201 ? 4u : 0x30004u), id_(id) {
    if (id == 200) {
        for (const ShellParam& p : kDenoiserParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
        const std::vector<float> zeros(1025, 0.0f);
        AddFloatBuffer(11, "NBQKanal1", 1025, zeros.data(), 0);
        AddFloatBuffer(12, "NBQKanal2", 1025, zeros.data(), 0);
        AddFloatBuffer(13, "Analysebuffer", 1025, zeros.data(), 0);
    } else if (id == 201) {
        for (const ShellParam& p : kDehisserParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
    } else {
        for (const ShellParam& p : kFilterParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
        const std::vector<float> ones(2048, 1.0f);
        AddFloatBuffer(10, "bufferfilter", 2048, ones.data(), 0);
    }
}

const char* CSpectralToolShell::GetName() {
    // The names under which the bridge knows its tools.
    return id_ == 200 ? "Denoiser" : id_ == 201 ? "Dehisser" : "FFTFilter";
}

// The parameter's id is dropped: the processor is told -1, and without a processor the answer is
// 0.
int32_t CSpectralToolShell::OnParameterChanged(int32_t) {
    return m_pProcessor ? m_pProcessor->OnParameterChanged(-1) : 0;
}

CCompoundDenoisDehiss::CCompoundDenoisDehiss() : CCompoundEffChain(0, 0x30005) {
    for (int32_t id : {200, 201, 202}) {
        // A failed allocation just leaves that shell out, which is why later code tests what
        // FindFirst returns.
        auto* shell = new (std::nothrow) CSpectralToolShell(this, id);
        if (shell) Append(shell);
    }
    // The dehisser starts from its preset "Schwach".
    if (CAudioEffect* dehisser = FindFirst(201, kFindNoCreate)) {
        // Ids 0 and 1 are strenghtdehiss and mix; these values replace the table's defaults of 35
        // and 6.
        dehisser->SetParameterValue(0, 30.0f, false, false);
        dehisser->SetParameterValue(1, 12.0f, false, false);
    }
}

CCompoundDenoisDehiss::~CCompoundDenoisDehiss() { delete m_Bridge; }

// Asks only IsOn, so a shell that is on but bypassed still keeps the compound active, although
// that shell's own IsActive answers false.
bool CCompoundDenoisDehiss::IsActive() {
    for (int32_t id : {200, 201, 202}) {
        CAudioEffect* s = FindFirst(id, kFindNoCreate);
        if (s && s->IsOn()) return true;
    }
    return false;
}

bool CCompoundDenoisDehiss::EnsureEngine() {
    if (m_Bridge) return true;
    // On failure m_Bridge stays null, so the next call tries again.
    m_Bridge = CreateDspBridge(203);
    if (!m_Bridge) return false;
    for (int32_t id : {201, 200, 202})
        if (CAudioEffect* s = FindFirst(id, kFindNoCreate)) m_Bridge->LinkEffect(s);
    // Must come after m_Bridge is set, because OnParameterChanged does nothing without it. m_WasOn
    // is still all false at this point, so a shell that is already on counts as newly switched on
    // and requests a reinit.
    OnParameterChanged(-1);
    return true;
}

int32_t CCompoundDenoisDehiss::OnParameterChanged(int32_t) {
    if (!m_Bridge) return 0;
    // Switching the first tool on starts the kernel afresh.
    bool wereOff = true, nowOn = false;
    // m_WasOn is indexed by position in this list, not by id.
    const int32_t ids[3] = {201, 200, 202};
    for (int32_t i = 0; i < 3; ++i) {
        CAudioEffect* s = FindFirst(ids[i], kFindNoCreate);
        const bool on = s && s->IsOn();
        wereOff = wereOff && !m_WasOn[i];
        nowOn = nowOn || on;
        m_WasOn[i] = on;
    }
    // Adding the denoiser while the dehisser is already on requests nothing; only the step from
    // all off to at least one on does.
    if (wereOff && nowOn) m_Bridge->RequestReinit();
    return 1;
}

int32_t CCompoundDenoisDehiss::OnGlobalPlayStart() {
    // Without a bridge there is nothing to restart; the first processed block makes one.
    if (m_Bridge) m_Bridge->RequestReinit();
    return 0;
}
int32_t CCompoundDenoisDehiss::OnLocalPlayStart() { return OnGlobalPlayStart(); }
int32_t CCompoundDenoisDehiss::OnGlobalPlayStop() {
    if (m_Bridge) m_Bridge->StopKernel(false);
    return 0;
}
int32_t CCompoundDenoisDehiss::OnLocalPlayStop() { return OnGlobalPlayStop(); }

// The mode is the dehisser's parameter 15, or 1 without a dehisser. The answer is 0 until the
// bridge exists, so it can change after the first block.
int32_t CCompoundDenoisDehiss::GetLatency() {
    CAudioEffect* dehisser = FindFirst(201, kFindNoCreate);
    const int32_t mode = dehisser ? static_cast<int32_t>(dehisser->GetParameterValue(15)) : 1;
    return m_Bridge ? m_Bridge->GetKernelLatency(mode) : 0;
}

int32_t CCompoundDenoisDehiss::RunBridge(void* buffer, int32_t length, CAEChannelBuffers* channels,
                                         bool inputPresent) {
    int32_t type = 0, chans = 0;
    GetProperty(3, &type);
    GetProperty(2, &chans);
    if (type != kBridgeShort && type != kBridgeFloat) return -2;
    // Gives 4 for 16-bit and 5 for float, plus 2 for two channels: a stereo float block is 4 + 2 +
    // 1 = 7. Any channel count other than 2 is coded like mono.
    const int32_t format = 4 + 2 * (chans == 2 ? 1 : 0) + (type == kBridgeFloat ? 1 : 0);
    if (!EnsureEngine()) return -2;
    BridgeBlock block{buffer, length, this, type, format, channels, inputPresent};
    return m_Bridge->Process(&block) == 1 ? 0 : -2;
}

int32_t CCompoundDenoisDehiss::ProcessInPlace(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    return RunBridge(buffer, length, nullptr, true);
}

// Argument errors come back unchanged from CheckProcessArgs. Unlike ProcessInPlace, this passes
// the channel set on and tells the bridge that no input is present.
int32_t CCompoundDenoisDehiss::Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) {
    const int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    return RunBridge(buffer, length, channels, false);
}
