// The compound denoiser / dehisser / FFT filter with the DSP layer behind it: its
// shells and their defaults, switching tools on through the engine, the default
// noise print, the FFT filter's flat curve, the denoiser's stored noise print,
// copies and snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/effects/DenoisDehiss.h"
#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/fft/SpectralFrames.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"

namespace {

class CompoundNoiseTools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        InstallEffectChainHooks();
        InstallDspBridges();
    }
    void TearDown() override {
        UseFiftyHertzNoisePrints();
        FreeGlobalInfo();
    }
    qortest::CrashLogCapture log;
};

CAudioEffect* Tool(CAudioEffect* compound, int32_t id) { return compound->FindFirst(id, kFindNoCreate); }

}  // namespace

TEST_F(CompoundNoiseTools, TheFactoryMakesTheCompoundWithItsDefaults) {
    CAudioEffect* c = CreateEffect(203, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetEffectId(0), 203);
    EXPECT_STREQ(c->GetName(), "Denoiser/Dehisser/FFT Filter");
    // The shells are never made alone.
    for (int32_t id : {200, 201, 202}) EXPECT_EQ(CreateEffect(id, nullptr), nullptr) << id;
    struct Shell {
        int32_t id;
        const char* name;
    } shells[] = {{200, "Denoiser"}, {201, "Dehisser"}, {202, "FFTFilter"}};
    for (const Shell& s : shells) {
        CAudioEffect* t = Tool(c, s.id);
        ASSERT_NE(t, nullptr) << s.id;
        EXPECT_STREQ(t->GetName(), s.name);
        EXPECT_FALSE(t->IsOn()) << s.id;
    }
    EXPECT_FALSE(c->IsActive());
    // The dehisser starts from its preset "Schwach" and is not modified.
    CAudioEffect* dehisser = Tool(c, 201);
    EXPECT_FLOAT_EQ(dehisser->GetParameterValue(0), 30.0f);
    EXPECT_FLOAT_EQ(dehisser->GetParameterValue(1), 12.0f);
    EXPECT_FALSE(dehisser->TestModified(false));
    struct Preset {
        int32_t index;
        const char* name;
        float strength, mix;
    } presets[] = {{0, "None", 35, 0}, {2, "Mittel -6 dB", 50, 6}, {3, "Mittel -12dB", 50, 12}, {4, "Stark", 70, 6}};
    for (const Preset& p : presets) {
        EXPECT_STREQ(dehisser->GetPresetName(p.index), p.name);
        dehisser->ApplyPreset(p.index);
        EXPECT_FLOAT_EQ(dehisser->GetParameterValue(0), p.strength) << p.name;
        EXPECT_FLOAT_EQ(dehisser->GetParameterValue(1), p.mix) << p.name;
    }
    EXPECT_EQ(c->ShowEditor(nullptr), -2);
    EXPECT_EQ(c->Release(), 0);
}

// Switching a tool on makes the engine; a closed compound refuses it.
TEST_F(CompoundNoiseTools, SwitchingOnMakesTheEngine) {
    CCompoundDenoisDehiss c;
    EXPECT_EQ(c.GetBridge(), nullptr);
    CAudioEffect* filter = Tool(&c, 202);
    filter->SwitchOn(true, false, false);
    EXPECT_TRUE(filter->IsOn());
    EXPECT_TRUE(c.IsActive());
    EXPECT_NE(c.GetBridge(), nullptr);
    // The latency is the delay the spectral engine runs at (default precision, N = 2048).
    EXPECT_EQ(c.GetLatency(), SpectralEngineDelay(3, 2048));
    filter->SwitchOn(false, false, false);
    EXPECT_FALSE(c.IsActive());

    CCompoundDenoisDehiss closed;
    closed.SetState(EFFECT_CLOSED);
    CAudioEffect* denoiser = Tool(&closed, 200);
    denoiser->SwitchOn(true, false, false);
    EXPECT_FALSE(denoiser->IsOn());
    EXPECT_EQ(closed.GetBridge(), nullptr);
}

// The default noise print follows the mains frequency of the settings.
TEST_F(CompoundNoiseTools, DefaultNoisePrintByMainsFrequency) {
    struct Case {
        bool sixty;
        const char* name;
    } cases[] = {{false, "Buzz_50Hz_Bright_1"}, {true, "Buzz_60Hz_Bright_1"}};
    for (const Case& k : cases) {
        if (k.sixty)
            UseSixtyHertzNoisePrints();
        else
            UseFiftyHertzNoisePrints();
        CCompoundDenoisDehiss c;
        CAudioEffect* denoiser = Tool(&c, 200);
        int32_t at = 0;
        EXPECT_STREQ(denoiser->GetCurrentPresetName(&at), k.name);
        EXPECT_STREQ(denoiser->GetFirstPresetName(), k.name);
        char name[64] = {};
        EXPECT_EQ(denoiser->Control(2, 0, name), 0);
        EXPECT_STREQ(name, k.name);
    }
    CCompoundDenoisDehiss c;
    CAudioEffect* denoiser = Tool(&c, 200);
    EXPECT_EQ(denoiser->Control(1, 0, const_cast<char*>("TapeNoise_Weak")), 0);
    EXPECT_STREQ(denoiser->GetCurrentPresetName(nullptr), "TapeNoise_Weak");
    EXPECT_EQ(denoiser->Control(1, 0, nullptr), -3);
    EXPECT_EQ(denoiser->Control(9, 0, nullptr), -1);
}

// The FFT filter changes the signal only when its curve is not flat.
TEST_F(CompoundNoiseTools, TheFilterChangesTheSignalOnlyOffTheFlatCurve) {
    CCompoundDenoisDehiss c;
    CAudioEffect* filter = Tool(&c, 202);
    EXPECT_FALSE(filter->ChangesSignal());
    auto* curve = reinterpret_cast<float*>(filter->GetBufferData(10, 2048 * 4));
    ASSERT_NE(curve, nullptr);
    curve[700] = 0.5f;
    EXPECT_TRUE(filter->ChangesSignal());
    EXPECT_TRUE(Tool(&c, 201)->ChangesSignal());
}

// The denoiser's private data: its noise print name and the first 1024 values of
// its three buffers, which need exactly 4096 bytes.
TEST_F(CompoundNoiseTools, DenoiserPrivateData) {
    CCompoundDenoisDehiss a;
    CAudioEffect* from = Tool(&a, 200);
    int32_t size = -1;
    const void* name = from->GetPrivateData(&size, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(size, static_cast<int32_t>(std::strlen("Buzz_50Hz_Bright_1") + 1));
    EXPECT_EQ(from->GetPrivateData(&size, 1), nullptr);  // default and off: no prints
    from->SwitchOn(true, false, false);
    auto* print = reinterpret_cast<float*>(from->GetBufferData(11, 1024 * 4));
    for (int32_t i = 0; i < 1024; ++i) print[i] = static_cast<float>(i);
    const void* part1 = from->GetPrivateData(&size, 1);
    ASSERT_NE(part1, nullptr);
    ASSERT_EQ(size, 4096);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(part1), static_cast<const uint8_t*>(part1) + size);
    CCompoundDenoisDehiss b;
    CAudioEffect* to = Tool(&b, 200);
    struct Case {
        int32_t part, size, result;
    } cases[] = {{1, 4096, 0}, {1, 4095, -2}, {2, 100, -2}, {4, 4096, -2}};
    for (const Case& c : cases) EXPECT_EQ(to->SetPrivateData(bytes.data(), c.size, c.part), c.result) << c.part;
    EXPECT_EQ(reinterpret_cast<const float*>(to->GetBufferData(11, 4096))[1023], 1023.0f);
    EXPECT_EQ(to->SetPrivateData("Recorder", 9, 0), 0);
    EXPECT_STREQ(to->GetCurrentPresetName(nullptr), "Recorder");
}

// A copy takes every tool's settings, the noise prints and the noise print name;
// a snapshot restores all three tools.
TEST_F(CompoundNoiseTools, CopiesAndSnapshotsKeepEveryTool) {
    CCompoundDenoisDehiss a;
    CAudioEffect* denoiser = Tool(&a, 200);
    denoiser->SwitchOn(true, false, false);
    denoiser->SetParameterValue(0, 80.0f, false, false);
    denoiser->Control(1, 0, const_cast<char*>("Mains_Humm_50Hz"));
    reinterpret_cast<float*>(denoiser->GetBufferData(12, 4096))[5] = 42.0f;
    Tool(&a, 202)->SwitchOn(true, false, false);
    reinterpret_cast<float*>(Tool(&a, 202)->GetBufferData(10, 8192))[9] = 0.25f;
    CAudioEffect* copy = a.Duplicate(4);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &a);
    CAudioEffect* d2 = Tool(copy, 200);
    EXPECT_TRUE(d2->IsOn());
    EXPECT_FALSE(Tool(copy, 201)->IsOn());
    EXPECT_TRUE(Tool(copy, 202)->IsOn());
    EXPECT_FLOAT_EQ(d2->GetParameterValue(0), 80.0f);
    EXPECT_EQ(reinterpret_cast<const float*>(d2->GetBufferData(12, 4096))[5], 42.0f);
    EXPECT_EQ(reinterpret_cast<const float*>(Tool(copy, 202)->GetBufferData(10, 8192))[9], 0.25f);
    EXPECT_STREQ(d2->GetCurrentPresetName(nullptr), "Mains_Humm_50Hz");
    copy->Release();

    int32_t words = 0;
    const uint32_t* snap = a.GetSnapshot(0, &words);
    ASSERT_NE(snap, nullptr);
    ASSERT_GT(words, 9);
    EXPECT_EQ(snap[0], static_cast<uint32_t>(words));
    EXPECT_EQ(snap[1], 203u);
    EXPECT_EQ(snap[3], 4u);
    EXPECT_EQ(snap[4], static_cast<uint32_t>(words - 5));
    EXPECT_EQ(snap[5], 0u);      // the denoiser's section first
    EXPECT_EQ(snap[7], 200u);    // its block's effect id
    std::vector<uint32_t> block(snap, snap + words);
    a.FreeSnapshot();
    // Damaged blocks are refused: another section count, a section running past the end.
    struct Bad {
        size_t word;
        uint32_t value;
    } bad[] = {{3, 3}, {1, 202}, {6, 100000}, {0, 3}};
    for (const Bad& x : bad) {
        std::vector<uint32_t> damaged = block;
        damaged[x.word] = x.value;
        CCompoundDenoisDehiss c;
        EXPECT_EQ(c.SetSnapshot(damaged.data()), -2) << x.word;
    }
    CCompoundDenoisDehiss b;
    EXPECT_EQ(b.SetSnapshot(nullptr), -3);
    ASSERT_EQ(b.SetSnapshot(block.data()), 0);
    EXPECT_TRUE(Tool(&b, 200)->IsOn());
    EXPECT_FALSE(Tool(&b, 201)->IsOn());
    EXPECT_TRUE(Tool(&b, 202)->IsOn());
    EXPECT_FLOAT_EQ(Tool(&b, 200)->GetParameterValue(0), 80.0f);
}

// On a six-channel track the compound runs as one instance per channel; a solo
// switches the other instances off and back on as wholes, and never switches on a
// tool the user left off.
TEST_F(CompoundNoiseTools, SoloOnASurroundTrackKeepsEachToolsSwitch) {
    const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, 0, 6};
    CAudioEffect* e = CreateEffect(203, &info);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetKind(), kKindGrouper);
    auto* g = static_cast<CAEChannelGrouperChain*>(e);
    ASSERT_EQ(g->GetChildCount(), 6);
    CAudioEffect* first = g->GetChildAt(0);
    Tool(first, 200)->SwitchOn(true, false, false);  // the denoiser of channel 0 only
    ASSERT_TRUE(Tool(first, 200)->IsOn());
    EffectPlayInfo play{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(g->GlobalPlayStart(&play), 0);
    g->SetProperty(4, kFmtFloatMono);
    g->SetProperty(5, kFmtFloatMono);
    std::vector<std::vector<float>> data(6, std::vector<float>(256, 0.0f));
    auto run = [&](int32_t solo) {
        CAEChannelBuffers set{};
        set.Init();
        for (int32_t k = 0; k < 6; ++k) set.AddChannel(k, data[k].data(), 256 * 4);
        set.layout.count = 6;
        if (solo >= 0) set.layout.entries[solo].flags = kGroupSolo;
        g->PutData(nullptr, 256 * 4, -1, nullptr, &set);
    };
    struct Step {
        int32_t solo;
    } steps[] = {{-1}, {3}, {-1}};
    for (const Step& s : steps) {
        run(s.solo);
        for (int32_t k = 0; k < 6; ++k) {
            CAudioEffect* inst = g->GetChildAt(k);
            EXPECT_EQ(inst->CAudioEffect::IsOn(false), s.solo < 0 || s.solo == k) << "solo " << s.solo << " ch " << k;
            EXPECT_EQ(Tool(inst, 200)->IsOn(), k == 0) << "solo " << s.solo << " ch " << k;
            EXPECT_FALSE(Tool(inst, 201)->IsOn()) << "solo " << s.solo << " ch " << k;
            EXPECT_FALSE(Tool(inst, 202)->IsOn()) << "solo " << s.solo << " ch " << k;
        }
    }
    g->GlobalPlayStop();
    g->Release();
}

// The denoiser's noise prints: the first preset question makes the compound's engine
// and prepares the noise-reduction editor's list once (again after command 7 marks
// it unprepared); the current noise print's index is the editor's selection counted
// from 1, and -1 while there is no editor behind the engine.
TEST_F(CompoundNoiseTools, TheNoisePrintListIsPreparedOnceAndGivesTheSelection) {
    static int32_t prepared = 0;
    static DSPA_AECInterface* seen = nullptr;
    prepared = 0;
    seen = nullptr;
    EffectHostHooks& h = GetEffectHostHooks();
    const EffectHostHooks saved = h;
    CAudioEffect* c = CreateEffect(203, nullptr);
    ASSERT_NE(c, nullptr);
    auto* denoiser = dynamic_cast<CSpectralToolShell*>(Tool(c, 200));
    ASSERT_NE(denoiser, nullptr);
    auto* compound = dynamic_cast<CCompoundDenoisDehiss*>(c);
    ASSERT_NE(compound, nullptr);
    // No editor: the index is -1, the list only the default print; the engine is made all the same.
    int32_t position = 7;
    EXPECT_STREQ(denoiser->GetCurrentPresetName(&position), GetDefaultNoisePrintName(GetDefaultNoisePrintIndex()));
    EXPECT_EQ(position, -1);
    EXPECT_NE(compound->GetBridge(), nullptr);
    // An editor behind the engine, its third print chosen.
    denoiser->Control(7, 0, nullptr);
    h.PrepareNoisePrints = [](DSPA_AECInterface* b) {
        ++prepared;
        seen = b;
    };
    h.GetNoisePrintSelection = [](DSPA_AECInterface*) { return 2; };
    EXPECT_STREQ(denoiser->GetFirstPresetName(), GetDefaultNoisePrintName(GetDefaultNoisePrintIndex()));
    EXPECT_EQ(denoiser->GetCurrentNoiseIndex(), 3);
    denoiser->GetPresetName(0);
    denoiser->GetCurrentPresetName(&position);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(seen, compound->GetBridge());
    // Marked unprepared: the next question prepares the list again.
    denoiser->Control(7, 0, nullptr);
    EXPECT_EQ(denoiser->GetCurrentNoiseIndex(), 3);
    EXPECT_EQ(prepared, 2);
    // The other tools have no noise prints.
    EXPECT_EQ(dynamic_cast<CSpectralToolShell*>(Tool(c, 201))->GetCurrentNoiseIndex(), -1);
    EXPECT_EQ(prepared, 2);
    h = saved;
    c->Release();
}
