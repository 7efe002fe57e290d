// The compound denoiser / dehisser / FFT filter and its three shells.
#include "AudioEffects/effects/DenoisDehiss.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "AudioEffects/effects/DspBridge.h"
#include "AudioEffects/EffectHostHooks.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Registry.h"

namespace {
// Provides three spectral tools (ids 200, 201 and 202) as shells that hold parameters and buffers,
// while one compound effect does the audio work for them through a single bridge. The compound
// creates that bridge on demand in EnsureEngine, once it is opened, and links the shells to it.
// Audio enters by Process or ProcessInPlace, and RunBridge describes the block and hands it on.
// Parameter changes and play starts reach the compound, which decides when the kernel must start
// afresh. Snapshots and copies treat the shells one by one, so their ids and table orders must
// stay in step across these functions.
struct ShellParam {
    int32_t id;
    const char* name;
    float mn, mx, df;
};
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
// The dehisser's presets, for "strenghtdehiss" and "mix".
struct DehissPreset {
    const char* name;
    float strength, mix;
};
// Positions matter here: the compound's constructor applies entry 1, counted from 0, as the
// starting state, which gives strength 30 and mix 12.
const DehissPreset kDehissPresets[] = {
    {"None", 35, 0}, {"Schwach", 30, 12}, {"Mittel -6 dB", 50, 6}, {"Mittel -12dB", 50, 12}, {"Stark", 70, 6},
};

// The positions are used as numbers elsewhere: 6 is "Buzz_50Hz_Bright_1" and 12 is
// "Buzz_60Hz_Bright_1", the two defaults for the mains frequencies. Inserting a name before them
// would shift both.
const char* const kNoisePrintNames[] = {
    "TapeNoise_Weak",     "TapeNoise_Strong",   "Buzz_Hiss_1",        "Buzz_Hiss_2",      "Buzz_50Hz_Deep_1",
    "Buzz_50Hz_Deep_2",   "Buzz_50Hz_Bright_1", "Buzz_50Hz_Bright_2", "Mains_Humm_50Hz",  "Recorder",
    "Buzz_60Hz_Deep_1",   "Buzz_60Hz_Deep_2",   "Buzz_60Hz_Bright_1", "Buzz_60Hz_Bright_2", "Mains_Humm_60Hz",
};
std::atomic<int32_t> g_DefaultNoisePrint{6};

// Buffers of the denoiser and of the FFT filter that a copy takes over.
const int32_t kDenoiserBuffers[] = {11, 12, 13, 14, 15, 16};
// Duplicate walks this table with the literal count 5 and the denoiser's with 6, so a new entry
// also needs its count raised there.
const int32_t kFilterBuffers[] = {10, 13, 17, 28, 29};

}  // namespace

// The static vector is built on the first call and never changed, so the pointer stays valid for
// later callers. Its 1025 elements match the size of the denoiser buffers filled from it.
const float* ZeroSpectrumBlock() {
    static const std::vector<float> zeros(1025, 0.0f);
    return zeros.data();
}

// An index outside the table gives an empty string instead of null, so the result can be assigned
// to a std::string directly.
const char* GetDefaultNoisePrintName(int32_t index) {
    const int32_t count = static_cast<int32_t>(sizeof(kNoisePrintNames) / sizeof(kNoisePrintNames[0]));
    return index >= 0 && index < count ? kNoisePrintNames[index] : "";
}
int32_t GetDefaultNoisePrintIndex() { return g_DefaultNoisePrint.load(); }
void UseSixtyHertzNoisePrints() { g_DefaultNoisePrint = 12; }
void UseFiftyHertzNoisePrints() { g_DefaultNoisePrint = 6; }

// The id decides the parameter set: 200 and 201 have their own, and another id gets that of the
// FFT filter. The engine is not touched here; it comes into being later through the compound.
CSpectralToolShell::CSpectralToolShell(CAudioEffect* compound, int32_t id)
    : CVirtualAudioEffect(compound, id == 200 ? 4u : id == 201 ? 4u : 0x30004u), id_(id) {
    if (id == 200) {
        for (const ShellParam& p : kDenoiserParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
        AddFloatBuffer(11, "NBQKanal1", 1025, ZeroSpectrumBlock(), 0);
        AddFloatBuffer(12, "NBQKanal2", 1025, ZeroSpectrumBlock(), 0);
        AddFloatBuffer(13, "Analysebuffer", 1025, ZeroSpectrumBlock(), 0);
        AddFloatBuffer(14, "NBQKanal1Backup", 1025, nullptr, 0);
        AddFloatBuffer(15, "NBQKanal2Backup", 1025, nullptr, 0);
        AddFloatBuffer(16, "AnalysebufferBackup", 1025, nullptr, 0);
        // The name is copied now, so a later switch between the 50 Hz and 60 Hz defaults does not
        // rename a shell that already exists.
        m_NoisePrintName = GetDefaultNoisePrintName(GetDefaultNoisePrintIndex());
    } else if (id == 201) {
        for (const ShellParam& p : kDehisserParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
        for (const DehissPreset& p : kDehissPresets) {
            // Strength comes before mix because the dehisser's table lists "strenghtdehiss" and
            // "mix" first, in that order.
            const float values[2] = {p.strength, p.mix};
            AddPresetInOrder(p.name, values, 2);
        }
    } else {
        for (const ShellParam& p : kFilterParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
        // A curve of ones is the neutral state: ChangesSignal compares each element with exactly
        // 1.0 to tell whether the filter does anything.
        const std::vector<float> ones(2048, 1.0f);
        static const char kEmptyText[260] = {};
        AddByteBuffer(17, "presetname", 260, kEmptyText, 0);
        AddFloatBuffer(10, "bufferfilter", 2048, ones.data(), 0);
        AddFloatBuffer(13, "analyse_temp", 2048, nullptr, 1);
        AddFloatBuffer(28, "load_temp", 2048, nullptr, 1);
        AddFloatBuffer(29, "analyse_temp_backup", 2048, nullptr, 1);
    }
}

// Gives null when there is no processor or it is of another class, so callers test the result
// before using it.
CCompoundDenoisDehiss* CSpectralToolShell::Compound() const { return dynamic_cast<CCompoundDenoisDehiss*>(m_pProcessor); }

// Switching off is granted without an engine, and so is a change to a dehisser or filter that is
// already on. Otherwise the compound must have an engine or manage to create one; if it can't, the
// mode stays as it was and is returned. The order of the tests keeps a mere switch-off from
// creating an engine.
uint16_t CSpectralToolShell::SetMode(uint16_t mode, bool notify) {
    const bool allowed = (mode & kModeOff) || (id_ != 200 && IsOn()) || (Compound() && Compound()->EnsureEngine());
    if (!allowed) return GetMode();
    return CVirtualAudioEffect::SetMode(mode, notify);
}

void CSpectralToolShell::OnReset() {
    if (m_pProcessor) m_pProcessor->OnReset();
}

// Just the FFT filter can be found neutral, when its whole curve is 1.0. A missing buffer or one
// of another element type counts as changing the signal, so the filter is not skipped in doubt.
bool CSpectralToolShell::ChangesSignal() {
    if (id_ != 202) return true;
    CAudioParameterBuffer* b = GetParameterBuffer(10);
    if (!b) return true;
    b->Unlock();
    if (b->GetElementType() != kElementFloat) return true;
    for (int32_t i = 0; i < b->GetElementCount(); ++i)
        if (b->GetFloat(i) != 1.0f) return true;
    return false;
}

int32_t CSpectralToolShell::ShowEditor(EditorRequest* request) {
    CCompoundDenoisDehiss* c = Compound();
    return c ? c->OpenToolEditor(id_, request) : -2;
}

// Codes mean different things per tool: 2 is a display command for the filter but reads the
// noise-print name on the denoiser. Filter codes not handled here, and those of the dehisser, go
// to the base class. On the denoiser, -1 is also the answer of codes that succeed, so it does not
// signal an error.
int32_t CSpectralToolShell::Control(int32_t code, int32_t value, void* data) {
    if (id_ == 202 && code == 10) {
        // The FFT length the filter works with.
        CCompoundDenoisDehiss* c = Compound();
        if (!c || !c->EnsureEngine() || !c->GetBridge()) return -2;
        if (data) *static_cast<int32_t*>(data) = c->GetBridge()->GetFftLength();
        return -1;
    }
    // Code 7 is split by its argument: without data it is the match command handled here, with
    // data it falls through to the preset-file branch below.
    if (id_ == 202 && (code == 2 || code == 3 || code == 4 || code == 5 || code == 6 || (code == 7 && !data))) {
        // The filter display's defaults (2), the spectral simulation's switch (3, 4),
        // analysis (5) and shown spectrum (6), the match against the reference (7).
        CCompoundDenoisDehiss* c = Compound();
        if (!c || !c->EnsureEngine() || !c->GetBridge()) return -2;
        return c->GetBridge()->RunEffectCommand(code, nullptr);
    }
    if (id_ == 202 && code >= 7 && code <= 9) {
        // The FFT filter's preset files, through the compound's engine.
        if (!data) return -3;
        CCompoundDenoisDehiss* c = Compound();
        if (!c) return -2;
        // The result can be ignored because a failed start leaves the bridge null, which is tested
        // before the command is run.
        c->EnsureEngine();
        DSPA_AECInterface* bridge = c->GetBridge();
        return bridge ? bridge->RunEffectCommand(code, data) : -2;
    }
    if (id_ != 200) return CVirtualAudioEffect::Control(code, value, data);
    switch (code) {
        case 1:
            if (!data) return -3;
            // An empty name leaves the stored one in place, and the call still answers 0.
            if (static_cast<const char*>(data)[0]) m_NoisePrintName = static_cast<const char*>(data);
            return 0;
        case 2:
            if (!data) return -3;
            // The terminator is copied too and no size is passed, so the caller must provide room
            // for the name's length plus one. Duplicate sizes its buffer that way.
            std::memcpy(data, m_NoisePrintName.c_str(), m_NoisePrintName.size() + 1);
            return 0;
        case 3:
            // Hands out the existing bridge or null without creating one. The compound keeps
            // ownership and deletes it in its destructor, so the receiver must not free it.
            if (!data) return -3;
            *static_cast<DSPA_AECInterface**>(data) = Compound() ? Compound()->GetBridge() : nullptr;
            return -1;
        case 6: m_bNoisePrintsReady = true; return -1;
        // Clearing the flag makes the next EnsureNoisePrints call prepare the list again.
        case 7: m_bNoisePrintsReady = false; return -1;
        default: return -1;
    }
}

// Part 0 is the noise-print name with its terminator; parts 1 to 3 are buffers 11 to 13, so part 2
// reads buffer 12. Each spectrum is delivered as 1024 floats, or 4096 bytes. The result points
// into a scratch vector of the shell that the next successful call overwrites, so it must be used
// or copied before then.
void* CSpectralToolShell::GetPrivateData(int32_t* outSize, int32_t part) {
    if (outSize) *outSize = 0;
    if (id_ != 200 || part < 0 || part > 3) return nullptr;
    if (part == 0) {
        m_PrivateScratch.assign(m_NoisePrintName.begin(), m_NoisePrintName.end());
        m_PrivateScratch.push_back(0);
    } else {
        // A denoiser that is off and still flagged as default reports no spectra, though part 0
        // still gives its name.
        if (HasFlags(EFFECT_DEFAULT) && !IsOn()) return nullptr;
        const uint8_t* d = GetBufferData(10 + part, 1024 * 4);
        if (!d) return nullptr;
        m_PrivateScratch.assign(d, d + 1024 * 4);
    }
    if (outSize) *outSize = static_cast<int32_t>(m_PrivateScratch.size());
    return m_PrivateScratch.data();
}

// Counterpart of GetPrivateData with the same part numbers. A spectrum must be exactly 4096 bytes,
// otherwise -2 is returned and nothing is changed.
int32_t CSpectralToolShell::SetPrivateData(const void* data, int32_t size, int32_t part) {
    if (id_ != 200) return CVirtualAudioEffect::SetPrivateData(data, size, part);
    if (!data) return -3;
    if (part == 0) {
        const char* text = static_cast<const char*>(data);
        // The length is bounded by size, so the text may arrive without a terminator. A size of 0
        // or less keeps the old name.
        if (size > 0) m_NoisePrintName.assign(text, strnlen(text, static_cast<size_t>(size)));
        return 0;
    }
    if (part < 1 || part > 3) return -2;
    if (size != 1024 * 4) return -2;
    uint8_t* d = GetBufferData(10 + part, 1024 * 4);
    if (!d) return -2;
    std::memcpy(d, data, 1024 * 4);
    if (Compound()) Compound()->MarkRestart();
    return 0;
}

// Does its work once, until Control code 7 clears the flag. If the engine can't be had, the flag
// stays unset and a later call tries again.
void CSpectralToolShell::EnsureNoisePrints() {
    if (id_ != 200 || m_bNoisePrintsReady) return;
    CCompoundDenoisDehiss* compound = Compound();
    if (!compound || !compound->EnsureEngine() || !compound->GetBridge()) return;
    const EffectHostHooks& h = GetEffectHostHooks();
    if (h.PrepareNoisePrints) h.PrepareNoisePrints(compound->GetBridge());
    m_bNoisePrintsReady = true;
    // Preparing the editor may have taken the focus: the project's window gets it back.
    if (GI && GI->gi_CurrentProject) ActivateProjekt(GI->gi_CurrentProject, 0);
}

// The hook's selection is shifted up by one, so -1 from the hook becomes 0 and 3 becomes 4. An
// answer of -1 from here can therefore mean that the shell is not the denoiser, or that the bridge
// or the hook is absent.
int32_t CSpectralToolShell::GetCurrentNoiseIndex() {
    if (id_ != 200) return -1;
    EnsureNoisePrints();
    CCompoundDenoisDehiss* compound = Compound();
    const EffectHostHooks& h = GetEffectHostHooks();
    if (!compound || !compound->GetBridge() || !h.GetNoisePrintSelection) return -1;
    return h.GetNoisePrintSelection(compound->GetBridge()) + 1;
}

// Null means that the list can't be asked, or is whatever the hook answered; the callers replace
// it with the default name or an empty string.
const char* CSpectralToolShell::EditorPresetName(int32_t position) {
    CCompoundDenoisDehiss* compound = Compound();
    const EffectHostHooks& h = GetEffectHostHooks();
    if (!compound || !compound->GetBridge() || !h.GetNoisePrintNameAt) return nullptr;
    return h.GetNoisePrintNameAt(compound->GetBridge(), position);
}

// Starts a walk that GetNextPresetName continues. It must come first, as it prepares the list and
// sets the position back to 0.
const char* CSpectralToolShell::GetFirstPresetName() {
    if (id_ != 200) return CVirtualAudioEffect::GetFirstPresetName();
    EnsureNoisePrints();
    m_PresetWalk = 0;
    // The noise-print list belongs to the noise reduction editor; without it the
    // default noise print is the only one.
    const char* name = EditorPresetName(0);
    return name && name[0] ? name : GetDefaultNoisePrintName(GetDefaultNoisePrintIndex());
}

const char* CSpectralToolShell::GetNextPresetName() {
    if (id_ != 200) return CVirtualAudioEffect::GetNextPresetName();
    // The position is raised before the lookup, so the first call after GetFirstPresetName asks
    // for entry 1. The empty string returned in place of null lets the caller see the end of the
    // walk.
    const char* name = EditorPresetName(++m_PresetWalk);
    return name ? name : "";
}

const char* CSpectralToolShell::GetPresetName(int32_t position) {
    if (id_ != 200) return CVirtualAudioEffect::GetPresetName(position);
    EnsureNoisePrints();
    const char* name = EditorPresetName(position);
    if (name && name[0]) return name;
    // Just position 0 has a substitute, in line with GetFirstPresetName, so without an editor list
    // the denoiser appears to have a single preset.
    return position == 0 ? GetDefaultNoisePrintName(GetDefaultNoisePrintIndex()) : "";
}

// For the denoiser a preset is a noise print chosen in the editor's list through the hook.
// Position 0 also puts the shell back into the default state, even when there is no bridge to
// select in.
void CSpectralToolShell::ApplyPresetAt(int32_t position, int32_t ignored) {
    if (id_ != 200) {
        CVirtualAudioEffect::ApplyPresetAt(position, ignored);
        return;
    }
    EnsureNoisePrints();
    CCompoundDenoisDehiss* compound = Compound();
    const EffectHostHooks& h = GetEffectHostHooks();
    if (compound && compound->GetBridge() && h.SelectNoisePrint) h.SelectNoisePrint(compound->GetBridge(), position);
    if (compound) compound->MarkEngineMade();
    if (position == 0) {
        SetFlags(EFFECT_DEFAULT);
        TestModified(true);
    }
}

// Position and name have separate sources: the position is the editor's current selection, the
// name is the string stored in the shell. Asking for the position may prepare the noise prints and
// so create the engine; passing null avoids that.
const char* CSpectralToolShell::GetCurrentPresetName(int32_t* outPosition) {
    if (id_ != 200) return CVirtualAudioEffect::GetCurrentPresetName(outPosition);
    if (outPosition) *outPosition = GetCurrentNoiseIndex();
    return m_NoisePrintName.empty() ? GetDefaultNoisePrintName(GetDefaultNoisePrintIndex()) : m_NoisePrintName.c_str();
}

const char* CSpectralToolShell::GetName() {
    // The names under which the bridge knows its tools.
    return id_ == 200 ? "Denoiser" : id_ == 201 ? "Dehisser" : "FFTFilter";
}

int32_t CSpectralToolShell::OnParameterChanged(int32_t id) {
    // The FFT filter's level and mix reach its curve at once.
    if (id_ == 202 && id >= 0)
        if (CCompoundDenoisDehiss* c = Compound(); c && c->GetBridge()) c->GetBridge()->OnParameterChanged(id);
    // The compound gets -1 instead of the id because it ignores the argument and looks at the on
    // states of its three tools.
    return m_pProcessor ? m_pProcessor->OnParameterChanged(-1) : 0;
}

CCompoundDenoisDehiss::CCompoundDenoisDehiss() : CCompoundEffChain(0, 0x30005) {
    for (int32_t id : {200, 201, 202}) {
        auto* shell = new (std::nothrow) CSpectralToolShell(this, id);
        // A shell that could not be allocated is left out, which is why later lookups by id test
        // for null.
        if (shell) Append(shell);
    }
    // The dehisser starts from its preset 1, "Schwach", and counts as not modified.
    if (CAudioEffect* dehisser = FindFirst(201, kFindNoCreate)) {
        dehisser->ApplyPreset(1);
        dehisser->SetFlags(EFFECT_DEFAULT);
        dehisser->TestModified(true);
    }
    // The spectral kernel's frame pipeline delays the output by the latency reported.
    m_DelaysOwnOutput = true;
}

// The compound owns the bridge; the shells fetch it through the compound on each use rather than
// keeping a pointer of their own.
CCompoundDenoisDehiss::~CCompoundDenoisDehiss() { delete m_Bridge; }

// Active while one of its tools is on and not bypassed: a bypassed tool lets the
// signal through untouched, so the kernel (and its delay) stays out of the path.
bool CCompoundDenoisDehiss::IsActive() {
    for (int32_t id : {200, 201, 202}) {
        CAudioEffect* s = FindFirst(id, kFindNoCreate);
        if (s && s->IsOn() && !s->IsBypassed()) return true;
    }
    return false;
}

// Creates the bridge at first need, and later calls return at once. It fails while the compound is
// not in the opened state, so a request made too early can succeed later.
bool CCompoundDenoisDehiss::EnsureEngine() {
    if (m_Bridge) return true;
    if (GetState() != EFFECT_OPENED) return false;  // closed, or not yet opened
    m_Bridge = CreateDspBridge(203);
    if (!m_Bridge) return false;
    for (int32_t id : {201, 200, 202})
        if (CAudioEffect* s = FindFirst(id, kFindNoCreate)) m_Bridge->LinkEffect(s);
    m_EngineMade = true;
    // This has to follow the assignment of m_Bridge, since OnParameterChanged returns early
    // without one. It records which tools are on and requests a fresh start if one already is.
    OnParameterChanged(-1);
    // Made while playing: the engine starts as the play start would have started it.
    if (HasFlags(EFFECT_GLOBAL_PLAYING)) OnGlobalPlayStart();
    if (HasFlags(EFFECT_LOCAL_PLAYING)) OnLocalPlayStart();
    return true;
}

// Builds one block of 5 header words followed by four sections, each preceded by its index. With
// sections of 10, 20, 30 and 15 words the sum is 75, the total 5 + 4 + 75 = 84, and word 4 holds
// 79. If one section is empty the whole snapshot is refused, because SetSnapshot expects all four.
// The compound keeps the block, so the caller must not free it.
const uint32_t* CCompoundDenoisDehiss::GetSnapshot(int32_t filter, int32_t* outWordCount) {
    if (outWordCount) *outWordCount = 0;
    std::vector<uint32_t> sections[4];
    int32_t index = 0;
    for (int32_t id : {200, 201, 202, 0}) {
        CAudioEffect* e = id ? FindFirst(id, kFindNoCreate) : nullptr;
        int32_t words = 0;
        // Id 0 stands for the compound's own data. The call names CAudioEffect explicitly, since a
        // virtual call would enter this function again without end.
        const uint32_t* w = id ? (e ? e->GetSnapshot(filter, &words) : nullptr) : CAudioEffect::GetSnapshot(filter, &words);
        if (w && words > 0) sections[index].assign(w, w + words);
        // The words were copied into the section just before, so the shell's own block can be
        // released here.
        if (e) e->FreeSnapshot();
        if (sections[index].empty()) return nullptr;
        ++index;
    }
    size_t sum = 0;
    for (const auto& sec : sections) sum += sec.size();
    const size_t total = 5 + 4 + sum;
    if (total > 0x7FFFFFFF) return nullptr;
    // The old block is released after the sections are gathered, as the compound's own section
    // came from a base class call and has been copied by now.
    FreeSnapshot();
    m_Snapshot = new (std::nothrow) uint32_t[total];
    if (!m_Snapshot) return nullptr;
    uint32_t* w = m_Snapshot;
    w[0] = static_cast<uint32_t>(total);
    w[1] = 203;
    w[2] = GetMode();
    w[3] = 4;
    w[4] = static_cast<uint32_t>(sum + 4);
    size_t at = 5;
    for (uint32_t i = 0; i < 4; ++i) {
        w[at++] = i;
        std::copy(sections[i].begin(), sections[i].end(), w + at);
        at += sections[i].size();
    }
    if (outWordCount) *outWordCount = static_cast<int32_t>(total);
    return m_Snapshot;
}

// No size is passed, so the caller must supply as many words as word 0 states. For the 84-word
// example in GetSnapshot, the sections start at 5, 16, 37 and 68, and the last ends exactly at 84.
// Mode and sections are applied as they are read, so a failure midway leaves the earlier ones in
// effect.
int32_t CCompoundDenoisDehiss::SetSnapshot(const uint32_t* w) {
    if (!w) return -3;
    const uint64_t n = w[0];
    if (n <= 3 || w[1] != 203 || w[3] != 4) return -2;
    SetMode(static_cast<uint16_t>(w[2]), true);
    uint64_t at = 5;
    const int32_t ids[4] = {200, 201, 202, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        // Each section lies inside the block: its index, then a block whose first
        // word is its own length.
        if (at + 1 >= n || w[at] != i) return -2;
        const uint64_t len = w[at + 1];
        if (len < 1 || at + 1 + len > n) return -2;
        const std::vector<uint32_t> section(w + at + 1, w + at + 1 + len);
        int32_t r = 0;
        if (ids[i]) {
            CAudioEffect* e = FindFirst(ids[i], kFindNoCreate);
            r = e ? e->SetSnapshot(section.data()) : -2;
        } else {
            r = CAudioEffect::SetSnapshot(section.data());
        }
        if (r != 0) return r;
        at += 1 + len;
    }
    return 0;
}

// Answers 3 when the bridge returns 2, and 2 for its other results; -2 means that the tool or the
// engine is missing.
int32_t CCompoundDenoisDehiss::OpenToolEditor(int32_t id, EditorRequest* request) {
    if (!FindFirst(id, kFindNoCreate)) return -2;
    if (!EnsureEngine() || !m_Bridge) return -2;
    return m_Bridge->OpenToolEditor(id, request) == 2 ? 3 : 2;
}

CAudioEffect* CCompoundDenoisDehiss::Duplicate(uint32_t flags) {
    CAudioEffect* copy = CCompoundEffChain::Duplicate(flags);
    auto* target = dynamic_cast<CCompoundDenoisDehiss*>(copy);
    // If the base class yields null, another type or this same object, there is nothing to
    // transfer and its result is passed on.
    if (!target || target == this) return copy;
    for (int32_t id : {200, 201, 202}) {
        CAudioEffect* from = FindFirst(id, kFindNoCreate);
        CAudioEffect* to = target->FindFirst(id, kFindNoCreate);
        if (!from || !to) continue;
        const int32_t n = from->GetParameterCount(0, 0);
        // Values are matched by position, which works because both shells got their parameters
        // from the same constructor branch.
        for (int32_t i = 0; i < n; ++i) to->SetParameterValueAt(i, from->GetParameterValueAt(i, nullptr), false, false);
        if (from->HasFlags(EFFECT_DEFAULT)) to->SetFlags(EFFECT_DEFAULT);
        if (id != 201) {
            const int32_t* ids = id == 200 ? kDenoiserBuffers : kFilterBuffers;
            const int32_t count = id == 200 ? 6 : 5;
            for (int32_t k = 0; k < count; ++k) {
                CAudioParameterBuffer* src = from->GetParameterBuffer(ids[k]);
                if (!src) continue;
                src->Unlock();
                CAudioParameterBuffer* dst = to->GetParameterBuffer(ids[k]);
                if (!dst) continue;
                // An empty source buffer is not written, so the copy keeps the content it was
                // constructed with.
                if (src->GetData() && src->GetByteSize() > 0) dst->Write(src->GetData(), src->GetByteSize(), 0, 1, true);
                dst->Unlock();
            }
        }
        // The capability flags are replaced by the source's.
        to->ClearCapabilityFlags(~from->GetCapabilityFlags());
        to->SetCapabilityFlags(from->GetCapabilityFlags());
        // The mode comes after parameters and buffers because switching a tool on can create the
        // copy's engine, which then finds the transferred values in place.
        to->SetMode(from->GetMode(), true);
        if (id == 200) {
            auto* a = static_cast<CSpectralToolShell*>(from);
            auto* b = static_cast<CSpectralToolShell*>(to);
            std::vector<char> name(a->NoisePrintName().size() + 1);
            a->Control(2, 0, name.data());
            b->Control(1, 0, name.data());
        }
    }
    return copy;
}

// The id is ignored; what counts is the change from no tool on to at least one. If all were off
// and 200 goes on, the kernel is reinitialised; if 201 was on already, it runs on undisturbed.
// Without a bridge nothing is recorded, so EnsureEngine calls this again once it has one.
int32_t CCompoundDenoisDehiss::OnParameterChanged(int32_t) {
    if (!m_Bridge) return 0;
    m_Restart = false;
    m_EngineMade = false;
    // Switching the first tool on starts the kernel afresh.
    bool wereOff = true, nowOn = false;
    // The order ties each id to its slot in m_WasOn, so slot 0 belongs to the dehisser.
    const int32_t ids[3] = {201, 200, 202};
    for (int32_t i = 0; i < 3; ++i) {
        CAudioEffect* s = FindFirst(ids[i], kFindNoCreate);
        const bool on = s && s->IsOn();
        wereOff = wereOff && !m_WasOn[i];
        nowOn = nowOn || on;
        m_WasOn[i] = on;
    }
    if (wereOff && nowOn) m_Bridge->RequestReinit();
    return 1;
}

// Does not create the engine; if there is none yet, EnsureEngine repeats the play start when it
// makes one during playback.
int32_t CCompoundDenoisDehiss::OnGlobalPlayStart() {
    if (m_Bridge) m_Bridge->RequestReinit();
    return 0;
}
int32_t CCompoundDenoisDehiss::OnLocalPlayStart() {
    m_Restart = true;
    OnParameterChanged(-1);
    // Requested regardless of the on states, as OnParameterChanged asks for it just when the first
    // tool comes on.
    if (m_Bridge) m_Bridge->RequestReinit();
    return 0;
}
int32_t CCompoundDenoisDehiss::OnGlobalPlayStop() {
    if (m_Bridge) m_Bridge->StopKernel(false);
    return 0;
}
int32_t CCompoundDenoisDehiss::OnLocalPlayStop() { return OnGlobalPlayStop(); }

// The dehisser's parameter 15 selects the latency for the whole compound, with 1 assumed when that
// shell is missing. Before a bridge exists the latency is 0.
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
    // Starts at 4, adds 2 for stereo and 1 for float: mono short is 4, mono float 5, stereo short
    // 6 and stereo float 7. A channel count other than 2 is coded like mono.
    const int32_t format = 4 + 2 * (chans == 2 ? 1 : 0) + (type == kBridgeFloat ? 1 : 0);
    // Comes after the sample type check, so a stream in an unsupported format does not create an
    // engine.
    if (!EnsureEngine()) return -2;
    BridgeBlock block{buffer, length, this, type, format, channels, inputPresent};
    // The bridge reports success as 1, which becomes 0 here; other results become -2.
    return m_Bridge->Process(&block) == 1 ? 0 : -2;
}

// Passes inputPresent as true and no channel buffers, while Process passes false along with its
// channels. An empty block is rejected with -3 before the engine is involved.
int32_t CCompoundDenoisDehiss::ProcessInPlace(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    return RunBridge(buffer, length, nullptr, true);
}

int32_t CCompoundDenoisDehiss::Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) {
    const int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    return RunBridge(buffer, length, channels, false);
}
