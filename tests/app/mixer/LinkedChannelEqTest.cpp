// A track's further channels of one link value share their equalizer: a strip EQ
// knob or the EQ switch of one of them gives the others a copy of its four bands,
// its volume and its switch, while channels of another link value and the track's
// own channel keep theirs. The master's EQ knobs design the master equalizer at
// once: its records hold the peak filter the band's gain, frequency and Q give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/ChannelEffects.h"
#include "engine/Lists.h"
#include "engine/Startup.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "mixer/effects/MixerEffects.h"

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {

constexpr uint32_t kLinkedEqOff = 0x400000;  // the channel's EQ switch (set: bypassed)

float BandWord(const MixChannel& mc, int band, int word) {
    float f;
    std::memcpy(&f, &mc.mc_Eq[band].eb_Words[word], sizeof f);
    return f;
}

struct LinkedChannelEq : ::testing::Test {
    void SetUp() override {
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        ProjektRequest r = qortest::VirtualProjectRequest("eqlink.VIP", 1, 10000, 48000, "C:\\");
        v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        track = HeadOf<SampleInfo>(&v->pi_TrackList);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(SetTrackChannels(track, 3), 1);
    }
    void TearDown() override {
        if (v) DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    MixChannel& Channel(int k) { return k == 0 ? track->si_MixChannel : *GetTrackChannel(v, track, k); }
    ProjektInfo* v = nullptr;
    SampleInfo* track = nullptr;
};

TEST_F(LinkedChannelEq, AFurtherChannelsEqKnobsAndSwitchReachItsLinkedChannelsOnly) {
    ChannelGroupLayout* table = GetTrackSurroundChannels(track, 1);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 3);
    table->entries[1].group = 0;  // further channels 1 and 2 linked, 3 alone
    struct Case {
        const char* what;
        int edited;
        double gainKnob, freqKnob;  // knob positions 0..1
        bool bypass;
        bool reaches[4];  // which channels hold the edited channel's bands afterwards
    } cases[] = {
        {"further channel 1", 1, 0.8, 0.6, false, {false, true, true, false}},
        {"further channel 2, switched off", 2, 0.3, 0.4, true, {false, true, true, false}},
        {"further channel 3 (alone)", 3, 0.9, 0.2, false, {false, false, false, true}},
        {"the track's own channel", 0, 0.1, 0.7, false, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        MixChannel before[4];
        for (int k = 0; k < 4; ++k) before[k] = Channel(k);
        SetStripEqGain(v, track, 1, c.gainKnob, c.edited);
        SetStripEqFrequency(v, track, 2, c.freqKnob, c.edited);
        // The switch: off through the strip's EQ switch, else on.
        GetEffectSlotState(v, track, kFxEqualizer, c.bypass ? 0 : 1, c.edited);
        const MixChannel& e = Channel(c.edited);
        const double gain = (200.0 * c.gainKnob - 100.0) * 0.2, f = std::pow(10.0, 3.4 * c.freqKnob + 1.0);
        EXPECT_FLOAT_EQ(BandWord(e, 1, 0), static_cast<float>(gain)) << c.what;
        EXPECT_NEAR(BandWord(e, 2, 1), f, f * 1e-6) << c.what;
        EXPECT_EQ((e.mc_Flags & kLinkedEqOff) != 0, c.bypass) << c.what;
        for (int k = 0; k < 4; ++k) {
            const MixChannel& other = Channel(k);
            if (c.reaches[k]) {
                EXPECT_EQ(std::memcmp(other.mc_Eq, e.mc_Eq, sizeof e.mc_Eq), 0) << c.what << ": channel " << k;
                EXPECT_EQ(other.mc_EqOutGain, e.mc_EqOutGain) << c.what << ": channel " << k;
                EXPECT_EQ(other.mc_Flags & kLinkedEqOff, e.mc_Flags & kLinkedEqOff) << c.what << ": channel " << k;
            } else {
                EXPECT_EQ(std::memcmp(other.mc_Eq, before[k].mc_Eq, sizeof other.mc_Eq), 0)
                    << c.what << ": channel " << k << " keeps its bands";
                EXPECT_EQ(other.mc_Flags & kLinkedEqOff, before[k].mc_Flags & kLinkedEqOff)
                    << c.what << ": channel " << k << " keeps its switch";
            }
        }
    }
}

TEST_F(LinkedChannelEq, TheMasterEqKnobsDesignThePeakFilterOfTheBand) {
    struct Case {
        int band;
        double gainKnob, freqKnob;
    } cases[] = {{1, 0.75, 0.6}, {2, 0.25, 0.8}, {0, 0.6, 0.15}};
    for (const Case& c : cases) {
        SetMasterEqGain(v, c.band, c.gainKnob);
        SetMasterEqFrequency(v, c.band, c.freqKnob);
        MasterEffectState* ms = GetMixerMasterState(v);
        ASSERT_NE(ms, nullptr);
        ASSERT_NE(ms->Equalizer, nullptr) << c.band;
        const MixChannel& mc = v->pi_MasterBus->bus_Channel;
        const double g = BandWord(mc, c.band, 0), f = BandWord(mc, c.band, 1), q = BandWord(mc, c.band, 2);
        ASSERT_EQ(mc.mc_Eq[c.band].eb_Words[3], 0u) << "a peak band";
        // The design: D = -cos(2 pi f / fs), F = exp(-2 pi bw / fs), the bandwidth f / Q
        // for a boost and 2 f / Q for a cut; the mix 1 / (G + 1).
        const double fs = 48000.0, twoPi = 6.28318, bw = g > 0 ? f / q : 2.0 * f / q;
        const double G = std::pow(10.0, g / 20.0);
        const EqCoefRecord& r = ms->Equalizer->filters[c.band];
        EXPECT_NEAR(r.c1, -std::cos(twoPi * f / fs), 1e-5) << c.band;
        EXPECT_NEAR(r.c2, std::exp(-twoPi * bw / fs), 1e-5) << c.band;
        EXPECT_NEAR(r.c4, 1.0 / (G + 1.0), 1e-5) << c.band;
        EXPECT_NEAR(r.c5, 1.0 - 1.0 / (G + 1.0), 1e-5) << c.band;
        EXPECT_NEAR(r.c3, (r.c2 + 1.0) * r.c1, 1e-5) << c.band;
    }
}

}  // namespace
