// The strip's and the master's effect slots, knobs and faders, and the run-time
// state the render engine plays the master with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderGlobals.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/effects/MixerEffects.h"

namespace {

struct MixerEffectsTest : ::testing::Test {
    ProjektInfo* pi = nullptr;
    SampleInfo* track = nullptr;
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektRequest r = qortest::VirtualProjectRequest("fx.VIP", 2, 44100, 44100);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        ASSERT_NE(ProjektMasterBus(pi), nullptr);
        GetAppEngineState().silentMode = true;
    }
    void TearDown() override {
        GetAppEngineState().silentMode = false;
        if (pi) DeleteProjekt(pi);
        FreeGlobalInfo();
    }
    MixChannel& Channel() { return track->si_MixChannel; }
    float Gain(int band) {
        float g;
        std::memcpy(&g, &Channel().mc_Eq[band].eb_Words[0], 4);
        return g;
    }
};

}  // namespace

TEST_F(MixerEffectsTest, SlotOperationsFollowTheirTable) {
    // The delay slot (always active): each operation from off and from on.
    struct {
        int32_t op;
        bool before;
        int32_t result;
        bool after;
    } cases[] = {{-3, false, 1, false}, {-2, true, 1, true},  {-1, false, 1, true}, {-1, true, 0, false},
                 {0, true, 0, false},   {128, true, 0, false}, {1, false, 1, true}, {2, true, 1, true},
                 {3, false, 1, true},   {4, false, 1, true},   {7, true, 1, true}};
    for (const auto& c : cases) {
        Channel().mc_Flags = c.before ? 0x800000u : 0u;
        EXPECT_EQ(GetEffectSlotState(pi, track, 39, c.op, 0), c.result) << c.op << " " << c.before;
        EXPECT_EQ((Channel().mc_Flags & 0x800000) != 0, c.after) << c.op << " " << c.before;
    }
    // Kinds without a slot, and extra channels that do not exist.
    EXPECT_EQ(GetEffectSlotState(pi, track, 99, -2, 0), -1);
    EXPECT_EQ(GetEffectSlotState(pi, track, 39, -2, 3), -1);
    // The EQ is switched through its bypass bit; op 2 keeps an EQ with content.
    Channel().mc_Flags = 0x400000;
    EXPECT_EQ(GetEffectSlotState(pi, track, 2, 1, 0), 1);
    EXPECT_FALSE(Channel().mc_Flags & 0x400000);
    EXPECT_EQ(GetEffectSlotState(pi, track, 2, 2, 0), 0);  // flat: off
    EXPECT_TRUE(Channel().mc_Flags & 0x400000);
    // The effect ids of the effect-object kinds.
    const int32_t ids[][2] = {{4, 236}, {32, 202}, {35, 201}, {36, 235}, {37, 234}, {76, 237}, {83, 241}, {84, 242},
                              {2, 0}};
    for (const auto& k : ids) EXPECT_EQ(EffectIdOfKind(k[0]), k[1]) << k[0];
    // An effect kind whose effect the track does not have: off, inactive, and
    // switching it on makes nothing.
    EXPECT_EQ(GetEffectSlotState(pi, track, 32, -2, 0), 0);
    EXPECT_EQ(GetEffectSlotState(pi, track, 32, -3, 0), 0);
    EXPECT_EQ(GetEffectSlotState(pi, track, 32, 1, 0), 0);
    EXPECT_EQ(GetTrackEffectOfKind(pi, track, 32, false), nullptr);
}

TEST_F(MixerEffectsTest, EqKnobsSwitchTheEqAndClampTheFrequency) {
    GetEffectSlotState(pi, track, 2, 0, 0);
    // Off centre switches on; every band neutral again (output gain 0) switches off.
    SetStripEqGain(pi, track, 2, 0.75, 0);
    EXPECT_FLOAT_EQ(Gain(2), 10.0f);
    EXPECT_FALSE(Channel().mc_Flags & 0x400000);
    SetStripEqGain(pi, track, 2, 0.5, 0);
    EXPECT_FLOAT_EQ(Gain(2), 0.0f);
    EXPECT_TRUE(Channel().mc_Flags & 0x400000);
    // The frequency knob at the top writes half the rate less one.
    SetStripEqFrequency(pi, track, 0, 1.0, 0);
    float f;
    std::memcpy(&f, &Channel().mc_Eq[0].eb_Words[1], 4);
    EXPECT_FLOAT_EQ(f, 22049.0f);
    // Texts and the frequency scale.
    char text[32];
    const struct {
        double p;
        int band;
        const char* gain;
    } gains[] = {{0.5, 1, "ML"}, {0.5, 3, "MH"}, {0.8, 1, "12.0"}, {0.0, 0, "-20.0"}};
    for (const auto& g : gains) {
        FormatEqGainText(g.p, g.band, text, sizeof text);
        EXPECT_STREQ(text, g.gain) << g.p;
    }
    FormatEqFrequencyText(EqFrequencyKnobPosition(1000.0), text, sizeof text);
    EXPECT_STREQ(text, "1.0k");
    FormatEqFrequencyText(EqFrequencyKnobPosition(100.0), text, sizeof text);
    EXPECT_STREQ(text, "100");
    EXPECT_NEAR(EqKnobFrequency(0.0), 10.0, 1e-9);
    EXPECT_EQ(EqFrequencyKnobPosition(0.5), 0.0);
}

TEST_F(MixerEffectsTest, DelayKnobTextsAndSwitch) {
    char text[32];
    const struct {
        double p;
        const char* shown;
    } texts[] = {{1.0, "100"}, {0.0, "off"}, {0.5, "50.0"}, {0.9996, "100"}, {0.9994, "99.9"}};
    for (const auto& t : texts) {
        FormatDelayText(t.p, text, sizeof text);
        EXPECT_STREQ(text, t.shown) << t.p;
    }
    // 0 leaves the switch as it was; a level switches it on.
    Channel().mc_Flags &= ~0x800000u;
    SetStripDelay(pi, track, 0.0, 0);
    EXPECT_FALSE(Channel().mc_Flags & 0x800000);
    SetStripDelay(pi, track, 1.0, 0);
    EXPECT_TRUE(Channel().mc_Flags & 0x800000);
    EXPECT_EQ(Channel().mc_Delay.dr_Level1, 32767);
    SetStripDelay(pi, track, 0.0, 0);
    EXPECT_TRUE(Channel().mc_Flags & 0x800000);
}

TEST_F(MixerEffectsTest, DynamicsAndDistortionKnobsSetTheBlockAndSwitchOn) {
    char text[32];
    const struct {
        double p;
        const char* dynamics;
        const char* distortion;
    } texts[] = {{0.0, "off", "-100.0"}, {0.3, "4.0", "-40.0"}, {0.5, "6.0", "off"}, {1.0, "11.0", "100.0"}};
    for (const auto& t : texts) {
        FormatDynamicsText(t.p, text, sizeof text);
        EXPECT_STREQ(text, t.dynamics) << t.p;
        FormatDistortionText(t.p, text, sizeof text);
        EXPECT_STREQ(text, t.distortion) << t.p;
    }
    Channel().mc_Flags &= ~(0x200000u | 0x8000000u);
    // At their neutral positions neither knob switches its effect on.
    SetStripDynamics(pi, track, 0.0, 0);
    SetStripDistortion(pi, track, 0.5, 0);
    EXPECT_FALSE(Channel().mc_Flags & 0x200000);
    EXPECT_FALSE(Channel().mc_Flags & 0x8000000);
    EXPECT_EQ(Channel().mc_Compressor.distortionAmount, 0);
    SetStripDynamics(pi, track, 0.3, 0);
    EXPECT_FLOAT_EQ(Channel().mc_Compressor.ratio, 4.0f);
    EXPECT_TRUE(Channel().mc_Flags & 0x200000);
    SetStripDistortion(pi, track, 0.8, 0);
    EXPECT_EQ(Channel().mc_Compressor.distortionAmount, 60);
    EXPECT_TRUE(Channel().mc_Flags & 0x8000000);
    EXPECT_EQ(GetEffectSlotState(pi, track, 69, -2, 0), 1);
}

TEST_F(MixerEffectsTest, LinkedMasterFadersScaleTheMixAndNormalizeToThePeaks) {
    ChannelEffectHooks& h = GetChannelEffectHooks();
    const ChannelEffectHooks saved = h;
    h.GetMasterState = GetMixerMasterState;
    const int32_t format = EngineSampleFormat.load();
    EngineSampleFormat = kEngineFormatFloat;
    SetMasterSlotProject(pi);
    ProjektMasterBus(pi)->bus_Channel.mc_Flags |= 0x1;  // linked
    SetMasterFaderDb(pi, 0, -6.0);
    SetMasterFaderDb(pi, 1, -6.0);  // the linked fader, moved with the first
    std::vector<float> data = {0.5f, -0.25f, 1.0f, 0.125f};
    const std::vector<float> in = data;
    RunMasterEffectSlot(kFxVolume, data.data(), static_cast<int32_t>(data.size() * 4));
    for (size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(data[i], in[i] * 0.501187, 1e-6) << i;

    // Normalize: linked peaks -3 and -6 dB both take the larger.
    SetMasterVolume(pi, 0, 1.0f);
    SetMasterVolume(pi, 1, 0.5f);
    ASSERT_EQ(NormalizeMasterVolume(pi, -3.0, -6.0), 1);
    EXPECT_NEAR(GetMasterVolume(pi, 0), std::pow(10.0, 3.0 / 20.0) * 0.99, 1e-6);
    EXPECT_NEAR(GetMasterVolume(pi, 1), 0.5 * std::pow(10.0, 3.0 / 20.0) * 0.99, 1e-6);
    // Without peak data nothing changes.
    EXPECT_EQ(NormalizeMasterVolume(pi, -100.0, -6.0), 0);
    EXPECT_NEAR(GetMasterVolume(pi, 1), 0.5 * std::pow(10.0, 3.0 / 20.0) * 0.99, 1e-6);

    // FX Mute: the master's effects stop; the master EQ with content runs only without it.
    BusRecord* bus = ProjektMasterBus(pi);
    float twelve = 12.0f;
    std::memcpy(&bus->bus_Channel.mc_Eq[1].eb_Words[0], &twelve, 4);
    bus->bus_Channel.mc_Flags &= ~kBusEqOff;
    EXPECT_EQ(GetMasterEffectSlotState(pi, 2, -3), 1);
    std::vector<float> tone(512);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.1f * std::sin(static_cast<float>(i) * 0.07f);
    std::vector<float> muted = tone;
    SetMasterFxMute(pi, 1);
    EXPECT_TRUE(bus->bus_Channel.mc_Flags & 0x20);
    RunMasterEffectSlot(kFxEqualizer, muted.data(), static_cast<int32_t>(muted.size() * 4));
    EXPECT_EQ(muted, tone);
    SetMasterFxMute(pi, 0);
    RunMasterEffectSlot(kFxEqualizer, muted.data(), static_cast<int32_t>(muted.size() * 4));
    EXPECT_NE(muted, tone);

    // A master slot of an effect kind without its effect: queries give 0, switching creates nothing.
    EXPECT_EQ(GetMasterEffectSlotState(pi, 32, -2), 0);
    EXPECT_EQ(GetMasterEffectSlotState(pi, 32, -3), 0);
    GetMasterEffectSlotState(pi, 32, 1);
    EXPECT_EQ(ChannelSlots(bus->bus_Channel.mc_EffectChain), nullptr);

    SetMasterSlotProject(nullptr);
    EngineSampleFormat = format;
    h = saved;
    ReleaseMixerEffectStates(pi);
}
