// The dynamics and multiband effects: parameters, presets, look-ahead, play and
// parameter notifications and the block hand-over to their DSP bridges.
#include "AudioEffects/effects/DynamicsEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "AudioEffects/effects/DspBridge.h"
#include "engine/base/Locks.h"
#include "platform/os/files/Profile.h"

namespace {

// One row for AddParameter: id, name, minimum, maximum and default. Rows need not be in id order,
// because the rest of the code addresses parameters by id and never by position.
struct ParamRow {
    int32_t id;
    const char* name;
    float mn, mx, df;
};

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

}  // namespace

// Sets the look-ahead to twice the shorter of two times given in milliseconds, counted in samples.
// With times 20 and 21 at 44100 Hz and a limit of 12000, 882 samples become 1764; counted per
// channel for stereo the result is 3528. A disabled look-ahead is 0. Either output pointer may be
// null.
void ComputeLookahead(bool enabled, float t1, float t2, int32_t rate, int32_t channels, int32_t limit, bool force,
                      bool perChannel, int32_t* lookahead, int32_t* reported) {
    int32_t la = 0;
    if (enabled) {
        // A negative limit skips the calculation and takes the full 12000.
        if (limit < 0) {
            la = 12000;
        } else {
            const double base = perChannel ? static_cast<double>(rate) * channels : static_cast<double>(rate);
            const double m = std::min(base * t1 * 0.001, static_cast<double>(static_cast<float>(base * t2 * 0.001)));
            // The time is cut to whole samples before doubling, so 176.4 gives 352 and not 353.
            // The limit and the 0..12000 clamp come after that.
            la = std::clamp(std::min<int64_t>(limit, 2 * static_cast<int64_t>(m)), int64_t{0}, int64_t{12000});
        }
    }
    if (lookahead) *lookahead = la;
    // A forced report raises only the figure given to the outside; the look-ahead itself keeps its
    // computed length, even when that is 0.
    if (reported) *reported = force ? 12000 : la;
}

// Answers null without touching the queue when there is no effect or nothing is asked for, so
// callers have to take null as "no input" and not read from it.
uint8_t* FetchQueuedInput(CAudioEffect* effect, int32_t bytes, bool rewind) {
    if (!effect || bytes == 0) return nullptr;
    return effect->FetchQueued(bytes, rewind, nullptr);
}

// --- the common frame ---

CDspBridgeEffect::CDspBridgeEffect(int32_t effectId, uint32_t capabilities)
    : CAudioEffect(kModeOff, capabilities), m_Id(effectId) {
    SetSampleRate(0, 44100);
    // The kernels' look-ahead lines delay the signal by the latency reported.
    m_DelaysOwnOutput = true;
}

// The effect owns its bridge. One that was never asked for a bridge still holds null here, which
// delete accepts.
CDspBridgeEffect::~CDspBridgeEffect() { delete m_Bridge; }

// Makes the bridge on first need and keeps it for the effect's lifetime. A failed lock or a
// missing bridge leaves the pointer null, so the next call tries again and callers must handle
// false.
bool CDspBridgeEffect::EnsureBridge() {
    if (!m_Bridge) {
        // Effect 234 takes lock 1 and the other ids lock 0. OnGlobalPlayStop makes the same
        // choice, so making and stopping one effect's bridge go through the same lock; change both
        // together.
        DSPLock lock(m_Id == 234 ? 1 : 0, "DynamicsEffects", __LINE__);
        if (lock.Failed()) return false;
        m_Bridge = CreateDspBridge(m_Id);
        if (m_Bridge) {
            m_Bridge->LinkEffect(this);
            // A bridge made while playing starts its kernel as at a play start.
            m_Bridge->RequestReinit();
        }
    }
    return m_Bridge != nullptr;
}

int32_t CDspBridgeEffect::EngineWord(int32_t word) { return m_Bridge ? m_Bridge->GetEngineStateWord(word) : 0; }

int32_t CDspBridgeEffect::OnGlobalPlayStart() {
    // Play start makes no bridge. If there is none yet, the first active block makes it in
    // RunBridge, and EnsureBridge then requests the same reinitialisation.
    if (m_Bridge) m_Bridge->RequestReinit();
    return 0;
}

int32_t CDspBridgeEffect::OnGlobalPlayStop() {
    if (!m_Bridge) return 0;
    DSPLock lock(m_Id == 234 ? 1 : 0, "DynamicsEffects", __LINE__);
    if (lock.Failed()) return 0;
    m_Bridge->StopKernel(m_ForcedStop);
    return 0;
}

// Hands one block to the bridge. The return value only tells whether the block could be handed
// over; what the bridge answered goes out through bridgeAnswer, so a caller that passes null there
// does not learn of a failure inside the bridge.
int32_t CDspBridgeEffect::RunBridge(void* buffer, int32_t length, CAEChannelBuffers* channels,
                                    int32_t* bridgeAnswer) {
    if (bridgeAnswer) *bridgeAnswer = 0;
    // An inactive effect leaves the block as it is and succeeds, before a bridge is made for it.
    if (!IsActive()) return 0;
    int32_t type = 0, chans = 0;
    GetProperty(3, &type);
    GetProperty(2, &chans);
    if (type != kBridgeShort && type != kBridgeFloat) return -2;
    // 16-bit mono gives 4 and stereo float gives 4 + 2 + 1 = 7. Any channel count other than two
    // is coded like mono.
    const int32_t format = 4 + 2 * (chans == 2 ? 1 : 0) + (type == kBridgeFloat ? 1 : 0);
    // Each effect chooses in its constructor whether a missing bridge counts as a failure; the
    // multiband enhancer sets -2.
    if (!EnsureBridge()) return m_NoBridgeAnswer;
    BridgeBlock block{buffer, length, this, type, format, channels, false};
    const int32_t r = m_Bridge->Process(&block);
    if (bridgeAnswer) *bridgeAnswer = r;
    return 0;
}

int32_t CDspBridgeEffect::Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) {
    const int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    return RunBridge(buffer, length, channels, nullptr);
}

int32_t CDspBridgeEffect::ProcessInPlace(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    return RunBridge(buffer, length, nullptr, nullptr);
}

// Checks its arguments as ProcessInPlace does but never processes. An active effect is refused
// with -2, while an inactive one gets 0 because its block would stay unchanged anyway.
int32_t CDspBridgeEffect::RefusedInPlace(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    return IsActive() ? -2 : 0;
}

int32_t CDspBridgeEffect::ShowEditor(EditorRequest* request) {
    if (!EnsureBridge()) return -2;
    // The bridge answers 1 for OK and 2 for cancelled or not opened; the effect's callers get 2
    // and 3 for these.
    return m_Bridge->OpenEditor(request) == 2 ? 3 : 2;
}

int32_t CDspBridgeEffect::ResetEngine(uint32_t globalBits, uint32_t) {
    // Only bit 0 of the global bits matters here, and without a bridge there is no engine state to
    // reset.
    if ((globalBits & 1) && m_Bridge) m_Bridge->ParameterReset();
    return 0;
}

// --- multiband dynamics (234) ---

CMultibandDynamics::CMultibandDynamics() : CDspBridgeEffect(234, 0x30005) {
    // The kernel lines its output up with its input itself (the preview rings take
    // the look-ahead and the crossover delay back out): the latency reported is held
    // back in the input FIFOs, so the output comes delayed by it once.
    m_DelaysOwnOutput = false;
    static const ParamRow kHead[] = {
        {0, "Quality", 0, 3, 2},          {1, "freq1", 0, 20000, 700},     {2, "freq2", 0, 20000, 3000},
        {3, "freq3", 0, 20000, 10000},    {4, "Flankensteilheit", 0, 150, 15}, {5, "TwoChannelFlag", 0, 1, 1},
        {6, "FilterType", 0, 4, 2},       {7, "MuteFlag", 0, 1, 0},        {8, "MuteChannel", 0, 4, 0},
        {9, "scalex1", 0, 2, 2},          {10, "scaley1", 0, 2, 1},        {11, "vol", -20, 20, 0},
        {13, "LinkFlag", 0, 1, 1},        {14, "DisPrevFlag", 0, 1, 0},    {12, "Band", 0, 1, 1},
        {140, "useoldfilterdesign", 0, 1, 0}, {141, "PrevLen", 0, 12000, 12000}, {50, "SpektrMin", 1, 100000, 8},
        {51, "SpektrMax", 1, 100000, 8},
    };
    for (const ParamRow& p : kHead) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
    static const ParamRow kBand[] = {
        {16, "center", -60, 0, -6},     {17, "ratio", 0, 10, 2},        {18, "threshold", -200, 0, -100},
        {19, "thresgain", 0, 200, 100}, {20, "attack", 0, 10000, 20},   {21, "release", 0, 10000, 100},
        {22, "typ", 0, 7, 1},           {23, "volband", -20, 20, 0},
    };
    // Each band's ids lie 8 above those of the band before: attack has 20, 28, 36 and 44, release
    // 21, 29, 37 and 45. BandTime and OnParameterChanged rely on this spacing.
    for (const ParamRow& p : kBand) {
        for (int n = 1; n <= 4; ++n) {
            const std::string name = std::string(p.name) + std::to_string(n);
            AddParameter(p.id + 8 * (n - 1), name.c_str(), p.mn, p.mx, p.df, 0);
        }
    }
    for (int n = 1; n <= 4; ++n) AddParameter(59 + n, ("faktor" + std::to_string(n)).c_str(), 0, 1000, 1, 0);
    AddParameter(64, "filterordnung1", 0, 1000, 61, 0);
    AddParameter(65, "filterordnung2", 0, 1000, 13, 0);
    AddParameter(66, "filterordnung3", 0, 1000, 5, 0);
    AddFloatBuffer(0, "kof1", 1024, nullptr, 0);
    AddFloatBuffer(1, "kof2", 1024, nullptr, 0);
    AddFloatBuffer(2, "kof3", 1024, nullptr, 0);
    ResetToDefaults();
}

// Gives the time in whole milliseconds that the look-ahead must cover: the shorter of attack and
// release within each band in use, then the longest of these. With attack 20 and release 100 in
// all bands it is 20; raising the second band's attack to 50 under filter type 2 makes it 50.
int32_t CMultibandDynamics::BandTime() {
    bool use[4] = {false, false, false, false};
    // The filter type decides which bands count. Types 1 and 2 leave out middle bands and keep the
    // fourth, so a two-band split reads bands 1 and 4. An unknown type uses none and gives 0.
    switch (Trunc(GetParameterValue(6))) {
        case 0:
        case 3: use[0] = use[1] = use[2] = use[3] = true; break;
        case 1: use[0] = use[3] = true; break;
        case 2: use[0] = use[1] = use[3] = true; break;
        case 4: use[0] = true; break;
        default: break;
    }
    int32_t best = 0;
    for (int n = 0; n < 4; ++n) {
        if (!use[n]) continue;
        const float t = std::min(GetParameterValue(20 + 8 * n), GetParameterValue(21 + 8 * n));
        best = std::max(best, Trunc(t));
    }
    return best;
}

void CMultibandDynamics::GetLookahead(int32_t* lookahead, int32_t* reported) {
    int32_t rate = 0, chans = 0;
    GetProperty(1, &rate);
    GetProperty(2, &chans);
    const float t1 = static_cast<float>(BandTime());
    // BandTime has already picked the shorter time, so the second one is set 1 ms higher and never
    // wins the comparison. Parameter 14 at 0.5 or more switches the look-ahead off, and engine
    // word 19 forces the reported value to 12000. A band time of 20 at 44100 Hz stereo, counted
    // per channel, gives 3528.
    ComputeLookahead(GetParameterValue(14) < 0.5f, t1, t1 + 1.0f, rate, chans, Trunc(GetParameterValue(141)),
                     EngineWord(19) != 0, !TestModeFlags(0x200), lookahead, reported);
}

int32_t CMultibandDynamics::GetLatency() {
    // The crossover lengths come from the present settings, so the latency is the
    // one the kernel will have from its first block on.
    if (EnsureBridge()) GetBridge()->PrepareLatency();
    int32_t la = 0, reported = 0;
    GetLookahead(&la, &reported);
    // Each order is halved twice by integer division, here and in the switch below. Orders 61 and
    // 13 become 30 and 6, then 15 and 3, so filter type 2 adds 18 samples. Dividing once by 4 in
    // floating point would give another latency.
    const int32_t o1 = Trunc(GetParameterValue(64)) / 2, o2 = Trunc(GetParameterValue(65)) / 2,
                  o3 = Trunc(GetParameterValue(66)) / 2;
    int32_t crossover = 0;
    // One order is added for each crossover the filter type has; types 0 and 4 add nothing.
    switch (Trunc(GetParameterValue(6))) {
        case 1: crossover = o1 / 2; break;
        case 2: crossover = o1 / 2 + o2 / 2; break;
        case 3: crossover = o1 / 2 + o2 / 2 + o3 / 2; break;
        default: break;
    }
    // The 9120 is added whatever the settings are. With a reported look-ahead of 3528 and a
    // crossover share of 18 the latency is 12666.
    return reported + crossover + 9120;
}

int32_t CMultibandDynamics::OnParameterChanged(int32_t id) {
    // These are the inputs of the look-ahead: the filter type, the attack and release of the four
    // bands, and the length limit. While the preview is off the look-ahead is 0 whatever they
    // hold, so they need no reset then; the switch itself, id 14, always does.
    static const int32_t kIds[] = {6, 20, 21, 28, 29, 36, 37, 44, 45, 141};
    const bool previewOn = GetParameterValue(14) < 0.5f;
    if (id == 14 || (previewOn && std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds)))
        RequestEngineReset(1);
    return 1;
}

// --- multiband stereo enhancer (235) ---

CMultibandEnhancer::CMultibandEnhancer() : CDspBridgeEffect(235, 0x5) {
    // The kernel lines its output up with its input itself (the preview rings take
    // the look-ahead and the crossover delay back out): the latency reported is held
    // back in the input FIFOs, so the output comes delayed by it once.
    m_DelaysOwnOutput = false;
    m_NoBridgeAnswer = -2;
    // Passed to StopKernel as its force argument when global play stops.
    m_ForcedStop = true;
    static const ParamRow kParams[] = {
        {0, "filtertype", 0, 4, 2},  {3, "quality", 1, 3, 2},     {1, "freq1", 0, 20000, 400},
        {2, "freq2", 0, 20000, 8000}, {4, "scalex", 1, 2, 2},     {5, "scaley", 1, 2, 1},
        {6, "flankensteil", 0, 30, 15}, {8, "volume", -20, 20, 0}, {7, "twochannel", 0, 1, 0},
        {9, "dirpan", 0, 1, 0},      {10, "mute", 0, 1, 0},       {11, "mutechannel", 0, 3, 0},
        {12, "stereo1", 0, 200, 100}, {13, "stereo2", 0, 200, 100}, {14, "stereo3", 0, 200, 100},
        {15, "pan1", 0, 200, 100},   {16, "pan2", 0, 200, 100},   {17, "pan3", 0, 200, 100},
        {50, "SpektrMin", 1, 100000, 8}, {51, "SpektrMax", 1, 100000, 8}, {19, "oldvip", 0, 1, 0},
        {20, "gain1", -6, 6, 0},     {21, "gain2", -6, 6, 0},     {22, "gain3", -6, 6, 0},
    };
    for (const ParamRow& p : kParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
    AddFloatBuffer(0, "kof1", 500, nullptr, 0);
    AddFloatBuffer(1, "kof2", 500, nullptr, 0);
    ResetToDefaults();
}

// Stricter than the common Process: the bridge's own answer counts, and anything but 1 is reported
// as -2.
int32_t CMultibandEnhancer::Process(void* buffer, int32_t length, EffectRateRecord* rate,
                                    CAEChannelBuffers* channels) {
    const int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    (void)rate;
    // This test cannot be left to RunBridge, which returns 0 with an answer of 0 for an inactive
    // effect; the last line would then turn a bypassed effect into a failure.
    if (!IsActive()) return 0;
    int32_t answer = 0;
    const int32_t p = RunBridge(buffer, length, channels, &answer);
    if (p < 0) return p;
    return answer == 1 ? 0 : -2;
}

int32_t CMultibandEnhancer::OnParameterChanged(int32_t id) {
    return GetBridge() ? GetBridge()->OnParameterChanged(id) : 0;
}

// --- dynamics (236) ---

CQorOldDynamics::CQorOldDynamics() : CDspBridgeEffect(236, 0x30005) {
    // The kernel lines its output up with its input itself (the preview rings take
    // the look-ahead and the crossover delay back out): the latency reported is held
    // back in the input FIFOs, so the output comes delayed by it once.
    m_DelaysOwnOutput = false;
    static const ParamRow kParams[] = {
        {0, "center", -60, 0, -0.2f},   {1, "ratio", 0, 10, 1},       {2, "threshold", -200, 0, -100},
        {3, "thresgain", 0, 200, 100},  {4, "attack", 0, 10000, 2},   {5, "release", 0, 10000, 6},
        {6, "typ", 0, 7, 3},            {7, "volband", -20, 20, 0},   {16, "DisPrevFlag", 0, 1, 0},
        {30, "PrevLen", 0, 12000, 12000},
    };
    for (const ParamRow& p : kParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
    ResetToDefaults();
}

// ProcessInPlace of the dynamics effect processes like Process, without a channel set.

void CQorOldDynamics::GetLookahead(int32_t* lookahead, int32_t* reported) {
    int32_t rate = 0, chans = 0;
    GetProperty(1, &rate);
    GetProperty(2, &chans);
    // Attack and release go in directly, as there is only one band. Attack 2 and release 6 at
    // 44100 Hz stereo, counted per channel, give 176.4 samples, cut to 176 and doubled to 352.
    ComputeLookahead(GetParameterValue(16) < 0.5f, GetParameterValue(4), GetParameterValue(5), rate, chans,
                     Trunc(GetParameterValue(30)), EngineWord(29) != 0, !TestModeFlags(0x200), lookahead, reported);
}

int32_t CQorOldDynamics::GetLatency() {
    int32_t la = 0, reported = 0;
    // Asking for the latency makes no bridge here. Until there is one, engine word 29 reads as 0
    // and the plain look-ahead is reported.
    GetLookahead(&la, &reported);
    return reported;
}

int32_t CQorOldDynamics::OnParameterChanged(int32_t id) {
    const bool previewOn = GetParameterValue(16) < 0.5f;
    // Attack, release and the length limit change the look-ahead only while the preview is on;
    // switching the preview changes it either way.
    if (id == 16 || (previewOn && (id == 4 || id == 5 || id == 30))) RequestEngineReset(1);
    return 1;
}

namespace {
// Builds the profile section name: a negative group gives plain "Dynamics", group 7 gives
// "Dynamics_G07", and 100 or more is refused so that the number keeps two digits.
bool DynamicsSection(int32_t group, std::string* section) {
    if (group >= 100) return false;
    *section = "Dynamics";
    if (group >= 0) {
        char suffix[16];  // room for any int: the compiler checks the whole range
        std::snprintf(suffix, sizeof suffix, "_G%02d", static_cast<int>(group));
        *section += suffix;
    }
    return true;
}
}  // namespace

// Reads one group's settings from a profile file. A missing key takes the default listed here,
// which is not always the constructor's: attack falls back to 20, not 2. Returns -11 without a
// file name and -2 for a refused group.
int32_t CQorOldDynamics::LoadSetup(const char* file, int32_t group) {
    if (!file) return -11;
    std::string section;
    if (!DynamicsSection(group, &section)) return -2;
    const std::string f = file;
    const char* s = section.c_str();
    const int32_t version = plat::os::GetPrivateProfileInt(s, "Version", 0, f);
    // A "Type" outside 1..7 is no mode: the mode stays.
    const int32_t type = plat::os::GetPrivateProfileInt(s, "Type", 1, f);
    if (type >= 1 && type <= 7) SetParameterValue(6, static_cast<float>(type), false, false);
    struct TextKey {
        const char* key;
        const char* def;
        int32_t id;
    };
    // The file's key names and the parameter names do not match up: "Threshold" belongs to
    // parameter 0, named "center", and "Gate" to parameter 2, named "threshold". SaveSetup uses
    // the same pairs, so both must change together.
    static const TextKey kText[] = {{"Threshold", "-6.0", 0}, {"Ratio", "1.0", 1},  {"Attack", "20.0", 4},
                                    {"Release", "100.0", 5},  {"Gate", "-100", 2}, {"Gain", "0", 7}};
    for (const TextKey& k : kText) {
        std::string text;
        plat::os::GetPrivateProfileString(s, k.key, k.def, text, 64, f);
        // atof gives 0 for text that is not a number, so a damaged entry becomes 0 and not the
        // default.
        SetParameterValue(k.id, static_cast<float>(std::atof(text.c_str())), false, false);
    }
    // Files below version 7000, or without a version, get the preview switched on and the full
    // length of 12000, whatever these two keys hold.
    const bool newer = version > 6999;
    SetParameterValue(16, newer ? static_cast<float>(plat::os::GetPrivateProfileInt(s, "DisPrev", 0, f)) : 0.0f,
                      false, true);
    // The look-ahead length, limited to 0..12000, reaches the processing at once.
    SetParameterValue(30, newer ? static_cast<float>(plat::os::GetPrivateProfileInt(s, "PrevLen", 12000, f)) : 12000.0f,
                      true, true);
    return 0;
}

int32_t CQorOldDynamics::SaveSetup(const char* file, int32_t group) {
    if (!file) return -11;
    std::string section;
    if (!DynamicsSection(group, &section)) return -2;
    const std::string f = file;
    const char* s = section.c_str();
    char v[64];
    auto integer = [&](const char* key, int32_t value) {
        std::snprintf(v, sizeof v, "%ld", static_cast<long>(value));
        plat::os::WritePrivateProfileString(s, key, v, f);
    };
    auto real = [&](const char* key, int32_t id) {
        std::snprintf(v, sizeof v, "%lf", static_cast<double>(GetParameterValue(id)));
        plat::os::WritePrivateProfileString(s, key, v, f);
    };
    // Has to stay above 6999, or LoadSetup would ignore the DisPrev and PrevLen values written
    // below.
    integer("Version", 8000);
    integer("Type", Trunc(GetParameterValue(6)));
    real("Threshold", 0);
    real("Ratio", 1);
    real("Attack", 4);
    real("Release", 5);
    // Stored without its fraction, so -45.5 comes back as -45, whereas the values written through
    // the other helper keep six decimals.
    integer("Gate", Trunc(GetParameterValue(2)));
    real("Gain", 7);
    integer("DisPrev", Trunc(GetParameterValue(16)));
    integer("PrevLen", Trunc(GetParameterValue(30)));
    return 0;
}

// --- advanced dynamics (237) ---

CQorDynamics::CQorDynamics() : CDspBridgeEffect(237, 0x30005) {
    // Unlike the other effects here, this one leaves m_DelaysOwnOutput true as the common
    // constructor set it.
    static const ParamRow kParams[] = {
        {0, "center", -80, 0, -20},       {1, "ratio", 0, 10, 1},          {2, "threshold", -200, 0, -100},
        {3, "thresgain", 0, 200, 100},    {4, "attack", 0, 10000, 20},     {5, "release", 0, 10000, 50},
        {6, "typ", 0, 7, 7},              {10, "limit_thres", -80, 0, -0.1f}, {11, "comp_gain", -80, 80, 0},
        {12, "expan_thres", -100, 0, -40}, {13, "expan_ratio", 0, 10, 1},  {14, "time_mode", 1, 7, 1},
        {9, "soft", 1, 20, 1},            {15, "comp_mode", 1, 3, 3},      {7, "volband", 1, 3, 2},
        {16, "DisPrevFlag", 0, 3, 1},     {30, "PrevLen", 0, 12000, 12000}, {31, "Version", 0, 8000, 8000},
        {21, "KnobThreshOld", -60, 0, -20}, {22, "KnobRatioOld", 0.2f, 5, 1}, {23, "KnobGainOld", -25, 25, 0},
        {24, "KnobGainOldTemp", -25, 25, 0},
    };
    for (const ParamRow& p : kParams) AddParameter(p.id, p.name, p.mn, p.mx, p.df, 0);
    // Gives the parameter id for each column of the preset values, so the two orders must stay in
    // step: in "Medium" the fifth value, 1, is the type (id 6) and the sixth, -12.021, is id 0.
    // The presets carry no values for ids 3, 7, 16, 30 and 31.
    static const int32_t kIds[17] = {21, 22, 23, 24, 6, 0, 1, 4, 5, 2, 10, 11, 12, 13, 14, 15, 9};
    struct Preset {
        const char* name;
        float v[17];
    };
    static const Preset kPresets[] = {
        {"Default", {-20, 1, 0, 0, 7, -20, 1, 20, 50, -96, -0.1f, 0, -40, 1, 2, 3, 1}},
        {"Soft", {-20, 1, 0, 0, 3, -20, 1, 20, 50, -96, -0.1f, 0, -40, 1, 2, 3, 1}},
        {"Medium", {-6, 2, 0, 0, 1, -12.021f, 2.654f, 20, 100, -100, 0, 6, -6.7114f, 0.598f, 3, 2, 1.19f}},
        {"Strong", {-4.5f, 3, 0, 0, 1, -14.042f, 4.641f, 5, 6, -100, 0, 9.5f, -7.3987f, 0.4195f, 3, 2, 1.15f}},
        {"Limiter", {-20, 1, 0, 0, 3, -20, 1, 20, 50, -100, -0.1f, 0, -40, 1, 1, 3, 1}},
        {"Leveler_Classic_Soft", {-30, 0.5714f, 0, 0, 3, -30, 1.75f, 10000, 10000, -100, 0, 3.6f, -60, 1.1f, 2, 3, 5}},
        {"Leveler_Classic_Medium",
         {-27.5f, 0.2667f, 0, 0, 3, -27.5f, 3.75f, 10000, 10000, -100, 0, 3.6f, -58, 1.185f, 2, 3, 5}},
        {"Leveler_Pop_Soft", {-41.5f, 0.5f, 0, 0, 3, -41.5f, 2, 10000, 10000, -100, 0, 2.25f, -54, 2.25f, 2, 3, 5}},
        {"Leveler_Pop_Medium",
         {-43, 0.2857f, 0, 0, 3, -43, 3.5f, 10000, 10000, -100, 0, 2.59f, -57.5f, 2.6f, 2, 3, 5}},
        {"Leveler_Pop_Strong", {-43, 0.2f, 0, 0, 3, -43.5f, 5, 10000, 10000, -100, 0, 1.51f, -84, 1.5f, 2, 3, 9}},
        {"Leveler_Noisy_Tracks", {-30, 0.2f, 0, 0, 3, -30, 5, 10000, 10000, -100, 0, 6.4f, -54, 1.87f, 2, 3, 5}},
        {"Leveler_Strong_Noisy_Tracks",
         {-31.4f, 0.2f, 0, 0, 3, -31.4f, 5, 10000, 10000, -100, 0, 6.7f, -45, 2.51f, 2, 3, 5}},
        {"MP3_Expander", {0, 1, 0, 0, 3, 0, 1, 50, 50, -100, 0, -11, -60, 1.2f, 2, 3, 4}},
        {"Noise_Gate_Soft", {0, 1, 0, 0, 3, 0, 1, 200, 5000, -50, 0, 0, 0, 1, 7, 3, 1}},
        {"Noise_Gate_Strong", {0, 1, 0, 0, 3, 0, 1.1f, 200.1f, 5000, -40, 0, 0, 0, 1, 7, 3, 1}},
    };
    for (const Preset& p : kPresets) AddPreset(p.name, p.v, kIds, 17);
    ResetToDefaults();
}

// Has its own formula instead of ComputeLookahead, because the time mode in parameter 14 decides
// how attack and release count. Parameter 16 plays no part here.
void CQorDynamics::GetLookahead(int32_t* lookahead, int32_t* reported) {
    int32_t rate = 0;
    GetProperty(1, &rate);
    const bool factor = !TestModeFlags(0x200);
    const float attack = GetParameterValue(4), release = GetParameterValue(5);
    int64_t la = 0;
    switch (Trunc(GetParameterValue(14))) {
        case 3: {
            // This mode takes twice the shorter time, and twice again when mode flag 0x200 is
            // clear: 20 ms at 44100 Hz gives 882, then 1764, then 3528. The fraction is cut only
            // at the end.
            double m = std::min(static_cast<double>(rate) * attack, static_cast<double>(rate) * release) * 0.001;
            if (factor) m *= 2.0;
            la = static_cast<int64_t>(2.0 * m);
            break;
        }
        case 4:
        case 5:
        case 6: la = 0; break;
        default: {
            // Here the samples are cut first and doubled only when the flag is clear. Attack 20
            // and release 50 at 44100 Hz give 1764, and compression mode 3 raises that to 1864.
            const int64_t h = static_cast<int64_t>(std::min(attack, release) * rate * 0.001);
            la = factor ? 2 * h : h;
            if (Trunc(GetParameterValue(15)) == 3) la += rate > 48000 ? 200 : 100;
            break;
        }
    }
    // Parameter 30 is the upper limit and can itself reach no further than 12000; at 0 it removes
    // the look-ahead in every mode.
    la = std::min<int64_t>(la, static_cast<int64_t>(std::min(GetParameterValue(30), 12000.0f)));
    if (lookahead) *lookahead = static_cast<int32_t>(la);
    if (reported) *reported = EngineWord(30) ? 12000 : static_cast<int32_t>(la);
}

namespace {
// The parameter an external control of the advanced dynamics drives, or -1.
int32_t KnobOfControl(int32_t index) { return index == 0 ? 22 : index == 1 ? 21 : -1; }
}  // namespace

// Maps a control position linearly onto the range of its parameter. On a control running from 0 to
// 100, position 50 sets parameter 21, which spans -60 to 0, to -30. The result is null whether or
// not the value was taken.
int32_t* CQorDynamics::SetExternalControl(int32_t index, int32_t value) {
    const int32_t id = KnobOfControl(index);
    float cmin = 0, cmax = 0, mn = 0, mx = 0, df = 0;
    // An empty control range is refused because its width is the divisor below. The id test also
    // keeps the index at 0 or 1 before it reaches m_ControlValue.
    if (id < 0 || !GetExternalControlRange(index, &cmin, &cmax, nullptr) || cmax <= cmin ||
        !GetParameterRange(id, &mn, &mx, &df))
        return nullptr;
    m_ControlValue[index] = value;
    const float v = mn + (mx - mn) * (static_cast<float>(value) - cmin) / (cmax - cmin);
    SetParameterValue(id, std::clamp(v, mn, mx), false, true);
    return nullptr;
}

float CQorDynamics::GetExternalControl(int32_t index) {
    const int32_t id = KnobOfControl(index);
    float cmin = 0, cmax = 0, mn = 0, mx = 0, df = 0;
    if (id < 0 || !GetExternalControlRange(index, &cmin, &cmax, nullptr) || !GetParameterRange(id, &mn, &mx, &df) ||
        mx <= mn)
        return CDspBridgeEffect::GetExternalControl(index);
    // The reverse mapping, cut to a whole step before the control's minimum is added: on a control
    // from 0 to 100, a parameter value of -30.3 gives 49.5 and so position 49.
    return static_cast<float>(Trunc((GetParameterValue(id) - mn) * (cmax - cmin) / (mx - mn))) + cmin;
}

int32_t CQorDynamics::GetLatency() {
    int32_t la = 0, reported = 0;
    GetLookahead(&la, &reported);
    return reported;
}

int32_t CQorDynamics::OnParameterChanged(int32_t id) {
    const bool timed = GetParameterValue(14) < 4.0f;
    if (id == 14 || (timed && (id == 4 || id == 5 || id == 30))) RequestEngineReset(1);
    // The length limit is not passed on; every other id also goes to the bridge if one has been
    // made.
    if (id != 30 && GetBridge()) GetBridge()->OnParameterChanged(id);
    return 1;
}

int32_t CQorDynamics::Control(int32_t code, int32_t, void*) {
    switch (code) {
        case 1:
            ApplyOldKnobs(GetParameterValue(21), GetParameterValue(22), GetParameterValue(23));
            // The converted values reach the curve through the bridge's sync.
            if (GetBridge()) GetBridge()->OnParameterChanged(22);
            return 0;
        case 2: ReconcileGain(); return 0;
        default: return -1;
    }
}

// Translates the three old knobs into the present parameters according to the type in parameter 6.
// Only types 1 and 3 have a translation; the others keep their values. A failed EnsureBridge does
// not stop it, since the work is done on the parameters.
void CQorDynamics::ApplyOldKnobs(float threshold, float ratio, float gain) {
    EnsureBridge();
    switch (Trunc(GetParameterValue(6))) {
        case 1: {
            // Must be read before the table below overwrites parameter 15 with 1; the mode is put
            // back once all other values are set.
            const bool mode3 = Trunc(GetParameterValue(15)) == 3;
            const struct {
                int32_t id;
                float v;
            } kSet[] = {{6, 1}, {0, threshold}, {1, ratio}, {2, -100}, {15, 1}, {12, 0},
                        {13, 1}, {10, 0}, {14, 3}, {9, 1}, {11, 0}};
            for (const auto& s : kSet) SetParameterValue(s.id, s.v, false, true);
            // The table has just set the gain to 0. Adding to what the parameter now holds, and
            // not storing the knob's value outright, keeps anything those writes have put there.
            SetParameterValue(11, GetParameterValue(11) + gain, false, true);
            // Remembers how much of parameter 11 came from the old gain knob, so that
            // ReconcileGain can take exactly that share out again.
            SetParameterValue(24, gain, false, true);
            if (mode3) SetParameterValue(15, 3, false, true);
            break;
        }
        case 3:
            SetParameterValue(0, threshold, false, true);
            // Inverts the knob's ratio and flattens the side above 1 to a quarter: 0.2 gives 5, 1
            // gives 1 and 5 gives 0.5. The two formulas meet at 1, so the knob has no jump there.
            // The ratio must not be 0; parameter 22 starts at 0.2.
            SetParameterValue(1, ratio > 1.0f ? 1.0f / ((ratio - 1.0f) * 0.25f + 1.0f) : 1.0f / ratio, false, true);
            break;
        default: break;
    }
}

void CQorDynamics::ReconcileGain() {
    EnsureBridge();
    // Swaps the old knob's earlier share of the gain for its present value: a gain of 9 holding a
    // share of 3, with the knob now at 5, becomes 11.
    SetParameterValue(11, GetParameterValue(11) - GetParameterValue(24) + GetParameterValue(23), false, true);
    // Comes after the gain, which still needs the earlier share. With the two parameters equal, a
    // repeated call changes nothing.
    SetParameterValue(24, GetParameterValue(23), false, true);
}
